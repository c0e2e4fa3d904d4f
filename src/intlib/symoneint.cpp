/*
 * Runs the one-electron step: it turns keywords into switches, makes S and T + V, and then adds
 * the terms of external sites, embedding, ECPs and a magnetic field to H in a fixed order. The
 * operator passes here share one loop over the symmetry-unique shell pairs, which takes a kernel
 * for the Cartesian block and leaves the transfer into packed per-irrep triangles to the symmetry
 * layer. H is symmetrised once its embedding and ECP terms are in; the magnetic term that follows
 * is symmetrised on its own before it is added. Intermediate prints and files show H at the stage
 * reached.
 */
#include "intlib/symoneint.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <ostream>

#include "intlib/paloop.hpp"
#include "intlib/vmulti.hpp"
#include "intlib/vspdf.hpp"
#include "symlib/symrecords.hpp"
#include "utilib/file_utils.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/quit.hpp"
#include "utilib/text.hpp"
#include "utilib/virtualcontrol.hpp"

namespace qx {

// For most switches the value of the keyword is kept and the flag that comes with it is
// overwritten by the next call. rdkh, embed and printdipint work the other way round: they are
// taken from the flag, and the order, text or value read with it is dropped.
symoneint_keywords symoneint_keywords_from(const vcontrol& v) {
    symoneint_keywords k;
    bool read = false, set = false;
    std::int64_t order = 0;
    type_keyword::get_ckeyword(v.intsdebug, k.intsdebug, k.intsdebug_present);
    type_keyword::get_likeyword(v.rdkh, order, read, set);
    k.rdkh = set;
    type_keyword::get_lkeyword(v.rx2c, k.rx2c, read);
    type_keyword::get_lkeyword(v.rbss, k.rbss, read);
    type_keyword::get_lkeyword(v.finnuc, k.finnuc, read);
    type_keyword::get_lkeyword(v.snso, k.snso, read);
    type_keyword::get_lkeyword(v.rijkdumpshjk, k.dump_shjk, read);
    std::string dummy;
    type_keyword::get_ckeyword(v.embed, dummy, k.embed);
    bool value = false;
    type_keyword::get_lkeyword(v.printdipint, value, k.printdipint);
    return k;
}

// These four bodies end the run with a message, so that a calculation asking for such a term does
// not go on with an H that lacks it.
void oneint_services::symstandv_rel(bool, std::vector<double>*, std::vector<double>&) {
    quit("relativistic one-electron Hamiltonian ($rdkh, $rx2c, $rbss) is not available");
}
void oneint_services::pcembed(std::vector<double>&, double&) {
    quit("periodic point-charge embedding ($embed) is not available");
}
void oneint_services::kwx_ecp_int(std::vector<double>&) {
    quit("ECP integrals are not available");
}
void oneint_services::fde_zjadd(std::vector<double>&) {
    quit("frozen-density embedding potential is not available");
}

namespace {

// Adds one operator's blocks over the pair list into the packed SAO matrices.
template <class Kernel>
void pair_loop(const type_shellpairs& pairs, const basis_view& basis, const sao_layer& sym,
               std::int64_t ncomp, std::vector<double>& out, Kernel&& kernel) {
    // out must hold ncomp triangles of n elements one after another. What it contains on entry is
    // kept and the operator is added to it, which lets symhpcs put its potential on top of an
    // existing H.
    const std::int64_t n = sym.packed_size();
    if (static_cast<std::int64_t>(out.size()) < ncomp * n)
        quit("SAO matrix array too small in the operator loop");
    const double g = static_cast<double>(sym.group_order());
    // One accumulator per component, added into out once at the end: a pair touches only its own SAO
    // elements, so clearing and adding a whole triangle per pair would make the loop quadratic in size.
    std::vector<std::vector<double>> acc(static_cast<std::size_t>(ncomp),
                                         std::vector<double>(static_cast<std::size_t>(n), 0.0));
    std::vector<double> blk, c;
    for_each_shellpair(pairs, g, [&](std::int64_t ia, std::int64_t ib, double w) {
        const auto& A = basis.shells[static_cast<std::size_t>(ia - 1)];
        const auto& B = basis.shells[static_cast<std::size_t>(ib - 1)];
        const std::size_t na = static_cast<std::size_t>(ncart(A.l)),
                          nb = static_cast<std::size_t>(ncart(B.l));
        // Zeroed for each pair, since kernels may add into the block: symhpcs lets two of them
        // write to the same one.
        blk.assign(static_cast<std::size_t>(ncomp) * na * nb, 0.0);
        kernel(A, B, blk.data());
        const bool same = ia == ib;
        const std::int64_t ra = basis.shell2cart[static_cast<std::size_t>(ia - 1)];
        const std::int64_t rb = basis.shell2cart[static_cast<std::size_t>(ib - 1)];
        for (std::int64_t k = 0; k < ncomp; ++k) {
            // Components lie one after another in the block, row functions outer. For a shell with
            // itself the lower triangle is packed without gaps, as saoijsh reads it.
            const double* b = blk.data() + static_cast<std::size_t>(k) * na * nb;
            if (same) {
                c.clear();
                for (std::size_t i = 0; i < na; ++i)
                    for (std::size_t j = 0; j <= i; ++j)
                        c.push_back(b[i * nb + j]);
                b = c.data();
            }
            sym.saoijsh(acc[static_cast<std::size_t>(k)], b, ra, ra + static_cast<std::int64_t>(na) - 1, rb,
                        rb + static_cast<std::int64_t>(nb) - 1, same, w);
        }
    });
    for (std::int64_t k = 0; k < ncomp; ++k)
        for (std::int64_t i = 0; i < n; ++i)
            out[static_cast<std::size_t>(k * n + i)] +=
                acc[static_cast<std::size_t>(k)][static_cast<std::size_t>(i)];
}

void banner(std::ostream& out, std::string_view dash, std::string_view title) {
    out << lstr(dash) << lstr(title) << lstr(dash);
}

// Packed array as the lower triangle of an nbf x nbf matrix, row by row in (10f10.5), stopping at its end.
// Both prints stop at the end of the array as well: H is not made in a run that asks for S only.
void print_rows(std::ostream& out, const std::vector<double>& m, std::int64_t n, std::int64_t nbf) {
    n = std::min(n, static_cast<std::int64_t>(m.size()));
    // The row lengths follow nbf, not the irreps. Irreps of 3 and 2 SAOs with nbf = 5 give 9
    // values: rows 1 to 3 show the first triangle, row 4 holds the three values of the second, and
    // row 5 would start at 10 and ends the print.
    for (std::int64_t i = 1; i <= nbf; ++i) {
        const std::int64_t first = i * (i - 1) / 2;
        if (first >= n) break;
        const std::int64_t last = std::min(first + i, n);
        out << fstr("(10f10.5)",
                    std::span<const double>(m.data() + first, static_cast<std::size_t>(last - first)));
    }
}

void print_free(std::ostream& out, const std::vector<double>& m, std::int64_t n) {
    n = std::min(n, static_cast<std::int64_t>(m.size()));
    out << lstr(std::span<const double>(m.data(), static_cast<std::size_t>(n)));
}

} // namespace

void sympaloop(std::string_view keyword, std::int64_t capacity, const type_shellpairs& pairs, double thr,
               const basis_view& basis, const sao_layer& sym, std::vector<double>& out, bool symmetrise) {
    // Names are compared as eight characters padded with blanks, so "diplen" and "diplen  " are
    // the same. Text after the eighth character must be blank: "kinetic energy" has the key
    // "kinetic " but is refused because of its tail.
    const std::string key = pad_to(keyword.substr(0, std::min<std::size_t>(keyword.size(), 8)), 8);
    const bool exact = keyword.size() <= 8 || trim_right(keyword.substr(8)).empty();
    std::int64_t ncomp = 0;
    if (exact && (key == "overlap " || key == "kinetic " || key == "aaints  ")) ncomp = 1;
    if (exact && key == "diplen  ") ncomp = 3;
    if (ncomp == 0) quit("error in sympaloop: unknown integral type " + key);
    // capacity is the number of components the caller has room for; the length of out itself is
    // checked in pair_loop.
    if (capacity < ncomp) quit("mxfldim < nfldim for " + key);
    if (basis.shells.empty()) {
        fio::output_stream() << " QUIVRANEX has turned into TINKERANEX : nftdrv = 0 \n"
                             << " within <paloop>. check that ! \n";
        fio::output_stream().flush();
        quit("fatal error in paloop.");
    }
    // the kernels drop a primitive pair past the exponent cut-off or below the prefactor floor exp(-thr),
    // an off-diagonal pair of a diagonal block tested doubled
    const primitive_screen screen(thr, std::exp(-thr), true);
    // From here the key alone decides, as names with a tail or an unknown key have already stopped
    // the run.
    if (key == "overlap ") {
        pair_loop(pairs, basis, sym, 1, out, [&](const shell& a, const shell& b, double* o) {
            overlap_kinetic_block(a, b, o, nullptr, screen);
        });
    } else if (key == "kinetic ") {
        pair_loop(pairs, basis, sym, 1, out, [&](const shell& a, const shell& b, double* o) {
            // The kernel delivers the overlap along with the kinetic block, so it needs a place to
            // write it; that part is thrown away.
            std::vector<double> s(static_cast<std::size_t>(ncart(a.l) * ncart(b.l)));
            overlap_kinetic_block(a, b, s.data(), o, screen);
        });
    } else if (key == "diplen  ") {
        pair_loop(pairs, basis, sym, 3, out, [&](const shell& a, const shell& b, double* o) {
            // Rank 1 about the coordinate origin gives the three blocks x, y and z that pair_loop
            // places in three successive triangles.
            multipole_block(a, b, {0, 0, 0}, 1, o, screen);
        });
    } else {
        pair_loop(pairs, basis, sym, 1, out, [&](const shell&, const shell&, double*) {
            quit("error sympaloop: 'iaaints' not implemented in sympaloop");
        });
    }
    if (symmetrise) {
        const std::int64_t n = sym.packed_size();
        // The irrep triangles of one component form a complete set for syredu, so it is called per
        // component at a distance of n. It acts on the whole content of out, including what was
        // there before the loop.
        for (std::int64_t c = 0; c < ncomp; ++c)
            sym.syredu(out.data() + c * n);
    }
}

namespace {

// The blocks of the symmetry-unique pairs keep only the totally symmetric part of the sites' potential:
// a site set that the operations do not carry onto itself would give a wrong H without a word, so the
// exchange table of the sites stops the run on the first site without an image. Sites are not nuclei:
// two may share a place, and a far one is matched within the rounding of its distance.
void check_sites_map_onto_sites(const double* xyz, std::int64_t ns, const sao_layer& sym) {
    const double* ops = sym.symmetry_operations();
    // Without symmetry, without sites or without operation matrices from the layer there is
    // nothing to match, and the pass goes on unchecked.
    if (sym.group_order() < 2 || ns == 0 || ops == nullptr) return;
    type_symnuc::symnuc table;
    site_exchange(table, ops, sym.group_order(), 1.0e-8, xyz, ns, fio::output_stream());
}

} // namespace

void symhpcs(std::vector<double>& h, const type_shellpairs& pairs, double thr, const basis_view& basis,
             const std::vector<multipole_site>& sites, const sao_layer& sym) {
    // The exchange check wants plain coordinates, three per site; it runs before the integrals so
    // that a bad site set costs no time.
    std::vector<double> xyz;
    for (const auto& s : sites)
        xyz.insert(xyz.end(), s.r.begin(), s.r.end());
    check_sites_map_onto_sites(xyz.data(), static_cast<std::int64_t>(sites.size()), sym);
    std::vector<charge_site> charges;
    std::vector<multipole_site> higher;
    for (const auto& s : sites) {
        // A site whose moments beyond the charge are exactly zero goes to the cheaper point-charge
        // kernel, a site with a nonzero one to the multipole kernel. The latter keeps its charge
        // among its moments, so no charge is counted twice.
        bool only_charge = true;
        for (std::size_t c = 1; c < s.m.size(); ++c)
            only_charge = only_charge && s.m[c] == 0.0;
        if (only_charge) {
            charges.push_back({s.r[0], s.r[1], s.r[2], -s.m[0], 0.0});
        } else {
            // Works on a copy, as the caller's sites stay unchanged.
            auto e = s;
            for (auto& x : e.m)
                x = -x; // electrons carry charge -1
            higher.push_back(e);
        }
    }
    pair_loop(pairs, basis, sym, 1, h, [&](const shell& a, const shell& b, double* o) {
        // Both kernels add into the block that pair_loop has zeroed. The point-charge kernel takes
        // the screening threshold, the multipole kernel is called without one.
        if (!charges.empty()) potential_block(a, b, charges, o, thr);
        if (!higher.empty()) multipole_potential_block(a, b, higher, o);
    });
}

// The order of the steps matters: H has to be complete up to the ECP part before it is
// symmetrised, the bare copy is taken before the frozen-density term, and the field file is
// written before the magnetic term goes in.
void symoneint(const symoneint_args& a, const symoneint_keywords& kw, oneint_services& svc,
               std::vector<double>& s, std::vector<double>& h, std::ostream& out) {
    modtrace("init", "symoneint");
    if (a.sym == nullptr || a.basis == nullptr || a.mol == nullptr)
        quit("symoneint: symmetry, basis or structure missing");
    const auto& sym = *a.sym;
    const auto& basis = *a.basis;
    const std::int64_t n = sym.packed_size();

    bool debug = false;
    if (kw.intsdebug_present) {
        const std::string& v = kw.intsdebug;
        // The option is searched with a leading blank and in plain lower or upper case, so "Sao"
        // or a text that starts directly with "sao" does not switch the prints on.
        if (v.find(" sao") != std::string::npos || v.find(" SAO") != std::string::npos) debug = true;
        if (v.find(" cao") != std::string::npos || v.find(" CAO") != std::string::npos) {
            out << lstr("WARNING: $intsdebug CAO found !");
            out << lstr(std::string("         Note that not CAO but SAO") + " data will be printed!");
            debug = true;
        }
    }

    // Stays false when relcheck is off, in which case the ordinary S and T + V are made whatever
    // the relativistic keywords say.
    bool rel = false;
    if (a.relcheck) {
        rel = kw.rdkh || kw.rx2c || kw.rbss;
        if (rel && a.necp > 0) quit("Relativistic Hamiltonian in connection with ECPs makes no sense! ");
        if (kw.finnuc && a.necp > 0) quit("Finnuc and ECPs not allowed");
        if (!rel && kw.snso) {
            out << lstr("Screened-nuclear-spin-orbit approach only");
            out << lstr("for relativistic all-electron calculations!");
        }
    }

    // eta serves twice: here as the bound for whole shell pairs, judged by their smallest
    // exponents, and later as the threshold for primitive pairs. The list is built once and shared
    // by the passes below that take a pair list.
    const auto pairs = screened_shellpairs(basis, *a.mol, a.eta, sym.shell_pair_table());
    // With h_later the heading still announces T + V, but h is neither resized nor filled here;
    // the steps that depend on wanth are then passed over.
    const bool named_h = a.wanth, wanth = a.wanth && !a.h_later;
    if (a.wants) s.assign(static_cast<std::size_t>(n), 0.0);
    if (wanth) h.assign(static_cast<std::size_t>(n), 0.0);
    const std::int64_t nbf = basis.ncart;

    // The relativistic service delivers S as well when it is wanted. A run that wants S alone
    // takes the ordinary branch even with a relativistic keyword.
    if (wanth && rel) {
        svc.symstandv_rel(a.wants, a.wants ? &s : nullptr, h);
    } else {
        if (a.header) {
            out << '\n' << "         -----------------" << '\n';
            out << (a.wants && named_h ? "         -S,T+V- integrals"
                    : named_h          ? "         -T+V- integrals"
                                       : "         -S integrals")
                << '\n';
            out << "         -----------------" << '\n';
        }
        symstandv(a.wants, &s, wanth, &h, a.eta, pairs, basis, *a.mol, sym, a.header, kw.finnuc,
                  a.nuclear_particle, out);
        // S is final at this point and is symmetrised at once; H waits, because further terms are
        // still to be added.
        if (a.wants && sym.group_order() > 1) sym.syredu(s.data());
        if (debug && a.wants) {
            banner(out, "      ----------------------", "           OVERLAP(SAO)     ");
            print_rows(out, s, n, nbf);
        }
        if (debug && wanth) {
            banner(out, "      ----------------------", "            T + V (SAO)     ");
            print_rows(out, h, n, nbf);
        }
        if (kw.dump_shjk) {
            out << fstr("(1x,a)", "we will dump the S,H,J,K matrizes. now: S, H");
            // The H written here is T + V as symstandv left it, before external sites, embedding,
            // ECPs and symmetrisation. The matrix is one direct-access record, with the record
            // length set to n reals.
            const auto dump = [&](std::string_view name, const std::vector<double>& m) {
                std::int64_t u = file_utils::open_da(name, n * sizeof_real8());
                putrec(u, m, n, 1);
                file_utils::releaseunit(u, "keep");
            };
            if (a.wants) dump("SHJK_smat", s);
            if (wanth) dump("SHJK_hmat", h);
        }
    }

    if (wanth) {
        if (a.external && a.sites != nullptr && !a.sites->empty())
            symhpcs(h, pairs, a.eta, basis, *a.sites, sym);
        if (a.external && kw.embed) {
            // Takes the energy contribution when the caller passes no place for it; it is then
            // dropped, while the change to h remains.
            double dummy = 0.0;
            svc.pcembed(h, a.enuc ? *a.enuc : dummy);
        }
        if (a.necp > 0 && !rel) {
            out << "\n\n          ----------------\n          -ecp-  integrals\n          ----------------\n";
            svc.kwx_ecp_int(h);
            if (debug) {
                banner(out, "         ------------------", "              ECP(SAO)     ");
                print_free(out, h, n);
            }
        }
        // the global print shows H as the later steps get it: summed and symmetrised
        if (sym.group_order() > 1) sym.syredu(h.data());
        if (debug) {
            if (a.necp > 0) {
                banner(out, "      ----------------------------", "       global  T + V + ECP (SAO)  ");
            } else {
                banner(out, "      ----------------------------", "       global  T + V (SAO)        ");
            }
            print_rows(out, h, n, nbf);
        }
    }

    // The copy must come before the next line, which changes h. Mode 1 adds the potential without
    // a copy, mode 2 does both, and modes above 2 only take the copy.
    if (a.fde_mode >= 2 && a.fde_bare != nullptr) *a.fde_bare = h;
    if (a.fde_mode == 1 || a.fde_mode == 2) svc.fde_zjadd(h);

    // printdipint alone is enough to compute the dipole matrices, also in a run without H; the
    // binary file further down still needs efield and H.
    if ((a.efield == 1 && wanth) || kw.printdipint) {
        out << '\n'
            << "          -----------------\n          -FIELD- integrals\n          -----------------\n";
        out << '\n' << " 1e SAO integrals ---> file = " << trim_right(a.oneint_file) << '\n' << '\n';
        if (debug) {
            banner(out, "     ----------------------------------------",
                   "         ZERO FIELD CORE HAMILTONIAN (SAO)   ");
            print_free(out, h, n);
        }
        // Three packed triangles in a row for x, y and z, zeroed because the operator loop adds
        // into them.
        std::vector<double> d(static_cast<std::size_t>(3 * n), 0.0);
        sympaloop("diplen  ", 3, pairs, a.eta, basis, sym, d, sym.group_order() > 1);
        const auto col = [&](int k) {
            return std::span<const double>(d.data() + k * n, static_cast<std::size_t>(n));
        };
        if (a.efield == 1 && wanth) {
            file_utils::open_options opt;
            opt.form = "unformatted";
            std::int64_t u = file_utils::open_seq(trim_right(a.oneint_file), opt);
            // A reader has to expect this order of records: H first, then x, y and z. H contains
            // the terms added so far but not the 1/2 A^2 part, which is added further down.
            putvec(u, h, n);
            for (int k = 0; k < 3; ++k)
                putvec(u, col(k), n);
            file_utils::releaseunit(u, "keep");
            if (debug) {
                banner(out, "     ------------------------------------------",
                       "         ELECTROSTATIC FIELD INTEGRALS (SAO)   ");
                const char* sub[3] = {"       - Ex -", "       - Ey -", "       - Ez -"};
                for (int k = 0; k < 3; ++k)
                    out << lstr(sub[k]) << lstr(d[static_cast<std::size_t>(k * n)]);
            }
        }
        if (kw.printdipint) {
            file_utils::open_options opt;
            opt.form = "formatted";
            std::int64_t u = file_utils::open_seq("dipole_integrals", opt);
            // The text is put together in memory and written with one call, so that a single
            // result tells whether the file is whole.
            std::string text = lstr("#dipole integrals");
            text += lstr(std::string("#printed as symmetric matrix stored in ") + "triangular form");
            text += lstr("in C1 this is N_SAO * (N_SAO + 1) / 2 ");
            text += lstr(std::string(" with N_SAO == number of basis functions of") + " SAO type");
            text += lstr("#size of triangular matrix: ", n);
            const char* head[3] = {"# <i|x|j>: ", "# <i|y|j>: ", "# <i|z|j>: "};
            for (int k = 0; k < 3; ++k)
                text += lstr(head[k]) + lstr(col(k));
            // a full disk must not leave a cut file behind as if it were the whole matrix
            if (fio::write_text(u, text) != 0) quit("error writing " + fio::failure_text(u));
            file_utils::releaseunit(u, "keep");
        }
    }

    if (a.magnetic_mode == 1 && wanth) {
        if (a.bl == nullptr || a.a2 == nullptr) quit("symoneint: magnetic matrices missing");
        // Both matrices are sized and cleared even when the B.L part is left out, in which case bl
        // is returned as zeros.
        a.bl->assign(static_cast<std::size_t>(n), 0.0);
        a.a2->assign(static_cast<std::size_t>(n), 0.0);
        // The magnetic operators go through paloop rather than through the pair list above; it
        // gets the same threshold, the symmetry layer and the field with its origin. offsets and
        // count are not used afterwards.
        paloop_input in;
        in.thr = a.eta;
        in.sao = &sym;
        in.field = a.field;
        in.field_origin = a.field_origin;
        std::vector<std::int64_t> offsets;
        std::int64_t count = 0;
        paloop("aaints  ", *a.a2, n, 1, basis, paloop_symmetry{}, in, offsets, count);
        if (sym.group_order() > 1) sym.syredu(a.a2->data());
        if (debug) {
            banner(out, "      ---------------------", "       1/2 A^2 contribution");
            print_rows(out, *a.a2, n, nbf);
        }
        // Symmetrised just before, so H keeps its symmetry without another pass over it.
        for (std::int64_t k = 0; k < n; ++k)
            h[static_cast<std::size_t>(k)] += (*a.a2)[static_cast<std::size_t>(k)];
        if (debug) {
            banner(out, "      ---------------------", "       1-elec. hamiltonian ");
            print_rows(out, h, n, nbf);
        }
        if (!a.omit_bl) {
            // This part goes back to the caller in bl and is not added to H.
            paloop("aalints ", *a.bl, n, 1, basis, paloop_symmetry{}, in, offsets, count);
            if (sym.group_order() > 1) sym.syredu(a.bl->data());
            if (debug) {
                banner(out, "      ---------------------", "       1/2 B.L contribution");
                print_rows(out, *a.bl, n, nbf);
            }
        }
    }
    modtrace("exit", "symoneint");
}

// Adds the potential of a site set with moments up to rank lmax to h. Three engines share the
// work: vgsmtp for Gaussian charge distributions, vspdf for plain point charges and vmulti for
// higher ranks. The latter two are called per primitive pair from here, while vgsmtp gets the two
// whole shells.
void symhpcs(std::vector<double>& h, const type_shellpairs& pairs, double thr, const basis_view& basis,
             const multmom_set& set, const sao_layer& sym) {
    const std::int64_t L = set.lmax, ns = set.nsites;
    if (L < 0) quit("Illegal mxrnk in symhpcs!");
    if (L == 0 && set.ncomp != 1) quit("Illegal mxrnk/mxcomp combination in symhpcs!");
    // Together with the next test this leaves point charges as the sole case that may run with
    // symmetry, so the site check further down matters for them alone.
    if (L > 0 && sym.group_order() > 1) quit("No symmetry (yet) for multipole embedding!");
    if (set.gaussian && sym.group_order() > 1) quit("No symmetry (yet) for gaussian charges!");
    // A site has (L+1)(L+2)(L+3)/6 Cartesian moments up to rank L: 3*4*5/6 = 10 for L = 2, one
    // charge, three dipole and six second moments. Gaussian sites also need an exponent per rank,
    // L + 1 for each site.
    if (set.ncomp != (L + 1) * (L + 2) * (L + 3) / 6 ||
        static_cast<std::int64_t>(set.moments.size()) < ns * set.ncomp ||
        static_cast<std::int64_t>(set.xyz.size()) < 3 * ns ||
        (set.gaussian && static_cast<std::int64_t>(set.exponents.size()) < ns * (L + 1)))
        quit("symhpcs: site set incomplete for " + std::to_string(ns) + " sites of rank " +
             std::to_string(L));
    if (basis.shells.empty()) {
        standv_no_functions(fio::output_stream());
        quit("fatal error in symhpcs.");
    }
    check_sites_map_onto_sites(set.xyz.data(), ns, sym);
    const auto ranks = multipole_rank_tables(L);
    // One column per site: three coordinates followed by the ncmp prepared moment components.
    const std::int64_t rows = 3 + ranks.ncmp;
    // At least one column is allocated, so an empty site set still gives a usable pointer.
    std::vector<double> block(static_cast<std::size_t>(rows * std::max<std::int64_t>(ns, 1)), 0.0);
    std::vector<std::int64_t> terms(static_cast<std::size_t>(4 * ranks.ncmp), 0);
    vmompre(block.data(), 3, set.xyz.data(), set.moments.data(), ranks, terms.data(), L, set.ncomp, ns);
    // Row, counted from 0, where the moments of each rank begin in a column: the charge at 3,
    // right after the coordinates, and the dipole at 4. Higher ranks take their place from the
    // rank tables. The Gaussian engine is the one that reads these offsets.
    std::vector<std::int64_t> offset(static_cast<std::size_t>(L + 1), 3);
    for (std::int64_t l = 1; l <= L; ++l)
        offset[static_cast<std::size_t>(l)] = l == 1 ? 4
                                                     : 3 + ranks.toff[static_cast<std::size_t>(l)] +
                                                           ranks.nterm[static_cast<std::size_t>(l - 2)];
    // The point-charge engine reads x, y, z and charge together: site k = 2 takes xyz[6] to xyz[8]
    // and fills points[8] to points[11]. The charges are the first ns entries of the moments, so a
    // site's charge is found at k.
    std::vector<double> points(static_cast<std::size_t>(4 * ns));
    for (std::int64_t k = 0; k < ns; ++k) {
        for (int d = 0; d < 3; ++d)
            points[static_cast<std::size_t>(4 * k + d)] = set.xyz[static_cast<std::size_t>(3 * k + d)];
        points[static_cast<std::size_t>(4 * k + 3)] = set.moments[static_cast<std::size_t>(k)];
    }
    const double eps = std::exp(-thr);
    pair_loop(pairs, basis, sym, 1, h, [&](const shell& a, const shell& b, double* o) {
        if (set.gaussian) {
            vgsmtp(o, a, b, false, block.data(), rows, set.exponents.data(), offset.data(), thr, L, ns);
            return;
        }
        // the point-potential engine wants the higher angular momentum first
        const bool swap = L == 0 && a.l < b.l;
        const shell& f = swap ? b : a;
        const shell& g = swap ? a : b;
        const auto tf = cartesian_triples(f.l), tg = cartesian_triples(g.l);
        // Powers from 0 to the larger l need this many places per direction, and the
        // one-dimensional tables are squares of that order.
        const std::int64_t ldb = std::max(f.l, g.l) + 1;
        // Positions, counted from 1, of the x, y and z factors in the one-dimensional tables, with
        // the power of f running slowest. Both branches below give the same number: power 2 on f
        // and 1 on g with ldb = 3 give 2*3 + 1 + 1 = 8 of 9 places.
        std::vector<std::int64_t> ix, iy, iz;
        for (const auto& u : tf)
            for (const auto& v : tg) {
                if (L == 0) {
                    ix.push_back(u[0] * ldb + v[0] + 1);
                    iy.push_back(u[1] * ldb + v[1] + 1);
                    iz.push_back(u[2] * ldb + v[2] + 1);
                } else {
                    ix.push_back(v[0] + ldb * u[0] + 1);
                    iy.push_back(v[1] + ldb * u[1] + 1);
                    iz.push_back(v[2] + ldb * u[2] + 1);
                }
            }
        const auto npair = static_cast<std::int64_t>(ix.size());
        // tmp sums the primitive pairs of this shell pair in the order of the index tables,
        // functions of f outer and of g inner, and goes into o at the end.
        std::vector<double> tmp(static_cast<std::size_t>(npair), 0.0), aux(84);
        vspdf_general gen;
        std::vector<double> bx, by, bz;
        if (L == 0) {
            gen.ldb = ldb;
            gen.jblk = ldb * ldb;
            // The quadrature needs half the total angular momentum, rounded down, plus one: d with
            // p gives (2 + 1 + 2) / 2 = 2 roots, d with d gives 3.
            gen.nroots = (f.l + g.l + 2) / 2;
            gen.npair = npair;
            gen.ixl = ix.data();
            gen.iyl = iy.data();
            gen.izl = iz.data();
            bx.assign(static_cast<std::size_t>(gen.nroots * gen.jblk), 0.0);
            by = bz = bx;
            // gen holds bare pointers into the vectors declared beside it, so these must not be
            // resized while the primitive loop runs.
            gen.ix = bx.data();
            gen.iy = by.data();
            gen.iz = bz.data();
        }
        double r2 = 0.0;
        for (int d = 0; d < 3; ++d)
            r2 += (f.O[static_cast<std::size_t>(d)] - g.O[static_cast<std::size_t>(d)]) *
                  (f.O[static_cast<std::size_t>(d)] - g.O[static_cast<std::size_t>(d)]);
        // a shell with itself sums the triangle of primitive pairs, each off-diagonal one doubled for its
        // mirror, which on one centre gives the same block; the doubled value meets the prefactor test
        const bool same = &a == &b;
        for (std::size_t i = 0; i < f.alpha.size(); ++i)
            for (std::size_t j = 0; j < (same ? i + 1 : g.alpha.size()); ++j) {
                const double al = f.alpha[i], be = g.alpha[j], p = al + be, mu = al * be / p;
                if (mu * r2 > thr) continue;
                // The minus sign is the electron's charge, so the site moments enter with their
                // own sign; the exponential and 1/p come from merging the two primitives into one
                // Gaussian.
                const double q =
                    -f.contr[i] * g.contr[j] * (same && j != i ? 2.0 : 1.0) * std::exp(-mu * r2) / p;
                // Tests the full attraction prefactor 2 pi |q|, contraction coefficients included,
                // so a pair that passed the exponent test can still drop out for small
                // coefficients.
                if (2 * std::numbers::pi * std::fabs(q) < eps) continue;
                std::array<double, 3> P{};
                for (int d = 0; d < 3; ++d)
                    P[static_cast<std::size_t>(d)] =
                        (al * f.O[static_cast<std::size_t>(d)] + be * g.O[static_cast<std::size_t>(d)]) / p;
                if (L >= 1) {
                    vmulti_pair pr;
                    pr.kdim = ldb;
                    // The angular momenta are passed to this engine plus one, s as 1 and p as 2,
                    // while vspdf below takes l itself.
                    pr.lit = f.l + 1;
                    pr.ljt = g.l + 1;
                    pr.p = p;
                    for (int d = 0; d < 3; ++d) {
                        pr.P[d] = P[static_cast<std::size_t>(d)];
                        pr.A[d] = f.O[static_cast<std::size_t>(d)];
                        pr.B[d] = g.O[static_cast<std::size_t>(d)];
                    }
                    pr.pref = q;
                    // The floor handed on is exp(-thr), not the exponent bound thr used at the top
                    // of the loop.
                    pr.thr = eps;
                    vmulti(pr, npair, ix.data(), iy.data(), iz.data(), block.data(), terms.data(), tmp.data(),
                           ranks, ns, L);
                } else {
                    vspdf_pair pr;
                    pr.la = f.l;
                    pr.lb = g.l;
                    pr.p = p;
                    pr.P = P;
                    pr.A = f.O;
                    pr.B = g.O;
                    pr.Q = q;
                    pr.thr = eps;
                    // Exact comparison: shells on the same centre have identical coordinates and
                    // give r2 = 0 without rounding.
                    pr.same_centre = r2 == 0.0;
                    pr.layout = 1;
                    vspdf(pr, points.data(), ns, nullptr, tmp.data(), aux.data(), gen);
                }
            }
        const std::size_t nf = tf.size(), ng = tg.size();
        // Undoes the exchange of the shells, as o has the functions of a in its rows. For a = p
        // and b = d the roles are swapped, nf = 6 and ng = 3: u = 4, v = 2 moves from tmp[14] to
        // o[2*6 + 4] = o[16].
        for (std::size_t u = 0; u < nf; ++u)
            for (std::size_t v = 0; v < ng; ++v)
                o[swap ? v * nf + u : u * ng + v] += tmp[u * ng + v];
    });
}

} // namespace qx

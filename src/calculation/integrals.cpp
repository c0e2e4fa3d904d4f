// The integrals of a loaded calculation. Every call into the integral engines sits in this file, behind
// the small adapter `engine_input`, so that the engines' interfaces can change in one place.
#include <algorithm>
#include <array>
#include <cmath>
#include <sstream>

#include "calculation/calculation.hpp"
#include "calculation/point_group_layer.hpp"
#include "ecplib/ecp_oneint.hpp"
#include "ecplib/kwx_ecptab.hpp"
#include "intlib/eri_dispatch.hpp"
#include "intlib/eri_tables.hpp"
#include "intlib/paloop.hpp"
#include "intlib/stv.hpp"
#include "intlib/symoneint.hpp"
#include "symlib/sphtrn.hpp"
#include "utilib/quit.hpp"
#include "utilib/strings.hpp"
#include "utilib/text.hpp"

namespace qx {

namespace {

using i64 = std::int64_t;
// Indices stay signed and turn unsigned only at the access, so a negative one would wrap to a huge
// value instead of failing here.
constexpr std::size_t z(i64 i) {
    return std::size_t(i);
}

// The structure and shells in the form the one-electron engines take: the loaded records themselves.
struct engine_input {
    // Both members are references: the calculation must outlive this adapter and the driver
    // arguments that take addresses from it.
    const structure& mol;
    const basis_view& basis;
    explicit engine_input(const calculation& c) : mol(c.mol), basis(c.view) {}
};

enum class op { overlap, kinetic, potential, ecp, core };

// Sets o only on a match. On false o keeps its old value, and one_electron goes on to the
// operator-loop table.
bool symmetric_operator(std::string_view name, op& o) {
    static const std::pair<std::string_view, op> table[] = {{"overlap", op::overlap},
                                                            {"kinetic", op::kinetic},
                                                            {"potential", op::potential},
                                                            {"ecp", op::ecp},
                                                            {"core", op::core}};
    for (const auto& [n, v] : table)
        if (n == name) {
            o = v;
            return true;
        }
    return false;
}

// The operator-loop keywords a caller may name, with their component counts and whether the matrices
// are antisymmetric.
struct loop_operator {
    std::string_view name;
    i64 ncomp;
    // When true, unpack mirrors the stored triangle with the sign -1.
    bool antisymmetric;
};
constexpr loop_operator loop_operators[] = {
    {"diplen", 3, false}, {"dipvel", 3, true}, {"angmom", 3, true}, {"qudlen", 6, false}};

// One of the symmetric one-electron matrices as packed triangles over the layer's irreps.
std::vector<double> layer_matrix(const calculation& c, const engine_input& in, const sao_layer& layer, op o) {
    // One cut-off builds the pair list and goes to each engine call below. With differing values
    // the kinetic part subtracted for the potential would not match the one contained in the sum.
    const double thr = one_electron_threshold;
    const i64 n = layer.packed_size();
    std::vector<double> r(z(n), 0.0);
    const auto pairs = screened_shellpairs(in.basis, in.mol, thr, layer.shell_pair_table());
    std::ostringstream log;
    // Adds to h and leaves it alone without ECPs, so the ecp case then returns the zeros r was
    // filled with.
    const auto add_ecp = [&](std::vector<double>& h) {
        if (c.ecp.necp == 0) return;
        kwx_ecptab();
        ecp_oneint_services svc(layer, in.basis, in.mol, c.ecp.ecp, thr);
        svc.kwx_ecp_int(h);
    };
    switch (o) {
    case op::overlap:
        sympaloop("overlap ", 1, pairs, thr, in.basis, layer, r);
        break;
    case op::kinetic:
        sympaloop("kinetic ", 1, pairs, thr, in.basis, layer, r);
        break;
    // The attraction is obtained as a difference: r receives kinetic plus attraction, t the
    // kinetic part alone. An element with sum -2.5 and kinetic part 1.5 gives -4.0. Neither term
    // has been through syredu yet; the difference goes through it once, at the end.
    case op::potential: {
        std::vector<double> t(z(n), 0.0);
        symstandv(false, nullptr, true, &r, thr, pairs, in.basis, in.mol, layer, false, false, false, log);
        sympaloop("kinetic ", 1, pairs, thr, in.basis, layer, t);
        for (std::size_t k = 0; k < r.size(); ++k)
            r[k] -= t[k];
        break;
    }
    case op::ecp:
        add_ecp(r);
        break;
    case op::core: {
        // The Hamiltonian driver fills r directly. enuc and s are locals that only serve its
        // argument list and are dropped, so no caller's nuclear energy changes here.
        symoneint_args a;
        double enuc = 0.0;
        a.wants = false;
        a.relcheck = false;
        a.external = false;
        a.enuc = &enuc;
        a.sym = &layer;
        a.basis = &in.basis;
        a.mol = &in.mol;
        a.eta = thr;
        a.header = false;
        a.necp = c.ecp.necp;
        std::vector<double> s;
        if (c.ecp.necp > 0) {
            kwx_ecptab();
            ecp_oneint_services svc(layer, in.basis, in.mol, c.ecp.ecp, thr);
            symoneint(a, symoneint_keywords{}, svc, s, r, log);
        } else {
            oneint_services none;
            symoneint(a, symoneint_keywords{}, none, s, r, log);
        }
        break;
    }
    }
    // With symmetry the accumulated triangles are not final until syredu has worked on them. A
    // layer of group order 1 skips the step.
    if (layer.group_order() > 1 && o != op::core) layer.syredu(r.data()); // core: symoneint did it
    return r;
}

// Square n x n (column-major) from a packed lower triangle; sign -1 for antisymmetric matrices whose
// stored element (i, j), i >= j, is <i|O|j>.
std::vector<double> unpack(const double* p, i64 n, double sign = 1.0) {
    std::vector<double> a(z(n * n), 0.0);
    for (i64 i = 0; i < n; ++i)
        for (i64 j = 0; j <= i; ++j) {
            // For n = 2 and p = {a, b, c} the result is {a, b, sign b, c}: element (1, 0) keeps
            // the stored value and (0, 1) takes the sign. The diagonal is copied without it.
            const double v = p[z(i * (i + 1) / 2 + j)];
            a[z(j * n + i)] = v;
            a[z(i * n + j)] = i == j ? v : sign * v;
        }
    return a;
}

// B = T^T A T for A (m x m) and T (m x n), column-major.
std::vector<double> congruence(const std::vector<double>& a, const std::vector<double>& t, i64 m, i64 n) {
    // Going through at = A T costs about m m n + n n m steps instead of the m m n n of the direct
    // double sum.
    std::vector<double> at(z(m * n), 0.0), b(z(n * n), 0.0);
    for (i64 j = 0; j < n; ++j)
        for (i64 k = 0; k < m; ++k) {
            const double tkj = t[z(j * m + k)];
            // A column from cartesian_to_ao reaches only the Cartesian functions of its own shell,
            // so this test skips most inner loops in a basis of many shells.
            if (tkj == 0.0) continue;
            for (i64 i = 0; i < m; ++i)
                at[z(j * m + i)] += a[z(k * m + i)] * tkj;
        }
    for (i64 j = 0; j < n; ++j)
        for (i64 i = 0; i < n; ++i) {
            double s = 0.0;
            for (i64 k = 0; k < m; ++k)
                s += t[z(i * m + k)] * at[z(j * m + k)];
            b[z(j * n + i)] = s;
        }
    return b;
}

} // namespace

std::vector<double> cartesian_to_ao(const calculation& c) {
    const i64 nc = c.ncart(), nb = c.nbf();
    std::vector<double> t(z(nc * nb), 0.0);
    std::vector<i64> off;
    // The floor of 1 keeps the request valid even if max_l is below zero.
    const auto tab = sphtrn_full(std::max<i64>(c.view.max_l + 1, 1), off);
    for (i64 s = 1; s <= c.view.nshell(); ++s) {
        const shell& sh = c.view[s];
        // The view's start positions count from 1, hence the - 1 for the first row and the first
        // column of the shell's block. Elements between different shells stay zero.
        const i64 r0 = c.view.shell2cart[z(s - 1)] - 1, c0 = c.view.shell2bf[z(s - 1)] - 1;
        const i64 nf = sh.cartesian_size();
        for (i64 m = 0; m < sh.size(); ++m)
            for (i64 u = 0; u < nf; ++u) {
                // Cartesian shells and all s and p shells get an identity block. A pure d shell, 5
                // functions over 6 Cartesian ones, takes column m from the six table values
                // starting at off[2] + 6 m.
                const double v =
                    !sh.pure || sh.l < 2 ? (u == m ? 1.0 : 0.0) : tab[z(off[z(sh.l)] + m * nf + u)];
                t[z((c0 + m) * nc + r0 + u)] = v;
            }
    }
    return t;
}

namespace {

// The result stores the addresses of enuc, the layer and the records behind in, so these must stay
// alive until symoneint has returned.
symoneint_args step_args(const calculation& c, const engine_input& in, const point_group_layer& layer,
                         double& enuc) {
    symoneint_args a;
    a.enuc = &enuc;
    a.sym = &layer;
    a.basis = &in.basis;
    a.mol = &in.mol;
    a.eta = one_electron_threshold;
    a.necp = c.ecp.necp;
    return a;
}

} // namespace

void one_electron_step(const calculation& c, const vcontrol& kw, double& enuc, std::vector<double>& s,
                       std::vector<double>& h, std::ostream& out, oneint_services* relativistic,
                       bool hamiltonian_later, const std::string* field_file) {
    const engine_input in(c);
    const point_group_layer layer(c.group, c.sao, c.symshell, &c.symnuc, c.ncart(), c.spherical);
    symoneint_args a = step_args(c, in, layer, enuc);
    a.h_later = hamiltonian_later;
    if (field_file != nullptr) {
        a.efield = 1;
        a.oneint_file = *field_file;
    }
    const symoneint_keywords keys = symoneint_keywords_from(kw);
    // One services object goes to the driver. ECPs are tested first, so relativistic is used only
    // without them; with neither, a plain oneint_services takes the place.
    if (c.ecp.necp > 0) {
        kwx_ecptab();
        ecp_oneint_services svc(layer, in.basis, in.mol, c.ecp.ecp, one_electron_threshold);
        symoneint(a, keys, svc, s, h, out);
    } else if (relativistic != nullptr) {
        symoneint(a, keys, *relativistic, s, h, out);
    } else {
        oneint_services none;
        symoneint(a, keys, none, s, h, out);
    }
}

void nuclear_one_electron_step(const calculation& n, const vcontrol& kw, std::vector<double>& s,
                               std::vector<double>& h, std::ostream& out) {
    const engine_input in(n);
    const point_group_layer layer(n.group, n.sao, n.symshell, &n.symnuc, n.ncart(), n.spherical);
    // Whatever the driver adds to the nuclear energy stays in this local and is dropped.
    double enuc = 0.0;
    symoneint_args a = step_args(n, in, layer, enuc);
    a.nuclear_particle = true;
    // The electrons' pass has made the consistency checks; core potentials, relativistic terms and the
    // external sites act on electrons, and the files of that pass (the S and H dumps, the dipole
    // integrals) hold the electrons' matrices, which a second pass must not overwrite.
    a.relcheck = false;
    a.external = false;
    a.necp = 0;
    // The switches come from the same keyword table as for the electrons, so they have to be
    // cleared after it is read; the assignment would overwrite anything set earlier.
    symoneint_keywords keys = symoneint_keywords_from(kw);
    keys.dump_shjk = false;
    keys.printdipint = false;
    keys.embed = false;
    oneint_services none;
    symoneint(a, keys, none, s, h, out);
}

std::vector<double> one_electron(const calculation& c, std::string_view name, integral_basis where) {
    const engine_input in(c);
    op o{};
    if (symmetric_operator(name, o)) {
        if (where == integral_basis::sao) {
            const point_group_layer layer(c.group, c.sao, c.symshell, &c.symnuc, c.ncart(), c.spherical);
            return layer_matrix(c, in, layer, o);
        }
        // For the square bases the matrix is built without symmetry over the Cartesian functions,
        // unpacked, and only then taken to the spherical functions by T^T A T. The run's own SAOs
        // play no part.
        const c1_sao_layer c1(c.ncart());
        const auto packed = layer_matrix(c, in, c1, o);
        const auto cart = unpack(packed.data(), c.ncart());
        if (!c.spherical || where == integral_basis::cartesian) return cart;
        return congruence(cart, cartesian_to_ao(c), c.ncart(), c.nbf());
    }
    for (const auto& lo : loop_operators) {
        if (lo.name != name) continue;
        if (where == integral_basis::sao)
            quit("one_electron: \"" + std::string(name) + "\" is given over the basis functions only");
        // Here paloop is told to work over spherical functions itself, so no congruence follows
        // and n must switch along. A single pure d shell gives n = 5 and ld = 15, its Cartesian
        // form n = 6 and ld = 21.
        const bool spherical = c.spherical && where == integral_basis::ao;
        const i64 n = spherical ? c.nbf() : c.ncart(), ld = n * (n + 1) / 2;
        paloop_input pin;
        pin.spherical = spherical;
        pin.thr = one_electron_threshold;
        std::vector<double> r(z(ld * lo.ncomp), 0.0);
        std::vector<i64> offsets;
        i64 count = 0;
        // The name is padded to 8 characters, the length of "overlap " and "kinetic " above. The
        // component triangles lie ld apart in r.
        paloop(pad_to(name, 8), r, ld, lo.ncomp, in.basis, paloop_symmetry{}, pin, offsets, count);
        std::vector<double> out;
        out.reserve(z(n * n * lo.ncomp));
        for (i64 k = 0; k < lo.ncomp; ++k) {
            const auto a = unpack(r.data() + k * ld, n, lo.antisymmetric ? -1.0 : 1.0);
            out.insert(out.end(), a.begin(), a.end());
        }
        return out;
    }
    // Reached only when neither operator table holds the name.
    quit("one_electron: unknown operator \"" + std::string(name) + "\"");
}

std::vector<double> sao_map(const saoaotran& t, i64 rows, i64 ncol) {
    std::vector<double> u(z(rows * ncol), 0.0);
    for (i64 s = 1; s <= ncol; ++s) {
        // ioff gives the start in the entry lists counted from 0, while ient holds function
        // numbers from 1, hence the f - 1 below.
        const i64 first = t.ioff[z(s - 1)];
        for (i64 e = first; e < first + t.nent(s); ++e) {
            const i64 f = t.ient[z(e)];
            // Tested before the write, since such an entry would land in a neighbouring column or
            // outside u. It also catches a rows value too small for the functions t refers to.
            if (f < 1 || f > rows) quit("sao_ao_map: SAO entry outside the basis");
            u[z((s - 1) * rows + f - 1)] = t.coef[z(e)];
        }
    }
    return u;
}

std::vector<double> sao_ao_map(const calculation& c, bool cartesian) {
    // a Cartesian basis has its SAOs over the Cartesian functions in saoao already
    const saoaotran& t = cartesian && c.spherical ? c.sao.saocao : c.sao.saoao;
    return sao_map(t, cartesian ? c.ncart() : c.nbf(), c.sao.nsaotot);
}

std::vector<double> orbitals_in_ao(const calculation& c, const mo_set& mo, bool cartesian) {
    const auto u = sao_ao_map(c, cartesian);
    const i64 rows = cartesian ? c.ncart() : c.nbf(), ncol = c.sao.nsaotot;
    std::vector<double> out(z(rows * ncol), 0.0);
    if (mo.empty()) quit("orbitals_in_ao: no orbitals");
    // An SAO has a few functions of one orbit of atoms: its column of u is walked by its non-zero rows
    // (adding the zero products would leave every sum as it is).
    std::vector<i64> first(z(ncol + 1), 0), nz;
    for (i64 s = 0; s < ncol; ++s) {
        for (i64 i = 0; i < rows; ++i)
            if (u[z(s * rows + i)] != 0.0) nz.push_back(i);
        // Closes column s, whose rows are nz[first[s]] up to but not including nz[first[s + 1]].
        // With non-zero rows 0 and 4 in column 0 and row 2 in column 1, nz is {0, 4, 2} and first
        // is {0, 2, 3}.
        first[z(s + 1)] = i64(nz.size());
    }
    // col counts SAO columns and cb coefficients, and they advance differently: an irrep with n =
    // 2 and d = 3 takes 6 columns but only one block of 4 coefficients.
    i64 col = 0, cb = 0;
    for (std::size_t g = 0; g < c.nsao.size(); ++g) {
        const i64 n = c.nsao[g], d = c.group.irdim[g];
        for (i64 p = 0; p < d; ++p) {
            const i64 s0 = col + p * n; // first SAO column of this partner
            for (i64 k = 0; k < n; ++k) {
                double* o = out.data() + (s0 + k) * rows;
                for (i64 j = 0; j < n; ++j) {
                    // The index has no p: every partner reads the same coefficients, and only the
                    // SAO columns chosen through s0 differ.
                    const double x = mo.coef[z(cb + k * n + j)];
                    if (x == 0.0) continue;
                    const double* uj = u.data() + (s0 + j) * rows;
                    for (i64 e = first[z(s0 + j)]; e < first[z(s0 + j + 1)]; ++e)
                        o[nz[z(e)]] += x * uj[nz[z(e)]];
                }
            }
        }
        col += n * d;
        cb += n * n;
    }
    return out;
}

std::vector<double> density_in_ao(const calculation& c, const mo_set& mo,
                                  const std::vector<double>& electrons, bool cartesian) {
    const auto orb = orbitals_in_ao(c, mo, cartesian);
    const i64 rows = cartesian ? c.ncart() : c.nbf();
    std::vector<double> d(z(rows * rows), 0.0);
    // col steps over all partners' orbitals, slot only over the entries of electrons. An irrep
    // with n = 2 and deg = 2 moves col by 4 and slot by 2, so both partners of a slot get the same
    // weight.
    i64 col = 0, slot = 0;
    for (std::size_t g = 0; g < c.nsao.size(); ++g) {
        const i64 n = c.nsao[g], deg = c.group.irdim[g];
        for (i64 p = 0; p < deg; ++p)
            for (i64 k = 0; k < n; ++k) {
                const double w = electrons[z(slot + k)];
                // Only an exact zero is skipped; tiny and negative weights still contribute.
                if (w == 0.0) continue;
                const double* o = orb.data() + (col + p * n + k) * rows;
                for (i64 j = 0; j < rows; ++j)
                    for (i64 i = 0; i < rows; ++i)
                        d[z(j * rows + i)] += w * o[i] * o[j];
            }
        col += n * deg;
        slot += n;
    }
    return d;
}

std::vector<double> two_electron_cartesian(const calculation& c) {
    const i64 n = c.ncart(), ns = c.bas.nshell;
    // Memory grows with the fourth power: 100 Cartesian functions already need 10^8 doubles, 800
    // MB.
    std::vector<double> g(z(n * n * n * n), 0.0);
    // One element more than there are shells, so that shell numbers from 1 index it directly;
    // element 0 stays unused.
    std::vector<eri::shell_unpacked> sh(z(ns + 1));
    for (i64 s = 1; s <= ns; ++s)
        eri::ishlls(s, sh[z(s)], c.view);
    const i64 lmax1 = c.view.max_l + 1;
    i64 myy = 0;
    // The work space below is sized by myy, so this call has to come first.
    eri::asrastat(myy, lmax1, lmax1, lmax1, lmax1);
    eri::shells_work w(myy);
    // A cut-off so large that in practice no primitive pair is dropped, unlike with
    // one_electron_threshold.
    constexpr double no_screening = 1e30;
    std::vector<double> block;
    const auto l1 = [&](i64 s) { return sh[z(s)].l1; };
    // the engines take a >= b and c >= d by angular momentum, and the bra pair at least as high as the ket
    for (i64 p = 1; p <= ns; ++p)
        for (i64 q = 1; q <= p; ++q)
            for (i64 r = 1; r <= p; ++r)
                for (i64 s = 1; s <= (r == p ? q : r); ++s) {
                    // The loop bounds visit each distinct quartet once, because the pair (r, s)
                    // never runs past (p, q). Two shells have the pairs 11, 21 and 22, which gives
                    // 6 quartets instead of 16.
                    std::array<i64, 4> k{p, q, r, s};
                    if (l1(k[0]) < l1(k[1])) std::swap(k[0], k[1]);
                    if (l1(k[2]) < l1(k[3])) std::swap(k[2], k[3]);
                    // Exchanges the whole pairs, comparing the first shells and, on a tie, the
                    // second ones. The l1 values (2, 1 | 2, 2) become (2, 2 | 2, 1). The
                    // integral's value does not change under these swaps.
                    if (l1(k[0]) < l1(k[2]) || (l1(k[0]) == l1(k[2]) && l1(k[1]) < l1(k[3]))) {
                        std::swap(k[0], k[2]);
                        std::swap(k[1], k[3]);
                    }
                    // a, cc and d come from the prepared list, while b is filled by ijshel
                    // together with the bra pair data. All four follow the reordered k, not p, q,
                    // r, s.
                    const auto &a = sh[z(k[0])], &cc = sh[z(k[2])], &d = sh[z(k[3])];
                    eri::shell_unpacked b;
                    eri::bra_pairs bra;
                    bool lsamab = false;
                    eri::ijshel(k[1], no_screening, a, b, lsamab, bra, c.view);
                    const i64 cnt = a.nc * b.nc * cc.nc * d.nc;
                    // Refilled with zeros for each quartet, so nothing of the previous one
                    // remains. The buffer never has fewer than 36 elements, even where cnt is 1
                    // for four s shells.
                    block.assign(z(std::max<i64>(cnt, 36)), 0.0);
                    eri::shells_args quartet;
                    quartet.gint = block.data();
                    quartet.ngint = cnt;
                    quartet.a = &a;
                    quartet.b = &b;
                    quartet.bra = &bra;
                    quartet.c = &cc;
                    // The fourth shell is handed over by its number, the other three by address.
                    quartet.d = k[3];
                    quartet.threxp = no_screening;
                    quartet.basis = &c.view;
                    quartet.work = &w;
                    eri::shells(quartet);
                    // block(d, c, b, a), d fastest
                    for (i64 ia = 0; ia < a.nc; ++ia)
                        for (i64 ib = 0; ib < b.nc; ++ib)
                            for (i64 ic = 0; ic < cc.nc; ++ic)
                                for (i64 id = 0; id < d.nc; ++id) {
                                    const double v = block[z(((ia * b.nc + ib) * cc.nc + ic) * d.nc + id)];
                                    // The offsets belong to the reordered shells, so these indices
                                    // address g correctly whatever swaps were made above.
                                    const i64 i = a.ioff + ia, j = b.ioff + ib, kk = cc.ioff + ic,
                                              l = d.ioff + id;
                                    // Writes the eight index orders that share one value for real
                                    // functions. They are assigned, not added, so orders that
                                    // coincide, as for i = j, just store the same number again.
                                    for (const auto& [x, y, u, t] : {std::array<i64, 4>{i, j, kk, l},
                                                                     {j, i, kk, l},
                                                                     {i, j, l, kk},
                                                                     {j, i, l, kk},
                                                                     {kk, l, i, j},
                                                                     {l, kk, i, j},
                                                                     {kk, l, j, i},
                                                                     {l, kk, j, i}})
                                        g[z(((t * n + u) * n + y) * n + x)] = v;
                                }
                }
    return g;
}

} // namespace qx

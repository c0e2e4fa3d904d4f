/*
 * Computes the nuclear repulsion energy and assembles the overlap and T + V matrices from
 * shell-pair blocks. symstandv walks a screened pair list, gets Cartesian blocks from the
 * one-electron kernels, joins the kinetic and potential parts in one buffer and hands the result
 * with the pair's weight to the symmetry layer, which adds it into packed triangles. The targets
 * are not cleared here, so the caller has to zero them first. For runs without symmetry the layer
 * is a plain transfer into a single triangle.
 */
#include "intlib/stv.hpp"

#include <algorithm>
#include <cmath>
#include <ostream>

#include "utilib/constants.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/quit.hpp"
#include "utilib/text.hpp"

namespace qx {

double nucrep(const double* xyz, const double* charges, std::int64_t natoms) {
    double e = 0.0;
    for (std::int64_t j = 1; j < natoms; ++j) {
        for (std::int64_t k = 0; k < j; ++k) {
            const double qq = charges[j] * charges[k];
            // Tested before the distance, so that a centre without charge may sit on top of
            // another one; the stop below is left for two charged centres, where the quotient
            // would be infinite.
            if (qq == 0.0) continue;
            const double dx = xyz[3 * j] - xyz[3 * k], dy = xyz[3 * j + 1] - xyz[3 * k + 1],
                         dz = xyz[3 * j + 2] - xyz[3 * k + 2];
            const double r = std::sqrt(dx * dx + dy * dy + dz * dz);
            if (r == 0.0)
                quit("nucrep: atoms " + std::to_string(k + 1) + " and " + std::to_string(j + 1) +
                     " are at the same position");
            e += qq / r;
        }
    }
    return e;
}

// Elements between different irreps are not stored: irreps with 3 and 2 SAOs need 6 + 3 = 9
// places, not the 15 of a full triangle of 5.
std::int64_t sao_layer::packed_size() const {
    std::int64_t n = 0;
    for (std::int64_t g = 1; g <= nirrep(); ++g)
        n += nsao(g) * (nsao(g) + 1) / 2;
    return n;
}

// The block is read strictly in sequence, so its layout must match the loops: full rows for two
// different shells, rows of growing length without gaps for a shell with itself.
void c1_sao_layer::saoijsh(std::vector<double>& target, const double* block, std::int64_t row_first,
                           std::int64_t row_last, std::int64_t col_first, std::int64_t col_last,
                           bool same_shell, double scale) const {
    std::size_t n = 0;
    for (std::int64_t a = row_first; a <= row_last; ++a) {
        // With row_first = col_first = 4 the row a = 4 takes b = 4 and the row a = 5 takes b = 4
        // and 5.
        const std::int64_t last = same_shell ? a - row_first + col_first : col_last;
        for (std::int64_t b = col_first; b <= last; ++b) {
            const std::int64_t hi = std::max(a, b), lo = std::min(a, b);
            // An element above the diagonal is folded onto its mirror: a = 2, b = 5 lands at 5*4/2
            // + 2 - 1 = 11, counted from 0.
            target[static_cast<std::size_t>(hi * (hi - 1) / 2 + lo - 1)] += scale * block[n++];
        }
    }
}

void sao_layer::saoijsh_signed(std::vector<double>& target, const double* block, std::int64_t row_first,
                               std::int64_t row_last, std::int64_t col_first, std::int64_t col_last,
                               bool same_shell, double scale, double transposed_sign) const {
    // With the sign exactly 1 the transposed elements need no special treatment and saoijsh does
    // the work; a layer that can handle other signs has to override this method.
    if (transposed_sign != 1.0) quit("antisymmetric SAO transfer is not available in this point-group layer");
    saoijsh(target, block, row_first, row_last, col_first, col_last, same_shell, scale);
}

void c1_sao_layer::saoijsh_signed(std::vector<double>& target, const double* block, std::int64_t row_first,
                                  std::int64_t row_last, std::int64_t col_first, std::int64_t col_last,
                                  bool same_shell, double scale, double transposed_sign) const {
    std::size_t n = 0;
    for (std::int64_t a = row_first; a <= row_last; ++a) {
        const std::int64_t last = same_shell ? a - row_first + col_first : col_last;
        for (std::int64_t b = col_first; b <= last; ++b) {
            const double v = scale * block[n++];
            // Unlike in saoijsh the side of the diagonal matters here. Diagonal elements take the
            // other branch and keep their sign.
            if (b > a)
                target[static_cast<std::size_t>(b * (b - 1) / 2 + a - 1)] += transposed_sign * v;
            else
                target[static_cast<std::size_t>(a * (a - 1) / 2 + b - 1)] += v;
        }
    }
}

void standv_no_functions(std::ostream& out) {
    out << "\n QUIVRANEX has turned into TINKERANEX : nftdrv = 0 \n within <standv>. check that ! \n\n";
    // The callers stop the run right after this, so the notice is pushed out first.
    out.flush();
}

std::vector<double> finite_nucleus_exponents(const structure& mol, std::ostream& out) {
    out << '\n'
        << " Using finite size model (gaussian"
        << " charge distribution) for the nuclei. " << '\n';
    std::vector<double> zeta(static_cast<std::size_t>(mol.natoms));
    for (std::int64_t i = 0; i < mol.natoms; ++i) {
        const auto iu = static_cast<std::size_t>(i);
        // Root-mean-square radius in femtometres, growing with the cube root of the mass; the
        // factor 1.0e-5 then turns it into Angstrom and the division into bohr.
        const double rfm = 0.836 * std::cbrt(mol.mass[iu]) + 0.57;
        const double r = rfm * 1.0e-5 / bohr_angstrom_2010;
        // A Gaussian charge exp(-zeta r^2) has the mean square radius 3 / (2 zeta), solved here
        // for zeta. Mass 1 gives rfm = 1.406, r about 2.66e-5 and zeta about 2.1e9.
        zeta[iu] = 3.0 / (2.0 * r * r);
        const std::string sym = pad_to(mol.symbol[iu], 8);
        bool seen = false;
        for (std::size_t k = 0; k < iu; ++k)
            seen = seen || pad_to(mol.symbol[k], 8) == sym;
        // The radius is printed for the first atom of a symbol; later atoms of that symbol still
        // get an exponent from their own mass.
        if (!seen)
            out << fstr("(a,a,g13.6,a,g13.6,a)", " RMS radius: ", sym, 0.001 * rfm, " pm,   ", r, " a.u.");
    }
    return zeta;
}

type_shellpairs screened_shellpairs(const basis_view& basis, const structure& mol, double thrmu,
                                    const shellpair_symmetry& sym, const shellpair_ecp_view* ecp,
                                    tripat_fn tripat, void* tripat_ctx) {
    type_shellpairs sp;
    // The fixed arguments true and false select orbit grouping and triangular numbering, so with
    // symmetry the table in sym must carry itrig = 1 or bndone stops.
    bndone(basis, thrmu, sym, mol.xyz, true, false, ecp != nullptr, ecp, tripat, tripat_ctx, sp);
    return sp;
}

void symstandv(bool wants, std::vector<double>* s, bool wanth, std::vector<double>* h, double thr,
               const type_shellpairs& pairs, const basis_view& basis, const structure& mol,
               const sao_layer& sym, bool print, bool finnuc, bool nuclear_particle, std::ostream& out) {
    const std::int64_t len = sym.packed_size();
    // A null pointer is accepted for a matrix that is not wanted, and a longer array than needed
    // is fine.
    if (wants && (s == nullptr || static_cast<std::int64_t>(s->size()) < len)) quit("symstandv: S too small");
    if (wanth && (h == nullptr || static_cast<std::int64_t>(h->size()) < len)) quit("symstandv: H too small");
    const double mass = nuclear_particle ? proton_electron_mass_ratio : 1.0;
    // The sign turns attraction into repulsion for the nuclear particle: a nucleus of charge 8
    // enters the site list as -8 for electrons and as +8 for the particle.
    const double sign = nuclear_particle ? -1.0 : 1.0;
    // The largest shell type (l + 1; 0 without shells) bounds the one-dimensional tables: shell types up to
    // 10, and with finite nuclei ldb (2 ldb^2 + 1) <= 1320, so up to 8.
    const std::int64_t ldb = basis.max_l + 1;
    if (ldb > 10) quit("mpts too small in symstandv");
    if (basis.shells.empty()) {
        standv_no_functions(out);
        quit("fatal error in standv.");
    }
    // ldb = 8 gives 8 * 129 = 1032 and passes, ldb = 9 gives 9 * 163 = 1467 and stops.
    if (finnuc && ldb * (2 * ldb * ldb + 1) > 1320) quit("l quantum number to large for finnuc");
    if (basis.max_l > oneint_max_l)
        quit("angular momentum " + std::to_string(basis.max_l) + " above " + std::to_string(oneint_max_l) +
             " in symstandv");
    std::vector<double> zeta;
    if (finnuc) zeta = finite_nucleus_exponents(mol, out);
    const double eps = std::exp(-thr);
    if (print) out << '\n' << " 1e-integrals will be neglected if expon. factor < " << fstr("(g12.6)", eps);

    std::vector<charge_site> nuclei;
    for (std::int64_t i = 0; i < mol.natoms; ++i) {
        const auto iu = static_cast<std::size_t>(i);
        nuclei.push_back({mol.xyz[3 * iu], mol.xyz[3 * iu + 1], mol.xyz[3 * iu + 2], -sign * mol.charge[iu],
                          zeta.empty() ? 0.0 : zeta[iu]});
    }
    // With fewer than four atoms or no symmetry the full nuclear list is used and the layer is not
    // asked for representatives.
    const bool reduce = mol.natoms >= 4 && sym.group_order() >= 2;
    std::vector<charge_site> reduced;
    std::vector<std::int64_t> rep;
    std::vector<double> orb;
    // Atom pair for which reduced was last built; -1 matches no atom, so the first shell pair
    // fills it and later pairs on the same two atoms reuse it.
    std::int64_t last_a = -1, last_b = -1;
    const double g = static_cast<double>(sym.group_order());

    // A primitive pair counts for S and T while the larger of its overlap and kinetic prefactors reaches
    // eps, and for V while its attraction prefactor does; an off-diagonal pair of a diagonal block stands
    // for its mirror, so it is tested doubled.
    primitive_screen st_screen(thr, eps, true), v_screen(thr, eps, true);
    st_screen.or_mu = true;
    v_screen.attraction = true;
    std::vector<double> sblk, tblk, vblk, cs, ct;
    for_each_shellpair(pairs, g, [&](std::int64_t ia, std::int64_t ib, double w) {
        const shell& A = basis[ia];
        const shell& B = basis[ib];
        const auto na = static_cast<std::size_t>(A.cartesian_size()),
                   nb = static_cast<std::size_t>(B.cartesian_size());
        sblk.assign(na * nb, 0.0);
        tblk.assign(na * nb, 0.0);
        overlap_kinetic_block(A, B, sblk.data(), wanth ? tblk.data() : nullptr, st_screen);
        if (wanth) {
            // Has to come before the potential is added into the same buffer, or V would be
            // divided by the mass as well.
            for (auto& x : tblk)
                x /= mass;
            const std::span<const charge_site>* list = nullptr;
            std::span<const charge_site> full(nuclei), red;
            list = &full;
            if (reduce) {
                const std::int64_t aa = basis.shell2atom[static_cast<std::size_t>(ia - 1)];
                const std::int64_t ab = basis.shell2atom[static_cast<std::size_t>(ib - 1)];
                if (aa != last_a || ab != last_b) {
                    last_a = aa;
                    last_b = ab;
                    reduced.clear();
                    if (sym.tripat(aa, ab, rep, orb)) {
                        for (std::int64_t c = 1; c <= mol.natoms; ++c) {
                            const auto cu = static_cast<std::size_t>(c - 1);
                            if (rep[cu] != c || nuclei[cu].q == 0.0) continue;
                            auto site = nuclei[cu];
                            // The representative carries the charge of its orbit: with weight 2 a
                            // site of charge -8 enters once as -16. The lopsided potential is
                            // acceptable because the transfer to SAOs keeps the totally symmetric
                            // part.
                            site.q *= orb[cu];
                            reduced.push_back(site);
                        }
                    } else {
                        // The layer could not give representatives for this atom pair, so the
                        // nuclei enter one by one with their own charges.
                        reduced = nuclei;
                    }
                }
                red = std::span<const charge_site>(reduced);
                list = &red;
            }
            potential_block(A, B, *list, tblk.data(), v_screen);
        }
        const bool same = ia == ib;
        const std::int64_t ra = basis.shell2cart[static_cast<std::size_t>(ia - 1)];
        const std::int64_t rb = basis.shell2cart[static_cast<std::size_t>(ib - 1)];
        // Brings the block of a shell with itself into the gapless lower triangle that saoijsh
        // reads, 21 of 36 values for a d shell; a block of two different shells goes through
        // untouched. The buffer c must stay unchanged until the transfer is done, as its pointer
        // is returned.
        const auto compact = [&](const std::vector<double>& blk, std::vector<double>& c) -> const double* {
            if (!same) return blk.data();
            c.clear();
            for (std::size_t i = 0; i < na; ++i)
                for (std::size_t j = 0; j <= i; ++j)
                    c.push_back(blk[i * nb + j]);
            return c.data();
        };
        if (wants)
            sym.saoijsh(*s, compact(sblk, cs), ra, ra + static_cast<std::int64_t>(na) - 1, rb,
                        rb + static_cast<std::int64_t>(nb) - 1, same, w);
        if (wanth)
            sym.saoijsh(*h, compact(tblk, ct), ra, ra + static_cast<std::int64_t>(na) - 1, rb,
                        rb + static_cast<std::int64_t>(nb) - 1, same, w);
    });
}

} // namespace qx

/*
 * Couples the dipoles of the polarizable sites to the electrons for one density. indpolcont adds
 * the field that polenvpot gets from the density to the static field, solves for the dipoles in
 * that sum and keeps them with their energy in the record. The same dipoles then become rank-1
 * moments of a one-electron operator added to h. Fields, dipoles and positions share the point
 * order of evaluation_sites, so one index p links them.
 */
#include "pelib/pe_response.hpp"

#include <algorithm>
#include <cmath>

#include "intlib/oneint_kernels.hpp"
#include "intlib/symoneint.hpp"
#include "pelib/pe_read.hpp"
#include "utilib/quit.hpp"

namespace qx {

using i64 = std::int64_t;

std::vector<double> polenvpot(const std::vector<double>& density, const basis_view& basis,
                              const pe_data::pe_record& pe) {
    const auto pts = pe_data::evaluation_sites(pe);
    std::vector<double> field(3 * pts.size(), 0.0);
    if (pts.empty()) return field;
    const i64 n = basis.ncart;
    std::vector<double> blk;
    const auto nsh = basis.shells.size();
    for (std::size_t i = 0; i < nsh; ++i)
        for (std::size_t j = 0; j <= i; ++j) {
            const shell& A = basis.shells[i];
            const shell& B = basis.shells[j];
            double r2 = 0.0;
            for (int d = 0; d < 3; ++d)
                r2 += (A.O[static_cast<std::size_t>(d)] - B.O[static_cast<std::size_t>(d)]) *
                      (A.O[static_cast<std::size_t>(d)] - B.O[static_cast<std::size_t>(d)]);
            const double amin = *std::min_element(A.alpha.begin(), A.alpha.end());
            const double bmin = *std::min_element(B.alpha.begin(), B.alpha.end());
            // The smallest exponents decay slowest, so when their product is negligible every
            // other primitive pair of the two shells is too. With both at 0.1 the factor is 0.05,
            // and shells more than about 22.4 bohr apart are skipped.
            if (amin * bmin / (amin + bmin) * r2 > 25.0) continue;
            const i64 ra = basis.shell2cart[i] - 1, rb = basis.shell2cart[j] - 1;
            const i64 na = ncart(A.l), nb = ncart(B.l);
            // the pair counts twice off the diagonal (P_ab = P_ba)
            const double w = i == j ? 1.0 : 2.0;
            double dmax = 0.0;
            for (i64 a = 0; a < na; ++a)
                for (i64 b = 0; b < nb; ++b)
                    dmax = std::max(dmax, std::fabs(density[static_cast<std::size_t>((rb + b) * n + ra + a)]));
            // The weight counts here: off the diagonal a block is skipped once its largest element
            // is below 0.5e-14.
            if (w * dmax < 1.0e-14) continue;
            blk.assign(static_cast<std::size_t>(3 * na * nb), 0.0);
            for (std::size_t p = 0; p < pts.size(); ++p) {
                const double* c = pe.xyz.data() + 3 * pts[p];
                // Cleared for each point, so that no integral of the previous point can enter this
                // sum.
                std::fill(blk.begin(), blk.end(), 0.0);
                field_block(A, B, {c[0], c[1], c[2]}, blk.data());
                for (int k = 0; k < 3; ++k) {
                    double s = 0.0;
                    // blk holds the x, y and z blocks one after another with b running fastest,
                    // while the density is column-major over the whole basis.
                    for (i64 a = 0; a < na; ++a)
                        for (i64 b = 0; b < nb; ++b)
                            s += density[static_cast<std::size_t>((rb + b) * n + ra + a)] *
                                 blk[static_cast<std::size_t>((k * na + a) * nb + b)];
                    field[3 * p + static_cast<std::size_t>(k)] += w * s;
                }
            }
        }
    return field;
}

void indpolcont(pe_data::pe_record& pe, const structure& mol, const basis_view& basis, const sao_layer& sym,
                const std::vector<double>& density, std::vector<double>& h) {
    if (sym.group_order() > 1) quit("ntrans >1; symetry not supported for induced dipoles");
    const auto pts = pe_data::evaluation_sites(pe);
    auto F = static_field(pe, mol);
    const auto Fe = polenvpot(density, basis, pe);
    for (std::size_t k = 0; k < F.size(); ++k)
        F[k] += Fe[k];
    // Dipoles and energy must come from the same total field. Both are set before the empty check,
    // so a record without evaluation points is refreshed too, while h stays as it was.
    pe.induced = induced_dipoles(pe, F);
    pe.epol = polarisation_energy(pe.induced, F);
    if (pts.empty()) return;
    multmom_set set;
    set.nsites = static_cast<i64>(pts.size());
    set.lmax = 1;
    set.ncomp = 4;
    // Stored by component, then point: with 2 points, entries 0 and 1 are the charges, which stay
    // zero, and 2 and 3 the x dipoles.
    set.moments.assign(4 * pts.size(), 0.0);
    for (std::size_t p = 0; p < pts.size(); ++p) {
        set.xyz.insert(set.xyz.end(), pe.xyz.begin() + 3 * pts[p], pe.xyz.begin() + 3 * pts[p] + 3);
        for (int c = 0; c < 3; ++c)
            set.moments[(1 + static_cast<std::size_t>(c)) * pts.size() + p] = pe.induced[3 * p + static_cast<std::size_t>(c)];
    }
    const auto pairs = screened_shellpairs(basis, mol, 50.0, sym.shell_pair_table());
    symhpcs(h, pairs, 50.0, basis, set, sym);
}

} // namespace qx

/*
 * Builds packed SAO density matrices, irrep by irrep, from MO coefficients and occupation numbers.
 * mkdmat clears all sets, lets dmat accumulate the orbitals picked by one selector into one set,
 * and folds each further set into set 1, the total. dmat itself only adds, so a direct caller must
 * clear or preload d. No state outlives a call.
 */
#include "calculation/density_matrices.hpp"

#include <cmath>
#include <cstddef>
#include <vector>

#include "algebralib/lapack.hpp"

namespace qx {

namespace {

using i64 = std::int64_t;
constexpr std::size_t z(i64 i) {
    return std::size_t(i);
}

constexpr double weight_threshold = 1e-10;

double weight_of(const double* occ, i64 ldocc, const i64* shell_code, i64 selector, i64 m) {
    if (selector >= 1) return occ[z((selector - 1) * ldocc + m)];
    if (selector == 0) return occ[z(m)] + occ[z(ldocc + m)] + occ[z(2 * ldocc + m)];
    return shell_code[z(m)] == -selector ? occ[z(ldocc + m)] : 0.0;
}

} // namespace

void dmat(const double* c, double* d, const double* occ, const i64* nsao, i64 nirrep, i64 ldocc,
          const i64* shell_code, i64 selector) {
    // The orbitals that carry weight are gathered (scaled by their weights) and added by one matrix
    // product per irrep: the virtual orbitals cost only the weight test.
    std::vector<double> wc, cc, full;
    i64 coff = 0, moff = 0, doff = 0;
    for (i64 g = 0; g < nirrep; ++g) {
        const i64 n = nsao[z(g)];
        if (n <= 0) continue;
        wc.clear();
        cc.clear();
        i64 k = 0;
        for (i64 m = 0; m < n; ++m) {
            const double w = weight_of(occ, ldocc, shell_code, selector, moff + m);
            // The test takes the absolute value, so a negative weight beyond the threshold still
            // counts.
            if (std::abs(w) < weight_threshold) continue;
            const double* col = c + coff + m * n;
            for (i64 p = 0; p < n; ++p) {
                cc.push_back(col[p]);
                wc.push_back(w * col[p]);
            }
            ++k;
        }
        if (k > 0) {
            full.assign(z(n * n), 0.0);
            // The weight sits in wc alone, so it enters the product once. The product is
            // symmetric, and only its lower half is added to d.
            dgemm('N', 'T', n, n, k, 1.0, wc.data(), n, cc.data(), n, 0.0, full.data(), n);
            double* dg = d + doff;
            for (i64 p = 0; p < n; ++p)
                for (i64 q = 0; q <= p; ++q)
                    dg[z(p * (p + 1) / 2 + q)] += full[z(q * n + p)];
        }
        // For nsao = {2, 3} the second irrep starts at coefficient 4, MO 2 and packed element 3.
        coff += n * n;
        moff += n;
        doff += n * (n + 1) / 2;
    }
}

void mkdmat(const double* c, double* d, const double* occ, const i64* nsao, i64 ntri, i64 nirrep, i64 ldocc,
            const i64* shell_code, i64 ndens, i64 first_order) {
    for (i64 k = 0; k < ndens * ntri; ++k)
        d[z(k)] = 0.0;
    if (ndens < 1) return;
    dmat(c, d, occ, nsao, nirrep, ldocc, shell_code, 1);
    // Must follow the dmat call that fills the set, and run once per set, or the total counts
    // those orbitals twice.
    const auto add_to_total = [&](i64 set) {
        const double* s = d + (set - 1) * ntri;
        for (i64 k = 0; k < ntri; ++k)
            d[z(k)] += s[z(k)];
    };
    if (ndens == 2 || (ndens == 3 && first_order != 0)) {
        dmat(c, d + ntri, occ, nsao, nirrep, ldocc, shell_code, 2);
        add_to_total(2);
    }
    if (ndens == 3 && first_order != 0) {
        dmat(c, d + 2 * ntri, occ, nsao, nirrep, ldocc, shell_code, 3);
        add_to_total(3);
    }
    if (ndens >= 3 && first_order == 0)
        for (i64 k = 2; k <= ndens; ++k) {
            // With ndens = 4, sets 2, 3 and 4 collect the shell codes 2, 3 and 4.
            dmat(c, d + (k - 1) * ntri, occ, nsao, nirrep, ldocc, shell_code, -k);
            add_to_total(k);
        }
}

} // namespace qx

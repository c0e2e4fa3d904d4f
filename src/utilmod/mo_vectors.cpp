/*
 * Fixes the sign and order of orbital coefficients held as one square block per irrep, stored
 * column by column. rotvec picks the sign of a single vector, and rotmo applies it through all
 * blocks. moredu works on the e irreps marked in ired: it finds the two partner columns of each
 * degenerate pair and places them side by side. rotmo with reducible_pairs flips two neighbouring
 * columns as one vector, which keeps the relative sign of such pairs. All changes are made in
 * place.
 */
#include "utilmod/mo_vectors.hpp"

#include <cmath>
#include <iostream>

#include "algebralib/packed_products.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/quit.hpp"

namespace qx {

void rotvec(double* v, std::int64_t n, std::int64_t& flag) {
    flag = 0;
    if (n <= 0) return;
    // Scaled by the vector length, so rounding noise in a sum near zero does not decide the sign.
    const double t = 1.0e-8 / std::sqrt(double(n));
    double s = 0.0;
    for (std::int64_t i = 0; i < n; ++i)
        s += v[i];
    auto negate = [&] {
        for (std::int64_t i = 0; i < n; ++i)
            v[i] = -v[i];
        flag = -1;
    };
    if (s < -t) return negate();
    if (s >= t) return;
    // The sum is zero within t, so the first component of at least size t decides: (0.6, -0.6)
    // stays, (-0.6, 0.6) is negated. If none is that large, v stays as it is and flag remains 0.
    for (std::int64_t i = 0; i < n; ++i) {
        if (v[i] < -t) return negate();
        if (v[i] >= t) return;
    }
}

void rotmo(double* coef, const std::vector<std::int64_t>& nsao, bool reducible_pairs,
           const std::vector<std::string>& labels) {
    std::int64_t off = 0;
    for (std::size_t i = 0; i < nsao.size(); ++i) {
        const std::int64_t e = nsao[i];
        const bool pair = reducible_pairs && i < labels.size() && !labels[i].empty() && labels[i][0] == 'e';
        const std::int64_t d = pair ? 2 : 1;
        const std::int64_t len = d * e;
        const std::int64_t k = (e + d - 1) / d;
        // Fails for an odd pair block: e = 4 gives 2 vectors of length 8, which fill 16, but e = 3
        // gives 2 of length 6, 12 against 9.
        if (k * len != e * e) quit("Error in rotmo.");
        for (std::int64_t v = 0; v < k; ++v) {
            std::int64_t flag = 0;
            rotvec(coef + off + v * len, len, flag);
        }
        off += e * e;
    }
}

void moredu(double* coef, const double* s, const std::vector<std::int64_t>& nsao,
            const std::vector<std::int64_t>& m, const std::vector<std::int64_t>& ired,
            const std::vector<std::string>& labels, std::ostream& out) {
    std::int64_t co = 0, so = 0;
    for (std::size_t i = 0; i < nsao.size(); ++i) {
        const std::int64_t n = nsao[i];
        const std::int64_t blk = n * n, tri = n * (n + 1) / 2;
        const bool e_kind = i < labels.size() && !labels[i].empty() && labels[i][0] == 'e';
        if (!(i < ired.size() && ired[i] == 1 && e_kind) || n == 0) {
            // Skipped blocks must still advance both offsets: coef holds full squares, s packed
            // triangles.
            co += blk;
            so += tri;
            continue;
        }
        if (n % 2 != 0) quit(" moredu : odd reducible e ");
        const std::int64_t h = n / 2;
        const std::int64_t mm = std::min(i < m.size() ? m[i] : n, n);
        double* c = coef + co;
        std::vector<double> w(std::size_t(n * n), 0.0);
        std::vector<double> v(static_cast<std::size_t>(n), 0.0);
        std::vector<std::int64_t> partner(std::size_t(std::max<std::int64_t>(mm, 0)), 0);
        // Column 1 is never a candidate partner, so its product with the overlap matrix is not
        // needed.
        for (std::int64_t k = 2; k <= mm; ++k)
            sxvec(w.data() + (k - 1) * n, s + so, c + (k - 1) * n, n);
        std::int64_t p = 0;
        for (std::int64_t j = 1; j <= mm; ++j) {
            if (partner[std::size_t(j - 1)] != 0) continue;
            partner[std::size_t(j - 1)] = ++p;
            const double* cj = c + (j - 1) * n;
            // The partner of (a, b) is built as (b, -a), where a and b are the two halves of
            // column j.
            for (std::int64_t r = 0; r < h; ++r) {
                v[std::size_t(r)] = cj[h + r];
                v[std::size_t(h + r)] = -cj[r];
            }
            std::int64_t best = 0;
            double bestd = -1.0;
            bool matched = false;
            for (std::int64_t k = j + 1; k <= mm; ++k) {
                if (partner[std::size_t(k - 1)] != 0) continue;
                double d = 0.0;
                for (std::int64_t r = 0; r < n; ++r)
                    d += v[std::size_t(r)] * w[std::size_t((k - 1) * n + r)];
                // The sign of the overlap is ignored, because the column found is overwritten by
                // v.
                d = std::abs(d);
                if (std::abs(1.0 - d) < 1.0e-12) {
                    partner[std::size_t(k - 1)] = p;
                    std::copy(v.begin(), v.end(), c + (k - 1) * n);
                    matched = true;
                    break;
                }
                if (d > bestd) {
                    bestd = d;
                    best = k;
                }
            }
            if (matched) continue;
            // Without an exact match, the free column with the largest overlap is taken. The error
            // below is reached when no free column is left after j, as with an odd mm.
            if (best > 0 && partner[std::size_t(best - 1)] == 0) {
                partner[std::size_t(best - 1)] = p;
                std::copy(v.begin(), v.end(), c + (best - 1) * n);
                continue;
            }
            out << fstr("(/,3a,/,a,d20.14,a,i5,a,i5,/)", " <moredu> : incomplete set of ", labels[i],
                        "-mo's", " agreement is only ", std::max(bestd, 0.0), " - obtained for MO pair ", j,
                        "//", best);
            quit("fatal error in moredu.");
        }
        std::vector<double> copy(c, c + blk);
        std::int64_t col = 0;
        // Gathers columns by pair number: partner = 1, 2, 1, 2 gives the order 1, 3, 2, 4. Columns
        // beyond mm keep their place.
        for (std::int64_t q = 1; q <= p; ++q)
            for (std::int64_t k = 1; k <= mm; ++k)
                if (partner[std::size_t(k - 1)] == q) {
                    std::copy(copy.begin() + (k - 1) * n, copy.begin() + k * n, c + col * n);
                    ++col;
                }
        co += blk;
        so += tri;
    }
}

} // namespace qx

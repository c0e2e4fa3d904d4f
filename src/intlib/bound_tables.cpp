/*
 * Builds a sparse table of coefficient products and uses it to reduce a Cartesian diagonal quartet
 * block to the functions of its two shells. catrei takes the transformation from sphtrn_full and
 * lets cartrf append the entries type by type; tratru then walks the slice of each type it needs.
 * The table must therefore be filled before tratru meets a type of 3 or more, while types 1 and 2
 * bypass it. The remaining routines are plain arithmetic: a guarded square root and work sizes.
 */
#include "intlib/bound_tables.hpp"

#include "symlib/sphtrn.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/quit.hpp"
#include "utilib/strings.hpp"

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

namespace qx {

using i64 = std::int64_t;

double chkdrv(double x, double s, double f, std::string_view label) {
    if (f * x >= 0.0) return std::sqrt(f * x) / s;
    const double v = x / (s * s);
    // Tiny negative differences become zero silently, and the test is made after scaling: x =
    // -1e-12 with f = 1 passes unreported for s = 1, but s = 0.01 gives -1e-8 and a warning.
    if (std::abs(v) > 1.0e-10) {
        std::string name(label);
        while (!name.empty() && name.back() == ' ')
            name.pop_back();
        fio::output_stream() << lstr(" W A R N I N G : ", name, " =", v) << std::flush;
    }
    return 0.0;
}

void cartrf(const double* t, i64 nc, i64 ns, double* coef, i64* ifun, i64* icar1, i64* icar2, i64& ixu,
            i64 nxu) {
    for (i64 u = 1; u <= ns; ++u) {
        const double* col = t + (u - 1) * nc;
        for (i64 j = 1; j <= nc; ++j) {
            // Both (j,k) and (k,j) are stored, so a column with three coefficients above the
            // threshold adds nine entries. tratru relies on this and applies no factor 2.
            if (std::abs(col[j - 1]) < 1.0e-7) continue;
            for (i64 k = 1; k <= nc; ++k) {
                if (std::abs(col[k - 1]) < 1.0e-7) continue;
                if (ixu + 1 > nxu) {
                    fio::output_stream() << lstr(ixu + 1, nxu, nc, ns) << std::flush;
                    quit(" cartrffl : ixu > nxu ");
                }
                ++ixu;
                coef[ixu - 1] = col[j - 1] * col[k - 1];
                ifun[ixu - 1] = u;
                icar1[ixu - 1] = j;
                icar2[ixu - 1] = k;
            }
        }
    }
}

void catrei(double* trcoef, i64* trfun, i64* trcar1, i64* trcar2, i64* troff, i64 nxu, const i64* ntyfun,
            i64 ntypes, i64 ntypes2) {
    if (ntypes <= 1) return;
    std::vector<i64> offsets;
    const std::vector<double> tab = sphtrn_full(ntypes, offsets);
    troff[0] = 0;
    i64 ixu = 0;
    for (i64 t = 3; t <= ntypes2; ++t) {
        const i64 nc = t * (t + 1) / 2;
        cartrf(tab.data() + offsets[std::size_t(t - 1)], nc, ntyfun[t - 1], trcoef, trfun, trcar1, trcar2,
               ixu, nxu);
        // ixu runs on across types, so type t owns the 1-based entries troff[t-3]+1 to troff[t-2];
        // type 3 starts at entry 1 because troff[0] is 0.
        troff[t - 2] = ixu;
    }
}

void catrei(reduction_table& tab, const i64* ntyfun, i64 ntypes) {
    catrei(tab.coef, tab.fun, tab.car1, tab.car2, tab.off, reduction_table::nxu, ntyfun, ntypes, ntypes);
}

void tratru(i64 la, i64 lb, i64 nca, i64 ncb, i64 nsa, i64 nsb, const double* x, double* w, double* out,
            const reduction_table& tab) {
    // X(d, c, b, a) with d, b over ncb and c, a over nca.
    auto X = [&](i64 d, i64 c, i64 b, i64 a) {
        return x[(d - 1) + ncb * ((c - 1) + nca * ((b - 1) + ncb * (a - 1)))];
    };
    auto W = [&](i64 d, i64 b, i64 s) -> double& { return w[(d - 1) + ncb * ((b - 1) + ncb * (s - 1))]; };
    if (la <= 2) {
        for (i64 a = 1; a <= nca; ++a)
            for (i64 b = 1; b <= ncb; ++b)
                for (i64 d = 1; d <= ncb; ++d)
                    W(d, b, a) = X(d, a, b, a);
    } else if (la <= 10) {
        // The loop below accumulates, so old contents of w must go first. Each entry adds to the
        // single function s on both a and c, which keeps only quartets diagonal in s and shrinks
        // the block from nca*nca to nsa slices.
        std::fill(w, w + ncb * ncb * nsa, 0.0);
        for (i64 e = tab.off[la - 3] + 1; e <= tab.off[la - 2]; ++e) {
            const double c = tab.coef[e - 1];
            const i64 s = tab.fun[e - 1], j = tab.car1[e - 1], k = tab.car2[e - 1];
            for (i64 b = 1; b <= ncb; ++b)
                for (i64 d = 1; d <= ncb; ++d)
                    W(d, b, s) += c * X(d, k, b, j);
        }
    } else {
        quit(" this routine is featured up to m-functions ");
    }
    if (lb <= 2) {
        // Types 1 and 2 need no transformation on b and d, so the diagonal b = d is simply picked
        // out.
        for (i64 s = 1; s <= nsa; ++s)
            for (i64 b = 1; b <= ncb; ++b)
                out[(b - 1) + ncb * (s - 1)] = W(b, b, s);
    } else if (lb <= 10) {
        std::fill(out, out + nsb * nsa, 0.0);
        for (i64 e = tab.off[lb - 3] + 1; e <= tab.off[lb - 2]; ++e) {
            const double c = tab.coef[e - 1];
            const i64 t = tab.fun[e - 1], j = tab.car1[e - 1], k = tab.car2[e - 1];
            for (i64 s = 1; s <= nsa; ++s)
                out[(t - 1) + nsb * (s - 1)] += c * W(j, k, s);
        }
    }
}

namespace {

i64 nnn(i64 k) {
    return k * (k + 1) * (k + 2) / 6;
}

} // namespace

i64 derivative_quartet_scratch(i64 la1, i64 lb1, i64 lc1, i64 ld1, bool ik, bool jl) {
    const i64 la = la1 - 1, lb = lb1 - 1, lc = lc1 - 1, ld = ld1 - 1;
    const i64 ap = la + ik, bp = lb + jl, cp = lc + ik, dp = ld + jl, bsum = ap + bp, ksum = cp + dp;
    // The recursion term is zero below ksum = 5. For four shells of type 3 with both kinds on,
    // bsum = ksum = 6 and it is (84 - 10) * 84 * 5 = 31080.
    const i64 rrec = ksum >= 5 ? (ncum_of(ksum) - 10) * ncum_of(bsum) * (ksum - 1) : 0;
    // second-pair extents of S1 and S5; a kind that is not requested counts as 1
    const i64 lik = ik ? std::max(ncum_of(lc + ld + 1) - ncum_of(lc), ncart(lc + 1) * ncart(ld)) : 1;
    const i64 ljl = jl ? std::max(ncum_of(lc + ld + 1) - ncum_of(lc - 1), ncart(lc) * ncart(ld + 1)) : 1;
    const i64 rbra =
        (bp >= 1 && (bsum >= 6 || lb >= la)) ? transfer_count(ap, bp, bsum) * std::max(lik, ljl) : 0;
    const i64 rket = (dp >= 1 && (ksum >= 6 || ld >= lc || dp >= 3))
                         ? transfer_count(cp, dp, ksum) * std::max(ncart(lb) * ncart(la + (ik ? 1 : 0)),
                                                                   ncart(la) * ncart(lb + (jl ? 1 : 0)))
                         : 0;
    // The maximum, not the sum, is returned, so one buffer of this length serves the three stages
    // only if they use it in turn.
    return std::max({rrec, rbra, rket});
}

void hasrabndstat(i64& n, i64 la1, i64 lb1, i64 lc1, i64 ld1) {
    n = derivative_quartet_scratch(la1, lb1, lc1, ld1, true, true);
}

i64 d2jkstat(i64& n, i64 lt1) {
    // Types below 3 get the size of type 3. There g = 6 and h = 10, term1 is 100 * 36 and term2 is
    // 60 * 60, so n = 3600.
    const i64 a = std::max<i64>(lt1, 3), g = a * (a + 1) / 2, h = (a + 1) * (a + 2) / 2;
    const i64 term1 =
        std::max({(h + a + 2) * g, nnn(2 * a + 1) - nnn(a - 1), h * h, nnn(2 * a + 1) - nnn(a)}) *
        std::max(g * g, nnn(2 * a - 1) - nnn(a - 1));
    const i64 term2 =
        std::max(g * h, nnn(2 * a) - nnn(a - 1)) * (std::max(nnn(2 * a), nnn(a) + g * h) - nnn(a));
    n = std::max(term1, term2);
    return n;
}

} // namespace qx

/*
 * Builds Gauss-Hermite rules and uses them to sum products of powers along x, y and z.
 * make_hermite_table sizes the arrays and calls germit, which copies the rules of 1 to 11 points
 * and has get_ghqf compute larger ones. stint runs over pairs of powers and calls stvint, which
 * only reads the finished table. Positions in first and last count from 1, so the code subtracts 1
 * at each access.
 */
#include "intlib/gauss_hermite.hpp"

#include <cmath>
#include <numbers>
#include <ostream>
#include <string>

#include "algebralib/lapack.hpp"
#include "intlib/intlib_tables.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/quit.hpp"

namespace qx {

void get_ghqf(double* roots, double* weights, std::int64_t n) {
    if (n < 1) quit("wrong number of eigenvectors");
    // The Jacobi matrix of the Hermite weight: zero diagonal, off-diagonal sqrt(k/2).
    std::vector<double> d(static_cast<std::size_t>(n), 0.0), e(static_cast<std::size_t>(n), 0.0),
        w(static_cast<std::size_t>(n)), a(static_cast<std::size_t>(n * n));
    // Only n - 1 entries of e are set. For n = 2 the single off-diagonal sqrt(0.5) gives the roots
    // -0.7071 and 0.7071, each with weight sqrt(pi)/2.
    for (std::int64_t k = 1; k < n; ++k)
        e[static_cast<std::size_t>(k - 1)] = std::sqrt(0.5 * static_cast<double>(k));
    std::int64_t info = 0, m = 0;
    dstevr_all(n, d.data(), e.data(), w.data(), a.data(), n, m, info);
    if (info != 0) {
        fio::output_stream() << lstr("problem in dstevr... info=", info);
        quit("problem germitext");
    }
    if (m != n) {
        fio::output_stream() << lstr("wrong number of eigenvectors... m=", m);
        quit("wrong number of eigenvectors");
    }
    const double sqrt_pi = std::sqrt(std::numbers::pi);
    // The eigenvalues are the roots. Each weight is the integral of exp(-t^2), sqrt(pi), times the
    // squared first component of the normalised eigenvector, and vector k starts at a[k * n].
    for (std::int64_t k = 0; k < n; ++k) {
        roots[k] = w[static_cast<std::size_t>(k)];
        const double v = a[static_cast<std::size_t>(k * n)];
        weights[k] = sqrt_pi * v * v;
    }
    // Mirror partners get the same magnitude and weight, so rounding in the eigensolver can't
    // leave a residue in sums over odd functions. The roots ascend, so h is the negative one.
    for (std::int64_t i = 0; i < n / 2; ++i) {
        const std::int64_t ip = n - 1 - i;
        const double h = 0.5 * (roots[i] - roots[ip]);
        roots[i] = h;
        roots[ip] = -h;
        const double wm = 0.5 * (weights[i] + weights[ip]);
        weights[i] = weights[ip] = wm;
    }
    if (n % 2 == 1) roots[n / 2] = 0.0;
}

void germit(double* roots, double* weights, std::int64_t* first, std::int64_t* last, std::int64_t mpts,
            std::int64_t capacity) {
    // The constant rules fill 66 = 11 * 12 / 2 places and are copied whole, hence the lower bounds
    // on both mpts and capacity.
    if (mpts < 11 || capacity < 66) quit("illegal value for mpts in germit");
    if (mpts > 11 && capacity < mpts * (mpts + 1) / 2) quit("mptsall to small in germit!");
    for (std::int64_t n = 1; n <= mpts; ++n) {
        first[n - 1] = n * (n - 1) / 2 + 1;
        last[n - 1] = n * (n + 1) / 2;
    }
    for (int i = 0; i < 66; ++i) {
        roots[i] = intlib_tables::hermite_roots[i];
        weights[i] = intlib_tables::hermite_weights[i];
    }
    // Rule n starts behind the n(n-1)/2 places of the smaller rules; for n = 12 that is offset 66,
    // right after the constants.
    for (std::int64_t n = 12; n <= mpts; ++n)
        get_ghqf(roots + n * (n - 1) / 2, weights + n * (n - 1) / 2, n);
}

hermite_table make_hermite_table(std::int64_t mpts) {
    hermite_table t;
    const std::int64_t cap = std::max<std::int64_t>(66, mpts * (mpts + 1) / 2);
    t.roots.resize(static_cast<std::size_t>(cap));
    t.weights.resize(static_cast<std::size_t>(cap));
    t.first.resize(static_cast<std::size_t>(mpts));
    t.last.resize(static_cast<std::size_t>(mpts));
    germit(t.roots.data(), t.weights.data(), t.first.data(), t.last.data(), mpts, cap);
    t.mpts = mpts;
    return t;
}

void stvint(double x[3], std::int64_t k, std::int64_t i, std::int64_t j, const double p[3], double s,
            const double a[3], const double b[3], const double c[3], const hermite_table& gh) {
    x[0] = x[1] = x[2] = 0.0;
    // The integrand has degree k + i + j - 2 and an n-point rule is exact up to degree 2n - 1, so
    // the halved sum suffices even when rounded down: i = 2, j = 3, k = 0 gives 2 points for
    // degree 3.
    const std::int64_t npts = (k + i + j) / 2;
    if (npts > gh.mpts || npts < 1) quit("npts out of range in stvint");
    if (k < 0) quit(" <stvint> impossible value of iflag (<0) encountered");
    const std::int64_t f = gh.first[static_cast<std::size_t>(npts - 1)];
    const std::int64_t l = gh.last[static_cast<std::size_t>(npts - 1)];
    for (std::int64_t q = f; q <= l; ++q) {
        const double t = s * gh.roots[static_cast<std::size_t>(q - 1)];
        const double w = gh.weights[static_cast<std::size_t>(q - 1)];
        for (int d = 0; d < 3; ++d) {
            const double u = p[d] + t;
            double v = 1.0;
            if (k > 4) {
                v = std::pow(u - c[d], static_cast<double>(k));
            } else {
                for (std::int64_t m = 0; m < k; ++m)
                    v *= u - c[d];
            }
            // i and j are powers plus one, so these loops start at 1 and i = 1 contributes no
            // factor.
            for (std::int64_t m = 1; m < i; ++m)
                v *= u - a[d];
            for (std::int64_t m = 1; m < j; ++m)
                v *= u - b[d];
            x[d] += w * v;
        }
    }
}

void stint(double f, std::int64_t ld, std::int64_t ld2, std::int64_t ta, std::int64_t tb, const double p[3],
           double s, const double a[3], const double b[3], double* x, double* y, double* z,
           const hermite_table& gh) {
    const double origin[3] = {0.0, 0.0, 0.0};
    double* out[3] = {x, y, z};
    for (std::int64_t i = 1; i <= ta; ++i)
        for (std::int64_t j = 1; j <= tb; ++j) {
            // j runs fastest, so ld must be at least tb, and ld2 must lie beyond the last overlap
            // entry.
            const std::int64_t at = (j - 1) + (i - 1) * ld;
            double v[3];
            stvint(v, 0, i, j, p, s, a, b, origin, gh);
            for (int d = 0; d < 3; ++d)
                out[d][at] = v[d];
            // Raising j by 2 sets the largest rule needed: (ta + tb + 2)/2 must not exceed
            // gh.mpts, or stvint quits.
            stvint(v, 0, i, j + 2, p, s, a, b, origin, gh);
            for (int d = 0; d < 3; ++d)
                out[d][ld2 + at] = f * v[d];
            // For j = 1 and 2 the factor (j-1)(j-2) vanishes and j - 2 would be no valid index.
            // For j = 3 the factor c is -1, for j = 4 it is -3.
            if (j > 2) {
                stvint(v, 0, i, j - 2, p, s, a, b, origin, gh);
                const double c = -0.5 * static_cast<double>((j - 1) * (j - 2));
                for (int d = 0; d < 3; ++d)
                    out[d][ld2 + at] += c * v[d];
            }
        }
}

} // namespace qx

/*
 * Diagonalises real symmetric matrices by Jacobi rotations and carries packed symmetric matrices
 * through a transform T. Square arrays are column-major vectors indexed through at; packed ones
 * hold the lower triangle row by row and are unpacked by full before use. Both eigensolver entries
 * set v to the unit matrix and let jacobi rotate it along with the matrix, while the two
 * transforms differ only in the accessors they hand to congruence. The public routines return at
 * once for n < 1 and then leave their outputs as they were.
 */
#include "relhamlib/dkh_jacobi.hpp"

#include <algorithm>
#include <cmath>

namespace qx::dkh {

namespace {

std::size_t at(std::int64_t i, std::int64_t j, std::int64_t n) {
    return static_cast<std::size_t>(i + j * n);
}

std::vector<double> full(const std::vector<double>& p, std::int64_t n) {
    std::vector<double> w(static_cast<std::size_t>(n * n));
    // Packed element (i, j) with j <= i sits at i(i+1)/2 + j, so (2, 1) is p[4]; it fills both
    // triangles.
    for (std::int64_t i = 0; i < n; ++i)
        for (std::int64_t j = 0; j <= i; ++j)
            w[at(i, j, n)] = w[at(j, i, n)] = p[static_cast<std::size_t>(i * (i + 1) / 2 + j)];
    return w;
}

// Rotations are accumulated onto whatever v holds, so v must come in as the unit matrix for its
// columns to end as eigenvectors. The norm is summed from the lower triangle and the sweep tests
// the upper one, so a must be filled symmetrically.
void jacobi(std::vector<double>& a, std::vector<double>& v, std::vector<double>& e, std::int64_t n,
            double eps, std::int64_t sort) {
    // The diagonal lives in e from here on; the rotations never update a(i, i).
    e.assign(static_cast<std::size_t>(n), 0.0);
    for (std::int64_t i = 0; i < n; ++i)
        e[static_cast<std::size_t>(i)] = a[at(i, i, n)];
    double off = 0.0;
    for (std::int64_t j = 0; j < n; ++j)
        for (std::int64_t i = j + 1; i < n; ++i)
            off += a[at(i, j, n)] * a[at(i, j, n)];
    // A matrix that is already diagonal skips the sweeps. So does n = 1, hence n >= 2 below and
    // dividing by n does shrink thr.
    if (off > 0.0) {
        const double f = std::sqrt(2.0 * off);
        double thr = f / static_cast<double>(n);
        const double final_thr = eps * f / static_cast<double>(n);
        for (;;) {
            bool rotated = false;
            for (std::int64_t p = 0; p < n - 1; ++p)
                for (std::int64_t q = p + 1; q < n; ++q) {
                    const double apq = a[at(p, q, n)];
                    if (std::abs(apq) < thr) continue;
                    rotated = true;
                    const double ep = e[static_cast<std::size_t>(p)], eq = e[static_cast<std::size_t>(q)];
                    const double h = 0.5 * (ep - eq);
                    const double r = std::sqrt(apq * apq + h * h);
                    // x is the sine of twice the rotation angle, with the sign that moves the
                    // larger diagonal element further up. For ep = eq = 2 and apq = 1: h = 0, r =
                    // 1, x = -1, s = -0.707, c = 0.707, which gives e(p) = 3, e(q) = 1 and a(p, q)
                    // = 0.
                    double x = h >= 0.0 ? -apq / r : apq / r;
                    x = std::clamp(x, -1.0, 1.0);
                    const double s = x / std::sqrt(2.0 * (1.0 + std::sqrt(1.0 - x * x)));
                    const double c = std::sqrt(1.0 - s * s);
                    for (std::int64_t k = 0; k < n; ++k) {
                        const double vp = v[at(k, p, n)], vq = v[at(k, q, n)];
                        v[at(k, q, n)] = s * vp + c * vq;
                        v[at(k, p, n)] = c * vp - s * vq;
                    }
                    for (std::int64_t k = 0; k < n; ++k) {
                        // Rows p and q cross at elements that need the two-sided formulas after
                        // this loop, so they are left out here.
                        if (k == p || k == q) continue;
                        const double akp = a[at(k, p, n)], akq = a[at(k, q, n)];
                        a[at(k, q, n)] = a[at(q, k, n)] = c * akq + s * akp;
                        a[at(k, p, n)] = a[at(p, k, n)] = c * akp - s * akq;
                    }
                    e[static_cast<std::size_t>(p)] = c * c * ep + s * s * eq - 2.0 * c * s * apq;
                    e[static_cast<std::size_t>(q)] = s * s * ep + c * c * eq + 2.0 * c * s * apq;
                    a[at(p, q, n)] = a[at(q, p, n)] = apq * (c * c - s * s) + (ep - eq) * c * s;
                }
            if (rotated) continue;
            // The threshold drops only after a sweep without a rotation, and the loop ends once
            // such a sweep ran at or below final_thr.
            if (thr <= final_thr) break;
            thr /= static_cast<double>(n);
        }
    }
    if (sort == 0) return;
    for (std::int64_t i = 0; i < n; ++i)
        for (std::int64_t j = i + 1; j < n; ++j)
            if (e[static_cast<std::size_t>(i)] > e[static_cast<std::size_t>(j)]) {
                // Each eigenvalue takes its column of v along, otherwise the pairs would come
                // apart.
                std::swap(e[static_cast<std::size_t>(i)], e[static_cast<std::size_t>(j)]);
                for (std::int64_t k = 0; k < n; ++k)
                    std::swap(v[at(k, i, n)], v[at(k, j, n)]);
            }
}

void unit(std::vector<double>& v, std::int64_t n) {
    v.assign(static_cast<std::size_t>(n * n), 0.0);
    for (std::int64_t i = 0; i < n; ++i)
        v[at(i, i, n)] = 1.0;
}

// g(i, j) for j <= i, packed, of l * w * r where l(i, k) and r(k, j) are given as functions.
template <class L, class R>
void congruence(const std::vector<double>& a, std::vector<double>& g, std::int64_t n, L left, R right) {
    // The input is copied out before g is assigned, so a and g may be the same vector.
    const std::vector<double> w2 = full(a, n);
    std::vector<double> w1(static_cast<std::size_t>(n * n), 0.0);
    for (std::int64_t j = 0; j < n; ++j)
        for (std::int64_t k = 0; k < n; ++k)
            for (std::int64_t i = 0; i < n; ++i)
                w1[at(i, j, n)] += left(i, k) * w2[at(k, j, n)];
    // Only j <= i is formed, which is enough because right is the transpose of left in both
    // callers and the result is symmetric.
    g.assign(static_cast<std::size_t>(n * (n + 1) / 2), 0.0);
    for (std::int64_t i = 0; i < n; ++i)
        for (std::int64_t j = 0; j <= i; ++j) {
            double sum = 0.0;
            for (std::int64_t k = 0; k < n; ++k)
                sum += w1[at(i, k, n)] * right(k, j);
            g[static_cast<std::size_t>(i * (i + 1) / 2 + j)] = sum;
        }
}

} // namespace

void diagr(const std::vector<double>& a, std::int64_t n, std::vector<double>& v, std::vector<double>& e,
           const std::vector<double>& x, std::int64_t sort) {
    if (n < 1) return;
    const std::vector<double> w0 = full(a, n);
    // First A X, then X^T (A X). Both inner sums stop at m = k, so elements of x below the
    // diagonal are never read.
    std::vector<double> xv(static_cast<std::size_t>(n * n), 0.0);
    for (std::int64_t k = 0; k < n; ++k)
        for (std::int64_t m = 0; m <= k; ++m)
            for (std::int64_t j = 0; j < n; ++j)
                xv[at(j, k, n)] += w0[at(j, m, n)] * x[at(m, k, n)];
    std::vector<double> w(static_cast<std::size_t>(n * n), 0.0);
    for (std::int64_t k = 0; k < n; ++k)
        for (std::int64_t l = 0; l <= k; ++l) {
            double sum = 0.0;
            for (std::int64_t m = 0; m <= k; ++m)
                sum += x[at(m, k, n)] * xv[at(m, l, n)];
            w[at(k, l, n)] = w[at(l, k, n)] = sum;
        }
    unit(v, n);
    // The columns of v belong to the transformed matrix X^T A X; they are not multiplied back by
    // X.
    jacobi(w, v, e, n, 1.0e-15, sort);
}

void eigenr(std::vector<double>& a, std::vector<double>& v, std::vector<double>& e, std::int64_t n,
            double eps, std::int64_t sort) {
    if (n < 1) return;
    unit(v, n);
    jacobi(a, v, e, n, eps, sort);
}

void trsmr(const std::vector<double>& a, const std::vector<double>& t, std::vector<double>& g,
           std::int64_t n) {
    if (n < 1) return;
    congruence(
        a, g, n, [&](std::int64_t i, std::int64_t k) { return t[at(k, i, n)]; },
        [&](std::int64_t k, std::int64_t j) { return t[at(k, j, n)]; });
}

void trsmtr(const std::vector<double>& a, const std::vector<double>& t, std::vector<double>& g,
            std::int64_t n) {
    if (n < 1) return;
    congruence(
        a, g, n, [&](std::int64_t i, std::int64_t k) { return t[at(i, k, n)]; },
        [&](std::int64_t k, std::int64_t j) { return t[at(j, k, n)]; });
}

} // namespace qx::dkh

/*
 * Updates orbitals by diagonalising a matrix in their basis, and offers sorting and a Jacobi
 * eigenvalue routine for packed matrices. prediag passes its input through tritrn and rdiag, sorts
 * the outcome with order, and on the master replaces the coefficients by their product with the
 * eigenvectors. order and order_2c share one sort and differ in how they exchange real or complex
 * columns. erduw works on its own, in place on the caller's arrays, and does not sort what it
 * finds.
 */
#include "algebralib/diag_step.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <vector>

#include "algebralib/lapack.hpp"
#include "algebralib/packed_products.hpp"
#include "algebralib/rdiag.hpp"
#include "algebralib/linalg_trace.hpp"
#include "utilib/timex.hpp"

namespace qx {

namespace {
// Selection sort of e ascending (the first of equal minima wins), each exchange also applied to the
// columns through swap_columns(b, f).
template <class Swap> void order_columns(double* e, std::int64_t n, Swap swap_columns) {
    if (n <= 1) return;
    for (std::int64_t b = 0; b < n - 1; ++b) {
        std::int64_t f = b;
        for (std::int64_t i = b + 1; i < n; ++i)
            if (e[i] < e[f]) f = i;
        std::swap(e[b], e[f]);
        // Skipped when the minimum is already in place, so the callback gets two distinct columns
        // that do not overlap.
        if (f != b) swap_columns(b, f);
    }
}
} // namespace

void order(double* e, double* v, std::int64_t n) {
    order_columns(e, n, [&](std::int64_t b, std::int64_t f) { dswap(n, v + b * n, 1, v + f * n, 1); });
}

void order_2c(double* e, std::complex<double>* v, std::int64_t n) {
    order_columns(e, n,
                  [&](std::int64_t b, std::int64_t f) { std::swap_ranges(v + b * n, v + (b + 1) * n, v + f * n); });
}

void prediag(const double* f, double* co, double* eps, std::int64_t n, std::int64_t m, bool check, bool timing,
             std::int64_t mode, const mpiparam& mpinodes) {
    if (m < 1 || n < 1) return;
    std::vector<double> ft(static_cast<std::size_t>(n * m)), x(static_cast<std::size_t>(m * m), 0.0);
    // The eigenvector matrix starts as the unit matrix.
    for (std::int64_t i = 0; i < m; ++i) x[i * m + i] = 1.0;
    if (timing) timex("init", "diag_tritrn");
    tritrn(n, m, ft.data(), f, co, mode, mpinodes);
    if (timing) timex("measure", "diag_tritrn");
    std::vector<double> e(static_cast<std::size_t>(m));
    // Working on a copy leaves eps untouched if the check below rejects the step.
    dcopy(m, eps, 1, e.data(), 1);
    if (timing) timex("init", "diag_rdiag");
    rdiag(ft.data(), x.data(), e.data(), m, 1.0e-12, false, mode, mpinodes);
    if (timing) timex("measure", "diag_rdiag");
    // Only the master updates the orbitals, whatever the co-operation mode; the others keep theirs.
    if (!mpinodes.master) return;
    order(e.data(), x.data(), m);
    if (check) {
        double t = 0.0;
        // Signs are ignored, as an eigenvector may come out negated. A diagonal element of 0.4
        // gives t = 0.6, and the step is dropped with co and eps unchanged.
        for (std::int64_t i = 0; i < m; ++i) t = std::max(t, std::abs(1.0 - std::abs(x[i * m + i])));
        if (t > 0.5) return;
    }
    dcopy(m, e.data(), 1, eps, 1);
    // ft is reused for the old coefficients, because dgemm must not write over one of its own
    // factors.
    std::copy(co, co + n * m, ft.begin());
    dgemm('n', 'n', n, m, m, 1.0, ft.data(), n, x.data(), m, 0.0, co, n);
}

void erduw(double* a, double* v, std::int64_t n, double factor, std::int64_t& ierr) {
    auto tri = [](std::int64_t j) { return j * (j - 1) / 2; };
    // Element (i, j) of the packed matrix from either side of the diagonal.
    auto A = [&](std::int64_t i, std::int64_t j) -> double& { return i <= j ? a[tri(j) + i - 1] : a[tri(i) + j - 1]; };
    const std::int64_t len = n > 0 ? n * (n + 1) / 2 : 0;
    bool zero = true;
    for (std::int64_t i = 0; i < len; ++i)
        if (a[i] != 0.0) zero = false;
    if (n <= 0 || zero) {
        ierr = 0;
        linalg_trace::erduw_zero();
        return;
    }
    double c0 = 0.0, f = 0.0;
    for (std::int64_t j = 1; j <= n; ++j)
        for (std::int64_t i = 1; i <= j; ++i) {
            const double x = A(i, j);
            c0 += x * x;
            // f sums the squares above the diagonal; c0 + f then counts them twice, as the full
            // symmetric matrix does.
            if (i < j) f += x * x;
        }
    if (n == 1) {
        ierr = 0;
        return;
    }
    const double target = factor * std::sqrt((c0 + f) / static_cast<double>(n));
    // Fixed from the starting f; once f has fallen below it, the threshold shrinks a thousandfold
    // per sweep down to target.
    const double limit = static_cast<double>(n) * static_cast<double>(n) * f * factor;
    double tau = 0.0;
    int sweeps = 64;
    for (;;) {
        tau = f >= limit ? std::sqrt(2.0 * f) / static_cast<double>(n) : 0.001 * tau;
        tau = std::max(tau, target);
        std::int64_t rotations = 0;
        for (std::int64_t j = 2; j <= n; ++j)
            for (std::int64_t k = 1; k < j; ++k) {
                const double akj = A(k, j);
                if (std::abs(akj) < tau) continue;
                // A rotation moves weight from this element to the diagonal and keeps the other
                // off-diagonal squares in sum, so f needs no new pass.
                f -= akj * akj;
                const double mm = (A(j, j) - A(k, k)) / 2.0, al = (A(j, j) + A(k, k)) / 2.0;
                const double r = std::sqrt(akj * akj + mm * mm);
                // Giving nn the sign of mm makes (nn + mm) / (2 nn) at least one half, so c stays
                // well away from zero.
                const double nn = mm < 0.0 ? -r : r;
                A(k, k) = al - nn;
                A(j, j) = al + nn;
                A(k, j) = 0.0;
                // For A(k, k) = 2, A(j, j) = 8 and akj = 4: mm = 3, al = 5, nn = 5, the diagonal
                // becomes 0 and 10, c is about 0.894 and s about 0.447.
                const double c = std::sqrt((nn + mm) / (2.0 * nn)), s = akj / (2.0 * nn * c);
                for (std::int64_t i = 1; i <= n; ++i) {
                    // The elements where rows k and j cross were set in closed form above.
                    if (i == k || i == j) continue;
                    const double xk = A(i, k), xj = A(i, j);
                    A(i, k) = c * xk - s * xj;
                    A(i, j) = s * xk + c * xj;
                }
                // The same rotation is accumulated in the columns of v, which therefore end as
                // eigenvectors if v came in as the unit matrix.
                double* vk = v + (k - 1) * n;
                double* vj = v + (j - 1) * n;
                for (std::int64_t i = 0; i < n; ++i) {
                    const double xk = vk[i], xj = vj[i];
                    vk[i] = c * xk - s * xj;
                    vj[i] = s * xk + c * xj;
                }
                ++rotations;
            }
        // Counted before the convergence test, so success has to come by the 63rd sweep; on
        // failure a and v keep the rotations done so far.
        if (--sweeps == 0) {
            ierr = 1;
            linalg_trace::erduw_failure(tau, target);
            return;
        }
        // One quiet sweep at the final threshold is required, since a rotation can enlarge
        // elements visited earlier in the same sweep.
        if (tau > target || rotations > 0) continue;
        ierr = 0;
        return;
    }
}

} // namespace qx

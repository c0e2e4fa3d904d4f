#include "algebralib/dense_solvers.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "algebralib/lapack.hpp"
#include "pdummylib/blas_threads.hpp"
#include "pdummylib/thread_team.hpp"
#include "utilib/omp_threads.hpp"
#include "utilib/quit.hpp"

namespace qx {

void osinv1(double* a, std::int64_t n, double& d, double tol, std::int64_t* l, std::int64_t* m) {
    d = 1.0;
    if (n < 1) return;
    auto A = [a, n](std::int64_t i, std::int64_t j) -> double& { return a[(j - 1) * n + (i - 1)]; };
    for (std::int64_t k = 1; k <= n; ++k) {
        l[k - 1] = k;
        m[k - 1] = k;
        double p = A(k, k);
        for (std::int64_t j = k; j <= n; ++j)
            for (std::int64_t i = k; i <= n; ++i)
                if (std::abs(A(i, j)) > std::abs(p)) {
                    p = A(i, j);
                    l[k - 1] = i;
                    m[k - 1] = j;
                }
        if (const std::int64_t r = l[k - 1]; r > k)
            for (std::int64_t j = 1; j <= n; ++j) {
                const double t = A(k, j);
                A(k, j) = A(r, j);
                A(r, j) = -t;
            }
        if (const std::int64_t c = m[k - 1]; c > k)
            for (std::int64_t i = 1; i <= n; ++i) {
                const double t = A(i, k);
                A(i, k) = A(i, c);
                A(i, c) = -t;
            }
        if (std::abs(p) < tol) {
            d = 0.0;
            return;
        }
        for (std::int64_t i = 1; i <= n; ++i)
            if (i != k) A(i, k) /= -p;
        for (std::int64_t j = 1; j <= n; ++j) {
            if (j == k) continue;
            const double akj = A(k, j);
            for (std::int64_t i = 1; i <= n; ++i)
                if (i != k) A(i, j) += A(i, k) * akj;
        }
        for (std::int64_t j = 1; j <= n; ++j)
            if (j != k) A(k, j) /= p;
        d *= p;
        A(k, k) = 1.0 / p;
    }
    for (std::int64_t k = n - 1; k >= 1; --k) {
        if (const std::int64_t r = l[k - 1]; r > k)
            for (std::int64_t i = 1; i <= n; ++i) {
                const double t = A(i, k);
                A(i, k) = -A(i, r);
                A(i, r) = t;
            }
        if (const std::int64_t c = m[k - 1]; c > k)
            for (std::int64_t j = 1; j <= n; ++j) {
                const double t = A(k, j);
                A(k, j) = -A(c, j);
                A(c, j) = t;
            }
    }
}

std::int64_t lufact(double* a, double& det, std::int64_t* piv, std::int64_t n, std::int64_t& nswap) {
    nswap = 0;
    det = 1.0;
    if (n < 1) return 0;
    auto A = [a, n](std::int64_t i, std::int64_t j) -> double& { return a[(j - 1) * n + (i - 1)]; };
    if (n == 1) {
        det = A(1, 1);
        return det == 0.0 ? 1 : 0;
    }
    for (std::int64_t i = 1; i <= n - 1; ++i) {
        double best = -1.0;
        std::int64_t l = 0;
        for (std::int64_t j = i; j <= n; ++j) {
            const double r = std::abs(A(i, j)) / dasum(n - i + 1, &A(i, j), 1);
            if (r > best) { // a NaN quotient never compares larger
                best = r;
                l = j;
            }
        }
        if (l == 0 || best == 0.0) quit(" singular matrix in <lufact>");
        if (l != i) {
            dswap(n, &A(1, i), 1, &A(1, l), 1);
            piv[2 * nswap] = i;
            piv[2 * nswap + 1] = l;
            ++nswap;
            det = -det;
        }
        det *= A(i, i);
        for (std::int64_t j = i + 1; j <= n; ++j) {
            A(i, j) /= A(i, i);
            daxpy(n - i, -A(i, j), &A(i + 1, i), 1, &A(i + 1, j), 1);
        }
    }
    det *= A(n, n);
    // A zero last pivot makes the triangular solve divide by zero: report it instead.
    return A(n, n) == 0.0 ? n : 0;
}

void lsolv(double* a, double* b, double& det, std::int64_t n, std::int64_t nrhs) {
    if (n < 1) {
        det = 1.0;
        return;
    }
    std::vector<std::int64_t> piv(static_cast<std::size_t>(2 * n));
    std::int64_t nswap = 0;
    if (lufact(a, det, piv.data(), n, nswap) != 0) quit(" singular matrix in <lufact>");
    if (nrhs < 1) return;
    dtrsm('l', 'l', 'n', 'n', n, nrhs, 1.0, a, n, b, n);
    dtrsm('l', 'u', 'n', 'u', n, nrhs, 1.0, a, n, b, n);
    for (std::int64_t c = 0; c < nrhs; ++c) {
        double* col = b + c * n;
        for (std::int64_t t = nswap - 1; t >= 0; --t)
            std::swap(col[piv[2 * t] - 1], col[piv[2 * t + 1] - 1]);
    }
}

// The series is summed by Paterson and Stockmeyer's scheme: with the powers X^2 .. X^q of X = 2^-c A,
// p(X) = B_0 + X^q (B_1 + X^q (B_2 + ...)), every B_j a combination of I, X, .., X^(q-1); a degree-m
// polynomial then costs q - 1 + m / q products instead of m - 1. The scaling puts |X| at 1 at most,
// and the degree is the first whose next term is bounded by tol / 10 (|X^k| <= |X|^k), so that the
// squarings start from the same accuracy as a series stopped at its first term below tol.
void expmat(double* e, const double* a, double tol, std::int64_t n) {
    if (n < 1) return;
    using sz = std::size_t;
    const std::int64_t nn = n * n;
    const double nu = dnrm2(nn, a, 1);
    std::int64_t c = 0;
    if (!std::isfinite(nu)) {
        c = 3;
    } else if (nu > 1.0) {
        c = static_cast<std::int64_t>(std::ceil(std::log2(nu)));
    }
    const double s = std::ldexp(1.0, static_cast<int>(-c)), x = std::isfinite(nu) ? s * nu : 1.0;
    std::int64_t m = 0;
    for (double term = 1.0; m < 30; ++m) {
        term *= x / static_cast<double>(m + 1);
        if (!(term > 0.1 * tol)) break;
    }
    std::fill(e, e + nn, 0.0);
    for (std::int64_t i = 0; i < n; ++i)
        e[i * n + i] = 1.0;
    if (m == 0) return;
    const std::int64_t q =
        std::max<std::int64_t>(1, static_cast<std::int64_t>(std::ceil(std::sqrt(double(m)))));
    // pw[j - 1] = X^j, j = 1 .. q
    std::vector<std::vector<double>> pw(static_cast<sz>(q), std::vector<double>(static_cast<sz>(nn)));
    for (std::int64_t i = 0; i < nn; ++i)
        pw[0][sz(i)] = s * a[i];
    for (std::int64_t j = 2; j <= q; ++j)
        dgemm_columns('n', n, n, n, 1.0, pw[sz(j - 2)].data(), n, pw[0].data(), n, 0.0, pw[sz(j - 1)].data(),
                      n);
    std::vector<double> coef(static_cast<sz>(m + 1));
    coef[0] = 1.0;
    for (std::int64_t k = 1; k <= m; ++k)
        coef[sz(k)] = coef[sz(k - 1)] / static_cast<double>(k);
    // r := B_top, then r := r X^q + B_j down to j = 0; to += B_j, the sum over i < q of coef(j q + i) X^i for
    // the terms up to m, in one pass over the elements (on the threads for large matrices)
    std::vector<double> r(static_cast<sz>(nn), 0.0), w(static_cast<sz>(nn));
    const int nt = loop_threads(nn);
    const auto add_block = [&](std::int64_t j, std::vector<double>& to) {
        const std::int64_t top_power = std::min(q - 1, m - j * q);
        for (std::int64_t d = 0; d < n; ++d)
            to[sz(d * n + d)] += coef[sz(j * q)];
        run_ranges(n, std::max<std::int64_t>(1, n / (4 * nt)), nt, [&](std::int64_t c0, std::int64_t c1) {
            for (std::int64_t col = c0; col < c1; ++col) {
                double* t = to.data() + col * n;
                for (std::int64_t i = 1; i <= top_power; ++i) {
                    const double f = coef[sz(j * q + i)];
                    const double* p = pw[sz(i - 1)].data() + col * n;
                    for (std::int64_t row = 0; row < n; ++row)
                        t[row] += f * p[row];
                }
            }
        });
    };
    const std::int64_t top = m / q;
    add_block(top, r);
    for (std::int64_t j = top - 1; j >= 0; --j) {
        dgemm_columns('n', n, n, n, 1.0, r.data(), n, pw[sz(q - 1)].data(), n, 0.0, w.data(), n);
        r.swap(w);
        add_block(j, r);
    }
    for (std::int64_t i = 0; i < c; ++i) {
        dgemm_columns('n', n, n, n, 1.0, r.data(), n, r.data(), n, 0.0, w.data(), n);
        r.swap(w);
    }
    std::copy(r.begin(), r.end(), e);
}

std::int64_t column_threads(std::int64_t n, double flops) {
    if (in_parallel() || flops < 1.0e6) return 1;
    // a thread is worth a few hundred thousand multiply-adds and 24 columns: every thread packs the whole of
    // the left factor again, which a narrower share does not repay
    const double by_work = flops / 2.5e5;
    const std::int64_t cap = std::min<std::int64_t>(run_threads(), std::max<std::int64_t>(1, n / 24));
    return std::max<std::int64_t>(1, std::min<std::int64_t>(cap, static_cast<std::int64_t>(by_work)));
}

int loop_threads(std::int64_t nn) {
    if (in_parallel() || nn < 8192) return 1;
    return static_cast<int>(std::min<std::int64_t>(run_threads(), nn / 4096));
}

void column_range(std::int64_t n, std::int64_t t, std::int64_t nt, std::int64_t& j0, std::int64_t& j1) {
    // Ranges start at multiples of 8 columns, the width of the library's inner product kernel.
    const std::int64_t g = 8, groups = (n + g - 1) / g, base = groups / nt, extra = groups % nt;
    const std::int64_t g0 = t * base + std::min(t, extra), g1 = g0 + base + (t < extra ? 1 : 0);
    j0 = std::min(n, g0 * g);
    j1 = std::min(n, g1 * g);
}

void dgemm_columns(char transa, std::int64_t m, std::int64_t n, std::int64_t k, double alpha, const double* a,
                   std::int64_t lda, const double* b, std::int64_t ldb, double beta, double* c,
                   std::int64_t ldc) {
    const double flops = double(m) * double(n) * double(k);
    // The ranges follow from the shape alone, never from the thread count: the library picks its kernel by
    // the dimensions of each call (small products take a kernel of their own on some processors), so a
    // column is formed the same way on one thread as on many only when the calls are the same. The ranges
    // are handed out as the threads come free: on a shared machine a thread that loses its core holds up
    // one range, not a whole share.
    const std::int64_t nb = flops < 1.0e6 ? 1 : std::max<std::int64_t>(1, n / 24);
    if (nb <= 1) {
        dgemm(transa, 'n', m, n, k, alpha, a, lda, b, ldb, beta, c, ldc);
        return;
    }
    const std::int64_t nt = column_threads(n, flops);
    const blas_thread_scope one_thread(1);
    run_ranges(nb, 1, nt, [&](std::int64_t r, std::int64_t) {
        std::int64_t j0 = 0, j1 = 0;
        column_range(n, r, nb, j0, j1);
        if (j1 > j0)
            dgemm(transa, 'n', m, j1 - j0, k, alpha, a, lda, b + j0 * ldb, ldb, beta, c + j0 * ldc, ldc);
    });
}

} // namespace qx

#include "algebralib/dense_solvers.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "algebralib/lapack.hpp"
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
        for (std::int64_t t = nswap - 1; t >= 0; --t) std::swap(col[piv[2 * t] - 1], col[piv[2 * t + 1] - 1]);
    }
}

void expmat(double* e, const double* a, double tol, std::int64_t n) {
    if (n < 1) return;
    const std::int64_t nn = n * n;
    std::vector<double> t(static_cast<std::size_t>(nn)), w(static_cast<std::size_t>(nn));
    const double nu = dnrm2(nn, a, 1);
    std::int64_t c = 3;
    if (nu > 1.0 && std::isfinite(nu)) c = static_cast<std::int64_t>(std::ceil(std::log(nu) / 0.6931471805599453)) + 3;
    const double s = std::ldexp(1.0, static_cast<int>(-c));
    std::fill(e, e + nn, 0.0);
    for (std::int64_t i = 0; i < n; ++i) e[i * n + i] = 1.0;
    for (std::int64_t i = 0; i < nn; ++i) t[i] = s * a[i];
    for (std::int64_t i = 0; i < nn; ++i) e[i] += t[i];
    double tau = dnrm2(nn, t.data(), 1), wk = 1.0;
    for (std::int64_t k = 2; tau > tol && k <= 30; ++k) {
        wk /= static_cast<double>(k);
        dgemm('n', 'n', n, n, n, s, t.data(), n, a, n, 0.0, w.data(), n);
        t.swap(w);
        daxpy(nn, wk, t.data(), 1, e, 1);
        tau = wk * dnrm2(nn, t.data(), 1);
    }
    for (std::int64_t i = 0; i < c; ++i) {
        dgemm('n', 'n', n, n, n, 1.0, e, n, e, n, 0.0, w.data(), n);
        std::copy(w.begin(), w.end(), e);
    }
}

} // namespace qx

/*
 * Builds reproducible test matrices and computes reference results with plain loops. Full matrices
 * are column-major vectors that carry no sizes, so the caller passes matching sizes with each
 * call. A symmetric matrix goes to packed form through pack and back through unpack, and max_abs
 * and max_diff reduce a result to one number to hold against a tolerance.
 */
#pragma once
// Small helpers shared by the algebra tests: random symmetric matrices, packing, reference products.
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace qxt {

inline std::vector<double> random_matrix(std::int64_t r, std::int64_t c, unsigned seed) {
    std::mt19937_64 g(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> m(static_cast<std::size_t>(r * c));
    for (auto& x : m) x = u(g);
    return m;
}
// The lower triangle of a random matrix is copied onto the upper one, so the symmetry is exact.
inline std::vector<double> random_symmetric(std::int64_t n, unsigned seed) {
    auto m = random_matrix(n, n, seed);
    for (std::int64_t j = 0; j < n; ++j)
        for (std::int64_t i = 0; i < j; ++i) m[j * n + i] = m[i * n + j];
    return m;
}
// Packed lower triangle row by row (= upper column by column) of a full symmetric matrix.
inline std::vector<double> pack(const std::vector<double>& s, std::int64_t n) {
    // Zero-based element (i, j) with j <= i lands at i (i + 1) / 2 + j: (2, 1) goes to 3 + 1 = 4.
    std::vector<double> t;
    t.reserve(static_cast<std::size_t>(n * (n + 1) / 2));
    for (std::int64_t i = 0; i < n; ++i)
        for (std::int64_t j = 0; j <= i; ++j) t.push_back(s[j * n + i]);
    return t;
}
inline std::vector<double> unpack(const std::vector<double>& t, std::int64_t n) {
    std::vector<double> s(static_cast<std::size_t>(n * n));
    for (std::int64_t i = 0; i < n; ++i)
        for (std::int64_t j = 0; j <= i; ++j) s[j * n + i] = s[i * n + j] = t[i * (i + 1) / 2 + j];
    return s;
}
// Plain triple loop C = op(A) op(B): the reference that no library call is shared with.
inline std::vector<double> matmul(const std::vector<double>& a, const std::vector<double>& b, std::int64_t m,
                                  std::int64_t k, std::int64_t n, bool ta = false, bool tb = false) {
    // op(A) is m x k and op(B) is k x n, so a transposed operand is stored with k or n rows
    // respectively.
    std::vector<double> c(static_cast<std::size_t>(m * n), 0.0);
    for (std::int64_t j = 0; j < n; ++j)
        for (std::int64_t p = 0; p < k; ++p) {
            const double bv = tb ? b[p * n + j] : b[j * k + p];
            for (std::int64_t i = 0; i < m; ++i) c[j * m + i] += (ta ? a[i * k + p] : a[p * m + i]) * bv;
        }
    return c;
}
inline double max_abs(const std::vector<double>& a) {
    double m = 0.0;
    for (double x : a) m = std::max(m, std::abs(x));
    return m;
}
// The loop runs over a, so b must be at least as long.
inline double max_diff(const std::vector<double>& a, const std::vector<double>& b) {
    double m = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) m = std::max(m, std::abs(a[i] - b[i]));
    return m;
}
inline double fro(const std::vector<double>& a) {
    double s = 0.0;
    for (double x : a) s += x * x;
    return std::sqrt(s);
}

} // namespace qxt

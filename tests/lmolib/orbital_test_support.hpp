#pragma once
// What the orbital tests share: random matrices (a well-conditioned overlap, orbitals orthonormal in it and
// densities built from them), the lines of a file and the message of a fatal stop.
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/runtime.hpp"
#include "utilib/quit.hpp"

namespace test_orbitals {

using i64 = std::int64_t;
using matrix = std::vector<double>;
inline std::size_t sz(i64 v) {
    return static_cast<std::size_t>(v);
}

inline matrix random_matrix(i64 rows, i64 cols, unsigned seed) {
    std::mt19937 g(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    matrix m(sz(rows * cols));
    for (auto& x : m)
        x = u(g);
    return m;
}

inline matrix product(const matrix& a, const matrix& b, i64 n, i64 k, i64 m, bool ta = false) {
    matrix r(sz(n * m), 0.0); // (ta ? a^T : a) (n x k) times b (k x m)
    for (i64 j = 0; j < m; ++j)
        for (i64 i = 0; i < n; ++i)
            for (i64 l = 0; l < k; ++l)
                r[sz(j * n + i)] += (ta ? a[sz(i * k + l)] : a[sz(l * n + i)]) * b[sz(j * k + l)];
    return r;
}

// A well-conditioned symmetric positive definite "overlap" with unit diagonal.
inline matrix overlap(i64 n, unsigned seed) {
    const matrix a = random_matrix(n, n, seed);
    matrix s = product(a, a, n, n, n, true);
    for (i64 i = 0; i < n; ++i)
        s[sz(i * n + i)] += n;
    std::vector<double> d(sz(n));
    for (i64 i = 0; i < n; ++i)
        d[sz(i)] = 1.0 / std::sqrt(s[sz(i * n + i)]);
    for (i64 j = 0; j < n; ++j)
        for (i64 i = 0; i < n; ++i)
            s[sz(j * n + i)] *= d[sz(i)] * d[sz(j)];
    return s;
}

// n orbitals orthonormal in the metric s (Gram-Schmidt of random vectors).
inline matrix orthonormal(const matrix& s, i64 n, unsigned seed) {
    matrix c = random_matrix(n, n, seed);
    auto dot = [&](i64 a, i64 b) {
        double r = 0.0;
        for (i64 i = 0; i < n; ++i)
            for (i64 j = 0; j < n; ++j)
                r += c[sz(a * n + i)] * s[sz(j * n + i)] * c[sz(b * n + j)];
        return r;
    };
    for (i64 k = 0; k < n; ++k) {
        for (i64 p = 0; p < k; ++p) {
            const double o = dot(p, k);
            for (i64 i = 0; i < n; ++i)
                c[sz(k * n + i)] -= o * c[sz(p * n + i)];
        }
        const double nn = std::sqrt(dot(k, k));
        for (i64 i = 0; i < n; ++i)
            c[sz(k * n + i)] /= nn;
    }
    return c;
}

// sum over the first k columns of w c c^T
inline matrix density(const matrix& c, i64 n, i64 k, double w) {
    matrix d(sz(n * n), 0.0);
    for (i64 p = 0; p < k; ++p)
        for (i64 j = 0; j < n; ++j)
            for (i64 i = 0; i < n; ++i)
                d[sz(j * n + i)] += w * c[sz(p * n + i)] * c[sz(p * n + j)];
    return d;
}


// sum over the columns k of w[k] c_k c_k^T
inline matrix weighted_density(const matrix& c, i64 n, const std::vector<double>& w) {
    matrix d(sz(n * n), 0.0);
    for (std::size_t p = 0; p < w.size(); ++p)
        for (i64 j = 0; j < n; ++j)
            for (i64 i = 0; i < n; ++i)
                d[sz(j * n + i)] += w[p] * c[p * sz(n) + sz(i)] * c[p * sz(n) + sz(j)];
    return d;
}

inline std::vector<std::string> lines_of(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return qx_test::lines_of(s.str());
}

// The message of the fatal stop f ends in; empty when it returns.
inline std::string fatal_message(const std::function<void()>& f) {
    try {
        f();
    } catch (const qx::fatal& e) {
        return e.what();
    }
    return "";
}

} // namespace test_orbitals

#pragma once
// Helpers of the Fock-build tests: random densities and integrals, J and K contracted by brute force.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "utilmod/cnorm.hpp"
#include "utilmod/shells.hpp"

namespace fock_test {

using i64 = std::int64_t;
using vec = std::vector<double>;

inline std::size_t z(i64 v) {
    return static_cast<std::size_t>(v);
}

// A shell of one normalised primitive at (0, 0, z).
inline qx::shell one_primitive_shell(int l, double alpha, double zpos) {
    qx::shell s;
    s.l = l;
    s.O = {0.0, 0.0, zpos};
    double e = 0.0, c = 0.0;
    const double one = 1.0;
    qx::cnorm(1, &alpha, &one, 1.0, l + 1, &e, &c);
    s.alpha = {e};
    s.contr = {c};
    return s;
}

// A random n x n matrix, symmetric (sign 1) or antisymmetric (sign -1), column-major.
inline vec random_matrix(i64 n, unsigned seed, double sign = 1.0) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-0.5, 0.5);
    vec a(z(n * n));
    for (i64 p = 0; p < n; ++p)
        for (i64 q = 0; q <= p; ++q) {
            const double v = p == q && sign < 0 ? 0.0 : u(gen);
            a[z(q * n + p)] = v;
            a[z(p * n + q)] = sign * v;
        }
    return a;
}

// J[d]_pq = sum (pq|rs) d_rs (coulomb) or K[d]_pq = sum (pr|qs) d_rs over the tensor g (index i fastest).
inline vec contract(const vec& g, const vec& d, i64 n, bool coulomb) {
    vec r(z(n * n), 0.0);
    for (i64 p = 0; p < n; ++p)
        for (i64 q = 0; q < n; ++q)
            for (i64 s = 0; s < n; ++s)
                for (i64 t = 0; t < n; ++t) {
                    const i64 w = coulomb ? ((t * n + s) * n + q) * n + p : ((t * n + q) * n + s) * n + p;
                    r[z(q * n + p)] += g[z(w)] * d[z(t * n + s)];
                }
    return r;
}

inline vec lin(double x, const vec& a, double y, const vec& b) {
    vec r(a.size());
    for (std::size_t k = 0; k < a.size(); ++k)
        r[k] = x * a[k] + y * b[k];
    return r;
}

inline double maxdiff(const vec& a, const vec& b) {
    double m = 0.0;
    for (std::size_t k = 0; k < a.size(); ++k)
        m = std::max(m, std::abs(a[k] - b[k]));
    return m;
}

// The expected matrices of one set: one matrix, 2J - K; two matrices with twospin, 2J[D1] - K[D1 +- D2];
// without, 2J[D1] - K[D1] and (c2/2) J[D2] - b K[D2]. cj 0 drops the Coulomb part.
inline std::vector<vec> expected_set(const vec& g, i64 n, const std::vector<const vec*>& d, bool twospin,
                                     double c2, double b, double cj = 1.0) {
    if (d.size() == 1)
        return {lin(2.0 * cj, contract(g, *d[0], n, true), -1.0, contract(g, *d[0], n, false))};
    const vec &d1 = *d[0], &d2 = *d[1];
    const vec j1 = contract(g, d1, n, true);
    if (twospin)
        return {lin(2.0 * cj, j1, -1.0, contract(g, lin(1.0, d1, 1.0, d2), n, false)),
                lin(2.0 * cj, j1, -1.0, contract(g, lin(1.0, d1, -1.0, d2), n, false))};
    return {lin(2.0 * cj, j1, -1.0, contract(g, d1, n, false)),
            lin(0.5 * c2 * cj, contract(g, d2, n, true), -b, contract(g, d2, n, false))};
}

} // namespace fock_test

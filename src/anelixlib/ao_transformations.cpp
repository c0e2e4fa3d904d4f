#include "anelixlib/ao_transformations.hpp"

#include <algorithm>
#include <vector>

#include "algebralib/lapack.hpp"

namespace qx {

void caoao(const double* l, double* b, const double* t, const std::int64_t* c, const std::int64_t* k,
           std::int64_t nt, std::int64_t ns, bool doubled, double s) {
    using i64 = std::int64_t;
    const double off = doubled ? 0.5 : 1.0;
    // element (r, j) of the full source, 1-based
    const auto a = [&](i64 r, i64 j) {
        if (r > j) return off * l[r * (r - 1) / 2 + j - 1];
        if (r == j) return s * l[r * (r + 1) / 2 - 1];
        return s * off * l[j * (j - 1) / 2 + r - 1];
    };
    std::vector<i64> first(std::size_t(nt) + 1, 0);
    for (i64 i = 0; i < nt; ++i) first[std::size_t(i + 1)] = first[std::size_t(i)] + k[i];
    std::vector<double> w(std::size_t(std::max<i64>(ns, 0)) + 1, 0.0);
    i64 jmin = ns + 1, jmax = 0; // source indices met in rows 1..i
    for (i64 i = 1; i <= nt; ++i) {
        const i64 e0 = first[std::size_t(i - 1)], e1 = first[std::size_t(i)];
        for (i64 e = e0; e < e1; ++e) {
            jmin = std::min(jmin, c[e]);
            jmax = std::max(jmax, c[e]);
        }
        if (e0 == e1) continue; // an empty row adds nothing
        for (i64 j = jmin; j <= jmax; ++j) {
            double sum = 0.0;
            for (i64 e = e0; e < e1; ++e) sum += t[e] * a(c[e], j);
            w[std::size_t(j)] = sum;
        }
        double* bi = b + i * (i - 1) / 2;
        for (i64 ip = 1; ip <= i; ++ip) {
            double sum = 0.0;
            for (i64 f = first[std::size_t(ip - 1)]; f < first[std::size_t(ip)]; ++f) sum += t[f] * w[std::size_t(c[f])];
            bi[ip - 1] += sum;
        }
    }
}

void udukb(const double* u, const double* d, double* p, std::int64_t n) {
    if (n == 0) return;
    std::fill(p, p + n * (n + 1) / 2, 0.0);
    // The row-wise lower triangle is the column-wise upper one: one symmetric rank-2 update per vector,
    // x x^T + x x^T at half the weight.
    for (std::int64_t k = 0; k < n; ++k)
        if (d[k] != 0.0) dspr2('U', n, 0.5 * d[k], u + k * n, 1, u + k * n, 1, p);
}

} // namespace qx

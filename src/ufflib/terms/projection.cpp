// Removal of rigid motions from a packed symmetric matrix: H becomes (1 - P) H (1 - P), P = Q Q^T.
#include "ufflib/forcefield.hpp"
#include "utilib/quit.hpp"

#include <algorithm>
#include <cmath>
#include <new>

namespace qx::uff {

void rigid_directions(const std::vector<double>& xyz, std::int64_t nfree, std::vector<double>& bmat) {
    const auto n3 = static_cast<std::size_t>(3 * nfree);
    bmat.assign(6 * n3, 0.0);
    double c[3] = {0.0, 0.0, 0.0};
    for (std::size_t a = 0; a < static_cast<std::size_t>(nfree); ++a)
        for (int k = 0; k < 3; ++k)
            c[k] += xyz[3 * a + static_cast<std::size_t>(k)] / static_cast<double>(nfree);
    for (int k = 0; k < 3; ++k) {
        double* t = &bmat[static_cast<std::size_t>(k) * n3];
        double* r = &bmat[static_cast<std::size_t>(k + 3) * n3];
        for (std::size_t a = 0; a < static_cast<std::size_t>(nfree); ++a) {
            t[3 * a + static_cast<std::size_t>(k)] = 1.0;
            // e_k x (r_a - c)
            const double d[3] = {xyz[3 * a] - c[0], xyz[3 * a + 1] - c[1], xyz[3 * a + 2] - c[2]};
            const int k1 = (k + 1) % 3, k2 = (k + 2) % 3;
            r[3 * a + static_cast<std::size_t>(k2)] = d[k1];
            r[3 * a + static_cast<std::size_t>(k1)] = -d[k2];
        }
    }
    // Gram-Schmidt (twice, for round-off); a rotation about the axis of a linear molecule vanishes and
    // its column stays zero, which the projection ignores
    for (std::size_t col = 0; col < 6; ++col) {
        double* v = &bmat[col * n3];
        double size0 = 0.0;
        for (std::size_t i = 0; i < n3; ++i)
            size0 += v[i] * v[i];
        for (int pass = 0; pass < 2; ++pass)
            for (std::size_t prev = 0; prev < col; ++prev) {
                const double* u = &bmat[prev * n3];
                double s = 0.0;
                for (std::size_t i = 0; i < n3; ++i)
                    s += u[i] * v[i];
                for (std::size_t i = 0; i < n3; ++i)
                    v[i] -= s * u[i];
            }
        double size = 0.0;
        for (std::size_t i = 0; i < n3; ++i)
            size += v[i] * v[i];
        const double scale = size > 1e-20 * std::max(size0, 1.0) ? 1.0 / std::sqrt(size) : 0.0;
        for (std::size_t i = 0; i < n3; ++i)
            v[i] *= scale;
    }
}

void dsyprj(std::int64_t n, std::int64_t m, const double* b, std::int64_t ldb, double* p) {
    if (n <= 0 || m <= 0) return;
    const auto un = static_cast<std::size_t>(n), um = static_cast<std::size_t>(m),
               ld = static_cast<std::size_t>(ldb);
    // W = H Q (n x m), S = Q^T H Q (m x m). Row i of H is read once for all m columns: its first i + 1
    // elements lie together in packed storage, the rest one per later row.
    std::vector<double> w, s, t, qs;
    try {
        w.assign(un * um, 0.0);
        s.assign(um * um, 0.0);
        t.assign(um, 0.0);
        qs.assign(um * un, 0.0);
    } catch (const std::bad_alloc&) {
        quit("Memory allocation error in dsyprj");
    }
    for (std::size_t i = 0; i < un; ++i) {
        std::fill(t.begin(), t.end(), 0.0);
        const double* row = p + i * (i + 1) / 2;
        for (std::size_t k = 0; k <= i; ++k)
            for (std::size_t c = 0; c < um; ++c)
                t[c] += row[k] * b[c * ld + k];
        for (std::size_t k = i + 1; k < un; ++k) {
            const double h = p[k * (k + 1) / 2 + i];
            for (std::size_t c = 0; c < um; ++c)
                t[c] += h * b[c * ld + k];
        }
        for (std::size_t c = 0; c < um; ++c)
            w[c * un + i] = t[c];
    }
    for (std::size_t c = 0; c < um; ++c)
        for (std::size_t d = 0; d < um; ++d) {
            double x = 0.0;
            for (std::size_t k = 0; k < un; ++k)
                x += b[c * ld + k] * w[d * un + k];
            s[d * um + c] = x;
        }
    // S Q^T (m x n), column j at qs[j m ...]
    for (std::size_t j = 0; j < un; ++j)
        for (std::size_t c = 0; c < um; ++c) {
            double x = 0.0;
            for (std::size_t d = 0; d < um; ++d)
                x += s[d * um + c] * b[d * ld + j];
            qs[j * um + c] = x;
        }
    // H - H P - P H + P H P, with H P = W Q^T and P H P = Q S Q^T
    for (std::size_t i = 0; i < un; ++i) {
        double* row = p + i * (i + 1) / 2;
        for (std::size_t j = 0; j <= i; ++j) {
            double hp = 0.0, php = 0.0;
            for (std::size_t c = 0; c < um; ++c) {
                hp += w[c * un + i] * b[c * ld + j] + b[c * ld + i] * w[c * un + j];
                php += b[c * ld + i] * qs[j * um + c];
            }
            row[j] += php - hp;
        }
    }
}

} // namespace qx::uff

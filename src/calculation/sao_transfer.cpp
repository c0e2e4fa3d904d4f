#include "calculation/sao_transfer.hpp"

#include "algebralib/lapack.hpp"

namespace qx {

namespace {
using i64 = std::int64_t;
inline std::size_t zu(i64 v) { return static_cast<std::size_t>(v); }
} // namespace

std::vector<double> sao_to_cartesian(const double* d, std::span<const i64> nsao, std::span<const i64> irdim,
                                     const std::vector<double>& u, i64 nc, double scale) {
    std::vector<double> ao(zu(nc * nc), 0.0), sq, x;
    i64 col = 0, off = 0;
    for (std::size_t g = 0; g < nsao.size(); ++g) {
        const i64 n = nsao[g], deg = irdim[g];
        if (n > 0) {
            sq.assign(zu(n * n), 0.0);
            for (i64 i = 0, k = off; i < n; ++i)
                for (i64 j = 0; j <= i; ++j, ++k) sq[zu(j * n + i)] = sq[zu(i * n + j)] = d[k];
            x.assign(zu(nc * n), 0.0);
            for (i64 p = 0; p < deg; ++p) {
                const double* ug = u.data() + (col + p * n) * nc;
                dgemm('n', 'n', nc, n, n, scale, ug, nc, sq.data(), n, 0.0, x.data(), nc);
                dgemm('n', 't', nc, nc, n, 1.0, x.data(), nc, ug, nc, 1.0, ao.data(), nc);
            }
        }
        col += n * deg;
        off += n * (n + 1) / 2;
    }
    return ao;
}

void cartesian_to_sao(const std::vector<double>& full, std::span<const i64> nsao, std::span<const i64> irdim,
                      const std::vector<double>& u, i64 nc, double* g) {
    i64 col = 0, off = 0;
    std::vector<double> y, sq;
    for (std::size_t ir = 0; ir < nsao.size(); ++ir) {
        const i64 n = nsao[ir], deg = irdim[ir];
        if (n > 0) {
            y.assign(zu(nc * n), 0.0);
            sq.assign(zu(n * n), 0.0);
            for (i64 p = 0; p < deg; ++p) {
                const double* ug = u.data() + (col + p * n) * nc;
                dgemm('n', 'n', nc, n, nc, 1.0, full.data(), nc, ug, nc, 0.0, y.data(), nc);
                dgemm('t', 'n', n, n, nc, 1.0 / double(deg), ug, nc, y.data(), nc, 1.0, sq.data(), n);
            }
            for (i64 i = 0, k = off; i < n; ++i)
                for (i64 j = 0; j <= i; ++j, ++k) g[k] = sq[zu(j * n + i)];
        }
        col += n * deg;
        off += n * (n + 1) / 2;
    }
}

} // namespace qx

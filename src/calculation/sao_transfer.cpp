#include "calculation/sao_transfer.hpp"

#include <algorithm>

namespace qx {

namespace {
using i64 = std::int64_t;
inline std::size_t zu(i64 v) { return static_cast<std::size_t>(v); }

// The SAO map is very sparse (an SAO combines the images of one function under the group, at most a few
// Cartesian components each), so each column is kept as its nonzero rows: the transfers then cost
// nc * n * (nonzeros per column) instead of the nc * nc * n of dense products, which dominated the Fock
// steps of large molecules.
struct sparse_columns {
    std::vector<i64> start; // column k: entries start[k] .. start[k+1]-1
    std::vector<i64> row;
    std::vector<double> val;
};

sparse_columns compress(const std::vector<double>& u, i64 nc, i64 ncol) {
    sparse_columns s;
    s.start.reserve(zu(ncol + 1));
    s.start.push_back(0);
    for (i64 k = 0; k < ncol; ++k) {
        const double* col = u.data() + k * nc;
        for (i64 r = 0; r < nc; ++r)
            if (col[r] != 0.0) {
                s.row.push_back(r);
                s.val.push_back(col[r]);
            }
        s.start.push_back(i64(s.row.size()));
    }
    return s;
}

i64 map_columns(std::span<const i64> nsao, std::span<const i64> irdim) {
    i64 ncol = 0;
    for (std::size_t g = 0; g < nsao.size(); ++g)
        ncol += nsao[g] * irdim[g];
    return ncol;
}
} // namespace

std::vector<double> sao_to_cartesian(const double* d, std::span<const i64> nsao, std::span<const i64> irdim,
                                     const std::vector<double>& u, i64 nc, double scale) {
    const sparse_columns s = compress(u, nc, map_columns(nsao, irdim));
    std::vector<double> ao(zu(nc * nc), 0.0), sq, x;
    i64 col = 0, off = 0;
    for (std::size_t g = 0; g < nsao.size(); ++g) {
        const i64 n = nsao[g], deg = irdim[g];
        if (n > 0) {
            sq.assign(zu(n * n), 0.0);
            for (i64 i = 0, k = off; i < n; ++i)
                for (i64 j = 0; j <= i; ++j, ++k) sq[zu(j * n + i)] = sq[zu(i * n + j)] = scale * d[k];
            x.resize(zu(nc * n));
            for (i64 p = 0; p < deg; ++p) {
                const i64 c0 = col + p * n;
                // X = U_p D (nc x n), column j from the nonzeros of every U_p column i.
                std::fill(x.begin(), x.end(), 0.0);
                for (i64 j = 0; j < n; ++j) {
                    double* xj = x.data() + j * nc;
                    const double* dj = sq.data() + j * n;
                    for (i64 i = 0; i < n; ++i) {
                        const double dij = dj[i];
                        if (dij == 0.0) continue;
                        for (i64 e = s.start[zu(c0 + i)]; e < s.start[zu(c0 + i + 1)]; ++e)
                            xj[s.row[zu(e)]] += s.val[zu(e)] * dij;
                    }
                }
                // AO += X U_p^T: column r of AO gains v X(:, j) for each nonzero (r, v) of U_p column j.
                for (i64 j = 0; j < n; ++j) {
                    const double* xj = x.data() + j * nc;
                    for (i64 e = s.start[zu(c0 + j)]; e < s.start[zu(c0 + j + 1)]; ++e) {
                        double* aor = ao.data() + s.row[zu(e)] * nc;
                        const double v = s.val[zu(e)];
                        for (i64 r = 0; r < nc; ++r) aor[r] += v * xj[r];
                    }
                }
            }
        }
        col += n * deg;
        off += n * (n + 1) / 2;
    }
    return ao;
}

void cartesian_to_sao(const std::vector<double>& full, std::span<const i64> nsao, std::span<const i64> irdim,
                      const std::vector<double>& u, i64 nc, double* g) {
    const sparse_columns s = compress(u, nc, map_columns(nsao, irdim));
    i64 col = 0, off = 0;
    std::vector<double> y, sq;
    for (std::size_t ir = 0; ir < nsao.size(); ++ir) {
        const i64 n = nsao[ir], deg = irdim[ir];
        if (n > 0) {
            y.resize(zu(nc * n));
            sq.assign(zu(n * n), 0.0);
            const double w = 1.0 / double(deg);
            for (i64 p = 0; p < deg; ++p) {
                const i64 c0 = col + p * n;
                // Y = F U_p (nc x n): column j from the columns of F at the nonzero rows of U_p column j.
                std::fill(y.begin(), y.end(), 0.0);
                for (i64 j = 0; j < n; ++j) {
                    double* yj = y.data() + j * nc;
                    for (i64 e = s.start[zu(c0 + j)]; e < s.start[zu(c0 + j + 1)]; ++e) {
                        const double* fr = full.data() + s.row[zu(e)] * nc;
                        const double v = s.val[zu(e)];
                        for (i64 r = 0; r < nc; ++r) yj[r] += v * fr[r];
                    }
                }
                // (U_p^T Y)(i, j) over the lower triangle, the only part kept.
                for (i64 j = 0; j < n; ++j) {
                    const double* yj = y.data() + j * nc;
                    for (i64 i = j; i < n; ++i) {
                        double t = 0.0;
                        for (i64 e = s.start[zu(c0 + i)]; e < s.start[zu(c0 + i + 1)]; ++e)
                            t += s.val[zu(e)] * yj[s.row[zu(e)]];
                        sq[zu(j * n + i)] += w * t;
                    }
                }
            }
            for (i64 i = 0, k = off; i < n; ++i)
                for (i64 j = 0; j <= i; ++j, ++k) g[k] = sq[zu(j * n + i)];
        }
        col += n * deg;
        off += n * (n + 1) / 2;
    }
}

} // namespace qx

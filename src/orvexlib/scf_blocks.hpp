#pragma once
// The symmetry blocking that every step of the SCF iteration shares: per irrep n_i SAOs (and as many MOs),
// its degeneracy and label; packed matrices hold one lower triangle per irrep (element (p, q), q <= p, at
// p(p-1)/2 + q of the irrep's block), coefficient sets one square n_i x n_i block per irrep, per-orbital
// data one entry per MO. Irreps with n_i = 0 occupy nothing.
#include <cstdint>
#include <string>
#include <vector>

namespace qx::scf {

using i64 = std::int64_t;

inline std::size_t zu(i64 v) {
    return static_cast<std::size_t>(v);
}

struct sao_blocks {
    std::vector<i64> n;               // SAOs per irrep
    std::vector<i64> deg;             // degeneracy per irrep (weights of the traces)
    std::vector<std::string> labels;  // 4 characters each
    i64 nirrep() const { return i64(n.size()); }
    i64 nmo() const {
        i64 s = 0;
        for (i64 v : n) s += v;
        return s;
    }
    i64 ntri() const {
        i64 s = 0;
        for (i64 v : n) s += v * (v + 1) / 2;
        return s;
    }
    i64 nsq() const {
        i64 s = 0;
        for (i64 v : n) s += v * v;
        return s;
    }
    i64 nmax() const {
        i64 s = 0;
        for (i64 v : n) s = v > s ? v : s;
        return s;
    }
};

// tr(A B) of two packed symmetric blocks of order n: diagonal plus twice the off-diagonal products.
inline double packed_trace(const double* a, const double* b, i64 n) {
    double s = 0.0;
    i64 k = 0;
    for (i64 p = 1; p <= n; ++p) {
        for (i64 q = 1; q < p; ++q, ++k) s += 2.0 * a[k] * b[k];
        s += a[k] * b[k];
        ++k;
    }
    return s;
}

// Packed lower triangle of order n into a full symmetric column-major square, and back (lower half read).
inline void unpack_square(const double* p, double* full, i64 n) {
    i64 k = 0;
    for (i64 i = 0; i < n; ++i)
        for (i64 j = 0; j <= i; ++j, ++k) {
            full[zu(j * n + i)] = p[k];
            full[zu(i * n + j)] = p[k];
        }
}
inline void pack_square(const double* full, double* p, i64 n) {
    i64 k = 0;
    for (i64 i = 0; i < n; ++i)
        for (i64 j = 0; j <= i; ++j, ++k) p[k] = full[zu(j * n + i)];
}

} // namespace qx::scf

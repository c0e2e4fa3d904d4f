#pragma once
// Cartesian index tables of the two-electron engines: one running index over
// l = 0, 1, 2, ... (s is 1), the components of each l in the order of MONOM.
#include <array>
#include <cstdint>
#include <vector>

#include "utilmod/shells.hpp"

namespace qx::eri {

struct index_tables {
    int lmax = 0;                    // tables hold every l = 0 ... lmax
    std::vector<std::int64_t> nfcum; // nfcum[l] = l(l+1)(l+2)/6, l = 0 ... lmax+2
    // per running index n (1-based; entry 0 unused)
    std::vector<int> ex, ey, ez;       // Cartesian exponents
    std::vector<double> exr[3];        // the same as reals, per direction
    std::vector<std::int32_t> down[3]; // n - 1_d; n itself where the exponent is 0
    std::vector<std::int32_t> up[3];   // n + 1_d (l(n) < lmax), else 0
    std::vector<int> bdir;             // 0, 1, 2: axis of the smallest non-zero exponent, later axis on a tie
    std::vector<std::int32_t> bpar;    // n - 1_bdir(n)
    std::vector<int> lof;              // angular momentum of n
    // per direction d the functions n with a non-zero exponent in d, in running order:
    // n, n - 1_d and the exponent; lstart[d][l] is the first entry of angular momentum l
    std::vector<std::int32_t> lowered_n[3], lowered_to[3];
    std::vector<double> lowered_exp[3];
    std::vector<std::int64_t> lstart[3];
    int expo(std::int64_t n, int d) const { return d == 0 ? ex[n] : (d == 1 ? ey[n] : ez[n]); }
};

// Tables up to l = 24, built once on first use and only read afterwards.
const index_tables& tables();

// v holds at least n words afterwards (scratch of the engines: its values are not kept for the caller).
inline void grow(std::vector<double>& v, std::int64_t n) {
    if (static_cast<std::int64_t>(v.size()) < n) v.resize(static_cast<std::size_t>(n));
}

inline std::int64_t nfcum(std::int64_t l) {
    return l * (l + 1) * (l + 2) / 6;
}

// Exponent triples of shell l in the order of MONOM.
std::vector<std::array<int, 3>> monom_order(int l);

} // namespace qx::eri

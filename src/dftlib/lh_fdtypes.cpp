/*
 * Maps pairs of density variables to their place in the 190-entry second-derivative block and
 * applies the product rule to whole records. The diagonal blocks of the six variable groups come
 * first, at positions 1 to 46, then the blocks between different groups up to 190. dd_index
 * computes a position, dd_pairs inverts it once into a table, and add_product walks that table to
 * combine the derivatives of two factors.
 */
#include "dftlib/lh_fdtypes.hpp"

#include <utility>

namespace qx::fdtypes {

namespace {

// Variable groups R, G, T, L, H, J with their sizes; H runs in contraction order.
constexpr std::array<int, 6> gsize{2, 3, 2, 2, 6, 4};
// (group, place in group) of variables 1..19.
constexpr std::array<std::array<int, 2>, nvar> place{{{0, 0},
                                                       {0, 1},
                                                       {1, 0},
                                                       {1, 1},
                                                       {1, 2},
                                                       {2, 0},
                                                       {2, 1},
                                                       {3, 0},
                                                       {3, 1},
                                                       {4, 0},
                                                       {4, 5},
                                                       {4, 1},
                                                       {4, 2},
                                                       {4, 4},
                                                       {4, 3},
                                                       {5, 0},
                                                       {5, 1},
                                                       {5, 2},
                                                       {5, 3}}};
// 0-based starts of the diagonal blocks R x R ... J x J.
constexpr std::array<int, 6> diag_start{0, 3, 9, 12, 15, 36};

int later_count(int g) {
    int n = 0;
    for (int k = g + 1; k < 6; ++k) {
        n += gsize[k];
    }
    return n;
}
int later_offset(int g, int h) { // position of group h's first variable among the variables after group g
    int n = 0;
    for (int k = g + 1; k < h; ++k) {
        n += gsize[k];
    }
    return n;
}

} // namespace

int dd_index(int i, int j) {
    auto [ga, ia] = place[i - 1];
    auto [gb, ib] = place[j - 1];
    // Sorts by group and place, not by variable number, because H is kept in contraction order:
    // variables 11 and 12 sit at places 5 and 1, so the pair (11, 12) is swapped although 11 < 12.
    if (ga > gb || (ga == gb && ia > ib)) {
        std::swap(ga, gb);
        std::swap(ia, ib);
    }
    if (ga == gb) {
        const int n = gsize[ga];
        // Upper triangle of the group's own block, row by row: variables 4 and 5 have n = 3, ia =
        // 1, ib = 2, which gives 3 + 3 - 0 + 1 + 1 = 8.
        return diag_start[ga] + ia * n - ia * (ia - 1) / 2 + (ib - ia) + 1;
    }
    switch (ga) {
    case 0: // rho rows: every later variable
        return 46 + ia * later_count(0) + later_offset(0, gb) + ib + 1;
    case 1:
        return 80 + ia * later_count(1) + later_offset(1, gb) + ib + 1;
    case 2: { // tau rows grouped by partner type
        // The two tau rows share one block per partner group, so the start depends on gb; the
        // steps 122, 126, 138 follow from blocks of 2 x 2 and 2 x 6 entries.
        constexpr std::array<int, 6> start{0, 0, 0, 122, 126, 138};
        return start[gb] + ia * gsize[gb] + ib + 1;
    }
    case 3:
        return 146 + ia * later_count(3) + later_offset(3, gb) + ib + 1;
    default: // H x J
        return 166 + ia * 4 + ib + 1;
    }
}

const std::array<std::array<int, 2>, ndd>& dd_pairs() {
    static const auto table = [] {
        std::array<std::array<int, 2>, ndd> t{};
        for (int i = 1; i <= nvar; ++i) {
            for (int j = i; j <= nvar; ++j) {
                t[dd_index(i, j) - 1] = {i, j};
            }
        }
        return t;
    }();
    return table;
}

// out must not view a or b: its value is updated first, and the derivative sums still read a.f and
// b.f.
void add_product(fd_view out, double s, const fd2& a, const fd2& b) {
    *out.f += s * a.f * b.f;
    if (out.order < 1) {
        return;
    }
    for (int k = 0; k < nvar; ++k) {
        out.d[k] += s * (a.d[k] * b.f + a.f * b.d[k]);
    }
    if (out.order < 2) {
        return;
    }
    const auto& pairs = dd_pairs();
    for (int p = 0; p < ndd; ++p) {
        const int i = pairs[p][0] - 1, j = pairs[p][1] - 1;
        // For i = j the two cross terms coincide and give 2 a_i b_i, so the diagonal needs no
        // special factor.
        out.dd[p] += s * (a.dd[p] * b.f + a.f * b.dd[p] + a.d[i] * b.d[j] + a.d[j] * b.d[i]);
    }
}

} // namespace qx::fdtypes

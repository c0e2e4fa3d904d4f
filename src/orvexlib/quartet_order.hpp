#pragma once
// The two-electron engine takes a quartet (ab|cd) with l(a) >= l(b), l(c) >= l(d) and the pair of higher
// momentum first. A caller asking for (ij|kl) in its own order turns the quartet round for the engine and
// the block back afterwards; both Fock builds (electronic and nuclear-electronic) do it this way.
#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace qx {

// pos[p] is the caller's position (0 i, 1 j, 2 k, 3 l) that the engine sees at its position p, from the
// l + 1 of the four shells in the caller's order.
constexpr std::array<int, 4> engine_order(const std::array<std::int64_t, 4>& l1) {
    std::array<int, 4> pos{0, 1, 2, 3};
    const auto at = [&](int p) { return l1[static_cast<std::size_t>(pos[static_cast<std::size_t>(p)])]; };
    if (at(1) > at(0)) std::swap(pos[0], pos[1]);
    if (at(3) > at(2)) std::swap(pos[2], pos[3]);
    if (at(0) < at(2) || (at(0) == at(2) && at(1) < at(3))) {
        std::swap(pos[0], pos[2]);
        std::swap(pos[1], pos[3]);
    }
    return pos;
}

// Where the caller's functions i, j, k and l step in the engine's block (its (d, c, b, a) order, d fastest)
// of the quartet turned by pos; n holds the caller's function counts of i, j, k, l. A consumer that indexes
// the block by these strides reads it as it comes from the engine.
constexpr std::array<std::int64_t, 4> engine_strides(const std::array<std::int64_t, 4>& n,
                                                     const std::array<int, 4>& pos) {
    const auto u = [](int p) { return static_cast<std::size_t>(p); };
    std::array<std::int64_t, 4> s{};
    s[u(pos[3])] = 1;
    s[u(pos[2])] = n[u(pos[3])];
    s[u(pos[1])] = n[u(pos[2])] * n[u(pos[3])];
    s[u(pos[0])] = n[u(pos[1])] * n[u(pos[2])] * n[u(pos[3])];
    return s;
}

// The engine's block v of the quartet turned by pos, into G(l, k, j, i) of the caller; n holds the caller's
// function counts of i, j, k, l.
inline void unturn_block(const double* v, const std::array<std::int64_t, 4>& n, const std::array<int, 4>& pos,
                         double* g) {
    using i64 = std::int64_t;
    const std::array<i64, 4> stride{n[1] * n[2] * n[3], n[2] * n[3], n[3], 1};
    const auto u = [](int p) { return static_cast<std::size_t>(p); };
    const i64 na = n[u(pos[0])], nb = n[u(pos[1])], nc = n[u(pos[2])], nd = n[u(pos[3])];
    const i64 sa = stride[u(pos[0])], sb = stride[u(pos[1])], sc = stride[u(pos[2])], sd = stride[u(pos[3])];
    for (i64 ia = 0; ia < na; ++ia)
        for (i64 ib = 0; ib < nb; ++ib)
            for (i64 ic = 0; ic < nc; ++ic)
                for (i64 id = 0; id < nd; ++id)
                    g[ia * sa + ib * sb + ic * sc + id * sd] = *v++;
}

} // namespace qx

/*
 * Turns steps on Cartesian exponents into integer lookups. The component order of each angular
 * momentum, set by monom_order, fixes the running index, and build derives every other table from
 * that numbering. It fills the exponents of all l first, since the neighbour searches look in the
 * lists of l - 1 and l + 1. The parent choice and the compact lists per direction then read those
 * neighbours. One shared constant instance is handed out by tables.
 */
#include "intlib/eri_tables.hpp"

#include <algorithm>

namespace qx::eri {

// Runs through the sorted exponent patterns and places each on the axes in a fixed order. For l =
// 2 this gives xx, yy, zz, xy, xz, yz.
std::vector<std::array<int, 3>> monom_order(int l) {
    std::vector<std::array<int, 3>> out;
    // patterns a >= b >= c, by falling a then falling b
    for (int a = l; a >= 0; --a)
        for (int b = std::min(a, l - a); b >= 0; --b) {
            int c = l - a - b;
            // Such a pattern is not sorted and appears under another a, b: for l = 2, (1, 0, 1) is
            // the pattern (1, 1, 0).
            if (c > b) continue;
            if (a == b) {
                if (b == c) {
                    out.push_back({a, a, a});
                    continue;
                }
                // the two largest go by the pair of axes that hold them: xy, xz, yz
                const int pairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
                for (auto& p : pairs) {
                    std::array<int, 3> e{c, c, c};
                    e[p[0]] = a;
                    e[p[1]] = a;
                    out.push_back(e);
                }
                continue;
            }
            for (int i = 0; i < 3; ++i) {
                // j and k are the two other axes in rising order, so (2, 1, 0) gives xxy, xxz,
                // yyx, yyz, zzx, zzy.
                int j = (i == 0) ? 1 : 0;
                int k = (i == 2) ? 1 : 2;
                std::array<int, 3> e{};
                e[i] = a;
                if (b == c) {
                    e[j] = b;
                    e[k] = c;
                    out.push_back(e);
                } else {
                    e[j] = b;
                    e[k] = c;
                    out.push_back(e);
                    e[j] = c;
                    e[k] = b;
                    out.push_back(e);
                }
            }
        }
    return out;
}

namespace {

index_tables build(int lmax) {
    index_tables t;
    t.lmax = lmax;
    t.nfcum.resize(lmax + 3);
    for (int l = 0; l <= lmax + 2; ++l)
        t.nfcum[l] = nfcum(l);
    // Number of functions with l up to lmax, 2925 for lmax = 24; the arrays get one more entry
    // because indices start at 1.
    const std::int64_t n = t.nfcum[lmax + 1];
    t.ex.assign(n + 1, 0);
    t.ey.assign(n + 1, 0);
    t.ez.assign(n + 1, 0);
    for (auto& v : t.down)
        v.assign(n + 1, 0);
    for (auto& v : t.up)
        v.assign(n + 1, 0);
    t.bdir.assign(n + 1, 0);
    t.bpar.assign(n + 1, 0);
    t.lof.assign(n + 1, 0);
    std::vector<std::vector<std::array<int, 3>>> orders(lmax + 1);
    for (int l = 0; l <= lmax; ++l) {
        orders[l] = monom_order(l);
        for (std::size_t k = 0; k < orders[l].size(); ++k) {
            std::int64_t idx = t.nfcum[l] + 1 + static_cast<std::int64_t>(k);
            t.ex[idx] = orders[l][k][0];
            t.ey[idx] = orders[l][k][1];
            t.ez[idx] = orders[l][k][2];
            t.lof[idx] = l;
        }
    }
    auto find = [&](int x, int y, int z) -> std::int32_t {
        int l = x + y + z;
        const auto& o = orders[l];
        for (std::size_t k = 0; k < o.size(); ++k)
            if (o[k][0] == x && o[k][1] == y && o[k][2] == z)
                return static_cast<std::int32_t>(t.nfcum[l] + 1 + k);
        return 0;
    };
    for (auto& v : t.exr)
        v.assign(n + 1, 0.0);
    for (std::int64_t i = 1; i <= n; ++i) {
        int e[3] = {t.ex[i], t.ey[i], t.ez[i]};
        for (int d = 0; d < 3; ++d)
            t.exr[d][i] = e[d];
        for (int d = 0; d < 3; ++d) {
            if (e[d] > 0) {
                int f[3] = {e[0], e[1], e[2]};
                --f[d];
                t.down[d][i] = find(f[0], f[1], f[2]);
            } else {
                t.down[d][i] = static_cast<std::int32_t>(i);
            }
            // At lmax the search would read past the end of orders, so up stays 0 there.
            if (t.lof[i] < lmax) {
                int f[3] = {e[0], e[1], e[2]};
                ++f[d];
                t.up[d][i] = find(f[0], f[1], f[2]);
            }
        }
        // The s function has no exponent to lower, so it keeps 0 in bdir and bpar.
        if (i >= 2) {
            int best = -1;
            for (int d = 0; d < 3; ++d)
                if (e[d] > 0 && (best < 0 || e[d] <= e[best])) best = d;
            t.bdir[i] = best;
            t.bpar[i] = t.down[best][i];
        }
    }
    for (int d = 0; d < 3; ++d) {
        t.lstart[d].assign(lmax + 2, 0);
        int l = 0;
        for (std::int64_t i = 1; i <= n; ++i) {
            // Records the list length before the first function of each l is added. In direction
            // x, s adds nothing and p adds one entry, so l = 0, 1, 2 start at 0, 0, 1.
            while (l <= t.lof[i])
                t.lstart[d][l++] = static_cast<std::int64_t>(t.lowered_n[d].size());
            if (t.exr[d][i] > 0) {
                t.lowered_n[d].push_back(static_cast<std::int32_t>(i));
                t.lowered_to[d].push_back(t.down[d][i]);
                t.lowered_exp[d].push_back(t.exr[d][i]);
            }
        }
        // Closes the last range, so the entries of l run from lstart[d][l] up to lstart[d][l + 1],
        // also for l = lmax.
        while (l <= lmax + 1)
            t.lstart[d][l++] = static_cast<std::int64_t>(t.lowered_n[d].size());
    }
    return t;
}

} // namespace

const index_tables& tables() {
    // Initialisation of a local static is thread-safe, so concurrent first callers wait for one
    // build.
    static const index_tables t = build(24);
    return t;
}

} // namespace qx::eri

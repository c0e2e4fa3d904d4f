/*
 * Builds the index tables that let recursions step between Cartesian components without searching.
 * indgen numbers all monomials up to degree lqq and records for each its neighbours one degree
 * down and up, a preferred step direction and, where needed, the component two steps down. The
 * result is one process-wide object rebuilt in place, so a later call changes what earlier
 * references see, including its maximum degree.
 */
#include "intlib/indgen.hpp"

#include "intlib/binominit.hpp"
#include "utilib/quit.hpp"
#include "utilmod/monom.hpp"

namespace qx {

index_tables& global_index_tables() {
    static index_tables t;
    return t;
}

const index_tables& indgen(std::int64_t lqq) {
    if (lqq > indgen_max_degree) quit("lqq>lqm2 in <indgen>");
    auto& t = global_index_tables();
    t.lqq = lqq;
    // Components of all degrees below l, thus the offset of degree l: 0, 1, 4, 10 for l = 0 to 3.
    const auto ioffl = [](std::int64_t l) { return l * (l + 1) * (l + 2) / 6; };
    t.ioffl.assign(static_cast<std::size_t>(std::max<std::int64_t>(lqq + 2, 1)), 0);
    if (lqq < 0) {
        t.ioffl.back() = ioffl(lqq + 1);
        t.xyzexp.clear();
        t.idirec.clear();
        t.iparnt.clear();
        t.lowidx.clear();
        t.upidx.clear();
        t.uprel.clear();
        t.isecnd.clear();
        t.igrand.clear();
        t.isecfc.clear();
        return t;
    }
    // For lqq = 2, n = 10 covers s, p and d, and nlow = 4 covers s and p, the components whose
    // raised neighbours are still in the tables.
    const std::int64_t n = ioffl(lqq + 1), nlow = ioffl(lqq);
    std::vector<std::int64_t> ix(static_cast<std::size_t>(n)), iy(ix.size()), iz(ix.size());
    constexpr std::int64_t m = indgen_max_degree;
    std::vector<std::int64_t> look(static_cast<std::size_t>((m + 1) * (m + 1) * (m + 1)), 0);
    std::int64_t nft = 0;
    monom(lqq + 1, nft, ix.data(), iy.data(), iz.data(), look.data(), n, m, 1);
    // number (from 1) of the monomial with exponents e
    const auto number = [&](std::int64_t a, std::int64_t b, std::int64_t c) {
        return look[static_cast<std::size_t>(a + (m + 1) * b + (m + 1) * (m + 1) * c)] + 1;
    };
    t.xyzexp.assign(static_cast<std::size_t>(n), {});
    t.idirec.assign(static_cast<std::size_t>(n), 1);
    t.iparnt.assign(static_cast<std::size_t>(n), 1);
    t.lowidx.assign(static_cast<std::size_t>(n), {});
    t.upidx.assign(static_cast<std::size_t>(nlow), {});
    t.uprel.assign(static_cast<std::size_t>(nlow), {});
    t.nsecnd.fill(0);
    t.isecnd.clear();
    t.igrand.clear();
    t.isecfc.clear();
    for (std::int64_t l = 0; l <= lqq + 1; ++l)
        t.ioffl[static_cast<std::size_t>(l)] = ioffl(l);
    // Where an exponent is zero there is no lower neighbour, and lowidx repeats the last number
    // found, possibly from the previous component. Such entries are valid indices without meaning;
    // the start value 1 covers s.
    std::int64_t carry = 1;
    for (std::int64_t w = 1; w <= n; ++w) {
        const auto u = static_cast<std::size_t>(w - 1);
        const std::array<std::int64_t, 3> e = {ix[u], iy[u], iz[u]};
        const std::int64_t l = e[0] + e[1] + e[2];
        // step direction: smallest positive exponent, the last of equal ones
        std::int64_t dir = 1, best = -1;
        // The smallest exponent is taken so that the two-step term, with factor best - 1, drops
        // out as often as possible. (2,1,1) steps along z with best = 1 and needs none; (2,2,0)
        // steps along y with best = 2, factor 1 and grandparent (2,0,0).
        for (int d = 0; d < 3; ++d)
            if (e[static_cast<std::size_t>(d)] > 0 && (best < 0 || e[static_cast<std::size_t>(d)] <= best)) {
                best = e[static_cast<std::size_t>(d)];
                dir = d + 1;
            }
        t.idirec[u] = dir;
        if (best >= 2) {
            ++t.nsecnd[static_cast<std::size_t>(l)];
            auto g = e;
            g[static_cast<std::size_t>(dir - 1)] -= 2;
            t.isecnd.push_back(w);
            t.igrand.push_back(number(g[0], g[1], g[2]));
            t.isecfc.push_back(best - 1);
        }
        for (int d = 0; d < 3; ++d) {
            if (e[static_cast<std::size_t>(d)] > 0) {
                auto g = e;
                --g[static_cast<std::size_t>(d)];
                carry = number(g[0], g[1], g[2]);
            }
            t.lowidx[u][static_cast<std::size_t>(d)] = carry;
            t.xyzexp[u][static_cast<std::size_t>(d)] = static_cast<double>(e[static_cast<std::size_t>(d)]);
        }
        // For s no direction is found, dir stays 1 and the parent is component 1, s itself.
        t.iparnt[u] = t.lowidx[u][static_cast<std::size_t>(dir - 1)];
        if (l < lqq) {
            for (int d = 0; d < 3; ++d) {
                auto g = e;
                ++g[static_cast<std::size_t>(d)];
                const std::int64_t up = number(g[0], g[1], g[2]);
                t.upidx[u][static_cast<std::size_t>(d)] = up;
                // Position within degree l + 1, from 0: for s the raised numbers 2 to 4 become 0
                // to 2.
                t.uprel[u][static_cast<std::size_t>(d)] = up - ioffl(l + 1) - 1;
            }
        }
    }
    // Reached only for lqq >= 0; the branch for negative degrees returns earlier.
    wkbinominit(global_binomials(), global_binomial_order);
    return t;
}

} // namespace qx

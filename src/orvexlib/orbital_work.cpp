/*
 * Computes where the five blocks of the work array start and how long it is, allocating nothing;
 * the master lays them end to end, a worker keeps three.
 */
#include "orvexlib/orbital_work.hpp"

#include <algorithm>

namespace qx {

orbital_work_layout orbital_work(const orbital_work_sizes& z, std::int64_t sao_floor, bool parallel,
                                 bool master) {
    const auto pos = [](std::int64_t n) { return std::max<std::int64_t>(n, 0); };
    orbital_work_layout w;
    if (!master) {
        // a worker only gathers Fock contributions: block 2, then block 1, then the pair block
        const std::int64_t n = pos(z.nifod + 4);
        // With nifod 10 and nshpair 6, n is 14: the starts are 15, 1 and 29, the length 34.
        w.start = {n + 1, 1, -999, -999, 2 * n + 1};
        w.length = pos(2 * z.nifod + z.nshpair + 8);
        return w;
    }
    std::int64_t m2 = std::max({z.nmocoeft, std::max(z.nsaotrit, sao_floor), z.nifod});
    if (parallel) m2 = std::max(m2, z.nifod + 4);
    const std::array<std::int64_t, 5> len{pos(z.nifod + 4), pos(m2), pos(z.nsaotri * z.nshtype),
                                          pos(z.nsaomax), pos(std::max(z.nbfao, z.nshpair) + z.nmocoef)};
    std::int64_t start = 1;
    // An empty block shares its start with the next.
    for (std::size_t b = 0; b < len.size(); ++b) {
        w.start[b] = start;
        start += len[b];
    }
    w.length = start - 1;
    return w;
}

} // namespace qx

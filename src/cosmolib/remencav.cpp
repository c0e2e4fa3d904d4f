/*
 * Splits the segments into connected pieces by passing labels between near neighbours until a full
 * sweep changes none, then counts the segments per label. Unless only the counts are wanted, it
 * packs the largest piece to the front of the parallel arrays, which keep their lengths, so
 * entries past the new nps are stale.
 */
#include "cosmolib/remencav.hpp"

#include <algorithm>
#include <cmath>

namespace qx::cosmo {

void remencav(std::vector<double>& cosurf, std::vector<std::int64_t>& iatsp, std::vector<std::int64_t>& nar,
              std::vector<double>& ar, std::vector<std::int64_t>& nsetf, std::int64_t& nps, std::int64_t& npspher,
              std::int64_t ldim, std::int64_t& ncav, std::int64_t& nbig, bool check_only) {
    using i64 = std::int64_t;
    ncav = 0;
    nbig = 0;
    if (nps < 1) {
        if (!check_only) {
            nps = 0;
            npspher = 0;
        }
        return;
    }
    const auto n = std::size_t(nps);
    std::vector<i64> label(n), count(n, 0);
    for (std::size_t k = 0; k < n; ++k) label[k] = i64(k + 1);
    auto at = [&](std::size_t k, int c) { return cosurf[std::size_t(ldim) * k + std::size_t(c)]; };
    for (bool merged = true; merged;) {
        merged = false;
        for (std::size_t j = 1; j < n; ++j)
            for (std::size_t k = 0; k < j; ++k) {
                if (label[j] == label[k]) continue;
                const double dx = at(j, 0) - at(k, 0), dy = at(j, 1) - at(k, 1), dz = at(j, 2) - at(k, 2);
                // A gap of exactly 1.9 does not join two segments; 3.61 is 1.9 squared.
                if (std::max({std::abs(dx), std::abs(dy), std::abs(dz)}) < 1.9 && dx * dx + dy * dy + dz * dz < 3.61) {
                    // Labels only fall, so the sweeps end, with each piece bearing its lowest
                    // segment number.
                    const i64 m = std::min(label[j], label[k]);
                    label[j] = label[k] = m;
                    merged = true;
                }
            }
    }
    i64 g = 0;
    for (std::size_t k = 0; k < n; ++k) {
        i64& c = count[std::size_t(label[k] - 1)];
        if (c == 0) ++ncav;
        ++c;
        // On a tie the piece that reaches the maximum first wins: labels 1, 2, 2, 1 keep piece 2.
        if (c > nbig) {
            nbig = c;
            g = label[k];
        }
    }
    if (check_only) return;
    std::size_t l = 0;
    i64 kept_sphere = 0;
    for (std::size_t k = 0; k < n; ++k) {
        if (label[k] != g) continue;
        // l never passes k, so this forward copy overwrites nothing still to be read.
        for (i64 c = 0; c < ldim; ++c) cosurf[std::size_t(ldim) * l + std::size_t(c)] = cosurf[std::size_t(ldim) * k + std::size_t(c)];
        iatsp[l] = iatsp[k];
        nar[l] = nar[k];
        ar[l] = ar[k];
        nsetf[l] = nsetf[k];
        if (i64(k + 1) <= npspher) ++kept_sphere;
        ++l;
    }
    nps = i64(l);
    npspher = kept_sphere;
}

} // namespace qx::cosmo

/*
 * Builds running-sum offset tables for triangular storage, cuts weighted items into contiguous
 * ranges and averages points without weights. The functions share no state; the caller sizes the
 * tables, n + 1 entries for ipq and the sum of dims plus one for ifo.
 */
#include "utilmod/packed_index.hpp"

namespace qx {

void setipq(std::int64_t* ipq, std::int64_t n) {
    ipq[0] = 0;
    for (std::int64_t i = 1; i <= n; ++i)
        ipq[i] = ipq[i - 1] + i;
}

// A row is as long as all blocks up to its own: dims {2, 3} give ifo 0, 2, 4, 9, 14, 19.
void setifo(std::int64_t* ifo, const std::vector<std::int64_t>& dims) {
    ifo[0] = 0;
    std::int64_t m = 0, s = 0;
    for (auto d : dims) {
        s += d;
        for (std::int64_t k = 0; k < d; ++k, ++m)
            ifo[m + 1] = ifo[m] + s;
    }
}

void onetsk(std::int64_t& first, std::int64_t& last, std::int64_t rank, std::int64_t nprocs,
            std::int64_t mode, std::int64_t nitems, const std::int64_t* index, const std::int64_t* ca,
            const std::int64_t* cb) {
    auto counted = [&](std::int64_t i) { return mode < 2 || index[i - 1] <= i; };
    auto cost = [&](std::int64_t i) { return ca[i - 1] * cb[i - 1] * (cb[i - 1] == 1 ? 2 : 1); };
    std::int64_t total = 0;
    for (std::int64_t i = 1; i <= nitems; ++i)
        if (counted(i)) total += cost(i);
    std::vector<std::int64_t> ends = {0};
    const std::int64_t p = nprocs < 1 ? 1 : nprocs;
    std::int64_t run = 0, target = total;
    for (std::int64_t i = 1; i <= nitems; ++i) {
        if (counted(i)) run += cost(i);
        // Range k closes once the running cost reaches k * total / p: four items of cost 1 on two
        // processes end at 2 and 4.
        if (run >= target / p || i == nitems) {
            ends.push_back(i);
            target += total;
        }
    }
    // Uncounted items at the tail can add a range too many; the last one kept then takes them.
    if (std::int64_t(ends.size()) - 1 > p) {
        ends.resize(std::size_t(p) + 1);
        ends.back() = nitems;
    }
    if (rank >= 0 && rank + 1 < std::int64_t(ends.size())) {
        first = ends[std::size_t(rank)] + 1;
        last = ends[std::size_t(rank) + 1];
    } else {
        first = 0;
        last = -1;
    }
}

void cofmas(const double* xyz, std::int64_t n, double& x, double& y, double& z) {
    x = y = z = 0.0;
    if (n < 1) return;
    for (std::int64_t i = 0; i < n; ++i) {
        x += xyz[3 * i];
        y += xyz[3 * i + 1];
        z += xyz[3 * i + 2];
    }
    x /= double(n);
    y /= double(n);
    z /= double(n);
}

} // namespace qx

/*
 * Two independent ways to cut indices counted from 1 into consecutive batches: batchit divides by
 * number of elements and returns the piece of one batch for several ranges, while batchitlb
 * divides by summed cost and fills in all batches in one pass.
 */
#include "utilib/batching.hpp"

#include "utilib/quit.hpp"

namespace qx {

void batchit(std::span<std::int64_t> first, std::span<std::int64_t> length, std::int64_t ib,
             std::int64_t nbatch, std::span<const std::int64_t> range_len, std::int64_t n) {
    if (nbatch < 1) quit("batchit: number of batches must be at least 1");
    for (std::int64_t i = 0; i < n; ++i) {
        const std::int64_t L = range_len[static_cast<std::size_t>(i)];
        const std::int64_t q = L / nbatch;
        // m is the number of short batches. For L = 10 and nbatch = 4, q = 2 and m = 12 - 10 = 2,
        // so batches 1 to 4 get 2, 2, 3, 3 elements.
        const std::int64_t m = nbatch * (q + 1) - L;
        auto& f = first[static_cast<std::size_t>(i)];
        auto& len = length[static_cast<std::size_t>(i)];
        if (ib <= m) {
            len = q;
            f = (ib - 1) * q + 1;
        } else {
            len = q + 1;
            // The last term counts the longer batches before this one: in that example batch 4
            // starts at 3 * 2 + 1 + 1 = 8.
            f = (ib - 1) * q + 1 + (ib - m - 1);
        }
    }
}

void batchitlb(std::span<std::int64_t> first, std::span<std::int64_t> length, std::span<const double> cost,
               std::int64_t nbatch, std::int64_t n) {
    if (nbatch < 1 || static_cast<std::int64_t>(first.size()) < nbatch ||
        static_cast<std::int64_t>(length.size()) < nbatch)
        quit("batchitlb: number of batches must be at least 1 and fit the batch arrays");
    if (n > static_cast<std::int64_t>(cost.size())) quit("batchitlb: fewer costs than tasks");
    first[0] = 1;
    length[0] = 0;
    std::int64_t b = 1; // current batch, from 1
    if (n >= 1) {
        double total = 0.0;
        for (std::int64_t t = 0; t < n; ++t)
            total += cost[static_cast<std::size_t>(t)];
        const double share = total / static_cast<double>(nbatch);
        double s = 0.0;
        for (std::int64_t t = 1; t <= n; ++t) {
            const double c = cost[static_cast<std::size_t>(t - 1)];
            // The summed cost at which batch b should end. A task opens the next batch when its
            // midpoint lies beyond that: costs 1, 1, 1, 3 in 2 batches give a share of 3, and task
            // 4 with midpoint 4.5 starts batch 2.
            const double target = static_cast<double>(b) * share;
            // Rounding in the running sum could ask for a batch beyond the last one; the remaining
            // tasks then stay in the last batch instead of being written past the arrays.
            if (0.5 * c > target - s && b < nbatch) {
                // A task closes at most one batch, which may be empty: costs 10, 1, 1 in 3 batches
                // give lengths 0, 1, 2.
                length[static_cast<std::size_t>(b - 1)] = t - first[static_cast<std::size_t>(b - 1)];
                ++b;
                first[static_cast<std::size_t>(b - 1)] = t;
            }
            s += c;
        }
    }
    // The last opened batch takes all remaining tasks; for n = 0 its length is 0.
    length[static_cast<std::size_t>(b - 1)] = n - first[static_cast<std::size_t>(b - 1)] + 1;
    for (std::int64_t k = b + 1; k <= nbatch; ++k) {
        first[static_cast<std::size_t>(k - 1)] = n;
        length[static_cast<std::size_t>(k - 1)] = 0;
    }
}

} // namespace qx

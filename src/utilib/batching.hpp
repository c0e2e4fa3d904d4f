#pragma once
// Cutting work into consecutive batches, one per worker.
#include <cstdint>
#include <span>

namespace qx {

// For each range i of length range_len[i] (the indices 1..L), the piece of batch ib (1 <= ib <= nbatch):
// first[i] and length[i]. The first batches get L div nbatch elements, the last L mod nbatch one more.
void batchit(std::span<std::int64_t> first, std::span<std::int64_t> length, std::int64_t ib, std::int64_t nbatch,
             std::span<const std::int64_t> range_len, std::int64_t n);

// Splits tasks 1..n with the given costs into nbatch consecutive batches of about equal summed cost:
// batch b covers first[b-1] .. first[b-1] + length[b-1] - 1. first and length hold at least nbatch
// entries and are never written beyond nbatch.
void batchitlb(std::span<std::int64_t> first, std::span<std::int64_t> length, std::span<const double> cost,
               std::int64_t nbatch, std::int64_t n);

} // namespace qx

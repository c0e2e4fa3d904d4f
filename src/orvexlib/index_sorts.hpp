#pragma once
// Sorts of the output layer. The idxsortx family sorts a list of reals in place and carries every move
// over to a companion list of integers (filled by the caller, as a rule with 1..n), so the caller learns
// where each value came from. sorti leaves the values alone and returns an index list that orders them
// from the largest to the smallest.
//
// All lists are used from position 1 to n; n below 2 leaves them unchanged.
#include <cstdint>
#include <span>

namespace qx {

// mode > 0 ascending, mode < 0 descending; n of 10 or more goes to the quicksort of that direction,
// smaller n to the straight insertion. mode 0 stops the run.
void idxsortx(std::span<double> values, std::span<std::int64_t> companion, std::int64_t n, std::int64_t mode);

// Straight insertion: stable, and a NaN never moves down past anything.
void idxsortx_is_asc(std::span<double> values, std::span<std::int64_t> companion, std::int64_t n);
void idxsortx_is_dsc(std::span<double> values, std::span<std::int64_t> companion, std::int64_t n);

// Median-of-three quicksort with an explicit stack of at most 24 waiting ranges (a deeper stack stops
// the run with "too small stack size in isort_qs"); ranges of at most 11 values are left to an insertion
// pass over the whole list.
void idxsortx_qs_asc(std::span<double> values, std::span<std::int64_t> companion, std::int64_t n);
void idxsortx_qs_dsc(std::span<double> values, std::span<std::int64_t> companion, std::int64_t n);

// index(1..n) ordering values(1..n) from the largest to the smallest (a bubble sort over the indices:
// equal values are exchanged on every comparison). n < 1 leaves index untouched.
void sorti(std::int64_t n, std::span<const double> values, std::span<std::int64_t> index);

} // namespace qx

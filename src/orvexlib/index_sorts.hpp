#pragma once
// Sorts of the output layer. The idxsortx family sorts a list of reals in place and carries every move
// over to a companion list of integers (filled by the caller, as a rule with 1..n), so the caller learns
// where each value came from. sorti, which leaves the values alone and returns an index list that orders
// them from the largest to the smallest, is shared with the foundation (algebralib/sorting.hpp).
//
// All lists are used from position 1 to n; n below 2 leaves them unchanged.
#include <cstdint>
#include <span>

#include "algebralib/sorting.hpp"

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

} // namespace qx

#pragma once
// Iteration histories of grid-sized arrays of the exchange-correlation drivers' incremental mode, one
// history per unit (open for sequential unformatted access by the caller): record k holds the array of
// iteration k. Writing with count 1 starts the history anew; reading with count k returns
// scale * sum_{i<k} weights[i-1] * record i (count 1 and 2 read record 1 alone).
#include <cstdint>

namespace qx {

void rw_diff_array(double* array, const double* weights, double scale, bool write, std::int64_t n,
                   std::int64_t count, std::int64_t unit);

} // namespace qx

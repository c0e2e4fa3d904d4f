#pragma once
// The only door of the suite's own code to the OpenMP run time.
#include <cstdint>

namespace qx {

void set_num_threads(std::int64_t n);
std::int64_t get_num_threads();
std::int64_t get_max_threads();
std::int64_t get_thread_num();
std::int64_t get_num_procs();
void set_dynamic(bool flag);
bool get_dynamic();
bool in_parallel();
void set_nested(bool flag);
bool cpu_time_omp_accu();
bool have_omp();

// Opens a team of the current thread count and returns the sum of the thread numbers that ran in it
// (n(n-1)/2 when all n requested threads took part).
std::int64_t team_thread_number_sum();

} // namespace qx

/*
 * Wraps the OpenMP run time in 64-bit integers and bools, so callers never handle its int flags.
 */
#include "utilib/omp_threads.hpp"

#include <climits>
#include <omp.h>

namespace qx {

namespace {
int to_int(std::int64_t n) {
    // Clamps rather than wraps: 5000000000 gives INT_MAX, where a plain narrowing to 32 bits would
    // leave 705032704.
    return n > INT_MAX ? INT_MAX : (n < INT_MIN ? INT_MIN : static_cast<int>(n));
}
} // namespace

void set_num_threads(std::int64_t n) {
    omp_set_num_threads(to_int(n));
}
std::int64_t get_num_threads() {
    return omp_get_num_threads();
}
std::int64_t get_max_threads() {
    return omp_get_max_threads();
}
std::int64_t get_thread_num() {
    return omp_get_thread_num();
}
std::int64_t get_num_procs() {
    return omp_get_num_procs();
}
void set_dynamic(bool flag) {
    omp_set_dynamic(flag ? 1 : 0);
}
bool get_dynamic() {
    return omp_get_dynamic() != 0;
}
bool in_parallel() {
    return omp_in_parallel() != 0;
}
void set_nested(bool flag) {
    omp_set_max_active_levels(flag ? INT_MAX : 1);
}
bool cpu_time_omp_accu() {
    return true;
}
bool have_omp() {
    return true;
}

std::int64_t team_thread_number_sum() {
    std::int64_t s = 0;
#pragma omp parallel reduction(+ : s)
    // Each member adds into its own s starting at 0; four threads give 0+1+2+3 = 6.
    s += omp_get_thread_num();
    return s;
}

} // namespace qx

#pragma once
// The process-level worker layer: with one worker, the master itself, the shared task loop is never
// entered and every collective of the workers returns the master's own data.
#include <cstdint>

namespace qx {

namespace kwx_parallel {
// Sets the math library to one thread and the worker count (and n) to 1, whatever was asked.
void init_parallel(std::int64_t& n, bool switch1, bool switch2);
bool inquire_parallel();
std::int64_t inquire_ncpus();
std::int64_t smp_fork(std::int64_t nworkers);
void nextval_server();
std::int64_t get_nextval();
void nextval_done();
void smp_globalsum(double* array, std::int64_t n, std::int64_t a, std::int64_t b);
void smp_wait();
[[noreturn]] void smp_suicide();
} // namespace kwx_parallel

void smp_fork_helper(std::int64_t count, std::int64_t& worker);
[[noreturn]] void smp_exit_helper();

} // namespace qx

#include "pdummylib/kwx_parallel.hpp"

#include "pdummylib/blas_threads.hpp"
#include "utilib/fortran_unit.hpp"

#include <cstdio>
#include <ostream>
#include <unistd.h>

namespace qx {

namespace {
std::int64_t worker_count = 1;
bool parallel_flag = false;
} // namespace

namespace kwx_parallel {

void init_parallel(std::int64_t& n, bool, bool) {
    blas_set_num_threads(1);
    worker_count = 1;
    n = 1;
}
bool inquire_parallel() {
    return parallel_flag;
}
std::int64_t inquire_ncpus() {
    return worker_count;
}
std::int64_t smp_fork(std::int64_t nworkers) {
    // a forked worker must not write the run's buffered lines a second time
    fio::output_stream().flush();
    std::int64_t worker = 0;
    smp_fork_helper(nworkers, worker);
    return worker;
}
void nextval_server() {}
// With one worker nothing hands out task numbers; a caller that asks anyway gets the first task.
std::int64_t get_nextval() {
    return 1;
}
void nextval_done() {}
void smp_globalsum(double*, std::int64_t, std::int64_t, std::int64_t) {}
void smp_wait() {}
[[noreturn]] void smp_suicide() {
    smp_exit_helper();
}

} // namespace kwx_parallel

void smp_fork_helper(std::int64_t, std::int64_t& worker) {
    worker = 0;
}
[[noreturn]] void smp_exit_helper() {
    _exit(0);
}

} // namespace qx

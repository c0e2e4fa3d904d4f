#pragma once
// Thread control of the math library. The library offers a thread count only; the dynamic-adjustment
// switch that the suite's routines save and restore is kept here as a flag of our own.
#include <cstdint>

namespace qx {

std::int64_t blas_get_max_threads();
void blas_set_num_threads(std::int64_t n);
bool blas_get_dynamic();
void blas_set_dynamic(bool on);

// Sets the math library to `threads` threads with dynamic adjustment on for the lifetime of the object
// and puts back the settings found at construction, also when a fatal stop unwinds through it.
// A count of 0 or less leaves the settings alone.
class blas_thread_scope {
public:
    explicit blas_thread_scope(std::int64_t threads);
    ~blas_thread_scope();
    blas_thread_scope(const blas_thread_scope&) = delete;
    blas_thread_scope& operator=(const blas_thread_scope&) = delete;
    bool active() const { return active_; }
    std::int64_t saved_threads() const { return saved_threads_; }
    bool saved_dynamic() const { return saved_dynamic_; }

private:
    bool active_ = false;
    std::int64_t saved_threads_ = 0;
    bool saved_dynamic_ = false;
};

} // namespace qx

/*
 * Wraps the OpenBLAS thread count and a flag of its own, and lets a scope object change both and
 * restore them on destruction.
 */
#include "pdummylib/blas_threads.hpp"

#include <algorithm>
#include <atomic>
#include <limits>

extern "C" {
int openblas_get_num_threads(void);
void openblas_set_num_threads(int);
}

namespace qx {

namespace {
// Read and written only by the two functions below; it is never passed on to OpenBLAS.
std::atomic<bool> dynamic_flag{false};
}

std::int64_t blas_get_max_threads() { return openblas_get_num_threads(); }

void blas_set_num_threads(std::int64_t n) {
    // The library treats a count below 1 as "all cores"; clamp so that the request means what it says.
    const std::int64_t c = std::clamp<std::int64_t>(n, 1, std::numeric_limits<int>::max());
    openblas_set_num_threads(static_cast<int>(c));
}

bool blas_get_dynamic() { return dynamic_flag.load(); }
void blas_set_dynamic(bool on) { dynamic_flag.store(on); }

blas_thread_scope::blas_thread_scope(std::int64_t threads) {
    // active_ stays false here, so the destructor restores nothing.
    if (threads <= 0) return;
    // Both settings must be read before the setters below overwrite them.
    saved_threads_ = blas_get_max_threads();
    saved_dynamic_ = blas_get_dynamic();
    active_ = true;
    blas_set_num_threads(threads);
    blas_set_dynamic(true);
}

blas_thread_scope::~blas_thread_scope() {
    if (!active_) return;
    blas_set_num_threads(saved_threads_);
    blas_set_dynamic(saved_dynamic_);
}

} // namespace qx

#pragma once
// Debug lines of the transformation, eigensolver and Cholesky routines (printed when the process
// record's debug flag is set).
#include <cstdint>
#include <string_view>

namespace qx::linalg_trace {

void tritrn(bool allseq, std::int64_t nprocs, std::int64_t mklthreads, std::int64_t nthreads);
void rdiag(bool allseq, std::int64_t nprocs, std::int64_t mklthreads, std::int64_t nthreads,
           std::int64_t nthreads_ori, std::int64_t idyn_ori);
void cholesky(std::string_view algo, bool allseq, std::int64_t mklthreads, std::int64_t nthreads,
              std::int64_t nthreads_ori, std::int64_t idyn_ori);

} // namespace qx::linalg_trace

namespace qx::linalg_trace {
// "WARNING: diagonalization called (rdiag) with dimension n = <n>"
void rdiag_warning(std::int64_t n);
} // namespace qx::linalg_trace

namespace qx::linalg_trace {
void erduw_zero();
void erduw_failure(double tau, double target);
} // namespace qx::linalg_trace

namespace qx::linalg_trace {
// A Cholesky error line and the caller's text under it, each with one leading blank.
void cholesky_error(std::string_view message, std::string_view text);
} // namespace qx::linalg_trace

namespace qx::linalg_trace {
void sqrmat_header(std::int64_t unit);
void sqrmat_line(std::int64_t unit, std::int64_t iter, double residual, double lambda, double emax, double emin,
                 double fill_y, double fill_z, double fill_r, double seconds);
void ortlow_dsyev_error(std::int64_t info);
} // namespace qx::linalg_trace

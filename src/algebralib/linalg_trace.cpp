#include "algebralib/linalg_trace.hpp"

#include <iostream>
#include <string>

namespace qx::linalg_trace {

// Interim plain output until the fixed-format layer is in the tree.
void tritrn(bool allseq, std::int64_t nprocs, std::int64_t mklthreads, std::int64_t nthreads) {
    std::cout << " in tritrn:\n allseq,usepar: " << (allseq ? 'T' : 'F') << " F\n n_nodes,mklthreads,nthreads: "
              << nprocs << ' ' << mklthreads << ' ' << nthreads << '\n';
}
void rdiag(bool allseq, std::int64_t nprocs, std::int64_t mklthreads, std::int64_t nthreads, std::int64_t nthreads_ori,
           std::int64_t idyn_ori) {
    std::cout << "in rdiag... use algo:QL\nallseq,usepar:  " << (allseq ? 'T' : 'F') << "  F\n"
              << "n_nodes,mklthreads,nthreads,nthreads_ori,idyn_ori: " << nprocs << ' ' << mklthreads << ' '
              << nthreads << ' ' << nthreads_ori << ' ' << idyn_ori << '\n';
}
void cholesky(std::string_view algo, bool allseq, std::int64_t mklthreads, std::int64_t nthreads, std::int64_t nthreads_ori,
              std::int64_t idyn_ori) {
    std::cout << "in cholesky... use algo:" << algo << "\nallseq,usepar:  " << (allseq ? 'T' : 'F') << "  F\n"
              << "mklthreads,nthreads,nthreads_ori,idyn_ori: " << mklthreads << ' ' << nthreads << ' '
              << nthreads_ori << ' ' << idyn_ori << '\n';
}

} // namespace qx::linalg_trace

namespace qx::linalg_trace {
void rdiag_warning(std::int64_t n) { std::cout << "WARNING: diagonalization called (rdiag) with dimension n = " << n << '\n'; }
} // namespace qx::linalg_trace

namespace qx::linalg_trace {
void erduw_zero() { std::cout << "erduw: warning! matrix is zero! shame on you!\n"; }
void erduw_failure(double tau, double target) {
    std::cout << " error erduw\n actual threshold: " << tau << " target threshold:" << target << '\n';
}
} // namespace qx::linalg_trace

namespace qx::linalg_trace {
void cholesky_error(std::string_view message, std::string_view text) {
    std::cout << ' ' << message << '\n' << ' ' << text << '\n';
}
} // namespace qx::linalg_trace

namespace qx::linalg_trace {
// Interim plain output until the fixed-format layer is in the tree; unit 6 is standard output.
void sqrmat_header(std::int64_t) {
    std::cout << " iter   residual    lambda      emax        emin       nnz(S^1/2) nnz(S^-1/2) nnz(res) time/s\n "
              << std::string(92, '.') << '\n';
}
void sqrmat_line(std::int64_t, std::int64_t iter, double residual, double lambda, double emax, double emin,
                 double fill_y, double fill_z, double fill_r, double seconds) {
    std::cout << ' ' << iter << ' ' << residual << ' ' << lambda << ' ' << emax << ' ' << emin << ' ' << fill_y
              << " % " << fill_z << " % " << fill_r << " % " << seconds << '\n';
}
void ortlow_dsyev_error(std::int64_t info) { std::cout << " ortlow> Error in dsyev: info= " << info << '\n'; }
} // namespace qx::linalg_trace

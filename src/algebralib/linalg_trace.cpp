#include "algebralib/linalg_trace.hpp"

#include <iostream>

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

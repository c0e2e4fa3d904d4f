/*
 * Formats the diagnostic lines of the linear-algebra routines and sends them out at once. Nothing
 * here tests a debug flag: a call always prints, so the decision lies with the caller. Most
 * functions write to the shared output stream, while the two sqrmat functions write to a numbered
 * unit.
 */
#include "algebralib/linalg_trace.hpp"

#include <ostream>
#include <string>

#include "utilib/fortran_format.hpp"
#include "utilib/fortran_unit.hpp"

namespace qx::linalg_trace {

// The trace and warning lines come from deep in the linear algebra, whose callers hold no stream: they go
// to the stream behind unit 6, so they keep their order with the run's unit-6 lines.
void tritrn(bool allseq, std::int64_t nprocs, std::int64_t mklthreads, std::int64_t nthreads) {
    // The label announces two logicals; the second is the constant false. Each lstr call makes its
    // own record.
    fio::output_stream() << lstr("in tritrn:") << lstr("allseq,usepar:", allseq, false)
                         << lstr("n_nodes,mklthreads,nthreads:", nprocs, mklthreads, nthreads);
}
void rdiag(bool allseq, std::int64_t nprocs, std::int64_t mklthreads, std::int64_t nthreads,
           std::int64_t nthreads_ori, std::int64_t idyn_ori) {
    // The algorithm name is fixed text here, whereas cholesky receives it from its caller.
    fio::output_stream() << fstr("(2a)", "in rdiag... use algo:", "QL")
                         << fstr("(a,2l3)", "allseq,usepar:", allseq, false)
                         << fstr("(a,5i5)", "n_nodes,mklthreads,nthreads,nthreads_ori,idyn_ori:", nprocs,
                                 mklthreads, nthreads, nthreads_ori, idyn_ori);
}
void rdiag_warning(std::int64_t n) {
    fio::output_stream() << fstr("(a,i0)", "WARNING: diagonalization called (rdiag) with dimension n = ", n);
}
void cholesky(std::string_view algo, bool allseq, std::int64_t mklthreads, std::int64_t nthreads,
              std::int64_t nthreads_ori, std::int64_t idyn_ori) {
    fio::output_stream() << fstr("(2a)", "in cholesky... use algo:", algo)
                         << fstr("(a,2l3)", "allseq,usepar:", allseq, false)
                         << fstr("(a,5i5)", "mklthreads,nthreads,nthreads_ori,idyn_ori:", mklthreads,
                                 nthreads, nthreads_ori, idyn_ori);
}
void cholesky_error(std::string_view message, std::string_view text) {
    fio::output_stream() << fstr("(1x,a)", message) << fstr("(1x,a)", text);
}
void erduw_zero() {
    fio::output_stream() << fstr("(a)", "erduw: warning! matrix is zero! shame on you!");
}
void erduw_failure(double tau, double target) {
    fio::output_stream() << fstr("(a)", " error erduw")
                         << lstr("actual threshold:", tau, "target threshold:", target);
}
// The iteration table goes to the unit its caller names.
void sqrmat_header(std::int64_t unit) {
    // The rule of 92 dots matches the width of a table row after its leading blank: 3 + 4*12 +
    // 3*11 + 8 = 92.
    fio::write_texts(
        unit,
        fstr("(1x,a)",
             "iter   residual    lambda      emax        emin       nnz(S^1/2) nnz(S^-1/2) nnz(res) time/s"),
        fstr("(1x,a)", std::string(92, '.')));
}
void sqrmat_line(std::int64_t unit, std::int64_t iter, double residual, double lambda, double emax,
                 double emin, double fill_y, double fill_z, double fill_r, double seconds) {
    // The fill values are printed with a percent sign but not scaled, so they must arrive as
    // percentages. Changing a field width here means adjusting the header and its rule.
    fio::write(unit, "(1x,i3,4es12.2,3(f9.2,\" %\"),f8.1)", iter, residual, lambda, emax, emin, fill_y,
               fill_z, fill_r, seconds);
}
void ortlow_dsyev_error(std::int64_t info) {
    // Only reports info; control returns to the caller, which must deal with the failure.
    fio::output_stream() << lstr("ortlow> Error in dsyev: info=", info);
}

} // namespace qx::linalg_trace

#pragma once
// Products of packed symmetric (and antisymmetric) matrices with dense ones, strip by strip, and the
// similarity transformation B = C^T A C that carries a packed matrix into another basis.
#include <cstdint>

#include "algebralib/linalg_procs.hpp"

namespace qx {

// P := alpha*A*X + beta*P, A packed symmetric n x n, X and P n x ncol; strip is n x l work.
void smdgm(double* p, const double* a, const double* x, double* strip, std::int64_t n, double alpha, double beta,
           std::int64_t l, std::int64_t ncol);
void smdgm_as(double* p, const double* a, const double* x, double* strip, std::int64_t n, double alpha, double beta,
              std::int64_t l, std::int64_t ncol);
void matmulpak(std::int64_t n, std::int64_t m, double* p, const double* a, const double* x, double alpha, double beta,
               double* strip, std::int64_t ns, std::int64_t l);
// iflag 0: C := S*A, otherwise C += S*A (S packed n x n, A and C n x m).
void matasb(double* c, const double* s, const double* a, std::int64_t n, std::int64_t m, std::int64_t iflag);
void sxvec(double* y, const double* s, const double* x, std::int64_t n);

// B := C^T A C, A packed n x n, C n x m, B packed m x m. mode <= 0 all-sequential, >= 1 master mode.
void tritrn(std::int64_t n, std::int64_t m, double* b, const double* a, const double* c, std::int64_t mode,
            const mpiparam& mpinodes);
// The same for an antisymmetric matrix read (and written) as its upper triangle column by column.
void tritrn_as(std::int64_t n, std::int64_t m, double* b, const double* a, const double* c);

void getstrp_as(double* strip, const double* t, std::int64_t is, std::int64_t ie, std::int64_t n);
void putstrs_as(const double* strip, double* t, std::int64_t is, std::int64_t ie, std::int64_t n);

} // namespace qx

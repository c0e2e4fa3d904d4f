/*
 * Gives the rest of the program typed, by-value calls to the Fortran math library. The extern "C"
 * block declares the raw routines, which take every argument by address; the inline wrappers in qx
 * narrow each 64-bit integer through blas_int, call the routine and, for LAPACK, widen the 32-bit
 * info back for the caller. Matrices are column-major with an explicit leading dimension, or
 * packed triangles. The wrappers keep no state and do not act on info, so the caller must test it
 * before using a result. Factor-then-use pairs such as dgetrf and dgetri rely on the caller
 * keeping the factors and pivots unchanged in between.
 */
#pragma once
// The one door to BLAS and LAPACK. Our interfaces count with 64-bit integers; the installed library
// takes 32-bit ones, so every integer is checked on the way in and a value that does not fit stops the
// run (a silently truncated dimension would compute on the wrong memory).
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <vector>
#include <limits>
#include <string>

#include "utilib/quit.hpp"

extern "C" {
// BLAS level 1
void dcopy_(const int* n, const double* x, const int* incx, double* y, const int* incy);
// The trailing underscore is part of the Fortran symbol name, and scalars go by address even when
// they are only read, hence the const pointers throughout this block.
void dscal_(const int* n, const double* a, double* x, const int* incx);
void daxpy_(const int* n, const double* a, const double* x, const int* incx, double* y, const int* incy);
double ddot_(const int* n, const double* x, const int* incx, const double* y, const int* incy);
double dnrm2_(const int* n, const double* x, const int* incx);
double dasum_(const int* n, const double* x, const int* incx);
void dswap_(const int* n, double* x, const int* incx, double* y, const int* incy);
// BLAS level 2
void dgemv_(const char* trans, const int* m, const int* n, const double* alpha, const double* a, const int* lda,
            const double* x, const int* incx, const double* beta, double* y, const int* incy, std::size_t);
void dger_(const int* m, const int* n, const double* alpha, const double* x, const int* incx, const double* y,
           const int* incy, double* a, const int* lda);
// Each character argument adds one hidden std::size_t length at the end of the list, in the order
// of the characters; the count here must agree with the number of const char* parameters.
void dspmv_(const char* uplo, const int* n, const double* alpha, const double* ap, const double* x, const int* incx,
            const double* beta, double* y, const int* incy, std::size_t);
void dspr2_(const char* uplo, const int* n, const double* alpha, const double* x, const int* incx, const double* y,
            const int* incy, double* ap, std::size_t);
void dtpsv_(const char* uplo, const char* trans, const char* diag, const int* n, const double* ap, double* x,
            const int* incx, std::size_t, std::size_t, std::size_t);
void dtrsv_(const char* uplo, const char* trans, const char* diag, const int* n, const double* a, const int* lda,
            double* x, const int* incx, std::size_t, std::size_t, std::size_t);
// BLAS level 3
void dgemm_(const char* ta, const char* tb, const int* m, const int* n, const int* k, const double* alpha,
            const double* a, const int* lda, const double* b, const int* ldb, const double* beta, double* c,
            const int* ldc, std::size_t, std::size_t);
void dsymm_(const char* side, const char* uplo, const int* m, const int* n, const double* alpha, const double* a,
            const int* lda, const double* b, const int* ldb, const double* beta, double* c, const int* ldc, std::size_t,
            std::size_t);
void dsyr2k_(const char* uplo, const char* trans, const int* n, const int* k, const double* alpha, const double* a,
             const int* lda, const double* b, const int* ldb, const double* beta, double* c, const int* ldc, std::size_t,
             std::size_t);
// The result comes back as a 32-bit position counted from 1, not as an offset from x.
int idamax_(const int* n, const double* x, const int* incx);
void dsyrk_(const char* uplo, const char* trans, const int* n, const int* k, const double* alpha, const double* a,
            const int* lda, const double* beta, double* c, const int* ldc, std::size_t, std::size_t);
void dtrsm_(const char* side, const char* uplo, const char* transa, const char* diag, const int* m, const int* n,
            const double* alpha, const double* a, const int* lda, double* b, const int* ldb, std::size_t, std::size_t,
            std::size_t, std::size_t);
// LAPACK
void dppsv_(const char* uplo, const int* n, const int* nrhs, double* ap, double* b, const int* ldb, int* info,
            std::size_t);
void dpptrf_(const char* uplo, const int* n, double* ap, int* info, std::size_t);
void dsyev_(const char* jobz, const char* uplo, const int* n, double* a, const int* lda, double* w, double* work,
            const int* lwork, int* info, std::size_t, std::size_t);
void dsyevd_(const char* jobz, const char* uplo, const int* n, double* a, const int* lda, double* w, double* work,
             const int* lwork, int* iwork, const int* liwork, int* info, std::size_t, std::size_t);
// Unlike dsyevd_, this routine takes its integer workspace without a length, so the caller alone
// answers for the size of iwork and ifail.
void dsyevx_(const char* jobz, const char* range, const char* uplo, const int* n, double* a, const int* lda,
             const double* vl, const double* vu, const int* il, const int* iu, const double* abstol, int* m,
             double* w, double* z, const int* ldz, double* work, const int* lwork, int* iwork, int* ifail, int* info,
             std::size_t, std::size_t, std::size_t);
void dstevr_(const char* jobz, const char* range, const int* n, double* d, double* e, const double* vl,
             const double* vu, const int* il, const int* iu, const double* abstol, int* m, double* w, double* z,
             const int* ldz, int* isuppz, double* work, const int* lwork, int* iwork, const int* liwork, int* info,
             std::size_t, std::size_t);
void dgesvd_(const char* jobu, const char* jobvt, const int* m, const int* n, double* a, const int* lda, double* s,
             double* u, const int* ldu, double* vt, const int* ldvt, double* work, const int* lwork, int* info,
             std::size_t, std::size_t);
double dlamch_(const char* cmach, std::size_t);
void dsygv_(const int* itype, const char* jobz, const char* uplo, const int* n, double* a, const int* lda, double* b,
            const int* ldb, double* w, double* work, const int* lwork, int* info, std::size_t, std::size_t);
void dspev_(const char* jobz, const char* uplo, const int* n, double* ap, double* w, double* z, const int* ldz,
            double* work, int* info, std::size_t, std::size_t);
void dgetrf_(const int* m, const int* n, double* a, const int* lda, int* ipiv, int* info);
void dgetri_(const int* n, double* a, const int* lda, const int* ipiv, double* work, const int* lwork, int* info);
// Complex arrays and scalars are declared as void*, so a caller can pass std::complex<double>
// storage without a cast and this header needs no complex type.
void zgemm_(const char* ta, const char* tb, const int* m, const int* n, const int* k, const void* alpha, const void* a,
            const int* lda, const void* b, const int* ldb, const void* beta, void* c, const int* ldc, std::size_t,
            std::size_t);
void dgesv_(const int* n, const int* nrhs, double* a, const int* lda, int* ipiv, double* b, const int* ldb, int* info);
void zheev_(const char* jobz, const char* uplo, const int* n, void* a, const int* lda, double* w, void* work,
            const int* lwork, double* rwork, int* info, std::size_t, std::size_t);
void zgetrf_(const int* m, const int* n, void* a, const int* lda, int* ipiv, int* info);
void zgetri_(const int* n, void* a, const int* lda, const int* ipiv, void* work, const int* lwork, int* info);
}

namespace qx {

// The library's integer for one argument; a value outside its range stops the run naming the routine.
inline int blas_int(std::int64_t v, const char* routine) {
    // The test is done in 64 bits before any narrowing. 2147483647 passes, 2147483648 stops the
    // run. Negative values in range pass on purpose, because a work length of -1 is a query and a
    // negative increment walks a vector backwards.
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        quit(std::string("integer argument ") + std::to_string(v) + " of " + routine +
             " does not fit the 32-bit integers of the math library");
    // The range test above makes this cast exact.
    return static_cast<int>(v);
}

// The named int copies exist because the library wants addresses; they live until the call
// returns, which is as long as it needs them. Increments count elements, so copying a row of a
// matrix uses its leading dimension as incx.
inline void dcopy(std::int64_t n, const double* x, std::int64_t incx, double* y, std::int64_t incy) {
    const int n_ = blas_int(n, "dcopy"), ix = blas_int(incx, "dcopy"), iy = blas_int(incy, "dcopy");
    dcopy_(&n_, x, &ix, y, &iy);
}
// Scales x in place; a is a by-value parameter, so taking its address hands the library a local
// copy.
inline void dscal(std::int64_t n, double a, double* x, std::int64_t incx) {
    const int n_ = blas_int(n, "dscal"), ix = blas_int(incx, "dscal");
    dscal_(&n_, &a, x, &ix);
}
// Adds a times x onto y, so y must hold valid numbers beforehand.
inline void daxpy(std::int64_t n, double a, const double* x, std::int64_t incx, double* y, std::int64_t incy) {
    const int n_ = blas_int(n, "daxpy"), ix = blas_int(incx, "daxpy"), iy = blas_int(incy, "daxpy");
    daxpy_(&n_, &a, x, &ix, y, &iy);
}
inline double ddot(std::int64_t n, const double* x, std::int64_t incx, const double* y, std::int64_t incy) {
    const int n_ = blas_int(n, "ddot"), ix = blas_int(incx, "ddot"), iy = blas_int(incy, "ddot");
    return ddot_(&n_, x, &ix, y, &iy);
}
inline double dnrm2(std::int64_t n, const double* x, std::int64_t incx) {
    const int n_ = blas_int(n, "dnrm2"), ix = blas_int(incx, "dnrm2");
    return dnrm2_(&n_, x, &ix);
}
// Sums absolute values, without the square root that dnrm2 takes.
inline double dasum(std::int64_t n, const double* x, std::int64_t incx) {
    const int n_ = blas_int(n, "dasum"), ix = blas_int(incx, "dasum");
    return dasum_(&n_, x, &ix);
}
inline void dswap(std::int64_t n, double* x, std::int64_t incx, double* y, std::int64_t incy) {
    const int n_ = blas_int(n, "dswap"), ix = blas_int(incx, "dswap"), iy = blas_int(incy, "dswap");
    dswap_(&n_, x, &ix, y, &iy);
}
// Computes y := alpha op(A) x + beta y for an m x n matrix A. m and n describe A as stored, not
// op(A): with trans 'N' x has n elements and y has m, with 'T' the lengths change places.
inline void dgemv(char trans, std::int64_t m, std::int64_t n, double alpha, const double* a, std::int64_t lda,
                  const double* x, std::int64_t incx, double beta, double* y, std::int64_t incy) {
    const int m_ = blas_int(m, "dgemv"), n_ = blas_int(n, "dgemv"), l_ = blas_int(lda, "dgemv"),
              ix = blas_int(incx, "dgemv"), iy = blas_int(incy, "dgemv");
    // The final 1 is the hidden length of trans.
    dgemv_(&trans, &m_, &n_, &alpha, a, &l_, x, &ix, &beta, y, &iy, 1);
}
// Rank-one update A := A + alpha x y^T: x runs over the m rows, y over the n columns, and A is
// added to, not replaced.
inline void dger(std::int64_t m, std::int64_t n, double alpha, const double* x, std::int64_t incx, const double* y,
                 std::int64_t incy, double* a, std::int64_t lda) {
    const int m_ = blas_int(m, "dger"), n_ = blas_int(n, "dger"), ix = blas_int(incx, "dger"),
              iy = blas_int(incy, "dger"), l_ = blas_int(lda, "dger");
    dger_(&m_, &n_, &alpha, x, &ix, y, &iy, a, &l_);
}
// Symmetric matrix times vector from one packed triangle of n(n+1)/2 values. uplo must name the
// triangle that was packed, since the two layouts order the same elements differently: for n = 3
// the third value is A(2,2) with 'U' but A(3,1) with 'L'.
inline void dspmv(char uplo, std::int64_t n, double alpha, const double* ap, const double* x, std::int64_t incx,
                  double beta, double* y, std::int64_t incy) {
    const int n_ = blas_int(n, "dspmv"), ix = blas_int(incx, "dspmv"), iy = blas_int(incy, "dspmv");
    dspmv_(&uplo, &n_, &alpha, ap, x, &ix, &beta, y, &iy, 1);
}
// Symmetric rank-two update of a packed triangle, A := A + alpha (x y^T + y x^T). Both products
// are added, so with x equal to y the matrix grows by 2 alpha x x^T.
inline void dspr2(char uplo, std::int64_t n, double alpha, const double* x, std::int64_t incx, const double* y,
                  std::int64_t incy, double* ap) {
    const int n_ = blas_int(n, "dspr2"), ix = blas_int(incx, "dspr2"), iy = blas_int(incy, "dspr2");
    dspr2_(&uplo, &n_, &alpha, x, &ix, y, &iy, ap, 1);
}
// Triangular solve with a packed factor, such as one left by dpptrf. x holds the right-hand side
// on entry and the solution on return. The library does not test for a zero on the diagonal, so a
// singular factor must be ruled out beforehand.
inline void dtpsv(char uplo, char trans, char diag, std::int64_t n, const double* ap, double* x, std::int64_t incx) {
    const int n_ = blas_int(n, "dtpsv"), ix = blas_int(incx, "dtpsv");
    dtpsv_(&uplo, &trans, &diag, &n_, ap, x, &ix, 1, 1, 1);
}
// The same solve as dtpsv for a triangle kept in a full array; the opposite triangle is not read
// and may hold other data.
inline void dtrsv(char uplo, char trans, char diag, std::int64_t n, const double* a, std::int64_t lda, double* x,
                  std::int64_t incx) {
    const int n_ = blas_int(n, "dtrsv"), l_ = blas_int(lda, "dtrsv"), ix = blas_int(incx, "dtrsv");
    dtrsv_(&uplo, &trans, &diag, &n_, a, &l_, x, &ix, 1, 1, 1);
}
// Computes C := alpha op(A) op(B) + beta C, where op(A) is m x k, op(B) is k x n and C is m x n.
// The sizes are those after transposition: for A^T B with A 10 x 4 and B 10 x 6, pass m = 4, n =
// 6, k = 10 while lda and ldb stay at least 10. With beta zero C need not be set beforehand; C
// must not overlap A or B.
inline void dgemm(char ta, char tb, std::int64_t m, std::int64_t n, std::int64_t k, double alpha, const double* a,
                  std::int64_t lda, const double* b, std::int64_t ldb, double beta, double* c, std::int64_t ldc) {
    const int m_ = blas_int(m, "dgemm"), n_ = blas_int(n, "dgemm"), k_ = blas_int(k, "dgemm"),
              la = blas_int(lda, "dgemm"), lb = blas_int(ldb, "dgemm"), lc = blas_int(ldc, "dgemm");
    dgemm_(&ta, &tb, &m_, &n_, &k_, &alpha, a, &la, b, &lb, &beta, c, &lc, 1, 1);
}
// Product with a symmetric A of which only the uplo triangle is read. side 'L' forms A B and makes
// A of order m, 'R' forms B A and makes it of order n; m and n are the shape of B and C.
inline void dsymm(char side, char uplo, std::int64_t m, std::int64_t n, double alpha, const double* a,
                  std::int64_t lda, const double* b, std::int64_t ldb, double beta, double* c, std::int64_t ldc) {
    const int m_ = blas_int(m, "dsymm"), n_ = blas_int(n, "dsymm"), la = blas_int(lda, "dsymm"),
              lb = blas_int(ldb, "dsymm"), lc = blas_int(ldc, "dsymm");
    dsymm_(&side, &uplo, &m_, &n_, &alpha, a, &la, b, &lb, &beta, c, &lc, 1, 1);
}
// Forms alpha (A B^T + B A^T) + beta C with trans 'N', or alpha (A^T B + B^T A) + beta C with 'T'.
// Only the uplo triangle of C is written, so code that needs the full matrix must mirror it
// afterwards.
inline void dsyr2k(char uplo, char trans, std::int64_t n, std::int64_t k, double alpha, const double* a,
                   std::int64_t lda, const double* b, std::int64_t ldb, double beta, double* c, std::int64_t ldc) {
    const int n_ = blas_int(n, "dsyr2k"), k_ = blas_int(k, "dsyr2k"), la = blas_int(lda, "dsyr2k"),
              lb = blas_int(ldb, "dsyr2k"), lc = blas_int(ldc, "dsyr2k");
    dsyr2k_(&uplo, &trans, &n_, &k_, &alpha, a, &la, b, &lb, &beta, c, &lc, 1, 1);
}
// Position (from 1) of the first element of largest magnitude; 0 for n < 1.
inline std::int64_t idamax(std::int64_t n, const double* x, std::int64_t incx) {
    const int n_ = blas_int(n, "idamax"), ix = blas_int(incx, "idamax");
    // The int result widens to 64 bits without loss. A caller indexing x from 0 must subtract 1
    // and handle the 0 of an empty vector first.
    return idamax_(&n_, x, &ix);
}
// One-matrix counterpart of dsyr2k: alpha A A^T + beta C for 'N', alpha A^T A + beta C for 'T'. It
// too leaves the other triangle of C as it was.
inline void dsyrk(char uplo, char trans, std::int64_t n, std::int64_t k, double alpha, const double* a,
                  std::int64_t lda, double beta, double* c, std::int64_t ldc) {
    const int n_ = blas_int(n, "dsyrk"), k_ = blas_int(k, "dsyrk"), la = blas_int(lda, "dsyrk"),
              lc = blas_int(ldc, "dsyrk");
    dsyrk_(&uplo, &trans, &n_, &k_, &alpha, a, &la, &beta, c, &lc, 1, 1);
}
// Solves op(A) X = alpha B for side 'L', or X op(A) = alpha B for 'R', and puts X in the place of
// B. m and n are the shape of B, so the triangle A has order m on the left and n on the right. No
// check for singularity is made.
inline void dtrsm(char side, char uplo, char transa, char diag, std::int64_t m, std::int64_t n, double alpha,
                  const double* a, std::int64_t lda, double* b, std::int64_t ldb) {
    const int m_ = blas_int(m, "dtrsm"), n_ = blas_int(n, "dtrsm"), la = blas_int(lda, "dtrsm"),
              lb = blas_int(ldb, "dtrsm");
    // Four character arguments, hence four hidden lengths.
    dtrsm_(&side, &uplo, &transa, &diag, &m_, &n_, &alpha, a, &la, b, &lb, 1, 1, 1, 1);
}
// Solves A X = B for a packed positive definite A (overwritten by its Cholesky factor).
inline void dppsv(char uplo, std::int64_t n, std::int64_t nrhs, double* ap, double* b, std::int64_t ldb,
                  std::int64_t& info) {
    const int n_ = blas_int(n, "dppsv"), r = blas_int(nrhs, "dppsv"), lb = blas_int(ldb, "dppsv");
    // LAPACK writes a 32-bit int, so it gets a local one; handing it the address of the 64-bit
    // info would set only part of that value. The other LAPACK wrappers do the same.
    int i = 0;
    dppsv_(&uplo, &n_, &r, ap, b, &lb, &i, 1);
    // A positive value k means that the leading minor of order k is not positive definite; the
    // factorisation stopped there and b holds no solution.
    info = i;
}
// Cholesky factorisation in place on a packed triangle: U^T U with 'U', L L^T with 'L'. The
// original matrix is lost, and a positive info means the factor is incomplete and must not go to
// dtpsv.
inline void dpptrf(char uplo, std::int64_t n, double* ap, std::int64_t& info) {
    const int n_ = blas_int(n, "dpptrf");
    int i = 0;
    dpptrf_(&uplo, &n_, ap, &i, 1);
    info = i;
}
// Eigenvalues come back ascending in w; with jobz 'V' the eigenvectors replace a column by column,
// with 'N' the contents of a are destroyed. An lwork of -1 only writes the best length to work[0].
inline void dsyev(char jobz, char uplo, std::int64_t n, double* a, std::int64_t lda, double* w, double* work,
                  std::int64_t lwork, std::int64_t& info) {
    const int n_ = blas_int(n, "dsyev"), la = blas_int(lda, "dsyev"), lw = blas_int(lwork, "dsyev");
    int i = 0;
    dsyev_(&jobz, &uplo, &n_, a, &la, w, work, &lw, &i, 1, 1);
    info = i;
}
// Eigenvalues (ascending) and, with jobz 'V', eigenvectors of a symmetric matrix by divide and conquer;
// the work arrays are sized by the routine's own query. info as LAPACK's.
inline void dsyevd(char jobz, char uplo, std::int64_t n, double* a, std::int64_t lda, double* w,
                   std::int64_t& info) {
    // A length of -1 turns the first call into a workspace query.
    const int n_ = blas_int(n, "dsyevd"), la = blas_int(lda, "dsyevd"), query = -1;
    double lw = 0.0;
    int liw = 0, i = 0;
    // The query stores the wanted lengths in lw and liw, which stand in for the first elements of
    // work and iwork, and leaves the matrix alone. For n = 2 with jobz 'V' they are at least 21
    // and 13.
    dsyevd_(&jobz, &uplo, &n_, a, &la, w, &lw, &query, &liw, &query, &i, 1, 1);
    // If the query rejects an argument, lw and liw are not usable sizes; the second call is
    // skipped and the error goes out through info.
    if (i == 0) {
        std::vector<double> work(static_cast<std::size_t>(lw));
        std::vector<int> iwork(static_cast<std::size_t>(std::max(liw, 1)));
        // The lengths are read back from the vectors, so what the library is told always equals
        // what was allocated.
        const int lw_ = static_cast<int>(work.size()), liw_ = static_cast<int>(iwork.size());
        dsyevd_(&jobz, &uplo, &n_, a, &la, w, work.data(), &lw_, iwork.data(), &liw_, &i, 1, 1);
    }
    info = i;
}
// Solves A X = B (A n x n, overwritten by its LU factors; B n x nrhs, overwritten by X); info as LAPACK's.
inline void dgesv(std::int64_t n, std::int64_t nrhs, double* a, std::int64_t lda, double* b, std::int64_t ldb,
                  std::int64_t& info) {
    const int n_ = blas_int(n, "dgesv"), r = blas_int(nrhs, "dgesv"), la = blas_int(lda, "dgesv"),
              lb = blas_int(ldb, "dgesv");
    // At least one entry keeps data() usable for n = 0, and a negative n cannot turn into a huge
    // vector size. The pivots are dropped on return, so the factors left in a cannot serve later
    // solves; use dgetrf where they must be kept.
    std::vector<int> ipiv(static_cast<std::size_t>(std::max(n_, 1)));
    int i = 0;
    dgesv_(&n_, &r, a, &la, ipiv.data(), b, &lb, &i);
    // A positive info marks an exactly zero pivot: the factors are in a, but b was not solved.
    info = i;
}
// All eigenvalues (ascending) and eigenvectors of the symmetric tridiagonal matrix with diagonal d and
// off-diagonal e (both overwritten); m receives the number of eigenvalues found.
inline void dstevr_all(std::int64_t n, double* d, double* e, double* w, double* z, std::int64_t ldz, std::int64_t& m,
                       std::int64_t& info) {
    const int n_ = blas_int(n, "dstevr"), lz = blas_int(ldz, "dstevr");
    // il and iu are placeholders, as range 'A' ignores them. The work lengths follow the routine's
    // minimum and scale with n: n = 3 gives 60 doubles and 30 integers.
    const int il = 0, iu = 0, lwork = 20 * std::max(n_, 1), liwork = 10 * std::max(n_, 1);
    // vl and vu are unused with range 'A' as well; an abstol of zero leaves the tolerance to the
    // library.
    const double vl = 0.0, vu = 0.0, abstol = 0.0;
    // isuppz takes two entries per eigenvector, the first and last row where it is nonzero.
    std::vector<int> isuppz(static_cast<std::size_t>(2 * std::max(n_, 1))), iwork(static_cast<std::size_t>(liwork));
    std::vector<double> work(static_cast<std::size_t>(lwork));
    int m_ = 0, i = 0;
    const char jobz = 'V', range = 'A';
    dstevr_(&jobz, &range, &n_, d, e, &vl, &vu, &il, &iu, &abstol, &m_, w, z, &lz, isuppz.data(), work.data(), &lwork,
            iwork.data(), &liwork, &i, 1, 1);
    // m is set even when info reports a failure, so info decides whether w and z may be used.
    m = m_;
    info = i;
}
// iwork and ifail are the library's own integer work arrays (5n and n entries).
inline void dsyevx(char jobz, char range, char uplo, std::int64_t n, double* a, std::int64_t lda, double vl,
                   double vu, std::int64_t il, std::int64_t iu, double abstol, std::int64_t& m, double* w, double* z,
                   std::int64_t ldz, double* work, std::int64_t lwork, int* iwork, int* ifail, std::int64_t& info) {
    // il and iu count from 1 in ascending order of the eigenvalues and matter only for range 'I';
    // vl and vu bound the interval only for range 'V'.
    const int n_ = blas_int(n, "dsyevx"), la = blas_int(lda, "dsyevx"), il_ = blas_int(il, "dsyevx"),
              iu_ = blas_int(iu, "dsyevx"), lz = blas_int(ldz, "dsyevx"), lw = blas_int(lwork, "dsyevx");
    int m_ = 0, i = 0;
    dsyevx_(&jobz, &range, &uplo, &n_, a, &la, &vl, &vu, &il_, &iu_, &abstol, &m_, w, z, &lz, work, &lw, iwork, ifail,
            &i, 1, 1, 1);
    // Only the first m entries of w, and the first m columns of z, belong to the result. With
    // range 'V' m is unknown in advance, so the caller has to provide room for the largest
    // possible count.
    m = m_;
    // When vectors fail to converge info is positive and ifail lists their indices.
    info = i;
}
// Machine constants chosen by one letter, for example 'S' for the safe minimum; useful as the
// abstol of dsyevx.
inline double dlamch(char cmach) { return dlamch_(&cmach, 1); }
// The generalised symmetric-definite problem A x = lambda B x (itype 1); lwork -1 asks for the work length.
inline void dsygv(std::int64_t itype, char jobz, char uplo, std::int64_t n, double* a, std::int64_t lda, double* b,
                  std::int64_t ldb, double* w, double* work, std::int64_t lwork, std::int64_t& info) {
    // itype goes through the same check as the dimensions, although only 1, 2 and 3 are meaningful
    // to the library.
    const int it = blas_int(itype, "dsygv"), n_ = blas_int(n, "dsygv"), la = blas_int(lda, "dsygv"),
              lb = blas_int(ldb, "dsygv"), lw = blas_int(lwork, "dsygv");
    int i = 0;
    dsygv_(&it, &jobz, &uplo, &n_, a, &la, b, &lb, w, work, &lw, &i, 1, 1);
    // b is overwritten by its Cholesky factor, so keep a copy if the metric is needed again.
    // Values above n point at b: with n = 10, info = 13 says that the leading minor of order 3 of
    // b is not positive definite. Values from 1 to n mean the eigensolver did not converge.
    info = i;
}
// Eigenvalues (ascending) and eigenvectors of a packed symmetric matrix; work holds 3n values.
inline void dspev(char jobz, char uplo, std::int64_t n, double* ap, double* w, double* z, std::int64_t ldz,
                  double* work, std::int64_t& info) {
    // ap is destroyed during the reduction; the vectors go to the separate array z, whose leading
    // dimension must be at least n when jobz is 'V'.
    const int n_ = blas_int(n, "dspev"), lz = blas_int(ldz, "dspev");
    int i = 0;
    dspev_(&jobz, &uplo, &n_, ap, w, z, &lz, work, &i, 1, 1);
    info = i;
}
// LU factorisation with row interchanges, in place. ipiv needs min(m, n) entries; it is int*
// because the library fills it directly and dgetri reads it back in the same form.
inline void dgetrf(std::int64_t m, std::int64_t n, double* a, std::int64_t lda, int* ipiv, std::int64_t& info) {
    const int m_ = blas_int(m, "dgetrf"), n_ = blas_int(n, "dgetrf"), la = blas_int(lda, "dgetrf");
    int i = 0;
    dgetrf_(&m_, &n_, a, &la, ipiv, &i);
    // A positive info k means U(k,k) is exactly zero; the factors exist, but the matrix has no
    // inverse and dgetri cannot succeed.
    info = i;
}
// Inverse from the LU factors of dgetrf; lwork -1 asks for the work length.
inline void dgetri(std::int64_t n, double* a, std::int64_t lda, const int* ipiv, double* work, std::int64_t lwork,
                   std::int64_t& info) {
    // a and ipiv must come unchanged from dgetrf of the same matrix; the inverse then replaces the
    // factors in a.
    const int n_ = blas_int(n, "dgetri"), la = blas_int(lda, "dgetri"), lw = blas_int(lwork, "dgetri");
    int i = 0;
    dgetri_(&n_, a, &la, ipiv, work, &lw, &i);
    info = i;
}
// Eigenvalues (ascending) and eigenvectors of a Hermitian matrix over std::complex<double> storage;
// rwork holds max(1, 3n - 2) values, lwork -1 asks for the work length (in complex elements).
inline void zheev(char jobz, char uplo, std::int64_t n, void* a, std::int64_t lda, double* w, void* work,
                  std::int64_t lwork, double* rwork, std::int64_t& info) {
    // For n = 4 rwork needs 10 doubles, whereas lwork counts complex elements, so a length of 8
    // covers 16 doubles of storage.
    const int n_ = blas_int(n, "zheev"), la = blas_int(lda, "zheev"), lw = blas_int(lwork, "zheev");
    int i = 0;
    // With jobz 'V' the eigenvectors replace a; the eigenvalues in w are real because the matrix
    // is Hermitian.
    zheev_(&jobz, &uplo, &n_, a, &la, w, work, &lw, rwork, &i, 1, 1);
    info = i;
}
// Complex counterpart of dgetrf, with the same pivot and info rules; lda counts complex elements.
inline void zgetrf(std::int64_t m, std::int64_t n, void* a, std::int64_t lda, int* ipiv, std::int64_t& info) {
    const int m_ = blas_int(m, "zgetrf"), n_ = blas_int(n, "zgetrf"), la = blas_int(lda, "zgetrf");
    int i = 0;
    zgetrf_(&m_, &n_, a, &la, ipiv, &i);
    info = i;
}
// Completes zgetrf as dgetri completes dgetrf. In a query the best length arrives as the real part
// of the first complex element of work.
inline void zgetri(std::int64_t n, void* a, std::int64_t lda, const int* ipiv, void* work, std::int64_t lwork,
                   std::int64_t& info) {
    const int n_ = blas_int(n, "zgetri"), la = blas_int(lda, "zgetri"), lw = blas_int(lwork, "zgetri");
    int i = 0;
    zgetri_(&n_, a, &la, ipiv, work, &lw, &i);
    info = i;
}
// Complex matrix product over std::complex<double> storage (real and imaginary part adjacent).
inline void zgemm(char ta, char tb, std::int64_t m, std::int64_t n, std::int64_t k, const void* alpha, const void* a,
                  std::int64_t lda, const void* b, std::int64_t ldb, const void* beta, void* c, std::int64_t ldc) {
    const int m_ = blas_int(m, "zgemm"), n_ = blas_int(n, "zgemm"), k_ = blas_int(k, "zgemm"),
              la = blas_int(lda, "zgemm"), lb = blas_int(ldb, "zgemm"), lc = blas_int(ldc, "zgemm");
    // alpha and beta are already addresses of complex numbers, so they go through without &; each
    // must point to two adjacent doubles. ta and tb also accept 'C' for the conjugate transpose.
    zgemm_(&ta, &tb, &m_, &n_, &k_, alpha, a, &la, b, &lb, beta, c, &lc, 1, 1);
}

} // namespace qx

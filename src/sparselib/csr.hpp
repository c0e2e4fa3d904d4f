#pragma once
// Our compressed-sparse-row kernels (indices from 1). Every csr result has strictly ascending,
// unique column indices in each row. Products and sums work in two passes: the size query
// (request 1) fills only the row pointers; the fill (request 2) writes columns and values into
// arrays of the given capacity.
#include <cstdint>

namespace qx::csr {

struct view {
    std::int64_t nrow = 0, ncol = 0;
    const double* val = nullptr;
    const std::int64_t* ja = nullptr;
    const std::int64_t* ia = nullptr; // nrow+1 entries, ia[0] = 1
};

// Status of the fill pass: 0 success, 1 the capacity is too small, 2 the operands do not fit together.
// op(A) * B with op(A) = A or A^T (trans 't' or 'T').
std::int64_t csr_multiply_csr(char trans, int request, const view& a, const view& b, double* cval, std::int64_t* cja,
                              std::int64_t* cia, std::int64_t capacity);
// C := A + beta*B (same shape).
std::int64_t csr_add(int request, const view& a, double beta, const view& b, double* cval, std::int64_t* cja,
                     std::int64_t* cia, std::int64_t capacity);
// The transpose (ncol x nrow) into arrays of ncol+1 row pointers and nnz entries.
void csr_transpose(const view& a, double* tval, std::int64_t* tja, std::int64_t* tia);
// The m x n block of the dense c (leading dimension ldc) := op(A) * B; returns 2 when ldc is too small.
std::int64_t csr_multiply_dense(char trans, const view& a, const view& b, double* c, std::int64_t ldc);
// The dense nrow x ncol array d (leading dimension ldd) := A, zeros where nothing is stored.
void csr_to_dense(const view& a, double* d, std::int64_t ldd);

} // namespace qx::csr

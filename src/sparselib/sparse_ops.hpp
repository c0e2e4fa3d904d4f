#pragma once
// Dense-sparse conversion, clean-up of small elements, and products of matrix objects
// cmat := alpha*op(amat)*op(bmat) + beta*cmat.
#include <cstdint>

#include "sparselib/type_matrix.hpp"

namespace qx {

using type_matrix::xmatrix;

// Returns in density the fill of the nrow x ncol array a (|a| > thresh); unless density_only,
// rebuilds m as "csr" from those elements.
void dnstocsr(xmatrix& m, const double* a, double thresh, std::int64_t nrow, std::int64_t ncol, bool density_only,
              double& density);
void sparse_to_full(const xmatrix& m, double* a);
void sparse_clean(xmatrix& m, double thresh);

void sparse_spmm(double alpha, char transa, const xmatrix& amat, char transb, const xmatrix& bmat, double beta,
                 xmatrix& cmat);
void sparse_mmd(double alpha, char transa, const xmatrix& amat, char transb, const xmatrix& bmat, double beta,
                xmatrix& cmat);

} // namespace qx

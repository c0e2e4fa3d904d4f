#pragma once
// Loewdin's symmetric orthonormalisation through the iterative matrix square root, with an
// eigen-decomposition fallback.
#include <cstdint>
#include <string>

#include "sparselib/type_matrix.hpp"

namespace qx {

// Storage chosen by the last ortlow call ("csr" or "dns").
const std::string& ortlow_format();

// OUT := V (V^T S V)^-1/2 with use_s, V (V^T V)^-1/2 otherwise. out, v: n x m; s packed order n;
// wp packed order m, eig m, w m x m work. maxiter bounds the square-root iteration.
void ortlow(double* out, const double* s, bool use_s, double* wp, const double* v, double* eig, double* w,
            std::int64_t n, std::int64_t m, std::int64_t maxiter = 50);

// X := A^-1/2 and A := A^1/2 for the symmetric positive-definite n x n object A by a coupled
// Newton-Schulz iteration; ok when the residual fell below thresh within maxiter iterations.
void sqrmat(type_matrix::xmatrix& a, type_matrix::xmatrix& x, bool& ok, double thresh, double droptol,
            std::int64_t maxiter, bool print, std::int64_t unit, std::int64_t n);

} // namespace qx

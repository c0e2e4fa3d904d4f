#pragma once
// Index and heap sorts with fixed comparison rules (the order of equal keys is part of the result),
// in-place column permutations, and the diagonalisation and matrix printouts.
#include <cstdint>
#include <iosfwd>
#include <span>
#include <string_view>

namespace qx {

void dindex(std::int64_t n, const double* a, std::int64_t* idx);
void heapsort(double* a, std::int64_t n, bool desc, bool withidx, std::int64_t* idx);
void heapsorti(std::int64_t* ia, std::int64_t n, bool desc, bool withidx, std::int64_t* idx);
void downheap(double* a, std::int64_t* idx, std::int64_t n, std::int64_t k, bool desc, bool withidx);
void downheapi(std::int64_t* ia, std::int64_t* idx, std::int64_t n, std::int64_t k, bool desc, bool withidx);
// Moves column j of the m x n matrix to column ip(j); ip comes back unchanged.
void mkperm(std::int64_t m, std::int64_t n, double* a, std::int64_t* ip);
void mkintperm(std::int64_t m, std::int64_t n, std::int64_t* ia, std::int64_t* ip);
// index(1..n) ordering values(1..n) from the largest to the smallest, values unchanged (a bubble sort over
// the indices: equal values are exchanged on every comparison). n < 1 leaves index untouched.
void sorti(std::int64_t n, std::span<const double> values, std::span<std::int64_t> index);

// Diagonalises the packed a (left unchanged): e eigenvalues, v eigenvectors, d the packed diagonal
// matrix of eigenvalues, det their product; iprint 1 prints eigenvalues on out, 2 also eigenvectors.
void diamat(std::int64_t n, const double* a, double* d, double* v, double* e, double tol, double& det,
            std::string_view title, std::int64_t iprint, std::ostream& out);
// Prints the packed symmetric a on out in blocks of five columns.
void matpr1(const double* a, std::int64_t n, std::ostream& out);

} // namespace qx

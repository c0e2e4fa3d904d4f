#pragma once
// Cholesky factorisation of packed positive-definite matrices and its support routines.
// Every factorisation overwrites the packed matrix with U of A = U^T U, U(i, j) (i <= j) at
// j(j-1)/2 + i; read as a row-wise lower triangle that is L = U^T.
// Error mode for a pivot that is not positive: 0 quiet (honoured by "usa" only), 1 message and stop,
// 2 message and continue, 3 quiet with the pivot left not-a-number, so that the caller finds the matrix
// not positive definite through packed_factor_sound and decides itself ("usa" only).
#include <cstdint>
#include <string>
#include <string_view>

#include "algebralib/linalg_procs.hpp"

namespace qx {

// Algorithm name of the last call ("dpp" or "usa", blank-padded to 8).
const std::string& cholesky_algorithm();

void cholesky(double* ap, std::int64_t n, std::int64_t ierr, std::string_view text, bool useusa, std::int64_t mode,
              const mpiparam& mpinodes);
// True when every element of the packed factor U of order n is finite and its diagonal positive.
bool packed_factor_sound(const double* u, std::int64_t n);
// The library factorisation's report of a matrix that is not positive definite: the message and the
// caller's text (80 characters), then the stop unless ierr >= 2.
void cholesky_not_positive(std::int64_t ierr, std::string_view text);
void usa(double* ap, std::int64_t n, std::int64_t ierr, std::string_view text);
void usap(double* ap, std::int64_t n, std::int64_t ierr, std::string_view text);
void usad(double* d, std::int64_t n, std::int64_t ldd, std::int64_t ierr, std::string_view text);
void dppfa(double* ap, std::int64_t n, std::int64_t& info);
// job: tens digit determinant det[0]*10^det[1], units digit inverse in place.
void dppdi(double* ap, std::int64_t n, double* det, std::int64_t job);

// V := V * U^-1 for the packed upper factor U (n x n V).
void solv_cho(const double* u, double* v, std::int64_t n);
// Deviation of packed W from a unit-diagonal matrix; above thr (and n > m) rows m+1..n of its
// diagonal are multiplied by fac.
void stacho(std::int64_t n, std::int64_t m, double* w, double thr, double fac, std::string_view label, double& dev);
// b(1:j, j-is+1) := column j of the packed upper triangle ap, j = is..ie; b has leading dimension n.
void getupper(double* b, const double* ap, std::int64_t is, std::int64_t ie, std::int64_t n, std::int64_t nb);
// Uniform random numbers in (0, 1); state <= 0 re-initialises the generator.
double ran2(std::int64_t& state);

} // namespace qx

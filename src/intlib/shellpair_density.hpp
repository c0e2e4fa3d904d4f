#pragma once
// Largest density elements per shell pair, as natural logarithms, for the density-weighted
// screening of the Fock build.
#include <array>
#include <cstdint>
#include <vector>

#include "utilmod/shells.hpp"

namespace qx::eri {

// The full-set transformations C_t of the types t = 3 ... 7 (d to i): square, order
// ncart(t), column-major, rows the full-set functions (the 2l+1 real spherical ones first),
// columns the Cartesian monomials; the transposed full-set transformation times the
// monomial overlap, as the symmetry layer's SPHTRN delivers it. c[t] for t = 3 ... 7.
struct shmax_transforms {
    std::array<std::vector<double>, 8> c;
};

// pdmax(i(i-1)/2 + j) for shells j <= i of the basis and its largest value pdmaxall; see the
// modes of the element reading in the source. The density matrices are over the basis's Cartesian
// functions, row r of each starting at ifo[r-1]; the reduced rows of a shell are its presented
// functions (2l+1 in a pure basis).
void shmax(double* pdmax, double& pdmaxall, const double* dmat, std::int64_t ndmat, const std::int64_t* ifo,
           const basis_view& basis, std::int64_t ldmat, std::int64_t idmode, std::int64_t ilog, bool linit,
           std::int64_t ngroup, const shmax_transforms& tr);
// The same with the transformations of the basis's types made first (shmax_tables).
void shmax(double* pdmax, double& pdmaxall, const double* dmat, std::int64_t ndmat, const std::int64_t* ifo,
           const basis_view& basis, std::int64_t ldmat, std::int64_t idmode, std::int64_t ilog, bool linit,
           std::int64_t ngroup);

// C_t for the types 3 ... min(ntypes, 7): the square full-set tables of the symmetry layer with the
// Cartesian metric multiplied in (T^T S).
shmax_transforms shmax_tables(std::int64_t ntypes);

} // namespace qx::eri

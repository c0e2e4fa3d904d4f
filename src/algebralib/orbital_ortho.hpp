#pragma once
// Orthonormalisation of orbital coefficients through the Cholesky factor of their overlap, per
// irreducible representation, and completion of given start orbitals to a full orthonormal set.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "algebralib/linalg_procs.hpp"

namespace qx {

// Orthonormalises the n columns of v (n x n) in the metric of the packed overlap s; w is a packed
// work triangle of order n; the first m columns are given orbitals.
void cho_ortho(const double* s, double* v, double* w, std::int64_t n, std::int64_t m, std::string_view label,
               std::int64_t mode, const mpiparam& mpinodes);
// cho_ortho for every irrep with ncnt(i) != 0; the blocks of s and v follow one another.
void ortho_all(const double* s, double* w, double* v, const std::int64_t* ncnt, const std::vector<std::string>& labels,
               std::int64_t nirrep, std::int64_t mode, const mpiparam& mpinodes);
// Completes, per irrep, the ngiven(i) given orbitals to ncnt(i) orthonormal ones with random vectors;
// a negative count marks a pair irrep and is stored back positive.
void mo_compl(const double* s, double* w, double* v, std::int64_t* ncnt, const std::int64_t* ngiven,
              const std::vector<std::string>& labels, std::int64_t nirrep);

} // namespace qx

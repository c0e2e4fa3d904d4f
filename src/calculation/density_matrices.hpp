#pragma once
// SAO-basis density matrices from MO coefficients and occupation numbers, shared by the SCF iterations
// and the property analysis.
//
// Layout per irrep i with n_i SAOs: MO coefficients as one square n_i x n_i block (column = MO, SAO
// fastest), the blocks one after the other; per-MO data (occupations, shell codes) one entry per MO, irreps
// one after the other; densities as one packed lower triangle per irrep, element (p, q), q <= p, at
// p(p-1)/2 + q of the irrep's block. The values are the plain matrix elements (no doubling).
#include <cstdint>

namespace qx {

// Adds to the packed density d the weighted outer products w c_m c_m^T of every MO m whose |w| >= 1e-10.
// The weight by selector: k >= 1 occupation column k; 0 the sum of columns 1, 2 and 3; -k column 2 when the
// shell code of m is k, else 0 (shell_code is read only for negative selectors). occ has ldocc rows.
void dmat(const double* c, double* d, const double* occ, const std::int64_t* nsao, std::int64_t nirrep,
          std::int64_t ldocc, const std::int64_t* shell_code, std::int64_t selector);

// The ndens density sets of one MO set (ntri values each, set k at (k-1) ntri): set 1 is always the total.
// ndens 1: occupation column 1. ndens 2 (or 3 with first_order set): column 2 into set 2 (and column 3
// into set 3), each also added to set 1. ndens >= 3 without first_order: set k the MOs of shell code k
// weighted by column 2, each added to set 1. ndens > 3 with first_order: only set 1, the others zero.
void mkdmat(const double* c, double* d, const double* occ, const std::int64_t* nsao, std::int64_t ntri,
            std::int64_t nirrep, std::int64_t ldocc, const std::int64_t* shell_code, std::int64_t ndens,
            std::int64_t first_order);

} // namespace qx

#pragma once
// The small dense solvers of the force field and the Coulomb integrals of its charge equilibration.
#include <cstdint>
#include <vector>

namespace qx::uff {

// Coulomb integral (hartree) between the densities of two normalised Slater s orbitals with exponents
// za, zb (1/bohr) and classes na, nb (0 = 1s, 2 = 2s) at distance r (bohr); ldiff selects the formula for
// two different exponents, otherwise za alone is used. An invalid class stops the run.
double jab(double za, double zb, double r, std::int64_t na, std::int64_t nb, bool ldiff);

// Crout LU with implicit (row-scaled) partial pivoting, in place on the column-major a (leading
// dimension np); pivot receives the row exchanged with row j at step j, d the sign of the permutation.
void ludcmp(double* a, std::int64_t n, std::int64_t np, std::vector<std::int64_t>& pivot, double& d);
// Overwrites b with the solution for a matrix decomposed by ludcmp.
void lubksb(const double* a, std::int64_t n, std::int64_t np, const std::vector<std::int64_t>& pivot,
            double* b);
// Solves a x = b (a, column-major n x n, is overwritten by its factors; b is left unchanged).
void lu(std::int64_t n, double* a, const double* b, double* x);

} // namespace qx::uff

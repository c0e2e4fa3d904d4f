#pragma once
// Densities, their derivatives and orbital amplitudes on points. Everything runs over the Cartesian
// functions of the shell view (the functions the analysis densities and orbitals_in_ao(.., true) use).
#include <cstdint>
#include <span>
#include <vector>

#include "utilmod/shells.hpp"

namespace qx {

// Values of the Cartesian functions of a basis on a batch of points, function-major: element
// (f, p) of each array at f * npts + p. order 0: values; 1: also the gradient; 2: also the second
// derivatives xx, yy, zz, xy, xz, yz.
struct functions_on_points {
    std::int64_t nfun = 0, npts = 0;
    int order = 0;
    std::vector<double> v;                 // nfun x npts
    std::array<std::vector<double>, 3> d1; // x, y, z
    std::array<std::vector<double>, 6> d2; // xx, yy, zz, xy, xz, yz
    // per function the first and the last point where its shell was evaluated (first npts, last -1: none);
    // the function and its derivatives are zero outside. Empty when not known.
    std::vector<std::int64_t> first, last;
};

// points: 3 x npts (bohr). Primitives whose Gaussian factor is below 1e-14 at a point are skipped there.
void evaluate_functions(const basis_view& view, std::span<const double> points, int order,
                        functions_on_points& f);

// Quantities of one density matrix (packed lower triangle over the functions, off-diagonal elements
// carrying both orders of their pair) on the points of f; each result has npts x (components) entries,
// components of a point consecutive.
struct density_on_points {
    std::vector<double> rho;       // rho
    std::vector<double> grad;      // d rho / dx, dy, dz
    std::vector<double> second;    // d2 rho in the order xx, yy, zz, xy, xz, yz
    std::vector<double> laplacian; // nabla^2 rho
    std::vector<double> tau;       // -sum P grad(phi_mu).grad(phi_nu): -2 x the kinetic energy density
};
// Forms rho always, the gradient and tau with f.order >= 1, the second derivatives and the Laplacian
// with f.order >= 2.
void evaluate_density(std::span<const double> packed, const functions_on_points& f, density_on_points& r);

// A positive semidefinite density matrix as L L^T, L of nfun rows and rank columns (pivoted Cholesky),
// function-major: function m's rank entries at m * rank. A density of orbitals and occupations has the rank
// of its occupied set, often far below the functions reaching a point, and rho is then a sum of squares of
// rank values per point. valid is false where the matrix is not positive semidefinite, L L^T differs from
// it by more than round-off or the rank exceeds a quarter of the functions (evaluate that density from its
// packed triangle).
struct density_factor {
    std::int64_t nfun = 0, rank = 0;
    bool valid = false;
    std::vector<double> l;
};
// packed: as evaluate_density's (lower triangle, off-diagonal elements carrying both orders of their pair).
density_factor factor_density(std::span<const double> packed, std::int64_t nfun);

// As evaluate_density of the packed triangle, from its valid factor.
void evaluate_density(const density_factor& dens, const functions_on_points& f, density_on_points& r);

// The electron localization function from rho, its gradient and tau of density_on_points: the kinetic
// energy density above the von Weizsaecker one, relative to that of the uniform gas of the same density,
// 1 / (1 + (D / D_h)^2). Where rho is below 1e-10 the function is set to 0 (nothing to localise there).
std::vector<double> localization_function(const density_on_points& r);

// Amplitudes of orbitals (columns of coef, nfun rows, column-major) on the points: nmo x npts, point
// fastest (orbital k's values at k * npts).
std::vector<double> orbital_amplitudes(std::span<const double> coef, std::int64_t nmo,
                                       const functions_on_points& f);

} // namespace qx

#pragma once
// Integrals of the Cartesian multipole operators (x-Px)^i (y-Py)^j (z-Pz)^l over the Cartesian functions
// of a basis, all components of the orders 0 .. nord-1 from one set of one-dimensional Gauss-Hermite factors
// per primitive pair.
//
// Components are numbered in the system's Cartesian order over the degrees (monom.hpp): 1 the charge, 2-4
// x, y, z, 5-10 xx, yy, zz, xy, xz, yz, ... ; ncomp = nord(nord+1)(nord+2)/6 (220 for nord 10).
#include <array>
#include <cstdint>
#include <vector>

#include "utilmod/shells.hpp"

namespace qx {

inline constexpr std::int64_t max_moment_orders = 10; // orders 0 .. 9

// Screening of the primitive pairs of the one-centre-expanded property integrals (moments, $mvd): a shell
// pair or primitive pair whose Gaussian-product exponent exceeds the first, or whose prefactor falls below the
// second, contributes nothing.
inline constexpr double pair_exponent_cutoff = 25.0;
inline constexpr double pair_prefactor_cutoff = 1.0e-14;

inline constexpr std::int64_t moment_components(std::int64_t nord) {
    return nord * (nord + 1) * (nord + 2) / 6;
}

// The Cartesian exponents of the moment components 1 .. moment_components(max_moment_orders), in the order
// above: ix, iy, iz of component c at index c - 1.
struct moment_monomials {
    std::int64_t n = 0;
    std::vector<std::int64_t> ix, iy, iz;
};
const moment_monomials& moment_monomial_list();

enum class gocart_mode { overlap = 1, density = -1 };

// mode density: moments(c, d+1) += sum over the packed triangle of D_d(mu nu) <mu|(r-P)^c|nu> for the
// ndens densities (packed over the Cartesian functions, ld values each, off-diagonal elements doubled);
// moments has leading dimension mxcomp and ndens+1 columns, column 1 untouched.
// mode overlap: overlap(mu(mu-1)/2 + nu) = <mu|nu> (assigned).
// Shell pairs whose smallest exponents give an exponent of the Gaussian product above 25, primitive pairs
// above 25 or with a prefactor below 1e-14 are skipped, so callers zero the outputs first.
// Stops with "Error in gocart: mxmom>ndilmx" for nord > 10 and "Error in gocart: mxcomp too small" when the
// moments' leading dimension is below the component count.
void gocart(double* overlap, const double* dens, double* moments, std::int64_t ndens, gocart_mode mode,
            std::int64_t ld, std::int64_t nord, std::int64_t mxcomp, const std::array<double, 3>& P,
            const basis_view& view);

} // namespace qx

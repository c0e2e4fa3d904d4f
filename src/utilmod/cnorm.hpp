#pragma once
// Normalisation of one contracted Gaussian of angular momentum l (lp1 = l + 1).
#include <cstdint>

namespace qx {

// eout = ein * factor; cout = normalised coefficients times the primitive normalisation
// (2/pi)^(3/4) 2^l e^(l/2 + 3/4). A single primitive gets coefficient 1 before that factor.
// Input and output may be the same arrays. The components with all powers 0 or 1 (xy, xyz) of the
// normalised shell have unit norm and x^a y^b z^c has norm^2 (2a-1)!!(2b-1)!!(2c-1)!!: the shell's overlap
// is the Cartesian metric under which the spherical tables (symlib/sphtrn.hpp) are orthonormal.
void cnorm(std::int64_t n, const double* ein, const double* cin, double factor, std::int64_t lp1, double* eout,
           double* cout);

} // namespace qx

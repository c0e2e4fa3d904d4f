#pragma once
// Potential and field of point multipoles given as primitive Cartesian moments M_c = int rho (r - S)^c
// (ranks 0 to 3, components in the MONOM order of each rank). The moments are first turned into the
// traceless weighted form y_l = B_l^T M_l (B_l the traceless tables weighted by the index orderings of
// each component; B_0 and B_1 are units), so that the potential at a point r is
//   phi(r) = sum_c (-1)^l y_c d^c / |d|^(2l+1),   d = S - r,
// and the trace parts of the moments contribute nothing.
#include <cstdint>
#include <vector>

namespace qx {

// y for nsites sites (moments: nsites rows, (mxrank+1)(mxrank+2)(mxrank+3)/6 columns, site fastest);
// returned with the components of one site together.
std::vector<double> traceless_moments(std::int64_t mxrank, std::int64_t nsites, const std::vector<double>& moments);

// phi and E = -grad phi at r of one site at S with transformed moments y (all ranks 0..mxrank).
void multipole_potential_field(std::int64_t mxrank, const double* y, const double* S, const double* r,
                               double& phi, double* field);

// phi and E = -grad phi at r of the charge q smeared as q (a/pi)^(3/2) exp(-a |r' - S|^2):
// phi = q erf(sqrt(a) d)/d, which tends to q/d far from S and to 2 q sqrt(a/pi) at S (where E = 0).
void gaussian_charge_potential_field(double q, double a, const double* S, const double* r, double& phi,
                                     double* field);

} // namespace qx

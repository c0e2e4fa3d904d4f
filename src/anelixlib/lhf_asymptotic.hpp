#pragma once
// Asymptotic forms of the occupied orbitals far from the nuclei, the asymptotic correction term, and the
// blending of the Slater and correction parts of the LHF potential over the point regions.
#include <cstdint>
#include <ostream>
#include <span>

namespace qx {

// SMOOTHSLATER: region b (0 basis set, 1 basis/numerical switch, 2 numerical, 3 numerical/asymptotic
// switch, 4 asymptotic) with the switch weight x; 0 for any other region.
double smoothslater(std::int64_t b, double x, double basis, double numerical, double asymptotic);
// SMOOTHCORR: region a (up to 1 basis set, 2 switch, 3 asymptotic); 0 above 3.
double smoothcorr(std::int64_t a, double x, double basis, double asymptotic);

// CALCORBASY: u_k from the reference values v_k at p0 to the point p. form 0: exp(-alpha |p - p0|);
// 1: exp(-alpha (d - c)) with d, c the distances of p and p0 from the centre; 2: form 1 times
// (d/c)^((q + 1) s / alpha - 1) (cos(alpha (d - c)) for alpha <= 0). A reference point farther out than the
// point is warned about on out, with its coordinates on diag. With timing set the call is timed as the step
// "calcorbasy".
void calcorbasy(const double p[3], const double p0[3], std::span<const double> alpha,
                std::span<const double> v, std::int64_t form, double q, std::span<double> u, double s,
                const double centre[3], std::ostream& out, std::ostream& diag, bool timing = false);

// CALCCORRASY: the asymptotic correction value at p from the n x n occupied-orbital matrix m and weights w,
// with the orbital shift (mode 0 off, 1 auto, 2 all; tolerance tau); d receives the density (>= 1e-99).
// timing is handed to both orbital extrapolations.
double calccorrasy(const double p[3], const double p0[3], std::span<const double> m,
                   std::span<const double> alpha, std::span<const double> v, std::int64_t form, double q,
                   double& d, std::span<const double> w, std::int64_t shift, double tau, double s,
                   const double centre[3], std::ostream& out, std::ostream& diag, bool timing = false);

// CALCSLATERASY2: the asymptotic Slater path that is never taken; any call stops the run.
[[noreturn]] void calcslaterasy2();

} // namespace qx

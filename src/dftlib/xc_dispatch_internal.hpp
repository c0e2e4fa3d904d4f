#pragma once
// What the LDA, GGA and meta-GGA dispatchers share besides the kernels: the constants of the derived
// density variables, the stop on a functional number without a case and the XCFun batch evaluation.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "dftlib/dftpar.hpp"

namespace qx::xcd {

inline constexpr double four_pi_3 = 4.18879020478639;     // 4 pi / 3
inline constexpr double s_factor = 0.260530880598924;     // 1 / (2 (9 pi / 4)^(1/3)) of the reduced gradient
inline constexpr double two_m16 = 0.8908987181403393;     // 2^(-1/6)
inline constexpr double two_m13 = 0.7937005259840997;     // 2^(-1/3)

// Wigner-Seitz radius (4 pi / 3 n)^(-1/3).
inline double rs_of(double n) { return std::pow(four_pi_3 * n, -1.0 / 3.0); }

// "Invalid value of nfun (" nfun ") in <name>!" on standard output, then the stop.
[[noreturn]] void invalid_nfun(std::int64_t nfun, const std::string& name);

// Evaluates the XCFun functional of the run on a whole batch: in holds nin values per point, out receives
// the output rows per point (energy density, then the first derivatives in input order); returns the number
// of rows. order is the derivative order of the dispatcher (the energy-only GGA dispatcher keeps the
// binding's order as it stands).
std::int64_t xcfun_batch(const dftpar& par, int order, std::int64_t npts, std::int64_t nin,
                         const std::vector<double>& in, std::vector<double>& out, const char* name);

} // namespace qx::xcd

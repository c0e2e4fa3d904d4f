#pragma once
// The kinetic-energy functional of frozen-density embedding on the DFT grid: energy, electron number and
// the kinetic potential added into the operator matrix, batch by batch like the XC drivers (same
// arguments, same screening, same incremental mode), with a kinetic kernel in place of the functional.
#include "dftlib/xc_drivers.hpp"

#include <cstdint>

namespace qx {

struct kin_driver_args {
    xc_driver_args xc;  // grid, basis, densities, operator matrix, thresholds, incremental mode
    double param = 0.0; // the caller's parameter written beside the results
    // results (exc of xc holds the kinetic energy, elec_a the electron number)
};

// Where the electron number and the kinetic energy of each call are appended (units 25 and 27 of the
// system), one list-directed record each, beside the caller's parameter.
inline constexpr const char* kin_electrons_file = "kinetic_electrons.25";
inline constexpr const char* kin_energy_file = "kinetic_energy.27";

// DO_KIN: functional 1 Thomas-Fermi (DO_TF), 2 LC94 and 3 revAPBEk (DO_VW); any other value does nothing.
void do_kin(kin_driver_args& a, std::int64_t ifun);
void do_tf(kin_driver_args& a);
void do_vw(kin_driver_args& a, std::int64_t ifun);

} // namespace qx

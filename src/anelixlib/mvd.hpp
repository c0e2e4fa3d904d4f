#pragma once
// First-order (Pauli) relativistic corrections of the analysed density: the kinetic term -1/2 <laplacian>,
// the mass-velocity term -<p^4>/(8c^2) and the one-electron Darwin term pi/(2c^2) sum_A Z_A rho(R_A), in
// hartree.
#include <cstdint>
#include <iosfwd>
#include <string_view>

#include "anelixlib/analysis_density.hpp"
#include "utilmod/shells.hpp"
#include "utilmod/sys_struct.hpp"

namespace qx {

struct mvd_values {
    double p2 = 0.0, p4 = 0.0, darwin = 0.0;
};

// The two values of c these terms use, each as its formula was fitted with: c = 137.03604 for the
// mass-velocity term, c = 137.035999679 for the Darwin term.
inline constexpr double mass_velocity_c2 = 18778.876258881603;
inline constexpr double darwin_c2 = 18778.865208019004;

// p2 and p4 of density 1 (packed over the Cartesian functions, off-diagonal elements doubled).
void mkp2p4(const density_sets& dens, const basis_view& view, double& p2, double& p4);
// The Darwin term of density 1.
void mkdarw(const density_sets& dens, const structure& mol, const basis_view& view, double& darwin);

// The printout of the four values under the subtitle (blank for none).
void prntrelcor(std::ostream& out, std::string_view subtitle, const mvd_values& v);

// The $mvd step of the analysis: nothing unless the control file holds $mvd or $prop; otherwise the
// opening rule (with the ECP note when the run has ECPs), the values of density 1 and their printout.
// Returns whether it ran.
bool relcor(const density_sets& dens, const basis_view& view, const structure& mol, bool with_ecp,
            std::string_view control, std::ostream& out, mvd_values* values = nullptr);

} // namespace qx

#pragma once
// The GL2 singles at the end of a Kohn-Sham SCF: the converged density from the density work file, the
// exact-exchange operator of that density (a Hartree-Fock build less a Coulomb-only one, so exchange
// enters with factor 1 and no Coulomb part), the semi-local exchange potential of the run's functional
// (its exchange part alone, on the grid of the run's final energy), and the correction with its protocol
// block and the file fock_offdiag.
#include "dftlib/dft_setup.hpp"
#include "orvexlib/gl2_singles.hpp"
#include "orvexlib/integral_thresholds.hpp"
#include "orvexlib/scf_iteration.hpp"

#include <iosfwd>

namespace qx::scf {

class dft_step;

// Both operators for the electrons el of a run with DFT settings dft and its DFT step xc (SAO density
// sets in: total, and spin with uhf; SAO operator sets out: one, or alpha and beta): the builds at the
// integral threshold tlog (-ln) from a copy of the run's threshold record rec, the exchange potential on
// the step's grid. Stops for a functional whose exchange part the own kernels do not give alone.
gl2_operators gl2_operators_of(particle_kind& el, dft_state& dft, dft_step& xc, bool uhf, double tlog,
                               const thrrec& rec);

// The SCF's call after the virial step: el the electrons of the run (blocks, density history, converged
// orbitals), dft and xc the run's DFT settings and step (null without them: the correction needs a
// Kohn-Sham run), density_unit the open density work file.
void gl2_singles_after_scf(particle_kind& el, dft_state* dft, dft_step* xc, bool uhf, double tlog,
                           const thrrec& rec, i64 density_unit, std::ostream& out);

} // namespace qx::scf

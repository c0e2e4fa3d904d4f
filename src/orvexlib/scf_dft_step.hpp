#pragma once
// The DFT step of one SCF iteration as the SCF driver takes it: the SAO densities carried to the Cartesian
// functions (packed, off-diagonal elements doubled), the XC energy and matrices of the run's functional
// on the molecular grid, the matrices carried back into SAO blocks; and after convergence the change of
// the XC energy on the big grid when the iterations ran on the small one.
#include "dftlib/scf_dft.hpp"
#include "orvexlib/scf_common.hpp"

#include <vector>

namespace qx::scf {

// The shell pairs a local hybrid keeps (the S-junction screening, or all of them with its line that none
// is neglected); empty for any other functional. The SCF set-up makes the list once, before its restart
// steps, and hands it to its dft_step.
std::vector<bool> lochyb_screening(const dft_state& s, const calculation& c, std::ostream& out);

class dft_step {
  public:
    // sjpair: the list of lochyb_screening, made here when a local hybrid comes without one
    dft_step(dft_state& s, const calculation& c, bool uhf, std::ostream& out, std::vector<bool> sjpair = {});
    // Exc of the SAO densities dens (ntri per set: total, and spin for uhf); with matrix 1, vxc receives
    // the XC matrices in SAO blocks (alpha, beta). nonlocal false leaves the VV10 correction out (the
    // semi-local integration alone). timing: the SCF's timers of the integration ("scf.dft") and of the
    // matrices' transfer into SAO blocks ("scf.symcar").
    double run(const fock_builder& fb, const double* dens, i64 ntri, std::vector<double>& vxc, i64 matrix,
               bool nonlocal = true, bool timing = false);
    // The kinetic-energy functional kinfun of frozen-density embedding on the grid of the last run: its
    // energy for the SAO densities dens, and its potential matrices in SAO blocks in vkin (alpha, beta).
    // param goes beside the results in the driver's record files.
    double kinetic(const fock_builder& fb, const double* dens, i64 ntri, i64 kinfun, double param,
                   std::vector<double>& vkin);
    // The big grid's XC energy of dens less the iterations' one (0 without a separate final grid).
    double big_grid_change(const fock_builder& fb, const double* dens, i64 ntri);
    // The iterations run on the small grid and the big one has not been used yet.
    bool final_grid_pending() const { return s_.par.mgriduse && igrid_ == 0; }
    // The factor on the exchange of the run's Fock build: the functional's exact-exchange share, 0 for a
    // pure functional.
    double exchange_factor() const;
    // The grid and functional settings of the run.
    const dftpar& settings() const { return s_.par; }
    // The integrated electron number N and spin number Ns of the last run.
    double electrons() const { return elec_; }
    double spin() const { return spin_; }

  private:
    // the SAO density sets as packed Cartesian triangles (off-diagonal doubled) for the grid drivers, and
    // packed Cartesian matrices of the drivers back as SAO blocks
    std::vector<double> cartesian_densities(const fock_builder& fb, const double* dens, i64 ntri) const;
    void to_sao_blocks(const fock_builder& fb, const std::vector<double>& fc, i64 ntri,
                       std::vector<double>& v) const;
    dft_state& s_;
    bool uhf_;
    const calculation& c_;
    i64 igrid_ = 0;
    double last_ = 0.0, elec_ = 0.0, spin_ = 0.0;
    grid_shells shells_;
    std::vector<bool> sjpair_; // local hybrids: shell pairs kept by the S-junction screening
    dft_grid_data grid_;
    i64 built_ = 0;
    bool doscnl_ = s_.par.doscnl; // the energy-only evaluation of a $donl run switches it on
    dft_grid_data nlgrid_;        // the NL grid of the nonlocal correlation, built on first use
    i64 nlbuilt_ = 0;
};

} // namespace qx::scf

#pragma once
// The SCF iteration driver: from start orbitals, the overlap and the one-electron Hamiltonian of the SAO
// basis to converged (or last) Hartree-Fock orbitals and energies of a closed-shell, restricted
// open-shell or unrestricted run. One pass: density, difference density, two-electron Fock build over the
// Cartesian functions, difference Fock matrix, energy, convergence test, damping, iteration line, DIIS,
// orbital update; then the end: convergence report, symmetry repair, virial box and $energy, orbital and
// restart output, warnings and the removal of $restart.
#include "calculation/calculation.hpp"
#include "cosmolib/cosmo_module.hpp"
#include "dftlib/dft_setup.hpp"
#include "orvexlib/fde_data.hpp"
#include "orvexlib/intbuf.hpp"
#include "orvexlib/integral_thresholds.hpp"
#include "orvexlib/scf_blocks.hpp"
#include "orvexlib/scf_options.hpp"
#include "orvexlib/scf_terms.hpp"
#include "orvexlib/scf_work_files.hpp"
#include "pdummylib/mpiparam.hpp"
#include "pelib/pe_data.hpp"
#include "utilib/virtualcontrol.hpp"
#include "utilmod/orbital_shifts.hpp"
#include "utilmod/rohf_input.hpp"

#include <iosfwd>
#include <string>
#include <vector>

namespace qx::scf {

struct scf_environment;

struct scf_args {
    calculation* calc = nullptr; // basis, SAOs, group; orbitals in calc->alpha/beta, occupations in calc->occ
    std::vector<double>* overlap = nullptr;     // packed SAO
    std::vector<double>* hamiltonian = nullptr; // packed SAO; the kinetic-energy matrix after the virial step
    const rohfinf* rohf = nullptr;
    const scforbitalshift* shifts = nullptr;
    const scf_options* options = nullptr;
    const vcontrol* kw = nullptr;
    const mpiparam* mpinodes = nullptr;
    integral_thresholds* thresholds = nullptr;
    const scf_work_files* work_files = nullptr;
    i64 idens = density_work_unit, ifock = fock_work_unit;
    i64 nshls = 1, nset = 3;
    bool uhf = false, cofock = false, lenergy = true, timing = false;
    double spintau = 0.0;
    double enuc = 0.0;
    double dampstart = 0.3, dampmin = 0.1, dampstep = 0.05; // in/out
    i64 irest = 0;                                          // 1: continue from $restartd
    i64 startkind = 0; // 1: the start orbitals came without start vectors (first-iteration damping)
    i64 dumpsw = 1;    // 1: orbitals and restart data are written
    double scftol = 1e-10;
    // Room and minimal step (natural logarithms) by which the integral threshold tightens from its start
    // value during the iterations ($scfstart below $scfconv); 0 keeps it fixed.
    double dlnconv = 0.0, dlnstep = 0.0;
    i64 iscfconv = 7;
    double denconv = 0.0;
    i64 nincore = 0;
    type_intfil::intfil* intfil = nullptr; // integral files of the semi-direct mode (null: direct)
    type_intbuf::intbuf* intbuf = nullptr;
    dft_state* dft = nullptr; // a Kohn-Sham run when set and its settings say DFT
    // Polarizable embedding: a response every pass when set and active (induced dipoles and their energy
    // kept in the record). Frozen-density embedding: active when set with a mode above 0.
    pe_data::pe_record* pe = nullptr;
    fde_data::fde_record* fde = nullptr;
    std::string control = "control", title, mofmt = "(4d20.14)";
    bool unform = false;
    i64 difflin = 0, diffmode = 0; // L and P of the difference densities
    // COSMO: every iteration adds the dielectric energy and the operator of the screening charges (null: off)
    cosmo_module::cosmo_data* cosmo = nullptr;
    cosmo_module::cosmo_arrays* cosmo_arrays = nullptr;
    const std::vector<double>* cosmo_external = nullptr; // (x, y, z, q) embedding charges the segments see
    const scf_environment* environment = nullptr;        // embedding sites, field, dispersion (null: none)
    // The per-process output file of a run of several processes (null: a run of one process has none):
    // the pass banners, density-change and energy lines.
    std::ostream* process_out = nullptr;
    std::ostream* out = nullptr; // the run's output stream
    // results
    double energy = 0.0;
    i64 iconv = 0;
    i64 iterations = 0;
};

void scf(scf_args& a);

// The terms of an electronic run (and of the electrons of a run with quantum nuclei) in the order of
// their steps, from the run's settings a: J/K on builder with the density history dd, the embeddings,
// COSMO (cosmo_step, null: none), exchange-correlation (xc, null: Hartree-Fock).
scf_terms electronic_terms(fock_builder& builder, diffden_settings& dd, const scf_args& a, calculation& c,
                           dft_step* xc, embedding_step& embed, cosmo::scf_step* cosmo_step);

} // namespace qx::scf

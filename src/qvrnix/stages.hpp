#pragma once
// The stages of one orvex run in their order. Each reads what the earlier ones left in the run context and
// adds its own part; the two stages that can end the run early say so by returning false.
#include "qvrnix/run_context.hpp"

#include <string>

namespace qx::orvex {

// Command-line words, start of the run, run flags, refusals and banner.
void run_start(run_context& r);
// Scratch-file table, structure, basis, ECP assignments, index tables, integral thresholds, ECP
// parameters, function labels.
void setup_molecule(run_context& r);
// Point group and SAOs, occupations, ROHF data, orbital shifts, restart request, derived sizes.
void setup_symmetry(run_context& r);
// The option lines of the analyses read over orbitals of the run's sizes, so that a number they refuse
// stops the run before the SCF writes its results.
void check_analysis_input(const run_context& r);
// What of the analyses' input depends on the orbitals' energies, once the start orbitals are in.
void check_orbital_energy_input(const run_context& r);
// Index tables of the integral kernels, minimal COSMO data, integral bounds; false after an integral
// statistics run, which ends here.
bool shellpairs_bounds(run_context& r);
// Electric fields, integral-file mode, DFT input, frozen-density embedding, nuclear repulsion,
// dispersion and point-charge embedding.
void fields_dft_embedding(run_context& r);
// Overlap and one-electron Hamiltonian in the SAO basis.
void oneint_step(run_context& r);
// SCF options, work files, in-core storage, orbital storage, start orbitals and damping; false when the
// control file asks for the MO-energy diagram only.
bool scf_setup(run_context& r);
// The SCF step: with the analysis-only switch on, the orbitals read count as converged.
void scf_step(run_context& r);
// Property analysis, HOMO-LUMO gap, releases, removal of the work files.
void post_scf(run_context& r);
// The work files of the SCF (of the nuclear-electronic SCF with quantum nuclei), with the integral files
// of the semi-direct mode and the one-electron file of finite-field runs.
void remove_work_files(const run_context& r);
// Common end of every road: timers, convergence report, end of the run. Returns the exit status.
int run_end(run_context& r);

// The closing line of the master and the exit status: a run whose SCF did not converge says so and
// ends with a non-zero status, so that scripts see the failure.
std::string closing_line(const run_context& r);
int exit_status(const run_context& r);

// The whole run, stage after stage. analysis_only is the run's lproper switch, which orvex never turns off;
// the test programs that drive the SCF iteration on a real run turn it off here, after the run start.
inline int run_stages(run_context& r, bool analysis_only = true) {
    run_start(r);
    r.flags.lproper = analysis_only;
    setup_molecule(r);
    setup_symmetry(r);
    if (shellpairs_bounds(r)) {
        fields_dft_embedding(r);
        oneint_step(r);
        if (scf_setup(r)) {
            scf_step(r);
            post_scf(r);
        }
    }
    return run_end(r);
}

} // namespace qx::orvex

#pragma once
// The SCF drivers around the shared iteration. scf() runs the electrons alone (closed-shell, restricted
// open-shell or unrestricted; Hartree-Fock or Kohn-Sham); scf_run is what it shares with the run with
// quantum nuclei: the start (dump file, restart data of an earlier run, start-orbital print, the exit of
// a run without passes, DIIS preparation, Fermi smearing), the dump of orbitals and restart data, the
// damping rule, and the end (convergence report, symmetry repair, virial analysis with $energy, orbital
// and restart output with the dumps of a one-atom run, orbital prints and warnings, the removal of
// $restart).
#include "calculation/calculation.hpp"
#include "cosmolib/cosmo_module.hpp"
#include "dftlib/dft_setup.hpp"
#include "orvexlib/fde_data.hpp"
#include "orvexlib/intbuf.hpp"
#include "orvexlib/integral_thresholds.hpp"
#include "orvexlib/restart_dump.hpp"
#include "orvexlib/scf_blocks.hpp"
#include "orvexlib/scf_iteration.hpp"
#include "orvexlib/scf_options.hpp"
#include "orvexlib/scf_terms.hpp"
#include "orvexlib/scf_work_files.hpp"
#include "pdummylib/mpiparam.hpp"
#include "pelib/pe_data.hpp"
#include "utilib/virtualcontrol.hpp"
#include "utilmod/fon.hpp"
#include "utilmod/orbital_shifts.hpp"
#include "utilmod/rohf_input.hpp"

#include <functional>
#include <iosfwd>
#include <span>
#include <string>
#include <vector>

namespace qx::scf {

struct scf_environment;

// The settings both drivers take, and what they leave.
struct scf_run_settings {
    calculation* calc = nullptr; // electrons: basis, SAOs, group; orbitals in alpha/beta, occupations in occ
    std::vector<double>* overlap = nullptr;     // packed SAO
    std::vector<double>* hamiltonian = nullptr; // packed SAO; the kinetic-energy matrix after the virial step
    const scforbitalshift* shifts = nullptr;
    const scf_options* options = nullptr;
    const vcontrol* kw = nullptr;
    const mpiparam* mpinodes = nullptr;
    integral_thresholds* thresholds = nullptr;
    i64 nshls = 1, nset = 3; // electronic shell types in use and occupation columns
    bool uhf = false, cofock = false, lenergy = true, timing = false;
    double enuc = 0.0;                                      // repulsion of the classical nuclei
    double dampstart = scf_damping_start.default_value(), dampmin = scf_damping_min.default_value(),
           dampstep = scf_damping_step.default_value(); // in/out
    i64 startkind = 0; // 1: the start orbitals came without start vectors (first-iteration damping)
    i64 dumpsw = 1;    // 1: orbitals and restart data are written
    double scftol = 1e-10;
    // Room and minimal step (natural logarithms) by which the integral threshold tightens from its start
    // value during the iterations ($scfstart below $scfconv); 0 keeps it fixed.
    double dlnconv = 0.0, dlnstep = 0.0;
    i64 iscfconv = 7;
    double denconv = 0.0;
    i64 nincore = 0;
    type_intfil::intfil* intfil = nullptr; // the electronic build's integral files (null: direct)
    type_intbuf::intbuf* intbuf = nullptr;
    // Frozen-density embedding of the electrons: active when set with a mode above 0.
    fde_data::fde_record* fde = nullptr;
    std::string control = "control", title, mofmt = "(4d20.14)";
    bool unform = false;
    std::ostream* out = nullptr; // the run's output stream
    // results
    double energy = 0.0;
    i64 iconv = 0;
    i64 iterations = 0;
};

// The electronic run's settings beyond the shared ones.
struct scf_args : scf_run_settings {
    const rohfinf* rohf = nullptr;
    const scf_work_files* work_files = nullptr;
    i64 idens = density_work_unit, ifock = fock_work_unit;
    double spintau = 0.0;
    i64 irest = 0;            // 1: continue from $restartd
    dft_state* dft = nullptr; // a Kohn-Sham run when set and its settings say DFT
    // Polarizable embedding: a response every pass when set and active (induced dipoles and their energy
    // kept in the record).
    pe_data::pe_record* pe = nullptr;
    // COSMO: every iteration adds the dielectric energy and the operator of the screening charges (null: off)
    cosmo_module::cosmo_data* cosmo = nullptr;
    cosmo_module::cosmo_arrays* cosmo_arrays = nullptr;
    const std::vector<double>* cosmo_external = nullptr; // (x, y, z, q) embedding charges the segments see
    const scf_environment* environment = nullptr;        // embedding sites, field, dispersion (null: none)
    // The per-process output file of a run of several processes (null: a run of one process has none):
    // the pass banners, density-change and energy lines.
    std::ostream* process_out = nullptr;
};

void scf(scf_args& a);

// Where a driver keeps the energies of its first kind that the restart data carry: the one- and
// two-particle energies of the pass before the last and of the last, and the last total.
struct history_refs {
    double &e1_before, &e2_before, &e1, &e2, &etot;
};
// The energies at h as a dump records them (the rest of the record left at its defaults).
dump_pass history_record(const history_refs& h);
// The energies of an earlier run's restart data taken back into h, so that the first pass of this run
// moves them one place back (to two passes back and the pass before) as after a pass of the earlier run.
void restore_history(const scf_restart_state& state, const history_refs& h);

// One energy part over the last three passes: two back, the pass before, this pass.
struct energy_trend {
    double back2 = 0.0, prev = 0.0, now = 0.0;
};
// The damping after pass n > 1 from the fall of the energy de and the trends of the energy parts (the
// second one's last change steers the size of a decrease against bound): lowered while every part keeps
// its direction, faster when that change is below the bound, raised otherwise; never below dmin. With
// still_keeps, a part that stands still (both changes below eps) counts as keeping its direction.
double next_damping(double d, i64 n, double de, double eps, std::span<const energy_trend> parts,
                    bool still_keeps, double bound, double step, double dmin);

// What both drivers do around the shared iteration, for their electrons el (their density history in
// el.dd, its stored densities and Fock matrices on units idens and ifock) with energies kept at h.
class scf_run {
  public:
    scf_run(scf_run_settings& a, particle_kind& el, i64 idens, i64 ifock, const history_refs& h);
    // The start up to the terms of the run: the dump file, with restart the history of an earlier run,
    // the start orbitals printed, the old orbital residual removed. False: the iteration limit is 0, the
    // start was dumped and the run is over. screening: what the run sets up right after its "$cayley found"
    // and before the restart steps (the shell pairs of a local hybrid).
    bool start(bool restart, const std::function<void()>& screening = {});
    // The coupling of the electrons' open shells in a restricted open-shell run (nothing otherwise):
    // the open shells of each irrep and the shell of each orbital from the run's record, and the
    // occupation factors of each open shell.
    void rohf_coupling(const rohfinf& rohf);
    // After the ROHF coupling: Fermi smearing read (and refused with individual shifts), the DIIS
    // preparation of the electrons and then of the further kinds, and the first-pass damping line.
    void before_terms(const std::vector<particle_kind*>& further = {});
    // The passes, with the setup of the kinds: the setup completed from the run's settings, then the
    // shared iteration. False: a first-order run ended after its energy.
    bool iterate(iteration_setup& setup, iteration_rules& rules, double energy_threshold);
    // The orbitals and restart data after the given passes, with their status and virial value.
    void dump(i64 iterations, i64 status, double virial) const;
    // The dump at the head of a pass (the damping reached so far saved with it).
    void dump_at_pass(i64 iterations);

    // A kind at the end of the run: its orbitals printed under its headings, its warnings.
    struct end_kind {
        particle_kind* k = nullptr;
        const char* alpha_head = "alpha: ";
        const char* beta_head = "beta:  ";
    };
    struct run_end {
        std::vector<end_kind> kinds;                 // the electrons first
        std::function<double(i64 converged)> virial; // the virial analyses (master), returning the ratio
        dft_state* dft = nullptr; // the settings and step of a Kohn-Sham run's singles correction
        dft_step* xc = nullptr;
    };
    // The end of an iterated run: terms are the electrons' (finished with the final energy).
    void finish(const iteration_setup& setup, scf_terms& terms, const run_end& e);

    particle_kind& electrons() { return el_; }
    scf_run_settings& settings() { return a_; }
    const scf_run_settings& settings() const { return a_; }

    iteration_state s;
    fon fermi;              // Fermi smearing of the electrons (read by before_terms())
    scforbitalshift shifts; // the electrons' orbital shifts as the passes use and change them
    i64 nrest = 0, limit = 0;
    double de2_bound = restart_de2_bound.default_value(); // the damping rule's bound; restart data carry it

  private:
    void timer(const char* opt, const char* name) const;
    scf_run_settings& a_;
    particle_kind& el_;
    i64 idens_, ifock_;
    history_refs h_;
    std::string dumpfile_ = std::string(80, ' ');
    mo_irreps irr_;
};

// The terms of an electronic run (and of the electrons of a run with quantum nuclei) in the order of
// their steps, from the run's settings a: J/K on builder with the electrons' density history, the
// embeddings, COSMO (cosmo_step, null: none), exchange-correlation (xc, null: Hartree-Fock), Fermi
// smearing.
scf_terms electronic_terms(scf_run& run, fock_builder& builder, const scf_args& a, dft_step* xc,
                           embedding_step& embed, cosmo::scf_step* cosmo_step);

} // namespace qx::scf

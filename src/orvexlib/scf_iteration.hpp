#pragma once
// The shared SCF iteration and the phases of a pass over one kind of particle, for the electronic SCF
// and the one with quantum nuclei (which runs them for the electrons and for the nuclei): the density
// sets, the orbital update from the Fock sets, the Cholesky orthonormalisation, the change of the orbital
// energies, and at the end the symmetry repair and the warning about occupied orbitals of positive
// energy. A kind is configured once (its blocking, one- and two-spin sets, occupation columns, ROHF
// coupling); the loop asks the kinds' terms and the run's rules, never the kind of run or a feature.
#include "orvexlib/scf_common.hpp"
#include "orvexlib/scf_diag.hpp"
#include "orvexlib/scf_diis.hpp"
#include "orvexlib/scf_terms.hpp"
#include "utilmod/orbital_shifts.hpp"

#include <iosfwd>
#include <string>
#include <vector>

namespace qx::scf {

struct particle_kind {
    calculation* c = nullptr;
    sao_blocks b;
    bool twospin = false;
    i64 nsets = 1; // density and Fock sets
    i64 ncol = 1;  // occupation columns
    i64 nshls = 1; // shell types of a restricted set (ROHF above 1)
    i64 firstorder = 0;
    double repeat_closed_open_step = 0.125; // the closed-open step of the repeated open-shell update
    double spintau = 0.0;                  // the spin constraint of the two-spin update
    std::vector<double> h, s;              // one partner's blocks
    std::vector<double> dens, ddens, fock; // sets of ntri
    // the two-particle part of the kind's own build and its coupling to another kind (sets of ntri)
    std::vector<double> twop, mix;
    std::vector<double> eold_a, eold_b;
    std::vector<i64> nocc_a, nocc_b, pair, shell_code;
    // ROHF coupling of the restricted update
    std::vector<i64> nopsym;
    std::vector<double> c1, c2;
    std::vector<i64> free_group; // per open shell, see free_rotation_groups
    diis_history hist;
    std::vector<double> su, ssv; // overlap eigen-decomposition of the sFDs error vector
    diffden_settings* dd = nullptr;
    // the count of the density history the pass's difference density was formed with
    i64 history_count = 0;

    // The kind from its calculation record, packed SAO overlap and one-particle Hamiltonian; ncol
    // occupation columns, nshls shell types, m DIIS vectors.
    void init(calculation& rec, bool spin, const std::vector<double>& smat, const std::vector<double>& hmat,
              i64 columns, i64 shells, i64 m);
    i64 ntri() const { return b.ntri(); }
    std::vector<double>& ca() { return c->alpha.coef; }
    std::vector<double>& ea() { return c->alpha.energy; }
    std::vector<double>& cb() { return c->beta.coef; }
    std::vector<double>& eb() { return c->beta.energy; }
    std::vector<double>& occ() { return c->occ.table; }

    // The density sets of the current orbitals.
    void densities();
    // The first density set of the final orbitals: the total density.
    std::vector<double> total_density();
    // The unit-mass kinetic-energy matrix.
    std::vector<double> kinetic() const { return one_electron(*c, "kinetic"); }
    // The orbital update from the Fock sets; the residual of the update in rm.
    void update_orbitals(const diag_settings& d, residual_max& rm, i64& shift_status, std::ostream& out);
    // The individual orbital shifts that the update took off added back into the orbital energies.
    void add_shifts_back(const scforbitalshift& shifts);
    // The largest change of the orbital energies in the update (both spins).
    double orbital_energy_change();
    // The orbitals made orthonormal against the overlap (both spins), without a line.
    void orthonormalise(const mpiparam& mp);
    // The converged orbitals of degenerate representations made symmetric again.
    void repair_symmetry(std::ostream& out);
    void warn_positive_energies(std::ostream& out);
    // The orbitals as the iteration shows them: one block, or alpha and beta under their headings.
    void print_orbitals(std::ostream& out, bool full,
                        const char* alpha_head = "alpha: ", const char* beta_head = "beta:  ");
};

// The pass counters both iterations test: the pass n, the passes of an earlier run and the iteration
// limit.
struct pass_counter {
    i64 n = 0, nrest = 0, limit = 0;
    bool first_of_run() const { return n == nrest + 1; }
    // the convergence test runs from the third pass of the run on, and in the pass at the limit
    bool test_due() const { return n >= nrest + 3 || n == limit; }
    // the first pass of a start without start vectors damps the two-particle part by 1/(1 + d)
    double two_particle_scale(i64 startkind, double d) const {
        return n == 1 && startkind == 1 ? 1.0 / (1.0 + d) : 1.0;
    }
};
// The energy threshold of the convergence test, which crierr (crierr * r with a density criterion) must
// fall below: 6.0 in a Kohn-Sham run, whose energy carries the noise of its quadrature grid, 1.0 otherwise.
double energy_threshold(bool kohn_sham);
// The line announcing that damping of a start without start vectors.
std::string first_pass_damping_line(double dampstart);
// The first m elements of the Fock sets as one record of the file "cofock" (the last pass's stays).
void write_cofock(const std::vector<double>& fock, i64 m);

// The pass's Cholesky orthonormalisation of every kind (every fifth pass) and its one line.
void orthonormalise_all(const std::vector<particle_kind*>& kinds, const mpiparam& mp, std::ostream& out);
// The line of the largest change of the orbital energies of a kind, in eV.
std::string orbital_energy_change_line(particle_kind& k);
// The Kohn-Sham debug lines of a pass: its convergence measure, and its cpu and wall seconds.
std::string crierr_debug_lines(double crierr);
std::string pass_time_lines(double cpu, double wall);

// One kind of particle as the iteration runs it: its terms in the order of their steps, the open file of
// its stored difference densities, its orbital shifts (kept by the driver: a term may change them between
// updates) and the headings of its orbital print within the loop. The pass and the density-change
// measure are the iteration's.
struct iteration_kind {
    particle_kind* k = nullptr;
    scf_terms* terms = nullptr;
    i64 density_unit = 0;
    scforbitalshift* shifts = nullptr;
    const char* alpha_head = "alpha: ";
    const char* beta_head = "beta:  ";
    scf_pass pass;
    double measure = 0.0;
    // the norm of the last difference density formed; a pass that restarts the history keeps it, whatever
    // the measure of the pass is (the RMS change with a density criterion)
    double norm = 0.0;
    // during the passes 0 when the last update took individual shifts off the orbital energies, 1 once
    // they are back; when the iteration ends, 1 when they are still off (the end of the run adds them)
    i64 shift_status = 1;
    // false for a kind whose orbital energies keep the individual shifts off between updates (the
    // quantum nuclei: only the electrons' energies take them back)
    bool shifts_back = true;
};

// The exchange-transformed orbitals of the kind's converged orbitals into the file mosx, with the
// exchange part of the first of its terms that has one (none: zero). Stops for more than one density set.
void sore_orbitals(iteration_kind& ik, const std::string& format, const mpiparam& mp, std::ostream& out);

// What the iteration keeps from pass to pass and leaves when it ends.
struct iteration_state {
    pass_counter pc;
    i64 converged = 0;
    double damping = 0.0;
    double tlog = 0.0;
    threshold_schedule sched;
    i64 idump = 0;
    double rho = 0.0; // the residual of the last orbital update of the pass (the last kind's)
    // What the first kind's terms add to the total shown for the pass and to the run's final energy only
    // (term_energy::shown). The energies the rules keep and compare from pass to pass stay without it.
    double shown = 0.0;
    bool first_order_end = false;
};

// The points at which runs differ, in the order the iteration reaches them in a pass. A run (the
// electronic SCF, the one with quantum nuclei) is one implementation; the steps between them are shared.
class iteration_rules {
  public:
    virtual ~iteration_rules() = default;
    // The orbitals and restart data at the head of a pass, with the passes made so far.
    virtual void dump(i64 iterations) = 0;
    // Lines of the per-process output after the difference densities (pass n).
    virtual void density_lines(i64 /*n*/) {}
    // The energy of the pass from the kinds' sets and what their terms returned.
    virtual void energy() = 0;
    virtual pass_energies energies() const = 0;
    // The end of a first-order run after its energy (measure: the density change, tol the threshold).
    virtual void first_order_end(i64 n, double measure, double tol) = 0;
    // The convergence measure of the energy (before the density change enters), eps = 10^-scfconv.
    virtual double convergence_measure(double eps) const = 0;
    // The Fock sets of every kind as the debug print shows them.
    virtual void print_fock() const = 0;
    // The damping after pass n > 1.
    virtual double next_damping(double d, i64 n, double eps) const = 0;
    // The protocol of the pass up to the terms' lines, and what follows the flushed protocol.
    virtual std::string protocol(i64 n, double d, double measure, double tol) const = 0;
    virtual void after_protocol(i64 /*n*/, double /*d*/) {}
    // DIIS over the Fock sets of every kind (k the pass of this run, s2e the two-particle scale).
    virtual void diis(i64 k, double s2e) = 0;
    // The change of the two-electron energy that a term's final evaluation brings after convergence.
    virtual void add_two_electron(double x) = 0;
    // A pass beyond the iteration limit (the passes of an earlier run already reach it) ends after the
    // orthonormalisation as the pass at the limit does, before the orbital print, the orbital-energy
    // change and the terms' work on the new orbitals (otherwise after them).
    virtual bool limit_ends_before_bookkeeping() const { return false; }
};

// The run's settings of the shared iteration.
struct iteration_setup {
    std::vector<iteration_kind> kinds;
    const scf_options* options = nullptr;
    const vcontrol* kw = nullptr;
    const mpiparam* mp = nullptr;
    bool timing = false;
    i64 startkind = 0, dumpsw = 1, iscfconv = 7;
    double energy_threshold = 1.0; // of the convergence test (see energy_threshold())
    // the timer of the energy step: a Kohn-Sham run only sums its traces there (its XC energy comes from
    // the DFT step, timed apart), which it times as "scf.energy"
    const char* energy_timer = "scf.newerg";
    double denconv = 0.0;
    // the debug level of the passes (a Kohn-Sham run takes its $dft debug level, others 0): above 0 each
    // pass shows its crierr and times
    i64 pass_debug = 0;
    std::string control = "control";
    std::string ddens_file; // the previous density of the RMS change
    std::ostream* process_out = nullptr;
    bool cofock = false;
    i64 cofock_length = 0;
    // $sore: the exchange-transformed orbitals of the converged closed shell (the first kind's), in the
    // MO number format mofmt
    bool sore = false;
    std::string mofmt = "(4d20.14)";
    std::ostream* out = nullptr;
};

// The run's part of the setup from either driver's arguments: options, keywords, processes, switches,
// convergence settings and the control file.
template <class args> void set_iteration_run(iteration_setup& s, const args& a, std::ostream& out) {
    s.options = a.options;
    s.kw = a.kw;
    s.mp = a.mpinodes;
    s.timing = a.timing;
    s.startkind = a.startkind;
    s.dumpsw = a.dumpsw;
    s.iscfconv = a.iscfconv;
    s.denconv = a.denconv;
    s.control = a.control;
    s.cofock = a.cofock;
    s.sore = a.kw->sore.value;
    s.mofmt = a.mofmt;
    s.out = &out;
}
// What the iteration leaves in either driver's arguments: the damping and convergence flag, and at the
// end of a first-order run its energy and passes (then true).
template <class args> bool first_order_left(args& a, const iteration_state& s, double energy) {
    if (s.first_order_end) {
        a.energy = energy;
        a.iterations = s.pc.n;
        return true;
    }
    a.dampstart = s.damping;
    a.iconv = s.converged;
    return false;
}

// The passes of an SCF run from its start orbitals until convergence, the iteration limit or the end of
// a first-order run. s holds the counters, damping and threshold to start from and leaves them.
void iterate(iteration_setup& setup, iteration_rules& rules, iteration_state& s);

} // namespace qx::scf

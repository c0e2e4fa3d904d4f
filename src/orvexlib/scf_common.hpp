#pragma once
// What the electronic SCF and the nuclear-electronic one share: one partner's blocks of the one-particle
// matrices, the density sets, the occupied counts and the orbital print of one MO set, the orbital and
// restart dump, and the two-particle part of the Fock-type sets over the Cartesian functions (the
// nuclear-electronic SCF runs one builder for the electrons and one for the quantum nuclei): SAO
// densities carried to the Cartesian functions through the SAO map, one build over the symmetry-unique
// shell quartets, and the result carried back. A degenerate irrep's AO density is the sum over its
// partners' SAOs, and its SAO block of J or K the mean of the partners' blocks.
#include "calculation/calculation.hpp"
#include "calculation/point_group_layer.hpp"
#include "dftlib/dftpar.hpp"
#include "orvexlib/fde_data.hpp"
#include "orvexlib/fock_build.hpp"
#include "orvexlib/intbuf.hpp"
#include "orvexlib/integral_thresholds.hpp"
#include "orvexlib/restart_dump.hpp"
#include "orvexlib/scf_blocks.hpp"
#include "orvexlib/scf_diag.hpp"
#include "orvexlib/scf_diis.hpp"
#include "orvexlib/scf_options.hpp"
#include "pelib/pe_data.hpp"
#include "utilib/intfil.hpp"
#include "utilib/virtualcontrol.hpp"
#include "utilmod/mo_groups.hpp"
#include "utilmod/orbital_shifts.hpp"
#include "utilmod/rohf_input.hpp"

#include <cmath>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace qx::scf {

// The symmetry blocking of a calculation's SAOs, and per irrep the flag of the real blocks that stand for
// a pair of complex irreps (an "e" label of dimension 1 in a group with such pairs).
sao_blocks blocks_of(const calculation& c);
std::vector<i64> complex_pairs(const calculation& c, const sao_blocks& b);

// The density sets of one MO set (or two, alpha and beta, with uhf: then set 1 is alpha + beta and set 2
// alpha - beta): nshls sets from the occupation columns otherwise, as mkdmat forms them.
void scf_densities(const double* ca, const double* cb, const double* occ, const sao_blocks& b, bool uhf,
                   i64 nshls, const i64* shell_code, i64 firstorder, double* dens);

// Occupied orbitals per irrep (occupation above 1e-8): alpha (or the sum of the ncol columns of a
// restricted set) in na, beta in nb (zeros unless uhf). occ has nmo rows.
void occupied_per_irrep(const sao_blocks& b, const double* occ, bool uhf, i64 ncol, std::vector<i64>& na,
                        std::vector<i64>& nb);

// One MO set as the SCF prints it: one block (nset occupation columns, line mode `mode`), or with uhf an
// empty line, the alpha heading and block, the beta heading and block.
struct mo_set_print {
    const sao_blocks* blocks = nullptr;
    bool uhf = false, full = false;
    const double *ea = nullptr, *eb = nullptr, *ca = nullptr, *cb = nullptr, *occ = nullptr;
    std::vector<i64> nocc_a, nocc_b;
    i64 nset = 1, mode = 1;
    const i64* lplus1 = nullptr; // angular momentum plus one of every SAO (the coefficient rows)
    const char* alpha_head = "alpha: ";
    const char* beta_head = "beta:  ";
};
std::string print_mo_set(const mo_set_print& p);

// The orbitals and, with a positive dump mode, the restart data of the iteration: a.dumpfile blank
// means the control file; the beta sets are read only with a.luhf.
void dump_orbitals(modump_args a, const mo_irreps& irr, const std::vector<double>& ca,
                   const std::vector<double>& ea, const std::vector<double>& cb,
                   const std::vector<double>& eb, const scf_restart_state& s, const diffden_settings& dd,
                   std::ostream& out);

// What a dump records besides the orbitals: the pass, its status and virial ratio, the one- and
// two-particle energies of the pass before and of this one, the total, the damping rule's bound on the
// change of the two-particle energy and the integral threshold (-ln, the form the loop works with).
struct dump_pass {
    i64 iterations = 0, status = 0;
    double virial = 0.0;
    double e1_before = 0.0, e2_before = 0.0, e1 = 0.0, e2 = 0.0, etot = 0.0;
    double de2_bound = 0.0, tlog = 0.0;
};
// The energies of p as the restart data keep them.
inline void record_history(const dump_pass& p, scf_restart_state& s) {
    s.e1_back2 = p.e1_before;
    s.e2_back2 = p.e2_before;
    s.etot = p.etot;
    s.e1_prev = p.e1;
    s.e2_prev = p.e2;
}
// The dump of an SCF driver whose arguments a hold the run's settings (either driver's argument record).
template <class args>
void dump_orbitals(const args& a, const scf_options& opt, i64 idump, const std::string& dumpfile,
                   const dump_pass& p, const mo_irreps& irr, const std::vector<double>& ca,
                   const std::vector<double>& ea, const std::vector<double>& cb,
                   const std::vector<double>& eb, const diffden_settings& dd) {
    modump_args m;
    for (std::size_t i = 0; i < irr.nsao.size(); ++i) {
        m.nmo += irr.nsao[i];
        m.nmocoef += irr.nsao[i] * irr.nsao[i];
    }
    m.converged = p.status;
    m.iscfconv = a.iscfconv;
    m.virial = p.virial;
    m.mofmtout = opt.mofmtout.empty() ? a.mofmt : opt.mofmtout;
    m.luhf = a.uhf;
    m.unform = a.unform;
    m.control = a.control;
    m.idump = idump;
    m.dumpfile = dumpfile;
    scf_restart_state s;
    s.status = p.status;
    s.iterations = p.iterations;
    s.errvec = opt.errvec;
    record_history(p, s);
    s.dampstart = a.dampstart;
    s.dampmin = a.dampmin;
    s.dampstep = a.dampstep;
    s.de2_bound = p.de2_bound;
    s.scftol = p.tlog;
    s.thresh_real = a.thresholds->state;
    const double eps = std::pow(10.0, -double(a.iscfconv));
    s.thresh12 = 2.0e5 * eps * eps;
    dump_orbitals(m, irr, ca, ea, cb, eb, s, dd, *a.out);
}

// The run's part of a virial record (the electrons' or the nuclei's): its energy, the convergence
// status, whether $energy is written, the control file and the title, from either driver's arguments.
template <class record, class args> void set_virial_run(record& r, const args& a, i64 converged) {
    r.energy = a.energy;
    r.converged = converged;
    r.lenergy = a.lenergy;
    r.control = a.control;
    r.title = a.title;
}

// The convergence test of one pass, run when test is set (from the third pass of the run on, or at the
// iteration limit): crierr below tconv, or with a density threshold (denconv > 0) crierr times
// measure/denconv below it; prints the message and returns 1 when converged. crierr leaves as the value
// the convergence slot takes.
i64 convergence_test(double& crierr, bool test, double denconv, double measure, double tconv,
                     std::ostream& out);
// The convergence slot of the density history after a pass: x (its lower bound for x <= 100) kept
// within the bounds and below 1.1 times its previous value.
void bound_convergence_slot(diffden_settings& dd, double x);
// The end-of-iteration report: the convergence line after n passes, and the title between two rows of
// asterisks when there is one.
std::string convergence_report(i64 converged, i64 n, const std::string& title);

// The per-process output of a pass (a run of several processes writes it to each process's own file; a
// run of one process has none): the banner of pass n; the energy lines of a pass, each label followed at
// column 40 by ": " and the value, with the energy increment from the second pass on (e_prev the total of
// the pass before) and the damping; the three energy lines of the first-order end (1(a,t40,a,g20.14)).
std::string process_banner(i64 n);
std::string process_pass_lines(i64 n, double e, double e_prev, double e1, double e2, double damp);
std::string process_first_order_lines(double e, double e1, double e2);
// The RMS size of difference density set k (1-based, of nshls) over the Cartesian functions (a full
// symmetric nc x nc matrix) as its labelled line: the label names the closed or open shell (ROHF) or the
// sum or difference of the spins (uhf); a single set has none.
std::string process_density_rms_line(const std::vector<double>& full, i64 nc, i64 k, i64 nshls, bool uhf);

// A packed Fock matrix of n elements as the debug print shows it: the line kind + "-shell fock matrix",
// then (index, element) pairs four a line in the edit descriptor pair (one pair), indices from first.
std::string fock_matrix_print(const char* kind, const double* f, i64 n, i64 first, const char* pair);

// The integral threshold of the Fock builds as -ln of it, pass by pass. It starts looser by the room of
// $scfstart (t0 has it taken off) and tightens by at least step per pass (by ln of the fall of the
// difference-density norm when that is larger) until the room is used; once it is, the threshold stays
// tight (going back to the start value would undo the convergence of the last passes). The accuracy
// weight of the newest stored difference density tightens it further.
struct threshold_schedule {
    double t0 = 0.0, room = 0.0, step = 0.0;
    double tightened = 0.0, norm_prev = 0.0;
    // the report of a change: the old and the new value in this exponent form
    const char* change_format = "(a,e14.6,a,e14.6)";
    // The threshold of a pass (first: the first of the run) from the weight wz and the norm of the pass's
    // difference density; a change from the previous value tlog is reported on the master.
    double next(bool first, double wz, double norm, double tlog, bool master, std::ostream& out);
};

// Which passes of a run enter its DIIS history, and the history's counter of each. An unrestricted run
// leaves a pass whose two-particle part was damped (the first pass of a start without vectors) out, and
// its history starts with the next pass. From the core start only the two-particle part fails to commute
// with the density, so the damped Fock matrices carry an error c times smaller by construction and the
// first extrapolation leant on them: NO (2Pi) settled on an excited aufbau solution 0.31 Eh up. With
// quantum nuclei the unrestricted electrons gain the same way (OH with a tight proton: 27 passes with the
// damped pass kept, 20 without, as many as with a classical proton). Restricted runs scale that error by
// 1/c instead (newcnv).
class diis_passes {
  public:
    // The counter of pass k of the run (k from 1) with two-particle scale c, or 0 for a pass left out.
    i64 counter(i64 k, bool uhf, double c) {
        if (uhf && c != 1.0) {
            skipped_ = 1;
            return 0;
        }
        return k - skipped_;
    }

  private:
    i64 skipped_ = 0;
};

// The DIIS request of one pass over nshls Fock sets (k the pass counter, scale the two-particle scale of
// the pass): the window, the error vector (sFDs with the overlap eigen-decomposition u, sv) and the
// files from the SCF options.
newcnv_input diis_request(const sao_blocks& b, i64 nshls, bool uhf, i64 k, const scf_options& opt,
                          const double* overlap, const double* dens, double energy, double scale,
                          const std::vector<double>& u, const std::vector<double>& sv,
                          const std::string& errvec, const std::string& oldfock);

// The settings of one orbital update: pass n, its convergence flag and damping, the shifts of the kind,
// the switches of the keyword table and the SCF options.
diag_settings diag_request(i64 n, i64 converged, double damp, const scforbitalshift& shifts,
                           const vcontrol& kw, const scf_options& opt, i64 startkind, bool timing,
                           const mpiparam& mp);

// The J and K matrices of density sets, packed SAO blocks (ntri words per set, sets one after the other):
// J[D]_pq = sum_rs (pq|rs) D_rs and K[D]_pq = sum_rs (pr|qs) D_rs; a part not asked for stays empty.
struct jk_matrices {
    std::vector<double> j, k;
};

// The two-electron J/K entry of the SCF: packed SAO density sets in, J and K of each set apart out, built
// over the Cartesian functions from the shell quartets in the calculation's point group (the
// symmetry-unique quartets, each weighted by one over its stabiliser, and the skeleton carried into the SAO
// blocks with the symmetrisation that makes it the build of all quartets). The caller combines J and K
// with its exchange factor and couplings. The densities must be totally symmetric, as every set of SAO
// blocks is.
class fock_builder {
  public:
    // files, buffer: the integral files of the semi-direct mode (null: direct); nincore: words of the
    // in-core store (0: none).
    fock_builder(const calculation& c, const sao_blocks& b, thrrec& rec, i64 nincore,
                 type_intfil::intfil* files, type_intbuf::intbuf* buffer);
    // J and K (each when asked for) of the density sets dens (ntri words each), in one pass over the
    // quartets. The builds of a run share the integral files, the in-core store and the threshold record.
    // timing: the SCF's timers of the build ("shloop_omp") and of its transfer into SAO sets ("scf.symcar").
    jk_matrices compute(const std::vector<double>& dens, bool want_j, bool want_k, double thrlog,
                        bool timing = false);
    // The same as a build of its own (direct, on a copy of the threshold record), so that the run's
    // integral files, in-core store and density maxima stay as they are.
    jk_matrices compute_aside(const std::vector<double>& dens, bool want_j, bool want_k, double thrlog) const;
    // The two-particle sets G of a restricted open-shell run from its nshls density sets (set 1 the total
    // density D, set k >= 2 the density D_k of open shell k - 1 alone), in one build that holds the nshls
    // matrices as one set with the coupling of the ROHF record: G_1 = J[D] - x/2 K[D] and
    // G_k = sum_l (A_kl / 4 J[D_l] - x B_kl / 2 K[D_l]) (open_shell_couplings), x the exchange factor.
    std::vector<double> open_shell_sets(const std::vector<double>& dens, const rohfinf& rohf, double x,
                                        double thrlog, bool timing = false);

    // The density sets times scale over the Cartesian functions in the build's shell-blocked storage.
    std::vector<double> ao_densities(const std::vector<double>& dens, double scale) const;
    // A blocked matrix of nsets sets over the Cartesian functions (the packed W standing for W + W^T, see
    // unpack_fock) carried into SAO sets g; the plain transfer of a full operator, no symmetrisation.
    void to_sao(const std::vector<double>& fao, i64 nsets, double* g) const;
    // A skeleton of the same shape built in the calculation's group of ntrans operations (the
    // symmetry-unique quartets, each weighted by one over its stabiliser) carried into SAO sets g with the
    // symmetrisation that makes it the build of all quartets; ntrans 1: the plain transfer.
    void skeleton_to_sao(const std::vector<double>& fao, i64 nsets, i64 ntrans, double* g) const;

    const std::vector<i64>& ipq() const { return ipq_; }
    const std::vector<double>& pair_bounds() const { return qpair_; }
    i64 ntri() const { return b_.ntri(); } // words of one packed SAO set
    // The shell-symmetry record the builds use (null: every quartet, as without symmetry).
    const type_symshell::symshell* symmetry() const { return sym_; }
    // The SAO density set d (packed per irrep) as a full square over the Cartesian functions, times scale;
    // a full symmetric matrix over the Cartesian functions as packed SAO blocks (one partner's block).
    std::vector<double> to_ao(const double* d, double scale) const;
    void from_ao(const std::vector<double>& full, double* g) const;
    // The stream of the build's notes (the in-core store); none unless set.
    void set_notes(std::ostream& out) { notes_ = &out; }
    // The stream of every build's protocol (its counts and times) and the cpu time at the end of the last
    // build, which the builds of one run share; none unless set.
    void set_protocol(std::ostream& out, double& cpu_last) {
        protocol_ = &out;
        cpu_last_ = &cpu_last;
    }

  private:
    // The skeleton of a build over the Cartesian functions (blocked, nsets sets) into SAO sets.
    std::vector<double> skeleton_to_sao(const std::vector<double>& fao, i64 nsets) const;
    // The build's arguments for the blocked densities dao into fock (the run's integral files, in-core
    // store, screening and protocol), and the build itself with its timer.
    shloop_args build_args(const std::vector<double>& dao, std::vector<double>& fock, double thrlog);
    void run_build(shloop_args& x, bool timing);
    const calculation& c_;
    const sao_blocks& b_;
    thrrec& rec_;
    std::vector<i64> ipq_;
    std::vector<double> u_, qpair_, dpmax_, corbuf_;
    double qpmax_ = 0.0;
    i64 nc_;
    type_intfil::intfil* files_;
    type_intbuf::intbuf* buffer_;
    const type_symshell::symshell* sym_ = nullptr;
    std::ostream* notes_ = nullptr;
    std::ostream* protocol_ = nullptr;
    double* cpu_last_ = nullptr;
};

// The coupling of the open shells of a restricted run with each other, as the ROHF record holds it and the
// Fock build takes it: over the m = nshls - 1 open shells the m x m matrices (column-major) A = 4 (1 - a)
// and B = 1 - b of Roothaan's a and b, in the units of the closed set, whose Coulomb factor is 4 and
// exchange factor 1 (an open set with A = 4 and B = 1 would be coupled as the closed shell is). The
// record's coupling arrays when it has them ($rohf), else every element the record's alpha and beta,
// the one a and b of $roothaan for every pair of open shells.
struct open_shell_couplings {
    i64 m = 0;
    std::vector<double> a, b;
};
open_shell_couplings couplings_of(const rohfinf& rohf, i64 nshls);

// How an SCF turns J and K into its two-particle sets G (whose energy is 1/2 tr D G, less
// 1/2 sum_k tr D_k G_k over the open shells of a restricted run): the factor on the exchange (1 for
// Hartree-Fock, the functional's exact-exchange share, 0 for none) and the ROHF record of a restricted
// open-shell run (null: none).
struct jk_coupling {
    double exchange = 1.0;
    const rohfinf* open = nullptr;
};
// G of nsets sets (ntri words each) from J and K of the SCF's density sets: closed shell (set 1 the
// total density D) J[D] - x/2 K[D]; ROHF (set k >= 2 the density D_k of open shell k - 1) in set k
// sum_l (A_kl / 4 J[D_l] - x B_kl / 2 K[D_l]) over the open sets l; two spins (sets total D and spin S)
// J[D] - x/2 (K[D] +- K[S]), the Coulomb part from J of set 1 alone. A part that m does not hold adds
// nothing.
std::vector<double> two_particle_sets(const jk_matrices& m, bool uhf, i64 nsets, i64 ntri,
                                      const jk_coupling& c);

class dft_step;

// The frozen-density matrix files hold one packed triangle over the basis functions in shell order; a run
// with symmetry keeps its matrices in SAO blocks. The transfer carries operator matrices (nmat blocks)
// between the two; without symmetry both storages are the same and the matrices pass unchanged.
class fde_ao_transfer {
  public:
    explicit fde_ao_transfer(const calculation& c);
    // elements of one block in the files
    i64 ntri_ao() const { return u_.empty() ? b_.ntri() : nbf_ * (nbf_ + 1) / 2; }
    std::vector<double> to_sao(const std::vector<double>& ao, i64 nmat) const;
    std::vector<double> to_ao(const std::vector<double>& sao, i64 nmat) const;
    // The shells in the files' order (atom after atom): their atoms and first functions there (0-based).
    const std::vector<i64>& shell_atom() const { return shell_atom_; }
    const std::vector<i64>& shell_offset() const { return shell_offset_; }

  private:
    const calculation& c_;
    sao_blocks b_;
    i64 nbf_ = 0;
    std::vector<double> u_;
    // the run's basis function at each position of the files (a run with symmetry orders its shells by
    // angular momentum, the files atom after atom, as a run without symmetry does)
    std::vector<i64> perm_, shell_atom_, shell_offset_;
};

// The embedding terms of one pass. Polarizable sites: the electrons' field at the sites, the induced
// dipoles, their one-electron operator (kept apart from G, so that the energy counts the polarisation once,
// as -1/2 mu.F) and their energy. Frozen-density embedding (no symmetry, closed shell or UHF): the stored
// KXC matrix added to G in every pass, the Coulomb part of G kept for the files (with exact exchange it
// is built apart from the exchange), and the KXC and ZJ file pairs of the write and rw modes (the record's
// matrices in the run's SAO blocks, the files over the basis functions).
class embedding_step {
  public:
    // exact_exchange: a Hartree-Fock run or a hybrid functional; out: the run's output stream (the message
    // of a refused set-up).
    embedding_step(const calculation& c, const sao_blocks& b, pe_data::pe_record* pe,
                   fde_data::fde_record* fde, bool uhf, i64 nshls, bool exact_exchange, thrrec& rec,
                   std::ostream& out);
    ~embedding_step();
    bool polarizable() const { return pe_ != nullptr; }
    // The nuclei whose field the polarizable sites feel (the run's structure unless set; kept by reference).
    void nuclei_for_sites(const structure& m) { sites_nuclei_ = &m; }
    bool frozen_density() const { return fde_ != nullptr; }
    bool writes_files() const { return fde_ != nullptr && fde_->ifde >= 2; }
    // The KXC pair a run writes: its G (with the exchange-correlation matrix), or the exchange part of G
    // alone, once (the run with quantum nuclei, whose G also holds the electron-nucleus coupling).
    void write_exchange_part_as_kxc() { kxc_exchange_ = true; }
    bool kxc_is_exchange_part() const { return kxc_exchange_; }
    // The response to the total density (set 1 of dens): the induced dipoles' operator (packed SAO, zero
    // without polarizable sites) and the polarisation energy (0 without).
    const std::vector<double>& induced_operator(const fock_builder& builder, const std::vector<double>& dens);
    double polarisation_energy() const { return pe_ != nullptr ? pe_->epol : 0.0; }
    // The set-up polarisation term of sites read from a potential file, which the nuclear energy holds and
    // the total leaves out (0 otherwise).
    double setup_polarisation() const { return pe_ != nullptr && pe_->pe_dalton ? pe_->epol_setup : 0.0; }
    // The pass's G (one block, or alpha and beta): its Coulomb part kept for writing, then the KXC matrix
    // of the read modes added.
    void frozen_density_pass(std::vector<double>& g, const std::vector<double>& dens, i64 kind,
                             double thrlog);
    // The KXC pair "fde_KXC": the pass's two-electron part g (with the exchange-correlation matrix of a
    // Kohn-Sham run) less its Coulomb part, with the kinetic potential when there is one; hf_first: the
    // first write of a Hartree-Fock pass (g itself, or g plus the kinetic potential).
    void write_kxc(const std::vector<double>& g, bool hf_first, std::ostream& out) const;
    // The ZJ pair "fde_ZJ" after the virial step: H of the run before any ZJ was added, plus the Coulomb
    // part, less the kinetic-energy matrix.
    void write_zj(const std::vector<double>& kinetic, std::ostream& out) const;
    // Frozen-density embedding with a kinetic-energy functional ($kin): a Kohn-Sham pass evaluates it on
    // the grid of its XC step for the pass's densities; the potential is kept for the KXC pair (it does not
    // enter the run's own Fock matrix) and the energy for the iteration output. param goes beside the
    // results in the kinetic driver's record files.
    bool kinetic_functional() const { return fde_ != nullptr && fde_->kinfun > 0; }
    void kinetic_pass(dft_step& xc, const fock_builder& builder, const std::vector<double>& dens,
                      double param);
    // The frozen-density line of the iteration output for the pass's densities and G: the Coulomb
    // energy, with exact exchange beside the exchange energy (the write modes without exact exchange show
    // the Coulomb energy alone).
    std::string frozen_density_lines(const std::vector<double>& dens, const std::vector<double>& g) const;
    // With a kinetic-energy functional, in the final pass (converged, or a limit of one pass), its energy.
    std::string frozen_kinetic_line(bool final_pass) const;
    // The exchange part of the pass's G (empty without frozen-density embedding or exact exchange).
    const std::vector<double>& exchange_part() const { return exchange_part_; }

  private:
    const calculation& c_;
    const sao_blocks& b_;
    const structure* sites_nuclei_ = &c_.mol;
    pe_data::pe_record* pe_;
    fde_data::fde_record* fde_;
    i64 nmat_ = 1;
    bool exchange_ = false;
    bool kxc_exchange_ = false;
    double ekin_ = 0.0;
    std::vector<double> vind_, exchange_part_;
    std::unique_ptr<point_group_layer> layer_;
    std::unique_ptr<fock_builder> coulomb_;
    dftpar coulomb_only_;
    std::vector<i64> shell_atom_, shell_offset_;
    std::unique_ptr<fde_ao_transfer> files_;
};

} // namespace qx::scf

#include "orvexlib/neo_scf.hpp"

#include "algebralib/lapack.hpp"
#include "algebralib/orbital_ortho.hpp"
#include "orvexlib/neo_coupling.hpp"
#include "orvexlib/neo_energy.hpp"
#include "orvexlib/neo_shloop.hpp"
#include "orvexlib/restart_dump.hpp"
#include "orvexlib/scf_common.hpp"
#include "orvexlib/scf_diag.hpp"
#include "orvexlib/scf_diis.hpp"
#include "orvexlib/scf_energy.hpp"
#include "orvexlib/scf_external_terms.hpp"
#include "orvexlib/scf_gl2.hpp"
#include "orvexlib/scf_iteration.hpp"
#include "orvexlib/scf_print.hpp"
#include "orvexlib/scf_symmetry.hpp"
#include "orvexlib/spin_expectation.hpp"
#include "utilib/file_utils.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/group_rewrite.hpp"
#include "utilib/quit.hpp"
#include "utilib/text.hpp"
#include "utilib/timex.hpp"
#include "utilmod/fon.hpp"
#include "utilmod/mo_vectors.hpp"
#include "utilmod/modgrm.hpp"
#include "utilmod/result_groups.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <ostream>
#include <utility>

namespace qx {

using scf::i64;
using scf::sao_blocks;
using scf::zu;

namespace {

using scf::particle_kind;

// The kind's part of a virial record (the electrons' or the nuclei's): its blocks, kinetic-energy matrix
// t (the nuclear record divides it by the mass in place), overlap, total density d and occupations.
template <class record>
void set_virial_kind(record& r, particle_kind& k, std::vector<double>& t, const std::vector<double>& d) {
    r.blocks = &k.b;
    r.kinetic = t.data();
    r.overlap = k.s.data();
    r.density = d.data();
    r.occ = k.occ().data();
    r.ncol = k.ncol;
}

// The virial steps of the end: the electrons' box with $energy and their ZJ pair, then the nuclear
// contributions; returns the nuclear virial ratio.
double final_virials(const neo_scf_args& a, particle_kind& el, particle_kind& nu, i64 converged,
                     const scf::embedding_step& embed, std::ostream& out) {
    std::vector<double> te = el.kinetic();
    const std::vector<double> de = el.total_density();
    scf::virlap_input vi;
    set_virial_kind(vi, el, te, de);
    vi.nshls = a.nshls;
    scf::set_virial_run(vi, a, converged);
    scf::virlap(vi, out);
    // The electrons' ZJ pair. The nuclei's kinetic matrix is not written: under the same name it would
    // replace the electrons' pair, and split at an atom of the nuclear basis it fits no subsystem run.
    embed.write_zj(te, out);
    out << fstr("(20x,a)", "nuclear contributions");
    std::vector<double> tn = nu.kinetic();
    const std::vector<double> dn = nu.total_density();
    neovirlap_input ni;
    set_virial_kind(ni, nu, tn, dn);
    ni.nspin = nu.nsets;
    scf::set_virial_run(ni, a, converged);
    return neovirlap(ni, out).virial;
}

// DIIS of one kind: its Fock sets replaced by the extrapolation over the window of its own files.
std::vector<double> diis_step(particle_kind& k, const scf_options& opt, i64 pass, double energy, double scale,
                              const std::string& errvec, const std::string& oldfock, std::ostream& out) {
    const scf::newcnv_input in =
        scf::diis_request(k.b, k.nsets, k.twospin, pass, opt, k.s.data(), k.dens.data(), energy, scale, k.su,
                          k.ssv, errvec, oldfock);
    return scf::newcnv(in, k.fock.data(), k.hist, out);
}

// The points at which the run with quantum nuclei differs from the electronic one: the energy in four
// parts (one- and two-particle energies of both kinds with the mixed ones), the convergence measure with
// the one-particle energies of both kinds, a damping rule that follows all four parts, its protocol with
// the nuclei's line, DIIS coefficients shared between the kinds, and its formats.
class neo_rules : public scf::iteration_rules {
  public:
    neo_rules(neo_scf_args& a, scf::scf_run& run, particle_kind& nu, neo_energies& eh,
              const scf::scf_terms& terms_e, const scf::fock_builder& build_e,
              const scf::fock_builder& build_n)
        : a_(a), run_(run), el_(run.electrons()), nu_(nu), eh_(eh), s_(run.s), terms_e_(terms_e),
          build_e_(build_e), build_n_(build_n) {}
    void dump(i64 iterations) override { run_.dump_at_pass(iterations); }
    // the size of every difference density set over the Cartesian functions, the electrons' sets first
    void density_lines(i64 n) override {
        if (a_.energy_log == nullptr || n <= s_.pc.nrest + 1) return;
        for (const auto& [k, build] : {std::pair{&el_, &build_e_}, std::pair{&nu_, &build_n_}}) {
            const i64 ntri = k->ntri();
            for (i64 set = 0; set < k->nsets; ++set)
                *a_.energy_log << scf::process_density_rms_line(
                    build->to_ao(k->ddens.data() + set * ntri, 1.0), k->c->ncart(), set + 1, k->nsets,
                    k->twospin);
        }
    }
    void energy() override {
        // the energies of the electrons' terms (dielectric, polarisation) join their one-particle energy
        const scf::term_energy te = terms_e_.energy();
        neonewerg(
            eh_, te.external, terms_e_.nuclear_energy(a_.enuc),
            {&el_.b, a_.uhf, el_.dens.data(), el_.h.data(), el_.twop.data(), el_.mix.data(), el_.nsets},
            {&nu_.b, a_.nucuhf, nu_.dens.data(), nu_.h.data(), nu_.twop.data(), nu_.mix.data(), nu_.nsets},
            te.setup);
    }
    scf::pass_energies energies() const override {
        return {eh_.etot, eh_.e1e, eh_.e2e, eh_.e1e_prev, eh_.de};
    }
    void first_order_end(i64 n, double measure, double tol) override {
        std::ostream& out = *a_.out;
        const double e = eh_.etot + s_.shown;
        out << fstr("(i4,2x,g20.14,2g17.11,d9.3,1x,d9.3)", n, e, eh_.e1e, eh_.e2e, measure, tol);
        if (a_.energy_log != nullptr) *a_.energy_log << scf::process_first_order_lines(e, eh_.e1e, eh_.e2e);
        double ev = e;
        i64 istat = 0;
        ergwrt(ev, 0.0, 0.0, 0.0, 0, istat, "", a_.control, a_.lenergy, out);
    }
    // the energy and the one-particle energies of both kinds
    double convergence_measure(double eps) const override {
        return std::pow((eh_.de * eh_.de + std::pow((eh_.e1e - eh_.e1e_prev) / 1000.0, 2) +
                         std::pow((eh_.e1n - eh_.e1n_prev) / 1000.0, 2)) /
                            (eps * eps),
                        2.0 / 3.0);
    }
    void print_fock() const override {
        // every set of both kinds, the index running through the whole array of the kind
        for (const particle_kind* k : {&el_, &nu_}) {
            const i64 nt = k->ntri();
            for (i64 set = 0; set < k->nsets; ++set) {
                const char* label = k == &el_ ? (set == 0 ? " closed" : " open")
                                              : (set == 0 ? "nuclear closed" : "nuclear open");
                *a_.out << scf::fock_matrix_print(label, k->fock.data() + set * nt, nt, set * nt + 1,
                                                  "(i7,1x,d17.9)");
            }
        }
    }
    // Lowered while every energy part of both kinds keeps its direction, raised otherwise. A part that
    // stands still (the two-particle energy of a single nucleus is zero) keeps no direction; counted as
    // turning, it would raise the factor in every iteration of such a run.
    double next_damping(double d, i64 n, double eps) const override {
        const scf::energy_trend parts[] = {{eh_.e1e_back2, eh_.e1e_prev, eh_.e1e},
                                           {eh_.e2e_back2, eh_.e2e_prev, eh_.e2e},
                                           {eh_.e1n_back2, eh_.e1n_prev, eh_.e1n},
                                           {eh_.e2n_back2, eh_.e2n_prev, eh_.e2n}};
        return scf::next_damping(d, n, eh_.de, eps, parts, true, run_.de2_bound, a_.dampstep, a_.dampmin);
    }
    std::string protocol(i64 n, double d, double measure, double tol) const override {
        return lstr() + fstr("(45x,a,3f6.3)", " current damping : ", d) +
               fstr("(2a)", " ITER  ENERGY           ",
                    a_.denconv > 0.0
                        ? " 1p-ENERGY        2p-ENERGY pure   2p-ENERGY mixed  RMS[dD(SAO)]  TOL"
                        : " 1p-ENERGY        2p-ENERGY pure   2p-ENERGY mixed  NORM[dD(SAO)] TOL") +
               fstr("(i4,2x,g17.11,4(g16.10,1x),d9.3,1x,d9.3)", n, eh_.etot + s_.shown, eh_.e1e, eh_.e2e,
                    eh_.mixe, measure, tol) +
               // the electrons' density change again, under the iteration line's
               fstr("(a23,4(g16.10,1x),d9.3,1x,d9.3)", "      nuclei           ", eh_.e1n, eh_.e2n, eh_.mixn,
                    measure, tol);
    }
    // the energies of the pass in the log, the increment against the total of the pass before
    void after_protocol(i64 n, double d) override {
        if (a_.energy_log == nullptr) return;
        const double e = eh_.etot + s_.shown;
        *a_.energy_log << scf::process_pass_lines(n, e, e + eh_.de, eh_.e1e, eh_.e2e, d) << std::flush;
    }
    void diis(i64 k, double s2e) override {
        // The electrons are extrapolated over their own error vectors, and the nuclei with the same
        // coefficients over the same window of their own Fock matrices, so that both kinds follow one
        // extrapolation. A DIIS of the nuclei over their own errors alone stalls: their Fock matrix follows
        // the electrons through the coupling, their own errors are tiny beside that drift, and the
        // extrapolation holds the nuclear orbital near old matrices (HCN with a quantum proton: 100
        // iterations still 2e-8 Eh short; with the shared coefficients 21, against 48 with no nuclear
        // extrapolation at all). A pass the electrons leave out of their history stays out of the nuclei's.
        k = diis_passes_.counter(k, el_.twospin, s2e);
        if (k == 0) return;
        const neo_work_files& wf = *a_.files;
        const std::vector<double> cw =
            diis_step(el_, *a_.options, k, terms_e_.nuclear_energy(a_.enuc) + eh_.e1e + eh_.e2e, s2e,
                      wf.errvec, wf.oldfock, *a_.out);
        nuc_window_.push_back(nu_.fock);
        if (i64(nuc_window_.size()) > a_.options->maxiter) nuc_window_.erase(nuc_window_.begin());
        if (!cw.empty()) {
            std::fill(nu_.fock.begin(), nu_.fock.end(), 0.0);
            const std::size_t off = nuc_window_.size() - cw.size();
            for (std::size_t j = 0; j < cw.size(); ++j) {
                if (cw[j] != 0.0)
                    daxpy(i64(nu_.fock.size()), cw[j], nuc_window_[off + j].data(), 1, nu_.fock.data(), 1);
            }
        }
    }
    void add_two_electron(double x) override {
        eh_.e2e += x;
        eh_.etot += x;
    }
    // the nuclei's orbitals at the limit are left as the last update made them
    bool limit_ends_before_bookkeeping() const override { return true; }

  private:
    neo_scf_args& a_;
    scf::scf_run& run_;
    particle_kind &el_, &nu_;
    neo_energies& eh_;
    const scf::iteration_state& s_;
    const scf::scf_terms& terms_e_;
    const scf::fock_builder &build_e_, &build_n_;
    std::vector<std::vector<double>> nuc_window_;
    scf::diis_passes diis_passes_;
};

} // namespace

structure solute_with_quantum_nuclei(const calculation& nuc) {
    structure m = nuc.mol;
    std::vector<bool> seen(zu(m.natoms), false);
    for (const i64 at : nuc.view.shell2atom) {
        if (at < 1 || at > m.natoms || seen[zu(at - 1)]) continue;
        seen[zu(at - 1)] = true;
        m.charge[zu(at - 1)] += 1.0;
    }
    return m;
}

// The nuclei of the solute as the COSMO step sees them: its classical nuclei with a unit charge at the
// centre of each quantum nucleus's basis (x, y, z, q each), kept in store.
static void cosmo_sees_quantum_nuclei(cosmo::scf_step& step, const structure& solute, const calculation& nuc,
                                      std::vector<double>& store) {
    cosmo::dophi_input& in = step.input();
    store = *in.nuclei;
    for (i64 at = 0; at < solute.natoms; ++at) {
        if (solute.charge[zu(at)] == nuc.mol.charge[zu(at)]) continue;
        const double* x = solute.xyz.data() + 3 * at;
        store.insert(store.end(), {x[0], x[1], x[2], 1.0});
    }
    in.nuclei = &store;
}

// A single quantum nucleus has no nucleus-nucleus interaction: its Coulomb and exchange terms cancel in
// the energy and on its own orbital. Built anyway they would only lift its virtual orbitals by the
// self-repulsion of the compact nuclear density (hartrees, against level spacings of hundredths), which
// stalls the orbital update for hundreds of iterations; a restricted build would even leave a spurious
// self-repulsion in the energy. So one nucleus gets no nuclear two-particle build.
static bool one_nucleus(const calculation& nuc, particle_kind& nu) {
    double nuclei = 0.0;
    for (i64 k = 0; k < nu.b.nmo(); ++k) {
        for (i64 col = 0; col < nu.ncol; ++col)
            nuclei += double(nuc.occ.degeneracy[zu(k)]) * nu.occ()[zu(col * nu.b.nmo() + k)];
    }
    return std::abs(nuclei - 1.0) < 1e-8;
}

void neoscf(neo_scf_args& a) {
    calculation& c = *a.calc;
    const scf_options& opt = *a.options;
    const vcontrol& kw = *a.kw;
    std::ostream& out = *a.out;
    const bool uhf = a.uhf;
    if (kw.donl.isread || kw.doscnl.isread)
        quit("nonlocal correlation ($donl, $doscnl) is not available in this build");

    particle_kind el, nu;
    el.init(c, uhf, *a.overlap, *a.hamiltonian, a.nset, a.nshls, opt.maxiter);
    // With quantum nuclei the repeated update keeps the full closed-open step, as it always did: the one
    // run tried there with closed and open orbitals in an irrep (OH, a1) takes 75 passes so, 80 with an
    // eighth.
    el.repeat_closed_open_step = 1.0;
    nu.init(*a.nuc, a.nucuhf, *a.nuc_overlap, *a.nuc_hamiltonian, a.nucuhf ? 2 : 1, 1, opt.maxiter);
    el.dd = &electronic_diffden();
    nu.dd = &nuclear_diffden();
    // the nuclei keep a history of their own, with the electrons' settings
    nu.dd->maxlin = el.dd->maxlin;
    nu.dd->nlin = el.dd->nlin;
    scf::init_diffden(*nu.dd);
    neo_energies eh;
    scf::scf_run run(a, el, neo_unit::dens, neo_unit::fock,
                     {eh.e1e_prev, eh.e2e_prev, eh.e1e, eh.e2e, eh.etot});
    // A restart continues the electrons' history from the restart data: the iteration count, the
    // energies, the damping, the integral threshold and the difference-density record, whose stored
    // densities and Fock matrices the kept work files hold. The nuclei start afresh from their start
    // orbitals. Every completion reads its file from the start, as many records as the count of the
    // density history it was built from says, so the mixed part the nuclei get from the electrons' stored
    // densities finds the records the earlier run wrote beside them, and the parts built from the nuclear
    // history start again with it.
    if (!run.start(a.electronic != nullptr && a.electronic->irest == 1)) return;
    run.s.sched.change_format = "(a,d14.6,a,d14.6)";
    // restricted open-shell electrons: their coupling as in the electronic SCF
    const rohfinf no_open_shells;
    const rohfinf& rohf =
        a.electronic != nullptr && a.electronic->rohf != nullptr ? *a.electronic->rohf : no_open_shells;
    run.rohf_coupling(rohf);
    // The overlap eigenvalues of both kinds for the sFDs error vector; the nuclei's are only shown, as
    // their extrapolation takes the electrons' coefficients.
    run.before_terms({&nu});

    // The electronic build keeps the run's integral files; the nuclear and the mixed builds run direct,
    // so no build ever reads batches another one wrote.
    scf::fock_builder build_e(c, el.b, a.thresholds->rec, a.nincore, a.intfil, a.intbuf);
    build_e.set_notes(out);
    thrrec nuc_rec = a.thresholds->rec;
    nuc_rec.reuse = 0;
    nuc_rec.state = -1;
    scf::fock_builder build_n(*a.nuc, nu.b, nuc_rec, 0, nullptr, nullptr);
    // The electrons' settings of the run: its environment (polarizable embedding, COSMO and what else
    // acts on the electrons) as in the electronic SCF, their J/K history on the run's own unit; frozen-
    // density embedding with exact exchange (Hartree-Fock).
    scf::scf_args ea;
    if (a.electronic != nullptr) ea = *a.electronic;
    ea.ifock = neo_unit::fock;
    ea.timing = a.timing;
    scf::embedding_step embed(c, el.b, ea.pe, a.fde, uhf, a.nshls, true, a.thresholds->rec, out);
    embed.write_exchange_part_as_kxc();
    std::optional<cosmo::scf_step> cosmo_step;
    if (ea.cosmo != nullptr) cosmo_step.emplace(c, *ea.cosmo, *ea.cosmo_arrays, a.timing);
    if (cosmo_step && ea.cosmo_external != nullptr) cosmo_step->set_external(*ea.cosmo_external);
    // The quantum protons carry no classical charge in the structure; the screening charges and the
    // embedding sites see each as a unit charge at the centre of its basis, as a nucleus of the solute.
    const structure solute = solute_with_quantum_nuclei(*a.nuc);
    std::vector<double> solute_nuclei;
    if (cosmo_step) cosmo_sees_quantum_nuclei(*cosmo_step, solute, *a.nuc, solute_nuclei);
    embed.nuclei_for_sites(solute);

    // the terms of each kind: the electrons' those of the electronic SCF (no exchange-correlation), the
    // nuclei's their own build and the field; the coupling last in both
    scf::scf_terms terms_e =
        scf::electronic_terms(run, build_e, ea, nullptr, embed, cosmo_step ? &*cosmo_step : nullptr);
    scf::scf_terms terms_n;
    terms_n.add(std::make_unique<scf::jk_term>(build_n, *nu.dd, neo_unit::nucfock, !one_nucleus(*a.nuc, nu)));
    if (a.field != std::array<double, 3>{})
        terms_n.add(std::make_unique<scf::nuclear_field_term>(*a.nuc, build_n, a.field));
    scf::neo_coupling_term coupling(el, nu, build_e, build_n, c.view, a.nuc->view, neo_unit::mixefock,
                                    neo_unit::mixnfock);
    // The energy log takes the protocol of every build of a pass: the electrons', the nuclei's, the mixed.
    double cpu_last = 0.0;
    if (a.energy_log != nullptr) {
        build_e.set_protocol(*a.energy_log, cpu_last);
        build_n.set_protocol(*a.energy_log, cpu_last);
        coupling.set_protocol(*a.energy_log, cpu_last);
    }
    terms_e.add(coupling);
    terms_n.add(coupling.nuclear_side());
    for (const scf::scf_term* t : terms_e.steps)
        t->add_fixed_one_electron(el.h);
    for (const scf::scf_term* t : terms_n.steps)
        t->add_fixed_one_electron(nu.h);

    scf::iteration_setup setup;
    scf::iteration_kind ke, kn;
    scforbitalshift nuc_shifts = *a.nuc_shifts;
    ke.k = &el;
    ke.terms = &terms_e;
    ke.density_unit = neo_unit::dens;
    ke.shifts = &run.shifts;
    kn.k = &nu;
    kn.terms = &terms_n;
    kn.density_unit = neo_unit::nucdens;
    kn.shifts = &nuc_shifts;
    kn.shifts_back = false;
    kn.alpha_head = "nucalpha: ";
    kn.beta_head = "nucbeta:  ";
    setup.kinds = {ke, kn};
    setup.ddens_file = a.files->ddens;
    setup.process_out = a.energy_log;
    setup.cofock_length = (uhf ? 2 : 1) * el.ntri(); // the Fock matrix (both with two spins); no open sets
    neo_rules rules(a, run, nu, eh, terms_e, build_e, build_n);
    if (!run.iterate(setup, rules, scf::energy_threshold(false))) return;

    scf::scf_run::run_end e;
    e.kinds = {{&el}, {&nu, "nuc alpha: ", "nuc beta:  "}};
    e.virial = [&](i64 converged) { return final_virials(a, el, nu, converged, embed, out); };
    run.finish(setup, terms_e, e);
}

} // namespace qx

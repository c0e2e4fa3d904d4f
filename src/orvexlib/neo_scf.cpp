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

namespace qx {

using scf::i64;
using scf::sao_blocks;
using scf::zu;

namespace {

void timer(bool on, const char* opt, const char* name) {
    if (on) timex(opt, name);
}

// The damping rule lowers the factor by three steps instead of two when the pure electronic two-particle
// energy changed by less than this. A fresh run has no stored value to take it from; restart data carry it.
constexpr double damping_tau_start = 0.5;

using kind_state = scf::particle_kind;

// The virial steps of the end: the electrons' box with $energy and their ZJ pair, then the nuclear
// contributions; returns the nuclear virial ratio.
double final_virials(const neo_scf_args& a, kind_state& el, kind_state& nu, i64 converged,
                     const scf::embedding_step& embed, std::ostream& out) {
    const std::vector<double> te = el.kinetic(), de = el.total_density();
    scf::virlap_input vi;
    vi.blocks = &el.b;
    vi.kinetic = te.data();
    vi.overlap = el.s.data();
    vi.density = de.data();
    vi.occ = el.occ().data();
    vi.ncol = el.ncol;
    vi.nshls = a.uhf ? 2 : 1;
    scf::set_virial_run(vi, a, converged);
    scf::virlap(vi, out);
    // The electrons' ZJ pair. The nuclei's kinetic matrix is not written: under the same name it would
    // replace the electrons' pair, and split at an atom of the nuclear basis it fits no subsystem run.
    embed.write_zj(te, out);
    out << fstr("(20x,a)", "nuclear contributions");
    std::vector<double> tn = nu.kinetic();
    const std::vector<double> dn = nu.total_density();
    neovirlap_input ni;
    ni.blocks = &nu.b;
    ni.kinetic = tn.data();
    ni.overlap = nu.s.data();
    ni.density = dn.data();
    ni.occ = nu.occ().data();
    ni.ncol = nu.ncol;
    ni.nspin = nu.nsets;
    scf::set_virial_run(ni, a, converged);
    return neovirlap(ni, out).virial;
}

// DIIS of one kind: its Fock sets replaced by the extrapolation over the window of its own files.
std::vector<double> diis_step(kind_state& k, const scf_options& opt, i64 pass, double energy, double scale,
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
    using dump_fn = std::function<void(i64, i64, double)>;
    neo_rules(neo_scf_args& a, kind_state& el, kind_state& nu, neo_energies& eh,
              const scf::iteration_state& s, const scf::scf_terms& terms_e, double pe_setup, double dampbound,
              dump_fn dump)
        : a_(a), el_(el), nu_(nu), eh_(eh), s_(s), terms_e_(terms_e), pe_setup_(pe_setup),
          dampbound_(dampbound), dump_(std::move(dump)) {}
    void dump(i64 iterations) override {
        a_.dampstart = s_.damping;
        dump_(iterations, 0, 0.0);
    }
    void energy() override {
        // the energies of the electrons' terms (dielectric, polarisation) join their one-particle energy
        neonewerg(eh_, terms_e_.energy().external, terms_e_.nuclear_energy(a_.enuc),
                  {&el_.b, a_.uhf, el_.dens.data(), el_.h.data(), el_.twop.data(), el_.mix.data()},
                  {&nu_.b, a_.nucuhf, nu_.dens.data(), nu_.h.data(), nu_.twop.data(), nu_.mix.data()},
                  pe_setup_);
    }
    scf::pass_energies energies() const override {
        return {eh_.etot, eh_.e1e, eh_.e2e, eh_.e1e_prev, eh_.de};
    }
    void first_order_end(i64 n, double measure, double tol) override {
        std::ostream& out = *a_.out;
        const double e = eh_.etot + s_.smearing;
        out << fstr("(i4,2x,g20.14,2g17.11,d9.3,1x,d9.3)", n, e, eh_.e1e, eh_.e2e, measure, tol);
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
        for (const kind_state* k : {&el_, &nu_}) {
            const i64 nt = k->ntri();
            for (i64 set = 0; set < k->nsets; ++set) {
                const char* label = k == &el_ ? (set == 0 ? " closed" : " open")
                                              : (set == 0 ? "nuclear closed" : "nuclear open");
                *a_.out << scf::fock_matrix_print(label, k->fock.data() + set * nt, nt, set * nt + 1,
                                                  "(i7,1x,d17.9)");
            }
        }
    }
    // lowered while every energy component keeps its direction, raised otherwise
    double next_damping(double d, i64 n, double eps) const override {
        double nd = d;
        // A component that stands still (the two-particle energy of a single nucleus is zero) keeps no
        // direction; counted as turning, it would raise the factor in every iteration of such a run.
        const auto same_way = [eps](double back2, double prev, double now) {
            const double d1 = back2 - prev, d2 = prev - now;
            return d1 * d2 > 0.0 || (std::abs(d1) < eps && std::abs(d2) < eps);
        };
        const neo_energies& eh = eh_;
        if (n == 2) {
            nd = eh.de > eps ? d - a_.dampstep : d;
        } else if (eh.de > -eps && same_way(eh.e1e_back2, eh.e1e_prev, eh.e1e) &&
                   same_way(eh.e2e_back2, eh.e2e_prev, eh.e2e) &&
                   same_way(eh.e1n_back2, eh.e1n_prev, eh.e1n) &&
                   same_way(eh.e2n_back2, eh.e2n_prev, eh.e2n)) {
            nd = std::abs(eh.e2e_prev - eh.e2e) < dampbound_ ? d - 3.0 * a_.dampstep : d - 2.0 * a_.dampstep;
        } else {
            nd = eh.de > eps && n == 3 ? d - a_.dampstep : d + a_.dampstep;
        }
        return std::max(a_.dampmin, nd);
    }
    std::string protocol(i64 n, double d, double measure, double tol) const override {
        return lstr() + fstr("(45x,a,3f6.3)", " current damping : ", d) +
               fstr("(2a)", " ITER  ENERGY           ",
                    a_.denconv > 0.0
                        ? " 1p-ENERGY        2p-ENERGY pure   2p-ENERGY mixed  RMS[dD(SAO)]  TOL"
                        : " 1p-ENERGY        2p-ENERGY pure   2p-ENERGY mixed  NORM[dD(SAO)] TOL") +
               fstr("(i4,2x,g17.11,4(g16.10,1x),d9.3,1x,d9.3)", n, eh_.etot + s_.smearing, eh_.e1e, eh_.e2e,
                    eh_.mixe, measure, tol) +
               // the electrons' density change again, under the iteration line's
               fstr("(a23,4(g16.10,1x),d9.3,1x,d9.3)", "      nuclei           ", eh_.e1n, eh_.e2n, eh_.mixn,
                    measure, tol);
    }
    void diis(i64 k, double s2e) override {
        // The electrons are extrapolated over their own error vectors, and the nuclei with the same
        // coefficients over the same window of their own Fock matrices, so that both kinds follow one
        // extrapolation. A DIIS of the nuclei over their own errors alone stalls: their Fock matrix follows
        // the electrons through the coupling, their own errors are tiny beside that drift, and the
        // extrapolation holds the nuclear orbital near old matrices (HCN with a quantum proton: 100
        // iterations still 2e-8 Eh short; with the shared coefficients 21, against 48 with no nuclear
        // extrapolation at all).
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

  private:
    neo_scf_args& a_;
    kind_state &el_, &nu_;
    neo_energies& eh_;
    const scf::iteration_state& s_;
    const scf::scf_terms& terms_e_;
    double pe_setup_;
    double dampbound_;
    dump_fn dump_;
    std::vector<std::vector<double>> nuc_window_;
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

void neoscf(neo_scf_args& a) {
    calculation& c = *a.calc;
    const scf_options& opt = *a.options;
    const vcontrol& kw = *a.kw;
    const mpiparam& mp = *a.mpinodes;
    const neo_work_files& wf = *a.files;
    std::ostream& out = *a.out;
    const bool master = mp.master;
    const bool uhf = a.uhf;
    if (a.nshls > 1 && !uhf) {
        quit("restricted open-shell electrons with quantum nuclei are not available in this build: use $uhf");
    }
    if (kw.donl.isread || kw.doscnl.isread)
        quit("nonlocal correlation ($donl, $doscnl) is not available in this build");

    timer(a.timing, "init", "scf.pre");
    kind_state el, nu;
    const i64 mdiis = opt.maxiter;
    el.init(c, uhf, *a.overlap, *a.hamiltonian, a.nset, 1, mdiis);
    nu.init(*a.nuc, a.nucuhf, *a.nuc_overlap, *a.nuc_hamiltonian, a.nucuhf ? 2 : 1, 1, mdiis);
    el.dd = &electronic_diffden();
    nu.dd = &nuclear_diffden();
    // the nuclei keep a history of their own, with the electrons' settings
    nu.dd->maxlin = el.dd->maxlin;
    nu.dd->nlin = el.dd->nlin;
    scf::init_diffden(*el.dd);
    scf::init_diffden(*nu.dd);
    a.iconv = 0;
    a.energy = 0.0;
    neo_energies eh;
    double dampbound = damping_tau_start;
    // the integral threshold follows the electrons' difference densities
    scf::iteration_state s;
    s.sched.t0 = -std::log(a.scftol) - a.dlnconv;
    s.sched.room = a.dlnconv;
    s.sched.step = a.dlnstep;
    s.tlog = s.sched.t0;
    if (kw.cayley.value) out << lstr("$cayley found");

    std::string dumpfile(80, ' ');
    if (master && a.dumpsw == 1) {
        dmpnam(a.control, dumpfile, s.idump, kw, uhf);
        if (s.idump == 2 && a.startkind == 1) s.idump = 3;
    }
    // A restart continues the electrons' history from the restart data: the iteration count, the
    // energies, the damping, the integral threshold and the difference-density record, whose stored
    // densities and Fock matrices the kept work files hold. The nuclei start afresh from their start
    // orbitals. Every completion reads its file from the start, as many records as the count of the
    // density history it was built from says, so the mixed part the nuclei get from the electrons' stored
    // densities finds the records the earlier run wrote beside them, and the parts built from the nuclear
    // history start again with it.
    i64 nrest = 0, limit = opt.maxscfit;
    if (master && a.electronic != nullptr && a.electronic->irest == 1) {
        restd_args ra;
        ra.errvec = opt.errvec;
        ra.mofmt = a.mofmt;
        ra.dumpfile = trim_right(dumpfile).empty() ? std::string(80, ' ') : std::string(trim_right(dumpfile));
        ra.unform = a.unform;
        ra.idens = neo_work_units[0];
        ra.ifock = neo_work_units[2];
        ra.matrix_length = el.ntri();
        ra.nsets = el.nsets;
        ra.debug = opt.debug;
        scf_restart_state state;
        restd_earlier earlier;
        i64 iter0 = 0, irest = 1;
        restd_nc(ra, iter0, limit, irest, state, *el.dd, earlier);
        if (irest == 1) {
            nrest = earlier.iterations;
            eh.e1e_prev = state.e1_back2;
            eh.e2e_prev = state.e2_back2;
            eh.etot = state.etot;
            eh.e1e = state.e1_prev;
            eh.e2e = state.e2_prev;
            a.dampstart = state.dampstart;
            a.dampmin = state.dampmin;
            a.dampstep = state.dampstep;
            dampbound = state.state9;
            if (state.scftol > 0.0) s.tlog = s.sched.t0 = state.scftol;
            scf::restore_diffden_room(*el.dd);
        }
    }
    if (master && (opt.debug != 0 || opt.modebug >= 2))
        el.print_orbitals(out, opt.moprint, "alpha: ", "beta:  ");
    if (master) scf::scf_wrchkfck("d", a.control, 0.0);

    const i64 nmo = el.b.nmo();
    mo_irreps irr{c.irreps, c.nsao};
    const auto dump = [&](i64 iterations, i64 status, double virial) {
        scf::dump_pass p;
        p.iterations = iterations;
        p.status = status;
        p.virial = virial;
        p.e1_before = eh.e1e_prev;
        p.e2_before = eh.e2e_prev;
        p.e1 = eh.e1e;
        p.e2 = eh.e2e;
        p.etot = eh.etot;
        p.tau = dampbound;
        p.tlog = s.tlog;
        scf::dump_orbitals(a, opt, s.idump, dumpfile, p, irr, el.ca(), el.ea(), el.cb(), el.eb(), *el.dd);
    };
    if (opt.maxscfit == 0) {
        if (master) dump(nrest, 0, 0.0);
        return;
    }
    // the sFDs error vector of the electrons (the nuclei take the electrons' extrapolation)
    if (opt.errvec == 1 && master) scf::prep_diis(el.s.data(), el.b, el.su, el.ssv, mp, out);
    timer(a.timing, "measure", "scf.pre");
    if (a.startkind == 1) out << scf::first_pass_damping_line(a.dampstart);

    // The electronic build keeps the run's integral files; the nuclear and the mixed builds run direct,
    // so no build ever reads batches another one wrote.
    scf::fock_builder build_e(c, el.b, a.thresholds->rec, a.nincore, 1.0, 1.0, a.intfil, a.intbuf);
    build_e.set_notes(out);
    thrrec nuc_rec = a.thresholds->rec;
    nuc_rec.reuse = 0;
    nuc_rec.state = -1;
    scf::fock_builder build_n(*a.nuc, nu.b, nuc_rec, 0, 1.0, 1.0, nullptr, nullptr);
    if (a.field[0] != 0.0 || a.field[1] != 0.0 || a.field[2] != 0.0) {
        // the field's potential on a unit positive charge, -F.r, in the nuclei's one-particle Hamiltonian
        const std::vector<double> r = one_electron(*a.nuc, "diplen", integral_basis::cartesian);
        const std::size_t nsq = r.size() / 3;
        std::vector<double> rc(zu(nu.ntri()));
        for (std::size_t k = 0; k < 3; ++k) {
            if (a.field[k] == 0.0) continue;
            build_n.from_ao(std::vector<double>(r.begin() + std::ptrdiff_t(k * nsq),
                                                r.begin() + std::ptrdiff_t((k + 1) * nsq)),
                            rc.data());
            for (i64 p = 0; p < nu.ntri(); ++p)
                nu.h[zu(p)] -= a.field[k] * rc[zu(p)];
        }
    }
    // frozen-density embedding acts on the electrons alone, as in the electronic SCF (Hartree-Fock: exact
    // exchange)
    // The electrons' settings of the run: its environment (polarizable embedding, COSMO and what else
    // acts on the electrons) as in the electronic SCF, their J/K history on the run's own unit.
    scf::scf_args ea;
    if (a.electronic != nullptr) ea = *a.electronic;
    ea.ifock = neo_work_units[2];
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
    if (cosmo_step) {
        cosmo::dophi_input& in = cosmo_step->input();
        solute_nuclei = *in.nuclei;
        for (i64 at = 0; at < solute.natoms; ++at) {
            if (solute.charge[zu(at)] == a.nuc->mol.charge[zu(at)]) continue;
            const double* x = solute.xyz.data() + 3 * at;
            solute_nuclei.insert(solute_nuclei.end(), {x[0], x[1], x[2], 1.0});
        }
        in.nuclei = &solute_nuclei;
    }
    embed.nuclei_for_sites(solute);
    // A single quantum nucleus has no nucleus-nucleus interaction: its Coulomb and exchange terms cancel
    // in the energy and on its own orbital. Built anyway they would only lift its virtual orbitals by the
    // self-repulsion of the compact nuclear density (hartrees, against level spacings of hundredths), which
    // stalls the orbital update for hundreds of iterations; a restricted build would even leave a
    // spurious self-repulsion in the energy. So one nucleus gets no nuclear two-particle build.
    double nuclei = 0.0;
    for (i64 k = 0; k < nu.b.nmo(); ++k) {
        for (i64 col = 0; col < nu.ncol; ++col)
            nuclei += double(a.nuc->occ.degeneracy[zu(k)]) * nu.occ()[zu(col * nu.b.nmo() + k)];
    }
    const bool one_nucleus = std::abs(nuclei - 1.0) < 1e-8;

    // the terms of each kind: the electrons' those of the electronic SCF (no exchange-correlation), the
    // nuclei's their own build; the coupling last in both
    scf::scf_terms terms_e =
        scf::electronic_terms(build_e, *el.dd, ea, c, nullptr, embed, cosmo_step ? &*cosmo_step : nullptr);
    for (const scf::scf_term* t : terms_e.steps)
        t->add_fixed_one_electron(el.h);
    scf::scf_terms terms_n;
    scf::jk_term jk_n(build_n, *nu.dd, neo_work_units[3], !one_nucleus);
    scf::neo_coupling_term coupling(el, nu, build_e, build_n, c.view, a.nuc->view, neo_work_units[4],
                                    neo_work_units[5]);
    terms_e.steps.push_back(&coupling);
    terms_n.steps = {&jk_n, &coupling.nuclear_side()};
    // Fermi smearing of the electrons ($fermi): the electron count of the start occupations, the schedule
    fon fermi;
    fon_init(fermi, a.control, mp, false, false, uhf, uhf ? 2 : a.nshls, el.occ().data(), el.b.nmo(), el.b.n,
             el.b.deg, out);
    if (fermi.on && a.shifts->kind == 2) quit("FON calculation and individual shifts not possible");

    scf::iteration_setup setup;
    scf::iteration_kind ke, kn;
    ke.k = &el;
    ke.terms = &terms_e;
    ke.density_unit = neo_work_units[0];
    ke.shifts = *a.shifts;
    kn.k = &nu;
    kn.terms = &terms_n;
    kn.density_unit = neo_work_units[1];
    kn.shifts = *a.nuc_shifts;
    kn.alpha_head = "nucalpha: ";
    kn.beta_head = "nucbeta:  ";
    setup.kinds = {ke, kn};
    scf::set_iteration_run(setup, a, out);
    setup.ddens_file = wf.ddens;
    setup.cofock_length = el.nsets * el.ntri();
    setup.stop_at_limit_first = true;
    setup.fermi = &fermi;
    s.pc = scf::pass_counter{nrest, nrest, limit};
    s.damping = a.dampstart;
    const double pe_setup = ea.pe != nullptr && ea.pe->pe_dalton ? ea.pe->epol_setup : 0.0;
    neo_rules rules(a, el, nu, eh, s, terms_e, pe_setup, dampbound, dump);
    scf::iterate(setup, rules, s);
    if (scf::first_order_left(a, s, eh.etot + s.smearing)) return;
    const i64 n = s.pc.n;
    const i64 converged = s.converged;
    const i64 shift_status = setup.kinds.front().shift_status;

    // the end of the run
    timer(a.timing, "init", "scf.post");
    a.energy = eh.etot + s.smearing;
    a.iterations = n;
    for (scf::scf_term* t : terms_e.steps)
        t->finish(setup.kinds.front().pass, a.energy);
    if (converged == 1 && master) {
        el.repair_symmetry(out);
        nu.repair_symmetry(out);
    }
    out << scf::convergence_report(converged, n, a.title);
    if (a.shifts->kind == 2 && a.shifts->n > 0 && shift_status != 0)
        scf::eigshf(uhf, el.b, el.ea().data(), uhf ? el.eb().data() : nullptr, a.shifts->shift.data(),
                    el.occ().data());
    const double virial = master ? final_virials(a, el, nu, converged, embed, out) : 0.0;
    if (master && kw.gl2sing.value)
        scf::gl2_singles_after_scf(el, nullptr, nullptr, uhf, s.tlog, a.thresholds->rec, neo_work_units[0],
                                   out);
    if (master && a.dumpsw == 1) {
        rotmo(el.ca().data(), el.b.n, c.group.iepair != 0, el.b.labels);
        if (uhf) rotmo(el.cb().data(), el.b.n, c.group.iepair != 0, el.b.labels);
        dump(n, converged, c.mol.natoms == 1 && c.ecp.necp == 0 ? virial : 0.0);
        el.print_orbitals(out, opt.moprint, "alpha: ", "beta:  ");
        nu.print_orbitals(out, opt.moprint, "nuc alpha: ", "nuc beta:  ");
    }
    if (master) {
        el.warn_positive_energies(out);
        nu.warn_positive_energies(out);
        i64 mode = 0;
        modgrm(el.b.labels, el.b.n, el.b.n, el.ea().data(), el.occ().data(), nmo, mode, uhf, a.control, out);
    }
    if (master && uhf) {
        sqeval_irreps si{el.b.labels, el.b.n, el.b.deg};
        sqeval(el.occ().data(), nmo, el.s.data(), el.dens.data(), si, a.control, "orvex", out);
    }
    if (converged == 1 && master) remopt("$restart ", a.control);
    timer(a.timing, "measure", "scf.post");
}

} // namespace qx

#include "orvexlib/scf_driver.hpp"

#include "algebralib/lapack.hpp"
#include "algebralib/orbital_ortho.hpp"
#include "calculation/density_matrices.hpp"
#include "cosmolib/cosmo_post_scf.hpp"
#include "cosmolib/dophi.hpp"
#include "orvexlib/atomic_dumps.hpp"
#include "orvexlib/fock_build.hpp"
#include "orvexlib/restart_dump.hpp"
#include "orvexlib/rohf_lagrange.hpp"
#include "orvexlib/scf_common.hpp"
#include "orvexlib/scf_dft_step.hpp"
#include "orvexlib/scf_diag.hpp"
#include "orvexlib/scf_diis.hpp"
#include "orvexlib/scf_energy.hpp"
#include "orvexlib/scf_external_terms.hpp"
#include "orvexlib/scf_gl2.hpp"
#include "orvexlib/scf_iteration.hpp"
#include "orvexlib/scf_print.hpp"
#include "orvexlib/scf_symmetry.hpp"
#include "orvexlib/scf_terms.hpp"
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
#include <memory>
#include <optional>
#include <ostream>

namespace qx::scf {

namespace {

void timer(bool on, const char* opt, const char* name) {
    if (on) timex(opt, name);
}

std::string iteration_line(i64 n, double e, double e1, double e2, double measure, double tol) {
    return fstr("(i4,2x,g20.14,2g17.11,e9.3,1x,e9.3)", n, e, e1, e2, measure, tol);
}

// The damping after pass n > 1 from the energy change de and the last three changes of the one- and
// two-electron energies (de1, de2, newest last): lowered while both keep their direction, faster when the
// two-electron change is below the bound, raised otherwise; never below the minimum.
double next_damping(double d, i64 n, double de, double eps, const std::vector<double>& de1,
                    const std::vector<double>& de2, double bound, double step, double dmin) {
    double nd = d;
    if (n == 2) {
        nd = de > eps ? d - step : d;
    } else if (de > -eps && de1[1] * de1[2] > 0.0 && de2[1] * de2[2] > 0.0) {
        nd = std::abs(de2[2]) < bound ? d - 3.0 * step : d - 2.0 * step;
    } else {
        nd = de > eps && n == 3 ? d - step : d + step;
    }
    return std::max(dmin, nd);
}

// A one-atom run: start data for extended Hueckel, AO coefficients and the basis written back, each only
// when the control file asks for it.
void atomic_run_outputs(const scf_args& a, const scf_options& opt, const sao_blocks& b, double virial) {
    const calculation& c = *a.calc;
    const std::vector<double>& occ = c.occ.table;
    const std::vector<double>&ca = c.alpha.coef, &ea = c.alpha.energy;
    const i64 nmo = b.nmo(), nirrep = b.nirrep();
    const bool two_columns = i64(occ.size()) >= 2 * nmo;
    const std::vector<double> zeros(zu(nmo), 0.0);
    const double* occ2 = two_columns ? occ.data() + nmo : zeros.data();
    atomic_orbitals orb;
    orb.coef = ca.data();
    orb.eig = ea.data();
    orb.nmo = b.n;
    orb.nocc.assign(zu(nirrep), 0);
    for (i64 r = 0, k = 0; r < nirrep; ++r)
        for (i64 j = 0; j < b.n[zu(r)]; ++j, ++k)
            if (occ[zu(k)] + occ2[k] > 1.0e-6) orb.nocc[zu(r)] = j + 1;
    orb.group_order = c.group.ntrans;
    orb.lmaxp1 = c.bas.lmaxp1;
    const i64 ncore = c.ecp.necp > 0 && !c.ecp.ncore.empty() ? c.ecp.ncore[0] : 0;
    atomo_input ai;
    ai.orb = orb;
    ai.format = opt.mofmtout.empty() ? a.mofmt : opt.mofmtout;
    ai.energy = a.energy;
    if (c.bas.iatbas.size() > 1 && c.bas.iatbas[1] > 0 && zu(c.bas.iatbas[1]) < c.bas.basnam.size())
        ai.basis_name = c.bas.basnam[zu(c.bas.iatbas[1])];
    ai.ncore = ncore;
    ai.unform = a.unform;
    ai.title = a.title;
    atomo(ai, a.control, *a.out);
    craus_input ci;
    ci.orb = orb;
    ci.occ_alpha = occ.data();
    ci.occ_beta = occ2;
    ci.energy = a.energy;
    ci.virial = virial;
    ci.ncore = ncore;
    ci.symbol = c.mol.symbol.empty() ? std::string() : c.mol.symbol[0];
    ci.title = a.title;
    craus(ci, c.bas, a.control, *a.out);
    braus(c.bas, a.energy, virial, c.ecp.necp, a.control, *a.out);
}

// The virial step of the end: the density of the final orbitals, the kinetic-energy matrix (which
// replaces the Hamiltonian in the caller's array), the virial box with $energy; then what the terms write
// with the kinetic-energy matrix. Returns the virial ratio.
double final_virial(scf_args& a, const scf_options& opt, particle_kind& el, i64 converged,
                    const scf_terms& terms, std::ostream& out) {
    const calculation& c = *a.calc;
    const sao_blocks& b = el.b;
    const bool uhf = a.uhf;
    const i64 ntri = b.ntri(), nirrep = b.nirrep(), nmo = b.nmo();
    const std::vector<double>&ca = c.alpha.coef, &cb = c.beta.coef, &occ = c.occ.table;
    std::vector<double>& dens = el.dens;
    std::vector<double>& hmat = el.h;
    // the density of the final orbitals
    if (uhf) {
        mkdmat(ca.data(), dens.data(), occ.data(), b.n.data(), ntri, nirrep, nmo, el.shell_code.data(), 1, 0);
        mkdmat(cb.data(), dens.data() + ntri, occ.data() + nmo, b.n.data(), ntri, nirrep, nmo,
               el.shell_code.data(), 1, 0);
        for (i64 k = 0; k < ntri; ++k)
            dens[zu(k)] += dens[zu(ntri + k)];
    } else {
        mkdmat(ca.data(), dens.data(), occ.data(), b.n.data(), ntri, nirrep, nmo, el.shell_code.data(),
               a.nshls, opt.firstorder);
    }
    *a.hamiltonian = one_electron(c, "kinetic");
    hmat = *a.hamiltonian;
    virlap_input vi;
    vi.blocks = &b;
    vi.kinetic = hmat.data();
    vi.overlap = el.s.data();
    vi.density = dens.data();
    vi.occ = occ.data();
    vi.ncol = uhf ? 2 : a.nset;
    vi.nshls = a.nshls;
    set_virial_run(vi, a, converged);
    const virial_result vr = virlap(vi, out);
    for (const scf_term* t : terms.steps)
        t->after_virial(hmat, out);
    return vr.virial;
}

// The open-shell coupling data of the gradient programs from the final orbitals and Fock sets of a
// ROHF run.
void open_shell_outputs(const scf_args& a, particle_kind& el) {
    const calculation& c = *a.calc;
    const sao_blocks& b = el.b;
    const i64 ntri = b.ntri(), nmo = b.nmo();
    const std::vector<double>&ca = c.alpha.coef, &occ = c.occ.table, &fock = el.fock;
    fofdia_input fi;
    fi.n = b.n;
    fi.m = b.n;
    fi.deg = b.deg;
    fi.nopsym = el.nopsym;
    fi.coef = ca.data();
    fi.fock = fock.data();
    fi.a = occ.data();
    fi.f = occ.data() + nmo;
    fi.shell_type = el.shell_code;
    fi.nshls = a.nshls;
    fi.nt = ntri;
    fofdia(fi, a.control, *a.out);
    std::vector<double> mo(zu(a.nshls * ntri));
    oppol(b.n, ca.data(), fock.data(), mo.data(), a.nshls, ntri);
}

// What the start of a run settles: the dump mode and file, the passes of an earlier run (restart data
// read back into the energy history, the damping and the difference-density history), the iteration
// limit advanced by them, the damping bound and the integral threshold (-ln) to start from.
struct run_start {
    i64 idump = 0;
    std::string dumpfile = std::string(80, ' ');
    i64 nrest = 0, limit = 0;
    double dampbound = 0.5, t0 = 0.0;
};

run_start start_of_run(scf_args& a, const scf_options& opt, const vcontrol& kw, i64 ntri, i64 nsets,
                       diffden_settings& dd, energy_history& eh) {
    run_start r;
    r.t0 = -std::log(a.scftol) - a.dlnconv;
    i64& idump = r.idump;
    std::string& dumpfile = r.dumpfile;
    i64 maxit = opt.maxscfit;
    scf_restart_state state;
    if (a.mpinodes->master) {
        if (a.dumpsw == 1) {
            dmpnam(a.control, dumpfile, idump, kw, a.uhf);
            if (idump == 2 && a.startkind == 1) idump = 3;
        }
        if (a.irest == 1) {
            restd_args ra;
            ra.errvec = opt.errvec;
            ra.mofmt = a.mofmt;
            // Without a dump file named by dmpnam (cofock) the reader gets a blank name and reports that it
            // finds no restart data.
            ra.dumpfile =
                trim_right(dumpfile).empty() ? std::string(80, ' ') : std::string(trim_right(dumpfile));
            ra.unform = a.unform;
            ra.idens = a.idens;
            ra.ifock = a.ifock;
            ra.matrix_length = ntri;
            ra.nsets = nsets;
            ra.debug = opt.debug;
            restd_earlier earlier;
            i64 iter0 = 0;
            restd_nc(ra, iter0, maxit, a.irest, state, dd, earlier);
            if (a.irest == 1) {
                r.nrest = earlier.iterations;
                eh.e1_back2 = state.e1_back2;
                eh.e2_back2 = state.e2_back2;
                eh.etot = state.etot;
                eh.e1 = state.e1_prev;
                eh.e2 = state.e2_prev;
                a.dampstart = state.dampstart;
                a.dampmin = state.dampmin;
                a.dampstep = state.dampstep;
                r.dampbound = state.state9;
                if (state.scftol > 0.0) r.t0 = state.scftol;
                restore_diffden_room(dd);
            }
        }
    }
    r.limit = maxit;
    return r;
}

// The electronic run's points of the shared iteration: its energy (Hartree-Fock and Kohn-Sham alike,
// from what the terms returned), the convergence measure of the energy and the one-electron energy, the
// damping from the directions of the one- and two-electron energies, its protocol and per-process lines,
// DIIS over its Fock sets.
class electronic_rules : public iteration_rules {
  public:
    using dump_fn = std::function<void(i64, i64, double)>;
    electronic_rules(scf_args& a, particle_kind& el, energy_history& eh, const iteration_state& s,
                     const fock_builder& builder, const scf_terms& terms, double dampbound, dump_fn dump)
        : a_(a), el_(el), eh_(eh), s_(s), builder_(builder), terms_(terms), dampbound_(dampbound),
          dump_(std::move(dump)) {}
    void dump(i64 iterations) override {
        a_.dampstart = s_.damping;
        dump_(iterations, 0, 0.0);
    }
    void density_lines(i64 n) override {
        const i64 nsets = el_.nsets, ntri = el_.ntri();
        for (i64 k = 0; a_.process_out != nullptr && n > s_.pc.nrest + 1 && k < nsets; ++k)
            *a_.process_out << process_density_rms_line(builder_.to_ao(el_.ddens.data() + k * ntri, 1.0),
                                                        a_.calc->ncart(), k + 1, nsets, a_.uhf);
    }
    void energy() override {
        const term_energy te = terms_.energy();
        newerg(eh_, te.external, terms_.nuclear_energy(a_.enuc), a_.options->firstorder, a_.uhf, el_.nsets,
               el_.b, el_.dens.data(), el_.h.data(), el_.twop.data(), te.xc,
               a_.pe != nullptr && a_.pe->pe_dalton ? a_.pe->epol_setup : 0.0);
        e_ = eh_.etot;
        de1_ = {de1_[1], de1_[2], eh_.e1_prev - eh_.e1};
        de2_ = {de2_[1], de2_[2], eh_.e2_prev - eh_.e2};
    }
    pass_energies energies() const override { return {eh_.etot, eh_.e1, eh_.e2, eh_.e1_prev, eh_.de}; }
    void first_order_end(i64 n, double measure, double tol) override {
        std::ostream& out = *a_.out;
        const double e = e_ + s_.smearing;
        out << iteration_line(n, e, eh_.e1, eh_.e2, measure, tol);
        if (a_.process_out != nullptr) *a_.process_out << process_first_order_lines(e, eh_.e1, eh_.e2);
        double ev = e;
        i64 istat = 0;
        ergwrt(ev, 0.0, 0.0, 0.0, 0, istat, "", a_.control, a_.lenergy, out);
    }
    double convergence_measure(double eps) const override {
        return std::pow((eh_.de * eh_.de + std::pow((eh_.e1 - eh_.e1_prev) / 1000.0, 2)) / (eps * eps),
                        2.0 / 3.0);
    }
    void print_fock() const override {
        // the packed Fock matrices as index-value pairs, four a line
        const i64 ntri = el_.ntri();
        const auto print = [&](const char* kind, const double* f) {
            *a_.out << fock_matrix_print(kind, f, ntri, 1, "(i7,1x,e17.9)");
        };
        print(" closed", el_.fock.data());
        if (a_.uhf || a_.nshls > 1) print(" open", el_.fock.data() + ntri);
    }
    double next_damping(double d, i64 n, double eps) const override {
        return scf::next_damping(d, n, eh_.de, eps, de1_, de2_, dampbound_, a_.dampstep, a_.dampmin);
    }
    std::string protocol(i64 n, double d, double measure, double tol) const override {
        return lstr() + fstr("(45x,a,3f6.3)", " current damping : ", d) +
               fstr("(2a)", " ITERATION  ENERGY         ",
                    a_.denconv > 0.0 ? " 1e-ENERGY        2e-ENERGY     RMS[dD(SAO)]   TOL"
                                     : " 1e-ENERGY        2e-ENERGY     NORM[dD(SAO)]  TOL") +
               iteration_line(n, eh_.etot + s_.smearing, eh_.e1, eh_.e2, measure, tol);
    }
    void after_protocol(i64 n, double d) override {
        if (a_.process_out != nullptr)
            *a_.process_out << process_pass_lines(n, e_ + s_.smearing, eh_.etot_prev + s_.smearing, eh_.e1,
                                                  eh_.e2, d)
                            << std::flush;
    }
    void diis(i64 k, double s2e) override {
        const newcnv_input in =
            diis_request(el_.b, el_.nsets, a_.uhf, k, *a_.options, el_.s.data(), el_.dens.data(), e_, s2e,
                         el_.su, el_.ssv, a_.work_files->errvec, a_.work_files->oldfock);
        newcnv(in, el_.fock.data(), el_.hist, *a_.out);
    }
    void add_two_electron(double x) override {
        eh_.e2 += x;
        eh_.etot += x;
    }

  private:
    scf_args& a_;
    particle_kind& el_;
    energy_history& eh_;
    const iteration_state& s_;
    const fock_builder& builder_;
    const scf_terms& terms_;
    double dampbound_;
    dump_fn dump_;
    double e_ = 0.0; // the pass's total as its energy step left it
    std::vector<double> de1_ = std::vector<double>(3, 0.0), de2_ = std::vector<double>(3, 0.0);
};

} // namespace

// The terms of an electronic run in the order of their steps: J/K first (the others add to its G or read
// the pass's densities), the embeddings, COSMO, exchange-correlation and the kinetic-energy functional on
// its grid.
scf_terms electronic_terms(fock_builder& builder, diffden_settings& dd, const scf_args& a, calculation& c,
                           dft_step* xc, embedding_step& embed, cosmo::scf_step* cosmo_step) {
    scf_terms t;
    const auto add = [&t](std::unique_ptr<scf_term> p) {
        t.steps.push_back(p.get());
        t.owned.push_back(std::move(p));
        return t.steps.back();
    };
    add(std::make_unique<jk_term>(builder, dd, a.ifock));
    if (a.environment != nullptr)
        for (auto& p : external_terms(*a.environment))
            add(std::move(p));
    scf_term* pe = embed.polarizable() ? add(std::make_unique<pe_term>(embed, builder)) : nullptr;
    // the exchange-correlation term comes after COSMO, but the frozen density reads its matrices
    std::unique_ptr<xc_term> xc_owned = xc != nullptr ? std::make_unique<xc_term>(*xc, builder) : nullptr;
    xc_term* xct = xc_owned.get();
    scf_term* fde = add(std::make_unique<fde_term>(embed, xct));
    scf_term* cosmo =
        cosmo_step != nullptr
            ? add(std::make_unique<cosmo_term>(c, *cosmo_step, *a.cosmo, *a.cosmo_arrays, a.timing))
            : nullptr;
    if (xct != nullptr) {
        add(std::move(xc_owned));
        add(std::make_unique<fde_kinetic_term>(embed, *xct, builder));
    }
    for (scf_term* p : {static_cast<scf_term*>(xct), fde, cosmo, pe})
        if (p != nullptr) t.print.push_back(p);
    return t;
}

void scf(scf_args& a) {
    calculation& c = *a.calc;
    const scf_options& opt = *a.options;
    const vcontrol& kw = *a.kw;
    const mpiparam& mp = *a.mpinodes;
    const bool master = mp.master;
    std::ostream& out = *a.out;
    const bool uhf = a.uhf;
    // the electrons: the one kind of particle of this run
    particle_kind el;
    el.init(c, uhf, *a.overlap, *a.hamiltonian, a.nset, a.nshls, opt.maxiter);
    el.firstorder = opt.firstorder;
    el.spintau = a.spintau;
    const sao_blocks& b = el.b;
    const i64 nirrep = b.nirrep(), ntri = b.ntri(), nmo = b.nmo();
    const i64 nsets = el.nsets;
    std::vector<double>& ca = c.alpha.coef;
    std::vector<double>& ea = c.alpha.energy;
    std::vector<double>& cb = c.beta.coef;
    std::vector<double>& eb = c.beta.energy;
    std::vector<double>& occ = c.occ.table;
    const std::vector<double>& smat = el.s;

    timer(a.timing, "init", "scf.pre");
    diffden_settings& dd = electronic_diffden();
    el.dd = &dd;
    init_diffden(dd);
    a.iconv = 0;
    a.energy = 0.0;
    energy_history eh;
    const bool print_start = opt.debug != 0 || opt.modebug >= 2;
    if (kw.cayley.value) out << lstr("$cayley found");

    // restart and dump decisions
    const run_start st = start_of_run(a, opt, kw, ntri, nsets, dd, eh);
    iteration_state s;
    s.idump = st.idump;
    const std::string& dumpfile = st.dumpfile;
    const i64 nrest = st.nrest;
    const double dampbound = st.dampbound, t0 = st.t0;
    s.tlog = t0;
    // the restart reader has advanced the limit by the iterations of the earlier run
    const i64 limit = st.limit;

    const auto print_orbitals = [&](bool full) { el.print_orbitals(out, full); };
    if (master && print_start) print_orbitals(opt.moprint);
    if (master) scf_wrchkfck("d", a.control, 0.0);

    mo_irreps irr{c.irreps, c.nsao};
    const auto dump = [&](i64 iterations, i64 status, double virial) {
        dump_pass p;
        p.iterations = iterations;
        p.status = status;
        p.virial = virial;
        p.e1_before = eh.e1_prev;
        p.e2_before = eh.e2_prev;
        p.e1 = eh.e1;
        p.e2 = eh.e2;
        p.etot = eh.etot;
        p.tau = dampbound;
        p.tlog = s.tlog;
        dump_orbitals(a, opt, s.idump, dumpfile, p, irr, ca, ea, cb, eb, dd);
    };
    if (opt.maxscfit == 0) {
        if (master) dump(nrest, 0, 0.0);
        return;
    }

    // ROHF coupling factors
    if (a.nshls > 1 && !uhf) {
        for (i64 i = 0; i < nirrep && i < i64(a.rohf->irrep.size()); ++i)
            el.nopsym[zu(i)] = a.rohf->irrep[zu(i)];
        for (i64 k = 0; k < nmo && k < i64(a.rohf->orbital.size()); ++k)
            el.shell_code[zu(k)] = a.rohf->orbital[zu(k)];
        mkc1c2(el.c1, el.c2, occ.data(), a.nshls, b, nmo, el.nopsym.data(), el.shell_code.data());
    }
    if (opt.errvec == 1 && master) prep_diis(smat.data(), b, el.su, el.ssv, mp, out);
    timer(a.timing, "measure", "scf.pre");
    if (a.startkind == 1) out << first_pass_damping_line(a.dampstart);

    // The terms of the run, decided here once: the loop below only asks them.
    fock_builder builder(c, b, a.thresholds->rec, a.nincore, a.rohf->alpha, a.rohf->beta, a.intfil, a.intbuf);
    builder.set_notes(out);
    const bool dft = a.dft != nullptr && a.dft->par.dft;
    std::unique_ptr<dft_step> xc;
    if (dft) {
        xc = std::make_unique<dft_step>(*a.dft, c, uhf, out);
        builder.set_exchange(xc->exchange_factor());
    }
    const bool exact_exchange = !dft || a.dft->par.ishyb;
    embedding_step embed(c, b, a.pe, a.fde, uhf, a.nshls, exact_exchange, a.thresholds->rec, out);
    std::optional<cosmo::scf_step> cosmo_step;
    if (a.cosmo != nullptr) cosmo_step.emplace(c, *a.cosmo, *a.cosmo_arrays, a.timing);
    if (cosmo_step && a.cosmo_external != nullptr) cosmo_step->set_external(*a.cosmo_external);
    scf_terms terms =
        electronic_terms(builder, dd, a, c, xc.get(), embed, cosmo_step ? &*cosmo_step : nullptr);
    for (const scf_term* t : terms.steps)
        t->add_fixed_one_electron(el.h);
    // Fermi smearing ($fermi): the electron count of the start occupations, the temperature schedule
    fon fermi;
    fon_init(fermi, a.control, mp, false, false, uhf, uhf ? 2 : a.nshls, occ.data(), nmo, b.n, b.deg, out);
    if (fermi.on && a.shifts->kind == 2) quit("FON calculation and individual shifts not possible");

    std::vector<double>& dens = el.dens;
    iteration_setup setup;
    iteration_kind ik;
    ik.k = &el;
    ik.terms = &terms;
    ik.density_unit = a.idens;
    ik.shifts = *a.shifts;
    setup.kinds.push_back(ik);
    set_iteration_run(setup, a, out);
    setup.ddens_file = a.work_files->ddens;
    setup.process_out = a.process_out;
    setup.cofock_length = std::min<i64>(2 * ntri, i64(el.fock.size()));
    setup.fermi = &fermi;
    setup.kohn_sham = dft;
    s.pc = pass_counter{nrest, nrest, limit};
    s.damping = a.dampstart;
    s.sched.t0 = t0;
    s.sched.room = a.dlnconv;
    s.sched.step = a.dlnstep;
    electronic_rules rules(a, el, eh, s, builder, terms, dampbound, dump);
    iterate(setup, rules, s);
    if (first_order_left(a, s, eh.etot + s.smearing)) return;
    const i64 n = s.pc.n;
    const i64 converged = s.converged;
    const i64 shift_status = setup.kinds.front().shift_status;
    scf_pass& pass = setup.kinds.front().pass;

    // the end of the SCF
    timer(a.timing, "init", "scf.post");
    a.energy = eh.etot + s.smearing;
    a.iterations = n;
    for (scf_term* t : terms.steps)
        t->finish(pass, a.energy);
    if (converged == 1 && master) el.repair_symmetry(out);
    out << convergence_report(converged, n, a.title);
    if (a.shifts->kind == 2 && a.shifts->n > 0 && shift_status != 0)
        eigshf(uhf, b, ea.data(), uhf ? eb.data() : nullptr, a.shifts->shift.data(), occ.data());
    const double virial = master ? final_virial(a, opt, el, converged, terms, out) : 0.0;
    if (master && kw.gl2sing.value)
        gl2_singles_after_scf(el, a.dft, xc.get(), uhf, s.tlog, a.thresholds->rec, a.idens, out);
    if (master && a.dumpsw == 1) {
        // the sign convention of written orbitals (pairs of complex-pair blocks as one vector)
        rotmo(ca.data(), b.n, c.group.iepair != 0, b.labels);
        if (uhf) rotmo(cb.data(), b.n, c.group.iepair != 0, b.labels);
        dump(n, converged, c.mol.natoms == 1 && c.ecp.necp == 0 ? virial : 0.0);
        if (c.mol.natoms == 1) atomic_run_outputs(a, opt, b, virial);
        print_orbitals(opt.moprint);
    }
    if (master) el.warn_positive_energies(out);
    if (master && a.nshls > 1 && !uhf && a.dumpsw == 1) open_shell_outputs(a, el);
    if (master) {
        // the orbital-energy diagram, when the control file asks for it
        i64 mode = 0;
        modgrm(b.labels, b.n, b.n, ea.data(), occ.data(), nmo, mode, uhf, a.control, out);
    }
    if (master && uhf) {
        sqeval_irreps si{b.labels, b.n, b.deg};
        sqeval(occ.data(), nmo, smat.data(), dens.data(), si, a.control, "orvex", out);
    }
    if (converged == 1 && master) remopt("$restart ", a.control);
    timer(a.timing, "measure", "scf.post");
}

} // namespace qx::scf

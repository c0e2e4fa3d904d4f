/*
 * Runs the self-consistent-field calculation of the electrons and supplies the start, dump,
 * damping and end steps around the shared iteration loop. scf() fills the electron kind, builds a
 * scf_run over it and calls start, rohf_coupling, before_terms, iterate and finish in that order;
 * a false return from start or iterate ends the run without finish. The energies live in one
 * energy_history: electronic_rules updates it in its energy step, and scf_run reaches the same
 * variables through history_refs for dumps and restarts. The terms are chosen once by
 * electronic_terms and then called through their list. Energy, pass count and damping values go
 * back to the caller through the settings.
 */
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
#include "orvexlib/scf_smearing.hpp"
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
#include <utility>

namespace qx::scf {

namespace {

// Shared by the first-order end and the pass protocol, so that both print the same columns under
// the heading protocol() writes.
std::string iteration_line(i64 n, double e, double e1, double e2, double measure, double tol) {
    return fstr("(i4,2x,g20.14,2g17.11,e9.3,1x,e9.3)", n, e, e1, e2, measure, tol);
}

// A one-atom run: start data for extended Hueckel, AO coefficients and the basis written back, each only
// when the control file asks for it.
void atomic_run_outputs(const scf_run_settings& a, const scf_options& opt, const sao_blocks& b,
                        double virial) {
    const calculation& c = *a.calc;
    const std::vector<double>& occ = c.occ.table;
    const std::vector<double>&ca = c.alpha.coef, &ea = c.alpha.energy;
    const i64 nmo = b.nmo(), nirrep = b.nirrep();
    // The second occupation column starts at nmo. A table with one column gets zeros in its place,
    // so the sums below need no case distinction.
    const bool two_columns = i64(occ.size()) >= 2 * nmo;
    const std::vector<double> zeros(zu(nmo), 0.0);
    const double* occ2 = two_columns ? occ.data() + nmo : zeros.data();
    atomic_orbitals orb;
    orb.coef = ca.data();
    orb.eig = ea.data();
    orb.nmo = b.n;
    orb.nocc.assign(zu(nirrep), 0);
    // nocc is the position of the last occupied orbital of the irrep, not a count: occupations 2,
    // 0, 1, 0 give 3. k runs on through the irreps because the occupations lie in one row, while j
    // restarts in each block.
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
    // Entry 1 of iatbas is used as an index into basnam, so it must exist, be positive and lie
    // inside the names; otherwise basis_name keeps its default.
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
        // The alpha density goes to the first ntri elements and the beta density to the next ntri,
        // with the beta occupations read from the second column.
        mkdmat(ca.data(), dens.data(), occ.data(), b.n.data(), ntri, nirrep, nmo, el.shell_code.data(), 1, 0);
        mkdmat(cb.data(), dens.data() + ntri, occ.data() + nmo, b.n.data(), ntri, nirrep, nmo,
               el.shell_code.data(), 1, 0);
        // After this sum the first set holds the total density while the second still holds beta
        // alone. virlap reads the array in this form, and so does the sqeval call at the end of
        // finish().
        for (i64 k = 0; k < ntri; ++k)
            dens[zu(k)] += dens[zu(ntri + k)];
    } else {
        mkdmat(ca.data(), dens.data(), occ.data(), b.n.data(), ntri, nirrep, nmo, el.shell_code.data(),
               a.nshls, opt.firstorder);
    }
    *a.hamiltonian = one_electron(c, "kinetic");
    // From here el.h holds the kinetic-energy matrix as well, without the fixed terms that scf()
    // added before the passes. A step that needs the one-electron Hamiltonian has to come before
    // this point.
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
void open_shell_outputs(const scf_run_settings& a, particle_kind& el) {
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
    // The second occupation column is passed by address without a length check, so the table must
    // hold at least 2 * nmo values. finish() comes here only for a restricted run with more than
    // one shell type.
    fi.f = occ.data() + nmo;
    fi.shell_type = el.shell_code;
    fi.nshls = a.nshls;
    fi.nt = ntri;
    fofdia(fi, a.control, *a.out);
    std::vector<double> mo(zu(a.nshls * ntri));
    oppol(b.n, ca.data(), fock.data(), mo.data(), a.nshls, ntri);
}

// The electronic run's points of the shared iteration: its energy (Hartree-Fock and Kohn-Sham alike,
// from what the terms returned), the convergence measure of the energy and the one-electron energy, the
// damping from the directions of the one- and two-electron energies, its protocol and per-process lines,
// DIIS over its Fock sets.
class electronic_rules : public iteration_rules {
  public:
    // Everything is kept by reference, so the settings, the run, the history, the builder and the
    // terms must outlive this object. s_ is the iteration state inside run, seen read-only here.
    electronic_rules(scf_args& a, scf_run& run, energy_history& eh, const fock_builder& builder,
                     const scf_terms& terms)
        : a_(a), run_(run), el_(run.electrons()), eh_(eh), s_(run.s), builder_(builder), terms_(terms) {}
    void dump(i64 iterations) override { run_.dump_at_pass(iterations); }
    void density_lines(i64 n) override {
        const i64 nsets = el_.nsets, ntri = el_.ntri();
        // Nothing is written up to pass nrest + 1: a run that continues after 8 earlier passes
        // writes its first density line in pass 10.
        for (i64 k = 0; a_.process_out != nullptr && n > s_.pc.nrest + 1 && k < nsets; ++k)
            *a_.process_out << process_density_rms_line(builder_.to_ao(el_.ddens.data() + k * ntri, 1.0),
                                                        a_.calc->ncart(), k + 1, nsets, a_.uhf);
    }
    void energy() override {
        const term_energy te = terms_.energy();
        newerg(eh_, te.external, terms_.nuclear_energy(a_.enuc), a_.options->firstorder, a_.uhf, el_.nsets,
               el_.b, el_.dens.data(), el_.h.data(), el_.twop.data(), te.xc, te.setup);
        // A copy is kept because add_two_electron() can change eh_.etot afterwards. diis(),
        // after_protocol() and first_order_end() use this copy, while protocol() and energies()
        // read the history itself.
        e_ = eh_.etot;
    }
    pass_energies energies() const override { return {eh_.etot, eh_.e1, eh_.e2, eh_.e1_prev, eh_.de}; }
    void first_order_end(i64 n, double measure, double tol) override {
        std::ostream& out = *a_.out;
        // The shown offset enters the total only; e1 and e2 are printed as they are stored.
        const double e = e_ + s_.shown;
        out << iteration_line(n, e, eh_.e1, eh_.e2, measure, tol);
        if (a_.process_out != nullptr) *a_.process_out << process_first_order_lines(e, eh_.e1, eh_.e2);
        double ev = e;
        i64 istat = 0;
        ergwrt(ev, 0.0, 0.0, 0.0, 0, istat, "", a_.control, a_.lenergy, out);
    }
    double convergence_measure(double eps) const override {
        // With an unchanged one-electron energy this is (|de| / eps) to the power 4/3: de = eps
        // gives 1 and de = 8 eps gives 16. A change of e1 weighs a thousandth as much, so 1e-4 in
        // e1 counts like 1e-7 in the total. eps must not be 0.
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
        // An unrestricted run uses the same two headings for its first and second set. Sets beyond
        // the second are not printed.
        if (a_.uhf || a_.nshls > 1) print(" open", el_.fock.data() + ntri);
    }
    // the one- and two-electron energies each keep their direction
    double next_damping(double d, i64 n, double eps) const override {
        // The order matters: next_damping() takes the size of a decrease from the second part,
        // which must therefore be the two-electron energy.
        const energy_trend parts[] = {{eh_.e1_back2, eh_.e1_prev, eh_.e1},
                                      {eh_.e2_back2, eh_.e2_prev, eh_.e2}};
        return scf::next_damping(d, n, eh_.de, eps, parts, false, run_.de2_bound, a_.dampstep, a_.dampmin);
    }
    std::string protocol(i64 n, double d, double measure, double tol) const override {
        return lstr() + fstr("(45x,a,3f6.3)", " current damping : ", d) +
               fstr("(2a)", " ITERATION  ENERGY         ",
                    a_.denconv > 0.0 ? " 1e-ENERGY        2e-ENERGY     RMS[dD(SAO)]   TOL"
                                     : " 1e-ENERGY        2e-ENERGY     NORM[dD(SAO)]  TOL") +
               iteration_line(n, eh_.etot + s_.shown, eh_.e1, eh_.e2, measure, tol);
    }
    void after_protocol(i64 n, double d) override {
        if (a_.process_out != nullptr)
            *a_.process_out << process_pass_lines(n, e_ + s_.shown, eh_.etot_prev + s_.shown, eh_.e1, eh_.e2,
                                                  d)
                            << std::flush;
    }
    void diis(i64 k, double s2e) override {
        // diis_passes_ keeps its count from call to call. A result of 0 means no extrapolation in
        // this pass, and the Fock sets and the DIIS history stay as they are.
        k = diis_passes_.counter(k, a_.uhf, s2e);
        if (k == 0) return;
        const newcnv_input in =
            diis_request(el_.b, el_.nsets, a_.uhf, k, *a_.options, el_.s.data(), el_.dens.data(), e_, s2e,
                         el_.su, el_.ssv, a_.work_files->errvec, a_.work_files->oldfock);
        newcnv(in, el_.fock.data(), el_.hist, *a_.out);
    }
    void add_two_electron(double x) override {
        // Both are raised by the same amount so that the total still agrees with its parts; e_
        // keeps the value from before the addition.
        eh_.e2 += x;
        eh_.etot += x;
    }

  private:
    scf_args& a_;
    scf_run& run_;
    particle_kind& el_;
    energy_history& eh_;
    const iteration_state& s_;
    const fock_builder& builder_;
    const scf_terms& terms_;
    double e_ = 0.0; // the pass's total as its energy step left it
    diis_passes diis_passes_;
};

} // namespace

dump_pass history_record(const history_refs& h) {
    dump_pass p;
    p.e1_before = h.e1_before;
    p.e2_before = h.e2_before;
    p.e1 = h.e1;
    p.e2 = h.e2;
    p.etot = h.etot;
    return p;
}

void restore_history(const scf_restart_state& state, const history_refs& h) {
    h.e1_before = state.e1_back2;
    h.e2_before = state.e2_back2;
    h.e1 = state.e1_prev;
    h.e2 = state.e2_prev;
    h.etot = state.etot;
}

double next_damping(double d, i64 n, double de, double eps, std::span<const energy_trend> parts,
                    bool still_keeps, double bound, double step, double dmin) {
    // Two changes of the same sign have a positive product: -75.0, -75.3, -75.4 gives 0.3 * 0.1 >
    // 0, while -75.0, -75.3, -75.2 gives a negative one. A change of exactly zero fails this test,
    // so a part that stands still counts only with still_keeps.
    const auto same_way = [eps, still_keeps](const energy_trend& t) {
        const double d1 = t.back2 - t.prev, d2 = t.prev - t.now;
        return d1 * d2 > 0.0 || (still_keeps && std::abs(d1) < eps && std::abs(d2) < eps);
    };
    double nd = d;
    // After the second pass there is just one energy change and no trend to judge, so the damping
    // falls by one step if the energy fell by more than eps and otherwise stays.
    if (n == 2) {
        nd = de > eps ? d - step : d;
    } else if (de > -eps && std::all_of(parts.begin(), parts.end(), same_way)) {
        // A rise of the energy smaller than eps is still accepted here. With d = 1.0 and step =
        // 0.05 the result is 0.85 when the second part changed by less than bound, otherwise 0.90.
        // parts must hold at least two entries.
        nd = std::abs(parts[1].prev - parts[1].now) < bound ? d - 3.0 * step : d - 2.0 * step;
    } else {
        // In the third pass a falling energy still earns one step down even if the parts do not
        // keep their direction. From the fourth pass on the damping goes up instead, even when the
        // total fell.
        nd = de > eps && n == 3 ? d - step : d + step;
    }
    // The limit works downwards only: with dmin = 0.4, a computed 0.37 becomes 0.4, but repeated
    // increases are not capped here.
    return std::max(dmin, nd);
}

// shifts is a copy of the caller's shifts, so changes made during the passes leave the settings
// untouched. The settings, the particle kind and the energies behind h are held by reference and
// must outlive the run.
scf_run::scf_run(scf_run_settings& a, particle_kind& el, i64 idens, i64 ifock, const history_refs& h)
    : shifts(*a.shifts), a_(a), el_(el), idens_(idens), ifock_(ifock),
      h_(h), irr_{a.calc->irreps, a.calc->nsao} {}

void scf_run::timer(const char* opt, const char* name) const {
    if (a_.timing) timex(opt, name);
}

bool scf_run::start(bool restart, const std::function<void()>& screening) {
    const scf_options& opt = *a_.options;
    const bool master = a_.mpinodes->master;
    std::ostream& out = *a_.out;
    timer("init", "scf.pre");
    // The density history has to be reset before the restart step, which hands the same object to
    // the reader; a later reset would undo what was restored.
    init_diffden(*el_.dd);
    a_.iconv = 0;
    a_.energy = 0.0;
    // Thresholds are kept as negative natural logarithms, so a larger value is tighter. For scftol
    // = 1e-10 and dlnconv = 4.605 the start is 23.026 - 4.605 = 18.421, a threshold of 1e-8, with
    // the remaining 4.605 as room to tighten.
    s.sched.t0 = -std::log(a_.scftol) - a_.dlnconv;
    s.sched.room = a_.dlnconv;
    s.sched.step = a_.dlnstep;
    // said whenever the group stands in the control file, also as "$cayley off" (the update reads its value)
    if (a_.kw->cayley.isread) out << lstr("$cayley found");
    if (screening) screening();
    limit = opt.maxscfit;
    // Without this call dumpfile_ stays 80 blanks and s.idump keeps its initial value.
    if (master && a_.dumpsw == 1) {
        dmpnam(a_.control, dumpfile_, s.idump, *a_.kw, a_.uhf);
        if (s.idump == 2 && a_.startkind == 1) s.idump = 3;
    }
    if (master && restart) {
        restd_args ra;
        ra.errvec = opt.errvec;
        ra.mofmt = a_.mofmt;
        // Without a dump file named by dmpnam (cofock) the reader gets a blank name and reports that it
        // finds no restart data.
        ra.dumpfile =
            trim_right(dumpfile_).empty() ? std::string(80, ' ') : std::string(trim_right(dumpfile_));
        ra.unform = a_.unform;
        ra.idens = idens_;
        ra.ifock = ifock_;
        ra.matrix_length = el_.ntri();
        ra.nsets = el_.nsets;
        ra.debug = opt.debug;
        scf_restart_state state;
        restd_earlier earlier;
        i64 iter0 = 0, irest = 1;
        restd_nc(ra, iter0, limit, irest, state, *el_.dd, earlier);
        // irest goes in as 1, and the earlier history is adopted only if it comes back as 1.
        // Otherwise nrest stays 0 and the damping and threshold of the settings remain in force.
        if (irest == 1) {
            nrest = earlier.iterations;
            restore_history(state, h_);
            a_.dampstart = state.dampstart;
            a_.dampmin = state.dampmin;
            a_.dampstep = state.dampstep;
            de2_bound = state.de2_bound;
            // This value is on the logarithmic scale of t0, despite its name. Zero or a negative
            // number keeps the start threshold computed above.
            if (state.scftol > 0.0) s.sched.t0 = state.scftol;
            restore_diffden_room(*el_.dd);
        }
    }
    // Must follow the restart step, which may have replaced t0.
    s.tlog = s.sched.t0;
    if (master && (opt.debug != 0 || opt.modebug >= 2)) el_.print_orbitals(out, opt.moprint);
    if (master) scf_wrchkfck("d", a_.control, 0.0);
    // The dump carries the pass count of the earlier run, or 0 for a new one, with status 0. All
    // processes return false here, not just the master, so that they leave together.
    if (opt.maxscfit == 0) {
        if (master) dump(nrest, 0, 0.0);
        return false;
    }
    return true;
}

void scf_run::rohf_coupling(const rohfinf& rohf) {
    if (a_.nshls <= 1 || a_.uhf) return;
    const sao_blocks& b = el_.b;
    // The copies stop at the shorter of the two lengths; entries beyond the record keep the values
    // they had before.
    for (i64 i = 0; i < b.nirrep() && i < i64(rohf.irrep.size()); ++i)
        el_.nopsym[zu(i)] = rohf.irrep[zu(i)];
    for (i64 k = 0; k < b.nmo() && k < i64(rohf.orbital.size()); ++k)
        el_.shell_code[zu(k)] = rohf.orbital[zu(k)];
    // Reads nopsym and shell_code, so both loops above have to come first.
    mkc1c2(el_.c1, el_.c2, el_.occ().data(), a_.nshls, b, b.nmo(), el_.nopsym.data(), el_.shell_code.data());
    // Roothaan's a and b from the record's units (A = 4 (1 - a), B = 1 - b), the occupation and the
    // orbital count of every open shell
    const open_shell_couplings oc = couplings_of(rohf, a_.nshls);
    const i64 m = oc.m;
    std::vector<double> ra(zu(m * m)), rb(zu(m * m)), nu(zu(m), 0.0);
    for (i64 k = 0; k < m * m; ++k) {
        // For example, A = 2 gives a = 1 - 0.5 = 0.5, and B = 2 gives b = -1.
        ra[zu(k)] = 1.0 - 0.25 * oc.a[zu(k)];
        rb[zu(k)] = 1.0 - oc.b[zu(k)];
    }
    std::vector<i64> orbitals(zu(m), 0);
    const std::vector<double>& occ = el_.occ();
    for (i64 k = 0; k < b.nmo(); ++k) {
        // Shell code 2 is the first open shell and maps to index 0. Lower codes give a negative
        // index and are skipped, as are codes beyond the m shells of the record.
        const i64 s = el_.shell_code[zu(k)] - 2;
        if (s < 0 || s >= m) continue;
        ++orbitals[zu(s)];
        // Each orbital of a shell overwrites the value of the one before, so the last one counts;
        // this relies on equal occupations within a shell. Without a second column nu stays 0.
        if (i64(occ.size()) >= 2 * b.nmo()) nu[zu(s)] = occ[zu(b.nmo() + k)];
    }
    el_.free_group = free_rotation_groups(m, ra.data(), rb.data(), nu.data(), orbitals.data());
}

void scf_run::before_terms(const std::vector<particle_kind*>& further) {
    // the electron count of the start occupations, the temperature schedule
    fon_init(fermi, a_.control, *a_.mpinodes, false, false, a_.uhf, a_.uhf ? 2 : a_.nshls, el_.occ().data(),
             el_.b.nmo(), el_.b.n, el_.b.deg, *a_.out);
    // The test has to wait for fon_init, which is given fermi and decides whether smearing is on.
    if (fermi.on && a_.shifts->kind == 2) quit("FON calculation and individual shifts not possible");
    // su and ssv are filled here for the electrons before the passes, since diis() hands them on
    // with its request.
    if (a_.options->errvec == 1 && a_.mpinodes->master) {
        prep_diis(el_.s.data(), el_.b, el_.su, el_.ssv, *a_.mpinodes, *a_.out);
        for (particle_kind* k : further)
            prep_diis(k->s.data(), k->b, k->su, k->ssv, *a_.mpinodes, *a_.out);
    }
    timer("measure", "scf.pre");
    if (a_.startkind == 1) *a_.out << first_pass_damping_line(a_.dampstart);
}

bool scf_run::iterate(iteration_setup& setup, iteration_rules& rules, double energy_threshold) {
    set_iteration_run(setup, a_, *a_.out);
    // Set after set_iteration_run so that the caller's threshold is the one that stands.
    setup.energy_threshold = energy_threshold;
    // Counting begins at nrest, so a continued run numbers its passes on from the earlier one.
    s.pc = pass_counter{nrest, nrest, limit};
    // dampstart may have been replaced by start() from restart data, so the run must have been
    // started before this.
    s.damping = a_.dampstart;
    scf::iterate(setup, rules, s);
    return !first_order_left(a_, s, h_.etot + s.shown);
}

void scf_run::dump(i64 iterations, i64 status, double virial) const {
    // The energies are read through the references at the moment of the dump, so the record shows
    // the history as the latest energy step or restart left it.
    dump_pass p = history_record(h_);
    p.iterations = iterations;
    p.status = status;
    p.virial = virial;
    p.de2_bound = de2_bound;
    p.tlog = s.tlog;
    dump_orbitals(a_, *a_.options, s.idump, dumpfile_, p, irr_, el_.ca(), el_.ea(), el_.cb(), el_.eb(),
                  *el_.dd);
}

void scf_run::dump_at_pass(i64 iterations) {
    // dump() passes the settings on, so the current damping is stored there first. This also
    // changes dampstart for the caller.
    a_.dampstart = s.damping;
    dump(iterations, 0, 0.0);
}

void scf_run::finish(const iteration_setup& setup, scf_terms& terms, const run_end& e) {
    const calculation& c = *a_.calc;
    const scf_options& opt = *a_.options;
    const bool master = a_.mpinodes->master, uhf = a_.uhf;
    std::ostream& out = *a_.out;
    const sao_blocks& b = el_.b;
    const i64 n = s.pc.n, converged = s.converged;
    timer("init", "scf.post");
    // Set before the terms are finished, because they receive this final energy.
    a_.energy = h_.etot + s.shown;
    a_.iterations = n;
    for (scf_term* t : terms.steps)
        t->finish(setup.kinds.front().pass, a_.energy);
    // Comes ahead of the virial step and the dump, so that the density and the written data are
    // made from the repaired orbitals. Orbitals of an unconverged run are left as they are.
    if (converged == 1 && master)
        for (const end_kind& k : e.kinds)
            k.k->repair_symmetry(out);
    out << convergence_report(converged, n, a_.title);
    // Done before the dump, the orbital prints, the warnings and the diagram, all of which use the
    // orbital energies. A restricted run has no beta energies and passes null.
    if (shifts_orbitals(*a_.shifts) && setup.kinds.front().shift_status != 0)
        eigshf(uhf, b, el_.ea().data(), uhf ? el_.eb().data() : nullptr, a_.shifts->shift.data(),
               el_.occ().data());
    // The call does more than return a ratio: in an electronic run it rebuilds el.dens from the
    // final orbitals and replaces el.h. It therefore has to stay after the symmetry repair and
    // before sqeval. Other processes than the master get 0.
    const double virial = master ? e.virial(converged) : 0.0;
    if (master && a_.kw->gl2sing.value)
        gl2_singles_after_scf(el_, e.dft, e.xc, uhf, s.tlog, a_.thresholds->rec, idens_, out);
    if (master && a_.dumpsw == 1) {
        // the sign convention of written orbitals (pairs of complex-pair blocks as one vector)
        rotmo(el_.ca().data(), b.n, c.group.iepair != 0, b.labels);
        if (uhf) rotmo(el_.cb().data(), b.n, c.group.iepair != 0, b.labels);
        // The record gets the virial ratio only for one atom without effective core potentials,
        // otherwise 0. The atomic outputs below receive the ratio in both cases.
        dump(n, converged, c.mol.natoms == 1 && c.ecp.necp == 0 ? virial : 0.0);
        // a one-atom run: the atom's start data, AO coefficients and basis, each when the control file asks
        if (c.mol.natoms == 1) atomic_run_outputs(a_, opt, b, virial);
        for (const end_kind& k : e.kinds)
            k.k->print_orbitals(out, opt.moprint, k.alpha_head, k.beta_head);
    }
    if (master)
        for (const end_kind& k : e.kinds)
            k.k->warn_positive_energies(out);
    if (master && a_.nshls > 1 && !uhf && a_.dumpsw == 1) open_shell_outputs(a_, el_);
    if (master) {
        // the orbital-energy diagram, when the control file asks for it
        i64 mode = 0;
        modgrm(b.labels, b.n, b.n, el_.ea().data(), el_.occ().data(), b.nmo(), mode, uhf, a_.control, out);
    }
    for (const scf_term* t : terms.steps)
        t->end_report(setup.kinds.front().pass, a_.energy);
    // The density passed here is the one left by the virial step, with the total in the first set
    // and beta in the second.
    if (master && uhf) {
        sqeval_irreps si{b.labels, b.n, b.deg};
        sqeval(el_.occ().data(), b.nmo(), el_.s.data(), el_.dens.data(), si, a_.control, "orvex", out);
    }
    // Left to the end and tied to convergence, so that an unconverged run keeps the group in its
    // control file.
    if (converged == 1 && master) remopt("$restart ", a_.control);
    timer("measure", "scf.post");
}

// The terms of an electronic run in the order of their steps: J/K first (the others add to its G or read
// the pass's densities), the embeddings, COSMO, exchange-correlation and the kinetic-energy functional on
// its grid, Fermi smearing.
scf_terms electronic_terms(scf_run& run, fock_builder& builder, const scf_args& a, dft_step* xc,
                           embedding_step& embed, cosmo::scf_step* cosmo_step) {
    particle_kind& el = run.electrons();
    scf_terms t;
    // J and K combined with the functional's exact-exchange share and the open-shell coupling
    jk_coupling coupling;
    // Without a functional the exchange share keeps the default of jk_coupling. The open-shell
    // record is attached only for a restricted run with several shell types.
    if (xc != nullptr) coupling.exchange = xc->exchange_factor();
    if (!a.uhf && a.nshls > 1) coupling.open = a.rohf;
    // el.dd is dereferenced here, so the caller must have set the density history of the electrons
    // before asking for the terms.
    t.add(std::make_unique<jk_term>(builder, *el.dd, a.ifock, true,
                                    a.work_files ? a.work_files->dfock : "dfock", coupling));
    if (a.environment != nullptr)
        for (auto& p : external_terms(*a.environment))
            t.add(std::move(p));
    if (embed.polarizable()) t.add(std::make_unique<pe_term>(embed, builder));
    // the exchange-correlation term comes after COSMO, but the frozen density reads its matrices
    std::unique_ptr<xc_term> xc_owned =
        xc != nullptr ? std::make_unique<xc_term>(*xc, builder, &el.s, &el.b) : nullptr;
    // Ownership moves into the list further down, but the object itself stays where it is. This
    // plain pointer therefore remains valid for the frozen-density terms as long as the list
    // lives.
    xc_term* xct = xc_owned.get();
    // xct is null in a Hartree-Fock run.
    if (embed.frozen_density()) t.add(std::make_unique<fde_term>(embed, xct));
    if (cosmo_step != nullptr)
        t.add(std::make_unique<cosmo_term>(*a.calc, *cosmo_step, *a.cosmo, *a.cosmo_arrays, a.timing));
    if (xct != nullptr) {
        t.add(std::move(xc_owned));
        if (embed.kinetic_functional()) t.add(std::make_unique<fde_kinetic_term>(embed, *xct, builder));
    }
    // Added whether or not smearing is on. The term is given the fermi and shifts members of run,
    // which before_terms() must already have prepared.
    t.add(std::make_unique<smearing_term>(run.fermi, el, run.shifts, a.control, *a.mpinodes));
    return t;
}

void scf(scf_args& a) {
    calculation& c = *a.calc;
    const scf_options& opt = *a.options;
    std::ostream& out = *a.out;
    const bool uhf = a.uhf;
    // the electrons: the one kind of particle of this run
    particle_kind el;
    el.init(c, uhf, *a.overlap, *a.hamiltonian, a.nset, a.nshls, opt.maxiter);
    el.firstorder = opt.firstorder;
    el.spintau = a.spintau;
    // start() resets this history through the pointer, so it has to be set before the run is
    // started.
    el.dd = &electronic_diffden();
    const sao_blocks& b = el.b;
    energy_history eh;
    // The five references are matched by position to history_refs: the previous pass first, then
    // the current one, then the total. eh is declared ahead of run because run keeps pointing into
    // it.
    scf_run run(a, el, a.idens, a.ifock, {eh.e1_prev, eh.e2_prev, eh.e1, eh.e2, eh.etot});
    const bool dft = a.dft != nullptr && a.dft->par.dft;
    std::vector<bool> sjpair;
    // The screening callback fills sjpair while start() is running; the pairs are then moved into
    // the exchange-correlation step below. A false return leaves with the start already dumped and
    // no final outputs.
    if (!run.start(a.irest == 1, [&] {
            if (dft) sjpair = lochyb_screening(*a.dft, c, out);
        }))
        return;
    // a.rohf is dereferenced before the function can return early, so it must be set for
    // closed-shell and unrestricted runs too.
    run.rohf_coupling(*a.rohf);
    run.before_terms();

    // The terms of the run, decided here once: the loop below only asks them.
    fock_builder builder(c, b, a.thresholds->rec, a.nincore, a.intfil, a.intbuf);
    builder.set_notes(out);
    std::unique_ptr<dft_step> xc;
    if (dft) xc = std::make_unique<dft_step>(*a.dft, c, uhf, out, std::move(sjpair));
    // True for Hartree-Fock and for hybrid functionals, false for a functional without exact
    // exchange.
    const bool exact_exchange = !dft || a.dft->par.ishyb;
    embedding_step embed(c, b, a.pe, a.fde, uhf, a.nshls, exact_exchange, a.thresholds->rec, out);
    std::optional<cosmo::scf_step> cosmo_step;
    if (a.cosmo != nullptr) cosmo_step.emplace(c, *a.cosmo, *a.cosmo_arrays, a.timing);
    if (cosmo_step && a.cosmo_external != nullptr) cosmo_step->set_external(*a.cosmo_external);
    scf_terms terms = electronic_terms(run, builder, a, xc.get(), embed, cosmo_step ? &*cosmo_step : nullptr);
    // Done once, ahead of the passes: the terms add into el.h, so a repeated call would count
    // their contributions twice.
    for (const scf_term* t : terms.steps)
        t->add_fixed_one_electron(el.h);

    iteration_setup setup;
    iteration_kind ik;
    ik.k = &el;
    ik.terms = &terms;
    ik.density_unit = a.idens;
    ik.shifts = &run.shifts;
    // The kind is copied into the setup, so its fields must be complete by now. The copy still
    // points to el, terms and run.shifts, which have to live until finish() returns.
    setup.kinds.push_back(ik);
    setup.ddens_file = a.work_files->ddens;
    setup.process_out = a.process_out;
    if (dft) {
        setup.pass_debug = a.dft->par.dftdebug;
        setup.energy_timer = "scf.energy";
    }
    // At most two packed triangles: with ntri = 10, one Fock set gives 10, two give 20, and three
    // still give 20.
    setup.cofock_length = std::min<i64>(2 * b.ntri(), i64(el.fock.size()));
    electronic_rules rules(a, run, eh, builder, terms);
    if (!run.iterate(setup, rules, energy_threshold(dft))) return;

    scf_run::run_end e;
    e.kinds = {{&el}};
    // The lambda refers to locals of this function, which is sound because finish() calls it
    // before scf() returns.
    e.virial = [&](i64 converged) { return final_virial(a, opt, el, converged, terms, out); };
    e.dft = a.dft;
    e.xc = xc.get();
    run.finish(setup, terms, e);
}

} // namespace qx::scf

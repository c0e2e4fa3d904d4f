#include "orvexlib/scf_iteration.hpp"

#include "algebralib/orbital_ortho.hpp"
#include "orvexlib/scf_energy.hpp"
#include "orvexlib/scf_symmetry.hpp"
#include "orvexlib/sore.hpp"
#include "utilib/constants.hpp"
#include "utilib/file_utils.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/group_rewrite.hpp"
#include "utilib/text.hpp"
#include "utilib/timex.hpp"

#include <algorithm>
#include <cmath>
#include <ostream>

namespace qx::scf {

void particle_kind::init(calculation& rec, bool spin, const std::vector<double>& smat,
                         const std::vector<double>& hmat, i64 columns, i64 shells, i64 m) {
    c = &rec;
    b = blocks_of(rec);
    twospin = spin;
    nsets = spin ? 2 : shells;
    ncol = columns;
    nshls = shells;
    h = hmat;
    s = smat;
    const i64 n = nsets * ntri();
    dens.assign(zu(n), 0.0);
    ddens.assign(zu(n), 0.0);
    twop.assign(zu(n), 0.0);
    mix.assign(zu(n), 0.0);
    fock.assign(zu(n), 0.0);
    const i64 nmo = b.nmo();
    shell_code.assign(zu(nmo), 1);
    nopsym.assign(zu(b.nirrep()), 0);
    eold_a.assign(zu(nmo), 0.0);
    eold_b.assign(zu(nmo), 0.0);
    occupied_per_irrep(b, occ().data(), spin, ncol, nocc_a, nocc_b);
    pair = complex_pairs(rec, b);
    hist.bmat.assign(zu((m + 1) * (m + 2) / 2), 0.0);
    hist.energy.assign(zu(m + 1), 0.0);
}

void particle_kind::densities() {
    scf_densities(ca().data(), cb().data(), occ().data(), b, twospin, nshls, shell_code.data(), firstorder,
                  dens.data());
}

std::vector<double> particle_kind::total_density() {
    densities();
    return std::vector<double>(dens.begin(), dens.begin() + ntri());
}

void particle_kind::update_orbitals(const diag_settings& d, residual_max& rm, i64& shift_status,
                                    std::ostream& out) {
    eold_a = ea();
    if (twospin) {
        eold_b = eb();
        ufdiag(fock.data(), dens.data(), s.data(), b, ca().data(), cb().data(), ea().data(), eb().data(),
               occ().data(), pair.data(), spintau, d, rm, shift_status, out);
    } else {
        rohf_coupling rc;
        rc.nshls = nshls;
        rc.nopsym = nopsym.data();
        rc.shell_code = shell_code.data();
        rc.c1 = c1.data();
        rc.c2 = c2.data();
        rc.free_group = free_group.empty() ? nullptr : free_group.data();
        fdiag(fock.data(), b, ca().data(), ea().data(), nocc_a.data(), pair.data(), rc, d, rm, shift_status,
              out);
        // Open shells couple through operators built in the basis of the orbitals they update, so an
        // unconverged pass updates them once more from the same Fock sets, starting from the first
        // update's orbitals and energies; that saves passes wherever it converges. Its closed-open block
        // takes an eighth of the step: the first update has made that rotation already, and where an irrep
        // holds closed and open orbitals the coupled operator's closed-open element over the difference
        // of its diagonal oversteps it, so a second full step drove CH2 3B1 and NO 2Pi away from the
        // solution they had reached (with DIIS or without). Of the factors tried an eighth kept the most
        // runs converging: a quarter let CO+ 2Sigma+ cycle in C2v, a half took HCO 164 passes, three
        // quarters let CH2 and NO run away again.
        if (nsets > 1 && d.converged == 0) {
            rc.closed_open_step = repeat_closed_open_step;
            fdiag(fock.data(), b, ca().data(), ea().data(), nocc_a.data(), pair.data(), rc, d, rm,
                  shift_status, out);
        }
    }
}

void particle_kind::add_shifts_back(const scforbitalshift& shifts) {
    eigshf(twospin, b, ea().data(), twospin ? eb().data() : nullptr, shifts.shift.data(), occ().data());
}

double particle_kind::orbital_energy_change() {
    double dmax = eigdiff(eold_a.data(), ea().data(), -1.0e10, 1.0e10, b);
    if (twospin) dmax = std::max(dmax, eigdiff(eold_b.data(), eb().data(), -1.0e10, 1.0e10, b));
    return dmax;
}

void particle_kind::orthonormalise(const mpiparam& mp) {
    std::vector<double> w(zu(b.nmax() * (b.nmax() + 1) / 2));
    ortho_all(s.data(), w.data(), ca().data(), b.n.data(), b.labels, b.nirrep(), 1, mp);
    if (twospin) ortho_all(s.data(), w.data(), cb().data(), b.n.data(), b.labels, b.nirrep(), 1, mp);
}

void particle_kind::repair_symmetry(std::ostream& out) {
    if (c->group.iepair == 0) return;
    const i64* deg = c->group.irdeg.empty() ? b.deg.data() : c->group.irdeg.data();
    redrep(ca().data(), ea().data(), b, deg, out);
    if (twospin) redrep(cb().data(), eb().data(), b, deg, out);
}

void particle_kind::warn_positive_energies(std::ostream& out) {
    const i64 nmo = b.nmo();
    if (twospin) {
        warmo(b, 1, occ().data(), nmo, ea().data(), 1.0e-6, out);
        warmo(b, 1, occ().data() + nmo, nmo, eb().data(), 1.0e-6, out);
    } else {
        warmo(b, ncol, occ().data(), nmo, ea().data(), 1.0e-6, out);
    }
}

void particle_kind::print_orbitals(std::ostream& out, bool full, const char* alpha_head,
                                   const char* beta_head) {
    mo_set_print m;
    m.blocks = &b;
    m.uhf = twospin;
    m.full = full;
    m.ea = ea().data();
    m.eb = eb().data();
    m.ca = ca().data();
    m.cb = cb().data();
    m.occ = occ().data();
    m.nocc_a = nocc_a;
    m.nocc_b = nocc_b;
    m.nset = ncol;
    m.mode = nshls;
    // the SAO table gives the angular momentum of the first SAOs of every irrep, one per orbital slot
    // (its order holds while no SAO was deleted)
    if (c->sao.nsaoir == b.n && zu(b.nmo()) <= c->sao.isaotyp.size()) m.lplus1 = c->sao.isaotyp.data();
    m.alpha_head = alpha_head;
    m.beta_head = beta_head;
    out << print_mo_set(m);
}

double energy_threshold(bool kohn_sham) {
    return kohn_sham ? 6.0 : 1.0;
}

std::string first_pass_damping_line(double dampstart) {
    return fstr("(/,a,f5.3,a,/)", " IN 1st ITERATION 2e-CONTRIBUTIONS TO FOCK MATRIX WILL BE DAMPED BY 1/(1+",
                dampstart, ")");
}

void write_cofock(const std::vector<double>& fock, i64 m) {
    i64 u = file_utils::open_seq("cofock");
    putvec(u, std::span<const double>(fock.data(), zu(m)), m);
    file_utils::releaseunit(u, "keep");
}

void sore_orbitals(iteration_kind& ik, const std::string& format, const mpiparam& mp, std::ostream& out) {
    particle_kind& k = *ik.k;
    std::vector<double> density(zu(k.ntri()), 0.0);
    sorek_input in;
    in.nd = k.nsets;
    in.parallel = mp.parallel;
    in.n = k.b.n;
    in.labels = k.b.labels;
    in.reducible_pairs = k.c->group.iepair != 0;
    in.coef = k.ca().data();
    in.occ = k.occ().data();
    in.density = density.data();
    in.exchange = [&ik](const std::vector<double>& dens, std::vector<double>& x) {
        for (const scf_term* t : ik.terms->steps)
            if (t->exchange_part(ik.pass, dens, x)) return;
        x.assign(dens.size(), 0.0);
    };
    in.format = format;
    sorek(in, out);
}

void orthonormalise_all(const std::vector<particle_kind*>& kinds, const mpiparam& mp, std::ostream& out) {
    for (particle_kind* k : kinds)
        k->orthonormalise(mp);
    out << lstr("mo-orthogonalization: Cholesky decomposition");
}

std::string crierr_debug_lines(double crierr) {
    return lstr() + lstr("              convergency: crierr=", crierr) + lstr();
}

std::string pass_time_lines(double cpu, double wall) {
    return fstr("(2(/,1x,a,f13.3,a))", "complete iteration : cpu         ", cpu, " s",
                "                     wall        ", wall, " s");
}

std::string orbital_energy_change_line(particle_kind& k) {
    return fstr("(10x,\"Delta Eig. = \",f16.10,\" eV \")", k.orbital_energy_change() * ev_per_hartree_scf);
}

namespace {

void timer(bool on, const char* opt, const char* name) {
    if (on) timex(opt, name);
}

bool shifts_in_update(const iteration_kind& ik) {
    return ik.shifts_back && ik.shifts != nullptr && shifts_orbitals(*ik.shifts);
}

} // namespace

void iterate(iteration_setup& setup, iteration_rules& rules, iteration_state& s) {
    const scf_options& opt = *setup.options;
    const mpiparam& mp = *setup.mp;
    const bool master = mp.master;
    std::ostream& out = *setup.out;
    const bool timing = setup.timing;
    std::vector<iteration_kind>& kinds = setup.kinds;
    const double eps = std::pow(10.0, -double(setup.iscfconv));
    pass_counter& pc = s.pc;
    i64& n = pc.n;
    const i64 nrest = pc.nrest, limit = pc.limit;
    double& d = s.damping;
    for (iteration_kind& ik : kinds) {
        particle_kind& k = *ik.k;
        scf_pass& p = ik.pass;
        p.master = master;
        p.timing = timing;
        p.uhf = k.twospin;
        p.nshls = k.nshls;
        p.nsets = k.nsets;
        p.ntri = k.ntri();
        p.dens = &k.dens;
        p.ddens = &k.ddens;
        p.g = &k.twop;
    }
    particle_kind& first = *kinds.front().k;
    while (true) {
        ++n;
        s.converged = 0;
        double cpu0 = 0.0, wall0 = 0.0;
        if (setup.pass_debug > 0) atim(cpu0, wall0);
        for (iteration_kind& ik : kinds) {
            ik.pass.n = n;
            ik.pass.final_pass = false;
        }
        if (setup.process_out != nullptr) *setup.process_out << process_banner(n);
        if (master && n > nrest + 1 && s.idump > 0 && setup.dumpsw == 1) {
            timer(timing, "init", "scf.modump");
            rules.dump(n - 1);
            if (s.idump == 3) s.idump = 2;
            timer(timing, "measure", "scf.modump");
        }
        // densities and their changes; the RMS change is the first kind's
        timer(timing, "init", "scf.makedmat");
        for (iteration_kind& ik : kinds)
            ik.k->densities();
        double rms = kinds.front().measure;
        if (setup.denconv > 0.0 || setup.process_out != nullptr) {
            rmsdd_old(first.dens.data(), first.b, n - nrest, rms, setup.ddens_file, out, setup.startkind == 1);
            if (setup.process_out != nullptr && n - nrest > 1)
                *setup.process_out << fstr("(a,e12.6)",
                                           " RMS (maximum over irreps) of difference density =", rms);
        }
        std::vector<double> norms;
        for (iteration_kind& ik : kinds) {
            particle_kind& k = *ik.k;
            double& norm = ik.norm;
            const bool restart =
                ddmat(k.ddens.data(), k.dens.data(), k.nsets * k.ntri(), *k.dd, norm, ik.density_unit, out);
            if (master && !restart && opt.dendebug == 3)
                out << history_matrix_lines(ddmat_heading, k.ddens.data(), k.ntri(), k.nsets);
            k.history_count = k.dd->n;
            norms.push_back(norm);
        }
        rules.density_lines(n);
        // with a density threshold the first kind's RMS change measures the pass, the others keep theirs
        for (std::size_t j = 0; j < kinds.size(); ++j)
            kinds[j].measure = setup.denconv > 0.0 ? (j == 0 ? rms : kinds[j].measure) : norms[j];
        const double measure = kinds.front().measure;
        timer(timing, "measure", "scf.makedmat");

        // integral threshold: the accuracy weight of the newest stored difference tightens it, and from a
        // looser start it tightens step by step as the difference densities shrink
        const diffden_settings& dd = *first.dd;
        s.tlog = s.sched.next(pc.first_of_run(), dd.third[zu(std::max<i64>(dd.n, 1) - 1)], norms.front(),
                              s.tlog, master, out);
        for (iteration_kind& ik : kinds)
            ik.pass.tlog = s.tlog;

        // the terms of the pass, then the energy from what they returned
        timer(timing, "init", "scf.shloop");
        for (iteration_kind& ik : kinds) {
            for (scf_term* t : ik.terms->steps)
                t->build(ik.pass);
            // the kind's two-particle sets as its build left them, combined with the stored increments
            if (master && opt.dendebug == 3)
                out << history_matrix_lines(dfmat_heading, ik.k->twop.data(), ik.k->ntri(), ik.k->nsets);
        }
        timer(timing, "measure", "scf.shloop");
        if (master && pc.first_of_run() && s.idump > 0)
            wrlopt2("$restart ", "$restart  orvex  twoint", setup.control);
        timer(timing, "init", setup.energy_timer);
        rules.energy();
        timer(timing, "measure", setup.energy_timer);
        // the energies the rules keep, for the terms; what the first kind's terms only show joins the
        // totals shown, never the energies compared from pass to pass
        const pass_energies pe = rules.energies();
        for (iteration_kind& ik : kinds)
            ik.pass.energies = pe;
        s.shown = kinds.front().terms->energy().shown;
        const double tol = std::exp(-s.tlog);

        if (opt.firstorder == 1) {
            if (master) rules.first_order_end(n, measure, tol);
            s.first_order_end = true;
            return;
        }
        double crierr = rules.convergence_measure(eps);
        if (setup.pass_debug > 0) out << crierr_debug_lines(crierr);
        double measure_sum = measure;
        for (std::size_t j = 1; j < kinds.size(); ++j)
            measure_sum += kinds[j].measure;
        s.converged =
            convergence_test(crierr, pc.test_due(), setup.denconv, measure_sum, setup.energy_threshold, out);
        bound_convergence_slot(*first.dd, crierr);
        // the final evaluations of a converged pass enter its energies before the damping and the protocol
        if (s.converged == 1) {
            for (iteration_kind& ik : kinds)
                for (scf_term* t : ik.terms->steps)
                    rules.add_two_electron(t->after_convergence(ik.pass, out));
            const pass_energies final_pe = rules.energies();
            for (iteration_kind& ik : kinds)
                ik.pass.energies = final_pe;
        }
        const bool final_pass = s.converged == 1 || limit == 1;
        for (iteration_kind& ik : kinds) {
            ik.pass.final_pass = final_pass;
            ik.pass.converged = s.converged == 1;
            if (final_pass)
                for (scf_term* t : ik.terms->steps)
                    t->last_pass(ik.pass, out);
        }

        // Fock matrices: H with the one-electron operators, the (first-pass damped) two-particle parts,
        // the response operators
        const double s2e = pc.two_particle_scale(setup.startkind, d);
        timer(timing, "init", "scf.makefock");
        for (iteration_kind& ik : kinds) {
            particle_kind& k = *ik.k;
            const i64 ntri = k.ntri();
            std::vector<double> h1 = k.h;
            for (const scf_term* t : ik.terms->steps)
                t->add_one_electron(h1);
            for (i64 set = 0; set < k.nsets; ++set)
                std::copy(h1.begin(), h1.end(), k.fock.begin() + set * ntri);
            for (const scf_term* t : ik.terms->steps)
                t->add_two_particle(ik.pass, k.fock, s2e);
            for (const scf_term* t : ik.terms->steps)
                t->add_response(ik.pass, k.fock);
        }
        if (master && opt.debug != 0) rules.print_fock();
        timer(timing, "measure", "scf.makefock");

        // damping, the protocol of the pass
        if (master && n > 1) d = rules.next_damping(d, n, eps);
        if (master) {
            out << rules.protocol(n, d, measure, tol);
            for (iteration_kind& ik : kinds)
                out << ik.terms->pass_lines(ik.pass);
            out << std::flush;
            rules.after_protocol(n, d);
        }
        // DIIS
        if (master && opt.errvec != 0 && opt.maxiter >= 2 && s.converged == 0) {
            timer(timing, "init", "scf.newcnv");
            rules.diis(n - nrest, s2e);
            timer(timing, "measure", "scf.newcnv");
        }
        // the converged closed shell's exchange-transformed orbitals, from the orbitals of the pass
        if (master && setup.sore && s.converged == 1 && !first.twospin) {
            timer(timing, "init", "scf.sore");
            sore_orbitals(kinds.front(), setup.mofmt, mp, out);
            timer(timing, "measure", "scf.sore");
        }
        if (master && setup.cofock) write_cofock(first.fock, setup.cofock_length);
        // orbital updates, kind after kind, with the same damping
        timer(timing, "init", "scf.fdiag");
        for (iteration_kind& ik : kinds) {
            const diag_settings ds =
                diag_request(n, s.converged, d, *ik.shifts, *setup.kw, opt, setup.startkind, timing, mp);
            residual_max rm;
            ik.k->update_orbitals(ds, rm, ik.shift_status, out);
            s.rho = rm.fock;
        }
        timer(timing, "measure", "scf.fdiag");
        if (s.converged == 1) {
            if (master) scf_wrchkfck("w", setup.control, s.rho);
            break;
        }
        if (n % 5 == 0) {
            timer(timing, "init", "ortho_all");
            std::vector<particle_kind*> all;
            for (iteration_kind& ik : kinds)
                all.push_back(ik.k);
            orthonormalise_all(all, mp, out);
            timer(timing, "measure", "ortho_all");
        }
        // the pass at the iteration limit ends here, before the orbital print, the orbital-energy change
        // and the terms' work on the new orbitals; a pass beyond the limit does them and ends below
        if (n == limit || (rules.limit_ends_before_bookkeeping() && n > limit)) break;
        if (master && (opt.debug != 0 || opt.modebug >= 2))
            for (iteration_kind& ik : kinds)
                ik.k->print_orbitals(out, opt.moprint, ik.alpha_head, ik.beta_head);
        // the shifts the update took off (closed-shell or individual) go back into the orbital energies
        if (master)
            for (iteration_kind& ik : kinds)
                if (shifts_in_update(ik)) {
                    ik.shift_status = 1;
                    ik.k->add_shifts_back(*ik.shifts);
                }
        if (master)
            for (iteration_kind& ik : kinds)
                out << orbital_energy_change_line(*ik.k);
        // the terms' work on the new orbitals of an unconverged pass
        for (iteration_kind& ik : kinds)
            for (scf_term* t : ik.terms->steps)
                t->after_orbital_update(ik.pass, out);
        if (setup.pass_debug > 0) {
            double cpu1 = 0.0, wall1 = 0.0;
            atim(cpu1, wall1);
            out << pass_time_lines(cpu1 - cpu0, wall1 - wall0);
        }
        if (n >= limit) break;
    }
    // for the end of the run: 1 when the energies still lack the shifts of the last update
    for (iteration_kind& ik : kinds)
        ik.shift_status = shifts_in_update(ik) && ik.shift_status == 0 ? 1 : 0;
}

} // namespace qx::scf

#include "orvexlib/neo_scf.hpp"

#include "algebralib/lapack.hpp"
#include "algebralib/orbital_ortho.hpp"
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
#include "utilmod/mo_vectors.hpp"
#include "utilmod/modgrm.hpp"
#include "utilmod/result_groups.hpp"

#include <algorithm>
#include <cmath>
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

// The two-particle parts of a pass with quantum nuclei: each kind's own build on its difference density
// (a single nucleus has none, see below) and the electron-nucleus Coulomb coupling, in its three steps:
// the builds, their completion from the density histories, and the coupling added to each kind's own part.
struct neo_two_particle {
    kind_state &el, &nu;
    scf::fock_builder &build_e, &build_n;
    const basis_view &view_e, &view_n;
    i64 kind_e, kind_n;
    bool one_nucleus;
    std::vector<double> pairmax_e = std::vector<double>(build_e.pair_bounds().size()),
                        pairmax_n = std::vector<double>(build_n.pair_bounds().size());

    void build(double tlog) {
        const std::vector<double> dao_e = build_e.ao_densities(el.ddens, 0.5);
        const std::vector<double> dao_n = build_n.ao_densities(nu.ddens, 0.5);
        std::vector<double> fao_e = build_e.build_ao(dao_e, kind_e, tlog);
        std::vector<double> fao_n =
            one_nucleus ? std::vector<double>(dao_n.size(), 0.0) : build_n.build_ao(dao_n, kind_n, tlog);
        // the builds take half densities; the coupling wants the densities themselves
        std::vector<double> full_e = dao_e, full_n = dao_n;
        for (double& v : full_e)
            v *= 2.0;
        for (double& v : full_n)
            v *= 2.0;
        std::vector<double> mao_e(fao_e.size(), 0.0), mao_n(fao_n.size(), 0.0);
        neo_shloop_args m;
        m.basis_el = &view_e;
        m.basis_nuc = &view_n;
        m.ipq_el = build_e.ipq().data();
        m.ipq_nuc = build_n.ipq().data();
        m.nset_el = el.nsets;
        m.nset_nuc = nu.nsets;
        m.dens_el = full_e.data();
        m.dens_nuc = full_n.data();
        m.fock_el = mao_e.data();
        m.fock_nuc = mao_n.data();
        m.pairmax_el = pairmax_e.data();
        m.pairmax_nuc = pairmax_n.data();
        m.bound_el = build_e.pair_bounds().data();
        m.bound_nuc = build_n.pair_bounds().data();
        m.lnthr = tlog;
        neo_counters cnt;
        neo_shloop(m, cnt);
        build_e.to_sao(mao_e, el.nsets, el.mix.data());
        build_n.to_sao(mao_n, nu.nsets, nu.mix.data());
        build_e.to_sao(fao_e, el.nsets, el.twop.data());
        build_n.to_sao(fao_n, nu.nsets, nu.twop.data());
    }
    // The full parts from the histories. Each part is completed with the weights and the count of the
    // density history it was built from: the electronic coupling comes from the nuclear difference
    // density and the nuclear coupling from the electronic one, so a history that weighted them with
    // their own kind's combination would be wrong whenever the two combinations differ.
    void complete() {
        const i64 le = el.nsets * el.ntri(), ln = nu.nsets * nu.ntri();
        const i64 count_e = el.dd->n, count_n = nu.dd->n;
        scf::dfmat(el.twop.data(), le, *el.dd, neo_work_units[2]);
        el.dd->n = count_e;
        scf::dfmat(nu.mix.data(), ln, *el.dd, neo_work_units[5]);
        scf::dfmat(nu.twop.data(), ln, *nu.dd, neo_work_units[3]);
        nu.dd->n = count_n;
        scf::dfmat(el.mix.data(), le, *nu.dd, neo_work_units[4]);
    }
    void add_coupling() {
        const i64 le = el.nsets * el.ntri(), ln = nu.nsets * nu.ntri();
        for (i64 k = 0; k < le; ++k)
            el.twop[zu(k)] += el.mix[zu(k)];
        for (i64 k = 0; k < ln; ++k)
            nu.twop[zu(k)] += nu.mix[zu(k)];
    }
};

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

} // namespace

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
    const double eps = std::pow(10.0, -double(a.iscfconv));
    a.iconv = 0;
    a.energy = 0.0;
    neo_energies eh;
    const double dampbound = damping_tau_start;
    // the integral threshold follows the electrons' difference densities
    scf::threshold_schedule sched;
    sched.t0 = -std::log(a.scftol) - a.dlnconv;
    sched.room = a.dlnconv;
    sched.step = a.dlnstep;
    double tlog = sched.t0;
    if (kw.cayley.value) out << lstr("$cayley found");

    i64 idump = 0;
    std::string dumpfile(80, ' ');
    if (master && a.dumpsw == 1) {
        dmpnam(a.control, dumpfile, idump, kw, uhf);
        if (idump == 2 && a.startkind == 1) idump = 3;
    }
    // A restart continues from the orbitals the last dump wrote, with fresh histories: the restart data
    // hold the electronic density history alone, and the coupling histories (built from the densities of
    // both kinds) and the nuclear ones would not match it.
    const i64 nrest = 0, limit = opt.maxscfit;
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
        p.tlog = tlog;
        scf::dump_orbitals(a, opt, idump, dumpfile, p, irr, el.ca(), el.ea(), el.cb(), el.eb(), *el.dd);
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
    thrrec nuc_rec = a.thresholds->rec;
    nuc_rec.reuse = 0;
    nuc_rec.state = -1;
    scf::fock_builder build_n(*a.nuc, nu.b, nuc_rec, 0, 1.0, 1.0, nullptr, nullptr);
    // frozen-density embedding acts on the electrons alone, as in the electronic SCF (Hartree-Fock: exact
    // exchange)
    scf::embedding_step embed(c, el.b, nullptr, a.fde, uhf, a.nshls, true, a.thresholds->rec, out);
    const i64 kind_e = uhf ? 1 : 0, kind_n = a.nucuhf ? 1 : 0;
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
    neo_two_particle two_particle{el, nu, build_e, build_n, c.view, a.nuc->view, kind_e, kind_n, one_nucleus};

    const double tconv = 1.0; // Hartree-Fock
    double dde = 0.0, ddn = 0.0;
    scf::pass_counter pc{nrest, nrest, limit};
    i64& n = pc.n;
    i64 converged = 0, shift_status = 1;
    double d = a.dampstart;
    double rho = 0.0;
    std::vector<std::vector<double>> nuc_window;
    std::vector<double> g_fde; // the electrons' two-particle part with the embedding, for its energy lines
    while (true) {
        ++n;
        converged = 0;
        if (master && n > nrest + 1 && idump > 0 && a.dumpsw == 1) {
            timer(a.timing, "init", "scf.modump");
            dump(n - 1, 0, 0.0);
            if (idump == 3) idump = 2;
            timer(a.timing, "measure", "scf.modump");
        }
        // densities and their changes
        timer(a.timing, "init", "scf.makedmat");
        el.densities();
        nu.densities();
        double rms = dde;
        if (a.denconv > 0.0) scf::rmsdd_old(el.dens.data(), el.b, n - nrest, rms, wf.ddens);
        double norm_e = dde, norm_n = ddn;
        scf::ddmat(el.ddens.data(), el.dens.data(), el.nsets * el.ntri(), *el.dd, norm_e, neo_work_units[0],
                   out);
        scf::ddmat(nu.ddens.data(), nu.dens.data(), nu.nsets * nu.ntri(), *nu.dd, norm_n, neo_work_units[1],
                   out);
        if (a.denconv > 0.0) {
            dde = rms;
        } else {
            dde = norm_e;
            ddn = norm_n;
        }
        timer(a.timing, "measure", "scf.makedmat");
        tlog = sched.next(pc.first_of_run(), el.dd->third[zu(std::max<i64>(el.dd->n, 1) - 1)], norm_e, tlog,
                          master, out);

        // two-particle builds of both kinds on the difference densities, and the coupling between them
        timer(a.timing, "init", "scf.shloop");
        two_particle.build(tlog);
        timer(a.timing, "measure", "scf.shloop");
        if (master && pc.first_of_run() && idump > 0)
            wrlopt2("$restart ", "$restart  orvex  twoint", a.control);
        timer(a.timing, "init", "scf.makefock");
        two_particle.complete();
        // the embedding terms go onto the electrons' own two-particle part, before the coupling
        if (master && embed.frozen_density()) {
            embed.frozen_density_pass(el.twop, el.dens, kind_e, tlog);
            g_fde = el.twop;
        }
        two_particle.add_coupling();
        timer(a.timing, "measure", "scf.makefock");

        timer(a.timing, "init", "scf.newerg");
        neonewerg(eh, 0.0, a.enuc, {&el.b, uhf, el.dens.data(), el.h.data(), el.twop.data(), el.mix.data()},
                  {&nu.b, a.nucuhf, nu.dens.data(), nu.h.data(), nu.twop.data(), nu.mix.data()});
        timer(a.timing, "measure", "scf.newerg");
        const double e = eh.etot;
        const double tol = std::exp(-tlog);

        if (opt.firstorder == 1) {
            if (master) {
                out << fstr("(i4,2x,g20.14,2g17.11,d9.3,1x,d9.3)", n, e, eh.e1e, eh.e2e, dde, tol);
                double ev = e;
                i64 istat = 0;
                ergwrt(ev, 0.0, 0.0, 0.0, 0, istat, "", a.control, a.lenergy, out);
            }
            a.energy = e;
            a.iterations = n;
            return;
        }
        // convergence: the energy and the one-particle energies of both kinds
        double crierr = std::pow((eh.de * eh.de + std::pow((eh.e1e - eh.e1e_prev) / 1000.0, 2) +
                                  std::pow((eh.e1n - eh.e1n_prev) / 1000.0, 2)) /
                                     (eps * eps),
                                 2.0 / 3.0);
        converged = scf::convergence_test(crierr, pc.test_due(), a.denconv, dde + ddn, tconv, out);
        scf::bound_convergence_slot(*el.dd, crierr);
        a.iconv = converged;
        // the exchange part of the electrons' build as the KXC pair (with the kinetic potential of a $kin
        // functional, which a Hartree-Fock pass leaves zero)
        if (master && (converged == 1 || limit == 1) && embed.writes_files())
            embed.write_kxc(embed.exchange_part(), true, out);

        // Fock matrices: the one-particle Hamiltonian and the (first-iteration damped) two-particle part
        const double f2p = pc.two_particle_scale(a.startkind, d);
        timer(a.timing, "init", "scf.makefock");
        for (kind_state* k : {&el, &nu}) {
            const i64 nt = k->ntri();
            for (i64 s = 0; s < k->nsets; ++s)
                for (i64 p = 0; p < nt; ++p)
                    k->fock[zu(s * nt + p)] = k->h[zu(p)] + f2p * k->twop[zu(s * nt + p)];
        }
        if (opt.debug != 0) {
            // every set of both kinds, the index running through the whole array of the kind
            for (kind_state* k : {&el, &nu}) {
                const i64 nt = k->ntri();
                for (i64 s = 0; s < k->nsets; ++s) {
                    const char* label = k == &el ? (s == 0 ? " closed" : " open")
                                                 : (s == 0 ? "nuclear closed" : "nuclear open");
                    out << scf::fock_matrix_print(label, k->fock.data() + s * nt, nt, s * nt + 1,
                                                  "(i7,1x,d17.9)");
                }
            }
        }
        timer(a.timing, "measure", "scf.makefock");

        // damping: lowered while every energy component keeps its direction, raised otherwise
        if (master && n > 1) {
            double nd = d;
            // A component that stands still (the two-particle energy of a single nucleus is zero) keeps no
            // direction; counted as turning, it would raise the factor in every iteration of such a run.
            const auto same_way = [eps](double back2, double prev, double now) {
                const double d1 = back2 - prev, d2 = prev - now;
                return d1 * d2 > 0.0 || (std::abs(d1) < eps && std::abs(d2) < eps);
            };
            if (n == 2) {
                nd = eh.de > eps ? d - a.dampstep : d;
            } else if (eh.de > -eps && same_way(eh.e1e_back2, eh.e1e_prev, eh.e1e) &&
                       same_way(eh.e2e_back2, eh.e2e_prev, eh.e2e) &&
                       same_way(eh.e1n_back2, eh.e1n_prev, eh.e1n) &&
                       same_way(eh.e2n_back2, eh.e2n_prev, eh.e2n)) {
                nd = std::abs(eh.e2e_prev - eh.e2e) < dampbound ? d - 3.0 * a.dampstep : d - 2.0 * a.dampstep;
            } else {
                nd = eh.de > eps && n == 3 ? d - a.dampstep : d + a.dampstep;
            }
            d = std::max(a.dampmin, nd);
        }
        a.dampstart = d;
        if (master) {
            out << lstr() << fstr("(45x,a,3f6.3)", " current damping : ", d)
                << fstr("(2a)", " ITER  ENERGY           ",
                        a.denconv > 0.0
                            ? " 1p-ENERGY        2p-ENERGY pure   2p-ENERGY mixed  RMS[dD(SAO)]  TOL"
                            : " 1p-ENERGY        2p-ENERGY pure   2p-ENERGY mixed  NORM[dD(SAO)] TOL")
                << fstr("(i4,2x,g17.11,4(g16.10,1x),d9.3,1x,d9.3)", n, e, eh.e1e, eh.e2e, eh.mixe, dde, tol)
                << fstr("(a23,4(g16.10,1x),d9.3,1x,d9.3)", "      nuclei           ", eh.e1n, eh.e2n, eh.mixn,
                        dde, tol)
                << embed.frozen_density_lines(el.dens, g_fde, converged == 1 || limit == 1) << std::flush;
        }
        if (master && opt.errvec != 0 && opt.maxiter >= 2 && converged == 0) {
            timer(a.timing, "init", "scf.newcnv");
            // The electrons are extrapolated over their own error vectors, and the nuclei with the same
            // coefficients over the same window of their own Fock matrices, so that both kinds follow one
            // extrapolation. A DIIS of the nuclei over their own errors alone stalls: their Fock matrix
            // follows the electrons through the coupling, their own errors are tiny beside that drift, and
            // the extrapolation holds the nuclear orbital near old matrices (HCN with a quantum proton: 100
            // iterations still 2e-8 Eh short; with the shared coefficients 21, against 48 with no nuclear
            // extrapolation at all).
            const std::vector<double> cw =
                diis_step(el, opt, n - nrest, a.enuc + eh.e1e + eh.e2e, f2p, wf.errvec, wf.oldfock, out);
            nuc_window.push_back(nu.fock);
            if (i64(nuc_window.size()) > opt.maxiter) nuc_window.erase(nuc_window.begin());
            if (!cw.empty()) {
                std::fill(nu.fock.begin(), nu.fock.end(), 0.0);
                const std::size_t off = nuc_window.size() - cw.size();
                for (std::size_t j = 0; j < cw.size(); ++j) {
                    if (cw[j] != 0.0)
                        daxpy(i64(nu.fock.size()), cw[j], nuc_window[off + j].data(), 1, nu.fock.data(), 1);
                }
            }
            timer(a.timing, "measure", "scf.newcnv");
        }
        if (master && a.cofock) scf::write_cofock(el.fock, el.nsets * el.ntri());
        // orbital updates: electrons, then nuclei, with the same damping
        timer(a.timing, "init", "scf.fdiag");
        scf::residual_max rm_e, rm_n;
        el.update_orbitals(scf::diag_request(n, converged, d, *a.shifts, kw, opt, a.startkind, a.timing, mp),
                           rm_e, shift_status, out);
        i64 nuc_shift_status = 1;
        nu.update_orbitals(
            scf::diag_request(n, converged, d, *a.nuc_shifts, kw, opt, a.startkind, a.timing, mp), rm_n,
            nuc_shift_status, out);
        rho = rm_n.fock;
        timer(a.timing, "measure", "scf.fdiag");
        if (converged == 1) {
            if (master) scf::scf_wrchkfck("w", a.control, rho);
            break;
        }
        if (n % 5 == 0) {
            timer(a.timing, "init", "ortho_all");
            scf::orthonormalise_all({&el, &nu}, mp, out);
            timer(a.timing, "measure", "ortho_all");
        }
        if (n >= limit) break;
        if (master && (opt.debug != 0 || opt.modebug >= 2)) {
            el.print_orbitals(out, opt.moprint, "alpha: ", "beta:  ");
            nu.print_orbitals(out, opt.moprint, "nucalpha: ", "nucbeta:  ");
        }
        if (master) out << scf::orbital_energy_change_line(el) << scf::orbital_energy_change_line(nu);
    }

    // the end of the run
    timer(a.timing, "init", "scf.post");
    a.energy = eh.etot;
    a.iterations = n;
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
        scf::gl2_singles_after_scf(el, nullptr, nullptr, uhf, tlog, a.thresholds->rec, neo_work_units[0], out);
    if (master && a.dumpsw == 1) {
        rotmo(el.ca().data(), el.b.n, c.group.iepair != 0, el.b.labels);
        if (uhf) rotmo(el.cb().data(), el.b.n, c.group.iepair != 0, el.b.labels);
        dump(n, converged, c.mol.natoms == 1 && c.ecp.necp == 0 ? virial : 0.0);
        el.print_orbitals(out, opt.moprint, "alpha: ", "beta:  ");
        nu.print_orbitals(out, opt.moprint, "nuc alpha: ", "nuc beta:  ");
    }
    if (master) {
        el.warn_positive_energies();
        nu.warn_positive_energies();
        i64 mode = 0;
        modgrm(el.b.labels, el.b.n, el.b.n, el.ea().data(), el.occ().data(), nmo, mode, uhf, a.control,
               out);
    }
    if (master && uhf) {
        sqeval_irreps si{el.b.labels, el.b.n, el.b.deg};
        sqeval(el.occ().data(), nmo, el.s.data(), el.dens.data(), si, a.control, "orvex", out);
    }
    if (converged == 1 && master) remopt("$restart ", a.control);
    timer(a.timing, "measure", "scf.post");
}

} // namespace qx

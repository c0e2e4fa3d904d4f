#include "orvexlib/scf_driver.hpp"

#include "algebralib/lapack.hpp"
#include "algebralib/orbital_ortho.hpp"
#include "cosmolib/cosmo_post_scf.hpp"
#include "cosmolib/dophi.hpp"
#include "orvexlib/atomic_dumps.hpp"
#include "orvexlib/density_matrices.hpp"
#include "orvexlib/fock_build.hpp"
#include "orvexlib/restart_dump.hpp"
#include "orvexlib/rohf_lagrange.hpp"
#include "orvexlib/scf_diag.hpp"
#include "orvexlib/scf_diis.hpp"
#include "orvexlib/scf_dft_step.hpp"
#include "orvexlib/scf_energy.hpp"
#include "orvexlib/scf_common.hpp"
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
#include "utilmod/modgrm.hpp"
#include "utilmod/mo_vectors.hpp"
#include "utilmod/result_groups.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <memory>
#include <optional>

namespace qx::scf {

namespace {

void timer(bool on, const char* opt, const char* name) {
    if (on) timex(opt, name);
}

std::string iteration_line(i64 n, double e, double e1, double e2, double measure, double tol) {
    return fstr("(i4,2x,g20.14,2g17.11,e9.3,1x,e9.3)", n, e, e1, e2, measure, tol);
}

} // namespace

void scf(scf_args& a) {
    calculation& c = *a.calc;
    const scf_options& opt = *a.options;
    const vcontrol& kw = *a.kw;
    const mpiparam& mp = *a.mpinodes;
    const bool master = mp.master;
    const sao_blocks b = blocks_of(c);
    const i64 nirrep = b.nirrep(), ntri = b.ntri(), nmo = b.nmo();
    const bool uhf = a.uhf;
    const i64 nsets = uhf ? 2 : a.nshls;
    const i64 nset = a.nset;
    std::vector<double>& ca = c.alpha.coef;
    std::vector<double>& ea = c.alpha.energy;
    std::vector<double>& cb = c.beta.coef;
    std::vector<double>& eb = c.beta.energy;
    std::vector<double>& occ = c.occ.table;
    std::vector<double> hmat = one_partner(*a.hamiltonian, b);
    const std::vector<double> smat = one_partner(*a.overlap, b);

    timer(a.timing, "init", "scf.pre");
    diffden_settings& dd = electronic_diffden();
    init_diffden(dd);
    const double eps = std::pow(10.0, -double(a.iscfconv));
    a.iconv = 0;
    a.energy = 0.0;
    energy_history eh;
    double dampbound = 0.5;
    double t0 = -std::log(a.scftol) - a.dlnconv;
    // restored from the restart data below
    double tlog = t0;
    const bool print_start = opt.debug != 0 || opt.modebug >= 2;
    if (kw.cayley.value) std::cout << lstr("$cayley found");

    // restart and dump decisions
    i64 idump = 0;
    std::string dumpfile(80, ' ');
    i64 nrest = 0, maxit = opt.maxscfit;
    scf_restart_state state;
    if (master) {
        if (a.dumpsw == 1) {
            dmpnam(a.control, dumpfile, idump, kw, uhf);
            if (idump == 2 && a.startkind == 1) idump = 3;
        }
        if (a.irest == 1) {
            restd_args ra;
            ra.errvec = opt.errvec;
            ra.mofmt = a.mofmt;
            // Without a dump file named by dmpnam (cofock) the reader gets a blank name and reports that it
            // finds no restart data.
            ra.dumpfile = trim_right(dumpfile).empty() ? std::string(80, ' ') : std::string(trim_right(dumpfile));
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
                nrest = earlier.iterations;
                eh.e1_back2 = state.e1_back2;
                eh.e2_back2 = state.e2_back2;
                eh.etot = state.etot;
                eh.e1 = state.e1_prev;
                eh.e2 = state.e2_prev;
                a.dampstart = state.dampstart;
                a.dampmin = state.dampmin;
                a.dampstep = state.dampstep;
                dampbound = state.state9;
                if (state.scftol > 0.0) t0 = state.scftol;
                // the restored history keeps its values; the arrays get back the capacity of this run
                const i64 l = std::max<i64>(dd.maxlin, dd.n);
                dd.triangle.resize(zu((l + 1) * (l + 2) / 2), 0.0);
                dd.weights.resize(zu(l), 0.0);
                dd.third.resize(zu(l + 1), 0.0);
            }
        }
    }
    // the restart reader has advanced the limit by the iterations of the earlier run
    const i64 limit = maxit;

    std::vector<i64> nocc_ir, nocc_b;
    occupied_per_irrep(b, occ.data(), uhf, nset, nocc_ir, nocc_b);
    const auto print_orbitals = [&](bool full) {
        mo_set_print m;
        m.blocks = &b;
        m.uhf = uhf;
        m.full = full;
        m.ea = ea.data();
        m.eb = eb.data();
        m.ca = ca.data();
        m.cb = cb.data();
        m.occ = occ.data();
        m.nocc_a = nocc_ir;
        m.nocc_b = nocc_b;
        m.nset = nset;
        m.mode = a.nshls;
        std::cout << print_mo_set(m);
    };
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
        p.tlog = tlog;
        dump_orbitals(a, opt, idump, dumpfile, p, irr, ca, ea, cb, eb, dd);
    };
    // A one-atom run: start data for extended Hueckel, AO coefficients and the basis written back, each
    // only when the control file asks for it.
    const auto atomic_run_outputs = [&](double virial) {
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
        atomo(ai, a.control, std::cout);
        craus_input ci;
        ci.orb = orb;
        ci.occ_alpha = occ.data();
        ci.occ_beta = occ2;
        ci.energy = a.energy;
        ci.virial = virial;
        ci.ncore = ncore;
        ci.symbol = c.mol.symbol.empty() ? std::string() : c.mol.symbol[0];
        ci.title = a.title;
        craus(ci, c.bas, a.control);
        braus(c.bas, a.energy, virial, c.ecp.necp, a.control, std::cout);
    };
    if (opt.maxscfit == 0) {
        if (master) dump(nrest, 0, 0.0);
        return;
    }

    // ROHF coupling factors
    std::vector<double> c1, c2;
    std::vector<i64> nopsym(zu(nirrep), 0), shell_code(zu(nmo), 1);
    if (a.nshls > 1 && !uhf) {
        for (i64 i = 0; i < nirrep && i < i64(a.rohf->irrep.size()); ++i) nopsym[zu(i)] = a.rohf->irrep[zu(i)];
        for (i64 k = 0; k < nmo && k < i64(a.rohf->orbital.size()); ++k) shell_code[zu(k)] = a.rohf->orbital[zu(k)];
        mkc1c2(c1, c2, occ.data(), a.nshls, b, nmo, nopsym.data(), shell_code.data());
    }
    std::vector<double> eold_a(zu(nmo), 0.0), eold_b(zu(nmo), 0.0);
    const i64 mdiis = opt.maxiter;
    diis_history hist;
    hist.bmat.assign(zu((mdiis + 1) * (mdiis + 2) / 2), 0.0);
    hist.energy.assign(zu(mdiis + 1), 0.0);
    std::vector<double> su, ssv;
    if (opt.errvec == 1 && master) prep_diis(smat.data(), b, su, ssv, mp, std::cout);
    timer(a.timing, "measure", "scf.pre");
    if (a.startkind == 1)
        std::cout << fstr("(/,a,f5.3,a,/)", " IN 1st ITERATION 2e-CONTRIBUTIONS TO FOCK MATRIX WILL BE DAMPED BY 1/(1+",
                          a.dampstart, ")");

    const double tconv = 1.0; // Hartree-Fock runs
    fock_builder builder(c, b, a.thresholds->rec, a.nincore, a.rohf->alpha, a.rohf->beta, a.intfil, a.intbuf);
    const bool dft = a.dft != nullptr && a.dft->par.dft;
    std::unique_ptr<dft_step> xc;
    std::vector<double> vxc;
    if (dft) {
        builder.set_dft(&a.dft->par);
        xc = std::make_unique<dft_step>(*a.dft, c, uhf);
    }
    const bool exact_exchange = !dft || a.dft->par.ishyb;
    embedding_step embed(c, b, a.pe, a.fde, uhf, a.nshls, exact_exchange, a.thresholds->rec);
    std::vector<double> dens(zu(nsets * ntri)), ddens(zu(nsets * ntri)), gsum(zu(nsets * ntri), 0.0),
        fock(zu(nsets * ntri));
    const std::vector<i64> pair = complex_pairs(c, b);
    std::optional<cosmo::scf_step> cosmo_step;
    if (a.cosmo != nullptr) cosmo_step.emplace(c, *a.cosmo, *a.cosmo_arrays, a.timing);
    if (cosmo_step && a.cosmo_external != nullptr) cosmo_step->set_external(*a.cosmo_external);
    std::vector<double> vcosmo;
    double measure = 0.0;
    i64 n = nrest;
    i64 converged = 0;
    i64 shift_status = 1;
    threshold_schedule sched; // the threshold's progress from its start value
    sched.t0 = t0;
    sched.room = a.dlnconv;
    sched.step = a.dlnstep;
    double d = a.dampstart;
    std::vector<double> de1(3, 0.0), de2(3, 0.0);
    while (true) {
        ++n;
        converged = 0;
        if (a.process_out != nullptr) *a.process_out << process_banner(n);
        if (master && n > nrest + 1 && idump > 0 && a.dumpsw == 1) {
            timer(a.timing, "init", "scf.modump");
            dump(n - 1, 0, 0.0);
            if (idump == 3) idump = 2;
            timer(a.timing, "measure", "scf.modump");
        }
        timer(a.timing, "init", "scf.makedmat");
        scf_densities(ca.data(), cb.data(), occ.data(), b, uhf, a.nshls, shell_code.data(), opt.firstorder,
                      dens.data());
        double rms = measure;
        if (a.denconv > 0.0 || a.process_out != nullptr) {
            rmsdd_old(dens.data(), b, n - nrest, rms, a.work_files->ddens);
            if (a.process_out != nullptr && n - nrest > 1)
                *a.process_out << fstr("(a,e12.6)",
                                       " RMS (maximum over irreps) of difference density =", rms);
        }
        double norm = measure;
        ddmat(ddens.data(), dens.data(), nsets * ntri, dd, norm, a.idens, std::cout);
        for (i64 k = 0; a.process_out != nullptr && n > nrest + 1 && k < nsets; ++k)
            *a.process_out << process_density_rms_line(builder.to_ao(ddens.data() + k * ntri, 1.0), c.ncart(),
                                                       k + 1, nsets, uhf);
        measure = a.denconv > 0.0 ? rms : norm;
        timer(a.timing, "measure", "scf.makedmat");

        // integral threshold: the accuracy weight of the newest stored difference tightens it, and from a
        // looser start it tightens step by step as the difference densities shrink
        tlog = sched.next(n == nrest + 1, dd.third[zu(std::max<i64>(dd.n, 1) - 1)], norm, tlog, master);

        timer(a.timing, "init", "scf.shloop");
        std::vector<double> g = builder.build(ddens, uhf ? 1 : (a.nshls > 1 ? 2 : 0), tlog);
        timer(a.timing, "measure", "scf.shloop");
        if (master && n == nrest + 1 && idump > 0) wrlopt2("$restart ", "$restart  orvex  twoint", a.control);
        timer(a.timing, "init", "scf.makefock");
        dfmat(g.data(), nsets * ntri, dd, a.ifock);
        timer(a.timing, "measure", "scf.makefock");
        // The embedding terms go onto the full G after the difference-Fock step, so that the stored
        // increments stay those of the two-electron build alone.
        const std::vector<double>& vind = embed.induced_operator(builder, dens);
        if (master) embed.frozen_density_pass(g, dens, uhf ? 1 : 0, tlog);

        // COSMO: charges of this density, their energy and operator (the operator is not incremental)
        const double ediel = cosmo_step ? cosmo_step->step(dens.data(), vcosmo) : 0.0;
        double exc = 0.0;
        timer(a.timing, "init", "scf.newerg");
        if (dft) {
            exc = xc->run(builder, dens.data(), ntri, vxc, 1);
            // the kinetic-energy functional of the embedding on the same grid, for the KXC pair
            if (master) embed.kinetic_pass(*xc, builder, dens, double(n));
            double h1 = 0.0, g2 = 0.0;
            esumcl(b, dens.data(), hmat.data(), g.data(), h1, g2, uhf);
            dfterg(eh.e1_back2, eh.e2_back2, eh.etot_back2, eh.e1_prev, eh.e2_prev, eh.etot_prev,
                   ediel + embed.polarisation_energy(), a.enuc, eh.e1, eh.e2, eh.etot, eh.de, h1, 0.5 * g2, exc,
                   false, 0.0);
        } else {
            newerg(eh, ediel + embed.polarisation_energy(), a.enuc, opt.firstorder, uhf, nsets, b, dens.data(),
                   hmat.data(), g.data());
        }
        timer(a.timing, "measure", "scf.newerg");
        const double e = eh.etot;
        de1 = {de1[1], de1[2], eh.e1_prev - eh.e1};
        de2 = {de2[1], de2[2], eh.e2_prev - eh.e2};
        const double tol = std::exp(-tlog);

        if (opt.firstorder == 1) {
            if (master) {
                std::cout << iteration_line(n, e, eh.e1, eh.e2, measure, tol);
                if (a.process_out != nullptr) *a.process_out << process_first_order_lines(e, eh.e1, eh.e2);
                double ev = e;
                i64 istat = 0;
                ergwrt(ev, 0.0, 0.0, 0.0, 0, istat, "", a.control, a.lenergy, std::cout);
            }
            a.energy = e;
            a.iterations = n;
            return;
        }
        double crierr = std::pow((eh.de * eh.de + std::pow((eh.e1 - eh.e1_prev) / 1000.0, 2)) / (eps * eps), 2.0 / 3.0);
        converged = convergence_test(crierr, n >= nrest + 3 || n == limit, a.denconv, measure, tconv);
        bound_convergence_slot(dd, crierr);
        a.iconv = converged;
        if (master && (converged == 1 || limit == 1) && embed.writes_files()) {
            // a Hartree-Fock pass writes the pair twice, the second write replacing the first
            if (!dft) embed.write_kxc(g, true, std::cout);
            std::vector<double> m1 = g;
            for (std::size_t k = 0; dft && k < vxc.size() && k < m1.size(); ++k) m1[k] += vxc[k];
            embed.write_kxc(m1, false, std::cout);
        }

        // Fock matrices
        const double s2e = n == 1 && a.startkind == 1 ? 1.0 / (1.0 + d) : 1.0;
        timer(a.timing, "init", "scf.makefock");
        // the induced dipoles' operator is a one-electron term of every Fock set
        const auto h1 = [&](i64 k) { return embed.polarizable() ? hmat[zu(k)] + vind[zu(k)] : hmat[zu(k)]; };
        for (i64 k = 0; k < ntri; ++k) fock[zu(k)] = h1(k) + s2e * g[zu(k)];
        if (uhf) {
            for (i64 k = 0; k < ntri; ++k) fock[zu(ntri + k)] = h1(k) + s2e * g[zu(ntri + k)];
        } else {
            // an open shell's operator: the closed-shell one less its own exchange part
            for (i64 s = 1; s < a.nshls; ++s)
                for (i64 k = 0; k < ntri; ++k)
                    fock[zu(s * ntri + k)] = h1(k) + s2e * (g[zu(k)] - g[zu(s * ntri + k)]);
        }
        for (std::size_t k = 0; dft && k < vxc.size(); ++k) fock[k] += s2e * vxc[k];
        if (cosmo_step)
            for (i64 s = 0; s < nsets; ++s)
                for (i64 k = 0; k < ntri; ++k) fock[zu(s * ntri + k)] += vcosmo[zu(k)];
        if (master && opt.debug != 0) {
            // the packed Fock matrices as index-value pairs, four a line
            const auto print = [&](const char* kind, const double* f) {
                std::cout << fock_matrix_print(kind, f, ntri, 1, "(i7,1x,e17.9)");
            };
            print(" closed", fock.data());
            if (uhf || a.nshls > 1) print(" open", fock.data() + ntri);
        }
        timer(a.timing, "measure", "scf.makefock");

        // damping
        if (master && n > 1) {
            double nd = d;
            if (n == 2) {
                nd = eh.de > eps ? d - a.dampstep : d;
            } else if (eh.de > -eps && de1[1] * de1[2] > 0.0 && de2[1] * de2[2] > 0.0) {
                nd = std::abs(de2[2]) < dampbound ? d - 3.0 * a.dampstep : d - 2.0 * a.dampstep;
            } else {
                nd = eh.de > eps && n == 3 ? d - a.dampstep : d + a.dampstep;
            }
            d = std::max(a.dampmin, nd);
        }
        a.dampstart = d;
        if (master) {
            std::cout << lstr() << fstr("(45x,a,3f6.3)", " current damping : ", d)
                      << fstr("(2a)", " ITERATION  ENERGY         ",
                              a.denconv > 0.0 ? " 1e-ENERGY        2e-ENERGY     RMS[dD(SAO)]   TOL"
                                              : " 1e-ENERGY        2e-ENERGY     NORM[dD(SAO)]  TOL")
                      << iteration_line(n, e, eh.e1, eh.e2, measure, tol);
            if (dft) {
                const double ne = xc->electrons(), ns = xc->spin();
                if (uhf)
                    std::cout << fstr("(26x,\"   Na =\",g17.11,\"      Nb =\",g17.11)", 0.5 * (ne + ns), 0.5 * (ne - ns));
                std::cout << fstr("(26x,\"  Exc =\",f19.12,\"     N =\",g17.11)", exc, ne);
            }
            std::cout << embed.frozen_density_lines(dens, g, converged == 1 || limit == 1);
            if (cosmo_step) std::cout << fstr("(26x,\"Ediel =\",f19.12)", ediel);
            if (embed.polarizable()) std::cout << fstr("(26x,\"Epol =\",f19.12)", embed.polarisation_energy());
            std::cout << std::flush;
            if (a.process_out != nullptr)
                *a.process_out << process_pass_lines(n, e, eh.etot_prev, eh.e1, eh.e2, d) << std::flush;
        }
        // DIIS
        if (master && opt.errvec != 0 && opt.maxiter >= 2 && converged == 0) {
            timer(a.timing, "init", "scf.newcnv");
            const newcnv_input in = diis_request(b, nsets, uhf, n - nrest, opt, smat.data(), dens.data(), e, s2e,
                                                 su, ssv, a.work_files->errvec, a.work_files->oldfock);
            newcnv(in, fock.data(), hist, std::cout);
            timer(a.timing, "measure", "scf.newcnv");
        }
        if (master && a.cofock) {
            i64 u = file_utils::open_seq("cofock");
            putvec(u, std::span<const double>(fock.data(), zu(std::min<i64>(2 * ntri, i64(fock.size())))),
                   std::min<i64>(2 * ntri, i64(fock.size())));
            file_utils::releaseunit(u, "keep");
        }
        // orbital update
        timer(a.timing, "init", "scf.fdiag");
        const diag_settings ds =
            diag_request(n, converged, d, *a.shifts, kw, opt, a.startkind, a.timing, mp);
        residual_max rm;
        eold_a = ea;
        if (uhf) eold_b = eb;
        if (uhf) {
            ufdiag(fock.data(), dens.data(), smat.data(), b, ca.data(), cb.data(), ea.data(), eb.data(),
                   occ.data(), pair.data(), a.spintau, ds, rm, shift_status, std::cout);
        } else {
            rohf_coupling rc;
            rc.nshls = a.nshls;
            rc.nopsym = nopsym.data();
            rc.shell_code = shell_code.data();
            rc.c1 = c1.data();
            rc.c2 = c2.data();
            fdiag(fock.data(), b, ca.data(), ea.data(), nocc_ir.data(), pair.data(), rc, ds, rm, shift_status,
                  std::cout);
        }
        timer(a.timing, "measure", "scf.fdiag");
        if (converged == 1) {
            if (master) scf_wrchkfck("w", a.control, rm.fock);
            if (dft) {
                const double d2 = xc->big_grid_change(builder, dens.data(), ntri);
                eh.e2 += d2;
                eh.etot += d2;
            }
            break;
        }
        if (n % 5 == 0) {
            timer(a.timing, "init", "ortho_all");
            std::vector<double> w(zu(b.nmax() * (b.nmax() + 1) / 2));
            ortho_all(smat.data(), w.data(), ca.data(), b.n.data(), b.labels, nirrep, 1, mp);
            if (uhf) ortho_all(smat.data(), w.data(), cb.data(), b.n.data(), b.labels, nirrep, 1, mp);
            std::cout << lstr("mo-orthogonalization: Cholesky decomposition");
            timer(a.timing, "measure", "ortho_all");
        }
        if (master && (opt.debug != 0 || opt.modebug >= 2)) print_orbitals(opt.moprint);
        if (master) {
            double dmax = eigdiff(eold_a.data(), ea.data(), -1.0e10, 1.0e10, b);
            if (uhf) dmax = std::max(dmax, eigdiff(eold_b.data(), eb.data(), -1.0e10, 1.0e10, b));
            std::cout << fstr("(10x,\"Delta Eig. = \",f16.10,\" eV \")", dmax * 27.2116);
        }
        if (n >= limit) break;
    }

    // the end of the SCF
    timer(a.timing, "init", "scf.post");
    a.energy = eh.etot;
    a.iterations = n;
    if (cosmo_step && master) cosmo_scf_result(c, *cosmo_step, dens.data(), a.energy, *a.cosmo, *a.cosmo_arrays, a.timing);
    if (converged == 1) {
        if (master && c.group.iepair != 0) {
            redrep(ca.data(), ea.data(), b, c.group.irdeg.empty() ? b.deg.data() : c.group.irdeg.data(),
                   std::cout);
            if (uhf)
                redrep(cb.data(), eb.data(), b, c.group.irdeg.empty() ? b.deg.data() : c.group.irdeg.data(),
                       std::cout);
        }
    }
    std::cout << convergence_report(converged, n, a.title);
    if (a.shifts->kind == 2 && a.shifts->n > 0 && shift_status != 0)
        eigshf(uhf, b, ea.data(), uhf ? eb.data() : nullptr, a.shifts->shift.data(), occ.data());
    double virial = 0.0;
    if (master) {
        // the density of the final orbitals
        if (uhf) {
            mkdmat(ca.data(), dens.data(), occ.data(), b.n.data(), ntri, nirrep, nmo, shell_code.data(), 1, 0);
            mkdmat(cb.data(), dens.data() + ntri, occ.data() + nmo, b.n.data(), ntri, nirrep, nmo, shell_code.data(),
                   1, 0);
            for (i64 k = 0; k < ntri; ++k) dens[zu(k)] += dens[zu(ntri + k)];
        } else {
            mkdmat(ca.data(), dens.data(), occ.data(), b.n.data(), ntri, nirrep, nmo, shell_code.data(), a.nshls,
                   opt.firstorder);
        }
        *a.hamiltonian = one_electron(c, "kinetic");
        hmat = one_partner(*a.hamiltonian, b);
        virlap_input vi;
        vi.blocks = &b;
        vi.kinetic = hmat.data();
        vi.overlap = smat.data();
        vi.density = dens.data();
        vi.occ = occ.data();
        vi.ncol = uhf ? 2 : nset;
        vi.energy = a.energy;
        vi.nshls = a.nshls;
        vi.converged = converged;
        vi.lenergy = a.lenergy;
        vi.control = a.control;
        vi.title = a.title;
        const virial_result vr = virlap(vi, std::cout);
        virial = vr.virial;
        embed.write_zj(hmat, std::cout);
    }
    if (kw.gl2sing.value) quit("GL2 singles after the SCF (SINGL2) are not available in this build");
    if (master && a.dumpsw == 1) {
        // the sign convention of written orbitals (pairs of complex-pair blocks as one vector)
        rotmo(ca.data(), b.n, c.group.iepair != 0, b.labels);
        if (uhf) rotmo(cb.data(), b.n, c.group.iepair != 0, b.labels);
        dump(n, converged, c.mol.natoms == 1 && c.ecp.necp == 0 ? virial : 0.0);
        if (c.mol.natoms == 1) atomic_run_outputs(virial);
        print_orbitals(opt.moprint);
    }
    if (master) {
        if (uhf) {
            warmo(b, 1, occ.data(), nmo, ea.data(), 1.0e-6);
            warmo(b, 1, occ.data() + nmo, nmo, eb.data(), 1.0e-6);
        } else {
            warmo(b, nset, occ.data(), nmo, ea.data(), 1.0e-6);
        }
    }
    if (master && a.nshls > 1 && !uhf && a.dumpsw == 1) {
        // the open-shell coupling data of the gradient programs
        fofdia_input fi;
        fi.n = b.n;
        fi.m = b.n;
        fi.deg = b.deg;
        fi.nopsym = nopsym;
        fi.coef = ca.data();
        fi.fock = fock.data();
        fi.a = occ.data();
        fi.f = occ.data() + nmo;
        fi.shell_type = shell_code;
        fi.nshls = a.nshls;
        fi.nt = ntri;
        fofdia(fi, a.control, std::cout);
        std::vector<double> mo(zu(a.nshls * ntri));
        oppol(b.n, ca.data(), fock.data(), mo.data(), a.nshls, ntri);
    }
    if (master) {
        // the orbital-energy diagram, when the control file asks for it
        i64 mode = 0;
        modgrm(b.labels, b.n, b.n, ea.data(), occ.data(), nmo, mode, uhf, a.control, std::cout);
    }
    if (master && uhf) {
        sqeval_irreps si{b.labels, b.n, b.deg};
        sqeval(occ.data(), nmo, smat.data(), dens.data(), si, a.control, "orvex", std::cout);
    }
    if (converged == 1 && master) remopt("$restart ", a.control);
    timer(a.timing, "measure", "scf.post");
}

} // namespace qx::scf

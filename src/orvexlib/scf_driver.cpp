#include "orvexlib/scf_driver.hpp"

#include "algebralib/lapack.hpp"
#include "algebralib/orbital_ortho.hpp"
#include "cosmolib/cosmo_post_scf.hpp"
#include "cosmolib/dophi.hpp"
#include "dftlib/scf_dft.hpp"
#include "orvexlib/atomic_dumps.hpp"
#include "orvexlib/density_matrices.hpp"
#include "orvexlib/fock_build.hpp"
#include "orvexlib/restart_dump.hpp"
#include "orvexlib/rohf_lagrange.hpp"
#include "orvexlib/scf_diag.hpp"
#include "orvexlib/scf_diis.hpp"
#include "orvexlib/scf_energy.hpp"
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

// The SAO triangles of a degenerate irrep as the one-electron step gives them hold the sum over its
// partners (g times one partner's block). The iteration works on one partner's block throughout, so that
// its orbitals are normalised as the MO files hold them: a partner orbital to one.
std::vector<double> one_partner(const std::vector<double>& summed, const sao_blocks& b) {
    std::vector<double> m = summed;
    i64 off = 0;
    for (i64 g = 0; g < b.nirrep(); ++g) {
        const i64 nt = b.n[zu(g)] * (b.n[zu(g)] + 1) / 2;
        const double f = 1.0 / double(b.deg[zu(g)]);
        if (b.deg[zu(g)] > 1)
            for (i64 k = off; k < off + nt; ++k) m[zu(k)] *= f;
        off += nt;
    }
    return m;
}

// The two-electron part of the SCF's Fock-type sets: SAO densities carried to the Cartesian functions
// through the dense SAO map, one build over all shell quartets, and the result carried back. A
// degenerate irrep's AO density is the sum over its partners' SAOs, and its SAO block of G one partner's
// block (the mean of the partners').
class fock_builder {
  public:
    fock_builder(const calculation& c, const sao_blocks& b, thrrec& rec, i64 nincore, double ja, double kb,
                 type_intfil::intfil* files, type_intbuf::intbuf* buffer)
        : c_(c), b_(b), rec_(rec), ja_(ja), kb_(kb), ipq_(shell_blocked_ipq(c.view)), u_(sao_ao_map(c, true)),
          nc_(c.ncart()), files_(files), buffer_(buffer) {
        qpair_ = cartesian_pair_bounds(c.view, qpmax_);
        dpmax_.assign(qpair_.size(), 0.0);
        if (nincore > 0) corbuf_.assign(zu(nincore), 0.0);
    }
    // sets: ndens packed SAO density sets (ntri each) with their scale factors; kind 0 one matrix per set,
    // 1 UHF (total, spin) with the two-spin gathers, 2 ROHF (total, open): the open set's part is
    // ja J[D_open] - kb/2 K[D_open], the coupling of the open shell with itself beyond the closed-shell form.
    std::vector<double> build(const std::vector<double>& dens, i64 kind, double thrlog) {
        const i64 ntri = b_.ntri(), ntao = ipq_.back();
        const i64 ncomp = kind == 0 ? 1 : 2;
        const i64 nsets = i64(dens.size()) / ntri;
        std::vector<double> dao(zu(ntao * nsets)), fao(zu(ntao * nsets), 0.0);
        const double scale[2] = {0.5, 0.5};
        for (i64 s = 0; s < nsets; ++s) {
            const auto sq = to_ao(dens.data() + s * ntri, scale[ncomp == 2 ? s : 0]);
            const auto p = pack_blocked(sq, ipq_);
            std::copy(p.begin(), p.end(), dao.begin() + s * ntao);
        }
        shloop_args x;
        x.basis = &c_.view;
        x.ipq = ipq_.data();
        x.ntri = ntao;
        x.ncomp = ncomp;
        x.ndens = ncomp == 2 ? 1 : nsets;
        x.dens = dao.data();
        x.fock = fao.data();
        x.dpmax = dpmax_.data();
        x.qpair = qpair_.data();
        x.qpmax = qpmax_;
        x.thrlog = thrlog;
        x.rec = &rec_;
        // semi-direct: the first build writes its stored batches, the later ones read them back
        x.intfil = files_;
        x.intbuf = buffer_;
        x.twospin = kind == 1;
        if (kind == 2) {
            x.c2 = 4.0 * ja_;
            x.b = kb_;
        }
        if (!corbuf_.empty()) {
            x.corbuf = corbuf_.data();
            x.lcorbuf = i64(corbuf_.size());
        }
        x.dft = dft_ != nullptr;
        x.hybrid = dft_ != nullptr && dft_->ishyb;
        x.dftsettings = dft_;
        fock_counters cnt;
        shloop_variant v;
        shloop_omp(x, v, cnt);
        std::vector<double> g(zu(ntri * nsets), 0.0);
        for (i64 s = 0; s < nsets; ++s) {
            const auto full = unpack_fock(fao.data() + s * ntao, ipq_);
            from_ao(full, g.data() + s * ntri);
        }
        return g;
    }

    // A Kohn-Sham run: exchange only as the functional's exact-exchange share.
    void set_dft(const dftpar* p) { dft_ = p; }
    // The SAO density set d (packed per irrep) as a full square over the Cartesian functions, times scale.
    std::vector<double> to_ao(const double* d, double scale) const {
        std::vector<double> ao(zu(nc_ * nc_), 0.0), sq, x;
        i64 col = 0, off = 0;
        for (i64 g = 0; g < b_.nirrep(); ++g) {
            const i64 n = b_.n[zu(g)], deg = c_.group.irdim[zu(g)];
            if (n > 0) {
                sq.assign(zu(n * n), 0.0);
                unpack_square(d + off, sq.data(), n);
                x.assign(zu(nc_ * n), 0.0);
                for (i64 p = 0; p < deg; ++p) {
                    const double* ug = u_.data() + (col + p * n) * nc_;
                    dgemm('n', 'n', nc_, n, n, scale, ug, nc_, sq.data(), n, 0.0, x.data(), nc_);
                    dgemm('n', 't', nc_, nc_, n, 1.0, x.data(), nc_, ug, nc_, 1.0, ao.data(), nc_);
                }
            }
            col += n * deg;
            off += n * (n + 1) / 2;
        }
        return ao;
    }
    // A full symmetric matrix over the Cartesian functions as packed SAO blocks (one partner's block).
    void from_ao(const std::vector<double>& full, double* g) const {
        i64 col = 0, off = 0;
        std::vector<double> y, sq;
        for (i64 ir = 0; ir < b_.nirrep(); ++ir) {
            const i64 n = b_.n[zu(ir)], deg = c_.group.irdim[zu(ir)];
            if (n > 0) {
                y.assign(zu(nc_ * n), 0.0);
                sq.assign(zu(n * n), 0.0);
                for (i64 p = 0; p < deg; ++p) {
                    const double* ug = u_.data() + (col + p * n) * nc_;
                    dgemm('n', 'n', nc_, n, nc_, 1.0, full.data(), nc_, ug, nc_, 0.0, y.data(), nc_);
                    dgemm('t', 'n', n, n, nc_, 1.0 / double(deg), ug, nc_, y.data(), nc_, 1.0, sq.data(), n);
                }
                pack_square(sq.data(), g + off, n);
            }
            col += n * deg;
            off += n * (n + 1) / 2;
        }
    }
    const calculation& c_;
    const sao_blocks& b_;
    thrrec& rec_;
    double ja_, kb_;
    std::vector<i64> ipq_;
    std::vector<double> u_, qpair_, dpmax_, corbuf_;
    double qpmax_ = 0.0;
    i64 nc_;
    type_intfil::intfil* files_;
    type_intbuf::intbuf* buffer_;
    const dftpar* dft_ = nullptr;
};

// The DFT step of one iteration: the SAO densities on the Cartesian functions (packed, off-diagonal
// doubled), the XC energy and matrices of the run's functional, the matrices back in SAO blocks.
class dft_step {
  public:
    dft_step(dft_state& s, const calculation& c, bool uhf) : s_(s), uhf_(uhf) {
        std::vector<double> xyz(c.mol.xyz.begin(), c.mol.xyz.begin() + 3 * c.mol.natoms);
        shells_ = make_grid_shells(c.view, xyz);
        if (s.par.isgga || s.par.ismgga) {
            fg1dstmax(shells_.shldst, shells_);
        } else {
            fg0dstmax(shells_.shldst, shells_);
        }
        prepare_dft_grid(grid_, s, c.mol, c.group.symop, c.group.symbol);
    }
    // Exc of the SAO densities dens (ntri per set); vxc receives the XC matrices (alpha, beta).
    double run(const fock_builder& fb, const double* dens, i64 ntri, std::vector<double>& vxc, i64 matrix) {
        const i64 nc = shells_.nbf, nct = nc * (nc + 1) / 2, nsets = uhf_ ? 2 : 1;
        std::vector<double> pc(zu(nct * nsets)), fc(zu(nct * nsets), 0.0), full(zu(nc * nc));
        for (i64 s = 0; s < nsets; ++s) {
            const auto sq = fb.to_ao(dens + s * ntri, 1.0);
            i64 k = s * nct;
            for (i64 i = 0; i < nc; ++i)
                for (i64 j = 0; j <= i; ++j) pc[zu(k++)] = sq[zu(j * nc + i)] * (i == j ? 1.0 : 2.0);
        }
        scf_dft_args x;
        x.dft = &s_;
        x.grid = &grid_;
        x.shells = &shells_;
        x.matrix = matrix;
        x.open_shell = uhf_;
        x.grid_built = &built_;
        x.igrid = igrid_;
        x.dens = pc.data();
        x.fmat = fc.data();
        scf_dft(x);
        vxc.assign(zu(ntri * nsets), 0.0);
        for (i64 s = 0; s < nsets && matrix == 1; ++s) {
            unpack_square(fc.data() + s * nct, full.data(), nc);
            fb.from_ao(full, vxc.data() + s * ntri);
        }
        last_ = x.exc;
        return x.exc;
    }
    // With the big grid of the final energy: its XC energy less the iterations' one, for the SCF density
    // dens of the last iteration.
    double big_grid_change(const fock_builder& fb, const double* dens, i64 ntri) {
        if (!s_.par.mgriduse) return 0.0;
        const double small = last_;
        std::vector<double> none;
        built_ = 0;
        igrid_ = 1;
        return run(fb, dens, ntri, none, 0) - small;
    }

  private:
    dft_state& s_;
    bool uhf_;
    i64 igrid_ = 0;
    double last_ = 0.0;
    grid_shells shells_;
    dft_grid_data grid_;
    i64 built_ = 0;
};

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
    sao_blocks b;
    b.n = c.nsao;
    b.deg.assign(c.group.irdim.begin(), c.group.irdim.begin() + i64(c.nsao.size()));
    b.labels = c.irreps;
    const i64 nirrep = b.nirrep(), ntri = b.ntri(), nmo = b.nmo(), nsq = b.nsq();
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
    if (kw.donl.isread || kw.doscnl.isread) quit("nonlocal correlation ($donl, $doscnl) is not available in this build");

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

    std::vector<i64> nocc_ir(zu(nirrep), 0), nocc_b(zu(nirrep), 0);
    {
        i64 off = 0;
        for (i64 i = 0; i < nirrep; ++i) {
            for (i64 k = 0; k < b.n[zu(i)]; ++k) {
                double s = 0.0, sb = 0.0;
                if (uhf) {
                    s = occ[zu(off + k)];
                    sb = occ[zu(nmo + off + k)];
                } else {
                    for (i64 col = 0; col < nset; ++col) s += occ[zu(col * nmo + off + k)];
                }
                if (s > 1e-8) ++nocc_ir[zu(i)];
                if (sb > 1e-8) ++nocc_b[zu(i)];
            }
            off += b.n[zu(i)];
        }
    }
    const auto print_orbitals = [&](bool full) {
        mosao_input m;
        m.blocks = &b;
        m.full = full;
        m.uhf = uhf;
        m.ldocc = nmo;
        if (uhf) {
            std::cout << lstr() << lstr("alpha: ");
            m.eig = ea.data();
            m.occ = occ.data();
            m.coef = ca.data();
            m.nocc = nocc_ir;
            m.nset = 1;
            m.mode = 1;
            m.title = 1;
            std::cout << mosao(m) << lstr("beta:  ");
            m.eig = eb.data();
            m.occ = occ.data() + nmo;
            m.coef = cb.data();
            m.nocc = nocc_b;
            m.title = 2;
            std::cout << mosao(m);
        } else {
            m.eig = ea.data();
            m.occ = occ.data();
            m.coef = ca.data();
            m.nocc = nocc_ir;
            m.nset = nset;
            m.mode = a.nshls;
            m.title = 0;
            std::cout << mosao(m);
        }
    };
    if (master && print_start) print_orbitals(opt.moprint);
    if (master) scf_wrchkfck("d", a.control, 0.0);

    mo_irreps irr{c.irreps, c.nsao};
    const auto dump = [&](i64 iterations, i64 status, double virial) {
        modump_args m;
        m.nmo = nmo;
        m.nmocoef = nsq;
        m.converged = status;
        m.iscfconv = a.iscfconv;
        m.virial = virial;
        m.mofmtout = opt.mofmtout.empty() ? a.mofmt : opt.mofmtout;
        m.luhf = uhf;
        m.unform = a.unform;
        m.control = a.control;
        m.idump = idump;
        m.dumpfile = std::string(trim_right(dumpfile));
        if (m.dumpfile.empty()) m.dumpfile = a.control;
        scf_restart_state s;
        s.status = status;
        s.iterations = iterations;
        s.errvec = opt.errvec;
        s.e1_back2 = eh.e1_prev;
        s.e2_back2 = eh.e2_prev;
        s.etot = eh.etot;
        s.e1_prev = eh.e1;
        s.e2_prev = eh.e2;
        s.dampstart = a.dampstart;
        s.dampmin = a.dampmin;
        s.dampstep = a.dampstep;
        s.state9 = dampbound;
        s.scftol = tlog; // as -ln of the threshold, the form the loop works with
        s.thresh_real = a.thresholds->state;
        s.thresh12 = 2.0e5 * eps * eps;
        const std::vector<double> empty;
        modump(m, irr, ca, ea, uhf ? cb : empty, uhf ? eb : empty, s, dd);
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
        atomo(ai, a.control);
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
        braus(c.bas, a.energy, virial, c.ecp.necp, a.control);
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
    if (opt.errvec == 1 && master) prep_diis(smat.data(), b, su, ssv, mp);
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
    std::vector<double> dens(zu(nsets * ntri)), ddens(zu(nsets * ntri)), gsum(zu(nsets * ntri), 0.0),
        fock(zu(nsets * ntri));
    std::vector<i64> pair(zu(nirrep), 0);
    for (i64 i = 0; i < nirrep; ++i)
        pair[zu(i)] = c.group.iepair != 0 && b.deg[zu(i)] == 1 && !b.labels[zu(i)].empty() && b.labels[zu(i)][0] == 'e';
    std::optional<cosmo::scf_step> cosmo_step;
    if (a.cosmo != nullptr) cosmo_step.emplace(c, *a.cosmo, *a.cosmo_arrays, a.timing);
    std::vector<double> vcosmo;
    double measure = 0.0;
    i64 n = nrest;
    i64 converged = 0;
    i64 shift_status = 1;
    double tightened = 0.0, norm_prev = 0.0; // the threshold's progress from its start value
    double d = a.dampstart;
    std::vector<double> de1(3, 0.0), de2(3, 0.0);
    while (true) {
        ++n;
        converged = 0;
        if (master && n > nrest + 1 && idump > 0 && a.dumpsw == 1) {
            timer(a.timing, "init", "scf.modump");
            dump(n - 1, 0, 0.0);
            if (idump == 3) idump = 2;
            timer(a.timing, "measure", "scf.modump");
        }
        timer(a.timing, "init", "scf.makedmat");
        if (uhf) {
            mkdmat(ca.data(), dens.data(), occ.data(), b.n.data(), ntri, nirrep, nmo, shell_code.data(), 1, 0);
            mkdmat(cb.data(), dens.data() + ntri, occ.data() + nmo, b.n.data(), ntri, nirrep, nmo, shell_code.data(),
                   1, 0);
            for (i64 k = 0; k < ntri; ++k) {
                const double x = dens[zu(k)], y = dens[zu(ntri + k)];
                dens[zu(k)] = x + y;
                dens[zu(ntri + k)] = x - y;
            }
        } else {
            mkdmat(ca.data(), dens.data(), occ.data(), b.n.data(), ntri, nirrep, nmo, shell_code.data(), a.nshls,
                   opt.firstorder);
        }
        double rms = measure;
        if (a.denconv > 0.0) rmsdd_old(dens.data(), b, n - nrest, rms, a.work_files->ddens);
        double norm = measure;
        ddmat(ddens.data(), dens.data(), nsets * ntri, dd, norm, a.idens);
        measure = a.denconv > 0.0 ? rms : norm;
        timer(a.timing, "measure", "scf.makedmat");

        // integral threshold: the accuracy weight of the newest stored difference tightens it, and from a
        // looser start it tightens step by step as the difference densities shrink
        const double wz = dd.third[zu(std::max<i64>(dd.n, 1) - 1)];
        const double lnw = std::log(wz > 0.0 ? wz : 1.0);
        const double room = a.dlnconv - tightened;
        if (n == nrest + 1 || std::abs(room) < 1.0e-14) {
            // once the whole room is used the threshold stays tight (going back to the start value
            // would undo the convergence of the last passes)
            tlog = t0 + tightened - lnw;
        } else {
            const double r = norm > 0.0 ? std::abs(norm_prev / norm) : (norm_prev > 0.0 ? HUGE_VAL : 1.0);
            tightened += r <= 1.0 ? std::min(a.dlnstep, room) : std::min(std::max(a.dlnstep, std::log(r)), room);
            const double old = tlog;
            tlog = t0 + tightened - lnw;
            if (master) std::cout << fstr("(a,e14.6,a,e14.6)", " scftol has been changed from", old, " to", tlog);
        }
        norm_prev = norm;

        timer(a.timing, "init", "scf.shloop");
        std::vector<double> g = builder.build(ddens, uhf ? 1 : (a.nshls > 1 ? 2 : 0), tlog);
        timer(a.timing, "measure", "scf.shloop");
        if (master && n == nrest + 1 && idump > 0) wrlopt2("$restart ", "$restart  orvex  twoint", a.control);
        timer(a.timing, "init", "scf.makefock");
        dfmat(g.data(), nsets * ntri, dd, a.ifock);
        timer(a.timing, "measure", "scf.makefock");

        // COSMO: charges of this density, their energy and operator (the operator is not incremental)
        const double ediel = cosmo_step ? cosmo_step->step(dens.data(), vcosmo) : 0.0;
        timer(a.timing, "init", "scf.newerg");
        if (dft) {
            const double exc = xc->run(builder, dens.data(), ntri, vxc, 1);
            double h1 = 0.0, g2 = 0.0;
            esumcl(b, dens.data(), hmat.data(), g.data(), h1, g2, uhf);
            dfterg(eh.e1_back2, eh.e2_back2, eh.etot_back2, eh.e1_prev, eh.e2_prev, eh.etot_prev, ediel, a.enuc, eh.e1,
                   eh.e2, eh.etot, eh.de, h1, 0.5 * g2, exc, false, 0.0);
        } else {
            newerg(eh, ediel, a.enuc, opt.firstorder, uhf, nsets, b, dens.data(), hmat.data(), g.data());
        }
        timer(a.timing, "measure", "scf.newerg");
        const double e = eh.etot;
        de1 = {de1[1], de1[2], eh.e1_prev - eh.e1};
        de2 = {de2[1], de2[2], eh.e2_prev - eh.e2};
        const double tol = std::exp(-tlog);

        if (opt.firstorder == 1) {
            if (master) {
                std::cout << iteration_line(n, e, eh.e1, eh.e2, measure, tol);
                double ev = e;
                i64 istat = 0;
                ergwrt(ev, 0.0, 0.0, 0.0, 0, istat, "", a.control, a.lenergy);
            }
            a.energy = e;
            a.iterations = n;
            return;
        }
        double crierr = std::pow((eh.de * eh.de + std::pow((eh.e1 - eh.e1_prev) / 1000.0, 2)) / (eps * eps), 2.0 / 3.0);
        if (n >= nrest + 3 || n == limit) {
            if (a.denconv > 0.0) {
                const double r = measure / a.denconv;
                crierr *= r;
                if (crierr < tconv) {
                    std::cout << fstr("(/,a,/)", " ENERGY & DENSITY CONVERGED !");
                    converged = 1;
                } else if (r < 1.0) {
                    std::cout << fstr("(/,a,/)", " DENSITY CONVERGED !");
                }
            } else if (crierr < tconv) {
                std::cout << fstr("(/,a,/)", " ENERGY CONVERGED !");
                converged = 1;
            }
        }
        dd.d[0] = std::min({std::max(crierr > 100.0 ? crierr : 10.0, dd.d[1]), dd.d[2], 1.1 * dd.d[0]});
        a.iconv = converged;

        // Fock matrices
        const double s2e = n == 1 && a.startkind == 1 ? 1.0 / (1.0 + d) : 1.0;
        timer(a.timing, "init", "scf.makefock");
        for (i64 k = 0; k < ntri; ++k) fock[zu(k)] = hmat[zu(k)] + s2e * g[zu(k)];
        if (uhf) {
            for (i64 k = 0; k < ntri; ++k) fock[zu(ntri + k)] = hmat[zu(k)] + s2e * g[zu(ntri + k)];
        } else {
            // an open shell's operator: the closed-shell one less its own exchange part
            for (i64 s = 1; s < a.nshls; ++s)
                for (i64 k = 0; k < ntri; ++k)
                    fock[zu(s * ntri + k)] = hmat[zu(k)] + s2e * (g[zu(k)] - g[zu(s * ntri + k)]);
        }
        if (cosmo_step)
            for (i64 s = 0; s < nsets; ++s)
                for (i64 k = 0; k < ntri; ++k) fock[zu(s * ntri + k)] += vcosmo[zu(k)];
        for (std::size_t k = 0; dft && k < vxc.size(); ++k) fock[k] += s2e * vxc[k];
        if (master && opt.debug != 0) {
            // the packed Fock matrices as index-value pairs, four a line
            const auto print = [&](const char* kind, const double* f) {
                std::cout << fstr("(a,a)", kind, "-shell fock matrix");
                std::string line;
                for (i64 k = 0; k < ntri; ++k) {
                    line += fstr("(i7,1x,e17.9)", k + 1, f[k]);
                    line.pop_back();
                    if (k % 4 == 3 || k == ntri - 1) {
                        std::cout << line << '\n';
                        line.clear();
                    }
                }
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
                      << iteration_line(n, e, eh.e1, eh.e2, measure, tol) << std::flush;
        }
        // DIIS
        if (master && opt.errvec != 0 && opt.maxiter >= 2 && converged == 0) {
            timer(a.timing, "init", "scf.newcnv");
            newcnv_input in;
            in.blocks = &b;
            in.nshls = nsets;
            in.uhf = uhf;
            in.k = n - nrest;
            in.m = opt.maxiter;
            in.overlap = smat.data();
            in.dens = dens.data();
            in.energy = e;
            in.scale = s2e;
            in.thrd = opt.thrd;
            in.qscal = opt.qscal;
            if (opt.errvec == 1) {
                in.u = su.data();
                in.sv = ssv.data();
            }
            in.print = opt.diisdebug;
            in.errvec = a.work_files->errvec;
            in.oldfock = a.work_files->oldfock;
            newcnv(in, fock.data(), hist);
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
        diag_settings ds;
        ds.iter = n;
        ds.converged = converged;
        ds.damp = d;
        ds.shift_mode = a.shifts->mode >= 1 ? 1 : 0;
        ds.target = a.shifts->threshold;
        ds.cayley = kw.cayley.value;
        ds.prediag = opt.prediag;
        ds.lastdiag = opt.lastdiag;
        ds.oldvshift = kw.oldvshift.isread;
        ds.nostart = a.startkind == 1 ? 1 : 0;
        ds.timing = a.timing;
        ds.print = opt.debug;
        if (a.shifts->kind == 2) {
            ds.shifts = a.shifts->shift.data();
            ds.nshift = a.shifts->n;
        }
        ds.mpinodes = &mp;
        residual_max rm;
        eold_a = ea;
        if (uhf) eold_b = eb;
        if (uhf) {
            ufdiag(fock.data(), dens.data(), smat.data(), b, ca.data(), cb.data(), ea.data(), eb.data(), occ.data(),
                   pair.data(), a.spintau, ds, rm, shift_status);
        } else {
            rohf_coupling rc;
            rc.nshls = a.nshls;
            rc.nopsym = nopsym.data();
            rc.shell_code = shell_code.data();
            rc.c1 = c1.data();
            rc.c2 = c2.data();
            fdiag(fock.data(), b, ca.data(), ea.data(), nocc_ir.data(), pair.data(), rc, ds, rm, shift_status);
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
            redrep(ca.data(), ea.data(), b, c.group.irdeg.empty() ? b.deg.data() : c.group.irdeg.data());
            if (uhf) redrep(cb.data(), eb.data(), b, c.group.irdeg.empty() ? b.deg.data() : c.group.irdeg.data());
        }
        std::cout << fstr("(/,a,i5,a,/)", " convergence criteria satisfied after ", n, " iterations");
    } else {
        std::cout << fstr("(/,a,i5,a,/)", " convergence criteria cannot be satisfied within ", n, " iterations !");
    }
    if (!trim_right(a.title).empty())
        std::cout << fstr("(/,3x,a,/,3x,a,/,3x,a,/)", std::string(73, '*'), std::string(a.title.substr(0, 73)),
                          std::string(73, '*'));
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
        const virial_result vr = virlap(vi);
        virial = vr.virial;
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
        fofdia(fi, a.control);
        std::vector<double> mo(zu(a.nshls * ntri));
        oppol(b.n, ca.data(), fock.data(), mo.data(), a.nshls, ntri);
    }
    if (master) {
        // the orbital-energy diagram, when the control file asks for it
        i64 mode = 0;
        modgrm(b.labels, b.n, b.n, ea.data(), occ.data(), nmo, mode, uhf, a.control);
    }
    if (master && uhf) {
        sqeval_irreps si{b.labels, b.n, b.deg};
        sqeval(occ.data(), nmo, smat.data(), dens.data(), si, a.control, "orvex");
    }
    if (converged == 1 && master) remopt("$restart ", a.control);
    timer(a.timing, "measure", "scf.post");
}

} // namespace qx::scf

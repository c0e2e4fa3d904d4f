#include "dftlib/nonlocal_driver.hpp"
#include "dftlib/run_stream.hpp"

#include "algebralib/lapack.hpp"
#include "dftlib/nonlocal.hpp"
#include "dftlib/xc_batch_matrices.hpp"
#include "pdummylib/blas_threads.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/quit.hpp"
#include "utilib/timex.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <new>
#include <ostream>

namespace qx {

namespace {

using i64 = std::int64_t;

std::size_t zu(i64 i) {
    return static_cast<std::size_t>(i);
}

struct nl_batch {
    i64 atom;  // from 0
    i64 first; // grid-order index of its first point
    i64 npts;
    i64 nsig = 0; // significant basis functions found in the first pass; 0: skipped everywhere
};

// The batches of the NL grid, atom after atom.
std::vector<nl_batch> nl_batches(const xc_grid_view& g, i64 bmax) {
    std::vector<nl_batch> v;
    i64 ipt = 0;
    for (i64 at = 0; at < g.nblocks; ++at) {
        const i64 m = g.nptcls[zu(at)];
        i64 nb = 0, size = 0;
        block_batches(m, bmax, nb, size);
        for (i64 ib = 0; ib < nb; ++ib) {
            const i64 p = ib + 1 < nb ? size : m - (nb - 1) * size;
            v.push_back({at, ipt, p});
            ipt += p;
        }
    }
    return v;
}

struct nl_context {
    nl_driver_args& a;
    std::vector<nl_batch> batches;
    std::vector<double> rec, om, ka;
    double b = 0.0, beta = 0.0;
    i64 natoms = 0;
    void timer(const char* opt, const char* name) const {
        if (a.timing) timex(opt, name);
    }
};

// XCRHF_NL3: U_i and the per-atom block sums P of point i of atom a over the atoms from a on.
double nl3_point(nl_context& c, i64 i, i64 atom, std::vector<double>& p) {
    c.timer("init", "dft_xcrhf");
    double u = 0.0;
    std::fill(p.begin(), p.end(), 0.0);
    const double* ri = c.a.grid.xyz + 3 * i;
    std::size_t ib = 0;
    for (i64 k = 0; k < c.natoms; ++k) {
        double s = 0.0;
        for (; ib < c.batches.size() && c.batches[ib].atom == k; ++ib) {
            const nl_batch& bt = c.batches[ib];
            if (k < atom || bt.nsig == 0) continue;
            i64 off = bt.first;
            c.timer("init", "dft_gga-fun");
            cdftnl_r0(i, off, c.rec.data(), c.om.data(), c.ka.data(), ri, c.a.grid.xyz + 3 * bt.first,
                      c.a.grid.w + bt.first, bt.npts, c.a.idens, u, s);
            c.timer("measure", "dft_gga-fun");
        }
        if (k > atom) {
            u += s;
            p[zu(k)] = 2.0 * s;
        } else if (k == atom) {
            p[zu(k)] = s;
        }
    }
    c.timer("measure", "dft_xcrhf");
    return u;
}

// The energy sums of a pass, or of one share of its batches, and the pair matrix they add to.
struct nl_sums {
    double exc = 0.0, enl = 0.0, ebeta = 0.0, ephi = 0.0;
    double* pairs = nullptr;
};

// XCRHF_NL2: the energy contributions of one batch and its share of the pair matrix.
void nl2_batch(nl_context& c, const nl_batch& bt, nl_sums& e) {
    std::vector<double> p(zu(c.natoms));
    for (i64 i = bt.first; i < bt.first + bt.npts; ++i) {
        const double n = nl_density(c.rec[zu(4 * i)], c.a.idens);
        const double u = nl3_point(c, i, bt.atom, p);
        const double w = c.a.grid.w[i];
        const double eb = c.beta * n * w, ep = 0.5 * u * n * w;
        for (i64 k = 0; k < c.natoms; ++k)
            e.pairs[zu(bt.atom * c.natoms + k)] += 0.5 * n * w * p[zu(k)];
        e.pairs[zu(bt.atom * c.natoms + bt.atom)] += eb;
        e.exc += eb + ep;
        e.enl += eb + ep;
        e.ebeta += eb;
        e.ephi += ep;
    }
}

struct debug_files {
    std::ofstream f25, f27;
};

// XCRHF_SCNL2 / XCRHF_UHFSCNL2: energies and the potential records (4 per point and density set) of a
// batch; the second set's records stay zero.
void scnl2_batch(nl_context& c, const nl_batch& bt, double* v, debug_files* dbg, std::ostream& out,
                 nl_sums& e) {
    const double cg = c.a.idens == 1 ? 0.5 : 2.0;
    std::fill(v, v + 4 * bt.npts * c.a.nspin, 0.0);
    for (i64 q = 0; q < bt.npts; ++q) {
        const i64 i = bt.first + q;
        const double* r = c.rec.data() + 4 * i;
        const double n = nl_density(r[0], c.a.idens);
        const double gam = nl_gamma(r[1], r[2], r[3], c.a.idens);
        const double gn = std::sqrt(gam);
        // XCRHF_SCNL3: the sums over the whole grid, every pair from both sides
        double u = 0.0, wk = 0.0, wo = 0.0;
        const double* ri = c.a.grid.xyz + 3 * i;
        for (const nl_batch& nb : c.batches) {
            if (nb.nsig == 0) continue;
            i64 off = nb.first;
            cdftnl_r1(i, off, c.rec.data(), c.om.data(), c.ka.data(), ri, c.a.grid.xyz + 3 * nb.first,
                      c.a.grid.w + nb.first, nb.npts, c.a.idens, u, wk, wo);
        }
        if (dbg != nullptr) {
            dbg->f25 << lstr(c.a.report1, c.a.report2);
            dbg->f27 << lstr(u, c.a.report2);
            out << lstr("nl2 e-Zahl, rho:", c.a.report1, c.a.report2)
                << lstr("nl2 Exc, rho   :", u, c.a.report2);
        }
        const double w = c.a.grid.w[i];
        const double eb = c.beta * n * w, ep = 0.5 * u * n * w;
        e.exc += eb + ep;
        e.enl += eb + ep;
        e.ebeta += eb;
        e.ephi += ep;
        const double dk = kappa_dn(n, c.b), dw = omegasubnull_dn(n, gn), gw = omegasubnull_dgz(n, gam);
        double* vp = v + 4 * q;
        vp[0] = 0.5 * w * (n * (dk * wk + dw * wo) + u + c.beta);
        const double f = w * n * gw * wo * cg;
        vp[1] = f * r[1];
        vp[2] = f * r[2];
        vp[3] = f * r[3];
    }
}

} // namespace

void xcrhf_nl1(nl_driver_args& a) {
    std::ostream& out = handed_or_run_stream(a.out);
    const grid_shells& sh = *a.shells;
    const dftpar& par = *a.par;
    const i64 nbf = sh.nbf, ntri = nbf * (nbf + 1) / 2;
    std::vector<i64> ioff(zu(nbf));
    for (i64 i = 1; i <= nbf; ++i)
        ioff[zu(i - 1)] = i * (i - 1) / 2;

    nl_context c{a, nl_batches(a.grid, std::max<i64>(a.batch, 1)), {}, {}, {}};
    c.natoms = a.grid.nblocks;
    // the per-point records and the pair matrix: memory that cannot hold them stops the run naming them
    or_stop([&] {
        c.rec.assign(zu(4 * a.grid.ntotal), 0.0);
        c.om.assign(zu(a.grid.ntotal), 0.0);
        c.ka.assign(zu(a.grid.ntotal), 0.0);
        a.pairs.assign(zu(c.natoms * c.natoms), 0.0);
    }, [&] { afail(1, "iq,quasum,dens,oper,val,dval,zwert", "xcrhf"); });
    c.b = par.nlb;
    c.beta = nl_beta(c.b);
    a.enl = a.ebeta = a.ephi = 0.0;

    xc_driver_args x;
    set_functional(x, par);
    x.screen_x = a.screen_x;
    x.dmax1 = a.dmax1;
    x.idens = a.idens;
    const xc_screening sc = screening_of(x, nbf);
    const double dmax = sc.da, thrbas = sc.thrbas / dmax, thrden = sc.thrden, throp = sc.throp;
    // the batches on the run's threads, each thread with its own work arrays; the timers and the debug
    // files keep one thread
    const i64 nbatch = static_cast<i64>(c.batches.size());
    const bool debug_files_on = a.debug && a.matrix == 1;
    const i64 nt = a.timing || debug_files_on ? 1 : xc_thread_count(nbatch);
    const blas_thread_scope one_thread(nt > 1 ? 1 : 0);
    struct nl_work {
        batch_functions f;
        std::vector<double> rhog, zwert, dlocal, v, part, pairs;
        onf_work ow;
        nl_sums e;
    };
    std::vector<nl_work> work(zu(nt));

    // first pass: densities, omega0 and kappa of every point of a batch with significant functions (each
    // batch writes its own points only)
    auto first_pass = [&](nl_batch& bt, nl_work& wk) {
        batch_functions& f = wk.f;
        funct_2(a.grid.xyz + 3 * bt.first, thrbas, bt.npts, sh, f);
        bt.nsig = f.nsig;
        if (bt.nsig == 0) return;
        wk.rhog.resize(zu(4 * bt.npts));
        wk.zwert.resize(zu(bt.npts * f.nsig));
        ondes_2(bt.npts, f.nsig, a.idens, ioff.data(), f.ibf.data(), f.fmax.data(), thrden, xc_tail_factor,
                dmax, f.fval.data(), f.fgrad.data(), wk.zwert.data(), a.dens1, wk.rhog.data(), wk.dlocal);
        i64 k = bt.first;
        comegakappa(k, wk.rhog.data(), bt.npts, a.idens, c.b, c.rec.data(), c.om.data(), c.ka.data());
    };
    if (nt <= 1) {
        for (nl_batch& bt : c.batches)
            first_pass(bt, work[0]);
    } else {
        xc_run_shares(
            nbatch, nt, [](i64) {}, [&](i64 k, i64 t) { first_pass(c.batches[zu(k)], work[zu(t)]); },
            [](i64) {});
    }

    // second pass: the energy, or the energy and the potential
    debug_files files;
    debug_files* dbg = nullptr;
    if (debug_files_on) {
        files.f25.open(nl_debug_file_25, std::ios::app);
        files.f27.open(nl_debug_file_27, std::ios::app);
        dbg = &files;
    }
    auto second_pass = [&](const nl_batch& bt, nl_work& wk, double* fmat) {
        if (bt.nsig == 0) return;
        if (a.matrix != 1) {
            nl2_batch(c, bt, wk.e);
            return;
        }
        batch_functions& f = wk.f;
        funct_2(a.grid.xyz + 3 * bt.first, thrbas, bt.npts, sh, f);
        if (f.nsig == 0) return;
        std::vector<double>& v = wk.v;
        v.resize(zu(4 * bt.npts * a.nspin));
        scnl2_batch(c, bt, v.data(), dbg, out, wk.e);
        // the second set's potential is zero and leaves the matrix unchanged
        const double vmax = std::abs(v[zu(idamax(4 * bt.npts, v.data(), 1) - 1)]);
        if (vmax == 0.0) return;
        onf_2(ntri, a.nspin, bt.npts, f.nsig, ioff.data(), f.ibf.data(), f.fmax.data(), throp / (2.0 * vmax),
              1.0, 1.0, xc_tail_factor, f.fval.data(), f.fgrad.data(), v.data(), fmat, wk.ow);
    };
    if (nt <= 1) {
        nl_work& wk = work[0];
        wk.e = {a.exc, a.enl, a.ebeta, a.ephi, a.pairs.data()};
        for (const nl_batch& bt : c.batches)
            second_pass(bt, wk, a.fmat);
        a.exc = wk.e.exc;
        a.enl = wk.e.enl;
        a.ebeta = wk.e.ebeta;
        a.ephi = wk.e.ephi;
    } else {
        // shares summed into each thread's sums, pair matrix and XC matrix, added in share order
        const i64 nmat = a.matrix == 1 ? ntri * a.nspin : 0;
        for (nl_work& wk : work) {
            wk.part.assign(zu(nmat), 0.0);
            wk.pairs.assign(a.pairs.size(), 0.0);
        }
        xc_run_shares(
            nbatch, nt,
            [&](i64 t) {
                nl_work& wk = work[zu(t)];
                std::fill(wk.part.begin(), wk.part.end(), 0.0);
                std::fill(wk.pairs.begin(), wk.pairs.end(), 0.0);
                wk.e = {0.0, 0.0, 0.0, 0.0, wk.pairs.data()};
            },
            [&](i64 k, i64 t) { second_pass(c.batches[zu(k)], work[zu(t)], work[zu(t)].part.data()); },
            [&](i64 t) {
                const nl_work& wk = work[zu(t)];
                if (nmat > 0) daxpy(nmat, 1.0, wk.part.data(), 1, a.fmat, 1);
                if (!a.pairs.empty()) daxpy(i64(a.pairs.size()), 1.0, wk.pairs.data(), 1, a.pairs.data(), 1);
                a.exc += wk.e.exc;
                a.enl += wk.e.enl;
                a.ebeta += wk.e.ebeta;
                a.ephi += wk.e.ephi;
            });
    }
    if (par.atijnl && a.matrix != 1) print_nl_pairs(a.pairs, c.natoms, out);
}

double print_nl_pairs(const std::vector<double>& m, i64 natoms, std::ostream& out) {
    out << lstr() << lstr("Dispersion interactions of atom i with j ");
    // A = M transposed: A(a, b), a <= b, is M(b, a), stored at column a, row b
    auto A = [&](i64 x, i64 y) { return m[zu(x * natoms + y)]; };
    double sum = 0.0;
    for (i64 x = 0; x < natoms; ++x)
        for (i64 y = x + 1; y < natoms; ++y) {
            const double v = (A(x, x) + A(y, y)) / double(natoms - 1) + A(x, y);
            out << lstr("atij", x + 1, y + 1, v);
            sum += v;
        }
    out << lstr("interactions sum (=NL):", sum);
    return sum;
}

void build_nl_grid(dft_grid_data& nl, const dft_grid_data& g, dft_state& s, std::ostream& out) {
    nl.xyz = g.xyz;
    nl.charge = g.charge;
    nl.ops = g.ops;
    nl.rdist = g.rdist;
    nl.rinv = g.rinv;
    nl.amat = g.amat;
    nl.labels = g.labels;
    nl.ilabel = g.ilabel;
    nl.mol = {nl.xyz.data(), nl.charge.data(), g.mol.nat, nl.ops.data(), g.mol.ntrans};
    nl.bmol = {nl.xyz.data(),    nl.charge.data(), g.bmol.nat,     &nl.labels,
               nl.ilabel.data(), nl.rdist.data(),  nl.rinv.data(), g.bmol.ld};
    nl.sg = g.sg;
    nl.sizes = g.sizes;
    const dftpar& p = s.par;
    for (i64 c = 0; c < p.ngrdat; ++c) {
        nl.sizes.nrad[zu(c)] = p.nlnrad[zu(c)];
        nl.sizes.isph[zu(c)] = p.nlisph[zu(c)];
    }
    nl.opt = g.opt;
    nl.maxatpts = representative_start(nl.sizes, nl.sg);
    const i64 cap = std::max<i64>(p.ngrdat, 1) * nl.maxatpts;
    nl.grid.igrid = 1; // the NL sizes as they stand, without the small-grid reduction
    nl.grid.xyz.assign(zu(3 * cap), 0.0);
    nl.grid.w.assign(zu(cap), 0.0);
    i64 nexp = 0;
    numini(s.grdatom, nl.opt, nl.grid, nl.maxatpts, nexp, nl.sg, nl.mol, nl.sizes, nl.amat.data(), nl.bmol,
           s.symnuc, 0, out);
}

} // namespace qx

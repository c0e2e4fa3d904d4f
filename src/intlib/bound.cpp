/*
 * Computes for each pair of shells a bound taken from the integrals with that pair on both sides,
 * and on request estimates for derivative integrals. bound checks the storage, sizes the scratch
 * once, builds the reduction table and then runs a local function over the pairs i >= j. That
 * function orders the two shells by type, calls shrnk0 for the plain bound and shrnk1 or shrnk2
 * for the derivatives, and copies the results to symmetry images. Shells count from 1, and pair
 * (i, j) is stored at i(i-1)/2 + j - 1. The overall maxima gather in res during the loop, and
 * allmax is converted only after it has been reported.
 */
#include "intlib/bound.hpp"

#include "intlib/deriv_estimates.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/keyword.hpp"
#include "utilib/quit.hpp"
#include "utilib/text.hpp"

#include <algorithm>
#include <cmath>
#include <new>

namespace qx {

using i64 = std::int64_t;

// Asks for work to be handed out in tasks; bound follows it only in a parallel run with more than
// one process.
bool lgacnt = false;

namespace {

// The smallest normal double. As the starting value of a maximum it keeps the argument of the
// logarithm positive, with 0.5 * log of it about -354.2.
constexpr double tiny_normal = 2.2250738585072014e-308;
// The square root of tiny_normal, the matching floor for quantities that are already square roots.
constexpr double sqrt_tiny = 1.4916681462400413e-154; // 2^-511
// Each of the four contraction coefficients of a quartet carries this factor, so their product
// brings in the usual prefactor 2 pi^(5/2) of the two-electron integrals.
constexpr double coef_scale = 2.43207055259415;       // (2 pi^(5/2))^(1/4)

} // namespace

// The identity map for a run without symmetry: each shell and each pair represents itself, so no
// test for a higher representative skips it. Entry 0 is unused padding for numbering from 1; three
// shells give 4 shell entries and 7 pair entries.
bound_sympairs bound_sympairs_none(i64 nshell) {
    bound_sympairs s;
    s.ishrep.resize(std::size_t(nshell + 1));
    s.iprrep.resize(std::size_t(nshell * (nshell + 1) / 2 + 1));
    for (i64 i = 0; i <= nshell; ++i)
        s.ishrep[std::size_t(i)] = i;
    for (std::size_t p = 0; p < s.iprrep.size(); ++p)
        s.iprrep[p] = i64(p);
    return s;
}

// Has gvonr compute the diagonal values of one shell pair and reduces them to their maximum.
// allmax collects that maximum as it is, while bndij gets its square root or half its logarithm,
// so the two are on different scales until bound converts allmax.
void shrnk0(shrnk0_args& s, double& allmax, double& bndij) {
    // The engine scratch comes from the caller, sized once for all pairs of its call.
    const double sigma = (s.intyp == 1 || s.intyp == 2) ? -1.0 : 1.0;
    gvonr_args g;
    g.x = s.qblk;
    g.nx = s.nqblk;
    g.thresh = s.cutpr;
    g.la = s.li1;
    g.lb = s.lj1;
    g.lc = s.lk1;
    g.ld = s.ll1;
    g.lsame = s.lsame;
    g.nca = s.nci;
    g.ncb = s.ncj;
    g.nsa = s.nsi;
    g.nsb = s.nsj;
    g.w = s.work;
    g.out = s.vdiag;
    g.first = s.bra;
    g.second = s.ket;
    g.tab = s.tab;
    g.ldkern = s.ldkern;
    g.work = s.engine;
    g.intyp = s.intyp;
    g.lcg = s.lcg;
    gvonr(g);
    // Starting from vinit keeps m positive even when the diagonal values are all zero or have the
    // wrong sign, which the logarithm needs.
    double m = s.vinit;
    for (i64 n = 0; n < s.npair; ++n)
        m = std::max(m, sigma * s.vdiag[n]);
    allmax = std::max(allmax, m);
    // For m = 1e-6 the bound is 0.001 as a root or about -6.91 as a logarithm. In the logarithmic
    // form, products of two bounds become sums.
    bndij = s.llog != 0 ? 0.5 * std::log(m) : std::sqrt(m);
}

void print_bound_triangle(i64 unit, std::string_view label, const double* v, i64 nshell) {
    fio::write(unit, "(/,a)", std::string(label));
    std::vector<double> row;
    for (i64 i = 1; i <= nshell; ++i) {
        // Row i starts behind the i(i-1)/2 entries of the rows before it, so row 3 takes the
        // entries 3 to 5, counted from 0.
        row.assign(v + i * (i - 1) / 2, v + i * (i - 1) / 2 + i);
        fio::write(unit, "(4(1x,g18.10))", row);
    }
}

void bound(const bound_args& in, bound_results& res) {
    if (in.basis == nullptr || in.kw == nullptr) quit("bound: no basis or no keywords");
    const basis_view& bas = *in.basis;
    const vcontrol& kw = *in.kw;
    const i64 nshell = bas.nshell(), ntypes = bas.max_l + 1;
    // Kept as a local of the whole call because sympr below may refer to it.
    const bound_sympairs none = in.sympr ? bound_sympairs{} : bound_sympairs_none(nshell);
    const bound_sympairs& sympr = in.sympr ? *in.sympr : none;
    const i64 ider1 = in.ider1, iderb = in.iderb, ider2 = in.ider2;
    const bool ldkern = bas.pure;
    const lcginfo no_lcg;
    const lcginfo& lcg = in.lcg ? *in.lcg : no_lcg;
    double &allmax = res.allmax, &d1max = res.d1max, &dbmax = res.dbmax, &d2max = res.d2max;
    double *axmax = res.axmax, *dxmax = res.dxmax, *fxmax = res.fxmax, *bxmax = res.bxmax, *gxmax = res.gxmax,
           *hxmax = res.hxmax, *zxmax = res.zxmax, *txmax = res.txmax;
    // Second derivatives also need dxmax and fxmax, because shrnk2 writes them together with its
    // own three arrays.
    if (!axmax || ((ider1 == 1 || ider2 == 1) && (!dxmax || !fxmax)) || (iderb == 1 && (!bxmax || !gxmax)) ||
        (ider2 == 1 && (!hxmax || !zxmax || !txmax)))
        quit("bound: no storage for a requested group");
    // Cartesian functions of the highest type. The scratch is sized by this even for a pure basis,
    // since the quartets are formed in Cartesians before the reduction.
    const i64 ncart = qx::ncart(ntypes - 1);
    const i64 mx = std::max<i64>(10, i64(bas.max_nprim));
    // Functions per type (from 1) and the first primitive of each shell (from 1, shell after shell).
    std::vector<i64> ntyfun(std::size_t(ntypes + 1), 0), ipbas(std::size_t(nshell + 1), 0);
    for (i64 t = 1; t <= ntypes; ++t)
        ntyfun[std::size_t(t)] = bas.pure ? nsph(t - 1) : qx::ncart(t - 1);
    // Shells with 3, 1 and 2 primitives start at 1, 4 and 5.
    for (i64 s = 1, p = 1; s <= nshell; ++s) {
        ipbas[std::size_t(s)] = p;
        p += i64(bas[s].nprim());
    }
    auto type_of = [&](i64 s) { return i64(bas[s].l) + 1; };
    auto atom_of = [&](i64 s) { return bas.shell2atom[std::size_t(s - 1)]; };

    // Derivative set-up.
    const bool plain = ider1 + iderb + ider2 >= 1;
    double delta = 0.0005;
    if (plain) {
        bool isread = false;
        type_keyword::get_rkeyword(kw.delta, delta, isread);
        fio::write(6, "(/,1x,a)", std::string("setting up bound for integral derivative estimation"));
        if (ider1 == 1 || iderb == 1 || ider2 == 1)
            fio::write(6, "(/,1x,a,f11.8)", std::string("increment for numerical differentiation :"), delta);
    }
    if (ntypes - 1 > 9) quit("ltmax out of range in bound_nc");

    // Work storage of the whole call, sized once from the largest type and primitive count.
    // Sized once per call from the largest type, not cleared: every routine writes before it reads.
    std::unique_ptr<double[]> qblk, qblk2, work3, vdiag, vbig;
    const std::size_t umx = std::size_t(mx);
    std::vector<double> expi(umx), cofi(umx), expj(umx), cofj(umx), expk(umx), cofk(umx), expl(umx),
        cofl(umx);
    engine_work engine;
    auto tab = std::make_unique<reduction_table>();
    try {
        qblk = std::make_unique_for_overwrite<double[]>(std::size_t(ncart * ncart * ncart * ncart));
        work3 = std::make_unique_for_overwrite<double[]>(std::size_t(ncart * ncart * ncart));
        vdiag = std::make_unique_for_overwrite<double[]>(std::size_t(ncart * ncart));
        vbig = std::make_unique_for_overwrite<double[]>(std::size_t(ncart * ncart * mx));
        if (ider2 == 1)
            qblk2 = std::make_unique_for_overwrite<double[]>(std::size_t(ncart * ncart * ncart * ncart));
    } catch (const std::bad_alloc&) {
        quit("allocation error in bound");
    }
    // The table first: a basis whose table overflows stops before the engine's scratch for its largest
    // diagonal quartet (over a gigabyte for l = 9) is taken.
    catrei(*tab, ntyfun.data() + 1, ntypes);
    allocate_engine_work(engine, diagonal_myy(ntypes), "allocation error 2 in shrnk0");

    // The maxima only grow from here, so these floors remain when no integral exceeds them.
    allmax = tiny_normal;
    d1max = dbmax = d2max = sqrt_tiny;
    // The primitive cutoff passed to all the estimators; a thrint of 10 gives 45.
    const double c0 = 25.0 + 2.0 * in.thrint;
    const double m0 = tiny_normal;
    const i64 llog = plain ? 0 : 1;

    // Loads one shell into two sets of arrays, since the bra and the ket each point to a set of
    // their own. The coefficients are scaled here, so the estimators must not scale them again.
    auto gather = [&](i64 s, double* ex, double* co, double* ex2, double* co2) {
        const shell& g = bas[s];
        for (std::size_t k = 0; k < g.nprim(); ++k) {
            ex[k] = ex2[k] = g.alpha[k];
            co[k] = co2[k] = g.contr[k] * coef_scale;
        }
    };
    auto centre = [&](i64 s, double* c) {
        for (int k = 0; k < 3; ++k)
            c[k] = bas[s].O[std::size_t(k)];
    };

    // Handles one pair and expects j <= i, because the packed index is valid only in that order: i
    // = 4 and j = 2 give p = 8. It overwrites the shared scratch, so calls cannot overlap.
    auto pair = [&](i64 i, i64 j) {
        const i64 p = i * (i - 1) / 2 + j;
        // A pair with a higher-numbered representative is left out; its entries are filled by the
        // image copy when that representative is run.
        if (sympr.nopgrp >= 2 && p < sympr.iprrep[std::size_t(p)]) return;
        const i64 li1 = type_of(i), lj1 = type_of(j);
        const i64 nci = bas[i].cartesian_size(), ncj = bas[j].cartesian_size();
        const i64 nsi = ntyfun[std::size_t(li1)], nsj = ntyfun[std::size_t(lj1)];
        const i64 npi = i64(bas[i].nprim()), npj = i64(bas[j].nprim());
        gather(i, expi.data(), cofi.data(), expk.data(), cofk.data());
        gather(j, expj.data(), cofj.data(), expl.data(), cofl.data());
        double A[3], B[3];
        centre(i, A);
        centre(j, B);
        const double r2 =
            (A[0] - B[0]) * (A[0] - B[0]) + (A[1] - B[1]) * (A[1] - B[1]) + (A[2] - B[2]) * (A[2] - B[2]);
        const double r = std::sqrt(r2);
        const i64 npair = nsi * nsj;
        const double emi = bas.min_alpha[std::size_t(i - 1)], emj = bas.min_alpha[std::size_t(j - 1)];
        // The smallest of both lowest exponents and their two ratios. Exponents 0.1 and 2 give the
        // ratios 20 and 0.05, so smin is 0.05. The tests for a positive value guard the divisions.
        double smin = std::min(emi, emj);
        if (emi > 0) smin = std::min(smin, emj / emi);
        if (emj > 0) smin = std::min(smin, emi / emj);
        // Below a distance of 1 the step uses delta itself, so it does not vanish for shells on
        // one centre. With delta 0.0005, r = 3 and smin = 0.05 it is 0.0015 / 0.2236, about
        // 0.0067.
        const double h = std::max(delta * r, delta) / std::sqrt(smin);

        // The shell of the larger type goes first.
        const bool swap = lj1 > li1;
        // These hold pointers into the exponent and coefficient arrays, not copies, so they
        // describe this pair only until the next gather.
        pair_copy bra, ket;
        auto fill = [&](pair_copy& c, const double* e1, const double* c1, const double* e2, const double* c2,
                        const double* X1, const double* X2, i64 n1, i64 n2) {
            c.expa = e1;
            c.coefa = c1;
            c.expb = e2;
            c.coefb = c2;
            c.npa = n1;
            c.npb = n2;
            for (int k = 0; k < 3; ++k) {
                c.a[k] = X1[k];
                c.b[k] = X2[k];
            }
            c.dist2 = r2;
        };
        // Bra and ket are exchanged together, which keeps the same pair on both sides of the
        // quartet.
        if (!swap) {
            fill(bra, expi.data(), cofi.data(), expj.data(), cofj.data(), A, B, npi, npj);
            fill(ket, expk.data(), cofk.data(), expl.data(), cofl.data(), A, B, npi, npj);
        } else {
            fill(bra, expj.data(), cofj.data(), expi.data(), cofi.data(), B, A, npj, npi);
            fill(ket, expl.data(), cofl.data(), expk.data(), cofk.data(), B, A, npj, npi);
        }
        // Types and function counts have to follow the same exchange as the exponents, or the
        // engine would read one shell with the sizes of the other.
        const i64 l1 = swap ? lj1 : li1, l2 = swap ? li1 : lj1;
        const i64 n1 = swap ? ncj : nci, n2 = swap ? nci : ncj;
        const i64 s1 = swap ? nsj : nsi, s2 = swap ? nsi : nsj;
        shrnk0_args s0;
        s0.li1 = s0.lk1 = l1;
        s0.lj1 = s0.ll1 = l2;
        s0.lsame = false;
        s0.nci = s0.nck = n1;
        s0.ncj = s0.ncl = n2;
        s0.npair = npair;
        s0.nsi = s1;
        s0.nsj = s2;
        s0.qblk = qblk.get();
        // The quartet is held in Cartesians: a d and a p shell give 6 * 3 = 18 pair functions and
        // 18 * 18 = 324 values. The buffer has the fourth power of the largest count, which covers
        // each pair.
        s0.nqblk = (n1 * n2) * (n1 * n2);
        s0.cutpr = c0;
        s0.vinit = m0;
        s0.vdiag = vdiag.get();
        s0.work = work3.get();
        s0.llog = llog;
        s0.bra = &bra;
        s0.ket = &ket;
        s0.tab = tab.get();
        s0.ldkern = ldkern;
        s0.intyp = in.intyp;
        s0.lcg = &lcg;
        s0.engine = &engine;
        shrnk0(s0, allmax, axmax[p - 1]);

        // Runs the first-derivative estimates for the centres, the exponents or both, with the
        // shells in the exchanged order. It reuses bra, ket and the scratch of the plain bound, so
        // it has to come after shrnk0, whose diagonal values it may overwrite.
        auto run_shrnk1 = [&](bool lcentre, bool lexp) {
            shrnk1_args a;
            a.ishell = swap ? j : i;
            a.jshell = swap ? i : j;
            a.li1 = l1;
            a.lj1 = l2;
            a.nci = n1;
            a.ncj = n2;
            // The number of primitives before the shell, from the exchanged shell number, so that
            // the offset belongs to the same shell as li1.
            a.offi = ipbas[std::size_t(a.ishell)] - 1;
            a.offj = ipbas[std::size_t(a.jshell)] - 1;
            a.nvals = npair;
            a.nsi = s1;
            a.nsj = s2;
            a.sameatom = atom_of(i) == atom_of(j);
            a.sameshell = i == j;
            a.lcentre = lcentre;
            a.lexp = lexp;
            a.r = r;
            // The field delta takes the step scaled by distance and exponents, and the field h
            // takes the unscaled increment.
            a.delta = h;
            a.h = delta;
            a.thresh = c0;
            a.m0 = sqrt_tiny;
            a.selexp = in.lshsel1;
            a.selprim = in.lshsel2;
            a.selval = in.lshsel3;
            a.primfac = in.primfac;
            a.pd = vbig.get();
            a.x = qblk.get();
            a.nx = s0.nqblk;
            a.w = work3.get();
            a.out = vdiag.get();
            a.bra = &bra;
            a.ket = &ket;
            a.tab = tab.get();
            a.ldkern = ldkern;
            a.intyp = in.intyp;
            a.lcg = &lcg;
            a.engine = &engine;
            // The results go to locals first, because the arrays of a group that was not requested
            // may be null.
            double c1 = 0, c2 = 0, e1 = 0, e2 = 0;
            shrnk1(a, d1max, c1, c2, dbmax, e1, e2);
            if (lcentre) {
                dxmax[p - 1] = c1;
                fxmax[p - 1] = c2;
            }
            if (lexp) {
                bxmax[p - 1] = e1;
                gxmax[p - 1] = e2;
            }
        };

        if (ider2 == 1) {
            // Stricter than the check before the loop: second derivatives allow a highest angular
            // momentum of 8, the other estimates 9.
            if (ntypes > 9) quit("ltmax out of range in bound");
            shrnk2_args a;
            // shrnk2 gets the shells in their original order i, j, so the unexchanged types,
            // counts and arrays must be used together here.
            a.li1 = li1;
            a.lj1 = lj1;
            a.nci = nci;
            a.ncj = ncj;
            a.ifirst = ncum_of(li1 - 2) + 1;
            a.ilast = ncum_of(li1 - 1);
            a.jfirst = ncum_of(lj1 - 2) + 1;
            a.jlast = ncum_of(lj1 - 1);
            a.npair = npair;
            a.nsi = nsi;
            a.nsj = nsj;
            a.expi = expi.data();
            a.expj = expj.data();
            a.coefi = cofi.data();
            a.coefj = cofj.data();
            a.d = r;
            a.h = h;
            a.samec = atom_of(i) == atom_of(j);
            a.npi = npi;
            a.npj = npj;
            a.cutpr = c0;
            a.b0 = std::sqrt(m0);
            a.tab = tab.get();
            shrnk2(a, d1max, dxmax[p - 1], fxmax[p - 1], d2max, hxmax[p - 1], txmax[p - 1], zxmax[p - 1]);
            // The basis-set-derivative arrays are copied, reduced and printed below, so they are
            // computed here too rather than left as they came in.
            if (iderb == 1) run_shrnk1(false, true);
        } else if (ider1 == 1 || iderb == 1) {
            run_shrnk1(ider1 == 1, iderb == 1);
        }

        if (sympr.nopgrp >= 2 && sympr.nopimg >= 2) {
            // Copies the results to the images of this pair, starting at the second operation.
            // Each shell has nopimg consecutive entries, so with nopimg = 4, shell 3 and g = 2 are
            // at index 9.
            for (i64 g = 2; g <= sympr.nopimg; ++g) {
                const i64 ii = sympr.ishimg[std::size_t((i - 1) * sympr.nopimg + g - 1)];
                const i64 jj = sympr.ishimg[std::size_t((j - 1) * sympr.nopimg + g - 1)];
                // An image can come out with the smaller shell first, so it is sorted before
                // packing: shells 2 and 5 give pp = 5 * 4 / 2 + 2 = 12.
                const i64 hi = std::max(ii, jj), lo = std::min(ii, jj), pp = hi * (hi - 1) / 2 + lo;
                // An operation may map the pair onto itself, and then there is nothing to copy.
                if (pp == p) continue;
                axmax[pp - 1] = axmax[p - 1];
                // The second-derivative estimates fill the first-derivative arrays too, so their images
                // go with either request.
                if (ider1 == 1 || ider2 == 1) {
                    dxmax[pp - 1] = dxmax[p - 1];
                    fxmax[pp - 1] = fxmax[p - 1];
                }
                if (iderb == 1) {
                    bxmax[pp - 1] = bxmax[p - 1];
                    gxmax[pp - 1] = gxmax[p - 1];
                }
                if (ider2 == 1) {
                    hxmax[pp - 1] = hxmax[p - 1];
                    zxmax[pp - 1] = zxmax[p - 1];
                    txmax[pp - 1] = txmax[p - 1];
                }
            }
        }
    };

    // A shared task counter only exists with several processes: in a single process its next value is
    // always 0, which would hand out the same task for ever, so the counter mode is taken only there and
    // a task number outside 1 .. ntask ends it.
    const bool counter = lgacnt && in.mpinodes && in.mpinodes->parallel && in.mpinodes->nprocs > 1;
    const i64 npairs = nshell * (nshell + 1) / 2;
    if (counter) {
        // The arrays are summed over the processes at the end, so each starts from zero here and every
        // pair is written by the one process that computes it or its orbit's representative.
        auto clear = [&](double* v) { std::fill(v, v + npairs, 0.0); };
        clear(axmax);
        if (ider1 == 1 || ider2 == 1) {
            clear(dxmax);
            clear(fxmax);
        }
        if (iderb == 1) {
            clear(bxmax);
            clear(gxmax);
        }
        if (ider2 == 1) {
            clear(hxmax);
            clear(zxmax);
            clear(txmax);
        }
        // Without a message-passing transport every process is alone: the whole range is ours.
        const i64 ntask = (nshell - 1) / 10 + 1;
        // Each task covers ten shells and the last one the rest: 23 shells make 3 tasks, for 1 to
        // 10, 11 to 20 and 21 to 23.
        for (i64 t = 1; t <= ntask; ++t)
            for (i64 i = 10 * t - 9; i <= std::min(10 * t, nshell); ++i) {
                // A shell with a higher-numbered representative loses its whole row; those entries
                // come from the image copy in pair.
                if (i < sympr.ishrep[std::size_t(i)]) continue;
                for (i64 j = 1; j <= i; ++j)
                    pair(i, j);
            }
        // The four maxima go through one element-wise maximum over the processes, a group that was not
        // asked for entering (and so coming back) as 0.
        if (ider1 != 1) d1max = 0.0;
        if (iderb != 1) dbmax = 0.0;
        if (ider2 != 1) d2max = 0.0;
    } else {
        for (i64 i = 1; i <= nshell; ++i) {
            if (i < sympr.ishrep[std::size_t(i)]) continue;
            for (i64 j = 1; j <= i; ++j)
                pair(i, j);
        }
    }

    // Report.
    bool lest = false;
    // The word must follow a blank, so it is not recognised at the very start of the keyword
    // value.
    if (kw.intsdebug.isread) lest = kw.intsdebug.value.find(" estimates") != std::string::npos;
    if (in.lprint || lest) {
        // Printed before the conversion below, so this is the largest diagonal value itself.
        fio::write(in.iout, "(/,a,f15.9)", std::string(" biggest AO integral is expected to be "), allmax);
        if (ider1 == 1)
            fio::write(in.iout, "(a,f15.9)",
                       std::string(" biggest cartesian 1st derivative AO integral is expected to be "),
                       d1max);
        if (iderb == 1)
            fio::write(in.iout, "(a,f15.9)",
                       std::string(" biggest basis set derivative AO integral is expected to be "), dbmax);
        if (ider2 == 1)
            fio::write(in.iout, "(a,f15.9)",
                       std::string(" biggest cartesian 2nd derivative AO integral is expected to be "),
                       d2max);
    }
    // Brings allmax to the scale of the axmax entries: 4.0 becomes 2.0 as a root or about 0.693 as
    // half the logarithm. It must happen once, after the last pair, since shrnk0 compares it with
    // unconverted values.
    allmax = llog != 0 ? 0.5 * std::log(allmax) : std::sqrt(allmax);
    if (lest) {
        fio::write(6, "(/,a)", std::string("axmax :"));
        fio::write(6, "(a,g18.10)", std::string(" allmax = "), allmax);
        std::vector<double> row;
        for (i64 i = 1; i <= nshell; ++i) {
            row.assign(axmax + i * (i - 1) / 2, axmax + i * (i - 1) / 2 + i);
            fio::write(6, "(4(1x,g18.10))", row);
        }
        if (ider1 == 1) {
            print_bound_triangle(6, "dxmax :", dxmax, nshell);
            print_bound_triangle(6, "fxmax :", fxmax, nshell);
        }
        if (iderb == 1) {
            print_bound_triangle(6, "bxmax :", bxmax, nshell);
            print_bound_triangle(6, "gxmax :", gxmax, nshell);
        }
        if (ider2 == 1) {
            print_bound_triangle(6, "hxmax :", hxmax, nshell);
            print_bound_triangle(6, "zxmax :", zxmax, nshell);
            print_bound_triangle(6, "txmax :", txmax, nshell);
        }
    }
}

} // namespace qx

/*
 * Computes the exchange-correlation energy and potential of a density whose magnetisation is a
 * vector that may change direction from point to point. The driver xc2c walks the grid block by
 * block in batches, evaluates the basis functions, forms n and the three components of m from the
 * density matrices, and passes them through the public batch functions to eval2c. There each point
 * is reduced to a collinear problem along the local direction of m, solved by the ordinary
 * spin-polarised dispatcher, and turned back into four potential blocks. The driver folds these
 * blocks into the matrices. In incremental runs, densities and potentials also pass through two
 * histories addressed by a running offset, so batches must be visited in a fixed order and none
 * may be left out.
 */
#include "dftlib/xc_twocomp.hpp"
#include "dftlib/run_stream.hpp"

#include "algebralib/lapack.hpp"
#include "dftlib/xc_batch_matrices.hpp"
#include "dftlib/xc_dispatch.hpp"
#include "dftlib/xc_dispatch_internal.hpp"
#include "pdummylib/blas_threads.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/quit.hpp"
#include "utilib/timex.hpp"

#include <algorithm>
#include <cmath>
#include <new>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace qx {

namespace {

using i64 = std::int64_t;

std::size_t zu(i64 i) {
    return static_cast<std::size_t>(i);
}

// Functionals the two-component evaluation offers on the own kernels, by family.
bool own_row(int fam, i64 nfun) {
    // The meta-GGA numbers 5 and 12 lie inside the GGA range, so a number has meaning only
    // together with its family: 12 is accepted for family 2 and refused for family 1.
    switch (fam) {
    case 0:
        return nfun >= -5 && nfun <= -1;
    case 1:
        return nfun >= 1 && nfun <= 16 && nfun != 5 && nfun != 12;
    default:
        return nfun == 5 || nfun == 12 || nfun == 17;
    }
}

// Pointers to the caller's running sums. The public functions fill it by position, so the field
// order is part of their calls. The four kinetic sums stay null except for meta-GGA, the one
// family for which eval2c dereferences them.
struct sums2c {
    double *exc, *elec, *mx, *my, *mz, *ex, *ec;
    double *tn = nullptr, *tx = nullptr, *ty = nullptr, *tz = nullptr;
};

// One batch: the local projection onto the direction of m builds the collinear records (total: n, grad n,
// tau_n; spin: |m|, the projected gradient, the projected kinetic term), the collinear dispatcher evaluates
// them, and with pot the spin potential block is turned back along m/|m|.
template <int fam, bool pot>
void eval2c(const dftpar& par, const double* dens, const double* dmag, const double* w, double* out, sums2c s,
            i64 npts, i64 ieout, i64 iscale, i64 nfun, double a, double b, const char* name) {
    // An empty batch returns ahead of the check of the functional number and leaves the sums and
    // the output untouched.
    if (npts < 1) return;
    // Values stored per point and block: the density, for GGA and meta-GGA also its three gradient
    // components, and for meta-GGA the kinetic term at index 4. The driver repeats this rule, and
    // the two must agree.
    constexpr i64 k = fam == 0 ? 1 : (fam == 1 ? 4 : 5);
    // The number is checked only if the own kernels do the work. For potentials of the gradient
    // families the usexcfun switch also rules them out; for energies and for LDA it plays no part
    // here.
    const bool own = !par.uselibxc && !(pot && fam > 0 && par.usexcfun);
    if (own && !own_row(fam, nfun)) xcd::invalid_nfun(nfun, name);
    // Energies are on the half scale whatever iscale says; potentials are only with iscale = 1.
    // The scale affects the magnetisation sums, the comparison with the floor, and the idens
    // handed to the dispatcher.
    const bool half = !pot || iscale == 1;
    const double sd = half ? 0.5 : 2.0, st = half ? 0.25 : 1.0;
    // floor of |m| (scaled) below which the direction counts as undefined
    const double floor = fam == 2 ? (pot ? 1e-16 : 1e-60) : (pot ? 1e-60 : 1e-100);
    // col holds the total records of all points first, then the spin records, each k values long.
    // mhat keeps the direction of m for turning the potential back.
    std::vector<double> col(zu(2 * k * npts)), mhat(zu(3 * npts));
    for (i64 i = 0; i < npts; ++i) {
        const double* bn = dens + k * i;
        // The components lie in two arrays: m_x and m_y follow each other in dmag, while m_z is
        // the second block of dens, behind n.
        const double* bm[3] = {dmag + k * i, dmag + k * (npts + i), dens + k * (npts + i)}; // x, y, z
        double len = 0.0;
        for (const double* m : bm)
            len += m[0] * m[0];
        len = std::sqrt(len);
        // Above the floor sd cancels, so u is the plain component of m/|m|: |m| = 2 with sd = 0.5
        // gives scale = 1 and u = 0.5 * m_c. For m = 0 the floor avoids 0/0, and the direction
        // becomes the zero vector.
        const double scale = 1.0 / std::max(sd * len, floor);
        double* t = col.data() + k * i;
        double* sp = col.data() + k * (npts + i);
        std::copy(bn, bn + k, t);
        sp[0] = len;
        // The entries are cleared because the loop below adds the contribution of each component
        // to them.
        for (i64 c = 1; c < k; ++c)
            sp[c] = 0.0;
        // Summing u_c * grad m_c gives the gradient of |m|, which is what a collinear kernel
        // expects as the gradient of the spin density. The kinetic entry is projected in the same
        // way.
        for (int c = 0; c < 3; ++c) {
            const double u = sd * bm[c][0] * scale;
            mhat[zu(3 * i + c)] = u;
            for (i64 q = 1; q < k; ++q)
                sp[q] += u * bm[c][q];
        }
        *s.mx += w[i] * sd * bm[0][0];
        *s.my += w[i] * sd * bm[1][0];
        *s.mz += w[i] * sd * bm[2][0];
        if constexpr (fam == 2) {
            *s.tx += w[i] * st * bm[0][4];
            *s.ty += w[i] * st * bm[1][4];
            *s.tz += w[i] * st * bm[2][4];
        }
    }
    const i64 idens = half ? 1 : 0;
    // These take sums the dispatcher returns but the two-component results have no place for. The
    // vector sums above were formed from m itself, not from |m|.
    double spin = 0.0, rhov = 0.0, tspin = 0.0;
    constexpr i64 igwmode = 0;
    // For energies the dispatcher writes straight into out, and there is nothing to turn back, so
    // this branch returns and mhat goes unused.
    if constexpr (!pot) {
        if constexpr (fam == 0) {
            lda_u0(par, nfun, col.data(), w, out, *s.exc, *s.elec, spin, npts, ieout, *s.ex, *s.ec, idens,
                   par.hybc, par.hybx, par.hybhfx);
        } else if constexpr (fam == 1) {
            gga_u0({&par, nfun, idens, npts, col.data(), w, a, b, par.hybc, par.hybx, par.hybnlc, par.hybnlx,
                    par.hybhfx, igwmode, ieout},
                   {out, s.exc, nullptr, s.elec, &spin, s.ex, s.ec});
        } else {
            mgga_u0(par, nfun, col.data(), w, out, *s.exc, *s.tn, tspin, *s.elec, spin, npts, ieout, *s.ex,
                    *s.ec, idens, par.hybc, par.hybx, par.hybnlc, par.hybnlx, par.hybhfx);
        }
        return;
    } else {
        // Same layout as col: the block of the total density, then the spin block.
        std::vector<double> v(zu(2 * k * npts));
        if constexpr (fam == 0) {
            lda_u1(par, nfun, idens, col.data(), w, v.data(), *s.exc, rhov, *s.elec, spin, npts, *s.ex, *s.ec,
                   par.hybc, par.hybx, par.hybhfx);
        } else if constexpr (fam == 1) {
            // a spin channel at (or below) 1e-25 takes no part in the potential
            gga_u1({&par, nfun, idens, npts, col.data(), w, a, b, par.hybc, par.hybx, par.hybnlc, par.hybnlx,
                    par.hybhfx, igwmode, 0, true},
                   {v.data(), s.exc, &rhov, s.elec, &spin, s.ex, s.ec});
        } else {
            mgga_u1(par, nfun, idens, col.data(), w, v.data(), *s.exc, rhov, *s.tn, tspin, *s.elec, spin,
                    npts, *s.ex, *s.ec, par.hybc, par.hybx, par.hybnlc, par.hybnlx, par.hybhfx);
        }
        std::copy(v.begin(), v.begin() + k * npts, out);
        // blocks m_z, m_x, m_y
        const int comp[3] = {2, 0, 1};
        // The output order is n, m_z, m_x, m_y, so its first two blocks match those of dens. The
        // caller's array must hold 4 * k * npts values.
        for (int blk = 0; blk < 3; ++blk) {
            double* o = out + k * npts * (blk + 1);
            for (i64 i = 0; i < npts; ++i) {
                // One direction component scales every entry of the point's spin record. With m
                // along +z the m_z block receives the whole spin potential and the other two are
                // zero, as in a collinear calculation; a zero direction gives zero in all three.
                const double u = mhat[zu(3 * i + comp[blk])];
                for (i64 q = 0; q < k; ++q)
                    o[k * i + q] = u * v[zu(k * (npts + i) + q)];
            }
        }
    }
}

// Largest magnitude in x, or 0 for an empty array. idamax counts from one, hence the subtraction.
double absmax(const double* x, i64 n) {
    return n > 0 ? std::abs(x[zu(idamax(n, x, 1) - 1)]) : 0.0;
}

// A step of the pass between the "init" and "measure" of its timer, when timing is on.
template <class F> void timed(bool on, const char* name, F&& step) {
    if (on) timex("init", name);
    step();
    if (on) timex("measure", name);
}

// The whole pass over the grid for one family. Only potential == 1 builds matrices; otherwise it
// yields the energies and the integrated sums.
template <int fam> void xc2c(xc2c_args& a) {
    constexpr i64 k = fam == 0 ? 1 : (fam == 1 ? 4 : 5);
    static const char* const names[] = {"xc2c_lda", "xc2c_gga", "xc2c_mgga"};
    static const char* const whole_timer[] = {"dft_xcurhf", "xc2c_gga", "xc2c_mgga"};
    static const char* const fun_timer[] = {"dft_lda-fun", "dft_gga-fun", "dft_mgga-fun"};
    const bool build = a.potential == 1;
    const bool incr = a.incremental;
    // an energy-only call would write back, as new history records, the combinations it read
    if (incr && !build) quit(std::string("Incremental mode needs the potentials in <") + names[fam] + ">!");
    const bool tm = a.timing;
    if (tm) timex("init", whole_timer[fam]);
    // The object has a name so that it lives until the function returns; an unnamed temporary
    // would be destroyed at the end of this statement.
    const blas_thread_scope one_thread(1);
    std::ostream& out = handed_or_run_stream(a.out);
    const grid_shells& b = *a.shells;
    const dftpar& par = *a.par;
    const i64 nbf = b.nbf, ntri = nbf * (nbf + 1) / 2;
    // Offsets of the rows in a packed triangle, so that element (i, j) with j <= i lies at ioff +
    // j: for nbf = 3 they are 0, 1 and 3, in a triangle of 6 elements.
    std::vector<i64> ioff(zu(nbf));
    for (i64 i = 1; i <= nbf; ++i)
        ioff[zu(i - 1)] = i * (i - 1) / 2;
    // The batches add to these sums, so they must start from zero; they hold the result of this
    // pass alone.
    a.exc = a.ex = a.ec = a.elec = a.magx = a.magy = a.magz = 0.0;
    double tn = 0.0, tx = 0.0, ty = 0.0, tz = 0.0;
    // fpair holds two packed matrices one after the other. With keep set, the contributions are
    // added to what it already contains.
    if (build && !a.keep) std::fill(a.fpair, a.fpair + 2 * ntri, 0.0);
    const double t0 = screening_factor(nbf, a.screen_x);
    // The order here is n, z, x, y, which differs from the x, y, z order in eval2c; dmax follows
    // it, and the table named which further down translates.
    const double* mats[4] = {a.pn, a.pz, a.px, a.py};
    double dmax[4];
    for (int c = 0; c < 4; ++c)
        dmax[c] = absmax(mats[c], ntri) * (a.idens == 1 ? 0.5 : 1.0);
    // One selection of basis functions serves all four matrices, so its threshold follows the
    // largest element of any of them. The density step screens each matrix with its own maximum.
    const double d = std::max({dmax[0], dmax[1], dmax[2], dmax[3]});
    const double thrbas = 1.0e12 * a.qgrenze * t0 / d, thrden = 1.0e10 * a.dgrenze * t0,
                 throp = 1.0e8 * a.fgrenze * t0;
    // A batch size of zero or less is raised to one, so the arrays below are never sized to
    // nothing.
    const i64 bmax = std::max<i64>(a.batch, 1);
    batch_functions f;
    // dens: blocks n, m_z, then (second half) m_x, m_y; oper: blocks n, m_z, m_x, m_y. The batch arrays are
    // sized once for all functions and the largest batch, so that a run too big for memory stops here.
    std::vector<double> dens, oper, zwert, dzwert, dlocal;
    try {
        f.ibf.reserve(zu(nbf));
        f.fmax.reserve(zu(nbf));
        // Four blocks of k values per point at the largest batch: k = 5 and 100 points make 2000
        // values.
        dens.assign(zu(4 * k * bmax), 0.0);
        f.fval.reserve(zu(nbf * bmax));
        if (fam > 0) f.fgrad.reserve(zu(3 * nbf * bmax));
        zwert.assign(zu(nbf * bmax), 0.0);
        if (fam == 2) dzwert.assign(zu(3 * nbf * bmax), 0.0);
    } catch (const std::bad_alloc&) {
        static const char* const groups[] = {"iq, quasum, dens, val, zwert",
                                             "iq, quasum, dens, val, dval, zwert, ",
                                             "iq, quasum, dens, val, dval, zwert, "};
        quit(std::string("Allocation failure for ") + groups[fam] + " in <" + names[fam] + ">");
    }
    try {
        // The potential array is needed only when matrices are built. Its own try block lets the
        // message name it.
        if (build) oper.assign(zu(4 * k * bmax), 0.0);
    } catch (const std::bad_alloc&) {
        quit(std::string("Allocation failure for oper in <") + names[fam] + ">");
    }
    // Length of one history: two blocks of k values for each grid point, for example 8000 values
    // for GGA on 1000 points.
    const i64 nhalf = 2 * k * a.grid.ntotal;
    // the histories of the two halves: blocks n, m_z and blocks m_x, m_y
    std::optional<xc_increments> hist, hist_xy;
    try {
        hist.emplace(incr, a.icount, a.weights, a.unit_dens, a.unit_oper, nhalf);
        hist_xy.emplace(incr, a.icount_xy, a.weights_xy, a.unit_dens_xy, a.unit_oper_xy, nhalf);
    } catch (const std::bad_alloc&) {
        afail(1, "diff_dens, diff_oper", names[fam]);
    }
    onf_work ow;
    double scratch = 0.0;
    if (a.print_atoms) out << lstr("--- Population analysis based on Becke partitioning ---");

    // Positions that run on through all blocks: ipt counts grid points, hoff counts values within
    // one history half.
    i64 ipt = 0, hoff = 0;
    for (i64 ib = 0; ib < a.grid.nblocks; ++ib) {
        const i64 m = a.grid.nptcls[zu(ib)];
        // Remembers the sums at the start of the block, so that the block's own share can be
        // printed as a difference once its batches are done.
        const double e0 = a.elec, x0 = a.magx, y0 = a.magy, z0 = a.magz;
        i64 nb = 0, psize = 0;
        block_batches(m, bmax, nb, psize);
        for (i64 ibat = 0; ibat < nb; ++ibat) {
            // The last batch takes what is left: 250 points in 3 batches of 100 leave 250 - 2 *
            // 100 = 50.
            const i64 p = ibat + 1 < nb ? psize : m - (nb - 1) * psize;
            const double* pts = a.grid.xyz + 3 * ipt;
            const double* w = a.grid.w + ipt;
            timed(tm, "dft_getval", [&] {
                if constexpr (fam == 0) {
                    funct_1(pts, thrbas, p, b, f);
                } else {
                    funct_2(pts, thrbas, p, b, f);
                }
            });
            const i64 l = f.nsig, q = 2 * k * p;
            double* d1 = dens.data();
            // The second half always starts behind room for two full-size batches, while blocks
            // inside a half are packed by the actual p. With k = 4, bmax = 100 and p = 50, m_z
            // starts at 200 and m_x at 800.
            double* d2 = dens.data() + 2 * k * bmax;
            // Must run exactly once per batch on every path, including the early exits. A missed
            // call would pair all later batches with the wrong points, weights and history
            // records.
            auto advance = [&]() {
                ipt += p;
                hoff += q;
            };
            // Without significant functions the batch adds nothing, unless the run is incremental:
            // then it still goes through both histories and the kernels below.
            if (l == 0 && !incr) {
                advance();
                continue;
            }
            if (tm) timex("init", "dft_mkdmat");
            if (l == 0) {
                // The array still holds the previous batch, so it has to be cleared when no
                // density is built.
                std::fill(dens.begin(), dens.end(), 0.0);
            } else {
                // n, m_x, m_y, m_z
                double* targets[4] = {d1, d2, d2 + k * p, d1 + k * p};
                // Index into mats and dmax for each target, in the order n, m_x, m_y, m_z. The
                // targets put m_z behind n and m_y behind m_x, which is the layout eval2c reads.
                const int which[4] = {0, 2, 3, 1};
                for (int c = 0; c < 4; ++c) {
                    const double* pm = mats[which[c]];
                    const double dm = dmax[which[c]];
                    if constexpr (fam == 2) {
                        ondes_3(p, l, k, a.idens, ioff.data(), f.ibf.data(), f.fmax.data(), thrden,
                                a.tail_dens, dm, f.fval.data(), f.fgrad.data(), zwert.data(), dzwert.data(),
                                pm, targets[c], dlocal);
                    } else if constexpr (fam == 1) {
                        ondes_2(p, l, a.idens, ioff.data(), f.ibf.data(), f.fmax.data(), thrden, a.tail_dens,
                                dm, f.fval.data(), f.fgrad.data(), zwert.data(), pm, targets[c], dlocal);
                    } else {
                        ondes_1(p, l, a.idens, ioff.data(), f.ibf.data(), f.fmax.data(), thrden, a.tail_dens,
                                dm, f.fval.data(), zwert.data(), pm, targets[c], dlocal);
                    }
                }
            }
            if (tm) timex("measure", "dft_mkdmat");
            // Incremental runs cannot get here, since the entry check ends them when no potentials
            // are wanted, so the histories need no handling on this path.
            if (!build) {
                constexpr i64 ieout = 0;
                timed(tm, fun_timer[fam], [&] {
                    if constexpr (fam == 0) {
                        lda_2c_0(par, d1, w, &scratch, a.exc, a.elec, a.magx, a.magy, a.magz, p, ieout, d2,
                                 a.ex, a.ec, a.nfun);
                    } else if constexpr (fam == 1) {
                        gga_2c_0(par, d1, w, &scratch, a.exc, a.elec, a.magx, a.magy, a.magz, p, ieout, d2,
                                 a.ex, a.ec, a.nfun, a.hfscal, a.bscal);
                    } else {
                        mgga_2c_0(par, d1, w, &scratch, a.exc, a.elec, a.magx, a.magy, a.magz, p, ieout, d2,
                                  a.nfun, a.ex, a.ec, tn, tx, ty, tz);
                    }
                });
                advance();
                continue;
            }
            if (incr) {
                // Has to come between forming the densities and the kernels, because the kernels
                // read whatever the histories leave in d1 and d2.
                timed(tm, "dft_mkdens", [&] {
                    hist->density(hoff, q, d1);
                    hist_xy->density(hoff, q, d2);
                });
            }
            // Selects the half scale in eval2c, the one the energy path uses as well, so the
            // magnetisation sums of both paths agree.
            constexpr i64 iscale = 1;
            timed(tm, fun_timer[fam], [&] {
                if constexpr (fam == 0) {
                    lda_2c(par, d1, w, oper.data(), a.exc, a.elec, a.magx, a.magy, a.magz, p, d2, iscale,
                           a.ex, a.ec, a.nfun);
                } else if constexpr (fam == 1) {
                    gga_2c(par, d1, w, oper.data(), a.exc, a.elec, a.magx, a.magy, a.magz, p, d2, iscale,
                           a.ex, a.ec, a.nfun, a.hfscal, a.bscal);
                } else {
                    mgga_2c(par, d1, w, oper.data(), a.exc, a.elec, a.magx, a.magy, a.magz, p, d2, iscale,
                            a.nfun, a.ex, a.ec, tn, tx, ty, tz);
                }
            });
            // the potential history and the matrices share one timer
            if (tm) timex("init", "dft_mkfock");
            // Runs after the kernels and before the matrices, which are built from what it leaves
            // in oper. Unlike dens, oper is packed by the actual batch, so its second half starts
            // at q.
            if (incr) {
                hist->potential(hoff, q, oper.data());
                hist_xy->potential(hoff, q, oper.data() + q);
            }
            // A batch without functions has no matrix elements to add; in an incremental run its
            // records have been through the histories by now.
            if (l > 0) {
                // blocks n, m_z into the pair (sum and difference), m_x and m_y into their own matrices
                const double fac = fam == 2 ? 2.0 : 1.0;
                // block is the first potential block to use, count the number of matrices it goes
                // into, and s1 the factor given beside the fixed 1.0. The density block enters
                // both matrices of the pair with factors 1 and 1, m_z with -1 and 1.
                struct target {
                    i64 block, count;
                    double s1;
                    double* mat;
                } tg[4] = {{0, 2, 1.0, a.fpair}, {2, 1, 1.0, a.fx}, {3, 1, 1.0, a.fy}, {1, 2, -1.0, a.fpair}};
                for (const target& t : tg) {
                    const double* v = oper.data() + t.block * k * p;
                    // floored like the densities, so that an empty block gives a finite threshold
                    const double thr = throp / std::max(fac * absmax(v, k * p), 1e-23);
                    if constexpr (fam == 2) {
                        onf_3(ntri, t.count, p, l, ioff.data(), f.ibf.data(), f.fmax.data(), thr, t.s1, 1.0,
                              a.tail_oper, f.fval.data(), f.fgrad.data(), v, t.mat, ow);
                    } else if constexpr (fam == 1) {
                        onf_2(ntri, t.count, p, l, ioff.data(), f.ibf.data(), f.fmax.data(), thr, t.s1, 1.0,
                              a.tail_oper, f.fval.data(), f.fgrad.data(), v, t.mat, ow);
                    } else {
                        onf_1(ntri, t.count, p, l, ioff.data(), f.ibf.data(), f.fmax.data(), thr, t.s1, 1.0,
                              a.tail_oper, f.fval.data(), v, t.mat, ow);
                    }
                }
            }
            if (tm) timex("measure", "dft_mkfock");
            advance();
        }
        if (a.print_atoms) {
            // Share of this block alone. The factor 0.5 turns a magnetisation into a spin, so one
            // unpaired electron along z gives 0.5; the m_x, m_y and m_z labels of the other
            // families print these halved values too.
            const double de = a.elec - e0, mx = 0.5 * (a.magx - x0), my = 0.5 * (a.magy - y0),
                         mz = 0.5 * (a.magz - z0);
            out << lstr(" -------- Atom", ib + 1, "--------");
            if constexpr (fam == 1) {
                const std::string i = std::to_string(ib + 1);
                out << fstr("(a,f17.11)", " number of electrons of atom " + i + ": ", de);
                out << fstr("(a,f19.11)", " S_x(" + i + ")  : ", mx);
                out << fstr("(a,f19.11)", " S_y(" + i + ")  : ", my);
                out << fstr("(a,f19.11)", " S_z(" + i + ")  : ", mz);
                // Length of the summed vector, not the sum of local lengths: regions of opposite
                // magnetisation within one atom cancel.
                out << fstr("(a,f19.11)", " Ns(" + i + ")   : ", std::sqrt(mx * mx + my * my + mz * mz));
            } else {
                out << fstr("(a,f17.11)", " number of electrons : ", de);
                out << fstr("(a,f19.11)", " m_x : ", mx);
                out << fstr("(a,f19.11)", " m_y : ", my);
                out << fstr("(a,f19.11)", " m_z : ", mz);
            }
        }
    }
    // Done once after the loop, when the records of all batches have been through both histories.
    if (incr) {
        timed(tm, "dft_mkdens", [&] {
            hist->save_density();
            hist_xy->save_density();
        });
        timed(tm, "dft_mkfock", [&] {
            hist->save_potential();
            hist_xy->save_potential();
        });
    }
    if (tm) timex("measure", whole_timer[fam]);
}

} // namespace

void lda_2c_0(const dftpar& par, const double* dens, const double* wght, double* eout, double& exc,
              double& elec, double& magx, double& magy, double& magz, i64 npts, i64 ieout, const double* dmag,
              double& ex, double& ec, i64 nfun) {
    // The 1 passed for iscale has no effect, as the energy path always uses the half scale. The
    // two zeros stand for a and b, which only the GGA calls read.
    eval2c<0, false>(par, dens, dmag, wght, eout, {&exc, &elec, &magx, &magy, &magz, &ex, &ec}, npts, ieout,
                     1, nfun, 0.0, 0.0, "lda_2c_0");
}

void gga_2c_0(const dftpar& par, const double* dens, const double* wght, double* eout, double& exc,
              double& elec, double& magx, double& magy, double& magz, i64 npts, i64 ieout, const double* dmag,
              double& ex, double& ec, i64 nfun, double a, double b) {
    eval2c<1, false>(par, dens, dmag, wght, eout, {&exc, &elec, &magx, &magy, &magz, &ex, &ec}, npts, ieout,
                     1, nfun, a, b, "gga_2c_0");
}

void mgga_2c_0(const dftpar& par, const double* dens, const double* wght, double* eout, double& exc,
               double& elec, double& magx, double& magy, double& magz, i64 npts, i64 ieout,
               const double* dmag, i64 nfun, double& ex, double& ec, double& tn, double& tx, double& ty,
               double& tz) {
    // Also passes the four kinetic sums. In the meta-GGA functions nfun comes before ex and ec,
    // while the LDA and GGA ones take it after them.
    eval2c<2, false>(par, dens, dmag, wght, eout,
                     {&exc, &elec, &magx, &magy, &magz, &ex, &ec, &tn, &tx, &ty, &tz}, npts, ieout, 1, nfun,
                     0.0, 0.0, "mgga_2c_0");
}

void lda_2c(const dftpar& par, const double* dens, const double* wght, double* vout, double& exc,
            double& elec, double& magx, double& magy, double& magz, i64 npts, const double* dmag, i64 iscale,
            double& ex, double& ec, i64 nfun) {
    // vout receives four blocks of npts values in the order n, m_z, m_x, m_y. The 0 is ieout,
    // which the potential path does not use.
    eval2c<0, true>(par, dens, dmag, wght, vout, {&exc, &elec, &magx, &magy, &magz, &ex, &ec}, npts, 0,
                    iscale, nfun, 0.0, 0.0, "lda_2c");
}

void gga_2c(const dftpar& par, const double* dens, const double* wght, double* vout, double& exc,
            double& elec, double& magx, double& magy, double& magz, i64 npts, const double* dmag, i64 iscale,
            double& ex, double& ec, i64 nfun, double a, double b) {
    // An iscale other than 1 changes the factor of the magnetisation sums from 0.5 to 2.
    eval2c<1, true>(par, dens, dmag, wght, vout, {&exc, &elec, &magx, &magy, &magz, &ex, &ec}, npts, 0,
                    iscale, nfun, a, b, "gga_2c");
}

void mgga_2c(const dftpar& par, const double* dens, const double* wght, double* vout, double& exc,
             double& elec, double& magx, double& magy, double& magz, i64 npts, const double* dmag, i64 iscale,
             i64 nfun, double& ex, double& ec, double& tn, double& tx, double& ty, double& tz) {
    // The kinetic sums are scaled separately: by 0.25 when iscale is 1 and by 1 otherwise.
    eval2c<2, true>(par, dens, dmag, wght, vout,
                    {&exc, &elec, &magx, &magy, &magz, &ex, &ec, &tn, &tx, &ty, &tz}, npts, 0, iscale, nfun,
                    0.0, 0.0, "mgga_2c");
}

// The three entry points fix the family at compile time, so each instance contains only its own
// kernel and matrix calls.
void xc2c_lda(xc2c_args& a) {
    xc2c<0>(a);
}

void xc2c_gga(xc2c_args& a) {
    xc2c<1>(a);
}

void xc2c_mgga(xc2c_args& a) {
    xc2c<2>(a);
}

} // namespace qx

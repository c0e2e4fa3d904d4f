/*
 * Integrates an exchange-correlation functional over a grid of points and, on request, builds its
 * potential matrix. One driver template serves LDA, GGA and meta-GGA: the grid is cut into
 * batches, and each goes from basis function values through density and functional to matrix terms
 * and sums. Batches run in a plain loop or as shares on several threads, which work on private
 * copies that are added up afterwards. In incremental runs the history object turns the density
 * change into the full density before the functional and the potential into its change after it,
 * and is saved once the last batch is done.
 */
#include "dftlib/xc_drivers.hpp"
#include "dftlib/run_stream.hpp"

#include "algebralib/lapack.hpp"
#include "dftlib/xc_batch_matrices.hpp"
#include "dftlib/xc_cross_terms.hpp"
#include "dftlib/xc_dispatch.hpp"
#include "dftlib/xc_history.hpp"
#include "pdummylib/blas_threads.hpp"
#include "pdummylib/thread_team.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/omp_threads.hpp"
#include "utilib/quit.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <functional>
#include <new>
#include <ostream>
#include <vector>

namespace qx {

namespace {

using i64 = std::int64_t;

// Meant for counts and indices that are not negative; a negative value would wrap to a huge size.
std::size_t zu(i64 i) {
    return static_cast<std::size_t>(i);
}

// fam 0 LDA, 1 GGA, 2 meta-GGA.
// The closing lines of a meta-GGA pass: electron number, spin density, energy and the kinetic terms.
void print_mgga_summary(std::ostream& out, const xc_driver_args& a) {
    // The totals are read from a, so this has to run after store_sums and after the closed-shell
    // doubling.
    static const char* const fmt = "(tr1,2a,g23.16,/)";
    out << fstr(fmt, "Integrated total ", "  density: ", a.elec_a);
    if (a.nspin == 2) out << fstr(fmt, "Integrated spin  ", "  density: ", a.elec_b);
    out << fstr(fmt, "Ground state exchange-correlation", " energy : ", a.exc);
    out << fstr(fmt, "Integrated total ", "  kinetic energy: ", a.tkin);
    if (a.nspin == 2) out << fstr(fmt, "Integrated difference  ", "  kinetic energy: ", a.tkin_spin);
}

// The integrated quantities of a pass, or of one share of it.
struct xc_sums {
    // sums_of fills these fields by position, so their order must match its list. A new field also
    // has to be added to add and store_sums, or it is lost when shares are merged.
    double exc = 0.0, rhov = 0.0, elec_a = 0.0, elec_b = 0.0, ex = 0.0, ec = 0.0, tkin = 0.0, tkin_spin = 0.0;
    void add(const xc_sums& o) {
        exc += o.exc;
        rhov += o.rhov;
        elec_a += o.elec_a;
        elec_b += o.elec_b;
        ex += o.ex;
        ec += o.ec;
        tkin += o.tkin;
        tkin_spin += o.tkin_spin;
    }
};

xc_sums sums_of(const xc_driver_args& a) {
    return {a.exc, a.rhov, a.elec_a, a.elec_b, a.ex, a.ec, a.tkin, a.tkin_spin};
}

// Overwrites instead of adding, because the driver's running total already starts from the values
// in a.
void store_sums(xc_driver_args& a, const xc_sums& s) {
    a.exc = s.exc;
    a.rhov = s.rhov;
    a.elec_a = s.elec_a;
    a.elec_b = s.elec_b;
    a.ex = s.ex;
    a.ec = s.ec;
    a.tkin = s.tkin;
    a.tkin_spin = s.tkin_spin;
}

// The work arrays of one thread, sized once for the largest batch.
struct xc_thread_work {
    batch_functions f;
    // Spin blocks are spaced by the current batch's p, not by bmax, so a shorter batch packs its
    // data at the front and the sizes set below are upper limits. copy starts empty and gets its
    // size in xc_increments::density.
    std::vector<double> dens, oper, zwert, dzwert, dlocal, zwerta, copy;
    onf_work ow;
    double scratch = 0.0; // per-point energies are not requested
    xc_thread_work(i64 nq, i64 nspin, i64 nbf, i64 bmax, bool mgga, bool cross)
        : dens(zu(nq * nspin * bmax)), oper(zu(nq * nspin * bmax)), zwert(zu(nbf * bmax * nspin)),
          dzwert(mgga ? zu(3 * nbf * bmax * nspin) : 0), zwerta(cross ? zu(nbf * bmax) : 0) {}
};

template <int fam> void xc_driver(xc_driver_args& a) {
    constexpr bool gga = fam == 1, mgga = fam == 2;
    // Values per point and spin in dens and oper. An open-shell GGA batch of 100 points uses 4 * 2
    // * 100 = 800 of them.
    constexpr i64 nq = mgga ? 5 : (gga ? 4 : 1);
    // the batch products are far too small for a threaded BLAS: the threads share out the batches
    const blas_thread_scope one_thread(1);
    std::ostream& out = handed_or_run_stream(a.out);
    const grid_shells& b = *a.shells;
    const dftpar& par = *a.par;
    // Matrices are packed triangles: 4 functions give ntri = 10, and ioff becomes 0, 1, 3, 6, the
    // start of each row.
    const i64 nbf = b.nbf, ntri = nbf * (nbf + 1) / 2, nspin = a.nspin;
    std::vector<i64> ioff(zu(nbf));
    for (i64 i = 1; i <= nbf; ++i)
        ioff[zu(i - 1)] = i * (i - 1) / 2;
    const bool build = a.potential == 1;
    const bool incr = a.incremental;
    // In task mode the sums and the matrix keep what the caller handed in, so successive calls can
    // each add their piece of the grid.
    if (!a.task_mode) {
        a.exc = a.rhov = a.elec_a = a.elec_b = a.ex = a.ec = a.tkin = a.tkin_spin = 0.0;
        if (!a.accumulate && build) std::fill(a.fmat, a.fmat + ntri * nspin, 0.0);
    }
    // Arrays memory cannot hold stop the run naming them and the driver.
    const char* const routine = fam == 0 ? "xcurhf" : (gga ? "xcrhf" : "xcmrhf");
    const char* const arrays = fam == 0 ? "iq,quasum,dens,oper,val,zwert"
                                        : (gga ? "iq,quasum, dens, oper, val, dval, zwert"
                                               : "iq,quasum,dens,oper,val,dval,zwert,dzwert");
    // The record spans the whole grid rather than one batch, since each batch finds its own
    // stretch through doff.
    const auto history_of = [&] {
        try {
            return xc_increments(a, nq * nspin * a.grid.ntotal);
        } catch (const std::bad_alloc&) {
            afail(1, "diff_dens, diff_oper", routine);
        }
    };
    const auto work_of = [&] {
        try {
            return xc_thread_work(nq, nspin, nbf, std::max<i64>(a.batch, 1), mgga, a.cross != nullptr);
        } catch (const std::bad_alloc&) {
            afail(1, arrays, routine);
        }
    };
    xc_increments history = history_of();
    const xc_screening sc = screening_of(a, nbf);
    const double thrbas = sc.thrbas, thrden = sc.thrden, throp = sc.throp, da = sc.da, db = sc.db;
    const i64 bmax = std::max<i64>(a.batch, 1);
    // operator terms: the atom of every basis function
    std::vector<i64> atom_of;
    // Repeats each shell's atom once per function: shells of 1 and 3 functions on atoms 1 and 2
    // give 1, 2, 2, 2. The list stays empty when no operator terms are wanted.
    if (a.cross) {
        for (i64 k = 0; k < b.nshell; ++k)
            atom_of.insert(atom_of.end(), zu(b.shlnfun[zu(k)]), b.shlatom[zu(k)]);
    }

    const std::vector<xc_batch_task> tasks = grid_batches(a, bmax, nq * nspin);
    const i64 nblocks = a.task_mode ? 1 : a.grid.nblocks;

    // One batch: its densities, functional, and its terms of the matrix mat (fmat or the operator terms)
    // and of the sums s.
    auto run_batch = [&](const xc_batch_task& t, xc_thread_work& wk, xc_sums& s, double* mat) {
        const i64 p = t.p, ipt = t.ipt, doff = t.doff;
        batch_functions& f = wk.f;
        std::vector<double>& dens = wk.dens;
        std::vector<double>& oper = wk.oper;
        const double* pts = a.grid.xyz + 3 * ipt;
        const double* w = a.grid.w + ipt;
        // GGA and meta-GGA also need the gradients of the basis functions. The cutoff falls as the
        // largest density element grows: thrbas = 1e-6 with an element of 10 gives 1e-7.
        if constexpr (gga || mgga) {
            funct_2(pts, thrbas / std::max(da, db), p, b, f);
        } else {
            funct_1(pts, thrbas / std::max(da, db), p, b, f);
        }
        const i64 l = f.nsig;
        const i64 q = nq * nspin * p;
        // No basis function matters at these points. An ordinary pass skips them, but an
        // incremental one goes on with a zero change, because the density stored from earlier
        // steps may still be nonzero here.
        if (l == 0 && !incr) return;
        if (l == 0) {
            std::fill(dens.begin(), dens.begin() + q, 0.0);
        } else {
            for (i64 sp = 0; sp < nspin; ++sp) {
                const double* pm = sp == 0 ? a.dens1 : a.dens2;
                double* zw = wk.zwert.data() + sp * p * l;
                if constexpr (mgga) {
                    ondes_3(p, l, nq, a.idens, ioff.data(), f.ibf.data(), f.fmax.data(), thrden, a.tail_dens,
                            sp == 0 ? da : db, f.fval.data(), f.fgrad.data(), zw,
                            wk.dzwert.data() + 3 * sp * p * l, pm, dens.data() + sp * nq * p, wk.dlocal);
                } else if constexpr (gga) {
                    ondes_2(p, l, a.idens, ioff.data(), f.ibf.data(), f.fmax.data(), thrden, a.tail_dens,
                            sp == 0 ? da : db, f.fval.data(), f.fgrad.data(), zw, pm,
                            dens.data() + sp * nq * p, wk.dlocal);
                } else {
                    ondes_1(p, l, a.idens, ioff.data(), f.ibf.data(), f.fmax.data(), thrden, a.tail_dens,
                            sp == 0 ? da : db, f.fval.data(), zw, pm, dens.data() + sp * nq * p, wk.dlocal);
                }
            }
        }
        double* scratch = &wk.scratch;
        // An energy-only pass returns before any matrix work, so mat is not touched and may point
        // to an empty array.
        if (!build) {
            constexpr i64 ieout = 0;
            if constexpr (mgga) {
                if (nspin == 1) {
                    mgga_r0(par, a.nfun, dens.data(), w, scratch, s.exc, s.tkin, s.elec_a, p, ieout, s.ex,
                            s.ec, a.idens, a.hybc, a.hybx, a.hybnlc, a.hybnlx, a.hybhfx);
                } else {
                    mgga_u0(par, a.nfun, dens.data(), w, scratch, s.exc, s.tkin, s.tkin_spin, s.elec_a,
                            s.elec_b, p, ieout, s.ex, s.ec, a.idens, a.hybc, a.hybx, a.hybnlc, a.hybnlx,
                            a.hybhfx);
                }
            } else if constexpr (gga) {
                if (nspin == 1) {
                    gga_r0(par, a.nfun, dens.data(), w, scratch, s.exc, s.elec_a, p, ieout, s.ex, s.ec,
                           a.idens, a.hfscal, a.bscal, a.hybc, a.hybx, a.hybnlc, a.hybnlx, a.hybhfx,
                           a.igwmode);
                } else {
                    gga_u0({&par, a.nfun, a.idens, p, dens.data(), w, a.hfscal, a.bscal, a.hybc, a.hybx,
                            a.hybnlc, a.hybnlx, a.hybhfx, a.igwmode, ieout},
                           {scratch, &s.exc, nullptr, &s.elec_a, &s.elec_b, &s.ex, &s.ec});
                }
            } else {
                if (nspin == 1) {
                    lda_r0(par, a.nfun, dens.data(), w, scratch, s.exc, s.elec_a, p, ieout, s.ex, s.ec,
                           a.idens, a.hybc, a.hybx, a.hybhfx);
                } else {
                    lda_u0(par, a.nfun, dens.data(), w, scratch, s.exc, s.elec_a, s.elec_b, p, ieout, s.ex,
                           s.ec, a.idens, a.hybc, a.hybx, a.hybhfx);
                }
            }
            return;
        }
        // From here on dens holds the full density. The functional is not linear, so evaluating it
        // on the change alone would give neither the right energy nor the right potential.
        if (incr) history.density(doff, q, dens.data(), wk.copy);
        if constexpr (mgga) {
            if (nspin == 1) {
                mgga_r1(par, a.nfun, a.idens, dens.data(), w, oper.data(), s.exc, s.rhov, s.tkin, s.elec_a, p,
                        s.ex, s.ec, a.hybc, a.hybx, a.hybnlc, a.hybnlx, a.hybhfx);
            } else {
                mgga_u1(par, a.nfun, a.idens, dens.data(), w, oper.data(), s.exc, s.rhov, s.tkin, s.tkin_spin,
                        s.elec_a, s.elec_b, p, s.ex, s.ec, a.hybc, a.hybx, a.hybnlc, a.hybnlx, a.hybhfx);
            }
        } else if constexpr (gga) {
            if (nspin == 1) {
                gga_r1(par, a.nfun, a.idens, a.hfscal, a.bscal, dens.data(), w, oper.data(), s.exc, s.rhov,
                       s.elec_a, p, s.ex, s.ec, a.hybc, a.hybx, a.hybnlc, a.hybnlx, a.hybhfx, a.igwmode);
            } else {
                gga_u1({&par, a.nfun, a.idens, p, dens.data(), w, a.hfscal, a.bscal, a.hybc, a.hybx, a.hybnlc,
                        a.hybnlx, a.hybhfx, a.igwmode},
                       {oper.data(), &s.exc, &s.rhov, &s.elec_a, &s.elec_b, &s.ex, &s.ec});
            }
        } else {
            if (nspin == 1) {
                lda_r1(par, a.nfun, a.idens, dens.data(), w, oper.data(), s.exc, s.rhov, s.elec_a, p, s.ex,
                       s.ec, a.hybc, a.hybx, a.hybhfx);
            } else {
                lda_u1(par, a.nfun, a.idens, dens.data(), w, oper.data(), s.exc, s.rhov, s.elec_a, s.elec_b,
                       p, s.ex, s.ec, a.hybc, a.hybx, a.hybhfx);
            }
        }
        // Has to sit between the functional, which writes the full potential, and the matrix
        // kernels below, which are to see only its change.
        if (incr) history.potential(doff, q, oper.data());
        if (l > 0 && a.cross) {
            // operator terms in place of the matrix: the first spin's potential only
            std::vector<double>& zwerta = wk.zwerta;
            // Functions under the limit are skipped in the loop, so without this fill they would
            // keep values from the batch before.
            std::fill(zwerta.begin(), zwerta.begin() + p * l, 0.0);
            for (i64 i = 0; i < l; ++i) {
                if (!(f.fmax[zu(i)] > a.qgrenze)) continue;
                for (i64 k = 0; k < p; ++k)
                    zwerta[zu(i * p + k)] = 2.0 * oper[zu(nq * k)] * f.fval[zu(i * p + k)];
            }
            if constexpr (mgga) {
                csmoper(ntri, f.fmax.data(), a.fgrenze, p, zwerta.data(), f.fval.data(), f.ibf.data(),
                        oper.data(), f.fgrad.data(), l, mat, ipt, a.grid.xyz, atom_of.data(), b.xyzat.data());
            } else if constexpr (gga) {
                csgroper(ntri, f.fmax.data(), a.fgrenze, p, zwerta.data(), f.fval.data(), f.ibf.data(),
                         oper.data(), f.fgrad.data(), l, mat, ipt, a.grid.xyz, atom_of.data(),
                         b.xyzat.data());
            } else {
                csloper(ntri, f.fmax.data(), a.fgrenze, p, zwerta.data(), f.fval.data(), f.ibf.data(), l, mat,
                        ipt, a.grid.xyz, atom_of.data(), b.xyzat.data());
            }
        } else if (l > 0) {
            for (i64 sp = 0; sp < nspin; ++sp) {
                const double* v = oper.data() + sp * nq * p;
                // idamax counts from 1, hence the - 1. The maximum is taken over all nq values of
                // this spin's points.
                const double vmax = std::abs(v[zu(idamax(nq * p, v, 1) - 1)]);
                // A larger potential lowers the cutoff, so that weaker basis functions are still
                // kept: throp = 1e-8 and vmax = 5 give 1e-9.
                const double thr = throp / (2.0 * vmax);
                // Both spins pass the whole of mat; the sign, not a pointer offset, tells the
                // kernel which spin's potential v holds.
                const double sg = sp == 0 ? 1.0 : -1.0;
                if constexpr (mgga) {
                    onf_3(ntri, nspin, p, l, ioff.data(), f.ibf.data(), f.fmax.data(), thr, sg, 1.0,
                          a.tail_oper, f.fval.data(), f.fgrad.data(), v, mat, wk.ow);
                } else if constexpr (gga) {
                    onf_2(ntri, nspin, p, l, ioff.data(), f.ibf.data(), f.fmax.data(), thr, sg, 1.0,
                          a.tail_oper, f.fval.data(), f.fgrad.data(), v, mat, wk.ow);
                } else {
                    onf_1(ntri, nspin, p, l, ioff.data(), f.ibf.data(), f.fmax.data(), thr, sg, 1.0,
                          a.tail_oper, f.fval.data(), v, mat, wk.ow);
                }
            }
        }
    };

    // the meta-GGA lines count the closed-shell matrix as it stands
    const double cs = mgga ? 1.0 : 2.0;
    // Callers take the difference of two readings of a running sum, which gives the electrons of
    // just the batches in between.
    auto electrons = [&](const xc_sums& s) { return nspin == 1 ? cs * s.elec_a : s.elec_a + s.elec_b; };
    auto print_block = [&](i64 ib, double count) {
        out << fstr(mgga ? "(a,g17.11,a,i4)" : "(a,f17.11,a,i4)", " number of electrons: ", count,
                    " of atom ", ib + 1);
    };
    const bool per_block = a.print >= 2 && !a.task_mode;
    // Unlike fmat, the operator-term array is not cleared by this driver.
    double* mat = a.cross ? a.cross : a.fmat;
    const i64 ntask = static_cast<i64>(tasks.size());
    // the XCFun route keeps its batch state in one place: it stays on one thread
    const i64 nt = a.task_mode || par.usexcfun ? 1 : xc_thread_count(ntask);
    // Starts from a's own sums: zero after the reset above, or the earlier pieces in task mode.
    xc_sums total = sums_of(a);
    if (nt <= 1) {
        xc_thread_work wk = work_of();
        // k runs on across the blocks, which works because the tasks are listed in block order. A
        // block without points has no task and prints no line.
        std::size_t k = 0;
        for (i64 ib = 0; ib < nblocks; ++ib) {
            const double before = electrons(total);
            bool any = false;
            for (; k < tasks.size() && tasks[k].block == ib; ++k) {
                run_batch(tasks[k], wk, total, mat);
                any = true;
            }
            if (per_block && any) print_block(ib, electrons(total) - before);
        }
    } else {
        // Size of one private matrix: three triangles for operator terms, one per spin for the
        // plain matrix, none for an energy-only pass.
        const i64 nmat = !build ? 0 : (a.cross ? 3 * ntri : ntri * nspin);
        std::vector<xc_thread_work> work;
        // All work arrays are allocated here, before any share starts, so a failed allocation is
        // reported from the calling thread.
        work.reserve(zu(nt));
        for (i64 t = 0; t < nt; ++t)
            work.push_back(work_of());
        std::vector<std::vector<double>> part(zu(nt), std::vector<double>(zu(nmat)));
        std::vector<double> count(per_block ? tasks.size() : 0);
        std::vector<xc_sums> share_sums(zu(nt));
        xc_run_shares(
            ntask, nt,
            [&](i64 t) {
                // One thread may take several shares in turn, and each is added to the result
                // separately. Without this reset the earlier share would be counted again.
                std::fill(part[zu(t)].begin(), part[zu(t)].end(), 0.0);
                share_sums[zu(t)] = xc_sums{};
            },
            [&](i64 k, i64 t) {
                xc_sums& s = share_sums[zu(t)];
                // s belongs to this thread's current share, so the difference is this batch's
                // count whatever the other threads are doing.
                const double before = electrons(s);
                run_batch(tasks[zu(k)], work[zu(t)], s, part[zu(t)].data());
                if (per_block) count[zu(k)] = electrons(s) - before;
            },
            [&](i64 t) {
                // mat and total are shared and not locked here, so this step relies on the
                // reductions being run one at a time.
                if (nmat > 0) daxpy(nmat, 1.0, part[zu(t)].data(), 1, mat, 1);
                total.add(share_sums[zu(t)]);
            });
        if (per_block) {
            // Batches of one block are spread over several shares, so its count is complete only
            // now; printing here also keeps the lines in block order.
            std::size_t k = 0;
            for (i64 ib = 0; ib < nblocks; ++ib) {
                double c = 0.0;
                bool any = false;
                for (; k < tasks.size() && tasks[k].block == ib; ++k) {
                    c += count[k];
                    any = true;
                }
                if (any) print_block(ib, c);
            }
        }
    }
    store_sums(a, total);
    // The closed-shell sums count half the electrons, so 5.0 becomes 10.0. A task-mode call leaves
    // them alone, because the next call starts from these values and would double the earlier
    // pieces again.
    if (nspin == 1 && !a.task_mode) {
        a.elec_a *= 2.0;
        if constexpr (mgga) a.tkin *= 2.0;
    }
    if constexpr (mgga) {
        if (a.print >= 2 && !a.task_mode) print_mgga_summary(out, a);
    }
    if (a.debug || (gga && a.print >= 2)) {
        std::ofstream(xc_debug_file_25, std::ios::app) << lstr(a.elec_a, a.tag);
        std::ofstream(xc_debug_file_27, std::ios::app) << lstr(a.exc, a.tag);
        out << lstr("e-Zahl, rho:", a.elec_a, a.tag) << lstr("Exc, rho   :", a.exc, a.tag);
    }
    // Writes whole-grid arrays, so every batch must have put its stretch in place first.
    if (incr) history.save();
}

} // namespace

// For 100 functions and screen_x = 30 this is 3 * exp(-30), about 2.8e-13. A small screen_x runs
// into the cap of 1e-10.
double screening_factor(i64 nbf, double screen_x) {
    return std::min(0.03 * double(nbf) * std::exp(-screen_x), 1.0e-10);
}

// With the factor at its cap of 1e-10 the thresholds reach their largest values: 100 * qgrenze, 1
// * dgrenze and 0.01 * fgrenze. A smaller factor tightens all three in proportion.
xc_screening screening_of(const xc_driver_args& a, i64 nbf) {
    const double s = screening_factor(nbf, a.screen_x);
    xc_screening sc;
    sc.thrbas = 1.0e12 * s * a.qgrenze;
    sc.thrden = 1.0e10 * s * a.dgrenze;
    sc.throp = 1.0e8 * s * a.fgrenze;
    sc.da = a.dmax1;
    // With one spin db repeats da, so taking the larger of the two is valid in both cases.
    sc.db = a.nspin == 2 ? a.dmax2 : a.dmax1;
    if (a.idens == 1) {
        sc.da *= 0.5;
        sc.db *= 0.5;
    }
    return sc;
}

xc_increments::xc_increments(const xc_driver_args& a, i64 nrec)
    : xc_increments(a.incremental, a.icount, a.weights, a.unit_dens, a.unit_oper, nrec) {}

// Only the pointer to weights is kept, and the save methods use it again, so the array must
// outlive this object. Without incremental the buffers stay empty, and density and potential must
// not be called.
xc_increments::xc_increments(bool incremental, i64 icount, const double* weights, i64 unit_dens,
                             i64 unit_oper, i64 nrec)
    : icount_(icount), weights_(weights), unit_dens_(unit_dens), unit_oper_(unit_oper), nrec_(nrec) {
    if (!incremental) return;
    dens_.assign(zu(nrec), 0.0);
    oper_.assign(zu(nrec), 0.0);
    // The first step has no earlier records, so its buffers stay zero. The potential is read with
    // factor -1, which lets potential() subtract the earlier steps by a plain addition.
    if (icount > 1) {
        rw_diff_array(dens_.data(), weights, 1.0, false, nrec, icount, unit_dens);
        rw_diff_array(oper_.data(), weights, -1.0, false, nrec, icount, unit_oper);
    }
}

// Uses the member copy_, so two threads must not call this form at the same time; the overload
// below takes a buffer from the caller.
void xc_increments::density(i64 off, i64 q, double* dens) {
    density(off, q, dens, copy_);
}

// With 0.7 stored and a change of 0.1, dens leaves as 0.8 and the buffer holds 0.1 for saving. The
// old values are copied aside first because the buffer is overwritten before they are added. A
// second call for the same stretch would add the change, not the earlier density.
void xc_increments::density(i64 off, i64 q, double* dens, std::vector<double>& copy) {
    // the matrices passed are this step's change: the functional sees the stored density plus it
    double* stored = dens_.data() + off;
    if (icount_ > 1) copy.assign(stored, stored + q);
    std::copy(dens, dens + q, stored);
    if (icount_ > 1) daxpy(q, 1.0, copy.data(), 1, dens, 1);
}

// With -2.0 stored and a new potential of 2.5, oper leaves as 0.5, and that change replaces the
// stored value.
void xc_increments::potential(i64 off, i64 q, double* oper) {
    // stored: minus the potential of the earlier steps; the matrix gets the change only
    double* stored = oper_.data() + off;
    if (icount_ > 1) daxpy(q, 1.0, stored, 1, oper, 1);
    std::copy(oper, oper + q, stored);
}

void xc_increments::save() {
    save_density();
    save_potential();
}

// What is written is this step's change, not the full density, for the stretches that went through
// density().
void xc_increments::save_density() {
    rw_diff_array(dens_.data(), weights_, 1.0, true, nrec_, icount_, unit_dens_);
}

void xc_increments::save_potential() {
    rw_diff_array(oper_.data(), weights_, 1.0, true, nrec_, icount_, unit_oper_);
}

// Splits m points into the fewest batches of at most b, then evens out their size: m = 9 and b = 4
// give 3 batches of 3 instead of 4, 4, 1. b must be at least 1, which the driver ensures through
// bmax.
void block_batches(i64 m, i64 b, i64& count, i64& size) {
    if (m <= 0) {
        count = 0;
        size = 0;
        return;
    }
    count = (m - 1) / b + 1;
    size = (m - 1) / count + 1;
}

// Batches never cross a block boundary. ipt counts points, while doff counts stored values and so
// moves by nrec per point.
std::vector<xc_batch_task> grid_batches(const xc_driver_args& a, i64 bmax, i64 nrec) {
    std::vector<xc_batch_task> tasks;
    i64 ipt = a.task_mode ? a.task_offset : 0, doff = 0;
    const i64 nblocks = a.task_mode ? 1 : a.grid.nblocks;
    for (i64 ib = 0; ib < nblocks; ++ib) {
        const i64 m = a.task_mode ? a.task_npts : a.grid.nptcls[zu(ib)];
        i64 nb = 0, psize = 0;
        block_batches(m, bmax, nb, psize);
        for (i64 ibat = 0; ibat < nb; ++ibat) {
            // The last batch takes the remainder: 10 points with a limit of 4 give 4, 4, 2. It is
            // never empty, because the batches before it hold fewer than m points together.
            const i64 p = ibat + 1 < nb ? psize : m - (nb - 1) * psize;
            tasks.push_back({ipt, doff, p, ib});
            ipt += p;
            doff += nrec * p;
        }
    }
    return tasks;
}

i64 xc_thread_count(i64 nbatch) {
    // two batches a thread at least; inside a parallel region the caller's thread does it all
    if (in_parallel()) return 1;
    // 7 batches allow at most 3 threads; a single batch gives 0, which is raised to 1.
    return std::max<i64>(1, std::min({run_threads(), xc_shares, nbatch / 2}));
}

// Share s takes batches s, s + xc_shares, s + 2 * xc_shares and so on. The split depends on
// xc_shares and not on nt, so a batch stays in the same share whatever the number of threads. A
// share beyond the last batch is cleared and reduced with nothing in it.
void xc_run_shares(i64 nbatch, i64 nt, const std::function<void(i64)>& clear,
                   const std::function<void(i64, i64)>& batch, const std::function<void(i64)>& reduce) {
    // after a fatal stop in one batch the shares still running end at their next batch
    std::atomic<bool> failed{false};
    run_shares_in_order(
        xc_shares, std::max<i64>(nt, 1),
        [&](i64 share, i64 t) {
            clear(t);
            for (i64 k = share; k < nbatch && !failed.load(); k += xc_shares) {
                try {
                    batch(k, t);
                } catch (...) {
                    // The flag is set before the exception travels on, so that other shares stop
                    // early and their partial results are not added.
                    failed.store(true);
                    throw;
                }
            }
        },
        [&](i64, i64 t) {
            // Shares reduced before a failure stay in the result, so after an exception the totals
            // are incomplete.
            if (!failed.load()) reduce(t);
        });
}

// Call this before a driver: it supplies the functional, its scaling factors and the limits from
// which the screening is derived. par is kept by pointer and must outlive the driver call, while
// the other values are copies that do not follow later changes to it.
void set_functional(xc_driver_args& a, const dftpar& par) {
    a.par = &par;
    a.nfun = par.nfun;
    a.hybc = par.hybc;
    a.hybx = par.hybx;
    a.hybhfx = par.hybhfx;
    a.hybnlc = par.hybnlc;
    a.hybnlx = par.hybnlx;
    a.hfscal = par.hfscal;
    a.bscal = par.bscal;
    a.dgrenze = par.dgrenze;
    a.qgrenze = par.qgrenze;
    a.fgrenze = par.fgrenze;
    // A batch size of zero or less in par means no preference, and the one already in a stays.
    a.batch = par.batchsize > 0 ? par.batchsize : a.batch;
}

void xcurhf(xc_driver_args& a) {
    xc_driver<0>(a);
}

void xcrhf(xc_driver_args& a) {
    xc_driver<1>(a);
}

void xcmrhf(xc_driver_args& a) {
    xc_driver<2>(a);
}

} // namespace qx

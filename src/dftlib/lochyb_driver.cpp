/*
 * Integrates the local hybrid energy, and on request its matrix, over batches of grid points. For
 * each batch the driver evaluates the basis functions, forms densities, mixing functions and
 * weighted orbital products, screens shells, computes the numerical potential and adds the
 * semilocal and non-local terms. lochyb_pair_list supplies the shell pair list that xclhyb passes
 * on to numpot, so it is called first and with the same basis. With several threads each one sums
 * into its own lh_work, and the partial sums are added at the end.
 */
#include "dftlib/lochyb_driver.hpp"
#include "pdummylib/blas_threads.hpp"

#include "algebralib/lapack.hpp"
#include "dftlib/lh_exx.hpp"
#include "dftlib/lh_kernels.hpp"
#include "dftlib/lochyb_input.hpp"
#include "dftlib/lochyb_numpot.hpp"
#include "dftlib/lochyb_sjunc.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/quit.hpp"
#include "utilib/timex.hpp"

#include <algorithm>
#include <cmath>
#include <new>
#include <optional>
#include <stdexcept>

namespace qx {

namespace {

using i64 = std::int64_t;
// Sizes and indices are signed 64-bit throughout; this is the cast to the containers' unsigned
// type.
constexpr std::size_t zu(i64 k) { return static_cast<std::size_t>(k); }

void timer(bool on, const char* opt, const char* name) {
    if (on) {
        timex(opt, name);
    }
}

} // namespace

std::vector<bool> lochyb_pair_list(const grid_shells& b, i64 sthre, std::ostream& out) {
    const grid_shells s = shells_by_type(b);
    std::vector<bool> sj;
    i64 nneg = 0;
    // S-junctions off: every pair is kept, and the run reports it as no pair neglected (in the SCF's own
    // layout, not in that of the screening's count)
    if (sthre < 1) {
        out << fstr("(a,i5,/)", " number of neglected shell pairs due to overlap: ", nneg);
        // One flag per pair in a triangular list: 4 shells give 10. The pairs follow the order of
        // shells_by_type, which xclhyb applies to its own shells before using the list.
        sj.assign(zu(s.nshell * (s.nshell + 1) / 2), true);
        return sj;
    }
    sjunc4lh(s.xyzat.data(), s.nshell, s.shlatom.data(), s.shlprim.data(), s.shllp1.data(), s.shlnprim.data(),
             s.expo.data(), s.coef.data(), sthre, sj, nneg, out);
    return sj;
}

// Collects settings and thresholds, splits the grid into tasks, then takes one of two paths. One
// thread works straight on the caller's matrix and sums. Several threads first replay the shell
// flags in grid order and then run the batches independently. In task mode energies, sums and
// matrix continue from the values passed in.
void xclhyb(xc_driver_args& a, const std::vector<bool>& sjpair, xclhyb_sums& sums, bool timing) {
    // the batch products are tiny: a threaded BLAS spends its time waking threads
    const blas_thread_scope one_thread(1);
    const grid_shells& b = *a.shells;
    const grid_shells bs = shells_by_type(b);
    const auto& set = lhinp::lochyb();
    const i64 nspin = a.nspin, nbf = b.nbf, n = nbf * (nbf + 1) / 2;
    const i64 ideriv = a.potential == 1 ? 1 : 0;
    const i64 dftlvl = set.dftlvl;
    const bool closed_marker = a.idens == 1;
    // Both factors go to ondes_ks and to the density screening, so the two read the density matrix
    // in the same convention.
    const double fdiag = closed_marker ? 2.0 : 1.0, fscal = closed_marker ? 0.25 : 1.0;
    const i64 mxpts = std::max<i64>(a.batch, 1);
    const xc_screening sc = screening_of(a, nbf);
    // Dividing by the larger of da and db tightens the function threshold as that value grows:
    // with 10 it becomes ten times smaller and more functions count as significant.
    const double thrbas = sc.thrbas / std::max(sc.da, sc.db), thrden = sc.thrden;
    // a task adds to the matrix of the tasks before it, whatever the density convention
    if (!closed_marker && ideriv == 1 && !a.task_mode) {
        // With idens 1 nothing is cleared even outside task mode: the terms are added to what the
        // caller left in fmat.
        std::fill(a.fmat, a.fmat + nspin * n, 0.0);
    }
    const bool pjunc = set.dthre > 0;
    // dthre is a number of decimal digits: 6 gives a threshold of 1e-6.
    const double pjthr = pjunc ? std::pow(10.0, -double(set.dthre)) : 0.0;
    // True means that the shell takes part. With the screening off all shells start true and stay
    // so; with it on all start false and must be switched on by a batch.
    std::vector<bool> pjshell(zu(b.nshell), !pjunc);
    lh_shells lhs;
    lhs.nbf = nbf;
    lhs.first = bs.shlfun;
    lhs.count = bs.shlnfun;

    std::vector<i64> ioff(zu(nbf));
    for (i64 k = 0; k < nbf; ++k) {
        // Start of each row in the packed lower triangle, counted from 0: row 3 starts at 6, so
        // element (3,1) sits at 7.
        ioff[zu(k)] = k * (k + 1) / 2;
    }
    const std::vector<double> bfwt(zu(nbf), 1.0);
    // the work arrays of one thread
    struct lh_work {
        // Sized once for the largest batch and reused by all batches of a thread. potq is empty
        // when no potential is wanted, and part is filled only on the path with several threads.
        std::vector<i64> inon;
        std::vector<double> pphi, gpphi, rhoq, fwt, gpot, exw, vmat, potq, part;
        std::vector<fdtypes::fd1> lmfrec;
        std::vector<char> used;
        batch_functions f;
        numpot_counters cnt;
        std::vector<bool> pj;
        double exc = 0.0, elec_a = 0.0, elec_b = 0.0;
        xclhyb_sums sums;
        lh_work(i64 nbf, i64 nspin, i64 mxpts, i64 ideriv)
            : inon(zu(nbf)), pphi(zu(nspin * nbf * mxpts)), gpphi(zu(3 * nspin * nbf * mxpts)),
              rhoq(zu(14 * nspin * mxpts), 0.0), fwt(zu(nbf * mxpts * nspin)), gpot(zu(nbf * mxpts * nspin)),
              exw(zu(nspin * mxpts)), vmat(zu(nbf * nbf * nspin)), potq(zu(15 * nspin * mxpts * ideriv)),
              lmfrec(zu(nspin * mxpts)), used(zu(nbf)) {}
    };
    if (!a.task_mode) {
        a.exc = 0.0;
        a.elec_a = 0.0;
        a.elec_b = 0.0;
        sums = xclhyb_sums{};
    }
    const std::vector<xc_batch_task> tasks = grid_batches(a, mxpts, 0);
    const i64 ntask = static_cast<i64>(tasks.size());

    // The basis functions, the orbital products and their weighted sums fwt of one batch; false when no
    // function is significant there.
    auto products = [&](const xc_batch_task& t, lh_work& wk) {
        const i64 p = t.p;
        const double* pts = a.grid.xyz + 3 * t.ipt;
        batch_functions& f = wk.f;
        timer(timing, "init", "dft_getval");
        if (dftlvl == 1) {
            funct_1(pts, thrbas, p, b, f);
        } else if (dftlvl == 2 || dftlvl == 3) {
            funct_2(pts, thrbas, p, b, f);
        } else if (dftlvl == 4 || dftlvl == 5) {
            funct_3(pts, thrbas, p, b, f);
        } else {
            quit("DFT level not read properly");
        }
        timer(timing, "measure", "dft_getval");
        const i64 nsig = f.nsig;
        if (nsig == 0) return false;
        std::fill(wk.used.begin(), wk.used.end(), 0);
        for (i64 k = 0; k < nsig; ++k) {
            wk.used[zu(f.ibf[zu(k)] - 1)] = 1;
        }
        i64 nn = 0;
        // ibf and inon both count functions from 1. Together they cover the whole basis, the
        // significant functions in one and the rest in the other.
        for (i64 k = 0; k < nbf; ++k) {
            if (!wk.used[zu(k)]) {
                wk.inon[zu(nn++)] = k + 1;
            }
        }
        // The spin blocks are packed by the points of this batch, not by mxpts: with p = 100 the
        // beta variables start at 1400. Later readers of rhoq must use the same p.
        for (i64 sp = 0; sp < nspin; ++sp) {
            ondes_ks(nbf, nsig, p, dftlvl, f.ibf.data(), wk.inon.data(), ioff.data(), thrden, fdiag, fscal,
                     bfwt.data(), f.fval.data(), f.fgrad.data(), f.fhess.data(), sp == 0 ? a.dens1 : a.dens2,
                     wk.rhoq.data() + 14 * p * sp, wk.pphi.data() + nbf * p * sp,
                     wk.gpphi.data() + 3 * nbf * p * sp, false);
        }
        if (nspin == 1) {
            lmf_r1(p, wk.rhoq.data(), wk.lmfrec.data());
        } else {
            lmf_u1(p, wk.rhoq.data(), wk.lmfrec.data());
        }
        calc_ftg(a.grid.w + t.ipt, wk.pphi.data(), nbf, p, nspin, wk.fwt.data());
        return true;
    };

    // One batch: its terms of the matrix fmat and of the sums of wk; pj holds the P-junction flags of the
    // batches before and is updated (the flags carry over from batch to batch).
    auto run_batch = [&](const xc_batch_task& t, lh_work& wk, double* fmat, std::vector<bool>& pj) {
        const i64 p = t.p;
        const double* pts = a.grid.xyz + 3 * t.ipt;
        const double* w = a.grid.w + t.ipt;
        if (!products(t, wk)) return;
        const batch_functions& f = wk.f;
        const i64 nsig = f.nsig;
        // The first call can only switch shells on, the second only off, so their order matters: a
        // shell flagged by the density is still dropped if the second call rejects it.
        if (pjunc) {
            pjunc4lhscf1(lhs, a.dens1, nsig, f.ibf.data(), ioff.data(), fdiag, fscal, pjthr, pj);
            pjunc4lhscf2(lhs, wk.fwt.data(), p, nspin, pjthr, pj);
        }
        // Nothing from the batch before may remain in the potential.
        std::fill(wk.gpot.begin(), wk.gpot.end(), 0.0);
        timer(timing, "init", "numpot");
        numpot(bs, wk.fwt.data(), p, nspin, pj, sjpair, a.screen_x, pts, wk.gpot.data(), wk.cnt);
        timer(timing, "measure", "numpot");
        // cleared for every batch, so each batch's non-local part enters the matrix once
        std::fill(wk.vmat.begin(), wk.vmat.end(), 0.0);
        nlpot_lh(ideriv, w, f.fval.data(), wk.lmfrec.data(), wk.fwt.data(), wk.gpot.data(), nspin, p, nbf,
                 nsig, mxpts, f.ibf.data(), wk.exw.data(), wk.vmat.data());
        xclhyb_sums& s = wk.sums;
        if (ideriv == 1) {
            if (nspin == 1) {
                lochyb_r1(wk.rhoq.data(), wk.lmfrec.data(), wk.exw.data(), w, wk.potq.data(), wk.exc, s.t1,
                          wk.elec_a, s.exx[0], s.almf[0], p, 0, nullptr);
            } else {
                lochyb_u1(wk.rhoq.data(), wk.lmfrec.data(), wk.exw.data(), w, wk.potq.data(), wk.exc, s.t1,
                          s.t2, wk.elec_a, wk.elec_b, s.exx, s.almf, p, 0, nullptr);
            }
            // The factor 1.0 goes with the alpha block of potq and -1.0 with the beta block, which
            // starts 15 values per point further on.
            onf_k(n, p, nsig, f.ibf.data(), ioff.data(), f.fval.data(), f.fgrad.data(), f.fhess.data(),
                  wk.potq.data(), fmat, 1.0, nspin, 1.0, dftlvl);
            if (nspin == 2) {
                onf_k(n, p, nsig, f.ibf.data(), ioff.data(), f.fval.data(), f.fgrad.data(), f.fhess.data(),
                      wk.potq.data() + 15 * p, fmat, -1.0, nspin, 1.0, dftlvl);
            }
            // Folds the square non-local matrix into the packed triangle, reading only nu <= mu.
            // Element (2,1) comes from v[2 + nbf] and goes to position 3 + 1 = 4 of its spin's
            // block.
            for (i64 sp = 0; sp < nspin; ++sp) {
                const double* v = wk.vmat.data() + nbf * nbf * sp;
                double* fm = fmat + n * sp;
                for (i64 mu = 0; mu < nbf; ++mu) {
                    for (i64 nu = 0; nu <= mu; ++nu) {
                        fm[ioff[zu(mu)] + nu] += v[mu + nbf * nu];
                    }
                }
            }
        } else if (nspin == 1) {
            lochyb_r0(wk.rhoq.data(), wk.lmfrec.data(), wk.exw.data(), w, wk.exc, s.t1, wk.elec_a, s.exx[0],
                      s.almf[0], p);
        } else {
            lochyb_u0(wk.rhoq.data(), wk.lmfrec.data(), wk.exw.data(), w, wk.exc, s.t1, s.t2, wk.elec_a,
                      wk.elec_b, s.exx, s.almf, p);
        }
    };

    // work arrays that memory cannot hold (the per-spin square matrices grow with the basis squared)
    // stop the run
    const auto no_memory = [] { quit("alloc error in xclhyb: iq, val, ..."); };
    // the timers keep one thread
    const i64 nt = timing ? 1 : xc_thread_count(ntask);
    // The batches run in grid order and share pjshell, so each one sees the flags left by those
    // before it. The sums start from the caller's values and are written back afterwards.
    if (nt <= 1) {
        std::optional<lh_work> one;
        or_stop([&] {
            one.emplace(nbf, nspin, mxpts, ideriv);
        }, [&] { no_memory(); });
        lh_work& wk = *one;
        wk.exc = a.exc;
        wk.elec_a = a.elec_a;
        wk.elec_b = a.elec_b;
        wk.sums = sums;
        for (const xc_batch_task& t : tasks)
            run_batch(t, wk, a.fmat, pjshell);
        a.exc = wk.exc;
        a.elec_a = wk.elec_a;
        a.elec_b = wk.elec_b;
        sums = wk.sums;
        return;
    }
    const i64 nmat = ideriv == 1 ? nspin * n : 0;
    std::vector<lh_work> work;
    or_stop([&] {
        // Reserving first means that adding a thread's arrays never moves those already made. Each
        // thread holds a full packed matrix per spin, so memory grows with the thread count.
        work.reserve(zu(nt));
        for (i64 t = 0; t < nt; ++t) {
            work.emplace_back(nbf, nspin, mxpts, ideriv);
            work.back().part.assign(zu(nmat), 0.0);
        }
    }, [&] { no_memory(); });
    // The P-junction flags a batch starts from are those the batches before it in grid order leave: a first
    // pass finds, for every batch, the shells it flags and those it keeps flagged, and the flags before each
    // batch follow in grid order from them, so every batch screens as on one thread.
    std::vector<std::vector<bool>> before(zu(pjunc ? ntask : 0));
    if (pjunc) {
        // Each batch writes only its own entry, a separate vector, so threads never touch the same
        // flags. The first screening call starts from all false and the second from all true,
        // which isolates what each one changes. The price is that the products of every batch are
        // computed twice.
        std::vector<std::vector<bool>> flagged(zu(ntask)), kept(zu(ntask));
        xc_run_shares(
            ntask, nt, [](i64) {},
            [&](i64 k, i64 t) {
                lh_work& wk = work[zu(t)];
                if (!products(tasks[zu(k)], wk)) return;
                std::vector<bool> fl(zu(b.nshell), false), kp(zu(b.nshell), true);
                pjunc4lhscf1(lhs, a.dens1, wk.f.nsig, wk.f.ibf.data(), ioff.data(), fdiag, fscal, pjthr, fl);
                pjunc4lhscf2(lhs, wk.fwt.data(), tasks[zu(k)].p, nspin, pjthr, kp);
                flagged[zu(k)] = std::move(fl);
                kept[zu(k)] = std::move(kp);
            },
            [](i64) {});
        std::vector<bool> now = pjshell;
        for (i64 k = 0; k < ntask; ++k) {
            // Stored before the update, since a batch starts from the flags of its predecessors
            // and applies its own changes itself.
            before[zu(k)] = now;
            if (flagged[zu(k)].empty()) continue; // no significant function: the batch is skipped
            // Same order as in run_batch: switch on, then off. A shell that is off, flagged and
            // kept turns on; one that is on but not kept turns off even if flagged.
            for (i64 s = 0; s < b.nshell; ++s)
                now[zu(s)] = (now[zu(s)] || flagged[zu(k)][zu(s)]) && kept[zu(k)][zu(s)];
        }
    }
    xc_run_shares(
        ntask, nt,
        [&](i64 t) {
            lh_work& wk = work[zu(t)];
            std::fill(wk.part.begin(), wk.part.end(), 0.0);
            wk.exc = wk.elec_a = wk.elec_b = 0.0;
            wk.sums = xclhyb_sums{};
        },
        [&](i64 k, i64 t) {
            lh_work& wk = work[zu(t)];
            // A copy, because run_batch changes the flags it is given and pjshell is shared by all
            // threads.
            wk.pj = pjunc ? before[zu(k)] : pjshell;
            run_batch(tasks[zu(k)], wk, wk.part.data(), wk.pj);
        },
        [&](i64 t) {
            const lh_work& wk = work[zu(t)];
            // Adds a thread's share to the caller's totals without a lock, so it must run for one
            // thread at a time. The terms are grouped differently from the path with one thread,
            // so the last digits may differ.
            if (nmat > 0) daxpy(nmat, 1.0, wk.part.data(), 1, a.fmat, 1);
            a.exc += wk.exc;
            a.elec_a += wk.elec_a;
            a.elec_b += wk.elec_b;
            sums.t1 += wk.sums.t1;
            sums.t2 += wk.sums.t2;
            for (int s = 0; s < 2; ++s) {
                sums.exx[s] += wk.sums.exx[s];
                sums.almf[s] += wk.sums.almf[s];
            }
        });
}

} // namespace qx

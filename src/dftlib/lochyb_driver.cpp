#include "dftlib/lochyb_driver.hpp"
#include "pdummylib/blas_threads.hpp"

#include "dftlib/lh_exx.hpp"
#include "dftlib/lh_kernels.hpp"
#include "dftlib/lochyb_input.hpp"
#include "dftlib/lochyb_numpot.hpp"
#include "dftlib/lochyb_sjunc.hpp"
#include "utilib/quit.hpp"
#include "utilib/timex.hpp"

#include <algorithm>
#include <cmath>

namespace qx {

namespace {

using i64 = std::int64_t;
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
    sjunc4lh(s.xyzat.data(), s.nshell, s.shlatom.data(), s.shlprim.data(), s.shllp1.data(), s.shlnprim.data(),
             s.expo.data(), s.coef.data(), sthre, sj, nneg, out);
    return sj;
}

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
    const double fdiag = closed_marker ? 2.0 : 1.0, fscal = closed_marker ? 0.25 : 1.0;
    const i64 mxpts = std::max<i64>(a.batch, 1);
    const xc_screening sc = screening_of(a, nbf);
    const double thrbas = sc.thrbas / std::max(sc.da, sc.db), thrden = sc.thrden;
    // a task adds to the matrix of the tasks before it, whatever the density convention
    if (!closed_marker && ideriv == 1 && !a.task_mode) {
        std::fill(a.fmat, a.fmat + nspin * n, 0.0);
    }
    const bool pjunc = set.dthre > 0;
    const double pjthr = pjunc ? std::pow(10.0, -double(set.dthre)) : 0.0;
    std::vector<bool> pjshell(zu(b.nshell), !pjunc);
    lh_shells lhs;
    lhs.nbf = nbf;
    lhs.first = bs.shlfun;
    lhs.count = bs.shlnfun;

    std::vector<i64> ioff(zu(nbf));
    for (i64 k = 0; k < nbf; ++k) {
        ioff[zu(k)] = k * (k + 1) / 2;
    }
    std::vector<i64> inon(zu(nbf));
    std::vector<double> bfwt(zu(nbf), 1.0);
    std::vector<double> pphi(zu(nspin * nbf * mxpts)), gpphi(zu(3 * nspin * nbf * mxpts));
    std::vector<double> rhoq(zu(14 * nspin * mxpts), 0.0);
    std::vector<fdtypes::fd1> lmfrec(zu(nspin * mxpts));
    std::vector<double> fwt(zu(nbf * mxpts * nspin)), gpot(zu(nbf * mxpts * nspin));
    std::vector<double> exw(zu(nspin * mxpts)), vmat(zu(nbf * nbf * nspin));
    std::vector<double> potq(zu(15 * nspin * mxpts * ideriv));
    std::vector<char> used(zu(nbf));
    batch_functions f;
    numpot_counters cnt;

    if (!a.task_mode) {
        a.exc = 0.0;
        a.elec_a = 0.0;
        a.elec_b = 0.0;
        sums = xclhyb_sums{};
    }
    const i64 nblocks = a.task_mode ? 1 : a.grid.nblocks;
    i64 ipt = a.task_mode ? a.task_offset : 0;
    for (i64 ib = 0; ib < nblocks; ++ib) {
        const i64 m = a.task_mode ? a.task_npts : a.grid.nptcls[zu(ib)];
        i64 nb = 0, psize = 0;
        block_batches(m, mxpts, nb, psize);
        for (i64 ibat = 0; ibat < nb; ++ibat) {
            const i64 p = ibat + 1 < nb ? psize : m - (nb - 1) * psize;
            const double* pts = a.grid.xyz + 3 * ipt;
            const double* w = a.grid.w + ipt;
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
            if (nsig == 0) {
                ipt += p;
                continue;
            }
            std::fill(used.begin(), used.end(), 0);
            for (i64 k = 0; k < nsig; ++k) {
                used[zu(f.ibf[zu(k)] - 1)] = 1;
            }
            i64 nn = 0;
            for (i64 k = 0; k < nbf; ++k) {
                if (!used[zu(k)]) {
                    inon[zu(nn++)] = k + 1;
                }
            }
            for (i64 sp = 0; sp < nspin; ++sp) {
                ondes_ks(nbf, nsig, p, dftlvl, f.ibf.data(), inon.data(), ioff.data(), thrden, fdiag, fscal,
                         bfwt.data(), f.fval.data(), f.fgrad.data(), f.fhess.data(), sp == 0 ? a.dens1 : a.dens2,
                         rhoq.data() + 14 * p * sp, pphi.data() + nbf * p * sp, gpphi.data() + 3 * nbf * p * sp,
                         false);
            }
            if (nspin == 1) {
                lmf_r1(p, rhoq.data(), lmfrec.data());
            } else {
                lmf_u1(p, rhoq.data(), lmfrec.data());
            }
            if (pjunc) {
                pjunc4lhscf1(lhs, a.dens1, nsig, f.ibf.data(), ioff.data(), fdiag, fscal, pjthr, pjshell);
            }
            calc_ftg(w, pphi.data(), nbf, p, nspin, fwt.data());
            if (pjunc) {
                pjunc4lhscf2(lhs, fwt.data(), p, nspin, pjthr, pjshell);
            }
            std::fill(gpot.begin(), gpot.end(), 0.0);
            timer(timing, "init", "numpot");
            numpot(bs, fwt.data(), p, nspin, pjshell, sjpair, a.screen_x, pts, gpot.data(), cnt);
            timer(timing, "measure", "numpot");
            // cleared for every batch, so each batch's non-local part enters the matrix once
            std::fill(vmat.begin(), vmat.end(), 0.0);
            nlpot_lh(ideriv, w, f.fval.data(), lmfrec.data(), fwt.data(), gpot.data(), nspin, p, nbf, nsig, mxpts,
                     f.ibf.data(), exw.data(), vmat.data());
            if (ideriv == 1) {
                if (nspin == 1) {
                    lochyb_r1(rhoq.data(), lmfrec.data(), exw.data(), w, potq.data(), a.exc, sums.t1, a.elec_a,
                              sums.exx[0], sums.almf[0], p, 0, nullptr);
                } else {
                    lochyb_u1(rhoq.data(), lmfrec.data(), exw.data(), w, potq.data(), a.exc, sums.t1, sums.t2,
                              a.elec_a, a.elec_b, sums.exx, sums.almf, p, 0, nullptr);
                }
                onf_k(n, p, nsig, f.ibf.data(), ioff.data(), f.fval.data(), f.fgrad.data(), f.fhess.data(),
                      potq.data(), a.fmat, 1.0, nspin, 1.0, dftlvl);
                if (nspin == 2) {
                    onf_k(n, p, nsig, f.ibf.data(), ioff.data(), f.fval.data(), f.fgrad.data(), f.fhess.data(),
                          potq.data() + 15 * p, a.fmat, -1.0, nspin, 1.0, dftlvl);
                }
                for (i64 sp = 0; sp < nspin; ++sp) {
                    const double* v = vmat.data() + nbf * nbf * sp;
                    double* fm = a.fmat + n * sp;
                    for (i64 mu = 0; mu < nbf; ++mu) {
                        for (i64 nu = 0; nu <= mu; ++nu) {
                            fm[ioff[zu(mu)] + nu] += v[mu + nbf * nu];
                        }
                    }
                }
            } else if (nspin == 1) {
                lochyb_r0(rhoq.data(), lmfrec.data(), exw.data(), w, a.exc, sums.t1, a.elec_a, sums.exx[0],
                          sums.almf[0], p);
            } else {
                lochyb_u0(rhoq.data(), lmfrec.data(), exw.data(), w, a.exc, sums.t1, sums.t2, a.elec_a, a.elec_b,
                          sums.exx, sums.almf, p);
            }
            ipt += p;
        }
    }
}

} // namespace qx

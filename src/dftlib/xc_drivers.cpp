#include "dftlib/xc_drivers.hpp"

#include "algebralib/lapack.hpp"
#include "dftlib/xc_batch_matrices.hpp"
#include "dftlib/xc_dispatch.hpp"
#include "dftlib/xc_history.hpp"
#include "pdummylib/blas_threads.hpp"
#include "utilib/fortran_format.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <vector>

namespace qx {

namespace {

using i64 = std::int64_t;

std::size_t zu(i64 i) {
    return static_cast<std::size_t>(i);
}

template <bool gga> void xc_driver(xc_driver_args& a) {
    constexpr i64 nq = gga ? 4 : 1;
    // the grid work runs in one thread; the batch products are far too small for a threaded BLAS
    const blas_thread_scope one_thread(1);
    std::ostream& out = a.out ? *a.out : std::cout;
    const grid_shells& b = *a.shells;
    const dftpar& par = *a.par;
    const i64 nbf = b.nbf, ntri = nbf * (nbf + 1) / 2, nspin = a.nspin;
    std::vector<i64> ioff(zu(nbf));
    for (i64 i = 1; i <= nbf; ++i) ioff[zu(i - 1)] = i * (i - 1) / 2;
    const bool build = a.potential == 1;
    const bool incr = a.incremental;
    if (!a.task_mode) {
        a.exc = a.rhov = a.elec_a = a.elec_b = a.ex = a.ec = 0.0;
        if (!a.accumulate && build) std::fill(a.fmat, a.fmat + ntri * nspin, 0.0);
    }
    const i64 nrec = nq * nspin * a.grid.ntotal;
    std::vector<double> diff_dens, diff_oper;
    if (incr) {
        diff_dens.assign(zu(nrec), 0.0);
        diff_oper.assign(zu(nrec), 0.0);
        if (a.icount > 1) {
            rw_diff_array(diff_dens.data(), a.weights, 1.0, false, nrec, a.icount, a.unit_dens);
            rw_diff_array(diff_oper.data(), a.weights, -1.0, false, nrec, a.icount, a.unit_oper);
        }
    }
    const double s = std::min(0.03 * double(nbf) * std::exp(-a.screen_x), 1.0e-10);
    const double thrbas = 1.0e12 * s * a.qgrenze, thrden = 1.0e10 * s * a.dgrenze, throp = 1.0e8 * s * a.fgrenze;
    double da = a.dmax1, db = nspin == 2 ? a.dmax2 : a.dmax1;
    if (a.idens == 1) {
        da *= 0.5;
        db *= 0.5;
    }
    // work arrays, sized once for the largest batch
    const i64 bmax = std::max<i64>(a.batch, 1);
    batch_functions f;
    std::vector<double> dens(zu(nq * nspin * bmax)), oper(zu(nq * nspin * bmax)), ddens_c(zu(nq * nspin * bmax));
    std::vector<double> zwert(zu(nbf * bmax * nspin)), dlocal;
    onf_work ow;
    double scratch = 0.0; // per-point energies are not requested

    const i64 nblocks = a.task_mode ? 1 : a.grid.nblocks;
    i64 ipt = a.task_mode ? a.task_offset : 0, doff = 0;
    for (i64 ib = 0; ib < nblocks; ++ib) {
        const i64 m = a.task_mode ? a.task_npts : a.grid.nptcls[zu(ib)];
        const double before = nspin == 1 ? 2.0 * a.elec_a : a.elec_a + a.elec_b;
        i64 nb = 0, psize = 0;
        block_batches(m, bmax, nb, psize);
        for (i64 ibat = 0; ibat < nb; ++ibat) {
            const i64 p = ibat + 1 < nb ? psize : m - (nb - 1) * psize;
            const double* pts = a.grid.xyz + 3 * ipt;
            const double* w = a.grid.w + ipt;
            if constexpr (gga) {
                funct_2(pts, thrbas / std::max(da, db), p, b, f);
            } else {
                funct_1(pts, thrbas / std::max(da, db), p, b, f);
            }
            const i64 l = f.nsig;
            const i64 q = nq * nspin * p;
            auto advance = [&]() {
                ipt += p;
                doff += q;
            };
            if (l == 0 && !incr) {
                advance();
                continue;
            }
            if (l == 0) {
                std::fill(dens.begin(), dens.begin() + q, 0.0);
            } else {
                for (i64 sp = 0; sp < nspin; ++sp) {
                    const double* pm = sp == 0 ? a.dens1 : a.dens2;
                    double* zw = zwert.data() + sp * p * l;
                    if constexpr (gga) {
                        ondes_2(p, l, a.idens, ioff.data(), f.ibf.data(), f.fmax.data(), thrden, a.tail_dens,
                                sp == 0 ? da : db, f.fval.data(), f.fgrad.data(), zw, pm, dens.data() + sp * nq * p,
                                dlocal);
                    } else {
                        ondes_1(p, l, a.idens, ioff.data(), f.ibf.data(), f.fmax.data(), thrden, a.tail_dens,
                                sp == 0 ? da : db, f.fval.data(), zw, pm, dens.data() + sp * nq * p, dlocal);
                    }
                }
            }
            if (!build) {
                constexpr i64 ieout = 0;
                if constexpr (gga) {
                    if (nspin == 1) {
                        gga_r0(par, a.nfun, dens.data(), w, &scratch, a.exc, a.elec_a, p, ieout, a.ex, a.ec, a.idens,
                               a.hfscal, a.bscal, a.hybc, a.hybx, a.hybnlc, a.hybnlx, a.hybhfx, a.igwmode);
                    } else {
                        gga_u0(par, a.nfun, dens.data(), w, &scratch, a.exc, a.elec_a, a.elec_b, p, ieout, a.ex,
                               a.ec, a.idens, a.hfscal, a.bscal, a.hybc, a.hybx, a.hybnlc, a.hybnlx, a.hybhfx,
                               a.igwmode);
                    }
                } else {
                    if (nspin == 1) {
                        lda_r0(par, a.nfun, dens.data(), w, &scratch, a.exc, a.elec_a, p, ieout, a.ex, a.ec, a.idens,
                               a.hybc, a.hybx, a.hybhfx);
                    } else {
                        lda_u0(par, a.nfun, dens.data(), w, &scratch, a.exc, a.elec_a, a.elec_b, p, ieout, a.ex,
                               a.ec, a.idens, a.hybc, a.hybx, a.hybhfx);
                    }
                }
                advance();
                continue;
            }
            if (incr) {
                // the matrices passed are this step's change: the functional sees the stored density plus it
                double* stored = diff_dens.data() + doff;
                if (a.icount > 1) std::copy(stored, stored + q, ddens_c.begin());
                std::copy(dens.begin(), dens.begin() + q, stored);
                if (a.icount > 1) daxpy(q, 1.0, ddens_c.data(), 1, dens.data(), 1);
            }
            if constexpr (gga) {
                if (nspin == 1) {
                    gga_r1(par, a.nfun, a.idens, a.hfscal, a.bscal, dens.data(), w, oper.data(), a.exc, a.rhov,
                           a.elec_a, p, a.ex, a.ec, a.hybc, a.hybx, a.hybnlc, a.hybnlx, a.hybhfx, a.igwmode);
                } else {
                    gga_u1(par, a.nfun, a.idens, a.hfscal, a.bscal, dens.data(), w, oper.data(), a.exc, a.rhov,
                           a.elec_a, a.elec_b, p, a.ex, a.ec, a.hybc, a.hybx, a.hybnlc, a.hybnlx, a.hybhfx,
                           a.igwmode);
                }
            } else {
                if (nspin == 1) {
                    lda_r1(par, a.nfun, a.idens, dens.data(), w, oper.data(), a.exc, a.rhov, a.elec_a, p, a.ex, a.ec,
                           a.hybc, a.hybx, a.hybhfx);
                } else {
                    lda_u1(par, a.nfun, a.idens, dens.data(), w, oper.data(), a.exc, a.rhov, a.elec_a, a.elec_b, p,
                           a.ex, a.ec, a.hybc, a.hybx, a.hybhfx);
                }
            }
            if (incr) {
                // stored: minus the potential of the earlier steps; the matrix gets the change only
                double* stored = diff_oper.data() + doff;
                if (a.icount > 1) daxpy(q, 1.0, stored, 1, oper.data(), 1);
                std::copy(oper.begin(), oper.begin() + q, stored);
            }
            if (l > 0) {
                for (i64 sp = 0; sp < nspin; ++sp) {
                    const double* v = oper.data() + sp * nq * p;
                    const double vmax = std::abs(v[zu(idamax(nq * p, v, 1) - 1)]);
                    const double thr = throp / (2.0 * vmax);
                    const double sg = sp == 0 ? 1.0 : -1.0;
                    if constexpr (gga) {
                        onf_2(ntri, nspin, p, l, ioff.data(), f.ibf.data(), f.fmax.data(), thr, sg, 1.0, a.tail_oper,
                              f.fval.data(), f.fgrad.data(), v, a.fmat, ow);
                    } else {
                        onf_1(ntri, nspin, p, l, ioff.data(), f.ibf.data(), f.fmax.data(), thr, sg, 1.0, a.tail_oper,
                              f.fval.data(), v, a.fmat, ow);
                    }
                }
            }
            advance();
        }
        if (a.print >= 2 && m > 0 && !a.task_mode) {
            const double now = nspin == 1 ? 2.0 * a.elec_a : a.elec_a + a.elec_b;
            out << fstr("(a,f17.11,a,i4)", " number of electrons: ", now - before, " of atom ", ib + 1);
        }
    }
    if (nspin == 1 && !a.task_mode) a.elec_a *= 2.0;
    if (a.debug || (gga && a.print >= 2)) {
        out << " e-Zahl, rho: " << fstr("(g23.16,i6)", a.elec_a, a.tag);
        out << " Exc, rho   : " << fstr("(g23.16,i6)", a.exc, a.tag);
    }
    if (incr) {
        rw_diff_array(diff_dens.data(), a.weights, 1.0, true, nrec, a.icount, a.unit_dens);
        rw_diff_array(diff_oper.data(), a.weights, 1.0, true, nrec, a.icount, a.unit_oper);
    }
}

} // namespace

void block_batches(i64 m, i64 b, i64& count, i64& size) {
    if (m <= 0) {
        count = 0;
        size = 0;
        return;
    }
    count = (m - 1) / b + 1;
    size = (m - 1) / count + 1;
}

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
    a.batch = par.batchsize > 0 ? par.batchsize : a.batch;
}

void xcurhf(xc_driver_args& a) {
    xc_driver<false>(a);
}

void xcrhf(xc_driver_args& a) {
    xc_driver<true>(a);
}

} // namespace qx

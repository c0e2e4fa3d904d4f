#include "dftlib/xc_drivers.hpp"

#include "algebralib/lapack.hpp"
#include "dftlib/xc_batch_matrices.hpp"
#include "dftlib/xc_cross_terms.hpp"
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

// fam 0 LDA, 1 GGA, 2 meta-GGA.
// The closing lines of a meta-GGA pass: electron number, spin density, energy and the kinetic terms.
void print_mgga_summary(std::ostream& out, const xc_driver_args& a) {
    static const char* const fmt = "(tr1,2a,g23.16,/)";
    out << fstr(fmt, "Integrated total ", "  density: ", a.elec_a);
    if (a.nspin == 2) out << fstr(fmt, "Integrated spin  ", "  density: ", a.elec_b);
    out << fstr(fmt, "Ground state exchange-correlation", " energy : ", a.exc);
    out << fstr(fmt, "Integrated total ", "  kinetic energy: ", a.tkin);
    if (a.nspin == 2) out << fstr(fmt, "Integrated difference  ", "  kinetic energy: ", a.tkin_spin);
}

template <int fam> void xc_driver(xc_driver_args& a) {
    constexpr bool gga = fam == 1, mgga = fam == 2;
    constexpr i64 nq = mgga ? 5 : (gga ? 4 : 1);
    // the grid work runs in one thread; the batch products are far too small for a threaded BLAS
    const blas_thread_scope one_thread(1);
    std::ostream& out = a.out ? *a.out : std::cout;
    const grid_shells& b = *a.shells;
    const dftpar& par = *a.par;
    const i64 nbf = b.nbf, ntri = nbf * (nbf + 1) / 2, nspin = a.nspin;
    std::vector<i64> ioff(zu(nbf));
    for (i64 i = 1; i <= nbf; ++i)
        ioff[zu(i - 1)] = i * (i - 1) / 2;
    const bool build = a.potential == 1;
    const bool incr = a.incremental;
    if (!a.task_mode) {
        a.exc = a.rhov = a.elec_a = a.elec_b = a.ex = a.ec = a.tkin = a.tkin_spin = 0.0;
        if (!a.accumulate && build) std::fill(a.fmat, a.fmat + ntri * nspin, 0.0);
    }
    xc_increments history(a, nq * nspin * a.grid.ntotal);
    const xc_screening sc = screening_of(a, nbf);
    const double thrbas = sc.thrbas, thrden = sc.thrden, throp = sc.throp, da = sc.da, db = sc.db;
    // work arrays, sized once for the largest batch
    const i64 bmax = std::max<i64>(a.batch, 1);
    batch_functions f;
    std::vector<double> dens(zu(nq * nspin * bmax)), oper(zu(nq * nspin * bmax));
    std::vector<double> zwert(zu(nbf * bmax * nspin)), dzwert(mgga ? zu(3 * nbf * bmax * nspin) : 0), dlocal;
    onf_work ow;
    double scratch = 0.0; // per-point energies are not requested
    // operator terms: the atom of every basis function
    std::vector<i64> atom_of;
    std::vector<double> zwerta(a.cross ? zu(nbf * bmax) : 0);
    if (a.cross) {
        for (i64 k = 0; k < b.nshell; ++k)
            atom_of.insert(atom_of.end(), zu(b.shlnfun[zu(k)]), b.shlatom[zu(k)]);
    }

    const i64 nblocks = a.task_mode ? 1 : a.grid.nblocks;
    i64 ipt = a.task_mode ? a.task_offset : 0, doff = 0;
    for (i64 ib = 0; ib < nblocks; ++ib) {
        const i64 m = a.task_mode ? a.task_npts : a.grid.nptcls[zu(ib)];
        // the meta-GGA lines count the closed-shell matrix as it stands
        const double cs = mgga ? 1.0 : 2.0;
        const double before = nspin == 1 ? cs * a.elec_a : a.elec_a + a.elec_b;
        i64 nb = 0, psize = 0;
        block_batches(m, bmax, nb, psize);
        for (i64 ibat = 0; ibat < nb; ++ibat) {
            const i64 p = ibat + 1 < nb ? psize : m - (nb - 1) * psize;
            const double* pts = a.grid.xyz + 3 * ipt;
            const double* w = a.grid.w + ipt;
            if constexpr (gga || mgga) {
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
                    if constexpr (mgga) {
                        ondes_3(p, l, nq, a.idens, ioff.data(), f.ibf.data(), f.fmax.data(), thrden,
                                a.tail_dens, sp == 0 ? da : db, f.fval.data(), f.fgrad.data(), zw,
                                dzwert.data() + 3 * sp * p * l, pm, dens.data() + sp * nq * p, dlocal);
                    } else if constexpr (gga) {
                        ondes_2(p, l, a.idens, ioff.data(), f.ibf.data(), f.fmax.data(), thrden, a.tail_dens,
                                sp == 0 ? da : db, f.fval.data(), f.fgrad.data(), zw, pm,
                                dens.data() + sp * nq * p, dlocal);
                    } else {
                        ondes_1(p, l, a.idens, ioff.data(), f.ibf.data(), f.fmax.data(), thrden, a.tail_dens,
                                sp == 0 ? da : db, f.fval.data(), zw, pm, dens.data() + sp * nq * p, dlocal);
                    }
                }
            }
            if (!build) {
                constexpr i64 ieout = 0;
                if constexpr (mgga) {
                    if (nspin == 1) {
                        mgga_r0(par, a.nfun, dens.data(), w, &scratch, a.exc, a.tkin, a.elec_a, p, ieout,
                                a.ex, a.ec, a.idens, a.hybc, a.hybx, a.hybnlc, a.hybnlx, a.hybhfx);
                    } else {
                        mgga_u0(par, a.nfun, dens.data(), w, &scratch, a.exc, a.tkin, a.tkin_spin, a.elec_a,
                                a.elec_b, p, ieout, a.ex, a.ec, a.idens, a.hybc, a.hybx, a.hybnlc, a.hybnlx,
                                a.hybhfx);
                    }
                } else if constexpr (gga) {
                    if (nspin == 1) {
                        gga_r0(par, a.nfun, dens.data(), w, &scratch, a.exc, a.elec_a, p, ieout, a.ex, a.ec,
                               a.idens, a.hfscal, a.bscal, a.hybc, a.hybx, a.hybnlc, a.hybnlx, a.hybhfx,
                               a.igwmode);
                    } else {
                        gga_u0({&par, a.nfun, a.idens, p, dens.data(), w, a.hfscal, a.bscal, a.hybc, a.hybx,
                                a.hybnlc, a.hybnlx, a.hybhfx, a.igwmode, ieout},
                               {&scratch, &a.exc, nullptr, &a.elec_a, &a.elec_b, &a.ex, &a.ec});
                    }
                } else {
                    if (nspin == 1) {
                        lda_r0(par, a.nfun, dens.data(), w, &scratch, a.exc, a.elec_a, p, ieout, a.ex, a.ec,
                               a.idens, a.hybc, a.hybx, a.hybhfx);
                    } else {
                        lda_u0(par, a.nfun, dens.data(), w, &scratch, a.exc, a.elec_a, a.elec_b, p, ieout,
                               a.ex, a.ec, a.idens, a.hybc, a.hybx, a.hybhfx);
                    }
                }
                advance();
                continue;
            }
            if (incr) history.density(doff, q, dens.data());
            if constexpr (mgga) {
                if (nspin == 1) {
                    mgga_r1(par, a.nfun, a.idens, dens.data(), w, oper.data(), a.exc, a.rhov, a.tkin,
                            a.elec_a, p, a.ex, a.ec, a.hybc, a.hybx, a.hybnlc, a.hybnlx, a.hybhfx);
                } else {
                    mgga_u1(par, a.nfun, a.idens, dens.data(), w, oper.data(), a.exc, a.rhov, a.tkin,
                            a.tkin_spin, a.elec_a, a.elec_b, p, a.ex, a.ec, a.hybc, a.hybx, a.hybnlc,
                            a.hybnlx, a.hybhfx);
                }
            } else if constexpr (gga) {
                if (nspin == 1) {
                    gga_r1(par, a.nfun, a.idens, a.hfscal, a.bscal, dens.data(), w, oper.data(), a.exc,
                           a.rhov, a.elec_a, p, a.ex, a.ec, a.hybc, a.hybx, a.hybnlc, a.hybnlx, a.hybhfx,
                           a.igwmode);
                } else {
                    gga_u1({&par, a.nfun, a.idens, p, dens.data(), w, a.hfscal, a.bscal, a.hybc, a.hybx,
                            a.hybnlc, a.hybnlx, a.hybhfx, a.igwmode},
                           {oper.data(), &a.exc, &a.rhov, &a.elec_a, &a.elec_b, &a.ex, &a.ec});
                }
            } else {
                if (nspin == 1) {
                    lda_r1(par, a.nfun, a.idens, dens.data(), w, oper.data(), a.exc, a.rhov, a.elec_a, p,
                           a.ex, a.ec, a.hybc, a.hybx, a.hybhfx);
                } else {
                    lda_u1(par, a.nfun, a.idens, dens.data(), w, oper.data(), a.exc, a.rhov, a.elec_a,
                           a.elec_b, p, a.ex, a.ec, a.hybc, a.hybx, a.hybhfx);
                }
            }
            if (incr) history.potential(doff, q, oper.data());
            if (l > 0 && a.cross) {
                // operator terms in place of the matrix: the first spin's potential only
                std::fill(zwerta.begin(), zwerta.begin() + p * l, 0.0);
                for (i64 i = 0; i < l; ++i) {
                    if (!(f.fmax[zu(i)] > a.qgrenze)) continue;
                    for (i64 k = 0; k < p; ++k)
                        zwerta[zu(i * p + k)] = 2.0 * oper[zu(nq * k)] * f.fval[zu(i * p + k)];
                }
                if constexpr (mgga) {
                    csmoper(ntri, f.fmax.data(), a.fgrenze, p, zwerta.data(), f.fval.data(), f.ibf.data(),
                            oper.data(), f.fgrad.data(), l, a.cross, ipt, a.grid.xyz, atom_of.data(),
                            b.xyzat.data());
                } else if constexpr (gga) {
                    csgroper(ntri, f.fmax.data(), a.fgrenze, p, zwerta.data(), f.fval.data(), f.ibf.data(),
                             oper.data(), f.fgrad.data(), l, a.cross, ipt, a.grid.xyz, atom_of.data(),
                             b.xyzat.data());
                } else {
                    csloper(ntri, f.fmax.data(), a.fgrenze, p, zwerta.data(), f.fval.data(), f.ibf.data(), l,
                            a.cross, ipt, a.grid.xyz, atom_of.data(), b.xyzat.data());
                }
            } else if (l > 0) {
                for (i64 sp = 0; sp < nspin; ++sp) {
                    const double* v = oper.data() + sp * nq * p;
                    const double vmax = std::abs(v[zu(idamax(nq * p, v, 1) - 1)]);
                    const double thr = throp / (2.0 * vmax);
                    const double sg = sp == 0 ? 1.0 : -1.0;
                    if constexpr (mgga) {
                        onf_3(ntri, nspin, p, l, ioff.data(), f.ibf.data(), f.fmax.data(), thr, sg, 1.0,
                              a.tail_oper, f.fval.data(), f.fgrad.data(), v, a.fmat, ow);
                    } else if constexpr (gga) {
                        onf_2(ntri, nspin, p, l, ioff.data(), f.ibf.data(), f.fmax.data(), thr, sg, 1.0,
                              a.tail_oper, f.fval.data(), f.fgrad.data(), v, a.fmat, ow);
                    } else {
                        onf_1(ntri, nspin, p, l, ioff.data(), f.ibf.data(), f.fmax.data(), thr, sg, 1.0,
                              a.tail_oper, f.fval.data(), v, a.fmat, ow);
                    }
                }
            }
            advance();
        }
        if (a.print >= 2 && m > 0 && !a.task_mode) {
            const double now = nspin == 1 ? cs * a.elec_a : a.elec_a + a.elec_b;
            out << fstr(mgga ? "(a,g17.11,a,i4)" : "(a,f17.11,a,i4)", " number of electrons: ", now - before,
                        " of atom ", ib + 1);
        }
    }
    if (nspin == 1 && !a.task_mode) {
        a.elec_a *= 2.0;
        if constexpr (mgga) a.tkin *= 2.0;
    }
    if constexpr (mgga) {
        if (a.print >= 2 && !a.task_mode) print_mgga_summary(out, a);
    }
    if (a.debug || (gga && a.print >= 2)) {
        out << " e-Zahl, rho: " << fstr("(g23.16,i6)", a.elec_a, a.tag);
        out << " Exc, rho   : " << fstr("(g23.16,i6)", a.exc, a.tag);
    }
    if (incr) history.save();
}

} // namespace

double screening_factor(i64 nbf, double screen_x) {
    return std::min(0.03 * double(nbf) * std::exp(-screen_x), 1.0e-10);
}

xc_screening screening_of(const xc_driver_args& a, i64 nbf) {
    const double s = screening_factor(nbf, a.screen_x);
    xc_screening sc;
    sc.thrbas = 1.0e12 * s * a.qgrenze;
    sc.thrden = 1.0e10 * s * a.dgrenze;
    sc.throp = 1.0e8 * s * a.fgrenze;
    sc.da = a.dmax1;
    sc.db = a.nspin == 2 ? a.dmax2 : a.dmax1;
    if (a.idens == 1) {
        sc.da *= 0.5;
        sc.db *= 0.5;
    }
    return sc;
}

xc_increments::xc_increments(const xc_driver_args& a, i64 nrec)
    : xc_increments(a.incremental, a.icount, a.weights, a.unit_dens, a.unit_oper, nrec) {}

xc_increments::xc_increments(bool incremental, i64 icount, const double* weights, i64 unit_dens,
                             i64 unit_oper, i64 nrec)
    : icount_(icount), weights_(weights), unit_dens_(unit_dens), unit_oper_(unit_oper), nrec_(nrec) {
    if (!incremental) return;
    dens_.assign(zu(nrec), 0.0);
    oper_.assign(zu(nrec), 0.0);
    if (icount > 1) {
        rw_diff_array(dens_.data(), weights, 1.0, false, nrec, icount, unit_dens);
        rw_diff_array(oper_.data(), weights, -1.0, false, nrec, icount, unit_oper);
    }
}

void xc_increments::density(i64 off, i64 q, double* dens) {
    // the matrices passed are this step's change: the functional sees the stored density plus it
    double* stored = dens_.data() + off;
    if (icount_ > 1) copy_.assign(stored, stored + q);
    std::copy(dens, dens + q, stored);
    if (icount_ > 1) daxpy(q, 1.0, copy_.data(), 1, dens, 1);
}

void xc_increments::potential(i64 off, i64 q, double* oper) {
    // stored: minus the potential of the earlier steps; the matrix gets the change only
    double* stored = oper_.data() + off;
    if (icount_ > 1) daxpy(q, 1.0, stored, 1, oper, 1);
    std::copy(oper, oper + q, stored);
}

void xc_increments::save() {
    rw_diff_array(dens_.data(), weights_, 1.0, true, nrec_, icount_, unit_dens_);
    rw_diff_array(oper_.data(), weights_, 1.0, true, nrec_, icount_, unit_oper_);
}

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
    xc_driver<0>(a);
}

void xcrhf(xc_driver_args& a) {
    xc_driver<1>(a);
}

void xcmrhf(xc_driver_args& a) {
    xc_driver<2>(a);
}

} // namespace qx

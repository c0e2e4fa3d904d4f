/*
 * Integrates a kinetic-energy functional over the DFT grid. Each grid block is cut into batches;
 * for a batch the basis functions are evaluated and screened, the densities formed, a point kernel
 * turns them into weighted potentials and energy, and the potentials are folded into the operator
 * matrix. Energy and electron number gather in the caller's exc and elec_a, zeroed at the start
 * and written out at the end. The point offset and the history offset run through all batches and
 * must advance together, also when a batch is skipped.
 */
#include "dftlib/kinetic_driver.hpp"
#include "dftlib/run_stream.hpp"

#include "algebralib/lapack.hpp"
#include "dftlib/kinetic.hpp"
#include "dftlib/xc_batch_matrices.hpp"
#include "utilib/fortran_format.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <ostream>
#include <vector>

namespace qx {

namespace {

using i64 = std::int64_t;

std::size_t zu(i64 i) {
    return static_cast<std::size_t>(i);
}

// Lower bound for densities and squared gradients: a zero or slightly negative density from the
// matrix sum is raised to it, so the kernels get strictly positive arguments.
constexpr double floor_value = 1.0e-100;

// One batch's potential (nq values per point and set) and energy from the delivered densities.
template <bool gga>
void kinetic_points(i64 ifun, i64 p, i64 nspin, i64 idens, const double* dens, const double* w, double* oper,
                    double& energy, double& electrons) {
    constexpr i64 nq = gga ? 4 : 1;
    if (nspin == 1) {
        // With idens 1 the delivered density is 4n and the delivered gradient twice grad n;
        // otherwise they are n and half of grad n. A delivered 8 thus means n = 2 for idens 1. The
        // open-shell divisors pr and tg are the reciprocals.
        const double fr = idens == 1 ? 0.25 : 1.0, fg = idens == 1 ? 0.5 : 2.0;
        for (i64 k = 0; k < p; ++k) {
            const double* d = dens + nq * k;
            double* o = oper + nq * k;
            const double n = std::max(fr * d[0], floor_value);
            electrons += 2.0 * n * w[k];
            if constexpr (!gga) {
                double v = 0, e = 0;
                thomas_fermi_r(n, v, e);
                o[0] = 0.5 * w[k] * v;
                energy += w[k] * e;
            } else {
                const double gx = fg * d[1], gy = fg * d[2], gz = fg * d[3];
                const double sigma = std::max(gx * gx + gy * gy + gz * gz, floor_value);
                double vr = 0, vx = 0, vy = 0, vz = 0, e = 0;
                if (ifun == kin_lc94) {
                    ggalc94_r(n, gx, gy, gz, sigma, vr, vx, vy, vz, e);
                } else {
                    kepbe_r(1, n, gx, gy, gz, sigma, vr, vx, vy, vz, e);
                }
                // Half the weight for the density part, the full weight for the gradient parts.
                // The open-shell branch agrees when both channels are equal: va = vb = 2 at weight
                // 1 gives 0.25 * 4 = 1, the same as 0.5 * 2 here.
                o[0] = 0.5 * w[k] * vr;
                o[1] = w[k] * vx;
                o[2] = w[k] * vy;
                o[3] = w[k] * vz;
                energy += w[k] * e;
            }
        }
        return;
    }
    // the sum and difference blocks to the two spin densities
    const double pr = idens == 1 ? 4.0 : 1.0, tg = idens == 1 ? 2.0 : 0.5;
    // The two blocks are packed with the size of this batch, not of the largest one, so the second
    // starts at nq * p.
    const double* ds = dens;
    const double* dd = dens + nq * p;
    double* os = oper;
    double* od = oper + nq * p;
    for (i64 k = 0; k < p; ++k) {
        const double* s = ds + nq * k;
        const double* t = dd + nq * k;
        // With idens 1, s = 6 and t = 2 give ra = 2 and rb = 1. Each channel is floored by itself,
        // so an empty channel stays at the floor.
        const double ra = std::max((s[0] + t[0]) / pr, floor_value),
                     rb = std::max((s[0] - t[0]) / pr, floor_value);
        electrons += (ra + rb) * w[k];
        if constexpr (!gga) {
            double va = 0, vb = 0, e = 0;
            thomas_fermi_u(ra, rb, va, vb, e);
            os[k] = 0.25 * w[k] * (va + vb);
            od[k] = 0.25 * w[k] * (va - vb);
            energy += w[k] * e;
        } else {
            double ga[3], gb[3];
            for (int c = 0; c < 3; ++c) {
                ga[c] = (s[1 + c] + t[1 + c]) / tg;
                gb[c] = (s[1 + c] - t[1 + c]) / tg;
            }
            const double saa = std::max(ga[0] * ga[0] + ga[1] * ga[1] + ga[2] * ga[2], floor_value);
            const double sbb = std::max(gb[0] * gb[0] + gb[1] * gb[1] + gb[2] * gb[2], floor_value);
            double va[4], vb[4], e = 0;
            if (ifun == kin_lc94) {
                ggalc94_u(ra, rb, ga[0], ga[1], ga[2], saa, gb[0], gb[1], gb[2], sbb, va[0], va[1], va[2],
                          va[3], vb[0], vb[1], vb[2], vb[3], e);
            } else {
                kepbe_u(1, ra, rb, ga[0], ga[1], ga[2], saa, gb[0], gb[1], gb[2], sbb, va[0], va[1], va[2],
                        va[3], vb[0], vb[1], vb[2], vb[3], e);
            }
            double* so = os + 4 * k;
            double* dl = od + 4 * k;
            so[0] = 0.25 * w[k] * (va[0] + vb[0]);
            dl[0] = 0.25 * w[k] * (va[0] - vb[0]);
            for (int c = 1; c < 4; ++c) {
                so[c] = 0.5 * w[k] * (va[c] + vb[c]);
                dl[c] = 0.5 * w[k] * (va[c] - vb[c]);
            }
            energy += w[k] * e;
        }
    }
}

template <bool gga> void kinetic_driver(kin_driver_args& ka, i64 ifun) {
    constexpr i64 nq = gga ? 4 : 1;
    xc_driver_args& a = ka.xc;
    std::ostream& out = handed_or_run_stream(a.out);
    const grid_shells& b = *a.shells;
    const i64 nbf = b.nbf, ntri = nbf * (nbf + 1) / 2, nspin = a.nspin;
    std::vector<i64> ioff(zu(nbf));
    for (i64 i = 1; i <= nbf; ++i)
        ioff[zu(i - 1)] = i * (i - 1) / 2;
    a.exc = a.elec_a = 0.0;
    xc_increments history(a, nq * nspin * a.grid.ntotal);
    const xc_screening sc = screening_of(a, nbf);
    const double thrbas = sc.thrbas, thrden = sc.thrden, throp = sc.throp, da = sc.da, db = sc.db;
    const i64 bmax = std::max<i64>(a.batch, 1);
    batch_functions f;
    std::vector<double> dens(zu(nq * nspin * bmax)), oper(zu(nq * nspin * bmax));
    std::vector<double> zwert, dlocal;
    onf_work ow;
    i64 ipt = 0, doff = 0;
    for (i64 ib = 0; ib < a.grid.nblocks; ++ib) {
        const i64 m = a.grid.nptcls[zu(ib)];
        const double before = a.elec_a;
        i64 nb = 0, psize = 0;
        block_batches(m, bmax, nb, psize);
        for (i64 ibat = 0; ibat < nb; ++ibat) {
            // The last batch takes the remainder: 10 points in 3 batches of psize 4 run as 4, 4
            // and 2.
            const i64 p = ibat + 1 < nb ? psize : m - (nb - 1) * psize;
            const double* pts = a.grid.xyz + 3 * ipt;
            const double* w = a.grid.w + ipt;
            const i64 q = nq * nspin * p;
            if constexpr (gga) {
                funct_2(pts, thrbas / std::max(da, db), p, b, f);
            } else {
                funct_1(pts, thrbas / std::max(da, db), p, b, f);
            }
            const i64 l = f.nsig;
            // Without significant functions the batch adds nothing, yet both offsets have to move
            // or later batches would use the wrong points and weights. In incremental mode the
            // batch goes on with zeros, because the history is still called for its slice.
            if (l == 0 && !a.incremental) {
                ipt += p;
                doff += q;
                continue;
            }
            // When l is 0 the density loop does not run, and without this fill dens would still
            // hold the previous batch.
            std::fill(dens.begin(), dens.begin() + q, 0.0);
            zwert.resize(zu(p * std::max<i64>(l, 1)));
            for (i64 sp = 0; sp < nspin && l > 0; ++sp) {
                const double* pm = sp == 0 ? a.dens1 : a.dens2;
                if constexpr (gga) {
                    ondes_2(p, l, a.idens, ioff.data(), f.ibf.data(), f.fmax.data(), thrden, a.tail_dens,
                            sp == 0 ? da : db, f.fval.data(), f.fgrad.data(), zwert.data(), pm,
                            dens.data() + sp * nq * p, dlocal);
                } else {
                    ondes_1(p, l, a.idens, ioff.data(), f.ibf.data(), f.fmax.data(), thrden, a.tail_dens,
                            sp == 0 ? da : db, f.fval.data(), zwert.data(), pm, dens.data() + sp * nq * p,
                            dlocal);
                }
            }
            // The order matters: the kernel works on what density leaves in dens, and the matrix
            // step on what potential leaves in oper.
            if (a.incremental) history.density(doff, q, dens.data());
            kinetic_points<gga>(ifun, p, nspin, a.idens, dens.data(), w, oper.data(), a.exc, a.elec_a);
            if (a.incremental) history.potential(doff, q, oper.data());
            for (i64 sp = 0; sp < nspin && l > 0 && a.potential == 1; ++sp) {
                const double* v = oper.data() + sp * nq * p;
                // idamax counts from 1, hence the -1. The largest entry scales the operator
                // threshold for this set, and skipping a set of zeros also avoids dividing by
                // zero.
                const double vmax = std::abs(v[zu(idamax(nq * p, v, 1) - 1)]);
                if (vmax == 0.0) continue;
                const double sg = sp == 0 ? 1.0 : -1.0;
                if constexpr (gga) {
                    onf_2(ntri, nspin, p, l, ioff.data(), f.ibf.data(), f.fmax.data(), throp / (2.0 * vmax),
                          sg, 1.0, a.tail_oper, f.fval.data(), f.fgrad.data(), v, a.fmat, ow);
                } else {
                    onf_1(ntri, nspin, p, l, ioff.data(), f.ibf.data(), f.fmax.data(), throp / (2.0 * vmax),
                          sg, 1.0, a.tail_oper, f.fval.data(), v, a.fmat, ow);
                }
            }
            ipt += p;
            doff += q;
        }
        if (a.print >= 2 && m > 0) {
            out << fstr("(a,f17.11,a,i4)", " number of electrons: ", a.elec_a - before, " of atom ", ib + 1);
        }
    }
    if (a.incremental) history.save();
    // Opened for appending in a temporary that closes at once, so repeated calls add records.
    std::ofstream(kin_electrons_file, std::ios::app) << lstr(a.elec_a, ka.param);
    std::ofstream(kin_energy_file, std::ios::app) << lstr(a.exc, ka.param);
    out << lstr("e-Zahl, rho:", a.elec_a, ka.param) << lstr("Exc, rho   :", a.exc, ka.param);
}

} // namespace

void do_tf(kin_driver_args& a) {
    kinetic_driver<false>(a, kin_thomas_fermi);
}

// Every ifun other than kin_lc94 runs the revAPBEk kernel here; do_kin is what filters the
// numbers.
void do_vw(kin_driver_args& a, i64 ifun) {
    kinetic_driver<true>(a, ifun);
}

// For a number not handled here exc and elec_a keep their old values, since the zeroing happens in
// kinetic_driver.
void do_kin(kin_driver_args& a, i64 ifun) {
    if (ifun == kin_thomas_fermi) {
        do_tf(a);
    } else if (ifun == kin_lc94 || ifun == kin_revapbek) {
        do_vw(a, ifun);
    }
}

} // namespace qx

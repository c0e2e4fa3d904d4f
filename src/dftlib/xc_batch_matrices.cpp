#include "dftlib/xc_batch_matrices.hpp"

#include "algebralib/lapack.hpp"
#include "pdummylib/older_layers.hpp"
#include "utilib/quit.hpp"

#include <algorithm>
#include <cmath>
#include <new>

namespace qx {

namespace {

using i64 = std::int64_t;

std::size_t zu(i64 i) {
    return static_cast<std::size_t>(i);
}

// 0-based packed position of (mu, nu), both from 1.
inline i64 packed(const i64* ioff, i64 mu, i64 nu) {
    return mu >= nu ? ioff[mu - 1] + nu - 1 : ioff[nu - 1] + mu - 1;
}

// Number of leading sizes above c0 (at_cut: at or above it).
i64 leading_above(const double* fmax, i64 nsig, double c0, bool at_cut = false) {
    i64 i0 = nsig;
    while (i0 > 0 && (at_cut ? fmax[i0 - 1] < c0 : fmax[i0 - 1] <= c0)) --i0;
    return i0;
}

i64 block_size(const double* fmax, i64 nsig, double c0, double tailfac, bool at_cut);

// Shared by the density members: fgrad selects the gradient (ondes_2), dpfval with ndim the kinetic term
// (ondes_3, ndim quantities per point of which the first five are filled).
void ondes(i64 npts, i64 nsig, i64 nspin, const i64* ioff, const i64* ibf, const double* fmax, double thrden,
           double tailfac, double dmax, const double* fval, const double* fgrad, double* pfval, double* dpfval,
           const double* pmat, double* out, i64 ndim, std::vector<double>& dlocal) {
    const bool tau = dpfval != nullptr;
    const i64 nq = tau ? ndim : (fgrad ? 4 : 1);
    if (nsig >= 1 && npts >= 1) {
        std::fill(pfval, pfval + npts * nsig, 0.0);
        if (tau) std::fill(dpfval, dpfval + 3 * npts * nsig, 0.0);
    }
    if (npts >= 1 && nq >= 1) std::fill(out, out + nq * npts, 0.0);
    if (nsig < 1 || npts < 1) return;
    const double f = nspin == 1 ? 2.0 : 1.0;
    // The meta-GGA member keeps what meets its cuts (a size at c0 in the core, a tail pair whose bound
    // equals the threshold); the others keep only what exceeds them.
    const i64 nd = block_size(fmax, nsig, std::sqrt(thrden / (2.0 * dmax)), tailfac, tau);
    if (nd == 0) return;
    // a block that memory cannot hold stops the run naming it and the member
    const char* const member = tau ? "ondes_3" : (fgrad ? "ondes_2" : "ondes_1");
    or_stop([&] {
        dlocal.resize(zu(nd * nd));
    }, [&] { afail(1, "dlocal", member); });
    for (i64 c = 1; c <= nd; ++c) {
        const i64 mc = ibf[c - 1];
        dlocal[zu((c - 1) * nd + c - 1)] = f * pmat[packed(ioff, mc, mc)];
        for (i64 k = 1; k < c; ++k) dlocal[zu((c - 1) * nd + k - 1)] = pmat[packed(ioff, ibf[k - 1], mc)];
    }
    dsymm('r', 'u', npts, nd, 1.0, dlocal.data(), nd, fval, npts, 0.0, pfval, npts);
    if (tau) dsymm('r', 'u', 3 * npts, nd, 1.0, dlocal.data(), nd, fgrad, 3 * npts, 0.0, dpfval, 3 * npts);
    // The tail: the density elements of the pairs (v, k), v < k, k after the dense block, that pass
    // thrden / fmax(k) against fmax(v), as the columns of a matrix over the tail functions (the others
    // zero); both halves of each pair, pk += p fv and pv += p fk, are then two products with it.
    i64 used = nd; // columns after the last tail function with a cross term stay zero
    i64 vtop = 0;  // the last earlier function with a cross term
    const i64 ntail = nsig - nd;
    if (ntail > 0) {
        or_stop([&] {
            dlocal.assign(zu(nsig * ntail), 0.0);
        }, [&] { afail(1, "dlocal", member); });
        for (i64 k = nd + 1; k <= nsig; ++k) {
            const double w = thrden / fmax[k - 1];
            double* col = dlocal.data() + (k - nd - 1) * nsig;
            for (i64 v = 1; v < k; ++v) {
                const double p = pmat[packed(ioff, ibf[k - 1], ibf[v - 1])];
                const double bound = std::abs(p) * fmax[v - 1];
                if (tau ? !(bound >= w) : !(bound > w)) continue;
                used = k;
                vtop = std::max(vtop, v);
                col[v - 1] = p;
            }
        }
    }
    if (used > nd) {
        const i64 nt = used - nd;
        const double* m = dlocal.data();
        dgemm('n', 'n', npts, nt, vtop, 1.0, fval, npts, m, nsig, 1.0, pfval + nd * npts, npts);
        dgemm('n', 't', npts, vtop, nt, 1.0, fval + nd * npts, npts, m, nsig, 1.0, pfval, npts);
        if (tau) {
            dgemm('n', 'n', 3 * npts, nt, vtop, 1.0, fgrad, 3 * npts, m, nsig, 1.0, dpfval + 3 * nd * npts,
                  3 * npts);
            dgemm('n', 't', 3 * npts, vtop, nt, 1.0, fgrad + 3 * nd * npts, 3 * npts, m, nsig, 1.0, dpfval,
                  3 * npts);
        }
    }
    if (tau && ndim != 5 && ndim != 14) return;
    for (i64 k = 0; k < used; ++k) {
        const double* fk = fval + k * npts;
        const double* pk = pfval + k * npts;
        if (!fgrad) {
            for (i64 q = 0; q < npts; ++q) out[q] += pk[q] * fk[q];
            continue;
        }
        const double* gk = fgrad + 3 * k * npts;
        for (i64 q = 0; q < npts; ++q) {
            double* o = out + nq * q;
            o[0] += pk[q] * fk[q];
            o[1] += pk[q] * gk[3 * q];
            o[2] += pk[q] * gk[3 * q + 1];
            o[3] += pk[q] * gk[3 * q + 2];
        }
        if (!tau) continue;
        const double* dk = dpfval + 3 * k * npts;
        for (i64 q = 0; q < npts; ++q)
            out[nq * q + 4] += dk[3 * q] * gk[3 * q] + dk[3 * q + 1] * gk[3 * q + 1] + dk[3 * q + 2] * gk[3 * q + 2];
    }
}

// Shared by the operator members; vxcg non-null selects the gradient form (onf_2), vtau the meta-GGA form
// (onf_3: five values per point, the fifth the kinetic-energy-density coefficient). Every element goes to
// add(row, column, value) with row and column positions in the list of significant functions: a dense
// pair with the later function as row, a tail pair with the earlier one as row.
template <class Add>
void onf(i64 npts, i64 nsig, const double* fmax, double thrpair, double diagfac, double tailfac, const double* fval,
         const double* fgrad, const double* vxc, const double* vxcg, const double* vtau, onf_work& w, Add add) {
    if (nsig < 1 || npts < 1) return;
    const double c0 = std::sqrt(thrpair);
    if (leading_above(fmax, nsig, c0) == 0) return;
    const i64 nd = dense_block_size(fmax, nsig, c0, tailfac);
    const bool grad = vxcg || vtau;
    const double* vg = vtau ? vtau : vxcg;
    const i64 nv = vtau ? 5 : 4;
    // work arrays that memory cannot hold stop the run naming them and the member
    const auto no_memory = [&] {
        afail(1, vtau ? "floc, (d)oval" : "floc, oval", vtau ? "onf_3" : (vxcg ? "onf_2" : "onf_1"));
    };
    or_stop([&] {
        w.floc.resize(zu(nd * nd));
        w.oval.resize(zu(npts * std::max<i64>(nd, grad ? 4 : 1)));
        if (vtau) w.doval.resize(zu(3 * npts * std::max<i64>(nd, 1)));
    }, [&] { no_memory(); });
    for (i64 k = 0; k < nd; ++k) {
        const double* fk = fval + k * npts;
        double* o = w.oval.data() + k * npts;
        if (!grad) {
            for (i64 q = 0; q < npts; ++q) o[q] = vxc[q] * fk[q];
            continue;
        }
        const double* gk = fgrad + 3 * k * npts;
        for (i64 q = 0; q < npts; ++q) {
            const double* v = vg + nv * q;
            o[q] = v[0] * fk[q] + v[1] * gk[3 * q] + v[2] * gk[3 * q + 1] + v[3] * gk[3 * q + 2];
        }
        if (!vtau) continue;
        double* d = w.doval.data() + 3 * k * npts;
        for (i64 q = 0; q < 3 * npts; ++q) d[q] = vtau[5 * (q / 3) + 4] * gk[q];
    }
    dsyr2k('l', 't', nd, npts, 1.0, w.oval.data(), npts, fval, npts, 0.0, w.floc.data(), nd);
    if (vtau) dsyr2k('l', 't', nd, 3 * npts, 1.0, w.doval.data(), 3 * npts, fgrad, 3 * npts, 1.0, w.floc.data(), nd);
    for (i64 c = 1; c <= nd; ++c) {
        add(c, c, diagfac * w.floc[zu((c - 1) * nd + c - 1)]);
        for (i64 k = c + 1; k <= nd; ++k) add(k, c, w.floc[zu((c - 1) * nd + k - 1)]);
    }
    // The tail functions k (those with fmax(1) fmax(k) above thrpair, a run after the dense block) pair with
    // the earlier functions whose size passes thrpair / fmax(k). Their sums are two products over all tail
    // functions at once, of the values and of the gradients (tg holds the gradient coefficients point by
    // point, in fgrad's layout), taken over the earlier functions up to the last one any tail function
    // pairs with; only the pairs that pass are added.
    i64 kend = nd;
    while (kend < nsig && fmax[0] * fmax[kend] > thrpair) ++kend;
    const i64 ntail = kend - nd;
    if (ntail == 0) return;
    or_stop([&] {
        w.vlast.resize(zu(ntail));
    }, [&] { no_memory(); });
    i64 vtop = 0;
    for (i64 k = nd + 1; k <= kend; ++k) {
        const double bound = thrpair / fmax[k - 1];
        i64 vmax = k - 1;
        while (vmax > 0 && !(fmax[vmax - 1] > bound)) --vmax;
        w.vlast[zu(k - nd - 1)] = vmax;
        vtop = std::max(vtop, vmax);
    }
    if (vtop == 0) return;
    or_stop([&] {
        w.tval.resize(zu(npts * ntail));
        w.tgrad.resize(grad ? zu(3 * npts * ntail) : 0);
        w.sums.resize(zu(vtop * ntail));
    }, [&] { no_memory(); });
    for (i64 k = nd + 1; k <= kend; ++k) {
        const double* fk = fval + (k - 1) * npts;
        double* t = w.tval.data() + (k - nd - 1) * npts;
        if (!grad) {
            for (i64 q = 0; q < npts; ++q) t[q] = 2.0 * vxc[q] * fk[q];
            continue;
        }
        const double* gk = fgrad + 3 * (k - 1) * npts;
        double* tg = w.tgrad.data() + 3 * (k - nd - 1) * npts;
        for (i64 q = 0; q < npts; ++q) {
            const double* v = vg + nv * q;
            t[q] = 2.0 * v[0] * fk[q] + v[1] * gk[3 * q] + v[2] * gk[3 * q + 1] + v[3] * gk[3 * q + 2];
            tg[3 * q] = v[1] * fk[q];
            tg[3 * q + 1] = v[2] * fk[q];
            tg[3 * q + 2] = v[3] * fk[q];
        }
        if (vtau) {
            for (i64 q = 0; q < 3 * npts; ++q) tg[q] += 2.0 * vtau[5 * (q / 3) + 4] * gk[q];
        }
    }
    double* sv = w.sums.data();
    dgemm('t', 'n', vtop, ntail, npts, 1.0, fval, npts, w.tval.data(), npts, 0.0, sv, vtop);
    if (grad) dgemm('t', 'n', vtop, ntail, 3 * npts, 1.0, fgrad, 3 * npts, w.tgrad.data(), 3 * npts, 1.0, sv, vtop);
    for (i64 k = nd + 1; k <= kend; ++k) {
        const double bound = thrpair / fmax[k - 1];
        const double* col = sv + (k - nd - 1) * vtop;
        for (i64 v = 1; v <= w.vlast[zu(k - nd - 1)]; ++v)
            if (fmax[v - 1] > bound) add(v, k, col[v - 1]);
    }
}

// The packed route: both positions of a pair are the one packed element.
auto packed_sink(i64 ntri, i64 nspin, const i64* ioff, const i64* ibf, double spinsgn, double* fmat) {
    return [=](i64 r, i64 c, double v) {
        const i64 pos = packed(ioff, ibf[r - 1], ibf[c - 1]);
        fmat[pos] += v;
        if (nspin != 1) fmat[ntri + pos] += spinsgn * v;
    };
}

// The square route (column-major, order nbf): one element per pair at (row, column).
auto square_sink(i64 nbf, i64 nspin, const i64* ibf, double spinsgn, double* f, double* f2) {
    return [=](i64 r, i64 c, double v) {
        const i64 pos = (ibf[c - 1] - 1) * nbf + ibf[r - 1] - 1;
        f[pos] += v;
        if (nspin != 1) f2[pos] += spinsgn * v;
    };
}

} // namespace

i64 dense_block_size(const double* fmax, i64 nsig, double c0, double tailfac) {
    return block_size(fmax, nsig, c0, tailfac, false);
}

namespace {

i64 block_size(const double* fmax, i64 nsig, double c0, double tailfac, bool at_cut) {
    const i64 i0 = leading_above(fmax, nsig, c0, at_cut);
    if (i0 + 1 >= nsig) return nsig;
    const i64 nt = nsig - i0;
    double sum = 0.0, sq = 0.0;
    for (i64 k = i0; k < nsig; ++k) {
        sum += fmax[k];
        sq += fmax[k] * fmax[k];
    }
    double m = sum / double(nt);
    const double v = (sq - double(nt) * m * m) / double(nt - 1);
    if (v > 0.0) m += tailfac * std::sqrt(v);
    for (i64 k = nsig; k > i0; --k)
        if (fmax[k - 1] > m) return k;
    return i0;
}

} // namespace

void ondes_1(i64 npts, i64 nsig, i64 nspin, const i64* ioff, const i64* ibf, const double* fmax, double thrden,
             double tailfac, double dmax, const double* fval, double* pfval, const double* pmat, double* rho,
             std::vector<double>& dlocal) {
    ondes(npts, nsig, nspin, ioff, ibf, fmax, thrden, tailfac, dmax, fval, nullptr, pfval, nullptr, pmat, rho, 1, dlocal);
}

void ondes_2(i64 npts, i64 nsig, i64 nspin, const i64* ioff, const i64* ibf, const double* fmax, double thrden,
             double tailfac, double dmax, const double* fval, const double* fgrad, double* pfval, const double* pmat,
             double* rhog, std::vector<double>& dlocal) {
    ondes(npts, nsig, nspin, ioff, ibf, fmax, thrden, tailfac, dmax, fval, fgrad, pfval, nullptr, pmat, rhog, 4, dlocal);
}

void onf_1(i64 ntri, i64 nspin, i64 npts, i64 nsig, const i64* ioff, const i64* ibf, const double* fmax,
           double thrpair, double spinsgn, double diagfac, double tailfac, const double* fval, const double* vxc,
           double* fmat, onf_work& w) {
    onf(npts, nsig, fmax, thrpair, diagfac, tailfac, fval, nullptr, vxc, nullptr, nullptr, w,
        packed_sink(ntri, nspin, ioff, ibf, spinsgn, fmat));
}

void onf_2(i64 ntri, i64 nspin, i64 npts, i64 nsig, const i64* ioff, const i64* ibf, const double* fmax,
           double thrpair, double spinsgn, double diagfac, double tailfac, const double* fval, const double* fgrad,
           const double* vxcg, double* fmat, onf_work& w) {
    onf(npts, nsig, fmax, thrpair, diagfac, tailfac, fval, fgrad, nullptr, vxcg, nullptr, w,
        packed_sink(ntri, nspin, ioff, ibf, spinsgn, fmat));
}

void ondes_3(i64 npts, i64 nsig, i64 ndim, i64 nspin, const i64* ioff, const i64* ibf, const double* fmax,
             double thrden, double tailfac, double dmax, const double* fval, const double* fgrad, double* zwert,
             double* dzwert, const double* pmat, double* dens, std::vector<double>& dlocal) {
    ondes(npts, nsig, nspin, ioff, ibf, fmax, thrden, tailfac, dmax, fval, fgrad, zwert, dzwert, pmat, dens, ndim,
          dlocal);
}

void onf_3(i64 ntri, i64 nspin, i64 npts, i64 nsig, const i64* ioff, const i64* ibf, const double* fmax,
           double thrpair, double spinsgn, double diagfac, double tailfac, const double* fval, const double* fgrad,
           const double* vmgga, double* fmat, onf_work& w) {
    onf(npts, nsig, fmax, thrpair, diagfac, tailfac, fval, fgrad, nullptr, nullptr, vmgga, w,
        packed_sink(ntri, nspin, ioff, ibf, spinsgn, fmat));
}

void pri_onf_1(double* f, double* f2, i64 nbf, i64 nspin, i64 npts, i64 nsig, const i64* ibf, const double* fmax,
               double thrpair, double spinsgn, double diagfac, double tailfac, const double* fval, const double* vxc,
               onf_work& w) {
    if (std::abs(diagfac - 1.0) > 1.0e-14) paraga::par_error("failure in pri_onf_1", "severe");
    onf(npts, nsig, fmax, thrpair, diagfac, tailfac, fval, nullptr, vxc, nullptr, nullptr, w,
        square_sink(nbf, nspin, ibf, spinsgn, f, f2));
}

void pri_onf_2(double* f, double* f2, i64 nbf, i64 nspin, i64 npts, i64 nsig, const i64* ibf, const double* fmax,
               double thrpair, double spinsgn, double diagfac, double tailfac, const double* fval, const double* fgrad,
               const double* vxcg, onf_work& w) {
    if (std::abs(diagfac - 1.0) > 1.0e-14) paraga::par_error("failure in pri_onf_2", "severe");
    onf(npts, nsig, fmax, thrpair, diagfac, tailfac, fval, fgrad, nullptr, vxcg, nullptr, w,
        square_sink(nbf, nspin, ibf, spinsgn, f, f2));
}

} // namespace qx

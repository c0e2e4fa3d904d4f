#include "dftlib/xc_batch_matrices.hpp"

#include "algebralib/lapack.hpp"
#include "pdummylib/older_layers.hpp"

#include <algorithm>
#include <cmath>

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

// Number of leading sizes above c0.
i64 leading_above(const double* fmax, i64 nsig, double c0) {
    i64 i0 = nsig;
    while (i0 > 0 && fmax[i0 - 1] <= c0) --i0;
    return i0;
}

// Shared by both density members: grad selects the gradient (ondes_2).
void ondes(i64 npts, i64 nsig, i64 nspin, const i64* ioff, const i64* ibf, const double* fmax, double thrden,
           double tailfac, double dmax, const double* fval, const double* fgrad, double* pfval, const double* pmat,
           double* out, std::vector<double>& dlocal) {
    const i64 nq = fgrad ? 4 : 1;
    if (nsig >= 1 && npts >= 1) std::fill(pfval, pfval + npts * nsig, 0.0);
    if (npts >= 1) std::fill(out, out + nq * npts, 0.0);
    if (nsig < 1 || npts < 1) return;
    const double f = nspin == 1 ? 2.0 : 1.0;
    const i64 nd = dense_block_size(fmax, nsig, std::sqrt(thrden / (2.0 * dmax)), tailfac);
    if (nd == 0) return;
    dlocal.resize(zu(nd * nd));
    for (i64 c = 1; c <= nd; ++c) {
        const i64 mc = ibf[c - 1];
        dlocal[zu((c - 1) * nd + c - 1)] = f * pmat[packed(ioff, mc, mc)];
        for (i64 k = 1; k < c; ++k) dlocal[zu((c - 1) * nd + k - 1)] = pmat[packed(ioff, ibf[k - 1], mc)];
    }
    dsymm('r', 'u', npts, nd, 1.0, dlocal.data(), nd, fval, npts, 0.0, pfval, npts);
    for (i64 k = nd + 1; k <= nsig; ++k) {
        const double w = thrden / fmax[k - 1];
        const double* fk = fval + (k - 1) * npts;
        double* pk = pfval + (k - 1) * npts;
        for (i64 v = 1; v < k; ++v) {
            const double p = pmat[packed(ioff, ibf[k - 1], ibf[v - 1])];
            if (!(std::abs(p) * fmax[v - 1] > w)) continue;
            const double* fv = fval + (v - 1) * npts;
            double* pv = pfval + (v - 1) * npts;
            for (i64 q = 0; q < npts; ++q) {
                pk[q] += p * fv[q];
                pv[q] += p * fk[q];
            }
        }
    }
    for (i64 k = 0; k < nsig; ++k) {
        const double* fk = fval + k * npts;
        const double* pk = pfval + k * npts;
        if (!fgrad) {
            for (i64 q = 0; q < npts; ++q) out[q] += pk[q] * fk[q];
            continue;
        }
        const double* gk = fgrad + 3 * k * npts;
        for (i64 q = 0; q < npts; ++q) {
            double* o = out + 4 * q;
            o[0] += pk[q] * fk[q];
            o[1] += pk[q] * gk[3 * q];
            o[2] += pk[q] * gk[3 * q + 1];
            o[3] += pk[q] * gk[3 * q + 2];
        }
    }
}

// Shared by both operator members; vxcg non-null selects the gradient form (onf_2). Every element goes
// to add(row, column, value) with row and column positions in the list of significant functions: a dense
// pair with the later function as row, a tail pair with the earlier one as row.
template <class Add>
void onf(i64 npts, i64 nsig, const double* fmax, double thrpair, double diagfac, double tailfac, const double* fval,
         const double* fgrad, const double* vxc, const double* vxcg, onf_work& w, Add add) {
    if (nsig < 1 || npts < 1) return;
    const double c0 = std::sqrt(thrpair);
    if (leading_above(fmax, nsig, c0) == 0) return;
    const i64 nd = dense_block_size(fmax, nsig, c0, tailfac);
    w.floc.resize(zu(nd * nd));
    w.oval.resize(zu(npts * std::max<i64>(nd, vxcg ? 4 : 1)));
    for (i64 k = 0; k < nd; ++k) {
        const double* fk = fval + k * npts;
        double* o = w.oval.data() + k * npts;
        if (!vxcg) {
            for (i64 q = 0; q < npts; ++q) o[q] = vxc[q] * fk[q];
            continue;
        }
        const double* gk = fgrad + 3 * k * npts;
        for (i64 q = 0; q < npts; ++q) {
            const double* v = vxcg + 4 * q;
            o[q] = v[0] * fk[q] + v[1] * gk[3 * q] + v[2] * gk[3 * q + 1] + v[3] * gk[3 * q + 2];
        }
    }
    dsyr2k('l', 't', nd, npts, 1.0, w.oval.data(), npts, fval, npts, 0.0, w.floc.data(), nd);
    for (i64 c = 1; c <= nd; ++c) {
        add(c, c, diagfac * w.floc[zu((c - 1) * nd + c - 1)]);
        for (i64 k = c + 1; k <= nd; ++k) add(k, c, w.floc[zu((c - 1) * nd + k - 1)]);
    }
    double* t = w.oval.data();
    for (i64 k = nd + 1; k <= nsig; ++k) {
        if (!(fmax[0] * fmax[k - 1] > thrpair)) break;
        const double* fk = fval + (k - 1) * npts;
        const double* gk = vxcg ? fgrad + 3 * (k - 1) * npts : nullptr;
        if (!vxcg) {
            for (i64 q = 0; q < npts; ++q) t[q] = vxc[q] * fk[q];
        } else {
            for (i64 q = 0; q < npts; ++q) {
                const double* v = vxcg + 4 * q;
                t[q] = 2.0 * v[0] * fk[q] + v[1] * gk[3 * q] + v[2] * gk[3 * q + 1] + v[3] * gk[3 * q + 2];
                t[npts + q] = v[1] * fk[q];
                t[2 * npts + q] = v[2] * fk[q];
                t[3 * npts + q] = v[3] * fk[q];
            }
        }
        const double bound = thrpair / fmax[k - 1];
        for (i64 v = 1; v < k; ++v) {
            if (!(fmax[v - 1] > bound)) continue;
            const double* fv = fval + (v - 1) * npts;
            double s = 0.0;
            if (!vxcg) {
                s = 2.0 * ddot(npts, t, 1, fv, 1);
            } else {
                const double* gv = fgrad + 3 * (v - 1) * npts;
                for (i64 q = 0; q < npts; ++q)
                    s += t[q] * fv[q] + t[npts + q] * gv[3 * q] + t[2 * npts + q] * gv[3 * q + 1] +
                         t[3 * npts + q] * gv[3 * q + 2];
            }
            add(v, k, s);
        }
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
    const i64 i0 = leading_above(fmax, nsig, c0);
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

void ondes_1(i64 npts, i64 nsig, i64 nspin, const i64* ioff, const i64* ibf, const double* fmax, double thrden,
             double tailfac, double dmax, const double* fval, double* pfval, const double* pmat, double* rho,
             std::vector<double>& dlocal) {
    ondes(npts, nsig, nspin, ioff, ibf, fmax, thrden, tailfac, dmax, fval, nullptr, pfval, pmat, rho, dlocal);
}

void ondes_2(i64 npts, i64 nsig, i64 nspin, const i64* ioff, const i64* ibf, const double* fmax, double thrden,
             double tailfac, double dmax, const double* fval, const double* fgrad, double* pfval, const double* pmat,
             double* rhog, std::vector<double>& dlocal) {
    ondes(npts, nsig, nspin, ioff, ibf, fmax, thrden, tailfac, dmax, fval, fgrad, pfval, pmat, rhog, dlocal);
}

void onf_1(i64 ntri, i64 nspin, i64 npts, i64 nsig, const i64* ioff, const i64* ibf, const double* fmax,
           double thrpair, double spinsgn, double diagfac, double tailfac, const double* fval, const double* vxc,
           double* fmat, onf_work& w) {
    onf(npts, nsig, fmax, thrpair, diagfac, tailfac, fval, nullptr, vxc, nullptr, w,
        packed_sink(ntri, nspin, ioff, ibf, spinsgn, fmat));
}

void onf_2(i64 ntri, i64 nspin, i64 npts, i64 nsig, const i64* ioff, const i64* ibf, const double* fmax,
           double thrpair, double spinsgn, double diagfac, double tailfac, const double* fval, const double* fgrad,
           const double* vxcg, double* fmat, onf_work& w) {
    onf(npts, nsig, fmax, thrpair, diagfac, tailfac, fval, fgrad, nullptr, vxcg, w,
        packed_sink(ntri, nspin, ioff, ibf, spinsgn, fmat));
}

void pri_onf_1(double* f, double* f2, i64 nbf, i64 nspin, i64 npts, i64 nsig, const i64* ibf, const double* fmax,
               double thrpair, double spinsgn, double diagfac, double tailfac, const double* fval, const double* vxc,
               onf_work& w) {
    if (std::abs(diagfac - 1.0) > 1.0e-14) paraga::par_error("failure in pri_onf_1", "severe");
    onf(npts, nsig, fmax, thrpair, diagfac, tailfac, fval, nullptr, vxc, nullptr, w,
        square_sink(nbf, nspin, ibf, spinsgn, f, f2));
}

void pri_onf_2(double* f, double* f2, i64 nbf, i64 nspin, i64 npts, i64 nsig, const i64* ibf, const double* fmax,
               double thrpair, double spinsgn, double diagfac, double tailfac, const double* fval, const double* fgrad,
               const double* vxcg, onf_work& w) {
    if (std::abs(diagfac - 1.0) > 1.0e-14) paraga::par_error("failure in pri_onf_2", "severe");
    onf(npts, nsig, fmax, thrpair, diagfac, tailfac, fval, fgrad, nullptr, vxcg, w,
        square_sink(nbf, nspin, ibf, spinsgn, f, f2));
}

} // namespace qx

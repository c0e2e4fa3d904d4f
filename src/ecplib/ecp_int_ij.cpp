/*
 * Computes the effective core potential integrals of one pair of contracted Cartesian shells,
 * summed over primitive pairs and ECP centres. For each centre a local part and a set of angular
 * projectors are handled in turn: cheap exponent tests come first, then radial integrals, then the
 * angular step that builds the block, entered only if some radial integral exceeds eps. ecp_pref
 * supplies the angular functions of the directions involved. All scratch lives in ecp_pair_work,
 * which must be sized beforehand for the largest shell and projector, and which calls running at
 * the same time cannot share.
 */
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "ecplib/ecp_integrals.hpp"
#include "ecplib/ecp_param.hpp"
#include "ecplib/kwx_ecptab.hpp"

namespace qx {

// Evaluates the angular functions of degree 0 to n-1 for the direction (ux, uy, uz) as sums of
// tabulated monomials. Element 0 of tx, ty and tz must already be 1, since the power loop starts
// from it. The results go to y from index 1, so y[0] stays unused.
void ecp_pref(std::int64_t n, double ux, double uy, double uz, double* tx, double* ty, double* tz, double* y) {
    const ecp_angtab_t& t = ecp_angtab;
    for (std::int64_t k = 1; k <= n - 1; ++k) {
        tx[k] = tx[k - 1] * ux;
        ty[k] = ty[k - 1] * uy;
        tz[k] = tz[k - 1] * uz;
    }
    for (std::int64_t l = 0; l <= n - 1; ++l)
        for (std::int64_t i = 1; i <= 2 * l + 1; ++i) {
            const std::int64_t h = t.lmoff[l + 1] + i;
            double v = 0.0;
            for (std::int64_t s = t.lmfirst[h]; s <= t.lmlast[h]; ++s)
                v += t.termc[s] * tx[t.termx[s]] * ty[t.termy[s]] * tz[t.termz[s]];
            y[h] = v;
        }
}

// Takes the highest basis l plus one and the largest projector count. With lbasis_plus1 = 3 and
// lecp = 4, n2l is 5 (powers 0 to 4), ncart 6, nlam 6 and n2le 7; m is then 6 and ya holds 37
// values because its indices start at 1.
void ecp_pair_work::size(std::int64_t lbasis_plus1, std::int64_t lecp) {
    lbas = lbasis_plus1;
    n2l = 2 * lbas - 1;
    ncart = lbas * (lbas + 1) / 2;
    nlam = std::max<std::int64_t>(lecp - 1 + lbas, 1);
    n2le = std::max<std::int64_t>(2 * lecp - 1, 1);
    const std::int64_t m = std::max(nlam, n2l);
    const ecp_angtab_t& t = ecp_angtab;
    ntab = t.lmlast[std::min<std::int64_t>(m * m, ecp_dim::lmfdim)];
    pa.assign(3 * lbas, 0.0);
    pb.assign(3 * lbas, 0.0);
    // The zeroth powers are set once here; ecp_int_ij and ecp_pref only fill the higher ones and
    // must never overwrite these.
    for (int d = 0; d < 3; ++d) pa[d * lbas] = pb[d * lbas] = 1.0;
    tx.assign(m + 2, 0.0);
    ty.assign(m + 2, 0.0);
    tz.assign(m + 2, 0.0);
    tx[0] = ty[0] = tz[0] = 1.0;
    w1.assign(std::max<std::int64_t>(ncart * lbas * nlam * n2le, 1), 0.0);
    w2.assign(w1.size(), 0.0);
    q1.assign(n2l * n2l, 0.0);
    scr.assign(n2l * n2l, 0.0);
    q2.assign(n2l * nlam * nlam, 0.0);
    ya.assign(m * m + 1, 0.0);
    yb.assign(m * m + 1, 0.0);
    s1.assign(n2l, 0.0);
    s2.assign(n2l, 0.0);
    s3.assign(n2l, 0.0);
    s4.assign(n2l * n2l, 0.0);
}

void ecp_int_ij(double* blk, const shell& si, std::int64_t atom_i, const shell& sj, std::int64_t atom_j,
                bool symflag, double thr, double eps, double w, const type_ecp::ecpparam& par,
                const double* coord, const std::int64_t* rep, const double* orb, ecp_pair_work& wk) {
    const std::int64_t nij = si.cartesian_size() * sj.cartesian_size();
    // The block is cleared once, before the loops, so the angular routines have to add their share
    // for each primitive pair and centre.
    if (nij > 12) std::memset(blk, 0, sizeof(double) * nij);
    else
        for (std::int64_t k = 0; k < nij; ++k) blk[k] = 0.0;

    const std::int64_t li = si.l, lj = sj.l, Li = li + 1, Lj = lj + 1;
    const std::int64_t L = wk.lbas, n2l = wk.n2l, nlam = wk.nlam, n2le = wk.n2le;
    const double* A = si.O.data();
    const double* B = sj.O.data();
    const double ab2 = (A[0] - B[0]) * (A[0] - B[0]) + (A[1] - B[1]) * (A[1] - B[1]) + (A[2] - B[2]) * (A[2] - B[2]);
    double* PA = wk.pa.data();
    double* PB = wk.pb.data();
    const std::int64_t* tpow = par.npow.data();
    const double* tcoef = par.coef.data();
    const double* texp = par.alpha.data();

    for (std::size_t ip = 0; ip < si.nprim(); ++ip) {
        const double a = si.alpha[ip];
        for (std::size_t jp = 0; jp < sj.nprim(); ++jp) {
            const double b = sj.alpha[jp];
            const double coef = si.contr[ip] * sj.contr[jp] * 12.566370614359172 * w;
            const double pref = 4.0 * std::pow(4.0 * a, static_cast<double>(Li)) *
                                std::pow(4.0 * b, static_cast<double>(Lj)) * std::sqrt(2.0 * a * 2.0 * b);
            const double p = a + b, mu = a * b / p, muab2 = mu * ab2;
            double P[3];
            // Equals (a A + b B) / p: with a = 3, b = 1 and coordinates 0 and 4 it gives 2 - 1 =
            // 1. In this form P is exactly A when both shells share a centre, which the test for
            // pc2 == 0 below relies on.
            for (int d = 0; d < 3; ++d) P[d] = 0.5 * (A[d] + B[d]) + ((a - b) / p) * 0.5 * (A[d] - B[d]);

            for (std::int64_t c = 1; c <= par.necp; ++c) {
                const std::int64_t atom = ecp_centre_atom(par, c);
                double coefc = coef;
                if (symflag) {
                    // With symmetry, only the representative atom of a set is evaluated, and its
                    // contribution is scaled by orb. Atom numbers count from 1.
                    if (rep[atom - 1] != atom) continue;
                    coefc = coef * orb[atom - 1];
                }
                const double* C = coord + 3 * (atom - 1);
                double ca[3], cb[3];
                for (int d = 0; d < 3; ++d) {
                    ca[d] = C[d] - A[d];
                    cb[d] = C[d] - B[d];
                }
                const double dca = std::sqrt(ca[0] * ca[0] + ca[1] * ca[1] + ca[2] * ca[2]);
                const double dcb = std::sqrt(cb[0] * cb[0] + cb[1] * cb[1] + cb[2] * cb[2]);
                const double dcal = li == 0 ? 1.0 : std::pow(dca, static_cast<double>(li));
                const double dcbl = lj == 0 ? 1.0 : std::pow(dcb, static_cast<double>(lj));
                for (int d = 0; d < 3; ++d) {
                    // Powers of C - A and C - B up to li and lj, one column of length L per
                    // direction. They depend on the centre, so they are rebuilt for each c.
                    for (std::int64_t k = 1; k < Li; ++k) PA[k + d * L] = PA[k - 1 + d * L] * ca[d];
                    for (std::int64_t k = 1; k < Lj; ++k) PB[k + d * L] = PB[k - 1 + d * L] * cb[d];
                }
                const std::int64_t lmax = ecp_centre_lmax(par, c);
                const std::int64_t f1 = ecp_first(par, 1, c), l1 = ecp_last(par, 1, c);

                // Type 1: the local part.
                if (muab2 <= thr && !(f1 == l1 && tcoef[f1 - 1] == 0.0)) {
                    double pc[3] = {P[0] - C[0], P[1] - C[1], P[2] - C[2]};
                    const double pc2 = pc[0] * pc[0] + pc[1] * pc[1] + pc[2] * pc[2];
                    std::int64_t nlam1;
                    double u[3] = {0, 0, 0}, ppc2 = 0, p2pc2 = 0, kap = 0;
                    // With P on the centre there is no direction to divide out, and only the
                    // degree 0 term is needed. Otherwise the degrees run to li + lj, so li = 1 and
                    // lj = 2 give nlam1 = 4.
                    if (pc2 == 0.0) {
                        nlam1 = 1;
                    } else {
                        nlam1 = li + lj + 1;
                        const double d = std::sqrt(pc2);
                        for (int k = 0; k < 3; ++k) u[k] = pc[k] / d;
                        ppc2 = p * pc2;
                        p2pc2 = p * p * pc2;
                        kap = 2.0 * p * d;
                    }
                    const bool nz = type1rad(f1, l1, li + lj + 1, nlam1, n2l, p, muab2, ppc2, p2pc2, coefc, eps, tpow,
                                             tcoef, texp, wk.scr.data(), wk.q1.data(), kap);
                    if (nz) {
                        bool big = false;
                        for (std::int64_t lam = 0; lam < nlam1 && !big; ++lam)
                            for (std::int64_t n = lam; n <= li + lj; n += 2)
                                if (std::fabs(wk.q1[n + lam * n2l]) > eps) {
                                    big = true;
                                    break;
                                }
                        if (big) {
                            ecp_pref(nlam1, u[0], u[1], u[2], wk.tx.data(), wk.ty.data(), wk.tz.data(), wk.ya.data());
                            type1ang(li, lj, nlam1, L, n2l, wk.ya.data(), PA, PB, 1.0, wk.q1.data(), wk.s1.data(),
                                     wk.s2.data(), wk.s3.data(), wk.s4.data(), blk);
                        }
                    }
                }

                // Type 2: the semi-local projectors.
                if (lmax != 0 && mu * (dca - dcb) * (dca - dcb) <= thr) {
                    const bool aon = atom == atom_i, bon = atom == atom_j;
                    double ua[3] = {0, 0, 0}, ub[3] = {0, 0, 0};
                    std::int64_t nlama = 1, nlamb = 1;
                    double ka = 0.0, kb = 0.0;
                    // A shell sitting on the centre has zero distance, so its direction and k stay
                    // 0 and only lambda = 0 is kept; this also avoids the division by dca.
                    if (!aon) {
                        for (int d = 0; d < 3; ++d) ua[d] = -ca[d] / dca;
                        ka = 2.0 * a * dca;
                        nlama = li + lmax;
                    }
                    if (!bon) {
                        for (int d = 0; d < 3; ++d) ub[d] = -cb[d] / dcb;
                        kb = 2.0 * b * dcb;
                        nlamb = lj + lmax;
                    }
                    std::int64_t start, top, step;
                    // A shell on the centre couples only to projectors with l <= li of the same
                    // parity. For li = 2 this leaves l = 0 and 2, that is lx = 1 and 3. With both
                    // shells there, li and lj must also agree in parity; top = 0 skips the centre
                    // otherwise.
                    if (aon && bon) {
                        start = li % 2 + 1;
                        top = std::min({lmax, Li, Lj});
                        step = 2;
                        if (li % 2 != lj % 2) top = 0;
                    } else if (aon) {
                        start = li % 2 + 1;
                        top = std::min(lmax, Li);
                        step = 2;
                    } else if (bon) {
                        start = lj % 2 + 1;
                        top = std::min(lmax, Lj);
                        step = 2;
                    } else {
                        start = 1;
                        top = lmax;
                        step = 1;
                    }
                    if (start <= top) {
                        // Both calls share tx, ty and tz as scratch, but the results stay apart in
                        // ya and yb. The type 1 values in ya are no longer needed by now.
                        ecp_pref(top + li, ua[0], ua[1], ua[2], wk.tx.data(), wk.ty.data(), wk.tz.data(), wk.ya.data());
                        ecp_pref(top + lj, ub[0], ub[1], ub[2], wk.tx.data(), wk.ty.data(), wk.tz.data(), wk.yb.data());
                        const double e0 = mu * (dca - dcb) * (dca - dcb);
                        for (std::int64_t lx = start; lx <= top; lx += step) {
                            const std::int64_t l = lx - 1;
                            // Channel 1 is the local part, so the projector with l = lx - 1 has
                            // its terms in channel lx + 1.
                            const bool nz = type2rad(ecp_first(par, lx + 1, c), ecp_last(par, lx + 1, c), li, lj, nlama, nlamb, lx,
                                                     n2l, nlam, p, e0, ka, kb, dcal, dcbl, dca, dcb, pref, coefc, thr,
                                                     eps, tpow, tcoef, texp, wk.q2.data());
                            if (!nz) continue;
                            bool big = false;
                            // Lambda runs from |l - li|, or 0 if l < li, up to l + li, capped by
                            // what the centre case allows. For li = 1 and l = 2 off centre, lama
                            // is 1 to 3.
                            const std::int64_t lamah = std::min(li + l, nlama - 1), lambh = std::min(lj + l, nlamb - 1);
                            for (std::int64_t lama = std::max<std::int64_t>(l - li, 0); lama <= lamah && !big; ++lama) {
                                const std::int64_t da = std::llabs(l - lama);
                                for (std::int64_t lamb = std::max<std::int64_t>(l - lj, 0); lamb <= lambh && !big; ++lamb) {
                                    const std::int64_t db = std::llabs(l - lamb);
                                    // The power na must reach |l - lama| and share its parity, and
                                    // likewise nb. The scan looks at these q2 entries and stops at
                                    // the first one above eps, since one is enough to require
                                    // type2ang.
                                    for (std::int64_t na = da; na <= li && !big; na += 2)
                                        for (std::int64_t nb = db; nb <= lj; nb += 2)
                                            if (std::fabs(wk.q2[(na + nb) + n2l * (lamb + nlam * lama)]) > eps) {
                                                big = true;
                                                break;
                                            }
                                }
                            }
                            if (!big) continue;
                            type2ang(li, lj, nlama, nlamb, lx, n2le, L, nlam, n2l, PA, PB, wk.ya.data(), wk.yb.data(),
                                     1.0, wk.q2.data(), wk.w1.data(), wk.w2.data(), blk);
                        }
                    }
                }
            }
        }
    }
}

} // namespace qx

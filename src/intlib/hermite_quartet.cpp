/*
 * Computes contracted four-shell repulsion integrals by expanding each primitive pair in Hermite
 * Gaussians. For a ket pair and then for each bra pair that passes the screening, hermite_e fills
 * one expansion table per direction, boys_values supplies F_m(T), and a downward recursion in the
 * order n turns these into the Coulomb tensor R. The component loops then contract bra table, ket
 * table and R and add the weighted sum to the caller's block. The tables live in the caller's
 * hermite_work and are overwritten for each primitive pair, so one work object serves one call at
 * a time.
 */
#include "intlib/hermite_quartet.hpp"

#include "intlib/bound_tables.hpp"
#include "symlib/sphtrn.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace qx {

// Fills f[0] to f[mmax], so f needs mmax + 1 values. The recursion direction depends on t: upward
// divides by 2t and subtracts e^-t, which loses digits at small t, while downward adds positive
// terms only.
void boys_values(int mmax, double t, double* f) {
    // Large arguments: asymptotic F0 and the upward recursion, stable there.
    if (t > 36.0 + 2.0 * mmax) {
        const double e = std::exp(-t);
        // The exact F0 carries an extra factor erf(sqrt(t)). With t above 36 that differs from 1
        // by less than about 1e-16, so it is dropped.
        f[0] = 0.5 * std::sqrt(std::numbers::pi / t);
        for (int m = 0; m < mmax; ++m)
            f[m + 1] = ((2 * m + 1) * f[m] - e) / (2.0 * t);
        return;
    }
    // Otherwise the series of the highest order (positive terms) and the downward recursion.
    const double e = std::exp(-t);
    // Sums F_m(t) = e^-t Sum_k (2t)^k / ((2m+1)(2m+3)...(2m+2k+1)) at m = mmax. At t = 0 the
    // second term is zero and the loop stops at once: for mmax = 2 this gives f[2] = 1/5, and the
    // downward steps give f[1] = 1/3 and f[0] = 1.
    double term = 1.0 / (2 * mmax + 1), sum = term;
    for (int k = 1; k < 400; ++k) {
        term *= 2.0 * t / (2 * mmax + 2 * k + 1);
        sum += term;
        if (term < 1e-17 * sum) break;
    }
    f[mmax] = e * sum;
    for (int m = mmax - 1; m >= 0; --m)
        f[m] = (2.0 * t * f[m + 1] + e) / (2 * m + 1);
}

namespace {

using i64 = std::int64_t;

// Hermite expansion coefficients of one dimension: E(i, j, t) for i <= li, j <= lj, t <= i + j, stored
// at ((i * (lj + 1)) + j) * (li + lj + 1) + t.
void hermite_e(int li, int lj, double p, double xpa, double xpb, double kab, std::vector<double>& e) {
    const int nt = li + lj + 1;
    e.assign(std::size_t((li + 1) * (lj + 1) * nt), 0.0);
    // Rows are lj + 1 entries of nt values each. Readers must use the same strides, as Eab and Ecd
    // below do.
    auto E = [&](int i, int j, int t) -> double& { return e[std::size_t(((i * (lj + 1)) + j) * nt + t)]; };
    const double h = 0.5 / p;
    // The Gaussian product factor of this direction enters here and is carried linearly into every
    // coefficient, so the product over x, y and z holds the full exp(-mu R^2).
    E(0, 0, 0) = kab;
    for (int i = 0; i <= li; ++i)
        for (int j = 0; j <= lj; ++j) {
            // The j index is raised only in the row i = 0; all other entries come from row i - 1
            // at the same j. Looping i outside j therefore finds each source already filled.
            if (i == 0 && j == 0) continue;
            for (int t = 0; t <= i + j; ++t) {
                double v = 0.0;
                if (i > 0) {
                    // Coefficients outside 0 <= t <= i + j are zero by definition. Without the
                    // guard, t - 1 or t + 1 could land in a neighbouring entry of the flat array.
                    const auto get = [&](int tt) {
                        return (tt < 0 || tt > i - 1 + j) ? 0.0 : E(i - 1, j, tt);
                    };
                    // From an s function, i = 1, j = 0 gives E(1,0,0) = xpa kab and E(1,0,1) = kab
                    // / (2p).
                    v = h * get(t - 1) + xpa * get(t) + (t + 1) * get(t + 1);
                } else {
                    const auto get = [&](int tt) {
                        return (tt < 0 || tt > i + j - 1) ? 0.0 : E(i, j - 1, tt);
                    };
                    v = h * get(t - 1) + xpb * get(t) + (t + 1) * get(t + 1);
                }
                E(i, j, t) = v;
            }
        }
}

double weight_of(quartet_weight w, double a, double b, double c, double d) {
    switch (w) {
    case quartet_weight::one:
        return 1.0;
    case quartet_weight::four_ac:
        return 4.0 * a * c;
    case quartet_weight::two_a:
        return 2.0 * a;
    case quartet_weight::two_c:
        return 2.0 * c;
    case quartet_weight::four_bd:
        return 4.0 * b * d;
    case quartet_weight::two_b:
        return 2.0 * b;
    case quartet_weight::two_d:
        return 2.0 * d;
    }
    return 1.0;
}

// Monomial lists are built on first use, one slot per degree from 0 to 15. The slots are a fixed
// array and a filled one is not rebuilt, so references from of() stay valid when further degrees
// are requested.
struct monomials {
    std::vector<std::array<int, 3>> m[16];
    const std::vector<std::array<int, 3>>& of(int l) {
        auto& v = m[l];
        if (v.empty()) v = cartesian_monomials(l);
        return v;
    }
};

} // namespace

void hermite_quartet_add(const shell& sa, const shell& sb, const shell& sc, const shell& sd, double thresh,
                         bool bra_same_centre, quartet_weight weight, double* x, hermite_work& work) {
    // One cache per thread, so filling it needs no lock.
    static thread_local monomials mono;
    const int la = sa.l, lb = sb.l, lc = sc.l, ld = sd.l;
    const auto &ma = mono.of(la), &mb = mono.of(lb), &mc = mono.of(lc), &md = mono.of(ld);
    // A component of total degree ltot needs R up to t + u + v = ltot, hence Boys orders 0 to ltot
    // and nr = ltot + 1 values per index.
    const int lab = la + lb, lcd = lc + ld, ltot = lab + lcd, nr = ltot + 1;
    const auto na = i64(sa.nprim()), nb = i64(sb.nprim()), nc = i64(sc.nprim()), nd = i64(sd.nprim());
    double A[3], B[3], C[3], D[3];
    for (int k = 0; k < 3; ++k) {
        A[k] = sa.O[k];
        // Copying A makes ab2 exactly zero, so the bra exponent arguments vanish and the position
        // of sb is ignored.
        B[k] = bra_same_centre ? sa.O[k] : sb.O[k];
        C[k] = sc.O[k];
        D[k] = sd.O[k];
    }
    const double ab2 =
        (A[0] - B[0]) * (A[0] - B[0]) + (A[1] - B[1]) * (A[1] - B[1]) + (A[2] - B[2]) * (A[2] - B[2]);
    const double cd2 =
        (C[0] - D[0]) * (C[0] - D[0]) + (C[1] - D[1]) * (C[1] - D[1]) + (C[2] - D[2]) * (C[2] - D[2]);
    const std::size_t nblk = ma.size() * mb.size() * mc.size() * md.size();
    work.r.resize(std::size_t(nr * nr * nr));
    work.rn.resize(std::size_t(nr * nr * nr * nr));
    std::vector<double> f(std::size_t(nr + 1));

    // Smallest kept bra exponent argument, for the screening of whole ket pairs.
    double smin = 1.0e4;
    for (i64 i = 0; i < na; ++i)
        for (i64 j = 0; j < nb; ++j) {
            const double s = sa.alpha[i] * sb.alpha[j] / (sa.alpha[i] + sb.alpha[j]) * ab2;
            if (s <= thresh) smin = std::min(smin, s);
        }

    for (i64 kc = 0; kc < nc; ++kc)
        for (i64 kd = 0; kd < nd; ++kd) {
            const double g = sc.alpha[kc], dl = sd.alpha[kd], q = g + dl;
            const double s2 = g * dl / q * cd2;
            // smin is the lowest argument a bra pair can contribute, so if even that exceeds
            // thresh no quartet with this ket pair can pass. The test comes before the ket tables
            // to save building them.
            if (smin + s2 > thresh) continue;
            double Q[3];
            for (int k = 0; k < 3; ++k)
                Q[k] = (g * C[k] + dl * D[k]) / q;
            for (int k = 0; k < 3; ++k)
                hermite_e(lc, ld, q, Q[k] - C[k], Q[k] - D[k],
                          std::exp(-g * dl / q * (C[k] - D[k]) * (C[k] - D[k])), work.ecd[k]);
            for (i64 ia = 0; ia < na; ++ia)
                for (i64 ib = 0; ib < nb; ++ib) {
                    const double al = sa.alpha[ia], be = sb.alpha[ib], p = al + be;
                    const double s1 = al * be / p * ab2;
                    // Both tests are on exponents, not on values: the product factor of a skipped
                    // quartet is below exp(-thresh), whatever its coefficients are.
                    if (s1 > thresh || s1 + s2 > thresh) continue;
                    double P[3];
                    for (int k = 0; k < 3; ++k)
                        P[k] = (al * A[k] + be * B[k]) / p;
                    for (int k = 0; k < 3; ++k)
                        hermite_e(la, lb, p, P[k] - A[k], P[k] - B[k],
                                  std::exp(-al * be / p * (A[k] - B[k]) * (A[k] - B[k])), work.eab[k]);
                    // The reduced exponent of the two product Gaussians; t is the Boys argument
                    // for the distance P - Q.
                    const double rho = p * q / (p + q);
                    const double pq[3] = {P[0] - Q[0], P[1] - Q[1], P[2] - Q[2]};
                    const double t = rho * (pq[0] * pq[0] + pq[1] * pq[1] + pq[2] * pq[2]);
                    boys_values(ltot, t, f.data());
                    // R^n_{tuv}: index ((n * nr + t) * nr + u) * nr + v.
                    auto RN = [&](int n, int tt, int u, int v) -> double& {
                        return work.rn[std::size_t(((n * nr + tt) * nr + u) * nr + v)];
                    };
                    double fac = 1.0;
                    for (int n = 0; n <= ltot; ++n) {
                        // The seeds are R^n_000 = (-2 rho)^n F_n(T), with fac accumulating the
                        // power.
                        RN(n, 0, 0, 0) = fac * f[std::size_t(n)];
                        fac *= -2.0 * rho;
                    }
                    // Order n reads only order n + 1 at total degree one or two lower, so n must
                    // descend. Order n is needed up to degree ltot - n: for ltot = 2, order 2
                    // holds just its seed, order 1 goes to degree 1 and order 0 to degree 2.
                    // Entries beyond that keep stale values and are not read.
                    for (int n = ltot - 1; n >= 0; --n) {
                        const int top = ltot - n;
                        for (int tt = 0; tt <= top; ++tt)
                            for (int u = 0; u <= top - tt; ++u)
                                for (int v = 0; v <= top - tt - u; ++v) {
                                    if (tt + u + v == 0) continue;
                                    double val;
                                    // Lowers the first nonzero index of t, u, v. The coefficient
                                    // tt - 1 vanishes at tt = 1, and the test avoids reading index
                                    // -1.
                                    if (tt > 0)
                                        val = (tt > 1 ? (tt - 1) * RN(n + 1, tt - 2, u, v) : 0.0) +
                                              pq[0] * RN(n + 1, tt - 1, u, v);
                                    else if (u > 0)
                                        val = (u > 1 ? (u - 1) * RN(n + 1, tt, u - 2, v) : 0.0) +
                                              pq[1] * RN(n + 1, tt, u - 1, v);
                                    else
                                        val = (v > 1 ? (v - 1) * RN(n + 1, tt, u, v - 2) : 0.0) +
                                              pq[2] * RN(n + 1, tt, u, v - 1);
                                    RN(n, tt, u, v) = val;
                                }
                    }
                    // The Coulomb prefactor without 2 pi^(5/2). The exponent weight has to be
                    // applied here, per primitive quartet, because it varies within the
                    // contraction.
                    const double pref = weight_of(weight, al, be, g, dl) * sa.contr[ia] * sb.contr[ib] *
                                        sc.contr[kc] * sd.contr[kd] / (p * q * std::sqrt(p + q));
                    const int nab = lab + 1, ncd = lcd + 1;
                    auto Eab = [&](int k, int i, int j, int tt) {
                        return work.eab[k][std::size_t(((i * (lb + 1)) + j) * nab + tt)];
                    };
                    auto Ecd = [&](int k, int i, int j, int tt) {
                        return work.ecd[k][std::size_t(((i * (ld + 1)) + j) * ncd + tt)];
                    };
                    // Restarts at the head of the block for each primitive quartet, so the
                    // contributions add up element by element. In a (p s | s p) block, component 1
                    // of a with component 2 of d, both from 0, is x[1 * 3 + 2] = x[5].
                    std::size_t pos = 0;
                    for (const auto& fa : ma)
                        for (const auto& fb : mb)
                            for (const auto& fc : mc)
                                for (const auto& fd : md) {
                                    double sum = 0.0;
                                    for (int t1 = 0; t1 <= fa[0] + fb[0]; ++t1) {
                                        const double e1 = Eab(0, fa[0], fb[0], t1);
                                        // Exact zeros are common, for example E(1,0,0) when P
                                        // coincides with A, and each one skips the whole inner
                                        // sum.
                                        if (e1 == 0.0) continue;
                                        for (int u1 = 0; u1 <= fa[1] + fb[1]; ++u1) {
                                            const double e2 = e1 * Eab(1, fa[1], fb[1], u1);
                                            if (e2 == 0.0) continue;
                                            for (int v1 = 0; v1 <= fa[2] + fb[2]; ++v1) {
                                                const double e3 = e2 * Eab(2, fa[2], fb[2], v1);
                                                if (e3 == 0.0) continue;
                                                double inner = 0.0;
                                                for (int t2 = 0; t2 <= fc[0] + fd[0]; ++t2) {
                                                    const double g1 = Ecd(0, fc[0], fd[0], t2);
                                                    if (g1 == 0.0) continue;
                                                    for (int u2 = 0; u2 <= fc[1] + fd[1]; ++u2) {
                                                        const double g2 = g1 * Ecd(1, fc[1], fd[1], u2);
                                                        if (g2 == 0.0) continue;
                                                        for (int v2 = 0; v2 <= fc[2] + fd[2]; ++v2) {
                                                            const double g3 = g2 * Ecd(2, fc[2], fd[2], v2);
                                                            // R is made of derivatives with respect to P. The
                                                            // ket Hermites differentiate with respect to Q, and
                                                            // since R depends on P - Q each of those derivatives
                                                            // brings a factor -1.
                                                            const double sgn =
                                                                ((t2 + u2 + v2) & 1) ? -1.0 : 1.0;
                                                            inner +=
                                                                sgn * g3 * RN(0, t1 + t2, u1 + u2, v1 + v2);
                                                        }
                                                    }
                                                }
                                                sum += e3 * inner;
                                            }
                                        }
                                    }
                                    // Layout X(d, c, b, a): the loops above run a, b, c, d with d innermost.
                                    x[pos++] += pref * sum;
                                }
                    (void)nblk;
                }
        }
}

} // namespace qx

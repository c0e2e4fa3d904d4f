/*
 * Computes radial integrals over a power of r, a Gaussian and two Bessel functions, summed over
 * the primitives of a core potential. For each primitive type2rad finds where the integrand peaks
 * and chooses a method from that. A peak near the origin goes to qpasy_kwx, which expands one
 * Bessel function in a power series, and a distant one to ptwt_kwx, which uses Gauss-Hermite
 * points around the peak. Both add to the same res array, which type2rad clears before the first
 * of them runs.
 */
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "ecplib/ecp_integrals.hpp"
#include "ecplib/kwx_ecptab.hpp"
#include "utilib/quit.hpp"

namespace qx {

namespace {

constexpr int series_cap = 100000;

// Gauss-Hermite rule for the weight exp(-t^2), nodes ascending, by Newton iteration on the
// orthonormal Hermite recursion.
struct gh_rule {
    int n = 0;
    // Room for 20 points, so npts must not exceed that.
    double t[20] = {}, w[20] = {};
    explicit gh_rule(int npts) : n(npts) {
        const double pim4 = 0.7511255444649425; // pi^(-1/4)
        double z = 0.0;
        double tt[20], ww[20];
        // Just half of the roots are solved, the largest first, and the others follow by symmetry.
        // For n = 5 there are three passes, and the third writes the middle node to its own mirror
        // slot.
        for (int i = 0; i < (n + 1) / 2; ++i) {
            // Each guess must lie close to the next root, or Newton's method could find the same
            // one twice. From the third root on, the guess extrapolates from the roots before it.
            if (i == 0) z = std::sqrt(2.0 * n + 1) - 1.85575 * std::pow(2.0 * n + 1, -0.16667);
            else if (i == 1) z -= 1.14 * std::pow(static_cast<double>(n), 0.426) / z;
            else if (i == 2) z = 1.86 * z - 0.86 * tt[0];
            else if (i == 3) z = 1.91 * z - 0.91 * tt[1];
            else z = 2.0 * z - tt[i - 2];
            double pp = 0.0;
            for (int it = 0; it < 100; ++it) {
                double p1 = pim4, p2 = 0.0;
                for (int j = 1; j <= n; ++j) {
                    const double p3 = p2;
                    p2 = p1;
                    p1 = z * std::sqrt(2.0 / j) * p2 - std::sqrt(static_cast<double>(j - 1) / j) * p3;
                }
                // After the recursion p1 is the polynomial of degree n and p2 that of degree n -
                // 1, which gives the derivative directly. The weight is 2/pp^2.
                pp = std::sqrt(2.0 * n) * p2;
                const double z1 = z;
                z = z1 - p1 / pp;
                if (std::fabs(z - z1) <= 1e-15 * std::fabs(z)) break;
            }
            tt[i] = z;
            ww[i] = 2.0 / (pp * pp);
            tt[n - 1 - i] = -z;
            ww[n - 1 - i] = ww[i];
        }
        for (int i = 0; i < n; ++i) {
            t[i] = tt[n - 1 - i];
            w[i] = ww[n - 1 - i];
        }
    }
};

const gh_rule& rule(int n) {
    // The rules are built once, at the first call. A count other than 5 or 10 gets the 20-point
    // rule.
    static const gh_rule r5(5), r10(10), r20(20);
    return n == 5 ? r5 : (n == 10 ? r10 : r20);
}

} // namespace

// Returns exp(-z) times the modified spherical Bessel function of the first kind of order n. The
// scaling keeps large z from overflowing, so the caller's exponent has to carry the exp(z).
double bess_kwx(double z, std::int64_t n) {
    const ecp_angtab_t& t = ecp_angtab;
    if (z == 0.0) return n == 0 ? 1.0 : 0.0;
    if (z < 0.0) return 0.0;
    // The ascending series has positive terms, so no digits cancel, and for small z it needs few
    // of them.
    if (z <= 5.0) {
        double sj = std::pow(z, static_cast<double>(n)) * t.rdfac[2 * n + 3];
        double s = sj;
        const double h = 0.5 * z * z;
        for (std::int64_t j = 1;; ++j) {
            sj = sj * h / (static_cast<double>(j) * (2 * n + 1 + 2 * j));
            s += sj;
            if (std::fabs(sj / s) <= 5e-14) break;
            if (j > series_cap) quit("bess_kwx: Bessel series does not converge");
        }
        return std::exp(-z) * s;
    }
    // For larger z the function is a finite sum: a collects the part that goes with exp(z), b the
    // part that goes with exp(-z).
    double a = 0.0, fm = 1.0;
    const double rm = -1.0 / (2.0 * z);
    for (std::int64_t k = 0; k <= n; ++k) {
        a += t.bessc[k + 1][n + 1] * fm;
        fm *= rm;
    }
    // Here exp(-2z) is about 1e-14 or less, so the second part no longer counts.
    if (z > 16.1) return a / (2.0 * z);
    double b = 0.0, fp = 1.0;
    const double rp = 1.0 / (2.0 * z);
    for (std::int64_t k = 0; k <= n; ++k) {
        b += t.bessc[k + 1][n + 1] * fp;
        fp *= rp;
    }
    const double sg = (n % 2 == 0) ? 1.0 : -1.0;
    return (a - sg * std::exp(-2.0 * z) * b) / (2.0 * z);
}

// Expands the Bessel function with the smaller kappa in powers of r, so each term becomes a
// one-Bessel integral as in qcomp_kwx. Scaling r by the root of alpha lets all of these be taken
// at exponent 1.
void qpasy_kwx(std::int64_t nk, std::int64_t lx, std::int64_t la1, std::int64_t lb1, std::int64_t /*lab1*/,
               std::int64_t lafirst, std::int64_t lalast, std::int64_t lbfirst, std::int64_t lblast, double alpha,
               double ka, double kb, double& coef, double x, double* res, std::int64_t d1, std::int64_t d2) {
    const ecp_angtab_t& t = ecp_angtab;
    const bool a_big = ka > kb;
    const double kgt = a_big ? ka : kb, klt = a_big ? kb : ka;
    const double kp = kgt / std::sqrt(alpha);
    const double tp = 0.25 * kp * kp;
    const double xs = klt * klt / (2.0 * alpha);
    // Puts back the exp(tp) that qcomp_kwx leaves out. coef is a reference, so the caller's
    // variable changes too.
    coef *= std::exp(-(x - tp));
    const std::int64_t la = la1 - 1, lb = lb1 - 1;
    // Entries of one order pair: N = N_lo, N_lo + 2, ... up to la + lb.
    constexpr int mxent = 16;
    // np must stay below mxent, which holds for la + lb up to 31.
    double sum[mxent], lastc[mxent];
    // cwin[p] = c_(m-p), the series coefficient that the current q_m carries into entry p.
    double cwin[mxent];
    for (std::int64_t ia = lafirst; ia <= lalast; ++ia) {
        for (std::int64_t ib = lbfirst; ib <= lblast; ++ib) {
            const std::int64_t lgt = a_big ? ia - 1 : ib - 1;
            const std::int64_t llt = a_big ? ib - 1 : ia - 1;
            const std::int64_t namin = std::llabs(lx - ia), nbmin = std::llabs(lx - ib);
            const std::int64_t namax = namin + 2 * ((la - namin) / 2), nbmax = nbmin + 2 * ((lb - nbmin) / 2);
            const std::int64_t nlo = namin + nbmin;
            const std::int64_t np = (namax + nbmax - nlo) / 2; // P
            const std::int64_t m0 = nk + nlo + llt;
            const double rd = t.rdfac[2 * llt + 3];
            for (std::int64_t p = 0; p <= np; ++p) sum[p] = lastc[p] = 0.0;
            cwin[0] = 1.0;
            double q1 = 0.0, q2 = 0.0; // q_(m-1), q_(m-2)
            // One q_m serves several entries: with np = 1, m = 2 adds c_2 q_2 to entry 0 and c_1
            // q_2 to entry 1.
            for (std::int64_t m = 0;; ++m) {
                double qv;
                if (m <= 1) {
                    qv = qcomp_kwx(m0 + 2 * m, lgt, 1.0, kp, tp) * rd;
                } else {
                    // M is the power belonging to q_(m-1). Two direct values start this three-term
                    // recursion, which saves a series for each later m.
                    const double M = static_cast<double>(m0 + 2 * (m - 1));
                    qv = (M - 0.5 + tp) * q1 +
                         0.25 * (static_cast<double>(lgt) - M + 2.0) * (static_cast<double>(lgt) + M - 1.0) * q2;
                }
                q2 = q1;
                q1 = qv;
                if (m >= 1) {
                    const double cm = cwin[0] * xs / (static_cast<double>(m) * (2 * llt + 1 + 2 * m));
                    // Shifting from the top down keeps each coefficient from being overwritten
                    // before it has moved on.
                    for (std::int64_t p = std::min<std::int64_t>(m, np); p >= 1; --p) cwin[p] = cwin[p - 1];
                    cwin[0] = cm;
                }
                for (std::int64_t p = 0; p <= std::min<std::int64_t>(m, np); ++p) {
                    const double c = cwin[p] * qv;
                    // With the smaller kappa zero the series is its first term alone, so entry p
                    // takes q_p and nothing else.
                    if (xs == 0.0 && m != p) continue;
                    sum[p] += c;
                    lastc[p] = c;
                }
                if (xs == 0.0) {
                    if (m >= np) break;
                    continue;
                }
                // Every entry must have received terms before the test means anything, hence m >
                // np. The negated comparison counts a NaN as not converged, so it ends at
                // series_cap.
                if (m >= 2 && m > np) {
                    bool done = true;
                    for (std::int64_t p = 0; p <= np; ++p)
                        if (!(std::fabs(lastc[p]) <= 1e-13 * std::fabs(sum[p]))) done = false;
                    if (done) break;
                }
                if (m > series_cap) quit("qpasy_kwx: radial series does not converge");
            }
            // Undoes the scaling of r. Each further entry has two more powers of r and so one more
            // division by alpha.
            double f = coef * std::pow(alpha, -0.5 * static_cast<double>(nk + nlo + llt + 1));
            if (llt != 0) f *= std::pow(klt, static_cast<double>(llt));
            for (std::int64_t p = 0; p <= np; ++p) {
                res[(nlo + 2 * p) + d1 * ((ib - 1) + d2 * (ia - 1))] += f * sum[p];
                f /= alpha;
            }
        }
    }
}

// Integrates around the peak rc. Since 2 alpha rc = ka + kb, the Gaussian and the exponentials of
// both Bessel functions merge into exp(-t^2), the weight of the rule.
void ptwt_kwx(std::int64_t nk, std::int64_t lx, std::int64_t la1, std::int64_t lb1, std::int64_t lab1,
              std::int64_t lafirst, std::int64_t lalast, std::int64_t lbfirst, std::int64_t lblast, double alpha,
              double rc, double ka, double kb, double x2, double& coef, double* res, std::int64_t d1,
              std::int64_t d2) {
    // The larger x2, the narrower the peak is relative to its distance, and the fewer points are
    // needed.
    const int npts = x2 > 50000.0 ? 5 : (x2 > 500.0 ? 10 : 20);
    const gh_rule& g = rule(npts);
    const double sa = std::sqrt(alpha);
    // The Jacobian of r = rc + t/sqrt(alpha).
    coef /= sa;
    const std::int64_t la = la1 - 1, lb = lb1 - 1;
    double ea[16], eb[16], pw[16];
    for (int i = 0; i < npts; ++i) {
        // type2rad comes here with x2 of at least 50, so the peak lies 7.07 or more scaled units
        // out. The outermost node is near 5.39, which keeps r positive.
        const double r = rc + g.t[i] / sa;
        for (std::int64_t ia = lafirst; ia <= lalast; ++ia) ea[ia] = bess_kwx(ka * r, ia - 1);
        for (std::int64_t ib = lbfirst; ib <= lblast; ++ib) eb[ib] = bess_kwx(kb * r, ib - 1);
        pw[1] = nk <= 0 ? coef : coef * std::pow(r, static_cast<double>(nk));
        // pw[n + 1] carries coef and the powers of r for n. The one-based arrays of 16 limit lab1
        // and the orders to 15.
        for (std::int64_t n = 1; n < lab1; ++n) pw[n + 1] = pw[n] * r;
        for (std::int64_t ia = lafirst; ia <= lalast; ++ia) {
            const std::int64_t namin = std::llabs(lx - ia);
            const std::int64_t namax = namin + 2 * ((la - namin) / 2);
            for (std::int64_t ib = lbfirst; ib <= lblast; ++ib) {
                const std::int64_t nbmin = std::llabs(lx - ib);
                const std::int64_t nbmax = nbmin + 2 * ((lb - nbmin) / 2);
                const double f = eb[ib] * ea[ia] * g.w[i];
                double* rr = res + d1 * ((ib - 1) + d2 * (ia - 1));
                for (std::int64_t n = namin + nbmin; n <= namax + nbmax; n += 2) rr[n] += pw[n + 1] * f;
            }
        }
    }
}

bool type2rad(std::int64_t first, std::int64_t last, std::int64_t la, std::int64_t lb, std::int64_t nlama,
              std::int64_t nlamb, std::int64_t lx, std::int64_t d1, std::int64_t d2, double p, double e0, double ka,
              double kb, double fa, double fb, double ra, double rb, double s, double coef, double emax, double eps,
              const std::int64_t* tpow, const double* tcoef, const double* texp, double* res) {
    // One-based Bessel orders that can couple with lx, cut at the number the caller provides.
    const std::int64_t laf = std::max<std::int64_t>(lx - la, 1), lal = std::min(lx + la, nlama);
    const std::int64_t lbf = std::max<std::int64_t>(lx - lb, 1), lbl = std::min(lx + lb, nlamb);
    bool nonzero = false;
    // Runs before the first contribution, so res is untouched when the function returns false.
    auto clear = [&] {
        if (!nonzero) {
            if (lal > 0) std::memset(res, 0, sizeof(double) * d1 * d2 * lal);
            nonzero = true;
        }
    };
    for (std::int64_t k = first; k <= last; ++k) {
        const std::int64_t nk = tpow[k - 1];
        const double zeta = texp[k - 1];
        const double alpha = p + zeta;
        // The maximum of exp(-alpha r^2 + (ka + kb) r) lies at rc, and x2 is the exponent there.
        const double rc = (ka + kb) / (2.0 * alpha);
        const double x2 = alpha * rc * rc;
        const double e = zeta * x2 / p + e0;
        if (e > emax) continue;
        if (x2 < 50.0) {
            clear();
            // A fresh copy per primitive, because the callee changes its coef argument.
            double c = coef * tcoef[k - 1];
            qpasy_kwx(nk, lx, la + 1, lb + 1, la + lb + 1, laf, lal, lbf, lbl, alpha, ka, kb, c, e + x2, res, d1, d2);
        } else {
            double c = coef * tcoef[k - 1] * std::exp(-e);
            double q = static_cast<double>(nk);
            double fA = fa, fB = fb;
            // From ra outwards rc^la replaces the caller's factor fa, so la joins the exponent;
            // the b side does the same with fb.
            if (!(rc < ra)) {
                fA = 1.0;
                q += static_cast<double>(la);
            }
            if (!(rc < rb)) {
                fB = 1.0;
                q += static_cast<double>(lb);
            }
            // Size estimate at the peak. For large z the scaled Bessel function falls as 1/(2z),
            // which gives the two divisors.
            const double w = std::sqrt(s / alpha) * std::fabs(c) /
                             (std::max(1.0, 2.0 * ka * rc) * std::max(1.0, 2.0 * kb * rc)) * fA * fB * std::pow(rc, q);
            if (w < eps) continue;
            clear();
            ptwt_kwx(nk, lx, la + 1, lb + 1, la + lb + 1, laf, lal, lbf, lbl, alpha, rc, ka, kb, x2, c, res, d1, d2);
        }
    }
    return nonzero;
}

} // namespace qx

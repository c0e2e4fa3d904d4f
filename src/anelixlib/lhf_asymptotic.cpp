/*
 * Continues orbital values from a reference point p0 outward to p and forms the correction
 * potential there as a ratio of a matrix contraction to a density. Separate helpers blend
 * basis-set, numerical and asymptotic values across regions. The correction extrapolates the same
 * reference values twice, with modified exponents for the numerator and the given ones for the
 * density.
 */
#include "anelixlib/lhf_asymptotic.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "utilib/fortran_format.hpp"
#include "utilib/quit.hpp"
#include "utilib/timex.hpp"

namespace qx {

namespace {

double dist(const double a[3], const double b[3]) {
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

} // namespace

// Even regions take one value and odd ones blend two neighbours with x from 0 to 1, so the result
// joins up at both ends. In region 1 with x = 0.25, basis -2 and numerical -1 give -1.75. Other
// region numbers yield 0.
double smoothslater(std::int64_t b, double x, double basis, double numerical, double asymptotic) {
    switch (b) {
    case 0:
        return basis;
    case 1:
        return (1.0 - x) * basis + x * numerical;
    case 2:
        return numerical;
    case 3:
        return (1.0 - x) * numerical + x * asymptotic;
    case 4:
        return asymptotic;
    default:
        return 0.0;
    }
}

double smoothcorr(std::int64_t a, double x, double basis, double asymptotic) {
    // Regions 0 and 1 both take the basis value here, since this part has no numerical form; the
    // blend starts in region 2.
    if (a <= 1) {
        return basis;
    }
    if (a == 2) {
        return (1.0 - x) * basis + x * asymptotic;
    }
    return a == 3 ? asymptotic : 0.0;
}

namespace {

void extrapolate(const double p[3], const double p0[3], std::span<const double> alpha,
                 std::span<const double> v, std::int64_t form, double q, std::span<double> u, double s,
                 const double centre[3], std::ostream& out, std::ostream& diag) {
    const std::size_t n = alpha.size();
    if (n == 0) {
        return;
    }
    // Form 0 decays with the distance between the two points and does not use the centre. Forms 1
    // and 2 use the difference of their distances from the centre, and any other form leaves u
    // unchanged.
    if (form == 0) {
        const double t = dist(p, p0);
        for (std::size_t k = 0; k < n; ++k) {
            u[k] = v[k] * std::exp(-alpha[k] * t);
        }
        return;
    }
    if (form != 1 && form != 2) {
        return;
    }
    const double d = dist(p, centre), c = dist(p0, centre);
    // A point nearer the centre than its reference is reported, but the extrapolation goes on and
    // the exponential then grows for a > 0.
    if (c > d) {
        out << lstr("WARNING R increasing !", d, c);
        diag << lstr(p[0], p[1], p[2]);
    }
    for (std::size_t k = 0; k < n; ++k) {
        const double a = alpha[k];
        if (form == 1) {
            u[k] = v[k] * std::exp(-a * (d - c));
        } else if (a > 0.0) {
            // The power of d / c corrects the plain exponential: q = 0, s = 1, a = 0.5 gives the
            // exponent 1, so doubling the distance doubles the value before the decay. The
            // distance c must not be zero.
            u[k] = v[k] * std::pow(d / c, (q + 1.0) * s / a - 1.0) * std::exp(-a * (d - c));
        } else {
            // Non-positive exponents oscillate instead, which also avoids the division by a; a = 0
            // returns v itself.
            u[k] = v[k] * std::cos(a * (d - c));
        }
    }
}

} // namespace

void calcorbasy(const double p[3], const double p0[3], std::span<const double> alpha,
                std::span<const double> v, std::int64_t form, double q, std::span<double> u, double s,
                const double centre[3], std::ostream& out, std::ostream& diag, bool timing) {
    if (timing) {
        timex("init", "calcorbasy");
    }
    extrapolate(p, p0, alpha, v, form, q, u, s, centre, out, diag);
    if (timing) {
        timex("measure", "calcorbasy");
    }
}

double calccorrasy(const double p[3], const double p0[3], std::span<const double> m,
                   std::span<const double> alpha, std::span<const double> v, std::int64_t form, double q,
                   double& d, std::span<const double> w, std::int64_t shift, double tau, double s,
                   const double centre[3], std::ostream& out, std::ostream& diag, bool timing) {
    const std::size_t n = alpha.size();
    // Set before the early return so that the caller receives a positive density even without
    // orbitals.
    d = 1e-99;
    if (n == 0) {
        return 0.0;
    }
    std::vector<double> at(alpha.begin(), alpha.end());
    if (shift == 1) {
        double f = -1e30;
        for (const double a : alpha) {
            f = std::max(f, -a * a / 2.0);
        }
        for (std::size_t k = 0; k < n; ++k) {
            double e = -alpha[k] * alpha[k] / 2.0;
            const double delta = std::abs(e - f);
            // Levels within tau of the highest are pushed below it by more than tau, while the
            // highest has delta = 0 and stays. With alpha 1.0 and 1.1 and tau = 0.2, e = -0.605
            // has delta = 0.105 and moves to -0.7105, so its exponent becomes about 1.192.
            if (delta > 0.0 && delta <= tau) {
                e = f - tau - 0.1 * delta;
            }
            at[k] = std::sqrt(-2.0 * e);
        }
    } else if (shift == 2) {
        for (double& a : at) {
            a += tau;
        }
    }
    std::vector<double> ut(n), u(n);
    // The shifted exponents shape the numerator only. For shift values other than 1 and 2 both
    // calls give the same numbers.
    calcorbasy(p, p0, at, v, form, q, ut, s, centre, out, diag, timing);
    calcorbasy(p, p0, alpha, v, form, q, u, s, centre, out, diag, timing);
    double dens = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
        dens += w[k] * u[k] * u[k];
    }
    // Far out the exponentials can underflow to zero; the floor keeps the division below defined.
    d = std::max(1e-99, dens);
    double num = 0.0;
    for (std::size_t j = 0; j < n; ++j) {
        for (std::size_t i = 0; i < n; ++i) {
            num += w[i] * w[j] * ut[i] * ut[j] * m[j * n + i];
        }
    }
    return num / d;
}

void calcslaterasy2() {
    quit("code cannot be in calcslaterasy2: lsvs=false?");
}

} // namespace qx

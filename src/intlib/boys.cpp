// Boys function routines. The fixed polynomials come from tools/gen_intlib_tables.cpp.
//
// Upward recursion F_(k+1) = ((2k+1) F_k - exp(-T)) / (2T) amplifies rounding errors once the order
// exceeds about T; wherever an order above that bound is asked for, F_m is taken from the convergent
// series and the lower orders by downward recursion, which is stable for every T.
#include "intlib/boys.hpp"

#include <cmath>
#include <numbers>
#include <string>

#include "intlib/intlib_tables.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/quit.hpp"

#include <ostream>

namespace qx {
namespace {

namespace tb = intlib_tables;

// sqrt(pi_quarter / t) equals half of sqrt(pi / t), the large-argument limit of F_0.
constexpr double pi_quarter = 0.785398163397448309615660845819876;

// 1/(2k+1), k = 0..74
struct odd_table {
    // The length also limits gammav, whose series reads v[m + i] and so must stop at m + i = 74.
    double v[75];
    constexpr odd_table() : v() {
        for (int k = 0; k < 75; ++k)
            v[k] = 1.0 / (2 * k + 1);
    }
};
constexpr odd_table rodd;

void check_order(std::int64_t m) {
    if (m < 0 || m > boys_max_order)
        quit("Boys function order " + std::to_string(m) + " out of range 0.." +
             std::to_string(boys_max_order));
}

// F_m(T) by the positive series exp(-T) sum_i (2T)^i / ((2m+1)(2m+3)...(2m+2i+1)), then downward.
// Converges for every T (slowly for T >> m, where the callers do not use it).
void series_down(double t, std::int64_t m, double s, double* f) {
    // All terms are positive, so nothing cancels. At t = 0 the second term vanishes, the loop ends
    // at once and f[m] is s / (2m + 1).
    double term = 1.0 / (2 * m + 1), sum = term;
    const double t2 = 2 * t;
    for (std::int64_t i = 1; i < 2000; ++i) {
        term *= t2 / (2 * (m + i) + 1);
        sum += term;
        if (term < 1e-17 * sum) break;
    }
    // The scale s enters through e alone; since the recursion is linear, every lower order
    // inherits it.
    const double e = s * std::exp(-t);
    f[m] = e * sum;
    for (std::int64_t k = m - 1; k >= 0; --k)
        f[k] = (t2 * f[k + 1] + e) / (2 * k + 1);
}

// Largest order for which upward recursion from F_0 keeps full accuracy at argument t.
inline bool upward_safe(double t, std::int64_t m) {
    // At t = 20 orders up to 20 pass, at t = 12 up to 14.
    return static_cast<double>(m) <= 0.75 * t + 5.0;
}

// f[0] must be set beforehand and carry the same scale as e; t must not be zero.
void upward(double t, double e, double* f, std::int64_t m) {
    const double r = 0.5 / t;
    for (std::int64_t k = 0; k < m; ++k)
        f[k + 1] = ((2 * k + 1) * f[k] - e) * r;
}

template <std::size_t N> inline double horner(const double (&c)[N], double x) {
    double v = c[N - 1];
    for (std::size_t i = N - 1; i-- > 0;)
        v = v * x + c[i];
    return v;
}

// Fills f[0..m] with s * F_k(t), choosing the method by argument range. For t > 2m + 37 the
// exponential is dropped altogether, for example beyond t = 45 at m = 4; below that it has to be
// kept in the recursion.
void boys_scaled(double t, double s, double* f, std::int64_t m) {
    if (t > 2.0 * m + 37.0) {
        f[0] = s * std::sqrt(pi_quarter / t);
        const double r = 0.5 / t;
        for (std::int64_t k = 0; k < m; ++k)
            f[k + 1] = f[k] * (2 * k + 1) * r;
        return;
    }
    if (t > 19.0) {
        if (!upward_safe(t, m)) return series_down(t, m, s, f);
        const double e = s * std::exp(-t);
        const double r = 0.5 / t;
        f[0] = s * std::sqrt(pi_quarter / t) - e * r * (0.99845 - 0.8710072138496265 * r);
        upward(t, e, f, m);
        return;
    }
    // The polynomial branch at the end starts from order 9, so higher orders must leave before it.
    // gammav returns unscaled values, hence the multiplication by s afterwards.
    if (t < 15.0 && m >= 10) {
        gammav(t, m, f);
        for (std::int64_t k = 0; k <= m; ++k)
            f[k] *= s;
        return;
    }
    if (t >= 10.0) {
        if (!upward_safe(t, m)) return series_down(t, m, s, f);
        f[0] = s * horner(tb::f0_about_14_5, t - 14.5);
        upward(t, s * std::exp(-t), f, m);
        return;
    }
    const bool low = t <= 5.0;
    const double x = t - (low ? 2.5 : 7.5);
    // One polynomial for exp(-t/2) around 2.5 serves both halves, the upper one needing the extra
    // factor exp(-5). For t = 7.5, x is 0, q * q is exp(-2.5) and the product is exp(-7.5).
    const double q = horner(tb::exp_half_poly, x);
    const double e = s * (low ? 1.0 : 0.006737946999085467) * q * q;
    // Recursion starts at order 9 whatever m is, so f[0..9] are all written and the caller's array
    // needs ten entries even for m = 0.
    f[9] = s * horner(low ? tb::f9_about_2_5 : tb::f9_about_7_5, x);
    const double t2 = 2 * t;
    for (int k = 8; k >= 1; --k)
        f[k] = (t2 * f[k + 1] + e) * rodd.v[k];
    f[0] = e + t2 * f[1];
}

} // namespace

// The common factor is c1 * sqrt(c2), so c2 must not be negative.
void fnboys(double t, double c1, double c2, double* f, std::int64_t m) {
    check_order(m);
    boys_scaled(t, c1 * std::sqrt(c2), f, m);
}

void fnboys_v(double t, double c, double* f, std::int64_t m) {
    check_order(m);
    boys_scaled(t, c, f, m);
}

void gammav(double t, std::int64_t m, double* f) {
    if (m < 0) quit("Boys function order " + std::to_string(m) + " out of range");
    if (t <= 18.0) {
        if (m < 74) {
            double a = rodd.v[m], sum = a;
            // The last term allowed uses v[74]. Running out of table without convergence falls
            // through to the message and quit below.
            for (std::int64_t i = 1; i <= 74 - m; ++i) {
                a *= 2 * t * rodd.v[m + i];
                sum += a;
                if (std::fabs(a) < 1e-14 * sum) {
                    const double e = std::exp(-t);
                    f[m] = e * sum;
                    for (std::int64_t k = m - 1; k >= 0; --k)
                        f[k] = (2 * t * f[k + 1] + e) * rodd.v[k];
                    return;
                }
            }
        }
        fio::output_stream() << lstr("gammav fails for x= ", t, "  m=", m);
        quit("no convergence in <gammav>");
    }
    // With e = 0 the correction series is zero and ends in its first pass, leaving the plain
    // limit; the upward recursion then also runs without the exponential.
    const double e = t < 2.0 * m + 37.0 ? std::exp(-t) : 0.0;
    double sum = 0.5 * std::sqrt(std::numbers::pi / t);
    double b = -e / (2 * t);
    for (int n = 1; n <= 50; ++n) {
        const double next = b * (-(2 * n - 1) / (2 * t));
        // This asymptotic series shrinks only while 2n - 1 < 2t; at t = 20 the ratio passes 1 at n
        // = 21 (41/40). Growth before convergence means the accuracy cannot be reached.
        if (std::fabs(next) > std::fabs(b)) quit("error in <gammav>");
        sum += b;
        if (std::fabs(b) < 1e-14 * std::fabs(sum)) {
            f[0] = sum;
            if (upward_safe(t, m)) {
                upward(t, e, f, m);
            } else {
                // Overwrites f[0] as well, so the sum just found is used only on the upward route.
                series_down(t, m, 1.0, f);
            }
            return;
        }
        b = next;
    }
    fio::output_stream() << lstr("gammav fails for x= ", t, "  m=", m);
    quit("no convergence in <gammav>");
}

double gammaf(double t, std::int64_t m) {
    if (m < 0) quit("Boys function order " + std::to_string(m) + " out of range");
    if (t > 25.0) {
        double s = 0.5 * std::sqrt(std::numbers::pi / t);
        double e = 0.0;
        if (t <= 50.0) {
            e = std::exp(-t);
            double b = -e / (2 * t);
            bool done = false;
            for (int n = 1; n <= 50; ++n) {
                const double next = b * (-(2 * n - 1) / (2 * t));
                if (std::fabs(next) > std::fabs(b)) quit("error in <gammaf>");
                s += b;
                if (std::fabs(b) < 1e-14 * std::fabs(s)) {
                    done = true;
                    break;
                }
                b = next;
            }
            if (!done) quit("convergency failed in <gammaf>");
        }
        if (!upward_safe(t, m)) {
            // the stable route needs the whole column; orders here stay small
            double buf[boys_max_order + 1];
            // Must precede series_down, which writes buf[0..m].
            if (m > boys_max_order) quit("Boys function order " + std::to_string(m) + " out of range");
            series_down(t, m, 1.0, buf);
            return buf[m];
        }
        for (std::int64_t k = 1; k <= m; ++k)
            s = ((2 * k - 1) * s - e) / (2 * t);
        return s;
    }
    // Up to t = 25 the series is summed directly at order m, so no recursion or column of lower
    // orders is needed.
    double a = 1.0 / (2 * m + 1), sum = a;
    for (int i = 1; i <= 200; ++i) {
        a *= 2 * t / (2 * (m + i) + 1);
        sum += a;
        if (a < 1e-14 * sum) return std::exp(-t) * sum;
    }
    quit("convergency failed in <gammaf>");
}

// Returns g_n = c1 * sqrt(c2) * (-s)^n * F_n(t). g0 to g3 are set in every range, g4 only when
// nmax is 4 and otherwise left as it was.
void numfit(double t, double c1, double c2, double s, double& g0, double& g1, double& g2, double& g3,
            double& g4, std::int64_t nmax) {
    const double pre = c1 * std::sqrt(c2);
    if (t >= 37.69 && t > 2 * nmax + 37.0) {
        g0 = c1 * std::sqrt(c2 * pi_quarter / t);
        const double d = -s / (2 * t);
        g1 = g0 * d;
        g2 = 3 * g1 * d;
        g3 = 5 * g2 * d;
        if (nmax == 4) g4 = 7 * g3 * d;
        return;
    }
    auto poly9 = [](const double* c, double x) {
        double v = c[9];
        for (int i = 8; i >= 0; --i)
            v = v * x + c[i];
        return v;
    };
    if (t >= 37.69) {
        // just above the last fitted row the exponential term still counts at the third and fourth order
        g0 = c1 * std::sqrt(c2 * pi_quarter / t);
        const double e = pre * std::exp(-t);
        const double d = -s / (2 * t);
        // Because g_n carries (-s)^n, the exponential must carry the same power, which is why its
        // sign alternates from line to line.
        g1 = (g0 - e) * d;
        g2 = (3 * g1 + s * e) * d;
        g3 = (5 * g2 - s * s * e) * d;
        if (nmax == 4) g4 = (7 * g3 + s * s * s * e) * d;
        return;
    }
    if (t > 4.0999) {
        static constexpr int row_of[43] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 11, 12, 12,
                                           13, 13, 14, 14, 14, 15, 15, 15, 16, 16, 16, 16, 17, 17, 17,
                                           17, 17, 18, 18, 18, 18, 18, 19, 19, 19, 19, 19, 19};
        // Steps are 0.9 wide in t. t = 10 gives i = 12 and row 11; the limits 4.0999 and 37.69
        // keep i within 5 to 42, inside row_of and away from its row 0.
        const auto i = static_cast<int>(1.1111111111111112 * t + 1.1111111111111112);
        const int r = row_of[i];
        g0 = pre * poly9(intlib_tables::numfit_f0_rows + 10 * (r - 1), t);
        const double e = pre * std::exp(-t);
        const double d = -s / (2 * t);
        g1 = (g0 - e) * d;
        g2 = (3 * g1 + s * e) * d;
        g3 = (5 * g2 - s * s * e) * d;
        if (nmax == 4) g4 = (7 * g3 + s * s * s * e) * d;
        return;
    }
    // Here j runs from 1 at t = 0 to 6 at t = 4.0999, in steps of 0.7.
    const auto j = static_cast<int>(1.4285714285714286 * t + 1.1428571428571428);
    const double f4 = pre * poly9(intlib_tables::numfit_f4_rows + 10 * (j - 1), t);
    const double e = pre * poly9(intlib_tables::numfit_exp_rows + 10 * (j - 1), t);
    // Downward recursion avoids dividing by a small t, so F_4 is evaluated even when g4 is not
    // wanted.
    const double f3 = (2 * t * f4 + e) / 7, f2 = (2 * t * f3 + e) / 5, f1 = (2 * t * f2 + e) / 3;
    g0 = e + 2 * t * f1;
    g1 = -s * f1;
    g2 = s * s * f2;
    g3 = -s * s * s * f3;
    if (nmax == 4) g4 = s * s * s * s * f4;
}

} // namespace qx

#include "intlib/eri_boys.hpp"
#include "intlib/eri_simd.hpp"

#include <cmath>
#include <numbers>
#include <vector>

namespace qx::eri {

namespace {

// Grid of F_m(T_k), T_k = k*h, for Taylor steps of the general engine's Boys values.
constexpr double grid_h = 0.1;
constexpr int grid_n = 601; // T up to 60
// orders kept per grid point: four at a time up to 51, and the eight above them for the series
constexpr int grid_m = 52 + 8;
constexpr int taylor = 9;
constexpr double grid_tmax = 59.9;
constexpr int max_order = 48;

struct boys_grid {
    std::vector<double> f; // f[k*grid_m + m]
    // Above grid_tmax, e^(-T) is left out of the upward recursion to order mmax when T >= tcut[mmax]: there
    // it is below 2^-64 of every (2m+1) F_m it would be taken from.
    double tcut[max_order + 1];
};

boys_grid make_grid() {
    boys_grid g;
    g.f.resize(static_cast<std::size_t>(grid_n) * grid_m);
    for (int k = 0; k < grid_n; ++k) {
        // the grid point exactly as the evaluation forms it in double, so that d = T_k - T is exact there
        // (T_k in long double, from k * 0.1L, differs from it by up to half a unit of T_k: 30 units in the
        // last place of F_48 at T = 60)
        const double tk = k * grid_h;
        const long double T = tk;
        int mt = grid_m - 1;
        long double term = 1.0L / (2 * mt + 1), sum = term;
        for (int i = 1; i < 4000; ++i) {
            term *= 2 * T / (2 * mt + 2 * i + 1);
            sum += term;
            if (term < sum * 1e-22L) break;
        }
        long double e = std::exp(-T);
        long double fm = e * sum;
        g.f[static_cast<std::size_t>(k) * grid_m + mt] = static_cast<double>(fm);
        for (int m = mt - 1; m >= 0; --m) {
            fm = (2 * T * fm + e) / (2 * m + 1);
            g.f[static_cast<std::size_t>(k) * grid_m + m] = static_cast<double>(fm);
        }
    }
    // F_m(T) by its leading asymptotic term (2m-1)!!/(2T)^m sqrt(pi/(4T)), from which it differs by
    // terms in e^(-T) that are themselves negligible wherever the test holds; a tenth lower to be safe.
    g.tcut[0] = 0.0;
    for (int mmax = 1; mmax <= max_order; ++mmax) {
        long double T = grid_tmax;
        for (;; T += 0.5L) {
            bool small = true;
            long double a =
                std::sqrt(std::numbers::pi_v<long double> / (4 * T)); // (2m-1)!!/(2T)^m sqrt(pi/4T)
            const long double e = std::exp(-T);
            for (int m = 0; m < mmax && small; ++m) {
                small = e < 0x1p-64L * 0.9L * (2 * m + 1) * a;
                a *= (2 * m + 1) / (2 * T);
            }
            if (small) break;
        }
        g.tcut[mmax] = static_cast<double>(T);
    }
    return g;
}

[[gnu::always_inline]] inline const boys_grid& grid() {
    static const boys_grid g = make_grid();
    return g;
}

// out[m] = c F_m(T), m = 0 ... mmax.
// Below grid_tmax every order from its own Taylor series about the nearest grid point,
// F_m(T_k - d) = sum_j F_{m+j}(T_k) d^j / j!, four orders at a time: no rounding is carried from one
// order to the next, and four orders cost one evaluation of the series.
// Above it the asymptotic F_0 and the upward recursion, with e^(-T) only where it still counts.
[[gnu::always_inline]] inline void boys_values(double T, double c, double* out, std::int64_t mmax) {
    const boys_grid& g = grid();
    if (T < grid_tmax) {
        const int k = static_cast<int>(T * (1.0 / grid_h) + 0.5);
        const double d = k * grid_h - T; // T = T_k - d
        const double* row = &g.f[static_cast<std::size_t>(k) * grid_m];
        // The terms fall by a factor of at least 20 each: products with the powers of d, summed smallest
        // first in a tree, so that the additions do not wait on each other as in Horner's rule.
        const double d2 = d * d, d3 = d2 * d, d4 = d2 * d2;
        const double p[taylor] = {1.0,
                                  d,
                                  d2 * 0.5,
                                  d3 * (1.0 / 6),
                                  d4 * (1.0 / 24),
                                  d4 * d * (1.0 / 120),
                                  d4 * d2 * (1.0 / 720),
                                  d4 * d3 * (1.0 / 5040),
                                  d4 * d4 * (1.0 / 40320)};
        v4d pv[taylor];
        for (int j = 1; j < taylor; ++j)
            pv[j] = v4d{p[j], p[j], p[j], p[j]};
        const v4d cv = {c, c, c, c};
        std::int64_t b = 0;
        for (;; b += 4) {
            // a[j] = F_{b+j} ... F_{b+j+3} at T_k: vectors one double apart
            v4d a[taylor];
            for (int j = 0; j < taylor; ++j)
                a[j] = QX_AT4(row + b + j);
            v4d acc = ((a[1] * pv[1] + a[2] * pv[2]) + (a[3] * pv[3] + a[4] * pv[4])) +
                      ((a[5] * pv[5] + a[6] * pv[6]) + (a[7] * pv[7] + a[8] * pv[8]));
            acc = (acc + a[0]) * cv;
            const std::int64_t left = mmax - b; // orders still to write, less one
            if (left >= 3) {
                QX_AT4(out + b) = acc;
                if (left == 3) return;
                continue;
            }
            out[b] = acc[0];
            if (left >= 1) out[b + 1] = acc[1];
            if (left == 2) out[b + 2] = acc[2];
            return;
        }
    }
    const double rt = 1.0 / T;
    double fm = c * (0.5 * std::sqrt(std::numbers::pi * rt));
    out[0] = fm;
    if (mmax == 0) return;
    // h = 1/(2T) as hh + hl: rounded once, h would enter F_m to the m-th power, its rounding m times over
    const double hh = 0.5 * rt;
    double hl;
    {
        constexpr double split = 134217729.0; // 2^27 + 1: halves of 26 bits, whose products are exact
        const double ch = split * hh, ah = ch - (ch - hh), al = hh - ah;
        const double ct = split * T, bh = ct - (ct - T), bl = T - bh;
        const double p = hh * T, err = ((ah * bh - p) + ah * bl + al * bh) + al * bl; // hh T = p + err
        hl = ((0.5 - p) - err) * rt;
    }
    if (T >= g.tcut[mmax]) {
        for (std::int64_t m = 0; m < mmax; ++m) {
            const double t = (2 * m + 1) * fm;
            fm = t * hh + t * hl;
            out[m + 1] = fm;
        }
        return;
    }
    const double e = c * exp_neg(T);
    for (std::int64_t m = 0; m < mmax; ++m) {
        const double t = (2 * m + 1) * fm - e;
        fm = t * hh + t * hl;
        out[m + 1] = fm;
    }
}

} // namespace

__attribute__((target_clones("avx2", "default"))) void fnboys(double T, double f, double s, double* out,
                                                              std::int64_t mmax) {
    boys_values(T, f * std::sqrt(s), out, mmax);
}

__attribute__((target_clones("avx2", "default"))) void fnboys_v(double T, double f, double* out,
                                                                std::int64_t mmax) {
    boys_values(T, f, out, mmax);
}

} // namespace qx::eri

#include "intlib/eri_boys.hpp"

#include <cmath>
#include <numbers>
#include <vector>

namespace qx::eri {

namespace {

#include "intlib/eri_boys_fit_tables.inc"

// Row of the 19-row tables for entry n = int((T + 1)/0.9) of the index table.
constexpr int row_index[43] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 11, 12, 12,
                               13, 13, 14, 14, 14, 15, 15, 15, 16, 16, 16, 16, 17, 17, 17,
                               17, 17, 18, 18, 18, 18, 18, 19, 19, 19, 19, 19, 19};

inline double horner(const double* c, double T) {
    double r = c[9];
    for (int k = 8; k >= 0; --k)
        r = r * T + c[k];
    return r;
}

inline int row19(double T) {
    int n = static_cast<int>(1.1111111111111112 * T + 1.1111111111111112);
    if (n > 42) n = 42;
    return row_index[n] - 1;
}

inline int row6(double T) {
    int r = static_cast<int>(1.4285714626312256 * T + 1.1428571939468384);
    if (r > 6) r = 6;
    return r - 1;
}

// Grid of F_m(T_k), T_k = k*h, for Taylor steps of the general engine's Boys values.
constexpr double grid_h = 0.1;
constexpr int grid_n = 601;     // T up to 60
constexpr int grid_m = 48 + 10; // orders kept per grid point
constexpr int taylor = 9;
constexpr double grid_tmax = 59.9;

struct boys_grid {
    std::vector<double> f;  // f[k*grid_m + m]
    std::vector<double> ex; // exp(-T_k)
    double inv2m1[grid_m];  // 1/(2m+1)
};

boys_grid make_grid() {
    boys_grid g;
    g.f.resize(static_cast<std::size_t>(grid_n) * grid_m);
    g.ex.resize(grid_n);
    for (int m = 0; m < grid_m; ++m)
        g.inv2m1[m] = 1.0 / (2 * m + 1);
    for (int k = 0; k < grid_n; ++k) {
        long double T = k * static_cast<long double>(grid_h);
        int mt = grid_m - 1;
        long double term = 1.0L / (2 * mt + 1), sum = term;
        for (int i = 1; i < 4000; ++i) {
            term *= 2 * T / (2 * mt + 2 * i + 1);
            sum += term;
            if (term < sum * 1e-22L) break;
        }
        long double e = std::exp(-T);
        g.ex[k] = static_cast<double>(e);
        long double fm = e * sum;
        g.f[static_cast<std::size_t>(k) * grid_m + mt] = static_cast<double>(fm);
        for (int m = mt - 1; m >= 0; --m) {
            fm = (2 * T * fm + e) / (2 * m + 1);
            g.f[static_cast<std::size_t>(k) * grid_m + m] = static_cast<double>(fm);
        }
    }
    return g;
}

const boys_grid& grid() {
    static const boys_grid g = make_grid();
    return g;
}

// F_0 ... F_mmax at T into out (no prefactor).
inline void boys_values(double T, double* out, std::int64_t mmax) {
    const boys_grid& g = grid();
    if (T < grid_tmax) {
        int k = static_cast<int>(T * (1.0 / grid_h) + 0.5);
        double d = k * grid_h - T; // T = T_k - d
        const double* row = &g.f[static_cast<std::size_t>(k) * grid_m];
        // F_m(T_k - d) = sum_j F_{m+j}(T_k) d^j / j!
        static constexpr double inv_fact[taylor] = {1.0,       1.0,       0.5,        1.0 / 6,    1.0 / 24,
                                                    1.0 / 120, 1.0 / 720, 1.0 / 5040, 1.0 / 40320};
        if (mmax <= 6) {
            // few orders: the highest from its series, the others by the stable downward recursion
            double fm = row[mmax + taylor - 1] * inv_fact[taylor - 1];
            for (int j = taylor - 2; j >= 0; --j)
                fm = fm * d + row[mmax + j] * inv_fact[j];
            out[mmax] = fm;
            if (mmax == 0) return;
            double ed = 1.0; // exp(d) = 1 + d (1 + d/2 (1 + d/3 ...))
            for (int j = taylor - 1; j >= 1; --j)
                ed = 1.0 + d * (1.0 / j) * ed;
            const double e = g.ex[k] * ed, t2 = 2 * T;
            for (std::int64_t m = mmax - 1; m >= 0; --m) {
                fm = (t2 * fm + e) * g.inv2m1[m];
                out[m] = fm;
            }
            return;
        }
        // many orders: each from its own Taylor series, so no rounding is carried between them
        for (std::int64_t m = 0; m <= mmax; ++m) {
            double fm = row[m + taylor - 1] * inv_fact[taylor - 1];
            for (int j = taylor - 2; j >= 0; --j)
                fm = fm * d + row[m + j] * inv_fact[j];
            out[m] = fm;
        }
        return;
    }
    double e = std::exp(-T);
    double rt = 1.0 / T;
    double fm = 0.5 * std::sqrt(std::numbers::pi * rt);
    out[0] = fm;
    double h = 0.5 * rt;
    for (std::int64_t m = 0; m < mmax; ++m) {
        fm = ((2 * m + 1) * fm - e) * h;
        out[m + 1] = fm;
    }
}

} // namespace

__attribute__((target_clones("avx2", "default"))) void fnboys(double T, double f, double s, double* out,
                                                              std::int64_t mmax) {
    boys_values(T, out, mmax);
    double c = f * std::sqrt(s);
    for (std::int64_t m = 0; m <= mmax; ++m)
        out[m] *= c;
}

void fnboys_v(double T, double f, double* out, std::int64_t mmax) {
    boys_values(T, out, mmax);
    for (std::int64_t m = 0; m <= mmax; ++m)
        out[m] *= f;
}

double fit_f0(double T) {
    return horner(boys_f0_rows[row19(T)], T);
}

void fit_f0_f1(double T, double& f0, double& f1) {
    int r = row19(T);
    f0 = horner(boys_f0_rows[r], T);
    f1 = horner(boys_f1_rows[r], T);
}

void fit_small_f2_exp(double T, double& f2, double& e) {
    int r = row6(T);
    f2 = horner(boys_f2_small_rows[r], T);
    e = horner(boys_exp_small_rows[r], T);
}

void fit_small_f4_exp(double T, double& f4, double& e) {
    int r = row6(T);
    f4 = horner(boys_f4_small_rows[r], T);
    e = horner(boys_exp_small_rows[r], T);
}

void numfit(double T, double& pref, double s, double rho, double& g0, double& g1, double& g2, double& g3,
            double& g4, std::int64_t kmax) {
    if (T >= 37.69) {
        g0 = pref * std::sqrt(1.570796326794896 * s / (2 * T));
        double d = -rho / (2 * T);
        g1 = d * g0;
        g2 = 3 * d * g1;
        g3 = 5 * d * g2;
        if (kmax == 4) g4 = 7 * d * g3;
        return;
    }
    pref *= std::sqrt(s);
    const double K = pref;
    if (T > 4.0999) {
        double f0 = fit_f0(T);
        double e = std::exp(-T);
        double c = -rho / (2 * T);
        double ke = K * e;
        g0 = K * f0;
        g1 = (g0 - ke) * c;
        ke *= -rho;
        g2 = (3 * g1 - ke) * c;
        ke *= -rho;
        g3 = (5 * g2 - ke) * c;
        if (kmax == 4) {
            ke *= -rho;
            g4 = (7 * g3 - ke) * c;
        }
        return;
    }
    double f4, e;
    fit_small_f4_exp(T, f4, e);
    double t2 = 2 * T;
    double f3 = (t2 * f4 + e) * (1.0 / 7);
    double f2 = (t2 * f3 + e) * (1.0 / 5);
    double f1 = (t2 * f2 + e) * (1.0 / 3);
    double f0 = t2 * f1 + e;
    g0 = K * f0;
    g1 = -rho * K * f1;
    g2 = rho * rho * K * f2;
    g3 = -rho * rho * rho * K * f3;
    if (kmax == 4)
        g4 = rho * rho * rho * rho * K * f4;
    else
        g4 = K * f4;
}

} // namespace qx::eri

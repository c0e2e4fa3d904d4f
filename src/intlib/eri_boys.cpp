#include "intlib/eri_boys.hpp"

#include <cmath>
#include <numbers>
#include <vector>

namespace qx::eri {

namespace {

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

} // namespace qx::eri

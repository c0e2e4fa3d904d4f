#pragma once
// Values, gradients and second derivatives of the Cartesian components of one contracted Gaussian shell on
// a list of points: the kernel under every evaluation of basis functions on points (the grid batches of
// the exchange-correlation integration, the plot and point-value analysis). Callers choose the points a
// shell is evaluated on, their primitive screening and the layout they keep the results in; the
// arithmetic of a function and its derivatives lives here once.
//
// A component x^a y^b z^c R(r^2), R = sum_k c_k exp(-a_k r^2), and its derivatives are written as one
// record per component: the value (order 0), then d/dx, d/dy, d/dz (order 1), then d2/dx2, d2/dy2,
// d2/dz2, d2/dxdy, d2/dxdz, d2/dydz (order 2).
#include <cmath>
#include <cstdint>

namespace qx {

// Reals per point and function of a record of derivative order 0, 1, 2.
inline constexpr std::int64_t record_size(int order) {
    return order == 0 ? 1 : (order == 1 ? 4 : 10);
}

// Exponents of one Cartesian component.
struct cartesian_exponents {
    int a, b, c;
};

// Highest power the kernel's power tables hold: shells up to l = max_shell_power - 2.
inline constexpr int max_shell_power = 40;

// The records of components 0 .. ncomp - 1 of a shell of angular momentum lmax, with m primitives of
// coefficients c and exponents a, at n points: s the squared distances of the points from the shell's
// centre, d (3 x n) their displacements, comps(q) the exponents of component q. out receives
// record_size(order) reals per point, point after point, component after component (the record of
// component q at point i starts at (q n + i) record_size(order)). With cut_primitives, primitives with
// a s above cut are left out at a point (a point where every primitive is left out gets records of
// zeros); without, cut is not read.
//
// The contracted radial sums s0 = sum c e, g = -2 sum a c e and j = 4 sum a^2 c e (e = exp(-a s)) are
// formed once per point and shared by all components; powers x^k for k = -2 .. l + 2 come from a table
// whose first two entries are 0, so the terms of a zero exponent vanish without a branch.
template <int order, bool cut_primitives, class Comps>
inline void shell_on_points(std::int64_t n, std::int64_t m, std::int64_t lmax, std::int64_t ncomp, const double* s,
                            const double* c, const double* a, const double* d, double cut, double* out,
                            Comps comps) {
    constexpr std::int64_t rs = record_size(order);
    for (std::int64_t i = 0; i < n; ++i) {
        const double si = s[i];
        double s0 = 0.0, s1 = 0.0, s2 = 0.0;
        for (std::int64_t k = 0; k < m; ++k) {
            if constexpr (cut_primitives) {
                if (a[k] * si > cut) continue;
            }
            const double e = c[k] * std::exp(-a[k] * si);
            s0 += e;
            if constexpr (order >= 1) s1 += a[k] * e;
            if constexpr (order >= 2) s2 += a[k] * a[k] * e;
        }
        const double g = -2.0 * s1, j = 4.0 * s2;
        const double x = d[3 * i], y = d[3 * i + 1], z = d[3 * i + 2];
        double px[max_shell_power + 5], py[max_shell_power + 5], pz[max_shell_power + 5];
        px[0] = px[1] = py[0] = py[1] = pz[0] = pz[1] = 0.0;
        px[2] = py[2] = pz[2] = 1.0;
        const std::int64_t top = lmax + order;
        for (std::int64_t k = 1; k <= top; ++k) {
            px[k + 2] = px[k + 1] * x;
            py[k + 2] = py[k + 1] * y;
            pz[k + 2] = pz[k + 1] * z;
        }
        for (std::int64_t q = 0; q < ncomp; ++q) {
            const cartesian_exponents e = comps(q);
            const int ia = e.a + 2, ib = e.b + 2, ic = e.c + 2;
            double* o = out + (q * n + i) * rs;
            const double xa = px[ia], yb = py[ib], zc = pz[ic];
            o[0] = xa * yb * zc * s0;
            if constexpr (order >= 1) {
                const double fx = e.a * px[ia - 1] * s0 + px[ia + 1] * g;
                const double fy = e.b * py[ib - 1] * s0 + py[ib + 1] * g;
                const double fz = e.c * pz[ic - 1] * s0 + pz[ic + 1] * g;
                o[1] = fx * yb * zc;
                o[2] = xa * fy * zc;
                o[3] = xa * yb * fz;
                if constexpr (order >= 2) {
                    auto second = [&](int p, const double* t) {
                        return p * (p - 1) * t[p] * s0 + (2 * p + 1) * t[p + 2] * g + t[p + 4] * j;
                    };
                    auto mixed = [&](int p, const double* t, int q2, const double* u) {
                        return p * q2 * t[p + 1] * u[q2 + 1] * s0 +
                               (p * t[p + 1] * u[q2 + 3] + q2 * t[p + 3] * u[q2 + 1]) * g +
                               t[p + 3] * u[q2 + 3] * j;
                    };
                    o[4] = second(e.a, px) * yb * zc;
                    o[5] = xa * second(e.b, py) * zc;
                    o[6] = xa * yb * second(e.c, pz);
                    o[7] = mixed(e.a, px, e.b, py) * zc;
                    o[8] = mixed(e.a, px, e.c, pz) * yb;
                    o[9] = xa * mixed(e.b, py, e.c, pz);
                }
            }
        }
    }
}

} // namespace qx

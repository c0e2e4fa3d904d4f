#pragma once
// Helpers of the meta-GGA kernel tests: calling a kernel with an array of outputs, the derivative layouts
// of the TPSS correlation routines, and libxc 5.2 (C API, spin-polarised) as the reference, with its
// first and second derivatives over the seven variables (rho_a, rho_b, g_aa, g_ab, g_bb, tau_a, tau_b).
#include <gtest/gtest.h>

#include <xc.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

namespace qx::mggatest {

// fn(in..., out[0], ..., out[N-1]) on outputs preset to base
template <std::size_t N, class Fn, class... In> std::array<double, N> outs(Fn&& fn, double base, In... in) {
    std::array<double, N> o;
    o.fill(base);
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        fn(in..., o[I]...);
    }
    (std::make_index_sequence<N>{});
    return o;
}

using point = std::array<double, 7>; // rho_a, rho_b, g_aa, g_ab, g_bb, tau_a, tau_b
using tup = std::vector<int>;

inline int mirror7(int v) {
    static const int m[7] = {1, 0, 4, 3, 2, 6, 5};
    return m[v];
}

inline tup sorted(tup t) {
    std::sort(t.begin(), t.end());
    return t;
}

// Output tuples of a spin-polarised routine of the given order: each order's index tuples i <= j <= k in
// lexicographic order, highest order first, then the value (the empty tuple).
inline std::vector<tup> u_layout(int order) {
    std::vector<tup> out;
    for (int n = order; n >= 1; --n) {
        if (n == 1) {
            for (int i = 0; i < 7; ++i) {
                out.push_back({i});
            }
        } else if (n == 2) {
            for (int i = 0; i < 7; ++i) {
                for (int j = i; j < 7; ++j) {
                    out.push_back({i, j});
                }
            }
        } else {
            for (int i = 0; i < 7; ++i) {
                for (int j = i; j < 7; ++j) {
                    for (int k = j; k < 7; ++k) {
                        out.push_back({i, j, k});
                    }
                }
            }
        }
    }
    out.push_back({});
    return out;
}

inline tup mirror(const tup& t) {
    tup m;
    for (int v : t) {
        m.push_back(mirror7(v));
    }
    return sorted(m);
}

// Closed-shell layout: of every tuple and its mirror image the one that comes first.
inline std::vector<tup> r_layout(int order) {
    std::vector<tup> out, seen;
    for (const tup& t : u_layout(order)) {
        if (std::find(seen.begin(), seen.end(), mirror(t)) != seen.end()) {
            continue;
        }
        seen.push_back(t);
        out.push_back(t);
    }
    return out;
}

inline int index_of(const std::vector<tup>& lay, const tup& t) {
    return static_cast<int>(std::find(lay.begin(), lay.end(), sorted(t)) - lay.begin());
}

// Energy density with first and second derivatives from libxc.
struct xc_derivs {
    double e = 0;
    std::array<double, 7> d1{};
    std::array<std::array<double, 7>, 7> d2{};
};

inline xc_derivs libxc_mgga(int id, const point& p, bool second = false) {
    xc_func_type f;
    EXPECT_EQ(xc_func_init(&f, id, XC_POLARIZED), 0);
    const double rho[2] = {p[0], p[1]}, sigma[3] = {p[2], p[3], p[4]}, lapl[2] = {0, 0},
                 tau[2] = {p[5], p[6]};
    double zk = 0, vrho[2] = {}, vsigma[3] = {}, vlapl[2] = {}, vtau[2] = {};
    double v2rho2[3] = {}, v2rhosigma[6] = {}, v2rholapl[4] = {}, v2rhotau[4] = {}, v2sigma2[6] = {},
           v2sigmalapl[6] = {}, v2sigmatau[6] = {}, v2lapl2[3] = {}, v2lapltau[4] = {}, v2tau2[3] = {};
    if (second) {
        xc_mgga_exc_vxc_fxc(&f, 1, rho, sigma, lapl, tau, &zk, vrho, vsigma, vlapl, vtau, v2rho2, v2rhosigma,
                            v2rholapl, v2rhotau, v2sigma2, v2sigmalapl, v2sigmatau, v2lapl2, v2lapltau,
                            v2tau2);
    } else {
        xc_mgga_exc_vxc(&f, 1, rho, sigma, lapl, tau, &zk, vrho, vsigma, vlapl, vtau);
    }
    xc_func_end(&f);
    xc_derivs d;
    d.e = zk * (p[0] + p[1]);
    d.d1 = {vrho[0], vrho[1], vsigma[0], vsigma[1], vsigma[2], vtau[0], vtau[1]};
    auto set = [&](int i, int j, double v) {
        d.d2[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] =
            d.d2[static_cast<std::size_t>(j)][static_cast<std::size_t>(i)] = v;
    };
    set(0, 0, v2rho2[0]);
    set(0, 1, v2rho2[1]);
    set(1, 1, v2rho2[2]);
    for (int s = 0; s < 3; ++s) {
        set(0, 2 + s, v2rhosigma[s]);
        set(1, 2 + s, v2rhosigma[3 + s]);
        for (int t = 0; t < 2; ++t) {
            set(2 + s, 5 + t, v2sigmatau[2 * s + t]);
        }
    }
    const int pairs[6][2] = {{2, 2}, {2, 3}, {2, 4}, {3, 3}, {3, 4}, {4, 4}};
    for (int k = 0; k < 6; ++k) {
        set(pairs[k][0], pairs[k][1], v2sigma2[k]);
    }
    for (int r = 0; r < 2; ++r) {
        for (int t = 0; t < 2; ++t) {
            set(r, 5 + t, v2rhotau[2 * r + t]);
        }
    }
    set(5, 5, v2tau2[0]);
    set(5, 6, v2tau2[1]);
    set(6, 6, v2tau2[2]);
    return d;
}

// |a - b| <= tol * max(|b|, floor)
inline ::testing::AssertionResult close(double a, double b, double tol, double floor = 0.0) {
    const double lim = tol * std::max(std::abs(b), floor);
    if (std::abs(a - b) <= lim) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << a << " vs " << b << " (difference " << a - b << ", limit " << lim << ")";
}

} // namespace qx::mggatest

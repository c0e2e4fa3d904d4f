#pragma once
// Test harness of the exchange-correlation kernels: the layout of the derivative outputs, calls of a kernel
// with an output array, and the full derivative set of a functional at one spin point (rho_a, rho_b,
// g_aa, g_ab, g_bb) built from the kernels or from libxc.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

namespace qx::xctest {

constexpr double pi = 3.141592653589793;

using tuple = std::vector<int>; // variable indices, 0..4 = ra, rb, gaa, gab, gbb (exchange: 0 = r, 1 = g)

inline int mirror(int v) {
    static const int m[5] = {1, 0, 4, 3, 2};
    return m[v];
}

// Output order of one derivative order n over nvars variables; densities are the first ndens of them.
inline std::vector<tuple> order_list(int nvars, int ndens, int n) {
    std::vector<tuple> out;
    if (n == 1) {
        for (int i = 0; i < nvars; ++i) {
            out.push_back({i});
        }
    } else if (n == 2) {
        for (int i = 0; i < ndens; ++i) {
            for (int j = i; j < ndens; ++j) {
                out.push_back({i, j});
            }
        }
        for (int i = 0; i < ndens; ++i) {
            for (int j = ndens; j < nvars; ++j) {
                out.push_back({i, j});
            }
        }
        for (int i = ndens; i < nvars; ++i) {
            for (int j = i; j < nvars; ++j) {
                out.push_back({i, j});
            }
        }
    } else {
        for (int i = 0; i < nvars; ++i) {
            for (int j = i; j < nvars; ++j) {
                for (int k = j; k < nvars; ++k) {
                    out.push_back({i, j, k});
                }
            }
        }
    }
    return out;
}

// The closed-shell list: entries whose mirror image stands earlier are dropped.
inline std::vector<tuple> closed_list(const std::vector<tuple>& l) {
    std::vector<tuple> out, seen;
    for (const auto& t : l) {
        tuple m;
        for (int v : t) {
            m.push_back(mirror(v));
        }
        std::sort(m.begin(), m.end());
        if (std::find(seen.begin(), seen.end(), m) != seen.end()) {
            continue;
        }
        tuple s = t;
        std::sort(s.begin(), s.end());
        seen.push_back(s);
        out.push_back(t);
    }
    return out;
}

// Whole output layout of a routine of the given order: highest order first, E last (empty tuple).
inline std::vector<tuple> layout(int nvars, int ndens, int order, bool closed) {
    std::vector<tuple> out;
    for (int n = order; n >= 1; --n) {
        auto l = order_list(nvars, ndens, n);
        if (closed) {
            l = closed_list(l);
        }
        out.insert(out.end(), l.begin(), l.end());
    }
    out.push_back({});
    return out;
}

// All derivatives of a functional up to third order at one point, symmetric in their indices.
struct derivs {
    double e = 0.0;
    double d1[5] = {};
    double d2[5][5] = {};
    double d3[5][5][5] = {};
    double& at(const tuple& t) {
        switch (t.size()) {
        case 0:
            return e;
        case 1:
            return d1[t[0]];
        case 2:
            return d2[t[0]][t[1]];
        default:
            return d3[t[0]][t[1]][t[2]];
        }
    }
    void set(tuple t, double v) {
        std::sort(t.begin(), t.end());
        do {
            at(t) = v;
        } while (std::next_permutation(t.begin(), t.end()));
    }
    double get(tuple t) {
        std::sort(t.begin(), t.end());
        return at(t);
    }
};

// Calls fn(inputs..., out[0], ..., out[N-1]).
template <std::size_t N, class Fn, class... In> void call_out(Fn&& fn, std::array<double, N>& out, In... in) {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        fn(in..., out[I]...);
    }
    (std::make_index_sequence<N>{});
}

// Spin point and the kernel inputs formed from it.
struct spin_point {
    double ra, rb, gaa, gab, gbb;
    double rho() const { return ra + rb; }
    double zeta() const { return (ra - rb) / (ra + rb); }
    double rs() const { return std::cbrt(3.0 / (4.0 * pi * rho())); }
    double x() const { return std::sqrt(rs()); }
    double gamma() const { return gaa + 2.0 * gab + gbb; }
    double v(int i) const {
        const double a[5] = {ra, rb, gaa, gab, gbb};
        return a[i];
    }
    void set(int i, double val) {
        double* a[5] = {&ra, &rb, &gaa, &gab, &gbb};
        *a[i] = val;
    }
};

inline double rs_of(double rho) {
    return std::cbrt(3.0 / (4.0 * pi * rho));
}
inline double s_of(double rhos, double gss) {
    return 0.260530880598924 * rs_of(rhos) * std::sqrt(gss) / rhos;
}

// Unpacks the outputs of a routine into a derivative set, mapping the routine's variable indices with map.
template <std::size_t N>
void unpack(const std::array<double, N>& out, const std::vector<tuple>& lay, derivs& d,
            const int* map = nullptr) {
    for (std::size_t i = 0; i < N && i < lay.size(); ++i) {
        tuple t = lay[i];
        if (map) {
            for (auto& v : t) {
                v = map[v];
            }
        }
        d.set(t, d.get(t) + out[i]);
    }
}

} // namespace qx::xctest

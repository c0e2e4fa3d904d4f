#pragma once
// Records that carry a function of the density variables of one grid point with its derivatives
// (the local-hybrid kernels pass mixing functions, energy densities and calibration functions in them),
// and the small forward-mode derivative number the kernels evaluate their formulas with, so that value,
// first and second derivatives of one formula can never drift apart.
//
// Variables of a point, 1-based as in every record: 1 rho_a, 2 rho_b, 3 g_aa, 4 g_ab, 5 g_bb, 6 tau_a,
// 7 tau_b, 8 l_a, 9 l_b, 10 grad rho_a.H_a.grad rho_a, 11 grad rho_b.H_b.grad rho_b, 12 ra.H_a.rb,
// 13 rb.H_a.rb, 14 ra.H_b.rb, 15 ra.H_b.ra, 16 ra.grad tau_a, 17 ra.grad tau_b, 18 rb.grad tau_a,
// 19 rb.grad tau_b. The Hessian contractions in contraction order h1..h6 are the variables
// 10, 12, 13, 15, 14, 11.
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace qx::fdtypes {

inline constexpr int nvar = 19;
inline constexpr int ndd = 190;

struct fd0 {
    double f = 0.0;
};
struct fd1 {
    double f = 0.0;
    std::array<double, nvar> d{};
};
struct fd2 {
    double f = 0.0;
    std::array<double, nvar> d{};
    std::array<double, ndd> dd{};
};
struct fdop1 {
    double vrho = 0.0;
    std::array<double, 3> vgrad{};
    double vtau = 0.0, vlapl = 0.0;
    std::array<double, 6> vhess{};
    std::array<double, 3> vgtau{};
};
struct fdop2 {
    std::array<double, 30> v{};
};

inline void fd0_def(fd0& r) { r = fd0{}; }
inline void fd1_def(fd1& r) { r = fd1{}; }
inline void fd2_def(fd2& r) { r = fd2{}; }
inline void fdop1_def(fdop1& r) { r = fdop1{}; }
inline void fdop2_def(fdop2& r) { r = fdop2{}; }

// Position (1-based) of the second derivative with respect to variables i and j (1-based, any order)
// in the dd block of an fd2 record.
int dd_index(int i, int j);

// The 190 variable pairs in dd order: dd_pairs()[p] = {i, j} of position p + 1.
const std::array<std::array<int, 2>, ndd>& dd_pairs();

// Slot pointers of a record of order 0, 1 or 2 (d and dd null where the order has none).
struct fd_view {
    double* f;
    double* d;
    double* dd;
    int order;
};
inline fd_view view(fd0& r) { return {&r.f, nullptr, nullptr, 0}; }
inline fd_view view(fd1& r) { return {&r.f, r.d.data(), nullptr, 1}; }
inline fd_view view(fd2& r) { return {&r.f, r.d.data(), r.dd.data(), 2}; }

// out += s * a * b with the product rule, up to the order of out (a and b must be of that order or higher).
void add_product(fd_view out, double s, const fd2& a, const fd2& b);

} // namespace qx::fdtypes

namespace qx::lhd {

// A value with its gradient and packed Hessian (upper triangle row by row) in N local variables.
template <int N> struct num {
    static constexpr int nh = N * (N + 1) / 2;
    double v = 0.0;
    std::array<double, N> g{};
    std::array<double, nh> h{};

    num() = default;
    num(double c) : v(c) {} // NOLINT: constants mix freely into formulas
    static num var(double x, int k) {
        num r(x);
        r.g[k] = 1.0;
        return r;
    }
    static constexpr int hi(int i, int j) { return i * N - i * (i - 1) / 2 + (j - i); } // i <= j
};

// f(x) from f, f', f'' at x.value.
template <int N> num<N> chain(const num<N>& x, double f0, double f1, double f2) {
    num<N> r(f0);
    for (int i = 0; i < N; ++i) {
        r.g[i] = f1 * x.g[i];
    }
    for (int i = 0, p = 0; i < N; ++i) {
        for (int j = i; j < N; ++j, ++p) {
            r.h[p] = f1 * x.h[p] + f2 * x.g[i] * x.g[j];
        }
    }
    return r;
}

template <int N> num<N> operator+(const num<N>& a, const num<N>& b) {
    num<N> r(a.v + b.v);
    for (int i = 0; i < N; ++i) {
        r.g[i] = a.g[i] + b.g[i];
    }
    for (int p = 0; p < num<N>::nh; ++p) {
        r.h[p] = a.h[p] + b.h[p];
    }
    return r;
}
template <int N> num<N> operator-(const num<N>& a) {
    num<N> r(-a.v);
    for (int i = 0; i < N; ++i) {
        r.g[i] = -a.g[i];
    }
    for (int p = 0; p < num<N>::nh; ++p) {
        r.h[p] = -a.h[p];
    }
    return r;
}
template <int N> num<N> operator-(const num<N>& a, const num<N>& b) { return a + (-b); }
template <int N> num<N> operator*(const num<N>& a, const num<N>& b) {
    num<N> r(a.v * b.v);
    for (int i = 0; i < N; ++i) {
        r.g[i] = a.g[i] * b.v + a.v * b.g[i];
    }
    for (int i = 0, p = 0; i < N; ++i) {
        for (int j = i; j < N; ++j, ++p) {
            r.h[p] = a.h[p] * b.v + a.v * b.h[p] + a.g[i] * b.g[j] + a.g[j] * b.g[i];
        }
    }
    return r;
}
template <int N> num<N> recip(const num<N>& a) {
    const double r = 1.0 / a.v;
    return chain(a, r, -r * r, 2.0 * r * r * r);
}
template <int N> num<N> operator/(const num<N>& a, const num<N>& b) { return a * recip(b); }
template <int N> num<N> operator+(const num<N>& a, double c) { return a + num<N>(c); }
template <int N> num<N> operator+(double c, const num<N>& a) { return a + num<N>(c); }
template <int N> num<N> operator-(const num<N>& a, double c) { return a + num<N>(-c); }
template <int N> num<N> operator-(double c, const num<N>& a) { return num<N>(c) - a; }
template <int N> num<N> operator*(double c, const num<N>& a) {
    num<N> r(c * a.v);
    for (int i = 0; i < N; ++i) {
        r.g[i] = c * a.g[i];
    }
    for (int p = 0; p < num<N>::nh; ++p) {
        r.h[p] = c * a.h[p];
    }
    return r;
}
template <int N> num<N> operator*(const num<N>& a, double c) { return c * a; }
template <int N> num<N> operator/(const num<N>& a, double c) { return (1.0 / c) * a; }
template <int N> num<N> operator/(double c, const num<N>& a) { return c * recip(a); }

template <int N> num<N> pow(const num<N>& a, double p) {
    const double f0 = std::pow(a.v, p);
    return chain(a, f0, p * f0 / a.v, p * (p - 1.0) * f0 / (a.v * a.v));
}
template <int N> num<N> sqrt(const num<N>& a) {
    const double f0 = std::sqrt(a.v);
    return chain(a, f0, 0.5 / f0, -0.25 / (f0 * a.v));
}
template <int N> num<N> exp(const num<N>& a) {
    const double f0 = std::exp(a.v);
    return chain(a, f0, f0, f0);
}
template <int N> num<N> log(const num<N>& a) { return chain(a, std::log(a.v), 1.0 / a.v, -1.0 / (a.v * a.v)); }
template <int N> num<N> erf(const num<N>& a) {
    const double d = 1.1283791670955126 * std::exp(-a.v * a.v); // 2/sqrt(pi)
    return chain(a, std::erf(a.v), d, -2.0 * a.v * d);
}

// Where a local variable of a formula lands in a record: up to six slots (1-based, 0 ends the list) with
// their chain factors (the totals of the common forms feed several spin slots). An empty map leaves the
// variable's derivatives out of the record.
struct slot_map {
    std::array<int, 6> slot{};
    std::array<double, 6> fac{};
};
inline slot_map one(int s) { return {{s}, {1.0}}; }

// Writes value and derivatives of x into the record up to its order: assign (true) or add w * (false).
// Only the slots the local variables map to are touched.
template <int N, std::size_t M>
void put(const num<N>& x, const std::array<slot_map, M>& map, fdtypes::fd_view out, bool assign, double w = 1.0) {
    static_assert(M == N);
    auto st = [assign, w](double& dst, double v) { dst = assign ? v : dst + w * v; };
    st(*out.f, x.v);
    if (out.order < 1) {
        return;
    }
    for (int i = 0; i < N; ++i) {
        for (int k = 0; k < 6 && map[i].slot[k] != 0; ++k) {
            st(out.d[map[i].slot[k] - 1], map[i].fac[k] * x.g[i]);
        }
    }
    if (out.order < 2) {
        return;
    }
    for (int i = 0; i < N; ++i) {
        for (int j = i; j < N; ++j) {
            const double hij = x.h[num<N>::hi(i, j)];
            for (int a = 0; a < 6 && map[i].slot[a] != 0; ++a) {
                for (int b = 0; b < 6 && map[j].slot[b] != 0; ++b) {
                    const int si = map[i].slot[a], sj = map[j].slot[b];
                    // Within one local variable each unordered slot pair is written once.
                    if (i == j && b < a) {
                        continue;
                    }
                    st(out.dd[fdtypes::dd_index(si, sj) - 1], map[i].fac[a] * map[j].fac[b] * hij);
                }
            }
        }
    }
}

} // namespace qx::lhd

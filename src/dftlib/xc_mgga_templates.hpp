#pragma once
// Shared pieces of the templated meta-GGA energies. First-order forward differentiation for the meta-GGA
// kernels whose energy has branches (the SCAN interpolation, the revTPSS caps and maxima): the energy is
// written once as a template and evaluated either on doubles (energy only) or on duals that carry the partial
// derivatives with respect to N seeded inputs alongside each value. Branches are taken on the values, so each
// side of a branch is differentiated exactly; nothing allocates.
#include <array>
#include <cmath>

namespace qx::mgga {

template <int N> struct dual {
    double v = 0;
    std::array<double, N> d{};

    dual() = default;
    dual(double x) : v(x) {} // NOLINT: constants mix freely with duals
    static dual seed(double x, int i) {
        dual r(x);
        r.d[static_cast<std::size_t>(i)] = 1;
        return r;
    }
    // value f with derivative df times this quantity's derivatives (chain rule)
    dual chain(double f, double df) const {
        dual r(f);
        for (int i = 0; i < N; ++i) {
            r.d[static_cast<std::size_t>(i)] = df * d[static_cast<std::size_t>(i)];
        }
        return r;
    }
    dual& operator+=(const dual& b) {
        v += b.v;
        for (int i = 0; i < N; ++i) {
            d[static_cast<std::size_t>(i)] += b.d[static_cast<std::size_t>(i)];
        }
        return *this;
    }
    dual& operator-=(const dual& b) {
        v -= b.v;
        for (int i = 0; i < N; ++i) {
            d[static_cast<std::size_t>(i)] -= b.d[static_cast<std::size_t>(i)];
        }
        return *this;
    }
    dual& operator*=(const dual& b) {
        for (int i = 0; i < N; ++i) {
            auto k = static_cast<std::size_t>(i);
            d[k] = d[k] * b.v + v * b.d[k];
        }
        v *= b.v;
        return *this;
    }
    dual& operator/=(const dual& b) {
        const double q = v / b.v;
        for (int i = 0; i < N; ++i) {
            auto k = static_cast<std::size_t>(i);
            d[k] = (d[k] - q * b.d[k]) / b.v;
        }
        v = q;
        return *this;
    }
};

template <int N> dual<N> operator+(dual<N> a, const dual<N>& b) {
    return a += b;
}
template <int N> dual<N> operator-(dual<N> a, const dual<N>& b) {
    return a -= b;
}
template <int N> dual<N> operator*(dual<N> a, const dual<N>& b) {
    return a *= b;
}
template <int N> dual<N> operator/(dual<N> a, const dual<N>& b) {
    return a /= b;
}
template <int N> dual<N> operator+(dual<N> a, double b) {
    return a += dual<N>(b);
}
template <int N> dual<N> operator-(dual<N> a, double b) {
    return a -= dual<N>(b);
}
template <int N> dual<N> operator*(dual<N> a, double b) {
    return a.chain(a.v * b, b);
}
template <int N> dual<N> operator/(dual<N> a, double b) {
    return a.chain(a.v / b, 1.0 / b);
}
template <int N> dual<N> operator+(double a, const dual<N>& b) {
    return b + a;
}
template <int N> dual<N> operator-(double a, const dual<N>& b) {
    return b.chain(a - b.v, -1.0);
}
template <int N> dual<N> operator*(double a, const dual<N>& b) {
    return b * a;
}
template <int N> dual<N> operator/(double a, const dual<N>& b) {
    return b.chain(a / b.v, -a / (b.v * b.v));
}
template <int N> dual<N> operator-(const dual<N>& a) {
    return a.chain(-a.v, -1.0);
}

template <int N> bool operator<(const dual<N>& a, const dual<N>& b) {
    return a.v < b.v;
}
template <int N> bool operator>(const dual<N>& a, const dual<N>& b) {
    return a.v > b.v;
}
template <int N> bool operator<=(const dual<N>& a, const dual<N>& b) {
    return a.v <= b.v;
}
template <int N> bool operator>=(const dual<N>& a, const dual<N>& b) {
    return a.v >= b.v;
}
template <int N> bool operator<(const dual<N>& a, double b) {
    return a.v < b;
}
template <int N> bool operator>(const dual<N>& a, double b) {
    return a.v > b;
}
template <int N> bool operator<=(const dual<N>& a, double b) {
    return a.v <= b;
}
template <int N> bool operator>=(const dual<N>& a, double b) {
    return a.v >= b;
}

template <int N> dual<N> sqrt(const dual<N>& a) {
    const double s = std::sqrt(a.v);
    return a.chain(s, 0.5 / s);
}
template <int N> dual<N> cbrt(const dual<N>& a) {
    const double c = std::cbrt(a.v);
    return a.chain(c, c / (3.0 * a.v));
}
template <int N> dual<N> exp(const dual<N>& a) {
    const double e = std::exp(a.v);
    return a.chain(e, e);
}
template <int N> dual<N> log(const dual<N>& a) {
    return a.chain(std::log(a.v), 1.0 / a.v);
}
template <int N> dual<N> pow(const dual<N>& a, double p) {
    const double r = std::pow(a.v, p);
    return a.chain(r, p * std::pow(a.v, p - 1.0));
}
template <int N> dual<N> fabs(const dual<N>& a) {
    return a.v < 0 ? -a : a;
}

// the value of a double or of a dual, for the branch tests that read plain numbers
inline double value(double x) {
    return x;
}
template <int N> double value(const dual<N>& a) {
    return a.v;
}

// derivative slot i of a dual (0 for a double)
template <int N> double deriv(const dual<N>& a, int i) {
    return a.d[static_cast<std::size_t>(i)];
}

// PW92 interpolation G(rs) = -2A (1 + a1 rs) ln(1 + 1/(2A (b1 rs^(1/2) + b2 rs + b3 rs^(3/2) + b4 rs^2)))
template <class T> T pw92_g(const T& rs, double a, double a1, double b1, double b2, double b3, double b4) {
    using std::log;
    using std::sqrt;
    const T srs = sqrt(rs);
    return -2.0 * a * (1.0 + a1 * rs) *
           log(1.0 + 1.0 / (2.0 * a * (b1 * srs + b2 * rs + b3 * rs * srs + b4 * rs * rs)));
}

} // namespace qx::mgga

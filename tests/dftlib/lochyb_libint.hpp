#pragma once
// libint2 shells of our Cartesian functions for the local-hybrid reference integrals, and the position of
// each of libint2's components in our order.
#include "support/libint_order.hpp"
#include "utilmod/monom.hpp"
#include "utilmod/shells.hpp"

#include <libint2.hpp>

#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace lhtest {

// libint2 with its contraction renormalisation off for the lifetime of the session.
struct libint_session {
    libint_session() {
        libint2::initialize();
        libint2::Shell::do_enforce_unit_normalization(false);
    }
    ~libint_session() {
        libint2::Shell::do_enforce_unit_normalization(true);
        libint2::finalize();
    }
};

inline double double_factorial(int n) {
    double r = 1.0;
    for (int k = n; k > 1; k -= 2) {
        r *= k;
    }
    return r;
}

// libint2 multiplies each coefficient by the x^l normalisation of its primitive; dividing by it first
// leaves the plain coefficient of our primitive.
inline double prim_norm(double a, int l) {
    return std::pow(2 * a / std::numbers::pi, 0.75) * std::pow(4 * a, 0.5 * l) /
           std::sqrt(double_factorial(2 * l - 1));
}

inline libint2::Shell to_libint(const qx::shell& s) {
    libint2::svector<double> al(s.alpha.begin(), s.alpha.end()), co;
    for (std::size_t p = 0; p < s.nprim(); ++p) {
        co.push_back(s.contr[p] / prim_norm(s.alpha[p], s.l));
    }
    return libint2::Shell{al, {{s.l, false, co}}, {{s.O[0], s.O[1], s.O[2]}}};
}

// For each of libint2's components of a shell of degree l whose first function is first (from 0), our
// function number (from 0).
inline std::vector<std::int64_t> our_index(int l, std::int64_t first) {
    std::vector<std::int64_t> x(300), y(300), z(300);
    std::int64_t nft = 0;
    qx::monom(l + 1, nft, x.data(), y.data(), z.data(), nullptr, 300, l + 1, 0);
    std::vector<std::int64_t> out;
    for (const auto& t : qx_test::libint_order(l)) {
        for (std::int64_t k = l * (l + 1) * (l + 2) / 6; k < nft; ++k) {
            const auto u = std::size_t(k);
            if (x[u] == t[0] && y[u] == t[1] && z[u] == t[2]) {
                out.push_back(first + k - l * (l + 1) * (l + 2) / 6);
            }
        }
    }
    return out;
}

} // namespace lhtest

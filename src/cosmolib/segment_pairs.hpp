#pragma once
// Shell pairs and primitive pairs as the segment potential and the COSMO operator walk them, with the
// same screening against one limit lambda: the pair test on the smallest exponents, mu R^2 and |K|.
#include "utilmod/shells.hpp"

#include <cmath>
#include <cstdint>
#include <numbers>

namespace qx::cosmo {

inline constexpr double two_pi = 2.0 * std::numbers::pi;

// The shell pair as both potential paths see it.
struct pair_geometry {
    const shell* a = nullptr;
    const shell* b = nullptr;
    int la = 0, lb = 0;
    bool same_shell = false, same_atom = false;
    double r2 = 0.0;
    std::int64_t na = 0, nb = 0, ca = 0, cb = 0; // components, first Cartesian function (from 1)
};

// The pair (w, u) unless the shell-pair test on the smallest exponents drops it.
inline bool make_pair(const basis_view& bv, std::int64_t w, std::int64_t u, double lambda, pair_geometry& g) {
    g.a = &bv[w];
    g.b = &bv[u];
    g.la = g.a->l;
    g.lb = g.b->l;
    g.same_shell = w == u;
    g.same_atom = bv.shell2atom[std::size_t(w - 1)] == bv.shell2atom[std::size_t(u - 1)];
    g.r2 = 0.0;
    if (!g.same_atom) {
        for (int d = 0; d < 3; ++d) g.r2 += std::pow(g.a->O[std::size_t(d)] - g.b->O[std::size_t(d)], 2);
        const double sa = bv.min_alpha[std::size_t(w - 1)], sb = bv.min_alpha[std::size_t(u - 1)];
        if (g.r2 * sa * sb / (sa + sb) > lambda) return false;
    }
    g.na = ncart(g.la);
    g.nb = ncart(g.lb);
    g.ca = bv.shell2cart[std::size_t(w - 1)];
    g.cb = bv.shell2cart[std::size_t(u - 1)];
    return true;
}

struct primitive_pair {
    double p = 0.0, k = 0.0;
    double P[3] = {0, 0, 0}, pa[3] = {0, 0, 0}, pb[3] = {0, 0, 0};
};

// Visits the primitive pairs of a shell pair that pass the tests on mu R^2 and |K|: f(pair).
template <class F>
void for_each_primitive_pair(const pair_geometry& g, double lambda, double eps, F&& f) {
    const shell& a = *g.a;
    const shell& b = *g.b;
    for (std::size_t i = 0; i < a.nprim(); ++i) {
        const std::size_t top = g.same_shell ? i + 1 : b.nprim();
        for (std::size_t j = 0; j < top; ++j) {
            primitive_pair pp;
            const double al = a.alpha[i], be = b.alpha[j];
            pp.p = al + be;
            if (g.same_atom) {
                pp.k = a.contr[i] * b.contr[j];
                if (g.same_shell && i != j) pp.k *= 2.0;
            } else {
                const double mr2 = al * be * g.r2 / pp.p;
                if (mr2 > lambda) continue;
                pp.k = a.contr[i] * b.contr[j] * std::exp(-mr2);
            }
            if (std::fabs(pp.k) < eps) continue;
            for (int d = 0; d < 3; ++d) {
                const std::size_t dd = std::size_t(d);
                pp.P[d] = g.same_atom ? a.O[dd] : (al * a.O[dd] + be * b.O[dd]) / pp.p;
                pp.pa[d] = pp.P[d] - a.O[dd];
                pp.pb[d] = pp.P[d] - b.O[dd];
            }
            if (g.same_atom)
                for (int d = 0; d < 3; ++d) pp.pa[d] = pp.pb[d] = 0.0;
            f(pp);
        }
    }
}


} // namespace qx::cosmo

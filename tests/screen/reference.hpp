#pragma once
// libint2 (Debian's libint2-dev, its own Obara-Saika code) as the independent reference of the screening
// tests, with the water cc-pVDZ fixture in a Cartesian basis.
#include "support/libint_order.hpp"
#include <libint2.hpp>

#include "intlib/bound.hpp"
#include "symlib/sphtrn.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <vector>

namespace screen_ref {

inline void start() {
    static const bool once = [] {
        libint2::initialize();
        return true;
    }();
    (void)once;
}

constexpr double coef_scale = 2.43207055259415; // (2 pi^(5/2))^(1/4)

using qx_test::libint_order;

// Position of each of our Cartesian functions in libint2's order.
inline std::vector<int> to_libint(int l) {
    const auto ours = qx::cartesian_monomials(l), theirs = libint_order(l);
    std::vector<int> p;
    for (const auto& m : ours)
        for (std::size_t k = 0; k < theirs.size(); ++k)
            if (theirs[k] == m) p.push_back(int(k));
    return p;
}

// Water (bohr) and its cc-pVDZ shells, Cartesian; atoms 1 O, 2 and 3 H (mirror images in x = 0).
inline std::vector<std::array<double, 3>> water() {
    return {{0.0, 0.0, 0.2217}, {0.0, 1.4309, -0.8867}, {0.0, -1.4309, -0.8867}};
}

struct shell_on_atom {
    libint2::Shell shell;
    int atom; // from 1
};

inline std::vector<shell_on_atom> water_ccpvdz() {
    start();
    const auto xyz = water();
    std::vector<shell_on_atom> s;
    auto add = [&](int atom, int l, std::vector<double> e, std::vector<double> c) {
        const auto& r = xyz[std::size_t(atom - 1)];
        s.push_back({libint2::Shell{libint2::svector<double>(e.begin(), e.end()),
                                    {{l, false, libint2::svector<double>(c.begin(), c.end())}},
                                    {{r[0], r[1], r[2]}}},
                     atom});
    };
    const std::vector<double> os = {11720.0, 1759.0, 400.8, 113.7, 37.03, 13.27, 5.025, 1.013};
    add(1, 0, os, {0.00071, 0.00547, 0.027837, 0.1048, 0.283062, 0.448719, 0.270952, 0.015458});
    add(1, 0, os, {-0.00016, -0.001263, -0.006267, -0.025716, -0.070924, -0.165411, -0.116955, 0.557368});
    add(1, 0, {0.3023}, {1.0});
    add(1, 1, {17.7, 3.854, 1.046}, {0.043018, 0.228913, 0.508728});
    add(1, 1, {0.2753}, {1.0});
    add(1, 2, {1.185}, {1.0});
    for (int h = 2; h <= 3; ++h) {
        add(h, 0, {13.01, 1.962, 0.4446}, {0.019685, 0.137977, 0.478148});
        add(h, 0, {0.122}, {1.0});
        add(h, 1, {0.727}, {1.0});
    }
    return s;
}

// The basis view of a shell list; the coefficients are libint2's (primitive normalisation included),
// which multiply unnormalised primitives as ours do.
inline qx::basis_view bound_input(const std::vector<shell_on_atom>& shells, bool spherical = false) {
    std::vector<qx::shell> v;
    std::vector<std::int64_t> atoms;
    std::int64_t natoms = 0;
    for (const auto& s : shells) {
        qx::shell g;
        g.l = s.shell.contr[0].l;
        g.pure = spherical;
        g.O = s.shell.O;
        g.alpha.assign(s.shell.alpha.begin(), s.shell.alpha.end());
        g.contr.assign(s.shell.contr[0].coeff.begin(), s.shell.contr[0].coeff.end());
        v.push_back(g);
        atoms.push_back(s.atom);
        natoms = std::max<std::int64_t>(natoms, s.atom);
    }
    return qx::make_basis_view(v, atoms, natoms);
}

// Primitives of a basis, the length of a per-primitive array of bound counted from 1.
inline std::size_t primitives(const qx::basis_view& b) {
    std::size_t n = 0;
    for (const auto& s : b.shells)
        n += s.nprim();
    return n;
}

// What bound left: the largest values and every per-pair array, each set to -1 before the call so that
// the arrays bound leaves alone show.
struct bound_run {
    double allmax = 0, d1max = 0, dbmax = 0, d2max = 0;
    std::vector<double> ax, dx, fx, bx, gx, hx, zx, tx;
};

// bound with the caller's arguments on a.basis, every shell selected (or none) and every primitive factor
// primfac.
inline bound_run run_bound(qx::bound_args a, bool select, double primfac) {
    const qx::basis_view& b = *a.basis;
    bound_run r;
    const std::int64_t np = b.nshell() * (b.nshell() + 1) / 2;
    for (auto* v : {&r.ax, &r.dx, &r.fx, &r.bx, &r.gx, &r.hx, &r.zx, &r.tx})
        v->assign(std::size_t(np), -1.0);
    std::vector<char> sel(std::size_t(b.nshell() + 1), select ? 1 : 0);
    std::vector<double> factors(primitives(b) + 1, primfac);
    a.lshsel1 = a.lshsel2 = a.lshsel3 = reinterpret_cast<const bool*>(sel.data());
    a.primfac = factors.data();
    qx::bound_results out;
    out.axmax = r.ax.data();
    out.dxmax = r.dx.data();
    out.fxmax = r.fx.data();
    out.bxmax = r.bx.data();
    out.gxmax = r.gx.data();
    out.hxmax = r.hx.data();
    out.zxmax = r.zx.data();
    out.txmax = r.tx.data();
    qx::bound(a, out);
    r.allmax = out.allmax;
    r.d1max = out.d1max;
    r.dbmax = out.dbmax;
    r.d2max = out.d2max;
    return r;
}

// Largest (ab|ab) over the Cartesian functions of a shell pair, by libint2.
inline double libint_diag_max(const libint2::Shell& a, const libint2::Shell& b) {
    const std::size_t np = std::max(a.alpha.size(), b.alpha.size());
    libint2::Engine e(libint2::Operator::coulomb, np, 4, 0, 1e-20);
    e.compute(a, b, a, b);
    const double* v = e.results()[0];
    const std::size_t na = a.size(), nb = b.size();
    double m = 0.0;
    for (std::size_t i = 0; i < na; ++i)
        for (std::size_t j = 0; j < nb; ++j)
            m = std::max(m, v ? v[((i * nb + j) * na + i) * nb + j] : 0.0);
    return m;
}

// The same over the basis functions of each shell: for d and higher the columns of the full-set
// Cartesian-to-spherical transformation (2l+1 of them in a spherical basis, all in a Cartesian one),
// applied here densely to libint2's Cartesian block.
inline double libint_diag_max_reduced(const libint2::Shell& a, const libint2::Shell& b, bool spherical) {
    const int la = a.contr[0].l, lb = b.contr[0].l;
    const std::size_t np = std::max(a.alpha.size(), b.alpha.size());
    libint2::Engine e(libint2::Operator::coulomb, np, 4, 0, 1e-20);
    e.compute(a, b, a, b);
    const double* v = e.results()[0];
    const int na = int(a.size()), nb = int(b.size());
    const auto pa = to_libint(la), pb = to_libint(lb);
    std::vector<std::int64_t> off;
    const auto full = qx::sphtrn_full(std::max(la, lb) + 1, off);
    auto columns = [&](int l, int n) {
        std::vector<double> t(std::size_t(n * n), 0.0);
        if (l <= 1) {
            for (int k = 0; k < n; ++k)
                t[std::size_t(k * n + k)] = 1.0;
        } else {
            std::copy(full.begin() + off[std::size_t(l)], full.begin() + off[std::size_t(l)] + n * n,
                      t.begin());
        }
        return t;
    };
    const auto ta = columns(la, na), tb = columns(lb, nb);
    const int nsa = (spherical && la >= 2) ? 2 * la + 1 : na, nsb = (spherical && lb >= 2) ? 2 * lb + 1 : nb;
    auto val = [&](int i, int j, int k, int l) { // our Cartesian indices
        return v ? v[((std::size_t(pa[std::size_t(i)]) * nb + pb[std::size_t(j)]) * na + pa[std::size_t(k)]) *
                         nb +
                     pb[std::size_t(l)]]
                 : 0.0;
    };
    double m = 0.0;
    for (int s = 0; s < nsa; ++s)
        for (int t = 0; t < nsb; ++t) {
            double sum = 0.0;
            for (int i = 0; i < na; ++i)
                for (int k = 0; k < na; ++k) {
                    const double cik = ta[std::size_t(s * na + i)] * ta[std::size_t(s * na + k)];
                    if (cik == 0.0) continue;
                    for (int j = 0; j < nb; ++j)
                        for (int l = 0; l < nb; ++l)
                            sum += cik * tb[std::size_t(t * nb + j)] * tb[std::size_t(t * nb + l)] *
                                   val(i, j, k, l);
                }
            m = std::max(m, sum);
        }
    return m;
}

} // namespace screen_ref

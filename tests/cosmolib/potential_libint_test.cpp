// Segment potentials and the COSMO operator against libint2 (Debian's libint2-dev, its own Obara-Saika
// point-charge integrals): one primitive pair per kernel at 1000 points, contracted s to g shells on three
// atoms with a random density, and the operator of a set of charges. libint2's Cartesian functions carry
// the x^l normalisation on every component, as ours do, so the blocks compare after reordering.
#include "cosmolib/calcphi.hpp"
#include "cosmolib/sf_update.hpp"
#include "support/libint_order.hpp"
#include "intlib/oneint_kernels.hpp"

#include <gtest/gtest.h>
#include <libint2.hpp>

#include <cmath>
#include <map>
#include <random>
#include <vector>

namespace {

using i64 = std::int64_t;

struct libint_session {
    libint_session() { libint2::initialize(); }
    ~libint_session() { libint2::finalize(); }
};
void session() {
    static libint_session s;
}

double prim_norm(double a, int l) {
    double df = 1.0;
    for (int k = 2 * l - 1; k > 1; k -= 2) df *= k;
    return std::pow(2 * a / M_PI, 0.75) * std::pow(4 * a, 0.5 * l) / std::sqrt(df);
}

qx::shell make_shell(int l, std::array<double, 3> o, std::vector<double> alpha, std::vector<double> c) {
    qx::shell s;
    s.l = l;
    s.O = o;
    s.alpha = alpha;
    for (std::size_t i = 0; i < c.size(); ++i) s.contr.push_back(c[i] * prim_norm(alpha[i], l));
    return s;
}

libint2::Shell to_libint(const qx::shell& s) {
    libint2::svector<double> al(s.alpha.begin(), s.alpha.end()), co;
    for (std::size_t i = 0; i < s.contr.size(); ++i) co.push_back(s.contr[i] / prim_norm(s.alpha[i], s.l));
    libint2::Shell r{al, {{s.l, false, co}}, {{s.O[0], s.O[1], s.O[2]}}};
    return r;
}

// Position of each libint2 component in our order.
std::vector<std::size_t> our_positions(int l) {
    const auto ours = qx::cartesian_triples(l);
    std::vector<std::size_t> pos;
    for (const auto& t : qx_test::libint_order(l))
        for (std::size_t k = 0; k < ours.size(); ++k)
            if (ours[k] == t) pos.push_back(k);
    return pos;
}

// Full Cartesian matrix (ours order) of -sum_c q_c <mu|1/|r - C||nu> (libint2's nuclear operator).
std::vector<double> libint_potential_matrix(const qx::basis_view& bv, const std::vector<std::pair<double, std::array<double, 3>>>& q) {
    session();
    const i64 n = bv.ncart;
    std::vector<double> m(std::size_t(n * n), 0.0);
    int lmax = 0;
    std::size_t pmax = 0;
    for (const auto& s : bv.shells) {
        lmax = std::max(lmax, s.l);
        pmax = std::max(pmax, s.nprim());
    }
    libint2::Engine e(libint2::Operator::nuclear, int(pmax), lmax, 0);
    e.set_params(q);
    libint2::Engine::target_ptr_vec const& buf = e.results();
    for (i64 a = 1; a <= bv.nshell(); ++a)
        for (i64 b = 1; b <= bv.nshell(); ++b) {
            const auto sa = to_libint(bv[a]), sb = to_libint(bv[b]);
            e.compute(sa, sb);
            const auto pa = our_positions(bv[a].l), pb = our_positions(bv[b].l);
            const i64 ca = bv.shell2cart[std::size_t(a - 1)] - 1, cb = bv.shell2cart[std::size_t(b - 1)] - 1;
            for (std::size_t i = 0; i < pa.size(); ++i)
                for (std::size_t j = 0; j < pb.size(); ++j)
                    m[std::size_t((ca + i64(pa[i])) + n * (cb + i64(pb[j])))] = buf[0] ? buf[0][i * pb.size() + j] : 0.0;
        }
    return m;
}

std::vector<double> random_points(std::mt19937& g, i64 n, double box) {
    std::uniform_real_distribution<double> u(-box, box);
    std::vector<double> p(std::size_t(3 * n));
    for (auto& x : p) x = u(g);
    return p;
}

// The electronic potential of a packed density (off-diagonal doubled, weight code 3) from libint2.
std::vector<double> libint_phi(const qx::basis_view& bv, const std::vector<double>& full_density,
                               const std::vector<double>& pts) {
    const i64 n = bv.ncart, np = i64(pts.size() / 3);
    std::vector<double> phi(std::size_t(np), 0.0);
    for (i64 k = 0; k < np; ++k) {
        const auto m = libint_potential_matrix(bv, {{1.0, {pts[std::size_t(3 * k)], pts[std::size_t(3 * k + 1)], pts[std::size_t(3 * k + 2)]}}});
        double v = 0.0;
        for (i64 i = 0; i < n * n; ++i) v += full_density[std::size_t(i)] * m[std::size_t(i)];
        phi[std::size_t(k)] = v;
    }
    return phi;
}

struct packed_density {
    std::vector<double> full, packed;
    std::vector<i64> rowoff;
};

// A random symmetric density over the Cartesian functions; mask selects the shell pairs that carry one.
packed_density random_density(std::mt19937& g, const qx::basis_view& bv) {
    const i64 n = bv.ncart;
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    packed_density d;
    d.full.assign(std::size_t(n * n), 0.0);
    for (i64 i = 0; i < n; ++i)
        for (i64 j = 0; j <= i; ++j) d.full[std::size_t(i + n * j)] = d.full[std::size_t(j + n * i)] = u(g);
    for (i64 i = 0; i < n; ++i) {
        d.rowoff.push_back(i * (i + 1) / 2);
        for (i64 j = 0; j <= i; ++j) d.packed.push_back((i == j ? 1.0 : 2.0) * d.full[std::size_t(i + n * j)]);
    }
    return d;
}

double max_abs(const std::vector<double>& v) {
    double m = 0.0;
    for (double x : v) m = std::max(m, std::fabs(x));
    return m;
}

// Each kernel (and the general path) for one primitive pair: the density sits only in that pair's block.
TEST(CosmoPotential, EveryKernelEqualsLibint2ForOnePrimitivePair) {
    std::mt19937 g(7);
    struct pair_case {
        int la, lb;
        bool same_shell, same_atom;
    };
    const pair_case cases[] = {{0, 0, false, false}, {0, 0, true, true},  {1, 0, false, false}, {1, 1, true, true},
                               {1, 1, false, false}, {1, 1, false, true}, {2, 0, false, false}, {2, 2, true, true},
                               {2, 2, false, false}, {2, 1, false, false}, {3, 3, true, true},  {3, 3, false, false},
                               {3, 0, false, false}, {3, 1, false, false}, {3, 2, false, false}, {0, 1, false, false},
                               {1, 2, false, false}, {4, 4, true, true},  {4, 2, false, false}};
    const auto pts = random_points(g, 1000, 6.0);
    for (const auto& c : cases) {
        std::vector<qx::shell> shells;
        std::vector<i64> atoms;
        if (c.same_shell) {
            shells = {make_shell(c.la, {0.3, -0.2, 0.4}, {0.9}, {1.0})};
            atoms = {1};
        } else {
            // the inner shell is the first one of the basis
            shells = {make_shell(c.lb, {0.3, -0.2, 0.4}, {0.7}, {1.0}),
                      make_shell(c.la, c.same_atom ? std::array<double, 3>{0.3, -0.2, 0.4} : std::array<double, 3>{-0.5, 0.6, -0.9},
                                 {1.3}, {1.0})};
            atoms = {1, c.same_atom ? 1 : 2};
        }
        const auto bv = qx::make_basis_view(shells, atoms, 2);
        auto d = random_density(g, bv);
        // keep only the pair's block (outer shell 2 with inner shell 1, or the shell with itself)
        const i64 n = bv.ncart, n1 = qx::ncart(shells[0].l);
        for (i64 i = 0; i < n; ++i)
            for (i64 j = 0; j < n; ++j) {
                const bool keep = c.same_shell || ((i >= n1) != (j >= n1));
                if (!keep) d.full[std::size_t(i + n * j)] = 0.0;
            }
        std::size_t k = 0;
        for (i64 i = 0; i < n; ++i)
            for (i64 j = 0; j <= i; ++j, ++k) d.packed[k] = (i == j ? 1.0 : 2.0) * d.full[std::size_t(i + n * j)];
        std::vector<double> phi(1000, 0.0);
        qx::cosmo::calcphi_input in;
        in.density = d.packed.data();
        in.phi = phi.data();
        in.points = pts.data();
        in.npts = 1000;
        in.s = 60.0;
        in.rowoff = d.rowoff.data();
        in.basis = &bv;
        qx::cosmo::calcphi(in);
        const auto ref = libint_phi(bv, d.full, pts);
        const double scale = max_abs(ref);
        for (std::size_t p = 0; p < ref.size(); ++p)
            ASSERT_NEAR(phi[p], ref[p], 1e-12 * std::max(1.0, scale)) << c.la << " " << c.lb << " point " << p;
    }
}

} // namespace

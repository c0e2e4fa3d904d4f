// Segment potentials and the COSMO operator against libint2 (Debian's libint2-dev, its own Obara-Saika
// point-charge integrals): one primitive pair per kernel at 1000 points, contracted s to g shells on three
// atoms with a random density, and the operator of a set of charges. libint2's Cartesian functions carry
// the x^l normalisation on every component, as ours do, so the blocks compare after reordering.
#include "cosmolib/calcphi.hpp"
#include "cosmolib/sf_update.hpp"
#include "support/libint_order.hpp"
#include "cosmo_fixtures.hpp"
#include "scratch_dir.hpp"
#include "cosmolib/dophi.hpp"
#include "cosmolib/pot_kernels.hpp"
#include "calculation/calculation.hpp"
#include "intlib/oneint_kernels.hpp"

#include <gtest/gtest.h>
#include <libint2.hpp>

#include <cmath>
#include <filesystem>
#include <fstream>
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

using cosmo_test::make_shell;
using cosmo_test::prim_norm;

// Our contractions are not normalised to one; libint2 must take them as they are.
libint2::Shell to_libint(const qx::shell& s) {
    libint2::Shell::do_enforce_unit_normalization(false);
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

using cosmo_test::packed_density;
using cosmo_test::random_density;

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

// A kernel asked for a pair it does not serve, or for no points, adds nothing.
TEST(CosmoPotential, KernelsOutsideTheirPairsAddNothing) {
    const double pts[6] = {1, 2, 3, -1, 0.5, 2};
    double phi[2] = {0.25, -0.5};
    const double block[100] = {1.0};
    qx::cosmo::pot_ll(pts, phi, 1.0, 0.5, 0, 0, 0, 0.1, 0.2, 0.3, -0.1, 0, 0, 1.0, block, 2, 1, 2, 2);
    qx::cosmo::pot_ll(pts, phi, 1.0, 0.5, 0, 0, 0, 0.1, 0.2, 0.3, -0.1, 0, 0, 1.0, block, 2, 1, 5, 1);
    qx::cosmo::pot_de(pts, phi, 0.5, 1.0, 0, 0, 0, 1.0, block, 0);
    qx::cosmo::pot_s(pts, phi, 1.0, 0, 0, 0, 1.0, 1.0, -3);
    EXPECT_EQ(phi[0], 0.25);
    EXPECT_EQ(phi[1], -0.5);
    // a same-shell kernel called twice adds twice
    qx::cosmo::pot_pe(pts, phi, 0.5, 1.0, 0, 0, 0, 1.0, block, 2);
    const double once = phi[0] - 0.25;
    qx::cosmo::pot_pe(pts, phi, 0.5, 1.0, 0, 0, 0, 1.0, block, 2);
    EXPECT_NEAR(phi[0] - 0.25, 2.0 * once, 1e-15);
    EXPECT_NE(once, 0.0);
}

// The weight codes scale a triangle that stores D(mu, nu) as it is: code 2 (factor 2, same-shell diagonal
// halved) gives the potential of the whole distribution, code 0 twice that, code 1 (factor 4, nothing
// halved) code 0 plus twice the diagonal's own part; codes 3 and above take the triangle unscaled. Both
// the one-density path and the several-density path (its own gathering and halving) are checked.
TEST(CosmoPotential, WeightCodesScaleTheStoredTriangle) {
    std::mt19937 g(17);
    const auto bv = cosmo_test::three_atoms();
    const auto d = random_density(g, bv);
    const i64 n = bv.ncart, np = 25;
    const auto pts = random_points(g, np, 5.0);
    std::vector<double> plain, diag;
    for (i64 i = 0; i < n; ++i)
        for (i64 j = 0; j <= i; ++j) {
            plain.push_back(d.full[std::size_t(i + n * j)]);
            diag.push_back(i == j ? d.full[std::size_t(i + n * j)] : 0.0);
        }
    auto potential = [&](const std::vector<double>& tri, i64 code, i64 ndens) {
        std::vector<double> two(tri);
        if (ndens == 2) two.insert(two.end(), tri.begin(), tri.end());
        std::vector<double> phi(std::size_t(np * ndens), 0.0);
        qx::cosmo::calcphi_input in;
        in.density = two.data();
        in.ld = i64(tri.size());
        in.ndens = ndens;
        in.phi = phi.data();
        in.points = pts.data();
        in.npts = np;
        in.s = 60.0;
        in.rowoff = d.rowoff.data();
        in.basis = &bv;
        in.weight_code = code;
        qx::cosmo::calcphi(in);
        if (ndens == 2) {
            for (i64 k = 0; k < np; ++k) EXPECT_EQ(phi[std::size_t(k)], phi[std::size_t(np + k)]);
        }
        phi.resize(std::size_t(np));
        return phi;
    };
    const auto ref = libint_phi(bv, d.full, pts);
    for (i64 ndens : {1, 2}) {
        const auto whole = potential(d.packed, 3, ndens), diagonal = potential(diag, 3, ndens);
        const auto c0 = potential(plain, 0, ndens), c1 = potential(plain, 1, ndens), c2 = potential(plain, 2, ndens),
                   c7 = potential(d.packed, 7, ndens);
        for (i64 k = 0; k < np; ++k) {
            const std::size_t p = std::size_t(k);
            const double tol = 1e-10 * std::max(1.0, std::fabs(ref[p]));
            EXPECT_NEAR(whole[p], ref[p], tol) << ndens << " " << k;
            EXPECT_NEAR(c2[p], ref[p], tol) << ndens << " " << k;
            EXPECT_NEAR(c0[p], 2.0 * ref[p], 2.0 * tol) << ndens << " " << k;
            EXPECT_NEAR(c1[p], 2.0 * ref[p] + 2.0 * diagonal[p], 4.0 * tol) << ndens << " " << k;
            EXPECT_EQ(c7[p], whole[p]) << ndens << " " << k;
        }
    }
}

// Screening as a user meets it: a screening exponent so low that every pair falls leaves phi as it was on
// both paths, and in the several-density path a density whose largest element times the pair's largest
// 2 pi |K/p| is below the limit adds nothing while the other density of the same call gets its potential.
TEST(CosmoPotential, ScreenedPairsAndDensitiesAddNothing) {
    std::mt19937 g(23);
    const auto bv = cosmo_test::three_atoms();
    const auto d = random_density(g, bv);
    const i64 np = 12;
    const auto pts = random_points(g, np, 5.0);
    auto run = [&](const std::vector<double>& dens, i64 ndens, double s, double preset) {
        std::vector<double> phi(std::size_t(np * ndens), preset);
        qx::cosmo::calcphi_input in;
        in.density = dens.data();
        in.ld = i64(d.packed.size());
        in.ndens = ndens;
        in.phi = phi.data();
        in.points = pts.data();
        in.npts = np;
        in.s = s;
        in.rowoff = d.rowoff.data();
        in.basis = &bv;
        qx::cosmo::calcphi(in);
        return phi;
    };
    std::vector<double> two(d.packed);
    for (double x : d.packed)
        two.push_back(1.0e-14 * x);
    for (i64 ndens : {1, 2})
        for (double v : run(two, ndens, -10.0, 0.75))
            EXPECT_EQ(v, 0.75) << ndens;
    const auto phi = run(two, 2, 20.0, 0.0), ref = run(d.packed, 1, 20.0, 0.0);
    for (i64 k = 0; k < np; ++k) {
        EXPECT_NEAR(phi[std::size_t(k)], ref[std::size_t(k)],
                    1e-12 * std::max(1.0, std::fabs(ref[std::size_t(k)])));
        EXPECT_EQ(phi[std::size_t(np + k)], 0.0) << k;
    }
}

using cosmo_test::three_atoms;

// The driver's input for the potential of density d of basis bv at pts with the nuclei, into phi.
qx::cosmo::calcphi_wrap_input wrap_input(const qx::basis_view& bv, const packed_density& d, const std::vector<double>& pts,
                                         const std::vector<double>& nuclei, std::vector<double>& phi) {
    qx::cosmo::calcphi_wrap_input w;
    w.el.density = d.packed.data();
    w.el.phi = phi.data();
    w.el.points = pts.data();
    w.el.npts = i64(pts.size() / 3);
    w.el.s = 60.0;
    w.el.rowoff = d.rowoff.data();
    w.el.basis = &bv;
    w.nuclei = &nuclei;
    return w;
}

// The total potential of contracted shells and nuclei: one density, two densities (the batched path)
// and the symmetry shortcut with every point its own representative.
TEST(CosmoPotential, WrapEqualsLibint2ForContractedShellsAndNuclei) {
    std::mt19937 g(11);
    const auto bv = three_atoms();
    const auto d = random_density(g, bv), d2 = random_density(g, bv);
    const i64 np = 40;
    auto pts = random_points(g, np, 5.0);
    const std::vector<double> nuclei = {0.0, 0.0, 0.0, 8.0, 1.9, 0.4, -0.3, 1.0, -0.8, 1.6, 0.5, 6.0};
    const std::vector<double> external = {4.0, 4.0, 4.0, -0.5};
    auto ref = libint_phi(bv, d.full, pts), ref2 = libint_phi(bv, d2.full, pts);
    const auto ref_el = ref;
    for (i64 k = 0; k < np; ++k)
        for (std::size_t c = 0; c < nuclei.size(); c += 4) {
            double r = 0.0;
            for (int x = 0; x < 3; ++x) r += std::pow(pts[std::size_t(3 * k + x)] - nuclei[c + std::size_t(x)], 2);
            ref[std::size_t(k)] += nuclei[c + 3] / std::sqrt(r);
            ref2[std::size_t(k)] += nuclei[c + 3] / std::sqrt(r);
        }
    std::vector<double> two(d.packed);
    two.insert(two.end(), d2.packed.begin(), d2.packed.end());
    std::vector<i64> rep(static_cast<std::size_t>(np));
    for (i64 k = 0; k < np; ++k) rep[std::size_t(k)] = k + 1;
    for (int variant = 0; variant < 3; ++variant) {
        const i64 ndens = variant == 1 ? 2 : 1;
        std::vector<double> phi(std::size_t(np * ndens), 7.0);
        auto w = wrap_input(bv, d, pts, nuclei, phi);
        w.el.density = variant == 1 ? two.data() : d.packed.data();
        w.el.ld = i64(d.packed.size());
        w.el.ndens = ndens;
        w.external = &external; // ignored without point_charges
        w.symmetry = variant == 2;
        w.rep = rep.data();
        testing::internal::CaptureStdout();
        qx::cosmo::calcphi_wrap(w);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out.find("COSMO: using sym. in pot. calc.") != std::string::npos, variant == 2);
        for (i64 k = 0; k < np; ++k) {
            EXPECT_NEAR(phi[std::size_t(k)], ref[std::size_t(k)], 1e-10 * std::max(1.0, std::fabs(ref[std::size_t(k)])))
                << variant << " " << k;
            if (ndens == 2) {
                EXPECT_NEAR(phi[std::size_t(np + k)], ref2[std::size_t(k)], 1e-10 * std::max(1.0, std::fabs(ref2[std::size_t(k)])));
            }
        }
    }
    // a second density set: its electronic potential into the second phi (nuclei only in the first)
    {
        std::vector<double> phi(static_cast<std::size_t>(np)), phi2(static_cast<std::size_t>(np), 3.0);
        auto w = wrap_input(bv, d, pts, nuclei, phi);
        w.el.density2 = d2.packed.data();
        w.el.nsets = 2;
        w.el.phi2 = phi2.data();
        qx::cosmo::calcphi_wrap(w);
        for (i64 k = 0; k < np; ++k) {
            const double nuc = ref[std::size_t(k)] - ref_el[std::size_t(k)];
            EXPECT_NEAR(phi[std::size_t(k)], ref[std::size_t(k)], 1e-10 * std::max(1.0, std::fabs(ref[std::size_t(k)])));
            EXPECT_NEAR(phi2[std::size_t(k)], ref2[std::size_t(k)] - nuc, 1e-10 * std::max(1.0, std::fabs(ref2[std::size_t(k)])));
        }
    }
    // external charges with point_charges; a point on a charge gets nothing from it
    pts[0] = 4.0, pts[1] = 4.0, pts[2] = 4.0;
    std::vector<double> phi(static_cast<std::size_t>(np)), phi0(static_cast<std::size_t>(np));
    auto w = wrap_input(bv, d, pts, nuclei, phi0);
    w.el.s = 30.0;
    qx::cosmo::calcphi_wrap(w);
    w.el.phi = phi.data();
    w.point_charges = true;
    w.external = &external;
    qx::cosmo::calcphi_wrap(w);
    EXPECT_EQ(phi[0], phi0[0]);
    for (i64 k = 1; k < np; ++k) {
        double r = 0.0;
        for (int x = 0; x < 3; ++x) r += std::pow(pts[std::size_t(3 * k + x)] - 4.0, 2);
        EXPECT_NEAR(phi[std::size_t(k)] - phi0[std::size_t(k)], -0.5 / std::sqrt(r), 1e-13);
    }
}

// The operator of a charge set equals fepsi times libint2's point-charge matrix, in C1.
TEST(CosmoOperator, EqualsLibint2PointChargeMatrix) {
    std::mt19937 g(5);
    const auto bv = three_atoms();
    const i64 nps = 50, n = bv.ncart;
    const auto pts = random_points(g, nps, 4.0);
    std::uniform_real_distribution<double> u(-0.2, 0.2);
    std::vector<double> q(static_cast<std::size_t>(nps));
    std::vector<std::pair<double, std::array<double, 3>>> sites;
    for (i64 k = 0; k < nps; ++k) {
        q[std::size_t(k)] = u(g);
        sites.push_back({q[std::size_t(k)], {pts[std::size_t(3 * k)], pts[std::size_t(3 * k + 1)], pts[std::size_t(3 * k + 2)]}});
    }
    const auto ref = libint_potential_matrix(bv, sites);
    std::vector<i64> rowoff;
    for (i64 i = 0; i < n; ++i) rowoff.push_back(i * (i + 1) / 2);
    qx::cosmo_module::cosmo_data s;
    qx::cosmo_module::cosmo_arrays a;
    s.fepsi = 0.8;
    a.nps = nps;
    a.cosurf = pts;
    a.qcos = q;
    std::vector<double> hq;
    qx::cosmo::sf_update(s, a, bv, rowoff.data(), n * (n + 1) / 2, 2, 60.0, hq);
    ASSERT_EQ(hq.size(), std::size_t(n * (n + 1)));
    const double scale = max_abs(ref);
    for (i64 i = 0; i < n; ++i)
        for (i64 j = 0; j <= i; ++j) {
            const std::size_t k = std::size_t(i * (i + 1) / 2 + j);
            EXPECT_NEAR(hq[k], 0.8 * ref[std::size_t(i + n * j)], 1e-10 * scale) << i << " " << j;
            EXPECT_EQ(hq[k + std::size_t(n * (n + 1) / 2)], hq[k]);
        }
    // the frequency-step charges q_fix + (q - q_fix) fn2 / fepsi
    a.qcosfix.assign(std::size_t(nps), 0.0);
    for (i64 k = 0; k < nps; ++k) a.qcosfix[std::size_t(k)] = 0.5 * q[std::size_t(k)];
    s.freq_dist_step = true;
    s.fn2 = 0.4;
    std::vector<double> hf;
    testing::internal::CaptureStdout();
    qx::cosmo::sf_update(s, a, bv, rowoff.data(), n * (n + 1) / 2, 1, 60.0, hf);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), " COSMO: set up charges for fock matrix (num. freq. step)\n");
    const double factor = 0.5 + 0.5 * 0.4 / 0.8;
    for (std::size_t k = 0; k < hf.size(); ++k) EXPECT_NEAR(hf[k], factor * hq[k], 1e-12 * scale);
    // the operator is linear in the charges; a screening exponent that skips every pair adds nothing
    s.freq_dist_step = false;
    for (double& x : a.qcos) x *= 2.0;
    std::vector<double> h2;
    qx::cosmo::sf_update(s, a, bv, rowoff.data(), n * (n + 1) / 2, 1, 60.0, h2);
    for (std::size_t k = 0; k < h2.size(); ++k) EXPECT_NEAR(h2[k], 2.0 * hq[k], 1e-12 * scale);
    std::vector<double> h0;
    qx::cosmo::sf_update(s, a, bv, rowoff.data(), n * (n + 1) / 2, 2, -100.0, h0);
    EXPECT_EQ(h0, std::vector<double>(std::size_t(n * (n + 1)), 0.0));
    std::fill(a.qcos.begin(), a.qcos.end(), 0.0);
    qx::cosmo::sf_update(s, a, bv, rowoff.data(), n * (n + 1) / 2, 1, 60.0, h0);
    EXPECT_EQ(h0, std::vector<double>(std::size_t(n * (n + 1) / 2), 0.0));
}

class CosmoDerivative : public ScratchDir {};

// The operator is the derivative of the dielectric energy: [E(D + h Delta) - E(D - h Delta)] / 2h equals
// Tr(Delta F_COSMO).
TEST_F(CosmoDerivative, OperatorIsTheEnergyGradient) {
    std::mt19937 g(9);
    const auto bv = three_atoms();
    const i64 n = bv.ncart;
    cosmo_test::cavity cav({0.0, 0.0, 0.0, 1.9, 0.4, -0.3, -0.8, 1.6, 0.5}, {3.2, 2.6, 2.9});
    cav.s.fepsi = (78.39 - 1.0) / (78.39 + 0.5);
    const std::vector<double> nuclei = {0.0, 0.0, 0.0, 8.0, 1.9, 0.4, -0.3, 1.0, -0.8, 1.6, 0.5, 6.0};
    auto d = random_density(g, bv);
    const auto delta = random_density(g, bv);
    for (auto& x : d.packed) x *= 0.2;
    qx::cosmo::dophi_input in;
    in.rowoff = d.rowoff.data();
    in.basis = &bv;
    in.nuclei = &nuclei;
    in.screening = 60.0;
    const auto energy = [&](double h) {
        std::vector<double> p = d.packed;
        for (std::size_t k = 0; k < p.size(); ++k) p[k] += h * delta.packed[k];
        in.density = p.data();
        qx::cosmo::dophi(in, cav.s, cav.a);
        return cav.s.ediel;
    };
    const double h = 1e-4;
    const double numeric = (energy(h) - energy(-h)) / (2.0 * h);
    energy(0.0);
    std::vector<double> hq;
    qx::cosmo::sf_update(cav.s, cav.a, bv, d.rowoff.data(), n * (n + 1) / 2, 1, 60.0, hq);
    double analytic = 0.0;
    for (std::size_t k = 0; k < hq.size(); ++k) analytic += delta.packed[k] * hq[k];
    EXPECT_NEAR(numeric, analytic, 1e-6 * std::fabs(analytic));
    EXPECT_LT(energy(0.0), 0.0);
}

// Water in C2v (molecule in the yz plane): the potential at the representative segments expanded to
// their images equals the potential at every segment, and the step's energy and SAO operator are the same
// either way.
TEST_F(CosmoDerivative, SymmetryShortcutEqualsTheFullPath) {
    std::filesystem::copy_file(std::filesystem::path(QX_TEST_DATA) / "cosmo" / "basis", "basis");
    std::ofstream("coord") << "$coord\n 0.0 0.0 -0.124 o\n 0.0 -1.430 0.984 h\n 0.0 1.430 0.984 h\n$end\n";
    std::ofstream("control") << "$title\n$coord file=coord\n$atoms\no  1    basis=o def2-SVP\nh  2,3    basis=h def2-SVP\n"
                                "$basis file=basis\n$symmetry c2v\n$scfmo none\n$closed shells\n a1  1-3  ( 2 )\n"
                                " b1  1  ( 2 )\n b2  1  ( 2 )\n$end\n";
    const qx::calculation c = qx::load_calculation(".");
    ASSERT_EQ(c.nsao.size(), 4u);
    // C2v about z: the operations as 3 x 3 matrices and the image atoms of each
    qx::cosmo::cavity_symmetry sym;
    sym.nsymop = 4;
    sym.symop = {1, 0, 0, 0, 1, 0, 0, 0, 1, -1, 0, 0, 0, -1, 0, 0, 0, 1,
                 1, 0, 0, 0, -1, 0, 0, 0, 1, -1, 0, 0, 0, 1, 0, 0, 0, 1};
    sym.symnuc = {1, 2, 3, 1, 3, 2, 1, 3, 2, 1, 2, 3};
    cosmo_test::cavity cav({c.mol.xyz.begin(), c.mol.xyz.begin() + 9},
                           {1.72 / 0.5291772083 + 1.0, 1.3 / 0.5291772083 + 1.0, 1.3 / 0.5291772083 + 1.0}, sym,
                           {"o", "h", "h"});
    qx::cosmo_module::cosmo_arrays& a = cav.a;
    testing::internal::CaptureStdout();
    qx::cosmo::scf_step step(c, cav.s, a, false);
    std::mt19937 g(2);
    std::uniform_real_distribution<double> u(-0.3, 0.3);
    std::vector<double> dens(std::size_t(c.nsao_packed));
    for (auto& x : dens) x = u(g);
    std::vector<double> v_sym, v_full;
    const double e_sym = step.step(dens.data(), v_sym);
    const std::vector<double> phi_sym(a.phi.begin(), a.phi.begin() + a.nps);
    step.input().symmetry = false;
    const double e_full = step.step(dens.data(), v_full);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("COSMO: using sym. in pot. calc."), std::string::npos);
    i64 reps = 0;
    for (i64 k = 0; k < a.nps; ++k) {
        reps += a.iatsp[std::size_t(a.nps + a.npspher + k)] == k + 1;
        EXPECT_NEAR(phi_sym[std::size_t(k)], a.phi[std::size_t(k)], 1e-10) << k;
    }
    EXPECT_LT(reps, a.nps); // some segments share a representative
    EXPECT_NEAR(e_sym, e_full, 1e-10 * std::fabs(e_full));
    for (std::size_t k = 0; k < v_sym.size(); ++k) EXPECT_NEAR(v_sym[k], v_full[k], 1e-10);
}

} // namespace

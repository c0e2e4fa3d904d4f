// Scalar ECP blocks of single shell pairs, with the Rb (ecp28mdf) and I (LANL2DZ) sets of the
// fixture and shells s to h on the ECP atom and on hydrogens 1.5 to 8 bohr away.
//
// References: libecpint 1.0.7 (Debian libecpint-dev, default grids, unnormalised shells with the
// same coefficients) for every pair with a shell on the ECP atom, and a brute-force quadrature
// (Gauss-Legendre in r and cos θ, trapezoid in φ, harmonics from std::sph_legendre) for pairs with
// both shells away from it: there libecpint itself is off, by about 2e-6 relative for s and p pairs
// and by up to a factor for pairs with l_a + l_b >= 8, while the quadrature agrees with our values
// to 1e-11.
#include <gtest/gtest.h>

#include <cmath>

#include "ecp_reference.hpp"

namespace {

using namespace ecptest;

const std::string fixture = std::string(QX_TEST_DATA) + "/ecp/rb_i.ecp";

std::vector<shell_def> test_shells() {
    return {normalised(0, {5.2, 0.61}, {0.8, 0.35}),
            normalised(1, {2.9, 0.42}, {0.6, 0.5}),
            normalised(2, {1.7, 0.33}, {0.7, 0.4}),
            normalised(3, {1.1}, {1.0}),
            normalised(4, {0.9}, {1.0}),
            normalised(5, {0.75}, {1.0})};
}

struct geometry {
    std::array<double, 3> where[3]; // ECP atom, hydrogen, second hydrogen
    double coord[9];
    explicit geometry(double dist) {
        const std::array<double, 3> c{0.1, -0.2, 0.3};
        const double dir[3] = {0.36, 0.48, 0.8};
        where[0] = c;
        where[1] = {c[0] + dist * dir[0], c[1] + dist * dir[1], c[2] + dist * dir[2]};
        where[2] = {c[0] - 0.7 * dist * dir[2], c[1] + 0.5, c[2] + 0.7 * dist * dir[0]};
        for (int a = 0; a < 3; ++a)
            for (int d = 0; d < 3; ++d)
                coord[3 * a + d] = where[a][d];
    }
};

const double thr = 34.538776394910684;

struct pair_case {
    std::string nick;
    double dist;
};

class PairBlock : public ::testing::TestWithParam<pair_case> {};

TEST_P(PairBlock, WithAShellOnTheEcpAtomAgreesWithLibecpint) {
    qx::kwx_ecptab();
    const auto pc = GetParam();
    const ecp_block blk = read_block(fixture, pc.nick);
    ASSERT_GT(blk.lmax, 0);
    const geometry g(pc.dist);
    const qx::type_ecp::ecpparam par = make_param({{blk, 1}});
    const libecpint::ECP u = make_libecp(blk, g.where[0].data());
    const libecpint::ECPIntegral eng(5, blk.lmax, 0);
    qx::ecp_pair_work wk;
    wk.size(6, blk.lmax);
    const auto shells = test_shells();
    std::vector<double> out(21 * 21);
    const int combos[4][2] = {{0, 0}, {0, 1}, {1, 0}, {0, 2}};
    int arbitrated = 0;
    for (const auto& cc : combos)
        for (const auto& sa : shells)
            for (const auto& sb : shells) {
                const int ca = cc[0], cb = cc[1];
                qx::ecp_int_ij(out.data(), as_shell(sa, g.where[ca]), ca + 1, as_shell(sb, g.where[cb]),
                               cb + 1, false, thr, std::exp(-thr), 1.0, par, g.coord, nullptr, nullptr, wk);
                const auto ref = libecpint_block(eng, u, sa, g.where[ca], sb, g.where[cb]);
                bool agree = true;
                for (size_t k = 0; k < ref.size(); ++k)
                    agree = agree && close(out[k], ref[k]);
                if (agree) continue;
                // libecpint's own error reaches about 1.5e-10 on the smallest far-apart blocks; the
                // quadrature decides there, to the same tolerance.
                const auto bf = brute_block(make_grid(14.0, 14, 24, 40, 80), blk, g.where[0], sa, g.where[ca],
                                            sb, g.where[cb]);
                for (size_t k = 0; k < ref.size(); ++k)
                    ASSERT_TRUE(close(out[k], bf[k]))
                        << pc.nick << " R=" << pc.dist << " atoms " << ca << cb << " l " << sa.l << sb.l
                        << " element " << k << ": " << out[k] << " vs libecpint " << ref[k] << ", quadrature "
                        << bf[k];
                ++arbitrated;
            }
    EXPECT_LE(arbitrated, 2) << "pairs where libecpint and these integrals differ";
}

INSTANTIATE_TEST_SUITE_P(RbAndI, PairBlock,
                         ::testing::Values(pair_case{"rb ecp28mdf", 1.5}, pair_case{"rb ecp28mdf", 3.0},
                                           pair_case{"rb ecp28mdf", 5.0}, pair_case{"rb ecp28mdf", 8.0},
                                           pair_case{"i lanl2dz", 1.5}, pair_case{"i lanl2dz", 3.0},
                                           pair_case{"i lanl2dz", 5.0}, pair_case{"i lanl2dz", 8.0}));

class PairBlockOffCentre : public ::testing::TestWithParam<pair_case> {};

TEST_P(PairBlockOffCentre, BothShellsAwayFromTheEcpAtomAgreeWithQuadrature) {
    qx::kwx_ecptab();
    const auto pc = GetParam();
    const ecp_block blk = read_block(fixture, pc.nick);
    const geometry g(pc.dist);
    const qx::type_ecp::ecpparam par = make_param({{blk, 1}});
    qx::ecp_pair_work wk;
    wk.size(6, blk.lmax);
    const quad_grid grid = make_grid(9.0, 9, 24, 40, 80);
    const std::vector<shell_def> shells = {normalised(0, {5.2, 0.61}, {0.8, 0.35}),
                                           normalised(1, {2.9, 0.42}, {0.6, 0.5}),
                                           normalised(3, {1.1}, {1.0}), normalised(5, {0.75}, {1.0})};
    std::vector<double> out(21 * 21);
    const int pairs[4][2] = {{0, 0}, {1, 2}, {2, 3}, {3, 3}};
    for (const auto& pq : pairs)
        for (int same = 0; same < 2; ++same) {
            const shell_def& sa = shells[pq[0]];
            const shell_def& sb = shells[pq[1]];
            const int cb = same ? 1 : 2;
            qx::ecp_int_ij(out.data(), as_shell(sa, g.where[1]), 2, as_shell(sb, g.where[cb]), cb + 1, false,
                           thr, std::exp(-thr), 1.0, par, g.coord, nullptr, nullptr, wk);
            const auto ref = brute_block(grid, blk, g.where[0], sa, g.where[1], sb, g.where[cb]);
            for (size_t k = 0; k < ref.size(); ++k)
                ASSERT_TRUE(close(out[k], ref[k]))
                    << pc.nick << " R=" << pc.dist << " l " << sa.l << sb.l << " same atom " << same
                    << " element " << k << ": " << out[k] << " vs " << ref[k];
        }
}

INSTANTIATE_TEST_SUITE_P(RbAndI, PairBlockOffCentre,
                         ::testing::Values(pair_case{"rb ecp28mdf", 1.5}, pair_case{"i lanl2dz", 3.0}));

TEST(PairBlock, SShellsOnTheEcpAtomMatchTheClosedForm) {
    // <s|U|s> on the ECP atom: 4π c_a c_b Σ d_k Γ((n_k+1)/2) / (2 (a+b+ζ_k)^((n_k+1)/2)) over the
    // local and s-projector terms.
    qx::kwx_ecptab();
    for (const std::string nick : {"rb ecp28mdf", "i lanl2dz"}) {
        const ecp_block blk = read_block(fixture, nick);
        const geometry g(2.0);
        const qx::type_ecp::ecpparam par = make_param({{blk, 1}});
        qx::ecp_pair_work wk;
        wk.size(1, blk.lmax);
        const shell_def s{0, {5.2, 0.61}, {0.8, 0.35}};
        double out = 0.0;
        qx::ecp_int_ij(&out, as_shell(s, g.where[0]), 1, as_shell(s, g.where[0]), 1, false, thr,
                       std::exp(-thr), 1.0, par, g.coord, nullptr, nullptr, wk);
        double ref = 0.0;
        for (size_t i = 0; i < 2; ++i)
            for (size_t j = 0; j < 2; ++j)
                for (const term& t : blk.terms)
                    if (t.l == 0 || t.l == blk.lmax) {
                        const double al = s.exps[i] + s.exps[j] + t.z, h = 0.5 * (t.n + 1);
                        ref +=
                            4 * M_PI * s.coefs[i] * s.coefs[j] * t.c * std::tgamma(h) / (2 * std::pow(al, h));
                    }
        EXPECT_NEAR(out, ref, 1e-12 * std::fabs(ref)) << nick;
    }
}

} // namespace

namespace {

// The local part alone (lmax 0) plus the projectors alone (the local block one term of
// coefficient 0) give the whole potential, shell pair by shell pair; with no centre the block is 0.
TEST(PairBlock, LocalAndProjectorPartsAddUpAndNoCentreGivesZero) {
    qx::kwx_ecptab();
    const ecp_block full = read_block(fixture, "rb ecp28mdf");
    ecp_block local{full.ncore, 0, {}}, proj = full;
    proj.terms.clear();
    for (const term& t : full.terms)
        if (t.l == full.lmax)
            local.terms.push_back({0, t.n, t.c, t.z});
        else
            proj.terms.push_back(t);
    proj.terms.push_back({full.lmax, 2, 0.0, 1.0});
    const geometry g(2.5);
    const auto shells = test_shells();
    qx::ecp_pair_work wk;
    wk.size(6, full.lmax);
    std::vector<double> whole(21 * 21), lo(21 * 21), pr(21 * 21), none(21 * 21, 7.0);
    const int combos[3][2] = {{0, 0}, {0, 1}, {1, 2}};
    for (const auto& cc : combos)
        for (const shell_def& sa : {shells[1], shells[2]})
            for (const shell_def& sb : {shells[0], shells[1], shells[3]}) {
                const qx::shell a = as_shell(sa, g.where[cc[0]]), b = as_shell(sb, g.where[cc[1]]);
                const auto run = [&](const qx::type_ecp::ecpparam& par, std::vector<double>& out) {
                    qx::ecp_int_ij(out.data(), a, cc[0] + 1, b, cc[1] + 1, false, thr, std::exp(-thr), 1.0,
                                   par, g.coord, nullptr, nullptr, wk);
                };
                run(make_param({{full, 1}}), whole);
                run(make_param({{local, 1}}), lo);
                run(make_param({{proj, 1}}), pr);
                run(make_param({}), none);
                const auto n = static_cast<size_t>(a.cartesian_size() * b.cartesian_size());
                for (size_t k = 0; k < n; ++k) {
                    EXPECT_TRUE(close(lo[k] + pr[k], whole[k]))
                        << "atoms " << cc[0] << cc[1] << " l " << sa.l << sb.l << " element " << k;
                    EXPECT_EQ(none[k], 0.0);
                    // On the ECP atom a p function and an even shell share no projector.
                    if (cc[0] == 0 && cc[1] == 0 && (sa.l + sb.l) % 2 == 1) {
                        EXPECT_EQ(pr[k], 0.0);
                    }
                }
            }
}

// Two s functions on hydrogens on either side of the ECP atom, their Gaussian product bound just past the
// cut-off: the local part of the pair drops out, the projectors (equal distances, bound 0) stay.
TEST(PairBlock, ProductBoundDropsOnlyTheLocalPart) {
    qx::kwx_ecptab();
    const ecp_block full = read_block(fixture, "i lanl2dz");
    ecp_block proj = full;
    proj.terms.clear();
    for (const term& t : full.terms)
        if (t.l != full.lmax) proj.terms.push_back(t);
    proj.terms.push_back({full.lmax, 2, 0.0, 1.0});
    const double a = 1.0, r = std::sqrt((thr + 0.5) / (2.0 * a)); // mu |AB|^2 = 2 a r^2 = thr + 0.5
    const std::array<double, 3> at[3] = {{0, 0, 0}, {r, 0, 0}, {-r, 0, 0}};
    const double coord[9] = {0, 0, 0, r, 0, 0, -r, 0, 0};
    const qx::shell sa = as_shell(normalised(0, {a}, {1.0}), at[1]),
                    sb = as_shell(normalised(0, {a}, {1.0}), at[2]);
    qx::ecp_pair_work wk;
    wk.size(1, full.lmax);
    double whole = 0.0, only = 0.0;
    qx::ecp_int_ij(&whole, sa, 2, sb, 3, false, thr, std::exp(-thr), 1.0, make_param({{full, 1}}), coord,
                   nullptr, nullptr, wk);
    qx::ecp_int_ij(&only, sa, 2, sb, 3, false, thr, std::exp(-thr), 1.0, make_param({{proj, 1}}), coord,
                   nullptr, nullptr, wk);
    EXPECT_NE(only, 0.0);
    EXPECT_EQ(whole, only);
}

// With symmetry on, a centre that is not its orbit's representative adds nothing and the
// representative counts for the whole orbit.
TEST(PairBlock, SymmetryCountsEachOrbitOnceWeightedByItsSize) {
    qx::kwx_ecptab();
    const ecp_block blk = read_block(fixture, "i lanl2dz");
    const geometry g(3.0);
    const auto shells = test_shells();
    qx::ecp_pair_work wk;
    wk.size(6, blk.lmax);
    const std::int64_t rep[3] = {1, 2, 1};
    const double orb[3] = {2.0, 1.0, 2.0};
    std::vector<double> one(21 * 21), sym(21 * 21);
    for (const shell_def& sa : {shells[0], shells[2]})
        for (const shell_def& sb : {shells[1], shells[3]}) {
            const qx::shell a = as_shell(sa, g.where[1]), b = as_shell(sb, g.where[1]);
            qx::ecp_int_ij(one.data(), a, 2, b, 2, false, thr, std::exp(-thr), 1.0, make_param({{blk, 1}}),
                           g.coord, nullptr, nullptr, wk);
            qx::ecp_int_ij(sym.data(), a, 2, b, 2, true, thr, std::exp(-thr), 1.0,
                           make_param({{blk, 3}, {blk, 1}}), g.coord, rep, orb, wk);
            for (std::int64_t k = 0; k < a.cartesian_size() * b.cartesian_size(); ++k)
                EXPECT_TRUE(close(sym[k], 2.0 * one[k])) << "l " << sa.l << sb.l << " element " << k;
        }
}

} // namespace

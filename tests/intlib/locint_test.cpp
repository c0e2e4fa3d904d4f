// The moment matrices of locint: overlap, dipole and second moments against the one-electron engine of the
// calculation record (a different code path), third and fourth moments of s functions against their closed
// forms, and the spherical output against the record's overlap over real spherical functions.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "calculation/calculation.hpp"
#include "intlib/locint.hpp"
#include "support/fatal_capture.hpp"

namespace {

using i64 = std::int64_t;

double packed(const std::vector<double>& t, i64 col, i64 ntri, i64 p, i64 q) {
    if (q > p) std::swap(p, q);
    return t[std::size_t(col * ntri + p * (p - 1) / 2 + q - 1)];
}

TEST(locint, cartesian_matrices_agree_with_the_one_electron_engine) {
    const qx::calculation c = qx::load_calculation(std::string(QX_TEST_DATA) + "/calculation/nh3");
    const auto m = qx::locint(c.view, {.novl = 1, .ndip = 3, .nsec = 6});
    const i64 n = c.ncart(), ntri = n * (n + 1) / 2;
    ASSERT_EQ(m.nbf, n);
    const auto S = qx::one_electron(c, "overlap", qx::integral_basis::cartesian);
    const auto D = qx::one_electron(c, "diplen", qx::integral_basis::cartesian);
    const auto Q = qx::one_electron(c, "qudlen", qx::integral_basis::cartesian); // xx xy xz yy yz zz
    const int qmap[6] = {0, 3, 5, 1, 2, 4};                                        // ours: xx yy zz xy xz yz
    double worst = 0;
    for (i64 p = 1; p <= n; ++p)
        for (i64 q = 1; q <= p; ++q) {
            const auto at = std::size_t((q - 1) * n + p - 1);
            worst = std::max(worst, std::abs(packed(m.ovl, 0, ntri, p, q) - S[at]));
            for (int k = 0; k < 3; ++k)
                worst = std::max(worst, std::abs(packed(m.dip, k, ntri, p, q) - D[std::size_t(k * n * n) + at]));
            for (int k = 0; k < 6; ++k)
                worst = std::max(worst,
                                 std::abs(packed(m.sec, k, ntri, p, q) - Q[std::size_t(qmap[k] * n * n) + at]));
        }
    EXPECT_LT(worst, 1e-11);
}

TEST(locint, third_and_fourth_moments_of_an_s_function) {
    // One normalised s primitive at C: <x^k> of a Gaussian of variance 1/(4 alpha) about C.
    qx::basis_view v;
    qx::shell s;
    const double a = 0.7;
    s.O = {0.3, -0.5, 1.1};
    s.alpha = {a};
    s.contr = {std::pow(2 * a / M_PI, 0.75)};
    v.shells = {s};
    v.shell2atom = {1};
    v.shell2cart = {1};
    v.shell2bf = {1};
    v.min_alpha = {a};
    v.ncart = v.nbf = v.natoms = 1;
    v.max_l = 0;
    v.max_nprim = 1;
    const auto m = qx::locint(v, {.novl = 1, .nthrd = 10, .nfrth = 15});
    const double w = 1 / (4 * a);
    const auto mom = [&](int d, int k) {
        const double c = s.O[std::size_t(d)];
        switch (k) {
        case 0: return 1.0;
        case 1: return c;
        case 2: return c * c + w;
        case 3: return c * c * c + 3 * c * w;
        default: return std::pow(c, 4) + 6 * c * c * w + 3 * w * w;
        }
    };
    EXPECT_NEAR(m.ovl[0], 1.0, 1e-14);
    // xxx yyy zzz xxy xxz yyx yyz zzx zzy xyz
    const int third[10][3] = {{3, 0, 0}, {0, 3, 0}, {0, 0, 3}, {2, 1, 0}, {2, 0, 1},
                              {1, 2, 0}, {0, 2, 1}, {1, 0, 2}, {0, 1, 2}, {1, 1, 1}};
    for (int k = 0; k < 10; ++k)
        EXPECT_NEAR(m.thrd[std::size_t(k)], mom(0, third[k][0]) * mom(1, third[k][1]) * mom(2, third[k][2]), 1e-13) << k;
    const int fourth[15][3] = {{4, 0, 0}, {0, 4, 0}, {0, 0, 4}, {3, 1, 0}, {3, 0, 1}, {1, 3, 0}, {0, 3, 1}, {1, 0, 3},
                               {0, 1, 3}, {2, 2, 0}, {2, 0, 2}, {0, 2, 2}, {2, 1, 1}, {1, 2, 1}, {1, 1, 2}};
    for (int k = 0; k < 15; ++k)
        EXPECT_NEAR(m.frth[std::size_t(k)], mom(0, fourth[k][0]) * mom(1, fourth[k][1]) * mom(2, fourth[k][2]), 1e-13)
            << k;
    // the summed forms: x r^2 and r^4
    const auto m3 = qx::locint(v, {.nthrd = 3, .nfrth = 1});
    EXPECT_NEAR(m3.thrd[0], m.thrd[0] + m.thrd[5] + m.thrd[7], 1e-13);
    EXPECT_NEAR(m3.frth[0], m.frth[0] + m.frth[1] + m.frth[2] + 2 * (m.frth[9] + m.frth[10] + m.frth[11]), 1e-12);
    const auto m6 = qx::locint(v, {.nfrth = 6});
    EXPECT_NEAR(m6.frth[3], m.frth[9], 1e-14);
}

TEST(locint, spherical_overlap_is_the_records_overlap_over_spherical_functions) {
    const qx::calculation c = qx::load_calculation(std::string(QX_TEST_DATA) + "/calculation/h2co");
    const auto m = qx::locint(c.view, {.novl = 1, .spherical = true});
    const i64 n = c.nbf(), ntri = n * (n + 1) / 2;
    ASSERT_EQ(m.nbf, n);
    const auto S = qx::one_electron(c, "overlap", qx::integral_basis::ao);
    double worst = 0;
    for (i64 p = 1; p <= n; ++p)
        for (i64 q = 1; q <= p; ++q)
            worst = std::max(worst, std::abs(packed(m.ovl, 0, ntri, p, q) - S[std::size_t((q - 1) * n + p - 1)]));
    EXPECT_LT(worst, 1e-11);
}

// The moments are about the origin of the frame: moving the molecule by d adds d times the overlap to the
// dipole matrices and leaves the overlap as it is.
TEST(locint, moving_the_molecule_adds_the_shift_times_the_overlap_to_the_dipoles) {
    const qx::calculation c = qx::load_calculation(std::string(QX_TEST_DATA) + "/calculation/nh3");
    qx::basis_view moved = c.view;
    const double d[3] = {0.3, -0.7, 1.1};
    for (auto& s : moved.shells)
        for (int k = 0; k < 3; ++k)
            s.O[std::size_t(k)] += d[k];
    const auto m0 = qx::locint(c.view, {.novl = 1, .ndip = 3});
    const auto m1 = qx::locint(moved, {.novl = 1, .ndip = 3});
    const i64 ntri = m0.nbf * (m0.nbf + 1) / 2;
    double worst = 0;
    for (i64 e = 0; e < ntri; ++e) {
        worst = std::max(worst, std::abs(m1.ovl[std::size_t(e)] - m0.ovl[std::size_t(e)]));
        for (int k = 0; k < 3; ++k)
            worst =
                std::max(worst, std::abs(m1.dip[std::size_t(k * ntri + e)] -
                                         m0.dip[std::size_t(k * ntri + e)] - d[k] * m0.ovl[std::size_t(e)]));
    }
    EXPECT_LT(worst, 1e-11);
}

// Two s primitives of exponent 1 on different atoms: at a Gaussian-product exponent above 25 every
// requested element of the pair is an exact zero, just below it the pair is computed.
TEST(locint, far_shell_pairs_are_exact_zeros) {
    const auto pair_at = [](double r) {
        qx::basis_view v;
        qx::shell s;
        s.alpha = {1.0};
        s.contr = {std::pow(2 / M_PI, 0.75)};
        s.O = {0, 0, 0};
        v.shells.push_back(s);
        s.O = {0, 0, r};
        v.shells.push_back(s);
        v.shell2atom = {1, 2};
        v.shell2cart = {1, 2};
        v.shell2bf = {1, 2};
        v.min_alpha = {1.0, 1.0};
        v.ncart = v.nbf = v.natoms = 2;
        v.max_l = 0;
        v.max_nprim = 1;
        return qx::locint(v, {.novl = 1, .ndip = 3, .nsec = 6, .nthrd = 10, .nfrth = 15});
    };
    // a b / (a + b) R^2 = R^2 / 2
    const double r_far = std::sqrt(50.0) * 1.0001, r_near = std::sqrt(50.0) * 0.9999;
    const auto far = pair_at(r_far), near = pair_at(r_near);
    for (const auto* fam : {&far.ovl, &far.dip, &far.sec, &far.thrd, &far.frth})
        for (std::size_t col = 0; col < fam->size() / 3; ++col)
            EXPECT_EQ((*fam)[3 * col + 1], 0.0) << col;
    EXPECT_NEAR(far.ovl[0], 1.0, 1e-14);
    // normalised s functions of one exponent: overlap exp(-R^2 / 2), z moment half way between them
    const double s12 = std::exp(-0.5 * r_near * r_near);
    EXPECT_NEAR(near.ovl[1], s12, 1e-10 * s12);
    EXPECT_NEAR(near.dip[2 * 3 + 1], 0.5 * r_near * s12, 1e-10 * s12);
}

TEST(locint, illegal_counts_stop_the_run) {
    qx::basis_view v;
    for (const auto& [rq, text] : {std::pair{qx::locint_request{.novl = 2}, "illegal novl"},
                                   std::pair{qx::locint_request{.ndip = 1}, "illegal ndip"},
                                   std::pair{qx::locint_request{.nsec = 4}, "illegal nsec"},
                                   std::pair{qx::locint_request{.nthrd = 6}, "illegal nthrd"},
                                   std::pair{qx::locint_request{.nfrth = 3}, "illegal nfrth"},
                                   // the counts are checked in their order
                                   std::pair{qx::locint_request{.novl = 5, .ndip = 1}, "illegal novl"},
                                   std::pair{qx::locint_request{.nsec = 2, .nthrd = 6}, "illegal nsec"}})
        EXPECT_NE(qxtest::fatal_text([&, &rq = rq] { qx::locint(v, rq); }).find(text), std::string::npos)
            << text;
}

} // namespace

// The two-electron engines against closed forms, published values and the long-double
// reference of eri_test_support.hpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>

#include "eri_test_support.hpp"
#include "intlib/eri_boys.hpp"
#include "intlib/eri_dispatch.hpp"
#include "intlib/eri_general.hpp"
#include "intlib/eri_lowl_kernels.hpp"
#include "utilib/quit.hpp"

using namespace eri_test;

namespace {

shell random_shell(std::mt19937& rng, int l, int nprim, std::array<double, 3> xyz) {
    std::uniform_real_distribution<double> ue(0.15, 4.0), uc(0.2, 1.0);
    std::vector<double> e, c;
    for (int i = 0; i < nprim; ++i) {
        e.push_back(ue(rng));
        c.push_back(uc(rng));
    }
    return make_shell(l, xyz, e, c);
}

double max_abs(const std::vector<double>& v) {
    double m = 0;
    for (double x : v)
        m = std::max(m, std::fabs(x));
    return m;
}

void expect_matches_reference(const shell& a, const shell& b, const shell& c, const shell& d, double rel) {
    auto ours = our_block(a, b, c, d);
    auto ref = reference_block(a, b, c, d);
    ASSERT_EQ(ours.size(), ref.size());
    double big = 0;
    for (auto v : ref)
        big = std::max(big, static_cast<double>(std::fabs(v)));
    double worst = 0;
    for (std::size_t i = 0; i < ours.size(); ++i)
        worst = std::max(worst, std::fabs(ours[i] - static_cast<double>(ref[i])));
    EXPECT_LE(worst, rel * big) << "(" << a.l << b.l << "|" << c.l << d.l << ") max " << big;
}

// One shell of a drawn quartet: its l, its number of primitives and its centre.
struct drawn {
    int l, nprim;
    std::array<double, 3> at;
};

// The quartet's shells drawn one after another, a first: written as four arguments of one call, the
// draws would come in the order the compiler evaluates arguments (right to left with gcc, left to right
// with clang), and each compiler would check other exponents.
void expect_drawn_matches_reference(std::mt19937& rng, const std::array<drawn, 4>& q, double rel) {
    std::array<shell, 4> s;
    for (int i = 0; i < 4; ++i)
        s[i] = random_shell(rng, q[i].l, q[i].nprim, q[i].at);
    expect_matches_reference(s[0], s[1], s[2], s[3], rel);
}

} // namespace

// Szabo and Ostlund, Modern Quantum Chemistry (1989), H2 in STO-3G at R = 1.4 bohr with
// zeta = 1.24: the standard STO-3G hydrogen contraction (exponents already scaled by zeta^2).
TEST(EriEngines, H2Sto3gPublishedIntegrals) {
    std::vector<double> e, c;
    const double a1[3] = {3.42525091, 0.62391373, 0.16885540}, d1[3] = {0.15432897, 0.53532814, 0.44463454};
    for (int i = 0; i < 3; ++i) {
        e.push_back(a1[i]);
        c.push_back(d1[i] * std::pow(2 * e.back() / 3.141592653589793, 0.75));
    }
    shell s1 = make_shell(0, {0, 0, 0}, e, c), s2 = make_shell(0, {0, 0, 1.4}, e, c);
    EXPECT_NEAR(our_block(s1, s1, s1, s1)[0], 0.7746059298, 1e-9);
    EXPECT_NEAR(our_block(s1, s1, s2, s2)[0], 0.5696759152, 1e-9);
    EXPECT_NEAR(our_block(s2, s1, s2, s1)[0], 0.2970285349, 1e-9);
    EXPECT_NEAR(our_block(s2, s1, s1, s1)[0], 0.4441076499, 1e-9);
}

TEST(EriEngines, HighAngularMomentumAgainstLongDoubleReference) {
    std::mt19937 rng(7);
    std::array<double, 3> A{0.1, -0.3, 0.2}, B{1.1, 0.4, -0.5}, C{-0.6, 1.2, 0.9}, D{0.3, -0.8, 1.7};
    // (ii|ii) and (hp|id) with one primitive each keep the reference fast; (is|is) contracted.
    // (ii|ii) gets its own bound: 24 units of angular momentum through both recursions and both transfers
    // leave round-off of 2.4e-11 of the block's largest value here, and the reference's own recursion
    // carried out in double instead of long double leaves 1.6e-11 on the same quartet, so that is what
    // double arithmetic gives, not a fault of our order of evaluation; a wrong recursion term is off by a
    // sizeable fraction of the block.
    expect_drawn_matches_reference(rng, {{{6, 1, A}, {6, 1, B}, {6, 1, C}, {6, 1, D}}}, 1e-10);
    expect_drawn_matches_reference(rng, {{{6, 2, A}, {0, 3, B}, {6, 2, C}, {0, 2, D}}}, 1e-12);
    expect_drawn_matches_reference(rng, {{{5, 1, A}, {1, 2, B}, {6, 1, C}, {2, 1, D}}}, 1e-12);
}

// The general engine called directly on the routes of its ket recursion: lc+ld = 2 ... 5 written out per
// ket level (one routine for bra levels up to 6, another above), the loop for a bra level below the ket
// level, and lc+ld = 6, the first class on the index tables. The ket is contracted, so the primitive sums
// and the coupling term of the last ket level, added once per quartet, must meet; an s bra has no such
// term, and with one ket level it is the only recursion term beside the first two.
TEST(EriEngines, KetRecursionRoutesOfTheGeneralEngine) {
    std::mt19937 rng(19);
    std::array<double, 3> A{0.2, -0.1, 0.4}, B{-0.7, 0.6, -0.2}, C{0.5, 1.1, -0.8}, D{-0.3, -0.9, 0.6};
    const int types[][4] = {
        {3, 0, 3, 0}, {2, 2, 2, 2}, {3, 2, 3, 2}, // bra level = ket level 3, 4, 5
        {4, 3, 2, 1}, {4, 3, 4, 0}, {4, 3, 3, 2}, // bra level 7 over ket levels 3, 4, 5
        {1, 1, 3, 2},                             // bra level below the ket level
        {3, 3, 3, 3}, {4, 2, 5, 1},               // ket level 6
        {0, 0, 1, 0}, {0, 0, 2, 1}, {0, 0, 3, 2}, // an s bra: no coupling term, no final step
        {2, 0, 1, 0}, {2, 1, 1, 0},               // one ket level: the coupling term alone
    };
    for (auto& t : types) {
        std::array<shell, 4> s;
        const std::array<double, 3> at[4] = {A, B, C, D};
        for (int i = 0; i < 4; ++i)
            s[i] = random_shell(rng, t[i], i == 1 ? 1 : 2, at[i]);
        const auto ours = general_block(s[0], s[1], s[2], s[3]);
        const auto ref = reference_block(s[0], s[1], s[2], s[3]);
        ASSERT_EQ(ours.size(), ref.size());
        double big = 0, worst = 0;
        for (std::size_t i = 0; i < ref.size(); ++i) {
            big = std::max(big, static_cast<double>(std::fabs(ref[i])));
            worst = std::max(worst, std::fabs(ours[i] - static_cast<double>(ref[i])));
        }
        EXPECT_LE(worst, 1e-11 * big) << "(" << t[0] << t[1] << "|" << t[2] << t[3] << ") max " << big;
    }
}

TEST(EriEngines, MixedTypesAgainstLongDoubleReference) {
    std::mt19937 rng(11);
    std::array<double, 3> A{0.0, 0.0, 0.0}, B{0.9, -0.2, 0.3}, C{-0.4, 0.7, -1.1}, D{1.3, 0.5, 0.6};
    const int types[][4] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {1, 1, 1, 1}, {2, 1, 2, 0}, {3, 3, 1, 0},
                            {2, 2, 3, 3}, {4, 0, 4, 4}, {3, 2, 5, 5}, {4, 4, 2, 1}, {0, 0, 6, 3}};
    for (auto& t : types)
        expect_drawn_matches_reference(rng, {{{t[0], 2, A}, {t[1], 2, B}, {t[2], 2, C}, {t[3], 1, D}}},
                                       1e-11);
    // the same-centre paths: a and b on one atom, c and d on one atom, all four on one
    expect_drawn_matches_reference(rng, {{{3, 2, A}, {2, 2, A}, {2, 2, C}, {1, 2, C}}}, 1e-12);
    expect_drawn_matches_reference(rng, {{{2, 2, A}, {2, 2, A}, {2, 1, A}, {2, 1, A}}}, 1e-12);
}

// Each dedicated kernel, for both of its quartet types, against the general engine.
TEST(EriEngines, KernelsAgreeWithGeneralEngine) {
    std::mt19937 rng(3);
    const int types[][4] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 1, 0}, {1, 1, 0, 0}, {2, 0, 0, 0},
                            {1, 0, 1, 1}, {2, 1, 0, 0}, {1, 1, 1, 0}, {2, 0, 1, 0}, {1, 1, 1, 1},
                            {2, 1, 1, 0}, {2, 0, 1, 1}, {2, 2, 0, 0}, {2, 0, 2, 0}};
    std::array<double, 3> P[4] = {{0.0, 0.1, 0.0}, {0.8, -0.4, 0.3}, {-0.5, 0.9, -0.7}, {1.2, 0.2, 0.5}};
    struct geometry {
        int at[4];
    } geos[] = {{{0, 1, 2, 3}}, {{0, 0, 2, 3}}, {{0, 1, 2, 2}}, {{0, 0, 0, 0}}};
    for (auto& t : types)
        for (auto& g : geos) {
            shell a = random_shell(rng, t[0], 3, P[g.at[0]]), b = random_shell(rng, t[1], 2, P[g.at[1]]),
                  c = random_shell(rng, t[2], 2, P[g.at[2]]), d = random_shell(rng, t[3], 3, P[g.at[3]]);
            auto kern = our_block(a, b, c, d, true);
            auto gen = our_block(a, b, c, d, false);
            ASSERT_EQ(kern.size(), gen.size());
            // for the s-p types compare against ASRA itself through a d-free quartet code path
            if (t[0] <= 1 && t[1] <= 1 && t[2] <= 1 && t[3] <= 1) gen = general_block(a, b, c, d);
            const double big = max_abs(gen);
            for (std::size_t i = 0; i < kern.size(); ++i)
                EXPECT_NEAR(kern[i], gen[i], 1e-13 * big)
                    << "(" << t[0] << t[1] << "|" << t[2] << t[3] << ") word " << i;
        }
}

TEST(EriEngines, TypeCodesAndRoutes) {
    using qx::eri::quartet_route;
    using qx::eri::quartet_type_code;
    using qx::eri::route_of;
    EXPECT_EQ(route_of(quartet_type_code(1, 1, 1, 1, false)), quartet_route::s0000);
    EXPECT_EQ(route_of(quartet_type_code(2, 1, 1, 1, false)), quartet_route::s1000);
    EXPECT_EQ(route_of(quartet_type_code(2, 2, 2, 2, false)), quartet_route::s1111);
    EXPECT_EQ(quartet_type_code(3, 1, 1, 1, true), 3111);
    EXPECT_EQ(route_of(3111), quartet_route::sn2000);
    EXPECT_EQ(quartet_type_code(3, 1, 1, 1, false), 13111);
    EXPECT_EQ(route_of(13111), quartet_route::asra);
    EXPECT_EQ(route_of(quartet_type_code(3, 3, 3, 3, true)), quartet_route::asra);
    EXPECT_EQ(quartet_type_code(10, 1, 1, 1, true), 20111);
    EXPECT_EQ(quartet_type_code(10, 1, 1, 1, false), 30111);
}

TEST(EriEngines, AsrastatWorkSizes) {
    const struct {
        int l[4];
        std::int64_t want;
    } cases[] = {{{7, 7, 7, 7}, 5427632}, {{6, 6, 6, 6}, 1287720}, {{5, 5, 5, 5}, 234900},
                 {{7, 7, 3, 3}, 249228},  {{3, 3, 7, 7}, 249228},  {{4, 4, 4, 4}, 28800},
                 {{1, 1, 1, 1}, 28800}};
    for (auto& c : cases) {
        std::int64_t myy = -1;
        qx::eri::asrastat(myy, c.l[0], c.l[1], c.l[2], c.l[3]);
        EXPECT_EQ(myy, c.want) << c.l[0] << c.l[1] << c.l[2] << c.l[3];
    }
}

namespace {
std::string quit_message(const std::function<void()>& f) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    try {
        f();
    } catch (const qx::fatal& e) {
        testing::internal::GetCapturedStderr();
        testing::internal::GetCapturedStdout();
        return e.what();
    }
    testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    return "<no stop>";
}
} // namespace

TEST(EriEngines, FatalStops) {
    qx::eri::bra_pairs bra;
    qx::eri::ket_pair k;
    double g[64] = {};
    std::int64_t myy;
    EXPECT_NE(quit_message([&] {
                  qx::eri::asra_work w(28800);
                  qx::eri::asra(g, 3, 1e30, k, 1, 2, 1, 1, bra, 1, 3, 1, 1, w);
              }).find(" l-qun in <asra> messy"),
              std::string::npos);
    EXPECT_NE(quit_message([&] { qx::eri::asrastat(myy, 1, 2, 1, 1); }).find("l-qun in <asrastat> messy"),
              std::string::npos);
    EXPECT_NE(
        quit_message([&] { qx::eri::asrastat(myy, 12, 12, 11, 10); }).find(" l-qun too large in <asrastat>"),
        std::string::npos);
    // one word short of the need of (gg|gg)
    EXPECT_NE(quit_message([&] {
                  qx::eri::asra_work w(234899);
                  qx::eri::asra(g, 0, 1e30, k, 5, 5, 5, 5, bra, 15, 15, 15, 15, w);
              }).find("Error: myy too small in asra!"),
              std::string::npos);
}

// Angular momenta beyond the engine's reach stop before the scratch is measured, so the message names the
// quartet and not a short work array.
TEST(EriEngines, QuartetBeyondTheLimitsStopsBeforeTheScratchCheck) {
    qx::eri::bra_pairs bra;
    qx::eri::ket_pair k;
    double g[1] = {};
    for (const auto& l :
         {std::array<std::int64_t, 4>{12, 12, 11, 10}, std::array<std::int64_t, 4>{13, 12, 1, 1}}) {
        qx::eri::asra_work w(1);
        EXPECT_EQ(
            quit_message([&] { qx::eri::asra(g, 0, 1e30, k, l[0], l[1], l[2], l[3], bra, 1, 1, 1, 1, w); }),
            " l-qun too large in <asra>")
            << l[0] << l[1] << l[2] << l[3];
    }
}

TEST(EriEngines, ScreenedAndEmptyQuartetsAreZero) {
    std::mt19937 rng(5);
    shell a = random_shell(rng, 2, 2, {0, 0, 0}), b = random_shell(rng, 1, 2, {3, 0, 0}),
          c = random_shell(rng, 2, 2, {0, 3, 0}), d = random_shell(rng, 0, 2, {0, 0, 3});
    auto z = our_block(a, b, c, d, false, 0.0);
    EXPECT_EQ(max_abs(z), 0.0);
}

TEST(EriEngines, CostTable) {
    std::vector<std::int64_t> cost(55 * 55, -1);
    qx::eri::icost_init(cost.data(), 55);
    auto at = [&](int i, int j) { return cost[(i - 1) + 55 * (j - 1)]; };
    EXPECT_EQ(at(1, 1), 7);
    EXPECT_EQ(at(1, 3), 2);
    EXPECT_EQ(at(3, 1), 3);
    EXPECT_EQ(at(15, 15), 3);
    EXPECT_EQ(at(11, 4), 4);
    EXPECT_EQ(at(16, 1), 10);
    EXPECT_EQ(at(1, 16), 10);
    EXPECT_EQ(at(55, 55), 10);
}

TEST(EriBoys, ValuesAgainstLongDoubleSeries) {
    const double Ts[] = {0.0,   1e-9, 0.3,   2.75, 4.0999, 9.1,   17.3, 33.0,
                         37.68, 45.0, 59.95, 60.0, 75.5,   120.0, 600.0};
    double out[49];
    for (double T : Ts)
        for (int mmax : {0, 1, 3, 6}) {
            qx::eri::fnboys(T, 1.0, 1.0, out, mmax);
            for (int m = 0; m <= mmax; ++m)
                EXPECT_NEAR(out[m], static_cast<double>(boys_ld(m, T)),
                            4e-15 * static_cast<double>(boys_ld(m, T)))
                    << "T " << T << " m " << m << " of " << mmax;
        }
    for (double T : Ts) {
        qx::eri::fnboys(T, 1.0, 1.0, out, 48);
        for (int m = 0; m <= 48; ++m) {
            long double ref = boys_ld(m, T);
            EXPECT_NEAR(out[m], static_cast<double>(ref), 4e-15 * static_cast<double>(ref))
                << "T " << T << " m " << m;
        }
    }
}

// Distance from the long-double value in units of the last place of the double nearest to it.
double ulps(double got, long double want) {
    const double w = static_cast<double>(want);
    return static_cast<double>(std::fabs(got - want)) /
           (std::nextafter(std::fabs(w), INFINITY) - std::fabs(w));
}

// Every order of every call length the engines use, densely in T: each order from its own series below
// T = 59.9 (a few units in the last place), the asymptotic recursion above, whose rounding grows by
// about one unit per order and which must keep e^(-T) while it still counts (dropped too early, the high
// orders near T = 60 are off by percents).
TEST(EriBoys, EveryOrderInUnitsInTheLastPlace) {
    std::vector<double> Ts;
    for (double T = 0.0; T < 61.0; T += 0.0193)
        Ts.push_back(T);
    for (double T : {59.9, 60.05, 62.5, 64.0, 68.3, 75.0, 90.0, 133.0, 250.0, 410.0, 699.0, 720.0, 1500.0})
        Ts.push_back(T);
    for (double T : Ts) {
        long double ref[49];
        for (int m = 0; m <= 48; ++m)
            ref[m] = boys_ld(m, T);
        for (int mmax = 0; mmax <= 48; ++mmax) {
            double out[49];
            qx::eri::fnboys(T, 1.0, 1.0, out, mmax);
            for (int m = 0; m <= mmax; ++m) {
                const double bound = T < 59.9 ? 2.0 : 3.0 + m;
                ASSERT_LE(ulps(out[m], ref[m]), bound) << "T " << T << " m " << m << " of " << mmax;
            }
        }
    }
}

// The values are written four orders at a time: nothing past out[mmax] may change, on either branch, and
// the prefactors f sqrt(s) (fnboys) and f (fnboys_v) multiply every order.
TEST(EriBoys, WritesOnlyTheAskedOrdersWithTheirPrefactor) {
    for (double T : {0.0, 3.7, 58.0, 61.0, 300.0})
        for (int mmax = 0; mmax <= 48; ++mmax) {
            double a[56], b[56];
            std::fill(std::begin(a), std::end(a), -7.0);
            std::fill(std::begin(b), std::end(b), -7.0);
            qx::eri::fnboys(T, 3.0, 0.25, a, mmax);
            qx::eri::fnboys_v(T, 1.5, b, mmax);
            for (int m = 0; m < 56; ++m) {
                if (m > mmax) {
                    EXPECT_EQ(a[m], -7.0) << "T " << T << " m " << m << " of " << mmax;
                    EXPECT_EQ(b[m], -7.0) << "T " << T << " m " << m << " of " << mmax;
                    continue;
                }
                const double want = 1.5 * static_cast<double>(boys_ld(m, T));
                EXPECT_NEAR(a[m], want, 1e-14 * want) << "T " << T << " m " << m;
                EXPECT_NEAR(b[m], want, 1e-14 * want) << "T " << T << " m " << m;
            }
        }
}

TEST(EriBoys, ExpNegWithinAUnitInTheLastPlace) {
    for (int j = 0; j < 32; ++j)
        EXPECT_EQ(qx::eri::exp2_neg32[j], static_cast<double>(std::exp2(-j / 32.0L))) << j;
    for (double T = 0.0; T <= 700.0; T += 0.000731)
        ASSERT_LE(ulps(qx::eri::exp_neg(T), std::exp(-static_cast<long double>(T))), 1.5) << T;
}

TEST(EriBoys, FittedTablesAndNumfit) {
    for (double T = 0.0; T < 37.69; T += 0.0137) {
        EXPECT_NEAR(qx::eri::fit_f0(T), static_cast<double>(boys_ld(0, T)), 2e-14) << T;
        double f0, f1;
        qx::eri::fit_f0_f1(T, f0, f1);
        EXPECT_NEAR(f1, static_cast<double>(boys_ld(1, T)), 2e-14) << T;
        double pref = 2.0, g[5];
        const double s = 0.3, rho = 0.7;
        qx::eri::numfit(T, pref, s, rho, g[0], g[1], g[2], g[3], g[4], 4);
        for (int m = 0; m <= 4; ++m) {
            double want = std::pow(-rho, m) * static_cast<double>(boys_ld(m, T)) * 2.0 * std::sqrt(s);
            EXPECT_NEAR(g[m], want, 1e-13 * std::fabs(g[0])) << T << " " << m;
        }
    }
}

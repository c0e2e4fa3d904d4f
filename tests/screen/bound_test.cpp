// The bound driver on small fixtures and on water cc-pVDZ, against closed forms and libint2.
#include <gtest/gtest.h>

#include "reference.hpp"
#include "support/fatal_capture.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/text.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

namespace {

using i64 = std::int64_t;

using run = screen_ref::bound_run;

run bound_of(const qx::basis_view& b, const qx::bound_sympairs& sym, const qx::vcontrol& kw, i64 ider1 = 0,
             i64 iderb = 0, i64 ider2 = 0, bool lprint = false, i64 intyp = 0, const char* corfacn = "xxx",
             bool several_processes = false) {
    qx::mpiparam mp;
    if (several_processes) {
        mp.parallel = true;
        mp.nprocs = 2;
    }
    qx::lcginfo lcg;
    lcg.corfacn = corfacn;
    qx::bound_args a;
    a.basis = &b;
    a.sympr = &sym;
    a.kw = &kw;
    a.lprint = lprint;
    a.ider1 = ider1;
    a.iderb = iderb;
    a.ider2 = ider2;
    a.mpinodes = &mp;
    a.intyp = intyp;
    a.lcg = &lcg;
    return screen_ref::run_bound(a, false, 1.0);
}

// One s shell (or several) on one centre at the origin.
qx::basis_view s_shells(const std::vector<std::pair<double, double>>& prims) {
    std::vector<screen_ref::shell_on_atom> v;
    screen_ref::start();
    for (auto [e, c] : prims) {
        libint2::Shell s{{e}, {{0, false, {1.0}}}, {{0, 0, 0}}};
        s.contr[0].coeff[0] = c;
        v.push_back({s, 1});
    }
    return screen_ref::bound_input(v);
}

const qx::vcontrol& quiet_keywords() {
    static const qx::vcontrol kw = [] {
        qx::vcontrol k;
        qx::virtualcontrol::init_vcontrol(k);
        return k;
    }();
    return kw;
}

TEST(Bound, NormalisedSPrimitiveGivesHalfLogOfItsSelfRepulsion) {
    const double n = std::pow(2.0 / M_PI, 0.75); // unit exponent
    const auto b = s_shells({{1.0, n}});
    testing::internal::CaptureStdout();
    const run r = bound_of(b, qx::bound_sympairs_none(1), quiet_keywords());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), ""); // values only, nothing printed
    const double expected = 0.5 * std::log(2.0 * std::sqrt(1.0 / M_PI));
    EXPECT_NEAR(r.ax[0], expected, 1e-14);
    EXPECT_NEAR(r.allmax, expected, 1e-14);
}

TEST(Bound, PairWithoutAnyValueKeepsTheStartValue) {
    // A shell whose coefficient is zero gives zero diagonal values with every partner.
    const auto b = s_shells({{1.0, 0.0}, {0.5, 0.4}});
    const run r = bound_of(b, qx::bound_sympairs_none(2), quiet_keywords());
    EXPECT_DOUBLE_EQ(r.ax[0], -354.19820926613204);
    EXPECT_DOUBLE_EQ(r.ax[1], -354.19820926613204);
    EXPECT_GT(r.ax[2], -10.0);
    // A flag value of 2 asks for the plain form without computing a derivative group.
    testing::internal::CaptureStdout();
    const run p = bound_of(b, qx::bound_sympairs_none(2), quiet_keywords(), 2);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "\n setting up bound for integral derivative estimation\n");
    EXPECT_DOUBLE_EQ(p.ax[0], 1.4916681462400413e-154);
    EXPECT_NEAR(p.ax[2], std::exp(r.ax[2]), 1e-15);
    EXPECT_EQ(p.dx[0], -1.0); // group not computed, arrays untouched
}

TEST(Bound, CorrelationFactorKindOneTakesTheNegatedDiagonal) {
    // One normalised s primitive (unit exponent) with itself. Kind 1 of "R12" is r12: the diagonal is
    // positive, so its negative never rises above the start value. Kind 3 is r12^2 and keeps its sign:
    // (ss|r12^2|ss) = 2 <r^2> of the density exp(-2 r^2), 2 * 3/4.
    const double n = std::pow(2.0 / M_PI, 0.75);
    const auto b = s_shells({{1.0, n}});
    struct row {
        i64 intyp;
        double log_form;
    };
    for (const row c : {row{1, -354.19820926613204}, row{3, 0.5 * std::log(1.5)}}) {
        const run r =
            bound_of(b, qx::bound_sympairs_none(1), quiet_keywords(), 0, 0, 0, false, c.intyp, "R12");
        EXPECT_NEAR(r.ax[0], c.log_form, 1e-12) << c.intyp;
        EXPECT_NEAR(r.allmax, c.log_form, 1e-12) << c.intyp;
    }
    // The plain form of the untouched start value is the square root of the smallest normal number.
    testing::internal::CaptureStdout();
    const run p = bound_of(b, qx::bound_sympairs_none(1), quiet_keywords(), 2, 0, 0, false, 1, "R12");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(p.ax[0], 1.4916681462400413e-154);
}

class WaterBound : public testing::Test {
  protected:
    void SetUp() override {
        shells = screen_ref::water_ccpvdz();
        basis = screen_ref::bound_input(shells);
    }
    // The mirror operation that exchanges the two hydrogens (shells 7..9 with 10..12).
    qx::bound_sympairs mirror() const {
        qx::bound_sympairs s;
        const i64 ns = basis.nshell();
        s.nopgrp = s.nopimg = 2;
        s.ishimg.resize(std::size_t(2 * ns));
        s.ishrep.resize(std::size_t(ns + 1));
        for (i64 sh = 1; sh <= ns; ++sh) {
            const i64 img = sh <= 6 ? sh : (sh <= 9 ? sh + 3 : sh - 3);
            s.ishimg[std::size_t((sh - 1) * 2)] = sh;
            s.ishimg[std::size_t((sh - 1) * 2 + 1)] = img;
            s.ishrep[std::size_t(sh)] = std::max(sh, img);
        }
        s.iprrep.resize(std::size_t(ns * (ns + 1) / 2 + 1));
        for (i64 i = 1; i <= ns; ++i)
            for (i64 j = 1; j <= i; ++j) {
                const i64 ii = s.ishimg[std::size_t((i - 1) * 2 + 1)],
                          jj = s.ishimg[std::size_t((j - 1) * 2 + 1)];
                const i64 p = i * (i - 1) / 2 + j,
                          q = std::max(ii, jj) * (std::max(ii, jj) - 1) / 2 + std::min(ii, jj);
                s.iprrep[std::size_t(p)] = std::max(p, q);
            }
        return s;
    }
    std::vector<screen_ref::shell_on_atom> shells;
    qx::basis_view basis;
};

TEST_F(WaterBound, HalfLogOfTheLargestDiagonalAgreesWithLibint) {
    // s and p shells: the plain Cartesian diagonal; the d shell: over its basis functions.
    for (const bool spherical : {false, true}) {
        const auto bas = screen_ref::bound_input(shells, spherical);
        const run r = bound_of(bas, qx::bound_sympairs_none(bas.nshell()), quiet_keywords());
        double big = 0.0;
        for (i64 i = 1; i <= basis.nshell(); ++i)
            for (i64 j = 1; j <= i; ++j) {
                const auto& a = shells[std::size_t(i - 1)].shell;
                const auto& b = shells[std::size_t(j - 1)].shell;
                const double m = screen_ref::libint_diag_max_reduced(a, b, spherical);
                if (a.contr[0].l < 2 && b.contr[0].l < 2) {
                    EXPECT_DOUBLE_EQ(m, screen_ref::libint_diag_max(a, b));
                }
                big = std::max(big, m);
                EXPECT_NEAR(r.ax[std::size_t(i * (i - 1) / 2 + j - 1)], 0.5 * std::log(m), 1e-10)
                    << i << " " << j;
            }
        EXPECT_NEAR(r.allmax, 0.5 * std::log(big), 1e-10);
    }
}

TEST_F(WaterBound, EveryPairOfASymmetryOrbitHoldsTheSameBound) {
    const auto sym = mirror();
    const run plain = bound_of(basis, qx::bound_sympairs_none(basis.nshell()), quiet_keywords());
    const run r = bound_of(basis, sym, quiet_keywords(), 1);
    const run l = bound_of(basis, sym, quiet_keywords());
    for (i64 i = 1; i <= basis.nshell(); ++i)
        for (i64 j = 1; j <= i; ++j) {
            const i64 p = i * (i - 1) / 2 + j;
            const i64 ii = sym.ishimg[std::size_t((i - 1) * 2 + 1)],
                      jj = sym.ishimg[std::size_t((j - 1) * 2 + 1)];
            const i64 q = std::max(ii, jj) * (std::max(ii, jj) - 1) / 2 + std::min(ii, jj);
            EXPECT_EQ(l.ax[std::size_t(p - 1)], l.ax[std::size_t(q - 1)]);
            EXPECT_EQ(r.dx[std::size_t(p - 1)], r.dx[std::size_t(q - 1)]);
            EXPECT_EQ(r.fx[std::size_t(p - 1)], r.fx[std::size_t(q - 1)]);
            EXPECT_NEAR(l.ax[std::size_t(p - 1)], plain.ax[std::size_t(p - 1)], 1e-12);
        }
}

// Second-derivative bounds alone also give the first-derivative arrays; with the mirror each orbit's
// image pairs receive them as they receive the second-derivative ones, and equal the run without symmetry.
TEST_F(WaterBound, SecondDerivativeRequestCopiesItsFirstDerivativeArraysToTheImages) {
    const auto sym = mirror();
    testing::internal::CaptureStdout();
    const run plain = bound_of(basis, qx::bound_sympairs_none(basis.nshell()), quiet_keywords(), 0, 0, 1);
    const run r = bound_of(basis, sym, quiet_keywords(), 0, 0, 1);
    testing::internal::GetCapturedStdout();
    for (i64 i = 1; i <= basis.nshell(); ++i)
        for (i64 j = 1; j <= i; ++j) {
            const std::size_t p = std::size_t(i * (i - 1) / 2 + j - 1);
            for (const auto& [name, got, want] : {std::tuple{"dxmax", &r.dx, &plain.dx},
                                                  {"fxmax", &r.fx, &plain.fx},
                                                  {"hxmax", &r.hx, &plain.hx}}) {
                EXPECT_GT((*got)[p], 0.0) << name << " " << i << " " << j;
                EXPECT_NEAR((*got)[p], (*want)[p], 1e-6 * (*want)[p]) << name << " " << i << " " << j;
            }
        }
}

TEST_F(WaterBound, CounterModeInOneProcessEndsWithTheSameBounds) {
    const run ref = bound_of(basis, qx::bound_sympairs_none(basis.nshell()), quiet_keywords());
    qx::lgacnt = true;
    const run r = bound_of(basis, qx::bound_sympairs_none(basis.nshell()), quiet_keywords());
    qx::lgacnt = false;
    EXPECT_EQ(r.ax, ref.ax);
    EXPECT_EQ(r.allmax, ref.allmax);
}

// With a shared task counter over several processes (here the only one that reports), every pair and
// orbit image is filled as without it, and the maximum of a group that was not asked for comes back as 0
// instead of its start value.
TEST_F(WaterBound, SharedCounterFillsEveryPairAndZeroesTheMaximaNotAskedFor) {
    const auto sym = mirror();
    testing::internal::CaptureStdout();
    const run ref = bound_of(basis, sym, quiet_keywords(), 1);
    qx::lgacnt = true;
    const run r = bound_of(basis, sym, quiet_keywords(), 1, 0, 0, false, 0, "xxx", true);
    qx::lgacnt = false;
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(r.ax, ref.ax);
    EXPECT_EQ(r.dx, ref.dx);
    EXPECT_EQ(r.fx, ref.fx);
    EXPECT_EQ(r.allmax, ref.allmax);
    EXPECT_EQ(r.d1max, ref.d1max);
    EXPECT_EQ(ref.dbmax, 1.4916681462400413e-154);
    EXPECT_EQ(ref.d2max, 1.4916681462400413e-154);
    EXPECT_EQ(r.dbmax, 0.0);
    EXPECT_EQ(r.d2max, 0.0);
}

TEST_F(WaterBound, EstimatesDebugPrintsTheLargestValueAndTheTriangle) {
    qx::vcontrol kw = quiet_keywords();
    kw.intsdebug.isread = true;
    kw.intsdebug.value = qx::pad_to(" estimates", 512);
    testing::internal::CaptureStdout();
    const run r = bound_of(basis, qx::bound_sympairs_none(basis.nshell()), kw);
    const std::string out = testing::internal::GetCapturedStdout();
    double big = 0.0;
    for (const auto& a : shells)
        for (const auto& b : shells)
            big = std::max(big, screen_ref::libint_diag_max_reduced(a.shell, b.shell, false));
    const std::string head = "\n biggest AO integral is expected to be " + qx::fstr("(f15.9)", big);
    ASSERT_EQ(out.rfind(head, 0), 0u) << out.substr(0, 200);
    std::string expected = head + "\naxmax :\n" + qx::fstr("(a,g18.10)", " allmax = ", r.allmax);
    for (i64 i = 1; i <= basis.nshell(); ++i) {
        std::vector<double> row(r.ax.begin() + i * (i - 1) / 2, r.ax.begin() + i * (i - 1) / 2 + i);
        expected += qx::fstr("(4(1x,g18.10))", row);
    }
    EXPECT_EQ(out, expected);
    // Row 5 has five numbers: four on one line, one on the next.
    EXPECT_NE(out.find("\n" + qx::fstr("(1x,g18.10)", r.ax[14])), std::string::npos);
}

// Every derivative group asked for, with the report and the estimates debug: the set-up lines, the
// increment in F11.8, the largest value and the three derivative maxima in F15.9, then the tables of
// all eight arrays in their order, each value in G18.10, four to a line.
TEST(Bound, DerivativeGroupsPrintTheirSetUpReportAndTables) {
    const auto b = s_shells({{1.0, 0.7}, {0.5, 0.4}});
    qx::vcontrol kw = quiet_keywords();
    kw.intsdebug.isread = true;
    kw.intsdebug.value = qx::pad_to(" estimates", 512);
    testing::internal::CaptureStdout();
    const run r = bound_of(b, qx::bound_sympairs_none(2), kw, 1, 1, 1, true);
    const std::string out = testing::internal::GetCapturedStdout();
    std::string want =
        "\n setting up bound for integral derivative estimation\n"
        "\n increment for numerical differentiation : 0.00050000\n"
        "\n biggest AO integral is expected to be " +
        qx::fstr("(f15.9)", r.allmax * r.allmax) +
        qx::fstr("(a,f15.9)", " biggest cartesian 1st derivative AO integral is expected to be ", r.d1max) +
        qx::fstr("(a,f15.9)", " biggest basis set derivative AO integral is expected to be ", r.dbmax) +
        qx::fstr("(a,f15.9)", " biggest cartesian 2nd derivative AO integral is expected to be ", r.d2max) +
        "\naxmax :\n" + qx::fstr("(a,g18.10)", " allmax = ", r.allmax);
    const auto triangle = [&](const std::vector<double>& v) {
        return qx::fstr("(1x,g18.10)", v[0]) + qx::fstr("(2(1x,g18.10))", v[1], v[2]);
    };
    want += triangle(r.ax);
    const std::pair<const char*, const std::vector<double>*> groups[] = {
        {"dxmax :", &r.dx}, {"fxmax :", &r.fx}, {"bxmax :", &r.bx}, {"gxmax :", &r.gx},
        {"hxmax :", &r.hx}, {"zxmax :", &r.zx}, {"txmax :", &r.tx}};
    for (const auto& [label, v] : groups)
        want += "\n" + std::string(label) + "\n" + triangle(*v);
    EXPECT_EQ(out, want);
    // the plain form throughout, and every group filled
    EXPECT_EQ(r.allmax, *std::max_element(r.ax.begin(), r.ax.end()));
    for (const auto& [label, v] : groups)
        for (double x : *v)
            EXPECT_GT(x, 0.0) << label;
}

TEST(BoundStops, RequestedGroupWithoutStorage) {
    const auto b = s_shells({{1.0, 1.0}});
    double ax = 0.0, dx = 0.0;
    struct request {
        i64 ider1, iderb, ider2;
    };
    for (const request q : {request{1, 0, 0}, request{0, 1, 0}, request{0, 0, 1}}) {
        qx::bound_args a;
        a.basis = &b;
        a.kw = &quiet_keywords();
        a.ider1 = q.ider1;
        a.iderb = q.iderb;
        a.ider2 = q.ider2;
        qx::bound_results r;
        r.axmax = &ax;
        r.dxmax = &dx; // the second array of each group missing
        EXPECT_EQ(qxtest::fatal_text([&] { qx::bound(a, r); }), "bound: no storage for a requested group")
            << q.ider1 << q.iderb << q.ider2;
    }
}

TEST(BoundStops, ShellTypesBeyondTheLimits) {
    screen_ref::start();
    auto with = [](int l, bool pure) {
        std::vector<screen_ref::shell_on_atom> v;
        v.push_back({libint2::Shell{{1.0}, {{0, false, {1.0}}}, {{0, 0, 0}}}, 1});
        v.push_back({libint2::Shell{{1.0}, {{l, false, {1.0}}}, {{0, 0, 0}}}, 1});
        return screen_ref::bound_input(v, pure);
    };
    EXPECT_EQ(
        qxtest::fatal_text([&] { bound_of(with(10, false), qx::bound_sympairs_none(2), quiet_keywords()); }),
        "ltmax out of range in bound_nc");
    // Below that limit the reduction table sets it: i functions Cartesian, k functions pure, with or
    // without derivatives.
    for (const auto& [l, pure] : {std::pair{9, true}, std::pair{7, false}})
        EXPECT_EQ(qxtest::fatal_text([&, l = l, pure = pure] {
                      bound_of(with(l, pure), qx::bound_sympairs_none(2), quiet_keywords(), 0, 0, 1);
                  }),
                  " cartrffl : ixu > nxu ")
            << l << " " << pure;
}

} // namespace

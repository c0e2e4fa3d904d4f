// Blending of the LHF parts and the asymptotic orbital forms, against their closed forms.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <vector>

#include "anelixlib/lhf_asymptotic.hpp"
#include "support/runtime.hpp"
#include "utilib/timex.hpp"

namespace {

TEST(Smoothing, RegionsAndWeights) {
    const double B = 1.0, N = 2.0, A = 4.0;
    struct row {
        std::int64_t b;
        double x, want;
    };
    for (const row& r : {row{0, 0.3, B}, row{1, 0.0, B}, row{1, 1.0, N}, row{1, 0.25, 1.25}, row{2, 0.3, N},
                         row{3, 0.0, N}, row{3, 1.0, A}, row{3, 0.5, 3.0}, row{4, 0.3, A}, row{5, 0.3, 0.0}})
        EXPECT_DOUBLE_EQ(qx::smoothslater(r.b, r.x, B, N, A), r.want) << r.b << " " << r.x;
    for (const row& r : {row{-1, 0.5, B}, row{0, 0.5, B}, row{1, 0.5, B}, row{2, 0.25, 1.75}, row{3, 0.5, A},
                         row{4, 0.5, 0.0}})
        EXPECT_DOUBLE_EQ(qx::smoothcorr(r.b, r.x, B, A), r.want) << r.b;
}

TEST(Calcorbasy, Forms) {
    const double X[3] = {0, 0, 0}, P0[3] = {0, 0, 3}, P[3] = {0, 0, 5};
    const std::vector<double> alpha{1.0, 0.5, -0.2}, v{0.1, 0.2, 0.3};
    std::vector<double> u(3);
    std::ostringstream out, diag;
    qx::calcorbasy(P, P0, alpha, v, 0, 0.0, u, 1.0, X, out, diag);
    EXPECT_DOUBLE_EQ(u[0], 0.1 * std::exp(-2.0));
    qx::calcorbasy(P0, P0, alpha, v, 0, 0.0, u, 1.0, X, out, diag);
    EXPECT_EQ(u, v);
    // Form 2: (d/c)^((q+1)s/alpha - 1) exp(-alpha (d - c)); cos for alpha <= 0.
    qx::calcorbasy(P, P0, alpha, v, 2, 1.0, u, 0.5, X, out, diag);
    EXPECT_DOUBLE_EQ(u[0], 0.1 * std::pow(5.0 / 3.0, 0.0) * std::exp(-2.0));
    EXPECT_DOUBLE_EQ(u[1], 0.2 * std::pow(5.0 / 3.0, 1.0) * std::exp(-1.0));
    EXPECT_DOUBLE_EQ(u[2], 0.3 * std::cos(-0.4));
    EXPECT_TRUE(out.str().empty());
    // Same distance from the centre: form 1 returns the reference values.
    const double Q[3] = {3, 0, 0};
    qx::calcorbasy(Q, P0, alpha, v, 1, 0.0, u, 1.0, X, out, diag);
    EXPECT_EQ(u, v);
    // Reference farther out than the point: warned, still extrapolated.
    qx::calcorbasy(P0, P, alpha, v, 1, 0.0, u, 1.0, X, out, diag);
    EXPECT_EQ(out.str(), " WARNING R increasing ! 3.0 5.0\n");
    EXPECT_EQ(diag.str(), " 0.0 0.0 3.0\n");
    EXPECT_DOUBLE_EQ(u[0], 0.1 * std::exp(2.0));
}

TEST(Calccorrasy, ShiftModes) {
    const double X[3] = {0, 0, 0}, P0[3] = {0, 0, 3}, P[3] = {0, 0, 4};
    // Orbital energies -0.5 and -0.55: within tau = 0.1 below the highest.
    const std::vector<double> alpha{1.0, std::sqrt(1.1)}, v{0.2, 0.3}, w{2.0, 2.0};
    const std::vector<double> m{1.0, 0.5, 0.5, 2.0};
    std::ostringstream out, diag;
    double d = 0;
    const double val = qx::calccorrasy(P, P0, m, alpha, v, 1, 0.0, d, w, 1, 0.1, 1.0, X, out, diag);
    const double e2 = -0.5 - 0.1 - 0.005;
    const double ut[2] = {0.2 * std::exp(-1.0), 0.3 * std::exp(-std::sqrt(-2.0 * e2))};
    const double u[2] = {0.2 * std::exp(-1.0), 0.3 * std::exp(-std::sqrt(1.1))};
    const double dref = 2 * u[0] * u[0] + 2 * u[1] * u[1];
    const double nref = 4 * (ut[0] * ut[0] * 1.0 + 2 * ut[0] * ut[1] * 0.5 + ut[1] * ut[1] * 2.0);
    EXPECT_NEAR(d, dref, 1e-15);
    EXPECT_NEAR(val, nref / dref, 1e-13);
    // An orbital 0.2 below stays: no shift, the plain quotient.
    const std::vector<double> alpha2{1.0, std::sqrt(1.4)};
    const double v2 = qx::calccorrasy(P, P0, m, alpha2, v, 1, 0.0, d, w, 1, 0.1, 1.0, X, out, diag);
    const double v0 = qx::calccorrasy(P, P0, m, alpha2, v, 1, 0.0, d, w, 0, 0.1, 1.0, X, out, diag);
    EXPECT_DOUBLE_EQ(v2, v0);
    // Mode 2 shifts every decay constant by tau in the numerator; the density keeps the plain ones.
    const double v3 = qx::calccorrasy(P, P0, m, alpha2, v, 1, 0.0, d, w, 2, 0.1, 1.0, X, out, diag);
    const double us[2] = {0.2 * std::exp(-1.1), 0.3 * std::exp(-(std::sqrt(1.4) + 0.1))};
    const double up[2] = {0.2 * std::exp(-1.0), 0.3 * std::exp(-std::sqrt(1.4))};
    const double d3 = 2 * up[0] * up[0] + 2 * up[1] * up[1];
    EXPECT_NEAR(d, d3, 1e-15);
    EXPECT_NEAR(v3, 4 * (us[0] * us[0] + 2 * us[0] * us[1] * 0.5 + us[1] * us[1] * 2.0) / d3, 1e-13);
    // All weights 0: value 0, density 1e-99.
    const std::vector<double> zero{0.0, 0.0};
    EXPECT_EQ(qx::calccorrasy(P, P0, m, alpha, v, 1, 0.0, d, zero, 2, 0.1, 1.0, X, out, diag), 0.0);
    EXPECT_EQ(d, 1e-99);
}

// The timing switch puts the extrapolation into the step table (also from the correction term); without it
// the table has no such step.
TEST(Calcorbasy, TimedOnlyWhenAsked) {
    const double X[3] = {0, 0, 0}, P0[3] = {0, 0, 3}, P[3] = {0, 0, 5};
    const std::vector<double> alpha{1.0}, v{0.1}, w{2.0}, m{1.0};
    std::vector<double> u(1);
    std::ostringstream out, diag;
    auto table = [&](auto&& call) {
        qx::timex("reset", "");
        call();
        testing::internal::CaptureStdout();
        qx::timex("print", "");
        return testing::internal::GetCapturedStdout();
    };
    const std::string step = "    calcorbasy ";
    EXPECT_EQ(table([&] { qx::calcorbasy(P, P0, alpha, v, 1, 0.0, u, 1.0, X, out, diag); }).find(step),
              std::string::npos);
    EXPECT_NE(table([&] { qx::calcorbasy(P, P0, alpha, v, 1, 0.0, u, 1.0, X, out, diag, true); }).find(step),
              std::string::npos);
    EXPECT_DOUBLE_EQ(u[0], 0.1 * std::exp(-2.0));
    double d = 0;
    EXPECT_NE(table([&] {
                  qx::calccorrasy(P, P0, m, alpha, v, 1, 0.0, d, w, 0, 0.1, 1.0, X, out, diag, true);
              }).find(step),
              std::string::npos);
}

TEST(Calcslaterasy2, Stops) {
    std::string msg;
    qx_test::stdout_of_stop([] { qx::calcslaterasy2(); }, &msg);
    EXPECT_NE(msg.find("code cannot be in calcslaterasy2: lsvs=false?"), std::string::npos);
}

} // namespace

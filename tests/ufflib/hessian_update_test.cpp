// The inverse-Hessian updates: the quasi-Newton condition, the choice of option 3, the arrays left
// behind, the skipped update on a zero step and the unknown option.
#include "support/runtime.hpp"
#include "uff_stop_capture.hpp"
#include "ufflib/terms/hessian_update.hpp"

#include <gtest/gtest.h>

namespace {

using namespace qx::uff;

// A packed lower triangle stores row i from index i*(i+1)/2, so its diagonal element sits i places
// further on. For n = 3 the diagonal lands at indices 0, 2 and 5, and the other three entries stay
// zero.
std::vector<double> unit_packed(std::size_t n, double d = 1.0) {
    std::vector<double> f(n * (n + 1) / 2, 0.0);
    for (std::size_t i = 0; i < n; ++i)
        f[i * (i + 1) / 2 + i] = d;
    return f;
}

TEST(UffHessianUpdate, BfgsKeepsAnInverseThatAlreadySatisfiesTheStep) {
    // With F the unit matrix and dx equal to dg, F*dg is already dx, so the BFGS correction has to
    // vanish up to rounding.
    const std::vector<std::int64_t> flags(3, 0);
    std::vector<double> df, xold = {0, 0, 0}, gold = {0, 0, 0};
    const std::vector<double> x = {0.1, -0.2, 0.3}, g = {0.1, -0.2, 0.3};
    const std::string out =
        qx_test::stdout_of([&] { hupdat(1, 3, flags, unit_packed(3), df, xold, gold, x, g, std::cout); });
    for (double v : df)
        EXPECT_NEAR(v, 0.0, 1e-15);
    // The call also moves the current point and gradient into xold and gold, which become the
    // reference for the next step.
    EXPECT_EQ(xold, x);
    EXPECT_EQ(gold, g);
    EXPECT_NE(out.find("  performing BFGS-update "), std::string::npos);
}

TEST(UffHessianUpdate, UpdatedInverseMapsTheGradientChangeOntoTheStep) {
    // F + dF applied to dg gives dx for BFGS, DFP and MS
    const std::vector<std::int64_t> flags(2, 0);
    for (std::int64_t option : {1, 2, 4}) {
        std::vector<double> df, xold = {0.0, 0.0}, gold = {0.0, 0.0};
        const std::vector<double> x = {0.3, 0.1}, g = {0.5, 0.4};
        // F*dg is (0.25, 0.2) here while dx is (0.3, 0.1), so a correction of zero would not pass.
        const std::vector<double> f = unit_packed(2, 0.5);
        qx_test::stdout_of([&] { hupdat(option, 2, flags, f, df, xold, gold, x, g, std::cout); });
        // Packed index 1 is the off-diagonal element, which symmetry puts into both rows of the
        // product.
        const double f11 = f[0] + df[0], f21 = f[1] + df[1], f22 = f[2] + df[2];
        EXPECT_NEAR(f11 * 0.5 + f21 * 0.4, 0.3, 1e-14) << option;
        EXPECT_NEAR(f21 * 0.5 + f22 * 0.4, 0.1, 1e-14) << option;
    }
}

TEST(UffHessianUpdate, OptionThreeChoosesByCurvature) {
    // F = unit, dg = (1, 0): s = 1; dx = (s1, 0)
    struct row {
        double s1;
        const char* method;
        bool warning;
    };
    const std::vector<std::int64_t> flags(1, 0);
    // The choice compares dx*dg, which is s1, with dg*F*dg, which is 1. 0.5 lies below and gives
    // DFP, 1.5 lies above and gives BFGS, and -0.1 gives BFGS with a warning.
    for (const row r : {row{0.5, "DFP", false}, row{1.5, "BFGS", false}, row{-0.1, "BFGS", true}}) {
        std::vector<double> df, xold = {0.0}, gold = {0.0};
        const std::string out = qx_test::stdout_of(
            [&] { hupdat(3, 1, flags, unit_packed(1), df, xold, gold, {r.s1}, {1.0}, std::cout); });
        EXPECT_NE(out.find(std::string("  performing ") + r.method + "-update "), std::string::npos) << out;
        EXPECT_EQ(out.find("===> warning ! <==="), r.warning ? out.find("===> warning") : std::string::npos);
    }
}

TEST(UffHessianUpdate, ZeroStepLeavesTheInverseUnchanged) {
    const std::vector<std::int64_t> flags(2, 0);
    // The old point and gradient equal the new ones, so dx and dg are zero and the update formulas
    // would divide zero by zero.
    std::vector<double> df, xold = {0.2, 0.2}, gold = {0.1, 0.3};
    qx_test::stdout_of([&] {
        hupdat(1, 2, flags, unit_packed(2), df, xold, gold, {0.2, 0.2}, {0.1, 0.3}, std::cout);
    });
    for (double v : df)
        EXPECT_EQ(v, 0.0);
}

TEST(UffHessianUpdate, InactiveCoordinatesAndUnknownOption) {
    std::vector<double> df, xold = {0.0, 0.0}, gold = {0.0, 0.0};
    qx_test::stdout_of([&] {
        // The second coordinate is flagged, so only element (1,1) may change. The first alone
        // needs a change, as 0.5 * 0.5 = 0.25 misses its step of 0.3.
        hupdat(2, 2, {0, 1}, unit_packed(2, 0.5), df, xold, gold, {0.3, 0.1}, {0.5, 0.4}, std::cout);
    });
    EXPECT_NE(df[0], 0.0);
    EXPECT_EQ(df[1], 0.0);
    EXPECT_EQ(df[2], 0.0);
    std::string msg;
    // The first call overwrote both arrays with the new point and gradient; resetting them gives
    // the unknown option a nonzero step.
    xold = {0.0, 0.0}, gold = {0.0, 0.0};
    const std::string out = ufftest::stdout_of_stop(
        [&] {
            hupdat(5, 2, {0, 0}, unit_packed(2), df, xold, gold, {0.3, 0.1}, {0.5, 0.4}, std::cout);
        },
        &msg);
    EXPECT_NE(out.find("  *** unknown update option                      5 ***\n"), std::string::npos) << out;
    EXPECT_NE(msg.find("byebye HUPDAT !"), std::string::npos) << msg;
}

} // namespace

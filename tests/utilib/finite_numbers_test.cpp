#include "utilib/finite_numbers.hpp"

#include "support/runtime.hpp"

#include <gtest/gtest.h>

namespace {

using qx_test::stdout_of_stop;

// The words the real reader takes as numbers but no calculation can use, beside words that are numbers
// (refusing those would turn away input that ran before) and words that are none (each reader's own
// business: many keep a default).
TEST(FiniteNumbers, NonfiniteWordsAreTheNumbersThatAreNoFiniteOnes) {
    const struct {
        const char* word;
        bool nonfinite;
    } cases[] = {{"nan", true}, {"NaN", true}, {"inf", true}, {"-Infinity", true}, {"1e999", true},
                 {"-1d400", true}, {"1e300", false}, {"0.4", false}, {"7", false}, {"abc", false},
                 {"", false}, {"1e-999", false}};
    for (const auto& c : cases)
        EXPECT_EQ(qx::nonfinite_number(c.word), c.nonfinite) << '"' << c.word << '"';
}

TEST(FiniteNumbers, NextFiniteRealTakesAFiniteWordAndStopsOnAnyOther) {
    std::string text = "  1.5 -2.0d0 x";
    double v = 0.0;
    EXPECT_GT(qx::next_finite_real(text, v, "here"), 0);
    EXPECT_EQ(v, 1.5);
    EXPECT_GT(qx::next_finite_real(text, v, "here"), 0);
    EXPECT_EQ(v, -2.0);
    EXPECT_LE(qx::next_finite_real(text, v, "here"), 0);

    std::string message;
    std::string bad = " 0.0 inf 1.0";
    stdout_of_stop(
        [&] {
            qx::next_finite_real(bad, v, "here");
            qx::next_finite_real(bad, v, "line 2 of $point_charges in control");
        },
        &message);
    EXPECT_NE(message.find("line 2 of $point_charges in control: \"inf\" is not a finite number"), std::string::npos)
        << message;
}

} // namespace

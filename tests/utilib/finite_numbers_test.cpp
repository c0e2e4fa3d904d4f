#include "utilib/finite_numbers.hpp"

#include "support/runtime.hpp"

#include <gtest/gtest.h>

#include <cmath>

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

namespace {

// A domain's verdict and its refusal text, for the kinds of field the readers have: a positive real, a
// closed range of whole numbers, an open bound, and a count whose memory cannot be had.
TEST(NumberDomain, RefusesWhatTheQuantityCannotBeAndSaysWhere) {
    using qx::number_domain;
    const std::string where = "$dft in control, line \"rmap 0\"";
    const struct {
        double value;
        const char* word;
        number_domain d;
        const char* refusal; // nullptr: accepted
    } cases[] = {
        {1.5, "1.5", number_domain::positive(), nullptr},
        {0.0, "0", number_domain::positive(), "rmap \"0\" is outside 0 < rmap"},
        {-3.0, "-3", number_domain::non_negative(), "rmap \"-3\" is outside 0 <= rmap"},
        {std::nan(""), "nan", number_domain::finite(), "rmap \"nan\" is not a finite number"},
        {HUGE_VAL, "1e999", number_domain::positive(), "rmap \"1e999\" is not a finite number"},
        {6.0, "6", number_domain::count(1).at_most(6), nullptr},
        {7.0, "7", number_domain::count(1).at_most(6), "rmap \"7\" is outside 1 <= rmap <= 6"},
        {2.5, "2.5", number_domain::count(1), "rmap \"2.5\" is no whole number"},
        {0.1, "0.1", number_domain::finite().above(0.0).below(1.0), nullptr},
        {1.0, "1", number_domain::finite().above(0.0).below(1.0), "rmap \"1\" is outside 0 < rmap < 1"},
        {1e12, "1e12", number_domain::count(1).costing(1e9), "rmap 1e12 would take"},
    };
    for (const auto& c : cases) {
        if (!c.refusal) {
            EXPECT_EQ(qx::checked_real(c.value, c.word, c.d, "rmap", where), c.value) << c.word;
            continue;
        }
        std::string message;
        qx_test::stdout_of_stop([&] { qx::checked_real(c.value, c.word, c.d, "rmap", where); }, &message);
        EXPECT_NE(message.find(where + ": "), std::string::npos) << message;
        EXPECT_NE(message.find(c.refusal), std::string::npos) << message;
    }
}

// Words as an integer field reads them: an integer is checked, any other word (nan among them) is left
// to the reader's warning and default.
TEST(NumberDomain, IntegerWordsAreCheckedAndOtherWordsLeftToTheReader) {
    std::int64_t n = 42;
    EXPECT_TRUE(qx::read_count_in("+7", n, qx::number_domain::count(1), "nspa", "here"));
    EXPECT_EQ(n, 7);
    for (const char* word : {"nan", "inf", "1e999", "2.5", "abc", ""}) {
        n = 42;
        EXPECT_FALSE(qx::read_count_in(word, n, qx::number_domain::count(1), "nspa", "here")) << word;
        EXPECT_EQ(n, 42) << word;
    }
    std::string message;
    qx_test::stdout_of_stop(
        [&] { qx::read_count_in("0", n, qx::number_domain::count(1), "nspa", "$cosmo in control"); }, &message);
    EXPECT_NE(message.find("$cosmo in control: nspa \"0\" is outside 1 <= nspa"), std::string::npos) << message;

    double x = 0.0;
    EXPECT_TRUE(qx::read_real_in("1.0d-2", x, qx::number_domain::positive(), "thr", "here"));
    EXPECT_EQ(x, 1.0e-2);
    EXPECT_FALSE(qx::read_real_in("abc", x, qx::number_domain::positive(), "thr", "here"));
}

} // namespace

#include "utilib/finite_numbers.hpp"
#include "utilib/control_file.hpp"
#include "utilib/fortran_format.hpp"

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

// Most words are judged by their letters and the size of their exponents before they are read: the words
// at the edge of the reals go to the reader, and so do long mantissas that overflow without an exponent.
TEST(FiniteNumbers, NonfiniteWordsAtTheEdgeOfTheReals) {
    const std::string digits309 = "2" + std::string(308, '0'); // 2e308
    const std::string digits290 = "1" + std::string(290, '0'); // 1e290
    const struct {
        std::string word;
        bool nonfinite;
    } cases[] = {{"0.17976931348623157D+309", false}, {"0.17976931348623159D+309", true}, {"1.0+309", true},
                 {"1.0-309", false}, {"2*inf", true}, {"3*1e400", true}, {"INF", true}, {"nan(1)", true},
                 {"0.99033238335D+999", true}, {"-.10590000000000+999", true}, {"9.9q308", true},
                 {digits309, true}, {digits309 + ".5", true}, {digits290 + "e20", true},
                 {digits290 + "e10", false},
                 {digits290, false}, {"-.20550412345678D+02-.13752000000000D+01", false}, {"1.5e3x", false}};
    for (const auto& c : cases)
        EXPECT_EQ(qx::nonfinite_number(c.word), c.nonfinite) << '"' << c.word << '"';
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

namespace {

// Every way the layer reads a number (list-directed and formatted records, the word readers, the option
// readers) takes the number's domain: a value inside is read, one outside stops with the place, the
// record and the word, and a word that is no number at all is left to the reader's own answer (an iostat
// error, or the word reader's warning with nlen -1), so that defaults keep standing.
TEST(NumberDomain, EveryReaderOfTheLayerReadsInTheDomain) {
    using qx::number_domain;
    enum class via { list, list_in_line, format, word_real, word_integer, option_real, option_integer };
    const struct {
        via how;
        const char* text;
        number_domain d;
        double value;        // what a read inside the domain gives
        const char* refusal; // nullptr: read (or, with value NaN, no number)
    } cases[] = {
        {via::list, " 0.75, 2", number_domain::positive(), 0.75, nullptr},
        {via::list, " 0 2", number_domain::positive(), 0, "file f, line \"0 2\": x \"0\" is outside 0 < x"},
        {via::list, "nan", number_domain::finite(), 0, "file f, line \"nan\": x \"nan\" is not a finite number"},
        {via::list, "2*1d999", number_domain::finite(), 0, "x \"1d999\" is not a finite number"},
        {via::list, "abc", number_domain::finite(), std::nan(""), nullptr},
        {via::list_in_line, "2*0.5", number_domain::positive(), 0.5, nullptr},
        {via::list_in_line, "2*-0.5", number_domain::positive(), 0, "here: x \"-0.5\" is outside 0 < x"},
        {via::format, "   -1.50", number_domain::finite(), -1.5, nullptr},
        {via::format, "  -1.50", number_domain::non_negative(),
         0, "file f, line \"-1.50\": x \"-1.50\" is outside 0 <= x"},
        {via::format, "     inf", number_domain::finite(), 0, "x \"inf\" is not a finite number"},
        {via::word_real, " =1.5d-6 x", number_domain::positive().at_most(1e-4), 1.5e-6, nullptr},
        {via::word_real, " 1e308", number_domain::positive().at_most(1e-4), 0,
         "here: x \"1e308\" is outside 0 < x <= 0.0001"},
        {via::word_real, " -Infinity", number_domain::finite(), 0, "here: x \"-Infinity\" is not a finite number"},
        {via::word_real, " abc", number_domain::finite(), std::nan(""), nullptr},
        {via::word_integer, " 30 x", number_domain::count(1), 30, nullptr},
        {via::word_integer, " -5", number_domain::count(1), 0, "here: x \"-5\" is outside 1 <= x"},
        {via::word_integer, " nan", number_domain::count(1), std::nan(""), nullptr},
        {via::word_integer, " 4611686018427387904", number_domain::count(1).costing(8.0), 0, "here: x"},
        {via::option_real, "$scfconv x= 0.5", number_domain::positive(), 0.5, nullptr},
        {via::option_real, "$scfconv x=-0.5", number_domain::positive(), 0, "here: x \"-0.5\" is outside 0 < x"},
        {via::option_integer, "$maxcor  mem 500 MiB", number_domain::count(1), 500, nullptr},
        {via::option_integer, "$maxcor  mem 0", number_domain::count(1), 0, "here: mem \"0\" is outside 1 <= mem"},
    };
    for (const auto& c : cases) {
        double x = -7.0;
        std::int64_t n = -7;
        bool number = true;
        const auto read = [&] {
            std::string text = c.text;
            std::int64_t nlen = 0;
            switch (c.how) {
            case via::list:
                number = qx::lread(c.text, qx::fref(x, c.d, "x", "file f")) == qx::iostat_ok;
                break;
            case via::list_in_line:
                number = qx::lread(c.text, qx::fref::at(x, c.d, "x", "here")) == qx::iostat_ok;
                break;
            case via::format:
                number = qx::fread_line(c.text, "(f8.2)", qx::fref(x, c.d, "x", "file f")) == qx::iostat_ok;
                break;
            case via::word_real:
                qx::rdreal(text, x, 1, nlen, c.d, "x", "here");
                number = nlen > 0;
                break;
            case via::word_integer:
                qx::rdintg(text, n, 1, nlen, c.d, "x", "here");
                number = nlen > 0;
                x = static_cast<double>(n);
                break;
            case via::option_real: number = qx::inpropt(c.text, "x=", x, c.d, "here") > 0; break;
            case via::option_integer:
                qx::inpiopt(c.text, "mem ", n, c.d, "here");
                x = static_cast<double>(n);
                break;
            }
        };
        if (c.refusal) {
            std::string message;
            qx_test::stdout_of_stop(read, &message);
            EXPECT_NE(message.find(c.refusal), std::string::npos) << c.text << ": " << message;
        } else if (std::isnan(c.value)) {
            qx_test::stdout_of(read);
            EXPECT_FALSE(number) << c.text;
        } else {
            qx_test::stdout_of(read);
            EXPECT_TRUE(number) << c.text;
            EXPECT_EQ(x, c.value) << c.text;
        }
    }
}

} // namespace

namespace {

// The readings for a reader that answers a bad value itself: a number in the domain, a number outside it
// with the refusal's words, and a word that is no number of the kind at all.
TEST(NumberDomain, ReadingsSayWhatAWordIsWithoutStopping) {
    using qx::number_domain;
    const struct {
        bool integer;
        const char* word;
        number_domain d;
        bool number;
        const char* refusal; // "" inside the domain
    } cases[] = {
        {false, "1.5d0", number_domain::positive(), true, ""},
        {false, "-2", number_domain::positive(), true, "is outside 0 < x"},
        {false, "nan", number_domain::finite(), true, "is not a finite number"},
        {false, "1e999", number_domain::finite(), true, "is not a finite number"},
        {false, "1.5x", number_domain::finite(), false, ""},
        {true, "+4294967295", number_domain::count(0).at_most(4294967295.0), true, ""},
        {true, "4294967296", number_domain::count(0).at_most(4294967295.0), true, "is outside 0 <= x <= 4294967295"},
        {true, "99999999999999999999", number_domain::integer(), false, ""},
        {true, "2.5", number_domain::integer(), false, ""},
    };
    for (const auto& c : cases) {
        const qx::number_reading r = c.integer ? qx::count_reading(c.word, c.d, "x") : qx::real_reading(c.word, c.d, "x");
        EXPECT_EQ(r.number, c.number) << c.word;
        EXPECT_EQ(r.refusal, c.refusal) << c.word;
        EXPECT_EQ(r.in_domain(), c.number && std::string(c.refusal).empty()) << c.word;
    }
}

} // namespace

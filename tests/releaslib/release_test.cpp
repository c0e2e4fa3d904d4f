/*
 * Checks calendar arithmetic, the date stamp and the release banner. Code that prints runs inside
 * captured(), which hands back the printed text, so one call yields both a result and its warning.
 * The lambdas passed to it capture nothing, because they must convert to a plain function pointer;
 * the values they compute come back through static locals. The banner test changes COMPUTERNAME
 * for the whole process and leaves it unset.
 */
#include "releaslib/release.hpp"

#include "utilib/fortran_unit.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

namespace {

std::string captured(void (*f)()) {
    testing::internal::CaptureStdout();
    f();
    // Text still waiting in unit 6 has to reach stdout before the capture ends, or it would be
    // missing from the returned string.
    qx::fio::flush(6);
    return testing::internal::GetCapturedStdout();
}

TEST(Calendar, ElapsedDaysAgreeWithTheSystemDateProgram) {
    // Days since 1970-01-01 of 1000 dates, from GNU date -u +%s / 86400 (see the file's first line).
    std::ifstream in(std::string(QX_TEST_DATA) + "/calendar/unix_days.txt");
    ASSERT_TRUE(in);
    std::string line;
    int rows = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream s(line);
        std::int64_t y, m, d, days;
        s >> y >> m >> d >> days;
        EXPECT_EQ(qx::elapsed_unix_days(d, m, y), days) << line;
        ++rows;
    }
    // Without this count a shortened data file would pass unnoticed.
    EXPECT_EQ(rows, 1000);
}

TEST(Calendar, MonthsAndDaysOfTheYear) {
    // Two years of 365 days, then January and February 1972 with 31 + 29 days: 730 + 60 = 790.
    EXPECT_EQ(qx::elapsed_unix_days(1, 3, 1972), 790);
    EXPECT_EQ(qx::num_days_in_month(2, 2000), 29);
    EXPECT_EQ(qx::num_days_in_month(2, 1900), 28);
    EXPECT_EQ(qx::num_days_in_month(2, 2024), 29);
    std::int64_t r = 0;
    qx::calcnv(2023, 3, 1, r);
    EXPECT_EQ(r, 60);
    qx::calcnv(2024, 3, 1, r);
    EXPECT_EQ(r, 61);
    // Month 0 adds no month lengths, so the day comes back as it is.
    qx::calcnv(2024, 0, 5, r);
    EXPECT_EQ(r, 5);
    EXPECT_EQ(qx::day_of_year(2023, 12, 31), 365);
    // Starts at -7 so that the 0 found below must have been assigned by the call.
    static std::int64_t bad = -7;
    EXPECT_EQ(captured([] { bad = qx::num_days_in_month(13, 2024); }),
              "Invalid month number : 13\n Warning from routine <num_days_in_month>\n");
    EXPECT_EQ(bad, 0);
    const std::string out = captured([] { bad = qx::elapsed_unix_days(1, 1, 1969); });
    EXPECT_EQ(bad, 0);
    EXPECT_NE(out.find("Dates before UNIX birth 01.01.1970 are not supported."), std::string::npos);
    EXPECT_NE(out.find("Warning from routine <enelapsed_unix_days>"), std::string::npos);
}

TEST(DateText, LayoutAndShortText) {
    std::string t(30, 'x');
    qx::datum(0, t);
    EXPECT_TRUE(std::regex_match(t.substr(0, 23), std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3})"))) << t;
    EXPECT_EQ(t.substr(23), std::string(7, ' '));
    static std::string shorter;
    // 20 is below the required 24: the string keeps its length and is filled with blanks.
    shorter.assign(20, 'x');
    const std::string out = captured([] { qx::datum(20, shorter); });
    EXPECT_EQ(shorter, std::string(20, ' '));
    EXPECT_NE(out.find("Length of character argument less than 24. An Empty string will be returned!"), std::string::npos);
    EXPECT_NE(out.find("Warning from routine <datum>"), std::string::npos);
}

TEST(Banner, HostFromTheEnvironmentOrUnknown) {
    ::setenv("COMPUTERNAME", "NODE17", 1);
    std::string host;
    EXPECT_EQ(qx::myhost(host), 1);
    EXPECT_EQ(host.size(), 80u);
    std::string out = captured([] { qx::releas("orvex"); });
    const std::string want = "\n orvex (NODE17) : " + std::string(qx::release_text()) + "\n\n    ";
    EXPECT_TRUE(out.starts_with(want)) << out;
    EXPECT_TRUE(std::regex_match(out.substr(want.size()), std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \n\n)")))
        << out;

    ::unsetenv("COMPUTERNAME");
    EXPECT_EQ(qx::myhost(host), -1);
    // The explicit length 10 keeps the NUL behind the nine letters; the banner must not print it.
    out = captured([] { qx::releas(std::string("qx2molden\0", 10)); });
    EXPECT_TRUE(out.starts_with("\n qx2molden (unknown host) : " + std::string(qx::release_text()) + "\n")) << out;
    ::setenv("COMPUTERNAME", "   ", 1);
    // A value of blanks alone counts like an unset variable.
    EXPECT_EQ(qx::myhost(host), -1);
    ::unsetenv("COMPUTERNAME");
    EXPECT_LE(qx::release_text().size(), 80u);
}

} // namespace

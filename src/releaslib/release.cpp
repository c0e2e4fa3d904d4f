/*
 * Supplies the program banner with release, host name and time stamp, and a few calendar
 * calculations. releas composes the banner from hostq, release_text and datum and writes it to the
 * output unit. The day counts build on each other, from month lengths through the day of the year
 * to days since 1970. Bad input is answered with a printed warning and a blank or zero result, and
 * the run goes on.
 */
#include "releaslib/release.hpp"

#include "utilib/fortran_format.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/text.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace qx {

namespace {

constexpr std::int64_t out_unit = 6;
// The date and time are those of this file's compilation, so they change only when it is compiled
// again.
constexpr std::string_view release = "QUIVRANEX native 1.0 (build qx-native-1) " __DATE__ " " __TIME__;

bool leap(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Leap years from year 1 up to and including year (year >= 0).
std::int64_t leaps_through(std::int64_t year) { return year / 4 - year / 100 + year / 400; }

} // namespace

std::string_view release_text() { return trim_right(release); }

void hostq(std::string& host) {
    // The caller's length is kept as the field width; only an empty string is given one, 80
    // blanks. An unset variable leaves the field blank, which myhost reports as -1.
    if (host.empty()) host.assign(80, ' ');
    const char* value = std::getenv("COMPUTERNAME");
    host = pad_to(value ? std::string_view(value) : std::string_view(), host.size());
}

std::int64_t myhost(std::string& host) {
    hostq(host);
    return len_trim(host) > 0 ? 1 : -1;
}

void releas(std::string_view program_name) {
    std::size_t n = len_trim(program_name);
    // Drops one terminating null character that was counted into the name.
    if (n > 0 && program_name[n - 1] == '\0') --n;
    std::string host(80, ' ');
    hostq(host);
    std::string_view shown = host;
    if (const auto nul = shown.find('\0'); nul != std::string_view::npos) shown = shown.substr(0, nul);
    shown = trim_right(shown);
    if (shown.empty()) shown = "unknown host";
    static const std::string banner_format = "(/,1x,a,1x,4a)";
    std::string out = fstr(banner_format, program_name.substr(0, n), "(", shown, ") : ", release_text());
    std::string date(80, ' ');
    datum(80, date);
    // The stamp has 19 characters of date and time and 4 of milliseconds, 23 in all, so 24 keeps
    // it whole.
    out += fstr("(/,4x,a,/)", date.substr(0, 24));
    fio::write_text(out_unit, out);
}

void datum(std::int64_t /*length*/, std::string& text) {
    // The size of text decides, not the length argument. A short string is blanked at its old
    // length.
    if (text.size() < 24) {
        std::string out = lstr("Length of character argument less than 24. An Empty string will be returned!");
        out += lstr("Warning from routine <datum>");
        fio::write_text(out_unit, out);
        text.assign(text.size(), ' ');
        return;
    }
    using namespace std::chrono;
    // Seconds and milliseconds come from one clock reading, so they cannot disagree.
    const auto now = system_clock::now();
    const std::time_t t = system_clock::to_time_t(now);
    std::tm tm{};
    localtime_r(&t, &tm);
    const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec, int(ms));
    text = pad_to(buf, text.size());
}

std::int64_t num_days_in_month(std::int64_t month, std::int64_t year) {
    static constexpr std::int64_t days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) {
        std::string out = fstr("(a,i2)", "Invalid month number : ", month);
        out += lstr("Warning from routine <num_days_in_month>");
        fio::write_text(out_unit, out);
        return 0;
    }
    return month == 2 && leap(year) ? 29 : days[month - 1];
}

void calcnv(std::int64_t year, std::int64_t month, std::int64_t day, std::int64_t& result) {
    // Adds the lengths of the months before this one: 1 March of a leap year gives 31 + 29 + 1 =
    // 61. The day is not checked.
    std::int64_t s = 0;
    // Months past 13 add nothing more than month 13 does (0 with its warning).
    for (std::int64_t m = 1; m <= std::min<std::int64_t>(month - 1, 13); ++m) s += num_days_in_month(m, year);
    result = s + day;
}

std::int64_t day_of_year(std::int64_t year, std::int64_t month, std::int64_t day) {
    std::int64_t result = 0;
    calcnv(year, month, day, result);
    return result;
}

// Takes day, month, year, the reverse of day_of_year.
std::int64_t elapsed_unix_days(std::int64_t day, std::int64_t month, std::int64_t year) {
    if (year < 1970) {
        std::string out = lstr("Dates before UNIX birth 01.01.1970 are not supported.");
        out += lstr("Warning from routine <enelapsed_unix_days>");
        fio::write_text(out_unit, out);
        return 0;
    }
    // The whole years 1970 .. year-1 in closed form: 365 days each plus their leap days.
    const std::int64_t whole = 365 * (year - 1970) + leaps_through(year - 1) - leaps_through(1969);
    // The -1 makes 1 January 1970 day 0. For 1 March 1972 the sum is -1 + 730 + 61 = 790.
    return -1 + whole + day_of_year(year, month, day);
}

} // namespace qx

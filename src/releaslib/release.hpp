#pragma once
// Release banner, host name, date text and the calendar arithmetic behind the wall clock.
#include <cstdint>
#include <string>
#include <string_view>

namespace qx {

// The release text of this build (suite, version, build identifier, build date).
std::string_view release_text();

// Prints the banner: an empty line, " <program> (<host>) : <release text>", then the date and time.
void releas(std::string_view program_name);
// host (80 characters when empty on entry) receives COMPUTERNAME, blank when it is not set.
void hostq(std::string& host);
// As hostq; returns 1 when the host name is not blank, -1 when it is.
std::int64_t myhost(std::string& host);
// text receives "yyyy-mm-dd hh:mm:ss.sss" in local time, blank-padded to its length; a text shorter than
// 24 characters gets blanks and a warning.
void datum(std::int64_t length, std::string& text);

// Days from 1 January 1970 to the date (0 for that day); years before 1970 warn and give 0.
std::int64_t elapsed_unix_days(std::int64_t day, std::int64_t month, std::int64_t year);
std::int64_t day_of_year(std::int64_t year, std::int64_t month, std::int64_t day);
void calcnv(std::int64_t year, std::int64_t month, std::int64_t day, std::int64_t& result);
// Days of the month; a month outside 1-12 warns and gives 0.
std::int64_t num_days_in_month(std::int64_t month, std::int64_t year);

} // namespace qx

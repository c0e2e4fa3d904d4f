/*
 * Holds the dialogue with the user on units 5 and 6, with rzeile as the one place where input is
 * read. Words that end the run and shell commands are dealt with there, so its callers get only
 * other answers.
 */
#include "utilib/dialogue.hpp"

#include "utilib/fortran_unit.hpp"
#include "utilib/quit.hpp"
#include "utilib/strings.hpp"
#include "utilib/text.hpp"

#include <cstdlib>

namespace qx {

namespace {
constexpr std::int64_t in_unit = 5;
constexpr std::int64_t out_unit = 6;

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
} // namespace

void rzeile(std::string& line) {
    if (line.empty()) line.assign(1024, ' ');
    for (;;) {
        std::string buf;
        if (fio::read_line(in_unit, buf, line.size()) != 0) quit(" DUE TO USER SIGNAL ! ");
        line = std::move(buf);
        wisch(line);
        if (starts_with(line, "stop") || starts_with(line, "qq")) quit(" program quits due to user input ");
        // In a padded line a bare "sh" is followed by a blank; the second test covers a buffer of
        // just two columns. "show" is ordinary input.
        if (!starts_with(line, "sh ") && !(line.size() == 2 && line == "sh")) return;
        fio::write(out_unit, "(/,1x,a,/)", " OPENING A SHELL ....");
        const std::size_t len = len_trim(line);
        // The user's command goes to the command interpreter exactly as typed: running it is the point.
        const std::string command = len == 2 ? std::string("sh") : line.substr(2, len - 2);
        // Written out first, so that the messages so far appear before the command's own output.
        fio::flush(out_unit);
        [[maybe_unused]] const int status = std::system(command.c_str());
        fio::write(out_unit, "(/,1x,a,/)", " SHELL CLOSED ");
    }
}

bool janein(std::string& line, std::int64_t default_answer, std::int64_t /*length*/) {
    for (;;) {
        const char c = line.empty() ? ' ' : line[0];
        if (c == ' ') return default_answer == 1;
        if (c == 'J' || c == 'Y' || c == 'j' || c == 'y') return true;
        if (c == 'N' || c == 'n') return false;
        fio::write(out_unit, "(/,a,/)", " try to be more specific, please ");
        rzeile(line);
    }
}

void contor() {
    fio::write(out_unit, "(a)", " TO CONTINUE, ENTER <return>");
    std::string line(1024, ' ');
    rzeile(line);
}

// A negative counter switches the pause off; otherwise it restarts from 0.
bool quitor(std::int64_t& counter) {
    if (counter < 0) return false;
    counter = 0;
    fio::write(out_unit, "(a)", " HIT  >return<  TO CONTINUE  OR  ENTER  q  TO QUIT");
    std::string line(1024, ' ');
    rzeile(line);
    // A line starting with "qq" does not get here, as rzeile ends the run on it.
    return line[0] == 'q';
}

} // namespace qx

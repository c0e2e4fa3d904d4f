/*
 * Asks for the COSMO result file and the correlated switch, then turns both into control file
 * lines. setcosout changes the cosmo_output in place, and write_cosmo_output formats it afterwards
 * without altering it.
 */
#include "solvprep/cosmo_output.hpp"

#include "solvprep/terminal.hpp"
#include "utilib/strings.hpp"

#include <string_view>

namespace qx::solvprep {

namespace {
std::string_view up_to_blank(std::string_view s) {
    return s.substr(0, std::min(s.find(' '), s.size()));
}
} // namespace

void setcosout(cosmo_output& o) {
    const std::string stars(52, '*');
    for (std::string_view l :
         {std::string_view(), std::string_view(stars),
          std::string_view("***           Cosmo output definition            ***"), std::string_view(stars),
          std::string_view(), std::string_view("enter          : take the proposal"),
          std::string_view("d              : use default"),
          std::string_view("new value      : enter own value"), std::string_view()})
        say(l);
    if (o.name == o.default_name)
        say("COSMO output file is " + std::string(up_to_blank(o.default_name)) + "  (default)");
    else
        say("COSMO output file is " + std::string(up_to_blank(o.name)) +
            " (default = " + std::string(up_to_blank(o.default_name)) + ")");
    std::string a = answer_line();
    // The blank after d matters: "dimer.ccf" is taken as a new name, while a lone d restores the
    // default. An empty answer keeps the current name.
    if (a[0] == 'd' && a[1] == ' ')
        o.name = o.default_name;
    else if (a[0] != ' ')
        o.name = a;

    say(" Do you want to make a correlated calculation");
    say(" with corvane/corvine (set up $cosmo_correlated)");
    say(" (y/n, default = n)");
    a = answer_line();
    // Only y followed by a blank switches the flag on; any other nonblank answer switches it off,
    // and an empty one keeps it.
    if (a[0] != ' ') o.correlated = a[0] == 'y' && a[1] == ' ';
}

std::string write_cosmo_output(const cosmo_output& o) {
    const auto len = std::size_t(lstr_len(o.name));
    // The length only causes a warning; the name is still written in full.
    if (len >= 64) say("WARNING: cosmo file name too long!");
    std::string g = "$cosmo_out file=" + o.name.substr(0, len) + "\n";
    if (o.correlated) g += "$cosmo_correlated\n";
    return g;
}

} // namespace qx::solvprep

#pragma once
// The console side of solvprep's menus: lines on standard output and answers from standard input.
#include <stdexcept>
#include <string>
#include <string_view>

namespace qx::solvprep {

// A line as it stands ("" gives an empty line).
void say(std::string_view text);
// A line in free form: one blank before the text.
void say_free(std::string_view text);
// Text that already holds its line ends (a formatted record).
void say_raw(std::string_view text);
// One answer of at most 80 characters, left-justified and blank-padded ("stop", "qq" and the end of
// input end the program).
std::string answer_line();

// An end of the run that the program reports by its exit status only (the message is already printed).
class stop_run : public std::runtime_error {
  public:
    explicit stop_run(int exit_status) : std::runtime_error("solvprep stop"), status(exit_status) {}
    int status;
};

} // namespace qx::solvprep

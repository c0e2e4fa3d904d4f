#pragma once
// The console side of solvprep's menus: lines on standard output and answers from standard input.
#include <stdexcept>
#include <string>
#include <string_view>

#include "utilib/finite_numbers.hpp"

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

// Where a refused answer stands, for the refusal lines: the dialogue and the answer.
std::string dialogue_place(std::string_view answer);

// Whether the value v of an answer (word, the number as typed) lies in d. When it does not, a line says so
// as the readers of the input files do, with the answer as its line: 'COSMO parameters in the dialogue, line "nan": epsilon
// "nan" is not a finite number'; the menu item then asks again.
bool answer_in(double v, std::string_view word, std::string_view answer, const number_domain& d,
               std::string_view field);

// The word of an answer as a finite real: false when it is no number (v untouched; the caller says what
// it asks), and false after answer_in's line when it is a number but no finite one. The caller weighs
// the value against the item's own range with answer_in, so that every refusal asks again.
bool answer_real(std::string_view word, std::string_view answer, double& v, std::string_view field);
// The word of an answer as an integer: false when it is no integer (the word reader's warning), v then
// untouched; its range is the caller's to judge.
bool answer_integer(std::string_view word, std::string_view answer, std::int64_t& v, std::string_view field);

// An end of the run that the program reports by its exit status only (the message is already printed).
class stop_run : public std::runtime_error {
  public:
    explicit stop_run(int exit_status) : std::runtime_error("solvprep stop"), status(exit_status) {}
    int status;
};

} // namespace qx::solvprep

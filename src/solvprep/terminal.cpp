#include "solvprep/terminal.hpp"

#include "utilib/dialogue.hpp"
#include "utilib/finite_numbers.hpp"
#include "utilib/text.hpp"

#include "utilib/fortran_unit.hpp"

namespace qx::solvprep {

namespace {
constexpr std::int64_t out_unit = 6;
}

void say(std::string_view text) {
    fio::write_text(out_unit, std::string(text) + "\n");
}
void say_free(std::string_view text) {
    fio::write_text(out_unit, " " + std::string(text) + "\n");
}
void say_raw(std::string_view text) {
    fio::write_text(out_unit, text);
}

bool answer_in(double v, std::string_view word, std::string_view answer, const number_domain& d,
               std::string_view field) {
    const std::string why = d.refusal(v, field);
    if (why.empty()) return true;
    say_free(number_place("COSMO parameters", "the dialogue", trim_right(answer)) + ": " + std::string(field) +
             " \"" + std::string(word) + "\" " + why);
    return false;
}

std::string answer_line() {
    std::string line(80, ' ');
    rzeile(line);
    return line;
}

} // namespace qx::solvprep

#include "solvprep/terminal.hpp"

#include "utilib/dialogue.hpp"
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

std::string answer_line() {
    std::string line(80, ' ');
    rzeile(line);
    return line;
}

} // namespace qx::solvprep

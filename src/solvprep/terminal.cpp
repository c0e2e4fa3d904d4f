/*
 * Writes menu text to unit 6 and turns typed words into checked numbers. The three say functions
 * differ just in what they put around the text, and answer_in prints its refusals through say_free
 * with the place built by dialogue_place. answer_real and answer_integer hand the word to the word
 * readers and change the caller's variable on success alone.
 */
#include "solvprep/terminal.hpp"

#include "utilib/control_file.hpp"
#include "utilib/dialogue.hpp"
#include "utilib/finite_numbers.hpp"
#include "utilib/text.hpp"

#include "utilib/fortran_unit.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace qx::solvprep {

namespace {
constexpr std::int64_t out_unit = 6;
} // namespace

std::string dialogue_place(std::string_view answer) {
    return number_place("COSMO parameters", "the dialogue", trim_right(answer));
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
    // An empty refusal text means that v lies in d.
    const std::string why = d.refusal(v, field);
    if (why.empty()) return true;
    say_free(dialogue_place(answer) + ": " + std::string(field) + " \"" + std::string(word) + "\" " + why);
    return false;
}

bool answer_real(std::string_view word, std::string_view answer, double& v, std::string_view field) {
    // A number that is no finite one is refused here, so that the word reader below, which would end the
    // run on it, only meets finite numbers.
    if (nonfinite_number(word))
        return answer_in(std::numeric_limits<double>::quiet_NaN(), word, answer, number_domain::finite(), field);
    // At least one blank is asked for behind the word: 5 characters are padded to 80, 90
    // characters to 91.
    std::string text = pad_to(word, std::max<std::size_t>(80, word.size() + 1));
    std::int64_t nlen = 0;
    double x = 0.0;
    rdreal(text, x, 1, nlen, number_domain::finite(), field, dialogue_place(answer));
    // v is written only when nlen came back positive, so a caller's default survives a word that
    // is no number.
    if (nlen > 0) v = x;
    return nlen > 0;
}

bool answer_integer(std::string_view word, std::string_view answer, std::int64_t& v, std::string_view field) {
    std::string text = pad_to(word, std::max<std::size_t>(80, word.size() + 1));
    std::int64_t nlen = 0, x = 0;
    rdintg(text, x, 1, nlen, number_domain::integer(), field, dialogue_place(answer));
    if (nlen > 0) v = x;
    return nlen > 0;
}

std::string answer_line() {
    // rzeile is given a line of 80 blanks to fill.
    std::string line(80, ' ');
    rzeile(line);
    return line;
}

} // namespace qx::solvprep

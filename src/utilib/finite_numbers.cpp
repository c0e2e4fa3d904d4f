#include "utilib/finite_numbers.hpp"

#include "utilib/control_file.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/quit.hpp"
#include "utilib/text.hpp"

#include <algorithm>
#include <cmath>

namespace qx {

bool nonfinite_number(std::string_view word) {
    if (word.empty() || word.find_first_of(" ,/") != std::string_view::npos) return false;
    double v = 0.0;
    return lread(word, v) == 0 && !std::isfinite(v);
}

void refuse_nonfinite(double value, std::string_view word, std::string_view where) {
    if (!std::isfinite(value))
        quit(std::string(where) + ": \"" + std::string(word) + "\" is not a finite number");
}

void refuse_nonfinite_word(std::string_view word, std::string_view where) {
    if (nonfinite_number(word)) refuse_nonfinite(std::nan(""), word, where);
}

std::string number_place(std::string_view group, std::string_view file, std::string_view line) {
    line.remove_prefix(std::min(line.find_first_not_of(' '), line.size()));
    return std::string(group) + " in " + std::string(trim_right(file)) + ", line \"" +
           std::string(trim_right(line)) + "\"";
}

void refuse_nonfinite_words(std::string_view text, std::string_view where) {
    constexpr std::string_view separators = " \t,=";
    for (std::size_t at = 0; (at = text.find_first_not_of(separators, at)) != std::string_view::npos;) {
        const std::size_t end = std::min(text.find_first_of(separators, at), text.size());
        refuse_nonfinite_word(text.substr(at, end - at), where);
        at = end;
    }
}

std::string first_word(std::string_view text) {
    const std::size_t b = text.find_first_not_of(" =");
    if (b == std::string_view::npos) return {};
    const std::size_t e = text.find(' ', b);
    return std::string(text.substr(b, e == std::string_view::npos ? std::string_view::npos : e - b));
}

std::int64_t next_finite_real(std::string& text, double& value, std::string_view where) {
    std::int64_t n = 0;
    rdreal(text, value, -1, n); // left-justifies text, so the word stands in its first n columns
    if (n <= 0) return n;
    refuse_nonfinite(value, text.substr(0, static_cast<std::size_t>(n)), where);
    text.replace(0, static_cast<std::size_t>(n), static_cast<std::size_t>(n), ' ');
    return n;
}

} // namespace qx

#include "cifconv/free_format.hpp"

#include <cctype>

#include "utilib/finite_numbers.hpp"

namespace qx::cifconv {

namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}
bool is_separator(char c) {
    return is_blank(c) || c == ',' || c == '/';
}

std::size_t skip_blanks(std::string_view text, std::size_t i) {
    while (i < text.size() && is_blank(text[i]))
        ++i;
    return i;
}

// Fortran real input: [sign] digits [. digits] [exponent], the exponent being a letter e, d or q
// (either case) with an optional signed integer, or a bare signed integer ("1.5+3").
std::optional<double> parse_real_item(std::string_view item) {
    std::string normal;
    std::size_t i = 0;
    if (i < item.size() && (item[i] == '+' || item[i] == '-')) normal += item[i++];
    std::size_t digits = 0;
    while (i < item.size() && std::isdigit(static_cast<unsigned char>(item[i])))
        normal += item[i++], ++digits;
    if (i < item.size() && item[i] == '.') {
        normal += item[i++];
        while (i < item.size() && std::isdigit(static_cast<unsigned char>(item[i])))
            normal += item[i++], ++digits;
    }
    if (digits == 0) return std::nullopt;
    if (i < item.size()) {
        char c = static_cast<char>(std::tolower(static_cast<unsigned char>(item[i])));
        if (c == 'e' || c == 'd' || c == 'q')
            ++i;
        else if (c != '+' && c != '-')
            return std::nullopt;
        normal += 'e';
        if (i < item.size() && (item[i] == '+' || item[i] == '-')) normal += item[i++];
        std::size_t exp_digits = 0;
        while (i < item.size() && std::isdigit(static_cast<unsigned char>(item[i])))
            normal += item[i++], ++exp_digits;
        if (exp_digits == 0 || i != item.size()) return std::nullopt;
    }
    // A word that is a number but no finite one (an exponent beyond any double) is no number of a cell
    // or a site: nothing, which the callers report with its item and line.
    const number_reading r = real_reading(normal, number_domain::finite(), "number");
    if (!r.in_domain()) return std::nullopt;
    return r.value;
}

} // namespace

std::optional<double> read_free_real(std::string_view text) {
    std::size_t i = skip_blanks(text, 0);
    std::size_t j = i;
    while (j < text.size() && !is_separator(text[j]))
        ++j;
    if (j == i) return std::nullopt;
    return parse_real_item(text.substr(i, j - i));
}

std::optional<std::string> read_free_word(std::string_view text) {
    std::size_t i = skip_blanks(text, 0);
    if (i == text.size()) return std::nullopt;
    if (text[i] == '\'' || text[i] == '"') {
        char quote = text[i];
        std::string word;
        for (std::size_t j = i + 1; j < text.size(); ++j) {
            if (text[j] != quote) {
                word += text[j];
            } else if (j + 1 < text.size() && text[j + 1] == quote) {
                word += quote; // a doubled quote stands for itself
                ++j;
            } else {
                return word;
            }
        }
        return word;
    }
    std::size_t j = i;
    while (j < text.size() && !is_separator(text[j]))
        ++j;
    if (j == i) return std::nullopt;
    return std::string(text.substr(i, j - i));
}

} // namespace qx::cifconv

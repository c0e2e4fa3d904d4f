#pragma once
// Numbers of the $pointval group and of its grid commands: read list-directed as the group has always
// been read, then each held to what its quantity may be, so that a NaN origin or an infinite scale never
// reaches the plots. A refusal names the group, the file, the line and the word as the user typed it.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "utilib/finite_numbers.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/quit.hpp"

namespace qx {

// One value of a command: its name in the messages and its domain.
struct pointval_field {
    const char* name;
    number_domain domain = number_domain::finite();
};

// The words of a list-directed text (blanks, tabs, commas and '=' between them): the words the values
// were read from, for the messages.
inline std::vector<std::string> list_words(std::string_view text) {
    std::vector<std::string> w;
    constexpr std::string_view sep = " \t,=";
    for (std::size_t at = 0; (at = text.find_first_not_of(sep, at)) != std::string_view::npos;) {
        const std::size_t end = std::min(text.find_first_of(sep, at), text.size());
        w.emplace_back(text.substr(at, end - at));
        at = end;
    }
    return w;
}

// Reads N values of text into *values[0..N-1] (reals or integers) and checks value k against fields[k].
// Stops with '<where>: cannot read the values of "<what>"' when they are not there.
template <class T, std::size_t N>
void read_pointval_values(std::string_view text, const std::array<T*, N>& values,
                          const std::array<pointval_field, N>& fields, std::string_view what,
                          std::string_view where) {
    const bool read = [&]<std::size_t... I>(std::index_sequence<I...>) {
        return lread(text, *values[I]...) == 0;
    }(std::make_index_sequence<N>{});
    if (!read) quit(std::string(where) + ": cannot read the values of \"" + std::string(what) + "\"");
    const std::vector<std::string> words = list_words(text);
    for (std::size_t k = 0; k < N; ++k)
        checked_real(double(*values[k]), k < words.size() ? words[k] : std::string(), fields[k].domain,
                     fields[k].name, where);
}

} // namespace qx

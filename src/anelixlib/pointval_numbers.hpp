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

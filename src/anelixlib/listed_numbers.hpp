#pragma once
// Numbers that stand side by side in a line of an input group (a point, a range, an origin): each
// list-directed word read in what its quantity may be, so that a NaN coordinate or an infinite scale never
// reaches a calculation. A refusal names the group, the file, the line and the word as the user typed it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "utilib/finite_numbers.hpp"

namespace qx {

// One value of a line: its name in the messages and its domain.
struct listed_field {
    const char* name;
    number_domain domain = number_domain::finite();
};

// Reads the first N list-directed words of text into *values[0..N-1] (reals or integers), value k in the
// domain of fields[k]; false when a word is no number at all (what was read before it is kept).
template <class T, std::size_t N>
bool read_listed(std::string_view text, const std::array<T*, N>& values, const std::array<listed_field, N>& fields,
                 std::string_view where) {
    const std::vector<std::string> words = list_words(text, N);
    for (std::size_t k = 0; k < N; ++k) {
        if constexpr (std::is_floating_point_v<T>) {
            if (!read_real_in(words[k], *values[k], fields[k].domain, fields[k].name, where)) return false;
        } else {
            std::int64_t v = 0;
            if (!read_count_in(words[k], v, fields[k].domain, fields[k].name, where)) return false;
            *values[k] = T(v);
        }
    }
    return true;
}

} // namespace qx

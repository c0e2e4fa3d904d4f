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
#include "utilib/fortran_format.hpp"

namespace qx {

// One value of a line: its name in the messages and its domain.
struct listed_field {
    const char* name;
    number_domain domain = number_domain::finite();
};

// Reads N list-directed values of text (repeats such as 2*0.5, null values and a closing slash included)
// into *values[0..N-1] (reals or integers), value k in the domain of fields[k]; false when the text holds
// no readable list of them (what was read before is kept).
template <class T, std::size_t N>
bool read_listed(std::string_view text, const std::array<T*, N>& values, const std::array<listed_field, N>& fields,
                 std::string_view where) {
    std::vector<fref> refs;
    refs.reserve(N);
    for (std::size_t k = 0; k < N; ++k)
        refs.push_back(fref::at(*values[k], fields[k].domain, fields[k].name, where));
    return list_read(text, refs) == iostat_ok;
}

} // namespace qx

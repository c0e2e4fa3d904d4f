#pragma once
// Numbers of the $pointval group and of its grid commands, read as every listed number of a group line is.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "anelixlib/listed_numbers.hpp"
#include "utilib/quit.hpp"

namespace qx {

// N values of a command read as read_listed reads them, stopping with
// '<where>: cannot read the values of "<what>"' when they are not there.
template <class T, std::size_t N>
void read_pointval_values(std::string_view text, const std::array<T*, N>& values,
                          const std::array<listed_field, N>& fields, std::string_view what,
                          std::string_view where) {
    if (!read_listed(text, values, fields, where))
        quit(std::string(where) + ": cannot read the values of \"" + std::string(what) + "\"");
}

} // namespace qx

#pragma once
// List-directed output of ffgeom's files and messages: one leading blank, then each item in its own
// field, texts unchanged, integers right-aligned in 22 columns, reals as 1PG24.15E3.
#include "utilib/fortran_format.hpp"

#include <string>
#include <vector>

namespace qx::uff {

std::string free_line(std::span<const fitem> items);
template <class... A> std::string free_line(const A&... a) {
    std::vector<fitem> items;
    (detail::append_items(items, a), ...);
    return free_line(std::span<const fitem>(items));
}

} // namespace qx::uff

#pragma once
// Fixed-length text helpers: the suite's routines often behave by a declared text length (a line cut at
// 80 characters, a name blank-padded to 16), and these keep that behaviour in plain std::string.
#include <cstddef>
#include <string>
#include <string_view>

namespace qx {

// Cut to len or blank-pad to len.
std::string pad_to(std::string_view s, std::size_t len);
// Without trailing blanks (and, with ignore_nul, trailing NULs).
std::string_view trim_right(std::string_view s, bool ignore_nul = false);
// Length up to the last non-blank character (0 for an all-blank text).
std::size_t len_trim(std::string_view s, bool ignore_nul = false);
// Moves the text left over its leading blanks, keeping the length (blank-padded at the end).
void adjust_left(std::string& s);
// Compares as Fortran does: the shorter text counts as blank-padded.
bool blank_equal(std::string_view a, std::string_view b);

} // namespace qx

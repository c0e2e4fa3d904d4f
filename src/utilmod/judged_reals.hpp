#pragma once
// Reals whose readers judge each value's bounds themselves and name the line in their own messages: the
// basis and ECP sets (a set that does not read is then named by its caller) and the atoms of $coord.
#include <cstdint>
#include <string>
#include <string_view>

namespace qx {

// What next_judged_real gives for a word that reads as a number but not as a finite one.
inline constexpr std::int64_t not_finite_word = -2;

// The next word of text as a real, blanked out of text as rdreal does (its length, 0 for no word, -1 for
// a word that is no number, with the word reader's warning). A word such as nan, inf or 1e999 is blanked
// out as well and gives not_finite_word, v untouched, for the reader's own message; any value returned
// is finite (field and where name it should the reading layer refuse it all the same).
std::int64_t next_judged_real(std::string& text, double& v, std::string_view field, std::string_view where);

} // namespace qx

#pragma once
// List-directed ("free format") reads of one item from a text, as the CIF scanner uses them:
// leading blanks are skipped, the item ends at a blank, a comma or a slash, and text after it is ignored.
#include <optional>
#include <string>
#include <string_view>

namespace qx::cifconv {

// One real number; nothing when the text is blank (end of record), starts with a separator
// (a null value, which leaves the variable undefined) or the item is not a number.
std::optional<double> read_free_real(std::string_view text);

// One character item, quoted with ' or " or bare; nothing when the text is blank.
std::optional<std::string> read_free_word(std::string_view text);

} // namespace qx::cifconv

#pragma once
// The lines of a text file (without their line ends; a carriage return before one is dropped).
#include <string>
#include <vector>

namespace qx::uff {

// exists tells whether the file could be opened; with cut > 0 each line is cut to that many characters,
// as a fixed-length record reads it.
std::vector<std::string> read_text_lines(const std::string& file, bool& exists, std::size_t cut = 0);

} // namespace qx::uff

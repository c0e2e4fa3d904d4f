#pragma once
// The lines of a text file (without their line ends; a carriage return before one is dropped).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qx::uff {

// Calls fn with each line of file in turn; with cut > 0 each line is cut to that many characters as a
// fixed-length record reads it, and the rest of a long line is passed over without being held, so that a
// file without line ends costs no memory. Reading ends after limit bytes. False when the file cannot be
// opened.
bool for_each_line(const std::string& file, std::size_t cut, const std::function<void(std::string&)>& fn,
                   std::uintmax_t limit = UINTMAX_MAX);

// exists tells whether the file could be opened; cut as for for_each_line.
std::vector<std::string> read_text_lines(const std::string& file, bool& exists, std::size_t cut = 0);

} // namespace qx::uff

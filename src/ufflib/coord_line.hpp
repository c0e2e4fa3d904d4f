#pragma once
// One data line of $coord: three reals (bohr) then the atom label, in free layout.
#include <cstdint>
#include <string>
#include <string_view>

namespace qx::uff {

// Reads the number that starts at or after position (counted from 1) and ends before the next blank or
// at end; position then points just after it. A token that is not a number, or not a finite one, stops
// the run; in names the group (and file) for that message.
double getnumber(std::string_view line, std::int64_t& position, std::int64_t end, std::string_view in = "$coord");

// Splits a coordinate line into x, y, z and the label: the six characters from the first non-blank one
// after z, blank-padded to label_length. A line with fewer than three numbers or without a label stops
// the run with a message naming the line.
void acz(std::string_view line, std::string& label, double& x, double& y, double& z,
         std::size_t label_length = 8, std::string_view in = "$coord");

} // namespace qx::uff

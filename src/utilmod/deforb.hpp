#pragma once
// Orbital lists per irreducible representation, one line per list, as the occupation groups, the
// individual orbital shifts and the SAO deletion group hold them:
//     a1 1-3,5 ( 2 )        b2 4 ( 1/2 )        e 1 -4
// Orbital j of irrep i has the global position offset(i) + j, offset(i) the sum of the MO counts of
// the irreps before i. Flag and value arrays hold global position k at element k - 1.
#include "utilib/finite_numbers.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace qx {

// Finds the irrep whose label (cut at its first blank, with one blank appended) begins the line after
// left-justifying it, so that e does not match e'. ioff = offset of that irrep (-1 when no label
// matches), ifirst..ilast = 1..n(i); the label word is blanked on the line.
void irgrep(std::string& line, std::int64_t nirrep, std::span<const std::int64_t> nmo,
            std::span<const std::string> labels, std::int64_t& ioff, std::int64_t& ifirst,
            std::int64_t& ilast);

// Reads the list lines of one group from unit, which stands just after the group line. Each line
// clears the flags of its irrep, marks the orbitals it names with 1 and stores its value (defval when
// the line gives none) for them; other orbitals keep their values. iprint > 0 echoes the lines.
// status: 0 a '$' line ended the group (the unit is left on it), 1 a line began with no irrep label
// (the unit is left on it; a warning when it was the first data line), 3 end of file.
// A malformed list stops with " fatal <deforb> error ", and a value that is no finite number (NaN, an
// infinity, 1e999) stops the run too; both name the line by its number in the group (the group's name
// given by the caller) and the file. A caller whose values have a narrower domain than the finite
// numbers gives it with the name of the value; a listed value outside it stops the run the same way.
void deforb(std::int64_t unit, std::int64_t nirrep, std::span<const std::int64_t> nmo,
            std::span<const std::string> labels, std::span<std::int64_t> iflag, double defval,
            std::span<double> values, std::int64_t iprint, std::int64_t& status, std::string_view group = "",
            const number_domain& d = number_domain::finite(), std::string_view field = "");

} // namespace qx

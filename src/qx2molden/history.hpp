#pragma once
// The optimisation history of $grad: the check of its cycles, and the sections [GEOCONV] and
// [GEOMETRIES] XYZ.
#include <cstdint>
#include <string>
#include <vector>

namespace qx::molden {

// The lines of the data group key (with its trailing blank, so longer names do not match) in the file that
// holds it (the control file or the file its "file=" reference names). found is false when it is missing;
// closed is false when the file ends before the line that begins with "$" after it. located is false when
// the search for the file that holds the group failed (a "file=" reference to a missing file or to one
// without the group, or no group at all); with report the search says why on standard output.
struct group_lines {
    std::string file;
    bool located = false, found = false, closed = false;
    std::vector<std::string> body; // the lines after the group line, up to the next "$" line
};
group_lines read_group(const std::string& control, const std::string& key, bool report = false);

struct grad_scan {
    std::int64_t ncycles = 0, lastcycle = 0, ierr = 1;
};
// Counts the cycles of the group, each to be followed by exactly nlines body lines; messages on standard
// output.
grad_scan getgrd(const std::string& control, std::int64_t nlines, const std::string& key = "$grad ");

// Appends [GEOCONV] and [GEOMETRIES] XYZ from $grad to out: nothing when a cycle line is broken, the sections
// up to the broken cycle when its atoms are (the reason on standard output).
void geowrt(std::string& out, std::int64_t natoms, const std::string& control);

} // namespace qx::molden

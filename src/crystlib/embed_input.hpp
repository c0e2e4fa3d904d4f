#pragma once
// The $embed input of a cluster embedded in periodic point charges: the periodicity, the unit cell, the
// cell content (point-charge sites) and the cluster atoms treated explicitly. The group may stand in the
// control file or in a file its group line names with "file=". Layout (keywords in lower case, one item
// per line, blank lines and lines starting with '#' ignored):
//
//   $embed
//     periodic 3                          number of periodic directions: 1, 2 or 3 (x, then y, then z)
//     cell
//       a b c alpha beta gamma            lengths in bohr, angles in degrees
//     content
//       label x y z charge                one site per line: label (at most 10 characters), Cartesian
//       ...                               position in bohr, charge
//     end
//     cluster
//       label x y z                       one cluster atom per line, Cartesian position in bohr
//       ...
//     end
//
// The content of one cell must be charge neutral.
#include <array>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace qx {

struct embed_dims {
    std::int64_t nper = 0, ncontent = 0, ncluster = 0;
};

struct embed_data {
    std::int64_t nper = 0;
    std::array<double, 6> cell{}; // a, b, c (bohr), alpha, beta, gamma (degrees)
    std::vector<std::string> labels; // 10 characters each, blank-padded
    std::vector<double> charges;
    std::vector<double> content; // 3 per site
    std::vector<double> cluster; // 3 per cluster atom
};

// The counts of $embed, after printing its parameters on out. Stops with "Invalid periodicity" (missing
// or outside 1..3), "Number of point charges = 0", or a message naming a line it cannot read.
embed_dims rdembdim(std::string_view control, std::ostream& out);

// The whole group, checked against the counts of rdembdim; stops with "The system is not charge neutral"
// when the content charges of one cell do not add up to zero (within 1.0e-6).
embed_data rdembed(std::string_view control, const embed_dims& dims);

} // namespace qx

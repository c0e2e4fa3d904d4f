#pragma once
// The periodic point-charge environment of an embedded cluster ($embed) as an explicit list of point
// charges about the molecule, written as the group $periodic_point_charges into its data file (by default
// "pccoord"), with the control file pointing at that file.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "utilmod/sys_struct.hpp"

namespace qx {

// The $embed data this needs: periodicity, cell (a, b, c in bohr; alpha, beta, gamma in degrees), the cell
// content (labels of at most 10 characters, charges, Cartesian positions in bohr) and the cluster atoms.
//
//   $embed
//     periodic 3
//     cell
//       a b c alpha beta gamma
//     content
//       label x y z charge
//       ...
//     end
//     cluster
//       label x y z
//       ...
//     end
struct embed_data {
    std::int64_t nper = 0;
    std::array<double, 6> cell{};
    std::vector<std::string> labels;
    std::vector<double> charges, content; // content: 3 per site
    std::vector<double> cluster;          // 3 per cluster atom
};

// Reads and prints $embed. Stops with "Invalid periodicity", "Number of point charges = 0" or "The system
// is not charge neutral", or with a message naming an unreadable line.
embed_data rdembed(std::string_view control, std::ostream& out);

// The charge lines of the environment: the cell content translated by the lattice vectors over the cell
// range that covers the box (per direction the window given by xrange/yrange/zrange, else the molecule's
// extent widened about its centre by boxfac, 1.5 by default), sites outside a window or within 0.1 bohr of
// a cluster atom left out.
struct periodic_charge {
    std::array<double, 3> r{};
    double q = 0.0;
    std::string label;
};
struct periodic_options {
    std::array<bool, 3> window{};
    std::array<double, 3> lo{}, hi{};
    bool boxfac_given = false;
    double boxfac = 1.5;
};
periodic_options read_periodic_options(std::string_view line);
std::vector<periodic_charge> periodic_charges(const embed_data& e, const structure& mol, const periodic_options& o);

// The whole step: rewrites the data file's group (and the control file's reference to it).
void pccrdxyz(const structure& mol, std::string_view control, std::ostream& out);

} // namespace qx

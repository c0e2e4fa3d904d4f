#pragma once
// The periodic point-charge environment of an embedded cluster ($embed) as an explicit list of point
// charges about the molecule, written as the group $periodic_point_charges into its data file (by default
// "pccoord"), with the control file pointing at that file.
#include <array>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "crystlib/embed_input.hpp"
#include "utilib/quantity.hpp"
#include "utilmod/sys_struct.hpp"

namespace qx {

// A charge line gives the position (bohr) and the charge in f10.4, a layout the programs that read the
// group expect: a position or a charge outside -9999.99995 < v < 99999.99995 would be written as
// asterisks. The windows bound the positions and are read in the same domain.
inline const quantity periodic_charge_position{"position", number_domain::finite(), "f10.4"};
inline const quantity periodic_charge_value{"charge", number_domain::finite(), "f10.4"};

// The factor the molecule's box is widened by, in the f10.4 of the group line; a factor that field would
// write as 0.0000 or as asterisks takes the exponent form with seventeen digits, which the next run reads
// back as the factor this one had (PeriodicCharges.WrittenOptionsReadBackAsTheyWere).
inline const quantity periodic_box_factor{.name = "boxfac",
                                          .domain = number_domain::positive(),
                                          .descriptor = "f10.4",
                                          .wider = "es24.16e3",
                                          .fallback = 1.5};

// The options of the $periodic_point_charges group line: explicit Cartesian windows (bohr) per direction
// ("xrange lo hi", "xrange=lo,hi", ...) and the box factor ("boxfac=1.5").
struct periodic_options {
    std::array<bool, 3> window{};
    std::array<double, 3> lo{}, hi{};
    bool boxfac_given = false;
    double boxfac = periodic_box_factor.default_value();
};
// file: where the line stands, for the refusal of a bound that is no finite number or out of order.
periodic_options read_periodic_options(std::string_view line, std::string_view file = "control");
// The new group line that carries the options on: the windows, then boxfac when it was given.
std::string periodic_group_line(const periodic_options& o);

struct periodic_charge {
    std::array<double, 3> r{};
    double q = 0.0;
    std::string label;
};
// The charge lines of the environment: the cell content (wrapped into the cell) translated by whole
// lattice vectors over the cells that cover the box (per direction the window, else the molecule's extent
// widened about its centre by boxfac), sites outside a window or within 0.1 bohr of a cluster atom left
// out. Only the periodic directions are translated.
std::vector<periodic_charge> periodic_charges(const embed_data& e, const structure& mol, const periodic_options& o);

// The whole step: reads $embed, replaces the group in its data file (the file that already holds it, else
// "pccoord" beside the control file) and makes the control file refer to that file. A file named by
// "file=" that does not hold the group is left untouched.
void pccrdxyz(const structure& mol, std::string_view control, std::ostream& out);

} // namespace qx

#pragma once
// The topology file: the neighbour and term lists and the charges of a run as text, so that a later
// run (or the user) can reuse or edit them.
#include "ufflib/topology.hpp"
#include "utilib/quantity.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace qx::uff {

// The numbers of the topology file, each with the field the writer puts it in (lengths and distances in
// bohr, angles in degrees). The reader takes a value only where its field holds it, so that what one run
// writes the next reads back; the writer stops on a value its field cannot hold. A bond order enters its
// bond's rest length through its logarithm and is positive: 1e308 or 4e-320 would give the bond a
// negative or a hundredfold rest length; the field keeps it within 5e-7 < order < 1000.
inline const quantity bond_order{"bond order", number_domain::positive(), "f10.6"};
inline const quantity bond_length{"bond length", number_domain::non_negative(), "f10.6"};
inline const quantity bond_angle{"angle", number_domain::finite(), "f10.2"};
inline const quantity torsion_row_angle{"torsion angle", number_domain::finite(), "f12.8"};
inline const quantity inversion_angle{"inversion angle", number_domain::finite(), "f8.3"};
inline const quantity pair_distance{"distance", number_domain::non_negative(), "f8.3"};
inline const quantity partial_charge{"charge", number_domain::finite(), "f10.5"};
inline const quantity* const topology_quantities[] = {&bond_order,        &bond_length,     &bond_angle,
                                                      &torsion_row_angle, &inversion_angle, &pair_distance,
                                                      &partial_charge};

// The file text of the lists and charges q (angles written in degrees).
std::string topology_text(const topology& top, const std::vector<double>& q);
// Writes the file, replacing an existing one; an unwritable file stops the run.
void outtopo(const std::string& file, const topology& top, const std::vector<double>& q);

// The index of the line after the first line whose first 80 characters contain key; without such a
// line the run stops.
std::size_t rdhead(const std::vector<std::string>& lines, std::string_view key);

// Reads every list and the charges back (with |modus| = 2 the nxtnei12 section is not read). A missing
// section, a malformed number, or contents that do not fit natoms atoms and the capacities of top stop
// the run with a message naming the file. top must be allocated for natoms atoms.
void intopo(const std::string& file, std::int64_t modus, topology& top, std::vector<double>& q);

// Reads only the nxtnei12 section (full, or counts-only where the neighbours are chosen by distance)
// and builds the bond list from it.
void rdnxt12(const std::string& file, bool countsonly, const double* xyz, topology& top);

// True when the nxtnei12 section has the counts-only form (a -9 line after the first atom's line).
bool counts_only_topology(const std::string& file);

} // namespace qx::uff

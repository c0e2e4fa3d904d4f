#pragma once
// The topology file: the neighbour and term lists and the charges of a run as text, so that a later
// run (or the user) can reuse or edit them.
#include "ufflib/topology.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace qx::uff {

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

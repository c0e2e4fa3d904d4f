#pragma once
// Periodic-table place, bonded neighbours and UFF types of the atoms.
#include "ufflib/topology.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qx::uff {

struct atom_types;

// Two-character lower-case symbol at table position p (1..140; one-letter symbols end in '_', empty
// positions are blank) and its covalent radius in pm (0 where there is no element).
std::string_view element_symbol(std::int64_t p);
double covalent_radius(std::int64_t p);
// Table position of the element of a label (first two characters, a blank second read as '_'); 0 when
// it names no element.
std::int64_t element_position(std::string_view label);

// gpnr of every atom from its label; an unknown element stops the run.
void getgp(topology& top, const std::vector<std::string>& labels);
// Bonded neighbours from distances and covalent radii scaled by dfac (interactive: then repaired by the
// answers read from in to the questions on out), then the bond list.
void getnxt12(topology& top, const double* xyz, double dfac, bool interactive,
              const std::vector<std::string>& labels, std::istream& in, std::ostream& out);
// The bond list (i < h, current lengths) from the 1-2 neighbour lists; more than nbondmx bonds stop.
void bond_list_from_neighbours(topology& top, const double* xyz);
// Type names from element, neighbour count and group, for labels that name only the element.
void autouff(topology& top, const std::vector<std::string>& labels);
// Type indices; incomplete names become the full name of the entry found.
void atomtype(topology& top, const atom_types& types);
// The bond analysis summary.
std::string boana(const topology& top, const std::vector<std::string>& labels);

} // namespace qx::uff

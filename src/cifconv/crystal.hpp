#pragma once
// Crystal expansion: all atoms of one unit cell, molecules made whole across the cell faces,
// and the control and coordinate files of a periodic calculation.
#include "cifconv/cif_reader.hpp"
#include "utilib/quantity.hpp"

#include <array>
#include <filesystem>
#include <string>
#include <vector>

namespace qx::cifconv {

// The numbers of the two files written, each with the field it is written in: the cell lengths in bohr
// and the angles in degrees on the $cell line of control, the atom positions in bohr in coord. A cell
// whose lengths or atoms the fields cannot hold is refused before anything is written: the fields would
// be asterisks or zeros that no reader takes back.
inline const quantity cell_length_bohr{"cell length", number_domain::positive(), "f17.10"};
inline const quantity cell_angle{"cell angle", number_domain::positive().below(180.0), "f9.3"};
inline const quantity coord_position{"coordinate", number_domain::finite(), "f20.14"};
inline const quantity* const cifconv_quantities[] = {&cell_length_bohr, &cell_angle, &coord_position};

using vec3 = std::array<double, 3>;

struct lattice {
    vec3 a{}, b{}, c{}; // Angstrom; A along x, B in the xy plane
};

struct expanded_atom {
    std::string symbol; // two characters as read
    double radius = 0.0;
    vec3 r{}; // fractional while the cell is filled, Cartesian (Angstrom) afterwards
};

// Two images of the fill closer than this (Angstrom, nearest periodic copy) are one atom. Real atoms are
// never this close (the shortest bond, in H2, is 0.74 A), while images of a site on a symmetry element
// whose coordinates are given to few decimals differ by far less.
inline constexpr double duplicate_tolerance = 0.5;

// Lattice vectors of the cell; stops when the six parameters describe no cell.
lattice lattice_vectors(const crystal_input& in);

vec3 to_cartesian(const lattice& cell, const vec3& f);

// Every symmetry image of every site inside the cell, in fractional coordinates (with the 1e-9 shift
// that makes a coordinate of 0 count as inside and 1 as outside), duplicates removed.
// Sites are first reduced into the cell. A species dropped because another site's image holds its
// position is reported in `warnings` (one line per pair of sites), when given.
std::vector<expanded_atom> fill_cell(const crystal_input& in, const lattice& cell,
                                     std::vector<std::string>* warnings = nullptr);

// Cartesian atoms of the filled cell, each moved to the lattice image nearest to an atom placed before
// (in units of the two radii, other cells penalised by 0.1), in placement order, with their mean
// position at the cell centre.
std::vector<expanded_atom> whole_molecules(std::vector<expanded_atom> fractional, const lattice& cell);

// Contents of "control" and "coord". coord_text stops when a position lies beyond its field (atoms
// from 52917 Angstrom on, or below -5291 Angstrom, in a cell that large).
std::string control_text(const crystal_input& in);
std::string coord_text(const std::vector<expanded_atom>& atoms);

} // namespace qx::cifconv

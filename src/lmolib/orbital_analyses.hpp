#pragma once
// The orbital analyses the property driver calls: localisation (lmolib/localize.hpp), natural orbitals and
// corresponding spin orbitals of the calculation; the wave-function export is lmolib/wfn_export.hpp.
// The driver calls them only when they are asked for.
#include <iosfwd>
#include <string_view>

#include "calculation/calculation.hpp"
#include "lmolib/later_analyses.hpp"
#include "lmolib/localize.hpp"
#include "lmolib/natural_orbitals.hpp"

namespace qx {

// The input of the natural-orbital step for the total density of a calculation (analysis mode; the
// files natural and naoscr in its directory).
mknatu_input natural_orbital_input(const calculation& c);

// $natural orbitals: the NOs of the total density with their protocol, <S*S>, the printout and the groups
// $natural orbitals and $natural orbital occupation.
void natural_orbitals(const calculation& c, std::ostream& out);

// $correspond (one irrep, unrestricted): the CSO protocol; with files the CSOs over the Cartesian
// functions go to cso_al and cso_be in the calculation directory and the control file refers to them.
// options: columns 12 to 80 of the request line as the analysis driver found it ("svd" there picks the
// SVD type).
void corresponding_orbitals(const calculation& c, std::string_view options, bool files, std::ostream& out);


} // namespace qx

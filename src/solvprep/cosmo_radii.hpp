#pragma once
// The cavity radii of solvprep: the radius definition menu over the radii of the installation's
// radii.cosmo, the groups of atoms with one element and one radius, and the $cosmo_atoms group written
// from them.
#include "cosmolib/cosmoatodef.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qx::solvprep {

inline constexpr std::size_t n_slots = 95; // hydrogen to plutonium, then the dummy centre "q"

// The two tables of radii.cosmo (bohr, -1 where the file has none), indexed by slot - 1.
struct radius_tables {
    std::array<double, n_slots> optimised;
    std::array<double, n_slots> any;
    radius_tables() {
        optimised.fill(-1.0);
        any.fill(-1.0);
    }
};

// Reads $QUIVRDIR/parameter/radii.cosmo (both tables empty, after a note, when there is none).
radius_tables load_radius_tables();

// Empty radius data of n atoms: no groups, no radii.
cosmo_atom_radii no_radii(std::int64_t n);
// After the $cosmo_atoms reader: atoms left pending count as without radius, and the groups are rebuilt
// with the menu's rule (one element and one radius per group, numbers without gaps, read order kept).
void settle_radii(std::span<const std::string> symbols, cosmo_atom_radii& r);

// Puts atom k, which has just received its radius, into the group of its element and radius.
void searchlst(std::int64_t k, std::span<const std::string> symbols, cosmo_atom_radii& r);
// Takes atom k out of its group before its radius changes.
void outlst(std::int64_t k, cosmo_atom_radii& r);
// The group table.
void wrtlst(std::span<const std::string> symbols, const cosmo_atom_radii& r);

// The radius definition menu; returns when every atom has a radius. The element-type stop ends the run.
void setcosrad(std::span<const std::string> symbols, cosmo_atom_radii& r);

// The $cosmo_atoms group.
std::string writcosrad(std::span<const std::string> symbols, const cosmo_atom_radii& r);

} // namespace qx::solvprep

#pragma once
// Reader of the $cosmo_atoms group: COSMO cavity radii for lists of atoms.
//
// One or more atom lines (an element symbol, an index list such as 1-3,5 and a backslash as the last
// item, which continues the list on the next line) followed by one radius line ("radius=  1.7200")
// (Ångström) form a radius group. Each radius line that is read opens the next group number; its atoms
// are chained in ascending order through next (the last one holding n + 1).
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qx {

// The per-atom state the reader fills (atoms counted from 1, stored at index k - 1).
struct cosmo_atom_radii {
    std::int64_t ngroups = 0;        // radius lines read
    std::vector<std::int64_t> first; // first atom of each group (grows with the groups)
    std::vector<std::int64_t> next;  // 0 not named, -1 named but no radius line yet, else the chain
    std::vector<std::int64_t> group; // group of each atom
    std::vector<double> radius;      // bohr
    std::int64_t nwithout = 0;       // atoms without radius
};

// Reads $cosmo_atoms from the open control file on unit. symbols are the atoms' element symbols as the
// structure holds them (lower case; only the first two characters count). The caller passes next all 0
// and nwithout = n. status: 0, or 1 after a group it cannot read (the groups completed before it stay).
// Without the group nothing changes.
void cosmoatodef(std::int64_t unit, std::int64_t n, std::span<const std::string> symbols, cosmo_atom_radii& r,
                 std::int64_t& status);

} // namespace qx

#pragma once
// Symmetry-equivalent atoms of the declared point group: which atom each operation maps every atom
// onto, and which atoms are unique.
#include <cstdint>
#include <string>
#include <vector>

namespace qx::uff {

struct symmetry_atoms {
    std::int64_t ntrans = 0;
    std::vector<double> symop;        // 9 x ntrans operation matrices
    std::vector<std::int64_t> ict;    // natoms x ntrans: image of atom a under operation g
    std::vector<std::int64_t> ictred; // the same, 0 where the image already occurred in the row
    std::vector<std::int64_t> jkseq;  // 2 x natoms: (lowest b < a mapped onto a, lowest operation)
    std::vector<std::int64_t> lieff;  // the unique atoms, increasing
    std::int64_t nuniq = 0, nuniq3 = 0;
};

// Number of operations of the group of a 4-character symbol; an unsupported symbol stops the run.
std::int64_t group_order(const std::string& symbol);

// The tables of the 4-character symbol for the structure (bohr); an unsupported symbol, an error of the
// generators or a structure without the symmetry stops the run.
symmetry_atoms symmetry(const std::string& symbol, double tol, const std::vector<double>& xyz,
                        std::int64_t natoms);

} // namespace qx::uff

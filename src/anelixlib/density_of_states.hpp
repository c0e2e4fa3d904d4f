#pragma once
// Densities of states over the selected MOs, broadened with normalised Gaussians and resolved by angular
// momentum (total, s, p, d, f), written as the text files dos (one spin set) or dos_alpha, dos_beta,
// dos_a+b and dos_a-b (two).
#include <cstdint>
#include <string>
#include <vector>

#include "anelixlib/population.hpp"

namespace qx {

struct dos_grid {
    double emin = 0.0, step = 0.0, a = 0.0, b = 0.0;
    std::int64_t npoints = 0, half_window = 0, nsets = 1;
    std::vector<double> dos; // 5 values per point, point by point, set after set
};

// The grid of the flagged orbitals (energies above -100 hartree set its lower end) widened by three
// widths, with the options width=, range= and points= of the option text. A width that is not positive
// and points=0 are refused: they leave no grid to put a Gaussian on.
dos_grid dosdef(const pop_orbitals& orb, const std::string& option_text,
                const std::vector<std::int64_t>& selection);

// Adds one orbital of energy e with its Mulliken populations (one block of the layout) over the selected
// atoms to spin set s (1 or 2).
void dossum(dos_grid& g, const pop_layout& lay, const std::vector<double>& block,
            const std::vector<std::int64_t>& atom_selection, double e, std::int64_t s);

// Writes the files into the working directory with the option text as header.
void doswrt(const dos_grid& g, const std::string& option_text);

} // namespace qx

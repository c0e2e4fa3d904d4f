#pragma once
// Thinning out the conformers of a working molecule by energy, by geometric similarity and by count,
// with the energy list kept in step with what remains.
#include "conformers/conformers.hpp"

namespace qx::rotamex {

// Removes every conformer more than `threshold` above the lowest energy among the first N entries
// (N = conformers held); returns the id of that lowest conformer (the first of equal lowest ones).
int energyclustering(RDKit::RWMol& mol, const energy_list& energies, double threshold, bool verbose);

// Of every pair of conformers whose aligned RMSD (all atoms) is below `threshold`, removes one: the
// later, or with energies the higher one (by more than 1e-5). Probes are moved rigidly onto their
// references; those moves stay in the coordinates.
void rmsdclustering(RDKit::RWMol& mol, const energy_list& energies, double threshold,
                    bool use_energies, bool verbose);

// Keeps the `keep` lowest-energy conformers (stable order among equal energies).
void keeplowestconformers(RDKit::RWMol& mol, const energy_list& energies, int keep);

// One entry per remaining conformer, in conformer order; 0.0 for an id the list does not hold.
energy_list matchconformerenergies(const RDKit::ROMol& mol, const energy_list& energies);

} // namespace qx::rotamex

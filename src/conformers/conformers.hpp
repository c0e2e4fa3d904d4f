#pragma once
// Making and minimising the conformers of one molecule: how many to ask for, the distance-geometry
// embedding of the working molecule and the force-field minimisation that yields the energy list.
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace RDKit {
class ROMol;
class RWMol;
} // namespace RDKit

namespace qx::rotamex {

// (conformer id, energy in kcal/mol after minimisation), in conformer order.
using energy_list = std::vector<std::pair<int, double>>;

enum class force_field { uff, mmff94 };

// The force field a (upper-cased) name on the command line asks for: "UFF", or "MMFF" and its
// explicit variant name "MMFF94". Any other name is refused (nullopt) rather than quietly run as UFF.
std::optional<force_field> force_field_from_name(const std::string& name);

// 50 conformers up to 7 rotatable bonds, 200 for 8 to 12, 300 beyond.
int estimateconformercount(int rotatable_bonds, bool verbose);

// Copies the molecule, adds every hydrogen as an explicit atom and embeds the requested number of
// conformers; the result may hold no conformer.
std::unique_ptr<RDKit::RWMol> embedconformers(const RDKit::ROMol& input, int conformers, int seed,
                                              int position, int threads, bool use_etkdg,
                                              bool verbose);

// Minimises every conformer in place with a force field set up on that conformer's own geometry and
// returns the energy of each minimised conformer, recomputed with a field set up on the final
// geometry. nullopt when the force field cannot be set up for the molecule (MMFF94 atom types or
// parameters missing); the conformers are then left as they are.
std::optional<energy_list> optimiseconformers(RDKit::RWMol& mol, const std::string& force_field_text,
                                              force_field field, int threads, bool verbose);

} // namespace qx::rotamex

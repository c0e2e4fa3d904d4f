#pragma once
// The SD output of a run: written to a scratch file beside the output and renamed over it at the end,
// so that a failed run leaves no half-written file under the output name; every write is checked.
// Outputs that are not regular files (a device such as /dev/null) are written in place.
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace RDKit {
class ROMol;
class SDWriter;
} // namespace RDKit

namespace qx::rotamex {

class sd_output {
  public:
    // Opens the scratch file; false when it cannot be created (the message is left to the caller).
    bool open(const std::string& name);
    // Writes one record with the coordinates of one conformer; false on a write error.
    bool write(const RDKit::ROMol& mol, int conf_id);
    // Flushes the file to disk and renames it over the output; false on an error, which removes it.
    bool commit();
    // The system's text of the last error ("No space left on device").
    const std::string& error() const { return error_; }
    ~sd_output();

  private:
    std::filesystem::path target_, scratch_; // scratch_ empty when written in place
    std::ofstream stream_;
    std::unique_ptr<RDKit::SDWriter> writer_;
    std::string error_;
    bool done_ = false;
};

// Fragments of one molecule (the ions of a salt, the partners of a dimer) are embedded each on its own
// and centred at one point, so that they lie on top of each other. Before a record is written they are
// moved apart rigidly along x: each fragment begins `fragment_gap` beyond the end of the ones before and
// is centred on the first in y and z, so no two atoms of different fragments are closer than the gap.
// The energy, which leaves out the interactions between fragments, is unchanged. Returns the number of
// fragments.
inline constexpr double fragment_gap = 3.0; // Angstrom
unsigned int place_fragments_apart(RDKit::ROMol& mol, int conf_id);
unsigned int fragment_count(const RDKit::ROMol& mol);

// Whether two names refer to one existing file (the same file under another name or link counts).
bool same_file(const std::string& a, const std::string& b);

} // namespace qx::rotamex

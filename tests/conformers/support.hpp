#pragma once
// Helpers of the rotamex tests: a scratch directory, running the program, and fresh force-field
// energies and geometry checks computed directly with RDKit.
#include <GraphMol/ROMol.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace qx::rotamex::test {

// A fresh empty directory, removed with everything in it at the end of the test.
class scratch_dir {
  public:
    scratch_dir();
    ~scratch_dir();
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    void write(const std::string& name, const std::string& text) const;

  private:
    std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& p);

struct run_result {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs rotamex with the given arguments in `dir` and collects its streams and exit status; with a file
// size limit (bytes), writing a file beyond it fails as on a full disk.
run_result run_rotamex(const scratch_dir& dir, const std::vector<std::string>& args,
                       long file_size_limit = -1);

// Every record of an SD file, hydrogens kept.
std::vector<std::unique_ptr<RDKit::ROMol>> read_sd(const std::filesystem::path& p);

// Total energy of one conformer from a force field freshly set up on it (MMFF94 or UFF, non-bonded
// cut-off 10.0, separate fragments ignored).
double fresh_mmff94_energy(RDKit::ROMol& mol, int conf_id = -1);
double fresh_uff_energy(RDKit::ROMol& mol, int conf_id = -1);

// Smallest distance between two atoms of a conformer, in Angstrom.
double shortest_distance(const RDKit::ROMol& mol, int conf_id = -1);

} // namespace qx::rotamex::test

#pragma once
// Frozen-density-embedding matrix files: text files of one number per line, first line "m nb" (elements of
// one block, number of blocks 1 or 2), then block 1 (packed lower triangle row by row), and with two blocks
// an empty line, block 2 and an empty line. A run writes one file per subsystem (stem.1.mat, stem.2.mat);
// a later run reads the KXC file into the Fock matrices and adds the ZJ file to H.
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace qx {

// Writes the combination (1: M1, 2: M1 - M3, 3: M1 + M2 - M3, 4: M1 + M2, other: 0) of the nmat packed
// matrices of n elements as the two subsystem files; shell_atom (1-based) and shell_offset (functions
// before each shell) tell the subsystems apart.
void fde_write(const std::string& stem, std::int64_t ifde_atom, std::int64_t n, std::int64_t nmat,
               const std::vector<double>& m1, const std::vector<double>& m2, const std::vector<double>& m3,
               std::int64_t selector, const std::vector<std::int64_t>& shell_atom,
               const std::vector<std::int64_t>& shell_offset, std::ostream& out);

// vkxc (n * nmat) from the file; a missing file leaves zeros (with a notice).
void fde_read_kxc(std::int64_t n, std::int64_t nmat, std::vector<double>& vkxc, const std::string& file,
                  std::ostream& out);

// Adds block 1 of the file to the packed H of n elements.
void fde_zjadd(std::int64_t n, std::vector<double>& h, const std::string& file, std::ostream& out);

// Replaces the first of the four n-value records of an unformatted point-data file by v.
void fde_field(std::int64_t n, const std::vector<double>& v, const std::string& file);

} // namespace qx

#pragma once
// Frozen-density embedding: the settings of $fde and $fde-input and the matrices of one run. The atoms
// before ifde_atom form the first subsystem, the others the second. Modes: 0 off, 1 read (the KXC matrix
// goes into every Fock matrix, the ZJ matrix once into H), 2 rw (read and write), 3 write (the run's own
// matrices are kept and written per subsystem).
//
// $fde read | rw n | write n           (n: first atom of the second subsystem)
// $fde-input kxc file=<name> zj file=<name>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "pdummylib/mpiparam.hpp"

namespace qx::fde_data {

struct fde_record {
    std::int64_t ifde = 0, ifde_atom = 0;
    std::vector<double> vkxc, vjxc, vkin, vzj;
    std::int64_t kinfun = 0;
    std::string kxcfile = "/ uninitialized kxcfile /";
    std::string jzfile = "/ uninitialized jzfile /";
};

// Mode, first atom and file names from the control file; prints the mode.
void fde_read(const std::string& control, const type_mpiparam::mpiparam& p, std::int64_t natoms,
              std::int64_t& ifde, std::int64_t& ifde_atom, std::string& kxcfile, std::string& jzfile,
              std::ostream& out);
// The matrices of the mode (n elements of one packed matrix, nmat blocks), zeroed.
void allocate_fde(fde_record& f, std::int64_t n, std::int64_t nmat);
void deallocate_fde(fde_record& f);
// One SCF iteration: keeps F1 (p) or F2, minus X when s, for writing (modes 2, 3), and adds the KXC
// matrix to F1 (p) or F2 (modes 1, 2).
void fde_jxc(fde_record& f, bool p, std::vector<double>& f1, std::vector<double>& f2, bool s,
             const std::vector<double>& x, std::int64_t n, std::int64_t nmat);

} // namespace qx::fde_data

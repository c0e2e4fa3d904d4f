#pragma once
// The basis-set library below the installation directory ($QUIVRDIR/basen, jbasen, ...): its
// directories, the search of one set by nickname and the fetch of the sets a control file lacks.
#include "utilmod/basis_set.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace qx {

struct syslibs {
    std::string dir, basen, basold, jbasen, jkbasen, cbasen, cabasen, xbasen, structures, contents, laplace;
};
// The library directories under quivrdir(). status 0 success, 1 no directory (QUIVRDIR unset or blank and
// no share/ beside the program), 2 library not found and QUIVRWINDIR unset or blank.
void getsyslibs(syslibs& libs, std::int64_t& status);

// Searches one set for basis entry `entry` of b (group keyword of glen significant characters), first
// in the file holding the group in the control file, then in the library's element file. status 1 found
// and read, -1 otherwise. pass 1 counts (recording the file in filename), pass 2 reads from it.
void getbas(std::string_view group, std::int64_t glen, std::int64_t quiet, std::int64_t& status, std::int64_t pass,
            basis& b, std::int64_t entry, std::int64_t& ncont, std::int64_t& nprim, std::string_view cntrl,
            std::string_view nickname, std::string& found_name, std::string_view libpath, std::string& filename,
            std::int64_t unit, std::int64_t logunit);

// Fetches the sets of one basis kind that $atoms names and the control file lacks, writes the kind's
// group into basis, cobasis or auxbasis and refers the control file to it.
void rdbaslib(std::string_view kind, std::string_view cntrl, std::span<const std::string> symbols, std::int64_t natoms);

// What rdbasisset reads and how it shapes the record.
struct rdbasisset_args {
    std::string_view cntrl = "control";   // control file
    std::string_view kind = "basis";      // basis kind: the group name without "$" (basis, jbas, cabs, ...)
    std::int64_t natoms = 0;              // atoms of the molecule
    std::span<const std::string> symbols; // their element symbols
    bool lnorm = true;       // normalise the contractions and scale the exponents
    std::int64_t lmxp1 = 7;  // largest l + 1 the caller accepts (a larger one stops the run)
    bool lspher = true;      // spherical SCF functions (else Cartesian)
    bool lsort = true;       // order the shells by l first
    bool llitmax = false;    // apply the litmax limits of $atoms (auxiliary sets) and print them
};

// Builds the basis-set record of one kind (see the reading passes); stops the run on every failure.
void rdbasisset(const rdbasisset_args& args, const mpiparam& mpinodes, basis& b);

} // namespace qx

#pragma once
// The basis-set library below the installation directory ($QUIVRDIR/basen, jbasen, ...): its
// directories, the search of one set by nickname and the fetch of the sets a control file lacks.
#include "utilmod/basis_set.hpp"

#include <cstdint>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>

namespace qx {

struct syslibs {
    std::string dir, basen, basold, jbasen, jkbasen, cbasen, cabasen, xbasen, structures, contents, laplace;
};
// The library directories under quivrdir(). status 0 success, 1 no directory (QUIVRDIR unset or blank and
// no share/ beside the program), 2 library not found and QUIVRWINDIR unset or blank.
void getsyslibs(syslibs& libs, std::int64_t& status, std::ostream& out);

// Which set getbas looks for, where, and how loudly.
struct getbas_args {
    std::string_view group{};    // group keyword ("$basis", "$jbas", ...)
    std::int64_t glen = 0;       // its significant characters
    std::int64_t quiet = 0;      // 0 report a missing set, 1 return silently, 2 also no search log
    std::int64_t pass = 1;       // 1 count (recording the file in filename), 2 read from that file
    std::int64_t entry = 1;      // basis type of b the set is for
    std::string_view cntrl{};    // control file
    std::string_view nickname{}; // "element set-name"
    std::string_view libpath{};  // library directory of the kind
    std::int64_t unit = 0;       // unit the set is read through
    std::int64_t logunit = 6;    // unit of the search log
};

// Searches one set for basis entry `entry` of b, first in the file holding the group in the control
// file, then in the library's element file. status 1 found and read, -1 otherwise; ncont and nprim are
// the running counts of the pass, found_name the name the set was found under.
void getbas(const getbas_args& args, basis& b, std::int64_t& ncont, std::int64_t& nprim,
            std::string& found_name, std::string& filename, std::int64_t& status, std::ostream& out);

// Fetches the sets of one basis kind that $atoms names and the control file lacks, writes the kind's
// group into basis, cobasis or auxbasis and refers the control file to it.
void rdbaslib(std::string_view kind, std::string_view cntrl, std::span<const std::string> symbols,
              std::int64_t natoms, std::ostream& out);

// What rdbasisset reads and how it shapes the record.
struct rdbasisset_args {
    std::string_view cntrl = "control";     // control file
    std::string_view kind = "basis";        // basis kind: the group name without "$" (basis, jbas, cabs, ...)
    std::int64_t natoms = 0;                // atoms of the molecule
    std::span<const std::string> symbols{}; // their element symbols
    bool lnorm = true;                      // normalise the contractions and scale the exponents
    std::int64_t lmxp1 = 7;                 // largest l + 1 the caller accepts (a larger one stops the run)
    bool lspher = true;                     // spherical SCF functions (else Cartesian)
    bool lsort = true;                      // order the shells by l first
    bool llitmax = false; // apply the litmax limits of $atoms (auxiliary sets) and print them
};

// Builds the basis-set record of one kind (see the reading passes); stops the run on every failure.
void rdbasisset(const rdbasisset_args& args, const mpiparam& mpinodes, basis& b, std::ostream& out);

} // namespace qx

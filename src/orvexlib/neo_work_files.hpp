#pragma once
// The work files of the nuclear-electronic SCF: the history of electrons, quantum nuclei and the mixed
// electron-nucleus blocks, named and opened once before the iteration (neoorvexil) and removed with the
// integral files of the run at its end (neormscfl).
#include "utilib/intfil.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace qx {

// Units of the six files the iteration reads and writes throughout: the stored densities of electrons
// and nuclei, their Fock histories and the two mixed electron-nucleus histories.
namespace neo_unit {
inline constexpr std::int64_t dens = 50, nucdens = 49, fock = 60, nucfock = 59, mixefock = 57, mixnfock = 58;
}
// The six units in the order the file routines take them.
inline constexpr std::array<std::int64_t, 6> neo_work_units{neo_unit::dens,    neo_unit::nucdens,
                                                             neo_unit::fock,    neo_unit::nucfock,
                                                             neo_unit::mixefock, neo_unit::mixnfock};

// The sixteen work-file names; each defaults to its key.
struct neo_work_files {
    std::string dens = "dens", nucdens = "nucdens", fock = "fock", nucfock = "nucfock";
    std::string mixefock = "mixefock", mixnfock = "mixnfock";
    std::string dfock = "dfock", nucdfock = "nucdfock", mixedfock = "mixedfock", mixndfock = "mixndfock";
    std::string ddens = "ddens", nucddens = "nucddens";
    // the DIIS history, named only while DIIS is in use
    std::string errvec = "errvec", nucerrvec = "nucerrvec", oldfock = "oldfock", nucoldfock = "nucoldfock";
};

// Names every file from the scratch-file table and places it in the temporary directory under its key;
// with lopen opens the first six (unformatted) on units. A table name holding a directory is refused
// with a warning: these files are overwritten and deleted, so they never go where the control file
// points. Debug level 1 lists the names.
void neoorvexil(bool lopen, const std::array<std::int64_t, 6>& units, neo_work_files& names,
                std::int64_t maxiter, std::int64_t debug, std::int64_t errvec);

// Removes the integral files of table (iosys 1 by name, 2 through their units, other kinds are left)
// and, on the master, the six unit files, ddens, nucddens, the DIIS files when DIIS used them and the
// one-electron file oneint when ioneint is positive.
void neormscfl(std::int64_t ioneint, std::string_view oneint, bool master, const intfil& table,
               std::int64_t errvec, std::int64_t iosys, const std::array<std::int64_t, 6>& units,
               const neo_work_files& names, std::int64_t maxiter);

} // namespace qx

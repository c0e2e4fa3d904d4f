#pragma once
// The six unformatted work files in which the SCF iteration keeps its history between iterations:
// naming and opening them once per run (orvexil) and removing them, with the integral files of the
// semi-direct mode and the one-electron integral file of finite-field runs, at the end of a run whose
// SCF converged and of every analysis-only run (rmscfl). A run that did not converge keeps them, so that
// a restart can read dens and fock back.
#include "utilib/intfil.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace qx {

// Fixed units of the two files the SCF iteration reads and writes throughout.
inline constexpr std::int64_t density_work_unit = 50;
inline constexpr std::int64_t fock_work_unit = 60;

// The work-file names (at most 200 characters each); each defaults to its key.
struct scf_work_files {
    std::string dens = "dens";       // density matrices
    std::string fock = "fock";       // fock matrices
    std::string dfock = "dfock";     // fock matrix (dfmat)
    std::string ddens = "ddens";     // previous density matrix
    std::string errvec = "errvec";   // DIIS error vectors, named only while DIIS is in use
    std::string oldfock = "oldfock"; // fock matrices for DIIS, as errvec
};

// The steps every work file goes through, shared with the work files of other iterations: the name from
// the scratch-file table (the key, with a warning, when the table has none; debug level 1 lists it), the
// temporary directory for a name without a directory part, the unformatted open on a unit, and the
// removal through the unit when it is open on that file (otherwise by name).
void name_file(std::string& name, std::string_view key, std::string_view description, std::int64_t debug);
void place_in_tmpdir(std::string& name, std::string_view key);
void open_work_file(std::int64_t unit, const std::string& name);
void delete_through_unit(std::int64_t unit, const std::string& name);

// Whether the DIIS files errvec and oldfock are in use: DIIS on and at least two DIIS vectors.
bool diis_files_in_use(std::int64_t errvec, std::int64_t maxiter);

// Names the work files from the scratch-file table ($scratch files, read earlier by files()), placing a
// name without a directory in the temporary directory under its key, and with lopen opens dens and fock
// (sequential, unformatted, contents kept) on idens and ifock. Debug level 1 lists the names.
void orvexil(bool lopen, std::int64_t idens, std::int64_t ifock, scf_work_files& names, std::int64_t maxiter,
             std::int64_t debug, std::int64_t errvec);

// Removes the work files by their exact names: the integral files in use in table (iosys 1 by name,
// iosys 2 through their units, other kinds are left), and on the master dens and fock (through their
// units when open), ddens, errvec and oldfock when DIIS used them, and the one-electron integral file
// oneint when the run had electric fields (nfield >= 1). dfock stays.
void rmscfl(std::int64_t nfield, std::string_view oneint, bool master, const intfil& table,
            std::int64_t errvec, std::int64_t iosys, std::int64_t idens, std::int64_t ifock,
            const scf_work_files& names, std::int64_t maxiter);

} // namespace qx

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

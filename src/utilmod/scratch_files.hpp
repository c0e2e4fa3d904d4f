#pragma once
// Where work files go: the table of work-file keys of each program with the user's choices from
// "$scratch files", and the file-specification groups (one file per line with unit=, size=, type=,
// file=) such as "$scfintunit".
#include "pdummylib/mpiparam.hpp" // the table is per process
#include "utilib/intfil.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace qx {

// Program indices of the work-file table.
enum files_program : std::int64_t {
    files_orvex = 1,
    files_grad,
    files_force,
    files_relax,
    files_anelix,
    files_verant,
    files_doriel,
    files_corslope,
    files_shieldex
};

// unit > 0 and prog != 0: sets up the table for program prog (1-9) from "$scratch files" of the file
// control, read on the caller's unit; status = number of keys of the program.
// Otherwise looks key up: path (its size is its declared length, 80 when empty) receives the path and
// status 0, or status 1 when no program was set up or the key is not one of its keys.
void files(std::int64_t unit, std::string_view control, const mpiparam& proc, std::string_view key,
           std::string& path, std::int64_t prog, std::int64_t& status);

// Reads the file-specification group into rec (count rec.nunit, -1 after an error). A need flag of 1
// makes that keyword compulsory on every line. options receives the text after the group name (80
// characters).
void getusf(std::string_view group, intfil& rec, std::int64_t needfile, std::int64_t needsize,
            std::int64_t needunit, std::int64_t needtype, std::string& options, std::string_view control,
            const mpiparam& proc);

// Replaces the group in control by n lines built from the arrays (entries from index 0); a w flag of 1
// writes that field, an entry with active 0 is written commented out. iunit and itmp as for plisch /
// plumm; the temporary unit is one the caller has open.
void wrtusf(std::string_view group, std::span<const std::string> names, std::span<const std::int64_t> sizes,
            std::span<const std::int64_t> units, std::span<const std::string> types, std::int64_t n,
            std::int64_t wfile, std::int64_t wsize, std::int64_t wunit, std::int64_t wtype,
            std::string_view control, std::int64_t iunit, std::int64_t itmp,
            std::span<const std::int64_t> active);

} // namespace qx

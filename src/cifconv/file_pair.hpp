#pragma once
// Replacing "control" and "coord" as a pair.
//
// Both new files are written in full and flushed to disk under scratch names beside the targets,
// ".coord.cif2coord.<pid>" and ".control.cif2coord.<pid>"; the old coord is kept as the hard link
// ".coord.old.cif2coord.<pid>"; then coord is renamed into place, then control. An interruption
// therefore leaves either the old pair or the new pair, with one exception: between the two renames
// the directory holds the new coord beside the old control, and the complete new control waits as
// ".control.cif2coord.<pid>". The next run in the directory finishes that replacement (it renames the
// waiting control into place) and removes every other scratch file of a process that no longer runs,
// before it does anything else. Files of a process that still runs are left alone.
#include <filesystem>
#include <string>

namespace qx::cifconv {

// Completes or discards what interrupted runs left in the directory (see above). Never fails: a file
// that cannot be handled stays for a later run.
void finish_interrupted_runs(const std::filesystem::path& dir);

// Replaces "control" and "coord" in the directory together. A failure leaves both as they were and
// stops with the message of the file that could not be written.
void write_outputs(const std::filesystem::path& dir, const std::string& control, const std::string& coord);

} // namespace qx::cifconv

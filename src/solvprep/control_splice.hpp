#pragma once
// Puts solvprep's new COSMO groups at the top of the control file. The new groups and the old file
// without its $cosmo, $cosmo_atoms, $cosmo_out and $cosmo_correlated groups go to a scratch file beside
// it, which is forced to disk and renamed over the control file: a failed write or rename leaves the
// control file as it was, removes the scratch file and stops the run.
#include <cstddef>
#include <string>
#include <string_view>

namespace qx::solvprep {

// The old text without the four COSMO groups (each group line up to the next line beginning with '$').
std::string without_cosmo_groups(std::string_view text);

void splice_cosmo_groups(const std::string& control, const std::string& scratch, std::string_view groups);

// Test seam: replaces the write of the scratch file (nullptr restores ::write); returns the previous one.
namespace splice_testing {
using write_fn = long (*)(int fd, const void* data, std::size_t size);
write_fn set_write(write_fn fn);
} // namespace splice_testing

} // namespace qx::solvprep

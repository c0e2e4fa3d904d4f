#pragma once
// The vibrational data of a frequency calculation: $vibrational spectrum and $vibrational normal modes.
#include <cstdint>
#include <string>

#include "qx2molden/writer.hpp"

namespace qx::molden {

// Reads the spectrum (nmodes lines; with nmodes other than 3 natoms only the mode number, symmetry and wave
// number) into v; returns 0, or the nonzero status of a failed read after its message. nmodes is the
// $nvibro value when the control file sets it (0 included), else 3 natoms; a value above 3 natoms or
// below 0 stops the run.
int rdfrq(vibrations& v, std::int64_t natoms, std::int64_t nmodes, const std::string& control);
// Reads the normal modes of the nmodes already set in v.
void rdvib(vibrations& v, std::int64_t natoms, const std::string& control);

} // namespace qx::molden

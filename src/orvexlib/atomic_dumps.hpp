#pragma once
// Dumps of a converged atomic run that help to build basis sets: the orbital basis written back as a $basis
// entry with the SCF energy ($dump basis set). The request disarms itself by turning into a comment line.
#include <cstdint>
#include <string_view>

#include "utilmod/basis_set.hpp"

namespace qx {

// $dump basis set: writes the basis types of b (single-primitive contractions with coefficient 1) into the
// file that holds $basis, with the comment "# SCF energy is ..." (and the virial ratio without ECPs), turns a
// $global group of the control file into a comment (the exponents written are scaled already) and the request
// into
// "#$dump basis set". Without a $basis definition it prints a message and changes nothing. The run's basis
// record is left as it is.
void braus(const basis& b, double energy, double virial, std::int64_t necp, std::string_view control);

} // namespace qx

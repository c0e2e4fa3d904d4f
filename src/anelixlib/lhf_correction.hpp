#pragma once
// The correction-term matrix elements of the LHF potential: read per spin case from the group
// "$correction matrix-elements" ("... alpha ...", "... beta ...") of the control file or the file its
// header names with file=, and spread over the occupied orbitals of all irreps and components.
#include <cstdint>
#include <ostream>
#include <span>
#include <string>

#include "anelixlib/lhf_init.hpp"

namespace qx {

// CGVIN: the element vector (n = needama values) of the spin case (0, 1 alpha, 2 beta); elements the
// group does not list keep what they held (the caller hands in zeros).
// Returns the status: 1 read; -1 group or file missing; another value: the group name found only further
// inside a line (its position). An element index outside 1..n, an unreadable element line or a group
// without its closing "$" line stop the run.
std::int64_t cgvin(std::span<double> elements, std::int64_t spin_case, const std::string& control,
                   std::ostream& out);

// VECTAMA2XOCC: the m x m occupied-orbital matrix (column-major) from the element vector; the HOMOs of
// the record have no elements; a component of an irrep of degeneracy g takes v / sqrt(g) on the diagonal
// and v / (sqrt(g) sqrt(2)) off it.
void vectama2xocc(std::span<const double> elements, bool offdiag, const type_lhfspin& rec,
                  std::span<const std::int64_t> nmopi, std::span<const std::int64_t> nocc_s,
                  std::span<const std::int64_t> ndeg, std::span<double> xocc, std::int64_t m);

} // namespace qx

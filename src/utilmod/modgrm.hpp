#pragma once
// The orbital-energy diagram group $mo-diagram, written only when the control file already asks for it.
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace qx {

// s(i): entries of irrep i in eig and in the open-shell occupations; r(i): orbitals of irrep i to list.
// occ: the caller's occupation array, whose open-shell numbers stand after its first ntot values (may be
// null: no open shells). mode 1 writes only when the group line says "only" and then returns -1.
void modgrm(const std::vector<std::string>& labels, const std::vector<std::int64_t>& s,
            const std::vector<std::int64_t>& r, const double* eig, const double* occ, std::int64_t ntot,
            std::int64_t& mode, bool uhf, std::string_view control, std::ostream& out);

} // namespace qx

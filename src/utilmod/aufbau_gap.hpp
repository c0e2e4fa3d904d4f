#pragma once
// Whether orbital energies stand in aufbau (ascending) order, and the HOMO-LUMO report at the end of a run.
#include <cstdint>
#include <iosfwd>

namespace qx {

bool mospectonaufbau(const double* e, std::int64_t n);
// perm(1..n): positions of the energies in ascending order (selection sort, first minimum wins).
void mosortspectonf(const double* e, std::int64_t* perm, std::int64_t n);

// occ: nmo values of the first set, then (uhf) the beta set, ntot entries in all.
void chkgap(bool uhf, const double* ea, const double* eb, std::int64_t nmo, std::int64_t ntot,
            const double* occ, std::int64_t unit, std::ostream& out);

} // namespace qx

#pragma once
// Parts of the occupation input shared by the readers: the open-shell coupling group $roothaan and the
// classification of every orbital as closed, open or empty.
#include <cstdint>
#include <vector>

namespace qx {

// Reads $roothaan from the control file open on unit: nsets (1 + open shells), 1 - a and 1 - b.
void alpbet(std::int64_t unit, std::int64_t& nsets, double& oma, double& omb, std::int64_t& ierr);

// occ: nmo rows, columns 1.. (closed, open 1, open 2). Shell type per orbital: 1 closed, 2 and 3 open,
// 0 empty; open flag per irrep.
void nopdef(const double* occ, std::int64_t nmo, std::int64_t nsets, const std::vector<std::int64_t>& nmos,
            std::vector<std::int64_t>& open_irrep, std::vector<std::int64_t>& type);
// Open-shell numbering per orbital: -1 closed, k > 0 the k-th open orbital, 0 empty.
void nopset(const double* occ, std::int64_t nmo, const std::vector<std::int64_t>& nmos,
            std::vector<std::int64_t>& open_per_irrep, std::vector<std::int64_t>& number, std::int64_t& nopen);

} // namespace qx

#pragma once
// The energy order of the orbital lists that count orbitals by energy rank ($pop, $pointval, $localize).
#include <cstdint>
#include <vector>

namespace qx {

// The order of energies e by the exchange sort of the orbital lists: for i after j, an energy below
// that at j takes its place. Equal energies keep no fixed order ((-0.3, -0.3, -0.5) gives 2, 1, 0), and
// every list by energy rank counts them so. Entry r is the index (from 0) of the orbital of rank r.
std::vector<std::int64_t> exchange_order(std::vector<double> e);

} // namespace qx

#pragma once
// The local-hybrid exchange-correlation driver: one pass over the molecular grid, batch by batch, with
// the exact exchange formed seminumerically on the grid (orbital products, potential integrals at the
// points, the exact-exchange energy density and its non-local potential), mixed with the semi-local
// exchange and the correlation by the local mixing function of the local-hybrid settings.
#include "dftlib/xc_drivers.hpp"

#include <cstdint>
#include <vector>

namespace qx {

// The energy kernels' own partial sums (scalar terms, exact-exchange and mixing-function integrals per
// spin). Cleared by a call in block mode, carried over in task mode.
struct xclhyb_sums {
    double t1 = 0.0, t2 = 0.0;
    double exx[2] = {0.0, 0.0}, almf[2] = {0.0, 0.0};
};

// a as for the other drivers (dgrenze the density, qgrenze the basis threshold base); sjpair the
// S-junction pair list over the shells of a.shells in the order of shells_by_type (lochyb_numpot.hpp).
void xclhyb(xc_driver_args& a, const std::vector<bool>& sjpair, xclhyb_sums& sums, bool timing = false);

// The S-junction pair list of the shells of b in the order the driver hands them to numpot; with sthre
// below 1 (S-junctions off) every pair, reported as no pair neglected.
std::vector<bool> lochyb_pair_list(const grid_shells& b, std::int64_t sthre, std::ostream& out);

} // namespace qx

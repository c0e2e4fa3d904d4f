// Access to the block rows of the ECP-parameter records as the ECP integrals read them. After ECP
// input the scalar record is laid out per ECP centre: nterm holds the centre's atom, nblk its lmax,
// block row 1 the local part and row l+2 the projector l; the spin-orbit record per atom, with row l
// the projector l and nblk the atom's lsomax.
#pragma once

#include <cstdint>

#include "utilmod/type_ecp.hpp"

namespace qx {

inline std::int64_t& ecp_first(type_ecp::ecpparam& p, std::int64_t row, std::int64_t col) {
    return p.ifirst[(row - 1) + (p.mxl + 1) * (col - 1)];
}
inline std::int64_t& ecp_last(type_ecp::ecpparam& p, std::int64_t row, std::int64_t col) {
    return p.ilast[(row - 1) + (p.mxl + 1) * (col - 1)];
}
inline std::int64_t ecp_first(const type_ecp::ecpparam& p, std::int64_t row, std::int64_t col) {
    return p.ifirst[(row - 1) + (p.mxl + 1) * (col - 1)];
}
inline std::int64_t ecp_last(const type_ecp::ecpparam& p, std::int64_t row, std::int64_t col) {
    return p.ilast[(row - 1) + (p.mxl + 1) * (col - 1)];
}

} // namespace qx

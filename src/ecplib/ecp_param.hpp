// Access to the block rows of the ECP-parameter records as the ECP integrals read them.
//
// The parameter record has per-ECP fields only (nterm, nblk, naux: term count, block count and a spare
// count of each ECP). ECP input reads the blocks per ECP type and then lays the records out per use,
// reusing those fields in their order, so every process and every caller sees the same record:
//  - scalar record, one column per ECP centre: necp the number of centres, nterm(c) the centre's atom
//    (the per-type term counts are needed only while the blocks are read), nblk(c) its lmax (lmax + 1
//    inside ECP input), naux(c) the first block of the centre in a run over all centres' blocks
//    (1 + the block counts of the centres before it); block row 1 the local part, row l+2 the projector l;
//  - spin-orbit record, one column per atom: nblk(i) the atom's lsomax (0 without ECP type, -1 when its
//    block has no spin-orbit part), row l the projector l; nterm stays indexed by ECP type and holds its
//    number of spin-orbit terms.
// The accessors below name these uses; read the fields through them rather than by their record names.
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

// Scalar record, centre c (from 1).
inline std::int64_t& ecp_centre_atom(type_ecp::ecpparam& p, std::int64_t c) {
    return p.nterm[c - 1];
}
inline std::int64_t ecp_centre_atom(const type_ecp::ecpparam& p, std::int64_t c) {
    return p.nterm[c - 1];
}
inline std::int64_t& ecp_centre_lmax(type_ecp::ecpparam& p, std::int64_t c) {
    return p.nblk[c - 1];
}
inline std::int64_t ecp_centre_lmax(const type_ecp::ecpparam& p, std::int64_t c) {
    return p.nblk[c - 1];
}
inline std::int64_t& ecp_centre_block_start(type_ecp::ecpparam& p, std::int64_t c) {
    return p.naux[c - 1];
}
inline std::int64_t ecp_centre_block_start(const type_ecp::ecpparam& p, std::int64_t c) {
    return p.naux[c - 1];
}

// Spin-orbit record, atom i (from 1).
inline std::int64_t& ecp_atom_lsomax(type_ecp::ecpparam& so, std::int64_t i) {
    return so.nblk[i - 1];
}
inline std::int64_t ecp_atom_lsomax(const type_ecp::ecpparam& so, std::int64_t i) {
    return so.nblk[i - 1];
}

} // namespace qx

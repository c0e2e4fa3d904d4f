// Access to the ECP-parameter records as the ECP integrals read them.
//
// The parameter record has per-ECP fields only (nterm, nblk, naux: a term count, a block count and a
// spare count per ECP). ECP input reads the blocks per ECP type and then lays both records out per use,
// reusing those fields in their order instead of adding new ones, so that the record's allocation,
// broadcast and size count stay those of every other reader of ECP data:
//  - scalar record, one column per ECP centre: necp the number of centres (not of distinct ECPs; centres
//    of one type share its term ranges), nterm(c) the centre's atom (the per-type term counts are needed
//    only while the blocks are read), nblk(c) its lmax (lmax + 1, its block count, inside ECP input),
//    naux(c) the centre's first block in a run over all centres' blocks (1 + the block counts of the
//    centres before it); block row 1 is the local part, row l+2 the projector l;
//  - spin-orbit record, one column per atom: necp the number of centres as well, nblk(i) the atom's
//    lsomax (0 without ECP type, -1 when its block has no spin-orbit part), row l the projector l; nterm
//    stays indexed by ECP type and holds its number of spin-orbit terms.
// The accessors below name these uses; read the reused fields through them, not by their record names.
#pragma once

#include <concepts>
#include <cstdint>
#include <type_traits>

#include "utilmod/type_ecp.hpp"

namespace qx {

// A parameter record, writable or read-only: the accessors give a reference of the same constness.
template <class P>
concept ecp_param_record = std::same_as<std::remove_const_t<P>, type_ecp::ecpparam>;

template <ecp_param_record P> decltype(auto) ecp_first(P& p, std::int64_t row, std::int64_t col) {
    return (p.ifirst[(row - 1) + (p.mxl + 1) * (col - 1)]);
}
template <ecp_param_record P> decltype(auto) ecp_last(P& p, std::int64_t row, std::int64_t col) {
    return (p.ilast[(row - 1) + (p.mxl + 1) * (col - 1)]);
}

// Scalar record, centre c (from 1).
template <ecp_param_record P> decltype(auto) ecp_centre_atom(P& p, std::int64_t c) {
    return (p.nterm[c - 1]);
}
template <ecp_param_record P> decltype(auto) ecp_centre_lmax(P& p, std::int64_t c) {
    return (p.nblk[c - 1]);
}
template <ecp_param_record P> decltype(auto) ecp_centre_block_start(P& p, std::int64_t c) {
    return (p.naux[c - 1]);
}

// Spin-orbit record, atom i (from 1).
template <ecp_param_record P> decltype(auto) ecp_atom_lsomax(P& so, std::int64_t i) {
    return (so.nblk[i - 1]);
}

} // namespace qx

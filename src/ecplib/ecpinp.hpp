// ECP input: the data blocks of $ecp for the ECP types that $atoms assigned, the ECP centres and their
// reduced nuclear charges, and the per-centre and per-atom layout of the ECP-parameter records.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "ecplib/ecp_param.hpp"

namespace qx {

// Entry of the ECP input (one process reads). Leaves clmax of ecppar holding lmax. The print level
// may be raised by "?" marks on the $ecp group line; charges (one per atom) are reduced in place.
void kwx_get_ecppar(type_ecp& ecp, std::int64_t& iprint, std::vector<double>& charges, std::int64_t natoms,
                    std::string_view controlfile);

void ecpinp(type_ecp& ecp, std::vector<double>& charges, std::int64_t natoms, std::int64_t& iprint,
            std::int64_t mxblock, std::string_view controlfile);

// Reads the data block of ECP type k from unit, from the line after the star line. Returns the status
// (1 success, -1 or 0 failure after its message).
std::int64_t rdecpparam(std::int64_t iprint, std::int64_t unit, std::int64_t k, std::vector<std::int64_t>& nterms,
                        std::int64_t& ncore, ecpparam& par, std::int64_t mxblock, std::vector<std::int64_t>& nsoterms,
                        ecpparam& so, bool shift);

// One data block body: column header, the local block, the projector blocks, closing "*".
void wrecp(std::ostream& os, std::int64_t nblocks, const std::int64_t* first, const std::int64_t* last,
           const ecpparam& par);

} // namespace qx

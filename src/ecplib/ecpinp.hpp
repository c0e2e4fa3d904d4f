// ECP input: the data blocks of $ecp for the ECP types that $atoms assigned, the ECP centres and their
// reduced nuclear charges, and the per-centre and per-atom layout of the ECP-parameter records.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ecplib/ecp_param.hpp"
#include "pdummylib/mpiparam.hpp"
#include "utilmod/sys_struct.hpp"

namespace qx {

// Entry of the ECP input. Leaves nblk of the scalar record holding lmax per centre. The print level
// may be raised by "?" marks on the $ecp group line; charges (one per atom) are reduced in place.
void kwx_get_ecppar(type_ecp::ecp_record& ecp, std::int64_t& iprint, std::vector<double>& charges,
                    const structure& mol, std::string_view controlfile, const mpiparam& mpinodes);

void ecpinp(type_ecp::ecp_record& ecp, std::vector<double>& charges, const structure& mol, std::int64_t& iprint,
            std::int64_t mxblock, std::string_view controlfile, const mpiparam& mpinodes);

} // namespace qx

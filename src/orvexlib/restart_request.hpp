#pragma once
// Two decisions of the main routine that shape the SCF iteration: the restart request $restart (read
// once per run and switched off in the control file, so that it acts once) and the start value of the
// SCF damping of Hartree-Fock runs.
#include "pdummylib/mpiparam.hpp"
#include "utilib/virtualcontrol.hpp"

#include <cstdint>
#include <span>
#include <string_view>

namespace qx {

// Reads $restart of the keyword table. irest: 0 no restart, 1 restart, -1 restart from the MO dump file
// mo_dump (request word "parallel" and the file present). A request that holds the program name and not
// "off" is announced; with "twoint" the integral-reuse flag becomes 1 and the in-core flag 0 (both are
// fields of the run's integral-threshold record; otherwise left as they are). On the master the request
// is then rewritten to " off" in the control file.
void rdrest(std::int64_t& irest, std::int64_t& reuse_twoint, std::int64_t& incore, std::string_view program,
            std::string_view control, const mpiparam& mpinodes, const vcontrol& keywords);

// Damping start value: 1.0 for an extended-Hueckel start (iehtstart 1) of a molecule with a transition
// metal (atomic numbers 21-30, 39-47, 71-79; charge rounded plus ECP core electrons), else 1.0 for an
// open shell (iopen > 0), 0.6 after a core-Hamiltonian guess (icoreguess 1), 0.3 otherwise. One entry of
// charge and ecp_core per atom, natoms atoms.
void mkdamp(double& dampstart, std::span<const double> charge, std::span<const std::int64_t> ecp_core,
            std::int64_t natoms, std::int64_t iopen, std::int64_t iehtstart, std::int64_t icoreguess);

} // namespace qx

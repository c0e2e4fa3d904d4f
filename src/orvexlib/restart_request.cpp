/*
 * Settles how the iteration begins: whether an earlier run is continued, and which damping value
 * it starts from. The two functions share no state and answer through reference arguments; rdrest
 * also has the master switch its request off in the control file, once the request has been
 * evaluated.
 */
#include "orvexlib/restart_request.hpp"

#include "utilib/file_utils.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/group_rewrite.hpp"
#include "utilib/text.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace qx {

void rdrest(std::int64_t& irest, std::int64_t& reuse_twoint, std::int64_t& incore, std::string_view program,
            std::string_view control, const mpiparam& mpinodes, const vcontrol& keywords) {
    irest = 0;
    const std::string value = pad_to(keywords.restart.value, 80);
    // A request that was not read, one with "off" anywhere in it, or an empty program name leaves
    // irest at 0 and the control file untouched.
    if (!keywords.restart.isread) return;
    if (value.find("off") != std::string::npos) return;
    const std::string prog(trim_right(program));
    const std::size_t at = prog.empty() ? std::string::npos : value.find(prog);
    if (at == std::string::npos) return;
    irest = 1;
    const std::string request(trim_right(std::string_view(value).substr(at)));
    if (value.find("parallel") != std::string::npos && inqfil(7, "mo_dump")) irest = -1;
    fio::write_text(6, fstr("(/,3x,3a)", "----> a ", prog, " RESTART run will be tried ! <----"));
    if (value.find("twoint") != std::string::npos) {
        reuse_twoint = 1;
        incore = 0;
        fio::write_text(6, fstr("(5x,3a,/)", "2e integrals will be read from 2e integral file(s)"));
    }
    if (mpinodes.master) resopt(trim_right(control), "$restart", 8, request, std::int64_t(request.size()));
}

void mkdamp(double& dampstart, std::span<const double> charge, std::span<const std::int64_t> ecp_core,
            std::int64_t natoms, std::int64_t iopen, std::int64_t iehtstart, std::int64_t icoreguess) {
    if (iehtstart == 1) {
        const std::size_t n = std::min(std::size_t(std::max<std::int64_t>(natoms, 0)), charge.size());
        for (std::size_t a = 0; a < n; ++a) {
            // With an ECP the charge lacks the core electrons, so they are added back: charge 19
            // with 60 core electrons gives 79, inside the last range. Atoms beyond the end of
            // ecp_core count as having none.
            const std::int64_t z = std::lround(charge[a]) + (a < ecp_core.size() ? ecp_core[a] : 0);
            if ((z >= 21 && z <= 30) || (z >= 39 && z <= 47) || (z >= 71 && z <= 79)) {
                dampstart = 1.0;
                return;
            }
        }
    }
    dampstart = iopen > 0 ? 1.0 : icoreguess == 1 ? 0.6 : 0.3;
}

} // namespace qx

#pragma once
// Result data groups written back into the control file: the $energy history and the energy-change
// groups, $dipole, $polarizability, $ssquare and $charge; and the reader of the last $energy line.
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

#include "pdummylib/mpiparam.hpp"

namespace qx {

// mode 0 SCF, 1 MP2, 2 polarizability, 3 and 4 a labelled quantity (4 writes all values new).
// In modes 1 to 3, e receives the SCF energy of the last stored line. istat 0 after a clean rewrite.
void ergwrt(double& e, double ekin, double epot, double e4, std::int64_t mode, std::int64_t& istat,
            std::string_view label, std::string_view control, bool doit, std::ostream& out);

struct geterg_result {
    std::string file;
    std::int64_t cycle = 0;
    double e = 0.0, ekin = 0.0, epot = 0.0, e4 = 0.0;
    std::int64_t istat = 1;
    bool missing = false; // no $energy group at all (as opposed to a group that cannot be read)
};
void geterg(std::string_view control, const mpiparam& mpinodes, geterg_result& r, std::int64_t iprint,
            std::ostream& out);

void wrtdip(const double dip[3], std::string_view control, std::string_view program);
// form 0: only the diagonal. ienergy != 0 also updates $energy in mode 2 with -1/3 Tr(alpha).
void wrtens(double a11, double a22, double a33, double a21, double a31, double a32, std::int64_t form,
            std::string_view control, std::string_view key, std::int64_t ienergy, bool doit,
            std::ostream& out);
// The caller's units (from the pool) for the scratch file and the control file.
void wrtssquare(double value, std::int64_t itmp, std::int64_t icntrl, std::string_view control,
                std::string_view program);
void wrtchrg(double value, std::int64_t itmp, std::int64_t icntrl, std::string_view control,
             std::string_view program);

} // namespace qx

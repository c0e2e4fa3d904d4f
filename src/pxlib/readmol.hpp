#pragma once
// readmol: reads one molecule (SMILES or file) and perceives hydrogens, charges and bond orders.
#include <string>

#include "pxlib/records.hpp"

namespace qx::px {

// molname: 300 characters; dbdir: directory put before file names (blank or zero characters = none);
// rad: bond-perception radii [1..nelem]. The result code is m.ierr (0 = accepted).
void readmol(int nelem_used, const std::string& molname, const std::string& dbdir, molecule& m,
             const double* rad, int iout);

} // namespace qx::px

#pragma once
// The response of polarizable sites to the molecule: the electrons' field at the evaluation points, and
// the induced dipoles with their one-electron operator and polarisation energy.
#include <vector>

#include "intlib/stv.hpp"
#include "pelib/pe_data.hpp"
#include "utilmod/shells.hpp"
#include "utilmod/sys_struct.hpp"

namespace qx {

// The electric field of the electron density (square over the Cartesian functions, column-major,
// electron counts) at the evaluation points of the record: 3 per point (x, y, z), points in site order.
// Shell pairs whose smallest-exponent product falls below exp(-25), or whose density block is below 1e-14,
// are left out; the nuclei are not included.
std::vector<double> polenvpot(const std::vector<double>& density, const basis_view& basis,
                              const pe_data::pe_record& pe);

// One response: induced dipoles from the field of the nuclei, the fixed moments and the electrons (the
// density as for polenvpot), kept in the record with the polarisation energy -1/2 sum mu.F; their
// operator (the potential of the dipoles for an electron) is added to the packed SAO matrix h. Under
// symmetry the run stops with "ntrans >1; symetry not supported for induced dipoles".
void indpolcont(pe_data::pe_record& pe, const structure& mol, const basis_view& basis, const sao_layer& sym,
                const std::vector<double>& density, std::vector<double>& h);

} // namespace qx

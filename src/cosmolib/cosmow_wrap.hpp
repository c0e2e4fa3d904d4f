#pragma once
// The COSMO step after the last SCF iteration: the place of the outlying-charge correction, the
// transfer-file data sets and the result file. For now it keeps the converged charges, potential and
// ediel as the last iteration left them and writes no file.
#include "cosmolib/cosmo_module.hpp"

namespace qx::cosmo {

void cosmow_wrap(cosmo_module::cosmo_data& s, cosmo_module::cosmo_arrays& a, double energy);

} // namespace qx::cosmo

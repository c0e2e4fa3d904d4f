#include "cosmolib/cosmow_wrap.hpp"

namespace qx::cosmo {

void cosmow_wrap(cosmo_module::cosmo_data& /*s*/, cosmo_module::cosmo_arrays& /*a*/, double /*energy*/) {}

} // namespace qx::cosmo

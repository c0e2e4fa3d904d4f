#pragma once
// The quantities orvexlib declares, in one list for the test that walks every family's declarations.
#include "orvexlib/embedding_sites.hpp"
#include "orvexlib/restart_dump.hpp"
#include "orvexlib/scf_options.hpp"
#include "utilib/quantity.hpp"

namespace qx {

inline const quantity* const orvexlib_quantities[] = {
    &restart_energy, &restart_de2_bound, &restart_threshold_log, &restart_state_value, &restart_value,
    &site_position,  &site_charge,       &site_value,            &scf_extol,
};

} // namespace qx

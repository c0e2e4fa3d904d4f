#pragma once
// The quantities lmolib declares, in one list for the test that walks every family's declarations.
#include "lmolib/localize.hpp"
#include "utilib/quantity.hpp"

namespace qx {

inline const quantity* const lmolib_quantities[] = {&lmo_contribution_threshold};

} // namespace qx

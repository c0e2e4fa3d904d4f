#pragma once
// The quantities utilmod declares, in one list for the test that walks every family's declarations.
#include "utilib/quantity.hpp"
#include "utilmod/basis_read.hpp"
#include "utilmod/orbital_shifts.hpp"

namespace qx {

inline const quantity* const utilmod_quantities[] = {
    &basis_exponents[0], &basis_exponents[1], &basis_exponents[2], &basis_exponents[3],
    &basis_exponents[4], &basis_exponents[5], &basis_exponents[6], &scf_damping_start,
    &scf_damping_min,    &scf_damping_step,
};

} // namespace qx

#pragma once
// The quantities anelixlib declares, in one list for the test that walks every family's declarations.
#include "anelixlib/mao.hpp"
#include "anelixlib/periodic_charges.hpp"
#include "anelixlib/pointval_files.hpp"
#include "anelixlib/pointval_grid.hpp"
#include "anelixlib/population.hpp"
#include "utilib/quantity.hpp"

namespace qx {

inline const quantity* const anelixlib_quantities[] = {
    &periodic_charge_position, &periodic_charge_value, &periodic_box_factor, &plot_row_value,
    &plot_row_component,       &plot_grid_shown,       &moene_lower_end,     &moene_upper_end,
    &mao_selection_threshold,
};

} // namespace qx

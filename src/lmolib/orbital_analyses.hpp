#pragma once
// The orbital analyses the property driver calls: localisation is built (lmolib/localize.hpp); the others
// stop the run naming their feature; the driver calls them only when they are asked for.
#include "anelixlib/later_analyses.hpp"
#include "lmolib/localize.hpp"

namespace qx {

// $natural orbitals
inline void natural_orbitals() {
    analysis_not_available("natural orbitals ($natural orbitals)");
}
// $correspond
inline void corresponding_orbitals() {
    analysis_not_available("corresponding orbital analysis ($correspond)");
}
// $wfn
inline void wave_function_export() {
    analysis_not_available("wave-function export ($wfn)");
}

} // namespace qx

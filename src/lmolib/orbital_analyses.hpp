#pragma once
// The orbital analyses the property driver calls but that are not built yet: each stops the run naming
// its feature; the driver calls them only when they are asked for.
#include "anelixlib/later_analyses.hpp"

namespace qx {

// $natural orbitals
inline void natural_orbitals() {
    analysis_not_available("natural orbitals ($natural orbitals)");
}
// $localize: Foster-Boys, Pipek-Mezey and intrinsic bond orbitals
inline void orbital_localization() {
    analysis_not_available("orbital localization ($localize)");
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

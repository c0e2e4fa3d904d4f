#pragma once
// The fixtures of the population and ESP tests: tests/data/anelixlib/pop (psi4 reference values and the
// calculation directories made from psi4's orbitals), then the other folders' calculation directories.
#include "support.hpp"

namespace anelix_test {

inline fs::path pop_data() {
    return data_dir() / "anelixlib" / "pop";
}

inline fs::path pop_calculation(const std::string& name) {
    if (fs::exists(pop_data() / name / "control")) return pop_data() / name;
    return calculation_dir(name);
}

} // namespace anelix_test

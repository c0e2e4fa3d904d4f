#pragma once
// A structure of point nuclei for tests: one {x, y, z, Z} per atom (bohr).
#include <array>
#include <vector>

#include "utilmod/sys_struct.hpp"

namespace qx_test {

inline qx::structure atoms(const std::vector<std::array<double, 4>>& a) {
    qx::structure m;
    m.natoms = m.mxatoms = static_cast<std::int64_t>(a.size());
    for (const auto& x : a) {
        m.xyz.insert(m.xyz.end(), {x[0], x[1], x[2]});
        m.charge.push_back(x[3]);
    }
    return m;
}

} // namespace qx_test

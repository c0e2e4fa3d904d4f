#pragma once
// libint2's Cartesian order of one shell, the reference integrals' layout: x exponent falling, then y falling.
#include <array>
#include <vector>

namespace qx_test {

inline std::vector<std::array<int, 3>> libint_order(int l) {
    std::vector<std::array<int, 3>> v;
    for (int i = l; i >= 0; --i)
        for (int j = l - i; j >= 0; --j)
            v.push_back({i, j, l - i - j});
    return v;
}

} // namespace qx_test

#pragma once
// Shells given in code for the LHF tests.
#include <array>
#include <utility>
#include <vector>

#include "utilmod/shells.hpp"

namespace lhf_test {

inline qx::shell make_shell(int l, std::array<double, 3> o, std::vector<double> a, std::vector<double> c) {
    qx::shell s;
    s.l = l;
    s.O = o;
    s.alpha = std::move(a);
    s.contr = std::move(c);
    return s;
}

} // namespace lhf_test

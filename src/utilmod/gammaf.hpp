#pragma once
// The Boys function F_m(T) = integral over [0, 1] of t^(2m) exp(-T t^2) dt as a function value.
#include <cstdint>

namespace qx {

double gammaf(double t, std::int64_t m);

} // namespace qx

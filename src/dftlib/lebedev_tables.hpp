#pragma once
// Generator tables of the nine octahedral spherical rules (26, 50, 110, 194, 302, 434, 590, 974 and 1202
// points), weights normalised to a sum of 1 over all points of a grid.
#include <cstdint>
#include <span>

namespace qx::lebedev {

// Orbit kinds under the octahedral group: a1 (6 points), a2 (12), a3 (8), b, c (24 each), d (48).
enum class orbit_kind : unsigned char { a1, a2, a3, b, c, d };

struct lebedev_class {
    orbit_kind kind;
    double a, b; // free coordinates of the generator (b only for kind d)
    double v;    // weight of each orbit point
};

// tables[i] is the grid of nominal_points[i] points, its classes in emission order.
extern const std::span<const lebedev_class> tables[9];
inline constexpr std::int64_t nominal_points[9] = {26, 50, 110, 194, 302, 434, 590, 974, 1202};

// The generator point (x, y, z) of a class on the unit sphere.
void generator_point(const lebedev_class& c, double* xyz);

} // namespace qx::lebedev

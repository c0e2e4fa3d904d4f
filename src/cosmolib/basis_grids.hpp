#pragma once
// Point grids on the unit sphere that the standard cavity lays on every atom sphere: the subdivided
// icosahedron of any admissible size and the relaxed 1082-point basis grid.
#include <cstdint>
#include <vector>

namespace qx::cosmo {

// Unit vectors (3, n) column-major, n = 10*3^k*4^l + 2 (cosmo::admissible_grid_size): the icosahedron's
// vertices, then edge points, inner face points and, for odd k, two shifted sub-grids. Any other n prints its
// line and stops the run.
std::vector<double> dvfill(std::int64_t n);

// The stored basis grid of 1082 unit vectors (3, 1082), in the order of dvfill(1082).
std::vector<double> basgrd_init();

// The basis grid a cavity uses for nppa points: the stored table for 1082, the construction otherwise.
std::vector<double> basis_grid(std::int64_t nppa);

} // namespace qx::cosmo

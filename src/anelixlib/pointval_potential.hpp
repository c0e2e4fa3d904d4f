#pragma once
// Electrostatic potential and field of the nuclei and of a density at points.
#include <cstdint>
#include <span>
#include <vector>

#include "utilmod/shells.hpp"
#include "utilmod/sys_struct.hpp"

namespace qx {

struct potential_on_points {
    std::vector<double> potential; // one per point
    std::vector<double> field;     // x, y, z per point (minus the gradient of the potential)
};

// packed: the density over the Cartesian functions of view (doubled off-diagonal triangle). The nuclei
// of mol enter with their charges unless electronic_only; a nucleus closer than 1e-8 bohr to a point is
// left out there (the potential at a nucleus is that of everything else). points: 3 x npts, bohr.
potential_on_points electrostatics_on_points(const basis_view& view, std::span<const double> packed,
                                             const structure& mol, std::span<const double> points,
                                             bool electronic_only, bool want_field);

} // namespace qx

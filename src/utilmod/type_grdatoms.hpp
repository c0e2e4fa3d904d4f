#pragma once
// The grid-atom object: the per-element tables of the DFT grids (three radial scale sets, the
// Bragg-Slater radii and their square roots, the size radii of the Becke partition) with room for
// auxiliary arrays and grid objects, and the grid object holding one set of points (4 values a point).
#include <cstdint>
#include <vector>

namespace qx::type_grdatoms {

struct gitter {
    std::int64_t npoints = 0;
    std::vector<double> points; // 4 x npoints
};

struct grdatom {
    std::int64_t n = 0; // table length (103, one entry per element)
    std::int64_t g = 0; // grid objects
    std::int64_t m = 0; // auxiliary length
    std::vector<double> aux1, aux2;
    std::vector<double> scale1, scale2, scale3, bsradii, sizeradii; // n each
    std::vector<double> aux3;
    std::vector<double> matrix; // n x n
    std::vector<gitter> grids;  // g
    bool allocated = false;
};

void allocate_grdatom(std::int64_t n, std::int64_t g, const std::int64_t* points, std::int64_t m, grdatom& obj);
void allocate_gitter(std::int64_t p, gitter& grid);
void deallocate_grdatom(grdatom& obj);
void deallocate_gitter(gitter& grid);

} // namespace qx::type_grdatoms

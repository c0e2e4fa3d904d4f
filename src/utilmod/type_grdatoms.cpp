/*
 * Sets up and releases a grdatom together with the point grids it owns. allocate_grdatom first
 * creates the grid objects empty and then has allocate_gitter size each one; release runs the same
 * way, each grid before the list that holds it.
 */
#include "utilmod/type_grdatoms.hpp"

#include "utilib/quit.hpp"

#include <algorithm>
#include <new>

namespace qx::type_grdatoms {

namespace {

std::size_t count(std::int64_t n) { return static_cast<std::size_t>(std::max<std::int64_t>(n, 0)); }

} // namespace

void allocate_gitter(std::int64_t p, gitter& grid) {
    try {
        grid.npoints = p;
        grid.points.assign(4 * count(p), 0.0);
    } catch (const std::bad_alloc&) {
        quit("Memory allocation error in allocate_gitter");
    }
}

void allocate_grdatom(std::int64_t n, std::int64_t g, const std::int64_t* points, std::int64_t m, grdatom& obj) {
    obj.n = n;
    obj.g = g;
    obj.m = m;
    try {
        for (auto* v : {&obj.aux1, &obj.aux2}) {
            v->assign(count(m), 0.0);
        }
        for (auto* v : {&obj.scale1, &obj.scale2, &obj.scale3, &obj.bsradii, &obj.sizeradii}) {
            v->assign(count(n), 0.0);
        }
        obj.aux3.assign(count(m), 0.0);
        obj.matrix.assign(count(n) * count(n), 0.0);
        obj.grids.assign(count(g), gitter{});
    } catch (const std::bad_alloc&) {
        quit("Memory allocation error in allocate_grdatom");
    }
    // points must hold at least g counts; it is not read when g is 0 or negative. Counts of 10 and
    // 20 give grids of 40 and 80 zeros.
    for (std::size_t i = 0; i < count(g); ++i) {
        allocate_gitter(points[i], obj.grids[i]);
    }
    obj.allocated = true;
}

void deallocate_gitter(gitter& grid) {
    grid.points.clear();
    grid.points.shrink_to_fit();
}

void deallocate_grdatom(grdatom& obj) {
    for (auto* v : {&obj.aux1, &obj.aux2, &obj.scale1, &obj.scale2, &obj.scale3, &obj.bsradii, &obj.sizeradii,
                    &obj.aux3, &obj.matrix}) {
        v->clear();
        // clear alone would keep the capacity, so the vector is also asked to give its memory
        // back.
        v->shrink_to_fit();
    }
    for (auto& grid : obj.grids) {
        deallocate_gitter(grid);
    }
    obj.grids.clear();
    obj.allocated = false;
}

} // namespace qx::type_grdatoms

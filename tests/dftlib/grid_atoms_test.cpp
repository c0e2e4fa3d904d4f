// The grid-atom object and its grid objects: shapes, zeroed contents, negative sizes, and freeing.
#include "utilmod/type_grdatoms.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using namespace qx::type_grdatoms;

TEST(GridAtoms, ShapesZerosAndFreeing) {
    // the callers' case: no grid objects, no auxiliary arrays
    grdatom ga;
    allocate_grdatom(103, 0, nullptr, 0, ga);
    EXPECT_EQ(ga.n, 103);
    for (const auto* v : {&ga.scale1, &ga.scale2, &ga.scale3, &ga.bsradii, &ga.sizeradii}) {
        EXPECT_EQ(v->size(), 103u);
    }
    EXPECT_EQ(ga.matrix.size(), 103u * 103u);
    EXPECT_TRUE(ga.aux1.empty() && ga.aux2.empty() && ga.aux3.empty() && ga.grids.empty());
    deallocate_grdatom(ga);
    EXPECT_TRUE(ga.bsradii.empty() && ga.matrix.empty());
    EXPECT_EQ(ga.n, 103) << "the sizes keep their values";
    deallocate_grdatom(ga); // a second free frees nothing and does not fail
    EXPECT_TRUE(ga.sizeradii.empty());

    // grid objects with their point counts, a negative count and a negative auxiliary length as 0
    const std::vector<std::int64_t> points{3, -1};
    grdatom gb;
    allocate_grdatom(2, 2, points.data(), -4, gb);
    EXPECT_EQ(gb.m, -4);
    EXPECT_TRUE(gb.aux1.empty() && gb.aux3.empty());
    ASSERT_EQ(gb.grids.size(), 2u);
    EXPECT_EQ(gb.grids[0].npoints, 3);
    EXPECT_EQ(gb.grids[0].points, std::vector<double>(12, 0.0));
    EXPECT_EQ(gb.grids[1].npoints, -1);
    EXPECT_TRUE(gb.grids[1].points.empty());
    EXPECT_EQ(gb.matrix, std::vector<double>(4, 0.0));
    deallocate_grdatom(gb);
    EXPECT_TRUE(gb.grids.empty());
    EXPECT_EQ(gb.g, 2);

    gitter one;
    allocate_gitter(5, one);
    EXPECT_EQ(one.points.size(), 20u);
    deallocate_gitter(one);
    deallocate_gitter(one);
    EXPECT_TRUE(one.points.empty());
}

} // namespace

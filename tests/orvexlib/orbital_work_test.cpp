// The layout of the orbital work array: five consecutive blocks on the master, the smaller gathering
// layout on a worker, and the floor of the nuclear SAO-matrix term.
#include <gtest/gtest.h>

#include "orvexlib/orbital_work.hpp"

#include <array>

namespace {

struct layout_case {
    const char* what;
    qx::orbital_work_sizes z;
    std::int64_t floor;
    bool parallel, master;
    std::array<std::int64_t, 5> start;
    std::int64_t length;
};

TEST(OrbitalWork, BlockStartsAndLengths) {
    // z: nifod, nmocoef, nmocoeft, nsaotri, nsaotrit, nshtype, nsaomax, nbfao, nshpair
    const qx::orbital_work_sizes closed{10, 30, 30, 20, 20, 1, 5, 7, 6};
    const qx::orbital_work_sizes wide_ifo{50, 20, 40, 20, 40, 2, 5, 7, 9};
    const layout_case cases[] = {
        // block 2 takes the largest of the coefficients, the SAO matrices and the offset table
        {"closed shell", closed, 0, false, true, {1, 15, 45, 65, 70}, 106},
        {"offset table largest, one process", wide_ifo, 0, false, true, {1, 55, 105, 145, 150}, 178},
        {"offset table largest, parallel", wide_ifo, 0, true, true, {1, 55, 109, 149, 154}, 182},
        {"nuclei: the SAO term counts for 800", closed, 800, false, true, {1, 15, 815, 835, 840}, 876},
        // block 2 first, then block 1, then the pair block; no blocks 3 and 4
        {"worker", closed, 0, true, false, {15, 1, -999, -999, 29}, 34},
    };
    for (const layout_case& c : cases) {
        SCOPED_TRACE(c.what);
        const qx::orbital_work_layout w = qx::orbital_work(c.z, c.floor, c.parallel, c.master);
        EXPECT_EQ(w.start, c.start);
        EXPECT_EQ(w.length, c.length);
    }
}

} // namespace

// The DFT step of the SCF: the energy bookkeeping and the choice of driver by functional type.
#include "dftlib/scf_dft.hpp"
#include "support/fatal_capture.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace {

TEST(Dfterg, ShiftsTheHistoriesAndFormsTheNewTotal) {
    double e1[3] = {-2.0, -2.5, -2.8}, e2[3] = {0.9, 1.1, 1.3}, enm2 = 0.0, eprev = 0.0;
    double e = -0.9, de = 0.0;
    qx::dfterg(e1[0], e2[0], enm2, e1[1], e2[1], eprev, 0.0, 1.0, e1[2], e2[2], e, de, -3.0, 1.5, -0.5, false, 0.0);
    EXPECT_DOUBLE_EQ(e, -1.0);
    EXPECT_DOUBLE_EQ(de, 0.1);
    EXPECT_DOUBLE_EQ(eprev, -0.9);
    // the oldest total is rebuilt from the parts that were the previous ones at entry
    EXPECT_DOUBLE_EQ(enm2, 1.0 - 2.5 + 1.1);
    EXPECT_DOUBLE_EQ(e1[0], -2.5);
    EXPECT_DOUBLE_EQ(e1[1], -2.8);
    EXPECT_DOUBLE_EQ(e1[2], -3.0);
    EXPECT_DOUBLE_EQ(e2[2], 1.0);
    // an active polarisable embedding takes its set-up polarisation term off the total
    double f = -0.9;
    qx::dfterg(e1[0], e2[0], enm2, e1[1], e2[1], eprev, 0.0, 1.0, e1[2], e2[2], f, de, -3.0, 1.5, -0.5, true, 0.25);
    EXPECT_DOUBLE_EQ(f, -1.25);
}

struct step {
    qx::dft_state s;
    std::int64_t built = 1; // the grid exists: no build
    qx::scf_dft_args a;
    std::ostringstream out;
    step() {
        a.dft = &s;
        a.grid_built = &built;
        a.out = &out;
    }
};

TEST(ScfDft, UnknownFunctionalTypeStops) {
    step t;
    EXPECT_EQ(qxtest::fatal_text([&] { qx::scf_dft(t.a); }), "Unknown type of functional in scf_dft!");
    EXPECT_EQ(t.out.str(), " Unknown type of functional! <scf_dft>\n"
                           " Functional types supported are: LSDA, GGA, hyGGA, metaGGA.\n");
}

TEST(ScfDft, GridTestOfNoncollinearRunStops) {
    step t;
    t.s.par.rhoset = true;
    t.a.two_component = true;
    EXPECT_EQ(qxtest::fatal_text([&] { qx::scf_dft(t.a); }),
              "Test of quadrature grid (rhots) not possible in noncollinear DFT.");
}

} // namespace

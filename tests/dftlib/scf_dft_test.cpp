// The DFT step of the SCF: the energy bookkeeping and the choice of driver by functional type.
#include "dftlib/scf_dft.hpp"
#include "support/fatal_capture.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace {

TEST(Dfterg, ShiftsTheHistoriesAndFormsTheNewTotal) {
    qx::scf_energy_history h;
    h.e1_back2 = -2.0;
    h.e2_back2 = 0.9;
    h.e1_prev = -2.5;
    h.e2_prev = 1.1;
    h.e1 = -2.8;
    h.e2 = 1.3;
    h.etot = -0.9;
    qx::dfterg_parts p;
    p.external = 0.0;
    p.enuc = 1.0;
    p.h = -3.0;
    p.g = 1.5;
    p.exc = -0.5;
    qx::scf_energy_history first = h;
    qx::dfterg(p, first);
    EXPECT_DOUBLE_EQ(first.etot, -1.0);
    EXPECT_DOUBLE_EQ(first.de, 0.1);
    EXPECT_DOUBLE_EQ(first.etot_prev, -0.9);
    // the oldest total is rebuilt from the parts that were the previous ones at entry
    EXPECT_DOUBLE_EQ(first.etot_back2, 1.0 - 2.5 + 1.1);
    EXPECT_DOUBLE_EQ(first.e1_back2, -2.5);
    EXPECT_DOUBLE_EQ(first.e1_prev, -2.8);
    EXPECT_DOUBLE_EQ(first.e1, -3.0);
    EXPECT_DOUBLE_EQ(first.e2, 1.0);
    // an active polarisable embedding takes its set-up polarisation term off the total
    p.pe_active = true;
    p.pe_energy = 0.25;
    qx::scf_energy_history second = first;
    second.etot = -0.9;
    qx::dfterg(p, second);
    EXPECT_DOUBLE_EQ(second.etot, -1.25);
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

// An empty range of the grid test builds nothing and stops at once: the test never returns to the SCF.
TEST(ScfDft, GridTestWithEmptyRangeStopsAtOnce) {
    step t;
    t.s.par.rhoset = true;
    t.s.par.rhostart = 200;
    t.s.par.rhostop = 50;
    EXPECT_EQ(qxtest::fatal_text([&] { qx::scf_dft(t.a); }),
              "Test ended normally, ignore following message, remove ddens, dens, and fock.");
    EXPECT_EQ(t.out.str(), "");
}

} // namespace

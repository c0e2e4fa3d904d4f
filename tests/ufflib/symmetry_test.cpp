// Symmetry-equivalent atoms of the declared point group.
#include "support/fatal_capture.hpp"
#include "support/runtime.hpp"
#include "uff_stop_capture.hpp"
#include "ufflib/symmetry_atoms.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace qx::uff;

// Water in the c2v frame (C2 along z, molecule in the yz plane), oxygen first.
const std::vector<double> water = {0, 0, -0.1247, 0, 1.4305, 0.9897, 0, -1.4305, 0.9897};

TEST(UffSymmetry, WaterInC2v) {
    const symmetry_atoms s = symmetry("c2v ", 1e-6, water, 3);
    ASSERT_EQ(s.ntrans, 4);
    EXPECT_EQ(s.lieff, (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(s.nuniq3, 6);
    // the first operation after the identity whose matrix carries hydrogen 2 onto hydrogen 3
    std::int64_t first = 0;
    for (std::int64_t g = 2; g <= s.ntrans && first == 0; ++g) {
        const double* r = s.symop.data() + 9 * (g - 1);
        double img[3];
        for (int i = 0; i < 3; ++i)
            img[i] = r[i] * water[3] + r[i + 3] * water[4] + r[i + 6] * water[5];
        if (std::abs(img[1] - water[7]) < 1e-9 && std::abs(img[2] - water[8]) < 1e-9) first = g;
    }
    ASSERT_GT(first, 1);
    EXPECT_EQ(s.jkseq[4], 2);
    EXPECT_EQ(s.jkseq[5], first);
    EXPECT_EQ(s.jkseq[0], 0);
    EXPECT_EQ(s.jkseq[2], 0);
    // the oxygen stays itself under every operation; its reduced row keeps the identity only
    for (std::int64_t g = 1; g <= 4; ++g)
        EXPECT_EQ(s.ict[static_cast<std::size_t>((g - 1) * 3)], 1);
    for (std::int64_t g = 2; g <= 4; ++g)
        EXPECT_EQ(s.ictred[static_cast<std::size_t>((g - 1) * 3)], 0);
    // hydrogen 2: orbit {2, 3} listed once
    std::int64_t nonzero = 0;
    for (std::int64_t g = 1; g <= 4; ++g)
        nonzero += s.ictred[static_cast<std::size_t>((g - 1) * 3 + 1)] != 0;
    EXPECT_EQ(nonzero, 2);
}

TEST(UffSymmetry, C1AndNormalisedSymbols) {
    const symmetry_atoms s = symmetry("c1  ", 1e-6, water, 3);
    EXPECT_EQ(s.ntrans, 1);
    EXPECT_EQ(s.lieff, (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_EQ(s.ictred, s.ict);
    // cs (the mirror plane xy) and ci through the normalisation of the symbol
    const std::vector<double> flat = {0, -0.1247, 0, 1.4305, 0.9897, 0, -1.4305, 0.9897, 0};
    const symmetry_atoms cs = symmetry("cs  ", 1e-6, flat, 3);
    EXPECT_EQ(cs.ntrans, 2);
    EXPECT_EQ(cs.nuniq, 3);
    const symmetry_atoms ci = symmetry("ci  ", 1e-6, {0.7, 0, 0, -0.7, 0, 0}, 2);
    EXPECT_EQ(ci.ntrans, 2);
    EXPECT_EQ(ci.lieff, (std::vector<std::int64_t>{1}));
    EXPECT_EQ(ci.jkseq[2], 1);
    EXPECT_EQ(ci.jkseq[3], 2);
}

TEST(UffSymmetry, RefusedSymbols) {
    for (const char* sym : {"c2x ", "    ", "x2  "}) {
        const std::string out = ufftest::stdout_of_stop([&] { symmetry(sym, 1e-6, water, 3); });
        EXPECT_EQ(out, "<UFF<-symmetry> INVALID SCHOENFLIES SYMBOL ! \n") << sym;
    }
}

TEST(UffSymmetry, AStructureWithoutTheSymmetryStops) {
    // Hydrogen 2 moved by 1.0e-5 bohr: its image under the C2 misses hydrogen 3 by that much.
    std::vector<double> bent = water;
    bent[4] += 1.0e-5;
    const auto [message, out] = qxtest::fatal_output([&] { symmetry("c2v ", 1e-6, bent, 3); });
    EXPECT_NE(out.find("  error in nuclear exchange group determination\n  coordinates:\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("     2         0.00000000    1.43051000    0.98970000\n"), std::string::npos) << out;
    EXPECT_EQ(message.rfind("fatal error in nucex.\n atom 2 has no image under operation ", 0), 0u)
        << message;
    EXPECT_NE(message.find(" within the tolerance of ffgeom, 1.0E-06 bohr;\n"
                           " the nearest atom lies 1.000E-05 bohr from the image."),
              std::string::npos)
        << message;
    // ffgeom reads no threshold from $symmetry, so the message must not offer one.
    EXPECT_EQ(message.find("thrsym"), std::string::npos) << message;
    EXPECT_NE(message.find("name a lower group on the\n $symmetry line."), std::string::npos) << message;
}

} // namespace

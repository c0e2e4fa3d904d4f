// The start-up grid data: distances, shell data, size adjustment and class representatives, on the
// shipped water, ammonia in C3v and hand-made one- and two-atom molecules.
#include "dftlib/dft_data.hpp"

#include "calculation/calculation.hpp"
#include "dftlib/becke.hpp"
#include "dftlib/radial_grids.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iostream>

namespace {

namespace fs = std::filesystem;

struct setup {
    qx::calculation c;
    qx::grid_molecule mol;
    qx::grid_sizes sizes;
    std::array<double, 103> s1{}, s2{}, s3{}, bs{};
    explicit setup(const fs::path& dir) : c(qx::load_calculation(dir.string())) {
        mol.xyz = c.mol.xyz.data();
        mol.charge = c.mol.charge.data();
        mol.nat = c.mol.natoms;
        mol.symop = c.group.symop.data();
        mol.ntrans = c.group.ntrans;
        for (std::int64_t i = 0; i < c.symnuc.nuniq; ++i) {
            sizes.nrad.push_back(30);
            sizes.isph.push_back(2);
            sizes.rscal.push_back(1.0);
        }
        qx::bsrad(103, s1.data(), s2.data(), s3.data(), bs.data());
    }
    qx::spherical_grids sg;
    qx::dft_data d;
    // DFTDAT on the calculation; returns what it printed
    std::string run() {
        testing::internal::CaptureStdout();
        qx::dftdat(sg, 0, 0, c.group.symbol, c.bas, mol, c.symnuc, bs.data(), sizes, d, std::cout);
        return testing::internal::GetCapturedStdout();
    }
};

TEST(DftData, WaterDistancesShellsAndSizeAdjustment) {
    setup w(fs::path(QX_SOURCE_DIR) / "examples" / "h2o");
    EXPECT_EQ(w.run(), ""); // C2v grids are not turned
    const qx::dft_data& d = w.d;
    const auto& x = w.c.mol.xyz;
    auto dist = [&](int a, int b) {
        return std::sqrt(std::pow(x[3 * a] - x[3 * b], 2) + std::pow(x[3 * a + 1] - x[3 * b + 1], 2) +
                         std::pow(x[3 * a + 2] - x[3 * b + 2], 2));
    };
    EXPECT_DOUBLE_EQ(d.rdist[0 * 3 + 1], dist(0, 1));
    EXPECT_DOUBLE_EQ(d.rdist[1 * 3 + 0], dist(0, 1));
    EXPECT_DOUBLE_EQ(d.rinv[2 * 3 + 1], 1.0 / dist(1, 2));
    EXPECT_EQ(d.rdist[4], 0.0);
    EXPECT_EQ(d.rinv[8], 0.0);
    for (std::int64_t s = 1; s <= w.c.bas.nshell; ++s) {
        const std::size_t k = std::size_t(s);
        EXPECT_EQ(d.lastprim[k - 1], w.c.bas.iptsh[k] + w.c.bas.nprsh[k] - 1);
        double m = 1e101;
        for (std::int64_t p = w.c.bas.iptsh[k]; p <= d.lastprim[k - 1]; ++p)
            m = std::min(m, w.c.bas.ex[std::size_t(p)]);
        EXPECT_EQ(d.minexp[k - 1], m);
        EXPECT_EQ(d.shz[k - 1], x[std::size_t(3 * (w.c.bas.iatsh[k] - 1) + 2)]);
        EXPECT_EQ(d.bfatom[std::size_t(w.c.bas.ibfsh[k] - 1)], w.c.bas.iatsh[k]);
    }
    // chi = sqrt(R_O / R_H) with the Bragg-Slater radii 0.60 and 0.35 angstrom; u = (chi-1)/(chi+1)
    const double chi = std::sqrt(0.60) / std::sqrt(0.35), u = (chi - 1) / (chi + 1);
    EXPECT_NEAR(d.amat[0 * 3 + 1], std::clamp(u / (u * u - 1), -0.5, 0.5), 1e-15);
    EXPECT_NEAR(d.amat[1 * 3 + 0], -d.amat[0 * 3 + 1], 1e-15);
    EXPECT_EQ(d.amat[1 * 3 + 2], 0.0);
    EXPECT_EQ(d.sizeradii[7], std::sqrt(0.60));
    // the two hydrogens keep the same count: the first of the class represents it
    EXPECT_EQ(w.c.symnuc.irepnuc[1], w.c.symnuc.irepnuc[2]);
    EXPECT_EQ(w.c.symnuc.irepnuc[0], 1);
}

TEST(DftData, AmmoniaGridsAreTurnedOnce) {
    setup a(fs::path(QX_TEST_DATA) / "calculation" / "nh3_c3v");
    EXPECT_EQ(a.run(), "grid rotated due to c3 or c6 main axis\n");
    for (std::int64_t j = 2; j <= 4; ++j)
        EXPECT_EQ(a.c.symnuc.irepnuc[std::size_t(j - 1)], a.c.symnuc.irepnuc[1]);
}

// A helium atom and a ghost 2 bohr away. Only a blank label or exactly "none" marks a centre without
// basis; a longer label that merely begins with "none" names an element by its first two letters
// (nobelium), as the partition reads it, and its pairs are computed.
TEST(DftData, OneAtomAndAGhostWithoutBasis) {
    const std::vector<double> xyz{0.0, 0.0, 0.0, 0.0, 0.0, 2.0}, charge{2.0, 0.0};
    std::array<double, 103> s1{}, s2{}, s3{}, bs{};
    qx::bsrad(103, s1.data(), s2.data(), s3.data(), bs.data());
    // He (0.4) against No (1.75): chi = sqrt(0.4/1.75), u = (chi-1)/(chi+1), a = u/(u^2-1) = 0.403...
    const double chi = std::sqrt(0.4 / 1.75), u = (chi - 1.0) / (chi + 1.0);
    const double a_he_no = std::clamp(u / (u * u - 1.0), -0.5, 0.5);
    struct ghost_label {
        std::int64_t iatbas; // 0: the ghost has no label at all
        std::string label;
        bool without_basis;
    };
    for (const ghost_label& g : std::vector<ghost_label>{
             {0, "", true}, {2, "none", true}, {2, "  none  ", true}, {2, "none def2-SVP", false}}) {
        qx::basis_set::basis bas;
        bas.iatbas = {0, 1, g.iatbas};
        bas.basnam = {"", "he def2-SVP", g.label};
        bas.nshell = 0;
        bas.nbfao = 0;
        for (std::int64_t nat : {1, 2}) {
            SCOPED_TRACE("\"" + g.label + "\", " + std::to_string(nat) + " atoms");
            qx::grid_molecule mol;
            mol.xyz = xyz.data();
            mol.charge = charge.data();
            mol.nat = nat;
            const std::vector<double> identity{1, 0, 0, 0, 1, 0, 0, 0, 1};
            mol.symop = identity.data();
            mol.ntrans = 1;
            qx::type_symnuc::symnuc sn;
            qx::type_symnuc::allocate_symnuc(sn, nat, 1);
            sn.nat = nat;
            sn.ntrans = 1;
            for (std::int64_t i = 1; i <= nat; ++i)
                sn.image(i, 1) = i;
            qx::type_symnuc::setpl_symnuc(sn);
            if (nat == 2) sn.nuniq = 1; // the ghost has no grid
            qx::grid_sizes sizes;
            sizes.nrad = {30};
            sizes.isph = {2};
            sizes.rscal = {1.0};
            qx::spherical_grids sg;
            qx::dft_data d;
            d.amat.assign(4, 7.0);
            qx::dftdat(sg, 0, 0, "c1  ", bas, mol, sn, bs.data(), sizes, d, std::cout);
            EXPECT_EQ(d.rdist[0], 0.0);
            EXPECT_EQ(d.amat[0], 0.0); // He with itself
            EXPECT_EQ(sn.iuniq[0], 1);
            if (nat == 2) {
                EXPECT_EQ(d.rdist[1], 2.0);
                // pairs with a ghost without basis are left alone; column 1 (He), row 2 (the ghost)
                EXPECT_NEAR(d.amat[1], g.without_basis ? 0.0 : a_he_no, 1e-14);
                EXPECT_NEAR(d.amat[2], g.without_basis ? 0.0 : -a_he_no, 1e-14);
                EXPECT_EQ(d.amat[3], 0.0);
            }
        }
    }
}

} // namespace

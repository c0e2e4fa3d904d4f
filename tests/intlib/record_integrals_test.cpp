// From a control file to the one-electron matrices: water's $coord and $atoms (def2-SVP, fetched from the
// installed library) loaded as one calculation, the engines' views of its shells, and the spectra of S,
// (T, S) and (T + V, S) over the spherical functions against psi4
// (tests/data/oneint/water_def2svp_sph.py, psi4 1.3.2, puream true).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "calculation/calculation.hpp"
#include "intlib/eri_dispatch.hpp"
#include "support/runtime.hpp"

#include "water_fixture.hpp"

namespace {

TEST(RecordToIntegrals, WaterFromTheControlFileAgreesWithPsi4) {
    ASSERT_NE(std::getenv("QUIVRDIR"), nullptr);
    qx_test::scratch_dir dir;
    qx_test::write_file("control", "$symmetry c1\n$coord\n"
                                   "    0.00000000000000      0.00000000000000     -0.12403886030000      o\n"
                                   "    0.00000000000000     -1.43143090135600      0.98429336271900      h\n"
                                   "    0.00000000000000      1.43143090135600      0.98429336271900      h\n"
                                   "$atoms\n"
                                   "o  1    basis=o def2-SVP\n"
                                   "h  2,3  basis=h def2-SVP\n"
                                   "$closed shells\n"
                                   " a  1-5  ( 2 )\n"
                                   "$end\n");
    const qx::calculation c = qx::load_calculation(".");
    // the sets came from the library into the basis file
    EXPECT_NE(qx_test::read_file("basis").find("o def2-SVP"), std::string::npos);
    const qx::basis& rec = c.bas;
    ASSERT_EQ(c.mol.natoms, 3);
    ASSERT_EQ(rec.nshell, 12);
    ASSERT_EQ(rec.nbfao, 25);
    ASSERT_EQ(rec.nsymbf, 24);
    ASSERT_EQ(c.view.ncart, 25);
    ASSERT_EQ(c.view.nbf, 24);

    // the two-electron engines unpack the one view's shells in place
    for (std::int64_t s = 1; s <= rec.nshell; ++s) {
        const qx::shell& g = c.view[s];
        qx::eri::shell_unpacked u;
        qx::eri::ishlls(s, u, c.view);
        EXPECT_EQ(u.sh, &g) << s;
        EXPECT_EQ(u.l1, g.l + 1) << s;
        EXPECT_EQ(u.ioff + 1, c.view.shell2cart[std::size_t(s - 1)]) << s;
        EXPECT_EQ(u.nc, qx::ncart(g.l)) << s;
        EXPECT_EQ(u.iat, c.view.shell2atom[std::size_t(s - 1)]) << s;
        EXPECT_EQ(c.view.shell2bf[std::size_t(s - 1)] - 1, rec.isbfsh[std::size_t(s)]) << s;
    }

    // S, T and T + V over the spherical functions
    const std::int64_t n = c.nbf();
    const auto S = qx::one_electron(c, "overlap", qx::integral_basis::ao),
               T = qx::one_electron(c, "kinetic", qx::integral_basis::ao),
               H = qx::one_electron(c, "core", qx::integral_basis::ao);
    const auto es = eigenvalues(S, n), et = general_eigenvalues(T, S, n), eh = general_eigenvalues(H, S, n);
    const auto ref = read_reference("water_def2svp_sph_psi4.txt");
    ASSERT_EQ(ref.at("S").size(), std::size_t(n));
    for (std::size_t i = 0; i < std::size_t(n); ++i) {
        EXPECT_NEAR(es[i], ref.at("S")[i], 1e-10) << i;
        EXPECT_NEAR(et[i], ref.at("T")[i], 1e-10 * std::max(1.0, std::fabs(ref.at("T")[i]))) << i;
        EXPECT_NEAR(eh[i], ref.at("H")[i], 1e-10 * std::max(1.0, std::fabs(ref.at("H")[i]))) << i;
    }
    EXPECT_NEAR(c.nuclear_repulsion, ref.at("nuclear_repulsion")[0], 1e-12);
}

} // namespace

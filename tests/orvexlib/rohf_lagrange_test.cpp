// Off-diagonal Lagrange multipliers of hand-made ROHF data (unit orbitals, so the MO-basis Fock elements are
// the given ones and every multiplier is (X + Y)/2 of two products read off the input), the group rewrite,
// and the offdia file of the open-shell matrices.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orvexlib/rohf_lagrange.hpp"
#include "support/runtime.hpp"
#include "utilib/file_utils.hpp"
#include "utilib/fortran_unit.hpp"

namespace {

// Irreps: 3 orbitals (closed, open, empty), none, 2 closed ones (no open shell), 2 in a doubly degenerate
// irrep (open, closed) whose multiplier is exactly 1e-14.
struct fixture {
    std::vector<double> coef, fock, a, f;
    qx::fofdia_input in;
    fixture() {
        auto unit_block = [&](int n) {
            for (int j = 0; j < n; ++j)
                for (int i = 0; i < n; ++i)
                    coef.push_back(i == j ? 1.0 : 0.0);
        };
        unit_block(3);
        unit_block(2);
        unit_block(2);
        // closed-shell set, then the open-shell set; triangles of 3, 2 and 2 orbitals
        fock = {-1.0, 0.2, -0.5, 0.05, 0.1, 0.3, 0, 0, 0, 0, 1e-14, 0,
                -0.8, 0.6, -0.4, 0.0,  0.0, 0.2, 0, 0, 0, 0, 1e-14, 0};
        a = {1.0, 0.0, 0.0, 1.0, 1.0, 0.0, 1.0};
        f = {0.0, 0.5, 0.0, 0.0, 0.0, 1.0, 0.0};
        in.n = {3, 0, 2, 2};
        in.m = {3, 0, 2, 2};
        in.deg = {1, 1, 1, 2};
        in.nopsym = {1, 0, 0, 1};
        in.coef = coef.data();
        in.fock = fock.data();
        in.a = a.data();
        in.f = f.data();
        in.shell_type = {1, 2, 0, 1, 1, 2, 1};
        in.nshls = 2;
        in.nt = 12;
    }
};

TEST(RohfLagrange, MultipliersOfClosedOpenPairs) {
    const fixture x;
    const auto pairs = qx::fofdia_pairs(x.in);
    ASSERT_EQ(pairs.size(), 2u);
    // irrep 1: row 2 (open) against column 1 (closed): X = a1 Fc21, Y = f2 Fo21, listed as (1, 2)
    EXPECT_EQ(pairs[0].occmo, 1);
    EXPECT_EQ(pairs[0].openmo, 2);
    EXPECT_DOUBLE_EQ(pairs[0].x, 0.2);
    EXPECT_DOUBLE_EQ(pairs[0].y, 0.3);
    EXPECT_DOUBLE_EQ(pairs[0].multiplier, 0.25);
    EXPECT_TRUE(pairs[0].written);
    // irrep 4 (after the empty irrep and the 2 orbitals of irrep 3): closed orbital 2 against open orbital 1;
    // AO-level numbering counts 3 + 2 orbitals before it and 2 partners per orbital
    EXPECT_EQ(pairs[1].occmo, 7);
    EXPECT_EQ(pairs[1].openmo, 6);
    EXPECT_EQ(pairs[1].ao_occ, 8);
    EXPECT_EQ(pairs[1].ao_open, 6);
    EXPECT_EQ(pairs[1].irrep, 4);
    EXPECT_EQ(pairs[1].p, 2);
    EXPECT_EQ(pairs[1].q, 1);
    EXPECT_DOUBLE_EQ(pairs[1].multiplier, 1e-14);
    EXPECT_FALSE(pairs[1].written);
}

TEST(RohfLagrange, DifferentOpenShellsUseTheirOwnMatrices) {
    // one irrep, orbitals in open shells 1 and 2: X = f_p Fo2_pq, Y = f_q Fo1_pq
    const std::vector<double> coef = {1, 0, 0, 1}, a = {0, 0}, f = {0.5, 0.25};
    const std::vector<double> fock = {0, 9, 0, /*open 1*/ 0, 0.4, 0, /*open 2*/ 0, 0.8, 0};
    qx::fofdia_input in;
    in.n = in.m = {2};
    in.deg = {1};
    in.nopsym = {2};
    in.coef = coef.data();
    in.fock = fock.data();
    in.a = a.data();
    in.f = f.data();
    in.shell_type = {2, 3};
    in.nshls = 3;
    in.nt = 3;
    const auto pairs = qx::fofdia_pairs(in);
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_DOUBLE_EQ(pairs[0].x, 0.25 * 0.8);
    EXPECT_DOUBLE_EQ(pairs[0].y, 0.5 * 0.4);
    EXPECT_EQ(pairs[0].occmo, 2);
    EXPECT_EQ(pairs[0].openmo, 1);

    in.nshls = 2; // one open shell declared, two present in the irrep
    std::string msg;
    qx_test::stdout_of_stop([&] { qx::fofdia_pairs(in); }, &msg);
    EXPECT_EQ(msg, " nshls=2 but nopsym>1 ");
}

TEST(RohfLagrange, GroupReplacedAndPrinted) {
    qx_test::scratch_dir dir;
    qx::file_utils::file_utils_init();
    qx_test::write_file("control",
                        "$title\n$off-diagonal lagrange multipliers\n  old line\n$scfiterlimit 30\n$end\n");
    const fixture x;
    const std::string out = qx_test::stdout_of([&] { qx::fofdia(x.in, "control", std::cout); });
    EXPECT_EQ(qx_test::read_file("control"),
              "$title\n"
              "$off-diagonal lagrange multipliers\n"
              "#   occmo openmo     multiplier                     ... go !!!\n"
              "#   (SAO-indices)                       (AO-indices  degeneracy)\n"
              "      1      2  0.25000000000000D+00      1      2      1      1      2      1\n"
              "$scfiterlimit 30\n$end\n");
    EXPECT_NE(out.find("\n\n     calculating closed-open Fock off-diagonals for open-shell gradient\n"
                       "         occmo  openmo      F(closed)           f*F(open)\n"
                       "                                 (f:rel. occupation of open shell)\n"
                       "        " +
                       std::string(59, '-') +
                       "\n"
                       "             1      2  0.20000000000000D+00  0.30000000000000D+00 \n"
                       "             7      6  0.10000000000000D-13  0.10000000000000D-13 skipped\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("      1 off-diagonal lagrange multipliers written to file control\n"),
              std::string::npos)
        << out;
}

TEST(RohfLagrange, NoOpenShellPairsLeaveTheControlFileAlone) {
    qx_test::scratch_dir dir;
    qx::file_utils::file_utils_init();
    qx_test::write_file("control", "$title\n$end\n");
    fixture x;
    x.in.shell_type = {1, 1, 0, 1, 1, 1, 1};
    const std::string out = qx_test::stdout_of([&] { qx::fofdia(x.in, "control", std::cout); });
    EXPECT_EQ(out, "  we do NOT expect any off diagonal lagrangian\n");
    EXPECT_EQ(qx_test::read_file("control"), "$title\n$end\n");
}

TEST(RohfLagrange, OffdiaHoldsTheMatricesInTheOrbitalBasis) {
    qx_test::scratch_dir dir;
    qx::file_utils::file_utils_init();
    // one irrep of two orbitals that swap the functions, and an empty irrep: B = P A P
    const std::vector<double> coef = {0, 1, 1, 0};
    const std::vector<double> in = {1, 2, 3, /*second set*/ 4, 5, 6};
    std::vector<double> out(6, 0.0);
    qx::oppol({2, 0}, coef.data(), in.data(), out.data(), 2, 3);
    EXPECT_EQ(out, (std::vector<double>{3, 2, 1, 6, 5, 4}));
    std::int64_t u = qx::file_utils::open_seq("offdia", {.form = "unformatted", .status = "old"});
    std::vector<double> back(6);
    qx::getvec(u, back, 6);
    qx::file_utils::releaseunit(u);
    EXPECT_EQ(back, out);
    EXPECT_EQ(std::filesystem::file_size("offdia"), 4u + 6 * 8 + 4);
}

} // namespace

// The residual check of the orbital update: the norms of the off-diagonal rows of the MO-basis Fock
// matrix and of its occupied-virtual block, their running maxima over irreps and spins with the two
// closing lines, the per-irrep table, and the control-file group of the final norm. The matrices hold
// binary fractions, so every norm is exact and ties are real ties.
#include "orvexlib/scf_diag.hpp"
#include "scf_side_support.hpp"

#include <iostream>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using scf_side_test::read_file;
using scf_side_test::stdout_of;
using scf_side_test::write_file;
using i64 = std::int64_t;

const std::vector<std::string> labels{"a1", "b2", "b1"};
const std::string rule(10, ' ');

// packed lower triangles by rows: W11, W21, W22, W31, W32, W33
const std::vector<double> w3{-1.0, 0.375, -0.5, 0.5, 0.0, 0.75}; // row norms 0.625, 0.375, 0.5
const std::vector<double> w2{-0.8, 0.625, 0.25};                 // both rows 0.625: a tie with w3
const std::vector<double> w1{-0.3};                              // no off-diagonal element

TEST(scf_chkfck, maxima_over_irreps_keep_the_first_of_equal_norms) {
    qx::scf::residual_max r;
    const std::string out = stdout_of([&] {
        qx::scf::scf_chkfck(w3.data(), w3.data(), false, labels, 1, 3, 3, 1, 1, 0, r, std::cout);
        qx::scf::scf_chkfck(w2.data(), w2.data(), false, labels, 2, 3, 2, 1, 1, 0, r, std::cout);
        qx::scf::scf_chkfck(w1.data(), w1.data(), false, labels, 3, 3, 1, 0, 0, 0, r, std::cout);
    });
    EXPECT_EQ(r.fock, 0.625);
    EXPECT_EQ(r.ov, 0.625);
    EXPECT_EQ(r.fock_irrep, 1);
    EXPECT_EQ(r.ov_irrep, 1);
    EXPECT_EQ(r.fock_orb, 1);
    EXPECT_EQ(r.ov_orb, 1);
    EXPECT_EQ(out, rule + "max. resid. norm for Fia-block=  6.250E-01 for orbital      1a1        \n" + rule +
                       "max. resid. fock norm         =  6.250E-01 for orbital      1a1        \n");
}

TEST(scf_chkfck, occupied_virtual_block_only) {
    // two occupied orbitals of three: the Fia norms are |W31| and |W32|, not the W21 coupling
    qx::scf::residual_max r;
    stdout_of([&] { qx::scf::scf_chkfck(w3.data(), w3.data(), false, labels, 1, 1, 3, 2, 2, 0, r, std::cout); });
    EXPECT_EQ(r.ov, 0.5);
    EXPECT_EQ(r.ov_orb, 1);
    // all orbitals occupied: no occupied-virtual element, and the Fia line has no orbital
    r = {};
    const std::string out =
        stdout_of([&] { qx::scf::scf_chkfck(w3.data(), w3.data(), false, labels, 1, 1, 3, 3, 3, 0, r, std::cout); });
    EXPECT_EQ(r.ov, 0.0);
    EXPECT_EQ(r.ov_orb, 0);
    EXPECT_EQ(r.fock, 0.625);
    EXPECT_EQ(out, rule + "max. resid. norm for Fia-block=  0.000E+00\n" + rule +
                       "max. resid. fock norm         =  6.250E-01 for orbital      1a1        \n");
    // a single orbital raises nothing: neither line names an orbital, the Fock line is left out
    r = {};
    const std::string one =
        stdout_of([&] { qx::scf::scf_chkfck(w1.data(), w1.data(), false, labels, 1, 1, 1, 1, 1, 0, r, std::cout); });
    EXPECT_EQ(r.fock_irrep, 0);
    EXPECT_EQ(one, rule + "max. resid. norm for Fia-block=  0.000E+00\n");
}

TEST(scf_chkfck, unrestricted_beta_maximum_carries_its_spin) {
    const std::vector<std::string> a{"a"};
    const std::vector<double> alpha{-1.0, 0.25, 0.5}, beta{-0.9, 0.5, 0.375};
    qx::scf::residual_max r;
    const std::string out =
        stdout_of([&] { qx::scf::scf_chkfck(alpha.data(), beta.data(), true, a, 1, 1, 2, 1, 1, 1, r, std::cout); });
    EXPECT_EQ(r.ov, 0.5);
    EXPECT_EQ(r.fock, 0.5);
    EXPECT_EQ(out, " Residual norm of orbitals a    alpha\n"
                   "        1     -1.0000000  0.2500000D+00\n"
                   "        2      0.5000000  0.2500000D+00\n"
                   " Residual norm of orbitals a    beta\n"
                   "        1     -0.9000000  0.5000000D+00\n"
                   "        2      0.3750000  0.5000000D+00\n" +
                       rule + "max. resid. norm for Fia-block=  5.000E-01 for orbital      1a    beta \n" +
                       rule + "max. resid. fock norm         =  5.000E-01 for orbital      1a    beta \n");
}

TEST(scf_chkfck, the_table_of_a_closed_shell_irrep) {
    qx::scf::residual_max r;
    const std::string out =
        stdout_of([&] { qx::scf::scf_chkfck(w3.data(), w3.data(), false, labels, 2, 3, 3, 1, 1, 1, r, std::cout); });
    // not the last irrep: the table only
    EXPECT_EQ(out, " Residual norm of orbitals b2  \n"
                   "        1     -1.0000000  0.6250000D+00\n"
                   "        2     -0.5000000  0.3750000D+00\n"
                   "        3      0.7500000  0.5000000D+00\n");
    EXPECT_EQ(r.fock_irrep, 2);
}

TEST(scf_wrchkfck, writes_replaces_and_removes_the_group) {
    const scf_side_test::workdir wd;
    write_file(wd.path() / "control", "$title\n$scfconv 7\n$orbital_max_rnorm 1.0\n$end\n");
    qx::scf::scf_wrchkfck("w", "control", 2.5e-4);
    std::string text = read_file(wd.path() / "control");
    const auto at = text.find("$orbital_max_rnorm 0.25000000000000D-03\n");
    ASSERT_NE(at, std::string::npos) << text;
    EXPECT_EQ(text.find("$orbital_max_rnorm", at + 1), std::string::npos) << text; // the old line is gone
    EXPECT_EQ(text.substr(at + 40), "$end\n") << text;
    EXPECT_NE(text.find("$scfconv 7\n"), std::string::npos);
    qx::scf::scf_wrchkfck("d", "control", 0.0);
    text = read_file(wd.path() / "control");
    EXPECT_EQ(text.find("$orbital_max_rnorm"), std::string::npos) << text;
    EXPECT_NE(text.find("$scfconv 7\n"), std::string::npos);
    // removing it again, from a file that no longer holds it, keeps the other groups as they stand
    qx::scf::scf_wrchkfck("d", "control", 0.0);
    EXPECT_EQ(read_file(wd.path() / "control"), text);
    std::string message;
    qx_test::stdout_of_stop([] { qx::scf::scf_wrchkfck("x", "control", 0.0); }, &message);
    EXPECT_NE(message.find("unknown flag in scf_wrchkfck"), std::string::npos) << message;
}

} // namespace

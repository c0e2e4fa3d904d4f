// The files ffgeom leaves behind, byte for byte against gfortran's output of the same edit
// descriptors (tests/data/ufffiles/run_files.f90 and its *.ref files), and the rewrite of coord.
#include "support/fatal_capture.hpp"
#include "support/runtime.hpp"
#include "ufflib/output_files.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace qx::uff;

std::string ref(const std::string& name) {
    return qx_test::read_file(std::string(QX_TEST_DATA) + "/ufffiles/" + name);
}

// The data of run_files.f90.
const std::vector<double> xyz = {0.1, -1.25, 2.0, 1.5, 0.0, -3.75};
const std::vector<double> grad = {1.0e-3, -2.5e-5, 0.0, -1.0e-3, 2.5e-5, 3.0e-7};
const std::vector<std::string> labels = {"c       ", "cl      "};

TEST(UffOutputFiles, GradientHistoryAndTrajectory) {
    qx_test::scratch_dir dir;
    outgrad("uffgradient", "uffgradx", xyz, grad, labels, -0.0123456789, 0.00123, 1, {1, 2});
    const std::string one = qx_test::read_file("uffgradient");
    EXPECT_EQ(one.substr(one.size() - 5), "$end\n");
    outgrad("uffgradient", "uffgradx", xyz, grad, labels, -0.0124, 0.0001, 2, {1, 2});
    EXPECT_EQ(qx_test::read_file("uffgradient"), ref("uffgradient.ref"));
    EXPECT_EQ(qx_test::read_file("uffgradx"), ref("uffgradx.ref"));
    // a last line other than $end stays; the order table puts the atoms back in file order
    qx_test::write_file("g2", "$grad          cartesian gradients\nsomething else\n");
    outgrad("g2", "t2", xyz, grad, labels, -1.0, 0.5, 1, {2, 1});
    const std::string g2 = qx_test::read_file("g2");
    EXPECT_NE(g2.find("something else\n  cycle =      1"), std::string::npos);
    EXPECT_LT(g2.find("cl      \n"), g2.find("c       \n"));
    // a closing "$end   " without its line end gives way too; a last line without its line end stays whole
    qx_test::write_file("g3", "$grad          cartesian gradients\n$end   ");
    outgrad("g3", "t3", xyz, grad, labels, -1.0, 0.5, 1, {1, 2});
    const std::string g3 = qx_test::read_file("g3");
    EXPECT_EQ(g3.find("$end   "), std::string::npos);
    EXPECT_EQ(g3.rfind("$end\n"), g3.size() - 5);
    qx_test::write_file("g4", "$grad          cartesian gradients\nkept");
    outgrad("g4", "t4", xyz, grad, labels, -1.0, 0.5, 1, {1, 2});
    EXPECT_NE(qx_test::read_file("g4").find("\nkept\n  cycle =      1"), std::string::npos);
}

TEST(UffOutputFiles, HessianFileAndFapprox) {
    // packed lower triangle of the matrix of run_files.f90
    std::vector<double> h;
    for (int i = 1; i <= 7; ++i)
        for (int j = 1; j <= i; ++j)
            h.push_back((0.1 * i + 0.01 * j) * ((i + j) % 2 ? -1 : 1));
    h[21] = 12345.0; // (7, 1)
    EXPECT_EQ(hessian_text(7, h, nullptr), ref("uffhessian.ref"));
    std::vector<double> proj(h.size(), 0.0);
    const std::string both = hessian_text(7, h, &proj);
    EXPECT_NE(both.find("$end"), std::string::npos);
    EXPECT_NE(both.find("\n$hessian (projected)\n        0.0000000000"), std::string::npos);
    // fapprox only when it can be read back
    qx_test::scratch_dir dir;
    EXPECT_FALSE(fits_hessian_field(h));
    qx_test::write_file("fapprox", "old\n");
    const std::string out = qx_test::stdout_of([&] { write_fapprox("fapprox", 7, h); });
    EXPECT_FALSE(std::filesystem::exists("fapprox"));
    EXPECT_NE(out.find("fapprox is not written"), std::string::npos);
    h[21] = 9999.99999999994;
    EXPECT_TRUE(fits_hessian_field(h));
    h[21] = -999.99999999996; // rounds to -1000.0000000000, one character too many
    EXPECT_FALSE(fits_hessian_field(h));
    h[21] = -999.9;
    write_fapprox("fapprox", 7, h);
    EXPECT_TRUE(std::filesystem::exists("fapprox"));
}

TEST(UffOutputFiles, EnergyAndStatusFiles) {
    qx_test::scratch_dir dir;
    write_uffenergy(-12.5);
    EXPECT_EQ(qx_test::read_file("uffenergy"), ref("uffenergy.ref"));
    write_not_converged(20, 3.5e-4, 0.25);
    EXPECT_EQ(qx_test::read_file("not.uffconverged"), ref("not.uffconverged.ref"));
    write_converged(10, -1.234e-9, 5.6e-6);
    EXPECT_EQ(qx_test::read_file("uffconverged"), ref("uffconverged.ref"));
    EXPECT_FALSE(std::filesystem::exists("not.uffconverged"));
    write_not_converged(20, 3.5e-4, 0.25);
    EXPECT_FALSE(std::filesystem::exists("uffconverged"));
}

TEST(UffOutputFiles, CoordRewriteKeepsEveryOtherLine) {
    qx_test::scratch_dir dir;
    const std::string long_line = "$title " + std::string(90, 'x');
    qx_test::write_file("coord", long_line + "\n$coord\n 0 0 0 c\n# comment inside\n 1 1 1 cl\n"
                                             "$user-defined bonds\n 1-2\n$end\n");
    uffoutcoord("coord", "ufftmp", xyz, labels);
    EXPECT_EQ(qx_test::read_file("coord"),
              long_line + "\n$coord\n"
                          "    0.10000000000000     -1.25000000000000      2.00000000000000      c       \n"
                          "# comment inside\n"
                          "    1.50000000000000      0.00000000000000     -3.75000000000000      cl      \n"
                          "$user-defined bonds\n 1-2\n$end\n");
    EXPECT_FALSE(std::filesystem::exists("ufftmp"));
    qx_test::write_file("coord", "$coord\n 0 0 0 c\n");
    EXPECT_NE(qxtest::fatal_text([] { uffoutcoord("coord", "ufftmp", xyz, labels); }), "(no stop)");
    EXPECT_EQ(qx_test::read_file("coord"), "$coord\n 0 0 0 c\n");
}

} // namespace

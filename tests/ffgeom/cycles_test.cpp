// The cycles, run files and post-processing of ffgeom, run end to end over the stand-in force field
// of stand_in/forcefield_stand_in.cpp (harmonic O-H springs, k = 0.5, r0 = 2 bohr; steepest descent).
#include "run_program.hpp"
#include "support/runtime.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <regex>
#include <sstream>

namespace {

namespace fs = std::filesystem;

ffgeom_test::run_result run_stand_in(const fs::path& dir) {
    return ffgeom_test::run_program(FFGEOM_STAND_IN, dir);
}

std::string control_with(const std::string& first_line, const std::string& last_line = " F F F") {
    return "$uff\n" + first_line + "\n 111111\n 1e-8 1e-5\n 0 1.1\n 100 1e-5 0.3\n 25 0.1 0\n 1 0 0\n" +
           last_line + "\n$end\n";
}

const char* const water = "$coord\n 0 0 -0.1247 o\n 0 1.4305 0.9897 h\n 0 -1.4305 0.9897 h\n$end\n";

// The coordinates of the $coord block of a coord file, in file order.
std::vector<double> coord_xyz(const std::string& text) {
    std::istringstream in(text);
    std::vector<double> x;
    std::string line;
    bool block = false;
    while (std::getline(in, line)) {
        if (line.rfind("$coord", 0) == 0) {
            block = true;
            continue;
        }
        if (line[0] == '$') block = false;
        if (!block) continue;
        std::istringstream l(line);
        double a, b, c;
        l >> a >> b >> c;
        x.insert(x.end(), {a, b, c});
    }
    return x;
}

// The stand-in's energy of water (atom 1 the oxygen) by hand.
double springs(const std::vector<double>& x) {
    double e = 0.0;
    for (int h : {1, 2}) {
        const double r = std::hypot(x[3 * h] - x[0], x[3 * h + 1] - x[1], x[3 * h + 2] - x[2]);
        e += 0.25 * (r - 2.0) * (r - 2.0);
    }
    return e;
}

double uffenergy_value(const std::string& text) {
    const auto p = text.find("\n    1 ");
    return std::stod(text.substr(p + 7, 15));
}

std::int64_t cycles_in(const std::string& grad) {
    std::int64_t n = 0;
    for (std::size_t p = grad.find("cycle ="); p != std::string::npos; p = grad.find("cycle =", p + 1))
        ++n;
    return n;
}

TEST(FfgeomCycles, ConvergesAndLeavesOnlyTheConvergedStatus) {
    qx_test::scratch_dir dir;
    qx_test::write_file("coord", water);
    qx_test::write_file("control", control_with(" 50 1 0"));
    qx_test::write_file("not.uffconverged", "from an earlier run\n");
    const auto r = run_stand_in(dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("UFF ended normally"), std::string::npos);
    EXPECT_TRUE(fs::exists("uffconverged"));
    EXPECT_FALSE(fs::exists("not.uffconverged"));
    EXPECT_TRUE(fs::exists("uffhessian0-0"));
    EXPECT_NE(r.out.find("<UFF> Optimization sucessfully ................"), std::string::npos);
    // the energy file holds the energy of the structure written to coord; that structure is relaxed
    const std::vector<double> x = coord_xyz(qx_test::read_file("coord"));
    ASSERT_EQ(x.size(), 9u);
    EXPECT_NEAR(uffenergy_value(qx_test::read_file("uffenergy")), springs(x), 1e-10);
    EXPECT_NEAR(std::hypot(x[3] - x[0], x[4] - x[1], x[5] - x[2]), 2.0, 1e-4);
    // the cycle count of the status file is that of the gradient file
    const std::int64_t n = cycles_in(qx_test::read_file("uffgradient"));
    std::ostringstream expect;
    expect << "convergence criteria are fulfilled in " << std::string(6 - std::to_string(n).size(), ' ') << n
           << "-cycles\n";
    EXPECT_NE(qx_test::read_file("uffconverged").find(expect.str()), std::string::npos);
    const std::string control = qx_test::read_file("control");
    EXPECT_NE(control.find("$forceinit on\n  carthess\n$hessian file=uffhessian0-0\n"), std::string::npos);
}

TEST(FfgeomCycles, SingleEvaluationLeavesTheStatusFilesAlone) {
    qx_test::scratch_dir dir;
    qx_test::write_file("coord", water);
    qx_test::write_file("control", control_with(" 1 1 0"));
    qx_test::write_file("uffconverged", "old\n");
    qx_test::write_file("not.uffconverged", "old\n");
    const auto r = run_stand_in(dir.path());
    EXPECT_EQ(r.status, 0);
    // neither written nor removed: the structure is that of the earlier run
    EXPECT_EQ(qx_test::read_file("uffconverged"), "old\n");
    EXPECT_EQ(qx_test::read_file("not.uffconverged"), "old\n");
    EXPECT_EQ(cycles_in(qx_test::read_file("uffgradient")), 1);
    // nothing moved; the Hessian is written as after convergence
    const std::vector<double> x = coord_xyz(qx_test::read_file("coord"));
    EXPECT_NEAR(x[4], 1.4305, 1e-14);
    EXPECT_NEAR(uffenergy_value(qx_test::read_file("uffenergy")), springs(x), 1e-10);
    EXPECT_TRUE(fs::exists("uffhessian0-0"));
}

// Each cycle reports its number, energy, gradient norm and energy change; with nqeq 2 the charges are
// recomputed in cycles 1 and 3 of three.
TEST(FfgeomCycles, CycleReportAndChargeSchedule) {
    qx_test::scratch_dir dir;
    qx_test::write_file("coord", water);
    qx_test::write_file("control", control_with(" 3 1 2"));
    const auto r = run_stand_in(dir.path());
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string qeq = "<UFF> QEq: Calculation of partial charges !\n";
    std::size_t n = 0;
    for (std::size_t p = r.out.find(qeq); p != std::string::npos; p = r.out.find(qeq, p + 1))
        ++n;
    EXPECT_EQ(n, 2u) << r.out;
    // an empty line, a list-directed cycle line (a blank, the number in 22 columns), then D12.6 fields
    const std::string d126 = "(0|-)\\.\\d{6}D[+-]\\d\\d";
    const std::regex report(
        "QEq: Calculation of partial charges !\n\n {22}1 -cycle {7}\\.{33}\nUFF energy    = " + d126 +
        " \\|dE/dxyz\\| = " + d126 + "\nUFF Delta E=" + d126 + "\n\n");
    EXPECT_TRUE(std::regex_search(r.out, report)) << r.out;
    EXPECT_NE(r.out.find(" 3 -cycle       ................................."), std::string::npos);
}

TEST(FfgeomCycles, StopFileAndExhaustedCyclesAreNotConverged) {
    qx_test::scratch_dir dir;
    qx_test::write_file("coord", water);
    qx_test::write_file("control", control_with(" 50 1 0"));
    qx_test::write_file("stop", "");
    qx_test::write_file("uffconverged", "old\n");
    auto r = run_stand_in(dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(fs::exists("stop"));
    EXPECT_FALSE(fs::exists("uffconverged"));
    EXPECT_NE(qx_test::read_file("not.uffconverged").find("NOT fulfilled in      1-cycles\n"),
              std::string::npos);
    EXPECT_FALSE(fs::exists("uffhessian0-0"));
    // a second run of three cycles continues the count of the gradient file
    qx_test::write_file("control", control_with(" 3 1 0"));
    r = run_stand_in(dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(cycles_in(qx_test::read_file("uffgradient")), 4);
    EXPECT_NE(qx_test::read_file("not.uffconverged").find("NOT fulfilled in      4-cycles\n"),
              std::string::npos);
    const std::vector<double> x = coord_xyz(qx_test::read_file("coord"));
    EXPECT_NEAR(uffenergy_value(qx_test::read_file("uffenergy")), springs(x), 1e-10);
}

TEST(FfgeomCycles, FixedAtomsAndMdmasterSkipThePostProcessing) {
    qx_test::scratch_dir dir;
    // the second hydrogen is fixed: it keeps its place and the others move
    qx_test::write_file("coord", "$coord\n 0 0 -0.1247 o\n 0 1.4305 0.9897 h\n 0 -1.4305 0.9897 h f\n$end\n");
    qx_test::write_file("control", control_with(" 2 1 0"));
    qx_test::write_file("uffconverged", "from an earlier run\n");
    auto r = run_stand_in(dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("<UFF> Because of presence of fixed atoms or MD run\n      => No postprocessing\n"),
              std::string::npos);
    EXPECT_NE(r.out.find("<UFF> Number of fixed atoms is nafix=   1"), std::string::npos);
    const std::string coord = qx_test::read_file("coord");
    EXPECT_NE(coord.find("    0.00000000000000     -1.43050000000000      0.98970000000000      h f     \n"),
              std::string::npos);
    const std::vector<double> x = coord_xyz(coord);
    EXPECT_NE(x[4], 1.4305);
    EXPECT_NEAR(uffenergy_value(qx_test::read_file("uffenergy")), springs(x), 1e-10);
    // two cycles do not converge: no "not.uffconverged" from such a run, and the earlier status goes
    EXPECT_FALSE(fs::exists("not.uffconverged"));
    EXPECT_FALSE(fs::exists("uffconverged"));
    EXPECT_FALSE(fs::exists("uffhessian0-0"));

    qx_test::scratch_dir md;
    qx_test::write_file("coord", water);
    qx_test::write_file("control", control_with(" 50 1 0"));
    qx_test::write_file("mdmaster", "");
    r = run_stand_in(md.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("=> No postprocessing"), std::string::npos);
    EXPECT_TRUE(fs::exists("uffconverged"));
    EXPECT_FALSE(fs::exists("uffhessian0-0"));
    EXPECT_TRUE(fs::exists("mdmaster"));
}

TEST(FfgeomCycles, NegativeModusEndsAfterTheTopology) {
    qx_test::scratch_dir dir;
    qx_test::write_file("coord", water);
    qx_test::write_file("control", control_with(" 50 -1 0"));
    const auto r = run_stand_in(dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(fs::exists("ufftopology"));
    EXPECT_FALSE(fs::exists("uffenergy"));
    EXPECT_FALSE(fs::exists("uffgradient"));
    EXPECT_EQ(qx_test::read_file("control").find("$hessian"), std::string::npos);
}

} // namespace

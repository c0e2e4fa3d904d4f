// qx2molden run end to end in temporary copies of calculation directories, answers on standard input. The
// files are checked by an independent script (its own overlap of Cartesian Gaussians, Open Babel's reader)
// and the dialogue and the failure paths against the program's lines.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

#include "support/runtime.hpp"

namespace fs = std::filesystem;

namespace {

struct run_result {
    int status;
    std::string out;
};

// A fresh copy of the calculation directory name (under tests/data/calculation or tests/data/qx2molden).
fs::path copy_calculation(const std::string& name, const std::string& tag) {
    fs::path src = fs::path(QX_TEST_DATA) / "qx2molden" / name;
    if (!fs::exists(src)) src = fs::path(QX_TEST_DATA) / "calculation" / name;
    const fs::path dst = fs::temp_directory_path() / ("qx2molden_" + tag + "_" + std::to_string(::getpid()));
    fs::remove_all(dst);
    fs::create_directories(dst);
    for (const auto& e : fs::directory_iterator(src))
        fs::copy(e.path(), dst / e.path().filename());
    return dst;
}

run_result run(const fs::path& dir, const std::string& args, const std::string& stdin_text) {
    qx_test::write_file(dir / "answers", stdin_text);
    const std::string cmd = "cd " + dir.string() + " && " + QX2MOLDEN + " " + args + " < answers > out.txt 2>&1";
    const int rc = std::system(cmd.c_str());
    return {WEXITSTATUS(rc), qx_test::read_file(dir / "out.txt")};
}

int check(const std::string& args) {
    const std::string cmd = std::string("/usr/bin/python3 ") + QX_MOLDEN_CHECK + " " + args;
    const int rc = std::system(cmd.c_str());
    return WEXITSTATUS(rc);
}

void append(const fs::path& control, const std::string& text) {
    std::string c = qx_test::read_file(control);
    const auto end = c.rfind("$end");
    c.insert(end, text);
    qx_test::write_file(control, c);
}

struct fixture_case {
    const char* name;
    double electrons;
    const char* kind; // spherical or cartesian basis
};

class molden_files : public ::testing::TestWithParam<fixture_case> {};

// Every fixture: the default, the normalised and the AOMix file. The normalised and AOMix orbitals are
// orthonormal over unit-normalised Cartesian components, the AOMix ones also under the file's own overlap,
// the default coefficients differ from the normalised ones only by the factor ratio, and Open Babel reads the
// atoms at the $coord positions.
TEST_P(molden_files, orthonormal_under_the_files_own_basis) {
    const auto& p = GetParam();
    const fs::path d = copy_calculation(p.name, std::string("files_") + p.name);
    ASSERT_EQ(run(d, "", "\n\n\n\n").status, 0);
    const auto norm = run(d, "norm", "\n\n\n\n");
    ASSERT_EQ(norm.status, 0) << norm.out;
    EXPECT_NE(norm.out.find(" qx2molden ended normally"), std::string::npos);
    const std::string e = std::to_string(p.electrons);
    EXPECT_EQ(check("orthonormal " + (d / "molden_std.input").string() + " " + e), 0);
    EXPECT_EQ(check("ratio " + (d / "molden.input").string() + " " + (d / "molden_std.input").string() + " " + p.kind), 0);
    EXPECT_EQ(check("openbabel " + (d / "molden.input").string() + " " + (d / "coord").string()), 0);
    append(d / "control", "$aomix\n");
    const auto aomix = run(d, "", "\n\n\n\n");
    ASSERT_EQ(aomix.status, 0) << aomix.out;
    EXPECT_EQ(check("aomix " + (d / "aomix.in").string() + " " + e), 0);
    fs::remove_all(d);
}

INSTANTIATE_TEST_SUITE_P(fixtures, molden_files,
                         ::testing::Values(fixture_case{"h2co", 16, "spherical"}, // C2v, def2-SVP d
                                           fixture_case{"nh3", 10, "cartesian"},  // Cs, 6-31G* Cartesian d
                                           fixture_case{"ch2", 8, "cartesian"},   // UHF triplet, Cartesian d
                                           fixture_case{"hi", 26, "spherical"},   // ECP on iodine
                                           // psi4 1.3.2 runs of tests/data/qx2molden/psi4_fixtures.py
                                           fixture_case{"h2o_c1", 10, "cartesian"},   // no symmetry, $pople
                                           fixture_case{"h2o_c2v", 10, "cartesian"},  // the same in C2v
                                           fixture_case{"oh_uhf", 9, "cartesian"},    // UHF doublet
                                           fixture_case{"h2o_qzvp", 10, "spherical"}, // d, f, g on oxygen
                                           fixture_case{"h2o_631g_c1", 10, "cartesian"},  // s and p only
                                           fixture_case{"h2o_631g_c2v", 10, "cartesian"},
                                           fixture_case{"oh_631g", 9, "cartesian"},       // UHF doublet
                                           fixture_case{"h2o_pvqz", 10, "spherical"},     // cc-pVQZ
                                           fixture_case{"nh3_c3v", 10, "cartesian"}),     // e orbitals
                         [](const auto& info) { return std::string(info.param.name); });

TEST(molden_file, section_order_of_a_plain_run) {
    const fs::path d = copy_calculation("h2co", "order");
    ASSERT_EQ(run(d, "", "\n\n").status, 0);
    const std::string f = qx_test::read_file(d / "molden.input");
    std::istringstream in(f);
    std::string line, heads;
    for (int k = 0; std::getline(in, line); ++k)
        if (!line.empty() && line[0] == '[') heads += line + ";";
    EXPECT_EQ(heads, "[Molden Format];[Title];[Atoms] AU;[GTO];[MO];");
    // the title line keeps all 80 characters
    EXPECT_NE(f.find("\n" + std::string("h2co: SCF orbitals of psi4, converted by psi4_to_calc") + std::string(27, ' ') +
                     "\n"),
              std::string::npos);
    fs::remove_all(d);
}

} // namespace

namespace {

// Open Babel reads the frequencies and intensities of [FREQ] and [INT] as the spectrum gives them, and the
// [GEOMETRIES] XYZ section as one frame per $grad cycle at its coordinates in Angstrom.
TEST(molden_file, vibrations_and_history_read_by_open_babel) {
    const fs::path d = copy_calculation("h2o_vib", "vib");
    ASSERT_EQ(run(d, "", "\n\n\n\n").status, 0);
    const std::string f = (d / "molden.input").string(), control = (d / "control").string();
    EXPECT_EQ(check("openbabel " + f + " " + (d / "coord").string() + " " + control), 0);
    EXPECT_EQ(check("frames " + f + " " + control + " 3"), 0);
    fs::remove_all(d);
}

// The same for a real spectrum: psi4 1.3.2's frequencies, intensities and normal modes of water at its
// HF/6-31G minimum (tests/data/qx2molden/psi4_vibrations.py); no $grad, so no history question.
TEST(molden_file, psi4_frequencies_read_by_open_babel) {
    const fs::path d = copy_calculation("h2o_freq", "freq");
    ASSERT_EQ(run(d, "", "\n\n\n").status, 0);
    const std::string f = (d / "molden.input").string(), control = (d / "control").string();
    EXPECT_EQ(check("openbabel " + f + " " + (d / "coord").string() + " " + control), 0);
    fs::remove_all(d);
}

// Coordinates whose exponents have three digits: written without the exponent letter, Open Babel read
// 1e-120 bohr as 0.1 bohr; with the letter it reads them as written.
TEST(molden_file, three_digit_exponents_read_by_open_babel) {
    const fs::path d = copy_calculation("h2o_c1", "exponents");
    std::string coord = qx_test::read_file(d / "coord");
    for (auto [from, to] : {std::pair{"0.00000000000000      0.00000000000000     -0.12403886030000",
                                      "1.0e-120      0.00000000000000     -0.12403886030000"},
                            std::pair{"0.00000000000000     -1.43143090135600", "-3.0e-150     -1.43143090135600"}}) {
        const auto at = coord.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        coord.replace(at, std::string(from).size(), to);
    }
    qx_test::write_file(d / "coord", coord);
    const auto r = run(d, "", "\n\n\n\n");
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string molden = qx_test::read_file(d / "molden.input");
    EXPECT_NE(molden.find("0.10000000000000E-119"), std::string::npos);
    EXPECT_NE(molden.find("-0.30000000000000E-149"), std::string::npos);
    EXPECT_EQ(check("openbabel " + (d / "molden.input").string() + " " + (d / "coord").string()), 0);
    fs::remove_all(d);
}

// Orbital coefficients of three-digit exponents in [MO]: the fast two-digit field of the other
// coefficients does not take them, they keep their letter two columns wider (E22.14E3).
TEST(molden_file, orbital_coefficients_of_three_digit_exponents_keep_their_letter) {
    const fs::path d = copy_calculation("h2o_c1", "coefficients");
    std::string mos = qx_test::read_file(d / "mos");
    for (auto [from, to] : {std::pair{"0.81763684589681D-16", "0.1000000000000D-119"},
                            std::pair{"0.51445125887444D-15", " -0.25000000000D+100"}}) {
        const auto at = mos.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        mos.replace(at, std::string(from).size(), to);
    }
    qx_test::write_file(d / "mos", mos);
    const auto r = run(d, "", "\n\n\n\n");
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string molden = qx_test::read_file(d / "molden.input");
    EXPECT_NE(molden.find("\n     3 0.40835495678637E-02\n     4  0.10000000000000E-119\n"
                          "     5 -0.25000000000000E+100\n     6 0.13359200179628E-02\n"),
              std::string::npos);
    fs::remove_all(d);
}

} // namespace

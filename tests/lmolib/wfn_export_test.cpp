// The WFN interface file: its records against hand-made expectations on a small basis built in code, and
// whole exports of SCF densities checked by an independent reader (tests/lmolib/wfn_check.py: its own
// primitive integrals; the dipole moment against psi4 1.3.2's).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "anelixlib/analysis_density.hpp"
#include "calculation/calculation.hpp"
#include "lmolib/wfn_export.hpp"
#include "support/runtime.hpp"
#include "utilib/quit.hpp"

namespace {

namespace fs = std::filesystem;
using i64 = std::int64_t;

using qx_test::lines_of;

qx::shell make_shell(int l, std::vector<double> alpha, std::vector<double> contr, std::array<double, 3> at) {
    qx::shell s;
    s.l = l;
    s.O = at;
    s.alpha = std::move(alpha);
    s.contr = std::move(contr);
    return s;
}

qx::structure two_atoms() {
    qx::structure m;
    m.natoms = m.mxatoms = 2;
    m.xyz = {0.0, 0.0, 0.0, 0.0, 0.0, 1.4};
    m.charge = {8.0, 1.0};
    m.symbol = {"o       ", "h       "};
    return m;
}

// One orbital per Cartesian function, coefficient 1 on function k of orbital k: R holds the contraction
// coefficients, in the primitive order of the tables.
std::vector<double> unit_orbitals(i64 n) {
    std::vector<double> c(std::size_t(n * n), 0.0);
    for (i64 k = 0; k < n; ++k)
        c[std::size_t(k * n + k)] = 1.0;
    return c;
}

TEST(WfnPrimitives, TypesCentresAndTheExchangedFComponents) {
    // s with three primitives on atom 1, p on atom 2, f on atom 1
    const qx::basis_view v = qx::make_basis_view(
        {make_shell(0, {5.0, 1.0, 0.2}, {0.1, 0.2, 0.3}, {0, 0, 0}), make_shell(1, {0.8}, {0.5}, {0, 0, 1.4}),
         make_shell(3, {0.6, 0.3}, {0.7, 0.9}, {0, 0, 0})},
        {1, 2, 1}, 2);
    const i64 n = v.ncart; // 1 + 3 + 10
    const i64 nprim = 3 + 3 + 20;
    const auto p = qx::wfnprep(v, unit_orbitals(n).data(), n, nprim);
    ASSERT_EQ(p.nprim, nprim);
    std::vector<i64> types, centres;
    for (int k = 0; k < 3; ++k) types.push_back(1);
    for (int t = 2; t <= 4; ++t) types.push_back(t);
    for (int t = 11; t <= 20; ++t)
        for (int j = 0; j < 2; ++j) types.push_back(t);
    EXPECT_EQ(p.type, types);
    EXPECT_EQ(p.centre, (std::vector<i64>{1, 1, 1, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}));
    // orbital 1 is the s function: its three contraction coefficients; orbital 3 the p_y primitive
    EXPECT_DOUBLE_EQ(p.coef[1], 0.2);
    EXPECT_DOUBLE_EQ(p.coef[std::size_t(2 * nprim + 4)], 0.5);
    // f component 6 of the program (yyx) now sits at the rows of type 17 and component 7 (yyz) at type 16
    const auto column = [&](i64 orbital) { return p.coef.data() + (orbital - 1) * nprim; };
    const i64 f0 = 6; // first f primitive (from 0)
    EXPECT_DOUBLE_EQ(column(4 + 6)[f0 + 2 * 6], 0.7); // program component 6 at the seventh pair of rows
    EXPECT_DOUBLE_EQ(column(4 + 7)[f0 + 2 * 5 + 1], 0.9); // component 7 at the sixth
    EXPECT_DOUBLE_EQ(column(4 + 5)[f0 + 2 * 4], 0.7);  // the others stay
}

TEST(WfnPrimitives, ACountThatDoesNotAddUpStops) {
    const qx::basis_view v = qx::make_basis_view({make_shell(2, {1.0, 0.5, 0.2}, {1, 1, 1}, {0, 0, 0})}, {1}, 1);
    const auto c = unit_orbitals(v.ncart);
    try {
        qx::wfnprep(v, c.data(), v.ncart, 15);
        FAIL() << "no stop";
    } catch (const qx::fatal& e) {
        EXPECT_NE(std::string(e.what()).find("dimension nprimcao seems to be wrong in wfnprep!"), std::string::npos);
    }
}

// The records of a file with 41 primitives (centre and type records of 20, 20 and 1; exponents 5 per
// record), orbitals skipped below the threshold with their numbers kept, a negative occupation, the energy
// record.
TEST(WfnFile, RecordsOfASmallFile) {
    std::vector<qx::shell> shells;
    std::vector<i64> atoms;
    for (int k = 0; k < 41; ++k) {
        shells.push_back(make_shell(0, {1.0 + k}, {1.0}, {0, 0, k < 20 ? 0.0 : 1.4}));
        atoms.push_back(k < 20 ? 1 : 2);
    }
    const qx::basis_view v = qx::make_basis_view(shells, atoms, 2);
    const auto p = qx::wfnprep(v, unit_orbitals(41).data(), 41, 41);
    std::vector<double> occ(41, 0.0), e(41, 0.0);
    occ[0] = 2.0;
    occ[2] = -0.00125;
    occ[3] = 5e-10; // below the threshold: not written, not counted
    qx::wfn_labels labels;
    labels.title = "SCF/DFT density";
    labels.energy = -76.0234567891234;
    labels.virial = 2.00123456;
    qx_test::scratch_dir dir;
    std::ostringstream out;
    qx::wrwfn("wfn", labels, two_atoms(), p, occ, e, out);
    const auto l = lines_of(qx_test::read_file("wfn"));
    ASSERT_GE(l.size(), 22u);
    EXPECT_EQ(l[0], "SCF/DFT density" + std::string(65, ' '));
    EXPECT_EQ(l[1], "GAUSSIAN              2 MOL ORBITALS     41 PRIMITIVES        2 NUCLEI         ");
    EXPECT_EQ(l[2], "  o    1    (CENTER  1)   0.00000000  0.00000000  0.00000000  CHARGE =  8.0");
    EXPECT_EQ(l[3], "  h    2    (CENTER  2)   0.00000000  0.00000000  1.40000000  CHARGE =  1.0");
    std::string twenty_ones;
    for (int k = 0; k < 20; ++k) twenty_ones += "  1";
    EXPECT_EQ(l[4], "CENTER ASSIGNMENTS  " + twenty_ones);
    EXPECT_EQ(l[6], "CENTER ASSIGNMENTS    2");
    EXPECT_EQ(l[9], "TYPE ASSIGNMENTS      1");
    EXPECT_EQ(l[10], "EXPONENTS  0.1000000D+01 0.2000000D+01 0.3000000D+01 0.4000000D+01 0.5000000D+01");
    EXPECT_EQ(l[18], "EXPONENTS  0.4100000D+02");
    EXPECT_EQ(l[19], "MO  1       MO 0.0        OCC NO =   2.00000000  ORB. ENERGY =  0.00000000");
    EXPECT_EQ(l[20].substr(0, 32), "  0.10000000D+01  0.00000000D+00");
    // orbital 3 keeps its number; the second record after its header holds coefficients 6 to 10
    const std::size_t h3 = 19 + 1 + 9;
    EXPECT_EQ(l[h3], "MO  3       MO 0.0        OCC NO =  -0.00125000  ORB. ENERGY =  0.00000000");
    EXPECT_EQ(l[h3 + 10], "END DATA");
    EXPECT_EQ(l[h3 + 11], " THE RHF ENERGY =    -76.023456789123 THE VIRIAL(-V/T)=    2.00123456");
    EXPECT_EQ(l.size(), h3 + 12);
}

TEST(WfnFile, NoOrbitalAboveTheThreshold) {
    const qx::basis_view v = qx::make_basis_view({make_shell(0, {1.0}, {1.0}, {0, 0, 0})}, {1}, 2);
    const auto p = qx::wfnprep(v, unit_orbitals(1).data(), 1, 1);
    qx_test::scratch_dir dir;
    std::ostringstream out;
    qx::wrwfn("wfn", {}, two_atoms(), p, {1e-12}, {0.0}, out);
    const auto l = lines_of(qx_test::read_file("wfn"));
    EXPECT_EQ(l[1].substr(19, 4), "   0");
    EXPECT_EQ(l[l.size() - 2], "END DATA");
    EXPECT_EQ(l[l.size() - 3].substr(0, 10), "EXPONENTS ");
}

TEST(WfnFile, AFailedWriteStopsNamingTheFile) {
    const qx::basis_view v = qx::make_basis_view({make_shell(0, {1.0}, {1.0}, {0, 0, 0})}, {1}, 2);
    const auto p = qx::wfnprep(v, unit_orbitals(1).data(), 1, 1);
    std::ostringstream out;
    std::string message;
    try {
        qx::wrwfn("/nonexistent-directory/wfn", {}, two_atoms(), p, {2.0}, {0.0}, out);
    } catch (const qx::fatal& e) {
        message = e.what();
    }
    EXPECT_EQ(message, "i/o error in wrwfn.");
    EXPECT_NE(out.str().find("     an error occured while writing to file /nonexistent-directory/wfn\n     iostat = "),
              std::string::npos);
}

struct export_case {
    const char* directory; // under tests/data
    double electrons;
    const char* dipole; // psi4's total dipole (x y z, atomic units), or "" to skip that check
};

class WfnExport : public ::testing::TestWithParam<export_case> {};

// A closed-shell SCF density: five natural orbitals of occupation 2, the analyses' lines, and a file the
// independent reader accepts. Water def2-SVP (spherical d over their Cartesian functions) with psi4's
// dipole 0.839345304 (tests/data/anelixlib/h2o.moments); water def2-QZVP (f and g functions).
TEST_P(WfnExport, ScfDensityAsNaturalOrbitals) {
    const auto& e = GetParam();
    qx_test::scratch_dir dir;
    qx_test::copy_tree(fs::path(QX_TEST_DATA) / e.directory, dir.path());
    const qx::calculation c = qx::load_calculation(dir.path().string());
    const qx::density_sets d = qx::analysis_densities(c);
    std::ostringstream out;
    qx::fanalwfn(1, "", d.set(1), c, out);
    const std::string o = out.str();
    EXPECT_NE(o.find("\n    " + std::string(72, '-') + "\n          generate WFN interface file for AIM programs\n"),
              std::string::npos);
    // the overlap analysis: the determinant in 20 columns after 24 blanks, no eigenvalue near zero
    EXPECT_NE(o.find("\n     Analysis of the overlap matrix:\n        Determinant:" + std::string(24, ' ')),
              std::string::npos)
        << o;
    EXPECT_NE(o.find("\n        Number of eigenvalues below  0.10E-11:  0\n        Smallest eigenvalues:" +
                     std::string(15, ' ')),
              std::string::npos)
        << o;
    EXPECT_NE(o.find("        Number of unoccupied orbitals (occupation <=  0.10E-11):"), std::string::npos) << o;
    EXPECT_NE(o.find("        Number of occupied orbitals   (occupation >   0.10E-11):  5\n"), std::string::npos) << o;
    EXPECT_NE(o.find("        total number of electrons as calculated from occupation numbers:       10.0000000000"),
              std::string::npos);
    EXPECT_NE(o.find("     Occupation numbers:\n         2.000000    2.000000    2.000000    2.000000    2.000000\n"),
              std::string::npos);
    const std::string wfn = qx_test::read_file("wfn");
    EXPECT_EQ(wfn.substr(0, 81), "SCF/DFT density" + std::string(65, ' ') + "\n");
    const std::string cmd = std::string("/usr/bin/python3 ") + QX_SOURCE_DIR + "/tests/lmolib/wfn_check.py wfn " +
                            std::to_string(e.electrons) + " " + e.dipole;
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

INSTANTIATE_TEST_SUITE_P(Water, WfnExport,
                         ::testing::Values(export_case{"../../examples/h2o", 10, "0 0 0.83934530413386632"},
                                           export_case{"qx2molden/h2o_qzvp", 10, ""}),
                         [](const auto& info) { return std::string(info.index == 0 ? "def2_svp" : "def2_qzvp"); });

} // namespace

namespace {

// The density source decides the title, the orbital label and whether the energy of $energy is written:
// only an SCF density (code 1) carries its energy and virial ratio; a file name in the title keeps its first
// 62 characters after "density from file ", or 80 alone.
TEST(WfnExport, TitleLabelAndEnergyFollowTheDensitySource) {
    qx_test::scratch_dir dir;
    qx_test::copy_tree(fs::path(QX_TEST_DATA) / "../../examples/h2o", dir.path());
    {
        // an energy group of the run's own layout: the last line's total, kinetic and potential energies
        std::string control = qx_test::read_file((dir.path() / "control").string());
        control.replace(control.rfind("$end"), 4,
                        "$energy      SCF               SCFKIN            SCFPOT\n"
                        "     1   -75.5000000000    75.0000000000  -150.5000000000\n$end");
        std::ofstream((dir.path() / "control").string()) << control;
    }
    const qx::calculation c = qx::load_calculation(dir.path().string());
    const qx::density_sets d = qx::analysis_densities(c);
    const std::string longname = std::string(70, 'x') + "yz  ";
    struct source_case {
        int code;
        std::string file, title, label;
    };
    const source_case cases[] = {
        {0, longname, std::string(70, 'x') + "yz", "NO"},
        {1, "", "SCF/DFT density", "MO"},
        {2, "", "MP2 density", "NO"},
        {3, "", "TDSCF/TDDFT density", "NO"},
        {4, longname, "density from file " + std::string(62, 'x'), "NO"},
        {7, "", "density from unkown source...", "MO"},
    };
    for (const auto& k : cases) {
        std::ostringstream out;
        qx::fanalwfn(k.code, k.file, d.set(1), c, out);
        const auto l = lines_of(qx_test::read_file("wfn"));
        ASSERT_GT(l.size(), 3u);
        std::string title = k.title;
        title.resize(80, ' ');
        EXPECT_EQ(l[0], title) << k.code;
        const auto orbital = std::find_if(l.begin(), l.end(), [](const std::string& s) {
            return s.find(" OCC NO = ") != std::string::npos;
        });
        ASSERT_NE(orbital, l.end());
        EXPECT_EQ(orbital->substr(0, 5), k.label + "  1") << k.code;
        EXPECT_EQ(orbital->substr(12, 2), k.label) << k.code;
        const std::string& last = l.back();
        ASSERT_EQ(last.rfind(" THE RHF ENERGY =", 0), 0u) << last;
        const double energy = std::stod(last.substr(17, 20));
        const double virial = std::stod(last.substr(56));
        if (k.code == 1) {
            EXPECT_DOUBLE_EQ(energy, -75.5) << last;
            EXPECT_NEAR(virial, 150.5 / 75.0, 1e-8) << last;
        } else {
            EXPECT_EQ(energy, 0.0) << k.code << " " << last;
            EXPECT_EQ(virial, 0.0) << k.code << " " << last;
        }
    }
}

} // namespace

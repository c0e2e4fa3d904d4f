// The electrostatic moments after a run with quantum protons ($nucorb): the protons' charge belongs to
// the molecule. FHF- with its central proton quantum must report the charge -1 (not -2, the electrons
// against the two classical fluorines alone), and acetylene with one quantum proton the charge 0 and a
// dipole near zero (the classical picture puts the proton's charge at its basis centre, where the
// symmetric molecule has no dipole; leaving the proton out gives about 3.1 a.u.). The orvex analysis
// after the run, which keeps no nuclear orbitals, counts each quantum proton at its centre.

#include <gtest/gtest.h>

#include "run_support.hpp"
#include "support/reference_values.hpp"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using program_test::read_all;

const fs::path data = fs::path(QX_SOURCE_DIR) / "tests" / "data";
const fs::path nbas = data / "neo" / "hcn" / "nbas";

struct molecule {
    const char* name;
    const char* coord; // $coord body, bohr
    const char* atoms; // $atoms body
    int closed;        // doubly occupied orbitals
    double charge;
};

// The first number behind the group name's line, and the three dipole components.
double group_number(const std::string& control, const std::string& group) {
    const auto at = control.find(group);
    if (at == std::string::npos) return NAN;
    std::istringstream in(control.substr(control.find('\n', at) + 1));
    double x = NAN;
    in >> x;
    return x;
}
std::array<double, 3> dipole(const std::string& control) {
    std::array<double, 3> d{NAN, NAN, NAN};
    const auto at = control.find("$dipole");
    if (at == std::string::npos) return d;
    std::istringstream in(control.substr(control.find('\n', at) + 1));
    std::string w;
    in >> w >> d[0] >> w >> d[1] >> w >> d[2];
    return d;
}

class NeoMoments : public testing::TestWithParam<molecule> {
  protected:
    fs::path dir;
    void TearDown() override {
        std::error_code ec;
        if (!dir.empty()) fs::remove_all(dir, ec);
    }
};

TEST_P(NeoMoments, CountTheQuantumProtons) {
    const molecule& m = GetParam();
    std::random_device rd;
    dir = fs::temp_directory_path() / ("qx_neomoments_" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(dir);
    std::ofstream(dir / "control") << "$title\n"
                                   << m.name << "\n$coord\n"
                                   << m.coord << "$atoms\n"
                                   << m.atoms << read_all(nbas)
                                   << "$nucorb\n$nucuhf\n$nuc alpha shells\n a  1  ( 1 )\n"
                                   << "$nuc beta shells\n$symmetry c1\n$scfmo none\n$closed shells\n a  1-"
                                   << m.closed << "  ( 2 )\n$scfconv 8\n$scfiterlimit 100\n$end\n";
    for (const bool after : {false, true}) {
        SCOPED_TRACE(after ? "orvex after the run" : "the run itself");
        const int status = program_test::run_in(dir, after ? QX_ORVEX : QX_SCF_HARNESS, {});
        const std::string out = read_all(dir / "out");
        ASSERT_EQ(status, 0) << out.substr(out.size() > 3000 ? out.size() - 3000 : 0);
        ASSERT_NE(out.find("electrostatic moments"), std::string::npos);
        const std::string control = read_all(dir / "control");
        EXPECT_NEAR(group_number(control, "$charge"), m.charge, 1e-6);
        const auto d = dipole(control);
        EXPECT_NEAR(d[0], 0.0, 1e-6);
        EXPECT_NEAR(d[1], 0.0, 1e-6);
        // FHF- is symmetric about its proton; in acetylene the proton's density sits a few hundredths of
        // a bohr off its centre (as in HCN below) and the electrons follow
        EXPECT_NEAR(d[2], 0.0, std::string(m.name) == "fhf" ? 1e-5 : 0.1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Molecules, NeoMoments,
    testing::Values(molecule{"fhf",
                             "    0.0  0.0  -2.1350  f\n    0.0  0.0   0.0000  q\n    0.0  0.0   2.1350  f\n",
                             "f  1,3  basis=f def2-SVP \\\n        nbas=none\n"
                             "q  2    basis=h def2-SVP \\\n        nbas=q neo-et\n",
                             10, -1.0},
                    molecule{"hcch",
                             "    0.0  0.0  -3.1450  h\n    0.0  0.0  -1.1365  c\n    0.0  0.0   1.1365  c\n"
                             "    0.0  0.0   3.1450  q\n",
                             "h  1    basis=h def2-SVP \\\n        nbas=none\n"
                             "c  2,3  basis=c def2-SVP \\\n        nbas=none\n"
                             "q  4    basis=h def2-SVP \\\n        nbas=q neo-et\n",
                             7, 0.0}),
    [](const testing::TestParamInfo<molecule>& i) { return std::string(i.param.name); });

// HCN with its proton quantum (the fixture of the NEO harness test): the dipole with the proton's density
// against a NEO-HF in numpy over psi4's integrals (tests/data/neo_moments/numpy_neo_hcn_dipole.py).
TEST(NeoMomentsReference, HcnDipoleWithTheProtonsDensity) {
    std::random_device rd;
    const fs::path dir =
        fs::temp_directory_path() / ("qx_neomoments_" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(dir);
    fs::copy_file(data / "neo" / "hcn" / "basis", dir / "basis");
    fs::copy_file(data / "neo" / "hcn" / "coord", dir / "coord");
    std::ofstream(dir / "control")
        << "$title\nhcn\n$coord file=coord\n$atoms\n"
        << "q  1    basis=h def2-SVP \\\n        nbas=q neo-et\n"
        << "c  2    basis=c def2-SVP \\\n        nbas=none\n"
        << "n  3    basis=n def2-SVP \\\n        nbas=none\n$basis file=basis\n"
        << read_all(nbas) << "$nucorb\n$nucuhf\n$nuc alpha shells\n a  1  ( 1 )\n"
        << "$nuc beta shells\n$symmetry c1\n$scfmo none\n$closed shells\n a  1-7  ( 2 )\n"
        << "$scfconv 10\n$scfiterlimit 100\n$end\n";
    const int status = program_test::run_in(dir, QX_SCF_HARNESS, {});
    EXPECT_EQ(status, 0) << read_all(dir / "out");
    const std::string control = read_all(dir / "control");
    const auto ref = qx_test::read_key_values((data / "neo_moments" / "neo_hcn_dipole.txt").string());
    EXPECT_NEAR(group_number(control, "$charge"), 0.0, 1e-8);
    const auto d = dipole(control);
    EXPECT_NEAR(d[0], ref.at("dipole_x").at(0), 1e-7);
    EXPECT_NEAR(d[1], ref.at("dipole_y").at(0), 1e-7);
    EXPECT_NEAR(d[2], ref.at("dipole_z").at(0), 1e-6);
    std::error_code ec;
    fs::remove_all(dir, ec);
}

} // namespace

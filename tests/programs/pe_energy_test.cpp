// Polarizable embedding in the real SCF (scf_harness) on water (examples/h2o, C1): the printed energy
// terms with Gaussian sites. (The polarisation energy of a distant site against psi4's field is tested in
// scf_harness_embed_test.cpp.)
#include <gtest/gtest.h>

#include "run_support.hpp"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using program_test::read_all;

const fs::path h2o = fs::path(QX_SOURCE_DIR) / "examples" / "h2o";

struct run_result {
    std::string out;
    double total = NAN, enuc = NAN, e = NAN, e1 = NAN, e2 = NAN, epol = NAN;
};

using program_test::number_after;

run_result run(const std::string& extra) {
    std::random_device rd;
    const fs::path dir =
        fs::temp_directory_path() / ("qx_peenergy_" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(dir);
    fs::copy_file(h2o / "basis", dir / "basis");
    fs::copy_file(h2o / "coord", dir / "coord");
    std::ofstream(dir / "control")
        << "$title\nh2o pe\n$symmetry c1\n$coord file=coord\n$atoms\n"
        << "o  1    basis=o def2-SVP\nh  2,3    basis=h def2-SVP\n$basis file=basis\n"
        << "$scfmo none\n$closed shells\n a  1-5  ( 2 )\n$scfconv 10\n$denconv 1e-9\n"
        << extra << "$end\n";
    const int status = program_test::run_in(dir, QX_SCF_HARNESS, {});
    run_result r;
    r.out = read_all(dir / "out");
    std::error_code ec;
    fs::remove_all(dir, ec);
    EXPECT_EQ(status, 0) << r.out;
    r.total = number_after(r.out, "|  total energy      =");
    r.enuc = number_after(r.out, "nuclear repulsion energy  :");
    r.epol = number_after(r.out, "Epol =");
    // the last iteration line: n, E, E1, E2
    const auto head = r.out.rfind(" ITERATION  ENERGY");
    if (head != std::string::npos) {
        std::istringstream in(r.out.substr(r.out.find('\n', head) + 1));
        int n = 0;
        in >> n >> r.e >> r.e1 >> r.e2;
    }
    return r;
}

// Two sites: a Gaussian charge -0.5 (exponent 0.8, alpha 2) 4 bohr below the origin and a neutral site of
// alpha 10 far away. The charge meets the nuclei smeared, sum_A Z_A q erf(sqrt(a) R_A) / R_A; the printed
// terms add up to the last iteration's energy and the total; the Lennard-Jones term, for which no site
// layout carries parameters, is printed as zero; without sites neither Epol nor that line appears.
TEST(PolarizableEmbeddingScf, EnergyTermsAddUpWithAGaussianSite) {
    const double q = -0.5, a = 0.8, S[3] = {0.0, 0.0, -4.0};
    const double nuclei[3][4] = {{0.0, 0.0, -0.12403886030000, 8.0},
                                 {0.0, -1.43143090135600, 0.98429336271900, 1.0},
                                 {0.0, 1.43143090135600, 0.98429336271900, 1.0}};
    double expected = 0.0;
    for (const auto& n : nuclei) {
        const double R = std::hypot(n[0] - S[0], n[1] - S[1], n[2] - S[2]);
        expected += n[3] * q * std::erf(std::sqrt(a) * R) / R;
    }
    const run_result pe =
        run("$point_charges pe gaussians\n 10.7 -0.05 -0.25 0.0 10.0 1.0\n 0 0 -4.0 -0.5 2.0 0.8\n");
    ASSERT_NE(pe.out.find(" use gaussian smeared charges instead of point charges"), std::string::npos)
        << pe.out;
    const double eint = number_after(pe.out, "nuclear electrostatic interaction energy :");
    EXPECT_NEAR(eint, expected, 1e-9);
    EXPECT_EQ(number_after(pe.out, "Lennard-Jones interaction energy          ="), 0.0) << pe.out;
    ASSERT_TRUE(std::isfinite(pe.epol) && pe.epol < 0.0) << pe.out;
    // E1 carries Epol; the iteration line prints E1 and E2 to 1e-8
    EXPECT_NEAR(pe.e, pe.enuc + eint + pe.e1 + pe.e2, 2e-8);
    EXPECT_NEAR(pe.total, pe.e, 1e-10);
    const run_result plain = run("");
    EXPECT_EQ(plain.out.find("Epol ="), std::string::npos);
    EXPECT_EQ(plain.out.find("Lennard-Jones"), std::string::npos);
}

// Sites from a potential file (daltoninp): a neutral polarizable site 6 bohr below the origin. The nuclei
// meet the dipole -mu that the nuclear field F induces in it (mu = alpha F), an interaction of alpha F^2,
// and the energy takes that set-up term off again: the printed terms less alpha F^2 add up to the
// iteration energy, and the total equals that of the same site in the plain site layout.
TEST(PolarizableEmbeddingScf, PotentialFileSetUpTermIsTakenOffTheTotal) {
    const double alpha = 5.0, S[3] = {0.0, 0.0, -6.0};
    const double nuclei[3][4] = {{0.0, 0.0, -0.12403886030000, 8.0},
                                 {0.0, -1.43143090135600, 0.98429336271900, 1.0},
                                 {0.0, 1.43143090135600, 0.98429336271900, 1.0}};
    double F[3] = {0.0, 0.0, 0.0};
    for (const auto& n : nuclei) {
        const double d[3] = {S[0] - n[0], S[1] - n[1], S[2] - n[2]};
        const double r = std::hypot(d[0], d[1], d[2]);
        for (int c = 0; c < 3; ++c)
            F[c] += n[3] * d[c] / (r * r * r);
    }
    const double setup = alpha * (F[0] * F[0] + F[1] * F[1] + F[2] * F[2]);
    const run_result file =
        run("$point_charges pe daltoninp\n@COORDINATES\n 1\n X 0 0 -6\n@MULTIPOLES\nORDER 0\n"
            " 1\n 1 0.0\nORDER 1\n 1\n 1 0.0 0.0 0.0\n@POLARIZABILITIES\n 1\n 1 5.0\n");
    const double eint = number_after(file.out, "nuclear electrostatic interaction energy :");
    EXPECT_NEAR(eint, setup, 1e-9) << file.out;
    ASSERT_TRUE(std::isfinite(file.epol) && file.epol < 0.0) << file.out;
    EXPECT_NEAR(file.e, file.enuc + eint - setup + file.e1 + file.e2, 2e-8);
    EXPECT_NEAR(file.total, file.e, 1e-10);
    const run_result plain = run("$point_charges pe\n 0 0 -6 0.0 5.0\n");
    EXPECT_NEAR(file.total, plain.total, 1e-9);
    EXPECT_NEAR(file.epol, plain.epol, 1e-9);
}

} // namespace

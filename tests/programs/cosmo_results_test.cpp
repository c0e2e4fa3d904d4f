// COSMO result files of real SCF runs (scf_harness, HF/def2-SVP): water in a dielectric (epsilon 78.39)
// written as a .cosmo file, checked by the independent parser tests/data/cosmo_results/check_cosmo.py and
// read back by the perception library; Li+ in a conductor written as a ccf file and decoded.
#include <gtest/gtest.h>

#include "run_support.hpp"
#include "support/px_cosmo_readback.hpp"

#include "pxlib/cosmo.hpp"
#include "pxlib/file_readers.hpp"
#include "pxlib/text.hpp"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using program_test::quoted;
using program_test::read_all;

const fs::path source = fs::path(QX_SOURCE_DIR) / "tests" / "data";

// Each test calls run(), which fills dir, out and status; the checks then read the printed results
// from out through value_after and the result files from dir.
class CosmoRun : public testing::Test {
  protected:
    // Empty until run() makes the directory, so TearDown has nothing to remove if a test ends
    // before its first run.
    fs::path dir;
    std::string out;
    int status = -1;
    // The error_code overload keeps a failed removal from throwing out of the teardown. The
    // isodensity test also calls this by hand between its runs.
    void TearDown() override {
        std::error_code ec;
        if (!dir.empty()) fs::remove_all(dir, ec);
    }
    // The text in control lands between the common groups and $end, so it must end with a newline.
    // An earlier run's directory is not removed here: call TearDown() before running again in the
    // same test, or it is left behind.
    void run(const std::string& coord, const std::string& control,
             const std::vector<std::pair<std::string, std::string>>& files = {}) {
        // Two random draws in the name keep tests that run at the same time out of each other's
        // directories.
        std::random_device rd;
        dir = fs::temp_directory_path() / ("qx_cosmores_" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(dir);
        fs::copy_file(source / "cosmo" / "basis", dir / "basis");
        std::ofstream(dir / "coord") << coord;
        for (const auto& [name, text] : files)
            std::ofstream(dir / name) << text;
        // The stream is a temporary, closed at the end of this statement, so control is complete
        // on disk before the program starts.
        std::ofstream(dir / "control") << "$title\ncosmo result\n$coord file=coord\n$basis file=basis\n$scfconv 10\n"
                                          "$denconv 1e-8\n"
                                       << control << "$end\n";
        status = program_test::run_in(dir, QX_SCF_HARNESS, {});
        out = read_all(dir / "out");
    }
    // Takes the last occurrence of the label, so a quantity printed repeatedly gives its final
    // value. A missing label records a failure and returns NAN, which also fails the comparisons
    // made with it.
    double value_after(const std::string& label) const {
        const auto at = out.rfind(label);
        EXPECT_NE(at, std::string::npos) << label;
        return at == std::string::npos ? NAN : std::stod(out.substr(at + label.size()));
    }
};

TEST_F(CosmoRun, WaterCosmoFile) {
    const std::string coord = "$coord\n 0.0 0.0 -0.124 o\n 0.0 -1.430 0.984 h\n 0.0 1.430 0.984 h\n$end\n";
    // Ten electrons in five doubly occupied orbitals: three a1, one b1 and one b2.
    run(coord, "$atoms\no  1    basis=o def2-SVP\nh  2,3    basis=h def2-SVP\n$symmetry c2v\n$scfmo none\n"
               "$closed shells\n a1  1-3  ( 2 )\n b1  1  ( 2 )\n b2  1  ( 2 )\n$cosmo\n epsilon=78.39\n"
               "$cosmo_out file=out.cosmo\n$cosmo_atoms\no  1 \\\n  radius=  1.7200\nh  2-3 \\\n  radius=  1.3000\n");
    // On failure only the last 3000 characters are shown; the size test keeps the unsigned
    // subtraction from wrapping on shorter output.
    ASSERT_EQ(status, 0) << out.substr(out.size() > 3000 ? out.size() - 3000 : 0);
    EXPECT_NE(out.find("                                  COSMO RESULTS\n"), std::string::npos);
    ASSERT_TRUE(fs::exists(dir / "out.cosmo"));
    // The skip leaves the test here, so without python3 the read-back by the perception library
    // below is not checked either.
    if (std::system("python3 -c 'pass' > /dev/null 2>&1") != 0) GTEST_SKIP() << "python3 not available";
    const std::string check = "python3 " + quoted((source / "cosmo_results" / "check_cosmo.py").string()) + " " +
                              quoted((dir / "out.cosmo").string()) + " " + quoted((dir / "out").string()) + " " +
                              quoted((dir / "coord").string()) + " '  epsilon=   78.390' > " +
                              quoted((dir / "check").string()) + " 2>&1";
    EXPECT_EQ(std::system(check.c_str()), 0) << read_all(dir / "check");
    // The script's standard error goes to the same file, so a stray warning fails this comparison
    // even when the exit status is 0.
    EXPECT_EQ(read_all(dir / "check"), "ok\n");

    // the perception library: the same segments, grouped by atom
    const px_cosmo_readback r((dir / "out.cosmo").string());
    // The library's energy is in kcal/mol and the printed one in hartree, hence the factor 627.51.
    EXPECT_NEAR(r.energy, 627.51 * value_after("Total energy + OC corr. ="), 1e-5);
    ASSERT_EQ(r.atoms(), 3);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.segments(), int(value_after("    nps:     ")));
}

TEST_F(CosmoRun, LithiumIonCcfFile) {
    run("$coord\n 0.0 0.0 0.0 li\n$end\n",
        "$atoms\nli 1    basis=li def2-SVP\n$symmetry c1\n$scfmo none\n$closed shells\n a  1  ( 2 )\n$cosmo\n"
        "$cosmo_atoms\nli 1 \\\n  radius=  1.5000\n");
    ASSERT_EQ(status, 0) << out.substr(out.size() > 3000 ? out.size() - 3000 : 0);
    // the conductor answers the ion's charge; the outer layer removes the discretisation excess
    const double cosmo = value_after("    cosmo      : "), total = value_after("    total      : ");
    // A conductor around a charge of +1 carries -1 in total. The raw sum may miss this by 0.005,
    // the corrected one by only 0.0001.
    EXPECT_NEAR(cosmo, -1.0, 0.005);
    EXPECT_NEAR(total, -1.0, 1e-4);
    const double oc = value_after("Total energy + OC corr. =") - value_after("Total energy            =");
    EXPECT_LT(std::abs(oc), 1e-3);

    std::ifstream in(dir / "out.ccf", std::ios::binary);
    int nat = 0, nseg = 0;
    qx::px::arr1<int, qx::px::maxat> ian{};
    qx::px::coords xyz{};
    double h1 = 0, h2 = 0, area = 0, charge = 0;
    qx::px::read_ccf_px(nat, nseg, in, -4, ian, h1, h2, xyz, qx::px::maxat, area, charge);
    ASSERT_EQ(nat, 1);
    EXPECT_EQ(nseg, int(value_after("    nps:     ")));
    // The array counts from 1, and 3 is the atomic number of lithium.
    EXPECT_EQ(ian[1], 3);
    EXPECT_NEAR(-h1, 627.51 * std::abs(value_after("Total energy + OC corr. =")), 1e-4);
    // The printed volume is in cubic bohr; the factor is 0.529177 cubed, which turns it into cubic
    // angstrom.
    EXPECT_NEAR(h2, value_after("    volume: ") * 0.14818470928542016, 0.01);
    EXPECT_NEAR(xyz[1][1], 0.0, 1e-4);
    EXPECT_EQ(std::lround(charge), 1);
}

// DCOSMO-RS with a synthetic sigma potential mu = 300 sigma^2 - 2 sigma (no epsilon in the file: f = 1):
// the term of the corrected charges recomputed from the area and charge/area columns of the file.
TEST_F(CosmoRun, WaterDcosmoRs) {
    std::string pot = "# units: kcal/mol and A^2\nc0= 2.0\n# Sigma potential T= 298.15 X= 1.0\n";
    // The grid runs from -0.15 to 0.15 in steps of 0.005 with zero at i = 30. At i = 60, sigma is
    // 0.15 and mu is 6.75 - 0.3 = 6.45.
    for (int i = 0; i < 61; ++i) {
        const double sg = -0.15 + 0.005 * i;
        pot += std::to_string(sg) + " " + std::to_string(300.0 * sg * sg - 2.0 * sg) + "\n";
    }
    const std::string coord = "$coord\n 0.0 0.0 -0.124 o\n 0.0 -1.430 0.984 h\n 0.0 1.430 0.984 h\n$end\n";
    run(coord, "$atoms\no  1    basis=o def2-SVP\nh  2,3    basis=h def2-SVP\n$symmetry c2v\n$scfmo none\n"
               "$closed shells\n a1  1-3  ( 2 )\n b1  1  ( 2 )\n b2  1  ( 2 )\n$cosmo\n$dcosmo_rs file=water.pot\n"
               "$cosmo_out file=out.cosmo\n$cosmo_atoms\no  1 \\\n  radius=  1.7200\nh  2-3 \\\n  radius=  1.3000\n",
        {{"water.pot", pot}});
    ASSERT_EQ(status, 0) << out.substr(out.size() > 3000 ? out.size() - 3000 : 0);
    EXPECT_NE(out.find(" DCOSMO-RS RESULTS\n"), std::string::npos);
    EXPECT_NE(out.find("    epsilon: infinity\n"), std::string::npos);
    // the last line of the SCF step gives the plain COSMO energy, the post-SCF line the term's energy
    const auto last = out.rfind(" ediel: "), step = out.rfind(" ediel: ", last - 1);
    ASSERT_NE(step, std::string::npos);
    // The offsets 8 here and 11 below are the lengths of the labels " ediel: " and " ediel RS: ".
    const double ediel_plain = std::stod(out.substr(step + 8));
    const double ers = std::stod(out.substr(out.find(" ediel RS: ", last) + 11));
    const double oc = value_after("Outlying charge corr. (COSMO)    =");
    std::ifstream in(dir / "out.cosmo");
    std::string line;
    while (std::getline(in, line) && line != "$segment_information") {
    }
    double sum = 0.0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream w(line);
        double n, at, x, y, z, q, area, sigma;
        w >> n >> at >> x >> y >> z >> q >> area >> sigma;
        // Area times mu(sigma), converted from kcal/mol to hartree. For sigma = 0.01, mu is (3 -
        // 2) * 0.01 = 0.01 kcal/mol per square angstrom.
        sum += area * (300.0 * sigma - 2.0) * sigma / 627.51;
    }
    // The term's energy is what remains after subtracting the plain dielectric energy and its
    // outlying charge correction.
    EXPECT_NEAR(ers - (ediel_plain + oc), sum, 2e-7);
}

// The isodensity cavity's correction with either outer surface: the outer layer of the saved standard
// cavity, or the isodensity surface of a lower density value; a value above the cavity's is refused.
TEST_F(CosmoRun, WaterIsodensityCorrections) {
    const std::string coord = "$coord\n 0.0 0.0 -0.124 o\n 0.0 -1.430 0.984 h\n 0.0 1.430 0.984 h\n$end\n";
    const std::string groups = "$atoms\no  1    basis=o def2-SVP\nh  2,3    basis=h def2-SVP\n$symmetry c1\n"
                               "$closed shells\n a  1-5  ( 2 )\n$cosmo\n epsilon=78.39\n$cosmo_out file=out.cosmo\n"
                               "$cosmo_atoms\no  1 \\\n  radius=  1.7200\nh  2-3 \\\n  radius=  1.3000\n";
    // converged orbitals of the standard cavity start the isodensity runs (the cavity follows the density)
    run(coord, groups + "$scfmo none\n");
    ASSERT_EQ(status, 0);
    // The orbitals must be copied out now, because the loop's first TearDown() deletes this
    // directory. The cut keeps the $scfmo group up to the line before the next group, with its
    // final newline.
    std::string orbitals = read_all(dir / "control");
    orbitals = orbitals.substr(orbitals.find("$scfmo"));
    orbitals = orbitals.substr(0, orbitals.find("\n$", 1) + 1);
    struct iso_case {
        const char* isodens;
        bool ok;
        const char* line;
    };
    // A lower density lies farther out, so 0.0005 gives a surface outside the 0.0015 cavity, while
    // 0.002 would lie inside it and is refused.
    for (const iso_case& c : {iso_case{" all_dens=0.0015\n", true, nullptr},
                              iso_case{" all_dens=0.0015\n dens_oc=0.0005\n", true,
                                       " isodensity outlying charge correction val:  0.50E-03\n"},
                              iso_case{" all_dens=0.0015\n dens_oc=0.002\n", false,
                                       " smaller than atomic cavity value  0.15E-02 of atom     1\n"}}) {
        TearDown();
        run(coord, groups + orbitals + "$cosmo_isodens\n" + c.isodens);
        SCOPED_TRACE(c.isodens);
        // Checked before the status, so the refused case must also print its line naming the atom
        // and the density.
        if (c.line) {
            EXPECT_NE(out.find(c.line), std::string::npos) << out.substr(out.size() > 3000 ? out.size() - 3000 : 0);
        }
        if (!c.ok) {
            EXPECT_EQ(status, 1);
            EXPECT_NE(out.find("COSMO: ERROR: density value of inner cavity bigger than value of outer cavity"),
                      std::string::npos);
            continue;
        }
        ASSERT_EQ(status, 0) << out.substr(out.size() > 3000 ? out.size() - 3000 : 0);
        const double cosmo = value_after("    cosmo      : "), total = value_after("    total      : ");
        // the correction moves the screening charge of the neutral molecule towards zero
        EXPECT_LT(std::abs(total), 0.6 * std::abs(cosmo));
        const std::string file = read_all(dir / "out.cosmo");
        EXPECT_NE(file.find(";cav. vers.:isocav 1.0;"), std::string::npos);
        // A successful run must not leave this temporary file behind.
        EXPECT_FALSE(fs::exists(dir / "cosmo_transfer_orig.tmp"));
    }
}

} // namespace

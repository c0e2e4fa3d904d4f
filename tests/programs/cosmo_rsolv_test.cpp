// COSMO with rsolv=0.0 in the real SCF (scf_harness): the outer cavity of the outlying-charge correction
// would lie on the cavity, so the run warns before the SCF, skips the correction as no_oc does and writes
// a result file without NaN (a zero correction, no write error); with rsolv > 0 the correction runs.
#include <gtest/gtest.h>

#include "run_support.hpp"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace {

namespace fs = std::filesystem;
using program_test::read_all;

struct rsolv_case {
    const char* name;
    const char* cosmo;
    bool corrected;
};

class CosmoRsolv : public testing::TestWithParam<rsolv_case> {
  protected:
    fs::path dir;
    void TearDown() override {
        std::error_code ec;
        if (!dir.empty()) fs::remove_all(dir, ec);
    }
};

TEST_P(CosmoRsolv, NoNanAndANamedSkip) {
    const rsolv_case& c = GetParam();
    std::random_device rd;
    dir = fs::temp_directory_path() / ("qx_cosmorsolv_" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(dir);
    fs::copy_file(fs::path(QX_SOURCE_DIR) / "tests" / "data" / "cosmo" / "basis", dir / "basis");
    std::ofstream(dir / "control")
        << "$title\nli+\n$coord\n 0.0 0.0 0.0 li\n$atoms\nli 1    basis=li def2-SVP\n"
        << "$basis file=basis\n$symmetry c1\n$scfmo none\n$closed shells\n a  1  ( 2 )\n"
        << "$scfconv 8\n"
        << c.cosmo << "$cosmo_atoms\nli 1 \\\n   radius=  2.0\n$end\n";
    const int status = program_test::run_in(dir, QX_SCF_HARNESS, {});
    const std::string out = read_all(dir / "out");
    ASSERT_EQ(status, 0) << out;
    for (const char* bad : {"NaN", "nan", "write_ccf error"})
        EXPECT_EQ(out.find(bad), std::string::npos) << bad << "\n" << out;
    const auto warning = out.find("leave no outer cavity for the outlying charge correction");
    const auto scf = out.find(" ITERATION  ENERGY");
    EXPECT_EQ(warning != std::string::npos, !c.corrected);
    if (warning != std::string::npos) {
        EXPECT_LT(warning, scf) << "the warning comes before the SCF";
    }
    EXPECT_EQ(out.find("COSMO INFO: skip outlying charge correction") != std::string::npos, !c.corrected);
    // a skipped correction is zero: the corrected energies equal the plain ones
    const auto number = [&](const std::string& label) {
        const auto at = out.rfind(label);
        return at == std::string::npos ? NAN : std::stod(out.substr(at + label.size()));
    };
    const double de = number("Total energy + OC corr. =") - number("Total energy            =");
    const double dd = number("Diel. energy + OC corr. =") - number("Dielectric energy       =");
    ASSERT_TRUE(std::isfinite(de) && std::isfinite(dd)) << out;
    if (!c.corrected) {
        EXPECT_NEAR(de, 0.0, 1e-9);
        EXPECT_EQ(dd, 0.0);
        EXPECT_NE(out.find("    correction :   0.000000"), std::string::npos);
    }
    ASSERT_TRUE(fs::exists(dir / "out.ccf"));
    const std::string ccf = read_all(dir / "out.ccf");
    EXPECT_EQ(ccf.find("NaN"), std::string::npos);
    EXPECT_EQ(ccf.find("nan"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Radii, CosmoRsolv,
    testing::Values(rsolv_case{"zero", "$cosmo\n  rsolv=0.0\n", false},
                    rsolv_case{"zero_routf", "$cosmo\n  rsolv=1.3\n  routf=0.0\n", false},
                    rsolv_case{"positive", "$cosmo\n  rsolv=1.3\n", true}),
    [](const testing::TestParamInfo<rsolv_case>& i) { return std::string(i.param.name); });

} // namespace

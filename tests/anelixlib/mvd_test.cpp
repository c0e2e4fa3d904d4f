// $mvd corrections of hydrogen-like ions against their closed forms: for the 1s density Z^3/pi exp(-2Zr)
// <p^2>/2 = Z^2/2, -<p^4>/(8c^2) = -5Z^4/(8c^2), Darwin pi/(2c^2) Z rho(0) = Z^4/(2c^2), their sum
// -Z^4/(8c^2) (c as each term stores it). The one-electron orbital is the ground state of the ion in a large
// even-tempered s basis (an unrestricted run with one alpha electron), found here from the program's own
// overlap and core matrices; only the basis-set error separates it from the exact 1s function.
#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>

#include "anelixlib/mvd.hpp"
#include "support.hpp"

namespace {

using namespace anelix_test;
using i64 = std::int64_t;

std::string even_tempered(const std::string& element) {
    std::ostringstream b;
    b << "$basis\n*\n" << element << " even\n*\n";
    for (double a = 0.004; a < 2.0e7; a *= 2.2)
        b << "   1  s\n  " << a << "  1.0\n";
    b << "*\n$end\n";
    return b.str();
}

struct ion_case {
    const char* element;
    double Z;
};
class HydrogenLike : public testing::TestWithParam<ion_case> {};

TEST_P(HydrogenLike, CorrectionsMatchTheClosedForms) {
    const auto [element, Z] = GetParam();
    const scratch_dir dir;
    const qx::calculation c = one_electron_ion(dir, element, even_tempered(element), "$mvd\n");
    ASSERT_GT(c.nsao_total, 20);
    const auto d = qx::analysis_densities(c);
    std::ostringstream out;
    qx::mvd_values v;
    ASSERT_TRUE(qx::relcor(d, c.view, c.mol, false, c.control, out, &v));
    const double z4 = Z * Z * Z * Z;
    EXPECT_NEAR(v.p2, Z * Z / 2, 1e-5);
    EXPECT_NEAR(v.p4, -5 * z4 / (8 * qx::mass_velocity_c2), 5e-3 * 5 * z4 / (8 * qx::mass_velocity_c2));
    EXPECT_NEAR(v.darwin, z4 / (2 * qx::darwin_c2), 5e-3 * z4 / (2 * qx::darwin_c2));
    const double sum = v.p4 + v.darwin, want = -z4 / (8 * qx::mass_velocity_c2);
    EXPECT_NEAR(sum, want, 5e-3 * std::abs(want) + 1e-3 * z4 / qx::darwin_c2);
    // the printout, as its edit descriptors lay it out
    const auto lines = lines_of(out.str());
    ASSERT_GE(lines.size(), 10u);
    EXPECT_EQ(lines[2], " " + std::string(78, '=')); // a trailing 1x writes nothing
    EXPECT_EQ(lines[3], "         <p**2> and relativistic first order corrections");
    char buf[64];
    std::snprintf(buf, sizeof buf, "%19.9f", v.p2);
    EXPECT_EQ(lines[7], std::string(" < p**2 >         ") + buf);
    std::snprintf(buf, sizeof buf, "%19.9f", v.p4 + v.darwin);
    EXPECT_EQ(lines[10], std::string(" < p**4 + darwin >") + buf);
}

INSTANTIATE_TEST_SUITE_P(Ions, HydrogenLike, testing::Values(ion_case{"h", 1.0}, ion_case{"he", 2.0}));

TEST(Mvd, NothingWithoutMvdOrProp) {
    const scratch_dir dir(calculation_dir("h2o"));
    const qx::calculation c = qx::load_calculation(dir.path().string());
    std::ostringstream out;
    EXPECT_FALSE(qx::relcor(qx::analysis_densities(c), c.view, c.mol, false, c.control, out));
    EXPECT_EQ(out.str(), "");
}

// With effective core potentials the note comes first and the values follow unchanged (the two texts of
// the note are two list-directed items, which the output layer separates by a blank).
TEST(Mvd, EcpNotePrecedesTheSameValues) {
    const scratch_dir dir(calculation_dir("h2o"));
    const qx::calculation c = qx::load_calculation(dir.path().string());
    {
        std::ifstream in(c.control);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        text.insert(text.rfind("$end"), "$mvd\n");
        std::ofstream(c.control) << text;
    }
    const auto d = qx::analysis_densities(c);
    std::ostringstream plain, ecp;
    qx::mvd_values a, b;
    ASSERT_TRUE(qx::relcor(d, c.view, c.mol, false, c.control, plain, &a));
    ASSERT_TRUE(qx::relcor(d, c.view, c.mol, true, c.control, ecp, &b));
    EXPECT_EQ(a.p2, b.p2);
    EXPECT_EQ(a.p4, b.p4);
    EXPECT_EQ(a.darwin, b.darwin);
    const std::string head = " \n \n " + std::string(78, '=') + "\n"; // empty list-directed lines hold one blank
    ASSERT_EQ(plain.str().substr(0, head.size()), head);
    EXPECT_EQ(ecp.str(), head +
                             " NOTE: relativistic corrections in  connection with ECPs are not reasonable.\n"
                             " NEVERTHELESS:\n" +
                             plain.str().substr(head.size()));
}

} // namespace

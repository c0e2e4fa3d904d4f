// $mvd corrections of hydrogen-like ions against their closed forms: for the 1s density Z^3/pi exp(-2Zr)
// <p^2>/2 = Z^2/2, -<p^4>/(8c^2) = -5Z^4/(8c^2), Darwin pi/(2c^2) Z rho(0) = Z^4/(2c^2), their sum
// -Z^4/(8c^2) (c as each term stores it). The one-electron orbital is the ground state of the ion in a large
// even-tempered s basis (an unrestricted run with one alpha electron), found here from the program's own
// overlap and core matrices; only the basis-set error separates it from the exact 1s function.
#include <cmath>
#include <sstream>

#include "algebralib/lapack.hpp"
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

// The lowest orbital of H C = e S C (packed C1 triangles), all n orbitals as columns.
std::vector<double> ground_state(const std::vector<double>& hp, const std::vector<double>& sp, i64 n) {
    const auto sq = [n](const std::vector<double>& p) {
        std::vector<double> a(std::size_t(n * n));
        for (i64 i = 0; i < n; ++i)
            for (i64 j = 0; j <= i; ++j)
                a[std::size_t(i * n + j)] = a[std::size_t(j * n + i)] = p[std::size_t(i * (i + 1) / 2 + j)];
        return a;
    };
    auto S = sq(sp), H = sq(hp);
    std::vector<double> e(static_cast<std::size_t>(n)), work(static_cast<std::size_t>(10 * n));
    i64 info = 0;
    qx::dsyev('V', 'L', n, S.data(), n, e.data(), work.data(), 10 * n, info);
    std::vector<double> X(std::size_t(n * n)), T(std::size_t(n * n), 0.0), Hp(std::size_t(n * n), 0.0);
    for (i64 k = 0; k < n; ++k)
        for (i64 i = 0; i < n; ++i)
            X[std::size_t(k * n + i)] = S[std::size_t(k * n + i)] / std::sqrt(e[std::size_t(k)]);
    qx::dgemm('N', 'N', n, n, n, 1.0, H.data(), n, X.data(), n, 0.0, T.data(), n);
    qx::dgemm('T', 'N', n, n, n, 1.0, X.data(), n, T.data(), n, 0.0, Hp.data(), n);
    qx::dsyev('V', 'L', n, Hp.data(), n, e.data(), work.data(), 10 * n, info);
    std::vector<double> C(std::size_t(n * n), 0.0);
    qx::dgemm('N', 'N', n, n, n, 1.0, X.data(), n, Hp.data(), n, 0.0, C.data(), n);
    return C;
}

struct ion_case {
    const char* element;
    double Z;
};
class HydrogenLike : public testing::TestWithParam<ion_case> {};

TEST_P(HydrogenLike, CorrectionsMatchTheClosedForms) {
    const auto [element, Z] = GetParam();
    const scratch_dir dir;
    dir.write("control", "$title\n$symmetry c1\n$coord\n 0.0 0.0 0.0 " + std::string(element) +
                             "\n$atoms\n" + element + " 1 basis=" + element + " even\n$basis file=basis\n$uhf\n$mvd\n$end\n");
    dir.write("basis", even_tempered(element));
    qx::load_options opt;
    opt.read_orbitals = false;
    opt.read_occupations = false;
    qx::calculation c = qx::load_calculation(dir.path().string(), opt);
    const i64 n = c.nsao_total;
    ASSERT_GT(n, 20);
    c.alpha.coef = ground_state(qx::one_electron(c, "core"), qx::one_electron(c, "overlap"), n);
    c.alpha.energy.assign(std::size_t(n), 0.0);
    c.beta = c.alpha;
    c.occ.uhf = true;
    c.occ.alpha.assign(std::size_t(n), 0.0);
    c.occ.alpha[0] = 1.0;
    c.occ.beta.assign(std::size_t(n), 0.0);
    c.occ.degeneracy.assign(std::size_t(n), 1);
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

} // namespace

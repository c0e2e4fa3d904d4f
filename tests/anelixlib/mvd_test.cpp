// $mvd corrections of hydrogen-like ions against their closed forms: for the 1s density Z^3/pi exp(-2Zr)
// <p^2>/2 = Z^2/2, -<p^4>/(8c^2) = -5Z^4/(8c^2), Darwin pi/(2c^2) Z rho(0) = Z^4/(2c^2), their sum
// -Z^4/(8c^2) (c as each term stores it). The one-electron orbital is the ground state of the ion in a large
// even-tempered s basis (an unrestricted run with one alpha electron), found here from the program's own
// overlap and core matrices; only the basis-set error separates it from the exact 1s function.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <numbers>
#include <sstream>

#include "anelixlib/mvd.hpp"
#include "intlib/oneint_kernels.hpp"
#include "support.hpp"
#include "utilib/quit.hpp"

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

// The kinetic and mass-velocity sums over shells above s, on one centre and on two: <m| lap |n> is -2 times
// the kinetic integral, and <lap m | lap n> the overlaps of the Laplacians written out as Gaussians,
// lap [x^a exp(-alpha x^2)] = a(a-1) x^(a-2) - 2 alpha (2a+1) x^a + 4 alpha^2 x^(a+2) in each direction,
// both from the one-electron overlap and kinetic kernels.
TEST(Mvd, P2AndP4OfHigherShellsAgainstOverlapsOfTheirLaplacians) {
    using triple = std::array<int, 3>;
    const std::array<double, 3> A{0.1, -0.2, 0.3}, B{0.9, 0.4, -0.5};
    const auto make = [](int l, const std::array<double, 3>& at, std::vector<double> al,
                         std::vector<double> co) {
        return qx::shell{at, l, false, std::move(al), std::move(co)};
    };
    const std::vector<qx::shell> shells = {make(1, A, {2.3, 0.6}, {0.8, 0.5}), make(2, A, {0.9}, {1.2}),
                                           make(0, B, {1.4, 0.3}, {0.6, 0.7}), make(3, B, {0.7}, {0.9}),
                                           make(2, B, {1.6, 0.5}, {0.4, 1.1})};
    const qx::basis_view view = qx::make_basis_view(shells, {1, 1, 2, 2, 2}, 2);
    i64 n = 0;
    for (const auto& sh : shells)
        n += sh.cartesian_size();
    qx::density_sets d;
    d.n = n;
    d.ntri = n * (n + 1) / 2;
    d.nsets = 1;
    std::mt19937 g(31);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (i64 k = 0; k < d.ntri; ++k)
        d.d.push_back(u(g));

    // lap of one primitive component as a list of (coefficient, powers)
    const auto laplacian = [](const triple& t, double al) {
        std::vector<std::pair<double, triple>> terms;
        for (int x = 0; x < 3; ++x) {
            const int a = t[std::size_t(x)];
            triple lo = t, hi = t;
            lo[std::size_t(x)] -= 2;
            hi[std::size_t(x)] += 2;
            if (a >= 2) terms.push_back({double(a * (a - 1)), lo});
            terms.push_back({-2 * al * (2 * a + 1), t});
            terms.push_back({4 * al * al, hi});
        }
        return terms;
    };
    // overlap of two unnormalised primitives of the given powers
    const auto overlap = [](const std::array<double, 3>& ca, double aa, const triple& ta,
                            const std::array<double, 3>& cb, double ab, const triple& tb) {
        const qx::shell sa{ca, ta[0] + ta[1] + ta[2], false, {aa}, {1.0}};
        const qx::shell sb{cb, tb[0] + tb[1] + tb[2], false, {ab}, {1.0}};
        const auto oa = qx::cartesian_triples(sa.l), ob = qx::cartesian_triples(sb.l);
        std::vector<double> s(oa.size() * ob.size());
        qx::overlap_block(sa, sb, s.data());
        const auto ia = std::size_t(std::find(oa.begin(), oa.end(), ta) - oa.begin());
        const auto ib = std::size_t(std::find(ob.begin(), ob.end(), tb) - ob.begin());
        return s[ia * ob.size() + ib];
    };

    double wantA = 0.0, wantB = 0.0;
    i64 fa = 0;
    for (std::size_t sa = 0; sa < shells.size(); ++sa) {
        const qx::shell& a = shells[sa];
        i64 fb = 0;
        for (std::size_t sb = 0; sb <= sa; ++sb) {
            const qx::shell& b = shells[sb];
            const auto ta = qx::cartesian_triples(a.l), tb = qx::cartesian_triples(b.l);
            std::vector<double> t(ta.size() * tb.size());
            qx::kinetic_block(a, b, t.data());
            for (std::size_t i = 0; i < ta.size(); ++i)
                for (std::size_t j = 0; j < tb.size(); ++j) {
                    const i64 m = fa + i64(i) + 1, k = fb + i64(j) + 1;
                    if (k > m) continue;
                    double q = 0.0;
                    for (std::size_t p = 0; p < a.nprim(); ++p)
                        for (std::size_t r = 0; r < b.nprim(); ++r)
                            for (const auto& [ca, pa] : laplacian(ta[i], a.alpha[p]))
                                for (const auto& [cb, pb] : laplacian(tb[j], b.alpha[r]))
                                    q += a.contr[p] * b.contr[r] * ca * cb *
                                         overlap(a.O, a.alpha[p], pa, b.O, b.alpha[r], pb);
                    const double dv = d.d[std::size_t(m * (m - 1) / 2 + k - 1)];
                    wantA += dv * -2.0 * t[i * tb.size() + j];
                    wantB += dv * q;
                }
            fb += b.cartesian_size();
        }
        fa += a.cartesian_size();
    }
    double p2 = 0.0, p4 = 0.0;
    qx::mkp2p4(d, view, p2, p4);
    EXPECT_NEAR(p2, -0.5 * wantA, 1e-11 * std::abs(wantA));
    EXPECT_NEAR(p4, -0.125 * wantB / qx::mass_velocity_c2, 1e-11 * std::abs(wantB / qx::mass_velocity_c2));
}

TEST(Mvd, RunsOnlyWithMvdOrProp) {
    const scratch_dir dir(calculation_dir("h2o"));
    const qx::calculation c = qx::load_calculation(dir.path().string());
    std::ostringstream out;
    EXPECT_FALSE(qx::relcor(qx::analysis_densities(c), c.view, c.mol, false, c.control, out));
    EXPECT_EQ(out.str(), "");
    // $prop alone switches the step on as well
    {
        std::ifstream in(c.control);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        text.insert(text.rfind("$end"), "$prop\n");
        std::ofstream(c.control) << text;
    }
    std::ostringstream prop;
    EXPECT_TRUE(qx::relcor(qx::analysis_densities(c), c.view, c.mol, false, c.control, prop));
    EXPECT_NE(prop.str().find(" < p**4 + darwin >"), std::string::npos) << prop.str();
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
    const std::string head =
        " \n \n " + std::string(78, '=') + "\n"; // empty list-directed lines hold one blank
    ASSERT_EQ(plain.str().substr(0, head.size()), head);
    EXPECT_EQ(ecp.str(), head +
                             " NOTE: relativistic corrections in  connection with ECPs are not reasonable.\n"
                             " NEVERTHELESS:\n" +
                             plain.str().substr(head.size()));
}

// Shells above i functions: the corrections of a single x^L exp(-a r^2) function (L = 7 and 8, one primitive,
// normalised by its coefficient) against the closed forms built from the one-dimensional Gaussian moments
// I(m) = Gamma((m+1)/2) / (2a)^((m+1)/2), and the density of that function at a nucleus off its centre for
// the Darwin term. A shell of l = 9 needs more quadrature points than the rules hold and stops.
TEST(Mvd, ShellsAboveIFunctionsAgainstClosedForms) {
    using poly = std::vector<std::pair<double, int>>; // sum of c x^p, times exp(-a x^2)
    const double a = 0.7;
    const auto I = [a](int m) {
        return m % 2 ? 0.0 : std::tgamma((m + 1) / 2.0) / std::pow(2 * a, (m + 1) / 2.0);
    };
    const auto dot = [&](const poly& f, const poly& g) {
        double s = 0.0;
        for (const auto& [cf, pf] : f)
            for (const auto& [cg, pg] : g)
                s += cf * cg * I(pf + pg);
        return s;
    };
    const auto second = [a](int n) {
        poly d{{-2 * a * (2 * n + 1), n}, {4 * a * a, n + 2}};
        if (n >= 2) d.push_back({double(n * (n - 1)), n - 2});
        return d;
    };
    for (int L : {7, 8}) {
        SCOPED_TRACE(L);
        const poly f{{1.0, L}}, g{{1.0, 0}}, f2 = second(L), g2 = second(0);
        const double norm = dot(f, f) * dot(g, g) * dot(g, g);
        // <G|lap|G> and <lap G|lap G> of G = f(x) g(y) g(z)
        const double lap = dot(f, f2) * dot(g, g) * dot(g, g) + 2 * dot(f, f) * dot(g, g2) * dot(g, g);
        const double lap2 = dot(f2, f2) * dot(g, g) * dot(g, g) + 2 * dot(f, f) * dot(g2, g2) * dot(g, g) +
                            4 * dot(f2, f) * dot(g, g2) * dot(g, g) + 2 * dot(f, f) * dot(g2, g) * dot(g, g2);
        const std::array<double, 3> O{0.0, 0.0, 0.0};
        const qx::basis_view view =
            qx::make_basis_view({qx::shell{O, L, false, {a}, {1.0 / std::sqrt(norm)}}}, {1}, 2);
        qx::density_sets d;
        d.n = view.ncart;
        d.ntri = d.n * (d.n + 1) / 2;
        d.nsets = 1;
        d.d.assign(std::size_t(d.ntri), 0.0);
        d.d[0] = 2.0; // two electrons in x^L, the first function of the shell
        double p2 = 0.0, p4 = 0.0;
        qx::mkp2p4(d, view, p2, p4);
        EXPECT_NEAR(p2, -0.5 * 2.0 * lap / norm, 1e-11 * std::abs(lap / norm));
        EXPECT_NEAR(p4, -0.125 * 2.0 * lap2 / norm / qx::mass_velocity_c2,
                    1e-11 * std::abs(lap2 / norm / qx::mass_velocity_c2));
        qx::structure mol;
        mol.natoms = 2;
        mol.xyz = {0.0, 0.0, 0.0, 1.1, 0.0, 0.0};
        mol.charge = {0.0, 3.0};
        double darwin = 0.0;
        qx::mkdarw(d, mol, view, darwin);
        const double chi = std::pow(1.1, L) * std::exp(-a * 1.1 * 1.1) / std::sqrt(norm);
        EXPECT_NEAR(darwin, 3.0 * 2.0 * chi * chi * std::numbers::pi / 2 / qx::darwin_c2,
                    1e-12 * std::abs(darwin));
    }
    const qx::basis_view nine =
        qx::make_basis_view({qx::shell{{0.0, 0.0, 0.0}, 9, false, {a}, {1.0}}}, {1}, 1);
    qx::density_sets d;
    d.n = nine.ncart;
    d.ntri = d.n * (d.n + 1) / 2;
    d.nsets = 1;
    d.d.assign(std::size_t(d.ntri), 0.0);
    double p2 = 0.0, p4 = 0.0;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    try {
        qx::mkp2p4(d, nine, p2, p4);
        ADD_FAILURE() << "no stop";
    } catch (const qx::fatal& e) {
        EXPECT_NE(std::string(e.what()).find("npts out of range in stvint"), std::string::npos) << e.what();
    }
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    qx::modtrace("reset");
}

} // namespace

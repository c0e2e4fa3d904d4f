// Electrostatic moments of psi4 orbitals against psi4's own moments (oeprop MULTIPOLE(9), psi4 1.3.2,
// tests/data/anelixlib/NAME.moments, made by tests/data/anelixlib/psi4_moments.py on the same geometry,
// basis and converged orbitals), and the properties the moments must have whatever the orbitals: the shift
// of the reference point, the point group of the run, and the restricted and unrestricted forms.
#include <cmath>
#include <sstream>

#include "anelixlib/moments.hpp"
#include "anelixlib/multipole_integrals.hpp"
#include "anelixlib/mvd.hpp"
#include "pdummylib/thread_team.hpp"
#include "support.hpp"
#include "utilib/quit.hpp"
#include "utilmod/monom.hpp"

namespace {

using namespace anelix_test;
using i64 = std::int64_t;

struct exps {
    std::vector<i64> x = std::vector<i64>(286), y = std::vector<i64>(286), z = std::vector<i64>(286);
    exps() {
        i64 n = 0;
        qx::monom(10, n, x.data(), y.data(), z.data(), nullptr, 286, 9, 0);
    }
};

qx::moment_table moments_of(const qx::calculation& c, i64 nord, std::array<double, 3> P = {0, 0, 0}) {
    const auto d = qx::analysis_densities(c);
    return qx::mkdipo(d, nord, P, c.mol, c.view, qx::embedding_sites{});
}

class Psi4Moments : public testing::TestWithParam<const char*> {};

TEST_P(Psi4Moments, AllOrdersToNineAgreeWithPsi4) {
    const std::string name = GetParam();
    const auto ref = read_moments(data_dir() / "anelixlib" / (name + ".moments"));
    ASSERT_GT(ref.size(), 200u) << name;
    const scratch_dir dir(calculation_dir(name));
    const qx::calculation c = qx::load_calculation(dir.path().string());
    const auto t = moments_of(c, 10);
    const exps e;
    ASSERT_EQ(t.ncomp, 220);
    // a component that vanishes by symmetry is the difference of large terms: double precision leaves
    // about 1e-14 of the order's largest moments in both programs' values
    std::array<double, 10> scale{};
    for (const auto& [key, v] : ref)
        scale[std::size_t(key[0] + key[1] + key[2])] =
            std::max(scale[std::size_t(key[0] + key[1] + key[2])], std::abs(v));
    for (i64 k = 0; k < t.ncomp; ++k) {
        const std::array<int, 3> key{int(e.x[k]), int(e.y[k]), int(e.z[k])};
        const double want = ref.at(key), got = t.total[std::size_t(k)];
        const i64 L = e.x[k] + e.y[k] + e.z[k];
        const double tol =
            L <= 2 ? 1e-8 : std::max({2e-6, 1e-9 * std::abs(want), 1e-14 * scale[std::size_t(L)]});
        EXPECT_NEAR(got, want, tol) << name << " x" << key[0] << "y" << key[1] << "z" << key[2];
    }
}

INSTANTIATE_TEST_SUITE_P(Molecules, Psi4Moments,
                         testing::Values("h2o", "ch3", "h2co", "nh3", "ch2", "hi", "oh", "hexane",
                                         "nh3_c3v"));

// Moments about P are the binomial shift of those about the origin:
// M_P(i,j,l) = sum C(i,a) C(j,b) C(l,c) (-P)^(i-a,j-b,l-c) M_0(a,b,c).
TEST(Moments, AboutAnotherPointAreTheBinomialShiftOfTheOriginMoments) {
    const scratch_dir dir(calculation_dir("h2co"));
    const qx::calculation c = qx::load_calculation(dir.path().string());
    const auto t0 = moments_of(c, 6), tp = moments_of(c, 6, {0, 0, 2});
    const exps e;
    const auto binom = [](i64 n, i64 k) {
        double r = 1;
        for (i64 q = 1; q <= k; ++q)
            r = r * double(n - k + q) / double(q);
        return r;
    };
    for (i64 k = 0; k < t0.ncomp; ++k) {
        double want = 0;
        for (i64 m = 0; m < t0.ncomp; ++m) {
            if (e.x[m] > e.x[k] || e.y[m] > e.y[k] || e.z[m] > e.z[k] || e.x[m] != e.x[k] || e.y[m] != e.y[k])
                continue; // P = (0, 0, 2): only the z power shifts
            want +=
                binom(e.z[k], e.z[m]) * std::pow(-2.0, double(e.z[k] - e.z[m])) * t0.total[std::size_t(m)];
        }
        EXPECT_NEAR(tp.total[std::size_t(k)], want, 1e-8 * std::max(1.0, std::abs(want))) << k + 1;
    }
}

TEST(Moments, RunInC2vAndInC1GiveTheSameMoments) {
    const scratch_dir a(calculation_dir("h2co")), b(calculation_dir("h2co_c1"));
    const auto c2v = qx::load_calculation(a.path().string()), c1 = qx::load_calculation(b.path().string());
    ASSERT_EQ(c2v.group.nsym, 4);
    ASSERT_EQ(c1.group.nsym, 1);
    const auto t1 = moments_of(c2v, 10), t2 = moments_of(c1, 10);
    // The C1 orbitals are psi4's own C1 solution (density converged to 1e-10), so the components that
    // vanish in C2v are only near zero there: compared relative to the largest moment of each order.
    const exps e;
    std::array<double, 10> scale{};
    for (i64 k = 0; k < t1.ncomp; ++k) {
        auto& s = scale[std::size_t(e.x[k] + e.y[k] + e.z[k])];
        s = std::max(s, std::abs(t1.total[std::size_t(k)]));
    }
    for (i64 k = 0; k < t1.ncomp; ++k)
        EXPECT_NEAR(t1.total[std::size_t(k)], t2.total[std::size_t(k)],
                    1e-10 * std::max(1.0, scale[std::size_t(e.x[k] + e.y[k] + e.z[k])]))
            << k + 1;
}

// The moment and the mass-velocity integrals run their shells over the run's threads and add each shell's
// share in shell order: four threads give the one-thread numbers to the bit.
TEST(Moments, FourThreadsGiveTheOneThreadMomentsAndMassVelocity) {
    const scratch_dir dir(calculation_dir("h2co"));
    const qx::calculation c = qx::load_calculation(dir.path().string());
    const auto d = qx::analysis_densities(c);
    const i64 saved = qx::run_threads();
    qx::moment_table t[2];
    double p2[2], p4[2];
    for (int run = 0; run < 2; ++run) {
        qx::set_run_threads(run == 0 ? 1 : 4);
        t[run] = moments_of(c, 9);
        qx::mkp2p4(d, c.view, p2[run], p4[run]);
    }
    qx::set_run_threads(saved);
    EXPECT_EQ(t[1].table, t[0].table);
    EXPECT_EQ(t[1].total, t[0].total);
    EXPECT_EQ(p2[1], p2[0]);
    EXPECT_EQ(p4[1], p4[0]);
    EXPECT_GT(p2[0], 10.0); // the kinetic energy of formaldehyde's electrons, about 114 Eh: a real sum
}

// A restricted closed-shell run and the same orbitals as an unrestricted run with alpha = beta.
TEST(Moments, UnrestrictedWithEqualSpinsGivesTheRestrictedTotalsAndNoSpinMoments) {
    const scratch_dir dir(calculation_dir("h2o"));
    const qx::calculation rhf = qx::load_calculation(dir.path().string());
    qx::calculation uhf = rhf;
    uhf.occ.uhf = true;
    uhf.beta = uhf.alpha;
    const auto dr = qx::analysis_densities(rhf), du = qx::analysis_densities(uhf);
    ASSERT_EQ(dr.nsets, 1);
    ASSERT_EQ(du.nsets, 2);
    const auto tr = qx::mkdipo(dr, 4, {0, 0, 0}, rhf.mol, rhf.view, {});
    const auto tu = qx::mkdipo(du, 4, {0, 0, 0}, uhf.mol, uhf.view, {});
    for (i64 k = 0; k < tr.ncomp; ++k) {
        EXPECT_NEAR(tr.total[std::size_t(k)], tu.total[std::size_t(k)], 1e-12) << k + 1;
        EXPECT_NEAR(tu.at(k + 1, 3), 0.0, 1e-12) << k + 1;
    }
    EXPECT_NEAR(tr.at(1, 2), 10.0, 1e-10); // electrons of water
}

TEST(Moments, OrderTenIsRefused) {
    const scratch_dir dir(calculation_dir("h2o"));
    const qx::calculation c = qx::load_calculation(dir.path().string());
    const auto d = qx::analysis_densities(c);
    testing::internal::CaptureStdout();
    EXPECT_THROW(qx::mkdipo(d, 11, {0, 0, 0}, c.mol, c.view, {}), qx::fatal);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Error in mkdipo: mxmom>ndilmx"),
              std::string::npos);
}

// Point sites: a unit charge at S adds (S - P)^(i,j,l) to every total; a dipole site adds its shift.
TEST(Moments, EmbeddingSitesEnterColumnFiveShiftedToThePoint) {
    const scratch_dir dir(calculation_dir("h2o"));
    const qx::calculation c = qx::load_calculation(dir.path().string());
    const auto d = qx::analysis_densities(c);
    qx::embedding_sites s;
    s.nsites = 1;
    s.lmax = 1;
    s.ncomp = 4;
    s.xyz = {1.0, 2.0, 3.0};
    s.moments = {0.5, 0.1, 0.2, 0.3}; // charge, dipole x y z about the site
    const auto t = qx::mkdipo(d, 3, {0, 0, 1}, c.mol, c.view, s);
    ASSERT_TRUE(t.sites);
    EXPECT_NEAR(t.at(1, 5), 0.5, 1e-14);
    EXPECT_NEAR(t.at(2, 5), 0.5 * 1.0 + 0.1, 1e-14);                   // x
    EXPECT_NEAR(t.at(4, 5), 0.5 * 2.0 + 0.3, 1e-14);                   // z: (3 - 1)
    EXPECT_NEAR(t.at(5, 5), 0.5 * 1.0 + 2 * 1.0 * 0.1, 1e-14);         // xx = q x^2 + 2 x d_x
    EXPECT_NEAR(t.at(8, 5), 0.5 * 2.0 + 2.0 * 0.1 + 1.0 * 0.2, 1e-14); // xy = q x y + y d_x + x d_y
    EXPECT_NEAR(t.total[0], t.at(1, 1) - t.at(1, 2) + 0.5, 1e-12);
}

// The table printer on a hand-made table: labels past the octupole are built from the exponents (one digit
// up to order 8, two digits at order 9), titles from order 7 on are 2^L "-pole moment", and the quadrupole
// scalars follow the closed forms: a pure zz value Q gives trace/3 = Q/3 and anisotropy |Q|.
TEST(MomentTables, HigherOrderLabelsTitlesAndQuadrupoleScalars) {
    const i64 nord = 10, nc = qx::moment_components(nord);
    std::vector<double> table(static_cast<std::size_t>(5 * nc), 0.0), total(static_cast<std::size_t>(nc), 0.0);
    total[6] = -1.5; // zz
    table[6] = -1.5;
    std::ostringstream out;
    qx::printmtp(table.data(), 1, nord, nc, false, total.data(), "control", false, "orvex", out);
    const std::string t = out.str();
    const auto row = [](const std::string& label, double n, double e, double tot) {
        char b[80];
        std::snprintf(b, sizeof b, "%15.6f%15.6f%15.6f", n, e, tot);
        return "\n " + label + b + "\n";
    };
    EXPECT_NE(t.find(row(" zz", -1.5, -0.0, -1.5)), std::string::npos);
    EXPECT_NE(t.find(row("x4y0z0", 0, -0.0, 0)), std::string::npos);
    EXPECT_NE(t.find(row("x0y0z8", 0, -0.0, 0)), std::string::npos);
    EXPECT_NE(t.find(row("x 9y 0z 0   ", 0, -0.0, 0)), std::string::npos);
    EXPECT_NE(t.find("\n" + std::string(20, ' ') + " hexadecapole moment \n"), std::string::npos);
    EXPECT_NE(t.find("\n" + std::string(20, ' ') + "  128-pole moment \n"), std::string::npos);
    EXPECT_NE(t.find("\n" + std::string(20, ' ') + "  512-pole moment \n"), std::string::npos);
    EXPECT_NE(t.find("\n     1/3  trace=      -0.500000\n     anisotropy=       1.500000\n"), std::string::npos);
    // equal diagonal elements and no off-diagonal ones: no anisotropy
    double v[6] = {2.0, 2.0, 2.0, 0.0, 0.0, 0.0}, third = 0, aniso = 1;
    qx::scprop(v, third, aniso, 6);
    EXPECT_DOUBLE_EQ(third, 2.0);
    EXPECT_NEAR(aniso, 0.0, 1e-14);
    EXPECT_THROW(qx::printmtp(table.data(), 1, 4, 19, false, total.data(), "control", false, "orvex", out),
                 qx::fatal);
}

// With embedding sites the rows carry the nuclear and electronic columns, their sum, the sites and the total.
TEST(MomentTables, SitesAddTheSumAndThePointChargeColumns) {
    const i64 nc = 4;
    std::vector<double> table(static_cast<std::size_t>(5 * nc), 0.0);
    const double total[4] = {0.25, 0.7, 0.0, 0.0};
    table[0] = 10.0;         // nuclear charge
    table[nc] = 9.5;         // electrons
    table[4 * nc] = -0.25;   // sites
    table[1] = 1.0;          // nuclear x
    table[nc + 1] = 0.4;     // electronic x
    table[4 * nc + 1] = 0.1; // sites x
    std::ostringstream out;
    qx::printmtp(table.data(), 1, 2, nc, true, total, "control", false, "orvex", out);
    const std::string t = out.str();
    const auto row = [](const std::string& label, std::array<double, 5> v) {
        char b[100];
        std::snprintf(b, sizeof b, "%15.6f%15.6f%15.6f%15.6f%15.6f", v[0], v[1], v[2], v[3], v[4]);
        return "\n " + label + b + "\n";
    };
    EXPECT_NE(
        t.find("\n" + std::string(14, ' ') + "nuc           elec       ->  sum     point charges -> total\n"),
        std::string::npos)
        << t;
    EXPECT_NE(t.find(row("   ", {10.0, -9.5, 0.5, -0.25, 0.25})), std::string::npos) << t;
    EXPECT_NE(t.find(row("  x", {1.0, -0.4, 0.6, 0.1, 0.7})), std::string::npos) << t;
    EXPECT_NE(t.find("   | dipole moment | =     0.7000 a.u. =     1.7792 debye \n"), std::string::npos) << t;
}

// Two densities of an open-shell set: the charge block ends with the alpha-minus-beta electron count of
// column 3, under the third value column; a single density has no such row.
TEST(MomentTables, OpenShellChargeBlockEndsWithTheSpinRow) {
    const i64 nc = 4;
    std::vector<double> table(static_cast<std::size_t>(5 * nc), 0.0);
    const double total[4] = {0.0, 0.0, 0.0, 0.0};
    table[0] = 9.0;      // nuclear charge
    table[nc] = 9.0;     // electrons
    table[2 * nc] = 1.0; // alpha minus beta electrons
    for (i64 s : {1, 2}) {
        std::ostringstream out;
        qx::printmtp(table.data(), s, 2, nc, false, total, "control", false, "orvex", out);
        const std::string t = out.str();
        const std::string spin_row = "\n a-b" + std::string(30, ' ') + "       1.000000\n";
        const auto at = t.find(spin_row);
        if (s == 1) {
            EXPECT_EQ(t.find(" a-b"), std::string::npos) << t;
            continue;
        }
        ASSERT_NE(at, std::string::npos) << t;
        // after the charge row and before the dipole block
        EXPECT_LT(t.find("\n           9.000000      -9.000000       0.000000\n"), at) << t;
        EXPECT_GT(t.find("   dipole moment  "), at) << t;
    }
}

// Polarizable embedding: the warning box is printed even with the print switch off, the sites are dropped
// from the totals and from the record; the reference-point line is the only other output.
TEST(Moments, PolarizableEmbeddingWarnsAndDropsTheSites) {
    const scratch_dir dir(calculation_dir("h2o"));
    const qx::calculation c = qx::load_calculation(dir.path().string());
    const auto d = qx::analysis_densities(c);
    qx::embedding_sites s;
    s.nsites = 1;
    s.lmax = 0;
    s.ncomp = 1;
    s.xyz = {1.0, 2.0, 3.0};
    s.moments = {0.5};
    std::array<double, 20> with{}, without{};
    std::ostringstream o1, o2;
    qx::embedding_sites none;
    qx::mkmom0(false, d, 1, without, c.mol, c.view, none, false, c.control, true, "orvex", o2);
    qx::mkmom0(false, d, 1, with, c.mol, c.view, s, true, c.control, true, "orvex", o1);
    EXPECT_EQ(s.nsites, 0);
    for (std::size_t k = 0; k < 10; ++k)
        EXPECT_EQ(with[k], without[k]) << k;
    EXPECT_EQ(o1.str(), " " + std::string(43, ' ') + "\n =========== W A R N I N G =================\n"
                        "     polarizable embdding is switchted on\n        but PE and MM contributions\n"
                        "       are ignored in routine mkmom.\n ===========================================\n" +
                        o2.str());
    EXPECT_EQ(o2.str(), "\n reference point for electrostatic moments:    0.00000   0.00000   0.00000\n\n");
}

// The overlap mode of the multipole integrals gives the overlap of the one-electron integrals (over the
// Cartesian functions), assigns only the pairs it keeps, and the two size checks stop before any work.
TEST(MultipoleIntegrals, OverlapModeAndTheSizeChecks) {
    const scratch_dir dir(calculation_dir("h2o"));
    const qx::calculation c = qx::load_calculation(dir.path().string());
    const i64 n = c.ncart();
    const std::vector<double> S = qx::one_electron(c, "overlap", qx::integral_basis::cartesian);
    ASSERT_EQ(S.size(), std::size_t(n * n));
    std::vector<double> packed(std::size_t(n * (n + 1) / 2), 0.0);
    qx::gocart(packed.data(), nullptr, nullptr, 0, qx::gocart_mode::overlap, 0, 1, 1, {0, 0, 0}, c.view);
    for (i64 i = 1; i <= n; ++i)
        for (i64 j = 1; j <= i; ++j)
            EXPECT_NEAR(packed[std::size_t(i * (i - 1) / 2 + j - 1)], S[std::size_t((i - 1) * n + j - 1)], 1e-12)
                << i << " " << j;
    // a second molecule 100 bohr away: its pairs with the first are screened out and keep the caller's value
    std::vector<qx::shell> shells = c.view.shells;
    std::vector<i64> atoms = c.view.shell2atom;
    for (std::size_t k = 0; k < c.view.shells.size(); ++k) {
        qx::shell t = c.view.shells[k];
        t.O[2] += 100.0;
        shells.push_back(t);
        atoms.push_back(c.view.shell2atom[k] + c.mol.natoms);
    }
    const qx::basis_view far = qx::make_basis_view(shells, atoms, 2 * c.mol.natoms);
    ASSERT_EQ(far.ncart, 2 * n);
    std::vector<double> two(std::size_t(2 * n * (2 * n + 1) / 2), -7.0);
    qx::gocart(two.data(), nullptr, nullptr, 0, qx::gocart_mode::overlap, 0, 1, 1, {0, 0, 0}, far);
    EXPECT_EQ(two[std::size_t((n + 1) * n / 2)], -7.0); // first function of the far copy with the first one
    EXPECT_NEAR(two[std::size_t((2 * n) * (2 * n - 1) / 2 + 2 * n - 1)], S[std::size_t(n * n - 1)], 1e-12);
    std::vector<double> m(20 * 2, 0.0), d(packed.size(), 0.0);
    testing::internal::CaptureStdout();
    EXPECT_THROW(qx::gocart(nullptr, d.data(), m.data(), 1, qx::gocart_mode::density, i64(d.size()), 3, 9,
                            {0, 0, 0}, c.view),
                 qx::fatal);
    EXPECT_THROW(qx::gocart(nullptr, d.data(), m.data(), 1, qx::gocart_mode::density, i64(d.size()), 11, 286,
                            {0, 0, 0}, c.view),
                 qx::fatal);
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_NE(said.find("Error in gocart: mxcomp too small"), std::string::npos);
    EXPECT_NE(said.find("Error in gocart: mxmom>ndilmx"), std::string::npos);
}

} // namespace

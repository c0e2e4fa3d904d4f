// The UFF energy terms: closed forms of single terms, the parameter rules on known cases, and the
// gradient of every term kind against central differences of its energy on distorted molecules.
#include "support/runtime.hpp"
#include "uff_fixtures.hpp"
#include "ufflib/forcefield.hpp"
#include "ufflib/internal_coords.hpp"
#include "ufflib/terms/uff_terms.hpp"
#include "ufflib/topology.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>
#include <regex>
#include <sstream>

namespace {

using namespace qx::uff;
using namespace ufftest;

using term_fn = std::function<double(const topology&, const double*, std::vector<double>&)>;

struct term_kind {
    const char* name;
    term_fn f;
};

std::vector<term_kind> term_kinds(const std::vector<double>& q) {
    using V = std::vector<double>;
    return {{"bond", [](const topology& t, const double* x, V& g) { return ebond(t, x, g); }},
            {"angle", [](const topology& t, const double* x, V& g) { return eangle(t, x, g); }},
            {"torsion", [](const topology& t, const double* x, V& g) { return etorsion(t, x, g); }},
            {"inversion", [](const topology& t, const double* x, V& g) { return einversion(t, x, g); }},
            {"vdw", [](const topology& t, const double* x, V& g) { return enonbond_vdw(t, x, g); }},
            {"el", [&q](const topology& t, const double* x, V& g) { return enonbond_el(t, x, q, 1.0, g); }}};
}

// The values after a label in the lines of a listing that begin with it.
std::vector<std::vector<double>> listed(const std::string& text, const std::string& label) {
    std::vector<std::vector<double>> rows;
    std::istringstream is(text);
    for (std::string l; std::getline(is, l);) {
        if (l.rfind(" " + label, 0) != 0) continue;
        std::istringstream v(l.substr(label.size() + 1));
        std::vector<double> row;
        for (double d; v >> d;)
            row.push_back(d);
        rows.push_back(row);
    }
    return rows;
}

TEST(UffTerms, DebugListingsShowEveryTermAndTheRunningSums) {
    const molecule* mol = nullptr;
    for (const auto& m : reference_molecules())
        if (m.ntorsion > 0 && m.ninversion > 0) mol = &m;
    ASSERT_NE(mol, nullptr);
    std::vector<double> xyz = distorted(mol->xyz, 0.05);
    topology top = parametrised(mol->elements, xyz);
    std::vector<double> q(mol->elements.size(), 0.0);
    for (std::size_t a = 0; a < q.size(); ++a)
        q[a] = a % 2 == 0 ? 0.1 : -0.1;
    struct listing {
        const char* title;
        const char* running; // label of the line with the running sum
        std::size_t column;  // its place among the values
        std::function<double(std::vector<double>&, std::int64_t)> run;
    };
    const std::vector<listing> cases{
        {"Bond terms", "kij=", 4,
         [&](std::vector<double>& g, std::int64_t p) { return ebond(top, xyz.data(), g, p, &std::cout); }},
        {"Angle terms", "eages ea atyp ", 0,
         [&](std::vector<double>& g, std::int64_t p) { return eangle(top, xyz.data(), g, p, &std::cout); }},
        {"Torsion terms", "etges et ", 0,
         [&](std::vector<double>& g, std::int64_t p) { return etorsion(top, xyz.data(), g, p, &std::cout); }},
        {"Inversion terms", "ei eiges ", 1,
         [&](std::vector<double>& g, std::int64_t p) {
             return einversion(top, xyz.data(), g, p, &std::cout);
         }},
        {"Nonbonded (vdW) terms", "enbvdw,enbvdwges=", 1,
         [&](std::vector<double>& g, std::int64_t p) {
             return enonbond_vdw(top, xyz.data(), g, p, &std::cout);
         }},
        {"Nonbonded (El) terms", "enbel,enbelges=", 1,
         [&](std::vector<double>& g, std::int64_t p) {
             return enonbond_el(top, xyz.data(), q, 1.0, g, p, &std::cout);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        std::vector<double> g(xyz.size(), 0.0), g1(xyz.size(), 0.0);
        double e = 0.0;
        const std::string quiet = qx_test::stdout_of([&] { e = c.run(g, 1); });
        EXPECT_EQ(quiet, "");
        double e2 = 0.0;
        const std::string text = qx_test::stdout_of([&] { e2 = c.run(g1, 2); });
        EXPECT_EQ(e2, e);
        EXPECT_EQ(text.rfind(std::string("\n") + c.title + "\n", 0), 0u) << text;
        // "kij=" lines hold k, r, r0, E and the sum behind text labels (a number in the scientific form
        // fills its field and runs into the label after it); read the numbers only
        static const std::regex number(R"([-+]?[0-9]+\.[0-9]*(E[-+][0-9]+)?)");
        std::vector<std::vector<double>> rows;
        std::istringstream is(text);
        for (std::string l; std::getline(is, l);) {
            if (l.rfind(std::string(" ") + c.running, 0) != 0) continue;
            std::vector<double> row;
            const std::string values = l.substr(std::strlen(c.running) + 1);
            for (std::sregex_iterator w(values.begin(), values.end(), number), end; w != end; ++w)
                row.push_back(std::stod(w->str()));
            rows.push_back(row);
        }
        ASSERT_FALSE(rows.empty());
        ASSERT_GT(rows.back().size(), c.column);
        EXPECT_NEAR(rows.back()[c.column], e, 1e-12 * std::max(1.0, std::abs(e)));
    }
    // the charges are listed once before the pairs
    std::vector<double> g(xyz.size(), 0.0);
    const std::string el =
        qx_test::stdout_of([&] { enonbond_el(top, xyz.data(), q, 1.0, g, 2, &std::cout); });
    const auto charges = listed(el, "q=");
    ASSERT_EQ(charges.size(), 1u);
    EXPECT_EQ(charges[0].size(), q.size());
}

// The listing lines are list-directed records: one leading blank, texts as they stand, integers in 22
// columns, reals as 1PG24.15E3 (fixed form from 0.1 on, scientific with a three-digit exponent below).
TEST(UffTerms, DebugListingLinesHaveTheListDirectedLayout) {
    topology top;
    allocate_topology(top, 2);
    top.nbond = 1;
    top.bnd()(1, 1) = 1;
    top.bnd()(1, 2) = 2;
    top.vbnd()(1, 1) = 1.5; // r
    top.vbnd()(1, 2) = 1.0; // r0
    top.vbnd()(1, 3) = 0.5; // k: E = k/2 (r - r0)^2 = 0.0625
    const std::vector<double> xyz = {0.0, 0.0, 0.0, 1.5, 0.0, 0.0};
    std::vector<double> g(6, 0.0);
    const std::string text = qx_test::stdout_of([&] { ebond(top, xyz.data(), g, 2, &std::cout); });
    EXPECT_EQ(text, "\nBond terms\n"
                    " i=                     1j=                     2\n"
                    " kij=  0.500000000000000     r=   1.50000000000000     rij=   1.00000000000000     "
                    "eb=  6.250000000000000E-002ebges=  6.250000000000000E-002\n");
}

TEST(UffTerms, GradientsEqualCentralDifferencesOnDistortedMolecules) {
    for (const auto& m : reference_molecules()) {
        std::vector<double> xyz = distorted(m.xyz, 0.08);
        topology top = parametrised(m.elements, xyz);
        std::vector<double> q(m.elements.size());
        for (std::size_t a = 0; a < q.size(); ++a)
            q[a] = 0.3 * std::sin(1.7 * static_cast<double>(a + 1));
        for (const auto& kind : term_kinds(q)) {
            std::vector<double> g(xyz.size(), 0.0);
            kind.f(top, xyz.data(), g);
            double gmax = 0.0;
            for (double v : g)
                gmax = std::max(gmax, std::abs(v));
            const double h = 1e-5;
            for (std::size_t c = 0; c < xyz.size(); ++c) {
                std::vector<double> scratch(xyz.size());
                auto energy_at = [&](double dx) {
                    std::vector<double> x = xyz;
                    x[c] += dx;
                    getval(top, x);
                    return kind.f(top, x.data(), scratch);
                };
                const double fd = (energy_at(h) - energy_at(-h)) / (2.0 * h);
                ASSERT_NEAR(g[c], fd, 1e-7 * std::max(gmax, 1e-3))
                    << m.name << ' ' << kind.name << " coord " << c;
            }
            getval(top, xyz);
        }
    }
}

TEST(UffTerms, AngleDerivativesEqualDifferencesOfTheAngles) {
    for (const auto& m : reference_molecules()) {
        const std::vector<double> xyz = distorted(m.xyz, 0.1);
        topology top = parametrised(m.elements, xyz);
        const std::int64_t n = top.natoms;
        // fourth-order differences, so that the check is limited by rounding rather than curvature
        auto fd = [&](auto angle, std::int64_t atom, int k) {
            const double h = 1e-4;
            auto at_step = [&](double dx) {
                std::vector<double> p = xyz;
                p[3 * (atom - 1) + k] += dx;
                return angle(p);
            };
            const double f0 = at_step(0.0);
            // phi lives on [0, 2 pi): a step across the cut is a small change
            auto rel = [&](double f) {
                double d = f - f0;
                if (d > std::numbers::pi) d -= 2.0 * std::numbers::pi;
                if (d < -std::numbers::pi) d += 2.0 * std::numbers::pi;
                return d;
            };
            return (8.0 * (rel(at_step(h)) - rel(at_step(-h))) -
                    (rel(at_step(2 * h)) - rel(at_step(-2 * h)))) /
                   (12.0 * h);
        };
        auto tor = top.tor();
        for (std::int64_t t = 1; t <= top.ntorsion; ++t) {
            const std::int64_t at[4] = {tor(t, 1), tor(t, 2), tor(t, 3), tor(t, 4)};
            double d[4][3];
            dphidr(xyz.data(), at[0], at[1], at[2], at[3], d[0], d[1], d[2], d[3]);
            auto ph = [&](const std::vector<double>& x) {
                double t1, t2;
                return phi(x.data(), n, at[0], at[1], at[2], at[3], t1, t2);
            };
            for (int a = 0; a < 4; ++a)
                for (int k = 0; k < 3; ++k)
                    ASSERT_NEAR(d[a][k], fd(ph, at[a], k), 1e-9 * std::max(1.0, std::abs(d[a][k]))) << m.name;
        }
        auto inv = top.inv();
        for (std::int64_t t = 1; t <= top.ninversion; ++t) {
            const std::int64_t at[4] = {inv(t, 1), inv(t, 2), inv(t, 3), inv(t, 4)};
            double d[4][3];
            domegadr(xyz.data(), at[0], at[1], at[2], at[3], d[0], d[1], d[2], d[3]);
            auto om = [&](const std::vector<double>& x) {
                return omega(x.data(), n, at[0], at[1], at[2], at[3]);
            };
            for (int a = 0; a < 4; ++a)
                for (int k = 0; k < 3; ++k)
                    ASSERT_NEAR(d[a][k], fd(om, at[a], k), 1e-9 * std::max(1.0, std::abs(d[a][k]))) << m.name;
        }
    }
}

TEST(UffTerms, DerivativesOfDegenerateAnglesAreZeroNotNaN) {
    // a straight arm a-i-t has no torsion plane; an l on the normal of i, j, k has cos omega = 0
    const std::vector<double> xyz = {0, 0, 0, 1, 0, 0, 2, 0, 0, 2, 1, 0, 0, 0, 1};
    double d[4][3];
    dphidr(xyz.data(), 1, 2, 3, 4, d[0], d[1], d[2], d[3]);
    for (auto& v : d)
        for (double x : v)
            EXPECT_EQ(x, 0.0);
    const std::vector<double> inv = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1.5};
    domegadr(inv.data(), 1, 2, 3, 4, d[0], d[1], d[2], d[3]);
    for (auto& v : d)
        for (double x : v)
            EXPECT_EQ(x, 0.0);
}

TEST(UffTerms, OutOfPlaneDerivativesOfAnAtomInThePlane) {
    // i at the origin, j and k on the x and y axes, l in their plane: omega = 0, and moving l along the
    // normal z turns the bond i->l out of the plane at the rate 1/|i->l|.
    const std::vector<double> xyz = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1.5, 2.0, 0};
    EXPECT_NEAR(omega(xyz.data(), 4, 1, 2, 3, 4), 0.0, 1e-15);
    double d[4][3];
    domegadr(xyz.data(), 1, 2, 3, 4, d[0], d[1], d[2], d[3]);
    const double v = 2.5; // |r_l - r_i|
    EXPECT_NEAR(d[3][0], 0.0, 1e-15);
    EXPECT_NEAR(d[3][1], 0.0, 1e-15);
    EXPECT_NEAR(std::abs(d[3][2]), 1.0 / v, 1e-15);
    // the angle does not change when the four atoms move together
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(d[0][k] + d[1][k] + d[2][k] + d[3][k], 0.0, 1e-14) << k;
}

// One-term topologies built by hand for the closed forms.
topology pair_of(double r, double x, double dwell) {
    topology top;
    allocate_topology(top, 2);
    top.nnonbond = 1;
    auto nb = top.nbd();
    nb(1, 1) = 1;
    nb(1, 2) = 2;
    auto vn = top.vnbd();
    vn(1, 1) = r;
    vn(1, 2) = x;
    vn(1, 3) = std::pow(x, 6);
    vn(1, 4) = std::pow(x, 12);
    vn(1, 5) = dwell;
    return top;
}

TEST(UffTerms, PairClosedForms) {
    const std::vector<double> xyz = {0, 0, 0, 0, 0, 2.0};
    topology top = pair_of(2.0, 2.0, 0.01);
    std::vector<double> g(6, 0.0);
    EXPECT_NEAR(enonbond_vdw(top, xyz.data(), g), -0.01, 1e-16);
    for (double v : g)
        EXPECT_NEAR(v, 0.0, 1e-16);
    EXPECT_DOUBLE_EQ(enonbond_el(top, xyz.data(), {1.0, -1.0}, 1.0, g), -0.5);
    // the attraction pulls atom 1 towards atom 2 (+z): its gradient is negative along z
    EXPECT_DOUBLE_EQ(g[2], -0.25);
    EXPECT_DOUBLE_EQ(g[5], 0.25);
}

TEST(UffTerms, AnglesAtTheirExtremaGiveNoEnergyOrGradient) {
    struct row {
        std::int64_t code;
        double theta;
    };
    for (const row r : {row{1, std::numbers::pi}, row{2, 2.0 * std::numbers::pi / 3.0},
                        row{3, std::numbers::pi / 2.0}, row{4, std::numbers::pi / 2.0}}) {
        topology top;
        allocate_topology(top, 3);
        top.nangle = 1;
        auto ang = top.ang();
        ang(1, 1) = 1, ang(1, 2) = 2, ang(1, 3) = 3, ang(1, 4) = r.code;
        const std::vector<double> xyz = {1.9, 0, 0, 0, 0, 0, 1.9 * std::cos(r.theta), 1.9 * std::sin(r.theta),
                                         0};
        getval(top, xyz);
        top.vang()(1, 4) = 0.2;
        std::vector<double> g(9, 0.0);
        EXPECT_NEAR(eangle(top, xyz.data(), g), 0.0, 1e-15) << r.code;
        for (double v : g)
            EXPECT_NEAR(v, 0.0, 1e-12) << r.code;
    }
}

TEST(UffTerms, ParametersPutEveryGeneralAngleAndBondMinimumAtItsReference) {
    // water and ethane at the reference geometries: each general-form angle has dE/dtheta = 0 at theta0
    for (const auto& m : reference_molecules()) {
        topology top = parametrised(m.elements, m.xyz);
        auto ang = top.ang();
        auto va = top.vang();
        for (std::int64_t n = 1; n <= top.nangle; ++n) {
            if (ang(n, 4) >= 1 && ang(n, 4) <= 4) continue;
            const double th0 =
                shipped_types()
                    .theta0[static_cast<std::size_t>(top.natt[static_cast<std::size_t>(ang(n, 2) - 1)] - 1)];
            const double slope = va(n, 6) * std::sin(th0) + 2.0 * va(n, 7) * std::sin(2.0 * th0);
            EXPECT_NEAR(slope, 0.0, 1e-12) << m.name;
            EXPECT_GT(va(n, 4), 0.0) << m.name;
        }
        auto vt = top.vtor();
        auto tor = top.tor();
        for (std::int64_t n = 1; n <= top.ntorsion; ++n) {
            const double c0 = vt(n, 6), per = vt(n, 5);
            if (tor(n, 6) == 2) {
                EXPECT_EQ(c0, 1.0);
            }
            if (tor(n, 6) == 1 || tor(n, 6) == 3 || tor(n, 6) == 22) {
                EXPECT_NEAR(c0, std::fmod(per, 2.0) == 1.0 ? -1.0 : 1.0, 1e-15);
            }
        }
        // the bond term vanishes with its gradient when every bond sits at its natural length
        auto vb = top.vbnd();
        for (std::int64_t b = 1; b <= top.nbond; ++b)
            vb(b, 1) = vb(b, 2);
        std::vector<double> g(m.xyz.size(), 0.0);
        EXPECT_EQ(ebond(top, m.xyz.data(), g), 0.0);
        for (double v : g)
            EXPECT_EQ(v, 0.0);
    }
}

// The line search compares the energies of its trial geometries without their gradients; each must be
// cpegh's energy to the last bit, whichever terms are switched on.
// The carbonyl carbon of acetaldehyde has 50 kcal/mol in each of its three inversion permutations
// (RDKit 2022.09 GetUFFInversionParams: 16.67 kcal/mol each, in either atom order), wherever the
// oxygen stands among its neighbours; renumbering the atoms leaves the inversion energy as it is.
TEST(UffTerms, CarbonylInversionDoesNotDependOnAtomOrder) {
    const molecule* m = nullptr;
    for (const auto& r : reference_molecules())
        if (r.name == "acetaldehyde") m = &r;
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->elements[2], "o");
    const std::vector<double> xyz = distorted(m->xyz, 0.1);
    // the stored order has the oxygen second among the carbonyl carbon's neighbours; then first, third
    const std::vector<std::vector<std::size_t>> orders = {
        {0, 1, 2, 3, 4, 5, 6}, {2, 1, 0, 3, 4, 5, 6}, {0, 1, 6, 3, 4, 5, 2}};
    std::vector<double> energies;
    for (const auto& order : orders) {
        std::vector<std::string> labels;
        std::vector<double> x;
        for (std::size_t a : order) {
            labels.push_back(m->elements[a]);
            x.insert(x.end(), xyz.begin() + 3 * a, xyz.begin() + 3 * a + 3);
        }
        topology top = parametrised(labels, x);
        ASSERT_EQ(top.ninversion, 1);
        auto vi = top.vinv();
        for (int p = 4; p <= 6; ++p)
            EXPECT_DOUBLE_EQ(vi(1, p), 0.079680062 / 3.0) << order[0] << ' ' << p;
        std::vector<double> g(x.size(), 0.0);
        energies.push_back(einversion(top, x.data(), g));
    }
    EXPECT_NEAR(energies[1], energies[0], 1e-13);
    EXPECT_NEAR(energies[2], energies[0], 1e-13);
}

// Methyl vinyl sulfide (RDKit 2022.09 ETKDG, seed 7, in bohr): the two torsions about the bond from
// the sp3 sulfur to the sp2 carbon take the chalcogen code 21 whichever of the two atoms comes first,
// so the torsion energy stays when the atoms are renumbered. RDKit's UFF gives both the barrier
// 5 sqrt(Uj(C_2) Uj(S_3+2)) = 7.905694150420949 kcal/mol (GetUFFTorsionParams), shared here by the
// (3 - 1)(2 - 1) torsions about the bond and halved for the 1 - cos form.
TEST(UffTerms, ChalcogenSp2TorsionsDoNotDependOnAtomOrder) {
    const std::vector<std::string> el = {"c", "c", "s", "c", "h", "h", "h", "h", "h", "h"};
    const std::vector<double> xyz = {4.053720,  -0.409751, -0.155821, 1.630766,  -0.994573, 0.055147,
                                     -0.690735, 1.320971,  -0.516283, -3.571763, 0.853090,  1.186546,
                                     4.602725,  1.487587,  -0.678325, 5.584369,  -1.745207, 0.169567,
                                     1.167387,  -2.917051, 0.582646,  -4.924963, -0.163285, -0.111385,
                                     -4.459662, 2.758417,  1.481579,  -3.391844, -0.190197, 2.953972};
    const double barrier = 7.905694150420949 * 0.001593601 / (2.0 * 2.0 * 1.0);
    // as embedded (carbon before sulfur), and with the sulfur first
    const std::vector<std::vector<std::size_t>> orders = {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
                                                          {2, 1, 0, 3, 4, 5, 6, 7, 8, 9}};
    std::vector<double> energies;
    for (const auto& order : orders) {
        std::vector<std::string> labels;
        std::vector<double> x;
        for (std::size_t a : order) {
            labels.push_back(el[a]);
            x.insert(x.end(), xyz.begin() + 3 * a, xyz.begin() + 3 * a + 3);
        }
        topology top = parametrised(labels, x);
        auto tor = top.tor();
        auto vt = top.vtor();
        int about_cs = 0;
        for (std::int64_t t = 1; t <= top.ntorsion; ++t) {
            const std::string& i = labels[tor(t, 2) - 1];
            const std::string& k = labels[tor(t, 3) - 1];
            if ((i == "s" || k == "s") && top.nxtnei12[tor(t, 2) - 1] + top.nxtnei12[tor(t, 3) - 1] == 5) {
                ++about_cs;
                EXPECT_EQ(tor(t, 6), 21) << "order " << order[0] << " torsion " << t;
                EXPECT_NEAR(vt(t, 4), barrier, 1e-9 * barrier) << "order " << order[0] << " torsion " << t;
            }
        }
        EXPECT_EQ(about_cs, 2) << "order " << order[0];
        std::vector<double> g(x.size(), 0.0);
        energies.push_back(etorsion(top, x.data(), g));
    }
    EXPECT_NEAR(energies[1], energies[0], 1e-13);
}

// Vinylborane (RDKit 2022.09 ETKDG, seed 7, in bohr): the boron-carbon bond is single whichever
// atom comes first; RDKit's UFF (GetUFFBondStretchParams) has r0 = 1.559806671068681 A for it.
TEST(UffTerms, BoronCarbonBondIsSingleInEitherOrder) {
    const std::vector<std::string> el = {"c", "c", "b", "h", "h", "h", "h", "h"};
    const std::vector<double> xyz = {2.191039,  0.617577,  0.066709, 0.339073,  -1.045135, 0.168972,
                                     -2.463432, -0.137032, 0.150161, 1.683996,  2.594373,  -0.028573,
                                     4.174418,  0.118148,  0.072772, 0.786462,  -3.089931, 0.268213,
                                     -2.928395, 1.966541,  0.762660, -3.783161, -1.024540, -1.460913};
    for (const std::vector<std::size_t>& order : {std::vector<std::size_t>{0, 1, 2, 3, 4, 5, 6, 7},
                                                  std::vector<std::size_t>{2, 1, 0, 3, 4, 5, 6, 7}}) {
        std::vector<std::string> labels;
        std::vector<double> x;
        for (std::size_t a : order) {
            labels.push_back(el[a]);
            x.insert(x.end(), xyz.begin() + 3 * a, xyz.begin() + 3 * a + 3);
        }
        topology top = parametrised(labels, x);
        auto bnd = top.bnd();
        auto vb = top.vbnd();
        int found = 0;
        for (std::int64_t m = 1; m <= top.nbond; ++m) {
            const std::string& a = labels[bnd(m, 1) - 1];
            const std::string& b = labels[bnd(m, 2) - 1];
            if (!((a == "b" && b == "c") || (a == "c" && b == "b"))) continue;
            ++found;
            EXPECT_EQ(top.bobond[m - 1], 1.0) << "order " << order[0];
            EXPECT_NEAR(vb(m, 2), 1.559806671068681 / 0.52917721067, 1e-4 * vb(m, 2)) << "order " << order[0];
        }
        EXPECT_EQ(found, 1);
    }
}

TEST(UffTerms, EnergyWithoutDerivativesIsCpeghsEnergyToTheBit) {
    struct switch_set {
        const char* name;
        term_switches terms;
    };
    const std::vector<switch_set> sets = {{"all", {true, true, true, true, true, true}},
                                          {"no charges", {true, true, true, true, true, false}},
                                          {"bonded", {true, true, true, true, false, false}},
                                          {"pairs", {false, false, false, false, true, true}},
                                          {"torsions", {false, false, true, false, false, false}},
                                          {"inversions", {false, false, false, true, false, false}}};
    for (const auto& m : reference_molecules()) {
        std::vector<double> xyz = distorted(m.xyz, 0.1);
        topology top = parametrised(m.elements, xyz);
        std::vector<double> q(m.elements.size());
        for (std::size_t a = 0; a < q.size(); ++a)
            q[a] = 0.3 * std::cos(1.3 * static_cast<double>(a + 1));
        for (const switch_set& set : sets) {
            ff_switches sw;
            sw.terms = set.terms;
            std::vector<double> g(xyz.size(), 0.0), h;
            const double e = cpegh(xyz, top, shipped_types(), q, sw, false, g, h, 0);
            EXPECT_EQ(uff_energy(top, q, sw), e) << m.name << ' ' << set.name;
        }
    }
}

// The barrier, periodicity and phase of every torsion code, on central bonds between two carbons, two
// oxygens and a carbon and an oxygen (three neighbours each, so the barrier is shared by 2 x 2 x 2
// torsions); the fixed barriers are the kcal/mol values in hartree (1 kcal/mol = 0.0015936 hartree).
TEST(UffTerms, TorsionRowsOfEveryCode) {
    const atom_types& t = shipped_types();
    topology top;
    allocate_topology(top, 4);
    const auto index = [&](const char* name) {
        return std::int64_t(std::find(t.tname.begin(), t.tname.end(), name) - t.tname.begin()) + 1;
    };
    top.ufftype = {"c_3", "c_3", "o_3", "o_3"};
    for (std::size_t a = 0; a < 4; ++a) {
        top.natt[a] = index(top.ufftype[a].c_str());
        top.nxtnei12[a] = 3;
    }
    top.nbond = 1;
    top.bobond[0] = 2.0;
    const double c = 1.0 / 8.0, pi = std::numbers::pi;
    const auto tv = [&](std::int64_t a) { return static_cast<std::size_t>(top.natt[a - 1] - 1); };
    const double vcc = std::sqrt(t.vi[tv(1)] * t.vi[tv(2)]);
    const double ucc = 5.0 * std::sqrt(t.uj[tv(1)] * t.uj[tv(2)]) * (1.0 + 4.18 * std::log(2.0));
    struct row {
        std::int64_t j, k, code;
        double barrier, n, cosine;
    };
    const row rows[] = {{1, 2, 1, vcc * c, 3, -1},
                        {1, 2, 2, 0.001593601 * c, 6, 1},
                        {1, 2, 3, ucc * c, 2, 1},
                        {3, 4, 11, 0.0031872 * c, 2, std::cos(pi)},
                        {1, 3, 11, 0.005876780868809045 * c, 2, std::cos(pi)},
                        {1, 2, 11, 0.010836 * c, 2, std::cos(pi)},
                        {1, 2, 21, ucc * c, 2, std::cos(pi)},
                        {1, 2, 22, 0.003187205 * c, 3, -1},
                        {1, 2, 7, 0.0, 0, 1}};
    auto tor = top.tor();
    top.ntorsion = std::size(rows);
    for (std::int64_t m = 1; m <= top.ntorsion; ++m) {
        const row& r = rows[m - 1];
        tor(m, 1) = 4, tor(m, 2) = r.j, tor(m, 3) = r.k, tor(m, 4) = 4, tor(m, 5) = 1, tor(m, 6) = r.code;
    }
    ff_switches sw;
    sw.terms = {false, false, true, false, false, false};
    geteprm(top, t, sw);
    const auto vt = top.vtor();
    for (std::int64_t m = 1; m <= top.ntorsion; ++m) {
        const row& r = rows[m - 1];
        EXPECT_NEAR(vt(m, 4), r.barrier, 1e-15) << "code " << r.code << " on " << r.j << "-" << r.k;
        EXPECT_EQ(vt(m, 5), r.n) << "code " << r.code;
        EXPECT_NEAR(vt(m, 6), r.cosine, 1e-12) << "code " << r.code;
    }
}

// The pyramidal group-15 centres: each stored coefficient set puts the minimum of
// C0 + C1 cos w + C2 cos 2w (at cos w = -C1 / 4 C2) at zero energy and at an out-of-plane angle a little
// below 90 degrees, with 22 kcal/mol shared by the three permutations; the sp2 carbon's 1 - cos w has
// its minimum at the plane. An unknown centre (code 9) gets no term.
TEST(UffTerms, InversionRowsOfTheCentreKinds) {
    topology top;
    allocate_topology(top, 4);
    struct row {
        std::int64_t code;
        double k;
        double min_deg_lo, min_deg_hi;
    };
    const row rows[] = {{2, 0.035059227, 84.0, 86.0},  {3, 0.035059227, 86.0, 87.5},
                        {4, 0.035059227, 86.5, 88.0},  {5, 0.035059227, 87.5, 90.0},
                        {11, 0.00956160745, 0.0, 0.0}, {9, 0.0, 0.0, 0.0}};
    auto inv = top.inv();
    top.ninversion = std::size(rows);
    for (std::int64_t m = 1; m <= top.ninversion; ++m) {
        inv(m, 1) = 1, inv(m, 2) = 2, inv(m, 3) = 3, inv(m, 4) = 4;
        for (std::int64_t p = 5; p <= 7; ++p)
            inv(m, p) = rows[m - 1].code;
    }
    ff_switches sw;
    sw.terms = {false, false, false, true, false, false};
    geteprm(top, shipped_types(), sw);
    const auto vi = top.vinv();
    for (std::int64_t m = 1; m <= top.ninversion; ++m) {
        const row& r = rows[m - 1];
        for (std::int64_t p = 1; p <= 3; ++p) {
            const double c0 = vi(m, 6 + p), c1 = vi(m, 9 + p), c2 = vi(m, 12 + p);
            EXPECT_NEAR(vi(m, 3 + p), r.k / 3.0, 1e-17) << "code " << r.code;
            if (r.code == 9) {
                EXPECT_EQ(c0, 0.0);
                EXPECT_EQ(c1, 0.0);
                EXPECT_EQ(c2, 0.0);
                continue;
            }
            const double c = c2 != 0.0 ? -c1 / (4.0 * c2) : 1.0;
            const double w = std::acos(c) * 180.0 / std::numbers::pi;
            EXPECT_NEAR(c0 + c1 * c + c2 * (2.0 * c * c - 1.0), 0.0, 1e-5) << "code " << r.code;
            EXPECT_GE(w, r.min_deg_lo) << "code " << r.code;
            EXPECT_LE(w, r.min_deg_hi) << "code " << r.code;
        }
    }
}

TEST(UffTerms, SwitchedOffTermsLeaveTheirRowsAndTheEnergyAlone) {
    const auto& m = reference_molecules().front();
    topology top = typed(m.elements, m.xyz);
    build_term_lists(top, m.xyz.data(), shipped_types());
    getval(top, m.xyz);
    ff_switches sw;
    sw.terms = {false, false, false, false, false, false};
    const topology before = top;
    geteprm(top, shipped_types(), sw);
    EXPECT_EQ(top.valbond, before.valbond);
    EXPECT_EQ(top.valangle, before.valangle);
    EXPECT_EQ(top.valnonbond, before.valnonbond);
    std::vector<double> g(m.xyz.size(), 0.0), h;
    std::vector<double> q(m.elements.size(), 0.1);
    const std::string out = qx_test::stdout_of(
        [&] { EXPECT_EQ(cpegh(m.xyz, top, shipped_types(), q, sw, false, g, h, 1, &std::cout), 0.0); });
    for (double v : g)
        EXPECT_EQ(v, 0.0);
    EXPECT_NE(out.find("Bond         energy ebges=0.000000D+00"), std::string::npos) << out;
    EXPECT_NE(out.find("total energy eges=0.000000D+00"), std::string::npos) << out;
}

} // namespace

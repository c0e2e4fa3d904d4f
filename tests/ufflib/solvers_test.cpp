// The Coulomb integrals of Slater s densities, the dense LU solver and the charge equilibration on
// the cases where the answer is known without the code.
#include "support/runtime.hpp"
#include "uff_fixtures.hpp"
#include "uff_stop_capture.hpp"

#include "ufflib/forcefield.hpp"
#include "ufflib/terms/solvers.hpp"
#include "ufflib/topology.hpp"
#include <algorithm>
#include <fstream>
#include <map>

#include <gtest/gtest.h>

#include <iostream>

#include <cmath>

namespace {

using namespace qx::uff;
using namespace ufftest;

TEST(UffCoulomb, ClosedFormsEqualTheNumericalIntegralOfTheDefinition) {
    // reference values: 2-D numerical integration of the definition, tests/data/uffcoulomb
    // (integrate_jab.py, output in jab_reference.txt)
    struct row {
        std::int64_t na, nb;
        double za, zb, r;
        bool ldiff;
        double j;
    };
    const row rows[] = {
        {0, 0, 0.7, 0.7, 4.0, false, 0.236698167901},
        {0, 0, 1.2, 0.8, 1.5, true, 0.474484221107},
        {0, 2, 1.2, 0.8, 1.5, true, 0.350044271421},
        {2, 2, 1.2, 0.8, 1.5, true, 0.319448549151},
        {0, 0, 1.1, 1.1, 2.0, false, 0.442114388580},
        {0, 2, 1.1, 1.1, 2.0, false, 0.384766082664},
        {2, 2, 1.1, 1.1, 2.0, false, 0.340617370811},
        {2, 0, 0.9, 1.3, 2.5, true, 0.325980614061},
        // flag false: the exponent of the lower class alone, whatever the other one is
        {2, 0, 5.0, 1.1, 2.0, false, 0.384766082664},
        // the pairs with a 3s orbital (polynomials of derive_jab_3s.py)
        {0, 4, 1.2, 0.8, 1.5, true, 0.258276588131},
        {2, 4, 1.2, 0.8, 1.5, true, 0.247892304032},
        {4, 4, 1.2, 0.8, 1.5, true, 0.233200115262},
        {0, 4, 1.1, 1.1, 2.0, false, 0.319653044853},
        {2, 4, 1.1, 1.1, 2.0, false, 0.292800047159},
        {4, 4, 1.1, 1.1, 2.0, false, 0.261888490494},
        {4, 0, 0.9, 1.3, 2.5, true, 0.268865597145},
        {4, 2, 0.6, 1.0, 3.5, true, 0.176724300506},
    };
    for (const row& r : rows) {
        EXPECT_NEAR(jab(r.za, r.zb, r.r, r.na, r.nb, r.ldiff), r.j, 1e-9) << r.na << r.nb << r.ldiff;
        // the exchanged orbitals (classes and exponents together)
        EXPECT_NEAR(jab(r.zb, r.za, r.r, r.nb, r.na, r.ldiff), jab(r.za, r.zb, r.r, r.na, r.nb, r.ldiff),
                    1e-13);
    }
    EXPECT_NEAR(jab(1.0, 1.0, 1000.0, 0, 0, false), 1e-3, 1e-18);
    // nearly equal exponents: the two formulas meet
    EXPECT_NEAR(jab(1.0, 1.001, 2.0, 0, 2, true), jab(1.0, 1.0, 2.0, 0, 2, false), 2e-4);
}

TEST(UffCoulomb, InvalidClassesStopWithTheirLines) {
    std::string msg;
    std::string out = ufftest::stdout_of_stop([] { jab(1.0, 1.0, 1.0, 1, 2, false); }, &msg);
    EXPECT_EQ(out.rfind(" <UFF<-qeq<-Jab>: Invalid na !\n                  na= ", 0), 0u) << out;
    EXPECT_EQ(out.substr(out.size() - 3), " 1\n") << out;
    out = ufftest::stdout_of_stop([] { jab(1.0, 1.0, 1.0, 0, 3, false); }, &msg);
    EXPECT_EQ(out.rfind(" <UFF<-qeq<-Jab>: Invalid nb !\n                  nb= ", 0), 0u) << out;
    EXPECT_EQ(out.substr(out.size() - 3), " 3\n") << out;
}

TEST(UffLu, PivotsByMeritAndSolves) {
    // rows (2, 1000) and (1, 1): the scaled merit picks row 2, the absolute value would pick row 1
    double a[4] = {2.0, 1.0, 1000.0, 1.0};
    std::vector<std::int64_t> piv;
    double d = 0.0;
    ludcmp(a, 2, 2, piv, d, std::cout);
    EXPECT_EQ(piv[0], 2);
    EXPECT_EQ(d, -1.0);
    // no interchange
    double b[4] = {4.0, 1.0, 1.0, 3.0};
    ludcmp(b, 2, 2, piv, d, std::cout);
    EXPECT_EQ(piv, (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(d, 1.0);
    // equal merits: the later row wins
    double c[4] = {1.0, 1.0, 1.0, -1.0};
    ludcmp(c, 2, 2, piv, d, std::cout);
    EXPECT_EQ(piv[0], 2);
    // a 3 x 3 solve with a leading zero in the right-hand side; b is left alone
    double m[9] = {2.0, -1.0, 0.5, 1.0, 3.0, -2.0, -1.0, 2.0, 4.0}; // column-major
    const double mcopy[9] = {2.0, -1.0, 0.5, 1.0, 3.0, -2.0, -1.0, 2.0, 4.0};
    const double rhs[3] = {0.0, 1.0, 2.0};
    double x[3];
    lu(3, m, rhs, x, std::cout);
    for (int i = 0; i < 3; ++i) {
        double s = 0.0;
        for (int j = 0; j < 3; ++j)
            s += mcopy[j * 3 + i] * x[j];
        EXPECT_NEAR(s, rhs[i], 1e-14);
    }
    EXPECT_EQ(rhs[0], 0.0);
    double one = 4.0, bx = 2.0, xx = 0.0;
    lu(1, &one, &bx, &xx, std::cout);
    EXPECT_EQ(xx, 0.5);
}

// The factors of a matrix held with a leading dimension larger than its order: the rows beyond the
// order stay untouched, L U is the matrix with the recorded interchanges applied in turn, and the
// back substitution solves the original system.
TEST(UffLu, FactorsInALargerLeadingDimension) {
    const int n = 3, np = 5;
    const double a0[3][3] = {{0.5, 2.0, -1.0}, {4.0, 1.0, 0.25}, {-2.0, 3.0, 6.0}}; // a0[row][col]
    std::vector<double> a(static_cast<std::size_t>(np * n), 99.0);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            a[static_cast<std::size_t>(j * np + i)] = a0[i][j];
    std::vector<std::int64_t> piv;
    double d = 0.0;
    testing::internal::CaptureStdout();
    ludcmp(a.data(), n, np, piv, d, std::cout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    for (int j = 0; j < n; ++j)
        for (int i = n; i < np; ++i)
            EXPECT_EQ(a[static_cast<std::size_t>(j * np + i)], 99.0);
    double pa[3][3];
    std::copy(&a0[0][0], &a0[0][0] + 9, &pa[0][0]);
    int swaps = 0;
    for (int j = 0; j < n; ++j) {
        const auto p = static_cast<int>(piv[static_cast<std::size_t>(j)]) - 1;
        if (p != j) ++swaps;
        std::swap(pa[p], pa[j]);
    }
    EXPECT_EQ(d, swaps % 2 ? -1.0 : 1.0);
    auto f = [&](int i, int j) { return a[static_cast<std::size_t>(j * np + i)]; };
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            double s = 0.0;
            for (int k = 0; k <= std::min(i, j); ++k)
                s += (k == i ? 1.0 : f(i, k)) * f(k, j);
            EXPECT_NEAR(s, pa[i][j], 1e-14) << i << ',' << j;
        }
    double b[3] = {1.0, -2.0, 0.5};
    const double rhs[3] = {1.0, -2.0, 0.5};
    lubksb(a.data(), n, np, piv, b);
    for (int i = 0; i < n; ++i)
        EXPECT_NEAR(a0[i][0] * b[0] + a0[i][1] * b[1] + a0[i][2] * b[2], rhs[i], 1e-13);

    // two equal rows: no message, the last pivot becomes 1e-20
    double e[9] = {1.0, 1.0, 0.0, 2.0, 2.0, 1.0, 3.0, 3.0, 4.0}; // rows (1 2 3), (1 2 3), (0 1 4)
    testing::internal::CaptureStdout();
    ludcmp(e, 3, 3, piv, d, std::cout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(piv[0], 2); // equal merits: the later row
    EXPECT_EQ(e[8], 1e-20);
}

TEST(UffLu, ZeroRowWritesItsLineOncePerRow) {
    double a[9] = {0.0, 1.0, 0.0, 0.0, 2.0, 0.0, 0.0, 3.0, 0.0};
    const double b[3] = {1.0, 1.0, 1.0};
    double x[3];
    const std::string out = qx_test::stdout_of([&] { lu(3, a, b, x, std::cout); });
    EXPECT_EQ(out, " <UFF<-...<-lu> singular matrix in ludcmp\n <UFF<-...<-lu> singular matrix in ludcmp\n");
}

topology qeq_ready(const std::vector<std::string>& labels, const std::vector<double>& xyz) {
    topology top = typed(labels, xyz);
    return top;
}

TEST(UffQeq, ClosedCases) {
    const atom_types& t = shipped_types();
    {
        // two identical atoms: no charge moves
        const std::vector<std::string> labels = {"n", "n"};
        const std::vector<double> xyz = {0, 0, 0, 0, 0, 2.07};
        topology top = qeq_ready(labels, xyz);
        std::vector<double> q(2, 0.0);
        qx_test::stdout_of([&] { qeq(xyz, top, labels, t, q, 0.0, std::cout); });
        EXPECT_NEAR(q[0], 0.0, 1e-14);
        EXPECT_NEAR(q[1], 0.0, 1e-14);
    }
    {
        // one atom carries the total charge, cut to its type's bounds
        const std::vector<std::string> labels = {"c"};
        const std::vector<double> xyz = {0, 0, 0};
        topology top = qeq_ready(labels, xyz);
        const auto ty = static_cast<std::size_t>(top.natt[0] - 1);
        std::vector<double> q(1, 0.0);
        qx_test::stdout_of([&] { qeq(xyz, top, labels, t, q, 0.25, std::cout); });
        EXPECT_EQ(q[0], std::clamp(0.25, t.qmin[ty], t.qmax[ty]));
        qx_test::stdout_of([&] { qeq(xyz, top, labels, t, q, 1e6, std::cout); });
        EXPECT_EQ(q[0], t.qmax[ty]);
    }
    {
        // symmetric water: total charge kept, oxygen negative, the two hydrogens equal
        const std::vector<std::string> labels = {"o", "h", "h"};
        const std::vector<double> xyz = {0, 0, 0, 1.43, 1.11, 0, -1.43, 1.11, 0};
        topology top = qeq_ready(labels, xyz);
        std::vector<double> q(3, 0.0);
        qx_test::stdout_of([&] { qeq(xyz, top, labels, t, q, 0.0, std::cout); });
        EXPECT_NEAR(q[0] + q[1] + q[2], 0.0, 1e-12);
        EXPECT_LT(q[0], 0.0);
        EXPECT_NEAR(q[1], q[2], 1e-12);
    }
}

// A fluorine-hydrogen pair with a soft hydrogen (Jhard 0.5) and a wide bound: the hydrogen exponent and
// hardness follow its charge so strongly that the passes swing instead of settling.
std::size_t fluorine_type() {
    const auto& names = shipped_types().tname;
    return static_cast<std::size_t>(std::find(names.begin(), names.end(), "f_") - names.begin());
}
topology f_h_pair() {
    topology top;
    allocate_topology(top, 2);
    getgp(top, {"f", "h"});
    top.natt = {static_cast<std::int64_t>(fluorine_type()) + 1, 1};
    return top;
}
atom_types soft_hydrogen() {
    atom_types t = shipped_types();
    const std::size_t f = fluorine_type();
    t.jhard[f] = 0.3;
    t.jhard[0] = 0.5;
    t.xi[f] = t.xi[0] + 0.3;
    for (std::size_t k : {std::size_t{0}, f}) {
        t.qmin[k] = -100.0;
        t.qmax[k] = 100.0;
    }
    return t;
}

// Every hydrogen's exponent starts from the size of the first type: a bridging hydrogen (type 2) takes
// no part of its own type's size, while the first type's size moves its charge.
TEST(UffQeq, HydrogenExponentsStartFromTheFirstTypesSize) {
    topology top = f_h_pair();
    top.natt[1] = 2;
    const std::vector<double> xyz = {0, 0, 0, 0, 0, 1.8};
    auto charges = [&](const atom_types& t) {
        std::vector<double> q(2, 0.0);
        qx_test::stdout_of([&] { qeq(xyz, top, {"f", "h"}, t, q, 0.0, std::cout); });
        return q;
    };
    const std::vector<double> base = charges(shipped_types());
    atom_types own = shipped_types();
    own.rqeq[1] *= 1.7;
    EXPECT_EQ(charges(own), base);
    atom_types first = shipped_types();
    first.rqeq[0] *= 1.7;
    EXPECT_GT(std::fabs(charges(first)[1] - base[1]), 1e-4);
}

TEST(UffQeq, NoConvergenceWritesItsLineAndGoesOn) {
    const topology top = f_h_pair();
    const atom_types t = soft_hydrogen();
    const std::vector<double> xyz = {0, 0, 0, 0, 0, 1.0};
    std::vector<double> q(2, 0.0);
    const std::string out = qx_test::stdout_of([&] { qeq(xyz, top, {"f", "h"}, t, q, 0.0, std::cout); });
    EXPECT_EQ(out, "\n<UFF<-qeq> No convergence in  50-steps !\n\n");
    // the charges of the last pass: the total is kept, fluorine negative
    EXPECT_NEAR(q[0] + q[1], 0.0, 1e-12);
    EXPECT_LT(q[0], 0.0);
    // the same pair at 4 bohr settles
    const std::vector<double> apart = {0, 0, 0, 0, 0, 4.0};
    std::vector<double> q2(2, 0.0);
    EXPECT_EQ(qx_test::stdout_of([&] { qeq(apart, top, {"f", "h"}, t, q2, 0.0, std::cout); }), "");
}

// Two atoms on one spot make the Coulomb integral 0/0; the charges would be NaN for the rest of the run,
// so the equilibration stops naming the atom.
TEST(UffQeq, CoincidentAtomsStop) {
    const topology top = f_h_pair();
    const std::vector<double> xyz = {0, 0, 0, 0, 0, 0};
    std::vector<double> q(2, 0.0);
    std::string msg;
    const std::string out = ufftest::stdout_of_stop(
        [&] { qeq(xyz, top, {"f", "h"}, shipped_types(), q, 0.0, std::cout); }, &msg);
    EXPECT_NE(out.find("<UFF<-qeq> singular charge equilibration: no finite charge of atom"), std::string::npos)
        << out;
    EXPECT_EQ(msg, "ERROR: singular charge equilibration");
}

// Charges of ten reference molecules against an independent numpy solution of the same equations with
// numerically integrated Coulomb integrals (tests/data/uffqeq/qeq_reference.py, its output stored).
TEST(UffQeq, ChargesEqualAnIndependentSolution) {
    std::ifstream in(std::string(QX_TEST_DATA) + "/uffqeq/qeq_reference.txt");
    std::map<std::string, std::vector<double>> ref;
    std::string word, name;
    while (in >> word) {
        if (word == "#") {
            std::getline(in, word);
        } else if (word == "mol") {
            in >> name;
        } else {
            ref[name].push_back(std::stod(word));
        }
    }
    ASSERT_EQ(ref.size(), 10u);
    const atom_types& t = shipped_types();
    for (const molecule& m : reference_molecules()) {
        if (!ref.count(m.name)) continue;
        SCOPED_TRACE(m.name);
        topology top = qeq_ready(m.elements, m.xyz);
        std::vector<double> q(m.elements.size(), 0.0);
        qx_test::stdout_of([&] { qeq(m.xyz, top, m.elements, t, q, 0.0, std::cout); });
        const auto& want = ref.at(m.name);
        ASSERT_EQ(q.size(), want.size());
        for (std::size_t k = 0; k < q.size(); ++k)
            EXPECT_NEAR(q[k], want[k], 1e-8) << "atom " << k + 1;
    }
}

} // namespace

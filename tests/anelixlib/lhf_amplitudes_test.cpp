// Monomial tables and bilinear forms of basis functions at points, against direct evaluation.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include "anelixlib/lhf_amplitudes.hpp"
#include "anelixlib/lhf_support.hpp"
#include "support/runtime.hpp"

namespace {

using i64 = std::int64_t;
using triple = std::array<int, 3>;

// The Cartesian components of s to f, as the program orders them.
const std::vector<std::vector<triple>> cart{
    {{0, 0, 0}},
    {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
    {{2, 0, 0}, {0, 2, 0}, {0, 0, 2}, {1, 1, 0}, {1, 0, 1}, {0, 1, 1}},
    {{3, 0, 0},
     {0, 3, 0},
     {0, 0, 3},
     {2, 1, 0},
     {2, 0, 1},
     {1, 2, 0},
     {0, 2, 1},
     {1, 0, 2},
     {0, 1, 2},
     {1, 1, 1}}};

using lhf_test::make_shell;

struct fixture {
    std::array<double, 3> A{0.0, 0.0, 0.0}, B{0.3, -0.4, 1.2};
    qx::basis_view view =
        qx::make_basis_view({make_shell(0, A, {3.0, 0.5}, {0.7, 0.4}), make_shell(1, A, {0.8}, {1.1}),
                             make_shell(2, A, {0.6}, {0.9}), make_shell(0, B, {1.2}, {0.8}),
                             make_shell(3, B, {0.7, 0.2}, {0.5, 0.3})},
                            {1, 1, 1, 2, 2}, 2);
    i64 nbf = 1 + 3 + 6 + 1 + 10;

    // Direct values of every Cartesian function at r.
    std::vector<double> values(const double r[3]) const {
        std::vector<double> chi;
        for (const auto& sh : view.shells) {
            const double d[3] = {r[0] - sh.O[0], r[1] - sh.O[1], r[2] - sh.O[2]};
            const double r2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
            double rad = 0;
            for (std::size_t k = 0; k < sh.nprim(); ++k)
                rad += sh.contr[k] * std::exp(-sh.alpha[k] * r2);
            for (const triple& e : cart[std::size_t(sh.l)])
                chi.push_back(rad * std::pow(d[0], e[0]) * std::pow(d[1], e[1]) * std::pow(d[2], e[2]));
        }
        return chi;
    }
};

TEST(Xampden, ThreeModesEqualDirectEvaluation) {
    fixture f;
    std::mt19937 g(5);
    std::uniform_real_distribution<double> u(-1, 1);
    const i64 norb = 3, nbf = f.nbf;
    std::vector<double> c1(nbf * norb), c2(nbf * norb), m(norb * norb), d(nbf * (nbf + 1) / 2);
    for (auto* v : {&c1, &c2, &m, &d})
        for (auto& x : *v)
            x = u(g);
    // Points including one on atom A and one on atom B.
    const std::vector<double> pts{0.0, 0.0, 0.0, 0.3, -0.4, 1.2, 0.7, 0.1, -0.5, -1.1, 0.9, 0.4};
    const i64 npts = 4;
    std::vector<double> chi(nbf), r0(npts), r1(npts), r2(npts);
    qx::xampden(c1, c2, 0, 0, m, d, chi, norb, nbf, pts, r0, f.view);
    qx::xampden(c1, c2, 2, 3, m, d, chi, norb, nbf, pts, r1, f.view);
    qx::xampden(c1, c2, 0, 3, m, d, chi, norb, nbf, pts, r2, f.view); // a = 0, b = 3: density mode
    for (i64 p = 0; p < npts; ++p) {
        const auto x = f.values(&pts[std::size_t(3 * p)]);
        std::vector<double> phi(norb, 0.0), psi(norb, 0.0);
        for (i64 j = 0; j < norb; ++j)
            for (i64 mu = 0; mu < nbf; ++mu) {
                phi[j] += c1[j * nbf + mu] * x[mu];
                psi[j] += c2[j * nbf + mu] * x[mu];
            }
        double om = 0, dm = 0;
        for (i64 i = 0; i < norb; ++i)
            for (i64 j = 0; j < norb; ++j)
                om += phi[j] * m[i * norb + j] * psi[i];
        for (i64 mu = 1; mu <= nbf; ++mu)
            for (i64 nu = 1; nu <= mu; ++nu)
                dm += d[mu * (mu - 1) / 2 + nu - 1] * x[mu - 1] * x[nu - 1];
        EXPECT_NEAR(r0[p], om, 1e-13) << p;
        EXPECT_NEAR(r1[p], phi[1] * psi[2], 1e-13) << p;
        EXPECT_NEAR(r2[p], dm, 1e-13) << p;
    }
    // the other selector pairs without an orbital product are the density mode as well
    for (const auto& [a, b] : {std::pair<i64, i64>{-1, -1}, {2, 0}, {1, -2}}) {
        std::vector<double> r3(npts);
        qx::xampden(c1, c2, a, b, m, d, chi, norb, nbf, pts, r3, f.view);
        EXPECT_EQ(r3, r2) << a << " " << b;
    }
    std::vector<double> untouched(1, 5.0);
    qx::xampden(c1, c2, 0, 0, m, d, chi, norb, nbf, {}, untouched, f.view);
    EXPECT_EQ(untouched[0], 5.0);
}

// Shells of one atom that do not follow each other: the displacement and the monomials are formed again
// whenever the atom changes, so a p shell on B between an s and a d shell on A sees B's monomials and the d
// shell A's again. A diagonal density matrix gives the squared functions weighted by the diagonal.
TEST(Xampden, AtomsAlternatingBetweenShells) {
    fixture f;
    f.view = qx::make_basis_view({make_shell(0, f.A, {0.9}, {1.0}), make_shell(1, f.B, {0.7}, {0.8}),
                                  make_shell(2, f.A, {0.5}, {1.2}), make_shell(0, f.B, {1.1}, {0.6})},
                                 {1, 2, 1, 2}, 2);
    const i64 nbf = 1 + 3 + 6 + 1;
    std::vector<double> d(nbf * (nbf + 1) / 2, 0.0), diag(nbf);
    for (i64 mu = 1; mu <= nbf; ++mu) {
        diag[mu - 1] = 0.1 * double(mu);
        d[mu * (mu + 1) / 2 - 1] = diag[mu - 1];
    }
    const std::vector<double> pts{0.0, 0.0, 0.0, 0.3, -0.4, 1.2, 0.7, 0.1, -0.5};
    std::vector<double> chi(nbf), res(3, -7.0);
    qx::xampden({}, {}, -1, -1, {}, d, chi, 0, nbf, pts, res, f.view);
    for (std::size_t p = 0; p < 3; ++p) {
        const auto x = f.values(&pts[3 * p]);
        double want = 0;
        for (i64 mu = 0; mu < nbf; ++mu)
            want += diag[mu] * x[mu] * x[mu];
        EXPECT_NEAR(res[p], want, 1e-14) << p;
    }
}

TEST(Powset, LevelsAndTheLimit) {
    std::vector<double> t(10, -1.0);
    qx::powset(2, 2.0, 3.0, 5.0, t.data());
    EXPECT_EQ(t[0], 2.0);
    EXPECT_EQ(t[1], 3.0);
    EXPECT_EQ(t[2], 5.0);
    EXPECT_EQ(t[3], -1.0) << "only level 1 written";
    qx::powset(3, 2.0, 3.0, 5.0, t.data());
    EXPECT_EQ(t[3], 4.0);  // xx
    EXPECT_EQ(t[8], 15.0); // yz
    std::vector<double> big(285);
    std::string msg;
    const std::string out = qx_test::stdout_of_stop([&] { qx::powset(7, 1.0, 1.0, 1.0, big.data()); }, &msg);
    EXPECT_NE(
        out.find(
            "\n subroutine powset must be updated for proper \n handling of functions with l >=     6\n"),
        std::string::npos)
        << out;
    EXPECT_NE(msg.find("powset"), std::string::npos);
}

} // namespace

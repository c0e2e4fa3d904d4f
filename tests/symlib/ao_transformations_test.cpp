// The sparse congruence of packed matrices and the rebuild from vectors and weights, on small cases
// worked out by hand.
#include <gtest/gtest.h>

#include <vector>

#include "symlib/ao_transformations.hpp"

namespace {

// T: row 1 = e1 + 2 e3, row 2 = e2, row 3 empty.
const std::vector<double> t{1.0, 2.0, 1.0};
const std::vector<std::int64_t> c{1, 3, 2}, k{2, 1, 0};

void expect_packed(const std::vector<double>& got, const std::vector<double>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-14) << i;
}

TEST(Caoao, SymmetricSourceAddsTheCongruenceToTheTarget) {
    // A = [[1,2,3],[2,4,5],[3,5,6]]: B11 = A11 + 4 A13 + 4 A33 = 37, B21 = A21 + 2 A23 = 12, B22 = 4
    const std::vector<double> l{1, 2, 4, 3, 5, 6};
    std::vector<double> b(6, 1.0);
    qx::caoao(l.data(), b.data(), t.data(), c.data(), k.data(), 3, 3, false, 1.0);
    expect_packed(b, {38, 13, 5, 1, 1, 1}); // added to the ones; the empty row leaves its part alone
    // the same matrix with doubled off-diagonal elements, and the source as it was
    const std::vector<double> doubled{1, 4, 4, 6, 10, 6};
    std::vector<double> copy = doubled, b2(6, 0.0);
    qx::caoao(copy.data(), b2.data(), t.data(), c.data(), k.data(), 3, 3, true, 1.0);
    expect_packed(b2, {37, 12, 4, 0, 0, 0});
    EXPECT_EQ(copy, doubled);
}

TEST(Caoao, AntisymmetricSourceGivesAnAntisymmetricTarget) {
    // A = [[0,-2,-3],[2,0,-5],[3,5,0]] from its lower triangle with scale -1: B21 = A21 + 2 A23 = -8
    const std::vector<double> l{0, 2, 0, 3, 5, 0};
    std::vector<double> b(6, 0.0);
    qx::caoao(l.data(), b.data(), t.data(), c.data(), k.data(), 3, 3, false, -1.0);
    expect_packed(b, {0, -8, 0, 0, 0, 0});
}

TEST(Udukb, RebuildsFromVectorsAndWeights) {
    // U a rotation (cos 0.6, sin 0.8), d = (2, 5): P11 = 2c^2 + 5s^2, P21 = -3cs, P22 = 2s^2 + 5c^2
    const std::vector<double> u{0.6, 0.8, -0.8, 0.6}, d{2, 5};
    std::vector<double> p(3, 7.0);
    qx::udukb(u.data(), d.data(), p.data(), 2);
    expect_packed(p, {3.92, -1.44, 3.08});
    const std::vector<double> zero{0, 0};
    qx::udukb(u.data(), zero.data(), p.data(), 2);
    expect_packed(p, {0, 0, 0});
    std::vector<double> untouched{9.0};
    qx::udukb(nullptr, nullptr, untouched.data(), 0);
    EXPECT_EQ(untouched[0], 9.0);
}

} // namespace

namespace {

// An s, a p and a d shell over spherical functions (1 + 3 + 5 functions, 1 + 3 + 6 Cartesian ones).
qx::sym_shells spd() {
    qx::sym_shells sh;
    sh.nshell = 3;
    sh.lang = {1, 2, 3};
    sh.atom = {1, 1, 2};
    sh.iprim = {1, 2, 3};
    sh.icart = {1, 2, 5};
    sh.ncart = {1, 3, 6};
    sh.ifunc = {0, 1, 4, 9};
    return sh;
}

TEST(Mksac1, EveryFunctionItsOwnSaoRegroupedByTheGroupsOfTheShells) {
    qx::saoaotran ao, cao;
    qx::mksac1(spd(), 2, {2, 1, 2}, 0, true, true, ao, cao);
    // group 1 holds the p shell, group 2 the s and d shells
    ASSERT_EQ(ao.nrow, 9);
    EXPECT_EQ(ao.ient, (std::vector<std::int64_t>{2, 3, 4, 1, 5, 6, 7, 8, 9}));
    EXPECT_EQ(ao.coef, std::vector<double>(9, 1.0));
    for (std::int64_t u = 1; u <= 9; ++u) EXPECT_EQ(ao.nent(u), 1);
    // over Cartesian functions: 1, 3 and 8 non-zero coefficients for s, p and d, each row inside its shell
    std::int64_t p = 0, s = 0, d = 0;
    std::size_t e = 0;
    for (std::int64_t u = 1; u <= 9; ++u)
        for (std::int64_t j = 0; j < cao.nent(u); ++j, ++e) {
            const std::int64_t c = cao.ient[e];
            if (u <= 3) {
                EXPECT_TRUE(c >= 2 && c <= 4) << u;
                ++p;
            } else if (u == 4) {
                EXPECT_EQ(c, 1);
                ++s;
            } else {
                EXPECT_TRUE(c >= 5 && c <= 10) << u;
                ++d;
            }
        }
    EXPECT_EQ(e, cao.ient.size());
    EXPECT_EQ(s, 1);
    EXPECT_EQ(p, 3);
    EXPECT_EQ(d, 8);
}

TEST(Mksac1, KeptOrderAndOnlyTheMatricesAskedFor) {
    qx::saoaotran ao, cao;
    qx::mksac1(spd(), 2, {2, 1, 2}, 1, true, false, ao, cao);
    EXPECT_EQ(ao.ient, (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_FALSE(cao.allocated);
    qx::saoaotran ao2;
    qx::mksac1(spd(), 2, {2, 1, 2}, 1, false, false, ao2, cao);
    EXPECT_FALSE(ao2.allocated);
}

} // namespace

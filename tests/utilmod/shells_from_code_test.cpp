// The basis view of shells given in code: the derived offsets and counts, and the refused inputs; a basis
// record without shell list is refused as well.
#include "support/fatal_capture.hpp"
#include "utilmod/shells.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using i64 = std::int64_t;

// A shell at the origin.
qx::shell make(int l, std::vector<double> a, std::vector<double> c, bool pure = true) {
    return qx::shell{.l = l, .pure = pure, .alpha = std::move(a), .contr = std::move(c)};
}

TEST(BasisViewFromShells, OffsetsAndCounts) {
    // p (3 Cartesian, 3 pure), d (6, 5), s (1, 1)
    const qx::basis_view v = qx::make_basis_view(
        {make(1, {0.9, 0.2}, {0.6, 0.5}), make(2, {0.8}, {1.0}), make(0, {3.0, 0.4, 0.1}, {0.2, 0.5, 0.4})},
        {2, 1, 1}, 2);
    EXPECT_EQ(v.nshell(), 3);
    EXPECT_EQ(v.shell2atom, (std::vector<i64>{2, 1, 1}));
    EXPECT_EQ(v.shell2cart, (std::vector<i64>{1, 4, 10}));
    EXPECT_EQ(v.shell2bf, (std::vector<i64>{1, 4, 9}));
    EXPECT_EQ(v.min_alpha, (std::vector<double>{0.2, 0.8, 0.1}));
    EXPECT_EQ(v.ncart, 10);
    EXPECT_EQ(v.nbf, 9);
    EXPECT_EQ(v.natoms, 2);
    EXPECT_EQ(v.max_l, 2);
    EXPECT_EQ(v.max_nprim, 3u);
    EXPECT_TRUE(v.pure);
    EXPECT_EQ(v[2].l, 2);
    const qx::basis_view none = qx::make_basis_view({}, {}, 1);
    EXPECT_EQ(none.max_l, -1);
    EXPECT_EQ(none.nbf, 0);
}

TEST(BasisViewFromShells, RefusesInconsistentInput) {
    const qx::shell s = make(0, {1.0}, {1.0});
    struct bad_case {
        std::string name;
        std::vector<qx::shell> shells;
        std::vector<i64> atoms;
        std::string says;
    };
    const std::vector<bad_case> cases = {
        {"atoms missing", {s, s}, {1}, "2 shells but 1 atom numbers"},
        {"atom zero", {s}, {0}, "sits on an atom out of range"},
        {"atom beyond the structure", {s}, {3}, "sits on an atom out of range"},
        {"no primitives", {make(0, {}, {})}, {1}, "has no primitives"},
        {"unequal lists", {make(1, {1.0, 2.0}, {1.0})}, {1}, "unequal exponent and coefficient lists"},
        {"negative l", {make(-1, {1.0}, {1.0})}, {1}, "negative angular momentum"},
        {"mixed pure flags", {s, make(1, {1.0}, {1.0}, false)}, {1, 2}, "disagrees with the first on pure"},
    };
    for (const auto& c : cases) {
        const std::string what = qxtest::fatal_text([&] { qx::make_basis_view(c.shells, c.atoms, 2); });
        EXPECT_NE(what.find(c.says), std::string::npos) << c.name << ": " << what;
    }
}

// A record whose shell list was never built is refused, not read past its arrays.
TEST(BasisViewOfARecord, RefusesARecordWithoutShellList) {
    qx::basis b;
    b.nshell = 2;
    qx::structure st;
    st.natoms = 1;
    st.xyz = {0, 0, 0};
    const std::string what = qxtest::fatal_text([&] { qx::make_basis_view(b, st); });
    EXPECT_NE(what.find("holds no shell list"), std::string::npos) << what;
}

} // namespace

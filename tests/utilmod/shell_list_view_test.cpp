// The basis view of a shell list that a caller assembles itself: offsets in the list's order and the
// refusals of shells the view cannot describe.
#include <gtest/gtest.h>

#include "support/fatal_capture.hpp"
#include "utilmod/shells.hpp"

namespace {

// Builds small shells by hand and checks the view made from them: offsets counted from 1 in list
// order, summaries over the shells, and the messages for lists that are refused. Shells and their
// atoms go in as two parallel lists, followed by the number of atoms. The contraction coefficients
// are all set to 1, as no check here looks at them.
qx::shell make(int l, bool pure, std::vector<double> alpha) {
    qx::shell s;
    s.l = l;
    s.pure = pure;
    // Must precede the move of alpha, whose size it needs.
    s.contr.assign(alpha.size(), 1.0);
    s.alpha = std::move(alpha);
    return s;
}

TEST(ShellListView, OffsetsCountTheListInOrder) {
    // s on atom 1, d on atom 2, p on atom 1: 1 + 6 + 3 Cartesian, 1 + 5 + 3 pure functions
    for (const bool pure : {false, true}) {
        const auto v = qx::make_basis_view(
            {make(0, pure, {3.0, 0.5}), make(2, pure, {0.8}), make(1, pure, {2.0, 0.25, 7.0})}, {1, 2, 1}, 2);
        EXPECT_EQ(v.nshell(), 3);
        EXPECT_EQ(v.shell2atom, (std::vector<std::int64_t>{1, 2, 1}));
        // An offset is the previous one plus the size of the previous shell: p starts at 2 + 6 =
        // 8, or at 2 + 5 = 7 with pure functions.
        EXPECT_EQ(v.shell2cart, (std::vector<std::int64_t>{1, 2, 8}));
        EXPECT_EQ(v.shell2bf, pure ? (std::vector<std::int64_t>{1, 2, 7}) : v.shell2cart);
        EXPECT_EQ(v.ncart, 10);
        EXPECT_EQ(v.nbf, pure ? 9 : 10);
        EXPECT_EQ(v.min_alpha, (std::vector<double>{0.5, 0.8, 0.25}));
        EXPECT_EQ(v.max_l, 2);
        EXPECT_EQ(v.max_nprim, 3u);
        EXPECT_EQ(v.natoms, 2);
        EXPECT_EQ(v.pure, pure);
        EXPECT_EQ(v[3].l, 1);
    }
    // An empty list is accepted; max_l is then -1, since 0 would mean an s shell.
    const auto none = qx::make_basis_view({}, {}, 1);
    EXPECT_EQ(none.max_l, -1);
    EXPECT_EQ(none.nbf, 0);
}

TEST(ShellListView, ShellsItCannotDescribeStop) {
    // The loop passes 2 atoms throughout, so atom 3 is out of range.
    const struct {
        std::vector<qx::shell> shells;
        std::vector<std::int64_t> atoms;
        const char* message;
    } cases[] = {
        {{make(0, false, {1.0})}, {3}, "make_basis_view: shell 1 sits on an atom the structure does not have"},
        {{make(0, false, {1.0})}, {}, "make_basis_view: one atom per shell is needed"},
        {{make(0, false, {1.0}), make(1, false, {})}, {1, 1}, "make_basis_view: shell 2 has no primitives"},
        {{make(0, false, {1.0}), make(2, true, {1.0})},
         {1, 1},
         "make_basis_view: shell 2 is presented over other functions than the first shell"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qxtest::fatal_text([&] { qx::make_basis_view(c.shells, c.atoms, 2); }), c.message);
}

} // namespace

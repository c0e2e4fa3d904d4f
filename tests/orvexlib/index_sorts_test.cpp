// Sorts with a companion list, and the largest-first index list.
#include "orvexlib/index_sorts.hpp"
#include "support/fatal_capture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>
#include <vector>

namespace {

// Companion list for the sorts: one-based input positions 1..n. After a sort, c[k] names where the
// value now at k stood in the input, so lookups into the original list subtract 1.
std::vector<std::int64_t> one_to(std::size_t n) {
    std::vector<std::int64_t> c(n);
    std::iota(c.begin(), c.end(), 1);
    return c;
}

TEST(Idxsortx, InsertionMovesCompanionsAndIsStable) {
    std::vector<double> v = {3.0, 1.0, 2.0};
    std::vector<std::int64_t> c = one_to(3);
    qx::idxsortx_is_asc(v, c, 3);
    EXPECT_EQ(v, (std::vector<double>{1.0, 2.0, 3.0}));
    EXPECT_EQ(c, (std::vector<std::int64_t>{2, 3, 1}));

    std::vector<double> eq = {2.0, 1.0, 2.0, 1.0};
    std::vector<std::int64_t> ce = one_to(4);
    qx::idxsortx_is_asc(eq, ce, 4);
    EXPECT_EQ(ce, (std::vector<std::int64_t>{2, 4, 1, 3})) << "equal values keep their input order";
    // The ascending sort rearranged both lists in place, so values and companions are set back
    // before the other direction is tried.
    eq = {2.0, 1.0, 2.0, 1.0};
    ce = one_to(4);
    // The descending order is stable too: the 2.0s from positions 1 and 3 come first, then the
    // 1.0s from 2 and 4. Reading the ascending result backwards would give 3, 1, 4, 2 instead.
    qx::idxsortx_is_dsc(eq, ce, 4);
    EXPECT_EQ(eq, (std::vector<double>{2.0, 2.0, 1.0, 1.0}));
    EXPECT_EQ(ce, (std::vector<std::int64_t>{1, 3, 2, 4}));
}

// Each direction, below and from ten values (insertion and quicksort), and long lists that fill the
// stack, against std::sort with the companion telling where each value came from.
TEST(Idxsortx, BothDirectionsAndBothMethodsAgreeWithAReferenceSort) {
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> dist(-5.0, 5.0);
    for (std::size_t n : {0u, 1u, 2u, 9u, 10u, 11u, 12u, 25u, 200u, 5000u}) {
        for (std::int64_t mode : {1, -1}) {
            std::vector<double> v(n);
            for (double& x : v)
                x = dist(rng);
            // The sort works in place, so this copy is what the companions are looked up in
            // afterwards.
            const std::vector<double> original = v;
            std::vector<std::int64_t> c = one_to(n);
            qx::idxsortx(v, c, std::int64_t(n), mode);
            std::vector<double> want = original;
            if (mode > 0)
                std::sort(want.begin(), want.end());
            else
                std::sort(want.begin(), want.end(), std::greater<>());
            EXPECT_EQ(v, want) << n << " " << mode;
            for (std::size_t k = 0; k < n; ++k)
                ASSERT_EQ(original[std::size_t(c[k] - 1)], v[k]) << n << " " << mode;
            // Matching values alone would not notice a position used twice for equal values;
            // sorted companions must give exactly 1..n.
            std::vector<std::int64_t> perm = c;
            std::sort(perm.begin(), perm.end());
            EXPECT_EQ(perm, one_to(n)) << "the companions are a permutation";
        }
    }
    // Nine values by insertion and ten by the quicksort give the same order for distinct values.
    std::vector<double> nine = {5, 3, 8, 1, 9, 2, 7, 4, 6}, ten = {5, 3, 8, 1, 9, 2, 7, 4, 6, 0};
    std::vector<std::int64_t> c9 = one_to(9), c10 = one_to(10);
    qx::idxsortx(nine, c9, 9, 1);
    qx::idxsortx(ten, c10, 10, 1);
    // The tenth value, 0, is the smallest, so c10 starts with position 10. The rest must equal c9
    // = 4, 6, 2, 8, 1, 9, 7, 3, 5.
    EXPECT_EQ(std::vector<std::int64_t>(c10.begin() + 1, c10.end()), c9);
}

TEST(Idxsortx, SortedReversedAndEqualInputs) {
    for (std::size_t n : {10u, 64u, 1000u}) {
        std::vector<double> up(n), down(n), same(n, 1.5);
        std::iota(up.begin(), up.end(), 0.0);
        // Filling from the back gives n-1 down to 0, the exact reverse of the wanted order.
        std::iota(down.rbegin(), down.rend(), 0.0);
        for (auto* v : {&up, &down, &same}) {
            std::vector<std::int64_t> c = one_to(n);
            qx::idxsortx_qs_asc(*v, c, std::int64_t(n));
            EXPECT_TRUE(std::is_sorted(v->begin(), v->end())) << n;
        }
    }
}

// A NaN cannot be ordered, but it must not make the partition run outside the list.
TEST(Idxsortx, NanStaysInsideTheList) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The NaN is placed first, inside and last in a list of 20 falling values.
    for (std::size_t at : {0u, 6u, 19u}) {
        std::vector<double> v(20);
        std::iota(v.rbegin(), v.rend(), 0.0);
        v[at] = nan;
        std::vector<std::int64_t> c = one_to(20);
        qx::idxsortx_qs_asc(v, c, 20);
        // The second sort starts from the result of the first with the same companions, so the
        // permutation check below covers both directions. The order itself is not checked, since
        // comparisons with a NaN are false.
        qx::idxsortx_qs_dsc(v, c, 20);
        std::vector<std::int64_t> perm = c;
        std::sort(perm.begin(), perm.end());
        EXPECT_EQ(perm, one_to(20));
        // A NaN is not equal to itself, hence the count through isnan. Exactly one must remain,
        // neither overwritten nor copied.
        EXPECT_EQ(std::count_if(v.begin(), v.end(), [](double x) { return std::isnan(x); }), 1);
    }
}

// The sign of the mode picks the direction, so zero picks none and must end in the fatal stop,
// whose text names the routine and the condition.
TEST(Idxsortx, ModeZeroStops) {
    std::vector<double> v = {2.0, 1.0};
    std::vector<std::int64_t> c = one_to(2);
    const std::string what = qxtest::fatal_text([&] { qx::idxsortx(v, c, 2, 0); });
    EXPECT_NE(what.find("isort"), std::string::npos) << what;
    EXPECT_NE(what.find("mode == 0"), std::string::npos) << what;
}

TEST(Sorti, LargestFirstAndTies) {
    std::vector<std::int64_t> idx(3, 0);
    // The values stay where they are and only the index list is filled: 3.0 is at position 2, 2.0
    // at 3 and 1.0 at 1.
    qx::sorti(3, std::vector<double>{1.0, 3.0, 2.0}, idx);
    EXPECT_EQ(idx, (std::vector<std::int64_t>{2, 3, 1}));
    std::vector<std::int64_t> two(2, 0);
    qx::sorti(2, std::vector<double>{5.0, 5.0}, two);
    EXPECT_EQ(two, (std::vector<std::int64_t>{2, 1})) << "equal values are exchanged on every comparison";
    // The 9 is a marker: one value overwrites it with 1, while a count of zero below must leave it
    // alone.
    std::vector<std::int64_t> one = {9};
    qx::sorti(1, std::vector<double>{4.0}, one);
    EXPECT_EQ(one, (std::vector<std::int64_t>{1}));
    std::vector<std::int64_t> untouched = {9};
    qx::sorti(0, std::vector<double>{}, untouched);
    EXPECT_EQ(untouched, (std::vector<std::int64_t>{9}));
    const std::vector<double> values = {0.5, -1.0, 7.0, 2.0, 2.5};
    std::vector<std::int64_t> five(5, 0);
    qx::sorti(5, values, five);
    // Falling values 7.0, 2.5, 2.0, 0.5, -1.0 stand at positions 3, 5, 4, 1, 2; the negative value
    // comes last, so the sign counts.
    EXPECT_EQ(five, (std::vector<std::int64_t>{3, 5, 4, 1, 2}));
}

} // namespace

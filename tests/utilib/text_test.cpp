/*
 * Checks the basic helpers for blank-padded text: padding or cutting to a length, trimming,
 * shifting left and comparing without regard to trailing blanks.
 */
#include "utilib/text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Text, DeclaredLengthHelpers) {
    EXPECT_EQ(qx::pad_to("abc", 5), "abc  ");
    EXPECT_EQ(qx::pad_to("abcdef", 3), "abc");
    EXPECT_EQ(qx::pad_to("", 2), "  ");

    EXPECT_EQ(qx::len_trim("ab c  "), 4u);
    EXPECT_EQ(qx::len_trim("    "), 0u);
    // NULs count as text unless the second argument is true; then they are trimmed along with
    // blanks.
    const std::string nul("ab \0\0", 5);
    EXPECT_EQ(qx::len_trim(nul), 5u);
    EXPECT_EQ(qx::len_trim(nul, true), 2u);
    EXPECT_EQ(qx::trim_right(nul, true), "ab");

    std::string s = "   xy ";
    qx::adjust_left(s);
    EXPECT_EQ(s, "xy    ");
    std::string blank = "   ";
    qx::adjust_left(blank);
    EXPECT_EQ(blank, "   ");

    EXPECT_TRUE(qx::blank_equal("abc", "abc   "));
    EXPECT_TRUE(qx::blank_equal("", "  "));
    EXPECT_FALSE(qx::blank_equal("abc", " abc"));
    EXPECT_FALSE(qx::blank_equal("abc", "abcd"));
}

} // namespace

// The Cartesian monomial order, written out by hand as exponent strings degree by degree.
#include "utilib/quit.hpp"
#include "utilmod/monom.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qx;

namespace {

std::string label(std::int64_t a, std::int64_t b, std::int64_t c) {
    return std::string(a, 'x') + std::string(b, 'y') + std::string(c, 'z');
}

// The chemist's order of the Cartesian functions of each shell, d to i.
const std::vector<std::string> orders[] = {
    {""},
    {"x", "y", "z"},
    {"xx", "yy", "zz", "xy", "xz", "yz"},
    {"xxx", "yyy", "zzz", "xxy", "xxz", "xyy", "yyz", "xzz", "yzz", "xyz"},
    {"xxxx", "yyyy", "zzzz", "xxxy", "xxxz", "xyyy", "yyyz", "xzzz", "yzzz", "xxyy", "xxzz", "yyzz", "xxyz",
     "xyyz", "xyzz"},
    {"xxxxx", "yyyyy", "zzzzz", "xxxxy", "xxxxz", "xyyyy", "yyyyz", "xzzzz", "yzzzz", "xxxyy", "xxxzz",
     "xxyyy", "yyyzz", "xxzzz", "yyzzz", "xxxyz", "xyyyz", "xyzzz", "xxyyz", "xxyzz", "xyyzz"},
    {"xxxxxx", "yyyyyy", "zzzzzz", "xxxxxy", "xxxxxz", "xyyyyy", "yyyyyz", "xzzzzz", "yzzzzz", "xxxxyy",
     "xxxxzz", "xxyyyy", "yyyyzz", "xxzzzz", "yyzzzz", "xxxxyz", "xyyyyz", "xyzzzz", "xxxyyy", "xxxzzz",
     "yyyzzz", "xxxyyz", "xxxyzz", "xxyyyz", "xyyyzz", "xxyzzz", "xyyzzz", "xxyyzz"},
};

TEST(Monom, OrderOfEveryDegreeUpToSix) {
    std::vector<std::int64_t> ix(84), iy(84), iz(84);
    std::int64_t nft = -5;
    monom(7, nft, ix.data(), iy.data(), iz.data(), nullptr, 84, 0, 0);
    ASSERT_EQ(nft, 84);
    std::int64_t k = 0;
    for (const auto& deg : orders)
        for (const auto& want : deg) {
            EXPECT_EQ(label(ix[k], iy[k], iz[k]), want) << "monomial " << k + 1;
            ++k;
        }
}

TEST(Monom, CountsLookupAndEmptyRequest) {
    std::vector<std::int64_t> ix(286), iy(286), iz(286);
    std::int64_t nft = 0;
    monom(4, nft, ix.data(), iy.data(), iz.data(), nullptr, 286, 0, 0);
    EXPECT_EQ(nft, 20);
    EXPECT_EQ(label(ix[19], iy[19], iz[19]), "xyz");

    // up to degree 10 with the lookup, as the spherical set-up asks for it
    const std::int64_t m = 10, n = m + 1;
    std::vector<std::int64_t> lookup(n * n * n, -7);
    monom(11, nft, ix.data(), iy.data(), iz.data(), lookup.data(), 286, m, 1);
    EXPECT_EQ(nft, 286);
    for (std::int64_t p = 0; p < nft; ++p) {
        const std::int64_t l = ix[p] + iy[p] + iz[p];
        EXPECT_GE(p, l * (l + 1) * (l + 2) / 6); // degree l starts after l(l+1)(l+2)/6 monomials
        EXPECT_LT(p, (l + 1) * (l + 2) * (l + 3) / 6);
        EXPECT_EQ(lookup[ix[p] + n * (iy[p] + n * iz[p])], p);
    }
    EXPECT_EQ(lookup[0], 0);                      // s
    EXPECT_EQ(lookup[1 + n * 1 + n * n * 1], 19); // xyz
    EXPECT_EQ(lookup[n * n * 1 + 1], 8);          // xz, position 9 counted from 1
    EXPECT_EQ(lookup[n * n * n - 1], -7);         // degree 30 is not listed: left as it was
}

TEST(Monom, NothingForNonPositiveDegreeCount) {
    std::int64_t ix = -1, iy = -1, iz = -1, nft = 9;
    monom(0, nft, &ix, &iy, &iz, nullptr, 1, 0, 0);
    EXPECT_EQ(nft, 0);
    monom(-3, nft, &ix, &iy, &iz, nullptr, 1, 0, 0);
    EXPECT_EQ(nft, 0);
    EXPECT_EQ(ix, -1);
}

TEST(Monom, CapacityAndLookupBoundStopTheRun) {
    std::vector<std::int64_t> ix(286), iy(286), iz(286), lookup(27);
    std::int64_t nft = 0;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_THROW(monom(12, nft, ix.data(), iy.data(), iz.data(), nullptr, 286, 0, 0), fatal);
    // an exponent of 3 with the lookup dimensioned 0..2 would write outside the table
    EXPECT_THROW(monom(4, nft, ix.data(), iy.data(), iz.data(), lookup.data(), 286, 2, 1), fatal);
    const std::string out = testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("nft out of range in putxyz!"), std::string::npos);
    EXPECT_NE(out.find("lookup index out of range in putxyz!"), std::string::npos);
}

} // namespace

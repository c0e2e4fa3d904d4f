// Text helpers of the actions: version comparison, token splitting, path clean-up and path pieces.
#include "helpers.hpp"

namespace qx::test {
namespace {

using namespace qx::module;

TEST(Versions, CompareByNumericPieces) {
    struct Case {
        const wchar_t *a, *b;
        int result;
    } cases[] = {
        {L"10.0", L"9.9", 1},
        {L"9.9", L"10.0", -1},
        {L"1.2", L"1.2.0", 0},
        {L"1..2", L"1.2", 0},
        {L"1.a", L"1.0", 0},
        {L"", L"0", 0},
        {L"", L"0.0.0", 0},
        {L"", L"0.1", -1},
        {L"2.0.1", L"2", 1},
        {L"1.2.3", L"1.2.4", -1},
        {L" 3", L"2", 1},
        {L"-1", L"0", -1},
        {L"7x.1", L"7.1", 0},               // digits up to the first other character
        {L"99999999999", L"2147483647", 0}, // clamped to the signed 32-bit range
    };
    for (const Case& c : cases)
        EXPECT_EQ(compareVersions(c.a, c.b), c.result) << win::to_utf8(c.a) << " vs " << win::to_utf8(c.b);
}

TEST(Versions, SplitTokensDropsEmptyPieces) {
    EXPECT_EQ(splitTokens(L"a..b.", L"."), (std::vector<std::wstring>{L"a", L"b"}));
    EXPECT_EQ(splitTokens(L"  x y ", L" "), (std::vector<std::wstring>{L"x", L"y"}));
    EXPECT_TRUE(splitTokens(L"", L" ").empty());
    EXPECT_TRUE(splitTokens(L"...", L".").empty());
}

TEST(Versions, CommandLineKeepsQuotedLibraryPathWhole) {
    auto t = splitCommandLine(L"rundll32.exe \"/opt/my app/libmodule.so\",CompareByCustomProperty {A} {B}");
    ASSERT_EQ(t.size(), 4u);
    EXPECT_EQ(t[1], L"/opt/my app/libmodule.so,CompareByCustomProperty");
    EXPECT_EQ(t[2], L"{A}");
    EXPECT_EQ(t[3], L"{B}");
}

TEST(Paths, BackslashRunsBecomeOneButNetworkPathsKeepTheirPair) {
    struct Case {
        const wchar_t *in, *out;
    } cases[] = {
        {L"C:\\App\\\\bin\\link", L"C:\\App\\bin\\link"}, // directory property ending in \ joined with \name
        {L"C:\\\\\\a\\\\\\\\b", L"C:\\a\\b"},
        {L"\\\\server\\share\\\\x", L"\\\\server\\share\\x"},
        {L"\\\\\\server\\share", L"\\\\server\\share"},
        {L"\\single", L"\\single"},
        {L"/tmp//x", L"/tmp//x"}, // only backslashes are cleaned
        {L"", L""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(normalizeBackslashes(c.in), c.out) << win::to_utf8(c.in);
}

TEST(Paths, ParentAndTrailingSeparator) {
    EXPECT_EQ(parentDirectory(L"C:\\a\\b"), L"C:\\a");
    EXPECT_EQ(parentDirectory(L"/tmp/a/b"), L"/tmp/a");
    EXPECT_EQ(parentDirectory(L"name"), L"name");
    EXPECT_EQ(stripTrailingSeparator(L"C:\\a\\"), L"C:\\a");
    EXPECT_EQ(stripTrailingSeparator(L"/a//"), L"/a/");
    EXPECT_EQ(stripTrailingSeparator(L"a"), L"a");
}

TEST(Paths, EnsureDirectoryEndsWithoutSeparatorLeft) {
    EXPECT_FALSE(ensureDirectory(L"no-such-relative-dir-without-separator-qx"));
    EXPECT_FALSE(ensureDirectory(L""));
}

} // namespace
} // namespace qx::test

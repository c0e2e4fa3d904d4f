/*
 * Checks helpers that treat a string as a field of fixed length filled up with blanks: trimming,
 * case, word splitting, numbers into text, file names and element symbols. Where a helper writes
 * into the caller's string, the size of that string is its limit, so the tests size it first and
 * then check either the padding or the stop message when the result does not fit.
 */
#include "utilib/strings.hpp"

#include "support/runtime.hpp"
#include "utilib/text.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using qx_test::stdout_of;
using qx_test::stdout_of_stop;

TEST(TextHelpers, LengthCaseAndCharacters) {
    // Trailing blanks and NULs do not count, while the blank inside does. A second argument limits
    // the characters looked at, and one beyond the end, such as 99, does no harm.
    EXPECT_EQ(qx::lstr_len(std::string("ab c  \0\0 ", 9)), 4);
    EXPECT_EQ(qx::lstr_len("abcdef", 3), 3);
    EXPECT_EQ(qx::lstr_len("ab    ", 99), 2);
    EXPECT_EQ(qx::lstr_len("      "), 0);

    std::string s = "   left  ";
    // The length stays nine: the three leading blanks move to the end.
    qx::wisch(s);
    EXPECT_EQ(s, "left     ");

    s = "MiXed 1";
    qx::lowcase(s);
    EXPECT_EQ(s, "mixed 1");
    // The sign selects the case: positive raises, negative lowers, zero leaves the text alone.
    qx::letter(s, 1);
    EXPECT_EQ(s, "MIXED 1");
    qx::letter(s, 0);
    EXPECT_EQ(s, "MIXED 1");
    qx::letter(s, -1);
    EXPECT_EQ(s, "mixed 1");

    std::int64_t count = 0;
    s = "a,b,,c";
    // Characters are overwritten, not taken out, so the length stays the same.
    qx::remchr(s, ',', ' ', count);
    EXPECT_EQ(s, "a b  c");
    EXPECT_EQ(count, 3);

    s = "say \"hi\"  ";
    // Only the first quote becomes a q.
    qx::replacequote(s);
    EXPECT_EQ(s, "say qhi\"  ");
}

TEST(TextHelpers, NstrCountsOverlappingAndWarnsOnBadLengths) {
    // Matches may start at 1, 2 and 3. In the next call length 5 leaves "abcab", which cuts off
    // the second "bc".
    EXPECT_EQ(qx::nstr("aaaa", "aa", 4, 2), 3);
    EXPECT_EQ(qx::nstr("abcabc", "bc", 5, 2), 1);
    EXPECT_EQ(qx::nstr("ab", "abc", 2, 3), 0);
    std::int64_t r = -1;
    // A zero length gives a warning and the result 0, not a stop.
    const std::string out = stdout_of([&] { r = qx::nstr("ab", "a", 0, 1); });
    EXPECT_EQ(r, 0);
    EXPECT_NE(out.find("W A R N I N G : WRONG ARGUMENT IN nstr"), std::string::npos);
}

TEST(TextHelpers, WordsAndBlanks) {
    std::vector<std::int64_t> b(2), e(2);
    std::int64_t n = 0;
    // The limit of 2 leaves "three" out. Positions count from one and include the last character,
    // so "one" is 3 to 5.
    qx::gwords("  one two   three", n, 2, b, e);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(b[0], 3);
    EXPECT_EQ(e[0], 5);
    EXPECT_EQ(b[1], 7);
    EXPECT_EQ(e[1], 9);

    std::string s = "   a   b  c   ";
    // A leading run also shrinks to one blank, and the freed space moves to the end.
    qx::rmextrablanks(std::int64_t(s.size()), s);
    EXPECT_EQ(s, " a b c        ");
}

TEST(TextHelpers, NumbersIntoText) {
    std::string s(8, 'x');
    std::int64_t len = 0;
    qx::itostr(-45, len, s);
    EXPECT_EQ(s, "-45     ");
    EXPECT_EQ(len, 3);
    std::string tiny(2, ' ');
    std::string message;
    stdout_of_stop([&] { qx::itostr(123, len, tiny); }, &message);
    EXPECT_EQ(message, "<itostr overflow>");

    struct ext_case {
        const char* base;
        std::int64_t idx;
        const char* expect;
    };
    // The index gets at least three digits, with zeros in front, and grows beyond that when
    // needed.
    for (const ext_case& c : {ext_case{"mos", 7, "mos_007"}, ext_case{"mos", 1000, "mos_1000"},
                              ext_case{"mos", 12345, "mos_12345"}, ext_case{"mos", 0, "mos_000"}}) {
        std::string t = qx::pad_to(c.base, 20);
        qx::strext(t, '_', c.idx);
        EXPECT_EQ(qx::trim_right(t), c.expect);
    }
    // Six characters plus ".005" need ten places, and there are eight.
    std::string shortish = qx::pad_to("abcdef", 8);
    const std::string out = stdout_of_stop([&] { qx::strext(shortish, '.', 5); }, &message);
    EXPECT_EQ(message, "error in strext: string too short");
    // Forty places are ample, so it is the eleven digits that cause this stop; out still holds the
    // text of the previous one.
    std::string roomy = qx::pad_to("mos", 40);
    stdout_of_stop([&] { qx::strext(roomy, '_', 12345678901); }, &message);
    EXPECT_EQ(message, "idx out of range in strext") << "eleven digits";
    EXPECT_NE(out.find("\"abcdef  \""), std::string::npos);
    EXPECT_NE(out.find("required length:  6+  4"), std::string::npos);

    std::string c80 = qx::pad_to("dens", 80);
    qx::strextc(c80, '.', "alp");
    EXPECT_EQ(qx::trim_right(c80), "dens.alp");
    // 78 characters plus ".alp" make 82, beyond the 80 available.
    std::string full(78, 'a');
    full += "  ";
    stdout_of_stop([&] { qx::strextc(full, '.', "alp"); }, &message);
    EXPECT_EQ(message, "error in strextc: string too short");
}

TEST(PathHelpers, DirectoryPartAndRelativeNames) {
    std::string path(20, 'x');
    // A name without a slash has no directory part, and the old contents are blanked.
    qx::gtpath("coord", path);
    EXPECT_EQ(path, std::string(20, ' '));
    qx::gtpath("/a/b/c   ", path);
    EXPECT_EQ(qx::trim_right(path), "/a/b/");
    std::string small(3, ' ');
    std::string message;
    stdout_of_stop([&] { qx::gtpath("/a/b/c", small); }, &message);
    EXPECT_EQ(message, "lpath of range in gtpath!");

    std::string result;
    std::int64_t len = 0, err = -1;
    qx::adpath(result, len, 72, "/abs/basis", "work/", err);
    EXPECT_EQ(result, "/abs/basis");
    EXPECT_EQ(err, 0);
    qx::adpath(result, len, 72, "basis  ", "    ", err);
    EXPECT_EQ(qx::trim_right(result), "basis");
    qx::adpath(result, len, 72, "basis", "work/", err);
    EXPECT_EQ(result, "work/basis");
    EXPECT_EQ(len, 10);
    // The limit of 8 is below the ten characters of "work/basis": err and the printed text report
    // it, yet the full name is still returned.
    const std::string out = stdout_of([&] { qx::adpath(result, len, 8, "basis", "work/", err); });
    EXPECT_EQ(err, 1);
    EXPECT_EQ(result, "work/basis");
    EXPECT_EQ(out, "\n LENGTH OF FULL FILE NAME FOR FILE basis INCLUDING \n PATH NAME work/ EXCEEDS  8 CHARACTERS \n");
    stdout_of_stop([&] { qx::adpath(result, len, 8, "   ", "work/", err); }, &message);
    EXPECT_EQ(message, "abuse of adpath");
}

TEST(ElementSymbols, BothTables) {
    struct sym_case {
        const char* symbol;
        std::int64_t nuchar, nugrep;
    };
    // The tables differ at the edges: nuchar ends at Lr, 103, while nugrep knows Rf and Og; "x "
    // is -1 in one and 0 in the other.
    const sym_case cases[] = {{"C ", 6, 6},  {"c ", 6, 6},     {"C1", -1, -1}, {"Og", -1, 118}, {"Lr", 103, 103},
                              {"q ", 0, 0},  {"x ", -1, 0},    {"H ", 1, 1},   {"He", 2, 2},    {"Rf", -1, 104},
                              {"zz", -1, -1}, {"U ", 92, 92}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.symbol);
        std::string a = c.symbol, b = c.symbol;
        EXPECT_EQ(qx::nuchar(a), c.nuchar);
        // No case expects 99, so a result left unwritten would show.
        std::int64_t z = 99;
        qx::nugrep(b, z);
        EXPECT_EQ(z, c.nugrep);
        std::string lower = c.symbol;
        qx::lowcase(lower);
        EXPECT_EQ(a, lower); // folded in place
    }
}

} // namespace

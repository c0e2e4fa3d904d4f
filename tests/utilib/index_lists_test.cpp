// Index lists read and written, and atom sets.
#include "support/runtime.hpp"
#include "utilib/index_lists.hpp"
#include "utilib/text.hpp"

#include <gtest/gtest.h>

#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using qx_test::stdout_of;

// Turns a flag vector into the set of one-based positions whose flag is exactly 1, so {0,1,1}
// gives {2,3}. Other values, such as a preset 7 or a mark of -1, do not count as selected.
std::set<std::int64_t> selected(const std::vector<std::int64_t>& flags) {
    std::set<std::int64_t> s;
    for (std::size_t i = 0; i < flags.size(); ++i)
        if (flags[i] == 1) s.insert(std::int64_t(i + 1));
    return s;
}

// Both ends belong to the range, and a start above the end gives the empty set.
std::set<std::int64_t> range(std::int64_t a, std::int64_t b) {
    std::set<std::int64_t> s;
    for (std::int64_t k = a; k <= b; ++k)
        s.insert(k);
    return s;
}

TEST(Rdlist, Lists) {
    // A status of 0 stands for a plain list, 1 for a list with a factor in parentheses and -1 for
    // an error. After an error the set can still hold what was entered before it: "2,3-" leaves
    // {2}.
    struct list_case {
        const char* text;
        std::set<std::int64_t> set;
        std::int64_t status;
        double factor;
        std::string printed; // part of the output ("" = nothing printed)
        bool blanked;
    };
    auto with = [](std::set<std::int64_t> a, std::set<std::int64_t> b) {
        a.insert(b.begin(), b.end());
        return a;
    };
    // The list ends at the first foreign character, and the entry before it may be lost: "1-5,7a"
    // gives 1 to 5 and "1,2,x" gives {1}, while the blank in "1,2 x" saves the 2. A factor may be
    // a fraction; "1/3" is divided, and "4/0" yields the numerator 4.
    const list_case cases[] = {
        {"1-5,7 9-12", with(with(range(1, 5), {7}), range(9, 12)), 0, 0.0, "", true},
        {"  1 - 5", range(1, 5), 0, 0.0, "", true},
        {"3 -5", range(3, 5), 0, 0.0, "", true},
        {"2,4(0.5)", {2, 4}, 1, 0.5, "", true},
        {"1-3(1/3)", range(1, 3), 1, 1.0 / 3.0, "", true},
        {"6(4/0)", {6}, 1, 4.0, "", true},
        {"6 (2.5d0)", {6}, 1, 2.5, "", true},
        {"3,3", {3}, 0, 0.0, " <rdlist> : multiple use of index     3\n", true},
        {"1-4,2", range(1, 4), 0, 0.0, " <rdlist> : multiple use of index     2\n", true},
        {"1-5,7a", range(1, 5), 0, 0.0, "", true},
        {"1,2,x", {1}, 0, 0.0, "", true},
        {"1,2 x", {1, 2}, 0, 0.0, "", true},
        {"5-3", {}, -1, 0.0, " <rdlist> : illegal order of indices \n", true},
        {"-3", {}, -1, 0.0, " <rdlist> : illegal use of - \n", true},
        {"2,3-", {2}, -1, 0.0, " <rdlist> : illegal use of - \n", true},
        {"0,3", {}, -1, 0.0, "\n <rdlist> : index =     0 lies not within (    1,   20)\n\n", true},
        {"19-21", {}, -1, 0.0, "\n <rdlist> : index =    21 lies not within (    1,   20)\n\n", true},
        {"2(", {2}, -1, 0.0, "\n <rdlist> : expected input of type : ( <real> ) \n\n", true},
        {"2( )", {2}, -1, 0.0, "\n <rdlist> : expected input of type : ( <real> ) \n\n", true},
        {"2(abc)", {2}, -1, 0.0, "could not read properly", true},
        {"12a", {}, -1, 0.0, "\n <rdlist> : input index list is empty \n\n", false},
        {"   ", {}, -1, 0.0, "\n <rdlist> : input index list is empty \n\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string text = qx::pad_to(c.text, 40);
        std::vector<std::int64_t> flags(20, 0);
        // The results start from values that no case expects, so an argument the call fails to set
        // is noticed.
        std::int64_t status = 9;
        double factor = -1;
        const std::string out = stdout_of([&] { qx::rdlist(text, 40, 0, status, factor, 1, 20, flags); });
        EXPECT_EQ(selected(flags), c.set);
        EXPECT_EQ(status, c.status);
        EXPECT_DOUBLE_EQ(factor, c.factor);
        if (c.printed.empty()) {
            EXPECT_EQ(out, "");
        } else {
            EXPECT_NE(out.find(c.printed), std::string::npos) << out;
        }
        // The text that was read is blanked in the caller's string, even after most of the errors.
        // The case "12a" is the exception and must come back unchanged.
        EXPECT_EQ(text == std::string(40, ' '), c.blanked) << text;
    }
}

// A length of 3 limits the reading to "1-3". Those three characters become blanks, which together
// with the separating blank puts four in front of the 7, and the 7 itself is not selected. Index 9
// was set by the caller beforehand and has to survive.
TEST(Rdlist, OnlyTheFirstNCharactersAndEntriesAlreadySetStay) {
    std::string text = "1-3 7";
    std::vector<std::int64_t> flags(10, 0);
    flags[8] = 1;
    std::int64_t status = 0;
    double factor = 0;
    qx::rdlist(text, 3, 0, status, factor, 1, 10, flags);
    EXPECT_EQ(selected(flags), (std::set<std::int64_t>{1, 2, 3, 9}));
    EXPECT_EQ(text, "    7");
    // The bounds are the caller's: index 2 is outside 3..10.
    text = "2";
    flags.assign(10, 0);
    stdout_of([&] { qx::rdlist(text, 1, 0, status, factor, 3, 10, flags); });
    EXPECT_EQ(status, -1);
    EXPECT_EQ(selected(flags), std::set<std::int64_t>{});
}

// Print level 2 echoes the work buffer: commas turned into blanks, the characters after the list gone.
TEST(Rdlist, PrintLevelEchoesTheWorkBuffer) {
    std::string text = qx::pad_to("1,2 5-7(0.5)", 20);
    std::vector<std::int64_t> flags(10, 0);
    std::int64_t status = 0;
    double factor = 0;
    // The factor is missing from the first echo already, so it is taken off before the buffer is
    // printed; the status of 1 still tells that it was read.
    const std::string out = stdout_of([&] { qx::rdlist(text, 20, 2, status, factor, 1, 10, flags); });
    EXPECT_TRUE(out.starts_with(" input line = \n1 2 5-7\n input line = \n")) << out;
    EXPECT_EQ(status, 1);
    EXPECT_EQ(selected(flags), (std::set<std::int64_t>{1, 2, 5, 6, 7}));
}

// Positions that hold the wanted value are written as a list with runs joined by a hyphen, and
// their entries are negated to mark them as done. Value 1 stands at 1, 2, 3, 5, 7 and 8, which
// gives "1-3,5,7-8"; the entries with value 2 stay untouched for a later call.
TEST(Wrlist, CompactListsPerValue) {
    std::vector<std::int64_t> a = {1, 1, 1, 2, 1, 2, 1, 1, 0};
    std::string text(40, ' ');
    std::int64_t status = 9;
    qx::wrlist(9, 1, 1, 40, status, a, text);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(qx::trim_right(text), "1-3,5,7-8");
    EXPECT_EQ(a, (std::vector<std::int64_t>{-1, -1, -1, 2, -1, 2, -1, -1, 0}));
    std::string second(40, ' ');
    // The third argument is the column at which writing begins: 3 leaves two blanks before "4,6".
    qx::wrlist(9, 2, 3, 40, status, a, second);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(second.substr(0, 5), "  4,6");

    // Too short: what fits stays, the rest is left unmarked.
    std::vector<std::int64_t> b = {1, 1, 1, 0, 1, 0, 1, 1};
    std::string t(40, ' ');
    // The five characters available are filled by "1-3,5". Adding ",7-8" would take nine, so
    // positions 7 and 8 keep their 1 and the status becomes -1.
    qx::wrlist(8, 1, 1, 5, status, b, t);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(qx::trim_right(t), "1-3,5");
    EXPECT_EQ(b, (std::vector<std::int64_t>{-1, -1, -1, 0, -1, 0, 1, 1}));
}

// Ten atoms with labels of two characters, short ones padded with a blank. The flags start at 7
// and nsel at 99, values that no correct result contains, so a result left unset is recognised.
class AtomSet : public testing::Test {
  protected:
    const std::vector<std::string> labels = {"h ", "he", "c ", "h ", "o ", "c1", "n ", "hx", "cl", "c "};
    std::vector<std::int64_t> flags = std::vector<std::int64_t>(10, 7);
    std::vector<std::int64_t> table = std::vector<std::int64_t>(10, 0); // one column: no equivalences
    std::int64_t nsel = 99;
    // Returns what was printed, while the selection itself arrives in the members flags and nsel.
    // The text is padded to the 80 characters announced to aset.
    std::string select(const std::string& text, std::int64_t ncol = 1) {
        std::string t = qx::pad_to(text, 80);
        return stdout_of([&] { qx::aset(t, 80, labels, 2, 10, flags, table, 10, ncol, nsel); });
    }
};

TEST_F(AtomSet, KeywordsListsAndIdentifiers) {
    struct set_case {
        const char* text;
        std::int64_t nsel;
        std::set<std::int64_t> set;
    };
    // An identifier is compared with the whole label, so "h" finds atoms 1 and 4 but not "he". A
    // question mark stands for one character, a blank included: "h?" finds 1, 2, 4 and 8. Several
    // identifiers are joined, and one without a match gives nsel -1.
    const set_case cases[] = {
        {"all", 10, range(1, 10)},    {"  none", 0, {}},
        {"2,4-6", 4, {2, 4, 5, 6}},   {"2,4-6 9", 4, {2, 4, 5, 6}},
        {"\"h\"", 2, {1, 4}},         {"\"c\" \"o\"", 3, {3, 5, 10}},
        {"\"c?\"", 4, {3, 6, 9, 10}}, {"\"h?\"", 4, {1, 2, 4, 8}},
        {"\"?e\"", 1, {2}},           {"\"x\"", -1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        select(c.text);
        EXPECT_EQ(nsel, c.nsel);
        EXPECT_EQ(selected(flags), c.set);
        for (auto f : flags)
            EXPECT_TRUE(f == 0 || f == 1);
    }
}

TEST_F(AtomSet, Errors) {
    EXPECT_NE(select("x1").find("\n LIST OF ATOMIC INDICES IS INCOMPREHENSIBLE\n\n"), std::string::npos);
    EXPECT_EQ(nsel, -1);
    EXPECT_NE(select("11").find("lies not within"), std::string::npos);
    EXPECT_EQ(nsel, -1);
    EXPECT_EQ(select("\"hhh"), "\n SYNTAX OF ATOMIC SET IS FAULTY : MISSING \"\n\n");
    EXPECT_EQ(nsel, -1);
}

// The table is stored column by column with ten rows, so table[10 + 0] is the second-column entry
// of atom 1. Links are followed through: 1 leads to 3 and 3 to 7, which makes three atoms. With
// one column the links are not seen and atom 1 stays alone.
TEST_F(AtomSet, EquivalentAtomsJoin) {
    // Two columns: atom 1 is equivalent to atom 3, atom 3 to atom 7, atom 2 to atom 9.
    table.assign(20, 0);
    table[10 + 0] = 3;
    table[10 + 2] = 7;
    table[10 + 1] = 9;
    select("1", 2);
    EXPECT_EQ(nsel, 3);
    EXPECT_EQ(selected(flags), (std::set<std::int64_t>{1, 3, 7}));
    select("\"he\"", 2);
    EXPECT_EQ(selected(flags), (std::set<std::int64_t>{2, 9}));
    select("1", 1);
    EXPECT_EQ(nsel, 1);
}

} // namespace

namespace {

// The syntax help of atom sets, framed by empty lines, then the prompt of the pause, which takes the
// answer from standard input.
TEST(AtomSetHelp, SyntaxLinesThenThePause) {
    std::istringstream answer("\n");
    // The old buffer is kept and put back right after the call. Otherwise std::cin would go on
    // pointing into the local stream after its destruction.
    std::streambuf* const keep = std::cin.rdbuf(answer.rdbuf());
    const std::string out = qx_test::stdout_of([] { qx::asyntx(); });
    std::cin.rdbuf(keep);
    EXPECT_EQ(out, "\n"
                   " POSSIBLE SETS OF ATOMS ARE : \n"
                   " all           :  ALL ATOMS (WHOLE MOLECULE) \n"
                   " none          :  NO ATOM (EMPTY SET) \n"
                   " <index list>  :  LIST OF ATOMIC INDICES \n"
                   " <identifier>  :  AN ATOMIC IDENTIFIER \n"
                   "\n"
                   " EXAMPLES : <index list> = 2,4-9,13,14 \n"
                   "            <identifier> = \"h \" \n"
                   "            <identifier> = \"??phenyl\" \n"
                   "            (? replaces any letter in identifier) \n"
                   "\n"
                   " TO CONTINUE, ENTER <return>\n");
}

} // namespace

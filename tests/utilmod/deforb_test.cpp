// Orbital lists of the occupation-type groups: values, flags, the unit's position and the errors.
#include "utilib/file_utils.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/quit.hpp"
#include "utilmod/deforb.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace qx;

namespace {

// Three irreps a1 (4 MOs), b1 (2), e (3) and e' (2); positions 1-4, 5-6, 7-9, 10-11.
const std::vector<std::string> labels = {"a1  ", "b1  ", "e   ", "e'  "};
const std::vector<std::int64_t> nmo = {4, 2, 3, 2};

// The defaults are sentinels: -1 in values marks an orbital that was never assigned, and -9 shows
// that no status came back. The 11 entries are the sum of nmo, 4 + 2 + 3 + 2.
struct result {
    std::vector<double> values = std::vector<double>(11, -1.0);
    std::vector<std::int64_t> flags = std::vector<std::int64_t>(11, 0);
    std::int64_t status = -9;
    std::string next; // the line the unit stands on afterwards
    std::string out;  // what was printed
};

// Writes the group's lines after a group line, opens the file on the group's body and reads it.
result run(const std::string& body, double defval, std::int64_t iprint = 0) {
    // The process id keeps test processes that run at the same time from sharing a file. Within
    // one process each call reuses the name, since run removes the file at its end.
    const fs::path file = fs::temp_directory_path() / ("qx_deforb_" + std::to_string(::getpid()));
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the unit is opened on the file.
    std::ofstream(file) << "$closed shells\n" << body;
    file_utils::file_utils_init();
    std::int64_t unit = file_utils::open_seq(file.string(), {.form = "formatted", .status = "old"});
    std::string line;
    // Consumes the "$closed shells" line, so the line numbers in error messages count from the
    // first line of the body.
    fio::read_line(unit, line);
    result r;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    try {
        deforb(unit, 4, nmo, labels, r.flags, defval, r.values, iprint, r.status);
    } catch (const fatal&) {
        // Marks a fatal stop. Catching it here also lets the captures below be ended and the unit
        // released, which the next call of run relies on.
        r.status = -100;
    }
    r.out = testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    // Reads on from where deforb left the unit, so next shows which line ended the group, or
    // "<eof>" when none is left.
    if (fio::read_line(unit, r.next) != 0) r.next = "<eof>";
    file_utils::releaseunit(unit);
    fs::remove(file);
    return r;
}

TEST(Deforb, ValuesOfTheNamedOrbitalsAndTheUnitLeftOnTheDollarLine) {
    // The b1 orbitals follow the four of a1, so "b1 1" is position 5, values[4]. The comment and
    // the blank line between the two entries do not end the list.
    const result r = run("  a1 1-3 (2)\n# note\n\n b1  1 ( 2 )\n$end\n", 2.0);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.next, "$end");
    const std::vector<double> want = {2, 2, 2, -1, 2, -1, -1, -1, -1, -1, -1};
    EXPECT_EQ(r.values, want);
    EXPECT_EQ(r.out, "");
}

TEST(Deforb, ValueForms) {
    struct item {
        const char* line;
        double defval;
        std::vector<double> want; // a1 1..4
    };
    const item items[] = {
        {"a1 1-3\n", 2.0, {2, 2, 2, -1}}, // no value: the caller's default
        {"a1 1-3\n", 0.0, {0, 0, 0, -1}},
        {"a1 2,4 (1/2)\n", 1.0, {-1, 0.5, -1, 0.5}},
        {"a1 1 (3/0)\n", 1.0, {3, -1, -1, -1}}, // a zero denominator leaves the numerator
        {"a1 1 - 2(0.25) tail\n", 1.0, {0.25, 0.25, -1, -1}},
        {"a1 1 -3\n", 1.0, {1, 1, 1, -1}},
        {"a1 1,2,3x\n", 7.0, {7, 7, -1, -1}}, // a number that runs into a letter is dropped
    };
    // Only the a1 entries are compared; a -1 among them proves that an orbital not named stays
    // untouched.
    for (const auto& it : items) {
        const result r = run(std::string(it.line) + "$end\n", it.defval);
        EXPECT_EQ(r.status, 0) << it.line;
        EXPECT_EQ(std::vector<double>(r.values.begin(), r.values.begin() + 4), it.want) << it.line;
    }
}

TEST(Deforb, EachLineClearsTheFlagsOfItsIrrepOnly) {
    // The second a1 line clears the flags of a1 1-2 and sets only that of a1 4, while b1 2 keeps
    // its flag at index 5. Values are not cleared: a1 1-2 still hold 1.
    const result r = run("a1 1-2 (1)\nb1 2\na1 4 (3)\n$end\n", 5.0);
    const std::vector<std::int64_t> flags = {0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0};
    EXPECT_EQ(r.flags, flags);
    const std::vector<double> want = {1, 1, -1, 3, -1, 5, -1, -1, -1, -1, -1};
    EXPECT_EQ(r.values, want);
}

TEST(Deforb, LabelEDoesNotTakeEPrime) {
    // e starts after 6 orbitals and e' after 9, so "e' 2" is index 10 and "e 3" is index 8.
    const result r = run("e' 2 (4)\ne 3 (6)\n$end\n", 0.0);
    EXPECT_EQ(r.values[10], 4.0);
    EXPECT_EQ(r.values[8], 6.0);
    EXPECT_EQ(r.values[9], -1.0);
}

TEST(Deforb, LineWithoutLabelEndsTheGroup) {
    // The warning is printed only when no entry came before the unknown label; after a good line
    // the status is still 1 but nothing is printed. Running into the end of the file gives 3.
    result r = run("xx 1\n$end\n", 2.0);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.next, "xx 1");
    EXPECT_EQ(r.out, "\n WARNING from <deforb> :\n failed to retrieve any information !!!\n\n");
    r = run("a1 1\nxx 1\n$end\n", 2.0);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.next, "xx 1");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.values[0], 2.0);
    r = run("a1 1\n", 2.0);
    EXPECT_EQ(r.status, 3);
}

TEST(Deforb, EchoAtPrintLevelOne) {
    // The echo drops the leading blanks and leaves out the $end line.
    const result r = run("   b1 1-2\n$end\n", 2.0, 1);
    EXPECT_EQ(r.out, "b1 1-2\n");
}

TEST(Deforb, MalformedListsStop) {
    struct item {
        const char* line;
        const char* message;
    };
    // Indices count within the irrep, so 5 is refused for a1 with its 4 orbitals although there
    // are 11 positions in all.
    const item items[] = {
        {"a1 0\n", " <rdlist> : index =     0 lies not within (    1,    4)"},
        {"a1 2-5\n", " <rdlist> : index =     5 lies not within (    1,    4)"},
        {"a1 1 (2\n", " <rdlist> : expected input of type : ( <real> ) "},
        {"a1 1 ()\n", " <rdlist> : expected input of type : ( <real> ) "},
        {"a1 -2\n", " <rdlist> : illegal use of - "},
        {"a1 3-1\n", " <rdlist> : illegal order of indices "},
        {"a1\n", " <rdlist> : input index list is empty "},
    };
    for (const auto& it : items) {
        const result r = run(std::string(it.line) + "$end\n", 2.0);
        EXPECT_EQ(r.status, -100) << it.line;
        EXPECT_NE(r.out.find(it.message), std::string::npos) << it.line << r.out;
        EXPECT_NE(r.out.find(" fatal <deforb> error "), std::string::npos) << it.line;
        EXPECT_NE(r.out.find(" <deforb> : cannot read the orbital list in line 1 of the group in "),
                  std::string::npos)
            << it.line << r.out;
    }
}

// NaN, an infinity or a value that overflows is no occupation or shift: the read stops with the line by
// its number in the group (blank and comment lines count), the line and the word.
TEST(Deforb, NonFiniteValuesStop) {
    struct item {
        const char* body;
        const char* where;
        const char* word;
    };
    // 1d999 uses the Fortran D exponent and exceeds the range of a double, so it is refused like a
    // written infinity.
    const item items[] = {
        {"a1 1 (nan)\n", "line 1 of the group in ", "nan"},
        {"a1 1\n# note\n b1 2 ( -inf )\n", "line 3 of the group in ", "-inf"},
        {"a1 1-2 ( 1d999 )\n", "line 1 of the group in ", "1d999"},
    };
    for (const auto& it : items) {
        const result r = run(std::string(it.body) + "$end\n", 2.0);
        EXPECT_EQ(r.status, -100) << it.body;
        EXPECT_NE(r.out.find(it.where), std::string::npos) << it.body << r.out;
        EXPECT_NE(r.out.find(std::string("\"") + it.word + "\" is not a finite number"), std::string::npos)
            << it.body << r.out;
    }
}

TEST(Deforb, IndexNamedTwiceWarnsAndCounts) {
    // A repeated index only draws a warning: the status stays 0 and the value is set.
    const result r = run("a1 2,2 (1)\n$end\n", 0.0);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.values[1], 1.0);
    EXPECT_NE(r.out.find(" <rdlist> : multiple use of index     2"), std::string::npos);
}

} // namespace

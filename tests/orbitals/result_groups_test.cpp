// Result groups: the $energy history and its number forms, the energy-change group, $dipole,
// $ssquare, $charge and $polarizability.
#include "utilmod/result_groups.hpp"

#include "support.hpp"

#include "utilib/file_utils.hpp"
#include "utilib/quit.hpp"

#include <functional>
#include <iostream>
#include <limits>

using namespace qx;
using orb_test::read_file;
using orb_test::scratch_dir;
using orb_test::write_file;

TEST(ResultGroups, EnergyHistoryStartsAndGrows) {
    scratch_dir d;
    write_file("control", "$title\n$end\n");
    double e = -76.4;
    // Starts at a value that is not the expected one, so the later check for 0 proves that ergwrt
    // sets the status itself.
    std::int64_t st = 9;
    const std::string out =
        orb_test::stdout_of([&] { ergwrt(e, 0.0, 0.0, 0.0, 0, st, "", "control", true, std::cout); });
    EXPECT_NE(out.find("\n <geterg> : there is no data group $energy \n"), std::string::npos) << out;
    EXPECT_EQ(st, 0);
    // Hand-built from (i6,4f18.11): the index, then three 18-column fields.
    EXPECT_EQ(read_file("control"), "$title\n"
                                    "$energy      SCF               SCFKIN            SCFPOT\n"
                                    "     1   -76.40000000000     0.00000000000     0.00000000000\n"
                                    "$last SCF energy change = -76.400000\n"
                                    "$end\n");
    // The number form follows the size of the energy. -76.4 was written with 11 decimals; -5 is
    // below ten and gets 12, -0.5 is below one and gets 13, and -100 drops to 10, while the zeros
    // beside it keep 12.
    e = -5.0;
    orb_test::stdout_of([&] { ergwrt(e, 1.0, -6.0, 0.0, 0, st, "", "control", true, std::cout); });
    e = -0.5;
    orb_test::stdout_of([&] { ergwrt(e, 0.25, -0.75, 0.0, 0, st, "", "control", true, std::cout); });
    e = -100.0;
    orb_test::stdout_of([&] { ergwrt(e, 0.0, 0.0, 0.0, 0, st, "", "control", true, std::cout); });
    const std::string t = read_file("control");
    EXPECT_NE(t.find("\n     2   -5.000000000000    1.000000000000   -6.000000000000\n"), std::string::npos)
        << t;
    EXPECT_NE(t.find("\n     3  -0.5000000000000   0.2500000000000  -0.7500000000000\n"), std::string::npos)
        << t;
    EXPECT_NE(t.find("\n     4 -100.0000000000      0.000000000000      0.000000000000\n"), std::string::npos)
        << t;
    // The change is the new energy minus the one on the previous line: -100 - (-0.5) = -99.5. The
    // first entry has no predecessor and counts from zero, which is why it gave -76.4. The number
    // fills ten characters, so its decimals vary with sign and size.
    EXPECT_NE(t.find("\n$last SCF energy change = -99.500000\n"), std::string::npos) << t;
}

TEST(ResultGroups, NumberFormBoundsAreStrict) {
    // 99.99999999 itself is no longer below the bound, 9.99999999 and 0.99999999 likewise.
    struct c {
        double e;
        // Expected beginning of the entry, not the whole line; the search puts a newline in front
        // so that it matches at the start of a line.
        std::string line;
    };
    // The cases lie 1e-9 below a bound or exactly on it. -99.99999999 still shows 11 decimals, as
    // the row before it does, so that row also includes the next column: its 12 decimals and the
    // narrower gap before the energy tell the two forms apart.
    const std::vector<c> cases = {
        {-99.999999989, "     1   -99.99999998900"},
        {-99.99999999, "     1 -99.99999999000      0.000000000000"},
        {-9.999999989, "     1   -9.999999989000"},
        {-0.999999989, "     1  -0.9999999890000"},
        {-0.99999999, "     1   -0.999999990000"},
    };
    for (const auto& k : cases) {
        // A fresh directory per case keeps the index at 1; in a shared one the entries would pile
        // up in one history.
        scratch_dir d;
        write_file("control", "$end\n");
        // ergwrt takes the energy as a variable it may change, as mode 2 does, so the const table
        // row has to be copied first.
        double e = k.e;
        std::int64_t st = 0;
        orb_test::stdout_of([&] { ergwrt(e, 0.0, 0.0, 0.0, 0, st, "", "control", true, std::cout); });
        const std::string t = read_file("control");
        EXPECT_NE(t.find("\n" + k.line), std::string::npos) << k.e << "\n" << t;
    }
}

// Mode 2 adds no cycle: it rewrites the last line with a fourth value and keeps the energies
// already there, ignoring the zeros passed for them. The header gains the fourth title, and the
// comment between the entries stays in its place.
TEST(ResultGroups, ModeTwoReplacesTheLastLine) {
    scratch_dir d;
    write_file("control", "$energy      SCF               SCFKIN            SCFPOT\n"
                          "     1   -76.40000000000     0.00000000000     0.00000000000\n"
                          "# comment kept\n"
                          "     2   -76.50000000000    76.00000000000  -152.50000000000\n"
                          "$end\n");
    // Zero on entry, so the -76.5 expected after the call can only have been read back from the
    // last line of the group.
    double e = 0.0;
    std::int64_t st = 0;
    orb_test::stdout_of([&] { ergwrt(e, 0.0, 0.0, -8.5, 2, st, "", "control", true, std::cout); });
    EXPECT_EQ(e, -76.5);
    // A second call is needed to get a change between two fourth values: -8.0 - (-8.5) = 0.5. It
    // must also overwrite the -8.5 of the first call instead of adding a third line.
    orb_test::stdout_of([&] { ergwrt(e, 0.0, 0.0, -8.0, 2, st, "", "control", true, std::cout); });
    const std::string t = read_file("control");
    EXPECT_EQ(t.substr(0, t.find("$last")),
              "$energy      SCF               SCFKIN            SCFPOT       -1/3 Tr(alpha)\n"
              "     1   -76.40000000000     0.00000000000     0.00000000000\n"
              "# comment kept\n"
              "     2 -76.50000000000      76.0000000     -152.500000     -8.000000000000\n");
    EXPECT_NE(t.find("$last polarizability change = 0.50000000\n"), std::string::npos) << t;
}

TEST(ResultGroups, UnreadableHistoryIsLeftAlone) {
    scratch_dir d;
    // The indices run 2, 1. The energy passed in is an ordinary one, so the refusal comes from the
    // history alone.
    const std::string ctl = "$energy      SCF               SCFKIN            SCFPOT\n"
                            "     2   -76.40000000000     0.00000000000     0.00000000000\n"
                            "     1   -76.50000000000     0.00000000000     0.00000000000\n"
                            "$end\n";
    write_file("control", ctl);
    double e = -77.0;
    std::int64_t st = 0;
    const std::string out =
        orb_test::stdout_of([&] { ergwrt(e, 0.0, 0.0, 0.0, 0, st, "", "control", true, std::cout); });
    EXPECT_EQ(st, 1);
    EXPECT_NE(out.find(" cycle indices are not in ascending order "), std::string::npos) << out;
    EXPECT_NE(out.find(" <ergwrt> : $energy could not be read and is left unchanged"), std::string::npos);
    // The comparison covers the whole file, so it also shows that no $last group was added after
    // the failed read.
    EXPECT_EQ(read_file("control"), ctl);
}

// With a file= reference the new history line goes to the named file, while the change group is
// still written to control and the reference line there stays as it was.
TEST(ResultGroups, EnergyGroupInAnotherFile) {
    scratch_dir d;
    write_file("control", "$energy file=energy\n$end\n");
    write_file("energy", "$energy      SCF               SCFKIN            SCFPOT\n"
                         "     1   -76.40000000000     0.00000000000     0.00000000000\n$end\n");
    double e = -76.5;
    std::int64_t st = 0;
    orb_test::stdout_of([&] { ergwrt(e, 0.0, 0.0, 0.0, 0, st, "", "control", true, std::cout); });
    EXPECT_NE(read_file("energy").find("\n     2   -76.50000000000"), std::string::npos)
        << read_file("energy");
    // -76.5 - (-76.4) = -0.1. To keep the ten characters with a minus sign, the zero before the
    // point is dropped.
    EXPECT_EQ(read_file("control"), "$energy file=energy\n$last SCF energy change = -.10000000\n$end\n");
}

TEST(ResultGroups, DipoleSsquareAndCharge) {
    scratch_dir d;
    // The old $dipole group stands before $title; the new one must take its place, with none of
    // the old lines left.
    write_file("control", "$dipole from old\n  x 1\n$title\n$end\n");
    const double dip[3] = {0.1, -0.2, 0.3};
    wrtdip(dip, "control", "orvex");
    // |d| = sqrt(0.14) a.u. = 0.9510416332 debye (computed apart from this code).
    EXPECT_EQ(read_file("control"),
              "$dipole from orvex\n"
              "  x     0.10000000000000    y    -0.20000000000000    z     0.30000000000000    a.u.\n"
              "   | dipole | =    0.9510416332  debye\n"
              "$title\n$end\n");
    // Unlike wrtdip, the next two writers are handed open units as well as the file name. The
    // caller owns these units and releases them before the file is read back.
    std::int64_t it = file_utils::getunit("tmp.output"), ic = file_utils::getunit("control");
    wrtssquare(0.7512, it, ic, "control", "orvex");
    wrtchrg(-1.0, it, ic, "control", "orvex");
    file_utils::releaseunit(it);
    file_utils::releaseunit(ic);
    const std::string t = read_file("control");
    EXPECT_NE(t.find("$ssquare from orvex\n          0.751 (not to be modified here)\n"), std::string::npos)
        << t;
    EXPECT_NE(t.find("$charge from orvex\n         -1.000 (not to be modified here)\n"), std::string::npos)
        << t;
}

// In the diagonal form the three values go on separate lines, each one column further right, and
// the group line has the mean (9 + 6 + 3) / 3 = 6 without an anisotropy. The exact comparison also
// shows that no $energy group appears.
TEST(ResultGroups, PolarizabilityDiagonalForm) {
    scratch_dir d;
    write_file("control", "$end\n");
    const std::string out = orb_test::stdout_of(
        [&] { wrtens(9.0, 6.0, 3.0, 0.0, 0.0, 0.0, 0, "control", "$polarizability", 0, true, std::cout); });
    EXPECT_NE(out.find("       polarizability :\n"), std::string::npos) << out;
    EXPECT_EQ(read_file("control"), "$polarizability  1/3 Tr(alpha) =    6.0000\n"
                                    "             9.00000000\n"
                                    "                                    6.00000000\n"
                                    "                                                           3.00000000\n"
                                    "$end\n");
}

// The full tensor: the group line carries the anisotropy, the printout the mean and the anisotropy in
// their own lines; with the energy switch the mean also enters $energy as its fourth value.
// alpha = (3, 2, 1; 0.5, 0, 0): mean 2, anisotropy sqrt(1.5*14 - 4.5*4 + 3*0.25) = sqrt(3.75) = 1.93649.
TEST(ResultGroups, PolarizabilityFullFormAndEnergyEntry) {
    scratch_dir d;
    write_file("control", "$end\n");
    // The first three arguments are the diagonal. The fourth, 0.5, lands in row two, column one of
    // the lower triangle, and the sixth is the zy element, as the non-finite case further down
    // names it.
    const std::string out = orb_test::stdout_of(
        [&] { wrtens(3.0, 2.0, 1.0, 0.5, 0.0, 0.0, 1, "control", "$polarizability", 1, true, std::cout); });
    EXPECT_NE(out.find("       polarizability :\n"
                       "             3.00000000\n"
                       "             0.50000000             2.00000000\n"
                       "             0.00000000             0.00000000             1.00000000\n"
                       "       1/3 Tr(alpha) =    2.00000\n"
                       "       Anisotropy    =    1.93649\n"
                       "  " +
                       std::string(76, '-') + "\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("\n  ***  polarizabilities written onto data group $polarizability\n"
                       "       file = <control>  *** \n"),
              std::string::npos)
        << out;
    const std::string t = read_file("control");
    // The same anisotropy has four decimals on the group line, 1.9365, and five in the printout,
    // 1.93649, so the two texts can't share one expected string.
    EXPECT_EQ(t.substr(0, t.find("$energy")), "$polarizability  1/3 Tr(alpha) =    2.0000  Anisotropy =    1.9365\n"
                                              "             3.00000000\n"
                                              "             0.50000000             2.00000000\n"
                                              "             0.00000000             0.00000000             1.00000000\n");
    EXPECT_NE(t.find("$energy      SCF               SCFKIN            SCFPOT       -1/3 Tr(alpha)\n"),
              std::string::npos)
        << t;
    // The fourth column holds minus the mean, so a mean of 2 enters as -2. With no earlier entry
    // the change counts from zero and is -2 as well.
    EXPECT_NE(t.find("\n$last polarizability change = -2.0000000\n"), std::string::npos) << t;
}

// A labelled quantity: its label closes the header and names the change group, written without a blank
// before the equals sign.
TEST(ResultGroups, LabelledQuantityHeaderAndChange) {
    scratch_dir d;
    write_file("control", "$end\n");
    double e = 0.0;
    std::int64_t st = 9;
    // The label is passed with trailing blanks, which must show up neither at the end of the
    // header nor inside the name of the change group.
    orb_test::stdout_of([&] { ergwrt(e, 0.0, 0.0, 0.25, 3, st, "CC2  ", "control", true, std::cout); });
    EXPECT_EQ(st, 0);
    const std::string t = read_file("control");
    // Searching backwards from position 0 can match only at the very start, so this tests that the
    // file begins with the header and the first entry.
    EXPECT_EQ(t.rfind("$energy      SCF               SCFKIN            SCFPOT            CC2\n     1 ", 0), 0u)
        << t;
    EXPECT_NE(t.find("\n$last CC2 energy change= 0.25000000\n$end\n"), std::string::npos) << t;
}

// A result that is no finite number never reaches its group: each writer stops, naming the group and the
// quantity, and the control file stays as it was.
TEST(ResultGroups, NonFiniteResultsStopWithTheQuantityNamed) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    struct writer_case {
        const char* message;
        std::function<void()> write;
    };
    // One quantity per case is not finite and the others are, so the message has to name exactly
    // that one. The lambdas only run inside the loop, once the control file they write to exists.
    const writer_case cases[] = {
        {"$dipole in control: dipole y \"NaN\" is not a finite number",
         [&] {
             const double d[3] = {0.0, nan, 0.0};
             wrtdip(d, "control", "orvex");
         }},
        {"$charge in control: charge \"Infinity\" is not a finite number",
         [&] {
             // The writer throws before these units could be released, so they are still held when
             // the case ends.
             std::int64_t ic = file_utils::getunit("control"), it = file_utils::getunit("tmp.output");
             wrtchrg(inf, it, ic, "control", "orvex");
         }},
        {"$ssquare in control: <S**2> \"NaN\" is not a finite number",
         [&] {
             std::int64_t ic = file_utils::getunit("control"), it = file_utils::getunit("tmp.output");
             wrtssquare(nan, it, ic, "control", "orvex");
         }},
        {"$energy in control: SCFKIN \"-Infinity\" is not a finite number",
         [&] {
             double e = -76.0;
             std::int64_t st = 0;
             ergwrt(e, -inf, 0.0, 0.0, 0, st, "", "control", true, std::cout);
         }},
        {"$polarizability in control: zy \"NaN\" is not a finite number",
         [&] { wrtens(1.0, 2.0, 3.0, 0.0, 0.0, nan, 1, "control", "$polarizability", 0, true, std::cout); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        scratch_dir d;
        // The file has an $energy history but none of the other groups, so an appended line and a
        // newly created group would both show in the comparison with the earlier text.
        write_file("control", "$title\n$energy      SCF               SCFKIN            SCFPOT\n"
                              "     1   -76.40000000000     0.00000000000     0.00000000000\n$end\n");
        const std::string before = read_file("control");
        std::string message;
        // The exception is caught inside the captured call, so stdout_of returns normally. If a
        // writer does not throw, the message stays empty and the search below fails.
        orb_test::stdout_of([&] {
            try {
                c.write();
            } catch (const fatal& e) {
                message = e.what();
            }
        });
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
        EXPECT_EQ(read_file("control"), before);
        // Resets the unit handling between cases, because the charge and $ssquare cases leave
        // units they took unreleased.
        file_utils::file_utils_init();
    }
}

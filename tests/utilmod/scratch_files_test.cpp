// The work-file table with "$scratch files", and the file-specification groups read into and written
// from an integral-file table.
#include "support/runtime.hpp"
#include "utilib/file_utils.hpp"
#include "utilib/intfil.hpp"
#include "utilib/text.hpp"
#include "utilmod/scratch_files.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using qx_test::read_file;
using qx_test::stdout_of;
using qx_test::stdout_of_stop;
using qx_test::write_file;

// Runs two groups of routines on control files written into a scratch directory: the table that
// maps a program's work-file keys to paths, and the reader and writer of groups that describe
// integral files. The path table sits behind qx::files and no handle is passed, so setup has to
// run before lookup can find a key, and a later setup replaces what the earlier one left. The
// derived fixture adds an integral-file table that getusf fills. Results are judged by the tables,
// the rewritten control file or the captured output.
class ScratchFiles : public testing::Test {
  protected:
    qx_test::scratch_dir dir;
    qx::mpiparam proc;
    std::int64_t unit = -1; // the unit of the last set-up
    void SetUp() override { qx::file_utils::file_utils_init(); }

    // Sets the table up for prog from a control file of the given text; returns the key count.
    std::int64_t setup(const std::string& control, std::int64_t prog = qx::files_orvex) {
        write_file("control", control);
        unit = qx::file_utils::getunit("control");
        std::string path(80, ' ');
        std::int64_t status = -1;
        // An empty key with a program number builds the table, and status then returns the number
        // of keys. With a key and program 0 the same routine is a lookup, where status is 0 for a
        // known key and 1 otherwise.
        qx::files(unit, "control", proc, "", path, prog, status);
        qx::file_utils::releaseunit(unit);
        return status;
    }
    // Asks the table that the last setup left, so no unit or control file is passed. The path
    // comes back blank-padded in 80 characters, and its length is checked before the padding is
    // cut off.
    std::string lookup(const std::string& key, std::int64_t* status_out = nullptr) {
        std::string path(80, ' ');
        std::int64_t status = -1;
        qx::files(0, "", proc, key, path, 0, status);
        if (status_out) *status_out = status;
        EXPECT_EQ(path.size(), 80u);
        return std::string(qx::trim_right(path));
    }
};

TEST_F(ScratchFiles, DefaultsAndTheUsersChoices) {
    std::int64_t status = 0;
    // Has to come before the first setup of this test, as it checks the answer without a program.
    lookup("dens", &status);
    EXPECT_EQ(status, 1) << "no program set up yet";

    // Without a scratch group dens and mixnfock map to their own names. The 18 counts the keys of
    // orvex, not lines of the group, so it stays the same below.
    EXPECT_EQ(setup("$title\n$end\n"), 18);
    EXPECT_EQ(lookup("dens", &status), "dens");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(lookup("mixnfock"), "mixnfock");
    lookup("ddens.B123", &status);
    EXPECT_EQ(status, 1) << "not a key of orvex";
    lookup("/no longer used/", &status);
    EXPECT_EQ(status, 1);

    // Only a line with the current program, a known key and a path changes the table. So fock
    // keeps its default although two lines mention it, one commented out and one without a path,
    // while oneint shows that = may separate key and path.
    EXPECT_EQ(setup("$title\n$scratch files\n"
                    "  orvex dens /scratch/run1/dens\n"
                    "\n# orvex fock /commented/out\n"
                    "grad ddens x\n"
                    "orvex oneint=/scratch/one\n"
                    "orvex nosuchkey /y\n"
                    "orvex fock\n"
                    "orvex dens /scratch/run2/dens\n"
                    "$end\n"),
              18);
    EXPECT_EQ(lookup("dens"), "/scratch/run2/dens") << "the last line for a key wins";
    EXPECT_EQ(lookup("oneint"), "/scratch/one");
    EXPECT_EQ(lookup("fock"), "fock");
    EXPECT_EQ(lookup("ddens"), "ddens") << "another program's line";

    // The program number selects both the key list and the lines that count: a grad line for ddens
    // was passed over above and is taken here.
    EXPECT_EQ(setup("$scratch files\ngrad ddens /g/dd\n$end\n", qx::files_grad), 3);
    EXPECT_EQ(lookup("ddens"), "/g/dd");
    EXPECT_EQ(setup("$end\n", qx::files_shieldex), 33);
    EXPECT_EQ(lookup("fivesy"), "fivesy");
}

TEST_F(ScratchFiles, SpellingsAndWhereTheGroupLineStands) {
    struct group_case {
        const char* what;
        std::string control, dens;
    };
    // The group name counts only at the start of a line, after optional blanks. The third case
    // expects the default, which also shows that /b from the case before is gone; the fourth shows
    // that the search goes on after the false match.
    const group_case cases[] = {
        {"one word", "$scratchfiles\norvex dens /a\n$end\n", "/a"},
        {"indented group line", "   $scratch files\norvex dens /b\n$end\n", "/b"},
        {"inside another line only", "$title my $scratch files\norvex dens /c\n$end\n", "dens"},
        {"inside another line, then the group",
         "$title my $scratch files\n$scratch files\norvex dens /d\n$end\n", "/d"},
    };
    for (const auto& c : cases) {
        setup(c.control);
        EXPECT_EQ(lookup("dens"), c.dens) << c.what;
    }
    // A missing $end draws a notice instead of a stop, and the lines read up to there still hold.
    EXPECT_EQ(stdout_of([&] { setup("$scratch files\norvex dens /e\n"); }),
              "\n <files> : $end is missing in file control\n\n");
    EXPECT_EQ(lookup("dens"), "/e");
}

TEST_F(ScratchFiles, PathOfEightyCharactersStops) {
    // The two lengths sit on either side of the limit: 79 characters are taken, 80 are refused
    // although the path string itself is 80 long.
    const std::string fits(79, 'p'), too_long(80, 'p');
    setup("$scratch files\norvex dens " + fits + "\n$end\n");
    EXPECT_EQ(lookup("dens"), fits);
    std::string message;
    EXPECT_EQ(
        stdout_of_stop([&] { setup("$scratch files\norvex dens " + too_long + "\n$end\n"); }, &message)
            .find("\n error in <files> : too long non-default file name chosen :\n" + too_long + "\n\n"),
        0u);
    EXPECT_EQ(message, "fatal error in routine files.");
    // The stop leaves setup before its own releaseunit, but unit was assigned before the call to
    // files and still holds the number to release.
    qx::file_utils::releaseunit(unit); // the stop would have ended the run
}

class FileSpecGroup : public ScratchFiles {
  protected:
    qx::intfil rec;
    std::string options;
    void SetUp() override {
        // The override replaces the base SetUp, so it must be called here or the file utilities
        // would not be initialised for these tests.
        ScratchFiles::SetUp();
        qx::type_intfil::allocate_intfil(rec, 30);
    }
    // Returns what was printed, since a faulty group is reported in the output and by nunit = -1.
    // These flags demand size and file but not unit; needtype = 1 demands the type as well.
    std::string read(const std::string& control, std::int64_t needtype = 0) {
        write_file("control", control);
        return stdout_of(
            [&] { qx::getusf("$scfintunit", rec, 1, 1, 0, needtype, options, "control", proc); });
    }
};

TEST(IntegralFileTable, AllocateAndDeallocate) {
    qx::intfil t;
    t.rawio = 1;
    t.intmod = 2;
    qx::type_intfil::allocate_intfil(t, 3);
    EXPECT_EQ(t.mxunit, 3);
    EXPECT_EQ(t.unit, (std::vector<std::int64_t>{-1, -1, -1}));
    EXPECT_EQ(t.size, (std::vector<std::int64_t>{0, 0, 0}));
    // The same placeholder fills both text fields at their own widths: padded to 200 characters as
    // a name, cut to its first 8 as a type.
    EXPECT_EQ(t.fname[2], qx::pad_to(" / uninitialized integral file name ??? / ", 200));
    EXPECT_EQ(t.ftype[0], " / unini");
    EXPECT_EQ(t.rawio, 1);
    EXPECT_EQ(t.intmod, 2);
    t.nunit = 2;
    t.totkb = 10;
    // Deallocation empties the arrays and zeroes the counts but keeps mxunit, so mxunit does not
    // tell whether the arrays exist.
    qx::type_intfil::deallocate_intfil(t);
    EXPECT_TRUE(t.unit.empty() && t.fname.empty());
    EXPECT_EQ(t.nunit, 0);
    EXPECT_EQ(t.totkb, 0);
    EXPECT_EQ(t.mxunit, 3);
    qx::type_intfil::allocate_intfil(t, -4);
    EXPECT_EQ(t.mxunit, 0);
}

TEST_F(FileSpecGroup, ReadsEntries) {
    // The fields change order between the entries and may have blanks around the equals sign. The
    // commented and the empty line add no entry, hence nunit = 2.
    const std::string out = read("$title\n$scfintunit  per host\n"
                                 "   unit = 30  size=0  file=twoint\n"
                                 "# unit=31 size=9 file=old\n\n"
                                 "size=500 file = /scratch/tw2 type=raw unit=31\n"
                                 "$end\n");
    EXPECT_EQ(out, "");
    ASSERT_EQ(rec.nunit, 2);
    EXPECT_EQ(rec.unit[0], 30);
    EXPECT_EQ(rec.size[0], 0);
    EXPECT_EQ(rec.fname[0], qx::pad_to("twoint", 200));
    EXPECT_EQ(rec.ftype[0], " / unini") << "no type given: the entry keeps its type";
    EXPECT_EQ(rec.unit[1], 31);
    EXPECT_EQ(rec.size[1], 500);
    EXPECT_EQ(rec.fname[1], qx::pad_to("/scratch/tw2", 200));
    EXPECT_EQ(rec.ftype[1], "raw     ");
    EXPECT_EQ(options, qx::pad_to("  per host", 80));
    EXPECT_EQ(rec.unit[2], -1) << "nothing beyond the count";

    // An absent group gives 0 entries, distinct from the -1 of a faulty one, and the count of the
    // previous read does not survive.
    read("$scf\n$end\n");
    EXPECT_EQ(rec.nunit, 0) << "no group";
}

TEST_F(FileSpecGroup, Errors) {
    struct error_case {
        const char* what;
        std::string body;
        std::int64_t needtype;
        std::string printed;
    };
    // Each body breaks one rule. The last type has 9 characters where the field holds 8, and it is
    // refused rather than cut.
    const error_case cases[] = {
        {"missing type", "unit = 30  size=0  file=twoint\n", 1, " missing type specification in "},
        {"missing size", "unit=30 file=twoint\n", 0, " missing size specification in "},
        {"missing file", "size=3\n", 0, " missing file specification in "},
        {"unreadable size", "size=abc file=twoint\n", 0,
         "\n data group $scfintunit is incomprehensible !\n\n"},
        {"type of more than eight characters", "size=1 file=f type=ninechars\n", 0, " is incomprehensible !"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string out = read("$scfintunit\n" + c.body + "$end\n", c.needtype);
        EXPECT_NE(out.find(c.printed), std::string::npos) << out;
        EXPECT_EQ(rec.nunit, -1);
    }
    // Room for two entries makes the third one overflow. The first two stay stored although nunit
    // is -1, so a caller has to test nunit and not the arrays.
    qx::type_intfil::allocate_intfil(rec, 2);
    const std::string out = read("$scfintunit\nsize=1 file=a\nsize=1 file=b\nsize=1 file=c\n$end\n");
    EXPECT_NE(out.find("more than"), std::string::npos) << out;
    EXPECT_NE(out.find("units in"), std::string::npos) << out;
    EXPECT_NE(out.find("$scfintunit"), std::string::npos) << out;
    EXPECT_EQ(rec.nunit, -1);
    EXPECT_EQ(rec.fname.size(), 2u);
    EXPECT_EQ(rec.fname[1], qx::pad_to("b", 200));
}

TEST_F(FileSpecGroup, WritesTheGroupInPlace) {
    write_file("control", "$title\n$scfintunit\n unit=1 size=1 file=old\n$uhf\n$end\n");
    const std::vector<std::string> names = {"twoint", "  twoint2", "gone"};
    // The 0 in active turns the third entry into a comment: # takes the place of the leading
    // blank, so the columns do not move.
    const std::vector<std::int64_t> sizes = {0, 250, 7}, units = {30, 31, 32}, active = {1, 1, 0};
    const std::vector<std::string> types = {"raw", "", ""};
    std::int64_t iunit = qx::file_utils::getunit("control");
    qx::file_utils::open_options opt;
    opt.form = "formatted";
    std::int64_t itmp = qx::file_utils::open_seq("tmp.output", opt);
    // The last of the four flags is 0, so no type is written even though the first entry has one.
    qx::wrtusf("$scfintunit", names, sizes, units, types, 3, 1, 1, 1, 0, "control", iunit, itmp, active);
    qx::file_utils::releaseunit(itmp, "delete");
    qx::file_utils::releaseunit(iunit);
    EXPECT_EQ(read_file("control"), "$title\n$scfintunit\n"
                                    " unit=30       size=0        file=twoint\n"
                                    " unit=31       size=250      file=twoint2\n"
                                    "#unit=32       size=7        file=gone\n"
                                    "$uhf\n$end\n");
    // Spells out the layout of the first entry: fields start at columns 1, 15 and 29 counted from
    // 0, so a slot is 14 wide.
    const std::string line = " unit=30       size=0        file=twoint";
    EXPECT_EQ(line.find("unit=30"), 1u);
    EXPECT_EQ(line.find("size=0"), 15u);
    EXPECT_EQ(line.find("file=twoint"), 29u);

    // Only the type and the name, of a group that was not there: it goes before $end.
    write_file("control", "$title\n$end\n");
    iunit = qx::file_utils::getunit("control");
    itmp = qx::file_utils::open_seq("tmp.output", opt);
    qx::wrtusf("$files", names, sizes, units, types, 1, 1, 0, 0, 1, "control", iunit, itmp, active);
    qx::file_utils::releaseunit(itmp, "delete");
    qx::file_utils::releaseunit(iunit);
    EXPECT_EQ(read_file("control"), "$title\n$files\n type=raw      file=twoint\n$end\n");
}

TEST_F(FileSpecGroup, WrittenGroupReadsBack) {
    const std::vector<std::string> types = {"", ""};
    const std::vector<std::int64_t> active = {1, 1};
    // Starts from a file with $end alone, writes two entries and reads them back into rec. Both
    // units are released before getusf takes the file by name.
    auto write_group = [&](const std::vector<std::string>& names, const std::vector<std::int64_t>& sizes,
                           const std::vector<std::int64_t>& units) {
        write_file("control", "$end\n");
        std::int64_t iunit = qx::file_utils::getunit("control");
        qx::file_utils::open_options opt;
        opt.form = "formatted";
        std::int64_t itmp = qx::file_utils::open_seq("tmp.output", opt);
        qx::wrtusf("$scfintunit", names, sizes, units, types, 2, 1, 1, 1, 0, "control", iunit, itmp, active);
        qx::file_utils::releaseunit(itmp, "delete");
        qx::file_utils::releaseunit(iunit);
        stdout_of([&] { qx::getusf("$scfintunit", rec, 1, 1, 1, 0, options, "control", proc); });
    };
    // A size wider than its 8 columns is written whole.
    write_group({"a/int1", "int2"}, {12, 1234567890123}, {40, 41});
    ASSERT_EQ(rec.nunit, 2);
    EXPECT_EQ(rec.unit[1], 41);
    EXPECT_EQ(rec.size[1], 1234567890123);
    EXPECT_EQ(rec.fname[0], qx::pad_to("a/int1", 200));

    // A number of nine digits fills its slot exactly and still leaves a blank before the next field; a
    // name of 80 characters after unit and size reads back whole.
    const std::string long_name(80, 'n');
    write_group({"int9", long_name}, {123456789, 5}, {123456789, 42});
    // The label unit= and nine digits make 14 characters, a full slot. The writer leaves the next
    // slot blank, so size starts at column 29 instead of 15.
    const std::string line = " unit=123456789              size=123456789              file=int9\n";
    EXPECT_NE(read_file("control").find("\n" + line), std::string::npos) << read_file("control");
    ASSERT_EQ(rec.nunit, 2);
    EXPECT_EQ(rec.unit[0], 123456789);
    EXPECT_EQ(rec.size[0], 123456789);
    EXPECT_EQ(rec.fname[0], qx::pad_to("int9", 200));
    EXPECT_EQ(rec.unit[1], 42);
    EXPECT_EQ(rec.fname[1], qx::pad_to(long_name, 200));
}

} // namespace

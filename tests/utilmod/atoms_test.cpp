// The $atoms group: written back and read again, and the reader's error paths.
#include "utilib/file_utils.hpp"
#include "utilib/quit.hpp"
#include "utilib/text.hpp"
#include "utilmod/atoms_io.hpp"

#include "test_util.hpp"

#include <gtest/gtest.h>

#include <cctype>

using namespace qx;
using qx_test::read;
using qx_test::workdir;
using qx_test::write;

namespace {

const std::vector<std::string> symbols = {"c", "o", "c", "h", "h"};

atoms_data read_atoms(std::int64_t& ierror, std::string* out = nullptr,
                      const std::vector<std::string>& atsym = symbols) {
    atoms_data d;
    d.prepare(5);
    std::int64_t iprlev = 0;
    ierror = 0;
    testing::internal::CaptureStdout();
    ratdat(iprlev, atsym, "control", d, ierror, 6);
    const std::string o = testing::internal::GetCapturedStdout();
    if (out) *out = o;
    return d;
}

void write_atoms(atoms_data& d) {
    std::int64_t scr = file_utils::open_seq("temp.scr", {.form = "formatted"});
    wratoms("control", d, symbols, scr);
    file_utils::releaseunit(scr, "delete");
}

std::string name_of(atoms_data& d, atoms_kind k, std::int64_t atom) {
    const std::int64_t i = d.idx(k)[std::size_t(atom)];
    return i < 0 ? "<unset>" : std::string(trim_right(d.list(k).names[std::size_t(i)]));
}

TEST(Atoms, WrittenGroupReadsBackUnchanged) {
    workdir w("atoms");
    // A nickname running past the columns of the usual option line (its line "   cbas=..." is 80
    // characters, as long as a line allows) still reads back whole.
    const std::string longname = "h a-very-long-nickname-running-past-the-usual-columns-of-the-group-xxxxx";
    write("control", "$title\n$atoms\n"
                     "c  1,3 \\\n   basis =c def2-SVP \\\n   jbas  =c universal \\\n   nbas  =c nuc-basis\n"
                     "o  2 \\\n   basis =o def2-TZVP \\\n   ecp   =o fake-ecp \\\n   charge= 7.5 \\\n"
                     "   mass  = 17.0 \\\n   ncisotope= 17 \\\n   gyromag= -3.6\n"
                     "h  4-5 \\\n   basis =h def2-SVP \\\n   cbas=" +
                         longname + "\n$end\n");
    std::int64_t err = 0;
    atoms_data d1 = read_atoms(err);
    ASSERT_EQ(err, 0);
    EXPECT_EQ(name_of(d1, atoms_kind::nbas, 1), "c nuc-basis");
    EXPECT_EQ(name_of(d1, atoms_kind::cbas, 4), longname);
    EXPECT_EQ(d1.atchg[2], 7.5);
    write_atoms(d1);
    const std::string once = read("control");
    atoms_data d2 = read_atoms(err);
    ASSERT_EQ(err, 0) << once;
    for (int k = 0; k < n_name_kinds; ++k)
        for (std::int64_t a = 1; a <= 5; ++a)
            EXPECT_EQ(name_of(d2, atoms_kind(k), a), name_of(d1, atoms_kind(k), a))
                << "kind " << k << " atom " << a << "\n"
                << once;
    for (std::int64_t a = 1; a <= 5; ++a) {
        const auto i = std::size_t(a);
        EXPECT_EQ(std::abs(d2.igrpat[i]), std::abs(d1.igrpat[i])); // the writer marks the atoms it wrote
        EXPECT_EQ(d2.ichgset[i], d1.ichgset[i]);
        EXPECT_EQ(d2.atchg[i], d1.atchg[i]);
        EXPECT_EQ(d2.imasset[i], d1.imasset[i]);
        EXPECT_EQ(d2.atmass[i], d1.atmass[i]);
        EXPECT_EQ(d2.iisoset[i], d1.iisoset[i]);
        EXPECT_EQ(d2.atiso[i], d1.atiso[i]);
        EXPECT_EQ(d2.igyroset[i], d1.igyroset[i]);
        EXPECT_EQ(d2.atgyro[i], d1.atgyro[i]);
    }
    EXPECT_EQ(d2.atmass[2], 17.0);
    EXPECT_EQ(d2.atiso[2], 17);
    EXPECT_EQ(d2.atgyro[2], -3.6);
    // the group stays where it was, and writing it again changes nothing
    EXPECT_EQ(once.substr(0, 14), "$title\n$atoms\n");
    write_atoms(d2);
    EXPECT_EQ(read("control"), once);
}

// The written layout: one entry per group in the order of its first atom, the list compacted, every line
// but the entry's last padded to column 79 with the continuation mark in column 80, "none" for an index 0,
// the value lines in their fields; without an old group the new one stands just before "$end".
TEST(Atoms, WrittenLayoutBeforeTheEnd) {
    workdir w("atoms_layout");
    const std::vector<std::string> syms = {"c", "c", "c", "h", "c"};
    write("control", "$atoms\nc 1-3,5 \\\n   basis =c def2-SVP \\\n   cbas  =none \\\n   charge= 5.5\n"
                     "h 4 \\\n   basis =h def2-SVP \\\n   ncisotope= 2 \\\n   gyromag= -3.5\n$end\n");
    std::int64_t err = 0;
    atoms_data d = read_atoms(err, nullptr, syms);
    ASSERT_EQ(err, 0);
    write("control", "$title\nx\n$end\n");
    std::int64_t scr = file_utils::open_seq("temp.scr", {.form = "formatted"});
    wratoms("control", d, syms, scr);
    file_utils::releaseunit(scr, "delete");
    auto cont = [](std::string l) { return pad_to(l, 79) + "\\\n"; };
    const std::string want = "$title\nx\n$atoms\n" + cont("c  1-3,5") + cont("   basis =c def2-SVP") +
                             cont("   cbas  =none") + "   charge=  5.50000000\n" + cont("h  4") +
                             cont("   basis =h def2-SVP") + cont("   ncisotope=     2") +
                             "   gyromag=    -3.500000000\n$end\n";
    EXPECT_EQ(read("control"), want);
}

// An atom list longer than columns 4 to 78 goes on over lines that start with three blanks, each with the
// continuation mark in column 80, and reads back to the same groups.
TEST(Atoms, LongAtomListContinues) {
    workdir w("atoms_long");
    std::vector<std::string> syms;
    for (int a = 1; a <= 80; ++a)
        syms.push_back(a % 2 ? "c       " : "h       ");
    write("control", "$atoms\nc basis=c a\nh basis=h b\n$end\n");
    std::string said;
    auto read80 = [&](std::int64_t& ierror) {
        atoms_data d;
        d.prepare(80);
        std::int64_t iprlev = 0;
        ierror = 0;
        testing::internal::CaptureStdout();
        ratdat(iprlev, syms, "control", d, ierror, 6);
        said = testing::internal::GetCapturedStdout();
        return d;
    };
    std::int64_t err = 0;
    atoms_data d1 = read80(err);
    ASSERT_EQ(err, 0) << said;
    std::int64_t scr = file_utils::open_seq("temp.scr", {.form = "formatted"});
    wratoms("control", d1, syms, scr);
    file_utils::releaseunit(scr, "delete");
    const std::string text = read("control");
    std::vector<std::string> lines;
    for (std::size_t b = 0, e; b < text.size(); b = e + 1) {
        e = text.find('\n', b);
        lines.push_back(text.substr(b, e - b));
    }
    ASSERT_GE(lines.size(), 4u) << text;
    EXPECT_EQ(lines[1].substr(0, 5), "c  1,") << text;
    EXPECT_EQ(lines[2].substr(0, 3), "   ") << text;
    EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(lines[2][3]))) << text;
    for (std::size_t k = 1; k <= 2; ++k) {
        ASSERT_EQ(lines[k].size(), 80u) << text;
        EXPECT_EQ(lines[k][79], '\\');
        EXPECT_EQ(lines[k][78], ' ');
    }
    atoms_data d2 = read80(err);
    ASSERT_EQ(err, 0) << text;
    for (std::int64_t a = 1; a <= 80; ++a) {
        EXPECT_EQ(std::abs(d2.igrpat[std::size_t(a)]), std::abs(d1.igrpat[std::size_t(a)])) << a;
        EXPECT_EQ(name_of(d2, atoms_kind::basis, a), a % 2 ? "c a" : "h b") << a;
    }
}

TEST(Atoms, NicknameFillingTheLineStillLetsTheEntryContinue) {
    workdir w("atoms_full_line");
    // "basis=" and this nickname fill the reader's 80 columns: no continuation mark fits after them, so
    // the options written after the basis must not be cut off from the entry.
    const std::string full = "c " + std::string(72, 'x');
    write("control", "$atoms\nc  1,3 \\\n   jbas=c universal \\\nbasis=" + full +
                         "\no  2 \\\n   basis =o def2-SVP\nh  4-5 \\\n   basis =h def2-SVP\n$end\n");
    std::int64_t err = 0;
    atoms_data d1 = read_atoms(err);
    ASSERT_EQ(err, 0);
    ASSERT_EQ(name_of(d1, atoms_kind::basis, 3), full);
    write_atoms(d1);
    const std::string once = read("control");
    for (std::size_t b = 0, e; b < once.size(); b = e + 1) {
        e = once.find('\n', b);
        EXPECT_LE(e - b, 80u) << once;
    }
    atoms_data d2 = read_atoms(err);
    ASSERT_EQ(err, 0) << once;
    for (std::int64_t a = 1; a <= 5; ++a) {
        EXPECT_EQ(name_of(d2, atoms_kind::basis, a), name_of(d1, atoms_kind::basis, a)) << once;
        EXPECT_EQ(name_of(d2, atoms_kind::jbas, a), name_of(d1, atoms_kind::jbas, a)) << once;
    }
}

// Atom lists with commas and blanks around "-", an unknown option that blanks its line's atom list, the
// ECP list of the two readers, "none" as a basis, and continuation lines taken as they stand.
TEST(Atoms, ListsOptionsAndContinuations) {
    workdir w("atoms_lists");
    write("control", "$atoms\nc 1, 3 basis=c a ecp=c e\no 2 basis=none ecp=c e\nh 4 - 5 basis=h b\n$end\n");
    std::int64_t err = 0;
    atoms_data d = read_atoms(err);
    ASSERT_EQ(err, 0);
    EXPECT_EQ(d.igrpat, (std::vector<std::int64_t>{0, 1, 2, 1, 4, 4}));
    EXPECT_EQ(d.idx(atoms_kind::basis)[2], 0);
    EXPECT_EQ(d.list(atoms_kind::ecp).count, 2); // one entry per line with "ecp="
    {
        atoms_data a;
        a.prepare(5);
        std::int64_t iprlev = 0;
        testing::internal::CaptureStdout();
        atodef(iprlev, symbols, "control", a, err, 6);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(a.list(atoms_kind::ecp).count, 1); // looked up
        EXPECT_EQ(a.idx(atoms_kind::ecp)[2], 1);
    }

    // "foo=" is unknown: the line is blanked with its list, so the entry takes both carbon atoms (the
    // structure's symbols are 8 characters wide)
    std::string out;
    const std::vector<std::string> wide = {"c       ", "o       ", "c       ", "h       ", "h       "};
    write("control", "$atoms\nc 1 foo=1 basis=c a\no 2 basis=o a\nh basis=h a\n$end\n");
    d = read_atoms(err, &out, wide);
    EXPECT_EQ(err, 0) << out;
    EXPECT_EQ(d.igrpat[1], 1);
    EXPECT_EQ(d.igrpat[3], 1);

    // A continuation line is read as it stands: "$" after blanks does not end the group
    write("control", "$atoms\nc basis=c a\no basis=o a \\\n  $x\nh basis=h a\n$end\n");
    d = read_atoms(err, &out, wide);
    EXPECT_EQ(err, 1);
    EXPECT_NE(out.find(" $atoms : cannot recognize atomic index list "), std::string::npos) << out;
    EXPECT_EQ(out.find("MISSING BASIS SET SPECIFICATIONS"), std::string::npos) << out;
}

TEST(Atoms, ReaderErrors) {
    workdir w("atoms_err");
    const char* cases[] = {
        "$atoms\nc 1,3\n   basis =c def2-SVP\no 2\n   basis =\n$end\n", // an option without its value
        "$atoms\nc 1-3\n   basis =c def2-SVP\n$end\n",                  // atom 2 is an o
        "$atoms\nc 1,9\n   basis =c def2-SVP\n$end\n",                  // no atom 9
        // the last entry asks for a continuation the group does not have: its atoms stay unassigned
        "$atoms\nc 1,3 \\\n   basis =c def2-SVP\no 2 \\\n   basis =o def2-SVP\nh 4-5 \\\n$end\n",
    };
    for (const char* text : cases) {
        write("control", text);
        std::int64_t err = 0;
        std::string out;
        try {
            read_atoms(err, &out);
        } catch (const fatal&) {
            err = -100;
        }
        EXPECT_NE(err, 0) << text << out;
    }
}

} // namespace

namespace {

enum class which { ratdat, atodef, jbas };

// One read of the group by the reader a caller uses: its error flag, its messages and its tables.
struct read_run {
    std::int64_t ierror = 0;
    std::string out;
    atoms_data d;
};

read_run run_reader(which r, const std::vector<std::string>& atsym,
                    const std::vector<std::int64_t>& map = {}) {
    read_run x;
    x.d.prepare(std::int64_t(atsym.size()));
    std::int64_t iprlev = 0;
    testing::internal::CaptureStdout();
    if (r == which::ratdat)
        ratdat(iprlev, atsym, "control", x.d, x.ierror, 6, map);
    else if (r == which::atodef)
        atodef(iprlev, atsym, "control", x.d, x.ierror, 6, map.empty() ? 1 : 2, map);
    else
        atoaux(iprlev, atsym, "control", x.d, "jbas", x.ierror, 6, map.empty() ? 1 : 2, map);
    x.out = testing::internal::GetCapturedStdout();
    return x;
}

// Free-format lines space their numbers freely: compare them with every run of blanks made one.
std::string squeezed(const std::string& s) {
    std::string r;
    for (char c : s)
        if (!(c == ' ' && !r.empty() && r.back() == ' ')) r += c;
    return r;
}

// How the readers take the group apart: entries by element symbol alone, lists with commas and ranges, the
// end of reading once every atom is assigned, the atom map, the element check of nicknames, what ends a
// nickname, the print level from "?", and the messages of a broken group.
TEST(Atoms, ReaderCases) {
    // the structure's symbols are 8 characters wide
    const std::vector<std::string> seven = {"c       ", "c       ", "o       ", "h       ",
                                            "c       ", "c       ", "c       "};
    const std::vector<std::string> three = {"c       ", "o       ", "c       "};
    const std::vector<std::string> qx = {"q       ", "x       "};
    struct row {
        const char* what;
        which reader;
        std::string group;
        const std::vector<std::string>* atsym;
        std::vector<std::int64_t> map;
        std::int64_t ierror;
        std::vector<std::string> printed, absent; // squeezed output; printed with a leading "=" as it stands
        std::vector<std::int64_t> igrpat;         // from atom 1; empty: not checked
        std::vector<std::string> basis; // basis nickname of each atom ("-" undefined); empty: not checked
    };
    const row rows[] = {
        {"a group without entries",
         which::ratdat,
         "$atoms\n$end\n",
         &three,
         {},
         1,
         {" W A R N I N G : MISSING BASIS SET SPECIFICATIONS\n", " FOR 3 ATOMS IN $atoms !\n",
          " BE SURE TO ADD THE MISSING SPECIFICATIONS !\n"},
         {},
         {0, 0, 0},
         {"-", "-", "-"}},
        {"the two other readers end that warning with a blank",
         which::atodef,
         "$atoms\n$end\n",
         &three,
         {},
         1,
         {" W A R N I N G : MISSING BASIS SET SPECIFICATIONS \n"},
         {},
         {},
         {}},
        {"an element symbol alone takes the atoms not yet assigned",
         which::ratdat,
         "$atoms\nc 1 basis=c a\nc basis=c b\no basis=o a\n$end\n",
         &three,
         {},
         0,
         {"= W A R N I N G : ATOM NR.  1c  MAY BE REFERENCED TWICE\n",
          " W A R N I N G : ATOM NR. 1c MAY BE REFERENCED TWICE\n IN DATA GROUP $atoms.\n"
          " THE FIRST REFERENCE WILL BE USED !\n"},
         {},
         {1, 2, 3},
         {"c a", "o a", "c b"}},
        {"commas, blanks around '-' and a range",
         which::ratdat,
         "$atoms\nc 1,2 5 - 7 basis=c a\no 3 basis=o a\nh 4 basis=h a\n$end\n",
         &seven,
         {},
         0,
         {},
         {},
         {1, 1, 3, 4, 1, 1, 1},
         {"c a", "c a", "o a", "h a", "c a", "c a", "c a"}},
        {"a descending range",
         which::ratdat,
         "$atoms\nc 7-5 basis=c a\n$end\n",
         &seven,
         {},
         1,
         {" $atoms : cannot recognize atomic index list \n"},
         {"MISSING BASIS"},
         {},
         {}},
        {"a backslash glued to the last number",
         which::ratdat,
         "$atoms\nc 1,2\\\n basis=c a\n$end\n",
         &seven,
         {},
         1,
         {" $atoms : cannot recognize atomic index list \n"},
         {},
         {},
         {}},
        {"once every atom is assigned the rest is not read",
         which::ratdat,
         "$atoms\nc basis=c a\no basis=o a\n& broken\nc 1 basis=c x\n$end\n",
         &three,
         {},
         0,
         {},
         {"continuation", "TWICE"},
         {1, 2, 1},
         {"c a", "o a", "c a"}},
        {"an entry whose numbers the map drops is ignored with its options",
         which::ratdat,
         "$atoms\no 2 basis=o x\nc basis=c a\no basis=o a\n$end\n",
         &three,
         {1, -1, 3},
         0,
         {},
         {},
         {1, 2, 1},
         {"c a", "o a", "c a"}},
        {"a q atom is never warned about its nickname, an x atom is",
         which::ratdat,
         "$atoms\nq 1 basis=h a\nx 2 basis=h a\n$end\n",
         &qx,
         {},
         0,
         {"\n W A R N I N G : BASIS SET NICKNAME h a DOES NOT CONTAIN ATOMIC SYMBOL x !\n\n"},
         {"SYMBOL q"},
         {1, 2},
         {"h a", "h a"}},
        {"ecp=none is an ECP nickname like any other",
         which::ratdat,
         "$atoms\nc basis=c a ecp=none\no basis=none\n$end\n",
         &three,
         {},
         0,
         {"\n W A R N I N G : ECP NICKNAME none DOES NOT CONTAIN ATOM SYMBOL c !\n\n"},
         {"BASIS SET NICKNAME"},
         {1, 2, 1},
         {"c a", "none", "c a"}},
        {"ratdat ends a basis nickname at the next option",
         which::ratdat,
         "$atoms\nc basis=c a jbas=c j\no basis=o a jbas=o j\n$end\n",
         &three,
         {},
         0,
         {},
         {},
         {1, 2, 1},
         {"c a", "o a", "c a"}},
        {"atodef takes the rest of the line as the basis nickname",
         which::atodef,
         "$atoms\nc basis=c a jbas=c j\no basis=o a jbas=o j\n$end\n",
         &three,
         {},
         0,
         {},
         {},
         {1, 2, 1},
         {"c a jbas=c j", "o a jbas=o j", "c a jbas=c j"}},
        {"an atom list after an option another reader knows is lost to atoaux",
         which::jbas,
         "$atoms\nc 1 basis=c a jbas=c j\nc 3 jbas=c k\no jbas=o j\n$end\n",
         &three,
         {},
         0,
         {"= W A R N I N G : ATOM NR.  3c  MAY BE REFERENCED TWICE\n"},
         {},
         {1, 2, 1},
         {"c j", "o j", "c j"}},
        {"an entry without the reader's own option",
         which::jbas,
         "$atoms\nc basis=c a\no jbas=o j\n$end\n",
         &three,
         {},
         1,
         {"\n MISSING BASIS SET SPECIFICATION(S) IN $atoms \n BE SURE TO ADD THE REMAINING BASIS SETS !\n\n"},
         {"W A R N I N G : MISSING BASIS SET SPECIFICATIONS"},
         {1, 2, 1},
         {"-", "o j", "-"}},
        {"two '?' print the tables",
         which::ratdat,
         "$atoms ??\nc basis=c a cbas=c ri\no basis=o a\n$end\n",
         &three,
         {},
         0,
         {" starting with $atoms \n", " ecp : used for total 0 centers\n", " atom basis set nickname \n",
          "\n 1 c c a\n 2 o o a\n 3 c c a\n", " atom cbasis set nickname \n",
          "\n 1 c c ri\n 2 o undefined\n"},
         {},
         {},
         {}},
        {"a continuation line where an entry must begin",
         which::ratdat,
         "$atoms\n&c 1 basis=c a\n$end\n",
         &three,
         {},
         1,
         {" $atoms : continuation line unexpected \n&c 1 basis=c a\n check syntax of file control\n"},
         {},
         {},
         {}},
        // An "=" with nothing after it: the reader stops with the line; the error flag is raised, so that the
        // caller stops too instead of going on with the atoms of this and every later entry unassigned.
        {"an option without its value on the first line of an entry",
         which::ratdat,
         "$atoms\nc 1 basis=\n$end\n",
         &three,
         {},
         1,
         {" error in <rembl> :\nc 1 basis=\n"},
         {},
         {},
         {}},
        {"an option without its value on a continuation line",
         which::atodef,
         "$atoms\nc 1 \\\n  basis =\n$end\n",
         &three,
         {},
         1,
         {" ERROR IN <rembl> !\n  basis =\n"},
         {},
         {},
         {}},
        {"a first word longer than a symbol",
         which::ratdat,
         "$atoms\ncarbon 1 basis=c a\n$end\n",
         &three,
         {},
         1,
         {" $atoms : no element symbol specified \ncarbon 1 basis=c a\n"},
         {},
         {},
         {}},
        {"an unknown element",
         which::atodef,
         "$atoms\nzz 1 basis=c a\n$end\n",
         &three,
         {},
         1,
         {" $atoms : illegal atom symbol \nzz 1 basis=c a\n"},
         {},
         {},
         {}},
        {"a charge that is no number",
         which::ratdat,
         "$atoms\nc 1 basis=c a charge=abc\n$end\n",
         &three,
         {},
         1,
         {" $atoms : missing charge in charge= \n"},
         {},
         {},
         {}},
        {"a nuclear basis on a classical atom is told; each kind names itself in the element check",
         which::ratdat,
         "$atoms\nc basis=c a nbas=c n jkbas=o k cabs=o x\no basis=o a\n$end\n",
         &three,
         {},
         0,
         {" warning: assigning nuclear basis to \n classical atom with charge /= 0 \n",
          "\n W A R N I N G : KBAS NICKNAME o k DOES NOT CONTAIN ATOM SYMBOL c !\n\n",
          "\n W A R N I N G : CABS NICKNAME o x DOES NOT CONTAIN ATOM SYMBOL c !\n\n"},
         {"NBAS NICKNAME"},
         {1, 2, 1},
         {"c a", "o a", "c a"}},
        {"atodef words the element check of its basis nickname as the basis",
         which::atodef,
         "$atoms\nc basis=o a\no basis=o a\n$end\n",
         &three,
         {},
         0,
         {"\n W A R N I N G : BASIS SET NICKNAME o a DOES NOT CONTAIN ATOMIC SYMBOL c !\n\n"},
         {},
         {},
         {"o a", "o a", "o a"}},
        {"no $atoms group",
         which::atodef,
         "$coord\n$end\n",
         &three,
         {},
         1,
         {" data block $atoms is missing ! \n"},
         {},
         {},
         {}},
    };
    for (const row& r : rows) {
        workdir w("atoms_cases");
        write("control", r.group);
        read_run x = run_reader(r.reader, *r.atsym, r.map);
        const std::string out = squeezed(x.out);
        EXPECT_EQ(x.ierror, r.ierror) << r.what << "\n" << x.out;
        for (const std::string& p : r.printed) {
            const bool exact = p[0] == '=';
            const std::size_t at = exact ? x.out.find(p.substr(1)) : out.find(squeezed(p));
            EXPECT_NE(at, std::string::npos) << r.what << ": " << p << "\n" << x.out;
        }
        for (const std::string& a : r.absent)
            EXPECT_EQ(out.find(a), std::string::npos) << r.what << ": " << a << "\n" << x.out;
        for (std::size_t i = 0; i < r.igrpat.size(); ++i)
            EXPECT_EQ(x.d.igrpat[i + 1], r.igrpat[i]) << r.what << " atom " << i + 1;
        for (std::size_t i = 0; i < r.basis.size(); ++i) {
            const std::string got = name_of(x.d, atoms_kind::basis, std::int64_t(i + 1));
            EXPECT_EQ(got == "<unset>" ? "-" : got, r.basis[i]) << r.what << " atom " << i + 1;
        }
    }
}

// The ECP list: ratdat keeps one entry per entry line with "ecp=", atodef looks the nicknames up; "none" as
// an ECP is stored as a nickname.
TEST(Atoms, EcpListsOfTheTwoReaders) {
    workdir w("atoms_ecp");
    const std::vector<std::string> three = {"c       ", "o       ", "c       "};
    write("control", "$atoms\nc 1 basis=c a ecp=c e\no basis=o a ecp=none\nc 3 basis=c a ecp=c e\n$end\n");
    read_run r = run_reader(which::ratdat, three);
    ASSERT_EQ(r.ierror, 0) << r.out;
    EXPECT_EQ(r.d.list(atoms_kind::ecp).count, 3);
    EXPECT_EQ(r.d.idx(atoms_kind::ecp), (std::vector<std::int64_t>{0, 1, 2, 3}));
    EXPECT_EQ(name_of(r.d, atoms_kind::ecp, 2), "none");
    read_run a = run_reader(which::atodef, three);
    ASSERT_EQ(a.ierror, 0) << a.out;
    EXPECT_EQ(a.d.list(atoms_kind::ecp).count, 2);
    EXPECT_EQ(a.d.idx(atoms_kind::ecp), (std::vector<std::int64_t>{0, 1, 2, 1}));
}

// atoaux reads its own option and the litmax lines, the n-th litmax line of the group for basis type n; the
// types no litmax line reaches keep 10.
TEST(Atoms, AuxiliaryReaderAndLitmax) {
    workdir w("atoms_aux");
    const std::vector<std::string> three = {"c       ", "o       ", "c       "};
    write("control", "$atoms\nc 1,3 \\\n   jbas =c j \\\n   litmax=3\no 2 \\\n   jbas =o j\n$end\n");
    read_run r = run_reader(which::jbas, three);
    ASSERT_EQ(r.ierror, 0) << r.out;
    EXPECT_EQ(name_of(r.d, atoms_kind::basis, 1), "c j");
    EXPECT_EQ(name_of(r.d, atoms_kind::basis, 2), "o j");
    EXPECT_EQ(r.d.litval[1], 3);
    EXPECT_EQ(r.d.litval[2], 10);
}

} // namespace

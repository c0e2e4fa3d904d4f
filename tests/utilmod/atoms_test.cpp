// The $atoms group: written back and read again, and the reader's error paths.
#include "utilib/file_utils.hpp"
#include "utilib/quit.hpp"
#include "utilib/text.hpp"
#include "utilmod/atoms_io.hpp"

#include "test_util.hpp"

#include <gtest/gtest.h>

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

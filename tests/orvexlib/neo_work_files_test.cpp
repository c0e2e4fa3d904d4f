// Naming, placing, opening and removal of the work files of the nuclear-electronic SCF.
#include "orvexlib/neo_work_files.hpp"
#include "scf_side_support.hpp"

#include "utilib/file_utils.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/text.hpp"
#include "utilib/tmpdirs.hpp"
#include "utilmod/scratch_files.hpp"

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using namespace scf_side_test;

// Declared after the workdir in the tests that use it, so it is destroyed first: the units are
// closed and the temporary-directory state is reset while the workdir object still exists, also
// when an expectation failed.
struct closes_work_units {
    ~closes_work_units() {
        for (std::int64_t u : qx::neo_work_units) {
            // After neormscfl the units are closed already, so the state is asked first and a
            // closed unit is passed over.
            if (qx::fio::inquire_unit(u).opened) {
                qx::fio::close(u);
            }
        }
        qx::tmpdirs::reset();
    }
};

TEST(Neoorvexil, NamesGoToTheTemporaryDirectoryAndTheSixUnitFilesOpen) {
    workdir wd;
    closes_work_units guard;
    read_scratch_table(wd, "");
    // The directory has to be set before neoorvexil runs, since the names it hands out begin with
    // that directory.
    use_tmpdir(wd.path() / "tmp");
    qx::neo_work_files n;
    const std::string out = stdout_of([&] { qx::neoorvexil(true, qx::neo_work_units, n, 5, 1, -1); });
    // the run's own directory inside $tmpdir
    const std::string tmp(qx::tmpdirs::directory(1));
    EXPECT_TRUE(tmp.starts_with((wd.path() / "tmp").string() + "/quivr-run-")) << tmp;
    // This list and keys run in parallel, and their first six entries also follow the order of
    // neo_work_units. Moving an entry in one of them breaks the pairing in the loops below.
    const std::string* all[] = {&n.dens,      &n.nucdens,   &n.fock,   &n.nucfock,  &n.mixefock, &n.mixnfock,
                                &n.dfock,     &n.nucdfock,  &n.mixedfock, &n.mixndfock, &n.ddens,  &n.nucddens,
                                &n.errvec,    &n.nucerrvec, &n.oldfock, &n.nucoldfock};
    const char* keys[] = {"dens",      "nucdens", "fock",  "nucfock",  "mixefock",  "mixnfock",
                          "dfock",     "nucdfock", "mixedfock", "mixndfock", "ddens", "nucddens",
                          "errvec",    "nucerrvec", "oldfock", "nucoldfock"};
    // Directory and key are joined without a separator, so the slash between them has to be the
    // last character of tmp.
    for (std::size_t k = 0; k < 16; ++k) EXPECT_EQ(*all[k], tmp + keys[k]);
    for (std::size_t k = 0; k < 6; ++k) {
        EXPECT_TRUE(qx::fio::inquire_unit(qx::neo_work_units[k]).opened) << keys[k];
        EXPECT_TRUE(fs::exists(tmp + keys[k])) << keys[k];
    }
    // The seventh to sixteenth names are handed out without a unit; ddens stands for them here and
    // must not exist yet.
    EXPECT_FALSE(fs::exists(tmp + "ddens"));
    // the scratch-file table of orvex has no entries for the two mixed scratch files
    EXPECT_TRUE(has(out, "\n WARNING : cannot change filename for -mixedfock-\n")) << out;
    EXPECT_TRUE(has(out, "\n WARNING : cannot change filename for -mixndfock-\n")) << out;
    EXPECT_FALSE(has(out, "-nucdfock-")) << out;
    EXPECT_TRUE(has(out, "\n n-part mixed matrices ---> file = mixnfock\n\n")) << out;
    EXPECT_TRUE(has(out, "\n DIIS nuclear error vectors  ---> file = nucerrvec\n\n")) << out;
}

TEST(Neoorvexil, ANameWithADirectoryIsRefusedAndDiisOffLeavesItsNamesAlone) {
    workdir wd;
    closes_work_units guard;
    const fs::path elsewhere = wd.path() / "elsewhere";
    fs::create_directories(elsewhere);
    // The file gets contents so that an open that replaced it would show in the last check.
    std::ofstream(elsewhere / "precious") << "keep me\n";
    read_scratch_table(wd, "$scratch files\n   orvex  nucfock  " + (elsewhere / "precious").string() +
                               "\n   orvex  fock  myfock\n");
    qx::neo_work_files n;
    // The last argument of neoorvexil is 0 in this test, and this marker must then survive. With
    // -1, as in the test above, errvec is filled in.
    n.errvec = "untouched";
    const std::string out = stdout_of([&] { qx::neoorvexil(true, qx::neo_work_units, n, 5, 0, 0); });
    EXPECT_EQ(n.nucfock, "nucfock");
    EXPECT_EQ(n.fock, "fock") << "a bare name gives way to the key";
    EXPECT_TRUE(has(out, " holds a directory and is refused")) << out;
    EXPECT_FALSE(has(out, "---> file")) << "debug level 0 lists nothing";
    EXPECT_EQ(n.errvec, "untouched");
    EXPECT_EQ(read_file(elsewhere / "precious"), "keep me\n");
}

TEST(Neormscfl, LeavesNoneOfTheSixteenFiles) {
    workdir wd;
    closes_work_units guard;
    read_scratch_table(wd, "");
    qx::neo_work_files n;
    stdout_of([&] { qx::neoorvexil(true, qx::neo_work_units, n, 5, 0, -1); });
    // The names are set, but no file was made for these four. They stay absent, so the removal
    // below also meets names without a file.
    for (const std::string* f : {&n.dfock, &n.nucdfock, &n.mixedfock, &n.mixndfock}) EXPECT_FALSE(fs::exists(*f));
    for (const std::string* f : {&n.ddens, &n.nucddens, &n.errvec, &n.nucerrvec, &n.oldfock, &n.nucoldfock}) {
        std::ofstream(*f) << "x";
    }
    // The integral table names just twoint; its companion twoint.key must go with it.
    std::ofstream("twoint") << "x";
    std::ofstream("twoint.key") << "x";
    qx::intfil table;
    table.nunit = 1;
    table.fname = {"twoint"};
    table.unit = {30};
    stdout_of([&] { qx::neormscfl(0, "oneint", true, table, -1, 1, qx::neo_work_units, n, 5); });
    for (const char* f : {"dens", "nucdens", "fock", "nucfock", "mixefock", "mixnfock", "dfock", "nucdfock",
                          "mixedfock", "mixndfock", "ddens", "nucddens", "errvec", "nucerrvec", "oldfock",
                          "nucoldfock", "twoint", "twoint.key"}) {
        EXPECT_FALSE(fs::exists(f)) << f;
    }
    for (std::int64_t u : qx::neo_work_units) EXPECT_FALSE(qx::fio::inquire_unit(u).opened) << u;
}

} // namespace

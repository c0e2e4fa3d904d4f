// Naming, opening and removal of the SCF work files.
#include "orvexlib/scf_work_files.hpp"
#include "scf_side_support.hpp"

#include "utilib/file_utils.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/text.hpp"
#include "utilib/tmpdirs.hpp"
#include "utilmod/scratch_files.hpp"

#include <filesystem>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace scf_side_test;

// Cleanup for tests that call orvexil. Every test that uses it declares it after its workdir, and
// since locals are destroyed in reverse order, the units are closed and the temporary directory
// setting is reset while the workdir object still exists. As a destructor it also runs when an
// ASSERT leaves the test early, so the next test does not inherit connected units.
struct closes_work_units {
    ~closes_work_units() {
        qx::fio::close(qx::density_work_unit);
        qx::fio::close(qx::fock_work_unit);
        qx::tmpdirs::reset();
    }
};

TEST(Orvexil, DefaultNamesAreTheKeysAndDensFockAreOpen) {
    workdir wd;
    closes_work_units guard;
    read_scratch_table(wd, "");
    qx::scf_work_files names;
    // The last three arguments are the number of DIIS vectors, the debug level and the DIIS
    // switch. Five vectors with switch -1 bring the two DIIS files into use, and level 0 prints
    // nothing.
    const std::string out = stdout_of([&] { qx::orvexil(true, 50, 60, names, 5, 0, -1); });
    EXPECT_EQ(out, "");
    EXPECT_EQ(names.dens, "dens");
    EXPECT_EQ(names.fock, "fock");
    EXPECT_EQ(names.dfock, "dfock");
    EXPECT_EQ(names.ddens, "ddens");
    EXPECT_EQ(names.errvec, "errvec");
    EXPECT_EQ(names.oldfock, "oldfock");
    EXPECT_TRUE(qx::fio::inquire_unit(50).opened);
    EXPECT_TRUE(qx::fio::inquire_unit(60).opened);
    EXPECT_TRUE(fs::exists("dens"));
    EXPECT_TRUE(fs::exists("fock"));
    EXPECT_FALSE(fs::exists("ddens")) << "only dens and fock are opened";
}

// A restart reads the matrices of the earlier run back: opening must not empty the files.
TEST(Orvexil, OpeningKeepsTheMatricesOfAnEarlierRun) {
    workdir wd;
    closes_work_units guard;
    read_scratch_table(wd, "");
    // The earlier run is played by writing the file directly, under the name orvexil gives it with
    // an empty scratch table. It has to be closed again before orvexil connects unit 50 itself.
    qx::fio::open_spec spec;
    spec.file = "dens";
    spec.form = qx::fio::file_form::unformatted;
    ASSERT_EQ(qx::fio::open(50, spec), 0);
    const std::vector<double> m = {1.0, 2.0, 3.0};
    qx::putvec(50, m, 3);
    qx::fio::close(50);
    qx::scf_work_files names;
    qx::orvexil(true, 50, 60, names, 5, 0, -1);
    // Starts as zeros, so the values 1, 2, 3 can only come from the file.
    std::vector<double> back(3, 0.0);
    qx::getvec(50, back, 3);
    EXPECT_EQ(back, m);
}

TEST(Orvexil, ScratchTableChoicesAndTemporaryDirectory) {
    workdir wd;
    closes_work_units guard;
    const fs::path chosen = wd.path() / "elsewhere";
    fs::create_directories(chosen);
    // One entry of each kind: dens gets a name with a directory, which must already exist because
    // orvexil opens the file there, and fock gets a bare name. The remaining keys are not listed
    // and fall back to their defaults.
    read_scratch_table(wd, "$scratch files\n   orvex  dens  " + (chosen / "mydens").string() +
                               "\n   orvex  fock  myfock\n");
    use_tmpdir(wd.path() / "tmp");
    qx::scf_work_files names;
    const std::string out = stdout_of([&] { qx::orvexil(true, 50, 60, names, 5, 1, -1); });
    // the run's own directory inside $tmpdir
    const std::string tmp(qx::tmpdirs::directory(1));
    // Only the beginning of the run directory's name is checked. The expected names below append
    // the key to tmp directly, so tmp has to bring its own trailing separator.
    EXPECT_TRUE(tmp.starts_with((wd.path() / "tmp").string() + "/quivr-run-")) << tmp;
    EXPECT_EQ(names.dens, (chosen / "mydens").string()) << "a name with a directory is used as it stands";
    EXPECT_EQ(names.fock, tmp + "fock") << "a bare name goes to the temporary directory under its key";
    EXPECT_EQ(names.ddens, tmp + "ddens");
    EXPECT_EQ(names.oldfock, tmp + "oldfock");
    EXPECT_TRUE(fs::exists(chosen / "mydens"));
    EXPECT_TRUE(fs::exists(tmp + "fock"));
    // Debug level 1: the description and the name before the temporary directory is put in front.
    EXPECT_TRUE(has(out, "\n density matrices ---> file = " + (chosen / "mydens").string() + "\n\n")) << out;
    // fock shows both stages: the table's myfock is what gets printed, while the file opened is
    // tmp + "fock".
    EXPECT_TRUE(has(out, "\n fock matrices ---> file = myfock\n\n")) << out;
    EXPECT_TRUE(has(out, "\n DIIS error vectors  ---> file = errvec\n\n")) << out;
    EXPECT_TRUE(has(out, "\n fock matrices for DIIS ---> file = oldfock\n\n")) << out;
}

// A key the program's scratch-file table does not know keeps its default name, with a warning.
TEST(Orvexil, UnknownKeyKeepsItsNameWithAWarning) {
    workdir wd;
    read_scratch_table(wd, "$scratch files\n   orvex  dens  mydens\n");
    // A preset value shows that the name is overwritten by the key rather than left alone.
    std::string name = "before";
    const std::string out = stdout_of([&] { qx::name_file(name, "nokey", "no such file", 1); });
    EXPECT_EQ(name, "nokey");
    EXPECT_EQ(out, "\n WARNING : cannot change filename for -nokey-\n\n no such file ---> file = nokey\n\n");
}

TEST(Orvexil, DiisOffOrOneVectorLeavesItsFilesUnnamed) {
    workdir wd;
    closes_work_units guard;
    read_scratch_table(wd, "");
    qx::scf_work_files names;
    names.errvec = "untouched-e";
    names.oldfock = "untouched-o";
    // Debug level 1 would print a line for each DIIS file named, so the missing text shows that
    // switch 0 skips the naming altogether.
    const std::string out = stdout_of([&] { qx::orvexil(true, 50, 60, names, 5, 1, 0); });
    EXPECT_EQ(names.errvec, "untouched-e");
    EXPECT_EQ(names.oldfock, "untouched-o");
    EXPECT_FALSE(has(out, "DIIS"));
    qx::scf_work_files one_vector;
    stdout_of([&] { qx::orvexil(false, 50, 60, one_vector, 1, 0, -1); });
    EXPECT_EQ(one_vector.errvec, "errvec");
    // The switch alone is not enough: with -1 but a single vector the files are not in use, while
    // 1 with two vectors is the smallest case checked that uses them.
    EXPECT_FALSE(qx::diis_files_in_use(-1, 1));
    EXPECT_TRUE(qx::diis_files_in_use(1, 2));
}

// The removal touches only the files in use, each by its exact name.
TEST(Rmscfl, RemovesWorkFilesByExactNameAndKeepsDfock) {
    workdir wd;
    closes_work_units guard;
    read_scratch_table(wd, "");
    qx::scf_work_files names;
    qx::orvexil(true, 50, 60, names, 5, 0, -1);
    // orvexil has created only dens and fock, so the others are made by hand. dens-kept and
    // errvec.old begin with the names of removed files and would be lost if the removal matched by
    // prefix.
    for (const char* f : {"dfock", "ddens", "errvec", "oldfock", "oneint", "dens-kept", "errvec.old"})
        write_file(f, "x");
    qx::intfil none;
    stdout_of([&] { qx::rmscfl(1, "oneint", true, none, -1, 1, 50, 60, names, 5); });
    for (const char* gone : {"dens", "fock", "ddens", "errvec", "oldfock", "oneint"})
        EXPECT_FALSE(fs::exists(gone)) << gone;
    for (const char* kept : {"dfock", "dens-kept", "errvec.old"})
        EXPECT_TRUE(fs::exists(kept)) << kept;
    EXPECT_FALSE(qx::fio::inquire_unit(50).opened);
    EXPECT_FALSE(qx::fio::inquire_unit(60).opened);
}

TEST(Rmscfl, DiisOffAndNoFieldsKeepTheirFiles) {
    workdir wd;
    closes_work_units guard;
    read_scratch_table(wd, "");
    qx::scf_work_files names;
    qx::orvexil(true, 50, 60, names, 5, 0, 0);
    for (const char* f : {"errvec", "oldfock", "oneint"})
        write_file(f, "x");
    qx::intfil none;
    // Here the first argument, the number of fields, is 0, which keeps oneint, and the DIIS switch
    // 0 keeps errvec and oldfock. dens does not depend on either and still goes.
    qx::rmscfl(0, "oneint", true, none, 0, 1, 50, 60, names, 5);
    for (const char* kept : {"errvec", "oldfock", "oneint"})
        EXPECT_TRUE(fs::exists(kept)) << kept;
    EXPECT_FALSE(fs::exists("dens"));
}

// A DIIS file that cannot be opened for writing (here a directory of that name) is left where it is and the
// removal goes on with the rest: the run has finished its work and ends normally.
TEST(Rmscfl, DiisFileThatCannotBeOpenedIsSkipped) {
    workdir wd;
    closes_work_units guard;
    read_scratch_table(wd, "");
    qx::scf_work_files names;
    qx::orvexil(true, 50, 60, names, 5, 0, -1);
    // The subdirectory makes errvec non-empty, so a plain remove could not delete it either.
    fs::create_directories("errvec/inside");
    write_file("oldfock", "x");
    write_file("oneint", "x");
    qx::intfil none;
    const std::string out = stdout_of([&] { qx::rmscfl(1, "oneint", true, none, -1, 1, 50, 60, names, 5); });
    EXPECT_EQ(out, "");
    EXPECT_TRUE(fs::exists("errvec/inside"));
    for (const char* gone : {"dens", "fock", "oldfock", "oneint"})
        EXPECT_FALSE(fs::exists(gone)) << gone;
}

// Kinds 1 and 2 delete the integral files in use, and kind 0 leaves them all. The files and the
// table are made afresh for each kind, because the removal uses them up.
TEST(Rmscfl, IntegralFilesByOperatingSystemKind) {
    // Builds a table with a slot for each name but only the first in_use of them counted in nunit.
    // With three names and in_use 2, twoint3 is present in the table yet lies beyond the count.
    // Names are padded to 200 characters, so the removal has to cope with trailing blanks.
    auto table_of = [](std::vector<std::string> names, std::int64_t in_use) {
        qx::intfil t;
        qx::type_intfil::allocate_intfil(t, std::int64_t(names.size()));
        for (std::size_t k = 0; k < names.size(); ++k) {
            t.fname[k] = qx::pad_to(names[k], 200);
            t.unit[k] = 0;
        }
        t.nunit = in_use;
        return t;
    };
    for (std::int64_t iosys : {1, 2, 0}) {
        workdir wd;
        for (const char* f : {"twoint1", "twoint2", "twoint3"})
            write_file(f, "x");
        qx::intfil t = table_of({"twoint1", "twoint2", "twoint3"}, 2);
        if (iosys == 2) {
            // One file still open on its unit, one closed.
            t.unit[0] = qx::file_utils::getunit("twoint1");
            qx::fio::open_spec spec;
            spec.file = "twoint1";
            spec.form = qx::fio::file_form::unformatted;
            ASSERT_EQ(qx::fio::open(t.unit[0], spec), 0);
            t.unit[1] = 77;
        }
        qx::scf_work_files names;
        qx::rmscfl(0, "oneint", false, t, -1, iosys, 50, 60, names, 5);
        // One comparison covers both outcomes: the file must exist exactly when the kind is 0.
        EXPECT_EQ(fs::exists("twoint1"), iosys == 0) << iosys;
        EXPECT_EQ(fs::exists("twoint2"), iosys == 0) << iosys;
        EXPECT_TRUE(fs::exists("twoint3")) << "a slot not in use is left alone";
        // On POSIX systems an open file can be deleted by name while its unit stays connected, so
        // the missing file alone would not prove that the unit was closed.
        if (iosys == 2) {
            EXPECT_FALSE(qx::fio::inquire_unit(t.unit[0]).opened);
        }
    }
}

} // namespace

// The sizing of the segment arrays from a user's segment count, and the removal of the A-matrix scratch
// files at the end of a run.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "cosmolib/cosmo_module.hpp"
#include "cosmolib/cosmo_surfamat.hpp"
#include "scratch_dir.hpp"
#include "utilib/fortran_format.hpp"

namespace {

namespace cm = qx::cosmo_module;
namespace fs = std::filesystem;
using i64 = std::int64_t;

class CosmoSizing : public ScratchDir {};

// A user's segment count sizes the arrays as it stands: one line, no grids, no counting and no statistics
// line, even for a molecule whose cavity would need other counts.
TEST_F(CosmoSizing, UserSegmentCountSkipsTheCounting) {
    cm::cosmo_data c;
    c.natoms = 2;
    c.srad = {3.0, 2.0};
    c.srad_allocated = true;
    c.allocate_nps = 500;
    // an inadmissible grid size would stop the run if the counting ran
    c.nspa = 13;
    qx::cosmo::cavity_molecule mol{2, {0.0, 0.0, 0.0, 1.8, 0.0, 0.0}, {"o", "h"}};
    qx::cosmo::cavity_symmetry sym;
    cm::cosmo_arrays a;
    testing::internal::CaptureStdout();
    qx::cosmo::cosmo_stati(c, a, mol, sym, qx::mpiparam{});
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, qx::lstr(" COSMO: using user given nps for alloc.:", i64(500)));
    EXPECT_NE(out.find("alloc.:"), std::string::npos);
    EXPECT_NE(out.find(" 500\n"), std::string::npos);
    EXPECT_EQ(a.nps, 500);
    EXPECT_EQ(a.npspher, 500);
    cm::cosmo_mem_alloc("standard_scf", c, a);
    EXPECT_EQ(a.qcos_size, 500);
    EXPECT_EQ(a.ar_size, 1000);
}

// Without a user count the statistics run counts what the cavity will hold (sphere and seam segments of
// the closed cavity), prints the grid sizes in four columns and the counts in six, and leaves the area and
// volume at -1 for the real run to fill.
TEST_F(CosmoSizing, CountingGivesTheSegmentsOfTheRealCavity) {
    const double rs = 2.4566439740976276, bohr = 0.5291772083;
    cm::cosmo_data c;
    c.natoms = 3;
    c.srad = {1.72 / bohr + rs, 1.30 / bohr + rs, 1.30 / bohr + rs};
    c.srad_allocated = true;
    qx::cosmo::cavity_molecule mol{3, {0.0, 0.0, -0.124, 0.0, -1.430, 0.984, 0.0, 1.430, 0.984}, {"o", "h", "h"}};
    qx::cosmo::cavity_symmetry sym;
    cm::cosmo_arrays a;
    testing::internal::CaptureStdout();
    qx::cosmo::cosmo_stati(c, a, mol, sym, qx::mpiparam{});
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_GT(a.npspher, 0);
    EXPECT_GT(a.nps, a.npspher) << "the seam segments of the closed cavity are counted";
    EXPECT_EQ(c.area, -1.0);
    EXPECT_EQ(c.volume, -1.0);
    EXPECT_EQ(out, " COSMO stati: segments per atom: H   32 other atoms   92\n" +
                       qx::fstr("(a,i6,a,i6)", " COSMO statistics: nps ", a.nps, " npspher: ", a.npspher));
    const i64 nps = a.nps, npspher = a.npspher;
    cm::cosmo_mem_alloc("standard_scf", c, a);
    std::string method = "SCF";
    testing::internal::CaptureStdout();
    cm::cosmo_file_io("init", c, std::nullopt, &method);
    qx::cosmo::cosmo_surfamat(c, a, mol, sym, qx::mpiparam{});
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(a.nps, nps);
    EXPECT_EQ(a.npspher, npspher);
    EXPECT_GT(c.area, 0.0);
    EXPECT_GT(c.volume, 0.0);
}

class AmatFiles : public ScratchDir {
protected:
    static void touch(const char* name) { std::ofstream(name) << "x"; }
};

TEST_F(AmatFiles, RemovedUnlessKeptAndAFailureOnlyWarns) {
    cm::cosmo_data c;
    // kept: nothing is touched
    for (const char* f : {"amat.tmp", "a2mat.tmp", "a3mat.tmp"}) touch(f);
    c.keep_amat = true;
    testing::internal::CaptureStdout();
    cm::cosmo_clean_amat_files(c);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    for (const char* f : {"amat.tmp", "a2mat.tmp", "a3mat.tmp"}) EXPECT_TRUE(fs::exists(f)) << f;

    // only the files there are removed, silently
    c.keep_amat = false;
    fs::remove("amat.tmp");
    fs::remove("a2mat.tmp");
    testing::internal::CaptureStdout();
    cm::cosmo_clean_amat_files(c);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(fs::exists("a3mat.tmp"));

    // a name that cannot be removed warns and leaves the files after it; the run goes on
    fs::create_directory("a2mat.tmp");
    touch("a2mat.tmp/inner");
    touch("amat.tmp");
    touch("a3mat.tmp");
    testing::internal::CaptureStdout();
    cm::cosmo_clean_amat_files(c);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.substr(0, 33), "COSMO waring: cannot open/delete ");
    EXPECT_NE(out.find("a2mat.tmp\n"), std::string::npos) << out;
    EXPECT_FALSE(fs::exists("amat.tmp"));
    EXPECT_TRUE(fs::exists("a3mat.tmp"));
}

} // namespace

// The generated basis-set library: the converter is deterministic, and its blocks read back to the
// numbers of the public .gbs files.
#include "utilib/file_utils.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/text.hpp"
#include "utilmod/basis_library.hpp"
#include "utilmod/structure_io.hpp"
#include "utilmod/type_ecp.hpp"

#include "test_util.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

using namespace qx;
namespace fs = std::filesystem;
using qx_test::read;
using qx_test::workdir;
using qx_test::write;

namespace {

std::map<std::string, std::string> tree(const fs::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) files[fs::relative(e.path(), root).string()] = read(e.path().string());
    return files;
}

TEST(Converter, RegeneratingGivesIdenticalFiles) {
    workdir w("basconv");
    for (const char* out : {"one", "two"}) {
        const std::string cmd = std::string("'") + QX_BASCONV + "' '" + QX_GBS_DIR + "' " + out;
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    const auto one = tree("one"), two = tree("two");
    ASSERT_GT(one.size(), 200u);
    EXPECT_TRUE(one == two);
    // and the same as the library the build installed
    const char* q = std::getenv("QUIVRDIR");
    ASSERT_NE(q, nullptr);
    EXPECT_TRUE(tree(q) == one);
}

TEST(Converter, SpShellsSplitWithTheGbsNumbers) {
    workdir w("pople");
    write("control", "$coord\n 0 0 0 c\n$atoms\nc 1 \\\n   basis =c 6-31G*\n$end\n");
    structure s;
    mpiparam p;
    rdstructure("control", p, false, s);
    basis b;
    testing::internal::CaptureStdout();
    rdbasisset("control", p, "basis ", s.natoms, s.symbol, b, false, 7, false, false, false);
    testing::internal::GetCapturedStdout();
    // 6-31gs.gbs, carbon: S 6, SP 3, SP 1, D 1
    ASSERT_EQ(b.nconbas[1], 6);
    const std::int64_t n[6] = {6, 3, 3, 1, 1, 1}, lp1[6] = {1, 1, 2, 1, 2, 3};
    for (int c = 0; c < 6; ++c) {
        EXPECT_EQ(b.iconu[std::size_t(c + 1)], n[c]);
        EXPECT_EQ(b.lmnp1[std::size_t(c + 1)], lp1[c]);
    }
    const double ex[3] = {7.8682724, 1.8812885, 0.5442493}, cs[3] = {-0.1193324, -0.1608542, 1.1434564},
                 cp[3] = {0.0689991, 0.3164240, 0.7443083};
    for (int k = 0; k < 3; ++k) {
        const auto s_ = std::size_t(b.ipt1[2] + k), p_ = std::size_t(b.ipt1[3] + k);
        EXPECT_EQ(b.ex[s_], ex[k]);
        EXPECT_EQ(b.ex[p_], ex[k]);
        EXPECT_EQ(b.cs[s_], cs[k]);
        EXPECT_EQ(b.cs[p_], cp[k]);
    }
    EXPECT_EQ(b.nbfao, 1 + 1 + 3 + 1 + 3 + 6);
}

TEST(Converter, Def2EcpOfIodineReadsAsAnEcpBlock) {
    workdir w("ecp_lib");
    const char* q = std::getenv("QUIVRDIR");
    ASSERT_NE(q, nullptr);
    std::int64_t unit = file_utils::open_seq(std::string(q) + "/basen/i", {.form = "formatted", .status = "old"});
    std::string line;
    bool found = false;
    while (fio::read_line(unit, line) == 0)
        if (trim_right(line) == "i def2-ecp") {
            found = true;
            break;
        }
    ASSERT_TRUE(found);
    fio::read_line(unit, line); // the delimiter
    type_ecp::ecpparam sc, so;
    type_ecp::allocate_ecpparam(sc, 1, 4, 40);
    type_ecp::allocate_ecpparam(so, 1, 4, 40);
    std::int64_t ncore = 0, status = 0;
    testing::internal::CaptureStdout();
    rdecpparam(unit, 1, sc, so, ncore, status, false);
    const std::string out = testing::internal::GetCapturedStdout();
    file_utils::releaseunit(unit);
    ASSERT_EQ(status, 1) << out;
    // def2-svp.gbs: I-ECP 3 28; f-ul potential of 4 terms, the first "2 19.45860900 -21.84204000",
    // then s-ul of 7 terms
    EXPECT_EQ(ncore, 28);
    EXPECT_EQ(sc.nblk[0], 4);
    EXPECT_EQ(sc.ifirst[0], 1);
    EXPECT_EQ(sc.ilast[0], 4);
    EXPECT_EQ(sc.coef[0], -21.84204);
    EXPECT_EQ(sc.npow[0], 2);
    EXPECT_EQ(sc.alpha[0], 19.458609);
    EXPECT_EQ(sc.ifirst[1], 5);
    EXPECT_EQ(sc.ilast[1], 11);
}

} // namespace

// The files ffgeom leaves behind, byte for byte against gfortran's output of the same edit
// descriptors (tests/data/ufffiles/run_files.f90 and its *.ref files), and the rewrite of coord.
#include "support/fatal_capture.hpp"
#include "support/runtime.hpp"
#include "uff_stop_capture.hpp"
#include "ufflib/output_files.hpp"
#include "ufflib/topology_file.hpp"
#include "ufflib/uff_input.hpp"
#include "ufflib/whole_file.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace qx::uff;

std::string ref(const std::string& name) {
    return qx_test::read_file(std::string(QX_TEST_DATA) + "/ufffiles/" + name);
}

// The data of run_files.f90.
const std::vector<double> xyz = {0.1, -1.25, 2.0, 1.5, 0.0, -3.75};
const std::vector<double> grad = {1.0e-3, -2.5e-5, 0.0, -1.0e-3, 2.5e-5, 3.0e-7};
const std::vector<std::string> labels = {"c       ", "cl      "};

TEST(UffOutputFiles, GradientHistoryAndTrajectory) {
    qx_test::scratch_dir dir;
    outgrad("uffgradient", "uffgradx", xyz, grad, labels, -0.0123456789, 0.00123, 1, {1, 2}, std::cout);
    const std::string one = qx_test::read_file("uffgradient");
    EXPECT_EQ(one.substr(one.size() - 5), "$end\n");
    outgrad("uffgradient", "uffgradx", xyz, grad, labels, -0.0124, 0.0001, 2, {1, 2}, std::cout);
    EXPECT_EQ(qx_test::read_file("uffgradient"), ref("uffgradient.ref"));
    EXPECT_EQ(qx_test::read_file("uffgradx"), ref("uffgradx.ref"));
    // a last line other than $end stays; the order table puts the atoms back in file order
    qx_test::write_file("g2", "$grad          cartesian gradients\nsomething else\n");
    outgrad("g2", "t2", xyz, grad, labels, -1.0, 0.5, 1, {2, 1}, std::cout);
    const std::string g2 = qx_test::read_file("g2");
    EXPECT_NE(g2.find("something else\n  cycle =      1"), std::string::npos);
    EXPECT_LT(g2.find("cl      \n"), g2.find("c       \n"));
    // a closing "$end   " without its line end gives way too; a last line without its line end stays whole
    qx_test::write_file("g3", "$grad          cartesian gradients\n$end   ");
    outgrad("g3", "t3", xyz, grad, labels, -1.0, 0.5, 1, {1, 2}, std::cout);
    const std::string g3 = qx_test::read_file("g3");
    EXPECT_EQ(g3.find("$end   "), std::string::npos);
    EXPECT_EQ(g3.rfind("$end\n"), g3.size() - 5);
    qx_test::write_file("g4", "$grad          cartesian gradients\nkept");
    outgrad("g4", "t4", xyz, grad, labels, -1.0, 0.5, 1, {1, 2}, std::cout);
    EXPECT_NE(qx_test::read_file("g4").find("\nkept\n  cycle =      1"), std::string::npos);
    // an empty gradient file (cleared by the user, or left by a first write that failed) gets its group
    // line as a missing one does
    qx_test::write_file("g5", "");
    outgrad("g5", "t5", xyz, grad, labels, -0.0123456789, 0.00123, 1, {1, 2}, std::cout);
    EXPECT_EQ(qx_test::read_file("g5"), one);
}

// A run killed while it adds a cycle leaves the histories cut anywhere in their last record: at every
// such byte the cycle count leaves that record out and the next cycle's record takes its place, so the
// files end as if the killed cycle had never been written.
TEST(UffOutputFiles, HistoriesReplaceARecordCutShortAtAnyByte) {
    qx_test::scratch_dir dir;
    const auto cycles = [](int n, const std::string& g, const std::string& t) {
        qx_test::stdout_of([&] {
            for (int k = 1; k <= n; ++k)
                outgrad(g, t, xyz, grad, labels, -0.01 * k, 0.001 * k, k, {1, 2}, std::cout);
        });
    };
    cycles(2, "g2", "t2");
    cycles(3, "g3", "t3");
    const std::string g2 = qx_test::read_file("g2"), g3 = qx_test::read_file("g3");
    const std::string t2 = qx_test::read_file("t2"), t3 = qx_test::read_file("t3");
    // the gradient file: from the old "$end" line on the third record replaces it
    const std::size_t from = g2.size() - 5;
    ASSERT_EQ(g3.compare(0, from, g2, 0, from), 0);
    const std::size_t to = g3.size() - 5; // the third record is whole from here on
    for (std::size_t cut = from; cut < to; ++cut) {
        const std::size_t tcut = t2.size() + (cut - from) * (t3.size() - t2.size()) / (to - from);
        qx_test::write_file("g", g3.substr(0, cut));
        qx_test::write_file("t", t3.substr(0, tcut));
        EXPECT_EQ(rdcy("g", 2), 2) << cut;
        const std::string out = qx_test::stdout_of([&] {
            outgrad("g", "t", xyz, grad, labels, -0.03, 0.003, 3, {1, 2}, std::cout);
        });
        EXPECT_EQ(qx_test::read_file("g"), g3) << cut;
        EXPECT_EQ(qx_test::read_file("t"), t3) << cut << ' ' << tcut;
        if (cut > from + 5) {
            EXPECT_NE(out.find("g: its last record is incomplete and is replaced"), std::string::npos);
        }
    }
    // a whole record that lost only its "$end" counts, and the next one follows it
    qx_test::write_file("g", g3.substr(0, to + 2));
    EXPECT_EQ(rdcy("g", 2), 3);
    qx_test::stdout_of([&] { outgrad("g", "t", xyz, grad, labels, -0.03, 0.003, 4, {1, 2}, std::cout); });
    const std::string g4 = qx_test::read_file("g");
    EXPECT_EQ(g4.compare(0, to, g3, 0, to), 0);
    EXPECT_EQ(g4.find("$e"), g4.size() - 5);
    EXPECT_NE(g4.find("  cycle =      4"), std::string::npos);
}

// The cycle count reads lines of 80 characters: a gradient file without line ends costs no memory, and
// one that is no regular file (a device that never ends) is refused.
TEST(UffOutputFiles, CycleCountReadsBoundedLinesOfRegularFiles) {
    qx_test::scratch_dir dir;
    {
        std::ofstream big("uffgradient", std::ios::binary);
        const std::string block(1 << 20, '\0');
        for (int i = 0; i < 96; ++i)
            big << block;
        big << "  cycle =      1";
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        const std::int64_t n = rdcy("uffgradient", 3);
        rusage u{};
        ::getrusage(RUSAGE_SELF, &u);
        // the parent's pages count as well; the file alone would be 96 MiB
        ::_exit(n == 0 && u.ru_maxrss < 48 * 1024 + 4 * 1024 ? 0 : 1);
    }
    rusage before{};
    ::getrusage(RUSAGE_SELF, &before);
    int st = 0;
    ::waitpid(pid, &st, 0);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "own peak " << before.ru_maxrss << " kB";
    std::filesystem::create_symlink("/dev/zero", "zeros");
    const auto [what, out] = ufftest::fatal_output([] { rdcy("zeros", 3); });
    EXPECT_NE(out.find("zeros is not a regular file"), std::string::npos) << what << out;
}

// Files written whole are the old or the new text, never a part: a write that fails (a file-size limit
// standing in for a full disk) leaves the old file and stops with the file and the reason; a scratch file
// left by a killed run is cleared by the next write.
TEST(UffOutputFiles, WholeFilesAreOldOrNew) {
    qx_test::scratch_dir dir;
    std::vector<double> h(21 * 22 / 2, 0.5);
    outhess("uffhessian0-0", 21, h, &h);
    const std::string old = qx_test::read_file("uffhessian0-0");
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit lim{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &lim);
        const auto [what, out] = ufftest::fatal_output([&] { outhess("uffhessian0-0", 21, h, nullptr); });
        ::_exit(out.find("<UFF<-cphess<-outhess> Unable to open fhess\n"
                         "<UFF<-cphess<-outhess> cannot write uffhessian0-0: File too large") !=
                        std::string::npos
                    ? 0
                    : 1);
    }
    int st = 0;
    ::waitpid(pid, &st, 0);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    EXPECT_EQ(qx_test::read_file("uffhessian0-0"), old);
    EXPECT_FALSE(std::filesystem::exists(".uffhessian0-0.ffgeom-new"));
    // killed between the write of the scratch file and its rename
    qx_test::write_file(".uffenergy.ffgeom-new", "$energy      UFF ener");
    write_uffenergy(-12.5);
    EXPECT_EQ(qx_test::read_file("uffenergy"), ref("uffenergy.ref"));
    EXPECT_FALSE(std::filesystem::exists(".uffenergy.ffgeom-new"));
    // a scratch name that cannot be cleared: the reason is named, the file stays
    std::filesystem::create_directory(".uffenergy.ffgeom-new");
    std::filesystem::create_directory(".uffenergy.ffgeom-new/x");
    const auto [what, out] = ufftest::fatal_output([] { write_uffenergy(1.0); });
    EXPECT_NE(out.find("<UFF> cannot write uffenergy: File exists"), std::string::npos) << out;
    EXPECT_EQ(qx_test::read_file("uffenergy"), ref("uffenergy.ref"));
}

TEST(UffOutputFiles, HessianFileAndFapprox) {
    // packed lower triangle of the matrix of run_files.f90
    std::vector<double> h;
    for (int i = 1; i <= 7; ++i)
        for (int j = 1; j <= i; ++j)
            h.push_back((0.1 * i + 0.01 * j) * ((i + j) % 2 ? -1 : 1));
    h[21] = 1234.5; // (7, 1)
    EXPECT_EQ(hessian_text(7, h, nullptr), ref("uffhessian.ref"));
    std::vector<double> proj(h.size(), 0.0);
    const std::string both = hessian_text(7, h, &proj);
    EXPECT_NE(both.find("$end"), std::string::npos);
    EXPECT_NE(both.find("\n$hessian (projected)\n        0.0000000000"), std::string::npos);
    // fapprox only when it can be read back
    qx_test::scratch_dir dir;
    h[21] = 12345.0;
    EXPECT_FALSE(fits_hessian_field(h));
    qx_test::write_file("fapprox", "old\n");
    const std::string out = qx_test::stdout_of([&] { write_fapprox("fapprox", 7, h, std::cout); });
    EXPECT_FALSE(std::filesystem::exists("fapprox"));
    EXPECT_NE(out.find("fapprox is not written"), std::string::npos);
    h[21] = 9999.99999999994;
    EXPECT_TRUE(fits_hessian_field(h));
    h[21] = -999.99999999996; // rounds to -1000.0000000000, one character too many
    EXPECT_FALSE(fits_hessian_field(h));
    h[21] = -999.9;
    write_fapprox("fapprox", 7, h, std::cout);
    EXPECT_TRUE(std::filesystem::exists("fapprox"));
    // The Hessian file itself: an element its field cannot hold stops the run (it was written as
    // asterisks, with exit 0, when $uff's alpha scaled the eigenvalues by 1e308); the old file stays.
    outhess("uffhessian0-0", 7, h, &h);
    const std::string written = qx_test::read_file("uffhessian0-0");
    for (double big : {12345.0, -1e308}) {
        std::vector<double> p = h;
        p[3] = big;
        const auto [what, stop] = ufftest::fatal_output([&] { outhess("uffhessian0-0", 7, h, &p); });
        EXPECT_NE(stop.find("<UFF<-cphess<-outhess> projected Hessian element"), std::string::npos) << stop;
        EXPECT_NE(stop.find("beyond its field f15.10 of uffhessian0-0"), std::string::npos) << stop;
        EXPECT_EQ(qx_test::read_file("uffhessian0-0"), written);
    }
}

TEST(UffOutputFiles, EnergyAndStatusFiles) {
    qx_test::scratch_dir dir;
    write_uffenergy(-12.5);
    EXPECT_EQ(qx_test::read_file("uffenergy"), ref("uffenergy.ref"));
    write_not_converged(20, 3.5e-4, 0.25);
    EXPECT_EQ(qx_test::read_file("not.uffconverged"), ref("not.uffconverged.ref"));
    write_converged(10, -1.234e-9, 5.6e-6);
    EXPECT_EQ(qx_test::read_file("uffconverged"), ref("uffconverged.ref"));
    EXPECT_FALSE(std::filesystem::exists("not.uffconverged"));
    write_not_converged(20, 3.5e-4, 0.25);
    EXPECT_FALSE(std::filesystem::exists("uffconverged"));
}

TEST(UffOutputFiles, CoordRewriteKeepsEveryOtherLine) {
    qx_test::scratch_dir dir;
    const std::string long_line = "$title " + std::string(90, 'x');
    qx_test::write_file("coord", long_line + "\n$coord\n 0 0 0 c\n# comment inside\n 1 1 1 cl\n"
                                             "$user-defined bonds\n 1-2\n$end\n");
    uffoutcoord("coord", "ufftmp", xyz, labels);
    EXPECT_EQ(qx_test::read_file("coord"),
              long_line + "\n$coord\n"
                          "    0.10000000000000     -1.25000000000000      2.00000000000000      c       \n"
                          "# comment inside\n"
                          "    1.50000000000000      0.00000000000000     -3.75000000000000      cl      \n"
                          "$user-defined bonds\n 1-2\n$end\n");
    EXPECT_FALSE(std::filesystem::exists("ufftmp"));
    qx_test::write_file("coord", "$coord\n 0 0 0 c\n");
    EXPECT_NE(ufftest::fatal_text([] { uffoutcoord("coord", "ufftmp", xyz, labels); }), "(no stop)");
    EXPECT_EQ(qx_test::read_file("coord"), "$coord\n 0 0 0 c\n");
    // a temporary file that cannot be made
    qx_test::write_file("coord", "$coord\n 0 0 0 c\n 1 1 1 cl\n$end\n");
    std::filesystem::create_directories("ufftmp/x");
    const std::string stopped =
        ufftest::fatal_output([] { uffoutcoord("coord", "ufftmp", xyz, labels); }).second;
    EXPECT_NE(stopped.find("<UFF<-outcoord>: Unable to open ftmp !\n<UFF<-outcoord>: cannot write coord"),
              std::string::npos)
        << stopped;
    EXPECT_EQ(qx_test::read_file("coord"), "$coord\n 0 0 0 c\n 1 1 1 cl\n$end\n");
}

// The structure-set writer: every frame a block of its kinds' atoms, the symbol right-aligned in a6.
TEST(UffOutputFiles, StructureSetBlocksInOneFileOrOneFilePerFrame) {
    qx_test::scratch_dir dir;
    structure_set set;
    set.frames.push_back({{1, 1}, xyz, {"c", "cl"}});
    set.frames.push_back({{2}, {0, 0, 0, 0, 0, 1.0}, {"h", "h"}});
    const std::string first = "      0.100000000000     -1.250000000000      2.000000000000    c \n"
                              "      1.500000000000      0.000000000000     -3.750000000000    cl\n";
    const std::string second = "      0.000000000000      0.000000000000      0.000000000000    h \n"
                               "      0.000000000000      0.000000000000      1.000000000000    h \n";
    outcoord("geo" + std::string(20, ' '), true, false, set);
    EXPECT_EQ(qx_test::read_file("geo"), "$coord\n" + first + "$end\n$coord\n" + second + "$end\n");
    outcoord("geo", false, true, set);
    EXPECT_EQ(qx_test::read_file("geo.1"), "%coord\n" + first + "%end\n");
    EXPECT_EQ(qx_test::read_file("geo.2"), "%coord\n" + second + "%end\n");
    outcoord("none", true, false, {});
    EXPECT_EQ(qx_test::read_file("none"), "");
    outcoord("none", false, false, {});
    EXPECT_FALSE(std::filesystem::exists("none.1"));
}

} // namespace

// Every edge of what the topology and Hessian fields take is written through its field and reads back
// inside its domain.
TEST(UffOutputFiles, DeclaredNumbersWriteAndReadBackAtTheirEdges) {
    EXPECT_EQ(qx::declaration_faults(qx::uff::topology_quantities), std::vector<std::string>{});
    EXPECT_EQ(qx::declaration_faults(qx::uff::output_file_quantities), std::vector<std::string>{});
}

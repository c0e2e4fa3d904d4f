// The XC drivers on several threads: the batches are shared out in fixed shares added in a fixed order,
// so one and four threads give the same sums and matrices to round-off, and every count above one the
// same bits. Water (closed shell) and OH (open shell) on psi4's grid with their HF densities.
#include "dftlib/xc_drivers.hpp"
#include "pdummylib/thread_team.hpp"
#include "support/runtime.hpp"
#include "utilib/omp_threads.hpp"
#include "utilib/quit.hpp"
#include "xc_driver_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace {

using i64 = std::int64_t;

struct thread_case {
    const char* name;
    bool open_shell;
    const char* functional;
    i64 potential; // 1: energy and matrix, 0: energy only
    bool operator_terms;
};

void PrintTo(const thread_case& c, std::ostream* os) {
    *os << c.name;
}

struct outcome {
    std::vector<double> sums, matrix;
    std::string protocol;
};

// Sets the run's thread count (and the OpenMP one, as ompinp does) for the lifetime of the object and puts
// the earlier ones back.
struct thread_count {
    i64 saved = qx::get_max_threads(), saved_run = qx::run_threads();
    explicit thread_count(i64 n) {
        qx::set_num_threads(n);
        qx::set_run_threads(n);
    }
    ~thread_count() {
        qx::set_num_threads(saved);
        qx::set_run_threads(saved_run);
    }
};

outcome run_on(const thread_case& c, i64 threads, i64 omp_threads = 0) {
    const thread_count tc(threads);
    // a differing OpenMP count, as a run's other code may leave it: the pass must follow the run's count
    if (omp_threads > 0) qx::set_num_threads(omp_threads);
    xctest::run_setup s;
    xctest::prepare(s, xctest::mgga_reference(c.open_shell), c.functional);
    // small batches: many more batches than threads on the small molecule
    s.args.batch = 24;
    s.args.potential = c.potential;
    std::vector<double> cross;
    if (c.operator_terms) {
        const i64 n = s.ref->nbf;
        cross.assign(std::size_t(3 * n * (n + 1) / 2), 0.0);
        s.args.cross = cross.data();
    }
    std::ostringstream out;
    s.args.out = &out;
    s.args.print = 2;
    const qx_test::scratch_dir dir; // the GGA pass appends its debug records at this print level
    xctest::run(s);
    const qx::xc_driver_args& a = s.args;
    return {{a.exc, a.rhov, a.elec_a, a.elec_b, a.ex, a.ec, a.tkin, a.tkin_spin},
            c.operator_terms ? cross : s.fmat,
            out.str()};
}

class XcThreads : public testing::TestWithParam<thread_case> {};

TEST_P(XcThreads, OneAndFourThreadsAgreeAndEveryCountAboveOneGivesTheSameBits) {
    const thread_case c = GetParam();
    const outcome one = run_on(c, 1), four = run_on(c, 4), two = run_on(c, 2);
    ASSERT_EQ(one.sums.size(), four.sums.size());
    for (std::size_t k = 0; k < one.sums.size(); ++k)
        EXPECT_NEAR(four.sums[k], one.sums[k], 1e-12 * std::max(1.0, std::abs(one.sums[k]))) << "sum " << k;
    ASSERT_EQ(one.matrix.size(), four.matrix.size());
    const double scale = std::max(1.0, xctest::absmax(one.matrix));
    double worst = 0.0;
    for (std::size_t k = 0; k < one.matrix.size(); ++k)
        worst = std::max(worst, std::abs(four.matrix[k] - one.matrix[k]));
    EXPECT_LT(worst, 1e-12 * scale);
    if (c.potential == 1) {
        EXPECT_GT(xctest::absmax(one.matrix), 1e-3); // the matrix was built
    }
    EXPECT_EQ(two.sums, four.sums);
    EXPECT_EQ(two.matrix, four.matrix);
    // the per-atom electron lines: one per grid atom, in atom order, the same text on two and four threads
    EXPECT_EQ(two.protocol, four.protocol);
    std::istringstream lines(four.protocol);
    std::string line;
    i64 atom = 0;
    while (std::getline(lines, line)) {
        if (line.rfind(" number of electrons: ", 0) != 0) continue;
        EXPECT_EQ(std::stoll(line.substr(48)), ++atom);
    }
    EXPECT_EQ(atom, i64(xctest::mgga_reference(c.open_shell).nptcls.size()));
}

// The team follows the run's thread count, not what the OpenMP run time was last set to: four run threads
// with OpenMP at one give the bits of the shares (those of two run threads with OpenMP at four), and one run
// thread with OpenMP at four the bits of one thread.
TEST(XcThreadCount, TheRunsCountGovernsThePass) {
    const thread_case c{"GgaClosed", false, "pbe", 1, false};
    const outcome one = run_on(c, 1), two = run_on(c, 2);
    // the shares' sum order and the one-thread order differ in the last bits here, else nothing can be told
    ASSERT_NE(one.matrix, two.matrix);
    EXPECT_EQ(run_on(c, 4, 1).matrix, two.matrix);
    EXPECT_EQ(run_on(c, 1, 4).matrix, one.matrix);
}

// A functional the batches cannot evaluate stops every thread's batches: the run reports the stop once.
TEST(XcThreadStop, IsReportedOnce) {
    const thread_count tc(4);
    xctest::run_setup s;
    xctest::prepare(s, xctest::water(), "pbe");
    s.args.batch = 24;
    s.args.nfun = 20; // a hybrid of the user's terms, with an exchange term no batch knows
    s.args.hybx = 7;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    std::string message = "(no stop)";
    try {
        xctest::run(s);
    } catch (const qx::fatal& e) {
        message = e.what();
    }
    const std::string out = testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(message, "Exchange functional not implemented!");
    std::size_t blocks = 0;
    for (std::size_t at = out.find("ended abnormally"); at != std::string::npos;
         at = out.find("ended abnormally", at + 1))
        ++blocks;
    EXPECT_EQ(blocks, 1U) << out;
}

INSTANTIATE_TEST_SUITE_P(WaterAndOH, XcThreads,
                         testing::Values(thread_case{"LdaClosed", false, "slater-dirac-exchange", 1, false},
                                         thread_case{"LdaOpen", true, "s-vwn", 1, false},
                                         thread_case{"GgaClosed", false, "pbe", 1, false},
                                         thread_case{"GgaOpen", true, "b-p", 1, false},
                                         thread_case{"GgaEnergyOnly", true, "pbe", 0, false},
                                         thread_case{"MetaGgaClosed", false, "tpss", 1, false},
                                         thread_case{"MetaGgaOpen", true, "tpss", 1, false},
                                         thread_case{"MetaGgaEnergyOnly", false, "tpss", 0, false},
                                         thread_case{"GgaOperatorTerms", false, "pbe", 1, true},
                                         thread_case{"MetaGgaOperatorTerms", false, "tpss", 1, true}),
                         [](const testing::TestParamInfo<thread_case>& i) {
                             return std::string(i.param.name);
                         });

} // namespace

/*
 * Pins down how the parallel layers answer in a run of one process: which routines stop and with
 * what text, which hand back fixed values, which leave their arguments alone, and how tasks are
 * cut into batches. Routines that must stop go through stop_of, which turns the qx::fatal they
 * throw into a pair of printed text and message. A worker's end is tried in a child process,
 * because it ends the process it runs in. The batching tests compare 1-based first items and
 * lengths with tables of expected pairs.
 */
#include "pdummylib/blas_threads.hpp"
#include "pdummylib/kwx_parallel.hpp"
#include "pdummylib/older_layers.hpp"
#include "utilib/batching.hpp"
#include "utilib/quit.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using i64 = std::int64_t;

// Runs a stopping routine and returns what it printed on standard output and its stop message.
template <class F> std::pair<std::string, std::string> stop_of(F f) {
    // Both streams are captured so that the text can be compared and does not mix with the test
    // log. GoogleTest allows one capture per stream at a time, so f must not start its own.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // Stays in place when f returns normally, so a routine that no longer stops fails the message
    // comparison instead of passing as an empty text.
    std::string msg = "<returned>";
    try {
        f();
    } catch (const qx::fatal& e) {
        msg = e.what();
    }
    std::string out = testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    return {out, msg};
}

// The two sleep routines of the serial build do nothing but tell the user so.
TEST(OlderLayers, SleepRoutinesWarn) {
    testing::internal::CaptureStdout();
    qx::deepnap(std::cout);
    qx::wakeup(std::cout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "WARNING: entered dummy deepnap routine!\nWARNING: entered dummy wakeup routine!\n");
}

TEST(OlderLayers, StopMessages) {
    struct row {
        std::pair<std::string, std::string> got;
        const char* printed;
        const char* message;
    };
    const row rows[] = {
        {stop_of([] { qx::pa_snd(1, 2); }), "", "DUMMY pa_snd"},
        {stop_of([] { qx::pa_sndr(); }), "", "DUMMY  pa_sndr"},
        {stop_of([] { qx::pa_ninit("orvex"); }), "", "DUMMY pa_ninit"},
        {stop_of([] { qx::par_orttst(); }), "", "par_orttst  should never be called in seriel"},
        {stop_of([] { qx::par_ivirg(); }), "", "par_ivirg  should never be called in serial version!"},
        {stop_of([] { qx::setparpl(); }), "", "should never enter \"setparpl\" dummy routine!"},
        {stop_of([] { qx::pdsyevd(); }), "", "error: called dummy pdsyevd"},
        {stop_of([] { qx::numroc(1, 2, 3, 4, 5); }), " dummy numroc: 1 2 3 4 5\n", "error: called dummy numroc"},
        {stop_of([] { qx::blacs_barrier(7, 8); }), " dummy blacs_barrier: 7 8\n", "error: called dummy blacs_barrier"},
    };
    for (const auto& c : rows) {
        EXPECT_EQ(c.got.second, c.message);
        // An empty printed text is found at position 0, so those rows test the message alone; the
        // others only need their line somewhere in the output, which may hold more.
        EXPECT_NE(c.got.first.find(c.printed), std::string::npos) << c.got.first;
    }
    // Starts at 9 so that the 0 expected below can only come from a write made before the stop;
    // the reference capture keeps that write visible after the exception.
    i64 ntask = 9;
    auto g = stop_of([&] { qx::get_2e_tasks(ntask, 12, "orvex", "control", qx::mpiparam{}); });
    EXPECT_EQ(ntask, 0);
    EXPECT_EQ(g.second, "Ended up in dummy get_2e_tasks!?");
    EXPECT_NE(g.first.find("nshell,mpinodes:"), std::string::npos);
    auto p = stop_of([] { qx::paraga::par_eigen(); });
    EXPECT_EQ(p.second, "dummy par_eigen not to be called in seriel code");
}

TEST(OlderLayers, ParErrorWithAndWithoutCode) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_THROW(qx::paraga::par_error("bad thing in ", "par_x"), qx::fatal);
    EXPECT_THROW(qx::paraga::par_error("bad thing in ", "par_x", 42), qx::fatal);
    const std::string err = testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    EXPECT_NE(err.find("bad thing in par_x\n"), std::string::npos) << err;
    EXPECT_NE(err.find("bad thing in par_x      42\n"), std::string::npos) << err;
}

// The fixed single-process answers that callers branch on, the error codes of the start and end, a
// routine that does nothing leaving its outputs alone, and the shared-memory pointer's stop.
TEST(OlderLayers, FixedAnswersAndRoutinesThatDoNothing) {
    EXPECT_FALSE(qx::have_scalapack());
    for (const char* name : {"fock", "dens", ""}) {
        EXPECT_EQ(qx::paraga::par_gashm_adr(std::string(name)), -9999) << name;
        EXPECT_EQ(qx::paraga::par_nxtval(name), 0) << "no growing counter";
        EXPECT_FALSE(qx::paraga::par_exist(name));
    }
    EXPECT_EQ(qx::paraga::par_mycluster(), 1);
    EXPECT_EQ(qx::paraga::par_damax(3, 4.0), 0.0);
    i64 ierr = 7;
    qx::paraga::par_init(ierr, qx::mpiparam{});
    EXPECT_EQ(ierr, 0);
    ierr = -3;
    qx::paraga::par_term(ierr);
    EXPECT_EQ(ierr, 0);
    i64 ntask = 5;
    double x = 2.5;
    qx::par_onetsk(ntask, x);
    qx::paraga::par_cntinit(ntask);
    EXPECT_EQ(ntask, 5);
    EXPECT_EQ(x, 2.5);
    EXPECT_EQ(std::string_view("should never enter \"setparpl\" dummy routine!").size(), 44u);

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    std::string msg;
    try {
        qx::paraga::par_gashm_ptr("fock");
    } catch (const qx::fatal& e) {
        msg = e.what();
    }
    testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(msg, "999");
    EXPECT_NE(err.find(" par_gashm_ptr should never be called in non-paraga mode\n"), std::string::npos)
        << err;
}

TEST(WorkerLayer, OneWorkerWhateverIsAsked) {
    EXPECT_EQ(qx::kwx_parallel::inquire_ncpus(), 1);
    EXPECT_FALSE(qx::kwx_parallel::inquire_parallel());
    for (i64 want : {4, 0, -2}) {
        i64 n = want;
        // Asks for 3 BLAS threads before each start, so that the 1 read back is not simply left
        // over from the turn before.
        qx::blas_set_num_threads(3);
        qx::kwx_parallel::init_parallel(n, false, false);
        EXPECT_EQ(n, 1);
        EXPECT_EQ(qx::blas_get_max_threads(), 1);
    }
    EXPECT_EQ(qx::kwx_parallel::smp_fork(8), 0);
    std::vector<double> a = {1, 2, 3};
    qx::kwx_parallel::smp_globalsum(a.data(), 3, 0, 0);
    EXPECT_EQ(a, (std::vector<double>{1, 2, 3}));
}

// A worker ends at once with status 0: what it still holds in its buffers is dropped, so the lines the
// master already owns are never written a second time.
[[noreturn]] void worker_ends_with_buffered_text() {
    // setvbuf keeps using this array after the call, so it has to outlive the function. Full
    // buffering is needed because standard error is normally unbuffered: the 14 characters fit in
    // 256 bytes and stay there until a flush.
    static char buffer[256];
    std::setvbuf(stderr, buffer, _IOFBF, sizeof buffer);
    std::fputs("still buffered", stderr);
    qx::kwx_parallel::smp_suicide();
}

TEST(WorkerLayer, WorkerEndDropsBufferedOutput) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The pattern is matched against the child's standard error, so it demands that nothing was
    // written. An ordinary exit would flush the buffer and fail it.
    EXPECT_EXIT(worker_ends_with_buffered_text(), testing::ExitedWithCode(0), "^$");
}

TEST(Batching, Batchit) {
    struct row {
        i64 len, nbatch;
        std::vector<std::pair<i64, i64>> want;
    };
    // The remainder goes one each to the last batches: 10 items in 3 batches give 3, 3 and 4, and
    // 2 items in 4 give 0, 0, 1 and 1. An empty batch still gets a first item, the next one not
    // yet taken.
    const row rows[] = {
        {10, 3, {{1, 3}, {4, 3}, {7, 4}}},
        {2, 4, {{1, 0}, {1, 0}, {1, 1}, {2, 1}}},
        {0, 3, {{1, 0}, {1, 0}, {1, 0}}},
    };
    for (const auto& c : rows) {
        for (i64 ib = 1; ib <= c.nbatch; ++ib) {
            i64 first = 0, length = 0;
            const i64 L[] = {c.len};
            qx::batchit({&first, 1}, {&length, 1}, ib, c.nbatch, L, 1);
            EXPECT_EQ(first, c.want[ib - 1].first) << c.len << " " << ib;
            EXPECT_EQ(length, c.want[ib - 1].second) << c.len << " " << ib;
        }
    }
}

TEST(Batching, BatchitlbByCost) {
    struct row {
        std::vector<double> cost;
        i64 nbatch;
        std::vector<std::pair<i64, i64>> want;
    };
    // In each row the lengths add up to the number of tasks. With costs 10, 1, 1 and three
    // batches, the first batch stays empty and the second takes the costly task. Batches left over
    // at the end repeat the last task as first with length 0, as for two tasks in four batches, so
    // the length decides whether a batch has work.
    const row rows[] = {
        {{1, 1, 1, 1}, 2, {{1, 2}, {3, 2}}},
        {{10, 1, 1}, 3, {{1, 0}, {1, 1}, {2, 2}}},
        {{10, 1, 1}, 2, {{1, 1}, {2, 2}}},
        {{1, 1}, 4, {{1, 1}, {2, 1}, {2, 0}, {2, 0}}},
        {{}, 3, {{1, 0}, {0, 0}, {0, 0}}},
        {{3, 1, 4, 1, 5}, 1, {{1, 5}}},
    };
    for (const auto& c : rows) {
        std::vector<i64> first(c.nbatch, -7), length(c.nbatch, -7);
        qx::batchitlb(first, length, c.cost, c.nbatch, static_cast<i64>(c.cost.size()));
        for (i64 b = 0; b < c.nbatch; ++b) {
            EXPECT_EQ(first[b], c.want[b].first) << "batch " << b + 1;
            EXPECT_EQ(length[b], c.want[b].second) << "batch " << b + 1;
        }
    }
}

TEST(Batching, BatchitlbNeverWritesPastItsArrays) {
    // A negative cost lets the walk ask for a third batch of two; the arrays hold one spare entry that
    // must stay untouched, and every task stays in some batch.
    const std::vector<double> cost = {5, 5, 5, -10, 5};
    // The total cost is 10, or 5 a batch, but the running sums are 5, 10, 15, 5, 10: the total is
    // reached at task 2 with three tasks to go. Those all have to land in batch 2, giving lengths
    // 1 and 4.
    std::vector<i64> first(3, -7), length(3, -7);
    qx::batchitlb(first, length, cost, 2, 5);
    EXPECT_EQ(first[2], -7);
    EXPECT_EQ(length[2], -7);
    EXPECT_EQ(first[0], 1);
    EXPECT_EQ(length[0], 1);
    EXPECT_EQ(first[1], 2);
    EXPECT_EQ(length[1], 4);
}

} // namespace

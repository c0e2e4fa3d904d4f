// The thread count of a run from the environment, the control file and the command line, the worker
// request, the team that runs a loop's ranges, and the shares merged in share order.
#include "pdummylib/thread_count.hpp"
#include "pdummylib/thread_team.hpp"
#include "utilib/omp_threads.hpp"
#include "utilib/quit.hpp"
#include "utilib/virtualcontrol.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

struct env_guard {
    std::string name;
    std::optional<std::string> old;
    env_guard(const char* n, const char* value) : name(n) {
        if (const char* o = std::getenv(n)) old = o;
        if (value)
            setenv(n, value, 1);
        else
            unsetenv(n);
    }
    ~env_guard() {
        if (old)
            setenv(name.c_str(), old->c_str(), 1);
        else
            unsetenv(name.c_str());
        qx::set_num_threads(1);
    }
};

struct thread_case {
    const char* what;
    const char* omp_num_threads;
    std::optional<std::int64_t> smp_cpus, smp_max_cpus;
    std::vector<std::string> words;
    std::string out;
    std::int64_t n;
};

// OMP_NUM_THREADS with a usable value is read by the run time at process start; the program tests
// run a whole process with it.
TEST(Ompinp, SourcesMessagesAndTheCount) {
    const thread_case cases[] = {
        {"nothing set", nullptr, {}, {}, {}, "", 1},
        {"OMP_NUM_THREADS 0", "0", {}, {}, {}, "", 1},
        {"OMP_NUM_THREADS negative", "-2", {}, {}, {}, "", 1},
        {"OMP_NUM_THREADS not a number", "four", {}, {}, {}, "", 1},
        {"$smp_cpus then -nthreads",
         nullptr,
         3,
         {},
         {"-nthreads", "6"},
         "\n   Number of threads specified in $smp_cpus =   3\n"
         "\n   Number of threads given on command line:  6\n",
         6},
        {"the last -nthreads wins",
         nullptr,
         {},
         {},
         {"-nthreads", "2", "x", "-nthreads", "3"},
         "\n   Number of threads given on command line:  2\n"
         "\n   Number of threads given on command line:  3\n",
         3},
        {"a longer word that begins with the option",
         nullptr,
         {},
         {},
         {"-nthreadsX", "4"},
         "\n   Number of threads given on command line:  4\n",
         4},
        {"the cap",
         nullptr,
         5,
         2,
         {},
         "\n   Max. Number of threads specified in $smp_max_cpus =   2\n"
         "\n   Number of threads specified in $smp_cpus =   5\n"
         "\n   Warning: number of threads is larger then\n"
         "            the maximum set in the control file...\n"
         "        ... reset number of threads to  2\n",
         2},
        {"-nthreads last",
         nullptr,
         2,
         {},
         {"-nthreads"},
         "\n   Number of threads specified in $smp_cpus =   2\n"
         "\n   Error: missing argument <i> for option -nthreads <i>\n",
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        env_guard env("OMP_NUM_THREADS", c.omp_num_threads);
        qx::vcontrol v;
        qx::virtualcontrol::init_vcontrol(v);
        if (c.smp_cpus) v.smp_cpus.value = *c.smp_cpus, v.smp_cpus.isread = true;
        if (c.smp_max_cpus) v.smp_max_cpus.value = *c.smp_max_cpus, v.smp_max_cpus.isread = true;
        std::int64_t n = -1;
        testing::internal::CaptureStdout();
        qx::ompinp(n, c.words, std::int64_t(c.words.size()), v, 80, std::cout);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out);
        EXPECT_EQ(n, c.n);
        EXPECT_EQ(qx::get_max_threads(), c.n) << "the run time holds the count";
    }
}

// More threads than processors from any source: the run goes on with one a processor, and says so after
// the line of the source.
TEST(Ompinp, ACountAboveTheProcessorsIsCutToThem) {
    const std::int64_t procs = qx::get_num_procs();
    const std::string cut =
        "\n   Warning: number of threads 100000 is larger than the " + std::to_string(procs) +
        " processors of this machine\n        ... reset number of threads to " + std::to_string(procs) + "\n";
    struct cut_case {
        const char* what;
        bool smp_cpus;
        std::vector<std::string> words;
        std::string source;
    };
    const cut_case cases[] = {
        {"$smp_cpus", true, {}, "\n   Number of threads specified in $smp_cpus = ***\n"},
        {"-nthreads", false, {"-nthreads", "100000"}, "\n   Number of threads given on command line:***\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        env_guard env("OMP_NUM_THREADS", nullptr);
        qx::vcontrol v;
        qx::virtualcontrol::init_vcontrol(v);
        if (c.smp_cpus) v.smp_cpus.value = 100000, v.smp_cpus.isread = true;
        std::int64_t n = -1;
        testing::internal::CaptureStdout();
        qx::ompinp(n, c.words, std::int64_t(c.words.size()), v, 80, std::cout);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.source + cut);
        EXPECT_EQ(n, procs);
        EXPECT_EQ(qx::get_max_threads(), procs);
    }
}

TEST(Ompinp, Stops) {
    struct stop_case {
        const char* what;
        std::optional<std::int64_t> smp_cpus, smp_max_cpus;
        std::vector<std::string> words;
        std::string message;
    };
    const stop_case cases[] = {
        {"$smp_cpus 0", 0, {}, {}, "Illegal value in data group $smp_cpus"},
        {"$smp_max_cpus 0", {}, 0, {}, "Illegal value in data group $smp_max_cpus"},
        {"-nthreads -1", {}, {}, {"-nthreads", "-1"}, "Illegal value for command line argument-nthreads"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        env_guard env("OMP_NUM_THREADS", nullptr);
        qx::vcontrol v;
        qx::virtualcontrol::init_vcontrol(v);
        if (c.smp_cpus) v.smp_cpus.value = *c.smp_cpus, v.smp_cpus.isread = true;
        if (c.smp_max_cpus) v.smp_max_cpus.value = *c.smp_max_cpus, v.smp_max_cpus.isread = true;
        std::int64_t n = -1;
        testing::internal::CaptureStdout();
        try {
            qx::ompinp(n, c.words, std::int64_t(c.words.size()), v, 80, std::cout);
            ADD_FAILURE() << "no stop";
        } catch (const qx::fatal& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
        testing::internal::GetCapturedStdout();
    }
    // A value that is not an integer ends the run too.
    env_guard env("OMP_NUM_THREADS", nullptr);
    qx::vcontrol v;
    qx::virtualcontrol::init_vcontrol(v);
    const std::vector<std::string> words = {"-nthreads", "two"};
    std::int64_t n = 0;
    testing::internal::CaptureStdout();
    EXPECT_THROW(qx::ompinp(n, words, 2, v, 80, std::cout), qx::fatal);
    testing::internal::GetCapturedStdout();
}

TEST(Kwxsmpinp, OneWorkerWhateverIsRequested) {
    struct worker_case {
        const char* smpcpus;
        std::vector<std::string> words;
        std::optional<std::int64_t> cap;
    };
    const worker_case cases[] = {
        {nullptr, {}, {}}, {"4", {"-smpcpus", "2"}, {}},      {"4", {"-smpcpus", "0"}, {}},
        {"4", {}, 3},      {nullptr, {"-smpcpusX", "4"}, {}}, {nullptr, {"-smpcpus"}, {}},
    };
    for (const auto& c : cases) {
        env_guard env("SMPCPUS", c.smpcpus);
        qx::vcontrol v;
        qx::virtualcontrol::init_vcontrol(v);
        if (c.cap) v.smp_max_cpus.value = *c.cap, v.smp_max_cpus.isread = true;
        std::int64_t nsmp = 0;
        testing::internal::CaptureStdout();
        qx::kwxsmpinp(nsmp, c.words, std::int64_t(c.words.size()), v, false, false, 80);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(nsmp, 1);
    }
    // a worker count that is not an integer ends the run, as a thread count does
    env_guard env("SMPCPUS", nullptr);
    qx::vcontrol v;
    qx::virtualcontrol::init_vcontrol(v);
    const std::vector<std::string> words = {"-smpcpus", "two"};
    std::int64_t nsmp = 0;
    testing::internal::CaptureStdout();
    EXPECT_THROW(qx::kwxsmpinp(nsmp, words, 2, v, false, false, 80), qx::fatal);
    testing::internal::GetCapturedStdout();
}

TEST(ListRead, OneInteger) {
    const qx::number_domain any = qx::number_domain::integer();
    std::int64_t v = 0;
    EXPECT_TRUE(qx::list_read_integer("  12 x", v, any, "n", "here"));
    EXPECT_EQ(v, 12);
    EXPECT_TRUE(qx::list_read_integer("-3,4", v, any, "n", "here"));
    EXPECT_EQ(v, -3);
    EXPECT_TRUE(qx::list_read_integer("+5/", v, any, "n", "here"));
    EXPECT_EQ(v, 5);
    for (const char* bad : {"", "   ", "1.5", "x1", "7a", "nan", "1e999"})
        EXPECT_FALSE(qx::list_read_integer(bad, v, any, "n", "here")) << bad;
}

} // namespace

// The ranges of a loop cover every item once on any team (a team larger than the ranges, one thread, and
// a call from inside a team, which runs on its own thread), and a stop in a range reaches the caller as
// the stop of the lowest failing range.
TEST(RunRanges, EveryItemOnceAndTheLowestStop) {
    struct range_case {
        std::int64_t n, block, threads;
    };
    for (const range_case c : {range_case{1000, 7, 4}, range_case{5, 8, 4}, range_case{64, 1, 1},
                               range_case{33, 4, 40}, range_case{0, 3, 4}}) {
        std::vector<std::atomic<int>> seen(static_cast<std::size_t>(c.n));
        qx::run_ranges(c.n, c.block, c.threads, [&](std::int64_t i0, std::int64_t i1) {
            EXPECT_EQ(i0 % c.block, 0);
            EXPECT_LE(i1 - i0, c.block);
            for (std::int64_t i = i0; i < i1; ++i)
                ++seen[static_cast<std::size_t>(i)];
        });
        for (std::int64_t i = 0; i < c.n; ++i)
            EXPECT_EQ(seen[static_cast<std::size_t>(i)].load(), 1) << c.n << ' ' << c.block << ' ' << i;
    }
    std::atomic<int> inner{0};
    qx::run_shares(
        2, [&](std::int64_t) { qx::run_ranges(10, 1, 4, [&](std::int64_t, std::int64_t) { ++inner; }); });
    EXPECT_EQ(inner.load(), 20);
    try {
        qx::run_ranges(100, 5, 4, [](std::int64_t i0, std::int64_t) {
            if (i0 == 35 || i0 == 80) throw std::runtime_error(std::to_string(i0));
        });
        ADD_FAILURE() << "no stop";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "35");
    }
}

// Shares merged in share order whatever the team: the first share is made the slowest so that later ones
// finish before it, and a member's slot must still hold its share when that share is merged (a slot taken
// for the next share before the merge would show another share's number). Also one thread, a team larger
// than the shares, the run's count, and a call from inside a team.
TEST(RunSharesInOrder, MergesInShareOrderFromTheMembersOwnSlots) {
    struct share_case {
        std::int64_t nshares, threads, run;
    };
    for (const share_case c :
         {share_case{48, 4, 1}, share_case{5, 8, 1}, share_case{10, 1, 1}, share_case{30, 0, 3}}) {
        SCOPED_TRACE(testing::Message() << c.nshares << " shares, " << c.threads << " threads");
        qx::set_run_threads(c.run);
        const std::int64_t slots = c.threads > 0 ? c.threads : c.run;
        std::vector<std::int64_t> slot(static_cast<std::size_t>(slots), -1), merged;
        qx::run_shares_in_order(
            c.nshares, c.threads,
            [&](std::int64_t s, std::int64_t t) {
                ASSERT_LT(t, slots);
                if (s == 0) std::this_thread::sleep_for(std::chrono::milliseconds(30));
                slot[static_cast<std::size_t>(t)] = s;
            },
            [&](std::int64_t s, std::int64_t t) {
                EXPECT_EQ(slot[static_cast<std::size_t>(t)], s);
                merged.push_back(s);
            });
        qx::set_run_threads(1);
        std::vector<std::int64_t> expected(static_cast<std::size_t>(c.nshares));
        std::iota(expected.begin(), expected.end(), 0);
        EXPECT_EQ(merged, expected);
    }
    std::atomic<int> inner{0};
    qx::run_shares(2, [&](std::int64_t) {
        std::int64_t last = -1;
        qx::run_shares_in_order(
            6, 4, [](std::int64_t, std::int64_t) {},
            [&](std::int64_t s, std::int64_t) {
                EXPECT_EQ(s, last + 1);
                last = s;
                ++inner;
            });
    });
    EXPECT_EQ(inner.load(), 12);
}

// A stop in a share reaches the caller as the stop of the lowest failing share, and no share from the
// failing one on is merged: what was merged is a run of the first shares.
TEST(RunSharesInOrder, AStopEndsTheMergesAndReachesTheCaller) {
    for (std::int64_t threads : {1, 4}) {
        SCOPED_TRACE(threads);
        std::vector<std::int64_t> merged;
        try {
            qx::run_shares_in_order(
                48, threads,
                [](std::int64_t s, std::int64_t) {
                    if (s == 7 || s == 20) throw std::runtime_error(std::to_string(s));
                },
                [&](std::int64_t s, std::int64_t) { merged.push_back(s); });
            ADD_FAILURE() << "no stop";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "7");
        }
        ASSERT_LE(merged.size(), 7U);
        for (std::size_t i = 0; i < merged.size(); ++i)
            EXPECT_EQ(merged[i], static_cast<std::int64_t>(i));
    }
}

// Every member of a team of four stops at once: the stop is reported once, with the message of the lowest
// share, on standard output and standard error alike; a stop in an inner loop on a member likewise.
TEST(TeamStops, AreReportedOncePerStop) {
    const auto stop_in = [](std::int64_t share) {
        // the other members reach their stop before this one is through
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        qx::quit(" stop in share " + std::to_string(share));
    };
    struct loop_case {
        const char* what;
        std::function<void()> loop;
    };
    const loop_case cases[] = {
        {"run_shares", [&] { qx::run_shares(4, stop_in); }},
        {"run_ranges", [&] { qx::run_ranges(8, 1, 4, [&](std::int64_t i0, std::int64_t) { stop_in(i0); }); }},
        {"run_shares_in_order",
         [&] { qx::run_shares_in_order(8, 4, [&](std::int64_t s, std::int64_t) { stop_in(s); }, {}); }},
        {"a loop inside a team",
         [&] {
             qx::run_shares(4, [&](std::int64_t share) {
                 qx::run_ranges(2, 1, 4, [&](std::int64_t i0, std::int64_t) { stop_in(2 * share + i0); });
             });
         }},
    };
    const auto count = [](const std::string& text, const std::string& what) {
        std::size_t n = 0;
        for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        std::string message = "(no stop)";
        try {
            c.loop();
        } catch (const qx::fatal& e) {
            message = e.what();
        }
        const std::string out = testing::internal::GetCapturedStdout(),
                          err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(message, " stop in share 0");
        EXPECT_EQ(count(out, "ended abnormally"), 1U) << out;
        EXPECT_EQ(count(out, " stop in share"), 1U) << out;
        EXPECT_NE(out.find("\n  stop in share 0\n"), std::string::npos) << out;
        EXPECT_EQ(count(err, "ended abnormally"), 1U) << err;
    }
}

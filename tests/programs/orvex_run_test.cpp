// Runs of a program named orvex through the run start and end, each in a fresh directory: the step
// markers in the control file, the closing block, the stops at start, the thread-count messages and
// the scratch directories.
#include <gtest/gtest.h>

#include "run_support.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

using program_test::quoted;
using program_test::read_all;

// Each test gets a new object of this class and so its own directory. A test writes the control
// file, calls run() and then checks status, out, err and the control file the run left. run()
// overwrites all three results, so checks on one run must come before the next. Files in dir stay
// between the runs of one test.
class OrvexRun : public testing::Test {
  protected:
    fs::path dir;
    // Stays -1 until a run ends by a normal exit of the shell, so a test that has not run anything
    // cannot mistake it for success.
    int status = -1;
    std::string out, err;

    void SetUp() override {
        std::random_device rd;
        // create_directories accepts a directory that already exists, so keeping concurrent tests
        // apart rests on the two random numbers in the name.
        dir = fs::temp_directory_path() / ("qx_orvex_" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(dir);
    }
    void TearDown() override {
        // The overload with an error code keeps a failed removal from throwing out of the
        // teardown.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // The temporary stream closes at the end of the statement, so the text is on disk before run()
    // starts the program. It replaces any earlier content, and binary mode keeps the bytes exact
    // for the later comparison with control().
    void control(const std::string& text) { std::ofstream(dir / "control", std::ios::binary) << text; }
    std::string control() const { return read_all(dir / "control"); }

    // Runs the program in dir with a clean thread and scratch environment plus env (NAME=value words).
    void run(const std::vector<std::string>& args = {}, const std::vector<std::string>& env = {}) {
        // The && keeps the program from starting outside dir if the cd fails. The three variables
        // are unset because values inherited from the caller's shell would change the thread
        // counts and scratch paths that the tests expect.
        std::string cmd =
            "cd " + quoted(dir.string()) + " && env -u OMP_NUM_THREADS -u SMPCPUS -u QUIVRTMPDIR";
        // Each word passes through quoted because the line is read by a shell: the two blanks in
        // "QUIVRTMPDIR=  /x/q" must reach the program as part of one word.
        auto word = [&cmd](const std::string& w) {
            cmd += ' ';
            cmd += quoted(w);
        };
        // Order matters: env takes the NAME=value words before the program as settings, while
        // words after the program are its arguments.
        for (const auto& e : env)
            word(e);
        word(QX_ORVEX_PROBE);
        for (const auto& a : args)
            word(a);
        // Input from /dev/null means the program cannot wait on a terminal. The two output files
        // land in dir because the cd has already taken effect.
        cmd += " < /dev/null > out 2> err";
        const int s = std::system(cmd.c_str());
        // std::system gives a wait status, from which WEXITSTATUS may be read only if WIFEXITED
        // holds. Otherwise -1 stands for a run without an exit status.
        status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
        out = read_all(dir / "out");
        err = read_all(dir / "err");
        // Removed so that the directory holds just what the test and the program left; the scratch
        // directory test lists it and expects the control file alone.
        fs::remove(dir / "out");
        fs::remove(dir / "err");
    }
    // The run stopped with message, after its module stack, with a non-zero exit status.
    void expect_stop(const std::string& message) {
        EXPECT_NE(status, 0);
        // The pattern supplies one blank before the message. A message that itself begins with a
        // blank, such as " CONTRL empty input ", therefore has to appear after two.
        EXPECT_NE(out.find("\n " + message + "\n orvex ended abnormally\n"), std::string::npos) << out;
        EXPECT_NE(err.find(" orvex ended abnormally\n"), std::string::npos) << err;
        EXPECT_EQ(out.find("all done"), std::string::npos);
    }
    // Looks only at the standard output of the latest run. An empty text is always found.
    bool has(const std::string& text) const { return out.find(text) != std::string::npos; }
};

// The marker changes in place: "$actual step" stands before $end while the program runs, and
// "$last step" has taken its position afterwards. The blanks before the name differ between the
// two and are compared exactly.
TEST_F(OrvexRun, NormalRunLeavesLastStepAndPrintsTheClosingBlock) {
    control("$title\n$scfconv 7\n$end\n");
    run();
    EXPECT_EQ(status, 0) << out;
    EXPECT_TRUE(
        has(" probe: control during the run = [$title] [$scfconv 7] [$actual step      orvex] [$end]\n"))
        << out;
    EXPECT_EQ(control(), "$title\n$scfconv 7\n$last step     orvex\n$end\n");
    const std::string dashes(72, '-');
    // Times and date vary, so they are patterns, while the rest is literal. In " +[0-9]+" the
    // first plus repeats the blank, which leaves the column padding free; it does not stand for a
    // plus sign.
    const std::regex closing("\n\n    " + dashes +
                             "\n         total  cpu-time : +[0-9]+\\.[0-9]{2} seconds"
                             "\n         total wall-time : +[0-9]+\\.[0-9]{2} seconds"
                             "\n    " +
                             dashes +
                             "\n\n\n   \\*\\*\\*\\*  orvex : all done  \\*\\*\\*\\*\n\n"
                             "\n    [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3} \n\n$");
    EXPECT_TRUE(std::regex_search(out, closing)) << out;
    EXPECT_FALSE(has("is not empty")) << out;
    EXPECT_EQ(err, "");
}

TEST_F(OrvexRun, MarkersOfEarlierRuns) {
    // The text before is written to the control file and after is what the run must leave. The
    // text during holds the lines the probe reads back between start and end, each in brackets. An
    // empty printed means that no message is checked.
    struct marker_case {
        const char* what;
        std::string before, after, printed, during;
    };
    // In the abend case the new marker takes the place of the old one, ahead of $uhf, instead of
    // moving to just before $end. The entry "orvexfoo" shows that $statistics need not hold the
    // bare program name to count for orvex.
    const marker_case cases[] = {
        {"another program's last step is replaced", "$title\n$last step     qx2molden\n$end\n",
         "$title\n$last step     orvex\n$end\n", "", "[$title] [$actual step      orvex] [$end]"},
        {"an abend of this same program is reported and replaced",
         "$title\n$actual step      orvex\n$uhf\n$end\n", "$title\n$last step     orvex\n$uhf\n$end\n",
         "\n data group $actual step is not empty \n due to the abend of orvex\n\n",
         "[$title] [$actual step      orvex] [$uhf] [$end]"},
        {"a statistics run marks its last step as such", "$statistics orvexfoo\n$end\n",
         "$statistics orvexfoo\n$last step     statistics run for orvex\n$end\n",
         "\n   ----> a orvex INTEGRAL STATISTICS run will be performed ! <----\n\n",
         "[$statistics orvexfoo] [$actual step      orvex] [$end]"},
        {"the word parallel asks for a task statistics run", "$statistics orvex parallel\n$end\n",
         "$statistics orvex parallel\n$last step     statistics run for orvex\n$end\n",
         "\n   ----> a orvex INTEGRAL TASK STATISTICS run will be performed ! <----\n\n",
         "[$statistics orvex parallel] [$actual step      orvex] [$end]"},
    };
    // The control file is rewritten for each case, so no marker carries over from the case before.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        control(c.before);
        run();
        EXPECT_EQ(status, 0) << out;
        EXPECT_EQ(control(), c.after);
        EXPECT_TRUE(has(" probe: control during the run = " + c.during + "\n")) << out;
        if (!c.printed.empty()) {
            EXPECT_TRUE(has(c.printed)) << out;
        }
        EXPECT_TRUE(has("   ****  orvex : all done  ****"));
    }
}

// A marker with the program's own name is reported and replaced, as the test above shows, but one
// with another name, or with no name, stops the run. The control file must then still hold the
// same bytes, so the marker remains for the next start.
TEST_F(OrvexRun, StaleMarkerOfAnotherProgramStopsAndLeavesTheFileAlone) {
    const std::string dead = "\n this is only a subsequent error message\n"
                             " check reason for abend in the other output files ...\n\n"
                             " use the command  'actual -r'  to get rid of that \n\n";
    for (const std::string& text : {std::string("$title\n$actual step      qx2molden\n$end\n"),
                                    std::string("$title\n$actual step\n$end\n")}) {
        SCOPED_TRACE(text);
        control(text);
        run();
        expect_stop(" CONTRL dead = actual step ");
        EXPECT_TRUE(has(dead)) << out;
        // Compares two truth values: the line naming the culprit must appear for the marker with
        // qx2molden and must be absent for the bare marker.
        EXPECT_EQ(has(" due to the abend of qx2molden\n"), text.find("qx2molden") != std::string::npos)
            << out;
        EXPECT_EQ(control(), text);
    }
}

// No control file is written here, and the stop must not create one as a side effect.
TEST_F(OrvexRun, MissingControlFileStops) {
    run();
    expect_stop(" CONTRL empty input ");
    EXPECT_TRUE(has("\n general input file <control> is empty !\n\n")) << out;
    EXPECT_FALSE(fs::exists(dir / "control"));
}

TEST_F(OrvexRun, ThreadCountMessages) {
    struct thread_case {
        const char* what;
        std::string control;
        std::vector<std::string> args, env;
        std::string printed;
        const char* stop; // nullptr: the run ends normally
        // Compared only when stop is null, so the 0 in the refused cases is a filler.
        int threads;
    };
    // In the last case the cap is 2 and the command line asks for 8. Both numbers are printed,
    // then the warning, and the probe must report 2. The messages are matched as one piece, so
    // their order is checked too.
    const thread_case cases[] = {
        {"nothing set: one thread, no message", "$end\n", {}, {}, "", nullptr, 1},
        {"OMP_NUM_THREADS: the count of the run time, and the threads run",
         "$end\n",
         {},
         {"OMP_NUM_THREADS=4"},
         "\n   OpenMP run-time library returned nthreads =  4\n",
         nullptr,
         4},
        {"-nthreads 0 is refused",
         "$end\n",
         {"-nthreads", "0"},
         {},
         "\n   Number of threads given on command line:  0\n",
         "Illegal value for command line argument-nthreads",
         0},
        {"-nthreads as the last word: the earlier count stays",
         "$end\n",
         {"x", "-nthreads"},
         {},
         "\n   Error: missing argument <i> for option -nthreads <i>\n",
         nullptr,
         1},
        {"$smp_max_cpus 0 is refused",
         "$smp_max_cpus 0\n$end\n",
         {},
         {},
         "\n   Max. Number of threads specified in $smp_max_cpus =   0\n",
         "Illegal value in data group $smp_max_cpus",
         0},
        {"the cap applies to the command line",
         "$smp_max_cpus 2\n$end\n",
         {"-nthreads", "8"},
         {},
         "\n   Max. Number of threads specified in $smp_max_cpus =   2\n"
         "\n   Number of threads given on command line:  8\n"
         "\n   Warning: number of threads is larger then\n"
         "            the maximum set in the control file...\n"
         "        ... reset number of threads to  2\n",
         nullptr,
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        control(c.control);
        run(c.args, c.env);
        if (!c.printed.empty()) {
            EXPECT_TRUE(has(c.printed)) << out;
        }
        EXPECT_FALSE(has("only 1 thread can used")) << out;
        if (c.stop) {
            expect_stop(c.stop);
            EXPECT_EQ(control(), c.control); // the stop comes before the marker is written
        } else {
            EXPECT_EQ(status, 0) << out;
            // One number is expected in three places: the count from the run start, the maximum of
            // the math library and mklthreads. A count that reached only some of them fails here.
            const std::string n = std::to_string(c.threads);
            EXPECT_TRUE(has(" probe: threads = " + n + ", math library = " + n + ", mklthreads = " + n))
                << out;
        }
    }
}

TEST_F(OrvexRun, StartSettingsInTheProtocol) {
    struct setting_case {
        const char* what;
        std::string control;
        std::vector<std::string> args;
        std::vector<std::string> printed, absent;
    };
    // One character over the limit of 80 named in the message, so the shortest length that is left
    // out.
    const std::string long_arg(81, 'w');
    // The cases with absent texts check silence: without its keyword the operating system line is
    // not printed, and $statistics naming qx2molden does not start a statistics run of orvex.
    const setting_case cases[] = {
        {"an argument of 81 characters is warned about and left out",
         "$end\n",
         {"-x", long_arg},
         {"\n WARNING : length of argument string \n" + long_arg +
          "\n exceeds   80 characters \n"
          " argument will be ignored!\n\n"},
         {}},
        {"$operating system mvs", "$operating system mvs\n$end\n", {}, {" operating system is MVS !\n"}, {}},
        {"no operating-system line without the keyword", "$end\n", {}, {}, {"operating system is"}},
        {"$printlevel 5 reports the unit pool before the closing block",
         "$printlevel 5\n$end\n",
         {},
         {"status report for the unit numbers"},
         {}},
        {"$mpidbg on",
         "$mpidbg on\n$end\n",
         {},
         {"i am node number:       0\nnumber of nodes :       1\nmpinodes%debug  : T\nmpinodes%master : T\n"
          "mpinodes%slave  : F\nnumber of nodes on this host:       1\nmpinodes%same_host:\n T\n"},
         {}},
        {"$statistics of another program", "$statistics qx2molden\n$end\n", {}, {}, {"STATISTICS run"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        control(c.control);
        run(c.args);
        EXPECT_EQ(status, 0) << out;
        for (const auto& p : c.printed)
            EXPECT_TRUE(has(p)) << out;
        for (const auto& a : c.absent)
            EXPECT_FALSE(has(a)) << out;
    }
    // The unit report comes before the closing block.
    control("$printlevel 5\n$end\n");
    run();
    // If the report is missing, find gives npos, the largest value, and the comparison fails as
    // well.
    EXPECT_LT(out.find("status report for the unit numbers"), out.find("all done"));
}

// With dir as /tmp/d the name is "/tmp/d/t;touch /tmp/d/PWN". Taken as a path, it is a directory
// "t;touch " in /tmp/d with tmp/d/PWN nested below it. Taken as shell text, it would create the
// file /tmp/d/PWN, which is why that file must not exist afterwards.
TEST_F(OrvexRun, ScratchDirectoryNamesAreNeverCommands) {
    // The name holds a command separator and a second command; it can only ever name a directory.
    const std::string name = (dir / "t;touch ").string() + (dir / "PWN").string();
    control("$tmpdir " + name + "\n$end\n");
    run();
    EXPECT_EQ(status, 0) << out;
    EXPECT_TRUE(has(" probe: work file dens = [" + name + "/quivr-run-")) << out;
    EXPECT_TRUE(has("/dens] (directory present)")) << out;
    EXPECT_FALSE(fs::exists(dir / "PWN"));
    // Everything the run made is gone again; only the control file is left.
    std::vector<fs::path> left;
    // Lists the top level only, which is enough: a leftover at any depth would keep its topmost
    // directory here.
    for (const auto& e : fs::directory_iterator(dir))
        left.push_back(e.path().filename());
    EXPECT_EQ(left, std::vector<fs::path>{"control"});
}

TEST_F(OrvexRun, ScratchDirectoriesFromTheEnvironmentAndTheirRemoval) {
    struct tmpdir_case {
        const char* what;
        std::string control;
        std::vector<std::string> env;
        // The text expected right after the opening bracket. It stops at "quivr-run-" because the
        // rest of that directory name is not fixed, while "dens]" includes the closing bracket to
        // show that no path precedes the name.
        std::string dens;
    };
    const std::string d = dir.string();
    // The leading blanks of QUIVRTMPDIR must be gone from the path, and the trailing slash of
    // "/a/b/" must not be doubled before "quivr-run-".
    const tmpdir_case cases[] = {
        {"no scratch directory: plain names", "$end\n", {}, "dens]"},
        // the run's own directory inside the scratch directory
        {"QUIVRTMPDIR with leading blanks when $tmpdir is absent",
         "$end\n",
         {"QUIVRTMPDIR=  " + d + "/q"},
         d + "/q/quivr-run-"},
        {"$tmpdir wins over QUIVRTMPDIR",
         "$tmpdir " + d + "/a/b/\n$end\n",
         {"QUIVRTMPDIR=" + d + "/q"},
         d + "/a/b/quivr-run-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        control(c.control);
        run({}, c.env);
        EXPECT_EQ(status, 0) << out;
        EXPECT_TRUE(has(" probe: work file dens = [" + c.dens)) << out;
        // An empty env marks the case without a scratch directory. A new case that sets only
        // $tmpdir would also skip the checks below.
        if (c.env.empty()) continue;
        EXPECT_TRUE(has("/dens] (directory present)")) << out;
        EXPECT_FALSE(fs::exists(dir / "q"));
        // Checks a, not a/b: the parent levels made for the run have to go too, not just the
        // innermost directory.
        EXPECT_FALSE(fs::exists(dir / "a"));
    }
    // A scratch directory that existed before the run stays.
    fs::create_directories(dir / "keep");
    control("$tmpdir " + d + "/keep\n$end\n");
    run();
    EXPECT_EQ(status, 0) << out;
    EXPECT_TRUE(fs::is_directory(dir / "keep"));
}

} // namespace

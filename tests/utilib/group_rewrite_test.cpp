/*
 * Checks that one data group of a control file can be replaced, removed or added while the rest of
 * the file survives, even when a read or write fails or the process is killed. Some tests make a
 * single call such as qx::wrlopt2 that does the whole edit. Others drive its two halves:
 * qx::plisch copies lines to a scratch unit up to the group, the caller may write new lines there,
 * and qx::plumm then copies the remainder and puts the result in place. Unit bookkeeping and the
 * reader hook belong to the whole process, so the fixture resets them around a test.
 */
#include "utilib/group_rewrite.hpp"

#include "support/runtime.hpp"
#include "utilib/file_utils.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/quit.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using qx_test::read_file;
using qx_test::stdout_of_stop;

// Inputs and expected results lie in the same directory, so a case can name its own input as the
// expected file to say that nothing may change.
const fs::path fixtures = fs::path(QX_TEST_DATA) / "control";

// The member dir is built before SetUp and destroyed after TearDown, so the relative name
// "control" used in the tests means a file in that scratch directory for as long as a test runs.
class GroupRewrite : public testing::Test {
  protected:
    void SetUp() override { qx::file_utils::file_utils_init(); }
    // The hook set by set_read_line is global. If a test ended early with failing_reader still
    // installed, its read errors would carry over into the next test; nullptr takes the
    // replacement out.
    void TearDown() override { qx::group_rewrite_testing::set_read_line(nullptr); }
    // copy_file without options throws when the target exists, so a test that calls this in a loop
    // must remove "control" first.
    void use(const char* fixture) { fs::copy_file(fixtures / fixture, "control"); }
    // Only the control file is left: no temporary of the rewrite stays behind.
    void expect_only_control() {
        for (const auto& e : fs::directory_iterator(dir.path()))
            EXPECT_EQ(e.path().filename(), "control") << "left behind: " << e.path();
    }
    qx_test::scratch_dir dir;
};

// A case gets a fresh copy of its input, runs one edit and is then compared as a whole file, which
// also catches damage outside the group being edited. The edits get no units from the caller, so
// the units they take for themselves must be free again afterwards.
TEST_F(GroupRewrite, FixturesByteForByte) {
    struct rewrite_case {
        const char* what;
        const char* input;
        std::function<void()> edit;
        const char* expected; // nullptr: the file is deleted
    };
    // The integers given to resopt are the lengths of the texts before them: 4 for "$dft", 6 for
    // "weight" and 6 for "$cosmo". In the self-reference case the file name carries trailing
    // blanks, and "control   " must still be recognised as the file being edited.
    const rewrite_case cases[] = {
        {"replace in place", "a.control", [] { qx::wrlopt2("$scfconv", "$scfconv   8   ", "control"); },
         "a_replaced"},
        {"absent group goes before $end", "a.control",
         [] { qx::wrlopt2("$energy", "$energy  file=energy", "control"); }, "a_added"},
        {"'$scfconv 6' is no occurrence of '$scf'", "a.control", [] { qx::remopt("$scf", "control"); },
         nullptr},
        {"first of two occurrences replaced", "b.control", [] { qx::wrlopt2("$dft", "$dft", "control"); },
         "b_first_replaced"},
        {"reference replaces every occurrence", "b.control", [] { qx::wrfref("$dft", "dftfile", "control"); },
         "b_reference"},
        {"a reference of the file to itself changes nothing", "b.control",
         [] { qx::wrfref("$dft", "control   ", "control"); }, "b.control"},
        {"missing $end is added", "c.control", [] { qx::remopt("$scfconv", "control"); }, "c_removed"},
        {"a file left with only $end is deleted", "d.control", [] { qx::remopt("$scfconv", "control"); },
         nullptr},
        {"flag switched off in the first group only", "e.control",
         [] { qx::resopt("control", "$dft", 4, "weight", 6); }, "e_switched_off"},
        {"switching off in an absent group changes nothing", "e.control",
         [] { qx::resopt("control", "$cosmo", 6, "weight", 6); }, "e.control"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // remove returns false instead of throwing when the file is missing, so this also serves
        // the first pass and the passes after a case that deleted the file.
        fs::remove("control");
        use(c.input);
        qx_test::stdout_of(c.edit);
        // This case has a null expected like the deletion cases, yet its file must survive. It is
        // therefore picked out by the start of its description before expected is looked at;
        // rewording that description would send it to the wrong check.
        if (std::string_view(c.what).starts_with("'$scfconv 6'")) {
            // Nothing removed; only the empty line vanished.
            std::string want = read_file(fixtures / c.input);
            // find gives the first of two adjacent line ends and erase takes that one out, so
            // "a\n\nb" becomes "a\nb". The input must hold an empty line, because erase throws
            // when find returns npos.
            want.erase(want.find("\n\n"), 1);
            EXPECT_EQ(read_file("control"), want);
        } else if (c.expected) {
            ASSERT_TRUE(fs::exists("control"));
            EXPECT_EQ(read_file("control"), read_file(fixtures / c.expected));
        } else {
            EXPECT_FALSE(fs::exists("control"));
        }
        expect_only_control();
        for (std::int64_t u = 14; u < 20; ++u)
            EXPECT_TRUE(qx::file_utils::unit_is_free(u)) << u;
    }
}

// Two edits run one after the other on the same pair of units. The real 1.0e-7 is expected with a
// mantissa below one, as 0.10000000E-06, which is 0.1 times ten to the power -6.
TEST_F(GroupRewrite, NumbersWrittenOnCallerUnits) {
    use("a.control");
    std::int64_t in = qx::file_utils::getunit("control");
    std::int64_t tmp = qx::file_utils::open_seq("scratch", {.form = "formatted"});
    qx::wrropt("$scfconv", 1.0e-7, "control", in, tmp);
    // The scratch unit belongs to the caller here. The first edit has to leave it open, since the
    // second one is handed the same unit.
    EXPECT_TRUE(qx::fio::inquire_unit(tmp).opened);
    qx::wriopt("$scfiterlimit", 60, "control", in, tmp);
    EXPECT_EQ(read_file("control"),
              // The indented line belongs to the body of $scfiterlimit and goes with it.
              "$title\ndemo\n$scfconv     0.10000000E-06\n$scfiterlimit       60\n$end\n");
    qx::file_utils::releaseunit(tmp, "delete");
}

// Both units are opened by the caller and passed with a negative sign. After plumm the input unit
// must still be open, and it must deliver the text of the new file, not that of the file it was
// first opened on.
TEST_F(GroupRewrite, CallerKeepsAnOpenInputUnitOnTheNewFile) {
    use("a.control");
    std::int64_t in = qx::file_utils::open_seq("control", {.form = "formatted", .status = "old"});
    std::int64_t tmp = qx::file_utils::open_seq("scratch", {.form = "formatted"});
    std::int64_t count = 1;
    qx::plisch(-in, -tmp, 0, count, "control", "$title");
    EXPECT_EQ(count, 0);
    qx::fio::write_text(tmp, "$title\nrenamed\n");
    qx::plumm(-in, -tmp);
    ASSERT_TRUE(qx::fio::inquire_unit(in).opened);
    qx::fio::rewind(in);
    std::string line;
    // This read passes over the "$title" line; the second read fetches the new body line that is
    // compared below.
    ASSERT_EQ(qx::fio::read_line(in, line), 0);
    ASSERT_EQ(qx::fio::read_line(in, line), 0);
    EXPECT_EQ(line, "renamed");
    qx::file_utils::releaseunit(in);
    qx::file_utils::releaseunit(tmp, "delete");
}

// With count -1 plisch drops the group line alone and leaves the input just behind it, so the next
// read by the caller returns the first body line. Whatever the caller does not read is still there
// for plumm to copy.
TEST_F(GroupRewrite, CountMinusOneLeavesTheBodyToTheCaller) {
    use("a.control");
    std::int64_t in = qx::file_utils::getunit("control");
    std::int64_t tmp = qx::file_utils::getunit("tmp");
    std::int64_t count = -1;
    qx::plisch(in, tmp, 0, count, "control", "$scfconv");
    EXPECT_EQ(count, 0);
    std::string line;
    ASSERT_EQ(qx::fio::read_line(in, line), 0);
    EXPECT_EQ(line, "# a comment in the group body");
    qx::plumm(in, tmp);
    qx::file_utils::releaseunit(in);
    qx::file_utils::releaseunit(tmp, "delete");
    // The group line went, the line read by the caller too; plumm copied the rest.
    EXPECT_EQ(read_file("control"), "$title\ndemo\n  1 2 3\n$scfiterlimit 30\n"
                                    "   $scfconv indented is no group line\n$end\n");
}

// Without the group nothing is left for the caller: every line before "$end" is copied, the input waits on
// "$end", and the file comes back as it was (less its empty lines).
TEST_F(GroupRewrite, CountMinusOneOnAnAbsentGroupCopiesEverything) {
    use("a.control");
    std::int64_t in = qx::file_utils::getunit("control");
    std::int64_t tmp = qx::file_utils::getunit("tmp");
    std::int64_t count = -1;
    qx::plisch(in, tmp, 0, count, "control", "$energy");
    EXPECT_EQ(count, 0);
    std::string line;
    ASSERT_EQ(qx::fio::read_line(in, line), 0);
    EXPECT_EQ(line, "$end");
    // The read above consumed "$end". Stepping back one line lets plumm meet it; otherwise plumm
    // would start behind the end mark.
    qx::fio::backspace(in);
    qx::plumm(in, tmp);
    qx::file_utils::releaseunit(in);
    qx::file_utils::releaseunit(tmp, "delete");
    std::string want = read_file(fixtures / "a.control");
    want.erase(want.find("\n\n"), 1);
    EXPECT_EQ(read_file("control"), want);
}

// Number of reads that may still succeed. It goes on falling below zero, so after the first
// failure the later reads fail as well until a test sets it again.
int reads_before_failure = 0;
// Stands in for the line reader and returns a nonzero status once the allowance is used up. With
// an allowance of 1 the first call lowers it to 0 and reads normally, and the second lowers it to
// -1 and returns 5.
int failing_reader(std::int64_t unit, std::string& buf, std::size_t len) {
    if (--reads_before_failure < 0) return 5;
    return qx::fio::read_line(unit, buf, len);
}

// The three allowances put the failure at different depths of the rewrite. Either plisch or plumm
// can be the one reading at that moment, so both stop messages are accepted.
TEST_F(GroupRewrite, ReadErrorLeavesTheFileUntouched) {
    for (int after : {1, 4, 7}) {
        SCOPED_TRACE(after);
        fs::remove("control");
        use("a.control");
        reads_before_failure = after;
        qx::group_rewrite_testing::set_read_line(failing_reader);
        std::string message;
        const std::string out =
            stdout_of_stop([] { qx::wrlopt2("$scfconv", "$scfconv 8", "control"); }, &message);
        qx::group_rewrite_testing::set_read_line(nullptr);
        EXPECT_TRUE(message == "fatal error in routine plumm." || message == "fatal error in routine plisch.")
            << message;
        EXPECT_NE(out.find("error while reading from unit"), std::string::npos);
        EXPECT_EQ(read_file("control"), read_file(fixtures / "a.control"));
        expect_only_control();
        // A stop in the middle of a rewrite can leave units open. They are closed one by one
        // first, and then the bookkeeping is initialised again, so that the next pass starts with
        // both in agreement.
        for (std::int64_t u = 14; u <= 199; ++u)
            if (qx::fio::inquire_unit(u).opened) qx::fio::close(u);
        qx::file_utils::file_utils_init();
    }
}

// The files of the directory other than the control file.
std::set<std::string> others_in(const fs::path& dir) {
    // A set of names ignores the order in which the directory is listed and can be compared
    // directly with the names a test expects.
    std::set<std::string> v;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename() != "control") v.insert(e.path().filename().string());
    return v;
}

// A control file whose $scfconv line says which version it is; long enough that a rewrite takes a while.
std::string control_version(int n) {
    // Only the number in the $scfconv line differs between versions. The running index k makes the
    // coordinate lines distinct, so a lost, repeated or cut part shows up in a comparison. The 400
    // lines have more than 50 characters each, which puts the file above 20,000 bytes.
    std::string t = "$title\ndemo\n$scfconv   " + std::to_string(n) + "\n$scfiterlimit 30\n$coord\n";
    for (int k = 0; k < 400; ++k)
        t += "    0.00000000000000      0.00000000000000      " + std::to_string(k) + ".0000 h\n";
    return t + "$end\n";
}

// A child rewrites the file over and over until it is killed at a random moment. Whenever that
// happens, the file must equal one of the ten complete versions, and at most scratch files of the
// known name pattern may lie beside it.
TEST_F(GroupRewrite, KilledRewritesLeaveACompleteFileAndTheNextOneCleansUp) {
    std::set<std::string> versions;
    for (int n = 0; n < 10; ++n)
        versions.insert(control_version(n));
    qx_test::write_file("control", control_version(0));
    // The fixed seed repeats the same delays in each run, although the step at which a kill lands
    // still depends on scheduling.
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> moment_us(0, 2500);
    int killed_with_scratch = 0;
    for (int kill = 0; kill < 200; ++kill) {
        // Text still buffered at the fork would exist in both processes and could be printed
        // twice, so the buffers are emptied first.
        std::fflush(nullptr);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        // The child has no way out of this loop into the rest of the test. The remainder i % 10
        // keeps its versions among the ten in the set: 1 to 9, then 0, then 1 again.
        if (pid == 0) {
            std::freopen("/dev/null", "w", stdout);
            for (int i = 1;; ++i)
                qx::wrlopt2("$scfconv", "$scfconv   " + std::to_string(i % 10), "control");
        }
        std::this_thread::sleep_for(std::chrono::microseconds(moment_us(rng)));
        ::kill(pid, SIGKILL);
        int status = 0;
        // Waiting makes sure the child has ended before the directory is read. It also reaps the
        // child, so that its process number no longer belongs to a process when the next rewrite
        // judges the leftovers.
        waitpid(pid, &status, 0);
        ASSERT_TRUE(versions.count(read_file("control")))
            << "kill " << kill << ": the control file is damaged";
        // The leftovers are collected before the next rewrite, because that rewrite is expected to
        // remove them.
        const auto left = others_in(dir.path());
        for (const auto& f : left)
            ASSERT_TRUE(f.starts_with(".control.rewrite-")) << "kill " << kill << ": " << f;
        if (!left.empty()) ++killed_with_scratch;
        // The next run's rewrite removes what the killed one left, and nothing of its own stays.
        qx_test::stdout_of([] { qx::wrlopt2("$scfconv", "$scfconv   0", "control"); });
        EXPECT_EQ(read_file("control"), control_version(0));
        EXPECT_TRUE(others_in(dir.path()).empty()) << "kill " << kill;
    }
    // Some kills must have come in the middle of a rewrite, or the cleanup was not put to the test.
    EXPECT_GT(killed_with_scratch, 0);
}

TEST_F(GroupRewrite, StaleScratchOfARunningProcessOrOfAnotherNameStays) {
    use("a.control");
    // A dead process's scratch goes; one of a process alive (our parent), of another file or of another
    // shape stays.
    pid_t dead = fork();
    // _Exit runs no exit handlers and flushes no buffers, so the child adds nothing to the output
    // of the test program.
    if (dead == 0) std::_Exit(0);
    waitpid(dead, nullptr, 0);
    const std::string gone = ".control.rewrite-" + std::to_string(dead) + "-3";
    // Each kept name misses the pattern for removal in one respect: a living process, another
    // file, a last part that is no number, no last part, or a different form altogether. The file
    // that must go has the form .control.rewrite-<process>-<number> with the number of the ended
    // child.
    const std::set<std::string> kept = {".control.rewrite-" + std::to_string(getppid()) + "-0",
                                        ".coord.rewrite-" + std::to_string(dead) + "-0",
                                        ".control.rewrite-" + std::to_string(dead) + "-x",
                                        ".control.rewrite-" + std::to_string(dead), "tmp.output0.123"};
    qx_test::write_file(gone, "x");
    for (const auto& k : kept)
        qx_test::write_file(k, "x");
    qx_test::stdout_of([] { qx::wrlopt2("$scfconv", "$scfconv 8", "control"); });
    EXPECT_EQ(others_in(dir.path()), kept);
}

// The rewrite runs in a child because the file-size limit and the redirected output would
// otherwise stay in force for the tests that follow.
TEST_F(GroupRewrite, AWriteFailureIsReportedAsAWriteAndLeavesTheFile) {
    qx_test::write_file("control", control_version(3));
    std::fflush(nullptr);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The scratch copy of the file cannot be written in full: the file-size limit is below its size.
        signal(SIGXFSZ, SIG_IGN);
        // Soft and hard limit are both 8192 bytes, well below the more than 20,000 of
        // control_version, so the copy fails partway. Since SIGXFSZ is ignored, the write returns
        // an error; by default the signal would end the process.
        rlimit lim{8192, 8192};
        setrlimit(RLIMIT_FSIZE, &lim);
        std::freopen("out.txt", "w", stdout);
        // The exit code carries the result to the parent: 0 for a stop in a routine whose name
        // begins with "pl", 2 for another stop, 1 when the edit returned normally.
        int code = 1;
        try {
            qx::wrlopt2("$scfiterlimit", "$scfiterlimit 40", "control");
        } catch (const qx::fatal& e) {
            code = std::string_view(e.what()).starts_with("fatal error in routine pl") ? 0 : 2;
        }
        // _Exit does not flush, so without this the messages could be missing from out.txt.
        std::fflush(nullptr);
        std::_Exit(code);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string out = read_file("out.txt");
    EXPECT_NE(out.find("error while writing to unit itmp"), std::string::npos) << out;
    // The scratch file and the system's reason (EFBIG) are named.
    EXPECT_NE(out.find(" (.control.rewrite-"), std::string::npos) << out;
    EXPECT_NE(out.find(": File too large)\n\nMODTRACE"), std::string::npos) << out;
    EXPECT_NE(out.find(" fatal error in routine plumm. (.control.rewrite-"), std::string::npos) << out;
    EXPECT_EQ(out.find("reading"), std::string::npos) << out;
    EXPECT_EQ(read_file("control"), control_version(3));
    // out.txt is the test's own file and has to go first, or it would be counted as a leftover.
    fs::remove("out.txt");
    EXPECT_TRUE(others_in(dir.path()).empty());
}

// With a positive mode every occurrence is reported as copied or skipped, and a group left for the caller
// to read says so; mode 0 prints nothing.
TEST_F(GroupRewrite, ReportsOfEachOccurrence) {
    struct report_case {
        std::int64_t mode, count;
        const char* expected;
    };
    // The input holds two $dft groups. With count 2 the first is copied and the second dropped;
    // with count -1 the first is dropped at once and the search ends there.
    const report_case cases[] = {
        {1, 2,
         "\n copied data group $dft no.    1\n\n"
         "\n skipped data group $dft no.    2\n => data group may be modified or removed \n\n"},
        {1, -1,
         "\n skipped data group $dft no.    1\n => data group may be modified or removed \n\n"
         "\n calling program may read data group \n\n"},
        {0, 2, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", count " << c.count);
        fs::remove("control");
        use("b.control");
        std::int64_t in = qx::file_utils::getunit("control");
        std::int64_t tmp = qx::file_utils::getunit("tmp");
        // plisch changes its count argument, so it gets a copy. On return the copy holds the
        // number of occurrences copied before the dropped one: 1 for count 2, and 0 for count -1.
        std::int64_t count = c.count;
        EXPECT_EQ(qx_test::stdout_of([&] { qx::plisch(in, tmp, c.mode, count, "control", "$dft"); }), c.expected);
        EXPECT_EQ(count, c.count == 2 ? 1 : 0);
        qx::plumm(in, tmp);
        qx::file_utils::releaseunit(in);
        qx::file_utils::releaseunit(tmp, "delete");
    }
}

// Mode 2 asks for every occurrence: "n" keeps the first group, "y" removes the second; each answer is
// reported as a copied or a skipped group.
TEST_F(GroupRewrite, AskedForEveryOccurrence) {
    use("b.control");
    qx_test::write_file("answers", "n\ny\n");
    std::fflush(nullptr);
    // The answers come from file descriptor 0. Redirecting it in a child leaves the standard input
    // of the test program as it was.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const int fd = ::open("answers", O_RDONLY);
        // Exit code 3 means that the redirection failed and 2 that the count was wrong, which
        // keeps the two apart in the parent's report.
        if (fd < 0 || ::dup2(fd, 0) < 0 || !std::freopen("asked.out", "w", stdout)) _exit(3);
        qx::file_utils::file_utils_init();
        std::int64_t in = qx::file_utils::getunit("control");
        std::int64_t tmp = qx::file_utils::getunit("tmp");
        std::int64_t count = 0;
        qx::plisch(in, tmp, 2, count, "control", "$dft");
        qx::plumm(in, tmp);
        std::fflush(nullptr);
        _exit(count == 1 ? 0 : 2);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The first group keeps its body, the second is gone, and the text behind "$end" is carried
    // over too.
    EXPECT_EQ(read_file("control"), "$dft\n   functional b-p\n$scf\n$end\nafter the end\n");
    const std::string question = " do you want to replace the data group \n ---> $dft <--- \n DEFAULT(n) \n";
    EXPECT_EQ(read_file("asked.out"),
              question + "\n copied data group $dft no.    1\n\n" + question +
                  "\n skipped data group $dft no.    2\n => data group may be modified or removed \n\n");
}

// Texts made of blanks count as empty. No control file is created in this test, so the arguments
// have to be rejected before a file is needed.
TEST_F(GroupRewrite, EmptyKeywordOrFileNameStops) {
    std::string message;
    stdout_of_stop(
        [] {
            std::int64_t c = 0;
            qx::plisch(14, 15, 0, c, "control", "  ");
        },
        &message);
    EXPECT_EQ(message, " <plisch> : zero length of keyword ");
    stdout_of_stop(
        [] {
            std::int64_t c = 0;
            qx::plisch(14, 15, 0, c, " ", "$a");
        },
        &message);
    EXPECT_EQ(message, " <plisch> : zero length of file name ");
}

} // namespace

namespace {

// The new lines of a group are results: a word among them that reads as NaN or an infinity stops the
// rewrite before the file changes; the lines copied from the old file are not the caller's and stay
// whatever they hold, and words that only begin like such a number are text.
TEST_F(GroupRewrite, NewLinesThatAreNotFiniteNumbersStopBeforeTheFileChanges) {
    struct guard_case {
        const char* line;
        const char* word; // nullptr: the rewrite goes through
    };
    const guard_case cases[] = {
        {"$dipole  x NaN  y 0.0  z 0.0", "NaN"},
        {"$charge  Infinity (not to be modified here)", "Infinity"},
        {"$energy\n     1 -76.0 -inf 0.5", "-inf"},
        {"$dipole  x=1e999", "1e999"},
        {"$title inf-norm info In NaNa", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // The temporary stream is closed at the end of this statement, so the text is on disk
        // before it is read back. Its second line holds a word that reads as NaN, to show that old
        // lines are not examined.
        std::ofstream("control") << "$title\nnan in an old line stays\n$end\n";
        const std::string before = read_file("control");
        std::int64_t in = qx::file_utils::getunit("control");
        std::int64_t tmp = qx::file_utils::getunit("tmp");
        std::int64_t count = 1;
        // The key ends at the first blank or line end: the case starting with "$energy\n" gives
        // "$energy", and "$dipole  x NaN" gives "$dipole".
        const std::string key = std::string(c.line).substr(0, std::string(c.line).find_first_of(" \n"));
        std::string message;
        testing::internal::CaptureStdout();
        // The three calls share one try block because the stop may come from whichever of them
        // examines the new lines; the message is what the cases compare.
        try {
            qx::plisch(in, tmp, 0, count, "control", key);
            qx::fio::write_text(tmp, std::string(c.line) + "\n");
            qx::plumm(in, tmp);
        } catch (const qx::fatal& e) {
            message = e.what();
        }
        testing::internal::GetCapturedStdout();
        // After a stop the rewrite was not finished, so the units are released here on both paths
        // before the file is checked.
        qx::file_utils::releaseunit(in);
        qx::file_utils::releaseunit(tmp, "delete");
        if (c.word == nullptr) {
            EXPECT_TRUE(message.empty()) << message;
            EXPECT_NE(read_file("control").find(c.line), std::string::npos);
        } else {
            EXPECT_NE(message.find("the new " + key + " in control, line \""), std::string::npos) << message;
            EXPECT_NE(message.find("\"" + std::string(c.word) + "\" is not a finite number"), std::string::npos)
                << message;
            EXPECT_EQ(read_file("control"), before);
        }
        expect_only_control();
        fs::remove("control");
    }
}

} // namespace

/*
 * Checks the module stack behind modtrace, the fatal stops that print it, and the top-level
 * routine that turns a failure into an exit status. The stack belongs to the process, so the
 * fixture resets it around each of its tests. A typical test pushes names with "init", provokes a
 * stop inside stdout_of_stop, which hands back the printed text and the stop message, and compares
 * them with text built by listing. Standard error is captured separately, and qx::fio is flushed
 * before that capture ends.
 */
#include "utilib/quit.hpp"

#include "utilib/checked_stdout.hpp"
#include "utilib/memory_request.hpp"

#include "support/runtime.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using qx::modtrace;
using qx_test::stdout_of;
using qx_test::stdout_of_stop;

// Parentheses select the count-and-character constructor; braces would give a string of two
// characters.
const std::string eq24(24, '='), dash24(24, '-');

// Builds the expected stack listing with names from the bottom entry up, in the order of their
// "init" calls. The leading newline and the closing rule belong to it, so text expected after the
// stack is simply appended.
std::string listing(std::initializer_list<const char*> names) {
    std::string s = "\n" + eq24 + "\n internal module stack: \n" + dash24 + "\n";
    for (const char* n : names) s += std::string("    ") + n + "\n";
    return s + eq24 + "\n";
}

// Resetting before a test drops depth left by earlier ones; resetting afterwards keeps this test's
// modules out of tests that do not use the fixture.
class ModuleStack : public testing::Test {
protected:
    void SetUp() override { modtrace("reset"); }
    void TearDown() override { modtrace("reset"); }
};

TEST_F(ModuleStack, QuitPrintsStackMessageAndProgramLineOnBothChannels) {
    modtrace("init", "orvex");
    // The option is accepted with trailing blanks, and scf is pushed like the other two.
    modtrace("init    ", "scf");
    modtrace("init", "fock");
    testing::internal::CaptureStderr();
    std::string message;
    const std::string out = stdout_of_stop([] { qx::quit(" no convergence"); }, &message);
    // Pushes out whatever qx::fio still holds for unit 0; written after the capture ends, it would
    // be missing from err.
    qx::fio::flush(0);
    const std::string err = testing::internal::GetCapturedStderr();
    // The program name comes from the bottom entry, orvex, and not from the current module fock.
    // The message brings its own leading blank and is printed after another, hence two blanks
    // before "no".
    EXPECT_EQ(out, listing({"orvex", "scf", "fock"}) + "\n  no convergence\n orvex ended abnormally\n");
    EXPECT_EQ(err, " orvex ended abnormally\nprogram stopped.\n");
    EXPECT_EQ(message, " no convergence");
}

TEST_F(ModuleStack, QuitBeforeAnyModuleHasAnEmptyProgramName) {
    // a fresh process has a blank bottom entry; a reset keeps the entries, so blank it as a new run has it
    modtrace("init", " ");
    // Depth is zero again, but the bottom entry still holds the blank name that quit will read.
    modtrace("reset");
    testing::internal::CaptureStderr();
    const std::string out = stdout_of_stop([] { qx::quit(" early"); });
    qx::fio::flush(0);
    const std::string err = testing::internal::GetCapturedStderr();
    // With an empty name the blank before it and the blank after it meet, so "ended" follows two
    // blanks.
    EXPECT_EQ(out, "\nMODTRACE: no modules on stack\n\n  early\n  ended abnormally\n");
    EXPECT_EQ(err, "  ended abnormally\nprogram stopped.\n");
}

TEST_F(ModuleStack, HeadIsTheBottomEntryWhateverIsAbove) {
    modtrace("init", "qx2molden");
    modtrace("init", "rdbasis");
    // The caller's string sets the length of the answer: nine characters are padded to twelve
    // here, and cut to "qx2m" for the string of four below.
    std::string head(12, 'x');
    modtrace("head", head);
    EXPECT_EQ(head, "qx2molden   ");
    std::string shorter(4, ' ');
    modtrace("head", shorter);
    EXPECT_EQ(shorter, "qx2m");
    modtrace("exit", "rdbasis");
    EXPECT_EQ(qx::modtrace_depth(), 1);
}

TEST_F(ModuleStack, ListOfEmptyStackAndAbortWritesNothing) {
    // An empty stack is reported by "list" but passed over in silence by "abort".
    EXPECT_EQ(stdout_of([] { modtrace("list"); }), "\nMODTRACE: no modules on stack\n");
    testing::internal::CaptureStderr();
    modtrace("abort");
    qx::fio::flush(0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(ModuleStack, AbortListsOnStandardError) {
    modtrace("init", "ffgeom");
    testing::internal::CaptureStderr();
    // Despite its name, "abort" only lists: control returns to the test.
    modtrace("abort");
    qx::fio::flush(0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), listing({"ffgeom"}));
}

TEST_F(ModuleStack, LongNamesAreCutToSixteenAndStillMatchOnExit) {
    modtrace("init", "orvex");
    modtrace("init", "a_twenty_char_name__");
    EXPECT_EQ(stdout_of([] { modtrace("list"); }), listing({"orvex", "a_twenty_char_na"}));
    // The full twenty characters match because the name is cut to sixteen on exit as well as on
    // entry.
    modtrace("exit", "a_twenty_char_name__");
    EXPECT_EQ(qx::modtrace_depth(), 1);
}

TEST_F(ModuleStack, OverflowStopsWithTheHundredEntriesListed) {
    // Fills the stack exactly, m0 to m99, so that the next "init" is the first one too many.
    for (int k = 0; k < 100; ++k) {
        std::string name(1, 'm');
        name += std::to_string(k);
        modtrace("init", name);
    }
    std::string message;
    const std::string out = stdout_of_stop([] { modtrace("init", "one_too_many"); }, &message);
    EXPECT_EQ(message, "modtrace: stack overflow!");
    EXPECT_NE(out.find("    m99\n"), std::string::npos);
    // The rejected name is never stored: the listing ends at m99 and the depth stays 100.
    EXPECT_EQ(out.find("one_too_many"), std::string::npos);
    EXPECT_EQ(qx::modtrace_depth(), 100);
}

TEST_F(ModuleStack, MisuseStops) {
    struct misuse {
        const char* option;
        const char* name;
        const char* message;
        const char* printed; // expected start of the output, before the stack listing
    };
    // Options are matched whole and by case, so neither "Init" nor "initial" passes for "init".
    // The echoed key is cut to eight characters, which turns "initialize" into "initiali".
    const misuse cases[] = {
        {"exit", "fock", "modtrace: inconsistency",
         "inconsistency in modtrace: \n module    fock exits but current \n module is dens\n"},
        {"Init", "x", "modtrace: unknown key!", "unknown key: Init\n"},
        {"initial", "x", "modtrace: unknown key!", "unknown key: initial\n"},
        {"initialize", "x", "modtrace: unknown key!", "unknown key: initiali\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        modtrace("reset");
        modtrace("init", "orvex");
        modtrace("init", "dens");
        std::string message;
        const std::string out = stdout_of_stop([&] { modtrace(c.option, c.name); }, &message);
        EXPECT_EQ(message, c.message);
        EXPECT_TRUE(out.starts_with(c.printed)) << out;
    }
    // On an empty stack "exit" has a stop of its own, distinct from the name mismatch above.
    modtrace("reset");
    std::string message;
    stdout_of_stop([] { modtrace("exit", "x"); }, &message);
    EXPECT_EQ(message, "modtrace: ipos.le.0!");
}

TEST_F(ModuleStack, AfailReportsAndStops) {
    modtrace("init", "orvex");
    std::string message;
    // Mode 1 reports an allocation and mode 0 a deallocation; another value is reported as
    // unknown, and all three stop with the same message.
    std::string out = stdout_of_stop([] { qx::afail(1, "dens,fock", "scfit"); }, &message);
    EXPECT_EQ(message, " abnormal termination");
    EXPECT_TRUE(out.starts_with("\n Allocation failure for dens,fock in <scfit>\n\n")) << out;
    out = stdout_of_stop([] { qx::afail(0, "s", "r"); });
    EXPECT_TRUE(out.starts_with("\n Deallocation failure for s in <r>\n\n")) << out;
    out = stdout_of_stop([] { qx::afail(2, "s", "r"); }, &message);
    EXPECT_EQ(message, " abnormal termination");
    // Only the text around the number is compared, which leaves its printed width open.
    EXPECT_NE(out.find("Unknown value of imode ("), std::string::npos);
    EXPECT_NE(out.find(") in <afail>"), std::string::npos);
}

TEST(Puterr, WritesUpToTheNul) {
    testing::internal::CaptureStderr();
    // The explicit length keeps the NUL and "def" in the string; built from the literal alone it
    // would already end at "abc".
    qx::puterr(std::string("abc\0def", 7));
    qx::fio::flush(0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), " abc\n");
}

} // namespace

// The main routine every program runs through: a fatal stop is status 1, and an allocation that failed
// anywhere (here thrown directly) a clean stop with status 1 and one line on standard error instead of
// std::terminate; a size request beyond the machine stops naming what and how much before it is made.
TEST(ProgramMain, FatalStopsAndExhaustedMemoryEndInStatusOne) {
    testing::internal::CaptureStderr();
    // Runs under the same capture as the next call, so the comparison also proves that a normal
    // return writes nothing to standard error.
    EXPECT_EQ(qx::program_main("probe", [] { return 0; }), 0);
    EXPECT_EQ(qx::program_main("probe", []() -> int { throw std::bad_alloc(); }), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "probe: out of memory (std::bad_alloc); the run stops\n");
    // A size no vector can take, as a count from the input once drove one: a stop, not an abort.
    testing::internal::CaptureStderr();
    EXPECT_EQ(qx::program_main("probe", []() -> int { throw std::length_error("vector::_M_default_append"); }), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "probe: the run stops: vector::_M_default_append\n");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(qx::program_main("probe", []() -> int {
                  // The size is in bytes with decimal prefixes: 8e20 / 1e18 gives 800.0 EB. The
                  // return of 0 is not reached.
                  qx::require_memory("a table of 10^20 entries", 8e20);
                  return 0;
              }),
              1);
    const std::string out = testing::internal::GetCapturedStdout();
    // The text is discarded, but the call is needed to end the capture.
    testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("a table of 10^20 entries would take 800.0 EB of memory, more than the "),
              std::string::npos)
        << out;
    qx::require_memory("a small table", 1e6); // fits: nothing happens
}

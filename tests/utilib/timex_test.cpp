// Clocks, the step table, the named timers of a profile record and the time printers.
#include "support/runtime.hpp"
#include "utilib/timex.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace tp = qx::time_profile;
using qx_test::stdout_of;
using qx_test::stdout_of_stop;

// Pads on the left to width w and leaves longer text uncut. The comparison comes first because the
// unsigned difference would otherwise wrap to a huge count.
std::string right(const std::string& s, std::size_t w) {
    return std::string(w > s.size() ? w - s.size() : 0, ' ') + s;
}
std::string left(const std::string& s, std::size_t w) {
    return s + std::string(w > s.size() ? w - s.size() : 0, ' ');
}

using qx_test::lines_of;

// Below a minute two decimals are kept; above it seconds are rounded before the split, so that a
// carry reaches every unit. 59.7 becomes 60 and prints as 1 minute 0 seconds, and 86399.5 becomes
// 86400, one full day.
TEST(Dufte, FormsAndCarries) {
    struct dufte_case {
        double t;
        const char* label;
        std::string line;
    };
    const dufte_case cases[] = {
        {12.5, " cpu", "         total  cpu-time :  12.50 seconds\n"},
        {59.7, "wall", "         total wall-time :  1 minutes and  0 seconds\n"},
        {125.0, "wall", "         total wall-time :  2 minutes and  5 seconds\n"},
        {3599.6, " cpu", "         total  cpu-time :  1 hours  0 minutes and  0 seconds\n"},
        {86399.5, " cpu", "         total  cpu-time :   1 days  0 hours  0 minutes and  0 seconds\n"},
        {90061.0, "wall", "         total wall-time :   1 days  1 hours  1 minutes and  1 seconds\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(stdout_of([&] { qx::dufte(c.t, c.label); }), c.line) << c.t;
}

TEST(PrintTimeAll, PartsChosenByTheLargerTime) {
    struct line_case {
        const char* label;
        double cpu, wall;
        bool pct;
        double total;
        std::string line;
    };
    // The larger time picks the units for both columns: 90000 s is 1 d 1 h 0 min, so the 100 s
    // beside it print as 0 d 0 h 1 min. The percentage is the wall share, 3.00 of 12.0 giving
    // 25.0. A ratio of 900 overflows its four columns into asterisks, and a zero wall time gives
    // 0.0 instead of a division. Labels are cut to twelve characters.
    const line_case cases[] = {
        {"scf", 125.0, 250.0, false, 0.0,
         "     time in scf           cpu:  2 min  5 s  wall:  4 min 10 s  ratio:  0.5\n"},
        {"x", 1.5, 3.0, true, 12.0,
         " time in x             cpu:  1.50 sec    wall:  3.00 sec    ratio:  0.5  25.0%\n"},
        {"grad", 7200.0, 5400.0, false, 0.0,
         "     time in grad          cpu:  2 h  0 min  wall:  1 h 30 min  ratio:  1.3\n"},
        {"a label longer than twelve", 90000.0, 100.0, false, 0.0,
         "     time in a label long  cpu:   1 d  1 h  0 min  wall:   0 d  0 h  1 min  ratio: ****\n"},
        {"idle", 0.25, 0.0, false, 0.0,
         "     time in idle          cpu:  0.25 sec    wall:  0.00 sec    ratio:  0.0\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qx::print_time_all(c.label, c.cpu, c.wall, c.pct, c.total), c.line);
    // dufte2 prints the very line that print_time_all returns without a percentage.
    EXPECT_EQ(stdout_of([] { qx::dufte2("scf", 125.0, 250.0); }), cases[0].line);
}

TEST(Clocks, ChildTimeIsOneAndDifferencesAreOwnTime) {
    double t = 0;
    // The child time is a constant that also goes into the CPU reading of atim, hence the lower
    // bound of 1.0 on c. It cancels when two readings are subtracted.
    qx::child_cputime(t);
    EXPECT_EQ(t, 1.0);
    double c = 0, w = 0;
    qx::atim(c, w);
    EXPECT_GE(c, 1.0);
    // Wall seconds count from 1970 in local time: well past 2020.
    EXPECT_GT(w, 1.5e9);
    double w2 = 0;
    qx::waltim(w2);
    EXPECT_GE(w2, w);
    EXPECT_LT(w2 - w, 5.0);
}

// The step table is one per process: every test starts it with "reset".
TEST(Timex, PrintLayout) {
    qx::timex("reset", " ");
    qx::timex("init", "scf");
    qx::timex("measure", "scf");
    qx::timex("init", "gradient");
    qx::timex("measure", "gradient");
    qx::timex("init", "scf"); // a known step: no new line in the table
    const auto l = lines_of(stdout_of([] { qx::timex("print", " "); }));
    // An empty line, the header, another empty line, one line for each of the two steps and a
    // closing empty line.
    ASSERT_EQ(l.size(), 6u);
    EXPECT_EQ(l[0], "");
    EXPECT_EQ(l[1], "   " + right("module", 16) + "  " + right("cpu inc", 10) + "  " + right("cpu tot", 10) +
                        "  " + right("wall inc", 10) + "  " + right("wall tot", 10));
    EXPECT_EQ(l[2], "");
    // Two separating blanks and a ten-column number with one decimal, twelve characters in all.
    const std::regex number("  [ 0-9]{7}[0-9]\\.[0-9]");
    for (std::size_t i : {3u, 4u}) {
        // Four blanks, the name in sixteen columns, then four fields of twelve; field f therefore
        // starts at 20 + 12 * f.
        ASSERT_EQ(l[i].size(), 4u + 16u + 4u * 12u) << l[i];
        for (int f = 0; f < 4; ++f)
            EXPECT_TRUE(std::regex_match(l[i].substr(20 + 12 * std::size_t(f), 12), number)) << l[i];
    }
    EXPECT_EQ(l[3].substr(0, 20), "    " + right("scf", 16));
    EXPECT_EQ(l[4].substr(0, 20), "    " + right("gradient", 16));
    EXPECT_EQ(l[5], "");
}

TEST(Timex, MeasureOfAStepNeverStartedTakesTheWholeClockReading) {
    qx::timex("reset", " ");
    // With no "init" before it there is no starting value to subtract.
    qx::timex("measure", "late");
    const auto l = lines_of(stdout_of([] { qx::timex("print", " "); }));
    ASSERT_EQ(l.size(), 5u);
    // cpu: at least the constant child time; wall: the seconds since 1970 do not fit ten columns.
    EXPECT_GE(std::stod(l[3].substr(22, 10)), 1.0);
    // The wall columns are fields 2 and 3: 20 + 12 * 2 plus two separating blanks is 46, and the
    // next lies twelve further on.
    EXPECT_EQ(l[3].substr(46, 10), std::string(10, '*'));
    EXPECT_EQ(l[3].substr(58, 10), std::string(10, '*'));
}

TEST(Timex, DisplayAllLayout) {
    qx::timex("reset", " ");
    qx::timex("init", "prepare");
    qx::timex("measure", "prepare");
    // The trailing blanks of the title are dropped before "profiling" is added.
    const auto l = lines_of(stdout_of([] { qx::timex("display_all", "orvex.total   "); }));
    ASSERT_EQ(l.size(), 7u);
    EXPECT_EQ(l[0], "");
    EXPECT_EQ(l[1], "    orvex.total profiling");
    EXPECT_EQ(l[2], "  " + std::string(68, '-'));
    EXPECT_EQ(l[3], "   " + right("module", 16) + "  " + right("cpu total (s)", 14) + "  " + right("%", 6) +
                        "  " + right("wall total (s)", 14) + "  " + right("%", 6));
    EXPECT_EQ(l[4], "");
    // Only the shape is compared, since the times vary from run to run: seconds take fourteen
    // columns with one decimal and shares take six with two.
    EXPECT_TRUE(std::regex_match(l[5], std::regex("    " + right("prepare", 16) +
                                                  "  [ 0-9]{11}[0-9]\\.[0-9]  [ 0-9*]{2}[0-9*]\\.[0-9*]{2}"
                                                  "  [ 0-9]{11}[0-9]\\.[0-9]  [ 0-9*]{2}[0-9*]\\.[0-9*]{2}")))
        << l[5];
    EXPECT_EQ(l[6], "");
}

TEST(Timex, Stops) {
    std::string message;
    // The name has 21 characters, and the text quotes it uncut at the very start of the output.
    EXPECT_EQ(stdout_of_stop([] { qx::timex("init", "a_very_long_step_name"); }, &message)
                  .find("module name a_very_long_step_name longer than 16 characters!\n"),
              0u);
    EXPECT_EQ(message, "module name too long");
    stdout_of_stop([] { qx::timex("start", "scf"); }, &message);
    EXPECT_EQ(message, "Improper option in <timex> encountered");
    qx::timex("reset", " ");
    // Takes up all 100 places, so that step101 is the first without one.
    for (int i = 1; i <= 100; ++i)
        qx::timex("init", "step" + std::to_string(i));
    stdout_of_stop([] { qx::timex("init", "step101"); }, &message);
    EXPECT_EQ(message, "Too many modules in <mindex>");
    // Leaves the process-wide table empty instead of full for whatever runs next.
    qx::timex("reset", " ");
}

TEST(Mindex, FindsOrAppends) {
    // The table is made of sixteen-character blank names with room for three. Results are
    // positions counted from one; a new name is appended and raises count, while finding "a" again
    // leaves count at 2.
    std::vector<std::string> names(3, std::string(16, ' '));
    std::int64_t count = 0;
    EXPECT_EQ(qx::mindex("a", 3, names, count), 1);
    EXPECT_EQ(qx::mindex("b  ", 3, names, count), 2);
    EXPECT_EQ(qx::mindex("a", 3, names, count), 1);
    EXPECT_EQ(count, 2);
}

TEST(Timingx, ListOperations) {
    // These timers live in the profile passed in, so tests do not share them as they share the
    // step table.
    tp::profile p;
    tp::timingx(p, "reset", "x");
    double c = -1, w = -1;
    tp::timingx(p, "measure", "absent", &c, &w); // nothing to measure: nothing happens
    EXPECT_EQ(p.count, 0);
    EXPECT_EQ(c, -1);
    // Unlike "measure", "report" creates a missing timer, with both times at zero.
    tp::timingx(p, "report", "fresh", &c, &w);
    EXPECT_EQ(p.count, 1);
    EXPECT_EQ(c, 0.0);
    EXPECT_EQ(w, 0.0);
    double ac = 2.5, aw = 4.0;
    tp::timingx(p, "add", "fresh", &ac, &aw);
    tp::timingx(p, "add", "other", &ac, &aw);
    tp::timingx(p, "add", "a name longer than eighteen", &ac, &aw);
    tp::timingx(p, "add", "a name longer than eighteen as well", &ac, &aw); // same first 18 characters
    EXPECT_EQ(p.count, 3);
    tp::timingx(p, "report", "fresh", &c, &w);
    EXPECT_EQ(c, 2.5);
    EXPECT_EQ(w, 4.0);
    // The name plays no part here. Four additions of 2.5 and 4.0 went in, two of them to the
    // shared long name, which makes 10.0 and 16.0.
    tp::timingx(p, "sum", "any", &c, &w);
    EXPECT_EQ(c, 10.0);
    EXPECT_EQ(w, 16.0);
    double c0 = 0, w0 = 0;
    // Stores the start and also hands back the clock reading, which includes the constant 1.0 of
    // child time.
    tp::timingx(p, "init", "fresh", &c0, &w0);
    EXPECT_GE(c0, 1.0);
    // Gives the time since "init" alone: with the 2.5 added earlier it could not stay below 1.0.
    tp::timingx(p, "measure", "fresh", &c, &w);
    EXPECT_GE(c, 0.0);
    EXPECT_LT(c, 1.0);
    tp::timingx(p, "reset", "x");
    tp::timingx(p, "init", "only");
    EXPECT_EQ(p.count, 1);
    // The reset dropped the three old timers, and "init" works without places for its readings.
    ASSERT_EQ(p.timers.size(), 1u);
    // The name is stored padded to eighteen characters, and namelen keeps its length without the
    // padding.
    EXPECT_EQ(p.timers[0].name, left("only", 18));
    EXPECT_EQ(p.timers[0].namelen, 4);
    tp::timing_add(p, "only"); // appended without a search
    EXPECT_EQ(p.count, 2);
}

TEST(Timingx, Stops) {
    struct stop_case {
        const char* option;
        const char* name;
        bool outputs;
        const char* message;
    };
    // Each case is wrong in one respect: a blank name, missing places for the times, or an unknown
    // option. The first and last pass valid pointers so that these cannot be what stops them.
    const stop_case cases[] = {
        {"init", "   ", true, "timingx: module name cannot be empty"},
        {"add", "a", false, "syntax error in call to timingx (add)"},
        {"report", "a", false, "syntax error in call to timingx (report)"},
        {"sum", "a", false, "syntax error in call to timingx (sum)"},
        {"show", "a", true, "Improper option in timingx encountered"},
    };
    for (const auto& k : cases) {
        // A new record for each case, so that a stop leaves nothing behind for the next one.
        tp::profile p;
        double c = 0, w = 0;
        std::string message;
        stdout_of_stop(
            [&] { tp::timingx(p, k.option, k.name, k.outputs ? &c : nullptr, k.outputs ? &w : nullptr); },
            &message);
        EXPECT_EQ(message, k.message) << k.option;
    }
}

TEST(Timingx, DisplayAllHidesTinySharesButSumsThem) {
    tp::profile p;
    tp::timingx(p, "reset", "x");
    // A run that started 1000 seconds ago on both clocks.
    double now_c = 0, now_w = 0;
    qx::atim(now_c, now_w);
    // Moving the reset back makes 1000 s the base of the shares: 500 s of CPU print as 50.00 and
    // 250 s of wall time as 25.00. Two decimals hold only while little time passes before the
    // display, so slow work must not be added in between.
    p.reset_cpu = now_c - 1000.0;
    p.reset_wall = now_w - 1000.0;
    double c = 500.0, w = 250.0;
    tp::timingx(p, "add", "fock", &c, &w);
    c = 0.5, w = 0.5; // 0.05 % of each clock
    tp::timingx(p, "add", "tiny", &c, &w);
    const std::string out = stdout_of([&] { tp::timingx(p, "display_all", "loc  "); });
    const std::string dash = "    " + std::string(72, '-');
    // There is no row for "tiny", yet its half second is in the sums: 500.5 and 250.5, or 50.05
    // and 25.05 percent. The ratio of the sums, 1.998, rounds to 2.0.
    const std::string expect =
        "\n" + dash + "\n" + left("    loc profiling", 35) + left("cpu", 23) + left("wall", 13) + "ratio\n" +
        dash + "\n" + left("    module", 35) + left("sec", 8) + left("%", 16) + left("sec", 8) + "%\n" +
        dash + "\n" + "    " + left("fock", 18) + " " + right("500.0", 14) + "  " + right("50.00", 6) + "  " +
        right("250.0", 14) + "  " + right("25.00", 6) + "  " + right("2.0", 6) + "\n" + dash + "\n" +
        left("    sum", 22) + " " + right("500.5", 14) + "  " + right("50.05", 6) + "  " +
        right("250.5", 14) + "  " + right("25.05", 6) + "  " + right("2.0", 6) + "\n" + dash + "\n";
    EXPECT_EQ(out, expect);
}

} // namespace

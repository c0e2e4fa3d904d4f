// The group writers of solvprep against their layouts, the $cosmo_atoms round trip through the reader,
// the group bookkeeping of the radius menu and the splice of the new groups into the control file.
#include "cosmolib/cosmoatodef.hpp"
#include "solvprep/control_splice.hpp"
#include "solvprep/cosmo_radii.hpp"
#include "solvprep/cosmo_settings.hpp"
#include "support/fatal_capture.hpp"
#include "support/runtime.hpp"
#include "utilib/file_utils.hpp"
#include "utilib/fortran_format.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <tuple>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace qx::solvprep;
using i64 = std::int64_t;

using qx_test::read_file;
using qx_test::scratch_dir;

TEST(Writcosmo, LinesOfTheSetFlagsInTheirFormats) {
    cosmo_settings s;
    s.set.fill(true);
    s.epsilon = 78.39;
    s.rsolv = 1.3 / 0.529177249;
    s.cavity = "open  ";
    s.amat = "a.amat with words";
    s.phsran = 0.0;
    s.refind = 1.333;
    s.allocate_nps = 5000;
    s.lr_switch = "nofast";
    s.cosmorel = "cosmorel state=(x)   ";
    EXPECT_EQ(writcosmo((78.39 - 1) / (78.39 + 0.5), s), "$cosmo\n"
                                                         "  epsilon=   78.390\n"
                                                         "  nppa= 1082\n"
                                                         "  nspa=   92\n"
                                                         "  disex= 10.0000    \n"
                                                         "  rsolv= 1.30\n"
                                                         "  routf= 0.85\n"
                                                         "  cavity open  \n"
                                                         "  amat file=a.amat\n"
                                                         "  phsran=  0.0    \n"
                                                         "  ampran= 0.10E-04\n"
                                                         "  refind=   1.3330\n"
                                                         "  allocate_nps= 5000\n"
                                                         "  nofast\n"
                                                         "  cosmorel state=(x)\n");
    // A dielectric constant so large that the screening factor is 1 is written as infinity; use_old_amat
    // never has a line.
    cosmo_settings big;
    big.set[f_epsilon] = big.set[f_use_old_amat] = true;
    big.epsilon = 1e300;
    EXPECT_EQ(writcosmo((big.epsilon - 1) / (big.epsilon + 0.5), big), "$cosmo\n  epsilon=infinity\n");
}

// A value the group's own field cannot hold is written in a wide field that the COSMO set-up reads back
// as the value (the own field left asterisks or a zero); a value it holds keeps the own layout.
TEST(Writcosmo, AValueBeyondTheOwnFieldIsWrittenWideAndReadsBack) {
    const struct {
        cosmo_flag flag;
        double value;
        const char* key;
        std::size_t width; // of the field written
    } cases[] = {
        {f_epsilon, 1.0e6, "epsilon", 23},     {f_epsilon, 99999.999, "epsilon", 9}, {f_nppa, 163842, "nppa", 6},
        {f_nppa, 40962, "nppa", 5},            {f_disex, 1.0e40, "disex", 12},      {f_rsolv, 150.0, "rsolv", 23},
        {f_rsolv, 0.001, "rsolv", 23},         {f_routf, -20.0, "routf", 23},        {f_routf, 99.99, "routf", 5},
        {f_refind, 12345.678, "refind", 23},   {f_allocate_nps, 200000, "allocate_nps", 21},
    };
    for (const auto& c : cases) {
        cosmo_settings s;
        s.set[c.flag] = true;
        s.epsilon = s.disex = s.routf = s.refind = c.value;
        s.nppa = s.allocate_nps = i64(c.value);
        s.rsolv = c.value / 0.529177249;
        const std::string g = writcosmo((s.epsilon - 1) / (s.epsilon + 0.5), s);
        const std::string key = std::string("  ") + c.key + "=";
        ASSERT_EQ(g.find(key), std::string("$cosmo\n").size()) << g;
        const std::string line = g.substr(g.find(key), g.find('\n', g.find(key)) - g.find(key));
        EXPECT_EQ(line.find('*'), std::string::npos) << line;
        EXPECT_EQ(line.size() - key.size(), c.width) << line;
        double back = std::nan("");
        qx::lread(line.substr(key.size()), qx::fref(qx::fref::unchecked_tag{}, back));
        EXPECT_NEAR(back, c.value, 1e-12 * std::abs(c.value) + (c.width > 21 ? 0.0 : 5e-3)) << line;
    }
}

TEST(Readcosmo, UnreadableValuesAndLinesWithoutEqualsLeaveTheSetting) {
    scratch_dir d;
    const fs::path control = d.path() / "control";
    std::ofstream(control) << "$cosmo_atoms\n$cosmo\n  nppa 362\n  nspa=abc\n  rsolv=2.0\n  cavity\n  amat\n"
                              "  allocate_nps=1e30\n  unknown=3\n# nppa=1\n$end\n";
    cosmo_settings s;
    i64 unit = qx::file_utils::open_seq(control.string(), {.form = "formatted"});
    testing::internal::CaptureStdout();
    readcosmo(unit, s);
    testing::internal::GetCapturedStdout();
    qx::file_utils::releaseunit(unit);
    EXPECT_FALSE(s.set[f_nppa]);
    EXPECT_EQ(s.nppa, 1082);
    EXPECT_FALSE(s.set[f_nspa]);
    EXPECT_EQ(s.nspa, 92);
    EXPECT_TRUE(s.set[f_rsolv]);
    EXPECT_DOUBLE_EQ(s.rsolv, 2.0 / 0.5291772083);
    EXPECT_FALSE(s.set[f_cavity]);
    EXPECT_FALSE(s.set[f_amat]);
    // a count beyond the integers there are
    EXPECT_FALSE(s.set[f_allocate_nps]);
    EXPECT_EQ(s.allocate_nps, -1);
    int others = 0;
    for (bool f : s.set)
        others += f;
    EXPECT_EQ(others, 1);

    std::ofstream(control) << "$cosmo\n  nppa=362\n";
    unit = qx::file_utils::open_seq(control.string(), {.form = "formatted"});
    EXPECT_EQ(qxtest::fatal_text([&] { readcosmo(unit, s); }), "error in cosmo part");
}

// Radius data of atoms with the given symbols, every atom given a radius in group order by the menu's rule.
struct menu_state {
    std::vector<std::string> symbols;
    qx::cosmo_atom_radii r;
    explicit menu_state(std::vector<std::string> s)
        : symbols(std::move(s)), r(no_radii(i64(symbols.size()))) {}
    void give(i64 k, double bohr) {
        auto& link = r.next[std::size_t(k - 1)];
        r.radius[std::size_t(k - 1)] = bohr;
        if (link == 0) {
            --r.nwithout;
        } else {
            outlst(k, r);
        }
        searchlst(k, symbols, r);
    }
    // The atoms of group g along its chain.
    std::vector<i64> chain(i64 g) const {
        std::vector<i64> atoms;
        for (i64 a = r.first[std::size_t(g - 1)]; a <= i64(symbols.size()); a = r.next[std::size_t(a - 1)])
            atoms.push_back(a);
        return atoms;
    }
};

TEST(RadiusGroups, AscendingChainsAndNumbersWithoutGaps) {
    menu_state m({"c", "h", "h", "o", "h", "c"});
    m.give(5, 2.0);
    m.give(2, 2.0);
    m.give(6, 3.0);
    m.give(3, 2.0);
    m.give(1, 3.0);
    m.give(4, 3.0);
    ASSERT_EQ(m.r.ngroups, 3);
    EXPECT_EQ(m.chain(1), (std::vector<i64>{2, 3, 5}));
    EXPECT_EQ(m.chain(2), (std::vector<i64>{1, 6}));
    EXPECT_EQ(m.chain(3), (std::vector<i64>{4}));
    // The last atom of group 1 moves to a group of its own; then group 3's only atom moves into group 2's
    // radius with another element, so it opens group 4 and group 3 is emptied: group 4 takes number 3.
    m.give(5, 2.5);
    EXPECT_EQ(m.chain(1), (std::vector<i64>{2, 3}));
    EXPECT_EQ(m.chain(4), (std::vector<i64>{5}));
    m.give(4, 3.5);
    ASSERT_EQ(m.r.ngroups, 4);
    EXPECT_EQ(m.chain(3), (std::vector<i64>{5}));
    EXPECT_EQ(m.r.group[4], 3);
    EXPECT_EQ(m.chain(4), (std::vector<i64>{4}));
    // The same radius again changes nothing.
    m.give(1, 3.0);
    EXPECT_EQ(m.chain(2), (std::vector<i64>{1, 6}));
    EXPECT_EQ(m.r.nwithout, 0);
}

TEST(Writcosrad, ReadsBackToTheSameRadiiAndGroups) {
    // 250 atoms: every third one an oxygen (two radii), so the hydrogen list runs over continuation lines.
    std::vector<std::string> symbols;
    for (int k = 1; k <= 250; ++k)
        symbols.push_back(k % 3 == 0 ? "o" : "h");
    menu_state m(symbols);
    for (i64 k = 1; k <= 250; ++k)
        m.give(k, k % 3 != 0 ? 2.4566 : k % 2 ? 1.72 / 0.5291772083 : 3.4);
    const std::string text = writcosrad(symbols, m.r);
    EXPECT_TRUE(text.starts_with("$cosmo_atoms\n# radii in Angstrom units\nh  1-2,4-5,7-8,"));
    std::istringstream lines(text);
    int continuation = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.size() == 80) {
            EXPECT_EQ(line.back(), '\\');
        }
        continuation += line.starts_with("   ") && !line.starts_with("   radius=");
    }
    EXPECT_GT(continuation, 2);

    scratch_dir d;
    std::ofstream(d.path() / "control") << text << "$end\n";
    qx::cosmo_atom_radii back = no_radii(250);
    i64 status = -1;
    i64 unit = qx::file_utils::open_seq((d.path() / "control").string(), {.form = "formatted"});
    testing::internal::CaptureStdout();
    qx::cosmoatodef(unit, 250, symbols, back, status);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    qx::file_utils::releaseunit(unit);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(back.nwithout, 0);
    EXPECT_EQ(back.ngroups, m.r.ngroups);
    for (std::size_t k = 0; k < 250; ++k) {
        EXPECT_NEAR(back.radius[k] * 0.5291772083, m.r.radius[k] * 0.529177249, 0.5e-4) << k + 1;
        EXPECT_EQ(back.group[k], m.r.group[k]) << k + 1;
        EXPECT_EQ(back.next[k], m.r.next[k]) << k + 1;
    }
}

// The radii file of the installation: comment and version lines skipped, a later line of an element
// replacing an earlier one, only a marker above 1 filling the optimised table, missing values read as -1,
// the dummy centre in the last slot, elements beyond plutonium without a slot; and its three stops.
TEST(RadiusTables, FileLinesAndTheirStops) {
    const scratch_dir dir;
    int installs = 0;
    // each file in an installation of its own: a stop leaves its unit open, as the run ends with it
    const auto load = [&](const std::string& text) {
        const fs::path home = dir.path() / ("install" + std::to_string(++installs));
        fs::create_directories(home / "parameter");
        std::ofstream(home / "parameter" / "radii.cosmo") << text;
        ::setenv("QUIVRDIR", home.c_str(), 1);
        radius_tables t;
        const auto [stop, out] = qxtest::fatal_output([&] { t = load_radius_tables(); });
        ::unsetenv("QUIVRDIR");
        return std::make_tuple(t, stop, out);
    };
    const double a = 0.5291772083;
    const auto [t, stop, out] = load("# comment\nVersion 2\n  c 2.0 2 0\nc 2.1 1 0\nn 1.83 3\no 1.72\n"
                                     "q 1.5 2 0\nam 2.0 2 0\n");
    EXPECT_EQ(stop, "(no stop)") << out;
    EXPECT_DOUBLE_EQ(t.any[5], 2.1 / a);
    EXPECT_DOUBLE_EQ(t.optimised[5], 2.0 / a);
    EXPECT_DOUBLE_EQ(t.optimised[6], 1.83 / a);
    EXPECT_DOUBLE_EQ(t.any[7], 1.72 / a);
    EXPECT_EQ(t.optimised[7], -1.0);
    EXPECT_DOUBLE_EQ(t.optimised[94], 1.5 / a);
    EXPECT_EQ(t.any[0], -1.0);

    struct bad {
        const char* line;
        const char* stop;
        const char* printed;
    };
    for (const bad& b : {bad{"c 2.0 2 0\nc abc 2 0\n", "solvprep: read error",
                             " COSMO: cannot read following line of radii.cosmo file:\n        c abc 2 0\n"},
                         bad{"zz 1.0 2 0\n", "error: cannot get nuc charge",
                             " COSMO WARNING : Cannot get nuc. charge of :zz\n"},
                         bad{"c 2.0 2 0\n\n", "error: cannot get nuc charge",
                             " COSMO WARNING : Cannot get nuc. charge of :"}}) {
        SCOPED_TRACE(b.line);
        const auto [u, why, printed] = load(b.line);
        EXPECT_EQ(why, b.stop);
        EXPECT_NE(printed.find(b.printed), std::string::npos) << printed;
    }
    // a radius or value that is no finite number would be offered by the menu and written as it is
    for (const auto& [line, word] : {std::pair<std::string, std::string>{"c nan 2 0", "radius \"nan\""},
                                     {"c 2.0 2 -1e999", "value \"-1e999\""}}) {
        const auto [u, why, printed] = load(line + "\n");
        EXPECT_NE(why.find("radii.cosmo, line \"" + line + "\": " + word + " is not a finite number"), std::string::npos)
            << why;
    }
}

TEST(SettleRadii, PendingAtomsHaveNoRadiusAndEmptyGroupsGo) {
    // Group 2 of the reader reached no atom (its atom was named before); atom 3 stayed pending.
    const std::vector<std::string> symbols = {"o", "o", "h"};
    qx::cosmo_atom_radii r = no_radii(3);
    r.ngroups = 3;
    r.first = {1, 0, 2};
    r.next = {4, 4, -1};
    r.group = {1, 3, 0};
    r.radius = {3.25, 3.5, 0.0};
    r.nwithout = 1;
    settle_radii(symbols, r);
    EXPECT_EQ(r.ngroups, 2);
    EXPECT_EQ(r.first[0], 1);
    EXPECT_EQ(r.first[1], 2);
    EXPECT_EQ(r.next, (std::vector<i64>{4, 4, 0}));
    EXPECT_EQ(r.group, (std::vector<i64>{1, 2, 0}));
    EXPECT_EQ(r.nwithout, 1);
}

long failing_write(int, const void*, std::size_t) {
    errno = ENOSPC;
    return -1;
}

TEST(Splice, NewGroupsFirstAndTheOldCosmoGroupsGone) {
    EXPECT_EQ(without_cosmo_groups(
                  "$title\nx\n$cosmo on\n  nppa=1\n$cosmo_atoms\no 1 \\\n radius=1\n$cosmos\n"
                  "$cosmo_out file=a\n$cosmo_outer\n$cosmo_correlated\n$coord\n 0 0 0 o\n$cosmo\n$end\n"),
              "$title\nx\n$cosmos\n$cosmo_outer\n$coord\n 0 0 0 o\n$end\n");
}

TEST(Splice, FailedWriteOrReadOnlyDirectoryLeavesTheControlFile) {
    scratch_dir d;
    const std::string control = (d.path() / "control").string(), scratch = (d.path() / "tmp.input").string();
    const std::string old = "$title\n$cosmo\n  nppa=1\n$coord\n 0 0 0 o\n$end\n";
    std::ofstream(control) << old;

    const auto previous = splice_testing::set_write(failing_write);
    EXPECT_EQ(qxtest::fatal_text([&] { splice_cosmo_groups(control, scratch, "$cosmo\n"); }),
              "solvprep: control file not updated");
    splice_testing::set_write(previous);
    EXPECT_EQ(read_file(control), old);
    EXPECT_FALSE(fs::exists(scratch));

    if (::geteuid() != 0) { // the superuser writes into read-only directories
        fs::permissions(d.path(), fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_EQ(qxtest::fatal_text([&] { splice_cosmo_groups(control, scratch, "$cosmo\n"); }),
                  "solvprep: control file not updated");
        fs::permissions(d.path(), fs::perms::owner_all);
        EXPECT_EQ(read_file(control), old);
        EXPECT_FALSE(fs::exists(scratch));
    }

    splice_cosmo_groups(control, scratch, "$cosmo\n  rsolv= 1.30\n");
    EXPECT_EQ(read_file(control), "$cosmo\n  rsolv= 1.30\n$title\n$coord\n 0 0 0 o\n$end\n");
    EXPECT_FALSE(fs::exists(scratch));
}

} // namespace

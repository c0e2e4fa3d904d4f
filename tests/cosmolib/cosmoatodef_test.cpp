// The $cosmo_atoms reader on small control files: radii, groups and chains, and every message.
#include "cosmolib/cosmoatodef.hpp"
#include "utilib/file_utils.hpp"
#include "utilib/quit.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using i64 = std::int64_t;

constexpr double bohr = 0.5291772083; // the Angstrom-to-bohr factor of the reader

struct read_result {
    i64 status = -9;
    std::string out, stop = "(no stop)";
    qx::cosmo_atom_radii r;
};

// Runs the reader on a control file holding text, for atoms of the given symbols.
read_result read_group(const std::string& text, const std::vector<std::string>& symbols) {
    char name[] = "/tmp/cosmoatodef-XXXXXX";
    const int fd = ::mkstemp(name);
    ::close(fd);
    std::ofstream(name) << text;
    read_result res;
    const i64 n = i64(symbols.size());
    res.r.next.assign(symbols.size(), 0);
    res.r.group.assign(symbols.size(), 0);
    res.r.radius.assign(symbols.size(), -5.0);
    res.r.nwithout = n;
    i64 unit = qx::file_utils::open_seq(name, {.form = "formatted"});
    testing::internal::CaptureStdout();
    try {
        qx::cosmoatodef(unit, n, symbols, res.r, res.status);
    } catch (const qx::fatal& e) {
        res.stop = e.what();
    }
    std::cout << std::flush;
    res.out = testing::internal::GetCapturedStdout();
    qx::file_utils::releaseunit(unit);
    fs::remove(name);
    return res;
}

const std::string rdebbs_long_word = "\n i/o-error : input string is longer than   2 characters \n\n"
                                     "\n WARNING : <rdebbs> could not read properly from string ";

TEST(Cosmoatodef, RadiiGroupsChainsAndMessages) {
    const std::vector<std::string> ooohoo = {"o       ", "o       ", "o       ",
                                             "h       ", "o       ", "o       "};
    const std::string bad_list = " $cosmo_atoms:cannot recognize atomic ind. list\n";
    struct expect_case {
        const char* what;
        std::string group;
        i64 status;
        std::string out; // the whole output, or with contains its last line
        bool contains = false;
        std::vector<i64> next; // after the read (n + 1 = 7 ends a chain)
        std::vector<i64> group_of;
        std::vector<double> radius_a; // Angstrom, -5 bohr meaning untouched
        i64 ngroups, nwithout;
    };
    const double u = -5.0 * bohr; // an untouched radius, in Angstrom
    // clang-format off
    const expect_case cases[] = {
        {"range, single atom and the closing backslash; a second group on a continuation line",
         "$cosmo_atoms\no  1-3,5 \\\n   radius=1.7200\n\n  # comment\nh 4 \\\n   radius= 1.30\no 6 \\\n radius=2\n$end\n", 0,
         "", false, {2, 3, 5, 7, 7, 7}, {1, 1, 1, 2, 1, 3}, {1.72, 1.72, 1.72, 1.30, 1.72, 2.0}, 3, 0},
        {"blanks around the dash, an empty item, continuation lines and a comment between them",
         "$cosmo_atoms\n o 1 - 2,,3 \\\n 5 \\\n# skipped\n 6 \\\n radius = 1.8\n$end\n", 0,
         " missing rad. for 1 in $cosmo_atoms\n", false, {2, 3, 5, 0, 6, 7}, {1, 1, 1, 0, 1, 1},
         {1.8, 1.8, 1.8, u, 1.8, 1.8}, 1, 1},
        {"no backslash at the end of the list", "$cosmo_atoms\no 1-3\n radius=1.72\n$end\n", 1, bad_list, false,
         {-1, -1, -1, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, {u, u, u, u, u, u}, 0, 6},
        {"backslash written onto the last number", "$cosmo_atoms\no 1-3\\\n radius=1.72\n$end\n", 1, bad_list, true,
         {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, {u, u, u, u, u, u}, 0, 6},
        {"a reversed range after a good group",
         "$cosmo_atoms\no 1 \\\n radius=1.72\no 3-2 \\\n radius=1.72\n$end\n", 1, bad_list, false,
         {7, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0}, {1.72, u, u, u, u, u}, 1, 5},
        {"index above n", "$cosmo_atoms\no 7 \\\n radius=1.72\n$end\n", 1, bad_list, false, {0, 0, 0, 0, 0, 0},
         {0, 0, 0, 0, 0, 0}, {u, u, u, u, u, u}, 0, 6},
        {"index 0", "$cosmo_atoms\no 0 \\\n radius=1.72\n$end\n", 1, bad_list, false, {0, 0, 0, 0, 0, 0},
         {0, 0, 0, 0, 0, 0}, {u, u, u, u, u, u}, 0, 6},
        {"upper-case symbol", "$cosmo_atoms\nO 1 \\\n radius=1.72\n$end\n", 1, " atom 1 is o  but not O \n", false,
         {-1, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, {u, u, u, u, u, u}, 0, 6},
        {"radius line without =", "$cosmo_atoms\no 1 \\\n radius 1.72\n$end\n", 1,
         " $cosmo_atoms : missing = in line radius\n", false, {-1, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0},
         {u, u, u, u, u, u}, 0, 6},
        {"unreadable radius", "$cosmo_atoms\no 1 \\\n radius=\n$end\n", 1,
         " $cosmo_atoms : could not read radius for atom o \n", false, {-1, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0},
         {u, u, u, u, u, u}, 0, 6},
        {"a radius line where an atom line belongs", "$cosmo_atoms\n   radius=  1.7200\n$end\n", 1,
         rdebbs_long_word + "radius=  1.7200" + std::string(65, ' ') +
             "\n\n cosmoatodef : no element symbol specified in $cosmo_atoms\n",
         false, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, {u, u, u, u, u, u}, 0, 6},
        {"unknown element", "$cosmo_atoms\nzz 1 \\\n radius=1.72\n$end\n", 1,
         " cosmoatodef : illegal atom symbol zz 1 \\ in $cosmo_atoms\n", false, {0, 0, 0, 0, 0, 0},
         {0, 0, 0, 0, 0, 0}, {u, u, u, u, u, u}, 0, 6},
        {"an atom named twice keeps its first radius",
         "$cosmo_atoms\no 1-2 \\\n radius=1.72\no 2-3 \\\n radius=2.0\nh 4 \\\n radius=1.3\no 5-6 \\\n radius=1.72\n$end\n",
         0,
         " W A R N I N G : ATOM NR.  2o  MAY BE REFERENCED TWICE\n IN DATA GROUP $cosmo_atoms.\n"
         " THE FIRST REFERENCE WILL BE USED !\n",
         false, {2, 7, 7, 7, 6, 7}, {1, 1, 2, 3, 4, 4}, {1.72, 1.72, 2.0, 1.3, 1.72, 1.72}, 4, 0},
        {"a list cut off by the end of the group", "$cosmo_atoms\no 1 \\\n radius=1.72\no 2-3 \\\n 5 \\\n$end\n", 0,
         " missing rad. for 5 in $cosmo_atoms\n", false, {7, -1, -1, 0, -1, 0}, {1, 0, 0, 0, 0, 0},
         {1.72, u, u, u, u, u}, 1, 5},
        {"no group", "$title\n$cosmo_out file=x\n$end\n", 0, "", false, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0},
         {u, u, u, u, u, u}, 0, 6},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const read_result res = read_group(c.group, ooohoo);
        EXPECT_EQ(res.status, c.status);
        if (c.contains) {
            EXPECT_TRUE(res.out.ends_with(c.out)) << res.out;
        } else {
            EXPECT_EQ(res.out, c.out);
        }
        EXPECT_EQ(res.r.next, c.next);
        EXPECT_EQ(res.r.group, c.group_of);
        EXPECT_EQ(res.r.ngroups, c.ngroups);
        EXPECT_EQ(res.r.nwithout, c.nwithout);
        for (std::size_t k = 0; k < 6; ++k)
            EXPECT_NEAR(res.r.radius[k] * bohr, c.radius_a[k], 1e-12) << "atom " << k + 1;
        for (i64 g = 1; g <= res.r.ngroups; ++g) {
            // The first atom of a group is the lowest atom the group reached.
            i64 lowest = 0;
            for (std::size_t k = 0; k < 6 && lowest == 0; ++k)
                if (res.r.group[k] == g && res.r.next[k] > 0) lowest = i64(k) + 1;
            if (lowest != 0) {
                EXPECT_EQ(res.r.first[std::size_t(g - 1)], lowest) << "group " << g;
            }
        }
    }
}

// A radius that reads as a number but not as a finite one, or that no sphere can have, stops the run
// where it is read.
TEST(Cosmoatodef, RadiusOutsideItsDomainStops) {
    const std::pair<std::string, std::string> rows[] = {
        {"nan", "is not a finite number"},
        {"-inf", "is not a finite number"},
        {"1d999", "is not a finite number"},
        {"0", "is outside 5e-05 <= radius < 999.99995"},
        {"-1.5", "is outside 5e-05 <= radius < 999.99995"},
        {"1e200", "is outside 5e-05 <= radius < 999.99995"},
        // the group's F8.4 field: 1000 would come back as asterisks, 4e-320 as 0.0000
        {"1000", "is outside 5e-05 <= radius < 999.99995"},
        {"4e-320", "is outside 5e-05 <= radius < 999.99995"},
    };
    for (const auto& [word, why] : rows) {
        const read_result res = read_group("$cosmo_atoms\no 1 \\\n  radius = " + word + "\n$end\n", {"o"});
        EXPECT_EQ(res.stop, "$cosmo_atoms, line \"radius = " + word + "\": radius \"" + word + "\" " + why);
    }
    for (const char* edge : {"999.9999", "0.00005"})
        EXPECT_EQ(read_group("$cosmo_atoms\no 1 \\\n  radius = " + std::string(edge) + "\n$end\n", {"o"}).status, 0) << edge;
}

TEST(Cosmoatodef, StoresAngstromOverTheBohrFactor) {
    const read_result res =
        read_group("$cosmo_atoms\no  1-3,5 \\\n   radius=1.7200\n$end\n", {"o", "o", "o", "h", "o"});
    EXPECT_EQ(res.status, 0);
    // 1.72 / 0.5291772083
    EXPECT_NEAR(res.r.radius[0], 3.25032895, 1e-8);
    EXPECT_EQ(res.r.first[0], 1);
    EXPECT_EQ(res.r.next, (std::vector<i64>{2, 3, 5, 0, 6}));
}

} // namespace

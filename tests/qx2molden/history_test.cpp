// The optimisation history of $grad in a one-atom group: which cycles reach [GEOCONV] and [GEOMETRIES] XYZ,
// and the messages when the cycle lines and the check of the group disagree.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "qx2molden/history.hpp"
#include "support/runtime.hpp"

namespace {

// One cycle of a single hydrogen atom at (0, 0, z) bohr; head is what stands before the cycle number.
std::string cycle(const std::string& head, int number, double energy, double gradient, int z,
                  bool with_energy = true) {
    std::string line = "  " + head + std::to_string(number);
    if (with_energy) line += "    SCF energy = " + std::to_string(energy) + "   |dE/dxyz| = " + std::to_string(gradient);
    return line + "\n   0.00000000000000      0.00000000000000      " + std::to_string(z) +
           ".00000000000000      h\n   0.00000000000000D+00   0.00000000000000D+00   0.10000000000000D-01\n";
}

struct history_case {
    const char* name;
    std::string body;      // the cycles of $grad
    std::string written;   // the sections appended to the file, "" for none
    const char* message;   // a line expected on standard output
    const char* forbidden; // a line that must not be printed ("" for none)
};

class grad_history : public testing::TestWithParam<history_case> {};

TEST_P(grad_history, sections_and_messages) {
    const history_case& c = GetParam();
    qx_test::scratch_dir dir;
    std::ofstream("control") << "$title\n$grad    cartesian gradients\n" << c.body << "$end\n";
    std::string out;
    testing::internal::CaptureStdout();
    qx::molden::geowrt(out, 1, "control");
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, c.written);
    EXPECT_NE(said.find(c.message), std::string::npos) << said;
    if (*c.forbidden) {
        EXPECT_EQ(said.find(c.forbidden), std::string::npos) << said;
    }
}

const std::string two_blocks = "[GEOCONV]\nenergy\n-.10000000000000E+01\n-.20000000000000E+01\nmax-force\n"
                               "0.10000000000000E-01\n0.50000000000000E-02\n[GEOMETRIES] XYZ\n"
                               "     1\n\n h  0.00000000000000E+00 0.00000000000000E+00 0.52917721067000E+00\n"
                               "     1\n\n h  0.00000000000000E+00 0.00000000000000E+00 0.10583544213400E+01\n";

INSTANTIATE_TEST_SUITE_P(
    grad_group, grad_history,
    testing::Values(
        // "cycle=1" repeats a number: the check skips it, neither pass counts it, and its atom stays out
        history_case{"repeated_cycle_written_without_blank",
                     cycle("cycle =      ", 1, -1.0, 0.01, 1) + cycle("cycle=", 1, -1.5, 0.02, 9) +
                         cycle("cycle =      ", 2, -2.0, 0.005, 2),
                     two_blocks, "cycle indices are not in ascending order", "Wrong number"},
        // a third cycle line the check skipped fails the first pass before its missing energy is looked for
        history_case{"cycle_beyond_the_accepted_ones",
                     cycle("cycle = ", 1, -1.0, 0.01, 1) + cycle("cycle = ", 2, -2.0, 0.005, 2) +
                         cycle("cycle = ", 2, 0, 0, 3, false),
                     "", " Wrong number of cycles in $grad\n Error reading $grad from <control>\n",
                     "incomplete"},
        history_case{"cycles_1_2_2_3",
                     cycle("cycle = ", 1, -1.0, 0.01, 1) + cycle("cycle = ", 2, -2.0, 0.005, 2) +
                         cycle("cycle = ", 2, -2.0, 0.005, 2) + cycle("cycle = ", 3, -3.0, 0.001, 3),
                     "", " Wrong number of cycles in $grad\n Error reading $grad from <control>\n",
                     "incomplete"},
        // the check reads no coordinates: a broken atom line of the second cycle is found while the blocks
        // are written, and what was written before it stays
        history_case{"broken_coordinate_line_keeps_the_blocks_before_it",
                     cycle("cycle = ", 1, -1.0, 0.01, 1) +
                         "  cycle = 2    SCF energy = -2.0   |dE/dxyz| = 0.005\n" +
                         "   0.0   0.0   h\n   0.0D+00   0.0D+00   0.1D-01\n",
                     two_blocks.substr(0, two_blocks.rfind("     1\n")) + "     1\n\n",
                     " \n Wrong number of atoms in $grad\n Error reading $grad from <control>\n", "cycles"},
        history_case{"last_cycle_without_energy",
                     cycle("cycle = ", 1, -1.0, 0.01, 1) + cycle("cycle = ", 2, 0, 0, 2, false), "",
                     " Data group $grad is incomplete\n Error reading $grad from <control>\n",
                     "Wrong number"},
        // the writer reads only the first 80 characters of a line: an energy beyond them is missing, though
        // the check, which reads 1024, counts the cycle
        history_case{"energy_beyond_column_80",
                     "  cycle = 1" + std::string(80, ' ') + "SCF energy = -1.0   |dE/dxyz| = 0.01\n" +
                         "   0.0 0.0 1.0 h\n   0.0D+00 0.0D+00 0.1D-01\n",
                     "", " Data group $grad is incomplete\n Error reading $grad from <control>\n",
                     "Wrong number"},
        // the symbol is cut to its first two characters, its case kept
        history_case{
            "long_symbol_cut_to_two",
            "  cycle = 1    SCF energy = -1.0   |dE/dxyz| = 0.01\n   0.0 0.0 1.0 Hxyz\n"
            "   0.0D+00 0.0D+00 0.1D-01\n",
            "[GEOCONV]\nenergy\n-.10000000000000E+01\nmax-force\n0.10000000000000E-01\n[GEOMETRIES] XYZ\n"
            "     1\n\n Hx 0.00000000000000E+00 0.00000000000000E+00 0.52917721067000E+00\n",
            "", "Error"}),
    [](const auto& info) { return std::string(info.param.name); });

// The check of the group's shape, for one atom (two body lines per cycle): the cycles it accepts, the number
// of the last cycle line, and its verdict with the message that explains it.
TEST(grad_check, shapes_of_the_group) {
    struct row {
        const char* name;
        std::string control;
        std::int64_t ncycles, lastcycle, ierr;
        const char* message; // "" for none
    };
    const std::string body = "   0.0 0.0 1.0 h\n   0.0D+00 0.0D+00 0.1D-01\n";
    const std::string c1 = "  cycle = 1  SCF energy = -1.0  |dE/dxyz| = 0.01\n",
                      c2 = "  cycle = 2  SCF energy = -2.0  |dE/dxyz| = 0.01\n";
    const row rows[] = {
        {"no group", "$title\n$end\n", 0, 0, 1, "\n <getgrd> : data group $grad  is missing \n"},
        {"no cycle", "$grad\n# nothing yet\n\n$end\n", 0, 0, 0, ""},
        {"two cycles", "$grad\n" + c1 + body + c2 + body + "$end\n", 2, 2, 0, ""},
        {"short cycle before the next", "$grad\n" + c1 + "   0.0 0.0 1.0 h\n" + c2 + body + "$end\n", 1, 1, 1,
         "\n <getgrd> : expected exactly    2 lines \n of input for data group $grad \n"},
        {"short last cycle", "$grad\n" + c1 + body + c2 + "   0.0 0.0 1.0 h\n$end\n", 2, 2, 1,
         "expected exactly    2 lines"},
        {"too many lines", "$grad\n" + c1 + body + "   0.0 0.0 0.0\n$end\n", 1, 1, 1,
         "\n <getgrd> : expected no more than    2 lines \n of input for data group $grad \n"},
        {"lines before the first cycle", "$grad\n" + body + "   0.0 0.0 0.0\n" + c1 + body + "$end\n", 0, 0,
         1, "expected no more than    2 lines"},
        {"descending numbers", "$grad\n" + c2 + body + c1 + body + "$end\n", 1, 1, 0,
         "\n <getgrd> : error in data group $grad \n cycle indices are not in ascending order \n"
         " => data will be skipped ! \n"},
        {"file ends inside the group", "$title\n$grad\n" + c1 + body, 1, 1, 1,
         "\n <getgrd> : $end is missing after $grad \n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        qx_test::scratch_dir dir;
        std::ofstream("control") << r.control;
        testing::internal::CaptureStdout();
        const qx::molden::grad_scan g = qx::molden::getgrd("control", 2);
        const std::string said = testing::internal::GetCapturedStdout();
        EXPECT_EQ(g.ncycles, r.ncycles);
        EXPECT_EQ(g.lastcycle, r.lastcycle);
        EXPECT_EQ(g.ierr, r.ierr);
        if (*r.message)
            EXPECT_NE(said.find(r.message), std::string::npos) << said;
        else
            EXPECT_EQ(said.find("<getgrd>"), std::string::npos) << said;
    }
}

} // namespace

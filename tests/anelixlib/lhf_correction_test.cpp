// Correction-term matrix elements: the $correction groups and their spreading over occupied orbitals.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "anelixlib/lhf_correction.hpp"
#include "support/runtime.hpp"

namespace {

using i64 = std::int64_t;

// An element line: index in columns 1-7, value in 8-27.
std::string el(i64 i, const char* v) {
    // Seven index columns, twenty value columns, the newline and the terminating zero make 29
    // characters, so 64 leave room for an index wider than its field. The value is
    // right-justified: el(1, "0.5") has the 1 in column 7 and the 5 in column 27.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%7lld%20s\n", static_cast<long long>(i), v);
    return buf;
}

// One run of cgvin and what it must give. With an empty stop the run returns normally and is
// checked against status, want and line. Otherwise it must stop, and status and want are not
// looked at, which is why those cases carry 0 and an empty vector.
struct cg_case {
    const char* name;
    i64 spin;
    std::string control;
    std::string other; // contents of "corr.dat", when not empty
    i64 status;
    std::vector<double> want;
    std::string line; // expected output (exact), when status != 1 or stops
    std::string stop; // the stop message, when the run must stop
};

void PrintTo(const cg_case& c, std::ostream* os) {
    *os << c.name;
}

class Cgvin : public ::testing::TestWithParam<cg_case> {};

TEST_P(Cgvin, ReadsTheGroupOfTheSpinCase) {
    const cg_case& c = GetParam();
    qx_test::scratch_dir dir;
    qx_test::write_file("control", c.control);
    if (!c.other.empty()) qx_test::write_file("corr.dat", c.other);
    std::vector<double> v(3, 9.0); // what the group does not list keeps this value
    std::ostringstream out;
    // A stopping run is judged by the stop message and by what was written to out before it, both
    // searched for as parts. The return keeps the exact comparisons below from being applied to
    // it.
    if (!c.stop.empty()) {
        std::string msg;
        qx_test::stdout_of_stop([&] { qx::cgvin(v, c.spin, "control", out); }, &msg);
        EXPECT_NE(msg.find(c.stop), std::string::npos) << msg;
        EXPECT_NE(out.str().find(c.line), std::string::npos) << out.str();
        return;
    }
    EXPECT_EQ(qx::cgvin(v, c.spin, "control", out), c.status);
    EXPECT_EQ(v, c.want);
    EXPECT_EQ(out.str(), c.line);
}

// Must stand before cg_cases: both are filled at run time in the order of their definitions, and
// the table builds its control texts from this string.
const std::string hdr = "$correction matrix-elements\n";
// Status 1 stands for a group that was read, -1 for one not found or not accepted. A value without
// a decimal point gets ten implied decimals, so 12345678901 is read as 1.2345678901, and -1.25D-01
// is -0.125. When an index comes twice, the later value wins. Index 4 stops the run because the
// vector holds three elements, and a blank line stops it as index 0.
const cg_case cg_cases[] = {
    {"InControlFile",
     0,
     "$title\n" + hdr + el(1, "0.5") + "# comment\n" + el(3, "-1.25D-01") + "$end\n",
     "",
     1,
     {0.5, 9.0, -0.125},
     "",
     ""},
    {"ImpliedDigitsAndRepeatedIndex",
     0,
     hdr + el(2, "12345678901") + el(2, "2.0") + "$end\n",
     "",
     1,
     {9.0, 2.0, 9.0},
     "",
     ""},
    {"ImpliedDigits", 0, hdr + el(2, "12345678901") + "$end\n", "", 1, {9.0, 1.2345678901, 9.0}, "", ""},
    {"AlphaAndBetaGroups",
     2,
     "$correction alpha matrix-elements\n" + el(1, "1.0") + "$correction beta matrix-elements\n" +
         el(2, "3.0") + "$end\n",
     "",
     1,
     {9.0, 3.0, 9.0},
     "",
     ""},
    {"BehindFile",
     1,
     "$correction alpha matrix-elements file=corr.dat\n$end\n",
     "$correction alpha matrix-elements\n" + el(1, "4.0") + "$end\n",
     1,
     {4.0, 9.0, 9.0},
     "",
     ""},
    {"IndentedHeaderInFile",
     0,
     "$correction matrix-elements file=corr.dat\n$end\n",
     "  $correction matrix-elements\n" + el(2, "4.0") + "$end\n",
     1,
     {9.0, 4.0, 9.0},
     "",
     ""},
    {"FileWithoutHeader",
     0,
     "$correction matrix-elements file=corr.dat\n$end\n",
     el(1, "4.0") + "$end\n",
     -1,
     {9.0, 9.0, 9.0},
     "",
     ""},
    {"MissingFile",
     0,
     "$correction matrix-elements file=nothere\n$end\n",
     "",
     -1,
     {9.0, 9.0, 9.0},
     " correction matrix element file not found!\n",
     ""},
    {"MissingGroup",
     0,
     "$title\n$end\n",
     "",
     -1,
     {9.0, 9.0, 9.0},
     " correction matrix element  not found!\n",
     ""},
    {"TextWithinFiftyColumns",
     0,
     "$correction matrix-elements  x\n" + el(1, "1.0") + "$end\n",
     "",
     -1,
     {9.0, 9.0, 9.0},
     "",
     ""},
    {"MissingEnd", 0, hdr + el(1, "1.0"), "", 0, {}, " icount= 1", "error reading $correction"},
    {"IndexAboveN",
     0,
     hdr + el(4, "1.0") + "$end\n",
     "",
     0,
     {},
     " Error: bad number of elements in $correction",
     "LHF stops"},
    {"IndexZero", 0, hdr + "\n" + "$end\n", "", 0, {}, " Remove  control  and run again.", "LHF stops"},
    {"UnreadableValue",
     0,
     hdr + el(1, "x.y") + "$end\n",
     "",
     0,
     {},
     " icount= 0",
     "error reading $correction"},
};

INSTANTIATE_TEST_SUITE_P(Groups, Cgvin, ::testing::ValuesIn(cg_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The search for the group names the group and the file it is missing from.
TEST(Cgvin, MissingGroupIsNamedWithItsFile) {
    qx_test::scratch_dir dir;
    qx_test::write_file("control", "$correction alpha matrix-elements\n" + el(1, "1.0") + "$end\n");
    std::vector<double> v(3, 9.0);
    std::ostringstream out;
    // The search reports to standard output, cgvin to the stream it was given, so the two texts
    // are captured and checked separately.
    const std::string shown = qx_test::stdout_of([&] { EXPECT_EQ(qx::cgvin(v, 2, "control", out), -1); });
    EXPECT_NE(shown.find(" keyword $correction beta matrix-elements missing in file <control>"),
              std::string::npos)
        << shown;
    EXPECT_EQ(out.str(), " correction matrix element  not found!\n");
    EXPECT_EQ(v, std::vector<double>(3, 9.0));
}

// A control file in a deep directory, its name longer than a line: the group is read from it.
TEST(Cgvin, ControlFileWithALongPath) {
    qx_test::scratch_dir dir;
    const auto deep = std::filesystem::current_path() / std::string(60, 'd');
    std::filesystem::create_directories(deep);
    qx_test::write_file(deep / "control", "$correction matrix-elements\n" + el(2, "0.75") + "$end\n");
    std::vector<double> v(3, 0.0);
    std::ostringstream out;
    // The long directory, the file name and the separators give 69 characters, so the path above
    // them must add at least 12 to pass 80. The check keeps the test from passing on a short name.
    ASSERT_GT((deep / "control").string().size(), 80u);
    EXPECT_EQ(qx::cgvin(v, 0, (deep / "control").string(), out), 1) << out.str();
    EXPECT_EQ(v, (std::vector<double>{0.0, 0.75, 0.0}));
}

TEST(Vectama2xocc, BlocksPerIrrepAndComponent) {
    // Irrep 1: 2 occupied, no HOMO (3 elements); irrep 2: degenerate (g = 2), 2 occupied with the HOMO 2
    // (2 elements: (1,1) and (2,1)).
    qx::type_lhfspin rec;
    rec.ihomomany = 1;
    rec.homoorb[0] = 2;
    rec.homoirrep[0] = 2;
    const std::vector<i64> nmopi{3, 4}, nocc{2, 2}, ndeg{1, 2};
    // Used up as the lower triangle row by row, one irrep after the other: 1, 2, 3 go to (1,1),
    // (2,1), (2,2) of irrep 1, then 4 and 5 to (1,1) and (2,1) of irrep 2.
    const std::vector<double> v{1.0, 2.0, 3.0, 4.0, 5.0};
    // Occupied orbitals counted with their components, 2 * 1 + 2 * 2 = 6: irrep 1 has rows 1 and
    // 2, the components of irrep 2 have rows 3 to 4 and 5 to 6.
    const i64 m = 6;
    std::vector<double> x(m * m, 7.0);
    qx::vectama2xocc(v, true, rec, nmopi, nocc, ndeg, x, m);
    // Indices count from 1, column by column: X(2, 1) is x[1] and X(1, 2) is x[6].
    const auto X = [&](i64 i, i64 j) { return x[std::size_t((j - 1) * m + i - 1)]; };
    EXPECT_EQ(X(1, 1), 1.0);
    // An off-diagonal element goes into both triangles with a factor 1/sqrt(2), which keeps the
    // sum of squares: 2 * (2/sqrt(2))^2 = 4.
    EXPECT_DOUBLE_EQ(X(2, 1), 2.0 / std::sqrt(2.0));
    EXPECT_DOUBLE_EQ(X(1, 2), 2.0 / std::sqrt(2.0));
    EXPECT_EQ(X(2, 2), 3.0);
    for (i64 o : {2, 4}) {
        // The degeneracy adds a factor 1/sqrt(g) in each component. The diagonal 4 becomes
        // 4/sqrt(2), and the off-diagonal 5 takes both factors, 5/(sqrt(2) * sqrt(2)) = 2.5.
        EXPECT_DOUBLE_EQ(X(o + 1, o + 1), 4.0 / std::sqrt(2.0));
        EXPECT_DOUBLE_EQ(X(o + 2, o + 1), 5.0 / 2.0);
        EXPECT_DOUBLE_EQ(X(o + 1, o + 2), 5.0 / 2.0);
        EXPECT_EQ(X(o + 2, o + 2), 0.0) << "the HOMO has no diagonal element";
    }
    // Rows 3 and 5 are the same orbital in two components, rows 1 and 3 belong to different
    // irreps; neither pair is coupled.
    EXPECT_EQ(X(3, 5), 0.0);
    EXPECT_EQ(X(1, 3), 0.0);
    // Diagonal only: k elements per irrep without HOMO.
    rec.ihomomany = 0;
    std::vector<double> d(m * m);
    qx::vectama2xocc(std::vector<double>{1, 2, 3, 4}, false, rec, nmopi, nocc, ndeg, d, m);
    EXPECT_EQ(d[0], 1.0);
    EXPECT_EQ(d[std::size_t(1 * m + 1)], 2.0);
    EXPECT_DOUBLE_EQ(d[std::size_t(5 * m + 5)], 4.0 / std::sqrt(2.0));
    EXPECT_EQ(d[std::size_t(1 * m + 0)], 0.0);

    // Two HOMOs in one irrep (orbitals 2 and 3 of three): their diagonals and their pair have no element,
    // so the vector holds (1,1), (2,1) and (3,1) only.
    qx::type_lhfspin two;
    two.ihomomany = 2;
    two.homoorb[0] = 2;
    two.homoorb[1] = 3;
    two.homoirrep[0] = two.homoirrep[1] = 1;
    std::vector<double> t(9, 7.0);
    qx::vectama2xocc(std::vector<double>{1, 2, 3}, true, two, std::vector<i64>{4}, std::vector<i64>{3},
                     std::vector<i64>{1}, t, 3);
    const auto T = [&](i64 i, i64 j) { return t[std::size_t((j - 1) * 3 + i - 1)]; };
    EXPECT_EQ(T(1, 1), 1.0);
    EXPECT_DOUBLE_EQ(T(2, 1), 2.0 / std::sqrt(2.0));
    EXPECT_DOUBLE_EQ(T(1, 3), 3.0 / std::sqrt(2.0));
    for (const auto& [i, j] : {std::pair<i64, i64>{3, 2}, {2, 3}, {2, 2}, {3, 3}})
        EXPECT_EQ(T(i, j), 0.0) << i << "," << j;
}

} // namespace

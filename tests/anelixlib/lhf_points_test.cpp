// Regions of the LHF potential around one or two atoms, with Bragg-Slater radii.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "anelixlib/lhf_points.hpp"
#include "dftlib/radial_grids.hpp"
#include "support/runtime.hpp"

namespace {

using i64 = std::int64_t;

// Sorts points around atoms into correction regions A0 to A3 and Slater regions B0 to B4, and
// checks the codes, switch weights, index lists and report text that result. The radius table
// built here feeds a one-atom fixture, whose radius R turns multiples of R into point coordinates.
// Those points go through pntprop_param one at a time, or through pntstore as a batch, which fills
// a point store and writes its report to a stream. A region pair is packed as A + 4 B, so
// single-point checks take it apart with % 4 and / 4.
std::vector<double> bragg_slater() {
    std::vector<double> s1(103), s2(103), s3(103), r(103);
    qx::bsrad(103, s1.data(), s2.data(), s3.data(), r.data());
    return r;
}

// The atom sits at the origin, so a point (m R, 0, 0) lies exactly m radii away and its region can
// be read off m alone.
struct one_atom {
    std::vector<double> radius = bragg_slater();
    std::vector<double> coords{0.0, 0.0, 0.0};
    std::vector<double> charges{6.0};
    // The table starts at index 0 for charge 1, so the entry for charge 6 is at index 5; changing
    // the charge means changing this index too.
    double R() const { return radius[5]; }
    qx::lhf_region_atoms atoms() const { return {radius, coords, charges}; }
};

TEST(Pntstore, RegionsOfOneAtomFollowTheThresholds) {
    one_atom c;
    // Expected weight three quarters of the way through a switch one radius wide: 10.25 R lies
    // 0.75 past the start at 9.5 R, which gives about 0.854. The weight grows outwards.
    const double w = 0.5 - 0.5 * std::cos(3.14159265359 * 0.75);
    // (distance in radii, correction region, Slater region, correction weight, Slater weight)
    struct row {
        double m;
        i64 a, b;
        double wc, ws;
    };
    // A weight of -1 marks a point outside that switch. The rows at 6.5 R and 9.5 R sit on switch
    // edges and still count to the inner side: 6.5 R is B0, 9.5 R is A1 and B2.
    const row rows[] = {
        {3.0, 0, 0, -1, -1},  {6.0, 0, 0, -1, -1},  {6.2, 1, 0, -1, -1}, {6.5, 1, 0, -1, -1},
        {7.0, 1, 1, -1, 0.5}, {8.0, 1, 2, -1, -1},  {9.5, 1, 2, -1, -1}, {10.0, 2, 3, 0.5, 0.5},
        {10.25, 2, 3, w, w},  {12.0, 3, 4, -1, -1},
    };
    std::vector<double> pts;
    for (const row& r : rows)
        pts.insert(pts.end(), {r.m * c.R(), 0.0, 0.0});
    qx::lhf_point_store st;
    std::ostringstream out;
    // Print level -1 keeps the stream empty, which the next check relies on.
    qx::pntstore(pts, {}, false, -1, 1, true, st, c.atoms(), out);
    EXPECT_TRUE(out.str().empty());
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const row& r = rows[i];
        EXPECT_EQ(st.code[i], r.a + 4 * r.b) << r.m;
        EXPECT_NEAR(st.wcorr[i], r.wc, 1e-12) << r.m;
        EXPECT_NEAR(st.wslat[i], r.ws, 1e-12) << r.m;
    }
    // Indices count from 1 and pick the A1 rows, 6.2 R to 9.5 R. Five points with three
    // coordinates each give the 15 values checked below.
    EXPECT_EQ(st.inshell, (std::vector<i64>{3, 4, 5, 6, 7}));
    EXPECT_EQ(st.inshell_xyz.size(), 15u);
    // Every row outside B0 is listed, including the last one at 12 R, although it is B4.
    EXPECT_EQ(st.numslater_list, (std::vector<i64>{5, 6, 7, 8, 9, 10}));
}

TEST(Pntstore, SwitchWeightsAndAtomProducts) {
    one_atom c;
    // A quarter of the way through the Slater switch from 6.5 R to 7.5 R, so the expected weight
    // is about 0.146.
    const double p1[3] = {6.75 * c.R(), 0, 0};
    double wc = 0, ws = 0;
    const i64 code = qx::pntprop_param(p1, {}, wc, ws, c.atoms());
    EXPECT_EQ(code / 4, 1);
    EXPECT_GT(ws, 0.0);
    EXPECT_LT(ws, 1.0);
    EXPECT_NEAR(ws, 0.5 - 0.5 * std::cos(3.14159265359 * 0.25), 1e-12);
    // Two atoms 20 R apart: the midpoint lies in both correction switches; the factors multiply.
    std::vector<double> coords{0, 0, 0, 20.0 * c.R(), 0, 0}, charges{6.0, 6.0};
    const qx::lhf_region_atoms two{c.radius, coords, charges};
    // Each atom is 10 R away and contributes a factor 0.5, hence 0.25.
    const double mid[3] = {10.0 * c.R(), 0, 0};
    qx::pntprop_param(mid, {}, wc, ws, two);
    EXPECT_NEAR(wc, 0.25, 1e-12);
    // A point inside the inner sphere of one atom is A0 whatever the other contributes.
    const double near[3] = {19.0 * c.R(), 0, 0};
    // The point is 19 R from the first atom but only 1 R from the second, and the nearer one
    // decides.
    EXPECT_EQ(qx::pntprop_param(near, {}, wc, ws, two) % 4, 0);
    // A ghost centre (charge 0.5) is ignored.
    std::vector<double> ghost{6.0, 0.5};
    const qx::lhf_region_atoms g{c.radius, coords, ghost};
    const double far[3] = {19.0 * c.R(), 0, 0};
    // With the second centre ignored, the same position is 19 R from the only atom left: A3 and
    // B4, packed as 3 + 16 = 19.
    EXPECT_EQ(qx::pntprop_param(far, {}, wc, ws, g), 3 + 4 * 4);
}

TEST(Pntstore, ListsFollowTheFlags) {
    one_atom c;
    const std::vector<double> pts{3.0 * c.R(), 0, 0, 12.0 * c.R(), 0, 0};
    // One store serves all three calls, so the checks also show that a call replaces the list of
    // the one before instead of adding to it.
    qx::lhf_point_store st;
    std::ostringstream out;
    // num-slater: B0 points join the list.
    qx::pntstore(pts, {}, true, -1, 1, true, st, c.atoms(), out);
    EXPECT_EQ(st.numslater_list, (std::vector<i64>{1, 2}));
    // Asymptotic off: the B4 point is still evaluated numerically.
    qx::pntstore(pts, {}, false, -1, 0, true, st, c.atoms(), out);
    EXPECT_EQ(st.numslater_list, (std::vector<i64>{2}));
    // Switching off the last flag before the store empties the list, even though the 12 R point
    // would otherwise be on it.
    qx::pntstore(pts, {}, false, -1, 1, false, st, c.atoms(), out);
    EXPECT_TRUE(st.numslater_list.empty());
}

TEST(Pntstore, ReportLines) {
    one_atom c;
    // The four points fall into A0/B0, A1/B1, A1/B2 and A3/B4, in this order; the counts and
    // percentages below follow from that.
    const std::vector<double> pts{3.0 * c.R(), 0, 0, 7.0 * c.R(),  0, 0,
                                  8.0 * c.R(), 0, 0, 12.0 * c.R(), 0, 0};
    qx::lhf_point_store st;
    std::ostringstream o0, o2;
    qx::pntstore(pts, {}, false, 0, 1, true, st, c.atoms(), o0);
    // The two numerical Slater points are those at 7 R and 8 R; numsvs is 3 because the B4 point
    // is on the list as well.
    EXPECT_EQ(o0.str(), " Numerical Slater Points  2\n Asymptotic Points  Corr,Slat      1 1\n numsvs 3\n\n");
    qx::pntstore(pts, {}, false, 2, 1, true, st, c.atoms(), o2);
    const auto lines = qx_test::lines_of(o2.str());
    const std::vector<std::string> want{" -----Grid point Storing INFO----------",
                                        " =========================",
                                        "A0       1",
                                        "A1       2",
                                        "A2       0",
                                        "A3       1",
                                        "B0       1",
                                        "B1       1",
                                        "B2       1",
                                        "B3       0",
                                        "B4       1",
                                        " ==========================",
                                        " totpnt 4 4 4",
                                        "Inside Shell  A0                  1",
                                        "   NUMINSGRDPOINT=A1= 2",
                                        "",
                                        " Asymptotic regions:",
                                        "   Neigh. Shell Point                   2    50.000%",
                                        "   Asy. Correction A2+A3                1    25.000%",
                                        "   Numerical Slater  B1+B2+B3           2    50.000%",
                                        "   Asy. Slater  B3+B4                   1    25.000%",
                                        "Basis-Set Correction A1+A2        3",
                                        "Basis-Set Slater  B0+B1           2",
                                        " Numerical Slater Points  2",
                                        " Asymptotic Points  Corr,Slat      1 1",
                                        " numsvs 3",
                                        ""};
    EXPECT_EQ(lines, want);
}

// Print level 1 leaves out the counter block and the basis-set lines; with num-slater on the B0 point joins
// the numerical Slater count and the list. Print level 3 puts the debug header first.
TEST(Pntstore, ReportLinesAtLevelsOneAndThree) {
    one_atom c;
    const std::vector<double> pts{3.0 * c.R(), 0, 0, 7.0 * c.R(),  0, 0,
                                  8.0 * c.R(), 0, 0, 12.0 * c.R(), 0, 0};
    qx::lhf_point_store st;
    std::ostringstream o1, o3;
    qx::pntstore(pts, {}, true, 1, 1, true, st, c.atoms(), o1);
    EXPECT_EQ(qx_test::lines_of(o1.str()),
              (std::vector<std::string>{
                  "", " Asymptotic regions:", "   Neigh. Shell Point                   2    50.000%",
                  "   Asy. Correction A2+A3                1    25.000%", " Full Numerical Slater",
                  "   Numerical Slater  B0+B1+B2+B3        3    75.000%",
                  "   Asy. Slater  B3+B4                   1    25.000%", " Numerical Slater Points  3",
                  " Asymptotic Points  Corr,Slat      1 1", " numsvs 4", ""}));
    // The list holds all four points while the report counts three numerical Slater points, since
    // the B4 point is listed but counted as asymptotic.
    EXPECT_EQ(st.numslater_list, (std::vector<i64>{1, 2, 3, 4}));
    qx::pntstore(pts, {}, false, 3, 1, true, st, c.atoms(), o3);
    const auto lines = qx_test::lines_of(o3.str());
    // Fatal on failure, so the indexing below cannot run past a shorter report.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], " pntstore:");
    EXPECT_EQ(lines[1], " potnum,lhfasy F 1");
    EXPECT_EQ(lines[2], " -----Grid point Storing INFO----------");
}

TEST(Pntstore, Stops) {
    one_atom c;
    const std::vector<double> pts{3.0, 0, 0};
    qx::lhf_point_store st;
    std::ostringstream out;
    std::string msg;
    // The flag pair under test is num-slater on with the asymptotic part off (0); the stop message
    // arrives in msg, not in the stream.
    qx_test::stdout_of_stop([&] { qx::pntstore(pts, {}, true, -1, 0, true, st, c.atoms(), out); }, &msg);
    EXPECT_NE(msg.find("LHF inconsitency: if potnum=true, asy must be on"), std::string::npos);
    qx::lhf_region_params bad;
    bad.ma = 11.0; // 10.5 > 9.5
    qx_test::stdout_of_stop([&] { qx::pntstore(pts, bad, false, -1, 1, true, st, c.atoms(), out); }, &msg);
    // The stream is searched rather than compared whole, and here it carries the diagnosis instead
    // of msg.
    EXPECT_NE(out.str().find(" ERROR in <pntstore>\n 10.5 should have been less than 9.5\n"),
              std::string::npos)
        << out.str();
    EXPECT_EQ(msg, ""); // the run stops without a message of its own after the two lines
    qx::lhf_region_params neg;
    // Only this width is changed from the defaults, so the stop comes from its negative sign.
    neg.w1 = -0.5;
    qx_test::stdout_of_stop([&] { qx::pntstore(pts, neg, false, -1, 1, true, st, c.atoms(), out); }, &msg);
    EXPECT_NE(msg.find("bad multb1,mulb2"), std::string::npos);
}

} // namespace

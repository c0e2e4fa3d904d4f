// The periodic point charges of an embedded cluster: the charge lines of an oblique cell against a hand
// expansion, the group lines in their edit-descriptor layout, where the group goes, and which files are
// left alone.
#include <gmock/gmock.h>

#include <cmath>
#include <sstream>
#include <tuple>

#include "anelixlib/periodic_charges.hpp"
#include "support.hpp"
#include "support/fatal_capture.hpp"

namespace {

using namespace anelix_test;

qx::structure molecule(std::vector<double> xyz) {
    qx::structure s;
    qx::sys_struct::allocate_struct(std::int64_t(xyz.size() / 3), s);
    s.natoms = std::int64_t(xyz.size() / 3);
    std::copy(xyz.begin(), xyz.end(), s.xyz.begin());
    return s;
}

// Two-dimensional cell with gamma = 60 degrees: lattice vectors (4, 0, 0) and (2, 2 sqrt 3, 0).
const std::string oblique_embed = "$embed\n periodic 2\n cell\n  4 4 10 90 90 60\n content\n"
                                  "  A 0 0 0 1.0\n  B 0 0 2 -1.0\n end\n cluster\n  Na 4 0 0\n end\n";

TEST(PeriodicCharges, ObliqueCellIsExpandedAlongItsCellVectors) {
    const scratch_dir d;
    d.write("control", oblique_embed + "$end\n");
    std::ostringstream out;
    const auto dims = qx::rdembdim(d.file("control"), out);
    const auto e = qx::rdembed(d.file("control"), dims);
    const auto o = qx::read_periodic_options("$periodic_point_charges xrange=-1,5 yrange -1 4 zrange= -1 3");
    const auto got = qx::periodic_charges(e, molecule({0, 0, 0}), o);
    // By hand: the lattice points n1 (4,0) + n2 (2, 3.4641) inside x in [-1,5], y in [-1,4] are (0,0),
    // (2,3.4641) and (4,0); the A site at (4,0,0) sits on the cluster atom. A translation along the
    // Cartesian axes would put sites at (0,4) instead.
    const double h = 2 * std::sqrt(3.0);
    const std::vector<std::array<double, 4>> want{
        {0, 0, 0, 1}, {0, 0, 2, -1}, {2, h, 0, 1}, {2, h, 2, -1}, {4, 0, 2, -1}};
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t k = 0; k < want.size(); ++k) {
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[k].r[std::size_t(c)], want[k][std::size_t(c)], 1e-12) << k;
        EXPECT_EQ(got[k].q, want[k][3]) << k;
    }
}

// Window bounds that are no finite numbers, out of order or beyond what the f10.4 positions of the charge
// lines hold, a box factor that is not positive, a box beyond those positions and more cells than the
// memory holds stop before any file changes; the window's edges read.
TEST(PeriodicCharges, OptionsOutsideTheirDomainStop) {
    const std::string carried = " < 99999.99995";
    const std::pair<std::string, std::string> rows[] = {
        {"xrange=nan,5", "xrange \"nan\" is not a finite number"},
        {"yrange -1 inf", "yrange \"inf\" is not a finite number"},
        {"zrange=5,-1", "zrange \"-1\" is outside 5 <= zrange" + carried},
        {"xrange=-1e6,1", "xrange \"-1e6\" is outside -9999.99995 < xrange" + carried},
        // a negative position of -10000 or beyond fills its f10.4 field with asterisks
        {"xrange=-99999.9999,99999.9999", "xrange \"-99999.9999\" is outside -9999.99995 < xrange" + carried},
        {"yrange=-1,1e5", "yrange \"1e5\" is outside -9999.99995 < yrange" + carried},
        {"boxfac=0", "boxfac \"0\" is outside 0 < boxfac"},
        {"boxfac=-1", "boxfac \"-1\" is outside 0 < boxfac"},
        {"boxfac=nan", "boxfac \"nan\" is not a finite number"},
        {"boxfac=-inf", "boxfac \"-inf\" is not a finite number"},
        {"boxfac=1e999", "boxfac \"1e999\" is not a finite number"},
    };
    for (const auto& [options, why] : rows) {
        const std::string line = "$periodic_point_charges " + options;
        EXPECT_THAT(qxtest::fatal_text([&] { qx::read_periodic_options(line); }),
                    testing::HasSubstr("$periodic_point_charges in control, line \"" + line + "\": " + why));
    }
    const scratch_dir d;
    d.write("control", oblique_embed + "$end\n");
    std::ostringstream out;
    const auto e = qx::rdembed(d.file("control"), qx::rdembdim(d.file("control"), out));
    EXPECT_THAT(qxtest::fatal_text([&] {
                    qx::periodic_charges(e, molecule({0, 0, 0}),
                                         qx::read_periodic_options("$periodic_point_charges xrange=-9999,99999 "
                                                                   "yrange=-9999,99999"));
                }),
                testing::HasSubstr(" cells of 2 charges would take"));
    EXPECT_THAT(qxtest::fatal_text([&] {
                    qx::periodic_charges(e, molecule({0, 0, 0, 1, 1, 1}),
                                         qx::read_periodic_options("$periodic_point_charges boxfac=1e300"));
                }),
                testing::HasSubstr("the box of the charges reaches outside -9999.99995 < x < 99999.99995 (bohr)"));
    const auto edges = qx::read_periodic_options("$periodic_point_charges xrange=-9999.9999,99999.9999");
    EXPECT_EQ(edges.lo[0], -9999.9999);
    EXPECT_EQ(edges.hi[0], 99999.9999);
}

// The group line the step writes carries the windows and the box factor on to the next run as they were
// read. In g10.4 a window bound of 99999.9999 came back as 1e5, outside what the charge lines carry, and
// -12.34567 as -12.35. A box factor of 4e-5, inside 0 < boxfac, was written 0.0000 in f10.4, which the next
// run refused: a factor f10.4 cannot show takes the exponent form with seventeen digits.
TEST(PeriodicCharges, WrittenOptionsReadBackAsTheyWere) {
    for (const std::string options : {"xrange=-9999.9999,99999.9999", "yrange -12.34567 0.1 zrange=1e-3,2.5"}) {
        const auto o = qx::read_periodic_options("$periodic_point_charges " + options);
        const auto back = qx::read_periodic_options(qx::periodic_group_line(o));
        for (std::size_t k = 0; k < 3; ++k) {
            EXPECT_EQ(back.window[k], o.window[k]) << options;
            EXPECT_EQ(back.lo[k], o.lo[k]) << options;
            EXPECT_EQ(back.hi[k], o.hi[k]) << options;
        }
    }
    // the factor as written (2x,a,f10.4,1x), or (2x,a,es24.16e3,1x) where f10.4 cannot show it, and as
    // read back
    const std::tuple<std::string, std::string, double> factors[] = {
        {"1.5", "boxfac=    1.5000", 1.5},
        {"5e-5", "boxfac=    0.0001", 1e-4},
        {"99999.9999", "boxfac=99999.9999", 99999.9999},
        {"4e-5", "boxfac= 4.0000000000000003E-005", 4e-5},
        {"1e-300", "boxfac= 1.0000000000000000E-300", 1e-300},
        {"1e5", "boxfac= 1.0000000000000000E+005", 1e5},
        {"4611686018427387904", "boxfac= 4.6116860184273879E+018", 4611686018427387904.0},
        {"1.7976931348623157e308", "boxfac= 1.7976931348623157E+308", 1.7976931348623157e308},
    };
    for (const auto& [given, written, read] : factors) {
        const auto o = qx::read_periodic_options("$periodic_point_charges boxfac=" + given);
        const std::string line = qx::periodic_group_line(o);
        EXPECT_EQ(line, "$periodic_point_charges   " + written + " ") << given;
        const auto back = qx::read_periodic_options(line);
        EXPECT_TRUE(back.boxfac_given) << given;
        EXPECT_EQ(back.boxfac, read) << given;
    }
}

// A charge of $embed that its f10.4 field cannot hold stops before any file changes.
TEST(PeriodicCharges, AChargeBeyondItsFieldStopsBeforeAnyFileChanges) {
    // the site at the cluster atom is left out and carries the charge that keeps the cell neutral
    for (const auto& [q, neutral, shown] : std::vector<std::tuple<std::string, std::string, std::string>>{
             {"1e5", "-1e5", "100000"}, {"-1e4", "1e4", "-10000"}, {"1e308", "-1e308", "1e+308"}}) {
        const scratch_dir d;
        const std::string control = "$title\n$embed\n periodic 3\n cell\n  10 10 10 90 90 90\n content\n"
                                    "  A 0.5 0.5 0.5 " + neutral + "\n  B 5 5 5 " + q + "\n end\n cluster\n  Na 0.5 0.5 0.5\n end\n$end\n";
        d.write("control", control);
        std::ostringstream out;
        EXPECT_THAT(qxtest::fatal_text([&] { qx::pccrdxyz(molecule({0.5, 0.5, 0.5}), d.file("control"), out); }),
                    testing::HasSubstr("$periodic_point_charges, site B: the charge " + shown +
                                       " of $embed is outside -9999.99995 < charge < 99999.99995"))
            << q;
        EXPECT_EQ(d.read("control"), control);
        EXPECT_FALSE(fs::exists(d.path() / "pccoord"));
    }
}

TEST(PeriodicCharges, GroupInTheControlFileIsReplacedThereWithItsWindows) {
    const scratch_dir d;
    d.write("control", "$title\n$periodic_point_charges xrange=-1,5 yrange -1 4 zrange= -1 3\n 1 2 3 4 old\n" +
                           oblique_embed + "$end\n");
    std::ostringstream out;
    qx::pccrdxyz(molecule({0, 0, 0}), d.file("control"), out);
    EXPECT_THAT(out.str(), testing::HasSubstr("periodic directions            2"));
    // group line: "$periodic_point_charges " and per window (2x,2a,g25.17,a,g25.17,1x); charge lines
    // (4(1x,f10.4),2x,a); trailing blanks do not stand in the file
    const std::vector<std::string> want{
        "$periodic_point_charges   xrange=  -1.0000000000000000    ,   5.0000000000000000       "
        "yrange=  -1.0000000000000000    ,   4.0000000000000000       "
        "zrange=  -1.0000000000000000    ,   3.0000000000000000",
        "     0.0000     0.0000     0.0000     1.0000  A",
        "     0.0000     0.0000     2.0000    -1.0000  B",
        "     2.0000     3.4641     0.0000     1.0000  A",
        "     2.0000     3.4641     2.0000    -1.0000  B",
        "     4.0000     0.0000     2.0000    -1.0000  B",
        "$end"};
    // the new group stands last, before "$end"
    const auto lines = lines_of(d.read("control"));
    ASSERT_GE(lines.size(), want.size());
    EXPECT_EQ(std::vector<std::string>(lines.end() - std::ptrdiff_t(want.size()), lines.end()), want);
    EXPECT_THAT(d.read("control"), testing::HasSubstr("$embed\n periodic 2"));
    EXPECT_THAT(d.read("control"), testing::Not(testing::HasSubstr("old")));
    EXPECT_FALSE(fs::exists(d.path() / "pccoord"));
}

// A cubic cell about a one-atom molecule: the box has no width, so one cell per direction.
const std::string cubic_embed = "$embed\n periodic 3\n cell\n  10 10 10 90 90 90\n content\n"
                                "  A 0.5 0.5 0.5 1.0\n  B 5 5 5 -1.0\n end\n cluster\n  Na 0.5 0.5 0.5\n end\n";
const std::vector<std::string> cubic_group{"$periodic_point_charges",
                                           "     5.0000     5.0000     5.0000    -1.0000  B", "$end"};

TEST(PeriodicCharges, WithoutAGroupTheChargesGoToPccoordAndTheControlFileRefersToIt) {
    const scratch_dir d;
    d.write("control", "$title\n" + cubic_embed + "$end\n");
    std::ostringstream out;
    qx::pccrdxyz(molecule({0.5, 0.5, 0.5}), d.file("control"), out);
    EXPECT_EQ(lines_of(d.read("pccoord")), cubic_group);
    EXPECT_THAT(d.read("control"), testing::HasSubstr("\n$periodic_point_charges  file=pccoord\n$end"));
}

TEST(PeriodicCharges, AFileNamedByTheReferenceThatLacksTheGroupIsLeftAlone) {
    const scratch_dir d;
    const std::string coord = "$coord\n 0.5 0.5 0.5 na\n$end\n";
    d.write("coord", coord);
    d.write("control", "$title\n$periodic_point_charges file=coord\n" + cubic_embed + "$end\n");
    std::ostringstream out;
    testing::internal::CaptureStdout();
    qx::pccrdxyz(molecule({0.5, 0.5, 0.5}), d.file("control"), out);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(d.read("coord"), coord);
    EXPECT_EQ(lines_of(d.read("pccoord")), cubic_group);
    EXPECT_THAT(d.read("control"), testing::HasSubstr("$periodic_point_charges  file=pccoord\n"));
    EXPECT_THAT(d.read("control"), testing::Not(testing::HasSubstr("file=coord")));
}

TEST(PeriodicCharges, AReferencedFileHoldingTheGroupKeepsItsOtherGroupsAndGivesTheOptions) {
    const scratch_dir d;
    d.write("mydata", "$other\n 1 2 3\n$periodic_point_charges boxfac=2.0\n 9 9 9 9 stale\n$more\n x\n$end\n");
    d.write("control", "$title\n$periodic_point_charges file=mydata\n" + cubic_embed + "$end\n");
    std::ostringstream out;
    qx::pccrdxyz(molecule({0.5, 0.5, 0.5}), d.file("control"), out);
    // (2x,a,f10.4,1x) for boxfac
    const std::vector<std::string> want{"$other",
                                        " 1 2 3",
                                        "$more",
                                        " x",
                                        "$periodic_point_charges   boxfac=    2.0000",
                                        "     5.0000     5.0000     5.0000    -1.0000  B",
                                        "$end"};
    const auto got = lines_of(d.read("mydata"));
    EXPECT_THAT(got, testing::UnorderedElementsAreArray(want));
    EXPECT_THAT(d.read("control"), testing::HasSubstr("$periodic_point_charges  file=mydata\n"));
    EXPECT_FALSE(fs::exists(d.path() / "pccoord"));
}

} // namespace

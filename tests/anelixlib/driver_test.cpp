// The analysis driver and what it prints: the request scan, the $moments reader, the moment tables in
// their edit-descriptor layout with the $charge and $dipole groups, the vetoes and the closing line.
#include <cstring>
#include <sstream>

#include "anelixlib/fanal.hpp"
#include "support.hpp"
#include "utilib/quit.hpp"

namespace {

using namespace anelix_test;

std::string with_groups(const scratch_dir& d, const std::string& groups) {
    std::string ctl = d.read("control");
    ctl.replace(ctl.rfind("$end"), 4, groups + "$end");
    d.write("control", ctl);
    return d.file("control");
}

// The message of the stop that ends the analysis ("<no stop>" when it runs through); the console copies of
// the stop are swallowed.
std::string stop_of_fanal(const qx::calculation& c, std::ostream& out) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    std::string message = "<no stop>";
    try {
        qx::fanal(c, qx::fanal_input{}, out);
    } catch (const qx::fatal& e) {
        message = e.what();
    }
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    qx::modtrace("reset");
    return message;
}

TEST(Requests, GroupsAreFoundByTheirNamesWithTheTrailingBlank) {
    const scratch_dir d;
    d.write("control",
            "$title\n   $pop  asym\n$pople CAO\n$correspond  first\n$correspond\n$pointval\n$end\n$mvd\n");
    const auto r = qx::goptio(d.file("control"));
    const std::array<std::int64_t, 10> want{0, 1, 0, 0, 1, 1, 0, 0, 0, 0};
    EXPECT_EQ(r.flags, want); // $mvd after $end is not seen
    EXPECT_EQ(r.correspond_options, std::string(69, ' '));
    // the option text starts with the blank that ends the name; a long line is cut at 80 characters before
    // its leading blanks are dropped
    d.write("control", "  $correspond  first" + std::string(70, 'x') + "\n$localize\n$esp_fit\n$end\n");
    const auto s = qx::goptio(d.file("control"));
    EXPECT_EQ(s.flags, (std::array<std::int64_t, 10>{0, 0, 1, 1, 1, 0, 0, 0, 0, 0}));
    EXPECT_EQ(s.correspond_options, "  first" + std::string(60, 'x') + "  ");
}

struct reader_case {
    const char* groups;
    std::int64_t order;
    bool buckingham;
    std::vector<std::array<double, 3>> points;
};
class MomentReader : public testing::TestWithParam<reader_case> {};
TEST_P(MomentReader, OrderFormAndPoints) {
    const auto& p = GetParam();
    const scratch_dir d;
    d.write("control", std::string("$title\n") + p.groups + "$end\n");
    const auto r = qx::read_moment_request(d.file("control"));
    EXPECT_EQ(r.order, p.order);
    EXPECT_EQ(r.buckingham, p.buckingham);
    EXPECT_EQ(r.points, p.points);
}
const std::vector<std::array<double, 3>> origin{{0, 0, 0}};
INSTANTIATE_TEST_SUITE_P(
    Groups, MomentReader,
    testing::Values(
        reader_case{"", 2, false, origin}, reader_case{"$prop\n", 3, false, origin},
        reader_case{"$moments\n", 3, false, origin}, reader_case{"$moments 1\n", 1, false, origin},
        reader_case{"$moments 0\n", 0, false, origin},
        reader_case{"$prop\n$moments 2nd\npoint 1 2 3\n", 3, false, origin},
        reader_case{"$moments 3 Buckingham\npoint 0.0 0.0 0.0\n#point 1 2 3\npoint=0.0,0.0,1.5\n",
                    3,
                    true,
                    {{0, 0, 0}, {0, 0, 1.5}}},
        // a record naming an ordinal stands for the record after it, never beyond the group
        reader_case{"$moments 2\npoint 1 1 1\n1st\n$pointval geo=point\n 5 5 5\n", 2, false, {{1, 1, 1}}}));

TEST(MomentReaderFile, GroupMovedIntoItsOwnFileIsReadFromThere) {
    const scratch_dir d;
    d.write("control", "$title\n$moments file=moments.in\n$end\n");
    d.write("moments.in", "$other\n point 9 9 9\n$moments 1 Buckingham\n point 0 0 2\n#point 1 1 1\n$end\n");
    const auto r = qx::read_moment_request(d.file("control"));
    EXPECT_EQ(r.order, 1);
    EXPECT_TRUE(r.buckingham);
    EXPECT_EQ(r.points, (std::vector<std::array<double, 3>>{{0, 0, 2}}));
    // the request scan sees the group line that stays behind in the control file
    EXPECT_EQ(qx::goptio(d.file("control")).flags, (std::array<std::int64_t, 10>{}));
    d.write("control", "$title\n$pointval file=plots\n$end\n");
    EXPECT_EQ(qx::goptio(d.file("control")).flags[qx::req_pointval], 1);
}

TEST(Driver, ClosedShellWithoutGroupsPrintsTheMomentsAndWritesChargeAndDipole) {
    const scratch_dir d(calculation_dir("h2o"));
    const qx::calculation c = qx::load_calculation(d.path().string());
    std::ostringstream out;
    const auto r = qx::fanal(c, qx::fanal_input{}, out);
    EXPECT_TRUE(r.moments_ran);
    EXPECT_FALSE(r.mvd_ran);
    const auto lines = lines_of(out.str());
    const std::vector<std::string> head{
        "",
        "",
        "",
        " " + std::string(78, '='),
        "                           electrostatic moments",
        " " + std::string(78, '='),
        "",
        " reference point for electrostatic moments:    0.00000   0.00000   0.00000",
        "",
        " ",
        "              nuc           elec       ->  total",
        " " + std::string(78, '-'),
        "                          charge      ",
        " " + std::string(78, '-')};
    ASSERT_GT(lines.size(), head.size());
    for (std::size_t k = 0; k < head.size(); ++k)
        EXPECT_EQ(lines[k], head[k]) << k;
    // the charge row: label of three blanks, then (3f15.6) nuclear, -electronic, total
    // (a neutral molecule's total is a rounding residue, printed with its sign as Fortran does)
    EXPECT_EQ(lines[head.size()].substr(0, 34), "          10.000000     -10.000000");
    EXPECT_NEAR(std::stod(lines[head.size()].substr(34)), 0.0, 1e-6);
    const std::string text = out.str();
    EXPECT_NE(text.find("  | dipole moment | = "), std::string::npos);
    EXPECT_NE(text.find("     1/3  trace="), std::string::npos);
    EXPECT_NE(text.find("     anisotropy="), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 82), "\n " + std::string(78, '=') + "\n\n");
    EXPECT_EQ(text.find("octopole"), std::string::npos); // order 2 by default
    // $charge and $dipole in their layouts
    const std::string ctl = d.read("control");
    EXPECT_NE(ctl.find("$charge from orvex"), std::string::npos);
    char charge[80];
    std::snprintf(charge, sizeof charge, "\n%15.3f (not to be modified here)\n", r.moments[0]);
    EXPECT_NE(ctl.find(charge), std::string::npos) << ctl;
    char dip[200];
    std::snprintf(dip, sizeof dip, "  x %20.14f    y %20.14f    z %20.14f    a.u.", r.moments[1],
                  r.moments[2], r.moments[3]);
    EXPECT_NE(ctl.find(dip), std::string::npos) << ctl;
    char len[80];
    std::snprintf(len, sizeof len, "   | dipole | = %15.10f  debye",
                  2.54176568 * std::sqrt(r.moments[1] * r.moments[1] + r.moments[2] * r.moments[2] +
                                         r.moments[3] * r.moments[3]));
    EXPECT_NE(ctl.find(len), std::string::npos);
}

TEST(Driver, TwoPointsWithTheTracelessFormGiveTwoBlocksEach) {
    const scratch_dir d(calculation_dir("h2o"));
    with_groups(d, "$moments 3 Buckingham\n point 0.0 0.0 0.0\n point 0.0 0.0 2.0\n");
    const qx::calculation c = qx::load_calculation(d.path().string());
    std::ostringstream out;
    qx::fanal(c, qx::fanal_input{}, out);
    const std::string t = out.str();
    std::size_t n = 0;
    for (auto p = t.find("normalized traceless (Buckingham) multipole moments"); p != std::string::npos;
         p = t.find("normalized traceless (Buckingham) multipole moments", p + 1))
        ++n;
    EXPECT_EQ(n, 2u);
    EXPECT_NE(t.find("reference point for electrostatic moments:    0.00000   0.00000   2.00000"),
              std::string::npos);
    EXPECT_NE(t.find(" octopole moment "), std::string::npos);
    EXPECT_NE(t.find("\n xyz"), std::string::npos);
}

TEST(Driver, OrderTenStopsTheRun) {
    const scratch_dir d(calculation_dir("h2o"));
    with_groups(d, "$moments 10\n");
    const qx::calculation c = qx::load_calculation(d.path().string());
    std::ostringstream out;
    testing::internal::CaptureStdout();
    EXPECT_THROW(qx::fanal(c, qx::fanal_input{}, out), qx::fatal);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Error in mkdipo: mxmom>ndilmx"),
              std::string::npos);
    qx::modtrace("reset");
}

TEST(Driver, UnrestrictedRunEndsTheChargeBlockWithTheSpinRow) {
    const scratch_dir d(calculation_dir("ch3"));
    const qx::calculation c = qx::load_calculation(d.path().string());
    std::ostringstream out;
    qx::fanal(c, qx::fanal_input{}, out);
    EXPECT_NE(out.str().find("\n a-b" + std::string(30, ' ') + "       1.000000\n"), std::string::npos)
        << out.str();
}

TEST(Driver, VetoedMvdIsSkippedWithItsMessage) {
    const scratch_dir d(calculation_dir("h2o"));
    with_groups(d, "$mvd\n");
    const qx::calculation c = qx::load_calculation(d.path().string());
    qx::fanal_input in;
    in.analysis_skip_flags[qx::skip_mvd] = true;
    std::ostringstream out;
    const auto r = qx::fanal(c, in, out);
    EXPECT_FALSE(r.mvd_ran);
    EXPECT_NE(out.str().find("\n\nRelativistic corrections disabled for this density ... skipped\n\n\n"),
              std::string::npos);
    EXPECT_EQ(out.str().find("<p**2>"), std::string::npos);
}

// Each vetoed analysis that the control file asks for prints its message between empty lines and does not
// run; the plots are vetoed without a message.
TEST(Driver, VetoedAnalysesPrintTheirMessageAndDoNotRun) {
    struct veto {
        int word;
        const char* group;
        const char* message; // empty: no message
        const char* trace;   // a line only the analysis prints
    };
    const veto cases[] = {
        {qx::skip_pop, "$pop\n", "Population analysis disabled for this density ... skipped", "Mulliken"},
        {qx::skip_localize, "$localize\n", "Orbital localization disabled for this density ... skipped",
         "lmos"},
        {qx::skip_esp_fit, "$esp_fit\n", "ESP fit disabled for this density ... skipped", "ESP"},
        {qx::skip_correspond, "$correspond\n", "Corresponding orbital analysis disabled ... skipped", "cso_"},
        {qx::skip_pointval, "$pointval dens\n", "", "td.plt"},
    };
    for (const auto& v : cases) {
        SCOPED_TRACE(v.group);
        const scratch_dir d(calculation_dir("h2o"));
        with_groups(d, v.group);
        const qx::calculation c = qx::load_calculation(d.path().string());
        qx::fanal_input in;
        in.analysis_skip_flags[std::size_t(v.word)] = true;
        std::ostringstream out;
        const std::string cwd = fs::current_path().string();
        fs::current_path(d.path());
        const auto r = qx::fanal(c, in, out);
        fs::current_path(cwd);
        const std::string text = out.str();
        if (*v.message) {
            EXPECT_NE(text.find(std::string("\n\n") + v.message + "\n\n\n"), std::string::npos) << text;
        } else {
            EXPECT_EQ(text.find("skipped"), std::string::npos) << text;
        }
        for (int w = 0; w < 10; ++w)
            EXPECT_EQ(r.requests.flags[std::size_t(w)], 0) << w;
        // the message is the only trace of the vetoed analysis
        const std::string rest =
            *v.message ? text.substr(text.find(v.message) + std::strlen(v.message)) : text;
        EXPECT_EQ(rest.find(v.trace), std::string::npos) << text;
        EXPECT_FALSE(fs::exists(d.path() / "lmos"));
        EXPECT_FALSE(fs::exists(d.path() / "td.plt"));
        EXPECT_EQ(text.substr(text.size() - 82), "\n " + std::string(78, '=') + "\n\n");
    }
}

// With Cartesian functions ($pople CAO) the natural orbitals are refused with their line, localisation and
// populations are passed over without one; the moments run as always.
TEST(Driver, CartesianBasisRefusesNaturalOrbitalsAndSkipsLocalisationAndPopulations) {
    const scratch_dir d(calculation_dir("nh3_c3"));
    with_groups(d, "$localize\n$pop\n");
    const qx::calculation c = qx::load_calculation(d.path().string());
    ASSERT_FALSE(c.spherical);
    qx::fanal_input in;
    in.natural_orbitals = true;
    std::ostringstream out;
    const std::string cwd = fs::current_path().string();
    fs::current_path(d.path());
    const auto r = qx::fanal(c, in, out);
    fs::current_path(cwd);
    const std::string text = out.str();
    EXPECT_TRUE(r.moments_ran);
    const auto refusal = text.find("Natural orbitals not implemented for ");
    ASSERT_NE(refusal, std::string::npos) << text;
    EXPECT_NE(text.find("$pople CAO - skipping...\n", refusal), std::string::npos) << text;
    EXPECT_LT(text.find("electrostatic moments"), refusal);
    EXPECT_EQ(text.find("Mulliken"), std::string::npos) << text;
    EXPECT_FALSE(fs::exists(d.path() / "lmos"));
    EXPECT_FALSE(fs::exists(d.path() / "natural"));
    EXPECT_EQ(text.substr(text.size() - 82), "\n " + std::string(78, '=') + "\n\n");
}

// A shell above i functions ends the analysis after the moments and $mvd: its line, no later analysis and no
// closing line, and the caller goes on. The moments are vetoed here, as their integrals stop above i.
TEST(Driver, ShellAboveIFunctionsEndsTheAnalysisAfterTheMoments) {
    const scratch_dir d(calculation_dir("h2o"));
    with_groups(d, "$localize\n$pointval dens\n");
    qx::calculation c = qx::load_calculation(d.path().string());
    c.view.shells.back().l = 7;
    qx::fanal_input in;
    in.analysis_skip_flags[qx::skip_moments] = true;
    std::ostringstream out;
    const std::string cwd = fs::current_path().string();
    fs::current_path(d.path());
    const auto r = qx::fanal(c, in, out);
    fs::current_path(cwd);
    EXPECT_TRUE(r.stopped_at_angular_limit);
    EXPECT_EQ(out.str(), " fanal restricted to basis sets up to i functions...\n");
    for (const char* file : {"lmos", "td.plt", "tmp.poival"})
        EXPECT_FALSE(fs::exists(d.path() / file)) << file;
}

// A veto of the moments leaves them out, unless the populations or the charge fit need them: then they run
// without their header and table.
TEST(Driver, VetoedMomentsStillRunUnprintedForThePopulations) {
    for (const bool pop : {false, true}) {
        SCOPED_TRACE(pop ? "$pop" : "no $pop");
        const scratch_dir d(calculation_dir("h2o"));
        if (pop) with_groups(d, "$pop\n");
        const qx::calculation c = qx::load_calculation(d.path().string());
        qx::fanal_input in;
        in.analysis_skip_flags[qx::skip_moments] = true;
        std::ostringstream out;
        const auto r = qx::fanal(c, in, out);
        EXPECT_EQ(r.moments_ran, pop);
        // no header and no table; only the reference-point line tells that they ran
        EXPECT_EQ(out.str().find(std::string(27, ' ') + "electrostatic moments\n"), std::string::npos);
        EXPECT_EQ(out.str().find("nuc           elec       ->  total"), std::string::npos);
        EXPECT_EQ(out.str().find(" reference point for electrostatic moments: ") != std::string::npos, pop);
        if (pop) {
            EXPECT_NEAR(r.moments[0], 0.0, 1e-6); // the neutral molecule's total charge
        }
        EXPECT_EQ(out.str().substr(out.str().size() - 82), "\n " + std::string(78, '=') + "\n\n");
    }
}

// Corresponding orbitals need two spin sets: a closed-shell run passes over the request, an unrestricted
// run with symmetry stops.
TEST(Driver, CorrespondingOrbitalsNeedTwoSpinSetsWithoutSymmetry) {
    {
        const scratch_dir d(calculation_dir("h2o"));
        with_groups(d, "$correspond\n");
        const qx::calculation c = qx::load_calculation(d.path().string());
        std::ostringstream out;
        EXPECT_NO_THROW(qx::fanal(c, qx::fanal_input{}, out));
        EXPECT_FALSE(fs::exists(d.path() / "cso_al"));
    }
    const scratch_dir d(calculation_dir("ch3"));
    with_groups(d, "$correspond\n");
    const qx::calculation c = qx::load_calculation(d.path().string());
    ASSERT_GT(c.group.nsym, 1);
    std::ostringstream out;
    const std::string message = stop_of_fanal(c, out);
    EXPECT_NE(message.find("$correspond & symmetry unfinished!"), std::string::npos) << message;
}

// The analysis reads the field input again into a record of its own: its protocol comes before the moments,
// and a field that the molecule's operations do not leave in place stops the analysis as it stops the set-up.
TEST(Driver, FieldInputIsReadAndCheckedBeforeTheMoments) {
    {
        const scratch_dir d(calculation_dir("h2o"));
        with_groups(d, "$fldopt fields\n$electrostatic field\n 0 0 0.001\n");
        const qx::calculation c = qx::load_calculation(d.path().string());
        std::ostringstream out;
        qx::fanal(c, qx::fanal_input{}, out);
        const std::string text = out.str();
        const auto found = text.find("\n  option $electrostatic field found \n");
        const auto listed = text.find("\n    1 :  Ex =   0.000000 Ey =   0.000000 Ez =   0.001000\n");
        ASSERT_NE(found, std::string::npos) << text;
        ASSERT_NE(listed, std::string::npos) << text;
        EXPECT_LT(listed, text.find("electrostatic moments"));
    }
    const scratch_dir d(calculation_dir("ch3"));
    with_groups(d, "$fldopt fields\n$electrostatic field\n 0.001 0 0\n");
    const qx::calculation c = qx::load_calculation(d.path().string());
    ASSERT_GT(c.group.ntrans, 1);
    std::ostringstream out;
    const std::string message = stop_of_fanal(c, out);
    EXPECT_NE(message.find(" symmetry breaking "), std::string::npos) << message;
    EXPECT_NE(out.str().find(" is not totally symmetric under this group "), std::string::npos);
}

TEST(Driver, EmbeddedClusterGetsItsPeriodicChargesBeforeTheMoments) {
    const scratch_dir d(calculation_dir("h2o"));
    with_groups(
        d, "$embed\n periodic 1\n cell\n  20 20 20 90 90 90\n content\n  Q 10 10 10 0.5\n  R 10 10 12 -0.5\n"
           " end\n cluster\n end\n");
    const qx::calculation c = qx::load_calculation(d.path().string());
    qx::fanal_input in;
    in.embed = true;
    std::ostringstream out;
    const auto r = qx::fanal(c, in, out);
    EXPECT_TRUE(r.moments_ran);
    EXPECT_LT(out.str().find("Periodic point-charge embedding"), out.str().find("electrostatic moments"));
    EXPECT_NE(d.read("control").find("$periodic_point_charges  file=pccoord"), std::string::npos);
    EXPECT_NE(d.read("pccoord").find("0.5000  Q"), std::string::npos);
}

// The wave-function export runs last, after the moments.
TEST(Driver, WaveFunctionExportRunsLast) {
    const scratch_dir d(calculation_dir("h2o"));
    const qx::calculation c = qx::load_calculation(d.path().string());
    std::ostringstream out;
    qx::fanal_input in;
    in.wfn = true;
    const std::string cwd = fs::current_path().string();
    fs::current_path(d.path());
    qx::fanal(c, in, out);
    fs::current_path(cwd);
    EXPECT_LT(out.str().find("electrostatic moments"), out.str().find("generate WFN interface file"));
    EXPECT_NE(d.read("wfn").find("END DATA"), std::string::npos);
}

// A point-value request leaves no point list behind: the scratch file of the points is removed after the
// plots, also one that an earlier run left, while the plot files stay.
TEST(Driver, PointValuePlotsLeaveNoPointList) {
    const scratch_dir d(calculation_dir("h2o"));
    with_groups(d, "$pointval dens geo=point\n 0 0 0\n 0 0 1\n");
    d.write("tmp.poival", " 9 9 9\n");
    const qx::calculation c = qx::load_calculation(d.path().string());
    std::ostringstream out;
    const std::string cwd = fs::current_path().string();
    fs::current_path(d.path());
    const auto r = qx::fanal(c, qx::fanal_input{}, out);
    fs::current_path(cwd);
    EXPECT_EQ(r.requests.flags[qx::req_pointval], 1);
    EXPECT_FALSE(fs::exists(d.path() / "tmp.poival"));
    EXPECT_TRUE(fs::exists(d.path() / "td.xyz")) << out.str();
}

} // namespace

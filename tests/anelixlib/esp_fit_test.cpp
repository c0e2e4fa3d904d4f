// Charges fitted to the electrostatic potential. References: psi4 1.3.2 GRID_ESP on stored points
// (tests/data/anelixlib/pop/NAME.grid and NAME.esp, made by psi4_pop.py there), and an independent numpy
// least-squares refit of the esp.dat files stored beside them (esp_refit.py, its output NAME.refit).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "anelixlib/charge_moments.hpp"
#include "anelixlib/esp_fit.hpp"
#include "anelixlib/fanal.hpp"
#include "anelixlib/moments.hpp"
#include "intlib/boys.hpp"
#include "pdummylib/thread_team.hpp"
#include "pop_support.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/quit.hpp"

namespace {

using namespace anelix_test;
using i64 = std::int64_t;

std::array<double, 35> density_moments(const qx::calculation& c, const qx::density_sets& d) {
    const auto t = qx::mkdipo(d, 3, {0, 0, 0}, c.mol, c.view, qx::embedding_sites{});
    std::array<double, 35> m{};
    for (i64 k = 0; k < 10; ++k)
        m[std::size_t(k)] = t.total[std::size_t(k)];
    return m;
}

// A scratch copy of a calculation whose control file gets extra groups before its $end.
struct esp_run {
    scratch_dir dir;
    qx::calculation c;
    qx::density_sets d;
    std::array<double, 35> m{};
    qx::esp_fit_result r;
    std::string out;
    esp_run(const std::string& name, const std::string& groups) : dir(pop_calculation(name)) {
        std::string control = dir.read("control");
        control.insert(control.rfind("$end"), groups);
        dir.write("control", control);
        c = qx::load_calculation(dir.path().string());
        d = qx::analysis_densities(c);
        m = density_moments(c, d);
        const auto here = fs::current_path();
        fs::current_path(dir.path());
        std::ostringstream o;
        try {
            r = qx::fitter(c, d, m, o);
        } catch (...) {
            fs::current_path(here);
            out = o.str();
            throw;
        }
        fs::current_path(here);
        out = o.str();
    }
};

class Psi4GridEsp : public testing::TestWithParam<const char*> {};

TEST_P(Psi4GridEsp, PotentialOnPointsAgreesWithPsi4) {
    const std::string name = GetParam();
    std::ifstream in(pop_data() / (name + ".esp"));
    ASSERT_TRUE(in) << name;
    qx::esp_points pts;
    std::vector<double> ref;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream ls(line);
        double x, y, z, v;
        ls >> x >> y >> z >> v;
        pts.xyz.insert(pts.xyz.end(), {x, y, z});
        pts.weight.push_back(1.0);
        ref.push_back(v);
    }
    ASSERT_EQ(ref.size(), 40u);
    const qx::calculation c = qx::load_calculation(pop_calculation(name).string());
    const auto d = qx::analysis_densities(c);
    const auto V = qx::potgrd(c, d.set(1), pts, true);
    for (std::size_t k = 0; k < ref.size(); ++k)
        EXPECT_NEAR(V[k], ref[k], 1e-6) << name << " point " << k;
}

INSTANTIATE_TEST_SUITE_P(Molecules, Psi4GridEsp, testing::Values("h2o_sto3g", "h3o_sto3g", "h2co", "ch3"));

TEST(EspFit, HydrogenMoleculeChargesVanish) {
    const esp_run x("h2_sto3g", "$esp_fit\n");
    ASSERT_TRUE(x.r.ran);
    ASSERT_EQ(x.r.charges.size(), 1u);
    for (double q : x.r.charges[0])
        EXPECT_NEAR(q, 0.0, 1e-6);
}

TEST(EspFit, WaterChargesSumToZeroAndTheTableHasItsLayout) {
    const esp_run x("h2o_sto3g", "$esp_fit\n");
    ASSERT_EQ(x.r.charges.size(), 1u);
    double sum = 0;
    for (double q : x.r.charges[0])
        sum += q;
    EXPECT_NEAR(sum, 0.0, 1e-6);
    EXPECT_LT(x.r.charges[0][0], -0.3); // oxygen negative, hydrogens positive
    EXPECT_GT(x.r.charges[0][1], 0.15);
    EXPECT_NEAR(x.r.charges[0][1], x.r.charges[0][2], 1e-6);
    const auto L = lines_of(x.out);
    const std::string rule = " " + std::string(78, '=');
    ASSERT_GE(L.size(), 5u);
    EXPECT_EQ(L[0], "");
    EXPECT_EQ(L[1], rule);
    EXPECT_EQ(L[2], "              fit of point charges due to electrostatic potential");
    EXPECT_EQ(L[3], rule);
    EXPECT_NE(x.out.find(" automatic shell generation used, i.e.:\nradii: bragg-slater radii,"),
              std::string::npos);
    // the heading of the shell table is list-directed, its empty records one blank each
    EXPECT_NE(x.out.find("\n \n ESP input after point reduction treatment:\n \n"
                         " shell   points   radii added by\n   1     "),
              std::string::npos)
        << x.out;
    // the header's "radius/au" ends over the radius field, in column 17
    EXPECT_NE(x.out.find("\n  atom  radius/au   charge\n   1 o "), std::string::npos) << x.out;
    EXPECT_NE(x.out.find(" moments (from total density versus fit)\n <charge> = "), std::string::npos);
    // no point inside another atom's sphere, none at a pole of its own
    EXPECT_GT(x.r.points.size(), 100);
    for (i64 p = 0; p < x.r.points.size(); ++p)
        for (i64 a = 0; a < x.c.mol.natoms; ++a) {
            double r2 = 0;
            for (int k = 0; k < 3; ++k) {
                const double dx =
                    x.r.points.xyz[std::size_t(3 * p + k)] - x.c.mol.xyz[std::size_t(3 * a + k)];
                r2 += dx * dx;
            }
            EXPECT_GE(std::sqrt(r2), x.r.radii[std::size_t(a)] + 1.0 - 1e-9) << p << " " << a;
        }
}

// The spheres and the potential of the points go out over the run's threads, each point on its own: on four
// threads the points, the potential file, the charges and the printout are those of one thread exactly.
TEST(EspFit, FourThreadsFitTheOneThreadCharges) {
    for (const char* calc : {"h2o_sto3g", "h3o_sto3g"}) {
        SCOPED_TRACE(calc);
        const esp_run one(calc, "$esp_fit resp\n");
        qx::set_run_threads(4);
        std::unique_ptr<esp_run> four;
        try {
            four = std::make_unique<esp_run>(calc, "$esp_fit resp\n");
        } catch (...) {
            qx::set_run_threads(1);
            throw;
        }
        qx::set_run_threads(1);
        // The points are placed atom by atom and joined in order: the same on any team. The fit's sums
        // may take another order inside the math library on four threads, so the charges agree to
        // round-off (the printed residuals of the constraints are round-off themselves).
        EXPECT_EQ(four->r.points.xyz, one.r.points.xyz);
        ASSERT_EQ(four->r.charges.size(), one.r.charges.size());
        for (std::size_t k = 0; k < one.r.charges.size(); ++k) {
            ASSERT_EQ(four->r.charges[k].size(), one.r.charges[k].size());
            for (std::size_t j = 0; j < one.r.charges[k].size(); ++j)
                EXPECT_NEAR(four->r.charges[k][j], one.r.charges[k][j], 1e-12) << k << " " << j;
        }
        EXPECT_FALSE(one.dir.read("esp.dat").empty());
    }
}

// The refit of the stored esp.dat by numpy (esp_refit.py) against the fit here, for water, for the
// hydronium ion with the dipole constrained, and for water with an explicit shell.
struct refit_case {
    const char* name;
    const char* calc;
    const char* groups;
};

const refit_case refit_cases[] = {
    {"h2o_resp", "h2o_sto3g", "$esp_fit resp\n"},
    {"h3o_dipole", "h3o_sto3g", "$esp_fit kollman resp\n$vdw_fit_constraints z\n"},
    {"h2o_shell", "h2o_sto3g", "$esp_fit resp\n shell 300 0.5\n shell 300 1.0\n"},
};

std::vector<double> read_numbers(const fs::path& f, const std::string& key) {
    std::ifstream in(f);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string k;
        ls >> k;
        if (k != key) continue;
        std::vector<double> v;
        double x;
        while (ls >> x)
            v.push_back(x);
        return v;
    }
    return {};
}

TEST(EspFit, AnIndependentRefitOfEspDatReproducesChargesAndRms) {
    for (const auto& k : refit_cases) {
        const esp_run x(k.calc, k.groups);
        ASSERT_EQ(x.r.charges.size(), 1u) << k.name;
        // the written file is the stored one the refit read
        const auto mine = lines_of(x.dir.read("esp.dat"));
        std::ifstream sf(pop_data() / (std::string(k.name) + ".esp.dat"));
        std::stringstream ss;
        ss << sf.rdbuf();
        const auto stored = lines_of(ss.str());
        ASSERT_EQ(mine.size(), stored.size()) << k.name;
        ASSERT_EQ(mine.size(), std::size_t(1 + x.c.mol.natoms + x.r.points.size())) << k.name;
        for (std::size_t l = 0; l < mine.size(); ++l)
            EXPECT_EQ(mine[l], stored[l]) << k.name << " line " << l;
        const fs::path refit = pop_data() / (std::string(k.name) + ".refit");
        const auto q = read_numbers(refit, "charges");
        const auto rms = read_numbers(refit, "rms");
        ASSERT_EQ(i64(q.size()), x.c.mol.natoms) << k.name;
        for (i64 a = 0; a < x.c.mol.natoms; ++a)
            EXPECT_NEAR(x.r.charges[0][std::size_t(a)], q[std::size_t(a)], 1e-5) << k.name << " atom " << a;
        ASSERT_EQ(rms.size(), 1u);
        EXPECT_NEAR(x.r.statistics[0].rms, rms[0], 1e-5) << k.name;
        double sum = 0;
        for (double v : x.r.charges[0])
            sum += v;
        EXPECT_NEAR(sum, x.m[0], 1e-6) << k.name;
    }
}

TEST(EspFit, AnIonMeetsItsDipoleTarget) {
    // the z component alone (charge and all three components would fix the four charges)
    const esp_run x("h3o_sto3g", "$esp_fit\n$vdw_fit_constraints z\n");
    ASSERT_EQ(x.r.charges.size(), 1u);
    ASSERT_FALSE(x.r.constraints_only);
    EXPECT_NEAR(x.m[0], 1.0, 1e-8);
    for (int k = 2; k < 3; ++k) {
        double mu = 0;
        for (i64 a = 0; a < x.c.mol.natoms; ++a)
            mu += x.r.charges[0][std::size_t(a)] * x.c.mol.xyz[std::size_t(3 * a + k)];
        EXPECT_NEAR(mu, x.m[std::size_t(1 + k)], 1e-6) << "component " << k;
    }
    // the component messages belong to the print switch, which the control-file fit leaves off
    EXPECT_EQ(x.out.find("will impose another constraint"), std::string::npos);
    // with the switch on: the message and the equations
    std::ostringstream o;
    const std::vector<i64> cls{1, 2, 3, 4};
    qx::mombnd(x.c.mol, cls, 4, {1, 0, 0, 1, 0, 0, 0, 0, 0, 0}, 1.0, {0, 0, 0.5}, {}, true, o);
    const std::string p = o.str();
    EXPECT_EQ(p.rfind("\n dipole moment's component no. 3 will impose another constraint\n\n\n in total", 0),
              0u)
        << p;
    EXPECT_NE(
        p.find("\n in total, there are     2 boundary conditions :\n\n  1.0000*  1  1.0000*  2  1.0000*  3  "
               "1.0000*  4 =   1.0000\n"),
        std::string::npos)
        << p;
    // with all three the constraints fix the charges
    const esp_run y("h3o_sto3g", "$esp_fit\n$vdw_fit_constraints dipole\n");
    EXPECT_TRUE(y.r.constraints_only);
    EXPECT_NE(y.out.find(" <WARNING> : dipole moment will fix charges "), std::string::npos);
}

TEST(EspFit, UnrestrictedRunFitsTheSpinDensityToUnpairedElectrons) {
    const esp_run x("ch3", "$esp_fit\n");
    ASSERT_EQ(x.r.charges.size(), 2u);
    double q = 0, u = 0;
    for (std::size_t a = 0; a < 4; ++a) {
        q += x.r.charges[0][a];
        u -= x.r.charges[1][a];
    }
    EXPECT_NEAR(q, 0.0, 1e-6);
    EXPECT_NEAR(u, 1.0, 1e-6); // one unpaired electron
    EXPECT_NE(x.out.find("\n                    D(a+b)    D(a-b)\n  atom  radius/au   charge   unpaired\n"),
              std::string::npos)
        << x.out;
}

TEST(EspFit, WithoutTheGroupNothingHappens) {
    for (const char* groups : {"", "$end\n$esp_fit\n"}) {
        const esp_run x("h2o_sto3g", groups);
        EXPECT_FALSE(x.r.ran) << groups;
        EXPECT_EQ(x.out, "") << groups;
    }
}

// The words of the options line are found anywhere on it, case by case: the two spellings of the
// Merz-Kollman option print where its radii come from, "resp" (also inside a longer word) writes esp.dat
// without that note; a refinement threshold is announced only when it is not the default, and the
// automatic Merz-Kollman shells discard one given in the group.
TEST(EspFit, OptionsLineSelectsRadiiPotentialFileAndRefinementNote) {
    struct option_case {
        const char* groups;
        bool reference_note;
        bool esp_dat;
        const char* refinement; // the announcement, or nullptr for none
    };
    const option_case cases[] = {
        {"$esp_fit kolman\n", true, false, nullptr},
        {"$esp_fit kollman\n", true, false, nullptr},
        {"$esp_fit resp\n", false, true, nullptr},
        {"$esp_fit respect\n", false, true, nullptr},
        {"$esp_fit\n refine 0.00101\n", false, false, nullptr},
        {"$esp_fit\n refine 0.00099\n", false, false, nullptr},
        {"$esp_fit\n refine 0.002\n", false, false, " refinement using <pot> =        0.00200\n"},
        {"$esp_fit kollman\n refine 0.002\n", true, false, nullptr},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.groups);
        const esp_run x("h2_sto3g", k.groups);
        ASSERT_EQ(x.r.charges.size(), 1u);
        const auto note = x.out.find("\n using Merz-Kollman parameters as described in\n");
        EXPECT_EQ(note != std::string::npos, k.reference_note) << x.out;
        if (k.reference_note) {
            const auto L = lines_of(x.out.substr(note + 1));
            ASSERT_GE(L.size(), 5u);
            EXPECT_EQ(L[2], " "); // an empty list-directed record
            EXPECT_EQ(L[3], " Van-der-Waals radii are taken from:");
        }
        EXPECT_EQ(fs::exists(x.dir.path() / "esp.dat"), k.esp_dat);
        EXPECT_EQ(x.out.find(" writing ESP data for Amber to file esp.dat\n") != std::string::npos,
                  k.esp_dat);
        if (k.esp_dat) {
            const auto f = lines_of(x.dir.read("esp.dat"));
            ASSERT_EQ(f.size(), std::size_t(1 + 2 + x.r.points.size()));
            char head[16];
            std::snprintf(head, sizeof head, "%5d%5d", 2, int(x.r.points.size()));
            EXPECT_EQ(f[0], head);
            EXPECT_EQ(f[1].substr(0, 17), std::string(17, ' '));
            EXPECT_EQ(f[1].size(), 17u + 48u);
            EXPECT_EQ(f[3].size(), 1u + 64u);
        }
        const auto ref = x.out.find(" refinement using <pot> =");
        if (k.refinement == nullptr)
            EXPECT_EQ(ref, std::string::npos) << x.out;
        else
            EXPECT_NE(x.out.find(k.refinement), std::string::npos) << x.out;
        // the note under the table and the deviations, one column each
        const auto at = x.out.find("\n Note that the charges are calculated for \n");
        ASSERT_NE(at, std::string::npos) << x.out;
        const auto L = lines_of(x.out.substr(at + 1));
        ASSERT_GE(L.size(), 8u);
        EXPECT_EQ(L[1], " shells at atomic radii (radius/au) plus ");
        EXPECT_EQ(L[2], " the values of each shell given above");
        EXPECT_EQ(L[3], "");
        EXPECT_EQ(L[4], " deviations:");
        EXPECT_EQ(L[5].substr(0, 17), " root mean square");
        EXPECT_EQ(L[5].size(), 27u);
        EXPECT_EQ(L[6].substr(0, 17), " largest positive");
        EXPECT_EQ(L[7].substr(0, 17), " largest negative");
    }
}

TEST(EspFit, ConstraintsThatFixEveryChargeReplaceTheFit) {
    // H2 along z: charge and z dipole fix both charges
    const esp_run x("h2_sto3g", "$esp_fit\n$vdw_fit_constraints z\n");
    EXPECT_TRUE(x.r.constraints_only);
    EXPECT_NE(x.out.find(" <WARNING> : dipole moment will fix charges "), std::string::npos) << x.out;
    const auto at = x.out.find(" CHARGES DUE TO CONSTRAINTS ALONE ARE : \n\n     q(   1) = ");
    ASSERT_NE(at, std::string::npos) << x.out;
    const auto L = lines_of(x.out.substr(at));
    ASSERT_GE(L.size(), 4u);
    EXPECT_EQ(L[3].substr(0, 15), "     q(   2) = ");
    EXPECT_EQ(L[3].size(), 25u);
    EXPECT_NEAR(std::stod(L[2].substr(15)), 0.0, 1e-6);
    EXPECT_FALSE(fs::exists(x.dir.path() / "esp.dat"));
}

TEST(EspFit, ConstraintGroupWords) {
    const scratch_dir dir;
    std::ostringstream out;
    dir.write("a", "$title\n$vdw_fit_constraints dipole\n xx zz X Dipole\n$end\n");
    EXPECT_EQ(qx::getbnd(dir.file("a"), out), (std::array<i64, 10>{1, 1, 1, 1, 1, 0, 1, 0, 0, 0}));
    dir.write("b", "$title\n$end\n");
    EXPECT_EQ(qx::getbnd(dir.file("b"), out), (std::array<i64, 10>{1, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    dir.write("c", "$vdw_fit_constraints quadrupole\n");
    EXPECT_THROW(qx::getbnd(dir.file("c"), out), qx::fatal);
    // a word after "#" is a comment, even a "$" word; a "$" word within a line ends the group, so the end
    // of the file after it is no stop
    dir.write("f", "$vdw_fit_constraints\n xx # zz $end\n dipole $end yz\n");
    EXPECT_EQ(qx::getbnd(dir.file("f"), out), (std::array<i64, 10>{1, 1, 1, 1, 1, 0, 0, 0, 0, 0}));
    // an indented group line is found; nothing after "$end" is
    dir.write("j", "$title\n   $vdw_fit_constraints z\n$end\n");
    EXPECT_EQ(qx::getbnd(dir.file("j"), out), (std::array<i64, 10>{1, 0, 0, 1, 0, 0, 0, 0, 0, 0}));
    dir.write("k", "$title\n$end\n$vdw_fit_constraints z\n$end\n");
    EXPECT_EQ(qx::getbnd(dir.file("k"), out), (std::array<i64, 10>{1, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // a "?" reads as a blank on the group line only
    dir.write("h", "$vdw_fit_constraints?x\n y? z\n$end\n");
    EXPECT_EQ(qx::getbnd(dir.file("h"), out), (std::array<i64, 10>{1, 1, 0, 1, 0, 0, 0, 0, 0, 0}));
    std::vector<double> one_radius{1.0};
    dir.write("i", "$esp_fit?shell 80 0.5\n shell? 100 0.5\n$end\n");
    const auto marked = qx::vdwinp(dir.file("i"), one_radius, false, out);
    ASSERT_EQ(marked.shells.size(), 1u);
    EXPECT_EQ(marked.shells[0].npoints, 80);
    // the lines below the group line are read as 80 characters: a shell past column 80 is not seen, and
    // neither is the "$end" that would close the group there
    dir.write("l", "$esp_fit\n shell 90 0.5" + std::string(66, ' ') + "shell 70 0.3\n$end\n");
    const auto cut = qx::vdwinp(dir.file("l"), one_radius, false, out);
    ASSERT_EQ(cut.shells.size(), 1u);
    EXPECT_EQ(cut.shells[0].npoints, 90);
    dir.write("m", "$vdw_fit_constraints\n x" + std::string(78, ' ') + "$end y\n z\n$end\n");
    EXPECT_EQ(qx::getbnd(dir.file("m"), out), (std::array<i64, 10>{1, 1, 0, 1, 0, 0, 0, 0, 0, 0}));
    dir.write("g", "  $esp_fit shell 100 0.5 $end\n");
    EXPECT_EQ(qx::vdwinp(dir.file("g"), one_radius, false, out).shells.size(), 1u);
    // shell entries: a valid one, one with 0 points and one without an increment are skipped
    std::vector<double> radii{1.0, 1.0};
    dir.write("d", "$esp_fit\n shell 100 0.5\n shell 0 0.5\n shell=120 0.7 refine 0.002\n shell 100\n$end\n");
    const auto s = qx::vdwinp(dir.file("d"), radii, false, out);
    ASSERT_EQ(s.shells.size(), 2u);
    EXPECT_EQ(s.shells[0].npoints, 100);
    EXPECT_DOUBLE_EQ(s.shells[1].increment, 0.7);
    EXPECT_DOUBLE_EQ(s.refine, 0.002);
    // unreadable numbers after shell and refine: the number readers say so and the entry is skipped (a
    // count that is no integer is then taken as the increment, so the next word is left alone)
    dir.write("n", "$esp_fit\n shell abc 0.5\n shell 100.5 0.7 shell 60 x\n refine y\n shell=40 0.4\n$end\n");
    testing::internal::CaptureStdout();
    const auto bad = qx::vdwinp(dir.file("n"), one_radius, false, out);
    const std::string said = testing::internal::GetCapturedStdout();
    ASSERT_EQ(bad.shells.size(), 1u);
    EXPECT_EQ(bad.shells[0].npoints, 40);
    EXPECT_DOUBLE_EQ(bad.shells[0].increment, 0.4);
    EXPECT_DOUBLE_EQ(bad.refine, 0.001);
    const auto count = [&](const std::string& t) {
        std::size_t k = 0;
        for (auto p = said.find(t); p != std::string::npos; p = said.find(t, p + 1))
            ++k;
        return k;
    };
    // abc: neither integer nor real; 100.5: no integer; x and y: no real
    EXPECT_EQ(count(" i/o-error : input variable is not integer "), 2u) << said;
    EXPECT_EQ(count(" i/o-error : input variable is not real "), 3u) << said;
    EXPECT_EQ(count(" WARNING : <rdebbs> could not read properly from string "), 5u) << said;
    dir.write("e", "$esp_fit kollman\n refine 0.01\n$end\n");
    const auto mk = qx::vdwinp(dir.file("e"), radii, true, out);
    ASSERT_EQ(mk.shells.size(), 5u);
    EXPECT_DOUBLE_EQ(radii[0], 1.4);
    EXPECT_EQ(mk.shells[4].npoints, i64(30 * 2 * 1.96));
    EXPECT_DOUBLE_EQ(mk.shells[4].increment, 4 * 0.378);
    EXPECT_DOUBLE_EQ(mk.refine, 0.001);
}

TEST(EspFit, AFitPointOnANucleusAndASingularSystemAreRefused) {
    qx::structure mol;
    mol.natoms = 2;
    mol.xyz = {0, 0, 0, 0, 0, 1.4};
    mol.charge = {1, 1};
    qx::esp_points pts;
    pts.xyz = {0, 0, 0, 0, 0, 3};
    pts.weight = {1, 1};
    std::ostringstream out;
    const std::vector<i64> cls{1, 2};
    const auto con = qx::mombnd(mol, cls, 2, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0.0, {}, {}, false, out);
    qx::esp_fit_statistics st;
    EXPECT_TRUE(qx::vfit({1.0, 1.0}, pts, mol, cls, 2, con, st, 0, out).empty());
    EXPECT_NE(out.str().find("\n van_der_Waals fit : 1/r -> Infinity \n"), std::string::npos);
    // two atoms on one place: both charges see the same potential everywhere
    mol.xyz = {0, 0, 0, 0, 0, 0};
    pts.xyz = {0, 0, 3, 0, 3, 0};
    out.str("");
    EXPECT_TRUE(qx::vfit({1.0, 1.0}, pts, mol, cls, 2, con, st, 0, out).empty());
    EXPECT_NE(out.str().find(" WARNING: esp fit: the linear system is singular"), std::string::npos)
        << out.str();
}

// Two atoms at z = +-1, points at z = +-3 (unit charges there give 1/2 and 1/4), a neutral molecule, so
// the fit has one free charge t = q1 = -q2 with t (1/4, -1/4) against the potential. The potential is
// 0.4 (1/4, -1/4) + 0.01: by hand t = 0.4, every deviation is +0.01 (rms 0.01, largest 0.01, smallest 0,
// as both extremes start from 0), the Lagrangian is half the weighted squares, 5e-5, and the multiplier
// B1 - (A x)1 = 0.01625 - 0.0125 = 0.00375. Print level 1 shows the solution and the point table; level 0
// nothing.
TEST(EspFit, TheFitOfTwoChargesByHandAndItsPrintout) {
    qx::structure mol;
    mol.natoms = 2;
    mol.xyz = {0, 0, 1, 0, 0, -1};
    mol.charge = {1, 1};
    qx::esp_points pts;
    pts.xyz = {0, 0, 3, 0, 0, -3};
    pts.weight = {1, 1};
    const std::vector<i64> cls{1, 2};
    std::ostringstream quiet;
    const auto con = qx::mombnd(mol, cls, 2, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0.0, {}, {}, false, quiet);
    const std::vector<double> V{0.11, -0.09};
    qx::esp_fit_statistics st;
    const auto q = qx::vfit(V, pts, mol, cls, 2, con, st, 0, quiet);
    ASSERT_EQ(q.size(), 2u);
    EXPECT_NEAR(q[0], 0.4, 1e-12);
    EXPECT_NEAR(q[1], -0.4, 1e-12);
    EXPECT_NEAR(st.rms, 0.01, 1e-12);
    EXPECT_NEAR(st.largest, 0.01, 1e-12);
    EXPECT_EQ(st.smallest, 0.0);
    EXPECT_NEAR(st.lagrangian, 5e-5, 1e-14);
    EXPECT_EQ(quiet.str(), "");

    std::ostringstream out;
    qx::vfit(V, pts, mol, cls, 2, con, st, 1, out);
    const auto L = lines_of(out.str());
    ASSERT_EQ(L.size(), 9u) << out.str();
    const double want[3] = {0.4, -0.4, 0.00375};
    for (int j = 0; j < 3; ++j) {
        SCOPED_TRACE(L[std::size_t(j)]);
        ASSERT_EQ(L[std::size_t(j)].size(), 79u);
        EXPECT_EQ(L[std::size_t(j)].substr(0, 27), " charge for group #    " + std::to_string(j + 1) + " = ");
        EXPECT_NEAR(std::stod(L[std::size_t(j)].substr(27, 20)), want[j], 1e-10);
        EXPECT_EQ(L[std::size_t(j)].substr(47, 12), " residuum = ");
        EXPECT_LT(std::abs(std::stod(L[std::size_t(j)].substr(59))), 1e-12);
    }
    EXPECT_EQ(L[3], "");
    EXPECT_EQ(L[4], std::string(72, '-'));
    EXPECT_EQ(L[5], "              GRID POINT                        FIT           EXACT");
    EXPECT_EQ(L[6], std::string(72, '-'));
    EXPECT_EQ(L[7], "     0.000000    0.000000    3.000000        0.100000        0.110000");
    EXPECT_EQ(L[8], "     0.000000    0.000000   -3.000000       -0.100000       -0.090000");
}

// A rotation with no axis along a coordinate axis: R = Rz(0.7) Ry(0.9) Rx(0.4), as the psi4 script of
// esp_planar uses.
std::array<double, 9> general_rotation() {
    const double a = 0.7, b = 0.9, c = 0.4;
    const double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b), cc = std::cos(c),
                 sc = std::sin(c);
    // row-major R = Rz Ry Rx
    return {ca * cb,
            ca * sb * sc - sa * cc,
            ca * sb * cc + sa * sc,
            sa * cb,
            sa * sb * sc + ca * cc,
            sa * sb * cc - ca * sc,
            -sb,
            cb * sc,
            cb * cc};
}

std::vector<double> turn(const std::vector<double>& xyz, bool back = false) {
    auto R = general_rotation();
    if (back) std::swap(R[1], R[3]), std::swap(R[2], R[6]), std::swap(R[5], R[7]);
    std::vector<double> t(xyz.size());
    for (std::size_t p = 0; p < xyz.size() / 3; ++p)
        for (std::size_t i = 0; i < 3; ++i)
            t[3 * p + i] =
                R[3 * i] * xyz[3 * p] + R[3 * i + 1] * xyz[3 * p + 1] + R[3 * i + 2] * xyz[3 * p + 2];
    return t;
}

// Charge and the three dipole components span three dimensions for four atoms in a plane, whatever the
// plane: turned with its fit points, the molecule keeps one free charge and the very same charges.
TEST(EspFit, APlanarMoleculeInAGeneralOrientationKeepsItsDipoleFit) {
    for (const char* name : {"h2co", "ch3"}) {
        const esp_run flat(name, "$esp_fit\n$vdw_fit_constraints dipole\n");
        ASSERT_FALSE(flat.r.constraints_only) << name;
        ASSERT_EQ(flat.c.mol.natoms, 4) << name;
        EXPECT_EQ(flat.r.constraints.ncon, 3) << name;
        qx::structure mol = flat.c.mol;
        mol.xyz = turn(std::vector<double>(flat.c.mol.xyz.begin(), flat.c.mol.xyz.begin() + 12));
        qx::esp_points pts = flat.r.points;
        pts.xyz = turn(flat.r.points.xyz);
        const auto mu = turn({flat.m[1], flat.m[2], flat.m[3]});
        const std::vector<i64> cls{1, 2, 3, 4};
        std::ostringstream out;
        const auto con = qx::mombnd(mol, cls, 4, {1, 1, 1, 1, 0, 0, 0, 0, 0, 0}, flat.m[0],
                                    {mu[0], mu[1], mu[2]}, {}, false, out);
        EXPECT_EQ(con.status, 0) << name;
        EXPECT_EQ(con.ncon, 3) << name;
        EXPECT_EQ(out.str(), "") << name;
        qx::esp_fit_statistics st;
        const auto q = qx::vfit(flat.r.potential, pts, mol, cls, 4, con, st, 0, out);
        ASSERT_EQ(q.size(), 4u) << name << out.str();
        for (std::size_t a = 0; a < 4; ++a)
            EXPECT_NEAR(q[a], flat.r.charges[0][a], 1e-9) << name << " atom " << a;
        EXPECT_NEAR(st.rms, flat.r.statistics[0].rms, 1e-12) << name;
    }
}

TEST(EspFit, PointPlacementRules) {
    qx::structure mol;
    mol.natoms = 2;
    mol.xyz = {0, 0, 0, 0, 0, 2.0};
    mol.charge = {1, 1};
    const std::vector<double> radii{1.5, 1.5};
    // inside the other atom's sphere
    const double inside[3] = {0, 0, 1.0};
    EXPECT_TRUE(qx::forbid(mol, radii, 0.0, 1, inside, 1));
    // outside both spheres but beyond the separating plane (z = 1)
    const double beyond[3] = {0, 1.6, 1.2};
    EXPECT_FALSE(qx::forbid(mol, radii, 0.0, 1, beyond, 1));
    EXPECT_TRUE(qx::forbid(mol, radii, 0.0, 1, beyond, 0));
    // an atom whose share of points is a single point gets none
    qx::structure one;
    one.natoms = 1;
    one.xyz = {0, 0, 0};
    one.charge = {1};
    qx::esp_shells s;
    s.shells = {{1, 0.0}};
    std::ostringstream out;
    EXPECT_EQ(qx::vdw(one, {1.0}, s, out).size(), 0);
    // many points on a lone sphere, none at a pole
    s.shells = {{400, 0.0}};
    const auto p = qx::vdw(one, {1.0}, s, out);
    EXPECT_GT(p.size(), 300);
    for (i64 k = 0; k < p.size(); ++k)
        EXPECT_LT(std::abs(p.xyz[std::size_t(3 * k + 2)]), 1.0 - 1e-9);
    EXPECT_EQ(s.shells[0].npoints, p.size());
}

// Two atoms 1.2 bohr apart with spheres of 1 bohr: a point on the first sphere beside the bond is pushed out
// along its radius until the sum of the atoms' exponentials falls to the target. The reference radius solves
// exp(-a x) + exp(-a sqrt(x^2 + 1.44)) = 5e-7 with a = ln 1e6 (bisection by hand: x = 1.0502108).
TEST(EspFit, RefinementPushesCrevicePointsOutward) {
    qx::structure mol;
    mol.natoms = 2;
    mol.xyz = {0, 0, 0, 0, 0, 1.2};
    mol.charge = {1, 1};
    const std::vector<double> radii{1.0, 1.0};
    const double alpha = std::log(1.0e6);
    struct refine_case {
        double target;
        bool ok;
        double x;         // the point's distance from atom 1 after the call
        const char* text; // what is printed
    } const cases[] = {
        {1e-3, true, 1.0, ""},       // already outside the surface: untouched, no warning
        {1e-6, true, 1.0000307, ""}, // a growth below 1 per cent is not reported
        {5e-7, true, 1.0502108, " WARNING from <refine> : pumpup =   5.0%\n"},
        {-1.0, false, 1.0, ""}, // never reached within 1000 steps: the point stays
    };
    for (const auto& k : cases) {
        double p[3] = {1.0, 0.0, 0.0}, largest = 0.25;
        std::ostringstream out;
        EXPECT_EQ(qx::refine(mol, radii, 0.0, 1, p, alpha, k.target, largest, out), k.ok) << k.target;
        EXPECT_NEAR(p[0], k.x, 1e-6) << k.target;
        EXPECT_EQ(p[1], 0.0);
        EXPECT_EQ(p[2], 0.0);
        EXPECT_EQ(out.str(), k.text) << k.target;
        EXPECT_NEAR(largest, k.x > 1.01 ? 100 * k.x - 100 : 0.25, 1e-3) << k.target;
    }
}

// Water in the yz plane with its C2v operations E, C2(z), sigma(xz), sigma(yz): the hydrogens swap under the
// second and third.
qx::esp_symmetry water_c2v() {
    qx::esp_symmetry s;
    s.nsym = 4;
    const double diag[4][3] = {{1, 1, 1}, {-1, -1, 1}, {1, -1, 1}, {-1, 1, 1}};
    for (const auto& d : diag)
        s.ops.insert(s.ops.end(), {d[0], 0, 0, 0, d[1], 0, 0, 0, d[2]});
    s.image = {1, 2, 3, 1, 3, 2, 1, 3, 2, 1, 2, 3};
    return s;
}

TEST(EspSymmetry, ClassesImagesAndEarlierPoints) {
    const qx::esp_symmetry sym = water_c2v();
    const qx::esp_classes c = qx::maxat(sym, 3);
    EXPECT_EQ(c.rep, (std::vector<i64>{1, 3, 3}));
    EXPECT_EQ(c.idx, (std::vector<i64>{1, 2, 2}));
    EXPECT_EQ(c.nq, 2);
    const qx::esp_classes none = qx::maxat(qx::esp_symmetry{}, 3);
    EXPECT_EQ(none.rep, (std::vector<i64>{1, 2, 3}));
    EXPECT_EQ(none.nq, 3);

    // images under the operations that keep the point's atom: all four for oxygen, E and sigma(yz) for a
    // hydrogen, so one image on the mirror plane and two off it
    std::vector<double> images;
    const double general[3] = {0.3, 0.4, 0.5}, on_axis[3] = {0, 0, 0.5}, in_plane[3] = {0, 1.0, 1.5};
    EXPECT_EQ(qx::sygrid(sym, 3, 1, general, images), 4);
    EXPECT_EQ(qx::sygrid(sym, 3, 1, on_axis, images), 1);
    EXPECT_EQ(qx::sygrid(sym, 3, 2, in_plane, images), 1);
    EXPECT_EQ(qx::sygrid(sym, 3, 2, general, images), 2);
    EXPECT_EQ(images, (std::vector<double>{0.3, 0.4, 0.5, -0.3, 0.4, 0.5}));

    const std::vector<double> list = {1, 2, 3, 0.3, 0.4, 0.5};
    const double mirrored[3] = {0.3, -0.4, 0.5}, other[3] = {0.3, 0.4, 0.6};
    EXPECT_EQ(qx::is_old(mirrored, list, sym, 1, 2, 1e-3), 2);
    EXPECT_EQ(qx::is_old(mirrored, list, sym, 1, 1, 1e-3), 0);
    EXPECT_EQ(qx::is_old(mirrored, list, sym, 2, 1, 1e-3), 0); // empty range
    EXPECT_EQ(qx::is_old(other, list, sym, 1, 2, 1e-3), 0);
    EXPECT_EQ(qx::is_old(mirrored, list, qx::esp_symmetry{}, 1, 2, 1e-3), 0);
}

// With symmetry the points lie around the class representatives only, weighted by the class size times
// their distinct images, and the read-back drops a point that an earlier point of its shell maps onto.
TEST(EspSymmetry, PointsAroundRepresentativesAndTheirReduction) {
    qx::structure mol;
    mol.natoms = 3;
    mol.xyz = {0, 0, -0.124, 0, -1.43, 0.984, 0, 1.43, 0.984};
    mol.charge = {8, 1, 1};
    const std::vector<double> radii{1.4, 0.6, 0.6};
    const qx::esp_symmetry sym = water_c2v();
    qx::esp_shells s;
    s.shells = {{600, 1.0}};
    std::ostringstream out;
    const qx::esp_points p = qx::vdw(mol, radii, s, out, sym);
    ASSERT_GT(p.size(), 50);
    EXPECT_EQ(s.shells[0].npoints, p.size());
    for (i64 k = 0; k < p.size(); ++k) {
        const double* x = &p.xyz[std::size_t(3 * k)];
        const double to_o = std::hypot(x[0], x[1], x[2] + 0.124),
                     to_h3 = std::hypot(x[0], x[1] - 1.43, x[2] - 0.984);
        const bool on_o = std::abs(to_o - 2.4) < 1e-9, on_h3 = std::abs(to_h3 - 1.6) < 1e-9;
        ASSERT_TRUE(on_o || on_h3) << k; // nothing on the sphere of hydrogen 2
        std::vector<double> images;
        const i64 count = qx::sygrid(sym, 3, on_o ? 1 : 3, x, images);
        EXPECT_EQ(p.weight[std::size_t(k)], double((on_o ? 1 : 2) * count)) << k;
    }

    qx::esp_shells two;
    two.shells = {{3, 0.0}, {1, 0.5}};
    qx::esp_points q;
    q.xyz = {0.3, 0.4, 0.5, 0.3, -0.4, 0.5, 1.0, 0.0, 0.0, 0.3, -0.4, 0.5};
    q.weight = {4, 4, 1, 2};
    qx::vdwpart2(sym, two, q);
    // the mirror image goes; the same point in the next shell stays
    EXPECT_EQ(q.xyz, (std::vector<double>{0.3, 0.4, 0.5, 1.0, 0.0, 0.0, 0.3, -0.4, 0.5}));
    EXPECT_EQ(q.weight, (std::vector<double>{4, 1, 2}));
    EXPECT_EQ(two.shells[0].npoints, 2);
    EXPECT_EQ(two.shells[1].npoints, 1);
}

// Point charges of the embedding join the potential of the total density (the fitted charges then answer
// to it too), the moment comparison says that the density's moments leave them out, and sites with
// dipoles or Gaussian charges stop the fit.
TEST(EspFit, EmbeddingPointChargesJoinThePotential) {
    const scratch_dir dir(pop_calculation("h2o_sto3g"));
    std::string control = dir.read("control");
    control.insert(control.rfind("$end"), "$esp_fit\n");
    dir.write("control", control);
    const qx::calculation c = qx::load_calculation(dir.path().string());
    const qx::density_sets d = qx::analysis_densities(c);
    const std::array<double, 35> m = density_moments(c, d);
    qx::multmom_set sites;
    sites.nsites = 1;
    sites.xyz = {0.0, 0.0, 15.0};
    sites.moments = {0.5};
    const auto here = fs::current_path();
    fs::current_path(dir.path());
    std::ostringstream plain_out, with_out;
    const qx::esp_fit_result plain = qx::fitter(c, d, m, plain_out);
    const qx::esp_fit_result with = qx::fitter(c, d, m, with_out, sites);
    qx::multmom_set dipoles = sites, smeared = sites;
    dipoles.lmax = 1;
    dipoles.ncomp = 4;
    dipoles.moments = {0.5, 0.0, 0.0, 0.1};
    smeared.gaussian = true;
    smeared.exponents = {1.0};
    for (const qx::multmom_set* s : {&dipoles, &smeared}) {
        std::ostringstream o;
        try {
            qx::fitter(c, d, m, o, *s);
            ADD_FAILURE() << "fitted";
        } catch (const qx::fatal& e) {
            EXPECT_NE(std::string(e.what()).find("point multipoles/gaussian charges not test for esp fit"),
                      std::string::npos);
        }
    }
    fs::current_path(here);
    ASSERT_EQ(plain.potential.size(), with.potential.size());
    for (std::size_t p = 0; p < plain.potential.size(); ++p) {
        const double* x = &with.points.xyz[3 * p];
        const double r = std::hypot(x[0], x[1], x[2] - 15.0);
        EXPECT_NEAR(with.potential[p] - plain.potential[p], 0.5 / r, 1e-12) << p;
    }
    EXPECT_NE(with_out.str().find("excluding point charge contributions)"), std::string::npos);
    EXPECT_EQ(plain_out.str().find("excluding point charge"), std::string::npos);
}

// The analysis fits in every point group as in C1: the same points around every atom and one charge per
// atom, so the charges of a run in its full group equal those of the same orbitals in C1 to the printed
// digits. (The potential on the points is held against psi4's in Psi4GridEsp, the fit against numpy's in
// AnIndependentRefitOfEspDatReproducesChargesAndRms.)
TEST(EspFit, ChargesInTheFullGroupEqualThoseInC1) {
    const fs::path molden = data_dir() / "qx2molden";
    const fs::path calc = data_dir() / "calculation";
    struct pair_case {
        const char* name;
        fs::path full, lower;
    };
    const pair_case cases[] = {{"water c2v / c1", molden / "h2o_631g_c2v", molden / "h2o_631g_c1"},
                               {"h2co c2v / c1", calc / "h2co", data_dir() / "anelixlib" / "h2co_c1"},
                               {"nh3 c3v / c3", calc / "nh3_c3v", calc / "nh3_c3"}};
    for (const pair_case& c : cases) {
        SCOPED_TRACE(c.name);
        const esp_run full(c.full.string(), "$esp_fit\n"), lower(c.lower.string(), "$esp_fit\n");
        ASSERT_EQ(full.r.charges.size(), 1u);
        ASSERT_EQ(lower.r.charges.size(), 1u);
        EXPECT_EQ(full.r.points.xyz, lower.r.points.xyz);
        for (std::size_t a = 0; a < full.r.charges[0].size(); ++a)
            EXPECT_NEAR(full.r.charges[0][a], lower.r.charges[0][a], 1e-7) << a;
        EXPECT_NEAR(full.r.statistics[0].rms, lower.r.statistics[0].rms, 1e-7);
    }
}

// The whole analysis on psi4 orbitals of the turned molecules (esp_planar/psi4_rotated.py): the dipole
// fit goes on, the plot after it is written, and the charges are those of the molecule in its coordinate
// plane. The fit points lie on fixed latitude circles and do not turn with the molecule (the charges of
// the two runs differ by up to 2e-2), so the flat molecule is fitted on the turned run's points turned
// back.
TEST(EspFit, TheAnalysisGoesOnAfterTheDipoleFitOfATurnedPlanarMolecule) {
    for (const auto& [turned, flat] :
         {std::pair{"esp_planar/h2co_rot", "h2co"}, std::pair{"esp_planar/ch3_rot", "ch3"}}) {
        const scratch_dir d(calculation_dir(turned));
        std::string control = d.read("control");
        control.insert(control.rfind("$end"), "$esp_fit\n$vdw_fit_constraints dipole\n$pointval dens\n");
        d.write("control", control);
        const qx::calculation c = qx::load_calculation(d.path().string());
        std::ostringstream out;
        const auto here = fs::current_path();
        fs::current_path(d.path());
        qx::fanal_result r;
        EXPECT_NO_THROW(r = qx::fanal(c, qx::fanal_input{}, out)) << turned << out.str();
        fs::current_path(here);
        EXPECT_TRUE(fs::exists(d.path() / "td.plt")) << turned;
        EXPECT_EQ(out.str().find("will fix charges"), std::string::npos) << turned;
        EXPECT_EQ(out.str().find("WARNING: esp fit"), std::string::npos) << turned;
        const esp_run x(turned, "$esp_fit\n$vdw_fit_constraints dipole\n");
        // the flat molecule's own density on the turned run's points turned back
        const esp_run y(flat, "$esp_fit\n$vdw_fit_constraints dipole\n");
        ASSERT_EQ(x.r.charges.size(), y.r.charges.size()) << turned;
        EXPECT_EQ(x.r.constraints.ncon, 3) << turned;
        qx::esp_points back = x.r.points;
        back.xyz = turn(x.r.points.xyz, true);
        const auto V = qx::potgrd(y.c, y.d.set(1), back, true);
        const std::vector<i64> cls{1, 2, 3, 4};
        std::ostringstream o;
        const auto con = qx::mombnd(y.c.mol, cls, 4, {1, 1, 1, 1, 0, 0, 0, 0, 0, 0}, y.m[0],
                                    {y.m[1], y.m[2], y.m[3]}, {}, false, o);
        qx::esp_fit_statistics st;
        const auto q = qx::vfit(V, back, y.c.mol, cls, 4, con, st, 0, o);
        ASSERT_EQ(q.size(), 4u) << turned;
        for (std::size_t a = 0; a < 4; ++a)
            EXPECT_NEAR(x.r.charges[0][a], q[a], 1e-6) << turned << " atom " << a;
        // the turned charges meet the turned dipole
        for (std::size_t k = 0; k < 3; ++k) {
            double mu = 0;
            for (std::size_t a = 0; a < 4; ++a)
                mu += x.r.charges[0][a] * x.c.mol.xyz[3 * a + k];
            EXPECT_NEAR(mu, x.m[1 + k], 1e-6) << turned << " component " << k;
        }
    }
}

// A point on a nucleus: that nucleus drops out of the nuclear sum and the electrons' potential stays finite
// and continuous (T = 0 in the Boys function). Without the nuclei the embedding charges stay out as well.
TEST(EspPotential, APointOnANucleusLeavesThatNucleusOut) {
    const qx::calculation c = qx::load_calculation(pop_calculation("h2o_sto3g").string());
    const auto d = qx::analysis_densities(c);
    qx::multmom_set sites;
    sites.nsites = 1;
    sites.xyz = {0.0, 0.0, 15.0};
    sites.moments = {0.5};
    qx::esp_points pts;
    const double* o = c.mol.xyz.data();
    pts.xyz = {o[0], o[1], o[2], o[0] + 1e-4, o[1], o[2]};
    pts.weight = {1.0, 1.0};
    const auto all = qx::potgrd(c, d.set(1), pts, true, &sites);
    const auto electrons = qx::potgrd(c, d.set(1), pts, false, &sites);
    ASSERT_TRUE(std::isfinite(electrons[0]));
    EXPECT_LT(electrons[0], 0.0);
    EXPECT_NEAR(electrons[0], electrons[1], 1e-3);
    double rest = 0.5 / std::hypot(o[0], o[1], o[2] - 15.0);
    for (i64 a = 1; a < c.mol.natoms; ++a)
        rest += c.mol.charge[a] /
                std::hypot(c.mol.xyz[3 * a] - o[0], c.mol.xyz[3 * a + 1] - o[1], c.mol.xyz[3 * a + 2] - o[2]);
    EXPECT_NEAR(all[0] - electrons[0], rest, 1e-12);
}
// The triples of one degree in the Cartesian order, written as monomials (the fourth degree by hand), and a
// dimension below the number of triples refused.
TEST(ChargeMoments, ExponentTriplesOfOneDegree) {
    const std::vector<std::string> want = {
        "1",
        "x y z",
        "xx yy zz xy xz yz",
        "xxx yyy zzz xxy xxz xyy yyz xzz yzz xyz",
        "xxxx yyyy zzzz xxxy xxxz xyyy yyyz xzzz yzzz xxyy xxzz yyzz xxyz xyyz xyzz",
    };
    for (int n = 0; n <= 4; ++n) {
        std::array<int, 35> ix{}, iy{}, iz{};
        ix.fill(-1);
        qx::koma(n, ix, iy, iz, 35);
        const std::size_t count = std::size_t((n + 1) * (n + 2) / 2);
        std::string got;
        for (std::size_t m = 0; m < count; ++m) {
            std::string mono = std::string(std::size_t(std::max(ix[m], 0)), 'x') +
                               std::string(std::size_t(std::max(iy[m], 0)), 'y') +
                               std::string(std::size_t(std::max(iz[m], 0)), 'z');
            got += (m > 0 ? " " : "") + (mono.empty() ? std::string("1") : mono);
        }
        EXPECT_EQ(got, want[std::size_t(n)]);
        EXPECT_EQ(ix[count], -1) << n; // nothing written past the last triple
    }
    std::array<int, 15> ix{}, iy{}, iz{};
    EXPECT_THROW(qx::koma(4, ix, iy, iz, 14), qx::fatal);
}

// The projection leaves nothing of a combination of the basis and the orthogonal part of anything else;
// without basis vectors only the norm is tested.
TEST(EspFit, ConstraintCandidateProjection) {
    const double r = std::sqrt(0.5);
    const std::vector<double> basis = {r, r, 0, 0, 0, 1};
    std::vector<double> v = {2, 2, -3};
    EXPECT_FALSE(qx::newvec(v, basis, 2, 3, 1e-14));
    EXPECT_LT(std::abs(v[0]) + std::abs(v[1]) + std::abs(v[2]), 1e-14);
    v = {1, 0, 5};
    EXPECT_TRUE(qx::newvec(v, basis, 2, 3, 1e-14));
    EXPECT_NEAR(v[0], 0.5, 1e-15);
    EXPECT_NEAR(v[1], -0.5, 1e-15);
    EXPECT_NEAR(v[2], 0.0, 1e-15);
    v = {0.6, 0.8, 0};
    EXPECT_FALSE(qx::newvec(v, {}, 0, 3, 1.0)); // norm 1 is not above a tolerance of 1
    EXPECT_TRUE(qx::newvec(v, {}, 0, 3, 0.999));
    EXPECT_FALSE(qx::newvec({}, {}, 0, 0, 0.0));
}

// The error printout of the fit input: the routine and the message between empty lines; fatal stops.
TEST(EspFit, ErrorPrintout) {
    std::ostringstream out;
    qx::errorp("vdw", " failed to allocate memory (gridmp)", false, out);
    EXPECT_EQ(out.str(), "\n ERROR in <vdw> :\n  failed to allocate memory (gridmp)\n\n");
    EXPECT_THROW(qx::errorp("getbnd", "$vdw_fit_constraints : EOF detected", true, out), qx::fatal);
}

// The comparison prints the charge and then only the lowest order whose density moments do not vanish;
// the density alone decides, and a highest order above the fourth acts as the fourth.
TEST(ChargeMoments, TheLowestOrderWithADensityMomentIsCompared) {
    std::array<double, 35> q{};
    for (std::size_t k = 0; k < 35; ++k)
        q[k] = 0.01 * double(k + 1); // the charges' moments never vanish
    const auto lines = [&](std::size_t from, std::size_t n, std::string_view labels) {
        std::string t;
        for (std::size_t k = 0; k < n; ++k)
            t += qx::fstr("(a,a,a,2f20.6)", " <", std::string(labels.substr(4 * k, 4)), ">   = ", 1.0,
                          q[from + k]);
        return t;
    };
    const std::string fourth = lines(20, 15, "xxxxyyyyzzzzxxxyxxxzyyyxyyyzzzzxzzzyxxyyxxzzyyzzxxyzyyxzzzxy") +
                               std::string(72, '-') + "\n\n\n";
    struct order_case {
        const char* what;
        int lmax;
        int first_present; // lowest order with density moments; the orders below it hold 1e-7 each
        std::string tail;
    };
    const order_case cases[] = {
        {"dipole present", 2, 1, lines(1, 3, "x   y   z   ")},
        {"dipole vanishes", 2, 2, lines(4, 6, "xx  yy  zz  xy  xz  yz  ")},
        {"charge only asked", 0, 1, ""},
        {"nothing up to the highest order", 1, 2, ""},
        {"fourth order", 4, 4, fourth},
        {"beyond the fourth order", 7, 4, fourth},
    };
    for (const auto& k : cases) {
        static constexpr int first[6] = {0, 1, 4, 10, 20, 35};
        std::array<double, 35> d{};
        for (std::size_t e = 1; e < 35; ++e)
            d[e] = 1.0e-7; // below the sum-of-squares test of every order
        for (int e = first[k.first_present]; e < 35; ++e)
            d[std::size_t(e)] = 1.0;
        std::ostringstream out;
        qx::fitmom(d, q, "fit", k.lmax, 0, out);
        EXPECT_EQ(out.str(), "\n moments (from total density versus fit)\n" +
                                 qx::fstr("(a,2f20.6)", " <charge> = ", 0.0, q[0]) + k.tail)
            << k.what;
    }

    // with embedding charges the header says what the density's moments leave out
    std::ostringstream out;
    qx::fitmom(std::array<double, 35>{}, q, "population analysis", 2, 3, out);
    EXPECT_EQ(
        out.str().rfind("\n moments (from total density versus population analysis\n"
                        "                           excluding point charge contributions)\n <charge> = ",
                        0),
        0u);

    // the charges' moments add up; the charge is their sum wherever they stand
    const std::array<double, 6> xyz = {0.0, 0.0, 0.0, 1.0, -2.0, 3.0};
    const std::array<double, 2> qs = {0.5, -0.25};
    std::array<double, 35> m{};
    qx::nucmom(1, 1, 1, std::span<const double>(xyz.data(), 0), std::span<const double>(qs.data(), 0), m);
    EXPECT_EQ(m, (std::array<double, 35>{}));
    qx::nucmom(1, 1, 1, xyz, qs, m);
    qx::nucmom(1, 1, 1, xyz, qs, m);
    EXPECT_DOUBLE_EQ(m[0], 0.5);
    EXPECT_DOUBLE_EQ(m[1], 2 * (0.5 * -1.0));                    // x
    EXPECT_DOUBLE_EQ(m[9], 2 * (0.5 * 1.0 - 0.25 * -3.0 * 2.0)); // yz
    EXPECT_DOUBLE_EQ(m[34], 2 * (0.5 * 1.0));                    // zzxy
    EXPECT_DOUBLE_EQ(qx::momnuc(0, 0, 0, 0, 0, 0, xyz, qs), 0.25);
    EXPECT_DOUBLE_EQ(qx::momnuc(2, 0, 1, 1, 1, 1, xyz, qs), -0.5);
}

// The Boys functions of orders 0 to 4 used by the potential integrals (the series and the evaluation of
// the screened pair potentials) against the closed form
// F_0 = sqrt(pi/T)/2 erf(sqrt T) with the upward recursion in long double (series below T = 1), to full
// precision relative to the value: far out F_4 is a few 1e-8, where an absolute tolerance sees nothing.
// The arguments include the bounds where evaluations of the function commonly change their method.
TEST(Boys, OrdersZeroToFourMeetTheClosedForm) {
    for (double t : {0.0, 1e-8, 1e-7, 0.01, 0.15, 0.3,  0.999, 1.0,  1.1,  2.5,  3.6,
                     6.8, 7.0,  9.6,  12.0, 15.0, 17.9, 18.1,  25.0, 33.0, 39.5, 60.0}) {
        double f[10], g[10];
        qx::gammav(t, 4, f);
        qx::fnboys_v(t, 1.0, g, 4); // the evaluation of the screened pair potentials
        long double ref[5];
        const long double T = t;
        if (T < 1.0L) {
            for (int m = 0; m <= 4; ++m) {
                // F_m = sum_k (-T)^k / (k! (2m + 2k + 1))
                long double s = 0, term = 1;
                for (int k = 0; k < 60; ++k) {
                    s += term / (2 * m + 2 * k + 1);
                    term *= -T / (k + 1);
                }
                ref[m] = s;
            }
        } else {
            ref[0] = std::sqrt(3.14159265358979323846264338327950288L / T) / 2 * std::erf(std::sqrt(T));
            for (int m = 0; m < 4; ++m)
                ref[m + 1] = ((2 * m + 1) * ref[m] - std::exp(-T)) / (2 * T);
        }
        for (int m = 0; m <= 4; ++m) {
            EXPECT_NEAR(f[m], double(ref[m]), 1e-13 * double(ref[m])) << "T = " << t << " m = " << m;
            EXPECT_NEAR(g[m], double(ref[m]), 1e-13 * double(ref[m])) << "pairs: T = " << t << " m = " << m;
        }
    }
}

} // namespace

namespace {
// Writes the esp.dat files and the constraint targets that esp_refit.py reads (run once by hand with
// --gtest_also_run_disabled_tests --gtest_filter='*WriteRefitInputs'); the refit's output is stored.
TEST(EspFit, DISABLED_WriteRefitInputs) {
    for (const auto& k : refit_cases) {
        const esp_run x(k.calc, k.groups);
        std::ofstream(pop_data() / (std::string(k.name) + ".esp.dat")) << x.dir.read("esp.dat");
        std::ofstream t(pop_data() / (std::string(k.name) + ".targets"));
        t.precision(16);
        t << "charge " << x.m[0] << "\n";
        if (std::string(k.groups).find("constraints z") != std::string::npos)
            t << "dipole_z " << x.m[3] << "\n";
    }
}
} // namespace

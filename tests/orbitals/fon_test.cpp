// Fractional occupation: the Boys function it uses, electron counts and entropy, the Fermi level, the
// per-iteration update and the $fermi settings; and the occupation groups it writes back.
#include "utilmod/fon.hpp"
#include "intlib/boys.hpp"
#include "utilmod/occupations_out.hpp"

#include "support.hpp"

#include <cmath>
#include <numbers>

using namespace qx;
using orb_test::read_file;
using orb_test::scratch_dir;
using orb_test::write_file;

TEST(Gammaf, AgreesWithTheErrorFunction) {
    for (std::int64_t m = 0; m < 6; ++m)
        EXPECT_DOUBLE_EQ(gammaf(0.0, m), 1.0 / double(2 * m + 1));
    for (double t : {0.01, 0.5, 3.0, 10.0, 24.9, 25.0, 25.1, 30.0, 49.9, 50.1, 80.0}) {
        const double f0 = 0.5 * std::sqrt(std::numbers::pi / t) * std::erf(std::sqrt(t));
        EXPECT_NEAR(gammaf(t, 0), f0, 2e-14 * f0) << t;
        const double f1 = (f0 - std::exp(-t)) / (2.0 * t);
        EXPECT_NEAR(gammaf(t, 1), f1, 1e-13 * f1) << t;
    }
    for (double x : {-2.0, -0.3, 0.0, 0.7, 3.0})
        EXPECT_NEAR(ercfun(x), 0.5 * std::erfc(x), 1e-15) << x;
}

TEST(Fon, ElectronCountAndEntropy) {
    const std::vector<std::int64_t> deg = {1}, n3 = {3};
    double s = 0.0;
    const double closed[] = {2.0, 2.0, 0.0};
    EXPECT_DOUBLE_EQ(elecount(deg, n3, closed, s, false), 4.0);
    EXPECT_EQ(s, 0.0);
    const double uhf[] = {1.0, 0.5, 0.0};
    s = 0.0;
    EXPECT_DOUBLE_EQ(elecount(deg, n3, uhf, s, true), 1.5);
    EXPECT_NEAR(s, std::log(2.0), 1e-15);
    const double half[] = {2.0, 0.5, 0.0};
    s = 0.0;
    elecount(deg, n3, half, s, false);
    EXPECT_NEAR(s, -2.0 * (0.25 * std::log(0.25) + 0.75 * std::log(0.75)), 1e-15); // 2 x 0.562335
}

namespace {
// An independent Fermi level: plain bisection of the error-function count with the library erfc.
double bisect_mu(const std::vector<double>& e, double occmax, double nelec, double temp) {
    const double w = temp * 1.26672604e-5 / std::sqrt(std::numbers::pi);
    auto count = [&](double mu) {
        double n = 0.0;
        for (double x : e)
            n += occmax * 0.5 * std::erfc((x - mu) / w);
        return n - nelec;
    };
    double lo = -10.0, hi = 10.0;
    for (int i = 0; i < 200; ++i) {
        const double mid = 0.5 * (lo + hi);
        (count(mid) >= 0.0 ? hi : lo) = mid;
    }
    return 0.5 * (lo + hi);
}
} // namespace

TEST(Fon, FermiLevel) {
    fon_system s;
    s.nmo = 4;
    s.nmos = {4};
    s.deg = {1};
    // Two degenerate frontier orbitals share two electrons: one each, level at their energy.
    const std::vector<double> e = {-0.5, -0.2, -0.2, 0.3};
    double mu = 0.0;
    ASSERT_TRUE(ferlev(s, 4.0, 300.0, e.data(), nullptr, false, mu, std::cout));
    EXPECT_NEAR(mu, -0.2, 1e-10);
    std::vector<double> occ(4);
    occupf(s, 300.0, mu, 1.0e-6, e.data(), nullptr, false, occ.data());
    EXPECT_NEAR(occ[0], 2.0, 1e-12);
    EXPECT_NEAR(occ[1], 1.0, 1e-10);
    EXPECT_NEAR(occ[2], 1.0, 1e-10);
    EXPECT_EQ(occ[3], 0.0);
    // A two-level model: the level lies midway between the two.
    const std::vector<double> two = {-0.3, -0.1};
    fon_system t;
    t.nmo = 2;
    t.nmos = {2};
    t.deg = {1};
    ASSERT_TRUE(ferlev(t, 2.0, 20000.0, two.data(), nullptr, false, mu, std::cout));
    EXPECT_NEAR(mu, -0.2, 1e-10);
    // A hot, lopsided system against the independent bisection.
    const std::vector<double> hot = {-0.9, -0.35, -0.3, -0.05, 0.1, 0.4};
    fon_system h;
    h.nmo = 6;
    h.nmos = {6};
    h.deg = {1};
    ASSERT_TRUE(ferlev(h, 5.0, 40000.0, hot.data(), nullptr, false, mu, std::cout));
    EXPECT_NEAR(mu, bisect_mu(hot, 2.0, 5.0, 40000.0), 1e-10);
    // An electron count the orbitals cannot hold: no bracket, the caller keeps its occupations.
    std::string out = orb_test::stdout_of(
        [&] { EXPECT_FALSE(ferlev(t, 9.0, 300.0, two.data(), nullptr, false, mu, std::cout)); });
    EXPECT_NE(out.find(" Could not find bracket for Fermi level"), std::string::npos);
}

TEST(Fon, UnreachableUnpairedCountEndsWithAWarning) {
    fon_system s;
    s.uhf = true;
    s.nmo = 2;
    s.nmos = {2};
    s.deg = {1};
    std::vector<double> ea = {-0.5, 0.2}, eb = {-0.5, 0.2}, occ(4, 0.0);
    fon_counts c;
    double gap = 0, mts = 0;
    std::string out;
    try {
        out = orb_test::stdout_of([&] {
            fonocc(s, 2, 2.0, 300.0, ea.data(), eb.data(), true, 5.0, c, gap, occ.data(), mts, false,
                   std::cout);
        });
    } catch (const qx::fatal& e) {
        const std::string rest = orb_test::captured_stdout();
        FAIL() << e.what() << rest.substr(rest.size() > 2000 ? rest.size() - 2000 : 0);
    }
    EXPECT_NE(out.find(" WARNING: number of unpaired electrons could not be fixed to "), std::string::npos)
        << out;
    EXPECT_NEAR(ea[0], -0.5, 1e-12); // the trial shifts are taken off again
    EXPECT_NEAR(occ[0] + occ[1] + occ[2] + occ[3], 2.0, 1e-8);
}

TEST(Fon, SettingsAndTheirChecks) {
    scratch_dir d;
    write_file("control", "$fermi tmstrt = 500 tmend=50 tmfac=0.9 nue=2\n$end\n");
    fon r;
    const std::string out = orb_test::stdout_of([&] { foninp("control", r, false, false, std::cout); });
    EXPECT_TRUE(r.on);
    EXPECT_EQ(r.tmstrt, 500.0);
    EXPECT_EQ(r.tmend, 50.0);
    EXPECT_EQ(r.tmfac, 0.9);
    EXPECT_EQ(r.hlcrt, 0.1);
    EXPECT_EQ(r.stop, 1.0e-3);
    EXPECT_FALSE(r.fixnue); // nue= counts only in a $uhf run
    EXPECT_NE(out.find("      Initial electron temperature:   500.00\n"), std::string::npos) << out;
    const std::vector<std::pair<std::string, std::string>> bad = {
        {"$fermi tmend=400\n$end\n", " Final temperature > initial temperature for FON calculation!"},
        {"$fermi tmfac=1.01\n$end\n", " Cooling factor for FON calculation must be < 1.0!"},
        {"$fermi tmstrt=5\n$end\n", " Too low initial temperature for FON calculation!"},
        {"$fermi tmend=5\n$end\n", " Too low final temperature for FON calculation!"},
        {"$fermi tmstrt=1000001\n$end\n",
         "$fermi in control, line \"$fermi tmstrt=1000001\": tmstrt \"1000001\" is "
         "outside tmstrt <= 1000000"},
    };
    for (const auto& [ctl, msg] : bad) {
        write_file("control", ctl);
        std::string m;
        orb_test::stdout_of_stop([&] { foninp("control", r, true, false, std::cout); }, &m);
        EXPECT_EQ(m, msg);
    }
    // the hottest start and end taken
    write_file("control", "$fermi tmstrt=1e6 tmend=1e6\n$end\n");
    foninp("control", r, true, false, std::cout);
    EXPECT_EQ(r.tmstrt, 1.0e6);
    EXPECT_EQ(r.tmend, 1.0e6);
    write_file("control", "$fermi tmfac=1.0 nue=1\n$end\n");
    foninp("control", r, true, true, std::cout);
    EXPECT_TRUE(r.fixnue);
    EXPECT_EQ(r.stop, 1.0e-5);
    // an explicit stop= wins over the tighter default that nue= brings
    write_file("control", "$fermi nue=1 stop=0.01\n$end\n");
    foninp("control", r, true, true, std::cout);
    EXPECT_TRUE(r.fixnue);
    EXPECT_EQ(r.stop, 0.01);
}

// The table of Fermi levels: a negative size gives an empty table; a size no memory can hold stops the
// run with the record's own message instead of an exception nobody catches.
TEST(Fon, FermiLevelTableSizes) {
    fon r;
    type_fon::allocate_fon(3, r);
    EXPECT_EQ(r.nfermi, 3);
    EXPECT_EQ(r.efermi, std::vector<double>(3, 0.0));
    type_fon::allocate_fon(-2, r);
    EXPECT_TRUE(r.efermi.empty());
    std::string m;
    orb_test::stdout_of_stop([&] { type_fon::allocate_fon(std::int64_t(1) << 61, r); }, &m);
    EXPECT_EQ(m, "Allocation fails for efermi in <allocate_fon>");
}

TEST(Fon, UpdateRewritesOccupationsAndCools) {
    scratch_dir d;
    write_file("control", "$fermi tmstrt=500 tmend=100 tmfac=0.5\n$closed shells\n a1 1-2 ( 2 )\n$roothaan "
                          "1\n a=1 b=2\n$end\n");
    fon r;
    const std::vector<double> start = {2.0, 2.0, 0.0, 0.0};
    mpiparam mp;
    orb_test::stdout_of(
        [&] { fon_init(r, "control", mp, false, true, false, 1, start.data(), 4, {4}, {1}, std::cout); });
    EXPECT_EQ(r.nelec, 4.0);
    EXPECT_EQ(r.temp, 500.0);
    std::vector<double> ea = {-0.5, -0.2, -0.2, -0.15}; // gap 0.05, below hlcrt: the run cools
    std::vector<double> occ = start;
    fon_counts c;
    scforbitalshift sh;
    sh.kind = 1;
    sh.closed = 0.4;
    sh.shift.assign(4, 0.0);
    std::vector<double> temps;
    for (int it = 0; it < 5; ++it) {
        temps.push_back(r.temp);
        orb_test::stdout_of([&] {
            fon_update(r, 1.0, 0.0, 0.0, ea.data(), nullptr, false, 1.0e-6, c, occ.data(), 1, sh, {4}, {1},
                       {"a1  "}, "control", mp, std::cout);
        });
    }
    EXPECT_EQ(temps, (std::vector<double>{500, 250, 125, 100, 100}));
    EXPECT_TRUE(r.final);
    EXPECT_NEAR(occ[1], 1.0, 1e-9);
    EXPECT_EQ(sh.shift, (std::vector<double>{0.4, 0.4, 0.4, 0.0}));
    EXPECT_EQ(read_file("control"), "$fermi tmstrt=500 tmend=100 tmfac=0.5\n"
                                    "$closed shells\n"
                                    " a1      1                                      ( 2 )\n"
                                    " a1      2-3                                    ( 1 )\n"
                                    "$end\n");
    // Switch-off needs all three: the energy change within stop, the second energy within 100 stop, and
    // the final temperature reached.
    struct keep_on {
        double de, e1;
        bool final;
    };
    for (const keep_on& k :
         {keep_on{1.1e-3, 0.0, true}, keep_on{1.0e-3, 0.11, true}, keep_on{0.0, 0.0, false}}) {
        r.final = k.final;
        orb_test::stdout_of([&] {
            fon_update(r, k.de, k.e1, 0.0, ea.data(), nullptr, false, 1.0e-6, c, occ.data(), 1, sh, {4}, {1},
                       {"a1  "}, "control", mp, std::cout);
        });
        EXPECT_TRUE(r.on) << k.de << " " << k.e1 << " " << k.final;
    }
    EXPECT_TRUE(r.final); // the update just run at 100 K set it again
    // Switch-off: small changes at the final temperature.
    orb_test::stdout_of([&] {
        fon_update(r, 1.0e-3, 0.0, 0.0, ea.data(), nullptr, false, 1.0e-6, c, occ.data(), 1, sh, {4}, {1},
                   {"a1  "}, "control", mp, std::cout);
    });
    EXPECT_FALSE(r.on);
}

TEST(OccupationsOut, LinesFractionsAndTidying) {
    scratch_dir d;
    write_file("control",
               "$closed shells\n a1 1 (2)\n$uhf\n$roothaan 1\n a=1 b=2\n$open shells type=1\n a1 4 (1)\n"
               "$uhfmo_alpha none\n$end\n");
    const std::vector<double> occ = {2.0, 2.0, 2.0, 0.0, 2.0, 0.5, 0.1234, 1.0 / 3.0};
    const std::string out = orb_test::stdout_of([&] {
        occout("control", occ.data(), 1.0e-6, {5, 3}, {"a1  ", "b1  "}, 8, false, std::cout);
    });
    EXPECT_EQ(read_file("control"),
              "$uhfmo_alpha none\n"
              "$closed shells\n"
              " a1      1-3,5                                  ( 2 )\n"
              " b1      1                                      ( 1/2 )\n"
              " b1      2                                      (     0.12340000000000 )\n"
              " b1      3                                      ( 1/3 )\n"
              "$end\n");
    EXPECT_EQ(fractl(0.0), "0");
    EXPECT_EQ(fractl(-1.5), "-3/2");
    EXPECT_EQ(fractl(0.1234), "");
}

// A $uhf run writes $alpha shells and $beta shells, adds the $uhf group once when it is missing and keeps
// it; a column without weight removes its group and says so; equal values group in the order of their first
// orbital. The natural-orbital form writes every value as a real.
TEST(OccupationsOut, UhfRunEmptyColumnAndRealValues) {
    scratch_dir d;
    write_file("control", "$uhfmo_alpha none\n$uhfmo_beta none\n$beta shells\n a1 1 (1)\n$end\n");
    const std::vector<double> occ = {1.0, 0.5, 1.0, 0.0, 0.0, 0.0};
    const std::string want = "$uhfmo_alpha none\n"
                             "$uhfmo_beta none\n"
                             "$uhf\n"
                             "$alpha shells\n"
                             " a1      1,3                                    ( 1 )\n"
                             " a1      2                                      ( 1/2 )\n"
                             "$end\n";
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        const std::string out = orb_test::stdout_of(
            [&] { occout("control", occ.data(), 1.0e-6, {3}, {"a1  "}, 3, true, std::cout); });
        EXPECT_EQ(read_file("control"), want);
        EXPECT_EQ(out, "  data group $beta shells will be deleted \n");
    }
    const std::vector<double> natural = {1.0, 1.0e-13, 0.25};
    EXPECT_EQ(orb_test::stdout_of([&] { wrobdf({"a"}, {3}, natural.data(), 1.0e-12, 1, 6, std::cout); }),
              " a       1                                      (     1.00000000000000 )\n"
              " a       3                                      (     0.25000000000000 )\n");
}

TEST(OccupationsOut, LongListsContinue) {
    std::vector<double> occ(60, 0.0);
    for (int k = 0; k < 60; k += 2)
        occ[std::size_t(k)] = 1.0;
    const std::string out =
        orb_test::stdout_of([&] { wrobdf({"a   "}, {60}, occ.data(), 1.0e-6, 2, 6, std::cout); });
    // ",29" would end in column 48; the second line fills columns 10 to 47 exactly.
    EXPECT_EQ(out, " a       1,3,5,7,9,11,13,15,17,19,21,23,25,27   ( 1 )\n"
                   " a       29,31,33,35,37,39,41,43,45,47,49,51,53 ( 1 )\n"
                   " a       55,57,59                               ( 1 )\n");
}

TEST(Fon, UnpairedCountHeldFixed) {
    fon_system s;
    s.uhf = true;
    s.nmo = 3;
    s.nmos = {3};
    s.deg = {1};
    // Without the constraint both electrons pair in the lowest orbital; nue = 2 puts them in alpha.
    std::vector<double> ea = {-0.5, -0.45, 0.3}, eb = ea, occ(6, 0.0);
    fon_counts c;
    double gap = 0, mts = 0;
    orb_test::stdout_of([&] {
        fonocc(s, 2, 2.0, 300.0, ea.data(), eb.data(), true, 2.0, c, gap, occ.data(), mts, false, std::cout);
    });
    EXPECT_NEAR(occ[0], 1.0, 1e-6);
    EXPECT_NEAR(occ[1], 1.0, 1e-6);
    EXPECT_NEAR(occ[3] + occ[4] + occ[5], 0.0, 1e-6);
    EXPECT_NEAR(ea[0], -0.5, 1e-12);
    EXPECT_NEAR(ea[1], -0.45, 1e-12);
}

// Every settings line, in order, with the options of a $uhf run; a restricted open-shell run cannot smear.
TEST(Fon, SettingsPrintoutAndTheRohfStop) {
    scratch_dir d;
    write_file("control", "$fermi tmstrt=500 tmend=50 tmfac=0.9 hlcrt=0.2 nue=2 addTS noerf\n$end\n");
    fon r;
    const std::string out = orb_test::stdout_of([&] { foninp("control", r, false, true, std::cout); });
    EXPECT_EQ(out, "    Fermi smearing switched on\n"
                   "      Initial electron temperature:   500.00\n"
                   "        Final electron temperature:    50.00\n"
                   "                  Annealing factor:    0.900\n"
                   "       Annealing if HOMO-LUMO gap <  0.2E+00\n"
                   "      Smearing switched off if DE <  0.1E-04\n"
                   " Number of unpaired elec. fixed to:    2.000\n"
                   "  Entropic contribution to Energy -TS enabled\n"
                   "  Fermi statistics used instead of error function \n");
    EXPECT_TRUE(r.addts);
    EXPECT_TRUE(r.noerf);
    write_file("control", "$fermi\n$end\n");
    const std::vector<double> occ = {2.0, 1.0, 0.0};
    mpiparam mp;
    std::string msg;
    orb_test::stdout_of_stop(
        [&] { fon_init(r, "control", mp, false, true, false, 2, occ.data(), 3, {3}, {1}, std::cout); }, &msg);
    EXPECT_EQ(msg, "FON calculation for ROHF not possible");
}

// A $uhf start counts both spin blocks of the occupation array: alpha 1 + 0.5 and beta 1 give 2.5
// electrons, rounded half away from zero to 3; the half-filled alpha orbital carries entropy ln 2, and
// -TS at the starting temperature uses 3.1671e-6 hartree per kelvin.
TEST(Fon, UhfStartCountsBothSpinBlocks) {
    scratch_dir d;
    write_file("control", "$fermi tmstrt=400 tmend=100\n$end\n");
    fon r;
    const std::vector<double> occ = {1.0, 0.5, 0.0, 1.0, 0.0, 0.0};
    mpiparam mp;
    orb_test::stdout_of(
        [&] { fon_init(r, "control", mp, false, true, true, 2, occ.data(), 3, {3}, {1}, std::cout); });
    EXPECT_TRUE(r.on);
    EXPECT_FALSE(r.final);
    EXPECT_EQ(r.temp, 400.0);
    EXPECT_EQ(r.nelec, 3.0);
    EXPECT_NEAR(r.entropy, std::log(2.0), 1e-15);
    EXPECT_NEAR(r.mts, -400.0 * 3.1671e-6 * std::log(2.0), 1e-18);
}

// The block printed after a successful occupation step; the Fermi-Dirac form shares two electrons over
// two degenerate frontier orbitals like the error function does.
TEST(Fon, OccupationStepBlockAndFermiDirac) {
    fon_system s;
    s.nmo = 4;
    s.nmos = {4};
    s.deg = {1};
    std::vector<double> e = {-0.5, -0.2, -0.2, 0.3}, occ(4, 0.0);
    fon_counts c;
    double gap = 0, mts = 0;
    const std::string out = orb_test::stdout_of([&] {
        fonocc(s, 1, 4.0, 300.0, e.data(), nullptr, false, 0.0, c, gap, occ.data(), mts, false, std::cout);
    });
    EXPECT_EQ(out, "         -------------------- FON Calculation ---------------------\n"
                   "                                 Fermi level F =        -0.20000\n"
                   "                   Total number of electrons N =         4.00000\n"
                   "           Occupation numbers calculated for T =       300.00000\n"
                   "                         Current HOMO-LUMO gap =     0.50000E+00\n"
                   "         " +
                       std::string(58, '-') + "\n");
    EXPECT_NEAR(gap, 0.5, 1e-12);
    // occupations of 1.0 are whole numbers in a restricted run: no entropy
    EXPECT_EQ(mts, 0.0);
    EXPECT_EQ(c.pos, (std::vector<std::int64_t>{3}));
    EXPECT_EQ(c.weighted, 3);
    double mu = 0.0;
    ASSERT_TRUE(ferlev(s, 4.0, 300.0, e.data(), nullptr, true, mu, std::cout));
    EXPECT_NEAR(mu, -0.2, 1e-10);
    occupf(s, 300.0, mu, 1.0e-6, e.data(), nullptr, true, occ.data());
    EXPECT_NEAR(occ[1], 1.0, 1e-9);
    EXPECT_NEAR(occ[2], 1.0, 1e-9);
    EXPECT_EQ(occ[3], 0.0);
}

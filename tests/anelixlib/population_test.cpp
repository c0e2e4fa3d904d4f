// Mulliken and Loewdin populations, bond indices, the $pop options, the tables and the densities of states.
// Reference values: psi4 1.3.2 (oeprop MULLIKEN_CHARGES, LOWDIN_CHARGES, MAYER_INDICES) on the same
// geometry, basis and converged orbitals, computed once by tests/data/anelixlib/pop/psi4_pop.py and stored
// as tests/data/anelixlib/pop/NAME.pop.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <cctype>
#include <map>
#include <sstream>

#include "anelixlib/analysis_density.hpp"
#include "anelixlib/density_of_states.hpp"
#include "anelixlib/fanal.hpp"
#include "anelixlib/population.hpp"
#include "anelixlib/wiberg.hpp"
#include "pop_support.hpp"
#include "utilib/quit.hpp"

namespace {

using namespace anelix_test;
using i64 = std::int64_t;

struct psi4_pop {
    std::map<i64, double> mulliken, loewdin, mulliken_spin, loewdin_spin, loewdin_unit, loewdin_unit_spin;
    std::map<std::pair<i64, i64>, double> mayer;
};

psi4_pop read_pop(const std::string& name) {
    psi4_pop r;
    std::ifstream in(pop_data() / (name + ".pop"));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string key;
        ls >> key;
        i64 a = 0, b = 0;
        double v = 0, alpha = 0, beta = 0, spin = 0, total = 0;
        if (key == "mulliken" || key == "loewdin") {
            ls >> a >> alpha >> beta >> spin >> total;
            (key == "mulliken" ? r.mulliken_spin : r.loewdin_spin)[a] = spin;
        } else if (key == "charge_mulliken" || key == "charge_loewdin") {
            ls >> a >> v;
            (key == "charge_mulliken" ? r.mulliken : r.loewdin)[a] = v;
        } else if (key == "loewdin_unit") {
            ls >> a >> v >> spin;
            r.loewdin_unit[a] = v;
            r.loewdin_unit_spin[a] = spin;
        } else if (key == "mayer") {
            ls >> a >> b >> v;
            r.mayer[{a, b}] = v;
        }
    }
    return r;
}

struct run {
    qx::calculation c;
    qx::density_sets d;
    qx::pop_options o;
    qx::mullow_result r;
    std::string out;
};

run analyse(const std::string& name, const std::string& pop_line, int kind = 1) {
    const scratch_dir dir(pop_calculation(name));
    run x;
    x.c = qx::load_calculation(dir.path().string());
    x.d = qx::analysis_densities(x.c);
    std::ostringstream out;
    x.o.atom_selection.assign(std::size_t(x.c.mol.natoms), 1);
    qx::popop0(pop_line, x.o, qx::pop_orbitals_of(x.c), x.c.mol.natoms, out);
    x.r = qx::mullow(x.c, x.o, x.d, kind, std::array<double, 35>{}, 0, out);
    x.out = out.str();
    return x;
}

class Psi4Populations : public testing::TestWithParam<const char*> {};

TEST_P(Psi4Populations, ChargesSpinAndBondIndicesAgreeWithPsi4) {
    const std::string name = GetParam();
    const psi4_pop ref = read_pop(name);
    ASSERT_FALSE(ref.mulliken.empty()) << name;
    // psi4 works over the functions of the run: the spherical ones need the AO switch
    const qx::calculation probe = qx::load_calculation(pop_calculation(name).string());
    const auto x =
        analyse(name, std::string("$pop mulliken loewdin wiberg") + (probe.spherical ? " AO" : ""));
    const i64 n = x.c.mol.natoms;
    ASSERT_EQ(i64(x.r.mulliken_charges.size()), n);
    for (i64 a = 1; a <= n; ++a) {
        EXPECT_NEAR(x.r.mulliken_charges[std::size_t(a - 1)], ref.mulliken.at(a), 1e-6)
            << name << " atom " << a;
        // Loewdin over psi4's matrices in the normalisation of the functions here (psi4's own analysis for
        // spherical functions)
        EXPECT_NEAR(x.r.loewdin_charges[std::size_t(a - 1)], ref.loewdin_unit.at(a), 1e-6)
            << name << " atom " << a;
        if (probe.spherical) {
            EXPECT_NEAR(x.r.loewdin_charges[std::size_t(a - 1)], ref.loewdin.at(a), 1e-6)
                << name << " atom " << a;
        }
        if (x.c.occ.uhf) {
            EXPECT_NEAR(x.r.mulliken_spin[std::size_t(a - 1)], ref.mulliken_spin.at(a), 1e-5)
                << name << " " << a;
            EXPECT_NEAR(x.r.loewdin_spin[std::size_t(a - 1)], ref.loewdin_unit_spin.at(a), 1e-6)
                << name << " " << a;
        }
        for (i64 b = 1; b < a; ++b)
            EXPECT_NEAR(x.r.wiberg[std::size_t(a * (a - 1) / 2 + b - 1)], ref.mayer.at({a, b}), 1e-5)
                << name << " pair " << a << " " << b;
    }
    EXPECT_NEAR(x.r.wiberg_electrons, x.c.occ.electrons(), 1e-8) << name;
}

INSTANTIATE_TEST_SUITE_P(Molecules, Psi4Populations,
                         testing::Values("h2o_sto3g", "h2_sto3g", "h3o_sto3g", "h2o", "ch3", "h2co", "nh3",
                                         "ch2", "hi"));

TEST(Populations, WaterStoThreeGPrintsTheReferenceNumbers) {
    // thrpl below half the H-H index: pairs print when half their index exceeds it
    const auto x = analyse("h2o_sto3g", "$pop wiberg mulliken loewdin thrpl=0.006");
    // " Number of electrons:" and F10.5
    EXPECT_NE(x.out.find(" Number of electrons:  10.00000\n"), std::string::npos) << x.out;
    EXPECT_NE(
        x.out.find(" h   2  -  o   1   0.95426\n h   3  -  o   1   0.95426\n h   3  -  h   2   0.01236\n"),
        std::string::npos)
        << x.out;
    const auto y = analyse("h2o_sto3g", "$pop wiberg thrpl=0.0062");
    EXPECT_EQ(y.out.find("  -  h   2"), std::string::npos) << "0.01236 / 2 is below the threshold";
    EXPECT_NE(x.out.find("     1o     -0.36540"), std::string::npos) << x.out;
    EXPECT_NE(x.out.find("     2h      0.18270"), std::string::npos) << x.out;
    EXPECT_NE(x.out.find("     1o     -0.25279"), std::string::npos) << x.out;
}

TEST(Populations, HydrogenMoleculeIsOneBondAndOneElectronPerAtom) {
    const auto x = analyse("h2_sto3g", "$pop wiberg mulliken");
    EXPECT_NEAR(x.r.wiberg[1], 1.0, 1e-10);
    EXPECT_NEAR(x.r.mulliken_charges[0], 0.0, 1e-10);
    EXPECT_NE(x.out.find(" h   2  -  h   1   1.00000\n"), std::string::npos) << x.out;
}

// With lall every printed pair is followed by its shares per pair of shell angular momenta (the first letter
// on the first atom of the pair, in the order s, p, d of both), and the shares add up to the pair's index.
TEST(Populations, BondIndicesSplitByAngularMomenta) {
    const auto h2 = analyse("h2_sto3g", "$pop wiberg lall");
    const auto at = h2.out.find(" h   2  -  h   1   1.00000\n s s   1.00000\n");
    ASSERT_NE(at, std::string::npos) << h2.out;
    const std::string next = h2.out.substr(at + 42, h2.out.find('\n', at + 42) - (at + 42));
    EXPECT_FALSE(next.size() == 14 && next[2] == ' ') << "one line for an s-only basis: " << next;

    // single shares can be negative: a threshold below zero prints them all
    const auto x = analyse("h2co", "$pop wiberg lall thrpl=-1");
    const std::string letters = "spdf";
    const auto L = lines_of(x.out);
    i64 pairs = 0;
    for (std::size_t k = 0; k < L.size(); ++k) {
        if (L[k].size() != 26 || L[k].substr(6, 5) != "  -  ") continue;
        ++pairs;
        const double index = std::stod(L[k].substr(16));
        double sum = 0;
        i64 n = 0, last = -1;
        for (std::size_t m = k + 1; m < L.size() && L[m].size() == 14 && L[m][2] == ' '; ++m, ++n) {
            const i64 order = i64(letters.find(L[m][1])) * 4 + i64(letters.find(L[m][3]));
            EXPECT_GT(order, last) << L[m];
            last = order;
            sum += std::stod(L[m].substr(4));
        }
        EXPECT_GT(n, 0) << L[k];
        EXPECT_NEAR(sum, index, 6e-6 * double(n + 1)) << L[k];
    }
    EXPECT_EQ(pairs, x.c.mol.natoms * (x.c.mol.natoms - 1) / 2) << x.out;
}

// The brutto slots add up to the electrons, the netto slots of an atom to its diagonal pair element, and
// the pair elements to the electrons as well (net plus overlap populations).
TEST(Populations, GrossNetAndPairPopulationsAreConsistent) {
    for (const char* name : {"h2co", "ch2"}) {
        const qx::calculation c = qx::load_calculation(pop_calculation(name).string());
        const auto d = qx::analysis_densities(c);
        for (bool ao : {false, true}) {
            if (ao && !c.spherical) continue;
            const auto lay = qx::make_pop_layout(c, ao);
            const auto S = qx::pop_overlap(c, lay);
            const auto D = qx::pop_density(c, lay, d, 1);
            const auto gross = qx::mkqmul(lay, S, D, false);
            const auto net = qx::mkqmul(lay, S, D, true);
            double sum = 0, pairs = 0;
            for (double v : gross.shell)
                sum += v;
            for (double v : gross.pair)
                pairs += v;
            EXPECT_NEAR(sum, c.occ.electrons(), 1e-9) << name << ao;
            EXPECT_NEAR(pairs, c.occ.electrons(), 1e-9) << name << ao;
            for (i64 a = 1; a <= lay.natoms; ++a) {
                double s = 0;
                for (i64 k = lay.offset[std::size_t(a - 1)]; k < lay.offset[std::size_t(a)]; ++k)
                    s += net.shell[std::size_t(k)];
                EXPECT_NEAR(s, net.pair[std::size_t(a * (a - 1) / 2 + a - 1)], 1e-10)
                    << name << " atom " << a;
            }
            // the Loewdin populations add up to the electrons too
            const auto q = qx::mkqlow(lay, qx::overlap_sqrt(S, lay.n), D);
            double ql = 0;
            for (double v : q)
                ql += v;
            EXPECT_NEAR(ql, c.occ.electrons(), 1e-9) << name << ao;
        }
    }
}

// An antisymmetric part moves population between the functions of a pair and leaves the pair populations
// and the electron count alone (S is symmetric); the Loewdin populations do not see it (t.A.t = 0).
TEST(Populations, AntisymmetricPartEntersTheSlotsOnly) {
    const qx::calculation c = qx::load_calculation(pop_calculation("h2o_sto3g").string());
    const auto d = qx::analysis_densities(c);
    const auto lay = qx::make_pop_layout(c, false);
    const auto S = qx::pop_overlap(c, lay);
    const auto D = qx::pop_density(c, lay, d, 1);
    const i64 n = lay.n;
    std::vector<double> A(std::size_t(n * n), 0.0);
    for (i64 i = 0; i < n; ++i)
        for (i64 j = 0; j < i; ++j) {
            A[std::size_t(i + j * n)] = 0.01 * double(i - 2 * j + 1);
            A[std::size_t(j + i * n)] = -A[std::size_t(i + j * n)];
        }
    const auto plain = qx::mkqmul(lay, S, D, false), with = qx::mkqmul(lay, S, D, false, &A);
    double moved = 0, sum = 0;
    for (std::size_t k = 0; k < plain.shell.size(); ++k) {
        moved = std::max(moved, std::abs(with.shell[k] - plain.shell[k]));
        sum += with.shell[k];
    }
    EXPECT_GT(moved, 1e-3);
    EXPECT_NEAR(sum, c.occ.electrons(), 1e-12);
    for (std::size_t k = 0; k < plain.pair.size(); ++k)
        EXPECT_NEAR(with.pair[k], plain.pair[k], 1e-14);
    const auto T = qx::overlap_sqrt(S, n);
    const auto q0 = qx::mkqlow(lay, T, D), q1 = qx::mkqlow(lay, T, D, &A);
    for (std::size_t k = 0; k < q0.size(); ++k)
        EXPECT_NEAR(q1[k], q0[k], 1e-13);
}

// With asym the Mulliken passes say that the antisymmetric part is taken in (the orbitals' own part is
// zero, so the table stays); the Loewdin analysis over the run's functions cannot take it and stops.
TEST(PopDriver, AsymIsAnnouncedAndRefusedForLoewdinOverTheRunsFunctions) {
    const run plain = analyse("h2o_sto3g", "$pop mulliken");
    const run asym = analyse("h2o_sto3g", "$pop mulliken asym");
    EXPECT_NE(asym.out.find("         BRUTTO POPULATIONS  \n Asym. part is also considered!\n"),
              std::string::npos)
        << asym.out;
    EXPECT_EQ(plain.out.find("Asym."), std::string::npos);
    EXPECT_EQ(asym.r.mulliken_charges, plain.r.mulliken_charges);
    EXPECT_NO_THROW(analyse("h2o_sto3g", "$pop loewdin asym"));
    try {
        analyse("h2o_sto3g", "$pop loewdin AO asym");
        ADD_FAILURE() << "ran";
    } catch (const qx::fatal& e) {
        EXPECT_NE(std::string(e.what()).find("aobas.and.las: adapt me"), std::string::npos) << e.what();
    }
}

TEST(Populations, ANumericallySingularOverlapIsRefusedBeforeItsSquareRoot) {
    // two identical functions: eigenvalues 2 and 0
    const std::vector<double> S = {1.0, 1.0, 1.0, 1.0};
    EXPECT_THROW(qx::overlap_sqrt(S, 2), qx::fatal);
    const std::vector<double> T = qx::overlap_sqrt({4.0, 0.0, 0.0, 9.0}, 2);
    EXPECT_DOUBLE_EQ(T[0], 2.0);
    EXPECT_DOUBLE_EQ(T[3], 3.0);
}

TEST(Populations, TheAoAnalysisOfACartesianDBasisStops) {
    const qx::calculation c = qx::load_calculation(pop_calculation("nh3").string());
    ASSERT_FALSE(c.spherical);
    EXPECT_THROW(qx::make_pop_layout(c, true), qx::fatal);
}

// ---- options ----

struct option_case {
    const char* line;
    bool mulliken, loewdin, netto, brutto, wiberg, ao;
};

TEST(PopOptions, WordsSwitchTheAnalysesInTheirFixedOrder) {
    const option_case cases[] = {
        {"$pop", true, false, false, true, false, false},
        {"$pop loewdin", false, true, false, true, false, false},
        {"$pop loewdin mulliken", true, true, false, true, false, false},
        {"$pop netto", false, false, true, false, false, false},
        {"$pop netto mulliken", true, false, true, false, false, false},
        {"$pop netto brutto mulliken", true, false, true, true, false, false},
        {"$pop wiberg", false, false, false, true, true, false},
        {"$pop paboon", false, false, false, true, false, true},
        {"$pop nbo short tw=1.0e-4", false, false, false, true, false, true},
    };
    qx::pop_orbitals orb;
    orb.nmo = 3;
    orb.energy_alpha = {-1.0, -0.5, 0.2};
    for (const auto& k : cases) {
        qx::pop_options o;
        std::ostringstream out;
        qx::popop0(k.line, o, orb, 2, out);
        EXPECT_EQ(o.mulliken, k.mulliken) << k.line;
        EXPECT_EQ(o.loewdin, k.loewdin) << k.line;
        EXPECT_EQ(o.netto, k.netto) << k.line;
        EXPECT_EQ(o.brutto, k.brutto) << k.line;
        EXPECT_EQ(o.wiberg, k.wiberg) << k.line;
        EXPECT_EQ(o.ao, k.ao) << k.line;
    }
    qx::pop_options o;
    std::ostringstream out;
    qx::popop0("$pop nbo short tw=1.0e-4 idbgl=2", o, orb, 2, out);
    EXPECT_TRUE(o.nbo && o.short_output);
    EXPECT_DOUBLE_EQ(o.tw, 1.0e-4);
    EXPECT_EQ(o.idbgl, 2);
}

TEST(PopOptions, MoListsThresholdsAndAtoms) {
    qx::pop_orbitals orb;
    orb.nmo = 4;
    orb.energy_alpha = {-0.5, -1.0, 0.3, -0.2}; // energy order: slots 2, 1, 4, 3
    std::ostringstream out;
    {
        // without "mulliken" the list after "mo " is ignored: mulliken is already off when it is read
        qx::pop_options o;
        qx::popop0("$pop mo 1-2 loewdin", o, orb, 3, out);
        EXPECT_FALSE(o.mo);
    }
    {
        qx::pop_options o;
        qx::popop0("$pop mulliken mo 1,3 loewdin", o, orb, 3, out);
        ASSERT_TRUE(o.mo);
        EXPECT_EQ(o.mo_selection, (std::vector<i64>{0, 1, 0, 1}));
    }
    {
        // the mo list overwrites the mosum list
        qx::pop_options o;
        qx::popop0("$pop mosum 1 mo 2", o, orb, 3, out);
        EXPECT_TRUE(o.mo && o.mosum);
        EXPECT_EQ(o.mo_selection, (std::vector<i64>{1, 0, 0, 0}));
    }
    {
        // equal energies are ranked by the exchange order of the orbital lists: (-0.3, -0.3, -0.5) puts
        // orbital 2 at rank 2, as the $pointval lists do
        qx::pop_orbitals tie;
        tie.nmo = 3;
        tie.energy_alpha = {-0.3, -0.3, -0.5};
        qx::pop_options o;
        qx::popop0("$pop mulliken mo 2", o, tie, 3, out);
        EXPECT_EQ(o.mo_selection, (std::vector<i64>{0, 1, 0}));
    }
    for (const char* line : {"$pop thrpl=0.05", "$pop thrpl 0.05"}) {
        qx::pop_options o;
        qx::popop0(line, o, orb, 3, out);
        EXPECT_DOUBLE_EQ(o.thrpl, 0.05) << line;
    }
    {
        qx::pop_options o;
        qx::popop0("$pop atoms 1,3 loewdin", o, orb, 3, out);
        EXPECT_EQ(o.atom_selection, (std::vector<i64>{1, 0, 1}));
    }
    {
        std::ostringstream eout;
        qx::pop_options o;
        qx::popop0("$pop moene -0.6 0.0 dos", o, orb, 3, eout);
        EXPECT_EQ(o.mo_selection, (std::vector<i64>{1, 0, 0, 1}));
        EXPECT_EQ(eout.str(), " MO energy range  -0.600E+00   0.000E+00\n");
    }
    qx::pop_options o;
    EXPECT_THROW(qx::popop0("$pop thrpl=x", o, orb, 3, out), qx::fatal);
}

// The energy window is closed and widened by 1.0e-5 hartree on both sides, over both spin sets; an energy
// that is not a number lies in no window.
TEST(PopOptions, EnergyWindowIsWidenedOnBothSides) {
    qx::pop_orbitals orb;
    orb.nmo = 3;
    orb.nspin = 2;
    orb.energy_alpha = {-0.500005, -0.499995, -0.50002};
    orb.energy_beta = {std::nan(""), -0.5, 0.3};
    std::ostringstream out;
    qx::pop_options o;
    qx::popop0("$pop moene -0.5 -0.5", o, orb, 3, out);
    EXPECT_EQ(o.mo_selection, (std::vector<i64>{1, 1, 0, 0, 1, 0}));
}

TEST(PopOptions, ControlFileReadersAgreeOnAsymAndStopAtEnd) {
    const scratch_dir dir;
    qx::pop_orbitals orb;
    orb.nmo = 1;
    orb.energy_alpha = {-1.0};
    std::ostringstream out;
    // asym beyond column 81 of the line: both readers see it
    dir.write("control", "$title\n$pop loewdin" + std::string(80, ' ') + "asym\n$end\n$pop wiberg\n");
    EXPECT_TRUE(qx::lasop(dir.file("control")));
    const auto o = qx::popop(dir.file("control"), orb, 2, out);
    EXPECT_TRUE(o.asym && o.loewdin);
    EXPECT_FALSE(o.wiberg); // after $end
    dir.write("control2", "$prop\n$end\n");
    const auto p = qx::popop(dir.file("control2"), orb, 2, out);
    EXPECT_TRUE(p.mulliken && p.brutto);
    dir.write("control3", "$pop\n");
    EXPECT_THROW(qx::popop(dir.file("control3"), orb, 2, out), qx::fatal);
}

// ---- tables ----

// The tables of water in STO-3G line by line in their layouts: heading (/,/,/,1x,a), (18x,a), (1x,a,/);
// the threshold line (1x,a,f10.6); rows (i6,a4,6f10.5) and the moment lines (a,2f20.6).
TEST(PopTables, WaterMullikenTableLineByLine) {
    const auto x = analyse("h2o_sto3g", "$pop overlap");
    const auto L = lines_of(x.out);
    const std::string rule = " " + std::string(78, '=');
    const std::vector<std::string> head = {
        "",
        "",
        "",
        rule,
        "                  MULLIKEN POPULATION ANALYSIS (CAO-BASIS)",
        rule,
        "",
        "         BRUTTO POPULATIONS  ",
        "",
        "        values displayed are larger than   0.010000",
        "",
        "",
        " atomic populations from total density:",
        "",
        " atom      charge    n(s)      n(p)      n(d)      n(f)      n(g)"};
    ASSERT_GE(L.size(), head.size() + 3);
    for (std::size_t k = 0; k < head.size(); ++k)
        EXPECT_EQ(L[k], head[k]) << k;
    EXPECT_EQ(L[15].substr(0, 20), "     1o     -0.36540");
    EXPECT_EQ(L[15].size(), 40u); // charge, n(s), n(p)
    EXPECT_EQ(L[16].substr(0, 20), "     2h      0.18270");
    EXPECT_EQ(L[16].size(), 30u); // charge, n(s)
    EXPECT_EQ(L[18], "");
    EXPECT_EQ(L[19], " moments (from total density versus population analysis)");
    EXPECT_EQ(L[20].substr(0, 12), " <charge> = ");
    EXPECT_EQ(L[20].size(), 52u);
    // the pair lines (i6,a4,i6,a4,f10.5), the net population of O first
    const auto at = x.out.find(" Atomic Overlap Matrix:\n\n");
    ASSERT_NE(at, std::string::npos) << x.out;
    const auto pairs = lines_of(x.out.substr(at));
    EXPECT_EQ(pairs[2].substr(0, 20), "     1o        1o   ");
    EXPECT_EQ(pairs[2].size(), 30u);
    EXPECT_EQ(pairs[3].substr(0, 20), "     2h        1o   ");
}

TEST(PopTables, ComponentLinesAndExplanationOfTheCartesianAnalysis) {
    const auto x = analyse("h2co", "$pop lall");
    EXPECT_NE(x.out.find("\n       Analysis is done for cartesian functions (CAOs)\n\n"
                         "       sequence of contributions:\n"
                         "     p:  x   y   z \n"
                         "     d: xx  yy  zz  xy  xz  yz \n\n"),
              std::string::npos)
        << x.out;
    const auto y = analyse("h2co", "$pop lall AO");
    EXPECT_NE(y.out.find("               d1 = -xx-yy+2zz    \n               d2 = xz            \n"),
              std::string::npos)
        << y.out;
    // a component line: 7 blanks, the letter, ":" and the components in 7.3
    const auto L = lines_of(x.out);
    bool found = false;
    for (const auto& l : L)
        if (l.rfind("       p:", 0) == 0) {
            found = true;
            EXPECT_EQ(l.size(), 9u + 3 * 7) << l;
        }
    EXPECT_TRUE(found);
}

// Water def2-QZVP has f and g functions on oxygen: the explanation of the spherical components runs over p,
// d and f (3, 5 and 7 lines, g is not explained), and the oxygen row of the charge table has its six
// numbers, the charge and n(s) to n(g).
TEST(PopTables, ExplanationOfTheSphericalAnalysisStopsAtFAndTheTableShowsG) {
    const auto x = analyse("../../qx2molden/h2o_qzvp", "$pop lall AO");
    EXPECT_NE(x.out.find("\n       Analysis is done for spherical harmonic functions (AOs)\n\n"
                         "       explanation of symbols (normalization constant omitted):\n\n"
                         "               p1 = x             \n"),
              std::string::npos)
        << x.out;
    EXPECT_NE(x.out.find("               d5 = xx-yy         \n\n"
                         "               f1 = 2zzz-3xxz-3yyz\n"),
              std::string::npos)
        << x.out;
    EXPECT_NE(x.out.find("               f7 = yyy-3xxy      \n\n"), std::string::npos) << x.out;
    EXPECT_EQ(x.out.find("               g1 = "), std::string::npos) << x.out;
    const auto L = lines_of(x.out);
    const auto head =
        std::find(L.begin(), L.end(), " atom      charge    n(s)      n(p)      n(d)      n(f)      n(g)");
    ASSERT_NE(head, L.end()) << x.out;
    ASSERT_GT(L.end() - head, 2);
    EXPECT_EQ(head[2].substr(0, 10), "     1o   ") << head[2];
    EXPECT_EQ(head[2].size(), 10u + 6 * 10) << head[2];
}

TEST(PopTables, UnrestrictedRunPrintsTheSpinTable) {
    const auto x = analyse("ch3", "$pop mulliken AO");
    EXPECT_NE(x.out.find("\n Unpaired electrons from D(alpha)-D(beta)\n\n atom      total     n(s)"),
              std::string::npos)
        << x.out;
}

// The overlap matrix and the threshold line come with the first table that asks for them only (the table
// printer clears both switches). The pairs of the total density need both atoms selected, those of the
// spin density only the first; a value equal to the threshold is not shown.
TEST(PopTables, OverlapListingsSelectAtomsAndAppearOnce) {
    const qx::calculation c = qx::load_calculation(pop_calculation("h2o_sto3g").string());
    const auto lay = qx::make_pop_layout(c, false);
    const std::vector<double> shell(std::size_t(lay.ncomp), 0.0);
    // pairs (1,1) (2,1) (2,2) (3,1) (3,2) (3,3); (3,3) sits on the threshold
    const std::vector<double> pair = {0.11, 0.21, 0.22, 0.31, 0.32, 0.05},
                              spin = {0.61, 0.62, 0.63, 0.64, 0.65, 0.66};
    qx::popout_input in;
    in.lay = &lay;
    in.mol = &c.mol;
    in.ndens = 2;
    in.shell = {&shell, &shell};
    in.pair = {&pair, &spin};
    in.threshold = 0.05;
    in.atom_selection = {1, 0, 1};
    bool overlap = true, first = true;
    std::ostringstream o1, o2;
    qx::popout(in, overlap, first, o1);
    EXPECT_FALSE(overlap);
    EXPECT_FALSE(first);
    const std::string s = o1.str();
    EXPECT_EQ(s.rfind("\n        values displayed are larger than   0.050000\n\n", 0), 0u) << s;
    const auto at = s.find("\n Atomic Overlap Matrix:\n\n");
    const auto spin_at = s.find("\n Atomic Overlap Matrix from D(alpha)-D(beta):\n\n");
    ASSERT_NE(at, std::string::npos) << s;
    ASSERT_NE(spin_at, std::string::npos) << s;
    const auto pair_lines = [&](std::size_t from, std::size_t to) {
        std::vector<std::string> l;
        for (const auto& x : lines_of(s.substr(from, to - from)))
            if (x.size() == 30) l.push_back(x.substr(0, 20) + "|" + x.substr(20));
        return l;
    };
    EXPECT_EQ(pair_lines(at, spin_at), (std::vector<std::string>{"     1o        1o   |   0.11000",
                                                                 "     3h        1o   |   0.31000"}));
    EXPECT_EQ(
        pair_lines(spin_at, s.size()),
        (std::vector<std::string>{"     1o        1o   |   0.61000", "     3h        1o   |   0.64000",
                                  "     3h        2h   |   0.65000", "     3h        3h   |   0.66000"}));
    qx::popout(in, overlap, first, o2);
    EXPECT_EQ(o2.str().find("Atomic Overlap Matrix"), std::string::npos);
    EXPECT_EQ(o2.str().find("values displayed"), std::string::npos);
}

// The headings of the three steps in their order and layouts: bond indices and Mulliken with an empty line
// after the closing rule, the Loewdin heading with its trailing blank and no empty line of its own; the net
// table first with threshold 0 (the threshold line appears once, before it), then the gross table.
TEST(PopTables, HeadingsOfBondIndicesNetGrossAndLoewdinTables) {
    const auto x = analyse("h2o_sto3g", "$pop wiberg loewdin mulliken netto brutto thrpl=0.02");
    const std::string rule = " " + std::string(78, '=');
    const auto block = [&](const std::string& title, bool empty_after) {
        return "\n\n\n" + rule + "\n" + std::string(18, ' ') + title + "\n" + rule + "\n" +
               (empty_after ? "\n" : "");
    };
    const std::string& s = x.out;
    const auto wib = s.find(block("WIBERG BOND INDICES (CAO-BASIS)", true) + " Number of electrons:");
    const auto mul =
        s.find(block("MULLIKEN POPULATION ANALYSIS (CAO-BASIS)", true) +
               "          NETTO POPULATIONS  \n\n        values displayed are larger than   0.000000\n");
    const auto gross = s.find("\n         BRUTTO POPULATIONS  \n\n atomic populations from total density:");
    const auto low = s.find(block("LOEWDIN POPULATION ANALYSIS (CAO-BASIS) ", false) +
                            "\n atomic populations from total density:");
    ASSERT_NE(wib, std::string::npos) << s;
    ASSERT_NE(mul, std::string::npos) << s;
    ASSERT_NE(gross, std::string::npos) << s;
    ASSERT_NE(low, std::string::npos) << s;
    EXPECT_LT(wib, mul);
    EXPECT_LT(mul, gross);
    EXPECT_LT(gross, low);
    std::size_t lines = 0;
    for (std::size_t p = s.find("values displayed"); p != std::string::npos;
         p = s.find("values displayed", p + 1))
        ++lines;
    EXPECT_EQ(lines, 1u) << s;
}

// An orbital list from one $pop line and "loewdin" on a later one: the Mulliken step is off, so the first
// table printed is that of the orbital; the threshold line (with thrpl) opens it, and the Loewdin table
// after it has none.
TEST(PopTables, ThresholdLineOpensTheOrbitalTablesWhenTheyComeFirst) {
    const scratch_dir dir(pop_calculation("h2o_sto3g"));
    const qx::calculation c = qx::load_calculation(dir.path().string());
    const qx::density_sets d = qx::analysis_densities(c);
    qx::pop_options o;
    o.atom_selection.assign(std::size_t(c.mol.natoms), 1);
    std::ostringstream out;
    qx::popop0("$pop mo 5 thrpl=0.02", o, qx::pop_orbitals_of(c), c.mol.natoms, out);
    qx::popop0("$pop loewdin", o, qx::pop_orbitals_of(c), c.mol.natoms, out);
    ASSERT_TRUE(o.mo && o.loewdin && !o.mulliken);
    qx::mullow(c, o, d, 1, std::array<double, 35>{}, 0, out);
    const std::string s = out.str();
    const auto mo = s.find(" MULLIKEN BRUTTO POPULATIONS FOR SELECTED MOS:\n\n");
    const auto line = s.find("\n        values displayed are larger than   0.020000\n\n atom      total");
    const auto low = s.find("LOEWDIN POPULATION ANALYSIS (CAO-BASIS) ");
    ASSERT_NE(mo, std::string::npos) << s;
    ASSERT_NE(line, std::string::npos) << s;
    ASSERT_NE(low, std::string::npos) << s;
    EXPECT_LT(mo, line);
    EXPECT_LT(line, low);
    EXPECT_EQ(s.find("values displayed", s.find("values displayed") + 1), std::string::npos) << s;
}

TEST(PopTables, WibergRefusedForADensityOfMixedOccupations) {
    const auto x = analyse("h2o_sto3g", "$pop wiberg mulliken", 3);
    EXPECT_NE(x.out.find("\n ----------------------------------------------------\n"
                         " For calculation of Wiberg indices it is required, \n"),
              std::string::npos);
    EXPECT_TRUE(x.r.wiberg.empty());
    EXPECT_FALSE(x.r.mulliken_charges.empty());
}

TEST(PopTables, OrbitalResolvedPopulationsAddUpToTwoPerOrbital) {
    // the mo list (energy order 5-6: the HOMO 1b1 and the LUMO 4a1) overwrites the mosum list for both parts
    const auto x = analyse("h2o_sto3g", "$pop mulliken thrpl=0 mosum 1-5 mo 5-6");
    EXPECT_NE(x.out.find(" MULLIKEN BRUTTO POPULATIONS FOR SELECTED MOS:\n\n"), std::string::npos);
    const auto L = lines_of(x.out);
    int tables = 0;
    for (std::size_t k = 0; k < L.size(); ++k) {
        if (L[k].rfind("     1b1       energy/a.u.:", 0) != 0 &&
            L[k].rfind("     4a1       energy/a.u.:", 0) != 0)
            continue;
        ++tables;
        ASSERT_EQ(L[k + 1].substr(0, 16), " atom      total") << L[k + 1];
        double total = 0;
        for (std::size_t r = k + 2; r < L.size() && !L[r].empty(); ++r)
            total += std::stod(L[r].substr(10, 10));
        EXPECT_NEAR(total, 2.0, 2e-5) << L[k];
    }
    EXPECT_EQ(tables, 2);
    const auto sum = x.out.find(
        " SUM OF MULLIKEN BRUTTO POPULATIONS FOR SELECTED MOS:\n\n   orbital         energy/a.u.\n");
    ASSERT_NE(sum, std::string::npos) << x.out;
    const auto S = lines_of(x.out.substr(sum));
    EXPECT_EQ(S[3].substr(0, 16), "     4a1        ");
    // the orbital lines end with an empty list-directed record (one blank) before the table
    std::size_t k = 3;
    while (k < S.size() && S[k].rfind("     ", 0) == 0)
        ++k;
    ASSERT_LT(k + 1, S.size());
    EXPECT_EQ(k, 5u);
    EXPECT_EQ(S[k], " ");
    EXPECT_EQ(S[k + 1].substr(0, 16), " atom      total");
}

// Two spin sets: every listed orbital counts with one electron; the sum table holds alpha + beta and the
// table after it alpha - beta, so their totals are the listed orbitals of both spins and their difference.
TEST(PopTables, SumOfListedOrbitalsOfTwoSpinSetsSplitsIntoTotalAndUnpaired) {
    const auto x = analyse("ch3", "$pop mulliken thrpl=0 mosum 1-7");
    const qx::calculation& c = x.c;
    ASSERT_TRUE(c.occ.uhf);
    const i64 nmo = c.nsao_total;
    double listed[2] = {0, 0};
    for (i64 s = 0; s < 2; ++s) {
        i64 j = 0;
        for (std::size_t g = 0; g < c.nsao.size(); ++g)
            for (i64 i = 0; i < c.nsao[g]; ++i, ++j)
                if (x.o.mo_selection[std::size_t(s * nmo + j)] == 1) listed[s] += double(c.group.irdim[g]);
    }
    ASSERT_GT(listed[0], listed[1]); // the radical's extra alpha orbital is among the lowest seven
    const auto sum = x.out.find(
        " SUM OF MULLIKEN BRUTTO POPULATIONS FOR SELECTED MOS:\n\n   orbital  spin   energy/a.u.\n");
    ASSERT_NE(sum, std::string::npos) << x.out;
    const auto L = lines_of(x.out.substr(sum));
    const auto table_total = [&](std::size_t from) {
        std::size_t k = from;
        while (k < L.size() && L[k].rfind(" atom      total", 0) != 0)
            ++k;
        EXPECT_LT(k, L.size());
        double total = 0;
        for (std::size_t r = k + 1; r < L.size() && !L[r].empty(); ++r)
            total += std::stod(L[r].substr(10, 10));
        return std::pair{total, k};
    };
    const auto [both, at] = table_total(3);
    EXPECT_NEAR(both, listed[0] + listed[1], 1e-4);
    std::size_t u = at;
    while (u < L.size() && L[u] != " Unpaired electrons from D(alpha)-D(beta):")
        ++u;
    ASSERT_LT(u, L.size()) << x.out.substr(sum);
    EXPECT_TRUE(L[u + 1].empty());
    EXPECT_NEAR(table_total(u).first, listed[0] - listed[1], 1e-4);
}

// The orbital lists of $pop mo print what the density of each listed orbital gives through the population
// analysis: the populations come from one product of the overlap with all listed orbitals, the lines
// must stay those of the packed density of each orbital (closed shells in C2v, ammonia in C3v with its e
// orbitals and in C3, whose e orbitals are the two real components of a complex pair in one block, an
// unrestricted radical).
TEST(PopTables, OrbitalListsPrintThePopulationsOfEachOrbitalDensity) {
    for (const char* name : {"h2o_sto3g", "nh3_c3v", "nh3_c3", "../point_groups/ch4_td", "ch3"}) {
        SCOPED_TRACE(name);
        const auto x = analyse(name, "$pop mulliken thrpl=0 mo 1-6");
        const qx::calculation& c = x.c;
        const qx::pop_layout lay = qx::make_pop_layout(c, false);
        const std::vector<double> S = qx::pop_overlap(c, lay);
        const i64 nspin = c.occ.uhf ? 2 : 1, nmo = c.nsao_total;
        std::ostringstream ref;
        ref << " MULLIKEN BRUTTO POPULATIONS FOR SELECTED MOS:\n\n";
        qx::popout_input in;
        in.lay = &lay;
        in.mol = &c.mol;
        in.mode = 0;
        in.threshold = x.o.thrpl;
        in.lall = x.o.lall;
        in.atom_selection = x.o.atom_selection;
        in.explain = false;
        bool no_overlap = false, first = false;
        int listed = 0;
        for (i64 s = 1; s <= nspin; ++s) {
            const qx::mo_set& set = s == 2 ? c.beta : c.alpha;
            i64 j = 0;
            for (std::size_t g = 0; g < c.nsao.size(); ++g)
                for (i64 i = 1; i <= c.nsao[g]; ++i, ++j) {
                    if (x.o.mo_selection[std::size_t((s - 1) * nmo + j)] != 1) continue;
                    ++listed;
                    ref << qx::fstr("(2x,i4,a4,2x,a1,2x,a12,f15.7)", i, c.irreps[g],
                                    nspin == 1 ? " "
                                    : s == 1   ? "a"
                                               : "b",
                                    "energy/a.u.:", set.energy[std::size_t(j)]);
                    std::vector<double> electrons(std::size_t(nmo), 0.0);
                    electrons[std::size_t(j)] = double(3 - nspin);
                    const auto packed = qx::sao_to_cartesian_density(c, qx::sao_density(c, set, electrons));
                    const auto p =
                        qx::mkqmul(lay, S, qx::pop_density_from_packed(c, lay, packed.data()), false);
                    in.shell = {&p.shell};
                    in.pair = {&p.pair};
                    qx::popout(in, no_overlap, first, ref);
                }
        }
        EXPECT_EQ(listed, 6);
        const std::size_t at = x.out.find(" MULLIKEN BRUTTO POPULATIONS FOR SELECTED MOS:");
        ASSERT_NE(at, std::string::npos) << x.out;
        EXPECT_EQ(x.out.substr(at, ref.str().size()), ref.str());
    }
}

// ---- densities of states ----

TEST(DensityOfStates, OneOrbitalIntegratesToItsWeightWithinThreeWidths) {
    const qx::calculation c = qx::load_calculation(pop_calculation("h2_sto3g").string());
    const auto lay = qx::make_pop_layout(c, false);
    qx::pop_orbitals orb = qx::pop_orbitals_of(c);
    std::vector<i64> sel(std::size_t(orb.nmo), 0);
    sel[0] = 1;
    auto g = qx::dosdef(orb, "$pop dos width=0.01 range=-1.2,0.2 points=14000", sel);
    std::vector<double> block(std::size_t(lay.ncomp), 0.0);
    block[0] = 1.5;
    block[std::size_t(lay.offset[1])] = 0.5;
    qx::dossum(g, lay, block, {}, -0.6, 1);
    double area = 0, s = 0;
    for (i64 k = 0; k < g.npoints; ++k) {
        area += g.dos[std::size_t(5 * k)] * g.step;
        s += g.dos[std::size_t(5 * k + 1)] * g.step;
    }
    EXPECT_NEAR(area, 0.9995 * 2.0, 2e-4);
    EXPECT_NEAR(s, 0.9995 * 2.0, 2e-4);
    // a range given high to low runs the grid downwards with a negative step: no point lies within reach
    // of the orbital, where a window cut to zero width would put its Gaussian on one point
    auto down = qx::dosdef(orb, "$pop dos range=0.2,-1.2 points=100", sel);
    EXPECT_LT(down.step, 0.0);
    qx::dossum(down, lay, block, {}, 0.2 + 30.5 * down.step, 1);
    EXPECT_TRUE(std::all_of(down.dos.begin(), down.dos.end(), [](double v) { return v == 0.0; }));
    // default grid: lowest flagged energy - 3w to highest + 3w, ten points per width
    const auto d = qx::dosdef(orb, "$pop dos", sel);
    EXPECT_NEAR(d.emin, orb.energy_alpha[0] - 3 * double(0.01f), 1e-12);
    EXPECT_EQ(d.npoints, 60);
}

// One orbital per spin, at -0.5 and -0.4 hartree: the smallest grid a DOS can have.
qx::pop_orbitals one_orbital_two_spins() {
    qx::pop_orbitals orb;
    orb.nmo = 1;
    orb.nspin = 2;
    orb.energy_alpha = {-0.5};
    orb.energy_beta = {-0.4};
    return orb;
}

// The values after width=, points= and moene as list-directed input takes them: a repeat, a closing slash
// and a null value (the default stands).
TEST(DensityOfStates, ReadsTheListFormsOfItsValues) {
    const qx::pop_orbitals orb = one_orbital_two_spins();
    const struct {
        const char* text;
        double width;
        i64 points;
    } cases[] = {
        {"$pop dos width=2*0.02 points=2*100", 0.02, 100},
        {"$pop dos width=0.02/ points=100/", 0.02, 100},
        {"$pop dos width=, points=100", double(0.01f), 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto g = qx::dosdef(orb, c.text, {1, 1});
        EXPECT_NEAR(g.emin, -0.5 - 3 * c.width, 1e-12);
        EXPECT_EQ(g.npoints, c.points);
    }
    std::ostringstream out;
    qx::pop_options o;
    qx::popop0("$pop moene 2*-0.45/", o, orb, 1, out);
    EXPECT_EQ(out.str(), " MO energy range  -0.450E+00  -0.450E+00\n");
}

TEST(DensityOfStates, RefusesAGridWithoutPointsAndWritesTheFiles) {
    const qx::pop_orbitals orb = one_orbital_two_spins();
    EXPECT_THROW(qx::dosdef(orb, "$pop dos points=0", {1, 1}), qx::fatal);
    EXPECT_THROW(qx::dosdef(orb, "$pop dos width=0", {1, 1}), qx::fatal);
    const auto g = qx::dosdef(orb, "$pop dos", {1, 1});
    const scratch_dir dir;
    const auto here = fs::current_path();
    fs::current_path(dir.path());
    qx::doswrt(g, "$pop dos");
    fs::current_path(here);
    for (const char* f : {"dos_alpha", "dos_beta", "dos_a+b", "dos_a-b"}) {
        const auto L = lines_of(dir.read(f));
        ASSERT_EQ(i64(L.size()), g.npoints + 2) << f;
        EXPECT_EQ(L[0], "#pop dos");
        EXPECT_EQ(L[1], "#     energy       total           s           p           d");
        EXPECT_EQ(L[2].size(), 78u);
    }
    // no orbital flagged and neither range nor points: an empty grid, the files carry their two header lines
    const auto none = qx::dosdef(orb, "$pop dos", {0, 0});
    EXPECT_EQ(none.npoints, 0);
    fs::current_path(dir.path());
    qx::doswrt(none, "$pop dos");
    fs::current_path(here);
    for (const char* f : {"dos_alpha", "dos_a-b"})
        EXPECT_EQ(lines_of(dir.read(f)).size(), 2u) << f;
}

// One atom with s to g functions (presented basis): g populations count in the total column only. With two
// spin sets the sum and difference files carry the energies of the alpha file and the sum and difference of
// the sets' values; an orbital at -150 hartree neither widens the grid nor reaches it.
TEST(DensityOfStates, GPopulationsEnterTheTotalOnlyAndTheSpinFilesCombineTheSets) {
    qx::pop_layout lay;
    lay.ao = true;
    lay.natoms = 1;
    lay.nl = {5};
    lay.offset = {0, 25};
    lay.ncomp = 25;
    std::vector<double> block(25, 0.0);
    for (i64 L = 1; L <= 5; ++L)
        block[std::size_t(lay.l_offset(L))] = double(L); // s 1, p 2, d 3, f 4, g 5
    qx::pop_orbitals orb;
    orb.nmo = 2;
    orb.nspin = 2;
    orb.energy_alpha = {-0.5, -150.0};
    orb.energy_beta = {-0.4, -150.0};
    auto g = qx::dosdef(orb, "$pop dos", {1, 1, 1, 1});
    const double w = double(0.01f);
    EXPECT_NEAR(g.emin, -0.5 - 3 * w, 1e-12);
    EXPECT_NEAR(g.emin + double(g.npoints) * g.step, -0.4 + 3 * w, 1e-12);
    qx::dossum(g, lay, block, {}, -0.5, 1);
    qx::dossum(g, lay, block, {}, -0.4, 2);
    const auto before = g.dos;
    qx::dossum(g, lay, block, {}, -150.0, 2);
    EXPECT_EQ(g.dos, before);
    // the point nearest the alpha orbital: total 15 = 1 + 2 + 3 + 4 + 5, the columns s..f 1..4
    i64 k = i64(std::lround((-0.5 - g.emin) / g.step));
    const double* v = &g.dos[std::size_t(5 * (k - 1))];
    const double G = g.a * std::exp(g.b * std::pow(g.emin + double(k) * g.step + 0.5, 2));
    EXPECT_NEAR(v[0], 15 * G, 1e-9);
    for (int L = 1; L <= 4; ++L)
        EXPECT_NEAR(v[L], L * G, 1e-9) << L;
    const scratch_dir dir;
    const auto here = fs::current_path();
    fs::current_path(dir.path());
    qx::doswrt(g, "$pop dos   ");
    fs::current_path(here);
    const auto a = lines_of(dir.read("dos_alpha")), b = lines_of(dir.read("dos_beta"));
    const auto sum = lines_of(dir.read("dos_a+b")), diff = lines_of(dir.read("dos_a-b"));
    ASSERT_EQ(i64(sum.size()), g.npoints + 2);
    EXPECT_EQ(sum[0], "#pop dos");
    for (i64 p = 2; p < i64(sum.size()); ++p) {
        std::istringstream la(a[std::size_t(p)]), lb(b[std::size_t(p)]), ls(sum[std::size_t(p)]),
            ld(diff[std::size_t(p)]);
        for (int c = 0; c < 6; ++c) {
            double x, y, s, d;
            la >> x;
            lb >> y;
            ls >> s;
            ld >> d;
            if (c == 0) {
                EXPECT_EQ(s, x);
                EXPECT_EQ(d, x);
            } else {
                EXPECT_NEAR(s, x + y, 2e-5);
                EXPECT_NEAR(d, x - y, 2e-5);
            }
        }
    }
}

// ---- through the analysis driver ----

TEST(PopDriver, TheDriverRunsPopulationsAndTheEspFitFromTheControlFile) {
    const scratch_dir dir(pop_calculation("h2o_sto3g"));
    std::string control = dir.read("control");
    control.insert(control.rfind("$end"), "$pop loewdin mulliken\n$esp_fit\n");
    dir.write("control", control);
    const qx::calculation c = qx::load_calculation(dir.path().string());
    std::ostringstream out;
    const auto here = fs::current_path();
    fs::current_path(dir.path());
    qx::fanal(c, qx::fanal_input{}, out);
    fs::current_path(here);
    const std::string s = out.str();
    const auto mul = s.find("MULLIKEN POPULATION ANALYSIS (CAO-BASIS)");
    const auto low = s.find("LOEWDIN POPULATION ANALYSIS (CAO-BASIS) ");
    const auto esp = s.find("fit of point charges due to electrostatic potential");
    ASSERT_NE(mul, std::string::npos) << s;
    ASSERT_NE(low, std::string::npos);
    ASSERT_NE(esp, std::string::npos);
    EXPECT_LT(mul, low);
    EXPECT_LT(low, esp);
    // the dipole of the charges is compared with the density's, which the driver measured
    EXPECT_NE(s.find(" <z   >   = "), std::string::npos);
}

TEST(PopDriver, PartialWavesFromChargsRipopAndNothingWithoutIt) {
    const qx::calculation c = qx::load_calculation(pop_calculation("h2o_sto3g").string());
    const scratch_dir dir;
    const auto here = fs::current_path();
    fs::current_path(dir.path());
    std::ostringstream none;
    qx::ripop(c.mol, none);
    EXPECT_EQ(none.str(), "");
    dir.write("chargs.ripop", "8.5 0.1 0.2\n 0.3 extra\n0.75,0,0,0.05 9 9\n0.75 0 0 -0.05\n");
    std::ostringstream out, again;
    qx::ripop(c.mol, out);
    const bool kept = fs::exists("chargs.ripop");
    // the file has been used up: a second call finds nothing
    qx::ripop(c.mol, again);
    fs::current_path(here);
    EXPECT_FALSE(kept);
    EXPECT_EQ(again.str(), "");
    const auto L = lines_of(out.str());
    ASSERT_EQ(L.size(), 11u) << out.str();
    EXPECT_EQ(L[2], "          AUXILIARY PARTIAL WAVE DECOMOSITION");
    EXPECT_EQ(L[8], "   1o     -0.50000   0.10000   0.20000   0.30000");
    EXPECT_EQ(L[9], "   2h      0.25000   0.00000   0.00000   0.05000");
    EXPECT_EQ(L[10], "   3h      0.25000   0.00000   0.00000  -0.05000");
}

} // namespace

// A Fortran writer puts a D before the exponent: the numbers are read as a free-format read takes them.
TEST(PopDriver, PartialWavesReadNumbersWithAnExponentLetterD) {
    const qx::calculation c = qx::load_calculation(pop_calculation("h2o_sto3g").string());
    const scratch_dir dir;
    const auto here = fs::current_path();
    fs::current_path(dir.path());
    dir.write("chargs.ripop", "0.85D1 1.0D-1 0 0\n0.75d0 0 0 0\n0.75 0 0 -5.0D-2\n");
    std::ostringstream out;
    try {
        qx::ripop(c.mol, out);
    } catch (...) {
        fs::current_path(here);
        throw;
    }
    fs::current_path(here);
    const auto L = lines_of(out.str());
    ASSERT_EQ(L.size(), 11u) << out.str();
    EXPECT_EQ(L[8], "   1o     -0.50000   0.10000   0.00000   0.00000");
    EXPECT_EQ(L[10], "   3h      0.25000   0.00000   0.00000  -0.05000");
}

// The orbital lists of ammonia do not depend on the point group it is run in: in C3, whose e orbitals are
// the two real components of a complex pair in one block, and in C3v, whose e level lists its partners
// together, every listed orbital shares its hydrogen population equally among the three hydrogens, and
// each level gives every atom the same share of its electrons in both groups.
TEST(PopTables, OrbitalListsOfAmmoniaAreTheSameInC3AndC3v) {
    // per level (energy to 1e-6): the populations of atoms 1..4 summed over its listed orbitals
    const auto levels = [](const char* name) {
        const auto x = analyse(name, "$pop mulliken thrpl=0 mo 1-5");
        std::map<long long, std::vector<double>> sum;
        std::istringstream in(x.out.substr(x.out.find(" MULLIKEN BRUTTO POPULATIONS FOR SELECTED MOS:")));
        std::string line;
        long long level = 0;
        std::vector<double> block;
        const auto close = [&] {
            if (block.size() != 4) return;
            EXPECT_NEAR(block[1], block[2], 2e-5) << name << " level " << level;
            EXPECT_NEAR(block[1], block[3], 2e-5) << name << " level " << level;
            auto& t = sum[level];
            t.resize(4, 0.0);
            for (int a = 0; a < 4; ++a)
                t[std::size_t(a)] += block[std::size_t(a)];
            block.clear();
        };
        while (std::getline(in, line)) {
            if (const auto e = line.find("energy/a.u.:"); e != std::string::npos) {
                close();
                block.clear();
                level = std::llround(std::stod(line.substr(e + 12)) * 1e6);
            } else {
                // an atom row: number and symbol ("2h"), then the total
                std::istringstream row(line);
                std::string atom;
                double total = 0.0;
                if (row >> atom >> total && !atom.empty() && std::isdigit(static_cast<unsigned char>(atom[0])) &&
                    std::isalpha(static_cast<unsigned char>(atom.back())))
                    block.push_back(total);
            }
        }
        close();
        return sum;
    };
    const auto c3 = levels("nh3_c3"), c3v = levels("nh3_c3v");
    ASSERT_EQ(c3.size(), 4u); // the occupied levels 1a, 2a, 3a and 1e, each listed in C3v as well
    for (const auto& [level, pops] : c3) {
        ASSERT_TRUE(c3v.count(level)) << level;
        const auto& other = c3v.at(level);
        const double n1 = pops[0] + 3 * pops[1], n2 = other[0] + 3 * other[1];
        for (int a = 0; a < 4; ++a)
            EXPECT_NEAR(pops[std::size_t(a)] / n1, other[std::size_t(a)] / n2, 2e-5) << level << " atom " << a + 1;
    }
}

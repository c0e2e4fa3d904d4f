// D2 dispersion: element lookup, parameter set-up and its printed block, energy against psi4 1.3.2's
// libdisp, gradient and Hessian against differences; the dispatch's selection and energy lines.
#include "dftlib/dispersion.hpp"
#include "dftlib/dispersion_d4.hpp"
#include "temp_control.hpp"
#include "utilib/constants.hpp"
#include "utilib/quit.hpp"
#include "utilib/text.hpp"

#include <gtest/gtest.h>
#include <iostream>

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace qx;
using i64 = std::int64_t;

// Checks the D2 dispersion correction and the dispatch that picks D2, D3 or D4 from the control
// keywords. keywords() turns group lines into a vcontrol, setup() has predsp derive radii, C6
// values, damping exponent and scale factor from it, and energy() and gradient() pass these on to
// nucdsp, so setup comes first and the old flag has to match in both steps. Energies are compared
// with reference values and closed formulas, derivatives with central differences of the order
// below. The dispatch tests go through adddsp, with small backends in place of the D3 library
// where its calls matter.
vcontrol keywords(std::initializer_list<const char*> lines) {
    vcontrol v;
    virtualcontrol::init_vcontrol(v);
    // found tells whether the line was taken as a known group; a misspelt keyword fails here
    // instead of silently testing a run without it.
    for (const char* l : lines) {
        bool found = false;
        virtualcontrol::read_vcontrol(v, l, found);
        EXPECT_TRUE(found) << l;
    }
    return v;
}

// xyz holds x, y, z of one atom after another in bohr, and a charge of 0 marks a ghost atom. n()
// counts the symbols alone, so the three vectors have to be resized together.
struct molecule {
    std::vector<std::string> symbols;
    std::vector<double> xyz, charge;
    i64 n() const { return static_cast<i64>(symbols.size()); }
};

// The T-shaped ethene-ethyne dimer of tests/data/disp/d2_psi4.py, converted to bohr with psi4's factor.
molecule ethene_ethyne() {
    const double a[10][3] = {{-0.6695, 0, 0},       {0.6695, 0, 0},      {-1.2321, 0.9289, 0},
                             {-1.2321, -0.9289, 0}, {1.2321, 0.9289, 0}, {1.2321, -0.9289, 0},
                             {0, 0, 2.4},           {0, 0, 3.462},       {0, 0, 4.665},
                             {0, 0, 5.727}};
    // The first six atoms are ethene in the plane z = 0, the last four ethyne along z, with the
    // hydrogen of atom 6 (counted from 0) pointing at ethene.
    const char* sym[10] = {"c", "c", "h", "h", "h", "h", "h", "c", "c", "h"};
    molecule m;
    for (int i = 0; i < 10; ++i) {
        m.symbols.emplace_back(sym[i]);
        m.charge.push_back(sym[i][0] == 'c' ? 6.0 : 1.0);
        for (double x : a[i])
            m.xyz.push_back(x / bohr_angstrom_2014);
    }
    return m;
}

// Parameters from predsp, needed together by nucdsp. s is the scale factor with its sign turned,
// so a user value of 0.9 is stored as -0.9 and the energy comes out negative.
struct d2_setup {
    std::vector<double> r0, c6;
    double d = 0, s = 0;
    std::string printed;
};

// The 0 is the derivative order that predsp prints in its block; it stays 0 even when the result
// later goes into a gradient or Hessian. predsp takes no coordinates, so one result serves
// displaced copies of the same molecule.
d2_setup setup(const molecule& m, i64 nfun, const vcontrol& kw, bool old = false, bool dft = true) {
    d2_setup p;
    testing::internal::CaptureStdout();
    predsp(m.symbols, m.n(), p.r0, p.c6, p.d, p.s, 0, dft, nfun, kw, old, std::cout);
    p.printed = testing::internal::GetCapturedStdout();
    return p;
}

// Order 0: the energy alone, with null for both derivative arrays. e starts at 0 so that the
// result is the correction itself, since nucdsp can add to what it is given, as the Hessian test
// shows.
double energy(const molecule& m, const d2_setup& p, bool old = false) {
    double e = 0;
    nucdsp(m.xyz.data(), m.charge.data(), p.r0.data(), p.c6.data(), m.n(), 0, p.d, p.s, e, nullptr, nullptr,
           old, std::cout);
    return e;
}

// Order 1: three components for each atom, laid out like xyz. The array starts zeroed and the
// energy computed along with it is dropped.
std::vector<double> gradient(const molecule& m, const d2_setup& p, bool old = false) {
    std::vector<double> g(m.xyz.size());
    double e = 0;
    nucdsp(m.xyz.data(), m.charge.data(), p.r0.data(), p.c6.data(), m.n(), 1, p.d, p.s, e, g.data(), nullptr,
           old, std::cout);
    return g;
}

TEST(Elem, SymbolsToAtomicNumbers) {
    // Leading blanks and text after a blank are skipped, so "  c" and "hg  1" work, but capitals
    // are not accepted: "C" and "cL" give 0. Some elements are not known, as es, no and lr show,
    // while xx and cb are symbols with numbers of their own, 99 and 102.
    const std::pair<const char*, i64> cases[] = {
        {"  c", 6},  {"C", 0},    {"es", 0},   {"xx", 99}, {"h", 1},  {"cl      ", 17},
        {"fm", 100}, {"md", 101}, {"cb", 102}, {"cf", 98}, {"", 0},   {"hg  1", 80},
        {"u", 92},   {"rn", 86},  {"no", 0},   {"lr", 0},  {"cL", 0}, {"q", 0}};
    for (const auto& [sym, z] : cases) {
        i64 got = -1;
        elem(sym, got);
        EXPECT_EQ(got, z) << "'" << sym << "'";
    }
}

// psi4 1.3.2 libdisp "d2" (tests/data/disp/d2_psi4.out).
TEST(D2, EnergyAgainstPsi4) {
    const vcontrol kw = keywords({"$disp"});
    const molecule dimer = ethene_ethyne();
    EXPECT_NEAR(energy(dimer, setup(dimer, 9, kw)), -4.811844775158e-03, 1e-8); // b3-lyp, s6 1.05
    EXPECT_NEAR(energy(dimer, setup(dimer, 6, kw)), -3.437031982255e-03, 1e-8); // pbe, s6 0.75

    molecule cc{{"c", "c"}, {0, 0, 0, 0, 0, 3.0}, {6, 6}};
    const double e = energy(cc, setup(cc, 9, kw));
    EXPECT_NEAR(e, -5.047335130336e-06, 1e-8); // psi4 converts with its own constants
    // Both atoms are carbon, so sqrt(C6i*C6j) is just C6: 1.75 / 0.05765 = 30.35. The radius sum
    // is 2.904 / 0.52918 = 5.488 bohr, so at 3.0 bohr the exponent is 9.07 and the damping factor
    // about 1.15e-4; -1.05 * 30.35 / 729 times that gives -5.05e-6.
    const double c6ij = 1.75 / 0.057652579814737946, r0ij = 1.1 * 2 * 1.32 / 0.5291772083;
    const double closed = -1.05 * c6ij / (std::pow(3.0, 6) * (1 + std::exp(-20 * (3.0 / r0ij - 1))));
    // The formula uses the same constants as the code, so the tolerance can be far tighter than
    // against psi4.
    EXPECT_NEAR(e, closed, 1e-15);
}

TEST(D2, GradientIsTheDerivativeOfTheEnergy) {
    const vcontrol kw = keywords({"$disp"});
    const molecule dimer = ethene_ethyne();
    for (bool old : {false, true}) {
        // The older set uses functional 6 because predsp refuses 9 there.
        const d2_setup p = setup(dimer, old ? 6 : 9, kw, old);
        const std::vector<double> g = gradient(dimer, p, old);
        const double h = 1e-4;
        for (std::size_t i = 0; i < g.size(); ++i) {
            molecule a = dimer, b = dimer;
            a.xyz[i] += h;
            b.xyz[i] -= h;
            EXPECT_NEAR(g[i], (energy(a, p, old) - energy(b, p, old)) / (2 * h), 1e-7) << i << " old " << old;
        }
    }
    // psi4's own gradient of the b3-lyp energy, first carbon and the ethyne hydrogen
    const std::vector<double> g = gradient(dimer, setup(dimer, 9, kw));
    // Index 3 * atom + axis: 0 and 2 are x and z of atom 0, and 20 = 3 * 6 + 2 is z of atom 6.
    EXPECT_NEAR(g[0], 6.168844443742e-04, 1e-9);
    EXPECT_NEAR(g[2], -9.405729542454e-05, 1e-9);
    EXPECT_NEAR(g[20], 4.066452784027e-04, 1e-9);
}

// Order 2 adds the energy to the value passed in and fills every block with the exact second derivative,
// so that it equals central differences of the gradient.
TEST(D2, HessianIsTheDerivativeOfTheGradient) {
    const vcontrol kw = keywords({"$disp"});
    molecule m = ethene_ethyne();
    // Keeps the first five atoms, two carbons and three hydrogens. All three vectors shrink, since
    // nucdsp gets raw pointers and the count from symbols.
    m.symbols.resize(5);
    m.xyz.resize(15);
    m.charge.resize(5);
    m.xyz[1] += 0.3; // no symmetry left to hide a sign error
    for (bool old : {false, true}) {
        const d2_setup p = setup(m, 2, kw, old);
        const auto n = static_cast<std::size_t>(m.n());
        // Only blocks with k <= i are stored, each 3 by 3: five atoms give 15 blocks and 135
        // values.
        std::vector<double> hess(9 * n * (n + 1) / 2, 0.0);
        double e = 1.5;
        testing::internal::CaptureStdout();
        nucdsp(m.xyz.data(), m.charge.data(), p.r0.data(), p.c6.data(), m.n(), 2, p.d, p.s, e, nullptr,
               hess.data(), old, std::cout);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), " I compute the hessian only\n");
        EXPECT_NEAR(e, 1.5 + energy(m, p, old), 1e-15);
        const double h = 1e-4;
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t k = 0; k <= i; ++k)
                for (std::size_t b = 0; b < 3; ++b) {
                    molecule up = m, dn = m;
                    up.xyz[3 * k + b] += h;
                    dn.xyz[3 * k + b] -= h;
                    const std::vector<double> gu = gradient(up, p, old), gd = gradient(dn, p, old);
                    for (std::size_t a = 0; a < 3; ++a) {
                        const double fd = (gu[3 * i + a] - gd[3 * i + a]) / (2 * h);
                        // Block (i, k) starts at 9 * (i(i+1)/2 + k); row a belongs to atom i,
                        // whose gradient is read, and column b to atom k, which is moved. For i =
                        // 2, k = 1 the block starts at 9 * (3 + 1) = 36, and a = 1, b = 2 gives
                        // 41.
                        const double an = hess[9 * (i * (i + 1) / 2) + 9 * k + 3 * a + b];
                        EXPECT_NEAR(an, fd, 1e-7 + 1e-6 * std::abs(fd)) << i << k << a << b << " old " << old;
                    }
                }
    }
}

TEST(D2, OlderSetAndPairsWithoutNuclei) {
    const vcontrol kw = keywords({"$olddisp"});
    // older combination rule 2 c6i c6j / (c6i + c6j), radius scale 1.22, d = 23
    molecule ch{{"c", "h"}, {0, 0, 0, 0, 0, 4.0}, {6, 1}};
    const d2_setup p = setup(ch, 6, kw, true);
    EXPECT_EQ(p.d, 23.0);
    EXPECT_EQ(p.s, -0.7);
    // In the table's units the harmonic rule gives 2 * 1.65 * 0.16 / 1.81 = 0.2917, or 5.06 in
    // atomic units; the radius sum is 1.22 * 2.23 / 0.52918 = 5.14 bohr.
    const double c6c = 1.65 / 0.057652579814737946, c6h = 0.16 / 0.057652579814737946;
    const double c6ij = 2 * c6c * c6h / (c6c + c6h), r0ij = 1.22 * (1.32 + 0.91) / 0.5291772083;
    EXPECT_NEAR(energy(ch, p, true),
                -0.7 * c6ij / (std::pow(4.0, 6) * (1 + std::exp(-23 * (4.0 / r0ij - 1)))), 1e-15);
    // a ghost atom (charge 0) takes part in no pair; a single atom has no energy
    molecule ghost{{"c", "c", "c"}, {0, 0, 0, 0, 0, 4.0, 0, 0, 2.0}, {6, 6, 0}};
    molecule pair{{"c", "c"}, {0, 0, 0, 0, 0, 4.0}, {6, 6}};
    // The ghost sits halfway between the carbons. Counting it would add two pairs at 2.0 bohr, so
    // exact equality shows that it is left out.
    EXPECT_EQ(energy(ghost, setup(ghost, 6, kw)), energy(pair, setup(pair, 6, kw)));
    molecule one{{"c"}, {0, 0, 0}, {6}};
    EXPECT_EQ(energy(one, setup(one, 6, kw)), 0.0);
    // an element the old set lacks gets no C6: pairs with it vanish under the harmonic-mean rule
    molecule he{{"he", "c"}, {0, 0, 0, 0, 0, 4.0}, {2, 6}};
    EXPECT_EQ(energy(he, setup(he, 6, kw, true), true), 0.0);
}

TEST(D2, ParameterBlock) {
    molecule m{{"c", "h", "c", "he"}, {0, 0, 0, 0, 0, 2, 0, 0, 4, 0, 0, 9}, {6, 1, 6, 2}};
    const d2_setup p = setup(m, 9, keywords({"$disp 0.9"}));
    EXPECT_EQ(p.s, -0.9);
    // Four atoms give three table rows: the second carbon repeats an element already listed. The
    // C6 column is the table value over 0.05765, 1.75 for carbon becoming 30.354, and the radii
    // are in bohr before the factor 1.1, 1.32 / 0.52918 = 2.494. The scale factor is printed
    // without its sign.
    const std::string expected = " \n"
                                 " " +
                                 std::string(60, '-') +
                                 "\n"
                                 " DFT-D (empirical dispersive energy correction) switched on\n"
                                 " S. Grimme, J. Comput. Chem. 25 (2004) 1463\n"
                                 "  new parameters and C6ij from:\n"
                                 " S. Grimme, J. Comput. Chem. 27 (2006) 1787\n"
                                 "  \n"
                                 " flag (0th, 1st or 2nd deriv.)           0\n"
                                 " new parameters used (C6ij=sqrt(C6i*C6j))\n"
                                 "  \n"
                                 " \n"
                                 " * User-defined scaling parameter !!\n"
                                 " \n"
                                 " global scaling parameter (s6)          0.900\n"
                                 " exponent of damping function (d)      20.000\n"
                                 "  \n"
                                 "  atomic number, C_6 coefficients and vdW radii (atomic units)\n"
                                 "     6      30.3542358       2.4944385\n"
                                 "     1       2.4283389       1.7196508\n"
                                 "     2       1.3876222       1.7385480\n"
                                 " \n"
                                 " " +
                                 std::string(62, '-') + "\n";
    EXPECT_EQ(p.printed, expected);

    // the older set: He has no C6 and gets the warning, H never does
    const d2_setup o = setup(m, 6, keywords({"$olddisp"}), true);
    EXPECT_NE(o.printed.find(" Warning: atom type not implemented: 2   C6 is zero !\n"), std::string::npos);
    EXPECT_EQ(o.printed.find("implemented: 1 "), std::string::npos);
    EXPECT_NE(o.printed.find(" old parameters used (C6ij=2*(C6i*C6j)/(C6i+C6j))\n"), std::string::npos);
    EXPECT_NE(o.printed.find("      0.700\n"), std::string::npos);

    // a symbol outside the element table: no C6, no radius, the warning, and a finite (zero) pair energy
    molecule odd{{"q", "c"}, {0, 0, 0, 0, 0, 4}, {1, 6}};
    const d2_setup q = setup(odd, 9, keywords({"$disp"}));
    EXPECT_NE(q.printed.find(" Warning: atom type not implemented: 0   C6 is zero !\n"), std::string::npos);
    EXPECT_EQ(energy(odd, q), 0.0);

    // no DFT: the correction is off
    const d2_setup off = setup(m, 9, keywords({"$disp"}), false, false);
    EXPECT_EQ(off.printed, " \n " + std::string(62, '-') + "\n");
    EXPECT_EQ(off.s, 0.0);
    EXPECT_EQ(energy(m, off), 0.0);
}

TEST(D2, ScalingFactorPrecedence) {
    // the last keyword carrying a number wins, in the order $disp, $vdwx, $olddisp
    molecule m{{"c", "c"}, {0, 0, 0, 0, 0, 4}, {6, 6}};
    // $vdwx is looked at after $disp, so 0.6 replaces 0.5.
    EXPECT_EQ(setup(m, 9, keywords({"$disp 0.5", "$vdwx 0.6"})).s, -0.6);
    // The order of the lines does not matter: $olddisp comes first here and still decides.
    EXPECT_EQ(setup(m, 9, keywords({"$olddisp 0.7", "$disp 0.5"})).s, -0.7);
    EXPECT_EQ(setup(m, 9, keywords({"$vdwx"})).s, -1.05);
}

TEST(D2, Refusals) {
    molecule m{{"c", "c"}, {0, 0, 0, 0, 0, 4}, {6, 6}};
    // Functional 9 works with the newer parameters, as the energy test shows, and is refused with
    // the older ones; the two sets also word the refusal differently.
    const struct {
        i64 nfun;
        bool old;
        const char* line;
    } cases[] = {{9, true, " functional type not implemented 9\n"},
                 {1, false, " functional type not implemented with DFT-D  1\n"},
                 {14, true, " functional type not implemented 14\n"}};
    for (const auto& c : cases) {
        testing::internal::CaptureStdout();
        std::vector<double> r0, c6;
        double d = 0, s = 0;
        EXPECT_THROW(predsp(m.symbols, 2, r0, c6, d, s, 0, true, c.nfun, keywords({}), c.old, std::cout),
                     fatal);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find(c.line), std::string::npos) << out;
        EXPECT_NE(out.find("abnormal termination in predsp"), std::string::npos);
    }
    testing::internal::CaptureStdout();
    double e = 0;
    // Order 3 is the bad input here. The coordinates are also passed as radii and C6 values, whose
    // contents do not matter to a call that is refused.
    EXPECT_THROW(nucdsp(m.xyz.data(), m.charge.data(), m.xyz.data(), m.xyz.data(), 2, 3, 20, -1, e, nullptr,
                        nullptr, false, std::cout),
                 fatal);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("abnormal termination in nucdsp"),
              std::string::npos);
}

TEST(DispersionDispatch, Selection) {
    const struct {
        std::vector<const char*> lines;
        bool use, old;
        const char* printed;
    } cases[] = {
        {{}, false, false, ""},
        {{"$disp"}, true, false, ""},
        {{"$vdwx"}, true, false, ""},
        {{"$olddisp"}, true, true, ""},
        {{"$olddisp", "$disp"}, true, false, ""},
        {{"$olddisp", "$vdwx 0.8"}, true, false, ""},
        {{"$disp3 bj"}, true, false, ""},
        {{"$disp4"}, true, true, ""}, // D4 runs; the D2 question is never asked
        {{"$disp4", "$disp3"},
         true,
         false,
         " WARNING: Found both $dips4 and $disp3\n          ... $disp3 will be ignored \n"},
    };
    for (const auto& c : cases) {
        // Built by hand because keywords() takes an initializer list, which a vector cannot be
        // turned into.
        vcontrol kw;
        virtualcontrol::init_vcontrol(kw);
        for (const char* l : c.lines) {
            bool found = false;
            virtualcontrol::read_vcontrol(kw, l, found);
        }
        testing::internal::CaptureStdout();
        EXPECT_EQ(usedsp(kw, std::cout), c.use);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
        // useolddsp is skipped when $disp4 leads the list, so old in those two rows is not
        // compared. The empty check keeps lines[0] from being read in the row without keywords.
        if (std::string(c.lines.empty() ? "" : c.lines[0]) != "$disp4") {
            EXPECT_EQ(useolddsp(kw), c.old);
        }
    }
}

TEST(DispersionDispatch, EnergyLinesAndNewRepulsion) {
    molecule cc{{"c", "c"}, {0, 0, 0, 0, 0, 3.0}, {6, 6}};
    // edisp starts at 1.0 to show that adddsp overwrites it, while enuc is an input that gets the
    // correction added.
    double enuc = 12.0, edisp = 1.0;
    testing::internal::CaptureStdout();
    adddsp(enuc, cc.xyz.data(), cc.charge.data(), cc.symbols, 2, keywords({"$disp"}), "control", mpiparam{},
           edisp, 9, true, std::cout);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NEAR(edisp, -5.047335130336e-06, 1e-8);
    EXPECT_EQ(enuc, 12.0 + edisp);
    const std::string lines = " nuclear repulsion energy                  =      12.000000000\n"
                              " empirical dispersive energy correction    =      -0.000005047\n"
                              " nuclear repulsion + dispersion correction =      11.999994953\n\n";
    // Has to stop the test: with shorter output the subtraction below would wrap, and substr would
    // throw.
    ASSERT_GE(out.size(), lines.size());
    // Only the tail is compared because the D2 parameter block is printed first.
    EXPECT_EQ(out.substr(out.size() - lines.size()), lines);
}

// D2 that adds nothing still prints the three lines: a run without DFT switches the correction off, and a
// single atom has no pair.
TEST(DispersionDispatch, D2WithoutDftOrPairsAddsZero) {
    const struct {
        molecule m;
        bool dft;
    } cases[] = {{{{"c", "c"}, {0, 0, 0, 0, 0, 3.0}, {6, 6}}, false}, {{{"c"}, {0, 0, 0}, {6}}, true}};
    for (const auto& c : cases) {
        double enuc = 12.0, edisp = 1.0;
        testing::internal::CaptureStdout();
        adddsp(enuc, c.m.xyz.data(), c.m.charge.data(), c.m.symbols, c.m.n(), keywords({"$disp"}), "control",
               mpiparam{}, edisp, 9, c.dft, std::cout);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(edisp, 0.0);
        EXPECT_EQ(enuc, 12.0);
        const std::string lines = " nuclear repulsion energy                  =      12.000000000\n"
                                  " empirical dispersive energy correction    =       0.000000000\n"
                                  " nuclear repulsion + dispersion correction =      12.000000000\n\n";
        ASSERT_GE(out.size(), lines.size()) << out;
        EXPECT_EQ(out.substr(out.size() - lines.size()), lines);
    }
}

// With $disp4 and $disp3 both there D4 runs and DFT-D3 is never called (the shipped D4 then refuses).
TEST(DispersionDispatch, D4WinsOverD3) {
    struct recording_d3 final : dftd3_backend {
        int calls = 0;
        void dftd3(i64, const double*, const double*, const std::vector<std::string>&, const std::string&,
                   double&, double*, double*, const std::string&, bool, const double*,
                   const mpiparam&) override {
            ++calls;
        }
    } d3;
    // Only d3 is replaced; the D4 entry keeps its default, whose refusal is the exception expected
    // below.
    dispersion_libraries libs;
    libs.d3 = &d3;
    molecule cc{{"c", "c"}, {0, 0, 0, 0, 0, 3.0}, {6, 6}};
    double enuc = 1.0, edisp = 0.0;
    // The D4 driver looks up the functional in the control file, so a real file with a $dft group
    // is supplied.
    const qx::test::temp_control control("$dft\n   functional b3-lyp\n");
    testing::internal::CaptureStdout();
    EXPECT_THROW(adddsp(enuc, cc.xyz.data(), cc.charge.data(), cc.symbols, 2,
                        keywords({"$disp4", "$disp3 bj"}), control.file, mpiparam{}, edisp, 9, true,
                        std::cout, libs),
                 fatal);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("D4 dispersion ($disp4) needs the dftd4 library"), std::string::npos) << out;
    EXPECT_EQ(d3.calls, 0);
    // The exception cut the run short, so the trace is put back before the next test reads its
    // depth.
    modtrace("reset");
}

// DFT-D3 gets the $disp3 option text and a molecular (non-periodic) call; only the energy it returns is
// added, whatever it writes into the gradient.
TEST(DispersionDispatch, D3EnergyIsAddedAndItsGradientDropped) {
    struct recording_d3 final : dftd3_backend {
        std::string options, control;
        // Starts as true so that the expected false can only come from the call.
        bool periodic = true;
        i64 natoms = 0;
        void dftd3(i64 n, const double*, const double*, const std::vector<std::string>&,
                   const std::string& opt, double& energy, double* grad, double*, const std::string& ctl,
                   bool per, const double*, const mpiparam&) override {
            natoms = n;
            options = opt;
            control = ctl;
            periodic = per;
            energy = -0.0125;
            // Writes 3 * n values unconditionally, so adddsp has to pass an array of that size
            // even though it drops the result.
            for (i64 i = 0; i < 3 * n; ++i)
                grad[i] = 99.0;
        }
    } d3;
    dispersion_libraries libs;
    libs.d3 = &d3;
    molecule cc{{"c", "c"}, {0, 0, 0, 0, 0, 3.0}, {6, 6}};
    double enuc = 12.0, edisp = 0.0;
    testing::internal::CaptureStdout();
    adddsp(enuc, cc.xyz.data(), cc.charge.data(), cc.symbols, 2, keywords({"$disp3 bj grad"}), "control",
           mpiparam{}, edisp, 9, true, std::cout, libs);
    const std::string out = testing::internal::GetCapturedStdout();
    // Trailing blanks are trimmed before comparing; the blank between the group name and bj is
    // part of the text.
    EXPECT_EQ(std::string(trim_right(d3.options)), " bj grad"); // the rest of the group line
    EXPECT_EQ(d3.control, "control");
    EXPECT_FALSE(d3.periodic);
    EXPECT_EQ(d3.natoms, 2);
    EXPECT_EQ(edisp, -0.0125);
    EXPECT_EQ(enuc, 12.0 - 0.0125);
    EXPECT_EQ(out, " nuclear repulsion energy                  =      12.000000000\n"
                   " empirical dispersive energy correction    =      -0.012500000\n"
                   " nuclear repulsion + dispersion correction =      11.987500000\n\n");
}

// The libraries this build lacks stop the run naming them, before any energy line.
TEST(DispersionDispatch, MissingLibrariesAreRefused) {
    molecule cc{{"c", "c"}, {0, 0, 0, 0, 0, 3.0}, {6, 6}};
    const std::pair<const char*, const char*> cases[] = {
        {"$disp3 bj", "DFT-D3 dispersion ($disp3) needs the dftd3 library, which is not part of this build"},
        {"$disp4", "D4 dispersion ($disp4) needs the dftd4 library, which is not part of this build"},
        {"$disp4 noprint",
         "D4 dispersion ($disp4) needs the dftd4 library, which is not part of this build"}};
    for (const auto& [line, message] : cases) {
        double enuc = 1.0, edisp = 0.0;
        const qx::test::temp_control control("$dft\n   functional b3-lyp\n");
        testing::internal::CaptureStdout();
        EXPECT_THROW(adddsp(enuc, cc.xyz.data(), cc.charge.data(), cc.symbols, 2, keywords({line}),
                            control.file, mpiparam{}, edisp, 9, true, std::cout),
                     fatal);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find(message), std::string::npos) << out;
        EXPECT_EQ(out.find("nuclear repulsion energy"), std::string::npos);
        EXPECT_EQ(enuc, 1.0);
        modtrace("reset");
    }
}

// The check at the run start: the shipped backends refuse, a backend that has its library lets the run go on
// without a word (the warning about both groups then comes from usedsp at its own time).
TEST(DispersionDispatch, LibraryCheckBeforeTheRun) {
    // Overriding dftd3 is enough to count as having the library; the check does not need the call
    // to do anything.
    struct present_d3 final : dftd3_backend {
        void dftd3(i64, const double*, const double*, const std::vector<std::string>&, const std::string&,
                   double&, double*, double*, const std::string&, bool, const double*,
                   const mpiparam&) override {}
    } d3;
    dispersion_libraries libs;
    libs.d3 = &d3;
    testing::internal::CaptureStdout();
    refuse_missing_dispersion_library(keywords({"$disp3 bj"}), std::cout, libs);
    refuse_missing_dispersion_library(keywords({"$disp"}), std::cout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    for (const auto& groups : {std::vector<const char*>{"$disp3 bj"}, {"$disp4", "$disp3"}, {"$disp4"}}) {
        vcontrol kw;
        virtualcontrol::init_vcontrol(kw);
        for (const char* g : groups) {
            bool found = false;
            virtualcontrol::read_vcontrol(kw, g, found);
        }
        testing::internal::CaptureStdout();
        EXPECT_THROW(refuse_missing_dispersion_library(kw, std::cout), fatal);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("needs the "), std::string::npos) << out;
        // The warning about both groups is expected in the two-group row alone. There the run
        // stops before usedsp would print it, so the check has to do so itself.
        EXPECT_EQ(out.find("WARNING: Found both") != std::string::npos, groups.size() == 2) << out;
        modtrace("reset");
    }
}

} // namespace

// Modified atomic orbitals and shared electron numbers. References: closed forms of H2 in a minimal basis
// (one MAO per atom: n_A = 1 + S, n_AB = 2, the pair SEN 2S with the psi4 1.3.2 overlap S = 0.6593 of
// tests/data/anelixlib/pop/h2_sto3g.psi4) and the invariants of the analysis (charges sum to the
// molecule's charge, inclusion-exclusion of a special group).
#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <vector>
#include <sstream>

#include "anelixlib/mao.hpp"
#include "anelixlib/moments.hpp"
#include "pop_support.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/quit.hpp"

namespace {

using namespace anelix_test;
using i64 = std::int64_t;

struct mao_run {
    scratch_dir dir;
    qx::calculation c;
    qx::sen_result r;
    std::string out;
    // groups go before "$end", after_end behind it
    mao_run(const std::string& name, const std::string& groups, const std::string& after_end = "")
        : dir(pop_calculation(name)) {
        std::string control = dir.read("control");
        control.insert(control.rfind("$end"), groups);
        dir.write("control", control + after_end);
        c = qx::load_calculation(dir.path().string());
        const auto d = qx::analysis_densities(c);
        std::ostringstream o;
        r = qx::paboon(c, d, std::array<double, 35>{}, 0, o);
        out = o.str();
    }
};

TEST(Mao, HydrogenMoleculeSharesTwiceTheOverlap) {
    const mao_run x("h2_sto3g", "");
    ASSERT_TRUE(x.r.charges_written);
    EXPECT_NEAR(x.r.charges[0], 0.0, 1e-10);
    EXPECT_NEAR(x.r.charges[1], 0.0, 1e-10);
    EXPECT_NE(x.out.find(" shared electron number for the pair       1 h  -   2 h   =     1.3186\n"),
              std::string::npos)
        << x.out;
    EXPECT_NE(x.out.find(" total number of electrons =     2.000000000000"), std::string::npos) << x.out;
    // the banner between two full rules of 72 dashes
    const std::string rule(72, '-');
    EXPECT_NE(x.out.find("\n\n" + rule +
                         "\n\n   Population Analysis Based On Occupation Numbers (PABOON)\n\n" + rule +
                         "\n\n"),
              std::string::npos)
        << x.out;
    // two atoms: no residual line
    EXPECT_EQ(x.out.find("center shared electron number ="), std::string::npos);
}

TEST(Mao, WaterChargesSumToTheMoleculesChargeAndSpecialGroupsCount) {
    const mao_run x("h2o_sto3g", "$special shared electron numbers\n  group: 1\n  2,3\n");
    ASSERT_TRUE(x.r.charges_written);
    double sum = 0;
    for (double q : x.r.charges)
        sum += q;
    EXPECT_NEAR(sum, 0.0, 1e-10);
    EXPECT_LT(x.r.charges[0], 0.0);
    EXPECT_NEAR(x.r.charges[1], x.r.charges[2], 1e-8);
    EXPECT_NE(x.out.find(" THREE center shared electron number = "), std::string::npos);
    // oxygen takes its fixed number 5, each hydrogen 1
    EXPECT_NE(x.out.find("    1 o          5               eig"), std::string::npos) << x.out;
    // a one-atom group: the multi-centre SEN is the projected electron number itself
    const auto at = x.out.find(" atom group ");
    ASSERT_NE(at, std::string::npos);
    const auto L = lines_of(x.out.substr(at));
    const double sigma = std::stod(L[3].substr(40)), total = std::stod(L[4].substr(40));
    EXPECT_DOUBLE_EQ(sigma, total);
}

// Formaldehyde in C2v: one pair of each symmetry-equivalent set is printed, and the
// charges are those of the analysis without symmetry.
TEST(Mao, SymmetryPrintsOnePairOfEachSetAndKeepsTheCharges) {
    for (const char* name : {"h2co"}) {
        const mao_run x(name, "$shared electron numbers\n 2-center threshold 0.0\n");
        const mao_run y(name, "$shared electron numbers\n no symmetry\n 2-center threshold 0.0\n");
        ASSERT_TRUE(x.r.charges_written && y.r.charges_written);
        for (std::size_t a = 0; a < x.r.charges.size(); ++a)
            EXPECT_NEAR(x.r.charges[a], y.r.charges[a], 1e-10) << name << " atom " << a;
        const auto count = [](const std::string& s, const std::string& w) {
            int n = 0;
            for (auto p = s.find(w); p != std::string::npos; p = s.find(w, p + 1))
                ++n;
            return n;
        };
        // all six pairs without symmetry; in C2v the two C-H pairs are one set, so are the two O-H pairs
        EXPECT_EQ(count(y.out, " shared electron number for the pair"), 6) << y.out;
        EXPECT_EQ(count(x.out, " shared electron number for the pair"), 4) << x.out;
    }
}

TEST(Mao, FourAtomsEvaluateTriplesAndPrintTheFourCentreRest) {
    const mao_run x("h3o_sto3g", "");
    ASSERT_TRUE(x.r.charges_written);
    double sum = 0;
    for (double q : x.r.charges)
        sum += q;
    EXPECT_NEAR(sum, 1.0, 1e-10);
    EXPECT_NE(x.out.find(" THREE and FOUR center SEN greater than 0.010:\n"), std::string::npos) << x.out;
    EXPECT_NE(x.out.find(" n(  1  2  3)    = "), std::string::npos) << x.out;
    EXPECT_NE(x.out.find(" FOUR center shared electron number  = "), std::string::npos);
}

TEST(Mao, SharedElectronNumbersOffLeaveTheChargesUncomputed) {
    const mao_run x("h2o_sto3g", "$shared electron numbers off\n");
    EXPECT_FALSE(x.r.charges_written);
    EXPECT_EQ(x.out.find("moments (from total density versus population analysis)"), std::string::npos);
    const mao_run y("h2o_sto3g", "$shared electron numbers\n 2-center off\n");
    EXPECT_FALSE(y.r.charges_written);
    EXPECT_NE(y.out.find(" hypervalent contributions "), std::string::npos);
    EXPECT_EQ(y.out.find("TWO center"), std::string::npos);
}

// A basis of one function (H- in one s function) prints its electron count and charge, then stops.
TEST(Mao, OneFunctionBasisStopsAfterTheElectronCount) {
    const scratch_dir dir(pop_calculation("h2_sto3g"));
    dir.write("coord", "$coord\n    0.0 0.0 0.0 h\n$end\n");
    std::string control = dir.read("control");
    control.replace(control.find("h  1,2"), 6, "h  1  ");
    control.replace(control.find("$end"), 4, "$pop paboon\n$end");
    dir.write("control", control);
    dir.write("mos", "$scfmo    scfconv=10   format(4d20.14)\n     1  a1     eigenvalue=-.10000000000000D+00"
                     "   nsaos=1\n0.10000000000000D+01\n$end\n");
    const qx::calculation c = qx::load_calculation(dir.path().string());
    std::ostringstream o;
    EXPECT_THROW(qx::paboon(c, qx::analysis_densities(c), std::array<double, 35>{}, 0, o), qx::fatal);
    EXPECT_NE(o.str().find(" total number of electrons =     2.00000000000000\n\n"
                           " => charge of molecule     =    -1.00000000000000\n"),
              std::string::npos)
        << o.str();
    EXPECT_EQ(o.str().find("PABOON"), std::string::npos) << o.str();
}

TEST(Mao, FixedNumbersAndSelection) {
    const std::pair<double, i64> table[] = {
        {1, 1},   {2, 1},   {3, 2},   {6, 5},   {10, 5},  {11, 6},  {13, 9},  {19, 10}, {21, 12}, {22, 13},
        {23, 14}, {26, 15}, {31, 18}, {39, 21}, {42, 24}, {57, 30}, {58, 35}, {72, 38}, {89, 49}, {92, 51}};
    for (const auto& [zz, n] : table)
        EXPECT_EQ(qx::mao_fixed_number(zz, 0), n) << zz;
    EXPECT_EQ(qx::mao_fixed_number(25, 28), 13); // iodine with a 28-electron core potential
    EXPECT_EQ(qx::indi({2.0, 1.5, 1.5, 0.3}, 0.1, 2), (std::vector<i64>{1, 0, 1, 0}));
    EXPECT_EQ(qx::indi({1.9, 0.1, 0.05}, 0.1, 0), (std::vector<i64>{1, 0, 0}));
    EXPECT_EQ(qx::indi({1.9, 0.1}, 0.1, -1), (std::vector<i64>{0, 0}));
    EXPECT_EQ(qx::indi({1.9, 0.1}, 0.1, 5), (std::vector<i64>{1, 1}));
}

// An ECP atom's fixed number counts its valence shells: iodine under the 28-electron def2 core potential
// (reduced charge 25) takes 27 - 14 = 13 MAOs, not the 15 of an element with 25 electrons.
TEST(Mao, FixedNumberOfAnEcpAtomLeavesItsCoreOut) {
    const mao_run x("hi", "$mao selection fix\n");
    ASSERT_GT(x.c.ecp.necp, 0);
    EXPECT_NE(
        x.out.find(" CHOICE OF MAOs:\nMAOs are selected due to their eigenvalues; determination of their "
                   "number: \n fixed\n"),
        std::string::npos)
        << x.out;
    EXPECT_NE(x.out.find("\n    1 i         13               eig"), std::string::npos) << x.out;
    EXPECT_NE(x.out.find("\n    2 h          1               eig"), std::string::npos) << x.out;
}

// The groups are found as the control-file readers find them: a commented-out group line is no group,
// nothing after "$end" is read, and an indented group line counts as starting in column 1.
TEST(Mao, GroupLinesAreFoundAsTheControlFileReadersFindThem) {
    const mao_run x("h2o_sto3g", "#$shared electron numbers off\n   $mao selection fix\n");
    EXPECT_TRUE(x.r.charges_written);
    EXPECT_NE(x.out.find("number: \n fixed\n"), std::string::npos) << x.out;
    const mao_run y("h2o_sto3g", "",
                    "$shared electron numbers off\n$special shared electron numbers\n 1,2\n");
    EXPECT_TRUE(y.r.charges_written);
    EXPECT_EQ(y.out.find(" special shared electron numbers "), std::string::npos);
}

// The selection keys of $mao selection and the per-atom lines, read off the protocol: the criterion and
// mode lines under "CHOICE OF MAOs:" and the rows of the selection table.
TEST(Mao, SelectionKeysAndPerAtomLines) {
    const std::string eig = "MAOs are selected due to their eigenvalues; determination of their number: \n";
    const struct {
        const char* groups;
        std::vector<std::string> lines;
    } cases[] = {
        {"", {eig + " automatic; mixing options fix and eigenvalue thr=0.1\n"}},
        // two keys give mix
        {"$mao selection thr mix\n", {eig + " automatic; mixing options fix and eigenvalue thr=0.1\n"}},
        {"$mao selection max\n", {eig + " maximum of fixed number and eigenvalue thr=0.1\n"}},
        {"$mao selection thr=0.5\n", {eig + " if the eigenvalue is greater than "}},
        // occ wins over thr: fixed numbers by occupation, the threshold is not read
        {"$mao selection occ thr=0.3\n",
         {"  MAOs are selected due to their occupations;\n  for each atom a fixed number is chosen.\n",
          "\n    1 o          5               occ\n", "\n    3 h          1               occ\n"}},
        // a per-atom line sets the criterion and the number of the listed atoms; one without eig or occ
        // does nothing
        {"$mao selection fix info\n atom 1 occ=3\n atom 2-3 none 4\n",
         {"\n    1 o          3               occ\n", "\n    2 h          1               eig\n",
          " for atom   1 o     3 maos have been selected "}},
        // the number 0 selects by the threshold: hydrogen's one MAO lies above 0.1
        {"$mao selection fix info\n atom 2 eig 0\n",
         {"\n    2 h          0               eig\n", " for atom   2 h     1 maos have been selected "}},
    };
    for (const auto& k : cases) {
        const mao_run x("h2o_sto3g", k.groups);
        for (const std::string& l : k.lines)
            EXPECT_NE(x.out.find(l), std::string::npos) << k.groups << "\n" << l << "\n" << x.out;
    }
    // the threshold of thr, with or without "=", also with blanks around it
    for (const char* groups :
         {"$mao selection thr=0.5\n", "$mao selection thr = 0.5\n", "$mao selection thr 0.5\n"}) {
        const mao_run x("h2o_sto3g", groups);
        const std::string head = " if the eigenvalue is greater than ";
        const auto at = x.out.find(head);
        ASSERT_NE(at, std::string::npos) << groups << x.out;
        EXPECT_DOUBLE_EQ(std::stod(x.out.substr(at + head.size(), 40)), 0.5) << groups;
    }
}

// A cut through a degenerate pair of MAOs (nitrogen's pairs in C3v ammonia) is reported per atom for the
// skipped later MAO; with info the report comes after the "MAO information:" heading, ahead of the atom's
// block. Which partner of a pair ranks first is decided in the last bits (equal values take the higher
// index first, and an earlier skipped partner is not reported), so the warnings due are read off the
// selection's own occupations and flags, over both criteria and every count, and each is sought.
TEST(Mao, ACutThroughEqualOccupationsIsReportedAheadOfTheAtomsBlock) {
    scratch_dir dir(pop_calculation("nh3_c3v"));
    const std::string control = dir.read("control");
    for (const char* criterion : {"occ", "eig"})
        for (int count = 1; count < 9; ++count) {
            const std::string n = std::to_string(count);
            SCOPED_TRACE(std::string(criterion) + " " + n);
            std::string text = control;
            text.insert(text.rfind("$end"),
                        "$mao selection info\n atom 1 " + std::string(criterion) + " " + n + "\n");
            dir.write("control", text);
            const auto c = qx::load_calculation(dir.path().string());
            std::ostringstream o;
            const auto m = qx::paboon_maos(c, qx::analysis_densities(c), o);
            const std::string out = o.str();
            std::vector<std::string> due;
            for (std::int64_t i = 0; i < m.count[0]; ++i)
                for (std::int64_t k = i + 1; k < m.count[0]; ++k)
                    if (m.selected[std::size_t(i)] == 1 && m.selected[std::size_t(k)] == 0 &&
                        std::abs(m.occupation[std::size_t(i)] - m.occupation[std::size_t(k)]) <= 1.0e-7)
                        due.push_back(qx::fstr("(a,i4,a/1x,a,i4,a)", " mao no. ", k + 1, " has been skipped ",
                                               " having the same occupation as mao no. ", i + 1,
                                               " which has been included "));
            std::size_t printed = 0;
            for (auto at = out.find("\n  WARNING \n  for atom   1 n "); at != std::string::npos;
                 at = out.find("\n  WARNING \n  for atom   1 n ", at + 1))
                ++printed;
            EXPECT_EQ(printed, due.size()) << out;
            const auto heading = out.find(" MAO information:\n");
            const auto block = out.find(" for atom   1 n     " + n + " maos have been selected ");
            ASSERT_NE(heading, std::string::npos);
            ASSERT_NE(block, std::string::npos) << out;
            for (const auto& w : due) {
                const auto at = out.find(w);
                ASSERT_NE(at, std::string::npos) << w << out;
                EXPECT_LT(heading, at);
                EXPECT_LT(at, block);
            }
        }
}

// A centre without basis functions and without charge (a point-charge centre) takes part in no SEN and
// takes no share of the charge corrections: water's charges stay as they are and the centre's is zero.
// With four atoms the triples would be evaluated; switched off, the O-H-H term stays in the rest that is
// shared out, as with three atoms.
TEST(Mao, ABasisFreeCentreTakesNoShare) {
    const mao_run plain("h2o_sto3g", "");
    const scratch_dir dir(pop_calculation("h2o_sto3g"));
    dir.write("coord", dir.read("coord").insert(dir.read("coord").rfind("$end"), " 0.0 0.0 6.0 q\n"));
    std::string control = dir.read("control");
    control.insert(control.find("$basis"), "q  4    basis=none\n");
    control.insert(control.rfind("$end"),
                   "$shared electron numbers\n 3-center off\n$mao selection file= maos\n");
    dir.write("control", control);
    const qx::calculation c = qx::load_calculation(dir.path().string());
    ASSERT_EQ(c.mol.natoms, 4);
    std::ostringstream o;
    const auto here = fs::current_path();
    fs::current_path(dir.path());
    const qx::sen_result r = qx::paboon(c, qx::analysis_densities(c), std::array<double, 35>{}, 0, o);
    fs::current_path(here);
    ASSERT_TRUE(r.charges_written && plain.r.charges_written) << o.str();
    for (std::size_t a = 0; a < 3; ++a)
        EXPECT_NEAR(r.charges[a], plain.r.charges[a], 1e-10) << a;
    EXPECT_NEAR(r.charges[3], 0.0, 1e-10);
    EXPECT_EQ(o.str().find(" -   4 q "), std::string::npos);
    // in the MAO file the centre has its header line only
    const auto L = lines_of(dir.read("maos"));
    ASSERT_FALSE(L.empty());
    EXPECT_EQ(L.back(), "$modified atomic orbitals for atom q    4 nbf =     0  ao-basis");
}

// Options of $shared electron numbers: a threshold value may follow an "="; "threshold" or "off" count only
// as the first word left after a keyword, so a threshold value stays in the way of a later "off";
// three-center off also drops the quadruples. Hydronium has four atoms: triples, no quadruples, the residual
// as the four-centre number.
TEST(Mao, SharedElectronNumberOptions) {
    const auto has = [](const std::string& out, const std::string& s) {
        return out.find(s) != std::string::npos;
    };
    {
        const mao_run x("h3o_sto3g", "$shared electron numbers\n 3-center threshold 0.02\n");
        EXPECT_TRUE(
            has(x.out, " THREE center SEN greater than 0.020 and FOUR center SEN greater than 0.010:\n"))
            << x.out;
    }
    {
        // the value may follow an "=", as every word the control-file readers read
        const mao_run x("h3o_sto3g", "$shared electron numbers\n 2-center threshold=0.05\n");
        EXPECT_TRUE(has(x.out, " TWO center shared electron numbers ge 0.5000E-01 :\n")) << x.out;
    }
    {
        const mao_run x("h3o_sto3g", "$shared electron numbers\n 2-center threshold 0.05 3-center off\n");
        EXPECT_TRUE(has(x.out, " TWO center shared electron numbers ge 0.5000E-01 :\n")) << x.out;
        EXPECT_TRUE(has(x.out, " THREE and FOUR center SEN greater than 0.010:\n")) << x.out;
    }
    {
        const mao_run x("h3o_sto3g", "$shared electron numbers\n 3-center off\n");
        ASSERT_TRUE(x.r.charges_written);
        EXPECT_FALSE(has(x.out, "center SEN greater than")) << x.out;
        EXPECT_FALSE(has(x.out, " n(  1  2  3)"));
        EXPECT_TRUE(has(x.out, " FOUR center shared electron number  = "));
    }
}

// strip: the orthonormalised density block of a listed atom loses its couplings between different
// angular momenta, so every MAO of the atom is pure s or pure p (water's oxygen mixes them otherwise); a
// list that cannot be read is reported and ignored.
TEST(MaoOutput, StripSeparatesTheAngularMomentaOfAnAtomsMaos) {
    const auto here = fs::current_path();
    // per MAO of atom 1 (s, s, p, p, p): the largest |coefficient| on the s and on the p functions
    const auto oxygen_maos = [&](const std::string& groups, std::string* out) {
        const scratch_dir work;
        fs::current_path(work.path());
        const mao_run x("h2o_sto3g", groups);
        fs::current_path(here);
        if (out) *out = x.out;
        std::vector<std::pair<double, double>> r;
        const auto L = lines_of(work.read("maos"));
        for (std::size_t k = 1; k + 2 < L.size() && L[k][0] != '$'; k += 3) {
            std::string c = L[k + 1] + L[k + 2];
            std::replace(c.begin(), c.end(), 'D', 'E');
            std::istringstream in(c);
            std::vector<double> v(5);
            for (double& e : v)
                in >> e;
            r.push_back({std::max(std::abs(v[0]), std::abs(v[1])),
                         std::max({std::abs(v[2]), std::abs(v[3]), std::abs(v[4])})});
        }
        return r;
    };
    const auto stripped = oxygen_maos("$mao selection file= maos strip 1\n", nullptr);
    ASSERT_EQ(stripped.size(), 5u);
    for (const auto& [s, p] : stripped)
        EXPECT_LT(std::min(s, p), 1e-12) << s << " " << p;
    std::string out;
    const auto mixed = oxygen_maos("$mao selection file= maos strip 9\n", &out);
    EXPECT_NE(out.find("\nerror in strip list - list ignored\n\n"), std::string::npos) << out;
    // a strip without any list is an empty list, reported the same way
    std::string bare;
    EXPECT_EQ(oxygen_maos("$mao selection file= maos strip\n", &bare), mixed);
    EXPECT_NE(bare.find("\nerror in strip list - list ignored\n\n"), std::string::npos) << bare;
    ASSERT_EQ(mixed.size(), 5u);
    double most = 0;
    for (const auto& [s, p] : mixed)
        most = std::max(most, std::min(s, p));
    EXPECT_GT(most, 0.1);
}

TEST(MaoOutput, DumpInfoAndTheMaoFile) {
    const auto here = fs::current_path();
    {
        const scratch_dir work;
        fs::current_path(work.path());
        const mao_run x("h2o_sto3g", "$mao selection dump info file= mymaos\n");
        fs::current_path(here);
        EXPECT_NE(x.out.find("\n  all modified atomic orbitals will be written onto standard output \n"),
                  std::string::npos)
            << x.out;
        EXPECT_NE(x.out.find("\n  all modified atomic orbitals will be written to file  mymaos\n"),
                  std::string::npos);
        EXPECT_NE(x.out.find("\nMODIFIED ATOMIC ORBITALS FOR ATOM    1\n\n"), std::string::npos);
        EXPECT_NE(x.out.find("                   c( 1)       c( 2)"), std::string::npos) << x.out;
        EXPECT_NE(x.out.find(" MAO information:"), std::string::npos);
        EXPECT_NE(x.out.find(" for atom   1 o     5 maos have been selected "), std::string::npos) << x.out;
        const auto L = lines_of(work.read("mymaos"));
        ASSERT_GE(L.size(), 3u);
        EXPECT_EQ(L[0], "$modified atomic orbitals for atom o    1 nbf =     5  ao-basis");
        EXPECT_EQ(L[1], " mao    1 has been selected ");
        EXPECT_EQ(L[2].size(), 80u); // four coefficients in d20.14
        EXPECT_EQ(L[3].size(), 20u);
    }
    {
        // "file=name" without the blank is no file option
        const scratch_dir work;
        fs::current_path(work.path());
        const mao_run x("h2o_sto3g", "$mao selection file=mymaos\n");
        fs::current_path(here);
        EXPECT_FALSE(fs::exists(work.path() / "mymaos"));
        EXPECT_FALSE(fs::exists(work.path() / "mao"));
    }
    {
        // the name is the first word after the option, blanks and "=" passed over
        const scratch_dir work;
        fs::current_path(work.path());
        const mao_run x("h2o_sto3g", "$mao selection file= =mymaos\n");
        fs::current_path(here);
        EXPECT_TRUE(fs::exists(work.path() / "mymaos"));
    }
    {
        // an option without a name writes the file "mao"
        const scratch_dir work;
        fs::current_path(work.path());
        const mao_run x("h2o_sto3g", "$mao selection file=\n");
        fs::current_path(here);
        EXPECT_NE(x.out.find(" written to file  mao\n"), std::string::npos) << x.out;
        const auto L = lines_of(work.read("mao"));
        ASSERT_FALSE(L.empty());
        EXPECT_EQ(L[0], "$modified atomic orbitals for atom o    1 nbf =     5  ao-basis");
    }
}

TEST(MaoOutput, OccupationListsAndMatrixBlocks) {
    std::ostringstream a;
    qx::ocdump({2.0, 1.0, 0.5, 0.25, 0.1, 0.0, 0.05}, {1, 1, 0, 0, 0, 0, 1}, 1, a);
    EXPECT_EQ(a.str(), "   1 *2.0000  2 *1.0000  3  0.5000  4  0.2500  5  0.1000  6  0.0000\n   7 *0.0500\n");
    std::ostringstream b;
    std::vector<double> m(14, 0.5);
    qx::cprint(7, 2, {1, 2}, m, std::vector<double>(7, 1.0), std::vector<double>(7, 2.0), b);
    const auto L = lines_of(b.str());
    ASSERT_EQ(L.size(), 10u);
    EXPECT_EQ(L[1], "    1 s         0.500000    0.500000    0.500000    0.500000    0.500000");
    EXPECT_EQ(L[2].substr(0, 7), "    2 p");
    EXPECT_EQ(L[5], "                   c( 6)       c( 7)");
    // without marks all pairs go out in one statement: the second line reverts to the repeated group
    std::ostringstream u;
    qx::ocdump({2.0, 1.0, 0.5, 0.25, 0.1, 0.0, 0.05}, {}, -1, u);
    EXPECT_EQ(u.str(), "    1  2.0000   2  1.0000   3  0.5000   4  0.2500   5  0.1000   6  0.0000\n"
                       "   7  0.0500\n");
    std::ostringstream c;
    qx::cprint(1, 1, {7}, {1.0}, {1.0}, {1.0}, c);
    EXPECT_EQ(c.str(), "\n <cprint> : ilabel is out of range [1,...,6] \n\n");
}

} // namespace

namespace {

// The atoms of a special group line, or the stop's message.
struct group_case {
    std::string line;
    std::vector<i64> count; // MAOs per atom
    std::vector<i64> atoms; // expected, empty when refused
    std::string stop;       // part of the refusal
};

} // namespace

// $special shared electron numbers: a group of m atoms takes 2^m - 1 projected electron numbers, each a
// factorisation over the group's MAOs. A group that could not be done within a minute stops with its line;
// groups of the same size with fewer atoms are evaluated; a list entry outside the atoms is passed over.
TEST(Mao, SpecialGroupsAreReadAndBoundedByTheirCost) {
    const std::vector<i64> water = {5, 1, 1};
    const std::vector<i64> forty(40, 5);
    std::vector<i64> first11(11), first40(40);
    for (i64 a = 0; a < 40; ++a)
        first40[std::size_t(a)] = a + 1;
    std::copy_n(first40.begin(), 11, first11.begin());
    const std::vector<group_case> cases = {
        {" 1-3", water, {1, 2, 3}, ""},
        {" oh bond: 2,1", water, {1, 2}, ""},
        {" 1,4", water, {1}, ""},
        {" 1-11", forty, first11, ""},
        // 200 MAOs over 2^40 - 1 subsets: a minute holds 2^11 - 1 of them
        {" 1-40", forty, {},
         "$special shared electron numbers in control, line \"1-40\": a group of 40 atoms takes 2^40 - 1 "
         "shared electron numbers over up to 200 MAOs, more than a minute's work; a group of atoms with this "
         "many MAOs can hold at most 11 atoms"},
        {" 1-21", forty, {}, "a group of 21 atoms takes 2^21 - 1"},
    };
    for (const auto& k : cases) {
        const i64 n = std::accumulate(k.count.begin(), k.count.end(), i64(0));
        if (k.stop.empty()) {
            EXPECT_EQ(qx::special_group(k.line, k.count, n), k.atoms) << k.line;
            continue;
        }
        try {
            qx::special_group(k.line, k.count, n);
            ADD_FAILURE() << k.line << " was accepted";
        } catch (const qx::fatal& e) {
            EXPECT_NE(std::string(e.what()).find(k.stop), std::string::npos) << e.what();
        }
    }
}

// The groups of the analysis are read by functions of their own, which the early check of the input
// calls too: what they hand back is what the analysis uses.
TEST(Mao, TheInputGroupsReadIntoTheirOptions) {
    const std::vector<std::string> lines = {
        "$title", "$mao selection thr=0.25 info strip 2", " atom 1 occ 4", "# atom 2 eig 1", " atom 2,3",
        "$shared electron numbers no symmetry", " 2-center threshold 0.05", " 3-center off", "$special shared electron numbers",
        " first: 1-2", "", "# 3", " 1,3", "$end"};
    const qx::mao_selection_options o = qx::read_mao_selection(lines, 3);
    EXPECT_EQ(o.mode, "thr");
    EXPECT_DOUBLE_EQ(o.threshold, 0.25);
    EXPECT_TRUE(o.info);
    EXPECT_FALSE(o.dump);
    EXPECT_EQ(o.strip, (std::vector<i64>{0, 1, 0}));
    const auto atoms = qx::read_mao_atom_lines(lines, o, 3);
    ASSERT_EQ(atoms.size(), 1u); // the comment and the line without eig or occ take no part
    EXPECT_EQ(atoms[0].atoms, (std::vector<i64>{1, 0, 0}));
    EXPECT_TRUE(atoms[0].by_occupation);
    EXPECT_TRUE(atoms[0].has_number);
    EXPECT_EQ(atoms[0].number, 4);
    const qx::sen_options s = qx::read_sen_options(lines);
    EXPECT_FALSE(s.symmetry);
    EXPECT_DOUBLE_EQ(s.t2, 0.05);
    EXPECT_FALSE(s.three);
    EXPECT_TRUE(s.two && s.four);
    const auto groups = qx::special_group_lines(lines);
    ASSERT_TRUE(groups.has_value());
    EXPECT_EQ(*groups, (std::vector<std::string>{" first: 1-2", " 1,3"}));
    EXPECT_FALSE(qx::special_group_lines({"$special shared electron numbers off", " 1-2", "$end"}).has_value());
    EXPECT_TRUE(qx::read_sen_options({"$shared electron numbers off", "$end"}).off);
}

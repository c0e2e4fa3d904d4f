// orvex start-up with the terms beside the functional: the D2 dispersion block and its three energy
// lines, the refused DFT-D3 and D4 libraries, the nonlocal-correlation checks and method block, and the
// $kin input. Each case is one run on the water of examples/h2o (turned into the xy plane for c1 and cs),
// without orbitals.
#include <gtest/gtest.h>

#include "run_support.hpp"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using program_test::quoted;
using program_test::read_all;

struct orvex_case {
    const char* name;
    const char* symmetry;            // c1, cs or c2v
    std::string groups;              // added before $end
    std::vector<std::string> lines;  // protocol lines, in this order
    std::vector<std::string> absent; // texts that must not appear
    const char* stop = nullptr;      // the stop message of a run that ends abnormally
    bool helium = false;             // a helium atom 6 bohr beside the oxygen
    bool before_start = false;       // the stop comes before the run starts: the control file untouched
};

class OrvexStartUp : public testing::Test {
  protected:
    fs::path dir;
    std::string out;
    int status = -1;
    void TearDown() override {
        std::error_code ec;
        if (!dir.empty()) fs::remove_all(dir, ec);
    }
    void make(const orvex_case& c) {
        std::random_device rd;
        dir = fs::temp_directory_path() / ("qx_orvexdisp_" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(dir);
        std::string basis = read_all(fs::path(QX_SOURCE_DIR) / "examples/h2o/basis");
        basis.insert(basis.rfind("$end"), "he minimal\n*\n   1  s\n  1.0000000000       1.0000000000\n*\n");
        std::ofstream(dir / "basis") << basis;
        const std::string sym = c.symmetry;
        std::ofstream coord(dir / "coord");
        coord << "$coord\n";
        if (sym == "c2v") { // the c2 axis along z, as c2v wants it
            coord << "      0.00000000000000      0.00000000000000     -0.12403886030000      o\n"
                  << "      0.00000000000000     -1.43143090135600      0.98429336271900      h\n"
                  << "      0.00000000000000      1.43143090135600      0.98429336271900      h\n";
        } else { // the molecular plane the mirror plane of cs
            coord << "     -0.12403886030000      0.00000000000000      0.00000000000000      o\n"
                  << "      0.98429336271900     -1.43143090135600      0.00000000000000      h\n"
                  << "      0.98429336271900      1.43143090135600      0.00000000000000      h\n";
        }
        if (c.helium) coord << "      6.00000000000000      0.00000000000000      0.00000000000000      he\n";
        coord << "$end\n";
        coord.close();
        const int pairs = c.helium ? 6 : 5;
        std::string occ;
        if (sym == "c1") {
            occ = " a  1-" + std::to_string(pairs) + "  ( 2 )\n";
        } else if (sym == "cs") {
            occ = " a'  1-" + std::to_string(pairs - 1) + "  ( 2 )\n a\"  1  ( 2 )\n";
        } else {
            occ = " a1  1-3  ( 2 )\n b1  1  ( 2 )\n b2  1  ( 2 )\n";
        }
        std::ofstream(dir / "control") << "$title\nstart-up terms\n$symmetry " << sym
                                       << "\n$coord file=coord\n$atoms\no  1    basis=o def2-SVP\n"
                                       << "h  2,3    basis=h def2-SVP\n"
                                       << (c.helium ? "he  4    basis=he minimal\n" : "")
                                       << "$basis file=basis\n$scfmo none\n$closed shells\n"
                                       << occ << c.groups << "$end\n";
    }
    // program: orvex, or the harness of its stages that iterates the SCF
    void run(const std::string& program = QX_ORVEX) {
        const std::string cmd = "cd " + quoted(dir.string()) +
                                " && env -u OMP_NUM_THREADS -u SMPCPUS -u QUIVRTMPDIR " + quoted(program) +
                                " < /dev/null > out 2> err";
        const int s = std::system(cmd.c_str());
        status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
        out = read_all(dir / "out");
    }
    struct scf_result {
        double energy = 0.0, nl_sum = 0.0;
        std::size_t nl_calls = 0;
    };
    // A B3-LYP SCF of the water in c1 through the harness, with the given groups.
    scf_result scf(const std::string& groups) {
        orvex_case c{"scf", "c1", "$scfconv 6\n$dft\n   functional b3-lyp\n" + groups, {}, {}};
        make(c);
        run(QX_SCF_HARNESS);
        EXPECT_EQ(status, 0) << out;
        scf_result r;
        const std::string label = "|  total energy      =";
        const auto at = out.rfind(label);
        r.energy = at == std::string::npos ? NAN : std::stod(out.substr(at + label.size()));
        const std::string sum = " interactions sum (=NL): ";
        const auto s = out.find(sum);
        if (s != std::string::npos) r.nl_sum = std::stod(out.substr(s + sum.size()));
        const std::string start = "Now starting to calculate the NL part itself...";
        for (auto p = out.find(start); p != std::string::npos; p = out.find(start, p + 1))
            ++r.nl_calls;
        TearDown();
        return r;
    }
    void check(const orvex_case& c) {
        SCOPED_TRACE(c.name);
        make(c);
        const std::string control = read_all(dir / "control");
        run();
        std::size_t pos = 0;
        const std::string text = "\n" + out; // a first line has a line before it too
        for (const auto& l : c.lines) {
            const std::size_t at = text.find("\n" + l + "\n", pos);
            EXPECT_NE(at, std::string::npos) << "missing or out of order: '" << l << "'\n" << out;
            if (at != std::string::npos) pos = at + 1;
        }
        for (const auto& a : c.absent)
            EXPECT_EQ(out.find(a), std::string::npos) << a;
        if (c.stop != nullptr) {
            EXPECT_EQ(status, 1);
            EXPECT_NE(out.find("\n " + std::string(c.stop) + "\n orvex ended abnormally\n"),
                      std::string::npos)
                << out;
            // nothing but the marker of the stopped run is added to the control file, and not even that
            // when the run never started
            std::string now = read_all(dir / "control");
            const std::string marker = "$actual step      orvex\n";
            const auto m = now.find(marker);
            if (m != std::string::npos && !c.before_start) now.erase(m, marker.size());
            EXPECT_EQ(now, control);
        } else {
            EXPECT_EQ(status, 0) << out;
        }
        TearDown();
    }
};

const std::string dashes62 = " " + std::string(62, '-');
const std::string enuc_line = " nuclear repulsion energy                  =       9.187333575";

// The energies come from psi4 1.3.2 libdisp "d2" on the same water (tests/data/disp/d2_psi4.out):
// -3.240032773376e-05 with s6 0.9, -3.780038235605e-05 with 1.05.
TEST_F(OrvexStartUp, DispersionD2) {
    const orvex_case cases[] = {
        {"b3-lyp with $disp 0.9",
         "c2v",
         "$dft\n   functional b3-lyp\n$disp 0.9\n",
         {" flag (0th, 1st or 2nd deriv.)           0", " new parameters used (C6ij=sqrt(C6i*C6j))",
          " * User-defined scaling parameter !!", " global scaling parameter (s6)          0.900",
          " exponent of damping function (d)      20.000", "     8      12.1416943       2.3054659",
          "     1       2.4283389       1.7196508", dashes62, enuc_line,
          " empirical dispersive energy correction    =      -0.000032400",
          " nuclear repulsion + dispersion correction =       9.187301174"},
         {}},
        {"$vdwx alone: current set, s6 of b3-lyp",
         "c1",
         "$dft\n   functional b3-lyp\n$vdwx\n",
         {" global scaling parameter (s6)          1.050", enuc_line,
          " empirical dispersive energy correction    =      -0.000037800",
          " nuclear repulsion + dispersion correction =       9.187295774"},
         {"User-defined"}},
        {"$olddisp alone refuses b3-lyp",
         "c2v",
         "$dft\n   functional b3-lyp\n$olddisp\n",
         {" functional type not implemented 9"},
         {"nuclear repulsion energy                  ="},
         "abnormal termination in predsp"},
        {"$olddisp with $disp takes the current set",
         "c2v",
         "$dft\n   functional b3-lyp\n$olddisp\n$disp\n",
         {" new parameters used (C6ij=sqrt(C6i*C6j))", " global scaling parameter (s6)          1.050",
          " empirical dispersive energy correction    =      -0.000037800"},
         {}},
        {"helium in the older set",
         "cs",
         "$dft\n   functional pbe\n$olddisp\n",
         {" old parameters used (C6ij=2*(C6i*C6j)/(C6i+C6j))",
          " Warning: atom type not implemented: 2   C6 is zero !",
          " global scaling parameter (s6)          0.700", " exponent of damping function (d)      23.000",
          "     2       0.0000000       1.7385480",
          " nuclear repulsion energy                  =      12.566864530"},
         {"implemented: 1 "},
         nullptr,
         true},
        {"no $dft: the correction is off",
         "c2v",
         "$disp\n",
         {" ", dashes62, enuc_line, " empirical dispersive energy correction    =       0.000000000",
          " nuclear repulsion + dispersion correction =       9.187333575", ""},
         {"DFT-D (empirical"}},
    };
    for (const auto& c : cases)
        check(c);
}

// The libraries this build lacks stop the run before it starts, so that the control file stays as it was.
TEST_F(OrvexStartUp, MissingDispersionLibraries) {
    const std::string d3 =
        "DFT-D3 dispersion ($disp3) needs the dftd3 library, which is not part of this build";
    const std::string d4 = "D4 dispersion ($disp4) needs the dftd4 library, which is not part of this build";
    const orvex_case cases[] = {
        {"$disp3",
         "c2v",
         "$dft\n   functional b3-lyp\n$disp3 bj\n",
         {},
         {"PROPER", "WARNING: Found both"},
         d3.c_str(),
         false,
         true},
        {"$disp4", "c2v", "$dft\n   functional b3-lyp\n$disp4\n", {}, {"PROPER"}, d4.c_str(), false, true},
        {"$disp4 and $disp3",
         "c2v",
         "$disp4 noprint\n$disp3\n",
         {" WARNING: Found both $dips4 and $disp3", "          ... $disp3 will be ignored "},
         {"PROPER", "dftd3"},
         d4.c_str(),
         false,
         true},
        // with nonlocal correlation as well: the library is missing before the combination is looked at
        {"$donl and $disp4",
         "c1",
         "$dft\n   functional b3-lyp\n$donl\n$disp4\n",
         {},
         {"PROPER", "DFT-NL"},
         d4.c_str(),
         false,
         true},
    };
    for (const auto& c : cases)
        check(c);
}

TEST_F(OrvexStartUp, NonlocalCorrelation) {
    const std::string b3lyp = "$dft\n   functional b3-lyp\n";
    const std::vector<std::string> block = {" -----------------------------------",
                                            " -------------------------",
                                            " You are using the DFT-NL method please cite "};
    auto with = [](std::vector<std::string> v, std::initializer_list<std::string> more) {
        v.insert(v.end(), more.begin(), more.end());
        return v;
    };
    const orvex_case cases[] = {
        {"no switch", "c1", b3lyp, {}, {"NL method", "DFT-NL"}},
        {"$donl with b3-lyp",
         "c1",
         b3lyp + "$donl\n",
         with({" using non-scf NL method"},
              {block[0], block[1], block[2], " Functional parameter b  4.80    9"}),
         {"self-consistent NL"}},
        {"$donl off still switches it on",
         "c1",
         b3lyp + "$donl off\n$atijnl\n",
         {" using atom pair analysis", " using non-scf NL method"},
         {}},
        {"both switches",
         "c1",
         b3lyp + "$donl\n$doscnl\n",
         with(block, {" Functional parameter b  4.80    9"}),
         {"non-scf NL method", "self-consistent NL method"}},
        {"cs",
         "cs",
         b3lyp + "$doscnl\n",
         {" using self-consistent NL method", " ERROR: Use DFT-NL in C1 symmetry only and not cs  "},
         {},
         "ERROR: DFT-NL only implemented in C1 symmetry"},
        {"with $disp",
         "c1",
         b3lyp + "$donl\n$disp\n",
         {" ERROR: Dont use DFT-NL with DFT-D", "        Just either $disp/$disp3 or $nl/$scnl"},
         {},
         "ERROR: do not use DFT-D in combination with DFT-NL"},
        {"b-p has no b",
         "c1",
         "$dft\n$donl\n",
         with(block, {"Invalid value of nfun (  7) in <setnl>!"}),
         {},
         " abnormal termination"},
    };
    for (const auto& c : cases)
        check(c);
}

TEST_F(OrvexStartUp, KineticFunctional) {
    const orvex_case cases[] = {
        {"t-f after blanks",
         "c2v",
         "$kin 2\n  fun =  t-f\n",
         {" $kin keyword detected", " First atom:   2", " Functional: Thomas-Fermi", ""},
         {}},
        {"no fun line: revAPBEk",
         "c2v",
         "$kin 1\n",
         {" $kin keyword detected", " First atom:   1", " Functional: revAPBEK"},
         {}},
        {"LC94 in upper case",
         "c2v",
         "$kin 1\nfun=LC94\n",
         {},
         {"$kin keyword detected"},
         "Bad definition of kinetic functional in <kin_read>"},
        {"no first atom", "c2v", "$kin\n", {}, {}, "Bad definition of kinetic functional in <kin_read>"},
        {"no $kin", "c2v", "", {}, {"$kin keyword"}},
    };
    for (const auto& c : cases)
        check(c);
}

// The SCF through the harness: $donl adds the correction once, after the last iteration, to the energy of
// the same iterations; $doscnl evaluates it in every iteration and, being variational, ends lower.
TEST_F(OrvexStartUp, NonlocalCorrelationInTheScf) {
    const scf_result plain = scf(""), donl = scf("$donl\n$atijnl\n"), scnl = scf("$doscnl\n");
    EXPECT_EQ(plain.nl_calls, 0u);
    EXPECT_EQ(donl.nl_calls, 1u);
    EXPECT_GT(donl.nl_sum, 0.05);
    EXPECT_NEAR(donl.energy, plain.energy + donl.nl_sum, 2e-10);
    EXPECT_GT(scnl.nl_calls, 3u);
    EXPECT_LT(scnl.energy, donl.energy);
    EXPECT_NEAR(scnl.energy, donl.energy, 1e-5);
    // "$donl off" switches the correction on as a bare "$donl" does, on the same NL grid
    const scf_result off = scf("$donl off\n$atijnl\n");
    EXPECT_EQ(off.nl_calls, 1u);
    EXPECT_NEAR(off.nl_sum, donl.nl_sum, 1e-10);
    EXPECT_NEAR(off.energy, donl.energy, 1e-10);
    // a grid without the small-grid iterations ("gridsize 2" in place of m2) still gets the correction
    const scf_result plain2 = scf("   gridsize 2\n"), donl2 = scf("   gridsize 2\n$donl\n$atijnl\n");
    EXPECT_EQ(donl2.nl_calls, 1u);
    EXPECT_GT(donl2.nl_sum, 0.05);
    EXPECT_NEAR(donl2.energy, plain2.energy + donl2.nl_sum, 2e-10);
}

// The dispersion energy joins the nuclear repulsion the SCF energy is made of.
TEST_F(OrvexStartUp, DispersionEnergyInTheScf) {
    const scf_result plain = scf(""), d2 = scf("$disp\n");
    EXPECT_NEAR(d2.energy, plain.energy - 3.780038235605e-05, 2e-10); // psi4's D2 energy of this water
}

} // namespace

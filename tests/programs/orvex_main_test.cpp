// Runs of the built orvex on complete calculation directories, each in a fresh copy: the protocol blocks
// of the whole run, the step markers, the files left behind and the exit status; the roads that end the
// run early; the refusals of the run start and of the features this build does not have yet.
#include <gtest/gtest.h>

#include "run_support.hpp"

#include "qvrnix/stages.hpp"
#include "qvrnix/unbuilt_features.hpp"
#include "symlib/saoao_tran.hpp"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

using program_test::quoted;
using program_test::read_all;

std::set<std::string> listing(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.insert(e.path().filename().string());
    return names;
}

// Nuclear repulsion straight from the coordinate file: sum of Z_A Z_B / R_AB over atom pairs, with the
// charges given per element (reduced by the ECP core where the calculation has one).
double repulsion_of(const fs::path& coord, const std::map<std::string, double>& charge) {
    std::istringstream in(read_all(coord));
    std::vector<std::array<double, 4>> atoms;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '$') continue;
        std::istringstream w(line);
        double x, y, z;
        std::string el;
        if (w >> x >> y >> z >> el) atoms.push_back({x, y, z, charge.at(el)});
    }
    double e = 0.0;
    for (std::size_t a = 0; a < atoms.size(); ++a)
        for (std::size_t b = 0; b < a; ++b) {
            const double dx = atoms[a][0] - atoms[b][0], dy = atoms[a][1] - atoms[b][1],
                         dz = atoms[a][2] - atoms[b][2];
            e += atoms[a][3] * atoms[b][3] / std::sqrt(dx * dx + dy * dy + dz * dz);
        }
    return e;
}

class Orvex : public testing::Test {
  protected:
    fs::path dir;
    int status = -1;
    std::string out, err;
    std::set<std::string> before;

    void TearDown() override {
        std::error_code ec;
        if (!dir.empty()) fs::remove_all(dir, ec);
    }
    // A fresh copy of a calculation directory; extra lines go in front of $end.
    void copy(const fs::path& from, const std::string& extra = "") {
        std::random_device rd;
        dir = fs::temp_directory_path() / ("qx_orvexmain_" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(dir);
        for (const auto& e : fs::directory_iterator(from))
            fs::copy_file(e.path(), dir / e.path().filename());
        if (!extra.empty()) {
            std::string c = control();
            const auto at = c.rfind("$end");
            c.insert(at, extra + "\n");
            std::ofstream(dir / "control", std::ios::binary) << c;
        }
        before = listing(dir);
    }
    std::string control() const { return read_all(dir / "control"); }
    // What is left of the run besides the statistics file, which an ordinary run keeps on purpose.
    std::set<std::string> left_behind() const {
        std::set<std::string> s = listing(dir);
        s.erase("statistics");
        return s;
    }
    // program: orvex, or the harness of its stages that iterates the SCF
    void run(const std::vector<std::string>& args = {}, const std::string& program = QX_ORVEX) {
        std::string cmd = "cd " + quoted(dir.string()) +
                          " && env -u OMP_NUM_THREADS -u SMPCPUS -u QUIVRTMPDIR " + quoted(program);
        for (const auto& a : args)
            cmd += " " + quoted(a);
        cmd += " < /dev/null > out 2> err";
        const int s = std::system(cmd.c_str());
        status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
        out = read_all(dir / "out");
        err = read_all(dir / "err");
        fs::remove(dir / "out");
        fs::remove(dir / "err");
    }
    bool has(const std::string& text) const { return out.find(text) != std::string::npos; }
    std::size_t at(const std::string& text) const { return out.find(text); }
    void expect_stop(const std::string& message) {
        EXPECT_EQ(status, 1);
        EXPECT_TRUE(has("\n " + message + "\n orvex ended abnormally\n")) << out;
        EXPECT_FALSE(has("orvex ended normally"));
    }
    // The closing block of a finished run and its marker in the control file.
    void expect_normal_end(const std::string& last_step = "$last step     orvex") {
        EXPECT_EQ(status, 0) << out;
        EXPECT_TRUE(has("****  orvex : all done  ****"));
        EXPECT_TRUE(out.ends_with(" orvex ended normally\n"))
            << out.substr(out.size() - std::min<std::size_t>(out.size(), 300));
        const std::string c = control();
        EXPECT_NE(c.find("\n" + last_step + "\n"), std::string::npos) << c;
        EXPECT_EQ(c.find("$actual step"), std::string::npos);
        EXPECT_EQ(left_behind(), before) << "a work file was left behind";
    }
};

const fs::path examples = fs::path(QX_SOURCE_DIR) / "examples";
const fs::path molecules = fs::path(QX_TEST_DATA) / "calculation";

struct full_run {
    fs::path from;
    std::string extra;
    std::map<std::string, double> charge; // per element, as the nuclei enter the repulsion
    std::string group, basis_functions;
    bool uhf;
};

// Every block of a whole run in its order, the nuclear repulsion against the closed form, the gap check,
// the closing block, the marker and a directory with nothing left behind.
TEST_F(Orvex, RunsCalculationsEndToEnd) {
    const full_run cases[] = {
        {examples / "h2o", "", {{"o", 8}, {"h", 1}}, "c2v", "24", false},
        {examples / "ch3", "", {{"c", 6}, {"h", 1}}, "c2v", "29", true},
        // Cartesian functions ($pople CAO) through the same road
        {molecules / "nh3", "", {{"n", 7}, {"h", 1}}, "cs", "", false},
        {molecules / "h2co", "", {{"o", 8}, {"c", 6}, {"h", 1}}, "c2v", "", false},
        // def2 ECP on iodine: 28 core electrons leave a charge of 25
        {molecules / "hi", "", {{"i", 25}, {"h", 1}}, "c2v", "", false},
        {molecules / "ch2", "", {{"c", 6}, {"h", 1}}, "c2v", "", true}, // Cartesian as well
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.from.string() + " " + k.extra);
        copy(k.from, k.extra);
        run();
        const std::vector<std::string> blocks = {
            "*               PROPER                              *",
            "| Atomic coordinate, charge and isotop information |",
            "|               basis set information              |",
            " integral neglect threshold       : ",
            " symmetry group of the molecule :   " + k.group,
            "    mo occupation :",
            "          nuclear repulsion energy  :",
            "  MOs are in ASCII format !",
            "HOMO-LUMO Separation",
            " HOMO-LUMO gap:",
            "****  orvex : all done  ****",
        };
        std::size_t last = 0;
        for (const auto& b : blocks) {
            const std::size_t p = at(b);
            EXPECT_NE(p, std::string::npos) << b;
            if (p != std::string::npos) {
                EXPECT_GT(p, last) << b << " out of order";
                last = p;
            }
        }
        EXPECT_EQ(has(" UHF mode switched on !"), k.uhf);
        // closed-shell and $uhf runs alike analyse their orbitals
        EXPECT_TRUE(has("electrostatic moments"));
        if (!k.basis_functions.empty()) {
            EXPECT_TRUE(has(" number of basis functions   :  " + k.basis_functions)) << out;
        }
        const std::string key = "nuclear repulsion energy  :";
        const auto p = at(key);
        ASSERT_NE(p, std::string::npos);
        const double enuc = std::stod(out.substr(p + key.size(), 20));
        EXPECT_NEAR(enuc, repulsion_of(dir / "coord", k.charge), 1e-10);
        EXPECT_FALSE(has("did not converge"));
        // the threshold lines of the run in the statistics file, after its header
        const std::string stat = read_all(dir / "statistics");
        EXPECT_NE(stat.find(" integral neglect threshold       : "), std::string::npos) << stat;
        EXPECT_NE(stat.find("STATISTICS OUTPUT"), std::string::npos) << stat;
        expect_normal_end();
        TearDown();
    }
}

TEST_F(Orvex, StatisticsRunEndsAfterTheBounds) {
    copy(examples / "h2o", "$statistics orvex");
    run();
    EXPECT_TRUE(has(" INTEGRAL STATISTICS run will be performed ! <----"));
    EXPECT_TRUE(has(" this is the statistics output provided by subroutine count\n"));
    // 12 shells in the order O s s s, H s s, H' s s, O p p, H p, H' p, O d; C2v exchanges the hydrogens
    // (shells 4-6, 5-7, 10-11). i(i+1)/2 batches for every symmetry-unique pair (i, j), that is i the
    // last shell of its orbit and ij the largest pair index of the pair's orbit: 1, 2, 3, 5, 7, 6, 7, 11
    // and 9 pairs for i = 1, 2, 3, 6, 7, 8, 9, 11, 12: 1 + 6 + 18 + 105 + 196 + 216 + 315 + 726 + 702.
    EXPECT_TRUE(has(" approximate total number of non-symmetry redundant batches (integrals) : \n"
                    "                              2285 ("));
    EXPECT_TRUE(
        has("  THIME  *********************************************************************\n   45 "));
    EXPECT_TRUE(has("   for the actual (scftol,thime,thize)-combination\n"));
    EXPECT_TRUE(has(" $statistics flag 'orvex' will be switched off !"));
    EXPECT_TRUE(has("   end of statistics output by subroutine count .\n"));
    // The next run of the program is an ordinary run.
    EXPECT_NE(control().find("$statistics  off\n"), std::string::npos);
    EXPECT_FALSE(has("nuclear repulsion energy"));
    EXPECT_FALSE(has("MOs are in ASCII format"));
    EXPECT_FALSE(has("HOMO-LUMO"));
    EXPECT_FALSE(fs::exists(dir / "statistics"));
    expect_normal_end("$last step     statistics run for orvex");
}

// The damping the SCF starts with: Hartree-Fock from orbitals read 0.3 and from a core guess 0.6, a
// functional 0.7 whatever the start, and a start value of $scfdamp over all of them.
TEST_F(Orvex, ScfStartsWithTheDampingOfItsKind) {
    struct damping_case {
        bool core_guess;
        const char* extra;
        const char* start;
    };
    for (const damping_case& c : {damping_case{false, "", "0.300"}, damping_case{true, "", "0.600"},
                                  damping_case{false, "$dft\n functional b-p", "0.700"},
                                  damping_case{true, "$dft\n functional b-p", "0.700"},
                                  damping_case{true, "$scfdamp start=0.45", "0.450"}}) {
        SCOPED_TRACE(std::string(c.core_guess ? "core guess " : "orbitals read ") + c.extra);
        copy(examples / "h2o", std::string("$scfiterlimit 1\n") + c.extra);
        if (c.core_guess) {
            std::string text = control();
            text.replace(text.find("$scfmo   file=mos"), 17, "$scfmo none");
            std::ofstream(dir / "control", std::ios::binary) << text;
        }
        run({}, QX_SCF_HARNESS);
        const std::size_t at = out.find(" current damping : ");
        ASSERT_NE(at, std::string::npos) << out;
        EXPECT_EQ(out.substr(at + 19, 6), std::string(" ") + c.start) << out;
        TearDown();
    }
}

// $no-ortho hands the orbitals on as read: orthonormal orbitals (psi4's, in the water example) give the
// same dipole with and without the orthonormalisation, up to the rounding of the latter.
TEST_F(Orvex, NoOrthoSkipsTheOrthonormalisationOfTheOrbitalsRead) {
    double dipole_z[2] = {0.0, 0.0};
    for (const bool skip : {false, true}) {
        SCOPED_TRACE(skip ? "$no-ortho" : "orthonormalised");
        copy(examples / "h2o", skip ? "$no-ortho" : "");
        run();
        EXPECT_EQ(has(" Skipping initial MOs orthogonalization...\n"), skip) << out;
        EXPECT_EQ(has(" mo provided and orthogonalized by Cholesky decomposition"), !skip) << out;
        const std::string c = control();
        const std::size_t at = c.find("$dipole from orvex\n");
        ASSERT_NE(at, std::string::npos) << c;
        std::istringstream in(c.substr(at + 19));
        std::string x, y, z;
        double dx = 0.0, dy = 0.0;
        in >> x >> dx >> y >> dy >> z >> dipole_z[skip ? 1 : 0];
        expect_normal_end();
        TearDown();
    }
    EXPECT_NE(dipole_z[0], 0.0);
    EXPECT_NEAR(dipole_z[1], dipole_z[0], 1e-12);
}

// $mosbinary: the protocol says so and the orbitals come from the ".bin" form of the group's file, here the
// hand-made water orbitals of tests/data/orbitals over the SAOs of the water example (their vectors are not
// normalised, which the reader then refuses).
TEST_F(Orvex, BinaryOrbitalsAreAnnouncedAndReadFromTheBinFile) {
    copy(examples / "h2o", "$mosbinary");
    fs::copy_file(fs::path(QX_SOURCE_DIR) / "tests" / "data" / "orbitals" / "mos.bin", dir / "mos.bin");
    run();
    EXPECT_TRUE(has("  MOs are in binary format ( .bin)!\n\n")) << out;
    EXPECT_FALSE(has("MOs are in ASCII format"));
    EXPECT_TRUE(has(" reading orbital data $scfmo  from file mos.bin")) << out;
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(has(" <moget> : mo 1 a1 of $scfmo is not normalised: <mo|S|mo> =  9.0396E-02")) << out;
}

TEST_F(Orvex, DiagramOnlyEndsAfterTheStartOrbitals) {
    copy(examples / "h2o", "$mo-diagram only");
    run();
    EXPECT_TRUE(has("  MOs are in ASCII format !"));
    EXPECT_TRUE(has("data block $mo-diagram written onto file <control>"));
    EXPECT_FALSE(has("HOMO-LUMO"));
    const std::string c = control();
    EXPECT_NE(c.find("$mo-diagram         nirreps=    4"), std::string::npos) << c;
    EXPECT_NE(c.find("    1      1a1                 -20.545869"), std::string::npos) << c;
    expect_normal_end(); // the work files of the SCF options step go too
}

// Without orbitals on file an analysis run analyses the core-Hamiltonian guess: the one-electron Hamiltonian,
// which a run that reads its orbitals never makes, is made for the guess. Moments against
// tests/data/calculation/psi4_core_guess.py (psi4 1.3.2 integrals, numpy eigenvectors).
TEST_F(Orvex, CoreGuessOfAnAnalysisRun) {
    copy(examples / "h2o");
    std::string c = control();
    const auto p = c.find("$scfmo");
    ASSERT_NE(p, std::string::npos);
    c.replace(p, c.find('\n', p) - p, "$scfmo none");
    std::ofstream(dir / "control", std::ios::binary) << c;
    run();
    EXPECT_TRUE(has(" start vectors will be provided from a core hamilton guess")) << out;
    EXPECT_TRUE(has("         -S,T+V- integrals\n"));
    EXPECT_TRUE(has(" irrep a1  \n   -33.037328   -8.924373   -8.482421")) << out;
    EXPECT_TRUE(has("   z       0.976276       1.096549       2.072824\n")) << out;
    EXPECT_TRUE(has("  xx       0.000000      -2.150761      -2.150761\n")) << out;
    EXPECT_TRUE(has("  yy       4.097989      -2.132007       1.965981\n")) << out;
    EXPECT_TRUE(has("  zz       2.060752      -2.260058      -0.199306\n")) << out;
    EXPECT_EQ(status, 0);
}

// A relativistic one-electron Hamiltonian: the option lines, the decoupling per irrep and a normal end.
TEST_F(Orvex, ScalarX2cRunsPerIrrep) {
    copy(examples / "h2o", "$rx2c\n$rsym");
    run();
    EXPECT_TRUE(has(" Symmetry blocking used in DKH/X2C/BSS\n"));
    EXPECT_TRUE(has("          S,T,V,pVp integrals\n"));
    EXPECT_TRUE(has(" Constructing 1c X2C-Dirac matrix of irrep 4 in  c2v \n"));
    EXPECT_TRUE(has("\n Performing relativistic X2C transformation\n"));
    expect_normal_end();
}

TEST_F(Orvex, RestartRequestIsAnnouncedAndSwitchedOff) {
    copy(examples / "h2o", "$restart orvex twoint");
    // orbitals of an interrupted SCF: a restart reads only dumped orbitals
    std::string mos = read_all(dir / "mos");
    mos.replace(mos.find("scfconv=10"), 10, "scfdump=12");
    std::ofstream(dir / "mos", std::ios::binary) << mos;
    run();
    EXPECT_TRUE(has("   ----> a orvex RESTART run will be tried ! <----\n"));
    EXPECT_TRUE(has("     2e integrals will be read from 2e integral file(s)\n"));
    EXPECT_NE(control().find("\n$restart  off\n"), std::string::npos) << control();
    expect_normal_end();
}

// Without $scforbitalshift a run whose open shells are coupled through $rohf shifts its occupied orbitals
// by 0.4 in place of the automatic virtual shift; coupling through $roothaan alone keeps the automatic one.
// Triplet CH2 (3a1 1b1) over the orbitals of the unrestricted fixture, read as one set.
TEST_F(Orvex, GeneralCouplingShiftsTheOccupiedOrbitalsWithoutTheShiftGroup) {
    const std::string shells = "$scfmo   file=alpha\n$closed shells\n a1  1-2  ( 2 )\n b2  1  ( 2 )\n"
                               "$open shells type=1\n a1  3  ( 1 )\n b1  1  ( 1 )\n$roothaan 1\n a=1 b=2\n";
    for (const bool general : {true, false}) {
        SCOPED_TRACE(general);
        copy(molecules / "ch2");
        std::string c = control();
        c.replace(c.find("$uhf\n"), c.find("$end") - c.find("$uhf\n"),
                  shells + (general ? "$rohf\n 3a1-1b1 a=1 b=2\n 3a1-3a1 a=0 b=0\n 1b1-1b1 a=0 b=0\n" : ""));
        std::ofstream(dir / "control", std::ios::binary) << c;
        std::string mos = read_all(dir / "alpha");
        mos.replace(0, 12, "$scfmo");
        std::ofstream(dir / "alpha", std::ios::binary) << mos;
        run();
        EXPECT_EQ(status, 0) << out;
        EXPECT_EQ(has(" closed shell shift switched on \n all occupied orbitals are shifted by    0.40000\n"),
                  general)
            << out;
        EXPECT_EQ(has(" automatic virtual orbital shift switched on \n"), !general) << out;
        // an open-shell run without $uhf has no property analysis, but the rest of the post-SCF steps
        EXPECT_FALSE(has("electrostatic moments")) << out;
        EXPECT_TRUE(has(" HOMO-LUMO gap:")) << out;
        TearDown();
        dir.clear();
    }
}

TEST_F(Orvex, CommandLineWordsAndProfile) {
    copy(examples / "h2o");
    run({"-noenergy-profile", "proper"});
    EXPECT_TRUE(has(" dump of SCF energy onto $energy has been disabled !"));
    EXPECT_TRUE(has("no calculation of wave function, analysis of properties only"));
    EXPECT_TRUE(has(" SCF run will be profiled !"));
    EXPECT_TRUE(has("orvex.total")) << out;
    EXPECT_TRUE(has("prepare.oneint"));
    expect_normal_end();
    TearDown();
    // the keyword alone switches the timers on as well
    copy(examples / "h2o", "$profile");
    run();
    EXPECT_TRUE(has(" SCF run will be profiled !"));
    EXPECT_TRUE(has("orvex.postscf"));
    expect_normal_end();
}

// The density-convergence notice: two lines when $denconv is given, nothing without it.
TEST_F(Orvex, DensityConvergenceNotice) {
    copy(examples / "h2o", "$denconv 2.5e-7");
    run();
    EXPECT_TRUE(has("\n\n DENSITY CONVERGENCE CHECK SWITCHED ON !\n SCF CONVERGENCE IF RMS(delta[D]) <     "
                    "0.2500000000E-06\n\n"))
        << out;
    expect_normal_end();
    TearDown();
    copy(examples / "h2o");
    run();
    EXPECT_FALSE(has("DENSITY CONVERGENCE"));
    expect_normal_end();
}

// With the word cofock the orbital basis is the basis kind cobas: a control file without a $basis group
// is a complete calculation then.
TEST_F(Orvex, CofockReadsTheOrbitalBasisAsCobas) {
    copy(examples / "h2o");
    std::string c = control();
    for (const char* a : {"basis=o def2-SVP", "basis=h def2-SVP"}) {
        const std::size_t p = c.find(a);
        c.insert(p + std::strlen(a), std::string(" cobas") + (a + 5));
    }
    c.replace(c.find("$basis file=basis"), 17, "$cobas file=basis");
    std::ofstream(dir / "control", std::ios::binary) << c;
    std::string b = read_all(dir / "basis");
    b.replace(b.find("$basis"), 6, "$cobas");
    std::ofstream(dir / "basis", std::ios::binary) << b;
    before = listing(dir);
    run({"cofock"});
    EXPECT_TRUE(has(" HOMO-LUMO gap:")) << out;
    // nothing was fetched for a basis kind basis
    EXPECT_FALSE(has("basis sets have been saved")) << out;
    EXPECT_EQ(control().find("$basis"), std::string::npos);
    expect_normal_end();
}

TEST_F(Orvex, SpinConstraintOfUhf) {
    copy(examples / "ch3");
    std::string c = control();
    c.replace(c.find("$uhf"), 4, "$uhf spin constraint -0.25");
    std::ofstream(dir / "control", std::ios::binary) << c;
    run();
    EXPECT_TRUE(has(" UHF mode switched on !\n Spin constraint is : tau=   0.25000\n"));
    EXPECT_EQ(status, 0);
}

TEST_F(Orvex, Gl2WithoutDftStops) {
    copy(examples / "h2o", "$gl2sing");
    run();
    EXPECT_TRUE(has("GL2 correction only makes sense with DFT."));
    expect_stop("GL2 singles not compatible with HF");
}

// $sore and $gl2sing (with $dft) only announce themselves at the start of an analysis-only run; the run
// goes on to its normal end.
TEST_F(Orvex, SoreAndGl2WithDftAnnounced) {
    const std::pair<const char*, const char*> cases[] = {
        {"$sore", "\n SORE mode switched on !\n\n Exchange-transformed MOs will be written to file mosx.\n"},
        {"$gl2sing\n$dft\n functional b-p\n gridsize m3", "\n GL2 Singles correction will be computed !\n"},
    };
    for (const auto& [groups, text] : cases) {
        SCOPED_TRACE(groups);
        copy(examples / "h2o", groups);
        run();
        EXPECT_TRUE(has(text)) << out;
        EXPECT_FALSE(has("GL2 correction only makes sense with DFT.")) << out;
        expect_normal_end();
        TearDown();
        dir.clear();
    }
}

TEST_F(Orvex, RiJOnlyWithAnalysis) {
    copy(examples / "h2o", "$rij");
    run();
    EXPECT_FALSE(has("Option $rij found!"));
    EXPECT_EQ(status, 0);
}

// Fields are asked for with $electrostatic field (and $fldopt): the run takes them. $efield is no group
// of the system, so it stops nothing either.
TEST_F(Orvex, FieldGroupsAreNotRefused) {
    const std::pair<const char*, const char*> cases[] = {
        {"$fldopt\n geofield on\n$electrostatic field\n  0.0 0.0 0.001",
         "  option $electrostatic field found "},
        {"$efield 0.0 0.0 0.001", ""},
    };
    for (const auto& [groups, line] : cases) {
        SCOPED_TRACE(groups);
        copy(examples / "h2o", groups);
        run();
        EXPECT_FALSE(has("is not available in this build of orvex")) << out;
        if (*line) {
            EXPECT_TRUE(has(std::string(line) + "\n")) << out;
        }
        expect_normal_end();
        TearDown();
    }
}

// A finite-field run keeps the field-free H and the field operators on the one-electron file, at the place
// "$scratch files" gives for "oneint", and the one-electron step names it in its field block; a run
// without fields writes none. The end of the run removes the file again, so nothing stays behind.
TEST_F(Orvex, OneElectronFileOfAFieldRun) {
    const std::string block = "          -----------------\n          -FIELD- integrals\n";
    copy(examples / "h2o");
    run();
    EXPECT_FALSE(has(block)) << out;
    EXPECT_FALSE(has("1e SAO integrals ---> file =")) << out;
    expect_normal_end();
    TearDown();
    copy(examples / "h2o", "$fldopt\n fields on\n$electrostatic field\n  0.0 0.0 0.001\n$scratch files\n  "
                           "orvex oneint field_one");
    run();
    EXPECT_TRUE(has(block + "          -----------------\n\n 1e SAO integrals ---> file = field_one\n\n"))
        << out;
    expect_normal_end();
}

// Quantum nuclei need their basis: without a $nbas group the basis reader stops.
TEST_F(Orvex, QuantumNucleiWithoutANuclearBasisStop) {
    copy(examples / "h2o", "$nucorb");
    run();
    expect_stop("unkown baskey in rdbaslib");
}

// With $cosmo an analysis-only run makes only the placeholder COSMO arrays: no settings are read, no
// cavity is built and no COSMO file appears; the run ends normally.
TEST_F(Orvex, CosmoInAnAnalysisRunOnlyMakesThePlaceholders) {
    copy(examples / "h2o", "$cosmo\n  epsilon=78.39");
    run();
    EXPECT_EQ(status, 0) << out;
    EXPECT_FALSE(has("COSMO switched on"));
    EXPECT_FALSE(fs::exists(dir / "cosmo_transfer.tmp"));
    EXPECT_FALSE(fs::exists(dir / "amat.tmp"));
}

// The environment groups enter the set-up: point charges raise the nuclear energy and end normally, a field
// that breaks the molecule's symmetry stops, the frozen-density read mode without its ZJ file stops, and a
// periodic lattice that keeps the water's mirror planes adds its three energy lines.
TEST_F(Orvex, EnvironmentGroupsOfTheSetUp) {
    copy(examples / "h2o", "$point_charges\n 0.0 0.0 -6.0 0.5\n 0.0 0.0 7.0 -0.5");
    run();
    EXPECT_EQ(status, 0) << out;
    EXPECT_TRUE(has(" number of point charges read in =          2"));
    EXPECT_TRUE(has(" nuclear electrostatic interaction energy : "));
    TearDown();

    copy(examples / "h2o", "$fldopt 1st derivative");
    run();
    expect_stop(" symmetry breaking ");
    TearDown();

    copy(examples / "h2o", "$fde read");
    run();
    EXPECT_TRUE(has(" $fde keyword detected: read mode"));
    EXPECT_TRUE(has("fde: no file fde_KXC.mat"));
    expect_stop("Error opening file fde_ZJ.mat");
    TearDown();

    std::string lattice = "$embed\n periodic 3\n cell\n 10 10 10 90 90 90\n content\n";
    const int site[8][4] = {{0, 0, 0, 1},  {1, 1, 0, 1},  {1, 0, 1, 1},  {0, 1, 1, 1},
                            {1, 0, 0, -1}, {0, 1, 0, -1}, {0, 0, 1, -1}, {1, 1, 1, -1}};
    for (const auto& x : site)
        lattice += " q " + std::to_string(5 * x[0]) + " " + std::to_string(5 * x[1]) + " " +
                   std::to_string(2.5 + 5 * x[2]) + " " + std::to_string(x[3]) + "\n";
    copy(examples / "h2o", lattice + " end");
    run();
    EXPECT_EQ(status, 0) << out;
    EXPECT_TRUE(has(" total electrostatic embedding energy : ")) << out;
}

// A point charge off both mirror planes of the C2v water, read with nocheck and so not expanded to its
// orbit: the symmetry blocks of H cannot hold its potential, and the run stops on the site without images
// instead of going on with the totally symmetric part alone.
TEST_F(Orvex, PointChargesThatBreakTheSymmetryStop) {
    copy(examples / "h2o", "$point_charges nocheck\n 1.0 0.5 -6.0 0.5");
    run();
    EXPECT_EQ(status, 1) << out;
    EXPECT_TRUE(has("error in nuclear exchange group determination")) << out;
    EXPECT_TRUE(has(" fatal error in nucex.")) << out;
    EXPECT_FALSE(has("orvex ended normally"));
}

// $mkl on the shipped water: the run ends normally and leaves soc.mkl with the atoms at the coordinate file's
// positions (in the file's own Angstrom factor), the neutral singlet and the ten electrons of the orbitals
// read.
TEST_F(Orvex, MolekelFileOfTheShippedWater) {
    copy(examples / "h2o", "$mkl");
    run();
    EXPECT_EQ(status, 0) << out;
    EXPECT_TRUE(out.ends_with(" orvex ended normally\n"));
    ASSERT_TRUE(fs::exists(dir / "soc.mkl"));
    const std::string mkl = read_all(dir / "soc.mkl");
    EXPECT_NE(mkl.find("$CHAR_MULT\n  0  1\n$END"), std::string::npos);

    std::vector<std::array<double, 3>> expected;
    {
        std::istringstream in(read_all(dir / "coord"));
        for (std::string line; std::getline(in, line);) {
            std::istringstream w(line);
            double x, y, z;
            if (line[0] != '$' && w >> x >> y >> z) expected.push_back({x, y, z});
        }
    }
    const auto block = [&](const std::string& name) {
        const auto a = mkl.find("$" + name + "\n"), b = mkl.find("$END", a);
        EXPECT_NE(a, std::string::npos) << name;
        return mkl.substr(a + name.size() + 2, b - a - name.size() - 2);
    };
    std::istringstream coords(block("COORD"));
    std::size_t n = 0;
    for (int z; coords >> z; ++n) {
        std::array<double, 3> x{};
        coords >> x[0] >> x[1] >> x[2];
        ASSERT_LT(n, expected.size());
        EXPECT_EQ(z, n == 0 ? 8 : 1);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(x[std::size_t(k)], expected[n][std::size_t(k)] * 0.52917721067, 1e-6);
    }
    EXPECT_EQ(n, expected.size());
    std::istringstream occ(block("OCC_ALPHA"));
    double electrons = 0.0;
    for (double v; occ >> v;)
        electrons += v;
    EXPECT_NEAR(electrons, 10.0, 1e-12);
}

// $dpt prints its table once, after the property analysis and before the HOMO-LUMO check; without it
// nothing of it runs.
// The Molekel file holds closed-shell orbitals only: a $uhf run writes none and ends normally.
TEST_F(Orvex, MolekelFileIsNotWrittenForUhf) {
    copy(examples / "ch3", "$mkl");
    run();
    EXPECT_FALSE(fs::exists(dir / "soc.mkl"));
    EXPECT_FALSE(has("Generating MKL output file"));
    EXPECT_TRUE(has(" HOMO-LUMO gap:"));
    expect_normal_end();
}

TEST_F(Orvex, DptTableFollowsTheAnalysisOnlyWhenAsked) {
    copy(examples / "h2o", "$dpt");
    run();
    EXPECT_EQ(status, 0) << out;
    const auto table = out.find("     Relativistic Direct Perturbation Theory\n");
    ASSERT_NE(table, std::string::npos) << out;
    EXPECT_EQ(out.find("Direct Perturbation", table + 20), std::string::npos);
    EXPECT_LT(out.find("electrostatic moments"), table);
    EXPECT_GT(out.find("HOMO-LUMO Separation"), table);
    TearDown();
    copy(examples / "h2o");
    run();
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(has("Direct Perturbation"));
}

// $wfn, the last analysis of the property run, writes the WFN file beside the control file.
TEST_F(Orvex, WaveFunctionExportWritesTheWfnFile) {
    copy(examples / "h2o", "$wfn");
    run();
    EXPECT_TRUE(has("generate WFN interface file for AIM programs"));
    EXPECT_TRUE(has(" orvex ended normally"));
    std::ifstream f(dir / "wfn");
    const std::string wfn((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_EQ(wfn.rfind("SCF/DFT density", 0), 0u);
    EXPECT_NE(wfn.find("GAUSSIAN              5 MOL ORBITALS"), std::string::npos);
}

TEST(OrvexFeatures, NoFieldGroupIsAnUnbuiltFeature) {
    for (const char* text : {"$title\n$scfmo file=mos\n$end\n", "$efield 0.0 0.0 0.001\n$end\n",
                             "$fldopt\n 1st derivative on\n$electrostatic field\n 0 0 0.001\n$end\n"})
        EXPECT_EQ(qx::orvex::first_unbuilt_feature(text), nullptr) << text;
}

// A run whose SCF did not converge reports it and leaves a non-zero exit status; every analysis-only run
// counts as converged.
TEST(OrvexEnd, NonConvergenceIsNoNormalEnd) {
    qx::orvex::run_context r;
    r.flags.lproper = false;
    r.flags.iconv = 0;
    EXPECT_NE(qx::orvex::exit_status(r), 0);
    EXPECT_EQ(qx::orvex::closing_line(r), " orvex ended without convergence");
    r.flags.iconv = 1;
    EXPECT_EQ(qx::orvex::exit_status(r), 0);
    EXPECT_EQ(qx::orvex::closing_line(r), " orvex ended normally");
    r.flags.lproper = true;
    r.flags.iconv = 0;
    EXPECT_EQ(qx::orvex::exit_status(r), 0);
}

// The end of a run releases the SAO-AO record twice; the second release must find an empty record.
TEST(OrvexEnd, SaoAoReleaseTwice) {
    qx::saoaotran t;
    const std::int64_t dims[] = {1, 1};
    qx::saoao_tran::allocate_saoaotran(4, 3, t, false, 2, dims, dims);
    qx::saoao_tran::deallocate_saoaotran(t);
    qx::saoao_tran::deallocate_saoaotran(t);
    EXPECT_TRUE(t.coef.empty());
    EXPECT_TRUE(t.ient.empty());
    qx::saoao_tran::allocate_saoaotran(2, 2, t, false, 2, dims, dims);
    EXPECT_EQ(t.coef.size(), 2u);
}

// The symbolic DKH route ($olddkh) with the exponential parametrisation is the same Hamiltonian as the
// matrix DKH of that order: its protocol per symmetry block, no operator file left behind, and the same
// converged SCF energy (the harness of orvex's stages iterates the SCF; orvex itself takes the orbitals as
// they stand).
TEST_F(Orvex, SymbolicDkhOfOrderEightGivesTheMatrixDkhEnergy) {
    const std::string dkh8 = "$rdkh 8\n$dkhparam 2\n$rsym";
    const auto count = [&](const std::string& what) {
        std::size_t k = 0;
        for (auto p = out.find(what); p != std::string::npos; p = out.find(what, p + 1))
            ++k;
        return k;
    };
    copy(examples / "h2o", dkh8 + "\n$olddkh");
    run();
    EXPECT_TRUE(has(" Order of DKH Hamiltonian =  8  (read from control)\n"));
    // four irreps, each built and evaluated: two closing lines per block
    EXPECT_EQ(count("  Desired DKH order:   8\n  Chosen parametrization of unitary transformations:   EXP\n"),
              4u);
    EXPECT_EQ(count("\n" + std::string(54, ' ') + "...  done.\n"), 8u);
    EXPECT_EQ(
        count("  No. of matrix multiplications necessary\n    for the evaluation of the DKH Hamiltonian:"),
        4u);
    EXPECT_FALSE(has("Performing relativistic DKH transformation"));
    expect_normal_end();
    TearDown();

    std::map<std::string, double> energy;
    for (const std::string& groups : {std::string(), dkh8, dkh8 + "\n$olddkh"}) {
        copy(examples / "h2o", groups);
        run({}, QX_SCF_HARNESS);
        EXPECT_EQ(status, 0) << out;
        const std::string key = "|  total energy      =";
        const auto p = out.rfind(key);
        ASSERT_NE(p, std::string::npos) << out;
        energy[groups] = std::stod(out.substr(p + key.size()));
        for (const auto& name : listing(dir))
            EXPECT_FALSE(name.starts_with("dkhops")) << name;
        TearDown();
    }
    EXPECT_NEAR(energy[dkh8 + "\n$olddkh"], energy[dkh8], 1e-8);
    // the scalar relativistic lowering of water's energy, about 0.05 Eh, is what the two routes agree on
    EXPECT_LT(energy[dkh8] - energy[""], -0.04);
}

// The symbolic construction keeps its term lists at 10000 entries; above tenth order it runs out of
// them and stops the run, with nothing left in the directory.
TEST_F(Orvex, SymbolicDkhAboveTenthOrderStopsAtTheTermCapacity) {
    copy(examples / "h2o", "$rdkh 17\n$dkhparam 2\n$olddkh");
    run();
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(has(" Order of DKH Hamiltonian =  17  (read from control)\n"
                    " WARNING: DKH order larger 10 will require huge disk and CPU resources.\n"));
    EXPECT_TRUE(has("  Desired DKH order:  17\n"));
    EXPECT_TRUE(has("  WARNING1: Too many operators (opcounter > maxoperators)!\n"));
    EXPECT_FALSE(has("orvex ended normally"));
    EXPECT_EQ(left_behind(), before);
}

} // namespace

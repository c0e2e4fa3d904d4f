// The $lhf data group: defaults, echo lines, every key, and the stops.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "anelixlib/lhf_input.hpp"
#include "support/runtime.hpp"
#include "utilib/file_utils.hpp"
#include "utilib/fortran_unit.hpp"

namespace {

using i64 = std::int64_t;

const std::vector<std::string> labels{"a1g ", "e1u ", "b1u "};
// The irreps run fastest: alpha has 5 a1g, 4 e1u and 2 b1u orbitals, beta 4, 3 and 1. These are
// the limits for the homo keys.
const std::vector<i64> nocc_two{5, 4, 2, 4, 3, 1}; // (3 irreps, 2 spins)

// What one run of readlhf leaves behind. out is filled after a stop too, so a test can check the
// stop message and the lines printed before it.
struct result {
    qx::type_lhf lhf;
    qx::dftpar par;
    std::string out;
    bool stopped = false;
    std::string message;
};

// Runs readlhf on a control file with the given text. $end is added unless end is false, which is
// how the end of file inside a group is reached. With nspin 1 the beta homo keys are refused.
result read_group(const std::string& control, i64 nspin = 2, bool end = true) {
    qx_test::scratch_dir dir;
    qx_test::write_file("control", end ? control + "$end\n" : control);
    result r;
    i64 unit = qx::file_utils::getunit("control");
    qx::fio::open_spec spec;
    spec.file = "control";
    spec.status = qx::fio::file_status::old_file;
    qx::fio::open(unit, spec);
    // A number the reader must leave alone; a functional named in $lhf goes into corrfun instead.
    r.par.nfun = 50;
    r.lhf.debug = 77;       // defaults must be restored
    r.lhf.netcharge = -1.0; // the initialisation's fields are not the input's
    r.lhf.chargecentre = {0.5, 0.25, 2.0};
    std::ostringstream out;
    // A stop arrives as an exception. Catching it here lets the unit be released and the output so
    // far be kept.
    try {
        qx::readlhf(unit, labels, nocc_two, nspin, r.lhf, r.par, out);
    } catch (const qx::fatal& e) {
        r.stopped = true;
        r.message = e.what();
    }
    qx::file_utils::releaseunit(unit);
    r.out = out.str();
    return r;
}

bool has_line(const std::string& out, const std::string& line) {
    for (const auto& l : qx_test::lines_of(out))
        if (l == line) return true;
    return false;
}

TEST(Readlhf, MissingGroupGivesTheDefaults) {
    const result r = read_group("$title\n");
    EXPECT_EQ(r.out, " lhf not found -1\n");
    const qx::type_lhf& l = r.lhf;
    EXPECT_TRUE(l.offdiag);
    EXPECT_TRUE(l.reiter);
    EXPECT_FALSE(l.numslater);
    EXPECT_EQ(l.asymode, 1);
    EXPECT_EQ(l.asythresh, 0.001);
    EXPECT_EQ(l.cgconv, 1.0e-6);
    EXPECT_EQ(l.cgmaxit, 40);
    EXPECT_EQ(l.cgprint, 1);
    EXPECT_EQ(l.multinside, 6.0);
    EXPECT_EQ(l.slcentre[0], 7.0);
    EXPECT_EQ(l.slwidth[0], 0.5);
    EXPECT_EQ(l.slcentre[1], 10.0);
    EXPECT_EQ(l.slbwidth[1], 0.5);
    EXPECT_EQ(l.crcentre, 10.0);
    EXPECT_EQ(l.crwidth, 0.5);
    EXPECT_EQ(l.sldtresh, 1.0e-9);
    EXPECT_EQ(l.corrfun, 4);
    EXPECT_EQ(l.hf_mult, 1.0);
    EXPECT_EQ(l.corrcoeff, 0.0);
    EXPECT_EQ(l.debug, 0);
    // netcharge and chargecentre must survive the reset that turns debug from 77 to 0.
    EXPECT_EQ(l.netcharge, -1.0);
    EXPECT_EQ(l.chargecentre[2], 2.0);
}

struct group_case {
    const char* name;
    std::string control;
    std::vector<std::string> lines; // lines the output must hold, in order (other lines may be between)
    std::function<void(const qx::type_lhf&)> check;
};

void PrintTo(const group_case& c, std::ostream* os) {
    *os << c.name;
}

class ReadlhfCases : public ::testing::TestWithParam<group_case> {};

TEST_P(ReadlhfCases, StoresAndEchoes) {
    const group_case& c = GetParam();
    const result r = read_group(c.control);
    ASSERT_FALSE(r.stopped) << r.message << "\n" << r.out;
    const auto got = qx_test::lines_of(r.out);
    // at moves forward through the output, which enforces the order. It stays on a line that
    // matched. When a line is missing it reaches the end, so the lines wanted after it are
    // reported as missing too.
    std::size_t at = 0;
    for (const auto& want : c.lines) {
        while (at < got.size() && got[at] != want)
            ++at;
        EXPECT_LT(at, got.size()) << "missing line [" << want << "] in\n" << r.out;
    }
    c.check(r.lhf);
}

// The control texts leave out the closing $end, which read_group adds. Several cases first set the
// opposite of what they test, since a value equal to the default would prove nothing.
const group_case cases[] = {
    {"EchoLines",
     "$lhf ?\n  off-diag off\n  num-slater\n  debug 3\n  mult-inside 5.5\n  slater-dtresh 1e-8\n",
     {"", " LHF input options: ", "   off-diag F", "   num-slater T", "   debug    3",
      "   mult-inside   5.50000", "   slater-dtresh    0.1000000000D-07"},
     [](const qx::type_lhf& l) {
         // The ? on the group line turns the echo on. num-slater alone means on, and 1e-8 is
         // echoed with a zero before the point, as 0.1D-07.
         EXPECT_FALSE(l.offdiag);
         EXPECT_TRUE(l.numslater);
         EXPECT_EQ(l.debug, 3);
         EXPECT_EQ(l.multinside, 5.5);
         EXPECT_EQ(l.sldtresh, 1e-8);
     }},
    {"NoEchoWithoutQuestionMark",
     "$lhf\n  off-diag off\n  asymptotic maybe\n",
     {"   Warning! : Unknown asymptotic  maybe"},
     [](const qx::type_lhf& l) {
         // Warnings are printed without the ? too, and an unknown word leaves the mode at its
         // default 1.
         EXPECT_FALSE(l.offdiag);
         EXPECT_EQ(l.asymode, 1);
     }},
    {"OptionsOnTheGroupLine",
     "$lhf off-diag off\n",
     {},
     [](const qx::type_lhf& l) { EXPECT_FALSE(l.offdiag); }},
    {"OffDiagAloneAndUnknownWord",
     "$lhf off-diag off\n off-diag\n",
     {},
     [](const qx::type_lhf& l) { EXPECT_TRUE(l.offdiag); }},
    {"OffDiagUnknownWordKeeps",
     "$lhf\n off-diag off\n off-diag nein\n",
     {},
     [](const qx::type_lhf& l) { EXPECT_FALSE(l.offdiag); }},
    {"CommentsAndBlankLinesSkipped",
     "$lhf\n\n# off-diag off\n   num-slater on\n$other\n off-diag off\n",
     {},
     [](const qx::type_lhf& l) {
         // Neither off-diag line counts: one is a comment, the other lies behind $other, which
         // ends the group.
         EXPECT_TRUE(l.offdiag);
         EXPECT_TRUE(l.numslater);
     }},
    {"SlaterRegionPartlyUnreadable",
     "$lhf\n slater-region 8.0 0.4 x 0.7\n",
     {},
     [](const qx::type_lhf& l) {
         // Numbers are taken in order up to the x. The first centre and width are stored, the
         // second pair keeps its defaults 10.0 and 0.5, and the 0.7 behind the x is not used.
         // slater-region sets the slb values as well.
         EXPECT_EQ(l.slcentre[0], 8.0);
         EXPECT_EQ(l.slbcentre[0], 8.0);
         EXPECT_EQ(l.slwidth[0], 0.4);
         EXPECT_EQ(l.slbwidth[0], 0.4);
         EXPECT_EQ(l.slcentre[1], 10.0);
         EXPECT_EQ(l.slwidth[1], 0.5);
     }},
    {"SlaterThenSlaterB",
     "$lhf ?\n slater-region 8 0.4 11 0.6\n slater-b-region 6 0.3 9 0.2\n",
     {"   slater-region   8.00000   0.40000  11.00000   0.60000",
      "   slater-b-region   6.00000   0.30000   9.00000   0.20000"},
     [](const qx::type_lhf& l) {
         EXPECT_EQ(l.slcentre[1], 11.0);
         EXPECT_EQ(l.slbcentre[0], 6.0);
         EXPECT_EQ(l.slbwidth[1], 0.2);
     }},
    {"SlaterBThenSlater",
     "$lhf\n slater-b-region 6 0.3 9 0.2\n slater-region 8 0.4 11 0.6\n",
     {},
     [](const qx::type_lhf& l) {
         // In this order the b values are lost: 6 becomes 8 and 0.2 becomes 0.6. An input that
         // wants both sets must give slater-region first, as in the case above.
         EXPECT_EQ(l.slbcentre[0], 8.0);
         EXPECT_EQ(l.slbwidth[1], 0.6);
     }},
    {"CorrectionRegions",
     "$lhf ?\n corrct-region 9 0.25\n corrct-b-region 8 0.5\n",
     {"   corrct-region   9.00000   0.25000", "   corrct-b-region   8.00000   0.50000"},
     [](const qx::type_lhf& l) {
         EXPECT_EQ(l.crcentre, 9.0);
         EXPECT_EQ(l.crwidth, 0.25);
         EXPECT_EQ(l.crbcentre, 8.0);
     }},
    {"AsymptoticWords",
     "$lhf ?\n asymptotic on\n",
     {"   asymptotic always used"},
     [](const qx::type_lhf& l) { EXPECT_EQ(l.asymode, 2); }},
    {"AsymptoticOff", "$lhf\n asymptotic no\n", {}, [](const qx::type_lhf& l) { EXPECT_EQ(l.asymode, 0); }},
    {"AsymptoticDynamicNumber",
     "$lhf ?\n asymptotic off\n asymptotic dynamic=0.01\n",
     {"   asymptotic dynamic use", "          on when dD(SAO) <  0.01"},
     [](const qx::type_lhf& l) {
         EXPECT_EQ(l.asymode, 1);
         EXPECT_EQ(l.asythresh, 0.01);
     }},
    {"AsymptoticDynamicDetachedNumber",
     "$lhf\n asymptotic off\n asymptotic dynamic= 0.01\n",
     {},
     [](const qx::type_lhf& l) {
         // The number has to touch the equals sign. With a blank between them the threshold
         // becomes 0.0, neither the 0.01 of the line nor the default 0.001.
         EXPECT_EQ(l.asymode, 1);
         EXPECT_EQ(l.asythresh, 0.0);
     }},
    {"AsymptoticDynamicUnreadableNumberEndsTheLine",
     "$lhf\n asymptotic off\n asymptotic dynamic=x1 num-slater\n",
     {},
     [](const qx::type_lhf& l) {
         // The unreadable x1 ends the reading of this line: the mode stays 0 from the line before
         // and num-slater is not reached, but the threshold is 0.0 by then.
         EXPECT_EQ(l.asymode, 0);
         EXPECT_EQ(l.asythresh, 0.0);
         EXPECT_FALSE(l.numslater);
     }},
    {"PotFileAndIterMethod",
     "$lhf ?\n pot-file load\n iter-method previous\n",
     {"   pot-file  load", "   iter-method=  previous"},
     [](const qx::type_lhf& l) {
         EXPECT_EQ(l.potfile, -1);
         EXPECT_FALSE(l.reiter);
     }},
    {"IterMethodConjGradWithSubKeys",
     "$lhf ?\n iter-method off\n iter-method conj-grad conv=1e-8 maxit=12 asy=3\n",
     {"   iter-method=  conj-grad", "   CG Convergence 1e-08", "   CG Max. Iteration 12",
      "   CG iter Asy. 1"},
     [](const qx::type_lhf& l) {
         // The first line clears reiter, so true shows that conj-grad sets it. asy works as a
         // switch: the 3 is stored and echoed as 1.
         EXPECT_TRUE(l.reiter);
         EXPECT_EQ(l.cgconv, 1e-8);
         EXPECT_EQ(l.cgmaxit, 12);
         EXPECT_EQ(l.cgasy, 1);
     }},
    {"HomoKeys",
     "$lhf ?\n homo2 4e1u homo3 3e1u\n homo 5a1g\n homo2b 1 b1u\n",
     {"   Homo  4 e1u", "   Homo  5 a1g", "   Homo  beta 1 b1u"},
     [](const qx::type_lhf& l) {
         // The first index is the slot, the second the spin. homo alone is slot 1, homo2 is slot
         // 2, and a trailing b means beta. The irrep is stored as its place in labels, so e1u
         // gives 2. Number and label may be written together or apart.
         EXPECT_EQ(l.userhomoirrep[1][0], 2);
         EXPECT_EQ(l.userhomoorb[1][0], 4);
         EXPECT_EQ(l.userhomoorb[2][0], 0) << "only the first homo of a line counts";
         EXPECT_EQ(l.userhomoirrep[0][0], 1);
         EXPECT_EQ(l.userhomoorb[0][0], 5);
         EXPECT_EQ(l.userhomoirrep[1][1], 3);
         EXPECT_EQ(l.userhomoorb[1][1], 1);
     }},
    // a number outside the occupied orbitals is reported, stored all the same, and the next line is read
    {"HomoOutsideTheOccupiedOrbitals",
     "$lhf ?\n homo 7a1g\n homo2b 2 b1u\n homo3 0 e1u\n debug 2\n",
     {"", " bad homoN in $lhf : there are only   5 occupied molecular orbitals within irrep a1g ", "",
      "   Homo  7 a1g", "",
      " bad homoNb in $lhf : there are only   1 occupied molecular orbitals within irrep b1u ", "",
      "   Homo  beta 2 b1u",
      " bad homoN in $lhf : there are only   4 occupied molecular orbitals within irrep e1u ",
      "   debug    2"},
     [](const qx::type_lhf& l) {
         // 7 exceeds the 5 alpha a1g orbitals, 2 the single beta b1u one, and 0 lies below the
         // first. The reader just reports this; getasize is where such a HOMO stops the run,
         // because its counts then disagree.
         EXPECT_EQ(l.userhomoirrep[0][0], 1);
         EXPECT_EQ(l.userhomoorb[0][0], 7);
         EXPECT_EQ(l.userhomoirrep[1][1], 3);
         EXPECT_EQ(l.userhomoorb[1][1], 2);
         EXPECT_EQ(l.userhomoirrep[2][0], 2);
         EXPECT_EQ(l.userhomoorb[2][0], 0);
         EXPECT_EQ(l.debug, 2);
     }},
    {"CorrShiftAuto",
     "$lhf\n corr-shift auto 0.1\n",
     {"", "correction orbital-shift: auto    tol=  0.1000000000"},
     [](const qx::type_lhf& l) {
         // auto is stored as 1 and needs a positive number behind it. Its line is printed even
         // without the ?.
         EXPECT_EQ(l.corrshift, 1);
         EXPECT_EQ(l.corrshifttol, 0.1);
     }},
    {"CorrelationNumberTen",
     "$lhf\n correlation func=pbe0\n",
     {"   HFmult set to  0.25"},
     [](const qx::type_lhf& l) {
         // Naming pbe0 stores its number 10 and also sets hf_mult to 0.25 and raises corrcoeff
         // from 0.0 to 1.0, while b-lyp below leaves hf_mult at 1.0.
         EXPECT_EQ(l.corrfun, 10);
         EXPECT_EQ(l.hf_mult, 0.25);
         EXPECT_EQ(l.corrcoeff, 1.0);
     }},
    {"HfmultAfterCorrelation",
     "$lhf\n correlation coeff=0.5 func=pbe0 hfmult 0.3\n",
     {},
     [](const qx::type_lhf& l) {
         // hfmult after func replaces the 0.25 that pbe0 brings, and the 0.5 given before func is
         // not reset to 1.0.
         EXPECT_EQ(l.hf_mult, 0.3);
         EXPECT_EQ(l.corrcoeff, 0.5);
     }},
    {"CorrelationNumberFour",
     "$lhf\n correlation func=b-lyp\n",
     {},
     [](const qx::type_lhf& l) { EXPECT_EQ(l.hf_mult, 1.0); }},
};

INSTANTIATE_TEST_SUITE_P(Groups, ReadlhfCases, ::testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Readlhf, CorrelationSetsTheHybridSwitchAndKeepsTheNumber) {
    const result r = read_group("$lhf\n correlation func=pbe0\n");
    // The number 10 goes to corrfun in lhf; par gets the two flags and keeps its nfun of 50.
    EXPECT_EQ(r.par.nfun, 50);
    EXPECT_TRUE(r.par.ishyb);
    EXPECT_TRUE(r.par.isgga);
}

struct stop_case {
    const char* name;
    std::string control;
    i64 nspin;
    std::string message;
    std::string line; // a line printed before the stop, or empty
};

class ReadlhfStops : public ::testing::TestWithParam<stop_case> {};

TEST_P(ReadlhfStops, StopWithTheirTexts) {
    const stop_case& c = GetParam();
    // The end-of-file case is recognised by EOF in its message and gets no $end; with one, the
    // group would end normally.
    const result r = read_group(c.control, c.nspin, c.message.find("EOF") == std::string::npos);
    ASSERT_TRUE(r.stopped) << r.out;
    EXPECT_NE(r.message.find(c.message), std::string::npos) << r.message;
    if (!c.line.empty()) {
        EXPECT_TRUE(has_line(r.out, c.line)) << r.out;
    }
}

// t2g is not among labels, x is not a number, and a beta key needs two spins. Except for the end
// of file, the group is closed properly, so the stop comes from the option itself.
INSTANTIATE_TEST_SUITE_P(
    Stops, ReadlhfStops,
    ::testing::Values(
        stop_case{"CorrShiftAutoWithoutNumber", "$lhf\n corr-shift auto\n", 2,
                  "Error reading corr-shift in data gropu $lhf.",
                  " Only positive values allowed for correction shift"},
        stop_case{"CorrShiftOn", "$lhf\n corr-shift on\n", 2, "Error reading corr-shift in data gropu $lhf.",
                  " ERROR! Only options available for corr-shift are:"},
        stop_case{"HomoUnknownIrrep", "$lhf\n homo 2t2g\n", 2, "bad homoN in $lhf: cannot find irrep", ""},
        stop_case{"HomoUnreadableNumber", "$lhf\n homo x a1g\n", 2, "bad homo in $lhf: cannot read integer",
                  ""},
        // every slot and spin names its key homoN or homoNb
        stop_case{"SecondSlotUnknownIrrep", "$lhf\n homo3 2t2g\n", 2, "bad homoN in $lhf: cannot find irrep",
                  ""},
        stop_case{"BetaHomoUnreadableNumber", "$lhf\n homo1b x b1u\n", 2,
                  "bad homoNb in $lhf: cannot read integer", ""},
        stop_case{"BetaHomoInOneSpinRun", "$lhf\n homo1b 2a1g\n", 1, "bad homoNb in $lhf", ""},
        stop_case{"EndOfFileInsideGroup", "$lhf\n off-diag off\n", 2, ": EOF reading data group $lhf", ""}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

// Numbers that no LHF setting can be: refused with the options line and the value. A word that is no
// number at all still ends the line's reading with the reader's warning, as before.
TEST(Readlhf, RefusesNumbersOutsideTheirDomainWithTheLine) {
    struct row {
        std::string line, message;
    };
    // 1e999 is written as a number but overflows a double, so it counts as not finite, like nan
    // and inf. A limit with < excludes its value, so conv=0 is refused, while one with <= includes
    // it. Numbers further along a list are checked too: -1.0 is the third of its line. The message
    // quotes the word as typed.
    const std::vector<row> rows = {
        {"conj-grad conv=nan", "conv= \"nan\" is not a finite number"},
        {"conj-grad conv=0", "conv= \"0\" is outside 0 < conv="},
        {"conj-grad maxit=0", "maxit= \"0\" is outside 1 <= maxit="},
        {"asymptotic dynamic=inf", "dynamic= \"inf\" is not a finite number"},
        {"slater-region 7.0 1e999 10.0 0.5", "slater-region \"1e999\" is not a finite number"},
        {"slater-b-region 7.0 0.5 -1.0 0.5", "slater-b-region \"-1.0\" is outside 0 <= slater-b-region"},
        {"corrct-region nan 0.5", "corrct-region \"nan\" is not a finite number"},
        {"mult-inside -6", "mult-inside \"-6\" is outside 0 <= mult-inside"},
        {"slater-dtresh 0", "slater-dtresh \"0\" is outside 0 < slater-dtresh"},
        {"corr-shift auto nan", "corr-shift \"nan\" is not a finite number"},
        {"correlation coeff=inf", "coeff= \"inf\" is not a finite number"},
        {"hfmult nan", "hfmult \"nan\" is not a finite number"},
    };
    for (const auto& r : rows) {
        const result got = read_group("$lhf\n " + r.line + "\n");
        EXPECT_TRUE(got.stopped) << r.line;
        EXPECT_NE(got.message.find("$lhf in control, line \"" + r.line + "\": " + r.message), std::string::npos)
            << r.line << "\n" << got.message;
    }
    // inside the domains, and an unreadable word as before
    const result fine = read_group("$lhf\n conj-grad conv=1e-8 maxit=5\n corr-shift auto 0.1\n mult-inside 0\n");
    EXPECT_FALSE(fine.stopped) << fine.message;
    EXPECT_EQ(fine.lhf.cgconv, 1e-8);
    EXPECT_EQ(fine.lhf.cgmaxit, 5);
    // 0 is the inclusive lower limit here, whereas conv and slater-dtresh refuse it.
    EXPECT_EQ(fine.lhf.multinside, 0.0);
    const result word = read_group("$lhf\n conj-grad maxit=abc\n");
    EXPECT_FALSE(word.stopped) << word.message;
}

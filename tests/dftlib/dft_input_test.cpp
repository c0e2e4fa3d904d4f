// The $dft reader, the DFT input driver, the functional lookup of the dispersion codes and the parallel
// DFT settings, on small control files.
#include "dftlib/dft_input.hpp"
#include "dftlib/lochyb_input.hpp"
#include "support/fatal_capture.hpp"
#include "utilib/file_utils.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/quit.hpp"

#include <gtest/gtest.h>
#include <xc.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using qx::dftpar;

// Fixture that gives each test its own scratch directory and runs the reader on control text held
// there. A test writes one control file at a time, since write() reuses the same name, so a path
// it returned earlier refers to the latest text. The driver and lookup tests use write() alone,
// while reader tests go through read(), which also opens and releases the unit.
class DftInput : public testing::Test {
  protected:
    fs::path dir;
    void SetUp() override {
        // Two random numbers go into the directory name so that test processes running side by
        // side do not share a control file. The directory is created before the test body, because
        // write() opens its file without making parent directories.
        std::random_device rd;
        dir = fs::temp_directory_path() / ("qx_dftinput_" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(dir);
    }
    void TearDown() override {
        // The error_code overload reports a failed removal through ec instead of throwing, so a
        // directory that cannot be deleted does not turn a passed test into a failed one.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // Replaces the control file and returns its path. Opening the stream truncates the old
    // contents, so nothing of a previous case in a table loop survives into the next.
    std::string write(const std::string& text) {
        const fs::path p = dir / "control";
        // The stream is a temporary that is destroyed at the end of this statement, which flushes
        // and closes the file before the path is handed to a reader. Binary mode keeps the line
        // ends exactly as the test spells them.
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    }
    // Runs the reader on the control text; returns the stop message or "" and fills d and out.
    std::string read(const std::string& text, dftpar& d, std::string& out, bool donl = false,
                     bool doscnl = false, const std::string& program = "orvex", bool parallel = false,
                     std::int64_t selector = 0) {
        // The input record carries what the reader cannot learn from the file: the calling
        // program, whether the run is parallel, the two NL switches and the group selector. The
        // tests use selector 0 for $dft, 1 for $senex and 2 for $dsenex.
        qx::gridin_input in;
        in.selector = selector;
        in.program = program;
        in.parallel = parallel;
        in.donl = donl;
        in.doscnl = doscnl;
        in.unit = qx::file_utils::open_seq(write(text), {.form = "formatted"});
        // The reader is called here without the driver, so the third radius table is filled by
        // hand. With 104 entries the index can be the atomic number, and the uniform 1.0 makes a
        // changed entry stand out, as the old_RbCs_xi test relies on.
        d.radtab[2].assign(104, 1.0);
        std::ostringstream o;
        std::string stop;
        // The reader's own report goes to the stream o. Capturing standard output as well keeps
        // anything written there directly out of the test log, and that text is dropped.
        testing::internal::CaptureStdout();
        try {
            EXPECT_TRUE(qx::gridin(d, in, o));
        } catch (const qx::fatal& e) {
            // A stop arrives as an exception, and its text becomes the return value. An empty
            // string therefore means that the reader came to its normal end, where its return
            // value must also be true.
            stop = e.what();
        }
        // The steps after the catch run for stops and normal ends alike: standard output must be
        // given back before the next capture starts, and the unit must be released before the next
        // case rewrites the same file. The output is copied even after a stop, so that tests can
        // check the message printed ahead of it.
        testing::internal::GetCapturedStdout();
        qx::file_utils::releaseunit(in.unit);
        out = o.str();
        return stop;
    }
};

// Each row is one control file with the settings or the stop it must lead to. A row starts from a
// fresh dftpar, so the values it checks are either defaults or the effect of its own lines.
TEST_F(DftInput, ReaderKeywordsChecksAndStops) {
    // Shared by the two rows that name the same functionals in opposite line order. The main
    // functional must end up in slot 0 and the added one in slot 1 whichever line came first, and
    // nfun 600 marks the libxc route.
    const auto libxc_101_with_130 = [](const dftpar& d) {
        EXPECT_EQ(d.nfun, 600);
        EXPECT_TRUE(d.uselibxc);
        EXPECT_EQ(d.nlibxc, 2);
        EXPECT_EQ(d.libxcid[0], 101);
        EXPECT_EQ(d.libxcid[1], 130);
        // The pointers are asserted before they are followed. A failed ASSERT leaves only this
        // lambda, so the loop goes on with the next row.
        ASSERT_TRUE(d.libxcfun[0] && d.libxcfun[1]);
        EXPECT_EQ(d.libxcfun[0]->info->number, 101);
        EXPECT_EQ(d.libxcfun[1]->info->number, 130);
    };
    // Used by two rows: adding to the default functional and adding to one of the own kernels must
    // both be refused with the same words, because neither offers a libxc functional to add to.
    const std::string added_alone =
        "functionals added by \"functional libxc add\" need a libxc functional to add to: "
        "name it on a line of its own, \"functional libxc <identifier>\"";
    // The two flags at the end have defaults, so only the rows about the nonlocal part have to
    // spell them out. A row for a stop normally has a null check and relies on the stop text and
    // the printed line.
    struct c {
        const char* name;
        std::string control;
        std::function<void(const dftpar&)> check; // null for a stop
        std::string stop;                          // "" for none
        std::string line;                          // a line the output must hold ("" none)
        bool donl = false, doscnl = false;
    };
    const c cases[] = {
        {"no $dft", "$title\n$end\n",
         [](const dftpar& d) {
             // These are the defaults that other rows build on: size 3 on a modified grid. The
             // reader leaves nfun at 0 when no functional is named; it is the driver that later
             // settles on b-p with number 7.
             EXPECT_EQ(d.gridsize, 3);
             EXPECT_TRUE(d.mgrid);
             EXPECT_EQ(d.nfun, 0);
         },
         "", " \n  >>> data block $dft is missing ! <<<\n  >>>   default values are used    <<<\n \n"},
        {"plain size", "$dft\n gridsize 4\n$end\n",
         [](const dftpar& d) {
             // A bare number switches the default modified grid off, and the letter m in the next
             // row keeps it on with the same size, so both fields have to be checked together.
             EXPECT_EQ(d.gridsize, 4);
             EXPECT_FALSE(d.mgrid);
         },
         "", ""},
        {"m size", "$dft\n gridsize m4\n$end\n",
         [](const dftpar& d) {
             EXPECT_EQ(d.gridsize, 4);
             EXPECT_TRUE(d.mgrid);
         },
         "", ""},
        {"m2 in $dft", "$dft\n gridsize m2\n$end\n", nullptr, "fatal error in gridin_nc/gridin",
         " modified grid not available\n"},
        {"size 10", "$dft\n gridsize 10\n$end\n", nullptr, "fatal error in gridin_nc/gridin",
         " specification incorrect, gridsize is defined only for 1,...,9\n"},
        {"size 5 tightens qgrenze", "$dft\n gridsize 5\n$end\n",
         [](const dftpar& d) { EXPECT_DOUBLE_EQ(d.qgrenze, 1e-15); }, "", ""},
        {"size 9 stops at the floor", "$dft\n gridsize 9\n$end\n",
         [](const dftpar& d) { EXPECT_DOUBLE_EQ(d.qgrenze, 1e-16); }, "", ""},
        {"both weight keywords", "$dft\n weight derivatives\n no weight derivatives\n$end\n",
         [](const dftpar& d) {
             // With both keywords in the group the run ends without weight derivatives and keeps
             // gridorder on. The next row has only the first keyword and shows the two flags the
             // other way round, so a change to one has to consider the other.
             EXPECT_FALSE(d.weightder);
             EXPECT_TRUE(d.gridorder);
         },
         "", ""},
        {"weight derivatives switch ordering off", "$dft\n weight derivatives\n$end\n",
         [](const dftpar& d) {
             EXPECT_TRUE(d.weightder);
             EXPECT_FALSE(d.gridorder);
         },
         "", ""},
        {"self-consistent NL forces weight derivatives", "$dft\n gridsize m3\n$gridsizenl m2\n$end\n",
         [](const dftpar& d) { EXPECT_TRUE(d.weightder); }, "", "", false, true},
        {"diffuse 0", "$dft\n diffuse 0\n$end\n", [](const dftpar& d) { EXPECT_EQ(d.diffuse, 2); }, "", ""},
        {"diffuse 11", "$dft\n diffuse 11\n$end\n", nullptr, "fatal error in gridin_nc/gridin",
         " specification incorrect, diffuse is defined only for 1,...,10\n"},
        {"an a in a comment", "$dft\n gridsize 3   # a comment\n$end\n",
         [](const dftpar& d) {
             EXPECT_TRUE(d.atomrad);
             EXPECT_EQ(d.gridsize, 3);
         },
         "", ""},
        {"NL grid without m", "$dft\n gridsize m4\n$gridsizenl 3\n$end\n", nullptr,
         "fatal error in gridin_nc/gridin m", " ERROR:NL method works only with m2,m3 or m4 grids\n", true},
        {"NL grid m4", "$dft\n gridsize m4\n$gridsizenl m4\n$end\n",
         [](const dftpar& d) { EXPECT_EQ(d.nlgridsize, 4); }, "", "", true},
        {"ntheta 0", "$dft\n ntheta 0\n$end\n", nullptr, "fatal error in gridin_nc/gridin",
         " negative number of theta grid points?!\n"},
        {"nkk 7", "$dft\n nkk 7\n$end\n", nullptr, "fatal error in gridin_nc/gridin",
         " specification incorrect, nkk makes sense only for 1,...,6\n"},
        {"radsize 0", "$dft\n radsize 0\n$end\n", nullptr, "fatal error in gridin_nc/gridin",
         " specification incorrect\n"},
        {"batchsize -1", "$dft\n batchsize -1\n$end\n", nullptr, "fatal error in gridin_nc/gridin",
         " specification incorrect, negative value for batchsize?!\n"},
        {"reference", "$dft\n reference\n$end\n",
         [](const dftpar& d) {
             // One keyword sets a whole group of values: size 7, radial size 14, no modified grid,
             // full shells and thresholds of 1e-16. A new setting that affects accuracy may need a
             // place in this list too.
             EXPECT_EQ(d.gridsize, 7);
             EXPECT_EQ(d.radsize, 14);
             EXPECT_FALSE(d.mgrid);
             EXPECT_EQ(d.fullshell, 1);
             EXPECT_EQ(d.dgrenze, 1e-16);
             EXPECT_EQ(d.fcut, 1e-16);
         },
         "", " reference grid will be used\n"},
        {"thresholds", "$dft\n thresh 9\n fgrenze 11\n symblock1 0.5\n$end\n",
         [](const dftpar& d) {
             // The number after a threshold keyword is a negative decimal exponent, so thresh 9
             // means 1e-9 and fgrenze 11 means 1e-11. The factor after symblock1 is taken as it
             // stands.
             EXPECT_DOUBLE_EQ(d.dgrenze, 1e-9);
             EXPECT_DOUBLE_EQ(d.fgrenze, 1e-11);
             // The grid size has its own say on qgrenze: size 3 brings it to 1e-13 here, size 5
             // gives 1e-15 in an earlier row, and size 9 goes no lower than 1e-16.
             EXPECT_DOUBLE_EQ(d.qgrenze, 1e-13); // thresh, then the default size 3 tightens it
             EXPECT_EQ(d.symblk1, 0.5);
         },
         "", " symmetric block factor 1 = 0.5\n"},
        {"comments and blank lines are skipped", "$dft\n# gridsize 5\n\n  gridsize 4\n$end\n",
         [](const dftpar& d) { EXPECT_EQ(d.gridsize, 4); }, "", ""},
        {"own weights", "$dft\n functional b3-lyp_own 0.3 0.8\n$end\n",
         [](const dftpar& d) {
             // The first number after the name scales Hartree-Fock exchange and the second the
             // Becke part. The following row leaves both out and must get 0.2 and 1.0, so the
             // values 0.3 and 0.8 here cannot be mistaken for defaults.
             EXPECT_EQ(d.nfun, 13);
             EXPECT_EQ(d.hfscal, 0.3);
             EXPECT_EQ(d.bscal, 0.8);
         },
         "", " Found B3-LYP_own functional with :\n  Scaling factor for HF: A= 0.3\n  Scaling factor for Becke: B= 0.8\n"},
        {"own weights by default", "$dft\n functional b3-lyp_own\n$end\n",
         [](const dftpar& d) {
             EXPECT_EQ(d.hfscal, 0.2);
             EXPECT_EQ(d.bscal, 1.0);
         },
         "", "  Scaling factor for HF: A= 0.2\n  Scaling factor for Becke: B= 1.0\n"},
        {"custom hybrid", "$dft\n functional hybrid\n hybparams x pbe c pbe nlx 0.75 nlc 1.0 hfx 0.25\n$end\n",
         [](const dftpar& d) {
             // The words after x and c become separate codes, so pbe is 3 as an exchange
             // functional and 4 as a correlation functional. The same two codes appear for the PBE
             // parts of the predefined local hybrid lh14t-calpbe further down.
             EXPECT_EQ(d.hybx, 3);
             EXPECT_EQ(d.hybc, 4);
             EXPECT_EQ(d.hfscal, 0.25);
             EXPECT_TRUE(d.isgga);
             EXPECT_TRUE(d.ishyb);
         },
         "", "Custom hybrid functional:\n"},
        {"SCAN on an m grid", "$dft\n gridsize m3\n functional scan\n$end\n", nullptr,
         " SCAN is NOT compatible with modified grids! ", ""},
        {"LHF on an m grid", "$dft\n functional lhf\n gridsize m3\n$end\n", nullptr,
         " LHF is not compatible with modified grid ", ""},
        // libxc functional 101 (Slater exchange) with 130 (PBE correlation) added, the lines in either
        // order; on one line, or with no libxc functional to add to, the run would evaluate another one
        {"libxc functional, then what is added",
         "$dft\n functional libxc 101\n functional libxc add 1 130\n$end\n", libxc_101_with_130, "", ""},
        {"added first, then the libxc functional",
         "$dft\n functional libxc add 1 130\n functional libxc 101\n$end\n", libxc_101_with_130, "", ""},
        {"libxc functional and what is added on one line", "$dft\n functional libxc 101 add 1 130\n$end\n",
         nullptr,
         "a libxc functional and the functionals added to it go on separate lines: \"functional libxc 101\", "
         "then \"functional libxc add 1 130\"",
         ""},
        {"added to the default functional", "$dft\n functional libxc add 1 130\n$end\n", nullptr, added_alone,
         ""},
        {"added to a functional of the own kernels",
         "$dft\n functional b-p\n functional libxc add 1 130\n$end\n", nullptr, added_alone, ""},
    };
    // The text in k.line is searched for in the output rather than compared with all of it, so a
    // row tests one message and does not depend on what else the reader prints.
    for (const c& k : cases) {
        SCOPED_TRACE(k.name);
        dftpar d;
        std::string out;
        const std::string stop = read(k.control, d, out, k.donl, k.doscnl);
        EXPECT_EQ(stop, k.stop);
        // Settings are checked after the stop text, and a row without a check function passes on
        // its message alone.
        if (k.check) k.check(d);
        if (!k.line.empty()) {
            EXPECT_NE(out.find(k.line), std::string::npos) << out;
        }
    }
}

// Numbers of $dft outside what their quantity can be stop the reader with the line and the value; the
// ends of each domain are still taken, and a word that is no integer leaves an integer field as it was.
TEST_F(DftInput, NumbersOutsideTheirDomainStopWithTheirLine) {
    // A row holds only the lines inside the group; the loop puts $dft and $end around them. Rows
    // that must be accepted have an empty stop and a check, so both sides of each limit can stand
    // next to each other.
    struct c {
        std::string lines;
        std::string stop; // "" for none
        std::function<void(const dftpar&)> check = nullptr;
    };
    // Common end of the messages for nan, infinities and overflowing text: 1e999 is beyond the
    // range of a double and is refused with the same words as a literal nan.
    const std::string nonfinite = "is not a finite number";
    // A message quotes the line without its leading blank, then the field and the word as typed,
    // then the reason. The exponent limit of 307 keeps 10 to the minus that number a normal
    // double, whose smallest value is about 2.2e-308; both 1 and 307 are themselves accepted.
    const c cases[] = {
        {" rmap nan", "$dft in control, line \"rmap nan\": rmap \"nan\" " + nonfinite},
        {" rmap -inf", "$dft in control, line \"rmap -inf\": rmap \"-inf\" " + nonfinite},
        {" rmap 0", "$dft in control, line \"rmap 0\": rmap \"0\" is outside 0 < rmap"},
        {" rmap 1e-3", "", [](const dftpar& d) { EXPECT_EQ(d.rmap, 1e-3); }},
        {" gridsize 4\n symblock1 1e999", "$dft in control, line \"symblock1 1e999\": symblock1 \"1e999\" " + nonfinite},
        {" thresh 0", "$dft in control, line \"thresh 0\": thresh \"0\" is outside 1 <= thresh <= 307"},
        {" thresh 308", "$dft in control, line \"thresh 308\": thresh \"308\" is outside 1 <= thresh <= 307"},
        {" fcut -1", "$dft in control, line \"fcut -1\": fcut \"-1\" is outside 1 <= fcut <= 307"},
        {" thresh 1", "", [](const dftpar& d) { EXPECT_DOUBLE_EQ(d.dgrenze, 0.1); }},
        {" dgrenze 307", "", [](const dftpar& d) { EXPECT_DOUBLE_EQ(d.dgrenze, 1e-307); }},
        {" thresh nan\n dgrenze 2.5", "",
         [](const dftpar& d) {
             // These keywords take integers, so neither nan nor 2.5 is read as a number and the
             // defaults 1e-12 and 1e-14 stay. For rmap, which takes a real number, the same word
             // nan does parse and then stops the reader.
             EXPECT_EQ(d.dgrenze, 1e-12);
             EXPECT_EQ(d.fcut, 1e-14);
         }},
        {" thresdist 0", "$dft in control, line \"thresdist 0\": thresdist \"0\" is outside 1 <= thresdist"},
        {" thresdist 1", "", [](const dftpar& d) { EXPECT_EQ(d.thresdist, 1.0); }},
        {" batchsize 0", "", [](const dftpar& d) { EXPECT_EQ(d.batchsize, 0); }},
        {" functional b3-lyp_own 0.3 nan",
         "$dft in control, line \"functional b3-lyp_own 0.3 nan\": B \"nan\" " + nonfinite},
    };
    for (const c& k : cases) {
        SCOPED_TRACE(k.lines);
        dftpar d;
        std::string out;
        // The stop is compared in full, also when it is empty, so a row for an accepted value
        // fails if the reader objects for any reason.
        EXPECT_EQ(read("$dft\n" + k.lines + "\n$end\n", d, out), k.stop);
        if (k.check) k.check(d);
    }
    // sizes that no memory holds name the field before anything is sized
    if (qxtest::address_sanitized) return;
    // The number is 2 to the 62nd, which still fits a signed 64-bit integer and so passes as
    // input. At eight bytes for each element it would already need 2 to the 65th bytes, more than
    // a 64-bit size can express.
    for (const std::string line : {"batchsize 4611686018427387904", "radsize 4611686018427387904"}) {
        SCOPED_TRACE(line);
        dftpar d;
        std::string out;
        const std::string stop = read("$dft\n " + line + "\n$end\n", d, out);
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test. The amount that follows "would take" is left open, and the line appears
        // twice in the prefix because field and value read just like the input line.
        EXPECT_EQ(stop.rfind("$dft in control, line \"" + line + "\": " + line + " would take ", 0), 0) << stop;
    }
}

// The seminumerical-exchange groups: their own group, their own default size, the sizes -2..0 and m1/m2
// that $dft refuses, and the missing-group note that names $dft whichever group was asked for.
TEST_F(DftInput, SeminumericalExchangeGroups) {
    // The selector chooses the group to read, and the control text of a row normally holds that
    // same group. The row with the missing $senex breaks this on purpose, offering a $dft group
    // that must be ignored.
    struct row {
        const char* name;
        const char* control;
        std::int64_t selector;
        std::int64_t gridsize; // -99: the run stops
        bool mgrid;
        const char* note; // the stop's printed line, or a line the reader prints
    };
    // The empty groups show the separate defaults, m1 for $senex and m2 for $dsenex, against m3
    // for $dft. Sizes such as -2 and m1 appear once in a group that takes them and once under
    // $dft, where they stop the run.
    const row rows[] = {
        {"$senex default size", "$senex\n$end\n", 1, 1, true, ""},
        {"$dsenex default size", "$dsenex\n$end\n", 2, 2, true, ""},
        {"$senex size -2", "$senex\n gridsize -2\n$end\n", 1, -2, false, ""},
        {"$dsenex size m1", "$dsenex\n gridsize m1\n$end\n", 2, 1, true, ""},
        {"$senex size 10", "$senex\n gridsize 10\n$end\n", 1, -99, false,
         " specification incorrect, gridsize is defined only for 1,...,9\n"},
        {"$dsenex size m6", "$dsenex\n gridsize m6\n$end\n", 2, -99, false, " modified grid not available\n"},
        {"$dft size -2", "$dft\n gridsize -2\n$end\n", 0, -99, false,
         " specification incorrect, gridsize is defined only for 1,...,9\n"},
        {"$dft size m1", "$dft\n gridsize m1\n$end\n", 0, -99, false, " modified grid not available\n"},
        // a $dft group does not stand in for a missing $senex
        {"missing $senex", "$dft\n gridsize 5\n$end\n", 1, 1, true, " >>> data block $dft is missing ! <<<"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        dftpar d;
        std::string out;
        // The selector is the last parameter of read(), so the defaults before it have to be
        // written out.
        const std::string stop = read(r.control, d, out, false, false, "orvex", false, r.selector);
        // For a refused size the printed text must equal the note exactly, so nothing else may be
        // printed before the stop. For accepted rows the note need only occur somewhere, and an
        // empty note is not looked for.
        if (r.gridsize == -99) {
            EXPECT_EQ(stop, "fatal error in gridin_nc/gridin");
            EXPECT_EQ(out, r.note);
            continue;
        }
        EXPECT_EQ(stop, "");
        EXPECT_EQ(d.gridsize, r.gridsize);
        EXPECT_EQ(d.mgrid, r.mgrid);
        if (*r.note != 0) {
            EXPECT_NE(out.find(r.note), std::string::npos) << out;
        }
    }
}

// The program name alone changes the result: with force and no further keyword, weight derivatives
// are on and dgrenze is 1e-14, where the same group style read for orvex leaves it at 1e-12.
TEST_F(DftInput, ForceProgramsTightenAllThresholds) {
    dftpar d;
    std::string out;
    EXPECT_EQ(read("$dft\n gridsize 4\n$end\n", d, out, false, false, "force"), "");
    EXPECT_TRUE(d.weightder);
    EXPECT_DOUBLE_EQ(d.dgrenze, 1e-14);
    EXPECT_DOUBLE_EQ(d.qgrenze, 1e-14);
    EXPECT_DOUBLE_EQ(d.fgrenze, 1e-12);
}

// A grid on a dummy atom tightens dgrenze once, in the first line; the old Rb/Cs radii; the two refusals of
// weight derivatives.
TEST_F(DftInput, DummyGridOldRadiiAndWeightDerivativeRefusals) {
    {
        // Four runs separate the two influences on dgrenze. The default 1e-12 becomes 1e-13 with a
        // grid on a dummy atom, and an explicit thresh 10 gives 1e-10 without the extra factor,
        // whether it stands in the first or the second line.
        dftpar d;
        d.dummygrid = true;
        std::string out;
        EXPECT_EQ(read("$dft\n gridsize 3\n thresh 10\n$end\n", d, out), "");
        EXPECT_DOUBLE_EQ(d.dgrenze, 1e-10); // the tightened default, then thresh of the second line
        EXPECT_NE(out.find(" Dummy atoms with grid-point found.\n  DFT quadrature threshold dgrenze tightened by "
                           "factor 1/10.\n \n"),
                  std::string::npos)
            << out;
        dftpar e;
        e.dummygrid = true;
        // The group has a single line, so the tightening and thresh meet in the same pass. Were
        // the order reversed, the result would be 1e-11 instead of 1e-10.
        EXPECT_EQ(read("$dft\n thresh 10\n$end\n", e, out), "");
        EXPECT_DOUBLE_EQ(e.dgrenze, 1e-10); // thresh comes after the tightening in its line
        dftpar f;
        f.dummygrid = true;
        EXPECT_EQ(read("$dft\n gridsize 3\n$end\n", f, out), "");
        // 1e-12 divided by ten, with no threshold keyword to replace it.
        EXPECT_DOUBLE_EQ(f.dgrenze, 1e-13);
        // The control run without the dummy flag: the default stays as it is and the note must not
        // appear. The string out is overwritten by each read(), so the search below sees this run
        // only.
        dftpar g;
        EXPECT_EQ(read("$dft\n gridsize 3\n$end\n", g, out), "");
        EXPECT_DOUBLE_EQ(g.dgrenze, 1e-12);
        EXPECT_EQ(out.find("Dummy atoms"), std::string::npos);
    }
    {
        dftpar d;
        std::string out;
        EXPECT_EQ(read("$dft\n old_RbCs_xi\n$end\n", d, out), "");
        // The indices are atomic numbers, 37 for rubidium and 55 for caesium. Entry 36 still has
        // the 1.0 that read() put there, which shows that the neighbours are not touched.
        EXPECT_EQ(d.radtab[2][37], 1.2);
        EXPECT_EQ(d.radtab[2][55], 1.2);
        EXPECT_EQ(d.radtab[2][36], 1.0);
        // The note is framed by two rules of 77 equal signs, each after one blank, and the
        // expected text is put together from this string.
        const std::string rule(77, '=');
        EXPECT_NE(out.find(" " + rule + "\n Note: You use the old values for the xi parameter of Rb(=1.2) and "
                                         "Cs(=1.2) !\n " + rule + "\n"),
                  std::string::npos)
            << out;
    }
    {
        dftpar d;
        std::string out;
        // The refusal depends on three things at once: the keyword, the program lumslope and a
        // parallel run. The same text read serially just below is accepted and keeps the flag.
        EXPECT_EQ(read("$dft\n weight derivatives\n$end\n", d, out, false, false, "lumslope", true),
                  "weight derivative flag incompatible with parallel execution!");
        EXPECT_NE(out.find(" Sorry, no weight derivatives in parallel lumslope calculations !\n Do this calculation "
                           "sequentially\n"),
                  std::string::npos)
            << out;
        dftpar e;
        EXPECT_EQ(read("$dft\n weight derivatives\n$end\n", e, out, false, false, "lumslope", false), "");
        EXPECT_TRUE(e.weightder);
        dftpar f;
        // SCAN comes first and the keyword second, and the combination is refused although each
        // line is valid by itself. The message is both printed and used as the stop text.
        EXPECT_EQ(read("$dft\n functional scan\n weight derivatives\n$end\n", f, out),
                  " SCAN is NOT implemented for weight derivatives! ");
        EXPECT_NE(out.find(" \n  SCAN is NOT implemented for weight derivatives! \n"), std::string::npos) << out;
    }
}

// Water in C2v (O on the axis, the two H one class) with the run's basis names, through the driver.
struct water {
    qx::basis_set::basis bas;
    qx::type_symnuc::symnuc sn;
    std::vector<double> charge{8.0, 1.0, 1.0};
    water() {
        // Atoms and labels are counted from 1, so entry 0 of iatbas is a filler. Atom 1 points to
        // label 1 for oxygen, and atoms 2 and 3 share label 2 for hydrogen.
        bas.iatbas = {0, 1, 2, 2};
        bas.basnam = {"none", "o def2-SVP", "h def2-SVP"};
        // The arrays are sized for three atoms and four operations before the image table is
        // filled. The driver works out the classes from this table, and tests compare its result
        // with the known orbits.
        qx::type_symnuc::allocate_symnuc(sn, 3, 4);
        sn.nat = 3;
        sn.ntrans = 4;
        // Each row is one operation and each column the atom it moves, with images counted from 1.
        // Two operations leave both hydrogens in place and two exchange them, while oxygen maps to
        // itself throughout, which gives the orbits 1 and 2, 3.
        const std::int64_t images[4][3] = {{1, 2, 3}, {1, 3, 2}, {1, 2, 3}, {1, 3, 2}};
        for (int k = 0; k < 4; ++k)
            for (int a = 0; a < 3; ++a)
                sn.image(a + 1, k + 1) = images[k][a];
    }
};

// The driver on the given atoms; returns the stop message or "".
std::string run_grinp(qx::grinp_input in, qx::type_symnuc::symnuc& sn, dftpar& d, std::string& out) {
    // The input record is passed by value, so the default program name can be filled in here
    // without changing the caller's copy.
    if (in.program.empty()) in.program = "orvex";
    // The grid atom data live only for this call. What the tests look at afterwards is in d, sn
    // and the printed text.
    qx::type_grdatoms::grdatom ga;
    std::ostringstream o;
    std::string stop;
    testing::internal::CaptureStdout();
    try {
        qx::grinp(d, sn, ga, in, o);
    } catch (const qx::fatal& e) {
        stop = e.what();
    }
    testing::internal::GetCapturedStdout();
    out = o.str();
    if (stop.empty()) {
        // The size adjustment works with the square root of the Bragg-Slater radius. The check is
        // skipped after a stop, when the driver may not have come as far as filling these tables.
        EXPECT_EQ(ga.sizeradii[0], std::sqrt(ga.bsradii[0]));
    }
    return stop;
}

// Runs the complete driver on water: reading the group, sizing the grids and printing the summary.
// In the arrays by class, entry 0 belongs to oxygen and entry 1 to hydrogen.
TEST_F(DftInput, DriverSizesEveryGridAtom) {
    struct c {
        const char* name;
        std::string dft;
        std::function<void(const dftpar&, const std::string&)> check;
        std::string stop;
        bool donl = false;
    };
    // In the Lobatto rows with three nodes the sphere consists of two poles and the equator. An
    // nphi of 1998 gives 2 + 1998 = 2000 points, exactly the limit, while 1999 counts as 2000 on
    // the ring and gives 2002, which is refused. The poles are one point each whatever nphi is.
    const c cases[] = {
        {"no $dft: defaults and b-p", "",
         [](const dftpar& d, const std::string& out) {
             // The control file has only a $title group here, so the reader finds nothing to set
             // and the driver has to supply the functional itself, both its number and its name.
             EXPECT_EQ(d.nfun, 7);
             EXPECT_EQ(d.functional, "b-p");
             EXPECT_NE(out.find(" iterations will be done with small grid\n"), std::string::npos);
             EXPECT_NE(out.find(" spherical gridsize    : 3\n    i.e. gridpoints    : 302\n"), std::string::npos);
             EXPECT_NE(out.find(" radial gridsize       : 3\n"), std::string::npos);
             EXPECT_NE(out.find(" B-P86 functional\n"), std::string::npos);
             // Counts the symmetry classes that carry a grid, not the atoms: oxygen and one
             // hydrogen stand for all three nuclei.
             EXPECT_EQ(d.ngrdat, 2);
             // oxygen (Z 8): 5*3 + 20 radial shells, index 3; hydrogen: 5*3 + 15, index 2
             EXPECT_EQ(d.nrad[0], 35);
             EXPECT_EQ(d.isph[0], 3);
             EXPECT_EQ(d.nrad[1], 30);
             EXPECT_EQ(d.isph[1], 2);
             // Inner shells use smaller spheres. The 30 hydrogen shells split into 10 with 26
             // points, 5 with 110 and 15 with 194, which makes 3720. The 35 oxygen shells split
             // into 11, 6 and 18 with up to 302 points, which makes 6382. The splits agree with a
             // third and a half of the shells in integer division.
             EXPECT_EQ(d.npts[1], 26 * 10 + 110 * 5 + 194 * 15);
             EXPECT_EQ(d.npts[0], 26 * 11 + 110 * 6 + 302 * 18);
             // With two classes the third entry remains zero. The total counts each class once,
             // 6382 + 3720 = 10102, and the maximum is the larger of the two.
             EXPECT_EQ(d.npts[2], 0);
             EXPECT_EQ(d.ntotpts, d.npts[0] + d.npts[1]);
             EXPECT_EQ(d.maxpts, d.npts[0]);
             EXPECT_TRUE(d.mgriduse);
         },
         ""},
        {"Lobatto 8", "$dft\n gridsize 8\n$end\n",
         [](const dftpar& d, const std::string& out) {
             // Size 8 brings its own 25 nodes in theta and 48 in phi, whereas size 9 needs them
             // from the input and stops without them. A full product would have 1200 points; 852
             // remain because rings near the poles take fewer.
             EXPECT_EQ(d.ntheta, 25);
             EXPECT_EQ(d.nphi, 48);
             EXPECT_TRUE(d.lobatto);
             // The sphere count of a Lobatto grid is kept in slot 8 of the table for size 8 as
             // well as for size 9, as the rows below show.
             EXPECT_EQ(d.nsphpts[8], 852);
             EXPECT_EQ(d.isph[0], 8);
             EXPECT_NE(out.find(" spherical integration : Lobatto(theta) X phi\n"), std::string::npos);
             EXPECT_NE(out.find("    i.e. gridpoints    : 852\n"), std::string::npos);
         },
         ""},
        {"Lobatto 9 too large", "$dft\n gridsize 9\n ntheta 40\n nphi 90\n$end\n", nullptr,
         "lobatto grid too large: ntheta 40 and nphi 90 give 2132 points on the sphere, more than 2000"},
        // the equator ring of an odd rule takes nphi whole: judged from the settings, not counted up to
        {"Lobatto 9 equator of 2^62 azimuths",
         "$dft\n gridsize 9\n ntheta 15\n nphi 4611686018427387904\n$end\n", nullptr,
         "lobatto grid too large: ntheta 15 and nphi 4611686018427387904 give 4611686018427390164 points on "
         "the "
         "sphere, more than 2000"},
        {"Lobatto 9 equator of the largest nphi",
         "$dft\n gridsize 9\n ntheta 3\n nphi 9223372036854775807\n$end\n", nullptr,
         "lobatto grid too large: ntheta 3 and nphi 9223372036854775807 give more points than an integer "
         "counts on "
         "the sphere, more than 2000"},
        {"Lobatto 9 equator just fits", "$dft\n gridsize 9\n ntheta 3\n nphi 1998\n$end\n",
         [](const dftpar& d, const std::string&) { EXPECT_EQ(d.nsphpts[8], 2000); }, ""},
        {"Lobatto 9 equator one ring too many", "$dft\n gridsize 9\n ntheta 3\n nphi 1999\n$end\n", nullptr,
         "lobatto grid too large: ntheta 3 and nphi 1999 give 2002 points on the sphere, more than 2000"},
        // without an equator every ring ends its count by itself, whatever nphi allows: the poles alone, and
        // 2 x (1 + 166) for the two rings of four nodes (0.8944^165 >= 1e-8 > 0.8944^166)
        {"Lobatto 9 poles of any nphi", "$dft\n gridsize 9\n ntheta 2\n nphi 4611686018427387904\n$end\n",
         [](const dftpar& d, const std::string&) { EXPECT_EQ(d.nsphpts[8], 2); }, ""},
        {"Lobatto 9 four nodes of any nphi",
         "$dft\n gridsize 9\n ntheta 4\n nphi 9223372036854775807\n$end\n",
         [](const dftpar& d, const std::string&) { EXPECT_EQ(d.nsphpts[8], 334); }, ""},
        {"Lobatto 9 unspecified", "$dft\n gridsize 9\n$end\n", nullptr, "no lobatto specification"},
        {"NL grid larger", "$dft\n gridsize m3\n$gridsizenl m4\n$end\n", nullptr,
         "ERROR:NL grid is larger than DFT grid", true},
        {"NL grid sizes", "$dft\n gridsize m4\n$gridsizenl m3\n$end\n",
         [](const dftpar& d, const std::string& out) {
             // The nonlocal grid follows the same rule as the main one but with its own size 3: 35
             // radial shells for oxygen, and for hydrogen a spherical index one lower. The main
             // grid of this row is m4, so a mix-up of the two would show.
             EXPECT_EQ(d.nlnrad[0], 5 * 3 + 20);
             EXPECT_EQ(d.nlisph[1], 2);
             EXPECT_NE(out.find(" spherical gridsize(NL): 3\n    i.e. gridpoints(NL): 302\n"), std::string::npos);
             EXPECT_NE(out.find(" radial gridsize(NL)   : 3\n"), std::string::npos);
         },
         "", true},
        {"diffuse", "$dft\n diffuse 2\n$end\n",
         [](const dftpar& d, const std::string& out) {
             // No radial size is given, so diffuse 2 adds two to the default 3. It also scales the
             // radial map by 2.0 and asks for full shells.
             EXPECT_EQ(d.radsize, 5);
             EXPECT_EQ(d.fullshell, 1);
             // The first index is the hydrogen class, the last one the atomic number of hydrogen.
             // Both happen to be 1 but are not the same kind of index.
             EXPECT_DOUBLE_EQ(d.rscal[1], 2.0 * d.radtab[2][1]);
             // With full shells there are no smaller inner spheres, so the count is simply shells
             // times 194. The same product is expected in the rmap row.
             EXPECT_EQ(d.npts[1], d.nrad[1] * 194);
             EXPECT_NE(out.find(" DIFFUSE GRIDS switched on:\n    radial gridsize plus 2 -->   5, rho scaled by 2.0000\n"),
                       std::string::npos);
         },
         ""},
        {"atomrad", "$dft\n gridsize 3a\n$end\n",
         [](const dftpar& d, const std::string& out) {
             // The letter a after the size adds to the radial grid by element: oxygen has 15 + 15
             // + 8 = 38 shells instead of 35, and hydrogen keeps its 30.
             EXPECT_EQ(d.nrad[0], 15 + 15 + 8);
             EXPECT_EQ(d.nrad[1], 30);
             EXPECT_NE(out.find(" grids with increased radial size are used\n"), std::string::npos);
         },
         ""},
        {"debug lines", "$dft\n debug 2\n$end\n",
         [](const dftpar&, const std::string& out) {
             EXPECT_NE(out.find("no.   1  scaled rho"), std::string::npos);
             EXPECT_NE(out.find(" overall gridpoints (reduced inside) :"), std::string::npos);
         },
         ""},
        {"diffuse with a given radial size", "$dft\n radsize 4\n diffuse 3\n$end\n",
         [](const dftpar& d, const std::string& out) {
             // An explicit radsize wins over the increase that diffuse would bring, so hydrogen
             // has 5 * 4 + 15 = 35 shells. The scaling of the radial map still follows diffuse,
             // with the factor 2.8 for 3.
             EXPECT_EQ(d.radsize, 4);
             EXPECT_EQ(d.nrad[1], 5 * 4 + 15);
             EXPECT_DOUBLE_EQ(d.rscal[1], 2.8 * d.radtab[2][1]);
             EXPECT_NE(
                 out.find(" DIFFUSE GRIDS switched on:\n    radial gridsize   4, rho scaled by 2.8000\n"),
                 std::string::npos);
             // A warning about an undefined diffuse value must not accompany a valid one. The rmap
             // row checks the same, since it shares the printout without using the keyword.
             EXPECT_EQ(out.find("value for diffuse not defined"), std::string::npos);
         },
         ""},
        {"radial map", "$dft\n rmap 1.5\n$end\n",
         [](const dftpar& d, const std::string& out) {
             // rmap acts like diffuse in asking for full shells and scaling the map, but takes the
             // factor directly and leaves the radial size at 3.
             EXPECT_EQ(d.fullshell, 1);
             EXPECT_DOUBLE_EQ(d.rscal[1], 1.5 * d.radtab[2][1]);
             EXPECT_EQ(d.npts[1], d.nrad[1] * 194);
             EXPECT_NE(
                 out.find(" DIFFUSE GRIDS switched on:\n    radial gridsize   3, rho scaled by 1.5000\n"),
                 std::string::npos);
             EXPECT_EQ(out.find("value for diffuse not defined"), std::string::npos);
         },
         ""},
        {"banner, radial rule and the per-atom list of a diffuse debug run",
         "$dft\n debug 2\n diffuse 1\n$end\n",
         [](const dftpar& d, const std::string& out) {
             // The search is tied to position 0, so the banner has to be the very first output of
             // the driver, ahead of any note or warning.
             EXPECT_EQ(out.rfind(" \n           ------------------\n           density functional\n"
                                 "           ------------------\n",
                                 0),
                       0u)
                 << out;
             // The default grid type is 3, and the printed scaling shows the same number. Its
             // radii are in d.radtab[2], the table counted from zero that the scaling checks of
             // this test use.
             EXPECT_EQ(d.gridtype, 3);
             EXPECT_NE(out.find("\n radial integration    : Chebyshev 2nd kind (scaling 3)\n"),
                       std::string::npos);
             EXPECT_NE(out.find(" integration cells     : 2\n partition function    : becke\n"),
                       std::string::npos);
             // The list runs over the classes with numbers from 1, each followed by its points. It
             // is built from the computed counts, so the check concerns the layout and order of
             // the list and not the sizes.
             const std::string list = " No. of atomic grid points (without symmetry reduction)\n" +
                                      qx::lstr(1, d.npts[0]) + qx::lstr(2, d.npts[1]);
             EXPECT_NE(out.find(list), std::string::npos) << out;
             EXPECT_NE(out.find(" overall gridpoints (full shells)    : " + std::to_string(d.ntotpts) + "\n"),
                       std::string::npos);
         },
         ""},
        {"weight derivatives", "$dft\n weight derivatives\n$end\n",
         [](const dftpar&, const std::string& out) {
             EXPECT_NE(out.find("\n \n Derivatives of quadrature weights will be included\n \n"),
                       std::string::npos)
                 << out;
         },
         ""},
    };
    // The driver writes the symmetry classes back into sn, so each row gets its own water instead
    // of reusing one that an earlier row has already worked on.
    for (const c& k : cases) {
        SCOPED_TRACE(k.name);
        water w;
        qx::grinp_input in;
        in.natoms = 3;
        in.charge = w.charge.data();
        in.bas = &w.bas;
        // The group text is placed after a $title line, which leaves a proper control file also
        // for the row without any $dft group.
        in.control = write("$title\n" + k.dft + "$end\n");
        in.donl = k.donl;
        dftpar d;
        std::string out;
        const std::string stop = run_grinp(in, w.sn, d, out);
        EXPECT_EQ(stop, k.stop);
        // After a stop the classes and sizes may be incomplete, so neither the row's check nor the
        // common checks are made.
        if (k.check && stop.empty()) {
            k.check(d, out);
            // Whatever the grid settings, water has two classes. Atom 3 represents the hydrogens
            // at this stage, so the entry of atom 2 points to 3. Code that runs after the driver
            // must look the representative up and not assume the first atom of a class.
            EXPECT_EQ(w.sn.nuniq, 2);
            EXPECT_EQ(w.sn.iuniq[0], 1);
            EXPECT_EQ(w.sn.iuniq[1], 3);
            EXPECT_EQ(w.sn.norbit[1], 2);
            EXPECT_EQ(w.sn.irepnuc[1], 3);
        }
    }
}

// The same local hybrid is read under several programs. Only the combination of a parallel run
// with a program outside the named ones is refused; orvex alone is accepted.
TEST_F(DftInput, ParallelLocalHybridsOnlyInTheirPrograms) {
    const std::string msg = "ERROR: Parallel local hybrids only implemented for 'halvern', 'halslope', 'grad'.";
    struct c {
        const char* program;
        bool parallel;
        std::string stop;
    };
    const c cases[] = {
        {"orvex", true, msg},
        {"grad", true, ""},
        {"halvern", true, ""},
        {"orvex", false, ""},
    };
    for (const c& k : cases) {
        SCOPED_TRACE(std::string(k.program) + (k.parallel ? " parallel" : " serial"));
        water w;
        qx::grinp_input in;
        in.natoms = 3;
        in.charge = w.charge.data();
        in.bas = &w.bas;
        in.program = k.program;
        in.mpinodes.parallel = k.parallel;
        in.control = write("$dft\n functional lh07t-svwn\n$end\n");
        dftpar d;
        std::string out;
        EXPECT_EQ(run_grinp(in, w.sn, d, out), k.stop);
        // Holds for the refused row too: the functional is recognised before the parallel check,
        // so the flag is already set when the driver stops.
        EXPECT_TRUE(d.islochyb);
    }
}

TEST_F(DftInput, DummyAtomsAndLabelsWithoutElement) {
    // a ghost atom without basis gets no grid, one with a basis does; a label that names no element stops
    struct c {
        // Two atoms without symmetry, one label and one charge each. The expected number of grid
        // atoms is compared only when the driver does not stop, so the 0 in the stopping rows has
        // no effect.
        std::vector<std::string> names;
        std::vector<double> charge;
        std::string stop, line;
        std::int64_t ngrdat;
    };
    // A charge of 0 marks a ghost, and its label decides whether it gets a grid. For the others
    // the element comes from the label and not from the charge: xx and q stop although their
    // charge is 1. The message gives two characters, so q is followed by a blank.
    const c cases[] = {
        {{"h def2-SVP", "none"}, {1.0, 0.0}, "", "  found dummy atom(s) without basis: neglected for dft\n", 1},
        {{"h def2-SVP", "h def2-SVP"}, {1.0, 0.0}, "", "  found dummy atom(s) with basis: included in dft\n", 2},
        {{"h def2-SVP", "xx basis"}, {1.0, 1.0}, "fatal error in grinp.", " no grid for xx\n", 0},
        {{"h def2-SVP", "q basis"}, {1.0, 1.0}, "fatal error in grinp.", " no grid for q \n", 0},
        {{"h def2-SVP", "rb basis"}, {1.0, 37.0}, "fatal error in grinp.", " no grid for rb\n", 0},
    };
    for (const c& k : cases) {
        SCOPED_TRACE(k.names[1]);
        qx::basis_set::basis bas;
        bas.iatbas = {0, 1, 2};
        bas.basnam = {"none", k.names[0], k.names[1]};
        qx::type_symnuc::symnuc sn;
        qx::type_symnuc::allocate_symnuc(sn, 2, 1);
        sn.nat = 2;
        sn.ntrans = 1;
        // The only operation is the identity, so the two atoms form separate classes even when
        // they carry the same label.
        sn.image(1, 1) = 1;
        sn.image(2, 1) = 2;
        qx::grinp_input in;
        in.natoms = 2;
        in.charge = k.charge.data();
        in.bas = &bas;
        // gridtype 1 selects the first radius table, which has no entry for rubidium
        in.control = write(k.names[1].starts_with("rb") ? "$dft\n gridtype 1\n$end\n" : "$title\n$end\n");
        dftpar d;
        std::string out;
        const std::string stop = run_grinp(in, sn, d, out);
        EXPECT_EQ(stop, k.stop);
        if (!k.line.empty()) {
            EXPECT_NE(out.find(k.line), std::string::npos) << out;
        }
        if (stop.empty()) {
            EXPECT_EQ(d.ngrdat, k.ngrdat);
        }
    }
}

// The lookup returns the functional's name as written and fills in its number, without sizing a
// grid. The flag before the stream asks for printing.
TEST_F(DftInput, FunctionalLookupForDispersion) {
    dftpar d;
    std::ostringstream out;
    // The name has blanks on both sides in the file and must come back without them. The gridsize
    // line before it is passed over, and with printing off the output stays empty.
    const std::string name =
        qx::get_functional(d, write("$dft\n gridsize m4\n functional   pbe0 \n$end\n"), qx::mpiparam{}, false, out);
    EXPECT_EQ(name, "pbe0");
    EXPECT_EQ(d.nfun, 10);
    EXPECT_EQ(out.str(), "");
    dftpar e;
    std::ostringstream o2;
    // Without the group the name is empty, and no default such as b-p is put in its place, unlike
    // in the driver. The caller has to be ready for an empty name.
    EXPECT_EQ(qx::get_functional(e, write("$title\n$end\n"), qx::mpiparam{}, true, o2), "");
    EXPECT_EQ(o2.str(), " \n  >>> data block $dft is missing ! <<<\n  >>>   default values are used    <<<\n \n");
    // a libxc definition keeps the scan going: the "add" line is read as well
    dftpar f;
    std::ostringstream o3;
    qx::get_functional(f, write("$dft\n functional libxc 101\n functional libxc add 1 130\n$end\n"), qx::mpiparam{},
                       false, o3);
    EXPECT_EQ(f.nfun, 600);
    // Both definitions are counted. Had the scan ended at the first functional line, as it does
    // for a plain name, this would be 1.
    EXPECT_EQ(f.nlibxc, 2);
    // the scan: comments and lines of other keywords are passed, the first plain functional line ends it, the
    // text after "$dft" on its own line counts; b3-lyp_own prints its two factors when asked to
    const struct {
        const char* control;
        const char* name;
        std::int64_t nfun;
        const char* printed;
    } scans[] = {
        {"$dft\n# functional pbe0\n gridsize 3\n functional b-lyp\n$end\n", "b-lyp", 2, ""},
        {"$dft\n functional b-p\n functional pbe0\n$end\n", "b-p", 7, ""},
        {"$dft functional tpss\n$end\n", "tpss", 5, ""},
        {"$dft\n functional b3-lyp_own\n$end\n", "b3-lyp_own", 13,
         " Found B3-LYP_own functional with :\n  Scaling factor for HF: A= 0.2\n  Scaling factor for Becke: B= 1.0\n"},
    };
    for (const auto& c : scans) {
        SCOPED_TRACE(c.control);
        dftpar g;
        std::ostringstream o;
        // Printing is requested only in the row that expects text. That row names no factors, so
        // the printed 0.2 and 1.0 are the defaults.
        EXPECT_EQ(qx::get_functional(g, write(c.control), qx::mpiparam{}, c.printed[0] != 0, o), c.name);
        EXPECT_EQ(g.nfun, c.nfun);
        if (c.printed[0] != 0) {
            EXPECT_NE(o.str().find(c.printed), std::string::npos) << o.str();
        }
    }
}

// Reads the two entries of $pardft, with defaults of 1000 for tasksize and 0 for memdiv. A
// tasksize of 0 is replaced by 1000, and a memdiv of 1 is kept but brings a boxed notice.
TEST_F(DftInput, ParallelSettings) {
    struct c {
        std::string control;
        std::int64_t tasksize, memdiv;
        bool notice;
        const char* line = ""; // a line of the printout
    };
    const c cases[] = {
        {"$pardft\n tasksize 0\n memdiv 2\n$end\n", 1000, 2, false},
        {"$pardft\n tasksize 300\n memdiv 1\n$end\n", 300, 1, true},
        {"$title\n$end\n", 1000, 0, false},
        // the entry is found inside a longer word; an entry without its number keeps the default
        {"$pardft\n# tasksize 7\n mytasksize 250\n memdiv\n$end\n", 250, 0, false,
         "\n $pardft input failure !\n"},
    };
    for (const c& k : cases) {
        SCOPED_TRACE(k.control);
        // Both results start at a value that no row expects, so an entry that is left unwritten is
        // noticed.
        std::int64_t memdiv = -5, tasksize = -5;
        std::ostringstream out;
        qx::pdfinp(write(k.control), qx::mpiparam{}, 0, memdiv, tasksize, out);
        EXPECT_EQ(tasksize, k.tasksize);
        EXPECT_EQ(memdiv, k.memdiv);
        const std::string s = out.str();
        // The notice is recognised by its shape alone: nine lines of exactly 50 characters, or
        // none at all. A new message that happens to have this length would upset the count.
        std::size_t lines49 = 0;
        std::istringstream in(s);
        for (std::string l; std::getline(in, l);)
            if (l.size() == 50) ++lines49; // the leading blank and 49 characters
        EXPECT_EQ(lines49, k.notice ? 9u : 0u) << s;
        // Rows without a line of their own have an empty string here, which is found in any text,
        // so this check matters only for the row with the incomplete entry.
        EXPECT_NE(s.find(k.line), std::string::npos) << s;
        if (k.control.starts_with("$title")) {
            // the two-part note for each entry, and nothing else (A30 right-justifies its shorter text)
            const auto note = [](const char* entry) {
                return std::string("\n <rpardf> : input of entry ") + entry +
                       "\n           from data group '$pardft' failed !\n\n" + std::string(15, ' ') +
                       "Default values taken\n";
            };
            // With the group missing, each entry reports by itself, tasksize before memdiv. The
            // comparison is exact, so the notice for memdiv and other additions are excluded.
            EXPECT_EQ(s, note("tasksize") + note("memdiv"));
        }
    }
}

// Echo level 1 writes every line the scan reads, left-justified in 80 columns, the closing group line
// included; the entry's value line follows.
TEST_F(DftInput, ParallelSettingsEcho) {
    // As in the settings test, the start values differ from the expected ones, here 300 and a
    // status of 0 for success.
    std::int64_t value = -5, status = -5;
    std::ostringstream out;
    qx::rpardf(write("$pardft\n   tasksize 300\n# memdiv 1\n$end\n"), qx::mpiparam{}, "tasksize", 1, value, status,
               out);
    EXPECT_EQ(value, 300);
    EXPECT_EQ(status, 0);
    // Pads to the 80 columns of the echo. The argument must not be longer than that, since the
    // unsigned difference would wrap round to a huge length.
    const auto col80 = [](const std::string& s) { return s + std::string(80 - s.size(), ' ') + "\n"; };
    // The first, blank line is the rest of the group line after $pardft. The scan does not end at
    // the match, because the comment and $end are echoed after tasksize. The value itself is
    // printed in a field of ten, seven blanks and 300.
    EXPECT_EQ(out.str(), col80("") + col80("tasksize 300") + col80("# memdiv 1") + col80("$end") +
                             "\n input from group '$pardft' : tasksize=       300\n");
}

// Local hybrid settings are shared state behind lochyb(), filled by the reset, the predefined
// names and the input lines, and then read by the printout. The order of these calls therefore
// decides the result, and each row has to start with a reset.
TEST(LocalHybridInput, DefinitionsChecksAndPrintout) {
    namespace lh = qx::lhinp;
    struct c {
        const char* name;
        std::string program;
        // The functional number guides both the line reader and the printout: 21 is the custom
        // local hybrid, 210 and 214 go with predefined ones, and 0 means that no local hybrid is
        // active, which prints just an empty line.
        std::int64_t nfun;
        std::vector<std::string> lines; // the $dft lines after the functional line
        std::string predefined;         // a predefined local hybrid, or ""
        std::string stop;
        std::vector<std::string> expect; // lines of the printout (each whole)
        std::function<void()> check;
    };
    // Junction thresholds are exponents printed in Fortran style: 3 means 10 to the minus 3 and
    // appears as 0.10E-02, and 0 appears as off. Mixing weights become percentages with a local
    // remainder, so nlx 0.72 gives 72.00% B88 and 28.00% Slater-Dirac. The remainder of
    // correlation is VWN beside LYP and P86, but PW92 beside PBE, TPSS and B95.
    const c cases[] = {
        {"lumex thresholds", "lumex", 0, {}, "", "", {""}, [] { EXPECT_EQ(lh::lochyb().sthre, 8); }},
        {"grad thresholds", "grad", 0, {}, "", "", {""}, [] { EXPECT_EQ(lh::lochyb().dthre, 6); }},
        {"other thresholds", "riper", 0, {}, "", "", {""}, [] { EXPECT_EQ(lh::lochyb().sthre, 20); }},
        {"lh14t-calpbe", "orvex", 214, {}, "lh14t-calpbe", "",
         {" Lh14t-calPBE local hybrid functional", " ================================================",
          " |              IMPORTANT NOTE                  |", " |  check grid dependence in lumex calculations  |"},
         [] {
             // A predefined name has to set every part at once: the weights, the codes for
             // exchange and correlation, the calibration and the damping. A missed field would
             // keep its reset value and quietly define another functional.
             const auto& l = lh::lochyb();
             EXPECT_EQ(l.dftlvl, 4);
             EXPECT_EQ(l.wnlexc, 0.507);
             EXPECT_EQ(l.wnlcor, 0.451);
             EXPECT_EQ(l.iexfun, 3);
             EXPECT_EQ(l.icofun, 4);
             EXPECT_EQ(l.icalib, 1);
             EXPECT_EQ(l.idamp, 3);
         }},
        {"lh07t-svwn thresholds", "orvex", 210, {}, "lh07t-svwn", "",
         {" Local hybrid semi-numerical integral thresholds:", "   S-junctions :  0.10E-05", "   P-junctions :  0.10E-05"},
         nullptr},
        {"junctions off", "orvex", 210, {"s-junc 0", "p-junc=3"}, "", "", {"   S-junctions : off", "   P-junctions :  0.10E-02"},
         nullptr},
        {"lmf before the functional", "orvex", 0, {}, "", "", {""}, nullptr},
        {"missing lmf", "orvex", 21, {"hybparams x slater c vwn"}, "", "Missing LMF input!", {}, nullptr},
        {"gauge without damping", "orvex", 21, {"gauge pig1 0.5"}, "", "Unknown damping function!", {}, nullptr},
        {"gauge none", "orvex", 21, {"gauge none"}, "", "Missing exchange functional input!", {},
         [] {
             // The word none is a complete gauge line, so calibration and damping are both 0 and
             // no damping function is asked for. The run stops later for another reason, the
             // missing exchange functional.
             EXPECT_EQ(lh::lochyb().icalib, 0);
             EXPECT_EQ(lh::lochyb().idamp, 0);
         }},
        {"bad hfx", "orvex", 21, {"hybparams x slater hfx abc"}, "", "Faulty value in hfx!", {}, nullptr},
        {"gt-lmf short", "orvex", 21, {"lmf common gt-lmf 1 2 3 4"}, "", "Not enough parameters for LMF!", {}, nullptr},
        {"tpss b95", "orvex", 21, {"hybparams x tpss c b95"}, "", "Missing LMF input!", {},
         [] {
             // The exchange and correlation line has been taken in before the stop for the missing
             // LMF, so its effect can be checked. The value of css comes from the defaults, as the
             // row has no b95-c line.
             EXPECT_EQ(lh::lochyb().dftlvl, 3);
             EXPECT_EQ(lh::lochyb().css, 0.038);
         }},
        {"lhlock", "orvex", 0, {"lhlock 0"}, "", "", {}, [] { EXPECT_FALSE(lh::lhlock()); }},
        {"lhlock word", "orvex", 0, {"lhlock x"}, "", "", {}, [] { EXPECT_TRUE(lh::lhlock()); }},
        {"custom local hybrid", "orvex", 21, {"hybparams x becke c lyp nlx 0.72 nlc 0.81", "lmf c-lmf 0.5"}, "", "",
         {" Custom local hybrid functional:", " | exchange       : 28.00% Slater-Dirac exchange ",
          " |                  72.00% B88 exchange ", " | lmf            : constant", " |                  c = 0.500",
          " | correlation    : 19.00% VWN correlation ", " |                  81.00% LYP correlation "},
         nullptr},
        // whole shares: the default weights 1 give all to the gradient-corrected kinds, weights 0 all to the
        // local ones
        {"whole gradient-corrected shares", "orvex", 21, {"hybparams x becke c pbe", "lmf c-lmf 0.5"}, "", "",
         {" | exchange       : 100.00% B88 exchange ", " | correlation    : 100.00% PBE correlation "}, nullptr},
        {"whole local shares", "orvex", 21, {"hybparams x pbe c pbe nlx 0 nlc 0", "lmf c-lmf 0.5"}, "", "",
         {" | exchange       : 100.00% Slater-Dirac exchange ", " | correlation    : 100.00% PW92 correlation "},
         nullptr},
        // calibration with damping, the LB94 exchange, the five-parameter LMF and a TPSS correlation share
        {"calibration and g-lmf", "orvex", 21,
         {"hybparams x lb94 c tpss nlc 0.25", "lmf g-lmf 1 2 3 4 5", "gauge pig2 0.1 0.2 pbe 0.3 0.4"}, "", "",
         {" | exchange       : 100.00% Slater-Dirac exchange", " |                          with LB94 correction",
          " | calibration    : pig2 calibration", " |                    f1 =  0.1000",
          " |                    f2 =  0.2000", " |                  PBE damping", " |                    mue   =  0.3000",
          " |                    kappa =  0.4000", " | lmf            : g-lmf ", " |                  a =   1.000000",
          " |                  e =   5.000000", " | correlation    : 75.00% PW92 correlation ",
          " |                  25.00% TPSS correlation "},
         nullptr},
        {"tpss exchange and b95 shares", "orvex", 21,
         {"hybparams x tpss c b95 nlx 0.5 nlc 0.5", "lmf common t-lmf 0.48", "b95-c 0.04 0.003",
          "gauge tpig1 0.7 gauss 0.2"},
         "", "",
         {" | exchange       : 50.00% Slater-Dirac exchange ", " |                  50.00% TPSS exchange ",
          " | calibration    : tpig1 calibration", " |                    f1 =  0.7000", " |                  Gaussian damping",
          " |                    beta =  0.2000", " | lmf            : common t-lmf", " |                  a = 0.480",
          " | correlation    : 50.00% PW92 correlation ", " |                  50.00% B95 correlation ",
          " |                  css  =  0.04000", " |                  copp =  0.00300"},
         nullptr},
        {"sic without its line", "orvex", 21, {"hybparams x slater c sic-pw92", "lmf t-lmf 0.48"}, "",
         "Missing input for self-correlation-reduced correlation!", {}, nullptr},
        {"sic", "orvex", 21, {"hybparams x slater c sic-pw92", "lmf t-lmf 0.48", "sic-c erf 0.8 common s-lmf 0.2"}, "",
         "",
         {" | sic-parameters : rstype = erf ", " |                  mue    = 0.800",
          " |                  lmf    = common s-lmf", " |                           b =  0.200"},
         nullptr},
        // the remaining kinds of the box: no exchange, B88 damping, the spin-resolved s-lmf, SIC-VWN with the
        // FHNC form and a constant LMF
        {"no exchange and sic-vwn", "orvex", 21,
         {"hybparams x none c sic-vwn", "lmf s-lmf 0.3", "gauge pig1 0.1 becke 0.2", "sic-c erfgau_fhnc 0.5 c-lmf 0.7"},
         "", "",
         {" | exchange       : none ", " | calibration    : pig1 calibration", " |                    f1 =  0.1000",
          " |                  B88 damping", " |                    beta =  0.2000", " | lmf            : s-lmf ",
          " |                  b =  0.300", " | correlation    : 100.00% self-interaction-corrected",
          " |                          VWN correlation ",
          " | sic-parameters : rstype = erfgau (FHNC parametrization)", " |                  mue    = 0.500",
          " |                  lmf    = constant", " |                           c = 0.700"},
         nullptr},
        // PBE exchange and P86 correlation shares, B98 damping, the spin-resolved gt-lmf
        {"pbe, p86 and b98", "orvex", 21,
         {"hybparams x pbe c p86 nlx 0.25 nlc 0.4", "lmf gt-lmf 1 2 3 4 5", "gauge pig1 0.1 b98 0.6"}, "", "",
         {" | exchange       : 75.00% Slater-Dirac exchange ", " |                  25.00% PBE exchange ",
          " |                  B98 damping", " |                    w =  0.6000", " | lmf            : gt-lmf ",
          " |                  b =   2.000000", " | correlation    : 60.00% VWN correlation ",
          " |                  40.00% P86 correlation "},
         nullptr},
        // SIC-PW92 with the CCD form and a common g-lmf of five parameters
        {"sic ccd with a common g-lmf", "orvex", 21,
         {"hybparams x slater c sic-pw92", "lmf t-lmf 0.5", "sic-c erfgau_ccd 0.8 common g-lmf 1 2 3 4 5"}, "", "",
         {" | correlation    : 100.00% self-interaction-corrected", " |                          PW92 correlation ",
          " | sic-parameters : rstype = erfgau (CCD parametrization)", " |                  lmf    = common g-lmf",
          " |                           a =   1.000000", " |                           e =   5.000000"},
         nullptr},
    };
    for (const c& k : cases) {
        SCOPED_TRACE(k.name);
        // Both resets are needed because the settings outlive a row, including one that stopped
        // halfway. The program name chooses the default integral thresholds, as the first three
        // rows show.
        lh::def_lochyb(k.program);
        lh::def_sicc();
        std::ostringstream out;
        // Runs the steps in the order of a real input: the predefined functional, then the lines
        // that may refine it, then the printout. The text of a stop is returned, or "(no stop)" if
        // there was none, and a stop in one step skips the rest.
        const std::string stop = qxtest::fatal_text([&] {
            if (!k.predefined.empty()) lh::predef_lochybs(k.predefined, out);
            for (const auto& l : k.lines)
                lh::rdlochyb(l, k.nfun);
            lh::print_lochyb(k.nfun, out);
        });
        EXPECT_EQ(stop, k.stop.empty() ? "(no stop)" : k.stop);
        // A line break is put in front so that the first printed line can also be matched between
        // two breaks. This way an expected text must be a whole line and not just part of one.
        const std::string s = "\n" + out.str();
        for (const auto& e : k.expect) {
            EXPECT_NE(s.find("\n" + e + "\n"), std::string::npos) << s;
        }
        // The exact comparison applies to rows without a local hybrid, which must print a single
        // line break. The expected empty line of those rows would also be found in longer output.
        if (k.nfun == 0 && stop == "(no stop)") {
            EXPECT_EQ(out.str(), "\n");
        }
        // Runs after a stop as well, so a row can look at the settings that were made before the
        // reader or the printout gave up.
        if (k.check) k.check();
    }
    // the custom global hybrid box
    std::ostringstream out;
    // The arguments are the correlation code, the exchange code, their gradient weights in the
    // same order and the share of exact exchange. With plain Slater exchange, whatever exact
    // exchange leaves goes to it: 1 - 0.2 makes 80%.
    lh::print_custhyb(1, 1, 1.0, 1.0, 0.2, out);
    EXPECT_EQ(out.str(), "Custom hybrid functional:\n +--------------------------------------------------\n"
                         " | exchange       :   20.00% exact exchange \n"
                         " |                    80.00% Slater-Dirac exchange \n"
                         " | correlation    :   100.00% VWN correlation \n"
                         " +--------------------------------------------------\n");
    // A correlation code of -1 stands for one that was never given and stops the printout, even
    // though the exchange code is valid.
    EXPECT_EQ(qxtest::fatal_text([&] { lh::print_custhyb(-1, 1, 1.0, 1.0, 0.2, out); }), "Missing hybrid input!");
    // PBE exchange with a gradient weight and the B95 correlation, whose parameters are the local hybrid's
    lh::def_lochyb("orvex");
    std::ostringstream pb;
    // The exchange shares add up to one: 0.25 exact and 0.5 PBE leave 0.25 for Slater-Dirac. The
    // correlation weight 0.6 for B95 leaves 0.4 for PW92, independent of the exact exchange.
    lh::print_custhyb(9, 3, 0.6, 0.5, 0.25, pb);
    EXPECT_EQ(pb.str(), "Custom hybrid functional:\n +--------------------------------------------------\n"
                        " | exchange       :   25.00% exact exchange \n"
                        " |                    25.00% Slater-Dirac exchange \n"
                        " |                    50.00% PBE exchange \n"
                        " | correlation    :   40.00% PW92 correlation \n"
                        " |                    60.00% B95 correlation \n"
                        " |                  css  =  0.03800\n"
                        " |                  copp =  0.00310\n"
                        " +--------------------------------------------------\n");
    // the raw field listing
    lh::type_lochyb r;
    // Only some fields are set on this local record. The others must be listed with the defaults
    // of the type, such as 1.0 for wnlcor and 0.038 for css, so the test fixes those defaults too.
    r.ilmf = 2;
    r.iexfun = 3;
    r.icofun = 4;
    r.sthre = 6;
    r.dthre = 8;
    r.wnlexc = 0.507;
    r.lamda = {0.22, 0, 0, 0, 0};
    r.idamp = 3;
    r.pdamp = {0.19, 0, 0, 0, 0};
    // A true flag is listed as -1 and not as 1 in the output below.
    r.comlmf = true;
    r.dftlvl = 4;
    std::ostringstream dw;
    lh::debug_write_lochyb(r, dw);
    // The listing is compared as a whole, so the order of the fields, their widths and the five
    // numbers of each parameter array are all fixed by this text.
    EXPECT_EQ(dw.str(), "%%%% DEBUG_WRITE_LOCHYB %%%%\n"
                        "ilmf   =   2\niexfun =   3\nicofun =   4\nicalib =   0\nsthre  =   6\ndthre  =   8\n"
                        "wnlexc =  5.070E-01\nwnlcor =  1.000E+00\n"
                        "lamda  =  2.200E-01  0.000E+00  0.000E+00  0.000E+00  0.000E+00\n"
                        "pcalib =  0.000E+00  0.000E+00  0.000E+00  0.000E+00  0.000E+00\n"
                        "idamp  =   3\n"
                        "pdamp  =  1.900E-01  0.000E+00  0.000E+00  0.000E+00  0.000E+00\n"
                        "comlmf =  -1\ndftlvl =   4\ncss    =  3.800E-02\ncopp   =  3.100E-03\n"
                        "%%%% DEBUG_WRITE_LOCHYB %%%%\n");
}

} // namespace

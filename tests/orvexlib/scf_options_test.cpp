// SCF options read from the control file: defaults, each group's effect and the protocol lines.
#include "orvexlib/scf_options.hpp"
#include "scf_side_support.hpp"

#include "utilib/file_utils.hpp"
#include "utilib/text.hpp"

#include <cmath>
#include <functional>
#include <vector>

namespace {

using namespace scf_side_test;

// Everything one call of scfopt leaves behind: the option record, the difference-density settings
// and the captured protocol, so that a test can compare values and text of the same call.
struct run_result {
    qx::scf_options opt;
    qx::diffden_settings dd;
    std::string out;
};

// Writes the body as the control file, closes it with $end and calls scfopt once with its output
// captured. Each body ends in a newline, so $end starts a line of its own. The literal (4d20.14)
// in the call is the default MO format, while mofmtout is what the caller has set beforehand; the
// two are told apart only when they differ.
run_result run(const workdir& wd, const std::string& body, bool ldft = false, std::int64_t iscfconv = 6,
               const std::string& mofmtout = "(4d20.14)") {
    const qx::vcontrol kt = wd.control(body + "$end\n");
    run_result r;
    // Has to be set before the call: scfopt changes this field only when the control file has a
    // $mo output format group, whereas the other options are reset to their defaults.
    r.opt.mofmtout = mofmtout;
    r.out = stdout_of(
        [&] { qx::scfopt("control", iscfconv, ldft, "(4d20.14)", kt, qx::mpiparam{}, r.dd, r.opt); });
    return r;
}

// The whole protocol of a control file without any option group, line by line as the layout gives it.
TEST(Scfopt, EmptyControlFilePrintsDefaultsLineByLine) {
    workdir wd;
    const run_result r = run(wd, "");
    // The thresholds follow from iscfconv = 6 and are printed with a leading zero mantissa digit:
    // .1000000D-05 is 1E-6 for the total energy, and .1000000D-02 is 1E-3 for the one-electron
    // energy, three powers of ten looser.
    const std::string expected = " \n"
                                 "   Difference densities algorithm switched on.\n"
                                 "   The maximal number of linear combinations of\n"
                                 "   difference densities is 20 .\n"
                                 "\n"
                                 " DIIS switched on: error vector is FDS-SDF\n"
                                 " Max. Iterations for DIIS is     :   5\n"
                                 " DIIS matrix (see manual) \n"
                                 "    Scaling factor of diagonals  :  1.200\n"
                                 "    threshold for scaling factor :  0.000\n"
                                 "\n"
                                 " scf convergence criterion : increment of total energy < .1000000D-05\n"
                                 "                  and increment of one-electron energy < .1000000D-02\n"
                                 "\n";
    // The comparison is exact, so a changed blank, an extra line or another order of the reports
    // fails here, while the other tests only look for parts of the text.
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.opt.maxscfit, 30);
    EXPECT_EQ(r.dd.nlin, 20);
    EXPECT_EQ(r.opt.firstorder, 0);
    EXPECT_EQ(r.opt.mofmtout, "(4d20.14)");
    EXPECT_FALSE(r.opt.moprint);
    // The codes of the error vector as these tests show them: -1 is FDS-SDF, the default, 0 is no
    // DIIS, and 1 is sFDs.
    EXPECT_EQ(r.opt.errvec, -1);
    EXPECT_EQ(r.opt.maxiter, 5);
    EXPECT_EQ(r.opt.thrd, 0.0);
    EXPECT_EQ(r.opt.qscal, 1.2);
    EXPECT_FALSE(r.opt.prediag);
    EXPECT_FALSE(r.opt.lastdiag);
    EXPECT_EQ(r.opt.extol, 0.0);
    EXPECT_EQ(r.opt.modebug + r.opt.dendebug + r.opt.debug + r.opt.diisdebug, 0);
    EXPECT_TRUE(r.opt.startvec_waiver);
}

TEST(Scfopt, DftRunAndOtherExponent) {
    workdir wd;
    // A DFT run starts from 4 DIIS iterations instead of 5. With iscfconv = 7 both printed limits
    // move down by one power of ten, to 1E-7 and 1E-4.
    const run_result r = run(wd, "", true, 7);
    EXPECT_EQ(r.opt.maxiter, 4);
    EXPECT_TRUE(has(r.out, " Max. Iterations for DIIS is     :   4\n"));
    EXPECT_TRUE(has(r.out, "total energy < .1000000D-06\n"));
    EXPECT_TRUE(has(r.out, "one-electron energy < .1000000D-03\n"));
}

// Every value starts from its default on each call, whatever the record held before.
TEST(Scfopt, OutputsStartFromDefaults) {
    workdir wd;
    const qx::vcontrol kt = wd.control("$end\n");
    qx::scf_options opt;
    // Each value set here differs from its default (5, false, -1 and, below, 20), so a field that
    // scfopt failed to reset would show up in the checks.
    opt.maxiter = 9;
    opt.lastdiag = true;
    opt.errvec = 0;
    opt.mofmtout = "(3d22.15)";
    qx::diffden_settings dd;
    dd.nlin = 3;
    stdout_of([&] { qx::scfopt("control", 6, false, "(4d20.14)", kt, qx::mpiparam{}, dd, opt); });
    EXPECT_EQ(opt.maxiter, 5);
    EXPECT_FALSE(opt.lastdiag);
    EXPECT_EQ(opt.errvec, -1);
    EXPECT_EQ(opt.mofmtout, "(3d22.15)") << "the MO output format is left as the caller set it";
    EXPECT_EQ(dd.nlin, 20);
}

// One $scfdenapproxl request with the count it must leave in nlin. Each entry of lines is searched
// for on its own; only the text within one entry fixes the order of its lines.
struct diffden_case {
    std::string group;
    std::int64_t nlin;
    std::vector<std::string> lines; // lines of the report in order (after its empty line)
};

// The count asked for is taken at 8 and at 20. With 0 the algorithm is switched off, and 25, a
// negative number or no number at all end at the default of 20. Only the wording of the report
// tells these last cases from an explicit 20.
TEST(Scfopt, DifferenceDensityRequests) {
    // Stops just before the number, so that each case can append the count it expects.
    const std::string count_line =
        "   The maximal number of linear combinations of\n   difference densities is ";
    const std::vector<diffden_case> cases = {
        {"$scfdenapproxl 0\n",
         0,
         {"   At the request of the user,\n   difference densities algorithm has been switched off!\n"
          "   This could reduce performance!\n\n DIIS"}},
        {"$scfdenapproxl\n",
         20,
         {"\n   Difference densities algorithm switched on.\n" + count_line + "20 .\n"}},
        {"$scfdenapproxl 25\n",
         20,
         {"   Difference densities algorithm switched on.\n  Notice: The user requested a number of linear "
          "combinations that is not possible. Switching to default value.\n" +
          count_line + "20 .\n"}},
        {"$scfdenapproxl 20\n",
         20,
         {"   Difference densities algorithm switched on.\n   (At the request of the user!)\n" + count_line +
          "20 .\n"}},
        {"$scfdenapproxl 8\n",
         8,
         {"   Difference densities algorithm switched on.\n   Notice: At the request of the user the "
          "(optimal?!?) "
          "maximal number of\n   linear combinations has been changed!\n" +
          count_line + "8 .\n"}},
        {"$scfdenapproxl -3\n",
         20,
         {"   Difference densities algorithm switched on.\n  Notice: The user requested a negative number of "
          "linear "
          "combinations, which is not useful. Switching to default value.\n" +
          count_line + "20 .\n"}},
    };
    for (const diffden_case& c : cases) {
        workdir wd;
        const run_result r = run(wd, c.group);
        EXPECT_EQ(r.dd.nlin, c.nlin) << c.group;
        for (const std::string& l : c.lines)
            EXPECT_TRUE(has(r.out, l)) << c.group << "\n" << r.out;
    }
    workdir wd;
    const run_result off = run(wd, "$scfdenapproxl 0\n");
    EXPECT_EQ(off.out.substr(0, 3), " \n ") << "an empty list-directed line (one blank) opens the report";
    // The full stop matters: the DIIS report of the same run contains "switched on:" with a colon
    // and would match a search for the words alone.
    EXPECT_FALSE(has(off.out, "switched on."));
    // Without a number the group behaves as if it were absent, so the report must not mention a
    // request by the user.
    const run_result bare = run(wd, "$scfdenapproxl\n");
    EXPECT_FALSE(has(bare.out, "Notice") || has(bare.out, "request of the user"));
}

// One control file body with the DIIS settings it must produce. ldft is part of the case because
// the default number of iterations depends on it.
struct diis_case {
    std::string body;
    bool ldft;
    std::int64_t errvec, maxiter;
    double thrd, qscal;
    bool prediag;
    std::string line; // a protocol line that must appear, empty for none
};

// Choosing sFDs brings its own defaults: one more iteration (5 to 6, or 4 to 5 in a DFT run), thrd
// 0.3 and pre-diagonalisation. A value given explicitly wins over these whether it stands before
// or after errvec, so maxiter=3 stays 3 in both orders and thrd=0.05 is not overwritten by 0.3.
TEST(Scfopt, DiisWordsAcrossLinesAndTheirOrder) {
    // A maxiter of 12, or one without a value, is refused with a warning and leaves 5. An unknown
    // errvec likewise warns and leaves -1, so a mistyped word does not stop the run.
    const std::vector<diis_case> cases = {
        {"$scfdiis\n  errvec=sFDs\n", false, 1, 6, 0.3, 1.2, true,
         "\n DIIS switched on: error vector is S^(-1/2)FDS^(1/2)-transposed\n Max. Iterations for DIIS is    "
         " :   6\n"},
        {"$scfdiis\n  errvec=sFDs\n", true, 1, 5, 0.3, 1.2, true, ""},
        {"$scfdiis maxiter=3 errvec=sFDs\n", false, 1, 3, 0.3, 1.2, true, ""},
        {"$scfdiis errvec=sFDs maxiter=3\n", false, 1, 3, 0.3, 1.2, true, ""},
        {"$scfdiis thrd=0.05 errvec=sFDs\n", false, 1, 6, 0.05, 1.2, true, ""},
        {"$scfdiis maxiter=12\n", false, -1, 5, 0.0, 1.2, false,
         " Warning: Maxiter changed from    5to default\n"},
        {"$scfdiis maxiter\n", false, -1, 5, 0.0, 1.2, false,
         " Warning: Maxiter changed from    5to default\n"},
        {"$scfdiis errvec=none\n", false, 0, 5, 0.0, 1.2, false,
         "\n DIIS convergence acceleration has been switched off\n\n"},
        {"$scfdiis errvec=FDS-SDF qscal=1.5 debug=2\n", false, -1, 5, 0.0, 1.5, false,
         "    Scaling factor of diagonals  :  1.500\n"},
        {"$scfdiis errvec=Jacobi\n", false, -1, 5, 0.0, 1.2, false,
         " Warning: Incomprehensible specificationfor DIIS, default assumed\n"},
        // A line with '#' in column 1 ends the group; one with blanks before the '#' is passed over.
        {"$scfdiis\n#errvec=none\n", false, -1, 5, 0.0, 1.2, false, ""},
        {"$scfdiis\n   # a note\n   errvec=none\n", false, 0, 5, 0.0, 1.2, false, ""},
        {"$scfdiis\n$prediag none\n", false, -1, 5, 0.0, 1.2, false, ""},
        // $prediag is read after $scfdiis and can undo the pre-diagonalisation that sFDs asked for.
        {"$scfdiis errvec=sFDs\n$prediag none\n", false, 1, 6, 0.3, 1.2, false, ""},
        {"$prediag\n", false, -1, 5, 0.0, 1.2, true, ""},
    };
    for (const diis_case& c : cases) {
        workdir wd;
        const run_result r = run(wd, c.body, c.ldft);
        EXPECT_EQ(r.opt.errvec, c.errvec) << c.body;
        EXPECT_EQ(r.opt.maxiter, c.maxiter) << c.body;
        EXPECT_DOUBLE_EQ(r.opt.thrd, c.thrd) << c.body;
        EXPECT_DOUBLE_EQ(r.opt.qscal, c.qscal) << c.body;
        EXPECT_EQ(r.opt.prediag, c.prediag) << c.body;
        // Cases with an empty line check the values only.
        if (!c.line.empty()) {
            EXPECT_TRUE(has(r.out, c.line)) << c.body << "\n" << r.out;
        }
    }
    workdir wd;
    // The table above has no column for the debug level, so it is checked by a run of its own.
    EXPECT_EQ(run(wd, "$scfdiis errvec=FDS debug=2\n").opt.diisdebug, 2);
}

TEST(Scfopt, PulayDfStopsTheRun) {
    workdir wd;
    // scfopt is called directly here instead of through run, because the call ends in a stop and
    // the helper for stops has to catch it and hand back the message.
    const qx::vcontrol kt = wd.control("$scfdiis errvec=dF\n$end\n");
    qx::scf_options opt;
    qx::diffden_settings dd;
    std::string message;
    stdout_of_stop([&] { qx::scfopt("control", 6, false, "(4d20.14)", kt, qx::mpiparam{}, dd, opt); },
                   &message);
    EXPECT_TRUE(has(message, "Pulay dF not supported anymore")) << message;
}

TEST(Scfopt, SimpleSwitchesAndFormats) {
    {
        workdir wd;
        // Several groups in one file must each take effect independently. A bare $firstorder gives
        // 1, the word iterate gives -1 in the next block, and without the group the value is 0.
        const run_result r = run(wd, "$firstorder\n$moprint\n$lastdiag\n$scfiterlimit 50\n");
        EXPECT_EQ(r.opt.firstorder, 1);
        EXPECT_TRUE(r.opt.moprint);
        EXPECT_TRUE(r.opt.lastdiag);
        EXPECT_EQ(r.opt.maxscfit, 50);
        EXPECT_TRUE(has(r.out, "\nDiagonalization of Fock matrix in last SCF iteration activated ...\n\n"));
    }
    {
        workdir wd;
        EXPECT_EQ(run(wd, "$firstorder iterate\n").opt.firstorder, -1);
    }
    {
        // The caller's MO output format is (5d16.8), the default format (4d20.14).
        struct format_case {
            std::string group, format, line;
        };
        // Blanks before the opening parenthesis are skipped. A text that is refused, for length or
        // for want of parentheses, is echoed in the message and replaced by the default.
        const std::vector<format_case> cases = {
            {"$mo output format (3d22.15)\n", "(3d22.15)",
             "\nNew output format for MOs: (3d22.15)                       \n\n"},
            {"$mo output format   (3d22.15)\n", "(3d22.15)", "New output format for MOs: (3d22.15)"},
            // The closing parenthesis beyond column 32 of the text: refused, the default format is taken.
            {"$mo output format (4d20.14,                        1x)\n", "(4d20.14)",
             "\nCannot interpret format information in (4d20.14,                        1x)"},
            {"$mo output format 4d20.14\n", "(4d20.14)", "\nCannot interpret format information in 4d20.14 "},
        };
        for (const format_case& c : cases) {
            workdir wd;
            // The caller's format is deliberately not the default: a refused text must give
            // (4d20.14), and keeping (5d16.8) would be told apart from it.
            const run_result r = run(wd, c.group, false, 6, "(5d16.8)");
            EXPECT_EQ(r.opt.mofmtout, c.format) << c.group;
            EXPECT_TRUE(has(r.out, c.line)) << c.group << r.out;
        }
        workdir wd;
        // Without the group the caller's format survives, even though it is not the default.
        EXPECT_EQ(run(wd, "", false, 6, "(5d16.8)").opt.mofmtout, "(5d16.8)");
    }
    {
        workdir wd;
        // The word off does not decide alone: followed by full it reports complete ordering, and
        // the message of plain off must not appear as well.
        const run_result r = run(wd, "$scforbitalorder off full\n");
        EXPECT_TRUE(has(r.out, "\n scf orbitals will be FULLY ordered according to energy for each irrep\n"));
        EXPECT_FALSE(has(r.out, "will not be ordered"));
        const run_result off = run(wd, "$scforbitalorder off\n");
        EXPECT_TRUE(has(off.out, "\n scf orbitals will not be ordered according to energy\n"));
    }
}

TEST(Scfopt, ExactExchangeThresholdShift) {
    workdir wd;
    const run_result r = run(wd, "$extol 2\n");
    // The number counts powers of ten and is stored as a natural logarithm: 2 becomes 2 ln 10 =
    // 4.60517, and exp(-4.60517) is the factor 0.01 that the report prints.
    EXPECT_NEAR(r.opt.extol, 2.0 * std::log(10.0), 1e-14);
    EXPECT_NEAR(r.opt.extol, 4.60517, 1e-5);
    // (a,1p,g9.2) of 0.01: gfortran 12 writes " 1.00E-02" in the nine columns.
    EXPECT_TRUE(has(r.out, "Default threshold for exact HF exchange changed by factor:  1.00E-02\n"))
        << r.out;
    EXPECT_TRUE(has(r.out, " extol =  4.605")) << r.out;

    // A word that is not a number counts as a shift of zero. The line with the value is still
    // printed, the one about the changed factor is not; without the group neither appears.
    const run_result bad = run(wd, "$extol two\n");
    EXPECT_EQ(bad.opt.extol, 0.0);
    EXPECT_FALSE(has(bad.out, "changed by factor"));
    EXPECT_TRUE(has(bad.out, " extol =  0.0\n")) << bad.out;

    EXPECT_FALSE(has(run(wd, "").out, "extol"));
}

TEST(Scfopt, DebugLevelsAndTheirListing) {
    {
        workdir wd;
        // A level on the group line itself is read, but the settings are listed only when the
        // group line carries a question mark, as in the next block.
        const run_result r = run(wd, "$scfdebug density 2\n");
        EXPECT_EQ(r.opt.dendebug, 2);
        EXPECT_FALSE(has(r.out, "DEBUG OPTION"));
    }
    {
        workdir wd;
        // A keyword without a number gets level 1, so debug gives 1 while vectors takes its 3. The
        // doubled apostrophe in the expected listing is part of the printed text.
        const run_result r = run(wd, "$scfdebug ?\nvectors 3\ndebug\n$end\n");
        EXPECT_EQ(r.opt.modebug, 3);
        EXPECT_EQ(r.opt.debug, 1);
        EXPECT_EQ(r.opt.dendebug, 0);
        EXPECT_TRUE(has(r.out, "\n ORVEX DEBUG OPTION read in from $scfdebug :\n"
                               "  ouput of scf mo''s in each iteration\n"
                               "  multiple debug ouput initiated\n"))
            << r.out;
    }
    {
        // One keyword per line; a comment line in the group is passed over.
        workdir wd;
        // A # in column 1 is only a comment here, whereas in $scfdiis it ends the group. The
        // second keyword on the line, vectors 2, is ignored, so modebug stays 0.
        const run_result r = run(wd, "$scfdebug\n# density 4\n  density 4 vectors 2\n");
        EXPECT_EQ(r.opt.dendebug, 4);
        EXPECT_EQ(r.opt.modebug, 0);
    }
}

// The word reader on its own: a word on the line, on a later line, the end of the group and of the file.
// The frozen-density check after the options: Hartree-Fock warns and goes on, a hybrid runs with one linear
// combination of difference densities whatever was asked, a pure functional keeps its count; a meta-GGA
// and a run on several processes stop; without FDE nothing is said or changed.
TEST(FdeScfCheck, HartreeFockHybridMetaGgaAndParallel) {
    // Inputs after which the check returns, with the count and the text it must leave. Parallel
    // and meta-GGA are passed as false for all of them, since those two lead to a stop.
    struct go_on {
        std::int64_t ifde;
        bool ldft, hybrid;
        std::int64_t nlin;
        std::string out;
    };
    // An ifde of 0 means no FDE; 1 and 2 both activate the check. In the second case the count
    // goes from 20 to 1 and the change is reported, while the pure functional keeps 20 silently.
    const std::vector<go_on> cases = {
        {1, false, false, 20,
         " WARNING! FDE cannot be done with Hartree-Fock !\n ... running without Kinetic component\n"},
        {2, true, true, 1, " FDE with hybrid-DFT fix $scfdenapproxl 1\n"},
        {1, true, false, 20, ""},
        {0, false, true, 20, ""},
        {0, true, true, 20, ""},
    };
    for (const go_on& c : cases) {
        qx::diffden_settings dd;
        dd.nlin = 20;
        const std::string out =
            stdout_of([&] { qx::fde_scf_check(c.ifde, false, c.ldft, false, c.hybrid, dd); });
        EXPECT_EQ(out, c.out) << c.ifde << c.ldft << c.hybrid;
        EXPECT_EQ(dd.nlin, c.nlin) << c.ifde << c.ldft << c.hybrid;
    }
    struct stop {
        bool parallel, ldft, mgga;
        const char* message;
    };
    for (const stop& c : {stop{false, true, true, "FDE with meta-GGA not yet tested"},
                          stop{true, false, false, "MPI-Parallel FDE not yet implemented"}}) {
        qx::modtrace("reset");
        qx::diffden_settings dd;
        std::string message;
        // The hybrid flag follows mgga, so the first case is a hybrid as well: it must stop rather
        // than go on with one linear combination.
        stdout_of_stop([&] { qx::fde_scf_check(1, c.parallel, c.ldft, c.mgga, c.mgga, dd); }, &message);
        EXPECT_TRUE(has(message, c.message)) << message;
    }
    // without FDE a meta-GGA on several processes is none of this check's business
    qx::diffden_settings dd;
    // Both conditions that stop an FDE run are set here, so the empty output shows that ifde = 0
    // is decided before either of them.
    EXPECT_EQ(stdout_of([&] { qx::fde_scf_check(0, true, true, true, false, dd); }), "");
}

TEST(Bonmot, WordsAcrossLinesAndTheGroupEnd) {
    workdir wd;
    write_file(wd.path() / "words", "first\n\n  # skipped\n  second third\n#stop\n");
    qx::file_utils::open_options oo;
    oo.form = "formatted";
    // The file is opened by its bare name although it was written through the path of wd, so this
    // relies on the work directory being the current one while wd lives.
    std::int64_t unit = qx::file_utils::open_seq("words", oo);
    std::string line = qx::pad_to("$scfdiis  zero", 80);
    // iend is input as well as output: the search goes on behind the column it holds. Starting
    // from 9, just past the eight characters of $scfdiis, the first call finds zero in columns 11
    // to 14 without reading from the file.
    std::int64_t istart = 0, ibeg = 0, iend = 9;
    std::vector<std::string> words;
    for (;;) {
        qx::bonmot(line, istart, ibeg, iend, unit, 0);
        // The end must be tested before the word is cut out, because ibeg and iend then no longer
        // mark a word. Both end codes, 0 and -1, are below 1.
        if (iend < 1) break;
        // Columns count from 1 and iend is inclusive: 11 and 14 give substr(10, 4), which is zero.
        words.push_back(line.substr(std::size_t(ibeg - 1), std::size_t(iend - ibeg + 1)));
    }
    EXPECT_EQ(words, (std::vector<std::string>{"zero", "first", "second", "third"}));
    EXPECT_EQ(iend, 0) << "a line beginning with # ends the group";
    // At the end of the file: -1 when no line could be read at all.
    qx::bonmot(line, istart, ibeg, iend = 80, unit, 0);
    // Setting iend to 80 put the search behind the last column of the line and so forced a read.
    // The line with #stop had already been consumed, and nothing follows it.
    EXPECT_EQ(iend, -1);
    EXPECT_LT(ibeg, 1);
    qx::file_utils::releaseunit(unit);

    // A blank line read before the end of the file gives 0; the debug switch echoes line and word.
    write_file(wd.path() / "tail", "  w\n\n");
    unit = qx::file_utils::open_seq("tail", oo);
    // A blank line leaves no word to find, so the next call has to read the first line of the new
    // file.
    line = std::string(80, ' ');
    iend = 9;
    const std::string echo = stdout_of([&] { qx::bonmot(line, istart, ibeg, iend, unit, 1); });
    EXPECT_EQ(ibeg, 3);
    EXPECT_EQ(iend, 3);
    EXPECT_TRUE(has(echo, "zeile=  w")) << echo;
    EXPECT_TRUE(has(echo, " zeile(istart:iend)= w\n")) << echo;
    qx::bonmot(line, istart, ibeg, iend, unit, 0);
    // Here a line was still read, though a blank one, before the file ran out, hence 0 and not -1.
    // A caller that only asks for a value below 1 treats both alike.
    EXPECT_EQ(iend, 0);
    qx::file_utils::releaseunit(unit);
}

} // namespace

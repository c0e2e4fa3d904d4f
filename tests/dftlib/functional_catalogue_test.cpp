// The functional catalogue: keywords to numbers, switches and routes; the libxc route against what
// libxc itself reports; the XCFun binding through a recording backend; the reverse lookup; the
// exact-exchange share.
#include "dftlib/functional_catalogue.hpp"
#include "dftlib/libxc_functionals.hpp"
#include "dftlib/xcfun_binding.hpp"
#include "support/fatal_capture.hpp"
#include "utilib/text.hpp"
#include "xcfun_recording.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <xc.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using qx::dftpar;

// Folds the switches into one string, in the fixed letter order L G M H R X r. A single comparison
// then checks both that the expected switches are on and that the other six or fewer are off:
// "GHRr" means isgga, ishyb, isrsh and libxcrsh are set while islda, ismgga and islochyb are not.
// Expected strings in the tables must keep this order, so "HG" would fail for a GGA hybrid.
std::string switches(const dftpar& d) {
    std::string s;
    if (d.islda) s += "L";
    if (d.isgga) s += "G";
    if (d.ismgga) s += "M";
    if (d.ishyb) s += "H";
    if (d.isrsh) s += "R";
    if (d.islochyb) s += "X";
    if (d.libxcrsh) s += "r";
    return s;
}

// The binding keeps the functional name padded with blanks to 80 characters, so the trailing ones
// are cut before comparing. A leading blank stays on purpose: names built from components begin
// with one, as in " slaterx beckecorrx".
std::string recorded_name() {
    std::string n = qx::xcfun::xcfun_getfuncname();
    return std::string(qx::trim_right(n));
}

// Without a newline, find gives npos and substr returns the whole text, so a single unterminated
// line and an empty string both work.
std::string first_line(const std::string& s) {
    return s.substr(0, s.find('\n'));
}

// Quit text of a call, with its printed lines kept apart.
template <class F> std::string stop_of(F&& f) {
    return qxtest::fatal_text(std::forward<F>(f));
}

// Takes the expected name from the linked libxc instead of a literal, so the tests do not depend
// on how a particular libxc release words it. The id must be one that libxc knows, because the
// result of the initialisation is not looked at here.
std::string libxc_name_of(int id) {
    xc_func_type f;
    xc_func_init(&f, id, XC_POLARIZED);
    // The name is copied into a string while f is still initialised; f.info must not be read after
    // xc_func_end.
    std::string n = xc_func_info_get_name(f.info);
    xc_func_end(&f);
    return n;
}

// Runs each keyword through funnam with printing on and compares the number, the switches, the
// chosen route and the start of the output. The number alone does not identify a row: tpss and
// tpss-xcfun both give 5 but take different routes, and the libxc rows MN15 and SOGGA11 share 600.
TEST(FunctionalCatalogue, EveryRowGivesItsNumberSwitchesRouteAndTitle) {
    // route: o own kernels, x XCFun, l libxc, h local hybrid; title: the first line written (libxc rows
    // start with the library's version line, the local hybrids with their name line)
    struct row {
        const char* keyword;
        std::int64_t nfun;
        const char* flags;
        char route;
        // An empty title means that the first line is not compared for this row.
        const char* title;
    };
    const row rows[] = {
        {"becke-exchange", 1, "G", 'o', " exchange:    LDA + Becke (B88)"},
        {"b-lyp", 2, "G", 'o', " B-LYP functional"},
        {"b-vwn", 3, "G", 'o', " B-VWN functional"},
        {"lyp", 4, "G", 'o', " exchange:    none"},
        {"tpss", 5, "M", 'o', " TPSS meta-GGA functional"},
        {"scan", 35, "M", 'o', " SCAN meta-GGA functional"},
        {"tpss-xcfun", 5, "M", 'x', " TPSS meta-GGA (XCfun) functional"},
        {"M06-L", 31, "M", 'x', " M06-L meta-GGA functional"},
        {"m06l", 31, "M", 'x', " M06-L meta-GGA functional"},
        {"M06", 22, "MH", 'x', " M06 meta-GGA functional"},
        {"M06-libxc", 22, "MH", 'l', " Libxc version: "},
        {"m06-2x", 23, "MH", 'x', " M06-2X meta-GGA functional"},
        {"m06-2x-xcfun", 23, "MH", 'x', " M06-2X meta-GGA functional"},
        {"MN15", 600, "MH", 'l', " Libxc version: "},
        {"mn15-l", 600, "M", 'l', " Libxc version: "},
        {"MN12-L", 600, "M", 'l', " Libxc version: "},
        {"sogga-11x", 600, "GH", 'l', " Libxc version: "},
        {"SOGGA11", 600, "G", 'l', " Libxc version: "},
        {"MN12-SX", 600, "MHRr", 'l', " Libxc version: "},
        {"CAM-B3LYP", 40, "GHR", 'x', " Coulomb-attenuated Becke-3-Parameter hybrid functional: CAM-B3LYP"},
        {"cam-b3lyp-libxc", 40, "GHRr", 'l', " Libxc version: "},
        {"wB97X", 41, "GHRr", 'l', " Libxc version: "},
        {"wb97", 42, "GHRr", 'l', " Libxc version: "},
        {"revtpss", 56, "M", 'o', " revTPSS meta-GGA functional"},
        {"revtpss-xcfun", 24, "M", 'x', " RevTPSS XCfun"},
        {"pbe", 6, "G", 'o', " PBE functional"},
        {"pbe-xcfun", 6, "G", 'x', " PBE functional using XCfun library"},
        {"revpbe", 16, "G", 'o', ""},
        {"pbeh-3c", 29, "GH", 'o', ""},
        {"b-p", 7, "G", 'o', " B-P86 functional"},
        {"bh-lyp", 8, "GH", 'o', " Becke-Half-and-Half-LYP hybrid functional: BH-LYP"},
        {"b3-lyp", 9, "GH", 'o', " Becke-3-Parameter hybrid functional: B3-LYP"},
        {"pbe0", 10, "GH", 'o', " PBE0 hybrid functional"},
        {"pbe0-1/3", 25, "GH", 'o', " PBE0-1/3 hybrid functional"},
        {"b3-lyp_Gaussian", 11, "GH", 'o', " Becke-3-Parameter hybrid functional: B3-LYP"},
        {"tpssh", 12, "MH", 'o', " TPSS global hybrid functional"},
        {"b3-lyp_own", 13, "GH", 'o', " B3-LYP with your own HF weights"},
        {"b2-plyp", 14, "GH", 'o', " Hybrid part of B2-PLYP double hybrid functional"},
        {"b97-d", 15, "G", 'o', " exchange:    B97GGA vdW refit"},
        {"b97d", 32, "G", 'x', " exchange:    B97GGA vdW refit"},
        {"b97-3c", 33, "G", 'o', " exchange:    B97GGA vdW refit"},
        {"b973c", 34, "G", 'x', " exchange:    B97GGA vdW refit"},
        {"pw6b95", 17, "MH", 'o', " PW6B95 global meta hybrid functional"},
        {"b2gp-plyp", 18, "GH", 'o', " Hybrid part of B2GP-PLYP double hybrid functional"},
        {"xyg3", 19, "GH", 'o', " Hybrid part of XYG3 double hybrid functional"},
        {"hybrid", 20, "H", 'o', ""},
        {"local-hybrid", 21, "MX", 'h', ""},
        {"lh07t-svwn", 210, "MX", 'h', " Lh07t-SVWN local hybrid functional"},
        {"lh07s-svwn", 211, "MX", 'h', " Lh07s-SVWN local hybrid functional"},
        {"lh12ct-ssirpw92", 212, "MX", 'h', " Lh12ct-SsirPW92 local hybrid functional"},
        {"lh12ct-ssifpw92", 213, "MX", 'h', " Lh12ct-SsifPW92 local hybrid functional"},
        {"lh14t-calpbe", 214, "MX", 'h', " Lh14t-calPBE local hybrid functional"},
        {"apbe", 26, "G", 'x', " APBE functional"},
        {"pbeint-xcfun", 27, "G", 'x', " PBEint functional"},
        {"bloc", 28, "M", 'x', " BLOC meta-GGA functional"},
        {"optx-xcfun", 30, "G", 'x', " OPTX GGA exchange functional"},
        {"lhf", 50, "GH", 'o', "   Localized Hartree-Fock Methods:"},
        {"oep", 60, "GH", 'o', " Exact-Exchange Optimized Effective Potential Method:"},
        {"hse06", 66, "GHR", 'o', " Hybrid functional based on a screened Coulomb potential"},
        {"hse06-libxc", 66, "GHRr", 'l', " Libxc version: "},
        {"slater-dirac-exchange", -1, "L", 'o', " Dirac exchange:"},
        {"xalpha", -10, "L", 'o', " Dirac exchange:"},
        {"lda", -2, "L", 'o', " Slater Dirac exchange with VWN corr. functional"},
        {"vwn", -3, "L", 'o', " VWN correlation functional"},
        {"pwlda", -4, "L", 'o', " Slater Dirac exchange with PW LDA corr. functional"},
        {"s-vwn_Gaussian", -5, "L", 'o',
         " Slater Dirac exchange with VWN corr.functional (fit III as in Gaussian)"},
    };
    // With this recorder in place the rows of route x are accepted. Without it funnam stops on
    // them, as XcfunRowsAreRefusedNamingTheTwin shows.
    qxtest::recording_xcfun rec;
    for (const row& r : rows) {
        SCOPED_TRACE(r.keyword);
        dftpar d;
        // Forgets the XCFun object of the preceding row. Otherwise a later x row would extend that
        // object instead of starting its own.
        qx::xcfun::reset_handle(d);
        // funnam takes the text by reference and may replace it, so each row hands over its own
        // copy of the keyword.
        std::string text = r.keyword;
        std::ostringstream out;
        qx::funnam(text, d, true, out);
        EXPECT_EQ(d.nfun, r.nfun);
        EXPECT_EQ(switches(d), r.flags);
        // Rows of route o and h must leave both library flags off; these two comparisons cover
        // that as well as the l and x rows.
        EXPECT_EQ(d.uselibxc, r.route == 'l');
        EXPECT_EQ(d.usexcfun, r.route == 'x');
        if (*r.title != '\0') {
            // Compares a prefix as long as the title. For the libxc rows that is " Libxc version:
            // ", which leaves the version digits after it free to differ.
            EXPECT_EQ(first_line(out.str()).substr(0, std::string(r.title).size()), r.title);
        }
        // The row this condition picks is hybrid, number 20: funnam must write nothing for it
        // although printing is on. Its description comes from funnum instead, which writes three
        // lines for 20.
        if (r.route == 'o' && *r.title == '\0' && r.nfun >= 20 && r.nfun <= 21) {
            EXPECT_EQ(out.str(), "");
        }
    }
}

// One dftpar goes through the whole sequence, so that whatever an earlier call leaves behind would
// show up in a later check.
TEST(FunctionalCatalogue, MatchingIsExactAndEachWholeFunctionalStartsAfresh) {
    dftpar d;
    std::ostringstream out;
    // Blanks around the keyword are ignored, but the case of its letters is not: the same name as
    // "B3-LYP" stops at the end of this test.
    std::string t = "   b3-lyp   ";
    qx::funnam(t, d, false, out);
    EXPECT_EQ(d.nfun, 9);
    EXPECT_EQ(switches(d), "GH");
    t = "b3-lyp_Gaussian";
    qx::funnam(t, d, false, out);
    // 11 and not 9: the longer keyword is not taken for the "b3-lyp" it starts with.
    EXPECT_EQ(d.nfun, 11);
    // a later whole functional does not keep the hybrid switch of an earlier one
    t = "b3-lyp";
    qx::funnam(t, d, false, out);
    t = "pbe";
    qx::funnam(t, d, false, out);
    EXPECT_EQ(d.nfun, 6);
    EXPECT_EQ(switches(d), "G");
    EXPECT_EQ(out.str(), "");
    // nor the libxc route of an earlier libxc line: the own PBE kernels are evaluated
    t = "libxc 101";
    qx::funnam(t, d, false, out);
    EXPECT_TRUE(d.uselibxc);
    t = "pbe";
    qx::funnam(t, d, false, out);
    EXPECT_FALSE(d.uselibxc);
    // The stream has to be empty before oep, because the check below looks at the first line in
    // it.
    out.str("");
    // oep writes its lines with printing off
    t = "oep";
    qx::funnam(t, d, false, out);
    EXPECT_EQ(first_line(out.str()), " Exact-Exchange Optimized Effective Potential Method:");

    std::ostringstream bad;
    t = "B3-LYP";
    // An unknown keyword first gets its line in the output and then stops with the routine's name,
    // so the two texts are checked separately.
    EXPECT_EQ(stop_of([&] { qx::funnam(t, d, true, bad); }), "FUNNAM");
    EXPECT_EQ(bad.str(), " ! Unknown functional:  B3-LYP\n");
}

// No recording backend is created in this test, which is what makes the XCFun rows stop. The stop
// text repeats the keyword as the caller spelled it, and a row with a twin also prints the keyword
// to use instead.
TEST(FunctionalCatalogue, XcfunRowsAreRefusedNamingTheTwin) {
    struct c {
        const char* keyword;
        const char* twin; // "" none
    };
    const c cases[] = {
        {"tpss-xcfun", "tpss"},
        {"M06-L", ""},
        {"m06", "M06-libxc"},
        {"m062x", ""},
        {"cam-b3lyp", "cam-b3lyp-libxc"},
        {"revtpss-xcfun", "revtpss"},
        {"pbe-xcfun", "pbe"},
        {"b97d", "b97-d"},
        {"b973c", "b97-3c"},
        {"apbe", ""},
        {"pbeint", ""},
        {"bloc-xcfun", ""},
        {"optx", ""},
    };
    for (const c& k : cases) {
        SCOPED_TRACE(k.keyword);
        dftpar d;
        std::string t = k.keyword;
        std::ostringstream out;
        EXPECT_EQ(stop_of([&] { qx::funnam(t, d, true, out); }),
                  "functional " + std::string(k.keyword) +
                      " needs the XCFun library, which this build does not have");
        // The hint goes to the output and not into the stop text. Rows without a twin must print
        // nothing at all.
        EXPECT_EQ(out.str(),
                  *k.twin ? " the same functional without XCFun: functional " + std::string(k.twin) + "\n"
                          : std::string());
        // The refusal has to come before the route flag is set, or a caller that catches the stop
        // would go on with usexcfun on and no library behind it.
        EXPECT_FALSE(d.usexcfun);
    }
    // A self-defined functional has no single twin keyword, so the hint points to the libxc form
    // of the functional line.
    dftpar d;
    std::string t = "xcfun slaterx 1.0";
    std::ostringstream out;
    EXPECT_EQ(stop_of([&] { qx::funnam(t, d, true, out); }),
              "functional xcfun slaterx 1.0 needs the XCFun library, which this build does not have");
    EXPECT_NE(out.str().find("functional libxc"), std::string::npos);
}

// Drives xcfun_init directly. A predefined name replaces the recorded name and fixes the mode,
// while a "name weight" text adds one component to the object behind the handle. The recorder
// keeps the calls that reach the backend, in order.
TEST(XcfunBinding, PredefinedNamesComponentsAndSetTexts) {
    {
        qxtest::recording_xcfun rec;
        dftpar d;
        // The handle starts at 0, which stands for no object yet, and the mode at 1, so that the 2
        // checked below can come from nothing but the predefined name.
        std::int64_t nout = 0, handle = 0, mode = 1;
        std::ostringstream out;
        qx::xcfun::xcfun_init("tpss", nout, handle, mode, d, out);
        // tpss reaches the backend as two parts, exchange first and correlation second. The size
        // is asserted because the next lines index both entries.
        ASSERT_EQ(rec.sets.size(), 2u);
        EXPECT_EQ(rec.sets[0].first, "TPSSX");
        EXPECT_EQ(rec.sets[1].first, "TPSSC");
        // The padded width is part of the result: 4 characters of name and 76 blanks make 80.
        EXPECT_EQ(qx::xcfun::xcfun_getfuncname(), std::string("tpss") + std::string(76, ' '));
        EXPECT_EQ(mode, 2);
        ASSERT_EQ(rec.setups.size(), 1u);
        EXPECT_EQ(rec.setups[0].vars, qx::xcfun::xc_a_b_gaa_gab_gbb_taua_taub);
        EXPECT_EQ(rec.setups[0].order, 2);
        // The handle that the backend gives out must arrive both in the caller's argument and in
        // the dftpar, as later calls may use either.
        EXPECT_EQ(handle, 100);
        EXPECT_EQ(d.xcfun_handle, 100);
        EXPECT_EQ(nout, 21);
        EXPECT_TRUE(d.usexcfun);
        EXPECT_EQ(qx::xcfun::xcfun_exchange(), 0.0);
        EXPECT_NE(out.str().find("\n\nXCFun uses functional: tpss\n\n"), std::string::npos);
    }
    {
        qxtest::recording_xcfun rec;
        dftpar d;
        // Starts from mode 2 to show the change in the other direction: b97d has no kinetic-energy
        // part and brings it down to 1. The recorded name is the spelling with the hyphen, not the
        // keyword passed in.
        std::int64_t nout = 0, handle = 0, mode = 2;
        std::ostringstream out;
        qx::xcfun::xcfun_init("b97d", nout, handle, mode, d, out);
        EXPECT_EQ(recorded_name(), "b97-d");
        EXPECT_EQ(mode, 1);
    }
    {
        qxtest::recording_xcfun rec;
        dftpar d;
        std::int64_t nout = 0, handle = 0, mode = 1;
        std::ostringstream out;
        qx::xcfun::xcfun_init("slaterx 1.0", nout, handle, mode, d, out);
        // The second component reuses the handle filled by the first. The object is created once,
        // but the setup runs again after each addition, which gives two setups and one creation.
        qx::xcfun::xcfun_init("beckecorrx 0.5", nout, handle, mode, d, out);
        EXPECT_EQ(recorded_name(), " slaterx beckecorrx");
        EXPECT_EQ(rec.setups.size(), 2u);
        EXPECT_EQ(rec.created, 1);
        ASSERT_EQ(rec.sets.size(), 2u);
        EXPECT_EQ(rec.sets[1].second, 0.5);
        // "set-" texts change nothing
        qx::xcfun::xcfun_init("set-gga", nout, handle, mode, d, out);
        EXPECT_EQ(rec.sets.size(), 2u);
        EXPECT_EQ(rec.setups.size(), 2u);
        // a rejected name
        rec.set_result = 3;
        EXPECT_EQ(stop_of([&] { qx::xcfun::xcfun_init("nosuch 1.0", nout, handle, mode, d, out); }),
                  "ERROR: unrecognized XCFun functional");
        // The missing weight is reported although the backend would reject the name too, so the
        // text is checked before the backend is asked.
        EXPECT_EQ(stop_of([&] { qx::xcfun::xcfun_init("slaterx", nout, handle, mode, d, out); }),
                  "no XCFun functional name and weight in the functional text: slaterx");
    }
    {
        // the recorded name grows only while it fits 80 characters; each component is still set, and its
        // lines name it with its factor
        qxtest::recording_xcfun rec;
        dftpar d;
        std::int64_t nout = 0, handle = 0, mode = 1;
        std::ostringstream out;
        // The lengths are chosen around the limit: a and b with their leading blanks fill exactly
        // 80 characters, and c with its blank would need 80 + 40 = 120.
        const std::string a(40, 'a'), b(38, 'b'), c(39, 'c');
        qx::xcfun::xcfun_init(a + " 1.0", nout, handle, mode, d, out);
        qx::xcfun::xcfun_init(b + " 0.5", nout, handle, mode, d, out);
        EXPECT_EQ(recorded_name(), " " + a + " " + b); // 1 + 40 + 1 + 38 = 80: the limit itself
        // Cleared so that the lines found below can come from the third component alone.
        out.str("");
        qx::xcfun::xcfun_init(c + " 0.25", nout, handle, mode, d, out);
        // The name that does not fit is left out whole rather than cut, so the recorded name ends
        // with b.
        EXPECT_EQ(recorded_name(), " " + a + " " + b);
        ASSERT_EQ(rec.sets.size(), 3u);
        EXPECT_EQ(rec.sets[2].first, c);
        EXPECT_EQ(rec.sets[2].second, 0.25);
        EXPECT_NE(out.str().find(" Now setting/adding functional from XCFun\n"
                                 "   using a non-predfined Quivranex-own definition:\n"),
                  std::string::npos)
            << out.str();
        EXPECT_NE(out.str().find(c + "  with factor "), std::string::npos) << out.str();
        EXPECT_EQ(rec.setups.size(), 3u);
    }
    {
        // the two lines of a rejected name (with XCFun's result) and of a mode outside 1 and 2
        qxtest::recording_xcfun rec;
        dftpar d;
        std::int64_t nout = 0, handle = 0, mode = 1;
        std::ostringstream out;
        // The 3 is expected again at the end of the printed message, which shows that the
        // backend's own result is passed on to the user.
        rec.set_result = 3;
        EXPECT_EQ(stop_of([&] { qx::xcfun::xcfun_init("pbe", nout, handle, mode, d, out); }),
                  "ERROR: unrecognized XCFun functional");
        EXPECT_NE(out.str().find("\n ERROR: unrecognized functional for XCFun!\n"
                                 "        please check your $dft section  3\n"),
                  std::string::npos)
            << out.str();
        // The backend accepts names again, so the next stop can come from the mode alone.
        rec.set_result = 0;
        out.str("");
        // A component text leaves the caller's mode as it is, so the 3 gets through to the check.
        // A predefined name such as pbe would have replaced it with 1.
        mode = 3;
        EXPECT_EQ(stop_of([&] { qx::xcfun::xcfun_init("slaterx 1.0", nout, handle, mode, d, out); }),
                  "ERROR: XCFun functional mismatch");
        EXPECT_NE(out.str().find("\n ERROR: functional mismatch for XCFun!\n"
                                 "        please check your $dft section\n"),
                  std::string::npos)
            << out.str();
        // Neither of the two stopped calls may leave the XCFun route switched on.
        EXPECT_FALSE(d.usexcfun);
        // "delete" frees the object and keeps its handle: the next definition extends nothing new
        mode = 1;
        qx::xcfun::xcfun_init("delete", nout, handle, mode, d, out);
        EXPECT_EQ(rec.freed, 1);
        qx::xcfun::xcfun_init("pbe", nout, handle, mode, d, out);
        // Still one creation: the handle 100 is nonzero, so the binding takes the object as
        // existing and does not ask for another.
        EXPECT_EQ(rec.created, 1);
        EXPECT_EQ(handle, 100);
    }
}

// The five names that keep the caller's mode set up the variables of that mode (6 without, 13 with the
// kinetic-energy densities); the predefined names overrule it. A fresh object prints the library lines once
// and starts with no exact exchange, whatever an earlier object held; a second name extends it silently.
TEST(XcfunBinding, CallersModeBannerAndFreshExchangeShare) {
    struct row {
        const char* name;
        // The mode passed in and the mode expected back. They are equal where the caller's value
        // is kept; pbe (2 to 1) and m06 (1 to 2) are the rows that change it.
        std::int64_t mode_in, mode_out;
        int vars;
    };
    const row rows[] = {
        {"apbe", 1, 1, qx::xcfun::xc_a_b_gaa_gab_gbb},
        {"pbeint", 2, 2, qx::xcfun::xc_a_b_gaa_gab_gbb_taua_taub},
        {"bloc", 2, 2, qx::xcfun::xc_a_b_gaa_gab_gbb_taua_taub},
        {"optx", 1, 1, qx::xcfun::xc_a_b_gaa_gab_gbb},
        {"revtpss", 2, 2, qx::xcfun::xc_a_b_gaa_gab_gbb_taua_taub},
        {"pbe", 2, 1, qx::xcfun::xc_a_b_gaa_gab_gbb},
        {"m06", 1, 2, qx::xcfun::xc_a_b_gaa_gab_gbb_taua_taub},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        qxtest::recording_xcfun rec;
        dftpar d;
        std::int64_t nout = 0, handle = 0, mode = r.mode_in;
        std::ostringstream out;
        qx::xcfun::xcfun_init(r.name, nout, handle, mode, d, out);
        EXPECT_EQ(mode, r.mode_out);
        ASSERT_EQ(rec.setups.size(), 1u);
        // The variables follow the mode after the call, not the one passed in: pbe comes in with 2
        // and is still set up without the kinetic-energy densities.
        EXPECT_EQ(rec.setups[0].vars, r.vars);
        EXPECT_EQ(rec.setups[0].mode, 1); // partial derivatives
        // These names go to the backend unchanged, as one entry of weight 1.0, unlike tpss, which
        // is split into two.
        ASSERT_EQ(rec.sets.size(), 1u);
        EXPECT_EQ(rec.sets[0].first, r.name);
        EXPECT_EQ(rec.sets[0].second, 1.0);
    }
    qxtest::recording_xcfun rec;
    dftpar d;
    std::int64_t nout = 0, handle = 0, mode = 1;
    // With an argument the function stores the share, without one it returns it. The value belongs
    // to the binding and not to the dftpar, so it outlives a single functional unless creating an
    // object resets it.
    qx::xcfun::xcfun_exchange(0.4); // left by an earlier functional
    std::ostringstream out;
    qx::xcfun::xcfun_init("slaterx 1.0", nout, handle, mode, d, out);
    EXPECT_EQ(qx::xcfun::xcfun_exchange(), 0.0);
    // rfind with start position 0 can match at the very beginning and nowhere else, so this
    // demands that the output starts with the library line.
    EXPECT_EQ(out.str().rfind(" XCFun library is being used, version:", 0), 0u) << out.str();
    EXPECT_NE(out.str().find("\nrecording backend\n"), std::string::npos) << out.str();
    // Set after the object was created, so the second component has to leave it alone: the reset
    // belongs to the creation and not to each call.
    qx::xcfun::xcfun_exchange(0.3);
    out.str("");
    qx::xcfun::xcfun_init("beckecorrx 0.5", nout, handle, mode, d, out);
    EXPECT_EQ(out.str().find("XCFun library is being used"), std::string::npos) << out.str();
    EXPECT_EQ(qx::xcfun::xcfun_exchange(), 0.3);
    EXPECT_EQ(rec.created, 1);
}

// Follows a self-defined functional through successive input lines on one dftpar. The steps build
// on each other: the switches, the object and the stored exchange share of one step are still
// there in the next, so the order of the calls matters.
TEST(XcfunBinding, CatalogueRouteSetSteps) {
    qxtest::recording_xcfun rec;
    dftpar d;
    qx::xcfun::reset_handle(d);
    std::ostringstream out;
    std::string t = "xcfun set-gga";
    qx::funnam(t, d, false, out); // no object yet: only the switch
    EXPECT_TRUE(d.isgga);
    EXPECT_EQ(d.nfun, 500);
    EXPECT_TRUE(rec.setups.empty());
    t = "xcfun tpss";
    qx::funnam(t, d, false, out);
    // funnam takes the leading "xcfun" off and gives the remaining text back to the caller.
    EXPECT_EQ(t, "tpss");
    EXPECT_EQ(rec.sets.size(), 2u);
    t = "xcfun set-gga";
    // This time an object exists, so the same text also sets it up again. The first setup came
    // from tpss with the kinetic-energy densities, and this second one replaces those variables
    // with the GGA set.
    qx::funnam(t, d, false, out);
    ASSERT_EQ(rec.setups.size(), 2u);
    EXPECT_EQ(rec.setups[1].vars, qx::xcfun::xc_a_b_gaa_gab_gbb);
    out.str("");
    t = "xcfun set-hybrid 0.25";
    qx::funnam(t, d, false, out);
    EXPECT_TRUE(d.ishyb);
    EXPECT_EQ(qx::xcfun::xcfun_exchange(), 0.25);
    // The line is written although printing is off, as is the one for the screening parameter
    // below.
    EXPECT_EQ(out.str(), " Using HF exchange portion of:  0.25\n");
    // For number 500 exchfac returns the share stored in the binding, 0.25, and not the 0.0 passed
    // as its last argument.
    EXPECT_EQ(qx::exchfac(d, 500, 0.0), 0.25);
    out.str("");
    t = "xcfun set-rangesep 0.33";
    qx::funnam(t, d, false, out);
    // ishyb is already on from the set-hybrid step; isrsh and libxcrsh are the switches that this
    // text adds.
    EXPECT_TRUE(d.isrsh && d.libxcrsh && d.ishyb);
    EXPECT_EQ(qx::xcfun::xcfun_rangesep(), 0.33);
    EXPECT_EQ(out.str(), " Using mu for screened exchange:  0.33\n");
    t = "xcfun set-hybrid";
    // The stop text quotes the functional text without the leading "xcfun", because that part has
    // been taken off by then.
    EXPECT_EQ(stop_of([&] { qx::funnam(t, d, false, out); }),
              "no number after set-hybrid in the functional text: set-hybrid");
}

// The numbers of a self-defined XCFun functional were taken as they came: NaN went on as the exact-exchange
// share, the screening parameter or a component's weight, and the run went on with it.
TEST(XcfunBinding, NumbersThatAreNotFiniteStop) {
    // The three texts cover the three places where a number is read: the share, the screening
    // parameter and a weight. 1e999 is written as an ordinary number but is too large for a
    // double, so it has to be refused like inf.
    const std::pair<const char*, const char*> cases[] = {
        {"xcfun set-hybrid nan",
         "$dft, the functional text \"set-hybrid nan\": set-hybrid \"nan\" is not a finite number"},
        {"xcfun set-rangesep 1e999",
         "$dft, the functional text \"set-rangesep 1e999\": set-rangesep \"1e999\" is not a finite number"},
        {"xcfun slaterx inf",
         "$dft, an XCFun component, line \"slaterx inf\": weight \"inf\" is not a finite number"},
    };
    for (const auto& [text, stop] : cases) {
        SCOPED_TRACE(text);
        // The backend has to be present here, or the texts would stop for lack of XCFun before
        // their numbers are read.
        qxtest::recording_xcfun rec;
        dftpar d;
        qx::xcfun::reset_handle(d);
        std::ostringstream out;
        std::string t = text;
        EXPECT_EQ(stop_of([&] { qx::funnam(t, d, false, out); }), stop);
        // For slaterx this proves that the weight is checked before the component goes to the
        // backend.
        EXPECT_TRUE(rec.sets.empty());
    }
}

TEST(LibxcRoute, IdentifierTextPrintsWhatLibxcReports) {
    int major = 0, minor = 0, micro = 0;
    // The expected version is put together from libxc's own numbers, so a library update does not
    // break the test.
    xc_version(&major, &minor, &micro);
    const std::string version = " Libxc version: " + std::to_string(major) + "." + std::to_string(minor) +
                                "." + std::to_string(micro);
    dftpar d;
    std::string t = "libxc 101";
    std::ostringstream out;
    qx::funnam(t, d, true, out);
    const std::string s = out.str();
    EXPECT_EQ(first_line(s), version);
    EXPECT_EQ(d.nfun, 600);
    EXPECT_EQ(d.libxcid[0], 101);
    EXPECT_TRUE(d.uselibxc);
    // For an identifier text the caller's string is replaced by the name libxc reports. A
    // catalogue keyword such as MN15 is left as it was.
    EXPECT_EQ(t, libxc_name_of(101));
    EXPECT_NE(s.find("\n Name of XC-Functional: " + libxc_name_of(101) + "\n"), std::string::npos);
    EXPECT_NE(s.find("\n XC-family: GGA\n"), std::string::npos);
    // The flags are printed in binary, right-aligned in 32 places: 24 blanks and 8 digits. In
    // libxc's numbering the three low bits stand for the energy and its first and second
    // derivatives, which the three lines checked next spell out; the bit above them, for third
    // derivatives, is 0.
    EXPECT_NE(s.find("\n FLAGS= " + std::string(24, ' ') + "10000111\n"), std::string::npos);
    EXPECT_NE(s.find("\n 0th order properties  available\n 1th order derivatives available\n"
                     " 2nd order derivatives available\n ["),
              std::string::npos);
    EXPECT_EQ(s.find("3rd order"), std::string::npos);
    EXPECT_EQ(switches(d), "G");

    dftpar quiet;
    t = "libxc 101";
    std::ostringstream q;
    qx::funnam(t, quiet, false, q);
    // With printing off the same text chooses the libxc route but leaves the family switches
    // unset, whereas the printing call above gave "G". Code that needs isgga or ishyb after an
    // identifier text depends on this difference.
    EXPECT_EQ(switches(quiet), "");
    EXPECT_TRUE(quiet.uselibxc);
}

TEST(LibxcRoute, HybridsRangeSeparationAndAddedFunctionals) {
    {
        dftpar d;
        std::string t = "libxc 402";
        std::ostringstream out;
        qx::funnam(t, d, true, out);
        EXPECT_NE(out.str().find("\n HF exchange scaling factor =    0.20000\n"), std::string::npos);
        EXPECT_EQ(switches(d), "GH");
    }
    {
        dftpar d;
        std::string t = "libxc 433";
        std::ostringstream out;
        qx::funnam(t, d, true, out);
        // The parameters are printed so that alpha is the exact-exchange share at short range and
        // alpha + beta the one at long range: 0.19 + 0.46 = 0.65.
        EXPECT_NE(out.str().find("\n range-separated functional\n alpha=    0.19000\n beta =    0.46000\n"
                                 " omega=    0.33000\n"),
                  std::string::npos);
        EXPECT_EQ(switches(d), "GHRr");
        // On the range-separated libxc route exchfac answers 0.5, which is neither of the printed
        // parameters nor their sum.
        EXPECT_EQ(qx::exchfac(d, d.nfun, 0.0), 0.5);
    }
    {
        dftpar d;
        std::ostringstream out;
        std::string t = "libxc 101";
        qx::funnam(t, d, false, out);
        t = "libxc add 1 130";
        qx::funnam(t, d, true, out);
        // The main functional counts too: one main and one added give 2. The main one sits at
        // index 0 and the added ones follow from index 1.
        EXPECT_EQ(d.nlibxc, 2);
        EXPECT_EQ(d.libxcid[1], 130);
        // Asserted, because the next line reads through the pointer.
        ASSERT_TRUE(d.libxcfun[1]);
        EXPECT_EQ(d.libxcfun[1]->info->number, 130);
        EXPECT_NE(out.str().find("\n\n Loaded additional XC-Functional: " + libxc_name_of(130) + "\n"),
                  std::string::npos);
        t = "libxc add 2 131 132"; // a second add text is ignored
        qx::funnam(t, d, true, out);
        EXPECT_EQ(d.nlibxc, 2);
    }
    // the identifiers as list-directed input takes them: a repeat, commas, a closing slash
    for (const char* add : {"libxc add 2 2*130", "libxc add 2,130,130/", "libxc add 2 130 130 / 999"}) {
        // The three spellings must give the same two identifiers. "2*130" means 130 twice, and a
        // slash ends the list, so the 999 after it is not read.
        SCOPED_TRACE(add);
        dftpar d;
        std::ostringstream out;
        std::string t = "libxc 101/";
        qx::funnam(t, d, false, out);
        EXPECT_EQ(d.libxcid[0], 101);
        t = add;
        qx::funnam(t, d, false, out);
        EXPECT_EQ(d.nlibxc, 3);
        EXPECT_EQ(d.libxcid[1], 130);
        EXPECT_EQ(d.libxcid[2], 130);
    }
    {
        dftpar d;
        std::ostringstream out;
        // No main functional has been given here, yet its place is counted: 1 + 3 = 4, the most
        // that is accepted.
        std::string t = "libxc add 3 130 131 132";
        qx::funnam(t, d, false, out);
        EXPECT_EQ(d.nlibxc, 4);
        dftpar e;
        t = "libxc add 4 130 131 132 133";
        std::ostringstream o2;
        EXPECT_EQ(stop_of([&] { qx::funnam(t, e, false, o2); }), "too many functionals for libxc");
        EXPECT_EQ(o2.str(), " a maximum of 3 additional functionals may be defined\n");
    }
    {
        // cam-b3lyp-libxc keeps the count
        dftpar d;
        std::ostringstream out;
        std::string t = "cam-b3lyp-libxc";
        qx::funnam(t, d, false, out);
        // The row loads one functional at index 0, and the count has to say 1 so that it agrees
        // with the filled entries.
        EXPECT_EQ(d.nlibxc, 1);
        EXPECT_EQ(d.libxcid[0], 433);
        EXPECT_EQ(d.libxcfun[0]->info->number, 433);
    }
}

// The libxc rows of the catalogue print the version (with libxc's two reference lines, but not for SOGGA11),
// the name of the main functional, the exact-exchange share of the global hybrids M06-libxc and MN15 or the
// range-separation parameters of the range-separated rows, and the main functional's references.
TEST(LibxcRoute, CatalogueRowsPrintNameShareOrRangeSeparationAndReferences) {
    struct row_case {
        const char* keyword;
        int id;
        // Which lines this row is expected to print: the library references right after the
        // version, the exact-exchange share, and the range-separation parameters. A row with
        // neither share nor cam goes straight from the name to the references.
        bool references_after_version, share, cam;
    };
    const row_case cases[] = {
        {"MN15", 268, true, true, false},
        {"SOGGA11", 151, false, false, false},
        {"wB97X", 464, true, false, true},
    };
    for (const row_case& c : cases) {
        SCOPED_TRACE(c.keyword);
        dftpar d;
        std::string t = c.keyword;
        std::ostringstream out;
        qx::funnam(t, d, true, out);
        EXPECT_EQ(t, c.keyword); // the caller's text stays
        std::vector<std::string> lines;
        std::istringstream in(out.str());
        for (std::string l; std::getline(in, l);)
            lines.push_back(l);
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines[0].substr(0, 16), " Libxc version: ");
        const std::size_t name_at = c.references_after_version ? 3 : 1;
        if (c.references_after_version) {
            EXPECT_EQ(lines[1], " " + std::string(xc_reference()));
        }
        ASSERT_GT(lines.size(), name_at + 1);
        EXPECT_EQ(lines[name_at], " Name of XC-Functional: " + libxc_name_of(c.id));
        const std::string& next = lines[name_at + 1];
        if (c.share) {
            EXPECT_EQ(next.substr(0, 29), " HF exchange scaling factor =");
        } else if (c.cam) {
            EXPECT_EQ(next.substr(0, 8), " alpha= ");
            // Asks for one line more than the three parameters need, so that at least one
            // reference line follows omega.
            ASSERT_GT(lines.size(), name_at + 4);
            EXPECT_EQ(lines[name_at + 2].substr(0, 8), " beta = ");
            EXPECT_EQ(lines[name_at + 3].substr(0, 8), " omega= ");
        } else {
            EXPECT_EQ(next.substr(0, 5), " [1] ");
        }
        // Whatever comes in between, the output ends with a reference, which is recognised by its
        // opening bracket.
        EXPECT_EQ(lines.back().substr(0, 2), " [");
    }
}

TEST(LibxcRoute, BadIdentifiersAndSecondDefinitionsStop) {
    struct c {
        // The texts of one case are given in turn to the same dftpar, and the stop is expected
        // from the last of them. Where the case has two, the first is a valid definition that
        // makes the second one a conflict.
        std::vector<std::string> texts;
        const char* stop;
    };
    const c cases[] = {
        {{"libxc"}, "missing or unreadable libxc identifier in the functional text: libxc"},
        {{"libxc pbe"}, "missing or unreadable libxc identifier in the functional text: libxc pbe"},
        {{"libxc 99999"}, "libxc does not know functional 99999 of the functional text: libxc 99999"},
        {{"libxc add x"}, "no count of added libxc functionals in the functional text: libxc add x"},
        {{"libxc add 2 130"},
         "missing or unreadable libxc identifier in the functional text: libxc add 2 130"},
        {{"libxc 101 add 1 130"},
         "a libxc functional and the functionals added to it go on separate lines: "
         "\"functional libxc 101\", then \"functional libxc add 1 130\""},
        {{"libxc 101", "libxc 130"}, "a second libxc functional in one run is not supported: libxc 130"},
        {{"libxc 101", "MN15"}, "a second libxc functional in one run is not supported: MN15"},
    };
    for (const c& k : cases) {
        SCOPED_TRACE(k.texts.back());
        dftpar d;
        std::ostringstream out;
        EXPECT_EQ(stop_of([&] {
                      // Each text is copied, because funnam may rewrite it while the table is
                      // const.
                      for (std::string t : k.texts)
                          qx::funnam(t, d, false, out);
                  }),
                  k.stop);
    }
    // the same definition again (a later caller naming the functional once more) is fine
    dftpar d;
    std::ostringstream out;
    std::string t = "MN15";
    qx::funnam(t, d, false, out);
    // The address is kept to show that repeating the definition leaves the loaded object in place.
    // If it were loaded anew, pointers taken earlier by other code would no longer refer to the
    // functional in use.
    const auto* first = d.libxcfun[0].get();
    t = "MN15";
    qx::funnam(t, d, false, out);
    EXPECT_EQ(d.libxcfun[0].get(), first);
    // MN15 consists of two libxc functionals, 268 and 269; the second has to be in its place after
    // the repeated call as well.
    EXPECT_EQ(d.libxcfun[1]->info->number, 269);
}

// The last argument of exchfac is the user's own weight. It is 0.37 for the whole table, so the
// rows that return 0.37 (13, 20 and 507) are the ones that use it, and the others show that it is
// ignored.
TEST(Exchfac, SharesOfTheTable) {
    const dftpar d;
    const std::pair<std::int64_t, double> table[] = {
        {8, 0.5},   {9, 0.2},   {11, 0.2},   {10, 0.25},    {66, 0.25}, {-66, 0.25}, {12, 0.1},
        {13, 0.37}, {20, 0.37}, {507, 0.37}, {14, 0.53},    {17, 0.28}, {18, 0.65},  {19, 0.8033},
        {22, 0.27}, {42, 0.27}, {512, 0.27}, {23, 0.54},    {29, 0.42}, {40, 1.0},   {50, 1.0},
        {60, 1.0},  {61, 1.0},  {62, 1.0},   {63, 1.0},     {64, 1.0},  {107, 1.0},  {108, 1.0},
        {109, 1.0}, {110, 1.0}, {513, 1.0},  {506, 0.1161}, {-40, 0.0},
    };
    for (const auto& [n, x] : table)
        EXPECT_EQ(qx::exchfac(d, n, 0.37), x) << n;
    EXPECT_EQ(qx::exchfac(d, 25, 0.0), 0.3333333333333333);
    // Number 7 is b-p, which has no exact exchange. exchfac does not answer 0 for it but stops, so
    // callers have to know that the functional is a hybrid before they ask.
    EXPECT_EQ(stop_of([&] { qx::exchfac(d, 7, 0.0); }), " abnormal termination");

    dftpar x;
    std::ostringstream out;
    std::string t = "libxc 426";
    qx::funnam(t, x, false, out);
    // The share comes from libxc for this functional, not from the table, hence the comparison
    // with a tolerance.
    EXPECT_NEAR(qx::exchfac(x, x.nfun, 0.0), 0.4015, 1e-12);
    dftpar r;
    // No functional is loaded into r, so the 0.5 has to follow from the two flags without touching
    // a libxc object. Number 0 gives 0.0 even with those flags set.
    r.uselibxc = r.libxcrsh = true;
    EXPECT_EQ(qx::exchfac(r, 600, 0.0), 0.5);
    EXPECT_EQ(qx::exchfac(r, 0, 0.0), 0.0);
}

// The way back from a number works for part of the catalogue: 31, 66, 26 and 210 are numbers that
// funnam hands out, yet funnum stops on them after printing the number.
TEST(Funnum, NumbersBackToKeywords) {
    dftpar d;
    d.islochyb = true;
    std::string t;
    std::ostringstream out;
    qx::funnum(t, 9, d, true, out);
    EXPECT_EQ(t, "b3-lyp");
    EXPECT_EQ(switches(d), "GHX"); // islochyb keeps its value
    EXPECT_EQ(first_line(out.str()), " Becke-3-Parameter hybrid functional: B3-LYP");
    for (std::int64_t n : {31, 66, 26, 210}) {
        std::ostringstream o;
        EXPECT_EQ(stop_of([&] { qx::funnum(t, n, d, true, o); }), "FUNNUM") << n;
        EXPECT_EQ(o.str(), " ! Unknown functional identifier:  " + std::to_string(n) + "\n");
    }
    std::ostringstream o500;
    dftpar e;
    // The note on self-defined functionals is printed although printing is off. The switches stay
    // empty because the number 500 does not say which kind of functional was defined.
    qx::funnum(t, 500, e, false, o500);
    EXPECT_EQ(t, "XCFun self-defined functional");
    EXPECT_EQ(o500.str(), " This input contains self-defined functionals\n using the XCFun library\n"
                          " Note: You have to add set-gga or set-mgga in addition\n");
    EXPECT_EQ(switches(e), "");
    // 600 is shared by the libxc functionals, so no keyword can be recovered from it, and reaching
    // this number is treated as an error.
    EXPECT_EQ(stop_of([&] { qx::funnum(t, 600, e, false, o500); }), "I should not have ended here in funnum");
    std::ostringstream o23;
    qx::funnum(t, 23, e, false, o23);
    // The keyword returned is one fixed spelling per number: 23 gives "M06-2X", although the
    // catalogue also accepts "m06-2x".
    EXPECT_EQ(t, "M06-2X");
    EXPECT_EQ(switches(e), "MH");
    EXPECT_EQ(o23.str(), "");
    // the local hybrid sets the switches of its row, the local-hybrid one among them
    dftpar lh;
    std::ostringstream o21;
    qx::funnum(t, 21, lh, true, o21);
    EXPECT_EQ(t, "local-hybrid");
    EXPECT_EQ(switches(lh), "MX");
    EXPECT_EQ(o21.str(), " Local hybrid functional with\n");
}

// The numbers whose lines differ from the catalogue's: 20 and 60 write theirs with printing off, 32
// writes none, -10 and 29 their own first lines; every number names its canonical keyword and the
// switches of its row.
TEST(Funnum, OwnDescriptionLines) {
    struct number_case {
        std::int64_t nfun;
        bool print;
        const char* text;
        const char* switches;
        const char* first; // first line written, "" for none
        std::size_t lines;
    };
    // The print column matters as much as the number: 20 and 60 have to write three lines with
    // printing off, while 32 has to stay silent with printing on.
    const number_case cases[] = {
        {20, false, "hybrid", "H", " Hybrid functional with your own weights", 3},
        {60, false, "oep", "GH", " Exact-Exchange Optimized Effective Potential Method:", 3},
        {32, true, "b97d", "G", "", 0},
        {-10, true, "xalpha", "L", " Xalpha exchange:", 1},
        {29, true, "pbeh-3c", "GH", " PBEh-3c: PBE modified for D3 + gCP, S. Grimme and co-workers", 3},
        {56, false, "revtpss", "M", "", 0},
        {40, false, "cam-b3lyp", "GHR", "", 0},
    };
    for (const number_case& c : cases) {
        SCOPED_TRACE(c.nfun);
        dftpar d;
        // Five switches are set beforehand, so a switch left over from an earlier functional would
        // appear in the result: xalpha has to come back as "L" and not as "LGMHR".
        d.isgga = d.ismgga = d.islda = d.ishyb = d.isrsh = true; // cleared first
        std::string t = "previous text";
        std::ostringstream out;
        qx::funnum(t, c.nfun, d, c.print, out);
        EXPECT_EQ(t, c.text);
        EXPECT_EQ(switches(d), c.switches);
        EXPECT_EQ(first_line(out.str()), c.first);
        const std::string o = out.str();
        // Counting newlines gives 0 for empty output and also catches extra lines after a correct
        // first one.
        EXPECT_EQ(std::size_t(std::count(o.begin(), o.end(), '\n')), c.lines) << o;
    }
}

} // namespace

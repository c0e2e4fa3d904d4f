// The $dft line readers of the local hybrids and of the custom global hybrid: what each line form sets,
// what it leaves alone, and the stops of malformed lines.
#include "dftlib/lochyb_input.hpp"
#include "support/fatal_capture.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace lh = qx::lhinp;

// Each row is played from a fresh state: both settings records are reset, the lines go to rdlochyb
// in order with the functional number of the row, the stop text is compared, and then the check
// reads the global records the lines left behind. A row that expects a stop carries no check.
TEST(LochybInput, LineFormsAndStops) {
    struct c {
        const char* name;
        // Number 21 lets the definition lines (hybparams, lmf, gauge, sic-c, b95-c) take effect.
        // The row with 20 feeds such lines and finds the defaults unchanged, while the rows with 0
        // show that the junction lines do not depend on it.
        std::int64_t nfun;
        std::vector<std::string> lines;
        std::string stop; // "" when the lines are read without a stop
        std::function<void()> check;
    };
    const c cases[] = {
        // keywords are lower case; "=" separates like a blank; an unreadable number changes nothing
        {"upper-case keyword", 21, {"S-JUNC 3", "P-JUNC 3", "LHLOCK 0"}, "",
         [] {
             // 6 is what def_lochyb leaves, so a 3 here would mean that the upper-case keyword had
             // been accepted.
             EXPECT_EQ(lh::lochyb().sthre, 6);
             EXPECT_EQ(lh::lochyb().dthre, 6);
             EXPECT_TRUE(lh::lhlock());
         }},
        {"separators", 0, {"s-junc=9", "p-junc   11"}, "",
         [] {
             EXPECT_EQ(lh::lochyb().sthre, 9);
             EXPECT_EQ(lh::lochyb().dthre, 11);
         }},
        {"unreadable junction", 0, {"s-junc abc", "p-junc 2.5", "lhlock 1"}, "",
         [] {
             // "2.5" begins with a readable integer, yet it is not cut to 2: the whole word must
             // fit, or the default 6 stays.
             EXPECT_EQ(lh::lochyb().sthre, 6);
             EXPECT_EQ(lh::lochyb().dthre, 6);
             EXPECT_TRUE(lh::lhlock());
         }},
        // definition lines count only for the custom local hybrid
        {"definitions of another functional", 20, {"hybparams x pbe c pbe", "lmf t-lmf 0.4", "b95-c 1 2"}, "",
         [] {
             // -1 stands for "not set" and differs from 0, which is a real choice: "x none" gives
             // iexfun 0, and c-lmf is kind 0.
             EXPECT_EQ(lh::lochyb().iexfun, -1);
             EXPECT_EQ(lh::lochyb().ilmf, -1);
             EXPECT_EQ(lh::lochyb().css, 0.038);
         }},
        // the words after the keyword in any case; "none" exchange leaves the level, "none" correlation
        // asks for the densities only; words that are no keyword are skipped
        {"hybparams case and none", 21, {"hybparams X None foo C NONE nlx 0.3 nlc=0.4 hfx 0.9"}, "",
         [] {
             EXPECT_EQ(lh::lochyb().iexfun, 0);
             EXPECT_EQ(lh::lochyb().icofun, 0);
             // The level 1 comes from "c none" alone, since "x none" does not raise it.
             EXPECT_EQ(lh::lochyb().dftlvl, 1);
             EXPECT_EQ(lh::lochyb().wnlexc, 0.3);
             EXPECT_EQ(lh::lochyb().wnlcor, 0.4);
         }},
        {"levels only rise", 21, {"hybparams x tpss", "hybparams x slater c vwn"}, "",
         [] {
             // The second line replaces tpss by slater, so the functional follows the last line,
             // but the level stays at the 3 that tpss asked for.
             EXPECT_EQ(lh::lochyb().iexfun, 1);
             EXPECT_EQ(lh::lochyb().dftlvl, 3);
         }},
        {"no exchange name", 21, {"hybparams c vwn x"}, "No exchange functional given!", nullptr},
        {"unknown exchange", 21, {"hybparams x b3lyp"}, "Unknown exchange functional!", nullptr},
        {"no correlation name", 21, {"hybparams c"}, "No correlation functional given!", nullptr},
        {"unknown correlation", 21, {"hybparams c lda"}, "Unknown correlation functional", nullptr},
        {"no nlx", 21, {"hybparams nlx"}, "No nlx value given!", nullptr},
        {"bad nlc", 21, {"hybparams nlc one"}, "Faulty value in nlc!", nullptr},
        {"no hfx", 21, {"hybparams hfx"}, "No hfx value given!", nullptr},
        // a number that is not finite is refused with its text, not reported as a word of the wrong type
        {"nlx not finite", 21, {"hybparams nlx nan"},
         "$dft, the hybparams text \"nlx nan\": nlx \"nan\" is not a finite number", nullptr},
        {"lmf parameter overflow", 21, {"lmf t-lmf 1e999"},
         "$dft, the lmf text \"t-lmf 1e999\": t-lmf parameter \"1e999\" is not a finite number", nullptr},
        // a shorter kind after a longer one keeps the stale parameters
        {"lmf parameters", 21, {"lmf common gt-lmf 1 2 3 4 5", "lmf C-LMF 0.25"}, "",
         [] {
             const auto& l = lh::lochyb();
             // The second line replaces the kind and only the first parameter. The common flag,
             // the parameters 2 to 5 and the level 4 all remain from the gt-lmf line, although the
             // second line has no "common".
             EXPECT_EQ(l.ilmf, 0);
             EXPECT_TRUE(l.comlmf);
             EXPECT_EQ(l.lamda, (std::array<double, 5>{0.25, 2, 3, 4, 5}));
             EXPECT_EQ(l.dftlvl, 4);
         }},
        {"empty lmf", 21, {"lmf"}, "Error in lmf input!", nullptr},
        {"common without kind", 21, {"lmf common"}, "Error in lmf input!", nullptr},
        {"unknown lmf", 21, {"lmf x-lmf 1"}, "Unknown LMF!", nullptr},
        {"lmf parameter type", 21, {"lmf s-lmf abc"}, "Wrong type for LMF parameter!", nullptr},
        {"gauge", 21, {"gauge TPIG1 0.7 b98 0.4"}, "",
         [] {
             const auto& l = lh::lochyb();
             EXPECT_EQ(l.icalib, 3);
             EXPECT_EQ(l.idamp, 4);
             EXPECT_EQ(l.pcalib[0], 0.7);
             EXPECT_EQ(l.pdamp[0], 0.4);
             EXPECT_EQ(l.dftlvl, 5);
         }},
        {"unknown calibration", 21, {"gauge pig3 1"}, "Unknown calibration function!", nullptr},
        {"short calibration", 21, {"gauge pig2 0.1"}, "Not enough parameters for gauge function!", nullptr},
        {"calibration type", 21, {"gauge pig1 x"}, "Wrong parameter type for gauge function!", nullptr},
        {"unknown damping", 21, {"gauge pig1 0.1 lorentz 1"}, "Unknown damping function!", nullptr},
        {"short damping", 21, {"gauge pig1 0.1 pbe 0.2"}, "Not enough parameters for damping function!", nullptr},
        {"damping type", 21, {"gauge pig1 0.1 gauss y"}, "Wrong parameter type for damping function!", nullptr},
        {"sic", 21, {"sic-c ERFGAU_FHNC 0.6 g-lmf 1 2 3 4 5"}, "",
         [] {
             // The sic-c line fills a record of its own, but the level it needs is raised in the
             // lochyb record. The mixing function of the local hybrid itself must stay unset at
             // -1.
             const auto& s = lh::sicc();
             EXPECT_EQ(s.rstype, 2);
             EXPECT_EQ(s.mue, 0.6);
             EXPECT_EQ(s.ilmf, 4);
             EXPECT_FALSE(s.comlmf);
             EXPECT_EQ(s.lamda[4], 5.0);
             EXPECT_EQ(lh::lochyb().dftlvl, 4);
             EXPECT_EQ(lh::lochyb().ilmf, -1);
         }},
        {"unknown range separation", 21, {"sic-c erfc 0.6 t-lmf 1"}, "Unknown range separation parametrization!",
         nullptr},
        {"no range-separation value", 21, {"sic-c erf"}, "No value for range-separation parameter!", nullptr},
        {"bad range-separation value", 21, {"sic-c erf mu t-lmf 1"}, "Invalid value for range-separation parameter!",
         nullptr},
        {"sic without lmf", 21, {"sic-c erf 0.5"}, "Error in lmf input!", nullptr},
        {"b95", 21, {"b95-c 0.05 0.004"}, "",
         [] {
             EXPECT_EQ(lh::lochyb().css, 0.05);
             EXPECT_EQ(lh::lochyb().copp, 0.004);
         }},
        {"no css", 21, {"b95-c"}, "No value for css!", nullptr},
        {"bad css", 21, {"b95-c a 1"}, "Invalid value for css!", nullptr},
        {"no copp", 21, {"b95-c 0.05"}, "No value for copp!", nullptr},
        {"bad copp", 21, {"b95-c 0.05 b"}, "Invalid value for copp!", nullptr},
    };
    for (const c& k : cases) {
        SCOPED_TRACE(k.name);
        // Without these two resets a row would inherit the level, the flags and the stale
        // parameters of the row before it, because the records are global.
        lh::def_lochyb("orvex");
        lh::def_sicc();
        const std::string stop = qxtest::fatal_text([&] {
            for (const auto& l : k.lines)
                lh::rdlochyb(l, k.nfun);
        });
        // fatal_text answers "(no stop)" when the lambda runs through, so an empty expectation is
        // translated to that text before the comparison.
        EXPECT_EQ(stop, k.stop.empty() ? "(no stop)" : k.stop);
        if (k.check) k.check();
    }
}

// The custom global hybrid line: kinds, weights, the exact-exchange fraction and the level it needs.
TEST(LochybInput, CustomHybridReader) {
    // The reader reports through these variables. The level starts at 0 and ends at 2 for the pbe
    // pair.
    std::int64_t x = -1, c = -1, level = 0;
    double wx = 1.0, wc = 1.0, hfx = 0.0;
    lh::rdhybrid("x PBE c pbe nlx 0.75 nlc 1.0 hfx 0.25", x, c, wx, wc, hfx, level);
    // The same word pbe gives 3 as exchange and 4 as correlation: the two lists are numbered
    // separately.
    EXPECT_EQ(x, 3);
    EXPECT_EQ(c, 4);
    EXPECT_EQ(wx, 0.75);
    EXPECT_EQ(wc, 1.0);
    EXPECT_EQ(hfx, 0.25);
    EXPECT_EQ(level, 2);
    // "0.2x" has a readable beginning, but the reader must refuse a number with trailing
    // characters instead of taking 0.2.
    EXPECT_EQ(qxtest::fatal_text([&] { lh::rdhybrid("x slater hfx 0.2x", x, c, wx, wc, hfx, level); }),
              "Faulty value in hfx!");
}

// The name must match a known functional as a whole: one different letter, lh07x for lh07s, is a
// stop and not a fallback to a default.
TEST(LochybInput, UnknownPredefinedFunctionalStops) {
    std::ostringstream out;
    EXPECT_EQ(qxtest::fatal_text([&] { lh::predef_lochybs("lh07x-svwn", out); }), "Invalid local hybrid functional!");
    // blank padding is no part of the name
    lh::def_lochyb("orvex");
    lh::predef_lochybs("lh07s-svwn          ", out);
    // The stream is shared with the stopped call above, so this exact match also shows that the
    // unknown name printed nothing.
    EXPECT_EQ(out.str(), " Lh07s-SVWN local hybrid functional\n");
    // Kind 2 is the s function, which needs density gradients and hence level 2.
    EXPECT_EQ(lh::lochyb().ilmf, 2);
    EXPECT_EQ(lh::lochyb().dftlvl, 2);
}

} // namespace

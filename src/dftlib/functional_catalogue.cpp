/*
 * Translates between the functional texts of $dft, their numbers and the switches in dftpar,
 * around one table of known functionals. funnam goes from text to number: it first stops on
 * functionals that need an absent XCFun, then sends free xcfun and libxc texts to their own
 * routes, and looks up anything else as a keyword whose row sets the switches and starts the
 * library it names. funnum goes back from a number to a keyword and its switches, and exchfac
 * gives the Hartree-Fock share for a number. The results live in the dftpar record passed in and,
 * for XCFun, also in that binding's module state.
 */
#include "dftlib/functional_catalogue.hpp"

#include "dftlib/libxc_functionals.hpp"
#include "dftlib/lochyb_input.hpp"
#include "dftlib/xcfun_binding.hpp"
#include "utilib/finite_numbers.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/quit.hpp"
#include "utilib/text.hpp"

#include <ostream>

namespace qx {

namespace {

using namespace fflag;
using r = xc_route;

// These pieces are shared by several rows, so an edit here changes the printed text of every row
// that uses the name. They are views of string literals and stay valid for the whole run.
constexpr std::string_view ditto = "correlation:    \"    \"    \"  ";
constexpr std::string_view lyp_c = "correlation: Lee-Yang-Parr (LYP)";
constexpr std::string_view b88_x = "exchange:    LDA + Becke (B88)";
constexpr std::string_view tpss_x = "exchange:    LDA + TPSS", tpss_c = "correlation: LDA (PW) + TPSS";
constexpr std::string_view pbe_x = "exchange:    LDA + PBE", pbe_c = "correlation: LDA (PW) + PBE";
constexpr std::string_view xcfun_doc = "USING XCfun library, see documentation";
// rule and note frame the boxed reminder of the double hybrids in rows 36, 42 and 43.
constexpr std::string_view rule = "================================================";
constexpr std::string_view note = "|     I M P O R T A N T    N O T E :           |";
// pert and pert_progs belong to rows 42 and 43; row 36 spells out its own reminder instead.
constexpr std::string_view pert = "|    don't forget to run perturbation part     |";
constexpr std::string_view pert_progs = "|        (corvane or corvine)                      |";

} // namespace

// Each row gives its row number, keywords, functional number, type flags, route, XCFun name and
// mode, two libxc identifiers, title, description lines and twin. The twin is the keyword offered
// when XCFun is absent, such as "pbe" for "pbe-xcfun". The functional number is not unique: 6
// belongs to rows 24 and 25, and 600 to several libxc rows, so only the row number or a keyword
// identifies a row.
const std::vector<catalogue_row>& functional_catalogue() {
    // Built once on the first call and not changed afterwards, so the row pointers and references
    // handed out below stay valid.
    static const std::vector<catalogue_row> rows = {
        {1, {"becke-exchange"}, 1, gga, r::own, {}, 0, {}, {}, {b88_x, "correlation: none"}, {}},
        {2, {"b-lyp"}, 2, gga, r::own, {}, 0, {}, "B-LYP functional", {b88_x, lyp_c}, {}},
        {3, {"b-vwn"}, 3, gga, r::own, {}, 0, {}, "B-VWN functional", {b88_x, "correlation: LDA (VWN)"}, {}},
        {4, {"lyp"}, 4, gga, r::own, {}, 0, {}, {}, {"exchange:    none", lyp_c}, {}},
        {5, {"tpss"}, 5, mgga, r::own, {}, 0, {}, "TPSS meta-GGA functional", {tpss_x, tpss_c}, {}},
        {6, {"scan"}, 35, mgga, r::own, {}, 0, {}, "SCAN meta-GGA functional",
         {"exchange:    SCAN", "correlation: SCAN", "XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX",
          "X WARNING : fully converged results typically   X", "X           require radsize to be at least 40   X",
          "X           for the energy, 50 for gradients!   X", "XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX"},
         {}},
        {7, {"tpss-xcfun"}, 5, mgga, r::xcfun, "tpss", 2, {}, "TPSS meta-GGA (XCfun) functional", {tpss_x, tpss_c},
         "tpss"},
        {8, {"M06-L", "m06-l", "M06L", "m06l"}, 31, mgga | nohyb, r::xcfun, "m06-l", 2, {}, "M06-L meta-GGA functional",
         {"Y. Zhao and D. G. Truhlar, no exact exchange", xcfun_doc}, {}},
        {9, {"M06", "m06"}, 22, mgga | hyb, r::xcfun, "m06", 2, {}, "M06 meta-GGA functional",
         {"Y. Zhao and D. G. Truhlar, 27 % exact exchange", xcfun_doc}, "M06-libxc"},
        {10, {"M06-libxc", "m06-libxc"}, 22, mgga | hyb, r::libxc, {}, 0, {449, 235}, {}, {}, {}},
        {11, {"M062X", "m062x", "M06-2X", "m06-2x", "m06-2x-xcfun"}, 23, mgga | hyb, r::xcfun, "m062x", 2, {},
         "M06-2X meta-GGA functional", {"Y. Zhao and D. G. Truhlar, 54 % exact exchange", xcfun_doc}, {}},
        {12, {"MN15", "mn15"}, 600, mgga | hyb, r::libxc, {}, 0, {268, 269}, {}, {}, {}},
        {13, {"MN15-L", "mn15-l"}, 600, mgga, r::libxc, {}, 0, {260, 261}, {}, {}, {}},
        {14, {"MN12-L", "mn12-l"}, 600, mgga, r::libxc, {}, 0, {227, 74}, {}, {}, {}},
        {15, {"SOGGA11-X", "sogga-11x"}, 600, gga | hyb, r::libxc, {}, 0, {426, 159}, {}, {}, {}},
        {16, {"SOGGA11", "sogga11"}, 600, gga, r::libxc, {}, 0, {151, 152}, {}, {}, {}},
        {17, {"MN12-SX", "mn12-sx"}, 600, mgga | hyb | rsh | libxcrsh, r::libxc, {}, 0, {248, 73}, {}, {}, {}},
        {18, {"cam-b3lyp", "CAM-B3LYP"}, 40, gga | hyb | rsh, r::xcfun, "camb3lyp", 1, {},
         "Coulomb-attenuated Becke-3-Parameter hybrid functional: CAM-B3LYP",
         {"correlation: 0.19*LDA(VWN) + 0.81*LYP",
          "exchange:  (1-[alpha+beta*erf(w)])*LDA + 0.72*B88 + (alpha+beta*erf(w))*HF",
          "alpha = 0.19; alpha+beta = 0.65; w = 0.33",
          "T. Yanai, D. P. Tew and N. C. Handy, Chem. Phys. Lett. 393, 51 (2004)"},
         "cam-b3lyp-libxc"},
        {19, {"cam-b3lyp-libxc", "CAM-B3LYP-libxc"}, 40, gga | hyb | rsh | libxcrsh, r::libxc, {}, 0, {433, 0}, {}, {},
         {}},
        {20, {"wb97X", "wB97X", "wb97x"}, 41, gga | hyb | rsh | libxcrsh, r::libxc, {}, 0, {464, 0}, {}, {}, {}},
        {21, {"wb97", "wB97"}, 42, gga | hyb | rsh | libxcrsh, r::libxc, {}, 0, {463, 0}, {}, {}, {}},
        {22, {"revtpss"}, 56, mgga, r::own, {}, 0, {}, "revTPSS meta-GGA functional", {tpss_x, tpss_c}, {}},
        {23, {"revtpss-xcfun"}, 24, mgga, r::xcfun, "revtpss", 2, {}, "RevTPSS XCfun",
         {"J. P. Perdew, A. Ruzsinszky, G. I. Csonka, L. A. Constantin and J. Sun, Phys. Rev. Lett. 103, 026403 (2009)",
          xcfun_doc},
         "revtpss"},
        {24, {"pbe"}, 6, gga, r::own, {}, 0, {}, "PBE functional", {pbe_x, pbe_c}, {}},
        {25, {"pbe-xcfun"}, 6, gga, r::xcfun, "pbe", 1, {}, "PBE functional using XCfun library", {pbe_x, pbe_c}, "pbe"},
        {26, {"revpbe"}, 16, gga, r::own, {}, 0, {}, "revPBE functional of Y. Zhang and W. Yang",
         {"exchange:    PBE (kappa)=1.245)", pbe_c}, {}},
        {27, {"pbeh-3c"}, 29, gga | hyb, r::own, {}, 0, {},
         "PBEh-3c: PBE0 modified for D3 and gCP, S. Grimme and co-workers",
         {"exchange:    PBE (kappa=1.0245, mu=0.12345679)", pbe_c}, {}},
        {28, {"b-p"}, 7, gga, r::own, {}, 0, {}, "B-P86 functional",
         {b88_x, "correlation: LDA (VWN) + Perdew (P86)"}, {}},
        {29, {"bh-lyp"}, 8, gga | hyb, r::own, {}, 0, {}, "Becke-Half-and-Half-LYP hybrid functional: BH-LYP",
         {"exchange:    1/2 (LDA + Becke (B88)) + 1/2 HF", lyp_c}, {}},
        {30, {"b3-lyp"}, 9, gga | hyb, r::own, {}, 0, {}, "Becke-3-Parameter hybrid functional: B3-LYP",
         {"exchange:    0.8*LDA + 0.72*B88 + 0.2*HF", "correlation: 0.19*LDA(VWN) + 0.81*LYP"}, {}},
        {31, {"pbe0"}, 10, gga | hyb, r::own, {}, 0, {}, "PBE0 hybrid functional",
         {"exchange:    3/4 (LDA+PBE) + 1/4 HF", pbe_c}, {}},
        {32, {"pbe0-1/3"}, 25, gga | hyb, r::own, {}, 0, {}, "PBE0-1/3 hybrid functional",
         {"exchange:    2/3 (LDA+PBE) + 1/3 HF", pbe_c}, {}},
        {33, {"b3-lyp_Gaussian"}, 11, gga | hyb, r::own, {}, 0, {}, "Becke-3-Parameter hybrid functional: B3-LYP",
         {"exchange:    0.8*LDA + 0.72*B88 + 0.2*HF", "correlation: 0.19*LDA(VWNIII) + 0.81*LYP",
          "             (VWNIII fit as in Gaussian)"},
         {}},
        {34, {"tpssh"}, 12, mgga | hyb, r::own, {}, 0, {}, "TPSS global hybrid functional",
         {"exchange:    9/10 (LDA+TPSS) + 1/10 HF", tpss_c}, {}},
        {35, {"b3-lyp_own"}, 13, gga | hyb, r::own, {}, 0, {}, "B3-LYP with your own HF weights",
         {"exchange:   A * HF + (1-A) * LDA + B * 0.72*B88", "   original B3-LYP: A=0.2, B=1.0",
          "correlation: 0.19*LDA(VWN) + 0.81*LYP"},
         {}},
        {36, {"b2-plyp"}, 14, gga | hyb, r::own, {}, 0, {}, "Hybrid part of B2-PLYP double hybrid functional",
         {"exchange:    0.47(LDA + Becke (B88)) + 0.53 HF", "correlation: 0.73 LYP + 0.27 PT2 (MP2 program)",
          "S. Grimme, J. Chem. Phys. 124, 034108 (2006)", rule, note,
          "|                                              |", "| MP2 correlation energy has to be calculated  |",
          "|    to obtain the final B2-PLYP energy        |", "|                                              |", rule},
         {}},
        {37, {"b97-d"}, 15, gga | nohyb, r::own, {}, 0, {}, {},
         {"exchange:    B97GGA vdW refit", ditto, "S. Grimme, J. Comput. Chem. 27, 1787 (2006)",
          "A. D. Becke, J. Chem. Phys. 107, 8554 (1997)"},
         {}},
        {38, {"b97d"}, 32, gga | nohyb, r::xcfun, "b97d", 1, {}, {},
         {"exchange:    B97GGA vdW refit", ditto, "S. Grimme, J. Comput. Chem. 27, 1787 (2006)",
          "A. D. Becke, J. Chem. Phys. 107, 8554 (1997)", "  .. using XCFun library"},
         "b97-d"},
        {39, {"b97-3c"}, 33, gga | nohyb, r::own, {}, 0, {}, {},
         {"exchange:    B97GGA vdW refit", ditto,
          "B97-3c modifications: J. G. Brandenburg, C. Bannwarth, A. Hansen and S. Grimme, J. Chem. Phys. 148, 064104",
          "(2016) "},
         {}},
        {40, {"b973c"}, 34, gga | nohyb, r::xcfun, "b973c", 1, {}, {},
         {"exchange:    B97GGA vdW refit", ditto,
          "B97-3C: J. G. Brandenburg, C. Bannwarth, A. Hansen and S. Grimme, J. Chem. Phys. 148, 064104", "(2016) ",
          "  .. using XCFun library"},
         "b97-3c"},
        {41, {"pw6b95"}, 17, mgga | hyb, r::own, {}, 0, {}, "PW6B95 global meta hybrid functional",
         {"code by Y. Zhao and D. G. Truhlar, University of Minnesota",
          "Y. Zhao and D. G. Truhlar, J. Phys. Chem. A 109, 5656 (2005)"},
         {}},
        {42, {"b2gp-plyp"}, 18, gga | hyb, r::own, {}, 0, {}, "Hybrid part of B2GP-PLYP double hybrid functional",
         {"exchange:    0.35(LDA + Becke (B88)) + 0.65 HF", "correlation: 0.64 LYP + 0.36 PT2 (MP2 program)",
          "A. Karton, A. Tarnopolsky, J.-F. Lamere, G. C. Schatz and J. M. L. Martin, J. Phys. Chem. A 112, 12868 (2008)",
          rule, note, pert, pert_progs, rule},
         {}},
        {43, {"xyg3"}, 19, gga | hyb, r::own, {}, 0, {}, "Hybrid part of XYG3 double hybrid functional",
         {"exchange:  0.1967 LDA + 0.2107 Becke (B88)) + 0.8033 HF",
          "correlation: 0.6789 LYP + 0.3211 PT2 (MP2 program)",
          "Y. Zhang, X. Xu and W. A. Goddard III, Proc. Natl. Acad. Sci. USA 106, 4963 (2009)",
          "I. Y. Zhang, X. Xu, Y. Jung and W. A. Goddard III, Proc. Natl. Acad. Sci. USA 108, 19896 (2011)", rule, note,
          pert, pert_progs, "|    with B3-LYP orbitals first !!             |", rule},
         {}},
        {44, {"hybrid"}, 20, hyb, r::own, {}, 0, {}, {}, {}, {}},
        {45, {"local-hybrid"}, 21, lochyb | mgga, r::lochyb, {}, 0, {}, {}, {}, {}},
        {46, {"lh07t-svwn"}, 210, lochyb | mgga, r::lochyb, {}, 0, {}, {}, {}, {}},
        {47, {"lh07s-svwn"}, 211, lochyb | mgga, r::lochyb, {}, 0, {}, {}, {}, {}},
        {48, {"lh12ct-ssirpw92"}, 212, lochyb | mgga, r::lochyb, {}, 0, {}, {}, {}, {}},
        {49, {"lh12ct-ssifpw92"}, 213, lochyb | mgga, r::lochyb, {}, 0, {}, {}, {}, {}},
        {50, {"lh14t-calpbe"}, 214, lochyb | mgga, r::lochyb, {}, 0, {}, {}, {}, {}},
        {51, {"apbe-xcfun", "apbe"}, 26, gga, r::xcfun, "apbe", 1, {}, "APBE functional",
         {"exchange:    APBE", "correlation: APBE", "Ref: Phys. Lett. 106, 186406 (2011)"}, {}},
        {52, {"pbeint-xcfun", "pbeint"}, 27, gga, r::xcfun, "pbeint", 1, {}, "PBEint functional",
         {"exchange:    PBEint", "correlation: PBEint", "Ref: Phys. Rev. B. 82, 113104 (2010)"}, {}},
        {53, {"bloc-xcfun", "bloc"}, 28, mgga, r::xcfun, "bloc", 2, {}, "BLOC meta-GGA functional",
         {"exchange:    BLOCx", "correlation: TPSSloc", "Refs: J. Chem. Theory Comput. 9, 2256 (2013)",
          "      Phys. Rev. B 86, 035130 (2012)"},
         {}},
        {54, {"optx-xcfun", "optx"}, 30, gga, r::xcfun, "optx", 1, {}, "OPTX GGA exchange functional",
         {"exchange:    OPTX of N. C. Handy and A. J. Cohen", "correlation: none",
          "N. C. Handy and A. J. Cohen, Mol. Phys. 99, 403 (2001)",
          "A. J. Cohen and N. C. Handy, Mol. Phys. 99, 607 (2001)"},
         {}},
        {55, {"lhf"}, 50, gga | hyb, r::own, {}, 0, {}, "  Localized Hartree-Fock Methods:",
         {"F. Della Sala and A. Goerling, J. Chem. Phys. 115, 5718 (2001)",
          "A. Goerling and co-workers, J. Chem. Phys. 116, 1834 (2002)", ""},
         {}},
        {56, {"oep"}, 60, gga | hyb, r::own, {}, 0, {}, "Exact-Exchange Optimized Effective Potential Method:",
         {"A. Goerling, Phys. Rev. Lett. 83, 5459 (1999)",
          "S. Ivanov, S. Hirata and R. J. Bartlett, Phys. Rev. Lett. 83, 5455 (1999)"},
         {}},
        {57, {"hse06"}, 66, gga | hyb | rsh, r::own, {}, 0, {}, "Hybrid functional based on a screened Coulomb potential",
         {"HSE06: a=0.25, w=0.11 (au)", "J. Heyd, G. E. Scuseria and M. Ernzerhof", "J. Chem. Phys., 118, 8207 (2003)",
          "Parametrization used from:", "T. M. Henderson, A. F. Izmaylov, G. Scalmani and G. E. Scuseria",
          "J. Chem. Theory Comput. 5, 754 (2009)", "PBE functional", pbe_x, pbe_c},
         {}},
        {58, {"hse06-libxc"}, 66, gga | hyb | rsh | libxcrsh, r::libxc, {}, 0, {428, 0}, {}, {}, {}},
        {59, {"slater-dirac-exchange"}, -1, lda, r::own, {}, 0, {}, "Dirac exchange:", {}, {}},
        {60, {"xalpha"}, -10, lda, r::own, {}, 0, {}, "Dirac exchange:", {}, {}},
        {61, {"s-vwn", "default", "lda"}, -2, lda, r::own, {}, 0, {}, "Slater Dirac exchange with VWN corr. functional",
         {}, {}},
        {62, {"vwn"}, -3, lda, r::own, {}, 0, {}, "VWN correlation functional", {}, {}},
        {63, {"pwlda"}, -4, lda, r::own, {}, 0, {}, "Slater Dirac exchange with PW LDA corr. functional", {}, {}},
        {64, {"s-vwn_Gaussian"}, -5, lda, r::own, {}, 0, {},
         "Slater Dirac exchange with VWN corr.functional (fit III as in Gaussian)", {}, {}},
    };
    return rows;
}

// Resets the six type switches only; libxcrsh and uselibxc are not among them and have to be
// handled by the caller.
void clear_type_switches(dftpar& d) {
    d.islda = d.isgga = d.ishyb = d.ismgga = d.islochyb = d.isrsh = false;
}

namespace {

// Flags switch things on and leave the others as they were, so a caller wanting just this row's
// type must clear the switches first. nohyb is the exception: it switches ishyb off, and it is
// tested after hyb so that it would win if a row carried both.
void set_switches(unsigned f, dftpar& d) {
    if ((f & lda) != 0) d.islda = true;
    if ((f & gga) != 0) d.isgga = true;
    if ((f & mgga) != 0) d.ismgga = true;
    if ((f & hyb) != 0) d.ishyb = true;
    if ((f & nohyb) != 0) d.ishyb = false;
    if ((f & rsh) != 0) d.isrsh = true;
    if ((f & lochyb) != 0) d.islochyb = true;
    if ((f & libxcrsh) != 0) d.libxcrsh = true;
}

// A row without a title starts directly with its lines. An empty line is written through lstr()
// without an argument, as for the last line of row 55.
void print_description(const catalogue_row& row, std::ostream& out) {
    if (!row.title.empty()) out << lstr(row.title);
    for (std::string_view l : row.lines)
        out << (l.empty() ? lstr() : lstr(l));
}

// Separates a free XCFun text from a catalogue keyword ending in -xcfun: "xcfun set-gga" passes,
// "pbe-xcfun" does not. One "-xcfun" anywhere in the text is enough to fail, and "XCFun" in
// capitals does not match.
bool is_xcfun_text(std::string_view t) {
    return t.find("xcfun") != std::string_view::npos && t.find("-xcfun") == std::string_view::npos;
}
// Same test for libxc: "libxc add 2 ..." passes, while "M06-libxc" is left for the keyword table.
bool is_libxc_text(std::string_view t) {
    return t.find("libxc") != std::string_view::npos && t.find("-libxc") == std::string_view::npos;
}

// The keyword row of a text (left-justified, trailing blanks dropped), null when none matches.
const catalogue_row* keyword_row(std::string_view k) {
    // The comparison is exact and case-sensitive, so spellings such as "M06-L" and "m06l" must
    // each be listed in their row. Rows are searched in order and the first hit wins, so a keyword
    // repeated in a later row would not be reached.
    for (const catalogue_row& row : functional_catalogue())
        for (std::string_view w : row.keywords)
            if (w == k) return &row;
    return nullptr;
}

} // namespace

// Gives the reader of a number the place to name when the input is bad, with the functional text
// quoted and its trailing blanks removed.
std::string functional_place(std::string_view text) {
    return "$dft, the functional text \"" + std::string(trim_right(text)) + "\"";
}

namespace {

// The second trim removes blanks that left-justifying may leave at the end; without it the exact
// comparison in keyword_row would fail for indented input. "  pbe  " becomes "pbe".
std::string keyword_of(std::string_view text) {
    std::string key(trim_right(text));
    adjust_left(key);
    return std::string(trim_right(key));
}

// Needs a text that passed is_xcfun_text, because the position of "xcfun" is used unchecked. The
// text is overwritten with what follows that word: "xcfun set-hybrid 0.25" becomes "set-hybrid
// 0.25". Unlike the keyword path in funnam, the type switches are not cleared, so several such
// lines add up to one functional.
void xcfun_route(std::string& text, dftpar& d, bool print, std::ostream& out) {
    std::string_view t = trim_right(text);
    t = t.substr(t.find("xcfun") + 5);
    while (!t.empty() && t.front() == ' ')
        t.remove_prefix(1);
    text = std::string(t);
    d.nfun = 500;
    if (print) out << lstr("XCfun self-defined functional") << lstr(" USE AT YOUR OWN RISK !!");
    xcfun::module_state& s = xcfun::state();
    // the exact-exchange share and the range-separation parameter: any finite number
    auto number_after = [&](std::string_view key) {
        double v = 0.0;
        const std::string where = functional_place(text);
        if (lread(std::string_view(text).substr(text.find(key) + key.size()),
                  fref::at(v, number_domain::finite(), key, where)) != iostat_ok)
            quit("no number after " + std::string(key) + " in the functional text: " + text);
        return v;
    };
    // set-lda only raises the switch and lets the tests below go on.
    if (text.find("set-lda") != std::string::npos) d.islda = true;
    // set-gga ends the call, so later keys on the same line are not looked at. "set-mgga" does not
    // contain "set-gga", so the two tests cannot be confused.
    if (text.find("set-gga") != std::string::npos) {
        // An xcfunid of -1 means there is no XCFun functional to configure yet; then only the
        // switch is set. A nonzero result from eval_setup counts as failure.
        if (s.xcfunid != -1 &&
            xcfun::current_backend().eval_setup(s.xcfunid, xcfun::xc_a_b_gaa_gab_gbb, 1, s.xcorder) != 0)
            quit("ERROR: during GGA settings of XCFun xc_eval_setup");
        d.isgga = true;
        return;
    }
    // There is no return here: the text goes on to the hybrid and range-separation tests, and if
    // neither key is present it reaches xcfun_init with mode 2.
    if (text.find("set-mgga") != std::string::npos) {
        d.ismgga = true;
        if (s.xcfunid != -1 &&
            xcfun::current_backend().eval_setup(s.xcfunid, xcfun::xc_a_b_gaa_gab_gbb_taua_taub, 1, s.xcorder) != 0)
            quit("ERROR: during MGGA settings of XCFun xc_eval_setup");
    }
    if (text.find("set-hybrid") != std::string::npos) {
        const double v = number_after("set-hybrid");
        d.ishyb = true;
        // The call inside the output statement also passes the share to the XCFun binding, where
        // exchfac asks for it under number 500. Removing this line as mere printing would lose the
        // value.
        out << lstr("Using HF exchange portion of: ", xcfun::xcfun_exchange(v));
        return;
    }
    // Without a set-rangesep key the text is taken as a functional to add. The mode follows the
    // catalogue's convention, 2 for meta-GGA and 1 otherwise, so a set-mgga line has to come
    // before the meta-GGA parts it applies to.
    if (text.find("set-rangesep") == std::string::npos) {
        std::int64_t nout = 0, handle = 0, mode = d.ismgga ? 2 : 1;
        xcfun::xcfun_init(text, nout, handle, mode, d, out);
        return;
    }
    const double v = number_after("set-rangesep");
    // A range-separated functional is also a hybrid, so all three switches go on together.
    d.libxcrsh = d.ishyb = d.isrsh = true;
    // As with the exchange share, the call in this statement hands the parameter to the binding as
    // well as printing it.
    out << lstr("Using mu for screened exchange: ", xcfun::xcfun_rangesep(v));
}

} // namespace

// Runs ahead of any change to dftpar, so an XCFun functional is turned down before setup begins.
// It returns quietly when XCFun is present, for libxc texts, for rows on other routes and for
// unknown keywords, which funnam reports itself. Otherwise it prints an alternative if there is
// one and stops.
void refuse_without_xcfun(std::string_view text, std::ostream& out) {
    if (xcfun::current_backend().available()) return;
    const std::string t(trim_right(text));
    if (is_xcfun_text(t)) {
        out << lstr("the same functionals through libxc:", "functional libxc <identifier> add <count> <identifiers>");
    } else if (is_libxc_text(t)) {
        return;
    } else {
        const catalogue_row* row = keyword_row(keyword_of(t));
        if (row == nullptr || row->route != xc_route::xcfun) return;
        // "M06" gets the hint "functional M06-libxc", while "M06-L" has an empty twin and goes
        // straight to the error.
        if (!row->twin.empty()) out << lstr("the same functional without XCFun:", "functional " + std::string(row->twin));
    }
    std::string shown = t;
    adjust_left(shown);
    quit("functional " + std::string(trim_right(shown)) + " needs the XCFun library, which this build does not have");
}

// The free texts have to be tested before the keyword lookup, since they match no row and would
// end as unknown. On the keyword path text itself is left as given. The text must be one whole
// functional or one XCFun or libxc instruction.
void funnam(std::string& text, dftpar& d, bool print, std::ostream& out) {
    refuse_without_xcfun(text, out);
    // t is a view into text, so it must not be used once a route has rewritten text; both routes
    // are followed by a return for that reason.
    const std::string_view t = trim_right(text);
    if (is_xcfun_text(t)) {
        xcfun_route(text, d, print, out);
        return;
    }
    if (is_libxc_text(t)) {
        libxc_route(text, d, print, out);
        return;
    }
    const std::string k = keyword_of(t);
    if (const catalogue_row* found = keyword_row(k)) {
        const catalogue_row& row = *found;
        // The number alone does not tell which library evaluates the functional: "tpss" and
        // "tpss-xcfun" both store 5, and the difference lies in the route handled below.
        d.nfun = row.nfun;
        // A whole functional: switches of an earlier line do not carry over, nor does an earlier libxc
        // route (the dispatchers would evaluate its objects instead of this row's kernels).
        clear_type_switches(d);
        if (row.route != xc_route::libxc) d.uselibxc = false;
        // Row 56, the oep entry, is described even when print is off. This is the row number, not
        // the functional number: funnum makes the same exception under number 60.
        if (print || row.row == 56) print_description(row, out);
        // Has to follow clear_type_switches, which would otherwise wipe the flags just set.
        set_switches(row.flags, d);
        if (row.route == xc_route::xcfun) {
            // nout and handle are local, so what xcfun_init writes to them is not used here. The
            // mode comes from the row: 1 for "pbe-xcfun", 2 for "tpss-xcfun".
            std::int64_t nout = 0, handle = 0, mode = row.xcfun_mode;
            xcfun::xcfun_init(row.xcfun_name, nout, handle, mode, d, out);
        } else if (row.route == xc_route::libxc) {
            // Rows that consist of a single libxc functional carry 0 as the second identifier, as
            // "wb97x" does with 464 and 0.
            libxc_row_setup(row.row, row.libxc[0], row.libxc[1], k, d, print, out);
        } else if (row.route == xc_route::lochyb && row.nfun >= 210 && print) {
            // Only the predefined local hybrids, numbers 210 to 214, have a description to print.
            // The plain "local-hybrid" row has number 21 and is left out by the range test.
            lhinp::predef_lochybs(k, out);
        }
        return;
    }
    // Printed whatever print says, because the run ends here. A blank text also arrives at this
    // point, since no row has an empty keyword.
    out << lstr("! Unknown functional: ", text);
    quit("FUNNAM");
}

namespace {

// The first pass wants number and leading keyword to agree, which settles numbers shared by
// several rows. The second accepts the keyword in any position: 23 with "M06-2X" needs it, because
// that row's leading keyword is "M062X".
const catalogue_row& row_of(std::int64_t nfun, std::string_view keyword) {
    for (const catalogue_row& row : functional_catalogue())
        if (row.nfun == nfun && row.keywords.front() == keyword) return row;
    // Numbers are not compared in this pass, so the keyword must be unique across the catalogue.
    for (const catalogue_row& row : functional_catalogue())
        for (std::string_view w : row.keywords)
            if (w == keyword) return row;
    quit("FUNNUM");
}

} // namespace

// Overwrites text with the keyword of the number and sets the type switches from the matching row.
// It sets up no library: neither xcfun_init nor the libxc setup is called. For 500 and 600 it
// returns early, with the five switches cleared above still off.
void funnum(std::string& text, std::int64_t nfun, dftpar& d, bool print, std::ostream& out) {
    d.islda = d.isgga = d.ishyb = d.ismgga = d.isrsh = false;
    // One keyword per number, needed because the catalogue can hold several rows for it: 22 gives
    // "M06" rather than "M06-libxc". A catalogue number not listed here, such as 41, ends in the
    // unknown-identifier error, so a new row needs an entry if funnum is to accept it.
    struct canon {
        std::int64_t nfun;
        std::string_view keyword;
    };
    static constexpr canon names[] = {
        {1, "becke-exchange"}, {2, "b-lyp"},   {3, "b-vwn"},     {4, "lyp"},       {5, "tpss"},
        {6, "pbe"},            {7, "b-p"},     {8, "bh-lyp"},    {9, "b3-lyp"},    {10, "pbe0"},
        {11, "b3-lyp_Gaussian"}, {12, "tpssh"}, {13, "b3-lyp_own"}, {14, "b2-plyp"}, {15, "b97-d"},
        {16, "revpbe"},        {17, "pw6b95"}, {18, "b2gp-plyp"}, {19, "xyg3"},    {20, "hybrid"},
        {21, "local-hybrid"},  {22, "M06"},    {23, "M06-2X"},   {24, "revtpss-xcfun"}, {25, "pbe0-1/3"},
        {29, "pbeh-3c"},       {32, "b97d"},   {35, "scan"},     {40, "cam-b3lyp"}, {50, "lhf"},
        {56, "revtpss"},       {60, "oep"},    {-1, "slater-dirac-exchange"}, {-2, "s-vwn"}, {-3, "vwn"},
        {-4, "pwlda"},         {-5, "s-vwn_Gaussian"}, {-10, "xalpha"},
    };
    // Number 500 stands for whatever an xcfun text has assembled, so no row can supply its type,
    // and the note tells the user to give it.
    if (nfun == 500) {
        text = "XCFun self-defined functional";
        out << lstr("This input contains self-defined functionals") << lstr("using the XCFun library")
            << lstr("Note: You have to add set-gga or set-mgga in addition");
        return;
    }
    // Number 600 is shared by several libxc rows, so the name has to come from the first libxc
    // identifier kept in dftpar. That identifier means something only when uselibxc is set.
    if (nfun == 600) {
        if (!d.uselibxc) quit("I should not have ended here in funnum");
        text = libxc_name(d.libxcfun[0]);
        return;
    }
    const canon* c = nullptr;
    // The loop has no break, which is harmless while each number occurs once in the table; with a
    // duplicate the last entry would win.
    for (const canon& n : names)
        if (n.nfun == nfun) c = &n;
    if (c == nullptr) {
        out << lstr("! Unknown functional identifier: ", nfun);
        quit("FUNNUM");
    }
    text = std::string(c->keyword);
    const catalogue_row& row = row_of(nfun, c->keyword);
    // libxcrsh is masked out so that this call leaves d.libxcrsh as it was. None of the rows named
    // in the table above carries the flag at present.
    set_switches(row.flags & ~libxcrsh, d);
    // These numbers have their own wording or none at all; the others share the catalogue
    // description printed at the end. Number 20 prints its weights text even when print is off,
    // and 32 prints nothing.
    switch (nfun) {
    case 20:
        out << lstr("Hybrid functional with your own weights")
            << lstr("exchange:   A * HF + (1-A) * LDA + B * E_X(non-local)")
            << lstr("correlation: LDA(VWN) + C * E_C(non-local)");
        return;
    case 21:
        if (print) out << lstr("Local hybrid functional with");
        return;
    // The title differs from the one in the catalogue, but the lines below it are taken from the
    // row, so they are edited in one place.
    case 29:
        if (print) {
            out << lstr("PBEh-3c: PBE modified for D3 + gCP, S. Grimme and co-workers");
            for (std::string_view l : row.lines)
                out << lstr(l);
        }
        return;
    case 32: return;
    case -10:
        if (print) out << lstr("Xalpha exchange:");
        return;
    default: break;
    }
    // Number 60 is described even without print, matching the row 56 exception in funnam.
    if (print || nfun == 60) print_description(row, out);
}

// The values mirror the shares in the catalogue texts: 9 gives 0.2, as in "0.2*HF", and 14 gives
// 0.53. A number without a case stops the run, and that includes pure functionals such as 6, so
// unless uselibxc is set this may be asked only for numbers listed here.
double exchfac(const dftpar& d, std::int64_t nfun, double hfscal) {
    // The libxc test comes first because the number does not identify the evaluating library: 22
    // is used by both "M06" and "M06-libxc". Under libxc the share is looked up from the first
    // identifier, except for range-separated functionals, which get a fixed value by the sign of
    // nfun.
    if (d.uselibxc) {
        if (d.libxcrsh) return nfun >= 1 ? 0.5 : 0.0;
        return libxc_exx_coef(d.libxcfun[0]);
    }
    switch (nfun) {
    case 8: return 0.5;
    case 9:
    case 11: return 0.2;
    case 10:
    case 66:
    case -66: return 0.25;
    case 12: return 0.1;
    // For these the share is the user's own weight, so hfscal passes through unchanged; the other
    // cases ignore it.
    case 13:
    case 20:
    case 507: return hfscal;
    case 14: return 0.53;
    case 17: return 0.28;
    case 18: return 0.65;
    case 19: return 0.8033;
    case 22:
    case 42:
    case 512: return 0.27;
    case 23: return 0.54;
    // Written as a quotient to keep full double precision for the 1/3 of "pbe0-1/3".
    case 25: return 1.0 / 3.0;
    case 29: return 0.42;
    case 40:
    case 50:
    case 60:
    case 61:
    case 62:
    case 63:
    case 64:
    case 107:
    case 108:
    case 109:
    case 110:
    case 513: return 1.0;
    // Called without an argument, this returns the share kept by the binding, such as one given
    // earlier with set-hybrid.
    case 500: return xcfun::xcfun_exchange();
    case 506: return 0.1161;
    case -40: return 0.0;
    default: break;
    }
    // The function has no stream parameter, so the message goes to the program's general output
    // before the run ends. No value is returned on this path.
    fio::output_stream() << lstr("DFT functional not supported by <getexchfac>");
    quit(" abnormal termination");
}

} // namespace qx

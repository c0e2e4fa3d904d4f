/*
 * Holds the settings of the local-hybrid functionals and of the self-interaction-corrected
 * correlation as two process-wide objects, plus a lock flag, and fills, shares and prints them. A
 * run resets them to defaults, then takes either a named functional with fixed values or the input
 * lines, which are split into words and matched against name tables whose codes are stored. The
 * parsers write straight into the shared objects, and the required derivative level can be raised
 * by them but not lowered, so a reset has to come before new input. The broadcast routines copy
 * the settings between processes, and the printing routine also refuses a custom functional that
 * still has unset choices. The same word scanner and name tables serve the custom global hybrids,
 * whose values live with the caller.
 */
#include "dftlib/lochyb_input.hpp"

#include "pdummylib/smpi.hpp"
#include "utilib/finite_numbers.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/quantity.hpp"
#include "utilib/quit.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <ostream>
#include <vector>

namespace qx::lhinp {

// The function-local static is built on the first call, so other static initialisers may use it
// without depending on initialisation order. Callers get a reference to the one object, and a
// write through it is seen by all later readers in the process.
type_lochyb& lochyb() {
    static type_lochyb l;
    return l;
}
type_sicc& sicc() {
    static type_sicc s;
    return s;
}
// Starts true and is cleared by a "lhlock" input line with the value 0; def_lochyb sets it again.
bool& lhlock() {
    static bool b = true;
    return b;
}

// Resets the settings and picks the two junction thresholds by the program's name prefix. They are
// negative decimal exponents: 6 stands for 1e-6, 8 for 1e-8, and an unlisted program gets 20,
// which is practically no neglect. The prefix test is case-sensitive. The self-correlation
// settings are not touched here; def_sicc resets those.
void def_lochyb(std::string_view program) {
    type_lochyb& l = lochyb();
    // The assignment below overwrites the whole struct, so the calibration parameters are saved
    // first and put back; they are the one setting that survives a reset.
    const std::array<double, 5> keep = l.pcalib;
    l = type_lochyb{};
    l.pcalib = keep;
    std::int64_t t = 20;
    if (program.starts_with("halvern") || program.starts_with("orvex") || program.starts_with("halslope") ||
        program.starts_with("grad")) {
        t = 6;
    } else if (program.starts_with("lumex")) {
        t = 8;
    }
    l.sthre = l.dthre = t;
    lhlock() = true;
}

void def_sicc() { sicc() = type_sicc{}; }

// Fills in a functional known by name. Fields a branch does not mention keep their values, so
// leftovers from earlier input stay unless def_lochyb and def_sicc ran before. The level is
// assigned here, not raised, and agrees with what the parsers would demand: 3 for t-lmf, 2 for
// s-lmf, 4 once pig1 calibration is used. Names are matched in lower case.
void predef_lochybs(std::string_view name, std::ostream& out) {
    type_lochyb& l = lochyb();
    type_sicc& s = sicc();
    // Blank-padded names from fixed-length character fields would otherwise fail the exact
    // comparisons below.
    while (!name.empty() && name.back() == ' ')
        name.remove_suffix(1);
    if (name == "lh07t-svwn") {
        l.ilmf = 1, l.lamda[0] = 0.48, l.iexfun = 1, l.icofun = 1, l.dftlvl = 3, lhlock() = true;
        out << " Lh07t-SVWN local hybrid functional\n";
    } else if (name == "lh07s-svwn") {
        l.ilmf = 2, l.lamda[0] = 0.22, l.iexfun = 1, l.icofun = 1, l.dftlvl = 2, lhlock() = true;
        out << " Lh07s-SVWN local hybrid functional\n";
    } else if (name == "lh12ct-ssirpw92") {
        // Correlation code 7 takes its range separation and its own mixing function from the
        // second settings object, so both objects are filled. Their lamda values are separate,
        // even where the numbers agree.
        l.ilmf = 1, l.lamda[0] = 0.646, l.iexfun = 1, l.icofun = 7, l.comlmf = true, l.dftlvl = 3;
        s.rstype = 1, s.mue = 0.8, s.ilmf = 1, s.comlmf = false, s.lamda[0] = 0.646;
        out << " Lh12ct-SsirPW92 local hybrid functional\n";
    } else if (name == "lh12ct-ssifpw92") {
        l.ilmf = 1, l.lamda[0] = 0.709, l.iexfun = 1, l.icofun = 7, l.comlmf = true, l.dftlvl = 3, lhlock() = true;
        s.rstype = 1, s.mue = 0.8, s.ilmf = 1, s.comlmf = false, s.lamda[0] = 1.0;
        out << " Lh12ct-SsifPW92 local hybrid functional\n";
    } else if (name == "lh14t-calpbe") {
        // Exchange code 3 and correlation code 4 are the PBE entries of the tables in
        // scan_hybparams. The weights are the gradient-corrected shares, so 0.507 means 49.3%
        // Slater and 50.7% PBE exchange. Calibration 1 (pig1) and damping 3 (gauss) have one
        // parameter each, hence a single entry set in both arrays.
        l.ilmf = 1, l.lamda[0] = 0.5, l.iexfun = 3, l.icofun = 4, l.wnlexc = 0.507, l.wnlcor = 0.451;
        l.icalib = 1, l.pcalib[0] = -0.14463418261576694, l.idamp = 3, l.pdamp[0] = 0.19048812623618394;
        l.dftlvl = 4, lhlock() = true;
        out << " Lh14t-calPBE local hybrid functional\n"
            << " ================================================\n"
            << " |              IMPORTANT NOTE                  |\n"
            << " |  check grid dependence in lumex calculations  |\n"
            << " ================================================\n";
    } else {
        quit("Invalid local hybrid functional!");
    }
}

namespace {

// Blank, '=' and NUL separate words, so "nlx=0.5" and "nlx = 0.5" give the same two words. A tab
// is not a separator and stays part of its word.
bool word_char(char c) { return c != ' ' && c != '=' && c != '\0'; }

// The words of a text, in order.
std::vector<std::string> words(std::string_view t) {
    std::vector<std::string> w;
    std::size_t i = 0;
    while (i < t.size()) {
        while (i < t.size() && !word_char(t[i]))
            ++i;
        const std::size_t b = i;
        while (i < t.size() && word_char(t[i]))
            ++i;
        // Trailing separators leave the scan at the end of the text with i equal to b; the test
        // keeps an empty last word out of the list.
        if (i > b) w.emplace_back(t.substr(b, i - b));
    }
    return w;
}

std::string lower(std::string_view t) {
    std::string s(t);
    // The cast matters: std::tolower is undefined for negative values, which a plain char can hold
    // for bytes beyond ASCII.
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Where the numbers of a keyword's text stand, for the refusals: '$dft, the lmf text "s-lmf 0.2"'.
std::string text_place(std::string_view key, std::string_view text) {
    // The blanks are trimmed so that the closing quote in the message follows the last word
    // directly.
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return "$dft, the " + std::string(key) + " text \"" + std::string(text) + "\"";
}

// An integer word; the fields it sets judge their range where they are used.
bool read_int(std::string_view w, std::int64_t& v, std::string_view field, std::string_view where) {
    return read_count_in(w, v, number_domain::integer(), field, where);
}

// A real word: a weight, a share or a parameter of a functional, any finite number.
bool read_real(std::string_view w, double& v, std::string_view field, std::string_view where,
               const number_domain& d = number_domain::finite()) {
    return read_real_in(w, v, d, field, where);
}

// The weights of a hybparams text. A local hybrid's nlx and nlc share its exchange and its correlation
// between the local form and the gradient-corrected one, and its printout gives both shares in percent
// in F5.2: a weight outside 0..1 printed "*****" there (nlx 1.2), and from 1.2e6 (nlx) on the SCF's
// energies no longer fit their own field (rows lochyb_nlx_*). A custom hybrid's hfx, nlx and nlc print
// as percentages in F7.2, with the Slater share 1 - nlx - hfx: weights of -1 to 1 keep every one of them
// within the field.
const number_domain local_weight = number_domain::finite().narrowed_to_at_least(0.0).at_most(1.0);
// With both weights in -1 to 1 the Slater share 1 - nlx - hfx runs from -1 to 3, printed as
// -100.00 to 300.00; the first fills the seven characters of F7.2 exactly, so a wider range would
// overflow the field.
const number_domain hybrid_weight = number_domain::finite().narrowed_to_at_least(-1.0).at_most(1.0);

// The text that starts two characters after the keyword (the character right after it is its
// separator), at most 200 characters.
std::string rest_text(std::string_view line, std::string_view key) {
    // One separator after the keyword is skipped: for "lmf t-lmf 0.48" and key "lmf", p is 0, b is
    // 4 and the result is "t-lmf 0.48". A keyword that is absent or ends the line gives an empty
    // text; the test also keeps substr from throwing on a start beyond the end.
    const std::size_t p = line.find(key);
    const std::size_t b = p + key.size() + 1;
    if (p == std::string_view::npos || b >= line.size()) return {};
    return std::string(line.substr(b, 200));
}

// Several choices in one input each need some level and the largest must win, whatever the order
// of the lines.
void raise(std::int64_t& level, std::int64_t need) { level = std::max(level, need); }

// The "x", "c", "nlx", "nlc" and "hfx" pairs of a hybparams text.
struct hybparams_target {
    // The members refer to the caller's variables, so the scan writes its results in place. A
    // target is meant to live just for the call, and what it refers to must outlive that call.
    std::int64_t& x;
    std::int64_t& c;
    double& nlx;
    double& nlc;
    double* hfx; // null: the value is checked but not kept
    std::int64_t& level;
    const number_domain& weight;
};

// Scans keyword and value pairs in any order. The position of a name in its table is the stored
// code, and the level table beside it is indexed by the same code, so entries must not be
// reordered or inserted in the middle: the printing routines and the named functionals use the
// same numbers. "x=pbe c=pbe nlx=0.5" gives x 3, c 4, nlx 0.5 and a level of at least 2. A
// repeated keyword overwrites the earlier value, and an unknown word is skipped.
void scan_hybparams(std::string_view text, hybparams_target t) {
    const std::string where = text_place("hybparams", text);
    static constexpr std::string_view xnames[] = {"none", "slater", "becke", "pbe", "tpss", "lb94"};
    static constexpr std::int64_t xlevel[] = {0, 1, 2, 2, 3, 2};
    static constexpr std::string_view cnames[] = {"none", "vwn",  "lyp",      "p86",     "pbe",
                                                  "tpss", "pw92", "sic-pw92", "sic-vwn", "b95"};
    static constexpr std::int64_t clevel[] = {1, 1, 2, 2, 2, 3, 1, 1, 1, 3};
    const std::vector<std::string> w = words(lower(text));
    // Takes the word after position i as a weight, with one message for a missing value and
    // another for an unreadable or out-of-range one. The code here and below relies on quit not
    // returning.
    auto real_after = [&](std::size_t i, std::string_view none, std::string_view bad) {
        if (i + 1 >= w.size()) quit(none);
        double v = 0.0;
        if (!read_real(w[i + 1], v, w[i], where, t.weight)) quit(bad);
        return v;
    };
    for (std::size_t i = 0; i < w.size(); ++i) {
        const std::string& k = w[i];
        if (k == "x") {
            if (i + 1 >= w.size()) quit("No exchange functional given!");
            // The increment consumes the name, so that it is not itself looked at as a keyword in
            // the next round.
            const std::string n = w[++i].substr(0, 20);
            const auto* f = std::find(std::begin(xnames), std::end(xnames), n);
            if (f == std::end(xnames)) quit("Unknown exchange functional!");
            t.x = f - std::begin(xnames);
            if (t.x > 0) raise(t.level, xlevel[t.x]);
        } else if (k == "c") {
            if (i + 1 >= w.size()) quit("No correlation functional given!");
            const std::string n = w[++i].substr(0, 20);
            const auto* f = std::find(std::begin(cnames), std::end(cnames), n);
            if (f == std::end(cnames)) quit("Unknown correlation functional");
            t.c = f - std::begin(cnames);
            raise(t.level, clevel[t.c]);
        } else if (k == "nlx") {
            // The postfix increment hands over the keyword's own position and moves i to the
            // value; the loop's increment then steps past it.
            t.nlx = real_after(i++, "No nlx value given!", "Faulty value in nlx!");
        } else if (k == "nlc") {
            t.nlc = real_after(i++, "No nlc value given!", "Faulty value in nlc!");
        } else if (k == "hfx") {
            const double v = real_after(i++, "No hfx value given!", "Faulty value in hfx!");
            // A local hybrid passes null here because its exact exchange comes from the mixing
            // function; a bad number is still refused before this point.
            if (t.hfx != nullptr) *t.hfx = v;
        }
    }
}

// Reads count reals from w starting at i into p, each in d.
template <std::size_t N>
void read_params(const std::vector<std::string>& w, std::size_t i, std::int64_t count, std::array<double, N>& p,
                 std::string_view missing, std::string_view wrong, std::string_view where,
                 const number_domain& d = number_domain::finite()) {
    // Needs i to be at least 1, since the word before the first parameter names the field in
    // messages, and count to be at most N. Entries of p from count onwards keep their old values.
    // A count of 0 reads nothing.
    for (std::int64_t k = 0; k < count; ++k) {
        if (i + std::size_t(k) >= w.size()) quit(missing);
        if (!read_real(w[i + std::size_t(k)], p[std::size_t(k)], w[i - 1] + " parameter", where, d)) quit(wrong);
    }
}

// Expects an optional "common", the function's name and then its parameters, starting at word i,
// so that the text can stand alone or follow other words as in rdsicc. "common t-lmf 0.646" sets
// comlmf, ilmf 1, lamda[0] 0.646 and a level of at least 3. A text without "common" leaves comlmf
// as it was.
void lmf_from_words(const std::vector<std::string>& w, std::size_t i, std::int64_t& ilmf, bool& comlmf,
                    std::array<double, 5>& lamda, std::int64_t& dftlvl, std::string_view where) {
    if (i >= w.size()) quit("Error in lmf input!");
    std::string n = w[i].substr(0, 20);
    if (n == "common") {
        comlmf = true;
        if (++i >= w.size()) quit("Error in lmf input!");
        n = w[i].substr(0, 20);
    }
    // The parameters of a mixing function are printed in the functional's box in the field of their kind
    // (c and a in F5.3, b in F6.3, the five of gt-lmf and g-lmf in F10.6): a value that field cannot hold
    // printed "*****" there (t-lmf 10), and from 6.4e6 (c-lmf) on the SCF's energies no longer fit their
    // own field, NaN and infinite residuals near 1e300 (rows lochyb_lmf_*).
    static const quantity short_field{.name = "lmf parameter", .domain = {}, .descriptor = "f5.3"},
        middle_field{.name = "lmf parameter", .domain = {}, .descriptor = "f6.3"},
        long_field{.name = "lmf parameter", .domain = {}, .descriptor = "f10.6"};
    // One row per mixing function: the stored code, how many parameters follow the name, the level
    // it needs and the print field that limits those parameters.
    struct kind {
        std::string_view name;
        std::int64_t code, count, level;
        const quantity* parameter;
    };
    // The codes must stay in step with lmf_lines, which picks the printed name by code minus 1 and
    // treats 0 as the constant. A count may not exceed the five entries of lamda.
    static const kind kinds[] = {{"c-lmf", 0, 1, 0, &short_field},
                                 {"t-lmf", 1, 1, 3, &short_field},
                                 {"s-lmf", 2, 1, 2, &middle_field},
                                 {"gt-lmf", 3, 5, 4, &long_field},
                                 {"g-lmf", 4, 5, 4, &long_field}};
    const kind* k = nullptr;
    for (const kind& x : kinds)
        if (x.name == n) k = &x;
    if (k == nullptr) quit("Unknown LMF!");
    ilmf = k->code;
    raise(dftlvl, k->level);
    read_params(w, i + 1, k->count, lamda, "Not enough parameters for LMF!", "Wrong type for LMF parameter!", where,
                k->parameter->accepted());
}

} // namespace

// The words are lowered for matching, while messages quote the text as the user typed it.
void rdlmf(std::string_view text, std::int64_t& ilmf, bool& comlmf, std::array<double, 5>& lamda,
           std::int64_t& dftlvl) {
    lmf_from_words(words(lower(text)), 0, ilmf, comlmf, lamda, dftlvl, text_place("lmf", text));
}

// Reads a calibration name, its parameters, a damping name and its parameters, in that order.
// "pig1 -0.14 gauss 0.19" gives icalib 1, pcalib[0] -0.14, idamp 3, pdamp[0] 0.19 and a level of
// at least 4. Damping does not raise the level.
void rdgauge(std::string_view text, std::int64_t& icalib, std::int64_t& idamp, std::array<double, 5>& pcalib,
             std::array<double, 5>& pdamp, std::int64_t& dftlvl) {
    const std::vector<std::string> w = words(lower(text));
    const std::string where = text_place("gauge", text);
    struct kind {
        std::string_view name;
        std::int64_t code, count, level;
    };
    static constexpr kind calibs[] = {{"none", 0, 0, 0}, {"pig1", 1, 1, 4}, {"pig2", 2, 2, 4}, {"tpig1", 3, 1, 5}};
    static constexpr kind damps[] = {{"none", 0, 0, 0}, {"becke", 1, 1, 0}, {"pbe", 2, 2, 0},
                                     {"gauss", 3, 1, 0}, {"b98", 4, 1, 0}};
    // An empty text leaves the pointer null and is refused in the same way as an unknown name.
    const kind* c = nullptr;
    for (const kind& x : calibs)
        if (!w.empty() && x.name == w[0]) c = &x;
    if (c == nullptr) quit("Unknown calibration function!");
    icalib = c->code;
    raise(dftlvl, c->level);
    read_params(w, 1, c->count, pcalib, "Not enough parameters for gauge function!",
                "Wrong parameter type for gauge function!", where);
    // The damping name follows the calibration's parameters, so its position depends on the kind:
    // word 1 after "none", word 2 after "pig1" or "tpig1", word 3 after "pig2".
    const std::size_t i = 1 + std::size_t(c->count);
    const kind* d = nullptr;
    for (const kind& x : damps)
        if (i < w.size() && x.name == w[i]) d = &x;
    // Without calibration there is nothing to damp, so a missing or unknown damping name is
    // accepted and means none. With calibration the name is required, and no damping has to be
    // asked for with "none".
    if (d == nullptr) {
        if (icalib != 0) quit("Unknown damping function!");
        idamp = 0;
        return;
    }
    idamp = d->code;
    read_params(w, i + 1, d->count, pdamp, "Not enough parameters for damping function!",
                "Wrong parameter type for damping function!", where);
}

// Reads the range-separation form, its parameter and then a mixing function from word 2 on.
// "erfgau_ccd 0.8 t-lmf 0.646" gives rstype 1, mue 0.8, ilmf 1 and lamda[0] 0.646. The level
// passed in is the functional's, since this mixing function can need higher derivatives too.
void rdsicc(std::string_view text, type_sicc& s, std::int64_t& dftlvl) {
    const std::vector<std::string> w = words(lower(text));
    static constexpr std::string_view forms[] = {"erfgau_ccd", "erfgau_fhnc", "erf"};
    const std::string n = w.empty() ? std::string() : w[0].substr(0, 20);
    const auto* f = std::find(std::begin(forms), std::end(forms), n);
    if (f == std::end(forms)) quit("Unknown range separation parametrization!");
    // Codes start at 1, unlike those of the exchange and correlation tables; print_lochyb expects
    // 1 to 3.
    s.rstype = (f - std::begin(forms)) + 1;
    if (w.size() < 2) quit("No value for range-separation parameter!");
    const std::string where = text_place("sic-c", text);
    if (!read_real(w[1], s.mue, "range-separation parameter", where))
        quit("Invalid value for range-separation parameter!");
    lmf_from_words(w, 2, s.ilmf, s.comlmf, s.lamda, dftlvl, where);
}

// The two numbers are told apart by position alone, css first and copp second.
void rdlhb95(std::string_view text, double& css, double& copp) {
    const std::vector<std::string> w = words(lower(text));
    if (w.empty()) quit("No value for css!");
    const std::string where = text_place("b95-c", text);
    if (!read_real(w[0], css, "css", where)) quit("Invalid value for css!");
    if (w.size() < 2) quit("No value for copp!");
    if (!read_real(w[1], copp, "copp", where)) quit("Invalid value for copp!");
}

// The braces fill the target by member order, and neighbouring members share a type, so a swapped
// pair would compile without complaint.
void rdhybrid(std::string_view text, std::int64_t& ihybx, std::int64_t& ihybc, double& whybx, double& whybc,
              double& hfxhyb, std::int64_t& level) {
    scan_hybparams(text, {ihybx, ihybc, whybx, whybc, &hfxhyb, level, hybrid_weight});
}

// Handles one input line, chosen by its first word. Keywords are matched as written, in lower
// case, while the texts behind them may be in any case. The thresholds and the lock are taken for
// every nfun, the definition of the functional for the custom one, 21, alone.
void rdlochyb(std::string_view line, std::int64_t nfun) {
    const std::vector<std::string> w = words(line);
    if (w.empty()) return;
    // Testing just the first word keeps a line such as "sic-c erf 0.8 t-lmf 0.6" out of the "lmf"
    // branch, although "lmf" occurs later in it.
    const std::string& first = w[0];
    type_lochyb& l = lochyb();
    // Reads the first word after the keyword as an integer and reports false for an empty or
    // unreadable one. The callers read into the scratch v and copy it on success, so a failed read
    // leaves the setting alone.
    auto int_rest = [&](std::string_view key, std::int64_t& v) {
        const std::string rest = rest_text(line, key);
        const std::vector<std::string> r = words(rest);
        return !r.empty() && read_int(r[0], v, key, text_place(key, rest));
    };
    std::int64_t v = 0;
    if (first.find("s-junc") != std::string::npos && int_rest("s-junc", v)) l.sthre = v;
    if (first.find("p-junc") != std::string::npos && int_rest("p-junc", v)) l.dthre = v;
    // The value 0 releases the lock; another number changes nothing and does not set it again.
    if (first.find("lhlock") != std::string::npos && int_rest("lhlock", v) && v == 0) lhlock() = false;
    // For a named functional the lines below are ignored, so its fixed parameters cannot be
    // changed through them.
    if (nfun != 21) return;
    if (first.find("hybparams") != std::string::npos) {
        scan_hybparams(rest_text(line, "hybparams"),
                       {l.iexfun, l.icofun, l.wnlexc, l.wnlcor, nullptr, l.dftlvl, local_weight});
    } else if (first.find("lmf") != std::string::npos) {
        rdlmf(rest_text(line, "lmf"), l.ilmf, l.comlmf, l.lamda, l.dftlvl);
    } else if (first.find("gauge") != std::string::npos) {
        rdgauge(rest_text(line, "gauge"), l.icalib, l.idamp, l.pcalib, l.pdamp, l.dftlvl);
    } else if (first.find("sic-c") != std::string::npos) {
        rdsicc(rest_text(line, "sic-c"), sicc(), l.dftlvl);
    } else if (first.find("b95-c") != std::string::npos) {
        rdlhb95(rest_text(line, "b95-c"), l.css, l.copp);
    }
}

namespace {

// The message layer works on an eight-byte logical, so the bool goes through a temporary, with -1
// for true. Coming back, any nonzero value counts as true.
void bcast_flag(bool& b, const mpiparam& m) {
    smpi::logical8 v = b ? -1 : 0;
    smpi::smpi_bcast_0d_logical(v, 1, m);
    b = v != 0;
}

} // namespace

// Collective: all processes have to make the call, and the sequence of broadcasts must be the same
// on each, since messages are paired by order. A new setting needs a line here, or the other
// processes keep their own value. The lock flag is a separate variable and is not sent.
void mpi_bcast_lochyb(type_lochyb& l, const mpiparam& m) {
    for (std::int64_t* v : {&l.ilmf, &l.iexfun, &l.icofun, &l.icalib, &l.sthre, &l.dthre})
        smpi::smpi_bcast_0d_integer(*v, 1, m);
    smpi::smpi_bcast_0d_real8(l.wnlexc, 1, m);
    smpi::smpi_bcast_0d_real8(l.wnlcor, 1, m);
    smpi::smpi_bcast_1d_real8(l.lamda.data(), 5, m);
    smpi::smpi_bcast_1d_real8(l.pcalib.data(), 5, m);
    smpi::smpi_bcast_0d_integer(l.idamp, 1, m);
    smpi::smpi_bcast_1d_real8(l.pdamp.data(), 5, m);
    bcast_flag(l.comlmf, m);
    smpi::smpi_bcast_0d_integer(l.dftlvl, 1, m);
    smpi::smpi_bcast_0d_real8(l.css, 1, m);
    smpi::smpi_bcast_0d_real8(l.copp, 1, m);
}

// Also collective; a caller needing both objects on all processes has to broadcast both, as
// neither routine calls the other.
void mpi_bcast_sicc(type_sicc& s, const mpiparam& m) {
    smpi::smpi_bcast_0d_integer(s.rstype, 1, m);
    smpi::smpi_bcast_0d_real8(s.mue, 1, m);
    smpi::smpi_bcast_0d_integer(s.ilmf, 1, m);
    bcast_flag(s.comlmf, m);
    smpi::smpi_bcast_1d_real8(s.lamda.data(), 5, m);
}

namespace {

// Serves the functional's own mixing function and that of the self-correlation correction, which
// differ in head and pad. A code outside 0 to 4, such as the unset -1, prints nothing.
void lmf_lines(std::int64_t ilmf, bool comlmf, const std::array<double, 5>& lamda, std::string_view head,
               std::string_view pad, std::ostream& out) {
    static constexpr std::string_view names[] = {"t-lmf", "s-lmf", "gt-lmf", "g-lmf"};
    if (ilmf == 0) {
        out << head << "constant\n" << fstr("(a,f5.3)", std::string(pad) + "c = ", lamda[0]);
        return;
    }
    if (ilmf < 1 || ilmf > 4) return;
    const std::string_view n = names[ilmf - 1];
    // The trailing blank belongs to the layout of the main box: it follows a name without "common"
    // there, and is left out when the head is the "lmf    =" line of the self-correlation block.
    // Changing that head's spacing would change this output.
    out << head << (comlmf ? "common " : "") << n << (comlmf || head.find("lmf    =") != std::string_view::npos ? "" : " ")
        << "\n";
    if (ilmf == 1) out << fstr("(a,f5.3)", std::string(pad) + "a = ", lamda[0]);
    if (ilmf == 2) out << fstr("(a,f6.3)", std::string(pad) + "b = ", lamda[0]);
    if (ilmf >= 3) {
        static constexpr std::string_view letters[] = {"a", "b", "c", "d", "e"};
        for (int k = 0; k < 5; ++k)
            out << fstr("(a,f10.6)", std::string(pad) + std::string(letters[k]) + " = ", lamda[std::size_t(k)]);
    }
}

// The two lines of a semi-local share split: first share s1 of kind n1, then 100 - s1 of kind n2.
void split_lines(std::string_view head, std::string_view fmt, double s1, std::string_view n1, std::string_view n2,
                 std::ostream& out) {
    // The second share is derived from the first, so the pair adds up to 100: 49.3 gives 49.30 and
    // 50.70.
    out << fstr(fmt, head, s1, n1) << fstr(fmt, " |                  ", 100.0 - s1, n2);
}

} // namespace

// Prints the whole box for the custom functional 21, just the integral thresholds for 210 to 214,
// and a single empty line for other numbers.
void print_lochyb(std::int64_t nfun, std::ostream& out) {
    const type_lochyb& l = lochyb();
    const type_sicc& s = sicc();
    if (nfun != 21 && (nfun < 210 || nfun > 214)) {
        out << "\n";
        return;
    }
    if (nfun == 21) {
        if (l.iexfun == -1) quit("Missing exchange functional input!");
        if (l.icofun == -1) quit("Missing correlation functional input!");
        if (l.ilmf == -1) quit("Missing LMF input!");
        // Correlation codes 7 and 8 are the self-interaction-corrected ones, which cannot be
        // described without a mixing function and a range-separation form of their own.
        if ((l.icofun == 7 || l.icofun == 8) && (s.ilmf == -1 || s.rstype == -1))
            quit("Missing input for self-correlation-reduced correlation!");
        const std::string rule = " +" + std::string(50, '-') + "\n";
        out << " Custom local hybrid functional:\n" << rule;
        const std::string_view xh = " | exchange       : ";
        // The exact comparisons with 0 and 100 below work because nlx of 1 and 0 give exactly
        // these values in floating point. They need their own branches because "100.00" has six
        // characters and F5.2 holds five. The names are indexed by exchange code; codes 0 and 1
        // have empty entries as they are printed separately.
        const double w = (1.0 - l.wnlexc) * 100.0;
        static constexpr std::string_view xnames[] = {"", "", "% B88 exchange ", "% PBE exchange ", "% TPSS exchange "};
        if (l.iexfun == 0) out << xh << "none \n";
        if (l.iexfun == 1 || ((l.iexfun >= 2 && l.iexfun <= 4) && w == 100.0))
            out << xh << "100.00% Slater-Dirac exchange \n";
        if (l.iexfun >= 2 && l.iexfun <= 4 && w == 0.0) out << xh << "100.00" << xnames[l.iexfun] << "\n";
        if (l.iexfun >= 2 && l.iexfun <= 4 && w != 0.0 && w != 100.0)
            split_lines(xh, "(a,f5.2,a)", w, "% Slater-Dirac exchange ", xnames[l.iexfun], out);
        if (l.iexfun == 5)
            out << xh << "100.00% Slater-Dirac exchange\n" << " |                          with LB94 correction\n";

        static constexpr std::string_view gh = " |                  ";
        const std::string f1 = std::string(gh) + "  f1 = ";
        if (l.icalib == 0) out << " | calibration    : none\n";
        if (l.icalib == 1) out << " | calibration    : pig1 calibration\n" << fstr("(a,f7.4)", f1, l.pcalib[0]);
        if (l.icalib == 2) {
            out << " | calibration    : pig2 calibration\n" << fstr("(a,f7.4)", f1, l.pcalib[0])
                << fstr("(a,f7.4)", std::string(gh) + "  f2 = ", l.pcalib[1]);
        }
        if (l.icalib == 3) out << " | calibration    : tpig1 calibration\n" << fstr("(a,f7.4)", f1, l.pcalib[0]);
        // Damping acts on the calibration, so it is left out of the box when there is none,
        // whatever idamp holds.
        if (l.icalib != 0) {
            switch (l.idamp) {
            case 0: out << gh << "no damping\n"; break;
            case 1: out << gh << "B88 damping\n" << fstr("(a,f7.4)", std::string(gh) + "  beta = ", l.pdamp[0]); break;
            case 2:
                out << gh << "PBE damping\n" << fstr("(a,f7.4)", std::string(gh) + "  mue   = ", l.pdamp[0])
                    << fstr("(a,f7.4)", std::string(gh) + "  kappa = ", l.pdamp[1]);
                break;
            case 3:
                out << gh << "Gaussian damping\n" << fstr("(a,f7.4)", std::string(gh) + "  beta = ", l.pdamp[0]);
                break;
            case 4: out << gh << "B98 damping\n" << fstr("(a,f7.4)", std::string(gh) + "  w = ", l.pdamp[0]); break;
            default: break;
            }
        }
        lmf_lines(l.ilmf, l.comlmf, l.lamda, " | lmf            : ", gh, out);

        const std::string_view ch = " | correlation    : ";
        const double q = (1.0 - l.wnlcor) * 100.0;
        // a semi-local correlation split into its local and its gradient-corrected kind
        struct split {
            std::string_view local, nonlocal;
        };
        const split vwn_lyp{"% VWN correlation ", "% LYP correlation "};
        const split vwn_p86{"% VWN correlation ", "% P86 correlation "};
        const split pw_pbe{"% PW92 correlation ", "% PBE correlation "};
        const split pw_tpss{"% PW92 correlation ", "% TPSS correlation "};
        const split pw_b95{"% PW92 correlation ", "% B95 correlation "};
        // Prints the local and gradient-corrected shares and returns whether the latter is
        // present. With nlc 0, q is 100 and the result is false.
        auto shares = [&](const split& sp) {
            if (q == 100.0) {
                out << ch << "100.00" << sp.local << "\n";
                return false;
            }
            if (q == 0.0) {
                out << ch << "100.00" << sp.nonlocal << "\n";
            } else {
                split_lines(ch, "(a,f5.2,a)", q, sp.local, sp.nonlocal, out);
            }
            return true;
        };
        switch (l.icofun) {
        case 0: out << ch << "none \n"; break;
        case 1: out << ch << "100.00% VWN correlation \n"; break;
        case 2: shares(vwn_lyp); break;
        case 3: shares(vwn_p86); break;
        case 4: shares(pw_pbe); break;
        case 5: shares(pw_tpss); break;
        case 6: out << ch << "100.00% PW92 correlation \n"; break;
        case 7: out << ch << "100.00% self-interaction-corrected\n" << " |                          PW92 correlation \n"; break;
        case 8: out << ch << "100.00% self-interaction-corrected\n" << " |                          VWN correlation \n"; break;
        case 9:
            // The B95 coefficients are shown just when that part has a nonzero share; with nlc 0
            // they would describe nothing in the functional.
            if (shares(pw_b95)) {
                out << fstr("(a,f8.5)", std::string(gh) + "css  = ", l.css)
                    << fstr("(a,f8.5)", std::string(gh) + "copp = ", l.copp);
            }
            break;
        default: break;
        }
        if (l.icofun == 7 || l.icofun == 8) {
            if (s.rstype == 1) out << " | sic-parameters : rstype = erfgau (CCD parametrization)\n";
            if (s.rstype == 2) out << " | sic-parameters : rstype = erfgau (FHNC parametrization)\n";
            if (s.rstype == 3) out << " | sic-parameters : rstype = erf \n";
            out << fstr("(a,f5.3)", std::string(gh) + "mue    = ", s.mue);
            lmf_lines(s.ilmf, s.comlmf, s.lamda, std::string(gh) + "lmf    = ", std::string(gh) + "         ", out);
        }
        out << rule;
    }
    out << " Local hybrid semi-numerical integral thresholds:\n";
    // The setting is a decimal exponent, so 6 is printed as 1e-6, and a value below 1 means that
    // no pairs are neglected. The P-junction threshold follows the same rule.
    if (l.sthre < 1) {
        out << "   S-junctions : off\n";
    } else {
        out << fstr("(a,e9.2)", "   S-junctions : ", std::pow(10.0, double(-l.sthre)));
    }
    if (l.dthre < 1) {
        out << "   P-junctions : off\n";
    } else {
        out << fstr("(a,e9.2)", "   P-junctions : ", std::pow(10.0, double(-l.dthre)));
    }
    out << "\n";
}

// Correlation comes before exchange in this parameter list, the reverse of rdhybrid. The codes
// share one type and so do the weights, so a mix-up would not be caught by the compiler.
void print_custhyb(std::int64_t ihybc, std::int64_t ihybx, double whybc, double whybx, double hfxhyb,
                   std::ostream& out) {
    if (ihybc == -1 || ihybx == -1) quit("Missing hybrid input!");
    const std::string rule = " +" + std::string(50, '-') + "\n";
    static constexpr std::string_view gh = " |                  ";
    out << "Custom hybrid functional:\n" << rule;
    static constexpr std::string_view xnames[] = {"", "", "% B88 exchange ", "% PBE exchange ", "% TPSS exchange "};
    if (ihybx >= 1 && ihybx <= 5) {
        out << fstr("(a,f7.2,a)", " | exchange       : ", 100.0 * hfxhyb, "% exact exchange ");
        if (ihybx == 1 || ihybx == 5)
            out << fstr("(a,f7.2,a)", gh, (1.0 - hfxhyb) * 100.0, "% Slater-Dirac exchange ");
        if (ihybx >= 2 && ihybx <= 4) {
            // The Slater part is what exact and gradient-corrected exchange leave over: hfx 0.2
            // and nlx 0.72 with PBE print 20.00, 8.00 and 72.00. For codes 1 and 5 above, nlx
            // plays no part and Slater gets everything except hfx.
            out << fstr("(a,f7.2,a)", gh, (1.0 - whybx - hfxhyb) * 100.0, "% Slater-Dirac exchange ")
                << fstr("(a,f7.2,a)", gh, 100.0 * whybx, xnames[ihybx]);
        }
        if (ihybx == 5) out << " |                          with LB94 correction\n";
    }
    const std::string_view ch = " | correlation    : ";
    const double q = (1.0 - whybc) * 100.0;
    // Both lines are printed even for a share of 0 or 100, as F7.2 has room for 100.00; the
    // special cases of print_lochyb are not needed here.
    auto two = [&](std::string_view a, std::string_view b) {
        out << fstr("(a,f7.2,a)", ch, q, a) << fstr("(a,f7.2,a)", gh, 100.0 - q, b);
    };
    switch (ihybc) {
    case 0: out << ch << "none \n"; break;
    case 1: out << ch << "  100.00% VWN correlation \n"; break;
    case 2: two("% VWN correlation ", "% LYP correlation "); break;
    case 3: two("% VWN correlation ", "% P86 correlation "); break;
    case 4: two("% PW92 correlation ", "% PBE correlation "); break;
    case 5: two("% PW92 correlation ", "% TPSS correlation "); break;
    case 6: out << ch << "  100.00% PW92 correlation \n"; break;
    case 7: out << ch << "  100.00% self-interaction-corrected\n" << " |                            PW92 correlation \n"; break;
    case 8: out << ch << "  100.00% self-interaction-corrected\n" << " |                            VWN correlation \n"; break;
    case 9:
        two("% PW92 correlation ", "% B95 correlation ");
        // The two coefficients are not among the arguments but come from the shared local-hybrid
        // settings, so these must hold the right values even when a custom global hybrid is
        // printed.
        out << fstr("(a,f8.5)", std::string(gh) + "css  = ", lochyb().css)
            << fstr("(a,f8.5)", std::string(gh) + "copp = ", lochyb().copp);
        break;
    default: break;
    }
    out << rule;
}

// Dumps the object it is given, not necessarily the shared one, which allows a comparison before
// and after a broadcast. The flag appears as -1 or 0, as it is sent. In the array formats the
// colon ends the output once the values run out, so no blank follows the fifth number.
void debug_write_lochyb(const type_lochyb& l, std::ostream& out) {
    out << "%%%% DEBUG_WRITE_LOCHYB %%%%\n"
        << fstr("(a,i3)", "ilmf   = ", l.ilmf) << fstr("(a,i3)", "iexfun = ", l.iexfun)
        << fstr("(a,i3)", "icofun = ", l.icofun) << fstr("(a,i3)", "icalib = ", l.icalib)
        << fstr("(a,i3)", "sthre  = ", l.sthre) << fstr("(a,i3)", "dthre  = ", l.dthre)
        << fstr("(a,es10.3)", "wnlexc = ", l.wnlexc) << fstr("(a,es10.3)", "wnlcor = ", l.wnlcor)
        << fstr("(a,5(es10.3,:,1x))", "lamda  = ", l.lamda) << fstr("(a,5(es10.3,:,1x))", "pcalib = ", l.pcalib)
        << fstr("(a,i3)", "idamp  = ", l.idamp) << fstr("(a,5(es10.3,:,1x))", "pdamp  = ", l.pdamp)
        << fstr("(a,i3)", "comlmf = ", std::int64_t(l.comlmf ? -1 : 0)) << fstr("(a,i3)", "dftlvl = ", l.dftlvl)
        << fstr("(a,es10.3)", "css    = ", l.css) << fstr("(a,es10.3)", "copp   = ", l.copp)
        << "%%%% DEBUG_WRITE_LOCHYB %%%%\n";
}

} // namespace qx::lhinp

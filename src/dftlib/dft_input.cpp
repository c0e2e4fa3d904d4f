/*
 * Turns the $dft, $senex or $dsenex group of the control file into the settings of dftpar and
 * works out from them the size of every atomic grid. grinp drives the start-up: it picks one grid
 * atom per symmetry class, fills the element tables, lets gridin read the group line by line,
 * shares the result between the nodes and then derives radial and spherical sizes. The order
 * matters, since gridin changes a radius table that grinp has filled and the grid sizes depend on
 * what gridin leaves in dftpar. get_functional reads just the functional from $dft, and pdfinp
 * with rpardf reads the parallel settings from $pardft; both open the control file for themselves.
 */
#include "dftlib/dft_input.hpp"

#include "dftlib/functional_catalogue.hpp"
#include "dftlib/lochyb_input.hpp"
#include "dftlib/radial_grids.hpp"
#include "dftlib/spherical_grids.hpp"
#include "dftlib/xcfun_binding.hpp"
#include "pdummylib/smpi.hpp"
#include "utilib/control_file.hpp"
#include "utilib/file_utils.hpp"
#include "utilib/finite_numbers.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/memory_request.hpp"
#include "utilib/quit.hpp"
#include "utilib/strings.hpp"
#include "utilib/text.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>

namespace qx {

using file_utils::open_seq;
using file_utils::releaseunit;
using fio::read_line;

namespace {

// Stretches the radial scale of an atom, indexed by the diffuse setting. Entry 0 is 1.0, so a run
// without diffuse keeps its radii; diffuse 2 doubles them.
constexpr double diffuse_factor[11] = {1.0, 1.5, 2.0, 2.8, 4.0, 5.0, 6.0, 7.5, 9.0, 10.5, 12.0};
// radial size from the spherical size 1..9
constexpr std::int64_t radsize_of[10] = {0, 1, 2, 3, 6, 8, 10, 14, 9, 3};

// Ends the run with two texts: message goes to the output first, then text to quit. Callers rely
// on it not returning, as they go on to use the value they have just checked.
[[noreturn]] void stop(std::ostream& out, std::string_view message, std::string_view text = "fatal error in gridin_nc/gridin") {
    out << lstr(message);
    quit(text);
}

// Finds the first place where key occurs, even inside a longer word, and returns what follows. A
// missing key and a key at the end of the line both give an empty string, which the number readers
// treat as no value.
std::string after_key(const std::string& line, std::string_view key) {
    const std::size_t p = line.find(key);
    return p == std::string::npos ? std::string() : line.substr(p + key.size());
}

// The integer after key, read in d. A word that is no integer (abc, 2.5, nan) gets the word reader's
// warning and leaves the field as it was; word receives the text that was read.
bool int_after(const std::string& line, std::string_view key, std::int64_t& v, const number_domain& d,
               std::string_view where, std::string* word = nullptr) {
    // t is a copy because the reader works on the string it is given; the caller's line must stay
    // whole for the other keywords that are searched in it afterwards.
    std::string t = after_key(line, key);
    if (word != nullptr) *word = first_word(t);
    std::int64_t nlen = 0, x = 0;
    rdintg(t, x, -1, nlen, d, trim_right(key), where);
    // No length means no number was read, which covers a line without the key. v is assigned only
    // after this test, so a default or an earlier line's value survives.
    if (nlen <= 0) return false;
    v = x;
    return true;
}

// The real after key, refused where it lies outside d (a word that is no number leaves the field).
bool real_after(const std::string& line, std::string_view key, double& v, const number_domain& d,
                std::string_view where) {
    // Reads into the local x first, so that v keeps its old value unless a number was accepted.
    std::string t = after_key(line, key);
    double x = 0.0;
    if (next_real_in(t, x, d, trim_right(key), where) <= 0) return false;
    v = x;
    return true;
}

// Plain substring test: it does not ask for word boundaries, so a short keyword is also found
// inside a longer one.
bool has(const std::string& line, std::string_view key) { return line.find(key) != std::string::npos; }

} // namespace

// Splits the text after "functional" into name and remainder. For xcfun and libxc the whole
// remainder is the name, because their definitions take several words, and rest comes back empty.
// Otherwise the name is one word: "functional b3-lyp_own 0.2 0.8" gives the name b3-lyp_own and
// leaves " 0.2 0.8" in rest for own_weights. Returns false, with name untouched, when no word
// follows.
bool functional_line_text(const std::string& line, std::string& name, std::string& rest) {
    rest = after_key(line, "functional");
    if (has(rest, "xcfun") || has(rest, "libxc")) {
        name = std::string(trim_right(rest));
        adjust_left(name);
        name = std::string(trim_right(name));
        rest.clear();
        return true;
    }
    std::int64_t ibeg = 0, iend = 0;
    nextwd(rest, 1, ibeg, iend);
    if (ibeg <= 0) return false;
    // ibeg and iend count from 1 and both belong to the word. For " b-p" they are 2 and 4, so the
    // substring starts at offset 1 and has length 3.
    name = rest.substr(std::size_t(ibeg - 1), std::size_t(iend - ibeg + 1));
    // As an offset from 0, iend is already the character behind the word, so nothing has to be
    // added.
    rest = rest.substr(std::size_t(iend));
    return true;
}

namespace {

// "b3-lyp_own": the exact-exchange share A and the Becke share B are the two numbers after the name.
// Shares of one: at 100 water's run ends unconverged at -172 hartree, at 1e6 its energies no longer fit
// their printed fields, and from 1e300 the exchange-correlation energy is infinite (NaN energies and a
// late "too many iterations in tqli").
const number_domain own_share = number_domain::finite().narrowed_to_at_least(-100.0).at_most(100.0);
// Reads A into hfscal and B into bscal, B from where A ended. Without a readable A it returns
// before looking for B and both keep their values, 0.2 and 1.0 when gridin has set the defaults;
// with A alone only bscal stays.
void own_weights(const std::string& rest, dftpar& d, std::string_view where) {
    std::string t = rest;
    double a = 0.0;
    if (next_real_in(t, a, own_share, "A", where) <= 0) return;
    d.hfscal = a;
    double b = 0.0;
    wisch(t);
    if (next_real_in(t, b, own_share, "B", where) > 0) d.bscal = b;
}

// A line holding "functional": its functional through the catalogue into d, with the own weights of
// "b3-lyp_own"; name receives the functional text. False when the line names none.
bool read_functional_line(const std::string& line, dftpar& d, bool print, std::string& name, std::ostream& out,
                          std::string_view file) {
    // The functional must go through funnam before nfun is tested, because funnam is what puts the
    // catalogue number into d.
    std::string rest;
    if (!has(line, "functional") || !functional_line_text(line, name, rest)) return false;
    funnam(name, d, print, out);
    if (d.nfun == 13) {
        own_weights(rest, d, number_place("$dft", file, line));
        if (print) {
            out << lstr("Found B3-LYP_own functional with :") << lstr(" Scaling factor for HF: A=", d.hfscal)
                << lstr(" Scaling factor for Becke: B=", d.bscal);
        }
    }
    return true;
}

// The value of a gridsize keyword; returns whether an "m" size was asked for.
bool read_gridsize(std::string line, std::int64_t selector, dftpar& d, std::string_view where, std::ostream& out) {
    // Handles two forms: a plain number, which switches mgrid off, and m followed by a digit, for
    // which the function returns true so that the caller can refuse functionals that do not go
    // with it. line is taken by value because it is altered here while the caller still searches
    // its own copy.
    bool asked_m = false;
    if (line.find('a') != std::string::npos) {
        // The letter a asks for the atom-dependent radial size and is blanked out so that "4a"
        // reads as 4. The keyword gridsize contains no a, so it is still found after the
        // replacement.
        d.atomrad = true;
        std::replace(line.begin(), line.end(), 'a', ' ');
    }
    std::string v = after_key(line, "gridsize");
    wisch(v);
    // The $senex and $dsenex groups accept sizes from -2 and the forms m1 and m2; $dft starts at 1
    // and at m3.
    const bool senex = selector == 1 || selector == 2;
    if (v.empty() || (v[0] != 'm' && v[0] != 'M')) {
        // A gridsize without any value also comes through here: the size stays as it was, but
        // mgrid is switched off.
        d.mgrid = false;
        std::int64_t n = 0;
        std::int64_t nlen = 0;
        rdintg(v, n, -1, nlen, number_domain::integer(), "gridsize", where);
        if (nlen > 0) {
            if (n < (senex ? -2 : 1) || n > 9) stop(out, "specification incorrect, gridsize is defined only for 1,...,9");
            d.gridsize = n;
        }
        return false;
    }
    asked_m = true;
    // A lone "m" yields a blank here, which matches none of the digits and ends in the stop below.
    // With "m4" the character is 4 and gridsize becomes 4.
    const char c = v.size() > 1 ? v[1] : ' ';
    if (c == '3' || c == '4' || c == '5' || (senex && (c == '1' || c == '2'))) {
        d.gridsize = c - '0';
    } else {
        stop(out, "modified grid not available");
    }
    return asked_m;
}

// Shared by handle_line and gridin, since the functional and the m size may stand on different
// lines in either order and the clash may show only after the last line.
void scan_refusal(std::ostream& out) {
    out << lstr() << lstr(" SCAN is NOT compatible with modified grids! ")
        << lstr(" Try again without the \"m\" in gridtype. ");
    quit(" SCAN is NOT compatible with modified grids! ");
}

// The next line of a group that is not a comment or empty, left-justified; false at the end of the group
// (a '$' line) or of the file. A read error stops the run with read_error.
bool next_group_line(std::int64_t unit, std::string& cur, std::string_view read_error) {
    // Loops over blank lines and # lines until a line with content, the end or an error is met.
    // When it returns false, cur may hold the '$' line of the next group, which callers must not
    // read as keywords.
    for (;;) {
        // Negative means the end of the file and ends the group quietly; positive is a read error
        // and ends the run.
        const int rc = read_line(unit, cur);
        if (rc < 0) return false;
        if (rc > 0) quit(read_error);
        wisch(cur);
        cur = std::string(trim_right(cur));
        // The empty test has to come first, because cur[0] is looked at right after it.
        if (cur.empty() || cur[0] == '#') continue;
        return cur[0] != '$';
    }
}

// A missing $dft group is no error: the defaults stand, and the run says so.
void missing_dft_note(std::ostream& out) {
    out << lstr() << lstr(" >>> data block $dft is missing ! <<<") << lstr(" >>>   default values are used    <<<")
        << lstr();
}

// What handle_line must remember from one line of the group to the next. gridin creates one for
// each call and looks at it again after the last line for the checks that need the whole group.
struct line_state {
    // True until the first line has been handled, so that the tightening for dummy atoms is
    // applied once and not once per line.
    bool first = true;
    bool thresholds_given = false; // dgrenze, thresh or reference met
    bool m_previous = false;       // the previous line asked for an "m" size
    std::string rhostop_where, rhostop_word; // the line and word of rhostop, weighed once rhostart is known
};

// The grid test builds and integrates one whole molecular grid for every value rhostart..rhostop, each
// costing about as much as a pass of the SCF on the grid (a thousand of water's gridsize-7 grids take
// half a minute here, 151 by default). A thousand grids span scalings 0.01 to 10 in the test's steps of
// 0.01; a longer range gives no more information on the grid and runs for ever.
constexpr std::int64_t max_test_grids = 1000;

// A threshold k of the input stands for 10^-k: a positive number below 1 that a double holds at full
// precision, so k lies in 1..307.
const number_domain threshold_exponent = number_domain::count(1).at_most(307);
// Each unit of radsize is five radial shells of every grid atom, the smallest shell 26 points of three
// coordinates and a weight.
constexpr double radsize_bytes = 5.0 * 26.0 * 4.0 * 8.0;
// A point of a batch holds at least its density, its operator value and the value of one basis function.
constexpr double batch_point_bytes = 3.0 * 8.0;

// Applies every keyword found in one line to d. Each keyword is searched on its own, so a line may
// hold several, and they take effect in the order of the code and not of the line. Later lines
// overwrite earlier ones. The functional comes first because several checks further down depend on
// nfun.
void handle_line(std::string& line, dftpar& d, const gridin_input& in, std::string_view group, line_state& st,
                 std::ostream& out) {
    bool m_this = false;
    std::string name;
    read_functional_line(line, d, true, name, out, in.file);
    const std::string where = number_place(group, in.file, line);
    std::string word;
    lhinp::rdlochyb(line, d.nfun);
    if (d.nfun == 20 && has(line, "hybparams")) {
        // Skips the nine letters of hybparams and the one character behind them. The test against
        // the line length in the next call keeps substr from throwing when nothing follows the
        // keyword.
        const std::size_t p = line.find("hybparams") + 9 + 1;
        std::int64_t rung = 0;
        lhinp::rdhybrid(p < line.size() ? std::string_view(line).substr(p, 200) : std::string_view{}, d.hybx, d.hybc,
                        d.hybnlx, d.hybnlc, d.hybhfx, rung);
        // The exact-exchange share read with the custom hybrid replaces hfscal, which otherwise
        // keeps its default of 0.2 or the share given with the functional.
        d.hfscal = d.hybhfx;
        // The rung reported by the reader selects the kind of functional: 1 sets islda, 2 isgga,
        // and any other value ismgga.
        if (rung == 1) {
            d.islda = true;
        } else if (rung == 2) {
            d.isgga = true;
        } else {
            d.ismgga = true;
        }
    }
    // nfun lasts from line to line, so this catches both orders: the m size followed by the
    // functional, or the functional, the m size and one more line. An m size on the last line is
    // left to the same check at the end of gridin.
    if (d.nfun == 35 && st.m_previous) scan_refusal(out);

    // The integer keywords whose range the checks below judge with their own messages are read as any
    // whole number.
    const number_domain whole = number_domain::integer();
    // Scratch for all integer keywords of the line. It is copied into d only where int_after
    // returned true, so a value left from an earlier keyword does no harm.
    std::int64_t n = 0;
    if (int_after(line, "gridtype", n, whole, where)) d.gridtype = n;
    if (int_after(line, "ntheta", n, whole, where)) {
        if (n < 1) stop(out, "negative number of theta grid points?!");
        d.ntheta = n;
    }
    if (int_after(line, "debug", n, whole, where)) d.dftdebug = n;
    if (int_after(line, "nkk", n, whole, where)) {
        if (n < 1 || n > 6) stop(out, "specification incorrect, nkk makes sense only for 1,...,6");
        d.nkk = n;
    }
    if (int_after(line, "nphi", n, whole, where)) {
        if (n < 1) stop(out, "negative number of nphi grid points?!");
        d.nphi = n;
    }
    // Must come before the thresholds below, which are computed from the grid size. The result is
    // kept in m_this and handed to the next line at the end.
    if (has(line, "gridsize")) m_this = read_gridsize(line, in.selector, d, where, out);

    // thresholds that follow the grid size
    if (in.program.starts_with("force") && d.gridsize > 3) {
        // Gradient programs tighten the thresholds with the size: gridsize 4 gives 1e-14 for
        // dgrenze and qgrenze and 1e-12 for fgrenze, gridsize 5 gives 1e-16 and 1e-14. min keeps a
        // value that is already tighter, so repeating the step on each line does not loosen
        // anything.
        d.dgrenze = std::min(d.dgrenze, std::pow(10.0, double(-(2 * d.gridsize + 6))));
        d.qgrenze = std::min(d.qgrenze, std::pow(10.0, double(-(2 * d.gridsize + 6))));
        d.fgrenze = std::min(d.fgrenze, std::pow(10.0, double(-(2 * d.gridsize + 4))));
    } else if (!in.program.starts_with("force") && d.gridsize > 2) {
        // The other programs tighten only qgrenze: gridsize 3 lowers the default 1e-12 to 1e-13,
        // gridsize 4 to 1e-14. The outer max sets a floor, so gridsize 7 ends at 1e-16 and not at
        // 1e-17.
        d.qgrenze = std::max(std::min(d.qgrenze, std::pow(10.0, double(-(10 + d.gridsize)))), 1e-16);
    }
    if (st.first && d.dummygrid) {
        // Done before the threshold keywords of the line are read, so an explicit dgrenze replaces
        // the tightened value. The default 1e-12 becomes 1e-13. dummygrid must be known by now,
        // which is why grinp looks through the atoms before it calls gridin.
        d.dgrenze = std::max(d.dgrenze / 10.0, 1e-16);
        if (!st.thresholds_given) {
            out << lstr(" Dummy atoms with grid-point found.")
                << lstr(" DFT quadrature threshold dgrenze tightened by factor 1/10.") << lstr();
        }
    }

    // radsize is -9 (the default by grid size) or at least 1, which the check below says; the read weighs
    // the memory of a size the grid could not hold
    if (int_after(line, "radsize", n, number_domain::integer().costing(radsize_bytes), where)) {
        // -9 is the mark that grinp later replaces by a size derived from gridsize; any other
        // number below 1 would leave an atom with too few or no shells.
        if (n < 1 && n != -9) stop(out, "specification incorrect");
        d.radsize = n;
    }
    if (int_after(line, "rhostart", n, whole, where)) {
        // Records that rhostart was given; the limit on the number of test grids is checked in
        // gridin only if this is set and rhostop was given too.
        d.rhoset = true;
        if (n < 1) stop(out, "specification incorrect, negative value for rho?!");
        d.rhostart = n;
    }
    if (int_after(line, "rhostop", n, whole, where, &word)) {
        if (n < 1) stop(out, "specification incorrect, negative value for rho?!");
        d.rhostop = n;
        // The range of rhostop depends on rhostart, which may follow on a later line. The place
        // and the word are kept so that the late check can still point to the right input.
        st.rhostop_where = where;
        st.rhostop_word = word;
    }
    if (has(line, "reference")) {
        // Sets a fixed large grid without the small-grid iterations. Threshold keywords are read
        // further down, so one that stands on the same line still replaces the 1e-16 set here.
        d.mgrid = false;
        d.gridsize = 7;
        // This equals the size that gridsize 7 would lead to, but as it is no longer -9, grinp
        // treats it as given and does not add the diffuse setting to it.
        d.radsize = 14;
        d.fullshell = 1;
        d.dgrenze = d.qgrenze = d.fgrenze = d.sgrenze = d.fcut = 1e-16;
        st.thresholds_given = true;
        out << lstr("reference grid will be used");
    }
    if (has(line, "old_RbCs_xi")) {
        const std::string rule(77, '=');
        out << lstr() << lstr(rule) << lstr("Note: You use the old values for the xi parameter of Rb(=1.2) and Cs(=1.2) !")
            << lstr(rule) << lstr();
        // The table is indexed by nuclear charge, 37 for Rb and 55 for Cs. The size test covers a
        // call of gridin with a table that has not been filled. grinp fills it beforehand; filling
        // it afterwards would wipe out these values.
        if (d.radtab[2].size() > 55) d.radtab[2][37] = d.radtab[2][55] = 1.2;
    }
    if (has(line, "test-integ")) d.testinteg = true;
    if (int_after(line, "batchsize", n, number_domain::integer().costing(batch_point_bytes), where)) {
        if (n < 0) stop(out, "specification incorrect, negative value for batchsize?!");
        d.batchsize = n;
    }
    if (has(line, "fullshell")) d.fullshell = 1;
    double x = 0.0;
    if (real_after(line, "symblock1", x, number_domain::finite(), where)) {
        d.symblk1 = x;
        out << lstr("symmetric block factor 1 =", x);
    }
    if (real_after(line, "symblock2", x, number_domain::finite(), where)) {
        d.symblk2 = x;
        out << lstr("symmetric block factor 2 =", x);
    }
    // the factor scales every atom's radial grid: zero or less leaves no grid at all
    if (real_after(line, "rmap", x, number_domain::positive(), where)) {
        d.rmap = x;
        // Tells grinp to scale by rmap and leave the factor of diffuse out, even if both are
        // given.
        d.rmapset = true;
    }
    // Turns a number k into 10^-k, so "fgrenze 12" gives 1e-12, and reports whether one was read.
    // A missing or unreadable number leaves the threshold as it was.
    const auto exponent = [&](std::string_view key, double& threshold) {
        if (!int_after(line, key, n, threshold_exponent, where)) return false;
        threshold = std::pow(10.0, double(-n));
        return true;
    };
    exponent("sgrenze", d.sgrenze);
    exponent("fgrenze", d.fgrenze);
    exponent("qgrenze", d.qgrenze);
    if (exponent("dgrenze", d.dgrenze)) st.thresholds_given = true;
    exponent("fcut", d.fcut);
    double t = 0.0;
    // Sets all five thresholds at once. It comes after the single keywords and therefore wins over
    // them when both stand on one line; on a later line a single keyword can still change its own
    // threshold.
    if (exponent("thresh", t)) {
        d.dgrenze = d.fgrenze = d.sgrenze = d.qgrenze = d.fcut = t;
        st.thresholds_given = true;
    }
    // the ordering of the grid divides by the distance limit
    if (int_after(line, "thresdist", n, number_domain::count(1), where)) d.thresdist = double(n);
    // The phrase is also contained in "no weight derivatives", so that line passes through here
    // first and is turned round further down. The two tests must keep this order. With doscnl the
    // derivatives are switched on without any keyword.
    if (has(line, "weight derivatives") || in.doscnl) {
        d.weightder = true;
        if (in.program.starts_with("lumslope") && in.parallel) {
            out << lstr("Sorry, no weight derivatives in parallel lumslope calculations !")
                << lstr("Do this calculation sequentially");
            quit("weight derivative flag incompatible with parallel execution!");
        }
        if (d.nfun == 35) {
            out << lstr() << lstr(" SCAN is NOT implemented for weight derivatives! ");
            quit(" SCAN is NOT implemented for weight derivatives! ");
        }
    }
    if (has(line, "no weight derivatives")) d.weightder = false;
    if (int_after(line, "gridordering", n, whole, where)) {
        d.gridordset = true;
        // Only 0, or weight derivatives, switch the ordering off; another number leaves gridorder
        // as it stands and merely records in gridordset that the keyword was given.
        if (n == 0 || d.weightder) d.gridorder = false;
    }
    if (int_after(line, "diffuse", n, whole, where)) {
        if (n >= 1 && n <= 10) {
            d.diffuse = n;
        } else if (n == 0) {
            // A written 0 stands for the setting 2. In d.diffuse itself 0 keeps the meaning that
            // no diffuse grid was asked for, which is what grinp tests.
            d.diffuse = 2;
        } else {
            stop(out, "specification incorrect, diffuse is defined only for 1,...,10");
        }
    }
    // Both are updated after all checks, so that during the line they still describe the line
    // before it.
    st.first = false;
    st.m_previous = m_this;
}

} // namespace

// Sets every default, reads the size of the nonlocal grid if one is needed, passes the lines of
// the selected group to handle_line and finally makes the checks that need the complete group.
// Wrong input leaves through quit, so a return means the settings are complete. A missing group is
// accepted and the defaults remain.
bool gridin(dftpar& d, const gridin_input& in, std::ostream& out) {
    // defaults
    d.dgrenze = 1e-12, d.qgrenze = 1e-12, d.fgrenze = 1e-10, d.symblk1 = 0.001, d.symblk2 = 0.001;
    // Follows the SCF convergence with two digits to spare but is not looser than 1e-8: scfconv 8
    // gives 1e-10, while scfconv 5 would give 1e-7 and is cut to 1e-8.
    d.sgrenze = std::min(std::pow(10.0, double(-(in.scfconv + 2))), 1e-8);
    d.fcut = 1e-14, d.thresdist = 10000.0, d.gridorder = true, d.gridordset = false;
    d.gridtype = 3, d.radsize = -9, d.gridsize = 3, d.mgrid = true, d.ntheta = 0, d.nphi = 0, d.nkk = 3;
    d.rhostart = 50, d.rhostop = 200, d.rhoset = false, d.batchsize = 100, d.fullshell = 0, d.dftdebug = 0;
    d.testinteg = false, d.diffuse = 0, d.nlgridsize = 2, d.rmap = 1.0, d.rmapset = false, d.atomrad = false;
    d.nfun = 0, d.hfscal = 0.2, d.bscal = 1.0, d.hybx = -1, d.hybc = -1, d.hybnlx = 1.0, d.hybnlc = 1.0;
    d.hybhfx = 0.0;
    // Gradient programs start with weight derivatives on; a line in the group can switch them off.
    d.weightder = in.program.substr(0, 5) == "force";
    lhinp::def_lochyb(in.program);
    lhinp::def_sicc();

    line_state st;
    std::string line;
    std::int64_t ipos = 0;
    if (in.donl || in.doscnl) {
        // getstr gets a blank buffer of fixed width. Afterwards ipos is the position of the group
        // name counted from 1, and a value below 1 means the group was not found.
        line.assign(1024, ' ');
        getstr(in.unit, 1, ipos, line, "$gridsizenl");
        if (ipos >= 1) {
            // 11 is the length of "$gridsizenl", so v starts right behind the name.
            std::string v = line.substr(std::size_t(ipos - 1) + 11);
            wisch(v);
            if (v.empty() || (v[0] != 'm' && v[0] != 'M'))
                stop(out, "ERROR:NL method works only with m2,m3 or m4 grids", "fatal error in gridin_nc/gridin m");
            const char c = v.size() > 1 ? v[1] : ' ';
            // Comparing characters limits the size to one digit from 2 to 5; "m3" gives nlgridsize
            // 3. A missing digit arrives as a blank, which sorts below '2' and is refused.
            if (c < '2' || c > '5') stop(out, "ERROR:modified grid not available", "fatal error in gridin_nc/gridin m");
            d.nlgridsize = c - '0';
            // Makes the nonlocal m size count as the line before the group, so a functional that
            // does not go with m grids is refused on the very first line.
            st.m_previous = true;
        }
    }

    static constexpr std::string_view groups[] = {"$dft", "$senex", "$dsenex"};
    // The selector is clamped into the table: values below 0 read $dft, values above 2 read
    // $dsenex.
    const std::string_view group = groups[std::clamp<std::int64_t>(in.selector, 0, 2)];
    // The two senex groups start from smaller grids than the general default of 3. This must
    // happen before the lines are read, so that a gridsize in the group can replace it.
    if (in.selector == 1) d.gridsize = 1;
    if (in.selector == 2) d.gridsize = 2;
    line.assign(1024, ' ');
    ipos = 0;
    getstr(in.unit, 1, ipos, line, group);
    if (ipos < 1) {
        missing_dft_note(out);
    } else {
        // Keywords may stand on the line of the group name itself, so the text behind the name is
        // treated as the first line. The min keeps the start of the substring within the line.
        std::string cur = line.substr(std::min(line.size(), std::size_t(ipos - 1) + group.size()));
        cur = std::string(trim_right(cur));
        wisch(cur);
        for (;;) {
            // Runs at least once when the group exists, even with nothing behind its name. The
            // thresholds that follow the grid size and the dummy atoms are therefore adjusted for
            // an otherwise empty group too.
            handle_line(cur, d, in, group, st, out);
            if (!next_group_line(in.unit, cur, "Could not read data group $dft properly!")) break;
        }
    }
    // Checked only when both ends were given. With rhostart 50 the last rhostop accepted is 50 +
    // 999 = 1049, which makes 1000 grids.
    if (d.rhoset && !st.rhostop_where.empty()) {
        const number_domain test_range =
            number_domain::count(1).at_most(double(d.rhostart) + double(max_test_grids - 1));
        if (!test_range.holds(double(d.rhostop)))
            out << lstr("the grid test builds one grid for each value of rhostart " + std::to_string(d.rhostart) +
                        " to rhostop, at most " + std::to_string(max_test_grids) + " grids");
        // Uses the word and place stored by handle_line, since the line itself is gone by now.
        checked_count(d.rhostop, st.rhostop_word, test_range, "rhostop", st.rhostop_where);
    }

    // the dispatchers evaluate added libxc functionals only beside a libxc functional 1: without one the
    // run would silently leave them out
    if (d.libxcadd && !d.uselibxc)
        quit("functionals added by \"functional libxc add\" need a libxc functional to add to: name it on a "
             "line "
             "of its own, \"functional libxc <identifier>\"");
    // Weight derivatives rule out the ordering of the grid. handle_line sees this only on a line
    // with gridordering, so it is settled again here for any order of the lines and for
    // derivatives switched on by default.
    if (d.weightder) d.gridorder = false;
    if (d.nfun == 50 && st.m_previous) quit(" LHF is not compatible with modified grid ");
    if (d.nfun == 35 && st.m_previous) scan_refusal(out);
    lhinp::print_lochyb(d.nfun, out);
    if (d.nfun == 20) lhinp::print_custhyb(d.hybc, d.hybx, d.hybnlc, d.hybnlx, d.hybhfx, out);
    return true;
}

// Gives all nodes the same settings. Broadcasts are matched by their order and type, so every node
// has to run through the same sequence; a new field of dftpar that gridin can change needs its own
// entry here.
void gridbcast(dftpar& d, const mpiparam& mpinodes) {
    using namespace smpi;
    const mpiparam& m = mpinodes;
    // Sends a bool as an eight-byte logical, -1 for true and 0 for false, and reads back every
    // nonzero value as true.
    auto flag = [&](bool& b) {
        logical8 v = b ? -1 : 0;
        smpi_bcast_0d_logical(v, 1, m);
        b = v != 0;
    };
    // The fold over the comma operator runs from left to right, so the broadcasts go out in the
    // order of the arguments on each node.
    auto flags = [&](auto&... b) { (flag(b), ...); };
    auto ints = [&](auto&... v) { (smpi_bcast_0d_integer(v, 1, m), ...); };
    auto reals = [&](auto&... v) { (smpi_bcast_0d_real8(v, 1, m), ...); };
    bool complete = true;
    ints(d.nfun, d.gridtype, d.radsize, d.gridsize, d.ntheta, d.nphi, d.nkk, d.rhostart, d.rhostop, d.batchsize,
         d.fullshell);
    std::int64_t mgrid = d.mgrid ? 1 : 0;
    ints(mgrid, d.dftdebug);
    d.mgrid = mgrid != 0;
    flags(complete, d.rhoset, d.gridorder, d.gridordset, d.weightder, d.testinteg);
    reals(d.sgrenze, d.dgrenze, d.qgrenze, d.fgrenze, d.fcut, d.thresdist, d.symblk1, d.symblk2);
    // Gives a receiving node room before the data arrive. Slot 0 belongs to no element and is not
    // sent. Of the radius tables this one has to be shared because old_RbCs_xi may have changed
    // it.
    d.radtab[2].resize(bsrad_elements + 1, 0.0);
    smpi_bcast_1d_real8(d.radtab[2].data() + 1, bsrad_elements, m);
    ints(d.diffuse);
    reals(d.hfscal, d.bscal);
    flags(d.islda, d.isgga, d.ishyb, d.islochyb, d.isrsh, d.ismgga);
    ints(d.nlgridsize);
    flags(d.usexcfun, d.rmapset);
    reals(d.rmap);
    flags(d.uselibxc);
    ints(d.nlibxc);
    flags(d.libxcrsh);
    smpi_bcast_1d_i4_i8(d.libxcid.data(), 1, m);
    smpi_bcast_1d_i4_i8(d.libxcid.data() + 1, 3, m);
    // islochyb was broadcast above, so all nodes take the same branch. Testing a value that
    // differs between nodes would leave some of them waiting for a broadcast that the others never
    // start.
    if (d.islochyb) {
        lhinp::mpi_bcast_lochyb(lhinp::lochyb(), m);
        lhinp::mpi_bcast_sicc(lhinp::sicc(), m);
    }
}

// Prepares d, the symmetry classes in sn and the element tables in ga for the grid construction.
// On return the first ngrdat entries of nrad, isph, rscal and npts describe the grid atoms in the
// order of sn.iuniq. in.charge and in.bas must already be filled, because the choice of the atoms
// and their elements comes from them.
void grinp(dftpar& d, type_symnuc::symnuc& sn, type_grdatoms::grdatom& ga, const grinp_input& in,
           std::ostream& out) {
    // Cleared before the input is read, because reading the functional and the keywords switches
    // these flags on; without the reset an earlier call would show through.
    d.lobatto = d.testinteg = false;
    d.islda = d.isgga = d.ishyb = d.ismgga = d.islochyb = false;
    d.dummygrid = false;
    xcfun::reset_handle(d);
    d.usexcfun = false;
    // Points per sphere for the sizes 0 to 8. Size 0 serves hydrogen when the other atoms use size
    // 1. The last slot is overwritten with the Lobatto count when such a grid is chosen.
    d.nsphpts = {50, 110, 194, 302, 434, 590, 974, 1202, 2000};
    if (in.mpinodes.master) {
        out << lstr() << lstr("          ------------------") << lstr("          density functional")
            << lstr("          ------------------");
    }

    // grid atoms: one per class of symmetry-equivalent atoms, the highest-numbered atom of its orbit
    const std::int64_t nat = in.natoms;
    auto basis_name = [&](std::int64_t i) {
        // An atom without an assigned basis has the index 0 and gives an empty name, which the
        // loop below treats like the name "none".
        const std::int64_t t = in.bas->iatbas[std::size_t(i)];
        return t > 0 ? std::string(trim_right(in.bas->basnam[std::size_t(t)])) : std::string();
    };
    bool reported = false;
    sn.nuniq = 0;
    std::vector<bool> gridded(std::size_t(nat + 1), false);
    for (std::int64_t i = 1; i <= nat; ++i) {
        // A charge below 0.1 marks a dummy atom. Without a basis it gets no grid and belongs to no
        // class; with one it is kept like a real atom and sets dummygrid.
        if (in.charge[i - 1] < 0.1) {
            std::string name = basis_name(i);
            adjust_left(name);
            if (name.empty() || name == "none") {
                sn.irepnuc[std::size_t(i - 1)] = 0; // in no class of grid atoms
                if (!reported) out << lstr(" found dummy atom(s) without basis: neglected for dft");
                reported = true;
                continue;
            }
            d.dummygrid = true;
        }
        gridded[std::size_t(i)] = true;
        // For now each atom represents itself; the second pass replaces this by the representative
        // of its class.
        sn.irepnuc[std::size_t(i - 1)] = i;
        // An atom stays the representative only if no operation moves it to a higher number. In
        // water with oxygen 1 and equivalent hydrogens 2 and 3, atom 1 maps onto itself, atom 2 is
        // dropped because it reaches 3, and atom 3 stays, so iuniq holds 1 and 3.
        bool rep = true;
        for (std::int64_t k = 1; k <= sn.ntrans; ++k)
            if (sn.image(i, k) > i) rep = false;
        if (rep) sn.iuniq[std::size_t(sn.nuniq++)] = i;
    }
    // Second pass: collects the atoms that each representative reaches. In the water example
    // irepnuc becomes 1, 3, 3 and norbit 1, 2.
    for (std::int64_t u = 1; u <= sn.nuniq; ++u) {
        const std::int64_t a = sn.iuniq[std::size_t(u - 1)];
        std::int64_t count = 0;
        for (std::int64_t b = 1; b <= nat; ++b) {
            bool member = false;
            // Ends at the first operation that reaches b, so an atom reached by several operations
            // is counted once.
            for (std::int64_t k = 1; k <= sn.ntrans && !member; ++k)
                member = sn.image(a, k) == b;
            if (member) {
                ++count;
                sn.irepnuc[std::size_t(b - 1)] = a;
            }
        }
        sn.norbit[std::size_t(u - 1)] = count;
    }
    d.ngrdat = sn.nuniq;

    // per-element radius tables (index = nuclear charge)
    for (auto& t : d.radtab)
        t.assign(bsrad_elements + 1, 0.0);
    // The tables have one slot more than there are elements, so that the charge can serve as
    // index; the offset of 1 puts the first element into slot 1.
    bsrad(bsrad_elements, d.radtab[0].data() + 1, d.radtab[1].data() + 1, d.radtab[2].data() + 1,
          d.radtab[3].data() + 1);
    for (std::int64_t z = 1; z <= bsrad_elements; ++z)
        d.radtab[4][std::size_t(z)] = std::sqrt(d.radtab[3][std::size_t(z)]);

    // the input
    gridin_input gi;
    gi.scfconv = in.scfconv;
    gi.program = in.program;
    gi.selector = in.selector;
    gi.parallel = in.mpinodes.parallel;
    gi.donl = in.donl;
    gi.doscnl = in.doscnl;
    gi.unit = open_seq(in.control, {.form = "formatted"});
    gi.file = in.control;
    bool complete = false;
    try {
        complete = gridin(d, gi, out);
    } catch (...) {
        // The unit is handed back before the exception travels on; otherwise it would stay taken
        // for the rest of the run.
        releaseunit(gi.unit);
        throw;
    }
    releaseunit(gi.unit);
    // islochyb is known only after the input has been read, so the program name cannot be checked
    // any earlier.
    if (in.mpinodes.parallel && d.islochyb) {
        const std::string_view p = trim_right(in.program);
        if (p != "halvern" && p != "halslope" && p != "grad")
            quit("ERROR: Parallel local hybrids only implemented for 'halvern', 'halslope', 'grad'.");
    }
    if (in.mpinodes.parallel && in.mpinodes.nprocs > 1) gridbcast(d, in.mpinodes);
    if (!complete) quit("Something strange happend in gridin.");

    type_grdatoms::allocate_grdatom(bsrad_elements, 0, nullptr, 0, ga);
    // ga counts elements from 0 and radtab from 1, hence the two indices. The copy is made after
    // gridin so that ga also receives changed xi values.
    for (std::int64_t z = 1; z <= bsrad_elements; ++z) {
        const std::size_t k = std::size_t(z), e = std::size_t(z - 1);
        ga.scale1[e] = d.radtab[0][k], ga.scale2[e] = d.radtab[1][k], ga.scale3[e] = d.radtab[2][k];
        ga.bsradii[e] = d.radtab[3][k], ga.sizeradii[e] = d.radtab[4][k];
    }

    // spherical grids
    if (d.gridsize == 8 || d.gridsize == 9) d.lobatto = true;
    // Size 8 is a fixed Lobatto grid and overrides ntheta and nphi from the input. Size 9 takes
    // both from the input, so a zero in either, the default, ends the run.
    if (d.gridsize == 8) d.ntheta = 25, d.nphi = 48;
    if (d.gridsize == 9 && (d.ntheta == 0 || d.nphi == 0)) quit("no lobatto specification");
    std::int64_t nlob = 0;
    if (d.lobatto) {
        // Called without an array to obtain just the number of points, which is checked before
        // anything is stored.
        lbtgrd(nullptr, 0, d.ntheta, d.nphi, nlob);
        if (nlob > 2000)
            quit("lobatto grid too large: ntheta " + std::to_string(d.ntheta) + " and nphi " +
                 std::to_string(d.nphi) +
                 (nlob == std::numeric_limits<std::int64_t>::max() ? " give more points than an integer counts"
                                                                   : " give " + std::to_string(nlob) + " points") +
                 " on the sphere, more than 2000");
    }
    // Sizes up to 7 select a slot of nsphpts directly. 8 and 9 are set to 0 here and moved to slot
    // 8 in the Lobatto branch below.
    std::int64_t isize = d.gridsize <= 7 ? d.gridsize : 0;
    if (d.mgrid) out << lstr("iterations will be done with small grid") << lstr();
    if (d.lobatto) {
        out << lstr("spherical integration : Lobatto(theta) X phi");
        isize = 8;
        d.nsphpts[8] = nlob;
    } else {
        out << lstr("spherical integration : Lebedev's spherical grid");
    }
    if (isize < 0 || isize > 8) quit("unknown spherical grid");
    out << lstr("spherical gridsize    :", isize) << lstr("   i.e. gridpoints    :", d.nsphpts[std::size_t(isize)]);
    const bool nl = in.donl || in.doscnl;
    if (nl) {
        if (d.nlgridsize > 8) quit("unknown spherical NL grid");
        out << lstr("spherical gridsize(NL):", d.nlgridsize)
            << lstr("   i.e. gridpoints(NL):", d.nsphpts[std::size_t(d.nlgridsize)]);
        // The nonlocal grid may be as large as the main grid but not larger: the default
        // nlgridsize 2 fits gridsize 3, while m4 needs at least gridsize 4.
        if (d.gridsize < d.nlgridsize) quit("ERROR:NL grid is larger than DFT grid");
    }

    // radial sizes
    const bool derived = d.radsize == -9;
    // Size 3 gives radsize 3, size 4 gives 6. The clamp lets sizes below 1 use the entry of size
    // 1.
    if (derived) d.radsize = radsize_of[std::clamp<std::int64_t>(d.gridsize, 1, 9)];
    const std::int64_t nlradsize = radsize_of[std::clamp<std::int64_t>(d.nlgridsize, 1, 9)];
    if (!d.rmapset && d.diffuse >= 1 && d.diffuse <= 10) {
        // Only a derived size grows: gridsize 3 with diffuse 2 gives 3 + 2 = 5. A radsize from the
        // input is taken as it stands.
        if (derived) d.radsize += d.diffuse;
        // Diffuse grids, like those with rmap below, keep all points on every shell, so the
        // reduced count for the inner shells does not apply to them.
        d.fullshell = 1;
    } else if (!d.rmapset && d.diffuse == 0) {
        out << lstr("value for diffuse not defined");
    } else if (d.rmapset) {
        d.fullshell = 1;
    }
    // Maps gridtype to the pair of radial rule and scaling. The default gridtype 3 has no case of
    // its own and shares the last branch with every number not listed.
    switch (d.gridtype) {
    case 1: d.radtyp = 2, d.radpar = 1; break;
    case 2: d.radtyp = 2, d.radpar = 3; break;
    case 4: d.radtyp = 3, d.radpar = 5; break;
    case 5: d.radtyp = 2, d.radpar = 8; break;
    case 6: d.radtyp = 2, d.radpar = 9; break;
    default: d.radtyp = 2, d.radpar = 7; break;
    }
    out << fstr("(a,i2,a)", " radial integration    : Chebyshev 2nd kind (scaling", d.gridtype, ")");
    const double dfac = diffuse_factor[std::clamp<std::int64_t>(d.diffuse, 0, 10)];
    if (!d.rmapset) {
        if (d.diffuse < 1) {
            out << lstr("radial gridsize       :", d.radsize);
            if (nl) out << lstr("radial gridsize(NL)   :", nlradsize);
        } else {
            out << lstr("DIFFUSE GRIDS switched on:");
            if (derived) {
                out << fstr("(4x,a,i2,a5,i3,a,f7.4)", "radial gridsize plus", d.diffuse, " --> ", d.radsize,
                            ", rho scaled by", dfac);
            } else {
                out << fstr("(4x,a,i3,a,f7.4)", "radial gridsize ", d.radsize, ", rho scaled by", dfac);
            }
        }
    } else {
        out << lstr("DIFFUSE GRIDS switched on:")
            << fstr("(4x,a,i3,a,f7.4)", "radial gridsize ", d.radsize, ", rho scaled by", d.rmap);
    }

    // Without a functional, $dft falls back to b-p. The senex selectors skip this, so nfun may
    // stay 0 for them.
    if (d.nfun == 0 && in.selector == 0) {
        out << lstr();
        d.functional = "b-p";
        funnam(d.functional, d, true, out);
        out << lstr();
    }
    d.mgriduse = d.mgrid && d.gridsize != 0;
    out << lstr("integration cells     :", d.ngrdat) << lstr("partition function    : becke")
        << lstr("partition sharpness   :", d.nkk) << lstr();
    if (d.dummygrid) out << lstr(" found dummy atom(s) with basis: included in dft");

    // per grid atom
    const std::size_t na = std::size_t(std::max<std::int64_t>(nat, 1));
    // Sized by the number of atoms, at least one, although only the first ngrdat entries are
    // filled; the rest remain zero.
    d.nrad.assign(na, 0), d.isph.assign(na, 0), d.npts.assign(na, 0), d.rscal.assign(na, 0.0);
    d.nlnrad.assign(na, 0), d.nlisph.assign(na, 0);
    d.ntotpts = d.maxpts = 0;
    std::int64_t fulltotal = 0;
    double largest_atom = 0.0;
    // Adds shells by row of the periodic table, so heavier atoms get a finer radial grid at the
    // same radsize.
    auto addend = [](std::int64_t z) -> std::int64_t {
        if (z <= 2) return 15;
        if (z <= 10) return 20;
        if (z <= 18) return 25;
        if (z <= 36) return 35;
        if (z <= 54) return 40;
        return 45;
    };
    for (std::int64_t j = 1; j <= d.ngrdat; ++j) {
        const std::size_t e = std::size_t(j - 1);
        const std::int64_t u = sn.iuniq[e];
        // The element comes from the first two characters of the basis name and not from the
        // charge, so a dummy atom with a carbon basis gets a carbon grid. nuchar works on a copy
        // because sym is still needed for the messages.
        std::string sym = pad_to(basis_name(u), 2).substr(0, 2);
        std::string folded = sym;
        const std::int64_t z = nuchar(folded);
        if (z >= 104) quit("no grid for atoms heavier than Lr");
        // a label that names no element has no radius in any table: the same stop as a missing radius
        if (z < 1) {
            out << lstr("no grid for " + sym);
            quit("fatal error in grinp.");
        }
        // At radsize 3 hydrogen gets 15 + 15 = 30 shells and carbon 15 + 20 = 35. With atomrad the
        // charge enters directly: carbon gets 15 + 15 + 6 = 36, and lithium counts as 5 and gets
        // 35. Hydrogen and helium are not affected by atomrad.
        d.nrad[e] = d.atomrad && z > 2 ? 5 * d.radsize + 15 + std::max<std::int64_t>(5, z) : 5 * d.radsize + addend(z);
        // Hydrogen uses the next smaller sphere below gridsize 6: at gridsize 3 it has 194 points
        // where the other atoms have 302. The max keeps the index from going below 0.
        d.isph[e] = z == 1 && d.gridsize < 6 ? std::max<std::int64_t>(isize - 1, 0) : isize;
        const double xi = d.radtab[2][std::size_t(z)];
        // Starts from xi, which gridtypes 3 and 4 keep; types 1 and 2 take their own tables, and 5
        // and 6 stretch xi by fixed factors.
        double r = xi;
        if (d.gridtype == 1) r = d.radtab[0][std::size_t(z)];
        if (d.gridtype == 2) r = d.radtab[1][std::size_t(z)];
        if (d.gridtype == 5) r = 1.6 * xi;
        if (d.gridtype == 6) r = 1.2 * xi;
        // rmap applies to every gridtype and takes the place of the diffuse factor, which in turn
        // leaves gridtypes 4, 5 and 6 alone.
        if (d.rmapset) {
            r *= d.rmap;
        } else if (d.diffuse >= 1 && d.gridtype != 4 && d.gridtype != 5 && d.gridtype != 6) {
            r *= dfac;
        }
        d.rscal[e] = r;
        if (nl) {
            // Same rules as for the main grid, but with the nonlocal sizes and without the
            // additions for atomrad and diffuse.
            d.nlnrad[e] = 5 * nlradsize + addend(z);
            d.nlisph[e] = z == 1 && d.nlgridsize < 6 ? std::max<std::int64_t>(d.nlgridsize - 1, 0) : d.nlgridsize;
        }
        if (d.dftdebug >= 2) {
            out << fstr("(a,i4,2x,a,f10.5,2x,a,i5)", "no.", j, "scaled rho", d.rscal[e], "radial gridpoints",
                        d.nrad[e]);
        }
        // An element whose table entry is still 0 ends here, as does one that a small rmap has
        // shrunk too far; the second message appears only if rmap was given.
        if (d.rscal[e] <= 0.2) {
            out << lstr("no grid for " + sym);
            if (d.rmapset)
                out << lstr("rmap", d.rmap, "scales the radial grid of " + std::string(trim_right(sym)) + " to", d.rscal[e],
                            "- not above 0.2");
            quit("fatal error in grinp.");
        }
        const std::int64_t nsph = d.nsphpts[std::size_t(d.isph[e])];
        if (d.fullshell == 1) {
            d.npts[e] = d.nrad[e] * nsph;
        } else {
            // The inner third of the shells carries 26 points, the shells up to the half 50 or
            // 110, and the rest the full sphere. Carbon at gridsize 3 has 35 shells, split into
            // 11, 6 and 18: 26*11 + 110*6 + 302*18 = 6382 points, against 35*302 = 10570 with full
            // shells. nouter takes the remainder, so no shell is lost in the integer divisions.
            const std::int64_t ninner = d.nrad[e] / 3, nmiddle = d.nrad[e] / 2 - ninner;
            const std::int64_t nouter = d.nrad[e] - ninner - nmiddle;
            d.npts[e] = 26 * ninner + (d.isph[e] < 2 ? 50 : 110) * nmiddle + nsph * nouter;
        }
        fulltotal += d.nrad[e] * nsph;
        d.ntotpts += d.npts[e];
        d.maxpts = std::max(d.maxpts, d.npts[e]);
        // The largest atom stands for all of them in the memory request below. Two grid atoms of
        // up to 10570 points ask for 2 * 10570 * 40 = 845600 bytes.
        largest_atom = std::max(largest_atom, double(d.nrad[e]) * double(nsph));
    }
    // The molecular grid keeps room for the full shells of every grid atom: three coordinates, a weight and
    // the ordering key of each point.
    require_memory("$dft radsize " + std::to_string(d.radsize) + ": the integration grid of " +
                       std::to_string(d.ngrdat) + " atoms of up to " + std::to_string(std::int64_t(largest_atom)) + " points",
                   5.0 * 8.0 * double(d.ngrdat) * largest_atom);
    if (d.atomrad) out << lstr("grids with increased radial size are used");
    if (d.dftdebug >= 2) {
        out << lstr("overall gridpoints (full shells)    :", fulltotal)
            << lstr("overall gridpoints (reduced inside) :", d.ntotpts);
    }
    if (d.weightder) out << lstr() << lstr("Derivatives of quadrature weights will be included") << lstr();
    if (d.dftdebug >= 2 && d.diffuse > 0) {
        out << lstr("No. of atomic grid points (without symmetry reduction)");
        for (std::int64_t j = 1; j <= d.ngrdat; ++j)
            out << lstr(j, d.npts[std::size_t(j - 1)]);
    }
}

// Walks through $dft for the functional alone, without setting any grid defaults, and fills d
// through funnam on the way. Returns the text of the last functional read, or an empty string when
// the group is missing or names none.
std::string get_functional(dftpar& d, const std::string& control, const mpiparam& mpinodes, bool print,
                           std::ostream& out) {
    (void)mpinodes;
    std::string name;
    std::int64_t unit = open_seq(control, {.form = "formatted"});
    std::string line(1024, ' ');
    std::int64_t ipos = 0;
    getstr(unit, 1, ipos, line, "$dft");
    if (ipos < 1) {
        missing_dft_note(out);
        releaseunit(unit);
        return name;
    }
    // Done once before the loop and not per line, since xcfun and libxc definitions may extend
    // over several lines.
    xcfun::reset_handle(d);
    std::string cur = std::string(trim_right(line.substr(std::size_t(ipos - 1) + 4)));
    wisch(cur);
    try {
        for (;;) {
            bool go_on = true;
            if (read_functional_line(cur, d, print, name, out, control)) {
                name = std::string(trim_right(name));
                // An ordinary functional ends the search. After an xcfun or libxc line the loop
                // goes on, because further lines can add to the definition.
                go_on = has(cur, "xcfun") || has(cur, "libxc");
            }
            if (!go_on) break;
            if (!next_group_line(unit, cur, "Could not reading data group $dft properly!")) break;
        }
    } catch (...) {
        releaseunit(unit);
        throw;
    }
    releaseunit(unit);
    return name;
}

// Looks up one integer entry of $pardft. status is 1 only when the group is missing; a group
// without the entry gives status 0 and leaves value as it was. The caller must therefore set value
// beforehand and be able to recognise that it did not change.
void rpardf(const std::string& control, const mpiparam& mpinodes, std::string_view entry, std::int64_t echo,
            std::int64_t& value, std::int64_t& status, std::ostream& out) {
    (void)mpinodes;
    status = 0;
    const std::string_view key = trim_right(entry);
    std::int64_t unit = open_seq(control, {.form = "formatted"});
    std::string line(1024, ' ');
    std::int64_t ipos = 0;
    getstr(unit, 1, ipos, line, "$pardft");
    if (ipos < 1) {
        status = 1;
        out << fstr("(/,2a,/,a,/)", " <rpardf> : input of entry ", key, "           from data group '$pardft' failed !")
            << fstr("(5x,a30)", "Default values taken");
        releaseunit(unit);
        return;
    }
    // 7 is the length of "$pardft"; the rest of that line is searched like any other.
    std::string cur = line.substr(std::size_t(ipos - 1) + 7);
    for (;;) {
        wisch(cur);
        if (echo == 1) out << fstr("(a80)", pad_to(cur, 80));
        const bool skip = cur.empty() || cur[0] == '#' || cur[0] == ' ';
        // The next group name ends the search. Blank and comment lines were sorted out first, so
        // cur[0] is not read from an empty string.
        if (!skip && cur[0] == '$' && !has(cur, "$pardft")) break;
        // The loop goes on after a hit, so the last line with the entry decides.
        if (!skip && has(cur, key)) {
            std::int64_t v = 0;
            if (int_after(cur, key, v, number_domain::integer(), number_place("$pardft", control, cur))) {
                value = v;
            } else {
                out << lstr("$pardft input failure !");
            }
        }
        // The end of the file and a read error are treated alike here: the search ends and the
        // value found so far is kept.
        if (read_line(unit, cur) != 0) break;
    }
    out << fstr("(/,3a,i10)", " input from group '$pardft' : ", key, "=", value);
    releaseunit(unit);
}

// Reads tasksize and memdiv with two separate passes over $pardft. Both are set to 0 first so that
// a missing entry can be recognised.
void pdfinp(const std::string& control, const mpiparam& mpinodes, std::int64_t echo, std::int64_t& memdiv,
            std::int64_t& tasksize, std::ostream& out) {
    std::int64_t status = 0;
    tasksize = 0;
    rpardf(control, mpinodes, "tasksize", echo, tasksize, status, out);
    // The 0 covers a group that exists but has no tasksize, which rpardf reports with status 0. A
    // tasksize of 0 in the input therefore also becomes 1000.
    if (status != 0 || tasksize == 0) tasksize = 1000;
    memdiv = 0;
    rpardf(control, mpinodes, "memdiv", echo, memdiv, status, out);
    if (status != 0) memdiv = 0;
    // Only the notice is written here; memdiv goes back to the caller unchanged.
    if (status == 0 && memdiv == 1) {
        static constexpr std::string_view notice[] = {
            "   routine PDFINP:", "     allocated storage for gridpoints and weights",
            "     is smaller than in a sequential calculation ", "",
            "     Dynamical distr. of DFT tasks switched off  ", "     in 2-nd to n-th iteration of ORVEX", "",
            "     THIS IS ONLY SENSIBLE ON A PARALLEL MACHINE ", "     WITH EXCLUSIVE USE OF n NODES FOR YOUR RUN !"};
        for (std::string_view l : notice)
            out << lstr(pad_to(l, 49));
    }
}

} // namespace qx

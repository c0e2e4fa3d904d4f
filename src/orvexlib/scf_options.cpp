/*
 * Gathers the options of an SCF run from the control file, shares them among the processes and
 * prints what was chosen. scfopt first puts defaults in place; the master then runs read_options,
 * which finds each group with lookup and hands the two longer ones to read_scfdiis and
 * read_scfdebug. Broadcasts carry the result to the other processes before the DIIS and
 * convergence lines are printed. The difference-density settings travel in a record of their own,
 * which report_diffden corrects. scfopt sets the count in that record anew, so fde_scf_check,
 * which may fix it at 1, has to run afterwards.
 */
#include "orvexlib/scf_options.hpp"

#include "pdummylib/smpi.hpp"
#include "utilib/control_file.hpp"
#include "utilib/file_utils.hpp"
#include "utilib/finite_numbers.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/quit.hpp"
#include "utilib/strings.hpp"
#include "utilib/text.hpp"

#include <cmath>

namespace qx {

namespace {

constexpr std::size_t line_len = 80;
constexpr std::int64_t group_name_end = 9; // words of a group start after an eight-character name

void out(std::string_view s) {
    fio::write_text(6, s);
}

bool contains(std::string_view text, std::string_view sub) {
    return text.find(sub) != std::string_view::npos;
}

// Looks group up from the top of the control file. line receives the first line holding it, rest the
// text after the name up to column 80, blank-padded to 80.
bool lookup(std::int64_t unit, std::string_view group, std::string& line, std::string& rest) {
    line.assign(line_len, ' ');
    std::int64_t ipos = 0;
    getstr(unit, 1, ipos, line, group);
    if (ipos < 1) return false;
    // ipos counts columns from 1, and the sum is the 0-based index just behind the name: "$extol"
    // in column 1 gives 0 + 6 = 6, so rest starts with column 7. The minimum keeps substr within
    // the line.
    const std::size_t after = std::min(line.size(), std::size_t(ipos - 1) + group.size());
    rest = pad_to(std::string_view(line).substr(after), line_len);
    return true;
}

// The first word of text as a number of the field's domain, through the common word reader; false when
// none was read (value then stays). A word that is no number of the field's kind keeps the value with the
// word reader's warning, as does NaN or 1e999 where an integer is read: such a word is no integer. In a
// real field NaN, an infinity or 1e999 stops the run, and so does any number outside the field's domain.
bool first_number(std::string text, std::int64_t& value, const number_domain& d, std::string_view field,
                  std::string_view where) {
    std::int64_t nlen = 0, v = 0;
    rdintg(text, v, 1, nlen, d, field, where);
    if (nlen <= 0) return false;
    value = v;
    return true;
}
bool first_number(std::string text, double& value, const number_domain& d, std::string_view field,
                  std::string_view where) {
    std::int64_t nlen = 0;
    double v = 0.0;
    rdreal(text, v, 1, nlen, d, field, where);
    if (nlen <= 0) return false;
    value = v;
    return true;
}

// The text of line after column iend (the number that follows a word, '=' allowed between).
std::string after_word(const std::string& line, std::int64_t iend) {
    // A word's last column, counted from 1, is also the 0-based index of the character behind it,
    // so iend needs no correction. A word that ends in the last column leaves an empty rest, which
    // is padded to blanks.
    return pad_to(std::string_view(line).substr(std::min(line.size(), std::size_t(iend))), line_len);
}

// Corrects dd.nlin as well as reporting it, so it has to run before the broadcast. With maxlin 20,
// a requested -3 or 25 becomes 20, a requested 20 is confirmed, and 5 is kept with a notice.
// Without a request nlin is taken as it stands.
void report_diffden(bool given, diffden_settings& dd) {
    // the report opens with an empty list-directed line, one blank as every such line
    std::string s = lstr();
    if (dd.nlin == 0) {
        if (given) {
            s += lstr("  At the request of the user,");
            s += lstr("  difference densities algorithm has been switched off!");
            s += lstr("  This could reduce performance!");
        }
        out(s);
        return;
    }
    s += lstr("  Difference densities algorithm switched on.");
    if (given) {
        if (dd.nlin < 0) {
            s += lstr(" Notice: The user requested a negative number of linear combinations, "
                      "which is not useful. Switching to default value.");
            dd.nlin = dd.maxlin;
        } else if (dd.nlin > dd.maxlin) {
            s += lstr(" Notice: The user requested a number of linear combinations "
                      "that is not possible. Switching to default value.");
            dd.nlin = dd.maxlin;
        } else if (dd.nlin == dd.maxlin) {
            s += lstr("  (At the request of the user!)");
        } else {
            s += lstr("  Notice: At the request of the user the (optimal?!?) maximal number of");
            s += lstr("  linear combinations has been changed!");
        }
    }
    s += lstr("  The maximal number of linear combinations of");
    s += lstr("  difference densities is", dd.nlin, ".");
    out(s);
}

// Words of $scfdiis, which may continue over several lines.
void read_scfdiis(std::int64_t unit, std::string_view control, std::string line, bool ldft,
                  scf_options& opt) {
    // The name fills columns 1 to 8, so the search for the first word starts behind column 9. line
    // is a private copy because bonmot overwrites it with each continuation line.
    std::int64_t istart = 0, ibeg = 0, iend = group_name_end;
    auto where = [&] { return number_place("$scfdiis", control, line); };
    bool maxiter_given = false, thrd_given = false;
    // Columns count from 1 and both ends belong to the word: ibeg 11 and iend 16 give substr(10,
    // 6). Call it only after iend has been found to be at least 1, since ibeg is 0 when the group
    // has ended.
    auto word = [&] { return line.substr(std::size_t(ibeg - 1), std::size_t(iend - ibeg + 1)); };
    for (;;) {
        bonmot(line, istart, ibeg, iend, unit, 0);
        if (iend < 1) return;
        const std::string w = word();
        if (contains(w, "errvec")) {
            bonmot(line, istart, ibeg, iend, unit, 0);
            if (iend < 1) return;
            const std::string kind = word();
            if (contains(kind, "dF")) quit("Pulay dF not supported anymore");
            if (contains(kind, "SDF") || contains(kind, "FDS")) {
                opt.errvec = -1;
            } else if (contains(kind, "none")) {
                opt.errvec = 0;
            } else if (contains(kind, "sFDs")) {
                opt.errvec = 1;
                // sFDs brings its own defaults, but a value given earlier in the group stays, and
                // one given later overwrites them, so valid values may stand before or after
                // errvec. A rejected maxiter does not count as given.
                if (!maxiter_given) opt.maxiter = ldft ? 5 : 6;
                if (!thrd_given) opt.thrd = 0.3;
                opt.prediag = true;
            } else {
                out(fstr("(1x,a)", "Warning: Incomprehensible specificationfor DIIS, default assumed"));
                opt.errvec = -1;
            }
        } else if (contains(w, "maxiter")) {
            std::int64_t value = 0;
            first_number(after_word(line, iend), value, number_domain::integer(), "maxiter", where());
            // Only 2 to 9 is accepted. Anything else leaves opt.maxiter as it is, so 12 in a DFT
            // run without sFDs keeps 4.
            if (value >= 2 && value <= 9) {
                opt.maxiter = value;
                maxiter_given = true;
            } else {
                out(fstr("(1x,a,i5,a)", "Warning: Maxiter changed from", opt.maxiter, "to default"));
            }
        } else if (contains(w, "debug")) {
            opt.diisdebug = 0;
            first_number(after_word(line, iend), opt.diisdebug, number_domain::integer(), "debug", where());
        } else if (contains(w, "thrd")) {
            // Cleared first, so thrd without a number means 0 and not the previous value.
            opt.thrd = 0.0;
            first_number(after_word(line, iend), opt.thrd, number_domain::non_negative(), "thrd", where());
            thrd_given = true;
        } else if (contains(w, "qscal")) {
            opt.qscal = 0.0;
            first_number(after_word(line, iend), opt.qscal, number_domain::positive(), "qscal", where());
        }
    }
}

// $scfdebug: one keyword (density, vectors or debug) with an optional level per line, from the rest of
// the group line on until the next group.
void read_scfdebug(std::int64_t unit, std::string_view control, const std::string& line,
                   const std::string& rest, scf_options& opt) {
    const std::int64_t asked = nstr(line, "?", std::int64_t(line.size()), 1);
    std::string text = rest;
    wisch(text);
    // Level 1 is set first, so a keyword alone switches its output on. The first width characters
    // are blanked to keep the keyword out of the number search: "density 2" becomes blanks
    // followed by 2 and gives level 2.
    auto level = [&](std::int64_t& target, std::size_t width, std::string_view field) {
        target = 1;
        std::string t = text;
        t.replace(0, std::min(width, t.size()), std::min(width, t.size()), ' ');
        first_number(t, target, number_domain::integer(), field, number_place("$scfdebug", control, text));
    };
    // The rest of the group line is handled like any further line. A line starting with '$' or a
    // failed read ends the group, and one starting with '#' is passed over. Only one keyword
    // counts per line, tested in the order density, vectors, debug.
    while (text.empty() || text[0] != '$') {
        if (text.empty() || text[0] != '#') {
            if (contains(text, "density"))
                level(opt.dendebug, 7, "density");
            else if (contains(text, "vectors"))
                level(opt.modebug, 7, "vectors");
            else if (contains(text, "debug"))
                level(opt.debug, 5, "debug");
        }
        std::string buf;
        if (fio::read_line(unit, buf, line_len) != 0) break;
        text = buf;
        wisch(text);
    }
    if (asked < 1) return;
    std::string s = fstr("(/,a)", " ORVEX DEBUG OPTION read in from $scfdebug :");
    if (opt.modebug > 0) s += lstr(" ouput of scf mo''s in each iteration");
    if (opt.dendebug > 0) s += lstr(" ouput of difference density stuff");
    if (opt.debug > 0) s += lstr(" multiple debug ouput initiated");
    out(s);
}

void broadcast(const mpiparam& p, std::int64_t& v) {
    smpi::smpi_bcast_0d_integer(v, 0, p);
}
void broadcast(const mpiparam& p, double& v) {
    smpi::smpi_bcast_0d_real8(v, 0, p);
}
void broadcast(const mpiparam& p, bool& v) {
    // The broadcast works on a logical8, so the flag goes through a local copy and is turned back
    // into a bool afterwards.
    smpi::logical8 l = v ? mpi::ltrue : mpi::lfalse;
    smpi::smpi_bcast_0d_logical(l, 0, p);
    v = l != mpi::lfalse;
}
void broadcast(const mpiparam& p, std::string& v) {
    smpi::smpi_bcast_0d_character(v, 0, p);
}

// Broadcasts match up by their order, so all processes have to run this same list. An option that
// read_options sets must also be added here, or the processes other than the master would keep its
// default.
void broadcast_all(const mpiparam& p, diffden_settings& dd, scf_options& o) {
    broadcast(p, o.maxscfit);
    broadcast(p, dd.nlin);
    broadcast(p, o.firstorder);
    broadcast(p, o.mofmtout);
    broadcast(p, o.moprint);
    broadcast(p, o.errvec);
    broadcast(p, o.maxiter);
    broadcast(p, o.diisdebug);
    broadcast(p, o.thrd);
    broadcast(p, o.qscal);
    broadcast(p, o.prediag);
    broadcast(p, o.lastdiag);
    broadcast(p, o.extol);
    broadcast(p, o.modebug);
    broadcast(p, o.dendebug);
    broadcast(p, o.debug);
}

void read_options(std::string_view control, bool ldft, std::string_view mofmt, const vcontrol& keywords,
                  diffden_settings& dd, scf_options& opt) {
    if (keywords.scfiterlimit.isread) opt.maxscfit = keywords.scfiterlimit.value;

    file_utils::open_options oo;
    oo.form = "formatted";
    oo.status = "old";
    std::int64_t unit = file_utils::open_seq(trim_right(control), oo);
    std::string line, rest;

    if (lookup(unit, "$firstorder", line, rest)) opt.firstorder = contains(rest, " iterate") ? -1 : 1;

    bool given = false;
    if (lookup(unit, "$scfdenapproxl", line, rest))
        // any whole number: report_diffden names a negative or too large count and takes the default
        given = first_number(rest, dd.nlin, number_domain::integer(), "$scfdenapproxl",
                             number_place("$scfdenapproxl", control, line));
    report_diffden(given, dd);

    if (lookup(unit, "$mo output format", line, rest)) {
        wisch(rest);
        // Only the first 32 characters are judged, and they must open with '(' and end with ')'.
        // "(4d20.14)" is kept with its 9 characters; a longer format whose closing bracket lies
        // beyond the 32nd is rejected and mofmt is used.
        const std::string head = pad_to(rest, 32);
        const std::size_t k = len_trim(head);
        if (k > 0 && head[0] == '(' && head[k - 1] == ')') {
            opt.mofmtout = head.substr(0, k);
            out(fstr("(/,2a,/)", "New output format for MOs: ", pad_to(opt.mofmtout, 32)));
        } else {
            out(fstr("(/,2a,/)", "Cannot interpret format information in ", rest));
            opt.mofmtout = std::string(trim_right(mofmt));
        }
    }

    if (lookup(unit, "$moprint", line, rest)) opt.moprint = true;
    if (lookup(unit, "$scfdiis", line, rest)) read_scfdiis(unit, control, line, ldft, opt);

    // Has to follow $scfdiis: sFDs may already have set prediag, and this group has the last word,
    // "none" switching it off again.
    if (lookup(unit, "$prediag", line, rest)) {
        opt.prediag = true;
        std::int64_t istart = 0, ibeg = 0, iend = group_name_end;
        bonmot(line, istart, ibeg, iend, unit, 0);
        // Without the test on iend, a group with no word would leave ibeg at 0 and the start of
        // substr would wrap to a huge value.
        if (iend >= 1 && contains(line.substr(std::size_t(ibeg - 1), std::size_t(iend - ibeg + 1)), "none"))
            opt.prediag = false;
    }

    if (lookup(unit, "$lastdiag", line, rest)) opt.lastdiag = true;
    if (opt.lastdiag)
        out(fstr("(/,2a,/)", "Diagonalization of Fock matrix in last ", "SCF iteration activated ..."));

    if (lookup(unit, "$scforbitalorder", line, rest)) {
        std::int64_t order = 0;
        if (contains(rest, " off")) order = 1;
        if (contains(rest, " full")) order = -1;
        if (order == 1) out(fstr("(/,a)", " scf orbitals will not be ordered according to energy"));
        if (order == -1)
            out(fstr("(/,a)", " scf orbitals will be FULLY ordered according to energy for each irrep"));
    }

    if (lookup(unit, "$extol", line, rest)) {
        double x = 0.0;
        // For x = 2 the printed factor is 10^-2 and extol becomes 2 ln 10, about 4.605. If no
        // number is read, extol keeps 0 and is still printed below.
        if (first_number(rest, x, scf_extol.accepted(), scf_extol.name, number_place("$extol", control, line))) {
            out(fstr("(a,1p,g9.2)",
                     "Default threshold for exact HF exchange changed by factor: ", std::pow(10.0, -x)));
            opt.extol = x * std::log(10.0);
        }
        out(lstr("extol = ", opt.extol));
    }

    if (lookup(unit, "$scfdebug", line, rest)) read_scfdebug(unit, control, line, rest, opt);

    file_utils::releaseunit(unit);
}

} // namespace

diffden_settings& electronic_diffden() {
    static diffden_settings record;
    return record;
}
diffden_settings& nuclear_diffden() {
    static diffden_settings record;
    return record;
}

// The order of the tests decides the outcome: several processes stop even a Hartree-Fock run,
// while Hartree-Fock returns before the meta-GGA and hybrid tests and so leaves dd.nlin alone.
void fde_scf_check(std::int64_t ifde, bool parallel, bool ldft, bool mgga, bool hybrid,
                   diffden_settings& dd) {
    if (ifde < 1) return;
    if (parallel) quit("MPI-Parallel FDE not yet implemented");
    if (!ldft) {
        out(lstr("WARNING! FDE cannot be done with Hartree-Fock !"));
        out(lstr("... running without Kinetic component"));
        return;
    }
    if (mgga) quit("FDE with meta-GGA not yet tested");
    if (hybrid) {
        dd.nlin = 1;
        out(lstr("FDE with hybrid-DFT fix $scfdenapproxl 1"));
    }
}

// Tries the rest of the current line first and reads on only when it holds no further word. iend
// carries the position from one call to the next, so callers pass it back unchanged to get the
// following word.
void bonmot(std::string& line, std::int64_t& istart, std::int64_t& ibeg, std::int64_t& iend,
            std::int64_t unit, std::int64_t debug) {
    auto found = [&] {
        if (debug == 1)
            out(lstr("zeile(istart:iend)=",
                     line.substr(std::size_t(ibeg - 1), std::size_t(iend - ibeg + 1))));
    };
    istart = iend;
    std::int64_t b = 0, e = 0;
    nextwd(line, istart, b, e);
    if (b > 0) {
        ibeg = b;
        iend = e;
        return found();
    }
    ibeg = 0;
    iend = -1;
    for (;;) {
        std::string buf;
        if (fio::read_line(unit, buf, line.size()) != 0) return;
        line = buf;
        if (debug == 1) out(fstr("(2a)", "zeile=", line));
        iend = 0;
        // '$' or '#' in column 1 ends the group, whereas a line whose first word starts with '#'
        // further to the right is skipped like a blank one. The line that ended the group stays in
        // line.
        if (line[0] == '$' || line[0] == '#') return;
        nextwd(line, 0, b, e);
        if (b == 0 || line[std::size_t(b - 1)] == '#') continue;
        ibeg = b;
        iend = e;
        return found();
    }
}

void scfopt(std::string_view control, std::int64_t iscfconv, bool ldft, std::string_view mofmt,
            const vcontrol& keywords, const mpiparam& mpinodes, diffden_settings& dd, scf_options& opt) {
    // Saved across the reset, since it is the caller's value, which only $mo output format may
    // replace.
    const std::string mofmtout = opt.mofmtout;
    opt = scf_options{};
    opt.mofmtout = mofmtout;
    opt.maxiter = ldft ? 4 : 5;
    dd.nlin = dd.maxlin;

    if (mpinodes.master) read_options(control, ldft, mofmt, keywords, dd, opt);
    if (mpinodes.nprocs >= 2 || mpinodes.parallel) broadcast_all(mpinodes, dd, opt);

    if (opt.errvec == 0) {
        out(fstr("(/,a,/)", " DIIS convergence acceleration has been switched off"));
    } else {
        std::string s = opt.errvec == 1
                            ? fstr("(/,a)", " DIIS switched on: error vector is S^(-1/2)FDS^(1/2)-transposed")
                            : fstr("(/,a)", " DIIS switched on: error vector is FDS-SDF");
        s += fstr("(a,i3)", " Max. Iterations for DIIS is     : ", opt.maxiter);
        s += fstr("(a)", " DIIS matrix (see manual) ");
        s += fstr("(a,f6.3)", "    Scaling factor of diagonals  : ", opt.qscal);
        s += fstr("(a,f6.3)", "    threshold for scaling factor : ", opt.thrd);
        out(s);
    }
    // iscfconv 7 gives 1e-7 for the total energy and 1e-4 for the one-electron energy, whose limit
    // is 1000 times wider.
    out(fstr("(2(/,a,d12.7),/)", " scf convergence criterion : increment of total energy < ",
             std::pow(10.0, double(-iscfconv)), "                  and increment of one-electron energy < ",
             std::pow(10.0, double(-iscfconv + 3))));
}

} // namespace qx

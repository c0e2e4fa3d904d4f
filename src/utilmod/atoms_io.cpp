/*
 * Parses the $atoms group of a control file into per-atom tables and writes those tables back as
 * text. One parser class serves three dialects, and the entry points ratdat, atodef and atoaux
 * only choose the dialect and whether atom numbers are mapped. An entry is an element symbol,
 * options and an atom list, possibly spread over continuation lines; its atoms are marked in
 * igrpat, receive the entry's values, and are then numbered by the lowest atom of the entry.
 * wratoms relies on that numbering, since it lets one atom speak for its whole group. Nicknames
 * are kept once per list and referred to by index, with slot 0 of the arrays left out of the atom
 * numbering.
 */
#include "utilmod/atoms_io.hpp"

#include "utilib/control_file.hpp"
#include "utilib/file_utils.hpp"
#include "utilib/finite_numbers.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/group_rewrite.hpp"
#include "utilib/index_lists.hpp"
#include "utilib/quantity.hpp"
#include "utilib/quit.hpp"
#include "utilib/strings.hpp"
#include "utilib/text.hpp"

#include <algorithm>
#include <cmath>

namespace qx {

// Gives the arrays natoms + 1 elements, so that atom i sits at index i; a negative n still yields
// one element. Earlier contents are discarded and the nickname counts return to 0.
void atoms_data::prepare(std::int64_t n) {
    natoms = n;
    const auto m = std::size_t(std::max<std::int64_t>(n, 0) + 1);
    igrpat.assign(m, 0);
    for (int k = 0; k < n_name_kinds; ++k) {
        lists[k].names.assign(m, std::string(80, ' '));
        lists[k].count = 0;
        // Outside the ECP list, index -1 means undefined and index 0 means the explicit nickname
        // "none". For ECPs, 0 itself means that no ECP is assigned, so slot 0 holds no name there.
        if (k != int(atoms_kind::ecp)) lists[k].names[0] = pad_to("none", 80);
        index[k].assign(m, k == int(atoms_kind::ecp) ? 0 : -1);
    }
    atchg.assign(m, 0.0);
    atmass.assign(m, 0.0);
    atgyro.assign(m, 0.0);
    ichgset.assign(m, 0);
    imasset.assign(m, 0);
    atiso.assign(m, 0);
    iisoset.assign(m, 0);
    igyroset.assign(m, 0);
    litval.assign(m, 10);
}

namespace {

// The nuclear charge an $atoms entry gives: not negative (0 leaves a ghost atom with its basis), and
// written back into the group in its field, which holds less than 1000 (a larger charge was written as
// asterisks, which the reader refuses; row atoms_charge_beyond_its_field). Water's SCF energies no longer
// fit their printed field at 1e6 (O), and 1e300 ends the SCF late on an infinite residual.
const quantity atoms_charge{.name = "charge", .domain = number_domain::non_negative(), .descriptor = "f12.8"};


// ratdat knows the full option set, atodef four options on lines of up to 1024 columns, and atoaux
// a single keyword chosen by the caller plus litmax.
enum class flavour { ratdat, atodef, atoaux };

// The sign of kind selects the storage: from 0 upwards it indexes nick_ and given_, below 0 its
// negative indexes num_ and numgiven_. The isotope (-3) is the exception for the value, which goes
// to the integer num_i_.
struct option {
    std::string key; // with "="
    int kind;        // name kind, or -1 charge, -2 mass, -3 ncisotope, -4 gyromag
};

// Returns the opening of the warning about a nickname that does not begin with the entry's element
// symbol; take_options appends the nickname and the symbol.
const char* kind_text(int kind) {
    switch (atoms_kind(kind)) {
    case atoms_kind::ecp: return " W A R N I N G : ECP NICKNAME ";
    case atoms_kind::cbas: return " W A R N I N G : CBAS NICKNAME ";
    case atoms_kind::jbas: return " W A R N I N G : JBAS NICKNAME ";
    case atoms_kind::jkbas: return " W A R N I N G : KBAS NICKNAME ";
    case atoms_kind::cabs: return " W A R N I N G : CABS NICKNAME ";
    case atoms_kind::cobas: return " W A R N I N G : COBAS NICKNAME ";
    case atoms_kind::xbas: return " W A R N I N G : XBAS NICKNAME ";
    case atoms_kind::nbas: return " W A R N I N G : NBAS NICKNAME ";
    default: return " W A R N I N G : BASIS SET NICKNAME ";
    }
}

// Meant for one run: construct it, call run, and read the results from the caller's atoms_data,
// ierror and iprlev, which are held by reference. The arguments must therefore outlive the object.
class reader {
public:
    reader(flavour f, std::int64_t& iprlev, std::span<const std::string> atsym, std::string_view cntrl,
           atoms_data& d, std::int64_t& ierror, std::int64_t iout, bool mapon, std::span<const std::int64_t> mapat,
           std::string_view auxkey)
        : f_(f), iprlev_(iprlev), atsym_(atsym), cntrl_(trim_right(cntrl)), d_(d), ierror_(ierror), iout_(iout),
          mapon_(mapon), mapat_(mapat), auxkey_(trim_right(auxkey)),
          len_(f == flavour::atodef ? 1024 : 80) {
        // Keys are located by plain substring search. No key here is contained in another ("jbas="
        // does not occur in "jkbas="), so the search order does not matter; a new key has to keep
        // that property.
        if (f == flavour::ratdat) {
            options_ = {{"basis=", 0},  {"charge=", -1}, {"ecp=", 1},  {"cbas=", 2},  {"jbas=", 3},
                        {"jkbas=", 4},  {"cabs=", 5},    {"cobas=", 6}, {"xbas=", 7}, {"nbas=", 8},
                        {"mass=", -2},  {"ncisotope=", -3}, {"gyromag=", -4}};
        } else if (f == flavour::atodef) {
            options_ = {{"basis=", 0}, {"charge=", -1}, {"ecp=", 1}, {"mass=", -2}};
        } else {
            // The caller's keyword is stored under kind 0, so an auxiliary basis nickname lands in
            // the same list and index table as an orbital basis.
            options_ = {{auxkey_, 0}};
        }
    }

    // Opens the control file, parses it and gives the unit back on both paths. A file that cannot
    // be opened is reported like a missing group, with ierror 1.
    void run() {
        ierror_ = 0;
        unit_ = file_utils::getunit(cntrl_);
        fio::open_spec spec;
        spec.file = cntrl_;
        spec.status = fio::file_status::old_file;
        if (fio::open(unit_, spec) != 0) {
            say(lstr(" data block $atoms is missing ! "));
            ierror_ = 1;
            file_utils::releaseunit(unit_);
            return;
        }
        body();
        file_utils::releaseunit(unit_);
    }

private:
    void say(const std::string& s) { fio::write_text(iout_, s); }
    // The trailing blanks are cut for atodef, whose lines are padded to 1024 columns.
    void say_line(std::string_view s) { say(std::string(f_ == flavour::atodef ? trim_right(s) : s) + "\n"); }
    void say_trim(std::string_view s) { say(std::string(trim_right(s)) + "\n"); }

    // Messages that end the reader with ierror 1; with_line echoes the current line after the message.
    void fail(std::string_view msg, bool with_line) {
        // Only reports and sets ierror_; the caller still has to return to stop the parsing.
        say(lstr(msg));
        if (with_line) say_trim(line_);
        ierror_ = 1;
    }

    // A nonzero read status of whatever kind gives false, which the callers treat as the end of
    // the group.
    bool read(std::string& buf) { return fio::read_line(unit_, buf, len_) == 0; }

    // Counts atoms with igrpat 0, leaving out those marked -1. The main loop in body runs while
    // this is positive, so entries after the last atom has been assigned are not read.
    std::int64_t unassigned() const {
        std::int64_t n = 0;
        for (std::int64_t i = 1; i <= d_.natoms; ++i)
            if (d_.igrpat[std::size_t(i)] == 0) ++n;
        return n;
    }

    // Returns the index of nick, appending it when it is new. Both sides are padded to 80 columns,
    // so "none" matches slot 0. In ratdat an ECP nickname is appended without a search: two
    // entries naming the same ECP get indices 1 and 2, whereas in atodef both get 1.
    std::int64_t lookup(int kind, const std::string& nick) {
        name_list& l = d_.lists[kind];
        const bool ecp = kind == int(atoms_kind::ecp);
        if (!(ecp && f_ == flavour::ratdat))
            for (std::int64_t k = ecp ? 1 : 0; k <= l.count; ++k)
                if (l.names[std::size_t(k)] == nick) return k;
        ++l.count;
        // count is the last used index rather than the size, because slot 0 is reserved; the list
        // may outgrow natoms + 1.
        if (std::size_t(l.count) >= l.names.size()) l.names.resize(std::size_t(l.count) + 1, std::string(80, ' '));
        l.names[std::size_t(l.count)] = nick;
        return l.count;
    }

    // Claims atom n for the current entry with the provisional value -1. An atom that already has
    // a nonzero value keeps it, and also causes a warning when it is listed twice within one
    // entry.
    void mark(std::int64_t n) {
        std::int64_t& g = d_.igrpat[std::size_t(n)];
        if (g != 0) {
            say(fstr("(a,i3,a,a)", " W A R N I N G : ATOM NR.", n, sym_, " MAY BE REFERENCED TWICE"));
            say(lstr(" IN DATA GROUP $atoms."));
            say(lstr(" THE FIRST REFERENCE WILL BE USED !"));
        } else {
            g = -1;
        }
        // Set even when the atom was already taken, so that an entry with an explicit list does
        // not fall back to selecting atoms by element.
        marked_ = true;
    }

    // Takes the options out of line_; false after an error that ends the reader.
    bool take_options() {
        for (std::size_t o = 0; o < options_.size(); ++o) {
            // An option is taken once per entry; found_ is reset for a new entry but not for its
            // continuation lines.
            if (found_[o]) continue;
            const std::string& key = options_[o].key;
            const std::size_t p = line_.find(key);
            if (p == std::string::npos) continue;
            found_[o] = true;
            const int kind = options_[o].kind;
            // atoaux blanks its keyword with the one character after it (the "=").
            const std::size_t klen = f_ == flavour::atoaux ? key.size() + 1 : key.size();
            // The key is overwritten with blanks rather than erased, so positions stay valid and
            // neither the check for leftover "=" signs nor the atom list sees it.
            std::fill_n(line_.begin() + std::ptrdiff_t(p), std::min(klen, line_.size() - p), ' ');
            const std::size_t from = std::min(p + klen, line_.size());
            // Nicknames contain blanks, so a nickname runs to the next known key, a backslash or
            // the end of the line. In "basis=c tz cbas=c tz2" it starts at 6 and stops at 11,
            // where "cbas=" begins, giving "c tz". An atom list placed directly after a nickname
            // would become part of it.
            if (kind >= 0) {
                std::size_t end = line_.size();
                auto term = [&](std::string_view t) {
                    const std::size_t q = line_.find(t, from);
                    if (q != std::string::npos) end = std::min(end, q);
                };
                term("\\");
                if (f_ == flavour::ratdat) {
                    for (const auto& other : options_)
                        if (other.key != key) term(other.key);
                } else if (f_ == flavour::atodef) {
                    if (kind == 0) {
                        term("charge=");
                        term("ecp=");
                        term("mass=");
                    } else {
                        term("charge=");
                        term("basis=");
                        term("mass=");
                    }
                }
                std::string value = line_.substr(from, end - from);
                std::fill(line_.begin() + std::ptrdiff_t(from), line_.begin() + std::ptrdiff_t(end), ' ');
                value = pad_to(value, 80);
                wisch(value);
                nick_[std::size_t(kind)] = value;
                given_[std::size_t(kind)] = true;
                if (kind == int(atoms_kind::nbas) && sym_ != "q ") {
                    say(lstr("warning: assigning nuclear basis to "));
                    say(lstr("classical atom with charge /= 0 "));
                }
                // In ratdat, "none" is accepted without an element symbol for the kinds other than
                // ECP.
                const bool none_ok = f_ == flavour::ratdat && kind != int(atoms_kind::ecp) && value.substr(0, 4) == "none";
                // Compares two characters, so a one-letter symbol needs a blank after it: for "c
                // ", the nickname "c tz" passes and "cl tz" draws the warning. The nickname has
                // been stored already and is used in either case; the symbol "q " accepts any
                // nickname.
                if (value.substr(0, 2) != sym_ && sym_ != "q " && !none_ok) {
                    const bool ecp = kind == int(atoms_kind::ecp);
                    say("\n" + std::string(kind_text(f_ == flavour::ratdat || ecp ? kind : 0)) +
                        std::string(trim_right(value)) +
                        (ecp || (f_ == flavour::ratdat && kind != 0) ? " DOES NOT CONTAIN ATOM SYMBOL "
                                                                     : " DOES NOT CONTAIN ATOMIC SYMBOL ") +
                        sym_ + " !\n\n");
                }
            } else {
                // The number is parsed from a copy of the tail, which is then put back at the same
                // position, so that the remaining options and the atom list can still be read from
                // line_.
                std::string rest = line_.substr(from);
                std::int64_t nlen = 0;
                // A nuclear charge is not negative (0 leaves a ghost atom with its basis), a mass is
                // positive, a mass number is a whole number of at least 0 (0: no magnetic isotope).
                static const char* const field[] = {"", "charge", "mass", "ncisotope", "gyromag"};
                // The message quotes read_, because line_ has by now lost its symbol and the
                // options already taken.
                const std::string where = number_place("$atoms", cntrl_, read_);
                if (kind == -3) {
                    std::int64_t v = 0;
                    rdintg(rest, v, 1, nlen, number_domain::count(0), field[3], where);
                    num_i_ = v;
                } else {
                    double v = 0;
                    const number_domain d = kind == -1   ? atoms_charge.accepted()
                                            : kind == -2 ? number_domain::positive()
                                                         : number_domain::finite();
                    rdreal(rest, v, 1, nlen, d, field[-kind], where);
                    num_[std::size_t(-kind)] = v;
                }
                line_.replace(from, rest.size(), rest);
                // Restores the fixed length, since the parsing of the next items works on
                // full-width lines.
                line_.resize(len_, ' ');
                // A key without a readable number ends the whole reading; no default is put in its
                // place.
                if (nlen < 1) {
                    static const char* msg[] = {"", " $atoms : missing charge in charge= ",
                                                " $atoms : missing mass in mass= ",
                                                " $atoms : missing isotope in ncisotope= ",
                                                " $atoms : missing gyromag in gyromag= "};
                    fail(msg[-kind], true);
                    return false;
                }
                numgiven_[std::size_t(-kind)] = true;
            }
        }
        return true;
    }

    // atoaux: a line holding "litmax" stores its value for the next basis type.
    bool take_litmax() {
        // Must run after take_options, which has removed the auxiliary keyword from the line. A
        // line without "litmax" passes through unchanged.
        if (line_.find("litmax") == std::string::npos) return true;
        wisch(line_);
        std::int64_t ierr = 0;
        rembl(line_, "=", 1, ierr);
        if (ierr != 0) {
            say(lstr(" ERROR IN <rembl> !"));
            say_trim(line_);
            ierror_ = 1;
            return false;
        }
        // Seven columns are the length of "litmax=", which is expected at the start of the line
        // once wisch and rembl have cleaned it; what remains is the number.
        std::fill_n(line_.begin(), 7, ' ');
        wisch(line_);
        std::int64_t v = 0, nlen = 0;
        // the largest l + 1 a basis type admits: s is 1
        rdintg(line_, v, 1, nlen, number_domain::count(1), "litmax", number_place("$atoms", cntrl_, read_));
        if (nlen < 1) {
            fail(" $atoms : cannot recognize atomic index list ", false);
            return false;
        }
        // The counter runs over the whole group, so the first litmax goes to litval[1] and the
        // second to litval[2], whichever entries they stand in. Slots without a litmax keep 10.
        ++nlit_;
        if (std::size_t(nlit_) >= d_.litval.size()) d_.litval.resize(std::size_t(nlit_) + 1, 10);
        d_.litval[std::size_t(nlit_)] = v;
        return true;
    }

    // Reads the next continuation line into line_; false at the end of the group.
    bool continuation(bool& error) {
        // A false result has two meanings, told apart by error: false for the end of the group,
        // true for a line that rembl rejected.
        error = false;
        for (;;) {
            std::string buf;
            if (!read(buf)) return false;
            // A continuation line is taken as it stands: only a "#" or "$" in its first column counts.
            if (!buf.empty() && buf[0] == '#') continue;
            if (!buf.empty() && buf[0] == '$') return false;
            line_ = buf;
            read_ = buf;
            break;
        }
        if (iprlev_ > 1) say_line(line_);
        std::int64_t ierr = 0;
        rembl(line_, "=", 1, ierr);
        if (ierr != 0) {
            say(lstr(" ERROR IN <rembl> !"));
            say_trim(line_);
            // A line that cannot be read is an error of the group, not an entry left out quietly.
            ierror_ = 1;
            error = true;
            return false;
        }
        if (iprlev_ > 3) say_line(" after rembl : " + line_);
        return true;
    }

    // Finds the group, resets the tables this dialect owns, then handles one entry per pass: first
    // line, options and atom list over the continuation lines, and finally assignment to the
    // marked atoms. Atoms left over at the end set ierror 1, though the entries read so far stay
    // stored.
    void body() {
        std::string line(len_, ' ');
        std::int64_t ipos = 0;
        getstr(unit_, 1, ipos, line, "$atoms");
        if (ipos < 1) {
            say(lstr(" data block $atoms is missing ! "));
            ierror_ = 1;
            return;
        }
        std::int64_t nq = 0;
        remchr(line, '?', ' ', nq);
        // The count from the "?" characters on the group's header line can raise the print level
        // but not lower it. iprlev_ is a reference, so the caller sees the new level.
        iprlev_ = std::max(iprlev_, nq);
        // presets
        const std::size_t m = std::size_t(d_.natoms + 1);
        if (d_.igrpat.size() < m) d_.igrpat.resize(m, 0);
        for (std::int64_t i = 1; i <= d_.natoms; ++i) d_.igrpat[std::size_t(i)] = 0;
        // Resets the index table of kind k for the atoms and blanks the name slots above count.
        // Names up to count survive, so indices handed out before remain valid and lookup can find
        // those names again.
        auto preset = [&](int k, std::int64_t v) {
            name_list& l = d_.lists[k];
            if (l.names.size() < m) l.names.resize(m, std::string(80, ' '));
            for (std::size_t e = std::size_t(l.count) + 1; e < m; ++e) l.names[e] = std::string(80, ' ');
            if (k != int(atoms_kind::ecp)) l.names[0] = pad_to("none", 80);
            auto& ix = d_.index[k];
            if (ix.size() < m) ix.resize(m, v);
            for (std::int64_t i = 1; i <= d_.natoms; ++i) ix[std::size_t(i)] = v;
        };
        // Tables of kinds foreign to the dialect are left alone: atoaux, for example, replaces the
        // basis indices but keeps the ECP and cbas assignments of an earlier reading.
        if (f_ == flavour::ratdat) {
            for (int k = 0; k < n_name_kinds; ++k) preset(k, k == int(atoms_kind::ecp) ? 0 : -1);
        } else if (f_ == flavour::atodef) {
            preset(0, -1);
            preset(1, 0);
        } else {
            preset(0, -1);
            d_.litval.assign(m, 10);
        }
        auto grow = [&](auto& v, auto fill) {
            if (v.size() < m) v.resize(m, fill);
        };
        grow(d_.atchg, 0.0);
        grow(d_.ichgset, std::int64_t(0));
        grow(d_.atmass, 0.0);
        grow(d_.imasset, std::int64_t(0));
        grow(d_.atiso, std::int64_t(0));
        grow(d_.iisoset, std::int64_t(0));
        grow(d_.atgyro, 0.0);
        grow(d_.igyroset, std::int64_t(0));
        // Mass, isotope and gyromagnetic flags are cleared in all three dialects. ichgset and
        // atchg are not, so a charge set before the call stays until an entry gives a new one.
        for (std::int64_t i = 1; i <= d_.natoms; ++i) {
            d_.imasset[std::size_t(i)] = 0;
            d_.iisoset[std::size_t(i)] = 0;
            d_.igyroset[std::size_t(i)] = 0;
        }
        if (iprlev_ > 0) say(lstr(" starting with $atoms "));

        bool group_end = false;
        while (!group_end && unassigned() > 0) {
            // The per-entry state is cleared here, before the first line is read; a missing reset
            // would carry an option of the previous entry over to this one.
            found_.assign(options_.size(), false);
            for (int k = 0; k < n_name_kinds; ++k) given_[std::size_t(k)] = false;
            for (bool& b : numgiven_) b = false;
            marked_ = false;
            bool list_seen = false;
            // first line of an entry
            for (;;) {
                std::string buf;
                if (!read(buf)) {
                    group_end = true;
                    break;
                }
                wisch(buf);
                // A blank first character after wisch is taken as an empty line. Such lines and
                // "#" comments are skipped between entries.
                if (buf[0] == ' ' || buf[0] == '#') continue;
                if (buf[0] == '$') {
                    group_end = true;
                    break;
                }
                line_ = buf;
                read_ = buf;
                break;
            }
            if (group_end) break;
            if (line_[0] == '&') {
                say(lstr(" $atoms : continuation line unexpected "));
                say_trim(line_);
                say(lstr(" check syntax of file ", cntrl_));
                ierror_ = 1;
                return;
            }
            if (iprlev_ > 3) say_line(" original : " + line_);
            std::int64_t ierr = 0;
            rembl(line_, "=", 1, ierr);
            if (ierr != 0) {
                say(lstr(" error in <rembl> :"));
                say_trim(line_);
                ierror_ = 1;
                return;
            }
            if (iprlev_ > 3) say_line(" after rembl : " + line_);
            // The symbol is the first word and must have one or two characters. It is padded to
            // two so that it compares directly with nicknames and atsym; nugrep's number serves as
            // a validity check and is not kept.
            const std::size_t wend = line_.find(' ');
            const std::size_t wl = wend == std::string::npos ? line_.size() : wend;
            if (wl == 0 || wl > 2) {
                fail(" $atoms : no element symbol specified ", true);
                return;
            }
            sym_ = pad_to(line_.substr(0, wl), 2);
            std::int64_t z = -1;
            nugrep(sym_, z);
            if (z < 0) {
                fail(" $atoms : illegal atom symbol ", true);
                return;
            }
            // With the symbol blanked, what is left of the line is options and atom numbers.
            std::fill_n(line_.begin(), wl, ' ');
            // options and atom list, over the continuation lines
            bool entry_done = false;
            // One pass per physical line. Options come out first, so that the rest can be read as
            // an atom list; a backslash leads on to the next line, and a line that runs empty
            // without one ends the entry.
            while (!entry_done) {
                if (!take_options()) return;
                if (f_ == flavour::atoaux && !take_litmax()) return;
                bool cont = false;
                // An "=" still present belongs to an option that was not taken. The rest of the
                // line is dropped with whatever atom numbers it holds, and just its continuation
                // mark is honoured, so atodef can step over a line such as "cbas=c tz \".
                if (line_.find('=') != std::string::npos) {
                    const std::size_t bs = line_.find('\\');
                    if (bs != std::string::npos) cont = true;
                    line_.assign(len_, ' ');
                }
                // Takes one item per pass and depends on rdintg clearing the number it has read.
                // "1,3-5" becomes "1 3-5": the first pass marks atom 1, the second reads 3 and 5
                // and marks 3, 4 and 5.
                while (!cont && !entry_done) {
                    wisch(line_);
                    if (iprlev_ > 3) {
                        say(lstr(" cleaned line = "));
                        say_line(line_);
                    }
                    if (line_[0] == '\\') {
                        cont = true;
                        break;
                    }
                    if (line_[0] == ' ') {
                        entry_done = true;
                        break;
                    }
                    const std::size_t comma = line_.find(',');
                    if (comma != std::string::npos) line_[comma] = ' ';
                    // Closes the gaps around a dash so that a range is one word: "3 - 5" becomes
                    // "3-5". Each erased blank is added at the end to keep the length.
                    for (std::size_t q = line_.find('-'); q != std::string::npos; q = line_.find('-', q + 1)) {
                        while (q > 0 && line_[q - 1] == ' ') {
                            line_.erase(q - 1, 1);
                            line_.push_back(' ');
                            --q;
                        }
                        // The test for further text stops the loop when the dash is the last thing
                        // on the line; otherwise blanks would be shifted round without end.
                        while (q + 1 < line_.size() && line_[q + 1] == ' ' &&
                               line_.find_first_not_of(' ', q + 1) != std::string::npos) {
                            line_.erase(q + 1, 1);
                            line_.push_back(' ');
                        }
                    }
                    const std::size_t we = line_.find(' ');
                    const std::string word = line_.substr(0, we);
                    std::int64_t a = 0, b = 0, nlen = 0;
                    bool bad = false;
                    // an index outside 1 .. natoms is the list's own error below
                    const std::string where = number_place("$atoms", cntrl_, read_);
                    const number_domain index = number_domain::integer();
                    if (word.find('-') == std::string::npos) {
                        rdintg(line_, a, 1, nlen, index, "atom index", where);
                        bad = nlen < 1;
                        b = a;
                    } else {
                        // The dash is blanked before the numbers are read, so that it is not taken
                        // as the minus sign of the second one.
                        line_[line_.find('-')] = ' ';
                        std::int64_t n2 = 0;
                        rdintg(line_, a, 1, nlen, index, "atom index", where);
                        rdintg(line_, b, 1, n2, index, "atom index", where);
                        // A range needs two numbers, both at least 1 and in ascending order, so
                        // "5-3" is refused. The upper limit is checked per atom below.
                        bad = nlen < 1 || n2 < 1 || a < 1 || b < 1 || b < a;
                    }
                    if (bad) {
                        fail(" $atoms : cannot recognize atomic index list ", false);
                        return;
                    }
                    for (std::int64_t n = a; n <= b; ++n) {
                        list_seen = true;
                        std::int64_t k = n;
                        // mapat_ is indexed from 0 by the atom number in the file: -1 drops the
                        // atom, a positive value renumbers it, and 0 leaves it as it is. With
                        // natoms 2 and the map 1, -1, 2, the list "1-3" marks atoms 1 and 2. The
                        // range check has to follow the mapping, since file numbers may exceed
                        // natoms.
                        if (mapon_ && k >= 1 && std::size_t(k) <= mapat_.size()) {
                            const std::int64_t mv = mapat_[std::size_t(k - 1)];
                            if (mv == -1) continue;
                            if (mv > 0) k = mv;
                        }
                        if (k < 1 || k > d_.natoms) {
                            fail(" $atoms : cannot recognize atomic index list ", false);
                            return;
                        }
                        mark(k);
                    }
                }
                if (entry_done) break;
                bool err = false;
                if (!continuation(err)) {
                    if (err) return;
                    group_end = true;
                    break;
                }
            }
            // An entry cut off in the middle of a continuation is not assigned: its options are
            // dropped and its atoms keep the mark -1.
            if (group_end) break;
            // end of the entry
            if (!marked_) {
                // A list whose atoms were all dropped by the mapping selects nothing. Without this
                // test, the entry would wrongly spread to every atom of its element.
                if (list_seen) continue;
                // Without a list the entry applies to the atoms with its symbol. Those taken by an
                // earlier entry keep their first assignment, and mark warns about each of them.
                for (std::int64_t i = 1; i <= d_.natoms; ++i)
                    if (atsym_[std::size_t(i - 1)].substr(0, 2) == sym_) mark(i);
            }
            // The lookup happens once per entry, not once per atom, so the atoms of an entry share
            // one index, even for ratdat's ECPs, which are appended at every call.
            std::int64_t ix[n_name_kinds];
            for (int k = 0; k < n_name_kinds; ++k) {
                if (k == int(atoms_kind::ecp)) ix[k] = given_[std::size_t(k)] ? lookup(k, nick_[std::size_t(k)]) : 0;
                else if (given_[std::size_t(k)]) ix[k] = lookup(k, nick_[std::size_t(k)]);
                else ix[k] = -1;
            }
            // A missing basis sets ierror 1 but does not stop the reading; the atoms get index -1
            // and the other options of the entry are still stored.
            if (!given_[0]) {
                say("\n MISSING BASIS SET SPECIFICATION(S) IN $atoms \n BE SURE TO ADD THE REMAINING BASIS SETS !\n\n");
                ierror_ = 1;
            }
            // The group number is the lowest atom marked by this entry: if 2, 5 and 6 are marked,
            // all three end with igrpat 2. It stays 0 when the listed atoms were all taken before,
            // and then nothing is assigned.
            std::int64_t g = 0;
            for (std::int64_t i = 1; i <= d_.natoms; ++i) {
                const auto si = std::size_t(i);
                if (d_.igrpat[si] != -1) continue;
                if (g == 0) g = i;
                // Writes just the kinds this dialect handles, matching the presets above.
                for (int k = 0; k < n_name_kinds; ++k) {
                    if (f_ == flavour::ratdat || k == 0 || (f_ == flavour::atodef && k == 1))
                        d_.index[k][si] = ix[k];
                }
                if (numgiven_[1]) {
                    d_.atchg[si] = num_[1];
                    d_.ichgset[si] = 1;
                }
                if (numgiven_[2]) {
                    d_.atmass[si] = num_[2];
                    d_.imasset[si] = 1;
                }
                if (numgiven_[3]) {
                    d_.atiso[si] = num_i_;
                    d_.iisoset[si] = 1;
                }
                if (numgiven_[4]) {
                    d_.atgyro[si] = num_[4];
                    d_.igyroset[si] = 1;
                }
            }
            // The marks are replaced after the values have been stored, because -1 is what
            // identifies the atoms of the current entry.
            for (std::int64_t i = 1; i <= d_.natoms; ++i)
                if (d_.igrpat[std::size_t(i)] == -1) d_.igrpat[std::size_t(i)] = g;
        }
        // Atoms still marked by an entry that the end of the group cut off count as unassigned too.
        std::int64_t left = 0;
        for (std::int64_t i = 1; i <= d_.natoms; ++i)
            if (d_.igrpat[std::size_t(i)] <= 0) ++left;
        if (left > 0) {
            say(lstr(f_ == flavour::ratdat ? " W A R N I N G : MISSING BASIS SET SPECIFICATIONS"
                                           : " W A R N I N G : MISSING BASIS SET SPECIFICATIONS "));
            say(lstr(" FOR ", left, " ATOMS IN $atoms !"));
            say(lstr(" BE SURE TO ADD THE MISSING SPECIFICATIONS !"));
            ierror_ = 1;
        }
        if (iprlev_ > 1) {
            auto table = [&](const char* head, int k) {
                say(lstr(head));
                for (std::int64_t i = 1; i <= d_.natoms; ++i) {
                    const std::int64_t x = d_.index[k][std::size_t(i)];
                    // A negative index has no name slot and must be caught before the list is
                    // accessed.
                    const std::string nick =
                        x < 0 ? std::string("undefined") : d_.lists[k].names[std::size_t(x)].substr(0, 50);
                    say(fstr("(i3,1x,a2,8x,a)", i, atsym_[std::size_t(i - 1)].substr(0, 2), trim_right(nick)));
                }
            };
            if (f_ != flavour::atoaux) {
                say(lstr("ecp : used for total ", d_.lists[1].count, " centers"));
                table("atom    basis set nickname ", 0);
                if (f_ == flavour::ratdat) table("atom   cbasis set nickname ", 2);
            } else {
                table("atom   aux. basis set nickname ", 0);
            }
        }
    }

    flavour f_;
    std::int64_t& iprlev_;
    std::span<const std::string> atsym_;
    std::string cntrl_;
    atoms_data& d_;
    std::int64_t& ierror_;
    std::int64_t iout_;
    bool mapon_;
    std::span<const std::int64_t> mapat_;
    std::string auxkey_;
    // Record length: 1024 for atodef, 80 otherwise. It limits the read and is the width line_ is
    // reset to.
    std::size_t len_;
    std::vector<option> options_;
    std::int64_t unit_ = -1;
    std::string line_;
    std::string read_; // the line as the file holds it, for the messages
    std::string sym_;
    std::vector<bool> found_;
    // Nickname options seen in the current entry, by kind. nick_ is not cleared between entries,
    // so it may be used only where this flag is set.
    bool given_[n_name_kinds] = {};
    std::string nick_[n_name_kinds];
    // Indexed by the negated option kind, 1 to 4, like num_; slot 0 is unused.
    bool numgiven_[5] = {};
    double num_[5] = {};
    std::int64_t num_i_ = 0;
    bool marked_ = false;
    std::int64_t nlit_ = 0;
};

} // namespace

void ratdat(std::int64_t& iprlev, std::span<const std::string> atsym, std::string_view controlfile, atoms_data& d,
            std::int64_t& ierror, std::int64_t iout, std::span<const std::int64_t> mapat) {
    // Mapping is switched on by the number of atoms here, while the other two entry points leave
    // that choice to mapsw.
    reader(flavour::ratdat, iprlev, atsym, controlfile, d, ierror, iout, d.natoms > 1, mapat, "").run();
}

void atodef(std::int64_t& iprlev, std::span<const std::string> atsym, std::string_view controlfile, atoms_data& d,
            std::int64_t& ierror, std::int64_t iout, std::int64_t mapsw, std::span<const std::int64_t> mapat) {
    // An mapsw of 1 or less means that the atom numbers in the file are used unmapped.
    reader(flavour::atodef, iprlev, atsym, controlfile, d, ierror, iout, mapsw > 1, mapat, "").run();
}

void atoaux(std::int64_t& iprlev, std::span<const std::string> atsym, std::string_view controlfile, atoms_data& d,
            std::string_view auxkey, std::int64_t& ierror, std::int64_t iout, std::int64_t mapsw,
            std::span<const std::int64_t> mapat) {
    // auxkey is given without its "=": take_options blanks one character more than the keyword's
    // length.
    reader(flavour::atoaux, iprlev, atsym, controlfile, d, ierror, iout, mapsw > 1, mapat, auxkey).run();
}

// ---------------------------------------------------------------------------------------------------------

void wratoms(std::string_view controlfile, atoms_data& d, std::span<const std::string> atsym, std::int64_t iscr) {
    const std::int64_t n = d.natoms;
    // Signs are dropped first because a negative group number means "already written" further
    // down, and a previous call may have left such marks.
    for (std::int64_t i = 1; i <= n; ++i) d.igrpat[std::size_t(i)] = std::abs(d.igrpat[std::size_t(i)]);
    std::int64_t unit = file_utils::getunit(controlfile);
    std::int64_t count = 1;
    // The new group text goes to unit |iscr| between this call and plumm, so both must enclose all
    // of the writing, with the control file's unit held until the end.
    plisch(unit, -std::abs(iscr), 0, count, controlfile, "$atoms");
    const std::int64_t out = std::abs(iscr);
    fio::write_text(out, "$atoms\n");
    // Nicknames are written in full: one that does not fit the columns of the usual layout gets its
    // option line in the compact form "key=nickname", which the readers take the same way.
    auto option_line = [](std::string_view text, std::string_view key, const std::string& nick) {
        const std::string_view t = trim_right(nick);
        std::string l(80, ' ');
        // The label fills columns 4 to 10 and the nickname starts in column 11, so 68 characters
        // end in column 78 and leave column 80 free for the continuation mark.
        if (t.size() <= 68) {
            l.replace(3, text.size(), text);
            l.replace(10, t.size(), t);
        } else {
            l = std::string(key) + "=" + std::string(t);
            // A compact line may still be short: 69 characters after "basis=" make 75, padded here
            // to 80.
            if (l.size() < 80) l.resize(80, ' ');
        }
        return l;
    };
    std::vector<std::int64_t> grp(d.igrpat.begin() + 1, d.igrpat.begin() + 1 + n);
    for (std::int64_t i = 1; i <= n; ++i) {
        // Skips atoms already listed with an earlier member of their group. The first atom reached
        // stands for the group, and its options are written for all members.
        if (grp[std::size_t(i - 1)] < 0) continue;
        std::vector<std::string> lines;
        std::string buf(80, ' ');
        buf.replace(0, 2, pad_to(atsym[std::size_t(i - 1)], 2));
        // A long atom list takes several lines; a nonzero st asks for another one, which starts
        // blank because the symbol belongs on the first line alone.
        for (;;) {
            std::int64_t st = 0;
            wrlist(n, i, 4, 78, st, grp, buf);
            lines.push_back(buf);
            if (st == 0) break;
            buf.assign(80, ' ');
        }
        const auto si = std::size_t(i);
        // Valid for an index of at least 0; the callers test that first, as -1 would turn into a
        // huge unsigned subscript.
        auto nick = [&](atoms_kind k) { return d.list(k).names[std::size_t(d.idx(k)[si])]; };
        // An undefined basis (-1) writes no line, while index 0 writes "none", so the two stay
        // distinct when the group is read again. For an ECP, 0 is the unassigned state and is left
        // out.
        if (d.idx(atoms_kind::basis)[si] >= 0) lines.push_back(option_line("basis =", "basis", nick(atoms_kind::basis)));
        if (d.idx(atoms_kind::ecp)[si] != 0) lines.push_back(option_line("ecp   =", "ecp", nick(atoms_kind::ecp)));
        const struct {
            atoms_kind k;
            const char* text;
            const char* key;
        } aux[] = {{atoms_kind::cbas, "cbas  =", "cbas"},   {atoms_kind::cabs, "cabs  =", "cabs"},
                   {atoms_kind::cobas, "cobas =", "cobas"}, {atoms_kind::jbas, "jbas  =", "jbas"},
                   {atoms_kind::jkbas, "jkbas =", "jkbas"}, {atoms_kind::xbas, "xbas  =", "xbas"},
                   {atoms_kind::nbas, "nbas  =", "nbas"}};
        // The size test covers kinds whose index tables were not set up for this many atoms, as
        // atodef and atoaux extend only their own.
        for (const auto& a : aux)
            if (d.idx(a.k).size() > si && d.idx(a.k)[si] >= 0) lines.push_back(option_line(a.text, a.key, nick(a.k)));
        // The set flags decide what is written, not the values, so an explicit charge of 0 is kept
        // and an unset one does not appear. The three blanks and the padding to 77 make a full
        // 80-column line.
        if (d.ichgset[si] != 0) lines.push_back("   " + pad_to("charge=" + atoms_charge.written(d.atchg[si], "$atoms"), 77));
        // The cut equals the width of label plus number: 7 + 12 = 19 here, 10 + 1 + 5 = 16 for the
        // isotope and 8 + 1 + 15 = 24 for the gyromagnetic ratio.
        if (d.imasset[si] != 0) lines.push_back("   " + pad_to(fstr("(a,f12.8)", "mass  =", d.atmass[si]).substr(0, 19), 77));
        if (d.iisoset[si] != 0) lines.push_back("   " + pad_to(fstr("(a,1x,i5)", "ncisotope=", d.atiso[si]).substr(0, 16), 77));
        if (d.igyroset[si] != 0) lines.push_back("   " + pad_to(fstr("(a,1x,f15.9)", "gyromag=", d.atgyro[si]).substr(0, 24), 77));
        // The reader sees 80 columns: a nickname that fills them leaves no room for the continuation mark,
        // so its line goes last in the entry (options are read in any order).
        std::stable_partition(lines.begin(), lines.end(),
                              [](const std::string& l) { return len_trim(l) < 80; });
        for (std::size_t k = 0; k < lines.size(); ++k) {
            std::string l = lines[k];
            // Every line but the last needs a backslash, because the reader ends an entry at the
            // first line without one. The last line is trimmed and must stay without the mark, or
            // the next entry would be read as its continuation.
            if (k + 1 < lines.size()) {
                if (l.size() < 80) l.resize(80, ' ');
                if (l[79] == ' ' && l.size() == 80) l[79] = '\\';
                else l += " \\";
            } else {
                l = std::string(trim_right(l));
            }
            fio::write_text(out, l + "\n");
        }
    }
    // Hands the working copy back, including marks made while the lists were written; the next
    // call removes the signs again.
    for (std::int64_t i = 1; i <= n; ++i) d.igrpat[std::size_t(i)] = grp[std::size_t(i - 1)];
    plumm(unit, -std::abs(iscr));
    file_utils::releaseunit(unit);
}

} // namespace qx

/*
 * Turns the option lines of the $lhf data group into a type_lhf record. readlhf resets the record,
 * finds the group and hands one 80-column line after another to reader::line until a line begins
 * with '$'. That method looks for the known keywords by substring search in a fixed order, so one
 * line can carry several options, and a value is taken from the text after its keyword. A number
 * that cannot be read ends the work on that line only, while a bad homo or corr-shift entry or an
 * early end of file stops the run. A functional named with func= also changes the type switches in
 * the caller's dftpar record.
 */
#include "anelixlib/lhf_input.hpp"

#include <string_view>

#include "dftlib/functional_catalogue.hpp"
#include "utilib/control_file.hpp"
#include "utilib/finite_numbers.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/quit.hpp"
#include "utilib/strings.hpp"
#include "utilib/text.hpp"

namespace qx {

namespace {

using i64 = std::int64_t;

// Longer text is cut as well as shorter text filled, so the result has exactly 80 characters
// whatever comes in.
std::string pad80(std::string s) {
    s.resize(80, ' ');
    return s;
}

// Only the start of w counts, so longer spellings pass too. A w shorter than p compares unequal,
// which means an empty word matches none of the options.
bool begins(std::string_view w, std::string_view p) {
    return w.substr(0, p.size()) == p;
}

// The first word of text after leading blanks and '=' signs (at most 40 characters), blanked out of text.
std::string take_word(std::string& text) {
    // Skipping '=' along with blanks makes "asymptotic=on" and "asymptotic on" read alike.
    std::size_t b = 0;
    while (b < text.size() && (text[b] == ' ' || text[b] == '=')) {
        ++b;
    }
    // Only a blank ends the word, so a '=' inside it stays: "dynamic=0.01" comes back as one word,
    // which reader::line splits itself.
    std::size_t e = b;
    while (e < text.size() && text[e] != ' ') {
        ++e;
    }
    std::string w = text.substr(b, std::min<std::size_t>(e - b, 40));
    // The whole word is blanked even when the returned copy was cut at 40 characters. The length
    // of text does not change, and a number after the word can be read next: "auto 0.2" becomes "
    // 0.2", as corr_shift needs.
    text.replace(0, e, e, ' ');
    return w;
}

std::string first20(const std::string& w) {
    return w.substr(0, std::min<std::size_t>(w.size(), 20));
}

// The text after the first occurrence of key, to column 80; false when the key is absent.
bool after_key(const std::string& line, std::string_view key, std::string& rest) {
    // This is a plain substring search, so a key is also found inside other text:
    // "iter-method=conj-grad" contains the key "conj-grad". When the key is absent, rest keeps its
    // former content.
    const std::size_t p = line.find(key);
    if (p == std::string::npos) {
        return false;
    }
    rest = pad80(line.substr(p + key.size()));
    return true;
}

// The first word of text read as the word readers read it, in d: a number outside d stops the run with
// where, the field and the word as written; false for a word that is no number (the reader's warning).
bool read_real_in_domain(std::string& text, double& v, const number_domain& d, std::string_view field,
                         const std::string& where) {
    // The readers report through nlen, and a negative value is taken to mean that the word was no
    // number.
    i64 nlen = 0;
    rdreal(text, v, 1, nlen, d, field, where);
    return nlen >= 0;
}

bool read_int_in_domain(std::string& text, i64& v, const number_domain& d, std::string_view field,
                        const std::string& where) {
    i64 nlen = 0;
    rdintg(text, v, 1, nlen, d, field, where);
    return nlen >= 0;
}

// Reads n reals one after another, storing each at once; false at the first unreadable one.
template <class Store>
bool read_reals(std::string& text, int n, const number_domain& d, std::string_view field, const std::string& where,
                Store&& store) {
    // The same text is passed on each turn, so this relies on the reader moving past the number it
    // has just read. Values stored before a failure stay stored: "slater-region 6.0 0.4 x" changes
    // the first centre and width although the call returns false.
    for (int k = 0; k < n; ++k) {
        double v = 0.0;
        if (!read_real_in_domain(text, v, d, field, where)) {
            return false;
        }
        store(k, v);
    }
    return true;
}

// The multipliers and half-widths of the switching regions are radii in units of an atomic radius.
const number_domain region = number_domain::non_negative();

// State shared by the lines of one $lhf group. Values go straight into the caller's lhf and par as
// they are read, so a later line overrides an earlier one, and what was read before a failure is
// kept. The spans and references are not copies, so the data behind them must outlive the reader.
struct reader {
    std::span<const std::string> labels;
    // Holds the entries of all irreps for spin 1, followed by those for spin 2 when nspin is 2.
    std::span<const i64> nocc;
    i64 nspin;
    type_lhf& lhf;
    dftpar& par;
    std::ostream& out;
    // Set by a '?' on the $lhf line and turns on the echo of accepted values. The corr-shift and
    // HFmult messages are printed without it.
    bool echo = false;
    std::string where; // the options line being read, for the refusals

    // Reads "homo", an optional slot digit 1 to 3, an optional b for beta, then the orbital number
    // and irrep label. With a label a1, "homo2b 3a1" gives slot 2 and beta, value starts as "
    // 3a1", the label is found at position 2, and the " 3" before it gives n = 3, stored at
    // [1][1].
    void homo(const std::string& line, std::size_t p) {
        const char c1 = p + 4 < line.size() ? line[p + 4] : ' ';
        const char c2 = p + 5 < line.size() ? line[p + 5] : ' ';
        // Without a digit 2 or 3 the entry goes to slot 1, so "homo" and "homo1" fill the same
        // slot.
        const i64 slot = c1 == '2' ? 2 : c1 == '3' ? 3 : 1;
        const bool beta = c2 == 'b';
        // The value starts after the characters used by the key: six with digit and b, five with a
        // digit, four for the bare word.
        const std::size_t from = beta ? p + 6 : (c1 == '1' || c1 == '2' || c1 == '3') ? p + 5 : p + 4;
        // the messages name the key as homoN or homoNb, whatever its slot
        const std::string key = beta ? "homoNb" : "homoN";
        std::string value = pad80(line.substr(std::min(from, line.size())));
        // This has to come before the lookup in nocc below, which for beta reads the second column
        // and would run past the end with one spin channel.
        if (beta && nspin < 2) {
            quit("bad " + key + " in $lhf: a beta HOMO needs two spin channels");
        }
        const i64 nirrep = i64(labels.size());
        i64 irrep = 0;
        std::size_t at = std::string::npos;
        for (i64 i = 1; i <= nirrep && irrep == 0; ++i) {
            // The added blank keeps a label from matching the start of a longer one: with labels
            // a' and a'', the text "3a'' " matches only the second. The padding of value supplies
            // that blank when the label ends the line.
            const std::string lab = std::string(trim_right(labels[std::size_t(i - 1)])) + " ";
            at = value.find(lab);
            if (at != std::string::npos) {
                irrep = i;
            }
        }
        if (irrep == 0) {
            quit("bad " + key + " in $lhf: cannot find irrep");
        }
        // Everything left of the label is taken as the orbital number, so the number must come
        // before the label.
        std::string before = value.substr(0, at);
        i64 n = 0;
        // a HOMO outside the occupied orbitals gets the warning below, so any whole number is read
        if (!read_int_in_domain(before, n, number_domain::integer(), key, where)) {
            quit(beta ? "bad " + key + " in $lhf: cannot read integer"
                      : "bad homo in $lhf: cannot read integer");
        }
        const i64 spin = beta ? 2 : 1;
        // Column-major index from zero: with 4 irreps, irrep 3 of beta is entry 2 + 4 * 1 = 6.
        const i64 have = nocc[std::size_t((irrep - 1) + nirrep * (spin - 1))];
        const std::string& label = labels[std::size_t(irrep - 1)];
        if (n < 1 || n > have) {
            out << "\n"
                << fstr("(a,i3,a,a4)", " bad " + key + " in $lhf : there are only ", have,
                        " occupied molecular orbitals within irrep ", label)
                << "\n";
        }
        // Stored all the same: 0 leaves the slot unused, and the sizing of the A matrix stops the run when
        // a HOMO that counts is no occupied orbital.
        lhf.userhomoirrep[std::size_t(slot - 1)][std::size_t(spin - 1)] = irrep;
        lhf.userhomoorb[std::size_t(slot - 1)][std::size_t(spin - 1)] = n;
        if (echo) {
            out << lstr(beta ? "  Homo  beta" : "  Homo ", n, std::string(trim_right(label)));
        }
    }

    // One options line; false when a value could not be read (the rest of the line is ignored).
    bool line(const std::string& text) {
        where = number_place("$lhf", "control", text);
        // One buffer serves all the keywords below. after_key fills it anew on each hit, so what
        // an earlier option left in it does not matter.
        std::string v;
        readlogic(text, "off-diag", lhf.offdiag, echo ? 1 : 0, out);
        if (after_key(text, "asymptotic", v)) {
            const std::string w = take_word(v);
            if (begins(w, "on") || begins(w, "yes")) {
                lhf.asymode = 2;
                if (echo) {
                    out << lstr("  asymptotic always used");
                }
            } else if (begins(w, "off") || begins(w, "no")) {
                lhf.asymode = 0;
                if (echo) {
                    out << lstr("  asymptotic never used");
                }
            } else if (begins(w, "dynamic=")) {
                // The threshold must be part of this word, since only w is searched for it.
                // "dynamic=" has 8 characters, and the rest of the word is the number.
                std::string num = pad80(w.substr(8));
                double x = 0.0;
                if (!read_real_in_domain(num, x, number_domain::non_negative(), "dynamic=", where)) {
                    // like every other unreadable value: the rest of the line is not read
                    lhf.asythresh = 0.0;
                    return false;
                }
                // Threshold and mode change together, only after the number was read. The failure
                // path above leaves asymode as it was.
                lhf.asythresh = x;
                lhf.asymode = 1;
                if (echo) {
                    out << lstr("  asymptotic dynamic use")
                        << lstr("         on when dD(SAO) < ", lhf.asythresh);
                }
            } else {
                out << lstr("  Warning! : Unknown asymptotic ", first20(w));
            }
        }
        readlogic(text, "num-slater", lhf.numslater, echo ? 1 : 0, out);
        if (after_key(text, "pot-file", v)) {
            const std::string w = take_word(v);
            if (begins(w, "save") || begins(w, "load")) {
                lhf.potfile = begins(w, "save") ? 1 : -1;
                if (echo) {
                    out << lstr("  pot-file ", first20(w));
                }
            } else {
                out << lstr("  Warning! : Unknown pot-file ", first20(w));
            }
        }
        // Only the first homo of a line is read, so several slots or spins need a line each.
        if (const std::size_t p = text.find("homo"); p != std::string::npos) {
            homo(text, p);
        }
        if (after_key(text, "iter-method", v)) {
            const std::string w = take_word(v);
            if (begins(w, "previous") || begins(w, "conj-grad")) {
                lhf.reiter = begins(w, "conj-grad");
                if (echo) {
                    out << lstr("  iter-method= ", first20(w));
                }
            } else if (echo) {
                out << lstr("  Warning! : Unknown iter-method ", first20(w));
            }
        }
        // This test also succeeds on "iter-method=conj-grad", so the solver settings may follow it
        // on the same line. They are searched for separately in the text after the key, may come
        // in any order, and keep their present value when absent.
        if (after_key(text, "conj-grad", v)) {
            std::string s;
            if (after_key(v, "conv=", s)) {
                if (!read_real_in_domain(s, lhf.cgconv, number_domain::positive(), "conv=", where)) {
                    return false;
                }
                if (echo) {
                    out << lstr("  CG Convergence", lhf.cgconv);
                }
            }
            if (after_key(v, "maxit=", s)) {
                if (!read_int_in_domain(s, lhf.cgmaxit, number_domain::count(1), "maxit=", where)) {
                    return false;
                }
                if (echo) {
                    out << lstr("  CG Max. Iteration", lhf.cgmaxit);
                }
            }
            if (after_key(v, "output=", s)) {
                if (!read_int_in_domain(s, lhf.cgprint, number_domain::integer(), "output=", where)) {
                    return false;
                }
                if (echo) {
                    out << lstr("  CG Output Level", lhf.cgprint);
                }
            }
            if (after_key(v, "asy=", s)) {
                i64 a = 0;
                if (!read_int_in_domain(s, a, number_domain::integer(), "asy=", where)) {
                    return false;
                }
                // Any nonzero integer is stored as 1, so cgasy holds only 0 or 1 after this
                // option.
                lhf.cgasy = a != 0 ? 1 : 0;
                if (echo) {
                    out << lstr("  CG iter Asy.", lhf.cgasy);
                }
            }
        }
        // The order of the input is centre, half-width, centre, half-width: "slater-region 6.5 0.4
        // 9 0.6" gives slcentre {6.5, 9} and slwidth {0.4, 0.6}. The same numbers go into
        // slbcentre and slbwidth, so a different b set must be read afterwards.
        if (after_key(text, "slater-region", v)) {
            double got[4] = {lhf.slcentre[0], lhf.slwidth[0], lhf.slcentre[1], lhf.slwidth[1]};
            const bool ok = read_reals(v, 4, region, "slater-region", where, [&](int k, double x) {
                got[k] = x;
                // The two pointer tables map the reading order onto the separate centre and width
                // arrays, entry k of both belonging to the k-th number.
                double* a[4] = {&lhf.slcentre[0], &lhf.slwidth[0], &lhf.slcentre[1], &lhf.slwidth[1]};
                double* b[4] = {&lhf.slbcentre[0], &lhf.slbwidth[0], &lhf.slbcentre[1], &lhf.slbwidth[1]};
                *a[k] = x;
                *b[k] = x;
            });
            if (!ok) {
                return false;
            }
            if (echo) {
                out << fstr("(1x,a,4f10.5)", "  slater-region", got[0], got[1], got[2], got[3]);
            }
        }
        // Tested after slater-region so that on a shared line these values replace the copies made
        // above. On separate lines the order in the input decides, and a later slater-region
        // overwrites them again.
        if (after_key(text, "slater-b-region", v)) {
            double* b[4] = {&lhf.slbcentre[0], &lhf.slbwidth[0], &lhf.slbcentre[1], &lhf.slbwidth[1]};
            if (!read_reals(v, 4, region, "slater-b-region", where, [&](int k, double x) { *b[k] = x; })) {
                return false;
            }
            if (echo) {
                out << fstr("(1x,a,4f10.5)", "  slater-b-region", *b[0], *b[1], *b[2], *b[3]);
            }
        }
        // As with slater-region, the centre and half-width are written to the b pair too, and
        // corrct-b-region must come later to make them differ.
        if (after_key(text, "corrct-region", v)) {
            if (!read_reals(v, 2, region, "corrct-region", where, [&](int k, double x) {
                    (k == 0 ? lhf.crcentre : lhf.crwidth) = x;
                    (k == 0 ? lhf.crbcentre : lhf.crbwidth) = x;
                })) {
                return false;
            }
            if (echo) {
                out << fstr("(1x,a,2f10.5)", "  corrct-region", lhf.crcentre, lhf.crwidth);
            }
        }
        if (after_key(text, "corrct-b-region", v)) {
            if (!read_reals(v, 2, region, "corrct-b-region", where,
                            [&](int k, double x) { (k == 0 ? lhf.crbcentre : lhf.crbwidth) = x; })) {
                return false;
            }
            if (echo) {
                out << fstr("(1x,a,2f10.5)", "  corrct-b-region", lhf.crbcentre, lhf.crbwidth);
            }
        }
        if (after_key(text, "mult-inside", v)) {
            if (!read_real_in_domain(v, lhf.multinside, region, "mult-inside", where)) {
                return false;
            }
            if (echo) {
                out << fstr("(1x,a,f10.5)", "  mult-inside", lhf.multinside);
            }
        }
        if (after_key(text, "slater-dtresh", v)) {
            if (!read_real_in_domain(v, lhf.sldtresh, number_domain::positive(), "slater-dtresh", where)) {
                return false;
            }
            if (echo) {
                out << fstr("(1x,a,d20.10)", "  slater-dtresh", lhf.sldtresh);
            }
        }
        // No result is checked here because corr_shift either accepts the option or stops the run.
        if (after_key(text, "corr-shift", v)) {
            corr_shift(v);
        }
        if (after_key(text, "debug", v)) {
            if (!read_int_in_domain(v, lhf.debug, number_domain::integer(), "debug", where)) {
                return false;
            }
            if (echo) {
                out << fstr("(1x,a,i4)", "  debug ", lhf.debug);
            }
        }
        // The correlation method runs only when the key is present; if it fails, an hfmult on the
        // same line is not read.
        if (after_key(text, "correlation", v) && !correlation(v)) {
            return false;
        }
        // Comes after correlation because func= can set hf_mult itself: on a shared line the
        // explicit hfmult wins. On separate lines it has to follow the func= line to have the last
        // word.
        if (after_key(text, "hfmult", v)) {
            if (!read_real_in_domain(v, lhf.hf_mult, number_domain::finite(), "hfmult", where)) {
                return false;
            }
            if (echo) {
                out << fstr("(1x,a,d20.10)", "  hf_mult", lhf.hf_mult);
            }
        }
        return true;
    }

    // Takes a mode word and, for auto and all, a tolerance that must be above zero. Switching off
    // returns before any number is read and leaves corrshifttol unchanged.
    void corr_shift(std::string& v) {
        const std::string w = take_word(v);
        if (begins(w, "off") || begins(w, "no")) {
            lhf.corrshift = 0;
            return;
        }
        const bool autom = begins(w, "auto"), all = !autom && begins(w, "all");
        if (!autom && !all) {
            out << "\n"
                << lstr("ERROR! Only options available for corr-shift are:")
                << lstr(" off , auto <real> , all <real>");
            quit("Error reading corr-shift in data gropu $lhf.");
        }
        double tol = 0.0;
        // a tolerance of no finite size is refused here; one not above zero gets the message below
        if (!read_real_in_domain(v, tol, number_domain::finite(), "corr-shift", where)) {
            // An unreadable tolerance is turned into 0, so it ends in the same refusal below as a
            // value that is not positive.
            tol = 0.0;
        }
        lhf.corrshift = autom ? 1 : 2;
        lhf.corrshifttol = tol;
        out << "\n"
            << fstr("(a,f13.10)",
                    autom ? "correction orbital-shift: auto    tol= "
                          : "correction orbital-shift: all    tol= ",
                    tol);
        if (tol <= 0.0) {
            out << "\n"
                << lstr("Only positive values allowed for correction shift")
                << lstr("if auto or all is selected");
            quit("Error reading corr-shift in data gropu $lhf.");
        }
    }

    bool correlation(std::string& v) {
        // The bare keyword is enough to raise the coefficient from its default 0 to 1. A coeff= on
        // the line then replaces this, and a later correlation line without coeff= sets it back to
        // 1.
        lhf.corrcoeff = 1.0;
        std::string s;
        if (after_key(v, "coeff=", s)) {
            if (!read_real_in_domain(s, lhf.corrcoeff, number_domain::finite(), "coeff=", where)) {
                return false;
            }
            if (echo) {
                out << lstr("  Correlation Coeff", lhf.corrcoeff);
            }
        }
        if (after_key(v, "func=", s)) {
            std::string name = take_word(s);
            // The name goes to funnam with a fixed width of 40 characters, the same limit that
            // take_word puts on a word.
            name.resize(40, ' ');
            // The catalogue fills a whole record; only its number and type switches are taken over, so
            // the plot keeps functional number 50.
            dftpar c = par;
            // Cleared in the copy because these two replace the switches in par below; otherwise
            // the old settings of par could come back as if they belonged to the new functional.
            c.islda = c.isgga = false;
            funnam(name, c, true, out);
            lhf.corrfun = c.nfun;
            par.islda = c.islda;
            par.isgga = c.isgga;
            // These three are only ever added: a switch already set in par stays set even when the
            // new functional lacks it.
            par.ismgga = par.ismgga || c.ismgga;
            par.islochyb = par.islochyb || c.islochyb;
            par.isrsh = par.isrsh || c.isrsh;
            if (echo) {
                out << lstr("  Correlation Num", lhf.corrfun);
            }
            // The listed functional numbers bring their own hf_mult. For other numbers it keeps
            // its present value, and the message after the switch reports that value.
            switch (lhf.corrfun) {
            case 8:
                lhf.hf_mult = 0.5;
                break;
            case 9:
            case 11:
                lhf.hf_mult = 0.2;
                break;
            case 10:
                lhf.hf_mult = 0.25;
                break;
            case 12:
                lhf.hf_mult = 0.1;
                break;
            default:
                break;
            }
            out << lstr("  HFmult set to ", lhf.hf_mult);
            par.ishyb = true;
        }
        return true;
    }
};

} // namespace

void readlogic(const std::string& text, const std::string& key, bool& value, std::int64_t echo,
               std::ostream& out) {
    std::string rest;
    // The search covers the first 80 columns only. Without the key, value is untouched and nothing
    // is echoed, so a caller can pass a line that may not hold the option.
    if (!after_key(pad80(text), key, rest)) {
        return;
    }
    const std::string w = take_word(rest);
    // A key with nothing after it counts as switched on, which is why the empty word is tested
    // here.
    if (w.empty() || begins(w, "on") || begins(w, "yes")) {
        value = true;
    } else if (begins(w, "off") || begins(w, "no")) {
        value = false;
    }
    // The echo shows the value now in force, also when the word was not recognised and changed
    // nothing.
    if (echo >= 1) {
        out << lstr("  " + key, value);
    }
}

void readlhf(std::int64_t unit, std::span<const std::string> labels, std::span<const std::int64_t> nocc,
             std::int64_t nspin, type_lhf& lhf, dftpar& par, std::ostream& out) {
    {
        // the charge centre and the net charge belong to the initialisation, not to the input
        type_lhf fresh;
        fresh.chargecentre = lhf.chargecentre;
        fresh.netcharge = lhf.netcharge;
        // The reset comes before the search for the group, so a control file without $lhf yields
        // the defaults and not the settings of an earlier call.
        lhf = fresh;
    }
    std::string line;
    i64 ipos = 0;
    getstr(unit, 1, ipos, line, "$lhf");
    if (ipos < 1) {
        out << lstr("lhf not found", ipos);
        return;
    }
    line = pad80(line);
    i64 nq = 0;
    // The '?' marks are blanked so that they do not become part of an option word; their number
    // decides whether the reader echoes.
    remchr(line, '?', ' ', nq);
    reader r{labels, nocc, nspin, lhf, par, out, nq > 0, {}};
    if (r.echo) {
        out << "\n" << lstr("LHF input options: ");
    }
    // ipos counts from 1, so ipos + 3 is the offset just behind the four characters of "$lhf": for
    // ipos = 1 the options start at offset 4. The minimum keeps substr within the line.
    std::string opts = pad80(line.substr(std::min<std::size_t>(line.size(), std::size_t(ipos + 3))));
    if (opts[0] == '$') {
        return;
    }
    for (;;) {
        // The result is ignored on purpose of the loop: a line given up at an unreadable value
        // does not keep the following lines from being read.
        r.line(opts);
        // Skips blank lines and lines with '#' in the first column. The group must be closed by a
        // line starting with '$', because reaching the end of the file first stops the run.
        for (;;) {
            if (fio::read_line(unit, opts, 80) != 0) {
                quit(": EOF reading data group $lhf");
            }
            opts = pad80(opts);
            wisch(opts);
            if (opts.find_first_not_of(' ') != std::string::npos && opts[0] != '#') {
                break;
            }
        }
        if (opts[0] == '$') {
            return;
        }
    }
}

} // namespace qx

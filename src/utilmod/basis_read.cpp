/*
 * Reads atomic basis sets from text data groups into a basis record and spreads them over the
 * atoms of a molecule. bascount makes a pass of its own that only adds up sizes, while basget
 * finds the group and lets rdbas read one block after another, either storing it or just counting.
 * A block may name further blocks with "->", so both walk the references recursively and look up
 * the group again before each block, since the one file unit has moved on in between. Contractions
 * are kept once per basis type in arrays indexed from 1, and shlunz afterwards turns them into one
 * shell per atom and contraction. It relies on the contractions of a type lying next to each
 * other, in type order, as basget stores them.
 */
#include "utilmod/basis_read.hpp"

#include "utilib/control_file.hpp"
#include "utilib/file_utils.hpp"
#include "utilib/finite_numbers.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/quit.hpp"
#include "utilib/strings.hpp"
#include "utilib/text.hpp"
#include "utilmod/atoms_io.hpp"
#include "utilmod/cnorm.hpp"
#include "utilmod/judged_reals.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <limits>
#include <span>

namespace qx {

namespace {

void say(std::ostream& out, std::string_view s) {
    out << s << "\n";
}

// A text shorter than the prefix compares as false, because substr stops at the end of s.
bool starts(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// Takes the first blank-delimited word of text (left-justified first) and blanks it.
std::string take_word(std::string& text) {
    // The word is overwritten with blanks instead of erased, so the text keeps its length and the
    // next call, which left-justifies again, finds the following word. A blank text gives an empty
    // word, which the callers test for.
    wisch(text);
    const std::size_t e = text.find(' ');
    const std::size_t n = e == std::string::npos ? text.size() : e;
    std::string w = text.substr(0, n);
    std::fill_n(text.begin(), n, ' ');
    return w;
}

// A whole word as an integer whose range the caller judges with its own message (false: no integer).
bool parse_int(std::string_view w, std::int64_t& v, std::string_view field, std::string_view where) {
    return read_count_in(w, v, number_domain::integer(), field, where);
}

// The norm of a contraction sums over all pairs of its primitives; real sets hold a few dozen at most,
// and a contraction beyond this many is taken for what it is, a broken or hostile file, before its
// primitives are stored and normalised.
constexpr std::int64_t max_contraction_primitives = 1000;

std::string too_many_primitives(std::int64_t n) {
    return " number of gtos " + std::to_string(n) + " exceeds the " + std::to_string(max_contraction_primitives) +
           " primitives a contraction may have ";
}

std::string sci(double v) {
    char s[32];
    std::snprintf(s, sizeof s, "%.3e", v);
    return s;
}

// Why exponent e cannot stand in a shell of l + 1 = lp1; empty when it can.
std::string exponent_refusal(double e, std::int64_t lp1) {
    // The accepted range depends on the angular momentum, so the same exponent can pass in one
    // shell and be refused in another. The table is asked with l, hence lp1 - 1.
    const quantity& q = basis_exponent(lp1 - 1);
    const number_domain d = q.accepted();
    if (d.holds(e)) return {};
    return "is outside " + sci(d.lo) + " <= " + std::string(q.name) + " <= " + sci(d.hi);
}

// Asks for half as much again as is needed, so that reading shell by shell does not reallocate
// each time: a need of 101 gives 151. A need of 1 gives 1, which is still enough.
std::int64_t grown(std::int64_t need) { return std::int64_t(1.5f * float(need)); }

bool file_exists(std::string_view name) {
    std::error_code ec;
    return std::filesystem::is_regular_file(std::string(trim_right(name)), ec);
}

int open_old(std::int64_t unit, std::string_view name) {
    fio::open_spec spec;
    spec.file = std::string(trim_right(name));
    spec.status = fio::file_status::old_file;
    spec.read_only = true;
    return fio::open(unit, spec);
}

// A file= reference of group that names a file without the group: the sets then come from the library,
// and the run says so instead of passing over the file the user named.
void say_group_missing(std::string_view cntrl, const std::string& group, std::ostream& out) {
    // The name comes back in a field padded with blanks to 80 characters and is trimmed before it
    // is compared or looked up.
    std::string file(80, ' ');
    std::int64_t unit = file_utils::getunit(cntrl), ifile = 0, iback = 0;
    namfil(unit, cntrl, file, group, std::int64_t(group.size()), "file", 4, 0, ifile, 0, iback);
    file_utils::releaseunit(unit);
    const std::string name(trim_right(file));
    // Stays silent unless a file really was named, it is not the control file itself, and it
    // exists; a wrong name is therefore not reported here.
    if (iback == 0 && ifile > 0 && name != trim_right(cntrl) && file_exists(name))
        say(out, " file " + name + " holds no data group " + std::string(trim_right(group)) +
                     ": the basis sets are taken from the library");
}

} // namespace

// ---------------------------------------------------------------------------------------------------------

void rdbas(const rdbas_args& args, basis& b, rdbas_counts& counts, basis_refs& refs, std::int64_t& status,
           std::ostream& out) {
    // Reads one block body from the current position of the unit, which must already be past the
    // opening "*". Status is 1 only when the closing "*" is reached; every other exit, end of file
    // included, sets 0. In a counting pass the values are still read and judged, but no shell or
    // primitive is written to b; only its maxima nprimax and lmaxp1 are raised.
    const auto& iprint = args.iprint;
    const auto& unit = args.unit;
    const auto& scale = args.scale;
    const auto& normalise = args.normalise;
    const auto& restrict_l = args.restrict_l;
    const auto& lmax_limit = args.lmax_limit;
    const auto& ftable = args.ftable;
    const auto& count_only = args.count_only;
    // These are references into the caller's counters, so numbering goes on where the previous
    // block stopped and the counters keep their advance even when the block is refused halfway.
    std::int64_t &p = counts.nprim, &k = counts.ncont, &ncart = counts.ncart, &nsph = counts.nsph,
                 &level = counts.level;
    bool stored_ref = false;
    std::string line;
    const std::string file = fio::inquire_unit(unit).name;
    // Delivers the next line that carries data, left-justified, so that the tests on line[0] below
    // see the first character of the text.
    auto next = [&](bool& eof) {
        for (;;) {
            if (fio::read_line(unit, line, 1024) != 0) {
                eof = true;
                return;
            }
            wisch(line);
            if (line[0] == ' ' || line[0] == '#') continue;
            eof = false;
            return;
        }
    };
    auto eod = [&] {
        say(out, " exponents/contr.coefficients : EOD detected ");
        status = 0;
    };
    for (;;) {
        bool eof = false;
        next(eof);
        if (eof) return eod();
        if (starts(line, "->")) {
            // References of a block at level 0 go to list 1, at level 1 to list 2, at level 2 to
            // list 3; a block at level 3 may hold none. The limit also ends a block that refers to
            // itself, since each round raises the level by one.
            const std::int64_t m = level + 1;
            if (m > 3) {
                out << "\n  rdbas ABEND : Overflow of basis set reference stack!\n"
                    << fstr("(16x,a,i2,a)", "Max. ", 3, " sublevels allowed.");
                status = 0;
                return;
            }
            auto& c = refs.count[std::size_t(m - 1)];
            if (++c > 10) {
                out << "\n  rdbas ABEND : Number of basis set references exceeded!\n"
                    << fstr("(16x,a,i2,a)", "Max. ", 10, " references allowed.");
                status = 0;
                return;
            }
            line[0] = line[1] = ' ';
            wisch(line);
            // Padding to 80 lets basget compare the first eight characters with "none    " even
            // when the name is short.
            refs.names[std::size_t(m - 1)][std::size_t(c - 1)] = pad_to(line, 80);
            stored_ref = true;
            continue;
        }
        if (line[0] == '*') {
            status = 1;
            // The level goes up only if the block stored references. basget recurses with its own
            // level and does not take this one back.
            if (stored_ref) ++level;
            return;
        }
        // shell header, kept as read for the messages
        const std::string header(trim_right(line));
        ++k;
        // The contraction arrays are indexed from 1, so entry k must exist before anything of this
        // shell is stored. A counting pass needs no room and does not grow them.
        if (k > b.mxcons && !count_only) basis_set::grow_contractions(b, grown(k));
        std::int64_t n = 0, nlen = 0;
        // a count of 0 or below, or beyond the largest contraction, has its own message below
        rdintg(line, n, 1, nlen, number_domain::integer(), "number of gtos", number_place("basis set", file, header));
        if (nlen < 0) {
            say(out, " cgto header unrecognizable ");
            status = 0;
            return;
        }
        if (nlen == 0 || n <= 0) {
            say(out, " number of gtos is not well defined ");
            status = 0;
            return;
        }
        if (n > max_contraction_primitives) {
            say(out, too_many_primitives(n));
            status = 0;
            return;
        }
        // Raised before the shell is known to be kept: a shell skipped by the l limit still counts.
        b.nprimax = std::max(b.nprimax, n);
        if (!count_only) {
            // The header's count is bounded above, so growing for it before its lines are read costs
            // at most that many entries more than the block holds.
            if (p + n > b.mxpt) basis_set::grow_primitives(b, grown(p + n));
            // iopt and ifixc are kept per contraction in arrays sized with the primitives; counters
            // handed in by a caller that stores contractions without primitives must not run past them
            if (k > b.mxpt) basis_set::grow_primitives(b, grown(k));
            b.iconu[std::size_t(k)] = n;
        }
        // The count has already been taken out of the line, so the first word left is the shell
        // type. Once it is blanked too, the line holds just the option words.
        std::string word = take_word(line).substr(0, 8);
        std::int64_t lp1 = 0;
        if (word.empty()) {
            say(out, " gto type is not well defined ");
            status = 0;
            return;
        }
        // Only the first character decides for a letter, and its position gives l + 1: the letter
        // at index 2 means lp1 = 3. A word that starts with no such letter is read as l + 1
        // itself, so "3" names the same shell.
        const std::size_t li = lletters.find(word[0]);
        if (li != std::string_view::npos) lp1 = std::int64_t(li) + 1;
        else if (!parse_int(word, lp1, "gto type", number_place("basis set", file, header)) || lp1 < 1) {
            say(out, " gto type is not well defined ");
            status = 0;
            return;
        }
        if (restrict_l && lp1 > lmax_limit) {
            // The primitive lines of a skipped shell must still be consumed, or the next round
            // would take the first of them for a shell header.
            for (std::int64_t j = 0; j < n; ++j) {
                next(eof);
                if (eof) return eod();
            }
            // Gives the contraction number back so the next shell reuses entry k. p has not moved
            // yet, which keeps both numberings free of gaps.
            --k;
            continue;
        }
        if (!count_only) b.lmnp1[std::size_t(k)] = lp1;
        // A shell has (l+1)(l+2)/2 cartesian functions: lp1 = 3 gives 3 * 4 / 2 = 6. The second
        // count is taken from the caller's table, and an l beyond its end adds nothing.
        ncart += lp1 * (lp1 + 1) / 2;
        if (std::size_t(lp1) < ftable.size()) nsph += ftable[std::size_t(lp1)];
        if (iprint > 1) out << fstr("(a,3i4)", " ncons,iconu,lmnp1 : ", k, n, lp1);
        b.lmaxp1 = std::max(b.lmaxp1, lp1);
        // Must be set before the primitive loop advances p: with 7 primitives stored so far, this
        // contraction starts at 8.
        if (!count_only) b.ipt1[std::size_t(k)] = p + 1;
        const std::string rest = line;
        const bool scal = rest.find("scalopt") != std::string::npos, expo = rest.find("expopt") != std::string::npos,
                   cont = rest.find("contopt") != std::string::npos;
        std::int64_t code = 0;
        // The order of the tests matters, as scalopt wins over the other two words. Code 1 is a
        // scale factor, 2 the exponent of a single primitive, 3 exponents, 4 coefficients, 5 both.
        // With one primitive contopt is ignored, so expopt with contopt gives 2 and contopt alone
        // leaves 0.
        if (scal) code = 1;
        else if (n == 1 && expo) code = 2;
        else if (n > 1 && expo && !cont) code = 3;
        else if (n > 1 && cont && !expo) code = 4;
        else if (n > 1 && expo && cont) code = 5;
        if (!count_only) {
            b.iopt[std::size_t(k)] = code;
            // "fix" is looked for first and wins if "keep" stands in the header as well.
            b.ifixc[std::size_t(k)] = rest.find("fix") != std::string::npos ? 1
                                      : rest.find("keep") != std::string::npos ? -1
                                                                               : 0;
        }
        if (iprint > 1) {
            std::string t = fstr("(2i5)", n, lp1);
            // Drops the line end that fstr puts after the record, so the option words follow on
            // the same line and say ends it.
            t.pop_back();
            if (code != 0) t += "     " + std::string(trim_right(rest));
            say(out, t);
        }
        // A value that is a number but no usable one: the message names it with the line it stands in.
        auto refuse = [&](const std::string& what, const std::string& text) {
            say(out, " " + what + ", in line: " + std::string(trim_right(text)));
            status = 0;
        };
        for (std::int64_t j = 1; j <= n; ++j) {
            next(eof);
            if (eof) return eod();
            // Reading a number takes it out of line, so the messages need a copy of the line as it
            // was read.
            const std::string read_line = line;
            const std::string where = number_place("basis set", file, read_line);
            // p also advances in a counting pass, which is how the caller learns the number of
            // primitives.
            const std::int64_t q = ++p;
            double e = 0, c = 0;
            nlen = next_judged_real(line, e, "exponent", where);
            // "nan" and "inf" read as numbers, and a word such as 1e999 overflows to infinity.
            if (nlen == not_finite_word) return refuse("basis function exponent is not a finite number", read_line);
            if (nlen < 0) {
                say(out, " error in exponent input ");
                status = 0;
                return;
            }
            if (nlen == 0 || e <= 0) {
                say(out, " found basis function exponent <= 0 ! ");
                say(out, " you better check your input data ... ");
                status = 0;
                return;
            }
            if (const std::string why = exponent_refusal(e, lp1); !why.empty())
                return refuse("basis function exponent " + why, read_line);
            nlen = next_judged_real(line, c, "contraction coefficient", where);
            if (nlen == not_finite_word)
                return refuse("contraction coefficient is not a finite number", read_line);
            if (nlen < 1) {
                if (n > 1) {
                    say(out, " error in contraction coeff. input ");
                    status = 0;
                    return;
                }
                // A single primitive may do without a coefficient and gets 0 here; a longer
                // contraction was refused above.
                c = 0;
            }
            // The skip comes after the checks, so a counting pass refuses an unusable exponent or
            // coefficient just as a storing pass does.
            if (count_only) continue;
            const auto sq = std::size_t(q);
            b.ex[sq] = e;
            b.cs[sq] = c;
            // ex and cs are the working values, which cnorm overwrites below; exinp and csinp
            // start as copies and may then be replaced by the optimisation columns.
            b.exinp[sq] = e;
            b.csinp[sq] = c;
            b.ifixp[sq] = 0;
            // The two numbers are gone from the line by now, so this looks at the rest of it. A
            // line marked "fix" or "keep" has no optimisation columns read.
            if (line.find("fix") != std::string::npos) b.ifixp[sq] = 1;
            else if (line.find("keep") != std::string::npos) b.ifixp[sq] = -1;
            else {
                // An optimisation column is an exponent, a factor on exponents or a coefficient; the
                // first two must be positive as the exponent itself, all must be finite.
                bool bad = false;
                // Reads one optional column. Without a word there v keeps the value it was given
                // as default. A refusal cannot return from rdbas from inside the lambda, so it
                // sets bad, which is tested after the columns; the first refusal also silences a
                // second message for the same line.
                auto third = [&](double& v, bool positive) {
                    double x = 0;
                    const std::int64_t nl = next_judged_real(line, x, "optimisation parameter", where);
                    if ((nl >= 1 || nl == not_finite_word) && !bad) {
                        if (nl == not_finite_word || (positive && x <= 0)) {
                            refuse(std::string(positive ? "exponent parameter is not a finite number above 0"
                                                        : "coefficient parameter is not a finite number"),
                                   read_line);
                            bad = true;
                        } else
                            v = x;
                    }
                    return nl >= 1 || nl == not_finite_word;
                };
                // For these two codes the column belongs to the contraction as a whole and is read
                // from its first primitive only.
                if ((code == 1 || code == 2) && j == 1) {
                    // With several primitives exinp of the first one holds the scale factor, not
                    // an exponent, so without a column it has to be 1, which changes nothing.
                    if (n > 1) b.exinp[sq] = 1.0;
                    double v = 0;
                    // With code 1 and a single primitive the factor is applied at once: exponent
                    // 0.5 and column 1.2 store 0.6. With several primitives the 1.2 itself is
                    // stored and used in the normalisation below; with code 2 the column is the
                    // new exponent.
                    if (third(v, true)) b.exinp[sq] = (code == 1 && n == 1) ? e * v : v;
                } else if (code == 3) {
                    third(b.exinp[sq], true);
                } else if (code == 4) {
                    third(b.csinp[sq], false);
                } else if (code == 5) {
                    third(b.exinp[sq], true);
                    third(b.csinp[sq], false);
                }
                if (bad) return;
            }
        }
        // A counting pass stores nothing, and its contraction count may run past the record's arrays.
        if (count_only) continue;
        // Index of the first primitive of this contraction; the n entries from here on belong to
        // it.
        const auto i = std::size_t(b.ipt1[std::size_t(k)]);
        if (iprint > 1)
            for (std::int64_t j = 0; j < n; ++j) {
                const auto sq = i + std::size_t(j);
                // With codes 1 and 2 just the first primitive has a third column to show.
                if (code == 0 || ((code == 1 || code == 2) && j > 0))
                    out << fstr("(2f14.8)", b.ex[sq], b.cs[sq]);
                else if (code <= 3)
                    out << fstr("(3f14.8)", b.ex[sq], b.cs[sq], b.exinp[sq]);
                else if (code == 4)
                    out << fstr("(2f14.8,14x,f14.8)", b.ex[sq], b.cs[sq], b.csinp[sq]);
                else
                    out << fstr("(4f14.8)", b.ex[sq], b.cs[sq], b.exinp[sq], b.csinp[sq]);
            }
        if (normalise) {
            // Here exinp[i] is a factor for all primitives, so it is multiplied into the scale,
            // and the exponents are taken from ex. They are read from and written back to the same
            // entries. In the other branch exinp holds real exponents and is the input.
            if (code == 1 && n > 1) {
                cnorm(n, &b.ex[i], &b.csinp[i], b.exinp[i] * scale, lp1, &b.ex[i], &b.cs[i]);
            } else {
                // cnorm overwrites ex, so the exponent as read is saved first. For a single
                // primitive with code 1 it then replaces the product in exinp: 0.5 with factor 1.2
                // and scale 1 goes in as 0.6 and leaves 0.5 in exinp.
                const double read_e = b.ex[i];
                cnorm(n, &b.exinp[i], &b.csinp[i], scale, lp1, &b.ex[i], &b.cs[i]);
                if (code == 1) b.exinp[i] = read_e * scale;
            }
            // The exponents the integrals see carry the scale factors and the optimisation columns, and
            // coefficients whose pair sum overflows (or cancels to nothing) leave no norm to divide by.
            for (std::int64_t j = 0; j < n; ++j) {
                const double x = b.ex[i + std::size_t(j)];
                if (const std::string why = exponent_refusal(x, lp1); !why.empty())
                    return refuse("exponent " + sci(x) + " after scaling " + why, header);
            }
            const auto cs = std::span<const double>(b.cs).subspan(i, std::size_t(n));
            if (!std::all_of(cs.begin(), cs.end(), [](double x) { return std::isfinite(x); }) ||
                std::all_of(cs.begin(), cs.end(), [](double x) { return x == 0; }))
                return refuse("the contraction cannot be normalised, its norm is 0 or no finite number",
                              header);
        }
    }
}

// Looks for a line equal to search and sets found to 1, or leaves it at -1. Mode 1 and above
// rewinds first, mode 0 reads on from the current position, and a negative mode first examines the
// line handed in and ends at the next line starting with "$". On the way it notes in universal the
// last matching universal set; a set standing after the match is not seen.
void getline(std::int64_t unit, std::int64_t mode, std::int64_t& found, std::string& line,
             std::string& universal, std::string_view search, bool prefix, std::ostream& out) {
    // The length of line is also the read length below, so an empty string would read nothing.
    if (line.empty()) line.assign(1024, ' ');
    if (len_trim(line) > 2048) {
        out << lstr("getline: character variable zeile is longer than:", 2048);
        quit("getline: character variable zeile is too long");
    }
    if (len_trim(search) > 2048) {
        out << lstr("getline: character variable stropt is longer than:", 2048);
        quit("getline: character variable stropt is too long");
    }
    found = -1;
    wisch(line);
    // Both sides are left-justified and their runs of blanks shortened before they are compared,
    // so differences in spacing between search and file do not matter.
    std::string s = pad_to(search, 2048);
    wisch(s);
    rmextrablanks(2048, s);
    const std::string_view st = trim_right(s);
    const bool x2c = st.find("x2c-") != std::string_view::npos;
    if (mode >= 1 && fio::rewind(unit) != 0) {
        out << lstr("getline: could not rewind unit", unit);
        return;
    }
    bool read_any = false;
    for (bool first = true;; first = false) {
        // With a negative mode the first round works on the caller's line and reads nothing.
        if (!(first && mode < 0)) {
            std::string buf;
            if (fio::read_line(unit, buf, line.size()) != 0) {
                // If the very first read hits the end, the unit is rewound so that a later call
                // can start from the top. This call still ends without a match.
                if (!read_any && fio::rewind(unit) != 0) out << lstr("getline: could not rewind unit", unit);
                return;
            }
            line = buf;
            read_any = true;
        }
        wisch(line);
        std::string c = pad_to(line, 2048);
        rmextrablanks(2048, c);
        if (starts(c, "$end")) return;
        if (c[0] == ' ' || c[0] == '#') continue;
        // The line handed in is exempt, because it is normally the group header and starts with
        // "$" itself.
        if (mode < 0 && !(first && mode < 0) && c[0] == '$') return;
        std::string_view ct = trim_right(c);
        // In prefix mode the file line is cut to the length of the search text, so anything may
        // follow it.
        if (prefix && ct.size() > st.size()) ct = ct.substr(0, st.size());
        if (ct == st) {
            found = 1;
            return;
        }
        std::size_t pos = std::string::npos;
        // A search for an x2c set accepts only an x2c universal set, and any other search passes
        // over lines that contain "x2c-".
        if (x2c) pos = c.find("x2c-universal");
        else if (c.find("x2c-") == std::string::npos) pos = c.find("universal");
        // The first two characters carry the element symbol: a search starting with "c " takes "c
        // universal" but not "cl universal".
        if (pos != std::string::npos && c.substr(0, 2) == st.substr(0, std::min<std::size_t>(2, st.size())))
            universal = pad_to(trim_right(std::string_view(c).substr(pos)), 200);
    }
}

// Returns quietly if the space suffices, exact equality included; otherwise it prints both numbers
// and ends the run.
void dimchk(std::string_view message, std::string_view routine, std::string_view needed_name,
            std::string_view available_name, std::int64_t needed, std::int64_t available, std::ostream& out) {
    if (available >= needed) return;
    out << "\n " << message << "\n"
        << fstr("(a,a,a,a,a,i10,a,a,a,i10)", " <", routine, "> : ", needed_name, " = ", needed, " > ",
                available_name, " = ", available)
        << "\n";
    quit("fatal error in dimchk");
}

// Prints nothing when debug is 0. The shell arrays are indexed from 1.
void basdbg(std::int64_t lmaxp1, std::int64_t allowed, std::int64_t natoms, std::int64_t nshell,
            const basdbg_shells& sh, std::span<const double> ex, std::span<const double> cs,
            std::int64_t iorder, std::int64_t debug, std::ostream& out) {
    if (debug == 0) return;
    std::ostream& o = out;
    o << "\n"
      << fstr("(3a)", " *******************", " debug output for atomic basis set data", " *******************")
      << fstr("(a,i2,a,i2,a)", " maximum l+1 quantum number found : ", lmaxp1, " (allowed :", allowed, ")")
      << lstr(iorder == 1 ? "l-quantum number ordering has  n o t  been performed"
                          : "l-quantum number ordering has been performed")
      << "\n"
      << fstr("(a)", "  atom shell   l+1   deg  kmin  kmax nprim kprim  kbfn krbfn    zetm");
    // A short array of the caller must not be read past its end.
    auto at = [](std::span<const std::int64_t> v, std::int64_t k) {
        return k >= 0 && std::size_t(k) < v.size() ? v[std::size_t(k)] : std::int64_t(0);
    };
    // Positions outside the array are printed as 0.0, so the table keeps its shape even when a
    // start or count points beyond the data.
    auto list = [&](const char* head, std::span<const double> v, std::int64_t first, std::int64_t n) {
        std::vector<double> vals;
        for (std::int64_t q = first; q < first + n; ++q)
            vals.push_back(q >= 0 && std::size_t(q) < v.size() ? v[std::size_t(q)] : 0.0);
        o << fstr("(a,5f14.8:/(5x,5f14.8))", head, std::span<const double>(vals));
    };
    // Scanning all shells for each atom lists them atom by atom, whatever order they are stored
    // in.
    for (std::int64_t a = 1; a <= natoms; ++a)
        for (std::int64_t k = 1; k <= nshell; ++k) {
            if (at(sh.atom, k) != a) continue;
            const double z = std::size_t(k) < sh.zetm.size() ? sh.zetm[std::size_t(k)] : 0.0;
            o << fstr("(10i6,f12.5)", a, k, at(sh.lp1, k), at(sh.deg, k), at(sh.kmin, k), at(sh.kmax, k),
                      at(sh.nprim, k), at(sh.kprim, k), at(sh.kbfn, k), at(sh.krbfn, k), z);
            list(" ex: ", ex, at(sh.kprim, k), at(sh.nprim, k));
            list(" cs: ", cs, at(sh.kprim, k), at(sh.nprim, k));
        }
}

// Returns the factor from $global, or 1 when the file cannot be opened or the group is not found,
// so the caller can multiply by the result in either case.
double klobal(std::int64_t unit, std::string_view cntrl, std::ostream& out) {
    double f = 1.0;
    if (open_old(unit, cntrl) != 0) return f;
    std::string line(1024, ' ');
    std::int64_t ipos = 0;
    getstr(unit, 1, ipos, line, "$global ");
    fio::close(unit);
    if (ipos != 1) return f;
    // Skips the seven characters of "$global" and looks at the next 24 for the factor.
    std::string t = line.substr(7, 24);
    // The word is kept for the message below, before t is handed to the number reader.
    const std::string word = first_word(t);
    const std::string where = number_place("$global", cntrl, line);
    double v = 0;
    // the refusal of a word that is no finite number names no field, as the group holds only the factor
    if (next_real_in(t, v, number_domain::finite(), "", where) > 0) {
        // Every exponent of the orbital basis is multiplied by it: a factor of 0 or below leaves no
        // exponent a basis function can have.
        if (v <= 0) quit(where + ": \"" + word + "\" is no scale factor above 0");
        out << fstr("(a,f9.6,a)", " global scale factor (", v, ") read from $global");
        f = v;
    }
    return f;
}

// ---------------------------------------------------------------------------------------------------------

std::int64_t bascount(std::string_view cntrl, std::string_view kind, bool use_aux, std::int64_t natoms,
                      std::span<const std::string> symbols, bascount_result& r, std::int64_t logunit,
                      std::ostream& out) {
    // Returns 0 on success, otherwise the code of the step that failed, 5 standing for a set that
    // is not in the file. Malformed shells do not return a code but end the run through quit.
    modtrace("init", "bascount");
    // Cleared before the first early return, so a failed call does not leave the sizes of an
    // earlier one behind.
    r = {};
    if (!file_exists(cntrl)) quit(" Input file not found!");
    const std::string k(trim_right(kind));
    atoms_data d;
    d.prepare(natoms);
    std::int64_t iprlev = 0, ierror = 0;
    if (use_aux) atoaux(iprlev, symbols, cntrl, d, k, ierror, logunit);
    else atodef(iprlev, symbols, cntrl, d, ierror, logunit);
    if (ierror != 0) {
        modtrace("exit", "bascount");
        return ierror;
    }
    const std::string group = "$" + k + " ";
    std::string file(80, ' ');
    {
        std::int64_t unit = file_utils::getunit(cntrl);
        std::int64_t ifile = 0, iback = 0;
        namfil(unit, cntrl, file, group, std::int64_t(group.size()), "file", 4, 1, ifile, 1, iback);
        file_utils::releaseunit(unit);
        if (iback != 0) {
            say_group_missing(cntrl, group, out);
            modtrace("exit", "bascount");
            return iback;
        }
    }
    const std::string fname(trim_right(file));
    if (!file_exists(fname)) quit(" Basis sets input file not found! ");
    std::int64_t unit = file_utils::getunit(fname);
    open_old(unit, fname);
    std::string line(512, ' ');
    std::int64_t ipos = 0;
    getstr(unit, 1, ipos, line, group);
    if (ipos < 1) quit(" Cannot find data block for basis set ");
    const name_list& names = d.list(atoms_kind::basis);
    const auto& iat = d.idx(atoms_kind::basis);
    // One counter per basis type, indexed from 1 like the type numbers in iat; entry 0 stays
    // unused.
    std::vector<std::int64_t> ncon(std::size_t(names.count) + 1, 0), ncart(ncon), nsph(ncon);
    std::int64_t status = 0;
    // Adds one named set, with everything it refers to, to the counters of type ib. It is held in
    // a std::function because it calls itself.
    std::function<bool(const std::string&, std::int64_t, std::int64_t)> expand =
        [&](const std::string& name, std::int64_t level, std::int64_t ib) -> bool {
        if (name.find("none ") != std::string::npos) return true;
        std::int64_t found = -1, ip = 0;
        std::string univ(200, ' ');
        std::string l(512, ' ');
        // The recursion shares one unit, so each set is searched for from the group header again
        // and not from where the last block ended.
        getstr(unit, 1, ip, l, group);
        qx::getline(unit, 0, found, l, univ, trim_right(name), false, out);
        if (found != 1) {
            fio::write(logunit, "(4a)", " Basis set with nickname ", trim_right(name), " is not contained within file ",
                       fname);
            status = 5;
            return false;
        }
        std::string buf;
        // Passes over whatever stands between the name and the "*" that opens the block.
        for (;;) {
            if (fio::read_line(unit, buf, 512) != 0) break;
            wisch(buf);
            if (buf[0] == '*') break;
        }
        // References are only collected while the body is read. Following one at once would move
        // the unit away from the rest of this block.
        std::vector<std::string> refs;
        // The block body: shells and references up to the closing "*".
        for (;;) {
            const int ios = fio::read_line(unit, buf, 512);
            if (ios > 0) quit(" Error reading basis sets");
            if (ios < 0) break;
            wisch(buf);
            if (buf[0] == '*') break;
            if (buf[0] == ' ' || buf[0] == '#') continue;
            if (starts(buf, "->")) {
                // The same limits as in rdbas: three sublevels and ten references per block. A set
                // that refers to itself is stopped when level 3 meets the reference.
                if (level + 1 > 3) quit(" Overflow of basis set reference stack! ");
                if (refs.size() + 1 > 10) quit(" Too many basis set references ");
                buf[0] = buf[1] = ' ';
                wisch(buf);
                refs.push_back(pad_to(buf, 80));
                continue;
            }
            const std::string header(trim_right(buf));
            const std::string where = number_place("basis set", fname, header);
            std::string w1 = take_word(buf), w2 = take_word(buf);
            std::int64_t n = 0, lp1 = 0;
            if (!parse_int(w1, n, "number of gtos", where)) quit(" CGTO header unrecognizable ");
            if (n < 1) quit(" number of gtos is not well defined ");
            if (n > max_contraction_primitives) quit(too_many_primitives(n));
            if (w2.empty()) quit(" CGTO type is not well defined ");
            const std::size_t li = lletters.find(w2[0]);
            if (li != std::string_view::npos) lp1 = std::int64_t(li) + 1;
            else if (!parse_int(w2, lp1, "gto type", where) || lp1 < 1) quit(" CGTO  type is not well defined ");
            const auto sib = std::size_t(ib);
            ncon[sib] += 1;
            ncart[sib] += lp1 * (lp1 + 1) / 2;
            // 2l + 1 written with lp1: lp1 = 3 gives 5 functions against 6 cartesian ones.
            nsph[sib] += 2 * lp1 - 1;
            r.lmaxp1 = std::max(r.lmaxp1, lp1);
            // Primitives are added once per basis type, not once per atom, matching the way basget
            // stores them.
            r.nprim += n;
            r.maxprim = std::max(r.maxprim, n);
            // j advances only on lines with data, so blank and comment lines between primitives do
            // not use up the count.
            for (std::int64_t j = 0; j < n;) {
                const int io2 = fio::read_line(unit, buf, 512);
                if (io2 > 0) quit(" Error reading basis sets");
                if (io2 < 0) break;
                wisch(buf);
                if (buf[0] == ' ' || buf[0] == '#') continue;
                ++j;
                // Only counted here: a word that is no finite number is refused with its line when the
                // block is read (rdbas).
                const std::string shown(trim_right(buf));
                const std::string where = number_place("basis set", fname, shown);
                double v = 0;
                std::int64_t nl = next_judged_real(buf, v, "exponent", where);
                if (nl < 1 && nl != not_finite_word) quit(" Error in exponent input ");
                if (n > 1) {
                    nl = next_judged_real(buf, v, "contraction coefficient", where);
                    if (nl < 1 && nl != not_finite_word) quit(" Error in contraction coeff. input ");
                }
            }
        }
        for (const auto& ref : refs) {
            if (ref.substr(0, 8) == "none    ") continue;
            if (!expand(ref, level + 1, ib)) return false;
        }
        return true;
    };
    for (std::int64_t ib = 1; ib <= names.count; ++ib)
        if (!expand(names.names[std::size_t(ib)], 0, ib)) {
            file_utils::releaseunit(unit);
            modtrace("exit", "bascount");
            return status;
        }
    file_utils::releaseunit(unit);
    r.nbas = names.count;
    // Turns the counts per type into totals. A type with 3 contractions that sits on 2 atoms adds
    // 3 to ncons but 6 to nshell, and its functions are doubled likewise.
    for (std::int64_t ib = 1; ib <= names.count; ++ib) {
        r.ncons += ncon[std::size_t(ib)];
        std::int64_t h = 0;
        for (std::int64_t i = 1; i <= natoms; ++i)
            if (iat[std::size_t(i)] == ib) ++h;
        r.ncart += h * ncart[std::size_t(ib)];
        r.nsph += h * nsph[std::size_t(ib)];
        r.nshell += h * ncon[std::size_t(ib)];
    }
    modtrace("exit", "bascount");
    return 0;
}

// Reads the sets of all basis types of b. Status 0 means success, 1 that a set or the group could
// not be read or the limits were exceeded. The totals ncont, npt, nbfao, nshell and nsymbf are
// added to, not reset, so the caller must set their starting values. A storing pass puts type
// after type, each with its references directly behind it.
void basget(std::string_view group, std::int64_t& debug, basis& b, std::span<const std::string> symbols,
            std::int64_t natoms, std::int64_t unit, std::string_view cntrl, std::int64_t& ncont,
            std::span<const std::int64_t> nsfl, bool normalise, std::int64_t& status, bool aux,
            bool count_only, std::ostream& out) {
    status = 0;
    const std::string grp = std::string(trim_right(group)) + " ";
    // The global factor applies to the orbital group alone; every other group is read with 1.
    b.scalfac = starts(grp, "$basis ") ? klobal(unit, cntrl, out) : 1.0;
    if (!count_only) {
        for (std::int64_t i = 1; i <= b.mxpt; ++i) {
            b.iopt[std::size_t(i)] = b.ifixc[std::size_t(i)] = b.ifixp[std::size_t(i)] = 0;
            b.exinp[std::size_t(i)] = 1.0;
        }
        // The loop runs over the atoms but is also held to the array's own size.
        for (std::int64_t i = 0; i <= natoms && std::size_t(i) < b.nconbas.size(); ++i) b.nconbas[std::size_t(i)] = 0;
    }
    std::string file(80, ' ');
    std::int64_t ifile = 0, iback = 0;
    namfil(unit, cntrl, file, grp, std::int64_t(std::min<std::size_t>(grp.size(), 80)), "file", 4, 1, ifile, 1, iback);
    if (iback != 0) {
        out << lstr(" improper data block ", grp, " encountered !");
        status = 1;
        return;
    }
    const std::string fname(trim_right(file));
    // Only a regular file: a device or a pipe never ends.
    if (!file_exists(fname) || open_old(unit, fname) != 0) {
        out << lstr(" cannot find data block ", grp);
        status = 1;
        return;
    }
    std::string line(1024, ' ');
    std::int64_t ipos = 0;
    getstr(unit, 1, ipos, line, grp);
    if (ipos < 1) {
        out << lstr(" cannot find data block ", grp);
        status = 1;
        fio::close(unit);
        return;
    }
    std::int64_t nq = 0;
    remchr(line, '?', ' ', nq);
    // Question marks in the group header set the debug level. One is enough for the message below,
    // while the tables in rdbas need a value above 1.
    debug = nq;
    if (debug > 0) out << fstr("(4a)", " reading data block ", grp, " from file ", fname);
    std::int64_t ncart = 0, nsph = 0;
    std::function<bool(const std::string&, std::int64_t, std::int64_t)> expand =
        [&](const std::string& name, std::int64_t level, std::int64_t ib) -> bool {
        if (name.substr(0, 8) == "none    ") return true;
        std::string l(1024, ' ');
        std::string univ(200, ' ');
        std::int64_t ip = 0, found = -1;
        getstr(unit, 1, ip, l, grp);
        // l holds the group header here, and the negative mode stops at the next "$" line, so a
        // set of the same name in a following group is not picked up.
        qx::getline(unit, -1, found, l, univ, trim_right(name), false, out);
        if (found != 1) {
            out << fstr("(/,1x,' basget ABEND : basis set with nickname ',a,/,1x,' is not contained within "
                        "file ',a,/)",
                        trim_right(name), fname);
            return false;
        }
        bool star = false;
        std::string buf;
        // Searches for the "*" that opens the body. Meeting a new group or the end of the file
        // first leaves star false, which is reported below as a set that cannot be read.
        while (fio::read_line(unit, buf, 1024) == 0) {
            wisch(buf);
            if (buf[0] == '$') break;
            if (buf[0] == '*') {
                star = true;
                break;
            }
        }
        // Local to this call, so the references of this block survive while those before them are
        // expanded and read blocks of their own.
        basis_refs refs;
        std::int64_t st = 0;
        // The l limit of the type, or 10 if the array has no entry for it. rdbas applies it only
        // when aux is set.
        const std::int64_t lim = std::size_t(ib) < b.litmax.size() ? b.litmax[std::size_t(ib)] : 10;
        if (star) {
            rdbas_counts c{.nprim = b.npt, .ncont = ncont, .ncart = ncart, .nsph = nsph, .level = level};
            rdbas({.iprint = debug,
                   .unit = unit,
                   .scale = b.scalfac,
                   .normalise = normalise,
                   .restrict_l = aux,
                   .lmax_limit = lim,
                   .ftable = nsfl,
                   .count_only = count_only},
                  b, c, refs, st, out);
            // Copied back even if the block failed, so the counters then include the part that was
            // read.
            b.npt = c.nprim;
            ncont = c.ncont;
            ncart = c.ncart;
            nsph = c.nsph;
        }
        if (!star || st != 1) {
            out << fstr("(/,1x,' basget ABEND : Basis set with nickname ',a,/,1x,' cannot be read in "
                        "properly from file ',a,/)",
                        trim_right(name), fname);
            return false;
        }
        // There are three reference lists, for levels 0 to 2. rdbas refuses references at level 3,
        // so nothing is lost by the test.
        if (level < 3)
            for (std::int64_t r = 0; r < refs.count[std::size_t(level)] && r < 10; ++r) {
                const std::string& ref = refs.names[std::size_t(level)][std::size_t(r)];
                if (ref.substr(0, 8) == "none    ") continue;
                // Expanded before the next type starts, so the contractions of one type stay
                // contiguous, as the offsets in shlunz require.
                if (!expand(ref, level + 1, ib)) return false;
            }
        return true;
    };
    for (std::int64_t ib = 1; ib <= b.nbastyp; ++ib) {
        // These two count a single type and start from 0 each time, whereas ncont runs on; its
        // growth since before is the number of contractions of this type.
        ncart = nsph = 0;
        const std::int64_t before = ncont;
        if (!expand(pad_to(b.basnam[std::size_t(ib)], 80), 0, ib)) {
            status = 1;
            fio::close(unit);
            return;
        }
        // Number of atoms carrying this type. With 2 such atoms and 4 contractions, nshell grows
        // by 8 while nconbas gets 4. A type on no atom adds contractions but no shells.
        std::int64_t h = 0;
        for (std::int64_t i = 1; i <= natoms; ++i)
            if (b.iatbas[std::size_t(i)] == ib) ++h;
        b.nbfao += h * ncart;
        b.nshell += h * (ncont - before);
        b.nsymbf += h * nsph;
        // Kept in a counting pass too: the check of atoms without functions below reads it.
        b.nconbas[std::size_t(ib)] = ncont - before;
    }
    // Checked only when storing, after all types are read, because the totals are not known
    // earlier. A counting pass reports its totals without comparing them with the limits.
    if (!count_only) {
        if (b.nshell > b.mxshell) {
            out << fstr("(2(1x,a,i10))", " nshell =", b.nshell, ", mxshell =", b.mxshell,
                        "     too many shells !");
            status = 1;
        } else if (b.nbfao > b.mxbfao) {
            out << fstr("(2(1x,a,i10))", " nbfao =", b.nbfao, ", mxbfao =", b.mxbfao)
                << lstr("too many cartesian basis functions !");
            status = 1;
        }
        if (status != 0) {
            fio::close(unit);
            return;
        }
    }
    bool header = false;
    for (std::int64_t i = 1; i <= natoms; ++i) {
        const std::int64_t t = b.iatbas[std::size_t(i)];
        const bool none = t <= 0 || b.nconbas[std::size_t(t)] == 0;
        // Centres whose symbol is "q" are expected to have no functions and are not listed.
        // Symbols are indexed from 0 but atoms from 1, hence i - 1.
        if (!none || symbols[std::size_t(i - 1)].substr(0, 2) == "q ") continue;
        if (!header) out << "\n  WARNING : no basis functions have been specified for \n\n";
        header = true;
        out << fstr("(5x,i5,3x,a)", i, pad_to(symbols[std::size_t(i - 1)], 8));
    }
    fio::close(unit);
}

// Builds the shell list, one entry per atom and contraction. With npass = 1 shells are ordered by
// atom and within an atom by l; otherwise pass k takes the shells of lp1 = k from all atoms, so
// npass must then reach lmaxp1 or the higher shells are left out. nshl, nbf and nsmbf continue
// from the values passed in.
void shlunz(basis& b, std::int64_t npass, std::int64_t& nshl, std::int64_t& nbf, std::int64_t& nsmbf,
            bool print, std::ostream& out) {
    const std::int64_t L = b.lmaxp1;
    std::vector<std::int64_t> first(std::size_t(L) + 1, 0), last(first), ncomp(first);
    for (std::int64_t n = 1; n <= L; ++n) {
        // Positions of the components in one running list of cartesian functions over all l: n = 1
        // covers 1 to 1, n = 2 covers 2 to 4 and n = 3 covers 5 to 10, which is 6 components.
        first[std::size_t(n)] = n * (n - 1) * (n + 1) / 6 + 1;
        last[std::size_t(n)] = n * (n + 1) * (n + 2) / 6;
        ncomp[std::size_t(n)] = n * (n + 1) / 2;
    }
    std::vector<std::int64_t> offset(std::size_t(b.nbastyp) + 2, 0);
    // Contractions of type t are offset[t] + 1 to offset[t + 1]. With 3 and 2 contractions the
    // offsets are 0, 3 and 5, so type 2 owns 4 and 5.
    for (std::int64_t t = 1; t <= b.nbastyp; ++t) offset[std::size_t(t + 1)] = offset[std::size_t(t)] + b.nconbas[std::size_t(t)];
    for (std::int64_t pass = 1; pass <= npass; ++pass)
        for (std::int64_t a = 1; a <= b.natoms; ++a) {
            const std::int64_t t = b.iatbas[std::size_t(a)];
            if (t <= 0) continue;
            for (std::int64_t k = 1; k <= L; ++k) {
                if (npass != 1 && k != pass) continue;
                for (std::int64_t c = offset[std::size_t(t)] + 1; c <= offset[std::size_t(t + 1)]; ++c) {
                    if (b.lmnp1[std::size_t(c)] != k) continue;
                    // Tested before the entry is written, since s would otherwise lie beyond the
                    // shell arrays.
                    if (++nshl > b.mxshell) quit("SHLUNZ : too many shells !");
                    const auto s = std::size_t(nshl);
                    b.iatsh[s] = a;
                    b.lsh[s] = k;
                    // Atoms of the same type point to the same primitives; only the shell entry is
                    // repeated.
                    b.iptsh[s] = b.ipt1[std::size_t(c)];
                    // ibfsh is the number of the shell's first cartesian function, counted from 1,
                    // but isbfsh below is the number of functions before the shell, so the two
                    // differ by one in their convention.
                    b.ibfsh[s] = nbf + 1;
                    b.icmp1[s] = first[std::size_t(k)];
                    b.icmp2[s] = last[std::size_t(k)];
                    b.nprsh[s] = b.iconu[std::size_t(c)];
                    b.ncfsh[s] = ncomp[std::size_t(k)];
                    b.isbfsh[s] = nsmbf;
                    b.iconsh[s] = c;
                    nbf += ncomp[std::size_t(k)];
                    nsmbf += b.nsfl[std::size_t(k)];
                    if (nbf > b.mxbfao) quit("SHLUNZ : too many cartesian basis functions !");
                    // The smallest exponent belongs to the most slowly decaying primitive. The
                    // primitives need not be sorted, so all of them are compared.
                    double emin = b.ex[std::size_t(b.iptsh[s])];
                    for (std::int64_t p = 1; p < b.nprsh[s]; ++p) emin = std::min(emin, b.ex[std::size_t(b.iptsh[s] + p)]);
                    b.exmin[s] = emin;
                }
            }
        }
    // A closing entry after the last shell lets the size of any shell be taken as the difference
    // of two neighbours, the last one included. The arrays therefore need one place more than
    // there are shells.
    b.ibfsh[std::size_t(nshl + 1)] = nbf + 1;
    b.isbfsh[std::size_t(nshl + 1)] = nsmbf;
    if (print)
        out << fstr("(4(/,2x,a,i5),/)", " total number of primitive shells          :", b.npt,
                    " total number of contracted shells         :", nshl,
                    " total number of cartesian basis functions :", nbf,
                    " total number of SCF-basis functions       :", nsmbf);
}

} // namespace qx

/*
 * Turns textual selections of 1-based indices into flags and back, where a flag of 1 means
 * selected. A selection starts in aset, which clears the flags, handles the two keywords itself,
 * hands quoted patterns to agroup and passes the rest to rdlist, then widens the result through a
 * table of equivalent atoms and counts it. rdlist first normalises the text into a buffer, then
 * parses numbers and ranges from it. wrlist goes the other way, compressing runs of equal entries
 * into the same notation. Errors are printed and come back as -1 or false; nothing here throws on
 * bad input by design.
 */
#include "utilib/index_lists.hpp"

#include "utilib/control_file.hpp"
#include "utilib/dialogue.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/text.hpp"
#include "utilib/unchecked_numbers.hpp"

#include <algorithm>
#include <charconv>
#include <limits>

namespace qx {

namespace {

using i64 = std::int64_t;
constexpr i64 out_unit = 6;

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// The digits at position p of buf as a number (p moves past them); a number too large for 64 bits
// comes back as the largest value, which no bound admits.
bool read_number(const std::string& buf, std::size_t& p, i64& k) {
    const std::size_t b = p;
    while (p < buf.size() && is_digit(buf[p]))
        ++p;
    if (p == b) return false;
    // On overflow from_chars leaves k unchanged, so the largest value has to be stored here or the
    // caller would go on with its initial 0.
    if (std::from_chars(buf.data() + b, buf.data() + p, k).ec != std::errc())
        k = std::numeric_limits<i64>::max();
    return true;
}

void skip_blanks(const std::string& buf, std::size_t& p) {
    while (p < buf.size() && buf[p] == ' ')
        ++p;
}

// The factor in parentheses: a/b as a quotient of two integers (a alone when b is 0), anything else as a
// real. False when it cannot be read.
bool read_factor(std::string_view f, double& factor) {
    const std::size_t slash = f.find('/');
    if (slash != std::string_view::npos) {
        i64 a = 0, b = 0;
        std::string ta = pad_to(f.substr(0, slash), f.size() + 1),
                    tb = pad_to(f.substr(slash + 1), f.size() + 1);
        i64 na = 0, nb = 0;
        detail::rdintg_unchecked(ta, a, -1, na);
        if (na <= 0) return false;
        detail::rdintg_unchecked(tb, b, -1, nb);
        if (nb < 0) return false;
        // The casts keep the fraction: (3/4) gives 0.75, where integer division would give 0.
        factor = b == 0 ? static_cast<double>(a) : static_cast<double>(a) / static_cast<double>(b);
        return true;
    }
    std::string t = pad_to(f, f.size() + 1);
    double r = 0.0;
    i64 nlen = 0;
    detail::rdreal_unchecked(t, r, -1, nlen);
    if (nlen <= 0) return false;
    factor = r;
    return true;
}

} // namespace

// On return status is 0 for a plain list, 1 when a factor was read as well, and -1 on an error.
// Flags are only ever set here, so the caller clears them first, and those set before an error is
// met stay set. The first n characters of text are blanked once parsing has begun, but an empty
// list returns with text unchanged.
void rdlist(std::string& text, i64 n, i64 iprint, i64& status, double& factor, i64 lo, i64 hi,
            std::span<i64> flags) {
    const std::size_t len = std::min<std::size_t>(text.size(), static_cast<std::size_t>(std::max<i64>(n, 0)));
    status = 0;
    factor = 0.0;
    std::string buf;
    bool blank = false;
    for (std::size_t i = 0; i < len; ++i) {
        const char c = text[i];
        if (c == ' ') {
            // A blank is only remembered, and written when a digit follows, so blanks before a '-'
            // do not split a range. For example "2 - 5, 7" becomes "2- 5  7" and still reads as
            // 2-5 and 7.
            blank = true;
        } else if (c == ',') {
            buf += ' ';
            blank = false;
        } else if (c == '-') {
            buf += '-';
            blank = false;
        } else if (is_digit(c)) {
            if (blank) buf += ' ';
            buf += c;
            blank = false;
        } else if (c == '(') {
            const std::size_t close = text.find(')', i + 1);
            const std::string_view f = close == std::string::npos || close >= len
                                           ? std::string_view()
                                           : trim_right(std::string_view(text).substr(i + 1, close - i - 1));
            if (len_trim(f) == 0) {
                fio::write(out_unit, "(/,a,/)", " <rdlist> : expected input of type : ( <real> ) ");
                status = -1;
            } else if (read_factor(f, factor)) {
                status = 1;
            } else {
                factor = 0.0;
                status = -1;
            }
            // The factor ends the input: whatever follows it is ignored. A bad factor does not
            // stop the list from being parsed, but its -1 survives to the final status.
            break;
        } else {
            // A word that runs into another character is not part of the list.
            if (i == 0 || text[i - 1] != ' ') {
                // For "1,2 5abc" the buffer holds "1 2 5" when 'a' is met; the 5 belongs to that
                // word and is dropped, leaving "1 2". In "4 h" a blank stands before the letter,
                // so the 4 is kept.
                if (!buf.empty()) buf.pop_back();
                while (!buf.empty() && buf.back() != ' ')
                    buf.pop_back();
                while (!buf.empty() && buf.back() == ' ')
                    buf.pop_back();
            }
            break;
        }
    }
    if (len_trim(buf) == 0) {
        fio::write(out_unit, "(/,a,/)", " <rdlist> : input index list is empty ");
        status = -1;
        return;
    }

    // Also the normal exit: the last line of the function passes the current status through it,
    // just to blank the consumed text.
    auto fail = [&](i64 s) {
        status = s;
        text.replace(0, len, len, ' ');
    };
    auto in_bounds = [&](i64 k) {
        // The size of flags is checked besides lo and hi because set() indexes the span without a
        // check of its own.
        if (k >= lo && k <= hi && k >= 1 && k <= static_cast<i64>(flags.size())) return true;
        fio::write(out_unit, "(/,a,i5,a,i5,a,i5,a,/)", " <rdlist> : index = ", k, " lies not within (", lo,
                   ",", hi, ")");
        return false;
    };
    auto set = [&](i64 k) {
        i64& f = flags[static_cast<std::size_t>(k - 1)];
        if (f == 1) fio::write(out_unit, "(a,i5)", " <rdlist> : multiple use of index ", k);
        f = 1;
    };
    std::size_t p = 0;
    for (;;) {
        if (iprint > 1) fio::write(out_unit, "(a,/,a)", " input line = ", buf.substr(p));
        skip_blanks(buf, p);
        if (p >= buf.size()) break;
        i64 k1 = 0, k2 = 0;
        if (!read_number(buf, p, k1)) {
            fio::write(out_unit, "(a)", " <rdlist> : illegal use of - ");
            return fail(-1);
        }
        // Looks ahead with q, so that p stays right behind the first number unless a '-' really
        // makes it a range.
        std::size_t q = p;
        skip_blanks(buf, q);
        if (q < buf.size() && buf[q] == '-') {
            ++q;
            skip_blanks(buf, q);
            if (!read_number(buf, q, k2)) {
                fio::write(out_unit, "(a)", " <rdlist> : illegal use of - ");
                return fail(-1);
            }
            p = q;
            if (k2 < k1) {
                fio::write(out_unit, "(a)", " <rdlist> : illegal order of indices ");
                return fail(-1);
            }
            // Both ends are checked before the loop, so a range that is partly out of bounds sets
            // none of its flags.
            if (!in_bounds(k1) || !in_bounds(k2)) return fail(-1);
            for (i64 k = k1; k <= k2; ++k)
                set(k);
        } else {
            if (!in_bounds(k1)) return fail(-1);
            set(k1);
        }
    }
    fail(status);
}

// Writes the positions of array that hold value, overwriting text in place from column start
// without changing its length. With array 1,1,0,1 and value 1 the result is "1-2,4". Entries
// written are negated, so after a status of -1 a further call with a new line continues with the
// rest; this needs a nonzero value.
void wrlist(i64 n, i64 value, i64 start, i64 maxlen, i64& status, std::span<i64> array, std::string& text) {
    status = 0;
    const i64 last = std::min<i64>(maxlen, static_cast<i64>(text.size()));
    const i64 count = std::min<i64>(n, static_cast<i64>(array.size()));
    i64 pos = std::max<i64>(start, 1); // next position to write, from 1
    bool first = true;
    for (i64 k = 1; k <= count; ++k) {
        if (array[static_cast<std::size_t>(k - 1)] != value) continue;
        i64 e = k;
        // e is a 1-based position, so array[e] is the entry after it; the loop stops with e on the
        // last member of the run.
        while (e < count && array[static_cast<std::size_t>(e)] == value)
            ++e;
        std::string item = first ? "" : ",";
        item += std::to_string(k);
        if (e > k) {
            item += '-';
            item += std::to_string(e);
        }
        // An item is written whole or not at all, and its run is marked only afterwards, so one
        // that does not fit keeps its value for the next call.
        if (pos + static_cast<i64>(item.size()) - 1 > last) {
            status = -1;
            return;
        }
        text.replace(static_cast<std::size_t>(pos - 1), item.size(), item);
        pos += static_cast<i64>(item.size());
        for (i64 j = k; j <= e; ++j)
            array[static_cast<std::size_t>(j - 1)] = -value;
        first = false;
        k = e;
    }
}

// Sets the flag of each label that matches at least one quoted pattern and leaves the other flags
// alone, so several patterns add up. Patterns ahead of a faulty one have already taken effect when
// false is returned.
bool agroup(std::string& text, std::span<const std::string> labels, i64 lwidth, i64 natoms,
            std::span<i64> flags) {
    const auto w = static_cast<std::size_t>(std::max<i64>(lwidth, 0));
    const auto na = std::min<std::size_t>(static_cast<std::size_t>(std::max<i64>(natoms, 0)),
                                          std::min(labels.size(), flags.size()));
    std::size_t open = text.find('"');
    while (open != std::string::npos) {
        const std::string_view after = std::string_view(text).substr(open + 1);
        // The closing quote must come within w + 1 characters, which limits a pattern to the label
        // width w.
        const std::size_t close = after.substr(0, std::min(after.size(), w + 1)).find('"');
        if (close == std::string_view::npos) {
            fio::write(out_unit, "(/,2a,/)", " SYNTAX OF ATOMIC SET IS FAULTY : MISSING ", "\"");
            return false;
        }
        std::string pattern(after.substr(0, close));
        // A single character gets a blank so that "h" matches the label "h" but not "he"; longer
        // patterns are filled with '?' and match as prefixes.
        if (pattern.size() == 1) pattern += ' ';
        pattern.resize(w, '?');
        for (std::size_t j = 0; j < na; ++j) {
            const std::string label = pad_to(labels[j], w);
            bool match = true;
            for (std::size_t c = 0; c < w && match; ++c)
                match = pattern[c] == '?' || pattern[c] == label[c];
            if (match) flags[j] = 1;
        }
        // close counts from the character after the opening quote, hence the two additions: for
        // "h" at position 0, close is 1 and the search resumes at 3.
        open = text.find('"', open + 1 + close + 1);
    }
    return true;
}

// nsel returns the number of selected atoms, equivalents included, or -1 when the text cannot be
// read or selects nothing. An intended empty set ("none") gives 0 instead, so callers can tell the
// two apart. Only the keywords are blanked out of text; lists and patterns remain in it.
void aset(std::string& text, i64 tlen, std::span<const std::string> labels, i64 lwidth, i64 natoms,
          std::span<i64> flags, std::span<const i64> table, i64 ld, i64 ncol, i64& nsel) {
    nsel = 0;
    const i64 na = std::min<i64>(natoms, static_cast<i64>(flags.size()));
    std::fill_n(flags.begin(), std::max<i64>(na, 0), 0);
    adjust_left(text);
    if (text.starts_with("none")) {
        text.replace(0, 4, 4, ' ');
        return;
    }
    if (text.starts_with("all")) {
        text.replace(0, 3, 3, ' ');
        std::fill_n(flags.begin(), std::max<i64>(na, 0), 1);
        nsel = na;
        return;
    }
    if (text.starts_with("\"")) {
        if (!agroup(text, labels, lwidth, na, flags)) {
            nsel = -1;
            return;
        }
    } else {
        const std::size_t tl =
            std::min<std::size_t>(text.size(), static_cast<std::size_t>(std::max<i64>(tlen, 0)));
        const std::size_t end = text.find(' ');
        // The list ends at the first blank, so "2,4-9 13" selects 2 and 4 to 9 only. rdlist blanks
        // this copy, not the caller's text, and a factor it finds is not used.
        std::string word = end == std::string::npos || end >= tl ? text.substr(0, tl) : text.substr(0, end);
        word = pad_to(word.substr(0, std::min<std::size_t>(word.size(), 80)), 80);
        i64 status = 0;
        double factor = 0.0;
        rdlist(word, 80, 0, status, factor, 1, na, flags);
        if (status < 0) {
            fio::write(out_unit, "(/,a,/)", " LIST OF ATOMIC INDICES IS INCOMPREHENSIBLE");
            nsel = -1;
            return;
        }
    }
    // Equivalent atoms join the set; entries that name no atom are passed over.
    for (i64 j = 1; j <= na; ++j) {
        if (flags[static_cast<std::size_t>(j - 1)] != 1) continue;
        for (i64 k = 2; k <= ncol; ++k) {
            // The table is stored by columns with ld entries each: for ld = 4, row 2 of column 3
            // is at 1 + 2 * 4 = 9. Rows are visited once in ascending order, so an atom added
            // below j does not have its own row followed; each row has to name all its
            // equivalents.
            const i64 at = (j - 1) + (k - 1) * ld;
            if (at < 0 || at >= static_cast<i64>(table.size())) continue;
            const i64 e = table[static_cast<std::size_t>(at)];
            if (e >= 1 && e <= na) flags[static_cast<std::size_t>(e - 1)] = 1;
        }
    }
    nsel = std::count(flags.begin(), flags.begin() + std::max<i64>(na, 0), 1);
    if (nsel == 0) nsel = -1;
}

void asyntx() {
    // These are the forms aset accepts, so a change to its parsing has to be repeated here.
    fio::write(out_unit, "(/,a,/,a,/,a,/,a,/,a,/,/,a,/,a,/,a,/,a,/)",
               " POSSIBLE SETS OF ATOMS ARE : ", " all           :  ALL ATOMS (WHOLE MOLECULE) ",
               " none          :  NO ATOM (EMPTY SET) ", " <index list>  :  LIST OF ATOMIC INDICES ",
               " <identifier>  :  AN ATOMIC IDENTIFIER ", " EXAMPLES : <index list> = 2,4-9,13,14 ",
               "            <identifier> = \"h \" ", "            <identifier> = \"??phenyl\" ",
               "            (? replaces any letter in identifier) ");
    contor();
}

} // namespace qx

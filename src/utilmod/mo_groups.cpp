/*
 * Reads and writes groups of molecular orbitals, as formatted text or as binary files named with
 * ".bin". Orbitals are addressed by slots, counted through the irreps in order; mo_lists holds per
 * slot the coefficient offset (iwosu), the orbital number in eig (iwomo) and a flag (iwelch).
 * moinp finds the file and sets up these lists, then rdmo fills eig and coef and leaves its
 * outcome in the signs of iwelch. moout goes the other way through wrmo, which writes the slots
 * flagged 1. skperg stands apart and copies the $energy group up to a given cycle.
 */
#include "utilmod/mo_groups.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <span>

#include "utilib/control_file.hpp"
#include "utilib/file_utils.hpp"
#include "utilib/finite_numbers.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/group_rewrite.hpp"
#include "utilib/quit.hpp"
#include "utilib/strings.hpp"
#include "utilib/text.hpp"

namespace qx {

// An irrep has as many orbital slots as nsao says, so nsao {3, 2} gives 5 slots. moinp and moout
// size the three lists by this sum.
std::int64_t mo_irreps::nslots() const {
    std::int64_t n = 0;
    for (auto v : nsao)
        n += v;
    return n;
}

namespace {

// Text lines are padded to line_len, since rdmo looks at fixed columns such as 80. A binary text
// record may not be longer than that either, so a line that bin_records accepts fits the padded
// length.
constexpr std::size_t line_len = 512;
constexpr std::size_t max_text_record = 512;

std::string padded(std::string_view s, std::size_t n = line_len) {
    return pad_to(s, n);
}

// An irrep without a label gives four blanks. rdmo leaves such a label out of its search, since a
// blank key would match almost any line.
std::string label4(const mo_irreps& irr, std::int64_t i) {
    return i < static_cast<std::int64_t>(irr.labels.size()) ? pad_to(irr.labels[std::size_t(i)], 4)
                                                            : std::string(4, ' ');
}

bool first_is(std::string_view s, char c) {
    return !s.empty() && s[0] == c;
}
bool is_comment_or_empty(std::string_view s) {
    // len_trim is tested first, so s[0] is not read from an empty string.
    return len_trim(s) == 0 || s[0] == '#';
}
bool ends_group(std::string_view s) {
    return first_is(s, '$') || first_is(s, '*');
}

// The range is clipped at the end of s, so a caller may pass a length that runs past it.
void blank(std::string& s, std::size_t from, std::size_t n) {
    for (std::size_t k = from; k < from + n && k < s.size(); ++k)
        s[k] = ' ';
}

// Sequential unformatted records as the run time frames them, read with every length checked against
// what the file still holds, so that a damaged file ends in a message and never in a wild read.
class bin_records {
  public:
    // The file's size is taken once, before any reading, because record() and marker() measure
    // each length against it. If the file does not open, the size stays 0 and ok() is false.
    explicit bin_records(const std::string& name) : in_(name, std::ios::binary) {
        if (in_) {
            in_.seekg(0, std::ios::end);
            size_ = static_cast<std::uint64_t>(in_.tellg());
            in_.seekg(0, std::ios::beg);
        }
    }
    bool ok() const { return static_cast<bool>(in_); }
    // 0 record read, -1 end of file before the record, 1 damaged or truncated record.
    int record(std::vector<char>& rec) {
        // Only an end that falls exactly between two records counts as end of file. Running out
        // inside a record gives 1.
        if (pos_ == size_) return -1;
        std::int32_t head = 0, tail = 0;
        if (!marker(head) || head < 0) return 1;
        const auto n = static_cast<std::uint64_t>(head);
        // The record needs its n bytes and the 4 of the closing marker: a head of 16 asks for 20
        // more bytes. The test comes before the resize, so a damaged length cannot ask for memory
        // the file could never fill. pos_ does not pass size_, so the unsigned difference does not
        // wrap.
        if (n + 4 > size_ - pos_) return 1;
        rec.resize(n);
        if (n > 0 && !in_.read(rec.data(), static_cast<std::streamsize>(n))) return 1;
        pos_ += n;
        // The closing marker must repeat the length of the opening one; a record of 8 bytes thus
        // takes 4 + 8 + 4 = 16 in the file.
        if (!marker(tail) || tail != head) return 1;
        return 0;
    }
    // A text line: a record holding the 8-byte length n, then a record of n characters.
    int text(std::string& line) {
        std::vector<char> rec;
        const int st = record(rec);
        if (st != 0) return st;
        std::int64_t n = 0;
        if (rec.size() != sizeof n) return 1;
        std::memcpy(&n, rec.data(), sizeof n);
        if (n < 0 || static_cast<std::uint64_t>(n) > max_text_record) return 1;
        // Once the length has been read its characters must follow, so an end of file here is
        // damage (1) and not a normal end (-1).
        if (record(rec) != 0 || rec.size() != static_cast<std::size_t>(n)) return 1;
        line.assign(rec.begin(), rec.end());
        return 0;
    }
    // Gives only 0 or 1: coefficients are asked for after their orbital line, so even a clean end
    // of file is damage at this point. The record must hold exactly n reals, neither more nor
    // fewer. With n = 0 nothing is copied, as the empty vector's pointer may be null.
    int reals(double* dst, std::int64_t n) {
        std::vector<char> rec;
        const int st = record(rec);
        if (st != 0) return 1;
        if (rec.size() != static_cast<std::size_t>(n) * sizeof(double)) return 1;
        if (n > 0) std::memcpy(dst, rec.data(), rec.size());
        return 0;
    }

  private:
    bool marker(std::int32_t& v) {
        if (size_ - pos_ < 4) return false;
        unsigned char b[4];
        if (!in_.read(reinterpret_cast<char*>(b), 4)) return false;
        pos_ += 4;
        // Put together low byte first, whatever the host's byte order: the bytes 16, 2, 0, 0 give
        // 16 + 2*256 = 528.
        v = static_cast<std::int32_t>(std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 |
                                      std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24);
        return true;
    }
    std::ifstream in_;
    std::uint64_t size_ = 0, pos_ = 0;
};

// Where rdmo takes its lines from: a formatted unit or a checked ".bin" file.
struct mo_source {
    bool bin = false;
    std::int64_t unit = 0;
    // Not owned: rdmo keeps the reader alive and sets this pointer for a binary file before the
    // first line is read.
    bin_records* br = nullptr;
    // Stays set once a binary record has failed. rdmo's eof_missing looks at it to tell a damaged
    // file from one that merely lacks its end.
    bool damaged = false;

    // iostat: 0 line read, < 0 end of file, > 0 error (damaged binary record).
    int next_line(std::string& line) {
        if (!bin) {
            // The line is read into buf first, so the caller's line keeps its old text when the
            // read fails.
            std::string buf;
            const int st = fio::read_line(unit, buf, line_len);
            if (st != 0) return st;
            line = std::move(buf);
            return 0;
        }
        std::string t;
        const int st = br->text(t);
        if (st > 0) damaged = true;
        if (st != 0) return st;
        line = padded(t);
        return 0;
    }

    // Record callback for the format reader: c is the mo_source that read_coefs passed as this.
    // rec points into a string of coef_lines, which may move when the vector grows, so the view
    // holds only until the next call. The line is counted after a successful read, which keeps a
    // failed one out of lines().
    static int next_rec(void* c, std::string_view& rec) {
        auto* self = static_cast<mo_source*>(c);
        if (self->lines_used == self->coef_lines.size()) self->coef_lines.emplace_back();
        std::string& line = self->coef_lines[self->lines_used];
        const int st = fio::read_line(self->unit, line);
        if (st != 0) return st;
        ++self->lines_used;
        rec = line;
        return 0;
    }
    // The coefficient lines the last read_coefs took (none from a binary file): the first lines_used of
    // coef_lines, whose strings are kept from orbital to orbital for their room.
    std::vector<std::string> coef_lines;
    std::size_t lines_used = 0;
    std::span<const std::string> lines() const { return std::span(coef_lines).first(lines_used); }

    // iostat as next_line. A text coefficient is read as a finite number, named "coefficient k of <mo>"
    // in group in when it is not one; binary ones are copied as stored, for the caller to check.
    int read_coefs(double* dst, std::int64_t n, const std::string& format, std::string_view in,
                   const lazy_text& mo) {
        // Reset before the binary branch too, so that lines() is empty after a binary read and
        // refuse_nonfinite_coefficients then has no text to search.
        lines_used = 0;
        if (bin) {
            if (br->reals(dst, n) != 0) {
                damaged = true;
                return 1;
            }
            return 0;
        }
        // Each reference keeps the address of mo for a possible refusal, so mo must outlive the
        // read below. refs is a member so that its room is reused from orbital to orbital.
        refs.clear();
        refs.reserve(std::size_t(n));
        for (std::int64_t k = 0; k < n; ++k)
            refs.push_back(fref(dst[k], number_domain::finite(), lazy_text(&coefficient_name, &mo, std::size_t(k)), in));
        return fortran_format::cached(trim_right(format)).read(&next_rec, this, refs);
    }

  private:
    static std::string coefficient_name(const void* mo, std::size_t k) {
        return "coefficient " + std::to_string(k + 1) + " of " + static_cast<const lazy_text*>(mo)->str();
    }
    std::vector<fref> refs;
};

std::string blank_word(std::string_view s) {
    // Blanks in front are passed over and the word runs to the next blank or the end; a text of
    // blanks alone gives an empty string.
    std::size_t b = s.find_first_not_of(' ');
    if (b == std::string_view::npos) return {};
    std::size_t e = s.find(' ', b);
    return std::string(s.substr(b, e == std::string_view::npos ? std::string_view::npos : e - b));
}

// The width of the fields of a coefficient format such as "(4d20.14)": the number after its first edit
// letter of a real (0 when there is none).
std::size_t field_width(std::string_view format) {
    // A letter counts only after a digit, '(' or ',' and with digits behind it. In "(4d20.14)" the
    // d at index 2 follows the 4, and the digits up to the point give 20. The scan starts at 1
    // because it looks back one character.
    for (std::size_t k = 1; k + 1 < format.size(); ++k) {
        const char c = char(std::tolower(static_cast<unsigned char>(format[k])));
        if (c != 'd' && c != 'e' && c != 'f' && c != 'g') continue;
        const char before = format[k - 1];
        if (!(std::isdigit(static_cast<unsigned char>(before)) || before == '(' || before == ',')) continue;
        std::size_t w = 0, j = k + 1;
        for (; j < format.size() && std::isdigit(static_cast<unsigned char>(format[j])); ++j)
            w = 10 * w + std::size_t(format[j] - '0');
        if (j > k + 1) return w;
    }
    return 0;
}

// The first word of a coefficient line that reads as a number but not as a finite one (NaN, an infinity,
// an exponent beyond the reals): among its blank-separated words, then among its fields of the format's
// width, where the numbers run into each other. Empty when there is none.
std::string nonfinite_field(std::string_view line, std::size_t width) {
    for (std::size_t at = 0; (at = line.find_first_not_of(' ', at)) != std::string_view::npos;) {
        const std::size_t end = std::min(line.find(' ', at), line.size());
        if (nonfinite_number(line.substr(at, end - at))) return std::string(line.substr(at, end - at));
        at = end;
    }
    if (width == 0) return {};
    // Fields are counted from the start of the line: with width 20 they begin at 0, 20, 40 and so
    // on, and the last may be shorter. blank_word takes the padding off before the test.
    for (std::size_t at = 0; at < line.size(); at += width) {
        const std::string word = blank_word(line.substr(at, width));
        if (nonfinite_number(word)) return word;
    }
    return {};
}

} // namespace

// Reads the header with its options, then one orbital after another until a line starting with '$'
// or '*'. istat is 0 when all went well, -1 when the group was read but a slot is still flagged as
// wanted, and 1 after a message from fail. The three lists must already have an entry for every
// slot, as they are indexed without a size check; only the offset into coef and the place in eig
// are checked here.
void rdmo(std::int64_t unit, std::string_view file, std::string_view group, const mo_irreps& irr,
          mo_lists& lists, std::string& format, const rdmo_words& words, rdmo_found& found,
          std::vector<double>& eig, std::int64_t nwomo, std::vector<double>& coef, std::int64_t iopen,
          std::int64_t ireport, std::int64_t& istat, bool unform, std::ostream& out) {
    istat = 0;
    const std::string fname(trim_right(file));
    const std::string shown = unform ? fname + ".bin" : fname;
    const std::string gname(trim_right(group));
    const std::size_t nopt = words.options.size();
    found.values.assign(nopt, 0);
    found.positions.assign(nopt, 0);

    bin_records* brp = nullptr;
    std::unique_ptr<bin_records> br;
    mo_source src;
    src.bin = unform;
    src.unit = unit;
    bool opened = false;
    // Closes only a unit that rdmo opened itself. opened is cleared, so fail, the end of the group
    // and the guard below can each call this and the unit is closed once.
    auto close_file = [&] {
        if (opened && !unform) fio::close(unit);
        opened = false;
    };
    // A refused number stops the run from inside the loop below; the file is closed on that way out too.
    struct closing {
        decltype(close_file)& close;
        ~closing() { close(); }
    } closes{close_file};
    // Every failure goes through here: message, istat 1, file closed. It returns nothing, so
    // "return fail(...)" reports and leaves rdmo in one statement.
    auto fail = [&](const std::string& msg) {
        out << msg;
        istat = 1;
        close_file();
    };
    auto incomplete = [&] { fail(fstr("(a)", " <rdmo> : mo input is incomplete ")); };
    auto damaged = [&] {
        fail(fstr("(/,4a,/)", " <rdmo> : damaged or truncated record in file ", shown, " ",
                  "(mo input ignored)"));
    };
    // Called whenever a needed line could not be had. A damaged binary record takes the other
    // message, so that the user is not told about a missing $end.
    auto eof_missing = [&] {
        if (src.damaged) return damaged();
        fail(fstr("(/,2a,/,a,/)", " $end IDENTIFIER MISSING IN FILE ", shown, " MOS WILL BE IGNORED !!! "));
    };

    std::string line = padded("");
    if (unform) {
        // The binary file is opened here whatever iopen says, and its first record pair is the
        // header line. unit is not used for it.
        br = std::make_unique<bin_records>(shown);
        brp = br.get();
        src.br = brp;
        if (!brp->ok()) {
            fail(fstr("(/,3a,/)", " <rdmo> : cannot open file ", shown, " "));
            return;
        }
        if (src.next_line(line) != 0) return eof_missing();
    } else {
        if (iopen == 1) {
            fio::open_spec spec;
            spec.file = fname;
            spec.status = fio::file_status::old_file;
            if (fio::open(unit, spec) != 0) {
                fail(fstr("(/,3a,/)", " <rdmo> : cannot open file ", shown, " "));
                return;
            }
            opened = true;
        }
        std::int64_t ipos = 0;
        getstr(unit, iopen == 1 ? 1 : 0, ipos, line, group);
        if (ipos < 1) {
            out << fstr("(2a)", " FILE REFERENCED (" + fname + ") DOES NOT CONTAIN KEYWORD ", group);
            return incomplete();
        }
        line = padded(line);
        // ipos counts from 1. The group name is blanked so that what remains of the header is
        // options and format only.
        blank(line, std::size_t(ipos - 1), group.size());
    }
    if (unform) {
        // The group name of a binary header is not compared; only the name itself is taken off.
        wisch(line);
        const std::size_t e = line.find(' ');
        blank(line, 0, e == std::string::npos ? line.size() : e);
    }
    wisch(line);
    // Question marks in the header and its continuation lines set how much is printed: from 1 on
    // each orbital read and its energies, from 2 on also the slot data, the format and the
    // coefficients.
    std::int64_t level = nstr(line, "?", std::int64_t(line.size()), 1);

    // Header and its continuation lines.
    for (;;) {
        for (std::size_t w = 0; w < nopt; ++w) {
            // An option found on an earlier header line is not looked for again, so its first
            // value stands.
            if (found.positions[w] > 0) continue;
            const std::string& word = words.options[w];
            const std::size_t p = line.find(word);
            if (p == std::string::npos) continue;
            // Stored from 1, which leaves 0 to mean that the option is absent.
            found.positions[w] = std::int64_t(p + 1);
            blank(line, p, word.size());
            // has_value may be shorter than options; an option beyond its end counts as one
            // without a value.
            if (!(w < words.has_value.size() && words.has_value[w])) continue;
            // The argument is looked for up to column 80. In a longer line the word may start
            // beyond that, and max then makes the length 0 instead of letting the unsigned
            // difference wrap.
            const std::size_t end80 = std::max<std::size_t>(80, p);
            std::string part = line.substr(p, end80 - p);
            wisch(part);
            std::int64_t v = 0, n = 0;
            // the callers judge an option's value themselves
            rdintg(part, v, 1, n, number_domain::integer(), trim_right(word), number_place(gname, shown, line));
            if (n < 1) {
                out << fstr("(a)", " keyword " + word + " has no argument ");
                return incomplete();
            }
            found.values[w] = v;
            line.replace(p, part.size(), part);
        }
        wisch(line);
        const std::size_t pf = line.find("format");
        if (pf != std::string::npos) {
            std::string word;
            // In a text file the format is the next blank-separated word within 80 columns. In a
            // binary file up to 100 characters after the keyword are taken, blanks inside
            // included.
            if (!unform) {
                const std::size_t b = std::min(line.size(), pf + 6);
                word = blank_word(std::string_view(line).substr(b, b < 80 ? 80 - b : 0));
            } else {
                const std::size_t b = std::min(line.size(), pf + 6);
                word = std::string(trim_right(std::string_view(line).substr(b, 100)));
                const std::size_t s = word.find_first_not_of(' ');
                word = s == std::string::npos ? std::string() : word.substr(s);
            }
            // An empty word, or one of more than 32 characters, leaves the caller's format in
            // force.
            if (!word.empty() && word.size() <= 32) format = word;
            blank(line, pf, 6);
        }
        // A backslash anywhere in the line promises another one. Comments and empty lines in
        // between are skipped, and a line that starts a new group instead makes the header
        // incomplete.
        if (line.find('\\') == std::string::npos) break;
        for (;;) {
            const int st = src.next_line(line);
            if (st != 0) return eof_missing();
            wisch(line);
            if (is_comment_or_empty(line)) continue;
            break;
        }
        if (ends_group(line)) return incomplete();
        line = padded(line);
        level += nstr(line, "?", std::int64_t(line.size()), 1);
    }

    out << fstr("(/,4a)", " reading orbital data ", group, " from file ", shown);
    for (std::size_t w = 0; w < nopt; ++w) {
        if (found.positions[w] < 1) continue;
        if (w < words.has_value.size() && words.has_value[w])
            out << fstr("(3a,i0)", " orbital characterization : ", words.options[w], "=", found.values[w]);
        else
            out << fstr("(2a)", " orbital characterization : ", words.options[w]);
    }
    if (level >= 2) out << fstr("(2a)", " input format of mo-vectors : ", format);

    const std::int64_t nirrep = irr.nirrep();
    // base[i] is the number of slots before irrep i: nsao {3, 0, 2} gives 0, 3, 3, 5. Orbital 2 of
    // the third irrep is then slot 3 + 2 = 5, and the last entry is the number of slots.
    std::vector<std::int64_t> base(std::size_t(nirrep) + 1, 0);
    for (std::int64_t i = 0; i < nirrep; ++i)
        base[std::size_t(i) + 1] = base[std::size_t(i)] + irr.nsao[std::size_t(i)];
    const std::size_t nkw = words.keywords.size();
    const std::string coef_in = gname + " in " + shown; // where the coefficients stand, for their refusals
    // Worked out here because the header may have replaced the format.
    const std::size_t width = field_width(format);
    std::vector<double> kwval(nkw, 0.0);
    std::vector<bool> kwfound(nkw, false);
    std::vector<double> scratch;

    for (;;) {
        const int st = src.next_line(line);
        if (st != 0) return eof_missing();
        wisch(line);
        if (is_comment_or_empty(line)) continue;
        if (ends_group(line)) {
            close_file();
            const std::int64_t nslot = base.back();
            for (std::int64_t s = 0; s < nslot; ++s) {
                if (lists.iwelch[std::size_t(s)] > 0) {
                    // ireport -1 silences the messages only; istat becomes -1 all the same. moinp
                    // uses this when it will accept missing virtual orbitals.
                    if (ireport != -1) out << lstr(" mo", s + 1, " could not be found ! ");
                    istat = -1;
                }
            }
            // The sign of a slot that was read went to -1 on the way, so this turns it into 1, and
            // a wanted slot left at 1 into -1. A flag of 0 stays 0. moinp relies on these signs
            // afterwards.
            for (auto& f : lists.iwelch)
                f = -f;
            return;
        }
        // Irrep label: the label followed by one blank.
        std::int64_t irrep = -1;
        std::size_t lpos = 0;
        for (std::int64_t i = 0; i < nirrep; ++i) {
            // The blank keeps a short label from matching the start of a longer one: "a1 " is not
            // found in "1  a1g". The irreps are tried in order and the first match is taken.
            const std::string key = std::string(trim_right(label4(irr, i))) + " ";
            const std::size_t p = line.find(key);
            if (p != std::string::npos && len_trim(label4(irr, i)) > 0) {
                irrep = i;
                lpos = p;
                break;
            }
        }
        if (irrep < 0) {
            const std::string last = nirrep > 0 ? pad_to(label4(irr, nirrep - 1), 8) : std::string(8, ' ');
            return fail(
                fstr("(/,3a,/,1x,a)", " could not find irrep label ", last, " in line :", trim_right(line)));
        }
        const std::int64_t n = irr.nsao[std::size_t(irrep)];
        const std::string lab = label4(irr, irrep);
        if (n == 0) return fail(fstr("(2a,/,1x,a)", " unexpected irrep label ", lab, trim_right(line)));
        // The index stands in front of the label. With the label in the very first column there is
        // nothing in front, and the first 80 columns are taken instead.
        std::string before = line.substr(0, lpos == 0 ? 80 : lpos);
        std::int64_t index = 0, nl = 0;
        // an index outside the irrep is the reader's own error below
        rdintg(before, index, 1, nl, number_domain::integer(), "mo index",
               [&] { return number_place(gname, shown, line); });
        // Besides reporting a wrong index, this keeps slot inside the irrep's own range, on which
        // the list accesses below depend.
        if (nl < 1 || index < 1 || index > n)
            return fail(
                fstr("(a,i8,a,/,1x,a)", " cannot cope with mo index", index, " in line :", trim_right(line)));
        const std::int64_t slot = base[std::size_t(irrep)] + index; // from 1
        const std::size_t si = std::size_t(slot - 1);

        // Keywords are looked for in copy, without the index and label, and continuation lines are
        // read into it. line keeps the orbital's first line for the messages.
        std::string copy = line;
        blank(copy, 0, lpos + len_trim(lab));
        wisch(copy);
        if (level == 1) out << fstr("(a,i6,4a)", " mo", index, " of irrep ", lab, " : ", "");
        if (level >= 2)
            out << fstr("(a,i6,3a,4(a,i0))", " mo", index, " of irrep ", lab, " : ", " ivec=", slot,
                        " iwelch=", lists.iwelch[si], " iwomo=", lists.iwomo[si], " iwosu=", lists.iwosu[si]);

        std::fill(kwfound.begin(), kwfound.end(), false);
        std::int64_t nsaos = 0;
        // Decided before any keyword is read: a skipped orbital goes through the same checks of
        // its line, but its energy is not stored.
        const bool wanted = lists.iwelch[si] > 0;
        // The texts of the refusals are made only for one: an orbital's reading costs no text.
        const auto mo_name = [&] {
            return "mo " + std::to_string(index) + " " + std::string(trim_right(lab));
        };
        const std::string* shown_line = &line; // the orbital line or its continuation being read
        const auto place = [&] { return number_place(gname, shown, *shown_line); };
        for (;;) {
            for (std::size_t k = 0; k < nkw; ++k) {
                const std::size_t p = copy.find(words.keywords[k]);
                // Keyword and value must lie within the first 80 columns; a match further on is
                // ignored.
                if (p == std::string::npos || p >= 80) continue;
                const std::size_t eq = copy.find('=', p + words.keywords[k].size());
                std::string val =
                    eq == std::string::npos || eq >= 80 ? std::string() : copy.substr(eq + 1, 80 - (eq + 1));
                double v = 0.0;
                std::int64_t vl = 0;
                // an orbital energy that is no finite number is no orbital energy at all
                const auto field = [&] { return words.keywords[k] + " of " + mo_name(); };
                rdreal(val, v, 1, vl, number_domain::finite(), field, place);
                if (vl < 1)
                    return fail(fstr("(3a,/,1x,a)", " no ", words.keywords[k],
                                     " specified in line :", trim_right(line)));
                kwval[k] = v;
                kwfound[k] = true;
                // eig holds one column of nwomo values per keyword: with nwomo = 10, orbital 3 and
                // the second keyword go to (3-1) + 1*10 = 12. A place outside eig is not written.
                if (wanted) {
                    const std::int64_t mo = lists.iwomo[si];
                    if (mo >= 1 && mo <= nwomo &&
                        std::size_t((mo - 1) + std::int64_t(k) * nwomo) < eig.size())
                        eig[std::size_t((mo - 1) + std::int64_t(k) * nwomo)] = v;
                }
            }
            const std::size_t pn = copy.find(words.count_keyword);
            if (pn != std::string::npos) {
                const std::size_t eq = copy.find('=', pn + words.count_keyword.size());
                std::string rest = eq == std::string::npos ? std::string() : copy.substr(eq + 1);
                std::int64_t v = 0, vl = 0;
                // the count of coefficients that follow: one other than the irrep's is the reader's own error
                // below (the word stays in rest for a refusal)
                if (unform) {
                    // Only digits directly behind the '=' are kept, so "20   \" becomes "20". This
                    // is how wrmo writes the count.
                    std::size_t d = 0;
                    while (d < rest.size() && rest[d] >= '0' && rest[d] <= '9')
                        ++d;
                    rest.resize(d);
                } else {
                    wisch(rest);
                }
                rdintg(rest, v, -1, vl, number_domain::integer(), words.count_keyword, place);
                // Each of the count's coefficients is a real: a count that no memory could hold is refused
                // as it stands. The irrep's own count is held already (the caller's arrays): not weighed.
                if (vl > 0 && v != n)
                    checked_count(v, std::string_view(rest).substr(0, std::size_t(vl)),
                                  number_domain::integer().costing(sizeof(double)), words.count_keyword,
                                  place());
                if (vl < 1)
                    return fail(fstr("(3a,/,1x,a)", " no ", words.count_keyword,
                                     " specified in line :", trim_right(line)));
                nsaos = v;
            }
            // The backslash is tested after all keywords of this line have been taken, as an
            // orbital's data may be spread over several lines. kwfound and nsaos carry over from
            // one to the next.
            if (copy.find('\\') == std::string::npos) break;
            for (;;) {
                const int st2 = src.next_line(copy);
                if (st2 != 0) return eof_missing();
                wisch(copy);
                if (is_comment_or_empty(copy)) continue;
                break;
            }
            shown_line = &copy;
            // The group ends where the orbital line promised more of itself: its "$end" is missing.
            if (ends_group(copy)) return eof_missing();
        }
        // Must come before the coefficients are read, since read_coefs takes n of them. A line
        // without a count leaves nsaos at 0 and is refused here too, n being above 0 by now.
        if (nsaos != n)
            return fail(fstr("(a,/,1x,a)", " wrong number of saos specified in line :", trim_right(line)));

        // Every coefficient is a finite number, those of an orbital that is skipped too: a line that holds
        // NaN, an infinity or a number beyond the reals is named, with the number as it stands there. The
        // text reader refuses such a number where it reads it; a binary record is checked after its copy,
        // and a text line the format could not read is searched for one before it counts as unreadable.
        auto refuse_nonfinite_coefficients = [&](const double* c, std::int64_t count) {
            // bad is -1 when no array is given and the text lines are to be searched, count when
            // all values are finite, and otherwise the index of the first bad value. Index 4 is
            // named "coefficient 5". For a binary record lines() is empty, so the loop does
            // nothing and the value itself is refused after it.
            const std::int64_t bad = c ? std::int64_t(std::find_if(c, c + count, [](double x) {
                                                           return !std::isfinite(x);
                                                       }) - c)
                                       : -1;
            if (bad == count) return; // a binary record of finite numbers: nothing to name
            const std::string field =
                (bad >= 0 ? "coefficient " + std::to_string(bad + 1) : std::string("a coefficient")) + " of " +
                mo_name();
            for (const std::string& l : src.lines()) {
                const std::string w = nonfinite_field(l, width);
                if (!w.empty())
                    checked_real(std::nan(""), w, number_domain::finite(), field, number_place(gname, shown, l));
            }
            if (bad >= 0) checked_real(c[bad], "", number_domain::finite(), field, place());
        };
        if (!wanted) {
            // A skipped orbital's coefficients still have to be read, or the next line taken would
            // be one of them. They go into scratch, so coef is not touched.
            scratch.assign(std::size_t(n), 0.0);
            const int st3 = src.read_coefs(scratch.data(), n, format, coef_in, mo_name);
            if (st3 < 0) return eof_missing();
            if (st3 > 0) {
                if (src.damaged) return damaged();
                refuse_nonfinite_coefficients(nullptr, 0);
                return fail(fstr("(a,i0,2a)", " <rdmo> : unreadable coefficients of mo ", index, " ", lab));
            }
            if (src.bin) refuse_nonfinite_coefficients(scratch.data(), n);
            lists.iwelch[si] = -lists.iwelch[si];
            continue;
        }
        // Only a wanted orbital has to carry every keyword; skipped ones have left the loop before
        // this.
        for (std::size_t k = 0; k < nkw; ++k)
            if (!kwfound[k])
                return fail(
                    fstr("(a,/,1x,a)", " missing molecular orbital data in line :", trim_right(line)));
        if (level >= 1)
            for (std::size_t k = 0; k < nkw; ++k)
                out << fstr("(1x,2a,d19.13)", words.keywords[k], "=", kwval[k]);
        const std::int64_t off = lists.iwosu[si];
        // Offsets count from 0, and all n coefficients must fit: off = 6 with n = 3 needs a coef
        // of at least 9.
        if (off < 0 || off + n > static_cast<std::int64_t>(coef.size()))
            return fail(lstr(" <rdmo> : coefficient offset out of range for mo", slot));
        const int st3 = src.read_coefs(coef.data() + off, n, format, coef_in, mo_name);
        if (st3 < 0) return eof_missing();
        if (st3 > 0) {
            if (src.damaged) return damaged();
            refuse_nonfinite_coefficients(nullptr, 0);
            return fail(fstr("(a,i0,2a)", " <rdmo> : unreadable coefficients of mo ", index, " ", lab));
        }
        if (src.bin) refuse_nonfinite_coefficients(coef.data() + off, n);
        if (level >= 2)
            out << fstr(trim_right(format), std::span<const double>(coef.data() + off, std::size_t(n)));
        // Marks the slot as read, and only now that its coefficients are in place. The end of the
        // group reports the slots that are still positive.
        lists.iwelch[si] = -lists.iwelch[si];
    }
}

// Finds the file of group, decides which orbitals are wanted, sizes eig and coef, and lets rdmo
// read. Only the master, or any process of a run that is not parallel, touches files; the others
// still build the lists and size the arrays. icompl 0 asks for the occupied orbitals, 1 for all,
// and -1 for all while accepting missing virtuals, in which case it is replaced by 0 or 1 at the
// end.
void moinp(std::int64_t unit_in, std::string_view control, const mpiparam& mpinodes, const mo_irreps& irr,
           std::int64_t nwomo, std::int64_t nwosu, const std::vector<std::int64_t>& nocc, mo_lists& lists,
           std::string& format, std::vector<double>& eig, std::vector<double>& coef, std::int64_t& icompl,
           std::int64_t ipack, bool iconv, moinp_result& res, std::string_view group, bool unform,
           std::ostream& out) {
    // Units below the pool are the console's; such a number takes a unit of the pool instead.
    struct pool_unit {
        std::int64_t u;
        bool own;
        ~pool_unit() {
            // Only a unit taken from the pool is given back, whichever return moinp leaves by.
            if (own) file_utils::releaseunit(u);
        }
    } pu{unit_in, unit_in < file_utils::first_pool_unit};
    if (pu.own) pu.u = file_utils::getunit("mos");
    const std::int64_t unit = pu.u;
    rdmo_words words;
    // The order matters: positions and values in found use these indices, and the result's kind is
    // the index plus one. moout's option list follows the same order.
    words.options = {"scfconv", "scfdump", "expanded", "firstorder", "marode"};
    words.has_value = {true, true, false, false, false};
    words.keywords = {"eigenvalue"};
    res.istat = 0;
    res.inone = 0;
    const bool reader = mpinodes.master || !mpinodes.parallel;
    const std::string ctl(trim_right(control));

    // This look at the group itself is made only when the control file is named "control".
    if (reader && ctl == "control") {
        fio::open_spec spec;
        spec.file = ctl;
        spec.status = fio::file_status::old_file;
        // Starts at -1, so a file that cannot be opened ends in the same message as a missing
        // keyword.
        std::int64_t ipos = -1;
        std::string line(1024, ' ');
        if (fio::open(unit, spec) == 0) {
            getstr(unit, 1, ipos, line, group);
            fio::close(unit);
        }
        if (ipos < 1) {
            out << fstr("(3a)", " <moinp> : no orbitals found (keyword ", group, " missing) ");
            res.istat = 1;
            return;
        }
        if (line.find(" none") != std::string::npos) res.inone = 1;
    }
    if (unform && res.inone == 1) quit(" Binary hcore start orbitals aren't implemented !");
    // With "none" there is nothing to read: istat is 0, and the lists and arrays are left as they
    // came.
    if (res.inone == 1) return;

    std::string file(80, ' ');
    bool missing = false;
    if (reader) {
        std::int64_t ifile = 0, iback = 0;
        const std::string gname(trim_right(group));
        // A name under "input" comes first, and "file" is tried only when the group is there
        // without one. moout asks for "output" in the same way, so orbitals can be read from one
        // file and written to another.
        namfil(unit, control, file, gname, std::int64_t(gname.size()), "input", 5, 0, ifile, 0, iback);
        if (iback == 0 && ifile == 0) {
            file.assign(80, ' ');
            namfil(unit, control, file, gname, std::int64_t(gname.size()), "file", 4, 0, ifile, 0, iback);
        }
        missing = iback != 0;
        if (unform && !missing) {
            const std::string b = std::string(trim_right(file)) + ".bin";
            if (!inqfil(std::int64_t(b.size()), b)) {
                out << fstr("(/,3a,/)", " <moinp> : file ", b, " not found ");
                missing = true;
            }
        }
    }

    const std::int64_t nirrep = irr.nirrep();
    const std::int64_t nslot = irr.nslots();
    // iwosu and iwomo are resized rather than cleared, because with ipack above 1 the loop below
    // leaves the caller's entries in force. iwelch is set anew in every case.
    lists.iwosu.resize(std::size_t(nslot), 0);
    lists.iwomo.resize(std::size_t(nslot), 0);
    lists.iwelch.assign(std::size_t(nslot), 0);
    std::int64_t sbase = 0, cbase = 0, mbase = 0;
    for (std::int64_t i = 0; i < nirrep; ++i) {
        const std::int64_t n = irr.nsao[std::size_t(i)];
        const std::int64_t no = i < static_cast<std::int64_t>(nocc.size()) ? nocc[std::size_t(i)] : 0;
        for (std::int64_t k = 1; k <= n; ++k) {
            const std::size_t s = std::size_t(sbase + k - 1);
            if (ipack <= 0) {
                lists.iwosu[s] = cbase + (k - 1) * n;
                lists.iwomo[s] = mbase + k;
            } else if (ipack == 1) {
                lists.iwosu[s] = cbase + (k - 1) * n;
                lists.iwomo[s] = mbase + k;
            }
            const bool want = icompl != 0 || k <= no;
            lists.iwelch[s] = want ? 1 : 0;
            // Checked for wanted slots only, and before coef and eig are grown to nwosu and nwomo
            // below, so what is wanted then has its place.
            if (want) {
                if (lists.iwosu[s] + n > nwosu) quit(" nsu too small ");
                if (lists.iwomo[s] > nwomo) quit(" nmo too small ");
            }
        }
        sbase += n;
        // Packed storage moves on by the occupied orbitals only. With nsao {3, 2} and nocc {1, 1}
        // the second irrep starts at coefficient 9 and orbital 4, but packed at coefficient 3 and
        // orbital 2.
        cbase += ipack == 1 ? n * no : n * n;
        mbase += ipack == 1 ? no : n;
    }
    // Packed, an irrep has room for its occupied orbitals alone: nsao 3 with one occupied leaves 3
    // coefficients where all orbitals would need 9.
    if (icompl == 1 && ipack > 0) {
        out << fstr("(a)", " cannot pack if virtuals are used ! ");
        res.istat = 1;
        return;
    }
    // The arrays are only ever made larger here; longer ones keep their size.
    if (static_cast<std::int64_t>(coef.size()) < nwosu) coef.resize(std::size_t(nwosu), 0.0);
    if (static_cast<std::int64_t>(eig.size()) < nwomo) eig.resize(std::size_t(nwomo), 0.0);

    rdmo_found found;
    if (reader) {
        if (missing) {
            res.istat = 1;
        } else {
            rdmo(unit, file, group, irr, lists, format, words, found, eig, nwomo, coef, 1,
                 icompl == -1 ? -1 : 0, res.istat, unform, out);
        }
    }
    // Missing orbitals are no failure yet when icompl is -1; the last block decides whether an
    // occupied one is among them. For other values of icompl the -1 goes back to the caller.
    if (icompl == -1 && res.istat == -1) res.istat = 0;
    if (res.istat == 1) return;
    // positions is empty when rdmo was not called, hence the bound.
    auto pos = [&](std::size_t w) { return w < found.positions.size() ? found.positions[w] : 0; };
    if (iconv && pos(0) < 1) {
        out << fstr("(/,a,/)", " self consistent orbitals required ");
        res.istat = 1;
    }
    // When several options are present the later one in the list wins: "scfconv" with "expanded"
    // gives kind 3. The fifth goes before all others. With none present kind stays as the caller
    // set it.
    for (std::size_t w = 0; w < 4; ++w)
        if (pos(w) > 0) res.kind = std::int64_t(w + 1);
    if (pos(4) > 0) {
        res.kind = 5;
    } else if (res.kind == 1 && pos(0) > 0) {
        res.kindval = found.values[0];
    } else if (res.kind == 2 && pos(1) > 0) {
        res.kindval = found.values[1];
    }
    if (icompl == -1) {
        sbase = 0;
        for (std::int64_t i = 0; i < nirrep; ++i) {
            const std::int64_t no = i < static_cast<std::int64_t>(nocc.size()) ? nocc[std::size_t(i)] : 0;
            for (std::int64_t k = 1; k <= std::min(no, irr.nsao[std::size_t(i)]); ++k) {
                // Negative means wanted but not found, after the sign change at the end of rdmo. A
                // missing occupied orbital is an error, while a missing virtual one only brings
                // icompl down to 0.
                if (lists.iwelch[std::size_t(sbase + k - 1)] < 0) {
                    out << lstr(" occupied mo ", k, label4(irr, i), " missing ! ");
                    res.istat = 1;
                    return;
                }
            }
            sbase += irr.nsao[std::size_t(i)];
        }
        icompl = std::any_of(lists.iwelch.begin(), lists.iwelch.end(), [](std::int64_t f) { return f < 0; })
                     ? 0
                     : 1;
    }
}

// ---------------------------------------------------------------------------------------------------
// Writer

namespace {

// Sends the body's lines and numbers to one of three places, so that wrmo need not know which.
// unform is asked first, then to_stdout. console is used for standard output alone and may be null
// otherwise, as moout passes it for the closing line.
struct body_writer {
    std::int64_t unit;
    bool unform;
    bool to_stdout;
    std::ostream* console;
    void text(std::string_view line80, bool pad80) {
        if (unform) {
            // A line becomes two records, as bin_records::text expects them: "$end" is a record
            // holding the length 4 and then one with the 4 characters. Blanks at the end are
            // dropped, and the reader pads the line again.
            const std::string t(trim_right(line80));
            fio::record_writer w;
            w << std::int64_t(t.size());
            fio::write_record(unit, w.bytes());
            fio::record_writer w2;
            w2 << std::string_view(t);
            fio::write_record(unit, w2.bytes());
            return;
        }
        std::string s = pad80 ? pad_to(line80, 80) : std::string(trim_right(line80));
        s += '\n';
        if (to_stdout)
            *console << s;
        else
            fio::write_text(unit, s);
    }
    void reals(const double* v, std::int64_t n, std::string_view format) {
        if (unform) {
            // All n reals go into one record, because bin_records::reals accepts only a record of
            // exactly n reals.
            fio::record_writer w;
            w.put(std::span<const double>(v, std::size_t(n)));
            fio::write_record(unit, w.bytes());
            return;
        }
        const std::string s = fstr(format, std::span<const double>(v, std::size_t(n)));
        if (to_stdout)
            *console << s;
        else
            fio::write_text(unit, s);
    }
};

} // namespace

// Writes the header line, optional comment lines and then each chosen orbital with its
// coefficients. Gives 1 when there are no irreps and 0 otherwise; an index out of range ends in
// quit. The closing "$end" is not written here but left to the caller.
std::int64_t wrmo(std::int64_t unit, std::string_view group, const mo_irreps& irr, const mo_lists& lists,
                  std::string_view format, const std::vector<std::string>& options,
                  const std::vector<bool>& has_value, const std::vector<std::int64_t>& values,
                  const std::vector<bool>& selected, const std::vector<std::string>& keywords,
                  const std::vector<double>& eig, std::int64_t nwomo, const std::vector<double>& coef,
                  bool icomment, std::string_view comment, std::string_view title, bool unform,
                  std::ostream& out) {
    if (irr.nirrep() < 1) return 1;
    body_writer bw{unit, unform, unit == 6, &out};
    const std::string fmt(trim_right(format));
    std::string line;
    // For "$ehtao" the header line starts with what follows the first blank of group, without the
    // name itself; with no blank it starts empty.
    if (group.substr(0, std::min<std::size_t>(6, group.size())) == "$ehtao") {
        const std::size_t b = group.find(' ');
        std::string rest = b == std::string_view::npos ? std::string() : std::string(group.substr(b));
        const std::size_t s = rest.find_first_not_of(' ');
        line = s == std::string::npos ? std::string() : rest.substr(s);
    } else {
        line = std::string(group);
    }
    // The backslash goes into column 80, so the text collected so far must end before it. The next
    // line starts with a blank and takes whatever piece did not fit.
    auto cont_line = [&] {
        std::string l = pad_to(line, 80);
        l[79] = '\\';
        bw.text(l, true);
        line = " ";
    };
    for (std::size_t w = 0; w < options.size(); ++w) {
        if (!(w < selected.size() && selected[w])) continue;
        std::string piece = "   " + options[w];
        if (w < has_value.size() && has_value[w]) {
            if (options[w].size() > 18) quit(" lcwenig ");
            piece += "=" + std::to_string(w < values.size() ? values[w] : 0);
        }
        if (line.size() + piece.size() > 78) cont_line();
        line += piece;
    }
    {
        const std::string piece = "   format" + fmt;
        if (line.size() + fmt.size() > 75) cont_line();
        line += piece;
    }
    bw.text(line, true);

    const std::string g(group);
    // Title lines are for files only, and for the groups named below. They start with '#', so rdmo
    // skips them. The title is cut so that the longest line is 80 characters: 9 + 65 + 6, or 27 +
    // 47 + 6 for "$ehtao".
    if (unit != 6 && len_trim(title) > 0 && len_trim(g) > 5) {
        const std::string head = g.substr(0, 6);
        const std::string t(trim_right(title));
        std::string l1, l2;
        if (head == "$scfmo" || head == "$uhfmo" || head == "$natur") {
            l1 = head == "$scfmo"   ? "# molecular orbitals of project :"
                 : head == "$uhfmo" ? "# uhf orbitals of project :"
                                    : "# natural orbitals of project :";
            l2 = "#  --->  " + t.substr(0, 65) + "  <---";
        } else if (head == "$ehtao") {
            l1 = unform ? "# atomic orbitals of :" : "#";
            l2 = unform ? "#  --->  " + t.substr(0, 47) + "  <---"
                        : "# atomic orbitals of --->  " + t.substr(0, 47) + "  <---";
        }
        if (!l1.empty()) {
            bw.text(l1, false);
            bw.text(l2, false);
        }
    }
    if (icomment && !unform) {
        // The comment is written as it stands, so it must bring its own '#' for rdmo to skip it.
        bw.text(trim_right(comment), false);
        bw.text("#", false);
    }

    const std::int64_t nirrep = irr.nirrep();
    std::int64_t sbase = 0;
    for (std::int64_t i = 0; i < nirrep; ++i) {
        const std::int64_t n = irr.nsao[std::size_t(i)];
        for (std::int64_t k = 1; k <= n; ++k) {
            const std::size_t s = std::size_t(sbase + k - 1);
            // Only a flag of exactly 1 is written. After rdmo that leaves out both the unwanted
            // slots (0) and the missing ones (-1).
            if (s >= lists.iwelch.size() || lists.iwelch[s] != 1) continue;
            const std::int64_t mo = lists.iwomo[s];
            if (mo < 1 || mo > nwomo || std::size_t(mo) > eig.size()) {
                out << lstr("imo,nwomo:", mo, nwomo);
                quit(" imo out of range ");
            }
            const std::int64_t off = lists.iwosu[s];
            if (off < 0 || off + n > static_cast<std::int64_t>(coef.size())) quit(" isu out of range ");
            line = fstr("(i6,2x,a4)", k, label4(irr, i));
            // Takes off the line end that fstr puts after the record, as the keywords are added to
            // the same line.
            line.pop_back();
            for (std::size_t kw = 0; kw < keywords.size(); ++kw) {
                std::string v = fstr(fmt, eig[std::size_t((mo - 1) + std::int64_t(kw) * nwomo)]);
                v = std::string(trim_right(pad_to(v.substr(0, v.find('\n')), 32)));
                // Three blanks and the '=' are not in this sum: 74 counted characters make 78 in
                // the line, which stays clear of the backslash in column 80. The count below is
                // kept to 78 in the same way, with 5 of its 9 fixed characters in the test.
                if (line.size() + keywords[kw].size() + v.size() > 74) cont_line();
                line += "   " + keywords[kw] + "=" + v;
            }
            const std::string cnt = std::to_string(n);
            if (line.size() + 5 + cnt.size() > 74) cont_line();
            line += "   nsaos=" + cnt;
            bw.text(line, true);
            bw.reals(coef.data() + off, n, fmt);
        }
        sbase += n;
    }
    return 0;
}

// Writes orbitals to the file the control file names for the group, or straight to a unit when
// icntrl is 6. kind chooses the option written in the header. A file of its own is replaced as a
// whole, while a group inside a shared text file is exchanged in place.
void moout(const moout_args& a, const mo_irreps& irr, mo_lists& lists, const std::vector<double>& eig,
           const std::vector<double>& coef, std::ostream& out) {
    if (a.kind < 1 || a.kind > 6) {
        out << fstr("(/,a,/,a,i5,a,/,a,i5,a,i5,/,a)", " you crashed into the super duper puper trap ",
                    " <moout> : iwhat = ", a.kind, " but should fall into ", " the range ", 0,
                    " < iwhat <= ", 6, " I'm BLOODY sorry but I have to kill you ");
        quit("fatal error in moout.");
    }
    const std::vector<std::string> options = {"scfconv", "scfdump", "expanded", "firstorder", "other ", ""};
    const std::vector<bool> has_value = {true, true, false, false, false, false};
    std::vector<bool> selected(6, false);
    // kind counts from 1 and the options from 0. Kinds 1 and 2 carry a value; kind 6 selects the
    // empty name and adds only blanks to the header.
    selected[std::size_t(a.kind - 1)] = true;
    std::vector<std::int64_t> values(6, 0);
    if (a.kind <= 2) values[std::size_t(a.kind - 1)] = a.kindval;

    const std::int64_t nirrep = irr.nirrep();
    if (!a.lists_given) {
        const std::int64_t nslot = irr.nslots();
        lists.iwosu.assign(std::size_t(nslot), 0);
        lists.iwomo.assign(std::size_t(nslot), 0);
        lists.iwelch.assign(std::size_t(nslot), 0);
        std::int64_t cb = 0, mb = 0, sb = 0;
        for (std::int64_t i = 0; i < nirrep; ++i) {
            const std::int64_t n = irr.nsao[std::size_t(i)];
            // f is how many orbitals of the irrep are held: all for kind 5 or where nmos has no
            // entry. The arrays are taken as packed by it: nsao {3, 2} with nmos {2, 1} puts the
            // second irrep at coefficient 6 and orbital 3. Slots beyond f get numbers too, but
            // their flag 0 keeps wrmo from using them.
            const std::int64_t f =
                a.kind == 5 ? n : (i < static_cast<std::int64_t>(a.nmos.size()) ? a.nmos[std::size_t(i)] : n);
            for (std::int64_t k = 1; k <= n; ++k) {
                const std::size_t s = std::size_t(sb + k - 1);
                lists.iwosu[s] = cb + (k - 1) * n;
                lists.iwomo[s] = mb + k;
                lists.iwelch[s] = k <= std::min(f, n) ? 1 : 0;
            }
            sb += n;
            cb += n * f;
            mb += f;
        }
    }

    const std::string ctl(trim_right(a.control));
    const std::string gname(trim_right(a.group));
    const std::vector<std::string> none;
    if (a.icntrl == 6) {
        // No file is edited: the body goes to the unit given (standard output without comments).
        wrmo(a.mounit, a.group, irr, lists, a.format, options, has_value, values, selected, {"eigenvalue"},
             eig, a.nwomo, coef, a.mounit == 6 ? false : a.icomment, a.comment, a.mounit == 6 ? "" : a.title,
             a.unform, out);
        return;
    }

    std::string file(80, ' ');
    std::int64_t ifile = 0, iback = 0;
    std::int64_t u = file_utils::getunit("control");
    namfil(u, ctl, file, gname, std::int64_t(gname.size()), "output", 6, 0, ifile, 0, iback);
    if (ifile == 0) {
        file.assign(80, ' ');
        namfil(u, ctl, file, gname, std::int64_t(gname.size()), "file", 4, 0, ifile, 0, iback);
    }
    file_utils::releaseunit(u);
    const std::string fname(trim_right(file));
    const std::string target = a.unform ? fname + ".bin" : fname;
    if (a.kind == 1 || a.kind == 4 || a.kind == 5)
        out << fstr("(/,4a)", " orbitals ", a.group, " will be written to file ", target);
    // With idump 2 the target is replaced as a whole, so it must not be the control file itself.
    if (a.idump == 2 && fname == ctl) quit("fatal idump error in moout,");

    // The control file's group is rewritten to hold just the reference to the orbital file. The
    // new text goes to unit it between plisch and plumm, and the name is cut at its first blank.
    // The target's own name, with ".bin", is not written, since moinp adds the ending itself.
    if (a.idump != 2 && ifile > 0) {
        std::int64_t ic = file_utils::getunit("control");
        std::int64_t it = file_utils::getunit("tmp.output");
        std::int64_t count = 1;
        plisch(ic, it, 0, count, ctl, gname);
        const std::string ref = fname.substr(0, fname.find(' '));
        fio::write_text(it, gname + "   file=" + ref + "\n");
        plumm(ic, it);
        file_utils::releaseunit(ic);
        file_utils::releaseunit(it);
    }

    if (a.unform || a.idump == 2) {
        // A file of its own (and every ".bin" file) is written whole beside the old one and put in its
        // place: a run killed or stopped on the way leaves the orbitals of the last dump, the restart
        // point.
        scratch_unit su = open_scratch_unit(target, a.unform, "moout", "<moout> problem opening mo file", &out);
        wrmo(su.unit, a.group, irr, lists, a.format, options, has_value, values, selected, {"eigenvalue"}, eig,
             a.nwomo, coef, a.icomment, a.comment, a.title, a.unform, out);
        // With idump 2 the caller appends its restart data and the closing "$end" itself.
        if (a.idump == 2 && a.dump) {
            *a.dump = std::move(su);
            return;
        }
        if (a.idump != 2) {
            body_writer bw{su.unit, a.unform, false, nullptr};
            // A file of its own needs the closing line: rdmo reads on until one starting with '$'
            // or '*' and reports an error when none comes.
            bw.text("$end", false);
        }
        commit_scratch_unit(su, "moout");
        return;
    }

    // Only a text file with idump other than 2 gets here, hence the plain false for unform in the
    // call. The body goes to unit it between plisch and plumm, like the reference above.
    std::int64_t ic = file_utils::getunit(fname);
    std::int64_t it = file_utils::getunit("tmp.output");
    std::int64_t count = 1;
    plisch(ic, it, 0, count, fname, gname);
    wrmo(it, a.group, irr, lists, a.format, options, has_value, values, selected, {"eigenvalue"}, eig,
         a.nwomo, coef, a.icomment, a.comment, a.title, false, out);
    plumm(ic, it);
    file_utils::releaseunit(ic);
    file_utils::releaseunit(it);
}

// ---------------------------------------------------------------------------------------------------

void skperg(std::int64_t iunit, std::int64_t iout, std::int64_t icycle, std::int64_t& nend, bool echo,
            std::ostream& out) {
    if (echo) out << "skipping in $energy\n";
    nend = 1;
    std::int64_t previous = 0;
    const std::string file = fio::inquire_unit(iunit).name;
    bool commenting = false;
    bool copying = true;
    for (;;) {
        std::string line;
        const int st = fio::read_line(iunit, line, 1024);
        if (st < 0) {
            out << fstr("(/,a,/)", " <skperg> : $end is missing ");
            return;
        }
        if (st > 0) {
            out << fstr("(/,a,/,a,/)", " <skperg> : error while reading $energy",
                        " file may not exist or may be empty");
            return;
        }
        if (echo) out << std::string(trim_right(line)) + "\n";
        std::string left = line;
        wisch(left);
        // Comment lines, empty lines and the "$energy" line itself carry no cycle number. They are
        // copied but do not take part in the checks.
        const bool data = !left.empty() && left[0] != '#' && left[0] != ' ' && left.rfind("$energy", 0) != 0;
        if (data && left[0] == '$') {
            nend = 0;
            // The line that ends the group is not copied; stepping back leaves it for whoever
            // reads iunit next.
            fio::backspace(iunit);
            return;
        }
        if (!copying) continue;
        if (data) {
            std::string w = left;
            std::int64_t cyc = 0, nl = 0;
            // a cycle out of order is reported below and its lines kept as comments
            rdintg(w, cyc, 1, nl, number_domain::integer(), "cycle", number_place("$energy", file, line));
            if (cyc >= icycle) {
                copying = false;
                continue;
            }
            // Cycles must rise. For 1, 2, 2, 3 the second 2 is written behind a '#', previous
            // stays 2, and 3 is accepted again. Lines without a cycle that follow a refused one
            // get the '#' too, until the next good cycle. As previous starts at 0, a cycle below 1
            // is refused as well.
            if (cyc <= previous) {
                out << fstr("(/,2a,/)", " <skperg> :", " illegal cycle index within data group $energy ");
                commenting = true;
            } else {
                commenting = false;
                previous = cyc;
            }
        }
        const std::string t(trim_right(line));
        fio::write_text(iout, (commenting ? "#" + t : t) + "\n");
    }
}

} // namespace qx

/*
 * Finds data groups in text files, follows references from one file to another, and picks words
 * and numbers out of the lines found. getstr does the searching for the lookups that take a file
 * name; these open the caller's unit, search, and close it again before parsing the hit. The rd
 * readers share one word reader, which relies on iblank to shift the word to the front of the
 * text. Checked variants then test the number against its domain, and a refusal stops the run.
 * Text is edited in place by shifting and blank filling, and results go back through reference
 * arguments.
 */
#include "utilib/control_file.hpp"
#include "utilib/unchecked_numbers.hpp"

#include "utilib/file_utils.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/memory_request.hpp"
#include "utilib/quit.hpp"
#include "utilib/strings.hpp"
#include "utilib/text.hpp"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <system_error>

namespace qx {

namespace {

constexpr std::int64_t out_unit = 6;
constexpr std::size_t default_line_length = 1024;

// The size of a buffer is the length handed to read_line, so an empty one must get its columns
// before the first read; a buffer that already has a size keeps it.
void give_length(std::string& line) {
    if (line.empty()) line.assign(default_line_length, ' ');
}

// An s shorter than p does not match: "$en" is no "$end".
bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, std::min(s.size(), p.size())) == p; }

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// An integer word (sign, digits) whose value lies outside the 64-bit integers.
bool out_of_range_integer(std::string_view w) {
    // Skips one sign. A bare sign or a word with any other character, such as "1.5", returns false
    // and is left to the formatted read to complain about. 9223372036854775807 still fits;
    // 9223372036854775808 is out of range.
    std::size_t j = !w.empty() && (w[0] == '+' || w[0] == '-') ? 1 : 0;
    if (j == w.size() || w.find_first_not_of("0123456789", j) != std::string_view::npos) return false;
    // from_chars accepts a minus but no plus; with the plus left in, the word would count as
    // invalid instead of out of range.
    if (w[0] == '+') w.remove_prefix(1);
    std::int64_t v = 0;
    return std::from_chars(w.data(), w.data() + w.size(), v).ec == std::errc::result_out_of_range;
}

// Returns the status of the open, 0 on success. The callers decide what a failure means: gtlopt
// goes on as if the keyword were missing, gtiopt and namfil stop the run.
int open_text(std::int64_t unit, std::string_view name) {
    fio::open_spec spec;
    spec.file = std::string(name);
    spec.status = fio::file_status::unknown;
    spec.form = fio::file_form::formatted;
    return fio::open(unit, spec);
}

// Called when a search has already failed, so a unit that cannot be rewound is only reported and
// the run goes on.
void rewind_or_report(std::int64_t unit) {
    if (fio::rewind(unit) != 0) fio::write_text(out_unit, lstr("getstr: could not rewind unit", unit));
}

} // namespace

// gtiopt and namfil start from the top with mode 1, gtlopt reads on with mode 0 to reach the next
// hit, and namfil uses mode -1 to stay inside one group.
void getstr(std::int64_t unit, std::int64_t mode, std::int64_t& ipos, std::string& line, std::string_view keyword) {
    give_length(line);
    // The request to echo comes in through ipos, so it must be saved before ipos is overwritten
    // with the not-found value.
    const bool echo = ipos == -99;
    ipos = -1;
    wisch(line);
    if (mode >= 1 && fio::rewind(unit) != 0) {
        fio::write_text(out_unit, lstr("getstr: could not rewind unit", unit));
        return;
    }
    bool read_any = false;
    for (bool first = true;; first = false) {
        // With a negative mode the first round examines the line passed in; reading starts with
        // the second round.
        const bool read_now = mode >= 0 || !first;
        if (read_now) {
            std::string buf;
            if (fio::read_line(unit, buf, line.size()) != 0) {
                // Nothing read at all: rewind so that the next search starts at the top.
                if (!read_any) rewind_or_report(unit);
                return;
            }
            line = std::move(buf);
            read_any = true;
            wisch(line);
            if (echo) fio::write_text(out_unit, lstr("getstr>", trim_right(line)));
            // Tested before the keyword is looked for, so the search ends here even if the keyword
            // is part of "$end".
            if (starts_with(line, "$end")) return;
        }
        if (line.empty() || line[0] == ' ' || line[0] == '#') continue;
        // In a search bound to one group, the next line starting with '$' opens another group and
        // ends this one. The line passed in is exempt through read_now, as it may be the group
        // line itself.
        if (mode < 0 && read_now && line[0] == '$') return;
        // Matches inside longer words too: "$scf" hits "$scfconv". Callers that need the whole
        // name test the character after it, as gtlopt and gtiopt do.
        const std::size_t p = line.find(keyword);
        if (p != std::string::npos) {
            ipos = std::int64_t(p + 1);
            return;
        }
    }
}

// Success shows as count == idata. At the end of the file or at "$end" count stays lower, for
// example 2 when the third of only two groups is asked for. Modes other than 1 count from where
// the unit stands.
void getgrp(std::int64_t unit, std::int64_t mode, std::int64_t idata, std::int64_t& count, std::string& line,
            std::string_view keyword) {
    if (idata <= 0) quit(" abuse of subroutine <getgrp> : idata.le.0 ");
    give_length(line);
    count = 0;
    if (mode == 1) fio::rewind(unit);
    for (;;) {
        std::string buf;
        if (fio::read_line(unit, buf, line.size()) != 0) return;
        line = std::move(buf);
        if (starts_with(line, "$end")) return;
        wisch(line);
        if (line.empty() || line[0] == ' ' || line[0] == '#') continue;
        if (starts_with(line, keyword) && line.size() >= keyword.size()) {
            if (++count == idata) return;
        }
    }
}

// A file that cannot be opened counts as a missing keyword. When istat is 0, line holds the group
// line that was found.
void gtlopt(std::string_view keyword, std::string& line, std::string_view filename, std::int64_t nlen,
            std::int64_t unit, std::int64_t& istat) {
    istat = -1;
    if (nlen <= 0) return;
    give_length(line);
    const std::string_view key = trim_right(keyword);
    const std::string name(filename.substr(0, std::min<std::size_t>(std::size_t(nlen), filename.size())));
    if (open_text(unit, name) != 0) {
        std::string out = lstr("WARNING: Error opening file ", name, " in <gtlopt>");
        out += lstr("         when looking for keyword ", key);
        out += lstr("         The program continues as if the keyword", " was not found.");
        fio::write_text(out_unit, out);
        fio::close(unit);
        return;
    }
    fio::rewind(unit);
    std::int64_t accepted = -1;
    for (;;) {
        std::int64_t ipos = 0;
        getstr(unit, 0, ipos, line, key);
        if (ipos < 1) break;
        const std::size_t after = std::size_t(ipos - 1) + key.size();
        // For key "$scf" the line "$scfconv" is passed over, since a letter follows, while "$scf",
        // "$scf 1" and "$scf=1" are accepted. The length test comes first, so that line is not
        // indexed past its text.
        if (after >= len_trim(line) || !(is_letter(line[after]) || line[after] == '_')) {
            accepted = ipos;
            break;
        }
    }
    fio::close(unit);
    // Only a keyword in the first column makes a group line.
    if (accepted == 1) istat = 0;
}

// value keeps its content on the early returns, but once rdintg runs it is overwritten, with 0
// when the word is missing or unreadable. Only istat 0 makes it valid.
void gtiopt(std::string_view keyword, std::int64_t& value, std::string_view filename, std::int64_t nlen,
            std::int64_t unit, std::int64_t& istat, const number_domain& d, std::string_view quantity_name) {
    const std::string_view key = trim_right(keyword);
    if (key.size() > default_line_length) quit("Too long keywd in gtiopt!");
    istat = -1;
    if (nlen <= 0) return;
    const std::string name(filename.substr(0, std::min<std::size_t>(std::size_t(nlen), filename.size())));
    if (open_text(unit, name) != 0) quit("Error opening file " + name + " in <gtiopt>");
    std::string line(default_line_length, ' ');
    std::int64_t ipos = 0;
    getstr(unit, 1, ipos, line, key);
    fio::close(unit);
    if (ipos != 1) return;
    const char after = key.size() < line.size() ? line[key.size()] : ' ';
    // Turns away longer names such as "$key2" for "$key". A blank or '=' may follow, and both are
    // skipped before the number is read.
    if (after != ' ' && after != '=') return;
    // rdintg shifts and blanks its text, so it gets a copy; line stays whole for the place named
    // in a refusal.
    std::string rest = line.substr(std::min(key.size(), line.size()));
    std::int64_t len = 0;
    rdintg(rest, value, 1, len, d, quantity_name, number_place(key, name, line));
    if (len > 0) istat = 0;
}

// Each round of the loop treats foundfile as the current file, which must exist, be a regular file
// and contain the group. If the group has no reference, the data is in this file and iback stays
// 0; otherwise the referenced name becomes foundfile for the next round. ifile keeps the position
// of the last reference met, 0 if there was none.
void namfil(std::int64_t unit, std::string_view fcntri, std::string& foundfile, std::string_view keywrd,
            std::int64_t n, std::string_view filekey, std::int64_t m, std::int64_t isuch, std::int64_t& ifile,
            std::int64_t iwarn, std::int64_t& iback) {
    ifile = 0;
    iback = 0;
    if (foundfile.empty()) foundfile.assign(std::max<std::size_t>(80, fcntri.size()), ' ');
    const std::size_t decl = std::min(fcntri.size(), foundfile.size());
    if (decl == 0) quit(" FATAL ERROR <namfil> : fcntri=\"\" ");
    foundfile = pad_to(fcntri.substr(0, decl), foundfile.size());
    const std::string_view kw = keywrd.substr(0, std::min<std::size_t>(std::size_t(std::max<std::int64_t>(n, 0)), keywrd.size()));
    const std::string_view key = filekey.substr(0, std::min<std::size_t>(std::size_t(std::max<std::int64_t>(m, 0)), filekey.size()));

    for (std::int64_t counter = 1;; ++counter) {
        const std::size_t len = len_trim(foundfile);
        if (len == 0) {
            fio::write(out_unit, "(a,/)", " filename not specified ! ");
            iback = 1;
            return;
        }
        const std::string name = foundfile.substr(0, len);
        if (!inqfil(std::int64_t(len), name)) {
            if (iwarn == 1) fio::write(out_unit, "(1x,4a)", kw, " : could not find file <", name, "> !");
            iback = 1;
            return;
        }
        // A device or a pipe is no file of groups: searching it for the group would never end.
        if (std::error_code ec; !std::filesystem::is_regular_file(name, ec)) {
            fio::write(out_unit, "(1x,4a)", kw, " : file <", name, "> is not a regular file !");
            iback = 1;
            return;
        }
        if (open_text(unit, name) != 0) {
            std::string out = fstr("(3a)", "Error opening file \"", name, "\"");
            // why the system refused it (no permission to read, say): the lines below tell only where
            if (const std::string why = fio::failure_text(unit); !why.empty()) out += lstr("reason:", why);
            out += lstr("unit number:", unit);
            out += lstr("iback:", iback);
            out += lstr("isuch:", isuch);
            out += lstr("ifile:", ifile);
            out += lstr("keywrd:", kw);
            fio::write_text(out_unit, out);
            file_utils::list_units(true);
            quit("Error in namfil");
        }
        std::string dir;
        // Taken anew in each round, so that a reference is combined with the directory of the file
        // it stands in and not with that of fcntri.
        gtpath(name, dir);

        std::string line(default_line_length, ' ');
        std::int64_t ipos = 0;
        getstr(unit, 1, ipos, line, kw);
        if (ipos < 1) {
            iback = 1;
            if (iwarn == 1) fio::write(out_unit, "(/,5a,/)", " keyword ", kw, " missing in file <", name, ">");
            fio::close(unit);
            return;
        }
        // Drops the keyword, so that the search for the reference begins with what stands beside
        // it: "$coord file=geo" leaves " file=geo".
        std::string rest = pad_to(std::string_view(line).substr(std::min(kw.size(), line.size())), default_line_length);
        std::int64_t kpos = 0;
        // Mode -1 looks at this remainder first and then at the group's further lines; a reference
        // belonging to a later group is not taken.
        getstr(unit, -1, kpos, rest, key);
        fio::close(unit);
        if (kpos < 1) return;

        ifile = kpos;
        // With "file=geo" in rest and the key "file=", kpos is 1 and the key has 5 characters, so
        // text starts at "geo".
        std::string text = rest.substr(std::min(rest.size(), std::size_t(kpos - 1) + key.size()));
        std::string word(80, ' ');
        std::int64_t wlen = 0, ival = 0;
        double rval = 0.0;
        detail::rdebbs_unchecked(text, 81 - kpos - m, 0, 0, 80, wlen, ival, rval, word);

        // Ten references are followed; one found in the eleventh file stops the run. This also
        // ends a cycle of files that refer to each other.
        if (counter > 10) {
            std::string out = lstr(" too many or recursive file references ");
            out += lstr(" for keyword ", kw);
            fio::write_text(out_unit, out);
            quit("fatal error in routine namfil.");
        }
        std::string combined;
        std::int64_t clen = 0, error = 0;
        adpath(combined, clen, 72, word, std::string_view(dir).substr(0, std::min<std::size_t>(80, dir.size())),
               error);
        // The caller gets the bare referenced word in foundfile together with iback 1.
        if (error != 0) {
            iback = 1;
            foundfile = pad_to(trim_right(word), std::max(foundfile.size(), len_trim(word)));
            return;
        }
        foundfile = pad_to(trim_right(combined), std::max(foundfile.size(), len_trim(combined)));
        // With isuch 0 the name goes back with iback 0 whether or not such a file exists;
        // otherwise the next round checks it.
        if (isuch == 0) return;
    }
}

namespace detail {

// The word is shifted to column 1 of text even when the flag is negative. The three results are
// cleared before reading, so after an empty text or an error they hold zeros and blanks, not their
// old content.
void rdebbs_unchecked(std::string& text, std::int64_t nominal, std::int64_t iint, std::int64_t ireal,
                      std::int64_t ichar, std::int64_t& nlen, std::int64_t& ival, double& rval, std::string& cval) {
    // nominal decides only about this printout; the length that is read comes from text itself.
    if (nominal < 0) fio::write(out_unit, "(/,2a,/)", " input string = ", text);
    if ((iint != 0) + (ireal != 0) + (ichar != 0) > 1) quit(" abuse of rdebbs ");
    const std::int64_t flag = iint != 0 ? iint : ireal != 0 ? ireal : ichar;
    const std::size_t cdecl = cval.empty() ? std::size_t(ichar < 0 ? -ichar : ichar) : cval.size();
    ival = 0;
    rval = 0.0;
    cval.assign(cdecl, ' ');
    // iblank returns the column after the word: "12 abc" gives 3 and so nlen 2, while a blank or
    // empty text gives 1 and so nlen 0.
    nlen = iblank(text) - 1;
    if (nlen == 0 || flag == 0) return;

    // For slips that the run survives. The -1 in nlen sets an error apart from a missing word, and
    // the word stays in text, since no caller of fail goes on to the blanking.
    auto fail = [&](std::string_view message) {
        std::string out;
        if (!message.empty()) out = fstr("(/,a,/)", message);
        out += fstr("(/,2a,/)", " WARNING : <rdebbs> could not read properly from string ", text);
        fio::write_text(out_unit, out);
        ival = 0;
        rval = 0.0;
        nlen = -1;
    };
    const std::string_view word = std::string_view(text).substr(0, std::size_t(nlen));
    // A whole number that no integer of the program holds is no typing slip to pass over with a warning
    // and the default: it is refused.
    if (iint != 0 && out_of_range_integer(word))
        quit(" <rdebbs> : the integer " + std::string(word) + " is out of the range of the program's integers");
    if (iint != 0 || ireal != 0) {
        // Must come before the padding, where 32 - word.size() would wrap around for a longer
        // word.
        if (nlen > 32) return fail(" integer/real number with more than 32 digits ");
        // Fills exactly the 32 columns that both formats read: "12" gets 30 blanks in front. Under
        // (f32.0) a number without a point is taken as whole, so "12" reads as 12.0.
        const std::string field = std::string(32 - word.size(), ' ') + std::string(word);
        if (iint != 0) {
            if (fread_line(field, "(i32)", fref(fref::unchecked_tag{}, ival)) != 0) return fail(" i/o-error : input variable is not integer ");
        } else {
            if (fread_line(field, "(f32.0)", fref(fref::unchecked_tag{}, rval)) != 0) return fail(" i/o-error : input variable is not real ");
        }
    } else {
        const std::int64_t most = ichar < 0 ? -ichar : ichar;
        if (nlen > most) {
            std::string message = fstr("(a,i3,a)", " i/o-error : input string is longer than ", most, " characters ");
            message.pop_back(); // the record's line end; fail() lays the message out itself
            return fail(message);
        }
        // cval may be declared shorter than |ichar|: a word of 12 characters passes a limit of 80
        // but does not fit 10 columns, and is an error instead of being cut.
        if (std::size_t(nlen) > cval.size()) return fail({});
        cval = pad_to(word, cval.size());
    }
    // Has to come last, because word is a view into text and would show the blanks.
    if (flag > 0) text.replace(0, std::size_t(nlen), std::size_t(nlen), ' ');
}

// flag goes through as iint, so its sign decides on the blanking. With flag 0 nothing is converted
// and ival is 0, though nlen still gives the word's length.
void rdintg_unchecked(std::string& text, std::int64_t& ival, std::int64_t flag, std::int64_t& nlen) {
    double rval = 0.0;
    std::string cval;
    rdebbs_unchecked(text, std::int64_t(text.size()), flag, 0, 0, nlen, ival, rval, cval);
}

void rdreal_unchecked(std::string& text, double& rval, std::int64_t flag, std::int64_t& nlen) {
    std::int64_t ival = 0;
    std::string cval;
    rdebbs_unchecked(text, std::int64_t(text.size()), 0, flag, 0, nlen, ival, rval, cval);
}

} // namespace detail

void rdebbs(std::string& text, std::int64_t nominal, std::int64_t iint, std::int64_t ireal, std::int64_t ichar,
            std::int64_t& nlen, std::int64_t& ival, double& rval, std::string& cval, const number_domain& d,
            const lazy_text& name, const lazy_text& where) {
    const bool number = iint != 0 || ireal != 0;
    // A number's word is blanked out only after its check, so that a refusal can show it as typed.
    const bool blank = number && (iint != 0 ? iint : ireal) > 0;
    // An iint of 1 goes in as -1, which reads the same but leaves the word in place. ichar keeps
    // its sign, as a text has no check to wait for.
    detail::rdebbs_unchecked(text, nominal, blank ? -iint : iint, blank ? -ireal : ireal, ichar, nlen, ival, rval,
                             cval);
    if (!number || nlen <= 0) return;
    // the reader left-justified text: the word stands in its first nlen columns
    const double v = iint != 0 ? static_cast<double>(ival) : rval;
    // The second test is for counts that cost memory: with bytes_each 8, a count of 1000000 asks
    // for 8000000 bytes, which must not exceed memory_available(). The checked_ calls are made
    // only after a failed test, to produce the refusal.
    if (!d.holds(v) || (d.bytes_each > 0.0 && v * d.bytes_each > memory_available())) {
        const std::string_view word = std::string_view(text).substr(0, std::size_t(nlen));
        if (iint != 0) checked_count(ival, word, d, name.str(), where.str());
        else checked_real(rval, word, d, name.str(), where.str());
    }
    if (blank) text.replace(0, std::size_t(nlen), std::size_t(nlen), ' ');
}

void rdintg(std::string& text, std::int64_t& ival, std::int64_t flag, std::int64_t& nlen, const number_domain& d,
            const lazy_text& name, const lazy_text& where) {
    double rval = 0.0;
    std::string cval;
    rdebbs(text, std::int64_t(text.size()), flag, 0, 0, nlen, ival, rval, cval, d, name, where);
}

void rdreal(std::string& text, double& rval, std::int64_t flag, std::int64_t& nlen, const number_domain& d,
            const lazy_text& name, const lazy_text& where) {
    std::int64_t ival = 0;
    std::string cval;
    rdebbs(text, std::int64_t(text.size()), 0, flag, 0, nlen, ival, rval, cval, d, name, where);
}

// Goes straight to the unchecked reader, since a text has no domain. |flag| is the greatest length
// allowed.
void rdchar(std::string& text, std::string& cval, std::int64_t flag, std::int64_t& nlen) {
    std::int64_t ival = 0;
    double rval = 0.0;
    detail::rdebbs_unchecked(text, std::int64_t(text.size()), 0, 0, flag, nlen, ival, rval, cval);
}

namespace {

// The value window after key in line, and the position e after its first word.
std::int64_t value_window(std::string_view line, std::string_view key, std::string& window) {
    const std::size_t p = line.find(key);
    // 0 is free to mean "absent", because iblank returns at least 1.
    if (key.empty() || p == std::string_view::npos) return 0;
    std::string_view rest = trim_right(line.substr(p + key.size()));
    window = pad_to(rest.substr(0, std::min<std::size_t>(80, rest.size())), 80);
    // iblank also strips a leading '=' from the window: key "thr" in "thr = 0.5 x" leaves "0.5 x"
    // and returns 4, so the word is the first 3 columns.
    return iblank(window);
}

// A key as the refusals name its value: "thr=" and "mem " stand for thr and mem.
std::string_view key_name(std::string_view key) {
    while (!key.empty() && (key.back() == ' ' || key.back() == '=')) key.remove_suffix(1);
    return key;
}

} // namespace

// value is assigned only after a successful read and check, so on a result of 0 the caller's
// default stands. The position counts from the start of the left-justified window, not of line.
std::int64_t inpropt(std::string_view line, std::string_view key, double& value, const number_domain& d,
                     std::string_view where) {
    std::string window;
    const std::string_view k = key.substr(0, std::size_t(lstr_len(key)));
    const std::int64_t e = value_window(line, k, window);
    if (e == 0) return 0;
    const std::string_view word = trim_right(std::string_view(window).substr(0, std::size_t(e - 1)));
    double v = 0.0;
    if (lread(word, fref(fref::unchecked_tag{}, v)) != 0) return 0;
    value = checked_real(v, word, d, key_name(k), where);
    return e;
}

std::int64_t inpiopt(std::string_view line, std::string_view key, std::int64_t& value, const number_domain& d,
                     std::string_view where) {
    std::string window;
    const std::int64_t e = value_window(line, trim_right(key), window);
    if (e == 0) return 0;
    const std::string_view word = trim_right(std::string_view(window).substr(0, std::size_t(e - 1)));
    std::int64_t v = 0;
    // Unlike in inpropt, an unreadable word is reported and its position still returned, with
    // value unchanged. A nonzero result therefore says that the key is present, not that value was
    // read.
    if (lread(word, fref(fref::unchecked_tag{}, v)) != 0) {
        std::string out = fstr("(4a)", "Warning: line \"", trim_right(line), "\"", " incomprehensible...");
        out += fstr("(a)", "         program will continue with what it got");
        fio::write_text(out_unit, out);
    } else {
        value = checked_count(v, word, d, key_name(key), where);
    }
    return e;
}

std::int64_t iblank(std::string& string) {
    const std::size_t first_blank = string.find(' ');
    // Without a blank the text is taken as one word filling the buffer; size + 1 keeps the
    // callers' "result minus 1" equal to its length.
    if (first_blank == std::string::npos) return std::int64_t(string.size() + 1);
    std::size_t p = 0;
    while (p < string.size() && (string[p] == ' ' || string[p] == '=')) ++p;
    // Moves the word forward and refills the end, so the length is kept: "= 12  " becomes "12    "
    // and gives 3. The appended blanks guarantee that the second find succeeds.
    if (p > 0 && p < string.size()) {
        string = string.substr(p) + std::string(p, ' ');
        return std::int64_t(string.find(' ') + 1);
    }
    return std::int64_t(first_blank + 1);
}

// start is the number of columns already used, so passing the last iend moves on to the next word:
// in "a = bc" start 0 gives 1..1 and start 1 gives 5..6.
void nextwd(std::string_view string, std::int64_t start, std::int64_t& ibeg, std::int64_t& iend) {
    if (string.empty()) quit(" <nextwd> : fatal error - len <= 0 ");
    auto sep = [](char c) { return c == ' ' || c == '=' || c == '\0'; };
    std::size_t p = std::size_t(std::max<std::int64_t>(start, 0));
    while (p < string.size() && sep(string[p])) ++p;
    if (p >= string.size()) {
        ibeg = iend = 0;
        return;
    }
    ibeg = std::int64_t(p + 1);
    while (p < string.size() && !sep(string[p])) ++p;
    iend = std::int64_t(p);
}

std::int64_t isword(std::string_view line, std::int64_t lword, std::string_view word) {
    if (lword > std::int64_t(line.size())) {
        fio::write(out_unit, "(/,a,i5,/,a,i5,/)", " isword : length of search string = ", lword,
                   " exceeds length of input string   = ", std::int64_t(line.size()));
        quit("fatal error in isword.");
    }
    if (lword <= 0) return 0;
    const std::string_view w = word.substr(0, std::min<std::size_t>(std::size_t(lword), word.size()));
    // Tries each occurrence until one stands alone: for "scf" in "no scfx scf=3" the hit at column
    // 4 fails on the 'x' and the one at column 9 is returned. An '=' may follow the word but not
    // precede it.
    for (std::size_t p = line.find(w); p != std::string_view::npos; p = line.find(w, p + 1)) {
        const std::size_t after = p + w.size();
        const bool end_ok = after >= line.size() || line[after] == ' ' || line[after] == '=';
        const bool start_ok = p == 0 || line[p - 1] == ' ';
        if (end_ok && start_ok) return std::int64_t(p + 1);
    }
    return 0;
}

// pos counts from 0, and a pos outside the line changes nothing. The blank added at the end keeps
// the line's length.
void cmprs(std::string& line, std::int64_t pos) {
    if (pos < 0 || pos >= std::int64_t(line.size())) return;
    line.erase(std::size_t(pos), 1);
    line.push_back(' ');
}

void rembl(std::string& line, std::string_view keyword, std::int64_t n, std::int64_t& ierr) {
    ierr = 0;
    const std::string key(keyword.substr(0, std::min<std::size_t>(std::size_t(std::max<std::int64_t>(n, 0)), keyword.size())));
    const std::string key_blank = key + ' ', blank_key = ' ' + key;
    int deleted = 0;
    for (std::size_t p; (p = line.find(key_blank)) != std::string::npos;) {
        cmprs(line, std::int64_t(p + key.size()));
        // cmprs refills the line with blanks, so behind a keyword that stands last they never run
        // out. The 81st removal, counted over the whole line, is taken as a missing argument and
        // ends the loop.
        if (++deleted == 81) {
            fio::write(out_unit, "(/,3a,/)", " input error : keyword ", key, " has no argument ");
            ierr = 1;
            return;
        }
    }
    deleted = 0;
    // The blanks after the keyword are gone by now: "basis =  def" has become "basis =def", and
    // this loop makes it "basis=def".
    for (std::size_t p; (p = line.find(blank_key)) != std::string::npos;) {
        cmprs(line, std::int64_t(p));
        if (++deleted == 81) quit(" fatal program trap in rembl ");
    }
}

} // namespace qx

/*
 * Turns lines of the control file into typed keyword values with defaults. An init function has to
 * run first, because it stores the blank-padded key and the key length on which line matching
 * rests. A read function then tests whether a line begins with that key and passes the remainder
 * to a number or text reader. The number readers write the value and raise isread only when they
 * accept a word. The get functions choose between value and default by isread, and the print
 * functions dump a record on unit 6. State lives in the caller's records, so keywords do not
 * affect one another.
 */
#include "utilib/keyword.hpp"

#include "utilib/control_file.hpp"
#include "utilib/finite_numbers.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/quit.hpp"
#include "utilib/text.hpp"
#include "utilib/unchecked_numbers.hpp"

namespace qx::type_keyword {

namespace {

// The run's output: the console unit of standard output.
constexpr std::int64_t out_unit = 6;

using i64 = std::int64_t;

// Trailing blanks do not count towards keylen, so a key passed with padding matches the same lines
// as one without. A key of more than 32 characters stops the run instead of being cut, since a
// shortened key could match lines that belong to another keyword.
void register_key(std::string& key, i64& keylen, std::string_view text) {
    const std::string_view t = trim_right(text);
    if (t.size() > key_width) {
        std::string msg = "key too long:";
        msg.append(text);
        quit(msg);
    }
    key = pad_to(t, key_width);
    keylen = static_cast<i64>(t.size());
}

// Only the length up to the last non-blank character has to fit in 512; trailing blanks in the
// default do no harm.
std::string text_default(std::string_view def) {
    if (len_trim(def) > text_width) quit("init_ckeyword: Character string too long!");
    return pad_to(trim_right(def), text_width);
}

// The line belongs to the key when it begins with it and a blank or '=' follows (the end of the
// line counts as blank). Returns the text after the key.
bool matches(std::string_view key, i64 keylen, std::string_view line, std::string_view& rest) {
    const auto n = static_cast<std::size_t>(keylen);
    if (line.size() < n || line.substr(0, n) != key.substr(0, n)) return false;
    // Keeps a key from claiming the line of a longer one: for the key $scf, "$scfiterlimit 30" has
    // an 'i' at element 4 and is refused, while "$scf=8" is accepted and leaves "=8" in rest.
    if (line.size() > n && line[n] != ' ' && line[n] != '=') return false;
    // The separator stays at the front of rest, so the readers have to deal with it. rest is a
    // view into line and is set only on a match, so callers test the result first.
    rest = line.substr(n);
    return true;
}

// Up to the last non-blank character, at most 512.
std::string_view upto_last(std::string_view rest) {
    rest = trim_right(rest);
    // Trimming comes first, so trailing blanks do not use up the 512 characters; text beyond them
    // is dropped without a message.
    return rest.substr(0, std::min(rest.size(), text_width));
}

// Where a refused value stands, for its message: the keyword and its line of the control file.
std::string where_of(std::string_view key, i64 keylen, std::string_view line) {
    return number_place(key.substr(0, static_cast<std::size_t>(keylen)), "the control file", line);
}

// The readers work on a fixed-length line: the blank behind the text lets a word that follows a '='
// directly ("=8") be found. A word that is no integer (abc, 2.5, nan, 1e999) is the word reader's to
// report, and leaves the record as it was; an integer is checked against the keyword's domain.
void read_int(std::string_view rest, i64& value, bool& isread, const number_domain& d, std::string_view field,
              std::string_view where) {
    // The number reader shifts its text in place, so it gets a copy and the caller's line stays
    // intact.
    std::string text = std::string(rest) + ' ';
    i64 v = 0, nlen = 0;
    detail::rdintg_unchecked(text, v, -1, nlen); // left-justifies text, so the word stands in its first nlen columns
    if (nlen > 0) {
        // The word goes along with the number so that a refusal can quote it: for "=8" the reader
        // gives v = 8 and nlen = 1, and the word is "8". The record changes only after the check
        // has returned.
        value = checked_count(v, std::string_view(text).substr(0, static_cast<std::size_t>(nlen)), d, field,
                              where);
        isread = true;
    }
}

// A real: NaN, an infinity or 1e999 is no value a setting can take, and stops the run as a value outside
// the domain does.
void read_real(std::string_view rest, double& value, bool& isread, const number_domain& d,
               std::string_view field, std::string_view where) {
    std::string text = std::string(rest) + ' ';
    // A scratch variable takes the result, so the record keeps its old value when no number is
    // found.
    double v = 0.0;
    if (next_real_in(text, v, d, field, where) > 0) {
        value = v;
        isread = true;
    }
}

// Cuts off the padding. The result is a view into key and must not outlive it.
std::string_view keytext(const std::string& key, i64 keylen) {
    return std::string_view(key).substr(0, static_cast<std::size_t>(keylen));
}

void print_head(std::string_view label, const std::string& key, i64 keylen) {
    fio::write_texts(out_unit, fstr("(2a)", label, keytext(key, keylen)));
}
// Pads a label so that the values line up. The widths used below (21, 27 and 24) equal the lengths
// of the heading labels, so the key in the heading starts in the same column as the values.
std::string lab(std::string_view text, std::size_t width) {
    return pad_to(text, width);
}
// The quotes make leading blanks visible, while the padding up to 512 characters is left out.
std::string quoted(const std::string& s) {
    std::string q(1, '"');
    q.append(trim_right(s));
    q.push_back('"');
    return q;
}

} // namespace

// value starts out equal to the default, so a keyword that is not in the control file prints its
// default as the current value. Calling an init function again returns the record to this unread
// state.
void init_ikeyword(ikeyword& k, std::string_view key, i64 def) {
    register_key(k.key, k.keylen, key);
    k.defvalue = k.value = def;
    k.isread = false;
}
void init_rkeyword(rkeyword& k, std::string_view key, double def) {
    register_key(k.key, k.keylen, key);
    k.defvalue = k.value = def;
    k.isread = false;
}
void init_lkeyword(lkeyword& k, std::string_view key, bool def) {
    register_key(k.key, k.keylen, key);
    k.defvalue = k.value = def;
    k.isread = false;
}
void init_ckeyword(ckeyword& k, std::string_view key, std::string_view def) {
    register_key(k.key, k.keylen, key);
    k.defvalue = k.value = text_default(def);
    k.isread = false;
}
// isset and isread are separate because the key may stand alone: isset records that the key was
// seen, isread that a value came with it.
void init_likeyword(likeyword& k, std::string_view key, i64 def) {
    register_key(k.key, k.keylen, key);
    k.defvalue = k.value = def;
    k.isread = k.isset = false;
}
void init_lrkeyword(lrkeyword& k, std::string_view key, double def) {
    register_key(k.key, k.keylen, key);
    k.defvalue = k.value = def;
    k.isread = k.isset = false;
}
void init_lckeyword(lckeyword& k, std::string_view key, std::string_view def) {
    register_key(k.key, k.keylen, key);
    k.defvalue = k.value = text_default(def);
    k.isread = k.isset = false;
}
void init_ickeyword(ickeyword& k, std::string_view key, i64 def) {
    register_key(k.key, k.keylen, key);
    k.defvalue = k.value = def;
    // Cleared too, or a record initialised again would keep the text of an earlier read.
    k.line = std::string(text_width, ' ');
    k.isread = false;
}

// When a key occurs on several lines, the last number read wins. A later line without a number
// leaves the earlier value and isread in place, though found is still true for it.
void rdikeyword_in(ikeyword& k, std::string_view line, bool& found, const number_domain& d) {
    std::string_view rest;
    found = matches(k.key, k.keylen, line, rest);
    if (found) read_int(rest, k.value, k.isread, d, keytext(k.key, k.keylen), where_of(k.key, k.keylen, line));
}
void rdrkeyword_in(rkeyword& k, std::string_view line, bool& found, const number_domain& d) {
    std::string_view rest;
    found = matches(k.key, k.keylen, line, rest);
    if (found) read_real(rest, k.value, k.isread, d, keytext(k.key, k.keylen), where_of(k.key, k.keylen, line));
}
// The key alone means on, so "$key" and "$key on" both give true and "$key off" gives false.
// Another word only prints a warning: value and isread stay as they were, and found remains true.
void rdlkeyword(lkeyword& k, std::string_view line, bool& found) {
    std::string_view rest;
    found = matches(k.key, k.keylen, line, rest);
    if (!found) return;
    std::string_view t = upto_last(rest);
    while (!t.empty() && t.front() == ' ')
        t.remove_prefix(1);
    // Compares whole words, case-sensitively: "on" followed by a blank or the end is accepted,
    // "only" is not. The element behind the word is looked at only when t is longer than w, so the
    // index stays in range.
    auto word_is = [&](std::string_view w) {
        return t.substr(0, w.size()) == w && (t.size() == w.size() || t[w.size()] == ' ');
    };
    if (t.empty() || word_is("on")) {
        k.value = true;
        k.isread = true;
    } else if (word_is("off")) {
        k.value = false;
        k.isread = true;
    } else {
        fio::write_texts(out_unit, " *** WARNING: Could not read properly <logical> value for ",
                         keytext(k.key, k.keylen), " ***\n");
    }
}
// The text counts as read even when nothing follows the key; the value is then all blanks, and
// get_ckeyword returns those blanks instead of the default. rdlckeyword treats this case
// differently.
void rdckeyword(ckeyword& k, std::string_view line, bool& found) {
    std::string_view rest;
    found = matches(k.key, k.keylen, line, rest);
    if (!found) return;
    k.isread = true;
    k.value = pad_to(upto_last(rest), text_width);
}
void rdlikeyword_in(likeyword& k, std::string_view line, bool& found, const number_domain& d) {
    std::string_view rest;
    found = matches(k.key, k.keylen, line, rest);
    if (!found) return;
    // Raised before the number is read, so "$key" alone ends with isset true and isread false, and
    // get_likeyword then returns the default; "$key 5" ends with both true and the value 5.
    k.isset = true;
    read_int(rest, k.value, k.isread, d, keytext(k.key, k.keylen), where_of(k.key, k.keylen, line));
}
void rdlrkeyword_in(lrkeyword& k, std::string_view line, bool& found, const number_domain& d) {
    std::string_view rest;
    found = matches(k.key, k.keylen, line, rest);
    if (!found) return;
    // Set on the key match alone, whether or not a real number follows.
    k.isset = true;
    read_real(rest, k.value, k.isread, d, keytext(k.key, k.keylen), where_of(k.key, k.keylen, line));
}
void rdlckeyword(lckeyword& k, std::string_view line, bool& found) {
    std::string_view rest;
    found = matches(k.key, k.keylen, line, rest);
    if (!found) return;
    k.isset = true;
    const std::string_view t = upto_last(rest);
    // A key without text keeps the stored value and isread, so after a fresh init the default
    // still applies while isset tells that the key was given.
    if (len_trim(t) > 0) {
        k.value = pad_to(t, text_width);
        k.isread = true;
    }
}
void rdickeyword_in(ickeyword& k, std::string_view line, bool& found, const number_domain& d) {
    std::string_view rest;
    found = matches(k.key, k.keylen, line, rest);
    if (!found) return;
    // The text is stored before the number is tried, so it is available even when the word is no
    // integer and isread stays false.
    k.line = pad_to(upto_last(rest), text_width);
    read_int(rest, k.value, k.isread, d, keytext(k.key, k.keylen), where_of(k.key, k.keylen, line));
}

// The plain readers take the same path as the _in forms with the widest domain, so a change to
// matching or reading there applies to both.
void rdikeyword(ikeyword& k, std::string_view line, bool& found) {
    rdikeyword_in(k, line, found, whole_numbers());
}
void rdrkeyword(rkeyword& k, std::string_view line, bool& found) {
    rdrkeyword_in(k, line, found, number_domain::finite());
}
void rdlikeyword(likeyword& k, std::string_view line, bool& found) {
    rdlikeyword_in(k, line, found, whole_numbers());
}
void rdlrkeyword(lrkeyword& k, std::string_view line, bool& found) {
    rdlrkeyword_in(k, line, found, number_domain::finite());
}
void rdickeyword(ickeyword& k, std::string_view line, bool& found) {
    rdickeyword_in(k, line, found, whole_numbers());
}

// The choice rests on isread and not on the value, so a number in the control file that equals the
// default is still reported as read.
void get_ikeyword(const ikeyword& k, i64& value, bool& isread) {
    value = k.isread ? k.value : k.defvalue;
    isread = k.isread;
}
void get_rkeyword(const rkeyword& k, double& value, bool& isread) {
    value = k.isread ? k.value : k.defvalue;
    isread = k.isread;
}
void get_lkeyword(const lkeyword& k, bool& value, bool& isread) {
    value = k.isread ? k.value : k.defvalue;
    isread = k.isread;
}
void get_ckeyword(const ckeyword& k, std::string& value, bool& isread) {
    value = pad_to(k.isread ? k.value : k.defvalue, text_width);
    isread = k.isread;
}
// The flags tell three cases apart: both false, the key is absent; only isset true, the key came
// without a usable number and value is the default; both true, value comes from the control file.
void get_likeyword(const likeyword& k, i64& value, bool& isread, bool& isset) {
    value = k.isread ? k.value : k.defvalue;
    isread = k.isread;
    isset = k.isset;
}
void get_lrkeyword(const lrkeyword& k, double& value, bool& isread, bool& isset) {
    value = k.isread ? k.value : k.defvalue;
    isread = k.isread;
    isset = k.isset;
}
void get_lckeyword(const lckeyword& k, std::string& value, bool& isread, bool& isset) {
    value = pad_to(k.isread ? k.value : k.defvalue, text_width);
    isread = k.isread;
    isset = k.isset;
}

// Prints the stored fields directly. The current value agrees with what get_ikeyword returns,
// because the readers change value only together with isread.
void print_ikeyword(const ikeyword& k) {
    print_head("Keyword (integer):   ", k.key, k.keylen);
    fio::write_texts(out_unit, fstr("(a,i20)", lab(" - default value:", 21), k.defvalue),
                     fstr("(a,l20)", lab(" - is read:", 21), k.isread),
                     fstr("(a,i20)", lab(" - current value:", 21), k.value));
}
void print_rkeyword(const rkeyword& k) {
    print_head("Keyword (real):      ", k.key, k.keylen);
    fio::write_texts(out_unit, fstr("(a,e22.14)", lab(" - default value:", 21), k.defvalue),
                     fstr("(a,l20)", lab(" - is read:", 21), k.isread),
                     fstr("(a,e22.14)", lab(" - current value:", 21), k.value));
}
void print_lkeyword(const lkeyword& k) {
    print_head("Keyword (logical):   ", k.key, k.keylen);
    fio::write_texts(out_unit, fstr("(a,l20)", lab(" - default value:", 21), k.defvalue),
                     fstr("(a,l20)", lab(" - is read:", 21), k.isread),
                     fstr("(a,l20)", lab(" - current value:", 21), k.value));
}
void print_ckeyword(const ckeyword& k) {
    print_head("Keyword (string):    ", k.key, k.keylen);
    fio::write_texts(out_unit, fstr("(2a)", lab(" - default value:", 21), quoted(k.defvalue)),
                     fstr("(a,l20)", lab(" - is read:", 21), k.isread),
                     fstr("(2a)", lab(" - current value:", 21), quoted(k.value)));
}
void print_likeyword(const likeyword& k) {
    print_head("Keyword (integer/logical): ", k.key, k.keylen);
    fio::write_texts(out_unit, fstr("(a,i20)", lab(" - default value:", 27), k.defvalue),
                     fstr("(a,l20)", lab(" - is read:", 27), k.isread),
                     fstr("(a,l20)", lab(" - is set:", 27), k.isset),
                     fstr("(a,i20)", lab(" - current value:", 27), k.value));
}
void print_lrkeyword(const lrkeyword& k) {
    print_head("Keyword (real/logical): ", k.key, k.keylen);
    fio::write_texts(out_unit, fstr("(a,e22.14)", lab(" - default value:", 24), k.defvalue),
                     fstr("(a,l20)", lab(" - is read:", 24), k.isread),
                     fstr("(a,l20)", lab(" - is set:", 24), k.isset),
                     fstr("(a,e22.14)", lab(" - current value:", 24), k.value));
}
// The heading is the same as in print_ckeyword; the extra " - is set:" line tells the two kinds
// apart in the output.
void print_lckeyword(const lckeyword& k) {
    print_head("Keyword (string):    ", k.key, k.keylen);
    fio::write_texts(out_unit, fstr("(2a)", lab(" - default value:", 21), quoted(k.defvalue)),
                     fstr("(a,l20)", lab(" - is read:", 21), k.isread),
                     fstr("(a,l20)", lab(" - is set:", 21), k.isset),
                     fstr("(2a)", lab(" - current value:", 21), quoted(k.value)));
}

} // namespace qx::type_keyword

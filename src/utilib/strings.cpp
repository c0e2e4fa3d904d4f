/*
 * Edits text inside a caller's buffer: a routine finds where the used text ends, checks that the
 * addition fits, and overwrites characters so that the size stays the same. Text that does not fit
 * in itostr, strext, strextc or a fixed gtpath buffer ends in quit, while adpath reports an
 * overlong name through error and still builds it. nuchar and nugrep share one symbol table, in
 * which position gives the charge. Nothing is kept between calls.
 */
#include "utilib/strings.hpp"

#include "utilib/fortran_format.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/quit.hpp"
#include "utilib/text.hpp"

#include <algorithm>
#include <array>

namespace qx {

namespace {

constexpr std::int64_t out_unit = 6;

// NUL counts as padding here, which trim_right and len_trim ignore only on request.
bool is_blank_or_nul(char c) { return c == ' ' || c == '\0'; }

// Element symbols in order of atomic number, two characters each.
constexpr std::array<std::string_view, 118> element_symbols = {
    "h ", "he", "li", "be", "b ", "c ", "n ", "o ", "f ", "ne", "na", "mg", "al", "si", "p ", "s ", "cl", "ar",
    "k ", "ca", "sc", "ti", "v ", "cr", "mn", "fe", "co", "ni", "cu", "zn", "ga", "ge", "as", "se", "br", "kr",
    "rb", "sr", "y ", "zr", "nb", "mo", "tc", "ru", "rh", "pd", "ag", "cd", "in", "sn", "sb", "te", "i ", "xe",
    "cs", "ba", "la", "ce", "pr", "nd", "pm", "sm", "eu", "gd", "tb", "dy", "ho", "er", "tm", "yb", "lu", "hf",
    "ta", "w ", "re", "os", "ir", "pt", "au", "hg", "tl", "pb", "bi", "po", "at", "rn", "fr", "ra", "ac", "th",
    "pa", "u ", "np", "pu", "am", "cm", "bk", "cf", "es", "fm", "md", "no", "lr", "rf", "db", "sg", "bh", "hs",
    "mt", "ds", "rg", "cn", "nh", "fl", "mc", "lv", "ts", "og"};

// Folds the first two characters to lower case in place and returns them as a two-character key.
std::string fold_symbol(std::string& symbol) {
    for (std::size_t k = 0; k < std::min<std::size_t>(2, symbol.size()); ++k)
        if (symbol[k] >= 'A' && symbol[k] <= 'Z') symbol[k] = char(symbol[k] - 'A' + 'a');
    // Padding makes a one-letter symbol match its table entry: "H" becomes "h ". An empty symbol
    // gives two blanks, which match nothing.
    return pad_to(std::string_view(symbol).substr(0, std::min<std::size_t>(2, symbol.size())), 2);
}

// The table index plus one is the atomic number, so "c " at index 5 gives 6. count limits how far
// the search goes and must not exceed the table size.
std::int64_t symbol_position(std::string_view key, std::size_t count) {
    for (std::size_t k = 0; k < count; ++k)
        if (element_symbols[k] == key) return std::int64_t(k + 1);
    return -1;
}

} // namespace

std::int64_t lstr_len(std::string_view string, std::int64_t n) {
    std::size_t len = string.size();
    if (n >= 0 && std::size_t(n) < len) len = std::size_t(n);
    while (len > 0 && is_blank_or_nul(string[len - 1])) --len;
    return std::int64_t(len);
}

void wisch(std::string& string) { adjust_left(string); }

void lowcase(std::string& string) {
    for (char& c : string)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
}

void letter(std::string& string, std::int64_t mode) {
    if (mode == 1) {
        for (char& c : string)
            if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    } else if (mode == -1) {
        lowcase(string);
    }
}

void remchr(std::string& string, char old, char new_char, std::int64_t& count) {
    count = 0;
    for (char& c : string)
        if (c == old) {
            c = new_char;
            // Matches are counted even when old and new_char are equal.
            ++count;
        }
}

void replacequote(std::string& string) {
    const std::size_t len = len_trim(string);
    const std::size_t q = std::string_view(string).substr(0, len).find('"');
    if (q != std::string_view::npos) string[q] = 'q';
}

std::int64_t nstr(std::string_view string, std::string_view sub, std::int64_t n, std::int64_t m) {
    if (n <= 0 || m <= 0) {
        fio::write_text(out_unit, lstr(" W A R N I N G : WRONG ARGUMENT IN nstr "));
        return 0;
    }
    n = std::min<std::int64_t>(n, std::int64_t(string.size()));
    m = std::min<std::int64_t>(m, std::int64_t(sub.size()));
    // Clamping can bring m down to 0 for an empty sub. Returning here keeps an empty needle, which
    // would match at every position, out of the search.
    if (n < m || m <= 0) return 0;
    const std::string_view hay = string.substr(0, std::size_t(n)), needle = sub.substr(0, std::size_t(m));
    std::int64_t count = 0;
    // The search resumes one character after the last hit, not after its end, so "aa" is found
    // three times in "aaaa".
    for (std::size_t p = hay.find(needle); p != std::string_view::npos; p = hay.find(needle, p + 1)) ++count;
    return count;
}

void gwords(std::string_view string, std::int64_t& nwords, std::int64_t maxwords, std::span<std::int64_t> ibeg,
            std::span<std::int64_t> iend) {
    nwords = 0;
    // The smallest of the three limits wins, and a zero or negative maxwords yields no words.
    // Words beyond the limit are dropped without notice.
    const std::int64_t limit = std::min<std::int64_t>({maxwords, std::int64_t(ibeg.size()), std::int64_t(iend.size())});
    std::size_t p = 0;
    while (nwords < limit) {
        while (p < string.size() && string[p] == ' ') ++p;
        if (p >= string.size()) break;
        const std::size_t b = p;
        while (p < string.size() && string[p] != ' ') ++p;
        // b is a 0-based start and p is one past the 0-based end, which equals the 1-based last
        // position. In " ab c" the first word has b = 1 and p = 3, stored as 2 and 3.
        ibeg[std::size_t(nwords)] = std::int64_t(b + 1);
        iend[std::size_t(nwords)] = std::int64_t(p);
        ++nwords;
    }
}

// Builds the squeezed text separately, then pads it back to len, so characters after position n
// neither move nor change. "a   b  " with n = 7 becomes "a b" and four blanks. A leading run
// shrinks to one blank but does not vanish.
void rmextrablanks(std::int64_t n, std::string& string) {
    const std::size_t len = std::size_t(std::clamp<std::int64_t>(n, 0, std::int64_t(string.size())));
    std::string out;
    out.reserve(len);
    for (std::size_t p = 0; p < len;) {
        if (string[p] != ' ') {
            out += string[p++];
            continue;
        }
        std::size_t q = p;
        while (q < len && string[q] == ' ') ++q;
        // A run that reaches len is skipped, because the final padding supplies those blanks.
        if (q < len) out += ' ';
        p = q;
    }
    out.resize(len, ' ');
    string.replace(0, len, out);
}

void itostr(std::int64_t i, std::int64_t& len, std::string& string) {
    const std::string digits = std::to_string(i);
    // A minus sign takes up room too: -12 needs three characters.
    if (digits.size() > string.size()) quit("<itostr overflow>");
    string = pad_to(digits, string.size());
    len = std::int64_t(digits.size());
}

void strext(std::string& string, char sep, std::int64_t idx) {
    // Unsigned subtraction gives the magnitude even for the most negative value, whose signed
    // negation would overflow.
    const std::uint64_t mag = idx < 0 ? 0 - std::uint64_t(idx) : std::uint64_t(idx);
    std::string digits = std::to_string(mag);
    // d counts digits without the sign: 7 becomes "007", 1234 stays as it is, and -7 becomes
    // "-007" because the sign goes in after the zeros.
    const std::size_t d = std::max<std::size_t>(3, digits.size());
    if (d > 10) quit("idx out of range in strext");
    digits.insert(0, d - digits.size(), '0');
    if (idx < 0) digits.insert(0, 1, '-');
    const std::size_t used = len_trim(string);
    if (used + 1 + digits.size() > string.size()) {
        std::string out = fstr("(3a)", "\"", string, "\"");
        out += lstr("allocated length:", std::int64_t(string.size()));
        out += fstr("(a,i3,a,i3)", "required length:", std::int64_t(used), "+", std::int64_t(d + 1));
        fio::write_text(out_unit, out);
        quit("error in strext: string too short");
    }
    // Replaces exactly as many padding characters as it inserts, so the size holds: "job" with '.'
    // and 7 becomes "job.007".
    string.replace(used, 1 + digits.size(), sep + digits);
}

void strextc(std::string& string, char sep, std::string_view ext) {
    // Trailing NULs count as free space here as well as blanks, unlike in strext.
    const std::size_t used = std::size_t(lstr_len(string));
    if (string.size() - used < 4) {
        std::string out = fstr("(3a)", "\"", string, "\"");
        out += lstr("allocated length:", std::int64_t(string.size()));
        out += lstr("used length (need 4 more characters):", std::int64_t(used));
        fio::write_text(out_unit, out);
        quit("error in strextc: string too short");
    }
    // A shorter ext is blank-padded and a longer one cut, so exactly four characters change.
    string.replace(used, 4, sep + pad_to(ext, 3));
}

void gtpath(std::string_view file, std::string& path) {
    // An empty path on entry asks for a result of whatever length the directory needs; otherwise
    // its size is a fixed buffer. This must be read before the blanking below.
    const bool any_length = path.empty();
    path.assign(path.size(), ' ');
    const std::string_view text = trim_right(file);
    const std::size_t slash = text.rfind('/');
    if (slash == std::string_view::npos) return;
    if (any_length) {
        path.assign(text.substr(0, slash + 1));
        return;
    }
    // The directory includes its slash: "/a/b/c.dat" has slash = 4 and needs five characters.
    if (path.size() < slash + 1) quit("lpath of range in gtpath!");
    path.replace(0, slash + 1, text.substr(0, slash + 1));
}

void adpath(std::string& result, std::int64_t& length, std::int64_t maximum, std::string_view name,
            std::string_view path, std::int64_t& error) {
    error = 0;
    const std::string_view tname = trim_right(name), tpath = trim_right(path);
    if (tname.empty()) quit("abuse of adpath");
    const std::size_t declared = result.size();
    // An empty result takes the text at full length; a non-empty one keeps its size, so longer
    // text is cut.
    auto assign = [&](std::string text) { result = declared > 0 ? pad_to(text, declared) : std::move(text); };
    // Stored first, since the returns for an absolute name and for a blank path leave it as the
    // answer.
    assign(std::string(name));
    length = std::int64_t(tname.size());
    // An absolute name returns before the check against maximum, so error stays 0 however long it
    // is.
    if (name.front() == '/') return;
    length = std::int64_t(tname.size() + tpath.size());
    if (length > maximum) {
        fio::write(out_unit, "(/,3a,/,3a,i3,a)", " LENGTH OF FULL FILE NAME FOR FILE ", tname, " INCLUDING ",
                   " PATH NAME ", tpath, " EXCEEDS", maximum, " CHARACTERS ");
        error = 1;
    }
    if (tpath.empty()) return;
    // No separator is inserted, so path must bring its own trailing slash: "/tmp/" and "a" give
    // "/tmp/a", length 6.
    assign(std::string(tpath) + std::string(tname));
}

std::int64_t nuchar(std::string& symbol) {
    const std::string key = fold_symbol(symbol);
    if (key == "q ") return 0;
    // The search ends at "lr", so "rf" gives -1 here but 104 from nugrep. "x " is likewise -1 here
    // and 0 there.
    return symbol_position(key, 103);
}

void nugrep(std::string& symbol, std::int64_t& charge) {
    const std::string key = fold_symbol(symbol);
    if (key == "q " || key == "x ")
        charge = 0;
    else
        charge = symbol_position(key, element_symbols.size());
}

} // namespace qx

// Number and word fields of the molecule files.
#include "pxlib/fields.hpp"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdint>

#include "pxlib/text.hpp"
#include "utilib/finite_numbers.hpp"

namespace qx::px {

bool read_line(std::istream& in, std::string& line, std::size_t n) {
    std::string raw;
    if (!std::getline(in, raw)) return false;
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    line = pad_to(raw, n);
    return true;
}

bool parse_int(std::string_view t, long& v) {
    std::size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    if (i == t.size()) return false;
    for (std::size_t k = i; k < t.size(); ++k)
        if (!std::isdigit(static_cast<unsigned char>(t[k]))) return false;
    return whole_number(t, v);
}

bool whole_number(std::string_view t, long& v) {
    // the C library's integer conversion skips white space before the number
    while (!t.empty() && std::isspace(static_cast<unsigned char>(t.front())))
        t.remove_prefix(1);
    // Every whole number of 64 bits is one of a field; what lies beyond is unreadable (false), as the
    // readers have no other way to say so, and they judge the range themselves. The digits go straight
    // into the integer: by way of a double, 9223372036854775807 would round up to 2^63, which no long holds.
    std::int64_t x = 0;
    if (!read_count_in(t, x, number_domain::integer(), "integer field", "")) return false;
    v = x;
    return true;
}

namespace {

// The digits of a real field in strtod's notation ("1.5d3" becomes "1.5e3"); false when the field is no
// real number of Fortran notation.
bool real_digits(std::string_view t, std::string& s) {
    s.clear();
    bool digits = false, exp = false;
    for (std::size_t i = 0; i < t.size(); ++i) {
        char c = t[i];
        if (std::isdigit(static_cast<unsigned char>(c))) {
            digits = true;
            s += c;
        } else if ((c == '+' || c == '-') && (i == 0 || exp)) {
            s += c;
            exp = false;
        } else if (c == '.' && s.find_first_of(".eE") == std::string::npos) {
            s += c;
        } else if ((c == 'e' || c == 'E' || c == 'd' || c == 'D' || c == 'q' || c == 'Q') && digits &&
                   s.find('e') == std::string::npos) {
            s += 'e';
            exp = true;
            if (i + 1 == t.size()) return false;
        } else {
            return false;
        }
    }
    return digits;
}

} // namespace

bool parse_real(std::string_view t, double& v) {
    std::string s;
    if (!real_digits(t, s)) return false;
    // An exponent beyond the range of a double overflows to infinity: no value of a molecule file, and
    // unreadable like any other bad field.
    const number_reading r = real_reading(s, number_domain::finite(), "real field");
    if (!r.in_domain()) return false;
    v = r.value;
    return true;
}

bool nonfinite_real(std::string_view t) {
    std::string word(t.substr(!t.empty() && (t[0] == '+' || t[0] == '-') ? 1 : 0));
    for (char& c : word)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (word == "nan" || word == "inf" || word == "infinity") return true;
    std::string s;
    return real_digits(t, s) && nonfinite_number(s);
}

bool nearest_int(double x, int& v) {
    // NaN fails both comparisons.
    if (!(x > INT_MIN - 0.5 && x < INT_MAX + 0.5)) return false;
    v = static_cast<int>(std::lround(x));
    return true;
}

bool integer_part(double x, int& v) {
    if (!(x > INT_MIN - 1.0 && x < INT_MAX + 1.0)) return false;
    v = static_cast<int>(x);
    return true;
}

std::string columns(std::string_view line, std::size_t first_col, std::size_t width) {
    std::string r(width, ' ');
    for (std::size_t k = 0; k < width; ++k) {
        std::size_t p = first_col - 1 + k;
        if (p < line.size()) r[k] = line[p];
    }
    return r;
}

bool fixed_real(std::string_view line, std::size_t first_col, std::size_t width, int d, double& v) {
    std::string f;
    for (char c : columns(line, first_col, width))
        if (c != ' ') f += c;
    if (f.empty()) {
        v = 0.0;
        return true;
    }
    double r = 0.0;
    if (!parse_real(f, r)) return false;
    if (f.find('.') == std::string::npos && f.find_first_of("eEdD") == std::string::npos)
        for (int k = 0; k < d; ++k)
            r /= 10.0;
    v = r;
    return true;
}

bool fixed_int(std::string_view line, std::size_t first_col, std::size_t width, long& v) {
    std::string f;
    for (char c : columns(line, first_col, width))
        if (c != ' ') f += c;
    if (f.empty()) {
        v = 0;
        return true;
    }
    return parse_int(f, v);
}

bool ld_items::next_word(std::string& w) {
    if (ended_) return false;
    for (;;) {
        while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t'))
            ++pos_;
        if (pos_ < text_.size() && text_[pos_] == ',') {
            // A comma right after the last item only separates; a second one would be a null item,
            // which none of the files uses.
            ++pos_;
            continue;
        }
        if (pos_ < text_.size()) break;
        if (more_ == nullptr || !read_line(*more_, text_, linelen_)) {
            ended_ = true;
            return false;
        }
        pos_ = 0;
    }
    if (text_[pos_] == '/') {
        ended_ = true;
        return false;
    }
    std::size_t b = pos_;
    if (text_[pos_] == '\'' || text_[pos_] == '"') {
        const char q = text_[pos_];
        std::size_t e = text_.find(q, pos_ + 1);
        if (e == std::string::npos) e = text_.size();
        w = text_.substr(b + 1, e - b - 1);
        pos_ = std::min(e + 1, text_.size());
        return true;
    }
    while (pos_ < text_.size() && text_[pos_] != ' ' && text_[pos_] != ',' && text_[pos_] != '\t' &&
           text_[pos_] != '/')
        ++pos_;
    w = text_.substr(b, pos_ - b);
    return true;
}

bool ld_items::next(long& v) {
    std::string w;
    return next_word(w) && parse_int(w, v);
}
bool ld_items::next(int& v) {
    long l = 0;
    // A count or an index beyond every int is no number of a molecule; narrowed it would come out as
    // another, small one (4294967299 atoms read as 3).
    if (!next(l) || l < INT_MIN || l > INT_MAX) return false;
    v = static_cast<int>(l);
    return true;
}
bool ld_items::next(double& v) {
    std::string w;
    if (!next_word(w)) return false;
    long l = 0;
    if (parse_int(w, l)) {
        v = static_cast<double>(l);
        return true;
    }
    return parse_real(w, v);
}
bool ld_items::next_chars(std::string& w, std::size_t n) {
    std::string t;
    if (!next_word(t)) return false;
    w = pad_to(t, n);
    return true;
}

} // namespace qx::px

#include "utilib/finite_numbers.hpp"

#include "utilib/control_file.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/memory_request.hpp"
#include "utilib/quit.hpp"
#include "utilib/text.hpp"
#include "utilib/unchecked_numbers.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace qx {

namespace {

// False for a word whose every reading is a finite number; true where the reader must judge. A value is
// NaN or infinite only when the word spells "nan" or "inf", or when it overflows; a word of n characters
// whose exponent digits (a digit run after an exponent letter or a sign) say at most e is less than
// 10^(n + e), so it overflows only when n + e reaches 308. Most words of a file are plain numbers, and
// the reader behind this costs far more than this one pass.
bool may_be_nonfinite(std::string_view word) {
    constexpr std::size_t overflow_digits = 300; // below the 308 of the largest double, to be safe
    if (word.size() >= overflow_digits) return true;
    std::size_t exponent = 0, run = 0;
    bool after_marker = false; // in the digit run after an exponent letter or a sign
    for (std::size_t k = 0; k < word.size(); ++k) {
        const unsigned char c = static_cast<unsigned char>(word[k]);
        if (c - unsigned('0') < 10u) {
            if (after_marker) run = std::min<std::size_t>(10 * run + (c - '0'), overflow_digits);
            continue;
        }
        exponent = std::max(exponent, run);
        run = 0;
        const unsigned char lower = c | 0x20; // a letter in lower case (other characters stay no letter here)
        if (lower == 'n' || lower == 'i') return true;
        after_marker = k > 0 && (c == '+' || c == '-' || lower == 'e' || lower == 'd' || lower == 'q');
    }
    return word.size() + std::max(exponent, run) >= overflow_digits;
}

} // namespace

bool nonfinite_number(std::string_view word) {
    if (word.empty() || !may_be_nonfinite(word) || word.find_first_of(" ,/") != std::string_view::npos)
        return false;
    double v = 0.0;
    return lread(word, fref(fref::unchecked_tag{}, v)) == 0 && !std::isfinite(v);
}

void refuse_nonfinite(double value, std::string_view word, std::string_view where) {
    if (!std::isfinite(value))
        quit(std::string(where) + ": \"" + std::string(word) + "\" is not a finite number");
}

void refuse_nonfinite_word(std::string_view word, std::string_view where) {
    if (nonfinite_number(word)) refuse_nonfinite(std::nan(""), word, where);
}

std::string number_place(std::string_view group, std::string_view file, std::string_view line) {
    line.remove_prefix(std::min(line.find_first_not_of(' '), line.size()));
    return std::string(group) + " in " + std::string(trim_right(file)) + ", line \"" +
           std::string(trim_right(line)) + "\"";
}

std::vector<std::string> list_words(std::string_view text, std::size_t n) {
    constexpr std::string_view separators = " \t,=";
    std::vector<std::string> w;
    for (std::size_t at = 0;
         w.size() < n && (at = text.find_first_not_of(separators, at)) != std::string_view::npos;) {
        const std::size_t end = std::min(text.find_first_of(separators, at), text.size());
        w.emplace_back(text.substr(at, end - at));
        at = end;
    }
    if (n != std::string_view::npos) w.resize(n);
    return w;
}

std::vector<std::string_view> blank_words(std::string_view text) {
    constexpr std::string_view blanks = " \t\n\r\v\f";
    std::vector<std::string_view> w;
    for (std::size_t at = 0; (at = text.find_first_not_of(blanks, at)) != std::string_view::npos;) {
        const std::size_t end = std::min(text.find_first_of(blanks, at), text.size());
        w.push_back(text.substr(at, end - at));
        at = end;
    }
    return w;
}

std::string first_word(std::string_view text) {
    const std::size_t b = text.find_first_not_of(" =");
    if (b == std::string_view::npos) return {};
    const std::size_t e = text.find(' ', b);
    return std::string(text.substr(b, e == std::string_view::npos ? std::string_view::npos : e - b));
}

namespace {

// A bound as the messages print it: the shortest text that reads back as the value.
std::string bound_text(double v) {
    char buf[32];
    // whole numbers as a user types them (1000000, not 1e+06)
    if (std::trunc(v) == v && std::fabs(v) < 1e15) {
        std::snprintf(buf, sizeof buf, "%.0f", v);
        return buf;
    }
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(buf, sizeof buf, "%.*g", digits, v);
        if (std::strtod(buf, nullptr) == v) break;
    }
    return buf;
}

} // namespace

bool number_domain::holds(double v) const {
    if (!std::isfinite(v)) return false;
    if (lo_open ? !(v > lo) : !(v >= lo)) return false;
    if (hi_open ? !(v < hi) : !(v <= hi)) return false;
    return !whole || std::trunc(v) == v;
}

std::string number_domain::text(std::string_view name) const {
    const bool has_lo = std::isfinite(lo) && !lo_at_largest, has_hi = std::isfinite(hi) && !hi_at_largest;
    std::string t;
    if (has_lo) t += bound_text(lo) + (lo_open ? " < " : " <= ");
    if (has_lo || has_hi) t += std::string(name);
    if (has_hi) t += std::string(hi_open ? " < " : " <= ") + bound_text(hi);
    return t;
}

std::string number_domain::refusal(double v, std::string_view name) const {
    if (!std::isfinite(v)) return "is not a finite number";
    if (holds(v)) return {};
    if (whole && std::trunc(v) != v) return "is no whole number";
    // a value beyond a bound at the largest double is told every bound, that one included
    number_domain told = *this;
    told.lo_at_largest = told.lo_at_largest && (v > lo || (v == lo && !lo_open));
    told.hi_at_largest = told.hi_at_largest && (v < hi || (v == hi && !hi_open));
    return "is outside " + told.text(name);
}

double checked_real(double value, std::string_view word, const number_domain& d, std::string_view name,
                    std::string_view where) {
    // the texts of a refusal are made only for one: a value that lies in its domain costs a comparison
    const auto shown = [&] { return word.empty() ? bound_text(value) : std::string(word); };
    if (const std::string why = d.refusal(value, name.empty() ? std::string_view("the value") : name);
        !why.empty())
        quit(std::string(where) + ": " + std::string(name) + (name.empty() ? "" : " ") + "\"" + shown() +
             "\" " + why);
    if (d.bytes_each > 0.0 && value * d.bytes_each > memory_available())
        require_memory(std::string(where) + ": " + std::string(name) + " " + shown(), value * d.bytes_each);
    return value;
}

std::int64_t checked_count(std::int64_t value, std::string_view word, const number_domain& d,
                           std::string_view name, std::string_view where) {
    if (d.holds(static_cast<double>(value)) && !(d.bytes_each > 0.0)) return value;
    const std::string shown = word.empty() ? std::to_string(value) : std::string(word);
    checked_real(static_cast<double>(value), shown, d, name, where);
    return value;
}

namespace {

// The word as a real by the list-directed reader's rules; false when it is none (or holds a separator).
bool real_word(std::string_view word, double& v) {
    return !word.empty() && word.find_first_of(" ,/") == std::string_view::npos &&
           lread(word, fref(fref::unchecked_tag{}, v)) == 0;
}

// The word as an integer: an optional sign and digits only, within 64 bits.
bool integer_word(std::string_view word, std::int64_t& v) {
    std::string_view w = word;
    if (!w.empty() && w.front() == '+') w.remove_prefix(1);
    const auto [end, ec] = std::from_chars(w.data(), w.data() + w.size(), v);
    return !w.empty() && ec == std::errc{} && end == w.data() + w.size();
}

} // namespace

bool read_real_in(std::string_view word, double& value, const number_domain& d, std::string_view name,
                  std::string_view where) {
    double v = 0.0;
    if (!real_word(word, v)) return false;
    value = checked_real(v, word, d, name, where);
    return true;
}

bool read_count_in(std::string_view word, std::int64_t& value, const number_domain& d, std::string_view name,
                   std::string_view where) {
    std::int64_t v = 0;
    if (!integer_word(word, v)) return false;
    value = checked_count(v, word, d, name, where);
    return true;
}

number_reading real_reading(std::string_view word, const number_domain& d, std::string_view name) {
    number_reading r;
    r.number = real_word(word, r.value);
    if (r.number) r.refusal = d.refusal(r.value, name);
    return r;
}

number_reading count_reading(std::string_view word, const number_domain& d, std::string_view name) {
    number_reading r;
    std::int64_t v = 0;
    r.number = integer_word(word, v);
    if (!r.number) return r;
    r.value = static_cast<double>(v);
    r.refusal = d.refusal(r.value, name);
    return r;
}

std::int64_t next_real_in(std::string& text, double& value, const number_domain& d, std::string_view name,
                          std::string_view where) {
    std::int64_t n = 0;
    detail::rdreal_unchecked(text, value, -1, n);
    if (n <= 0) return n;
    checked_real(value, text.substr(0, static_cast<std::size_t>(n)), d, name, where);
    text.replace(0, static_cast<std::size_t>(n), static_cast<std::size_t>(n), ' ');
    return n;
}

} // namespace qx

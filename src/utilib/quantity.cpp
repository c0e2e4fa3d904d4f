#include "utilib/quantity.hpp"

#include <cctype>
#include <cmath>
#include <limits>

#include "utilib/quit.hpp"

namespace qx {

namespace {

// The digits of text from pos on as a number; -1 when none stand there.
int digits_at(std::string_view text, std::size_t& pos) {
    int n = -1;
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) {
        if (n > 9999) return -1; // no field is this wide
        n = (n < 0 ? 0 : n * 10) + (text[pos++] - '0');
    }
    return n;
}

} // namespace

field_range written_range(std::string_view descriptor) {
    std::string d;
    for (char c : descriptor) d += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::size_t pos = 0;
    std::string kind;
    while (pos < d.size() && std::isalpha(static_cast<unsigned char>(d[pos]))) kind += d[pos++];
    const int w = digits_at(d, pos);
    int m = -1, e = -1;
    if (pos < d.size() && d[pos] == '.') {
        ++pos;
        m = digits_at(d, pos);
    }
    if (pos < d.size() && d[pos] == 'e') {
        ++pos;
        e = digits_at(d, pos);
    }
    if (w <= 0 || pos != d.size()) quit("no written field \"" + std::string(descriptor) + "\"");

    field_range r;
    if (kind == "i") {
        // w digits without a sign, w - 1 with one
        r.holds = number_domain::integer().at_most(std::pow(10.0, w) - 1.0).at_least(-(std::pow(10.0, w - 1) - 1.0));
        return r;
    }
    if (kind == "f" && m >= 0) {
        // The integer digits left beside the point and the d decimals; a value rounds to the field's last
        // digit, so the bounds lie half a unit of it beyond the largest written value. A value below 1 in
        // magnitude is written without its leading zero when the field is full.
        const double half = 0.5 * std::pow(10.0, -m);
        const int left = w - m - 1;
        if (left < 0) quit("no written field \"" + std::string(descriptor) + "\"");
        r.holds = number_domain::finite().below(left > 0 ? std::pow(10.0, left) - half : 1.0 - half);
        r.holds.above(left > 1 ? -(std::pow(10.0, left - 1) - half) : -(1.0 - half));
        r.smallest_nonzero = half;
        return r;
    }
    if ((kind == "e" || kind == "d" || kind == "es" || kind == "g") && m >= 0) {
        // Without an exponent width a three-digit exponent is written without its letter ("0.1+309"),
        // which the suite's readers take: every finite number fits. A file that other programs read
        // needs the letter, and its writer gives the exponent width ("d20.14e3"); then the exponent's
        // digits bound the magnitude both ways.
        r.holds = number_domain::finite();
        if (e > 0) {
            const double top = std::pow(10.0, e) - 1.0; // the largest exponent written
            // 0.d form (e, d, g) reaches 10^top; the scientific form one decade further
            const double reach = kind == "es" ? top + 1.0 : top;
            if (reach < 308) {
                r.holds.below(std::pow(10.0, reach)).above(-std::pow(10.0, reach));
                r.smallest_nonzero = std::pow(10.0, -reach - 1.0);
            }
        }
        return r;
    }
    quit("no written field \"" + std::string(descriptor) + "\"");
}

number_domain quantity::accepted() const {
    if (field.empty()) return domain;
    const field_range f = written_range(field);
    number_domain d = domain;
    d.whole = d.whole || f.holds.whole;
    if (f.holds.lo > d.lo || (f.holds.lo == d.lo && f.holds.lo_open)) d.lo = f.holds.lo, d.lo_open = f.holds.lo_open;
    if (f.holds.hi < d.hi || (f.holds.hi == d.hi && f.holds.hi_open)) d.hi = f.holds.hi, d.hi_open = f.holds.hi_open;
    // A quantity that may not be zero but lies above it is written as zero below the field's smallest
    // written magnitude, and its reader would take back a zero: such values are refused where read.
    if (f.smallest_nonzero > 0.0 && d.lo == 0.0 && d.lo_open) d.lo = f.smallest_nonzero, d.lo_open = false;
    return d;
}

} // namespace qx

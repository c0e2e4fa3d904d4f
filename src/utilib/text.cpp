/*
 * Gives the other routines one common treatment of trailing blanks, with len_trim and blank_equal
 * both resting on trim_right.
 */
#include "utilib/text.hpp"

#include <algorithm>

namespace qx {

std::string pad_to(std::string_view s, std::size_t len) {
    std::string r(s.substr(0, std::min(s.size(), len)));
    r.resize(len, ' ');
    return r;
}

// The result is a view into s, so it must not outlive or survive changes to the text behind it.
std::string_view trim_right(std::string_view s, bool ignore_nul) {
    std::size_t n = s.size();
    while (n > 0 && (s[n - 1] == ' ' || (ignore_nul && s[n - 1] == '\0'))) --n;
    return s.substr(0, n);
}

std::size_t len_trim(std::string_view s, bool ignore_nul) { return trim_right(s, ignore_nul).size(); }

void adjust_left(std::string& s) {
    const std::size_t b = s.find_first_not_of(' ');
    // All-blank, empty or already left-justified text stays untouched.
    if (b == std::string::npos || b == 0) return;
    const std::size_t n = s.size();
    s.erase(0, b);
    s.resize(n, ' ');
}

bool blank_equal(std::string_view a, std::string_view b) { return trim_right(a) == trim_right(b); }

} // namespace qx

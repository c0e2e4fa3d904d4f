/*
 * Builds and edits the fixed-width text of messages and option lines. The helpers that cut, pad
 * and format return new strings, while rm_blanks and upcase rewrite their argument in place within
 * a length the caller gives. write_line sends a finished line to standard output for channel 6 and
 * into a file-wide list for any other number. That list is shared across the process and lasts
 * until open_scratch_channel clears it, so the channel has to be opened before a call's first
 * line, or older lines stay in front.
 */
#include "pxlib/text.hpp"

#include <cstdio>

namespace qx::px {

std::string pad_to(std::string_view s, std::size_t n) {
    std::string r(s.substr(0, std::min(n, s.size())));
    r.resize(n, ' ');
    return r;
}

std::string trim_right(std::string_view s) {
    std::size_t e = s.find_last_not_of(' ');
    return e == std::string_view::npos ? std::string() : std::string(s.substr(0, e + 1));
}

std::string up_to_first_blank(std::string_view s) {
    return std::string(s.substr(0, s.find(' ')));
}

std::string before_blank_run(std::string_view s, std::size_t n) {
    std::size_t p = s.find(std::string(n, ' '));
    return std::string(s.substr(0, p));
}

std::string iw(long v, int w) {
    std::string t = std::to_string(v);
    if (static_cast<int>(t.size()) > w) return std::string(w, '*');
    return std::string(w - t.size(), ' ') + t;
}

std::string fw(double v, int w, int d) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", d, v);
    std::string t = buf;
    // A small negative value can round to a signed zero, as -0.004 does with two decimals; it is
    // shown as 0.00.
    if (t == "-0." + std::string(d, '0')) t = "0." + std::string(d, '0');
    if (static_cast<int>(t.size()) > w) return std::string(w, '*');
    return std::string(w - t.size(), ' ') + t;
}

// No terminating zero is written, and buffer bytes past the end of text keep their old content.
void f2c_string(std::string_view text, char* buffer, int n) {
    for (int k = 0; k < n && k < static_cast<int>(text.size()); ++k)
        buffer[k] = text[k];
}

void c2f_string(const char* bytes, std::string& text, int n) {
    // Copies until a zero byte or n + 1 bytes; the text grows when it is shorter than that.
    for (int k = 0; k <= n; ++k) {
        if (bytes[k] == '\0') break;
        if (k >= static_cast<int>(text.size())) text.resize(k + 1, ' ');
        text[k] = bytes[k];
    }
}

void rm_blanks(std::string& text, int length) {
    int n = std::min<int>(length, static_cast<int>(text.size()));
    auto is_before = [](char c) { return c == '=' || c == ',' || c == ')' || c == '}' || c == '>'; };
    auto is_after = [](char c) { return c == '=' || c == ',' || c == '(' || c == '{' || c == '<'; };
    auto remove_at = [&](int k) {
        for (int j = k; j < n - 1; ++j)
            text[j] = text[j + 1];
        text[n - 1] = ' ';
    };
    int k = 0;
    while (k < n) {
        int last = static_cast<int>(trim_right(text.substr(0, n)).size()) - 1;
        if (text[k] == ' ' && k + 1 < n && is_before(text[k + 1])) {
            remove_at(k);
            // Stepping back clears a whole run: the blank before the removed one now stands next
            // to the mark and is tested next.
            if (k > 0) --k;
            continue;
        }
        // Behind the last non-blank character, removing a blank only pulls in another, so without
        // k < last the loop would not end.
        if (text[k] == ' ' && k > 0 && is_after(text[k - 1]) && k < last) {
            remove_at(k);
            continue;
        }
        ++k;
    }
}

void upcase(std::string& text, int n, int textlength) {
    int len = std::min<int>(textlength, static_cast<int>(text.size()));
    for (int k = 0; k < len; ++k)
        if (text[k] == '\t') text[k] = ' ';
    int m = std::min<int>(n, static_cast<int>(trim_right(text.substr(0, len)).size()));
    int k = 0;
    while (k < m) {
        char c = text[k];
        if (c == '=' && k + 1 < m) {
            // An option value keeps its case.
            int j = k + 1;
            // A value ends at its closing quote, its closing brace or the next blank, so title=abc
            // pop becomes TITLE=abc POP.
            char close = text[j] == '"' ? '"' : text[j] == '{' ? '}' : ' ';
            if (close != ' ') ++j;
            while (j < m && text[j] != close)
                ++j;
            k = j + 1;
            continue;
        }
        if (c >= 'a' && c <= 'z') text[k] = static_cast<char>(c - 'a' + 'A');
        ++k;
    }
}

namespace {
std::vector<std::string> scratch;
}

void open_scratch_channel() {
    scratch.clear();
}
const std::vector<std::string>& scratch_lines() {
    return scratch;
}

void write_line(int iout, const std::string& line) {
    if (iout == 6) {
        std::fputs(line.c_str(), stdout);
        std::fputc('\n', stdout);
    } else {
        scratch.push_back(line);
    }
}

} // namespace qx::px

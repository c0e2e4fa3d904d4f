#pragma once
// Fixed-length text helpers of the perception library and its message channel.
#include <string>
#include <string_view>
#include <vector>

namespace qx::px {

// Blank-padded fixed-length text: cut or pad s to n characters.
std::string pad_to(std::string_view s, std::size_t n);
// s without trailing blanks.
std::string trim_right(std::string_view s);
// s up to (not including) its first blank.
std::string up_to_first_blank(std::string_view s);
// s up to the start of its first run of n blanks (the whole text when there is none).
std::string before_blank_run(std::string_view s, std::size_t n);
// Integer right-justified in w characters; asterisks when it does not fit.
std::string iw(long v, int w);
// Real in fixed notation, w characters with d decimals; asterisks when it does not fit.
std::string fw(double v, int w, int d);

// Four small text routines.
void f2c_string(std::string_view text, char* buffer, int n);
void c2f_string(const char* bytes, std::string& text, int n);
void rm_blanks(std::string& text, int length);
void upcase(std::string& text, int n, int textlength);

// Message channels: 18 is the per-call scratch channel (its lines never reach the caller and are
// kept only until the next call opens it again), 6 is standard output.
constexpr int iout_scratch = 18;
void open_scratch_channel();
const std::vector<std::string>& scratch_lines();
void write_line(int iout, const std::string& line);

// A list-directed line: a leading blank, then the items separated by blanks.
struct ld_line {
    std::string s;
    ld_line& operator<<(std::string_view t) {
        s += ' ';
        s += t;
        return *this;
    }
    ld_line& operator<<(const char* t) { return *this << std::string_view(t); }
    ld_line& operator<<(const std::string& t) { return *this << std::string_view(t); }
    ld_line& operator<<(int v) { return *this << std::string_view(iw(v, 11)); }
};

} // namespace qx::px

#pragma once
// Text and path helpers on fixed-length, blank-padded strings. The declared length of a string argument
// is its size(); positions count from 1.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace qx {

// LSTR: length without trailing blanks and NULs (named apart from the list-directed writer qx::lstr), looking at the first n characters (n = -1 or n beyond the
// length: the whole string).
std::int64_t lstr_len(std::string_view string, std::int64_t n = -1);
// Left-justifies in place, keeping the length.
void wisch(std::string& string);
// A-Z to a-z in place.
void lowcase(std::string& string);
// mode 1: a-z to A-Z; mode -1: A-Z to a-z; any other mode: unchanged.
void letter(std::string& string, std::int64_t mode);
// Replaces every old by new_char; count = number replaced.
void remchr(std::string& string, char old, char new_char, std::int64_t& count);
// The first double quote within the non-blank text becomes the letter q.
void replacequote(std::string& string);
// Number of (overlapping) occurrences of sub(1:m) in string(1:n).
std::int64_t nstr(std::string_view string, std::string_view sub, std::int64_t n, std::int64_t m);
// Splits at blanks: word k runs from ibeg[k-1] to iend[k-1] (1-based positions); at most maxwords words
// (and never more than the spans hold).
void gwords(std::string_view string, std::int64_t& nwords, std::int64_t maxwords, std::span<std::int64_t> ibeg,
            std::span<std::int64_t> iend);
// Within string(1:n) every run of blanks followed by a non-blank shrinks to one blank.
void rmextrablanks(std::int64_t n, std::string& string);
// i in decimal, left-justified and blank-padded into string; len = characters used. Too short: stops.
void itostr(std::int64_t i, std::int64_t& len, std::string& string);
// Appends sep and idx with at least 3 digits (zero-padded) after the text of string.
void strext(std::string& string, char sep, std::int64_t idx);
// Appends sep and the 3 characters ext after the text of an 80-character string.
void strextc(std::string& string, char sep, std::string_view ext);

// Directory part of file (up to and including its last '/'), blank when there is none.
void gtpath(std::string_view file, std::string& path);
// result = trimmed path + trimmed name (or name itself when it is absolute or path is blank); error = 1
// when the combination is longer than maximum (it is still built).
void adpath(std::string& result, std::int64_t& length, std::int64_t maximum, std::string_view name,
            std::string_view path, std::int64_t& error);

// Nuclear charge of an element symbol (first two characters, folded to lower case in place):
// nuchar 1..103, 0 for "q ", -1 otherwise; nugrep 1..118, 0 for "q " and "x ", -1 otherwise.
std::int64_t nuchar(std::string& symbol);
void nugrep(std::string& symbol, std::int64_t& charge);

} // namespace qx

#pragma once
// Readers of the control file and of the files its groups refer to: finding a data group ($name at the
// start of a line, up to the next line beginning with '$'; "$end" ends every file), following
// "file=" references, and reading words and numbers from a line.
//
// Line buffers are fixed-length texts: their size() is the declared length (an empty buffer is given 1024
// characters). Units are taken from the pool by the caller; positions count from 1.
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "utilib/finite_numbers.hpp"

namespace qx {

// Positions unit on the first qualifying line that contains keyword anywhere; line receives it
// (left-justified) and ipos the keyword's position, -1 when none qualifies. mode >= 1 rewinds first,
// 0 reads on, < 0 searches the line passed in and then the rest of its group. ipos = -99 on entry
// echoes every line read.
void getstr(std::int64_t unit, std::int64_t mode, std::int64_t& ipos, std::string& line, std::string_view keyword);

// Positions unit on the idata-th line that begins with keyword; count = such lines passed. mode 1 rewinds.
void getgrp(std::int64_t unit, std::int64_t mode, std::int64_t idata, std::int64_t& count, std::string& line,
            std::string_view keyword);

// Whether a group line for keyword exists in filename(1:nlen): istat 0 found, -1 not. Opens and closes unit.
void gtlopt(std::string_view keyword, std::string& line, std::string_view filename, std::int64_t nlen,
            std::int64_t unit, std::int64_t& istat);

// The integer right after keyword on its group line ('$key n', '$key=n'): istat 0 when read, -1 otherwise.
// The value is read in d under its name (as rdintg does), the place being the group line in filename.
void gtiopt(std::string_view keyword, std::int64_t& value, std::string_view filename, std::int64_t nlen,
            std::int64_t unit, std::int64_t& istat, const number_domain& d, std::string_view quantity_name);

// Finds the file holding group keywrd(1:n), starting in fcntri and following filekey(1:m) references
// (at most 10). isuch 0 returns the first referenced name without opening it. iback 0 success, 1 failure.
void namfil(std::int64_t unit, std::string_view fcntri, std::string& foundfile, std::string_view keywrd,
            std::int64_t n, std::string_view filekey, std::int64_t m, std::int64_t isuch, std::int64_t& ifile,
            std::int64_t iwarn, std::int64_t& iback);

// The common word reader: reads the first word of text as an integer (iint != 0), a real (ireal != 0) or a
// text (ichar != 0, at most |ichar| characters). A positive flag blanks the word out of text afterwards.
// nlen = word length, 0 for no word, -1 after an error (reported; the run goes on). An empty cval takes
// |ichar| as its declared length.
//
// A number is read with its domain d, its name and its place where (number_place): a real that is not
// finite or lies outside d, and an integer outside d, stop the run with
// '<where>: <name> "<word>" is outside ...' (checked_real). A word that is no number of the kind asked
// stays a warning with nlen -1, so that the caller's default stands. name and where are lazy texts, made
// only for a refusal.
void rdebbs(std::string& text, std::int64_t nominal, std::int64_t iint, std::int64_t ireal, std::int64_t ichar,
            std::int64_t& nlen, std::int64_t& ival, double& rval, std::string& cval, const number_domain& d,
            const lazy_text& name, const lazy_text& where);
void rdintg(std::string& text, std::int64_t& ival, std::int64_t flag, std::int64_t& nlen, const number_domain& d,
            const lazy_text& name, const lazy_text& where);
void rdreal(std::string& text, double& rval, std::int64_t flag, std::int64_t& nlen, const number_domain& d,
            const lazy_text& name, const lazy_text& where);
void rdchar(std::string& text, std::string& cval, std::int64_t flag, std::int64_t& nlen);

// key anywhere in line followed by a real / integer value; returns the position after the value word
// within the window after the key, 0 when the key is absent (inpropt: also when the value is unreadable).
// The value is read in d, named after key, at where (as rdreal does).
std::int64_t inpropt(std::string_view line, std::string_view key, double& value, const number_domain& d,
                     std::string_view where);
std::int64_t inpiopt(std::string_view line, std::string_view key, std::int64_t& value, const number_domain& d,
                     std::string_view where);

// Skips blanks and '=' at the start, moving the rest to the front; returns the position of the first
// blank after the first word (length + 1 when there is none).
std::int64_t iblank(std::string& string);
// The next word after position start (blank, '=' and NUL separate): ibeg..iend, both 0 when none.
void nextwd(std::string_view string, std::int64_t start, std::int64_t& ibeg, std::int64_t& iend);
// Position of word(1:lword) in line as a whole word, 0 when absent.
std::int64_t isword(std::string_view line, std::int64_t lword, std::string_view word);
// Removes the blanks after and before each keyword(1:n) in line ('basis = def' -> 'basis=def');
// ierr = 1 when the keyword has nothing after it.
void rembl(std::string& line, std::string_view keyword, std::int64_t n, std::int64_t& ierr);
// Deletes character pos + 1 of line, shifting the rest left and blank-filling the end.
void cmprs(std::string& line, std::int64_t pos);

} // namespace qx

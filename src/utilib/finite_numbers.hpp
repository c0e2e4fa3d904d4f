#pragma once
// Numbers of an input file that no calculation can use: NaN, an infinity, or a word such as 1e999 that
// overflows. The real readers take all three as numbers, and a value that carried one on would end the
// run far from its cause (a failed diagonalisation, NaN in the results written back), so the readers
// refuse them where they read them. A word that is no number at all stays each reader's own business
// (many fall back to a default).
#include <cstdint>
#include <string>
#include <string_view>

namespace qx {

// Whether word reads as a real number (the list-directed reader's rules: nan, inf, d or e exponents)
// whose value is not finite. An integer field that meets such a word holds no typing slip but a NaN.
bool nonfinite_number(std::string_view word);

// Stops the run when value is not finite: 'where: "word" is not a finite number'. where names the group
// or file and the line, as in '$scfdamp in control, line "$scfdamp start=nan"'.
void refuse_nonfinite(double value, std::string_view word, std::string_view where);
// The same for a word that an integer field met (nothing happens when nonfinite_number(word) is false).
void refuse_nonfinite_word(std::string_view word, std::string_view where);

// Where a value stands, for the messages of these checks: 'group in file, line "text"', the line without
// its leading and trailing blanks, as in '$scfdamp in control, line "$scfdamp start=nan"'.
std::string number_place(std::string_view group, std::string_view file, std::string_view line);

// Stops on the first word of text (words separated by blanks, tabs, commas or '=') that reads as a
// number but not as a finite one; a line whose every number is checked before it is read.
void refuse_nonfinite_words(std::string_view text, std::string_view where);

// The first blank-delimited word of text after leading blanks and '=' signs, as the word readers take it.
std::string first_word(std::string_view text);

// Reads the first word of text as a real (rdreal) and blanks it out of text. Returns the word's length
// (<= 0: no number there, text as rdreal leaves it). A word that reads as a number but not as a finite
// one stops the run with where in the message, as refuse_nonfinite does.
std::int64_t next_finite_real(std::string& text, double& value, std::string_view where);

} // namespace qx

#pragma once
// Number and word fields of the molecule files: list-directed items (separated by blanks or commas,
// ended by a slash) and fixed-column fields, read the way the files' writers expect them to be read.
// A field that cannot be read reports false and leaves its target unchanged.
#include <istream>
#include <string>
#include <string_view>

namespace qx::px {

// Reads one line of a text file into a buffer of n characters (longer lines are cut, shorter ones
// padded with blanks). False at the end of the file.
bool read_line(std::istream& in, std::string& line, std::size_t n);

// Integer or real of one whole field in Fortran notation ("12", "-1.5", ".5", "1.0d-3", "2E5").
bool parse_int(std::string_view t, long& v);
// The integer of a word as the C library reads one: white space before it, a sign, digits and nothing
// after them; false for anything else and for a number past 64 bits.
bool whole_number(std::string_view t, long& v);
bool parse_real(std::string_view t, double& v);
// A field that a list-directed read takes as a real number, but as none a molecule can have: NaN, an
// infinity, or digits whose exponent lies beyond any double. parse_real refuses it like any other bad
// field; a reader tells the two apart to say what was wrong.
bool nonfinite_real(std::string_view t);

// Fixed-column real field (Fortran Fw.d): blanks are ignored, an empty field is 0, and without a
// decimal point the last d digits are the decimals.
bool fixed_real(std::string_view line, std::size_t first_col, std::size_t width, int d, double& v);
// Fixed-column integer field (Iw): blanks ignored, an empty field is 0.
bool fixed_int(std::string_view line, std::size_t first_col, std::size_t width, long& v);
// The nearest integer of a value read (halves away from zero), or false when no int holds it: a
// value beyond that range is no count or charge of a molecule, and converting it is undefined.
bool nearest_int(double x, int& v);
// The integer part of a value read, or false when no int holds it.
bool integer_part(double x, int& v);
// Columns first..first+width-1 (1-based) of a line, blank-padded.
std::string columns(std::string_view line, std::size_t first_col, std::size_t width);

// List-directed items of a text; with a stream, items are taken from further lines (of `linelen`
// characters) when the text runs out, as a list-directed read of several values does.
class ld_items {
  public:
    explicit ld_items(std::string_view text, std::istream* more = nullptr, std::size_t linelen = 200)
        : text_(text), more_(more), linelen_(linelen) {}
    bool next_word(std::string& w); // the next item as text
    bool next(long& v);
    bool next(int& v);
    bool next(double& v);
    // A character item kept to n characters (blank-padded), as a character*n variable takes it.
    bool next_chars(std::string& w, std::size_t n);
    bool at_end() const { return ended_; }

  private:
    std::string text_;
    std::size_t pos_ = 0;
    std::istream* more_;
    std::size_t linelen_;
    bool ended_ = false; // a slash or the end of the input ended the list
};

} // namespace qx::px

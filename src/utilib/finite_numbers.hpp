#pragma once
// Numbers of an input file that no calculation can use: NaN, an infinity, or a word such as 1e999 that
// overflows. The real readers take all three as numbers, and a value that carried one on would end the
// run far from its cause (a failed diagonalisation, NaN in the results written back), so the readers
// refuse them where they read them. A word that is no number at all stays each reader's own business
// (many fall back to a default).
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace qx {

// A text that a refusal shows, made only when there is one: the name of a value or the place it stands.
// A reader of many numbers (the orbitals of a large molecule) hands a function that builds the text, so
// that a number in its domain costs no text at all. It is given as
//   - a text ("rmap"; the text must outlive the read);
//   - a function object make() returning the text (a lambda written in the call, which outlives the read);
//   - make(ctx, index) for item index of a list ("coefficient 17 of mo 3 a1"), so that the items of a
//     long list share one context and carry only their index.
class lazy_text {
  public:
    using list_fn = std::string (*)(const void* ctx, std::size_t index);

    constexpr lazy_text() = default;
    constexpr lazy_text(std::string_view text) : p_(text.data()), n_(text.size()) {}
    lazy_text(const std::string& text) : lazy_text(std::string_view(text)) {}
    constexpr lazy_text(const char* text) : lazy_text(std::string_view(text)) {}
    template <class F>
    requires(std::is_invocable_r_v<std::string, const F&> &&
             !std::is_convertible_v<const F&, std::string_view>) lazy_text(const F& make)
        : p_(&make),
          make_([](const void* f, std::size_t) { return std::string((*static_cast<const F*>(f))()); }) {}
    constexpr lazy_text(list_fn make, const void* ctx, std::size_t index) : p_(ctx), n_(index), make_(make) {}

    std::string str() const { return make_ ? make_(p_, n_) : std::string(static_cast<const char*>(p_), n_); }

  private:
    const void* p_ = nullptr;
    std::size_t n_ = 0; // the text's length, or the item's index for make_
    list_fn make_ = nullptr;
};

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

// The words of a list-directed text (blanks, tabs, commas and '=' between them), as the refusals show
// them: the first n, padded with empty words when the text holds fewer (all of them without n).
std::vector<std::string> list_words(std::string_view text, std::size_t n = std::string_view::npos);

// The words of text between blanks, tabs and line ends, as a stream splits them (commas and '=' stay in
// the words): for readers that split a line first and take its numbers word by word.
std::vector<std::string_view> blank_words(std::string_view text);

// The first blank-delimited word of text after leading blanks and '=' signs, as the word readers take it.
std::string first_word(std::string_view text);

// What a number of an input may be: always finite; bounded below and above, each bound open or closed;
// a whole number where the value is a count or an index; and, for a count that sizes memory, the bytes
// one unit costs, so that the request is weighed against the memory there is before anything is
// allocated. A reader states the domain where it reads the value:
//
//     d.rmap = checked_real(x, word, number_domain::positive(), "rmap", where);
//     n = checked_count(n, word, number_domain::count(1).costing(8.0 * npoints), "nspa", where);
//
// The bound setters only narrow: a bound that is tighter already stays, so that a domain taken from a
// declaration and narrowed for one reader can never come out wider than the declaration.
struct number_domain {
    double lo = -std::numeric_limits<double>::infinity();
    double hi = std::numeric_limits<double>::infinity();
    bool lo_open = false, hi_open = false;
    bool whole = false;      // an integer field
    double bytes_each = 0.0; // > 0: value * bytes_each bytes must fit the memory available
    // A bound that only keeps a written value from rounding beyond the largest double (a domain open on
    // that side, narrowed to what its field reads back): the messages leave it out, as a reader of them
    // thinks of that side as open.
    bool lo_at_largest = false, hi_at_largest = false;

    static constexpr number_domain finite() { return {}; }
    static constexpr number_domain positive() { return number_domain{}.above(0.0); }
    static constexpr number_domain non_negative() { return number_domain{}.narrowed_to_at_least(0.0); }
    // Any whole number (an integer field whose reader judges the value itself).
    static constexpr number_domain integer() {
        number_domain d;
        d.whole = true;
        return d;
    }
    // A whole number of at least least.
    static constexpr number_domain count(double least = 0.0) {
        number_domain d;
        d.whole = true;
        return d.narrowed_to_at_least(least);
    }
    // The value is at least v, unless a bound at least as tight stands already (and so for the other three).
    constexpr number_domain& narrowed_to_at_least(double v) {
        if (v > lo) lo = v, lo_open = false, lo_at_largest = false;
        return *this;
    }
    constexpr number_domain& above(double v) {
        if (v >= lo) lo = v, lo_open = true, lo_at_largest = false;
        return *this;
    }
    constexpr number_domain& at_most(double v) {
        if (v < hi) hi = v, hi_open = false, hi_at_largest = false;
        return *this;
    }
    constexpr number_domain& below(double v) {
        if (v <= hi) hi = v, hi_open = true, hi_at_largest = false;
        return *this;
    }
    constexpr number_domain& costing(double bytes) { return bytes_each = bytes, *this; }

    // Finite, within the bounds, whole where it must be (the memory is not weighed here).
    bool holds(double v) const;
    // The bounds as the messages give them, name standing for the value: "0 < rmap", "1 <= nkk <= 6";
    // empty for a domain of every finite number.
    std::string text(std::string_view name) const;
    // Why v does not lie in the domain ("is not a finite number", "is no whole number", "is outside
    // 0 < rmap"); empty when it does. For a reader that asks again instead of stopping (a dialogue).
    std::string refusal(double v, std::string_view name) const;
};

// Stops the run through quit unless value lies in d, with where (number_place) first:
//   '<where>: <name> "<word>" is not a finite number'
//   '<where>: <name> "<word>" is outside 0 < rmap'
//   '<where>: <name> "<word>" is no whole number'
// and, for a domain with a cost, require_memory's line naming the value. word is the
// text as the input gave it (the message shows what the user typed); an empty word prints the value.
double checked_real(double value, std::string_view word, const number_domain& d, std::string_view name,
                    std::string_view where);
std::int64_t checked_count(std::int64_t value, std::string_view word, const number_domain& d,
                           std::string_view name, std::string_view where);

// The word as a number (the list-directed reader's rules), checked against d as checked_real does;
// false when the word is no number at all (the caller's default or message then stands).
bool read_real_in(std::string_view word, double& value, const number_domain& d, std::string_view name,
                  std::string_view where);
// The same for an integer field: a word that reads as an integer is checked against d; a word that is
// no integer (abc, 2.5, nan, 1e999) leaves value and returns false, so that the reader's own warning and
// default stand, as they do for any word that is not an integer.
bool read_count_in(std::string_view word, std::int64_t& value, const number_domain& d, std::string_view name,
                   std::string_view where);

// For a reader that answers a value outside its domain itself instead of stopping (a library with no
// way to stop the run, a dialogue that asks again): what the word is as a number, and why it does not lie
// in d. number is false for a word that is no number at all (for the integer form: no integer).
struct number_reading {
    bool number = false;
    double value = 0.0;
    std::string refusal; // number_domain::refusal's text; empty when the value lies in d (no memory weighed)
    bool in_domain() const { return number && refusal.empty(); }
};
number_reading real_reading(std::string_view word, const number_domain& d, std::string_view name);
number_reading count_reading(std::string_view word, const number_domain& d, std::string_view name);

// Reads the first word of text as a real (rdreal's rules) in d and blanks it out of text. Returns the
// word's length (<= 0: no number there, text as rdreal leaves it).
std::int64_t next_real_in(std::string& text, double& value, const number_domain& d, std::string_view name,
                          std::string_view where);

} // namespace qx

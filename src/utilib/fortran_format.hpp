#pragma once
// Fortran edit-descriptor formats: one interpreter for every fixed-format line the suite writes or reads.
//
//   qx::fstr("(1x,a,i5,f12.6)", "energy", 3, -76.02)      -> " energy    3  -76.020000\n"
//   qx::fput(out, "(4d20.14)", std::span(coefs))           writes the records to a stream
//   qx::fread_line("  12  3.5", "(i4,f6.1)", n, x)         reads one record; returns an iostat
//
// A format text is parsed once and kept in a process-wide cache; writing a value allocates nothing
// beyond the growth of the output string.
#include <cstdint>
#include <iosfwd>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "utilib/finite_numbers.hpp"

namespace qx {

// One item of an output list.
struct fitem {
    enum class kind : unsigned char { integer, real, logical, text };
    kind k;
    std::int64_t i = 0;
    double d = 0.0;
    bool l = false;
    std::string_view s;

    template <class T>
        requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>)
    fitem(T v) : k(kind::integer), i(static_cast<std::int64_t>(v)) {}
    fitem(double v) : k(kind::real), d(v) {}
    fitem(float v) : k(kind::real), d(v) {}
    fitem(bool v) : k(kind::logical), l(v) {}
    fitem(const char* v) : k(kind::text), s(v) {}
    fitem(std::string_view v) : k(kind::text), s(v) {}
    fitem(const std::string& v) : k(kind::text), s(v) {}
};

// One target of an input list. A number is read only with what it may be: its domain, its name and the
// group or file it stands in. A value outside the domain stops the run where it is read, with
//   '<in>, line "<record>": <name> "<word>" is outside 0 < rmap'
// (checked_real's message; a count with a cost is weighed against the memory first), so no reader takes
// a number its quantity cannot be. A word that is no number at all is no refusal but an iostat error,
// which leaves the reader's own message or default standing. Texts and logicals carry no domain.
// name and in are views: what they show must outlive the read. The name is a lazy_text, so that the
// numbers of a long list are named by their place in it ("coefficient 17 of mo 3 a1") only on a refusal.
struct fref {
    enum class kind : unsigned char { int64, int32, real, logical, text };
    kind k;
    void* p;
    number_domain domain;
    lazy_text name;
    std::string_view in;
    bool checked = false;
    bool in_names_line = false; // in is a whole place (number_place) that names the line already

    fref(std::int64_t& v, const number_domain& d, const lazy_text& quantity_name, std::string_view place)
        : k(kind::int64), p(&v), domain(d), name(quantity_name), in(place), checked(true) {}
    fref(int& v, const number_domain& d, const lazy_text& quantity_name, std::string_view place)
        : k(kind::int32), p(&v), domain(d), name(quantity_name), in(place), checked(true) {}
    fref(double& v, const number_domain& d, const lazy_text& quantity_name, std::string_view place)
        : k(kind::real), p(&v), domain(d), name(quantity_name), in(place), checked(true) {}
    // A number whose place names its line already ('$pointval in control, line "range=2*0.5"'), for a
    // value read from a part of that line: the refusal shows the place as it stands.
    template <class T>
    static fref at(T& v, const number_domain& d, const lazy_text& quantity_name, std::string_view where) {
        fref r(v, d, quantity_name, where);
        r.in_names_line = true;
        return r;
    }
    fref(bool& v) : k(kind::logical), p(&v) {}
    fref(std::string& v) : k(kind::text), p(&v) {} // takes the field's width (or the item's length for "a")

    // A number with no domain: only for the reading layer itself (its word readers and domain checks,
    // which check what they read before it leaves them).
    struct unchecked_tag {};
    fref(unchecked_tag, std::int64_t& v) : k(kind::int64), p(&v) {}
    fref(unchecked_tag, int& v) : k(kind::int32), p(&v) {}
    fref(unchecked_tag, double& v) : k(kind::real), p(&v) {}
};

// The values one edit descriptor writes, as this interpreter writes them ("f8.4": -99.99995 < v <
// 999.99995; "i3": -99 <= v <= 999; "d20.14": every finite number). A number outside holds is written as
// asterisks. smallest_nonzero is the smallest magnitude not written as zero (0.5e-4 for "f8.4"; 0 where
// only zero is). An E, D or G form without an exponent width writes a three-digit exponent without its
// letter ("0.1+309"), which the suite's readers take and other programs may not: its magnitudes that
// keep the letter are 0 and those in [letter_from, letter_below).
struct field_range {
    number_domain holds;
    double smallest_nonzero = 0.0;
    double letter_from = 0.0;
    double letter_below = std::numeric_limits<double>::infinity();
    bool keeps_letter(double v) const {
        const double m = v < 0 ? -v : v;
        return m == 0.0 || (m >= letter_from && m < letter_below);
    }
};

// iostat values of reads, as Fortran reports them: 0 success, negative end of input, positive error.
inline constexpr int iostat_ok = 0;
inline constexpr int iostat_end = -1;
inline constexpr int iostat_error = 1;

class fortran_format {
public:
    // Parses the text (with its outer parentheses). A malformed text stops through quit().
    explicit fortran_format(std::string_view text);
    ~fortran_format();
    fortran_format(fortran_format&&) noexcept;
    fortran_format& operator=(fortran_format&&) noexcept;

    // Appends the records of one WRITE to out, each ending in '\n'.
    void write(std::string& out, std::span<const fitem> items) const;
    std::string write(std::span<const fitem> items) const;

    // Reads one READ from the given records (lines without their '\n'); a format that asks for more
    // records than given ends with iostat_end. Returns an iostat; on error the targets read so far keep
    // their new values, the rest are untouched.
    int read(std::span<const std::string_view> records, std::span<const fref> items) const;
    // The same, with the records supplied one at a time by next(ctx, rec), which returns an iostat
    // (iostat_end when no record is left); the record it gives stays valid until its next call.
    int read(int (*next)(void* ctx, std::string_view& rec), void* ctx, std::span<const fref> items) const;

    // The cached parsed form of a format text.
    static const fortran_format& cached(std::string_view text);

    // The range of the format's first data descriptor (a format such as "(f8.4)" holds only it). A format
    // without a numeric one stops through quit().
    field_range first_field_range() const;

    struct impl;

private:
    std::unique_ptr<impl> p_;
};

namespace detail {
template <class T> void append_items(std::vector<fitem>& v, const T& a) {
    if constexpr (requires { std::span(a).size(); } && !std::is_convertible_v<const T&, std::string_view>) {
        for (const auto& x : a) v.emplace_back(x);
    } else {
        v.emplace_back(a);
    }
}
} // namespace detail

// Formats the items (scalars, texts, or ranges of them such as std::vector<double> or std::span) with a
// cached format and appends all records, each ending in '\n', to out: a long text built piece by piece
// grows in one string.
template <class... A> void fappend(std::string& out, std::string_view format, const A&... a) {
    thread_local std::vector<fitem> items;
    items.clear();
    (detail::append_items(items, a), ...);
    fortran_format::cached(format).write(out, items);
}
// The same records as a string of their own.
template <class... A> std::string fstr(std::string_view format, const A&... a) {
    std::string out;
    fappend(out, format, a...);
    return out;
}

void fput_text(std::ostream& os, std::string_view text);
template <class... A> void fput(std::ostream& os, std::string_view format, const A&... a) {
    fput_text(os, fstr(format, a...));
}

// Reads one record (a single line) into the targets; returns an iostat.
template <class... A> int fread_line(std::string_view line, std::string_view format, A&&... a) {
    const fref refs[] = {fref(std::forward<A>(a))...};
    const std::string_view rec[] = {line};
    return fortran_format::cached(format).read(rec, refs);
}

// List-directed ("free format") output: a leading blank, then the items separated by blanks, logicals as
// T/F; one record ending in '\n'.
std::string list_write(std::span<const fitem> items);
template <class... A> std::string lstr(const A&... a) {
    std::vector<fitem> items;
    (detail::append_items(items, a), ...);
    return list_write(items);
}

// List-directed input of one record: values separated by blanks or commas, r*value repeats, a slash ends
// the list. Returns an iostat (iostat_end when the record holds fewer values than targets).
int list_read(std::string_view record, std::span<const fref> items);
// The same over records supplied one at a time (see fortran_format::read); values may span records.
int list_read(int (*next)(void* ctx, std::string_view& rec), void* ctx, std::span<const fref> items);
template <class... A> int lread(std::string_view record, A&&... a) {
    const fref refs[] = {fref(std::forward<A>(a))...};
    return list_read(record, refs);
}

} // namespace qx

#pragma once
// A quantity of the suite's inputs and files, declared once: the name its messages give it, what it may
// be, the value a record starts from, and the edit descriptor a writer puts it in. Every road the
// quantity takes (a control group, a restart or parameter file, a dialogue answer, a topology file, the
// writer of a result or input file) reads and writes it through its one declaration, so that a bound
// cannot hold on one road and be missed on another, and no writer puts a value into a field its reader
// cannot take back:
//
//     inline const quantity cavity_radius{.name = "radius", .domain = number_domain::positive(),
//                                         .descriptor = "f8.4"};
//     r = cavity_radius.checked(r, word, where);    // refuses 4e-320 (written 0.0000) and 1000
//     cavity_radius.write_to(line, r, file);         // "  1.5000"; refuses what the reader would
//
// The field's range and its compiled format are worked out once, at the declaration's first use, by
// the one descriptor interpreter (fortran_format): a value costs a few comparisons and the write itself.
#include <atomic>
#include <concepts>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "utilib/finite_numbers.hpp"
#include "utilib/fortran_format.hpp"

namespace qx {

struct quantity;

namespace detail {
// What a declaration's first use works out: its forms, compiled, and the domains they write.
struct quantity_forms {
    const fortran_format* field = nullptr; // the descriptor, compiled (null without one)
    const fortran_format* wide = nullptr;  // the wider form, compiled (null without one)
    number_domain in_field;                // the values written in the descriptor's field
    number_domain accepted;                // the values written at all: in_field, or the wider form's
    field_range range;                     // the descriptor's range as the interpreter writes it
};
const quantity_forms& compile(const quantity& q);

// The slot of a declaration that holds its compiled forms; empty again in a copy.
class quantity_slot {
  public:
    constexpr quantity_slot() = default;
    constexpr quantity_slot(const quantity_slot&) {}
    quantity_slot& operator=(const quantity_slot&) {
        forget();
        return *this;
    }
    ~quantity_slot() { forget(); }
    const quantity_forms* load() const { return p_.load(std::memory_order_acquire); }
    // Keeps f unless another thread was first; returns the forms that stand.
    const quantity_forms* keep(const quantity_forms* f) const;

  private:
    void forget();
    mutable std::atomic<const quantity_forms*> p_{nullptr};
};
} // namespace detail

struct quantity {
    // The name as messages give it ("radius", "cell angle").
    std::string_view name;
    number_domain domain;
    // The edit descriptor the quantity is written in, without parentheses: "f8.4", "i5", "d20.14",
    // "es12.4e3"; empty where every writer of the quantity gives it in full (no field bounds it).
    std::string_view descriptor{};
    // A wider form in the same columns that the file's readers take as well ("es20.12e3" beside
    // "f20.12"): a value the descriptor's field does not write so that it reads back inside the domain
    // (asterisks; a zero for a value that cannot be zero; a three-digit exponent without its letter,
    // which readers of other programs do not take) is written in it.
    std::string_view wider{};
    // The value a record holds until its input gives one (none where the quantity has no such value).
    std::optional<double> fallback{};
    // The keyword an input gives the quantity by, where it is not its name.
    std::string_view keyword{};
    detail::quantity_slot forms_{};

    // The domain narrowed to the values the field holds and reads back inside the domain, rounding
    // included: for "f8.4" and a positive quantity, 5e-05 <= v < 999.99995 (a smaller value is written
    // 0.0000, a larger one as asterisks); for "f9.3" and 0 < v < 180, v < 179.9995 (which would be written
    // 180.000). Where a wider form is declared, what either form holds. Without a descriptor, the domain
    // itself. A descriptor the interpreter cannot take stops the run (a declaration fault, found by the
    // test that walks the declarations).
    number_domain accepted() const { return forms().accepted; }

    // The fallback, for a record's initialiser (a declaration without one is a fault that stops the run).
    double default_value() const;
    std::int64_t default_count() const { return static_cast<std::int64_t>(default_value()); }

    // The reading layer's refusal against accepted(), with the quantity's name.
    double checked(double value, std::string_view word, std::string_view where) const {
        return checked_real(value, word, accepted(), name, where);
    }
    std::int64_t checked(std::int64_t value, std::string_view word, std::string_view where) const {
        return checked_count(value, word, accepted(), name, where);
    }
    // Why v cannot be taken (number_domain::refusal against accepted()); empty when it can.
    std::string refusal(double v) const { return accepted().refusal(v, name); }

    // Appends v in the descriptor's field (in the wider form where it needs that), without a line end. A
    // value outside accepted() stops the run with checked_real's refusal, where naming the file (or the
    // line) it was to be written to:  '<where>: <name> "<value>" is outside 0 < radius < 999.99995'.
    void write_to(std::string& out, double v, const lazy_text& where = {}) const;
    void write_to(std::string& out, std::int64_t v, const lazy_text& where = {}) const;
    template <std::integral T>
        requires(!std::same_as<T, bool> && !std::same_as<T, std::int64_t>)
    void write_to(std::string& out, T v, const lazy_text& where = {}) const {
        write_to(out, static_cast<std::int64_t>(v), where);
    }
    // The same as a text of its own.
    template <class T> std::string written(T v, const lazy_text& where = {}) const {
        std::string out;
        write_to(out, v, where);
        return out;
    }
    // As write_to, for a file that carries a run's state from one pass to the next (the restart data): a
    // value write_to would refuse is written all the same, in the wider form where one is declared (else
    // in the field), so that the run goes on and the file's reader refuses the value with its message.
    void carry_to(std::string& out, double v) const;
    // Whether write_to takes v (accepted().holds(v)).
    bool writable(double v) const { return accepted().holds(v); }

    const detail::quantity_forms& forms() const {
        const detail::quantity_forms* f = forms_.load();
        return f != nullptr ? *f : detail::compile(*this);
    }
};

// One family's declarations, for the test that walks them all:
//     inline const quantity* const utilmod_quantities[] = {&scf_damping_start, ...};
using quantity_list = std::span<const quantity* const>;

// What does not hold in a family's declarations, one text per fault: a default outside its domain; an
// edge of a domain (or of what its field takes) that is not written through the field and read back
// inside the domain. Empty when every declaration holds. A declaration the interpreter cannot take
// stops the run at its first use, as it would in a program.
std::vector<std::string> declaration_faults(quantity_list family);

// The range of a descriptor ("f8.4") as fortran_format::first_field_range gives it: one look-up of the
// format cache per call, so a writer of many values declares a quantity instead.
inline field_range written_range(std::string_view descriptor) {
    return fortran_format::cached("(" + std::string(descriptor) + ")").first_field_range();
}

} // namespace qx

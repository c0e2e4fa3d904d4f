#pragma once
// A quantity of the suite's inputs and files, declared once: the name its messages give it, what it may
// be, and the edit descriptor a writer puts it in. Every road the quantity takes (a control group, a
// restart or parameter file, a dialogue answer, a topology file, the writer of a result or input file)
// reads and writes it through its one declaration, so that a bound cannot hold on one road and be missed
// on another, and no writer puts a value into a field its reader cannot take back:
//
//     inline const quantity cavity_radius{"radius", number_domain::positive(), "f8.4"};
//     r = cavity_radius.checked(r, word, where);          // refuses 4e-320 (written 0.0000) and 1000
//     out += fstr("(a,f8.4)", "radius=", r);               // the writer uses the same field
#include <cstdint>
#include <string>
#include <string_view>

#include "utilib/finite_numbers.hpp"

namespace qx {

struct quantity {
    std::string_view name;
    number_domain domain;
    // The edit descriptor the quantity is written with, without parentheses: "f8.4", "i5", "d20.14",
    // "es12.4e3"; empty where every writer of the quantity gives it in full (no field bounds it).
    std::string_view field{};

    // The domain narrowed to the values the field holds and reads back inside the domain: for "f8.4"
    // and a positive quantity, 5e-05 <= v < 999.99995 (a smaller value is written 0.0000, a larger one as
    // asterisks). Without a field, the domain itself. A field the description cannot parse stops the run
    // (a declaration fault, found by the first test that reads the quantity).
    number_domain accepted() const;

    // The reading layer's refusal against accepted(), with the quantity's name.
    double checked(double value, std::string_view word, std::string_view where) const {
        return checked_real(value, word, accepted(), name, where);
    }
    std::int64_t checked(std::int64_t value, std::string_view word, std::string_view where) const {
        return checked_count(value, word, accepted(), name, where);
    }
    // Why v cannot be taken (number_domain::refusal against accepted()); empty when it can.
    std::string refusal(double v) const { return accepted().refusal(v, name); }
};

// The range a written field holds: the number_domain of the values an edit descriptor writes without
// asterisks ("f8.4": -99.99995 < v < 999.99995; "i3": -99 <= v <= 999; "d20.14" without an exponent
// width: every finite number). smallest_nonzero is the smallest magnitude that is not written as zero
// (0.5e-4 for "f8.4"; 0 where a zero is only written for zero).
struct field_range {
    number_domain holds;
    double smallest_nonzero = 0.0;
};
field_range written_range(std::string_view descriptor);

} // namespace qx

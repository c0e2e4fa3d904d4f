// The edit-descriptor layer against gfortran: one table of (format, values) cases is written by a Fortran
// program compiled at test time and by the layer, and the texts must agree byte for byte; a table of
// reads must agree in acceptance and, when accepted, bit for bit in value.
#include "gfortran_oracle.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/quit.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <ctime>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// A target without a domain: these tests read what the conversions themselves make of every word.
template <class T> qx::fref raw(T& v) { return qx::fref(qx::fref::unchecked_tag{}, v); }

using qx::fitem;

// A tagged value: t says which one of the other fields counts, and the rest keep their defaults.
// The makers I, R, L and S fill the fields by position, so a change in the order of the fields
// must be carried into them.
struct val {
    char t; // 'i', 'r', 'l', 's'
    std::int64_t i = 0;
    double d = 0;
    bool l = false;
    std::string s;
};
val I(std::int64_t v) { return {'i', v, 0, false, {}}; }
val R(double v) { return {'r', 0, v, false, {}}; }
val L(bool v) { return {'l', 0, 0, v, {}}; }
val S(std::string v) { return {'s', 0, 0, false, std::move(v)}; }

// One write statement: a format and its item list. An empty v is a case of its own, a write
// without items, which still produces a record.
struct wcase {
    std::string fmt;
    std::vector<val> v;
};

std::vector<val> reals(std::initializer_list<double> xs) {
    std::vector<val> r;
    for (double x : xs) r.push_back(R(x));
    return r;
}
std::vector<val> ints(std::initializer_list<std::int64_t> xs) {
    std::vector<val> r;
    for (auto x : xs) r.push_back(I(x));
    return r;
}
// Takes a by value, so appending changes only the local copy and the caller's list stays as it
// was.
std::vector<val> cat(std::vector<val> a, const std::vector<val>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const double inf = std::numeric_limits<double>::infinity();
// The underscore keeps the name apart from the C library function nan, which <cmath> may also put
// into the global namespace.
const double nan_ = std::numeric_limits<double>::quiet_NaN();

// Builds the table of writes. A case's position in the vector is its identity: oracle_program
// prints it in a marker line and the test looks the answer up by it. When a case has more values
// than its format has descriptors, the format is gone through again on a new record, and many
// cases rely on that.
std::vector<wcase> write_cases() {
    // The width of d20.14 is tight on purpose of the case: "-0." plus 14 digits plus "D+01" makes
    // 21 columns, so a negative value must drop its leading zero. With a three-digit exponent the
    // letter goes as well: -1e-120 becomes -.10000000000000-119, exactly 20 columns.
    std::vector<wcase> c = {
        {"(4d20.14)", reals({1.0, -1.0, 0.0, 1e-120, 1e+120, 0.123456789012345, -0.12345678901234568,
                             3.14159265358979, -2.718281828459045e-5, 6.02214076e23, -1e-300, 123456.789,
                             -1e-120})},
        {"(4d20.14)", reals({1e-120, -1e+120, 2.0, -3.0, 0.5, 1e-99, 9.999999999999999e99})},
        {"(4d20.14)", {}},
        {"(4D20.14)", reals({-5e-100, 9.99999999999999e99, 1e100, -0.0, 0.99999999999999})},
        {"(e18.8)", reals({1.0, -1.0, 0.0, 1.23456789e-10, 9.99999999e5, 9.999999995e5, 1e300, -1e-300})},
        {"(e22.14)", reals({1.0, -1.0 / 3.0, 0.0, 2.0 / 3.0 * 1e-200, 1e200, 12345.678901234567})},
        {"(g18.11)", reals({0.0, 1.0, 0.1, 0.09999999999, 0.099999999999, 1e10, 99999999999.0, 99999999999.5,
                            1e11, 123.456, -0.5, 1e-5, 12345678901.23, 0.95, 1e-300, -1e300})},
        {"(g20.12)", reals({0.0, -1.0, 1.0 / 3.0, 999999999999.4, 999999999999.6, 0.1, 0.0999999999999, 1e-120,
                            6.02214076e23})},
        {"(1p,g9.2)", reals({1234.5, 1.5, 0.01, 0.1, 99.5, 99.49, 100.0, -0.001, 0.0, 12.0, -0.0951})},
        {"(d12.7)", reals({1.0, -1.0, 0.0, 12345.678, -1e-10, 1e150})},
        {"(i5)", ints({0, 1, -1, 99999, -9999, 100000, -10000})},
        {"(a,/,(40l2))", cat({S("Flags:")}, [] {
             // Fifty logicals under (40l2) need two records, 40 and then 10. Only the last inner
             // group is repeated, so the leading a descriptor is not asked to take a logical.
             std::vector<val> v;
             for (int j = 0; j < 50; ++j) v.push_back(L(j % 3 == 0));
             return v;
         }())},
        {"(/,3a,/)", {S("abc"), S("de"), S("f")}},
        {"(3(2x,a,f20.14,2x),a)",
         {S("x="), R(1.5), S("y="), R(-0.25), S("z="), R(3.14159265358979), S("end")}},
        {"(1x,i3,4es12.2,3(f9.2,' %'),f8.1)",
         cat({I(7)}, reals({1.0, -12345.6, 0.0, 9.995e-7, 12.345, 99.999, -0.004, 1234.56}))},
        {"(2I7,2X,D20.14,6I7)", cat(cat(ints({1, -2}), reals({3.5})), ints({1, 2, 3, 4, 5, 6}))},
        {"(2I7,2X,D20.14,6I7)", cat(cat(ints({1234567, -123456}), reals({-0.001})), ints({-1, 22, 333}))},
        {"(i5.3)", ints({7, -7, 12345, 0})},
        {"(i5.0)", ints({0, 5})},
        {"(i0)", ints({0, -123, std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min()})},
        {"(i1)", ints({10, 9})},
        {"(i20)", ints({std::numeric_limits<std::int64_t>::min()})},
        {"(f10.3)", reals({0.0, -0.0, 1.0005, 1.0015, 2.5e-4, -0.0004, 99999.9995, 123456.7, 999999.9994})},
        {"(f3.0)", reals({0.4, 2.5, -0.4, 9.6, 3.5})},
        {"(f5.2)", reals({-0.001, 0.005, 0.015, 1.0, 0.125})},
        {"(f4.1)", reals({123.4, 9.99, -9.96})},
        {"(f1.0)", reals({0.0})},
        {"(f2.0)", reals({1.0, -0.2})},
        {"(f0.3)", reals({1.5, -0.25, 0.0, 1234.5678})},
        {"(f25.20)", reals({0.1, 1.0 / 3.0})},
        {"(f40.30)", reals({1e-25})},
        {"(f12.0)", reals({100000000000.5, 100000000001.5})},
        {"(e12.4e3)", reals({1.0, 1e-200, 1e10, -1e100})},
        {"(es12.4)", reals({0.0, 1.0, -123.456, 9.99995, 1e-310})},
        {"(es15.6e3)", reals({1e200})},
        {"(es10.3)", reals({-1e-100, 1e99})},
        {"(2p,e12.4)", reals({1.234567, -9.8765e-3, 0.0})},
        {"(-2p,e12.4)", reals({1.234567, -9.8765e-3})},
        {"(2p,f10.4)", reals({1.234567, -0.001})},
        {"(-1p,f10.4)", reals({1.234567, 1234.5})},
        {"(1pd24.16)", reals({1.0 / 3.0, -2e-100, 1.0})},
        {"(1p,3e12.4,0p,e12.4)", reals({1.0, 2.0, 3.0, 4.0})},
        {"(l1,l3,l5)", {L(true), L(false), L(true)}},
        {"(a5)", {S("ab"), S("abcdefgh")}},
        {"(a)", {S("xyz"), S(""), S("trailing  ")}},
        {"(a10,a)", {S("left"), S("right")}},
        {"('literal',i3,'it''s',i3)", ints({1, 2})},
        {"(\"dq \"\"x\"\"\",i2)", ints({5})},
        {"(i3,:,' sep ',i3)", ints({1})},
        {"(i3,:,' sep ',i3)", ints({1, 2})},
        {"(i3,' after')", ints({1})},
        {"('head',i3,' mid ',i3)", ints({1})},
        {"('no items')", {}},
        {"(5x,i3,t2,i2,tr2,i2,tl3,a)", {I(123), I(45), I(67), S("Z")}},
        {"(t10,a,t1,a)", {S("right"), S("left")}},
        {"(i3,5x)", ints({1})},
        {"(2x,a,3x)", {S("a")}},
        {"(2(i2,1x),(i3))", ints({1, 2, 3, 4, 5})},
        {"(i2,2(i3,2(i4)))", ints({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11})},
        {"(3i4)", ints({1, 2, 3, 4, 5, 6, 7, 8, 9, 10})},
        {"(sp,i4,f8.3,ss,i4,e12.4,sp,es12.3)", {I(5), R(1.5), I(5), R(1.5), R(2.0)}},
        {"(g8.3)", {I(42), I(-7)}},
        {"(g5.1)", {L(true)}},
        {"(g10.3e2)", reals({1e5, 0.5})},
        {"(g12.5)", reals({0.0, 0.099999, 0.0999995, 99999.4, 99999.5, 1e5})},
        {"(g10.3)", reals({inf, -inf, nan_, 1.0})},
        {"(e10.3)", reals({1e-100, 1e99, 9.9999e99, 1.0})},
        {"(e9.2)", reals({-1.0})},
        {"(e8.2)", reals({-1.0, 1.0})},
        {"(e7.2)", reals({-1.0})},
        {"(e15.5e1)", reals({1e5, 1e10})},
        {"((a))", {S("one"), S("two")}},
        {"(1x,f10.5,/,1x,f10.5)", reals({1.0, 2.0, 3.0})},
        {"(f10.3)", reals({inf, -inf, nan_})},
        {"(e12.4)", reals({inf, -inf, nan_})},
        {"(f3.0)", reals({inf, -inf})},
        {"(f4.0)", reals({-inf})},
        {"(f9.1)", reals({-inf, inf})},
        {"(f2.0)", reals({inf})},
        {"(2(1x,i3)/)", ints({1, 2, 3, 4, 5})},
        {"(3/,i2)", ints({5})},
        {"(i5,tl10,i2)", ints({12345, 7})},
        {"(bn,i3)", ints({4})},
        {"(d25.17)", reals({1.0 / 3.0, -1.0 / 7.0})},
        {"(e12.3)", reals({0.5e-3, 0.9995, 0.99949})},
        {"(10f8.3)", [] {
             // 25 values under ten descriptors give records of 10, 10 and 5 fields. They run from
             // -10 to about 16.4, so the sign changes within the second record's range of values
             // or before it.
             std::vector<val> v;
             for (int j = 0; j < 25; ++j) v.push_back(R(j * 1.1 - 10));
             return v;
         }()},
        {"(a,i0,a)", {S("n="), I(42), S(";")}},
        {"(8(1x,f9.4))", reals({1.0, 2.0, 3.0})},
        {"(1x,a,i5,f12.6)", {S("energy"), I(3), R(-76.02)}},
        {"(a,2x,'('':'')',i2)", {S("q"), I(1)}},
        {"(2x,4hHoll,i2)", ints({3})},
        // G editing in the F range: a number that does not fit fills the whole field with asterisks.
        {"(g6.2)", reals({1.5, -1.5, 0.5, 9.5})},
        {"(g5.3)", reals({123.0, 1.0, 0.25})},
        {"(g3.1)", reals({0.5})},
        {"(g7.1)", reals({5.0})},
        // The narrowest F field: "0." where no digit is left, Inf for infinities.
        {"(f0.0)", reals({0.4, -0.0, 0.6, 12.0, -0.4})},
        {"(sp,f0.0)", reals({0.4, -0.0})},
        {"(f0.1)", reals({0.04})},
        {"(f0.2)", reals({-0.001})},
        {"(f0.3)", reals({inf, -inf, nan_})},
        {"(sp,f0.3)", reals({inf, -inf})},
        // A negative scale factor with d + k < 0 rounds left of the point, ties to even.
        {"(-1p,f3.0)", reals({-86.78, -84.6, 0.4})},
        {"(-1p,f4.0)", reals({85.0, 75.0, 95.0, 999.0, 5.0})},
        {"(-3p,f6.1)", reals({999950.0, 999949.0, 123456.0, 0.0})},
        {"(-2p,f6.0)", reals({4.9, 5.0, 50.0, 51.0, 150.0, 99999.0})},
        {"(-3p,f8.2)", reals({12345.678, 5.0, -0.004, 1e20})},
        {"(-4p,f9.1)", reals({123456789.0, 49999.0, 50000.0, 150000.0})},
        // Infinities with a plus sign: dropped when only three columns are left.
        {"(sp,f3.1)", reals({inf, -inf})},
        {"(sp,f4.1)", reals({inf})},
        {"(sp,f8.1)", reals({inf, -inf})},
        {"(sp,f9.1)", reals({inf, -inf})},
        {"(sp,e3.1)", reals({inf})},
        // Iw.0 of zero: blanks only, also under sp.
        {"(sp,i5.0)", ints({0, 3})},
        {"(sp,i0.0)", ints({0, -2})},
        {"(i0.0)", ints({0})},
        // Blanks are insignificant in the format text, also inside numbers.
        {"(f1 0.3)", reals({1.5})},
        {"(1 0x,i2)", ints({5})},
        {"(e12.4e 3)", reals({1.5})},
        {"(2 (i 3 ,1 x))", ints({1, 2})},
        // The largest scale factors: a hundred digits more or fewer. (gfortran 12 itself crashes on
        // (100p,f0.3) of the largest double, and writes asterisks for (-100p,f8.3) of 1.5e100.)
        {"(100p,f0.3)", reals({1.5, 1e200})},
        {"(50p,f0.1)", reals({-1.7976931348623157e308})},
        {"(-100p,f8.3)", reals({1e300})},
    };
    // Every tricky value in every real form, one case each.
    const char* real_formats[] = {"(f10.3)",  "(e12.4)",  "(d20.14)", "(g18.11)",   "(g20.12)",
                                  "(es12.4)", "(1p,g9.2)", "(e18.8)", "(e22.14)",   "(d12.7)",
                                  "(g12.5)",  "(f0.3)",   "(2p,e12.4)", "(1p,d24.16)", "(f25.20)"};
    // Both zeros, the smallest subnormal, the largest double, exponents of three digits, and
    // values just below a power of ten. The last kind matters to G editing, which chooses between
    // F and E form by the rounded value: 0.0999999999999 becomes 0.1 when few digits are kept.
    const double tricky[] = {0.0,  -0.0,  1.0,      -1.0,    0.1,     0.5,   0.95,
                             0.0999999999999, 99999.5, 1e-120, 1e120, 5e-324, 1.7976931348623157e308,
                             123.456, -9.99999999e-7, 2.5, 1.0005, 1e10, 99999999999.5, 1e11};
    // Fifteen formats by twenty values give 300 cases. The whole text of a case is compared at
    // once, so one value per case lets a failure name the exact pair.
    for (const char* f : real_formats)
        for (double x : tricky) c.push_back({f, {R(x)}});
    // Exponent forms: exact ties (to even), carries into the next power of ten, one to seventeen digits, and
    // a spread of values of every size from 1e-27 to 1e18 as a file of orbital coefficients holds them.
    c.push_back({"(4d10.2)", reals({0.125, 0.375, 0.625, 2.5, -0.875, 1.125e-3, 6.103515625e-5, 0.0})});
    // With one digit kept, 0.25 is a tie and goes down to the even 2, while 0.75 goes up to 8.
    // -9.5 goes up to 10, which carries into the exponent and gives -0.1E+02; 9.4999999999999982
    // lies just under the tie and stays at 9.
    c.push_back({"(4e9.1)", reals({0.25, 0.75, 2.5, 3.5, 4.5e10, 1.5, -9.5, 9.4999999999999982})});
    // At two decimals 1.125 goes to 1.12 and 1.375 to 1.38, both exact ties. 9.9951 rounds to
    // 10.00 and has to be rewritten as 1.00E+01.
    c.push_back({"(3es10.2)", reals({1.125, 1.375, 9.995, 9.9951, 0.0078125})});
    // 99999999999999.5 is held exactly and has fourteen nines before its 5, so rounding to 14
    // digits is a tie that goes up through every digit and ends as 0.10000000000000D+15, the same
    // text as for 1e14.
    c.push_back({"(4d20.14)", reals({0.99999999999999989, 9.9999999999999995e-7, 0.999999999999995,
                                     0.9999999999999949, 1e-5, 1e-24, 1e-25, 4503599627370495.5,
                                     4503599627370496.0, 1e14, 99999999999999.5})});
    // The seed is fixed and the C++ standard fixes the sequence of this engine, so each run tests
    // the same numbers. The values are made by hand below because the results of the standard
    // distributions may differ between libraries.
    std::mt19937_64 random(78);
    std::vector<val> spread;
    // 96 is a multiple of both 3 and 4, so the formats below, with three or four fields a record,
    // all end on a full record.
    for (int j = 0; j < 96; ++j) {
        // The first draw of the round has its own statement. With both draws in one expression
        // their order would be unspecified, and the values could change from one compiler to
        // another.
        const double m = double(random() >> 11) * 0x1p-53; // [0, 1) with 53 random bits
        // The remainder is taken while the number is still unsigned, so the cast gives 0 to 149
        // and the binary exponent runs from -90 to 59. The mantissa starts at 0.5, which makes the
        // smallest size 2 to the power -91, about 4e-28.
        const double v = std::ldexp(0.5 + 0.5 * m, int(random() % 150) - 90);
        spread.push_back(R(j % 3 == 0 ? -v : v));
    }
    // The same values are written with many digits, with a single one, and under scale factors.
    // Under -2p, e12.4 spends two of its four decimals on zeros and keeps only two significant
    // digits.
    for (const char* f : {"(4d20.14)", "(3es24.16)", "(1p,3d24.16)", "(4e10.1)", "(-2p,4e12.4)", "(4e15.6e3)"})
        c.push_back({f, spread});
    return c;
}

// ---------------------------------------------------------------------------------------------------

std::string fortran_text(const std::string& s, char q) {
    // Makes a Fortran character literal between the quotes q. Only q itself has to be doubled
    // inside: it's between apostrophes becomes 'it''s', while a format full of apostrophes passes
    // unchanged between double quotes.
    std::string r(1, q);
    for (char ch : s) {
        r.push_back(ch);
        if (ch == q) r.push_back(q);
    }
    r.push_back(q);
    return r;
}

// The suffix _8 makes the literal an integer(8); without it, it would have the default kind and
// large values would not fit.
std::string fortran_int(std::int64_t v) {
    // Fortran reads a minus sign as an operator on a positive literal, and 9223372036854775808 is
    // too large for integer(8). The lowest value is therefore computed as the negated largest
    // value minus one.
    if (v == std::numeric_limits<std::int64_t>::min()) return "(-9223372036854775807_8-1)";
    return std::to_string(v) + "_8";
}

// Reals go over as bit patterns, so that gfortran writes exactly the double the layer gets.
std::string fortran_real(double d) { return "transfer(" + fortran_int(std::bit_cast<std::int64_t>(d)) + ", 0d0)"; }

// Gives the value as Fortran source. The test also uses it to describe a failing write case, so
// reals appear there as exact bit patterns.
std::string fortran_value(const val& v) {
    switch (v.t) {
    case 'i': return fortran_int(v.i);
    case 'r': return fortran_real(v.d);
    case 'l': return v.l ? ".true." : ".false.";
    default: return fortran_text(v.s, '\'');
    }
}

// Writes one case through the layer. The result must hold every record with its newline, because
// split_marked gives back the expected text in that form.
std::string layer_write(const wcase& c) {
    std::vector<fitem> items;
    // The loop variable has to be a reference: the text items are made from a view of v.s, and a
    // copy of v would be gone before write uses the view.
    for (const val& v : c.v) {
        switch (v.t) {
        case 'i': items.emplace_back(v.i); break;
        case 'r': items.emplace_back(v.d); break;
        case 'l': items.emplace_back(v.l); break;
        default: items.emplace_back(std::string_view(v.s)); break;
        }
    }
    std::string out;
    qx::fortran_format::cached(c.fmt).write(out, items);
    return out;
}

// Reads: (format, input) into targets named by letter (i integer(8), r real(8), s character(len=8));
// "*" is list-directed.
struct rcase {
    std::string fmt;
    std::string input;
    // One letter for each item of the read list, in order: "rri" reads two reals and then an
    // integer. The length of this string is the number of targets.
    std::string targets;
};

// Builds the table of reads. As with the writes, the position of a case links the generated
// program to the test. Rejected inputs belong here as much as accepted ones, since the class of
// the iostat is compared too.
std::vector<rcase> read_cases() {
    // Words at the limits of the conversions. 9223372036854775808 is one too large for integer(8),
    // while the same digits with a minus sign fit. The two 33-character words are one longer than
    // the 32 columns used below, so a formatted read does not see their last character. 1+5 is a
    // real with its exponent letter left out, 1e5.
    const std::vector<std::string> listed = {"2",
                                             "1.0d-3",
                                             "1.5",
                                             "=5",
                                             "abcdefghijklmnopqrstuvwxyz0123456",
                                             "123456789012345678901234567890123",
                                             "9223372036854775808",
                                             "abc",
                                             "-9223372036854775808",
                                             "9223372036854775807",
                                             "  12  ",
                                             "1.0e+400",
                                             "1e-400",
                                             "-0",
                                             "1+5",
                                             ".5",
                                             "1.",
                                             "0.1",
                                             "2.2250738585072011e-308",
                                             "  -7",
                                             "1d",
                                             "+",
                                             "1.5e3x"};
    std::vector<rcase> c;
    for (const auto& s : listed) {
        // Each word is read as an integer and as a real, both from a field and list-directed,
        // because the rules differ. The .0 in f32.0 keeps digits without a point unscaled.
        c.push_back({"(i32)", s, "i"});
        c.push_back({"(f32.0)", s, "r"});
        c.push_back({"*", s, "i"});
        c.push_back({"*", s, "r"});
    }
    // Cases where the format changes the value. Under f15.9, 123 has an implied point nine places
    // in and reads as 1.23e-7. The field " 1 2 " is 12, but 1020 under bz, where blanks after the
    // first digit count as zeros. Under 2p, 123 reads as 1.23, while 123e0 stays 123, because a
    // written exponent switches the scale factor off.
    const std::vector<rcase> more = {
        {"(f15.9)", "123", "r"},         {"(f15.9)", "1.5", "r"},       {"(f15.9)", "12.5e2", "r"},
        {"(e10.3)", "12345", "r"},       {"(d10.3)", "12345d1", "r"},   {"(i5)", " 1 2 ", "i"},
        {"(bz,i5)", " 1 2 ", "i"},       {"(bz,f6.2)", " 1 5  ", "r"},  {"(2p,f10.0)", "123", "r"},
        {"(2p,f10.0)", "123e0", "r"},    {"(g12.3)", "4567", "r"},      {"(f10.2)", "", "r"},
        {"(i10)", "", "i"},              {"(f5.1)", "1.5e+", "r"},      {"(f8.0)", "-1.5-3", "r"},
        {"(f8.0)", "Infinity", "r"},     {"(f8.0)", "-inf", "r"},       {"(i4)", "12345", "i"},
        {"(f3.0)", "1.23456", "r"},      {"(e20.0)", "0.1000000000000000055511151231257827", "r"},
        {"*", "1,2", "i"},               {"*", "", "i"},                {"*", "3*7", "i"},
        {"*", ",5", "r"},                {"*", "/", "r"},               {"*", "1.0q2", "r"},
        {"(f12.3)", " d0", "r"},         {"(f12.3)", " .", "r"},        {"(e12.0)", "-d 00", "r"},
        {"(f12.3)", "-", "r"},           {"(f20.0)", "1e9999", "r"},    {"(f20.0)", "1e10000", "r"},
        {"(f20.0)", "1e-10000", "r"},    {"*", "1e10000", "r"},         {"(bz,f6.0)", "1 5e1 ", "r"},
        {"(bz,f4.0)", "1e5 ", "r"},      {"(bz,f6.0)", "1.5e  ", "r"},  {"(f5.0)", "1.5e-", "r"},
        // Blanks right after the exponent letter or sign under bz; a sign alone under bz.
        {"(bz,f6.4)", "1.5e 3", "r"},    {"(bz,f7.4)", "1.5e- 3", "r"}, {"(bz,f7.4)", "1.5e 3 ", "r"},
        {"(bz,f3.0)", "-  ", "r"},       {"(bz,f3.0)", "-", "r"},       {"(f3.0)", "-  ", "r"},
        {"(bz,f6.0)", "- 1", "r"},       {"(bz,f3.0)", "-0 ", "r"},     {"(bz,f3.0)", "+  ", "r"},
        // The sign of a NaN is kept.
        {"*", "-NaN", "r"},              {"(f8.0)", "-NaN", "r"},       {"*", "+nan", "r"},
        // List-directed: repeated quoted texts, null repeats, a text followed by no separator.
        {"*", "2*'ab cd'", "ss"},        {"*", "1*,5", "rr"},           {"*", "'ab'c", "s"},
        {"*", "2*,7 8", "iiii"},         {"*", "2* 7", "iii"},          {"*", "'a b' 'c''d',x", "ss"},
        {"*", "3*'q'", "ss"},            {"*", "'ab',,'cd'", "sss"},    {"*", "2*\"x y\"/", "sss"},
        {"*", "1, 2 ,, 3", "iiii"},      {"*", "'ab'/", "s"},           {"*", "2*1.5d0 4", "rri"},
    };
    c.insert(c.end(), more.begin(), more.end());
    return c;
}

// The layer's answer in the oracle's line layout: the iostat class, then each target if accepted
// (integers in decimal, reals as bit patterns, texts in brackets).
std::string layer_read(const rcase& c) {
    // The starting values equal those oracle_program gives its variables, so a target that the
    // input skips compares equal on both sides: "1*,5" leaves the first real at -7 and sets the
    // second to 5. The vectors have their full size from the start, since refs points into them
    // and growth would move the elements.
    std::vector<std::int64_t> ints(c.targets.size(), -7);
    std::vector<double> reals(c.targets.size(), -7.0);
    std::vector<std::string> texts(c.targets.size(), std::string(8, 'z'));
    std::vector<qx::fref> refs;
    for (std::size_t k = 0; k < c.targets.size(); ++k) {
        // Numbers go through raw so that no domain check can stop the run on an infinity or a NaN.
        // All three vectors are as long as targets, so k is the index in whichever one the letter
        // selects.
        if (c.targets[k] == 'i') refs.push_back(raw(ints[k]));
        else if (c.targets[k] == 'r') refs.push_back(raw(reals[k]));
        else refs.emplace_back(texts[k]);
    }
    const std::string_view rec[] = {c.input};
    const int ios = c.fmt == "*" ? qx::list_read(c.input, refs) : qx::fortran_format::cached(c.fmt).read(rec, refs);
    // Only the sign of the iostat is compared: 0 for success, -1 for an end condition, 1 for an
    // error. The function cls in the generated program makes the same reduction.
    const int cls = ios == 0 ? 0 : ios < 0 ? -1 : 1;
    std::string out = std::to_string(cls) + "\n";
    // After a failed read Fortran leaves the items of the list undefined, so there is nothing
    // further to compare.
    if (cls != 0) return out;
    char buf[32];
    for (std::size_t k = 0; k < c.targets.size(); ++k) {
        if (c.targets[k] == 'i') {
            out += std::to_string(ints[k]);
        } else if (c.targets[k] == 'r') {
            // Sixteen upper-case hexadecimal digits with leading zeros, the form z16.16 writes.
            // Comparing bits tells -0.0 from 0.0 and shows the sign of a NaN, which a comparison
            // of values could not do.
            std::snprintf(buf, sizeof buf, "%016llX",
                          static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(reals[k])));
            out += buf;
        } else {
            // The brackets make trailing blanks visible in a failure, and they keep a text that
            // begins with "@@" from looking like a marker line.
            out += "[" + texts[k] + "]";
        }
        out += "\n";
    }
    return out;
}

// Generates a single Fortran program for both tables, so one compilation serves all cases. Each
// case first writes its marker line and then its result to out.txt. Anything changed in the layout
// of a read result must be changed in layer_read as well.
std::string oracle_program(const std::vector<wcase>& w, const std::vector<rcase>& r) {
    std::string p = "program oracle\n  implicit none\n  integer :: u\n"
                    "  open(newunit=u, file='out.txt', status='replace')\n";
    for (std::size_t k = 0; k < w.size(); ++k) {
        p += "  write(u,'(a)') '@@W " + std::to_string(k) + "'\n";
        p += "  write(u, " + fortran_text(w[k].fmt, '"') + ")";
        // Each value stands on a continuation line of its own. A real takes some forty characters
        // as a transfer expression, so several on one line would pass the 132 columns gfortran
        // accepts by default.
        for (std::size_t j = 0; j < w[k].v.size(); ++j)
            p += std::string(j == 0 ? " &\n    " : ", &\n    ") + fortran_value(w[k].v[j]);
        p += "\n";
    }
    for (std::size_t k = 0; k < r.size(); ++k) {
        // Each case has its own block construct, which lets rec, ios and the target names be
        // declared again in every one.
        p += "  write(u,'(a)') '@@R " + std::to_string(k) + "'\n  block\n";
        // In a block the declarations must come before the first executable statement. One pass
        // over the targets therefore writes the declarations to p and collects the assignments,
        // the read list and the output statements for later.
        std::string list, init, put;
        for (std::size_t j = 0; j < r[k].targets.size(); ++j) {
            // The name is the letter and the index, so "rri" gives r0, r1 and i2, and no two
            // targets share a name.
            const std::string v = std::string(1, r[k].targets[j]) + std::to_string(j);
            const char t = r[k].targets[j];
            p += t == 'i' ? "    integer(8) :: " : t == 'r' ? "    real(8) :: " : "    character(len=8) :: ";
            p += v + "\n";
            init += "    " + v + (t == 's' ? " = 'zzzzzzzz'\n" : " = -7\n");
            list += (j ? ", " : "") + v;
            put += t == 'i'   ? "      write(u, '(i0)') " + v + "\n"
                   : t == 'r' ? "      write(u, '(z16.16)') transfer(" + v + ", 0_8)\n"
                              : "      write(u, '(a)') '[' // " + v + " // ']'\n";
        }
        // With a deferred length, rec takes exactly the length of the input, including zero and
        // any trailing blanks, so both sides read a record of the same length.
        p += "    character(len=:), allocatable :: rec\n    integer :: ios\n" + init;
        p += "    rec = " + fortran_text(r[k].input, '\'') + "\n";
        // The star must stand bare to mean list-directed reading; between quotes it would be taken
        // as a format text.
        p += "    read(rec, " + (r[k].fmt == "*" ? std::string("*") : fortran_text(r[k].fmt, '\'')) +
             ", iostat=ios) " + list + "\n";
        p += "    write(u, '(i0)') cls(ios)\n    if (ios == 0) then\n" + put + "    end if\n  end block\n";
    }
    p += R"(  close(u)
contains
  integer function cls(ios)
    integer, intent(in) :: ios
    cls = merge(0, merge(-1, 1, ios < 0), ios == 0)
  end function
end program
)";
    return p;
}

// Splits the oracle's output at its "@@W k" / "@@R k" marker lines.
std::map<std::string, std::string> split_marked(const std::string& out) {
    // Lines before the first marker are dropped. The text "@@W 0", "ab", an empty line, "@@W 1"
    // gives "W 0" the value "ab\n\n" and "W 1" an empty string.
    std::map<std::string, std::string> m;
    std::string key;
    std::size_t at = 0;
    while (at < out.size()) {
        std::size_t nl = out.find('\n', at);
        // A last line without a newline ends at the end of the text; at then moves past the size
        // and the loop stops.
        if (nl == std::string::npos) nl = out.size();
        std::string_view line(out.data() + at, nl - at);
        // No record that a write case produces may begin with "@@", or it would be taken for a
        // marker and split the result.
        if (line.starts_with("@@")) {
            key = std::string(line.substr(2));
            // Creates the entry even if no line follows, so that the lookup can tell an empty
            // result from a case that was never reached.
            m[key];
        } else if (!key.empty()) {
            m[key] += std::string(line) + "\n";
        }
        at = nl + 1;
    }
    return m;
}

// Both tables are built once and used for the program and for the comparison, which keeps the
// indices in step. A difference in one case does not hide the others, because the comparisons are
// EXPECT checks.
TEST(FortranFormatOracle, WritesAndReadsAgreeWithGfortran) {
    if (!qxtest::have_gfortran()) GTEST_SKIP() << "gfortran is not installed";
    const auto w = write_cases();
    const auto r = read_cases();
    // A lower bound on the table, so that the test cannot pass by comparing next to nothing.
    ASSERT_GE(w.size(), 100u);
    qxtest::temp_dir dir("fmt_oracle");
    qxtest::spit(dir / "oracle.f90", oracle_program(w, r));
    std::string log;
    ASSERT_EQ(qxtest::compile_and_run(dir, "oracle.f90", "", log), 0) << log;
    // The program opens out.txt by a relative name, so this read depends on the program having run
    // with dir as its working directory.
    const auto got = split_marked(qxtest::slurp(dir / "out.txt"));
    for (std::size_t k = 0; k < w.size(); ++k) {
        auto it = got.find("W " + std::to_string(k));
        // Must end the test here, since it is dereferenced below. The marker is absent if the
        // program ended before it reached this case.
        ASSERT_NE(it, got.end());
        std::string desc = w[k].fmt + " with";
        for (const auto& v : w[k].v) {
            desc += ' ';
            desc += fortran_value(v);
        }
        EXPECT_EQ(layer_write(w[k]), it->second) << "write case " << k << ": " << desc;
    }
    for (std::size_t k = 0; k < r.size(); ++k) {
        auto it = got.find("R " + std::to_string(k));
        ASSERT_NE(it, got.end());
        EXPECT_EQ(layer_read(r[k]), it->second)
            << "read case " << k << ": " << r[k].fmt << " on '" << r[k].input << "' into " << r[k].targets
            << " (i integer(8), r real(8), s character(len=8))";
    }
}

// ---------------------------------------------------------------------------------------------------
// Behaviour beyond the oracle table.

TEST(FortranFormat, FormatTextsMayBeAnyCaseAndAreCached) {
    EXPECT_EQ(qx::fstr("(2I3,1X,F5.2)", 1, 2, 0.5), qx::fstr("(2i3,1x,f5.2)", 1, 2, 0.5));
    // Compares addresses, not contents: the second request must return the very object the first
    // one made.
    EXPECT_EQ(&qx::fortran_format::cached("(i3)"), &qx::fortran_format::cached("(i3)"));
}

TEST(FortranFormat, RangesAreFlattenedIntoTheList) {
    std::vector<double> v = {1.0, 2.0, 3.0};
    EXPECT_EQ(qx::fstr("(a,3f4.1)", "v", v), "v 1.0 2.0 3.0\n");
    EXPECT_EQ(qx::fstr("(a,i2)", std::string("n"), 5), "n 5\n");
}

TEST(FortranFormat, MalformedFormatsAndWrongItemsStop) {
    // Each text breaks a different rule, among them a missing or surplus parenthesis, an unknown
    // letter, f without decimals, a repeat count of zero, an open quote and an exponent width of
    // zero. 101p is one past the largest scale factor; 100p is accepted in the table of writes.
    for (const char* bad : {"i5", "(i5", "(i5))", "(q5)", "(f5)", "(0i5)", "('open)", "(e10.3e0)", "(101p,f5.1)"})
        EXPECT_THROW(qx::fortran_format f(bad), qx::fatal) << bad;
    // An item is not converted to suit its descriptor: a real under i5 stops, and so does an
    // integer under f5.1.
    EXPECT_THROW(qx::fstr("(i5)", 1.5), qx::fatal);
    EXPECT_THROW(qx::fstr("(f5.1)", 1), qx::fatal);
    EXPECT_THROW(qx::fstr("('x')", 1), qx::fatal); // no descriptor to take the item: no endless loop
}

// Runs f in a child process: 0 when it stopped through quit() with a message containing want within
// 100 ms of CPU time; 1 no stop, 2 another message, 3 too slow, -1 a hang (no end within 2 s).
template <class F> int stop_in_child(F f, const std::string& want) {
    // Text still in the stdio buffers would be copied into the child by fork and could come out
    // twice.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // The default action of SIGALRM ends the process, so a child that hangs in a loop or on a
        // lock dies by the signal and has no exit code.
        alarm(2);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        // CPU time, not elapsed time, so that a busy machine does not make a quick stop look slow.
        const std::clock_t t0 = std::clock();
        int code = 1;
        try {
            f();
        } catch (const qx::fatal& e) {
            code = std::string(e.what()).find(want) == std::string::npos ? 2 : 0;
        }
        if (code == 0 && double(std::clock() - t0) / CLOCKS_PER_SEC > 0.1) code = 3;
        // Leaves without destructors or a return into the test framework; otherwise the child
        // would go on to run the remaining tests as a second copy of the parent.
        std::_Exit(code);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(FortranFormat, HostileTextsStopAtOnce) {
    // The counts multiply: (64(64(64(64(1x))))) asks for 16777216 columns and must stop, while
    // three levels, 262144 columns, are accepted at the end of this test. Empty groups write
    // nothing, yet 9999 times 9999 is about a hundred million steps, so steps have to be limited
    // as well as columns.
    struct {
        const char* text;
        const char* message;
    } cases[] = {
        // Parsed through the cache, whose lock the stop message needs too.
        {"(4d20.14", "a ')' is missing"},
        {"(i5,", "a ')' is missing"},
        // Nested repeat counts that multiply into endless work or a giant record.
        {"(99999999(99999999x),d9.2)", "too long a record"},
        {"(999999(999999(999999x)),d9.2)", "too long a record"},
        {"(99999999(99999999(sp)),d9.2)", "too long a record"},
        {"(t99999999,d9.2)", "too long a record"},
        {"(a99999999)", "too long a record"},
        {"(64(64(64(64(1x)))),d9.2)", "too long a record"},
        // An empty group repeated: nothing to write, but each repetition is a step.
        {"(20026222()G3.21)", "too long a record"},
        {"(99999999(),4d20.14)", "too long a record"},
        {"(9999(9999()),d9.2)", "too long a record"},
    };
    for (const auto& c : cases) {
        // Each text is tried in a child because a failure may be an endless loop, which would
        // block the whole suite. Writing and reading are tried separately, since both have to
        // enforce the limit.
        EXPECT_EQ(stop_in_child([&] { qx::fstr(c.text, 1.0); }, c.message), 0) << c.text;
        EXPECT_EQ(stop_in_child([&] { std::string_view r[] = {"1.0"}; double x; qx::fref t[] = {raw(x)};
                                      qx::fortran_format::cached(c.text).read(r, t); }, c.message), 0) << c.text;
    }
    // Long records of real use stay allowed.
    const std::vector<double> v(3000, 1.0);
    // Each of the 3000 fields takes 1 + 12 columns, and the record ends with one newline: 39001
    // characters.
    EXPECT_EQ(qx::fstr("(3000(1x,f12.6))", v).size(), 3000u * 13 + 1);
    EXPECT_EQ(qx::fstr("(64(64(64(1x))),i1)", 7).size(), 64u * 64 * 64 + 2);
}

TEST(FortranFormat, ReadsSeveralRecordsAndTexts) {
    std::int64_t a = 0, b = 0;
    const std::string_view recs[] = {"   12", "   34"};
    const qx::fref refs[] = {raw(a), raw(b)};
    // One descriptor serves two targets: once the format is used up, reading goes on from its
    // start with the next record.
    EXPECT_EQ(qx::fortran_format::cached("(i5)").read(recs, refs), qx::iostat_ok);
    EXPECT_EQ(a, 12);
    EXPECT_EQ(b, 34);
    // The slash asks for a second record but the span holds only one, which is an end condition
    // and not an error.
    EXPECT_EQ(qx::fortran_format::cached("(i5,/,i5)").read(std::span(recs, 1), refs), qx::iostat_end);

    // An empty string takes its length from the field, so word becomes the four characters of a4.
    // A string that already has a length keeps it: the plain a reads six columns into declared,
    // "efgh" and two blanks, and l6 starts right after them.
    std::string word, declared(6, 'x');
    bool flag = false;
    EXPECT_EQ(qx::fread_line("abcdefgh  .true.", "(a4,a,l6)", word, declared, flag), qx::iostat_ok);
    EXPECT_EQ(word, "abcd");
    EXPECT_EQ(declared, "efgh  ");
    EXPECT_TRUE(flag);
    // An empty target under a plain a has no length to give the field, so it takes the whole rest
    // of the record, inner blanks included.
    std::string rest;
    EXPECT_EQ(qx::fread_line("ab  cd", "(a)", rest), qx::iostat_ok);
    EXPECT_EQ(rest, "ab  cd");

    // The range of the target's own type counts, not that of a 64-bit integer: 2147483648 is one
    // too many for int and is refused instead of wrapping, while -2147483648 just fits. The widths
    // 10 and 11 take in the full words.
    int small = 0;
    EXPECT_EQ(qx::fread_line("2147483648", "(i10)", raw(small)), qx::iostat_error);
    EXPECT_EQ(qx::fread_line("-2147483648", "(i11)", raw(small)), qx::iostat_ok);
    EXPECT_EQ(small, std::numeric_limits<int>::min());
}

TEST(FortranFormat, ListDirected) {
    // A whole real keeps its ".0", which tells 1.0 from the integer 1 in the output.
    EXPECT_EQ(qx::lstr(1, -2.5, true, "abc", 1.0, 1e-120), " 1 -2.5 T abc 1.0 1e-120\n");
    double x = 0, y = 0;
    std::int64_t n = 0;
    bool t = false;
    std::string s;
    // The repeat count 2* fills both x and y from one word, and the doubled apostrophe inside the
    // quotes stands for a single one.
    EXPECT_EQ(qx::lread(" 3, 2*1.5d0 'it''s' F", raw(n), raw(x), raw(y), s, t), qx::iostat_ok);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(x, 1.5);
    EXPECT_EQ(y, 1.5);
    EXPECT_EQ(s, "it's");
    EXPECT_FALSE(t);
    // Resets both from 1.5, so that a target which is skipped can be told from one that is read
    // again. The 9 after the slash is never reached.
    x = y = -1;
    EXPECT_EQ(qx::lread("4 , , 7 / 9", raw(n), raw(x), raw(y)), qx::iostat_ok); // a null value and a slash keep targets
    EXPECT_EQ(n, 4);
    EXPECT_EQ(x, -1);
    EXPECT_EQ(y, 7);
    // Running out of input before the list is filled is an end condition, separate from a word
    // that cannot be converted.
    EXPECT_EQ(qx::lread("5", raw(n), raw(x)), qx::iostat_end);
}

} // namespace

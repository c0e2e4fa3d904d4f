#include "utilib/fortran_format.hpp"
#include "utilib/quantity.hpp"

#include "support/runtime.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

// What a field holds is what the writer writes without asterisks and what reads back as a value of the
// quantity: the declaration's bound and the writer must agree at every edge, or a value would pass the
// reader and come out of the writer as a field no reader takes back.
TEST(Quantity, TheAcceptedDomainIsWhatTheFieldWritesAndReadsBack) {
    const double big = std::numeric_limits<double>::max();
    const struct {
        const char* descriptor;
        qx::number_domain domain;
        double value;
    } cases[] = {
        {"f8.4", qx::number_domain::positive(), 999.9999},
        {"f8.4", qx::number_domain::positive(), 999.99996},
        {"f8.4", qx::number_domain::positive(), 1000.0},
        {"f8.4", qx::number_domain::positive(), 0.0001},
        {"f8.4", qx::number_domain::positive(), 4e-320},
        {"f8.4", qx::number_domain::positive(), 0.00004},
        {"f8.4", qx::number_domain::finite(), -99.9999},
        {"f8.4", qx::number_domain::finite(), -100.0},
        {"f8.4", qx::number_domain::finite(), 0.0},
        {"f10.4", qx::number_domain::finite(), 99999.9999},
        {"f10.4", qx::number_domain::finite(), 100000.0},
        {"f10.4", qx::number_domain::finite(), -9999.9999},
        {"f10.4", qx::number_domain::finite(), -10000.0},
        {"i3", qx::number_domain::count(0), 998.0},
        {"i3", qx::number_domain::count(0), 999.0},
        {"i3", qx::number_domain::count(0), 1000.0},
        {"i3", qx::number_domain::integer(), -99.0},
        {"i3", qx::number_domain::integer(), -100.0},
        {"d20.14", qx::number_domain::finite(), 9.9e98},
        {"d20.14", qx::number_domain::finite(), 1e99},
        {"d20.14", qx::number_domain::finite(), big},
        {"d20.14", qx::number_domain::finite(), -big},
        {"d20.14", qx::number_domain::finite(), 1e-99},
        {"d20.14", qx::number_domain::positive(), 4e-320},
        {"d20.14", qx::number_domain::positive(), 1e-101},
        {"es12.4e2", qx::number_domain::finite(), 1e98},
        {"es12.4e2", qx::number_domain::finite(), 1e100},
        {"e16.8e3", qx::number_domain::finite(), big},
        // rounding at a bound of the domain: 179.9996 would be written 180.000, which the bound refuses
        {"f9.3", qx::number_domain::positive().below(180.0), 179.9994},
        {"f9.3", qx::number_domain::positive().below(180.0), 179.9996},
        {"f9.3", qx::number_domain::positive().below(180.0), 0.0004},
        {"f8.4", qx::number_domain::finite().narrowed_to_at_least(-1.0).at_most(1.23456), 1.23454},
        {"f8.4", qx::number_domain::finite().narrowed_to_at_least(-1.0).at_most(1.23456), 1.23456},
        {"f8.4", qx::number_domain::finite().narrowed_to_at_least(-1.23456).at_most(1.0), -1.23456},
        {"f8.4", qx::number_domain::finite().narrowed_to_at_least(-1.23456).at_most(1.0), -1.2345},
        {"g18.11", qx::number_domain::finite().at_most(4503599627370.496), 4503599627370.496},
        // without a bound the edge is the largest double: es18.10e3 rounds it up to 1.7976931349E+308,
        // which no reader takes back; in es20.12e3 it rounds down and stands
        {"es18.10e3", qx::number_domain::finite(), big},
        {"es18.10e3", qx::number_domain::finite(), -big},
        {"es18.10e3", qx::number_domain::finite(), 1.7976931348e308},
        {"es18.10e3", qx::number_domain::finite(), 1.79769313486e308},
        {"es18.10e3", qx::number_domain::positive(), big},
        {"es18.10e3", qx::number_domain::finite().at_most(1.0), -big},
        {"es20.12e3", qx::number_domain::finite(), big},
        {"es20.12e3", qx::number_domain::finite(), -big},
    };
    for (const auto& c : cases) {
        const qx::quantity q{"x", c.domain, c.descriptor};
        const std::string fmt = "(" + std::string(c.descriptor) + ")";
        std::string w =
            c.domain.whole ? qx::fstr(fmt, static_cast<std::int64_t>(c.value)) : qx::fstr(fmt, c.value);
        w.pop_back(); // the record's line end
        double back = std::nan("");
        if (c.domain.whole) {
            std::int64_t i = 0;
            if (qx::lread(w, qx::fref(qx::fref::unchecked_tag{}, i)) == 0) back = static_cast<double>(i);
        } else {
            qx::lread(w, qx::fref(qx::fref::unchecked_tag{}, back));
        }
        const bool written_back = w.find('*') == std::string::npos && c.domain.holds(back);
        EXPECT_EQ(q.accepted().holds(c.value), written_back)
            << c.descriptor << " " << c.value << " written \"" << w << "\"";
    }
}

TEST(Quantity, ARefusalNamesTheQuantityAndTheBoundsItsFieldSets) {
    const qx::quantity radius{"radius", qx::number_domain::positive(), "f8.4"};
    EXPECT_EQ(radius.refusal(1000.0), "is outside 5e-05 <= radius < 999.99995");
    EXPECT_EQ(radius.refusal(2.0), "");
    EXPECT_EQ(radius.checked(1.5, "1.5", "radii.cosmo, line \"o 1.5\""), 1.5);
    const std::string out =
        qx_test::stdout_of_stop([&] { radius.checked(4e-320, "4e-320", "radii.cosmo, line \"o 4e-320\""); });
    EXPECT_NE(out.find("radii.cosmo, line \"o 4e-320\": radius \"4e-320\" is outside 5e-05 <= radius"),
              std::string::npos)
        << out;
    const qx::quantity free{"eps", qx::number_domain::finite().narrowed_to_at_least(1.0)};
    EXPECT_EQ(free.refusal(1e308), "");
    EXPECT_EQ(free.refusal(0.5), "is outside 1 <= eps");
}

// At a bound the rounding decides: the last value the declaration takes is written as the field's last
// value inside the bound, and the next double up as one outside it.
TEST(Quantity, TheLastAcceptedValueIsWrittenInsideTheBoundAndTheNextOutside) {
    const qx::quantity angle{"cell angle", qx::number_domain::positive().below(180.0), "f9.3"};
    const qx::number_domain& d = angle.accepted();
    const double last = d.hi_open ? std::nextafter(d.hi, 0.0) : d.hi;
    EXPECT_EQ(angle.written(last), "  179.999");
    EXPECT_EQ(qx::fstr("(f9.3)", std::nextafter(last, 200.0)), "  180.000\n");
    EXPECT_EQ(d.text("cell angle"), "0.0005 <= cell angle < 179.9995");
}

// What a declared quantity writes: its field where the value reads back from it inside the domain, the
// wider form in the same columns where it does not, and a refusal naming the quantity where neither does.
// The texts are what a Fortran write of the same descriptor gives.
TEST(Quantity, WrittenTakesTheFieldOrTheWiderFormOrRefuses) {
    const auto fin = qx::number_domain::finite();
    const struct {
        const char* descriptor;
        const char* wider;
        qx::number_domain domain;
        double value;
        const char* text;
    } cases[] = {
        {"f20.12", "es20.12e3", fin, 1.5, "      1.500000000000"},
        {"f20.12", "es20.12e3", fin, -4.25e5, "-425000.000000000000"},
        {"f20.12", "es20.12e3", fin, -4.25e6, "-4.250000000000E+006"},
        {"f20.12", "es20.12e3", fin, 1e9, " 1.000000000000E+009"},
        {"f20.12", "es20.12e3", fin, -1e300, "-1.000000000000E+300"},
        // zero reads back inside a finite domain: the field stands, as the restart has always written it
        {"f20.12", "es20.12e3", fin, -2.5e-300, "     -0.000000000000"},
        {"f20.12", "es20.12e3", qx::number_domain::positive(), 2.5e-14, " 2.500000000000E-014"},
        // a three-digit exponent loses its letter in e20.14: where a wider form is declared it is taken
        {"e20.14", "e22.14e3", fin, 1.5, "0.15000000000000E+01"},
        {"e20.14", "e22.14e3", fin, 1e-120, " 0.10000000000000E-119"},
        {"e20.14", "e22.14e3", fin, 2e200, " 0.20000000000000E+201"},
        {"e20.14", "", fin, 1e-120, "0.10000000000000-119"},
        {"f9.3", "", qx::number_domain::positive().below(180.0), 179.9994, "  179.999"},
        {"f8.4", "", qx::number_domain::positive(), 0.00005, "  0.0001"},
    };
    for (const auto& c : cases) {
        const qx::quantity q{"x", c.domain, c.descriptor, c.wider};
        EXPECT_EQ(q.written(c.value), c.text) << c.descriptor << " " << c.value;
        std::string line = "a=";
        q.write_to(line, c.value, "the file");
        EXPECT_EQ(line, "a=" + std::string(c.text));
    }
    const qx::quantity nppa{"nppa", qx::number_domain::count(12), "i6"};
    EXPECT_EQ(nppa.written(1082), "  1082");
    EXPECT_EQ(nppa.written(std::int64_t(999999)), "999999");

    const double big = std::numeric_limits<double>::max();
    const struct {
        qx::quantity q;
        double value;
        const char* message;
    } refused[] = {
        {{"radius", qx::number_domain::positive(), "f8.4"},
         1000.0,
         "out.ccf: radius \"1000\" is outside 5e-05 <= radius < 999.99995"},
        {{"radius", qx::number_domain::positive(), "f8.4"},
         4e-5,
         "out.ccf: radius \"4e-05\" is outside 5e-05 <= radius"},
        {{"cell angle", qx::number_domain::positive().below(180.0), "f9.3"},
         179.9996,
         "out.ccf: cell angle \"179.9996\" is outside 0.0005 <= cell angle < 179.9995"},
        {{"energy", qx::number_domain::finite(), "f20.12", "es20.12e3"},
         std::nan(""),
         "out.ccf: energy \"nan\" is not a finite number"},
        {{"nppa", qx::number_domain::count(12), "i6"},
         1e6,
         "out.ccf: nppa \"1000000\" is outside 12 <= nppa <= 999999"},
        {{"value", qx::number_domain::finite(), "f18.8", "es18.10e3"},
         -big,
         "out.ccf: value \"-1.7976931348623157e+308\" is outside -1.79769313485e+308 <= value"},
        {{"value", qx::number_domain::finite(), "f18.8", "es18.10e3"},
         big,
         "out.ccf: value \"1.7976931348623157e+308\" is outside value <= 1.79769313485e+308"},
        // a bound at the largest double is left out where the value lies on the other side
        {{"value", qx::number_domain::finite().at_most(10.0), "f18.8", "es18.10e3"},
         11.0,
         "out.ccf: value \"11\" is outside value <= 10"},
    };
    for (const auto& c : refused) {
        const std::string out = qx_test::stdout_of_stop([&] { (void)c.q.written(c.value, "out.ccf"); });
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
    }
}

// A domain without a bound is judged at the largest double as one bounded there: each form takes the
// same values either way, the rounding at that edge included.
TEST(Quantity, AnOpenDomainEndsWhereItsBoundAtTheLargestDoubleWould) {
    const double big = std::numeric_limits<double>::max();
    const qx::number_domain bounded = qx::number_domain::finite().narrowed_to_at_least(-big).at_most(big);
    const struct {
        const char* descriptor;
        const char* wider;
    } cases[] = {{"es18.10e3", ""},      {"es12.4e3", ""},      {"es20.12e3", ""},    {"e16.8e3", ""},
                 {"f18.8", "es18.10e3"}, {"f12.6", "es12.4e3"}, {"f5.2", "es23.15e3"}};
    for (const auto& c : cases) {
        const qx::quantity open{"v", qx::number_domain::finite(), c.descriptor, c.wider};
        const qx::quantity closed{"v", bounded, c.descriptor, c.wider};
        for (double edge : {big, 1.79769313485e308, 1.7976931348e308, 1.797693134e308, 1.7976931e308}) {
            for (double v : {edge, std::nextafter(edge, 0.0), std::nextafter(edge, big), -edge,
                             std::nextafter(-edge, 0.0), std::nextafter(-edge, -big)})
                EXPECT_EQ(open.accepted().holds(v), closed.accepted().holds(v))
                    << c.descriptor << " " << c.wider << " " << v;
        }
    }
}

// A declaration the interpreter or its own domain cannot carry stops at its first use, naming it.
TEST(Quantity, AFaultyDeclarationStopsAtItsFirstUse) {
    const struct {
        qx::quantity q;
        const char* message;
    } cases[] = {
        {{"label", qx::number_domain::finite(), "a8"}, "no written field \"(a8)\""},
        {{"x", qx::number_domain::finite(), "f3.4"}, "no written field \"(f3.4)\""},
        {{.name = "damping", .domain = qx::number_domain::non_negative(), .fallback = -0.3},
         "the declaration of damping: its default lies outside its domain"},
        {{"energy", qx::number_domain::finite(), "es20.12e3", "f20.12"},
         "the declaration of energy: its wider form f20.12 does not hold what es20.12e3 holds"},
    };
    for (const auto& c : cases) {
        const std::string out = qx_test::stdout_of_stop([&] { (void)c.q.accepted(); });
        EXPECT_NE(out.find(c.message), std::string::npos) << c.q.name << ": " << out;
    }
    const qx::quantity none{"threshold", qx::number_domain::finite()};
    EXPECT_NE(qx_test::stdout_of_stop([&] {
                  (void)none.default_value();
              }).find("the declaration of threshold: no default"),
              std::string::npos);
    EXPECT_NE(qx_test::stdout_of_stop([&] {
                  (void)none.written(1.0);
              }).find("the declaration of threshold: no descriptor to be written in"),
              std::string::npos);
}

// The walk over a family's declarations finds each fault a declaration can hide until a value reaches
// it: a default its domain refuses or its field cannot write, an edge whose written text reads back
// outside the domain (an i3 field read back by f-reading would not: the walk reads each text through the
// form it was written in, the field or the wider form).
TEST(Quantity, TheWalkOverAFamilyFindsEachFaultAndPassesSoundDeclarations) {
    using qx::number_domain;
    const qx::quantity sound[] = {
        {"radius", number_domain::positive(), "f8.4"},
        {.name = "start",
         .domain = number_domain::non_negative().at_most(100.0),
         .descriptor = "f20.12",
         .fallback = 0.3},
        {.name = "energy",
         .domain = number_domain::finite(),
         .descriptor = "f20.12",
         .wider = "es20.12e3",
         .fallback = 0.0},
        {.name = "nppa", .domain = number_domain::count(12), .descriptor = "i6", .fallback = 1082},
        {"allocate_nps", number_domain::integer(), "i21"},
        {"cell angle", number_domain::positive().below(180.0), "f9.3"},
        {"s exponent", number_domain::finite().narrowed_to_at_least(1e-200).at_most(4503599627370.496),
         "g18.11"},
        {"threshold", number_domain::finite()},
        // its default is written in the wider form, 24 columns, and must be read back in them: the
        // field's ten would take " 1.0000000" and find it below the bound
        {.name = "box size",
         .domain = number_domain::finite().narrowed_to_at_least(100.0),
         .descriptor = "f10.4",
         .wider = "es24.16e3",
         .fallback = 1.0e6},
        {"plot value", number_domain::finite(), "f18.8", "es18.10e3"},
    };
    const qx::quantity* const good[] = {&sound[0], &sound[1], &sound[2], &sound[3], &sound[4],
                                        &sound[5], &sound[6], &sound[7], &sound[8], &sound[9]};
    EXPECT_EQ(qx::declaration_faults(good), std::vector<std::string>{});

    const qx::quantity faulty[] = {
        {.name = "min", .domain = number_domain::non_negative(), .fallback = -0.1},
        {.name = "boxfac", .domain = number_domain::positive(), .descriptor = "f10.4", .fallback = 4e-5},
    };
    const qx::quantity* const bad[] = {&faulty[0], &faulty[1]};
    EXPECT_EQ(qx::declaration_faults(bad),
              (std::vector<std::string>{"min: its default lies outside its domain",
                                        "boxfac: its default is not written in its field f10.4"}));
}

// A bound setter narrows the domain it is given and never widens it.
TEST(NumberDomain, ABoundSetterOnlyNarrows) {
    using qx::number_domain;
    const struct {
        number_domain d;
        const char* text;
    } cases[] = {
        {number_domain::finite().narrowed_to_at_least(1.0).narrowed_to_at_least(0.5), "1 <= x"},
        {number_domain::finite().narrowed_to_at_least(0.5).narrowed_to_at_least(1.0), "1 <= x"},
        {number_domain::positive().narrowed_to_at_least(0.0), "0 < x"},
        {number_domain::non_negative().above(0.0), "0 < x"},
        {number_domain::count(12).narrowed_to_at_least(1.0), "12 <= x"},
        {number_domain::finite().at_most(5.0).at_most(7.0), "x <= 5"},
        {number_domain::finite().at_most(5.0).below(5.0), "x < 5"},
        {number_domain::finite().below(5.0).at_most(5.0), "x < 5"},
        {number_domain::finite().below(7.0).below(5.0), "x < 5"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.d.text("x"), c.text);
}

// A name made for a refusal is made only when the refusal is: as a text, a function object, or an item
// of a list by its index.
TEST(LazyText, MakesItsTextOnlyWhenAsked) {
    int made = 0;
    const auto make = [&] {
        ++made;
        return std::string("mo 3 a1");
    };
    const qx::lazy_text mo(make);
    EXPECT_EQ(made, 0);
    const auto coefficient = [](const void* ctx, std::size_t k) {
        return "coefficient " + std::to_string(k + 1) + " of " +
               static_cast<const qx::lazy_text*>(ctx)->str();
    };
    const qx::lazy_text item(coefficient, &mo, 16);
    EXPECT_EQ(made, 0);
    EXPECT_EQ(item.str(), "coefficient 17 of mo 3 a1");
    EXPECT_EQ(made, 1);
    EXPECT_EQ(qx::lazy_text("rmap").str(), "rmap");
    EXPECT_EQ(qx::lazy_text().str(), "");

    // a number of a list read in its domain costs no name; a refusal names it by its place
    double values[2] = {};
    std::string out = qx_test::stdout_of_stop([&] {
        const qx::fref refs[] = {
            qx::fref(values[0], qx::number_domain::finite(), qx::lazy_text(coefficient, &mo, 0), "$scfmo"),
            qx::fref(values[1], qx::number_domain::finite(), qx::lazy_text(coefficient, &mo, 1), "$scfmo")};
        qx::fortran_format::cached("(2d20.14)")
            .read(std::vector<std::string_view>{"0.10000000000000D+01                 NaN"}, refs);
    });
    EXPECT_NE(out.find("$scfmo, line \"0.10000000000000D+01                 NaN\": coefficient 2 of mo 3 a1 "
                       "\"NaN\" is not a finite number"),
              std::string::npos)
        << out;
    EXPECT_EQ(made, 2);
}

} // namespace

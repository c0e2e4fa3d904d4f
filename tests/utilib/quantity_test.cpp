#include "utilib/quantity.hpp"
#include "utilib/fortran_format.hpp"

#include "support/runtime.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

// What a field holds is what the writer writes without asterisks and what reads back as a value of the
// quantity: the declaration's bound and the writer must agree at every edge, or a value would pass the
// reader and come out of the writer as a field no reader takes back.
TEST(Quantity, TheAcceptedDomainIsWhatTheFieldWritesAndReadsBack) {
    const double big = std::numeric_limits<double>::max();
    const struct {
        const char* field;
        qx::number_domain domain;
        double value;
    } cases[] = {
        {"f8.4", qx::number_domain::positive(), 999.9999},  {"f8.4", qx::number_domain::positive(), 999.99996},
        {"f8.4", qx::number_domain::positive(), 1000.0},    {"f8.4", qx::number_domain::positive(), 0.0001},
        {"f8.4", qx::number_domain::positive(), 4e-320},    {"f8.4", qx::number_domain::positive(), 0.00004},
        {"f8.4", qx::number_domain::finite(), -99.9999},    {"f8.4", qx::number_domain::finite(), -100.0},
        {"f8.4", qx::number_domain::finite(), 0.0},         {"f10.4", qx::number_domain::finite(), 99999.9999},
        {"f10.4", qx::number_domain::finite(), 100000.0},   {"f10.4", qx::number_domain::finite(), -9999.9999},
        {"f10.4", qx::number_domain::finite(), -10000.0},   {"i3", qx::number_domain::count(0), 998.0},
        {"i3", qx::number_domain::count(0), 999.0},         {"i3", qx::number_domain::count(0), 1000.0},
        {"i3", qx::number_domain::integer(), -99.0},        {"i3", qx::number_domain::integer(), -100.0},
        {"d20.14", qx::number_domain::finite(), 9.9e98},    {"d20.14", qx::number_domain::finite(), 1e99},
        {"d20.14", qx::number_domain::finite(), big},       {"d20.14", qx::number_domain::finite(), -big},
        {"d20.14", qx::number_domain::finite(), 1e-99},     {"d20.14", qx::number_domain::positive(), 4e-320},
        {"d20.14", qx::number_domain::positive(), 1e-101},  {"es12.4e2", qx::number_domain::finite(), 1e98},
        {"es12.4e2", qx::number_domain::finite(), 1e100},   {"e16.8e3", qx::number_domain::finite(), big},
    };
    for (const auto& c : cases) {
        const qx::quantity q{"x", c.domain, c.field};
        const std::string fmt = "(" + std::string(c.field) + ")";
        std::string w = c.domain.whole ? qx::fstr(fmt, static_cast<std::int64_t>(c.value)) : qx::fstr(fmt, c.value);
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
            << c.field << " " << c.value << " written \"" << w << "\"";
    }
}

TEST(Quantity, ARefusalNamesTheQuantityAndTheBoundsItsFieldSets) {
    const qx::quantity radius{"radius", qx::number_domain::positive(), "f8.4"};
    EXPECT_EQ(radius.refusal(1000.0), "is outside 5e-05 <= radius < 999.99995");
    EXPECT_EQ(radius.refusal(2.0), "");
    EXPECT_EQ(radius.checked(1.5, "1.5", "radii.cosmo, line \"o 1.5\""), 1.5);
    const std::string out = qx_test::stdout_of_stop([&] { radius.checked(4e-320, "4e-320", "radii.cosmo, line \"o 4e-320\""); });
    EXPECT_NE(out.find("radii.cosmo, line \"o 4e-320\": radius \"4e-320\" is outside 5e-05 <= radius"), std::string::npos) << out;
    const qx::quantity free{"eps", qx::number_domain::finite().at_least(1.0)};
    EXPECT_EQ(free.refusal(1e308), "");
    EXPECT_EQ(free.refusal(0.5), "is outside 1 <= eps");
}

} // namespace

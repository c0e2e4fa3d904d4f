// The per-process lines of the SCF iteration: each energy label followed at column 40 by ": " and its
// value (g20.14, the increment and damping g20.4), the first-order end in the same layout, and the labels
// of the difference-density sizes.
#include <gtest/gtest.h>

#include "orvexlib/scf_common.hpp"

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace {

using qx::scf::process_density_rms_line;
using qx::scf::process_first_order_lines;
using qx::scf::process_pass_lines;

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> v;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        v.push_back(l);
    return v;
}

std::string rtrim(std::string s) {
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

// One line of the layout: label in columns 1-39, ": " in 40-41, the value in a field of 20 from 42.
void expect_energy_line(const std::string& line, const std::string& label, double value, double tol) {
    SCOPED_TRACE(line);
    ASSERT_EQ(line.size(), 61u);
    EXPECT_EQ(rtrim(line.substr(0, 39)), label);
    EXPECT_EQ(line.substr(39, 2), ": ");
    EXPECT_NEAR(std::stod(line.substr(41, 20)), value, tol);
}

TEST(ScfProcessOutput, EnergyLinesPutTheValueAfterColumnForty) {
    const double e = -75.961009275347, e1 = -123.04112376012, e2 = 37.885910733481;
    const auto first = lines_of(process_first_order_lines(e, e1, e2));
    ASSERT_EQ(first.size(), 3u);
    const auto pass = lines_of(process_pass_lines(4, e, e + 2.5e-5, e1, e2, 0.35));
    ASSERT_EQ(pass.size(), 5u);
    for (const auto* l : {&first, &pass}) {
        expect_energy_line((*l)[0], " total energy", e, 1e-12);
        expect_energy_line((*l)[1], " one-electron energy", e1, 1e-11);
        expect_energy_line((*l)[2], " two-electron energy", e2, 1e-12);
        // g20.14 of a number of two integer digits: 14 significant digits, then the blanks of the exponent
        EXPECT_EQ((*l)[0].substr(41, 20), "-75.961009275347    ");
    }
    // four significant digits of the increment (E(n) - E(n-1)) and of the damping
    expect_energy_line(pass[3], " energy increment", -2.5e-5, 1e-9);
    EXPECT_NE(pass[3].find("E-04"), std::string::npos) << pass[3];
    expect_energy_line(pass[4], " damping factor ttr", 0.35, 0.0);
}

TEST(ScfProcessOutput, FirstPassHasNoEnergyIncrement) {
    const auto pass = lines_of(process_pass_lines(1, -1.0, 0.0, -2.0, 1.0, 0.3));
    ASSERT_EQ(pass.size(), 4u);
    EXPECT_EQ(rtrim(pass[3].substr(0, 39)), " damping factor ttr");
}

TEST(ScfProcessOutput, BannerCarriesThePassNumber) {
    EXPECT_EQ(qx::scf::process_banner(7), "\n --------------------    7.ITERATION  --------------------\n");
}

// A 2 x 2 matrix [[3, 1], [1, 1]]: RMS over its four elements sqrt(12)/2.
TEST(ScfProcessOutput, DensitySizeLinesNameTheirSet) {
    const std::vector<double> m = {3.0, 1.0, 1.0, 1.0};
    const std::string value = " =0.173205E+01";
    const struct {
        long k, nshls;
        bool uhf;
        const char* label;
    } cases[] = {{1, 1, false, ""},
                 {1, 2, false, " (closed shell)"},
                 {2, 2, false, " (open shell 1)"},
                 {3, 3, false, " (open shell 2)"},
                 {12, 12, false, " (open shell *)"},
                 {1, 2, true, " (alpha+beta)"},
                 {2, 2, true, " (alpha-beta)"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(process_density_rms_line(m, 2, c.k, c.nshls, c.uhf),
                  std::string(" RMS of optimized differential CAO density matrix") + c.label + value + "\n");
    }
}

} // namespace

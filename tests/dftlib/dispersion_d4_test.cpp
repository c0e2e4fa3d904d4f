// The D4 driver on a recording double of the dftd4 library: option words, call order, what passes to
// the library, the zeroed gradient, the boxed titles and the energy lines.
#include "dftlib/dispersion_d4.hpp"
#include "support/fatal_capture.hpp"
#include "temp_control.hpp"
#include "utilib/quit.hpp"

#include <gtest/gtest.h>
#include <iostream>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace qx;
using i64 = std::int64_t;

// Runs the D4 driver d4_calculation against a backend double that logs its calls by name, checks
// arguments the driver hands over and returns fixed numbers. run() gives the driver a two-atom
// molecule and a temporary control file, captures stdout, and leaves the call log, energy,
// gradient and text in a d4_run for a test to compare. Because the returned numbers are constants,
// the expected printout, gradient and polarisabilities can be worked out by hand. The too-large
// case calls the driver directly so that the fatal stop can be caught, and the last test checks
// the title box by itself.
struct recording_dftd4 final : dftd4_backend {
    std::vector<std::string> calls;
    std::string func;
    std::vector<i64> at;
    // Trace depth seen from inside d4par; -1 remains if d4par was not reached.
    i64 depth_inside = -1;
    // Handed to the driver by d4init and used to size its work arrays: 7 gives the 7 and 49 = 7 *
    // 7 entries checked in d4. A test that sets another value and gets as far as d4 has to change
    // those literals too.
    i64 ndim = 7;
    void dftd4_header(bool verbose) override { calls.push_back(verbose ? "header(verbose)" : "header"); }
    void d4par(const std::string& f, d4_damping& p, i64 lmbd, i64 refq) override {
        calls.push_back("d4par");
        func = f;
        EXPECT_EQ(lmbd, 3);
        EXPECT_EQ(refq, 5);
        EXPECT_EQ(p.s6, -1.0); // the start values reach the library
        EXPECT_EQ(p.alp, 16);
        // p is both input and output: from here on the driver must use these values. The printout
        // rounds them to four decimals, so 2.02929367 appears as 2.0293.
        p.s6 = 1.0;
        p.s8 = 2.02929367;
        p.a1 = 0.40868035;
        p.a2 = 4.53807137;
        depth_inside = modtrace_depth();
    }
    void d4init(const d4_molecule& mol, double g_a, double g_c, i64, i64& ndim) override {
        calls.push_back("d4init");
        at = mol.at;
        EXPECT_EQ(mol.chrg, 0.0);
        EXPECT_EQ(g_a, 3.0);
        EXPECT_EQ(g_c, 2.0);
        ndim = this->ndim;
    }
    std::string lmbd2string(i64) override {
        calls.push_back("lmbd2string");
        return "Axilrod-Teller-Muto";
    }
    std::string refq2string(i64) override {
        calls.push_back("refq2string");
        return "EEQ";
    }
    void prd4ref(const d4_molecule&) override { calls.push_back("prd4ref"); }
    void dncoord_d4(const d4_molecule&, std::vector<double>& covcn, std::vector<double>& d) override {
        calls.push_back("dncoord_d4");
        // Three components for each ordered pair of covcn entries: two entries need 3 * 2 * 2 = 12
        // values.
        EXPECT_EQ(d.size(), 3 * covcn.size() * covcn.size());
    }
    void d4(const d4_molecule&, i64, double wf, double, double, const std::vector<double>&,
            std::vector<double>& gw, std::vector<double>& c6abns) override {
        calls.push_back("d4");
        EXPECT_EQ(wf, 6.0);
        EXPECT_EQ(gw.size(), 7u);
        EXPECT_EQ(c6abns.size(), 49u);
    }
    void new_charge_model_2019(const d4_molecule&) override { calls.push_back("new_charge_model_2019"); }
    void dncoord_erf(const d4_molecule&, std::vector<double>&, std::vector<double>&) override {
        calls.push_back("dncoord_erf");
    }
    void eeq_chrgeq(const d4_molecule& mol, const std::vector<double>&, const std::vector<double>&,
                    std::vector<double>&, double&, std::vector<double>&, std::vector<double>& dqdr) override {
        calls.push_back("eeq_chrgeq");
        const auto n = static_cast<std::size_t>(mol.n);
        EXPECT_EQ(dqdr.size(), 3 * n * (n + 1));
    }
    void mdisp(const d4_molecule&, i64, const std::vector<double>&, double, double,
               const std::vector<double>&, const std::vector<double>&, double&, double&, double&,
               std::vector<double>& aw, std::vector<double>&) override {
        calls.push_back("mdisp");
        // Each element gets its own index as value, so whatever the driver picks out of aw shows
        // which positions it read.
        for (std::size_t i = 0; i < aw.size(); ++i)
            aw[i] = static_cast<double>(i);
    }
    std::vector<double> alpha;
    void prmolc6(const d4_molecule&, double, double, double, const std::vector<double>&,
                 const std::vector<double>&, const std::vector<double>&,
                 const std::vector<double>& a) override {
        calls.push_back("prmolc6");
        alpha = a;
    }
    void edisp(const d4_molecule&, i64, const std::vector<double>&, const d4_damping& p, double, double,
               const std::vector<double>&, const std::vector<double>&, i64, double& e, double& e2,
               double& e3) override {
        calls.push_back("edisp");
        EXPECT_EQ(p.s6, 1.0); // the parameters d4par chose
        // The parts add up to the total, -0.0124 + 0.0000543211 = -0.0123456789, so the total and
        // the two verbose lines agree with each other.
        e = -0.0123456789;
        e2 = -0.0124;
        e3 = 0.0000543211;
    }
    void dispgrad(const d4_molecule&, i64, const std::vector<double>&, const d4_damping&, double, double,
                  double, const std::vector<double>&, i64, double* grad, double&,
                  const std::vector<double>&) override {
        calls.push_back("dispgrad");
        // Added, not assigned, so leftovers in the array show: starting from 7.0 an unzeroed array
        // would give 10 and 11 rather than 3 and 4. The two entries make the norm sqrt(9 + 16) =
        // 5.
        grad[0] += 3.0;
        grad[5] += 4.0;
    }
    void deallocate_chrg() override { calls.push_back("deallocate_chrg"); }
};

// Results of one driver run. The gradient and energy start at values the double does not return,
// so an untouched or added-to result can be told from a written one.
struct d4_run {
    recording_dftd4 lib;
    std::vector<double> grad = std::vector<double>(6, 7.0);
    double energy = 1.0;
    std::string out;
};

// Runs the driver once and fills r. Pass an empty dft to get a control file without a functional.
void run(d4_run& r, const std::string& options, const std::string& dft = "$dft\n   functional b3-lyp\n") {
    const std::vector<double> xyz = {0, 0, 0, 0, 0, 2.5};
    // The second atom keeps its h symbol but has no charge, which shows that the atomic number
    // comes from the charge and not from the symbol.
    const std::vector<double> charge = {8.0, 0.0};
    const std::vector<std::string> symbols = {"o       ", "h       "};
    double celldev[9] = {}, cell[9] = {};
    // Compared again after the call, so a driver path that enters a trace level without leaving it
    // fails here.
    const i64 depth = modtrace_depth();
    testing::internal::CaptureStdout();
    const qx::test::temp_control control(dft);
    d4_calculation(2, xyz.data(), charge.data(), symbols, options, r.energy, r.grad.data(), celldev,
                   control.file, false, cell, mpiparam{}, std::cout, r.lib);
    r.out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(modtrace_depth(), depth);
}

// The library calls between the setup and the energy, in the order the driver must keep; the print
// and molpol options add calls around them but not among them.
const std::vector<std::string> core_calls = {"dncoord_d4", "d4", "new_charge_model_2019", "dncoord_erf",
                                             "eeq_chrgeq"};

std::vector<std::string> joined(std::vector<std::vector<std::string>> parts) {
    std::vector<std::string> v;
    for (auto& p : parts)
        v.insert(v.end(), p.begin(), p.end());
    return v;
}

TEST(D4Calculation, PlainRunCallOrderAndPrintout) {
    d4_run r;
    run(r, "");
    EXPECT_EQ(r.lib.calls, joined({{"header", "d4par", "d4init", "lmbd2string", "refq2string", "prd4ref"},
                                   core_calls,
                                   {"edisp", "deallocate_chrg"}}));
    EXPECT_EQ(r.energy, -0.0123456789);
    EXPECT_EQ(r.grad, std::vector<double>(6, 7.0)); // no "grad": untouched
    EXPECT_EQ(r.lib.func, "b3-lyp");                // the functional of $dft
    EXPECT_EQ(r.lib.at, (std::vector<i64>{8, 0}));  // an atom without a nucleus enters with Z = 0
    EXPECT_EQ(r.lib.depth_inside, modtrace_depth() + 1);
    const std::string rule = std::string(11, ' ') + std::string(49, '-') + "\n";
    // The title has 17 characters, so a width of 49 leaves 32 blanks, 16 on each side. The energy
    // is printed in kcal and atomic units: -0.0123456789 times about 627.51 gives -7.7470.
    const std::string expected = rule + "          |" + std::string(16, ' ') + "Calculation Setup" +
                                 std::string(16, ' ') + "|\n" + rule +
                                 "   charge               :      0\n"
                                 "   non-additivity corr. : Axilrod-Teller-Muto\n"
                                 "   charge model         : EEQ\n"
                                 "   damping parameters\n"
                                 "   s6                   :     1.0000\n"
                                 "   s8                   :     2.0293\n"
                                 "   a1                   :     0.4087\n"
                                 "   a2                   :     4.5381\n"
                                 "\n" +
                                 std::string(72, '=') + "\n" +
                                 " Edisp  /kcal,au:    -7.7470  -0.0123456789\n" + std::string(72, '=') +
                                 "\n";
    EXPECT_EQ(r.out, expected);
}

TEST(D4Calculation, WithoutAFunctionalTheNameIsHf) {
    d4_run r;
    run(r, "noprint", "");
    EXPECT_EQ(r.lib.func, "hf");
    // the functional lookup reports the missing group itself; noprint silences only the driver
    EXPECT_NE(r.out.find(">>> data block $dft is missing ! <<<"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Calculation Setup"), std::string::npos);
}

TEST(D4Calculation, OptionWords) {
    {
        d4_run r; // noprint wins over verbose: nothing printed, the energy still returned
        run(r, "noprint verbose molpol");
        EXPECT_EQ(r.out, "");
        // Compared with the plain run, the header, both string lookups and prd4ref are gone, so
        // they serve the printout; molpol's mdisp and prmolc6 are dropped as well.
        EXPECT_EQ(r.lib.calls, joined({{"d4par", "d4init"}, core_calls, {"edisp", "deallocate_chrg"}}));
        EXPECT_EQ(r.energy, -0.0123456789);
    }
    {
        d4_run r; // molpol: molecular C6 and the static polarisabilities aw(1, i)
        run(r, "molpol");
        EXPECT_EQ(r.lib.calls, joined({{"header", "d4par", "d4init", "lmbd2string", "refq2string", "prd4ref"},
                                       core_calls,
                                       {"mdisp", "prmolc6", "edisp", "deallocate_chrg"}}));
        // mdisp filled aw with indices, so 0 and 23 are the first entries of two columns of 23.
        EXPECT_EQ(r.lib.alpha, (std::vector<double>{0.0, 23.0}));
    }
    {
        d4_run r; // a word containing "grad": zeroed, then filled by the library; no norm without verbose
        // The word is matched by substring, so even a leading "no" does not switch the gradient
        // off.
        run(r, "nogradients");
        EXPECT_EQ(r.grad, (std::vector<double>{3, 0, 0, 0, 0, 4}));
        // Second from the end: the gradient comes after the energy and before deallocate_chrg ends
        // the run.
        EXPECT_EQ(r.lib.calls.end()[-2], "dispgrad");
        EXPECT_EQ(r.out.find("|Gdisp|"), std::string::npos);
    }
    {
        d4_run r; // verbose: the settings, s10/s9, the energy parts, the gradient norm and the boxes
        run(r, "verbose grad");
        EXPECT_EQ(r.lib.calls.front(), "header(verbose)");
        // The double leaves s10 and s9 alone, so 0.0000 and 1.0000 are the values they had before
        // d4par. Ed(2) and Ed(n) show e2 and e3 from edisp.
        for (const char* line :
             {"   weighting factor     :    6.0\n", "   q-scale height       :    3.0\n",
              "   q-scale steepness    :    2.0\n", "   s10                  :     0.0000\n",
              "   s9                   :     1.0000\n", " Ed(2)  /kcal,au:    -7.7811  -0.0124000000\n",
              " Ed(n)  /kcal,au:     0.0341   0.0000543211\n",
              " |Gdisp| =                       5.0000000000\n"}) {
            EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
        }
        const std::string energy_box = "          |" + std::string(10, ' ') +
                                       "Dispersion Energy Calculation" + std::string(10, ' ') + "|\n";
        const std::string grad_box = "          |" + std::string(9, ' ') + "Dispersion Gradient Calculation" +
                                     std::string(9, ' ') + "|\n";
        EXPECT_NE(r.out.find(energy_box), std::string::npos);
        EXPECT_NE(r.out.find(grad_box), std::string::npos);
        EXPECT_LT(r.out.find(energy_box), r.out.find(grad_box));
        EXPECT_NE(r.out.find(std::string(72, '-') + "\n"), std::string::npos);
    }
}

TEST(D4Calculation, WorkArraysTooLargeStopTheRun) {
    d4_run r;
    // A double takes 8 bytes, so even one array of ndim doubles would need 2^61 * 8 = 2^64 bytes,
    // one more than a 64-bit size can express. Multiplied out in 64 bits that wraps to 0, so the
    // size has to be refused before then.
    r.lib.ndim = i64(1) << 61; // more reference systems than any array can hold
    const std::vector<double> xyz = {0, 0, 0, 0, 0, 2.5}, charge = {8.0, 1.0};
    const std::vector<std::string> symbols = {"o       ", "h       "};
    double celldev[9] = {}, cell[9] = {};
    const qx::test::temp_control control("$dft\n   functional b3-lyp\n");
    EXPECT_EQ(qxtest::fatal_text([&] {
                  d4_calculation(2, xyz.data(), charge.data(), symbols, "noprint", r.energy, r.grad.data(),
                                 celldev, control.file, false, cell, mpiparam{}, std::cout, r.lib);
              }),
              "Memory allocation failed");
    EXPECT_EQ(std::find(r.lib.calls.begin(), r.lib.calls.end(), "dncoord_d4"), r.lib.calls.end());
}

TEST(D4Calculation, GenericHeaderCentresTheTitle) {
    // Blanks are split evenly, and an odd one goes to the right: "ab" leaves 49 - 2 = 47, so 23
    // before and 24 after.
    const std::pair<const char*, std::pair<int, int>> cases[] = {
        {"Calculation Setup", {16, 16}}, {"Dispersion Energy Calculation", {10, 10}}, {"ab", {23, 24}}};
    for (const auto& [text, blanks] : cases) {
        std::ostringstream o;
        generic_header(o, text, 49, 10);
        const std::string rule = std::string(11, ' ') + std::string(49, '-') + "\n";
        EXPECT_EQ(o.str(), rule + std::string(10, ' ') + "|" + std::string(blanks.first, ' ') + text +
                               std::string(blanks.second, ' ') + "|\n" + rule);
    }
}

} // namespace

// Numbers of the DFT, grid, dispersion and relativistic input that no calculation can use: NaN, infinity,
// a word that overflows, a value outside what the quantity can be, a size beyond any memory. Each is
// refused where it is read (or where the size it drives is first known), with the group, the line and
// the value, a non-zero exit and the input files as they were; a word that is no integer in an integer
// field keeps the reader's warning and the field's default.
#include <gtest/gtest.h>

#include "number_rows.hpp"

#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace number_rows;

// Water's Kohn-Sham SCF in the SCF harness with the given $dft lines.
std::function<void(const fs::path&)> dft_water(const std::string& lines, const std::string& extra = "") {
    return scf_water("$dft\n" + lines + extra);
}

// A Kohn-Sham run from the core start in the SCF harness with a basis of tests/data/dft_grid.
std::function<void(const fs::path&)> aug_run(const std::string& coord, const std::string& atoms,
                                             const std::string& groups, const std::string& basis,
                                             const std::string& dft) {
    return [=](const fs::path& d) {
        fs::copy_file(fs::path(QX_SOURCE_DIR) / "tests" / "data" / "dft_grid" / basis, d / "basis");
        std::ofstream(d / "coord") << coord;
        std::ofstream(d / "control") << "$title\ngrid\n$coord file=coord\n$atoms\n" << atoms << "$basis file=basis\n"
                                     << groups << "$scfconv 10\n$denconv 1e-8\n$dft\n" << dft << "$end\n";
    };
}

// '$dft in control, line "<line>": <field> "<word>" <what>'
std::string dft_refusal(const std::string& line, const std::string& field, const std::string& word,
                        const std::string& what) {
    return "$dft in control, line \"" + line + "\": " + field + " \"" + word + "\" " + what;
}

std::vector<number_row> grid_rows() {
    const std::string not_finite = "is not a finite number";
    const auto refused = [&](const std::string& name, const std::string& field, const std::string& word,
                             const std::string& what) {
        const std::string line = field + " " + word;
        return number_row{name, QX_SCF_HARNESS, dft_water(" " + line + "\n"), {dft_refusal(line, field, word, what)}};
    };
    std::vector<number_row> rows = {
        // a grid of no points before, every pass "Exc = 0 N = 0", then an abort or a segmentation fault
        refused("rmap_nan", "rmap", "nan", not_finite),
        refused("rmap_inf", "rmap", "inf", not_finite),
        refused("rmap_overflow", "rmap", "1e999", not_finite),
        // "no grid for o" late in the driver before
        refused("rmap_zero", "rmap", "0", "is outside 0 < rmap"),
        refused("rmap_negative", "rmap", "-1", "is outside 0 < rmap"),
        refused("symblock1_nan", "symblock1", "nan", not_finite),
        refused("symblock2_inf", "symblock2", "inf", not_finite),
        // thresholds 10^-k: k = -400 made every point negligible (Exc = 0, N = 0, exit 0), k = 400 a
        // threshold of zero
        refused("thresh_negative", "thresh", "-400", "is outside 1 <= thresh <= 307"),
        refused("thresh_zero", "thresh", "0", "is outside 1 <= thresh <= 307"),
        refused("thresh_huge", "thresh", "400", "is outside 1 <= thresh <= 307"),
        refused("dgrenze_negative", "dgrenze", "-2", "is outside 1 <= dgrenze <= 307"),
        refused("qgrenze_huge", "qgrenze", "4611686018427387904", "is outside 1 <= qgrenze <= 307"),
        refused("fgrenze_zero", "fgrenze", "0", "is outside 1 <= fgrenze <= 307"),
        refused("sgrenze_negative", "sgrenze", "-5", "is outside 1 <= sgrenze <= 307"),
        refused("fcut_huge", "fcut", "1000", "is outside 1 <= fcut <= 307"),
        // the ordering of the points divided by it: an abort
        refused("thresdist_zero", "thresdist", "0", "is outside 1 <= thresdist"),
        refused("thresdist_negative", "thresdist", "-5", "is outside 1 <= thresdist"),
        // sizes: an uncaught length error and a bare "out of memory" before
        {"batchsize_huge", QX_SCF_HARNESS, dft_water(" batchsize 4611686018427387904\n"),
         {"$dft in control, line \"batchsize 4611686018427387904\": batchsize 4611686018427387904 would take",
          "of memory, more than the"}},
        {"radsize_huge", QX_SCF_HARNESS, dft_water(" radsize 1000000000\n"),
         {"$dft in control, line \"radsize 1000000000\": radsize 1000000000 would take", "of memory, more than the"}},
        // small enough for the reader's least cost, too large for the grid of water's two grid atoms
        {"radsize_grid_too_large", QX_SCF_HARNESS, dft_water(" radsize 1000000\n"),
         {"$dft radsize 1000000: the integration grid of 2 atoms of up to", "of memory, more than the"}},
        // the stop of an atom whose scaled radius leaves no grid stays, and says what scaled it
        {"rmap_too_small", QX_SCF_HARNESS, dft_water(" rmap 0.1\n"),
         {"no grid for o", "rmap 0.1 scales the radial grid of o to", "- not above 0.2", "fatal error in grinp."}},
        {"own_weight_nan", QX_SCF_HARNESS, dft_water(" functional b3-lyp_own nan 0.8\n"),
         {dft_refusal("functional b3-lyp_own nan 0.8", "A", "nan", not_finite)}},
        // an infinite exchange-correlation energy, NaN energies and a late "too many iterations in tqli"
        {"own_weight_huge", QX_SCF_HARNESS, dft_water(" functional b3-lyp_own 1e308 0.72\n"),
         {"A \"1e308\" is outside -100 <= A <= 100"}},
        {"own_weight_inf", QX_SCF_HARNESS, dft_water(" functional b3-lyp_own 0.2 inf\n"),
         {dft_refusal("functional b3-lyp_own 0.2 inf", "B", "inf", not_finite)}},
        // wrapped round to libxc functional 1 (Slater exchange) and ran it, exit 0
        {"libxc_identifier_wraps", QX_SCF_HARNESS, dft_water(" functional libxc 4294967297\n"),
         {"$dft, the functional text \"libxc 4294967297\": libxc identifier \"4294967297\" is outside 1 <= "
          "libxc identifier <= 2147483647"}},
        // the same reader in orvex, on the shipped water
        {"orvex_rmap_nan", QX_ORVEX, water("control", "$end", "$dft\n rmap nan\n$end"),
         {dft_refusal("rmap nan", "rmap", "nan", not_finite)}},
    };
    // A word that is no integer in an integer field: the word reader's warning, the default, exit 0.
    for (const auto& [name, line] : std::vector<std::pair<std::string, std::string>>{
             {"thresh_word_nan", "thresh nan"}, {"nkk_word_inf", "nkk inf"}, {"radsize_word_overflow", "radsize 1e999"},
             {"batchsize_word_real", "batchsize 2.5"}}) {
        const std::string word = line.substr(line.find(' ') + 1);
        rows.push_back({name, QX_SCF_HARNESS, dft_water(" " + line + "\n"),
                        {"WARNING : <rdebbs> could not read properly from string " + word, "orvex ended normally"},
                        {},
                        false});
    }
    return rows;
}

std::vector<number_row> dispersion_and_relativity_rows() {
    return {
        // a negative global scaling turned the dispersion attraction round, exit 0
        {"disp_s6_negative", QX_SCF_HARNESS, dft_water(" functional b-p\n", "$disp -5\n"),
         {"$disp in the control file: s6 \"-5\" is outside 0 <= s6"}},
        {"vdwx_s6_negative", QX_SCF_HARNESS, dft_water(" functional b-p\n", "$vdwx -0.5\n"),
         {"$vdwx in the control file: s6 \"-0.5\" is outside 0 <= s6"}},
        // the correction overflowed to -Infinity and the SCF ended on it, exit 2; at 1e20 the energies
        // printed as asterisks
        {"disp_s6_overflowing", QX_SCF_HARNESS, dft_water(" functional b-p\n", "$disp 1e308\n"),
         {"$disp in the control file: s6 \"1e+308\" is outside 0 <= s6 <= 1000000"}},
        {"olddisp_s6_huge", QX_SCF_HARNESS, dft_water(" functional b-p\n", "$olddisp 1e20\n"),
         {"$olddisp in the control file: s6 \"1e+20\" is outside 0 <= s6 <= 1000000"}},
        // an uncaught length error, then a bare allocation failure
        {"rdkh_order_huge", QX_SCF_HARNESS, scf_water("$rdkh 4611686018427387904\n"),
         {"$rdkh order 4611686018427387904: the DKH terms of 4611686018427387904 orders of", "of memory, more than the"}},
        {"rdkh_order_large", QX_SCF_HARNESS, scf_water("$rdkh 100000000\n"),
         {"$rdkh order 100000000: the DKH terms of 100000000 orders of", "of memory, more than the"}},
    };
}

// Settings inside their domains whose grid does not hold the molecule: the run converged to a wrong
// energy with exit 0 before (rmap 1e10: N = 0, -67.278 Eh; thresh 1: -72.36 Eh; thresh 3: N = 9.71 on the
// final grid). A grid that holds less than a tenth of the electrons stops at its first pass (rmap 1e10 and
// far beyond hold none); the others stop on the converged density's count on the final grid, after a
// warning at the first pass that parts.
std::vector<number_row> electron_count_rows() {
    const auto off = [](const std::string& name, const std::string& lines, const std::string& grid,
                        const std::string& setting, std::vector<std::string> more = {}) {
        std::vector<std::string> texts = {"the " + grid + " integrates the density to N = ",
                                          "electrons, the density holds 10 ", setting};
        texts.insert(texts.end(), more.begin(), more.end());
        return number_row{name, QX_SCF_HARNESS, dft_water(" functional b-p\n" + lines), texts};
    };
    const std::string final_grid = "integration grid of the final energy";
    return {
        off("rmap_far_out", " rmap 1e10\n", "small grid of the iterations", "rmap 1e+10"),
        off("rmap_largest_double", " rmap 1.7976931348623157e308\n", "small grid of the iterations",
            "rmap 1.79769e+308", {"N = 0 electrons"}),
        off("thresh_crude", " thresh 1\n", final_grid, "dgrenze 0.1 ",
            {"WARNING : in this pass the small grid of the iterations integrates the density to N = 4.8952"}),
        off("thresh_crude_final_grid", " thresh 3\n", final_grid, "dgrenze 0.001 "),
        off("rmap_far_out_one_grid", " gridsize 3\n rmap 1000\n", final_grid, "gridsize 3, radsize 3",
            {"WARNING : in this pass the integration grid integrates the density to N = 9.7043"}),
        // the two settings that made a Lobatto grid are named with the rest
        off("lobatto_poles_only", " gridsize 9\n ntheta 2\n nphi 1\n", "integration grid",
            "gridsize 9, radsize 3, ntheta 2, nphi 1, rmap 1"),
        // Below the stop: grids that lose a measurable part of the energy ended with exit 0 and no word
        // (water 11.2 mEh, Li 9.4 mEh off); now they warn with both counts and the grid, and end as before.
        {"final_grid_parts_water_aug_rmap", QX_SCF_HARNESS,
         aug_run("$coord\n 0.0 0.0 -0.124 o\n 0.0 -1.430 0.984 h\n 0.0 1.430 0.984 h\n$end\n",
                 "o  1    basis=o aug-cc-pVDZ\nh  2,3    basis=h aug-cc-pVDZ\n",
                 "$symmetry c2v\n$scfmo none\n$closed shells\n a1  1-3  ( 2 )\n b1  1  ( 2 )\n b2  1  ( 2 )\n",
                 "anion_basis", " functional pbe\n rmap 0.3\n"),
         {" WARNING : the " + final_grid + " integrates the density to N = 9.900",
          "electrons, the density holds 10 (more than 0.07 apart): the grid of $dft gridsize m3, radsize 3, rmap 0.3,",
          "orvex ended normally"},
         {},
         false},
        {"final_grid_parts_li_aug_uks_rmap", QX_SCF_HARNESS,
         aug_run("$coord\n 0.0 0.0 0.0 li\n$end\n", "li 1    basis=li aug-cc-pVDZ\n",
                 "$symmetry c1\n$uhf\n$uhfmo_alpha none\n$uhfmo_beta none\n$alpha shells\n a  1-2  ( 1 )\n"
                 "$beta shells\n a  1  ( 1 )\n",
                 "warning_basis", " functional pbe\n rmap 0.25\n"),
         {" WARNING : the " + final_grid + " integrates the density to N = 2.900",
          "electrons, the density holds 3 (more than 0.07 apart): the grid of $dft gridsize m3, radsize 3, rmap 0.25,",
          "orvex ended normally"},
         {},
         false},
        // the grid test built a grid for every hundredth up to rhostop: it never ended
        {"rhostop_huge", QX_SCF_HARNESS, dft_water(" functional b-p\n rhostart 1\n rhostop 4611686018427387904\n"),
         {dft_refusal("rhostop 4611686018427387904", "rhostop", "4611686018427387904", "is outside 1 <= rhostop <= 1000")}},
        {"rhostop_past_the_range", QX_SCF_HARNESS, dft_water(" functional b-p\n rhostop 1051\n rhostart 51\n"),
         {dft_refusal("rhostop 1051", "rhostop", "1051", "is outside 1 <= rhostop <= 1050")}},
        // an order that fits the memory but runs for minutes (order 20 is converged)
        {"rdkh_order_slow", QX_SCF_HARNESS, scf_water("$rdkh 3000\n"),
         {"$rdkh order 3000: the DKH terms of 3000 orders of", "more than a minute"}},
    };
}

// The parameters of a local or custom hybrid: each in the field its functional's box prints it in (a
// value beyond it printed asterisks there, and near the largest double the SCF ended late on NaN energies
// and infinite residuals); the edges of the weights run.
std::vector<number_row> hybrid_rows() {
    const auto local = [](const std::string& hyb, const std::string& lmf) {
        return dft_water("   functional local-hybrid\n   hybparams " + hyb + "\n   lmf " + lmf + "\n   gridsize 1\n");
    };
    const auto refused = [](const std::string& name, std::function<void(const fs::path&)> make,
                            const std::string& key, const std::string& text, const std::string& field,
                            const std::string& word, const std::string& domain) {
        return number_row{name, QX_SCF_HARNESS, std::move(make),
                          {"$dft, the " + key + " text \"" + text + "\": " + field + " \"" + word + "\" is outside " + domain}};
    };
    return {
        refused("lochyb_lmf_t_beyond_its_field", local("x pbe c pbe", "t-lmf 10"), "lmf", "t-lmf 10",
                "t-lmf parameter", "10", "-0.9995 < t-lmf parameter < 9.9995"),
        refused("lochyb_lmf_c_largest_double", local("x pbe c pbe", "c-lmf 1.7976931348623157e308"), "lmf",
                "c-lmf 1.7976931348623157e308", "c-lmf parameter", "1.7976931348623157e308",
                "-0.9995 < c-lmf parameter < 9.9995"),
        refused("lochyb_lmf_g_huge", local("x pbe c pbe", "g-lmf 1e300 0 0 0 0"), "lmf", "g-lmf 1e300 0 0 0 0",
                "g-lmf parameter", "1e300", "-99.9999995 < g-lmf parameter < 999.9999995"),
        refused("lochyb_nlx_above_one", local("x pbe c pbe nlx 1.2", "c-lmf 0.25"), "hybparams", "x pbe c pbe nlx 1.2",
                "nlx", "1.2", "0 <= nlx <= 1"),
        refused("lochyb_nlc_huge", local("x pbe c pbe nlc -1e300", "c-lmf 0.25"), "hybparams",
                "x pbe c pbe nlc -1e300", "nlc", "-1e300", "0 <= nlc <= 1"),
        refused("hybrid_hfx_huge", dft_water("   functional hybrid\n   hybparams x pbe c pbe hfx 1e300\n"), "hybparams",
                "x pbe c pbe hfx 1e300", "hfx", "1e300", "-1 <= hfx <= 1"),
        {"lochyb_weights_at_their_edges", QX_SCF_HARNESS, local("x pbe c pbe nlx 1 nlc 0", "t-lmf 0.48"),
         {" |                  a = 0.480", "orvex ended normally"}, {}, false},
    };
}

std::vector<number_row> all_rows() {
    std::vector<number_row> rows;
    for (auto section : {grid_rows, dispersion_and_relativity_rows, electron_count_rows, hybrid_rows})
        for (auto& r : section())
            rows.push_back(std::move(r));
    return rows;
}

class DftNumbers : public testing::TestWithParam<number_row> {
  protected:
    program_test::run_dirs dirs{"qx_dftnumbers_"};
};

TEST_P(DftNumbers, AreRefusedWhereTheyAreRead) {
    check_row(GetParam(), dirs.fresh());
}

INSTANTIATE_TEST_SUITE_P(Readers, DftNumbers, testing::ValuesIn(all_rows()),
                         [](const testing::TestParamInfo<number_row>& p) { return p.param.name; });

} // namespace

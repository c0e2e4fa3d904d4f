// Numbers of orvex's property requests ($moments, $pointval, $esp_fit and the radii it uses) that no
// analysis can use, each refused where it is read with the group, the line and the value, a non-zero exit
// and the control file as it was (the moments' result groups included: the requests are read before the
// first of them is written); and the second guard: a result that is not finite where a result group is
// written stops the run naming the quantity (the plot files' guard is tested beside their writer).
#include <gtest/gtest.h>

#include "number_rows.hpp"

#include <string>
#include <vector>

namespace {

using namespace number_rows;

// The water example with groups before its $end.
std::function<void(const fs::path&)> water_with(const std::string& groups) {
    return water("control", "$end", groups + "$end");
}

const std::string not_finite = "is not a finite number";

std::vector<number_row> moment_rows() {
    return {
        {"moments_point_nan", QX_ORVEX, water_with("$moments 1\n point nan 0 0\n"),
         {"$moments in control", "line \"point nan 0 0\"", "point x \"nan\" " + not_finite}},
        {"moments_point_inf", QX_ORVEX, water_with("$moments 1\n point 0 inf 0\n"),
         {"$moments in control", "line \"point 0 inf 0\"", "point y \"inf\" " + not_finite}},
        {"moments_point_overflow", QX_ORVEX, water_with("$moments 1\n point=0.0,0.0,1e999\n"),
         {"$moments in control", "line \"point=0.0,0.0,1e999\"", "point z \"1e999\" " + not_finite}},
        {"moments_order_negative", QX_ORVEX, water_with("$moments -1\n"),
         {"$moments in control", "line \"$moments -1\"", "order \"-1\" is outside 0 <= order"}},
        // beyond any table: the table's own limit, not an order that wraps round to nothing
        {"moments_order_huge", QX_ORVEX, water_with("$moments 9223372036854775807\n"),
         {"Error in mkdipo: mxmom>ndilmx"}},
        // an integer field meeting a word that is no integer: the reader's warning and order 3
        {"moments_order_nan_warns", QX_ORVEX, water_with("$moments nan\n"),
         {"input variable is not integer", "octopole moment"}, {}, false},
        // finite, but too far out for the moments to be numbers: the result group refuses them
        {"moments_point_far_guard", QX_ORVEX, water_with("$moments 2\n point 1e200 0 0\n"),
         {"$charge in control: charge \"NaN\" " + not_finite}},
    };
}

std::vector<number_row> pointval_rows() {
    const auto plane = [](const std::string& commands) {
        return water_with("$pointval geo=plane\n" + commands + " grid1 points 5\n grid2 points 5\n");
    };
    return {
        {"pointval_origin_nan", QX_ORVEX, plane(" origin nan 0 0\n"),
         {"$pointval in control", "line \"origin nan 0 0\"", "origin x \"nan\" " + not_finite}},
        {"pointval_origin_overflow", QX_ORVEX, plane(" origin 0 1e999 0\n"),
         {"line \"origin 0 1e999 0\"", "origin y \"1e999\" " + not_finite}},
        {"pointval_vector_inf", QX_ORVEX, plane(" grid1 vector inf 0 0\n"),
         {"line \"grid1 vector inf 0 0\"", "vector x \"inf\" " + not_finite}},
        {"pointval_range_nan", QX_ORVEX, plane(" grid1 range nan 2\n"),
         {"line \"grid1 range nan 2\"", "start \"nan\" " + not_finite}},
        {"pointval_range_too_wide", QX_ORVEX, plane(" grid1 range -1e308 1e308\n"),
         {"$pointval in control, line \"$pointval geo=plane\"", "the grid reaches beyond the finite numbers"}},
        // a grid the printout cannot show is refused before $charge and $dipole are written
        {"pointval_range_too_wide_for_its_printout", QX_ORVEX,
         water_with("$pointval geo=line\n grid1 range -1 2e9\n grid1 points 5\n"),
         {"$pointval in control, line \"$pointval geo=line\"",
          "the grid's grid1 end 2e+09 (bohr) is outside -99999999.999995 < grid1 end < 999999999.999995, what the "
          "printout of the grid shows"}},
        {"pointval_origin_beyond_its_printout", QX_ORVEX, plane(" origin 0 4611686018427387904 0\n"),
         {"the grid's origin y 4.61168602e+18 (bohr) is outside"}},
        // a point list is not shown by coordinates: a point far off runs, written in the exponent form
        {"pointval_point_far_off_runs", QX_ORVEX, water_with("$pointval fmt=xyz geo=point\n 0 0 1\n 2e9 0 0\n"),
         {"calculation at      2 points"}, {}, false},
        {"pointval_points_zero", QX_ORVEX, water_with("$pointval geo=line\n grid1 points 0\n"),
         {"line \"grid1 points 0\"", "points \"0\" is outside 1 <= points"}},
        {"pointval_points_huge", QX_ORVEX, water_with("$pointval geo=line\n grid1 points 4611686018427387904\n"),
         {"$pointval: a grid of 4611686018427387904*1*1 points would take", "of memory"}},
        {"pointval_rotate_nan", QX_ORVEX, plane(" rotate nan 3\n"),
         {"line \"rotate nan 3\"", "angle \"nan\" " + not_finite}},
        {"pointval_rotate_axis", QX_ORVEX, plane(" rotate 90 7\n"),
         {"line \"rotate 90 7\"", "axis \"7\" is outside 1 <= axis <= 3"}},
        {"pointval_point_nan", QX_ORVEX, water_with("$pointval geo=point\n 0 nan 0\n 1 0 0\n"),
         {"$pointval in control", "line \"0 nan 0\"", "y \"nan\" " + not_finite}},
        {"pointval_scale_nan", QX_ORVEX, water_with("$pointval geo=point scale nan\n 0 0 1\n"),
         {"line \"$pointval geo=point scale nan\"", "scale \"nan\" " + not_finite}},
        {"pointval_minco_inf", QX_ORVEX, water_with("$pointval mo 5 minco inf geo=point\n 0 0 1\n"),
         {"line \"$pointval mo 5 minco inf geo=point\"", "minco \"inf\" " + not_finite}},
        {"pointval_integrate_radius_negative", QX_ORVEX, water_with("$pointval integrate 0 0 0 -5 1e-6 quick\n"),
         {"line \"$pointval integrate 0 0 0 -5 1e-6 quick\"", "radius \"-5\" is outside 0 < radius"}},
        {"pointval_integrate_overflow", QX_ORVEX, water_with("$pointval integrate 0 0 0 5 1e999 quick\n"),
         {"threshold \"1e999\" " + not_finite}},
        // an orbital the run does not have: refused before the moments are written into control
        {"pointval_mo_beyond_the_orbitals", QX_ORVEX, water_with("$pointval mo 25\n"),
         {"$pointval: orbital 25 after \"mo\" lies outside the range 1 to 24"}},
        {"pointval_cso_beyond_the_orbitals", QX_ORVEX, water_with("$pointval cso 1,30\n"),
         {"$pointval: orbital 30 after \"cso\" lies outside the range 1 to 24"}},
        // the minimal basis of the natural atomic orbitals a plot of them is made over
        {"pointval_nao_nbonmb_negative", QX_ORVEX, water_with("$pointval nao 1 geo=point\n 0 0 1\n$nbonmb\no  s:-1\n"),
         {"$nbonmb in control, line \"o  s:-1\"", "s: \"-1\" is outside 0 <= s:"}},
    };
}

std::vector<number_row> esp_fit_rows() {
    return {
        {"esp_fit_shell_huge", QX_ORVEX, water_with("$esp_fit\n shell 1099511627776 1.0\n"),
         {"$esp_fit in control", "line \"shell 1099511627776 1.0\"", "points 1099511627776 would take",
          "of memory"}},
        {"esp_fit_increment_nan", QX_ORVEX, water_with("$esp_fit\n shell 100 nan\n"),
         {"line \"shell 100 nan\"", "increment \"nan\" " + not_finite}},
        {"esp_fit_increment_inf", QX_ORVEX, water_with("$esp_fit\n shell 100 -inf\n"),
         {"line \"shell 100 -inf\"", "increment \"-inf\" " + not_finite}},
        {"esp_fit_increment_inside_atoms", QX_ORVEX, water_with("$esp_fit\n shell 100 -50\n"),
         {"line \"shell 100 -50\"", "increment \"-50\" is outside -0.66140408473897"}},
        {"esp_fit_refine_overflow", QX_ORVEX, water_with("$esp_fit\n shell 100 1.0 refine 1e999\n"),
         {"line \"shell 100 1.0 refine 1e999\"", "refine \"1e999\" " + not_finite}},
        {"esp_fit_radius_nan", QX_ORVEX, water_with("$esp_fit\n shell 100 1.0\n$vdw_radii\n o nan\n"),
         {"$vdw_radii in control", "line \"o nan\"", "radius \"nan\" " + not_finite}},
        {"esp_fit_radius_huge", QX_ORVEX, water_with("$esp_fit\n$vdw_radii\n o 1e10\n"),
         {"$esp_fit: automatic shells of", "fit points (from the radii) would take"}},
        // a count that is no integer: the reader's warning, the entry skipped, the automatic shell
        {"esp_fit_shell_count_nan_warns", QX_ORVEX, water_with("$esp_fit\n shell nan 1.0\n"),
         {"input variable is not integer", "automatic shell generation used"}, {}, false},
    };
}

std::vector<number_row> all_rows() {
    std::vector<number_row> rows;
    for (auto section : {moment_rows, pointval_rows, esp_fit_rows})
        for (auto& r : section())
            rows.push_back(std::move(r));
    return rows;
}

class AnalysisNumbers : public testing::TestWithParam<number_row> {
  protected:
    program_test::run_dirs dirs{"qx_analysis_numbers_"};
};

TEST_P(AnalysisNumbers, AreRefusedWhereTheyAreRead) {
    check_row(GetParam(), dirs.fresh());
}

INSTANTIATE_TEST_SUITE_P(Requests, AnalysisNumbers, testing::ValuesIn(all_rows()),
                         [](const testing::TestParamInfo<number_row>& p) { return p.param.name; });

} // namespace

// The numbers of the COSMO family: the $cosmo and $cosmo_atoms groups of the SCF harness's water and the
// answers of solvprep's menus. A value outside what the quantity can be is refused where it is read (a
// non-zero exit, the line and the value named, the input files as they were); an integer field that meets
// a word that is no integer keeps its default with the group's "cannot read" line and the run goes on.
#include <gtest/gtest.h>

#include "number_rows.hpp"

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace number_rows;

std::function<void(const fs::path&)> cosmo(const std::string& lines) {
    return scf_water("$cosmo\n" + lines);
}

// Water with DCOSMO-RS and a sigma potential mu = 300 sigma^2 - 2 sigma whose file also holds lines; group
// lines follow the $dcosmo_rs line.
std::function<void(const fs::path&)> dcosmo_rs(const std::string& lines, const std::string& group = "") {
    return [=](const fs::path& d) {
        scf_water("$cosmo\n$dcosmo_rs file=water.pot\n" + group)(d);
        std::string pot = "# units: kcal/mol and A^2\nc0= 2.0\n" + lines + "# Sigma potential T= 298.15 X= 1.0\n";
        for (int i = 0; i < 61; ++i) {
            const double sg = -0.15 + 0.005 * i;
            pot += std::to_string(sg) + " " + std::to_string(300.0 * sg * sg - 2.0 * sg) + "\n";
        }
        std::ofstream(d / "water.pot") << pot;
    };
}

const char* water_coord = "$title\nw\n$coord\n 0.0 0.0 -0.124 o\n 0.0 -1.430 0.984 h\n 0.0 1.430 0.984 h\n$end\n";

// solvprep on water with the answers to its eleven parameter items (the one at item replaced by answer),
// the radius menu's line and "*", then Enter for the output menu. After a refused answer the item asks
// again and meets the end of the answers, which ends the run.
std::function<void(const fs::path&)> solvprep_answers(int item, const std::string& answer,
                                                      const std::string& radius = "r all b",
                                                      const std::string& groups = "") {
    return [=](const fs::path& d) {
        std::string control = water_coord;
        control.insert(control.size() - 5, groups);
        std::ofstream(d / "control") << control;
        std::ofstream a(d / "answers");
        if (!groups.empty()) a << "u\n";
        for (int k = 1; k <= 11; ++k) a << (k == item ? answer : "") << "\n";
        a << radius << "\n*\n\n\n";
    };
}

const std::vector<std::string> solvprep_args = {"-c", "QUIVRDIR=\"$1\" exec \"$0\" < answers", QX_SOLVPREP,
                                                QX_BINARY_DIR "/share"};

std::string dialogue(const std::string& answer, const std::string& field, const std::string& word,
                     const std::string& why) {
    return "COSMO parameters in the dialogue, line \"" + answer + "\": " + field + " \"" + word + "\" " + why;
}

std::vector<number_row> rows() {
    const std::string not_finite = "is not a finite number";
    const auto kept = [](const std::string& field) {
        return std::vector<std::string>{"COSMO: cannot read " + field + " from $cosmo -> using default",
                                        "total energy"};
    };
    return {
        // integer fields: a word that is no integer keeps the default
        {"cosmo_nppa_nan", QX_SCF_HARNESS, cosmo(" nppa=nan\n"), kept("nppa"), {}, false},
        {"cosmo_nsph_inf", QX_SCF_HARNESS, cosmo(" nsph=-inf\n"), kept("nsph"), {}, false},
        {"cosmo_nspa_overflow", QX_SCF_HARNESS, cosmo(" nspa=1e999\n"), kept("nspa"), {}, false},
        {"cosmo_allocate_nps_inf", QX_SCF_HARNESS, cosmo(" allocate_nps=inf\n"), kept("allocate_nps"), {}, false},
        // sizes
        {"cosmo_nspa_huge", QX_SCF_HARNESS, cosmo(" nspa=1000000\n"),
         {"$cosmo in control, line \"nspa=1000000\": nspa \"1000000\" is outside 12 <= nspa <= 99999"}},
        {"cosmo_nspa_above_nppa", QX_SCF_HARNESS, cosmo(" nspa=1442\n"),
         {"line \"nspa=1442\": nspa \"1442\" is outside 12 <= nspa <= 1082"}},
        // the basis grid: any size the subdivided icosahedron can have, weighed by what it costs; a size
        // between them is refused where it is given
        {"cosmo_nppa_between", QX_SCF_HARNESS, cosmo(" nppa=100\n"),
         {"line \"nppa=100\": value of nppa not allowed: it must be 10*3**k*4**l+2"}},
        {"cosmo_nppa_beyond_the_cosmo_file", QX_SCF_HARNESS, cosmo(" nppa=1105922\n"),
         {"line \"nppa=1105922\": nppa \"1105922\" is outside 12 <= nppa <= 999999"}},
        {"cosmo_allocate_nps_huge", QX_SCF_HARNESS, cosmo(" allocate_nps=1000000000\n"),
         {"line \"allocate_nps=1000000000\": allocate_nps 1000000000 segments would take"}},
        // reals outside their quantity
        {"cosmo_rsolv_huge", QX_SCF_HARNESS, cosmo(" rsolv=1e300\n"),
         {"line \"rsolv=1e300\": rsolv \"1e300\" is outside rsolv <= 9999.9999"}},
        {"cosmo_ampran_huge", QX_SCF_HARNESS, cosmo(" ampran=1e300\n"),
         {"line \"ampran=1e300\": ampran \"1e300\" is outside -1 <= ampran <= 1"}},
        {"cosmo_ion_negative", QX_SCF_HARNESS, cosmo(" epsilon=78.4 ion=-78.4\n"),
         {"line \"epsilon=78.4 ion=-78.4\": ion \"-78.4\" is outside 0 <= ion"}},
        {"cosmo_disex_negative", QX_SCF_HARNESS, cosmo(" disex=-1\n"),
         {"line \"disex=-1\": disex \"-1\" is outside 0 <= disex"}},
        {"cosmo_refind_below_one", QX_SCF_HARNESS, cosmo(" refind=0.5\n"),
         {"line \"refind=0.5\": refind \"0.5\" is outside 1 <= refind"}},
        // near the top of the doubles: squares that overflowed into the results
        {"cosmo_refind_huge", QX_SCF_HARNESS, cosmo(" refind=1e308\n"),
         {"line \"refind=1e308\": refind \"1e308\" is outside 1 <= refind <= 1e+154"}},
        {"cosmo_disex_huge", QX_SCF_HARNESS, cosmo(" disex=1e308\n"),
         {"line \"disex=1e308\": disex \"1e308\" is outside 0 <= disex <= 1e+40"}},
        {"solvprep_disex_huge", "/bin/sh", solvprep_answers(7, "1e50"),
         {dialogue("1e50", "disex", "1e50", "is outside 0 <= disex <= 1e+40")}, solvprep_args},
        {"cosmo_routf_nan", QX_SCF_HARNESS, cosmo(" routf=nan\n"), {"line \"routf=nan\": routf \"nan\" " + not_finite}},
        // the outer cavity lies routf*rsolv out: an infinite distance put infinite positions into the
        // transfer file (and ended in the Cholesky stop below), so the product is bounded, either sign
        {"cosmo_routf_huge", QX_SCF_HARNESS, cosmo(" routf=1.7e308\n"),
         {"line \"routf=1.7e308\": routf \"1.7e308\" is outside |routf*rsolv| <= 1e307 bohr (rsolv 1.3000 A)"}},
        {"cosmo_routf_huge_negative", QX_SCF_HARNESS, cosmo(" routf=-1.7e308\n"),
         {"line \"routf=-1.7e308\": routf \"-1.7e308\" is outside |routf*rsolv| <= 1e307 bohr"}},
        // outer spheres grown so far that their segments nearly meet: the layer's A-matrix is not positive
        // definite, which stopped the run after the converged SCF ("negative root in usap"); the run now
        // keeps its results without the correction
        {"cosmo_routf_overlapping_layer", QX_SCF_HARNESS, cosmo(" routf=2.5\n"),
         {" COSMO: WARNING: routf =   2.50000  gives an outer cavity whose A-matrix is not positive definite:\n"
          "                 the outlying charge correction is skipped (as with no_oc)\n",
          "total energy", "Total energy + OC corr. =      -75"},
         {}, false},
        {"cosmo_routf_far_layer", QX_SCF_HARNESS, cosmo(" routf=1e306\n"),
         {" COSMO: WARNING: routf = 1.000E+306  gives an outer cavity", "total energy"}, {}, false},
        {"cosmo_routf_default_layer", QX_SCF_HARNESS, cosmo(" routf=0.85\n"), {"total energy"}, {}, false},
        {"cosmo_atoms_radius_negative", QX_SCF_HARNESS,
         cosmo("$cosmo_atoms\no 1 \\\n radius=-1\nh 2,3 \\\n radius=1.3\n"),
         {"$cosmo_atoms, line \"radius=-1\": radius \"-1\" is outside 5e-05 <= radius < 999.99995"}},
        {"cosmo_atoms_radius_huge", QX_SCF_HARNESS,
         cosmo("$cosmo_atoms\no 1 \\\n radius=1e200\nh 2,3 \\\n radius=1.3\n"),
         {"$cosmo_atoms, line \"radius=1e200\": radius \"1e200\" is outside 5e-05 <= radius < 999.99995"}},
        // the group's field holds no more (solvprep rewrites the group in it)
        {"cosmo_atoms_radius_1000", QX_SCF_HARNESS, cosmo("$cosmo_atoms\no 1 \\\n radius=1000\nh 2,3 \\\n radius=1.3\n"),
         {"$cosmo_atoms, line \"radius=1000\": radius \"1000\" is outside 5e-05 <= radius < 999.99995"}},
        {"cosmo_atoms_radius_denormal", QX_SCF_HARNESS,
         cosmo("$cosmo_atoms\no 1 \\\n radius=4e-320\nh 2,3 \\\n radius=1.3\n"),
         {"$cosmo_atoms, line \"radius=4e-320\": radius \"4e-320\" is outside 5e-05 <= radius"}},
        // the DCOSMO-RS file: its permittivity is one $cosmo would take (0.5 gave a converged energy
        // 0.017 Eh off); a combinatorial term that overflows stops naming the file's parameters
        {"dcosmo_rs_epsilon_below_one", QX_SCF_HARNESS, dcosmo_rs("epsilon= 0.5\n"),
         {"the pot. file water.pot, line \"epsilon= 0.5\": epsilon \"0.5\" is outside 1 <= epsilon"}},
        {"dcosmo_rs_lambda_3_huge", QX_SCF_HARNESS, dcosmo_rs("lambda_3= 1e308\nsum_x_vol= 1\nsum_x_area= 1\n"),
         {"COSMO: the combinatorial contribution of the solute"}},
        // the sigma potential and its scale: a spline beyond 1e300 in value or slope (one mu of 1e303 left
        // it at NaN, polscal 1e307 the dielectric energy at Infinity, both ending in tqli)
        {"dcosmo_rs_mu_huge", QX_SCF_HARNESS,
         [](const fs::path& d) {
             dcosmo_rs("")(d);
             replace_in(d, "water.pot", "0.000000 0.000000", "0.000000 1e303");
         },
         {"the pot. file water.pot, line \"0.000000 1e303\": mu \"1e303\" takes the spline of its sigma potential "
          "beyond 1e300 in value or slope"}},
        {"dcosmo_rs_polscal_huge", QX_SCF_HARNESS, dcosmo_rs("", " polscal=1e307\n"),
         {"$dcosmo_rs in control, line \"polscal=1e307\": polscal \"1e307\" is outside -9.9"}},
        {"dcosmo_rs_polscal_negative", QX_SCF_HARNESS, dcosmo_rs("", " polscal=-1\n"),
         {"    polscal :    -1.0000000", "total energy"}, {}, false},
        {"dcosmo_rs_temperature_negative", QX_SCF_HARNESS,
         [](const fs::path& d) {
             dcosmo_rs("")(d);
             replace_in(d, "water.pot", "T= 298.15", "T= -5");
         },
         {"line \"# Sigma potential T= -5 X= 1.0\": T \"-5\" is outside 0 <= T < 99999.995"}},
        // solvprep's menus and the old group it takes over
        {"solvprep_epsilon_nan", "/bin/sh", solvprep_answers(1, "nan"),
         {dialogue("nan", "epsilon", "nan", not_finite)}, solvprep_args},
        {"solvprep_epsilon_overflow", "/bin/sh", solvprep_answers(1, "1e999"),
         {dialogue("1e999", "epsilon", "1e999", not_finite)}, solvprep_args},
        {"solvprep_epsilon_below_one", "/bin/sh", solvprep_answers(1, "0.5"),
         {dialogue("0.5", "epsilon", "0.5", "is outside 1 <= epsilon")}, solvprep_args},
        // values the COSMO set-up takes: the group carries them in a wider field
        {"solvprep_epsilon_beyond_f9_3", "/bin/sh", solvprep_answers(1, "1000000"), {}, solvprep_args, false},
        {"solvprep_nppa_beyond_i5", "/bin/sh", solvprep_answers(5, "163842"), {}, solvprep_args, false},
        {"solvprep_rsolv_beyond_f5_2", "/bin/sh", solvprep_answers(8, "150"), {}, solvprep_args, false},
        {"solvprep_nppa_between", "/bin/sh", solvprep_answers(5, "100"),
         {dialogue("100", "nppa", "100", "value of nppa not allowed: it must be 10*3**k*4**l+2")}, solvprep_args},
        {"solvprep_refind_inf", "/bin/sh", solvprep_answers(2, "inf"),
         {dialogue("inf", "refind", "inf", not_finite)}, solvprep_args},
        {"solvprep_nppa_huge", "/bin/sh", solvprep_answers(5, "99999999999"),
         {dialogue("99999999999", "nppa", "99999999999", "is outside 12 <= nppa <= 999999")}, solvprep_args},
        {"solvprep_nspa_huge", "/bin/sh", solvprep_answers(6, "1000000"),
         {dialogue("1000000", "nspa", "1000000", "is outside 12 <= nspa <= 99999")}, solvprep_args},
        {"solvprep_disex_inf", "/bin/sh", solvprep_answers(7, "inf"),
         {dialogue("inf", "disex", "inf", not_finite)}, solvprep_args},
        {"solvprep_rsolv_nan", "/bin/sh", solvprep_answers(8, "nan"),
         {dialogue("nan", "rsolv", "nan", not_finite)}, solvprep_args},
        {"solvprep_rsolv_negative", "/bin/sh", solvprep_answers(8, "-1"),
         {dialogue("-1", "rsolv", "-1", "is outside 0 <= rsolv <= 9999.9999")}, solvprep_args},
        {"solvprep_routf_inf", "/bin/sh", solvprep_answers(9, "inf"),
         {dialogue("inf", "routf", "inf", not_finite)}, solvprep_args},
        {"solvprep_radius_nan", "/bin/sh", solvprep_answers(0, "", "r all nan"),
         {dialogue("r all nan", "radius", "nan", not_finite)}, solvprep_args},
        {"solvprep_radius_negative", "/bin/sh", solvprep_answers(0, "", "r all -1"),
         {dialogue("r all -1", "radius", "-1", "is outside 5e-05 <= radius < 999.99995")}, solvprep_args},
        {"solvprep_radius_1000", "/bin/sh", solvprep_answers(0, "", "r all 1000"),
         {dialogue("r all 1000", "radius", "1000", "is outside 5e-05 <= radius < 999.99995")}, solvprep_args},
        // typed inside the range, carried beyond it by the group writer's conversion
        {"solvprep_radius_converted_beyond_f8_4", "/bin/sh", solvprep_answers(0, "", "r all 999.9999"),
         {dialogue("r all 999.9999", "radius", "999.9999",
                   "is outside 5e-05 <= radius < 999.99995 as $cosmo_atoms carries it (999.999977 A)")},
         solvprep_args},
        {"solvprep_radius_largest_carried", "/bin/sh", solvprep_answers(0, "", "r all 999.9998"), {" solvprep ended normally "},
         solvprep_args, false},
        {"solvprep_radius_denormal", "/bin/sh", solvprep_answers(0, "", "r all 4e-320"),
         {dialogue("r all 4e-320", "radius", "4e-320", "is outside 5e-05 <= radius")}, solvprep_args},
        {"solvprep_old_group_epsilon_nan", "/bin/sh", solvprep_answers(0, "", "r all b", "$cosmo\n epsilon=nan\n"),
         {"$cosmo in control, line \"epsilon=nan\": epsilon \"nan\" " + not_finite}, solvprep_args},
        // an old group's value that the COSMO set-up refuses is refused where solvprep takes it over
        {"solvprep_old_group_epsilon_below_one", "/bin/sh", solvprep_answers(0, "", "r all b", "$cosmo\n epsilon=0.5\n"),
         {"$cosmo in control, line \"epsilon=0.5\": epsilon", "is outside 1 <= epsilon"}, solvprep_args},
        {"solvprep_old_group_nppa_between", "/bin/sh", solvprep_answers(0, "", "r all b", "$cosmo\n nppa=100\n"),
         {"$cosmo in control, line \"nppa=100\": value of nppa not allowed"}, solvprep_args},
        {"solvprep_old_group_radius_1000", "/bin/sh",
         solvprep_answers(0, "", "r all b", "$cosmo\n$cosmo_atoms\no 1 \\\n radius=1000\nh 2,3 \\\n radius=1.3\n"),
         {"$cosmo_atoms, line \"radius=1000\": radius \"1000\" is outside 5e-05 <= radius < 999.99995"}, solvprep_args},
    };
}

class CosmoNumbers : public testing::TestWithParam<number_row> {
  protected:
    program_test::run_dirs dirs{"qx_cosmo_numbers_"};
};

TEST_P(CosmoNumbers, StandWhereTheQuantityCan) {
    check_row(GetParam(), dirs.fresh());
}

INSTANTIATE_TEST_SUITE_P(Cosmo, CosmoNumbers, testing::ValuesIn(rows()),
                         [](const testing::TestParamInfo<number_row>& p) { return p.param.name; });

} // namespace

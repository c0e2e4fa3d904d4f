// Numbers in input files that are no numbers a calculation can use (NaN, infinity, a word that overflows,
// a value outside what the quantity can be): each is refused where it is read, with a message that names
// the file or data group, the line and the value, a non-zero exit and the input files left as they were.
// A row per reader and kind of value; each section of rows belongs to one family of readers.
#include <gtest/gtest.h>

#include "number_rows.hpp"

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace number_rows;
using program_test::read_all;

// The rock-salt example of cif2coord with from replaced by to.
std::function<void(const fs::path&)> rock_salt(const std::string& from, const std::string& to) {
    return [=](const fs::path& d) {
        fs::copy_file(fs::path(QX_SOURCE_DIR) / "examples" / "cif" / "nacl.cif", d / "nacl.cif");
        replace_in(d, "nacl.cif", from, to);
    };
}

// cif2coord on nacl.cif: its stops go to standard error, which the shell hands on to standard output
// (exec keeps the signal that might end the program).
const std::vector<std::string> cif2coord_args = {"-c", "exec \"$0\" nacl.cif 2>&1", QX_CIF2COORD};

// ---- structures: $coord, CIF cells and sites ----
std::vector<number_row> structure_rows() {
    return {
        {"coord_nan", QX_ORVEX, water("coord", "-0.12403886030000", "nan"),
         {"coordinate is not a finite number", "line 1 of $coord in coord", "nan"}},
        {"cif_cell_length_nan", "/bin/sh", rock_salt("5.6402(1)", "nan"),
         {"_cell_length_a in line 6", "\"nan\" is not a finite number"}, cif2coord_args},
        {"cif_cell_length_overflow", "/bin/sh",
         rock_salt("_cell_length_c                    5.6402(1)", "_cell_length_c 1e999"),
         {"_cell_length_c in line 8", "\"1e999\" is not a finite number"}, cif2coord_args},
        {"cif_cell_angle_inf", "/bin/sh",
         rock_salt("_cell_angle_beta                  90", "_cell_angle_beta inf"),
         {"_cell_angle_beta in line 10", "\"inf\" is not a finite number"}, cif2coord_args},
        {"cif_cell_flat", "/bin/sh",
         [](const fs::path& d) {
             rock_salt("_cell_angle_alpha                 90", "_cell_angle_alpha 120")(d);
             replace_in(d, "nacl.cif", "_cell_angle_beta                  90", "_cell_angle_beta 120");
             replace_in(d, "nacl.cif", "_cell_angle_gamma                 90", "_cell_angle_gamma 120");
         },
         {"the cell parameters do not describe a cell", "_cell_angle_alpha 120 (line 9)",
          "_cell_angle_gamma 120 (line 11) give a cell of no volume"},
         cif2coord_args},
        {"cif_fract_nan", "/bin/sh", rock_salt("Na1 Na 0.00000", "Na1 Na nan"),
         {"_atom_site_fract_x of the atom site row in line 216", "\"nan\" is not a finite number"},
         cif2coord_args},
        {"cif_fract_overflow", "/bin/sh", rock_salt("0.50000 1.0", "5e999 1.0"),
         {"_atom_site_fract_z of the atom site row in line 217", "\"5e999\" is not a finite number"},
         cif2coord_args},
    };
}

// ---- control-file lines ----
std::vector<number_row> control_line_rows() {
    return {
        {"control_line_too_long", QX_ORVEX,
         water("control", "$end", "$comment " + std::string(10000000, 'x') + "\n$end"),
         {"general input file \"control\": line 14 cannot be read", "a line longer than 1048576 characters"}},
    };
}

// ---- basis sets ($basis, $global) and ECPs ($ecp) ----
// Hydrogen iodide, def2-SVP with the 28-electron def2 ECP on iodine, from psi4's orbitals, with from
// replaced by to in file.
std::function<void(const fs::path&)> hi(const std::string& file, const std::string& from,
                                        const std::string& to) {
    return [=](const fs::path& d) {
        for (const char* f : {"basis", "control", "coord", "ecp", "mos"})
            fs::copy_file(fs::path(QX_SOURCE_DIR) / "tests" / "data" / "calculation" / "hi" / f, d / f);
        replace_in(d, file, from, to);
    };
}

std::vector<number_row> basis_rows() {
    const std::string s_line = " 0.80975975668       1.0000000000";
    const std::string c_line = "  340.87010191     -0.39890039230E-01";
    const std::string not_finite = "basis function exponent is not a finite number, in line: ";
    const std::string outside = "basis function exponent is outside 1.000e-200 <= s exponent <= 4.504e+12";
    const std::string unread = "cannot be read in properly from file basis";
    const std::string global = "$global in control, line \"$global ";
    const std::string ecp_term = "        -21.84204000  2         19.45860900";
    const std::string ecp_exponent =
        "exponent of an ecp term is not a finite number above 0, in line: -21.84204000  2  ";
    const std::string ecp_unread = "ecp set with nickname i def2-ecp";
    std::vector<number_row> rows;
    for (const auto& [kind, value] : std::vector<std::pair<std::string, std::string>>{
             {"nan", "nan"}, {"inf", "inf"}, {"overflow", "1e999"}}) {
        // A term line that begins with a block letter (the i of inf) heads a block: the sign keeps it a term.
        const std::string coefficient = kind == "inf" ? "-inf" : value;
        rows.push_back({"basis_exponent_" + kind,
                        QX_SCF_HARNESS,
                        scf_water("", "basis", s_line, " " + value + " 1.0"),
                        {not_finite + value + " 1.0", unread, "o def2-SVP"}});
        rows.push_back({"basis_orvex_exponent_" + kind,
                        QX_ORVEX,
                        water("basis", s_line, " " + value + " 1.0"),
                        {not_finite + value + " 1.0", unread, "o def2-SVP"}});
        rows.push_back(
            {"basis_coefficient_" + kind,
             QX_SCF_HARNESS,
             scf_water("", "basis", c_line, "  340.87010191 " + value),
             {"contraction coefficient is not a finite number, in line: 340.87010191 " + value, unread}});
        rows.push_back({"basis_global_" + kind,
                        QX_SCF_HARNESS,
                        scf_water("$global " + value + "\n"),
                        {global + value + "\": \"" + value + "\" is not a finite number"}});
        rows.push_back(
            {"ecp_coefficient_" + kind,
             QX_SCF_HARNESS,
             hi("ecp", ecp_term, "        " + coefficient + "  2         19.45860900"),
             {"coefficient of an ecp term is not a finite number, in line: " + coefficient + "  2", ecp_unread}});
        rows.push_back({"ecp_exponent_" + kind,
                        QX_SCF_HARNESS,
                        hi("ecp", ecp_term, "        -21.84204000  2  " + value),
                        {ecp_exponent + value, ecp_unread}});
    }
    // Values that are numbers but none the quantity can take.
    rows.push_back({"basis_exponent_huge",
                    QX_SCF_HARNESS,
                    scf_water("", "basis", s_line, " 1e200 1.0"),
                    {outside, "in line: 1e200 1.0", unread}});
    rows.push_back({"basis_orvex_exponent_huge",
                    QX_ORVEX,
                    water("basis", s_line, " 1e154 1.0"),
                    {outside, "in line: 1e154 1.0", unread}});
    rows.push_back({"basis_exponent_subnormal",
                    QX_SCF_HARNESS,
                    scf_water("", "basis", s_line, " 1e-310 1.0"),
                    {outside, "in line: 1e-310 1.0", unread}});
    rows.push_back(
        {"basis_exponent_scaled_huge",
         QX_SCF_HARNESS,
         scf_water("$global 1e300\n"),
         {"after scaling is outside 1.000e-200 <= s exponent <= 4.504e+12", "in line: 5  s", unread}});
    for (const char* factor : {"0.0", "-1.05"})
        rows.push_back({std::string("basis_global_") + (factor[0] == '-' ? "negative" : "zero"),
                        QX_SCF_HARNESS,
                        scf_water("$global " + std::string(factor) + "\n"),
                        {global + factor + "\": \"" + factor + "\" is no scale factor above 0"}});
    rows.push_back(
        {"ecp_coefficient_huge",
         QX_SCF_HARNESS,
         hi("ecp", ecp_term, "        1e13  2         19.45860900"),
         {"coefficient of an ecp term is outside -4.504e+12 to 4.504e+12, in line: 1e13  2", ecp_unread}});
    for (const std::string exponent : {"0.0", "-19.4"})
        rows.push_back({"ecp_exponent_" + std::string(exponent[0] == '-' ? "negative" : "zero"),
                        QX_SCF_HARNESS,
                        hi("ecp", ecp_term, "        -21.84204000  2  " + exponent),
                        {ecp_exponent + exponent, ecp_unread}});
    rows.push_back(
        {"ecp_power_negative",
         QX_SCF_HARNESS,
         hi("ecp", ecp_term, "        -21.84204000  -1  19.45860900"),
         {"power of r of an ecp term is below 0, in line: -21.84204000  -1  19.45860900", ecp_unread}});
    // A spin-orbit part with more blocks than the record holds per atom.
    rows.push_back({"ecp_lsomax_beyond_blocks",
                    QX_SCF_HARNESS,
                    [hi_so = hi("ecp", "lmax = 3", "lmax = 3 lsomax = 99")](const fs::path& d) {
                        hi_so(d);
                        replace_in(d, "ecp", "4.88431500\n*\n", "4.88431500\n*\np\n  1.0  2  1.0\n*\n");
                    },
                    {"ecp-so data with lsomax >", "not allowed", ecp_unread}});
    return rows;
}

// ---- occupations: $closed shells, $alpha shells, $beta shells, $open shells, $roothaan ----
// The fragments of a refusal: where the value stands (group and file, or a line of a group), the text of
// its line and the word.
std::vector<std::string> refusal(const std::string& where, const std::string& text, const std::string& word) {
    return {where, text, "\"" + word + "\" is not a finite number"};
}

// Water's example with its closed shells replaced by groups, and the first from in them by to.
std::function<void(const fs::path&)> water_occupied(std::string groups, const std::string& from,
                                                    const std::string& to) {
    groups.replace(groups.find(from), from.size(), to);
    return water("control", "$closed shells\n a1  1-3  ( 2 )\n b1  1  ( 2 )\n b2  1  ( 2 )\n", groups);
}

std::vector<number_row> occupation_rows() {
    const std::string closed = "$closed shells\n a1  1-3  ( 2 )\n b1  1  ( 2 )\n b2  1  ( 2 )\n";
    const std::string uhf = "$uhf\n$alpha shells\n a1  1-3  ( 1 )\n b1  1  ( 1 )\n b2  1  ( 1 )\n"
                            "$beta shells\n a1  1-3  ( 1 )\n b1  1  ( 1 )\n b2  1  ( 1 )\n";
    const std::string open =
        "$closed shells\n a1  1-3  ( 2 )\n b1  1  ( 2 )\n$open shells type=1\n b2  1  ( 1 )\n"
        "$roothaan 1\n a = 1  b = 2\n";
    // groups with from replaced by to; the refusal names where, the line's text and the word
    const auto row = [](const std::string& name, const std::string& groups, const std::string& from,
                        const std::string& to, const std::string& where, const std::string& text,
                        const std::string& word) {
        return number_row{name, QX_ORVEX, water_occupied(groups, from, to), refusal(where, text, word)};
    };
    return {
        row("closed_shells_nan", closed, "( 2 )", "( nan )", "line 1 of $closed shells in control",
            "a1  1-3  ( nan )", "nan"),
        row("closed_shells_inf", closed, " b1  1  ( 2 )", " b1  1  ( inf )",
            "line 2 of $closed shells in control", "b1  1  ( inf )", "inf"),
        row("closed_shells_overflow", closed, " b2  1  ( 2 )", " b2  1  ( 1e999 )",
            "line 3 of $closed shells in control", "b2  1  ( 1e999 )", "1e999"),
        row("alpha_shells_nan", uhf, "( 1 )", "( nan )", "line 1 of $alpha shells in control",
            "a1  1-3  ( nan )", "nan"),
        row("beta_shells_inf", uhf, "$beta shells\n a1  1-3  ( 1 )", "$beta shells\n a1  1-3  ( -inf )",
            "line 1 of $beta shells in control", "a1  1-3  ( -inf )", "-inf"),
        row("open_shells_overflow", open, " b2  1  ( 1 )", " b2  1  ( 1e999 )",
            "line 1 of $open shells in control", "b2  1  ( 1e999 )", "1e999"),
        row("roothaan_a_nan", open, "a = 1", "a = nan", "a of $roothaan in control", "a = nan  b = 2", "nan"),
        row("roothaan_b_inf", open, "b = 2", "b = inf", "b of $roothaan in control", "a = 1  b = inf", "inf"),
    };
}

// ---- SCF settings: $scfdamp, $scforbitalshift, the SCF options and the keywords of the table ----
// A setting's refusal: the group (or keyword) and the file, its line and the value.
std::vector<std::string> setting_refusal(const std::string& where, const std::string& line,
                                         const std::string& word) {
    return refusal(where, "line \"" + line + "\"", word);
}

std::vector<number_row> scf_setting_rows() {
    const auto& refused = setting_refusal;
    // a group of one line added to water's SCF, refused with where, that line and the word
    const auto group = [](const std::string& name, const std::string& line, const std::string& where,
                          const std::string& word) {
        return number_row{name, QX_SCF_HARNESS, scf_water(line + "\n"), setting_refusal(where, line, word)};
    };
    return {
        group("scfdamp_start_nan", "$scfdamp start=nan", "$scfdamp in control", "nan"),
        group("scfdamp_step_inf", "$scfdamp start=0.5 step=inf", "$scfdamp in control", "inf"),
        group("scfdamp_min_overflow", "$scfdamp min = 1e999", "$scfdamp in control", "1e999"),
        group("orbitalshift_closedshell_nan", "$scforbitalshift closedshell=nan",
              "$scforbitalshift in control", "nan"),
        group("orbitalshift_automatic_inf", "$scforbitalshift automatic=inf", "$scforbitalshift in control",
              "inf"),
        {"orbitalshift_individual_overflow", QX_SCF_HARNESS,
         scf_water("$scforbitalshift individual\n a1 5 ( 0.5 )\n b2 2 ( 1e999 )\n"),
         refusal("line 2 of $scforbitalshift in control", "b2 2 ( 1e999 )", "1e999")},
        {"denconv_nan", QX_SCF_HARNESS, scf_water("", "control", "$denconv 1e-8", "$denconv nan"),
         refused("$denconv in the control file", "$denconv nan", "nan")},
        group("scfdiis_thrd_nan", "$scfdiis thrd=nan", "$scfdiis in control", "nan"),
        group("extol_nan", "$extol nan", "$extol in control", "nan"),
    };
}

// ---- thread counts: $smp_cpus, $smp_max_cpus ----
// A thread count is an integer keyword: a word that is no integer gets the word reader's warning, and the
// run goes on with its default of one thread.
std::vector<number_row> thread_rows() {
    const auto row = [](const std::string& name, const std::string& line) {
        return number_row{name, QX_ORVEX, water("control", "$end", line + "\n$end"),
                          {" i/o-error : input variable is not integer"}, {}, false};
    };
    return {
        row("smp_cpus_inf", "$smp_cpus inf"),
        row("smp_cpus_overflow", "$smp_cpus=1e999"),
        row("smp_max_cpus_nan", "$smp_max_cpus nan"),
    };
}

// A limit of the environment on the threads (OMP_THREAD_LIMIT, read by the run time when the program
// starts) below the count asked for: the run goes on with the threads the limit allows and says why.
TEST(ThreadLimit, TheRunTakesTheThreadsTheEnvironmentAllows) {
    program_test::run_dirs dirs{"qx_threads_"};
    const fs::path d = dirs.fresh();
    water("control", "$end", "$smp_cpus 4\n$end")(d);
    ::setenv("OMP_THREAD_LIMIT", "2", 1);
    const bounded_run r = run_bounded(d, QX_ORVEX, "1");
    ::unsetenv("OMP_THREAD_LIMIT");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Warning: the OpenMP run time starts 2 of the 4 threads asked for"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("... reset number of threads to 2\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Program not compiled with OMP parallelization"), std::string::npos) << r.out;
}

// ---- environment: $point_charges, $fldopt and $electrostatic field, $embed, the COSMO groups ----
// One site on water's C2 axis, a field along it and a neutral cubic lattice: each is accepted as such,
// so a row stops only on the value it changes.
std::function<void(const fs::path&)> water_with(const std::string& groups) {
    return water("control", "$end", groups + "\n$end");
}

// The same water in C1 (Gaussian sites need it), from the core start.
std::function<void(const fs::path&)> water_c1_with(const std::string& groups) {
    return [=](const fs::path& d) {
        program_test::copy_water_example(d);
        replace_in(d, "control", "$symmetry c2v", "$symmetry c1");
        replace_in(d, "control", "$scfmo   file=mos", "$scfmo none");
        replace_in(d, "control", " a1  1-3  ( 2 )\n b1  1  ( 2 )\n b2  1  ( 2 )", " a  1-5  ( 2 )");
        replace_in(d, "control", "$end", groups + "\n$end");
    };
}

std::string embed_lattice(const std::string& cell, const std::string& first_site) {
    return "$embed\n periodic 3\n cell\n " + cell + "\n content\n " + first_site +
           "\n q 5 5 2.5 1\n q 5 0 7.5 1\n q 0 5 7.5 1\n q 5 0 2.5 -1\n q 0 5 2.5 -1\n q 0 0 7.5 -1\n"
           " q 5 5 7.5 -1\n end";
}

std::vector<number_row> environment_rows() {
    const std::string not_finite = "is not a finite number";
    return {
        {"point_charges_charge_nan", QX_ORVEX, water_with("$point_charges\n 0.0 0.0 6.0 nan"),
         {"$point_charges in control", "line \"0.0 0.0 6.0 nan\"", "\"nan\" " + not_finite}},
        {"point_charges_position_inf", QX_ORVEX, water_with("$point_charges\n 0.0 0.0 -inf 0.5"),
         {"$point_charges in control", "line \"0.0 0.0 -inf 0.5\"", "\"-inf\" " + not_finite}},
        {"point_charges_position_overflow", QX_ORVEX, water_with("$point_charges\n 0.0 0.0 1e999 0.5"),
         {"$point_charges in control", "\"1e999\" " + not_finite}},
        // integrals that are no numbers, a late "too many iterations in tqli"; energies in asterisks
        {"point_charges_position_far", QX_ORVEX, water_with("$point_charges\n 0.0 0.0 1e100 0.5"),
         {"$point_charges in control", "line \"0.0 0.0 1e100 0.5\"", "position \"1e100\" is outside"}},
        {"point_charges_charge_huge", QX_ORVEX, water_with("$point_charges\n 0.0 0.0 6.0 1e10"),
         {"$point_charges in control", "line \"0.0 0.0 6.0 1e10\"", "charge \"1e10\" is outside"}},
        {"point_charges_thr_nan", QX_ORVEX, water_with("$point_charges thr=nan\n 0.0 0.0 6.0 0.5"),
         {"$point_charges in control", "line \"$point_charges thr=nan\"", "\"nan\" " + not_finite}},
        {"point_charges_skipcharge_inf", QX_ORVEX,
         water_with("$point_charges skipcharge inf\n 0.0 0.0 6.0 0.5"),
         {"$point_charges in control", "\"inf\" " + not_finite}},
        {"point_charges_pe_polarizability_nan", QX_ORVEX,
         water_with("$point_charges pe\n 0.0 0.0 6.0 0.5 nan"),
         {"$point_charges in control", "line \"0.0 0.0 6.0 0.5 nan\"", "\"nan\" " + not_finite}},
        {"point_charges_gaussian_exponent_zero", QX_ORVEX,
         water_c1_with("$point_charges gaussians\n 0.0 0.0 6.0 0.5 0.0"),
         {"$point_charges in control", "line \"0.0 0.0 6.0 0.5 0.0\"",
          "the Gaussian exponent is not positive"}},
        {"electrostatic_field_nan", QX_ORVEX,
         water_with("$fldopt fields\n$electrostatic field\n 0.0 0.0 nan"),
         {"$electrostatic field in control", "line \"0.0 0.0 nan\"", "\"nan\" " + not_finite}},
        {"electrostatic_field_strength_overflow", QX_ORVEX,
         water_with("$fldopt fields\n$electrostatic field\n 0.0 0.0 1.0 1d999"),
         {"$electrostatic field in control", "line \"0.0 0.0 1.0 1d999\"", "\"1d999\" " + not_finite}},
        {"fldopt_edelt_inf", QX_ORVEX, water_with("$fldopt edelt=inf 1st derivative"),
         {"$fldopt in control", "line \"$fldopt edelt=inf 1st derivative\"", "\"inf\" " + not_finite}},
        {"embed_charge_nan", QX_ORVEX, water_with(embed_lattice("10 10 10 90 90 90", "q 0 0 2.5 nan")),
         {"$embed in control", "line \"q 0 0 2.5 nan\"", "\"nan\" " + not_finite}},
        {"embed_cell_inf", QX_ORVEX, water_with(embed_lattice("10 10 inf 90 90 90", "q 0 0 2.5 1")),
         {"$embed in control", "line \"10 10 inf 90 90 90\"", "\"inf\" " + not_finite}},
        {"cosmo_epsilon_nan", QX_SCF_HARNESS, scf_water("$cosmo\n epsilon=nan\n"),
         {"$cosmo in control", "line \"epsilon=nan\"", "\"nan\" " + not_finite}},
        {"cosmo_epsilon_overflow", QX_SCF_HARNESS, scf_water("$cosmo\n epsilon=1e999\n"),
         {"$cosmo in control", "line \"epsilon=1e999\"", "\"1e999\" " + not_finite}},
        {"cosmo_rsolv_inf", QX_SCF_HARNESS, scf_water("$cosmo\n epsilon=78.4\n rsolv=inf\n"),
         {"$cosmo in control", "line \"rsolv=inf\"", "\"inf\" " + not_finite}},
        {"cosmo_phsran_below_range", QX_SCF_HARNESS, scf_water("$cosmo\n phsran=-10\n"),
         {"$cosmo in control", "line \"phsran=-10\"", "phsran leaves the random displacements of the atoms"}},
        // an integer field: nan is no integer, so the group's "cannot read" line and the default stand
        {"cosmo_nppa_nan", QX_SCF_HARNESS, scf_water("$cosmo\n nppa=nan\n"),
         {"COSMO: cannot read nppa from $cosmo -> using default"}, {}, false},
        {"cosmo_atoms_radius_nan", QX_SCF_HARNESS,
         scf_water("$cosmo\n epsilon=78.4\n$cosmo_atoms\no 1 \\\n radius=nan\n"),
         {"$cosmo_atoms", "line \"radius=nan\"", "\"nan\" " + not_finite}},
    };
}

std::vector<number_row> all_rows() {
    std::vector<number_row> rows;
    for (auto section : {structure_rows, control_line_rows, basis_rows, occupation_rows, scf_setting_rows,
                         thread_rows, environment_rows})
        for (auto& r : section())
            rows.push_back(std::move(r));
    return rows;
}

class HostileNumbers : public testing::TestWithParam<number_row> {
  protected:
    program_test::run_dirs dirs{"qx_numbers_"};
};

TEST_P(HostileNumbers, AreRefusedWhereTheyAreRead) {
    check_row(GetParam(), dirs.fresh());
}

INSTANTIATE_TEST_SUITE_P(Readers, HostileNumbers, testing::ValuesIn(all_rows()),
                         [](const testing::TestParamInfo<number_row>& p) { return p.param.name; });

} // namespace

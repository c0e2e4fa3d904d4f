// The numbers of the embedding family: the options and sites of $point_charges (plain and polarizable,
// with the sectioned layout's counts), the field groups $fldopt and $electrostatic field, and the cell of
// $embed. A value outside what the quantity can be is refused where it is read (a non-zero exit, the line
// and the value named, the input files as they were); a cell whose lattice sums have no bound in time is
// refused before they run, with its edges named.
#include <gtest/gtest.h>

#include "number_rows.hpp"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace number_rows;

// One site on water's C2 axis, accepted as such: a row stops only on the value it changes.
std::function<void(const fs::path&)> sites(const std::string& options, const std::string& lines = " 0.0 0.0 6.0 0.5") {
    return water("control", "$end", "$point_charges" + options + "\n" + lines + "\n$end");
}

// Water's SCF from the core start in C1 (polarizable and lattice sites need no symmetry).
std::function<void(const fs::path&)> scf_water_c1(const std::string& extra) {
    return [=](const fs::path& d) {
        program_test::write_scf_water(d, extra);
        replace_in(d, "control", "$symmetry c2v", "$symmetry c1");
        replace_in(d, "control", " a1  1-3  ( 2 )\n b1  1  ( 2 )\n b2  1  ( 2 )", " a  1-5  ( 2 )");
    };
}

// The sectioned layout of one polarizable site 6 bohr below the oxygen, from in replaced by out.
std::function<void(const fs::path&)> potential_file(const std::string& in, const std::string& out) {
    std::string text = "$point_charges pe daltoninp\n@COORDINATES\n 1\n X 0 0 -6\n@MULTIPOLES\nORDER 0\n"
                       " 1\n 1 0.0\nORDER 1\n 1\n 1 0.0 0.0 0.0\n@POLARIZABILITIES\n 1\n 1 5.0\n";
    text.replace(text.find(in), in.size(), out);
    return scf_water_c1(text);
}

// Water in C1 reading frozen-density files of zeros (24 functions, 300 elements), the first element of
// the ZJ file given.
std::function<void(const fs::path&)> fde_files(const std::string& first) {
    return [=](const fs::path& d) {
        scf_water_c1("$fde read\n$fde-input kxc file=k.mat zj file=z.mat\n")(d);
        std::string zeros;
        for (int i = 1; i < 300; ++i)
            zeros += "0.0\n";
        std::ofstream(d / "k.mat") << " 300 1\n0.0\n" << zeros;
        std::ofstream(d / "z.mat") << " 300 1\n" << first << "\n" << zeros;
    };
}

// Rock salt of unit charges in the given cell.
std::function<void(const fs::path&)> lattice(const std::string& cell) {
    return scf_water_c1("$embed\n periodic 3\n cell\n " + cell +
                        "\n content\n q 0 0 2.5 1\n q 5 5 2.5 1\n q 5 0 7.5 1\n q 0 5 7.5 1\n q 5 0 2.5 -1\n"
                        " q 0 5 2.5 -1\n q 0 0 7.5 -1\n q 5 5 7.5 -1\n end\n");
}

std::vector<number_row> rows() {
    const std::string pc = "$point_charges in control, line ";
    return {
        // thr <= 0: the site on the axis and its own images were four sites, four times the energy
        {"point_charges_thr_zero", QX_ORVEX, sites(" thr=0"),
         {pc + "\"$point_charges thr=0\": thr \"0\" is outside 0 < thr"}},
        {"point_charges_thr_negative", QX_ORVEX, sites(" thr -1"),
         {pc + "\"$point_charges thr -1\": thr \"-1\" is outside 0 < thr"}},
        {"point_charges_skipcharge_negative", QX_ORVEX, sites(" skipcharge=-1"),
         {pc + "\"$point_charges skipcharge=-1\": skipcharge \"-1\" is outside 0 <= skipcharge"}},
        {"point_charges_rmin_negative", QX_ORVEX, sites(" pe rmin=-1", " 0.0 0.0 6.0 0.5 1.0"),
         {pc + "\"$point_charges pe rmin=-1\": rmin \"-1\" is outside 0 <= rmin"}},
        {"point_charges_rmax_negative", QX_ORVEX, sites(" pe rmax=-1", " 0.0 0.0 6.0 0.5 1.0"),
         {pc + "\"$point_charges pe rmax=-1\": rmax \"-1\" is outside 0 <= rmax"}},
        {"point_charges_rmax_overflow", QX_ORVEX, sites(" pe rmax=1e999", " 0.0 0.0 6.0 0.5 1.0"),
         {pc + "\"$point_charges pe rmax=1e999\": rmax \"1e999\" is not a finite number"}},
        // an integer option meets a word that is no integer: the option's own message, as for abc
        {"point_charges_mxrank_nan", QX_ORVEX, sites(" mxrank=nan"), {"fatal error reading mxrank in $point_charges."}},
        {"point_charges_longprint_inf", QX_ORVEX, sites(" pe longprint inf", " 0.0 0.0 6.0 0.5 1.0"),
         {"error reading $point_charges."}},
        {"point_charges_polarizability_negative", QX_ORVEX, sites(" pe", " 0.0 0.0 6.0 0.5 -5.0"),
         {pc + "\"0.0 0.0 6.0 0.5 -5.0\": polarizability \"-5.0\" is outside 0 <= polarizability"}},
        // Sites are no nuclei (water in C2v): two charges at one place, and a far site whose images carry
        // the rounding of its distance, stopped in the table of the sites' images as if they were nuclei
        // ("lies as near as nuclei 1 and 2", "loosen thrsym"); C1 and earlier builds ran them to the end.
        {"point_charges_coincident_sites",
         QX_ORVEX,
         sites(" nocheck", " 0.0 0.0 6.0 0.5\n 0.0 0.0 6.0 0.3"),
         {"orvex ended normally"},
         {},
         false},
        {"point_charges_far_mirrored_pair",
         QX_ORVEX,
         sites(" nocheck", " 1e9 0.0 0.0 0.5\n -1e9 0.0 0.0 0.5"),
         {"orvex ended normally"},
         {},
         false},
        {"point_charges_far_site_with_its_images_made",
         QX_ORVEX,
         sites("", " 1e9 0.0 0.0 0.5"),
         {"number of point charges after symmetrization", "orvex ended normally"},
         {},
         false},
        {"point_charges_farthest_sites",
         QX_ORVEX,
         sites("", " 1e50 1e50 0.0 0.5"),
         {"number of point charges after symmetrization", "orvex ended normally"},
         {},
         false},
        // a far site without its images is refused as a near one is, naming the site and what to do
        {"point_charges_far_site_without_images",
         QX_ORVEX,
         sites(" nocheck", " 1e9 0.0 0.0 0.5"),
         {"fatal error in nucex.", " site 1 has no image under operation ",
          "run in a subgroup the sites keep ($symmetry c1 always does)"}},
        // the sectioned layout: counts weighed before anything is sized, sites whole and known
        {"pe_coordinates_count_huge", QX_SCF_HARNESS, potential_file("@COORDINATES\n 1", "@COORDINATES\n 100000000000000000"),
         {pc + "\"100000000000000000\": @COORDINATES site count 100000000000000000 would take"}},
        // beyond the memory here or beyond the lines that follow it, refused either way before 4.8 GB are
        // taken
        {"pe_coordinates_count_beyond_its_lines", QX_SCF_HARNESS,
         potential_file("@COORDINATES\n 1", "@COORDINATES\n 200000000"), {"@COORDINATES"}},
        {"pe_coordinates_count_negative", QX_SCF_HARNESS, potential_file("@COORDINATES\n 1", "@COORDINATES\n -1"),
         {pc + "\"-1\": @COORDINATES site count \"-1\" is outside 1 <= @COORDINATES site count"}},
        {"pe_order_count_negative", QX_SCF_HARNESS, potential_file("ORDER 0\n 1", "ORDER 0\n -1"),
         {pc + "\"-1\": ORDER line count \"-1\" is outside 0 <= ORDER line count"}},
        // a rank that is no whole number was taken for its leading digits
        {"pe_order_rank_fraction", QX_SCF_HARNESS, potential_file("ORDER 0\n", "ORDER 0.5\n"),
         {"unreadable ORDER line \"ORDER 0.5\"", "fatal error while reading pe data"}},
        {"pe_polarizabilities_count_negative", QX_SCF_HARNESS,
         potential_file("@POLARIZABILITIES\n 1", "@POLARIZABILITIES\n -3"),
         {pc + "\"-3\": @POLARIZABILITIES line count \"-3\" is outside 0 <= @POLARIZABILITIES line count"}},
        {"pe_polarizability_negative", QX_SCF_HARNESS, potential_file(" 1 5.0", " 1 -5.0"),
         {pc + "\"1 -5.0\": polarizability \"-5.0\" is outside 0 <= polarizability"}},
        {"pe_site_index_fraction", QX_SCF_HARNESS, potential_file(" 1 5.0", " 1.5 5.0"),
         {pc + "\"1.5 5.0\": site \"1.5\" is no whole number"}},
        {"pe_site_index_huge", QX_SCF_HARNESS, potential_file(" 1 0.0\nORDER 1", " 1e300 0.0\nORDER 1"),
         {pc + "\"1e300 0.0\": site", "is outside 1 <= site"}},
        // a site's charge and dipole: near the largest double the SCF ended late on infinite residuals
        {"pe_charge_huge", QX_SCF_HARNESS, potential_file(" 1 0.0\nORDER 1", " 1 -1e300\nORDER 1"),
         {pc + "\"1 -1e300\": charge \"-1e300\" is outside -10000 <= charge <= 10000"}},
        {"pe_dipole_huge", QX_SCF_HARNESS, potential_file(" 1 0.0 0.0 0.0", " 1 0.0 0.0 1.7976931348623157e308"),
         {pc + "\"1 0.0 0.0 1.7976931348623157e308\": dipole component \"1.7976931348623157e308\" is outside "
               "-10000 <= dipole component <= 10000"}},
        {"pe_charge_and_dipole_at_their_edges", QX_SCF_HARNESS,
         potential_file(" 1 0.0\nORDER 1\n 1\n 1 0.0 0.0 0.0", " 1 1e4\nORDER 1\n 1\n 1 0.0 0.0 -1e4"),
         {"orvex ended normally"}, {}, false},
        // a frozen-density matrix element beyond any between basis functions: 3e15 converged to a wrong
        // energy with exit 0, the largest double ran on into NaN energies
        {"fde_matrix_element_huge", QX_SCF_HARNESS, fde_files("3e15"),
         {"the matrix file z.mat, line \"3e15\": matrix element \"3e15\" is outside -10000000000000 <= matrix element <= 10000000000000"}},
        {"fde_matrix_element_largest_double", QX_SCF_HARNESS, fde_files("-1.7976931348623157e308"),
         {"matrix element \"-1.7976931348623157e308\" is outside -10000000000000 <= matrix element <= 10000000000000"}},
        // fields: edelt 0 gave no derivative and a late NaN stop; 1e300 an infinite field
        {"fldopt_edelt_zero", QX_SCF_HARNESS, scf_water_c1("$fldopt edelt 0 1st derivative\n"),
         {"$fldopt in control, line \"$fldopt edelt 0 1st derivative\": |edelt| \"0\" is outside 0 < |edelt|"}},
        {"fldopt_edelt_huge", QX_SCF_HARNESS, scf_water_c1("$fldopt edelt=1e300 1st derivative\n"),
         {"$fldopt in control, line \"$fldopt edelt=1e300 1st derivative\": |edelt| \"1e300\" is outside"}},
        {"electrostatic_field_component_huge", QX_SCF_HARNESS,
         scf_water("$fldopt fields\n$electrostatic field\n 0.0 0.0 1e300\n"),
         {"$electrostatic field in control, line \"0.0 0.0 1e300\": Ez \"1e300\" is outside -999.999999 <= Ez"}},
        {"electrostatic_field_strength_huge", QX_SCF_HARNESS,
         scf_water("$fldopt fields\n$electrostatic field\n 0.0 0.0 1.0 -1e300\n"),
         {"$electrostatic field in control, line \"0.0 0.0 1.0 -1e300\": strength \"-1e300\" is outside"}},
        // the cell: edges and angles, and a cell whose sums had no end (more than 100 s before)
        {"embed_cell_edge_huge", QX_SCF_HARNESS, lattice("1e300 1e300 1e300 90 90 90"),
         {"$embed in control, line \"1e300 1e300 1e300 90 90 90\": a", "is outside 0 < a <= 99999.9999"}},
        {"embed_cell_edge_negative", QX_SCF_HARNESS, lattice("10 -10 10 90 90 90"),
         {"$embed in control, line \"10 -10 10 90 90 90\": b", "is outside 0 < b <= 99999.9999"}},
        {"embed_cell_angle_outside", QX_SCF_HARNESS, lattice("10 10 10 90 90 200"),
         {"$embed in control, line \"10 10 10 90 90 200\": gamma", "is outside 0 < gamma < 180"}},
        {"embed_cell_lopsided", QX_SCF_HARNESS, lattice("0.001 1000 1000 90 90 90"),
         {"$embed: the lattice sums of the cell with edges 0.001 1000 1000 bohr would take",
          "its shortest edge is too short"}},
        {"embed_cell_edge_tiny", QX_SCF_HARNESS, lattice("1e-300 10 10 90 90 90"),
         {"$embed: the lattice sums of the cell with edges 1e-300 10 10 bohr would take"}},
    };
}

class EmbeddingNumbers : public testing::TestWithParam<number_row> {
  protected:
    program_test::run_dirs dirs{"qx_embedding_numbers_"};
};

TEST_P(EmbeddingNumbers, StandWhereTheQuantityCan) {
    check_row(GetParam(), dirs.fresh());
}

// Two charges at one place act as one of their summed charge, and a charge 1e9 bohr out as good as none;
// C2v and C1 give the same energy for each site set.
TEST(EmbeddingSites, CoincidentAndFarSitesGiveTheEnergyOfTheirMergedSetInEveryGroup) {
    program_test::run_dirs dirs{"qx_embedding_sites_"};
    const auto energy = [&](const std::function<void(const fs::path&)>& make) {
        const fs::path d = dirs.fresh();
        make(d);
        const bounded_run r = run_bounded(d, QX_SCF_HARNESS);
        EXPECT_EQ(r.status, 0) << r.out;
        const auto at = r.out.rfind("|  total energy      =");
        return at == std::string::npos ? NAN : std::stod(r.out.substr(at + 22));
    };
    const std::string pair = "$point_charges nocheck\n 0.0 0.0 6.0 0.5\n 0.0 0.0 6.0 0.3\n",
                      merged = "$point_charges nocheck\n 0.0 0.0 6.0 0.8\n",
                      far = "$point_charges nocheck\n 1e9 0.0 0.0 0.5\n -1e9 0.0 0.0 0.5\n";
    const double e_merged = energy(scf_water(merged));
    EXPECT_NEAR(energy(scf_water(pair)), e_merged, 1e-10);
    EXPECT_NEAR(energy(scf_water_c1(pair)), e_merged, 1e-10);
    const double e_none = energy(scf_water(""));
    EXPECT_GT(std::abs(e_merged - e_none), 1e-3);
    // 1e-9 hartree per unit charge at 1e9 bohr
    EXPECT_NEAR(energy(scf_water(far)), e_none, 1e-8);
    EXPECT_NEAR(energy(scf_water_c1(far)), e_none, 1e-8);
}

INSTANTIATE_TEST_SUITE_P(Embedding, EmbeddingNumbers, testing::ValuesIn(rows()),
                         [](const testing::TestParamInfo<number_row>& p) { return p.param.name; });

} // namespace

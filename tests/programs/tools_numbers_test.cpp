// Numbers that the force field, the conformer generator and the crystal converter read (ffgeom's $uff
// group, rotamex's options, cif2coord's operations and sites): each value outside what its quantity can
// be is refused where it is read, with the group or option, the line and the value, a non-zero exit and
// the inputs left as they were. A row per field and kind of value.
#include <gtest/gtest.h>

#include "number_rows.hpp"

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace number_rows;

// Water for ffgeom with a whole $uff group (30 cycles), the value at word column of line row replaced.
std::function<void(const fs::path&)> uff_water(int row, int column, const std::string& value) {
    return [=](const fs::path& d) {
        std::ofstream(d / "coord") << "$coord\n 0 0 -0.1247 o\n 0 1.4305 0.9897 h\n 0 -1.4305 0.9897 h\n$end\n";
        std::vector<std::vector<std::string>> rows = {{},
                                                      {"30", "1", "0"},
                                                      {"111111"},
                                                      {"1.0e-8", "1.0e-5"},
                                                      {"0.0", "1.1"},
                                                      {"100.0", "1.0e-5", "0.3"},
                                                      {"25", "0.1", "0.0"},
                                                      {"1.0", "0.0", "0.0"},
                                                      {"F", "F", "F"}};
        rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] = value;
        std::ofstream control(d / "control");
        control << "$uff\n";
        for (std::size_t r = 1; r < rows.size(); ++r) {
            for (const auto& w : rows[r])
                control << ' ' << w;
            control << '\n';
        }
        control << "$end\n";
    };
}

// The line of the group as the message quotes it.
std::string uff_line(int row, int column, const std::string& value) {
    std::vector<std::vector<std::string>> rows = {{},         {"30", "1", "0"},          {"111111"},
                                                  {"1.0e-8", "1.0e-5"}, {"0.0", "1.1"},
                                                  {"100.0", "1.0e-5", "0.3"}, {"25", "0.1", "0.0"},
                                                  {"1.0", "0.0", "0.0"}};
    rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] = value;
    std::string line;
    for (const auto& w : rows[static_cast<std::size_t>(row)])
        line += (line.empty() ? "" : " ") + w;
    return "$uff in control, line \"" + line + "\"";
}

number_row uff_row(const std::string& name, int row, int column, const std::string& value,
                   const std::string& field, const std::string& why) {
    return {name, QX_FFGEOM, uff_water(row, column, value),
            {uff_line(row, column, value), field + " \"" + value + "\" " + why}};
}

// Water with the topology file ffgeom wrote for it, from replaced by to there. The control file names every
// file a run adds, so that a refused run leaves it as it was.
std::function<void(const fs::path&)> topology_water(const std::string& from, const std::string& to) {
    return [=](const fs::path& d) {
        std::ofstream(d / "coord") << "$coord\n 0 0 -0.1247 o\n 0 1.4305 0.9897 h\n 0 -1.4305 0.9897 h\n$end\n";
        std::ofstream(d / "control") << "$uff\n 30 1 0\n 111111\n 1.0e-8 1.0e-5\n 0.0 1.1\n 100.0 1.0e-5 0.3\n"
                                        " 25 0.1 0.0\n 1.0 0.0 0.0\n F F F\n$grad file=uffgradient\n"
                                        "$uffhessian file=uffhessian0-0\n$ufftopology file=ufftopology\n"
                                        "$coord file=coord\n$forceinit on\n  carthess\n$hessian file=uffhessian0-0\n"
                                        "$end\n";
        std::ofstream(d / "ufftopology")
            << "$ufftopology\nnxtnei12\n    1     2\n          2     3\n    2     1\n          1\n    3     1\n"
               "          1\nnxtnei13\n    1     0\n    2     1\n          3\n    3     1\n          2\n"
               "nxtnei14\n    1     0\n    2     0\n    3     0\nconnectivity (= bond)\n                      2\n"
               "     1     2   1.871309   1.000000\n     1     3   1.871309   1.000000\nangle\n"
               "                      1\n     2     1     3     9     104.51       1.00       2.00\n"
               "torsion\n                      0\ninversion\n                      0\nnonbond\n"
               "                      0\nqpartial\n                      3\n"
               "        -0.68035    0.34018    0.34018\n$end\n";
        replace_in(d, "ufftopology", from, to);
    };
}

// The same control file for another molecule: coord and its topology file as given.
std::function<void(const fs::path&)> uff_files(const std::string& coord, const std::string& topology) {
    return [=](const fs::path& d) {
        std::ofstream(d / "coord") << coord;
        std::ofstream(d / "control") << "$uff\n 30 1 0\n 111111\n 1.0e-8 1.0e-5\n 0.0 1.1\n 100.0 1.0e-5 0.3\n"
                                        " 25 0.1 0.0\n 1.0 0.0 0.0\n F F F\n$grad file=uffgradient\n"
                                        "$uffhessian file=uffhessian0-0\n$ufftopology file=ufftopology\n"
                                        "$coord file=coord\n$forceinit on\n  carthess\n$hessian file=uffhessian0-0\n"
                                        "$end\n";
        if (!topology.empty()) std::ofstream(d / "ufftopology") << topology;
    };
}

// Caesium fluoride 4.4 bohr apart with the topology file ffgeom writes for it, its bond of the given order.
std::function<void(const fs::path&)> caesium_fluoride(const std::string& order) {
    return uff_files("$coord\n 0 0 0 cs\n 0 0 4.4 f\n$end\n",
                     "$ufftopology\nnxtnei12\n    1     1\n          2\n    2     1\n          1\nnxtnei13\n"
                     "    1     0\n    2     0\nnxtnei14\n    1     0\n    2     0\nconnectivity (= bond)\n"
                     "                      1\n     1     2   4.400000 " +
                         order +
                         "\nangle\n                      0\ntorsion\n                      0\ninversion\n"
                         "                      0\nnonbond\n                      0\nqpartial\n"
                         "                      2\n         0.68000   -0.68000\n$end\n");
}

std::vector<number_row> ffgeom_rows() {
    const std::string nonfinite = "is not a finite number";
    return {
        uff_row("uff_econv_nan", 3, 0, "nan", "econv", nonfinite),
        uff_row("uff_econv_negative", 3, 0, "-5", "econv", "is outside 0 < econv"),
        uff_row("uff_gconv_inf", 3, 1, "inf", "gconv", nonfinite),
        uff_row("uff_gconv_zero", 3, 1, "0", "gconv", "is outside 0 < gconv"),
        uff_row("uff_qtot_overflow", 4, 0, "1e999", "qtot", nonfinite),
        uff_row("uff_dfac_nan", 4, 1, "nan", "dfac", nonfinite),
        uff_row("uff_dfac_zero", 4, 1, "0", "dfac", "is outside 0 < dfac"),
        uff_row("uff_epssteep_nan", 5, 0, "nan", "epssteep", nonfinite),
        uff_row("uff_epssearch_negative", 5, 1, "-1", "epssearch", "is outside 0 <= epssearch"),
        uff_row("uff_dqmax_inf", 5, 2, "inf", "dqmax", nonfinite),
        uff_row("uff_dqmax_negative", 5, 2, "-0.3", "dqmax", "is outside 0 < dqmax"),
        uff_row("uff_mxls_huge", 6, 0, "100000000", "mxls", "is outside mxls <= 10000"),
        uff_row("uff_dhls_nan", 6, 1, "nan", "dhls", nonfinite),
        uff_row("uff_ahls_inf", 6, 2, "inf", "ahls", nonfinite),
        uff_row("uff_alpha_nan", 7, 0, "nan", "alpha", nonfinite),
        uff_row("uff_beta_inf", 7, 1, "inf", "beta", nonfinite),
        uff_row("uff_gamma_overflow", 7, 2, "1e999", "gamma", nonfinite),
        uff_row("uff_modus_huge", 1, 1, "4611686018427387904", "modus",
                "is outside -3e+18 <= modus <= 3e+18"),
        // The topology file: a bond order enters its bond's rest length through its logarithm, a bond
        // length is a distance.
        // The file's fields hold 5e-7 < order < 1000 and charges above -1000; what the writer could not put
        // back is refused where it is read (5e-7 itself, a double just below 5e-7, is written 0.000000).
        {"uff_bond_order_zero", QX_FFGEOM, topology_water("1.871309   1.000000", "1.871309   0.000000"),
         {"connectivity in ufftopology, line \"1     2   1.871309   0.000000\": bond order \"0.000000\" is outside "
          "5e-07 < bond order < 999.9999995"}},
        {"uff_bond_order_huge", QX_FFGEOM, topology_water("1.871309   1.000000", "1.871309   1e308"),
         {"line \"1     2   1.871309   1e308\": bond order \"1e308\" is outside 5e-07 < bond order < 999.9999995"}},
        {"uff_bond_order_denormal", QX_FFGEOM, topology_water("1.871309   1.000000", "1.871309   4e-320"),
         {"line \"1     2   1.871309   4e-320\": bond order \"4e-320\" is outside 5e-07 < bond order"}},
        {"uff_charge_huge", QX_FFGEOM, topology_water("-0.68035", "-1e308"),
         {"qpartial in ufftopology, line \"-1e308    0.34018    0.34018\": charge \"-1e308\" is outside "
          "-999.999995 < charge < 9999.999995"}},
        // The smallest order the field holds runs to its end, and so does an O-H bond of order 500 (at
        // 999.999999 the bond is so stiff that its Hessian element, -1734, no longer fits the Hessian
        // file's f15.10 field, and the run stops there instead of writing asterisks).
        {"uff_bond_order_smallest", QX_FFGEOM, topology_water("1.871309   1.000000", "1.871309   0.000001"),
         {"ffgeom : all done"}, {}, false},
        {"uff_bond_order_500", QX_FFGEOM, topology_water("1.871309   1.000000", "1.871309   500.000000"),
         {"ffgeom : all done"}, {}, false},
        // A bond order whose logarithm makes the rest length negative is no bond of the force field.
        {"uff_bond_order_no_rest_length", QX_FFGEOM, caesium_fluoride("700.000000"),
         {"<UFF<-geteprm> the bond of atoms 1 and 2 with bond order 700 has the rest length -0.0552",
          "which is no length"}},
        {"uff_bond_order_caesium_fluoride", QX_FFGEOM, caesium_fluoride("500.000000"), {"ffgeom : all done"}, {},
         false},
        // The writer's side: a distance its field cannot hold stops the run before the file is written.
        {"uff_pair_distance_beyond_field", QX_FFGEOM,
         uff_files("$coord\n 0 0 -0.1247 o\n 0 1.4305 0.9897 h\n 0 -1.4305 0.9897 h\n 0 0 20000 ar\n$end\n", ""),
         {"<UFF<-outtopo> pair of atoms 1 and 4: distance 20000.1247 is outside 0 <= distance < 9999.9995, beyond "
          "the field f8.3 of the topology file"}},
        {"uff_bond_length_negative", QX_FFGEOM, topology_water("1.871309   1.000000", "-1.871309   1.000000"),
         {"connectivity in ufftopology, line \"1     2   -1.871309   1.000000\": bond length \"-1.871309\" is "
          "outside 0 <= bond length"}},
        {"uff_charge_nan", QX_FFGEOM, topology_water("-0.68035", "nan"),
         {"qpartial in ufftopology, line \"nan    0.34018    0.34018\": charge \"nan\" is not a finite number"}},
        // An integer field that meets a word that is no integer: the group cannot be read (the I/O
        // layer's input error ends the run), as for any such word.
        {"uff_maxcycle_nan", QX_FFGEOM, uff_water(1, 0, "nan"), {"cannot read line 1 of $uff in control"}},
    };
}

// rotamex on ethanol; its command-line errors go to standard error, handed on to standard output.
std::function<void(const fs::path&)> ethanol() {
    return [](const fs::path& d) { std::ofstream(d / "in.smi") << "CCO ethanol\n"; };
}
std::vector<std::string> rotamex_args(const std::vector<std::string>& options) {
    std::string line = "exec \"$0\"";
    for (const auto& o : options)
        line += " " + o;
    return {"-c", line + " in.smi out.sdf 2>&1", QX_ROTAMEX};
}
number_row rotamex_row(const std::string& name, const std::vector<std::string>& options,
                       const std::vector<std::string>& message) {
    return {name, "/bin/sh", ethanol(), message, rotamex_args(options)};
}

std::vector<number_row> rotamex_rows() {
    return {
        rotamex_row("rotamex_threshold_nan", {"-t", "nan"},
                    {"for option '--threshold' is invalid: it is not a finite number", "('nan')"}),
        rotamex_row("rotamex_threshold_negative", {"-t", "-5"},
                    {"('-5') for option '--threshold' is invalid: it is outside 0 <= threshold"}),
        rotamex_row("rotamex_rmsd_inf", {"-r", "inf"},
                    {"('inf') for option '--rmsd' is invalid: it is not a finite number"}),
        rotamex_row("rotamex_rmsd_negative", {"-r", "-1"},
                    {"('-1') for option '--rmsd' is invalid: it is outside 0 <= rmsd"}),
        rotamex_row("rotamex_create_negative", {"-c", "-5"},
                    {"('-5') for option '--create' is invalid: it is outside create = -1 or create >= 1"}),
        rotamex_row("rotamex_create_zero", {"-c", "0"},
                    {"('0') for option '--create' is invalid: it is outside create = -1 or create >= 1"}),
        rotamex_row("rotamex_create_huge", {"-c", "2000000000"},
                    {"2000000000 conformers (option -c [ --create ]) of molecule 1 (9 atoms) would take",
                     "of memory, more than the"}),
        rotamex_row("rotamex_procs_huge", {"-p", "1000000"},
                    {"('1000000') for option '--procs' is invalid: 1000000 threads would take"}),
        rotamex_row("rotamex_seed_negative", {"-s", "-7"},
                    {"('-7') for option '--seed' is invalid: it is outside -1 <= seed"}),
    };
}

// The rock-salt example of cif2coord with from replaced by to; its stops go to standard error.
std::function<void(const fs::path&)> rock_salt(const std::string& from, const std::string& to) {
    return [=](const fs::path& d) {
        fs::copy_file(fs::path(QX_SOURCE_DIR) / "examples" / "cif" / "nacl.cif", d / "nacl.cif");
        replace_in(d, "nacl.cif", from, to);
    };
}
const std::vector<std::string> cif2coord_args = {"-c", "exec \"$0\" nacl.cif 2>&1", QX_CIF2COORD};

std::vector<number_row> cif2coord_rows() {
    const std::string cell_line = "Error: the $cell line of control cannot hold ";
    const std::string beyond_cell_line = "(f17.10 in bohr: 5e-11 <= cell length < 1000000)";
    return {
        // A cell this long or short made the molecule growth double its reach for ever, one of 1e5 to 1e17
        // Angstrom wrote asterisks into coord and ended 0.
        {"cif_cell_length_huge", "/bin/sh", rock_salt("_cell_length_a                    5.6402(1)", "_cell_length_a 1e20"),
         {cell_line + "_cell_length_a 1e+20 (line 6) " + beyond_cell_line}, cif2coord_args},
        {"cif_cell_length_tiny", "/bin/sh", rock_salt("_cell_length_a                    5.6402(1)", "_cell_length_a 1e-20"),
         {cell_line + "_cell_length_a 1e-20 (line 6) " + beyond_cell_line}, cif2coord_args},
        {"cif_cell_length_denormal", "/bin/sh",
         rock_salt("_cell_length_b                    5.6402(1)", "_cell_length_b 4e-320"),
         {cell_line + "_cell_length_b 3.999955469e-320 (line 7) " + beyond_cell_line}, cif2coord_args},
        {"cif_cell_length_coord_field", "/bin/sh",
         rock_salt("_cell_length_c                    5.6402(1)", "_cell_length_c 1e5"),
         {"Error: the cell is too large for coord: atom", "beyond its field f20.14 (-10000 < coordinate < 100000)"},
         cif2coord_args},
        // 5000 Angstrom: the atoms lie within 9500 bohr of the origin, which coord holds.
        {"cif_cell_length_5000", "/bin/sh", rock_salt("_cell_length_c                    5.6402(1)", "_cell_length_c 5000"),
         {}, cif2coord_args, false},
        // f9.3 writes 179.9995 degrees as 180.000, which no cell has: the run wrote it and ended 0.
        {"cif_cell_angle_written_180", "/bin/sh",
         rock_salt("_cell_angle_gamma                 90", "_cell_angle_gamma 179.9995"),
         {cell_line + "_cell_angle_gamma 179.9995 (line 11) (f9.3 in degrees: 0.0005 <= cell angle < 179.9995)"},
         cif2coord_args},
        {"cif_cell_angle_179_9994", "/bin/sh",
         rock_salt("_cell_angle_gamma                 90", "_cell_angle_gamma 179.9994"), {}, cif2coord_args,
         false},
        {"cif_site_far", "/bin/sh", rock_salt("Cl1 Cl 0.50000 0.50000 0.50000", "Cl1 Cl 0.50000 1e17 0.50000"),
         {"_atom_site_fract_y of the atom site row in line", "\"1e17\" is outside -100000 <= _atom_site_fract_y <= 100000"},
         cif2coord_args},
        {"cif_translation_far", "/bin/sh", rock_salt("'x, y, z'", "'x+1e10, y, z'"),
         {"translation of the symmetry operation in line 17: 'x+1e10, y, z'",
          "\"10000000000\" is outside -100000 <= translation <= 100000"},
         cif2coord_args},
    };
}

class ToolNumbers : public ::testing::TestWithParam<number_row> {
  protected:
    program_test::run_dirs dirs{"qx_tool_numbers_"};
};

TEST_P(ToolNumbers, AreRefusedWhereTheyAreRead) {
    check_row(GetParam(), dirs.fresh());
}

std::vector<number_row> all_rows() {
    std::vector<number_row> rows;
    for (auto part : {ffgeom_rows(), rotamex_rows(), cif2coord_rows()})
        rows.insert(rows.end(), part.begin(), part.end());
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Rows, ToolNumbers, ::testing::ValuesIn(all_rows()),
                         [](const auto& info) { return info.param.name; });

} // namespace

// Numbers in input files that are no numbers a calculation can use (NaN, infinity, a word that overflows,
// a value outside what the quantity can be): each is refused where it is read, with a message that names
// the file or data group, the line and the value, a non-zero exit and the input files left as they were.
// A row per reader and kind of value; each section of rows belongs to one family of readers.
#include <gtest/gtest.h>

#include "bounded_run.hpp"
#include "run_support.hpp"

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using program_test::bounded_run;
using program_test::read_all;
using program_test::run_bounded;

struct number_row {
    std::string name;                          // reader_kind: the test's name
    std::string program;                       // the program that reads the value
    std::function<void(const fs::path&)> make; // writes the input files into an empty directory
    std::vector<std::string> message;          // each in the standard output: file or group, line, value
    std::vector<std::string> args = {};        // the program's arguments
};

void PrintTo(const number_row& r, std::ostream* os) { *os << r.name; }

// In file of dir, the first from replaced by to (the test's own fault when from is not there).
void replace_in(const fs::path& dir, const std::string& file, const std::string& from, const std::string& to) {
    std::string text = read_all(dir / file);
    const auto at = text.find(from);
    if (at == std::string::npos) throw std::runtime_error("no '" + from + "' in " + file);
    text.replace(at, from.size(), to);
    std::ofstream(dir / file) << text;
}

// The water example of orvex (C2v, def2-SVP, psi4's orbitals) with from replaced by to in file.
std::function<void(const fs::path&)> water(const std::string& file = "control", const std::string& from = "",
                                           const std::string& to = "") {
    return [=](const fs::path& d) {
        program_test::copy_water_example(d);
        if (!from.empty()) replace_in(d, file, from, to);
    };
}

// Water's SCF from the core start in the SCF harness, extra groups before $end, then from replaced by to
// in file.
[[maybe_unused]] std::function<void(const fs::path&)> scf_water(const std::string& extra, const std::string& file = "control",
                                               const std::string& from = "", const std::string& to = "") {
    return [=](const fs::path& d) {
        program_test::write_scf_water(d, extra);
        if (!from.empty()) replace_in(d, file, from, to);
    };
}

// ---- structures: $coord ----
std::vector<number_row> structure_rows() {
    return {
        {"coord_nan", QX_ORVEX, water("coord", "-0.12403886030000", "nan"),
         {"coordinate is not a finite number", "line 1 of $coord in coord", "nan"}},
    };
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
        {"cosmo_nppa_nan", QX_SCF_HARNESS, scf_water("$cosmo\n nppa=nan\n"),
         {"$cosmo in control", "line \"nppa=nan\"", "\"nan\" " + not_finite}},
        {"cosmo_atoms_radius_nan", QX_SCF_HARNESS,
         scf_water("$cosmo\n epsilon=78.4\n$cosmo_atoms\no 1 \\\n radius=nan\n"),
         {"$cosmo_atoms", "line \"radius=nan\"", "\"nan\" " + not_finite}},
    };
}

std::vector<number_row> all_rows() {
    std::vector<number_row> rows;
    for (auto section : {structure_rows, environment_rows})
        for (auto& r : section())
            rows.push_back(std::move(r));
    return rows;
}

class HostileNumbers : public testing::TestWithParam<number_row> {
  protected:
    program_test::run_dirs dirs{"qx_numbers_"};
};

// Every regular file of dir (out and err aside) with its contents. The "$actual step" line a program sets
// in control at its start stays after a stop on purpose: it tells the next run that this one broke off.
std::map<std::string, std::string> files_of(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        const std::string name = fs::relative(e.path(), dir).string();
        if (!e.is_regular_file() || name == "out" || name == "err") continue;
        std::string text = read_all(e.path());
        for (auto at = text.find("$actual step"); at != std::string::npos; at = text.find("$actual step", at))
            text.erase(at, text.find('\n', at) == std::string::npos ? std::string::npos
                                                                    : text.find('\n', at) - at + 1);
        files[name] = std::move(text);
    }
    return files;
}

TEST_P(HostileNumbers, AreRefusedWhereTheyAreRead) {
    const number_row& row = GetParam();
    const fs::path d = dirs.fresh();
    row.make(d);
    const auto before = files_of(d);
    const bounded_run r = run_bounded(d, row.program, "1", row.args);
    EXPECT_EQ(r.signal, 0) << "ended by signal " << r.signal << "\n" << r.out << r.err;
    EXPECT_NE(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.status, -1) << "did not exit" << r.out << r.err;
    for (const auto& m : row.message)
        EXPECT_NE(r.out.find(m), std::string::npos) << "no '" << m << "' in\n" << r.out;
    EXPECT_LT(r.seconds, 60.0);
    // Input files stay as they were; files a run makes anew (statistics, scratch) may appear.
    const auto after = files_of(d);
    for (const auto& [name, text] : before) {
        const auto it = after.find(name);
        ASSERT_NE(it, after.end()) << name << " is gone";
        EXPECT_EQ(it->second, text) << name << " was changed";
    }
}

INSTANTIATE_TEST_SUITE_P(Readers, HostileNumbers, testing::ValuesIn(all_rows()),
                         [](const testing::TestParamInfo<number_row>& p) { return p.param.name; });

} // namespace

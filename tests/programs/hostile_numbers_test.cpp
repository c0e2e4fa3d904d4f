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

std::vector<number_row> all_rows() {
    std::vector<number_row> rows;
    for (auto section : {structure_rows, control_line_rows})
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

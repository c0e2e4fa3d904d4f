// Numbers of the orbital files and of what qx2molden reads besides them ($freeze, the mostat options,
// $grad, the vibrational groups, $energy): each that no orbital, spectrum or history can hold is refused
// where it is read, with the file or group, the line and the number, a non-zero exit, the input files as
// they were and no output file written. Words that are no integers in an integer field, and counts of
// coefficients other than the irrep's, keep the reader's own message, after which qx2molden writes the file
// without orbitals and ends normally.
#include <gtest/gtest.h>

#include "number_rows.hpp"

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace number_rows;
using program_test::read_all;

// The first coefficient of mo 1 a1 in the water example's mos, and the first of mo 7 b2 (a virtual one).
const std::string first_coefficient = "0.99033238335102D+00";
const std::string virtual_coefficient = "0.49791761056250D+00";

// The answers of the dialogue: the default file name, then yes to every question.
const std::string answers = "\n\n\n\n\n\n";

std::function<void(const fs::path&)> with_answers(std::function<void(const fs::path&)> make,
                                                  const std::string& text = answers) {
    return [=](const fs::path& d) {
        make(d);
        std::ofstream(d / "answers") << text;
    };
}

// A calculation directory of the tests' qx2molden fixtures with from replaced by to in file. The control
// file's lines lose their trailing blanks, as every run's edit of the control file takes them off.
std::function<void(const fs::path&)> fixture(const std::string& name, const std::string& file = "",
                                             const std::string& from = "", const std::string& to = "") {
    return [=](const fs::path& d) {
        for (const auto& e : fs::directory_iterator(fs::path(QX_SOURCE_DIR) / "tests" / "data" / "qx2molden" / name))
            fs::copy_file(e.path(), d / e.path().filename());
        std::istringstream in(read_all(d / "control"));
        std::string text;
        for (std::string line; std::getline(in, line);)
            text += line.substr(0, line.find_last_not_of(' ') + 1) + "\n";
        std::ofstream(d / "control") << text;
        if (!from.empty()) replace_in(d, file, from, to);
    };
}

// The water example with groups added before the control file's $end.
std::function<void(const fs::path&)> water_with(const std::string& groups) {
    return water("control", "$end", groups + "$end");
}

// qx2molden with the answers on its standard input (exec keeps a signal that might end it).
std::vector<std::string> qx2molden_args(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> a = {"-c", "exec \"$0\" \"$@\" < answers", QX_QX2MOLDEN};
    a.insert(a.end(), extra.begin(), extra.end());
    return a;
}

number_row molden(std::string name, std::function<void(const fs::path&)> make, std::vector<std::string> message,
                  std::vector<std::string> extra = {}, bool refused = true) {
    return {std::move(name), "/bin/sh", with_answers(std::move(make)), std::move(message), qx2molden_args(extra),
            refused};
}

std::vector<number_row> rows() {
    const std::string grad_cycle_1 = "SCF energy =      -75.9500000000   |dE/dxyz| =  0.051234";
    return {
        // ---- the MO group: coefficients, orbital energies, counts ----
        molden("mos_coefficient_nan", water("mos", first_coefficient, "                 NaN"),
               {"$scfmo in mos, line \"NaN-.33328147871240D-01",
                "coefficient 1 of mo 1 a1 \"NaN\" is not a finite number"}),
        // the fields run into each other: the overflow is found in its field of the format's width
        molden("mos_coefficient_overflow", water("mos", first_coefficient, "  0.99033238335D+999"),
               {"line \"0.99033238335D+999-.33328147871240D-01",
                "coefficient 1 of mo 1 a1 \"0.99033238335D+999\" is not a finite number"}),
        molden("mos_virtual_coefficient_inf", water("mos", virtual_coefficient, "           -Infinity"),
               {"coefficient 1 of mo 7 b2 \"-Infinity\" is not a finite number"}),
        molden("mos_eigenvalue_inf", water("mos", "eigenvalue=-.20545869387349D+02", "eigenvalue=-inf"),
               {"$scfmo in mos, line \"1  a1     eigenvalue=-inf   nsaos=11\"",
                "eigenvalue of mo 1 a1 \"-inf\" is not a finite number"}),
        molden("mos_eigenvalue_overflow", water("mos", "eigenvalue=-.20545869387349D+02", "eigenvalue=-1d999"),
               {"eigenvalue of mo 1 a1 \"-1d999\" is not a finite number"}),
        molden("mos_nsaos_huge", water("mos", "nsaos=11", "nsaos=4611686018427387904"),
               {"$scfmo in mos, line \"1  a1", "nsaos 4611686018427387904 would take"}),
        molden("uhf_beta_coefficient_nan", fixture("oh_uhf", "beta", "0.99516551002477D+00", "                 NaN"),
               {"$uhfmo_beta in beta, line", "\"NaN\" is not a finite number"}),
        // words that are no integers: the reader's own message, then the file without orbitals
        molden("mos_nsaos_word", water("mos", "nsaos=11", "nsaos=nan"),
               {" no nsaos specified in line :", "Input of molecular orbital data failed!", "qx2molden ended normally"},
               {}, false),
        // counts other than the irrep's, however far off: the reader's own message, then the file without
        // orbitals
        molden("mos_nsaos_negative", water("mos", "nsaos=11", "nsaos=-11"),
               {" wrong number of saos specified in line :", "Input of molecular orbital data failed!",
                "qx2molden ended normally"},
               {}, false),
        molden("mos_nsaos_zero", water("mos", "nsaos=11", "nsaos=0"),
               {" wrong number of saos specified in line :", "Input of molecular orbital data failed!",
                "qx2molden ended normally"},
               {}, false),
        molden("mos_scfconv_word", water("mos", "scfconv=10", "scfconv=1e999"),
               {" keyword scfconv has no argument", "Input of molecular orbital data failed!"}, {}, false),
        // ---- $freeze ----
        molden("freeze_core_negative", water_with("$freeze\n implicit core -2\n"),
               {"$freeze in control, line \"implicit core -2\": core \"-2\" is outside 0 <= core"}),
        molden("freeze_virt_negative", water_with("$freeze\n implicit core 1 virt -1\n"),
               {"$freeze in control, line \"implicit core 1 virt -1\": virt \"-1\" is outside 0 <= virt"}),
        molden("freeze_core_nan", water_with("$freeze\n implicit core nan\n"), {"Illegal frozen core specification!"}),
        // ---- the mostat options of the command line ----
        molden("mostat_threshold_nan", water(), {"the mostat options \"1 above nan\"", "threshold \"nan\" is not a finite number"},
               {"mostat", "1", "above", "nan"}),
        molden("mostat_threshold_overflow", water(), {"threshold \"1e999\" is not a finite number"},
               {"mostat", "1", "above", "1e999"}),
        molden("mostat_threshold_negative", water(), {"threshold \"-0.5\" is outside 0 <= threshold"},
               {"mostat", "1", "above", "-0.5"}),
        // ---- the optimisation history in $grad ----
        molden("grad_energy_nan", fixture("h2o_vib", "control", "-75.9500000000", "nan"),
               {"$grad in control, line \"cycle =      1    SCF energy =      nan", "energy \"nan\" is not a finite number"}),
        molden("grad_norm_negative", fixture("h2o_vib", "control", "0.051234", "-0.05"),
               {"|dE/dxyz| \"-0.05\" is outside 0 <= |dE/dxyz|"}),
        molden("grad_coordinate_overflow", fixture("h2o_vib", "control", "-1.40000000000000", "-1.4d999"),
               {"$grad in control, line \"0.00000000000000     -1.4d999", "coordinate \"-1.4d999\" is not a finite number"}),
        // ---- the vibrational groups ----
        molden("spectrum_wave_number_nan", fixture("h2o_vib", "control", "   1648.43", "       nan"),
               {"$vibrational spectrum in control, line \"7        a1               nan",
                "wave number \"nan\" is not a finite number"}),
        molden("spectrum_intensity_negative", fixture("h2o_vib", "control", "71.23456", "-1.23456"),
               {"IR intensity \"-1.23456\" is outside 0 <= IR intensity"}),
        molden("normal_mode_overflow", fixture("h2o_vib", "control", "-0.2466341292", "       1e9999"),
               {"$vibrational normal modes in control, line \"1           1e9999",
                "normal-mode component \"1e9999\" is not a finite number"}),
        // ---- the SCF energy of an AOMix file ----
        molden("aomix_energy_nan", water_with("$aomix\n$energy\n   1  nan  0 0 0\n"),
               {"$energy in control, line \"1  nan  0 0 0\": total SCF energy \"nan\" is not a finite number"}),
        // ---- orvex reads the same groups for its start orbitals ----
        {"orvex_mos_coefficient_nan", QX_ORVEX, water("mos", first_coefficient, "                 NaN"),
         {"$scfmo in mos, line \"NaN-.33328147871240D-01", "coefficient 1 of mo 1 a1 \"NaN\" is not a finite number"}},
        {"orvex_mos_eigenvalue_overflow", QX_ORVEX,
         water("mos", "eigenvalue=-.20545869387349D+02", "eigenvalue=-1d999"),
         {"eigenvalue of mo 1 a1 \"-1d999\" is not a finite number"}},
        // the start orbitals of an SCF run without them: the reader's message, then the run stops
        {"orvex_mos_nsaos_zero", QX_ORVEX, water("mos", "nsaos=11", "nsaos=0"),
         {" wrong number of saos specified in line :", " faulty scf start orbitals "}},
        {"orvex_mos_nsaos_negative", QX_ORVEX, water("mos", "nsaos=11", "nsaos=-11"),
         {" wrong number of saos specified in line :", " faulty scf start orbitals "}},
        {"orvex_mos_nsaos_huge", QX_ORVEX, water("mos", "nsaos=11", "nsaos=4611686018427387904"),
         {"nsaos 4611686018427387904 would take"}},
    };
}

class orbital_numbers : public ::testing::TestWithParam<number_row> {};

TEST_P(orbital_numbers, refused_where_read) {
    program_test::run_dirs dirs("orbital_numbers");
    const fs::path d = dirs.fresh();
    check_row(GetParam(), d);
    // A refusal writes no output file; the file without orbitals of a word that is no integer is written.
    if (GetParam().program == "/bin/sh") {
        const bool written = fs::exists(d / "molden.input") || fs::exists(d / "mostat.out") || fs::exists(d / "aomix.in");
        EXPECT_EQ(written, !GetParam().refused);
    }
}

INSTANTIATE_TEST_SUITE_P(rows, orbital_numbers, ::testing::ValuesIn(rows()),
                         [](const auto& info) { return info.param.name; });

// A refusal after the user let the run overwrite an existing file leaves that file as it was.
TEST(orbital_numbers_file, an_old_output_file_stays_as_it_was) {
    program_test::run_dirs dirs("orbital_numbers_old");
    const fs::path d = dirs.fresh();
    number_row row{"old_file", "/bin/sh",
                   with_answers(
                       [](const fs::path& dir) {
                           water("mos", first_coefficient, "                 NaN")(dir);
                           std::ofstream(dir / "molden.input") << "[Molden Format]\nthe old file\n";
                       },
                       "\ny\n\n\n"),
                   {"molden.input WILL BE OVERWRITTEN!", "coefficient 1 of mo 1 a1 \"NaN\" is not a finite number"},
                   qx2molden_args()};
    check_row(row, d);
    EXPECT_EQ(program_test::read_all(d / "molden.input"), "[Molden Format]\nthe old file\n");
}

} // namespace

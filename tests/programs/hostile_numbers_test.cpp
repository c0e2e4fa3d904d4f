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

// ---- occupations: $closed shells, $alpha shells, $beta shells, $open shells, $roothaan ----
// Water's occupations of the example with the closed shells replaced by groups.
std::function<void(const fs::path&)> water_occupied(const std::string& groups) {
    return water("control", "$closed shells\n a1  1-3  ( 2 )\n b1  1  ( 2 )\n b2  1  ( 2 )\n", groups);
}

std::vector<number_row> occupation_rows() {
    const std::string uhf = "$uhf\n$alpha shells\n a1  1-3  ( 1 )\n b1  1  ( 1 )\n b2  1  ( 1 )\n"
                            "$beta shells\n a1  1-3  ( 1 )\n b1  1  ( 1 )\n b2  1  ( 1 )\n";
    const std::string open =
        "$closed shells\n a1  1-3  ( 2 )\n b1  1  ( 2 )\n$open shells type=1\n b2  1  ( 1 )\n"
        "$roothaan 1\n a = 1  b = 2\n";
    const auto replaced = [](std::string text, const std::string& from, const std::string& to) {
        return text.replace(text.find(from), from.size(), to);
    };
    return {
        {"closed_shells_nan",
         QX_ORVEX,
         water("control", " a1  1-3  ( 2 )", " a1  1-3  ( nan )"),
         {"line 1 of $closed shells in control", "a1  1-3  ( nan )", "\"nan\" is not a finite number"}},
        {"closed_shells_inf",
         QX_ORVEX,
         water("control", " b1  1  ( 2 )", " b1  1  ( inf )"),
         {"line 2 of $closed shells in control", "b1  1  ( inf )", "\"inf\" is not a finite number"}},
        {"closed_shells_overflow",
         QX_ORVEX,
         water("control", " b2  1  ( 2 )", " b2  1  ( 1e999 )"),
         {"line 3 of $closed shells in control", "b2  1  ( 1e999 )", "\"1e999\" is not a finite number"}},
        {"alpha_shells_nan",
         QX_ORVEX,
         water_occupied(replaced(uhf, " a1  1-3  ( 1 )", " a1  1-3  ( nan )")),
         {"line 1 of $alpha shells in control", "a1  1-3  ( nan )", "\"nan\" is not a finite number"}},
        {"beta_shells_inf",
         QX_ORVEX,
         water_occupied(replaced(uhf, "$beta shells\n a1  1-3  ( 1 )", "$beta shells\n a1  1-3  ( -inf )")),
         {"line 1 of $beta shells in control", "a1  1-3  ( -inf )", "\"-inf\" is not a finite number"}},
        {"open_shells_overflow",
         QX_ORVEX,
         water_occupied(replaced(open, " b2  1  ( 1 )", " b2  1  ( 1e999 )")),
         {"line 1 of $open shells in control", "b2  1  ( 1e999 )", "\"1e999\" is not a finite number"}},
        {"roothaan_a_nan",
         QX_ORVEX,
         water_occupied(replaced(open, "a = 1", "a = nan")),
         {"a of $roothaan in control", "a = nan  b = 2", "\"nan\" is not a finite number"}},
        {"roothaan_b_inf",
         QX_ORVEX,
         water_occupied(replaced(open, "b = 2", "b = inf")),
         {"b of $roothaan in control", "a = 1  b = inf", "\"inf\" is not a finite number"}},
    };
}

// ---- SCF settings: $scfdamp, $scforbitalshift, the SCF options and the keywords of the table ----
std::vector<number_row> scf_setting_rows() {
    // a setting's refusal: the group in control, its line and the value
    const auto refused = [](const std::string& where, const std::string& line, const std::string& word) {
        return std::vector<std::string>{where, "line \"" + line + "\"",
                                        "\"" + word + "\" is not a finite number"};
    };
    return {
        {"scfdamp_start_nan", QX_SCF_HARNESS, scf_water("$scfdamp start=nan\n"),
         refused("$scfdamp in control", "$scfdamp start=nan", "nan")},
        {"scfdamp_step_inf", QX_SCF_HARNESS, scf_water("$scfdamp start=0.5 step=inf\n"),
         refused("$scfdamp in control", "$scfdamp start=0.5 step=inf", "inf")},
        {"scfdamp_min_overflow", QX_SCF_HARNESS, scf_water("$scfdamp min = 1e999\n"),
         refused("$scfdamp in control", "$scfdamp min = 1e999", "1e999")},
        {"orbitalshift_closedshell_nan", QX_SCF_HARNESS, scf_water("$scforbitalshift closedshell=nan\n"),
         refused("$scforbitalshift in control", "$scforbitalshift closedshell=nan", "nan")},
        {"orbitalshift_automatic_inf", QX_SCF_HARNESS, scf_water("$scforbitalshift automatic=inf\n"),
         refused("$scforbitalshift in control", "$scforbitalshift automatic=inf", "inf")},
        {"orbitalshift_individual_overflow",
         QX_SCF_HARNESS,
         scf_water("$scforbitalshift individual\n a1 5 ( 0.5 )\n b2 2 ( 1e999 )\n"),
         {"line 2 of $scforbitalshift in control", "b2 2 ( 1e999 )", "\"1e999\" is not a finite number"}},
        {"scfconv_nan", QX_SCF_HARNESS, scf_water("", "control", "$scfconv 10", "$scfconv nan"),
         refused("$scfconv in the control file", "$scfconv nan", "nan")},
        {"scfconv_overflow", QX_SCF_HARNESS, scf_water("", "control", "$scfconv 10", "$scfconv=1e999"),
         refused("$scfconv in the control file", "$scfconv=1e999", "1e999")},
        {"scfiterlimit_nan", QX_SCF_HARNESS, scf_water("$scfiterlimit nan\n"),
         refused("$scfiterlimit in the control file", "$scfiterlimit nan", "nan")},
        {"scfiterlimit_inf", QX_SCF_HARNESS, scf_water("$scfiterlimit = inf\n"),
         refused("$scfiterlimit in the control file", "$scfiterlimit = inf", "inf")},
        {"denconv_nan", QX_SCF_HARNESS, scf_water("", "control", "$denconv 1e-8", "$denconv nan"),
         refused("$denconv in the control file", "$denconv nan", "nan")},
        {"scfdiis_thrd_nan", QX_SCF_HARNESS, scf_water("$scfdiis thrd=nan\n"),
         refused("$scfdiis in control", "$scfdiis thrd=nan", "nan")},
        {"scfdiis_maxiter_inf", QX_SCF_HARNESS, scf_water("$scfdiis maxiter=inf\n"),
         refused("$scfdiis in control", "$scfdiis maxiter=inf", "inf")},
        {"scfdenapproxl_overflow", QX_SCF_HARNESS, scf_water("$scfdenapproxl 1e999\n"),
         refused("$scfdenapproxl in control", "$scfdenapproxl 1e999", "1e999")},
        {"extol_nan", QX_SCF_HARNESS, scf_water("$extol nan\n"),
         refused("$extol in control", "$extol nan", "nan")},
        {"scfdebug_debug_inf", QX_SCF_HARNESS, scf_water("$scfdebug\n debug inf\n"),
         refused("$scfdebug in control", "debug inf", "inf")},
    };
}

// ---- thread counts: $smp_cpus, $smp_max_cpus ----
std::vector<number_row> thread_rows() {
    return {
        {"smp_cpus_nan",
         QX_ORVEX,
         water("control", "$end", "$smp_cpus nan\n$end"),
         {"$smp_cpus in the control file", "line \"$smp_cpus nan\"", "\"nan\" is not a finite number"}},
        {"smp_cpus_inf",
         QX_ORVEX,
         water("control", "$end", "$smp_cpus inf\n$end"),
         {"$smp_cpus in the control file", "line \"$smp_cpus inf\"", "\"inf\" is not a finite number"}},
        {"smp_cpus_overflow",
         QX_ORVEX,
         water("control", "$end", "$smp_cpus=1e999\n$end"),
         {"$smp_cpus in the control file", "line \"$smp_cpus=1e999\"", "\"1e999\" is not a finite number"}},
        {"smp_max_cpus_nan",
         QX_ORVEX,
         water("control", "$end", "$smp_max_cpus nan\n$end"),
         {"$smp_max_cpus in the control file", "line \"$smp_max_cpus nan\"",
          "\"nan\" is not a finite number"}},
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

std::vector<number_row> all_rows() {
    std::vector<number_row> rows;
    for (auto section : {structure_rows, occupation_rows, scf_setting_rows, thread_rows})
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

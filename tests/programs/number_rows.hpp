#pragma once
// Table tests of numbers in input files: a row names the program, writes the input files into an empty
// directory and lists what the output must say. A refused row must end with a non-zero exit, no signal,
// within a minute and well under a gigabyte, with every message in the standard output and the input
// files as they were; an accepted row (the reader's warning and its default) must end with exit 0.
#include "bounded_run.hpp"
#include "run_support.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace number_rows {

using program_test::read_all;
using program_test::run_bounded;
using program_test::bounded_run;
namespace fs = std::filesystem;

struct number_row {
    std::string name;                          // reader_kind: the test's name
    std::string program;                       // the program that reads the value
    std::function<void(const fs::path&)> make; // writes the input files into an empty directory
    std::vector<std::string> message;          // each in the standard output: file or group, line, value
    std::vector<std::string> args = {};        // the program's arguments
    bool refused = true; // false: the reader warns, keeps its default and the run ends with exit 0
};

inline void PrintTo(const number_row& r, std::ostream* os) { *os << r.name; }

// In file of dir, the first from replaced by to (the test's own fault when from is not there).
inline void replace_in(const fs::path& dir, const std::string& file, const std::string& from, const std::string& to) {
    std::string text = read_all(dir / file);
    const auto at = text.find(from);
    if (at == std::string::npos) throw std::runtime_error("no '" + from + "' in " + file);
    text.replace(at, from.size(), to);
    std::ofstream(dir / file) << text;
}

// The water example of orvex (C2v, def2-SVP, psi4's orbitals) with from replaced by to in file.
inline std::function<void(const fs::path&)> water(const std::string& file = "control", const std::string& from = "",
                                           const std::string& to = "") {
    return [=](const fs::path& d) {
        program_test::copy_water_example(d);
        if (!from.empty()) replace_in(d, file, from, to);
    };
}

// Water's SCF from the core start in the SCF harness, extra groups before $end, then from replaced by to
// in file.
inline std::function<void(const fs::path&)> scf_water(const std::string& extra, const std::string& file = "control",
                                               const std::string& from = "", const std::string& to = "") {
    return [=](const fs::path& d) {
        program_test::write_scf_water(d, extra);
        if (!from.empty()) replace_in(d, file, from, to);
    };
}

// Every regular file of dir (out and err aside) with its contents. The "$actual step" line a program sets
// in control at its start stays after a stop on purpose: it tells the next run that this one broke off.
inline std::map<std::string, std::string> files_of(const fs::path& dir) {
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

// Runs row in the empty directory d and checks what its kind of row asks.
inline void check_row(const number_row& row, const fs::path& d) {
    row.make(d);
    const auto before = files_of(d);
    const bounded_run r = run_bounded(d, row.program, "1", row.args);
    EXPECT_EQ(r.signal, 0) << "ended by signal " << r.signal << "\n" << r.out << r.err;
    EXPECT_NE(r.status, -1) << "did not exit" << r.out << r.err;
    if (row.refused)
        EXPECT_NE(r.status, 0) << r.out << r.err;
    else
        EXPECT_EQ(r.status, 0) << r.out << r.err;
    for (const auto& m : row.message)
        EXPECT_NE(r.out.find(m), std::string::npos) << "no '" << m << "' in\n" << r.out;
    EXPECT_LT(r.seconds, 60.0);
    EXPECT_LT(r.peak_kib, 1L << 20) << "peak memory " << r.peak_kib << " KiB";
    if (!row.refused) return;
    // Input files stay as they were; files a run makes anew (statistics, scratch) may appear.
    const auto after = files_of(d);
    for (const auto& [name, text] : before) {
        const auto it = after.find(name);
        ASSERT_NE(it, after.end()) << name << " is gone";
        EXPECT_EQ(it->second, text) << name << " was changed";
    }
}

} // namespace number_rows

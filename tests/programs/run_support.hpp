#pragma once
// Helpers of the program tests: a file's whole contents, the number after a label in it, a table of stored
// reference values, a word quoted for the shell, a program run in a directory, fresh run directories and
// the water calculations.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <utility>
#include <vector>

namespace program_test {

inline std::string read_all(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The number after the last occurrence of label in text (NaN without it).
inline double number_after(const std::string& text, const std::string& label) {
    const auto at = text.rfind(label);
    return at == std::string::npos ? NAN : std::stod(text.substr(at + label.size()));
}

// The "key value" lines of a reference-value file ('#' lines and blank lines skipped).
inline std::map<std::string, double> read_values(const std::filesystem::path& p) {
    std::map<std::string, double> v;
    std::istringstream in(read_all(p));
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream w(line);
        std::string key;
        double x;
        if (w >> key >> x) v[key] = x;
    }
    return v;
}

inline std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs program with args in dir, standard input empty, its output into dir/out and dir/err; the exit
// status (-1 when it did not exit).
inline int run_in(const std::filesystem::path& dir, const std::string& program,
                  const std::vector<std::string>& args) {
    std::string cmd = "cd " + quoted(dir.string()) + " && env -u OMP_NUM_THREADS -u SMPCPUS -u QUIVRTMPDIR " +
                      quoted(program);
    for (const auto& a : args)
        cmd += " " + quoted(a);
    cmd += " < /dev/null > out 2> err";
    const int s = std::system(cmd.c_str());
    return WIFEXITED(s) ? WEXITSTATUS(s) : -1;
}

// Fresh directories below the system's temporary directory for the runs of one test, removed with it.
class run_dirs {
  public:
    explicit run_dirs(std::string tag) : tag_(std::move(tag)) {}
    ~run_dirs() {
        for (const auto& d : dirs_) {
            std::error_code ec;
            std::filesystem::remove_all(d, ec);
        }
    }
    run_dirs(const run_dirs&) = delete;
    run_dirs& operator=(const run_dirs&) = delete;
    std::filesystem::path fresh() {
        std::random_device rd;
        dirs_.push_back(std::filesystem::temp_directory_path() /
                        (tag_ + std::to_string(rd()) + std::to_string(rd())));
        std::filesystem::create_directories(dirs_.back());
        return dirs_.back();
    }

  private:
    std::string tag_;
    std::vector<std::filesystem::path> dirs_;
};

// The MO blocks of the data group group (its name with the $) in text: per irrep label, in the order of
// the file, the coefficient vectors of its orbitals, read in the 20-column fields of format(4d20.14).
inline std::vector<std::pair<std::string, std::vector<std::vector<double>>>>
mo_group_blocks(const std::string& text, const std::string& group) {
    std::vector<std::pair<std::string, std::vector<std::vector<double>>>> blocks;
    std::istringstream in(text.substr(text.find(group)));
    std::string line;
    std::getline(in, line);
    std::vector<double>* mo = nullptr;
    std::size_t need = 0;
    while (std::getline(in, line) && line.rfind("$", 0) != 0) {
        if (line.rfind("#", 0) == 0) continue;
        if (line.find("eigenvalue=") != std::string::npos) {
            std::istringstream w(line);
            std::string k, label;
            w >> k >> label;
            if (blocks.empty() || blocks.back().first != label) blocks.push_back({label, {}});
            blocks.back().second.emplace_back();
            mo = &blocks.back().second.back();
            need = std::stoul(line.substr(line.find("nsaos=") + 6));
            continue;
        }
        for (std::size_t at = 0; mo != nullptr && at + 20 <= line.size() && mo->size() < need; at += 20) {
            std::string f = line.substr(at, 20);
            f[f.find('D')] = 'E';
            mo->push_back(std::stod(f));
        }
    }
    return blocks;
}

// The water example (orbitals of psi4, C2v, def2-SVP) copied into dir.
inline void copy_water_example(const std::filesystem::path& dir) {
    for (const char* f : {"basis", "control", "coord", "mos"})
        std::filesystem::copy_file(std::filesystem::path(QX_SOURCE_DIR) / "examples" / "h2o" / f, dir / f);
}

// Water's SCF from the core-Hamiltonian start (converged to 10^-10 in the energy), extra groups before
// $end: the SCF harness writes mos into control.
inline void write_scf_water(const std::filesystem::path& dir, const std::string& extra) {
    std::filesystem::copy_file(std::filesystem::path(QX_SOURCE_DIR) / "tests" / "data" / "scf" / "basis",
                               dir / "basis");
    std::ofstream(dir / "coord") << "$coord\n 0.0 0.0 -0.124 o\n 0.0 -1.430 0.984 h\n 0.0 1.430 0.984 h\n$end\n";
    std::ofstream(dir / "control") << "$title\nwater\n$coord file=coord\n$atoms\no  1    basis=o def2-SVP\n"
                                      "h  2,3    basis=h def2-SVP\n$basis file=basis\n$symmetry c2v\n$scfmo none\n"
                                      "$closed shells\n a1  1-3  ( 2 )\n b1  1  ( 2 )\n b2  1  ( 2 )\n$scfconv 10\n"
                                      "$denconv 1e-8\n"
                                   << extra << "$end\n";
}

// The $coord group of ammonia with C3v symmetry about z (N at the origin, the hydrogens 1.772 bohr from the
// axis and 0.7 below), its coordinates written with the given number of decimals.
inline std::string ammonia_coord(int decimals) {
    std::ostringstream coord;
    coord << "$coord\n 0.0 0.0 0.0 n\n";
    char line[128];
    for (int k = 0; k < 3; ++k) {
        const double a = 2.0 * 3.14159265358979323846 * k / 3.0;
        std::snprintf(line, sizeof line, " %.*f %.*f %.*f h\n", decimals, 1.772 * std::cos(a), decimals,
                      1.772 * std::sin(a), decimals, -0.7);
        coord << line;
    }
    coord << "$end\n";
    return coord.str();
}

} // namespace program_test

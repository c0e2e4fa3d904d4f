#pragma once
// Helpers of the program tests: a file's whole contents, a table of stored reference values, a word
// quoted for the shell, a program run in a directory.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace program_test {

inline std::string read_all(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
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

} // namespace program_test

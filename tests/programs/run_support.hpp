#pragma once
// Helpers of the program tests: a file's whole contents and a word quoted for the shell.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace program_test {

inline std::string read_all(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

} // namespace program_test

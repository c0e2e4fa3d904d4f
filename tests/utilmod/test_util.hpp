/*
 * Constructing a workdir moves the whole process into its directory, so relative names passed to
 * write and read resolve there until it is destroyed.
 */
#pragma once
// A fresh working directory per test and small file helpers.
#include "utilib/file_utils.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace qx_test {

namespace fs = std::filesystem;

// old is initialised before the constructor body changes directory, so it keeps the caller's path.
struct workdir {
    fs::path old = fs::current_path();
    fs::path dir;
    explicit workdir(const std::string& name) {
        dir = fs::temp_directory_path() / ("qx_utilmod_" + name + "_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        fs::current_path(dir);
        qx::file_utils::file_utils_init();
    }
    // Steps out of dir before deleting it.
    ~workdir() {
        fs::current_path(old);
        fs::remove_all(dir);
    }
};

// Replaces existing content; the temporary stream closes within the statement, so read sees the
// text.
inline void write(const std::string& name, const std::string& text) {
    std::ofstream(name) << text;
}
// A file that cannot be opened gives an empty string, just like an empty file.
inline std::string read(const std::string& name) {
    std::ifstream in(name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace qx_test

#pragma once
// Helpers of the symmetry tests: a fresh working directory with a control file, and point groups built
// from a symbol without printout.
#include "symlib/point_group.hpp"
#include "utilib/file_utils.hpp"
#include "utilib/quit.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace qx::symtest {

// Runs a test body inside its own temporary directory.
class workdir {
  public:
    workdir() {
        static int count = 0;
        dir_ = std::filesystem::temp_directory_path() /
               ("qx_symlib_" + std::to_string(::getpid()) + "_" + std::to_string(++count));
        std::filesystem::create_directories(dir_);
        old_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);
        file_utils::file_utils_init();
    }
    ~workdir() {
        std::filesystem::current_path(old_);
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    void write(const std::string& name, const std::string& text) const { std::ofstream(dir_ / name) << text; }

  private:
    std::filesystem::path dir_, old_;
};

inline point_group make_group(const std::string& symbol) {
    point_group g;
    double thr = 1.0e-8;
    type_mpiparam::mpiparam p;
    getsym(g, symbol, thr, 1, "control", p, std::cout);
    return g;
}

} // namespace qx::symtest

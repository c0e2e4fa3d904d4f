#pragma once
// Helpers of the analysis tests: scratch copies of calculation directories and the reference files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "calculation/calculation.hpp"
#include "support/runtime.hpp"

namespace anelix_test {

namespace fs = std::filesystem;

class scratch_dir {
  public:
    explicit scratch_dir(const fs::path& from = {}) {
        std::random_device rd;
        dir_ = fs::temp_directory_path() / ("qx_anelix_" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(dir_);
        if (!from.empty()) fs::copy(from, dir_, fs::copy_options::recursive);
    }
    ~scratch_dir() {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    scratch_dir(const scratch_dir&) = delete;
    scratch_dir& operator=(const scratch_dir&) = delete;
    const fs::path& path() const { return dir_; }
    std::string file(const std::string& name) const { return (dir_ / name).string(); }
    void write(const std::string& name, const std::string& text) const { std::ofstream(dir_ / name) << text; }
    std::string read(const std::string& name) const {
        std::ifstream in(dir_ / name);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

  private:
    fs::path dir_;
};

inline fs::path data_dir() {
    return fs::path(QX_TEST_DATA);
}
// A calculation directory by name: the shipped examples, the loader's fixtures, this folder's fixtures.
inline fs::path calculation_dir(const std::string& name) {
    for (const fs::path& p : {fs::path(QX_SOURCE_DIR) / "examples" / name, data_dir() / "calculation" / name,
                              data_dir() / "anelixlib" / name})
        if (fs::exists(p / "control")) return p;
    return {};
}

// Lines "m i j k value" of a reference file.
inline std::map<std::array<int, 3>, double> read_moments(const fs::path& file) {
    std::map<std::array<int, 3>, double> m;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream ls(line);
        std::string key;
        std::array<int, 3> e{};
        double v = 0;
        ls >> key >> e[0] >> e[1] >> e[2] >> v;
        if (key == "m") m[e] = v;
    }
    return m;
}

using qx_test::lines_of;

} // namespace anelix_test

#pragma once
// A control file with the given groups in a directory of its own, removed with the object.
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace qx::test {

struct temp_control {
    std::filesystem::path dir;
    std::string file;
    explicit temp_control(const std::string& groups) {
        static int serial = 0;
        dir = std::filesystem::temp_directory_path() /
              ("qx_ctl_" + std::to_string(::getpid()) + "_" + std::to_string(++serial));
        std::filesystem::create_directories(dir);
        file = (dir / "control").string();
        std::ofstream(file) << "$title\n" << groups << "$end\n";
    }
    ~temp_control() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    temp_control(const temp_control&) = delete;
    temp_control& operator=(const temp_control&) = delete;
};

} // namespace qx::test

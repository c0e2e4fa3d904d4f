#pragma once
// Runs small Fortran programs through gfortran, the reference the fixed-format layer is checked against.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace qxtest {

inline bool have_gfortran() {
    static const bool ok = std::system("gfortran --version >/dev/null 2>&1") == 0;
    return ok;
}

// A fresh directory under the system temporary directory, removed with the object.
class temp_dir {
public:
    explicit temp_dir(const std::string& tag) {
        static int counter = 0;
        path_ = std::filesystem::temp_directory_path() /
                ("qx_" + tag + "_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~temp_dir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

inline std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void spit(const std::filesystem::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary);
    out << text;
}

// Compiles source (a Fortran file) in dir and runs it there with the given arguments; returns the exit
// status, with the compiler's and program's messages in log.
inline int compile_and_run(const temp_dir& dir, const std::string& source_file, const std::string& args,
                           std::string& log) {
    const std::string d = dir.path().string();
    const std::string cmd = "cd '" + d + "' && gfortran -O0 -o prog '" + source_file + "' >log.txt 2>&1 && ./prog " +
                            args + " >>log.txt 2>&1";
    const int rc = std::system(cmd.c_str());
    log = slurp(dir / "log.txt");
    return rc;
}

} // namespace qxtest

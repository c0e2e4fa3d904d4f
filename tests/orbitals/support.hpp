#pragma once
// Helpers of the orbital tests: captured console output, fatal stops, scratch directories, fixtures.
#include "utilib/file_utils.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/quit.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

namespace orb_test {

inline std::string captured_stdout() {
    qx::fio::flush(6);
    std::cout.flush();
    return testing::internal::GetCapturedStdout();
}

// Runs f, which must stop through quit(); returns its standard output; message receives the stop text.
template <class F> std::string stdout_of_stop(F&& f, std::string* message = nullptr) {
    testing::internal::CaptureStdout();
    bool stopped = false;
    try {
        f();
    } catch (const qx::fatal& e) {
        stopped = true;
        if (message) *message = e.what();
    }
    std::string out = captured_stdout();
    EXPECT_TRUE(stopped) << "expected a fatal stop";
    return out;
}

template <class F> std::string stdout_of(F&& f) {
    testing::internal::CaptureStdout();
    f();
    return captured_stdout();
}

inline std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void write_file(const std::filesystem::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary);
    out << text;
}

inline std::filesystem::path data(const std::string& name) {
    return std::filesystem::path(QX_TEST_DATA) / "orbitals" / name;
}

// A fresh working directory for the test's lifetime, with the unit pool reset.
class scratch_dir {
  public:
    scratch_dir() : old_(std::filesystem::current_path()) {
        std::random_device rd;
        dir_ = std::filesystem::temp_directory_path() /
               ("qx_orb_" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(dir_);
        std::filesystem::current_path(dir_);
        qx::file_utils::file_utils_init();
        qx::modtrace("reset"); // a stop in an earlier test leaves its modules on the stack
    }
    ~scratch_dir() {
        std::error_code ec;
        std::filesystem::current_path(old_, ec);
        std::filesystem::remove_all(dir_, ec);
    }
    void copy_in(const std::string& fixture, const std::string& as) const {
        std::filesystem::copy_file(data(fixture), dir_ / as,
                                   std::filesystem::copy_options::overwrite_existing);
    }
    const std::filesystem::path& path() const { return dir_; }

  private:
    std::filesystem::path old_, dir_;
};

} // namespace orb_test

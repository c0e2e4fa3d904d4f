#pragma once
// Shared helpers of the run-time tests: captured console output, fatal stops and scratch directories.
#include "utilib/fortran_unit.hpp"
#include "utilib/quit.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace qx_test {

// While it lives, no file of this process grows beyond `bytes`: a write past the limit fails half-way, as
// on a full disk (the signal of the limit is ignored, so the write returns its error).
class file_size_limit {
  public:
    explicit file_size_limit(rlim_t bytes) : handler_(std::signal(SIGXFSZ, SIG_IGN)) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        rlimit small = old_;
        small.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &small);
    }
    ~file_size_limit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, handler_);
    }
    file_size_limit(const file_size_limit&) = delete;
    file_size_limit& operator=(const file_size_limit&) = delete;

  private:
    rlimit old_{};
    void (*handler_)(int);
};

// The lines of a text, without their line ends.
inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

inline std::string captured_stdout() {
    qx::fio::flush(6);
    return testing::internal::GetCapturedStdout();
}

// Runs f, which must stop through quit(); returns what it printed on standard output and the message.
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

// Copies a fixture directory tree. Fixtures are shared by the tests running side by side, and a calculation
// loaded in place keeps a scratch log of the basis reader there for a moment: an entry that is gone by the
// time it is copied was such a file and is left out, where one failed copy of the whole tree would stop
// the test.
inline void copy_tree(const std::filesystem::path& from, const std::filesystem::path& to) {
    namespace fs = std::filesystem;
    if (!fs::is_directory(from)) {
        fs::copy(from, to);
        return;
    }
    fs::create_directories(to);
    for (const auto& e : fs::directory_iterator(from)) {
        std::error_code ec;
        const auto kind = fs::status(e.path(), ec).type();
        if (ec == std::errc::no_such_file_or_directory) continue;
        if (ec) throw fs::filesystem_error("cannot copy", e.path(), ec);
        const fs::path target = to / e.path().filename();
        if (kind == fs::file_type::directory) {
            copy_tree(e.path(), target);
            continue;
        }
        fs::copy(e.path(), target, ec);
        if (ec == std::errc::no_such_file_or_directory && !fs::exists(e.path())) continue;
        if (ec) throw fs::filesystem_error("cannot copy", e.path(), target, ec);
    }
}

// A fresh directory that becomes the working directory for the test's lifetime.
class scratch_dir {
public:
    scratch_dir() : old_(std::filesystem::current_path()) {
        std::random_device rd;
        dir_ = std::filesystem::temp_directory_path() / ("qx_rt_" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(dir_);
        std::filesystem::current_path(dir_);
    }
    ~scratch_dir() {
        std::error_code ec;
        std::filesystem::current_path(old_, ec);
        std::filesystem::remove_all(dir_, ec);
    }
    const std::filesystem::path& path() const { return dir_; }

private:
    std::filesystem::path old_, dir_;
};

// Copies the files of a fixture calculation into dir. A test that loads the same fixture in place meanwhile
// keeps its basis log (logbasis.<pid>) there for a moment: such work files are not copied, and a file that
// is gone by the time it would be copied is passed over, so parallel tests do not trip over each other.
inline void copy_fixture_files(const std::filesystem::path& src, const std::filesystem::path& dir) {
    namespace fs = std::filesystem;
    for (const auto& e : fs::directory_iterator(src)) {
        const std::string name = e.path().filename().string();
        if (name.rfind("logbasis", 0) == 0) continue;
        std::error_code ec;
        fs::copy_file(e.path(), dir / name, fs::copy_options::overwrite_existing, ec);
        if (ec && fs::exists(e.path())) throw fs::filesystem_error("cannot copy a fixture file", e.path(), dir, ec);
    }
}

} // namespace qx_test

#pragma once
// A built program run in a directory under limits of time and memory, with what it printed, its exit
// status or the signal that ended it, its wall time and its peak memory.
#include "run_support.hpp"
#include "support/fatal_capture.hpp"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace program_test {

struct bounded_run {
    int status = -1;      // exit status, -1 when the program did not exit
    int signal = 0;       // the signal that ended it, 0 when it exited
    double seconds = 0;   // wall time
    long peak_kib = 0;    // peak resident memory
    std::string out, err; // standard output and error
};

// Runs program with args in dir with standard output and error to files; a CPU limit of 120 s ends a run
// that would never stop (its status is then -1), an address-space limit of 16 GB one that would grow
// without bound. omp_num_threads: the run's OMP_NUM_THREADS.
inline bounded_run run_bounded(const std::filesystem::path& dir, const std::string& program,
                               const char* omp_num_threads = "1", const std::vector<std::string>& args = {}) {
    std::vector<const char*> argv{program.c_str()};
    for (const auto& a : args)
        argv.push_back(a.c_str());
    argv.push_back(nullptr);
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(dir.c_str()) != 0) ::_exit(126);
        const int i = ::open("/dev/null", O_RDONLY);
        const int o = ::open("out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = ::open("err", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (i < 0 || o < 0 || e < 0) ::_exit(126);
        ::dup2(i, 0);
        ::dup2(o, 1);
        ::dup2(e, 2);
        ::unsetenv("QUIVRTMPDIR");
        ::unsetenv("SMPCPUS");
        ::setenv("OMP_NUM_THREADS", omp_num_threads, 1);
        const rlimit cpu{120, 120};
        ::setrlimit(RLIMIT_CPU, &cpu);
        // The same verdict on any machine of at least 16 GB (a sanitized build maps far more address
        // space than it uses, and runs without the limit).
        if (!qxtest::address_sanitized) {
            const rlimit as{rlim_t(16) << 30, rlim_t(16) << 30};
            ::setrlimit(RLIMIT_AS, &as);
        }
        ::execv(program.c_str(), const_cast<char* const*>(argv.data()));
        ::_exit(127);
    }
    bounded_run r;
    int s = 0;
    rusage use{};
    while (::wait4(pid, &s, 0, &use) < 0 && errno == EINTR) {
    }
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    r.status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
    r.signal = WIFSIGNALED(s) ? WTERMSIG(s) : 0;
    r.peak_kib = use.ru_maxrss;
    r.out = read_all(dir / "out");
    r.err = read_all(dir / "err");
    return r;
}

} // namespace program_test

#pragma once
// Runs a built program in a directory, standard input from /dev/null, and returns its exit status and
// what it wrote on standard output and standard error (standard output to stdout_path when given).
#include "support/runtime.hpp"

#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace ffgeom_test {

struct run_result {
    int status = -1;
    std::string out, err;
};

inline run_result run_program(const char* program, const std::filesystem::path& dir,
                              const std::vector<std::string>& args = {}, const char* stdout_path = nullptr) {
    const std::filesystem::path out = dir / ".stdout", err = dir / ".stderr";
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(dir.c_str()) != 0) ::_exit(127);
        const int fo =
            ::open(stdout_path != nullptr ? stdout_path : out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int fe = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int fi = ::open("/dev/null", O_RDONLY);
        ::dup2(fo, 1);
        ::dup2(fe, 2);
        ::dup2(fi, 0);
        std::vector<char*> argv{const_cast<char*>(program)};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(program, argv.data());
        ::_exit(127);
    }
    int st = 0;
    ::waitpid(pid, &st, 0);
    run_result r;
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    if (stdout_path == nullptr) r.out = qx_test::read_file(out);
    r.err = qx_test::read_file(err);
    std::filesystem::remove(out);
    std::filesystem::remove(err);
    return r;
}

} // namespace ffgeom_test

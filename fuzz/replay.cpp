// Replays the regression corpus through the fuzzing entry points without a fuzzer: every file under
// <dir>/<entry>/ is one input that once crashed or hung its target. Each runs in a child process and
// must end (accepted or a clean stop) within the CPU time limit; a crash, a sanitizer report or a hang
// fails the run.
//
//   qx_fuzz_replay <dir> [limit-ms]
#include "entries.hpp"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

double cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Exit codes of the child beyond a normal 0.
constexpr int too_slow = 3;

// 0 when the input passed; prints what went wrong otherwise.
int replay(const qxfuzz::entry& e, const fs::path& file, double limit_ms) {
    std::ifstream in(file, std::ios::binary);
    const std::string input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
        std::perror("fork");
        return 1;
    }
    if (pid == 0) {
        alarm(static_cast<unsigned>(std::max(2.0, 20 * limit_ms / 1000))); // a hang without CPU use
        const double t0 = cpu_ms();
        qxfuzz::run_one(e, input);
        const double used = cpu_ms() - t0;
        if (used > limit_ms) {
            std::fprintf(stderr, "%s: %.1f ms of CPU time (limit %.0f ms)\n", file.c_str(), used, limit_ms);
            std::_Exit(too_slow);
        }
        std::_Exit(0);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return 1;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return 0;
    if (WIFSIGNALED(status))
        std::fprintf(stderr, "%s: %s\n", file.c_str(),
                     WTERMSIG(status) == SIGALRM ? "hangs" : strsignal(WTERMSIG(status)));
    else if (WEXITSTATUS(status) != too_slow)
        std::fprintf(stderr, "%s: exit status %d\n", file.c_str(), WEXITSTATUS(status));
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: qx_fuzz_replay <dir> [limit-ms]\n");
        return 2;
    }
    const fs::path dir = fs::absolute(argv[1]);
    const double limit_ms = argc > 2 ? std::atof(argv[2]) : 100.0;
    qxfuzz::setup();
    int failed = 0, passed = 0;
    for (const auto& sub : fs::directory_iterator(dir)) {
        if (!sub.is_directory()) continue;
        const qxfuzz::entry* e = qxfuzz::find_entry(sub.path().filename().string());
        if (!e) {
            std::fprintf(stderr, "%s: no entry point of that name\n", sub.path().c_str());
            ++failed;
            continue;
        }
        std::vector<fs::path> files;
        for (const auto& f : fs::directory_iterator(sub.path()))
            if (f.is_regular_file()) files.push_back(f.path());
        std::sort(files.begin(), files.end());
        for (const auto& f : files)
            (replay(*e, f, limit_ms) == 0 ? passed : failed)++;
    }
    std::fprintf(stderr, "%d inputs passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}

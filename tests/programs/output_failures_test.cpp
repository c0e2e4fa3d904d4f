// Runs of the programs whose output cannot be written (standard output on /dev/full or under a
// file-size limit, a result file over that limit), SCF runs sharing one $tmpdir in which files
// of the work files' names lie, and work-file names taken by symbolic links. Reference energy: psi4 1.3.2
// (tests/data/scf/psi4_values.txt).
#include <gtest/gtest.h>

#include "run_support.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using program_test::read_all;

const fs::path source = QX_SOURCE_DIR;

struct child_run {
    int status = -1; // exit status, -1 when the program did not exit
    std::string out, err;
};

// Runs program in dir with standard output to stdout_file (read back into out) or, when stdout_file
// is empty, to a pipe. file_limit > 0 sets RLIMIT_FSIZE in the child, with SIGXFSZ ignored so that an
// oversized write fails with EFBIG instead of killing the program.
struct child {
    fs::path dir;
    std::string program;
    std::string stdout_file;
    rlim_t file_limit = 0;
    std::vector<std::string> args = {};
    std::string stdin_text = {}; // standard input, from a file "stdin" in dir; /dev/null when empty

    pid_t start(int& out_fd) const {
        int p[2] = {-1, -1};
        if (stdout_file.empty() && ::pipe(p) != 0) return -1;
        const std::string err = (dir / "err").string();
        const pid_t pid = ::fork();
        if (pid != 0) {
            if (p[1] >= 0) ::close(p[1]);
            out_fd = p[0];
            return pid;
        }
        if (::chdir(dir.c_str()) != 0) ::_exit(126);
        const int o =
            stdout_file.empty() ? p[1] : ::open(stdout_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int i = ::open(stdin_text.empty() ? "/dev/null" : "stdin", O_RDONLY);
        if (o < 0 || e < 0 || i < 0) ::_exit(126);
        ::dup2(i, 0);
        ::dup2(o, 1);
        ::dup2(e, 2);
        if (p[0] >= 0) ::close(p[0]);
        ::unsetenv("QUIVRTMPDIR");
        ::setenv("OMP_NUM_THREADS", "1", 1);
        if (file_limit > 0) {
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit lim{file_limit, file_limit};
            ::setrlimit(RLIMIT_FSIZE, &lim);
        }
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    static child_run finish(pid_t pid, int out_fd, const child& c) {
        child_run r;
        if (out_fd >= 0) {
            char buf[4096];
            for (ssize_t n; (n = ::read(out_fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR);)
                if (n > 0) r.out.append(buf, std::size_t(n));
            ::close(out_fd);
        }
        int s = 0;
        while (::waitpid(pid, &s, 0) < 0 && errno == EINTR) {
        }
        r.status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
        if (!c.stdout_file.empty() && c.stdout_file != "/dev/full") r.out = read_all(c.dir / c.stdout_file);
        r.err = read_all(c.dir / "err");
        return r;
    }
    child_run run() const {
        if (!stdin_text.empty()) std::ofstream(dir / "stdin") << stdin_text;
        int fd = -1;
        const pid_t pid = start(fd);
        return pid < 0 ? child_run{} : finish(pid, fd, *this);
    }
};

class OutputFailures : public testing::Test {
  protected:
    program_test::run_dirs dirs{"qx_outfail_"};
    fs::path fresh_dir() { return dirs.fresh(); }
    // Water with converged orbitals and a localisation: orvex writes lmos.
    fs::path orvex_water() {
        const fs::path d = fresh_dir();
        program_test::copy_water_example(d);
        std::string c = read_all(d / "control");
        c.insert(c.rfind("$end"), "$localize\n");
        std::ofstream(d / "control") << c;
        return d;
    }
    // Water from the core-Hamiltonian start: the SCF harness writes mos; extra groups before $end.
    fs::path scf_water(const std::string& extra = "") {
        const fs::path d = fresh_dir();
        program_test::write_scf_water(d, extra);
        return d;
    }
    // A calculation directory for each program of the suite, with its command line and the answers of
    // its dialogue: one run that succeeds and writes its protocol on standard output.
    struct program_run {
        const char* name;
        child ch;
        bool limited = false; // only the protocol grows beyond a file-size limit of 4 KiB
    };
    std::vector<program_run> every_program() {
        std::vector<program_run> runs;
        runs.push_back({"orvex", {orvex_water(), QX_ORVEX, ""}, true});
        runs.push_back({"qx_scf_harness", {scf_water(), QX_SCF_HARNESS, ""}, true});
        runs.push_back({"qx2molden", {orvex_water(), QX_QX2MOLDEN, "", 0, {}, "\n\n\n\n"}});
        const fs::path ff = fresh_dir();
        std::ofstream(ff / "coord") << "$coord\n 0 0 -0.1247 o\n 0 1.4305 0.9897 h\n 0 -1.4305 0.9897 h\n$end\n";
        std::ofstream(ff / "control") << "$end\n";
        runs.push_back({"ffgeom", {ff, QX_FFGEOM, ""}});
        const fs::path sp = fresh_dir();
        std::ofstream(sp / "control") << "$title\nwater\n$coord\n 0 0 -0.1247 o\n 0 1.4305 0.9897 h\n"
                                         " 0 -1.4305 0.9897 h\n$end\n";
        runs.push_back({"solvprep", {sp, QX_SOLVPREP, "", 0, {}, std::string(11, '\n') + "r all o\n*\n\n\n"}});
        // Two data blocks: the note that one of them is read goes to standard output.
        const fs::path cif = fresh_dir();
        std::string crystal = read_all(source / "tests" / "cifconv" / "data" / "water_p1.cif");
        std::string copy = crystal;
        copy.replace(copy.find("data_test_p1"), 12, "data_copy_p1");
        std::ofstream(cif / "two.cif") << crystal << copy;
        runs.push_back({"cif2coord", {cif, QX_CIF2COORD, "", 0, {"two.cif"}}});
        const fs::path rot = fresh_dir();
        std::ofstream(rot / "in.smi") << "CCO ethanol\n";
        runs.push_back({"rotamex", {rot, QX_ROTAMEX, "", 0, {"-c", "2", "in.smi", "out.sdf"}}});
        return runs;
    }
    static double energy(const std::string& out) {
        const std::string label = "|  total energy      =";
        const auto at = out.rfind(label);
        return at == std::string::npos ? 0.0 : std::stod(out.substr(at + label.size()));
    }
};

// Lost protocol lines are a failed run, with standard output and the system's reason named on standard
// error: every program on a full device, and (where the protocol is the only large file) a file-size
// limit below the protocol's size. Each run succeeds, with its protocol, when standard output has room:
// the failure is the output's.
TEST_F(OutputFailures, StandardOutputThatCannotBeWrittenFailsTheRun) {
    for (program_run& p : every_program()) {
        SCOPED_TRACE(p.name);
        struct output_case {
            const char* stdout_file;
            rlim_t limit;
            int reason;
        };
        const output_case cases[] = {{"/dev/full", 0, ENOSPC}, {"out", 4096, EFBIG}, {"out", 0, 0}};
        for (const auto& c : cases) {
            if (c.limit > 0 && !p.limited) continue;
            SCOPED_TRACE(c.stdout_file + std::to_string(c.limit));
            child ch = p.ch;
            ch.dir = fresh_dir();
            fs::copy(p.ch.dir, ch.dir, fs::copy_options::recursive);
            ch.stdout_file = c.stdout_file;
            ch.file_limit = c.limit;
            const child_run r = ch.run();
            if (c.reason == 0) {
                EXPECT_EQ(r.status, 0) << r.err;
                EXPECT_FALSE(r.out.empty());
                continue;
            }
            EXPECT_EQ(r.status, 1) << r.err;
            EXPECT_NE(r.err.find(std::string(p.name) + ": cannot write standard output: " +
                                 std::strerror(c.reason) + "\n"),
                      std::string::npos)
                << r.err;
        }
    }
}

// lmos larger than the file-size limit (the protocol goes to a pipe, which the limit does not touch):
// the run stops naming the file and the reason, and the lmos of an earlier run stays whole.
TEST_F(OutputFailures, AResultFileThatCannotBeWrittenFailsTheRunAndKeepsTheOldFile) {
    const fs::path d = orvex_water();
    const std::string old = "$lmo from an earlier run\n$end\n";
    std::ofstream(d / "lmos") << old;
    child ch{d, QX_ORVEX, "", 2048};
    const child_run r = ch.run();
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("wlmo: cannot write ./lmos (./.lmos.rewrite-"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(std::string(": ") + std::strerror(EFBIG) + ")\n orvex ended abnormally"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(read_all(d / "lmos"), old);
    for (const auto& e : fs::directory_iterator(d))
        EXPECT_EQ(e.path().filename().string().find(".rewrite-"), std::string::npos) << e.path();
}

// Two SCF runs at once with one $tmpdir that holds a user's file named fock, a symbolic link named dens
// to a file of the user and one named errvec to a file that does not exist: both runs converge to psi4's
// energy, nothing of the user's changes or appears, and the runs leave $tmpdir as they found it.
TEST_F(OutputFailures, RunsSharingATmpdirWithFilesOfTheWorkFilesNames) {
    const fs::path shared = fresh_dir();
    const fs::path keep = fresh_dir();
    std::ofstream(shared / "fock") << "the user's fock\n";
    std::ofstream(keep / "victim") << "the user's data\n";
    fs::create_symlink(keep / "victim", shared / "dens");
    fs::create_symlink(keep / "absent", shared / "errvec");
    const std::string tmpdir = "$tmpdir " + shared.string() + "\n";
    child a{scf_water(tmpdir), QX_SCF_HARNESS, "out", 0}, b{scf_water(tmpdir), QX_SCF_HARNESS, "out", 0};
    int fa = -1, fb = -1;
    const pid_t pa = a.start(fa), pb = b.start(fb);
    ASSERT_GT(pa, 0);
    ASSERT_GT(pb, 0);
    const child_run ra = child::finish(pa, fa, a), rb = child::finish(pb, fb, b);
    const double psi4 =
        program_test::read_values(source / "tests" / "data" / "scf" / "psi4_values.txt")["h2o_energy"];
    for (const child_run* r : {&ra, &rb}) {
        EXPECT_EQ(r->status, 0) << r->out;
        EXPECT_NEAR(energy(r->out), psi4, 1e-8);
    }
    EXPECT_EQ(read_all(shared / "fock"), "the user's fock\n");
    EXPECT_EQ(read_all(keep / "victim"), "the user's data\n");
    EXPECT_FALSE(fs::exists(keep / "absent"));
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(shared))
        left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"dens", "errvec", "fock"}));
}

// An SCF stopped unconverged with $tmpdir keeps its work files for the restart: it says where, the next
// run of the calculation takes them over (its restart finds the density matrices of the earlier passes)
// and converges to psi4's energy, and after it $tmpdir holds nothing of either run.
TEST_F(OutputFailures, AnUnconvergedRunsWorkFilesWaitForItsRestart) {
    const fs::path shared = fresh_dir();
    const fs::path d = scf_water("$tmpdir " + shared.string() + "\n$scfdump\n$scfiterlimit 3\n");
    const child_run first = child{d, QX_SCF_HARNESS, "out", 0}.run();
    EXPECT_NE(first.status, 0);
    EXPECT_NE(first.out.find(" work files kept for a restart in " + shared.string() + "/quivr-keep-"),
              std::string::npos)
        << first.out;
    std::string c = read_all(d / "control");
    c.erase(c.find("$scfiterlimit 3\n"), 16);
    std::ofstream(d / "control") << c;
    const child_run second = child{d, QX_SCF_HARNESS, "out", 0}.run();
    EXPECT_EQ(second.status, 0) << second.out;
    EXPECT_NE(second.out.find(" work files of an earlier run taken over from " + shared.string()), std::string::npos)
        << second.out;
    EXPECT_NE(second.out.find("complete restart information read in from $restartd"), std::string::npos);
    EXPECT_EQ(second.out.find("no density matrices from previous iterations found"), std::string::npos)
        << second.out;
    const double psi4 =
        program_test::read_values(source / "tests" / "data" / "scf" / "psi4_values.txt")["h2o_energy"];
    EXPECT_NEAR(energy(second.out), psi4, 1e-8);
    EXPECT_TRUE(fs::is_empty(shared));
}

// Without $tmpdir the work files go to the run's directory under their plain names; a symbolic link
// standing at one of them is refused with the file's name, and what it points to is left alone.
TEST_F(OutputFailures, AWorkFileNameThatIsASymbolicLinkStopsTheRun) {
    for (const char* name : {"dens", "fock", "errvec", "oldfock", "ddens"}) {
        SCOPED_TRACE(name);
        const fs::path run = scf_water(), keep = fresh_dir();
        std::ofstream(keep / "victim") << "the user's data\n";
        fs::create_symlink(keep / "victim", run / name);
        const child_run r = child{run, QX_SCF_HARNESS, "out", 0}.run();
        EXPECT_NE(r.status, 0) << r.out;
        EXPECT_NE((r.out + r.err).find(name), std::string::npos) << r.out << r.err;
        EXPECT_EQ(read_all(keep / "victim"), "the user's data\n");
    }
}

} // namespace

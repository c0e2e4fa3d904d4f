// Inputs that ask for more than any machine has: each run stops with a message naming what was wrong,
// within seconds and with a bounded peak memory (measured from the child's resource usage), never in an
// uncaught exception, an abort or the system's out-of-memory killer.
#include <gtest/gtest.h>

#include "bounded_run.hpp"
#include "run_support.hpp"
#include "support/fatal_capture.hpp"

#include <chrono>
#include <cstdlib>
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
using program_test::bounded_run;
using program_test::read_all;
using program_test::run_bounded;

class HostileInputs : public testing::Test {
  protected:
    program_test::run_dirs dirs{"qx_hostile_"};
    fs::path fresh_dir() { return dirs.fresh(); }
    // The water example, with text replacing from in its control file.
    fs::path water(const std::string& from = "", const std::string& to = "") {
        const fs::path d = fresh_dir();
        program_test::copy_water_example(d);
        std::string c = read_all(d / "control");
        if (!from.empty()) c.replace(c.find(from), from.size(), to);
        std::ofstream(d / "control") << c;
        return d;
    }
    fs::path scf_water(const std::string& extra) {
        const fs::path d = fresh_dir();
        program_test::write_scf_water(d, extra);
        return d;
    }
};

// A stop: exit status 1, the message on standard output, quickly and in little memory.
void expect_clean_stop(const bounded_run& r, const std::string& message, double seconds = 30) {
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.out.find(message), std::string::npos) << r.out;
    EXPECT_LT(r.seconds, seconds);
    // A sanitized build holds freed blocks in quarantine and pads every block, so its resident memory
    // says nothing about the program's own.
    if (!qxtest::address_sanitized) {
        EXPECT_LT(r.peak_kib, 512L * 1024) << "peak resident memory in KiB";
    }
}

// A structure file that is a device: zeros without a line end, random bytes without an end.
TEST_F(HostileInputs, AStructureFileThatIsADeviceIsRefused) {
    for (const char* device : {"/dev/zero", "/dev/urandom"}) {
        SCOPED_TRACE(device);
        const fs::path d = water("$coord file=coord", std::string("$coord file=") + device);
        expect_clean_stop(run_bounded(d, QX_ORVEX), "ended abnormally");
    }
    // ffgeom's coord as a link to the device.
    const fs::path d = fresh_dir();
    fs::create_symlink("/dev/zero", d / "coord");
    std::ofstream(d / "control") << "$end\n";
    const bounded_run r = run_bounded(d, QX_FFGEOM);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_LT(r.seconds, 30.0);
    EXPECT_LT(r.peak_kib, 512L * 1024);
}

// A cube file of 10^5 points per axis (10^15 points) and of 2*10^6 per axis: the request is sized first.
TEST_F(HostileInputs, AGridBeyondTheMachineIsSizedBeforeItIsMade) {
    for (const char* n : {"100000", "2000000"}) {
        SCOPED_TRACE(n);
        const std::string points = std::string(" points ") + n + "\n";
        const fs::path d = water("$end", "$pointval dens fmt=cub\n grid1 vector 1 0 0 range -5 5" + points +
                                             " grid2 vector 0 1 0 range -5 5" + points +
                                             " grid3 vector 0 0 1 range -5 5" + points + "$end");
        const bounded_run r = run_bounded(d, QX_ORVEX);
        expect_clean_stop(r, std::string("$pointval: a grid of ") + n + "*" + n + "*" + n +
                                 " points would take ");
        EXPECT_NE(r.out.find(" of memory, more than the "), std::string::npos) << r.out;
    }
}

// A contraction of 10^6 primitives (its header alone makes the point: the reader stops there), and 10^5 d
// shells on one atom, whose table of shell pairs alone would take 40 GB (refused once the basis is read,
// before the symmetry set-up).
TEST_F(HostileInputs, BasisSetsBeyondReasonStop) {
    {
        const fs::path d = water();
        std::ofstream(d / "basis") << "$basis\n*\no def2-SVP\n*\n 1000000  s\n 1.0 1.0\n 2.0 1.0\n*\n"
                                      "h def2-SVP\n*\n 1  s\n 1.0 1.0\n*\n$end\n";
        expect_clean_stop(run_bounded(d, QX_ORVEX), "number of gtos 1000000 exceeds the 1000 primitives");
    }
    {
        const fs::path d = water();
        std::ofstream b(d / "basis");
        b << "$basis\n*\no def2-SVP\n*\n";
        for (int k = 0; k < 100000; ++k)
            b << " 1  d\n " << 0.1 + 1e-5 * k << " 1.0\n";
        b << "*\nh def2-SVP\n*\n 1  s\n 1.0 1.0\n*\n$end\n";
        b.close();
        const bounded_run r = run_bounded(d, QX_ORVEX);
        expect_clean_stop(r, "smpair: the table of the pairs of 100002 shells would take ");
        EXPECT_NE(r.out.find("of memory, more than the"), std::string::npos) << r.out;
    }
}

// 10^5 hydrogen atoms on a grid, in C1 and in Ci, whose table of shell pairs alone would take 360 GB: the
// run is refused right after the basis is read. It used to build the SAOs (quadratic in the atoms) and the
// nuclear repulsion over all atom pairs first, and met the refusal only after 86 s in C1 and 120 s in Ci.
TEST_F(HostileInputs, AStructureBeyondTheMachineIsRefusedBeforeWorkQuadraticInTheAtoms) {
    constexpr int side = 37, atoms = 2 * side * side * side; // 101306
    for (const char* group : {"c1", "ci"}) {
        SCOPED_TRACE(group);
        const fs::path d = water();
        std::ofstream c(d / "coord");
        c << "$coord\n";
        for (int i = 0; i < side; ++i)
            for (int j = 0; j < side; ++j)
                for (int k = 0; k < side; ++k) {
                    const double x = 2.0 * i + 0.5, y = 2.0 * j + 0.5, z = 2.0 * k + 0.5;
                    c << x << ' ' << y << ' ' << z << " h\n" << -x << ' ' << -y << ' ' << -z << " h\n";
                }
        c << "$end\n";
        c.close();
        std::ofstream(d / "control")
            << "$title\nhydrogen grid\n$symmetry " << group << "\n$coord file=coord\n$atoms\nh  1-" << atoms
            << "  basis=h def2-SVP\n$basis file=basis\n$scfmo none\n$closed shells\n a  1-" << atoms / 2
            << "  ( 2 )\n$end\n";
        expect_clean_stop(run_bounded(d, QX_ORVEX), "smpair: the table of the pairs of " +
                                                        std::to_string(3 * atoms) + " shells would take ");
    }
}

// A number no integer of the program holds is refused, not replaced by the default with a warning.
TEST_F(HostileInputs, AnIntegerBeyondTheProgramsIntegersIsRefused) {
    const bounded_run r = run_bounded(scf_water("$scfiterlimit 999999999999999999999\n"), QX_SCF_HARNESS);
    expect_clean_stop(r, "the integer 999999999999999999999 is out of the range of the program's integers");
}

// $basis naming a file without the group: the sets come from the library, and the run says so.
TEST_F(HostileInputs, ABasisFileWithoutTheGroupIsNamed) {
    const fs::path d = water();
    std::ofstream(d / "basis") << "$title\nnot a basis\n$end\n";
    const bounded_run r = run_bounded(d, QX_ORVEX);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(
        r.out.find(" file basis holds no data group $basis: the basis sets are taken from the library\n"),
        std::string::npos)
        << r.out;
}

// A thread count far beyond the machine, from the control file or the environment: the run goes on with
// the processors it has and says so (a team of 10^5 threads ends in the run time's crash, 3*10^4 take
// gigabytes).
TEST_F(HostileInputs, AThreadCountBeyondTheProcessorsIsCutToThem) {
    struct thread_case {
        const char* what;
        std::string smp_cpus;
        const char* omp_num_threads;
    };
    const thread_case cases[] = {
        {"$smp_cpus", "$smp_cpus 100000\n", "1"},
        {"OMP_NUM_THREADS", "", "100000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const bounded_run r = run_bounded(water("$end", c.smp_cpus + "$end"), QX_ORVEX, c.omp_num_threads);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("Warning: number of threads 100000 is larger than the "), std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find(" processors of this machine\n        ... reset number of threads to "),
                  std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find(" orvex ended normally"), std::string::npos) << r.out;
        EXPECT_LT(r.seconds, 60.0);
    }
}

// An orbital file whose format repeats an empty group 10^8 times: nothing to read, but every record would
// walk the repetitions.
TEST_F(HostileInputs, AnOrbitalFormatOfEmptyRepetitionsIsRefused) {
    const fs::path d = water();
    std::string mos = read_all(d / "mos");
    mos.replace(mos.find("format(4d20.14)"), 15, "format(99999999(),4d20.14)");
    std::ofstream(d / "mos") << mos;
    expect_clean_stop(run_bounded(d, QX_ORVEX), "too long a record", 5);
}

} // namespace

// The integral thresholds of a run: the default neglect threshold from the convergence exponent and the
// number of functions, the user's $scftol, the start offset of $scfstart, the printed lines and the
// logarithmic forms the Fock builds compare against.
#include "orvexlib/integral_thresholds.hpp"
#include "scf_side_support.hpp"

#include <cmath>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace scf_side_test;

struct thr_run {
    qx::integral_thresholds rec;
    qx::convergence_exponents conv;
    double scftol = 0.0;
    std::string out;
};

thr_run run(const std::string& body, std::int64_t nbf, std::ostream* stats = nullptr,
            std::string_view title = {}) {
    workdir wd;
    const qx::vcontrol kw = wd.control(body + "$end\n");
    thr_run r;
    r.out = stdout_of([&] { qx::dinthr(nbf, r.rec, r.scftol, kw, r.conv, std::cout, stats, title); });
    return r;
}

TEST(Dinthr, DefaultsFor100FunctionsPrintAndStoreTheirLogarithms) {
    const thr_run r = run("", 100);
    EXPECT_EQ(r.out, "\n"
                     " integral neglect threshold       :  0.33E-10\n"
                     " integral storage threshold THIZE :  0.10E-04\n"
                     " integral storage threshold THIME :         5\n"
                     "\n");
    EXPECT_NEAR(r.scftol, 1e-8 / 300.0, 1e-22);
    EXPECT_NEAR(r.rec.thrlog, -std::log(1e-8 / 300.0), 1e-12); // about 24.12
    EXPECT_NEAR(r.rec.rec.lnthize, std::log(1e-5), 1e-14);     // about -11.51
    EXPECT_EQ(r.rec.rec.thime, 5);
    EXPECT_EQ(r.rec.rec.state & 1, 1); // the next build is the first one
    EXPECT_EQ(r.rec.rec.reuse, 0);
    EXPECT_EQ(r.conv.iscfconv, 7);
}

TEST(Dinthr, ConvergenceExponentStartOffsetAndUserThreshold) {
    struct tcase {
        const char* body;
        double threshold, offset;
    } cases[] = {
        {"$scfconv 3\n", 1e-4 / 30.0, 0.0},
        {"$scfconv 2\n", 1e-4 / 30.0, 0.0},
        {"$scfconv 5\n", 1e-6 / 30.0, 0.0},
        {"$scfconv 8\n$scfstart 6\n", 1e-9 / 30.0, 2.0 * std::log(10.0)},
        {"$scfconv 8\n$scfstart 9\n", 1e-9 / 30.0, 0.0},
        {"$scfconv 4\n$scftol 1.0d-10\n", 1e-10, 0.0},
    };
    for (const auto& c : cases) {
        const thr_run r = run(c.body, 10);
        EXPECT_NEAR(r.scftol / c.threshold, 1.0, 1e-12) << c.body;
        EXPECT_NEAR(r.conv.dlnconv, c.offset, 1e-12) << c.body;
        EXPECT_NEAR(r.conv.dlnstep, 0.1 * c.offset, 1e-12) << c.body;
        EXPECT_NEAR(r.rec.thrlog, -std::log(c.threshold) - c.offset, 1e-10) << c.body;
    }
}

TEST(Dinthr, NonPositiveScftolStops) {
    for (const char* body : {"$scftol 0\n", "$scftol -1.0d-8\n"}) {
        workdir wd;
        const qx::vcontrol kw = wd.control(std::string(body) + "$end\n");
        qx::integral_thresholds rec;
        qx::convergence_exponents conv;
        double scftol = 0.0;
        std::string message;
        const std::string out =
            stdout_of_stop([&] { qx::dinthr(100, rec, scftol, kw, conv, std::cout); }, &message);
        EXPECT_NE(message.find("fatal error in intthr."), std::string::npos) << body;
        EXPECT_NE(out.find("\n scftol must be positive ! \n\n"), std::string::npos) << body;
    }
}

TEST(Dinthr, StatisticsHeaderWithAndWithoutTitle) {
    std::ostringstream plain, titled;
    run("", 100, &plain);
    EXPECT_EQ(plain.str(), "\n ORVEX STATISTICS OUTPUT :\n"
                           " integral neglect threshold       :  0.33E-10\n"
                           " integral storage threshold THIZE :  0.10E-04\n"
                           " integral storage threshold THIME :         5\n");
    const std::string title(70, 'x');
    run("", 100, &titled, title);
    const std::string head =
        "\n STATISTICS OUTPUT FOR PROJECT :\n   --->  " + std::string(60, 'x') + "  <---\n";
    EXPECT_EQ(titled.str().substr(0, head.size()), head);
}

// The statistics file of an ordinary run: its name from the scratch-file table (a warning after the
// threshold block when the table does not name it), and what is kept of an earlier file.
TEST(Dinthr, StatisticsFileNamedPositionedAndWritten) {
    const std::string block = " integral neglect threshold       :  0.33E-10\n"
                              " integral storage threshold THIZE :  0.10E-04\n"
                              " integral storage threshold THIME :         5\n";
    const std::string header = "\n ORVEX STATISTICS OUTPUT :\n" + block;
    struct row {
        const char* what;
        std::int64_t unit, iosys;
        bool xdb, parallel;
        const char* before; // earlier contents, "" for no file
        const char* kept;   // what is left of them
    };
    const row rows[] = {
        {"new file", 11, 1, false, false, "", ""},
        {"first record kept", 11, 1, false, false, "old one\nold two\n", "old one\n"},
        {"xdb rewinds", 11, 1, true, false, "old one\nold two\n", ""},
        {"other system rewinds", 11, 2, false, false, "old one\n", ""},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.what);
        workdir wd;
        const qx::vcontrol kw = wd.control("$end\n");
        if (*c.before) write_file(wd.path() / "statistics", c.before);
        thr_run r;
        qx::statistics_file f;
        f.unit = c.unit;
        f.iosys = c.iosys;
        f.xdb = c.xdb;
        r.out = stdout_of([&] { qx::dinthr(100, r.rec, r.scftol, kw, r.conv, std::cout, f, ""); });
        qx::close_statistics_file(f);
        EXPECT_EQ(r.out, "\n" + block + "\n\n WARNING : cannot change filename for statistics \n");
        EXPECT_EQ(read_file(wd.path() / "statistics"), std::string(c.kept) + header);
    }
    // no file without a unit or in a parallel run, and no warning
    for (const bool parallel : {false, true}) {
        workdir wd;
        const qx::vcontrol kw = wd.control("$end\n");
        thr_run r;
        qx::statistics_file f;
        f.unit = parallel ? 11 : 0;
        f.parallel = parallel;
        r.out = stdout_of([&] { qx::dinthr(100, r.rec, r.scftol, kw, r.conv, std::cout, f, ""); });
        EXPECT_EQ(r.out, "\n" + block + "\n");
        EXPECT_FALSE(std::filesystem::exists(wd.path() / "statistics"));
    }
}

TEST(Dinthr, StatisticsFileRenamedByTheScratchTable) {
    workdir wd;
    const auto chosen = wd.path() / "mystat";
    read_scratch_table(wd, "$scratch files\n   orvex  statistics  " + chosen.string() + "\n");
    const qx::vcontrol kw = wd.control("$end\n");
    thr_run r;
    qx::statistics_file f;
    r.out = stdout_of([&] { qx::dinthr(100, r.rec, r.scftol, kw, r.conv, std::cout, f, "water"); });
    qx::close_statistics_file(f);
    EXPECT_EQ(r.out.find("WARNING"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(wd.path() / "statistics"));
    const std::string head = "\n STATISTICS OUTPUT FOR PROJECT :\n   --->  water  <---\n";
    EXPECT_EQ(read_file(chosen).substr(0, head.size()), head);
}

} // namespace

namespace {

struct core_run {
    std::int64_t ncore = -7;
    qx::thrrec rec;
    std::string out, message;
};

core_run rdcore(const std::string& body, std::int64_t nshtypes, std::int64_t denapprox, bool stops,
                bool parallel = false, double lnthize = qx::thrrec{}.lnthize) {
    workdir wd;
    const qx::vcontrol kw = wd.control(body + "$end\n");
    core_run r;
    r.rec.state = 0;
    r.rec.lnthize = lnthize;
    const auto call = [&] { qx::rdcore(nshtypes, r.ncore, kw, r.rec, parallel, denapprox, std::cout); };
    r.out = stops ? stdout_of_stop(call, &r.message) : stdout_of(call);
    return r;
}

// The lines that could not be written show when the file is closed: the run stops naming the file; a
// file written whole closes quietly.
TEST(Dinthr, StatisticsFileLostOnCloseStopsTheRun) {
    for (const bool full : {false, true}) {
        SCOPED_TRACE(full);
        workdir wd;
        const std::string name = full ? "/dev/full" : (wd.path() / "mystat").string();
        read_scratch_table(wd, "$scratch files\n   orvex  statistics  " + name + "\n");
        const qx::vcontrol kw = wd.control("$end\n");
        thr_run r;
        qx::statistics_file f;
        f.iosys = 2; // written from the start: no earlier record read (the full device reads endless zeros)
        r.out = stdout_of([&] { qx::dinthr(100, r.rec, r.scftol, kw, r.conv, std::cout, f, "water"); });
        ASSERT_TRUE(f.stream.is_open());
        if (full) {
            std::string message;
            stdout_of_stop([&] { qx::close_statistics_file(f); }, &message);
            EXPECT_NE(message.find("cannot write the statistics file /dev/full"), std::string::npos)
                << message;
        } else {
            stdout_of([&] { qx::close_statistics_file(f); });
            EXPECT_NE(read_file(name).find("   --->  water  <---\n"), std::string::npos);
        }
        EXPECT_FALSE(f.stream.is_open());
    }
}

// The statistics file is replaced whole at the close, never rewritten in place: a run killed on the way
// (after the open and the lines of the run, before the close) leaves the file of the run before, whole;
// a close leaves the new text behind the kept record; a close whose write is cut off half-way (by the
// file-size limit, below the size of the text and above that of the lines of the stop) stops the run and
// leaves the old file. No scratch file stays behind in any case.
TEST(Dinthr, StatisticsFileIsReplacedWholeOrNotAtAll) {
    enum class end { killed, closed, cut };
    for (const end e : {end::killed, end::closed, end::cut}) {
        SCOPED_TRACE(e == end::killed ? "killed" : e == end::closed ? "closed" : "close cut off");
        workdir wd;
        const std::string name = (wd.path() / "statistics").string();
        read_scratch_table(wd, "$scratch files\n   orvex  statistics  " + name + "\n");
        const qx::vcontrol kw = wd.control("$end\n");
        const std::string before = "kept record\n" + std::string(200, 'x') + "\n";
        write_file(name, before);
        const std::string energies(3000, 'y');
        thr_run r;
        qx::statistics_file f;
        const auto open_and_fill = [&](std::ostream& out) {
            qx::dinthr(100, r.rec, r.scftol, kw, r.conv, out, f, "water");
            f.stream << energies << "\n";
        };
        if (e == end::killed) {
            const pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                std::ostringstream out;
                try {
                    open_and_fill(out);
                } catch (...) {
                    ::_exit(1);
                }
                ::kill(::getpid(), SIGKILL);
                ::_exit(2);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
            EXPECT_EQ(read_file(name), before);
        } else if (e == end::cut) {
            stdout_of([&] { open_and_fill(std::cout); });
            std::string message;
            stdout_of_stop(
                [&] {
                    const file_size_limit limit(1024);
                    qx::close_statistics_file(f);
                },
                &message);
            EXPECT_TRUE(has(message, "cannot write the statistics file " + name)) << message;
            EXPECT_EQ(read_file(name), before);
        } else {
            stdout_of([&] { open_and_fill(std::cout); });
            qx::close_statistics_file(f);
            const std::string text = read_file(name);
            EXPECT_TRUE(text.starts_with("kept record\n\n STATISTICS OUTPUT FOR PROJECT :\n")) << text;
            EXPECT_TRUE(text.ends_with(energies + "\n")) << text;
        }
        EXPECT_EQ(other_files(wd.path(), {"control", "statistics"}), std::vector<std::string>{});
    }
}

// A place that cannot take the file stops the run when the file is opened, before the run's work.
TEST(Dinthr, StatisticsFileThatCannotBePlacedStopsAtTheOpen) {
    workdir wd;
    const std::string name = (wd.path() / "statistics").string();
    std::filesystem::create_directories(name + "/x");
    read_scratch_table(wd, "$scratch files\n   orvex  statistics  " + name + "\n");
    const qx::vcontrol kw = wd.control("$end\n");
    thr_run r;
    qx::statistics_file f;
    std::string message;
    stdout_of_stop([&] { qx::dinthr(100, r.rec, r.scftol, kw, r.conv, std::cout, f, ""); }, &message);
    EXPECT_TRUE(has(message, "cannot open the statistics file " + name)) << message;
    EXPECT_TRUE(std::filesystem::is_directory(name + "/x"));
}

TEST(Rdcore, SizesTheStoreAndMarksTheFirstBuild) {
    const core_run none = rdcore("", 1, 0, false);
    EXPECT_EQ(none.ncore, 0);
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(none.rec.state, 0);
    const core_run r = rdcore("$incore 100\n", 1, 1, false);
    EXPECT_EQ(r.ncore, 13107200);
    EXPECT_EQ(r.rec.state & 1, 1);
    EXPECT_NE(r.out.find(" Incore\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("       allocating  100  MByte of main memory\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("13107200  two-electron integrals\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Warning: thize"), std::string::npos) << r.out;
    // the keyword alone asks for a store of nothing: the build never turns the in-core mode on
    const core_run bare = rdcore("$incore\n", 1, 1, false);
    EXPECT_EQ(bare.ncore, 0);
    EXPECT_EQ(bare.rec.state & 1, 1);
    EXPECT_NE(bare.out.find("       allocating  0  MByte of main memory\n"), std::string::npos) << bare.out;
    EXPECT_NE(bare.out.find("      for up to  0  two-electron integrals\n"), std::string::npos) << bare.out;
    // the record holds ln THIZE: the warning comes only once that exceeds 1e-5
    for (const double ln : {0.0, 1e-4}) {
        const core_run large = rdcore("$incore 1\n", 1, 1, false, false, ln);
        EXPECT_EQ(large.out.find(" Warning: thize large => fewer integrals will be stored incore\n") !=
                      std::string::npos,
                  ln > 0.0)
            << ln << large.out;
    }
}

TEST(Rdcore, RefusesWhatTheStoreCannotServe) {
    const core_run nodenapprox = rdcore("$incore 100\n", 1, 0, true);
    EXPECT_NE(nodenapprox.out.find(" Error setting up incore integral storage:\n"), std::string::npos);
    EXPECT_NE(nodenapprox.out.find(" just add $scfdenapproxl 1 to the control file\n"), std::string::npos);
    EXPECT_NE(nodenapprox.message.find("<rdcore>"), std::string::npos);
    const core_run shells = rdcore("$incore 100\n", 3, 1, true);
    EXPECT_NE(shells.out.find("RHF or one open shell UHF/ROHF"), std::string::npos);
    EXPECT_EQ(shells.out.find("just add"), std::string::npos);
    // a size below 0 is refused where the control file is read, before any store is sized
    workdir wd;
    std::string negative;
    stdout_of_stop([&] { (void)wd.control("$incore -1\n$end\n"); }, &negative);
    EXPECT_NE(negative.find("$incore \"-1\" is outside 0 <= $incore"), std::string::npos) << negative;
    const core_run parallel = rdcore("$incore 10\n", 1, 1, true, true);
    EXPECT_NE(parallel.out.find(" rdcore: incore option not possible for parallel run\n"), std::string::npos);
    EXPECT_NE(parallel.message.find("fatal error in routine rdcore."), std::string::npos);
}

} // namespace

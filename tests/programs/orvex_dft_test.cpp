// orvex runs with $dft on the shipped water: the density functional block of the start-up, the grid
// sizes, and the refusal of the functionals that need the XCFun library.
#include <gtest/gtest.h>

#include "run_support.hpp"

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <sys/wait.h>

namespace {

namespace fs = std::filesystem;

using program_test::quoted;
using program_test::read_all;

// Runs the orvex program as a child process on a scratch copy of the water example and compares
// its exit status and standard output with expected text. A test calls water() to build the
// directory and its control file, then run(), which fills status and out, and then has() to search
// that output. The fixture keeps one directory at a time, so the tests that loop over cases call
// water() again for each one. The cases cover two successful grid set-ups, functionals refused for
// lack of XCFun, and faulty $dft lines, where the run must stop with status 1.
class OrvexDft : public testing::Test {
  protected:
    fs::path dir;
    int status = -1;
    std::string out;

    // The error_code overload keeps a failed removal from throwing, and the empty check covers a
    // test that never called water().
    void TearDown() override {
        std::error_code ec;
        if (!dir.empty()) fs::remove_all(dir, ec);
    }
    // A fresh copy of the water example with a $dft group of the given lines in front of $end.
    void water(const std::string& dft) {
        // Drops the directory of the previous case before dir gets a new name; otherwise only the
        // last one of a loop would be removed.
        TearDown();
        std::random_device rd;
        dir = fs::temp_directory_path() / ("qx_orvexdft_" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(dir);
        const fs::path from = fs::path(QX_SOURCE_DIR) / "examples" / "h2o";
        for (const auto& e : fs::directory_iterator(from))
            fs::copy_file(e.path(), dir / e.path().filename());
        std::string c = control();
        // The group goes before the last $end, so dft has to end with a newline to leave $end at
        // the start of its own line.
        c.insert(c.rfind("$end"), "$dft\n" + dft);
        std::ofstream(dir / "control", std::ios::binary) << c;
    }
    std::string control() const { return read_all(dir / "control"); }
    void run() {
        // Unsetting these variables keeps the caller's settings out of the run. The cd comes
        // first, so out and err land in the scratch directory.
        const std::string cmd = "cd " + quoted(dir.string()) + " && env -u OMP_NUM_THREADS -u SMPCPUS -u QUIVRTMPDIR " +
                                quoted(QX_ORVEX) + " < /dev/null > out 2> err";
        const int s = std::system(cmd.c_str());
        // The exit code can be read only after a normal exit; otherwise status is -1, which
        // matches neither the 0 nor the 1 the tests expect.
        status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
        out = read_all(dir / "out");
        fs::remove(dir / "out");
        fs::remove(dir / "err");
    }
    bool has(const std::string& text) const { return out.find(text) != std::string::npos; }
};

TEST_F(OrvexDft, DensityFunctionalBlockOfWater) {
    water("   functional b3-lyp\n   gridsize m3\n");
    run();
    EXPECT_EQ(status, 0) << out;
    // banner, functional description, the small-grid line, the 302-point grid, the radial lines and the
    // two classes of atoms of C2v water; the local-hybrid printout ends the reader with one empty line
    const std::string block = " \n"
                              "           ------------------\n"
                              "           density functional\n"
                              "           ------------------\n"
                              " Becke-3-Parameter hybrid functional: B3-LYP\n"
                              " exchange:    0.8*LDA + 0.72*B88 + 0.2*HF\n"
                              " correlation: 0.19*LDA(VWN) + 0.81*LYP\n"
                              "\n"
                              " iterations will be done with small grid\n"
                              " \n"
                              " spherical integration : Lebedev's spherical grid\n"
                              " spherical gridsize    : 3\n"
                              "    i.e. gridpoints    : 302\n"
                              " value for diffuse not defined\n"
                              " radial integration    : Chebyshev 2nd kind (scaling 3)\n"
                              " radial gridsize       : 3\n"
                              " integration cells     : 2\n"
                              " partition function    : becke\n"
                              " partition sharpness   : 3\n"
                              " \n";
    // The block is searched for as one string, so a missing, extra or reordered line inside it
    // fails the test.
    EXPECT_TRUE(has(block)) << out;
    EXPECT_TRUE(has("orvex ended normally"));
}

TEST_F(OrvexDft, LobattoGridAndDefaultFunctional) {
    water("   gridsize 8\n");
    run();
    EXPECT_EQ(status, 0) << out;
    EXPECT_TRUE(has(" spherical integration : Lobatto(theta) X phi\n spherical gridsize    : 8\n"
                    "    i.e. gridpoints    : 852\n"))
        << out;
    // The $dft group here holds only a gridsize, so this line shows the functional taken when none
    // is named.
    EXPECT_TRUE(has(" \n B-P86 functional\n")) << out;
    EXPECT_FALSE(has("iterations will be done with small grid"));
}

TEST_F(OrvexDft, XcfunFunctionalsAreRefused) {
    // Each pair holds the functional text and the hint expected after the refusal; an empty hint
    // means that none may be printed.
    const std::pair<const char*, const char*> cases[] = {
        {"tpss-xcfun", " the same functional without XCFun: functional tpss\n"},
        {"M06-L", ""},
        {"m06", " the same functional without XCFun: functional M06-libxc\n"},
        {"m062x", ""},
        {"cam-b3lyp", " the same functional without XCFun: functional cam-b3lyp-libxc\n"},
        {"revtpss-xcfun", " the same functional without XCFun: functional revtpss\n"},
        {"pbe-xcfun", " the same functional without XCFun: functional pbe\n"},
        {"b97d", " the same functional without XCFun: functional b97-d\n"},
        {"b973c", " the same functional without XCFun: functional b97-3c\n"},
        {"apbe", ""},
        {"pbeint-xcfun", ""},
        {"bloc", ""},
        {"optx-xcfun", ""},
        {"xcfun slaterx 1.0", " the same functionals through libxc: functional libxc <identifier> add <count> <identifiers>\n"},
    };
    for (const auto& [keyword, twin] : cases) {
        SCOPED_TRACE(keyword);
        water("   functional " + std::string(keyword) + "\n");
        const std::string original = control();
        run();
        EXPECT_EQ(status, 1);
        EXPECT_TRUE(has("\n functional " + std::string(keyword) +
                        " needs the XCFun library, which this build does not have\n orvex ended abnormally\n"))
            << out;
        if (*twin != '\0') {
            EXPECT_TRUE(has(twin)) << out;
        } else {
            // This shorter text is also the start of the "functionals through libxc" hint, so its
            // absence rules out both wordings.
            EXPECT_FALSE(has(" the same functional")) << out;
        }
        // The refused run must leave the control file exactly as water() wrote it.
        EXPECT_EQ(control(), original);
    }
}

TEST_F(OrvexDft, InputErrorsStopTheRun) {
    const std::pair<const char*, const char*> cases[] = {
        {"   gridsize m2\n", "fatal error in gridin_nc/gridin"},
        {"   functional B3-LYP\n", "FUNNAM"},
        {"   functional libxc 99999\n", "libxc does not know functional 99999 of the functional text: libxc 99999"},
    };
    for (const auto& [lines, stop] : cases) {
        SCOPED_TRACE(lines);
        water(lines);
        run();
        EXPECT_EQ(status, 1);
        // The newlines on both sides make the stop text a whole line, directly followed by the
        // closing line.
        EXPECT_TRUE(has("\n " + std::string(stop) + "\n orvex ended abnormally\n")) << out;
    }
}

} // namespace

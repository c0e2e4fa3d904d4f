// The COSMO settings from small control files (dielectric rules, segment counts, radii, refusals), the
// settings table, the arrays by name, the keyed transfer file read byte by byte, and the restart.
#include "cosmolib/cosmo_module.hpp"
#include "cosmolib/cosmo_surfamat.hpp"
#include "pdummylib/mpi.hpp"
#include "utilib/file_utils.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/keyword.hpp"
#include "utilib/quit.hpp"
#include "utilib/text.hpp"
#include "utilib/tmpdirs.hpp"

#include "scratch_dir.hpp"
#include "support/fatal_capture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
namespace cm = qx::cosmo_module;
using i64 = std::int64_t;
constexpr double bohr = 0.5291772083;

class CosmoDir : public ScratchDir {
  protected:
    void SetUp() override {
        ScratchDir::SetUp();
        fs::create_directories(dir / "parameter");
        // symbols of any case match the atoms
        std::ofstream(dir / "parameter" / "radii.cosmo") << "# test radii\nVersion 1\nH    1.300  2   0.00\n"
                                                            "o    1.720  2   0.00\nc    2.000  2   0.00\n";
        const char* q = std::getenv("QUIVRDIR");
        saved = q ? std::optional<std::string>(q) : std::nullopt;
        ::setenv("QUIVRDIR", dir.c_str(), 1);
    }
    void TearDown() override {
        if (saved) {
            ::setenv("QUIVRDIR", saved->c_str(), 1);
        } else {
            ::unsetenv("QUIVRDIR");
        }
        ScratchDir::TearDown();
    }
    // Reads the settings of a control file with the given groups for the atoms; out receives the output.
    cm::cosmo_data init(const std::string& groups, const std::vector<std::string>& symbols,
                        std::string* out = nullptr) {
        std::ofstream("control") << "$title\n" << groups << "\n$end\n";
        cm::cosmo_data c;
        testing::internal::CaptureStdout();
        try {
            cm::init_cosmo_data("control", qx::mpiparam{}, i64(symbols.size()), 1, symbols, c, false);
        } catch (...) {
            const std::string o = testing::internal::GetCapturedStdout();
            if (out) *out = o;
            throw;
        }
        const std::string o = testing::internal::GetCapturedStdout();
        if (out) *out = o;
        return c;
    }
    std::string stop_message(const std::string& groups, const std::vector<std::string>& symbols) {
        std::string out;
        EXPECT_THROW(init(groups, symbols, &out), qx::fatal) << groups;
        return out;
    }
    std::optional<std::string> saved;
};

TEST_F(CosmoDir, DielectricRulesAndSegmentCounts) {
    struct row {
        const char* lines;
        double epsilon, fepsi;
        i64 nspa, nsph;
    };
    const row rows[] = {
        {"", -1.0, 1.0, 92, 32},
        {"  epsilon=infinity", -1.0, 1.0, 92, 32},
        {"  epsilon=78.39", 78.39, 77.39 / 78.89, 92, 32},
        {"  epsilon=78.39 ion", 78.39, 77.39 / 78.39, 92, 32},
        {"  epsilon=80 ion=0.2", 80.0, 79.0 / 80.2, 92, 32},
        {"  epsilon=80\n  ion", 80.0, 79.0 / 80.0, 92, 32},
        // -1, the mark of an infinite permittivity, means a conductor when it is written too
        {"  epsilon=-1", -1.0, 1.0, 92, 32},
        {"  epsilon=80\n  epsilon=-1", -1.0, 1.0, 92, 32},
        {"  nspa=100", -1.0, 1.0, 92, 32},
        {"  nspa=162", -1.0, 1.0, 162, 42},
        {"  nspa=12", -1.0, 1.0, 12, 12},
        {"  nsph=42\n  nspa=100", -1.0, 1.0, 100, 42},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.lines);
        const auto c = init(std::string("$cosmo\n") + r.lines, {"o", "h", "h"});
        EXPECT_DOUBLE_EQ(c.epsilon, r.epsilon);
        EXPECT_DOUBLE_EQ(c.fepsi, r.fepsi);
        EXPECT_EQ(c.nspa, r.nspa);
        EXPECT_EQ(c.nsph, r.nsph);
    }
    std::string out;
    init("$cosmo\n  nspa=100", {"o"}, &out);
    EXPECT_NE(out.find("COSMO: nspa value recalculated. New value:    92\n"), std::string::npos);
    // no permittivity below 1 but the conductor's -1: the screening would change sign or divide by zero
    for (const char* bad : {"0.5", "0", "-4", "-0.5"}) {
        SCOPED_TRACE(bad);
        EXPECT_NE(stop_message(std::string("$cosmo\n  epsilon=") + bad, {"o"})
                      .find(std::string("COSMO: ERROR: epsilon=") + bad +
                            " in $cosmo is no permittivity: give a value of 1 or more, or epsilon=infinity "
                            "(or -1) for a conductor"),
                  std::string::npos);
    }
    // a second ion line is an unknown keyword
    EXPECT_NE(stop_message("$cosmo\n  epsilon=80 ion\n  ion", {"o"})
                  .find("COSMO ERROR: unknown keyword in $cosmo section detected: ion"),
              std::string::npos);
}

// A real that reads as a number but not as a finite one, or outside what its field can be, stops where it
// is read, with the group, the control file, the line, the field and the value, in every COSMO group; so
// does a phase of the atoms' random displacements that leaves them at NaN.
TEST_F(CosmoDir, NumbersOutsideTheirDomainStop) {
    const auto stop = [](const std::string& group, const std::string& line, const std::string& field,
                         const std::string& word, const std::string& why = "is not a finite number") {
        return group + " in control, line \"" + line + "\": " + field + " \"" + word + "\" " + why;
    };
    const std::pair<std::string, std::string> cases[] = {
        {"$cosmo\n  epsilon=nan", stop("$cosmo", "epsilon=nan", "epsilon", "nan")},
        {"$cosmo\n  epsilon= 1d999", stop("$cosmo", "epsilon= 1d999", "epsilon", "1d999")},
        {"$cosmo\n  epsilon=80 ion=NaN", stop("$cosmo", "epsilon=80 ion=NaN", "ion", "NaN")},
        {"$cosmo\n  epsilon=80 ion=-80", stop("$cosmo", "epsilon=80 ion=-80", "ion", "-80", "is outside 0 <= ion")},
        {"$cosmo\n  disex=inf", stop("$cosmo", "disex=inf", "disex", "inf")},
        {"$cosmo\n  disex=-2", stop("$cosmo", "disex=-2", "disex", "-2", "is outside 0 <= disex")},
        {"$cosmo\n  rsolv=nan", stop("$cosmo", "rsolv=nan", "rsolv", "nan")},
        {"$cosmo\n  rsolv=1e300", stop("$cosmo", "rsolv=1e300", "rsolv", "1e300", "is outside rsolv <= 9999.9999")},
        {"$cosmo\n  routf = -inf", stop("$cosmo", "routf = -inf", "routf", "-inf")},
        {"$cosmo\n  ampran=1e999", stop("$cosmo", "ampran=1e999", "ampran", "1e999")},
        {"$cosmo\n  ampran=1e300", stop("$cosmo", "ampran=1e300", "ampran", "1e300", "is outside -1 <= ampran <= 1")},
        {"$cosmo\n  refind=nan", stop("$cosmo", "refind=nan", "refind", "nan")},
        {"$cosmo\n  refind=0.5", stop("$cosmo", "refind=0.5", "refind", "0.5", "is outside 1 <= refind")},
        {"$cosmo\n  phsran=nan", stop("$cosmo", "phsran=nan", "phsran", "nan")},
        {"$cosmo\n  nppa=100", "$cosmo in control, line \"nppa=100\": value of nppa not allowed: it must be 10*3**k*4**l+2"},
        {"$cosmo\n  nppa=1105922", stop("$cosmo", "nppa=1105922", "nppa", "1105922", "is outside 12 <= nppa <= 999999")},
        {"$cosmo\n  nspa=5", stop("$cosmo", "nspa=5", "nspa", "5", "is outside 12 <= nspa")},
        {"$cosmo\n  nspa=1000000", stop("$cosmo", "nspa=1000000", "nspa", "1000000", "is outside 12 <= nspa <= 99999")},
        // segments are made of basis points: no more seeds than points, whichever line comes first
        {"$cosmo\n  nspa=1442", stop("$cosmo", "nspa=1442", "nspa", "1442", "is outside 12 <= nspa <= 1082")},
        {"$cosmo\n  nsph=362\n  nppa=162", stop("$cosmo", "nsph=362", "nsph", "362", "is outside 12 <= nsph <= 162")},
        {"$cosmo\n  allocate_nps=1000000000", "allocate_nps 1000000000 segments would take"},
        {"$cosmo_isodens\n  dx=nan\n$cosmo", stop("$cosmo_isodens", "dx=nan", "dx", "nan")},
        {"$cosmo_isorad\n  dx=inf\n$cosmo", stop("$cosmo_isorad", "dx=inf", "dx", "inf")},
        {"$cosmo_isodens\n  dens_oc=nan\n$cosmo", stop("$cosmo_isodens", "dens_oc=nan", "dens_oc", "nan")},
        {"$cosmo_isodens\n  dens_oc=0\n$cosmo", stop("$cosmo_isodens", "dens_oc=0", "dens_oc", "0", "is outside 0 < dens_oc")},
        {"$cosmo_isodens\n  all_dens=inf\n$cosmo", stop("$cosmo_isodens", "all_dens=inf", "all_dens", "inf")},
        {"$cosmo\n$cosmo_correlated\n  econv=nan", stop("$cosmo_correlated", "econv=nan", "econv", "nan")},
        {"$cosmo\n$cosmo_correlated\n  qrmsconv=inf", stop("$cosmo_correlated", "qrmsconv=inf", "qrmsconv", "inf")},
        {"$cosmo\n$cosmo_atoms\no 1 \\\n   radius=0\nh 2,3 \\\n   radius=1.3",
         "$cosmo_atoms, line \"radius=0\": radius \"0\" is outside 5e-05 <= radius < 999.99995"},
        {"$cosmo\n$cosmo_atoms\no 1 \\\n   radius=999.99995\nh 2,3 \\\n   radius=1.3",
         "$cosmo_atoms, line \"radius=999.99995\": radius \"999.99995\" is outside 5e-05 <= radius < 999.99995"},
        {"$cosmo\n  phsran=-6.5",
         "$cosmo in control, line \"phsran=-6.5\": phsran leaves the random "
         "displacements of the atoms undefined: give a value from -6 up to about 1e280"},
        {"$cosmo\n  phsran=1e290", "$cosmo in control, line \"phsran=1e290\": phsran leaves the random"},
    };
    for (const auto& [groups, message] : cases)
        EXPECT_NE(stop_message(groups, {"o", "h", "h"}).find(message), std::string::npos) << groups;
    // the ends of the ranges are accepted
    for (const char* phase : {"-6", "1e200"}) {
        const auto c = init(std::string("$cosmo\n  phsran=") + phase, {"o", "h", "h"});
        EXPECT_EQ(c.phsran, std::stod(phase));
    }
    auto c = init("$cosmo\n  nppa=40962\n  nspa=1442\n  refind=1\n  disex=0\n  ampran=-1\n  epsilon=1 ion=0",
                  {"o", "h", "h"});
    EXPECT_EQ(c.nppa, 40962);
    EXPECT_EQ(c.nspa, 1442);
    EXPECT_EQ(c.refind, 1.0);
    EXPECT_EQ(c.disex, 0.0);
    EXPECT_EQ(c.ampran, -1.0);
    // every size the subdivision can have is taken, up to what it costs; and a cavity radius up to what
    // the group's field holds
    for (i64 n : {51842, 163842, 829442}) EXPECT_EQ(init("$cosmo\n  nppa=" + std::to_string(n), {"o", "h", "h"}).nppa, n);
    const auto edges = init("$cosmo\n$cosmo_atoms\no 1 \\\n   radius=999.9999\nh 2,3 \\\n   radius=0.00005", {"o", "h", "h"});
    EXPECT_NEAR(edges.srad[0] - edges.rsolv, 999.9999 / 0.5291772083, 1e-9);
    EXPECT_NEAR(edges.rsolv, 0.00005 / 0.5291772083, 1e-15);
    // the isodensity cavity makes its segments from its own box grid, not from nppa's
    EXPECT_EQ(init("$cosmo\n  nspa=1442\n$cosmo_isodens\n  all_dens=0.002", {"o"}).nspa, 1442);
    EXPECT_EQ(init("$cosmo\n  nppa=100\n$cosmo_isodens\n  all_dens=0.002", {"o"}).nppa, 100);
}

// An integer field that meets a word that is no integer (nan and inf as much as abc or 2.5) prints the
// keyword's "cannot read" line and keeps its value.
TEST_F(CosmoDir, IntegerFieldsKeepTheirDefaultOnAWordThatIsNoInteger) {
    const cm::cosmo_data d;
    for (const char* word : {"nan", "-inf", "1e999", "2.5", "abc", "99999999999999999999"})
        for (const char* field : {"nppa", "nsph", "nspa", "allocate_nps"}) {
            SCOPED_TRACE(std::string(field) + "=" + word);
            std::string out;
            const auto c = init(std::string("$cosmo\n  ") + field + "=" + word, {"o", "h", "h"}, &out);
            EXPECT_NE(out.find(std::string("COSMO: cannot read ") + field + " from $cosmo -> using default"),
                      std::string::npos);
            EXPECT_EQ(c.nppa, d.nppa);
            EXPECT_EQ(c.nsph, d.nsph);
            EXPECT_EQ(c.nspa, d.nspa);
            EXPECT_EQ(c.allocate_nps, d.allocate_nps);
        }
}

TEST_F(CosmoDir, RadiiSolventRadiusCavityAndFiles) {
    // rsolv defaults to the smallest hydrogen radius, and every srad is radius plus rsolv
    auto c = init("$cosmo", {"o", "h", "h"});
    EXPECT_DOUBLE_EQ(c.rsolv, 1.3 / bohr);
    EXPECT_DOUBLE_EQ(c.srad[0], 1.72 / bohr + 1.3 / bohr);
    EXPECT_DOUBLE_EQ(c.srad[1], 2.6 / bohr);
    // no hydrogen: 1.30 Angstrom stays; rsolv= overrides
    c = init("$cosmo\n  rsolv=1.0", {"c"});
    EXPECT_DOUBLE_EQ(c.rsolv, 1.0 / bohr);
    EXPECT_DOUBLE_EQ(c.srad[0], 3.0 / bohr);
    // $cosmo_atoms radius 2.0 Angstrom
    c = init("$cosmo\n$cosmo_atoms\no 1 \\\n   radius=  2.0000", {"o"});
    EXPECT_DOUBLE_EQ(c.srad[0] - c.rsolv, 2.0 / bohr);
    // a cavity line opens only with "open" and cannot close it again
    EXPECT_EQ(init("$cosmo\n  cavity closed", {"o"}).cavity, 1);
    EXPECT_EQ(init("$cosmo\n  cavity open\n  cavity closed", {"o"}).cavity, 0);
    // output names
    c = init("$cosmo\n$cosmo_out file=result.cosmo\n$cosmo_data file=td.tmp", {"o"});
    EXPECT_EQ(c.basename, "result.cosmo");
    EXPECT_TRUE(c.plaincosmo);
    EXPECT_EQ(c.cosdat, "td.tmp");
    EXPECT_EQ(c.fixcosq, "td.tmp.fix");
    EXPECT_EQ(c.origcosdat, "td.tmp.orig");
    EXPECT_EQ(init("$cosmo", {"o"}).origcosdat, "cosmo_transfer_orig.tmp");
    EXPECT_NE(stop_message("$cosmo\n$cosmo_out file=same\n$cosmo_data file=same", {"o"})
                  .find("COSMO: output files quite similar"),
              std::string::npos);
    // an element without radius, and an unreadable $cosmo_atoms group, stop the run
    const std::string miss = stop_message("$cosmo", {"o", "xe"});
    EXPECT_NE(miss.find("COSMO: ERROR: no radius defined for atoms number     2\n"), std::string::npos);
    EXPECT_NE(miss.find("COSMO: ERROR: missing radius"), std::string::npos);
    EXPECT_NE(stop_message("$cosmo\n$cosmo_atoms\no 1 \\\n   radius  2.0", {"o"})
                  .find("problem reading $cosmo_atoms"),
              std::string::npos);
    // a second call only counts; a re-initialisation reads again from the defaults
    {
        cm::cosmo_data twice = init("$cosmo\n  cavity open", {"o"});
        std::ofstream("control") << "$title\n$cosmo\n$end\n";
        testing::internal::CaptureStdout();
        cm::init_cosmo_data("control", qx::mpiparam{}, 1, 1, std::vector<std::string>{"o"}, twice, false);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "COSMO: already initialized\n");
        EXPECT_EQ(twice.cavity, 0);
        testing::internal::CaptureStdout();
        cm::init_cosmo_data("control", qx::mpiparam{}, 1, 1, std::vector<std::string>{"o"}, twice, false,
                            true);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(twice.cavity, 1);
        EXPECT_EQ(twice.ninit, 3);
        EXPECT_EQ(twice.srad.size(), 1u);
    }
    // the banner
    std::string out;
    init("$cosmo\n  use_old_amat", {"o"}, &out);
    const std::string bar = " " + std::string(78, '=') + "\n";
    EXPECT_NE(out.find(bar + std::string(22, ' ') +
                       "COSMO switched on\n     Old A-matrix setup switched on\n" + bar),
              std::string::npos);
}

TEST_F(CosmoDir, SettingsTableAndControlCheck) {
    const auto c = init("$cosmo\n  epsilon=78.39", {"o", "h", "h"});
    testing::internal::CaptureStdout();
    cm::print_cosmo_data(3, std::vector<std::string>{"o", "h", "h"}, c);
    const std::string t = testing::internal::GetCapturedStdout();
    const std::string expected_head = " " + std::string(78, '=') +
                                      "\n                                COSMO SETTINGS\n" + " " +
                                      std::string(78, '=') +
                                      "\n number of initializations:     1\n"
                                      " basename: out.ccf (basis name for some output files)\n"
                                      " cosdat:   cosmo_transfer.tmp (cosmo data  tranfer file)\n"
                                      " allocate_nps    -1 (user def. max seg. number)\n"
                                      " rsolv [A]:     1.3000000\n routf:         0.8500000\n";
    EXPECT_EQ(t.substr(0, expected_head.size()), expected_head);
    EXPECT_NE(
        t.find(" phsran:    0.00E+00\n ampran:    0.10E-04\n disex:    0.100000E+02\n epsilon:    78.390\n"
               " cavity: closed\n atom    type    radius [A]  iosdens value\n"
               "     1    o      1.7200000      0.0000000\n"),
        std::string::npos);
    EXPECT_NE(t.find(" keep_amat       :false (keep A-matrix files)\n"), std::string::npos);
    EXPECT_NE(t.find(" use_cavity_check:true  (check for contiguous cavity)\n"), std::string::npos);
    testing::internal::CaptureStdout();
    cm::print_cosmo_data(1, std::vector<std::string>{"o"}, cm::cosmo_data{});
    EXPECT_NE(testing::internal::GetCapturedStdout().find(" epsilon: infinity\n cavity: closed\n"
                                                          " atom    type    radius [A]  iosdens value\n"
                                                          " srad or deniso array not allocated\n"),
              std::string::npos);

    std::ofstream("control") << "$title\n$cosmo_isodens\n$end\n";
    cm::check_cosmo("control", qx::mpiparam{});
    EXPECT_FALSE(cm::cosmo_on);
    std::ofstream("control") << "$title\n$cosmo_isodens\n$cosmo\n$end\n";
    cm::check_cosmo("control", qx::mpiparam{});
    EXPECT_TRUE(cm::cosmo_on);
    // a unit still holding the control file is closed first
    {
        i64 held = qx::file_utils::open_seq("control", {.form = "formatted", .status = "old"});
        ASSERT_GT(held, 0);
        cm::check_cosmo("control", qx::mpiparam{});
        EXPECT_TRUE(cm::cosmo_on);
        EXPECT_TRUE(qx::file_utils::unit_is_free(held));
    }
    // only the first 80 columns of a line are looked at
    for (const auto& [text, on] : std::vector<std::pair<std::string, bool>>{
             {"$coord" + std::string(84, ' ') + "$cosmo\n", false},
             {"$cosmo" + std::string(80, ' ') + "$cosmo_isodens\n", true}}) {
        std::ofstream("control") << "$title\n" << text << "$end\n";
        cm::check_cosmo("control", qx::mpiparam{});
        EXPECT_EQ(cm::cosmo_on, on) << text;
    }
    // a control file that cannot be opened stops the check, with the name in quotes
    std::filesystem::remove("control");
    EXPECT_EQ(qxtest::fatal_text([] { cm::check_cosmo("control", qx::mpiparam{}); }),
              "ERROR in check_cosmo: cannot open control file: \"control\"");
    EXPECT_FALSE(cm::cosmo_on);
    // DCOSMO-RS keeps fepsi at 1: the table shows an infinite permittivity whatever epsilon holds
    cm::cosmo_data rs;
    rs.dcosmo_rs = true;
    rs.epsilon = 78.39;
    testing::internal::CaptureStdout();
    cm::print_cosmo_data(1, std::vector<std::string>{"o"}, rs);
    const std::string rt = testing::internal::GetCapturedStdout();
    EXPECT_NE(rt.find(" epsilon: infinity\n"), std::string::npos) << rt;
    EXPECT_NE(rt.find(" dcosmo_rs       :true  (DCOSMO-RS switched on)\n"), std::string::npos) << rt;
    cm::cosmo_on = false;
}

// In a parallel run only the master reads the control file; every process then takes the master's
// answer from one broadcast, so a process other than the master needs no control file of its own.
TEST_F(CosmoDir, ControlCheckIsSharedWithTheOtherProcesses) {
    std::ofstream("control") << "$title\n$cosmo\n$end\n";
    struct row {
        bool master, parallel;
        std::int64_t nprocs;
        std::size_t broadcasts;
        bool on;
    };
    for (const row& r : {row{true, false, 1, 0, true}, row{true, true, 1, 0, true},
                         row{true, true, 2, 1, true}, row{false, true, 2, 1, false}}) {
        qx::mpiparam mp;
        mp.master = r.master;
        mp.slave = !r.master;
        mp.parallel = r.parallel;
        mp.nprocs = r.nprocs;
        mp.comm = qx::mpi::comm_world;
        if (!r.master) std::filesystem::remove("control"); // the other process has no file to read
        std::vector<qx::mpi::call_record> calls;
        qx::mpi::call_trace = &calls;
        cm::check_cosmo("control", mp);
        qx::mpi::call_trace = nullptr;
        std::size_t bcasts = 0;
        for (const auto& c : calls)
            if (c.routine == "mpi_bcast" && c.type == qx::mpi::t_logical && c.count == 1) ++bcasts;
        EXPECT_EQ(bcasts, r.broadcasts) << r.master << r.parallel << r.nprocs;
        // the single-process stand-in hands back what the process sent
        EXPECT_EQ(cm::cosmo_on, r.on) << r.master << r.parallel << r.nprocs;
    }
    cm::cosmo_on = false;
}

// rsolv 0 (or routf 0) puts the outer layer of the outlying-charge correction on the cavity, where its
// A-matrix blocks divide by zero: the correction is switched off with a warning before any cavity is
// built (the isodensity cavity with dens_oc takes its outer layer from the density and needs no routf);
// a negative rsolv is refused.
// The radii file of the installation: an unreadable line is reported and skipped, a later line for the
// same element wins, missing trailing numbers leave the isodensity value unset, and without the file the
// run goes on with the radii of $cosmo_atoms after saying so.
TEST_F(CosmoDir, RadiiFileLinesAndAMissingFile) {
    std::ofstream(dir / "parameter" / "radii.cosmo") << "# test radii\nVersion 2\no    abc\nh    1.300\n"
                                                        "o    1.720  2   0.0060\no    1.800  2   0.0080\n";
    std::string out;
    auto c = init("$cosmo", {"o", "h"}, &out);
    EXPECT_NE(out.find(" COSMO: cannot read following line of radii.cosmo file:\n        o    abc\n"),
              std::string::npos)
        << out;
    EXPECT_DOUBLE_EQ(c.srad[0] - c.rsolv, 1.8 / bohr);
    EXPECT_DOUBLE_EQ(c.deniso[0], 0.008);
    EXPECT_DOUBLE_EQ(c.deniso[1], -1.0);

    fs::remove(dir / "parameter" / "radii.cosmo");
    const char* win = std::getenv("QUIVRWINDIR");
    const std::optional<std::string> saved_win = win ? std::optional<std::string>(win) : std::nullopt;
    ::unsetenv("QUIVRWINDIR");
    c = init("$cosmo\n  rsolv=1.3\n$cosmo_atoms\no 1 \\\n   radius=  2.0000", {"o"}, &out);
    EXPECT_NE(out.find(" COSMO: cannot find radii.cosmo file of distribution\n"
                       "        using radii from control file only !        \n"),
              std::string::npos)
        << out;
    EXPECT_DOUBLE_EQ(c.srad[0], 3.3 / bohr);
    // without either source an atom has no radius
    EXPECT_NE(stop_message("$cosmo", {"o"}).find("COSMO: ERROR: missing radius"), std::string::npos);
    if (saved_win) ::setenv("QUIVRWINDIR", saved_win->c_str(), 1);

    // a radius or isodensity value that reads as a number but not as a finite one stops the run
    for (const std::string line : {"o    nan  2   0.0060", "o    1.720  2   -inf"}) {
        std::ofstream(dir / "parameter" / "radii.cosmo") << "Version 2\n" << line << "\n";
        EXPECT_NE(stop_message("$cosmo", {"o"})
                      .find("radii file " + (dir / "parameter" / "radii.cosmo").string() + ", line \"" +
                            line + "\": \""),
                  std::string::npos)
            << line;
    }
}

TEST_F(CosmoDir, NoOuterCavityTurnsTheCorrectionOff) {
    struct row {
        const char* lines;
        bool warned;
    };
    const row rows[] = {{"  rsolv=0.0", true},
                        {"  rsolv=1.3\n  routf=0.0", true},
                        {"  rsolv=0.0\n  routf=0.85", true},
                        {"  rsolv=0.0\n  no_oc", false},
                        {"  rsolv=1.3", false},
                        {"  rsolv=0.0\n$cosmo_isodens\n  dens_oc\n  all_dens=0.001", true},
                        {"  rsolv=1.0\n  routf=0.0\n$cosmo_isodens\n  dens_oc\n  all_dens=0.001", false}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.lines);
        std::string out;
        const auto c = init(std::string("$cosmo\n") + r.lines, {"o", "h", "h"}, &out);
        const bool warned =
            out.find("leave no outer cavity for the outlying charge correction") != std::string::npos;
        EXPECT_EQ(warned, r.warned) << out;
        EXPECT_EQ(c.no_oc, r.warned || std::string(r.lines).find("no_oc") != std::string::npos);
    }
    // a zero solvent radius leaves the bare radii
    EXPECT_DOUBLE_EQ(init("$cosmo\n  rsolv=0.0", {"o", "h", "h"}).srad[0], 1.72 / bohr);
    EXPECT_NE(stop_message("$cosmo\n  rsolv=-0.5\n  no_oc", {"o"}).find("negative rsolv"), std::string::npos);
}

// The groups beside $cosmo: the isodensity cavity (its segment defaults, the dx floor, one density for
// all atoms, the refused combinations), the correlated-run settings, the frequency steps, and the ion
// note that an ion line prints at once and the banner prints again.
TEST_F(CosmoDir, IsodensityCorrelatedAndFrequencyGroups) {
    std::string out;
    auto c = init("$cosmo\n$cosmo_isorad\n  dx=0.05", {"o", "h", "h"}, &out);
    EXPECT_TRUE(c.isorad);
    EXPECT_FALSE(c.isodens);
    EXPECT_EQ(c.iso_newcav, 1);
    EXPECT_EQ(c.nspa, 162);
    EXPECT_EQ(c.nsph, 92);
    EXPECT_DOUBLE_EQ(c.dx, 0.1 / bohr);
    EXPECT_NE(out.find(" COSMO: WARNING: dx val. of $cosmo_isodens smaller than \n"
                       "                 the allowed min. (0.1A) -> using 0.1 A instead\n"),
              std::string::npos)
        << out;
    c = init("$cosmo\n$cosmo_isodens\n  all_dens=0.002\n  no_refine\n  seg_seg_only", {"o", "h"});
    EXPECT_TRUE(c.isodens);
    EXPECT_TRUE(c.use_one_dens);
    EXPECT_EQ(c.deniso, std::vector<double>({0.002, 0.002}));
    EXPECT_FALSE(c.refine);
    EXPECT_TRUE(c.seg_seg_only);
    // an explicit nspa of 162 gives a non-default nsph, which the isodensity cavity notes
    c = init("$cosmo\n  nspa=162\n$cosmo_isodens\n  all_dens=0.002", {"o"}, &out);
    EXPECT_EQ(c.nsph, 42);
    EXPECT_NE(
        out.find("COSMO: PLEASE NOTE: nspa=162 is default for $cosmo_isodens \n"
                 "       But due to the explicit input of nspa, nsph will be recalculated to a non-default "
                 "value of:    42\n"),
        std::string::npos)
        << out;
    struct refusal {
        const char* groups;
        const char* message;
    };
    for (const refusal& r : {
             refusal{"$cosmo\n$cosmo_isorad\n$cosmo_isodens",
                     "COSMO $cosmo_isorad and $cosmo_isodens cannot be combined"},
             refusal{"$cosmo\n$cosmo_isorad\n  all_dens=0.002",
                     "ERROR: illegal keyword combination: $cosmo_isorad + all_dens"},
             refusal{"$cosmo\n$cosmo_isodens\n  all_dens",
                     "COSMO: cannot read all_dens= value from $cosmo_isodens"},
             refusal{"$cosmo\n$cosmo_isodens\n  all_dens=-0.1",
                     "COSMO: ERROR: neg. read all_dens= value detected"},
             refusal{"$cosmo\n$cosmo_isodens\n  fine",
                     "ERROR: unknown keyword in $cosmo_isodens/isorad section detected: fine"},
             // the radii file gives no isodensity value
             refusal{"$cosmo\n$cosmo_isodens", "COSMO: ERROR: missing isodensity value"},
             refusal{"$cosmo\n$cosmo_correlated\n  cycle\n$dcosmo_rs file=pot",
                     "\n    COSMO: bad keyword combination\n   Please do not specify $dcosmo_rs together\n"
                     "   with special setting for num. freq. or correlated calculations\n"},
         }) {
        SCOPED_TRACE(r.groups);
        EXPECT_NE(stop_message(r.groups, {"o"}).find(r.message), std::string::npos);
    }

    c = init("$cosmo\n$cosmo_correlated\n  nocphf\n  cycle\n  econv=1.0e-8\n  qmaxconv=-1.0\n  qrmsconv=x",
             {"o"}, &out);
    EXPECT_TRUE(c.keep_amat);
    EXPECT_FALSE(c.cosmo_cphf);
    EXPECT_TRUE(c.transfer_corr_data && c.read_cosmo_data && c.frozen_charges);
    EXPECT_EQ(c.thrdene, 1.0e-8);
    EXPECT_EQ(c.thrqmax, 1.0e-5);
    EXPECT_EQ(c.thrqrms, 1.0e-6);
    EXPECT_NE(out.find("COSMO: unreasonable qmaxconv value(******) -> using default\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("COSMO: cannot read qrmsconv from $cosmo_correlated -> using default\n"),
              std::string::npos);

    // "prepare" on the group line or on a line of the group writes the fixed charges; the bare group is
    // the step of a distorted structure
    for (const char* groups : {"$cosmo\n$cosmo_num_freq prepare", "$cosmo\n$cosmo_num_freq\n  prepare"}) {
        c = init(groups, {"o"});
        EXPECT_TRUE(c.write_fix_charge) << groups;
        EXPECT_FALSE(c.read_map_frozen || c.freq_dist_step) << groups;
    }
    c = init("$cosmo\n$cosmo_num_freq\n$cosmo_out file=prepare.ccf", {"o"}, &out);
    EXPECT_FALSE(c.write_fix_charge) << "a later group naming prepare is not this group's";
    EXPECT_TRUE(c.read_map_frozen && c.freq_dist_step);
    EXPECT_NE(out.find("\n    This is a scf step of a distorted structure (num. freq. calc.)\n"),
              std::string::npos);

    init("$cosmo\n  epsilon=80\n  ion", {"o"}, &out);
    std::size_t notes = 0;
    for (std::size_t p = out.find("Ion flag found in cosmo epsilon value, using"); p != std::string::npos;
         p = out.find("Ion flag found in cosmo epsilon value, using", p + 1))
        ++notes;
    EXPECT_EQ(notes, 2u) << out;
    EXPECT_NE(out.find("(eps - 1)/(eps + 0)"), std::string::npos) << out;
}

TEST(CosmoArrays, AllocationByNameAndStatus) {
    cm::cosmo_data c;
    cm::cosmo_arrays a;
    c.allocate_nps = 100;
    cm::cosmo_arr_alloc("alloc", "all", c, a);
    EXPECT_EQ(a.qcos_size, 100);
    EXPECT_EQ(a.phifix_size, 100);
    EXPECT_EQ(a.cosurf_size, 600);
    EXPECT_EQ(a.ar_size, 200);
    EXPECT_EQ(a.iatsp_size, 300);
    EXPECT_EQ(a.a1mat_size, 5050);
    c.allocate_nps = -1;
    a.nps = 50;
    a.npspher = 20;
    cm::cosmo_arr_alloc("alloc", "all", c, a);
    EXPECT_EQ(a.qcos_size, 50);
    EXPECT_EQ(a.cosurf_size, 210);
    EXPECT_EQ(a.ar_size, 70);
    EXPECT_EQ(a.iatsp_size, 120);
    EXPECT_EQ(a.a1mat_size, 1275);
    a.nps = 0;
    testing::internal::CaptureStdout();
    EXPECT_THROW(cm::cosmo_arr_alloc("alloc", "qcos", c, a), qx::fatal);
    EXPECT_NE(testing::internal::GetCapturedStdout().find(
                  "COSMO: ERROR: nps or npspher <1 -> set these values before alloc."),
              std::string::npos);
    testing::internal::CaptureStdout();
    EXPECT_THROW(cm::cosmo_arr_alloc("alloc", "cosur", c, a), qx::fatal);
    EXPECT_THROW(cm::cosmo_mem_alloc("standard", c, a), qx::fatal);
    testing::internal::GetCapturedStdout();
    cm::cosmo_dummy_alloc(c, a);
    EXPECT_EQ(c.allocate_nps, -1);
    testing::internal::CaptureStdout();
    cm::cosmo_arr_alloc("status", "all", c, a);
    EXPECT_EQ(
        testing::internal::GetCapturedStdout(),
        "COSMO mem.: qcos alloc. for       1 elements\nCOSMO mem.: phi alloc. for       1 elements\n"
        "COSMO mem.: cosurf alloc. for       6 elements\nCOSMO mem.: ar  alloc. for       2 elements\n"
        "COSMO mem.: iatsp alloc. for       3 elements\nCOSMO mem. a1mat alloc. for       1 elements\n"
        "COSMO mem. qcosfix alloc. for       1 elements\nCOSMO mem. phifix alloc. for       1 elements\n");
    cm::cosmo_clean(c, a);
    EXPECT_EQ(a.qcos_size, 0);
    EXPECT_FALSE(c.srad_allocated);
}

class TransferFile : public ScratchDir {
  protected:
    std::string bytes(const std::string& f) {
        std::ifstream in(f, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    static i64 int_at(const std::string& b, std::size_t off) {
        i64 v;
        std::memcpy(&v, b.data() + off, 8);
        return v;
    }
};

TEST_F(TransferFile, DirectoryLayoutSetsAndLimits) {
    cm::cosmo_data c;
    std::string method = "SCF";
    cm::cosmo_file_io("init", c, std::nullopt, &method);
    auto b = bytes("cosmo_transfer.tmp");
    ASSERT_EQ(b.size(), 16000u);
    EXPECT_EQ(int_at(b, 0), 0);
    EXPECT_EQ(int_at(b, 8), 2);
    std::vector<double> v(2000);
    for (std::size_t k = 0; k < v.size(); ++k)
        v[k] = double(k) + 0.5;
    cm::cosmo_file_io_dble("write", v, 0, "empty", "cosmo_transfer.tmp");
    cm::cosmo_file_io_dble("write", v, 1999, "s1999", "cosmo_transfer.tmp");
    cm::cosmo_file_io_dble("write", v, 2000, "s2000_long_name", "cosmo_transfer.tmp");
    b = bytes("cosmo_transfer.tmp");
    EXPECT_EQ(int_at(b, 0), 3);
    EXPECT_EQ(int_at(b, 8), 6);
    EXPECT_EQ(b.substr(16, 30), "empty     s1999     s2000_long");
    EXPECT_EQ(int_at(b, 216), 2);
    EXPECT_EQ(int_at(b, 224), 3);
    EXPECT_EQ(int_at(b, 232), 4);
    EXPECT_EQ(int_at(b, 376), 0);
    EXPECT_EQ(int_at(b, 384), 1999);
    EXPECT_EQ(int_at(b, 392), 2000);
    EXPECT_EQ(b.substr(536, 24), "SCF" + std::string(21, ' '));
    EXPECT_EQ(b.substr(536 + 19 * 24, 24), "SCF" + std::string(21, ' '));
    EXPECT_EQ(b.size(), 5u * 16000); // the empty last record of the 2000-element set is written
    double first;
    std::memcpy(&first, b.data() + 3 * 16000 + 8, 8); // set s2000 starts at record 4, element 2
    EXPECT_EQ(first, 1.5);
    // read back: a prefix, the long name by its first ten characters; too many and wrong lengths stop
    std::vector<double> r(5);
    cm::cosmo_file_io_dble("read", r, 5, "s2000_long_other", "cosmo_transfer.tmp");
    EXPECT_EQ(r[4], 4.5);
    testing::internal::CaptureStdout();
    EXPECT_THROW(cm::cosmo_file_io_dble("read", v, 2000, "s1999", "cosmo_transfer.tmp"), qx::fatal);
    EXPECT_THROW(cm::cosmo_file_io_dble("write", v, 10, "s1999", "cosmo_transfer.tmp"), qx::fatal);
    const std::string o = testing::internal::GetCapturedStdout();
    EXPECT_NE(o.find("COSMO: ERROR too many data requested"), std::string::npos);
    EXPECT_NE(o.find("COSMO: ERROR inconsistent lentgh of data set"), std::string::npos);
    // rewriting a set of the same length overwrites it in place
    std::vector<double> w(1999, -2.0);
    cm::cosmo_file_io_dble("write", w, 1999, "s1999", "cosmo_transfer.tmp");
    cm::cosmo_file_io_dble("read", r, 5, "s1999", "cosmo_transfer.tmp");
    EXPECT_EQ(r[0], -2.0);
    EXPECT_EQ(int_at(bytes("cosmo_transfer.tmp"), 0), 3);
    testing::internal::CaptureStdout();
    cm::cosmo_file_io("stat", c, std::nullopt, &method);
    EXPECT_EQ(
        testing::internal::GetCapturedStdout(),
        " Content of file: \ncosmo_transfer.tmp\n"
        "   1 name: empty     start rec.:     2 numb. of elem.:        0 method: SCF                     \n"
        "   2 name: s1999     start rec.:     3 numb. of elem.:     1999 method: SCF                     \n"
        "   3 name: s2000_longstart rec.:     4 numb. of elem.:     2000 method: SCF                     \n");
    // up to 20 sets; the 21st stops
    for (int k = 4; k <= 20; ++k)
        cm::cosmo_file_io_dble("write", v, 1, "set" + std::to_string(k), "cosmo_transfer.tmp");
    testing::internal::CaptureStdout();
    EXPECT_THROW(cm::cosmo_file_io_dble("write", v, 1, "set21", "cosmo_transfer.tmp"), qx::fatal);
    EXPECT_NE(
        testing::internal::GetCapturedStdout().find("COSMO ERROR: max number of data sets per file exceeded"),
        std::string::npos);
    // a directory claiming more than 20 sets is refused
    {
        std::fstream f("cosmo_transfer.tmp", std::ios::in | std::ios::out | std::ios::binary);
        const i64 bad = 21;
        f.write(reinterpret_cast<const char*>(&bad), 8);
    }
    testing::internal::CaptureStdout();
    EXPECT_THROW(cm::cosmo_file_io_dble("read", r, 1, "s1999", "cosmo_transfer.tmp"), qx::fatal);
    EXPECT_NE(
        testing::internal::GetCapturedStdout().find("COSMO ERROR: data info missing: cosmo_transfer.tmp"),
        std::string::npos);
    // the state record: 7.0 restores nps 7 and allocate_nps goes to -1
    cm::cosmo_file_io("init", c, std::nullopt, &method);
    cm::cosmo_arrays a;
    a.nps = 7;
    a.npspher = 5;
    a.nsude = 2;
    c.area = 12.5;
    c.allocate_nps = 33;
    double e = -76.0;
    cm::dump_cosdat("write", c, a, e, "cosdat");
    cm::cosmo_arrays back;
    double e2 = 0.0;
    cm::dump_cosdat("read", c, back, e2, "cosdat");
    EXPECT_EQ(back.nps, 7);
    EXPECT_EQ(back.npspher, 5);
    EXPECT_EQ(back.nsude, 2);
    EXPECT_EQ(e2, -76.0);
    EXPECT_EQ(c.allocate_nps, -1);
    cm::cosmo_file_io("dele", c);
    EXPECT_FALSE(fs::exists("cosmo_transfer.tmp"));
}

// The older state-record pair: ten values round trip with the integers rounded half away from zero, a
// new set records the method text kept from the last call that gave one, and the reader hands back a
// set's text. A negative element count is taken into the directory and then refused.
TEST_F(TransferFile, OlderStateRecordAndNegativeCount) {
    cm::cosmo_data c;
    std::string method = "SCF";
    cm::cosmo_file_io("init", c, std::nullopt, &method);
    const std::string f = "cosmo_transfer.tmp";
    const std::string dft = "DFT";
    cm::write_cosdat("first", f, 7, 5, 3.0, 4.0, 5.0, -76.5, -0.01, 0.002, 0.9, 2, &dft);
    cm::write_cosdat("second", f, 1, 2, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 9.0, 10);
    i64 i1 = 0, i2 = 0, i10 = 0;
    double r[7] = {};
    std::string got;
    cm::read_cosdat("first", f, i1, i2, r[0], r[1], r[2], r[3], r[4], r[5], r[6], i10);
    EXPECT_EQ(i1, 7);
    EXPECT_EQ(i2, 5);
    EXPECT_EQ(i10, 2);
    EXPECT_EQ(r[3], -76.5);
    EXPECT_EQ(r[6], 0.9);
    cm::read_cosdat("second", f, i1, i2, r[0], r[1], r[2], r[3], r[4], r[5], r[6], i10, &got);
    EXPECT_EQ(got, "DFT" + std::string(21, ' '));
    EXPECT_EQ(i10, 10);
    // stored halves: 2.5 -> 3, -2.5 -> -3, 9.49 -> 9
    std::vector<double> halves = {2.5, -2.5, 0, 0, 0, 0, 0, 0, 0, 9.49};
    cm::cosmo_file_io_dble("write", halves, 10, "halves", f);
    cm::read_cosdat("halves", f, i1, i2, r[0], r[1], r[2], r[3], r[4], r[5], r[6], i10);
    EXPECT_EQ(i1, 3);
    EXPECT_EQ(i2, -3);
    EXPECT_EQ(i10, 9);

    std::vector<double> v(1);
    EXPECT_EQ(qxtest::fatal_text([&] { cm::cosmo_file_io_dble("write", v, -1, "negative", f); }),
              "COSMO: ERROR: inconsitent io data info");
    std::ifstream in(f, std::ios::binary);
    const std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(int_at(b, 0), 4);
    EXPECT_EQ(b.substr(16 + 3 * 10, 10), "negative  ");
    EXPECT_EQ(int_at(b, 376 + 3 * 8), -1);
}

// A cavity built, stored as a converged run stores it, and restored bit for bit; a factor file of another
// size is refused.
TEST_F(TransferFile, RestartRestoresTheCavityAndFactor) {
    cm::cosmo_data c;
    c.natoms = 2;
    c.srad = {2.0 / bohr + c.rsolv, 1.3 / bohr + c.rsolv};
    c.srad_allocated = true;
    c.keep_amat = true;
    qx::cosmo::cavity_molecule mol{2, {0.0, 0.0, 0.0, 1.8, 0.0, 0.0}, {"o", "h"}};
    qx::cosmo::cavity_symmetry sym;
    cm::cosmo_arrays a;
    testing::internal::CaptureStdout();
    qx::cosmo::cosmo_stati(c, a, mol, sym, qx::mpiparam{});
    const i64 counted = a.nps;
    cm::cosmo_mem_alloc("standard_scf", c, a);
    std::string method = "SCF";
    cm::cosmo_file_io("init", c, std::nullopt, &method);
    qx::cosmo::cosmo_surfamat(c, a, mol, sym, qx::mpiparam{});
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(a.nps, counted);
    EXPECT_NE(out.find(" COSMO surface:\n   number of segments:"), std::string::npos);
    EXPECT_NE(out.find("       ... OK contiguous cavity found"), std::string::npos);
    for (i64 k = 0; k < a.nps; ++k)
        a.qcos[std::size_t(k)] = 0.01 * double(k) - 0.3;
    double e = 0.0;
    const i64 ncol = a.nps + a.npspher;
    cm::dump_cosdat("write", c, a, e, "cosdat");
    cm::cosmo_file_io_dble("write", a.cosurf, 3 * ncol, "cosurf", c.cosdat);
    cm::cosmo_file_io_dble("write", a.qcos, a.nps, "qcos", c.cosdat);
    cm::cosmo_file_io_dble("write", a.phi, a.nps, "phi", c.cosdat);
    cm::cosmo_file_io_dble("write", a.ar, a.nps, "ar", c.cosdat);
    cm::cosmo_file_io_int("write", a.iatsp, 2 * a.nps + a.npspher, "iatsp", c.cosdat);

    cm::cosmo_data r = c;
    r.read_cosmo_data = true;
    cm::cosmo_arrays b;
    testing::internal::CaptureStdout();
    qx::cosmo::read_cosmo_data(r, b, qx::mpiparam{});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), " COSMO: skip init. and read data from file\n");
    EXPECT_EQ(b.nps, a.nps);
    EXPECT_EQ(b.npspher, a.npspher);
    EXPECT_EQ(b.qcos, a.qcos);
    EXPECT_EQ(b.a1mat, a.a1mat);
    EXPECT_EQ(b.a1mat.size(), std::size_t(a.nps * (a.nps + 1) / 2));
    EXPECT_EQ(r.allocate_nps, -1);
    // with more processes the master hands the cavity and then the factor on (cosurf, qcos, phi, ar, iatsp,
    // a1mat); without a communicator each handing-on is only named on the error stream
    {
        qx::mpiparam two;
        two.debug = true;
        two.nprocs = 2;
        cm::cosmo_arrays t;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        qx::cosmo::read_cosmo_data(r, t, two);
        const std::string said = testing::internal::GetCapturedStderr();
        testing::internal::GetCapturedStdout();
        std::string order;
        for (std::size_t at = said.find("ignoring ("); at != std::string::npos;
             at = said.find("ignoring (", at + 1))
            order += said.substr(at + 10, said.find(')', at) - at - 10) + " ";
        EXPECT_EQ(order, "smpi_bcast_1d_real8 smpi_bcast_1d_real8 smpi_bcast_1d_real8 smpi_bcast_1d_real8 "
                         "smpi_bcast_1d_integer smpi_bcast_1d_real8 ");
        EXPECT_EQ(t.a1mat, a.a1mat);
    }
    // the factor kept in the run's temporary directory is found there; one in the working directory wins
    {
        qx::type_keyword::ckeyword tmp, global;
        tmp.isread = true;
        tmp.value = qx::pad_to(" " + (fs::current_path() / "tmp").string(), qx::type_keyword::text_width);
        qx::tmpdirs::gettmpdirpaths(tmp, global, false, true, 0, 1, 1, 91);
        const std::string kept = std::string(qx::tmpdirs::directory(1)) + "a1mat.tmp";
        fs::rename("a1mat.tmp", kept);
        cm::cosmo_arrays t;
        testing::internal::CaptureStdout();
        qx::cosmo::read_cosmo_data(r, t, qx::mpiparam{});
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(t.a1mat, a.a1mat);
        std::vector<double> other = a.a1mat;
        for (double& x : other)
            x += 1.0;
        i64 u = qx::file_utils::open_seq("a1mat.tmp", {.form = "unformatted", .status = "replace"});
        qx::putvec(u, other, i64(other.size()));
        qx::file_utils::releaseunit(u, "keep");
        testing::internal::CaptureStdout();
        qx::cosmo::read_cosmo_data(r, t, qx::mpiparam{});
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(t.a1mat, other);
        fs::remove(kept);
        qx::tmpdirs::rmtmpdirs(true);
        qx::tmpdirs::reset();
    }
    // a stale factor of another cavity is not taken
    {
        std::ofstream f("a1mat.tmp", std::ios::binary);
        const std::uint32_t n = 8;
        const double x = 1.0;
        f.write(reinterpret_cast<const char*>(&n), 4);
        f.write(reinterpret_cast<const char*>(&x), 8);
        f.write(reinterpret_cast<const char*>(&n), 4);
    }
    testing::internal::CaptureStdout();
    EXPECT_THROW(qx::cosmo::read_cosmo_data(r, b, qx::mpiparam{}), qx::fatal);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("a1mat.tmp does not hold the factor"),
              std::string::npos);
    // no factor file at all
    fs::remove("a1mat.tmp");
    EXPECT_EQ(qxtest::fatal_text([&] { qx::cosmo::read_cosmo_data(r, b, qx::mpiparam{}); }),
              "COSMO: ERROR: cannot open a1mat.tmp, file not found.");
}

} // namespace

namespace {

// A restart only where it is asked for, and from a transfer file that holds every set it needs: without
// read_cosmo_data nothing is read or printed; a file without "phi" stops with its name; an "ar" set longer
// than the segments gives only the first nps areas.
TEST_F(TransferFile, RestartAskedForAndItsMissingSet) {
    cm::cosmo_data c;
    cm::cosmo_arrays a;
    a.nps = 2;
    a.npspher = 1;
    std::string method = "SCF";
    cm::cosmo_file_io("init", c, std::nullopt, &method);
    double e = 0.0;
    cm::dump_cosdat("write", c, a, e, "cosdat");
    std::vector<double> xyz(9, 0.5), q{-0.1, -0.2}, ar{1.0, 2.0, 3.0};
    cm::cosmo_file_io_dble("write", xyz, 9, "cosurf", c.cosdat);
    cm::cosmo_file_io_dble("write", q, 2, "qcos", c.cosdat);
    cm::cosmo_file_io_dble("write", ar, 3, "ar", c.cosdat);
    cm::cosmo_arrays b;
    testing::internal::CaptureStdout();
    qx::cosmo::read_cosmo_data(c, b, qx::mpiparam{});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(b.nps, 0);
    EXPECT_TRUE(b.qcos.empty());
    c.read_cosmo_data = true;
    EXPECT_EQ(
        qxtest::fatal_text([&] { qx::cosmo::read_cosmo_data(c, b, qx::mpiparam{}); }),
        "COSMO: ERROR: cannot find phi        in cosmo_transfer.tmp"); // the set name as stored, 10 wide
    // with "phi" and "iatsp" the areas are the first two of the three stored
    cm::cosmo_file_io_dble("write", q, 2, "phi", c.cosdat);
    std::vector<i64> iatsp{1, 1, 1, 1, 2};
    cm::cosmo_file_io_int("write", iatsp, 5, "iatsp", c.cosdat);
    EXPECT_EQ(qxtest::fatal_text([&] { qx::cosmo::read_cosmo_data(c, b, qx::mpiparam{}); }),
              "COSMO: ERROR: cannot open a1mat.tmp, file not found.");
    EXPECT_EQ(b.ar[0], 1.0);
    EXPECT_EQ(b.ar[1], 2.0);
    EXPECT_EQ(b.iatsp[4], 2);
    EXPECT_EQ(c.allocate_nps, -1);
}

// The standard cavity of mol in its records, with the atoms' radii in Angstrom (+ rsolv); returns what it
// printed.
std::string standard_cavity(cm::cosmo_data& c, cm::cosmo_arrays& a, const qx::cosmo::cavity_molecule& mol,
                            const std::vector<double>& radii, const qx::cosmo::cavity_symmetry& sym = {}) {
    c.natoms = mol.natoms;
    c.srad.clear();
    for (const double r : radii)
        c.srad.push_back(r / bohr + c.rsolv);
    c.srad_allocated = true;
    std::string method = "SCF";
    testing::internal::CaptureStdout();
    qx::cosmo::cosmo_stati(c, a, mol, sym, qx::mpiparam{});
    cm::cosmo_mem_alloc("standard_scf", c, a);
    cm::cosmo_file_io("init", c, std::nullopt, &method);
    qx::cosmo::cosmo_surfamat(c, a, mol, sym, qx::mpiparam{});
    return testing::internal::GetCapturedStdout();
}

// One atom of COSMO radius 2.0 Angstrom: the statistics line, the surface report with the area 4 pi R^2
// and no contiguity check for a single atom.
TEST_F(TransferFile, OneSphereReport) {
    cm::cosmo_data c;
    cm::cosmo_arrays a;
    const std::string out = standard_cavity(c, a, {1, {0.0, 0.0, 0.0}, {"o"}}, {2.0});
    EXPECT_EQ(out.substr(0, 147), " COSMO stati: segments per atom: H   32 other atoms   92\n COSMO "
                                  "statistics: nps     92 npspher:     92\n"
                                  " COSMO surface:\n   number of segments:   92\n");
    EXPECT_NE(out.find("   area (bohr**2):      179.501298\n   volume (bohr**3):    226.1"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("disjunct"), std::string::npos);
    EXPECT_EQ(a.nps, 92);
    EXPECT_EQ(a.a1mat.size(), 92u * 93 / 2);
    EXPECT_FALSE(fs::exists("a1mat.tmp")); // kept only with keep_amat
}

// An oxygen and a hydrogen 20 bohr apart give two cavities of 92 and 32 segments. The check warns and
// advises use_contcav, keeping the whole cavity; with use_contcav the oxygen's piece is kept and its outer
// copies are built anew around the oxygen, so that the cavity is the one of the lone oxygen, factor
// included. An open cavity is not checked.
TEST_F(TransferFile, DisjunctCavitiesWarnedOrCutToTheLargestPiece) {
    const qx::cosmo::cavity_molecule pair{2, {0.0, 0.0, 0.0, 20.0, 0.0, 0.0}, {"o", "h"}};
    cm::cosmo_data lone_c;
    lone_c.ampran = 0.0;
    cm::cosmo_arrays lone;
    standard_cavity(lone_c, lone, {1, {0.0, 0.0, 0.0}, {"o"}}, {1.72});
    ASSERT_EQ(lone.nps, 92);

    {
        cm::cosmo_data c;
        c.cavity = 0;
        c.ampran = 0.0;
        cm::cosmo_arrays a;
        const std::string out = standard_cavity(c, a, pair, {1.72, 1.30});
        EXPECT_NE(out.find(" COSMO: disjunct cavity check cannot be done for open cavities\n\n"),
                  std::string::npos)
            << out;
        EXPECT_EQ(out.find("WARNING"), std::string::npos) << out;
    }
    {
        cm::cosmo_data c;
        c.ampran = 0.0;
        cm::cosmo_arrays a;
        const std::string out = standard_cavity(c, a, pair, {1.72, 1.30});
        EXPECT_NE(out.find(" COSMO: check number of disjunct cavities:\n\n WARNING: COSMO detected  2 disjunct "
                           "cavities\n\n  Please use:\n\n  $cosmo\n\n    use_contcav\n\n"
                           "  if you would like to use the largest contiguous cavity only\n"
                           "  This makes sense if an unwanted inner cavity has been constructed\n"
                           "  e.g. in the case of fullerenes\n"),
                  std::string::npos)
            << out;
        EXPECT_EQ(a.nps, 124);
        EXPECT_EQ(a.npspher, 124);
    }
    cm::cosmo_data c;
    c.use_contcav = true;
    c.ampran = 0.0;
    cm::cosmo_arrays a;
    const std::string out = standard_cavity(c, a, pair, {1.72, 1.30});
    EXPECT_NE(out.find(" WARNING: COSMO detected  2 disjunct cavities\n\n"
                       "  Using a reduced contiguous cavity with   92 segments\n"
                       "  ( 74.1935% of the initial cavity)\n\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("Please use"), std::string::npos) << out;
    ASSERT_EQ(a.nps, 92);
    ASSERT_EQ(a.npspher, 92);
    EXPECT_EQ(a.nsude, 0);
    const double f = ((c.routf - 1.0) * c.rsolv + c.srad[0]) / (c.srad[0] - c.rsolv);
    for (i64 j = 0; j < 2 * 92; ++j) {
        SCOPED_TRACE(j);
        EXPECT_EQ(a.iatsp[std::size_t(j)], 1);
        const double r = std::hypot(a.cosurf[std::size_t(3 * j)], a.cosurf[std::size_t(3 * j + 1)],
                                    a.cosurf[std::size_t(3 * j + 2)]);
        const double r0 = std::hypot(lone.cosurf[std::size_t(3 * j)], lone.cosurf[std::size_t(3 * j + 1)],
                                     lone.cosurf[std::size_t(3 * j + 2)]);
        EXPECT_NEAR(r, r0, 1e-10);
        EXPECT_NEAR(a.ar[std::size_t(j)], lone.ar[std::size_t(j)], 1e-10);
        if (j >= 92) {
            EXPECT_NEAR(a.ar[std::size_t(j)], f * f * a.ar[std::size_t(j - 92)], 1e-12);
        }
    }
    for (std::size_t w = 0; w < 92 * 93 / 2; ++w)
        EXPECT_NEAR(a.a1mat[w], lone.a1mat[w], 1e-9) << w;
}

// Two carbon atoms 20 bohr apart under inversion: the second atom's 92 sphere segments are the exact
// images of the first's, so 92 segments are symmetry-distinct, all on spheres, each image maps onto the
// segment it comes from, and the report gives the smallest segment distance and no symmetrization error.
TEST_F(TransferFile, SymmetryMapOfTheSegmentsAndItsReport) {
    const qx::cosmo::cavity_molecule pair{2, {0.0, 0.0, 10.0, 0.0, 0.0, -10.0}, {"c", "c"}};
    qx::cosmo::cavity_symmetry sym;
    sym.nsymop = 2;
    sym.symop = {1, 0, 0, 0, 1, 0, 0, 0, 1, -1, 0, 0, 0, -1, 0, 0, 0, -1};
    sym.symnuc = {1, 2, 2, 1};
    cm::cosmo_data c;
    c.use_cavity_check = false;
    c.ampran = 0.0;
    cm::cosmo_arrays a;
    const std::string out = standard_cavity(c, a, pair, {1.70, 1.70}, sym);
    ASSERT_EQ(a.nps, 184);
    const i64 ncol = a.nps + a.npspher;
    double dmin = 1e10;
    for (i64 j = 1; j <= a.nps; ++j) {
        const double* x = &a.cosurf[std::size_t(3 * (j - 1))];
        for (i64 k = j + 1; k <= a.nps; ++k) {
            const double* y = &a.cosurf[std::size_t(3 * (k - 1))];
            dmin = std::min(dmin, std::pow(x[0] - y[0], 2) + std::pow(x[1] - y[1], 2) + std::pow(x[2] - y[2], 2));
        }
        const i64 i = a.iatsp[std::size_t(ncol + j - 1)];
        if (a.iatsp[std::size_t(j - 1)] == 1) {
            EXPECT_EQ(i, j);
            continue;
        }
        ASSERT_EQ(a.iatsp[std::size_t(i - 1)], 1) << j;
        const double* r = &a.cosurf[std::size_t(3 * (i - 1))];
        for (int d = 0; d < 3; ++d)
            EXPECT_NEAR(x[d], -r[d], 1e-12) << j;
    }
    const std::string report = qx::fstr("(a,i5)", "   sym. distinct segments:", 92) +
                               qx::fstr("(a,i5)", "   sym. dist. seg. on spheres:", 92) +
                               qx::fstr("(a,f14.6)", "   min. distance between points:", std::sqrt(dmin)) +
                               "   max. symmetrization distance error:      0.000000\n\n"
                               " Surface grid was constructed by projection of gridpoints of symmetry distict "
                               "atoms.\n This may lead to differences compared to C1 results.\n";
    EXPECT_NE(out.find(report), std::string::npos) << out;
}

// With keep_amat the factor goes to a1mat.tmp as one record of nps(nps+1)/2 values; a name that cannot be
// opened for writing (a directory of that name) names the file and stops the run.
TEST_F(TransferFile, KeptFactorFileAndItsOpenFailure) {
    for (const bool blocked : {false, true}) {
        SCOPED_TRACE(blocked);
        fs::remove_all("a1mat.tmp");
        if (blocked) fs::create_directory("a1mat.tmp");
        cm::cosmo_data c;
        c.natoms = 1;
        c.srad = {2.0 / bohr + c.rsolv};
        c.srad_allocated = true;
        c.keep_amat = true;
        qx::cosmo::cavity_molecule mol{1, {0.0, 0.0, 0.0}, {"o"}};
        qx::cosmo::cavity_symmetry sym;
        cm::cosmo_arrays a;
        std::string method = "SCF";
        const auto [what, out] = qxtest::fatal_output([&] {
            qx::cosmo::cosmo_stati(c, a, mol, sym, qx::mpiparam{});
            cm::cosmo_mem_alloc("standard_scf", c, a);
            cm::cosmo_file_io("init", c, std::nullopt, &method);
            qx::cosmo::cosmo_surfamat(c, a, mol, sym, qx::mpiparam{});
        });
        if (blocked) {
            EXPECT_EQ(what, "error in cosmo part");
            EXPECT_NE(out.find("Cannot open file a1mat.tmp\n"), std::string::npos) << out;
        } else {
            EXPECT_EQ(what, "(no stop)");
            const std::string b = bytes("a1mat.tmp");
            const std::size_t n = 92 * 93 / 2;
            ASSERT_EQ(b.size(), 8 * n + 8);
            std::int32_t head = 0;
            std::memcpy(&head, b.data(), 4);
            EXPECT_EQ(head, std::int32_t(8 * n));
            double first = 0.0;
            std::memcpy(&first, b.data() + 4, 8);
            EXPECT_EQ(first, a.a1mat[0]); // the reciprocal diagonal of the factor, as the arrays hold it
        }
    }
    fs::remove_all("a1mat.tmp");
}

// The standard cavity built as the reference of an isodensity or isorad cavity keeps its A-matrix as set
// up: no factor, no reciprocal diagonal, and no a1mat.tmp even with keep_amat. Factorising what it keeps
// gives the factor of the plain run.
TEST_F(TransferFile, ReferenceCavityOfDensityCavitiesIsNotFactorised) {
    const qx::cosmo::cavity_molecule mol{1, {0.0, 0.0, 0.0}, {"o"}};
    cm::cosmo_data plain_c;
    cm::cosmo_arrays plain;
    standard_cavity(plain_c, plain, mol, {2.0});
    ASSERT_EQ(plain.nps, 92);
    const std::size_t n = 92 * 93 / 2;
    for (const bool isorad : {false, true}) {
        SCOPED_TRACE(isorad ? "isorad" : "isodens");
        fs::remove_all(qx::cosmo::local_name("a1mat.tmp"));
        cm::cosmo_data c;
        c.isodens = !isorad;
        c.isorad = isorad;
        c.keep_amat = true;
        cm::cosmo_arrays a;
        standard_cavity(c, a, mol, {2.0});
        ASSERT_EQ(a.nps, 92);
        EXPECT_FALSE(fs::exists(qx::cosmo::local_name("a1mat.tmp")));
        // A(1,1) is the self-interaction of a segment: positive and far from the factor's 1/L(1,1)
        EXPECT_GT(a.a1mat[0], 0.0);
        EXPECT_GT(std::fabs(a.a1mat[0] - plain.a1mat[0]), 1e-3 * std::fabs(plain.a1mat[0]));
        std::vector<double> f(a.a1mat.begin(), a.a1mat.begin() + std::ptrdiff_t(n));
        qx::cosmo::factorise_amat(f, 92, qx::mpiparam{}, "in COSMO part: a1mat in cosmo_surfamat");
        for (std::size_t k = 0; k < n; ++k)
            EXPECT_NEAR(f[k], plain.a1mat[k], 1e-12 * std::fabs(plain.a1mat[k]) + 1e-14) << k;
    }
}

// A record handed a stream sends every line there, from the settings through the cavity and its factor
// to the array and file reports; nothing reaches standard output.
// The radii file the installation ships holds no isodensity values: a density-based cavity of an element
// with a radius of its own there still needs its value from $cosmo_isodens, not from a number of the file.
TEST_F(CosmoDir, ShippedRadiiGiveNoIsodensityValue) {
    if (!saved) GTEST_SKIP() << "QUIVRDIR names no installation";
    const fs::path shipped = fs::path(*saved) / "parameter" / "radii.cosmo";
    if (!fs::exists(shipped)) GTEST_SKIP() << "no radii.cosmo under " << *saved;
    fs::copy_file(shipped, dir / "parameter" / "radii.cosmo", fs::copy_options::overwrite_existing);
    for (const char* element : {"ne", "c", "si"}) {
        SCOPED_TRACE(element);
        EXPECT_GT(init("$cosmo", {element}).srad[0], 0.0);
        EXPECT_NE(stop_message("$cosmo\n$cosmo_isodens", {element}).find("COSMO: ERROR: missing isodensity value"),
                  std::string::npos);
        EXPECT_EQ(init("$cosmo\n$cosmo_isodens\n  all_dens=0.002", {element}).deniso[0], 0.002);
    }
}

TEST_F(CosmoDir, TheRecordsStreamTakesEveryLine) {
    std::ofstream("control") << "$title\n$cosmo\n epsilon=78.39\n$end\n";
    std::ostringstream run;
    cm::cosmo_data c;
    c.out = &run;
    const std::vector<std::string> symbols = {"o", "h"};
    qx::cosmo::cavity_molecule mol{2, {0.0, 0.0, 0.0, 1.8, 0.0, 0.0}, symbols};
    qx::cosmo::cavity_symmetry sym;
    cm::cosmo_arrays a;
    std::string method = "SCF";
    testing::internal::CaptureStdout();
    cm::init_cosmo_data("control", qx::mpiparam{}, 2, 1, symbols, c, false);
    cm::print_cosmo_data(2, symbols, c);
    qx::cosmo::cosmo_stati(c, a, mol, sym, qx::mpiparam{});
    cm::cosmo_mem_alloc("standard_scf", c, a);
    cm::cosmo_file_io("init", c, std::nullopt, &method);
    qx::cosmo::cosmo_surfamat(c, a, mol, sym, qx::mpiparam{});
    cm::cosmo_file_io("stat", c, std::nullopt, &method);
    cm::cosmo_arr_alloc("status", "qcos", c, a);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(c.out, &run); // the re-initialisation to the defaults keeps the stream
    const std::string text = run.str();
    for (const char* line :
         {"COSMO switched on\n", "COSMO SETTINGS\n", " COSMO statistics: nps ", " COSMO surface:\n",
          "       ... OK contiguous cavity found\n", " Content of file: \n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
}

} // namespace

// Every COSMO declaration holds: its default inside its domain, each edge written through its field (or
// its wider form) and read back inside the domain; and the records start from the declared defaults.
TEST(CosmoQuantities, DeclarationsHoldAndRecordsStartFromThem) {
    EXPECT_EQ(qx::declaration_faults(qx::cosmo::cosmo_quantities), std::vector<std::string>{});
    const qx::cosmo_module::cosmo_data c;
    EXPECT_EQ(c.nppa, 1082);
    EXPECT_EQ(c.routf, 0.85);
    EXPECT_EQ(c.nspa, 92);
    EXPECT_EQ(c.nsph, 32);
    EXPECT_TRUE(qx::cosmo::is_conductor(c.epsilon));
}

// Tests of the clustering of a multi-conformer MOPAC run, the files written for the COSMO
// re-optimisation of its clusters, and the merging of conformers by surface similarity.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "pxlib/file_readers.hpp"
#include "pxlib/mopac_analysis.hpp"
#include "pxlib/px_perception.hpp"
#include "pxlib/stop.hpp"
#include "pxlib/text.hpp"

using namespace qx::px;
namespace fs = std::filesystem;

namespace {

// A fresh temporary folder that is the current folder while the test runs.
struct in_temp_dir {
    fs::path dir, old;
    in_temp_dir() {
        static int n = 0;
        old = fs::current_path();
        dir = fs::temp_directory_path() /
              ("qx_pxmop_" + std::to_string(::getpid()) + "_" + std::to_string(n++));
        fs::create_directories(dir);
        fs::current_path(dir);
    }
    ~in_temp_dir() {
        fs::current_path(old);
        fs::remove_all(dir);
    }
};

std::string slurp(const std::string& name) {
    std::ifstream in(name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void job(int number, double heat, double core, double elec, double diel) {
    anamop2.mopheat = heat;
    anamop2.mopcore = core;
    anamop2.mopelec = elec;
    anamop2.mopdiel = diel;
    anamop1.mopjobs = number;
    anamop1.mopclus = number;
}

void fresh() {
    reset_call_records(99);
    open_scratch_channel();
    anamop1 = anamop1_record{};
    clusters = cluster_tables{};
}

// A MOPAC output of several jobs; symbols right-justified in columns 15-16 as the program prints.
std::string output_text(const std::vector<double>& heats, int charge) {
    std::ostringstream f;
    const char* sym[3] = {" O", " H", " H"};
    for (std::size_t j = 0; j < heats.size(); ++j) {
        f << " ******* job " << j + 1 << "\n";
        if (charge != 0) f << "   PM3 CHARGE=" << charge << "\n";
        f << "\n                             CARTESIAN COORDINATES\n\n    NO.       ATOM\n\n";
        for (int k = 0; k < 3; ++k) {
            char b[200];
            std::snprintf(b, sizeof b, "%6d%8s%2s%14.4f%10.4f%10.4f\n", k + 1, "", sym[k], 0.1 * k, 0.0, 0.0);
            f << b;
        }
        f << "\n\n          FINAL HEAT OF FORMATION =        " << heats[j] << " KCAL/MOL\n";
        f << "          ELECTRONIC ENERGY       =       -1000.00000 EV\n";
        f << "          CORE-CORE REPULSION     =         800.00000 EV\n";
        f << "          DIELECTRIC ENERGY       =          -0.50000 EV\n";
        f << "          SUM  1.0 2.0 3.0 4.0\n";
        f << "\n\n                             CARTESIAN COORDINATES\n\n    NO.       ATOM               X   "
             "      Y         Z\n\n";
        for (int k = 0; k < 3; ++k) {
            char b[200];
            std::snprintf(b, sizeof b, "%6d%8s%2s%14s%10.4f%10.4f%10.4f\n", k + 1, "", sym[k], "", 1.0 + j,
                          0.5 * k, -0.25);
            f << b;
        }
        f << "\n == MOPAC DONE ==\n";
        if (j + 1 < heats.size()) f << " next job\n";
    }
    return f.str();
}

} // namespace

TEST(MopacClusters, JobsIntoClusters) {
    fresh();
    // heats 0.1 apart with tau 1, core and electronic energies within 10 and 5: one cluster that
    // keeps the lower heat; its dielectric energy is the smallest of the members
    job(1, -50.0, 800.0, -1000.0, -2.0);
    EXPECT_EQ(clsmopout(1.0, iout_scratch), 1);
    job(2, -50.1, 805.0, -1003.0, -0.5);
    clsmopout(1.0, iout_scratch);
    ASSERT_EQ(anamop1.nclus, 1);
    const auto& c = clusters.clus[1];
    EXPECT_EQ(c[1], -50.1);
    EXPECT_EQ(c[2], 805.0);
    EXPECT_EQ(c[4], -2.0);
    EXPECT_EQ(c[9], 2.0);
    // a heat 0.3 away opens a new cluster, class 1 for a dielectric energy below 1 in magnitude
    job(3, -49.8, 800.0, -1000.0, -0.5);
    clsmopout(1.0, iout_scratch);
    EXPECT_EQ(anamop1.nclus, 2);
    EXPECT_EQ(clusters.clus[2][9], 1.0);
    EXPECT_EQ(clusters.jobs[2].second, 1);
    EXPECT_EQ(clusters.jobs[3].second, 2);

    // the cluster limit ends the call with its message
    anamop1.nclus = mxcls;
    clusters.clus.resize(mxcls + 1);
    job(4, 1000.0, 0, 0, 0);
    try {
        clsmopout(1.0, iout_scratch);
        FAIL() << "no stop";
    } catch (const stop_error& e) {
        EXPECT_STREQ(e.what(), "ERROR: ncls.gt.mxcls");
    }
}

TEST(MopacClusters, AnalysisFiles) {
    for (const char* base : {"conf.out", "conf_cosmo.out"}) {
        in_temp_dir d;
        fresh();
        { std::ofstream(base) << output_text({-50.0, -60.0, -49.95}, -1); }
        std::ifstream in(base);
        int nsdf = 0, ierr = 0;
        do {
            int nat = 0, nbo = 0;
            coords xyz{};
            symbol_list sym;
            readmopout(nat, nbo, xyz, sym, in, nsdf, pad_to(base, 200), ierr);
            ASSERT_EQ(ierr, 0);
            clsmopout(1.0, iout_scratch);
        } while (nsdf > 0);
        ASSERT_EQ(anamop1.nclus, 2);
        anamopout(std::string("/opt/px/data/marker.txt"), iout_scratch, in);
        const bool cosmo = std::string(base).find("cosmo") != std::string::npos;
        const std::string stem = cosmo ? "conf_cosmo" : "conf";
        const char tag = cosmo ? 'c' : 'g';
        // cluster 1 (jobs 1 and 3, heat -50.0) ranks 2 below cluster 2 (job 2, heat -60.0)
        const std::string x01 = stem + tag + "01.xyz", x02 = stem + tag + "02.xyz";
        ASSERT_TRUE(fs::exists(x01)) << base;
        ASSERT_TRUE(fs::exists(x02)) << base;
        const std::string f02 = slurp(x02);
        EXPECT_EQ(f02.substr(0, 8), "    3   ");
        EXPECT_NE(f02.find("cluster energy            -50.00000"), std::string::npos) << f02;
        // the coordinates copied are those of the job's final block (job 1: x = 1.0)
        EXPECT_NE(f02.find("O                  1.0000    0.0000   -0.2500"), std::string::npos) << f02;
        EXPECT_NE(slurp(x01).find("H                  2.0000    0.5000   -0.2500"), std::string::npos)
            << slurp(x01);
        bool cluster_line = false, move_line = false;
        for (const auto& l : scratch_lines()) {
            if (l.rfind("cluster     1    2     -50.00000", 0) == 0) cluster_line = true;
            if (l.find("move") != std::string::npos && l.find("3") != std::string::npos) move_line = true;
        }
        EXPECT_TRUE(cluster_line);
        EXPECT_TRUE(move_line);
        EXPECT_EQ(fs::exists("conf_cosmo.dat"), !cosmo);
        EXPECT_EQ(fs::exists("conf_sim.inp"), !cosmo);
        if (!cosmo) {
            const std::string dat = slurp("conf_cosmo.dat");
            EXPECT_NE(dat.find("AM1 NOARC PREC 1SCF DEBUG GEO-OK MMOK GNORM=0.5 MMCCROK MMSFAOK COSWRT +\n"
                               "EPS=78.4 CRSDEF CHARGE=-1\nCOSMO reoptimization of conformer\nconfg02.cos\n"
                               "O      1.00000 1     0.00000 1    -0.25000 1\n"),
                      std::string::npos)
                << dat;
            EXPECT_EQ(slurp("conf_sim.inp"), "ACTION=1 STRDIR=. MOLSIMX={1,0} SMSCLS=0.9 WGT_EDIEL=1.0\n"
                                             "SMSMAT PXDBDIR=/opt/px/data    \n\nconfg01.cos\nconfg02.cos\n");
        }
    }
}

TEST(SimilarityClusters, MergeAndOutput) {
    in_temp_dir d;
    open_scratch_channel();
    // Two conformers alike beyond the threshold, the later one 0.59 kcal/mol higher: it joins the
    // first, which gains its weight times exp(-1); the backward pass skips the merged one.
    std::vector<std::array<double, 11>> confs(3);
    confs[1] = {0, -10.0, -1.0, 1.0};
    confs[2] = {0, -10.0 + 0.59, -1.0, 1.0};
    // (each value line holds the conformer's name from column 10 on)
    std::istringstream sim("similarities\n  1.0000 confA01\n  0.9500 confA02\n");
    smscls(2, confs, "SMSCLS=0.9", "run.cosmo", 100, sim, iout_scratch);
    EXPECT_NEAR(confs[1][3], 1.0 + std::exp(-1.0), 1e-6);
    EXPECT_EQ(confs[2][3], -1.0);
    EXPECT_EQ(slurp("cosmo.cls"),
              "confA01.cosmo" + fw(1.0 + std::exp(-1.0), 15, 4) + fw(-10.0, 15, 4) + "\n");
    bool noted = false;
    for (const auto& l : scratch_lines())
        if (l == "NOTE: clustered     1     2   0.95000   0.90000") noted = true;
    EXPECT_TRUE(noted);

    // The older name layout takes the run's name with the conformer number before the extension.
    confs[1][3] = confs[2][3] = 1.0;
    std::istringstream sim2("s\n   1.0000 x\n   0.1000 y\n");
    smscls(2, confs, "SMSCLS=0.9 OLDCLSFILE", "mol07.cos", 100, sim2, iout_scratch);
    const std::string cls = slurp("cosmo.cls");
    EXPECT_EQ(cls.substr(0, 8), "mol01.co");
    EXPECT_NE(cls.find("\nmol02.co"), std::string::npos) << cls;

    // Below the threshold (0.895 < 0.9) the forward pass keeps both; 5.9 kcal/mol apart (g = 5.9 / 0.59 =
    // 10) the backward pass asks only for exp(-0.1 (0.03 g + 0.9)) = 0.88692 and merges the second into
    // the first, which gains its weight times g.
    confs[1] = {0, -10.0, -1.0, 1.0};
    confs[2] = {0, -10.0 + 5.9, -1.0, 1.0};
    std::istringstream sim4("similarities\n  1.0000 confA01\n  0.8950 confA02\n");
    smscls(2, confs, "SMSCLS=0.9", "run.ccf", 100, sim4, iout_scratch);
    EXPECT_NEAR(confs[1][3], 1.0 + 10.0, 1e-5);
    EXPECT_EQ(confs[2][3], -1.0);
    EXPECT_EQ(slurp("cosmo.cls"), "confA01.ccf  " + fw(confs[1][3], 15, 4) + fw(-10.0, 15, 4) + "\n");

    // Dielectric energies 1 kcal/mol apart damp the similarity by exp(-0.1): 0.95 becomes 0.8596, below
    // the threshold in both passes (equal energies: the backward pass asks for exp(-0.1 * 0.9) = 0.9139),
    // so both stay; "WGT_EDIEL=0" takes the damping away and the second joins the first.
    for (const auto& [options, merged] :
         {std::pair{"SMSCLS=0.9", false}, std::pair{"SMSCLS=0.9 WGT_EDIEL=0", true}}) {
        confs[1] = {0, -10.0, -1.0, 1.0};
        confs[2] = {0, -10.0, -2.0, 1.0};
        std::istringstream sim5("similarities\n  1.0000 confA01\n  0.9500 confA02\n");
        smscls(2, confs, options, "run.cosmo", 100, sim5, iout_scratch);
        EXPECT_EQ(confs[2][3], merged ? -1.0 : 1.0) << options;
        EXPECT_NEAR(confs[1][3], merged ? 2.0 : 1.0, 1e-12) << options;
    }

    // too small a work array for the matrix
    std::istringstream sim3("s\n");
    try {
        smscls(40, confs, "SMSCLS=0.9", "run.cosmo", 10, sim3, iout_scratch);
        FAIL() << "no stop";
    } catch (const stop_error& e) {
        EXPECT_STREQ(e.what(), "ERROR: suasdb array too small for SMSCLS");
    }
}

TEST(MopacClusters, NeutralPm3RunLines) {
    in_temp_dir d;
    fresh();
    pxdb.keywords = pad_to(trim_right(pxdb.keywords) + " PM3", 800);
    { std::ofstream("conf.out") << output_text({-60.0, -50.0}, 0); }
    std::ifstream in("conf.out");
    int nsdf = 0, ierr = 0;
    do {
        int nat = 0, nbo = 0;
        coords xyz{};
        symbol_list sym;
        readmopout(nat, nbo, xyz, sym, in, nsdf, pad_to("conf.out", 200), ierr);
        ASSERT_EQ(ierr, 0);
        clsmopout(1.0, iout_scratch);
    } while (nsdf > 0);
    ASSERT_EQ(anamop1.nclus, 2);
    anamopout(std::string("/opt/px/data/marker.txt"), iout_scratch, in);
    // (a,2i5,5f14.5,1x,a) and the free-format move lines: job, its mopclus, the heat rank of its cluster
    std::vector<std::string> lines;
    for (const auto& l : scratch_lines())
        if (l.rfind("cluster", 0) == 0 || l.find("move") != std::string::npos) lines.push_back(trim_right(l));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].substr(0, 32), "cluster     1    1     -60.00000");
    EXPECT_TRUE(lines[0].ends_with(" confg01.xyz")) << lines[0];
    EXPECT_EQ(lines[1].substr(0, 32), "cluster     2    2     -50.00000");
    EXPECT_EQ(lines[2], " move           1           1           1");
    EXPECT_EQ(lines[3], " move           2           2           2");
    // a neutral molecule gets NOINTER, and the PM3 option sets the method word of both inputs
    const std::string dat = slurp("conf_cosmo.dat");
    EXPECT_EQ(dat.substr(0, dat.find("COSMO")),
              "PM3 NOARC PREC 1SCF DEBUG GEO-OK MMOK GNORM=0.5 MMCCROK MMSFAOK COSWRT +\n"
              "EPS=78.4 CRSDEF NOINTER \n");
    EXPECT_EQ(slurp("conf_sim.inp"), "ACTION=1 STRDIR=. MOLSIMX={1,0} SMSCLS=0.9 WGT_EDIEL=1.0\n"
                                     "SMSMAT PXDBDIR=/opt/px/data PM3\n\nconfg01.cos\nconfg02.cos\n");
    // column 15 is blank in these atom lines, so they are copied from column 16 (45 characters)
    std::istringstream x(slurp("confg01.xyz"));
    std::string l1, l2, atom;
    std::getline(x, l1);
    std::getline(x, l2);
    std::getline(x, atom);
    EXPECT_EQ(l1, "    3   " + pad_to("confg01.xyz", 30));
    EXPECT_EQ(atom, "O                  1.0000    0.0000   -0.2500");
}

// Tests of the coordinate, MOPAC and COSMO file readers, bond perception from coordinates, the
// protonation list and the coordinates of added hydrogens.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "fixture_files.hpp"
#include "pxlib/elements.hpp"
#include "pxlib/fields.hpp"
#include "pxlib/file_readers.hpp"
#include "pxlib/px_perception.hpp"
#include "pxlib/readmol.hpp"
#include "pxlib/stop.hpp"
#include "pxlib/text.hpp"

using namespace qx::px;
namespace fs = std::filesystem;

namespace {

const std::string fixtures = std::string(QX_SOURCE_DIR) + "/tests/data/pxread/";

// With `debug` the stages' debug switch is on for the reading.
// A directory part (`dbdir`) other than blank is put in front of the name.
// With `only` the option words are `keywords` alone, without the driver's defaults.
molecule perceive(const std::string& name, const std::string& keywords = "", bool debug = false,
                  const std::string& dbdir = "", bool only = false) {
    reset_call_records(99);
    if (only)
        pxdb.keywords = pad_to(keywords, 800);
    else if (!keywords.empty())
        pxdb.keywords = pad_to(trim_right(pxdb.keywords) + " " + keywords, 800);
    open_scratch_channel();
    general.ldebug = debug ? 1 : 0;
    molecule m;
    double rad[nelem + 1] = {};
    bondi_init(rad, nelem);
    readmol(nelem, pad_to(name, 300), dbdir.empty() ? std::string(200, '\0') : pad_to(dbdir, 200), m, rad,
            iout_scratch);
    general.ldebug = 0;
    return m;
}

bool said(const std::string& text) {
    for (const auto& l : scratch_lines())
        if (l.find(text) != std::string::npos) return true;
    return false;
}

// A file in a fresh temporary folder.
struct temp_dir {
    fs::path dir;
    temp_dir() {
        dir = fs::temp_directory_path() /
              ("qx_pxread_" + std::to_string(::getpid()) + "_" + std::to_string(count()++));
        fs::create_directories(dir);
    }
    ~temp_dir() { fs::remove_all(dir); }
    std::string write(const std::string& name, const std::string& text) const {
        std::ofstream(dir / name) << text;
        return (dir / name).string();
    }
    static int& count() {
        static int n = 0;
        return n;
    }
};

std::string xyz_text(const std::vector<std::pair<std::string, std::array<double, 3>>>& atoms,
                     const std::string& title = "t") {
    std::ostringstream s;
    s << atoms.size() << "\n" << title << "\n";
    for (const auto& [e, p] : atoms)
        s << e << " " << p[0] << " " << p[1] << " " << p[2] << "\n";
    return s.str();
}

// Bond graph after reading: heavy-atom bonds, and each hydrogen with the atom that holds it.
std::set<std::pair<int, int>> graph(const molecule& m) {
    std::set<std::pair<int, int>> g;
    for (int k = 1; k <= m.nbo; ++k)
        g.insert({std::min(m.ibond[k][1], m.ibond[k][2]), std::max(m.ibond[k][1], m.ibond[k][2])});
    for (int h = 1; h <= m.nat; ++h)
        if (m.ian[h] == 1 && m.icon[h][1] > 0)
            g.insert({std::min(h, m.icon[h][1]), std::max(h, m.icon[h][1])});
    return g;
}

double dist(int a, int b) {
    double s = 0;
    for (int k = 1; k <= 3; ++k)
        s += std::pow(coord.xyz[a][k] - coord.xyz[b][k], 2);
    return std::sqrt(s);
}

} // namespace

// Every molecule of the set (RDKit ETKDG + MMFF geometries) gets exactly RDKit's bond graph.
TEST(BondPerception, GraphsOfTheFiftyMolecules) {
    std::ifstream t(fixtures + "bonds/bonds.tsv");
    std::string line;
    int n = 0;
    while (std::getline(t, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream f(line);
        std::string file, smiles, bonds;
        std::getline(f, file, '\t');
        std::getline(f, smiles, '\t');
        std::getline(f, bonds);
        std::set<std::pair<int, int>> want;
        std::istringstream b(bonds);
        for (std::string ab; b >> ab;) {
            auto dash = ab.find('-');
            want.insert({std::stoi(ab.substr(0, dash)), std::stoi(ab.substr(dash + 1))});
        }
        molecule m = perceive(fixtures + "bonds/" + file);
        EXPECT_NE(m.ierr, 22) << file << " " << smiles;
        EXPECT_EQ(graph(m), want) << file << " " << smiles;
        ++n;
    }
    EXPECT_EQ(n, 50);
}

TEST(BondPerception, EdgeCases) {
    temp_dir d;
    using A = std::vector<std::pair<std::string, std::array<double, 3>>>;
    const A methane = {{"C", {0, 0, 0}},
                       {"H", {0.629, 0.629, 0.629}},
                       {"H", {-0.629, -0.629, 0.629}},
                       {"H", {-0.629, 0.629, -0.629}},
                       {"H", {0.629, -0.629, -0.629}}};
    A fused = methane;
    fused[1].second = {0.0289, 0.0289, 0.0289}; // 0.05 A from the carbon
    // O-H...O with the hydrogen closer to the first oxygen; both O carry a methyl group.
    const A bridge = {{"O", {0, 0, 0}},
                      {"H", {0.98, 0, 0}},
                      {"O", {2.2, 0.3, 0}},
                      {"C", {-0.5, 1.3, 0.2}},
                      {"C", {2.8, 1.5, 0.4}}};
    // H2S with a third atom (a long contact from S to a chlorine of CH3Cl).
    const A sulfur = {{"S", {0, 0, 0}},
                      {"H", {1.34, 0, 0}},
                      {"H", {-0.3, 1.3, 0.1}},
                      {"Cl", {0.2, -0.4, 2.55}},
                      {"C", {0.5, -0.9, 4.2}}};
    A two = methane;
    for (const auto& [e, p] : methane)
        two.push_back({e, {p[0] + 6.0, p[1], p[2] + 1.0}});
    A short_ch = methane;
    short_ch[1].second = {0.3, 0.3, 0.3}; // 0.52 A: below 0.8 of the hydrogen limit, not fused
    struct row {
        const char* name;
        A atoms;
        int ierr;
        int iwarn;
        const char* line;
    };
    const row rows[] = {
        {"methane.xyz", methane, 0, 0, nullptr},
        {"fused.xyz", fused, 27, 0, "WARNING: cold fusion!"},
        {"two.xyz", two, 22, 0, "WARNING: atoms not connected!"},
        {"short.xyz", short_ch, 0, 2, "WARNING: unrealistically short bond!"},
    };
    for (const row& r : rows) {
        molecule m = perceive(d.write(r.name, xyz_text(r.atoms)));
        EXPECT_EQ(m.ierr, r.ierr) << r.name;
        if (r.iwarn) {
            EXPECT_EQ(m.iwarn, r.iwarn) << r.name;
        }
        if (r.line) {
            EXPECT_TRUE(said(r.line)) << r.name;
        }
        if (r.ierr == 27) {
            EXPECT_TRUE(said("atom1, atom2, dist., threshold ")) << r.name;
        }
        if (r.ierr == 0) {
            EXPECT_EQ(m.nhyd[1], 4) << r.name;
        }
        if (std::string(r.name) == "short.xyz") {
            EXPECT_EQ(general.l3d, 0);
        }
    }
    {
        // a total charge beyond two is refused with its own formatted line, without the list-directed blank
        molecule m = perceive(d.write("methane_trication.xyz", xyz_text(methane)));
        EXPECT_EQ(m.ierr, 43);
        const auto lines = scratch_lines();
        EXPECT_NE(
            std::find(lines.begin(), lines.end(),
                      "SKIPPED: Error 43, charge too large. Pindrolex can only treat charged molecules up to "
                      "+/-2  3"),
            lines.end());
        EXPECT_NE(perceive(d.write("methane_trication.xyz", xyz_text(methane)), "LOCCH").ierr, 43);
    }
    {
        molecule m = perceive(d.write("bridge.xyz", xyz_text(bridge)));
        EXPECT_EQ(m.icon[2][1], 1); // the hydrogen stays with the nearer oxygen only
        EXPECT_EQ(m.nhyd[1], 1);
        EXPECT_EQ(m.nhyd[3], 0);
    }
    {
        molecule m = perceive(d.write("sulfur.xyz", xyz_text(sulfur)));
        EXPECT_EQ(m.nhyd[1], 2);
        bool s_cl = false;
        for (int k = 1; k <= m.nbo; ++k)
            if (std::min(m.ibond[k][1], m.ibond[k][2]) == 1 && std::max(m.ibond[k][1], m.ibond[k][2]) == 4)
                s_cl = true;
        EXPECT_FALSE(s_cl); // the long contact at the over-coordinated sulfur is removed
    }
}

// Orders from coordinates: acetonitrile's terminal nitrogen takes the triple bond, and every heavy atom
// is listed with its neighbours and their orders on request.
TEST(BondPerception, TerminalNitrogenAndAtomListing) {
    temp_dir d;
    using A = std::vector<std::pair<std::string, std::array<double, 3>>>;
    const A acetonitrile = {
        {"C", {0, 0, 0}},        {"C", {1.46, 0, 0}},         {"N", {2.62, 0, 0}},
        {"H", {-0.36, 1.03, 0}}, {"H", {-0.36, -0.51, 0.89}}, {"H", {-0.36, -0.51, -0.89}}};
    molecule m = perceive(d.write("acetonitrile.xyz", xyz_text(acetonitrile)), "PRINTATOMS");
    ASSERT_EQ(m.ierr, 0);
    int cn = 0;
    for (int k = 1; k <= m.nbo; ++k)
        if (std::min(m.ibond[k][1], m.ibond[k][2]) == 2 && std::max(m.ibond[k][1], m.ibond[k][2]) == 3)
            cn = m.ibond[k][3];
    EXPECT_EQ(cn, 3);
    // atom, element, hydrogens, neighbours, then each neighbour with the order its bond has then (the
    // listing comes before the terminal-nitrogen rule: all still open)
    EXPECT_TRUE(said(" atoms            3           7           0           1           2          -1"));
    EXPECT_TRUE(said(" atoms            1           6           3           1           2          -1"));
}

// CH3-CH4 (the second carbon in a trigonal bipyramid of the methyl carbon and four hydrogens at 1.09 A;
// the equatorial ones 1.89 A from the methyl carbon, beyond the C-H threshold of 1.62 A): a carbon of
// five connections has no valence. With the charge left open (no charge placements) the molecule is
// refused as it stands, after the second assignment pass.
TEST(BondPerception, PentavalentCarbonWithTheChargeOpen) {
    temp_dir d;
    std::vector<std::pair<std::string, std::array<double, 3>>> atoms = {
        {"C", {0, 0, 0}}, {"C", {1.54, 0, 0}}, {"H", {-1.09, 0, 0}}};
    for (int k = 0; k < 3; ++k) {
        const double c3 = std::cos(2 * M_PI * k / 3), s3 = std::sin(2 * M_PI * k / 3);
        atoms.push_back({"H", {0, 1.09 * c3, 1.09 * s3}});
        atoms.push_back({"H", {1.54 + 0.363, 1.028 * c3, 1.028 * s3}});
    }
    const std::string file = d.write("ch3ch4.xyz", xyz_text(atoms));
    reset_call_records(99);
    dummy.lzerochg = 0;
    open_scratch_channel();
    molecule m;
    double rad[nelem + 1] = {};
    bondi_init(rad, nelem);
    readmol(nelem, pad_to(file, 300), std::string(200, '\0'), m, rad, iout_scratch);
    dummy.lzerochg = 1;
    EXPECT_EQ(m.ierr, 27);
    // atom 1, carbon, uncharged, and the table's 0 (no valence) for five connections
    const std::vector<std::string> lines = scratch_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], " SKIPPED: invalid valence, atom:            1           6           0           0");
}

// Three carbons 1.558, 1.710 and 1.615 A apart (ratios 0.82, 0.90 and 0.85 of the C-C threshold
// 1.9002 A): the shortest bond 1-2 closes a triangle with the two longer ones and is deleted. The
// debug line names A, B, C, the atoms of the bond B-C and the two keys u*v*(u*v+u+v) compared.
TEST(BondPerception, TriangleDeletionDebugLineGivesTheKeys) {
    temp_dir d;
    const std::vector<std::pair<std::string, std::array<double, 3>>> triangle = {
        {"C", {0, 0, 0}}, {"C", {1.558, 0, 0}}, {"C", {0.88037, 1.46596, 0}}};
    perceive(d.write("triangle.xyz", xyz_text(triangle)), "", true);
    std::string want = " DEBUG: long bond forming triangle deleted";
    for (int v : {1, 2, 3, 2, 3, 66, 66}) {
        const std::string n = std::to_string(v);
        want += std::string(12 - n.size(), ' ') + n;
    }
    EXPECT_TRUE(said(want));
}

// Two atoms placed between the threshold with and without the correction of their element pair:
// each correction decides whether they are bonded (one molecule) or two fragments (code 22). The
// thresholds are (r1 + r2)(0.77 - 1.9/max(9, Z)) from the bond radii, worked by hand.
TEST(BondPerception, PairCorrectionsDecideTheBond) {
    temp_dir d;
    struct row {
        const char *a, *b;
        double dist; // between the plain and the corrected threshold
        bool bonded;
    };
    const row rows[] = {
        {"H", "N", 1.43, false},   // 1.4811 - 0.1
        {"C", "P", 2.40, false},   // 2.4447 - 0.08
        {"N", "N", 1.78, true},    // 1.7326 + 0.1
        {"N", "P", 2.47, true},    // 2.3482 + 0.25
        {"O", "P", 2.40, true},    // 2.3289 + 0.15
        {"Si", "Si", 2.70, false}, // 2.7909 - 0.2
        {"P", "P", 2.80, true},    // 2.7020 + 0.2
        {"P", "Cl", 2.58, true},   // 2.5342 + 0.1
        {"P", "As", 2.91, false},  // 2.9423 - 0.06
    };
    for (const row& r : rows) {
        const std::string what = std::string(r.a) + "-" + r.b;
        perceive(d.write("pair.xyz", xyz_text({{r.a, {0, 0, 0}}, {r.b, {r.dist, 0, 0}}})));
        EXPECT_EQ(said("WARNING: atoms not connected!"), !r.bonded) << what;
    }
}

// A MOL2 file brings its bonds: no bonds are perceived from the distances (a C-C bond of 2.3 A,
// beyond any threshold, stands), but the atoms must still form one molecule and no two bonded atoms
// may sit on top of each other.
TEST(BondPerception, BondsOfTheFileAreCheckedNotPerceived) {
    temp_dir d;
    auto mol2 = [](const std::vector<std::array<double, 3>>& at, const std::string& bonds, int nbonds) {
        std::string s = "@<TRIPOS>MOLECULE\nx\n " + std::to_string(at.size()) + " " + std::to_string(nbonds) +
                        "\n@<TRIPOS>ATOM\n";
        for (std::size_t k = 0; k < at.size(); ++k) {
            char b[120];
            std::snprintf(b, sizeof b, "%7zu C%-3zu %9.4f %9.4f %9.4f C.3 1 X 0.0\n", k + 1, k + 1, at[k][0],
                          at[k][1], at[k][2]);
            s += b;
        }
        return s + "@<TRIPOS>BOND\n" + bonds;
    };
    {
        molecule m = perceive(d.write("long.ml2", mol2({{0, 0, 0}, {2.3, 0, 0}}, " 1 1 2 1\n", 1)));
        EXPECT_FALSE(said("WARNING: atoms not connected!"));
        bool cc = false;
        for (int k = 1; k <= m.nbo; ++k)
            cc = cc || (m.ian[m.ibond[k][1]] == 6 && m.ian[m.ibond[k][2]] == 6);
        EXPECT_TRUE(cc);
    }
    {
        // three carbons 1.5 A apart in a row, the file bonding only the first two
        molecule m =
            perceive(d.write("apart.ml2", mol2({{0, 0, 0}, {1.5, 0, 0}, {3.0, 0, 0}}, " 1 1 2 1\n", 1)));
        EXPECT_EQ(m.ierr, 22);
        EXPECT_TRUE(said("WARNING: atoms not connected! "));
    }
    {
        molecule m = perceive(d.write("fused.ml2", mol2({{0, 0, 0}, {0.05, 0, 0}}, " 1 1 2 1\n", 1)));
        EXPECT_EQ(m.ierr, 27);
        EXPECT_TRUE(said(" WARNING: cold fusion! "));
        EXPECT_TRUE(said("atom1, atom2, dist., threshold     1    2    0.00    1.30"));
    }
}

// Thiophene with one C-S bond stretched to 1.96 A (thiophene.xyz with that carbon and its hydrogen
// moved 0.2 A along the bond): the review removes the long bond at the two-coordinated sulfur, the
// open chain has no valid bond orders, and the bonds perceived once more keep it. With the charge
// left open the call then answers thiophene; the charge trials alone would make the open chain a
// zwitterion.
TEST(BondPerception, PerceivedAgainWhenTheAssignmentFails) {
    reset_call_records(99);
    dummy.lzerochg = 0;
    open_scratch_channel();
    molecule m;
    double rad[nelem + 1] = {};
    bondi_init(rad, nelem);
    readmol(nelem, pad_to(fixtures + "thiophene_long_cs.xyz", 300), std::string(200, '\0'), m, rad,
            iout_scratch);
    dummy.lzerochg = 1;
    EXPECT_EQ(m.ierr, 0);
    const std::set<std::pair<int, int>> ring = {{1, 2}, {2, 3}, {3, 4}, {4, 5}, {1, 5},
                                                {1, 6}, {2, 7}, {3, 8}, {5, 9}};
    EXPECT_EQ(graph(m), ring);
    EXPECT_EQ(general.nKekule, 1);
    EXPECT_EQ(general.ntotcharge, 0);
    EXPECT_FALSE(said("SKIPPED"));
}

TEST(Readers, MopacOutputJobsOneByOne) {
    reset_call_records(99);
    std::ifstream in(fixtures + "propanol_jobs.out");
    int nsdf = 0, ierr = 0, nat = 0, nbo = 0;
    coords xyz{};
    symbol_list sym;
    const int want[] = {1, 2, 0};
    for (int job = 0; job < 3; ++job) {
        readmopout(nat, nbo, xyz, sym, in, nsdf, pad_to("propanol_jobs.out", 300), ierr);
        EXPECT_EQ(ierr, 0) << job;
        EXPECT_EQ(nsdf, want[job]) << job;
        EXPECT_EQ(nat, 12);
        EXPECT_DOUBLE_EQ(anamop2.mopheat, -50.0 - job);
        EXPECT_DOUBLE_EQ(anamop2.mopsum, 4.0 + job);
        EXPECT_EQ(sym[1], "C ");
        EXPECT_EQ(sym[4], "O ");
    }
}

// One job of a MOPAC output: its charge line, the markers the analysis run looks for, and whether the
// job is cut off before its end line.
TEST(Readers, MopacOutputChargeMarkersAndTruncation) {
    auto job = [](const std::string& charge_line, const std::string& marker, bool complete) {
        std::string t =
            "   PM3 " + charge_line + "\n\n        CARTESIAN COORDINATES\n\n    NO.       ATOM\n\n";
        t += "     1        O     0.0000    0.0000    0.0000\n     2        H     0.9600    0.0000    "
             "0.0000\n\n";
        t += marker;
        t += "          FINAL HEAT OF FORMATION =        -57.5 KCAL/MOL\n";
        t += "          SUM  1.0 2.0 3.0 9.5\n\n        CARTESIAN COORDINATES\n\n    NO.       ATOM\n\n\n";
        // x, y, z in columns 31-40, 41-50 and 51-60
        t += "     1        O                   0.5000    0.0000    0.0000\n";
        t += "     2        H                   1.4600    0.0000    0.0000\n\n";
        if (complete) t += " == MOPAC DONE ==\n";
        return t;
    };
    const std::string reopt = " COSMO reoptim of conformer\n   icluster=    7\n";
    struct row {
        const char* what;
        std::string text, name, keywords;
        int ierr, charge, cluster;
    };
    const row rows[] = {
        // the charge is taken from the two characters after the marker
        {"two-digit charge cut to its first two characters", job("CHARGE=-10", "", true), "m.out", "", 0, -1,
         1},
        {"charge one", job("CHARGE=1", "", true), "m.out", "", 0, 1, 1},
        {"analysis run: cluster number from the line after the marker", job("", reopt, true), "m_cosmo.out",
         "ANAMOPOUT", 0, 0, 7},
        {"analysis run, no _cosmo in the name: the job number counts", job("", reopt, true), "m.out",
         "ANAMOPOUT", 0, 0, 1},
        {"analysis run without a marker", job("", "", true), "m_cosmo.out", "ANAMOPOUT", 1, 0, 1},
        {"end of file before the end line", job("", "", false), "m.out", "", 1, 0, 1},
    };
    for (const row& r : rows) {
        reset_call_records(99);
        if (!r.keywords.empty()) pxdb.keywords = pad_to(trim_right(pxdb.keywords) + " " + r.keywords, 800);
        std::istringstream in(r.text);
        int nsdf = 0, ierr = -5, nat = 0, nbo = 0;
        coords xyz{};
        symbol_list sym;
        readmopout(nat, nbo, xyz, sym, in, nsdf, pad_to(r.name, 200), ierr);
        EXPECT_EQ(ierr, r.ierr) << r.what;
        EXPECT_EQ(nsdf, 0) << r.what;
        EXPECT_EQ(nat, 2) << r.what;
        EXPECT_EQ(anamop1.mopchg, r.charge) << r.what;
        EXPECT_EQ(anamop1.mopclus, r.cluster) << r.what;
        // the energies and final coordinates are read whether or not the job counts as a success
        EXPECT_DOUBLE_EQ(anamop2.mopheat, -57.5) << r.what;
        EXPECT_DOUBLE_EQ(anamop2.mopsum, 9.5) << r.what;
        EXPECT_DOUBLE_EQ(xyz[2][1], 1.46) << r.what;
        EXPECT_EQ(sym[2], "H ") << r.what;
    }
}

// Z-matrices written by Open Babel reproduce the interatomic distances of the geometry it made them
// from to 1e-5 A. That geometry is the 4-decimal SD record of the fixtures script, which the Cartesian
// file of the same conversion holds exactly (its fifth decimal is always 0), so it stands for the
// source; the Z-matrix keeps 6 decimals in distances and angles.
TEST(Readers, ZMatrixDistances) {
    int files = 0;
    for (const auto& entry : fs::directory_iterator(fixtures)) {
        const std::string file = entry.path().filename().string();
        if (file.size() < 8 || file.compare(file.size() - 8, 8, "_zmt.dat") != 0) continue;
        const std::string name = file.substr(0, file.size() - 8);
        ++files;
        molecule a = perceive(fixtures + name + "_crt.dat");
        coords c = coord.xyz;
        molecule b = perceive(fixtures + file);
        ASSERT_EQ(a.nat, b.nat) << name;
        ASSERT_GT(a.nat, 0) << name;
        for (int i = 1; i <= a.nat; ++i)
            for (int j = i + 1; j <= a.nat; ++j) {
                double d0 = 0;
                for (int k = 1; k <= 3; ++k)
                    d0 += std::pow(c[i][k] - c[j][k], 2);
                EXPECT_NEAR(std::sqrt(d0), dist(i, j), 1e-5) << name << " " << i << " " << j;
            }
    }
    EXPECT_GT(files, 0); // the folder was found
}

// The coordinate section of a .cosmo result file: atoms in bohr, the two energies in hartree and
// the total charge from the screening charge. Expected values by hand: coordinates times 0.529177,
// energies times 627.51, the charge minus the screening charge rounded half away from zero.
TEST(Readers, CosmoCoordinateSection) {
    auto energy = [](const std::string& label, double v) {
        char b[120];
        std::snprintf(b, sizeof b, "%-37s%17.10f\n", label.c_str(), v);
        return std::string(b);
    };
    const std::string plain_atoms = "$coord_rad\n#atom x y z element radius\n"
                                    "  1  0.0  0.0  1.0  o  1.72\n"
                                    "  2  1.5  0.0  0.0  h  1.30\n"
                                    "  3 -1.5  0.0  0.0  h  1.30\n";
    const std::string total = energy("  Total energy + OC corr. [a.u.]  =", -76.25);
    const std::string diel = energy("  Diel. energy + OC corr. [a.u.]  =", -0.01);
    auto screening = [](const char* q) {
        return std::string("$screening_charge\n  cosmo      =    ") + q + "\n";
    };
    struct row {
        const char* what;
        std::string text;
        int nat, charge;
        double etot, ediel;
    };
    const row rows[] = {
        {"plain", "$info\n" + plain_atoms + screening("-0.9987") + "$cosmo_energy\n" + total + diel, 3, 1,
         -76.25 * 627.51, -0.01 * 627.51},
        {"total energy on the line below its marker",
         plain_atoms + screening("0.5") + "  Total energy + OC corr. [a.u.]\n" + std::string(47, ' ') +
             "   -76.2500000000\n" + diel,
         3, -1, -76.25 * 627.51, -0.01 * 627.51},
        {"Gaussian: atomic numbers and the other two markers",
         "$info\nprogram: Gaussian\n$coord_rad\n#atom x y z element radius\n"
         "  1  0.0  0.0  1.0  8  1.72\n  2  1.5  0.0  0.0  1  1.30\n  3 -1.5  0.0  0.0  1  1.30\n" +
             screening("-0.5") + energy("  Total energy corrected [a.u.]    =", -76.5) +
             energy("  Dielectric energy [a.u.]         =", -0.02),
         3, 1, -76.5 * 627.51, -0.02 * 627.51},
        {"symbol first, coordinates xyz section",
         "$coordinates xyz\n o 0.0 0.0 1.0\n h 1.5 0.0 0.0\n h -1.5 0.0 0.0\n$end\n" + screening("0.0") +
             total + diel,
         3, 0, -76.25 * 627.51, -0.01 * 627.51},
        {"no dielectric marker", plain_atoms + screening("0.0") + total, -1, 0, 0, 0},
        {"no screening charge", plain_atoms + total + diel, -1, 0, 0, 0},
        {"no coordinate section", screening("0.0") + total + diel, -1, 0, 0, 0},
    };
    for (const row& r : rows) {
        std::istringstream in(r.text);
        int nat = -99, charge = 42;
        coords xyz{};
        symbol_list sym;
        double etot = 0, ediel = 0;
        read_car(nat, maxat, in, xyz, sym, etot, ediel, charge);
        ASSERT_EQ(nat, r.nat) << r.what;
        if (nat < 0) continue;
        EXPECT_EQ(charge, r.charge) << r.what;
        EXPECT_NEAR(etot, r.etot, 1e-6) << r.what;
        EXPECT_NEAR(ediel, r.ediel, 1e-9) << r.what;
        EXPECT_EQ(trim_right(sym[1]), "O") << r.what;
        EXPECT_EQ(trim_right(sym[3]), "H") << r.what;
        EXPECT_NEAR(xyz[1][3], 0.529177, 1e-12) << r.what;
        EXPECT_NEAR(xyz[3][1], -1.5 * 0.529177, 1e-12) << r.what;
    }
}

// A BIOSYM car file: four header lines, atoms in fixed columns (x, y, z from column 6 in 15
// characters each, the symbol in columns 72-73), ended by "end" or by a line the layout cannot read.
TEST(Readers, CarFileAtoms) {
    auto atom = [](const char* name, double x, double y, double z, const char* el) {
        char b[120];
        std::snprintf(b, sizeof b, "%-5s%15.9f%15.9f%15.9f%-21s%-2s\n", name, x, y, z, " XXXX 1 o2", el);
        return std::string(b);
    };
    const std::string header = "!BIOSYM archive 3\nPBC=OFF\nwater\n!DATE Mon\n";
    const std::string atoms = atom("O1", 0.0, 0.0, 0.1173, "o ") + atom("H2", 0.0, 0.7572, -0.4692, "H ") +
                              atom("H3", 0.0, -0.7572, -0.4692, "h ");
    struct row {
        const char* what;
        std::string text;
        int nat;
    } rows[] = {
        {"two end lines", header + atoms + "end\nend\n", 3},
        {"the file ends after the atoms", header + atoms, 3},
        {"an unreadable line ends the list", header + atoms + "C4      x.y\n" + atom("C5", 1, 1, 1, "C "), 3},
        {"three header lines only", "!BIOSYM archive 3\nPBC=OFF\nwater\n", -1},
    };
    for (const row& r : rows) {
        std::istringstream in(r.text);
        int nat = 0, charge = 42;
        coords xyz{};
        symbol_list sym;
        double etot = 7, ediel = 7;
        read_car(nat, maxat, in, xyz, sym, etot, ediel, charge);
        ASSERT_EQ(nat, r.nat) << r.what;
        EXPECT_EQ(charge, 42) << r.what; // a car file states no charge and no energies
        EXPECT_EQ(etot, 7.0) << r.what;
        if (nat < 0) continue;
        EXPECT_EQ(sym[1], "O ") << r.what;
        EXPECT_EQ(sym[3], "H ") << r.what;
        EXPECT_NEAR(xyz[2][2], 0.7572, 1e-12) << r.what;
        EXPECT_NEAR(xyz[3][3], -0.4692, 1e-12) << r.what;
    }
}

// MOPAC input geometries: keyword lines continued by "+" (but not by the sign after "="), Cartesian
// lines without references, a Z-matrix with the default references of atoms 2 and 3, atomic numbers,
// dummy atoms, and the refusals (-2). Expected coordinates by hand from the lines.
TEST(Readers, MopacInputGeometries) {
    const double t = 104.5 * M_PI / 180;
    struct row {
        const char* what;
        std::string text;
        int nat;
        std::vector<std::pair<std::string, std::array<double, 3>>> atoms;
    };
    const row rows[] = {
        {"Cartesian, continued keywords, a dummy atom",
         "PM3 +\nCHARGE=+1 XYZ\ntitle\ncomment\nO 0.0 1 0.0 1 0.0 1\nH 0.96 1 0.0 1 0.0 1\n"
         "XX 0.0 1 0.0 1 5.0 1\nH -0.24 1 0.93 1 0.0 1\n\nignored\n",
         3,
         {{"O ", {0, 0, 0}}, {"H ", {0.96, 0, 0}}, {"H ", {-0.24, 0.93, 0}}}},
        {"Z-matrix with default references",
         "AM1\ntitle\ncomment\nO\nH 0.96 1\nH 0.96 1 104.5 1\n",
         3,
         {{"O ", {0, 0, 0}},
          {"H ", {0.96, 0, 0}},
          {"H ", {0.96 - 0.96 * std::cos(t), 0.96 * std::sin(t), 0}}}},
        {"atomic numbers, 107 a dummy",
         "AM1\ntitle\ncomment\n  8 0.0 1 0.0 1 0.0 1\n  1 0.96 1 0.0 1 0.0 1\n107 0.0 1 0.0 1 5.0 1\n"
         "  1 -0.24 1 0.93 1 0.0 1\n",
         3,
         {{"O ", {0, 0, 0}}, {"H ", {0.96, 0, 0}}, {"H ", {-0.24, 0.93, 0}}}},
        {"fourth atom with too few tokens",
         "AM1\nt\nc\nO 0.0 1 0.0 1 0.0 1\nH 0.96 1 0.0 1 0.0 1\nH -0.24 1 0.93 1 0.0 1\nH 1.0 1 2.0 1\n",
         -2,
         {}},
        {"unreadable charge", "AM1 CHARGE=x\nt\nc\nO 0.0 1 0.0 1 0.0 1\n", -2, {}},
        {"blank first geometry columns", "AM1\nt\nc\n     \n", -2, {}},
    };
    for (const row& r : rows) {
        std::istringstream in(r.text);
        int nat = 0;
        coords xyz{};
        symbol_list sym;
        arr1<int, maxat> ian{};
        read_mopdatarc(nat, maxat, in, xyz, sym, ian, iout_scratch);
        ASSERT_EQ(nat, r.nat) << r.what;
        for (std::size_t i = 0; i < r.atoms.size(); ++i) {
            EXPECT_EQ(sym[i + 1], r.atoms[i].first) << r.what << " atom " << i + 1;
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(xyz[i + 1][k + 1], r.atoms[i].second[k], 1e-12) << r.what << " atom " << i + 1;
        }
    }
    // An archive without its final geometry.
    std::istringstream arc("AM1\ntitle\ncomment\nO 0.0 1 0.0 1 0.0 1\n");
    int nat = -1;
    coords xyz{};
    symbol_list sym;
    arr1<int, maxat> ian{};
    read_mopdatarc(nat, maxat, arc, xyz, sym, ian, iout_scratch);
    EXPECT_EQ(nat, -2);
}

// OLF files: only active atoms are read and a bond to any other atom is dropped; identifiers of
// groups 1 and 12 are told apart; rotation records go to the heavy-atom bonds in their order (a bond
// to hydrogen has none), a list keeps its first 12 angles, and a bond line straight after a heavy
// bond ends that bond's list and is lost.
TEST(Readers, OlfAtomsBondsAndRotationRecords) {
    auto atom = [](const char* el, const char* id, const char* active, double x) {
        return std::string("<atom element = \"") + el + "\" id = \"" + id + "\" active = \"" + active +
               "\">\n<position x = \"" + std::to_string(x) + "\" y = \"0.5\" z = \"-1.0\"/>\n</atom>\n";
    };
    auto bond = [](const char* a0, const char* a1) {
        return std::string("<bond atom0 = \"") + a0 + "\" atom1 = \"" + a1 + "\">\n";
    };
    auto angle = [](int v) { return "<rotation angle = \"" + std::to_string(v) + ".0\"/>\n"; };
    std::string text = "<molecule name = \"x\">\n" + atom("C", "a1_3", "true", 0.0) +
                       atom("Cl", "a12_3", "true", 1.8) + atom("O", "a1_4", "false", 5.0) +
                       atom("H", "a1_5", "true", -0.5) + atom("C", "a2_1", "true", 1.5);
    text += bond("a1_3", "a1_5") + "</bond>\n"; // C-H: no rotation record
    text += bond("a1_3", "a1_4") + "</bond>\n"; // inactive atom: dropped
    text += bond("a1_3", "a12_3");              // heavy bond 1: thirteen angles
    for (int k = 1; k <= 13; ++k)
        text += angle(10 * k);
    text += "</bond>\n" + bond("a1_3", "a2_1") + angle(60) + "</bond>\n"; // heavy bond 2
    text += bond("a12_3", "a2_1") + bond("a2_1", "a1_5") + "</bond>\n</molecule>\n";
    std::istringstream in(text);
    int nat = 0, nbo = 0;
    coords xyz{};
    symbol_list sym;
    bond_list ibond{};
    auto olfval = std::make_unique<olf_values>();
    read_olf(nat, nbo, maxat, in, xyz, sym, ibond, *olfval);
    ASSERT_EQ(nat, 4);
    EXPECT_EQ((std::vector<std::string>{sym[1], sym[2], sym[3], sym[4]}),
              (std::vector<std::string>{"C ", "Cl", "H ", "C "}));
    EXPECT_EQ(xyz[2][1], 1.8);
    EXPECT_EQ(xyz[4][3], -1.0);
    ASSERT_EQ(nbo, 4);
    const std::vector<std::array<int, 3>> bonds = {{1, 3, -1}, {1, 2, -1}, {1, 4, -1}, {2, 4, -1}};
    for (int k = 1; k <= nbo; ++k)
        EXPECT_EQ((std::array<int, 3>{ibond[k][1], ibond[k][2], ibond[k][3]}), bonds[k - 1]) << k;
    const auto& r = *olfval;
    EXPECT_EQ(r[1][1], 12.0);
    EXPECT_EQ(r[1][2], 10.0);
    EXPECT_EQ(r[1][13], 120.0);
    EXPECT_EQ(r[2][1], 1.0);
    EXPECT_EQ(r[2][2], 60.0);
    EXPECT_EQ(r[3][1], 0.0);

    // One active atom more than the capacity: the count says so at once.
    {
        std::string many;
        for (int k = 0; k <= maxat; ++k)
            many += atom("C", ("a" + std::to_string(1 + k / 200) + "_" + std::to_string(k % 200)).c_str(),
                         "true", 0.0);
        std::istringstream b(many);
        read_olf(nat, nbo, maxat, b, xyz, sym, ibond, *olfval);
        EXPECT_EQ(nat, maxat + 1);
    }
    // The file ending inside an angle list, and an identifier outside the table, refuse the file.
    for (const std::string& bad :
         {atom("C", "a1_1", "true", 0) + atom("C", "a1_2", "true", 1.5) + bond("a1_1", "a1_2") + angle(5),
          atom("C", "a20_1", "true", 0)}) {
        std::istringstream b(bad);
        read_olf(nat, nbo, maxat, b, xyz, sym, ibond, *olfval);
        EXPECT_EQ(nat, -1) << bad;
    }
}

// MOL2 files: the total charge from the partial charges only when the file has hydrogens (rounded
// half away from zero), a last field without a point counts no charge, atom types cut to their
// element, and the bond types a file may carry.
TEST(Readers, Mol2ChargesAndBondTypes) {
    auto atom = [](int k, const char* type, double x, const char* last) {
        char b[120];
        std::snprintf(b, sizeof b, "%7d %-4s %9.4f %9.4f %9.4f %-5s 1  RES1  %s\n", k, "A", x, 0.0, 0.0, type,
                      last);
        return std::string(b);
    };
    auto mol2 = [](const std::string& atoms, int natoms, const std::string& bonds, int nbonds) {
        return "@<TRIPOS>MOLECULE\nname\n " + std::to_string(natoms) + " " + std::to_string(nbonds) +
               "\nSMALL\n\n@<TRIPOS>ATOM\n" + atoms + bonds;
    };
    const std::string water_bonds = "@<TRIPOS>BOND\n  1 1 2 1\n  2 1 3 1\n";
    struct row {
        const char* what;
        std::string text;
        int nat, charge, noh;
        bool note;
    };
    const row rows[] = {
        {"charges summing to -0.5",
         mol2(atom(1, "O.3", 0, "-0.8000") + atom(2, "H", 0.96, "0.1500") + atom(3, "H", -0.24, "0.1500"), 3,
              water_bonds, 2),
         3, -1, 0, true},
        {"charges summing to 0.49",
         mol2(atom(1, "O.3", 0, "-0.0100") + atom(2, "H", 0.96, "0.2500") + atom(3, "H", -0.24, "0.2500"), 3,
              water_bonds, 2),
         3, 0, 0, true},
        {"a last field without a point counts no charge: 0.25 + 0.25",
         mol2(atom(1, "O.3", 0, "2") + atom(2, "H", 0.96, "0.2500") + atom(3, "H", -0.24, "0.2500"), 3,
              water_bonds, 2),
         3, 1, 0, true},
        {"no hydrogens: the charges are not the molecule's",
         mol2(atom(1, "C.3", 0, "-0.5000") + atom(2, "Cl", 1.8, "-0.5000"), 2, "@<TRIPOS>BOND\n  1 1 2 1\n",
              1),
         2, 42, 1, false},
        {"no bond section", mol2(atom(1, "C.3", 0, "0.0000") + atom(2, "Cl", 1.8, "0.0000"), 2, "", 1), -1,
         42, 1, false},
        {"bond type du",
         mol2(atom(1, "C.3", 0, "0.0000") + atom(2, "Cl", 1.8, "0.0000"), 2, "@<TRIPOS>BOND\n  1 1 2 du\n",
              1),
         -1, 42, 1, false},
        // a bond to an atom the file does not have
        {"bond to atom 3 of 2",
         mol2(atom(1, "C.3", 0, "0.0000") + atom(2, "Cl", 1.8, "0.0000"), 2, "@<TRIPOS>BOND\n  1 1 3 1\n", 1),
         -1, 42, 1, false},
        {"bond to atom 0",
         mol2(atom(1, "C.3", 0, "0.0000") + atom(2, "Cl", 1.8, "0.0000"), 2, "@<TRIPOS>BOND\n  1 0 2 1\n", 1),
         -1, 42, 1, false},
        {"bond to atom -1",
         mol2(atom(1, "C.3", 0, "0.0000") + atom(2, "Cl", 1.8, "0.0000"), 2, "@<TRIPOS>BOND\n  1 2 -1 1\n",
              1),
         -1, 42, 1, false},
    };
    for (const row& r : rows) {
        open_scratch_channel();
        std::istringstream in(r.text);
        int nat = 0, nbo = 0, charge = 42, noh = -1, status = 0;
        coords xyz{};
        bond_list ibond{};
        symbol_list sym;
        read_ml2(nat, nbo, maxat, in, xyz, ibond, sym, charge, noh, status, iout_scratch);
        ASSERT_EQ(nat, r.nat) << r.what;
        EXPECT_EQ(charge, r.charge) << r.what;
        EXPECT_EQ(said("NOTE: charge read from ml2"), r.note) << r.what;
        if (nat < 0) continue;
        EXPECT_EQ(noh, r.noh) << r.what;
        if (r.noh == 1) {
            EXPECT_EQ(sym[2], "Cl") << r.what;
        }
        EXPECT_EQ(sym[1], r.noh == 1 ? "C " : "O ") << r.what;
        EXPECT_NEAR(xyz[2][1], r.noh == 1 ? 1.8 : 0.96, 1e-12) << r.what;
    }
    // More atoms stated than the record holds: status 21 before any atom is read; more bonds than the
    // bond list holds, and an atom line without a decimal point to anchor on, are unreadable.
    {
        const std::string two = atom(1, "C.3", 0, "0.0000") + atom(2, "Cl", 1.8, "0.0000");
        const struct {
            const char* what;
            std::string text;
            int nat, status;
        } limits[] = {
            {"223 atoms stated", mol2(two, maxat + 1, water_bonds, 1), maxat + 1, 21},
            {"223 bonds stated", mol2(two, 2, water_bonds, maxbo + 1), -1, 0},
            {"no point on an atom line", mol2("      1 A  0 0 0 C3 1 RES1 0\n" + two, 3, water_bonds, 1), -1,
             0},
        };
        for (const auto& r : limits) {
            std::istringstream in(r.text);
            int nat = 0, nbo = 0, charge = 42, noh = -1, status = 0;
            coords xyz{};
            bond_list ibond{};
            symbol_list sym;
            read_ml2(nat, nbo, maxat, in, xyz, ibond, sym, charge, noh, status, iout_scratch);
            EXPECT_EQ(nat, r.nat) << r.what;
            EXPECT_EQ(status, r.status) << r.what;
            EXPECT_EQ(xyz[1][1], 0.0) << r.what;
        }
    }
    // Bond types and their order codes: aromatic is left open (-1), amide is single.
    std::string bonds = "@<TRIPOS>BOND\n";
    const char* types[] = {"1", "2", "3", "ar", "am"};
    std::string atoms;
    for (int k = 1; k <= 6; ++k)
        atoms += atom(k, "C.ar", 1.4 * k, "0.0000");
    for (int i = 1; i <= 5; ++i)
        bonds += "  " + std::to_string(i) + " " + std::to_string(i) + " " + std::to_string(i + 1) + " " +
                 types[i - 1] + "\n";
    std::istringstream in(mol2(atoms, 6, bonds, 5));
    int nat = 0, nbo = 0, charge = 0, noh = 0, status = 0;
    coords xyz{};
    bond_list ibond{};
    symbol_list sym;
    read_ml2(nat, nbo, maxat, in, xyz, ibond, sym, charge, noh, status, iout_scratch);
    ASSERT_EQ(nat, 6);
    ASSERT_EQ(nbo, 5);
    EXPECT_EQ(sym[1], "C ");
    const int orders[] = {1, 2, 3, -1, 1};
    for (int i = 1; i <= 5; ++i) {
        EXPECT_EQ(ibond[i][1], i);
        EXPECT_EQ(ibond[i][2], i + 1);
        EXPECT_EQ(ibond[i][3], orders[i - 1]) << types[i - 1];
    }
}

TEST(Readers, ConvtoxyzCases) {
    coords g{};
    arr1<int, maxat> na{}, nb{}, nc{};
    // water: atom 3 bonded to atom 1
    g[2] = {0, 0.96, 0, 0};
    g[3] = {0, 0.96, 104.5, 0};
    na[2] = 1;
    na[3] = 1;
    nb[3] = 2;
    int n = 3;
    convtoxyz(n, g, na, nb, nc, iout_scratch);
    ASSERT_EQ(n, 3);
    EXPECT_NEAR(g[3][1], 0.96 * std::cos(104.5 * M_PI / 180), 1e-12);
    EXPECT_NEAR(g[3][2], 0.96 * std::sin(104.5 * M_PI / 180), 1e-12);
    EXPECT_EQ(g[3][3], 0.0);
    // An angle whose cosine is 3e-6: the x of atom 3 is cut to exactly 0, its y of 1 stays.
    g[3] = {0, 1.0, std::acos(3e-6) * 180 / M_PI, 0};
    n = 3;
    convtoxyz(n, g, na, nb, nc, iout_scratch);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(g[3][1], 0.0);
    EXPECT_NEAR(g[3][2], 1.0, 1e-10);
    // the dihedral sign: C = (0,0,0), B = (1.5,0,0), A above B in the xy plane
    for (double phi : {90.0, -90.0}) {
        coords h{};
        arr1<int, maxat> a{}, b{}, c{};
        h[2] = {0, 1.5, 0, 0};
        h[3] = {0, 1.5, 90.0, 0};
        a[2] = 1, a[3] = 2, b[3] = 1;
        h[4] = {0, 1.5, 110.0, phi};
        a[4] = 3, b[4] = 2, c[4] = 1;
        int m = 4;
        convtoxyz(m, h, a, b, c, iout_scratch);
        ASSERT_EQ(m, 4);
        EXPECT_NEAR(h[4][3], (phi > 0 ? 1 : -1) * 1.5 * std::sin(110.0 * M_PI / 180), 1e-9);
    }
    // a reference that is not an earlier atom
    coords k{};
    arr1<int, maxat> a{}, b{}, c{};
    a[2] = 1, a[3] = 2, b[3] = 1, a[4] = 3, b[4] = 2, c[4] = 4;
    k[2] = {0, 1, 0, 0};
    k[3] = {0, 1, 90, 0};
    k[4] = {0, 1, 90, 0};
    n = 4;
    convtoxyz(n, k, a, b, c, iout_scratch);
    EXPECT_EQ(n, -1);
    // coincident bond and angle references
    open_scratch_channel();
    coords z{};
    z[2] = {0, 1, 0, 0};
    z[3] = {0, 0, 90, 0}; // atom 3 (bonded to atom 2) on atom 2
    z[4] = {0, 1, 90, 0};
    a[4] = 3, b[4] = 2, c[4] = 1;
    n = 4;
    convtoxyz(n, z, a, b, c, iout_scratch);
    EXPECT_EQ(n, -1);
    EXPECT_TRUE(said(" ATOMS   2 AND   3 ARE COINCIDENT"));
    EXPECT_TRUE(said(" THIS IS A FATAL ERROR, RUN STOPPED IN convtoxyz"));
}

// The three layouts of a PDB-like atom line, told apart by a run of nine blanks before the first
// decimal point and by what stands between that run and the coordinates; header lines and lines
// without a decimal point are passed over, and a line none of the layouts reads (a chain identifier
// where the residue number stands) ends the file.
TEST(Readers, PdbLayoutsAndTheirEnd) {
    const std::string nine(9, ' ');
    std::istringstream in("REMARK   1 resolution 2.0\n"
                          "COMPND    water 1.0\n"
                          "TER\n"
                          "HETATM    1  C1  LIG     1       1.500   0.000  -0.250\n"
                          "ATOM      2  CA  ALA     1       2.000   0.500   0.000\n"
                          "ATOM 3 O1" +
                          nine + "   1.000 2.000 3.000\n" + "HETATM 4 C" + nine + "17  4.000 5.000 6.000\n" +
                          "ATOM      5  CB  ALA A   1      11.104   6.134  -6.504\n"
                          "ATOM      6  N   ALA     1       7.000   8.000   9.000\n");
    int nat = -5;
    coords xyz{};
    symbol_list sym;
    read_pdb(nat, 222, in, xyz, sym);
    ASSERT_EQ(nat, 4);
    const char* symbols[] = {"C ", "CA", "O ", "C "};
    const std::array<double, 3> at[] = {{1.5, 0, -0.25}, {2, 0.5, 0}, {1, 2, 3}, {4, 5, 6}};
    for (int i = 1; i <= 4; ++i) {
        EXPECT_EQ(sym[i], symbols[i - 1]) << i;
        for (int k = 1; k <= 3; ++k)
            EXPECT_DOUBLE_EQ(xyz[i][k], at[i - 1][k - 1]) << i << ' ' << k;
    }
}

// A connection table: symbols after the leading blanks, and the atom pairs of its bonds.
TEST(Readers, ConnectionTableAtomsAndBonds) {
    std::istringstream in("3 2\nformaldehyde-like\n   C\nO\n  H\n 1 2\n1 3\n");
    int nat = 0, nbo = 0, charge = 99, status = 0;
    bond_list ibond{};
    symbol_list sym;
    read_ctb(nat, nbo, 222, in, ibond, sym, charge, status);
    ASSERT_EQ(nat, 3);
    ASSERT_EQ(nbo, 2);
    EXPECT_EQ(sym[1], "C ");
    EXPECT_EQ(sym[2], "O ");
    EXPECT_EQ(sym[3], "H ");
    EXPECT_EQ(ibond[1][1], 1);
    EXPECT_EQ(ibond[1][2], 2);
    EXPECT_EQ(ibond[2][1], 1);
    EXPECT_EQ(ibond[2][2], 3);
    EXPECT_EQ(charge, 99);
    EXPECT_EQ(status, 0);
    // a bond line that ends early, or names an atom the table does not have, makes the file unreadable
    for (const char* bond : {" 1\n", " 1 0\n", "-1 2\n", " 1 3\n"}) {
        std::istringstream bad(std::string("2 1\nt\nC\nO\n") + bond);
        read_ctb(nat, nbo, 222, bad, ibond, sym, charge, status);
        EXPECT_EQ(nat, -1) << bond;
    }
}

// A MOPAC geometry fills the record up to its last slot; one atom line more is counted past it (the
// caller refuses the molecule as too large), while the end-of-list line 0 after a full record is not.
TEST(Readers, MopacGeometryAtTheCapacity) {
    auto atoms = [](int n, const std::string& tail) {
        std::string t = "PM3 XYZ\ntitle\ncomment\n";
        for (int i = 1; i <= n; ++i)
            t += "C " + std::to_string(1.5 * i) + " 1 0.0 1 0.0 1\n";
        return t + tail;
    };
    const struct {
        const char* what;
        std::string text;
        int nat;
    } rows[] = {
        {"full record", atoms(maxat, ""), maxat},
        {"full record and the end line", atoms(maxat, "0\n"), maxat},
        {"full record and a blank line", atoms(maxat, "\nC 1 1 1\n"), maxat},
        {"one atom more", atoms(maxat + 1, ""), maxat + 1},
    };
    for (const auto& r : rows) {
        std::istringstream in(r.text);
        int nat = 1;
        coords xyz{};
        symbol_list sym;
        arr1<int, maxat> ian{};
        read_mopdatarc(nat, maxat, in, xyz, sym, ian, iout_scratch);
        EXPECT_EQ(nat, r.nat) << r.what;
        EXPECT_NEAR(xyz[maxat][1], 1.5 * maxat, 1e-9) << r.what;
    }
}

// Files stating or holding more atoms than the record are refused as too large, never read in part.
TEST(Readers, TooLargeFilesGiveCode21) {
    temp_dir d;
    std::ostringstream car, cosmo, pdb, pdb_late, out, dat;
    dat << "PM3 XYZ\ntitle\ncomment\n";
    car << "!BIOSYM archive 3\nPBC=OFF\nx\n!DATE\n";
    cosmo << "$coord_rad\n#atom x y z element\n";
    out << "      CARTESIAN COORDINATES\n\n    NO.  ATOM\n\n";
    for (int i = 1; i <= 223; ++i) {
        char b[200];
        std::snprintf(b, sizeof b, "C%-4d%15.9f%15.9f%15.9f%21sC \n", i % 1000, 1.5 * i, 0.0, 0.0, "");
        car << b;
        cosmo << i << " " << 2.8 * i << " 0.0 0.0 c\n";
        std::snprintf(b, sizeof b, "HETATM%5d  C   UNL     1    %8.3f   0.000   0.000\n", i, 1.5 * i);
        pdb << b;
        std::snprintf(b, sizeof b, "%6d        C \n", i);
        out << b;
        dat << "C " << 1.5 * i << " 1 0.0 1 0.0 1\n";
    }
    car << "end\nend\n";
    out << "\n";
    for (int i = 1; i <= 1000; ++i)
        pdb_late << "REMARK filler\n";
    pdb_late << "HETATM    1  C   UNL     1       0.000   0.000   0.000\n";
    for (const auto& [name, text] :
         std::vector<std::pair<std::string, std::string>>{{"big.car", car.str()},
                                                          {"big.cosmo", cosmo.str()},
                                                          {"big.pdb", pdb.str()},
                                                          {"late.pdb", pdb_late.str()},
                                                          {"big.out", out.str()},
                                                          {"big.dat", dat.str()}}) {
        molecule m = perceive(d.write(name, text));
        EXPECT_EQ(m.ierr, 21) << name;
        if (name != "big.out") {
            EXPECT_TRUE(said("SKIPPED: molecule too large! ")) << name;
        }
    }
}

TEST(Readers, FormatEdgeCases) {
    temp_dir d;
    struct row {
        const char* name;
        const char* text;
        int ierr;
        int charge; // expected ntotcharge after the call (-1000: not checked)
    };
    const row rows[] = {
        // a title-line charge, and one followed by a letter
        {"w_t.xyz", "3\nwater CHARGE=-1\nO 0 0 0\nH 0.96 0 0\nH -0.24 0.93 0\n", -1, -1},
        {"w_l.xyz", "3\nwater CHARGE=x\nO 0 0 0\nH 0.96 0 0.1\nH -0.24 0.93 0\n", 0, 0},
        {"w_blank.xyz", "3\n\n   O 0 0 0.1\nH 0.96 0 0\nH -0.24 0.93 0\n", 0, 0},
        {"w_short.xyz", "3\n\nO 0 0\nH 0.96 0 0\nH -0.24 0.93 0\n", 2, -1000},
        {"w223.xyz", "223\n\nO 0 0 0\n", 21, -1000},
        {"fe.xyz", "1\n\nFe 0 0 0\n", 17, -1000},
        {"na.xyz", "1\n\nNa 0 0 0\n", 0, 1},
        {"nf.ml2", "@<TRIPOS>MOLECULE\nx\n 1 0\n", 2, -1000},
        {"ok.mop", "x\n", 2, -1000},
        {"x.unknown", "x\n", 3, -1000},
    };
    for (const row& r : rows) {
        molecule m = perceive(d.write(r.name, r.text));
        const int ierr = r.ierr < 0 ? m.ierr : r.ierr;
        EXPECT_EQ(m.ierr, ierr) << r.name;
        if (r.charge != -1000) {
            EXPECT_EQ(general.ntotcharge, r.charge) << r.name;
        }
    }
}

// The lines the XYZ and connection-table readers share: a charge on the counts line is read as a
// number, one on the title line from the sign or digit that starts its token; the atom lines lose their
// leading blanks before the two-character symbol is taken.
TEST(Readers, CountsAndTitleLineCharges) {
    struct row {
        const char* counts;
        const char* title;
        int charge; // ntotcharge after the call, 7 on entry
    };
    const row rows[] = {
        {"1", "t CHARGE=-2,x", -2},        {"1", "t CHARGE=+1a", 1}, {"1", "t CHARGE=x", 7},
        {"1", "t CHARGE= 3 z", 3},         {"1 CHARGE=2", "t", 2},   {"1 CHARGE=x", "t", 7},
        {"1 CHARGE=2", "t CHARGE=-1", -1},
    };
    for (const row& r : rows) {
        for (const bool ctb : {false, true}) {
            std::istringstream in(std::string(r.counts).insert(1, ctb ? " 0" : "") + "\n" + r.title +
                                  (ctb ? "\n      Cl\n" : "\n      Cl 0.5 0 0\n"));
            int nat = 0, nbo = 0, charge = 7, status = 0;
            coords xyz{};
            symbol_list sym;
            bond_list ibond{};
            if (ctb)
                read_ctb(nat, nbo, 222, in, ibond, sym, charge, status);
            else
                read_xyz(nat, 222, in, xyz, sym, charge, status);
            EXPECT_EQ(nat, 1) << r.counts << " / " << r.title << (ctb ? " ctb" : " xyz");
            EXPECT_EQ(charge, r.charge) << r.counts << " / " << r.title << (ctb ? " ctb" : " xyz");
            EXPECT_EQ(sym[1], "Cl") << r.title;
            if (!ctb) {
                EXPECT_EQ(xyz[1][1], 0.5) << r.title;
            }
        }
    }
}

TEST(Readers, NameKeywordsAndFileNaming) {
    temp_dir d;
    // A charge word in the file's name sets the total charge; a later word of the table overrides an
    // earlier one ("dianion" holds "anion"), "_zwi" last. An unknown element stops the reading right
    // after the keywords, before any stage could change the charge.
    const std::pair<const char*, int> names[] = {{"m.xyz", 99},          {"m_anion.xyz", -1},
                                                 {"m_dianion.xyz", -2},  {"m_dication.xyz", 2},
                                                 {"m_TRIANION.xyz", -3}, {"m_anion_zwi.xyz", 90}};
    for (const auto& [name, q] : names) {
        EXPECT_EQ(perceive(d.write(name, "1\n\nXx 0 0 0\n")).ierr, 17) << name;
        EXPECT_EQ(general.ntotcharge, q) << name;
    }
    // The extension is the first of the table found anywhere in the name: ".mol.xyz" is an XYZ file.
    const std::string water = "3\n\nO 0 0 0.1\nH 0.96 0 0\nH -0.24 0.93 0\n";
    EXPECT_EQ(perceive(d.write("w.mol.xyz", water)).ierr, 0);
    // A name that none of the extensions matches is refused with its own line.
    EXPECT_EQ(perceive(d.write("w.txt", water)).ierr, 3);
    EXPECT_TRUE(said("SKIPPED: file format not known"));
    // "/first" in the directory part selects the subdirectory named by the name's first character:
    // lower case for a letter, "0" for anything but a letter or digit.
    fs::create_directories(d.dir / "w");
    fs::create_directories(d.dir / "0");
    d.write("w/Water.xyz", water);
    d.write("0/#w.xyz", water);
    const std::string first = (d.dir / "first").string();
    EXPECT_EQ(perceive("Water.xyz", "", false, first).ierr, 0);
    EXPECT_EQ(general.fullname, (d.dir / "w" / "Water.xyz").string());
    EXPECT_EQ(perceive("#w.xyz", "", false, first).ierr, 0);
    EXPECT_EQ(general.fullname, (d.dir / "0" / "#w.xyz").string());
    // Without the placeholder the directory part is put in front of the name as it stands.
    EXPECT_EQ(perceive("w/Water.xyz", "", false, d.dir.string() + "/").ierr, 0);
    EXPECT_EQ(perceive("Water.xyz", "", false, d.dir.string() + "/").ierr, 1); // not there
    // A name that uses the last of its 300 characters is refused before anything is opened; 299 fit.
    EXPECT_EQ(perceive(std::string(296, 'w') + ".xyz").ierr, 6);
    EXPECT_TRUE(said("SKIPPED: Filename or SMILES to long, max=299"));
    EXPECT_EQ(perceive(std::string(295, 'w') + ".xyz").ierr, 1);
    EXPECT_FALSE(said("SKIPPED: Filename or SMILES to long"));
}

// The old-style COSMO result: the energies from column 40 on, converted from eV with 23.0448 (the
// second energy is the second number of the next line), atoms up to the blank line with their
// atomic numbers, and the total charge opposite to the sum of the last column.
TEST(Readers, OldStyleCosmoFile) {
    anamop2 = {};
    const molecule m = perceive(fixtures + "acetate_anion.cos");
    ASSERT_EQ(m.ierr, 0);
    EXPECT_EQ(m.nat, 7);
    EXPECT_EQ(m.ian[3], 8);
    EXPECT_DOUBLE_EQ(coord.xyz[4][2], 1.212785);
    EXPECT_NEAR(anamop2.etot, -1234.5 * 23.0448, 1e-9);
    EXPECT_NEAR(anamop2.etot2, -0.25 * 23.0448, 1e-12);
    EXPECT_EQ(general.ntotcharge, -1);
    // A file that ends before its atoms holds no molecule.
    temp_dir d;
    const std::string text = file_text(fixtures + "acetate_anion.cos");
    EXPECT_EQ(perceive(d.write("cut.cos", text.substr(0, text.find(" ATOMIC COORDINATES")))).ierr, 2);
}

// Benzene lies all but flat in the xy plane of these files (the sum of z^2 is below 0.01): a coordinate
// file is warned about, a COSMO result holds the computed structure and is not.
TEST(Readers, FlatnessWarningForCoordinateFilesOnly) {
    struct row {
        const char* file;
        bool warned;
    };
    for (const row& r : {row{"benzene.xyz", true}, row{"benzene.cos", false}, row{"benzene.ccf", false}}) {
        SCOPED_TRACE(r.file);
        const molecule m = perceive(fixtures + r.file);
        ASSERT_EQ(m.ierr, 0);
        EXPECT_EQ(m.nat, 12);
        EXPECT_EQ(m.nbo, 6) << "the ring bonds, the hydrogens folded into their carbons";
        EXPECT_EQ(said("WARNING: structure flat!"), r.warned);
        EXPECT_EQ(m.iwarn == 1, r.warned) << m.iwarn;
    }
}

TEST(Readers, ProtonationList) {
    // acetic acid from a MOPAC output with CHARGE=-1: the list names the hydroxy oxygen
    temp_dir d;
    std::ostringstream out;
    out << "   PM3 CHARGE=-1\n\n                             CARTESIAN COORDINATES\n\n    NO.   ATOM\n\n";
    const char* el[] = {"C", "C", "O", "O", "H", "H", "H", "H"};
    const double x[8][3] = {{-0.65, -0.05, -0.10}, {0.82, 0.02, 0.11},    {1.48, -0.99, 0.42},
                            {1.51, 1.21, -0.03},   {-0.97, -1.05, -0.49}, {-0.98, 0.77, -0.78},
                            {-1.21, 0.08, 0.86},   {2.47, 1.13, 0.10}};
    for (int i = 0; i < 8; ++i) {
        char b[120];
        std::snprintf(b, sizeof b, "%6d%8s%-2s\n", i + 1, "", el[i]);
        out << b;
    }
    out << "\n          FINAL HEAT OF FORMATION = -100.0\n          SUM  1 2 3 4\n\n\n\n\n\n\n";
    for (int i = 0; i < 8; ++i) {
        char b[120];
        std::snprintf(b, sizeof b, "%6d%8s%-2s%14s%10.4f%10.4f%10.4f\n", i + 1, "", el[i], "", x[i][0],
                      x[i][1], x[i][2]);
        out << b;
    }
    out << " == MOPAC DONE ==\n";
    const std::string f = d.write("acid.out", out.str());
    molecule m0 = perceive(f);
    EXPECT_EQ(m0.nhyd[4], 1);
    molecule m = perceive(f, "PROT={4}");
    EXPECT_EQ(m.nhyd[4], 0);
    EXPECT_EQ(m.ierr, 0);
    EXPECT_EQ(general.ntotcharge, -1);
    molecule p = perceive(f, "DPROT={3}");
    EXPECT_EQ(p.nhyd[3], 1);
    // two numbers: the call ends with the message, which the driver returns as its error text
    try {
        perceive(f, "PROT={4,3}");
        ADD_FAILURE() << "two protonation numbers accepted";
    } catch (const stop_error& e) {
        EXPECT_STREQ(e.what(), "ERROR: Only one protonation or deprotonation is allowed");
    }
}

// Hydrogens added with ADDHCO sit 1.0 A from their atom, at the tetrahedral or trigonal angle to the
// first neighbour.
TEST(Readers, AddedHydrogenCoordinates) {
    temp_dir d;
    // ethene and ethanol carbon skeletons as MOL2 files without hydrogens
    const std::string ethene = "@<TRIPOS>MOLECULE\nx\n 2 1\n@<TRIPOS>ATOM\n"
                               "      1 C1   0.0000 0.0000 0.0000 C.2 1 X 0.0\n"
                               "      2 C2   1.3300 0.0000 0.0000 C.2 1 X 0.0\n@<TRIPOS>BOND\n 1 1 2 2\n";
    const std::string ethanol =
        "@<TRIPOS>MOLECULE\nx\n 3 2\n@<TRIPOS>ATOM\n"
        "      1 C1   0.0000 0.0000 0.0000 C.3 1 X 0.0\n"
        "      2 C2   1.5200 0.0000 0.0000 C.3 1 X 0.0\n"
        "      3 O3   2.0300 1.3400 0.0000 O.3 1 X 0.0\n@<TRIPOS>BOND\n 1 1 2 1\n 2 2 3 1\n";
    struct row {
        std::string text;
        int atom;
        double angle;
    };
    for (const row& r : {row{ethene, 1, 120.0}, row{ethanol, 1, 109.4712206}, row{ethanol, 2, 109.4712206}}) {
        molecule m = perceive(d.write("h.ml2", r.text), "ADDHCO");
        ASSERT_EQ(m.ierr, 0);
        const int i = r.atom, nb = m.icon[i][1];
        int seen = 0;
        for (int h = 1; h <= m.nat; ++h) {
            if (m.ian[h] != 1 || m.icon[h][1] != i) continue;
            ++seen;
            EXPECT_NEAR(dist(h, i), 1.0, 1e-6);
            double c = 0;
            for (int k = 1; k <= 3; ++k)
                c += (coord.xyz[h][k] - coord.xyz[i][k]) * (coord.xyz[nb][k] - coord.xyz[i][k]);
            c /= dist(h, i) * dist(nb, i);
            EXPECT_NEAR(std::acos(c) * 180 / M_PI, r.angle, 1e-6);
        }
        EXPECT_GT(seen, 0);
    }
}

// An SD record of two fragments (a methane carbon beside a water oxygen, no bond between them): with
// "DEBUG" the walk from atom 1 lists each atom with its mark, the unreached oxygen with 0.
TEST(Readers, SdConnectivityDebugLines) {
    temp_dir d;
    const std::string record = "two\n  test\n\n  2  0  0  0  0  0  0  0  0  0999 V2000\n"
                               "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
                               "    3.0000    0.0000    0.0000 O   0  0  0  0  0  0  0  0  0  0  0  0\n"
                               "M  END\n$$$$\n";
    molecule m = perceive(d.write("two.sdf", record), "DEBUG");
    EXPECT_EQ(m.ierr, 22);
    EXPECT_TRUE(said(" DEBUG: connect           1           1"));
    EXPECT_TRUE(said(" DEBUG: connect           2           0"));
    EXPECT_TRUE(said("WARNING: atoms not connected!"));
}

namespace {

std::string answer(const std::string& input, int mode) {
    std::vector<char> buf(result_capacity, '\0');
    px_fwrapper(input.c_str(), static_cast<int>(input.size()), buf.data(), result_capacity, mode);
    return buf.data();
}

} // namespace

// Diphenylchloronium from coordinates (hand-built: planar rings of 1.39 A bonds and 1.08 A C-H, C-Cl
// 1.78 A, C-Cl-C 100 degrees). A chlorine has a valence only with one connection; with two bonds and
// open orders it cannot be neutral, so the charge trials place +1 on it: [Cl+] with two single bonds,
// as the element's valence rules (one bond for neutral Cl) require.
TEST(Readers, TwoBondedChlorineIsAChloroniumIon) {
    temp_dir d;
    std::vector<std::pair<std::string, std::array<double, 3>>> atoms = {{"Cl", {0, 0, 0}}};
    for (const int sgn : {1, -1}) {
        const double a = 50.0 * M_PI / 180;
        const std::array<double, 3> dir = {sgn * std::sin(a), std::cos(a), 0.0};
        std::array<double, 3> centre{};
        for (int k = 0; k < 3; ++k)
            centre[k] = (1.78 + 1.39) * dir[k];
        for (int k = 0; k < 6; ++k) {
            const double t = (180.0 + 60.0 * k) * M_PI / 180;
            auto at = [&](double r) {
                return std::array<double, 3>{centre[0] + r * std::cos(t) * dir[0],
                                             centre[1] + r * std::cos(t) * dir[1], r * std::sin(t)};
            };
            atoms.push_back({"C", at(1.39)});
            if (k > 0) atoms.push_back({"H", at(2.47)});
        }
    }
    const std::string file = d.write("chloronium.xyz", xyz_text(atoms));
    EXPECT_EQ(answer(file, 13), "[Cl+](c1ccccc1)c1ccccc1");
    EXPECT_EQ(answer(file, 19), "  1");
}

// The final valences are checked on a re-assignment pass only: the sulfur of a sulfone and the selenium of
// selenic acid stand above their table valence and are let through with a note.
TEST(Readers, HybridisationCheckOfAReassignmentPass) {
    for (const char* smiles : {"smi:CS(=O)(=O)C", "smi:O=[Se](=O)(O)O"}) {
        molecule m = perceive(smiles);
        ASSERT_EQ(m.ierr, 0) << smiles;
        EXPECT_FALSE(said("NOTE: Checking hybridisation")) << smiles;
        open_scratch_channel();
        m.keepmol = 1;
        double rad[nelem + 1] = {};
        bondi_init(rad, nelem);
        readmol(nelem, pad_to(smiles, 300), std::string(200, '\0'), m, rad, iout_scratch);
        EXPECT_EQ(m.ierr, 0) << smiles;
        EXPECT_TRUE(said("NOTE: Checking hybridisation")) << smiles;
    }
}

// A nitro group drawn as N(OH)(OH) with single bonds is repaired: both oxygens lose their hydrogens
// and their bonds to the nitrogen become double, so the molecule is nitromethane however it is
// written (atom order, SMILES or SD record with the hydroxyl hydrogens as atoms) and answers as
// C[N+](=O)[O-] does. RDKit 2022.09 CalcMolFormula of nitromethane: CH3NO2.
TEST(Readers, NitroGroupDrawnWithTwoHydroxyls) {
    molecule m = perceive("smi:CN(O)O");
    ASSERT_EQ(m.ierr, 0);
    EXPECT_TRUE(said("NOTE: wrong nitro representation corrected"));
    for (int o = 3; o <= 4; ++o)
        EXPECT_EQ(m.nhyd[o], 0) << o;
    const std::string usmiles = answer("C[N+](=O)[O-]", 3), code = answer("C[N+](=O)[O-]", 1);
    const std::string descriptors = answer("C[N+](=O)[O-]", 7);
    for (const std::string way : {"CN(O)O", "ON(C)O", "N(O)(O)C"}) {
        EXPECT_EQ(answer(way, 3), usmiles) << way;
        EXPECT_EQ(answer(way, 1), code) << way;
        EXPECT_EQ(answer(way, 8), "CH3NO2") << way;
        EXPECT_EQ(answer(way, 7), descriptors) << way;
    }
    // The SD atoms C, N, O, O, H (on the first O), H (on the second), listed in the order given.
    const char* const lines[6] = {"    0.0000    0.0000    0.2000 C ", "    1.4700    0.0000    0.0000 N ",
                                  "    2.1000    1.1000    0.0000 O ", "    2.1000   -1.1000    0.0000 O ",
                                  "    3.0500    1.0000    0.0000 H ", "    3.0500   -1.0000    0.0000 H "};
    const int bonds[5][2] = {{0, 1}, {1, 2}, {1, 3}, {2, 4}, {3, 5}};
    temp_dir d;
    for (const std::array<int, 6> order :
         {std::array<int, 6>{0, 1, 2, 3, 4, 5}, {4, 5, 0, 1, 2, 3}, {2, 4, 1, 5, 3, 0}}) {
        int place[6];
        for (int k = 0; k < 6; ++k)
            place[order[k]] = k + 1;
        std::string sd = "n\n  hand\n\n  6  5  0  0  0  0  0  0  0  0999 V2000\n";
        for (int k = 0; k < 6; ++k)
            sd += std::string(lines[order[k]]) + "  0  0  0  0  0  0  0  0  0  0  0  0\n";
        for (const auto& b : bonds) {
            char row[32];
            std::snprintf(row, sizeof row, "%3d%3d  1  0\n", place[b[0]], place[b[1]]);
            sd += row;
        }
        const std::string file = d.write("n.mol", sd + "M  END\n");
        const std::string where = "atoms in the order " + std::to_string(order[0]) +
                                  std::to_string(order[1]) + std::to_string(order[2]) +
                                  std::to_string(order[3]) + std::to_string(order[4]) +
                                  std::to_string(order[5]);
        molecule s = perceive(file);
        ASSERT_EQ(s.ierr, 0) << where;
        EXPECT_TRUE(said("NOTE: wrong nitro representation corrected")) << where;
        EXPECT_EQ(s.nat, 7) << where; // C, N, O, O and the three methyl hydrogens
        EXPECT_EQ(answer(file, 13), usmiles) << where;
        EXPECT_EQ(answer(file, 11), code) << where;
        EXPECT_EQ(answer(file, 18), "CH3NO2") << where;
        EXPECT_EQ(answer(file, 17), descriptors) << where;
    }
}
// Folding of written hydrogens: water keeps its two hydrogen atoms in the top slots of the oxygen;
// the hydrogen molecule is taken with its warning; hydrogens alone in any other number are no molecule,
// whether they fold into as many counts as atoms (a triangle) or fewer (a chain, two separate pairs).
TEST(Readers, WrittenHydrogensFoldIntoTheirHeavyAtom) {
    temp_dir d;
    molecule w = perceive(d.write("w.xyz", "3\nw\nO 0 0 0.1\nH 0.96 0 0\nH -0.24 0.93 0\n"));
    ASSERT_EQ(w.ierr, 0);
    EXPECT_EQ(w.nhyd[1], 2);
    EXPECT_EQ(w.nhtot, 2);
    EXPECT_EQ(w.nbo, 0);
    EXPECT_EQ((std::set<int>{w.icon[1][6], w.icon[1][5]}), (std::set<int>{2, 3}));
    molecule h2 = perceive(d.write("h2.xyz", "2\nh2\nH 0 0 0.1\nH 0.74 0 0\n"));
    EXPECT_EQ(h2.ierr, 0);
    EXPECT_TRUE(
        said("WARNING: Tentative treatment of H2 enabled! May cause problems with some functionality."));
    EXPECT_EQ(
        answer(d.write("h2.mol", "h\n  hand\n\n  2  1  0  0  0  0  0  0  0  0999 V2000\n"
                                 "    0.0000    0.0000    0.2000 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
                                 "    0.7400    0.0000    0.0000 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
                                 "  1  2  1  0\nM  END\n"),
               18),
        "H2");
    const std::string chain_sd = "h\n  hand\n\n  3  2  0  0  0  0  0  0  0  0999 V2000\n"
                                 "    0.0000    0.0000    0.2000 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
                                 "    0.9000    0.0000    0.0000 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
                                 "    1.8000    0.0000    0.0000 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
                                 "  1  2  1  0\n  2  3  1  0\nM  END\n";
    const std::pair<const char*, std::string> only[] = {
        {"triangle.xyz", "3\nh3\nH 0 0 0.1\nH 0.9 0 0\nH 0.45 0.78 0\n"},
        {"chain.xyz", "3\nh3\nH 0 0 0.1\nH 0.9 0 0\nH 1.8 0 0\n"},
        {"pairs.xyz", "4\nh4\nH 0 0 0.1\nH 0.74 0 0\nH 3 0 0\nH 3.74 0 0\n"},
        {"chain.mol", chain_sd},
    };
    for (const auto& [name, text] : only) {
        const std::string file = d.write(name, text);
        EXPECT_EQ(perceive(file).ierr, 24) << name;
        EXPECT_TRUE(said("SKIPPED: only hydrogens!")) << name;
        EXPECT_EQ(answer(file, 18), "ERROR in routine readmol, ierr= 24") << name;
    }
}

// Hydrogen addition that cannot fit: the sulfur of O=S(=O)#C has bonds worth 7 on three
// connections; no count of added hydrogens meets an allowed valence (4 or 6 for three or four
// connections, 6 for six), and the last entry tried (6) reaches its connections, so the molecule is
// refused with the atom, its element, neighbours, hydrogens and bond orders. A chain of 80 carbons
// needs 162 hydrogens, more atoms than the record holds.
TEST(Readers, HydrogenAdditionRefusals) {
    molecule m = perceive("smi:O=S(=O)#C");
    EXPECT_EQ(m.ierr, 26);
    std::string want = " SKIPPED: error in hydrogen addition ";
    for (int v : {2, 16, 3, 0, 2, 2, 3})
        want += " " + iw(v, 11);
    const auto lines = scratch_lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), want), lines.end());
    m = perceive("smi:" + std::string(80, 'C'));
    EXPECT_EQ(m.ierr, 21);
    EXPECT_TRUE(said("SKIPPED: molecule too large in hydrogen addition"));
}

// An atom whose only order-less (aromatic) bond is one cannot be given a valence: the molecule is refused.
TEST(Readers, SingleAromaticBondIsRefused) {
    temp_dir d;
    const std::string file =
        d.write("arom.mol", "two\n  hand\n\n  2  1  0  0  0  0  0  0  0  0999 V2000\n"
                            "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
                            "    1.4000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
                            "  1  2  4  0\nM  END\n");
    EXPECT_EQ(perceive(file).ierr, 25);
    EXPECT_TRUE(said("SKIPPED: single aromatic bond"));
    EXPECT_EQ(answer(file, 18), "ERROR in routine readmol, ierr= 25");
}

// Methyl formate and formic acid in the plane, the methyl carbon or the hydroxyl hydrogen syn to the
// carbonyl oxygen (the usual conformation) or anti to it (cos(C=O, O'-R) = -0.996 by construction):
// the anti ones are flagged with the number of their single-bonded oxygen.
TEST(Readers, EsterAndAcidInTheUnusualConformationAreFlagged) {
    temp_dir d;
    using A = std::vector<std::pair<std::string, std::array<double, 3>>>;
    const A head = {{"C", {0, 0, 0}}, {"O", {0, 1.2, 0}}, {"O", {1.16, -0.67, 0}}, {"H", {-0.94, -0.54, 0}}};
    const A syn_methyl = {{"C", {2.34, 0.156, 0}},
                          {"H", {2.637, 0.364, -1.028}},
                          {"H", {3.148, -0.365, 0.514}},
                          {"H", {2.127, 1.093, 0.514}}};
    const A anti_methyl = {{"C", {1.034, -2.105, 0}},
                           {"H", {1.003, -2.466, -1.028}},
                           {"H", {0.116, -2.389, 0.514}},
                           {"H", {1.889, -2.544, 0.514}}};
    // the acids stand a little out of the plane so that the structure is not flat
    const A syn_h = {{"H", {1.955, -0.114, 0.3}}};
    const A anti_h = {{"H", {1.075, -1.636, 0.3}}};
    struct row {
        const char* name;
        const A* tail;
        int iwarn;
    };
    const row rows[] = {{"syn_ester.xyz", &syn_methyl, 0},
                        {"anti_ester.xyz", &anti_methyl, -3},
                        {"syn_acid.xyz", &syn_h, 0},
                        {"anti_acid.xyz", &anti_h, -3}};
    for (const row& r : rows) {
        A atoms = head;
        atoms.insert(atoms.end(), r.tail->begin(), r.tail->end());
        molecule m = perceive(d.write(r.name, xyz_text(atoms)));
        ASSERT_EQ(m.ierr, 0) << r.name;
        EXPECT_EQ(m.iwarn, r.iwarn) << r.name;
    }
}

// Which elements a coordinate file may hold: the alkali and alkaline-earth metals with "ALLOW_ALKALI"
// or as a single atom, the rare ones (Sn, Hg, ...) only with "ALLOW_RARE"; the symbol is matched in
// its mixed-case or upper-case form.
TEST(Readers, ElementsAllowedByTheOptionWords) {
    temp_dir d;
    struct row {
        const char* keywords;
        const char* atoms;
        bool refused;
    };
    const row rows[] = {
        {"", "2\n\nNa 0 0 0\nCl 2.4 0 0.3\n", true},
        {"ALLOW_ALKALI", "2\n\nNa 0 0 0\nCl 2.4 0 0.3\n", false},
        {"", "1\n\nNa 0 0 0\n", false},
        {"", "2\n\nNA 0 0 0\nCL 2.4 0 0.3\n", true},
        {"ALLOW_ALKALI", "2\n\nNA 0 0 0\nCL 2.4 0 0.3\n", false},
        {"ALLOW_ALKALI", "5\n\nSn 0 0 0\nH 1.7 0 0.1\nH -0.57 1.6 0\nH -0.57 -0.8 1.39\nH -0.57 -0.8 -1.39\n",
         true},
        {"ALLOW_RARE", "5\n\nSn 0 0 0\nH 1.7 0 0.1\nH -0.57 1.6 0\nH -0.57 -0.8 1.39\nH -0.57 -0.8 -1.39\n",
         false},
        {"ALLOW_ALKALI ALLOW_RARE", "1\n\nFe 0 0 0\n", true},
    };
    int n = 0;
    for (const row& r : rows) {
        const std::string file = d.write("e" + std::to_string(++n) + ".xyz", r.atoms);
        const molecule m = perceive(file, r.keywords, false, "", true);
        EXPECT_EQ(m.ierr == 17, r.refused) << r.keywords << " / " << r.atoms << " ierr " << m.ierr;
        EXPECT_EQ(said("SKIPPED: element unknown or not parameterized "), r.refused) << r.atoms;
    }
    EXPECT_TRUE(said("SKIPPED: element unknown or not parameterized Fe"));
}

// The connection table every later stage relies on, after reading from each kind of input: bonds
// join two different atoms of the molecule, a heavy atom's neighbour count is its number of
// heavy-atom bonds and each stored slot names the bond that joins it to that neighbour, and a
// hydrogen atom holds its heavy atom in slot 1, which names it in a top slot.
TEST(MoleculeRecord, ConnectionTableInvariantsForEveryInput) {
    std::vector<std::string> inputs = {"smi:CC(=O)[O-]", "smi:c1ccncc1", "smi:C[NH3+]", "smi:OCC(O)C(=O)O"};
    for (const char* ext : {"xyz", "mol2", "pdb", "ctb", "car", "olf", "ccf", "cosmo", "arc", "cos"})
        for (const char* name : {"urea", "acetate_anion", "pyridine", "methylammonium_cation"})
            inputs.push_back(fixtures + name + "." + ext);
    int hydrogen_atoms = 0;
    for (const std::string& in : inputs) {
        molecule m = perceive(in);
        ASSERT_EQ(m.ierr, 0) << in;
        EXPECT_GT(m.nbo, 0) << in;
        ASSERT_GT(m.nat, 0) << in;
        auto heavy = [&](int i) { return m.ian[i] != 1; };
        for (int k = 1; k <= m.nbo; ++k) {
            const int a = m.ibond[k][1], b = m.ibond[k][2];
            EXPECT_TRUE(a >= 1 && a <= m.nat && b >= 1 && b <= m.nat && a != b) << in << " bond " << k;
        }
        for (int i = 1; i <= m.nat; ++i) {
            EXPECT_GE(m.nhyd[i], 0) << in << " atom " << i;
            if (!heavy(i)) {
                ++hydrogen_atoms;
                EXPECT_EQ(m.ncon[i], 0) << in << " hydrogen " << i;
                const int a = m.icon[i][1];
                ASSERT_TRUE(a >= 1 && a <= m.nat && heavy(a)) << in << " hydrogen " << i;
                if (m.ncon[a] + m.nhyd[a] <= maxnb) {
                    bool named = false;
                    for (int s = maxnb; s > m.ncon[a]; --s)
                        named = named || m.icon[a][s] == i;
                    EXPECT_TRUE(named) << in << " hydrogen " << i << " on " << a;
                }
                continue;
            }
            int bonds = 0;
            for (int k = 1; k <= m.nbo; ++k)
                if ((m.ibond[k][1] == i && heavy(m.ibond[k][2])) ||
                    (m.ibond[k][2] == i && heavy(m.ibond[k][1])))
                    ++bonds;
            EXPECT_EQ(m.ncon[i], bonds) << in << " atom " << i;
            for (int s = 1; s <= std::min(m.ncon[i], maxnb); ++s) {
                const auto& b = m.ibond[m.ibcon[i][s]];
                EXPECT_TRUE((b[1] == i && b[2] == m.icon[i][s]) || (b[2] == i && b[1] == m.icon[i][s]))
                    << in << " atom " << i << " slot " << s;
            }
        }
    }
    EXPECT_GT(hydrogen_atoms, 100); // the hydrogen rules were exercised
}

namespace {

// A lone atom read from a file: with the charge open and zero charges counting as known, it takes the
// charge that gives it a noble-gas shell (Na+ and Cl- as in rock salt, Mg2+) and is
// accepted with its note; an atom that no charge brings to such a shell (carbon), or a sodium atom
// whose charge is left as read, is refused with code 27.
TEST(ChargePlacement, LoneAtomsTakeTheirNobleGasCharge) {
    temp_dir d;
    struct row {
        const char* element;
        int lzerochg;
        int ierr;
        int charge;
    };
    const row rows[] = {
        {"Na", 1, 0, 1}, {"Cl", 1, 0, -1}, {"Mg", 1, 0, 2}, {"C", 1, 27, 0}, {"Na", 0, 27, 0}};
    for (const row& r : rows) {
        const std::string file =
            d.write(std::string("lone_") + r.element + std::to_string(r.lzerochg) + ".xyz",
                    std::string("1\n\n") + r.element + " 0 0 0\n");
        reset_call_records(99);
        dummy.lzerochg = r.lzerochg;
        open_scratch_channel();
        molecule m;
        double rad[nelem + 1] = {};
        bondi_init(rad, nelem);
        readmol(nelem, pad_to(file, 300), std::string(200, '\0'), m, rad, iout_scratch);
        EXPECT_EQ(m.ierr, r.ierr) << r.element << r.lzerochg;
        EXPECT_EQ(said("NOTE: single atom accepted"), r.ierr == 0) << r.element;
        if (r.ierr == 0) {
            EXPECT_EQ(general.ichg[1], r.charge) << r.element;
            EXPECT_EQ(general.ntotcharge, r.charge) << r.element;
        }
    }
}

} // namespace

// Glycine as its zwitterion (NH3+ CH2 COO-, geometry by hand: N-H 1.02, C-N 1.48, C-C 1.53, C-O 1.25 A).
// Named as a zwitterion only (-1, +1) pairs are placed; with the charge left open the neutral and
// single placements fail first (a four-connected nitrogen, an oxygen with one single bond) and the same
// pair is found. Either way the nitrogen carries +1, one carboxylate oxygen -1, and the total charge
// is the zwitterion's 90.
TEST(ChargePlacement, ZwitterionPairOnDistinctAtoms) {
    temp_dir d;
    const std::string glycine = "10\n\n"
                                "N -1.48 0 0\nC 0 0 0\nC 0.765 1.325 0\nO 2.015 1.325 0\nO 0.14 2.41 0\n"
                                "H -1.82 0.95 0.2\nH -1.82 -0.6 0.75\nH -1.82 -0.35 -0.9\n"
                                "H 0.36 -0.52 0.89\nH 0.36 -0.52 -0.89\n";
    for (const char* name : {"gly_zwi.xyz", "gly.xyz"}) {
        SCOPED_TRACE(name);
        const molecule m = perceive(d.write(name, glycine));
        ASSERT_EQ(m.ierr, 0);
        EXPECT_EQ(general.ntotcharge, 90);
        EXPECT_EQ(general.ichg[1], 1);
        EXPECT_EQ(general.ichg[2] + general.ichg[3], 0);
        EXPECT_EQ(general.ichg[4] + general.ichg[5], -1);
        EXPECT_EQ(general.ichg[4] * general.ichg[5], 0);
    }
}

// Ammonium cations in every input form and atom order. Where the input gives the total charge (a
// "CHARGE=" title, a cation name, a written charge in a SMILES or MOL2 record) the nitrogen carries +1.
// From coordinates alone (XYZ without a charge) the open charge runs the single placements of both
// signs: -1 on a methyl carbon already gives a structure, the carbanion taking nitrogen's row of the
// bond-order table (four connections, valence 5: a C=N double bond to a five-valent nitrogen), and +1
// on the nitrogen gives another of charge +1, so two structures of different total charge end the
// reading with 42. NH4+ has no heavy-atom bond to take a double order, only +1 on its nitrogen gives a
// valence, and it is accepted the same way in every form. Independent reference: Open Babel 3.1.1
// (python3-openbabel) reads the SMILES and the MOL2 record with +1 on the nitrogen and total +1, and
// the same XYZ files with no formal charge on any atom (C[NH3], C[N](C)(C)C, [NH4]): the coordinates
// do not hold the charge.
TEST(ChargePlacement, AmmoniumCationsInEveryFormAndAtomOrder) {
    temp_dir d;
    // The atom lines of an XYZ fixture (its own title dropped).
    auto atom_lines = [](const std::string& file) {
        std::istringstream in(file_text(fixtures + file));
        std::vector<std::string> lines;
        std::string l;
        std::getline(in, l);
        std::getline(in, l);
        while (std::getline(in, l))
            if (!l.empty()) lines.push_back(l);
        return lines;
    };
    // NH4+ with N-H 1.04 A
    const std::vector<std::string> ammonium = {"N 0 0 0", "H 0.6 0.6 0.6", "H -0.6 -0.6 0.6",
                                               "H -0.6 0.6 -0.6", "H 0.6 -0.6 -0.6"};
    const std::pair<const char*, std::vector<std::string>> molecules[] = {
        {"methylammonium", atom_lines("methylammonium_cation.xyz")},
        {"tetramethylammonium", atom_lines("tetramethylammonium_cation.xyz")},
        {"ammonium", ammonium}};
    struct row {
        std::string molecule, request;
        int ierr;
    };
    std::vector<row> rows;
    for (const auto& [name, atoms] : molecules) {
        // as drawn, the nitrogen first, and reversed (the hydrogens first)
        std::vector<std::vector<std::string>> orders{atoms, atoms, {atoms.rbegin(), atoms.rend()}};
        std::stable_partition(orders[1].begin(), orders[1].end(),
                              [](const std::string& l) { return l.rfind("N ", 0) == 0; });
        const int open_charge = std::string(name) == "ammonium" ? 0 : 42;
        for (std::size_t o = 0; o < orders.size(); ++o) {
            std::string body;
            for (const std::string& l : orders[o])
                body += l + "\n";
            const std::string count = std::to_string(orders[o].size()) + "\n";
            const std::string stem = std::string(name) + std::to_string(o);
            rows.push_back({name, d.write(stem + ".xyz", count + name + "\n" + body), open_charge});
            rows.push_back({name, d.write(stem + "c.xyz", count + name + " CHARGE=1\n" + body), 0});
            rows.push_back({name, d.write(stem + "_cation.xyz", count + name + "\n" + body), 0});
        }
    }
    rows.push_back({"methylammonium", "smi:C[NH3+]", 0});
    rows.push_back({"methylammonium", "smi:[NH3+]C", 0});
    rows.push_back({"methylammonium", fixtures + "methylammonium_cation.mol2", 0});
    rows.push_back({"tetramethylammonium", "smi:C[N+](C)(C)C", 0});
    rows.push_back({"tetramethylammonium", fixtures + "tetramethylammonium_cation.mol2", 0});
    rows.push_back({"ammonium", "smi:[NH4+]", 0});
    for (const row& r : rows) {
        SCOPED_TRACE(r.request);
        const molecule m = perceive(r.request);
        ASSERT_EQ(m.ierr, r.ierr);
        if (r.ierr != 0) {
            EXPECT_FALSE(said("SKIPPED")); // code 42 comes without a message line
            continue;
        }
        EXPECT_EQ(general.ntotcharge, 1);
        for (int i = 1; i <= m.nat; ++i)
            EXPECT_EQ(general.ichg[i], m.ian[i] == 7 ? 1 : 0) << "atom " << i << " Z " << m.ian[i];
    }
}


// Counts and coordinates of XYZ and connection-table files that no molecule can have: a count beyond
// every int (which narrowed would read as a small one), a negative count, a coordinate that is NaN, an
// infinity or overflows. Each makes the file unreadable (nat -1) instead of reading another molecule.
TEST(Readers, CountsAndCoordinatesOutsideTheirDomain) {
    struct row {
        const char* counts;
        const char* atom;
    };
    const row rows[] = {{"4294967297", "Cl 0.5 0 0"},         {"-1", "Cl 0.5 0 0"},
                        {"9223372036854775807", "Cl 0.5 0 0"}, {"9223372036854775808", "Cl 0.5 0 0"},
                        {"-9223372036854775808", "Cl 0.5 0 0"}, {"1", "Cl nan 0 0"},
                        {"1", "Cl 0.5 inf 0"},                 {"1", "Cl 0.5 0 1e999"},
                        {"1", "Cl 0.5 0 -Infinity"}};
    for (const row& r : rows) {
        std::istringstream in(std::string(r.counts) + "\ntitle\n" + r.atom + "\n");
        int nat = 0, charge = 0, status = 0;
        coords xyz{};
        symbol_list sym;
        read_xyz(nat, 222, in, xyz, sym, charge, status);
        EXPECT_EQ(nat, -1) << r.counts << " / " << r.atom;
    }
    for (const char* counts : {"1 4294967297", "1 -2", "4294967297 0"}) {
        std::istringstream in(std::string(counts) + "\ntitle\nCl\n");
        int nat = 0, nbo = 0, charge = 0, status = 0;
        bond_list ibond{};
        symbol_list sym;
        read_ctb(nat, nbo, 222, in, ibond, sym, charge, status);
        EXPECT_EQ(nat, -1) << counts;
    }
}

TEST(Fields, IntegersAreReadAsIntegersOverTheirWholeRange) {
    // Every whole number of 64 bits is read exactly, by digits; anything else is no integer field.
    struct row {
        const char* text;
        bool read;
        long value;
    };
    const row rows[] = {
        {"9223372036854775807", true, 9223372036854775807L}, // rounds up to 2^63 by way of a double
        {"-9223372036854775808", true, -9223372036854775807L - 1},
        {"9007199254740993", true, 9007199254740993L}, // 2^53 + 1: no double holds it
        {"+12", true, 12},
        {"-0", true, 0},
        {"9223372036854775808", false, 0},
        {"-9223372036854775809", false, 0},
        {"1e3", false, 0},
        {"12a", false, 0},
        {"", false, 0},
    };
    for (const row& r : rows) {
        long v = 0;
        EXPECT_EQ(parse_int(r.text, v), r.read) << r.text;
        if (r.read) {
            EXPECT_EQ(v, r.value) << r.text;
        }
        long w = 0;
        EXPECT_EQ(whole_number(std::string("  ") + r.text, w), r.read) << r.text;
        if (r.read) {
            EXPECT_EQ(w, r.value) << r.text;
        }
    }
}

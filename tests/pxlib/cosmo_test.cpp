// Tests of the COSMO result readers of the dielectric estimate, the ccf reader, the ESP charge fit
// and the estimate itself (mode 16).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "pxlib/cosmo.hpp"
#include "pxlib/file_readers.hpp"
#include "pxlib/px_perception.hpp"
#include "pxlib/stages.hpp"
#include "pxlib/stop.hpp"
#include "pxlib/text.hpp"

#include "fixture_files.hpp"

using namespace qx::px;
namespace fs = std::filesystem;

namespace {

const std::string fixtures = std::string(QX_SOURCE_DIR) + "/tests/data/pxread/";
constexpr double bohr = 0.529177249;

struct temp_dir {
    fs::path dir;
    temp_dir() {
        static int n = 0;
        dir = fs::temp_directory_path() /
              ("qx_pxcosmo_" + std::to_string(::getpid()) + "_" + std::to_string(n++));
        fs::create_directories(dir);
    }
    ~temp_dir() { fs::remove_all(dir); }
    std::string write(const std::string& name, const std::string& text) const {
        std::ofstream(dir / name) << text;
        return (dir / name).string();
    }
};

// The driver's reading state: a placeholder molecule 1, the file's molecule as molecule 2.
void fresh_record() {
    reset_call_records(99);
    open_scratch_channel();
    cosmo = cosmo_record{};
    cosmo.lastat[1] = 1;
}

bool said(const std::string& text) {
    for (const auto& l : scratch_lines())
        if (l.find(text) != std::string::npos) return true;
    return false;
}

int count_said(const std::string& text) {
    int n = 0;
    for (const auto& l : scratch_lines())
        if (l.find(text) != std::string::npos) ++n;
    return n;
}

std::string ask(const std::string& input, int mode) {
    std::vector<char> out(result_capacity, '\0');
    px_fwrapper(input.c_str(), static_cast<int>(input.size()), out.data(), result_capacity, mode);
    return out.data();
}

// An energy line in the layout of the result files: label, "=", the value in columns 38-54.
std::string energy_line(const std::string& label, double v) {
    char b[120];
    std::snprintf(b, sizeof b, "%-37s%17.10f\n", label.c_str(), v);
    return b;
}

// A suite .cosmo file: BIOSYM atoms (Angstrom) and segments (atom, x, y, z in bohr, charge, area,
// potential) in the order given.
struct seg_line {
    int atom;
    double x, y, z, q, a, pot;
};
std::string cosmo_text(const std::vector<std::pair<std::string, std::array<double, 3>>>& atoms,
                       const std::vector<seg_line>& segs, const std::string& extra = "") {
    std::ostringstream s;
    s << "$info\n$cosmo_data\n  volume=      150.00  A**3\n" << extra;
    s << "$coord_rad\n#atom x y z element radius\n";
    int k = 0;
    for (const auto& [e, p] : atoms)
        s << ++k << " " << p[0] / bohr << " " << p[1] / bohr << " " << p[2] / bohr << " " << e << " 2.0\n";
    s << "$coord_car\n!BIOSYM archive 3\nPBC=OFF\ncoordinates\n!DATE\n";
    k = 0;
    for (const auto& [e, p] : atoms) {
        char b[200];
        std::snprintf(b, sizeof b, "%-5s%15.9f%15.9f%15.9f%21s%-2s\n", (e + std::to_string(++k)).c_str(),
                      p[0], p[1], p[2], "", e.c_str());
        s << b;
    }
    s << "end\nend\n$screening_charge\n  cosmo      =    -0.000000\n$cosmo_energy\n";
    s << energy_line("  Total energy [a.u.]            =", -100.0);
    s << energy_line("  Total energy + OC corr. [a.u.]  =", -100.0);
    s << energy_line("  Diel. energy + OC corr. [a.u.]  =", -0.01);
    s << "$segment_information\n# n atom position (X, Y, Z) charge area charge/area potential\n#\n#\n";
    k = 0;
    for (const seg_line& g : segs) {
        char b[300];
        std::snprintf(b, sizeof b, "%5d%5d %.17g %.17g %.17g %.17g %.17g %.17g %.17g\n", ++k, g.atom,
                      g.x / bohr, g.y / bohr, g.z / bohr, g.q, g.a, g.q / g.a, g.pot);
        s << b;
    }
    return s.str();
}

// The driver's three readers and the fit, in its order, on one file as molecule 2.
void read_and_fit(std::istream& in, const std::string& name, double& sigm2, int& status, int& ierr) {
    int layout = 0;
    double e = 0, v = 0;
    read_data_px(in, 2, layout, e, v);
    read_mol_px(in, 2, layout, name, iout_scratch);
    read_seg_px(in, 2, layout, status, iout_scratch);
    espd(sigm2, iout_scratch, ierr, 2);
}

} // namespace

TEST(CosmoReaders, EnergyAndVolume) {
    const double b3 = bohr * bohr * bohr;
    struct row {
        const char* what;
        std::string text;
        double energy, volume;
        int layout;
    };
    const row rows[] = {
        {"corrected energy on its line",
         "  volume=      150.00  A**3\n" + energy_line("  Total energy + OC corr. [a.u.]  =", -100.0),
         -62751.0, 150.0, 0},
        {"volume in bohr^3",
         "  volume=      150.00\n" + energy_line("  Total energy + OC corr. [a.u.]  =", -100.0), -62751.0,
         150.0 * b3, 0},
        {"value on the next line",
         "  Total energy + OC corr. [a.u.]\n" + std::string(47, ' ') + "    -100.0000000000\n", -62751.0,
         -1.0, 0},
        // a file with only the corrected and the plain total energy: twice the one minus the other
        {"corrected and plain total",
         energy_line("  Total energy corrected [a.u.]  =", -100.5) +
             energy_line("  Total energy [a.u.]            =", -100.0),
         627.51 * (2 * -100.5 + 100.0), -1.0, 0},
        {"no energy at all", "  volume=   10.0 A**3\n", 0.0, 10.0, 0},
        // The search for the corrected energy stops at a segment header written with a blank, not at
        // one written with an underscore.
        {"corrected energy after a segment header with a blank",
         energy_line("  Total energy corrected [a.u.]  =", -100.5) +
             energy_line("  Total energy [a.u.]            =", -100.0) + "$segment information\n" +
             energy_line("  Total energy + OC corr. [a.u.]  =", -99.0),
         627.51 * (2 * -100.5 + 100.0), -1.0, 0},
        {"corrected energy after a segment header with an underscore",
         energy_line("  Total energy corrected [a.u.]  =", -100.5) +
             energy_line("  Total energy [a.u.]            =", -100.0) + "$segment_information\n" +
             energy_line("  Total energy + OC corr. [a.u.]  =", -99.0),
         627.51 * -99.0, -1.0, 0},
        // energy in electron volts, then the area and volume lines after one skipped line
        {"alternative layout",
         " ATOMIC DATA\n" + pad_to(" TOTAL ENERGY", 35) + "      -2.00000\nskipped\n" + std::string(35, ' ') +
             "        80.00\n" + std::string(35, ' ') + "        95.50\n",
         23.06 * -2.0, 95.5, 1},
    };
    for (const row& r : rows) {
        std::istringstream in(r.text);
        int layout = 0;
        double e = 0.0, v = -1.0;
        read_data_px(in, 2, layout, e, v);
        EXPECT_EQ(layout, r.layout) << r.what;
        EXPECT_NEAR(e, r.energy, 1e-6) << r.what;
        EXPECT_NEAR(v, r.volume, 1e-9) << r.what;
    }
}

TEST(CosmoReaders, AtomsSegmentsAndTheirOrder) {
    // Two atoms 3.5 A apart are both isolated; at 2.9 A neither is. The lower-case cl is chlorine.
    for (double d : {3.5, 2.9}) {
        fresh_record();
        std::istringstream in(
            cosmo_text({{"C", {0, 0, 0}}, {"cl", {d, 0, 0}}}, {{1, 0, 0, 2, -0.1, 1.0, 0.1}}));
        read_mol_px(in, 2, 0, "two.cosmo", iout_scratch);
        EXPECT_EQ(cosmo.lastat[2], 3);
        EXPECT_EQ(cosmo.cosian[2], 6);
        EXPECT_EQ(cosmo.cosian[3], 17);
        EXPECT_EQ(count_said(" is isolated"), d > 3 ? 2 : 0) << d;
        if (d > 3) {
            EXPECT_TRUE(said(" warning: Atom   2 of two.cosmo is isolated"));
        }
    }
    // A file without its atom section: the message names the first slot, framed by two empty lines
    // on each side, and leaves the molecule's last slot unset.
    fresh_record();
    std::istringstream none("$cosmo\n  epsilon=infinity\n$end\n");
    read_mol_px(none, 2, 0, "none.cosmo", iout_scratch);
    EXPECT_EQ(cosmo.lastat[2], 0);
    const std::vector<std::string> block = {"", "", " Error: No atoms found for molecule   2", "", ""};
    EXPECT_EQ(scratch_lines(), block);

    // Segments listed in atom order 1, 2, 1, 2: regrouped to atom 1, atom 1, atom 2, atom 2, each
    // atom's first segment first; coordinates back in Angstrom.
    fresh_record();
    const std::vector<seg_line> segs = {{1, -1.0, 0, 0, -0.1, 1.0, 11},
                                        {2, 2.0, 0, 0, 0.2, 2.0, 21},
                                        {1, -1.5, 0, 0, -0.3, 3.0, 12},
                                        {2, 2.5, 0, 0, 0.4, 4.0, 22}};
    std::istringstream in(cosmo_text({{"O", {0, 0, 0}}, {"H", {0.96, 0, 0}}}, segs));
    read_mol_px(in, 2, 0, "x.cosmo", iout_scratch);
    int status = 0;
    read_seg_px(in, 2, 0, status, iout_scratch);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(cosmo.nsegat[2], 2);
    EXPECT_EQ(cosmo.nsegat[3], 4);
    const double pot[5] = {0, 11, 12, 21, 22};
    const double x[5] = {0, -1.0, -1.5, 2.0, 2.5};
    for (int s = 1; s <= 4; ++s) {
        EXPECT_DOUBLE_EQ(cosmo.cosseg[s][7], pot[s]) << s;
        EXPECT_NEAR(cosmo.cosseg[s][1], x[s], 1e-12) << s;
    }

    // Three atoms listed 1, 2, 3, 1, 3: the ordered blocks of atoms 2 and 3 move up past atom 1's late
    // segment, and each late segment lands after its atom's ordered ones.
    fresh_record();
    const std::vector<seg_line> three = {{1, -1.0, 0, 0, -0.1, 1.0, 11},
                                         {2, 2.0, 0, 0, 0.2, 1.0, 21},
                                         {3, 0, 2.0, 0, 0.3, 1.0, 31},
                                         {1, -1.5, 0, 0, -0.1, 1.0, 12},
                                         {3, 0, 2.5, 0, 0.3, 1.0, 32}};
    std::istringstream in3(cosmo_text({{"O", {0, 0, 0}}, {"H", {0.96, 0, 0}}, {"H", {0, 0.96, 0}}}, three));
    read_mol_px(in3, 2, 0, "x.cosmo", iout_scratch);
    read_seg_px(in3, 2, 0, status, iout_scratch);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(cosmo.nsegat[2], 2);
    EXPECT_EQ(cosmo.nsegat[3], 3);
    EXPECT_EQ(cosmo.nsegat[4], 5);
    const double pot3[6] = {0, 11, 12, 21, 31, 32};
    for (int s = 1; s <= 5; ++s)
        EXPECT_DOUBLE_EQ(cosmo.cosseg[s][7], pot3[s]) << s;
    // the atom of each slot as read stays in file order
    const int atom3[6] = {0, 2, 3, 4, 2, 4};
    for (int s = 1; s <= 5; ++s)
        EXPECT_EQ(cosmo.isegat[s], atom3[s]) << s;

    // The alternative layout: segments right after the header line, three integers before the reals,
    // coordinates taken as they stand.
    fresh_record();
    cosmo.lastat[2] = 3;
    cosmo.cosian[2] = 8;
    cosmo.cosian[3] = 1;
    cosmo.cosxyz[3][1] = 0.96;
    std::istringstream alt("segments   n atom  (X, Y, Z)  charge area density potential\n"
                           "  1  1  7  -1.0  0.0  0.0  -0.1  1.0  -0.1  11.0\n"
                           "  2  2  7   2.0  0.0  0.0   0.2  1.0   0.2  21.0\n");
    read_seg_px(alt, 2, 1, status, iout_scratch);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(cosmo.nsegat[2], 1);
    EXPECT_EQ(cosmo.nsegat[3], 2);
    EXPECT_DOUBLE_EQ(cosmo.cosseg[1][1], -1.0);
    EXPECT_DOUBLE_EQ(cosmo.cosseg[2][1], 2.0);
    EXPECT_DOUBLE_EQ(cosmo.cosseg[2][7], 21.0);

    // A segment numbered past the molecule but lying at an atom joins that atom.
    fresh_record();
    std::istringstream near(cosmo_text({{"O", {0, 0, 0}}, {"H", {0.96, 0, 0}}},
                                       {{1, -1.0, 0, 0, -0.1, 1.0, 1}, {5, 1.5, 0, 0, 0.1, 1.0, 2}}));
    read_mol_px(near, 2, 0, "x.cosmo", iout_scratch);
    read_seg_px(near, 2, 0, status, iout_scratch);
    EXPECT_EQ(cosmo.isegat[2], 3);
    EXPECT_EQ(cosmo.nsegat[3], 2);
}

TEST(CosmoReaders, Refusals) {
    // Each refusal is the call's error text; the next call of the library answers normally.
    temp_dir d;
    std::vector<seg_line> many;
    for (int i = 0; i < 10001; ++i)
        many.push_back({1 + i % 3, 1.0 + 0.001 * i, 0, 0, -0.01, 0.1, 0.0});
    const std::vector<std::pair<std::string, std::array<double, 3>>> water = {
        {"O", {0, 0, 0}}, {"H", {0.96, 0, 0}}, {"H", {-0.24, 0.93, 0}}};
    std::string unknown = cosmo_text(water, {{1, -1, 0, 0, -0.1, 1, 1}});
    unknown.replace(unknown.find("O \nH"), 2, "Q ");
    struct row {
        std::string name, text, answer;
    };
    const row rows[] = {
        {"many.cosmo", cosmo_text(water, many), "ERROR: Maximum number of segments exceeded !!"},
        {"unknown.cosmo", unknown, "ERROR: Unknown element detected !!"},
        {"none.cosmo", cosmo_text(water, {}), "ERROR: No segments found in COSMO file !!"},
        {"far.cosmo", cosmo_text(water, {{300, -1, 0, 0, -0.1, 1, 1}}),
         "ERROR in routine read_seg_px, ierr= 21"},
    };
    for (const row& r : rows) {
        EXPECT_EQ(ask(d.write(r.name, r.text), 16), r.answer) << r.name;
        EXPECT_EQ(ask("CCO", 8), "C2H6O") << "after " << r.name;
    }
    // Regrouping that needs more than the segment slots is refused as well.
    std::vector<seg_line> late;
    for (int i = 0; i < 6000; ++i)
        late.push_back({i < 2 ? 2 : 1, 0.001 * i, 0, 0, -0.01, 0.1, 0.0});
    EXPECT_EQ(ask(d.write("late.cosmo", cosmo_text(water, late)), 16),
              "ERROR: Memory exceeded during sorting of segments !!");
}

namespace {

// What the ccf reader returns for a file's text in mode -4, from the values given in r.
struct ccf_decoded {
    int nat = 0, nseg = 0;
    arr1<int, maxat> ian{};
    coords xyz{};
    double h1 = 0, h2 = 0, area = 0, charge = 0;
};
ccf_decoded decode_ccf(const std::string& text, ccf_decoded r = {}) {
    std::istringstream in(text);
    read_ccf_px(r.nat, r.nseg, in, -4, r.ian, r.h1, r.h2, r.xyz, maxat, r.area, r.charge);
    return r;
}

} // namespace

TEST(CcfReader, EdgeCases) {
    // The fixtures code the molecule's charge on the first atom's two segments (area 1 each) and
    // coordinates equal to the car file's; the decoded values must match both.
    for (const char* name : {"acetate_anion", "methylammonium_cation", "ethanol", "benzene"}) {
        const auto [nat, nseg, ian, xyz, h1, h2, area, charge] =
            decode_ccf(file_text(fixtures + name + ".ccf"));
        std::ifstream car(fixtures + name + ".car");
        int ncar = 0;
        coords cxyz{};
        symbol_list sym;
        double e1 = 0, e2 = 0;
        int q = 0;
        read_car(ncar, maxat, car, cxyz, sym, e1, e2, q);
        ASSERT_EQ(nat, ncar) << name;
        // (the coded reals carry about five significant digits)
        EXPECT_NEAR(area, 2.0 * nat, 1e-3) << name;
        const int formal = std::string(name).find("anion") != std::string::npos    ? -1
                           : std::string(name).find("cation") != std::string::npos ? 1
                                                                                   : 0;
        EXPECT_NEAR(charge, formal, 1e-4) << name;
        // lines of both parities decode to the same coordinates as the car file
        for (int i = 1; i <= nat; ++i)
            for (int c = 1; c <= 3; ++c)
                EXPECT_NEAR(xyz[i][c], cxyz[i][c], 2e-4) << name << " atom " << i;
    }

    // The segment lines are counted per atom: another total segment count on line 4 changes nothing.
    {
        std::string text = file_text(fixtures + "acetate_anion.ccf");
        std::size_t line4 = 0;
        for (int k = 0; k < 3; ++k)
            line4 = text.find('\n', line4) + 1;
        const ccf_decoded before = decode_ccf(text);
        text[line4 + 2] = '#';
        text[line4 + 3] = '#';
        const ccf_decoded after = decode_ccf(text);
        EXPECT_NE(after.nseg, before.nseg);
        EXPECT_EQ(after.nat, before.nat);
        EXPECT_EQ(after.area, before.area);
        EXPECT_EQ(after.charge, before.charge);
    }

    // Line 4 coding 0 atoms, and 223 atoms (refused when the 223rd line is reached).
    std::ifstream base(fixtures + "ethanol.ccf", std::ios::binary);
    std::string l1, l2, l3;
    std::getline(base, l1);
    std::getline(base, l2);
    std::getline(base, l3);
    for (int n : {0, 223}) {
        std::string t = l1 + "\n" + l2 + "\n" + l3 + "\n";
        t += std::string{static_cast<char>(33 + n / 222), static_cast<char>(33 + n % 222), '!', '!'} + "\n";
        int p = 0;
        for (int i = 0; i < n; ++i) {
            p = 1 - p;
            t += std::string(35, static_cast<char>(33 + p)) + "\n";
        }
        ccf_decoded preset;
        preset.nat = 5;
        preset.area = preset.charge = 7;
        const ccf_decoded r = decode_ccf(t, preset);
        EXPECT_EQ(r.nat, n == 0 ? 0 : -1) << n;
        if (n == 0) {
            EXPECT_EQ(r.area, 0.0);
            EXPECT_EQ(r.charge, 0.0);
        }
    }
}

namespace {

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

} // namespace

TEST(ReaderNumbers, ValuesNoIntegerHoldsMakeTheFileUnreadable) {
    // A ccf header whose second value decodes to about 5.3e39: its integer part (the line parity)
    // fits no integer type; converting it was undefined behaviour.
    const std::string header = "\x08t\nx\n\xc8\x00\x00\x00\x00\n 1 1\n";
    const ccf_decoded h = decode_ccf(header);
    EXPECT_GT(h.h2, 1e39);
    EXPECT_EQ(h.nat, -1);
    // One carbon whose area and charge-density ranges code about 1e54: its segment charge sum
    // (about 1e104) is no integer charge.
    const std::string huge_ccf = std::string("huge\n!!!!!\n!!!!!\n!\"!\"\n") + "\"(\"#\"" +
                                 std::string(15, '"') + std::string(9, '\xff') + std::string(6, '"') + "\n" +
                                 "!!!!\xfe\xfe\n";
    const ccf_decoded c = decode_ccf(huge_ccf);
    ASSERT_EQ(c.nat, 1);
    EXPECT_EQ(c.ian[1], 6);
    EXPECT_LT(c.charge, -1e100);
    // The charges the readers round into the molecule's total charge, each set beyond every
    // integer in a file that is read otherwise; the same files unchanged are accepted.
    temp_dir d;
    const std::string sd = file_text(std::string(QX_SOURCE_DIR) + "/tests/pxinterface/data/ethanol.mol");
    // The SD reader says where the charge stands and what it is.
    const struct {
        const char* name;
        std::string text, unchanged, detail = "";
    } cases[] = {
        {"header.ccf", header, ""},
        {"huge.ccf", huge_ccf, ""},
        {"e.cosmo", replaced(file_text(fixtures + "ethanol.cosmo"), "-0.000000", "1.0e30"),
         file_text(fixtures + "ethanol.cosmo")},
        {"e.mol2", replaced(file_text(fixtures + "ethanol.mol2"), "-0.3953", "1.0e30"),
         file_text(fixtures + "ethanol.mol2")},
        {"e.cos", replaced(file_text(fixtures + "ethanol.cos"), "1.5000   -0.0000", "1.5000   1.0e30"),
         file_text(fixtures + "ethanol.cos")},
        {"e.sdf", replaced(sd, "M  END", "M  END\n> <TOTAL_CHARGE>\n1.0e30\n"),
         replaced(sd, "M  END", "M  END\n> <TOTAL_CHARGE>\n0\n"),
         ": line 12 of " + (d.dir / "e.sdf").string() + ": the total charge \"1.0e30\" is no integer charge"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ask(d.write(c.name, c.text), 11), "ERROR in routine readmol, ierr=  2" + c.detail)
            << c.name;
        if (!c.unchanged.empty()) {
            EXPECT_EQ(ask(d.write(c.name, c.unchanged), 11).size(), 12u) << c.name << " unchanged";
        }
    }
}

// A coordinate that reads as a number but is none a molecule can have ("nan", an exponent beyond any
// double) makes the file unreadable like any other bad field, instead of reaching the bond perception.
// The SD reader says where: the error text goes on with the line and the value.
TEST(ReaderNumbers, CoordinatesThatAreNoFiniteNumberMakeTheFileUnreadable) {
    temp_dir d;
    const std::string sd = file_text(std::string(QX_SOURCE_DIR) + "/tests/pxinterface/data/ethanol.mol");
    const std::string code_2 = "ERROR in routine readmol, ierr=  2";
    const struct {
        const char* name;
        std::string text, detail;
    } cases[] = {
        {"e.sdf", replaced(sd, "   -1.2990   -0.2500", "       nan   -0.2500"),
         ": line 5 of " + (d.dir / "e.sdf").string() + ": x coordinate \"nan\" is not a finite number"},
        {"e2.sdf", replaced(sd, "   -1.2990   -0.2500", "  -1.2e999   -0.2500"),
         ": line 5 of " + (d.dir / "e2.sdf").string() + ": x coordinate \"-1.2e999\" is not a finite number"},
        {"e.mol2", replaced(file_text(fixtures + "ethanol.mol2"), "-0.9535", "1.0e999"), ""},
        {"e.xyz", replaced(file_text(fixtures + "ethanol.xyz"), "-0.95350", "-9.5e999"), ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ask(d.write(c.name, c.text), 11), code_2 + c.detail) << c.name;
    }
}

// The packed Cholesky factor and its solve: a definite matrix solves exactly; a negative pivot falls
// back on the input diagonal and says so, a zero pivot keeps its element.
TEST(EspFit, PackedFactorAndSolve) {
    auto packed = [](std::initializer_list<double> lower) {
        std::vector<double> a = {0.0};
        a.insert(a.end(), lower);
        return a;
    };
    const std::vector<long> ind = {0, 0, 1, 3};
    // A = [[4,2,0],[2,5,1],[0,1,3]], x = (1, -1, 2), b = A x = (2, -1, 5)
    std::vector<double> a = packed({4, 2, 5, 0, 1, 3}), x(4, 0.0);
    int info = 7;
    coscl1_px(a, ind, 3, info);
    EXPECT_EQ(info, 0);
    EXPECT_DOUBLE_EQ(a[1], 0.5); // 1 / sqrt(4)
    coscl2_px(a, ind, x, {0, 2, -1, 5}, 3);
    EXPECT_NEAR(x[1], 1.0, 1e-14);
    EXPECT_NEAR(x[2], -1.0, 1e-14);
    EXPECT_NEAR(x[3], 2.0, 1e-14);
    // [[1,2],[2,1]]: the second pivot 1 - 2^2 < 0 takes the input 1; forward (1, 0 - 2), backward
    // x1 = 1 - 2 (-2) = 5
    a = packed({1, 2, 1});
    coscl1_px(a, ind, 2, info);
    EXPECT_EQ(info, -1);
    EXPECT_EQ(a, packed({1, 2, 1}));
    coscl2_px(a, ind, x, {0, 1, 0}, 2);
    EXPECT_DOUBLE_EQ(x[1], 5.0);
    EXPECT_DOUBLE_EQ(x[2], -2.0);
    // [[1,1],[1,3]] then [[1,1],[1,1]]: the pivot 2 becomes 1/sqrt(2); the pivot 0 leaves the 1 there
    a = packed({1, 1, 3});
    coscl1_px(a, ind, 2, info);
    EXPECT_DOUBLE_EQ(a[3], 1.0 / std::sqrt(2.0));
    a = packed({1, 1, 1});
    coscl1_px(a, ind, 2, info);
    EXPECT_EQ(info, 0);
    EXPECT_EQ(a, packed({1, 1, 1}));
}

TEST(EspFit, ChargesAndDipolesFittedBack) {
    // Segment potentials generated by the fixtures script from chosen charges and dipoles.
    std::map<std::string, std::vector<std::array<double, 4>>> chosen;
    for (const auto& f : rows_of(fixtures + "esp/fitted.tsv"))
        chosen[f[0]].push_back({std::stod(f[2]), std::stod(f[3]), std::stod(f[4]), std::stod(f[5])});
    ASSERT_FALSE(chosen.empty());
    for (const auto& [file, values] : chosen) {
        fresh_record();
        std::ifstream in(fixtures + "esp/" + file);
        int status = 0, ierr = 0;
        double sigm2 = 0;
        read_and_fit(in, file, sigm2, status, ierr);
        ASSERT_EQ(cosmo.lastat[2] - 1, static_cast<int>(values.size())) << file;
        EXPECT_EQ(status + ierr, 0);
        bool no_dipoles = true;
        double qsum = 0;
        for (std::size_t t = 0; t < values.size(); ++t) {
            const auto& fit = cosmo.espfit[2 + static_cast<int>(t)];
            for (int q = 0; q < 4; ++q)
                EXPECT_NEAR(fit[2 + q], values[t][q], 1e-8) << file << " atom " << t + 1 << " value " << q;
            no_dipoles = no_dipoles && values[t][1] == 0 && values[t][2] == 0 && values[t][3] == 0;
            qsum += values[t][0];
        }
        if (no_dipoles) {
            for (std::size_t t = 0; t < values.size(); ++t)
                EXPECT_NEAR(cosmo.espfit[2 + static_cast<int>(t)][1], values[t][0], 1e-8) << file;
            EXPECT_NEAR(anamop2.qesp, qsum, 1e-8) << file;
        }
        EXPECT_FALSE(said("ESPFIT results:"));
    }
}

TEST(EspFit, SingleAtomClosedFormAndPrintout) {
    fresh_record();
    std::vector<seg_line> segs;
    double num = 0, den = 0;
    for (int k = 0; k < 12; ++k) {
        const double x = 1.5 + 0.1 * k, y = 0.3 * (k % 4), z = -0.2 * (k % 3);
        const double a = 0.5 + 0.05 * k, pot = 0.1 * std::sin(k + 1.0);
        segs.push_back({1, x, y, z, -0.01, a, pot});
        // distances from the segment as the reader holds it (bohr in the file, back to Angstrom)
        char b[64];
        double xr[3];
        const double xs[3] = {x, y, z};
        for (int c = 0; c < 3; ++c) {
            std::snprintf(b, sizeof b, "%.17g", xs[c] / bohr);
            xr[c] = std::stod(b) * bohr;
        }
        const double D = std::sqrt(xr[0] * xr[0] + xr[1] * xr[1] + xr[2] * xr[2]);
        num += a * pot / D;
        den += a / (D * D);
    }
    std::istringstream in(cosmo_text({{"Na", {0, 0, 0}}}, segs));
    pxdb.keywords = pad_to(trim_right(pxdb.keywords) + " ESPFIT_P", 800);
    int status = 0, ierr = 0;
    double sigm2 = 0;
    read_and_fit(in, "na.cosmo", sigm2, status, ierr);
    EXPECT_NEAR(cosmo.espfit[2][1], num / den, 1e-12);
    EXPECT_NEAR(anamop2.qesp, num / den, 1e-12);
    EXPECT_EQ(count_said("ESPFIT results:"), 2);
    char line[80];
    std::snprintf(line, sizeof line, "%4d%4d%4d%10.5f", 1, 2, 11, num / den);
    EXPECT_TRUE(said(line)) << line;
}

TEST(EspFit, UniformDensityAveragesToItself) {
    fresh_record();
    std::vector<seg_line> segs;
    double atot = 0;
    for (int k = 0; k < 20; ++k) {
        const double a = 0.2 + 0.03 * k;
        segs.push_back({1 + k % 2, 2.0 * std::cos(k), 2.0 * std::sin(k), 0.1 * k, 0.007 * a, a, 0.01});
        atot += a;
    }
    std::istringstream in(cosmo_text({{"O", {0, 0, 0}}, {"H", {0.96, 0, 0}}}, segs));
    int status = 0, ierr = 0;
    double sigm2 = 0;
    read_and_fit(in, "x.cosmo", sigm2, status, ierr);
    EXPECT_NEAR(sigm2, atot * 0.007 * 0.007, 1e-14);
}

TEST(DielectricEstimate, RigidMoleculesAndAnswers) {
    // Estimates evaluated by the fixtures script from its own |mu|^2, second moment, increments.
    const auto rows = rows_of(fixtures + "esp/estimates.tsv");
    ASSERT_FALSE(rows.empty());
    for (const auto& r : rows) {
        const std::string got = ask(fixtures + "esp/" + r[0], 16);
        ASSERT_EQ(got.substr(0, 8), "ESTMCDC:") << r[0] << ": " << got;
        EXPECT_EQ(got.size(), 16u);
        EXPECT_NEAR(std::stod(got.substr(8)), std::stod(r[1]), 1e-4) << r[0];
    }
    // the same estimate twice: nothing of a call carries over into the next
    const std::string a = ask(fixtures + "esp/acetone.cosmo", 16);
    EXPECT_EQ(ask(fixtures + "esp/acetone.cosmo", 16), a);

    temp_dir d;
    const std::string xyz = d.write("w.xyz", "3\n\nO 0 0 0\nH 0.96 0 0\nH -0.24 0.93 0\n");
    EXPECT_EQ(ask(xyz, 16), "");
    // A name whose file is missing, read from its "0" variant by the molecule reader: the estimate
    // opens the name as given.
    std::ifstream src(fixtures + "esp/water.cosmo");
    std::stringstream t;
    t << src.rdbuf();
    d.write("w0.cosmo", t.str());
    EXPECT_EQ(ask((d.dir / "w.cosmo").string(), 16), "ERROR opening input file!");
    EXPECT_EQ(ask((d.dir / "nothere.cosmo").string(), 16), "ERROR in routine readmol, ierr=  1");
}

namespace {

// A chain of four carbons without hydrogens, C2-C3 along z: C1 anti to C4 to start with, so a
// turn of the C2-C3 bond by 120 degrees puts C4 at a known place on its circle about z.
struct chain {
    molecule m;
    std::array<std::array<double, 3>, 5> r{};
    std::array<double, 5> q{};
    double shift = 0.0; // added to every coordinate
    bool ring = false;  // close C4-C1 (the rotatable mark then lies in a ring)
    std::string keywords;

    chain() {
        r[1] = {-1.4, 0.0, -0.5};
        r[2] = {0.0, 0.0, 0.0};
        r[3] = {0.0, 0.0, 1.5};
        r[4] = {1.4, 0.0, 2.0};
    }
    // C4 after k turns of +120 degrees about the axis from C2 to C3.
    std::array<double, 3> c4_turned(int k) const {
        const double a = 2.0 * M_PI / 3.0 * k;
        return {1.4 * std::cos(a), 1.4 * std::sin(a), 2.0};
    }
    double mu2(const std::array<double, 3>& r4, double q1, double q4) const {
        double s = 0;
        for (int c = 0; c < 3; ++c) {
            const double mu = q1 * r[1][static_cast<std::size_t>(c)] + q4 * r4[static_cast<std::size_t>(c)];
            s += mu * mu;
        }
        return s;
    }
    // The estimate and the mean squared dipole behind it (the estimate is linear in it).
    std::pair<double, double> run(double qesp) {
        reset_call_records(99);
        pxdb.keywords = pad_to(keywords, 800);
        m = molecule{};
        m.nat = 4;
        for (int i = 1; i <= 4; ++i)
            m.ian[i] = 6;
        m.nbo = ring ? 4 : 3;
        for (int k = 1; k <= m.nbo; ++k)
            m.ibond[k] = {0, k, k % 4 + 1, 1};
        m.add_bond_neighbours(m.nbo);
        st.irotb = {};
        st.irotb[2] = 1;
        cosmo.lastat[1] = 0;
        for (int i = 1; i <= 4; ++i) {
            for (int c = 1; c <= 3; ++c)
                cosmo.cosxyz[i][c] = r[static_cast<std::size_t>(i)][static_cast<std::size_t>(c - 1)] + shift;
            cosmo.espfit[i] = {};
            cosmo.espfit[i][2] = q[static_cast<std::size_t>(i)];
        }
        anamop2.qesp = qesp;
        descriptor_values d;
        d.nringbonds = ring ? 4 : 0;
        const double sigm2 = 40.0;
        open_scratch_channel();
        const double eps = estmcdc(iout_scratch, m, d, sigm2);
        int nd = 0;
        const double V = volume_estimate(m, d.nringbonds, sigm2, nd);
        const double rm = molar_refraction(m, d.nringbonds, d.nconjb, iout_scratch);
        const double n_term = (2.0 * rm + V) / (V - rm);
        return {eps, (eps - n_term) * (V / 0.6023) / 2150.0};
    }
};

} // namespace

// The conformer walk: the mean squared dipole lies strictly between that of the anti start (the
// largest) and that of the two turned conformers (equal by symmetry), with the fixed acceptance
// table and with the default rule, and repeats; a rotatable mark inside a ring turns nothing.
TEST(DielectricEstimate, RotorWalk) {
    chain c;
    c.q = {0, 0.3, 0, 0, -0.3};
    const double anti = c.mu2(c.r[4], 0.3, -0.3);
    const double turned = c.mu2(c.c4_turned(1), 0.3, -0.3);
    ASSERT_NEAR(turned, c.mu2(c.c4_turned(2), 0.3, -0.3), 1e-12);
    ASSERT_GT(anti, turned + 0.1);
    for (const char* kw : {"", "ESTMCDCFIX"}) {
        c.keywords = kw;
        const auto [eps, w] = c.run(0.0);
        EXPECT_GT(w, turned + 1e-6) << kw;
        EXPECT_LT(w, anti - 1e-6) << kw;
        EXPECT_EQ(c.run(0.0).first, eps) << kw;
    }
    c.keywords = "";
    c.ring = true;
    EXPECT_NEAR(c.run(0.0).second, anti, 1e-9);
}

// The charge correction takes the net charge off the atoms that carry its sign, weighted by their
// distance from the charge centre: with C1 the only positive atom (+1.2 of a net +1) it keeps
// +0.2 against C4's -0.2, and the neutral result no longer depends on where the origin lies.
TEST(DielectricEstimate, ChargeCorrection) {
    chain c;
    c.ring = true; // rigid: the estimate is that of the input conformer
    c.q = {0, 1.2, 0, 0, -0.2};
    EXPECT_EQ(c.run(1.0).first, 15.0); // charged, no CEPSION
    c.keywords = "CEPSION";
    const auto [eps, w] = c.run(1.0);
    EXPECT_NEAR(w, c.mu2(c.r[4], 0.2, -0.2), 1e-9);
    bool centre = false;
    for (const auto& l : scratch_lines())
        if (l.find("CEPSION icmax") != std::string::npos && l.find(" 1 ") != std::string::npos) centre = true;
    EXPECT_TRUE(centre);
    c.shift = 7.5;
    EXPECT_NEAR(c.run(1.0).first, eps, 1e-9);
    // two positive atoms share the correction by their distance from the centre: still neutral
    c.shift = 0.0;
    c.q = {0, 0.9, 0.4, 0, -0.3};
    c.keywords = "CEPSION=3";
    const double a = c.run(1.0).first;
    c.shift = -4.0;
    EXPECT_NEAR(c.run(1.0).first, a, 1e-9);
}

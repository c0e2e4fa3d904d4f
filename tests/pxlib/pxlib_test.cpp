// Unit tests of the perception library below the JNI layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "pxlib/elements.hpp"
#include "pxlib/px_perception.hpp"
#include "pxlib/readers.hpp"
#include "pxlib/readmol.hpp"
#include "pxlib/text.hpp"

using namespace qx::px;

namespace {

const std::string data_dir = std::string(QX_SOURCE_DIR) + "/tests/pxinterface/data/";

// One molecule read and perceived as the driver does it.
molecule perceive(const std::string& request) {
    reset_call_records(99);
    molecule m;
    double rad[nelem + 1] = {};
    bondi_init(rad, nelem);
    readmol(nelem, pad_to(request, 300), std::string(200, '\0'), m, rad, iout_scratch);
    return m;
}

std::string call(const std::string& input, int mode) {
    std::vector<char> buf(result_capacity, '\0');
    px_fwrapper(input.c_str(), static_cast<int>(input.size()), buf.data(), result_capacity, mode);
    return buf.data();
}

int bond_between(const molecule& m, int a, int b) {
    for (int k = 1; k <= m.nbo; ++k)
        if ((m.ibond[k][1] == a && m.ibond[k][2] == b) || (m.ibond[k][1] == b && m.ibond[k][2] == a))
            return k;
    return 0;
}

// CIP priority key for simple centres: the atomic number, then the sorted atomic numbers of the
// neighbour's own neighbours (hydrogens included, double bonds counted twice).
std::vector<int> cip_key(const molecule& m, int centre, int x) {
    std::vector<int> key{m.ian[x]}, sub;
    for (int s = 1; s <= std::min(m.ncon[x], 6); ++s) {
        int y = m.icon[x][s];
        if (y == centre) continue;
        for (int o = 0; o < std::abs(m.ibond[m.ibcon[x][s]][3]); ++o)
            sub.push_back(m.ian[y]);
    }
    for (int h = 0; h < m.nhyd[x]; ++h)
        sub.push_back(1);
    std::sort(sub.rbegin(), sub.rend());
    key.insert(key.end(), sub.begin(), sub.end());
    return key;
}

// R/S from the parity and the stored neighbour order: sort the heavy neighbours by priority with
// adjacent exchanges; R when the exchange count plus the parity is even (no geometry).
char descriptor(const molecule& m, int j) {
    std::vector<std::vector<int>> keys;
    for (int s = 1; s <= m.ncon[j]; ++s)
        keys.push_back(cip_key(m, j, m.icon[j][s]));
    int exchanges = 0;
    for (bool again = true; again;) {
        again = false;
        for (std::size_t s = 0; s + 1 < keys.size(); ++s)
            if (keys[s] < keys[s + 1]) {
                std::swap(keys[s], keys[s + 1]);
                ++exchanges;
                again = true;
            }
    }
    return (exchanges + m.iatpar[j]) % 2 == 0 ? 'R' : 'S';
}

} // namespace

TEST(ElementTables, SymbolsRadiiAndOrder) {
    std::string sym = "C ";
    int z = 0;
    atomic_number_symbol(sym, z, 'n');
    EXPECT_EQ(z, -1);
    sym = "c ";
    atomic_number_symbol(sym, z, 'n');
    EXPECT_EQ(z, 6);
    sym = "xx";
    z = 110;
    atomic_number_symbol(sym, z, 's');
    EXPECT_EQ(z, -1);
    EXPECT_EQ(sym, "xx");
    z = 17;
    atomic_number_symbol(sym, z, 's');
    EXPECT_EQ(sym, "cl");

    double rad[nelem + 1], crad[nelem + 1];
    bondi_init(rad, nelem);
    cosmorad_init(crad, 0);
    EXPECT_DOUBLE_EQ(rad[6], 1.7);
    EXPECT_DOUBLE_EQ(rad[35], 1.85);
    EXPECT_DOUBLE_EQ(rad[80], 2.0);
    EXPECT_DOUBLE_EQ(crad[6], 2.0);
    EXPECT_DOUBLE_EQ(crad[26], 2.22);

    int order[nsym + 1];
    iordel_init(order, 0);
    EXPECT_EQ(std::vector<int>(order + 1, order + 13),
              (std::vector<int>{6, 1, 89, 47, 13, 95, 18, 33, 85, 79, 5, 56}));
    EXPECT_EQ(std::vector<int>(order + 93, order + 99), (std::vector<int>{74, 54, 39, 70, 30, 40}));
    EXPECT_DOUBLE_EQ(atomic_mass(6), 12.01078);
    EXPECT_EQ(elemnt()[103], "++");
    EXPECT_EQ(elem.elemsymu[17], "CL");

    mbo_table mbo;
    mbo_init(mbo, nelem);
    EXPECT_EQ(mbo(4, 7), 5);
    EXPECT_EQ(mbo(2, 7), -3);
    EXPECT_EQ(mbo(6, 16), 6);
    EXPECT_EQ(mbo(1, 26), 0);
}

TEST(ElementTables, SymbolTablesAndElementCounts) {
    EXPECT_EQ(elem.elemsym[1], "H ");
    EXPECT_EQ(elem.elemsym[2], "He");
    EXPECT_EQ(elem.elemsymu[2], "HE");
    EXPECT_EQ(elem.elemsym[98], "Cf");
    // the .cosmo reader's table: the upper-case symbols, then the nine pseudo-elements
    EXPECT_EQ(elemnt()[98], "CF");
    EXPECT_EQ(std::vector<std::string>(elemnt().begin() + 99, elemnt().begin() + 108),
              (std::vector<std::string>{"XX", "FM", "MD", "CB", "++", " +", "--", " -", "TV"}));
    // the converter reaches meitnerium; another direction changes nothing
    std::string sym = "mt";
    int z = 0;
    atomic_number_symbol(sym, z, 'n');
    EXPECT_EQ(z, 109);
    sym = "c ";
    z = 42;
    atomic_number_symbol(sym, z, 'x');
    EXPECT_EQ(sym, "c ");
    EXPECT_EQ(z, 42);

    // the ends of the radius ranges
    double rad[nelem + 1], crad[nelem + 1];
    bondi_init(rad, nelem);
    cosmorad_init(crad, 0);
    const std::pair<int, double> bond_radii[] = {{17, 1.75}, {18, 1.9},  {32, 2.25}, {51, 1.9},
                                                 {52, 1.98}, {53, 1.98}, {54, 2.0},  {107, 2.0}};
    for (const auto& [zz, r] : bond_radii)
        EXPECT_DOUBLE_EQ(rad[zz], r) << zz;
    const std::pair<int, double> cosmo_radii[] = {{1, 1.3},   {17, 2.05}, {18, 2.22},
                                                  {30, 1.63}, {82, 2.36}, {107, 2.22}};
    for (const auto& [zz, r] : cosmo_radii)
        EXPECT_DOUBLE_EQ(crad[zz], r) << zz;

    // per-element counts of the accepted molecule: slot 1 the folded hydrogens, and no count left
    // over from the molecule before
    ASSERT_EQ(perceive("smi:ClCCl").ierr, 0);
    EXPECT_EQ(elem.nelcnt[17], 2);
    molecule m = perceive("smi:CCO");
    ASSERT_EQ(m.ierr, 0);
    EXPECT_EQ(elem.nelcnt[1], m.nhtot);
    EXPECT_EQ(elem.nelcnt[1], 6);
    EXPECT_EQ(elem.nelcnt[6], 2);
    EXPECT_EQ(elem.nelcnt[8], 1);
    EXPECT_EQ(elem.nelcnt[17], 0);
}

TEST(TextRoutines, FixedLengthCopies) {
    char buf[8] = {};
    f2c_string("abcdef", buf, 3);
    EXPECT_STREQ(buf, "abc");
    f2c_string("xyz", buf, 0);
    EXPECT_STREQ(buf, "abc");
    std::string t = "ab=  cd";
    rm_blanks(t, 7);
    EXPECT_EQ(t, "ab=cd  ");
    std::string u = "name=\"Keep\" x=val y\tz";
    upcase(u, 100, static_cast<int>(u.size()));
    EXPECT_EQ(u, "NAME=\"Keep\" X=val Y Z");
}

TEST(TextLayer, BuildInfoCheckAndCharge) {
    EXPECT_EQ(call("empty", 0), "build-version:         4111");
    EXPECT_EQ(call("CCO", 4), "OK");
    EXPECT_EQ(call("C.C", 4), "ERROR in routine readmol, ierr= 16");
    EXPECT_EQ(call("CC(=O)[O-]", 9), " -1");
    EXPECT_EQ(call("C.C", 9), " 99"); // the charge mode answers even for a refused molecule
    // The request ends at its first run of three blanks: the refused C.C after it is never read.
    EXPECT_EQ(call("CCO   C.C", 4), "OK");
    EXPECT_EQ(call("CCO   C.C", 8), "C2H6O");
    // A field left all blank reaches the caller as an empty text: an estimate asked of a file that is
    // no .cosmo result.
    EXPECT_EQ(call(data_dir + "naphthalene.mol", 16), "");
    // Text after the first zero byte is ignored.
    std::vector<char> buf(result_capacity, '\0');
    const char input[] = "CCO\0.C";
    px_fwrapper(input, 6, buf.data(), result_capacity, 4);
    EXPECT_STREQ(buf.data(), "OK");
    // A small result buffer still ends with its zero byte.
    char small[6];
    std::memset(small, 0, sizeof small);
    px_fwrapper("empty", 5, small, sizeof small, 0);
    EXPECT_STREQ(small, "build");
}

// More atoms handed in than the record holds: refused before anything is read, the charge field
// untouched.
TEST(TextLayer, TooManySuppliedAtoms) {
    perception_request r;
    r.nat = maxat + 1;
    r.mode = 17;
    r.result = std::string(100, ' ');
    px_perception(r);
    EXPECT_EQ(r.ierr, 1);
    EXPECT_EQ(trim_right(r.errtext), "ERROR too many atoms (maxat= 222)in routine readmol, ierr=  1");
    EXPECT_EQ(r.result, std::string(100, ' '));
}

// The console entry prints the result text as it stands, with no line end of its own, and ends with 0;
// without a request and a mode it shows its usage and the build information.
namespace {
// The console entry's output with args after its name (a shell line); status as pclose gives it.
std::string console_run(const std::string& args, int& status) {
    std::string out;
    FILE* p = ::popen((std::string(PX_CWRAPPER) + args).c_str(), "r");
    char buf[256];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
        out.append(buf, n);
    status = ::pclose(p);
    return out;
}
} // namespace

TEST(TextLayer, ConsoleEntry) {
    auto run = console_run;
    int status = -1;
    EXPECT_EQ(run("", status), "\nUSAGE: px_cwrapper filename/SMILES mode\nbuild-version:         4111");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(run(" CCO", status), "\nUSAGE: px_cwrapper filename/SMILES mode\nbuild-version:         4111");
    EXPECT_EQ(run(" 'CC(=O)[O-]' 8", status), "C2H3O2");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(run(" C.C 4", status), "ERROR in routine readmol, ierr= 16");
    EXPECT_EQ(status, 0);
}

// The mode word is read as atoi reads it (digits after a sign, the rest ignored, no digits mode 0), but a
// mode that no int holds is refused with its value instead of wrapping into another mode.
TEST(TextLayer, ConsoleEntryModes) {
    auto run = [](const std::string& mode, int& status) {
        return console_run(" 'CC(=O)[O-]' '" + mode + "' 2>&1", status);
    };
    struct row {
        std::string mode, output;
        int exit;
    };
    const std::vector<row> rows = {
        {"8x", "C2H3O2", 0},
        {" +8", "C2H3O2", 0},
        {"abc", "build-version:         4111", 0},
        {"4294967304", "mode \"4294967304\" is outside -2147483648 <= mode <= 2147483647", 1},
        {"-99999999999999999999", "mode \"-99999999999999999999\" is outside", 1},
    };
    for (const row& r : rows) {
        int status = -1;
        const std::string out = run(r.mode, status);
        EXPECT_NE(out.find(r.output), std::string::npos) << r.mode << ": " << out;
        ASSERT_TRUE(WIFEXITED(status)) << r.mode;
        EXPECT_EQ(WEXITSTATUS(status), r.exit) << r.mode;
    }
}

TEST(SmilesReader, AromaticRingsAndRingOrders) {
    molecule b = perceive("smi:c1ccccc1");
    ASSERT_EQ(b.ierr, 0);
    EXPECT_EQ(general.nKekule, 2);
    for (int k = 1; k <= 6; ++k) {
        EXPECT_LT(b.ibond[k][3], 0) << "ring bond " << k << " varies between the two structures";
        EXPECT_DOUBLE_EQ(general.bofrac[k], 1.5);
        // three connections less the product of the two averaged ring orders
        EXPECT_DOUBLE_EQ(general.hybf[k], 9.0 - 1.5 * 1.5) << "carbon " << k;
    }
    EXPECT_EQ(b.nat, 12);
    EXPECT_EQ(b.nhtot, 6);
    EXPECT_EQ(elem.nelcnt[6], 6);

    molecule c = perceive("smi:C=1CCCCC1");
    ASSERT_EQ(c.ierr, 0);
    EXPECT_EQ(std::abs(c.ibond[bond_between(c, 1, 6)][3]), 2);
    EXPECT_EQ(general.nKekule, 1);

    molecule n = perceive("smi:CC#N");
    ASSERT_EQ(n.ierr, 0);
    EXPECT_EQ(n.ibond[bond_between(n, 2, 3)][3], 3);
    EXPECT_EQ(n.nhyd[1], 3);
    EXPECT_EQ(n.nhyd[3], 0);
}

TEST(SmilesReader, ChargeCleanUp) {
    molecule nitro = perceive("smi:C[N+](=O)[O-]");
    ASSERT_EQ(nitro.ierr, 0);
    EXPECT_EQ(nitro.ibond[bond_between(nitro, 2, 3)][3], 2);
    EXPECT_EQ(nitro.ibond[bond_between(nitro, 2, 4)][3], 2);
    EXPECT_EQ(general.ntotcharge, 0);
    // both written charges cancel in the clean-up: no charge warning is left
    EXPECT_EQ(nitro.iwarn, 0);
    EXPECT_EQ(general.nchgsum, 0);

    molecule ac = perceive("smi:CC(=O)[O-]");
    ASSERT_EQ(ac.ierr, 0);
    EXPECT_EQ(general.nchgsum, -1);
    EXPECT_EQ(general.ntotcharge, -1);
    EXPECT_EQ(general.ichg[2], -1);
    EXPECT_EQ(ac.iwarn, 89);

    // The reader alone: the carboxylate's charge moves to its carbon, which then has two double bonds to
    // oxygen, unless LOCCH keeps charges where they are written; the written total and the warning are
    // the same either way.
    for (const bool locch : {false, true}) {
        reset_call_records(99);
        open_scratch_channel();
        pxdb.keywords = pad_to(locch ? "LOCCH" : "", 800);
        molecule r;
        atom_marks marks{};
        read_smiles(pad_to("smi:CC(=O)[O-]", 300), r, nullptr, marks, iout_scratch);
        ASSERT_EQ(r.ierr, 0) << locch;
        EXPECT_EQ(general.ichg[4], locch ? -1 : 0) << locch;
        EXPECT_EQ(general.ichg[2], locch ? 0 : -1) << locch;
        EXPECT_EQ(r.ibond[bond_between(r, 2, 4)][3], locch ? 1 : 2) << locch;
        EXPECT_EQ(r.ibond[bond_between(r, 2, 3)][3], 2) << locch;
        EXPECT_EQ(general.nchgsum, -1) << locch;
        EXPECT_EQ(r.iwarn, 89) << locch;
    }

    molecule nh4 = perceive("smi:[NH4+]");
    ASSERT_EQ(nh4.ierr, 0);
    EXPECT_EQ(nh4.nhyd[1], 4);
    EXPECT_EQ(general.ntotcharge, 1);
}

TEST(SmilesReader, CisTransCodes) {
    struct {
        const char* smiles;
        int a, b; // the double bond
        int code;
        int iwarn;
    } cases[] = {{"Cl/C=C/Cl", 2, 3, 2, 0},
                 {"Cl/C=C\\Cl", 2, 3, 1, 0},
                 {"ClC=CCl", 2, 3, 3, 0},
                 {"Cl/C=CCl", 2, 3, 0, 13},
                 {"C(/F)=C/F", 1, 3, 1, 0},
                 // a mark at a ring digit belongs to the ring-closure bond (trans- and cis-cyclooctene)
                 {"C1=C/CCCCCC/1", 1, 2, 2, 0},
                 {"C/1=C/CCCCCC1", 1, 2, 1, 0}};
    for (const auto& c : cases) {
        reset_call_records(99);
        molecule m;
        atom_marks marks{};
        read_smiles(pad_to(std::string("smi:") + c.smiles, 300), m, nullptr, marks, iout_scratch);
        ASSERT_EQ(m.ierr, 0) << c.smiles;
        int k = bond_between(m, c.a, c.b);
        EXPECT_EQ(m.ibster[k], c.code) << c.smiles;
        EXPECT_EQ(m.iwarn, c.iwarn) << c.smiles;
    }
}

TEST(SmilesReader, TetrahedralMarksGiveOneConfigurationPerMolecule) {
    // Reference labels: RDKit 2022.09, rdCIPLabeler.AssignCIPLabels on the same SMILES.
    struct {
        const char* smiles;
        int centre;
        char label;
    } cases[] = {
        {"N[C@@H](C)C(=O)O", 2, 'S'},     {"N[C@H](C)C(=O)O", 2, 'R'},    {"C[C@H](N)C(=O)O", 2, 'S'},
        {"[C@@H](N)(C)C(=O)O", 1, 'R'},   {"[C@H](N)(C)C(=O)O", 1, 'S'},  {"OC(=O)[C@@H](N)C", 4, 'S'},
        {"F[C@](Cl)(Br)I", 2, 'S'},       {"F[C@@](Cl)(Br)I", 2, 'R'},    {"[C@](F)(Cl)(Br)I", 1, 'S'},
        {"Br[C@@H](Cl)F", 2, 'R'},        {"[H][C@](Br)(Cl)F", 1, 'R'},   {"F[C@@H]1CCCCC1Cl", 2, 'R'},
        {"C1CC[C@@H](F)C(Cl)C1", 4, 'R'}, {"[C@@H]1(F)CCCCC1Cl", 1, 'R'}, {"C[C@@H]1CCCC[C@H]1C", 2, 'R'},
    };
    for (const auto& c : cases) {
        molecule m = perceive(std::string("smi:") + c.smiles);
        ASSERT_EQ(m.ierr, 0) << c.smiles;
        ASSERT_GT(m.iatpar[c.centre], 0) << c.smiles;
        EXPECT_EQ(descriptor(m, c.centre), c.label) << c.smiles;
    }
}

TEST(SmilesReader, RefusalCodes) {
    struct {
        const char* smiles;
        int ierr;
    } cases[] = {{"C.C", 16},
                 {"[Fe]", 17},
                 {"XYZ", 31},
                 {"C%1CC%1", 20},
                 {"CC(C)(C)(C)(C)(C)C", 20},
                 {"c1ccccc1c", 25},
                 {"[C]", 27},
                 {"FC(F)(F)(F)F", 39},
                 {"[Li+]", 0},
                 {"C[Li]", 0},
                 // Written hydrogens count as neighbours: seven connections of one carbon.
                 {"C[CH4](C)C", 20},
                 {"C(H)(H)(H)(H)(H)(H)(H)", 20},
                 // A second bond between one pair of atoms, by a ring closure or by the polymer link (the
                 // Latin-1 section sign); a link that closes a real ring stays accepted.
                 {"C1C1", 20},
                 {"C%99C%99", 20},
                 {"C12CC12", 20},
                 {"CC\xa7", 20},
                 {"C\xa7"
                  "C\xa7",
                  20},
                 {"CCC\xa7", 0},
                 // A link of an atom to itself: atom 1 marked alone, or one atom marked twice.
                 {"C\xa7"
                  "C",
                  20},
                 {"CS(\xa7\xa7"
                  "C)=O",
                  20},
                 {"C\xa7"
                  "CC\xa7"
                  "C\xa7",
                  0},
                 // A ring digit opened again on an atom that closes rings, and left open.
                 {"c1cnc2c(c1)ccc1cccnc122", 20},
                 {"c1ccc2c(c1)-c1ccccc132", 20},
                 {"c1cnc2c(c1)ccc1cccnc12", 0},
                 {"C1CC12CC2", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(perceive(std::string("smi:") + c.smiles).ierr, c.ierr) << c.smiles;
}

TEST(SmilesReader, TextAfterTheSmilesAndTheLengthLimits) {
    auto read = [](const std::string& request, const std::string& keywords, std::istream* unit = nullptr) {
        reset_call_records(99);
        open_scratch_channel();
        pxdb.keywords = pad_to("ALLOW_ALKALI ALLOW_ZW ALLOW_RARE " + keywords, 800);
        molecule m;
        atom_marks marks{};
        read_smiles(pad_to(request, 300), m, unit, marks, iout_scratch);
        return m;
    };
    auto said = [](const std::string& text) {
        for (const auto& l : scratch_lines())
            if (l.find(text) != std::string::npos) return true;
        return false;
    };
    // The words after the first blank never join the SMILES (the full stop put after them must not
    // read as a second molecule); with USESMINAM they name it, inner blanks joined by "_".
    for (const std::string kw : {"", "USESMINAM"})
        for (const bool from_file : {false, true}) {
            std::istringstream unit("CCO ethyl alcohol\n");
            const molecule m = from_file ? read("ethanol.smi", kw, &unit) : read("smi:CCO ethyl alcohol", kw);
            EXPECT_EQ(m.ierr, 0) << kw << from_file;
            EXPECT_EQ(m.nat, 3) << kw << from_file;
            EXPECT_EQ(m.nbo, 2) << kw << from_file;
            EXPECT_EQ(trim_right(comsdf.sdfname), kw.empty() ? "" : "ethyl_alcohol.") << kw << from_file;
        }
    // 222 atoms fit, the 223rd is refused; text that fills more than 296 of the 300 characters is too
    // long whatever it holds.
    EXPECT_EQ(read("smi:" + std::string(222, 'C'), "").ierr, 0);
    EXPECT_EQ(read("smi:" + std::string(223, 'C'), "").ierr, 21);
    EXPECT_TRUE(said("SKIPPED: molecule too large!"));
    EXPECT_EQ(read("smi:" + std::string(292, 'C'), "").ierr, 21);
    EXPECT_EQ(read("smi:" + std::string(293, 'C'), "").ierr, 20);
    EXPECT_TRUE(said("SKIPPED: SMILES string too long"));
    EXPECT_TRUE(said("SKIPPED: problem reading SMILES"));
    // A SMILES file that holds no line is refused, not read as an empty molecule.
    std::istringstream empty("");
    EXPECT_EQ(read("none.smi", "", &empty).ierr, 20);
}

TEST(SdReader, ExplicitHydrogensAreFolded) {
    // ethanol with explicit hydrogens, 3D (RDKit 2022.09, see tests/pxinterface/expected_answers.tsv)
    molecule m = perceive(data_dir + "ethanol_3d.sdf");
    ASSERT_EQ(m.ierr, 0);
    EXPECT_EQ(m.nat, 9);
    EXPECT_EQ(m.nbo, 8);
    EXPECT_EQ(m.nhyd[1] + m.nhyd[2] + m.nhyd[3], 6);
    EXPECT_EQ(m.ncon[2], 2);
    for (int i = 4; i <= 9; ++i) {
        ASSERT_EQ(m.ian[i], 1);
        int heavy = m.icon[i][1];
        ASSERT_GE(heavy, 1);
        ASSERT_LE(heavy, 3);
        bool found = false;
        for (int s = 6; s > 6 - m.nhyd[heavy]; --s)
            found = found || m.icon[heavy][s] == i;
        EXPECT_TRUE(found) << "hydrogen " << i << " in a top slot of its heavy atom";
    }
    EXPECT_EQ(general.ntotcharge, 0);
}

namespace {

// A scratch file that goes away with the test.
struct scratch_file {
    std::string path;
    explicit scratch_file(const std::string& text)
        : path((std::filesystem::temp_directory_path() /
                ("pxlib_test_" + std::to_string(::getpid()) + "_" + std::to_string(++serial) + ".mol"))
                   .string()) {
        std::ofstream(path) << text;
    }
    ~scratch_file() { std::filesystem::remove(path); }
    static inline int serial = 0;
};

// A one-atom connection table with the given property lines before its end line.
std::string lone_atom_record(const std::string& symbol, const std::string& properties) {
    std::string atom = "    0.0000    0.0000    0.0000 " + symbol + std::string(3 - symbol.size(), ' ') +
                       " 0  0  0  0  0  0  0  0  0  0  0  0\n";
    return "lone atom\n  hand\n\n  1  0  0  0  0  0  0  0  0  0999 V2000\n" + atom + properties + "M  END\n";
}

std::string with_property_line(const std::string& record_file, const std::string& line) {
    std::ifstream in(record_file);
    std::string text, l;
    while (std::getline(in, l))
        text += (l == "M  END" ? line + "\n" : std::string()) + l + "\n";
    return text;
}

} // namespace

TEST(SdReader, LoneAtomsAreReadLikeTheirSmiles) {
    // A lone atom record must give what the SMILES of that atom gives: ions and elements outside the
    // organic subset keep no hydrogens, organic-subset atoms get theirs. The ions' own answers (the
    // bare element, charge +1 / -1) are checked as well, so that both routes cannot be wrong alike.
    struct {
        const char* symbol;
        const char* properties;
        const char* smiles;
        const char* formula;
        const char* charge;
    } cases[] = {
        {"Na", "M  CHG  1   1   1\n", "[Na+]", "Na", "  1"},
        {"Cl", "M  CHG  1   1  -1\n", "[Cl-]", "Cl", " -1"},
        {"Na", "", "[Na]", "Na", "  1"},
        {"C", "", "C", "CH4", "  0"},
        {"O", "", "O", "H2O", "  0"},
        {"Cl", "", "Cl", "HCl", "  0"},
    };
    for (const auto& c : cases) {
        scratch_file f(lone_atom_record(c.symbol, c.properties));
        const std::string what = std::string(c.symbol) + " " + c.properties;
        EXPECT_EQ(call(f.path, 18), c.formula) << what;
        EXPECT_EQ(call(f.path, 19), c.charge) << what;
        for (int mode : {1, 3, 8, 9})
            EXPECT_EQ(call(f.path, mode + 10), call(c.smiles, mode)) << what << " mode " << mode;
    }
}

TEST(SdReader, ChargeLinesOutsideTheRecordAreRefused) {
    // ethanol with one charge line; 2 is the reader's code for an unreadable property line
    struct {
        const char* line;
        int ierr;
    } cases[] = {
        {"M  CHG1500000000   1   1", 2},   // far more entries announced than the line holds
        {"M  CHG  2   3  -1", 2},          // one pair short
        {"M  CHG  1   4294967299  -1", 2}, // no int, not atom 3 by truncation
        {"M  CHG  1   4  -1", 2},          // the record has three atoms
        {"M  CHG  1   0  -1", 2},          {"M  CHG  1   300  -1", 21}, // beyond any molecule record
        {"M  CHG  1   3 2000000000", 2},                                // no charge of a connection table
        {"M  CHG  1   3  -1", 0},                                       // ethoxide
    };
    for (const auto& c : cases) {
        scratch_file f(with_property_line(data_dir + "ethanol.mol", c.line));
        molecule m = perceive(f.path);
        EXPECT_EQ(m.ierr, c.ierr) << c.line;
        if (c.ierr == 0) {
            EXPECT_EQ(general.ntotcharge, -1) << c.line;
        }
    }
}

namespace {

struct sd_atom_line {
    const char* sym;
    double x, y, z;
    int code = 0, parity = 0;
};

// A V2000 record of the given atoms and bonds (first atom, second atom, order), read by the SD
// reader alone; `ipolz` names the element of polymer link markers.
molecule read_record(const std::vector<sd_atom_line>& atoms, const std::vector<std::array<int, 3>>& bonds,
                     const std::string& keywords = "", int ipolz = 0) {
    reset_call_records(99);
    pxdb.keywords = pad_to("ALLOW_ALKALI ALLOW_ZW ALLOW_RARE " + keywords, 800);
    open_scratch_channel();
    std::ostringstream t;
    char buf[128];
    std::snprintf(buf, sizeof buf, "%3zu%3zu  0  0  0  0  0  0  0  0999 V2000\n", atoms.size(), bonds.size());
    t << "record\n  hand\n\n" << buf;
    for (const auto& a : atoms) {
        std::snprintf(buf, sizeof buf, "%10.4f%10.4f%10.4f %-3s 0%3d%3d  0  0  0  0  0  0  0  0  0\n", a.x,
                      a.y, a.z, a.sym, a.code, a.parity);
        t << buf;
    }
    for (const auto& b : bonds) {
        std::snprintf(buf, sizeof buf, "%3d%3d%3d  0\n", b[0], b[1], b[2]);
        t << buf;
    }
    t << "M  END\n";
    std::istringstream in(t.str());
    molecule m;
    m.ipolz = ipolz;
    readsdf("record.mol", m, in, iout_scratch);
    return m;
}

bool said(const std::string& text) {
    for (const auto& l : scratch_lines())
        if (l.find(text) != std::string::npos) return true;
    return false;
}

} // namespace

TEST(SdReader, CompletionOfTheRecord) {
    // Water with its hydrogens written: folded into the oxygen, the first hydrogen in slot 6; the
    // hydrogen bonds stay in the list behind the (no) heavy-atom bonds.
    molecule w =
        read_record({{"O", 0, 0, 0.1}, {"H", 0.96, 0, 0}, {"H", -0.24, 0.93, 0}}, {{1, 2, 1}, {1, 3, 1}});
    ASSERT_EQ(w.ierr, 0);
    EXPECT_EQ(w.nhyd[1], 2);
    EXPECT_EQ(w.icon[1][6], 2);
    EXPECT_EQ(w.icon[1][5], 3);
    EXPECT_EQ(w.ncon[1], 0);
    EXPECT_EQ(w.nhtot, 2);
    EXPECT_EQ(w.nbo, 2);

    // A parity on a flat centre of two neighbours is no stereo definition.
    molecule f =
        read_record({{"C", 0, 0, 0}, {"C", 1.5, 0, 0, 0, 1}, {"C", 3, 0, 0}}, {{1, 2, 1}, {2, 3, 1}});
    EXPECT_EQ(f.ierr, 33);
    EXPECT_TRUE(said("SKIPPED: wrong stereo definition"));

    // Nitromethane written N+ and O-: the opposite charges become the second N=O bond.
    molecule n =
        read_record({{"C", 0, 0, 0.2}, {"N", 1.5, 0, 0, 3}, {"O", 2.1, 1.1, 0}, {"O", 2.1, -1.1, 0, 5}},
                    {{1, 2, 1}, {2, 3, 2}, {2, 4, 1}});
    ASSERT_EQ(n.ierr, 0);
    EXPECT_EQ(n.ibond[3][3], 2);
    EXPECT_EQ(general.ichg[2], 0);
    EXPECT_EQ(general.ichg[4], 0);
    EXPECT_FALSE(said("WARNING: charges in molecule!"));

    // Acetate with the charge on an oxygen: it passes to the carbon over a second C=O bond, unless
    // LOCCH keeps charges where they are written.
    const std::vector<sd_atom_line> acetate = {
        {"C", 0, 0, 0.2}, {"C", 1.5, 0, 0}, {"O", 2.1, 1.1, 0}, {"O", 2.1, -1.1, 0, 5}};
    const std::vector<std::array<int, 3>> acetate_bonds = {{1, 2, 1}, {2, 3, 2}, {2, 4, 1}};
    molecule a = read_record(acetate, acetate_bonds);
    ASSERT_EQ(a.ierr, 0);
    EXPECT_EQ(general.ichg[4], 0);
    EXPECT_EQ(general.ichg[2], -1);
    EXPECT_EQ(a.ibond[3][3], 2);
    EXPECT_TRUE(said("WARNING: charges in molecule!"));
    molecule l = read_record(acetate, acetate_bonds, "LOCCH");
    EXPECT_EQ(general.ichg[4], -1);
    EXPECT_EQ(general.ichg[2], 0);
    EXPECT_EQ(l.ibond[3][3], 1);

    // Cis/trans codes of a double bond from the coordinates (2-butene with its vinyl hydrogens):
    // 2 trans, 1 cis, 1 when every coordinate is 0.
    for (const auto& [y4, z, want] : {std::tuple{-1.2, 0.3, 2}, {1.2, 0.3, 1}, {0.0, 0.0, 1}}) {
        const double s = z == 0.0 ? 0.0 : 1.0;
        molecule b = read_record({{"C", -1.4 * s, 1.2 * s, z},
                                  {"C", -0.67 * s, 0, 0},
                                  {"C", 0.67 * s, 0, 0},
                                  {"C", 1.4 * s, y4, z},
                                  {"H", -1.2 * s, -0.9 * s, 0},
                                  {"H", 1.2 * s, 0.9 * s, 0}},
                                 {{1, 2, 1}, {2, 3, 2}, {3, 4, 1}, {2, 5, 1}, {3, 6, 1}});
        ASSERT_EQ(b.ierr, 0);
        EXPECT_EQ(b.ibster[2], want) << y4 << " " << z;
        EXPECT_EQ(b.ibster[1], 0);
    }

    // Two link markers (here xenon) give one link bond between their partners, behind the kept
    // bonds; one marker alone is refused.
    molecule p = read_record(
        {{"Xe", 0, 0, 0.2}, {"C", 1.5, 0, 0}, {"C", 2.3, 1.2, 0}, {"C", 3.8, 1.2, 0}, {"Xe", 4.6, 0, 0}},
        {{1, 2, 1}, {2, 3, 1}, {3, 4, 1}, {4, 5, 1}}, "", 54);
    ASSERT_EQ(p.ierr, 0);
    EXPECT_EQ(general.lpolymer, 1);
    EXPECT_EQ(p.ibond[3][1], 2);
    EXPECT_EQ(p.ibond[3][2], 4);
    molecule one = read_record({{"Xe", 0, 0, 0.2}, {"C", 1.5, 0, 0}, {"C", 2.3, 1.2, 0}},
                               {{1, 2, 1}, {2, 3, 1}}, "", 54);
    EXPECT_EQ(one.ierr, 61);
    EXPECT_TRUE(said("SKIPPED: number of polymer bonds not equal 2"));
}

namespace {

// Ethanol as a V2000 record of its heavy atoms, an atom line replaced where asked, with data lines.
std::string ethanol_record(const std::string& data, const char* atom3 = nullptr, double z = 0.3) {
    char line[3][96];
    std::snprintf(line[0], sizeof line[0], "%10.4f%10.4f%10.4f C   0  0  0  0  0  0  0  0  0  0  0  0\n", 0.0,
                  0.0, z);
    std::snprintf(line[1], sizeof line[1], "%10.4f%10.4f%10.4f C   0  0  0  0  0  0  0  0  0  0  0  0\n", 1.5,
                  0.0, 0.0);
    std::snprintf(line[2], sizeof line[2], "%10.4f%10.4f%10.4f O   0  0  0  0  0  0  0  0  0  0  0  0\n", 2.1,
                  1.2, 0.0);
    return std::string("ethanol\n  hand\n\n  3  2  0  0  0  0  0  0  0  0999 V2000\n") + line[0] + line[1] +
           (atom3 ? std::string(atom3) + "\n" : std::string(line[2])) +
           "  1  2  1  0\n  2  3  1  0\nM  END\n" + data + "$$$$\n";
}

struct sd_read {
    molecule m;
    std::string name; // the molecule name taken from the data items, trimmed
};

sd_read read_text(const std::string& text, const std::string& keywords, int nsdf = 0) {
    reset_call_records(99);
    pxdb.keywords = pad_to(keywords, 800);
    open_scratch_channel();
    std::istringstream in(text);
    sd_read r;
    r.m.nsdf = nsdf;
    readsdf("ethanol.sdf    is read", r.m, in, iout_scratch);
    r.name = trim_right(comsdf.sdfname);
    return r;
}

bool printed(const std::string& text) {
    for (const auto& l : scratch_lines())
        if (l.find(text) != std::string::npos) return true;
    return false;
}

} // namespace

// The fields of the atom lines, the element list and the data items that name and charge a record.
TEST(SdReader, AtomLinesElementsAndDataItems) {
    struct {
        const char* what;
        std::string text, keywords;
        int ierr, iwarn;
        const char* name;    // the molecule name taken ("" none)
        const char* message; // a line written ("" none)
    } cases[] = {
        {"CAS number named", ethanol_record("> <CAS>\n64-17-5\n\n"), "USENAM=<CAS>", 0, 0, "000064-17-5.",
         ""},
        {"CAS number unfilled", ethanol_record("> <CAS>\n64-17-5\n\n"), "USENAM=<CAS> NOCASFILL", 0, 0,
         "64-17-5.", ""},
        {"CAS number with 00 in the middle", ethanol_record("> <CAS>\n50-00-0\n"), "USENAM=<CAS>", 0, 0,
         "000050-00-0.", ""},
        {"CAS check digit wrong", ethanol_record("> <CAS>\n64-17-4\n"), "USENAM=<CAS>", 0, 0, "",
         "WARNING: inconsistent CAS-No. in SDF file"},
        // blanks before the first double blank joined, the full stop over the first blank left
        {"name item", ethanol_record("> <NAME>\nethyl alcohol  (absolute)\n"), "USENAM=<NAME>", 0, 0,
         "ethyl_alcohol. (absolute)", ""},
        {"name item with a full stop", ethanol_record("> <NAME>\nabs. ethanol\n"), "USENAM=<NAME>", 0, 0,
         "abs._ethanol", ""},
        {"a CAS item that is no number blanks the name",
         ethanol_record("> <NAME>\nethanol\n> <CAS>\nunknown\n"), "USENAM=<NAME>", 0, 0, "", ""},
        {"name field without >", ethanol_record("> <NAME>\nethanol\n"), "USENAM=<NAME", 0, 0, "",
         "NOTE: USENAM not accepted, missing >"},
        {"isotope",
         ethanol_record("", "    2.1000    1.2000    0.0000 O   2  0  0  0  0  0  0  0  0  0  0  0"), "", 0,
         12, "", "WARNING: isotopes are ignored! "},
        {"flat", ethanol_record("", nullptr, 0.0), "", 0, 1, "", "WARNING: structure flat! "},
        {"biradical",
         ethanol_record("", "    2.1000    1.2000    0.0000 O   0  4  0  0  0  0  0  0  0  0  0  0"), "", 32,
         0, "", "SKIPPED: biradical not supported! "},
        {"sodium in a record of three atoms",
         ethanol_record("", "    2.1000    1.2000    0.0000 Na  0  0  0  0  0  0  0  0  0  0  0  0"), "", 17,
         0, "", "SKIPPED: element unknown "},
        {"sodium allowed",
         ethanol_record("", "    2.1000    1.2000    0.0000 Na  0  0  0  0  0  0  0  0  0  0  0  0"),
         "ALLOW_ALKALI", 0, 0, "", ""},
        // the parity is the one field an atom line may lack; the charge code is not
        {"atom line without its parity", ethanol_record("", "    2.1000    1.2000    0.0000 O   0  0"), "", 0,
         0, "", ""},
        {"atom line without its charge code", ethanol_record("", "    2.1000    1.2000    0.0000 O   0"), "",
         2, 0, "", ""},
        {"a lone sodium ion",
         "Na+\n  hand\n\n  1  0  0  0  0  0  0  0  0  0999 V2000\n    0.0000    0.0000    0.0000 Na  0  3  0 "
         " 0  0  0\n"
         "M  END\n$$$$\n",
         "", 0, 1, "", ""},
    };
    for (const auto& c : cases) {
        const sd_read r = read_text(c.text, c.keywords);
        EXPECT_EQ(r.m.ierr, c.ierr) << c.what;
        EXPECT_EQ(r.m.iwarn, c.iwarn) << c.what;
        if (c.ierr == 0) {
            EXPECT_EQ(r.name, c.name) << c.what;
        }
        if (*c.message) {
            std::string lines;
            for (const auto& l : scratch_lines())
                lines += l + "\n";
            EXPECT_TRUE(printed(c.message)) << c.what << "\n" << lines;
        }
    }
}

// Charges: the atom block's charge codes, a charge line that replaces them, the total-charge item.
TEST(SdReader, ChargeCodesChargeLinesAndTotalCharge) {
    const char* oxide = "    2.1000    1.2000    0.0000 O   0  5  0  0  0  0  0  0  0  0  0  0";
    const sd_read a = read_text(ethanol_record("", oxide), "LOCCH");
    ASSERT_EQ(a.m.ierr, 0);
    EXPECT_EQ(general.ichg[3], -1);
    // the charge line wipes the code of the atom block
    const sd_read b = read_text(ethanol_record("M  CHG  1   2   1\n", oxide), "LOCCH");
    ASSERT_EQ(b.m.ierr, 0);
    EXPECT_EQ(general.ichg[3], 0);
    EXPECT_EQ(general.ichg[2], 1);
    // ... and under SDFXYZ neither counts
    const sd_read c = read_text(ethanol_record("M  CHG  1   2   1\n", oxide), "LOCCH SDFXYZ");
    ASSERT_EQ(c.m.ierr, 0);
    EXPECT_EQ(general.ichg[3], 0);
    EXPECT_EQ(general.ichg[2], 0);
    // a code is 4 minus itself, whatever the code: 8 gives -4
    read_text(ethanol_record("", "    2.1000    1.2000    0.0000 O   0  8  0  0  0  0  0  0  0  0  0  0"),
              "LOCCH");
    EXPECT_EQ(general.ichg[3], -4);
    // the total charge item, rounded to the nearest integer
    read_text(ethanol_record("> <TOTAL_CHARGE>\n-1.6\n"), "");
    EXPECT_EQ(general.nchgsum, -2);
}

// Two records in one file: the first call reads the header and looks ahead to the counts of the
// second, the second starts at its atom block and finds no record after it.
TEST(SdReader, TwoRecordsInOneFile) {
    const std::string second = "methane\n  hand\n\n  1  0  0  0  0  0  0  0  0  0999 V2000\n    0.0000    "
                               "0.0000    0.1000 C   0  0\n"
                               "M  END\n$$$$\n";
    // A line starting with the byte 0x1A ends a record like "$$$$" and is the first header line of the
    // next one.
    std::string eof_marked = ethanol_record("");
    eof_marked.resize(eof_marked.size() - 5); // without its "$$$$" line
    eof_marked += "\x1a\n" + second.substr(second.find('\n') + 1);
    reset_call_records(99);
    pxdb.keywords = pad_to("", 800);
    open_scratch_channel();
    for (const std::string& text : {ethanol_record("") + second, eof_marked}) {
        std::istringstream in(text);
        molecule first;
        readsdf("two.sdf", first, in, iout_scratch);
        ASSERT_EQ(first.ierr, 0);
        EXPECT_EQ(first.nat, 3);
        EXPECT_EQ(first.nsdf, 1);
        molecule next;
        next.nsdf = first.nsdf;
        readsdf("two.sdf", next, in, iout_scratch);
        ASSERT_EQ(next.ierr, 0);
        EXPECT_EQ(next.nat, 1);
        EXPECT_EQ(next.ian[1], 6);
        EXPECT_LT(next.nsdf, 0);
    }
    // An unreadable charge line ends the reading at once: the record fails and no record follows,
    // also after an element the record may not hold.
    for (const char* atom3 : {static_cast<const char*>(nullptr),
                              "    2.1000    1.2000    0.0000 Na  0  0  0  0  0  0  0  0  0  0  0  0"}) {
        std::istringstream bad(ethanol_record("M  CHG  2   2   1\n", atom3) + second);
        molecule m;
        readsdf("two.sdf", m, bad, iout_scratch);
        EXPECT_EQ(m.ierr, 2);
        EXPECT_EQ(m.nsdf, ~0);
    }
}

// A number of the counts line, a coordinate or the total charge that is none a molecule can have stops the
// record with code 2, and the error text names the line of the file and the value; in a file of several
// records the lines count from the top of the file.
TEST(SdReader, NumbersThatAreNoValuesNameTheirLine) {
    const std::string ethanol = ethanol_record("");
    auto with = [&](const std::string& from, const std::string& to) {
        std::string text = ethanol;
        const std::size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    };
    const std::string oxygen = "    2.1000    1.2000    0.0000 O ";
    const struct {
        std::string text, detail;
    } cases[] = {
        {with(oxygen, "    2.1000       nan    0.0000 O "),
         "line 7 of ethanol.sdf: y coordinate \"nan\" is not a finite number"},
        {with(oxygen, "    2.1000    1.2000     1e999 O "),
         "line 7 of ethanol.sdf: z coordinate \"1e999\" is not a finite number"},
        {with("    0.0000    0.0000    0.3000 C ", " -Infinity    0.0000    0.3000 C "),
         "line 5 of ethanol.sdf: x coordinate \"-Infinity\" is not a finite number"},
        {with("  3  2  0", "nan  2  0"),
         "line 4 of ethanol.sdf: the atom count \"nan\" is not a finite number"},
        {with("  3  2  0", "  3inf  0"),
         "line 4 of ethanol.sdf: the bond count \"inf\" is not a finite number"},
        {with("  3  2  0", " -1  2  0"), "line 4 of ethanol.sdf: the atom count -1 is negative"},
        {with("  3  2  0", "  3 -2  0"), "line 4 of ethanol.sdf: the bond count -2 is negative"},
        {ethanol_record("> <TOTAL_CHARGE>\n-inf\n"),
         "line 12 of ethanol.sdf: the total charge \"-inf\" is not a finite number"},
        {ethanol_record("> <TOTAL_CHARGE>\n1.0e30\n"),
         "line 12 of ethanol.sdf: the total charge \"1.0e30\" is no integer charge"},
    };
    for (const auto& c : cases) {
        const sd_read r = read_text(c.text, "");
        EXPECT_EQ(r.m.ierr, 2) << c.text;
        EXPECT_EQ(r.m.ierr_detail, c.detail) << c.text;
    }
    // A field that is no number at all stays unreadable without a word of its own.
    const sd_read slip = read_text(with(oxygen, "    2.1000       abc    0.0000 O "), "");
    EXPECT_EQ(slip.m.ierr, 2);
    EXPECT_EQ(slip.m.ierr_detail, "");

    // The second record of a file begins at line 12.
    reset_call_records(99);
    pxdb.keywords = pad_to("", 800);
    open_scratch_channel();
    std::istringstream in(ethanol + "methane\n  hand\n\n  1  0  0  0  0  0  0  0  0  0999 V2000\n"
                                    "    0.0000       NaN    0.1000 C   0  0\nM  END\n$$$$\n");
    molecule first;
    readsdf("two.sdf", first, in, iout_scratch);
    ASSERT_EQ(first.ierr, 0);
    EXPECT_EQ(first.ierr_detail, "");
    molecule next;
    next.nsdf = first.nsdf;
    readsdf("two.sdf", next, in, iout_scratch);
    EXPECT_EQ(next.ierr, 2);
    EXPECT_EQ(next.ierr_detail, "line 16 of two.sdf: y coordinate \"NaN\" is not a finite number");
}

TEST(SdReader, FlatRecordWithImplicitHydrogens) {
    molecule m = perceive(data_dir + "acetate.mol");
    ASSERT_EQ(m.ierr, 0);
    EXPECT_EQ(general.ntotcharge, -1);
    EXPECT_EQ(m.nhyd[1], 3);

    // The record gives the Kekule orders, so there is nothing to search.
    molecule b = perceive(data_dir + "benzene.mol");
    ASSERT_EQ(b.ierr, 0);
    EXPECT_EQ(general.nKekule, 1);
}

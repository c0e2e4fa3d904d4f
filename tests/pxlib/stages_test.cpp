// Tests of the perception stages after reading: formula and weight, unique SMILES and unique code,
// stereo descriptors, rings and aromaticity, descriptor and geometry-check lines, SD records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <unistd.h>
#include <utility>
#include <vector>

#include "fixture_files.hpp"
#include "pxlib/elements.hpp"
#include "pxlib/px_perception.hpp"
#include "pxlib/readmol.hpp"
#include "pxlib/stages.hpp"
#include "pxlib/text.hpp"

using namespace qx::px;
namespace fs = std::filesystem;

namespace {

const std::string src_dir = std::string(QX_SOURCE_DIR);
const std::string here = src_dir + "/tests/pxlib/data/";
const std::string iface = src_dir + "/tests/pxinterface/data/";

std::string call(const std::string& input, int mode) {
    std::vector<char> buf(result_capacity, '\0');
    px_fwrapper(input.c_str(), static_cast<int>(input.size()), buf.data(), result_capacity, mode);
    return buf.data();
}

// Reads and perceives as the driver does, then runs the stages up to the stereo codes.
molecule perceive_stages(const std::string& request, const std::string& extra_keywords = "") {
    reset_call_records(99);
    pxdb.keywords = pad_to("ALLOW_ALKALI ALLOW_ZW ALLOW_RARE " + extra_keywords, 800);
    molecule m;
    double rad[nelem + 1] = {};
    bondi_init(rad, nelem);
    readmol(nelem, pad_to(request, 300), std::string(200, '\0'), m, rad, iout_scratch);
    EXPECT_EQ(m.ierr, 0) << request;
    EXPECT_EQ(rings(m, iout_scratch), 0);
    EXPECT_EQ(aromat(m, iout_scratch), 0);
    EXPECT_EQ(fdap(m, iout_scratch), 0);
    c_sdef_frozen(m, iout_scratch);
    return m;
}

// The descriptor entries of a stereo code (";SR;S3;R5;" -> {"R5", "S3"}), E/Z atoms in ascending order.
std::set<std::string> stereo_entries(const std::string& code) {
    std::set<std::string> r;
    std::stringstream ss(code);
    std::string e;
    int k = 0;
    while (std::getline(ss, e, ';')) {
        if (k++ < 2 || e.empty()) continue;
        std::size_t dash = e.find('-');
        if (dash != std::string::npos) {
            int a = std::atoi(e.substr(1, dash - 1).c_str()), b = std::atoi(e.substr(dash + 1).c_str());
            e = e.substr(0, 1) + std::to_string(std::min(a, b)) + "-" + std::to_string(std::max(a, b));
        }
        r.insert(e);
    }
    return r;
}

std::set<std::string> words(const std::string& s) {
    std::set<std::string> r;
    std::stringstream ss(s);
    for (std::string w; ss >> w;)
        r.insert(w);
    return r;
}

double descriptor_value(const std::string& line, const std::string& key) {
    std::size_t p = line.find(key);
    EXPECT_NE(p, std::string::npos) << key << " in " << line;
    return p == std::string::npos ? -1 : std::atof(line.c_str() + p + key.size());
}

struct formula_case {
    const char* smiles;
    const char* formula;
    double weight;
    const char* randomised[5];
};
struct stereo_case {
    const char* smiles;
    const char* file;
    const char* labels;   // from the SMILES
    const char* labels3d; // from the 3D record without parities
};
#include "stage_tables.inc"

struct sd_atom {
    double x, y, z;
    std::string sym;
    int charge_code;
};
struct sd_record {
    std::vector<sd_atom> atoms;
    std::map<std::pair<int, int>, int> bonds;
    int nbonds_line = 0;
};
sd_record parse_sd(const std::string& text) {
    sd_record r;
    std::stringstream ss(text);
    std::string line;
    std::vector<std::string> lines;
    while (std::getline(ss, line))
        lines.push_back(line);
    if (lines.size() < 4) return r;
    int na = std::atoi(lines[3].substr(0, 3).c_str());
    r.nbonds_line = std::atoi(lines[3].substr(3, 3).c_str());
    for (int i = 0; i < na && 4 + i < static_cast<int>(lines.size()); ++i) {
        const std::string& l = lines[static_cast<std::size_t>(4 + i)];
        r.atoms.push_back({std::atof(l.substr(0, 10).c_str()), std::atof(l.substr(10, 10).c_str()),
                           std::atof(l.substr(20, 10).c_str()), trim_right(l.substr(31, 3)),
                           std::atoi(l.substr(36, 3).c_str())});
    }
    for (int k = 0; k < r.nbonds_line && 4 + na + k < static_cast<int>(lines.size()); ++k) {
        const std::string& l = lines[static_cast<std::size_t>(4 + na + k)];
        int a = std::atoi(l.substr(0, 3).c_str()), b = std::atoi(l.substr(3, 3).c_str());
        r.bonds[{std::min(a, b), std::max(a, b)}] = std::atoi(l.substr(6, 3).c_str());
    }
    return r;
}

struct temp_dir {
    fs::path path;
    fs::path old;
    temp_dir() {
        path = fs::temp_directory_path() /
               ("pxstages_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        fs::create_directories(path);
        old = fs::current_path();
        fs::current_path(path);
    }
    ~temp_dir() {
        fs::current_path(old);
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

} // namespace

TEST(FormulaAndWeight, AgreeWithRdkitFormulaAndTheMassTable) {
    for (const auto& c : formula_cases) {
        EXPECT_EQ(call(c.smiles, 8), c.formula) << c.smiles;
        std::string d = call(c.smiles, 7);
        EXPECT_NEAR(descriptor_value(d, "#molweight"), c.weight, 0.005) << c.smiles;
    }
    // The same molecules as 3D SD records with explicit hydrogens: data/formula/fNN.sdf, written
    // by RDKit 2022.09 (AddHs, EmbedMolecule(randomSeed=17), MolToMolFile) from row NN.
    int row = 0;
    for (const auto& c : formula_cases) {
        char name[32];
        std::snprintf(name, sizeof name, "formula/f%02d.sdf", ++row);
        EXPECT_EQ(call(here + name, 18), c.formula) << name << " " << c.smiles;
        EXPECT_NEAR(descriptor_value(call(here + name, 17), "#molweight"), c.weight, 0.005) << name;
    }
    // Records read from SD files (RDKit-written, explicit and implicit hydrogens).
    EXPECT_EQ(call(iface + "acetate_3d.sdf", 18), "C2H3O2");
    EXPECT_EQ(call(iface + "naphthalene.mol", 18), "C10H8");
    // The hydrogen molecule, and hydrogen peroxide with its two folded hydrogens.
    EXPECT_EQ(call("[H][H]", 8), "H2");
    EXPECT_NEAR(descriptor_value(call("[H][H]", 7), "#molweight"), 2.02, 1e-9);
    EXPECT_NEAR(descriptor_value(call("OO", 7), "#molweight"), 34.01, 1e-9);
}

TEST(FormulaAndWeight, WeightToFullPrecisionAndItsMessageLines) {
    // Phenol with its six folded hydrogens: 6 * 12.01078 + 15.99943 + 6 * 1.007947 = 94.111792.
    molecule m = perceive_stages("smi:Oc1ccccc1");
    open_scratch_channel();
    EXPECT_NEAR(molweight(m, 0, iout_scratch), 94.111792, 1e-9);
    // Code 38 is a warning the weight survives; it prints nothing without the option.
    EXPECT_NEAR(molweight(m, 38, iout_scratch), 94.111792, 1e-9);
    EXPECT_TRUE(scratch_lines().empty());
    // Any other code is reported negated after the molecule number, and no weight is made.
    EXPECT_EQ(molweight(m, 12, iout_scratch), 0.0);
    ASSERT_EQ(scratch_lines().size(), 1u);
    EXPECT_EQ(scratch_lines()[0], "MOLWEIGHT:       1     -12");
    // The MOLWEIGHT option (blank before it) prints the weight after the molecule number.
    m = perceive_stages("smi:Oc1ccccc1", "MOLWEIGHT");
    open_scratch_channel();
    molweight(m, 0, iout_scratch);
    ASSERT_EQ(scratch_lines().size(), 1u);
    EXPECT_EQ(scratch_lines()[0], "           1 MOLWEIGHT:  94.111792");
}

TEST(FormulaAndWeight, AlkoxidesKeepTheirHydrogens) {
    // The charge of an alkoxide oxygen stays there: moved onto the saturated carbon it cost two
    // hydrogens (RDKit CalcMolFormula: CH3O-, C2H5O-, CH3S-).
    EXPECT_EQ(call("C[O-]", 8), "CH3O");
    EXPECT_EQ(call("CC[O-]", 8), "C2H5O");
    EXPECT_EQ(call("C[S-]", 8), "CH3S");
    EXPECT_EQ(call("C[O-]", 9), " -1");
}

TEST(UniqueSmiles, RandomisedInputsGiveOneTextAndOneCode) {
    for (const auto& c : formula_cases) {
        const std::string u = call(c.smiles, 3), code = call(c.smiles, 1);
        ASSERT_FALSE(u.empty()) << c.smiles;
        EXPECT_EQ(code.size(), 12u) << c.smiles;
        for (const char* r : c.randomised) {
            EXPECT_EQ(call(r, 3), u) << c.smiles << " as " << r;
            EXPECT_EQ(call(r, 1), code) << c.smiles << " as " << r;
        }
        // reading the unique SMILES back gives the same text again
        EXPECT_EQ(call(u, 3), u) << c.smiles;
    }
}

TEST(UniqueSmiles, ShuffledSdRecordsGiveOneTextAndOneCode) {
    // data/shuffled/*_sN.sdf: the records of tests/pxinterface/data with the atoms renumbered at
    // random (RDKit 2022.09 Chem.RenumberAtoms, random.Random(5)).
    for (const char* n : {"alanine_3d", "naphthalene_3d", "acetate_3d", "pyridine_3d", "glycine_zw_3d",
                          "dimethylsulfone_3d", "ethanol_3d", "phenolate_3d"}) {
        const std::string base = iface + n + ".sdf";
        const std::string u = call(base, 13), code = call(base, 11);
        for (int k = 1; k <= 2; ++k) {
            const std::string f = here + "shuffled/" + n + "_s" + std::to_string(k) + ".sdf";
            EXPECT_EQ(call(f, 13), u) << f;
            EXPECT_EQ(call(f, 11), code) << f;
        }
    }
    // The same molecule from a SMILES and from its records.
    EXPECT_EQ(call("CCO", 3), call(iface + "ethanol_3d.sdf", 13));
    EXPECT_EQ(call("CCO", 1), call(iface + "ethanol.mol", 11));
}

TEST(UniqueSmiles, WriterCases) {
    EXPECT_EQ(call("[H][H]", 3), "[H][H]");
    EXPECT_EQ(call("c1ccccc1", 3), "c1ccccc1");
    EXPECT_EQ(call("C[N+](C)(C)C", 3), "C[N+](C)(C)C");
    // a carboxylate is written with the charge on an oxygen, whatever the input order
    EXPECT_EQ(call("CC(=O)[O-]", 3), call("[O-]C(C)=O", 3));
    EXPECT_EQ(call("CC(=O)[O-]", 3).find("[O-]") != std::string::npos, true);
}

TEST(UniqueSmiles, RingDigitsAreReusedOnceClosed) {
    // Two rings closed one after the other share digit 1; two rings open at once take 1 and 2.
    const std::string two = call("C1CC1CC1CC1", 3);
    EXPECT_EQ(std::count(two.begin(), two.end(), '1'), 4) << two;
    EXPECT_EQ(two.find('2'), std::string::npos) << two;
    const std::string fused = call("c1ccc2ccccc2c1", 3);
    EXPECT_EQ(std::count(fused.begin(), fused.end(), '1'), 2) << fused;
    EXPECT_EQ(std::count(fused.begin(), fused.end(), '2'), 2) << fused;
}

TEST(UniqueSmiles, Usmi2ListsTheAtomsInWritingOrderWithTheirHydrogens) {
    // ethanol_3d.sdf: C1, C2, O3; hydrogens 4, 5, 6 on C1, 7, 8 on C2, 9 on O3.
    molecule m = perceive_stages(iface + "ethanol_3d.sdf", "USMI2");
    open_scratch_channel();
    const std::string u = write_smiles(m, false, iout_scratch);
    std::string listing;
    for (const auto& l : scratch_lines())
        if (l.find("USMI2:") != std::string::npos) listing = l;
    std::istringstream in(listing);
    std::vector<std::string> words{std::istream_iterator<std::string>(in), {}};
    const std::vector<std::string> want =
        u == "CCO" ? std::vector<std::string>{"USMI2:", "1", "4", "5", "6", "2", "7", "8", "3", "9"}
                   : std::vector<std::string>{"USMI2:", "3", "9", "2", "7", "8", "1", "4", "5", "6"};
    EXPECT_EQ(words, want) << u << ": " << listing;
    // Without the keyword nothing is listed.
    m = perceive_stages(iface + "ethanol_3d.sdf");
    open_scratch_channel();
    write_smiles(m, false, iout_scratch);
    for (const auto& l : scratch_lines())
        EXPECT_EQ(l.find("USMI2"), std::string::npos) << l;
}

TEST(UniqueSmiles, KekuleModeAndUndefinedDoubleBonds) {
    molecule m = perceive_stages("smi:c1ccccc1");
    std::string k = write_smiles(m, true, iout_scratch);
    EXPECT_EQ(std::count(k.begin(), k.end(), '='), 3) << k;
    EXPECT_EQ(k.find('c'), std::string::npos) << k;
    // A double bond written without marks is undefined; no heavy atom gives ten letters "A".
    EXPECT_EQ(call("CC=CC", 2), ";U;U2-3;");
    EXPECT_EQ(call("CC=CC", 1).substr(10), "UN");
    EXPECT_EQ(call("[H][H]", 1), "AAAAAAAAAANN");
}

TEST(UniqueCode, StructuralIsomersDiffer) {
    std::set<std::string> codes;
    for (const char* s : isomers) {
        std::string c = call(s, 1);
        EXPECT_EQ(c.size(), 12u) << s;
        codes.insert(c);
    }
    EXPECT_EQ(codes.size(), std::size(isomers));
    // no stereo elements: both summary characters are "N"
    EXPECT_EQ(call("CCO", 1).substr(10), "NN");
    EXPECT_EQ(call("CCO", 2), ";;");
}

TEST(UniqueCode, InvariantSumStartAtomAndPolymerScale) {
    // The first code value is the sum of the heavy atoms' invariants, times 1.2 for a polymer repeat
    // unit (the section sign marks its two links); the largest shell sum of a lone heavy atom is its
    // own invariant, and that atom is the start atom.
    for (const auto& [smiles, scale] : {std::pair<const char*, double>{"smi:CC1CC1C", 1.0},
                                        {"smi:C\xa7"
                                         "C1CC1C\xa7",
                                         1.2}}) {
        molecule m = perceive_stages(smiles);
        double sum = 0;
        for (int i = 1; i <= m.nat; ++i)
            if (m.ian[i] > 1) sum += st.atinv[i][8];
        EXPECT_EQ(general.lpolymer, scale > 1.0 ? 1 : 0) << smiles;
        EXPECT_NEAR(st.ucodes[1], scale * sum, 1e-12 * sum) << smiles;
    }
    perceive_stages("smi:O");
    EXPECT_EQ(st.istart, 1);
    EXPECT_DOUBLE_EQ(st.ucodes[4], st.atinv[1][8]);
}

TEST(Stereo, DescriptorsAgreeWithCipLabels) {
    for (const auto& c : stereo_cases) {
        EXPECT_EQ(stereo_entries(call(c.smiles, 2)), words(c.labels)) << c.smiles;
        EXPECT_EQ(stereo_entries(call(here + c.file, 12)), words(c.labels3d)) << c.file << " " << c.smiles;
    }
    // Without chirality marks and without geometry a centre is undefined.
    EXPECT_EQ(call("CC(O)CC", 2), ";U;U2;");
    EXPECT_EQ(call("CC(O)CC", 1).substr(11), "U");
    // Two equal substituents on one end of a double bond, or on a centre: no descriptor at all.
    EXPECT_EQ(call("CC(C)=CC", 2), ";;");
    EXPECT_EQ(call("CC(C)CC", 2), ";;");
    // Summary characters: one trans double bond gives "E", one R centre "R".
    EXPECT_EQ(call("C/C=C/C", 1).substr(10), "EN");
    EXPECT_EQ(call("F[C@@](Cl)(Br)I", 1).substr(10), "NR");
}

// The summary characters from the sorted letters (by hand): E/Z and R/S each a base-3 code, a letter
// equal to the code so far adding nothing; 1..3 name their letter, larger codes the character
// (code + 26) mod 31 of the table above 3.
TEST(Stereo, SummaryCodesFromTheSortedLetters) {
    const struct {
        const char* smiles;
        const char* letters;
        const char* summary; // cezsum, crssum
    } rows[] = {
        {"C/C=C/C=C/C", "EE", "EN"},          // 1, the second E adds nothing
        {"C/C=C\\C=C/C", "ZZ", "ZN"},         // 2
        {"C/C=C/C=C\\C", "ZE", "AN"},         // the Z bond first: 2 + 1 x 3 = 5, index 0
        {"Cl/C=C/C=C\\C", "EZ", "CN"},        // the E bond at the chlorine first: 1 + 2 x 3 = 7, index 2
        {"O[C@@H]1CCCC[C@H]1O", "RR", "NR"},  // both centres: no ring stereo
        {"C[C@H](F)[C@@H](C)Cl", "SR", "NA"}, // 5
        {"C[C@@H](F)[C@H](C)Cl", "RS", "NC"}, // its mirror image: 7
        {"C/C=C/[C@@H](C)O", "ER", "ER"},     // each kind counts from its own first letter
    };
    for (const auto& r : rows) {
        EXPECT_EQ(call(r.smiles, 2).substr(1, std::string(r.letters).size()), r.letters) << r.smiles;
        EXPECT_EQ(call(r.smiles, 1).substr(10), r.summary) << r.smiles;
    }
}

TEST(Stereo, ChiralUniqueSmilesReadsBackToTheSameCentres) {
    // With USMILES_CHIR the marks follow the reader's meaning of @ and @@: the SMILES written and
    // read again has the same descriptors (atom numbers change with the order written).
    for (const auto& c : stereo_cases) {
        // (double-bond marks are not written, so only molecules without E/Z elements read back whole)
        const std::string smi = c.smiles;
        if (smi.find('@') == std::string::npos || smi.find('/') != std::string::npos) continue;
        molecule m = perceive_stages(std::string("smi:") + c.smiles, "USMILES_CHIR");
        std::string u = write_smiles(m, false, iout_scratch);
        ASSERT_NE(u.find('@'), std::string::npos) << c.smiles;
        auto letters = [](const std::string& code) { return code.substr(0, code.find(';', 1)); };
        EXPECT_EQ(letters(call(u, 2)), letters(call(c.smiles, 2))) << c.smiles << " written as " << u;
    }
    // One centre written in several atom orders gives one chiral text (each group is one molecule
    // for RDKit 2022.09 MolToSmiles).
    for (const auto& ways :
         {std::vector<std::string>{"N[C@@H](C)C(=O)O", "C[C@H](N)C(=O)O", "OC(=O)[C@@H](N)C",
                                   "[C@@H](C)(N)C(=O)O"},
          std::vector<std::string>{"F[C@](Cl)(Br)I", "Cl[C@@](F)(Br)I", "I[C@](Br)(Cl)F"}}) {
        std::set<std::string> texts;
        for (const auto& w : ways) {
            molecule m = perceive_stages("smi:" + w, "USMILES_CHIR");
            texts.insert(write_smiles(m, false, iout_scratch));
        }
        EXPECT_EQ(texts.size(), 1u) << ways[0] << ": " << *texts.begin() << " / " << *texts.rbegin();
    }
    {
        molecule r = perceive_stages("smi:F[C@](Cl)(Br)I", "USMILES_CHIR");
        const std::string one = write_smiles(r, false, iout_scratch);
        molecule s = perceive_stages("smi:I[C@@](Br)(Cl)F", "USMILES_CHIR");
        EXPECT_NE(write_smiles(s, false, iout_scratch), one) << "the mirror image is written " << one;
    }
    // Without the keyword no marks are written.
    molecule m = perceive_stages("smi:N[C@@H](C)C(=O)O");
    EXPECT_EQ(write_smiles(m, false, iout_scratch).find('@'), std::string::npos);
}

TEST(Cip, BranchComparisons) {
    // Which of two branches of a centre ranks higher by the atomic-number rule, derived by hand
    // (atoms numbered in SMILES order): 1 the first, 2 the second, 0 no difference to the list end.
    struct {
        const char* smiles;
        int centre, first, second;
        int result;
    } cases[] = {
        {"CC(C)O", 2, 1, 3, 0},  // two methyls
        {"CCC(C)O", 3, 2, 4, 1}, // ethyl above methyl: the methyl ends first
        {"CCC(C)O", 3, 4, 2, 2},
        {"CC(=O)C(C)O", 4, 2, 5, 1},      // acetyl (O, O, C) above methyl
        {"CC(=O)C(O)C(=O)O", 4, 2, 6, 2}, // acetyl below carboxyl: (O, O, C) against (O, O, O)
        // equal first spheres (C, C, H); then the highest substituents are compared first:
        // CH2OH of CH(CH2OH)CH3 above the CH2NH2 of CH(CH2NH2)2, although its CH3 is below them
        {"OCC(C)C(F)C(CN)CN", 5, 3, 7, 1},
        // the chains differ only at their tenth atom: O above N
        {"OCCCCCCCCCCC(F)CCCCCCCCCCN", 12, 11, 14, 1},
        {"OCCCCCCCCCCC(F)CCCCCCCCCCN", 12, 14, 11, 2},
        // two cyclohexyls: paths around the rings fill the list without any difference
        {"C1CCCCC1C(O)C1CCCCC1", 7, 6, 9, 0},
        // 4-methylcyclohexyl above cyclohexyl, seen at the third sphere
        {"CC1CCC(CC1)C(O)C1CCCCC1", 8, 5, 10, 1},
        // vinyl above isopropyl: the CH2 reached through the double bond counts its parent once more
        // (summary C, H, H against the methyl's H, H, H)
        {"C=CC(O)C(C)C", 3, 2, 5, 1},
        {"C=CC(O)C(C)C", 3, 5, 2, 2},
        // an aromatic bond expands like a double bond: the ipso carbon has C, C, C, C against the
        // C, C, C of isopropenyl (one aromatic bond taken as single would give C, C)
        {"OC(c1ccccc1)C(C)=C", 2, 3, 9, 1},
    };
    {
        // the ring bonds of the phenyl case keep their aromatic code
        molecule m = perceive_stages("smi:OC(c1ccccc1)C(C)=C");
        for (int j = 1; j <= m.ncon[3]; ++j)
            if (m.icon[3][j] == 4) {
                EXPECT_EQ(std::abs(m.ibond[m.ibcon[3][j]][3]), 4);
            }
    }
    cip_list a, b;
    for (const auto& c : cases) {
        molecule m = perceive_stages(std::string("smi:") + c.smiles);
        ASSERT_EQ(cip(m, c.centre, c.first, a), 0) << c.smiles;
        ASSERT_EQ(cip(m, c.centre, c.second, b), 0) << c.smiles;
        EXPECT_EQ(compcip(a, b), c.result) << c.smiles << " " << c.first << " against " << c.second;
    }
    // More than five substituent entries at one atom (the chlorine of a perchlorate ester, seen from
    // its ester oxygen) is an error of the exploration itself, reported when the list is made.
    molecule m = perceive_stages("smi:C[C@H](O)OCl(=O)(=O)=O");
    EXPECT_EQ(cip(m, 2, 4, a), 51);
    EXPECT_EQ(cip(m, 2, 3, b), 0);
}

namespace {

// The V2000 record of a file with its coordinates multiplied by r and shifted (a mirror image when
// r has determinant -1, a flat drawing when r drops z) and its atoms renumbered: atom k of the
// new record is atom order[k - 1] of the old one.
std::string moved_sd(const std::string& file, const double (&r)[3][3], const std::vector<int>& order) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    const int na = std::atoi(lines.at(3).substr(0, 3).c_str()), nb = std::atoi(lines[3].substr(3, 3).c_str());
    std::vector<int> new_index(static_cast<std::size_t>(na) + 1);
    for (int k = 1; k <= na; ++k)
        new_index[static_cast<std::size_t>(order[static_cast<std::size_t>(k - 1)])] = k;
    std::string out;
    for (int k = 0; k < 4; ++k)
        out += lines[static_cast<std::size_t>(k)] + "\n";
    char buf[64];
    for (int k = 1; k <= na; ++k) {
        const std::string& l = lines[static_cast<std::size_t>(3 + order[static_cast<std::size_t>(k - 1)])];
        const double x[3] = {std::atof(l.substr(0, 10).c_str()), std::atof(l.substr(10, 10).c_str()),
                             std::atof(l.substr(20, 10).c_str())};
        double y[3];
        for (int i = 0; i < 3; ++i)
            y[i] = r[i][0] * x[0] + r[i][1] * x[1] + r[i][2] * x[2] + 2.5 * (i + 1);
        std::snprintf(buf, sizeof buf, "%10.4f%10.4f%10.4f", y[0], y[1], y[2]);
        out += buf + l.substr(30) + "\n";
    }
    for (int k = 0; k < nb; ++k) {
        const std::string& l = lines[static_cast<std::size_t>(4 + na + k)];
        std::snprintf(buf, sizeof buf, "%3d%3d",
                      new_index[static_cast<std::size_t>(std::atoi(l.substr(0, 3).c_str()))],
                      new_index[static_cast<std::size_t>(std::atoi(l.substr(3, 3).c_str()))]);
        out += buf + l.substr(6) + "\n";
    }
    for (std::size_t k = 4 + static_cast<std::size_t>(na + nb); k < lines.size(); ++k) {
        EXPECT_TRUE(lines[k].rfind("M  ", 0) != 0 || lines[k] == "M  END") << file << ": " << lines[k];
        out += lines[k] + "\n";
    }
    return out;
}

int atoms_of(const std::string& file) {
    std::ifstream in(file);
    std::string l;
    for (int k = 0; k < 4; ++k)
        std::getline(in, l);
    return std::atoi(l.substr(0, 3).c_str());
}

std::vector<int> shuffled_order(int n, std::mt19937& gen) {
    std::vector<int> order(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k)
        order[static_cast<std::size_t>(k)] = k + 1;
    for (int k = n - 1; k > 0; --k)
        std::swap(order[static_cast<std::size_t>(k)], order[gen() % static_cast<unsigned>(k + 1)]);
    return order;
}

// Descriptor entries of a moved record in the atom numbers of the original one; with swap_rs, R
// and S exchanged.
std::set<std::string> entries_in_old_numbers(const std::set<std::string>& entries,
                                             const std::vector<int>& order, bool swap_rs) {
    auto old = [&](const std::string& n) {
        return order[static_cast<std::size_t>(std::atoi(n.c_str()) - 1)];
    };
    std::set<std::string> r;
    for (const auto& e : entries) {
        char letter = e[0];
        if (swap_rs && (letter == 'R' || letter == 'S')) letter = letter == 'R' ? 'S' : 'R';
        const std::size_t dash = e.find('-');
        if (dash == std::string::npos) {
            r.insert(letter + std::to_string(old(e.substr(1))));
        } else {
            const int a = old(e.substr(1, dash - 1)), b = old(e.substr(dash + 1));
            r.insert(letter + std::to_string(std::min(a, b)) + "-" + std::to_string(std::max(a, b)));
        }
    }
    return r;
}

// The letter block and ring number of a stereo string: ";SR_8;..." -> "SR_8".
std::string letter_block(const std::string& s) {
    return s.substr(1, s.find(';', 1) - 1);
}

// A proper rotation (about three axes in turn), its mirror image and a projection onto the xy plane.
struct turns {
    double turn[3][3], mirror[3][3], flat[3][3];
    turns() {
        const double a = 0.7, b = 1.9, c = -2.4;
        const double rx[3][3] = {{1, 0, 0}, {0, std::cos(a), -std::sin(a)}, {0, std::sin(a), std::cos(a)}};
        const double ry[3][3] = {{std::cos(b), 0, std::sin(b)}, {0, 1, 0}, {-std::sin(b), 0, std::cos(b)}};
        const double rz[3][3] = {{std::cos(c), -std::sin(c), 0}, {std::sin(c), std::cos(c), 0}, {0, 0, 1}};
        double t[3][3] = {};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                for (int k = 0; k < 3; ++k)
                    t[i][j] += ry[i][k] * rx[k][j];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                turn[i][j] = 0;
                for (int k = 0; k < 3; ++k)
                    turn[i][j] += rz[i][k] * t[k][j];
                mirror[i][j] = i == 2 ? -turn[i][j] : turn[i][j];
                flat[i][j] = i == j && i < 2 ? 1.0 : 0.0;
            }
    }
};

void write_file(const std::string& name, const std::string& text) {
    std::ofstream(name) << text;
}

} // namespace

TEST(Stereo, ParitiesOfFlatRecordsGiveTheCentresOfTheSmiles) {
    // Flat records as Open Babel 3.1.1 writes them from each SMILES (obabel -:"..." -omol: every
    // coordinate 0, the centre's parity in the atom line); RDKit 2022.09 reads each parity
    // (AssignAtomChiralTagsFromMolParity, then its CIP labeller) as the centre of the SMILES. A parity
    // counts the neighbours in ascending atom order, so the order of the bond lines does not change
    // the centre, and the other parity is the mirror image.
    struct record {
        const char* smiles;
        const char* mirror;
        std::vector<const char*> atoms;
        std::vector<int> parity;
        std::vector<std::array<int, 3>> bonds;
    };
    const record cases[] = {
        {"N[C@@H](C)C(=O)O",
         "N[C@H](C)C(=O)O",
         {"N", "C", "C", "C", "O", "O"},
         {0, 1, 0, 0, 0, 0},
         {{1, 2, 1}, {2, 3, 1}, {2, 4, 1}, {4, 5, 2}, {4, 6, 1}}},
        {"OC(=O)[C@@H](N)C",
         "OC(=O)[C@H](N)C",
         {"O", "C", "O", "C", "N", "C"},
         {0, 0, 0, 1, 0, 0},
         {{1, 2, 1}, {2, 3, 2}, {2, 4, 1}, {4, 5, 1}, {4, 6, 1}}},
        {"F[C@](Cl)(Br)I",
         "F[C@@](Cl)(Br)I",
         {"F", "C", "Cl", "Br", "I"},
         {0, 2, 0, 0, 0},
         {{1, 2, 1}, {2, 3, 1}, {2, 4, 1}, {2, 5, 1}}},
        {"C[C@@H]1CCCC[C@H]1C",
         "C[C@H]1CCCC[C@@H]1C",
         {"C", "C", "C", "C", "C", "C", "C", "C"},
         {0, 2, 0, 0, 0, 0, 1, 0},
         {{1, 2, 1}, {2, 3, 1}, {2, 7, 1}, {3, 4, 1}, {4, 5, 1}, {5, 6, 1}, {6, 7, 1}, {7, 8, 1}}},
    };
    temp_dir t;
    for (const auto& c : cases)
        for (const bool mirrored : {false, true})
            for (const bool reversed : {false, true}) {
                std::ostringstream r;
                char line[128];
                std::snprintf(line, sizeof line, "%3zu%3zu  0  0  1  0  0  0  0  0999 V2000\n",
                              c.atoms.size(), c.bonds.size());
                r << "\n flat\n\n" << line;
                for (std::size_t a = 0; a < c.atoms.size(); ++a) {
                    const int p = c.parity[a] == 0 || !mirrored ? c.parity[a] : 3 - c.parity[a];
                    std::snprintf(line, sizeof line,
                                  "    0.0000    0.0000    0.0000 %-3s 0  0%3d  0  0  0  0  0  0  0  0  0\n",
                                  c.atoms[a], p);
                    r << line;
                }
                std::vector<std::array<int, 3>> bonds = c.bonds;
                if (reversed) std::reverse(bonds.begin(), bonds.end());
                for (const auto& b : bonds) {
                    std::snprintf(line, sizeof line, "%3d%3d%3d  0  0  0  0\n", b[0], b[1], b[2]);
                    r << line;
                }
                r << "M  END\n";
                write_file("flat.mol", r.str());
                const std::string smiles = mirrored ? c.mirror : c.smiles;
                const std::string what = smiles + (reversed ? " (bond lines reversed)" : "");
                EXPECT_EQ(call("flat.mol", 12), call(smiles, 2)) << what;
                EXPECT_EQ(call("flat.mol", 11), call(smiles, 1)) << what;
            }
}

TEST(Stereo, ParitiesOfThreeDimensionalRecordsGiveTheChiralUniqueSmiles) {
    // L-alanine as RDKit 2022.09 writes it (the centre's parity in its atom line, counted over the
    // atom numbers of that record): the chiral unique SMILES is that of the SMILES whatever the
    // atom numbering, the order of the bond lines, or the neighbour exchange that the geometry asks
    // for; the mirror image (x negated, the other parity) is D-alanine.
    auto unique = [](const std::string& request) {
        molecule m = perceive_stages(request, "USMILES_CHIR");
        return write_smiles(m, false, iout_scratch);
    };
    const std::string l_ala = unique("smi:N[C@@H](C)C(=O)O"), d_ala = unique("smi:N[C@H](C)C(=O)O");
    ASSERT_NE(l_ala, d_ala);
    temp_dir t;
    for (const std::string& file : {iface + "alanine_3d.sdf", here + "shuffled/alanine_3d_s1.sdf",
                                    here + "shuffled/alanine_3d_s2.sdf"}) {
        std::ifstream in(file);
        std::vector<std::string> lines;
        for (std::string l; std::getline(in, l);)
            lines.push_back(l);
        const int na = std::atoi(lines.at(3).substr(0, 3).c_str()),
                  nb = std::atoi(lines[3].substr(3, 3).c_str());
        for (const bool mirrored : {false, true})
            for (const bool reversed : {false, true}) {
                std::vector<std::string> r = lines;
                if (reversed) std::reverse(r.begin() + 4 + na, r.begin() + 4 + na + nb);
                for (int k = 4; mirrored && k < 4 + na; ++k) {
                    std::string& l = r[static_cast<std::size_t>(k)];
                    char x[16];
                    std::snprintf(x, sizeof x, "%10.4f", -std::atof(l.substr(0, 10).c_str()));
                    l.replace(0, 10, x);
                    const int p = std::atoi(l.substr(39, 3).c_str());
                    if (p > 0) l.replace(39, 3, "  " + std::to_string(3 - p));
                }
                std::string text;
                for (const auto& l : r)
                    text += l + "\n";
                write_file("ala.sdf", text);
                EXPECT_EQ(unique("ala.sdf"), mirrored ? d_ala : l_ala)
                    << file << (mirrored ? " mirrored" : "") << (reversed ? " bond lines reversed" : "");
            }
    }
}

// Twenty-two stereo double bonds run the E/Z code full (2000000002, which is 3 modulo 31, so the
// summary is the character at (3 + 26) mod 31 = 29, "9"); the ring stereo of a 1,4-disubstituted
// cyclohexane is still added to it: cis 8 (+ 2) gives (3 + 10 + 26) mod 31 = 8, "K", trans 29 (+ 2)
// gives (3 + 31 + 26) mod 31 = 29, "9" again.
TEST(Stereo, RingStereoIsAddedToAFullEZCode) {
    const std::string chain = "C/C=C/C=C\\C=C/C=C/C=C\\C=C\\C=C\\C=C/C=C\\C=C\\C=C/C=C/C=C\\C=C/C=C/C=C/"
                              "C=C\\C=C\\C=C/C=C\\C=C\\C=C/C";
    const struct {
        std::string smiles, ring;
        char summary;
    } rows[] = {
        {"CCCCCCC" + chain, "", '9'},
        {"C[C@H]1CC[C@@H](CC" + chain + ")CC1", "_8", 'K'},
        {"C[C@H]1CC[C@H](CC" + chain + ")CC1", "_29", '9'},
    };
    for (const auto& r : rows) {
        const std::string block = call(r.smiles, 2);
        EXPECT_EQ(block.substr(0, block.find(';', 1)), ";ZZZZZZZEEEEEEEZEZZZEEZ" + r.ring) << r.smiles;
        EXPECT_EQ(call(r.smiles, 1)[10], r.summary) << r.smiles;
    }
}

TEST(Stereo, RingStereoOfDisubstitutedRings) {
    // 1,4-Dimethylcyclohexane: the coded ring atoms are 3 positions apart, so equal codes (cis)
    // give 2^3 = 8 and different codes (trans) 3^3 + 2 = 29, whichever way the input is written
    // (RDKit 2022.09 Chem.CanonSmiles: the first two and the last two inputs are one isomer each).
    for (const char* cis : {"C[C@H]1CC[C@@H](C)CC1", "C[C@@H]1CC[C@H](C)CC1"})
        EXPECT_EQ(call(cis, 2), ";_8;ringchir:a2;a5;") << cis;
    for (const char* trans : {"C[C@H]1CC[C@H](C)CC1", "C[C@@H]1CC[C@@H](C)CC1"})
        EXPECT_EQ(call(trans, 2), ";_29;ringchir:a5;b2;") << trans;
    EXPECT_NE(call("C[C@H]1CC[C@@H](C)CC1", 1), call("C[C@H]1CC[C@H](C)CC1", 1));
    // all-cis 1,3,5-trimethylcyclohexane: three equal codes two positions apart, 3 * 2^2 = 12
    EXPECT_EQ(call("C[C@H]1C[C@@H](C)C[C@@H](C)C1", 2).substr(0, 5), ";_12;");
    // One ring atom marked and the other not: the ring stereo is undefined, and so is the E/Z letter.
    EXPECT_EQ(letter_block(call("C[C@H]1CCC(C)CC1", 2)), "_U");
    EXPECT_EQ(call("C[C@H]1CCC(C)CC1", 1)[10], 'U');
    // Without ring stereo the string holds no ring part.
    perceive_stages("smi:C[C@H]1CC[C@H](C)CC1", "NORINGSTER");
    EXPECT_EQ(trim_right(coord.cstereo), " STEREO:;;");
}

TEST(Stereo, GeometryDescriptorsSurviveTurningRenumberingAndMirroring) {
    // Each 3D record turned in space and shifted, with its atoms in a shuffled order, gives the same
    // descriptors on the same atoms, the same letter block and the same unique code. Its mirror
    // image gives R and S exchanged, the same E/Z descriptors and the same code up to the R/S letter.
    // Its flat drawing (every z zero, no parities) leaves every tetrahedral centre undefined.
    temp_dir t;
    const turns m;
    std::mt19937 gen(7);
    for (const auto& c : stereo_cases) {
        const std::string file = here + c.file;
        const std::string code = call(file, 11), stereo = call(file, 12);
        // The SMILES with its marks and aromatic rings, and the record with Kekule bonds and the
        // stereo only in its geometry, are one molecule.
        EXPECT_EQ(code, call(c.smiles, 1)) << c.file << " " << c.smiles;
        const int na = atoms_of(file);
        for (int k = 0; k < 3; ++k) {
            const std::vector<int> order = shuffled_order(na, gen);
            write_file("moved.sdf", moved_sd(file, m.turn, order));
            const std::string turned = call("moved.sdf", 12);
            EXPECT_EQ(entries_in_old_numbers(stereo_entries(turned), order, false), words(c.labels3d))
                << c.file << " turned: " << turned;
            EXPECT_EQ(letter_block(turned), letter_block(stereo)) << c.file << " turned: " << turned;
            EXPECT_EQ(call("moved.sdf", 11), code) << c.file << " turned";
            write_file("moved.sdf", moved_sd(file, m.mirror, order));
            const std::string mirrored = call("moved.sdf", 12);
            EXPECT_EQ(entries_in_old_numbers(stereo_entries(mirrored), order, true), words(c.labels3d))
                << c.file << " mirrored: " << mirrored;
            EXPECT_EQ(call("moved.sdf", 11).substr(0, 11), code.substr(0, 11)) << c.file << " mirrored";
        }
        if (std::string(c.labels3d).find('-') != std::string::npos) continue; // flat E/Z is a drawing matter
        const std::vector<int> order = shuffled_order(na, gen);
        write_file("moved.sdf", moved_sd(file, m.flat, order));
        const std::string flat = call("moved.sdf", 12);
        std::set<std::string> undefined;
        for (const auto& e : entries_in_old_numbers(stereo_entries(flat), order, false))
            undefined.insert(e.substr(1));
        std::set<std::string> centres;
        for (const auto& e : words(c.labels3d))
            centres.insert(e.substr(1));
        EXPECT_EQ(undefined, centres) << c.file << " flat: " << flat;
        EXPECT_EQ(letter_block(flat), std::string(centres.size(), 'U')) << c.file << " flat: " << flat;
        EXPECT_EQ(call("moved.sdf", 11)[11], 'U') << c.file << " flat";
    }
}

TEST(Stereo, DebugLinesOfTheInvariantStage) {
    // With the debug switch: a heading, one "atominf" line per heavy atom and one "bondinf" line per
    // bond of the list (the three C-H bonds of the methyl group included), then one "sdef_frozen"
    // line per heavy atom with its start values.
    molecule m = perceive_stages("smi:CC(=O)[O-]");
    open_scratch_channel();
    general.ldebug = 1;
    c_sdef_frozen(m, iout_scratch);
    general.ldebug = 0;
    std::map<std::string, int> first_words;
    bool heading = false;
    for (const auto& l : scratch_lines()) {
        std::istringstream in(l);
        std::string w;
        in >> w;
        ++first_words[w];
        heading = heading || l.find("DEBUG: info at start of sdef_frozen") != std::string::npos;
    }
    EXPECT_TRUE(heading);
    EXPECT_EQ(first_words["atominf"], 4);
    EXPECT_EQ(m.nbo, 6);
    EXPECT_EQ(first_words["bondinf"], 6);
    EXPECT_EQ(first_words["sdef_frozen"], 4);
}

TEST(Stereo, RingStereoFromGeometry) {
    // data/ring_stereo: 3D records without parities whose ring substituents lie on one side of the
    // ring (cis) or on both (trans), sides checked on the geometry (make_ring_stereo.py, RDKit
    // 2022.09). Ring number by hand: two coded atoms d positions apart add 2^d for equal codes and
    // 3^d + 2 for different ones; the E/Z code is that number plus 2 (it is 4 or more), and its
    // letter is the character (code + 26) mod 31 of ABCDGHIJKLMOPQRSTVWXY1234567890U.
    const struct {
        const char* file;
        const char* smiles; // the same isomer by its marks
        const char* ring;
        char ezsum;
    } cases[] = {
        {"cis-1_4-dimethylcyclohexane.sdf", "C[C@H]1CC[C@@H](C)CC1", "_8", 'H'},             // d = 3: 8, 10
        {"trans-1_4-dimethylcyclohexane.sdf", "C[C@H]1CC[C@H](C)CC1", "_29", '6'},           // 29, 31
        {"cis-1_3_5-trimethylcyclohexane.sdf", "C[C@H]1C[C@@H](C)C[C@@H](C)C1", "_12", 'L'}, // 3 x 4, 14
        {"cis-1_3-dimethylcyclobutane.sdf", "C[C@H]1C[C@@H](C)C1", "_4", 'B'},               // d = 2: 4, 6
        {"trans-1_3-dimethylcyclobutane.sdf", "C[C@H]1C[C@H](C)C1", "_11", 'K'},             // 11, 13
    };
    temp_dir t;
    const turns m;
    std::mt19937 gen(3);
    for (const auto& c : cases) {
        const std::string file = here + "ring_stereo/" + c.file;
        const std::string stereo = call(file, 12), code = call(file, 11);
        EXPECT_EQ(letter_block(stereo), c.ring) << c.file << ": " << stereo;
        EXPECT_EQ(code[10], c.ezsum) << c.file << ": " << code;
        EXPECT_EQ(code[11], 'N') << c.file << ": " << code;
        // The heavy atoms are numbered as in the SMILES: the same string, entries included.
        EXPECT_EQ(stereo, call(c.smiles, 2)) << c.file;
        EXPECT_EQ(code, call(c.smiles, 1)) << c.file;
        // Turned, mirrored and renumbered: the relative arrangement and the code stay.
        for (const auto* r : {&m.turn, &m.mirror}) {
            write_file("moved.sdf", moved_sd(file, *r, shuffled_order(atoms_of(file), gen)));
            EXPECT_EQ(letter_block(call("moved.sdf", 12)), c.ring) << c.file;
            EXPECT_EQ(call("moved.sdf", 11), code) << c.file;
        }
    }
}

TEST(Rings, RingBondsAndLargestRingAgreeWithSssr) {
    // RDKit 2022.09: number of bonds with IsInRing(), largest ring of GetSymmSSSR.
    struct {
        const char* smiles;
        int ringbonds, largest;
    } cases[] = {
        {"c1ccccc1", 6, 6},
        {"c1ccc2ccccc2c1", 11, 6},
        {"C1CCCCC1", 6, 6},
        {"C1CC1", 3, 3},
        {"c1ccc2[nH]ccc2c1", 10, 6},
        {"C1CC2CCC1C2", 8, 5},
        {"C1CCC2(C1)CCCC2", 10, 5},
        {"C1CCC2CCCCC2C1", 11, 6},
        {"c1ccc(cc1)-c1ccccc1", 12, 6},
        {"C1C2CC3CC1CC(C2)C3", 12, 6},
        {"CCCC", 0, 0},
        {"O=C1CCCCC1", 6, 6},
        {"c1ccc2c(c1)oc1ccccc12", 15, 6},
    };
    for (const auto& c : cases) {
        std::string d = call(c.smiles, 7);
        EXPECT_EQ(descriptor_value(d, "#ringbonds"), c.ringbonds) << c.smiles;
        EXPECT_EQ(descriptor_value(d, "#largering"), c.largest) << c.smiles;
    }
    // A ring of more than 19 atoms is not stored, but its size is the largest ring.
    std::string big = call("C1CCCCCCCCCCCCCCCCCCCCC1", 7);
    EXPECT_EQ(descriptor_value(big, "#ringbonds"), 0);
    EXPECT_EQ(descriptor_value(big, "#largering"), 22);
    // Naphthalene: the fusion bond lies in both rings, one ring system.
    molecule m = perceive_stages("smi:c1ccc2ccccc2c1");
    EXPECT_EQ(rt.nring, 2);
    EXPECT_EQ(rt.nringsys, 1);
    int shared = 0;
    for (int k = 1; k <= m.nbo; ++k)
        shared += rt.nringb[k] == 2;
    EXPECT_EQ(shared, 1);
}

TEST(Rings, RingTablesAndRingSystems) {
    // Counted by hand from the structures (atoms in SMILES order).
    struct {
        const char* smiles;
        int nring, nringsys, maxnringa;
    } cases[] = {
        {"CCCC", 0, 0, 0},
        {"C", 0, 0, 0},
        {"C1CC1", 1, 1, 1},
        {"C1CCC2(C1)CCCC2", 2, 1, 2}, // spiro: the shared atom joins the two rings into one system
        {"C1CC1CCC1CC1", 2, 2, 1},    // two rings joined by a chain: two systems
        // The polymer link closing the repeat unit makes no ring, though the hydrogens added to a
        // SMILES come behind it in the bond list; a real ring of the unit is still found.
        {"CCC\xa7", 0, 0, 0},
        {"C\xa7"
         "C1CC1C\xa7",
         1, 1, 1},
    };
    for (const auto& c : cases) {
        molecule m = perceive_stages(std::string("smi:") + c.smiles);
        EXPECT_EQ(rt.nring, c.nring) << c.smiles;
        EXPECT_EQ(rt.nringsys, c.nringsys) << c.smiles;
        int most = 0;
        for (int i = 1; i <= m.nat; ++i) {
            most = std::max(most, rt.nringa[i]);
            if (c.nring == 0) {
                EXPECT_EQ(rt.minring[i], 100) << c.smiles;
            }
        }
        EXPECT_EQ(most, c.maxnringa) << c.smiles;
    }
    // Cyclopropane's ring is a closed walk of three atoms and bonds.
    perceive_stages("smi:C1CC1");
    EXPECT_EQ(rt.nrsize[1], 3);
    EXPECT_EQ(rt.iringat[1][4], rt.iringat[1][1]);
    EXPECT_EQ(rt.iringbo[1][4], rt.iringbo[1][1]);
}

// A rows x cols grid of carbons, horizontal bonds row by row first, then the vertical ones. The search
// from the first row finds the squares above it and marks the second row; each later row's bonds find
// the squares below them, so every one of the (rows - 1) x (cols - 1) squares is stored.
int grid_rings(int rows, int cols) {
    reset_call_records(99);
    open_scratch_channel();
    molecule m;
    auto at = [&](int r, int c) { return r * cols + c + 1; };
    m.nat = rows * cols;
    for (int i = 1; i <= m.nat; ++i)
        m.ian[i] = 6;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c + 1 < cols; ++c)
            m.ibond[++m.nbo] = {0, at(r, c), at(r, c + 1), 1};
    for (int r = 0; r + 1 < rows; ++r)
        for (int c = 0; c < cols; ++c)
            m.ibond[++m.nbo] = {0, at(r, c), at(r + 1, c), 1};
    m.add_bond_neighbours(m.nbo);
    return rings(m, iout_scratch);
}

TEST(Rings, HundredthRingStopsTheMolecule) {
    // 11 x 10 atoms: 90 squares, all stored, in one ring system.
    EXPECT_EQ(grid_rings(11, 10), 0);
    EXPECT_EQ(rt.nring, 90);
    EXPECT_EQ(rt.nringsys, 1);
    EXPECT_TRUE(scratch_lines().empty());
    // 11 x 11 atoms (220 bonds): the hundredth square is one too many.
    EXPECT_EQ(grid_rings(11, 11), 10);
    EXPECT_EQ(rt.nring, 99);
    ASSERT_EQ(scratch_lines().size(), 1u);
    const std::string line = scratch_lines()[0];
    EXPECT_EQ(line.find(" SKIPPED: number of rings exceeds maximum of"), 0u) << line;
    EXPECT_EQ(line.substr(line.size() - 2), "99") << line;
}

// The same square grids as whole molecules read from an SD record (oxygen at the corners, nitrogen on the
// edges, carbon inside: every atom saturated without hydrogens): 90 squares are perceived and answered,
// the hundredth square stops the molecule at the ring stage, in every mode that needs the rings.
TEST(Rings, TooManyRingsIsTheAnswerOfTheRingStage) {
    temp_dir t;
    auto grid_record = [](int rows, int cols) {
        auto element = [&](int r, int c) {
            const bool er = r == 0 || r == rows - 1, ec = c == 0 || c == cols - 1;
            return er && ec ? "O" : er || ec ? "N" : "C";
        };
        std::vector<std::pair<int, int>> bonds;
        auto at = [&](int r, int c) { return r * cols + c + 1; };
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) {
                if (c + 1 < cols) bonds.push_back({at(r, c), at(r, c + 1)});
                if (r + 1 < rows) bonds.push_back({at(r, c), at(r + 1, c)});
            }
        char line[100];
        std::snprintf(line, sizeof line, "%3d%3zu  0  0  0  0  0  0  0  0999 V2000\n", rows * cols,
                      bonds.size());
        std::string text = std::string("grid\n  test\n\n") + line;
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) {
                std::snprintf(line, sizeof line,
                              "%10.4f%10.4f%10.4f %-3s 0  0  0  0  0  0  0  0  0  0  0  0\n", 1.5 * c,
                              1.5 * r, 0.0, element(r, c));
                text += line;
            }
        for (const auto& [a, b] : bonds) {
            std::snprintf(line, sizeof line, "%3d%3d  1  0\n", a, b);
            text += line;
        }
        return text + "M  END\n$$$$\n";
    };
    write_file("grid90.mol", grid_record(11, 10));
    EXPECT_EQ(call("grid90.mol", 18), "C72N34O4");
    write_file("grid100.mol", grid_record(11, 11));
    for (int mode : {11, 12, 13, 17, 18})
        EXPECT_EQ(trim_right(call("grid100.mol", mode)), "ERROR in routine rings, ierr= 10") << mode;
}

// Reads a request with the debug switch on, its lines going to the scratch channel; returns the error code.
int read_with_debug(const std::string& request) {
    reset_call_records(99);
    open_scratch_channel();
    general.ldebug = 1;
    pxdb.keywords = pad_to("ALLOW_ALKALI ALLOW_ZW ALLOW_RARE", 800);
    molecule m;
    double rad[nelem + 1] = {};
    bondi_init(rad, nelem);
    readmol(nelem, pad_to(request, 300), std::string(200, '\0'), m, rad, iout_scratch);
    general.ldebug = 0;
    return m.ierr;
}

// With the debug switch every Kekule structure is listed: its count, the charge trial, its charge, whether
// the search chose bonds, the score and the best score before it, then its atoms and bond rows. Benzene
// has two structures, found by the search in the uncharged trial 0; each has 6 x 1 + 3 x 2 + 6 x 1 (the
// C-H bonds) orders, score 10000 x 15.
TEST(KekuleStructures, DebugLinesListEveryStructure) {
    ASSERT_EQ(read_with_debug("smi:c1ccccc1"), 0);
    std::vector<std::string> heads, atoms, bonds;
    for (const std::string& l : scratch_lines()) {
        if (l.find("DEBUG: nKekule") != std::string::npos) heads.push_back(l);
        if (l.rfind(" kekstratoms", 0) == 0) atoms.push_back(l);
        if (l.rfind(" kekstrbonds", 0) == 0) bonds.push_back(l);
    }
    auto ints = [](const std::string& l) {
        std::vector<int> v;
        std::stringstream ss(l);
        for (std::string w; ss >> w;)
            if (std::isdigit(static_cast<unsigned char>(w.back()))) v.push_back(std::atoi(w.c_str()));
        return v;
    };
    ASSERT_EQ(heads.size(), 2u);
    EXPECT_EQ(ints(heads[0]), (std::vector<int>{1, 0, 0, 1, 150000, 1234567890}));
    EXPECT_EQ(ints(heads[1]), (std::vector<int>{2, 0, 0, 1, 150000, 150000}));
    ASSERT_EQ(atoms.size(), 24u); // six carbons and six hydrogens per structure
    EXPECT_EQ(ints(atoms[0]), (std::vector<int>{1, 6, 0}));
    EXPECT_EQ(ints(atoms[11]), (std::vector<int>{12, 1, 0}));
    ASSERT_EQ(bonds.size(), 24u);
    // The ring bonds alternate, and the two structures are the two alternations.
    int doubles[2] = {0, 0};
    for (int s = 0; s < 2; ++s)
        for (int k = 0; k < 6; ++k) {
            const std::vector<int> row = ints(bonds[static_cast<std::size_t>(12 * s + k)]);
            ASSERT_EQ(row.size(), 4u);
            EXPECT_EQ(row[0], k + 1);
            if (row[3] == 2) doubles[s] += 1 << k;
        }
    EXPECT_EQ(doubles[0] + doubles[1], 63);
    EXPECT_TRUE(doubles[0] == 21 || doubles[0] == 42) << doubles[0];

    // Before the trials the atoms and bonds are listed; the search opens at the lowest open bond, 1, whose
    // carbons have three connections, so its counter starts at 3 (order 2).
    const std::vector<std::string>& lines = scratch_lines();
    const auto at = std::find(lines.begin(), lines.end(), " DEBUG: before Charge");
    ASSERT_NE(at, lines.end());
    ASSERT_GE(lines.end() - at, 26);
    // atom 1: carbon, two neighbours (2 and 6), one hydrogen (atom 7, kept in the last neighbour slot)
    EXPECT_EQ(ints(at[1]), (std::vector<int>{1, 6, 2, 1, 2, 6, 0, 0, 0, 7})) << at[1];
    EXPECT_EQ(at[13].rfind(" bond", 0), 0u) << at[13];
    EXPECT_EQ(at[25], " DEBUG: before Charge Loop0");
    auto said = [&](const std::string& text) {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.find(text) == 0; });
    };
    EXPECT_TRUE(said(" DEBUG: er4           1"));
    EXPECT_TRUE(said(" DEBUG: changeiv2            1           3           2"));
    EXPECT_TRUE(said("   1   2  -1   0   0 el   6   6")); // bond 1 still open at the first pass
}

// Each charge placement of a trial is listed: methylammonium puts +1 on the carbon, then on the nitrogen.
TEST(KekuleStructures, DebugLinesNameEachChargePlacement) {
    ASSERT_EQ(read_with_debug("smi:C[NH3+]"), 0);
    std::vector<std::string> placed;
    for (const std::string& l : scratch_lines())
        if (l.find("DEBUG: ictnch(jct) nch(kct)") != std::string::npos) placed.push_back(l);
    ASSERT_GE(placed.size(), 2u);
    EXPECT_EQ(placed[0], " DEBUG: ictnch(jct) nch(kct)            1           1");
    EXPECT_EQ(placed[1], " DEBUG: ictnch(jct) nch(kct)            2           1");
}

TEST(Aromaticity, AromaticAtomsAgreeWithRdkit) {
    // RDKit 2022.09: atoms with GetIsAromatic() after MolFromSmiles.
    struct {
        const char* smiles;
        int aromatic;
    } cases[] = {{"c1ccncc1", 6},         {"c1cc[nH]c1", 5},  {"c1ccoc1", 5},
                 {"c1ccc2[nH]ccc2c1", 9}, {"[cH-]1cccc1", 5}, {"[cH+]1cccccc1", 7},
                 {"c1ccsc1", 5},          {"C1=CCC=C1", 0},   {"C1CCCCC1", 0}};
    for (const auto& c : cases) {
        molecule m = perceive_stages(std::string("smi:") + c.smiles);
        int n = 0;
        for (int i = 1; i <= m.nat; ++i)
            n += rt.iarom[i];
        EXPECT_EQ(n, c.aromatic) << c.smiles;
    }
    // The same from records read from SD files (Kekule bonds in the file).
    for (const char* f : {"pyrrole_3d.sdf", "pyridine.mol", "benzene_3d.sdf"}) {
        molecule m = perceive_stages(iface + f);
        int n = 0;
        for (int i = 1; i <= m.nat; ++i)
            n += rt.iarom[i];
        EXPECT_EQ(n, std::string(f).find("pyrrole") == 0 ? 5 : 6) << f;
    }
}

// Two fused six-rings, each with a ring oxygen, joined at a carbon and an N+, with one Kekule structure.
// Counted by hand, each ring has 6 electrons (four sp2 carbons 1 each, O 2, the N+ with its double bond
// 0), but each also has a fusion atom whose double bond lies in the other ring and is not yet classed,
// so each waits for the other: no sweep decides either, the warning is written and both rings are
// taken as aromatic (all ten ring atoms, every ring bond aromatic).
TEST(Aromaticity, RingsThatWaitForEachOtherAreTakenAsAromatic) {
    for (const char* smiles : {"smi:C12=CC=CO[N+]1=CC=CO2", "smi:[N+]12=CC=COC1=CC=CO2"}) {
        open_scratch_channel();
        molecule m = perceive_stages(smiles);
        EXPECT_NE(std::find(scratch_lines().begin(), scratch_lines().end(),
                            " WARNING: undefined ring considered as aromatic "),
                  scratch_lines().end())
            << smiles;
        ASSERT_EQ(rt.nring, 2) << smiles;
        EXPECT_EQ(rt.iringar[1], 2) << smiles;
        EXPECT_EQ(rt.iringar[2], 2) << smiles;
        int aromatic = 0;
        for (int i = 1; i <= m.nat; ++i)
            aromatic += rt.iarom[i];
        EXPECT_EQ(aromatic, 10) << smiles;
        for (int k = 1; k <= m.nbo; ++k) {
            if (m.ian[m.ibond[k][1]] <= 1 || m.ian[m.ibond[k][2]] <= 1) continue;
            EXPECT_EQ(m.ibond[k][3], 4) << smiles << " bond " << k;
            EXPECT_EQ(rt.ibtype[k], 2) << smiles << " bond " << k;
        }
    }
}

// Bond classes between heavy atoms, by hand from the rules: a double bond outside a ring, or in a
// ring that is not aromatic, is localised (3); a single bond is 3 when each end is a nitrogen or
// carries a bond of class 3, else an isolated single bond (1); aromatic ring bonds are 2 (order 4).
// An aromatic bond does not make its atom count, so aniline's C-N bond is isolated. Each molecule is
// given in two atom orders, which must not change a class.
TEST(Aromaticity, BondClassesInEveryAtomOrder) {
    struct row {
        const char* smiles[2];
        int isolated, aromatic, localised;
    };
    const row rows[] = {
        {{"NN", "N(N)"}, 0, 0, 1},
        {{"CC", "C(C)"}, 1, 0, 0},
        {{"C=CN", "NC=C"}, 0, 0, 2},
        {{"CCC=C", "C=CCC"}, 2, 0, 1},
        {{"C=CC=C", "C(=C)C=C"}, 0, 0, 3},
        {{"NC=O", "O=CN"}, 0, 0, 2},
        {{"C1=CCCCC1", "C1CCC=CC1"}, 5, 0, 1},
        {{"c1ccncc1", "n1ccccc1"}, 0, 6, 0},
        {{"Nc1ccccc1", "c1ccc(N)cc1"}, 1, 6, 0},
        {{"C=Cc1ccccc1", "c1ccccc1C=C"}, 1, 6, 1},
    };
    for (const row& r : rows)
        for (const char* smiles : r.smiles) {
            molecule m = perceive_stages(std::string("smi:") + smiles);
            int n[4] = {0, 0, 0, 0};
            for (int k = 1; k <= m.nbo; ++k) {
                if (m.ian[m.ibond[k][1]] <= 1 || m.ian[m.ibond[k][2]] <= 1) continue;
                ASSERT_GE(rt.ibtype[k], 0) << smiles;
                ASSERT_LE(rt.ibtype[k], 3) << smiles;
                ++n[rt.ibtype[k]];
                EXPECT_EQ(m.ibond[k][3] == 4, rt.ibtype[k] == 2) << smiles << " bond " << k;
            }
            EXPECT_EQ(n[0], 0) << smiles;
            EXPECT_EQ(n[1], r.isolated) << smiles;
            EXPECT_EQ(n[2], r.aromatic) << smiles;
            EXPECT_EQ(n[3], r.localised) << smiles;
        }
}

TEST(DescriptorLine, LayoutOfTheThreePieces) {
    // Benzene, by hand from the rules: six ring bonds, all conjugated; weight 6 (12.01078 +
    // 1.007947); tmult 0.5 ln 36; molar refraction 6 (3.21504329 + 0.708068123) - 0.1629*6 +
    // 0.5486*6 + 1.2333 = 27.086.
    EXPECT_EQ(call("c1ccccc1", 7),
              "#natoms    6#hydrogens    6#bonds   6#ringbonds   6#conjugated_bonds   6#internal_hbonds   0"
              "#rotatable_bonds   0#alkylatoms   0#alkylgroups   0#molweight   78.11#largering    6"
              "#rbwring    0.00#rotbdsmod    0.00#tmult    1.79#nbr11   0#charge   0#yalktau    0.00"
              "#molrefraction   27.09");
    // n-Butane: one rotatable bond between two chain ends; all four carbons alkyl; invariant
    // classes 2 + 2 give tmult 0.5 ln(16/4); the two CH2 atoms count 1 each to yalktau (a = 2);
    // molar refraction 4*3.21504329 + 10*0.708068123 + 1.2333 = 21.174.
    EXPECT_EQ(call("CCCC", 7),
              "#natoms    4#hydrogens   10#bonds   3#ringbonds   0#conjugated_bonds   0#internal_hbonds   0"
              "#rotatable_bonds   1#alkylatoms   4#alkylgroups   0#molweight   58.12#largering    0"
              "#rbwring    0.00#rotbdsmod    1.00#tmult    0.69#nbr11   1#charge   0#yalktau    1.00"
              "#molrefraction   21.17");
    // Cyclohexane: six ring bonds of weight 1 give rbwring 6 and rotbdsmod (tanh(-0.4) + 1)*2*0.6*0.5.
    std::string c = call("C1CCCCC1", 7);
    EXPECT_NEAR(descriptor_value(c, "#rbwring"), 6.0, 1e-9);
    EXPECT_NEAR(descriptor_value(c, "#rotbdsmod"), 0.37, 1e-9);
    // Bonds that do not rotate: into a tert-butyl group whose three methyls are alike, and next to
    // a triple bond; pentane shows the two chain bonds that do.
    const std::pair<const char*, int> rotors[] = {{"CC(C)(C)CC", 0}, {"CC#CCC", 0}, {"CCCCC", 2}};
    for (const auto& [smiles, n] : rotors)
        EXPECT_EQ(descriptor_value(call(smiles, 7), "#rotatable_bonds"), n) << smiles;
    // Iodine has its own increment: 3.21504329 + 13.420435 + 3 * 0.708068123 + 1.2333 = 19.993; tin
    // has none and takes 10, with the warning on standard output:
    // 4 * 3.21504329 + 12 * 0.708068123 + 10 + 1.2333 = 32.590.
    for (const auto& [smiles, value, warned] :
         {std::tuple{"CI", 19.99, false}, std::tuple{"C[Sn](C)(C)C", 32.59, true}}) {
        testing::internal::CaptureStdout();
        const std::string line = call(smiles, 7);
        std::fflush(stdout);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NEAR(descriptor_value(line, "#molrefraction"), value, 1e-9) << smiles;
        EXPECT_EQ(out.find("Warning: Molar refraction: Unparameterized elements treated by defaults\n") !=
                      std::string::npos,
                  warned)
            << smiles << ": " << out;
    }
    // 2-Aminoethanol: one internal hydrogen bond from the hydroxy group to the amine.
    EXPECT_EQ(descriptor_value(call("NCCO", 7), "#internal_hbonds"), 1);
    // An acid anion reports its charge.
    EXPECT_EQ(descriptor_value(call("CC(=O)[O-]", 7), "#charge"), -1);
}

// Hydroxy hydrogens on oxygen and amide bonds (a nitrogen of three connections to a carbon of three
// connections carrying an oxygen of one connection), counted by hand.
TEST(DescriptorLine, HydroxyHydrogensAndAmideBonds) {
    const struct {
        const char* smiles;
        int noh, namide;
    } rows[] = {
        {"CC(=O)N", 0, 1},         // acetamide
        {"CC(N)=O", 0, 1},         // the same with the oxygen as the carbon's third neighbour
        {"CC(=O)N(C)C", 0, 1},     // a tertiary amide
        {"C(=O)N", 0, 1},          // formamide: the carbon's hydrogen makes its third connection
        {"NC(=O)N", 0, 2},         // urea: two amide bonds
        {"CC(=O)Nc1ccccc1", 0, 1}, // acetanilide: the ring bond of the nitrogen has no oxygen
        {"C[N+](=O)[O-]", 0, 0},   // nitromethane: the carbon has four connections
        {"NCCO", 1, 0},            // ethanolamine
        {"OCC(O)CO", 3, 0},        // glycerol
        {"CC(=O)O", 1, 0},         // acetic acid
    };
    for (const auto& r : rows) {
        molecule m = perceive_stages(std::string("smi:") + r.smiles);
        descriptor_values d;
        d.noh = d.namide = -1;
        count_oh_amide(m, d);
        EXPECT_EQ(d.noh, r.noh) << r.smiles;
        EXPECT_EQ(d.namide, r.namide) << r.smiles;
    }
}

// The chain index: half a point per ring system, one per chain atom whose valence electrons and
// connections make 8, half for 7, less one and not below zero (by hand).
TEST(DescriptorLine, ChainIndexYalktau) {
    const std::pair<const char*, double> rows[] = {
        {"CCOCC", 2.0},       // two CH2 and the ether oxygen
        {"CCC(=O)CC", 1.5},   // the carbonyl carbon (4 + 3) adds half
        {"CC(CC)(C)CO", 2.0}, // a quaternary carbon with two methyls counts
        {"CC(C)(C)CO", 0.0},  // with three methyls it does not: only the CH2 is left
        {"C1CCCCC1CC", 0.5},  // one ring system and the CH2 of the ethyl
        {"CNC", 0.0},         // one point, less one
    };
    for (const auto& [smiles, value] : rows)
        EXPECT_NEAR(descriptor_value(call(smiles, 7), "#yalktau"), value, 1e-9) << smiles;
}

// A quaternary carbon without hydrogens still lets its bonds rotate when its other substituents
// differ; each of its two neighbours beyond the second takes a quarter off the weight.
TEST(DescriptorLine, RotatableBondsAtAQuaternaryCarbon) {
    // 3,3-dimethylpentane: the two CH2-C bonds count with weight 0.5 each; no chain-end pair
    const std::string line = call("CCC(C)(C)CC", 7);
    EXPECT_EQ(descriptor_value(line, "#rotatable_bonds"), 2);
    EXPECT_NEAR(descriptor_value(line, "#rotbdsmod"), 1.0, 1e-9);
    EXPECT_EQ(descriptor_value(line, "#nbr11"), 0);
    // the debug line gives the count
    molecule m = perceive_stages("smi:CCC(C)(C)CC");
    open_scratch_channel();
    general.ldebug = 1;
    descriptor_values d;
    rotatable_bonds(m, 0.6, d, iout_scratch);
    general.ldebug = 0;
    EXPECT_EQ(d.nrotb, 2);
    EXPECT_EQ(scratch_lines(), std::vector<std::string>{" DEBUG: rotatable bonds           2"});
}

// Internal hydrogen bonds, worked out by hand from the atom rules, the path search and the strength.
TEST(HydrogenBonds, DonorsAcceptorsPathsAndStrengths) {
    struct bond {
        int donor, acceptor, strength, ringsize;
        std::vector<int> path;
    };
    struct row {
        const char* smiles;
        std::vector<bond> bonds;
    };
    const row rows[] = {
        // the hydroxy group to the amine (3 connections, weight 3) over three bonds
        {"NCCO", {{4, 1, 3, 5, {4, 3, 2, 1}}}},
        // the same over four bonds: twice the weight
        {"OCCCN", {{1, 5, 6, 6, {1, 2, 3, 4, 5}}}},
        // three path atoms in one ring: no bond
        {"OC1CC(N)C1", {}},
        // glycine: the acid hydroxy loses one for the carbonyl oxygen on its carbon
        {"NCC(=O)O", {{5, 1, 2, 5, {5, 3, 2, 1}}}},
        // 3-hydroxyacrolein: the trans double bond keeps the ends apart; cis, the hydroxy reaches the
        // carbonyl oxygen (weight 2, four bonds) and the aldehyde carbon the hydroxy oxygen with strength 0
        {"O/C=C/C=O", {}},
        {"O/C=C\\C=O", {{1, 5, 4, 6, {1, 2, 3, 4, 5}}, {4, 1, 0, 5, {4, 3, 2, 1}}}},
        // no donor at all, and water, whose oxygen has no heavy neighbour
        {"CC(=O)C", {}},
        {"O", {}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.smiles);
        const molecule m = perceive_stages(std::string("smi:") + r.smiles);
        ASSERT_EQ(hb.nihb, static_cast<int>(r.bonds.size()));
        std::map<int, std::pair<int, int>> best; // donor -> (strength, acceptor)
        for (int k = 1; k <= hb.nihb; ++k) {
            const bond& b = r.bonds[static_cast<std::size_t>(k - 1)];
            const auto& rec = hb.ihbrec[k];
            EXPECT_EQ(rec[1], b.donor);
            EXPECT_EQ(rec[2], b.acceptor);
            EXPECT_EQ(rec[4], b.strength);
            EXPECT_EQ(rec[5], b.ringsize);
            EXPECT_EQ(rec[3], rec[6]); // the donor's hydrogen, twice
            for (std::size_t p = 0; p < 5; ++p)
                EXPECT_EQ(rec[static_cast<int>(7 + p)], p < b.path.size() ? b.path[p] : 0) << p;
            if (b.strength > 0) {
                EXPECT_EQ(hb.ifgrp[b.donor][3], 1);
                EXPECT_EQ(hb.ifgrp[b.acceptor][4], 1);
            }
            if (b.strength > best[b.donor].first) best[b.donor] = {b.strength, b.acceptor};
        }
        for (int i = 1; i <= m.nat; ++i) {
            EXPECT_EQ(hb.ihbmax[i][1], best.count(i) ? best[i].first : 0) << i;
            EXPECT_EQ(hb.ihbmax[i][2], best.count(i) ? best[i].second : 0) << i;
        }
    }
    // a chain of n CH(OH) groups: each hydroxy reaches the oxygens of its neighbours over three bonds
    // and of the next ones over four, on either side: 2 ((n - 1) + (n - 2)) records, 98 for 26 groups;
    // 27 groups would need 102, more than the stage holds
    auto polyol = [](int n) {
        std::string s;
        for (int k = 0; k < n; ++k)
            s += "C(O)";
        return s;
    };
    EXPECT_EQ(descriptor_value(call(polyol(26), 7), "#internal_hbonds"), 98);
    EXPECT_EQ(trim_right(call(polyol(27), 7)), "ERROR in routine fdap, ierr= 12");
    EXPECT_NE(std::find(scratch_lines().begin(), scratch_lines().end(), " SKIPPED: nihb.gt.100"),
              scratch_lines().end());
    // the atom marks of 2-aminoethanol: the amine accepts only, the hydroxy does both
    perceive_stages("smi:NCCO");
    EXPECT_EQ(hb.ifgrp[1], (arr1<int, 4>{0, 0, 1, 0, 1}));
    EXPECT_EQ(hb.ifgrp[4], (arr1<int, 4>{0, 1, 1, 1, 0}));
    perceive_stages("smi:O");
    EXPECT_EQ(hb.ifgrp[1], (arr1<int, 4>{}));
}

// An amine beside a carboxylic acid warns of a zwitterion; it is an error only for a charge
// calculation that does not allow one.
TEST(HydrogenBonds, ZwitterionWarningAndError) {
    for (const auto& [keywords, ierr] :
         {std::pair{"ALLOW_ALKALI ALLOW_ZW ALLOW_RARE", 0}, std::pair{"ALLOW_ZW CTCALC", 0},
          std::pair{"CTCALC", 40}, std::pair{"ALLOW_ALKALI", 0}}) {
        SCOPED_TRACE(keywords);
        molecule m = perceive_stages("smi:NCC(=O)O");
        m.iwarn = 0;
        pxdb.keywords = pad_to(keywords, 800);
        EXPECT_EQ(fdap(m, iout_scratch), ierr);
        EXPECT_EQ(m.iwarn, 40);
    }
    // the report lines: the two counts (acids first) with the debug switch, then one line per bond
    // recorded with MOLDETAILS: acceptor, donor and the donor's hydrogen (the hydrogens are numbered
    // after the five heavy atoms in atom order, so the acid's is the tenth atom)
    {
        molecule m = perceive_stages("smi:NCC(=O)O", "MOLDETAILS");
        open_scratch_channel();
        general.ldebug = 1;
        fdap(m, iout_scratch);
        general.ldebug = 0;
        std::vector<std::vector<std::string>> got;
        for (const auto& l : scratch_lines()) {
            std::istringstream in(l);
            got.emplace_back(std::istream_iterator<std::string>(in), std::istream_iterator<std::string>());
        }
        EXPECT_EQ(got, (std::vector<std::vector<std::string>>{{"DEBUG:", "ncooh,namin", "1", "1"},
                                                              {"HBinfo:", "1", "5", "10"}}));
    }
    // either group alone does not warn
    for (const char* smiles : {"smi:NCC", "smi:CC(=O)O"}) {
        molecule m = perceive_stages(smiles);
        m.iwarn = 0;
        fdap(m, iout_scratch);
        EXPECT_EQ(m.iwarn, 0) << smiles;
    }
}

// Alkyl carbons (by hand): a carbon with three hydrogens, then any carbon whose hydrogens and
// alkyl neighbours number more than two; every bond from an alkyl carbon to a heavy atom that is
// not one counts a group. MECOUNT keeps only the methyl carbons.
TEST(DescriptorLine, AlkylAtomsGroupsAndRingCounts) {
    struct row {
        const char* smiles;
        int atoms, groups, methyls;
    };
    const row rows[] = {
        {"CC", 2, 0, 2},         // ethane
        {"CC(C)O", 3, 1, 2},     // propan-2-ol: the CH is alkyl through its two methyls; C-O
        {"Cc1ccccc1", 1, 1, 1},  // toluene: the ring carbons never are
        {"CC(=O)OC", 2, 2, 2},   // methyl acetate: both methyls, each bond off them
        {"CCC(C)(C)N", 5, 1, 3}, // 2-methylbutan-2-amine: the quaternary carbon through its three
    };
    for (const row& r : rows)
        for (bool mecount : {false, true}) {
            molecule m = perceive_stages(std::string("smi:") + r.smiles, mecount ? "MECOUNT" : "");
            descriptor_values d;
            c_sdef(m, d);
            EXPECT_EQ(d.nalkylat, mecount ? r.methyls : r.atoms) << r.smiles << " MECOUNT " << mecount;
            EXPECT_EQ(d.nalkylgr, r.groups) << r.smiles;
        }
    // The descriptor invariant of a lone heavy atom outside rings: s1 = 15/13 * 13/11 * s2 and each
    // pass multiplies by (2i + 15) / (2i + 13), so s8 = 29/11 (ihyb / 11 + 0.1 Z).
    for (const char* smiles : {"smi:C", "smi:O", "smi:N"}) {
        molecule m = perceive_stages(smiles);
        descriptor_values d;
        c_sdef(m, d);
        EXPECT_NEAR(st.atinv[1][8], 29.0 / 11.0 * (m.ihyb[1] / 11.0 + 0.1 * m.ian[1]), 1e-13) << smiles;
    }
    // The partners across a double bond: the two ends of 2-butene stay alike, and the cis coupling makes
    // the two isomers of 2-pentene differ at the carbons beside the bond.
    auto invariants = [](const char* smiles) {
        molecule m = perceive_stages(smiles);
        descriptor_values d;
        c_sdef(m, d);
        std::vector<double> v;
        for (int i = 1; i <= m.nat; ++i)
            v.push_back(st.atinv[i][8]);
        return v;
    };
    for (const char* butene : {"smi:C/C=C/C", "smi:C/C=C\\C"}) {
        const std::vector<double> v = invariants(butene);
        EXPECT_NEAR(v[0], v[3], 1e-12 * v[0]) << butene;
        EXPECT_NEAR(v[1], v[2], 1e-12 * v[1]) << butene;
    }
    const std::vector<double> e = invariants("smi:C/C=C/CC"), z = invariants("smi:C/C=C\\CC");
    EXPECT_GT(std::fabs(e[0] - z[0]), 1e-6 * e[0]);
    EXPECT_GT(std::fabs(e[3] - z[3]), 1e-6 * e[3]);
    // The ring-system numbers become ring counts: the two fusion atoms of naphthalene lie in both rings.
    molecule m = perceive_stages("smi:c1ccc2ccccc2c1");
    descriptor_values d;
    c_sdef(m, d);
    std::vector<int> counts;
    for (int i = 1; i <= m.nat; ++i)
        if (m.ian[i] > 1) counts.push_back(rt.iringsys[i]);
    EXPECT_EQ(std::count(counts.begin(), counts.end(), 2), 2);
    EXPECT_EQ(std::count(counts.begin(), counts.end(), 1), 8);
}

TEST(GeometryCheck, ReportLayoutsAndRemarks) {
    // A SMILES has no geometry.
    EXPECT_EQ(call("smi:CCO", 15), "GEOCHECK:       1  9;; smi:CCO; no 3D-geometry");
    // Phenol with the O-H bond in the ring plane and twisted by 90 degrees (RDKit geometries, the
    // H-O-C-C dihedral set with SetDihedralDeg); O is atom 1, its hydrogen atom 8.
    std::string flat = call(here + "phenol_flat.sdf", 15);
    EXPECT_EQ(flat, "GEOCHECK:       1 13;; " + here + "phenol_flat.sdf");
    EXPECT_EQ(call(here + "phenol_twisted.sdf", 15),
              "GEOCHECK:       1 13;; " + here +
                  "phenol_twisted.sdf; out_of_plane_aromatic_hydroxy_group   1   8");
    // 1,2-Dimethoxyethane with the O-C-C-O dihedral at +60 and +170 degrees (RDKit's sign); the
    // check reports the anti chain with its own sign convention, which is RDKit's negated.
    EXPECT_EQ(call(here + "dimethoxyethane_gauche.sdf", 15).find("OCCO"), std::string::npos);
    EXPECT_NE(call(here + "dimethoxyethane_anti.sdf", 15).find("; OCCO bond not 60\xB0   3   4-170.0"),
              std::string::npos);
}

TEST(GeometryCheck, AminoGroupsAndEsterForms) {
    // Hand-built planar geometries (120 degree angles at the carbonyl carbon, C-O-C 117 degrees).
    // Methyl acetate: carbonyl C 1, its O 2, ester O 4; the methyl on O 4 on the side of O 2 (Z, the
    // cosine between C1->O2 and O4->C5 is +0.54) or turned away from it (E, -0.999).
    EXPECT_EQ(call(here + "methyl_acetate_cis.sdf", 15).find("trans_O=COX"), std::string::npos);
    EXPECT_NE(call(here + "methyl_acetate_trans.sdf", 15).find("; trans_O=COX_group   1   4"),
              std::string::npos);
    // Methylamine with its two hydrogens in the plane of C-N (triple product 0) or lifted by 0.45 A
    // (triple product 1.04); acetamide's flat NH2 is never reported.
    EXPECT_NE(call(here + "methylamine_flat.sdf", 15).find("; planar NH2   2"), std::string::npos);
    EXPECT_EQ(call(here + "methylamine_pyramidal.sdf", 15).find("planar NH2"), std::string::npos);
    EXPECT_EQ(call(here + "acetamide_flat.sdf", 15).find("planar NH2"), std::string::npos);
}

// Hand-built geometries. 2-Aminoethanol (N 1, O 4 with its hydrogen 5; N-C-C-O 60 degrees, bonds
// 1.47, 1.52, 1.42 and 0.96 A): with C-C-O-H at -30 degrees the hydrogen is 2.28 A from the nitrogen
// (a found bond, remarked one blank after the text), at 180 degrees 3.70 A (the strong bond, weight 3
// of the nitrogen, is missing). 1,2-Dimethoxyethane (the anti fixture) with its methyl C1 turned by
// 100 degrees about O2-C3: C1-O2-C3-C4 is +80 degrees by the IUPAC sign, which the check writes
// negative (its sign follows (xj - xi).((xk - xj) x (xl - xk)) > 0 for a negative angle).
TEST(GeometryCheck, HydrogenBondsAndEtherChains) {
    EXPECT_EQ(call(here + "aminoethanol_hb.sdf", 15),
              "GEOCHECK:       1 11;; " + here + "aminoethanol_hb.sdf ; intramolecular HB   5   1");
    EXPECT_EQ(call(here + "aminoethanol_open.sdf", 15),
              "GEOCHECK:       1 11;; " + here + "aminoethanol_open.sdf ; missing strong HB   5   1");
    // 2-Methoxyethanol: the same frame with the nitrogen turned into an ether oxygen (two heavy
    // neighbours, weight 1), so the only bond has strength 1: found at 2.28 A, "weak" when missing
    // (H 3.70 A away). With the hydroxy hydrogen turned away a lone pair of O4 comes 1.9 A from one
    // of O1 (the separate Python script's value), three bonds apart.
    const std::string weak_hb = call(here + "methoxyethanol_hb.sdf", 15);
    EXPECT_NE(weak_hb.find(".sdf ; intramolecular HB   5   1;"), std::string::npos) << weak_hb;
    EXPECT_EQ(weak_hb.find("lonepair"), std::string::npos) << weak_hb;
    const std::string weak_open = call(here + "methoxyethanol_open.sdf", 15);
    EXPECT_NE(weak_open.find(".sdf ; missing weak HB   5   1; avoidable lonepair proximity   4  1  1.9"),
              std::string::npos)
        << weak_open;
    const std::string cocc = call(here + "dimethoxyethane_cocc.sdf", 15);
    EXPECT_NE(cocc.find("; non-trans COCC bond   2   3 -80.0"), std::string::npos) << cocc;
    EXPECT_EQ(call(here + "dimethoxyethane_anti.sdf", 15).find("COCC"), std::string::npos);
}

// Lone-pair points 1.75 A from N, O, P and S; the closest pair of points of different atoms that a
// rotation about a single chain bond could separate is reported. The distances were computed with a
// separate Python script from the fixtures' coordinates: gauche 1,2-dimethoxyethane brings a lone pair
// of O5 to 1.277 A of one of O2 (three bonds apart); anti it stays above 4.8 A. In trans methyl
// acetate the ester oxygen O4 and the carbonyl oxygen O2 (one and two heavy neighbours, on the same
// carbon) have points 2.369 A apart, below the 2.8 A at which that pair counts negative.
TEST(GeometryCheck, AvoidableLonePairProximity) {
    EXPECT_NE(call(here + "dimethoxyethane_gauche.sdf", 15).find("; avoidable lonepair proximity   5  2  1.3"),
              std::string::npos);
    EXPECT_EQ(call(here + "dimethoxyethane_anti.sdf", 15).find("lonepair"), std::string::npos);
    EXPECT_NE(call(here + "methyl_acetate_trans.sdf", 15).find("; avoidable lonepair proximity   4  2 -2.4"),
              std::string::npos);
    EXPECT_EQ(call(here + "methyl_acetate_cis.sdf", 15).find("lonepair"), std::string::npos);
}

TEST(SdRecord, SameAtomsBondsAndCoordinatesAsTheInput) {
    temp_dir t;
    for (const char* n : {"acetate_3d", "alanine_3d", "benzene_3d", "naphthalene_3d", "nitromethane_3d",
                          "glycine_zw_3d", "pyrrole_3d", "tetramethylammonium_3d"}) {
        fs::copy_file(iface + n + ".sdf", std::string(n) + ".mol", fs::copy_options::overwrite_existing);
        const std::string rec = call(std::string(n) + ".mol", 14);
        EXPECT_EQ(rec.substr(0, rec.find('\n')), n);
        EXPECT_EQ(rec.substr(rec.size() - 6), "M  END");
        EXPECT_EQ(rec.find("generated by Pindrolex"), std::string(n).size() + 1);
        sd_record ours = parse_sd(rec), input = parse_sd(file_text(iface + n + ".sdf"));
        ASSERT_EQ(ours.atoms.size(), input.atoms.size()) << n;
        for (std::size_t i = 0; i < ours.atoms.size(); ++i) {
            EXPECT_NEAR(ours.atoms[i].x, input.atoms[i].x, 1e-4);
            EXPECT_NEAR(ours.atoms[i].y, input.atoms[i].y, 1e-4);
            EXPECT_NEAR(ours.atoms[i].z, input.atoms[i].z, 1e-4);
            EXPECT_EQ(ours.atoms[i].sym, input.atoms[i].sym);
        }
        // every bond once, the count line equal to the lines written
        EXPECT_EQ(ours.nbonds_line, static_cast<int>(ours.bonds.size())) << n;
        std::set<std::pair<int, int>> a, b;
        for (auto& [k, v] : ours.bonds)
            a.insert(k);
        for (auto& [k, v] : input.bonds)
            b.insert(k);
        EXPECT_EQ(a, b) << n;
        // Bond orders: every atom has the same order sum as in the input (a Kekule structure of
        // an aromatic ring may put its double bonds elsewhere, never changing the sums).
        std::map<int, int> sa, sb;
        for (auto& [k, v] : ours.bonds)
            sa[k.first] += v, sa[k.second] += v;
        for (auto& [k, v] : input.bonds)
            sb[k.first] += v, sb[k.second] += v;
        EXPECT_EQ(sa, sb) << n;
        // the file holds the same record
        EXPECT_EQ(file_text(std::string(n) + ".sdf"), rec + "\n") << n;
    }
    // Acetate: the charge sits on an oxygen with a single bond (charge code 5 = -1).
    sd_record ac = parse_sd(call("acetate_3d.mol", 14));
    int charged_o = 0;
    for (const auto& at : ac.atoms)
        charged_o += at.sym == "O" && at.charge_code == 5;
    EXPECT_EQ(charged_o, 1);
}

TEST(SdRecord, FileNamingAndAtomicWrite) {
    temp_dir t;
    fs::create_directories("run.1");
    fs::copy_file(iface + "ethanol_3d.sdf", "run.1/ethanol.v2.mol");
    // The extension is the file name's own: the directory's "." does not count.
    std::string rec = call("run.1/ethanol.v2.mol", 14);
    EXPECT_TRUE(fs::exists("run.1/ethanol.v2.sdf"));
    EXPECT_FALSE(fs::exists("run.sdf"));
    EXPECT_EQ(file_text("run.1/ethanol.v2.sdf"), rec + "\n");
    // An .sdf input of that name is read completely and then replaced by the record.
    fs::copy_file(iface + "ethanol_3d.sdf", "run.1/again.sdf");
    std::string rec2 = call("run.1/again.sdf", 14);
    EXPECT_EQ(file_text("run.1/again.sdf"), rec2 + "\n");
    EXPECT_EQ(parse_sd(rec2).atoms.size(), 9u);
    // No temporary file stays behind.
    for (const auto& e : fs::directory_iterator("run.1"))
        EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos) << e.path();
    // A directory that cannot be written: the stage reports code 5 and no file appears.
    fs::create_directories("locked");
    fs::copy_file(iface + "ethanol_3d.sdf", "locked/e.mol");
    fs::permissions("locked", fs::perms::owner_read | fs::perms::owner_exec);
    if (::access("locked", W_OK) != 0) { // root may write anyway
        EXPECT_EQ(call("locked/e.mol", 14), "ERROR in routine write_sdf, ierr=  5");
        EXPECT_FALSE(fs::exists("locked/e.sdf"));
    }
    fs::permissions("locked", fs::perms::owner_all);
    // Standard output names the file written; a target that cannot be replaced by a file (a
    // directory of that name, which stops root as well) gives the two failure lines instead, and
    // neither the directory nor a temporary file is left changed.
    testing::internal::CaptureStdout();
    call("run.1/ethanol.v2.mol", 14);
    std::fflush(stdout);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("SDF-file written to:run.1/ethanol.v2.sdf\n"),
              std::string::npos);
    fs::create_directories("blocked.sdf");
    fs::copy_file(iface + "ethanol_3d.sdf", "blocked.mol");
    testing::internal::CaptureStdout();
    EXPECT_EQ(call("blocked.mol", 14), "ERROR in routine write_sdf, ierr=  5");
    std::fflush(stdout);
    EXPECT_NE(testing::internal::GetCapturedStdout().find(
                  "SDF-file not written, file open error: blocked.sdf\n"
                  "SDF-file not complete, file open error in .mom or .out \n"),
              std::string::npos);
    EXPECT_TRUE(fs::is_directory("blocked.sdf"));
    EXPECT_TRUE(fs::is_empty("blocked.sdf"));
    for (const auto& e : fs::directory_iterator("."))
        EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos) << e.path();
    // A SMILES answers with the record and writes no file.
    EXPECT_EQ(call("smi:C/C=C/C", 14).find("\ngenerated by Pindrolex\n"), 0u);
    EXPECT_FALSE(fs::exists("smi:C"));
    EXPECT_EQ(sdf_file_name(pad_to("a.b/c", 40)), "a.b/c.sdf");
}

// Atoms handed in by the caller (atomic numbers and coordinates, no bonds) are perceived from their
// coordinates like the atoms of a file: the unique SMILES and the formula equal those of the SD
// record they were taken from, and the request text is not read.
TEST(TextLayer, SuppliedAtomsAnswerAsTheirRecord) {
    for (const char* f :
         {"ethanol_3d.sdf", "acetic_acid_3d.sdf", "acetonitrile_3d.sdf", "benzene_3d.sdf", "pyridine_3d.sdf",
          "pyrrole_3d.sdf", "naphthalene_3d.sdf", "dimethylsulfone_3d.sdf"}) {
        const sd_record rec = parse_sd(file_text(iface + f));
        ASSERT_FALSE(rec.atoms.empty()) << f;
        for (const int mode : {13, 18}) {
            perception_request r;
            r.nat = static_cast<int>(rec.atoms.size());
            for (std::size_t i = 0; i < rec.atoms.size(); ++i) {
                const sd_atom& a = rec.atoms[i];
                int z = 0;
                for (int k = 1; k <= nsym && z == 0; ++k)
                    if (trim_right(elem.elemsym[static_cast<std::size_t>(k)]) == a.sym) z = k;
                ASSERT_GT(z, 0) << f << ' ' << a.sym;
                r.ianin[i] = z;
                r.xyzin[0][i] = a.x;
                r.xyzin[1][i] = a.y;
                r.xyzin[2][i] = a.z;
            }
            r.mode = mode;
            r.ucode = std::string(12, ' ');
            r.errtext = std::string(300, ' ');
            r.usmiles = std::string(500, ' ');
            r.strezchir = std::string(500, ' ');
            r.result = std::string(result_capacity, ' ');
            r.inptext = pad_to("no_such_file.sdf", 500);
            px_perception(r);
            ASSERT_EQ(r.ierr, 0) << f << ' ' << trim_right(r.errtext);
            const std::string answer = trim_right(mode == 13 ? r.usmiles : r.result);
            EXPECT_EQ(answer, call(iface + f, mode)) << f << " mode " << mode;
        }
    }
}

// Modes without an answer of their own still run the stages up to the stereo code: the unique code and
// the stereo code are made, a failing stage is reported, and the result stays blank.
TEST(TextLayer, ModesWithoutAnAnswerRunTheStages) {
    for (const int mode : {5, 6, 10}) {
        SCOPED_TRACE(mode);
        perception_request r;
        r.mode = mode;
        r.ucode = std::string(12, ' ');
        r.errtext = std::string(300, ' ');
        r.usmiles = std::string(500, ' ');
        r.strezchir = std::string(500, ' ');
        r.result = std::string(result_capacity, ' ');
        r.inptext = pad_to("smi:C/C=C/C", 500);
        px_perception(r);
        EXPECT_EQ(r.ierr, 0);
        EXPECT_EQ(r.ucode, call("C/C=C/C", 1));
        EXPECT_EQ(trim_right(r.strezchir), trim_right(call("C/C=C/C", 2)));
        EXPECT_EQ(trim_right(r.result), "");
        // the modes from 10 on take a file name, or a SMILES after "smi:"
        const std::string prefix = mode < 10 ? "" : "smi:";
        EXPECT_EQ(trim_right(call(prefix + "C/C=C/C", mode)), "");
        // 27 CH(OH) groups hold more internal hydrogen bonds than the stage can record
        std::string polyol;
        for (int k = 0; k < 27; ++k)
            polyol += "C(O)";
        EXPECT_EQ(trim_right(call(prefix + polyol, mode)), "ERROR in routine fdap, ierr= 12");
    }
}

TEST(SdRecord, WaterAndDihydrogen) {
    reset_call_records(99);
    molecule m = perceive_stages("smi:O");
    sdf_output o = write_sdf(m, "", "water.", false, iout_scratch);
    sd_record r = parse_sd(o.record);
    EXPECT_EQ(o.record.substr(0, o.record.find('\n')), "water");
    EXPECT_EQ(r.atoms.size(), 3u);
    EXPECT_EQ(r.nbonds_line, 2);
    EXPECT_EQ(r.bonds.count({1, 2}) + r.bonds.count({1, 3}), 2u);
    // the hydrogen of the last neighbour slot is written first
    const auto hline = [&](int slot) {
        return o.record.find("\n  1" + iw(m.icon[1][slot], 3) + "  1  0  0  0\n");
    };
    ASSERT_NE(hline(6), std::string::npos) << o.record;
    ASSERT_NE(hline(5), std::string::npos) << o.record;
    EXPECT_LT(hline(6), hline(5)) << o.record;
    molecule h = perceive_stages("smi:[H][H]");
    sdf_output oh = write_sdf(h, "", "no full stop", false, iout_scratch);
    EXPECT_EQ(oh.record.substr(0, 1), "\n");
    EXPECT_EQ(parse_sd(oh.record).nbonds_line, 1);
    // Ions carry their charge in the atom block only: +1 is code 3, -1 code 5.
    for (const auto& [smiles, code] : {std::pair<const char*, int>{"smi:[Na+]", 3}, {"smi:[Cl-]", 5}}) {
        const sd_record ion = parse_sd(call(smiles, 14));
        ASSERT_EQ(ion.atoms.size(), 1u) << smiles;
        EXPECT_EQ(ion.atoms[0].charge_code, code) << smiles;
    }
}

TEST(LetterCodes, PackedNumbersAndLetters) {
    // Five characters of code 33 + offset decode to 0.
    EXPECT_DOUBLE_EQ(sstrtonum_px("!!!!!", 0), 0.0);
    EXPECT_DOUBLE_EQ(sstrtonum_px("#####", 2), 0.0);
    // 90000000015 in base 222 has the digits 37, 11, 200, 105, 105: exponent part 9, mantissa 15,
    // so 15 * 10^(9 - 10).
    EXPECT_DOUBLE_EQ(sstrtonum_px("F,\xe9\x8a\x8a", 0), 1.5);
    EXPECT_DOUBLE_EQ(sstrtonum_px("H.\xeb\x8c\x8c", 2), 1.5);
    // By hand, x = 1 and y = 3: pass 1 a = (1e10 + 1e9) * 1.89 = 2.079e10 leaves quotients 19.80,
    // 144.81, 146.67, 120 and 0 at the five weights, so t = 3, 28, 29, 24 and 0: D, 3, 4, Y, A into
    // positions 10, 8, 6, 4, 2. Pass 2 starts from b = 5.859e10: e2 = 10, c = (b + 1.1e10) * 1.89 =
    // 1.315251e11, quotients 125.29, 52.31, 56.67, 120 and 0: Z, K, L, Y, A into 9, 7, 5, 3, 1.
    EXPECT_EQ(numtolstr10(1.0, 3.0), "AAYYL4K3ZD");
    // numtolstr(1): v = (1e9 + 1e10) * 2.6 = 2.86e10, written in base 26 from position 8 down.
    EXPECT_EQ(numtolstr(1.0), "AIYIDPOD");
    // Positions 1 and 2 of the ten letters are always letters; the code has only alphabet characters.
    for (double x : {1.0, 12.5, 345.678, 98765.4321}) {
        std::string c = numtolstr10(x, 2.0 * x + 1.0);
        ASSERT_EQ(c.size(), 10u);
        EXPECT_TRUE(std::isupper(static_cast<unsigned char>(c[0])) &&
                    std::isupper(static_cast<unsigned char>(c[1])))
            << c;
        for (char ch : c)
            EXPECT_TRUE(std::isupper(static_cast<unsigned char>(ch)) ||
                        std::isdigit(static_cast<unsigned char>(ch)));
        std::string e = numtolstr(x);
        for (char ch : e)
            EXPECT_TRUE(ch >= 'A' && ch <= '[');
    }
}

namespace {

// One molecule written several ways: other start atoms, ring closures on other bonds (stereo marks
// on ring-closure digits included), reversed chains and branches. Every way is the same molecule
// with the same labels (RDKit 2022.09: Chem.MolToSmiles of each way is one text per row, and
// rdCIPLabeler.AssignCIPLabels gives the E/Z and R/S label that the summary letters carry: letters
// 11 and 12 of the code, "N" for none; "?" where the row holds an unmarked centre, whose letter
// is not checked).
struct written_ways {
    const char* name;
    const char* summary;
    std::vector<const char*> ways;
};
const written_ways ways_table[] = {
    {"pyridinium",
     "NN",
     {"c1cc[nH+]cc1", "c1ccc[nH+]c1", "c1cccc[nH+]1", "[nH+]1ccccc1", "c1c[nH+]ccc1", "c1[nH+]cccc1"}},
    {"N-methylpyridinium", "NN", {"C[n+]1ccccc1", "c1cc[n+](C)cc1", "c1cccc[n+]1C"}},
    {"quinolinium", "NN", {"c1ccc2[nH+]cccc2c1", "[nH+]1cccc2ccccc12", "c1cc2ccc[nH+]c2cc1"}},
    {"cyclopentadienide", "NN", {"[cH-]1cccc1", "c1cc[cH-]c1", "c1c[cH-]cc1"}},
    {"E-cyclooctene",
     "EN",
     {"C1CCC/C=C/CC1", "C1=C/CCCCCC/1", "C/1=C\\CCCCCC1", "C1CC/C=C/CCC1", "C\\1CCCCC/C=C1"}},
    {"Z-cyclooctene", "ZN", {"C1CCC/C=C\\CC1", "C1=C\\CCCCCC/1", "C/1=C/CCCCCC1", "C1CC/C=C\\CCC1"}},
    {"E-acetophenone oxime",
     "EN",
     {"C/C(=N\\O)c1ccccc1", "O/N=C(/c1ccccc1)C", "O/N=C(\\C)c1ccccc1", "c1ccccc1/C(C)=N/O",
      "C\\C(c1ccccc1)=N/O"}},
    {"Z-acetophenone oxime", "ZN", {"C/C(=N/O)c1ccccc1", "O\\N=C(/c1ccccc1)C", "O/N=C(/C)c1ccccc1"}},
    {"E-2-butene", "EN", {"C/C=C/C", "C\\C=C\\C", "C(/C)=C\\C"}},
    {"Z-2-butene", "ZN", {"C/C=C\\C", "C\\C=C/C", "C(\\C)=C\\C"}},
    {"E-3-methylcyclohexylidene ethane",
     "E?",
     {"C/C=C1\\CCCC(C)C1", "C1CCC(C)C/C1=C/C", "C\\C=C1\\CC(C)CCC1", "C/C=C\\1CC(C)CCC1"}},
    {"Z-3-methylcyclohexylidene ethane",
     "Z?",
     {"C/C=C1/CCCC(C)C1", "C1CCC(C)C/C1=C\\C", "C\\C=C1/CC(C)CCC1", "C/C=C/1CC(C)CCC1"}},
    {"L-alanine", "NS", {"N[C@@H](C)C(=O)O", "C[C@H](N)C(=O)O", "OC(=O)[C@@H](N)C", "[C@@H](C)(N)C(=O)O"}},
    {"D-alanine", "NR", {"N[C@H](C)C(=O)O", "C[C@@H](N)C(=O)O", "OC(=O)[C@H](N)C"}},
    {"R-2-methylcyclohexanone",
     "NR",
     {"C[C@@H]1CCCCC1=O", "O=C1CCCC[C@H]1C", "C1CCC(=O)[C@H](C)C1", "[C@@H]1(C)CCCCC1=O"}},
    {"S-2-methylcyclohexanone",
     "NS",
     {"C[C@H]1CCCCC1=O", "O=C1CCCC[C@@H]1C", "C1CCC(=O)[C@@H](C)C1", "[C@H]1(C)CCCCC1=O"}},
};

} // namespace

TEST(UniqueCode, OneCodeForEveryWayOfWritingAMolecule) {
    std::map<std::string, std::string> owner; // code -> molecule
    for (const auto& row : ways_table) {
        const std::string code = call(row.ways[0], 1), usmiles = call(row.ways[0], 3);
        ASSERT_EQ(code.size(), 12u) << row.name << ": " << code;
        for (int k = 0; k < 2; ++k)
            if (row.summary[k] != '?') {
                EXPECT_EQ(code[10 + k], row.summary[k]) << row.name << ": " << code;
            }
        for (const char* w : row.ways) {
            EXPECT_EQ(call(w, 1), code) << row.name << " written " << w;
            EXPECT_EQ(call(w, 3), usmiles) << row.name << " written " << w;
        }
        // E and Z, R and S, and the charged rings are different molecules with different codes.
        auto [it, fresh] = owner.emplace(code, row.name);
        EXPECT_TRUE(fresh) << row.name << " and " << it->second << " share " << code;
    }
}

TEST(UniqueCode, RenumberedAtomsGiveOneCode) {
    // data/renumbered/renumbered.tsv: 51 molecules (charged aromatics, stereo double bonds in and
    // out of rings, tetrahedral centres), each in five random renumberings of its atoms written by
    // RDKit 2022.09 (make_renumbered.py beside it: fixed seeds 1 to 5). Every writing gives one
    // code and one unique SMILES.
    const auto rows = rows_of(here + "renumbered/renumbered.tsv");
    ASSERT_GE(rows.size(), 50u);
    std::map<std::string, std::string> owner;
    for (const auto& row : rows) {
        ASSERT_EQ(row.size(), 7u) << row[0];
        const std::string code = call(row[1], 1), usmiles = call(row[1], 3);
        ASSERT_EQ(code.size(), 12u) << row[0] << ": " << code;
        for (std::size_t k = 1; k < row.size(); ++k) {
            EXPECT_EQ(call(row[k], 1), code) << row[0] << " written " << row[k];
            EXPECT_EQ(call(row[k], 3), usmiles) << row[0] << " written " << row[k];
            // The unique SMILES of every writing is that molecule again (it carries no stereo
            // marks, so only the ten letters of the structure are compared).
            EXPECT_EQ(call(call(row[k], 3), 1).substr(0, 10), code.substr(0, 10))
                << row[0] << " written " << row[k];
        }
        auto [it, fresh] = owner.emplace(code, row[0]);
        EXPECT_TRUE(fresh) << row[0] << " and " << it->second << " share " << code;
    }
}

TEST(UniqueCode, AromaticAndKekuleWritingsGiveOneCode) {
    // data/renumbered/kekule.tsv: charged aromatics (the charge in the ring, on a substituent, on a
    // resonance form) and neutral ones, each written aromatic and Kekule, as given and in three random
    // renumberings (RDKit 2022.09, make_kekule.py beside it: fixed seeds 1 to 3), with the number of
    // atoms RDKit takes as aromatic. Every writing gives one code, one unique SMILES and that number of
    // aromatic atoms; different molecules give different codes.
    const auto rows = rows_of(here + "renumbered/kekule.tsv");
    ASSERT_GE(rows.size(), 20u);
    std::map<std::string, std::string> owner;
    for (const auto& row : rows) {
        ASSERT_EQ(row.size(), 10u) << row[0];
        const int aromatic = std::atoi(row[1].c_str());
        const std::string code = call(row[2], 1), usmiles = call(row[2], 3);
        ASSERT_EQ(code.size(), 12u) << row[0] << ": " << code;
        for (std::size_t k = 2; k < row.size(); ++k) {
            EXPECT_EQ(call(row[k], 1), code) << row[0] << " written " << row[k];
            EXPECT_EQ(call(row[k], 3), usmiles) << row[0] << " written " << row[k];
            molecule m = perceive_stages("smi:" + row[k]);
            int n = 0;
            for (int i = 1; i <= m.nat; ++i)
                n += rt.iarom[i];
            EXPECT_EQ(n, aromatic) << row[0] << " written " << row[k];
        }
        auto [it, fresh] = owner.emplace(code, row[0]);
        EXPECT_TRUE(fresh) << row[0] << " and " << it->second << " share " << code;
    }
}

TEST(UniqueCode, KekuleSdRecordsNamedByTheirChargeGiveTheSmilesCode) {
    // data/kekule_sd: Kekule SD records with explicit hydrogens whose total charge comes from the file
    // name (make_kekule_sd.py beside them, RDKit 2022.09); the reader clears the atoms' own charges. Each
    // gives the unique code and unique SMILES of its aromatic SMILES.
    const struct {
        const char* file;
        const char* smiles;
    } cases[] = {{"pyridinium_cation.mol", "c1cc[nH+]cc1"},   {"pyrylium_cation.mol", "c1cc[o+]cc1"},
                 {"tropylium_cation.mol", "[cH+]1cccccc1"},   {"cyclopentadienide_anion.mol", "[cH-]1cccc1"},
                 {"benzoate_anion.mol", "[O-]C(=O)c1ccccc1"}, {"anilinium_cation.mol", "[NH3+]c1ccccc1"}};
    for (const auto& c : cases) {
        const std::string file = here + "kekule_sd/" + c.file;
        EXPECT_EQ(call(file, 11), call(c.smiles, 1)) << c.file;
        EXPECT_EQ(call(file, 13), call(c.smiles, 3)) << c.file;
    }
}

TEST(UniqueCode, FoldersAboveTheFileChangeNeitherChargeNorReader) {
    // A checkout below a folder whose name holds a charge word or a file-type ending: only the
    // file's own name may say what the molecule is.
    temp_dir t;
    const std::string dir = "dication_zwi.out/";
    fs::create_directory(dir);
    fs::copy_file(iface + "benzene_3d.sdf", dir + "benzene.sdf", fs::copy_options::overwrite_existing);
    EXPECT_EQ(call(dir + "benzene.sdf", 11), call("c1ccccc1", 1));
    EXPECT_EQ(call(dir + "benzene.sdf", 13), call("c1ccccc1", 3));
}

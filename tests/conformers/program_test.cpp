// End-to-end runs of rotamex: command line, streams and exit status, and the written SD records.
#include "support.hpp"

#include <GraphMol/FileParsers/MolWriters.h>
#include <GraphMol/MolAlign/AlignMolecules.h>
#include <GraphMol/MolOps.h>
#include <GraphMol/RWMol.h>
#include <GraphMol/SmilesParse/SmilesParse.h>
#include <GraphMol/SmilesParse/SmilesWrite.h>
#include <gtest/gtest.h>

#include <GraphMol/FileParsers/FileParsers.h>
#include <algorithm>
#include <map>
#include <regex>
#include <sstream>

namespace qx::rotamex::test {
namespace {

// The tests compare this text with the start of the help output, and with what follows the blank
// line after an ERROR message. A change to the program's wording therefore has to be made here as
// well.
const std::string caption = "Conformer generation tool based on the RDKit http://www.rdkit.org\nUsage:\n"
                            "rotamex [options] <filename> [outfile]\n\nAllowed options:\n";
// This begins like the caption but goes on with a release where the caption breaks the line. A
// search for the whole line thus cannot match inside the caption, and the help test relies on that
// to show that the information is absent.
const std::string info_first_line =
    "Conformer generation tool based on the RDKit http://www.rdkit.org (Release_2016.09).[1]\n";
const std::string hint =
    "Please provide .sdf or .smi file as input, e.g. for .smi, without header:\n\nCCO ethanol\nCC ethane\n";
// The seconds differ from run to run, so just their form is fixed: 0.123 matches and 0.12 does
// not. The tests use regex_search, which leaves the text before this line free.
const std::regex time_line(R"(Finished after \d+\.\d{3} seconds\.\n$)");

// The size test has to come first. With s shorter than tail the unsigned subtraction would wrap to
// a huge position and compare would throw std::out_of_range. An empty tail matches any s.
bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// getPropIfPresent leaves v alone when the property is missing, so a missing property and an empty
// one both come back as "". Tests that must tell them apart ask hasProp instead.
std::string prop(const RDKit::ROMol& m, const std::string& name) {
    std::string v;
    m.getPropIfPresent(name, v);
    return v;
}

TEST(RotamexCommandLine, NoArgumentsPrintsHelpAndInformationOnStandardError) {
    scratch_dir dir;
    auto r = run_rotamex(dir, {});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // rfind with a start of 0 can match at position 0 and nowhere else, so this is a prefix test.
    // The same idiom is used below for the ERROR lines.
    EXPECT_EQ(r.err.rfind(caption, 0), 0u) << r.err;
    EXPECT_NE(r.err.find("\n\n" + info_first_line), std::string::npos);
    EXPECT_TRUE(ends_with(r.err, "2562-2574.\n\n"));
}

TEST(RotamexCommandLine, HelpListsTheOptionsOnStandardOutputWithStatusOne) {
    scratch_dir dir;
    for (const char* flag : {"-h", "--help"}) {
        auto r = run_rotamex(dir, {flag});
        // Help that was asked for ends with status 1, as errors do. What differs is the stream:
        // here standard error stays empty and the text is on standard output, while a call without
        // arguments does the reverse.
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out.rfind(caption, 0), 0u) << r.out;
        for (const char* line :
             {"  -h [ --help ]                   Print help messages\n",
              "  -c [ --create ] n (=-1)         number of conformers to create",
              "  -k [ --keep ] n (=1)            upper limit of conformers to keep",
              "  -F [ --forcefield ] type (=UFF) forcefield type, either MMFF",
              "  -s [ --seed ] n (=42)           random seed for initial conformers generation\n",
              "  --outfile outfile               name of output file (.sdf), default: opt.sdf\n"})
            EXPECT_NE(r.out.find(line), std::string::npos) << line;
        EXPECT_TRUE(std::regex_search(r.out, time_line)) << r.out;
        EXPECT_EQ(r.out.find(info_first_line), std::string::npos);
    }
}

TEST(RotamexCommandLine, ParsingErrorsGiveMessageHelpAndInformation) {
    scratch_dir dir;
    dir.write("in.smi", "CCO ethanol\n");
    // In order: one file name too many, an unknown option, a value that is no number, an option
    // without its value, and an option given twice. No row may be empty, because args[0] labels
    // the failures.
    const std::vector<std::vector<std::string>> table{{"in.smi", "a.sdf", "b.sdf"},
                                                      {"--bogus", "in.smi"},
                                                      {"-k", "x", "in.smi"},
                                                      {"in.smi", "-k"},
                                                      {"-k", "1", "-k", "2", "in.smi"}};
    for (const auto& args : table) {
        auto r = run_rotamex(dir, args);
        EXPECT_EQ(r.status, 1) << args[0];
        EXPECT_EQ(r.err.rfind("ERROR: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find("\n\n" + caption), std::string::npos);
        EXPECT_NE(r.err.find(info_first_line), std::string::npos);
        EXPECT_TRUE(std::regex_search(r.out, time_line)) << r.out;
        // in.smi exists and is readable, so a run that went on after the parsing error would have
        // left opt.sdf under its default name.
        EXPECT_FALSE(std::filesystem::exists(dir / "opt.sdf"));
    }
}

TEST(RotamexCommandLine, MissingInputFileAndUnknownKindsStopWithTheHint) {
    scratch_dir dir;
    dir.write("in.mol", "CCO\n");
    dir.write("in.sd", "CCO\n");
    std::filesystem::create_directory(dir / "folder.smi");
    // The rows with -v alone, a missing file and a directory expect the "not found" line before
    // the hint; for -v alone the name in it is empty. The directory has a valid ending, so the
    // ending does not help it. in.mol and in.sd do exist and are turned down for their kind, which
    // shows that "sd" does not stand in for "sdf".
    const std::vector<std::pair<std::vector<std::string>, std::string>> table{
        {{"-v"}, "\nFile:  not found.\n" + hint},
        {{"nothere.smi"}, "\nFile: nothere.smi not found.\n" + hint},
        {{"folder.smi"}, "\nFile: folder.smi not found.\n" + hint},
        {{"in.mol"}, hint},
        {{"in.sd"}, hint},
    };
    for (const auto& [args, tail] : table) {
        auto r = run_rotamex(dir, args);
        EXPECT_EQ(r.status, 1) << args[0];
        EXPECT_TRUE(ends_with(r.out, tail)) << r.out;
        // These stops print no closing time line, unlike the parsing errors in the test above,
        // which do.
        EXPECT_FALSE(std::regex_search(r.out, time_line));
        EXPECT_FALSE(std::filesystem::exists(dir / "opt.sdf"));
    }
}

TEST(RotamexCommandLine, FileKindIsTheCaseInsensitiveTextAfterTheLastDot) {
    scratch_dir dir;
    dir.write("a.SMI", "CCO ethanol\n");
    // A name without a dot: the whole of "smi" counts as the kind, so the file is read as SMILES.
    dir.write("smi", "CCN ethylamine\n");
    {
        // The writer lives in its own block so that its destructor finishes and closes the file
        // before run_rotamex reads it.
        RDKit::SDWriter w((dir / "b.Sdf").string());
        std::unique_ptr<RDKit::ROMol> m(RDKit::SmilesToMol("CC(=O)O"));
        m->setProp("_Name", "acetic acid");
        w.write(*m);
    }
    for (const char* name : {"a.SMI", "smi", "b.Sdf"}) {
        auto r = run_rotamex(dir, {"-c", "3", name, "out.sdf"});
        EXPECT_EQ(r.status, 0) << name << r.err;
        // Cutting at "Finished" drops the time line, whose seconds vary. Should that word be
        // missing, rfind gives npos and substr returns the whole output, so the comparison still
        // runs.
        EXPECT_TRUE(ends_with(r.out.substr(0, r.out.rfind("Finished")), "Results written to out.sdf\n\n"));
        // The three runs share out.sdf, so a count of one after the second and third also shows
        // that a run replaces an existing output and does not append to it.
        EXPECT_EQ(read_sd(dir / "out.sdf").size(), 1u) << name;
    }
}

TEST(RotamexForceField, UnknownNameIsRefusedBeforeAnyOutput) {
    scratch_dir dir;
    dir.write("in.smi", "CCO ethanol\n");
    // "uf" stops short of an accepted name and "MMFF94S" runs past one, so matching by prefix in
    // either direction would fail here.
    for (const char* name : {"gaff", "MMFF94S", "uf"}) {
        auto r = run_rotamex(dir, {"-F", name, "in.smi"});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("ERROR: Unknown force field"), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(dir / "opt.sdf"));
    }
}

TEST(RotamexForceField, NameIsUpperCasedAndNamesTheEnergyProperty) {
    scratch_dir dir;
    dir.write("in.smi", "CC(=O)Nc1ccc(O)cc1 paracetamol\n");
    // The property takes the upper-cased option text, not a common name for the force field:
    // "mmff" gives MMFF-energy while "MMFF94" gives MMFF94-energy. Readers of the SD file must
    // look for the name that was asked for.
    const std::vector<std::pair<std::string, std::string>> table{
        {"mmff", "MMFF-energy"}, {"MMFF94", "MMFF94-energy"}, {"uff", "UFF-energy"}};
    for (const auto& [name, property] : table) {
        // The -k 3 matters: with the default of one kept conformer the records carry no energy
        // property, as the records test below checks, and hasProp would fail.
        auto r = run_rotamex(dir, {"-F", name, "-k", "3", "-c", "6", "in.smi"});
        ASSERT_EQ(r.status, 0) << r.err;
        auto mols = read_sd(dir / "opt.sdf");
        ASSERT_FALSE(mols.empty());
        for (auto& m : mols) {
            ASSERT_TRUE(m->hasProp(property)) << name;
            const double e = m->getProp<double>(property);
            // The energy is computed anew from the coordinates read back from the file, so it must
            // belong to the geometry that was written and not to an earlier stage. MMFF and MMFF94
            // are both held against the MMFF94 value.
            EXPECT_NEAR(e, property == "UFF-energy" ? fresh_uff_energy(*m) : fresh_mmff94_energy(*m), 1e-3)
                << name;
        }
    }
}

TEST(RotamexForceField, MmffSetUpFailureSkipsTheMoleculeWithAMessage) {
    scratch_dir dir;
    dir.write("in.smi", "C[Se]C dimethylselenide\nCCO ethanol\n");
    auto r = run_rotamex(dir, {"-F", "MMFF", "-k", "2", "-c", "4", "in.smi"});
    // A molecule that the force field cannot handle does not fail the run: the status stays 0 and
    // the next molecule is still written. The message on standard error is the sign that one was
    // left out.
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("ERROR: Could not set up the MMFF force field"), std::string::npos) << r.err;
    auto mols = read_sd(dir / "opt.sdf");
    ASSERT_FALSE(mols.empty());
    for (auto& m : mols) {
        EXPECT_EQ(prop(*m, "_Name"), "ethanol");
        EXPECT_GT(m->getProp<double>("MMFF-energy"), -100.0);
    }
}

TEST(RotamexRecords, KeepSettingDecidesRecordsAndTheirDataItems) {
    scratch_dir dir;
    dir.write("in.smi", "CCCC butane\nC1CCCCC1 cyclohexane\n");
    {
        // Without -k one conformer per molecule is written, and such records have neither confid
        // nor an energy. Asking for two or more, or for -1, adds both items.
        auto r = run_rotamex(dir, {"-c", "5", "in.smi"});
        ASSERT_EQ(r.status, 0);
        auto mols = read_sd(dir / "opt.sdf");
        ASSERT_EQ(mols.size(), 2u);
        EXPECT_EQ(prop(*mols[0], "_Name"), "butane");
        EXPECT_EQ(prop(*mols[0], "number_rotbonds"), "1");
        EXPECT_EQ(prop(*mols[1], "number_rotbonds"), "0");
        for (auto& m : mols) {
            EXPECT_FALSE(m->hasProp("confid"));
            EXPECT_FALSE(m->hasProp("UFF-energy"));
        }
    }
    {
        // Keeping none is a valid request: status 0 and an output file that exists but is empty.
        auto r = run_rotamex(dir, {"-k", "0", "-c", "5", "in.smi"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(read_file(dir / "opt.sdf"), "");
    }
    {
        // -1 lifts the limit on kept conformers, and the low RMSD threshold lets similar ones
        // stay. Two molecules with 5 conformers each can give at most 10 records; more than 2
        // means that at least one molecule has several.
        auto r = run_rotamex(dir, {"-k", "-1", "-r", "0.01", "-c", "5", "in.smi"});
        EXPECT_EQ(r.status, 0);
        auto mols = read_sd(dir / "opt.sdf");
        EXPECT_GT(mols.size(), 2u);
        for (auto& m : mols) {
            EXPECT_TRUE(m->hasProp("confid"));
            EXPECT_TRUE(m->hasProp("UFF-energy"));
        }
    }
}

TEST(RotamexRecords, SdInputKeepsItsDataItemsAheadOfTheNewOnes) {
    scratch_dir dir;
    {
        RDKit::SDWriter w((dir / "in.sdf").string());
        std::unique_ptr<RDKit::ROMol> m(RDKit::SmilesToMol("OCCN"));
        m->setProp("_Name", "ethanolamine");
        m->setProp("source", "catalogue 7");
        w.write(*m);
    }
    auto r = run_rotamex(dir, {"-k", "2", "-c", "8", "-r", "0.05", "in.sdf", "out.sdf"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string text = read_file(dir / "out.sdf");
    // The pattern runs without a gap from the input's own item to the $$$$ line, so it fixes the
    // order source, number_rotbonds, confid, energy and lets no other item stand between or after
    // them. The record numbers in parentheses are left open.
    const std::regex record_items(">  <source>  \\(\\d+\\) \ncatalogue 7\n\n>  <number_rotbonds>  \\(\\d+\\) "
                                  "\n1\n\n>  <confid>  \\(\\d+\\) \n\\d+\n\n"
                                  ">  <UFF-energy>  \\(\\d+\\) \n[-0-9.e]+\n\n\\$\\$\\$\\$\n");
    // The distance to a default-constructed iterator is the number of matches. The iterators point
    // into text, which therefore has to be a named string that outlives them.
    const auto n =
        std::distance(std::sregex_iterator(text.begin(), text.end(), record_items), std::sregex_iterator());
    EXPECT_EQ(n, 2) << text;
    auto mols = read_sd(dir / "out.sdf");
    ASSERT_EQ(mols.size(), 2u);
    EXPECT_NE(prop(*mols[0], "confid"), prop(*mols[1], "confid"));
}

// The driver's verbose lines, in their order; the counts and the settings after the optimisation
// listing are written in its fixed notation with 4 decimals. ETKDG is announced also without -v.
TEST(RotamexRun, VerboseLinesOfTheDriver) {
    scratch_dir dir;
    dir.write("in.smi", "CCCC butane\n");
    auto r = run_rotamex(dir, {"-v", "-x", "-p", "2", "-k", "2", "-r", "0.01", "in.smi"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> lines;
    std::istringstream in(r.out);
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    // Each pattern matches a later line than the one before it.
    const std::string cwd = std::filesystem::canonical(dir.path()).string();
    // The directory goes into a regex, so its special characters are escaped first: in the
    // replacement $& is the matched character and the backslash before it is literal, which turns
    // "tmp.1" into "tmp\.1". Without this a path with a bracket or plus sign could fail to match
    // itself.
    const std::vector<std::string> patterns = {
        R"(Reading file \.smi file: in\.smi)",
        "",
        "INFO: Current working directory is: " +
            std::regex_replace(cwd, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)"),
        R"(INFO: Using ETKDG method\.)",
        R"(INFO: Running parallel on 2 threads\.)",
        R"(Estimating number of conformers to create: 50)",
        R"(Keeping \d+ out of 50 conformers due to energy threshold in 5\.0000 kcal/mol \(option -t \[ --threshold \]\):)",
        R"(Keeping \d+ out of \d+ conformers due to RMSD threshold \(option -r \[ --rmsd \]\): 0\.0100)",
        R"(Keeping 2 out of \d+ conformers \(option -k \[ --keep \] 2\):)",
        R"(ID: +\d+ ENERGY= +-?\d+\.\d{4})",
        R"(ID: +\d+ ENERGY= +-?\d+\.\d{4})",
        R"(Results written to opt\.sdf)",
        "",
    };
    std::size_t at = 0;
    for (const std::string& p : patterns) {
        const std::regex re(p);
        // Lines that match nothing are passed over, so further output between the expected lines
        // does not fail the test. A line out of order does, because the search never goes back.
        while (at < lines.size() && !std::regex_match(lines[at], re))
            ++at;
        ASSERT_LT(at, lines.size()) << "no line " << p << " in order in\n" << r.out;
        ++at;
    }

    r = run_rotamex(dir, {"-x", "-c", "2", "in.smi"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The text is searched as one piece, so nothing may stand between the end of the information,
    // the ETKDG line and the result line. This shows that the other driver lines stay away without
    // -v.
    EXPECT_NE(r.out.find("2562-2574.\n\nINFO: Using ETKDG method.\nResults written to opt.sdf\n\n"),
              std::string::npos)
        << r.out;
}

TEST(RotamexRun, EmptyInputGivesEmptyOutputAndUnreadableMoleculesAreSkipped) {
    scratch_dir dir;
    dir.write("empty.smi", "");
    auto r = run_rotamex(dir, {"empty.smi"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(dir / "opt.sdf"), "");
    EXPECT_TRUE(ends_with(r.out.substr(0, r.out.rfind("Finished")), "Results written to opt.sdf\n\n"));

    dir.write("mixed.smi", "C1CC broken\n\nCCO ethanol\nC(C unclosed\n");
    r = run_rotamex(dir, {"-c", "3", "mixed.smi"});
    EXPECT_EQ(r.status, 0);
    // Both broken lines are reported with the program's own line, nothing appended to it.
    const std::string skipped = "ERROR: Could not process molecule, skip it.\n";
    const std::size_t first = r.err.find(skipped);
    ASSERT_NE(first, std::string::npos) << r.err;
    // Searching on from the end of the first match demands a second message. A single find would
    // pass with just one of the two broken lines reported.
    EXPECT_NE(r.err.find(skipped, first + skipped.size()), std::string::npos) << r.err;
    auto mols = read_sd(dir / "opt.sdf");
    ASSERT_EQ(mols.size(), 1u);
    EXPECT_EQ(prop(*mols[0], "_Name"), "ethanol");

    // An SD record with a pentavalent carbon is skipped, the records around it are written.
    {
        std::unique_ptr<RDKit::ROMol> ok(RDKit::SmilesToMol("CCO"));
        ok->setProp("_Name", "ethanol");
        std::string text = RDKit::MolToMolBlock(*ok) + "$$$$\n";
        // The false turns sanitizing off.
        std::unique_ptr<RDKit::RWMol> bad(RDKit::SmilesToMol("CC", 0, false));
        // The first carbon already has its bond to the other carbon, so four fluorines bring it to
        // 4 + 1 = 5 bonds, a valence that RDKit's sanitizing rejects. The last argument of addAtom
        // hands the new atom to the molecule, which then deletes it.
        for (int k = 0; k < 4; ++k) {
            const unsigned int h = bad->addAtom(new RDKit::Atom(9), false, true);
            bad->addBond(0, h, RDKit::Bond::SINGLE);
        }
        bad->setProp("_Name", "pentafluoroethane gone wrong");
        const std::string block = RDKit::MolToMolBlock(*bad, true, -1, false);
        dir.write("bad.sdf", text + block + "$$$$\n" + text);
        r = run_rotamex(dir, {"-c", "3", "bad.sdf"});
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.err.find("ERROR: Could not process molecule, skip it.\n"), std::string::npos) << r.err;
        EXPECT_EQ(read_sd(dir / "opt.sdf").size(), 2u);
    }

    // No conformer can be made of none: the count is refused before any molecule is read.
    r = run_rotamex(dir, {"-c", "0", "mixed.smi"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("for option '--create' is invalid"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("ERROR: Could not generate conformers"), std::string::npos) << r.err;
}

TEST(RotamexRun, OutputThatCannotBeCreatedStopsWithStatusOne) {
    scratch_dir dir;
    dir.write("in.smi", "CCO ethanol\n");
    auto r = run_rotamex(dir, {"in.smi", "no/such/dir/out.sdf"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("ERROR: Could not create output file no/such/dir/out.sdf"), std::string::npos)
        << r.err;
}

// Names under which one file is the input and the output: refused before anything is touched.
TEST(RotamexRun, OutputThatIsTheInputIsRefusedAndTheInputKept) {
    scratch_dir dir;
    const std::string text = "CCO ethanol\nc1ccccc1 benzene\n";
    dir.write("in.smi", text);
    // The link target is relative to the link's own directory, so it resolves to in.smi inside the
    // scratch directory whatever the current directory is.
    std::filesystem::create_symlink("in.smi", dir / "link.smi");
    std::filesystem::create_hard_link(dir / "in.smi", dir / "hard.smi");
    std::filesystem::create_directory(dir / "sub");
    // No single comparison of names covers this list. The first three are spellings of one path,
    // and the third resolves just because sub exists; link.smi needs the link followed; hard.smi
    // is a second, equal name that only the identity of the file gives away.
    for (const char* out : {"in.smi", "./in.smi", "sub/../in.smi", "link.smi", "hard.smi"}) {
        auto r = run_rotamex(dir, {"in.smi", out});
        EXPECT_EQ(r.status, 1) << out;
        EXPECT_EQ(r.err, std::string("ERROR: The output file ") + out +
                             " is the input file in.smi; nothing was done, choose another output file.\n")
            << out;
        EXPECT_EQ(r.out.find("Results written"), std::string::npos) << out;
        EXPECT_EQ(read_file(dir / "in.smi"), text) << out;
    }
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        names.push_back(e.path().filename().string());
    // directory_iterator has no defined order, so the names are sorted before they are compared
    // with the list. Beyond the two stream captures, the list holds just what this test created.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names,
              (std::vector<std::string>{".stderr", ".stdout", "hard.smi", "in.smi", "link.smi", "sub"}));
}

// A full device and a file-size limit reached half-way: status 1, a message naming the file, and an
// existing output left as it was with no scratch file beside it.
TEST(RotamexRun, WriteErrorsStopWithStatusOneAndLeaveTheOutputAsItWas) {
    scratch_dir dir;
    dir.write("in.smi", "CCO ethanol\nc1ccccc1 benzene\n");
    // /dev/full is a Linux device on which each write fails with "no space left". The reason in
    // parentheses is the system's own error text, so this test is tied to that platform.
    auto r = run_rotamex(dir, {"in.smi", "/dev/full"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "ERROR: Could not write output file /dev/full (No space left on device); it is left as it "
              "was.\n");
    EXPECT_EQ(r.out.find("Results written"), std::string::npos);

    std::string many;
    for (int k = 0; k < 12; ++k)
        many += "CC(C)Cc1ccc(cc1)C(C)C(=O)O ibuprofen" + std::to_string(k) + "\n";
    dir.write("many.smi", many);
    dir.write("out.sdf", "old results\n");
    // The last argument is the file-size limit. It has to stay below the size of the complete
    // output, or the run would succeed; with fewer or smaller molecules above, it may have to come
    // down.
    r = run_rotamex(dir, {"-k", "5", "-c", "5", "-r", "0.01", "many.smi", "out.sdf"}, 30000);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "ERROR: Could not write output file out.sdf (File too large); it is left as it was.\n");
    EXPECT_EQ(read_file(dir / "out.sdf"), "old results\n");
    // Only the file name is searched, not the path, so a scratch directory with "rotamex" in its
    // own name does no harm.
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(e.path().filename().string().find("rotamex"), std::string::npos) << e.path();
}

// A salt, a benzene dimer and sodium acetate keep every fragment, with no two atoms of different
// fragments closer than 3 A, and the energy of a force field that leaves out the interactions between
// fragments.
TEST(RotamexRun, FragmentsOfOneMoleculeAreWrittenApart) {
    const std::vector<std::pair<std::string, std::string>> inputs{
        {"C[N+](C)(C)C.[Cl-]", "tetramethylammonium_chloride"},
        {"c1ccccc1.c1ccccc1", "benzene_dimer"},
        {"CC(=O)[O-].[Na+]", "sodium_acetate"},
    };
    scratch_dir dir;
    std::string text;
    for (const auto& [smi, name] : inputs)
        text += smi + " " + name + "\n";
    dir.write("salts.smi", text);
    auto r = run_rotamex(dir, {"-k", "5", "-c", "6", "-r", "0.1", "salts.smi", "out.sdf"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(
        r.out.find("NOTE: molecule 1 (tetramethylammonium_chloride) has 2 fragments; they are written at "
                   "least 3 Angstrom apart, in no particular arrangement.\n"),
        std::string::npos)
        << r.out;
    std::map<std::string, int> records;
    for (auto& m : read_sd(dir / "out.sdf")) {
        ASSERT_TRUE(m);
        const std::string name = prop(*m, "_Name");
        ++records[name];
        std::vector<int> fragment_of;
        // getMolFrags fills fragment_of with one fragment index per atom and returns the number of
        // fragments. The count has to be checked: with a single fragment no pair below would
        // qualify, closest would stay at 1e300 and the distance check would pass without testing
        // anything.
        EXPECT_EQ(RDKit::MolOps::getMolFrags(*m, fragment_of), 2u) << name;
        const RDKit::Conformer& conf = m->getConformer();
        double closest = 1e300;
        for (unsigned int a = 0; a < m->getNumAtoms(); ++a)
            for (unsigned int b = 0; b < a; ++b)
                if (fragment_of[a] != fragment_of[b])
                    closest = std::min(closest, (conf.getAtomPos(a) - conf.getAtomPos(b)).length());
        EXPECT_GE(closest, 3.0 - 1e-9) << name;
        std::unique_ptr<RDKit::ROMol> heavy(RDKit::MolOps::removeHs(*m));
        for (const auto& [smi, n] : inputs)
            if (n == name) {
                std::unique_ptr<RDKit::ROMol> ref(RDKit::SmilesToMol(smi));
                EXPECT_EQ(RDKit::MolToSmiles(*heavy), RDKit::MolToSmiles(*ref)) << name;
            }
        EXPECT_NEAR(m->getProp<double>("UFF-energy"), fresh_uff_energy(*m), 1e-3) << name;
    }
    // The map has one entry per name, so three entries mean that each input gave at least one
    // record. How many conformers each has is left open.
    EXPECT_EQ(records.size(), inputs.size());
}

// Ten drug-like molecules with UFF and MMFF94, five conformers kept: every record keeps the input
// constitution, carries the energy a fresh set-up of the force field gives on its coordinates, has
// no atoms closer than 0.7 A, lies within the energy window of the lowest and differs from every
// other record of its molecule by at least the RMSD threshold.
TEST(RotamexRun, WrittenConformersAreSoundForDrugLikeMolecules) {
    const std::vector<std::pair<std::string, std::string>> drugs{
        {"CC(=O)Oc1ccccc1C(=O)O", "aspirin"},
        {"CC(=O)Nc1ccc(O)cc1", "paracetamol"},
        {"CC(C)Cc1ccc(cc1)C(C)C(=O)O", "ibuprofen"},
        {"Cn1cnc2c1c(=O)n(C)c(=O)n2C", "caffeine"},
        {"CN1CCCC1c1cccnc1", "nicotine"},
        {"CC(C)NCC(O)COc1cccc2ccccc12", "propranolol"},
        {"CNCCC(Oc1ccc(cc1)C(F)(F)F)c1ccccc1", "fluoxetine"},
        {"OC(=O)c1ccccc1Nc1cccc(c1)C(F)(F)F", "flufenamic_acid"},
        {"CC(C)(C)NCC(O)c1ccc(O)c(CO)c1", "salbutamol"},
        {"CN1C(=O)CN=C(c2ccccc2)c2cc(Cl)ccc12", "diazepam"},
    };
    scratch_dir dir;
    std::string text;
    std::map<std::string, std::string> canonical;
    for (const auto& [smi, name] : drugs) {
        text += smi + " " + name + "\n";
        std::unique_ptr<RDKit::ROMol> m(RDKit::SmilesToMol(smi));
        // The false leaves stereochemistry out, here and in the comparison below, and the two must
        // agree. The input SMILES name no configuration, while a record read back with 3D
        // coordinates may carry one, so isomeric strings could differ for the same constitution.
        canonical[name] = RDKit::MolToSmiles(*m, false);
    }
    dir.write("drugs.smi", text);
    // rmsd repeats the -r value of the command line below and must change with it. window is not
    // passed at all: it relies on the program's default energy threshold, which the verbose test
    // shows as 5.0000.
    const double window = 5.0, rmsd = 0.5;
    for (const std::string ff : {"UFF", "MMFF94"}) {
        auto r = run_rotamex(dir, {"-k", "5", "-c", "8", "-r", "0.5", "-F", ff, "drugs.smi", "out.sdf"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        // The map holds plain pointers into mols, which owns the molecules and has to stay alive
        // and unchanged while the map is used.
        std::map<std::string, std::vector<RDKit::ROMol*>> by_name;
        auto mols = read_sd(dir / "out.sdf");
        for (auto& m : mols) {
            ASSERT_TRUE(m);
            by_name[prop(*m, "_Name")].push_back(m.get());
        }
        // Equal sizes show that no drug was lost. Without this a molecule that gave no record
        // would go unnoticed, since the loop below visits just the names that were found.
        ASSERT_EQ(by_name.size(), drugs.size()) << ff;
        for (auto& [name, records] : by_name) {
            EXPECT_LE(records.size(), 5u);
            // Both start values are replaced by the first record, and an entry has at least one
            // because it is created by push_back. Energies of 10.0, 12.5 and 14.0 give a spread of
            // 4.0, inside the window.
            double lowest = 1e300, highest = -1e300;
            for (auto* m : records) {
                std::unique_ptr<RDKit::ROMol> heavy(RDKit::MolOps::removeHs(*m));
                EXPECT_EQ(RDKit::MolToSmiles(*heavy, false), canonical[name]) << name;
                const double e = m->getProp<double>(ff + "-energy");
                const double fresh = ff == "UFF" ? fresh_uff_energy(*m) : fresh_mmff94_energy(*m);
                EXPECT_NEAR(e, fresh, 1e-3) << name << " " << ff;
                EXPECT_GE(shortest_distance(*m), 0.7) << name;
                lowest = std::min(lowest, e);
                highest = std::max(highest, e);
            }
            EXPECT_LE(highest - lowest, window + 1e-9) << name;
            for (std::size_t a = 0; a < records.size(); ++a)
                for (std::size_t b = a + 1; b < records.size(); ++b) {
                    RDGeom::Transform3D t;
                    // getAlignmentTransform returns the RMSD of the best superposition and puts
                    // the movement into t without moving either record, so later pairs still see
                    // the coordinates as written. Five records make 10 pairs.
                    const double d = RDKit::MolAlign::getAlignmentTransform(*records[a], *records[b], t);
                    // The allowance of 1e-3 is for rounding: a mol block stores coordinates with
                    // four decimals, so the RMSD found here can fall slightly short of the one the
                    // program compared.
                    EXPECT_GE(d, rmsd - 1e-3) << name;
                }
        }
    }
}

} // namespace
} // namespace qx::rotamex::test

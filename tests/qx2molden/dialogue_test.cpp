// The dialogue, the modes and the failure paths of qx2molden as one table of scripted runs.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/runtime.hpp"

namespace fs = std::filesystem;

namespace {

struct scripted {
    const char* name;
    const char* fixture;
    const char* args;
    const char* control_add; // groups added before $end
    const char* existing;    // a file present before the run ("" none)
    const char* answers;     // standard input
    int status;              // exit status
    const char* file;        // the file that must exist afterwards ("" none)
    std::vector<const char*> out_has, out_lacks, file_has, file_lacks;
};

fs::path prepare(const scripted& s) {
    fs::path src = fs::path(QX_TEST_DATA) / "qx2molden" / s.fixture;
    if (!fs::exists(src)) src = fs::path(QX_TEST_DATA) / "calculation" / s.fixture;
    if (!fs::exists(src)) src = fs::path(QX_SOURCE_DIR) / "examples" / s.fixture;
    const fs::path d = fs::temp_directory_path() /
                       ("qx2molden_dlg_" + std::string(s.name) + "_" + std::to_string(::getpid()));
    fs::remove_all(d);
    fs::create_directories(d);
    for (const auto& e : fs::directory_iterator(src))
        fs::copy(e.path(), d / e.path().filename());
    std::string c = qx_test::read_file(d / "control");
    c.insert(c.rfind("$end"), s.control_add);
    qx_test::write_file(d / "control", c);
    if (*s.existing) qx_test::write_file(d / s.existing, "keep me\n");
    qx_test::write_file(d / "answers", s.answers);
    return d;
}

class dialogue : public ::testing::TestWithParam<scripted> {};

TEST_P(dialogue, run) {
    const scripted& s = GetParam();
    const fs::path d = prepare(s);
    const std::string cmd =
        "cd " + d.string() + " && " + QX2MOLDEN + " " + s.args + " < answers > out.txt 2>&1";
    const int rc = std::system(cmd.c_str());
    const std::string out = qx_test::read_file(d / "out.txt");
    EXPECT_EQ(WEXITSTATUS(rc), s.status) << out;
    for (const char* t : s.out_has)
        EXPECT_NE(out.find(t), std::string::npos) << "missing on standard output: [" << t << "]\n" << out;
    for (const char* t : s.out_lacks)
        EXPECT_EQ(out.find(t), std::string::npos) << "unexpected on standard output: [" << t << "]";
    if (*s.file) {
        ASSERT_TRUE(fs::exists(d / s.file)) << s.file;
        const std::string f = qx_test::read_file(d / s.file);
        for (const char* t : s.file_has)
            EXPECT_NE(f.find(t), std::string::npos) << "missing in " << s.file << ": [" << t << "]";
        for (const char* t : s.file_lacks)
            EXPECT_EQ(f.find(t), std::string::npos) << "unexpected in " << s.file << ": [" << t << "]";
    }
    // no partial file is ever left behind
    for (const auto& e : fs::directory_iterator(d))
        EXPECT_EQ(e.path().filename().string().find("partial"), std::string::npos) << e.path();
    fs::remove_all(d);
}

const char* ended = " qx2molden ended normally";

INSTANTIATE_TEST_SUITE_P(
    cases, dialogue,
    ::testing::Values(
        scripted{"default_name",
                 "h2o",
                 "",
                 "",
                 "",
                 "\n\n",
                 0,
                 "molden.input",
                 {"\n\n\n ENTER NAME OF MOLDEN INPUT FILE (DEFAULT: molden.input):\n\n", ended,
                  // a calculation without an optimisation: the check of $grad says so, and nothing is asked
                  " <getgrd> : data group $grad  is missing \n"},
                 {"NORM", "[GEOCONV]", "[FREQ]"},
                 {"[Molden Format]\n[Title]\n", "[GTO]", "[MO]\n Sym=     1a1  \n Ene= -.20"},
                 {"[SCF Energy"}},
        scripted{"norm_with_blanks",
                 "h2o",
                 "' norm'",
                 "",
                 "",
                 "\n\n",
                 0,
                 "molden_std.input",
                 {"    NORM option found! The molecular orbital coefficients \n",
                  "ENTER NAME OF MOLDEN INPUT FILE (DEFAULT: molden_std.input):"},
                 {},
                 {"[MO]"},
                 {}},
        scripted{
            "norm_wrong_case", "h2o", "Norm", "", "", "\n\n", 0, "molden.input", {}, {"NORM option"}, {}, {}},
        scripted{"overwrite_loop",
                 "h2o",
                 "norm",
                 "",
                 "molden_std.input",
                 "\nmaybe\nn\nother.molden\n\n",
                 0,
                 "molden_std.input",
                 {"FILE molden_std.input EXISTS ALREADY. OVERWRITE (Y/N, DEFAULT: Y)?"},
                 {"WILL BE OVERWRITTEN"},
                 {"keep me"},
                 {}},
        scripted{"overwrite_yes",
                 "h2o",
                 "",
                 "",
                 "molden.input",
                 "\n  y\n\n",
                 0,
                 "molden.input",
                 {"molden.input WILL BE OVERWRITTEN!"},
                 {},
                 {"[Molden Format]"},
                 {"keep me"}},
        // The calculation's own files are refused however they are spelled, and the prompt comes again.
        scripted{"control_is_refused",
                 "h2o",
                 "",
                 "",
                 "",
                 "control\n\n\n",
                 0,
                 "control",
                 {"FILE control IS A FILE OF THE CALCULATION AND IS NOT OVERWRITTEN. CHOOSE ANOTHER NAME.",
                  "Wrote data groups [GTO] and [MO] to molden.input", ended},
                 {"WILL BE OVERWRITTEN"},
                 {"$scfmo", "$closed shells"},
                 {"[Molden Format]"}},
        scripted{"mos_is_refused",
                 "h2o",
                 "norm",
                 "",
                 "",
                 "./mos\n\n\n",
                 0,
                 "mos",
                 {"FILE ./mos IS A FILE OF THE CALCULATION", "molden_std.input", ended},
                 {"WILL BE OVERWRITTEN"},
                 {"$scfmo"},
                 {"[Molden Format]"}},
        scripted{"question_repeats",
                 "h2o",
                 "",
                 "",
                 "",
                 "\nperhaps\nn\n",
                 0,
                 "molden.input",
                 {"MOLECULAR ORBITAL DATA) TO \n molden.input (Y/N, DEFAULT: Y)?"},
                 {"Wrote data groups [GTO]"},
                 {"[Atoms] AU"},
                 {"[GTO]", "[MO]"}},
        scripted{
            "mostat_threshold",
            "h2o",
            "mostat 3 above 0.2",
            "",
            "",
            "\n",
            0,
            "mostat.out",
            {"ENTER NAME OF OUTPUT FILE (DEFAULT: mostat.out):", " Determine largest contribtuions of Atomic",
             "Wrote data groups [GTO] and [MO] to mostat.out"},
            {},
            {"Atomic orbital contributions to selected Molecular Orbitals\n\n MO Index (from specton):       "
             "3\n"},
            {"MO Index (from specton):       1\n", "MO Index (from specton):       4\n", "[MO]"}},
        scripted{
            "mostat_all",
            "h2o",
            "mostat",
            "",
            "",
            "\n",
            0,
            "mostat.out",
            {},
            {},
            {"MO Index (from specton):       1\n", "MO Index (from specton):      24\n", " Energy [eV]= "},
            {}},
        // The options are the command line's own words: an option text longer than a run word of 80
        // characters is taken whole.
        scripted{"mostat_long_option",
                 "h2o",
                 "mostat '3                                                                                "
                 "         above 0.2'",
                 "",
                 "",
                 "\n",
                 0,
                 "mostat.out",
                 {},
                 {},
                 {"MO Index (from specton):       3\n"},
                 {"MO Index (from specton):       1\n", "MO Index (from specton):       4\n"}},
        // Only the three words after the mode word make the options: the fifth argument is not read.
        scripted{"mostat_fifth_argument_ignored",
                 "h2o",
                 "mostat 3 4 5 6",
                 "",
                 "",
                 "\n",
                 0,
                 "mostat.out",
                 {},
                 {},
                 {"MO Index (from specton):       3\n", "MO Index (from specton):       4\n",
                  "MO Index (from specton):       5\n"},
                 {"MO Index (from specton):       6\n", "MO Index (from specton):       2\n"}},
        // Positions outside 1 ... n mark nothing, and a list that marks nothing selects every orbital.
        scripted{"mostat_no_valid_position",
                 "h2o",
                 "mostat 0,99 above 0.5",
                 "",
                 "",
                 "\n",
                 0,
                 "mostat.out",
                 {},
                 {},
                 {"MO Index (from specton):       1\n", "MO Index (from specton):      24\n"},
                 {}},
        scripted{"stda_binary",
                 "h2o",
                 "",
                 "$stda\n$energy\n      1   -75.96097198110   0.0 0.0\n",
                 "",
                 "\n",
                 0,
                 "stda.bin",
                 {"ENTER NAME OF sTDA INPUT FILE (DEFAULT: stda.bin):", ended},
                 {"(Y/N"},
                 {},
                 {}},
        scripted{"stda_text",
                 "h2o",
                 "ascii",
                 "$stda\n",
                 "",
                 "\n",
                 0,
                 "stda.bin",
                 {},
                 {},
                 {" nmo, nbfact, iprim, natoms\n", " Now icent\n", " itype:\n", " Occupation, eigenvalues\n",
                  " orbitals\n", " energy\n"},
                 {}},
        scripted{"stda_with_aomix_refused",
                 "h2o",
                 "",
                 "$stda\n$aomix\n",
                 "",
                 "\n",
                 1,
                 "",
                 {"choose one"},
                 {ended},
                 {},
                 {}},
        scripted{"write_failure",
                 "h2o",
                 "",
                 "",
                 "",
                 "nodir/x.molden\n\n",
                 1,
                 "",
                 {"Error ", " occurred when trying to write to nodir/x.molden", " abnormal termination"},
                 {ended},
                 {},
                 {}},
        scripted{"freeze_implicit",
                 "h2o",
                 "",
                 "$freeze\n implicit core 1 virt 2\n",
                 "",
                 "\n\n",
                 0,
                 "molden.input",
                 {" freezing orbitals : ", "\n frozen occupied orbitals:\n",
                  "number of non-frozen orbitals          :    21",
                  "number of non-frozen occupied orbitals :     4"},
                 {"virtual orbitals:"},
                 {},
                 {" Sym=     1a1  \n Ene= -.20"}},
        // The debug print of the transformed orbitals: columns of six, labelled by orbital number and
        // irrep (8 characters each), occupied columns first.
        scripted{"trafdebug",
                 "h2o",
                 "",
                 "$trafdebug\n",
                 "",
                 "\n\n",
                 0,
                 "molden.input",
                 {"          --------------------------------------------\n"
                  "           MO vectors in cartesian atomic orbital basis\n",
                  "\n  irrep           1a1        2a1        3a1        1b1        1b2        4a1",
                  "\n  occupation      2.00       2.00       2.00       2.00       2.00       0.00"},
                 {},
                 {},
                 {}},
        // C3 holds each e orbital as two orbitals of one partner: consecutive pairs of columns become the
        // partners of one orbital and share its label, the occupied pair before any virtual column.
        scripted{"trafdebug_e_held_as_single_partners",
                 "nh3_c3",
                 "",
                 "$trafdebug\n",
                 "",
                 "\n\n",
                 0,
                 "molden.input",
                 {"\n  irrep           1a         2a         3a         1e         1e         4a    \n",
                  "\n  irrep           5a         6a         7a         2e         2e         3e    \n",
                  "\n  irrep           3e         4e         4e    \n"},
                 {},
                 {" Sym=     1e   (2)\n", " Sym=     1e   (1)\n", " Sym=     4e   (2)\n"},
                 {" Sym=     5e"}},
        scripted{"freeze_list",
                 "h2o",
                 "",
                 "$freeze\n a1 1\n",
                 "",
                 "\n\n",
                 0,
                 "molden.input",
                 {"number of non-frozen orbitals          :    23"},
                 {},
                 {},
                 {}},
        // Freezing the lowest a1 orbital drops its column and renumbers the rest of the irrep: the old 2a1
        // (-1.318544 in the mos file) is now the first column and labelled 1a1.
        scripted{"freeze_list_renumbers_the_irrep",
                 "h2o",
                 "",
                 "$freeze\n a1 1\n$trafdebug\n",
                 "",
                 "\n\n",
                 0,
                 "molden.input",
                 {"\n  MO energy     -1.31854   -0.56809   -0.49804   -0.70322    0.17612    0.86848\n"
                  "  irrep           1a1        2a1        1b1        1b2        3a1        4a1   \n"},
                 {"-20.54587"},
                 {},
                 {" Ene= -.2054"}},
        scripted{"freeze_too_many",
                 "h2o",
                 "",
                 "$freeze\n implicit core 30\n",
                 "",
                 "\n\n",
                 1,
                 "",
                 {"more core orbitals than there are"},
                 {ended},
                 {},
                 {}},
        // A $freeze line straight before the next group freezes nothing.
        scripted{"freeze_nothing_listed",
                 "h2o",
                 "",
                 "$freeze\n",
                 "",
                 "\n\n",
                 0,
                 "molden.input",
                 {"\n freezing orbitals : \n", "number of non-frozen orbitals          :    24",
                  "number of non-frozen occupied orbitals :     5"},
                 {"all orbitals will be included"},
                 {},
                 {}},
        // Two question marks add the dump of the frozen flags, twenty to a line.
        scripted{
            "freeze_flag_dump",
            "h2o",
            "",
            "$freeze ??\n a1 1\n",
            "",
            "\n\n",
            0,
            "molden.input",
            {"\n control output from frier : \n   1   0   0   0   0   0   0   0   0   0   0   0   0   0   0"
             "   0   0   0   0   0\n   0   0   0   0\n\n",
             "number of non-frozen occupied orbitals :     4"},
            {"frzaut>"},
            {},
            {}},
        scripted{"freeze_count_unreadable",
                 "h2o",
                 "",
                 "$freeze\n implicit core x\n",
                 "",
                 "\n\n",
                 1,
                 "",
                 {"Illegal frozen core specification!"},
                 {ended},
                 {},
                 {}},
        // The third lowest orbital of ammonia is the 1e pair: three core orbitals would split it, four take
        // it whole. Five question marks add the flags of the automatic choice, one 22-column field each.
        scripted{"freeze_splitting_a_degenerate_pair",
                 "nh3_c3v",
                 "",
                 "$freeze\n implicit core 3\n",
                 "",
                 "\n\n",
                 1,
                 "",
                 {"\n Implicit freezing not consistent with degeneracy of occ. orbitals!\n check data group "
                  "$freeze\n",
                  "error in frzaut"},
                 {ended, "     1 e   "},
                 {},
                 {}},
        scripted{"freeze_a_whole_degenerate_pair",
                 "nh3_c3v",
                 "",
                 "$freeze ?????\n implicit core 4\n",
                 "",
                 "\n\n",
                 0,
                 "molden.input",
                 {" frozen occupied orbitals:\n     1 a1    -15.537410 H\n     2 a1     -1.148649 H\n"
                  "     1 e      -0.626666 H\n",
                  " frzaut> nfreez :                     1                     1                     0",
                  "number of non-frozen orbitals          :    11",
                  "number of non-frozen occupied orbitals :     1"},
                 {},
                 {},
                 {}},
        scripted{
            "history_and_vibrations",
            "h2o_vib",
            "",
            "",
            "",
            "\n\n\n\n",
            0,
            "molden.input",
            {"(VIBRATIONAL FREQUENCIES AND NORMAL MODES) TO", "(GEOMETRY CONVERGENCE DATA) TO",
             "Wrote data groups [GEOCONV] and [GEOMETRIES] to molden.input"},
            {},
            {"[MO]", "[FREQ]", "[INT]", "[FR-COORD]", "[FR-NORM-COORD]", "[GEOCONV]", "[GEOMETRIES] XYZ"},
            {}},
        // $nvibro 0 is a count of its own: the sections are written without a mode.
        scripted{"nvibro_zero",
                 "h2o_vib",
                 "",
                 "$nvibro 0\n",
                 "",
                 "\n\n\n\n",
                 0,
                 "molden.input",
                 {"Wrote data groups [FREQ], [INT], [FR-COORD], and [FR-NORM-COORD] to molden.input"},
                 {},
                 {"[FREQ]\n[INT]\n[FR-COORD]\n", "[FR-NORM-COORD]\n[GEOCONV]\n"},
                 {"vibration"}},
        scripted{"nvibro_above_modes",
                 "h2o_vib",
                 "",
                 "$nvibro 10\n",
                 "",
                 "\n\n\n\n",
                 1,
                 "",
                 {"$nvibro is larger than"},
                 {ended},
                 {},
                 {}},
        // The energy of an AOMix file is the total of the last $energy line, 0 without the group.
        scripted{
            "aomix_energy",
            "h2o",
            "",
            "$aomix\n$energy      SCF               SCFKIN            SCFPOT\n"
            "     1   -75.9000000000    75.0000000000   -150.9000000000\n"
            "     2   -76.0107465000    75.9000000000   -151.9107465000\n",
            "",
            "\n\n",
            0,
            "aomix.in",
            {"ENTER NAME OF AOMix INPUT FILE (DEFAULT: aomix.in):"},
            {},
            {"[AOMix Format]\n[Title]\n", "[SCF Energy / Hartree]\n  -.76010746500000E+02\n[Atoms] AU\n"},
            {}},
        scripted{"aomix_without_energy",
                 "h2o",
                 "",
                 "$aomix\n",
                 "",
                 "\n\n",
                 0,
                 "aomix.in",
                 {},
                 {},
                 {"[SCF Energy / Hartree]\n  0.00000000000000E+00\n"},
                 {}},
        // A history of one cycle, and a spectrum without its normal modes, offer nothing.
        scripted{"one_cycle_and_a_lone_spectrum",
                 "h2o",
                 "",
                 "$grad          cartesian gradients\n"
                 "  cycle =      1    SCF energy =   -76.0107465000   |dE/dxyz| =  0.010000\n"
                 "    0.0 0.0 -0.12 o\n    0.0 1.43 0.98 h\n    0.0 -1.43 0.98 h\n"
                 "    0.0 0.0 0.01\n    0.0 0.001 -0.005\n    0.0 -0.001 -0.005\n"
                 "$vibrational spectrum\n"
                 "#  mode     symmetry     wave number   IR intensity    selection rules\n"
                 "     1        a1            1600.00         50.00         YES     YES\n",
                 "",
                 "\n\n",
                 0,
                 "molden.input",
                 {ended},
                 {"(VIBRATIONAL", "(GEOMETRY CONVERGENCE DATA)"},
                 {"[MO]"},
                 {"[FREQ]", "[GEOCONV]"}},
        scripted{"uhf_counts",
                 "ch2",
                 "",
                 "",
                 "",
                 "\n\n",
                 0,
                 "molden.input",
                 {" UHF mode switched on !", " ALPHA-Occupation:                     5",
                  " BETA-Occupation :                     3"},
                 {},
                 {" Spin= Beta\n"},
                 {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A coordinate line of the last cycle with two numbers: the energies and the first cycle's block are
// written, the broken block ends after the atom before the broken line.
TEST(history, a_broken_atom_line_keeps_the_history_before_it) {
    const scripted s{"broken_cycle", "h2o_vib", "", "", "", "\n\n\n\n", 0, "molden.input", {}, {}, {}, {}};
    const fs::path d = prepare(s);
    std::string c = qx_test::read_file(d / "control");
    const auto at = c.find("   0.00000000000000     -1.43143090135600      0.98429336271900      h");
    ASSERT_NE(at, std::string::npos);
    c.replace(at, 70, "   0.00000000000000     -1.43143090135600                          h");
    qx_test::write_file(d / "control", c);
    const std::string cmd = "cd " + d.string() + " && " + QX2MOLDEN + " < answers > out.txt 2>&1";
    ASSERT_EQ(WEXITSTATUS(std::system(cmd.c_str())), 0);
    const std::string out = qx_test::read_file(d / "out.txt"), f = qx_test::read_file(d / "molden.input");
    const auto said = out.find("  illegal coordinate ");
    ASSERT_NE(said, std::string::npos) << out;
    EXPECT_EQ(out.find(" \n Wrong number of atoms in $grad\n Error reading $grad from <control>\n", said),
              out.find('\n', said) - 1)
        << out;
    EXPECT_NE(f.find("[GEOCONV]\nenergy\n-.75950000000000E+02\n-.75960971981100E+02\nmax-force\n"),
              std::string::npos)
        << f;
    const auto xyz = f.find("[GEOMETRIES] XYZ\n");
    ASSERT_NE(xyz, std::string::npos);
    // cycle 1 whole, then of cycle 2 its count line and the oxygen only (0.12403886030000 bohr in Angstrom)
    const std::string geometries = f.substr(xyz);
    EXPECT_EQ(geometries.find("     3\n\n o "), 17u) << geometries;
    EXPECT_NE(
        geometries.find("     3\n\n o  0.00000000000000E+00 0.00000000000000E+00 -.65638538108240E-01\n"),
        std::string::npos)
        << geometries;
    EXPECT_EQ(geometries.find(".75748061164641E+00"), std::string::npos) << geometries;
    fs::remove_all(d);
}

// A file that cannot be written fails the run, but the run still ends in the normal way: the control file
// says that qx2molden was the last step, so the next program does not take it for an aborted run.
TEST(writing, a_failed_write_leaves_the_control_file_marked_as_ended) {
    const scripted s{"failed_write", "h2o", "", "", "", "nodir/x.molden\n\n", 1, "", {}, {}, {}, {}};
    const fs::path d = prepare(s);
    const std::string cmd = "cd " + d.string() + " && " + QX2MOLDEN + " < answers > out.txt 2>&1";
    EXPECT_EQ(WEXITSTATUS(std::system(cmd.c_str())), 1);
    const std::string out = qx_test::read_file(d / "out.txt"), c = qx_test::read_file(d / "control");
    EXPECT_NE(out.find(" abnormal termination"), std::string::npos) << out;
    EXPECT_EQ(out.find(ended), std::string::npos) << out;
    EXPECT_NE(c.find("$last step     qx2molden"), std::string::npos) << c;
    EXPECT_EQ(c.find("$actual step"), std::string::npos) << c;
    fs::remove_all(d);
}

// Group lines written with leading blanks are found as the control-file search finds them: the spectrum,
// the normal modes and the history are all read.
TEST(vibrations, indented_group_lines_are_read) {
    const scripted s{"indented", "h2o_vib", "", "", "", "\n\n\n\n", 0, "", {}, {}, {}, {}};
    const fs::path d = prepare(s);
    std::string c = qx_test::read_file(d / "control");
    for (const std::string g : {"$vibrational spectrum\n", "$vibrational normal modes\n", "$grad "}) {
        const auto at = c.find("\n" + g);
        ASSERT_NE(at, std::string::npos) << g;
        c.insert(at + 1, "   ");
    }
    qx_test::write_file(d / "control", c);
    const std::string cmd = "cd " + d.string() + " && " + QX2MOLDEN + " < answers > out.txt 2>&1";
    EXPECT_EQ(WEXITSTATUS(std::system(cmd.c_str())), 0);
    const std::string out = qx_test::read_file(d / "out.txt"), f = qx_test::read_file(d / "molden.input");
    EXPECT_NE(out.find("***  vibrational spectroscopic data read from $vibrational spectrum"),
              std::string::npos)
        << out;
    for (const char* t : {"[FREQ]", "[FR-NORM-COORD]\n vibration    1\n", "[GEOCONV]", "[GEOMETRIES] XYZ"})
        EXPECT_NE(f.find(t), std::string::npos) << t;
    fs::remove_all(d);
}

// Runs qx2molden on a fixture whose control file has `from` replaced by `to`; returns standard output, and
// the Molden file in file ("" when none was written).
std::string run_edited(const char* fixture, const std::string& from, const std::string& to,
                       const char* answers, int& status, std::string& file, const char* extra = "") {
    const scripted s{"edited", fixture, "", "", "", answers, 0, "", {}, {}, {}, {}};
    const fs::path d = prepare(s);
    std::string c = qx_test::read_file(d / "control");
    const auto at = c.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) c.replace(at, from.size(), to);
    qx_test::write_file(d / "control", c);
    if (*extra) fs::copy_file(fs::path(QX_TEST_DATA) / extra, d / fs::path(extra).filename());
    const std::string cmd = "cd " + d.string() + " && " + QX2MOLDEN + " < answers > out.txt 2>&1";
    status = WEXITSTATUS(std::system(cmd.c_str()));
    const std::string out = qx_test::read_file(d / "out.txt");
    file = fs::exists(d / "molden.input") ? qx_test::read_file(d / "molden.input") : "";
    fs::remove_all(d);
    return out;
}

// Without occupations there are no orbitals to write, but the structure still goes out.
// A vibrational group whose "file=" names a file that is not there: the search for the group reports the
// missing file, the spectrum reader names the control file it started from, and the run stops.
TEST(vibrations, a_reference_to_a_missing_file_stops_the_run) {
    struct reference_case {
        const char* group;
        std::vector<const char*> said;
    };
    for (const reference_case& c :
         {reference_case{"$vibrational spectrum",
                         {"$vibrational spectrum : could not find file <gone> !",
                          "Error reading keyword $vibrational spectrum from control\n"}},
          reference_case{"$vibrational normal modes",
                         {"$vibrational normal modes : could not find file <gone> !",
                          "$vibrational normal modes not found"}}}) {
        int status = 0;
        std::string f;
        const std::string group = std::string(c.group) + "\n";
        const std::string out =
            run_edited("h2o_vib", group, std::string(c.group) + " file=gone\n", "\n\n\n\n", status, f);
        EXPECT_EQ(status, 1) << out;
        for (const char* t : c.said)
            EXPECT_NE(out.find(t), std::string::npos) << c.group << "\n" << out;
        EXPECT_EQ(out.find("not found in"), std::string::npos) << out;
        EXPECT_EQ(f, "");
    }
}

// A spectrum group without a data line ends the run as empty; one with fewer lines than modes runs into
// the next group's line, which is no data line; either way no file is written.
TEST(vibrations, an_empty_or_short_spectrum_stops_the_run) {
    struct spectrum_case {
        std::string from, to;
        std::vector<const char*> said;
    };
    const std::string last = "     9        b2           3926.05        45.01234       YES     YES\n";
    for (const spectrum_case& c :
         {spectrum_case{"$vibrational spectrum\n",
                        "$vibrational spectrum\n   # none\n$vibrational spectrum_old\n",
                        {"Data group $vibrational spectrum in control is empty", " abnormal termination"}},
          spectrum_case{last, "", {"Error reading $vibrational spectrum from control"}}}) {
        int status = 0;
        std::string f;
        const std::string out = run_edited("h2o_vib", c.from, c.to, "\n\n\n\n", status, f);
        EXPECT_EQ(status, 1) << out;
        for (const char* t : c.said)
            EXPECT_NE(out.find(t), std::string::npos) << t << "\n" << out;
        EXPECT_EQ(out.find("vibrational spectroscopic data read from"), std::string::npos) << out;
        EXPECT_EQ(f, "");
    }
}

// $nvibro below 3 natoms: only the first four fields of a spectrum line are read, so [INT] holds zeros even
// where the spectrum lists an intensity, and each row of the normal modes takes two lines for eight modes
// (five values, then three).
TEST(vibrations, fewer_modes_than_coordinates_read_wave_numbers_only) {
    std::string modes = "$nvibro 8\n$vibrational normal modes\n";
    char buf[160];
    for (int r = 1; r <= 9; ++r) {
        std::snprintf(buf, sizeof buf, "%5d%15.10f%15.10f%15.10f%15.10f%15.10f\n%5d%15.10f%15.10f%15.10f\n",
                      r, 0.1 * r + 0.01, 0.1 * r + 0.02, 0.1 * r + 0.03, 0.1 * r + 0.04, 0.1 * r + 0.05, r,
                      0.1 * r + 0.06, 0.1 * r + 0.07, 0.1 * r + 0.08);
        modes += buf;
    }
    int status = 0;
    std::string f;
    const std::string out =
        run_edited("h2o_vib", "$vibrational normal modes\n", modes + "$old modes\n", "\n\n\n\n", status, f);
    EXPECT_EQ(status, 0) << out;
    const std::string zero = " 0.00000000000000E+00\n";
    std::string freq = "[FREQ]\n", inten = "[INT]\n";
    for (int i = 0; i < 6; ++i)
        freq += zero;
    freq += " 0.16484300000000E+04\n 0.38127700000000E+04\n[INT]\n";
    for (int i = 0; i < 8; ++i)
        inten += zero;
    EXPECT_NE(f.find(freq), std::string::npos) << f;
    EXPECT_NE(f.find(inten + "[FR-COORD]\n"), std::string::npos) << f;
    // mode 6 from the second line of rows 1 to 3 (atom 1), mode 8 of atom 3 from rows 7 to 9
    EXPECT_NE(f.find(" vibration    6\n 0.16000000000000E+00 0.26000000000000E+00 0.36000000000000E+00\n"),
              std::string::npos)
        << f;
    EXPECT_NE(f.find(" 0.78000000000000E+00 0.88000000000000E+00 0.98000000000000E+00\n[GEOCONV]"),
              std::string::npos)
        << f;
    EXPECT_EQ(f.find(" vibration    9"), std::string::npos) << f;
}

TEST(occupations, missing_groups_leave_out_the_orbital_sections) {
    int status = 0;
    std::string f;
    const std::string out = run_edited(
        "h2o", "$closed shells\n a1  1-3  ( 2 )\n b1  1  ( 2 )\n b2  1  ( 2 )\n", "", "\n", status, f);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("\n Input of occupation numbers / open-shell information failed!"), std::string::npos)
        << out;
    EXPECT_EQ(out.find("[GTO] AND [MO]"), std::string::npos);
    EXPECT_NE(out.find(ended), std::string::npos);
    EXPECT_NE(f.find("[Atoms] AU"), std::string::npos);
    EXPECT_EQ(f.find("[GTO]"), std::string::npos);
}

// A restricted open-shell run: the debug print of the transformed orbitals shows the closed-shell occupation
// (the open shell would have a line of its own, which qx2molden does not ask for), while the Molden file
// keeps the whole occupation of the singly occupied orbital.
TEST(occupations, debug_print_shows_the_closed_shell_column) {
    int status = 0;
    std::string f;
    const std::string out =
        run_edited("h2o", " b2  1  ( 2 )\n",
                   "$open shells type=1\n b2  1  ( 1 )\n$roothaan     1\n  a =  1     b =  2\n"
                   "$trafdebug\n",
                   "\n\n", status, f);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("\n  irrep           1a1        2a1        3a1        1b1        1b2        4a1   \n"
                       "  occupation      2.00       2.00       2.00       2.00       0.00       0.00\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("  open shell "), std::string::npos);
    EXPECT_NE(f.find(" Sym=     1b2  \n Ene= -.70321602701760E+00\n Spin= Alpha\n Occup= 1.000000\n"),
              std::string::npos)
        << f;
}

// Two b1 orbitals holding half an alpha electron each: the count of the irrep is cut to an integer after
// each addition (0 + 0.5 -> 0, 0 + 0.5 -> 0), so b1 has no occupied alpha orbital and the total is 4, not 5.
TEST(occupations, fractional_unrestricted_counts_are_cut_after_every_addition) {
    int status = 0;
    std::string f;
    const std::string out = run_edited("oh_uhf", " b1  1  ( 1 )\n b2  1  ( 1 )\n$beta",
                                       " b1  1-2  ( 0.5 )\n b2  1  ( 1 )\n$beta", "\n\n", status, f);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find(" ALPHA-Occupation:                     4"), std::string::npos) << out;
    EXPECT_NE(f.find(" Sym=     1b1  \n"), std::string::npos);
    EXPECT_NE(f.find(" Occup= 0.500000"), std::string::npos);
}

// $mosbinary reads the orbitals from the ".bin" form of the group's file: with only the text file there no
// orbitals are read; with the binary file of the hand-made water orbitals (tests/data/orbitals, written by
// its make_water.py, first eigenvalue -20.550412345678) those are the orbitals written.
TEST(orbitals, mosbinary_reads_the_binary_form) {
    int status = 0;
    std::string f;
    std::string out = run_edited("h2o", "$end", "$mosbinary\n$end", "\n", status, f);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("  MOs are in binary format ( .bin)!"), std::string::npos) << out;
    EXPECT_NE(out.find("\n Input of molecular orbital data failed!"), std::string::npos) << out;
    EXPECT_EQ(f.find("[MO]"), std::string::npos);

    out = run_edited("h2o", "$end", "$mosbinary\n$end", "\n\n", status, f, "orbitals/mos.bin");
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find(" reading orbital data $scfmo  from file mos.bin"), std::string::npos) << out;
    EXPECT_NE(f.find("[MO]\n Sym=     1a1  \n Ene= -.20550412345678E+02\n"), std::string::npos) << f;
}

} // namespace

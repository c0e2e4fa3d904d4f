// Coordinates and control-file input of ffgeom: counting, reading, fixed atoms, charges; $uff with its
// defaults (against gfortran's output of the same edit descriptors), the file groups and creatcon.
#include "support/fatal_capture.hpp"
#include "support/runtime.hpp"
#include "uff_stop_capture.hpp"
#include "ufflib/coord_input.hpp"
#include "ufflib/uff_input.hpp"

#include <gtest/gtest.h>

#include <iostream>

namespace {

using namespace qx::uff;

TEST(UffCoordInput, CountsAndReadsAroundCommentsAndBlankLines) {
    qx_test::scratch_dir dir;
    // The atom list ends at any of these two lines: a different group closes it just as $end does.
    for (const char* end : {"$end", "$user-defined bonds"}) {
        qx_test::write_file("coord",
                            std::string("$coord\n  0.0 0.0 0.0 C\n# a comment\n\n  0.0 0.0 2.0 O\n") +
                                "  1.0 -1.0 0.5   c f\n" + end + "\n$end\n");
        EXPECT_EQ(fnatoms("coord"), 3) << end;
        std::vector<double> xyz;
        std::vector<std::string> labels;
        uffrdcoord("coord", xyz, labels, 3);
        // Labels come back in lower case and padded to eight characters. The f of the third atom
        // stays in its label, where getflist later looks for the mark of a fixed atom.
        EXPECT_EQ(labels, (std::vector<std::string>{"c       ", "o       ", "c f     "}));
        // Coordinates lie three to an atom, so index 5 is z of the second atom and index 8 is z of
        // the third. A comment or blank line taken for an atom would shift both.
        EXPECT_EQ(xyz[5], 2.0);
        EXPECT_EQ(xyz[8], 0.5);
    }
    const std::string out = ufftest::stdout_of_stop([] { fnatoms("nothing"); });
    EXPECT_EQ(out, "<UFF<-fnatoms> : File nothing              is missing !\n");
}

TEST(UffCoordInput, ReaderStopsOnAMissingFileOrGroup) {
    qx_test::scratch_dir dir;
    std::vector<double> xyz;
    std::vector<std::string> labels;
    // The atom count is the caller's to give, and the file is opened only after that, so a missing
    // file has its own message. A missing group and a short one share the other.
    EXPECT_EQ(ufftest::stdout_of_stop([&] { uffrdcoord("coord", xyz, labels, 1); }),
              "<UFF<-..<-rdcoord> Cannot open file coord!\n");
    qx_test::write_file("coord", "$title\n$end\n");
    EXPECT_EQ(ufftest::stdout_of_stop([&] { uffrdcoord("coord", xyz, labels, 1); }),
              "<UFF<-..<-rdcoord> Error during reading coord\n");
    // The group holds fewer atom lines than asked for: the file ends inside it.
    qx_test::write_file("coord", "$coord\n 0.0 0.0 0.0 h\n");
    EXPECT_EQ(ufftest::stdout_of_stop([&] { uffrdcoord("coord", xyz, labels, 2); }),
              "<UFF<-..<-rdcoord> Error during reading coord\n");
}

// The reordering is stable for the free atoms: 1 and 3 keep their order and fixed atom 2 goes
// last. Labels and coordinates must move together, or atoms would take each other's elements.
TEST(UffCoordInput, FixedAtomsMoveBehindTheFreeOnes) {
    std::vector<double> xyz = {1, 1, 1, 2, 2, 2, 3, 3, 3};
    std::vector<std::string> labels = {"c       ", "o f     ", "h       "};
    std::int64_t nfree = 0, nafix = 0;
    std::vector<std::int64_t> undo;
    const std::string out = qx_test::stdout_of([&] { getflist(xyz, labels, nfree, nafix, undo, std::cout); });
    EXPECT_EQ(out, "\n<UFF<-getflist> Atoms are fixed!\n<UFF<-getflist> xyz will be rearranged !\n");
    EXPECT_EQ(nfree, 2);
    EXPECT_EQ(nafix, 1);
    // Entry k of the table is the one-based old number of the atom now at place k, so 3 in second
    // place says that the old third atom moved up.
    EXPECT_EQ(undo, (std::vector<std::int64_t>{1, 3, 2}));
    EXPECT_EQ(labels[2], "o f     ");
    EXPECT_EQ(xyz, (std::vector<double>{1, 1, 1, 3, 3, 3, 2, 2, 2}));
    // "cf" is californium, not a fixed carbon
    std::vector<std::string> cf = {"cf      "};
    std::vector<double> x1 = {0, 0, 0};
    // nafix still holds 1 from the call above, so the zero below also shows that the counts are
    // set afresh.
    getflist(x1, cf, nfree, nafix, undo, std::cout);
    EXPECT_EQ(nafix, 0);
}

TEST(UffCoordInput, NuclearChargesOfPlainAndTypedLabels) {
    // A type suffix after the underscore and a separate f do not change the element, so "c_r" and
    // "c f" both give 6. "q" and "x" carry no charge, and a label that matches no element gives -1
    // instead of stopping.
    EXPECT_EQ(getchg({"c", "c_r", "o_2", "h_", "cl", "q", "x", "c f", "zz"}),
              (std::vector<double>{6, 6, 8, 1, 17, 0, 0, 6, -1}));
}

TEST(UffControlInput, TermSwitches) {
    struct row {
        std::int64_t iterm;
        bool b, a, t, i, v, e;
    };
    // The last six decimal digits stand for bond, angle, torsion, inversion, vdw and el, from left
    // to right. In these rows 1 and 3 switch a term on, 0 and 2 switch it off: 211113 loses only
    // bond, and 121212 loses angle, inversion and el. A seventh digit in front has no effect.
    const row rows[] = {{111111, 1, 1, 1, 1, 1, 1}, {111110, 1, 1, 1, 1, 1, 0}, {111011, 1, 1, 1, 0, 1, 1},
                        {110111, 1, 1, 0, 1, 1, 1}, {211113, 0, 1, 1, 1, 1, 1}, {121212, 1, 0, 1, 0, 1, 0},
                        {7111111, 1, 1, 1, 1, 1, 1}};
    for (const auto& r : rows) {
        const term_switches s = term_switches_of(r.iterm);
        EXPECT_EQ((std::vector<bool>{s.bond, s.angle, s.torsion, s.inversion, s.vdw, s.el}),
                  (std::vector<bool>{r.b, r.a, r.t, r.i, r.v, r.e}))
            << r.iterm;
    }
}

TEST(UffControlInput, DefaultsAreWrittenAsGfortranWritesThem) {
    const std::string ref = qx_test::read_file(std::string(QX_TEST_DATA) + "/ufffiles/uff_defaults.out");
    // The reference holds two default blocks one after the other. The search starts at 1 to pass
    // over the "$uff" that opens the first, so half is where the second begins.
    const std::size_t half = ref.find("$uff", 1);
    // 89 and 90 lie on either side of the atom count at which the defaults change, with epssteep
    // going from 100 to 1e-6.
    for (std::int64_t natoms : {89, 90}) {
        qx_test::scratch_dir dir;
        qx_test::write_file("control", "$title\nwater\n$end\nafter the end\n");
        const uff_input in = uffrdinput("control", natoms);
        const std::string block = natoms < 90 ? ref.substr(0, half) : ref.substr(half);
        // Missing groups go in just before $end, and the text behind $end is kept.
        EXPECT_EQ(
            qx_test::read_file("control"),
            "$title\nwater\n$symmetry c1\n" + block +
                "$grad file=uffgradient\n$uffhessian file=uffhessian0-0\n$ufftopology file=ufftopology\n"
                "$end\nafter the end\n")
            << natoms;
        EXPECT_EQ(in.s.epssteep, natoms < 90 ? 100.0 : 1e-6);
        EXPECT_EQ(in.symmetry, "c1  ");
        // a second run finds everything and leaves the file as it is
        const std::string before = qx_test::read_file("control");
        // The defaults just written must read back to the same settings, or a restart would run
        // with other values than the first run.
        const uff_input again = uffrdinput("control", natoms);
        EXPECT_EQ(qx_test::read_file("control"), before);
        EXPECT_EQ(again.s.epssearch, in.s.epssearch);
        EXPECT_EQ(again.s.dfac, 1.1);
    }
}

TEST(UffControlInput, AMissingControlFileIsCreatedWithTheDefaults) {
    const std::string ref = qx_test::read_file(std::string(QX_TEST_DATA) + "/ufffiles/uff_defaults.out");
    qx_test::scratch_dir dir;
    // Three atoms are below 90, so the first block of the reference is the one expected.
    const uff_input in = uffrdinput("control", 3);
    EXPECT_EQ(
        qx_test::read_file("control"),
        "$symmetry c1\n" + ref.substr(0, ref.find("$uff", 1)) +
            "$grad file=uffgradient\n$uffhessian file=uffhessian0-0\n$ufftopology file=ufftopology\n$end\n");
    EXPECT_FALSE(in.coordseen);
    EXPECT_TRUE(in.terms.bond && in.terms.el);
}

TEST(UffControlInput, ReadsGroupsAndFileNames) {
    qx_test::scratch_dir dir;
    // Of the groups that get defaults only $ufftopology is absent here, so it alone is added, and
    // the groups need no fixed order.
    qx_test::write_file("control",
                        "$symmetry c2v\n$uffhessian file=myhess\n$coord file=coord\n"
                        "$uff\n  50 -1 5\n 111100\n 1e-7 1e-4\n -1.0 1.2\n 10. 1e-4 0.2\n 10 0.2 0.1\n"
                        " 1 2 3\n T F T\n$grad    file=gradlog\n$end\n");
    const uff_input in = uffrdinput("control", 3);
    EXPECT_EQ(in.s.maxcycle, 50);
    EXPECT_EQ(in.s.modus, -1);
    EXPECT_EQ(in.s.nqeq, 5);
    // The switch number is 111100, whose fifth digit is the vdw term.
    EXPECT_FALSE(in.terms.vdw);
    EXPECT_EQ(in.s.qtot, -1.0);
    EXPECT_EQ(in.s.gamma, 3.0);
    EXPECT_TRUE(in.s.transform && !in.s.lnumhess && in.s.lmd);
    EXPECT_EQ(in.symmetry, "c2v ");
    EXPECT_TRUE(in.coordseen);
    EXPECT_EQ(in.hessfile, "myhess");
    EXPECT_EQ(in.gradfile, "gradlog");
    EXPECT_EQ(in.topofile, "ufftopology");
    const std::string text = qx_test::read_file("control");
    // The $grad line keeps its own spacing, which shows that existing lines are copied and not
    // written anew.
    EXPECT_NE(text.find("$grad    file=gradlog\n$ufftopology file=ufftopology\n$end\n"), std::string::npos);
}

// The first scan finds a group line wherever it stands on its line: an indented "$uff" that ends its line
// is the group (its settings count, no second group with defaults is added), and so is an indented
// "$coord"; a $symmetry line found there is not written again.
TEST(UffControlInput, FirstScanFindsIndentedGroupsAndKeepsTheSymmetryLine) {
    qx_test::scratch_dir dir;
    const std::string text = "  $coord\n 0 0 0 c\n   $uff\n  7 1 0\n 111110\n 1e-7 1e-4\n 0.0 1.2\n"
                             " 10. 1e-4 0.2\n 10 0.2 0.1\n 1 0 0\n F F F\n"
                             "$grad file=uffgradient\n$uffhessian file=uffhessian0-0\n"
                             "$ufftopology file=ufftopology\n$end\n";
    qx_test::write_file("control", text);
    const uff_input in = uffrdinput("control", 3);
    // The default is 1, so 7 can only come from the indented group.
    EXPECT_EQ(in.s.maxcycle, 7);
    EXPECT_FALSE(in.terms.el);
    EXPECT_TRUE(in.coordseen);
    // The text has no $symmetry line and still none is added: the c1 default is written only along
    // with a default $uff group.
    EXPECT_EQ(qx_test::read_file("control"), text);
    // a $symmetry line without $uff is read and not written a second time with the defaults
    qx_test::write_file("control", "$symmetry d3h\n$end\n");
    const uff_input sym = uffrdinput("control", 3);
    EXPECT_EQ(sym.symmetry, "d3h ");
    const std::string written = qx_test::read_file("control");
    // The search from 1 skips the line at the very start, so a hit would be a second $symmetry.
    EXPECT_EQ(written.find("$symmetry", 1), std::string::npos) << written;
    EXPECT_EQ(written.rfind("$symmetry d3h\n$uff\n", 0), 0u) << written;
    // a name that runs into a longer word is no group line
    qx_test::write_file("control", "$uffx\n$coordinates\n$end\n");
    const uff_input other = uffrdinput("control", 3);
    EXPECT_FALSE(other.coordseen);
    // Both names merely begin like a group name, so the settings stay at their defaults and a real
    // $uff group is added.
    EXPECT_EQ(other.s.maxcycle, 1);
    EXPECT_NE(qx_test::read_file("control").find("\n$uff\n"), std::string::npos);
}

TEST(UffControlInput, RefusesWhatItCannotUse) {
    qx_test::scratch_dir dir;
    // Without a closing $end there is no place to insert the missing groups, and the file is
    // refused.
    qx_test::write_file("control", "$title\n");
    EXPECT_EQ(ufftest::stdout_of_stop([] { uffrdinput("control", 3); }),
              " <UFF<-rdinput> control-file is invalid !\n");
    // The file name has 21 characters and must stop the run rather than be cut to a different
    // name.
    qx_test::write_file("control", "$ufftopology file=twenty_one_characters\n$end\n");
    EXPECT_NE(ufftest::fatal_text([] { uffrdinput("control", 3); }), "(no stop)");
    // This group ends after two of its eight value lines. The run stops instead of filling the
    // rest with defaults.
    qx_test::write_file("control", "$uff\n 1 1 0\n 111111\n$end\n");
    EXPECT_NE(ufftest::fatal_text([] { uffrdinput("control", 3); }), "(no stop)");
}

TEST(UffControlInput, CreatconAndCycleCount) {
    qx_test::scratch_dir dir;
    qx_test::write_file("control", "$title\n$end\n");
    // The new groups are placed ahead of $end, as uffrdinput does with its own.
    creatcon("control", "coord", "uffhessian0-0", false);
    EXPECT_EQ(qx_test::read_file("control"),
              "$title\n$coord file=coord\n$forceinit on\n  carthess\n$hessian file=uffhessian0-0\n$end\n");
    creatcon("control", "coord", "other", true); // $hessian there already: nothing written
    EXPECT_EQ(qx_test::read_file("control").find("other"), std::string::npos);
    qx_test::write_file("g", "$grad\n  cycle =      1\n x\n  cycle =      2\n$end\n");
    // The result is the number of the last cycle in the file, and a missing file counts as no
    // cycle at all, so numbering can start from zero.
    EXPECT_EQ(rdcy("g", 1), 2);
    EXPECT_EQ(rdcy("missing", 1), 0);
    EXPECT_EQ(getfile("$grad file=abc  "), "abc");
    // Without "file=" the name starts at the fifth character, as if the search had given position
    // 0 and the five characters of "file=" were added to it. In the line above, the match at
    // position 7 leads to 12, the a of abc.
    EXPECT_EQ(getfile("$gradabc"), "dabc");
}

} // namespace

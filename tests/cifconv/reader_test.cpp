/*
 * Exercises the reading of CIF text from single numbers and words, through symmetry operations, up
 * to whole files held in memory. The tests build each CIF by joining small text fragments, split
 * it into lines with lines_of and hand the result to read_cif_lines, then compare the
 * crystal_input that comes back. Refusals arrive as a thrown cif_stop, and stop_text turns that
 * into its message so that tables of bad input can be compared as plain strings. The fragments are
 * shared constants whose line counts feed the line numbers in the expected messages, so adding or
 * removing a line in one of them shifts those numbers.
 */
#include "cifconv/cif_reader.hpp"
#include "cifconv/free_format.hpp"

#include <gtest/gtest.h>
#include <sstream>

namespace {

using namespace qx::cifconv;

// Splits as std::getline does: a final newline adds no empty last line, a blank line in the middle
// stays as an empty string, and a last line without a newline still counts. So "a\n\nb" gives
// three lines and empty text gives none. NUL bytes pass through, which one of the stop cases
// needs.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Six lines ending in a newline, so that another fragment can follow directly. The tags stand
// outside a loop, each with its value on the same line.
const std::string cubic_cell = "_cell_length_a 10.0\n_cell_length_b 10.0\n_cell_length_c 10.0\n"
                               "_cell_angle_alpha 90\n_cell_angle_beta 90\n_cell_angle_gamma 90\n";
const std::string p1_operations = "loop_\n_symmetry_equiv_pos_as_xyz\nx,y,z\n";
const std::string site_header = "loop_\n_atom_site_label\n_atom_site_type_symbol\n"
                                "_atom_site_fract_x\n_atom_site_fract_y\n_atom_site_fract_z\n";
// Must stay below site_header: constants of one source file are initialised in order of
// definition, and this one copies the text of the other.
const std::string one_site = site_header + "C1 C 0.1 0.2 0.3\n";

// Returns the message of the stop. Only cif_stop is caught, so an exception of another kind
// escapes and fails the calling test instead of passing as a refusal.
std::string stop_text(const std::string& cif) {
    try {
        read_cif_lines(lines_of(cif));
    } catch (const cif_stop& s) {
        return s.what();
    }
    // Differs from the expected messages, so input that is wrongly accepted shows up as a
    // mismatch.
    return "no stop";
}

// The extension counts only at the end of the name, after trailing blanks are dropped, and only in
// all lower or all upper case: "mol.Cif" and "cif.txt" are refused. "x.c" and the empty name get
// the other message, which is the one for names that are too short.
TEST(CifName, ChecksLengthAndExtension) {
    struct Case {
        const char* argument;
        const char* stop; // empty: accepted
    } cases[] = {{"x.c", "Error: no valid input cif"},
                 {"", "Error: no valid input cif"},
                 {"a.cif", ""},
                 {"dir/NaCl.CIF  ", ""},
                 {"mol.Cif", "Error: no cif given"},
                 {"cif.txt", "Error: no cif given"}};
    for (const Case& c : cases) {
        // Stays empty when nothing is thrown, which matches the empty stop text of the accepted
        // names.
        std::string got;
        try {
            checked_cif_name(c.argument);
        } catch (const cif_stop& s) {
            got = s.what();
        }
        EXPECT_EQ(got, c.stop) << c.argument;
    }
    // The returned name has lost its trailing blanks but keeps its directory and its capitals.
    EXPECT_EQ(checked_cif_name("dir/NaCl.CIF  "), "dir/NaCl.CIF");
}

TEST(FreeFormat, ReadsFortranRealsAndRefusesOtherText) {
    // The result is an optional, and an empty one equals no number, so this comparison also fails
    // when the text is refused. A blank ends the number and the rest of the line is ignored.
    EXPECT_EQ(read_free_real("  10.1234  rest"), 10.1234);
    EXPECT_EQ(read_free_real("2"), 2.0);
    // A comma ends the number just as a blank does, and no digit is needed before the point.
    EXPECT_EQ(read_free_real(" -.5,"), -0.5);
    // The Fortran exponent letter d is read like e: 1.5 times 10 squared is 150.
    EXPECT_EQ(read_free_real("1.5d2"), 150.0);
    EXPECT_EQ(read_free_real("1.5E-1"), 0.15);
    // Text glued to the number ("1.5x") refuses the whole word rather than giving 1.5, and a comma
    // in front leaves no value before it. The names inf and nan, which the C library conversions
    // would accept, are refused too.
    for (const char* bad : {"", "   ", "?", ".", "abc", "1.5x", ",1", "inf", "nan"})
        EXPECT_FALSE(read_free_real(bad).has_value()) << bad;
    EXPECT_EQ(read_free_word("  Cl2 0.5"), "Cl2");
    // Apostrophes hold a word together across a blank and are not part of the result.
    EXPECT_EQ(read_free_word(" 'O W' x"), "O W");
    EXPECT_FALSE(read_free_word("  ").has_value());
}

// Each row holds the factors of x, y and z and then the translation, whatever the order in the
// text: "1/2-x" becomes {-1, 0, 0, 0.5}. The comparison is exact, so "2/3" has to come out as the
// double quotient of 2 and 3, not as a rounded decimal.
TEST(Operation, CoefficientsAndTranslations) {
    using row = std::array<double, 4>;
    struct Case {
        const char* text;
        row r1, r2, r3;
    } cases[] = {
        {"x,y,z", {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}},
        {"1/2-x, x-y, -x+1/4", {-1, 0, 0, 0.5}, {1, -1, 0, 0}, {-1, 0, 0, 0.25}},
        {"x+0.5,-y,z-1/2", {1, 0, 0, 0.5}, {0, -1, 0, 0}, {0, 0, 1, -0.5}},
        {"'x, y, z'", {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}},
        {"-x+y,-x,+z+2/3", {-1, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 2.0 / 3.0}},
        {"-1/2+x, y+1/2, -z", {1, 0, 0, -0.5}, {0, 1, 0, 0.5}, {0, 0, -1, 0}},
        // capitals read as lower case, as other CIF readers take them
        {"'-X+1/2, Y, -Z'", {-1, 0, 0, 0.5}, {0, 1, 0, 0}, {0, 0, -1, 0}},
        {"x,Y,z-Y", {1, 0, 0, 0}, {0, 1, 0, 0}, {0, -1, 1, 0}},
    };
    for (const Case& c : cases) {
        symmetry_operation op = parse_operation(c.text);
        EXPECT_EQ(op.m[0], c.r1) << c.text;
        EXPECT_EQ(op.m[1], c.r2) << c.text;
        EXPECT_EQ(op.m[2], c.r3) << c.text;
    }
    // An unknown letter and a division by zero are refused, and folding capitals to lower case
    // does not let an unknown capital through.
    for (const char* bad : {"x,y,z+a", "x,y,z+1/0", "X,Y,Z+A"}) {
        try {
            parse_operation(bad);
            // Reports a non-fatal failure, so the remaining texts are still tried.
            ADD_FAILURE() << bad << " was accepted";
        } catch (const cif_stop& s) {
            // Called directly, parse_operation knows no line number and gives this general text;
            // through read_cif_lines an unreadable operation is reported with its line and content
            // instead.
            EXPECT_STREQ(s.what(), "Error: symmetry information not found") << bad;
            EXPECT_EQ(s.console_line, "Error: symmetry information not found");
        }
    }
}

// Both tag names for operations are covered, with and without a number column, quoted and bare.
TEST(CifReader, OperationLists) {
    struct Case {
        const char* block;
        std::size_t count;
        double first_translation_of_second; // row 1 of operation 2, when there is one
    } cases[] = {
        {"loop_\n_symmetry_equiv_pos_site_id\n_symmetry_equiv_pos_as_xyz\n1 x,y,z\n2 -x,-y,-z\n", 2, 0.0},
        {"loop_\n_space_group_symop_operation_xyz\n'x, y, z'\n'-x+1/2, y, z'\n", 2, 0.5},
        {"loop_\n_space_group_symop_operation_xyz\n'X, Y, Z'\n'-X+1/2, Y, Z'\n", 2, 0.5},
        {"loop_\n_symmetry_equiv_pos_site_id\n_symmetry_equiv_pos_as_xyz\n1 X,Y,Z\n2 -X,-Y,-Z\n", 2, 0.0},
        // a tag ends the list even when it holds an x
        {"loop_\n_symmetry_equiv_pos_as_xyz\nx,y,z\n-x+1/2,y,z\n_exptl_crystal_density_diffrn 1.2\n", 2, 0.5},
    };
    for (const Case& c : cases) {
        // The loop_ placed after the block ends the operation list, unless a tag inside the block
        // has ended it already, as in the last case.
        crystal_input in = read_cif_lines(lines_of(std::string(c.block) + "loop_\n" + cubic_cell + one_site));
        // Fatal on purpose of the indexing below: with fewer operations than expected,
        // operations[1] would lie past the end.
        ASSERT_EQ(in.operations.size(), c.count) << c.block;
        if (c.count > 1) {
            // Index 1 is the second operation, and m[0] its row for x: "-x+1/2" gives -1 in column
            // 0 and 0.5 in column 3.
            EXPECT_EQ(in.operations[1].m[0][0], -1.0) << c.block;
            EXPECT_EQ(in.operations[1].m[0][3], c.first_translation_of_second) << c.block;
        }
    }
}

// A site-number column, however indented and however many digits, and double quotes instead of
// apostrophes give the same operations as the bare list.
TEST(CifReader, SiteNumbersAndDoubleQuotesAreNotPartOfTheOperation) {
    // The reference operations. Each block below writes the same four in the same order, so they
    // can be compared index by index.
    const std::vector<std::string> bare = {"x,y,z", "-x,1/2+y,1/2-z", "-x,-y,-z", "x,1/2-y,1/2+z"};
    // The header used with these blocks names a number column each time, even for the block that
    // has quoted operations and no numbers. A site number must not be taken for a translation or
    // shift the operation, be it 1 or 192.
    const char* const blocks[] = {
        "1 x,y,z\n2 -x,1/2+y,1/2-z\n3 -x,-y,-z\n4 x,1/2-y,1/2+z\n",
        "  1 x,y,z\n  2 -x,1/2+y,1/2-z\n  3 -x,-y,-z\n  4 x,1/2-y,1/2+z\n",
        "1 x,y,z\n99 -x,1/2+y,1/2-z\n100 -x,-y,-z\n125 x,1/2-y,1/2+z\n",
        "   1 'x,y,z'\n  12 '-x,1/2+y,1/2-z'\n 123 '-x,-y,-z'\n 192 'x,1/2-y,1/2+z'\n",
        "\"x,y,z\"\n\"-x,1/2+y,1/2-z\"\n\"-x,-y,-z\"\n\"x,1/2-y,1/2+z\"\n",
        "  1 \"x, y, z\"\n  2 \"-x, 1/2+y, 1/2-z\"\n  3 \"-x, -y, -z\"\n  4 \"x, 1/2-y, 1/2+z\"\n",
    };
    for (const char* block : blocks) {
        crystal_input in = read_cif_lines(lines_of(std::string("loop_\n_symmetry_equiv_pos_site_id\n"
                                                               "_symmetry_equiv_pos_as_xyz\n") +
                                                   block + "loop_\n" + cubic_cell + one_site));
        ASSERT_EQ(in.operations.size(), bare.size()) << block;
        for (std::size_t k = 0; k < bare.size(); ++k)
            EXPECT_EQ(in.operations[k].m, parse_operation(bare[k]).m) << block << "operation " << k + 1;
    }
}

// The bracketed digits are cut off before the value is read: 10.1234(5) gives exactly 10.1234 and
// 8(1) gives 8.
TEST(CifReader, CellValuesDropTheirUncertainty) {
    crystal_input in =
        read_cif_lines(lines_of(p1_operations +
                                "_cell_length_a 10.1234(5)\n_cell_length_b 7.5\n_cell_length_c 8(1)\n"
                                "_cell_angle_alpha 91.5(2)\n_cell_angle_beta 100\n_cell_angle_gamma 120.00\n"
                                "_cell_length_b 7.25\n" +
                                one_site));
    EXPECT_EQ(in.a, 10.1234);
    EXPECT_EQ(in.b, 7.25); // a later line replaces the value
    EXPECT_EQ(in.c, 8.0);
    EXPECT_EQ(in.alpha, 91.5);
    EXPECT_EQ(in.beta, 100.0);
    EXPECT_EQ(in.gamma, 120.0);
}

// Columns are found by their tags, so they may stand in any order. The symbol is always two
// characters, padded with a blank ("O "), and digits and charges are cut: "Na1+" gives "Na". Case
// matters for the radius: "Cl" has 2.05, while "CL" keeps its capitals and has 2.22.
TEST(CifReader, AtomSiteLines) {
    struct Case {
        const char* header;
        const char* line;
        const char* symbol;
        double radius, x, y, z;
    } cases[] = {
        {"_atom_site_label\n_atom_site_type_symbol\n_atom_site_fract_x\n_atom_site_fract_y\n_atom_site_fract_"
         "z\n"
         "_atom_site_U_iso_or_equiv\n_atom_site_adp_type\n",
         "O1 O 0.1234(2) 0.5 0.25(3) 0.02 Uani", "O ", 1.72, 0.1234, 0.5, 0.25},
        {"_atom_site_label\n_atom_site_fract_x\n_atom_site_fract_y\n_atom_site_fract_z\n",
         "C1 0.12 0.34 0.56", "C ", 2.0, 0.12, 0.34, 0.56},
        {"_atom_site_label\n_atom_site_fract_x\n_atom_site_fract_y\n_atom_site_fract_z\n", "Cl2 -0.1 0.2 0.3",
         "Cl", 2.05, -0.1, 0.2, 0.3},
        {"_atom_site_label\n_atom_site_type_symbol\n_atom_site_fract_x\n_atom_site_fract_y\n_atom_site_fract_"
         "z\n",
         "Cl1 CL 0.1 0.2 0.3", "CL", 2.22, 0.1, 0.2, 0.3},
        {"_atom_site_label\n_atom_site_type_symbol\n_atom_site_fract_x\n_atom_site_fract_y\n_atom_site_fract_"
         "z\n",
         "Na1 Na1+ 0.0 0.5 0.75", "Na", 2.22, 0.0, 0.5, 0.75},
        {"_atom_site_type_symbol\n_atom_site_label\n_atom_site_fract_z\n_atom_site_fract_y\n_atom_site_fract_"
         "x\n",
         "O2- O1 0.3 0.2 0.1", "O ", 1.72, 0.1, 0.2, 0.3},
        // Without a type-symbol column the element comes from the label, whatever the next value is.
        {"_atom_site_label\n_atom_site_fract_x\n_atom_site_fract_y\n_atom_site_fract_z\n_atom_site_"
         "occupancy\n",
         "Cs1 0 0 0 0", "Cs", 2.22, 0.0, 0.0, 0.0},
        // The type symbol is read from its own column wherever it stands, the label never being taken.
        {"_atom_site_label\n_atom_site_fract_x\n_atom_site_fract_y\n_atom_site_fract_z\n_atom_site_type_"
         "symbol\n",
         "A1 0.1 0.2 0.3 Na", "Na", 2.22, 0.1, 0.2, 0.3},
        {"_atom_site_label\n_atom_site_fract_x\n_atom_site_fract_y\n_atom_site_fract_z\n_atom_site_type_"
         "symbol\n",
         "B1 0.1 0.2 0.3 Cl", "Cl", 2.05, 0.1, 0.2, 0.3},
        {"_atom_site_fract_x\n_atom_site_fract_y\n_atom_site_fract_z\n_atom_site_label\n_atom_site_type_"
         "symbol\n",
         "0.1 0.2 0.3 X1 K", "K ", 2.22, 0.1, 0.2, 0.3},
        // An unknown type symbol leaves the label to name the element.
        {"_atom_site_label\n_atom_site_type_symbol\n_atom_site_fract_x\n_atom_site_fract_y\n_atom_site_fract_"
         "z\n",
         "Se1 ? 0.1 0.2 0.3", "Se", 2.2, 0.1, 0.2, 0.3},
    };
    for (const Case& c : cases) {
        // The closing loop_ ends the site rows, so exactly one row belongs to the loop.
        crystal_input in = read_cif_lines(
            lines_of(p1_operations + cubic_cell + "loop_\n" + c.header + c.line + "\nloop_\n"));
        ASSERT_EQ(in.sites.size(), 1u) << c.line;
        const atom_site& s = in.sites[0];
        EXPECT_EQ(s.symbol, c.symbol) << c.line;
        // Only the radius has a tolerance; the coordinates must match exactly, also after an
        // uncertainty is cut, as in 0.1234(2).
        EXPECT_NEAR(s.radius, c.radius, 1e-6) << c.line;
        EXPECT_EQ(s.x, c.x) << c.line;
        EXPECT_EQ(s.y, c.y) << c.line;
        EXPECT_EQ(s.z, c.z) << c.line;
    }
}

// The rows run to the end of their loop: rows with integer coordinates, blank lines and comments
// between rows are part of it; the next tag, a reserved word or the end of the block ends it.
TEST(CifReader, SiteRowsEndWhereTheLoopEnds) {
    // Four sites, with a blank line and a comment between the second and the third. Coordinates
    // come as 0, 0.50 and .5 to show that the spelling of a number does not end the loop.
    const std::string rows =
        "Na1 Na 0 0 0\nCl1 Cl 0.5 0.5 0.5\n\n# a comment\nNa2 Na 0.50 0 0\nK1 K 0 .5 0\n";
    // Ways to end the loop: end of text, a tag, loop_, a new data block and an indented save_
    // word. The new block has a site of its own, so a fifth site would show that reading ran on
    // into it.
    const char* const endings[] = {"", "_atom_type_symbol Na\n", "loop_\n_atom_type_symbol\nNa\nCl\n",
                                   "data_next\n"
                                   "loop_\n_atom_site_label\n_atom_site_fract_x\n"
                                   "_atom_site_fract_y\n_atom_site_fract_z\nO1 0.1 0.1 0.1\n",
                                   "  save_frame\n"};
    for (const char* ending : endings) {
        // The data_ line at the top opens the first block and must not count as its end.
        crystal_input in = read_cif_lines(
            lines_of("data_first\n" + p1_operations + cubic_cell + site_header + rows + ending));
        ASSERT_EQ(in.sites.size(), 4u) << ending;
        const char* const symbols[] = {"Na", "Cl", "Na", "K "};
        const double x[] = {0.0, 0.5, 0.5, 0.0}, y[] = {0.0, 0.5, 0.0, 0.5};
        for (std::size_t k = 0; k < 4; ++k) {
            EXPECT_EQ(in.sites[k].symbol, symbols[k]) << ending << " site " << k + 1;
            EXPECT_EQ(in.sites[k].x, x[k]) << ending << " site " << k + 1;
            EXPECT_EQ(in.sites[k].y, y[k]) << ending << " site " << k + 1;
        }
    }
}

TEST(CifReader, StopsOnUnusableInput) {
    // Common start of several messages. A list cut off at the end of the text is reported by its
    // first line, even when its last line is the incomplete "-x,-y"; "-x,-y,-" has three parts and
    // is reported as unreadable in its own line.
    const std::string symmetry = "Error: symmetry information not found";
    struct Case {
        // The text is a std::string because one case holds a NUL byte, at which a C string would
        // end. The message shows that byte as \x00, so 9, NUL, 0 appears as 9\x000.
        std::string cif, stop;
    } cases[] = {
        {cubic_cell + site_header + "C1 C 0.1 0.2 0.3\n", symmetry}, // no symmetry tag
        {"loop_\n_symmetry_equiv_pos_as_xyz\nx,y,z\n-x,-y,-z\n",
         symmetry + ": the symmetry operation list that starts in line 3 runs to the end of the data"},
        // cut inside the operation list, after the cell (the usual order of a CIF)
        {cubic_cell + "loop_\n_symmetry_equiv_pos_as_xyz\nx,y,z\n-x,-y",
         symmetry + ": the symmetry operation list that starts in line 9 runs to the end of the data"},
        {cubic_cell + "loop_\n_symmetry_equiv_pos_as_xyz\nx,y,z\n-x,-y,-",
         "Error: cannot read the symmetry operation in line 10: -x,-y,-"},
        {p1_operations + cubic_cell + site_header + "C1 C 0.1 ? 0.3\n",
         "Error: cannot read _atom_site_fract_y (?) of the atom site row in line 16: C1 C 0.1 ? 0.3"},
        {p1_operations + cubic_cell + site_header + "C1 C 0.1 0.2 abc\n",
         "Error: cannot read _atom_site_fract_z (abc) of the atom site row in line 16: C1 C 0.1 0.2 abc"},
        {p1_operations + "_cell_length_a ?\n" + cubic_cell,
         "Error: cannot read the value of _cell_length_a in line 4: _cell_length_a ?"},
        {p1_operations + cubic_cell + "_cell_angle_beta 9" + std::string(1, '\0') + "0\n" + one_site,
         "Error: cannot read the value of _cell_angle_beta in line 10: _cell_angle_beta 9\\x000"},
        {"loop_\n_symmetry_equiv_pos_as_xyz\nx,y,z\nx,y,1/0-z\nloop_\n" + cubic_cell + one_site,
         "Error: cannot read the symmetry operation in line 4: x,y,1/0-z"},
        // a translation whose quotient overflows would make every image infinite, as 1/0 does
        {"loop_\n_symmetry_equiv_pos_as_xyz\nx,y,z\nx,y,z+1e308/0.001\nloop_\n" + cubic_cell + one_site,
         "Error: cannot read the symmetry operation in line 4: x,y,z+1e308/0.001"},
        {"loop_\n_symmetry_equiv_pos_as_xyz\n'x,y,z+abc'\nloop_\n" + cubic_cell + one_site,
         "Error: cannot read the symmetry operation in line 3: 'x,y,z+abc'"},
        {"loop_\n_symmetry_equiv_pos_as_xyz\n_symmetry_equiv_pos_site_id\n1 x,y,z\nloop_\n" + cubic_cell +
             one_site,
         "Error: no symmetry operation in x, y, z follows the tag in line 2: "
         "_symmetry_equiv_pos_as_xyz (the next line reads: _symmetry_equiv_pos_site_id)"},
        {p1_operations + cubic_cell,
         "Error: no atom site loop (_atom_site_label or _atom_site_type_symbol) in the data"},
        {p1_operations + cubic_cell + site_header,
         "Error: the atom site loop that starts in line 11 has no data rows"},
        {p1_operations + cubic_cell + "loop_\n_atom_site_label\n_atom_site_fract_x\n",
         "Error: the atom site loop that starts in line 11 has no column _atom_site_fract_y, "
         "_atom_site_fract_z"},
        {p1_operations + "_cell_length_a 10\n_cell_length_b 10\n_cell_length_c 10\n" + site_header +
             "C1 C 0.1 0.2 0.3\n_cell_angle_alpha 90\n_cell_angle_beta 90\n_cell_angle_gamma 90\n",
         "Error: cell parameter _cell_angle_alpha not found before the atom sites"},
        {p1_operations + cubic_cell +
             "loop_\n_atom_site_label\n_atom_site_Cartn_x\n_atom_site_Cartn_y\n"
             "_atom_site_Cartn_z\nC1 1.0 2.0 3.0\n",
         "Error: the atom site loop that starts in line 11 has no column _atom_site_fract_x, "
         "_atom_site_fract_y, "
         "_atom_site_fract_z"},
        {p1_operations + cubic_cell + site_header + "C1 C 0.1 0.2\n",
         "Error: an atom site row has 4 of the 5 values of its loop in line 16: C1 C 0.1 0.2"},
        // a row that names no element is refused, not written as an atom of element "1" or "0"
        {p1_operations + cubic_cell +
             "loop_\n_atom_site_label\n_atom_site_fract_x\n_atom_site_fract_y\n_atom_site_fract_z\n1 0 0 0\n",
         "Error: no element symbol in the type symbol or the label of the atom site row in line 15: 1 0 0 0"},
        {p1_operations + cubic_cell + site_header + "? . 0.1 0.2 0.3\n",
         "Error: no element symbol in the type symbol or the label of the atom site row in line 16: "
         "? . 0.1 0.2 0.3"},
        // a text after the rows that is no CIF is not dropped silently
        {p1_operations + cubic_cell + site_header + "C1 C 0.1 0.2 0.3\nend of data\n",
         "Error: an atom site row has 3 of the 5 values of its loop in line 17: end of data"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(stop_text(c.cif), c.stop) << c.cif;
}

// A cell value or coordinate that reads as a number but is none (nan, an infinity, an exponent beyond
// any double) is refused as such, with its item, line and word, not as text that cannot be read.
TEST(CifReader, NumbersThatAreNoFiniteNumbersStop) {
    const std::string lengths_bc = cubic_cell.substr(cubic_cell.find("_cell_length_b"));
    struct Case {
        // The quoted word is the one from the file without its uncertainty: "1e999(3)" is reported
        // as "1e999", and "3.1d999" keeps its d.
        std::string cif, stop;
    } cases[] = {
        {p1_operations + "_cell_length_a nan\n" + lengths_bc + one_site,
         "Error: _cell_length_a in line 4: \"nan\" is not a finite number"},
        {p1_operations + cubic_cell + "_cell_length_c 1e999(3)\n" + one_site,
         "Error: _cell_length_c in line 10: \"1e999\" is not a finite number"},
        {p1_operations + cubic_cell + "_cell_angle_beta  -Infinity\n" + one_site,
         "Error: _cell_angle_beta in line 10: \"-Infinity\" is not a finite number"},
        {p1_operations + cubic_cell + site_header + "C1 C NaN 0.2 0.3\n",
         "Error: _atom_site_fract_x of the atom site row in line 16: \"NaN\" is not a finite number"},
        {p1_operations + cubic_cell + site_header + "C1 C 0.1 inf 0.3\n",
         "Error: _atom_site_fract_y of the atom site row in line 16: \"inf\" is not a finite number"},
        {p1_operations + cubic_cell + site_header + "C1 C 0.1 0.2 3.1d999(4)\n",
         "Error: _atom_site_fract_z of the atom site row in line 16: \"3.1d999\" is not a finite number"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(stop_text(c.cif), c.stop) << c.cif;
    // The largest finite length still reads (the cell's own check judges it); a site coordinate keeps its
    // fraction within 1e5 cells of the origin (1e17 was read as 0).
    const crystal_input in = read_cif_lines(lines_of(p1_operations + cubic_cell + "_cell_length_c 1.7e308\n" +
                                                     site_header + "C1 C 0.1 0.2 -1e5\n"));
    EXPECT_EQ(in.c, 1.7e308);
    // The limit itself is accepted; only values beyond 100000 in size are refused.
    EXPECT_EQ(in.sites[0].z, -1e5);
    // This number is finite, so it passes the check for finite values and is stopped by the range
    // check, with a message that names the limits.
    EXPECT_EQ(stop_text(p1_operations + cubic_cell + site_header + "C1 C 0.1 0.2 -1e300\n"),
              "Error: _atom_site_fract_z of the atom site row in line 16: C1 C 0.1 0.2 -1e300: \"-1e300\" is "
              "outside -100000 <= _atom_site_fract_z <= 100000");
}

} // namespace

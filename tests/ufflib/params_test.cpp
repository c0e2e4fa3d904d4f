// The atom-type table: the shipped file, the file search and the layout rules of the reader.
#include "support/fatal_capture.hpp"
#include "support/runtime.hpp"
#include "uff_stop_capture.hpp"
#include "ufflib/atom_types.hpp"

#include <gtest/gtest.h>

#include <iostream>

#include <cmath>
#include <filesystem>
#include <sstream>

namespace {

using qx::uff::atom_types;

std::int64_t index_of(const atom_types& t, const std::string& name) {
    for (std::int64_t i = 0; i < t.ntypes(); ++i)
        if (t.tname[static_cast<std::size_t>(i)] == name) return i;
    return -1;
}

TEST(UffParms, ShippedTableHoldsThePublishedValuesInAtomicUnits) {
    atom_types t;
    std::string out = qx_test::stdout_of([&] { qx::uff::rdparm("uffparms.in", t, std::cout); });
    // Open Babel 3.1.1 UFF.prm lists 129 types; the dummy atom and deuterium are left out.
    ASSERT_EQ(t.ntypes(), 127);
    EXPECT_EQ(t.tname[0], "h_");
    EXPECT_EQ(t.tname[1], "h_b");
    EXPECT_NE(out.find("<UFF<-rdparm>   127 atomtypes are read from file "), std::string::npos);
    // C_3 of the published table: r1 0.757 A, theta0 109.47 deg, x1 3.851 A, D1 0.105 kcal/mol,
    // zeta 12.73, Z1 1.912, Vi 2.119 kcal/mol, Xi 5.343 eV, hardness 5.063 eV, radius 0.759 A.
    const auto c3 = static_cast<std::size_t>(index_of(t, "c_3"));
    const double bohr = 0.52917721067, kcal = 0.001593601, ev = 27.21138602;
    EXPECT_NEAR(t.r1[c3], 0.757 / bohr, 1e-12);
    EXPECT_NEAR(t.theta0[c3], 109.47 * M_PI / 180.0, 1e-12);
    EXPECT_NEAR(t.x1[c3], 3.851 / bohr, 1e-12);
    EXPECT_NEAR(t.d1[c3], 0.105 * kcal, 1e-15);
    EXPECT_DOUBLE_EQ(t.zeta[c3], 12.73);
    EXPECT_DOUBLE_EQ(t.z1[c3], 1.912);
    EXPECT_NEAR(t.vi[c3], 2.119 * kcal, 1e-15);
    EXPECT_NEAR(t.xi[c3], 5.343 / ev, 1e-14);
    EXPECT_NEAR(t.jhard[c3], 2.0 * 5.063 / ev, 1e-14);
    EXPECT_NEAR(t.rqeq[c3], 0.759 / bohr, 1e-12);
    EXPECT_EQ(t.qmin[0], -1.0);
    EXPECT_EQ(t.qmax[0], 1.0);
    // Every name fits the five-character field and is lower case.
    for (const auto& n : t.tname) {
        EXPECT_LE(n.size(), 5u) << n;
        for (char c : n)
            EXPECT_FALSE(c >= 'A' && c <= 'Z') << n;
    }
}

TEST(UffParms, WorkingDirectoryCopyComesBeforeTheInstallation) {
    qx_test::scratch_dir d;
    qx_test::write_file("uffparms.in", "c local\nh_\n1 2 3 4 5\n6 7 8 9 10\n11 -1 1\n");
    atom_types t;
    const std::string out = qx_test::stdout_of([&] { qx::uff::rdparm("uffparms.in", t, std::cout); });
    ASSERT_EQ(t.ntypes(), 1);
    // The report names the file as opened, in its 1000-character field, on a line of its own.
    EXPECT_EQ(out, "\n<UFF<-rdparm>     1 atomtypes are read from file \n" + std::string(20, ' ') +
                       "uffparms.in" + std::string(1000 - 11, ' ') + "\n\n");
    EXPECT_EQ(t.qmin[0], -1.0);
    EXPECT_EQ(qx::uff::find_parameter_file("uffparms.in"), "uffparms.in");
}

TEST(UffParms, MissingFileStopsWithThePathMessage) {
    qx_test::scratch_dir d;
    atom_types t;
    std::string msg;
    const std::string out =
        ufftest::stdout_of_stop([&] { qx::uff::rdparm("no_such_parms.in", t, std::cout); }, &msg);
    EXPECT_NE(out.find("Unable to open finparm=no_such_parms.in"), std::string::npos);
    EXPECT_EQ(msg, "ERROR: Path to Quivranex not found!");
}

TEST(UffParms, LayoutRules) {
    struct row {
        const char* what;
        const char* text;
        std::int64_t ntypes; // -1: the run stops
        const char* first_name;
    };
    const row rows[] = {
        {"a long name is cut to five characters", "C top\nabcdefgh\n1 2 3 4 5\n1 2 3 4 5\n1 2 3\n", 1,
         "abcde"},
        {"a comment between records is a name",
         "c top\nh_\n1 2 3 4 5\n1 2 3 4 5\n1 2 3\nc late\n1 2 3 4 5\n1 2 3 4 5\n1 2 3\n", 2, "h_"},
        {"a file of comment lines only", "c one\nc two\n", -1, ""},
        {"a file ending inside a record", "h_\n1 2 3 4 5\n1 2 3 4 5\n", -1, ""},
        {"a malformed number line", "h_\n1 2 x 4 5\n1 2 3 4 5\n1 2 3\n", -1, ""},
    };
    for (const auto& r : rows) {
        std::istringstream in(r.text);
        atom_types t;
        if (r.ntypes < 0) {
            EXPECT_NE(ufftest::fatal_text([&] { qx::uff::read_uffparms(in, "x", t); }), "(no stop)")
                << r.what;
        } else {
            qx::uff::read_uffparms(in, "x", t);
            ASSERT_EQ(t.ntypes(), r.ntypes) << r.what;
            EXPECT_EQ(t.tname[0], r.first_name) << r.what;
        }
    }
    // The late comment line became the second type's name.
    std::istringstream in(rows[1].text);
    atom_types t;
    qx::uff::read_uffparms(in, "x", t);
    EXPECT_EQ(t.tname[1], "c lat");
}

TEST(UffParms, MoreTypesThanTheCapacityAreRefused) {
    std::string text;
    for (int i = 0; i <= qx::uff::maxtyp; ++i)
        text += "x_\n1 2 3 4 5\n1 2 3 4 5\n1 2 3\n";
    std::istringstream in(text);
    atom_types t;
    EXPECT_NE(ufftest::fatal_text([&] { qx::uff::read_uffparms(in, "big", t); }), "(no stop)");
    std::istringstream ok(
        text.substr(0, text.size() - std::string("x_\n1 2 3 4 5\n1 2 3 4 5\n1 2 3\n").size()));
    qx::uff::read_uffparms(ok, "big", t);
    EXPECT_EQ(t.ntypes(), qx::uff::maxtyp);
}

} // namespace

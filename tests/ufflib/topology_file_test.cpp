// The topology file: written and read back to its digits, in full and counts-only form, and refused
// when it does not fit the coordinates.
#include "support/fatal_capture.hpp"
#include "support/runtime.hpp"
#include "uff_fixtures.hpp"
#include "uff_stop_capture.hpp"
#include "ufflib/topology_file.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <stdexcept>

namespace {

using namespace qx::uff;
using namespace ufftest;

topology listed(const molecule& m) {
    topology top = typed(m.obtypes, m.xyz);
    build_term_lists(top, m.xyz.data(), shipped_types());
    return top;
}

void expect_near_all(const std::vector<double>& a, const std::vector<double>& b, double tol,
                     const char* what) {
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i)
        ASSERT_NEAR(a[i], b[i], tol) << what << " " << i;
}

TEST(UffTopologyFile, ReadsBackEveryListToItsWrittenDigits) {
    qx_test::scratch_dir dir;
    for (const char* name : {"ethane", "benzene", "acetaldehyde", "cyclopropane", "trimethylphosphine"}) {
        const molecule& m = [&]() -> const molecule& {
            for (const auto& x : reference_molecules())
                if (x.name == name) return x;
            throw std::runtime_error(name);
        }();
        const topology top = listed(m);
        std::vector<double> q;
        for (std::int64_t i = 0; i < top.natoms; ++i)
            q.push_back(0.123456789 * std::pow(-1.0, i) / (i + 1));
        outtopo("ufftopology", top, q);
        topology back;
        allocate_topology(back, top.natoms);
        std::vector<double> qb;
        intopo("ufftopology", 0, back, qb);
        EXPECT_EQ(back.nxtnei12, top.nxtnei12) << name;
        EXPECT_EQ(back.atoms12, top.atoms12) << name;
        EXPECT_EQ(back.nxtnei13, top.nxtnei13) << name;
        EXPECT_EQ(back.atoms13, top.atoms13) << name;
        EXPECT_EQ(back.nxtnei14, top.nxtnei14) << name;
        EXPECT_EQ(back.atoms14, top.atoms14) << name;
        EXPECT_EQ(back.nbond, top.nbond);
        EXPECT_EQ(back.nangle, top.nangle);
        EXPECT_EQ(back.ntorsion, top.ntorsion);
        EXPECT_EQ(back.ninversion, top.ninversion);
        EXPECT_EQ(back.nnonbond, top.nnonbond);
        EXPECT_EQ(back.bond, top.bond);
        EXPECT_EQ(back.angle, top.angle);
        EXPECT_EQ(back.torsion, top.torsion);
        EXPECT_EQ(back.inversion, top.inversion);
        EXPECT_EQ(back.nonbond, top.nonbond);
        const double rad = M_PI / 180.0;
        expect_near_all(back.bobond, top.bobond, 5e-7, "bond order");
        for (std::int64_t k = 1; k <= top.nbond; ++k)
            EXPECT_NEAR(back.vbnd()(k, 1), top.vbnd()(k, 1), 5e-7);
        const topology& t = top;
        for (std::int64_t k = 1; k <= top.nangle; ++k) {
            EXPECT_NEAR(back.vang()(k, 1), t.vang()(k, 1), 0.005 * rad + 1e-15);
            EXPECT_EQ(back.vang()(k, 2), t.vang()(k, 2));
            EXPECT_EQ(back.vang()(k, 3), t.vang()(k, 3));
        }
        for (std::int64_t k = 1; k <= top.ntorsion; ++k)
            for (int c = 1; c <= 3; ++c)
                EXPECT_NEAR(back.vtor()(k, c), t.vtor()(k, c), 5e-9 * rad + 1e-15);
        for (std::int64_t k = 1; k <= top.ninversion; ++k)
            for (int c = 1; c <= 3; ++c)
                EXPECT_NEAR(back.vinv()(k, c), t.vinv()(k, c), 5e-4 * rad + 1e-15);
        for (std::int64_t k = 1; k <= top.nnonbond; ++k)
            EXPECT_NEAR(back.vnbd()(k, 1), t.vnbd()(k, 1), 5e-4);
        expect_near_all(qb, q, 5e-6, "charge");
    }
}

TEST(UffTopologyFile, NeighbourRowsAndSectionLayout) {
    // 14 atoms, atom 1 bonded to all 13 others: one full row of twelve and one of one
    topology top;
    allocate_topology(top, 14);
    top.nxtnei12[0] = 13;
    for (std::int64_t m = 1; m <= 13; ++m) {
        top.a12()(1, m) = m + 1;
        top.nxtnei12[static_cast<std::size_t>(m)] = 1;
        top.a12()(m + 1, 1) = 1;
    }
    std::vector<double> q(14, 0.0);
    q[0] = -1.5;
    const std::string text = topology_text(top, q);
    // the second row starts where the format reverts, at its repeated group (as gfortran writes it)
    const std::string head = "$ufftopology\nnxtnei12\n    1    13\n"
                             "          2     3     4     5     6     7     8     9    10    11    12    13\n"
                             "    14\n    2     1\n";
    EXPECT_EQ(text.substr(0, head.size()), head);
    // a count line is list-directed (a blank, then 22 columns); charges six to a line
    EXPECT_NE(text.find("connectivity (= bond)\n" + std::string(22, ' ') + "0\nangle\n"), std::string::npos);
    EXPECT_NE(text.find("qpartial\n" + std::string(21, ' ') +
                        "14\n        -1.50000    0.00000    0.00000    0.00000    "
                        "0.00000    0.00000\n    0.00000"),
              std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 5), "$end\n");
    // an atom without neighbours has only its count line
    topology lone;
    allocate_topology(lone, 1);
    EXPECT_NE(topology_text(lone, {0.0}).find("nxtnei12\n    1     0\nnxtnei13\n"), std::string::npos);
}

// A hand-made file for two hydrogens, sections out of order with comment lines between them.
const char* const h2_shuffled = "$ufftopology\n"
                                "nxtnei12\n 1 1\n 2\n 2 1\n 1\n"
                                "# the rest in another order\n"
                                "qpartial\n 2\n 0.25 -0.25\n"
                                "nonbond\n 0\n"
                                "nxtnei13\n 1 0\n 2 0\n"
                                "nxtnei14\n 1 0\n 2 0\n"
                                "inversion\n 0\n"
                                "connectivity\n 1\n 1 2 1.4 1.0\n"
                                "torsion \n 0\n"
                                "angle\n 0\n"
                                "$end\n";

TEST(UffTopologyFile, SectionsInAnyOrder) {
    qx_test::scratch_dir dir;
    qx_test::write_file("t", h2_shuffled);
    topology top;
    allocate_topology(top, 2);
    std::vector<double> q;
    intopo("t", 0, top, q);
    EXPECT_EQ(top.nbond, 1);
    EXPECT_EQ(top.a12()(2, 1), 1);
    EXPECT_EQ(q, (std::vector<double>{0.25, -0.25}));
    // |modus| = 2 does not need the nxtnei12 section
    std::string no12 = h2_shuffled;
    no12.replace(no12.find("nxtnei12"), 26, "");
    qx_test::write_file("t2", no12);
    topology t2;
    allocate_topology(t2, 2);
    intopo("t2", -2, t2, q);
    EXPECT_EQ(t2.nbond, 1);
    const std::string out = ufftest::stdout_of_stop([&] { intopo("t2", 0, t2, q); });
    EXPECT_EQ(out, "<UFF<-intopo<-rdhead> Somethings wrong !\n  Maybe keyword \nnxtnei12\n is missing !\n");
}

TEST(UffTopologyFile, FilesThatDoNotFitAreRefused) {
    qx_test::scratch_dir dir;
    qx_test::write_file("t", h2_shuffled);
    std::vector<double> q;
    struct row {
        const char* what;
        std::int64_t natoms;
        std::string text;
    };
    std::string three_in_file = h2_shuffled;
    three_in_file.replace(three_in_file.find("connectivity\n 1\n 1 2"), 20, "connectivity\n 1\n 1 3");
    std::string too_many = h2_shuffled;
    too_many.replace(too_many.find("angle\n 0"), 8, "angle\n 999");
    const row rows[] = {
        {"more atoms in coord than in the file", 3, h2_shuffled},
        {"a bond atom beyond the coordinates", 2, three_in_file},
        {"a count beyond the capacity", 2, too_many},
    };
    for (const auto& r : rows) {
        qx_test::write_file("t", r.text);
        topology top;
        allocate_topology(top, r.natoms);
        std::string msg;
        const std::string out = ufftest::stdout_of_stop([&] { intopo("t", 0, top, q); }, &msg);
        EXPECT_NE(out.find("topology file t "), std::string::npos) << r.what << ": " << out;
    }
    EXPECT_NE(ufftest::fatal_text([&] {
                  topology top;
                  allocate_topology(top, 2);
                  intopo("missing", 0, top, q);
              }),
              "(no stop)");
}

TEST(UffTopologyFile, CountsOnlyChoosesTheNearestAtoms) {
    qx_test::scratch_dir dir;
    // water with counts only: O takes its two nearest atoms, each H one
    qx_test::write_file("t", "$ufftopology\nnxtnei12\n 1 2\n -9\n 2 1\n 3 1\n$end\n");
    EXPECT_TRUE(counts_only_topology("t"));
    const std::vector<double> x = {0, 0, 0, 1.43, 1.1, 0, -1.43, 1.1, 0};
    topology top;
    allocate_topology(top, 3);
    rdnxt12("t", true, x.data(), top);
    EXPECT_EQ(top.a12()(1, 1), 2); // equal distances: the lower-numbered atom first
    EXPECT_EQ(top.a12()(1, 2), 3);
    EXPECT_EQ(top.a12()(2, 1), 1);
    EXPECT_EQ(top.nbond, 2);
    EXPECT_NEAR(top.vbnd()(1, 1), std::hypot(1.43, 1.1), 1e-15);
    qx_test::write_file("full", h2_shuffled);
    EXPECT_FALSE(counts_only_topology("full"));
}

// In the full form an atom's number, count and neighbours are one read: a hand-made file may give
// the neighbours on the count's line or on the lines after it.
TEST(UffTopologyFile, NeighboursOnTheCountLineOrAfterIt) {
    qx_test::scratch_dir dir;
    qx_test::write_file("t", "$ufftopology\nnxtnei12\n 1 2 2 3\n 2 1\n 1\n 3 1 1\n$end\n");
    const std::vector<double> x = {0, 0, 0, 1.43, 1.1, 0, -1.43, 1.1, 0};
    topology top;
    allocate_topology(top, 3);
    rdnxt12("t", false, x.data(), top);
    EXPECT_EQ(top.nxtnei12, (std::vector<std::int64_t>{2, 1, 1}));
    EXPECT_EQ(top.a12()(1, 1), 2);
    EXPECT_EQ(top.a12()(1, 2), 3);
    EXPECT_EQ(top.a12()(2, 1), 1);
    EXPECT_EQ(top.a12()(3, 1), 1);
    ASSERT_EQ(top.nbond, 2);
    EXPECT_EQ(top.bnd()(2, 2), 3);
}

// More bonds from the neighbour lists than the bond list holds stop with the capacity.
TEST(UffTopologyFile, NeighboursBeyondTheBondCapacityStop) {
    qx_test::scratch_dir dir;
    qx_test::write_file("t", "$ufftopology\nnxtnei12\n 1 2\n -9\n 2 1\n 3 1\n$end\n");
    const std::vector<double> x = {0, 0, 0, 1.43, 1.1, 0, -1.43, 1.1, 0};
    topology top;
    allocate_topology(top, 3);
    top.nbondmx = 1;
    const std::string out = ufftest::stdout_of_stop([&] { rdnxt12("t", true, x.data(), top); });
    EXPECT_EQ(out, "<UFF<-rdnxt12> Too many bonds\n               nbondmx=     1\n");
}

// A topology file that cannot be written (a directory of that name) stops with the writer's line.
TEST(UffTopologyFile, UnwritableFileStops) {
    qx_test::scratch_dir dir;
    const topology top = listed(reference_molecules().front());
    std::filesystem::create_directories("ufftopology/x");
    const std::string out = ufftest::fatal_output([&] {
                                outtopo("ufftopology", top, std::vector<double>(top.natoms, 0.0));
                            }).second;
    EXPECT_EQ(out.find("<UFF<-outtopo> can't open topology file !\n<UFF<-outtopo> cannot write ufftopology"),
              0u)
        << out;
}

// A value its field cannot hold stops the writer with the row, the quantity and the field, before the
// file is touched (angles, torsions and inversions were written as asterisks, which the next run's
// reader refuses). Ethane's first rows, each with one value out of its field.
TEST(UffTopologyFile, ValuesBeyondTheirFieldsStopTheWriter) {
    const molecule& ethane = [&]() -> const molecule& {
        for (const auto& x : reference_molecules())
            if (x.name == "ethane") return x;
        throw std::runtime_error("ethane");
    }();
    const topology top = listed(ethane);
    ASSERT_GT(top.ninversion + top.ntorsion, 0);
    struct row {
        const char* what;  // the row and the value
        const char* field; // the field named
        std::function<void(topology&, std::vector<double>&)> change;
    };
    const double rad = M_PI / 180.0;
    const row rows[] = {
        {"bond of atoms 1 and 2: bond order 1000 is outside", "f10.6",
         [](topology& t, std::vector<double>&) { t.bobond[0] = 1000.0; }},
        {"bond of atoms 1 and 2: bond length -1 is outside", "f10.6",
         [](topology& t, std::vector<double>&) { t.vbnd()(1, 1) = -1.0; }},
        {"angle 1: angle 10000000 is outside", "f10.2",
         [](topology& t, std::vector<double>&) { t.vang()(1, 2) = 1e7; }},
        {"torsion 1: torsion angle 1000 is outside", "f12.8",
         [&](topology& t, std::vector<double>&) { t.vtor()(1, 2) = 1000.0 * rad; }},
        {"pair of atoms 3 and 6: distance 10000 is outside", "f8.3",
         [](topology& t, std::vector<double>&) { t.vnbd()(1, 1) = 1e4; }},
        {"atom 3: charge -1000 is outside", "f10.5", [](topology&, std::vector<double>& q) { q[2] = -1000.0; }},
    };
    for (const row& r : rows) {
        topology t = top;
        std::vector<double> q(static_cast<std::size_t>(t.natoms), 0.0);
        r.change(t, q);
        const std::string out = ufftest::fatal_output([&] { topology_text(t, q); }).second;
        EXPECT_NE(out.find("<UFF<-outtopo> " + std::string(r.what)), std::string::npos) << r.what << "\n" << out;
        EXPECT_NE(out.find(std::string(", beyond the field ") + r.field + " of the topology file"), std::string::npos)
            << out;
    }
}

} // namespace

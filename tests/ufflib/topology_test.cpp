// The term lists built from the bonded neighbours: codes and membership of the closed cases, and the
// counts of the reference molecules against the RDKit graph.
#include "support/runtime.hpp"
#include "uff_fixtures.hpp"
#include "uff_stop_capture.hpp"
#include "ufflib/topology.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

using namespace qx::uff;
using namespace ufftest;

topology listed(const std::vector<std::string>& labels, const std::vector<double>& xyz) {
    topology top = typed(labels, xyz);
    build_term_lists(top, xyz.data(), shipped_types());
    return top;
}

const molecule& reference(const std::string& name) {
    for (const auto& m : reference_molecules())
        if (m.name == name) return m;
    throw std::runtime_error("no reference molecule " + name);
}

TEST(UffTopology, CountsEqualThoseOfTheMoleculeGraph) {
    for (const auto& m : reference_molecules()) {
        const topology top = listed(m.elements, m.xyz);
        EXPECT_EQ(top.nangle, m.nangle) << m.name;
        EXPECT_EQ(top.ntorsion, m.ntorsion) << m.name;
        EXPECT_EQ(top.ninversion, m.ninversion) << m.name;
        // every pair that is neither 1-2 nor 1-3 is a non-bonded pair
        const auto n = top.natoms;
        std::int64_t near = 0;
        for (std::int64_t a = 0; a < n; ++a) {
            std::vector<std::int64_t> within;
            for (std::int64_t m2 = 0; m2 < top.nxtnei12[a]; ++m2)
                within.push_back(top.atoms12[a + m2 * n]);
            for (std::int64_t m3 = 0; m3 < top.nxtnei13[a]; ++m3)
                within.push_back(top.atoms13[a + m3 * n]);
            std::sort(within.begin(), within.end());
            within.erase(std::unique(within.begin(), within.end()), within.end());
            near += std::count_if(within.begin(), within.end(), [&](std::int64_t b) { return b > a + 1; });
        }
        EXPECT_EQ(top.nnonbond, n * (n - 1) / 2 - near) << m.name;
    }
}

TEST(UffTopology, Ethane) {
    const molecule& m = reference("ethane");
    topology top = listed(m.elements, m.xyz);
    EXPECT_EQ(top.nangle, 12);
    EXPECT_EQ(top.ntorsion, 9);
    EXPECT_EQ(top.ninversion, 0);
    auto tor = top.tor();
    for (std::int64_t t = 1; t <= top.ntorsion; ++t) {
        EXPECT_EQ(tor(t, 6), 1);
        EXPECT_EQ(m.elements[tor(t, 1) - 1], "h");
        EXPECT_EQ(m.elements[tor(t, 4) - 1], "h");
    }
    // only the H...H pairs across the C-C bond
    EXPECT_EQ(top.nnonbond, 9);
    auto nb = top.nbd();
    auto a12 = top.a12();
    for (std::int64_t p = 1; p <= top.nnonbond; ++p) {
        const auto a = nb(p, 1), b = nb(p, 2);
        EXPECT_LT(a, b);
        EXPECT_NE(a12(a, 1), a12(b, 1)); // hydrogens on different carbons
    }
    // each angle points at the two bonds that form it
    auto ang = top.ang();
    auto va = top.vang();
    auto bnd = top.bnd();
    for (std::int64_t n = 1; n <= top.nangle; ++n) {
        const auto b1 = static_cast<std::int64_t>(va(n, 2)), b2 = static_cast<std::int64_t>(va(n, 3));
        EXPECT_TRUE((bnd(b1, 1) == ang(n, 1) || bnd(b1, 2) == ang(n, 1)) &&
                    (bnd(b1, 1) == ang(n, 2) || bnd(b1, 2) == ang(n, 2)));
        EXPECT_TRUE((bnd(b2, 1) == ang(n, 3) || bnd(b2, 2) == ang(n, 3)) &&
                    (bnd(b2, 1) == ang(n, 2) || bnd(b2, 2) == ang(n, 2)));
        EXPECT_LT(ang(n, 1), ang(n, 3));
        EXPECT_EQ(ang(n, 4), 9);
    }
}

TEST(UffTopology, BenzeneTypedResonant) {
    const molecule& m = reference("benzene");
    topology top = listed(m.obtypes, m.xyz);
    auto bnd = top.bnd();
    for (std::int64_t k = 1; k <= top.nbond; ++k) {
        const bool cc = m.elements[bnd(k, 1) - 1] == "c" && m.elements[bnd(k, 2) - 1] == "c";
        EXPECT_EQ(top.bobond[k - 1], cc ? 1.5 : 1.0);
    }
    auto ang = top.ang();
    for (std::int64_t n = 1; n <= top.nangle; ++n)
        EXPECT_EQ(ang(n, 4), 2);
    auto tor = top.tor();
    for (std::int64_t t = 1; t <= top.ntorsion; ++t)
        EXPECT_EQ(tor(t, 6), 3);
    ASSERT_EQ(top.ninversion, 6);
    auto inv = top.inv();
    for (std::int64_t r = 1; r <= 6; ++r)
        for (int c = 5; c <= 7; ++c)
            EXPECT_EQ(inv(r, c), 11);
}

TEST(UffTopology, CarbonylAndPyramidalNitrogenInversions) {
    const molecule& m = reference("acetaldehyde");
    topology top = listed(m.obtypes, m.xyz);
    ASSERT_EQ(top.ninversion, 1);
    auto inv = top.inv();
    EXPECT_EQ(top.ufftype[inv(1, 1) - 1], "c_2");
    // permutations 1, 2, 3 have the axis atoms in columns 4, 3, 2
    for (int p = 1; p <= 3; ++p) {
        const auto axis = inv(1, 5 - p);
        EXPECT_EQ(inv(1, 4 + p), top.ufftype[axis - 1] == "o_2" ? 10 : 11) << p;
    }
    const molecule& nh3 = reference("ammonia");
    topology t2 = listed(nh3.elements, nh3.xyz);
    ASSERT_EQ(t2.ninversion, 1);
    EXPECT_EQ(t2.ufftype[0], "n_3");
    auto i2 = t2.inv();
    for (int c = 5; c <= 7; ++c)
        EXPECT_EQ(i2(1, c), 9);
    // the three out-of-plane angles of a pyramid have one sign and lie within a right angle
    auto vi = t2.vinv();
    for (int c = 1; c <= 3; ++c)
        EXPECT_GT(std::abs(vi(1, c)), 0.1);
}

TEST(UffTopology, CyclopropaneRingAtomsAreNearNeighboursTwice) {
    const molecule& m = reference("cyclopropane");
    topology top = listed(m.elements, m.xyz);
    std::vector<std::int64_t> carbons;
    for (std::size_t a = 0; a < m.elements.size(); ++a)
        if (m.elements[a] == "c") carbons.push_back(static_cast<std::int64_t>(a + 1));
    auto a13 = top.a13();
    for (auto c : carbons) {
        std::int64_t ring13 = 0;
        for (std::int64_t k = 1; k <= top.nxtnei13[c - 1]; ++k)
            ring13 += std::count(carbons.begin(), carbons.end(), a13(c, k));
        EXPECT_EQ(ring13, 2) << c;
    }
    auto nb = top.nbd();
    for (std::int64_t p = 1; p <= top.nnonbond; ++p)
        EXPECT_FALSE(m.elements[nb(p, 1) - 1] == "c" && m.elements[nb(p, 2) - 1] == "c");
}

TEST(UffTopology, StraightChainsAndSmallCases) {
    // exactly straight acetylene: no torsion; its angles at the sp carbons are linear
    const std::vector<double> hcch = {-3.15, 0, 0, -1.14, 0, 0, 1.14, 0, 0, 3.15, 0, 0};
    topology top = listed({"h", "c", "c", "h"}, hcch);
    EXPECT_EQ(top.ufftype[1], "c_1");
    EXPECT_EQ(top.ntorsion, 0);
    ASSERT_EQ(top.nangle, 2);
    EXPECT_EQ(top.ang()(1, 4), 1);
    EXPECT_DOUBLE_EQ(top.vang()(1, 1), M_PI);
    EXPECT_EQ(top.bobond[1], 3.0);
    // a single atom, and two atoms without angles
    topology one = listed({"ne"}, {0, 0, 0});
    EXPECT_EQ(one.nbond + one.nangle + one.ntorsion + one.ninversion + one.nnonbond, 0);
    topology two = listed({"h", "h"}, {0, 0, 0, 1.4, 0, 0});
    EXPECT_EQ(two.nbond, 1);
    EXPECT_EQ(two.nangle + two.ntorsion + two.nnonbond, 0);
}

TEST(UffTopology, AngleWithoutItsBondStops) {
    // neighbour lists that name a bond the bond list lacks, as a hand-made file can
    topology top;
    allocate_topology(top, 3);
    const std::vector<double> x = {0, 0, 0, 2, 0, 0, 2, 2, 0};
    getgp(top, {"c", "c", "c"});
    top.ufftype = {"c_3", "c_3", "c_3"};
    top.natt = {8, 8, 8};
    top.nxtnei12 = {1, 2, 1};
    auto a12 = top.a12();
    a12(1, 1) = 2;
    a12(2, 1) = 1;
    a12(2, 2) = 3;
    a12(3, 1) = 2;
    top.nbond = 1;
    top.bnd()(1, 1) = 1;
    top.bnd()(1, 2) = 2;
    shipped_types();
    const std::string out = ufftest::stdout_of_stop([&] { cangle(top, x.data(), shipped_types()); });
    EXPECT_NE(out.find("<UFF<-cangle> : no bond between atoms"), std::string::npos);
    EXPECT_NE(out.find(" atoms                      3 and                      2 !"), std::string::npos);
}

// A bond list that lacks a central bond, and lists that outgrow their capacity, stop with the capacity
// (not the count) in the message.
TEST(UffTopology, MissingCentralBondAndFullListsStop) {
    const molecule& m = reference("ethane");
    {
        topology top = typed(m.elements, m.xyz);
        cbond(top);
        // the C-C bond is the one with both atoms carbons; drop it from the bond list
        auto bnd = top.bnd();
        std::int64_t cc = 0;
        for (std::int64_t k = 1; k <= top.nbond; ++k)
            if (m.elements[bnd(k, 1) - 1] == "c" && m.elements[bnd(k, 2) - 1] == "c") cc = k;
        ASSERT_GT(cc, 0);
        for (int c = 1; c <= 2; ++c)
            std::swap(bnd(cc, c), bnd(top.nbond, c));
        --top.nbond;
        const std::string out = ufftest::stdout_of_stop([&] { ctorsion(top, m.xyz.data()); });
        EXPECT_EQ(out, "<UFF<-ctorsion> ib > nbond !\n                ib=     7nbond=     6\n");
    }
    const molecule& benzene = reference("benzene");
    struct full_case {
        const molecule* mol;
        void (*build)(topology&, const double*);
        std::int64_t topology::*capacity;
        const char* expect;
    };
    const full_case cases[] = {
        {&m, [](topology& t, const double* x) { cangle(t, x, shipped_types()); }, &topology::nanglemx,
         "<UFF<-cangle> Too many angles \n              nanglemx=     3\n"},
        {&m, [](topology& t, const double* x) { ctorsion(t, x); }, &topology::ntorsionmx,
         "<UFF<-ctorsion> Too many torsions \n                ntorsionmx=     3\n"},
        {&benzene, [](topology& t, const double* x) { cinversion(t, x); }, &topology::ninversionmx,
         "<UFF<-cinversion> Too many inversions \n                  ninversionmx=     3\n"},
        {&m, [](topology& t, const double* x) { cnonbond(t, x); }, &topology::nnonbondmx,
         "<UFF<-cnonbond> Too many nonbonds\n                nnonbondmx=     3\n"},
    };
    for (const full_case& c : cases) {
        topology top = typed(c.mol->obtypes.empty() ? c.mol->elements : c.mol->obtypes, c.mol->xyz);
        cbond(top);
        top.*c.capacity = 3;
        const std::string out = ufftest::stdout_of_stop([&] { c.build(top, c.mol->xyz.data()); });
        EXPECT_EQ(out, c.expect);
    }
}

// A molecule too large for the memory stops the run naming the array that could not be had: here the
// first atom-by-atom table, whose 2^44 words lie beyond any address space.
TEST(UffTopology, ArraysBeyondMemoryStopNamingThem) {
    if (qxtest::address_sanitized) {
        GTEST_SKIP();
    }
    topology top;
    const auto [what, out] = ufftest::fatal_output([&] { allocate_topology(top, std::int64_t(1) << 22); });
    EXPECT_EQ(what, "<UFF>:Allocation failure for atoms12 !");
    EXPECT_EQ(out, "");
}

} // namespace

// Element places, bond finding, atom typing and the term lists, against Open Babel's UFF types and
// the RDKit bond graph (tests/data/ufftyping/make_typing.py) and the closed cases of the builders.
#include "support/fatal_capture.hpp"
#include "uff_fixtures.hpp"
#include "uff_stop_capture.hpp"
#include "ufflib/typing.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

using namespace qx::uff;
using namespace ufftest;

// Where the distance-based typing cannot see what Open Babel sees: aromatic carbon takes the sp2
// mark, one- and two-neighbour O and N the first file type of their element.
std::string typed_from_element(const molecule& m, std::size_t a, std::int64_t neighbours) {
    const std::string& ob = m.obtypes[a];
    if (ob == "c_r") return "c_2";
    if ((ob[0] == 'o' || ob[0] == 'n') && neighbours <= 2) return ob[0] == 'o' ? "o_3" : "n_3";
    return ob;
}

TEST(UffTyping, ReferenceSetHoldsBothKinds) {
    std::int64_t same = 0, differ = 0;
    for (const auto& m : reference_molecules())
        (m.set == "same" ? same : differ) += 1;
    EXPECT_EQ(same, 30);
    EXPECT_EQ(differ, 10);
}

TEST(UffTyping, BondsAreThoseOfTheMoleculeGraph) {
    for (const auto& m : reference_molecules()) {
        const topology top = typed(m.elements, m.xyz);
        ASSERT_EQ(top.nbond, static_cast<std::int64_t>(m.bonds.size())) << m.name;
        std::vector<std::pair<std::int64_t, std::int64_t>> found;
        for (std::int64_t k = 0; k < top.nbond; ++k)
            found.emplace_back(top.bond[static_cast<std::size_t>(k)],
                               top.bond[static_cast<std::size_t>(k + top.nbondmx)]);
        EXPECT_EQ(found, m.bonds) << m.name;
    }
}

TEST(UffTyping, ElementLabelsTypeAsOpenBabel) {
    for (const auto& m : reference_molecules()) {
        const topology top = typed(m.elements, m.xyz);
        for (std::size_t a = 0; a < m.elements.size(); ++a) {
            const std::string expect =
                m.set == "same" ? m.obtypes[a] : typed_from_element(m, a, top.nxtnei12[a]);
            EXPECT_EQ(top.ufftype[a], expect) << m.name << " atom " << a + 1;
            EXPECT_EQ(shipped_types().tname[static_cast<std::size_t>(top.natt[a] - 1)], top.ufftype[a]);
        }
    }
}

TEST(UffTyping, OpenBabelTypesAsLabelsStayAsGiven) {
    for (const auto& m : reference_molecules()) {
        if (m.set != "differ") continue;
        const topology top = typed(m.obtypes, m.xyz);
        for (std::size_t a = 0; a < m.elements.size(); ++a)
            EXPECT_EQ(top.ufftype[a], m.obtypes[a]) << m.name;
    }
}

TEST(UffTyping, ClosedCases) {
    // methane at tetrahedral positions, C-H 2.05 bohr
    const double d = 2.05 / std::sqrt(3.0);
    const std::vector<double> ch4 = {0, 0, 0, d, d, d, -d, -d, d, -d, d, -d, d, -d, -d};
    const topology m = typed({"c", "h", "h", "h", "h"}, ch4);
    EXPECT_EQ(m.ufftype, (std::vector<std::string>{"c_3", "h_", "h_", "h_", "h_"}));
    // water: the two-neighbour oxygen takes the first oxygen type of the file
    const topology w = typed({"o", "h", "h"}, {0, 0, 0, 1.43, 1.1, 0, -1.43, 1.1, 0});
    EXPECT_EQ(w.ufftype[0], "o_3");
    // a hydrogen between two borons bridges
    const topology b = typed({"b", "h", "b"}, {0, 0, 0, 1.9, 1.0, 0, 3.8, 0, 0});
    EXPECT_EQ(b.ufftype[1], "h_b");
    // exactly at the cut-off (1.1 (77 + 77) pm in bohr) is bonded, just beyond is not
    const double cut = 1.1 * 154.0 * 0.01889725988578923;
    EXPECT_EQ(typed({"c", "c"}, {0, 0, 0, cut, 0, 0}).nbond, 1);
    EXPECT_EQ(typed({"c", "c"}, {0, 0, 0, cut * (1 + 1e-12), 0, 0}).nbond, 0);
}

// The bond search says whether the lists go through the interactive check; methane has no hydrogen
// with other than one neighbour, so the check asks nothing and the bonds are the same either way.
TEST(UffTyping, BondSearchSaysWhetherThereIsATopologyCheck) {
    const double d = 2.05 / std::sqrt(3.0);
    const std::vector<double> ch4 = {0, 0, 0, d, d, d, -d, -d, d, -d, d, -d, d, -d, -d};
    const std::vector<std::string> labels = {"c", "h", "h", "h", "h"};
    for (const bool interactive : {false, true}) {
        topology top;
        allocate_topology(top, 5);
        getgp(top, labels);
        std::istringstream in("");
        std::ostringstream out;
        getnxt12(top, ch4.data(), 1.1, interactive, labels, in, out);
        EXPECT_EQ(out.str(), interactive ? "\n<getnxt12> There is a topology check!\n"
                                         : "<getnxt12> There is no topology check!\n");
        EXPECT_EQ(top.nbond, 4);
        for (std::int64_t k = 1; k <= 4; ++k) {
            EXPECT_EQ(top.bnd()(k, 1), 1);
            EXPECT_EQ(top.bnd()(k, 2), k + 1);
            EXPECT_NEAR(top.vbnd()(k, 1), 2.05, 1e-12);
        }
    }
}

TEST(UffTyping, PeriodicTablePlaces) {
    struct row {
        const char* label;
        std::int64_t group, period, position;
    };
    const row rows[] = {{"h", 1, 1, 1},    {"he", 18, 1, 18},  {"c_3", 14, 2, 32}, {"cl", 17, 3, 53},
                        {"la", 3, 6, 93},  {"rn", 18, 6, 108}, {"ra", 2, 7, 110},  {"ac", 3, 1, 111},
                        {"lu", 3, 1, 125}, {"th", 3, 2, 126},  {"lr", 3, 2, 139}};
    for (const auto& r : rows) {
        topology top;
        allocate_topology(top, 1);
        getgp(top, {r.label});
        EXPECT_EQ(top.gpnr[0], r.group) << r.label;
        EXPECT_EQ(top.gpnr[1], r.period) << r.label;
        EXPECT_EQ(top.gpnr[2], r.position) << r.label;
    }
    // radii at the ends of each block of the table
    EXPECT_EQ(covalent_radius(1), 37);
    EXPECT_EQ(covalent_radius(108), 140);
    EXPECT_EQ(covalent_radius(111), 188);
    EXPECT_EQ(covalent_radius(112), 181.8);
    EXPECT_EQ(covalent_radius(125), 173.8);
    EXPECT_EQ(covalent_radius(126), 179);
    EXPECT_EQ(covalent_radius(139), 186);
    EXPECT_EQ(covalent_radius(140), 0);
    // The symbol as looked up (a one-letter one padded with "_"), then "/" on a line of its own.
    for (const auto& [bad, cs] : {std::pair{"x", "x_"}, std::pair{"q", "q_"}, std::pair{"zz", "zz"}}) {
        topology top;
        allocate_topology(top, 1);
        const std::string out = ufftest::stdout_of_stop([&] { getgp(top, {bad}); });
        EXPECT_NE(out.find(std::string("<UFF<-getgp> : Invalid atom !\n             cs=") + cs + "\n/\n"),
                  std::string::npos)
            << bad << ": " << out;
    }
}

TEST(UffTyping, UnknownTypeStops) {
    topology top;
    allocate_topology(top, 1);
    top.ufftype[0] = "zz9";
    shipped_types();
    const std::string out = ufftest::stdout_of_stop([&] { atomtype(top, shipped_types()); });
    EXPECT_NE(out.find("<UFF<-atomtype> : Invalid ufftype for atom"), std::string::npos);
    EXPECT_NE(out.find("ufftype=zz9"), std::string::npos);
}

TEST(UffTyping, BondAnalysisGroupsByLabelAndNeighbourCount) {
    // ethylene carbon given as c_2 and a labelled-c sp3 carbon: same label "c", different types, one
    // group when the neighbour counts agree
    const std::vector<std::string> labels = {"c", "c", "h", "h", "h", "h"};
    const std::vector<double> x = {0,    0,    0, 2.5, 0,   0, -1.0, 1.7,  0,
                                   -1.0, -1.7, 0, 3.5, 1.7, 0, 3.5,  -1.7, 0};
    topology top = typed(labels, x);
    top.ufftype[1] = "c_3";
    const std::string out = boana(top, labels);
    EXPECT_EQ(out, "\nBond analyse\n------------\n"
                   "Group#   MTYPE    UFFTYPE   # of Atoms    # of next Neighbours\n"
                   "   1       c        c_2           2            3\n"
                   "   2       h        h_            4            1\n"
                   "\n");
}

} // namespace

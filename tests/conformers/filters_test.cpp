// Energy, similarity and count filters on molecules whose conformers have known pairwise RMSDs.
#include "conformers/filters.hpp"

#include <GraphMol/Conformer.h>
#include <GraphMol/MolAlign/AlignMolecules.h>
#include <GraphMol/RWMol.h>
#include <gtest/gtest.h>

#include <iomanip>
#include <iostream>
#include <memory>
#include <vector>

namespace qx::rotamex {
namespace {

// Four atoms on a square of half-diagonal a. Two such conformers with half-diagonals a and b are
// scaled copies about a common centre, so their best superposition needs no rotation and their
// RMSD is |a - b| exactly.
std::unique_ptr<RDKit::RWMol> squares(const std::vector<double>& radii) {
    auto mol = std::make_unique<RDKit::RWMol>();
    for (int k = 0; k < 4; ++k) mol->addAtom(new RDKit::Atom(6), true, true);
    for (double a : radii) {
        auto* conf = new RDKit::Conformer(4);
        conf->setAtomPos(0, RDGeom::Point3D(a, 0, 0));
        conf->setAtomPos(1, RDGeom::Point3D(0, a, 0));
        conf->setAtomPos(2, RDGeom::Point3D(-a, 0, 0));
        conf->setAtomPos(3, RDGeom::Point3D(0, -a, 0));
        mol->addConformer(conf, true);
    }
    return mol;
}

std::vector<int> ids(const RDKit::ROMol& mol) {
    std::vector<int> out;
    for (auto it = mol.beginConformers(); it != mol.endConformers(); ++it) out.push_back((*it)->getId());
    return out;
}

energy_list with_energies(const RDKit::ROMol& mol, const std::vector<double>& e) {
    energy_list out;
    auto c = ids(mol);
    for (std::size_t k = 0; k < c.size(); ++k) out.emplace_back(c[k], e[k]);
    return out;
}

TEST(EnergyClustering, LowestIsFirstOfEqualMinimaAndThresholdIsInclusive) {
    struct row {
        std::vector<double> energies;
        int lowest;
        std::vector<int> kept;
    };
    const std::vector<row> table{
        {{3.0, 1.0, 1.0}, 1, {0, 1, 2}},
        {{0.0, 5.0, 5.000001}, 0, {0, 1}},
        {{7.0, 1.5, 6.5, 6.6}, 1, {1, 2}},
    };
    for (const auto& r : table) {
        auto mol = squares(std::vector<double>(r.energies.size(), 1.0));
        EXPECT_EQ(energyclustering(*mol, with_energies(*mol, r.energies), 5.0, false), r.lowest);
        EXPECT_EQ(ids(*mol), r.kept);
    }
}

// The verbose lines of the two filters, here with the stream in the notation the optimisation listing
// leaves (fixed, 4 decimals, right-justified).
TEST(VerboseFilters, RemovedIdsAndComparedPairs) {
    std::cout << std::right << std::fixed << std::setprecision(4);
    auto mol = squares({1.0, 1.2, 3.0});
    testing::internal::CaptureStdout();
    energyclustering(*mol, with_energies(*mol, {2.0, 1.0, 6.5}), 5.0, true);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\nEnergy clustering...\nMinimum Energy:1.0000  ID:1\n(removed ID 2)\n");
    testing::internal::CaptureStdout();
    rmsdclustering(*mol, with_energies(*mol, {2.0, 1.0}), 0.5, true, true);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\nRMSD clustering...\nID A:    0 ENERGY= 2.0000 ID B:    1  ENERGY= 1.0000 RMSD= 0.2000*\n");
    EXPECT_EQ(ids(*mol), (std::vector<int>{1}));
    std::cout << std::defaultfloat << std::setprecision(6);
}

TEST(RmsdClustering, KeepsTheLowerOfTwoCloseConformersAndTheEarlierWithinTheMargin) {
    struct row {
        std::vector<double> energies;
        std::vector<int> kept;
    };
    // RMSD 0.2 between the two, threshold 0.5.
    const std::vector<row> table{
        {{2.0, 1.0}, {1}},
        {{1.0, 1.000005}, {0}},
        {{1.000005, 1.0}, {0}},
        {{1.0, 2.0}, {0}},
    };
    for (const auto& r : table) {
        auto mol = squares({1.0, 1.2});
        rmsdclustering(*mol, with_energies(*mol, r.energies), 0.5, true, false);
        EXPECT_EQ(ids(*mol), r.kept);
    }
}

TEST(RmsdClustering, WithoutEnergiesTheEarlierStaysAndFarPairsAreKept) {
    auto mol = squares({1.0, 1.2, 3.0, 1.1});
    rmsdclustering(*mol, {}, 0.5, false, false);
    EXPECT_EQ(ids(*mol), (std::vector<int>{0, 2}));
}

TEST(RmsdClustering, PairAtExactlyTheThresholdIsKept) {
    auto mol = squares({1.0, 1.7});
    RDKit::RWMol copy(*mol);
    const double r = RDKit::MolAlign::alignMol(copy, copy, 0, 1, nullptr, nullptr, false, 50);
    ASSERT_NEAR(r, 0.7, 1e-9);
    rmsdclustering(*mol, with_energies(*mol, {1.0, 2.0}), r, true, false);
    EXPECT_EQ(ids(*mol), (std::vector<int>{0, 1}));
    rmsdclustering(*mol, with_energies(*mol, {1.0, 2.0}), r + 1e-9, true, false);
    EXPECT_EQ(ids(*mol), (std::vector<int>{0}));
}

TEST(RmsdClustering, MarkedReferenceStillMarksALaterProbe) {
    // P close to R only, Q close to R only: P marks R, then Q is compared with R and loses.
    auto mol = squares({1.0, 1.8, 1.4});
    rmsdclustering(*mol, with_energies(*mol, {0.0, 6.0, 5.0}), 0.5, true, false);
    EXPECT_EQ(ids(*mol), (std::vector<int>{0}));
}

TEST(RmsdClustering, ProbeIsMovedRigidlyOntoItsReference) {
    auto mol = squares({1.0, 5.0});
    // Shift the probe; after the comparison it sits on the reference's centre again.
    auto& probe = mol->getConformer(0);
    for (unsigned int a = 0; a < 4; ++a) probe.setAtomPos(a, probe.getAtomPos(a) + RDGeom::Point3D(3, -2, 1));
    rmsdclustering(*mol, with_energies(*mol, {0.0, 1.0}), 0.5, true, false);
    ASSERT_EQ(ids(*mol), (std::vector<int>{0, 1}));
    const auto& moved = mol->getConformer(0);
    for (unsigned int a = 0; a < 4; ++a) {
        const auto ref = mol->getConformer(1).getAtomPos(a) * 0.2;
        EXPECT_NEAR((moved.getAtomPos(a) - ref).length(), 0.0, 1e-9);
    }
}

TEST(KeepLowestConformers, KeepsTheLowestInStableOrder) {
    auto mol = squares({1, 2, 3, 4, 5});
    const auto energies = with_energies(*mol, {4.0, 1.0, 3.0, 1.0, 2.0});
    keeplowestconformers(*mol, energies, 3);
    EXPECT_EQ(ids(*mol), (std::vector<int>{1, 3, 4}));

    auto none = squares({1, 2});
    keeplowestconformers(*none, with_energies(*none, {1.0, 2.0}), 0);
    EXPECT_EQ(none->getNumConformers(), 0u);
}

TEST(MatchConformerEnergies, FollowsConformerOrderWithZeroForUnknownIds) {
    auto mol = squares({1, 2, 3, 4});
    mol->removeConformer(1);
    const energy_list given{{3, 7.5}, {0, -2.0}, {3, 9.0}};
    EXPECT_EQ(matchconformerenergies(*mol, given), (energy_list{{0, -2.0}, {2, 0.0}, {3, 7.5}}));
}

} // namespace
} // namespace qx::rotamex

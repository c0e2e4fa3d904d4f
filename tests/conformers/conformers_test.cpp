// Conformer count estimate, embedding and force-field minimisation.
#include "conformers/conformers.hpp"

#include "support.hpp"

#include <GraphMol/Descriptors/Lipinski.h>
#include <GraphMol/MolAlign/AlignMolecules.h>
#include <GraphMol/RWMol.h>
#include <GraphMol/SmilesParse/SmilesParse.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <iomanip>
#include <iostream>
#include <memory>

namespace qx::rotamex {
namespace {

std::unique_ptr<RDKit::ROMol> smiles(const std::string& s) { return std::unique_ptr<RDKit::ROMol>(RDKit::SmilesToMol(s)); }

TEST(EstimateConformerCount, StepsAtEightAndThirteenRotatableBonds) {
    const std::pair<int, int> table[] = {{0, 50}, {7, 50}, {8, 200}, {12, 200}, {13, 300}, {40, 300}};
    for (auto [bonds, count] : table) EXPECT_EQ(estimateconformercount(bonds, false), count) << bonds;
}

TEST(ForceFieldName, OfferedNamesAreHonouredOthersRefused) {
    EXPECT_EQ(force_field_from_name("UFF"), force_field::uff);
    EXPECT_EQ(force_field_from_name("MMFF"), force_field::mmff94);
    EXPECT_EQ(force_field_from_name("MMFF94"), force_field::mmff94);
    for (const char* bad : {"", "MMFF94S", "GAFF", "UF"}) EXPECT_FALSE(force_field_from_name(bad)) << bad;
}

TEST(EmbedConformers, AddsHydrogensAndMakesTheRequestedConformers) {
    auto in = smiles("CCO");
    in->setProp("number_rotbonds", 0);
    for (bool etkdg : {false, true}) {
        auto mol = embedconformers(*in, 4, 42, 0, 1, etkdg, false);
        EXPECT_EQ(mol->getNumAtoms(), 9u);
        EXPECT_EQ(mol->getNumConformers(), 4u);
        EXPECT_TRUE(mol->hasProp("number_rotbonds"));
    }
    EXPECT_EQ(embedconformers(*in, 0, 42, 0, 1, false, false)->getNumConformers(), 0u);
    EXPECT_EQ(embedconformers(*in, -5, 42, 0, 1, false, false)->getNumConformers(), 0u);
}

TEST(EmbedConformers, SameSeedGivesTheSameConformers) {
    auto in = smiles("CC(=O)Nc1ccc(O)cc1");
    auto a = embedconformers(*in, 3, 7, 0, 1, false, false);
    auto b = embedconformers(*in, 3, 7, 0, 2, false, false);
    ASSERT_EQ(a->getNumConformers(), 3u);
    ASSERT_EQ(b->getNumConformers(), 3u);
    for (int c = 0; c < 3; ++c)
        EXPECT_LT(RDKit::MolAlign::getBestRMS(*a, *b, c, c), 1e-6);
}

// A long chain whose random conformers differ by far more than the 10 A non-bonded cut-off: with
// one field set up on the first conformer, pairs close in another conformer would lack their
// repulsion and electrostatics. Each reported energy must be that of a field set up on the
// minimised conformer itself.
TEST(OptimiseConformers, EveryEnergyIsAFreshEnergyOfItsMinimisedConformer) {
    auto in = smiles("CCCCCCCCCCCCCCCCCCO");
    for (auto field : {force_field::mmff94, force_field::uff}) {
        for (int threads : {1, 3}) {
            auto mol = embedconformers(*in, 6, 42, 0, 1, false, false);
            ASSERT_EQ(mol->getNumConformers(), 6u);
            auto energies = optimiseconformers(*mol, "X", field, threads, false);
            ASSERT_TRUE(energies);
            ASSERT_EQ(energies->size(), 6u);
            int k = 0;
            for (auto it = mol->beginConformers(); it != mol->endConformers(); ++it, ++k) {
                const int id = (*it)->getId();
                EXPECT_EQ((*energies)[k].first, id);
                const double fresh = field == force_field::mmff94 ? test::fresh_mmff94_energy(*mol, id)
                                                                   : test::fresh_uff_energy(*mol, id);
                EXPECT_NEAR((*energies)[k].second, fresh, 1e-8);
                EXPECT_GT(test::shortest_distance(*mol, id), 0.7);
            }
        }
    }
}

TEST(OptimiseConformers, MissingMmffParametersAreReportedAndGeometryKept) {
    auto in = smiles("C[Se]C");
    auto mol = embedconformers(*in, 2, 42, 0, 1, false, false);
    ASSERT_EQ(mol->getNumConformers(), 2u);
    const auto before = mol->getConformer(0).getPositions();
    EXPECT_FALSE(optimiseconformers(*mol, "MMFF", force_field::mmff94, 1, false));
    const auto after = mol->getConformer(0).getPositions();
    for (std::size_t a = 0; a < before.size(); ++a) EXPECT_EQ((before[a] - after[a]).length(), 0.0);
    EXPECT_TRUE(optimiseconformers(*mol, "UFF", force_field::uff, 1, false));
}

// The verbose lines: the embedding header with its labels in 24 columns, the optimisation title and
// one line per conformer with the id in 4 columns and the energy in 10 columns with 4 decimals.
TEST(VerboseListing, EmbeddingHeaderAndOptimisationLines) {
    auto in = smiles("CCO");
    in->setProp("_Name", std::string("ethanol"));
    testing::internal::CaptureStdout();
    auto mol = embedconformers(*in, 2, 42, 4, 3, false, true);
    const std::string header = testing::internal::GetCapturedStdout();
    ASSERT_EQ(mol->getNumConformers(), 2u);
    const std::string rotatable = std::to_string(RDKit::Descriptors::calcNumRotatableBonds(*mol));
    EXPECT_EQ(header, "\nInitial random conformer generation...\n"
                      "position:               5\n"
                      "molecule name:          ethanol\n"
                      "atoms:                  9\n"
                      "bonds:                  8\n"
                      "rotatable bonds:        " + rotatable + "\n"
                      "conformers:             2\n"
                      "cpu threads:            3\n");
    // Without a name the name line is left out.
    testing::internal::CaptureStdout();
    embedconformers(*smiles("CC"), 1, 42, 0, 1, false, true);
    EXPECT_EQ(testing::internal::GetCapturedStdout().find("molecule name:"), std::string::npos);

    testing::internal::CaptureStdout();
    auto energies = optimiseconformers(*mol, "UFF", force_field::uff, 1, true);
    const std::string listing = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(energies);
    std::string want = "\nForce Field (UFF) optimisation on 2 conformers...\n";
    // The header left the stream left-justified, so the first id stands at the left of its field; the
    // energy field sets right justification, which holds from then on.
    char line[80];
    bool first = true;
    for (const auto& [id, e] : *energies) {
        std::snprintf(line, sizeof line, first ? "CONF ID:%-4d OPTIM. UFF ENERGY =%10.4f\n"
                                               : "CONF ID:%4d OPTIM. UFF ENERGY =%10.4f\n",
                      id, e);
        want += line;
        first = false;
    }
    EXPECT_EQ(listing, want);
    std::cout << std::defaultfloat << std::setprecision(6);
}

// trans-Bicyclo[1.1.0]butane: the two bridgehead configurations cannot both be kept in one geometry, so
// no embedding succeeds. Distance geometry tries again from random coordinates and says so; ETKDG does
// not try again.
TEST(EmbedConformers, ImpossibleCentresAreTriedAgainFromRandomCoordinatesByDistanceGeometryOnly) {
    auto in = smiles("C1[C@H]2C[C@H]12");
    testing::internal::CaptureStdout();
    auto dg = embedconformers(*in, 3, 42, 0, 1, false, true);
    const std::string dg_out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(dg->getNumConformers(), 0u);
    const std::string retry = "#WARNING: Geometry could not be generated in first try, try initial random "
                              "coordinates.\n\nconformers generated:   0\n\n";
    ASSERT_GE(dg_out.size(), retry.size());
    EXPECT_EQ(dg_out.substr(dg_out.size() - retry.size()), retry) << dg_out;

    testing::internal::CaptureStdout();
    auto etkdg = embedconformers(*in, 3, 42, 0, 1, true, true);
    const std::string etkdg_out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(etkdg->getNumConformers(), 0u);
    EXPECT_EQ(etkdg_out.find("#WARNING"), std::string::npos) << etkdg_out;
    EXPECT_EQ(etkdg_out.find("conformers generated:"), std::string::npos) << etkdg_out;
}

} // namespace
} // namespace qx::rotamex

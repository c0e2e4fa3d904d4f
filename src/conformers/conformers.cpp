#include "conformers/conformers.hpp"

#include <ForceField/ForceField.h>
#include <GraphMol/Descriptors/Lipinski.h>
#include <GraphMol/DistGeomHelpers/Embedder.h>
#include <GraphMol/ForceFieldHelpers/MMFF/AtomTyper.h>
#include <GraphMol/ForceFieldHelpers/MMFF/Builder.h>
#include <GraphMol/ForceFieldHelpers/UFF/AtomTyper.h>
#include <GraphMol/ForceFieldHelpers/UFF/Builder.h>
#include <GraphMol/MolOps.h>
#include <GraphMol/RWMol.h>
#include <RDGeneral/RDThreads.h>

#include <atomic>
#include <iomanip>
#include <iostream>
#include <thread>

namespace qx::rotamex {

namespace {

constexpr int max_iterations = 1000;
constexpr double nonbonded_cutoff = 10.0;
constexpr bool ignore_interfragment = true;

// Sets up one force field per conformer. MMFF94 typing and charges do not depend on the geometry,
// so they are assigned once; the non-bonded term lists do, which is why each conformer gets its
// own field.
class field_builder {
public:
    field_builder(RDKit::RWMol& mol, force_field field) : mol_(mol), field_(field) {
        if (field_ == force_field::mmff94) {
            mmff_ = std::make_unique<RDKit::MMFF::MMFFMolProperties>(mol_, "MMFF94");
            valid_ = mmff_->isValid();
        } else {
            uff_ = RDKit::UFF::getAtomTypes(mol_).first;
            valid_ = true;
        }
    }
    bool valid() const { return valid_; }
    std::unique_ptr<ForceFields::ForceField> build(int conf_id) {
        std::unique_ptr<ForceFields::ForceField> ff;
        if (field_ == force_field::mmff94)
            ff.reset(RDKit::MMFF::constructForceField(mol_, mmff_.get(), nonbonded_cutoff, conf_id,
                                                      ignore_interfragment));
        else
            ff.reset(RDKit::UFF::constructForceField(mol_, uff_, nonbonded_cutoff, conf_id,
                                                     ignore_interfragment));
        ff->initialize();
        return ff;
    }

private:
    RDKit::RWMol& mol_;
    force_field field_;
    std::unique_ptr<RDKit::MMFF::MMFFMolProperties> mmff_;
    RDKit::UFF::AtomicParamVect uff_;
    bool valid_ = false;
};

void print_header_item(const char* label, const auto& value) {
    std::cout << std::left << std::setw(24) << label << value << "\n";
}

} // namespace

std::optional<force_field> force_field_from_name(const std::string& name) {
    if (name == "UFF") return force_field::uff;
    if (name == "MMFF" || name == "MMFF94") return force_field::mmff94;
    return std::nullopt;
}

int estimateconformercount(int rotatable_bonds, bool verbose) {
    int n = 300;
    if (rotatable_bonds <= 7)
        n = 50;
    else if (rotatable_bonds <= 12)
        n = 200;
    if (verbose) std::cout << "Estimating number of conformers to create: " << n << "\n";
    return n;
}

std::unique_ptr<RDKit::RWMol> embedconformers(const RDKit::ROMol& input, int conformers, int seed,
                                              int position, int threads, bool use_etkdg,
                                              bool verbose) {
    auto mol = std::make_unique<RDKit::RWMol>(input);
    RDKit::MolOps::addHs(*mol, /*explicitOnly=*/false, /*addCoords=*/true);

    if (verbose) {
        std::cout << "\nInitial random conformer generation...\n";
        print_header_item("position:", position + 1);
        if (mol->hasProp("_Name")) print_header_item("molecule name: ", mol->getProp<std::string>("_Name"));
        print_header_item("atoms:", mol->getNumAtoms());
        print_header_item("bonds:", mol->getNumBonds());
        print_header_item("rotatable bonds:", RDKit::Descriptors::calcNumRotatableBonds(*mol));
        print_header_item("conformers:", conformers);
        print_header_item("cpu threads:", threads);
    }

    // Every parameter is set here, so that the embedding does not drift with the defaults of
    // newer library releases.
    RDKit::DGeomHelpers::EmbedParameters p;
    if (use_etkdg) {
        p = RDKit::DGeomHelpers::ETKDG;
        p.maxIterations = 0;
        p.useRandomCoords = false;
        p.useExpTorsionAnglePrefs = true;
        p.useBasicKnowledge = true;
    } else {
        p.maxIterations = 10 * mol->getNumAtoms();
        p.useRandomCoords = false;
        p.useExpTorsionAnglePrefs = false;
        p.useBasicKnowledge = false;
    }
    p.numThreads = threads;
    p.randomSeed = seed;
    p.clearConfs = true;
    p.boxSizeMult = 2.0;
    p.randNegEig = true;
    p.numZeroFail = 1;
    p.coordMap = nullptr;
    p.optimizerForceTol = 0.001;
    p.ignoreSmoothingFailures = false;
    p.enforceChirality = true;
    p.verbose = false;
    p.basinThresh = 5.0;
    p.pruneRmsThresh = -1.0;

    // A negative count would reach the library as an unsigned number in the billions.
    const unsigned int wanted = conformers > 0 ? static_cast<unsigned int>(conformers) : 0u;
    auto ids = RDKit::DGeomHelpers::EmbedMultipleConfs(*mol, wanted, p);
    if (ids.empty() && !use_etkdg) {
        if (verbose)
            std::cout << "#WARNING: Geometry could not be generated in first try, try initial random "
                         "coordinates.\n\n";
        p.useRandomCoords = true;
        RDKit::DGeomHelpers::EmbedMultipleConfs(*mol, wanted, p);
        if (verbose)
            std::cout << std::left << std::setw(24) << "conformers generated:" << mol->getNumConformers()
                      << "\n\n";
    }
    return mol;
}

std::optional<energy_list> optimiseconformers(RDKit::RWMol& mol, const std::string& force_field_text,
                                              force_field field, int threads, bool verbose) {
    const unsigned int n = mol.getNumConformers();
    if (verbose)
        std::cout << "\nForce Field (" << force_field_text << ") optimisation on " << n
                  << " conformers...\n";

    field_builder builder(mol, field);
    if (!builder.valid()) return std::nullopt;

    std::vector<int> ids;
    ids.reserve(n);
    for (auto it = mol.beginConformers(); it != mol.endConformers(); ++it)
        ids.push_back(static_cast<int>((*it)->getId()));

    // Set-up touches the molecule and stays on this thread; each minimisation works only on its
    // own field and its own conformer's coordinates, so those can run side by side.
    std::vector<std::unique_ptr<ForceFields::ForceField>> fields;
    fields.reserve(n);
    for (int id : ids) fields.push_back(builder.build(id));

    const unsigned int workers = std::min<unsigned int>(RDKit::getNumThreadsToUse(threads), n);
    std::atomic<unsigned int> next{0};
    auto work = [&] {
        for (unsigned int k = next++; k < n; k = next++) fields[k]->minimize(max_iterations);
    };
    if (workers <= 1) {
        work();
    } else {
        std::vector<std::thread> pool;
        for (unsigned int t = 0; t < workers; ++t) pool.emplace_back(work);
        for (auto& t : pool) t.join();
    }
    fields.clear();

    // During minimisation atoms may cross the non-bonded cut-off; the energy reported is the one a
    // field set up on the final geometry gives, so it can be reproduced from the written conformer.
    energy_list energies;
    energies.reserve(n);
    for (int id : ids) energies.emplace_back(id, builder.build(id)->calcEnergy());

    if (verbose) {
        for (const auto& [id, e] : energies)
            std::cout << "CONF ID:" << std::setw(4) << id << " OPTIM. " << force_field_text
                      << " ENERGY =" << std::right << std::fixed << std::setprecision(4)
                      << std::setw(10) << e << "\n";
    }
    return energies;
}

} // namespace qx::rotamex

/*
 * Reduces the conformers of one molecule in place, by energy window, by mutual RMSD and by count.
 * The energy list is read and never changed by the removals, so a caller has to pass it through
 * the matching function before the next step that relies on positions. Conformers are addressed by
 * id throughout, because ids survive a removal and positions do not.
 */
#include "conformers/filters.hpp"

#include <GraphMol/MolAlign/AlignMolecules.h>
#include <GraphMol/RWMol.h>

#include <algorithm>
#include <iomanip>
#include <iostream>

namespace qx::rotamex {

int energyclustering(RDKit::RWMol& mol, const energy_list& energies, double threshold, bool verbose) {
    if (verbose) std::cout << "\nEnergy clustering...\n";
    double emin = 1e15;
    int idmin = 0;
    // Limits the search for the minimum to entries that can belong to a conformer when the list is
    // longer than the molecule's set. With nothing to search the returned id is 0.
    const std::size_t n = std::min<std::size_t>(mol.getNumConformers(), energies.size());
    for (std::size_t k = 0; k < n; ++k) {
        if (energies[k].second < emin) {
            emin = energies[k].second;
            idmin = energies[k].first;
        }
    }
    if (verbose) std::cout << "Minimum Energy:" << emin << "  ID:" << idmin << "\n";
    for (const auto& [id, e] : energies) {
        // The comparison is strict: with a minimum of 12.0 and a threshold of 5.0 an energy of
        // 17.0 stays and 17.1 goes.
        if (e > emin + threshold) {
            if (verbose) std::cout << "(removed ID " << id << ")\n";
            mol.removeConformer(static_cast<unsigned int>(id));
        }
    }
    return idmin;
}

void rmsdclustering(RDKit::RWMol& mol, const energy_list& energies, double threshold,
                    bool use_energies, bool verbose) {
    if (verbose) std::cout << "\nRMSD clustering...\n";
    std::vector<int> c;
    for (auto it = mol.beginConformers(); it != mol.endConformers(); ++it)
        c.push_back(static_cast<int>((*it)->getId()));
    const std::size_t n = c.size();
    // Positions in the energy list match conformer positions: the caller rebuilds it beforehand.
    auto energy_at = [&](std::size_t k) { return k < energies.size() ? energies[k].second : 0.0; };

    // Removals are collected and carried out after the loops, so every id in c can still be
    // aligned. An id may be entered twice; removing one that is already gone does nothing.
    std::vector<int> removal;
    auto marked = [&](int id) { return std::find(removal.begin(), removal.end(), id) != removal.end(); };
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = i + 1; j < n; ++j) {
            // Tested inside the inner loop because conformer i can itself be marked there, when a
            // later one has the lower energy.
            if (marked(c[i])) break;
            const double r = RDKit::MolAlign::alignMol(mol, mol, c[i], c[j], nullptr, nullptr,
                                                       /*reflect=*/false, /*maxIters=*/50);
            if (use_energies) {
                const double ei = energy_at(i), ej = energy_at(j);
                if (verbose)
                    std::cout << "ID A: " << std::setw(4) << c[i] << " ENERGY= " << ei
                              << " ID B: " << std::setw(4) << c[j] << "  ENERGY= " << ej
                              << " RMSD= " << r;
                if (r < threshold) {
                    // The small margin makes equal energies drop the later one. With ei = 10.0, ej
                    // = 10.0 removes c[j], while ej = 9.5 removes c[i].
                    removal.push_back(ej > ei - 0.00001 ? c[j] : c[i]);
                    if (verbose) std::cout << "*";
                }
                if (verbose) std::cout << "\n";
            } else if (r < threshold) {
                removal.push_back(c[j]);
            }
        }
    }
    for (int id : removal) mol.removeConformer(static_cast<unsigned int>(id));
}

void keeplowestconformers(RDKit::RWMol& mol, const energy_list& energies, int keep) {
    energy_list sorted = energies;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a.second < b.second; });
    const std::size_t nconf = mol.getNumConformers();
    // Starts behind the ones to keep: for keep = 3 the entries sorted[3] onwards go. A negative
    // keep counts as 0 here.
    for (std::size_t k = static_cast<std::size_t>(std::max(keep, 0)); k < nconf && k < sorted.size(); ++k)
        mol.removeConformer(static_cast<unsigned int>(sorted[k].first));
}

// Looks up by id, so the order and surplus entries of the incoming list do not matter.
energy_list matchconformerenergies(const RDKit::ROMol& mol, const energy_list& energies) {
    energy_list out;
    out.reserve(mol.getNumConformers());
    for (auto it = mol.beginConformers(); it != mol.endConformers(); ++it) {
        const int id = static_cast<int>((*it)->getId());
        auto hit = std::find_if(energies.begin(), energies.end(), [id](const auto& p) { return p.first == id; });
        out.emplace_back(id, hit != energies.end() ? hit->second : 0.0);
    }
    return out;
}

} // namespace qx::rotamex

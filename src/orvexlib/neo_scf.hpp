#pragma once
// The nuclear-electronic orbital SCF: electrons and quantum protons (each with a basis, SAOs, occupations
// and orbitals of its own) iterated together in the shared iteration, with the start and the end of the
// electronic driver (scf_run). What the run adds: the nuclei as a second kind with their own J/K build,
// the field on them and the electron-nucleus coupling in both kinds' terms, the energy in its parts of
// both kinds, the damping over all of them, DIIS coefficients shared between the kinds, and the virial
// analysis of the nuclei. The nuclear orbitals stay in the caller's record; nothing writes them.
#include "calculation/calculation.hpp"
#include "orvexlib/fde_data.hpp"
#include "orvexlib/intbuf.hpp"
#include "orvexlib/integral_thresholds.hpp"
#include "orvexlib/neo_work_files.hpp"
#include "orvexlib/scf_blocks.hpp"
#include "orvexlib/scf_driver.hpp"
#include "orvexlib/scf_options.hpp"
#include "pdummylib/mpiparam.hpp"
#include "utilib/intfil.hpp"
#include "utilib/virtualcontrol.hpp"
#include "utilmod/orbital_shifts.hpp"

#include <array>
#include <iosfwd>
#include <string>
#include <vector>

namespace qx {

// The settings of the electrons are those of the electronic SCF's shared ones; the nuclei and the
// electrons' environment come beside them.
struct neo_scf_args : scf::scf_run_settings {
    calculation* nuc = nullptr; // the quantum nuclei in the layout of calc (nuclear basis, its SAOs)
    std::vector<double>*nuc_overlap = nullptr, *nuc_hamiltonian = nullptr; // packed SAO, nuclei
    const scforbitalshift* nuc_shifts = nullptr;
    const neo_work_files* files = nullptr;
    bool nucuhf = false;
    // The electrons' environment as the electronic SCF takes it (polarizable embedding, COSMO, restart;
    // null: none).
    const scf::scf_args* electronic = nullptr;
    // The electric field of a finite-field run (atomic units). The electrons' part is in their
    // Hamiltonian; the quantum nuclei feel it as charges +1.
    std::array<double, 3> field{};
    // The energy log of the run (null: none): the banner of every pass, the density changes and the
    // energies of each pass, or those of a first-order run.
    std::ostream* energy_log = nullptr;
};

void neoscf(neo_scf_args& a);

// The solute as the environment (screening charges, embedding sites) sees it: the structure of the
// nuclear basis with a unit charge added at the centre of each quantum nucleus's basis (the structure
// itself gives such an atom no classical charge).
structure solute_with_quantum_nuclei(const calculation& nuc);

} // namespace qx

#pragma once
// The nuclear-electronic orbital SCF: electrons and quantum protons (each with a basis, SAOs, occupations
// and orbitals of its own) iterated together. One pass: densities of both kinds, minimal difference
// densities, the two-particle builds of the electrons and of the nuclei, the electron-nucleus coupling,
// the four Fock histories, the energy, the convergence test, damping, the iteration protocol, DIIS and
// the orbital update of both kinds; then the end of the run: convergence report, the virial analyses of
// electrons and nuclei with $energy, the electronic orbital output, the orbital prints and warnings and
// the removal of $restart. The nuclear orbitals stay in the caller's record; nothing writes them.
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

struct neo_scf_args {
    calculation* calc = nullptr; // electrons: basis, SAOs, group; orbitals in alpha/beta, occupations in occ
    calculation* nuc = nullptr;  // the quantum nuclei in the same layout (nuclear basis, its SAOs)
    std::vector<double>*overlap = nullptr, *hamiltonian = nullptr;         // packed SAO, electrons
    std::vector<double>*nuc_overlap = nullptr, *nuc_hamiltonian = nullptr; // packed SAO, nuclei
    const scforbitalshift* shifts = nullptr;
    const scforbitalshift* nuc_shifts = nullptr;
    const scf_options* options = nullptr;
    const vcontrol* kw = nullptr;
    const mpiparam* mpinodes = nullptr;
    integral_thresholds* thresholds = nullptr;
    const neo_work_files* files = nullptr;
    scf::i64 nshls = 1, nset = 3; // electronic shell types in use and occupation columns
    bool uhf = false, nucuhf = false, cofock = false, lenergy = true, timing = false;
    double enuc = 0.0;                                      // repulsion of the classical nuclei
    double dampstart = 0.3, dampmin = 0.1, dampstep = 0.05; // in/out
    scf::i64 startkind = 0; // 1: the start orbitals came without start vectors (first-iteration damping)
    scf::i64 dumpsw = 1;    // 1: orbitals and restart data are written
    double scftol = 1e-10;
    double dlnconv = 0.0, dlnstep = 0.0; // room of the threshold from $scfstart, and its least step per pass
    scf::i64 iscfconv = 7;
    double denconv = 0.0;
    scf::i64 nincore = 0;
    type_intfil::intfil* intfil = nullptr; // the electronic build's integral files (null: direct)
    type_intbuf::intbuf* intbuf = nullptr;
    // Frozen-density embedding of the electrons: active when set with a mode above 0.
    fde_data::fde_record* fde = nullptr;
    // The electrons' environment as the electronic SCF takes it (polarizable embedding, COSMO; null: none).
    const scf::scf_args* electronic = nullptr;
    // The electric field of a finite-field run (atomic units). The electrons' part is in their
    // Hamiltonian; the quantum nuclei feel it as charges +1.
    std::array<double, 3> field{};
    std::string control = "control", title, mofmt = "(4d20.14)";
    bool unform = false;
    std::ostream* out = nullptr; // the run's output stream
    // results
    double energy = 0.0;
    scf::i64 iconv = 0;
    scf::i64 iterations = 0;
};

void neoscf(neo_scf_args& a);

// The solute as the environment (screening charges, embedding sites) sees it: the structure of the
// nuclear basis with a unit charge added at the centre of each quantum nucleus's basis (the structure
// itself gives such an atom no classical charge).
structure solute_with_quantum_nuclei(const calculation& nuc);

} // namespace qx

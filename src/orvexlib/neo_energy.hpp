#pragma once
// Energies of the nuclear-electronic orbital SCF: the energy of one iteration split into one-particle,
// pure two-particle and mixed electron-nucleus terms with the short history the convergence control
// reads (neonewerg), and the virial analysis of the quantum nuclei after the loop (neovirlap).
#include "orvexlib/scf_blocks.hpp"
#include "orvexlib/scf_energy.hpp"

#include <iosfwd>
#include <string>

namespace qx {

// Quantum nuclei are protons: their kinetic-energy matrix is the unit-mass one divided by this mass
// (in electron masses).
inline constexpr double neo_proton_mass = 1836.15267596;

// The energy terms of the iteration, of the previous one (_prev) and of the one before (_back2). The
// caller keeps the record from one iteration to the next.
struct neo_energies {
    double e1e_back2 = 0.0, e2e_back2 = 0.0;
    double erep_back2 = 0.0; // previous E1e + E2e + Erep, shifted in as the history's third word
    double e1n_back2 = 0.0, e2n_back2 = 0.0;
    double e1e_prev = 0.0, e2e_prev = 0.0, etot_prev = 0.0, e1n_prev = 0.0, e2n_prev = 0.0;
    double e1e = 0.0, e2e = 0.0, mixe = 0.0, etot = 0.0, e1n = 0.0, e2n = 0.0, mixn = 0.0;
    double de = 0.0; // E of the previous iteration minus E of this one
};

// One kind of particle as the energy sees it: its symmetry blocking, whether it has two spin channels
// (density sets alpha + beta, alpha - beta; Fock sets alpha, beta) and its matrices, packed SAO. A kind
// of one spin channel with more than one set has restricted open shells: set 1 the total, set k the
// open shell k - 1 (its two-particle set the open shell's own part, which the coupling never enters).
struct neo_kind {
    const scf::sao_blocks* blocks = nullptr;
    bool twospin = false;
    const double* dens = nullptr;
    const double* h = nullptr;
    const double* twop = nullptr; // two-particle part of the Fock matrix, mixed part included
    const double* mix = nullptr;  // the mixed part alone
    scf::i64 nsets = 1;
};

// Shifts the history and forms E1e (with eadd, the dielectric energy of a solvation model), E2e (less
// half the traces of the open shells' own parts, as in the restricted open-shell energy), Mixe,
// E1n, E2n, Mixn, E = Erep + E1n + E1e + E2e + Mixe + E2n + Mixn and the energy change; esetup: the set-up
// polarisation term that polarizable embedding from a potential file left in erep (0 otherwise), taken off.
void neonewerg(neo_energies& e, double eadd, double erep, const neo_kind& el, const neo_kind& nuc,
               double esetup = 0.0);

struct neovirlap_input {
    const scf::sao_blocks* blocks = nullptr; // the nuclear SAO blocking
    double* kinetic = nullptr; // in: unit-mass kinetic-energy matrix (packed SAO); out: divided by the mass
    const double* overlap = nullptr; // nuclear overlap (packed SAO)
    const double* density = nullptr; // total nuclear density (first set)
    const double* occ = nullptr;     // nuclear occupations, nmo x ncol
    scf::i64 ncol = 1;
    scf::i64 nspin = 1;  // nuclear spin channels (2: the open-shell line of the failure notice)
    double energy = 0.0; // the NEO total energy
    scf::i64 converged = 0;
    bool lenergy = true;
    std::string control = "control", title;
};
// Nuclear kinetic energy, potential energy, virial ratio and norm: prints the energy box, appends the
// $energy line of a converged run or prints the failure notice and writes orvex_problem.
scf::virial_result neovirlap(const neovirlap_input& in, std::ostream& out);

} // namespace qx

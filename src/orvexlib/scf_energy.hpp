#pragma once
// Energies of the SCF iteration: the ROHF occupation factors (mkc1c2), the Hartree-Fock energy of one
// iteration with its short history (newerg and its trace kernels esumcl and esumop), and the end of the
// SCF: the virial box with $energy or the failure report (virlap), the warning about occupied orbitals
// of positive energy (warmo).
#include "dftlib/scf_dft.hpp"
#include "orvexlib/scf_blocks.hpp"

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace qx::scf {

// c1, c2 per open-shell set from the occupations (occ with ldocc rows, column 1 closed, column 2 open),
// the open-shell count per irrep and the shell code per MO; returns nsets. Stops on unequal occupations.
i64 mkc1c2(std::vector<double>& c1, std::vector<double>& c2, const double* occ, i64 nshls,
           const sao_blocks& b, i64 ldocc, const i64* nopsym, const i64* shell_code);

// Adds sum_i d_i tr(H_i D_i) to e1 and the two-electron traces to e2: closed-shell form d_i tr(G1 D1),
// unrestricted form d_i/2 tr((D1 + D2) G1 + (D1 - D2) G2) (D1 the total, D2 the spin density).
void esumcl(const sao_blocks& b, const double* dens, const double* h, const double* g, double& e1, double& e2,
            bool uhf);
// selector 0: acc += sum_i d_i tr(D_i G_i); s >= 1: acc = d_s tr(D_s G_s) of irrep s alone.
void esumop(i64 selector, const sao_blocks& b, const double* d, const double* g, double& acc);

// The energy history of the loop: this iteration, the previous one and the one before.
using energy_history = scf_energy_history;
// One iteration's energy from the density sets, H and the two-electron sets G (nshls sets, UHF two);
// econst is the orbital-independent energy, ediel the energies that join the one-electron energy
// (dielectric, polarisation), exc the exchange-correlation energy of a Kohn-Sham run; pe_setup the set-up
// polarisation term that polarizable embedding from a potential file left in econst (0 otherwise).
void newerg(energy_history& h, double ediel, double econst, i64 firstorder, bool uhf, i64 nshls,
            const sao_blocks& b, const double* dens, const double* hmat, const double* g, double exc = 0.0,
            double pe_setup = 0.0);

// What virlap prints and records.
struct virial_result {
    double kinetic = 0.0, potential = 0.0, virial = 0.0, norm = 0.0;
};
struct virlap_input {
    const sao_blocks* blocks = nullptr;
    const double* kinetic = nullptr; // packed SAO kinetic-energy matrix
    const double* overlap = nullptr;
    const double* density = nullptr; // total density (first set)
    const double* occ = nullptr;     // nmo x ncol occupations
    i64 ncol = 0;
    double energy = 0.0;
    i64 nshls = 1;
    i64 converged = 0;
    bool lenergy = true;
    std::string control = "control";
    std::string title;
    std::string problem_file = "orvex_problem";
};
// Kinetic energy, norm and the virial ratio (E - T)/E (0 for E = 0); prints the box; a converged run
// appends $energy, an unconverged one prints the notice and writes the failure file.
virial_result virlap(const virlap_input& in, std::ostream& out);

// Warns about occupied orbitals (summed occupation > theta) with positive energy.
void warmo(const sao_blocks& b, i64 ncol, const double* occ, i64 ldocc, const double* eig, double theta,
           std::ostream& out);

} // namespace qx::scf

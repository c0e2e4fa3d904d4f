#pragma once
// The single-excitation part of the second-order Goerling-Levy correlation energy of converged Kohn-Sham
// orbitals: the difference of the semi-local exchange potential and the exact-exchange operator in the MO
// basis, its squared occupied-virtual elements over the orbital-energy differences, the protocol block and
// the MO-basis matrix of K - V_x in the file fock_offdiag.
//
// The two operators come from the Fock build and the exchange-correlation integration, which receive and
// return matrices in the SAO basis (packed per-irrep triangles, nt values per density set, sets one after the
// other); they take care of the AO transfers and of their own settings (exact exchange with factor 1 and no
// Coulomb part; the exchange-only part of the run's functional).
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace qx {

struct gl2_semilocal {
    double energy = 0;    // semi-local exchange energy
    double electrons = 0; // integrated electron number N
    double spin = 0;      // integrated N_alpha - N_beta (two sets)
};

struct gl2_operators {
    std::function<void(const std::vector<double>& density, std::vector<double>& k)> exact_exchange;
    std::function<gl2_semilocal(const std::vector<double>& density, std::vector<double>& vx)>
        semilocal_exchange;
};

struct gl2_input {
    std::int64_t nd = 1; // density sets: 1 closed shell, 2 unrestricted
    bool uhf = false;
    std::vector<std::int64_t> n, deg; // SAOs (= orbitals) and degeneracy of each irrep
    std::int64_t nt = 0;              // packed SAO triangles of all irreps
    // the density work file: unit positioned anywhere, nrec records of nd*nt values, the first nrec-1 added
    // with their weights, the last with weight 1
    std::int64_t density_unit = 0, nrec = 0;
    std::vector<double> weights;
    const double* coef[2] = {nullptr, nullptr}; // per set: per irrep n x n blocks
    const double* eig[2] = {nullptr, nullptr};  // per set: per irrep energies
    const double* occ[2] = {nullptr, nullptr};  // per set: per orbital occupations
    double threshold = 0; // an orbital counts as occupied when its occupation is greater
};

struct gl2_result {
    double exact = 0, semilocal = 0, electrons = 0, spin = 0, singles = 0;
    std::vector<double> offdiag; // per set: C^T (K - V_x) C as packed per-irrep triangles
};

// Stops for more than two sets or two sets without UHF, and when an occupied and a virtual orbital of one
// irrep have equal energies (the correction has no value then).
gl2_result singl2_compute(const gl2_input& in, const gl2_operators& ops);
std::string singl2_print(const gl2_result& r, bool uhf);
// The SCF's call: computes, prints on standard output and writes fock_offdiag (one list-directed record of nt
// values per set).
void singl2(const gl2_input& in, const gl2_operators& ops, std::ostream& out,
            const std::string& file = "fock_offdiag");

} // namespace qx

#pragma once
// Intrinsic bond orbitals (IBOs): selected occupied orbitals expressed over the orthonormal minimal AOs that
// the IAOs span, localised on their IAO populations (exponent 4) by the Jacobi sweeps or the trust-region
// solver; and the printout of the orbitals' atomic shares and the IAO charges (popibo).
#include <cstdint>
#include <iosfwd>
#include <vector>

#include "lmolib/iao.hpp"
#include "lmolib/trust_region.hpp"
#include "utilmod/sys_struct.hpp"

namespace qx {

struct ibo_result {
    std::int64_t nlmo = 0;
    std::vector<double> b; // nsbf x nlmo: the localised orbitals over the minimal AOs
    std::vector<double> u; // nlmo x nlmo: the rotation from the selected orbitals
    double functional = 0.0; // sum over orbitals and atoms of the IAO populations to the power 2 exp
    bool converged = false;
};

// The selected orbitals of one set over the minimal AOs (B before localisation): mo holds the set's MOs
// (per irrep square blocks), coiao the set's column of covariant IAO coefficients, mask one entry per MO
// slot (non-zero selects); partners of a degenerate irrep follow their orbital.
std::vector<double> ibo_start(const iao_data& d, const double* mo, const double* coiao,
                              const std::vector<std::int64_t>& mask, std::int64_t& nlmo);

// mkibo: the IBOs of one orbital set. nlmo is the caller's count of selected orbitals (checked); sweeps the
// limit of the Jacobi localiser. Messages on out; timer, the caller's timer record, goes on to the
// trust-region solver.
ibo_result mkibo(const trmopt& opt, const iao_data& d, const double* mo, const double* coiao,
                 const std::vector<std::int64_t>& mask, std::int64_t nlmo, std::int64_t sweeps,
                 std::ostream& out, time_profile::profile* timer = nullptr);

// popibo: the "IBO Analysis" table of the orbitals b (nsbf x nlmo) and, with charges, the "IAO Atomic Charge
// Analysis". e (ntypes x natoms) collects weight times the shell-type populations over calls.
void popibo(const std::vector<double>& b, std::vector<double>& e, double weight, bool charges,
            const sys_struct::structure& mol, const std::vector<std::int64_t>& shell_atom,
            const std::vector<std::int64_t>& shell_type, const std::vector<std::int64_t>& shell_size,
            std::int64_t nsbf, std::int64_t nlmo, std::int64_t natoms, std::int64_t ntypes, std::ostream& out);

// The population of every atom in every orbital of b: natoms x nlmo.
std::vector<double> ibo_populations(const std::vector<double>& b, const std::vector<std::int64_t>& shell_atom,
                                    const std::vector<std::int64_t>& shell_size, std::int64_t nsbf, std::int64_t nlmo,
                                    std::int64_t natoms);

} // namespace qx

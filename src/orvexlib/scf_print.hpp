#pragma once
// Molecular orbitals printed irrep by irrep in the SAO basis: numbers, energies in hartree and eV,
// occupations and, with the full print, the coefficients (mosao, with the occupation lines of proco).
#include "orvexlib/scf_blocks.hpp"

#include <string>
#include <vector>

namespace qx::scf {

struct mosao_input {
    const sao_blocks* blocks = nullptr;
    const double* eig = nullptr;
    const double* occ = nullptr; // ldocc rows, nset columns
    const double* coef = nullptr;
    std::vector<i64> nocc; // occupied orbitals per irrep (summed over the occupation kinds)
    i64 nset = 1, ldocc = 0;
    i64 mode = 1; // occupation-line mode: 1 one line, above 1 closed and open lines
    bool uhf = false;
    i64 eprint = 1;
    i64 title = 0; // 0 closed-shell/ROHF, 1 alpha, 2 beta, 3 natural orbitals
    bool full = false;
    const i64* lplus1 = nullptr; // per SAO, all irreps
};
std::string mosao(const mosao_input& in);

// The occupation lines of MOs first .. last (counted from 1 over all irreps) of an irrep of degeneracy v.
std::string proco(const double* occ, i64 nset, i64 first, i64 last, i64 ldocc, i64 v, i64 mode);

} // namespace qx::scf

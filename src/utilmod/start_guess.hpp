#pragma once
// Start orbitals of the SCF side: the check for a start without vectors (motz), the core-Hamiltonian
// guess (hcore), the orthonormalisation and completion of given MOs (virgin) and the energies of the
// completed ones (eiganz). Per irrep: square coefficient blocks, energies by MO number, S and H packed.
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "pdummylib/mpiparam.hpp"

namespace qx {

void motz(std::int64_t nbf, std::int64_t limit, bool permit, std::ostream& out);

// Fills coef and eig with the eigenvectors of h in the S-orthonormalised SAO basis of each irrep,
// energies ascending. iprint > 0 prints them on the master.
void hcore(std::int64_t iprint, const std::vector<std::string>& labels, const std::vector<std::int64_t>& nsao,
           double* coef, double* eig, const double* s, const double* h, std::int64_t idiag,
           const mpiparam& mpinodes, std::ostream& out);

// mode 0: complete the m(i) leading given MOs to nsao(i) orthonormal ones; 1: orthonormalise all.
// deg: degeneracy per irrep; reducible_pairs: the point group has complex-conjugate pairs.
void virgin(const double* s, double* coef, double* eig, const std::vector<std::int64_t>& m,
            const std::vector<std::int64_t>& nsao, const std::vector<std::int64_t>& deg,
            const std::vector<std::string>& labels, std::int64_t mode, bool reducible_pairs,
            std::ostream& out);

void eiganz(const std::vector<std::int64_t>& m, const std::vector<std::int64_t>& nsao, double* eig);

} // namespace qx

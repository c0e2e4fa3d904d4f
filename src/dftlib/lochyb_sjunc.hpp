#pragma once
// S-junction screening of the seminumerical exchange of local hybrids: shell pairs on different atoms
// whose radial functions do not overlap above 10^(-sthre) are dropped once per SCF run.
#include <cstdint>
#include <iosfwd>
#include <vector>

namespace qx {

// Distance from its centre beyond which |r^l sum_k c_k exp(-a_k r^2)| stays below tau (bohr, found in
// steps of 0.01 from the extent of the most diffuse primitive); 0 when the function never reaches tau
// there. Stops the run when the most diffuse coefficient is not above tau.
double sjunc_extent(std::int64_t l, std::int64_t nprim, const double* alpha, const double* coef, double tau);

// xyz: atom coordinates (3 per atom); per shell (1-based indices): atom, first primitive, type code l + 1,
// number of primitives. sjpair receives nshell(nshell+1)/2 flags (pair (i, j), j <= i, at i(i-1)/2 + j),
// true = keep; nneg the number dropped, which is also printed to out.
void sjunc4lh(const double* xyz, std::int64_t nshell, const std::int64_t* atom, const std::int64_t* first,
              const std::int64_t* type, const std::int64_t* nprim, const double* alpha, const double* coef,
              std::int64_t sthre, std::vector<bool>& sjpair, std::int64_t& nneg, std::ostream& out);

} // namespace qx

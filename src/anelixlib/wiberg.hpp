#pragma once
// Wiberg (Mayer-type) bond indices sum over mu on A, nu on B of (PS)(mu,nu)(PS)(nu,mu), summed over the
// densities given (total and spin density of an unrestricted run), resolved by the angular momenta of the
// two shells.
#include <iosfwd>
#include <vector>

#include "anelixlib/population.hpp"

namespace qx {

struct wiberg_result {
    std::vector<double> index; // packed over atoms: the row sums on the diagonal, the indices off it
    double electrons = 0.0;    // 1/2 sum Tr(PSPS)
    // per ordered atom pair (a, b) and shell angular momenta: W(a, b, La, Lb) (half the index share)
    std::vector<double> w;
    std::int64_t lmax = 1;
};

// With print set the number of electrons and every pair above twice the threshold (and with lall its
// angular-momentum lines) are printed; otherwise only the number of electrons.
wiberg_result wiberg(const pop_layout& lay, const std::vector<double>& S,
                     const std::vector<std::vector<double>>& D, double thr, bool lall, const structure& mol,
                     bool print, std::ostream& out);

} // namespace qx

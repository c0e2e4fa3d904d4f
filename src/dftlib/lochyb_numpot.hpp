#pragma once
// Potential integrals of basis-function products at the points of a grid batch, contracted with the
// weighted orbital products of the seminumerical exact exchange: G_mu(q, s) = sum_nu A_mu,nu(r_q) X_nu(q, s),
// A_mu,nu(r) = -integral chi_mu chi_nu / |r' - r| (the attraction of a unit positive charge at r).
#include "dftlib/xc_batch.hpp"

#include <cstdint>
#include <vector>

namespace qx {

// Shell pairs dropped by the P-junction test (cleared by every call), primitive pairs evaluated and shell
// pairs dropped by the distance test (both only counted up).
struct numpot_counters {
    std::int64_t pjunc_dropped = 0, prim_pairs = 0, dist_dropped = 0;
};

// Highest angular momentum the tables of numpot hold (286 monomials, 3136 component pairs, 11 roots).
inline constexpr std::int64_t numpot_max_l = 9;

// b: the shells in non-decreasing angular momentum (a shell of lower type after a higher one stops the
// run); x and g (nbf, npts, nspin), g added to; pjshell one flag per shell, sjpair one per pair (i, j),
// j <= i, at i(i-1)/2 + j; pts 3 x npts; screen_x the screening exponent.
void numpot(const grid_shells& b, const double* x, std::int64_t npts, std::int64_t nspin,
            const std::vector<bool>& pjshell, const std::vector<bool>& sjpair, double screen_x, const double* pts,
            double* g, numpot_counters& cnt);

// The shells of b reordered by non-decreasing angular momentum (stable, so atom order is kept within a
// type); functions keep their numbers.
grid_shells shells_by_type(const grid_shells& b);

} // namespace qx

#pragma once
// Potentials of point multipoles (charges to octupoles) over one primitive pair: the expansion
// coefficients of the multipole derivatives of exp(-s^2 |r - C|^2), the site block built from the
// moments, and the Rys/Gauss-Hermite quadrature of the expanded potential; and the Gaussian-smeared
// charges, dipoles and quadrupoles over a contracted shell pair.
#include <cstdint>
#include <vector>

#include "intlib/gauss_hermite.hpp"
#include "intlib/oneint_kernels.hpp"

namespace qx {

// Coefficient matrices of ranks 0..L (rank l at coff[l], nterm(l) x (l+1)(l+2)/2, column-major) and the
// term table (n_x, n_y, n_z, m) of ncmp columns. norm: 1 -> 1/l!, 2 -> l!/(a! b! c!), 3 -> 1/(a! b! c!),
// <= 0 raw derivative coefficients.
void vpotcoeff(std::int64_t lmax, double* store, const std::int64_t* coff, std::int64_t nstore,
               std::int64_t* terms, std::int64_t ncmp, std::int64_t norm);

// Per-rank tables of the site block.
struct multipole_ranks {
    std::vector<std::int64_t> coff, toff, nterm;
    std::int64_t ncmp = 0;
};
multipole_ranks multipole_rank_tables(std::int64_t lmax);

// Site block: one column of 3 + ncmp rows per site (position, then the coefficient vector); moments hold
// nsites rows and ncomp = (L+1)(L+2)(L+3)/6 columns (site fastest), ranks in MONOM order. terms receives
// the term table (4 x ncmp).
void vmompre(double* block, std::int64_t ncoord, const double* xyz, const double* moments,
             const multipole_ranks& r, std::int64_t* terms, std::int64_t lmax, std::int64_t ncomp,
             std::int64_t nsites);

// One primitive pair (shell types lit, ljt) against nsites columns of the site block: V(k) += pref p sum
// over sites of the multipole derivatives of the pair's potential integral, for the component pairs whose
// slab positions (j + kdim i + 1 per direction) are in ixl, iyl, izl.
struct vmulti_pair {
    std::int64_t kdim = 0, lit = 1, ljt = 1;
    double p = 1.0;
    double P[3] = {0, 0, 0}, A[3] = {0, 0, 0}, B[3] = {0, 0, 0};
    double pref = 1.0, thr = 0.0;
};
void vmulti(const vmulti_pair& pr, std::int64_t npair, const std::int64_t* ixl, const std::int64_t* iyl,
            const std::int64_t* izl, const double* block, const std::int64_t* terms, double* v,
            const multipole_ranks& r, std::int64_t nsites, std::int64_t lmax);

// One-dimensional three-centre sums of one Rys root: for i < ni, j < nj, n < nk,
// X[j + mj i + mj mi n] = sum_h w_h (x_h - A_x)^i (x_h - B_x)^j (x_h - C_x)^n with x_h = S_x + t H_h on the
// rule of (ni + nj + nk - 3)/2 + 1 points; likewise Y, and Z times the Rys weight w. All positions are given
// relative to the pair's product centre (ap = A - P, ...). The sums are formed about the centre with the
// most powers and shifted onto the other two; entries outside the three counts are not touched.
void ghint(double* x, double* y, double* z, std::int64_t ni, std::int64_t nj, std::int64_t nk, const double s[3],
           double t, double w, const double ap[3], const double bp[3], const double cp[3], std::int64_t mi,
           std::int64_t mj, const hermite_table& gh);

// Gaussian-smeared sites of ranks 0..lmax (<= 2) over a contracted shell pair: out -= sum of the site-block
// coefficients times the Coulomb integrals with N_l (r - C)^abc exp(-eta |r - C|^2). offset[l]: the row of
// a site column before its degree-l terms of rank l; eta: nsites x (lmax + 1), site fastest. same_shell:
// only the packed lower triangle. Ranks whose primitive pairs all exceed the screen are skipped.
void vgsmtp(double* out, const shell& a, const shell& b, bool same_shell, const double* block,
            std::int64_t rows, const double* eta, const std::int64_t* offset, double tau, std::int64_t lmax,
            std::int64_t nsites);

} // namespace qx

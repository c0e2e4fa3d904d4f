#pragma once
// The first-order local-hybrid kernels of a batch of grid points (energy density, its first derivatives
// and the weighted potential terms, closed and open shell) and the Kohn-Sham-matrix contribution built
// from those potential terms. The functional parts come from the local-hybrid settings.
//
// Density array: 14 values per point and spin block (density, half gradient, twice tau, half second
// derivatives xx yy zz xy xz yz, gradient of tau). Potential array: 15 values per point (density,
// gradient, tau, Hessian xx yy zz xy xz yz, Laplacian, gradient of tau).
#include "dftlib/lh_fdtypes.hpp"

#include <cstdint>

namespace qx {

// The mixing function of every point chosen by the local-hybrid settings: closed shell (dens alpha
// quantities, one record per point) and open shell (both density blocks; alpha records of all points,
// then beta records). An unknown choice stops the run.
void lmf_r1(std::int64_t npts, const double* dens, fdtypes::fd1* out);
void lmf_u1(std::int64_t npts, const double* dens, fdtypes::fd1* out);

// Energy only: the exchange-correlation energy of the batch and its companion sums, added to.
void lochyb_r0(const double* dens, const fdtypes::fd1* lmf, const double* exw, const double* w, double& exc,
               double& tkin, double& nel, double& exx, double& almf, std::int64_t npts);
void lochyb_u0(const double* dens, const fdtypes::fd1* lmf, const double* exw, const double* w, double& exc,
               double& tsum, double& tdiff, double& nsum, double& ndiff, double* exx, double* almf,
               std::int64_t npts);

// Closed shell: dens holds the alpha quantities, lmf the alpha mixing function of each point, exw the
// weighted exact-exchange energy density of the alpha channel.
void lochyb_r1(const double* dens, const fdtypes::fd1* lmf, const double* exw, const double* w, double* vout,
               double& exc, double& tkin, double& nel, double& exx, double& almf, std::int64_t npts,
               std::int64_t store, double* epnt);

// Open shell: dens holds the half-sum block then the half-difference block (28 npts values), lmf the
// alpha records of all points then the beta records, exw alpha and beta per point; vout receives the
// half-sum block then the half-difference block (30 npts values).
void lochyb_u1(const double* dens, const fdtypes::fd1* lmf, const double* exw, const double* w, double* vout,
               double& exc, double& tsum, double& tdiff, double& nsum, double& ndiff, double* exx, double* almf,
               std::int64_t npts, std::int64_t store, double* epnt);

// Adds the batch's contribution to the packed matrix F (and, unless single is 1, sign times it to the
// matrix nlen values further). phi is npts x nfun, dphi 3 npts x nfun, ddphi 6 npts x nfun; idx the basis
// index (from 1) of each local function; ioff(k) = k(k-1)/2 (ioff[k-1]).
void onf_k(std::int64_t nlen, std::int64_t npts, std::int64_t nfun, const std::int64_t* idx,
           const std::int64_t* ioff, const double* phi, const double* dphi, const double* ddphi, const double* v,
           double* f, double sign, std::int64_t single, double dfac, std::int64_t dftlvl);

} // namespace qx

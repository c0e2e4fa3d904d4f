#pragma once
// Cross-product operator terms of the XC potential on one grid batch: for every pair of listed functions
// on different atoms the three components of the antisymmetric matrix built from (R_nu - R_mu) x r (the
// form the XC part of a first-order magnetic-field operator takes with field-dependent basis functions),
// and for a kinetic-energy-density functional the angular-momentum-like term, which same-atom pairs carry
// as well. result holds three packed lower triangles (x, y, z) of ntri each; element (mu, nu), mu > nu,
// receives the sum, (nu, mu) with mu < nu minus it; diagonals are never touched. Only added to.
//
// zwerta (npts x nsig): 2 v(k) phi_i(k) with the weighted first potential value v; oper: 4 (GGA) or 5
// (meta-GGA) weighted potential values per point (v, P, t); fval, fgrad: the batch's values and
// gradients; ibf: global function numbers (from 1); ioffset: grid points before the batch in xyz (3 per
// point); atom_of: atom (from 1) of each basis function; xyzat: 3 per atom. Pairs with
// quasum(i) quasum(j) below thr are skipped, as is everything after a function below 1e-14.
#include <cstdint>

namespace qx {

void csloper(std::int64_t ntri, const double* quasum, double thr, std::int64_t npts, const double* zwerta,
             const double* fval, const std::int64_t* ibf, std::int64_t nsig, double* result,
             std::int64_t ioffset, const double* xyz, const std::int64_t* atom_of, const double* xyzat);
void csgroper(std::int64_t ntri, const double* quasum, double thr, std::int64_t npts, const double* zwerta,
              const double* fval, const std::int64_t* ibf, const double* oper, const double* fgrad,
              std::int64_t nsig, double* result, std::int64_t ioffset, const double* xyz,
              const std::int64_t* atom_of, const double* xyzat);
void csmoper(std::int64_t ntri, const double* quasum, double thr, std::int64_t npts, const double* zwerta,
             const double* fval, const std::int64_t* ibf, const double* oper, const double* fgrad,
             std::int64_t nsig, double* result, std::int64_t ioffset, const double* xyz,
             const std::int64_t* atom_of, const double* xyzat);

} // namespace qx

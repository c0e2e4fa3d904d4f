// Building blocks of the ECP integrals over Cartesian Gaussian shells: angular factors on the unit
// sphere around the ECP centre, type-1 (local) and type-2 (semi-local) radial factors, and the block
// of one shell pair summed over all ECP centres.
//
// Conventions: arrays are column-major with the extents given; harmonic-valued arrays (YLM) are
// indexed by the 1-based harmonic number h (element 0 unused); term arrays (powers, coefficients,
// exponents) are 0-based vectors addressed with the 1-based term number k as [k - 1].
#pragma once

#include <cstdint>
#include <vector>

#include "utilmod/shells.hpp"

namespace qx {

namespace type_ecp {
struct ecpparam;
}

// ---- angular factors ----
void facab(std::int64_t na, std::int64_t nb, const double* fa, const double* fb, double* r);
void ang1(std::int64_t nx, std::int64_t ny, std::int64_t nz, std::int64_t nlam, const double* x, const double* y,
          const double* z, const double* ylm, double* r, std::int64_t ldres);
void ang3(std::int64_t ifirst, std::int64_t ilast, const double* pow, std::int64_t lp, std::int64_t lamlo,
          std::int64_t lamhi, const double* ylm, double* r, std::int64_t ld, std::int64_t ld2);
void type1ang(std::int64_t la, std::int64_t lb, std::int64_t nlam, std::int64_t ldpow, std::int64_t ldres,
              const double* ylm, const double* powa, const double* powb, double factor, const double* q1, double* fx,
              double* fy, double* fz, double* r, double* out);
void type2ang(std::int64_t la, std::int64_t lb, std::int64_t lamaxa, std::int64_t lamaxb, std::int64_t lp,
              std::int64_t ld2, std::int64_t ld, std::int64_t dq2, std::int64_t dq1, const double* powa,
              const double* powb, const double* ylma, const double* ylmb, double factor, const double* q2,
              double* anga, double* angb, double* out);

// ---- radial factors ----
double qcomp_kwx(std::int64_t n, std::int64_t l, double alpha, double kappa, double t);
void recurmdp_kwx(std::int64_t nk, std::int64_t nmax, double* q, std::int64_t ldq, double alpha, double kappa,
                  double t);
// Returns the NONZERO flag.
bool type1rad(std::int64_t first, std::int64_t last, std::int64_t nmax, std::int64_t nlam, std::int64_t ldq,
              double p, double muab2, double ppc2, double p2pc2, double coef, double eps, const std::int64_t* tpow,
              const double* tcoef, const double* texp, double* q, double* res, double kappa);
double bess_kwx(double z, std::int64_t n);
void qpasy_kwx(std::int64_t nk, std::int64_t lx, std::int64_t la1, std::int64_t lb1, std::int64_t lab1,
               std::int64_t lafirst, std::int64_t lalast, std::int64_t lbfirst, std::int64_t lblast, double alpha,
               double ka, double kb, double& coef, double x, double* res, std::int64_t d1, std::int64_t d2);
void ptwt_kwx(std::int64_t nk, std::int64_t lx, std::int64_t la1, std::int64_t lb1, std::int64_t lab1,
              std::int64_t lafirst, std::int64_t lalast, std::int64_t lbfirst, std::int64_t lblast, double alpha,
              double rc, double ka, double kb, double x2, double& coef, double* res, std::int64_t d1,
              std::int64_t d2);
// Returns the NONZERO flag.
bool type2rad(std::int64_t first, std::int64_t last, std::int64_t la, std::int64_t lb, std::int64_t nlama,
              std::int64_t nlamb, std::int64_t lx, std::int64_t d1, std::int64_t d2, double p, double e0, double ka,
              double kb, double fa, double fb, double ra, double rb, double s, double coef, double emax, double eps,
              const std::int64_t* tpow, const double* tcoef, const double* texp, double* res);

// ---- one shell pair ----
// Harmonic values of shells l < n at the unit vector (ux, uy, uz) into y[h]; tx..tz hold powers
// 0..n-1 (element 0 must be 1).
void ecp_pref(std::int64_t n, double ux, double uy, double uz, double* tx, double* ty, double* tz, double* y);

// Dimensions and work storage that the driver sizes once per run and hands to every pair.
struct ecp_pair_work {
    std::int64_t lbas = 0;  // L: highest basis l + 1
    std::int64_t n2l = 0, ncart = 0, nlam = 0, n2le = 0, ntab = 0;
    std::vector<double> pa, pb;          // (L, 3), row 1 = 1
    std::vector<double> tx, ty, tz;      // 0..max(nlam, n2l)
    std::vector<double> w1, w2;          // ANG3 results of the A and B side
    std::vector<double> q1, scr, q2;     // radial tables
    std::vector<double> ya, yb;          // harmonic values (1-based harmonic index)
    std::vector<double> s1, s2, s3, s4;  // TYPE1ANG work
    void size(std::int64_t lbasis_plus1, std::int64_t lecp);
};

// Scalar ECP block of the Cartesian shell pair si (on atom atom_i) and sj (on atom atom_j) over all centres
// of ecppar, BLK(r, s) at (r-1)*nj + s (0-based blk[(r-1)*nj + s - 1]); cleared first. coord is
// (3, natoms); rep/orb are read when symflag is set.
void ecp_int_ij(double* blk, const shell& si, std::int64_t atom_i, const shell& sj, std::int64_t atom_j,
                bool symflag, double thr, double eps, double w, const type_ecp::ecpparam& par,
                const double* coord, const std::int64_t* rep, const double* orb, ecp_pair_work& wk);

} // namespace qx

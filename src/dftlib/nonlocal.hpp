#pragma once
// VV10-type nonlocal correlation ("DFT-NL"): the start-up switches and checks, the parameter b by
// functional, and the point kernel the grid drivers sum: local frequencies omega0 and kappa of a point,
// the pair kernel Phi = -1.5 / (g g' (g + g')) with g = omega0 R^2 + kappa, and the derivatives the
// self-consistent potential needs.
#include "dftlib/dftpar.hpp"
#include "pdummylib/mpiparam.hpp"
#include "utilib/virtualcontrol.hpp"

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

namespace qx {

// Switches the correction on from $donl / $doscnl, reads $atijnl, refuses point groups other than c1 and
// DFT-D together with it, and (runkind >= 1) prints the method block and sets nlb. group: the 4-character
// lower-case point-group symbol. The lines go to out.
void usenl(dftpar& p, std::int64_t runkind, const std::string& control, std::string_view group,
           const vcontrol& kw, const mpiparam& mpinodes, std::ostream& out);

// b of the functional nfun; stops for a functional without a value (its line on out).
void setnl(std::int64_t nfun, double& b, std::ostream& out);

// ---- kernel. iconv is the density convention flag: 1 the closed-shell convention of the grid routines.

// Effective density and squared gradient of a delivered record (rho, gx, gy, gz), floored.
double nl_density(double rho, std::int64_t iconv);
double nl_gamma(double gx, double gy, double gz, std::int64_t iconv);

double omegasubnull(double n, double gradn);
double kappa(double n, double b);
double kappa_dn(double n, double b);
double omegasubnull_dn(double n, double gradn);
double omegasubnull_dgz(double n, double gamma);
// beta = (3/b^2)^(3/4) / 32
double nl_beta(double b);

// Copies the npts records (4 per point) of a batch to the grid-order slots k+1, ..., k+npts of rec and
// stores omega0 and kappa there; k advances by npts (slots count from 0 here: slot k is rec[4 k]).
void comegakappa(std::int64_t& k, const double* dens, std::int64_t npts, std::int64_t iconv, double b,
                 double* rec, double* om, double* ka);

// Energy inner loop: sum over the batch's points j (grid-order slots off, ..., off+npts-1) of
// n_j (-1.5 / D) w_j, D = (g_i + g_j) g_i g_j, pairs with |D| <= 1e-15 (single precision) skipped;
// added to both accumulators. i is point i's grid-order slot, ri its position, pts/wts the batch's
// positions (3 per point) and weights. off advances by npts.
void cdftnl_r0(std::int64_t i, std::int64_t& off, const double* rec, const double* om, const double* ka,
               const double* ri, const double* pts, const double* wts, std::int64_t npts, std::int64_t iconv,
               double& acc1, double& acc2);

// Potential inner loop (no screening): U += Phi w_j n_j, wk += w_j n_j dPhi/dg_i,
// wo += R^2 w_j n_j dPhi/dg_i.
void cdftnl_r1(std::int64_t i, std::int64_t& off, const double* rec, const double* om, const double* ka,
               const double* ri, const double* pts, const double* wts, std::int64_t npts, std::int64_t iconv,
               double& u, double& wk, double& wo);

} // namespace qx

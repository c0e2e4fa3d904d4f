#pragma once
// The functional dispatchers: they turn the density quantities of a batch of points into exchange-correlation
// energies and, for order 1, the per-point derivatives the XC matrices and potentials are built from.
// Family (LDA: density; GGA: density and gradient; meta-GGA: also tau), spin treatment (R closed shell, U
// spin-polarised) and order (0 energy only, 1 energy and first derivatives) give one routine each.
//
// Route, decided once per call: libxc when par.uselibxc, else (GGA and meta-GGA) XCFun when par.usexcfun,
// else the program's own kernels chosen by nfun. Every argument but the arrays is taken by reference;
// the sums (exc aside, which the own-kernel route sets to exsum + ecsum) are added to and the caller clears
// them; per-point outputs are overwritten. npts < 1 returns without touching anything.
//
// Density conventions. Closed shell: dens holds D(i), the spin density is f D(i) with f = 0.25 when
// idens == 1, else 1 (the caller stores the alpha density). Spin-polarised: two columns (total, alpha minus
// beta) scaled by 0.5 (idens == 1) or 2. GGA: four values per point (density, gradient x, y, z), the
// gradient scaled by twice the density factor; spin-polarised the two blocks of 4 x npts follow each other.
// Meta-GGA: five values per point (density, gradient, tau), see the meta-GGA routines.
//
// The dispatchers keep no storage between calls: two batches may be evaluated at the same time.
#include <cstdint>

#include "dftlib/dftpar.hpp"

namespace qx {

// The value of igwmode that selects the exchange-only XalphaGW evaluation of the GGA dispatchers.
inline constexpr std::int64_t xalphagw_mode = 130614;

// ---- LDA
// vout(i) = 0.5 w v; rhov += rho_s w v; elec += w rho_s (unfloored).
void lda_r1(const dftpar& par, const std::int64_t& nfun, const std::int64_t& idens, const double* dens,
            const double* wght, double* vout, double& exc, double& rhov, double& elec,
            const std::int64_t& npts, double& exsum, double& ecsum, const std::int64_t& hybc,
            const std::int64_t& hybx, const double& hybhfx);
// vout(i,1) = 0.25 w (va + vb), vout(i,2) = 0.25 w (va - vb); rhov += S vout(i,1) + T vout(i,2).
void lda_u1(const dftpar& par, const std::int64_t& nfun, const std::int64_t& idens, const double* dens,
            const double* wght, double* vout, double& exc, double& rhov, double& elec, double& spin,
            const std::int64_t& npts, double& exsum, double& ecsum, const std::int64_t& hybc,
            const std::int64_t& hybx, const double& hybhfx);
// eout(i) = w (e_x + e_c) when ieout == 1.
void lda_r0(const dftpar& par, const std::int64_t& nfun, const double* dens, const double* wght, double* eout,
            double& exc, double& elec, const std::int64_t& npts, const std::int64_t& ieout, double& exsum,
            double& ecsum, const std::int64_t& idens, const std::int64_t& hybc, const std::int64_t& hybx,
            const double& hybhfx);
void lda_u0(const dftpar& par, const std::int64_t& nfun, const double* dens, const double* wght, double* eout,
            double& exc, double& elec, double& spin, const std::int64_t& npts, const std::int64_t& ieout,
            double& exsum, double& ecsum, const std::int64_t& idens, const std::int64_t& hybc,
            const std::int64_t& hybx, const double& hybhfx);

// ---- GGA
// vout (4, npts): 0.5 w v_rho, then w (2 v_saa + v_sab) times the scaled spin-density gradient;
// gradv += rho_s w v_rho + w (2 v_saa + v_sab) |grad rho_s|^2.
void gga_r1(const dftpar& par, const std::int64_t& nfun, const std::int64_t& idens, const double& hfscal,
            const double& bscal, const double* dens, const double* wght, double* vout, double& exc,
            double& gradv, double& elec, const std::int64_t& npts, double& exsum, double& ecsum,
            const std::int64_t& hybc, const std::int64_t& hybx, const double& hybnlc, const double& hybnlx,
            const double& hybhfx, const std::int64_t& igwmode);
// One spin-polarised GGA kernel call over a batch of npts grid points, its inputs by role: the density
// (4, npts, 2; total and spin blocks, scaled as idens says), the weights, the exchange scalings and the
// hybrid selections; gga_u0 writes the per-point energies into the output when ieout is 1.
struct gga_u_call {
    const dftpar* par = nullptr;
    std::int64_t nfun = 0, idens = 0, npts = 0;
    const double* dens = nullptr;
    const double* wght = nullptr;
    double hfscal = 0.0, bscal = 0.0;
    std::int64_t hybc = 0, hybx = 0;
    double hybnlc = 0.0, hybnlx = 0.0, hybhfx = 0.0;
    std::int64_t igwmode = 0;
    std::int64_t ieout = 0;
    // gga_u1 for the two-component potential: a spin whose density does not exceed 1e-25 gives no density
    // or own-gradient derivative to the potential (the mixed gradient term stays).
    bool spin_cutoff = false;
};
// Where the call writes and adds: out (gga_u1: vout (4, npts, 2), block 1 pairing with the total, block 2
// with the spin density; gga_u0: the per-point energies), and the caller's sums it adds to (gradv only
// gga_u1).
struct gga_u_sums {
    double* out = nullptr;
    double *exc = nullptr, *gradv = nullptr, *elec = nullptr, *spin = nullptr, *exsum = nullptr,
           *ecsum = nullptr;
};
void gga_u1(const gga_u_call& in, const gga_u_sums& out);
void gga_r0(const dftpar& par, const std::int64_t& nfun, const double* dens, const double* wght, double* eout,
            double& exc, double& elec, const std::int64_t& npts, const std::int64_t& ieout, double& exsum,
            double& ecsum, const std::int64_t& idens, const double& hfscal, const double& bscal,
            const std::int64_t& hybc, const std::int64_t& hybx, const double& hybnlc, const double& hybnlx,
            const double& hybhfx, const std::int64_t& igwmode);
void gga_u0(const gga_u_call& in, const gga_u_sums& out);

// ---- meta-GGA
// dens: closed shell (5, npts) density, gradient, tau scaled by (1, 2, 0.5) (idens 1: 0.25, 0.5, 0.125);
// spin-polarised (5, npts, 2) total and spin blocks scaled by (2, 4, 1) (0.5, 1, 0.25). vout closed shell
// (5, npts): 0.5 w v_rho, w (2 v_saa + v_sab) g, 0.25 w v_tau; spin-polarised two blocks. tkin and tkinspin
// sum w tau of the total and spin channels; rhov the contraction of vout with the scaled inputs.
void mgga_r0(const dftpar& par, const std::int64_t& nfun, const double* dens, const double* wght,
             double* eout, double& exc, double& tkin, double& elec, const std::int64_t& npts,
             const std::int64_t& ieout, double& exsum, double& ecsum, const std::int64_t& idens,
             const std::int64_t& hybc, const std::int64_t& hybx, const double& hybnlc, const double& hybnlx,
             const double& hybhfx);
void mgga_r1(const dftpar& par, const std::int64_t& nfun, const std::int64_t& idens, const double* dens,
             const double* wght, double* vout, double& exc, double& rhov, double& tkin, double& elec,
             const std::int64_t& npts, double& exsum, double& ecsum, const std::int64_t& hybc,
             const std::int64_t& hybx, const double& hybnlc, const double& hybnlx, const double& hybhfx);
void mgga_u0(const dftpar& par, const std::int64_t& nfun, const double* dens, const double* wght,
             double* eout, double& exc, double& tkin, double& tkinspin, double& elec, double& spin,
             const std::int64_t& npts, const std::int64_t& ieout, double& exsum, double& ecsum,
             const std::int64_t& idens, const std::int64_t& hybc, const std::int64_t& hybx,
             const double& hybnlc, const double& hybnlx, const double& hybhfx);
void mgga_u1(const dftpar& par, const std::int64_t& nfun, const std::int64_t& idens, const double* dens,
             const double* wght, double* vout, double& exc, double& rhov, double& tkin, double& tkinspin,
             double& elec, double& spin, const std::int64_t& npts, double& exsum, double& ecsum,
             const std::int64_t& hybc, const std::int64_t& hybx, const double& hybnlc, const double& hybnlx,
             const double& hybhfx);

} // namespace qx

#pragma once
// Two-component (non-collinear) exchange-correlation: a density with a magnetisation vector m of any
// direction at every point. The functional routines project it locally onto the direction of m (spin
// densities (n +- |m|)/2, gradients and kinetic terms of m projected onto m/|m|) and evaluate the collinear
// spin-polarised functional there, through the same dispatchers (own kernels, libxc or XCFun) as the
// collinear drivers; the potential of a magnetisation component is the spin-difference potential times
// that component of m/|m|. The grid loops xc2c_lda, xc2c_gga and xc2c_mgga turn four packed density
// matrices (P_n, P_z, P_x, P_y) into the XC energy, the electron and magnetisation integrals and the four
// XC matrices (the pair V_n + V_z, V_n - V_z, and V_x, V_y).
//
// Per-point records: 1 (LDA), 4 (GGA: value, d/dx, d/dy, d/dz) or 5 (meta-GGA: also the kinetic term)
// values. dens holds the blocks n and m_z, dmag the blocks m_x and m_y; vout the four potential blocks in
// the order n, m_z, m_x, m_y, weights folded in. Values are scaled by 0.5, derivatives by 1 and kinetic
// terms by 0.25 (iscale 1, the grid loops' convention; other values 2, 4 and 1). Every accumulator is
// added to (exc aside, which the own-kernel route sets to ex + ec) and the caller clears them.
// The routines keep no storage between calls.
#include "dftlib/dftpar.hpp"
#include "dftlib/xc_batch.hpp"
#include "dftlib/xc_drivers.hpp"

#include <cstdint>
#include <iosfwd>

namespace qx {

// ---- energy only (the per-point energy eout(i) = w e is written when ieout == 1)
void lda_2c_0(const dftpar& par, const double* dens, const double* wght, double* eout, double& exc,
              double& elec, double& magx, double& magy, double& magz, std::int64_t npts, std::int64_t ieout,
              const double* dmag, double& ex, double& ec, std::int64_t nfun);
// a, b: the exact-exchange weight and the Becke-88 scale of b3-lyp_own (nfun 13).
void gga_2c_0(const dftpar& par, const double* dens, const double* wght, double* eout, double& exc,
              double& elec, double& magx, double& magy, double& magz, std::int64_t npts, std::int64_t ieout,
              const double* dmag, double& ex, double& ec, std::int64_t nfun, double a, double b);
// tn, tx, ty, tz: integrals of the scaled kinetic terms of n, m_x, m_y, m_z.
void mgga_2c_0(const dftpar& par, const double* dens, const double* wght, double* eout, double& exc,
               double& elec, double& magx, double& magy, double& magz, std::int64_t npts, std::int64_t ieout,
               const double* dmag, std::int64_t nfun, double& ex, double& ec, double& tn, double& tx,
               double& ty, double& tz);

// ---- with potentials
void lda_2c(const dftpar& par, const double* dens, const double* wght, double* vout, double& exc,
            double& elec, double& magx, double& magy, double& magz, std::int64_t npts, const double* dmag,
            std::int64_t iscale, double& ex, double& ec, std::int64_t nfun);
void gga_2c(const dftpar& par, const double* dens, const double* wght, double* vout, double& exc,
            double& elec, double& magx, double& magy, double& magz, std::int64_t npts, const double* dmag,
            std::int64_t iscale, double& ex, double& ec, std::int64_t nfun, double a, double b);
void mgga_2c(const dftpar& par, const double* dens, const double* wght, double* vout, double& exc,
             double& elec, double& magx, double& magy, double& magz, std::int64_t npts, const double* dmag,
             std::int64_t iscale, std::int64_t nfun, double& ex, double& ec, double& tn, double& tx,
             double& ty, double& tz);

struct xc2c_args {
    const dftpar* par = nullptr;
    const grid_shells* shells = nullptr;
    const double *pn = nullptr, *pz = nullptr, *px = nullptr, *py = nullptr; // packed density matrices
    double* fpair = nullptr;             // 2 x ntri: V_n + V_z, V_n - V_z (added to; cleared unless keep)
    double *fx = nullptr, *fy = nullptr; // V_x, V_y (always added to)
    xc_grid_view grid;
    std::int64_t potential = 1; // 1: energy, potentials and matrices; other values energy only
    bool print_atoms = false;   // per-atom (Becke) populations and magnetisations
    std::int64_t idens = 1;     // density scaling marker
    double screen_x = 0.0;
    double dgrenze = 1e-12, qgrenze = 1e-12, fgrenze = 1e-10;
    double tail_dens = xc_tail_factor, tail_oper = xc_tail_factor;
    std::int64_t batch = 128;
    bool keep = false;
    // incremental mode: the matrices passed are changes; histories of (n, m_z) and of (m_x, m_y)
    bool incremental = false;
    std::int64_t icount = 1, icount_xy = 1;
    const double *weights = nullptr, *weights_xy = nullptr;
    std::int64_t unit_dens = 43, unit_oper = 44, unit_dens_xy = 45, unit_oper_xy = 46;
    std::int64_t nfun = 0;
    double hfscal = 0.2, bscal = 1.0;
    bool timing = false; // the steps of the pass in the run's timer table
    std::ostream* out = nullptr;
    // results
    double exc = 0.0, ex = 0.0, ec = 0.0, elec = 0.0, magx = 0.0, magy = 0.0, magz = 0.0;
};

void xc2c_lda(xc2c_args& a);
void xc2c_gga(xc2c_args& a);
void xc2c_mgga(xc2c_args& a);

} // namespace qx

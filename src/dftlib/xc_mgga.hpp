#pragma once
// Per-point meta-GGA exchange and correlation kernels: SCAN, TPSS (with the three TPSS correlation terms),
// revTPSS, mPW exchange and B95 correlation.
//
// Convention (differences per family are stated with its declarations): every argument by reference; a
// real factor f (or w) first, then the density variables, then the outputs, derivatives from the highest
// order down and the energy last. Derivative outputs run over rho, sigma (g), tau: alpha before beta,
// g_aa, g_ab, g_bb. tau_s = 1/2 sum_i |grad psi_is|^2. Outputs are added to, times f, never assigned.
// Closed-shell forms (_r) take the values of one spin channel. Exchange kernels return one channel's share
// 1/2 e_x(2 rho_s, 4 g_ss, 2 tau_s); a spin-polarised caller calls them once per channel. Correlation
// kernels return the energy density of the whole point. The kernels check nothing: the callers floor
// densities, kinetic energy densities (and the exchange gradients) at 1e-16.
#include "dftlib/xc_gen_ctpss.hpp"
#include "dftlib/xc_gen_fpbe.hpp"
#include "dftlib/xc_gen_xtpss.hpp"

namespace qx {

// ---- SCAN exchange ----------------------------------------------------------------------------------------
void xscan_r0(const double& f, const double& rhos, const double& gss, const double& taus, double& e);
void xscan_r1(const double& f, const double& rhos, const double& gss, const double& taus, double& v_rho,
              double& v_gss, double& v_tau, double& e);
// Both channels from gradient magnitudes |grad rho_s| (gn is not read); every output assigned:
// e = 1/2 (e_a + e_b) and the derivatives of e by rho_s, |grad rho_s|, tau_s.
void vscanx(const double& rhoa, const double& rhob, const double& ga, const double& gb, const double& gn,
            const double& taua, const double& taub, double& e, double& v_ra, double& v_ga, double& v_rb,
            double& v_gb, double& v_taua, double& v_taub);
// SCAN-type enhancement factor F_x(s^2, alpha) with adjustable interpolation (c1, c2, d) and bound k1,
// its two partials and three curvature terms; all assigned.
void metaggafx(const double& c1, const double& c2, const double& d, const double& k1, const double& s2,
               const double& alpha, double& fx, double& fx_s, double& fx_a, double& x1, double& x2,
               double& x3);

// ---- SCAN correlation (f is not read; callers pass 1) -----------------------------------------------------
// Derivatives by g_aa and g_bb are both D = d(n eps)/d|grad n|^2, by g_ab 2D; the two tau derivatives equal.
void cscan_r0(const double& f, const double& rhos, const double& gss, const double& taus, double& e);
void cscan_r1(const double& f, const double& rhos, const double& gss, const double& taus, double& v_rho,
              double& v_gaa, double& v_gab, double& v_tau, double& e);
void cscan_u0(const double& f, const double& rhoa, const double& rhob, const double& gaa, const double& gab,
              const double& gbb, const double& taua, const double& taub, double& e);
void cscan_u1(const double& f, const double& rhoa, const double& rhob, const double& gaa, const double& gab,
              const double& gbb, const double& taua, const double& taub, double& v_ra, double& v_rb,
              double& v_gaa, double& v_gab, double& v_gbb, double& v_taua, double& v_taub, double& e);
// Potential-on-points forms from gradient magnitudes (ga = |grad rho_a|, gb, gn = |grad n|), all assigned;
// the gradient derivatives hold the angle between the two spin gradients.
void vscanc(const double& rhoa, const double& rhob, const double& ga, const double& gb, const double& gn,
            const double& taua, const double& taub, double& e, double& v_ra, double& v_ga, double& v_rb,
            double& v_gb, double& v_taua, double& v_taub);
void vmetaggac(const double& c1, const double& c2, const double& d, const double& rhoa, const double& rhob,
               const double& ga, const double& gb, const double& gn, const double& taua, const double& taub,
               double& e, double& v_ra, double& v_ga, double& v_rb, double& v_gb, double& v_taua,
               double& v_taub);
// The alpha = 0 and alpha = 1 limits per particle with derivatives by rho_a, rho_b, |grad rho_a|, |grad
// rho_b|.
void corgga_0(const double& rhoa, const double& rhob, const double& ga, const double& gb, const double& gn,
              double& eps, double& d_ra, double& d_rb, double& d_ga, double& d_gb);
void corgga_1(const double& rhoa, const double& rhob, const double& ga, const double& gb, const double& gn,
              double& eps, double& d_ra, double& d_rb, double& d_ga, double& d_gb);
// PW92 local correlation with its spin potentials and, when gradient is set, the PBE gradient term H with
// the rs-dependent beta held at the point, n dH/drho_s (dvup, dvdn) and n dH/d|grad n| (dhg).
void corpbe_revtpss(const double& rs, const double& zeta, double& eps, double& vup, double& vdn,
                    const double& phi, const double& ks, const double& t, double& h, double& dvup,
                    double& dvdn, double& dhg, const bool& gradient);
// PW92 interpolation G(rs) and dG/drs from sqrt(rs).
void gcor2(const double& a, const double& a1, const double& b1, const double& b2, const double& b3,
           const double& b4, const double& rtrs, double& gg, double& ggrs);

// ---- TPSS correlation entry points: choose the term of the per-spin maximum and call it ----------------
// (ctpss_u0 ... ctpss_r3 and the terms ctpss{a,b,c}_* are declared in xc_gen_ctpss.hpp, the single-spin PBE
// correlation fpbe_r0 ... fpbe_r3 in xc_gen_fpbe.hpp, TPSS exchange xtpss_r0 ... xtpss_r3 in
// xc_gen_xtpss.hpp.)

// ---- revTPSS: variant 1 TPSS, 2 revTPSS, 3 BLOC exchange with TPSSloc correlation -----------------------
// These ASSIGN their outputs, energy first. Exchange: e := w E_x(2 rho_s, 4 g_ss, 2 tau_s), the
// derivatives those of w E_x / 2 by the channel's variables. Correlation: spin-polarised form only.
void revtpssx(const int& variant, const double& w, const double& rhos, const double& gss, const double& taus,
              double& e, double& d_r, double& d_g, double& d_t);
void revtpssc(const int& variant, const double& w, const double& rhoa, const double& rhob, const double& gaa,
              const double& gab, const double& gbb, const double& taua, const double& taub, double& e,
              double& d_ra, double& d_rb, double& d_gaa, double& d_gab, double& d_gbb, double& d_taua,
              double& d_taub);
// Revised PBE correlation per particle (all assigned); d_z := 0.
void cgga_u1(const int& variant, const double& n, const double& zeta, const double& gamma, const double& z,
             double& eps, double& d_ra, double& d_rb, double& d_gaa, double& d_gbb, double& d_gab,
             double& d_z);
void cggaspin_u1(const int& variant, const double& rhos, const double& gss, const double& z, double& eps,
                 double& d_r, double& d_g, double& d_z);

// ---- mPW exchange of one spin channel (parameters b, c, d after the outputs) ------------------------------
void mpwx_r0(const double& f, const double& rhos, const double& gss, double& e, const double& b,
             const double& c, const double& d);
void mpwx_r1(const double& f, const double& rhos, const double& gss, double& e, double& v_rho, double& v_gss,
             const double& b, const double& c, const double& d);

// ---- B95 correlation: opposite-spin and same-spin weights; note the two argument orders
// --------------------
void b95_u0(const double& fopp, const double& fss, const double& rhoa, const double& gaa, const double& rhob,
            const double& gbb, const double& taua, const double& taub, double& e, const double& css,
            const double& copp);
void b95_u1(const double& fopp, const double& fss, const double& rhoa, const double& rhob, const double& gaa,
            const double& gbb, const double& taua, const double& taub, double& v_ra, double& v_rb,
            double& v_gaa, double& v_gbb, double& v_taua, double& v_taub, double& e, const double& css,
            const double& copp);

} // namespace qx

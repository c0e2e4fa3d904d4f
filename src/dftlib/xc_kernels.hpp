#pragma once
// Per-point LDA and GGA exchange and correlation kernels.
//
// Convention shared by every kernel but the B97 routines: the weight w comes first, then any fixed
// parameters of the functional, then the density variables of the point, then the outputs. Each output
// gains w times its term (never overwritten), so several kernels can add into the same slots. Outputs run
// from the highest derivative order down to the energy density E, which is last. Derivatives are taken with
// respect to the spin variables rho_a, rho_b, g_aa, g_ab, g_bb (ra, rb, gaa, gab, gbb in the output names):
//   first order  ra, rb, gaa, gab, gbb;
//   second order the density pairs (ra ra, ra rb, rb rb), then ra with gaa, gab, gbb, then rb with them,
//                then the six pairs of gradient invariants;
//   third order  every triple with repetition in lexicographic order of that list.
// Closed-shell forms (_r) drop each entry whose mirror image (a and b exchanged) stands earlier; their
// values are those of the open-shell (_u) form at zeta = 0, g_aa = g_ab = g_bb = g/4.
//
// Exchange kernels handle one spin channel (rhos, its radius rss = (4 pi/3 rhos)^(-1/3) and its reduced
// gradient ss = 0.260530880598924 rss |grad rhos| / rhos); their derivatives are with respect to rhos and
// g_ss (outputs d_r, d_g, ...). A closed-shell caller passes rhos = rho/2 and doubles the energy.
//
// The kernels check nothing: densities and radii must be positive, and the callers floor them. They use
// their inputs as given and never recompute one from another (rho from x, say).
#include "dftlib/xc_gen_clyp.hpp"
#include "dftlib/xc_gen_cp86.hpp"
#include "dftlib/xc_gen_cpbe.hpp"
#include "dftlib/xc_gen_cpbesol.hpp"
#include "dftlib/xc_gen_cpwlda.hpp"
#include "dftlib/xc_gen_cvwn.hpp"
#include "dftlib/xc_gen_gauvwn.hpp"
#include "dftlib/xc_gen_xbecke.hpp"
#include "dftlib/xc_gen_xhsepbe.hpp"
#include "dftlib/xc_gen_xpbe.hpp"
#include "dftlib/xc_gen_xpbesol.hpp"

#include <cstdint>

namespace qx {

// Slater exchange of one spin channel, E = -c0 rhos / rss.
void xds_r0(const double& w, const double& rhos, const double& rss, double& e);
void xds_r1(const double& w, const double& rhos, const double& rss, double& d_r, double& e);
void xds_r2(const double& w, const double& rhos, const double& rss, double& d_r_r, double& d_r, double& e);
void xds_r3(const double& w, const double& rhos, const double& rss, double& d_r_r_r, double& d_r_r,
            double& d_r, double& e);

// Whole B97-type exchange-correlation functionals (B97-D and B97-3c parameters). Unlike the kernels they
// take separate exchange and correlation weights and set their outputs. Below rho_a + rho_b = 1e-12 every
// output is zero; when rho_b <= 1e-60 the caller's rho_b and g_bb are replaced by 1e-12 and the results
// are those of that point. g_ab is not read and its derivative is zero.
void b97(const double& wx, const double& wc, const double& rhoa, double& rhob, const double& gaa, double& gbb,
         const double& gab, double& e, double& d_ra, double& d_rb, double& d_gaa, double& d_gbb,
         double& d_gab, double& ex, double& ec);
void b97_3c(const double& wx, const double& wc, const double& rhoa, double& rhob, const double& gaa,
            double& gbb, const double& gab, double& e, double& d_ra, double& d_rb, double& d_gaa,
            double& d_gbb, double& d_gab, double& ex, double& ec);

// Building blocks of the B97 routines; all outputs are set.
// PW92 correlation of the B97 functionals split into same-spin (each channel as a fully polarised gas of
// its own density) and opposite-spin parts.
void ldapwneu(const double& rhoa, const double& rhob, double& ecaa, double& ecbb, double& ecab,
              double& d_ecaa_ra, double& d_ecbb_rb, double& d_ecab_ra, double& d_ecab_rb);
// Enhancement factor g(u) = sum c_i u^i, u = kappa chi^2/(1 + kappa chi^2), chi^2 = g_ss / rhos^(8/3) of one
// channel; n is the highest power (g = c0 for n < 1).
void gaaneu(const std::int64_t& n, const double& rhos, const double& gss, const double& kappa,
            const double* c, double& g, double& d_rho, double& d_gss);
// The same with chi^2 the mean of the two channels' chi^2 (opposite-spin pair).
void gabneu(const std::int64_t& n, const double& rhoa, const double& rhob, const double& gaa,
            const double& gbb, const double& kappa, const double* c, double& g, double& d_ra, double& d_rb,
            double& d_gaa, double& d_gbb);

} // namespace qx

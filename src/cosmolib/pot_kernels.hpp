#pragma once
// Potentials of one density-weighted primitive Gaussian pair at many points at once: the block of the
// pair is turned once per call into coefficients of monomials about the product centre P (the traf_*
// routines), those into Hermite coefficients, and per point only the Boys values and the Hermite Coulomb
// integrals R_tuv(P - Q) are formed and contracted. Every kernel only adds to phi.
//
// Points are (3, n) column-major, bohr. w carries everything that does not depend on the point (sign of
// the electron, 2 pi / p, contraction coefficients, Gaussian product factor, pair weights). Components of
// a shell are in the system's Cartesian order (utilmod/monom.hpp); monomial coefficients are indexed from
// 0 in the monomial-list order of degrees 0, 1, ... (84 positions up to degree 6).
#include <cstdint>
#include <vector>

namespace qx::cosmo {

// Boys-function thresholds above which the asymptotic forms are used.
inline constexpr double pot_pe_threshold = 36.0, pot_de_threshold = 39.0;

// F0 (and F1) as the s-s and p-s kernels evaluate them: degree-9 fits in T on fixed intervals (about
// 4e-15 absolute), the asymptotic forms above T = 32 (33).
double pot_boys_f0(double t);
void pot_boys_f01(double t, double& f0, double& f1);

// s-s: phi += block * w * F0(p |Q - P|^2).
void pot_s(const double* points, double* phi, double p, double px, double py, double pz, double w, double block,
           std::int64_t n);
// p-s (p first): phi += w (F0 PA.c + F1 (Q - P).c), c the three block values.
void pot_p(const double* points, double* phi, double p, double px, double py, double pz, double pax, double pay,
           double paz, double w, const double* block, std::int64_t n);
// A p, d or f shell with itself: block is the packed lower triangle by rows (6, 21 or 55 values), each
// packed element counted once.
void pot_pe(const double* points, double* phi, double h, double p, double px, double py, double pz, double w,
            const double* block, std::int64_t n);
void pot_de(const double* points, double* phi, double h, double p, double px, double py, double pz, double w,
            const double* block, std::int64_t n);
void pot_fe(const double* points, double* phi, double p, double h, double px, double py, double pz, double w,
            const double* block, std::int64_t n);
// p-p (lap1 2, block 3 x 3 with the second shell fastest) or d-s (lap1 3, six values).
void pot_ppds(const double* points, double* phi, double h, double p, double px, double py, double pz, double pax,
              double pay, double paz, double pbx, double pby, double pbz, double w, const double* block,
              std::int64_t n, std::int64_t lap1);
// d-p, d-d, f-s, f-p, f-d, f-f: block n_a x n_b, layout 1 second shell fastest (d-p, f-p, f-d may give
// the other order with any other layout value); any other pair adds nothing.
void pot_ll(const double* points, double* phi, double p, double h, double px, double py, double pz, double pax,
            double pay, double paz, double pbx, double pby, double pbz, double w, const double* block,
            std::int64_t n, std::int64_t layout, std::int64_t lap1, std::int64_t lbp1);

// Monomial coefficients about P of a block: coefficients out gets 20, 35, 20, 35, 56 or 84 values.
void traf_dp(double pax, double pay, double paz, double pbx, double pby, double pbz, const double* block,
             double* coef, std::int64_t layout);
void traf_fp(double pax, double pay, double paz, double pbx, double pby, double pbz, const double* block,
             double* coef, std::int64_t layout);
void traf_fd(double pax, double pay, double paz, double pbx, double pby, double pbz, const double* block,
             double* coef, std::int64_t layout);
void traf_dd(double pax, double pay, double paz, double pbx, double pby, double pbz, const double* block,
             double* coef);
void traf_ff(double pax, double pay, double paz, double pbx, double pby, double pbz, const double* block,
             double* coef);
void traf_fs(double pax, double pay, double paz, const double* block, double* coef);

// The rule all traf_* follow, for any la, lb: block element (mu, nu) of the la x lb block (second
// fastest when second_fastest) expanded binomially about P; coef gets the monomials of degrees
// 0 .. la + lb (it is cleared first).
void traf_general(int la, int lb, const double pa[3], const double pb[3], const double* block, bool second_fastest,
                  double* coef);

// Number of monomials of degrees 0 .. l.
inline constexpr std::int64_t nmonomials(std::int64_t l) {
    return (l + 1) * (l + 2) * (l + 3) / 6;
}

// Adds w * sum_m coef[m] V_m(Q) at each point, V_m the potential of monomial m about P divided by 2 pi / p
// (degrees 0 .. L), with the Boys values asymptotic above threshold.
void add_monomial_potential(const double* points, double* phi, std::int64_t n, double p, const double pc[3], int L,
                            const double* coef, double w, double threshold);

// The same for ncol coefficient sets (stride nmonomials(L)) at once, set c adding into phi + c * ldphi:
// the Boys values and Hermite integrals of a point serve every set.
void add_monomial_potential_columns(const double* points, double* phi, std::int64_t ldphi, std::int64_t n, double p,
                                    const double pc[3], int L, const double* coef, std::int64_t ncol, double w,
                                    double threshold);

// Monomial coefficients (degrees 0 .. 2l, only degree 2l non-zero) of the packed lower triangle by rows
// of a shell with itself.
void same_shell_monomials(int l, const double* block, double* coef);

// The adjoint of add_monomial_potential: g[m] += sum_k q_k V_m(Q_k) for the monomials of degrees 0 .. L,
// points as (x, y, z, q) rows (stride 4).
void monomial_potential_sums(const double* charges, std::int64_t n, double p, const double pc[3], int L, double* g);

// The adjoint of traf_general: block[e] += sum_m T(e, m) g[m] (second shell fastest).
void traf_general_adjoint(int la, int lb, const double pa[3], const double pb[3], const double* g, double* block);

// Exponent triple of monomial position m (from 0) and the position of a triple.
struct monomial_table {
    std::vector<int> ex, ey, ez;
    int lmax = -1;
    int side = 0;
    std::vector<int> lookup; // (a, b, c) -> position, cube of side lmax + 1
    int pos(int a, int b, int c) const { return lookup[std::size_t(a + side * (b + side * c))]; }
};
const monomial_table& monomials(int lmax);

} // namespace qx::cosmo

#pragma once
// Second-order trust-region localisation: macro iterations with a trust radius, Davidson micro-iterations
// for the level-shifted Newton step, and a line search along exp(K). The functional is any object of
// trm_functional; the population functional (pm_local.hpp) and the orbital-moment functional
// (om_local.hpp) are the two that the driver builds by method.
//
// Rotations: orbitals C become C exp(K), K antisymmetric nmo x nmo (column-major). The gradient G and the
// diagonal Hessian H hold, in element (k, l), k < l, the first and second derivative of the functional
// with respect to K(k, l) when K(l, k) = -K(k, l) moves with it; G is stored antisymmetric, H symmetric,
// and a Hessian product HK has the same antisymmetric layout. Inner products over these matrices are the
// sums of all element products, twice the sums over the independent pairs, which only rescales the metric.
#include <cstdint>
#include <iosfwd>
#include <vector>

#include "utilib/timex.hpp"

namespace qx {

// Options of the trust-region localiser.
struct trmopt {
    std::int64_t method = -1; // 0 Foster-Boys moments, 1 Mulliken populations, 2 orthonormal populations,
                              // 3 (refused), 4 fourth moments after a Foster-Boys pass
    std::int64_t exp = 0;     // exponent of the functional (at least 1)
    std::int64_t iprint = 0;  // above 0 the iteration table, above 1 the micro-iteration and search lines
    double thrloc = 1.0e-8;   // convergence threshold of the final pass
    bool trust_region = false; // intrinsic bond orbitals: use this solver instead of the Jacobi sweeps
    std::int64_t maxmac = 200, maxmic = 30;
    double thrmic_big = 0.05, thrmic_small = 0.015;
    double trstrad_min = 1.0e-12, trstrad_max = 2.0;
    std::int64_t ioptlinesrch = 1;
    // each parallel section takes only the cores that are free (off: always the full team, for tests that
    // compare thread counts)
    bool free_cores_only = true;
};

// One localisation functional over the orbitals it holds. eval/trial/deriv/lintra follow the calling
// order of the solver: eval (or an accepted trial) sets the point at which deriv and lintra work.
class trm_functional {
public:
    virtual ~trm_functional() = default;
    // Variant code and exponent of the next pass.
    virtual void set_pass(std::int64_t iopt, std::int64_t p) = 0;
    // Screening threshold of small contributions (populations); 0 keeps everything.
    virtual void set_screening(double thr) { (void)thr; }
    // Value at the current orbitals; lorb receives the per-orbital parts.
    virtual double eval(std::vector<double>& lorb) = 0;
    // Value at the current orbitals rotated by r (nmo x nmo orthogonal); the current point is kept.
    virtual double trial(const std::vector<double>& r, std::vector<double>& lorb) = 0;
    // The orbitals of the last trial become the current orbitals.
    virtual void accept() = 0;
    // The end of a line search that accepted at least one trial (reports of the functional on out).
    virtual void search_accepted(std::ostream& out) { (void)out; }
    virtual void deriv(std::vector<double>& g, std::vector<double>& h) = 0;
    virtual void lintra(const std::vector<double>& k, std::vector<double>& hk) = 0;
};

// x^n for n >= 0 by repeated products (x^0 = 1), the powers of charges and moments.
inline double int_power(double x, std::int64_t n) {
    double r = 1.0;
    for (std::int64_t k = 0; k < n; ++k)
        r *= x;
    return r;
}

// ---- derivatives of functionals of rotated diagonal elements ----
// Both functionals are sums over orbitals of functions of x_i = (exp(-K) M exp(K))_ii for a few symmetric
// matrices M (one per atom, or one per moment operator). For one such matrix with first derivatives d_i of
// the functional with respect to x_i (the moment functional sums these over its operators; the population
// functional forms the same sums over all atoms at once from their stacked coefficient rows):
// g(k,l) += 2 m(k,l) (d_l - d_k)
void diag_gradient(std::int64_t n, const double* m, const double* d, double* g);
// h(k,l) += 2 (d_k - d_l)(m(l,l) - m(k,k)), the first-derivative part of the pair second derivative
void diag_pair_curvature(std::int64_t n, const double* m, const double* d, double* h);
// a(l,k) = -a(k,l) for k < l and a zero diagonal: the exact antisymmetric form of a product built
// in both triangles.
void mirror_upper(std::int64_t n, double* a);

// ---- the solver ----
struct trm_result {
    bool conv = false;
    std::int64_t nmic = 0; // micro-iterations of all Davidson solves
    std::int64_t nmac = 0; // macro iterations of all passes
    double value = 0.0;    // functional at the end (of the last pass's exponent)
};

// Line search along k: applies exp(k) and its multiples while the value falls. l: value before (in) and at
// the accepted point (out); u (nmo x nmo) collects the accepted rotations when do_trafo. Returns whether a
// trial was accepted; step receives the length of the accepted step. With a timer record the search's time
// goes to its timer "trmlns" (and, with the record's print switch, as a "trmlsrch" line to out).
bool trmloc_linesrch(std::int64_t ioptlinesrch, trm_functional& f, std::vector<double>& u, bool do_trafo, double& l,
                     std::vector<double>& lorb, const std::vector<double>& k, double& step, double fnorm,
                     std::int64_t nmo, std::int64_t iprint, std::ostream& out,
                     time_profile::profile* timer = nullptr);

// The driver: localises the nmo columns of c (nbf x nmo). ops: operator matrices nbf x nbf (method 1: the
// overlap first; methods 0 and 4: the moment operators). iatbf: atom (from 1) of every basis function,
// not decreasing for the population methods. u receives the rotation when do_trafo. timer: the caller's
// timer record, which receives the timers "trmlocal" (the driver's own time, without that of the timers
// below it), "trmlns" (line searches) and "trmdav" (micro-iterations); with its print switch on, every
// line search and micro-iteration run prints its time ("trmlsrch", "trmdavid") on out.
trm_result trmlocal(std::vector<double>& c, std::vector<double>& u, bool do_trafo, std::int64_t nbf, std::int64_t nmo,
                    const std::vector<std::vector<double>>& ops, const trmopt& opt,
                    const std::vector<std::int64_t>& iatbf, std::ostream& out,
                    time_profile::profile* timer = nullptr);

// The passes of the driver on a functional already built (what trmlocal does after the set-up): family 1
// population, 2 moments; fnorm and the table columns follow the method.
trm_result trm_passes(trm_functional& f, std::int64_t family, std::vector<double>& u, bool do_trafo, std::int64_t nmo,
                      const trmopt& opt, std::ostream& out, time_profile::profile* timer = nullptr);

} // namespace qx

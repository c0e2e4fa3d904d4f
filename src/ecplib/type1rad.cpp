/*
 * Computes tables of radial integrals over a power of r, a Gaussian and one Bessel function, and
 * sums them over the primitives of a core potential. type1rad screens each primitive, has
 * recurmdp_kwx fill a scratch table and adds that table to the result with the primitive's weight.
 * recurmdp_kwx takes a few starting values from qcomp_kwx and reaches the rest by recursion. The
 * integrals leave out a factor exp(t), so the prefactor formed by the caller has to carry it.
 */
#include <cmath>
#include <cstring>
#include <numbers>

#include "ecplib/ecp_integrals.hpp"
#include "ecplib/kwx_ecptab.hpp"
#include "utilib/quit.hpp"

namespace qx {

namespace {
// The root of pi/2, not half the root of pi.
constexpr double sqrt_pi_half = 1.2533141373155003;
// A series that has not met its tolerance after this many terms carries a NaN or infinity;
// stopping beats looping for ever.
constexpr int series_cap = 100000;

// Smallest t at which the asymptotic series takes over. n indexes the table, so it must not be
// negative; from 8 on the limit stays at 15.
double theta(std::int64_t n) {
    static const double th[8] = {31, 28, 25, 23, 22, 20, 19, 18};
    return n < 8 ? th[n] : 15.0;
}
} // namespace

double qcomp_kwx(std::int64_t n, std::int64_t l, double alpha, double kappa, double t) {
    const ecp_angtab_t& tab = ecp_angtab;
    double c0 = tab.dfac[n + l + 1] * tab.rdfac[2 * l + 3] * std::pow(2.0 * alpha, -0.5 * static_cast<double>(n + l + 1));
    if (l != 0) c0 *= std::pow(kappa, static_cast<double>(l));
    const bool even = (n + l) % 2 == 0;
    if (even) c0 *= sqrt_pi_half;
    // For n - l even and positive the series has a factor that reaches zero, so the sum is finite
    // for any t. With n = 4 and l = 0 it is 1 + 2t/3.
    if (even && n > l) {
        double tj = 1.0, s = 1.0;
        for (std::int64_t j = 1; j <= (n - l) / 2 - 1; ++j) {
            tj = tj * static_cast<double>(n - l - 2 * j) * t / (static_cast<double>(2 * l + 1 + 2 * j) * j);
            s += tj;
        }
        return c0 * s;
    }
    // The terms of this series are positive, so nothing cancels. The exp(-t) gives the sum the
    // same scaling as the other two branches.
    if (t < theta(n)) {
        double sj = 1.0, s = 1.0;
        for (std::int64_t j = 1;; ++j) {
            sj = sj * t * static_cast<double>(n + l - 1 + 2 * j) / (static_cast<double>(2 * l + 1 + 2 * j) * j);
            s += sj;
            if (sj / s <= 1e-14) break;
            if (j > series_cap) quit("qcomp_kwx: radial series does not converge");
        }
        return std::exp(-t) * c0 * s;
    }
    double uj = 1.0, s = 1.0;
    for (std::int64_t j = 1;; ++j) {
        uj = uj * static_cast<double>(l - n + 2 * j) * static_cast<double>(2 * j - 1 - n - l) / (4.0 * j * t);
        // For n + l odd the sum ends by itself at j = (n + l + 1)/2. With n = 1 and l = 0 that is
        // the first term, which leaves s = 1.
        if (uj == 0.0) break;
        s += uj;
        if (std::fabs(uj / s) < 1e-10) break;
        if (j > series_cap) quit("qcomp_kwx: radial series does not converge");
    }
    return sqrt_pi_half * std::pow(2.0 * alpha, 0.5 - static_cast<double>(n)) *
           std::pow(kappa, static_cast<double>(n - 2)) * s;
}

void recurmdp_kwx(std::int64_t nk, std::int64_t nmax, double* qa, std::int64_t ldq, double alpha, double kappa,
                  double t) {
    // Q(i, j) is one-based and holds power nk + i - 1 at order j - 1.
    auto Q = [qa, ldq](std::int64_t i, std::int64_t j) -> double& { return qa[(i - 1) + ldq * (j - 1)]; };
    auto q = [&](std::int64_t n, std::int64_t l) { return qcomp_kwx(n, l, alpha, kappa, t); };
    const double a2 = 2.0 * alpha;
    // Without kappa just order 0 survives, and the recursions below divide by kappa, so column 1
    // alone is written.
    if (kappa == 0.0) {
        // Gaussian moments: M(n + 2) = (n + 1)/(2α) M(n)
        double m = (nk % 2 != 0) ? 1.0 / a2 : 0.5 * std::sqrt(std::numbers::pi / alpha);
        for (std::int64_t n = nk % 2; n < nk; n += 2) m *= static_cast<double>(n + 1) / a2;
        for (std::int64_t i = 1; i <= nmax; i += 2) {
            Q(i, 1) = m;
            m *= static_cast<double>(nk + i) / a2;
        }
        return;
    }
    if (nmax == 1) {
        Q(1, 1) = q(nk, 0);
        return;
    }
    if (nmax == 2) {
        Q(2, 2) = q(nk + 1, 1);
        Q(1, 1) = q(nk, 0);
        return;
    }
    std::int64_t nb;
    if (nk % 2 != 0) {
        nb = 1;
        // Upwards, the a2/kappa term grows as kappa shrinks and the difference loses digits. Small
        // t therefore starts from the two highest orders and runs down.
        if (t > 3.0) {
            Q(1, 1) = q(1, 0);
            Q(2, 2) = q(2, 1);
            for (std::int64_t m = 3; m <= nmax; ++m)
                Q(m, m) = (2.0 * (m - 2) * Q(m - 2, m - 2) + (kappa - (2 * m - 3) * a2 / kappa) * Q(m - 1, m - 1)) / a2;
        } else {
            Q(nmax, nmax) = q(nmax, nmax - 1);
            Q(nmax - 1, nmax - 1) = q(nmax - 1, nmax - 2);
            for (std::int64_t m = nmax; m >= 3; --m)
                Q(m - 2, m - 2) = (a2 * Q(m, m) - (kappa - (2 * m - 3) * a2 / kappa) * Q(m - 1, m - 1)) / (2.0 * (m - 2));
        }
    } else if (nk >= 2) {
        nb = 2;
        Q(1, 1) = q(2, 0);
        // At power l + 2 the series is the single term 1, so neighbouring orders differ by the
        // plain ratio kappa/(2 alpha).
        for (std::int64_t m = 2; m <= nmax; ++m) Q(m, m) = (kappa / a2) * Q(m - 1, m - 1);
    } else {
        nb = 0;
        Q(3, 1) = q(2, 0);
        for (std::int64_t m = 2; m <= nmax - 2; ++m) Q(m + 2, m) = (kappa / a2) * Q(m + 1, m - 1);
        if (t > 3.0) {
            Q(1, 1) = q(0, 0);
            for (std::int64_t m = 1; m <= nmax - 2; ++m)
                Q(m + 1, m + 1) = (a2 * Q(m + 2, m) - (2 * m - 1) * Q(m, m)) / kappa;
            // The step used in the loop would need row nmax + 1. The ratio of the band above
            // replaces that entry by kappa/a2 times Q(nmax, nmax - 2).
            Q(nmax, nmax) = Q(nmax, nmax - 2) - (2 * nmax - 3) * Q(nmax - 1, nmax - 1) / kappa;
        } else {
            Q(nmax, nmax) = q(nmax - 1, nmax - 1);
            Q(nmax - 1, nmax - 1) = kappa * (Q(nmax, nmax - 2) - Q(nmax, nmax)) / (2 * nmax - 3);
            for (std::int64_t m = nmax - 2; m >= 1; --m)
                Q(m, m) = (a2 * Q(m + 2, m) - kappa * Q(m + 1, m + 1)) / (2 * m - 1);
        }
    }
    // Raise the power of the diagonal from nb to nk, two at a time.
    for (std::int64_t pass = 0; pass < (nk - nb) / 2; ++pass) {
        const std::int64_t nbase = nb + 2 * pass;
        // m must ascend, because Q(m + 1, m + 1) has to hold its old power when it is read. Going
        // from nb = 1 to nk = 5 takes two passes.
        for (std::int64_t m = 1; m <= nmax - 1; ++m) {
            const std::int64_t N = nbase + m - 1, L = m - 1;
            Q(m, m) = (static_cast<double>(N + L + 1) * Q(m, m) + kappa * Q(m + 1, m + 1)) / a2;
        }
        const std::int64_t N = nbase + nmax - 1, L = nmax - 1;
        // There is no higher order to draw on here, so this form uses the order below, which must
        // already be raised; hence its place after the loop.
        Q(nmax, nmax) = (static_cast<double>(N - L) * Q(nmax, nmax) + kappa * Q(nmax - 1, nmax - 1)) / a2;
    }
    // Bands below the diagonal.
    for (std::int64_t d = (nk == 0 ? 4 : 2); d < nmax; d += 2) {
        // Both source entries lie on band d - 2, so the bands have to be built in ascending d. For
        // nk = 0 band 2 already stands.
        for (std::int64_t j = 1; j + d <= nmax; ++j) {
            const std::int64_t i = j + d - 2;
            Q(j + d, j) = (static_cast<double>(i + j + nk - 1) * Q(i, j) + kappa * Q(i + 1, j + 1)) / a2;
        }
    }
}

bool type1rad(std::int64_t first, std::int64_t last, std::int64_t nmax, std::int64_t nlam, std::int64_t ldq,
              double p, double muab2, double ppc2, double p2pc2, double coef, double eps, const std::int64_t* tpow,
              const double* tcoef, const double* texp, double* q, double* res, double kappa) {
    bool nonzero = false;
    for (std::int64_t k = first; k <= last; ++k) {
        const double zeta = texp[k - 1];
        const double alpha = p + zeta;
        const double u = coef * tcoef[k - 1] * std::exp(-(zeta * ppc2 / alpha + muab2));
        if (std::fabs(u) <= eps) continue;
        const double t = p2pc2 / alpha;
        // Clearing waits for the first primitive that passes the screen. If none does, res keeps
        // its old contents and the false return says so.
        if (!nonzero) {
            std::memset(res, 0, sizeof(double) * nlam * ldq);
            nonzero = true;
        }
        recurmdp_kwx(tpow[k - 1], nmax, q, ldq, alpha, kappa, t);
        for (std::int64_t j = 1; j <= nlam; ++j)
            for (std::int64_t i = j; i <= nmax; i += 2) res[(i - 1) + ldq * (j - 1)] += u * q[(i - 1) + ldq * (j - 1)];
    }
    return nonzero;
}

} // namespace qx

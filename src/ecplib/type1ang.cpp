/*
 * Computes the angular part of integrals over pairs of Cartesian shells and contracts it with
 * radial integrals. For each function pair, the shifted monomials are expanded per axis into
 * powers about a common centre, the powers are combined with harmonic values into a table over
 * total power and λ, and that table is summed against the radial one. The angular table must be
 * filled beforehand, and the scratch arrays are overwritten for every pair.
 */
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "ecplib/ecp_integrals.hpp"
#include "ecplib/kwx_ecptab.hpp"

namespace qx {

// With fa and fb holding ascending powers of A and B, r[m] becomes the coefficient of x^m in
// (x+A)^(na-1) (x+B)^(nb-1). For na = nb = 2 this gives AB, A+B, 1.
void facab(std::int64_t na, std::int64_t nb, const double* fa, const double* fb, double* r) {
    const ecp_angtab_t& t = ecp_angtab;
    for (std::int64_t i = 0; i < na + nb - 1; ++i) r[i] = 0.0;
    for (std::int64_t i = 0; i < na; ++i) {
        const double ai = t.bc(na - 1, i) * fa[na - i - 1];
        if (ai == 0.0) continue;
        for (std::int64_t k = 0; k < nb; ++k) r[i + k] += ai * t.bc(nb - 1, k) * fb[nb - k - 1];
    }
}

void ang1(std::int64_t nx, std::int64_t ny, std::int64_t nz, std::int64_t nlam, const double* x, const double* y,
          const double* z, const double* ylm, double* r, std::int64_t ldres) {
    const ecp_angtab_t& t = ecp_angtab;
    if (ldres * nlam > 0) std::memset(r, 0, sizeof(double) * ldres * nlam);
    for (std::int64_t i = 1; i <= nx; ++i) {
        if (x[i - 1] == 0.0) continue;
        for (std::int64_t j = 1; j <= ny; ++j) {
            if (y[j - 1] == 0.0) continue;
            const double xy = x[i - 1] * y[j - 1];
            for (std::int64_t k = 1; k <= nz; ++k) {
                if (z[k - 1] == 0.0) continue;
                const double xyz = xy * z[k - 1];
                const std::int64_t n = i + j + k - 3;
                const std::int64_t code = 4 * ((i - 1) % 2 == 0) + 2 * ((j - 1) % 2 == 0) + ((k - 1) % 2 == 0);
                const std::int64_t lmx = std::min(nlam - 1, n);
                // A monomial of degree n has no overlap on the sphere with harmonics of λ > n or
                // of the other parity, so those elements of r stay zero.
                for (std::int64_t lam = n % 2; lam <= lmx; lam += 2) {
                    double sum = 0.0;
                    for (std::int64_t mu = 1; mu <= 2 * lam + 1; ++mu) {
                        const std::int64_t h = lam * lam + mu;
                        // A differing parity code leaves an odd power in the product, whose sphere
                        // average vanishes. The double-factorial formula below holds for even
                        // powers only, so this test is also needed for correctness.
                        if (t.lmpar[h] != code) continue;
                        double avg = 0.0;
                        // Sphere average of x^a y^b z^c as (a-1)!!(b-1)!!(c-1)!!/(a+b+c+1)!!, with
                        // the table's shift by two absorbing the offsets. For x² alone, i = 3 and
                        // j = k = 1 give dfac[3] * rdfac[5] = 1/3.
                        for (std::int64_t s = t.lmfirst[h]; s <= t.lmlast[h]; ++s)
                            avg += t.termc[s] * t.dfac[i + t.termx[s]] * t.dfac[j + t.termy[s]] *
                                   t.dfac[k + t.termz[s]] * t.rdfac[i + j + k + t.termx[s] + t.termy[s] + t.termz[s]];
                        sum += ylm[h] * avg;
                    }
                    r[n + lam * ldres] += xyz * sum;
                }
            }
        }
    }
}

void type1ang(std::int64_t la, std::int64_t lb, std::int64_t nlam, std::int64_t ldpow, std::int64_t ldres,
              const double* ylm, const double* powa, const double* powb, double factor, const double* q1, double* fx,
              double* fy, double* fz, double* r, double* out) {
    const ecp_angtab_t& t = ecp_angtab;
    // Shells lie one after another in the Cartesian list, so p functions (la = 1) take elements
    // 2..4 and d functions 5..10.
    const std::int64_t ifa = la * (la + 1) * (la + 2) / 6 + 1, ila = (la + 1) * (la + 2) * (la + 3) / 6;
    const std::int64_t ifb = lb * (lb + 1) * (lb + 2) / 6 + 1, ilb = (lb + 1) * (lb + 2) * (lb + 3) / 6;
    const std::int64_t nb = ilb - ifb + 1;
    for (std::int64_t ia = ifa; ia <= ila; ++ia) {
        const std::int64_t ax = t.cartx[ia], ay = t.carty[ia], az = t.cartz[ia];
        for (std::int64_t ib = ifb; ib <= ilb; ++ib) {
            const std::int64_t bx = t.cartx[ib], by = t.carty[ib], bz = t.cartz[ib];
            facab(ax + 1, bx + 1, powa, powb, fx);
            facab(ay + 1, by + 1, powa + ldpow, powb + ldpow, fy);
            facab(az + 1, bz + 1, powa + 2 * ldpow, powb + 2 * ldpow, fz);
            ang1(ax + bx + 1, ay + by + 1, az + bz + 1, nlam, fx, fy, fz, ylm, r, ldres);
            double s = 0.0;
            for (std::int64_t lam = 0; lam <= nlam - 1; ++lam)
                for (std::int64_t n = lam; n <= la + lb; n += 2) s += r[n + lam * ldres] * factor * q1[n + lam * ldres];
            // Adds to the block, row function outer, so the caller must set out to a defined start
            // value.
            out[(ia - ifa) * nb + (ib - ifb)] += s;
        }
    }
}

} // namespace qx

/*
 * Fills the shared table of constants that the ECP angular sums read: Cartesian exponents,
 * binomials, double factorials, Bessel-series coefficients, real harmonics as polynomial terms,
 * and the spin-orbit list. The first fill routine builds each harmonic from exact integer products
 * and turns them into doubles only at the end. The second writes only the spin-orbit arrays and
 * uses nothing from the first, so their order is free, but each must have run before its part of
 * the table is read.
 */
#include "ecplib/kwx_ecptab.hpp"

#include <cmath>
#include <cstring>

#include "utilib/quit.hpp"
#include "utilmod/monom.hpp"

namespace qx {

ecp_angtab_t ecp_angtab{};

namespace {

// Exact integer arithmetic for the Legendre-type coefficients: the products reach about 1e22.
using i128 = __int128;

// Each division is exact, because after step i the product equals C(n-k+i, i): for C(5,2) it goes
// 4, then 4*5/2 = 10.
i128 ibinom(std::int64_t n, std::int64_t k) {
    if (k < 0 || k > n) return 0;
    i128 r = 1;
    for (std::int64_t i = 1; i <= k; ++i) r = r * (n - k + i) / i;
    return r;
}

i128 ifallfac(std::int64_t n, std::int64_t m) { // n!/(n-m)!
    i128 r = 1;
    for (std::int64_t i = 0; i < m; ++i) r *= (n - i);
    return r;
}

} // namespace

void kwx_ecptab() {
    using namespace ecp_dim;
    ecp_angtab_t& t = ecp_angtab;

    std::int64_t cx[nftmax], cy[nftmax], cz[nftmax];
    std::int64_t n = 0;
    monom(7, n, cx, cy, cz, nullptr, nftmax, 0, 0);
    if (n > nftmax) quit("NFTMAX");
    for (std::int64_t i = 0; i < n; ++i) {
        t.cartx[i + 1] = cx[i];
        t.carty[i + 1] = cy[i];
        t.cartz[i + 1] = cz[i];
    }

    // Pascal's triangle in packed rows, row r starting after r(r+1)/2 elements. C(4,2) lands in
    // element 13 as the sum of elements 9 and 10, 3 + 3.
    for (std::int64_t r = 0; r <= 14; ++r) {
        const std::int64_t o = r * (r + 1) / 2;
        t.binom[o + 1] = 1.0;
        t.binom[o + r + 1] = 1.0;
        const std::int64_t op = (r - 1) * r / 2;
        for (std::int64_t k = 1; k < r; ++k) t.binom[o + k + 1] = t.binom[op + k] + t.binom[op + k + 1];
    }

    // The index is shifted by two, dfac[n] = (n-2)!!, so that (-1)!! = 1 has a place at n = 1. For
    // example dfac[5] = 3 and dfac[7] = 15.
    t.dfac[1] = t.dfac[2] = 1.0;
    for (std::int64_t i = 1; i + 2 <= ndfac; ++i) t.dfac[i + 2] = static_cast<double>(i) * t.dfac[i];
    for (std::int64_t i = 1; i <= ndfac; ++i) t.rdfac[i] = 1.0 / t.dfac[i];

    {
        double fac[30];
        fac[0] = 1.0;
        for (int i = 1; i < 30; ++i) fac[i] = fac[i - 1] * i;
        std::memset(t.bessc, 0, sizeof t.bessc);
        for (int lam = 0; lam <= 14; ++lam)
            for (int k = 0; k <= lam; ++k) t.bessc[k + 1][lam + 1] = fac[lam + k] / (fac[k] * fac[lam - k]);
    }

    // Dimension checks before the harmonics are written.
    std::int64_t nterm = 0;
    // Repeats the term count of the fill loops below, and must change with them. Up to l = 14 it
    // gives 1716, which fills lmxdim exactly.
    for (std::int64_t l = 0; l <= 14; ++l)
        for (std::int64_t m = 0; m <= l; ++m) {
            const std::int64_t nk = (l - m) / 2 + 1;
            const std::int64_t ncos = m / 2 + 1, nsin = (m + 1) / 2;
            nterm += (m == 0) ? nk : nk * (ncos + nsin);
        }
    if (lfdim < 15) quit("ECPTAB:LFDIM ");
    if (lmfdim < 225) quit("ECPTAB:LMFDIM");
    if (lmxdim < nterm) quit("ECPTAB:LMXDIM");

    std::int64_t it = 0;
    for (std::int64_t l = 0; l <= 14; ++l) {
        t.lmoff[l + 1] = l * l;
        for (std::int64_t i = 1; i <= 2 * l + 1; ++i) {
            const std::int64_t h = l * l + i;
            // Within a shell, position 1 is m = 0, position 2m the sine and 2m+1 the cosine
            // harmonic. The spin-orbit list uses the same positions.
            const std::int64_t m = i / 2;
            const bool sine = (i >= 2) && (i % 2 == 0);
            double norm;
            if (m == 0) {
                // No 1/(4π) enters here, so the square of each harmonic averages to 1 over the
                // unit sphere.
                norm = std::sqrt(static_cast<double>(2 * l + 1));
            } else {
                long double ratio = 1.0L; // (l-m)!/(l+m)!
                for (std::int64_t q = l - m + 1; q <= l + m; ++q) ratio /= static_cast<long double>(q);
                norm = static_cast<double>(std::sqrt(2.0L * (2 * l + 1) * ratio));
            }
            t.lmfirst[h] = it + 1;
            for (std::int64_t p = m; p >= 0; --p) {
                const std::int64_t e = m - p;
                double ab; // coefficient of x^p y^(m-p) in A(m) or B(m)
                if (!sine) {
                    if (e % 2 != 0) continue;
                    ab = ((e / 2) % 2 == 0 ? 1.0 : -1.0);
                } else {
                    if (e % 2 == 0) continue;
                    ab = (((e - 1) / 2) % 2 == 0 ? 1.0 : -1.0);
                }
                ab *= static_cast<double>(ibinom(m, p));
                for (std::int64_t k = 0; k <= (l - m) / 2; ++k) {
                    // Coefficient of z^(l-2k-m) in the m-th derivative of the Legendre polynomial,
                    // before the factor 2^-l. For l = 2, m = 0 the terms are 6/4 = 1.5 and -2/4 =
                    // -0.5, that is 1.5z² - 0.5.
                    const i128 pi = ibinom(l, k) * ibinom(2 * l - 2 * k, l) * ifallfac(l - 2 * k, m);
                    const double pic = (k % 2 == 0 ? 1.0 : -1.0) * std::ldexp(static_cast<double>(pi), -static_cast<int>(l));
                    ++it;
                    t.termx[it] = p;
                    t.termy[it] = m - p;
                    t.termz[it] = l - 2 * k - m;
                    t.termc[it] = norm * ab * pic;
                }
            }
            t.lmlast[h] = it;
            const std::int64_t f = t.lmfirst[h];
            // The first term can speak for the whole harmonic, since p and k change the powers of
            // x, y and z only in steps of two. The harmonic proportional to y gets 4 + 0 + 1 = 5.
            t.lmpar[h] = 4 * (t.termx[f] % 2 == 0) + 2 * (t.termy[f] % 2 == 0) + (t.termz[f] % 2 == 0);
        }
    }
}

void kwx_ecp_tabso() {
    using namespace ecp_dim;
    ecp_angtab_t& t = ecp_angtab;
    if (mxproj < 4 || mxsoent < 16) quit("ECPTABSO:MXPROJ");
    for (std::int64_t l = 1; l <= 4; ++l) {
        // Shell l owns the 2l-1 entries (l-1)²+1..l², the same range for all three components,
        // hence the reset of e before each one.
        t.sofirst[l] = l * l - 2 * l + 2;
        t.solast[l] = l * l;
        auto c = [l](std::int64_t m) { return 0.5 * std::sqrt(static_cast<double>((l - m) * (l + m + 1))); };
        auto set = [&](std::int64_t e, int k, std::int64_t a, std::int64_t b, double v) {
            t.soia[e][k] = a;
            t.soib[e][k] = b;
            t.soc[e][k] = v;
        };
        // Equals √2 c(0): the m = 0 harmonic lacks the √2 that the others carry in their norm. For
        // l = 2 this is √3, while c(1) = 1.
        const double top = std::sqrt(static_cast<double>(l * (l + 1)) / 2.0);
        std::int64_t e = t.sofirst[l];
        set(e++, 1, 1, 2, -top);
        for (std::int64_t m = 1; m <= l - 1; ++m) {
            set(e++, 1, 2 * m + 1, 2 * m + 2, -c(m));
            set(e++, 1, 2 * m, 2 * m + 3, c(m));
        }
        e = t.sofirst[l];
        set(e++, 2, 1, 3, top);
        for (std::int64_t m = 1; m <= l - 1; ++m) {
            set(e++, 2, 2 * m, 2 * m + 2, c(m));
            set(e++, 2, 2 * m + 1, 2 * m + 3, c(m));
        }
        e = t.sofirst[l];
        for (std::int64_t m = 1; m <= l; ++m) set(e++, 3, 2 * m, 2 * m + 1, -static_cast<double>(m));
        // The third component couples only sine and cosine of equal m, giving l entries; zero
        // coefficients pad it to the common length 2l-1.
        for (std::int64_t m = 1; m <= l - 1; ++m) set(e++, 3, 1, 1, 0.0);
    }
    t.sofirst[5] = t.solast[5] = 0;
}

} // namespace qx

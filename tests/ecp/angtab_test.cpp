// The angular table: harmonic normalisation and term counts, the tabulated rows, binomials, Bessel
// coefficients, double factorials and the angular-momentum list, each against its closed form.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "ecplib/ecp_integrals.hpp"
#include "ecplib/kwx_ecptab.hpp"

namespace {

// Fills the global table before handing it out, so no test depends on another having run first.
// Filling it again is harmless, which a test below checks byte for byte.
const qx::ecp_angtab_t& T() {
    qx::kwx_ecptab();
    qx::kwx_ecp_tabso();
    return qx::ecp_angtab;
}

TEST(AngularTable, HarmonicsAddUpTo2lPlus1AndCountTheirTerms) {
    const auto& t = T();
    const std::int64_t totals[15] = {1, 4, 11, 24, 46, 80, 130, 200, 295, 420, 581, 784, 1036, 1344, 1716};
    // Harmonics are numbered from 1 as l * l + i with i = 1 to 2l + 1, so this index is the last
    // one of shell l. Terms are numbered through all shells, which makes the last term a running
    // total: 1 + 3 + 7 = 11 for l = 2.
    for (int l = 0; l <= 14; ++l) EXPECT_EQ(t.lmlast[l * l + 2 * l + 1], totals[l]) << l;
    std::vector<double> tx(16, 1.0), ty(16, 1.0), tz(16, 1.0), y(226, 0.0);
    // Unit vectors, as the reduced forms need: 0.36^2 + 0.48^2 + 0.8^2 = 1. The second is the
    // pole, where x and y vanish.
    const double u[3][3] = {{0.36, 0.48, 0.8}, {0.0, 0.0, 1.0}, {-0.6, 0.0, 0.8}};
    for (const auto& v : u) {
        qx::ecp_pref(15, v[0], v[1], v[2], tx.data(), ty.data(), tz.data(), y.data());
        EXPECT_DOUBLE_EQ(y[1], 1.0);
        for (int l = 0; l <= 14; ++l) {
            double s = 0.0;
            for (int i = 1; i <= 2 * l + 1; ++i) s += y[l * l + i] * y[l * l + i];
            // The squares of a full shell add up to 2l + 1 in any direction, because the harmonics
            // are scaled to a mean square of 1 over the sphere, without a factor 4 pi.
            EXPECT_NEAR(s, 2 * l + 1, 1e-11 * (2 * l + 1)) << l;
        }
    }
}

TEST(AngularTable, TabulatedRowsAndParities) {
    const auto& t = T();
    // l = 2, component 1: (3√5/2) z² then −√5/2; component 4: √15 xy with parity code 1.
    const std::int64_t f = t.lmfirst[5];
    // Two terms suffice because x² + y² + z² = 1 was used to remove x and y, leaving z² and a
    // constant. First and last term are both inclusive, so a difference of 1 means two terms.
    EXPECT_EQ(t.lmlast[5] - f, 1);
    EXPECT_NEAR(t.termc[f], 1.5 * std::sqrt(5.0), 1e-15);
    EXPECT_EQ(t.termz[f], 2);
    EXPECT_NEAR(t.termc[f + 1], -0.5 * std::sqrt(5.0), 1e-15);
    EXPECT_EQ(t.lmpar[8], 1);
    EXPECT_NEAR(t.termc[t.lmfirst[8]], std::sqrt(15.0), 1e-14);
    // l = 3, component 4: √105 xyz, parity 0; component 6: (3√70/4) x²y − (√70/4) y³.
    EXPECT_EQ(t.lmpar[13], 0);
    EXPECT_NEAR(t.termc[t.lmfirst[13]], std::sqrt(105.0), 1e-13);
    EXPECT_NEAR(t.termc[t.lmfirst[15]], 0.75 * std::sqrt(70.0), 1e-14);
    EXPECT_EQ(t.termx[t.lmfirst[15]], 2);
    EXPECT_NEAR(t.termc[t.lmfirst[15] + 1], -0.25 * std::sqrt(70.0), 1e-14);
    // Cartesian order of f: xxx yyy zzz xxy xxz xyy yyz xzz yzz xyz.
    const int fx[10] = {3, 0, 0, 2, 2, 1, 0, 1, 0, 1}, fy[10] = {0, 3, 0, 1, 0, 2, 2, 0, 1, 1};
    // The list is 1-based and the s, p and d shells take 1 + 3 + 6 = 10 places, so f starts at 11.
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(t.cartx[11 + i], fx[i]) << i;
        EXPECT_EQ(t.carty[11 + i], fy[i]) << i;
    }
}

TEST(AngularTable, BinomialsBesselCoefficientsAndDoubleFactorials) {
    const auto& t = T();
    // Rows of the triangle are packed one after another: C(n, k) sits at n(n + 1)/2 + k + 1, here
    // C(14, 7).
    EXPECT_EQ(t.binom[14 * 15 / 2 + 7 + 1], 3432.0);
    // (l + k)! / (k! (l - k)!) for l = 3, for example 5! / (2! 1!) = 60 at k = 2. Beyond k = l the
    // entry must be zero. The second index is l + 1.
    const double b3[5] = {1, 12, 60, 120, 0};
    for (int k = 0; k <= 4; ++k) EXPECT_EQ(t.bessc[k + 1][4], b3[k]) << k;
    // n!! is stored at n + 2, so entry 7 is 5!! = 15 and entry 6 is 4!! = 8.
    EXPECT_EQ(t.dfac[3], 1.0);
    EXPECT_EQ(t.dfac[6], 8.0);
    EXPECT_EQ(t.dfac[7], 15.0);
    EXPECT_DOUBLE_EQ(t.rdfac[7], 1.0 / 15.0);
    qx::ecp_angtab_t copy;
    // A second fill must leave the same bytes, which fails if the routines add to the table or
    // read entries from an earlier fill.
    std::memcpy(&copy, &t, sizeof copy);
    qx::kwx_ecptab();
    qx::kwx_ecp_tabso();
    EXPECT_EQ(std::memcmp(&copy, &qx::ecp_angtab, sizeof copy), 0);
}

// Sphere average of x^a y^b z^c: (a-1)!!(b-1)!!(c-1)!!/(a+b+c+1)!! for even powers, else 0.
double sphere_average(int a, int b, int c) {
    if (a % 2 || b % 2 || c % 2) return 0.0;
    // Gives 1 for n below 2, so (-1)!! = 1 as the formula needs for a zero power. The average of
    // x² is then 1 * 1 * 1 / 3!! = 1/3.
    auto df = [](int n) {
        double r = 1.0;
        for (; n > 1; n -= 2) r *= n;
        return r;
    };
    return df(a - 1) * df(b - 1) * df(c - 1) / df(a + b + c + 1);
}

struct monomial {
    int x, y, z;
    double c;
};
using polynomial = std::vector<monomial>;

polynomial harmonic(const qx::ecp_angtab_t& t, std::int64_t h) {
    polynomial p;
    for (std::int64_t s = t.lmfirst[h]; s <= t.lmlast[h]; ++s)
        p.push_back({int(t.termx[s]), int(t.termy[s]), int(t.termz[s]), t.termc[s]});
    return p;
}

// The sum of the magnitudes of the products goes to *size: the reduced forms of high shells carry
// large alternating coefficients, so rounding is relative to that size, not to the result.
double average_of_product(const polynomial& f, const polynomial& g, double* size = nullptr) {
    double s = 0.0, m = 0.0;
    for (const monomial& u : f)
        for (const monomial& v : g) {
            const double x = u.c * v.c * sphere_average(u.x + v.x, u.y + v.y, u.z + v.z);
            s += x;
            m += std::fabs(x);
        }
    if (size) *size = m;
    return s;
}

// (r × ∇)_k of a polynomial, k = 1, 2, 3 for x, y, z: y∂z − z∂y, z∂x − x∂z, x∂y − y∂x.
polynomial angular_momentum(const polynomial& f, int k) {
    polynomial g;
    for (const monomial& m : f) {
        const int e[3] = {m.x, m.y, m.z};
        const int a = k % 3, b = (k + 1) % 3; // (r × ∇)_k = r_a ∂_b − r_b ∂_a
        for (int sgn = 0; sgn < 2; ++sgn) {
            // Each pass differentiates along down and multiplies by up. For k = 3 and the monomial
            // xy this gives x² from x∂y and -y² from -y∂x.
            const int up = sgn == 0 ? a : b, down = sgn == 0 ? b : a;
            // The derivative of a zero power vanishes; skipping it also keeps exponents from
            // becoming -1. The coefficient below must be taken before the exponent is lowered.
            if (e[down] == 0) continue;
            int n[3] = {e[0], e[1], e[2]};
            const double c = (sgn == 0 ? 1.0 : -1.0) * m.c * n[down];
            --n[down];
            ++n[up];
            g.push_back({n[0], n[1], n[2], c});
        }
    }
    return g;
}

TEST(AngularTable, HarmonicsAreOrthonormalOnTheSphere) {
    const auto& t = T();
    std::vector<polynomial> z(226);
    for (std::int64_t h = 1; h <= 225; ++h) z[h] = harmonic(t, h);
    for (std::int64_t a = 1; a <= 225; ++a)
        for (std::int64_t b = 1; b <= a; ++b) {
            // Pairs with different parity codes are skipped, so the test makes no statement about
            // their overlap.
            if (t.lmpar[a] != t.lmpar[b]) continue;
            double size = 0.0;
            const double v = average_of_product(z[a], z[b], &size);
            EXPECT_NEAR(v, a == b ? 1.0 : 0.0, 1e-14 * size + 1e-15) << a << " " << b;
        }
}

TEST(AngularTable, SpinOrbitListIsTheAngularMomentumWithinEachShell) {
    const auto& t = T();
    for (std::int64_t l = 1; l <= 4; ++l) {
        ASSERT_EQ(t.solast[l] - t.sofirst[l] + 1, 2 * l - 1);
        const std::int64_t n = 2 * l + 1;
        for (int k = 1; k <= 3; ++k) {
            // Every non-zero element above the diagonal must be listed once with its value; the
            // empty entries (1, 1, 0) fill the rest of the component's slots.
            std::vector<int> listed(n * n, 0);
            for (std::int64_t e = t.sofirst[l]; e <= t.solast[l]; ++e) {
                const std::int64_t a = t.soia[e][k], b = t.soib[e][k];
                if (a == 1 && b == 1) {
                    EXPECT_EQ(t.soc[e][k], 0.0);
                    continue;
                }
                // Just pairs with a < b are stored. The operator r × ∇ is antisymmetric between
                // real harmonics, so the other half follows by a change of sign.
                ASSERT_TRUE(a >= 1 && a < b && b <= n) << l << " " << k << " " << e;
                ++listed[(a - 1) * n + (b - 1)];
            }
            for (std::int64_t a = 1; a <= n; ++a)
                for (std::int64_t b = a + 1; b <= n; ++b) {
                    const polynomial za = harmonic(t, l * l + a);
                    // Matrix element of component a with the operator applied to component b.
                    // Dividing by the norm of a removes what rounding leaves of the normalisation.
                    const double v = average_of_product(za, angular_momentum(harmonic(t, l * l + b), k)) /
                                     average_of_product(za, za);
                    const int times = listed[(a - 1) * n + (b - 1)];
                    if (std::fabs(v) < 1e-12) {
                        EXPECT_EQ(times, 0) << "l=" << l << " k=" << k << " (" << a << "," << b << ")";
                        continue;
                    }
                    ASSERT_EQ(times, 1) << "l=" << l << " k=" << k << " (" << a << "," << b << ") = " << v;
                    for (std::int64_t e = t.sofirst[l]; e <= t.solast[l]; ++e)
                        if (t.soia[e][k] == a && t.soib[e][k] == b) {
                            EXPECT_NEAR(t.soc[e][k], v, 1e-13) << "l=" << l << " k=" << k << " (" << a << "," << b << ")";
                        }
                }
        }
    }
}

TEST(AngularTable, SpinOrbitListOfTheDShell) {
    const auto& t = T();
    ASSERT_EQ(t.sofirst[2], 2);
    ASSERT_EQ(t.solast[2], 4);
    // Entries are numbered from 1, so 0 says that shell 5 has no list.
    EXPECT_EQ(t.sofirst[5], 0);
    struct e {
        int a, b;
        double c;
    };
    // As an example, the z operator turns (√15/2)(x² - y²), component 5, into -2√15 xy, which is
    // -2 times component 4. The z component has two non-zero pairs, so its third slot holds the
    // empty entry.
    const e x[3] = {{1, 2, -std::sqrt(3.0)}, {3, 4, -1}, {2, 5, 1}}, y[3] = {{1, 3, std::sqrt(3.0)}, {2, 4, 1}, {3, 5, 1}},
            z[3] = {{2, 3, -1}, {4, 5, -2}, {1, 1, 0}};
    const e* comp[3] = {x, y, z};
    for (int k = 1; k <= 3; ++k)
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(t.soia[2 + i][k], comp[k - 1][i].a) << k << i;
            EXPECT_EQ(t.soib[2 + i][k], comp[k - 1][i].b) << k << i;
            EXPECT_NEAR(t.soc[2 + i][k], comp[k - 1][i].c, 1e-15) << k << i;
        }
}

} // namespace

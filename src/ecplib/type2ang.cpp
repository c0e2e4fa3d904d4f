/*
 * Forms the angular part of the projected core potential integrals for a pair of shells and joins
 * it with the radial part. type2ang calls ang3 once per shell, and ang3 fills a table of sphere
 * averages by power, projector component, Bessel order and Cartesian function. type2ang then
 * multiplies the two tables, sums over the projector components and weights each total power with
 * a value from q2. Orders such as lp, lamlo and la1 are one-based, so lp = 1 stands for l = 0.
 */
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "ecplib/ecp_integrals.hpp"
#include "ecplib/kwx_ecptab.hpp"

namespace qx {

// Expands each Cartesian monomial about the shifted centre by the binomial theorem, then averages
// every resulting term times a projector harmonic and the harmonics of order lam over the sphere,
// with ylm as weights.
void ang3(std::int64_t ifirst, std::int64_t ilast, const double* pow, std::int64_t lp, std::int64_t lamlo,
          std::int64_t lamhi, const double* ylm, double* r, std::int64_t ld, std::int64_t ld2) {
    const ecp_angtab_t& t = ecp_angtab;
    const std::int64_t nslot = lamhi - lamlo + 1;
    const std::int64_t nfun = ilast - ifirst + 1;
    if (nslot <= 0 || nfun <= 0) return;
    // The loops below add to the entries they reach, so all must start at zero. r needs room for
    // ld * ld2 * nslot * nfun values.
    std::memset(r, 0, sizeof(double) * ld * ld2 * nslot * nfun);
    const std::int64_t l = lp - 1;
    const double* px = pow;
    const double* py = pow + ld;
    const double* pz = pow + 2 * ld;
    for (std::int64_t ic = ifirst; ic <= ilast; ++ic) {
        const std::int64_t a = t.cartx[ic], b = t.carty[ic], c = t.cartz[ic];
        double* rc = r + ld * ld2 * nslot * (ic - ifirst);
        for (std::int64_t p = 0; p <= a; ++p) {
            // Weight of x^p in the expansion. When the centre's x component is zero, just p = a
            // passes the zero test, which prunes the loops.
            const double wx = t.bc(a, p) * px[a - p];
            if (wx == 0.0) continue;
            for (std::int64_t q = 0; q <= b; ++q) {
                const double wxy = wx * t.bc(b, q) * py[b - q];
                if (wxy == 0.0) continue;
                for (std::int64_t s = 0; s <= c; ++s) {
                    const double w = wxy * t.bc(c, s) * pz[c - s];
                    if (w == 0.0) continue;
                    const std::int64_t n = p + q + s;
                    std::int64_t lo = std::max(lamlo, lp - n);
                    const std::int64_t hi = std::min(lamhi, lp + n);
                    if ((hi - lo) % 2 != 0) ++lo;
                    for (std::int64_t i = 1; i <= 2 * l + 1; ++i) {
                        // Harmonics are numbered through, with l * l of them before order l; l = 2
                        // uses 5 to 9.
                        const std::int64_t hm = l * l + i;
                        const std::int64_t f = t.lmfirst[hm];
                        // Three bits tell whether the x, y and z exponents are even. With p = 1, q
                        // = s = 0 and a harmonic whose first term is z, the code is 2. Harmonics
                        // with another lmpar are skipped below.
                        const std::int64_t code = 4 * ((p + t.termx[f]) % 2 == 0) + 2 * ((q + t.termy[f]) % 2 == 0) +
                                                  ((s + t.termz[f]) % 2 == 0);
                        for (std::int64_t lam1 = lo; lam1 <= hi; lam1 += 2) {
                            const std::int64_t lam = lam1 - 1;
                            double sum = 0.0;
                            for (std::int64_t mu = 1; mu <= 2 * lam + 1; ++mu) {
                                const std::int64_t h = lam * lam + mu;
                                if (t.lmpar[h] != code) continue;
                                double avg = 0.0;
                                for (std::int64_t u = t.lmfirst[h]; u <= t.lmlast[h]; ++u) {
                                    double inner = 0.0;
                                    for (std::int64_t v = t.lmfirst[hm]; v <= t.lmlast[hm]; ++v) {
                                        // The mean of x^X y^Y z^Z over the unit sphere is a
                                        // product of double factorials over one more. X = 2, Y = Z
                                        // = 0 reads dfac[3], dfac[1] twice and rdfac[5].
                                        const std::int64_t X = t.termx[v] + p + t.termx[u];
                                        const std::int64_t Y = t.termy[v] + q + t.termy[u];
                                        const std::int64_t Z = t.termz[v] + s + t.termz[u];
                                        inner += t.termc[v] * t.dfac[X + 1] * t.dfac[Y + 1] * t.dfac[Z + 1] *
                                                 t.rdfac[X + Y + Z + 3];
                                    }
                                    avg += t.termc[u] * inner;
                                }
                                sum += ylm[h] * avg;
                            }
                            rc[n + ld * ((i - 1) + ld2 * (lam1 - lamlo))] += w * sum;
                        }
                    }
                }
            }
        }
    }
}

void type2ang(std::int64_t la, std::int64_t lb, std::int64_t lamaxa, std::int64_t lamaxb, std::int64_t lp,
              std::int64_t ld2, std::int64_t ld, std::int64_t dq2, std::int64_t dq1, const double* powa,
              const double* powb, const double* ylma, const double* ylmb, double factor, const double* q2,
              double* anga, double* angb, double* out) {
    // One-based range of the shell in the Cartesian tables: la = 1 gives 2 to 4, la = 2 gives 5 to
    // 10.
    const std::int64_t ifa = la * (la + 1) * (la + 2) / 6 + 1, ila = (la + 1) * (la + 2) * (la + 3) / 6;
    const std::int64_t ifb = lb * (lb + 1) * (lb + 2) / 6 + 1, ilb = (lb + 1) * (lb + 2) * (lb + 3) / 6;
    const std::int64_t nb = ilb - ifb + 1;
    const std::int64_t lamloa = std::max<std::int64_t>(1, lp - la), lamhia = std::min(lamaxa, lp + la);
    const std::int64_t lamlob = std::max<std::int64_t>(1, lp - lb), lamhib = std::min(lamaxb, lp + lb);
    // With no Bessel order left on one side the contribution is nothing, and out stays as it was.
    if (lamloa > lamhia || lamlob > lamhib) return;
    ang3(ifa, ila, powa, lp, lamloa, lamhia, ylma, anga, ld, ld2);
    ang3(ifb, ilb, powb, lp, lamlob, lamhib, ylmb, angb, ld, ld2);
    const std::int64_t l = lp - 1;
    const std::int64_t nsa = lamhia - lamloa + 1, nsb = lamhib - lamlob + 1;
    for (std::int64_t ia = ifa; ia <= ila; ++ia) {
        for (std::int64_t ib = ifb; ib <= ilb; ++ib) {
            double s = 0.0;
            for (std::int64_t la1 = lamloa; la1 <= lamhia; ++la1) {
                const std::int64_t da = std::llabs(l - (la1 - 1));
                // Highest power up to la with the parity of da: la = 3 gives 3 for da = 1, but 2
                // for da = 2.
                const std::int64_t namax = da + 2 * ((la - da) / 2);
                // The strides, nsa included, must match those with which ang3 filled the table.
                const double* wa = anga + ld * ld2 * ((la1 - lamloa) + nsa * (ia - ifa));
                for (std::int64_t lb1 = lamlob; lb1 <= lamhib; ++lb1) {
                    const std::int64_t db = std::llabs(l - (lb1 - 1));
                    const std::int64_t nbmax = db + 2 * ((lb - db) / 2);
                    const double* wb = angb + ld * ld2 * ((lb1 - lamlob) + nsb * (ib - ifb));
                    for (std::int64_t n = da + db; n <= namax + nbmax; n += 2) {
                        // These limits keep the partner power n - na between db and nbmax.
                        const std::int64_t lo = std::max(da, n - nbmax), hi = std::min(namax, n - db);
                        double sum = 0.0;
                        for (std::int64_t i = 1; i <= 2 * l + 1; ++i) {
                            const double* wai = wa + ld * (i - 1);
                            const double* wbi = wb + ld * (i - 1);
                            for (std::int64_t na = lo; na <= hi; ++na) sum += wai[na] * wbi[n - na];
                        }
                        // The index has the layout in which type2rad writes res, with dq1 as d1
                        // and dq2 as d2.
                        s += q2[n + dq1 * ((lb1 - 1) + dq2 * (la1 - 1))] * factor * sum;
                    }
                }
            }
            // Adds to out, so the caller has to clear it before the first contribution; the
            // function of shell b runs fastest.
            out[(ia - ifa) * nb + (ib - ifb)] += s;
        }
    }
}

} // namespace qx

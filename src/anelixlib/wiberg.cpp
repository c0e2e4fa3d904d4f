/*
 * Multiplies each density with the overlap to PS and gathers half of (PS)(mu,nu)(PS)(nu,mu) into
 * two tables, one per ordered atom pair and one split further by the two angular momenta. The row
 * sums of the atom table become the diagonal of the packed index, and their total is the electron
 * count. That count is written on each call; the pair lines follow only when printing is asked
 * for.
 */
#include "anelixlib/wiberg.hpp"

#include <algorithm>
#include <ostream>

#include "algebralib/lapack.hpp"
#include "utilib/fortran_format.hpp"

namespace qx {

namespace {
using i64 = std::int64_t;
constexpr std::size_t z(i64 i) {
    return std::size_t(i);
}
} // namespace

wiberg_result wiberg(const pop_layout& lay, const std::vector<double>& S,
                     const std::vector<std::vector<double>>& D, double thr, bool lall, const structure& mol,
                     bool print, std::ostream& out) {
    const i64 n = lay.n, na = lay.natoms, lm = lay.lmax;
    wiberg_result r;
    r.lmax = lm;
    std::vector<double> T(z(na * na), 0.0);
    r.w.assign(z(na * na * lm * lm), 0.0);
    const auto W = [&](i64 a, i64 b, i64 la, i64 lb) -> double& {
        return r.w[z((a - 1) + na * ((b - 1) + na * ((la - 1) + lm * (lb - 1))))];
    };
    std::vector<double> G(z(n * n));
    for (const auto& P : D) {
        dgemm('N', 'N', n, n, n, 1.0, P.data(), n, S.data(), n, 0.0, G.data(), n);
        for (i64 mu = 0; mu < n; ++mu)
            for (i64 nu = 0; nu < n; ++nu) {
                const double x = 0.5 * G[z(mu + nu * n)] * G[z(nu + mu * n)];
                const i64 a = lay.fatom[z(mu)], b = lay.fatom[z(nu)];
                W(a, b, lay.fl[z(mu)], lay.fl[z(nu)]) += x;
                T[z((a - 1) + na * (b - 1))] += x;
            }
    }
    std::vector<double> diag(z(na), 0.0);
    for (i64 a = 0; a < na; ++a)
        for (i64 b = 0; b < na; ++b)
            diag[z(a)] += T[z(a + na * b)];
    for (i64 a = 0; a < na; ++a)
        r.electrons += diag[z(a)];
    out << fstr("(a,f10.5)", " Number of electrons:", r.electrons);
    r.index.assign(z(na * (na + 1) / 2), 0.0);
    // T is symmetric, as swapping mu and nu leaves each product unchanged, so the lower triangle
    // with a factor 2 covers both orders. Pair (2,1) lands in slot 2*1/2 + 1 - 1 = 1.
    for (i64 a = 1; a <= na; ++a)
        for (i64 b = 1; b <= a; ++b)
            r.index[z(a * (a - 1) / 2 + b - 1)] =
                a == b ? diag[z(a - 1)] : 2.0 * T[z((a - 1) + na * (b - 1))];
    if (!print) return r;
    static constexpr const char* letters = "spdfghi";
    for (i64 b = 2; b <= na; ++b)
        for (i64 a = 1; a < b; ++a) {
            const double t = T[z((b - 1) + na * (a - 1))];
            // The threshold is held against half the printed index: with thr 0.01 a pair shows
            // only above 0.02. The negated test skips a NaN too.
            if (!(t > thr)) continue;
            out << fstr("(1x,a2,i3,a,a2,i3,f10.5)", mol.symbol[z(b - 1)].substr(0, 2), b, "  -  ",
                        mol.symbol[z(a - 1)].substr(0, 2), a, 2.0 * t);
            if (!lall) continue;
            for (i64 la = 1; la <= lm; ++la)
                for (i64 lb = 1; lb <= lm; ++lb)
                    if (W(b, a, la, lb) > thr)
                        out << fstr("(1x,a1,1x,a1,f10.5)", std::string(1, letters[la - 1]),
                                    std::string(1, letters[lb - 1]), 2.0 * W(b, a, la, lb));
        }
    return r;
}

} // namespace qx

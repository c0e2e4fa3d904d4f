#include "lmolib/boys.hpp"

#include <algorithm>
#include <cmath>
#include <ostream>

#include "utilib/fortran_format.hpp"

namespace qx {

namespace {

using i64 = std::int64_t;

} // namespace

jacobi_result boys(i64 n, i64 nop, std::vector<double>& x, double thr, std::vector<double>& u, i64 maxsweeps,
                   std::ostream& out) {
    jacobi_result r;
    u.assign(std::size_t(n * n), 0.0);
    for (i64 i = 0; i < n; ++i)
        u[std::size_t(i * n + i)] = 1.0;
    if (n == 1) {
        out << "\n" << lstr(" <boys> : trivial task ") << "\n";
        r.converged = r.skipped = true;
        return r;
    }
    const i64 nn = n * (n + 1) / 2;
    double total = 0.0;
    for (i64 k = 0; k < nop; ++k) {
        double s = 0.0;
        for (i64 p = 0; p < nn; ++p)
            s += x[std::size_t(k * nn + p)] * x[std::size_t(k * nn + p)];
        if (s < 1e-14) out << lstr(" norm of operator ", k + 1, " is zero ");
        total += s;
    }
    if (total < 1e-14) {
        out << lstr(" norm of all operators is zero ");
        r.converged = r.skipped = true;
        return r;
    }
    const double eps = 1e-15 * std::sqrt(total / double(nop * nn));
    const double thfin = std::max(thr, 1e-15);
    // The operators interleaved, element p of operator k at p*nop + k, so that a pair's values of all
    // operators sit together; the arithmetic (and its order) is that of one operator after the other.
    std::vector<double> xi(static_cast<std::size_t>(nn * nop));
    for (i64 k = 0; k < nop; ++k)
        for (i64 p = 0; p < nn; ++p)
            xi[std::size_t(p * nop + k)] = x[std::size_t(k * nn + p)];
    std::vector<i64> off(static_cast<std::size_t>(n));
    for (i64 i = 0; i < n; ++i)
        off[std::size_t(i)] = i * (i + 1) / 2;
    auto at = [&](i64 i, i64 j) { return xi.data() + (i >= j ? off[std::size_t(i)] + j : off[std::size_t(j)] + i) * nop; };
    auto finish = [&] {
        for (i64 k = 0; k < nop; ++k)
            for (i64 p = 0; p < nn; ++p)
                x[std::size_t(k * nn + p)] = xi[std::size_t(p * nop + k)];
    };
    double theta = 0.25;
    for (i64 sweep = 1; sweep <= maxsweeps; ++sweep) {
        r.sweeps = sweep;
        double amax = 0.0;
        for (i64 j = 1; j < n; ++j)
            for (i64 i = 0; i < j; ++i) {
                double a = 0.0, b = 0.0;
                const double* pij = at(i, j);
                const double* pii = at(i, i);
                const double* pjj = at(j, j);
                for (i64 k = 0; k < nop; ++k) {
                    const double xij = pij[k], d = pii[k] - pjj[k];
                    a += xij * d;
                    b += d * d / 4.0 - xij * xij;
                }
                if (std::abs(a) + std::abs(b) < eps) continue;
                const double alpha = std::atan2(a, b) / 4.0;
                amax = std::max(amax, std::abs(alpha));
                if (std::abs(alpha) < theta) continue;
                ++r.rotations;
                const double s = std::sin(alpha), c = std::sqrt(1.0 - s * s);
                double* ui = u.data() + i * n;
                double* uj = u.data() + j * n;
                for (i64 m = 0; m < n; ++m) {
                    const double a1 = ui[m], a2 = uj[m];
                    ui[m] = c * a1 + s * a2;
                    uj[m] = c * a2 - s * a1;
                }
                double* qii = at(i, i);
                double* qjj = at(j, j);
                double* qij = at(i, j);
                for (i64 k = 0; k < nop; ++k) {
                    const double xii = qii[k], xjj = qjj[k], xij = qij[k];
                    qii[k] = c * c * xii + 2.0 * s * c * xij + s * s * xjj;
                    qjj[k] = c * c * xjj - 2.0 * s * c * xij + s * s * xii;
                    qij[k] = (c * c - s * s) * xij + s * c * (xjj - xii);
                }
                for (i64 m = 0; m < n; ++m) {
                    if (m == i || m == j) continue;
                    double* qmi = at(m, i);
                    double* qmj = at(m, j);
                    for (i64 k = 0; k < nop; ++k) {
                        const double xmi = qmi[k], xmj = qmj[k];
                        qmi[k] = c * xmi + s * xmj;
                        qmj[k] = c * xmj - s * xmi;
                    }
                }
            }
        r.alpha_max = amax;
        if (amax <= thfin) {
            fput(out, "(' boys converged after',i7,' pivots, in ',i6,' sweeps, thsw = ',d16.8)", r.rotations,
                 sweep, amax);
            r.converged = true;
            finish();
            return r;
        }
        theta = std::max(thfin, std::min(theta / 4.0, amax * amax));
    }
    finish();
    fput(out, "(///' WARNING: boys not converged in',i7,' sweeps thsw =',d16.8/)", r.sweeps, r.alpha_max);
    return r;
}

selection_permutation locus2(const std::vector<i64>& deg, const std::vector<i64>& nmo,
                             const std::vector<i64>& flag) {
    selection_permutation s;
    i64 number = 0, orbital = 0;
    for (std::size_t r = 0; r < nmo.size(); ++r)
        for (i64 m = 0; m < nmo[r]; ++m, ++orbital)
            for (i64 g = 0; g < deg[r]; ++g) {
                ++number;
                if (flag[std::size_t(orbital)] != 0) s.list.push_back(number);
            }
    s.perm.assign(std::size_t(number), 0);
    s.invperm.assign(std::size_t(number), 0);
    for (std::size_t l = 0; l < s.list.size(); ++l)
        s.perm[std::size_t(s.list[l] - 1)] = i64(l) + 1;
    i64 k = s.nsel();
    for (i64 p = 1; p <= number; ++p) {
        if (s.perm[std::size_t(p - 1)] == 0) s.perm[std::size_t(p - 1)] = ++k;
        s.invperm[std::size_t(s.perm[std::size_t(p - 1)] - 1)] = p;
    }
    return s;
}

} // namespace qx

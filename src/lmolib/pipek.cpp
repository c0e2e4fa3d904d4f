#include "lmolib/pipek.hpp"

#include <algorithm>
#include <cmath>
#include <ostream>

#include "algebralib/lapack.hpp"
#include "utilib/fortran_format.hpp"

namespace qx {

namespace {

using i64 = std::int64_t;

// SV = S V over the first ncol columns (S packed), or V itself without an overlap.
std::vector<double> overlap_times(const pipek_input& in, const std::vector<double>& v, i64 ncol) {
    const i64 n = in.nbf;
    std::vector<double> sv(v.begin(), v.begin() + n * ncol);
    if (in.s)
        for (i64 k = 0; k < ncol; ++k)
            dspmv('U', n, 1.0, in.s, v.data() + k * n, 1, 0.0, sv.data() + k * n, 1);
    return sv;
}

// Q^A_kk of orbital k, accumulated over the blocks, into q (natom values).
void orbital_populations(const pipek_input& in, const double* vk, const double* sk, double* q) {
    std::fill(q, q + in.natom, 0.0);
    for (const basis_block& b : in.blocks) {
        double akk = 0.0;
        for (i64 mu = b.first - 1; mu < b.first - 1 + b.count; ++mu)
            akk += vk[mu] * sk[mu];
        q[b.atom - 1] += akk;
    }
}

// Q^A_ij of one pair, accumulated over the blocks.
void pair_populations(const pipek_input& in, const double* vi, const double* vj, const double* si,
                      const double* sj, std::vector<double>& qij) {
    std::fill(qij.begin(), qij.end(), 0.0);
    // the blocks of one atom follow each other: their sum is carried in a register from block to block
    // (the same additions in the same order as through the array)
    std::size_t atom = qij.size();
    double sum = 0.0;
    for (const basis_block& b : in.blocks) {
        double aij = 0.0;
        for (i64 mu = b.first - 1; mu < b.first - 1 + b.count; ++mu)
            aij += vi[mu] * sj[mu] + si[mu] * vj[mu];
        if (const std::size_t a = std::size_t(b.atom - 1); a != atom) {
            if (atom < qij.size()) qij[atom] = sum;
            atom = a;
            sum = qij[a];
        }
        sum += 0.5 * aij;
    }
    if (atom < qij.size()) qij[atom] = sum;
}

} // namespace

double pipek_functional(const pipek_input& in, const std::vector<double>& v) {
    const std::vector<double> sv = overlap_times(in, v, in.last);
    std::vector<double> q(static_cast<std::size_t>(in.natom));
    double f = 0.0;
    for (i64 i = in.first - 1; i < in.last; ++i) {
        std::fill(q.begin(), q.end(), 0.0);
        for (const basis_block& b : in.blocks)
            for (i64 mu = b.first - 1; mu < b.first - 1 + b.count; ++mu)
                q[std::size_t(b.atom - 1)] +=
                    v[std::size_t(i * in.nbf + mu)] * sv[std::size_t(i * in.nbf + mu)];
        for (double x : q)
            f += std::pow(x, in.p);
    }
    return f;
}

jacobi_result pipekmezey(const pipek_input& in, std::vector<double>& v, std::vector<double>& u,
                         std::ostream* out) {
    jacobi_result r;
    const i64 n = in.nbf, last = in.last;
    const auto identity = [&] {
        u.assign(std::size_t(last * last), 0.0);
        for (i64 i = 0; i < last; ++i)
            u[std::size_t(i * last + i)] = 1.0;
    };
    if (in.first >= last) {
        if (out)
            *out << lstr("can not just localise one single mo or just the last one!")
                 << lstr(" -> no localisation will be done");
        if (in.rotate_u) identity();
        r.converged = r.skipped = true;
        return r;
    }
    std::vector<double> sv = overlap_times(in, v, last);
    // The populations Q^A_kk of each orbital change only when the orbital turns: they are kept and formed
    // again after each rotation, the pairs forming only their Q^A_ij.
    const i64 natom = in.natom;
    std::vector<double> qkk(static_cast<std::size_t>(last * natom)), qij(static_cast<std::size_t>(natom));
    const auto populations_of = [&](i64 k) {
        orbital_populations(in, v.data() + k * n, sv.data() + k * n, qkk.data() + k * natom);
    };
    for (i64 k = in.first - 1; k < last; ++k)
        populations_of(k);
    if (in.test && out)
        for (i64 k = 0; k < last; ++k) {
            double sum = 0.0;
            for (const basis_block& b : in.blocks)
                for (i64 mu = b.first - 1; mu < b.first - 1 + b.count; ++mu)
                    sum += v[std::size_t(k * n + mu)] * sv[std::size_t(k * n + mu)];
            fput(*out, "(a,i5,f10.5)", " test:  sum of mulliken charges for mo:", k + 1, sum);
        }
    std::vector<i64> current(static_cast<std::size_t>(last), 1), consulted(static_cast<std::size_t>(last), 1);
    double theta = 0.05;
    r.alpha_max = 1.0;
    if (in.rotate_u) identity();
    const double eps = std::max(0.01 * in.thr, 1e-8), theta_min = 0.5 * in.thr;
    for (i64 sweep = 1; sweep <= in.maxsweeps; ++sweep) {
        if (theta < in.thr && sweep > 1) consulted = current;
        std::fill(current.begin(), current.end(), 0);
        double amax = 0.0;
        i64 pivots = 0, tests = 0;
        double amin_a = 1000, amax_a = -1000, bmin = 1000, bmax = -1000;
        theta = std::max(0.1 * theta, theta_min);
        for (i64 j = in.first; j < last; ++j)
            for (i64 i = in.first - 1; i < j; ++i) {
                if (consulted[std::size_t(i)] == 0 && consulted[std::size_t(j)] == 0) continue;
                ++tests;
                double* vi = v.data() + i * n;
                double* vj = v.data() + j * n;
                double* si = sv.data() + i * n;
                double* sj = sv.data() + j * n;
                pair_populations(in, vi, vj, si, sj, qij);
                const double *qii = qkk.data() + i * natom, *qjj = qkk.data() + j * natom;
                double a = 0.0, b = 0.0;
                for (std::size_t at = 0; at < qij.size(); ++at) {
                    const double pii = qii[at], pjj = qjj[at], pij = qij[at];
                    if (in.p == 2) {
                        const double d = pjj - pii;
                        a += pij * pij - 0.25 * d * d;
                        b += pij * d;
                    } else {
                        const double ii2 = pii * pii, jj2 = pjj * pjj;
                        a += -ii2 * ii2 - jj2 * jj2 + (pii * pjj + 6.0 * pij * pij) * (ii2 + jj2);
                        b += 4.0 * pij * (jj2 * pjj - ii2 * pii);
                    }
                }
                if (std::abs(a) + std::abs(b) < eps) continue;
                amin_a = std::min(amin_a, a), amax_a = std::max(amax_a, a);
                bmin = std::min(bmin, b), bmax = std::max(bmax, b);
                const double alpha = std::atan2(b, -a) / 4.0;
                amax = std::max(amax, std::abs(alpha));
                if (std::abs(alpha) < theta) continue;
                ++pivots;
                current[std::size_t(i)] = current[std::size_t(j)] = 1;
                const double s = std::sin(alpha), c = std::cos(alpha);
                const auto rotate = [&](double* ci, double* cj, i64 rows) {
                    for (i64 m = 0; m < rows; ++m) {
                        const double xi = ci[m], xj = cj[m];
                        cj[m] = c * xj + s * xi;
                        ci[m] = c * xi - s * xj;
                    }
                };
                if (in.rotate_u) rotate(u.data() + i * last, u.data() + j * last, last);
                rotate(si, sj, n);
                rotate(vi, vj, n);
                populations_of(i);
                populations_of(j);
            }
        if (in.test && out) {
            fput(*out, "('maxalpha of sweeps',i3,' = ',e8.2,' pivots ',i5,' npivotsmx ',i5)", sweep, amax,
                 pivots, tests);
            fput(*out, "('sweep',i3,' aij ',e10.3,e10.3,' , bij ',e10.3,e10.3)", sweep, amin_a, amax_a, bmin,
                 bmax);
        }
        r.sweeps = sweep;
        r.rotations += pivots;
        r.tests += tests;
        r.alpha_max = amax;
        if (amax < in.thr) {
            if (out) {
                fput(*out, "(3x,a,i5,a)", "Pipek-Mezey Localization converged within ", sweep, " sweeps");
                fput(*out, "(3x,a,i9,a)", "total number of pivots:", r.rotations);
                fput(*out, "(3x,a,i9,a)", "total number of pivot tests:", r.tests);
            }
            r.converged = true;
            return r;
        }
    }
    if (out)
        *out << lstr("Pipek-Mezey not converged within ", in.maxsweeps, " sweeps")
             << lstr("   max. rotation angle alpha_max ", r.alpha_max);
    return r;
}

} // namespace qx

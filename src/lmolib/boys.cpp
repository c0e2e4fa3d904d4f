#include "lmolib/boys.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ostream>

#include "utilib/fortran_format.hpp"

namespace qx {

namespace {

using i64 = std::int64_t;

} // namespace

namespace {

// The Jacobi sweeps on the interleaved operators: element p of operator k at p*S + k (S >= nop; slots past
// nop hold zeros, which the rotations keep), so that a pair's values of all operators sit together, for
// three operators in one vector of four. The arithmetic and its order are those of one operator after the
// other: the sums run over the nop operators only, and every element gets the same products as in a loop
// over one operator. NOP > 0 fixes the operator count at compile time.
// one element of all (up to four) operators in one vector
using v4 = double __attribute__((vector_size(32)));

template <i64 NOP, i64 S>
[[gnu::always_inline]] inline void sweeps_impl(i64 n, i64 nop_run, i64 stride_run, std::vector<double>& xi,
                                               std::vector<double>& u, double eps, double thfin,
                                               i64 maxsweeps, jacobi_result& r) {
    const i64 nop = NOP > 0 ? NOP : nop_run, st = S > 0 ? S : stride_run;
    std::vector<i64> off(static_cast<std::size_t>(n));
    for (i64 i = 0; i < n; ++i)
        off[std::size_t(i)] = i * (i + 1) / 2 * st;
    double* const x0 = xi.data();
    // (x_mi, x_mj) <- (c x_mi + s x_mj, c x_mj - s x_mi) over a run of len values
    const auto turn = [](double* qi, double* qj, i64 len, double c, double s) {
        for (i64 t = 0; t < len; ++t) {
            const double xmi = qi[t], xmj = qj[t];
            qi[t] = c * xmi + s * xmj;
            qj[t] = c * xmj - s * xmi;
        }
    };
    // The rotations of pair (i, j) reach the other elements of rows i and j at once where the pair loop of
    // this j reads them; what they do to the rows m > i of the triangle (elements (m, i) and (m, j)) and to
    // the columns of u waits: row m takes the waiting rotations of this j, in their order, just before the
    // loop reads its element (m, j), the rows below j and u at the end of the loop. Every element so gets
    // the same rotations in the same order as when each rotation is applied whole, and (m, j) stays in a
    // register while row m takes them.
    std::vector<i64> wi(static_cast<std::size_t>(n));
    std::vector<double> wc(static_cast<std::size_t>(n)), ws(static_cast<std::size_t>(n));
    // rows[0..R) take the waiting rotations; R rows side by side keep R chains of (m, j) going at once
    const auto catch_up = [&]<int R>(double* const* rows, double* const* qj, i64 w0, i64 nw) {
        if constexpr (S == 4) {
            v4 xj[R];
            for (int t = 0; t < R; ++t)
                std::memcpy(&xj[t], qj[t], sizeof(v4));
            for (i64 w = w0; w < nw; ++w) {
                const i64 at = wi[std::size_t(w)] * 4;
                const double c = wc[std::size_t(w)], s = ws[std::size_t(w)];
                for (int t = 0; t < R; ++t) {
                    double* const q = rows[t] + at;
                    v4 xm;
                    std::memcpy(&xm, q, sizeof xm);
                    const v4 nm = c * xm + s * xj[t];
                    xj[t] = c * xj[t] - s * xm;
                    std::memcpy(q, &nm, sizeof nm);
                }
            }
            for (int t = 0; t < R; ++t)
                std::memcpy(qj[t], &xj[t], sizeof(v4));
        } else {
            for (int t = 0; t < R; ++t)
                for (i64 w = w0; w < nw; ++w)
                    turn(rows[t] + wi[std::size_t(w)] * st, qj[t], st, wc[std::size_t(w)],
                         ws[std::size_t(w)]);
        }
    };
    const auto u_catch_up = [&](i64 j, i64 nw) {
        double* const uj = u.data() + j * n;
        constexpr i64 B = 16; // rows of u side by side, four vectors
        i64 m = 0;
        for (; m + B <= n; m += B) {
            v4 yj[B / 4];
            for (i64 t = 0; t < B / 4; ++t)
                std::memcpy(&yj[t], uj + m + 4 * t, sizeof(v4));
            for (i64 w = 0; w < nw; ++w) {
                double* const q = u.data() + wi[std::size_t(w)] * n + m;
                const double c = wc[std::size_t(w)], s = ws[std::size_t(w)];
                for (i64 t = 0; t < B / 4; ++t) {
                    v4 ym;
                    std::memcpy(&ym, q + 4 * t, sizeof ym);
                    const v4 nm = c * ym + s * yj[t];
                    yj[t] = c * yj[t] - s * ym;
                    std::memcpy(q + 4 * t, &nm, sizeof nm);
                }
            }
            for (i64 t = 0; t < B / 4; ++t)
                std::memcpy(uj + m + 4 * t, &yj[t], sizeof(v4));
        }
        for (; m < n; ++m)
            for (i64 w = 0; w < nw; ++w)
                turn(u.data() + wi[std::size_t(w)] * n + m, uj + m, 1, wc[std::size_t(w)],
                     ws[std::size_t(w)]);
    };
    double theta = 0.25;
    for (i64 sweep = 1; sweep <= maxsweeps; ++sweep) {
        r.sweeps = sweep;
        double amax = 0.0;
        for (i64 j = 1; j < n; ++j) {
            double* const cj = x0 + off[std::size_t(j)]; // row j: elements (j, 0..j)
            double* const pjj = cj + j * st;
            i64 nw = 0; // rotations of this j still to reach the rows below their i
            // Rows i < j are brought up to date four at a time (four chains side by side) at the first of
            // each four, with the rotations waiting then; each of the other three takes the few that come
            // after when its turn comes. Nothing else touches a row's waiting elements in between.
            i64 block_done = 0;
            for (i64 i = 0; i < j; ++i) {
                double* const ci = x0 + off[std::size_t(i)]; // row i: elements (i, 0..i)
                double* const pii = ci + i * st;
                double* const pij = cj + i * st;
                if (i % 4 == 0) {
                    if (nw > 0 && i + 4 <= j) {
                        double* const rows[4] = {ci, x0 + off[std::size_t(i + 1)],
                                                 x0 + off[std::size_t(i + 2)], x0 + off[std::size_t(i + 3)]};
                        double* const q[4] = {pij, pij + st, pij + 2 * st, pij + 3 * st};
                        catch_up.template operator()<4>(rows, q, 0, nw);
                    } else if (nw > 0) {
                        for (i64 m = i; m < j; ++m) {
                            double* const row[1] = {x0 + off[std::size_t(m)]};
                            double* const q[1] = {cj + m * st};
                            catch_up.template operator()<1>(row, q, 0, nw);
                        }
                    }
                    block_done = nw;
                } else if (nw > block_done) {
                    double* const row[1] = {ci};
                    double* const q[1] = {pij};
                    catch_up.template operator()<1>(row, q, block_done, nw);
                }
                double a = 0.0, b = 0.0;
                for (i64 k = 0; k < nop; ++k) {
                    const double xij = pij[k], d = pii[k] - pjj[k];
                    a += xij * d;
                    b += d * d / 4.0 - xij * xij;
                }
                if (std::abs(a) + std::abs(b) < eps) continue;
                // For b > 0 the angle is at most |a|/(4b); a pair below both the rotation threshold and
                // the sweep's largest angle so far neither rotates nor changes that angle, and needs no
                // arc tangent (the margin covers the rounding of the quotient and of atan2).
                if (b > 0.0) {
                    const double bound = std::abs(a) / (4.0 * b) * (1.0 + 1e-12);
                    if (bound < theta && bound <= amax) continue;
                }
                const double alpha = std::atan2(a, b) / 4.0;
                amax = std::max(amax, std::abs(alpha));
                if (std::abs(alpha) < theta) continue;
                ++r.rotations;
                const double s = std::sin(alpha), c = std::sqrt(1.0 - s * s);
                for (i64 k = 0; k < nop; ++k) {
                    const double xii = pii[k], xjj = pjj[k], xij = pij[k];
                    pii[k] = c * c * xii + 2.0 * s * c * xij + s * s * xjj;
                    pjj[k] = c * c * xjj - 2.0 * s * c * xij + s * s * xii;
                    pij[k] = (c * c - s * s) * xij + s * c * (xjj - xii);
                }
                // the elements (m, i) and (m, j) for m < i: rows i and j, one contiguous run each
                turn(ci, cj, i * st, c, s);
                wi[std::size_t(nw)] = i;
                wc[std::size_t(nw)] = c;
                ws[std::size_t(nw)] = s;
                ++nw;
            }
            if (nw == 0) continue;
            i64 m = j + 1;
            for (; m + 4 <= n; m += 4) {
                double* const rows[4] = {x0 + off[std::size_t(m)], x0 + off[std::size_t(m + 1)],
                                         x0 + off[std::size_t(m + 2)], x0 + off[std::size_t(m + 3)]};
                double* const q[4] = {rows[0] + j * st, rows[1] + j * st, rows[2] + j * st, rows[3] + j * st};
                catch_up.template operator()<4>(rows, q, 0, nw);
            }
            for (; m < n; ++m) {
                double* const row[1] = {x0 + off[std::size_t(m)]};
                double* const q[1] = {row[0] + j * st};
                catch_up.template operator()<1>(row, q, 0, nw);
            }
            u_catch_up(j, nw);
        }
        r.alpha_max = amax;
        if (amax <= thfin) {
            r.converged = true;
            return;
        }
        theta = std::max(thfin, std::min(theta / 4.0, amax * amax));
    }
}

// the two builds of the sweeps, each also for AVX2 (without fused multiply-adds, so the same numbers)
__attribute__((target_clones("avx2", "default"))) void sweeps_three(i64 n, std::vector<double>& xi,
                                                                    std::vector<double>& u, double eps,
                                                                    double thfin, i64 maxsweeps,
                                                                    jacobi_result& r) {
    sweeps_impl<3, 4>(n, 3, 4, xi, u, eps, thfin, maxsweeps, r);
}
__attribute__((target_clones("avx2", "default"))) void sweeps_any(i64 n, i64 nop, std::vector<double>& xi,
                                                                  std::vector<double>& u, double eps,
                                                                  double thfin, i64 maxsweeps,
                                                                  jacobi_result& r) {
    sweeps_impl<0, 0>(n, nop, nop, xi, u, eps, thfin, maxsweeps, r);
}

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
    const i64 stride = nop == 3 ? 4 : nop;
    std::vector<double> xi(static_cast<std::size_t>(nn * stride), 0.0);
    for (i64 k = 0; k < nop; ++k)
        for (i64 p = 0; p < nn; ++p)
            xi[std::size_t(p * stride + k)] = x[std::size_t(k * nn + p)];
    if (nop == 3)
        sweeps_three(n, xi, u, eps, thfin, maxsweeps, r);
    else
        sweeps_any(n, nop, xi, u, eps, thfin, maxsweeps, r);
    for (i64 k = 0; k < nop; ++k)
        for (i64 p = 0; p < nn; ++p)
            x[std::size_t(k * nn + p)] = xi[std::size_t(p * stride + k)];
    if (r.converged)
        fput(out, "(' boys converged after',i7,' pivots, in ',i6,' sweeps, thsw = ',d16.8)", r.rotations,
             r.sweeps, r.alpha_max);
    else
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

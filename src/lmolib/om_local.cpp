/*
 * Evaluates the sum over orbitals of mu^p for a trust-region localiser, with its gradient, pair
 * curvatures and Hessian products. orbital_moment sees only the diagonal elements of one orbital;
 * om_functional keeps the operator matrices, feeds it their diagonals and turns its derivatives
 * into derivatives for orbital rotations. During a line search trial works on separate products,
 * accept adopts the latest of them, and settle brings the operators up to date once they are next
 * needed in full. The derivatives are cached until a new pass, an eval or an accept invalidates
 * them.
 */
#include "lmolib/om_local.hpp"

#include <algorithm>
#include <cmath>
#include <ostream>

#include "algebralib/dense_solvers.hpp"
#include "algebralib/lapack.hpp"
#include "pdummylib/thread_team.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/quit.hpp"

namespace qx {

namespace {
using i64 = std::int64_t;
using sz = std::size_t;

// 0-based position of the pair matrix of the components a, b (0-based).
constexpr i64 pair_pos[3][3] = {{3, 6, 7}, {6, 4, 8}, {7, 8, 5}};

} // namespace

double orbital_moment(i64 iopt, i64 p, i64 nops, const double* x, double* grad, double* hess) {
    std::fill(grad, grad + nops, 0.0);
    std::fill(hess, hess + nops * nops, 0.0);
    const auto h = [&](i64 i, i64 j) -> double& { return hess[j * nops + i]; };
    const double r2 = x[0] * x[0] + x[1] * x[1] + x[2] * x[2];
    if (iopt == 1) {
        if (nops < 3) quit("om_eval: the second moment needs the three position matrices");
        double mu = -r2;
        for (i64 a = 0; a < 3; ++a) {
            // For R = (1, 2, 2) and x[3] = 10, mu is 10 - 9 = 1 and the gradient is (-2, -4, -4,
            // 1).
            grad[a] = -2.0 * x[a];
            h(a, a) = -2.0;
        }
        if (nops == 4) {
            mu += x[3];
            grad[3] = 1.0;
        }
        return mu;
    }
    if (iopt != 2) quit("illegal value for ioptom in om_eval");
    // The r^4 matrix may be absent only for p = 1: its diagonal elements then add up to a trace,
    // which no orthogonal rotation of the orbitals changes. For p > 1 it sits inside the power and
    // affects the optimum.
    if (!((p == 1 && (nops == 12 || nops == 13)) || (p > 1 && nops == 13)))
        quit("inconsistent number of integrals in om_eval");
    const double* r = x;
    // R is the mean of r, so the terms -4 R^2 (r.R) + R^4 of the expanded |r - R|^4 average to -3
    // R^4. The remaining terms are linear in the other operator elements.
    double mu = -3.0 * r2 * r2;
    for (i64 a = 0; a < 3; ++a) {
        mu += r[a] * x[9 + a];
        for (i64 b = 0; b < 3; ++b)
            mu += r[a] * r[b] * x[pair_pos[a][b]];
    }
    if (nops == 13) {
        mu += x[12];
        grad[12] = 1.0;
    }
    for (i64 a = 0; a < 3; ++a) {
        // d mu / d R_a
        double da = x[9 + a] - 12.0 * r2 * r[a];
        for (i64 b = 0; b < 3; ++b)
            da += 2.0 * r[b] * x[pair_pos[a][b]];
        grad[a] = da;
        grad[9 + a] = r[a];
        h(a, 9 + a) = h(9 + a, a) = 1.0;
        for (i64 b = 0; b < 3; ++b) {
            h(a, b) = 2.0 * x[pair_pos[a][b]] - 24.0 * r[a] * r[b] - (a == b ? 12.0 * r2 : 0.0);
            // the pair matrix of (a,b) enters once for a == b and twice (as (a,b) and (b,a)) otherwise
            if (b < a) continue;
            const i64 m = pair_pos[a][b];
            if (a == b) {
                grad[m] = r[a] * r[a];
                h(a, m) = h(m, a) = 2.0 * r[a];
            } else {
                // For a mixed pair mu holds 2 R_a R_b x[m]. With R_x = 1 and R_y = 2, m is 6,
                // grad[6] is 4, and the mixed second derivatives are 4 for R_x and 2 for R_y.
                grad[m] = 2.0 * r[a] * r[b];
                h(a, m) = h(m, a) = 2.0 * r[b];
                h(b, m) = h(m, b) = 2.0 * r[a];
            }
        }
    }
    (void)p;
    return mu;
}

// nops_ is declared before ops_ and therefore set first, while ops still has its matrices; with
// the declarations swapped it would count a vector already moved from.
om_functional::om_functional(i64 nmo, std::vector<std::vector<double>> ops)
    : nmo_(nmo), nops_(i64(ops.size())), ops_(std::move(ops)) {
    for (const auto& m : ops_)
        if (i64(m.size()) != nmo_ * nmo_) quit("om_functional: an operator matrix is not nmo x nmo");
}

// Makes the same checks as orbital_moment, so that an unusable pass stops here rather than during
// an evaluation. The cached derivatives depend on iopt and p and lapse; a pending rotation does
// not and stays pending.
void om_functional::set_pass(i64 iopt, i64 p) {
    if (p < 1) quit("inconsistent number of integrals in om_eval");
    if (iopt != 1 && iopt != 2) quit("illegal value for ioptom in om_eval");
    if (iopt == 1 && nops_ < 3) quit("om_eval: the second moment needs the three position matrices");
    if (iopt == 2 && !((p == 1 && (nops_ == 12 || nops_ == 13)) || (p > 1 && nops_ == 13)))
        quit("inconsistent number of integrals in om_eval");
    iopt_ = iopt;
    p_ = p;
    d_valid_ = false;
}

double om_functional::moments(const std::vector<double>& x, std::vector<double>& lorb) const {
    lorb.assign(sz(nmo_), 0.0);
    std::vector<double> g(static_cast<sz>(nops_)), h(static_cast<sz>(nops_ * nops_)),
        xi(static_cast<sz>(nops_));
    double l = 0.0;
    for (i64 i = 0; i < nmo_; ++i) {
        for (i64 q = 0; q < nops_; ++q)
            xi[sz(q)] = x[sz(q * nmo_ + i)];
        const double mu = orbital_moment(iopt_, p_, nops_, xi.data(), g.data(), h.data());
        lorb[sz(i)] = mu;
        l += int_power(mu, p_);
    }
    return l;
}

double om_functional::eval(std::vector<double>& lorb) {
    settle();
    std::vector<double> x(static_cast<sz>(nmo_ * nops_));
    for (i64 q = 0; q < nops_; ++q)
        for (i64 i = 0; i < nmo_; ++i)
            x[sz(q * nmo_ + i)] = ops_[sz(q)][sz(i * nmo_ + i)];
    d_valid_ = false;
    return moments(x, lorb);
}

// Along a line search the accepted rotations are taken into the operators from the right only
// (right_ = M T, T the accepted rotations since the last settled point in tacc_), and a trial r needs only
// the diagonal of (T r)^T (M T r); the left factor is applied once, when the point is next used.
double om_functional::trial(const std::vector<double>& r, std::vector<double>& lorb) {
    const std::vector<std::vector<double>>& base = pending_ ? right_ : ops_;
    // r is relative to the last accepted point. Nothing belonging to that point is overwritten, so
    // several trials can start from it in turn; only ttrial_ and w_ change.
    if (pending_) {
        ttrial_.resize(sz(nmo_ * nmo_));
        dgemm_columns('N', nmo_, nmo_, nmo_, 1.0, tacc_.data(), nmo_, r.data(), nmo_, 0.0, ttrial_.data(),
                      nmo_);
    } else {
        ttrial_ = r;
    }
    w_.resize(sz(nops_));
    std::vector<double> x(static_cast<sz>(nmo_ * nops_));
    for (i64 q = 0; q < nops_; ++q) {
        w_[sz(q)].resize(sz(nmo_ * nmo_));
        dgemm_columns('N', nmo_, nmo_, nmo_, 1.0, base[sz(q)].data(), nmo_, r.data(), nmo_, 0.0,
                      w_[sz(q)].data(), nmo_);
        for (i64 i = 0; i < nmo_; ++i)
            x[sz(q * nmo_ + i)] = ddot(nmo_, ttrial_.data() + i * nmo_, 1, w_[sz(q)].data() + i * nmo_, 1);
    }
    return moments(x, lorb);
}

void om_functional::accept() {
    // Takes over the products of the latest trial, so the trial of the accepted rotation has to
    // come directly before. After r1 and then r2 are accepted, tacc_ is r1 r2 and right_ is M r1
    // r2. The swap leaves old or empty buffers in w_ and ttrial_, which the next trial resizes and
    // refills.
    std::swap(right_, w_);
    std::swap(tacc_, ttrial_);
    pending_ = true;
    d_valid_ = false;
}

void om_functional::search_accepted(std::ostream& out) {
    settle();
    for (i64 q = 0; q < nops_; ++q) {
        i64 kept = 0;
        for (double v : ops_[sz(q)])
            if (std::abs(v) > 1.0e-12) ++kept;
        out << lstr("imat,fillratio:", q + 1, double(kept) / double(std::max<i64>(1, nmo_ * nmo_)));
    }
}

void om_functional::settle() {
    if (!pending_) return;
    for (i64 q = 0; q < nops_; ++q) {
        dgemm_columns('T', nmo_, nmo_, nmo_, 1.0, tacc_.data(), nmo_, right_[sz(q)].data(), nmo_, 0.0,
                      ops_[sz(q)].data(), nmo_);
        // keep the rotated matrices exactly symmetric
        for (i64 j = 0; j < nmo_; ++j)
            for (i64 i = 0; i < j; ++i) {
                // Rounding lets the two triangles drift apart, yet deriv reads the off-diagonal
                // elements from one of them only, and lintra writes K M as -(M K)^T, which holds
                // only for a symmetric M.
                double& a = ops_[sz(q)][sz(j * nmo_ + i)];
                double& b = ops_[sz(q)][sz(i * nmo_ + j)];
                a = b = 0.5 * (a + b);
            }
    }
    pending_ = false;
}

// dPhi/dx and d2Phi/dx2 of every orbital, Phi = mu^p.
void om_functional::derivatives() {
    settle();
    d_.assign(sz(nmo_ * nops_), 0.0);
    d2_.assign(sz(nmo_ * nops_ * nops_), 0.0);
    std::vector<double> g(static_cast<sz>(nops_)), h(static_cast<sz>(nops_ * nops_)),
        xi(static_cast<sz>(nops_));
    for (i64 i = 0; i < nmo_; ++i) {
        for (i64 q = 0; q < nops_; ++q)
            xi[sz(q)] = ops_[sz(q)][sz(i * nmo_ + i)];
        const double mu = orbital_moment(iopt_, p_, nops_, xi.data(), g.data(), h.data());
        // Chain rule for mu^p: with p = 2 and mu = 3, w1 is 6 and w2 is 2. The case p = 1 is taken
        // apart because w2 would otherwise ask for the power -1.
        const double w1 = p_ == 1 ? 1.0 : double(p_) * int_power(mu, p_ - 1);
        const double w2 = p_ == 1 ? 0.0 : double(p_ * (p_ - 1)) * int_power(mu, p_ - 2);
        for (i64 a = 0; a < nops_; ++a) {
            d_[sz(i * nops_ + a)] = w1 * g[sz(a)];
            for (i64 b = 0; b < nops_; ++b)
                d2_[sz((i * nops_ + b) * nops_ + a)] = w1 * h[sz(b * nops_ + a)] + w2 * g[sz(a)] * g[sz(b)];
        }
    }
    // sum_q M_q diag(d_q), a part of every Hessian product at this point
    md_.assign(sz(nmo_ * nmo_), 0.0);
    for (i64 q = 0; q < nops_; ++q)
        for (i64 l = 0; l < nmo_; ++l) {
            const double dl = d_[sz(l * nops_ + q)];
            for (i64 k = 0; k < nmo_; ++k)
                md_[sz(l * nmo_ + k)] += ops_[sz(q)][sz(l * nmo_ + k)] * dl;
        }
    // From here d_, d2_ and md_ match ops_. accept clears this flag whenever it sets pending_, so
    // a valid cache also means settled operators, and lintra can use them without calling settle.
    d_valid_ = true;
}

void om_functional::deriv(std::vector<double>& g, std::vector<double>& h) {
    derivatives();
    g.assign(sz(nmo_ * nmo_), 0.0);
    h.assign(sz(nmo_ * nmo_), 0.0);
    std::vector<double> d(static_cast<sz>(nmo_));
    for (i64 q = 0; q < nops_; ++q) {
        for (i64 i = 0; i < nmo_; ++i)
            d[sz(i)] = d_[sz(i * nops_ + q)];
        diag_gradient(nmo_, ops_[sz(q)].data(), d.data(), g.data());
        diag_pair_curvature(nmo_, ops_[sz(q)].data(), d.data(), h.data());
    }
    // second derivatives of the moments: 4 sum_ab (Phi''_k + Phi''_l)(a,b) M_a(k,l) M_b(k,l)
    std::vector<double> mkl(static_cast<sz>(nops_));
    for (i64 l = 0; l < nmo_; ++l)
        for (i64 k = 0; k < l; ++k) {
            for (i64 q = 0; q < nops_; ++q)
                mkl[sz(q)] = ops_[sz(q)][sz(l * nmo_ + k)];
            // To first order a rotation of k and l changes M_q(k,k) and M_q(l,l) by 2 M_q(k,l)
            // with opposite signs. In the product of two changes the sign drops out, leaving the
            // factor 4 and the sum of both orbitals' Hessians.
            double s = 0.0;
            const double* hk = d2_.data() + k * nops_ * nops_;
            const double* hl = d2_.data() + l * nops_ * nops_;
            for (i64 b = 0; b < nops_; ++b)
                for (i64 a = 0; a < nops_; ++a)
                    s += (hk[b * nops_ + a] + hl[b * nops_ + a]) * mkl[sz(a)] * mkl[sz(b)];
            h[sz(l * nmo_ + k)] += 4.0 * s;
            h[sz(k * nmo_ + l)] += 4.0 * s;
        }
}

// With T_q = M_q K (so that B_q = M_q K - K M_q = T_q + T_q^T) and N_q = -diag(d_q) K:
// HK = sum_q B_q o (d_q,l - d_q,k) + E_q - E_q^T + 2 M_q o (e_q,l - e_q,k), E_q = M_q N_q - N_q M_q, where
// N_q M_q = diag(d_q) T_q^T and the sum of M_q N_q is -(sum_q M_q diag(d_q)) K: one product per operator
// and one for all of them.
void om_functional::lintra(const std::vector<double>& k, std::vector<double>& hk) {
    // k must be antisymmetric: K M = -(M K)^T rests on it, and so does each step below that reuses
    // T_q in place of a second product.
    if (!d_valid_) derivatives();
    const i64 n = nmo_, nn = n * n;
    hk.assign(sz(nn), 0.0);
    t_.resize(sz(nops_ * nn));
    for (i64 q = 0; q < nops_; ++q)
        dgemm_columns('N', n, n, n, 1.0, ops_[sz(q)].data(), n, k.data(), n, 0.0, t_.data() + q * nn, n);
    // e_q,i: the second derivatives contracted with the first-order changes B_r(i,i) = 2 T_r(i,i)
    std::vector<double> e(static_cast<sz>(n * nops_));
    run_ranges(n, 8, loop_threads(nn), [&](i64 i0, i64 i1) {
        for (i64 i = i0; i < i1; ++i) {
            const double* h2 = d2_.data() + i * nops_ * nops_;
            for (i64 q = 0; q < nops_; ++q) {
                double s = 0.0;
                for (i64 r = 0; r < nops_; ++r)
                    s += h2[r * nops_ + q] * 2.0 * t_[sz(r * nn + i * n + i)];
                e[sz(i * nops_ + q)] = s;
            }
        }
    });
    // X = sum_q E_q
    std::vector<double> x(static_cast<sz>(nn));
    dgemm_columns('N', n, n, n, -1.0, md_.data(), n, k.data(), n, 0.0, x.data(), n);
    run_ranges(n, 8, loop_threads(nn * nops_), [&](i64 l0, i64 l1) {
        for (i64 l = l0; l < l1; ++l)
            for (i64 q = 0; q < nops_; ++q) {
                const double* t = t_.data() + q * nn;
                // t[kk * n + l] is T_q(l,k), that is the (k,l) element of T_q^T; diag(d_q) on its
                // left scales row k, hence d_q,k.
                for (i64 kk = 0; kk < n; ++kk)
                    x[sz(l * n + kk)] -= d_[sz(kk * nops_ + q)] * t[kk * n + l];
            }
    });
    run_ranges(n, 8, loop_threads(nn * nops_), [&](i64 l0, i64 l1) {
        for (i64 l = l0; l < l1; ++l)
            for (i64 kk = 0; kk < l; ++kk) {
                double v = x[sz(l * n + kk)] - x[sz(kk * n + l)];
                for (i64 q = 0; q < nops_; ++q) {
                    const double* t = t_.data() + q * nn;
                    const double dl = d_[sz(l * nops_ + q)], dk = d_[sz(kk * nops_ + q)];
                    v += (t[l * n + kk] + t[kk * n + l]) * (dl - dk) +
                         2.0 * ops_[sz(q)][sz(l * n + kk)] * (e[sz(l * nops_ + q)] - e[sz(kk * nops_ + q)]);
                }
                // Exchanging k and l turns the sign of each term, so the diagonal keeps the zero
                // from assign and one triangle carries everything; the other is left to
                // mirror_upper.
                hk[sz(l * n + kk)] = v;
            }
    });
    mirror_upper(n, hk.data());
}

} // namespace qx

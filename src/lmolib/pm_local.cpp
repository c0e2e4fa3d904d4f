#include "lmolib/pm_local.hpp"

#include <algorithm>
#include <cmath>
#include <ostream>

#include "algebralib/dense_solvers.hpp"
#include "algebralib/lapack.hpp"
#include "pdummylib/blas_threads.hpp"
#include "pdummylib/thread_team.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/quit.hpp"
#include "utilib/timex.hpp"

namespace qx {

namespace {
using i64 = std::int64_t;
using sz = std::size_t;

// The cpu and wall time of one step of the functional, reported on log when the step ends.
class step_time {
public:
    step_time(std::ostream* log, const char* label) : log_(log), label_(label) { atim(cpu_, wall_); }
    ~step_time() { report(); }
    step_time(const step_time&) = delete;
    step_time& operator=(const step_time&) = delete;
    void report() {
        if (!log_) return;
        double cpu = 0.0, wall = 0.0;
        atim(cpu, wall);
        *log_ << print_time_all(label_, cpu - cpu_, wall - wall_, false, 0.0);
        log_ = nullptr;
    }

private:
    std::ostream* log_;
    const char* label_;
    double cpu_ = 0.0, wall_ = 0.0;
};

} // namespace

pm_functional::pm_functional(i64 nbf, i64 nmo, i64 natoms, std::vector<double> c,
                             const std::vector<double>* s, std::vector<i64> ioff, std::vector<i64> nbfa,
                             std::ostream* log)
    : nbf_(nbf), nmo_(nmo), natoms_(natoms), c_(std::move(c)), s_(s), ioff_(std::move(ioff)),
      nbfa_(std::move(nbfa)), log_(log) {
    if (i64(c_.size()) < nbf_ * nmo_) quit("pm_functional: fewer orbital coefficients than nbf x nmo");
    if (i64(ioff_.size()) < natoms_ || i64(nbfa_.size()) < natoms_)
        quit("pm_functional: atom tables too short");
    for (i64 a = 0; a < natoms_; ++a)
        if (nbfa_[sz(a)] > 0 && (ioff_[sz(a)] < 1 || ioff_[sz(a)] - 1 + nbfa_[sz(a)] > nbf_))
            quit("pm_functional: the functions of an atom lie outside the basis");
}

void pm_functional::set_pass(i64 iopt, i64 p) {
    if (iopt == 2) quit("unfinished PML in pm_eval");
    if (iopt != 0 && iopt != 1) quit("illegal value for ioptpm in pm_eval");
    if (iopt == 1 && (!s_ || i64(s_->size()) < nbf_ * nbf_))
        quit("pm_functional: Mulliken charges need the overlap");
    if (p < 1) quit("exp > 0 required");
    iopt_ = iopt;
    p_ = p;
    blocks_valid_ = false;
}

// Q(A,i) over all atoms (natoms x nmo), the per-orbital parts and their sum; sc = S c for iopt 1.
double pm_functional::charges(const std::vector<double>& c, std::vector<double>& sc, std::vector<double>& q,
                              std::vector<double>& lorb) const {
    step_time time(log_, "pm_eval");
    const double* w = c.data();
    if (iopt_ == 1) {
        sc.resize(sz(nbf_ * nmo_));
        dgemm_columns('N', nbf_, nmo_, nbf_, 1.0, s_->data(), nbf_, c.data(), nbf_, 0.0, sc.data(), nbf_);
        w = sc.data();
    }
    q.resize(sz(natoms_ * nmo_));
    lorb.resize(sz(nmo_));
    // the count of significant charges per orbital, added up after the loop
    std::vector<i64> kept_of(sz(nmo_), 0);
    run_ranges(nmo_, 8, loop_threads(nmo_ * nbf_), [&](i64 i0, i64 i1) {
        for (i64 i = i0; i < i1; ++i) {
            i64 kept = 0;
            double li = 0.0;
            for (i64 a = 0; a < natoms_; ++a) {
                const i64 n = nbfa_[sz(a)];
                double v = 0.0;
                if (n > 0) {
                    const double* ci = c.data() + i * nbf_ + ioff_[sz(a)] - 1;
                    const double* wi = w + i * nbf_ + ioff_[sz(a)] - 1;
                    for (i64 r = 0; r < n; ++r)
                        v += ci[r] * wi[r];
                    li -= int_power(v, 2 * p_);
                    if (std::abs(v) > thrs_) ++kept;
                }
                q[sz(i * natoms_ + a)] = v;
            }
            lorb[sz(i)] = li;
            kept_of[sz(i)] = kept;
        }
    });
    i64 kept = 0;
    for (i64 k : kept_of)
        kept += k;
    double l = 0.0;
    for (double v : lorb)
        l += v;
    time.report();
    if (log_)
        fput(*log_, "(a,es10.3,f10.3,a)", "thrs,fillratio:", thr_,
             100.0 * double(kept) / double(std::max<i64>(1, natoms_ * nmo_)), "%");
    return l;
}

double pm_functional::eval(std::vector<double>& lorb) {
    blocks_valid_ = false;
    return charges(c_, sc_, q_, lorb);
}

double pm_functional::trial(const std::vector<double>& r, std::vector<double>& lorb) {
    ct_.resize(sz(nbf_ * nmo_));
    dgemm_columns('N', nbf_, nmo_, nmo_, 1.0, c_.data(), nbf_, r.data(), nmo_, 0.0, ct_.data(), nbf_);
    return charges(ct_, sct_, qt_, lorb);
}

void pm_functional::accept() {
    std::swap(c_, ct_);
    std::swap(sc_, sct_);
    std::swap(q_, qt_);
    blocks_valid_ = false;
}

namespace {
// Row r of an atom's stacked rows, of which there are n, and its partner under Omega (the same row of the
// other half for Mulliken charges).
inline i64 omega_partner(bool mulliken, i64 n, i64 r) {
    if (!mulliken) return r;
    return r < n / 2 ? r + n / 2 : r - n / 2;
}
} // namespace

// The stacked factors of the screened charge matrices (see the header), the derivatives per charge and
// M(k,l) = sum_A P_A(k,l) d_A(l) = (F^T Omega (F D))(k,l). Every orbital's column is independent of the
// others', so the columns are shared among the threads.
void pm_functional::build_blocks() {
    const bool mulliken = iopt_ == 1;
    const i64 half = mulliken ? 2 : 1;
    arow_.assign(sz(natoms_ + 1), 0);
    for (i64 a = 0; a < natoms_; ++a)
        arow_[sz(a + 1)] = arow_[sz(a)] + half * std::max<i64>(0, nbfa_[sz(a)]);
    nrow_ = arow_[sz(natoms_)];
    const i64 n = nmo_, ld = nrow_;
    fac_.resize(sz(ld * n));
    work_.resize(sz(ld * n));
    y_.resize(sz(ld * n));
    d1_.resize(sz(natoms_ * n));
    d2_.resize(sz(natoms_ * n));
    qs_.resize(sz(natoms_ * n));
    const double pp = double(2 * p_), w = mulliken ? 0.5 : 1.0;
    run_ranges(n, 8, loop_threads(n * ld), [&](i64 i0, i64 i1) {
        for (i64 i = i0; i < i1; ++i) {
            std::fill_n(fac_.data() + i * ld, ld, 0.0);
            std::fill_n(work_.data() + i * ld, ld, 0.0);
            for (i64 a = 0; a < natoms_; ++a) {
                const i64 nb = nbfa_[sz(a)];
                const sz at = sz(i * natoms_ + a);
                const double q = q_[at];
                if (nb <= 0 || !(std::abs(q) > thrs_)) {
                    qs_[at] = d1_[at] = d2_[at] = 0.0;
                    continue;
                }
                const double d = -pp * int_power(q, 2 * p_ - 1);
                qs_[at] = q;
                d1_[at] = d;
                d2_[at] = -pp * (pp - 1.0) * int_power(q, 2 * p_ - 2);
                const i64 r0 = arow_[sz(a)], off = i * nbf_ + ioff_[sz(a)] - 1, m = arow_[sz(a + 1)] - r0;
                double* f = fac_.data() + i * ld + r0;
                double* ofd = work_.data() + i * ld + r0;
                std::copy_n(c_.data() + off, nb, f);
                if (mulliken) std::copy_n(sc_.data() + off, nb, f + nb);
                for (i64 r = 0; r < m; ++r)
                    ofd[r] = w * d * f[omega_partner(mulliken, m, r)];
            }
        }
    });
    m_.resize(sz(n * n));
    sym_m_.resize(sz(n * n));
    if (nrow_ > 0) {
        dgemm_columns('T', n, n, nrow_, 1.0, fac_.data(), ld, work_.data(), ld, 0.0, m_.data(), n);
    } else {
        std::fill(m_.begin(), m_.end(), 0.0);
    }
    run_ranges(n, 8, loop_threads(n * n), [&](i64 l0, i64 l1) {
        for (i64 l = l0; l < l1; ++l)
            for (i64 k = 0; k < n; ++k)
                sym_m_[sz(l * n + k)] = m_[sz(l * n + k)] + m_[sz(k * n + l)];
    });
    blocks_valid_ = true;
}

// The derivatives are those of the functional of the screened charge matrices, the matrices of orbitals
// whose coefficients on an atom are zero where their charge there is insignificant: a pair with only one
// significant orbital on an atom still feels the loss of that orbital's charge when the two mix. Over all
// atoms at once, with Q and the derivatives d, d2 screened:
//   G(k,l) = 2 (M(k,l) - M(l,k));
//   H(k,l) = s_k + s_l + 2 (N(k,l) + N(l,k)) + 4 (V(k,l) + V(l,k)), N = d^T Q, s_i = -2 N(i,i),
//   V(k,l) = sum_A d2_A(k) P_A(k,l)^2, a product over the pairs of rows of every atom since
//   P_A(k,l)^2 = sum_{r,s} F(r,k) F(s,k) (Omega F)(r,l) (Omega F)(s,l).
void pm_functional::deriv(std::vector<double>& g, std::vector<double>& h) {
    const step_time time(log_, "pm_deriv");
    build_blocks();
    const i64 n = nmo_, ld = nrow_;
    g.resize(sz(n * n));
    h.resize(sz(n * n));
    if (nrow_ == 0) {
        std::fill(g.begin(), g.end(), 0.0);
        std::fill(h.begin(), h.end(), 0.0);
        return;
    }
    const bool mulliken = iopt_ == 1;
    const double w = mulliken ? 0.5 : 1.0;
    // the pairs of rows of every atom, r <= s (the others by symmetry)
    i64 npair = 0;
    for (i64 a = 0; a < natoms_; ++a) {
        const i64 m = arow_[sz(a + 1)] - arow_[sz(a)];
        npair += m * (m + 1) / 2;
    }
    pair_.resize(sz(npair * n));
    pair_d2_.resize(sz(npair * n));
    run_ranges(n, 8, loop_threads(n * npair), [&](i64 i0, i64 i1) {
        for (i64 i = i0; i < i1; ++i) {
            const double* f = fac_.data() + i * ld;
            double* uo = pair_.data() + i * npair;
            double* ud = pair_d2_.data() + i * npair;
            i64 rs = 0;
            for (i64 a = 0; a < natoms_; ++a) {
                const i64 r0 = arow_[sz(a)], m = arow_[sz(a + 1)] - r0;
                const double d2 = d2_[sz(i * natoms_ + a)];
                for (i64 s = 0; s < m; ++s)
                    for (i64 r = 0; r <= s; ++r, ++rs) {
                        uo[rs] = w * w * f[r0 + omega_partner(mulliken, m, r)] *
                                 f[r0 + omega_partner(mulliken, m, s)];
                        ud[rs] = (r == s ? 1.0 : 2.0) * d2 * f[r0 + r] * f[r0 + s];
                    }
            }
        }
    });
    run_ranges(n, 8, loop_threads(n * n), [&](i64 l0, i64 l1) {
        for (i64 l = l0; l < l1; ++l)
            for (i64 k = 0; k < n; ++k)
                g[sz(l * n + k)] = 2.0 * (m_[sz(l * n + k)] - m_[sz(k * n + l)]);
    });
    nq_.resize(sz(n * n));
    v_.resize(sz(n * n));
    dgemm_columns('T', n, n, natoms_, 1.0, d1_.data(), natoms_, qs_.data(), natoms_, 0.0, nq_.data(), n);
    dgemm_columns('T', n, n, npair, 1.0, pair_d2_.data(), npair, pair_.data(), npair, 0.0, v_.data(), n);
    run_ranges(n, 8, loop_threads(n * n), [&](i64 l0, i64 l1) {
        for (i64 l = l0; l < l1; ++l)
            for (i64 k = 0; k < n; ++k)
                h[sz(l * n + k)] = k == l ? 0.0
                                          : -2.0 * (nq_[sz(k * n + k)] + nq_[sz(l * n + l)]) +
                                                2.0 * (nq_[sz(l * n + k)] + nq_[sz(k * n + l)]) +
                                                4.0 * (v_[sz(l * n + k)] + v_[sz(k * n + l)]);
    });
}

// For one atom with P = F^T Omega F, the first-order change B = P K - K P and N = -diag(d) K:
// HK = B o (d_l - d_k) + E - E^T + 2 P o (e_l - e_k), E = P N - N P, e_i = d2_i B_ii. With Y = F K this is
// X - X^T, X = F^T W - P D K - K P D, W = 2 Omega (Y D + F E). Summed over the atoms, -M K - K M has the
// antisymmetric part of -S K (S = M + M^T), so X = F^T W - S K: one product for Y, one for F^T W with the
// atoms stacked, and one for S K. A column of X needs only the same column of K, Y and W, so the threads
// form all three for ranges of columns (ranges set by the size alone, so that the bits do not depend on
// the thread count), then the antisymmetric form by pairs.
void pm_functional::lintra(const std::vector<double>& k, std::vector<double>& hk) {
    const step_time time(log_, "pm_lintra");
    if (!blocks_valid_) build_blocks();
    const i64 n = nmo_, ld = nrow_;
    hk.resize(sz(n * n));
    if (nrow_ == 0) {
        std::fill(hk.begin(), hk.end(), 0.0);
        return;
    }
    const i64 nb = column_ranges(n, 2.0 * double(n) * double(n) * double(ld + n)), nt = column_threads(nb);
    const blas_thread_scope one_thread(nb > 1 ? 1 : 0);
    run_ranges(nb, 1, nt, [&](i64 range, i64) {
        i64 j0 = 0, j1 = n;
        if (nb > 1) column_range(n, range, nb, j0, j1);
        if (j1 > j0) hessian_columns(k, hk, j0, j1);
    });
    // X - X^T: the pair (kk, l), kk < l, belongs to column l
    run_ranges(n, 8, nt, [&](i64 l0, i64 l1) {
        for (i64 l = l0; l < l1; ++l) {
            for (i64 kk = 0; kk < l; ++kk) {
                const double x = hk[sz(l * n + kk)] - hk[sz(kk * n + l)];
                hk[sz(l * n + kk)] = x;
                hk[sz(kk * n + l)] = -x;
            }
            hk[sz(l * n + l)] = 0.0;
        }
    });
}

// Columns j0 .. j1-1 of X = F^T W - S K (see lintra): Y, W and X of those columns only.
void pm_functional::hessian_columns(const std::vector<double>& k, std::vector<double>& hk, i64 j0, i64 j1) {
    const i64 n = nmo_, ld = nrow_, nc = j1 - j0;
    const bool mulliken = iopt_ == 1;
    const double w = mulliken ? 0.5 : 1.0;
    dgemm('N', 'N', nrow_, nc, n, 1.0, fac_.data(), ld, k.data() + j0 * n, n, 0.0, y_.data() + j0 * ld, ld);
    for (i64 i = j0; i < j1; ++i) {
        const double* f = fac_.data() + i * ld;
        const double* y = y_.data() + i * ld;
        double* wr = work_.data() + i * ld;
        for (i64 a = 0; a < natoms_; ++a) {
            const i64 r0 = arow_[sz(a)], m = arow_[sz(a + 1)] - r0;
            if (m <= 0) continue;
            // twice the first-order change of the charge: 2 F^T Omega Y on the diagonal
            double b = 0.0;
            for (i64 r = 0; r < m; ++r)
                b += f[r0 + r] * y[r0 + omega_partner(mulliken, m, r)];
            const sz at = sz(i * natoms_ + a);
            const double d = d1_[at], e = d2_[at] * 2.0 * w * b;
            for (i64 r = 0; r < m; ++r) {
                const i64 pr = r0 + omega_partner(mulliken, m, r);
                wr[r0 + r] = 2.0 * w * (y[pr] * d + f[pr] * e);
            }
        }
    }
    dgemm('T', 'N', n, nc, nrow_, 1.0, fac_.data(), ld, work_.data() + j0 * ld, ld, 0.0, hk.data() + j0 * n,
          n);
    dgemm('N', 'N', n, nc, n, -1.0, sym_m_.data(), n, k.data() + j0 * n, n, 1.0, hk.data() + j0 * n, n);
}

} // namespace qx

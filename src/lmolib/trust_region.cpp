#include "lmolib/trust_region.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <ostream>
#include <utility>

#include "algebralib/dense_solvers.hpp"
#include "algebralib/lapack.hpp"
#include "lmolib/om_local.hpp"
#include "lmolib/pm_local.hpp"
#include "pdummylib/blas_threads.hpp"
#include "pdummylib/thread_team.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/omp_threads.hpp"
#include "utilib/quit.hpp"

namespace qx {

namespace {

using i64 = std::int64_t;
using sz = std::size_t;

// One timed call of a solver step: its named timer in the caller's record runs from construction to
// destruction, and with the record's print switch the call's own time is printed under label. No record,
// no timing.
class timed_call {
public:
    timed_call(time_profile::profile* record, const char* name, const char* label, std::ostream& out)
        : record_(record), name_(name), label_(label), out_(out) {
        if (record_) time_profile::timingx(*record_, "init", name_);
    }
    ~timed_call() {
        if (!record_ || std::uncaught_exceptions() > 0) return;
        double cpu = 0.0, wall = 0.0;
        time_profile::timingx(*record_, "measure", name_, &cpu, &wall);
        if (record_->print) out_ << print_time_all(label_, cpu, wall, false, 0.0);
    }
    timed_call(const timed_call&) = delete;
    timed_call& operator=(const timed_call&) = delete;

private:
    time_profile::profile* record_;
    const char* name_;
    const char* label_;
    std::ostream& out_;
};

double fdot(const std::vector<double>& a, const std::vector<double>& b) {
    return ddot(i64(a.size()), a.data(), 1, b.data(), 1);
}
double fnorm(const std::vector<double>& a) {
    return std::sqrt(fdot(a, a));
}

// out := base + sum of the terms c v over nn elements in one pass, returning |out|^2 (base null: zero). The
// elements go in fixed chunks to the threads and the chunks' squares are added in chunk order, so the
// result does not depend on the number of threads.
using lin_terms = std::vector<std::pair<double, const double*>>;
constexpr i64 vec_chunk = 4096;

// threads for a pass over nv vectors of nn elements in chunks of vec_chunk
int vector_threads(i64 nn, std::size_t nv) {
    const i64 nchunk = (nn + vec_chunk - 1) / vec_chunk;
    return int(std::min<i64>(loop_threads(nn * i64(nv)), nchunk));
}

double combine(i64 nn, const double* base, const lin_terms& terms, double* out,
               std::vector<double>& partial) {
    constexpr i64 chunk = vec_chunk;
    const i64 nchunk = (nn + chunk - 1) / chunk;
    partial.assign(sz(nchunk), 0.0);
    const int nt = vector_threads(nn, terms.size() + 1);
    run_ranges(nchunk, 1, nt, [&](i64 b, i64) {
        const i64 e0 = b * chunk, e1 = std::min(nn, e0 + chunk);
        double* o = out + e0;
        const i64 m = e1 - e0;
        if (base) {
            std::copy_n(base + e0, m, o);
        } else {
            std::fill_n(o, m, 0.0);
        }
        for (const auto& [c, v] : terms) {
            const double* x = v + e0;
            for (i64 e = 0; e < m; ++e)
                o[e] += c * x[e];
        }
        double q = 0.0;
        for (i64 e = 0; e < m; ++e)
            q += o[e] * o[e];
        partial[sz(b)] = q;
    });
    double q = 0.0;
    for (double v : partial)
        q += v;
    return q;
}

// out[j] = x . v[j] for every j in one pass over x, in the same fixed chunks, each sum in chunk order.
void multi_dot(i64 nn, const double* x, const std::vector<const double*>& v, double* out,
               std::vector<double>& partial) {
    constexpr i64 chunk = vec_chunk;
    const i64 nchunk = (nn + chunk - 1) / chunk, nv = i64(v.size());
    partial.assign(sz(nchunk * nv), 0.0);
    const int nt = vector_threads(nn, v.size() + 1);
    run_ranges(nchunk, 1, nt, [&](i64 b, i64) {
        const i64 e0 = b * chunk, m = std::min(nn, e0 + chunk) - e0;
        const double* xe = x + e0;
        for (i64 j = 0; j < nv; ++j) {
            const double* y = v[sz(j)] + e0;
            double q = 0.0;
            for (i64 e = 0; e < m; ++e)
                q += xe[e] * y[e];
            partial[sz(b * nv + j)] = q;
        }
    });
    for (i64 j = 0; j < nv; ++j) {
        double q = 0.0;
        for (i64 b = 0; b < nchunk; ++b)
            q += partial[sz(b * nv + j)];
        out[j] = q;
    }
}

// The subspace of one Davidson solve: trial matrices, their Hessian products, the augmented reduced
// matrix (row and column 1 the gradient) and the inner products of the trial matrices, 1-based as the
// formulas count.
struct subspace {
    i64 maxmic, nn;
    std::vector<std::vector<double>> trial, sigma;
    std::vector<double> ared, cred, gram;
    // work of the fused vector passes
    std::vector<std::pair<double, const double*>> terms;
    std::vector<const double*> ptrs;
    std::vector<double> partial, scratch, dots;
    subspace() : maxmic(0), nn(0) {}
    // an empty subspace for up to m trials of n elements; the trial and product matrices keep their storage
    // from solve to solve
    void reset(i64 m, i64 n) {
        maxmic = m;
        nn = n;
        if (i64(trial.size()) < m) {
            trial.resize(sz(m));
            sigma.resize(sz(m));
        }
        ared.assign(sz(m * m), 0.0);
        cred.assign(sz(m), 0.0);
        gram.assign(sz(m * m), 0.0);
    }
    double& a(i64 i, i64 j) { return ared[sz((j - 1) * maxmic + i - 1)]; }
    double& o(i64 i, i64 j) { return gram[sz((j - 1) * maxmic + i - 1)]; }
    // the inner products of x with the first k trial (or product) matrices, into dots
    void dots_with(const std::vector<double>& x, i64 k, bool products) {
        ptrs.clear();
        for (i64 j = 1; j <= k; ++j)
            ptrs.push_back(products ? s(j).data() : t(j).data());
        dots.resize(sz(k));
        multi_dot(nn, x.data(), ptrs, dots.data(), partial);
    }
    // the inner products of trial k with itself and the earlier ones
    void add_gram(i64 k) {
        dots_with(t(k), k, false);
        for (i64 j = 1; j <= k; ++j)
            o(j, k) = o(k, j) = dots[sz(j - 1)];
    }
    std::vector<double>& t(i64 k) { return trial[sz(k - 1)]; }
    std::vector<double>& s(i64 k) { return sigma[sz(k - 1)]; }
};

// Row and column k+1 of the reduced matrix for the newest trial k.
void trmloc_updred(subspace& w, i64 k) {
    w.a(1, k + 1) = 0.0;
    w.a(k + 1, 1) = 0.0;
    w.dots_with(w.t(k), k, true);
    for (i64 t = 1; t <= k; ++t)
        w.a(k + 1, t + 1) = w.dots[sz(t - 1)];
    w.dots_with(w.s(k), k, false);
    for (i64 t = 1; t <= k; ++t)
        w.a(t + 1, k + 1) = w.dots[sz(t - 1)];
}

// Modified Gram-Schmidt of trial k against the earlier ones. False when nothing independent is left
// (the new matrix lies in the span of the earlier ones), so the subspace cannot grow.
bool trmloc_ortho(subspace& w, i64 k) {
    std::vector<double>& b = w.t(k);
    const double n0 = fnorm(b);
    if (!(n0 > 0.0)) return false;
    dscal(w.nn, 1.0 / n0, b.data(), 1);
    for (i64 j = 1; j < k; ++j)
        daxpy(w.nn, -fdot(w.t(j), b), w.t(j).data(), 1, b.data(), 1);
    const double n1 = fnorm(b);
    if (!(n1 > 1.0e-12)) return false;
    dscal(w.nn, 1.0 / n1, b.data(), 1);
    return true;
}

// K of the reduced coefficients: sum of cred(i) trial(i).
void build_step(subspace& w, i64 ndim, std::vector<double>& k) {
    w.terms.clear();
    for (i64 i = 1; i < ndim; ++i)
        w.terms.emplace_back(w.cred[sz(i - 1)], w.t(i).data());
    k.resize(sz(w.nn));
    combine(w.nn, nullptr, w.terms, k.data(), w.partial);
}

// f(alpha) = |K(alpha)| - trstrad, K from the lowest eigenvector of the reduced matrix with the gradient
// row and column scaled by alpha. |K|^2 = cred^T O cred with the inner products O of the trial matrices, so
// the search evaluates f in the subspace; the step itself is formed once, from the final coefficients.
double trmloc_solvshift(subspace& w, i64 ndim, double trstrad, double alpha, double& lvlshft) {
    const i64 n = ndim;
    std::vector<double> z(static_cast<sz>(n * n)), ev(static_cast<sz>(n));
    for (i64 j = 1; j <= n; ++j)
        for (i64 i = 1; i <= n; ++i)
            z[sz((j - 1) * n + i - 1)] = w.a(i, j);
    z[sz(n)] *= alpha; // (1,2)
    z[1] *= alpha;     // (2,1)
    i64 info = 0;
    // ample for every size of the reduced problem, so no size query is needed
    std::vector<double> work(static_cast<sz>(64 * n + 64));
    dsyev('V', 'U', n, z.data(), n, ev.data(), work.data(), i64(work.size()), info);
    if (info != 0) quit("error in dgeev in trmloc_solvshift");
    const i64 m = i64(std::min_element(ev.begin(), ev.end()) - ev.begin());
    lvlshft = ev[sz(m)];
    const double* v = z.data() + m * n;
    // An eigenvector without a gradient component has no finite step: count it as far too long.
    if (v[0] == 0.0) {
        std::fill(w.cred.begin(), w.cred.end(), 0.0);
        return 1.0e300;
    }
    for (i64 i = 1; i < n; ++i)
        w.cred[sz(i - 1)] = v[i] / v[0] / alpha;
    double k2 = 0.0;
    for (i64 j = 1; j < n; ++j)
        for (i64 i = 1; i < n; ++i)
            k2 += w.cred[sz(i - 1)] * w.o(i, j) * w.cred[sz(j - 1)];
    return std::sqrt(std::max(0.0, k2)) - trstrad;
}

// The scaling that puts the step on the trust radius: bracket, then bisection. found false: every step
// is shorter than the radius, lvlshft 0.
bool trmloc_gtshft(subspace& w, i64 ndim, double trstrad, double& lvlshft) {
    double a1 = 1.0e-5, a2 = 1.00001;
    double f1 = trmloc_solvshift(w, ndim, trstrad, a1, lvlshft);
    double f2 = trmloc_solvshift(w, ndim, trstrad, a2, lvlshft);
    double d = 1.0;
    bool bracket = false;
    for (i64 count = 1; count <= 500; ++count) {
        if (f1 * f2 < 0.0) {
            bracket = true;
            break;
        }
        a2 += d;
        f2 = trmloc_solvshift(w, ndim, trstrad, a2, lvlshft);
        if (a2 > 1.0e5 && f1 < 0.0 && f2 < 0.0) {
            lvlshft = 0.0;
            return false;
        }
        if (a2 > 1.0e20) quit("give up... f1 and f2 positive in search intermval");
        d *= 10.0;
    }
    if (!bracket) quit("trmloc_gtshft failed...");
    double a = 0.0, dx = 0.0;
    if (f1 < 0.0) {
        a = a1;
        dx = a2 - a1;
    } else {
        a = a2;
        dx = a1 - a2;
    }
    for (;;) {
        dx *= 0.5;
        const double amid = a + dx;
        const double fmid = trmloc_solvshift(w, ndim, trstrad, amid, lvlshft);
        if (fmid < 0.0) a = amid;
        if (std::abs(dx) < 1.0e-4 || std::abs(fmid) < 1.0e-4) break;
    }
    return true;
}

// Newton solve of the reduced equations (newton) and the residual of the coefficients; returns its norm.
// The step itself is formed once, after the last solve (build_step).
double trmloc_solvred(subspace& w, i64 ndim, bool newton, bool shifted, double lvlshft,
                      const std::vector<double>& g, std::vector<double>& resid) {
    if (newton) {
        if (shifted) quit("unexpected case in trmloc_solvred");
        const i64 m = std::max<i64>(0, ndim - 1);
        std::vector<double> a(static_cast<sz>(m * m));
        for (i64 j = 1; j <= m; ++j)
            for (i64 i = 1; i <= m; ++i)
                a[sz((j - 1) * m + i - 1)] = w.a(i + 1, j + 1);
        for (i64 i = 1; i <= m; ++i)
            w.cred[sz(i - 1)] = -w.a(i + 1, 1);
        i64 info = 0;
        if (m > 0) dgesv(m, 1, a.data(), m, w.cred.data(), m, info);
        if (info != 0) quit("error in dgesv in trmloc_solvnt");
    }
    w.terms.clear();
    for (i64 i = 1; i < ndim; ++i)
        w.terms.emplace_back(w.cred[sz(i - 1)], w.s(i).data());
    if (shifted)
        for (i64 i = 1; i < ndim; ++i)
            w.terms.emplace_back(-lvlshft * w.cred[sz(i - 1)], w.t(i).data());
    resid.resize(sz(w.nn));
    return std::sqrt(combine(w.nn, g.data(), w.terms, resid.data(), w.partial));
}

// Residual norm of the shifted problem in the span of the first two trial matrices.
double trmloc_test(subspace& w, const std::vector<double>& g, double lvlshft) {
    double a[4] = {w.a(2, 2) - lvlshft, w.a(3, 2), w.a(2, 3), w.a(3, 3) - lvlshft};
    double y[2] = {-w.a(1, 2), 0.0};
    i64 info = 0;
    dgesv(2, 1, a, 2, y, 2, info);
    if (info != 0) quit("dgesv failed in trmloc_test");
    w.terms.clear();
    for (i64 i = 1; i <= 2; ++i) {
        w.terms.emplace_back(y[i - 1], w.s(i).data());
        w.terms.emplace_back(-lvlshft * y[i - 1], w.t(i).data());
    }
    w.scratch.resize(sz(w.nn));
    return std::sqrt(combine(w.nn, g.data(), w.terms, w.scratch.data(), w.partial));
}

// New trial matrix: the residual scaled by the shifted diagonal Hessian.
void trmloc_precond(std::vector<double>& bnew, const std::vector<double>& resid, const std::vector<double>& h,
                    double lvlshft) {
    bnew.resize(resid.size());
    const i64 nn = i64(resid.size());
    run_ranges(nn, vec_chunk, loop_threads(nn), [&](i64 i0, i64 i1) {
        for (i64 i = i0; i < i1; ++i) {
            const double d = std::abs(h[sz(i)] - lvlshft);
            bnew[sz(i)] = d > 1.0e-8 ? resid[sz(i)] / d : resid[sz(i)];
        }
    });
}

// c := a b (n x n), c distinct from a and b
void matmul(i64 n, const std::vector<double>& a, const std::vector<double>& b, std::vector<double>& c) {
    c.resize(sz(n * n));
    dgemm_columns('N', n, n, n, 1.0, a.data(), n, b.data(), n, 0.0, c.data(), n);
}

// A rotation of the pair with the most negative curvature, when there is one, by the line search in
// either direction. False when the point has no such pair or neither direction lowers the value.
bool escape_saddle(trm_functional& f, std::vector<double>& u, bool do_trafo, double& l,
                   std::vector<double>& lorb, const std::vector<double>& h, i64 nmo, double fn,
                   const trmopt& opt, std::ostream& out, time_profile::profile* timer) {
    double hmin = 0.0, hmax = 0.0;
    i64 kmin = -1, lmin = -1;
    for (i64 j = 0; j < nmo; ++j)
        for (i64 i = 0; i < j; ++i) {
            const double v = h[sz(j * nmo + i)];
            hmax = std::max(hmax, std::abs(v));
            if (v < hmin) hmin = v, kmin = i, lmin = j;
        }
    if (kmin < 0 || !(hmin < -1.0e-8 * std::max(1.0, hmax))) return false;
    std::vector<double> k(sz(nmo * nmo), 0.0);
    for (const double angle : {0.1, -0.1}) {
        k[sz(lmin * nmo + kmin)] = angle;
        k[sz(kmin * nmo + lmin)] = -angle;
        double step = 0.0;
        if (trmloc_linesrch(1, f, u, do_trafo, l, lorb, k, step, fn, nmo, opt.iprint, out, timer))
            return true;
    }
    return false;
}

} // namespace

// ---- derivatives of functionals of rotated diagonal elements ----

void diag_gradient(i64 n, const double* m, const double* d, double* g) {
    for (i64 l = 0; l < n; ++l)
        for (i64 k = 0; k < n; ++k)
            g[l * n + k] += 2.0 * m[l * n + k] * (d[l] - d[k]);
}

void diag_pair_curvature(i64 n, const double* m, const double* d, double* h) {
    for (i64 l = 0; l < n; ++l)
        for (i64 k = 0; k < n; ++k)
            if (k != l) h[l * n + k] += 2.0 * (d[k] - d[l]) * (m[l * n + l] - m[k * n + k]);
}

void mirror_upper(i64 n, double* a) {
    run_ranges(n, 8, loop_threads(n * n), [&](i64 l0, i64 l1) {
        for (i64 l = l0; l < l1; ++l) {
            a[l * n + l] = 0.0;
            for (i64 k = 0; k < l; ++k)
                a[k * n + l] = -a[l * n + k];
        }
    });
}

// ---- Davidson micro-iterations ----

namespace {

// Davidson solve of (H - lvlshft) K = -G within the trust radius. Returns the step in k, the shift and
// the micro-iteration count (the final dimension of the reduced problem); w keeps its storage from one
// macro iteration to the next.
void trmloc_davidson(subspace& w, double thrmic, double trstrad, double& lvlshft, i64& nstep,
                     const std::vector<double>& g, std::vector<double>& k, i64 maxmic, trm_functional& f,
                     const std::vector<double>& h, i64 nmo, i64 iprint, std::ostream& out,
                     time_profile::profile* timer) {
    const timed_call timed(timer, "trmdav", "trmdavid", out);
    const i64 nn = nmo * nmo;
    k.assign(sz(nn), 0.0);
    lvlshft = 0.0;
    const double gnorm0 = fnorm(g);
    // start dimension from the most negative pair curvature
    const auto hmin_at = std::min_element(h.begin(), h.end());
    const double hmin = *hmin_at;
    const i64 pos = i64(hmin_at - h.begin()), irow = pos % nmo, icol = pos / nmo;
    i64 nstart = 0;
    if (hmin < -2.0) {
        nstart = nmo >= 6 ? 4 : 2;
    } else if (hmin < -0.01 && nmo > 500) {
        nstart = 4;
    } else {
        nstart = nmo >= 6 ? 3 : 2;
    }
    if (maxmic < nstart + 1) quit("trmloc_davidson: maxmic must exceed the start dimension of the subspace");
    nstep = nstart;
    if (!(gnorm0 > 0.0)) return; // no gradient: the zero step is the solution

    w.reset(maxmic, nn);
    w.t(1) = g;
    dscal(nn, 1.0 / gnorm0, w.t(1).data(), 1);
    w.add_gram(1);
    f.lintra(w.t(1), w.s(1));
    w.a(1, 2) = w.a(2, 1) = fdot(w.t(1), g);
    w.a(2, 2) = fdot(w.t(1), w.s(1));
    const auto add_trial = [&](i64 slot) {
        if (!trmloc_ortho(w, slot)) return false;
        w.add_gram(slot);
        f.lintra(w.t(slot), w.s(slot));
        trmloc_updred(w, slot);
        return true;
    };
    if (nstart >= 3) {
        w.t(2) = w.s(1);
        if (!add_trial(2)) nstart = 2;
    }
    if (nstart == 4) {
        bool keep = false;
        if (irow != icol) {
            w.t(3).assign(sz(nn), 0.0);
            w.t(3)[sz(icol * nmo + irow)] = 1.0;
            w.t(3)[sz(irow * nmo + icol)] = -1.0;
            keep = add_trial(3) && std::abs(w.a(2, 4)) + std::abs(w.a(3, 4)) >= 0.001;
        }
        if (!keep) {
            out << lstr("discard third vector...");
            nstart = 3;
        }
    }

    std::vector<double> resid(static_cast<sz>(nn));
    i64 ndim = nstart, solved = nstart;
    nstep = ndim;
    double prev = 0.0, ratio = 0.0;
    bool converged = false;
    while (ndim <= maxmic - 1) {
        const bool found = trmloc_gtshft(w, ndim, trstrad, lvlshft);
        const double rnorm = trmloc_solvred(w, ndim, !found, found, lvlshft, g, resid);
        solved = ndim;
        const double ref = ndim <= 3 ? gnorm0 : trmloc_test(w, g, lvlshft);
        ratio = rnorm / ref;
        if (iprint > 1)
            fput(out, "(5x,a,i3,4x,a,es11.3,4x,a,es13.5)", "itmic", ndim, "Levelshft:", lvlshft,
                 "ResNorm:", ratio);
        if (ratio < thrmic || (ndim > 5 * nstart && ratio > prev) || rnorm < 1.0e-6) {
            converged = true;
            break;
        }
        prev = ratio;
        trmloc_precond(w.t(ndim), resid, h, lvlshft);
        if (!add_trial(ndim)) { // the residual adds no new direction: the step cannot improve
            converged = true;
            break;
        }
        ++ndim;
        nstep = ndim;
    }
    build_step(w, solved, k);
    if (!converged)
        out << lstr("Warning: micro iterations not converged. Residual norm reduction is:", ratio);
}

} // namespace

// ---- line search ----

bool trmloc_linesrch(i64 ioptlinesrch, trm_functional& f, std::vector<double>& u, bool do_trafo, double& l,
                     std::vector<double>& lorb, const std::vector<double>& k, double& step, double fnorm_,
                     i64 nmo, i64 iprint, std::ostream& out, time_profile::profile* timer) {
    const timed_call timed(timer, "trmlns", "trmlsrch", out);
    const double knorm = fnorm(k);
    std::vector<double> r(static_cast<sz>(nmo * nmo)), t;
    expmat(r.data(), k.data(), 1.0e-12, nmo);
    const std::vector<double> r1 = ioptlinesrch == 2 ? r : std::vector<double>();
    double best = l, factor = 0.0, accepted_factor = 0.0;
    bool accepted = false;
    std::vector<double> lorbt(static_cast<sz>(nmo));
    for (i64 w = 1; w <= 8; ++w) {
        if (w == 1) {
            factor = 1.0;
        } else if (w == 2) {
            factor = 2.0;
        } else if (ioptlinesrch == 1) {
            factor *= 2.0;
            matmul(nmo, r, r, t);
            r.swap(t);
        } else if (ioptlinesrch == 2) {
            factor += double(w - 1);
            matmul(nmo, r, r1, t);
            r.swap(t);
        } else if (ioptlinesrch == 3) {
            factor += 1.0;
        } else {
            out << lstr(ioptlinesrch);
            quit("unknown value for ioptlinesrch");
        }
        const double value = f.trial(r, lorbt);
        if (iprint >= 2)
            fput(out, "(5x,a,i3,a,i3,a,es12.4,a,es12.4,a,es12.4)", "lsrch", w, " Factor:", i64(factor),
                 " Step:", factor * knorm, " Value:", fnorm_ * value, " Change:", fnorm_ * (value - best));
        if (!(value < best)) break;
        f.accept();
        if (do_trafo) {
            matmul(nmo, u, r, t);
            u.swap(t);
        }
        lorb = lorbt;
        best = value;
        l = best;
        accepted = true;
        accepted_factor = factor;
    }
    step = knorm * accepted_factor;
    if (accepted) f.search_accepted(out);
    return accepted;
}

// ---- driver ----

trm_result trm_passes(trm_functional& f, i64 family, std::vector<double>& u, bool do_trafo, i64 nmo,
                      const trmopt& opt, std::ostream& out, time_profile::profile* timer) {
    // the line search knows the population (1) and the moment (2) functionals only
    if (family != 1 && family != 2) quit("illegal case in trmloc_linesrch");
    // Every product of the solver shares its columns among the OpenMP threads, each with a one-thread
    // math library.
    const blas_thread_scope one_thread(1);
    trm_result res;
    const i64 method = opt.method, exp = opt.exp;
    const i64 npass = std::min<i64>(exp, 2) + (method == 4 ? 1 : 0);
    if (opt.iprint > 0) {
        out << "\n "
            << "Itmac Itmic FuncMean   Change  |Grad|  SigMean SigMax   Lvlshft TrstRad  Step"
            << "\n " << std::string(78, '-') << "\n";
    }
    std::vector<double> lorb(static_cast<sz>(nmo)), g(static_cast<sz>(nmo * nmo)),
        h(static_cast<sz>(nmo * nmo)), k(static_cast<sz>(nmo * nmo));
    i64 itmac = 0;
    double l = 0.0;
    i64 p = 1;
    subspace space;
    for (i64 pass = 1; pass <= npass; ++pass) {
        i64 iopt = method == 0 ? 1 : method == 1 ? 1 : method == 2 ? 0 : method == 3 ? 2 : 2;
        double thrpass = 0.0, qfac = 0.0;
        if (method == 4 && pass == 1) {
            // The Foster-Boys pre-optimisation screens nothing, but it must be able to end on its own
            // threshold, so it takes the screening factor of the other pre-optimisation.
            iopt = 1;
            p = 1;
            thrpass = 0.01;
            qfac = 0.1;
            if (npass > 1) out << "   Start pre-optimization with Foster-Boys\n";
        } else if (pass < npass) {
            p = 1;
            thrpass = std::min(0.01, 10000.0 * opt.thrloc);
            qfac = 0.1;
            if (npass > 1)
                fput(out, "(3x,a,i2,a,es8.1)", "Start pre-optimization with exp =", i64(1),
                     " ... thrloc = ", thrpass);
        } else {
            p = exp;
            thrpass = opt.thrloc;
            qfac = 0.001;
            if (npass > 1)
                fput(out, "(3x,a,i2,a,es8.1,i3)", "Start final optimization with exp =", exp,
                     " ... thrloc = ", opt.thrloc, iopt);
        }
        f.set_pass(iopt, p);
        double thrqii = 1.0e-10;
        if (family == 1) f.set_screening(thrqii);
        l = f.eval(lorb);
        double fn = 0.0;
        if (family == 1) {
            fn = (iopt == 0   ? std::pow(std::sqrt(3.0), double(p))
                  : iopt == 1 ? std::pow(1.5, double(p))
                              : 1.0) /
                 double(nmo);
        } else {
            fn = (iopt == 1 ? std::pow(0.5, double(p)) : std::pow(0.0625, double(p))) / double(nmo);
        }
        f.deriv(g, h);
        res.conv = false;
        bool accepted = false;
        double trstrad = 0.5, step = 0.0, lvlshft = 0.0, change = 0.0, thrmic = 0.01;
        thrqii = qfac * std::pow(fn * fnorm(g), 2);
        // Convergence by the size of the last change (the line search only lowers the value, so the change
        // is never positive and a signed comparison would always hold).
        const auto change_small = [&] { return std::abs(change) < 0.001 * thrpass; };
        // A plain Newton step (no level shift) that the line search could not improve on also counts: the
        // quadratic model is then as good as it gets. It ends the pass only through the screening gate
        // below, i.e. with the gradient already near the threshold. The first iteration of a pass has no
        // previous step and counts as shifted.
        bool unshifted = false;
        i64 escapes = 0;
        while (itmac <= opt.maxmac) {
            const double gnorm = fn * fnorm(g);
            thrqii = std::min(thrqii, qfac * gnorm * gnorm);
            if (opt.iprint > 0) {
                double sigmean = 0.0, sigmax = 0.0;
                const auto root = [&](double v) {
                    if (method == 0) return std::sqrt(std::abs(v));
                    if (method == 4) return std::sqrt(std::sqrt(std::abs(v)));
                    return std::pow(std::abs(v), 1.0 / double(p));
                };
                const auto cmp = [](double a, double b) { return std::abs(a) < std::abs(b); };
                const double pick = method == 0 || method == 4
                                        ? *std::max_element(lorb.begin(), lorb.end(), cmp)
                                        : *std::min_element(lorb.begin(), lorb.end(), cmp);
                sigmax = root(pick);
                for (double v : lorb)
                    sigmean += root(v);
                sigmean /= double(nmo);
                fput(out, "(i4,i5,es13.3,es9.1,es8.1,2f8.4,es9.1,f7.4,es8.1)", itmac, res.nmic, fn * l,
                     change, gnorm, sigmean, sigmax, lvlshft, trstrad, step);
            }
            res.conv = gnorm < thrpass || ((unshifted || accepted) && change_small());
            if (res.conv && ((qfac * thrpass * thrpass > thrqii && itmac > 0) || gnorm == 0.0)) {
                // A stationary point with a negative pair curvature is a saddle, typically the symmetric
                // start orbitals, whose gradient has no component that breaks the symmetry: leave it along
                // that pair's rotation and go on.
                if (escapes >= 4 * nmo ||
                    !escape_saddle(f, u, do_trafo, l, lorb, h, nmo, fn, opt, out, timer))
                    break;
                ++escapes;
                res.conv = accepted = unshifted = false;
                change = 0.0;
                trstrad = 0.5;
                f.deriv(g, h);
                ++itmac;
                continue;
            }
            i64 nstep = 0;
            trmloc_davidson(space, thrmic, trstrad, lvlshft, nstep, g, k, opt.maxmic, f, h, nmo, opt.iprint,
                            out, timer);
            res.nmic += nstep;
            if (std::abs(lvlshft) > 1.0) thrmic = opt.thrmic_big;
            if (std::abs(lvlshft) < 1.0) thrmic = opt.thrmic_small;
            unshifted = lvlshft == 0.0;
            if (gnorm < thrpass || (accepted && change_small())) {
                thrqii = std::min(thrqii, 0.1 * qfac * thrpass * thrpass);
                out << lstr("converged... set thrqii to:", thrqii);
            }
            if (family == 1) f.set_screening(thrqii);
            const double l0 = l;
            accepted =
                trmloc_linesrch(opt.ioptlinesrch, f, u, do_trafo, l, lorb, k, step, fn, nmo, opt.iprint, out,
                                timer);
            change = fn * (l - l0);
            if (accepted) {
                trstrad = std::min(1.5 * trstrad, opt.trstrad_max);
            } else {
                out << "    step rejected. reduce trust radius...\n";
                trstrad = std::min(0.5 * trstrad, 1000.0 * gnorm);
                thrqii *= 0.5;
                if (family == 1) f.set_screening(thrqii);
            }
            if (trstrad < opt.trstrad_min) {
                out << "    WARNING: Too many rejections for localization. Exit...\n";
                break;
            }
            f.deriv(g, h);
            ++itmac;
        }
    }
    if (opt.iprint > 0) {
        out << "   " << std::string(exp == 1 ? 74 : 76, '-') << " \n";
        out << "   " << (res.conv ? "converged" : "not converged...") << "\n\n";
    }
    res.nmac = itmac;
    res.value = l;
    return res;
}

namespace {
// The localiser's parallel sections are short (tens to hundreds of microseconds), so a thread that has to
// wait for a busy core holds up each of them: on a machine whose cores are taken, eight threads ran a
// 100-atom localisation 75 times slower than one. The runtime's dynamic adjustment lets each section take
// only the cores that are free; the work is shared out by loops over fixed ranges, so the result does not
// depend on the team size.
struct dynamic_teams {
    bool saved = get_dynamic();
    explicit dynamic_teams(bool on) { set_dynamic(on); }
    ~dynamic_teams() { set_dynamic(saved); }
    dynamic_teams(const dynamic_teams&) = delete;
    dynamic_teams& operator=(const dynamic_teams&) = delete;
};
} // namespace

trm_result trmlocal(std::vector<double>& c, std::vector<double>& u, bool do_trafo, i64 nbf, i64 nmo,
                    const std::vector<std::vector<double>>& ops, const trmopt& opt,
                    const std::vector<i64>& iatbf, std::ostream& out, time_profile::profile* timer) {
    trm_result res;
    if (nmo < 2) return res;
    const dynamic_teams teams(opt.free_cores_only);
    modtrace("init", "trmlocal");
    // The driver's own time is its elapsed time less what its line searches and micro-iterations (and
    // any other timer of the record) took meanwhile.
    double cpu0 = 0.0, wall0 = 0.0, tcpu0 = 0.0, twall0 = 0.0;
    atim(cpu0, wall0);
    if (timer) time_profile::timingx(*timer, "sum", "--", &tcpu0, &twall0);
    i64 natoms = 0;
    for (i64 a : iatbf)
        natoms = std::max(natoms, a);
    if (opt.method < 0 || opt.method > 4) quit("unknown localization method in trmlocal");
    if (opt.exp < 1) quit("exp > 0 required");
    const i64 family = opt.method == 0 || opt.method == 4 ? 2 : 1;
    if (family == 2 && !do_trafo) quit("Orbital Moment localizations require do_trafo=.true.");
    if (do_trafo) {
        u.assign(sz(nmo * nmo), 0.0);
        for (i64 i = 0; i < nmo; ++i)
            u[sz(i * nmo + i)] = 1.0;
    }
    if (family == 1) {
        if (i64(iatbf.size()) < nbf)
            quit("trmlocal: the basis-function-to-atom map is shorter than the basis");
        std::vector<i64> ioff(static_cast<sz>(natoms), 1), nbfa(static_cast<sz>(natoms), 0);
        i64 current = 0;
        for (i64 mu = 1; mu <= nbf; ++mu) {
            const i64 a = iatbf[sz(mu - 1)];
            if (a > current) {
                ioff[sz(a - 1)] = mu;
                current = a;
            } else if (a < current) {
                quit("unfinished case: PM localization with unsored basis functions");
            }
            if (current > 0) ++nbfa[sz(current - 1)];
        }
        const std::vector<double>* s = nullptr;
        if (opt.method == 1 || opt.method == 3) {
            if (ops.empty() || i64(ops[0].size()) < nbf * nbf)
                quit("trmlocal: the overlap matrix is missing");
            s = &ops[0];
        }
        pm_functional f(nbf, nmo, natoms, c, s, ioff, nbfa, &out);
        res = trm_passes(f, family, u, do_trafo, nmo, opt, out, timer);
        c = f.orbitals();
    } else {
        const i64 nops = i64(ops.size());
        std::vector<std::vector<double>> mo(static_cast<sz>(nops));
        std::vector<double> t(static_cast<sz>(nbf * nmo));
        for (i64 q = 0; q < nops; ++q) {
            if (i64(ops[sz(q)].size()) < nbf * nbf)
                quit("trmlocal: an operator matrix is shorter than nbf x nbf");
            dgemm_columns('N', nbf, nmo, nbf, 1.0, ops[sz(q)].data(), nbf, c.data(), nbf, 0.0, t.data(), nbf);
            mo[sz(q)].assign(sz(nmo * nmo), 0.0);
            dgemm_columns('T', nmo, nmo, nbf, 1.0, c.data(), nbf, t.data(), nbf, 0.0, mo[sz(q)].data(), nmo);
        }
        om_functional f(nmo, std::move(mo));
        res = trm_passes(f, family, u, do_trafo, nmo, opt, out, timer);
        dgemm_columns('N', nbf, nmo, nmo, 1.0, c.data(), nbf, u.data(), nmo, 0.0, t.data(), nbf);
        c = t;
    }
    if (timer) {
        double cpu1 = 0.0, wall1 = 0.0, tcpu1 = 0.0, twall1 = 0.0;
        time_profile::timingx(*timer, "sum", "--", &tcpu1, &twall1);
        atim(cpu1, wall1);
        double cpu = (cpu1 - cpu0) - (tcpu1 - tcpu0), wall = (wall1 - wall0) - (twall1 - twall0);
        time_profile::timingx(*timer, "add", "trmlocal", &cpu, &wall);
    }
    modtrace("exit", "trmlocal");
    return res;
}

} // namespace qx

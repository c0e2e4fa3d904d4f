/*
 * Turns a density into Hermite Gaussian coefficients per kept primitive pair, then sums them with
 * Hermite Coulomb integrals at each requested point. The density_pairs constructor does the costly
 * work once, appending the coefficients of every kept pair to one flat array;
 * electrostatics_on_points only reads that result, so one object can serve several sets of points.
 * Both sides take the order of the t, u, v components from the single table behind hidx(), so
 * coefficient k and integral k always mean the same component. All table sizes follow from
 * max_shell_l, and the constructor stops on a higher shell before any table is filled.
 */
#include "anelixlib/pointval_potential.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <ostream>
#include <string>

#include "intlib/boys.hpp"
#include "intlib/oneint_kernels.hpp"
#include "pdummylib/thread_team.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/quit.hpp"

namespace qx {

namespace {

using i64 = std::int64_t;

// Shells up to l = 9 (ten powers per axis). A pair of two such shells reaches Hermite degree 18, and the
// field gradient and the shielding two degrees more.
constexpr int max_shell_l = 9;

// Hermite indices t, u, v of total degree up to max_degree, listed by degree and then in a fixed order, so
// that the coefficients of a pair of degree l are the first ncomp(l) entries whatever the largest degree.
constexpr int max_degree = 2 * max_shell_l + 2;
// With this layout, raising or lowering one Hermite index is just adding or subtracting a stride:
// t = 1, u = 0, v = 2 sits at 441 + 2 = 443, and raising u moves it to 464. The edge of 21 leaves
// room for degree 18 plus the two raises of the gradient and the shielding.
constexpr int cube = max_degree + 1; // R_tuv are kept in a cube of cube^3 entries: t outer, v inner
constexpr int stride[3] = {cube * cube, cube, 1};

// Number of index triples with t + u + v <= l: l = 2 gives 3 * 4 * 5 / 6 = 10, that is 1 + 3 + 6.
constexpr i64 ncomp(int l) {
    return i64(l + 1) * (l + 2) * (l + 3) / 6;
}

// Two-way map between the dense list used for the coefficients and the cube used for the
// integrals. Cube positions whose degree exceeds max_degree keep -1 in compact and must not be
// looked up.
struct hermite_index {
    std::vector<std::array<int, 3>> tuv; // by compact position
    std::vector<int> flat;               // position in the cube
    std::vector<int> compact;            // cube position -> compact position
    hermite_index() : compact(std::size_t(cube * cube * cube), -1) {
        for (int n = 0; n <= max_degree; ++n)
            for (int t = n; t >= 0; --t)
                for (int u = n - t; u >= 0; --u) {
                    const int v = n - t - u;
                    compact[std::size_t(t * stride[0] + u * stride[1] + v)] = int(tuv.size());
                    tuv.push_back({t, u, v});
                    flat.push_back(t * stride[0] + u * stride[1] + v);
                }
    }
};

// Built on the first call and constant afterwards, so the worker threads can share it by
// reference.
const hermite_index& hidx() {
    static const hermite_index h;
    return h;
}

// One-dimensional Hermite expansion coefficients of (x - A)^i (x - B)^j exp(-p (x - P)^2) without the
// Gaussian factor: e[i][j][t], i <= la, j <= lb, t <= i + j.
constexpr int lmax1 = max_shell_l + 1;
using etab = double[lmax1][lmax1][2 * lmax1];
// Fills the table by raising one angular power at a time: new[t] = h * old[t-1] + x * old[t] +
// (t+1) * old[t+1], with h = 1/(2p) and x the distance from the shell's centre to P. From e[0][0]
// = {1} the first step gives e[1][0] = {pa, h}. The Gaussian prefactor is left out and enters
// later through g.
void hermite_e(etab& e, int la, int lb, double p, double pa, double pb) {
    const double h = 0.5 / p;
    for (int i = 0; i <= la; ++i)
        for (int j = 0; j <= lb; ++j)
            for (int t = 0; t <= i + j + 1; ++t)
                e[i][j][t] = 0.0;
    e[0][0][0] = 1.0;
    for (int i = 0; i <= la; ++i)
        for (int j = 0; j <= lb; ++j) {
            if (i == 0 && j == 0) continue;
            // raise i from (i-1, j) or, on the first row, j from (0, j-1)
            const bool from_a = i > 0;
            const auto& prev = from_a ? e[i - 1][j] : e[i][j - 1];
            const double x = from_a ? pa : pb;
            const int n = i + j - 1; // degree of prev
            // prev holds valid coefficients only for t = 0..n, so each of the three terms is
            // guarded by its own range; the top entry t = n + 1 receives the h term alone.
            for (int t = 0; t <= n + 1; ++t) {
                double s = x * (t <= n ? prev[t] : 0.0);
                if (t > 0) s += h * prev[t - 1];
                if (t + 1 <= n) s += double(t + 1) * prev[t + 1];
                e[i][j][t] = s;
            }
        }
}

} // namespace

density_pairs::density_pairs(const basis_view& view, std::span<const double> packed) {
    const auto& hx = hidx();
    constexpr double exponent_threshold = 25.0, density_threshold = 1e-14;
    const double two_over_sqrt_pi = 2.0 / std::sqrt(std::numbers::pi);
    etab ex, ey, ez;
    std::vector<double> d;
    // The position of a triple in its list is also the offset of that function within its shell,
    // so this order has to agree with the order of the Cartesian functions in the packed density.
    static const auto triples = [] {
        std::array<std::vector<std::array<int, 3>>, max_shell_l + 1> t;
        for (int l = 0; l <= max_shell_l; ++l)
            t[std::size_t(l)] = cartesian_triples(l);
        return t;
    }();
    // beyond the expansion tables the integrals cannot be formed: stop before any pair is made
    for (i64 sk = 1; sk <= view.nshell(); ++sk)
        if (view[sk].l > max_shell_l) quit("mpts too small in vcombi");
    for (i64 sk = 1; sk <= view.nshell(); ++sk)
        for (i64 sm = 1; sm <= sk; ++sm) {
            const shell& A = view[sk];
            const shell& B = view[sm];
            const bool diag = sk == sm;
            const i64 na = i64(A.nprim()), nb = i64(B.nprim());
            // Counted before any screening, so that the statistics can compare the kept pairs with
            // the full number. A shell of 3 primitives paired with itself adds 6.
            all_primitive_pairs_ += diag ? na * (na + 1) / 2 : na * nb;
            const double ab[3] = {A.O[0] - B.O[0], A.O[1] - B.O[1], A.O[2] - B.O[2]};
            const double r2 = ab[0] * ab[0] + ab[1] * ab[1] + ab[2] * ab[2];
            // a b / (a + b) grows with either exponent, so the smallest exponents give the slowest
            // decay: if they fail the test, no primitive pair of these shells could pass it.
            const double amin = view.min_alpha[std::size_t(sk - 1)],
                         bmin = view.min_alpha[std::size_t(sm - 1)];
            if (amin * bmin / (amin + bmin) * r2 > exponent_threshold) continue;
            const auto& ta = triples[std::size_t(A.l)];
            const auto& tb = triples[std::size_t(B.l)];
            // shell2cart counts from 1; oa and ob count from 0, as the packed index below does.
            const i64 oa = view.shell2cart[std::size_t(sk - 1)] - 1,
                      ob = view.shell2cart[std::size_t(sm - 1)] - 1;
            // the density of the shell pair with the weight of each ordered function pair: an element
            // of the doubled triangle carries both orders, so within a diagonal shell pair each order
            // takes half of it
            const std::size_t nfa = ta.size(), nfb = tb.size();
            std::vector<double> w(nfa * nfb, 0.0);
            double dmax = 0.0;
            for (std::size_t ia = 0; ia < nfa; ++ia)
                for (std::size_t ib = 0; ib < nfb; ++ib) {
                    const i64 i = oa + i64(ia), j = ob + i64(ib);
                    // The density stores the lower triangle only, so the larger index must come
                    // first: functions 2 and 1 are found at 2 * 3 / 2 + 1 = 4.
                    const i64 hi = std::max(i, j), lo = std::min(i, j);
                    const double pij = packed[std::size_t(hi * (hi + 1) / 2 + lo)];
                    if (diag && ib > ia) continue;
                    // The largest element enters unhalved, so the screening bound does not depend
                    // on how the weight is split between the two orders.
                    dmax = std::max(dmax, std::abs(pij));
                    // An element 0.8 between two different functions of one shell becomes 0.4 in
                    // each order, while between two different shells it stays 0.8 in its single
                    // entry. The symmetric w is what allows the primitive loop below to visit j <=
                    // i only.
                    if (diag && ia != ib) {
                        w[ia * nfb + ib] = 0.5 * pij;
                        w[ib * nfb + ia] = 0.5 * pij;
                    } else {
                        w[ia * nfb + ib] = pij;
                    }
                }
            const int l = A.l + B.l;
            // Raised before the primitive screening, so max_l_ may come from a shell pair that
            // ends up with no kept primitives.
            max_l_ = std::max(max_l_, l);
            const i64 nc = ncomp(l);
            bool kept = false;
            for (i64 i = 0; i < na; ++i)
                for (i64 j = 0; j < (diag ? i + 1 : nb); ++j) {
                    const double a = A.alpha[std::size_t(i)], b = B.alpha[std::size_t(j)];
                    const double p = a + b, mu = a * b / p;
                    if (mu * r2 > exponent_threshold) continue;
                    // Within a diagonal shell pair only j <= i is visited, and the factor 2 stands
                    // for the skipped pair (j, i).
                    const double g = std::exp(-mu * r2) * A.contr[std::size_t(i)] * B.contr[std::size_t(j)] *
                                     (diag && i != j ? 2.0 : 1.0);
                    if (std::abs(dmax * g * two_over_sqrt_pi / p) < density_threshold) continue;
                    pair pr;
                    pr.p = p;
                    pr.l = l;
                    // Taken before the coefficients are appended, so it points at the first of the
                    // ncomp(l) entries this pair is about to add.
                    pr.offset = i64(coef_.size());
                    double pa[3], pb[3];
                    // Algebraically P = (a A + b B) / p, written as the midpoint plus a shift.
                    // With a = 3, b = 1, A = 0 and B = 4 it is 2 + 0.5 * (-4) * 0.5 = 1.
                    for (int k = 0; k < 3; ++k) {
                        // exactly A when both shells sit on one centre
                        pr.P[k] =
                            0.5 * (A.O[std::size_t(k)] + B.O[std::size_t(k)]) + 0.5 * ab[k] * ((a - b) / p);
                        pa[k] = pr.P[k] - A.O[std::size_t(k)];
                        pb[k] = pr.P[k] - B.O[std::size_t(k)];
                    }
                    hermite_e(ex, A.l, B.l, p, pa[0], pb[0]);
                    hermite_e(ey, A.l, B.l, p, pa[1], pb[1]);
                    hermite_e(ez, A.l, B.l, p, pa[2], pb[2]);
                    // Several function pairs add to the same component, so the buffer has to start
                    // from zero for every primitive pair.
                    d.assign(std::size_t(nc), 0.0);
                    for (std::size_t ia = 0; ia < nfa; ++ia)
                        for (std::size_t ib = 0; ib < nfb; ++ib) {
                            const double wij = w[ia * nfb + ib];
                            if (wij == 0.0) continue;
                            const auto& fa = ta[ia];
                            const auto& fb = tb[ib];
                            const auto& Ex = ex[fa[0]][fb[0]];
                            const auto& Ey = ey[fa[1]][fb[1]];
                            const auto& Ez = ez[fa[2]][fb[2]];
                            for (int t = 0; t <= fa[0] + fb[0]; ++t)
                                for (int u = 0; u <= fa[1] + fb[1]; ++u) {
                                    const double wtu = wij * Ex[t] * Ey[u];
                                    const int base = t * stride[0] + u * stride[1];
                                    for (int v = 0; v <= fa[2] + fb[2]; ++v)
                                        d[std::size_t(hx.compact[std::size_t(base + v)])] += wtu * Ez[v];
                                }
                        }
                    // The Coulomb prefactor 2 pi / p, the contraction coefficients and the
                    // Gaussian overlap factor are folded into the coefficients here, so the loop
                    // over points must not apply them again.
                    const double pref = 2.0 * std::numbers::pi / p * g;
                    for (double& x : d)
                        x *= pref;
                    coef_.insert(coef_.end(), d.begin(), d.end());
                    pairs_.push_back(pr);
                    kept = true;
                }
            // A shell pair counts once, however many of its primitive pairs survive, and not at
            // all if none does.
            if (kept) ++kept_shell_pairs_;
        }
}

void print_pair_statistics(const density_pairs& d, std::int64_t nshell, std::ostream& out) {
    std::string head;
    modtrace("head", head);
    if (head.find("anelix") == std::string::npos) return;
    out << fstr(
        "(/,/,\" STATISTICS : we have to take into account \",/,i10,\" shell pairs of total     \",i10,"
        "\" and \",/,i10,\" primitive pairs of total \",i10,/,/)",
        d.kept_shell_pairs(), nshell * (nshell + 1) / 2, d.kept_primitive_pairs(), d.primitive_pairs());
}

// Arrays of kinds that are not wanted stay empty. with_nuclei has an effect only together with
// first.
potential_on_points electrostatics_on_points(const density_pairs& dp, const structure& mol,
                                             std::span<const double> points, electrostatic_kinds want,
                                             bool first, bool with_nuclei) {
    const auto& hx = hidx();
    const i64 np = i64(points.size() / 3);
    potential_on_points r;
    if (want.potential) r.potential.assign(std::size_t(np), 0.0);
    if (want.field) r.field.assign(std::size_t(3 * np), 0.0);
    if (want.gradient) r.gradient.assign(std::size_t(6 * np), 0.0);
    if (want.shielding) r.shielding.assign(std::size_t(6 * np), 0.0);
    // Extra Hermite degrees the integrals must reach: one for the field, two for the gradient and
    // for the shielding, whose formula raises two indices at once.
    const int nd = (want.gradient || want.shielding) ? 2 : want.field ? 1 : 0;
    // Axis pairs of the six tensor components in the output order xx yy zz xy xz yz.
    constexpr int ta[6] = {0, 1, 2, 0, 0, 1}, tb[6] = {0, 1, 2, 1, 2, 2};
    const auto& coef = dp.coef();
    // points are independent: they go out in runs of 8 over the run's threads, each thread with its own R
    // tables, each point written only by the thread that computes it
    const i64 nwork = std::max<i64>(1, std::min<i64>(run_threads(), (np + 7) / 8));
    run_shares(nwork, [&](i64 me) {
        // Not cleared between pairs or points: each level reads only entries of the level above
        // that were written for the same pair.
        std::vector<double> buf_a(std::size_t(cube * cube * cube)), buf_b(std::size_t(cube * cube * cube));
        // Thread me takes every nwork-th run of 8. With nwork = 4, thread 1 computes points 8 to
        // 15, then 40 to 47.
        for (i64 q0 = 8 * me; q0 < np; q0 += 8 * nwork)
            for (i64 q = q0; q < std::min(np, q0 + 8); ++q) {
                const double* Q = points.data() + 3 * q;
                double v = 0, e[3] = {0, 0, 0}, g[6] = {0, 0, 0, 0, 0, 0}, s[6] = {0, 0, 0, 0, 0, 0};
                for (const auto& pr : dp.pairs()) {
                    const double pq[3] = {pr.P[0] - Q[0], pr.P[1] - Q[1], pr.P[2] - Q[2]};
                    const double T = pr.p * (pq[0] * pq[0] + pq[1] * pq[1] + pq[2] * pq[2]);
                    const int N = pr.l + nd;
                    double f[32];
                    fnboys_v(T, 1.0, f, N);
                    // R^n_000 = (-2p)^n F_n, then the levels downwards to R^0_tuv
                    double* cur = buf_a.data();
                    double* prev = buf_b.data();
                    double pw = 1.0;
                    for (int n = 0; n <= N; ++n) {
                        f[n] *= pw;
                        pw *= -2.0 * pr.p;
                    }
                    // Level n needs degrees up to N - n, one more than level n + 1, so each pass
                    // builds on the previous one: R^0_200 = pq_x * R^1_100 + 1 * R^1_000. The
                    // first pass writes only the entry 000.
                    for (int n = N; n >= 0; --n) {
                        const i64 m = ncomp(N - n);
                        for (i64 k = 0; k < m; ++k) {
                            const auto& tuv = hx.tuv[std::size_t(k)];
                            const int fl = hx.flat[std::size_t(k)];
                            double x;
                            if (tuv[0] > 0) {
                                x = pq[0] * prev[fl - stride[0]];
                                if (tuv[0] > 1) x += double(tuv[0] - 1) * prev[fl - 2 * stride[0]];
                            } else if (tuv[1] > 0) {
                                x = pq[1] * prev[fl - stride[1]];
                                if (tuv[1] > 1) x += double(tuv[1] - 1) * prev[fl - 2 * stride[1]];
                            } else if (tuv[2] > 0) {
                                x = pq[2] * prev[fl - 1];
                                if (tuv[2] > 1) x += double(tuv[2] - 1) * prev[fl - 2];
                            } else {
                                x = f[n];
                            }
                            cur[fl] = x;
                        }
                        std::swap(cur, prev);
                    }
                    // The swap at the end of each pass leaves the level just computed, here n = 0,
                    // in prev.
                    const double* R = prev;
                    const double* D = coef.data() + pr.offset;
                    const i64 nc = ncomp(pr.l);
                    const double h = 0.5 / pr.p;
                    for (i64 k = 0; k < nc; ++k) {
                        const double dk = D[k];
                        const int fl = hx.flat[std::size_t(k)];
                        if (want.potential) v += dk * R[fl];
                        // R depends on P - Q, so a derivative with respect to Q raises an index
                        // and changes the sign. In the gradient the two signs cancel, hence the
                        // plus there.
                        if (want.field)
                            for (int b = 0; b < 3; ++b)
                                e[b] -= dk * R[fl + stride[b]];
                        if (want.gradient)
                            for (int c = 0; c < 6; ++c)
                                g[c] += dk * R[fl + stride[ta[c]] + stride[tb[c]]];
                        if (want.shielding) {
                            const auto& tuv = hx.tuv[std::size_t(k)];
                            // (r - Q)_a = (r - P)_a + (P - Q)_a, and (x - P) lowers and raises the Hermite
                            // index
                            for (int c = 0; c < 6; ++c) {
                                const int a = ta[c], b = tb[c];
                                // R with b raised stands for -(r - Q)_b / |r - Q|^3, which gives
                                // the shielding its minus sign without a separate negation.
                                // Multiplying by (r - Q)_a then yields the three terms: index
                                // raised with weight h, unchanged with weight pq[a], and lowered
                                // with weight t, u or v.
                                double x = h * R[fl + stride[a] + stride[b]] + pq[a] * R[fl + stride[b]];
                                if (tuv[std::size_t(a)] > 0)
                                    x += double(tuv[std::size_t(a)]) * R[fl - stride[a] + stride[b]];
                                s[c] += dk * x;
                            }
                        }
                    }
                }
                // By Poisson's equation the trace is proportional to the density at the point
                // itself; it is removed in equal thirds, so 3, 6, 0 becomes 0, 3, -3. This comes
                // before the nuclear terms, which are traceless already.
                if (want.gradient) {
                    const double tr = (g[0] + g[1] + g[2]) / 3.0;
                    for (int c = 0; c < 3; ++c)
                        g[c] -= tr;
                }
                // Only the potential changes sign here; the field, gradient and shielding sums
                // already carry their final signs.
                if (first) v = -v;
                if (first && with_nuclei)
                    for (i64 at = 1; at <= mol.natoms; ++at) {
                        const double d[3] = {mol.x(1, at) - Q[0], mol.x(2, at) - Q[1], mol.x(3, at) - Q[2]};
                        const double d2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
                        // d2 is a squared distance, so this is the 1e-6 bohr limit. The nucleus is
                        // left out of all four quantities, which also avoids dividing by zero.
                        if (d2 < 1e-12) continue;
                        const double z = mol.charge[std::size_t(at - 1)], dd = std::sqrt(d2), r3 = d2 * dd;
                        v += z / dd;
                        for (int b = 0; b < 3; ++b)
                            e[b] -= z * d[b] / r3;
                        // For z = 1 and a nucleus 2 bohr away along +x, v gains 0.5, e[0] gains
                        // -0.25, g gains -0.25 in xx and 0.125 in yy and zz, and s gains 0.5 in
                        // xx.
                        for (int c = 0; c < 6; ++c) {
                            const double dab = d[ta[c]] * d[tb[c]];
                            g[c] -= z * (3.0 * dab - (ta[c] == tb[c] ? d2 : 0.0)) / (r3 * d2);
                            s[c] += z * dab / r3;
                        }
                    }
                if (want.potential) r.potential[std::size_t(q)] = v;
                if (want.field) std::copy(e, e + 3, r.field.begin() + 3 * q);
                if (want.gradient) std::copy(g, g + 6, r.gradient.begin() + 6 * q);
                if (want.shielding) std::copy(s, s + 6, r.shielding.begin() + 6 * q);
            }
    });
    return r;
}

} // namespace qx

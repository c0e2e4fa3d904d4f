/*
 * Evaluates the electrostatic potential of products of Gaussian shells at a list of points and
 * adds it into phi, which the caller has to initialise. In the general path a block of pair
 * coefficients is expanded in monomials about the product centre, turned into Hermite coefficients
 * and contracted at each point with integrals built from Boys values. The s-s and p-s kernels skip
 * this and use fitted Boys functions directly. The adjoint routines go the other way, from point
 * charges to monomial sums to block elements. Recursion plans and monomial tables are made once
 * and shared by all threads, while scratch arrays belong to one thread each.
 */
#include "cosmolib/pot_kernels.hpp"

#include "intlib/boys.hpp"
#include "utilib/quit.hpp"
#include "utilmod/monom.hpp"

#include <array>
#include <cmath>
#include <memory>
#include <mutex>

namespace qx::cosmo {

namespace {

// Highest total degree of a primitive pair (two i shells); the general path of the potential takes any
// pair up to it.
constexpr int max_degree = 12;
// The large-argument form F_0(t) = sqrt(pi / (4t)) is written in this code as sqrt(0.5 / t) times
// this constant.
constexpr double sqrt_half_pi = 1.2533141373155;

// The recursion of the Hermite Coulomb integrals R_tuv for one total degree L, as a list of entries in
// order of rising degree: R^n_{tuv} = m R^{n+1}_{t-2} + X R^{n+1}_{t-1} along the first direction with a
// non-zero index (m = that index - 1).
struct hermite_plan {
    // side is the stride of the cube: (t, u, v) sits at t + side * (u + side * v).
    int L = 0, side = 1;
    // Parallel lists with one entry per triple except (0, 0, 0): the target, its two sources and
    // the direction whose coordinate multiplies the first source.
    std::vector<int> idx, m1, m2, dir;
    std::vector<double> mult;
    std::vector<int> upto; // entries of degree <= d: upto[d]
    std::vector<int> active; // indices of all (t, u, v) with t + u + v <= L, (0, 0, 0) first
};

// Entries are grouped by degree so that a prefix of the lists covers all degrees up to d. For L =
// 2 upto is 0, 3, 9, and (0, 1, 1) is stored at 12 with its source at 9, direction 1 and
// multiplier 0.
hermite_plan make_plan(int L) {
    hermite_plan h;
    h.L = L;
    h.side = L + 1;
    const int s = h.side;
    h.upto.assign(std::size_t(L + 1), 0);
    h.active.push_back(0);
    for (int d = 1; d <= L; ++d) {
        for (int t = d; t >= 0; --t)
            for (int u = d - t; u >= 0; --u) {
                const int v = d - t - u;
                const int id = t + s * (u + s * v);
                h.active.push_back(id);
                h.idx.push_back(id);
                int dr = 0, k = t, step = 1;
                if (t == 0) {
                    dr = u > 0 ? 1 : 2;
                    k = u > 0 ? u : v;
                    step = u > 0 ? s : s * s;
                }
                h.dir.push_back(dr);
                h.m1.push_back(id - step);
                // Index 0 is only a filler here: the multiplier is then 0 and hermite_r does not
                // read the second source.
                h.m2.push_back(k >= 2 ? id - 2 * step : 0);
                h.mult.push_back(double(k - 1));
            }
        h.upto[std::size_t(d)] = int(h.idx.size());
    }
    return h;
}

// Each degree's plan is made once, by whichever thread asks first; the potential loops may run on
// several threads.
const hermite_plan& plan(int L) {
    static std::array<std::unique_ptr<hermite_plan>, max_degree + 1> plans;
    static std::array<std::once_flag, max_degree + 1> made;
    // The test has to come before the arrays are indexed with L.
    if (L < 0 || L > max_degree)
        quit("cosmo: potential of a primitive pair of degree " + std::to_string(L) +
             " is beyond the kernels");
    auto& pl = plans[std::size_t(L)];
    // Threads that arrive during the construction wait in call_once, so the pointer is set before
    // anyone reads it. The plan is not changed afterwards, and the returned reference stays valid
    // for later calls.
    std::call_once(made[std::size_t(L)], [&] { pl = std::make_unique<hermite_plan>(make_plan(L)); });
    return *pl;
}

// R_tuv(X, Y, Z) at level 0 into r (cube of side L + 1) from the scaled Boys values fn[n] = (-2p)^n F_n.
// Only the entries of degree <= L are written. work holds twice the cube.
inline void hermite_r(const hermite_plan& h, double x, double y, double z, const double* fn, double* r,
                      double* work) {
    const int L = h.L;
    const std::size_t cube = std::size_t(h.side * h.side * h.side);
    // Two levels are enough, because level n is built from level n + 1 alone; the buffers swap
    // roles after each step.
    double* prev = work;
    double* cur = work + cube;
    if (L == 0) {
        r[0] = fn[0];
        return;
    }
    prev[0] = fn[L];
    const double xyz[3] = {x, y, z};
    for (int n = L - 1; n >= 0; --n) {
        // The last level goes straight into r, which saves a copy.
        double* out = n == 0 ? r : cur;
        out[0] = fn[n];
        // Level n needs degrees up to L - n only. For L = 2 the levels 2, 1 and 0 hold 1, 4 and 10
        // values, and each source has already been filled one level above.
        const int ne = h.upto[std::size_t(L - n)];
        for (int e = 0; e < ne; ++e) {
            const double m = h.mult[std::size_t(e)];
            double v = xyz[h.dir[std::size_t(e)]] * prev[h.m1[std::size_t(e)]];
            if (m > 0.0) v += m * prev[h.m2[std::size_t(e)]];
            out[h.idx[std::size_t(e)]] = v;
        }
        if (n > 0) std::swap(prev, cur);
    }
}

// One-dimensional Hermite expansion of x^i about the centre: x^i = sum_t e[i][t] Lambda_t, with
// e[i+1][t] = h e[i][t-1] + (t+1) e[i][t+1].
struct herm1d {
    std::array<std::array<double, max_degree + 2>, max_degree + 1> e{};
    // Here h is 1 / (2p). Row 2 becomes h, 0, h * h, that is x^2 = h Lambda_0 + h^2 Lambda_2. A
    // row has entries only where t has the parity of i, which the loops over t, u and v rely on.
    void fill(int L, double h) {
        for (auto& row : e) row.fill(0.0);
        e[0][0] = 1.0;
        for (int i = 0; i < L; ++i)
            for (int t = 0; t <= i + 1; ++t) {
                // Row i ends at t = i, so the raising term is dropped beyond it.
                double v = (t + 1 <= i ? double(t + 1) * e[std::size_t(i)][std::size_t(t + 1)] : 0.0);
                if (t >= 1) v += h * e[std::size_t(i)][std::size_t(t - 1)];
                e[std::size_t(i + 1)][std::size_t(t)] = v;
            }
    }
};

// Monomial coefficients (degrees 0 .. L) to Hermite coefficients in the cube of side L + 1.
void monomial_to_hermite(int L, double p, const double* coef, double* herm) {
    const monomial_table& mt = monomials(L);
    const hermite_plan& h = plan(L);
    const int s = h.side;
    // Only the entries with t + u + v <= L are cleared; the rest of the cube may hold old values
    // and must not be read.
    for (int id : h.active) herm[id] = 0.0;
    herm1d e;
    e.fill(L, 0.5 / p);
    const std::int64_t nm = nmonomials(L);
    for (std::int64_t m = 0; m < nm; ++m) {
        const double c = coef[m];
        if (c == 0.0) continue;
        const int a = mt.ex[std::size_t(m)], b = mt.ey[std::size_t(m)], d = mt.ez[std::size_t(m)];
        // Starts at the parity of the exponent and steps by two, skipping the zero coefficients:
        // exponent 3 uses t = 1 and 3.
        for (int t = a & 1; t <= a; t += 2)
            for (int u = b & 1; u <= b; u += 2)
                for (int v = d & 1; v <= d; v += 2)
                    herm[t + s * (u + s * v)] += c * e.e[std::size_t(a)][std::size_t(t)] *
                                                 e.e[std::size_t(b)][std::size_t(u)] *
                                                 e.e[std::size_t(d)][std::size_t(v)];
    }
}

// Boys values F_0 .. F_L at t scaled by (-2p)^n.
inline void scaled_boys(double t, double p, int L, double threshold, double* fn) {
    if (t > threshold) {
        // Above the threshold exp(-t) is neglected, which turns the upward recursion into F_{k+1}
        // = F_k (2k + 1) / (2t). For t = 50, F_0 is about 0.1253 and F_1 about 0.00125.
        fn[0] = std::sqrt(0.5 / t) * sqrt_half_pi;
        const double r = 0.5 / t;
        for (int k = 0; k < L; ++k) fn[k + 1] = fn[k] * double(2 * k + 1) * r;
    } else {
        fnboys_v(t, 1.0, fn, L);
    }
    // f runs through (-2p)^k. With the factor already in the Boys values, hermite_r needs no
    // exponent.
    double f = 1.0;
    for (int k = 1; k <= L; ++k) {
        f *= -2.0 * p;
        fn[k] *= f;
    }
}

// Scratch of the per-point loop, sized for the largest degree.
struct point_scratch {
    // work has room for two cubes, the two levels that hermite_r alternates between.
    std::vector<double> herm, r, work;
    std::array<double, max_degree + 16> fn{};
    point_scratch() {
        const std::size_t cube = std::size_t((max_degree + 1) * (max_degree + 1) * (max_degree + 1));
        herm.assign(cube, 0.0);
        r.assign(cube, 0.0);
        work.assign(2 * cube, 0.0);
    }
};
// one per thread: the potential loops may run on several
point_scratch& scratch() {
    // Every call on one thread gets the same buffers, so a routine using them must not call
    // another one that does while it still needs their contents.
    thread_local point_scratch s;
    return s;
}

} // namespace

// The kernels' common tail: monomial coefficients to Hermite coefficients, then per point. ncol
// coefficient sets (stride nm) share the Boys values and R_tuv of each point; column c adds into
// phi + c * ldphi.
void add_monomial_potential_columns(const double* points, double* phi, std::int64_t ldphi, std::int64_t n, double p,
                                    const double pc[3], int L, const double* coef, std::int64_t ncol, double w,
                                    double threshold) {
    if (n < 1 || ncol < 1) return;
    point_scratch& s = scratch();
    const hermite_plan& h = plan(L);
    const std::size_t cube = std::size_t(h.side * h.side * h.side);
    const std::int64_t nm = nmonomials(L);
    // Grows the buffer for many columns and never shrinks it. This has to precede the data()
    // calls, since a resize may move the storage.
    if (s.herm.size() < cube * std::size_t(ncol)) s.herm.resize(cube * std::size_t(ncol));
    for (std::int64_t c = 0; c < ncol; ++c) monomial_to_hermite(L, p, coef + c * nm, s.herm.data() + c * cube);
    const int na = int(h.active.size());
    const int* act = h.active.data();
    double* r = s.r.data();
    for (std::int64_t k = 0; k < n; ++k) {
        // The vector runs from the point to the product centre; the odd Hermite integrals change
        // sign with it.
        const double x = pc[0] - points[3 * k], y = pc[1] - points[3 * k + 1], z = pc[2] - points[3 * k + 2];
        const double t = p * (x * x + y * y + z * z);
        scaled_boys(t, p, L, threshold, s.fn.data());
        hermite_r(h, x, y, z, s.fn.data(), r, s.work.data());
        for (std::int64_t c = 0; c < ncol; ++c) {
            const double* herm = s.herm.data() + c * cube;
            double sum = 0.0;
            // Only active entries are summed, as the others are not written in either cube.
            for (int i = 0; i < na; ++i) sum += herm[act[i]] * r[act[i]];
            phi[k + c * ldphi] += w * sum;
        }
    }
}

void add_monomial_potential(const double* points, double* phi, std::int64_t n, double p, const double pc[3], int L,
                            const double* coef, double w, double threshold) {
    // With a single column the stride of phi has no effect, so n serves as well as any other
    // value.
    add_monomial_potential_columns(points, phi, n, n, p, pc, L, coef, 1, w, threshold);
}

// The packed lower triangle by rows of a shell with itself as coefficients of the monomials of degree
// 2l (components on one centre multiply to one monomial each).
void same_shell_monomials(int l, const double* block, double* coef) {
    const monomial_table& mt = monomials(2 * l);
    const std::int64_t nm = nmonomials(2 * l);
    for (std::int64_t m = 0; m < nm; ++m) coef[m] = 0.0;
    const monomial_table& ml = monomials(l);
    // first skips the monomials of lower degree in the table. For a d shell it is 4 and nc is 6.
    const std::int64_t first = nmonomials(l - 1), nc = (l + 1) * (l + 2) / 2;
    std::int64_t k = 0;
    for (std::int64_t i = 0; i < nc; ++i)
        for (std::int64_t j = 0; j <= i; ++j, ++k) {
            const std::size_t a = std::size_t(first + i), b = std::size_t(first + j);
            // Several pairs can meet in one monomial: xx * yy and xy * xy both add to x^2 y^2.
            // Each packed element is added once as it stands, with no factor of two for
            // off-diagonal pairs.
            coef[mt.pos(ml.ex[a] + ml.ex[b], ml.ey[a] + ml.ey[b], ml.ez[a] + ml.ez[b])] += block[k];
        }
}

namespace {

std::unique_ptr<monomial_table> make_monomials(int lmax) {
    auto t = std::make_unique<monomial_table>();
    const std::int64_t nm = nmonomials(lmax);
    std::vector<std::int64_t> ix(static_cast<std::size_t>(nm)), iy(static_cast<std::size_t>(nm)), iz(static_cast<std::size_t>(nm));
    std::int64_t nft = 0;
    monom(lmax + 1, nft, ix.data(), iy.data(), iz.data(), nullptr, nm, lmax, 0);
    t->lmax = lmax;
    t->side = lmax + 1;
    // Exponent triples whose degree exceeds lmax keep -1. With side 3 the triple (1, 1, 0) is
    // found at 1 + 3 * 1 = 4.
    t->lookup.assign(std::size_t(t->side * t->side * t->side), -1);
    for (std::int64_t m = 0; m < nft; ++m) {
        t->ex.push_back(int(ix[std::size_t(m)]));
        t->ey.push_back(int(iy[std::size_t(m)]));
        t->ez.push_back(int(iz[std::size_t(m)]));
        t->lookup[std::size_t(ix[std::size_t(m)] + t->side * (iy[std::size_t(m)] + t->side * iz[std::size_t(m)]))] =
            int(m);
    }
    return t;
}

} // namespace

const monomial_table& monomials(int lmax) {
    // Tables reach twice the degree of the plans, because same_shell_monomials asks for degree 2l.
    static std::array<std::unique_ptr<monomial_table>, 2 * max_degree + 1> tables;
    static std::array<std::once_flag, 2 * max_degree + 1> made;
    // A negative degree shares the table of degree 0; the clamp must come before the arrays are
    // indexed.
    if (lmax < 0) lmax = 0;
    if (lmax > 2 * max_degree)
        quit("cosmo: monomials of degree " + std::to_string(lmax) + " are beyond the kernels");
    auto& t = tables[std::size_t(lmax)];
    std::call_once(made[std::size_t(lmax)], [&] { t = make_monomials(lmax); });
    return *t;
}

// Adds to g[m] the potential of monomial m summed over the charges, stored as x, y, z, q. The
// charges are first gathered into Hermite sums, so the change to monomials is done once and not
// per charge. g is added to, so the caller must clear it first.
void monomial_potential_sums(const double* charges, std::int64_t n, double p, const double pc[3], int L, double* g) {
    point_scratch& s = scratch();
    const hermite_plan& h = plan(L);
    const int side = h.side;
    double* gh = s.herm.data();
    for (int id : h.active) gh[id] = 0.0;
    double* r = s.r.data();
    for (std::int64_t k = 0; k < n; ++k) {
        const double* c = charges + 4 * k;
        // A zero charge adds nothing, so its Boys values are not computed.
        if (c[3] == 0.0) continue;
        const double x = pc[0] - c[0], y = pc[1] - c[1], z = pc[2] - c[2];
        const double t = p * (x * x + y * y + z * z);
        scaled_boys(t, p, L, pot_de_threshold, s.fn.data());
        hermite_r(h, x, y, z, s.fn.data(), r, s.work.data());
        for (int id : h.active) gh[id] += c[3] * r[id];
    }
    const monomial_table& mt = monomials(L);
    herm1d e;
    e.fill(L, 0.5 / p);
    const std::int64_t nm = nmonomials(L);
    for (std::int64_t m = 0; m < nm; ++m) {
        const int a = mt.ex[std::size_t(m)], b = mt.ey[std::size_t(m)], d = mt.ez[std::size_t(m)];
        double v = 0.0;
        // The transpose of monomial_to_hermite: the same coefficients and parity steps, but
        // reading the cube instead of filling it.
        for (int t = a & 1; t <= a; t += 2)
            for (int u = b & 1; u <= b; u += 2)
                for (int w = d & 1; w <= d; w += 2)
                    v += gh[t + side * (u + side * w)] * e.e[std::size_t(a)][std::size_t(t)] *
                         e.e[std::size_t(b)][std::size_t(u)] * e.e[std::size_t(d)][std::size_t(w)];
        g[m] += v;
    }
}

namespace {

// Coefficients of (x + a)^i (x + b)^j as a polynomial in x, degrees 0 .. i + j.
inline void binomial_product(int i, int j, double a, double b, double* out) {
    // The sizes limit i and j to max_degree each; out must hold i + j + 1 values.
    double pa[max_degree + 1], pb[max_degree + 1];
    pa[0] = 1.0;
    for (int k = 1; k <= i; ++k) {
        pa[k] = 0.0;
        // Multiplies by (x + a) in place. Going down in q keeps pa[q - 1] at its old value until
        // it has been used; for a = 2 and i = 2 the coefficients end as 4, 4, 1.
        for (int q = k; q >= 1; --q) pa[q] = pa[q - 1] + a * pa[q];
        pa[0] *= a;
    }
    pb[0] = 1.0;
    for (int k = 1; k <= j; ++k) {
        pb[k] = 0.0;
        for (int q = k; q >= 1; --q) pb[q] = pb[q - 1] + b * pb[q];
        pb[0] *= b;
    }
    for (int k = 0; k <= i + j; ++k) out[k] = 0.0;
    for (int q = 0; q <= i; ++q)
        for (int r = 0; r <= j; ++r) out[q + r] += pa[q] * pb[r];
}

// Visits the expansion coefficients T(e, m) of the block elements: f(e, m, T).
template <class F>
void for_each_expansion(int la, int lb, const double pa[3], const double pb[3], bool second_fastest, F&& f) {
    const monomial_table& mt = monomials(la + lb);
    const monomial_table& ma = monomials(la);
    const monomial_table& mb = monomials(lb);
    // Offsets of the first component of each shell, past all monomials of lower degree.
    const std::int64_t fa = nmonomials(la - 1), fb = nmonomials(lb - 1);
    const std::int64_t na = (la + 1) * (la + 2) / 2, nb = (lb + 1) * (lb + 2) / 2;
    double px[2 * max_degree + 1], py[2 * max_degree + 1], pz[2 * max_degree + 1];
    for (std::int64_t i = 0; i < na; ++i) {
        const std::size_t ia = std::size_t(fa + i);
        for (std::int64_t j = 0; j < nb; ++j) {
            const std::size_t jb = std::size_t(fb + j);
            // In a d-p block (6 by 3) the pair i = 1, j = 2 is element 5 with the second index
            // fastest and element 13 otherwise.
            const std::int64_t e = second_fastest ? i * nb + j : j * na + i;
            const int ax = ma.ex[ia], ay = ma.ey[ia], az = ma.ez[ia];
            const int bx = mb.ex[jb], by = mb.ey[jb], bz = mb.ez[jb];
            binomial_product(ax, bx, pa[0], pb[0], px);
            binomial_product(ay, by, pa[1], pb[1], py);
            binomial_product(az, bz, pa[2], pb[2], pz);
            for (int x = 0; x <= ax + bx; ++x) {
                // Zeros are common, for example when a centre coincides with P and only the
                // highest power survives.
                if (px[x] == 0.0) continue;
                for (int y = 0; y <= ay + by; ++y) {
                    const double pxy = px[x] * py[y];
                    if (pxy == 0.0) continue;
                    for (int z = 0; z <= az + bz; ++z)
                        if (pz[z] != 0.0) f(e, mt.pos(x, y, z), pxy * pz[z]);
                }
            }
        }
    }
}

} // namespace

void traf_general(int la, int lb, const double pa[3], const double pb[3], const double* block, bool second_fastest,
                  double* coef) {
    const std::int64_t nm = nmonomials(la + lb);
    // coef is overwritten here, while the adjoint below adds into its block.
    for (std::int64_t m = 0; m < nm; ++m) coef[m] = 0.0;
    for_each_expansion(la, lb, pa, pb, second_fastest,
                       [&](std::int64_t e, int m, double t) { coef[m] += t * block[e]; });
}

void traf_general_adjoint(int la, int lb, const double pa[3], const double pb[3], const double* g, double* block) {
    // The same T(e, m) with the roles of e and m exchanged. The block is addressed with the second
    // index fastest; there is no choice of layout.
    for_each_expansion(la, lb, pa, pb, true, [&](std::int64_t e, int m, double t) { block[e] += t * g[m]; });
}

void traf_dp(double pax, double pay, double paz, double pbx, double pby, double pbz, const double* block,
             double* coef, std::int64_t layout) {
    const double pa[3] = {pax, pay, paz}, pb[3] = {pbx, pby, pbz};
    // layout 1 means that the p index runs fastest; any other value means that the d index does.
    traf_general(2, 1, pa, pb, block, layout == 1, coef);
}
void traf_fp(double pax, double pay, double paz, double pbx, double pby, double pbz, const double* block,
             double* coef, std::int64_t layout) {
    const double pa[3] = {pax, pay, paz}, pb[3] = {pbx, pby, pbz};
    traf_general(3, 1, pa, pb, block, layout == 1, coef);
}
void traf_fd(double pax, double pay, double paz, double pbx, double pby, double pbz, const double* block,
             double* coef, std::int64_t layout) {
    const double pa[3] = {pax, pay, paz}, pb[3] = {pbx, pby, pbz};
    traf_general(3, 2, pa, pb, block, layout == 1, coef);
}
void traf_dd(double pax, double pay, double paz, double pbx, double pby, double pbz, const double* block,
             double* coef) {
    const double pa[3] = {pax, pay, paz}, pb[3] = {pbx, pby, pbz};
    traf_general(2, 2, pa, pb, block, true, coef);
}
void traf_ff(double pax, double pay, double paz, double pbx, double pby, double pbz, const double* block,
             double* coef) {
    const double pa[3] = {pax, pay, paz}, pb[3] = {pbx, pby, pbz};
    traf_general(3, 3, pa, pb, block, true, coef);
}
void traf_fs(double pax, double pay, double paz, const double* block, double* coef) {
    // The s shell has exponent 0, so its centre drops out of the expansion and zeros do. With one
    // s component both block orders are the same.
    const double pa[3] = {pax, pay, paz}, pb[3] = {0.0, 0.0, 0.0};
    traf_general(3, 0, pa, pb, block, true, coef);
}

namespace {

#include "cosmolib/pot_boys_fit.inc"

// Interval of the fits for k = trunc((T + 1)/0.9), from 1: 0.9 wide up to 8.9, then wider.
inline int fit_interval(double t) {
    static constexpr int table[38] = {1,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 11, 12, 12, 13, 13, 14, 14,
                                      14, 15, 15, 15, 16, 16, 16, 16, 17, 17, 17, 17, 17, 18, 18, 18, 18, 18, 19};
    // t must not be negative. t = 5 gives k = 6 and interval 6; t = 20 gives k = 23 and interval
    // 16. The result counts from 1, so callers subtract 1 to index the fits.
    const int k = int((10.0 / 9.0) * t + 10.0 / 9.0);
    return k >= 37 ? 19 : table[k];
}

// Horner evaluation of a polynomial of degree 9 in t itself, not in the distance from the start of
// the interval.
inline double fit_value(const double (&c)[10], double t) {
    return ((((((((c[9] * t + c[8]) * t + c[7]) * t + c[6]) * t + c[5]) * t + c[4]) * t + c[3]) * t + c[2]) * t +
            c[1]) * t + c[0];
}

// F0 of the s-s kernel: the fits up to T = 32, the asymptotic form above.
inline double boys_f0(double t) {
    if (t > 32.0) return std::sqrt(0.5 / t) * sqrt_half_pi;
    return fit_value(boys_f0_fit[fit_interval(t) - 1], t);
}

// F0 and F1 of the p-s kernel: the fits up to T = 33.
inline void boys_f01(double t, double& f0, double& f1) {
    if (t > 33.0) {
        f0 = std::sqrt(0.5 / t) * sqrt_half_pi;
        // The same neglect of exp(-t) as in scaled_boys: F_1 = F_0 / (2t).
        f1 = f0 * (0.5 / t);
        return;
    }
    const int i = fit_interval(t) - 1;
    f0 = fit_value(boys_f0_fit[i], t);
    f1 = fit_value(boys_f1_fit[i], t);
}

} // namespace

double pot_boys_f0(double t) {
    return boys_f0(t);
}
void pot_boys_f01(double t, double& f0, double& f1) {
    boys_f01(t, f0, f1);
}

void pot_s(const double* points, double* phi, double p, double px, double py, double pz, double w, double block,
           std::int64_t n) {
    // The block is a single number for two s shells, so it joins the weight outside the loop.
    const double f = block * w;
    for (std::int64_t k = 0; k < n; ++k) {
        const double x = points[3 * k] - px, y = points[3 * k + 1] - py, z = points[3 * k + 2] - pz;
        phi[k] += f * boys_f0(p * (x * x + y * y + z * z));
    }
}

void pot_p(const double* points, double* phi, double p, double px, double py, double pz, double pax, double pay,
           double paz, double w, const double* block, std::int64_t n) {
    // The part with F_0 does not depend on the point and is formed once.
    const double c0 = pax * block[0] + pay * block[1] + paz * block[2];
    for (std::int64_t k = 0; k < n; ++k) {
        // Here the vector runs from P to the point, opposite to the general path. The factor -2p
        // of the scaled F_1 times 1 / (2p) leaves -1, which this sign absorbs.
        const double x = points[3 * k] - px, y = points[3 * k + 1] - py, z = points[3 * k + 2] - pz;
        double f0 = 0.0, f1 = 0.0;
        boys_f01(p * (x * x + y * y + z * z), f0, f1);
        phi[k] += w * (f0 * c0 + f1 * (x * block[0] + y * block[1] + z * block[2]));
    }
}

namespace {

// A p, d or f shell with itself: the monomials of degree 2l about P and the general tail.
void same_shell_potential(int l, double threshold, const double* points, double* phi, double p, double px, double py,
                          double pz, double w, const double* block, std::int64_t n) {
    // 84 is the number of monomials up to degree 6, the need of an f shell with itself. A larger l
    // would overrun the array.
    double coef[84];
    same_shell_monomials(l, block, coef);
    const double pc[3] = {px, py, pz};
    add_monomial_potential(points, phi, n, p, pc, 2 * l, coef, w, threshold);
}

} // namespace

void pot_pe(const double* points, double* phi, double /*h*/, double p, double px, double py, double pz, double w,
            const double* block, std::int64_t n) {
    // This kernel passes its own threshold for the asymptotic Boys form, shared with pot_ppds; the
    // d and f kernels pass another.
    same_shell_potential(1, pot_pe_threshold, points, phi, p, px, py, pz, w, block, n);
}

void pot_de(const double* points, double* phi, double /*h*/, double p, double px, double py, double pz, double w,
            const double* block, std::int64_t n) {
    same_shell_potential(2, pot_de_threshold, points, phi, p, px, py, pz, w, block, n);
}

// The unused argument comes after p here, but before p in pot_pe and pot_de. Both are doubles, so
// the compiler does not notice a swap.
void pot_fe(const double* points, double* phi, double p, double /*h*/, double px, double py, double pz, double w,
            const double* block, std::int64_t n) {
    same_shell_potential(3, pot_de_threshold, points, phi, p, px, py, pz, w, block, n);
}

void pot_ppds(const double* points, double* phi, double /*h*/, double p, double px, double py, double pz, double pax,
              double pay, double paz, double pbx, double pby, double pbz, double w, const double* block,
              std::int64_t n, std::int64_t lap1) {
    // Both cases have total degree 2, which gives 10 monomials.
    double coef[10];
    const double pa[3] = {pax, pay, paz}, pb[3] = {pbx, pby, pbz};
    if (lap1 == 2) {
        traf_general(1, 1, pa, pb, block, true, coef);
    } else {
        // Any lap1 other than 2 is handled as a d-s pair, where pb has no influence.
        traf_general(2, 0, pa, pb, block, true, coef);
    }
    const double pc[3] = {px, py, pz};
    add_monomial_potential(points, phi, n, p, pc, 2, coef, w, pot_pe_threshold);
}

// lap1 and lbp1 are the shell degrees plus one, so L is lap1 + lbp1 - 2; the pair (4, 3) is f-d
// with L = 5. layout matters for d-p, f-p and f-d only, since d-d and f-f blocks are read with the
// second index fastest. The larger shell must come first.
void pot_ll(const double* points, double* phi, double p, double /*h*/, double px, double py, double pz, double pax,
            double pay, double paz, double pbx, double pby, double pbz, double w, const double* block,
            std::int64_t n, std::int64_t layout, std::int64_t lap1, std::int64_t lbp1) {
    double coef[84];
    int L = 0;
    if (lap1 == 3 && lbp1 == 2) {
        traf_dp(pax, pay, paz, pbx, pby, pbz, block, coef, layout);
        L = 3;
    } else if (lap1 == 3 && lbp1 == 3) {
        traf_dd(pax, pay, paz, pbx, pby, pbz, block, coef);
        L = 4;
    } else if (lap1 == 4 && lbp1 == 1) {
        traf_fs(pax, pay, paz, block, coef);
        L = 3;
    } else if (lap1 == 4 && lbp1 == 2) {
        traf_fp(pax, pay, paz, pbx, pby, pbz, block, coef, layout);
        L = 4;
    } else if (lap1 == 4 && lbp1 == 3) {
        traf_fd(pax, pay, paz, pbx, pby, pbz, block, coef, layout);
        L = 5;
    } else if (lap1 == 4 && lbp1 == 4) {
        traf_ff(pax, pay, paz, pbx, pby, pbz, block, coef);
        L = 6;
    } else {
        // A pair outside the list leaves phi unchanged and gives no message.
        return;
    }
    const double pc[3] = {px, py, pz};
    add_monomial_potential(points, phi, n, p, pc, L, coef, w, pot_de_threshold);
}

} // namespace qx::cosmo

/*
 * Computes contracted electron repulsion integrals over s, p and d shells, with one or two quartet
 * types per kernel. prim_loop screens the primitive quartets and hands each survivor to the
 * kernel's lambda, which forms auxiliary integrals of rising order from the reduced distance T and
 * raises the angular momentum by recursion, first on the bra and then on the ket. Each raising
 * step uses up one order, so the number of orders computed at the start fixes how far the
 * recursion can go. Sums stay in local arrays until the loop ends and then overwrite out, so a
 * quartet whose primitives are all screened away gives zeros. Apart from the compile-time index
 * tables, the kernels share no state.
 */
#include "intlib/eri_lowl_kernels.hpp"

#include <cmath>

#include "intlib/eri_boys.hpp"
#include "intlib/eri_simd.hpp"

namespace qx::eri {

namespace {

// Ket primitive pairs built on the fly (c outer, d middle), bra pairs inner; a ket pair
// is dropped at once when even the smallest bra exponent argument cannot pass.
struct ket_prim {
    // eta is the ket exponent sum and reta its reciprocal; q is the ket centre Q, and qc and qd
    // are the vectors from C and D to Q. ecd is the ket prefactor with the contraction
    // coefficients already multiplied in. kappa is this pair's share of the exponent argument used
    // in screening.
    double eta, reta, ecd, q[3], qc[3], qd[3], kappa;
};

// Calls body(m, kp) for each primitive quartet whose summed exponent argument does not exceed
// threxp. The body may run zero times, so callers must clear their sums beforehand.
template <class F> inline void prim_loop(const ket_pair& k, const bra_pairs& b, double threxp, F&& body) {
    double own[ket_prim_words];
    for (std::int64_t ic = 0; ic < k.nprc; ++ic) {
        for (std::int64_t jd = 0; jd < k.nprd; ++jd) {
            const double* v = own;
            // A precomputed table, when present, holds ket_prim_words doubles per pair with d
            // running fastest; otherwise the same layout is filled into own. The unpacking below
            // depends on that order: eta, reta, kappa, a prefactor, then Q and its two difference
            // vectors at words 4, 7 and 10.
            if (k.prim != nullptr)
                v = k.prim + ket_prim_words * (ic * k.nprd + jd);
            else
                ket_prim_fill(k, ic, jd, own);
            ket_prim kp;
            kp.eta = v[0];
            kp.reta = v[1];
            kp.kappa = v[2];
            // expabmin is the bound for the whole bra list, so one test discards the entire inner
            // loop. With threxp 40, kappa 30 and expabmin 12 the sum is 42 and the ket pair is
            // dropped before its coefficients are touched. A bound larger than the true minimum
            // would lose integrals.
            if (b.expabmin + kp.kappa > threxp) continue;
            kp.ecd = k.coefc[ic] * k.coefd[jd] * kp.reta * v[3];
            for (int i = 0; i < 3; ++i) {
                kp.q[i] = v[4 + i];
                kp.qc[i] = v[7 + i];
                kp.qd[i] = v[10 + i];
            }
            for (std::int64_t m = 0; m < b.nabpr; ++m) {
                // The bound above only shows that some bra pair may pass, so each one still needs
                // its own test.
                if (b.expab[m] + kp.kappa > threxp) continue;
                body(m, kp);
            }
        }
    }
}

// Scheme 3 of the s-p kernels: G_k = (-rho)^k F_k(T) B sqrt(s), k = 0, 1, 2.
inline void scheme3(double u, double sigma, double zeta, double eta, double B, double* G) {
    // This tests T = u / sigma > 36 without dividing. There F_0 is taken as sqrt(pi / 4T), and as
    // T = u s the factor sqrt(s) cancels, leaving B sqrt(pi / 4u). Each higher order then follows
    // from F_k = (2k - 1) F_(k-1) / 2T, where rho / 2T reduces to zeta eta x.
    if (u - 36.0 * sigma > 0) {
        const double x = 0.5 / u;
        G[0] = B * sqrt_pos(1.570796326794896 * x);
        G[1] = -zeta * eta * x * G[0];
        G[2] = -3.0 * zeta * eta * x * G[1];
        return;
    }
    const double s = 1.0 / sigma, T = u * s, rho = zeta * eta * s, K = B * sqrt_pos(s);
    // Upward recursion: F_1 = (F_0 - e) / 2T and F_2 = (3 F_1 - e) / 2T, with the factors -rho
    // folded into c. It is kept to larger T because at small T both F_0 and e approach 1, so the
    // difference loses digits and is then divided by a small number.
    if (T > 4.0999) {
        const double f0 = fit_f0(T), e = exp_neg(T), c = -rho / (2 * T);
        G[0] = K * f0;
        G[1] = (G[0] - K * e) * c;
        G[2] = (3 * G[1] + rho * K * e) * c;
        return;
    }
    // Downward recursion from F_2, which neither divides by T nor subtracts. At T = 0, e is 1, so
    // f1 = 1/3 and f0 = 1, the exact values.
    double f2, e;
    fit_small_f2_exp(T, f2, e);
    const double f1 = (2 * T * f2 + e) * (1.0 / 3), f0 = 2 * T * f1 + e;
    G[0] = K * f0;
    G[1] = -rho * K * f1;
    G[2] = rho * rho * K * f2;
}

// Per-quartet values of the d-range kernels: X^m = (-rho)^m times the auxiliary
// integral E sqrt(s) F_m(T), so that no step divides by rho.
struct quartet {
    // Orders 0 to 4, enough for a total angular momentum of four. Because the sign and rho sit
    // inside X, a bra step adds its order m + 1 term, while a ket step subtracts it.
    double X[5];
    double pa[3], pb[3], pq[3], iz, ie, h; // h = 1/(2 zeta eta)
};

// kmax is the highest order the caller will read, equal to the total angular momentum of its
// quartet: 3 for (ps|pp), 4 for (pp|pp). Raising a step count in a kernel means raising kmax with
// it.
inline void make_quartet(const bra_pairs& b, std::int64_t m, const ket_prim& kp, std::int64_t kmax,
                         quartet& q) {
    const double zeta = b.zetab[m];
    q.iz = b.rzetab[m];
    q.ie = kp.reta;
    // h couples bra and ket. Multiplied by rho it gives 1 / (2 (zeta + eta)): for zeta = 1 and eta
    // = 3, h = 1/6 and rho = 3/4, so the product is 1/8. The coupling terms are subtracted because
    // X of the next order carries the factor -rho.
    q.h = 0.5 * q.iz * q.ie;
    q.pq[0] = b.pabx[m] - kp.q[0];
    q.pq[1] = b.paby[m] - kp.q[1];
    q.pq[2] = b.pabz[m] - kp.q[2];
    for (int i = 0; i < 3; ++i) {
        // The stored bra vectors carry a factor zeta, which is divided out here. Kernels that do
        // not use quartet leave it in and put the matching powers of 1/zeta into their prefactor
        // instead.
        q.pa[i] = b.bab[3 * m + i] * q.iz;
        q.pb[i] = b.aab[3 * m + i] * q.iz;
    }
    const double s = 1.0 / (zeta + kp.eta);
    const double rho = zeta * kp.eta * s;
    const double T = rho * (q.pq[0] * q.pq[0] + q.pq[1] * q.pq[1] + q.pq[2] * q.pq[2]);
    double pref = b.prefab[m] * kp.ecd;
    numfit(T, pref, s, rho, q.X[0], q.X[1], q.X[2], q.X[3], q.X[4], kmax);
}

// d components xx yy zz xy xz yz as pairs of directions. The loops over them (and the (pp|pp) nest) are
// unrolled by pragma: unrolled completely, these tables fold into constants; left to the compiler's own
// limits the loops stayed loops with look-ups, at some 40 % more instructions in those kernels.
constexpr int dI[6] = {0, 1, 2, 0, 0, 1};
constexpr int dJ[6] = {0, 1, 2, 1, 2, 2};
// Number of quanta component d has in direction k, which is the weight of the lowering term in a
// recursion: for xx it is 2 in x, for xy it is 1 in x and 0 in z.
constexpr int nk(int d, int k) {
    return (dI[d] == k) + (dJ[d] == k);
}
// Direction left after one quantum in k is taken away: xy without x gives y, and xx without x
// gives x. When nk is 0 the result has no meaning, so callers test nk first.
constexpr int rest(int d, int k) {
    return dI[d] == k ? dJ[d] : dI[d];
} // d - 1_k when nk > 0

// f components by their powers of x, y, z; each made as one step in direction f_step from the d component
// f_parent; f_less[f][k] is f - 1_k (when fN[f][k] > 0), f_more[d][k] is d + 1_k.
constexpr int fN[10][3] = {{3, 0, 0}, {0, 3, 0}, {0, 0, 3}, {2, 1, 0}, {2, 0, 1},
                           {1, 2, 0}, {0, 2, 1}, {1, 0, 2}, {0, 1, 2}, {1, 1, 1}};
// Maps powers that add up to 2 to the d index. For (1, 0, 1) no power is 2, nz is not 0 and ny is,
// giving 4, the xz entry.
constexpr int d_of(int nx, int ny, int nz) {
    return nx == 2 ? 0 : ny == 2 ? 1 : nz == 2 ? 2 : nz == 0 ? 3 : ny == 0 ? 4 : 5;
}
// The search runs while the tables are built at compile time. It returns -1 for powers that do not
// add up to 3, which make_f_links cannot produce since it raises a d component by exactly one.
constexpr int f_of(int nx, int ny, int nz) {
    for (int f = 0; f < 10; ++f)
        if (fN[f][0] == nx && fN[f][1] == ny && fN[f][2] == nz) return f;
    return -1;
}
constexpr int first_power(int f) {
    return fN[f][0] > 0 ? 0 : fN[f][1] > 0 ? 1 : 2;
}
// The power in direction k must be positive, otherwise a negative count reaches d_of and a wrong
// index comes back.
constexpr int less_one(int f, int k) {
    return d_of(fN[f][0] - (k == 0), fN[f][1] - (k == 1), fN[f][2] - (k == 2));
}
struct f_links {
    int step[10], parent[10];
    int less[10][3];
    int more[6][3];
};
// Takes yyz (f = 6) as a step in y, its first nonzero direction, from parent yz (d = 5). That step
// has nk(5, 1) = 1, so its lowering term comes from the p component z.
constexpr f_links make_f_links() {
    f_links t{};
    for (int f = 0; f < 10; ++f) {
        t.step[f] = first_power(f);
        t.parent[f] = less_one(f, t.step[f]);
        // The 0 stored for an absent power is also the index of xx, so less may be used only where
        // fN[f][k] > 0.
        for (int k = 0; k < 3; ++k)
            t.less[f][k] = fN[f][k] > 0 ? less_one(f, k) : 0;
    }
    for (int d = 0; d < 6; ++d)
        for (int k = 0; k < 3; ++k) {
            // Adds up the powers of d and one more in k: xy raised in x gives (2, 1, 0), which is
            // f = 3.
            int n[3] = {0, 0, 0};
            ++n[dI[d]];
            ++n[dJ[d]];
            ++n[k];
            t.more[d][k] = f_of(n[0], n[1], n[2]);
        }
    return t;
}
constexpr f_links f_link = make_f_links();
constexpr const auto& f_step = f_link.step;
constexpr const auto& f_parent = f_link.parent;
constexpr const auto& f_less = f_link.less;
constexpr const auto& f_more = f_link.more;

// p on A from s, orders 0 ... n-1
inline void step_p(const quartet& q, const double* v, double (*xa)[5], int n) {
    // Order m reads X[m] and X[m + 1], so n must not exceed the kmax given to make_quartet.
    // Passing pa builds the function on A, passing pb the one on B.
    for (int i = 0; i < 3; ++i)
        for (int m = 0; m < n; ++m)
            xa[i][m] = v[i] * q.X[m] + q.iz * q.pq[i] * q.X[m + 1];
}

// d on A from p (and s), orders 0 ... n-1
template <int W> inline void step_d(const quartet& q, const double (*xa)[5], double (*xd)[W], int n) {
    // Producing n orders takes n + 1 orders of xa, and W must be at least n. The second quantum is
    // added in direction j to the p in direction i, so the s term appears only for xx, yy and zz,
    // where the two directions agree.
    const double s2 = 0.5 * q.iz;
#pragma GCC unroll 6
    for (int d = 0; d < 6; ++d) {
        const int i = dI[d], j = dJ[d];
        for (int mm = 0; mm < n; ++mm)
            xd[d][mm] = q.pa[j] * xa[i][mm] + q.iz * q.pq[j] * xa[i][mm + 1] +
                        (i == j ? s2 * (q.X[mm] + q.iz * q.X[mm + 1]) : 0.0);
    }
}

// p on C of (ps| at order 1 and of (ds| at orders 0 and 1, from the d step's three orders
inline void step_dc(const quartet& q, const ket_prim& kp, const double (*xa)[5], const double (*xd)[3],
                    double (*xac)[3], double (*xdc)[3][2]) {
    // Only order 1 of the p-s intermediate is formed, because the second ket step reads it solely
    // in its coupling term, which sits one order up.
    for (int i = 0; i < 3; ++i)
        for (int kk = 0; kk < 3; ++kk)
            xac[i][kk] = kp.qc[kk] * xa[i][1] - q.ie * q.pq[kk] * xa[i][2] - (i == kk ? q.h * q.X[2] : 0.0);
#pragma GCC unroll 6
    for (int d = 0; d < 6; ++d)
        for (int kk = 0; kk < 3; ++kk)
            for (int mm = 0; mm < 2; ++mm) {
                double v = kp.qc[kk] * xd[d][mm] - q.ie * q.pq[kk] * xd[d][mm + 1];
                const int n = nk(d, kk);
                // Lowering the bra d in the direction of the new ket quantum. For xx and kk = x
                // the weight is 2 and the remaining p is x.
                if (n) v -= n * q.h * xa[rest(d, kk)][mm + 1];
                xdc[d][kk][mm] = v;
            }
}

// (ds|ps) at order 0 added into o
template <int W>
inline void add_ds_ps(const quartet& q, const ket_prim& kp, const double (*xa)[5], const double (*xd)[W],
                      double (*o)[3]) {
#pragma GCC unroll 6
    // The same ket step as in step_dc, but at order 0 alone and straight into the sums. It
    // therefore needs just two orders of xd and order 1 of xa.
    for (int d = 0; d < 6; ++d)
        for (int kk = 0; kk < 3; ++kk) {
            double v = kp.qc[kk] * xd[d][0] - q.ie * q.pq[kk] * xd[d][1];
            const int n = nk(d, kk);
            if (n) v -= n * q.h * xa[rest(d, kk)][1];
            o[d][kk] += v;
        }
}

// Sums of a kernel cleared, and copied out at the end, four words at a time. Left to the compiler, the
// larger of them became string instructions (rep stos, rep movs), whose start-up cost dwarfs a quartet
// that has one or two primitive quartets, as most of the small basis sets' quartets have.
template <int N> inline void clear_sums(double* o) {
#pragma GCC unroll 32
    // Whole groups of four go first and the tail takes the rest: for N = 18 the vectors cover
    // words 0 to 15 and the second loop covers 16 and 17.
    for (int i = 0; i + 4 <= N; i += 4)
        QX_AT4(o + i) = v4d{0, 0, 0, 0};
#pragma GCC unroll 4
    for (int i = N & ~3; i < N; ++i)
        o[i] = 0;
}

template <int N> inline void copy_sums(double* out, const double* o) {
#pragma GCC unroll 32
    for (int i = 0; i + 4 <= N; i += 4)
        QX_AT4(out + i) = QX_AT4(o + i);
#pragma GCC unroll 4
    for (int i = N & ~3; i < N; ++i)
        out[i] = o[i];
}

} // namespace

// Each kernel in an AVX2 clone beside the baseline one, with its primitive loop and everything that loop
// calls inlined into it, so that the clone covers the whole loop. Products and sums stay unfused: fused,
// they round differently, and a threaded B3-LYP test case then converges one iteration apart on one and
// on four threads. clang refuses flatten beside target_clones; it inlines the loop's lambdas on its own.
#if defined(__clang__)
#define LOWL_KERNEL __attribute__((target_clones("avx2", "default")))
#else
#define LOWL_KERNEL __attribute__((target_clones("avx2", "default"), flatten))
#endif

LOWL_KERNEL void s0000(double* out, std::int64_t, double threxp, const ket_pair& k, const bra_pairs& b) {
    double sum = 0;
    prim_loop(k, b, threxp, [&](std::int64_t m, const ket_prim& kp) {
        const double zeta = b.zetab[m];
        const double pq0 = b.pabx[m] - kp.q[0], pq1 = b.paby[m] - kp.q[1], pq2 = b.pabz[m] - kp.q[2];
        const double sigma = zeta + kp.eta;
        const double u = zeta * kp.eta * (pq0 * pq0 + pq1 * pq1 + pq2 * pq2);
        const double B = b.prefab[m] * kp.ecd;
        // Beyond T = 32, F_0 is replaced by sqrt(pi / 4T). As T = u / sigma, sigma drops out and
        // no reciprocal is needed.
        if (32.0 * sigma - u < 0) {
            sum += B * sqrt_pos(0.785398163397448 / u);
        } else {
            const double s = 1.0 / sigma;
            sum += B * sqrt_pos(s) * fit_f0(u * s);
        }
    });
    out[0] = sum;
}

LOWL_KERNEL void s1000(double* out, std::int64_t, double threxp, const ket_pair& k, const bra_pairs& b) {
    double o[3] = {0, 0, 0};
    prim_loop(k, b, threxp, [&](std::int64_t m, const ket_prim& kp) {
        const double zeta = b.zetab[m];
        const double pq[3] = {b.pabx[m] - kp.q[0], b.paby[m] - kp.q[1], b.pabz[m] - kp.q[2]};
        const double sigma = zeta + kp.eta;
        const double ze = zeta * kp.eta;
        const double u = ze * (pq[0] * pq[0] + pq[1] * pq[1] + pq[2] * pq[2]);
        // The extra 1/zeta serves both terms of the p step: it removes the zeta stored in bab and
        // supplies the 1/zeta in front of pq.
        const double B = b.prefab[m] * kp.ecd * b.rzetab[m];
        double g0, g1;
        if (u - 33.0 * sigma > 0) {
            const double x = 0.5 / u;
            g0 = B * sqrt_pos(1.570796326794896 * x);
            g1 = -ze * x * g0;
        } else {
            const double s = 1.0 / sigma;
            double f0, f1;
            fit_f0_f1(u * s, f0, f1);
            const double K = B * sqrt_pos(s);
            g0 = K * f0;
            g1 = -ze * s * K * f1;
        }
        for (int i = 0; i < 3; ++i)
            o[i] += b.bab[3 * m + i] * g0 + pq[i] * g1;
    });
    for (int i = 0; i < 3; ++i)
        out[i] = o[i];
}

LOWL_KERNEL void s1010(double* out, std::int64_t, double threxp, const ket_pair& k, const bra_pairs& b) {
    double o[3][3] = {}, D = 0;
    prim_loop(k, b, threxp, [&](std::int64_t m, const ket_prim& kp) {
        const double zeta = b.zetab[m];
        const double pq[3] = {b.pabx[m] - kp.q[0], b.paby[m] - kp.q[1], b.pabz[m] - kp.q[2]};
        const double u = zeta * kp.eta * (pq[0] * pq[0] + pq[1] * pq[1] + pq[2] * pq[2]);
        // Holds 1/zeta for the bra step, 1/eta for the ket step and a minus sign. The ket vector
        // below is scaled by -eta, so the sign cancels in the first term and remains in the pq
        // term, as a ket step requires.
        const double B = -b.prefab[m] * kp.ecd * b.rzetab[m] * kp.reta;
        double G[3];
        scheme3(u, zeta + kp.eta, zeta, kp.eta, B, G);
        // ket vector of shell c: delta (C - D) = -eta (Q - C)
        const double v[3] = {-kp.eta * kp.qc[0], -kp.eta * kp.qc[1], -kp.eta * kp.qc[2]};
        for (int i = 0; i < 3; ++i) {
            const double U = b.bab[3 * m + i] * G[0] + pq[i] * G[1];
            const double V = b.bab[3 * m + i] * G[1] + pq[i] * G[2];
            for (int kk = 0; kk < 3; ++kk)
                o[i][kk] += v[kk] * U + pq[kk] * V;
        }
        // The coupling -h X[1] is the same for the three diagonal elements, and B already contains
        // -1 / (zeta eta). It is thus enough to sum G[1] and add half of the total once after the
        // loop.
        D += G[1];
    });
    for (int i = 0; i < 3; ++i)
        o[i][i] += 0.5 * D;
    for (int i = 0; i < 3; ++i)
        for (int kk = 0; kk < 3; ++kk)
            out[kk + 3 * i] = o[i][kk];
}

LOWL_KERNEL void sn2000(double* out, std::int64_t, double threxp, const ket_pair& k, std::int64_t la1,
                        const bra_pairs& b) {
    // la1 and lb1 are one more than the angular momentum of their shell, so 3 means d.
    const bool ds = (la1 == 3);
    double o[9] = {}, D = 0;
    prim_loop(k, b, threxp, [&](std::int64_t m, const ket_prim& kp) {
        const double zeta = b.zetab[m];
        const double pq[3] = {b.pabx[m] - kp.q[0], b.paby[m] - kp.q[1], b.pabz[m] - kp.q[2]};
        const double u = zeta * kp.eta * (pq[0] * pq[0] + pq[1] * pq[1] + pq[2] * pq[2]);
        const double rz = b.rzetab[m];
        const double B = b.prefab[m] * kp.ecd * rz * rz;
        double G[3];
        scheme3(u, zeta + kp.eta, zeta, kp.eta, B, G);
        double U[3], V[3];
        // U and V are the p functions on A at orders 0 and 1, still scaled by zeta; the second
        // step combines them. Both steps owe a factor 1/zeta, hence rz twice in B.
        for (int i = 0; i < 3; ++i) {
            U[i] = b.bab[3 * m + i] * G[0] + pq[i] * G[1];
            V[i] = b.bab[3 * m + i] * G[1] + pq[i] * G[2];
        }
        if (ds) {
#pragma GCC unroll 6
            for (int d = 0; d < 6; ++d)
                o[d] += b.bab[3 * m + dJ[d]] * U[dI[d]] + pq[dJ[d]] * V[dI[d]];
        } else {
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    o[j + 3 * i] += b.aab[3 * m + j] * U[i] + pq[j] * V[i];
        }
        // The equal-direction term is 1/(2 zeta) (X0 + X1/zeta). With 1/zeta squared already in B
        // it becomes half of zeta G[0] + G[1], collected here and added after the loop.
        D += zeta * G[0] + G[1];
    });
    if (ds) {
        // Components 0 to 2 are xx, yy and zz, the ones with two quanta in the same direction.
        for (int d = 0; d < 3; ++d)
            o[d] += 0.5 * D;
#pragma GCC unroll 6
        for (int d = 0; d < 6; ++d)
            out[d] = o[d];
    } else {
        for (int i = 0; i < 3; ++i)
            o[i + 3 * i] += 0.5 * D;
        for (int i = 0; i < 9; ++i)
            out[i] = o[i];
    }
}

LOWL_KERNEL void s1011(double* out, std::int64_t, double threxp, const ket_pair& k, std::int64_t la1,
                       const bra_pairs& b) {
    if (la1 == 3) {
        // (dp|ss)
        double o[6][3];
        clear_sums<18>(&o[0][0]);
        prim_loop(k, b, threxp, [&](std::int64_t m, const ket_prim& kp) {
            quartet q;
            make_quartet(b, m, kp, 3, q);
            double xa[3][5], xd[6][5];
            step_p(q, q.pa, xa, 3);
            step_d(q, xa, xd, 2);
            const double s2 = 0.5 * q.iz;
#pragma GCC unroll 6
            // One more bra step, now on B. It lowers the d on A where that has a quantum in
            // direction kk, with both orders of the remaining p.
            for (int d = 0; d < 6; ++d)
                for (int kk = 0; kk < 3; ++kk) {
                    double v = q.pb[kk] * xd[d][0] + q.iz * q.pq[kk] * xd[d][1];
                    const int n = nk(d, kk);
                    if (n) v += n * s2 * (xa[rest(d, kk)][0] + q.iz * xa[rest(d, kk)][1]);
                    o[d][kk] += v;
                }
        });
        copy_sums<18>(out, &o[0][0]);
        return;
    }
    // (ps|pp)
    double o[3][3][3];
    clear_sums<27>(&o[0][0][0]);
    prim_loop(k, b, threxp, [&](std::int64_t m, const ket_prim& kp) {
        quartet q;
        make_quartet(b, m, kp, 3, q);
        double xa[3][5], xc[3][5], xac[3][3][2];
        step_p(q, q.pa, xa, 3);
        // p on C with s functions on the bra. The D step below takes its order 1 when it lowers
        // the p on A.
        for (int kk = 0; kk < 3; ++kk)
            for (int mm = 0; mm < 2; ++mm)
                xc[kk][mm] = kp.qc[kk] * q.X[mm] - q.ie * q.pq[kk] * q.X[mm + 1];
        for (int i = 0; i < 3; ++i)
            for (int kk = 0; kk < 3; ++kk)
                for (int mm = 0; mm < 2; ++mm)
                    xac[i][kk][mm] = kp.qc[kk] * xa[i][mm] - q.ie * q.pq[kk] * xa[i][mm + 1] -
                                     (i == kk ? q.h * q.X[mm + 1] : 0.0);
        // Here s2 belongs to the ket, 1/(2 eta), whereas in the branch above it is 1/(2 zeta).
        const double s2 = 0.5 * q.ie;
        for (int i = 0; i < 3; ++i)
            for (int kk = 0; kk < 3; ++kk)
                for (int l = 0; l < 3; ++l) {
                    double v = kp.qd[l] * xac[i][kk][0] - q.ie * q.pq[l] * xac[i][kk][1];
                    // A quantum on D can lower the p on C, which uses the ket's own half
                    // reciprocal and two orders, or the p on A, which uses h and one order. When
                    // i, kk and l coincide both terms apply.
                    if (kk == l) v += s2 * (xa[i][0] + q.ie * xa[i][1]);
                    if (i == l) v -= q.h * xc[kk][1];
                    o[i][kk][l] += v;
                }
    });
    copy_sums<27>(out, &o[0][0][0]);
}

LOWL_KERNEL void s1110(double* out, std::int64_t, double threxp, const ket_pair& k, std::int64_t la1,
                       const bra_pairs& b) {
    if (la1 == 3) {
        // (ds|ps): only the 18 words of the quartet are written
        double o[6][3];
        clear_sums<18>(&o[0][0]);
        prim_loop(k, b, threxp, [&](std::int64_t m, const ket_prim& kp) {
            quartet q;
            make_quartet(b, m, kp, 3, q);
            double xa[3][5], xd[6][2];
            step_p(q, q.pa, xa, 3);
            step_d(q, xa, xd, 2);
            add_ds_ps(q, kp, xa, xd, o);
        });
        copy_sums<18>(out, &o[0][0]);
        return;
    }
    // (pp|ps)
    double o[3][3][3];
    clear_sums<27>(&o[0][0][0]);
    prim_loop(k, b, threxp, [&](std::int64_t m, const ket_prim& kp) {
        quartet q;
        make_quartet(b, m, kp, 3, q);
        double xa[3][5], xb[3][5], xab[3][3][2];
        step_p(q, q.pa, xa, 3);
        // The p on B is needed by itself because the ket step can lower the p on A and leave the
        // one on B.
        step_p(q, q.pb, xb, 3);
        const double s2 = 0.5 * q.iz;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                for (int mm = 0; mm < 2; ++mm)
                    xab[i][j][mm] = q.pb[j] * xa[i][mm] + q.iz * q.pq[j] * xa[i][mm + 1] +
                                    (i == j ? s2 * (q.X[mm] + q.iz * q.X[mm + 1]) : 0.0);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                for (int kk = 0; kk < 3; ++kk) {
                    double v = kp.qc[kk] * xab[i][j][0] - q.ie * q.pq[kk] * xab[i][j][1];
                    // Each bra p that shares the direction kk is lowered in turn, leaving the
                    // other one. For i = j = kk both lines act.
                    if (i == kk) v -= q.h * xb[j][1];
                    if (j == kk) v -= q.h * xa[i][1];
                    o[i][j][kk] += v;
                }
    });
    copy_sums<27>(out, &o[0][0][0]);
}

LOWL_KERNEL void s1111(double* out, std::int64_t, double threxp, const ket_pair& k, const bra_pairs& b) {
    double o[81];
    clear_sums<81>(o);
    prim_loop(k, b, threxp, [&](std::int64_t m, const ket_prim& kp) {
        quartet q;
        make_quartet(b, m, kp, 4, q);
        // The order chain sets these sizes: the last step reads xabc at order 1, which needs xab
        // at order 2, xa at order 3 and X[4]. For xac and xbc only order 1 is computed and read.
        double xa[3][5], xb[3][5], xab[3][3][3], xac[3][3][2] = {}, xbc[3][3][2] = {}, xabc[3][3][3][2];
        step_p(q, q.pa, xa, 4);
        step_p(q, q.pb, xb, 4);
        const double s2 = 0.5 * q.iz;
#pragma GCC unroll 3
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                for (int mm = 0; mm < 3; ++mm)
                    xab[i][j][mm] = q.pb[j] * xa[i][mm] + q.iz * q.pq[j] * xa[i][mm + 1] +
                                    (i == j ? s2 * (q.X[mm] + q.iz * q.X[mm + 1]) : 0.0);
#pragma GCC unroll 3
        for (int i = 0; i < 3; ++i)
            for (int kk = 0; kk < 3; ++kk) {
                xac[i][kk][1] =
                    kp.qc[kk] * xa[i][1] - q.ie * q.pq[kk] * xa[i][2] - (i == kk ? q.h * q.X[2] : 0.0);
                xbc[i][kk][1] =
                    kp.qc[kk] * xb[i][1] - q.ie * q.pq[kk] * xb[i][2] - (i == kk ? q.h * q.X[2] : 0.0);
            }
#pragma GCC unroll 3
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                for (int kk = 0; kk < 3; ++kk)
                    for (int mm = 0; mm < 2; ++mm) {
                        double v = kp.qc[kk] * xab[i][j][mm] - q.ie * q.pq[kk] * xab[i][j][mm + 1];
                        if (i == kk) v -= q.h * xb[j][mm + 1];
                        if (j == kk) v -= q.h * xa[i][mm + 1];
                        xabc[i][j][kk][mm] = v;
                    }
        const double t2 = 0.5 * q.ie;
#pragma GCC unroll 3
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                for (int kk = 0; kk < 3; ++kk)
                    for (int l = 0; l < 3; ++l) {
                        double v = kp.qd[l] * xabc[i][j][kk][0] - q.ie * q.pq[l] * xabc[i][j][kk][1];
                        // The D step lowers C, A or B wherever the direction matches l. Lowering C
                        // stays inside the ket and uses t2; lowering A or B crosses to the bra and
                        // uses h with the three-index intermediate that lacks that function.
                        if (kk == l) v += t2 * (xab[i][j][0] + q.ie * xab[i][j][1]);
                        if (i == l) v -= q.h * xbc[j][kk][1];
                        if (j == l) v -= q.h * xac[i][kk][1];
                        // The function on D runs fastest and the one on A slowest: i = 1, j = 0,
                        // kk = 2, l = 1 lands in word 1 + 6 + 0 + 27 = 34.
                        o[l + 3 * kk + 9 * j + 27 * i] += v;
                    }
    });
    copy_sums<81>(out, o);
}

LOWL_KERNEL void s2110(double* out, std::int64_t, double threxp, const ket_pair& k, std::int64_t lb1,
                       const bra_pairs& b) {
    if (lb1 == 2) {
        // (dp|ps) as (fs|ps) + (A - B)(ds|ps) after the contraction: the primitive loop builds the p on B
        // as one more step on A, some 40 % fewer operations per primitive quartet than (dp| directly.
        double of[10][3], od[6][3];
        clear_sums<30>(&of[0][0]);
        clear_sums<18>(&od[0][0]);
        prim_loop(k, b, threxp, [&](std::int64_t m, const ket_prim& kp) {
            quartet q;
            make_quartet(b, m, kp, 4, q);
            double xa[3][5], xd[6][3], xf[10][2];
            step_p(q, q.pa, xa, 4);
            step_d(q, xa, xd, 3);
            const double s2 = 0.5 * q.iz;
#pragma GCC unroll 10
            for (int f = 0; f < 10; ++f) {
                // For xxy the step is x from parent xy, so n = 1 and the p left over is y. For xyz
                // the parent yz has no x, so n = 0 and the lowering term vanishes.
                const int kx = f_step[f], d = f_parent[f], n = nk(d, kx);
                for (int mm = 0; mm < 2; ++mm) {
                    double v = q.pa[kx] * xd[d][mm] + q.iz * q.pq[kx] * xd[d][mm + 1];
                    if (n) v += n * s2 * (xa[rest(d, kx)][mm] + q.iz * xa[rest(d, kx)][mm + 1]);
                    xf[f][mm] = v;
                }
            }
#pragma GCC unroll 10
            for (int f = 0; f < 10; ++f)
                for (int kk = 0; kk < 3; ++kk) {
                    double v = kp.qc[kk] * xf[f][0] - q.ie * q.pq[kk] * xf[f][1];
                    const int n = fN[f][kk];
                    // The weight is the power of the f component in direction kk, up to 3 for xxx,
                    // and f_less names the d component that remains.
                    if (n) v -= n * q.h * xd[f_less[f][kk]][1];
                    of[f][kk] += v;
                }
            add_ds_ps(q, kp, xa, xd, od);
        });
#pragma GCC unroll 6
        // The shift from A to B contains no primitive exponent, so it may act on the finished
        // sums. For d = xy and j = x it takes the xxy sum plus the x part of A - B times the xy
        // sum. Both sets must have gone through the same screening, which the shared loop ensures.
        for (int d = 0; d < 6; ++d)
            for (int j = 0; j < 3; ++j)
                for (int kk = 0; kk < 3; ++kk)
                    out[kk + 3 * j + 9 * d] = of[f_more[d][j]][kk] + b.abvec[j] * od[d][kk];
        return;
    }
    // (ds|pp)
    double o[54];
    clear_sums<54>(o);
    prim_loop(k, b, threxp, [&](std::int64_t m, const ket_prim& kp) {
        quartet q;
        make_quartet(b, m, kp, 4, q);
        double xa[3][5], xd[6][3];
        step_p(q, q.pa, xa, 4);
        step_d(q, xa, xd, 3);
        double xac[3][3], xdc[6][3][2];
        step_dc(q, kp, xa, xd, xac, xdc);
        const double t2 = 0.5 * q.ie;
#pragma GCC unroll 6
        for (int d = 0; d < 6; ++d)
            for (int kk = 0; kk < 3; ++kk)
                for (int l = 0; l < 3; ++l) {
                    // Step on D from the two orders of the d-p intermediate. The terms after it
                    // lower C with t2, then the bra d with h, the latter through the order 1
                    // values in xac.
                    double v = kp.qd[l] * xdc[d][kk][0] - q.ie * q.pq[l] * xdc[d][kk][1];
                    if (kk == l) v += t2 * (xd[d][0] + q.ie * xd[d][1]);
                    const int n = nk(d, l);
                    if (n) v -= n * q.h * xac[rest(d, l)][kk];
                    o[l + 3 * kk + 9 * d] += v;
                }
    });
    copy_sums<54>(out, o);
}

LOWL_KERNEL void s2200(double* out, std::int64_t, double threxp, const ket_pair& k, std::int64_t lb1,
                       const bra_pairs& b) {
    double o[36];
    clear_sums<36>(o);
    const bool ddss = (lb1 == 3);
    prim_loop(k, b, threxp, [&](std::int64_t m, const ket_prim& kp) {
        quartet q;
        make_quartet(b, m, kp, 4, q);
        double xa[3][5], xd[6][3];
        step_p(q, q.pa, xa, 4);
        step_d(q, xa, xd, 3);
        const double s2 = 0.5 * q.iz;
        // Both quartet types start from the same d on A and fill 36 words; they differ in whether
        // the second d is built on B or on C.
        if (ddss) {
            // xpp is needed because the second step on B can lower the d on A, which leaves a p on
            // A beside the p already on B.
            double xpp[3][3][2], xdp[6][3][2];
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    for (int mm = 0; mm < 2; ++mm)
                        xpp[i][j][mm] = q.pb[j] * xa[i][mm] + q.iz * q.pq[j] * xa[i][mm + 1] +
                                        (i == j ? s2 * (q.X[mm] + q.iz * q.X[mm + 1]) : 0.0);
#pragma GCC unroll 6
            for (int d = 0; d < 6; ++d)
                for (int j = 0; j < 3; ++j)
                    for (int mm = 0; mm < 2; ++mm) {
                        double v = q.pb[j] * xd[d][mm] + q.iz * q.pq[j] * xd[d][mm + 1];
                        const int n = nk(d, j);
                        if (n) v += n * s2 * (xa[rest(d, j)][mm] + q.iz * xa[rest(d, j)][mm + 1]);
                        xdp[d][j][mm] = v;
                    }
#pragma GCC unroll 6
            for (int d = 0; d < 6; ++d)
#pragma GCC unroll 6
                for (int e = 0; e < 6; ++e) {
                    // The second d is built in two steps: xdp already holds the quantum in
                    // direction j, and this step adds the one in kk. For xz, j is x and kk is z;
                    // for xx, yy and zz they agree, and the step also lowers the function on B
                    // itself.
                    const int j = dI[e], kk = dJ[e];
                    double v = q.pb[kk] * xdp[d][j][0] + q.iz * q.pq[kk] * xdp[d][j][1];
                    const int n = nk(d, kk);
                    if (n) v += n * s2 * (xpp[rest(d, kk)][j][0] + q.iz * xpp[rest(d, kk)][j][1]);
                    if (j == kk) v += s2 * (xd[d][0] + q.iz * xd[d][1]);
                    o[e + 6 * d] += v;
                }
        } else {
            double xac[3][3], xdc[6][3][2];
            step_dc(q, kp, xa, xd, xac, xdc);
            const double t2 = 0.5 * q.ie;
#pragma GCC unroll 6
            for (int d = 0; d < 6; ++d)
#pragma GCC unroll 6
                for (int e = 0; e < 6; ++e) {
                    const int j = dI[e], kk = dJ[e];
                    // The counterpart of the B step above for a d on C: the second ket quantum
                    // uses 1/eta and qc, and lowering the bra d costs h and takes the remaining
                    // p-p value at order 1.
                    double v = kp.qc[kk] * xdc[d][j][0] - q.ie * q.pq[kk] * xdc[d][j][1];
                    if (j == kk) v += t2 * (xd[d][0] + q.ie * xd[d][1]);
                    const int n = nk(d, kk);
                    if (n) v -= n * q.h * xac[rest(d, kk)][j];
                    o[e + 6 * d] += v;
                }
        }
    });
    copy_sums<36>(out, o);
}

#undef LOWL_KERNEL

} // namespace qx::eri

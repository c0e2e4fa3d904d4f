#pragma once
// Inside the general two-electron engine: the recursions made at compile time for the bra functions up to
// l = 8, shared by eri_general.cpp and the files of the fixed ket recursions (eri_ket_fixed_*.cpp), which
// are compiled apart so the build spreads their instances over several compiler runs.
#include <algorithm>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

#include "intlib/eri_simd.hpp"
#include "intlib/eri_tables.hpp"

namespace qx::eri::general_detail {

// The bra functions up to l = 8 (g shells on both bra centres) known at compile time: MONOM's order and
// the tables' rule for the build direction (the smallest non-zero exponent, the later axis on a tie), so
// the fixed-level recursion below runs with its parents, exponents and strides as constants.
inline constexpr int fixed_lmax = 8;
inline constexpr int fixed_n = (fixed_lmax + 1) * (fixed_lmax + 2) * (fixed_lmax + 3) / 6;
struct fixed_bra_tables {
    int ex[fixed_n + 1] = {}, ey[fixed_n + 1] = {}, ez[fixed_n + 1] = {};
    int dir[fixed_n + 1] = {}, par[fixed_n + 1] = {}, pp[fixed_n + 1] = {}, np[fixed_n + 1] = {},
                      lv[fixed_n + 1] = {};
};
constexpr fixed_bra_tables make_fixed_bra_tables() {
    fixed_bra_tables t;
    int n = 1;
    auto push = [&](const int* e) {
        t.ex[n] = e[0];
        t.ey[n] = e[1];
        t.ez[n] = e[2];
        t.lv[n] = e[0] + e[1] + e[2];
        ++n;
    };
    // the loops of monom_order
    for (int l = 0; l <= fixed_lmax; ++l)
        for (int a = l; a >= 0; --a)
            for (int b = std::min(a, l - a); b >= 0; --b) {
                const int c = l - a - b;
                if (c > b) continue;
                if (a == b) {
                    if (b == c) {
                        const int e[3] = {a, a, a};
                        push(e);
                        continue;
                    }
                    const int pairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
                    for (const auto& pr : pairs) {
                        int e[3] = {c, c, c};
                        e[pr[0]] = a;
                        e[pr[1]] = a;
                        push(e);
                    }
                    continue;
                }
                for (int i = 0; i < 3; ++i) {
                    const int j = (i == 0) ? 1 : 0, k = (i == 2) ? 1 : 2;
                    int e[3] = {0, 0, 0};
                    e[i] = a;
                    e[j] = b;
                    e[k] = c;
                    push(e);
                    if (b != c) {
                        e[j] = c;
                        e[k] = b;
                        push(e);
                    }
                }
            }
    auto find = [&](const int* f) {
        for (int i = 1; i <= fixed_n; ++i)
            if (t.ex[i] == f[0] && t.ey[i] == f[1] && t.ez[i] == f[2]) return i;
        return 0;
    };
    for (int i = 2; i <= fixed_n; ++i) {
        int e[3] = {t.ex[i], t.ey[i], t.ez[i]};
        int best = -1;
        for (int d = 0; d < 3; ++d)
            if (e[d] > 0 && (best < 0 || e[d] <= e[best])) best = d;
        t.dir[i] = best;
        --e[best];
        t.par[i] = find(e);
        t.np[i] = e[best];
        if (e[best] > 0) {
            --e[best];
            t.pp[i] = find(e);
        }
    }
    return t;
}
inline constexpr fixed_bra_tables fixed_bra = make_fixed_bra_tables();

// The fixed bra recursion works on rows of orders: row n holds [n0|00]^(m), m = 0, 1, ..., at
// rows + n*ldm (n >= 2; the s row is fbuf itself), so each function's orders are four-wide loads and
// stores. A row is formed in whole fours: the words past its last order are never read for a kept value.
constexpr std::int64_t bra_row_words(int M) {
    return (M + 4 + 3) / 4 * 4;
}

template <int N>
[[gnu::always_inline]] inline const double* bra_row(const double* rows, std::int64_t ldm,
                                                    const double* fbuf) {
    if constexpr (N == 1)
        return fbuf;
    else
        return rows + N * ldm;
}

// One bra function n of the recursion of bra_recursion, everything but M a constant: the same terms in
// the same order, four orders at a time.
template <int N, class MT>
[[gnu::always_inline]] inline void bra_step(double* __restrict rows, std::int64_t ldm,
                                            const double* __restrict fbuf, const double* pa, const double* wp,
                                            double r2z, double ms, MT M) {
    constexpr int d = fixed_bra.dir[N], p = fixed_bra.par[N], npar = fixed_bra.np[N];
    const int nv = (M - fixed_bra.lv[N] + 4) / 4; // orders 0 ... M - l(n)
    // every lane set (a sum with a zero vector would turn -0 into +0)
    const double pa1 = pa[d], wp1 = wp[d];
    const v4d pad = {pa1, pa1, pa1, pa1}, wpd = {wp1, wp1, wp1, wp1};
    double* dst = rows + N * ldm;
    const double* sp = bra_row<p>(rows, ldm, fbuf);
    if constexpr (npar > 0) {
        const double* spp = bra_row<fixed_bra.pp[N]>(rows, ldm, fbuf);
        const double h1 = npar * r2z;
        const v4d h = {h1, h1, h1, h1}, msv = {ms, ms, ms, ms};
        for (int v = 0; v < 4 * nv; v += 4)
            QX_AT4(dst + v) = pad * QX_AT4(sp + v) + wpd * QX_AT4(sp + v + 1) +
                              h * (QX_AT4(spp + v) + msv * QX_AT4(spp + v + 1));
    } else {
        for (int v = 0; v < 4 * nv; v += 4)
            QX_AT4(dst + v) = pad * QX_AT4(sp + v) + wpd * QX_AT4(sp + v + 1);
    }
}

// Functions n ... n+3 of the rows at K orders from r on (K = 4, 2 or 1) turned round into o, o + nE, ...
template <int K>
[[gnu::always_inline]] inline void bra_tile(double* __restrict o, std::int64_t nE, const double* __restrict r,
                                            std::int64_t ldm) {
    if constexpr (K == 4) {
        store_turned(QX_AT4(r), QX_AT4(r + ldm), QX_AT4(r + 2 * ldm), QX_AT4(r + 3 * ldm), o, nE);
    } else if constexpr (K == 2) {
        const v2d a = QX_AT2(r), b = QX_AT2(r + ldm), c = QX_AT2(r + 2 * ldm), d = QX_AT2(r + 3 * ldm);
        const v4d ac = __builtin_shufflevector(a, c, 0, 1, 2, 3),
                  bd = __builtin_shufflevector(b, d, 0, 1, 2, 3);
        QX_AT4(o) = __builtin_shufflevector(ac, bd, 0, 4, 2, 6);
        QX_AT4(o + nE) = __builtin_shufflevector(ac, bd, 1, 5, 3, 7);
    } else {
        QX_AT4(o) = v4d{r[0], r[ldm], r[2 * ldm], r[3 * ldm]};
    }
}

// Functions nlo ... nE (nE - nlo >= 3) of K orders from m on: tiles of four functions, the last one
// overlapping the one before it.
template <int K>
[[gnu::always_inline]] inline void bra_tiles(double* __restrict vrr, std::int64_t nE,
                                             const double* __restrict rows, std::int64_t ldm, int m,
                                             std::int64_t nlo) {
    double* o = vrr + m * nE + nlo - 1;
    const double* r = rows + nlo * ldm + m;
    std::int64_t n = nlo;
    for (; n + 3 <= nE; n += 4, o += 4, r += 4 * ldm)
        bra_tile<K>(o, nE, r, ldm);
    if (n <= nE) bra_tile<K>(vrr + m * nE + nE - 4, nE, rows + (nE - 3) * ldm + m, ldm);
}

// The orders 0 ... mo of the rows turned round into vrr[m*nE + n-1], the layout the ket recursion reads,
// which reads order m only from bra level la - m on: tiles of four functions by four, two or one orders.
template <class MO>
[[gnu::always_inline]] inline void bra_rows_out(double* __restrict vrr, std::int64_t nE,
                                                const double* __restrict rows, std::int64_t ldm,
                                                const double* __restrict fbuf, MO mo, int la) {
    for (int m = 0; m <= mo; ++m)
        vrr[m * nE] = fbuf[m];
    if (nE < 5) {
        for (std::int64_t n = 2; n <= nE; ++n)
            for (int m = 0; m <= mo; ++m)
                vrr[m * nE + n - 1] = rows[n * ldm + m];
        return;
    }
    // the first function of the lowest level that orders m ... m+k-1 need
    auto first = [&](int m, int k) {
        const int l0 = std::max(la - (m + k - 1), 0);
        return std::min<std::int64_t>(std::max<std::int64_t>(l0 * (l0 + 1) * (l0 + 2) / 6 + 1, 2), nE - 3);
    };
    int m = 0;
    for (; m + 3 <= mo; m += 4)
        bra_tiles<4>(vrr, nE, rows, ldm, m, first(m, 4));
    if (m + 1 <= mo) {
        bra_tiles<2>(vrr, nE, rows, ldm, m, first(m, 2));
        m += 2;
    }
    if (m <= mo) bra_tiles<1>(vrr, nE, rows, ldm, m, first(m, 1));
}

// bra_recursion for lab = LAB <= fixed_lmax with the leading dimension nfcum(LAB+1): the same terms in
// the same order; vrr gets the orders 0 ... mo (the ones the ket side reads), rows is scratch of
// (nfcum(LAB+1)+1) * bra_row_words(M) words.
template <int LAB, class MT, class MO, int... I>
[[gnu::always_inline]] inline void bra_recursion_fixed(double* __restrict vrr, double* __restrict rows,
                                                       const double* fbuf, const double* pa, const double* wp,
                                                       double r2z, double ms, MT M, MO mo, int la,
                                                       std::integer_sequence<int, I...>) {
    constexpr std::int64_t ldv = (LAB + 1) * (LAB + 2) * (LAB + 3) / 6;
    const std::int64_t ldm = bra_row_words(M);
    (bra_step<I + 2>(rows, ldm, fbuf, pa, wp, r2z, ms, M), ...);
    bra_rows_out(vrr, ldv, rows, ldm, fbuf, mo, la);
}

// M and mo: int, or std::integral_constant where the class fixes them.
template <int LAB, class MT, class MO>
[[gnu::always_inline]] inline void bra_recursion_fixed(double* vrr, double* rows, const double* fbuf,
                                                       const double* pa, const double* wp, double r2z,
                                                       double ms, MT M, MO mo, int la) {
    static_assert(LAB >= 1 && LAB <= fixed_lmax);
    constexpr int nfun = (LAB + 1) * (LAB + 2) * (LAB + 3) / 6;
    bra_recursion_fixed<LAB>(vrr, rows, fbuf, pa, wp, r2z, ms, M, mo, la,
                             std::make_integer_sequence<int, nfun - 1>{});
}

// A fixed coupling routine: dst[n-1] += (e_d(n) r) src[n - 1_d - 1] over one stretch of bra functions.
using coupling_fn = void (*)(double* __restrict, const double* __restrict, double);

struct quartet_plan {
    int la, lb, lc, ld, lab, lcd, M;
    std::int64_t nE;     // bra functions 1 ... nfcum(lab+1)
    std::int64_t bfirst; // nfcum(la)+1
    std::int64_t nEr;    // bra columns bfirst ... nE
    std::int64_t kfirst; // nfcum(lc)+1
    std::int64_t nF;     // ket rows kfirst ... nfcum(lcd+1)
    std::int64_t levtab[48];
    // the fixed coupling terms of lab (by direction and first level), or null: from the tables
    const coupling_fn (*coup)[fixed_lmax + 1];
};

// The coupling sums of the primitive quartets: the first writes 0.0 + v(e), which is what adding into cleared
// memory gave (a -0 becomes +0), so the sums need no clearing; the others add.
template <class V>
[[gnu::always_inline]] inline void sum_into(bool first, double* dst, std::int64_t lo, std::int64_t hi, V v) {
    if (first)
        for (std::int64_t e = lo; e <= hi; ++e)
            dst[e] = 0.0 + v(e);
    else
        for (std::int64_t e = lo; e <= hi; ++e)
            dst[e] += v(e);
}

// Storage of the ket levels 1 ... lcd-1 for their orders 0 ... lcd-k: a level reads only the two below
// it, so three slots taken in turn hold them and the storage stays in the caches. Offset of function f
// (level k) and the words of all three slots, for ket levels up to lcd and nE bra functions.
constexpr std::int64_t ket_slot(int lcd, std::int64_t nE) {
    std::int64_t slot = 0;
    for (int k = 1; k < lcd; ++k)
        slot = std::max<std::int64_t>(slot, (k + 1) * (k + 2) / 2 * (lcd - k + 1) * nE);
    return slot;
}
constexpr std::int64_t ket_offset(int lcd, std::int64_t nE, int k, std::int64_t f) {
    return (k % 3) * ket_slot(lcd, nE) + (f - k * (k + 1) * (k + 2) / 6 - 1) * (lcd - k + 1) * nE;
}

// dst[e] = v(e) for the first primitive quartet that reaches a sum, dst[e] += v(e) for the others
// (e = lo ... hi): the sums need no clearing, and a block of one primitive quartet is written once.
template <class V>
[[gnu::always_inline]] inline void put_or_add(bool first, double* dst, std::int64_t lo, std::int64_t hi,
                                              V v) {
    if (first)
        for (std::int64_t e = lo; e <= hi; ++e)
            dst[e] = v(e);
    else
        for (std::int64_t e = lo; e <= hi; ++e)
            dst[e] += v(e);
}

// The arguments of the ket recursion of one primitive quartet.
struct ket_args {
    const quartet_plan& q;
    const double* vrr;
    double* ket;
    double* acc;
    bool first;
    double* wcoup;
    const double* qc;
    const double* wq;
    double r2e, mz, r2ze;
};

// Values of ket function f at order m: the bra recursion's for f = 1 (s), else the stored level's.
template <int LCD, std::int64_t NE, int F> inline const double* ket_values(const ket_args& a, int m) {
    if constexpr (F == 1)
        return a.vrr + m * NE;
    else
        return a.ket + ket_offset(LCD, NE, fixed_bra.lv[F], F) + m * NE;
}

// One ket function F of ket_recursion for bra level LAB and ket level LCD known at compile time: parents,
// exponents, storage offsets and the bra length constants; the same terms in the same order.
template <int LAB, int LCD, int F> [[gnu::always_inline]] inline void ket_step(const ket_args& a) {
    constexpr std::int64_t NE = (LAB + 1) * (LAB + 2) * (LAB + 3) / 6;
    constexpr int k = fixed_bra.lv[F];
    constexpr bool last = k == LCD;
    constexpr int mtop = last ? 0 : LCD - k;
    constexpr int d = fixed_bra.dir[F], qf = fixed_bra.par[F], nq = fixed_bra.np[F], qq = fixed_bra.pp[F];
    const quartet_plan& q = a.q;
    const double qcd = a.qc[d], wqd = a.wq[d], h = nq * a.r2e, mz = a.mz;
    for (int m = 0; m <= mtop; ++m) {
        const double* __restrict a0 = ket_values<LCD, NE, qf>(a, m);
        const double* __restrict a1 = ket_values<LCD, NE, qf>(a, m + 1);
        if constexpr (last) {
            double* dst = a.acc + (F - q.kfirst) * q.nEr - q.bfirst;
            if constexpr (nq > 0) {
                const double* __restrict b0 = ket_values<LCD, NE, qq>(a, m);
                const double* __restrict b1 = ket_values<LCD, NE, qq>(a, m + 1);
                put_or_add(a.first, dst, q.bfirst, NE, [&](std::int64_t e) {
                    return qcd * a0[e - 1] + wqd * a1[e - 1] + h * (b0[e - 1] + mz * b1[e - 1]);
                });
            } else {
                put_or_add(a.first, dst, q.bfirst, NE,
                           [&](std::int64_t e) { return qcd * a0[e - 1] + wqd * a1[e - 1]; });
            }
        } else {
            const std::int64_t e0 = q.levtab[m];
            double* __restrict dst = a.ket + ket_offset(LCD, NE, k, F) + m * NE;
            if constexpr (nq > 0) {
                const double* __restrict b0 = ket_values<LCD, NE, qq>(a, m);
                const double* __restrict b1 = ket_values<LCD, NE, qq>(a, m + 1);
                for (std::int64_t e = e0; e <= NE; ++e)
                    dst[e - 1] = qcd * a0[e - 1] + wqd * a1[e - 1] + h * (b0[e - 1] + mz * b1[e - 1]);
            } else {
                for (std::int64_t e = e0; e <= NE; ++e)
                    dst[e - 1] = qcd * a0[e - 1] + wqd * a1[e - 1];
            }
            // e0 opens bra level max(la - m, 0)
            q.coup[d][std::max(q.la - m, 0)](dst, a1, a.r2ze);
            if (m == 0 && k >= q.lc) {
                double* ac = a.acc + (F - q.kfirst) * q.nEr - q.bfirst;
                put_or_add(a.first, ac, q.bfirst, NE, [&](std::int64_t e) { return dst[e - 1]; });
            }
        }
    }
}

template <int LAB, int LCD, int... I>
[[gnu::always_inline]] inline void ket_recursion_fixed(const ket_args& a, std::integer_sequence<int, I...>) {
    (ket_step<LAB, LCD, I + 2>(a), ...);
}

template <int LAB, int LCD> [[gnu::always_inline]] inline void ket_recursion_fixed(const ket_args& a) {
    constexpr std::int64_t NE = (LAB + 1) * (LAB + 2) * (LAB + 3) / 6;
    constexpr int NF = (LCD + 1) * (LCD + 2) * (LCD + 3) / 6;
    ket_recursion_fixed<LAB, LCD>(a, std::make_integer_sequence<int, NF - 1>{});
    const quartet_plan& q = a.q;
    if (q.la > 0) {
        // the last level's coupling term: its integer factor is applied once per quartet
        constexpr int r0 = (LCD - 1) * LCD * (LCD + 1) / 6 + 1, r1 = LCD * (LCD + 1) * (LCD + 2) / 6;
        const std::int64_t e0 = nfcum(q.la - 1) + 1;
        for (int r = r0; r <= r1; ++r) {
            const double* __restrict x1 = a.ket + ket_offset(LCD, NE, LCD - 1, r) + NE;
            double* __restrict wc = a.wcoup + (r - r0) * NE - 1;
            sum_into(a.first, wc, e0, LAB * (LAB + 1) * (LAB + 2) / 6,
                     [&](std::int64_t e) { return x1[e - 1] * a.r2ze; });
        }
    }
}

// The (lab, lcd) classes whose ket recursion is made at compile time: lcd = 2 ... ket_fixed_lcdmax, the
// bra level not below it, up to fixed_lmax (the bra carries the larger angular momentum wherever it can).
inline constexpr int ket_fixed_lcdmax = 5;

// The arguments of the bra recursion of one primitive quartet (see bra_recursion_fixed).
struct bra_args {
    double* vrr;
    double* rows;
    const double* fbuf;
    const double* pa;
    const double* wp;
    double r2z, ms;
    int la;
};

// Bra and ket recursion of the class (lab, LCD): the bra's orders are constants here, so the bra
// recursion's loops over the orders unroll.
template <int LCD, int LO, int... L>
[[gnu::always_inline]] inline bool vertical_fixed(int lab, const bra_args& b, const ket_args& a,
                                                  std::integer_sequence<int, L...>) {
    return ((lab == LO + L &&
             (bra_recursion_fixed<LO + L>(b.vrr, b.rows, b.fbuf, b.pa, b.wp, b.r2z, b.ms,
                                          std::integral_constant<int, LO + L + LCD>{}, LCD, b.la),
              ket_recursion_fixed<LO + L, LCD>(a), true)) ||
            ...);
}

// The fixed bra and ket recursions of ket level LCD and bra level lab (LO ... HI); says whether they ran.
template <int LCD, int LO, int HI>
[[gnu::always_inline]] inline bool vertical_fixed(int lab, const bra_args& b, const ket_args& a) {
    static_assert(LCD <= LO && HI <= fixed_lmax);
    return vertical_fixed<LCD, LO>(lab, b, a, std::make_integer_sequence<int, HI - LO + 1>{});
}

// The fixed bra recursion alone for ket level LCD = 0 or 1 (whose ket side is short and not made at
// compile time), its orders as constants; says whether it ran (bra level 1 ... fixed_lmax).
template <int LCD, int... L>
[[gnu::always_inline]] inline bool bra_fixed_low(int lab, const bra_args& b,
                                                 std::integer_sequence<int, L...>) {
    return (
        (lab == L + 1 && (bra_recursion_fixed<L + 1>(b.vrr, b.rows, b.fbuf, b.pa, b.wp, b.r2z, b.ms,
                                                     std::integral_constant<int, L + 1 + LCD>{}, LCD, b.la),
                          true)) ||
        ...);
}
bool bra_fixed_low(int lab, int lcd, const bra_args& b); // eri_ket_fixed_01.cpp

// One per ket level 2 ... ket_fixed_lcdmax and bra level up to ket_fixed_split, one per ket level 3 ...
// ket_fixed_lcdmax for the bra levels above, each in a file of its own (eri_ket_fixed_<lcd>.cpp and
// eri_ket_fixed_<lcd>_high.cpp) so that no file takes long to compile.
inline constexpr int ket_fixed_split = 6;
bool ket_fixed_2(int lab, const bra_args& b, const ket_args& a);
bool ket_fixed_3(int lab, const bra_args& b, const ket_args& a);
bool ket_fixed_4(int lab, const bra_args& b, const ket_args& a);
bool ket_fixed_5(int lab, const bra_args& b, const ket_args& a);
bool ket_fixed_3_high(int lab, const bra_args& b, const ket_args& a);
bool ket_fixed_4_high(int lab, const bra_args& b, const ket_args& a);
bool ket_fixed_5_high(int lab, const bra_args& b, const ket_args& a);

} // namespace qx::eri::general_detail

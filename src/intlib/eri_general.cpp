/*
 * Computes the contracted Cartesian block (ab|cd) for general shell types by vertical recursion
 * over the primitive quartets and two angular momentum transfers at the end. For each primitive
 * quartet the auxiliary values in fbuf start the bra recursion, whose rows in vrr feed the ket
 * recursion; order-0 results are summed into acc. The coupling sums of the last ket level gather
 * in wcoup and are worked in once, after the primitive loops and before the transfer to gint.
 * Routines made at compile time serve the lower levels and table-driven ones the rest. Both entry
 * points, with and without a correlation factor, share one implementation and the caller's work
 * storage, whose size must have been settled beforehand with asrastat.
 */
#include "intlib/eri_general.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <utility>

#include "intlib/eri_boys.hpp"
#include "intlib/eri_general_fixed.hpp"
#include "intlib/eri_simd.hpp"
#include "intlib/eri_tables.hpp"
#include "intlib/eri_transfers.hpp"
#include "utilib/quit.hpp"

namespace qx::eri {

// Lays the arrays out one after another in block_: eight of n words, then aab and bab with 3n
// each, 14n in all. For n = 10 aab starts at word 80 and bab at 110. It must run again whenever
// block_ may have moved, or the pointers dangle.
void bra_pairs::point(std::int64_t n) {
    room_ = n;
    double* p = block_.data();
    for (double** v : {&zetab, &expab, &pabx, &paby, &pabz, &prefab, &rzetab, &ratab}) {
        *v = p;
        p += n;
    }
    aab = p;
    bab = p + 3 * n;
}

// At least one pair is given room, so the pointers lead to real storage even for n = 0. The values
// of an earlier size are not rearranged to the new layout, so the arrays have to be filled again;
// nabpr is left alone.
void bra_pairs::resize(std::int64_t n) {
    n = std::max<std::int64_t>(n, 1);
    block_.resize(static_cast<std::size_t>(words_per_pair * n));
    point(n);
}

// Copies only the plain values; the block and the pointers into it are left to the two
// assignments, which treat them differently.
void bra_pairs::take_values(const bra_pairs& o) {
    nabpr = o.nabpr;
    expabmin = o.expabmin;
    for (int k = 0; k < 3; ++k)
        abvec[k] = o.abvec[k];
    absq = o.absq;
}

// The arrays point into the pair's own block, never into the other's.
bra_pairs& bra_pairs::operator=(const bra_pairs& o) {
    if (this == &o) return *this;
    take_values(o);
    block_ = o.block_;
    // This has to follow the copy of the block, which may have given block_ new storage.
    point(o.room_);
    return *this;
}

bra_pairs& bra_pairs::operator=(bra_pairs&& o) noexcept {
    if (this == &o) return *this;
    take_values(o);
    block_ = std::move(o.block_);
    // o.room_ is read here before o.point(0) below sets it to zero. The emptied source ends with
    // no pairs and with pointers that no longer lead into the block it gave away, so it can be
    // resized and used again.
    point(o.room_);
    o.block_.clear();
    o.point(0);
    o.nabpr = 0;
    return *this;
}

using namespace general_detail;

namespace {

// Scratch need of the ket recursion and the two transfers, without the floor.
std::int64_t yy_need(std::int64_t la, std::int64_t lb, std::int64_t lc, std::int64_t ld) {
    // The result is the largest of three needs, not their sum, as the steps use the area one after
    // another. For la = lb = 3 and an s ket, q = 2 adds 3 * (56 - 10) = 138 and q = 3 adds 6 * (35
    // - 10) = 150, so s2 = 288 while s1 and s3 stay zero.
    const std::int64_t lab = la + lb, lcd = lc + ld;
    const std::int64_t k = ld > 0 ? ncart(lc) * ncart(ld) : ncart(lc);
    std::int64_t s1 = 0, s2 = 0, s3 = 0;
    if (lcd > 5) s1 = (nfcum(lcd) - 10) * (lcd - 3) * nfcum(lab + 1);
    if (lb > 0 && !(lab <= 5 && la >= lb - 1)) {
        std::int64_t wb = 0;
        if (lb == 1)
            wb = nfcum(lab + 1) - nfcum(la);
        else
            for (std::int64_t q = 2; q <= lb; ++q)
                wb += ncart(q - 1) * (nfcum(lab - q + 2) - nfcum(la));
        s2 = k * wb;
    }
    if (ld > 0 && !(lcd <= 5 && lc > 0 && ld <= 2)) {
        std::int64_t wd = 0;
        if (ld == 1)
            wd = k;
        else
            for (std::int64_t q = 2; q <= ld; ++q)
                wd += ncart(q - 1) * (nfcum(lcd - q + 2) - nfcum(lc));
        s3 = ncart(la) * ncart(lb) * wd;
    }
    return std::max({s1, s2, s3});
}

// Bra vertical recursion: vrr[m*ldv + n-1] = [n0|00]^(m) for every bra function n up to
// level lab and every order m = 0 ... M - l(n), from the start values in fbuf.
__attribute__((target_clones("avx2", "default"))) void bra_recursion(double* vrr, std::int64_t ldv,
                                                                     const double* fbuf, const double* pa,
                                                                     const double* wp, double r2z, double ms,
                                                                     int lab, int M) {
    // Function n of level L is built from its parent p, one unit lower in direction d, and from
    // the function two units lower when p still has an exponent there. Every step reads order m +
    // 1 of the parent, so each level has one order less: with M = 3 the s level holds orders 0 to
    // 3, p 0 to 2 and d 0 to 1. Functions count from 1 and storage from 0, hence the n - 1.
    const index_tables& t = tables();
    for (int m = 0; m <= M; ++m)
        vrr[m * ldv] = fbuf[m];
    for (int L = 1; L <= lab; ++L) {
        const std::int64_t n0 = t.nfcum[L] + 1, n1 = t.nfcum[L + 1];
        const int mtop = M - L;
        for (std::int64_t n = n0; n <= n1; ++n) {
            const int d = t.bdir[n];
            const std::int64_t p = t.bpar[n];
            const int np = t.expo(p, d);
            const double pad = pa[d], wpd = wp[d];
            double* dst = vrr + (n - 1);
            const double* sp = vrr + (p - 1);
            if (np > 0) {
                const double* spp = vrr + (t.down[d][p] - 1);
                const double h = np * r2z;
                for (int m = 0; m <= mtop; ++m)
                    dst[m * ldv] = pad * sp[m * ldv] + wpd * sp[(m + 1) * ldv] +
                                   h * (spp[m * ldv] + ms * spp[(m + 1) * ldv]);
            } else {
                for (int m = 0; m <= mtop; ++m)
                    dst[m * ldv] = pad * sp[m * ldv] + wpd * sp[(m + 1) * ldv];
            }
        }
    }
}

template <int... L>
[[gnu::always_inline]] inline bool bra_recursion_fixed(int lab, double* vrr, double* rows, const double* fbuf,
                                                       const double* pa, const double* wp, double r2z,
                                                       double ms, int M, int mo, int la,
                                                       std::integer_sequence<int, L...>) {
    // The fold turns the run-time lab into a template argument: the first match runs its routine,
    // yields true through the comma and ends the chain. Without a match nothing is written and the
    // result is false.
    return (
        (lab == L + 1 &&
         (general_detail::bra_recursion_fixed<L + 1>(vrr, rows, fbuf, pa, wp, r2z, ms, M, mo, la), true)) ||
        ...);
}

// Runs bra_recursion_fixed of lab if 1 <= lab <= fixed_lmax (in the vector unit's clone) and says whether
// it did.
__attribute__((target_clones("avx2", "default"))) bool
bra_recursion_fixed(int lab, double* vrr, double* rows, const double* fbuf, const double* pa,
                    const double* wp, double r2z, double ms, int M, int mo, int la) {
    return bra_recursion_fixed(lab, vrr, rows, fbuf, pa, wp, r2z, ms, M, mo, la,
                               std::make_integer_sequence<int, fixed_lmax>{});
}

// Per direction d the bra functions n <= fixed_n with a non-zero exponent in d, in running order: n,
// n - 1_d, the exponent and l(n) (the entries of lowered_n, lowered_to, lowered_exp of the tables).
struct fixed_lowered {
    // Lowering by one unit in d pairs the functions of levels 1 to fixed_lmax that have an
    // exponent there with all functions of one level less, which gives the count. Up to level 2 it
    // is 2*3*4/6 = 4: for x these are x, xx, xy and xz.
    static constexpr int size = (fixed_lmax) * (fixed_lmax + 1) * (fixed_lmax + 2) / 6;
    int n[3][size] = {}, to[3][size] = {}, x[3][size] = {}, lv[3][size] = {};
};
constexpr fixed_lowered make_fixed_lowered() {
    fixed_lowered t;
    for (int d = 0; d < 3; ++d) {
        int k = 0;
        // Function 1 is the s function, which has no exponent to lower, so the search starts at 2.
        // The entries follow the running order of the functions and thus the levels, which
        // coupling_part relies on for its stretches.
        for (int i = 2; i <= fixed_n; ++i) {
            int e[3] = {fixed_bra.ex[i], fixed_bra.ey[i], fixed_bra.ez[i]};
            if (e[d] == 0) continue;
            t.n[d][k] = i;
            t.x[d][k] = e[d];
            t.lv[d][k] = fixed_bra.lv[i];
            --e[d];
            for (int j = 1; j <= fixed_n; ++j)
                if (fixed_bra.ex[j] == e[0] && fixed_bra.ey[j] == e[1] && fixed_bra.ez[j] == e[2])
                    t.to[d][k] = j;
            ++k;
        }
    }
    return t;
}
constexpr fixed_lowered fixed_low = make_fixed_lowered();

// The coupling term dst[n-1] += (e_d(n) r) src[n - 1_d - 1] over the bra functions of levels L0 ... LAB
// with a non-zero exponent in direction D, the indices as constants. The entries of fixed_low run by
// level, so those of levels L0 ... LAB are one stretch: after the nfcum(L0-1) of levels 1 ... L0-1, up
// to the nfcum(LAB) of levels 1 ... LAB.
template <int LAB, int D, int L0>
void coupling_part(double* __restrict dst, const double* __restrict src, double r) {
    // For L0 = 2 and LAB = 3, k0 = 1 skips the single entry of level 1 and k1 = 10 ends after
    // level 3, leaving the 3 + 6 entries of levels 2 and 3.
    constexpr int k0 = L0 > 0 ? (L0 - 1) * L0 * (L0 + 1) / 6 : 0;
    constexpr int k1 = LAB * (LAB + 1) * (LAB + 2) / 6;
    [&]<int... K>(std::integer_sequence<int, K...>) {
        ((dst[fixed_low.n[D][k0 + K] - 1] +=
          (static_cast<double>(fixed_low.x[D][k0 + K]) * r) * src[fixed_low.to[D][k0 + K] - 1]),
         ...);
    }
    (std::make_integer_sequence<int, k1 - k0>{});
}

// coupling_part of every (lab, d, l0) with 1 <= lab <= fixed_lmax and l0 <= lab: chosen once per quartet
// class, not for every term.
struct coupling_table {
    // Indexed by lab, direction and first level l0. Entries for lab = 0 and for l0 > lab stay
    // null, so a caller must keep to l0 <= lab.
    coupling_fn f[fixed_lmax + 1][3][fixed_lmax + 1] = {};
};
template <int LAB> constexpr void fill_coupling(coupling_table& t) {
    [&]<int... L>(std::integer_sequence<int, L...>) {
        ((t.f[LAB][0][L] = &coupling_part<LAB, 0, L>, t.f[LAB][1][L] = &coupling_part<LAB, 1, L>,
          t.f[LAB][2][L] = &coupling_part<LAB, 2, L>),
         ...);
    }
    (std::make_integer_sequence<int, LAB + 1>{});
}
constexpr coupling_table make_coupling_table() {
    coupling_table t;
    [&]<int... L>(std::integer_sequence<int, L...>) {
        (fill_coupling<L + 1>(t), ...);
    }
    (std::make_integer_sequence<int, fixed_lmax>{});
    return t;
}
constexpr coupling_table coupling_fixed = make_coupling_table();

// The coupling term of direction d over the bra levels l0 ... lab from the tables (lab > fixed_lmax).
inline void coupling_term(const index_tables& t, int lab, int d, int l0, double* dst, const double* src,
                          double r) {
    // lstart brackets the entries of levels l0 to lab in the running lists, so functions without
    // an exponent in d cost nothing.
    const std::int64_t k0 = t.lstart[d][l0], k1 = t.lstart[d][lab + 1];
    const std::int32_t* ln = t.lowered_n[d].data();
    const std::int32_t* lt = t.lowered_to[d].data();
    const double* lx = t.lowered_exp[d].data();
    for (std::int64_t k = k0; k < k1; ++k)
        dst[ln[k] - 1] += (lx[k] * r) * src[lt[k] - 1];
}

inline void couple(const index_tables& t, const quartet_plan& q, int d, int l0, double* dst,
                   const double* src, double r) {
    // coup is null for lab = 0 and for lab above fixed_lmax; the tables serve both cases, as the
    // fixed ones have no entry for them.
    if (q.coup != nullptr)
        q.coup[d][l0](dst, src, r);
    else
        coupling_term(t, q.lab, d, l0, dst, src, r);
}

// Ket vertical recursion of one primitive quartet, order-0 results summed into acc,
// the coupling term of the last level summed into wcoup.
__attribute__((target_clones("avx2", "default"))) void ket_recursion(const quartet_plan& q, const double* vrr,
                                                                     double* ket, const std::int64_t* offF,
                                                                     double* acc, bool first, double* wcoup,
                                                                     const double* qc, const double* wq,
                                                                     double r2e, double mz, double r2ze) {
    const index_tables& t = tables();
    const std::int64_t ldv = q.nE;
    if (q.lcd == 1) {
        // one ket unit: the p rows from the s row, and the coupling sums of the s row
        const double* __restrict v0 = vrr - 1;
        const double* __restrict v1 = vrr + ldv - 1;
        for (int d = 0; d < 3; ++d) {
            // The three p functions have the running indices 2, 3 and 4, hence d + 2. Subtracting
            // bfirst lets e index the row directly by its running number.
            double* __restrict ac = acc + (d + 2 - q.kfirst) * q.nEr - q.bfirst;
            const double qcd = qc[d], wqd = wq[d];
            put_or_add(first, ac, q.bfirst, q.nE, [&](std::int64_t e) { return qcd * v0[e] + wqd * v1[e]; });
        }
        if (q.la > 0) {
            double* __restrict wc = wcoup - 1;
            sum_into(first, wc, t.nfcum[q.la - 1] + 1, t.nfcum[q.lab],
                     [&](std::int64_t e) { return v1[e] * r2ze; });
        }
        return;
    }
    // The ket s function is not stored in ket: its rows are the bra recursion's own result, so f =
    // 1 reads from vrr. Orders lie ldv words apart in both places.
    auto X = [&](std::int64_t f, int m) -> const double* {
        return f == 1 ? vrr + m * ldv : ket + offF[f] + m * ldv;
    };
    for (int k = 1; k <= q.lcd; ++k) {
        const std::int64_t f0 = t.nfcum[k] + 1, f1 = t.nfcum[k + 1];
        const bool last = (k == q.lcd);
        // A function of ket level k needs the orders 0 to lcd - k, since each level above it uses
        // one more; the last level needs order 0 alone. For lcd = 3 the levels 1, 2 and 3 hold
        // three, two and one orders.
        const int mtop = last ? 0 : q.lcd - k;
        for (std::int64_t f = f0; f <= f1; ++f) {
            const int d = t.bdir[f];
            const std::int64_t qf = t.bpar[f];
            const int nq = t.expo(qf, d);
            const std::int64_t qq = t.down[d][qf];
            const double qcd = qc[d], wqd = wq[d], h = nq * r2e;
            for (int m = 0; m <= mtop; ++m) {
                // The coupling term at order m reads order m + 1 one bra level lower, so the first
                // bra function needed moves down with the order. For la = 2 it is function 5 at
                // order 0, 2 at order 1 and 1 from order 2 on.
                const std::int64_t e0 = q.levtab[m];
                const double* a0 = X(qf, m);
                const double* a1 = X(qf, m + 1);
                if (last) {
                    // The last ket level goes straight into acc without being stored, and without
                    // its coupling term, which final_step adds from wcoup.
                    double* dst = acc + (f - q.kfirst) * q.nEr - q.bfirst;
                    if (nq > 0) {
                        const double* b0 = X(qq, m);
                        const double* b1 = X(qq, m + 1);
                        put_or_add(first, dst, q.bfirst, q.nE, [&](std::int64_t e) {
                            return qcd * a0[e - 1] + wqd * a1[e - 1] + h * (b0[e - 1] + mz * b1[e - 1]);
                        });
                    } else {
                        put_or_add(first, dst, q.bfirst, q.nE,
                                   [&](std::int64_t e) { return qcd * a0[e - 1] + wqd * a1[e - 1]; });
                    }
                    continue;
                }
                double* __restrict dst = ket + offF[f] + m * ldv;
                const double* __restrict a0r = a0;
                const double* __restrict a1r = a1;
                if (nq > 0) {
                    const double* __restrict b0 = X(qq, m);
                    const double* __restrict b1 = X(qq, m + 1);
                    for (std::int64_t e = e0; e <= q.nE; ++e)
                        dst[e - 1] = qcd * a0r[e - 1] + wqd * a1r[e - 1] + h * (b0[e - 1] + mz * b1[e - 1]);
                } else {
                    for (std::int64_t e = e0; e <= q.nE; ++e)
                        dst[e - 1] = qcd * a0r[e - 1] + wqd * a1r[e - 1];
                }
                // only the bra functions with a non-zero exponent in d carry the coupling term
                couple(t, q, d, t.lof[e0], dst, a1r, r2ze);
                // The ket transfer needs all ket levels from lc to lcd, so the order-0 rows of the
                // intermediate levels are summed as well. This has to come after couple, because
                // dst is complete only then.
                if (m == 0 && k >= q.lc) {
                    double* ac = acc + (f - q.kfirst) * q.nEr - q.bfirst;
                    put_or_add(first, ac, q.bfirst, q.nE, [&](std::int64_t e) { return dst[e - 1]; });
                }
            }
        }
    }
    if (q.la > 0) {
        // the last level's coupling term: its integer factor is applied once per quartet
        const std::int64_t r0 = t.nfcum[q.lcd - 1] + 1, r1 = t.nfcum[q.lcd];
        // The last level's coupling term for bra levels la to lab reads functions one level lower,
        // so levels la - 1 to lab - 1 are summed. r2ze changes with each primitive quartet and
        // must go in here, while the exponent factor does not and can wait. With la = 0 lab is 0
        // too, and no bra function has an exponent to couple.
        const std::int64_t e0 = t.nfcum[q.la - 1] + 1, e1 = t.nfcum[q.lab];
        for (std::int64_t r = r0; r <= r1; ++r) {
            const double* x1 = X(r, 1);
            double* __restrict wc = wcoup + (r - r0) * q.nE - 1;
            sum_into(first, wc, e0, e1, [&](std::int64_t e) { return x1[e - 1] * r2ze; });
        }
    }
}

// Adds to each function f of the last ket level the coupling sums of its parent, times the bra
// exponent in f's direction. This is valid once per contracted quartet because parent, direction
// and exponents are the same for every primitive quartet. It must run after the primitive loops
// and before the transfer.
void final_step(const quartet_plan& q, double* acc, const double* wcoup) {
    const index_tables& t = tables();
    const std::int64_t f0 = t.nfcum[q.lcd] + 1, f1 = t.nfcum[q.lcd + 1];
    const std::int64_t r0 = t.nfcum[q.lcd - 1] + 1;
    const std::int64_t e0 = std::max<std::int64_t>(q.bfirst, 2);
    for (std::int64_t f = f0; f <= f1; ++f) {
        const int d = t.bdir[f];
        const double* wc = wcoup + (t.bpar[f] - r0) * q.nE;
        // couple addresses its target as dst[n - 1], while this row is indexed by n itself;
        // passing dst + 1 brings the two together.
        double* dst = acc + (f - q.kfirst) * q.nEr - q.bfirst;
        // (a factor 1 leaves each product as it is)
        couple(t, q, d, t.lof[e0], dst + 1, wc, 1.0);
    }
}

// Shared body of asra and asrar12; cf is null for the plain integrals. The caller orders the
// shells so that la >= lb and lc >= ld, and w.myy must cover yy_need for this class. Contributions
// of the primitive quartets are only summed here, so acc is complete for the transfer after the
// last of them.
__attribute__((target_clones("avx2", "default"))) void
asra_impl(double* gint, std::int64_t ngint, double threxp, const ket_pair& ket, std::int64_t la1,
          std::int64_t lb1, std::int64_t lc1, std::int64_t ld1, const bra_pairs& bra, std::int64_t nca,
          std::int64_t ncb, std::int64_t ncc, std::int64_t ncd, asra_work& w, const corfac* cf) {
    const std::int64_t la = la1 - 1, lb = lb1 - 1, lc = lc1 - 1, ld = ld1 - 1;
    if (la < lb || lc < ld) quit(" l-qun in <asra> messy");
    if (la + lb + lc + ld > 40) quit(" l-qun too large in <asra>");
    if (la + lb > 22 || lc + ld > 24) quit(" l-qun too large in <asra>");
    if (yy_need(la, lb, lc, ld) > w.myy) quit("Error: myy too small in asra!");

    quartet_plan q; // every field is set below (levtab up to lcd, the only entries read)
    q.la = static_cast<int>(la);
    q.lb = static_cast<int>(lb);
    q.lc = static_cast<int>(lc);
    q.ld = static_cast<int>(ld);
    q.lab = q.la + q.lb;
    q.lcd = q.lc + q.ld;
    q.M = q.lab + q.lcd;
    q.nE = nfcum(q.lab + 1);
    // The bra rows kept in acc are the levels la to lab and the ket rows the levels lc to lcd, the
    // ranges the transfers start from. For la = lb = 1 bfirst is 2 and nE is 10, so nEr = 9: three
    // p and six d functions.
    q.bfirst = nfcum(q.la) + 1;
    q.nEr = q.nE - q.bfirst + 1;
    q.kfirst = nfcum(q.lc) + 1;
    q.nF = nfcum(q.lcd + 1) - q.kfirst + 1;
    for (int m = 0; m <= q.lcd; ++m)
        q.levtab[m] = nfcum(std::max(q.la - m, 0)) + 1;

    const std::int64_t ketlen = 3 * ket_slot(q.lcd, q.nE);
    q.coup = q.lab >= 1 && q.lab <= fixed_lmax ? coupling_fixed.f[q.lab] : nullptr;
    // the ket recursion made at compile time for this class, if there is one (chosen once per quartet)
    bool (*ket_fixed)(int, const bra_args&, const ket_args&) = nullptr;
    // The fixed routines exist only for lab >= lcd within these bounds; any other class leaves
    // ket_fixed null and takes the general recursion with its offsets. The assertion ties the
    // switch to ket_fixed_lcdmax, as its default case would otherwise take in a new level
    // unnoticed.
    if (q.lcd >= 2 && q.lcd <= ket_fixed_lcdmax && q.lab >= q.lcd && q.lab <= fixed_lmax) {
        static_assert(ket_fixed_lcdmax == 5, "one routine per fixed ket level");
        const bool high = q.lab > ket_fixed_split;
        switch (q.lcd) {
        case 2:
            ket_fixed = ket_fixed_2;
            break;
        case 3:
            ket_fixed = high ? ket_fixed_3_high : ket_fixed_3;
            break;
        case 4:
            ket_fixed = high ? ket_fixed_4_high : ket_fixed_4;
            break;
        default:
            ket_fixed = high ? ket_fixed_5_high : ket_fixed_5;
            break;
        }
    }
    // the storage offsets of the ket levels, for the recursion that is not made at compile time
    std::vector<std::int64_t>& offF = w.offf;
    if (ket_fixed == nullptr) {
        const std::int64_t nstoredF = q.lcd >= 2 ? nfcum(q.lcd) : 1;
        if (static_cast<std::int64_t>(offF.size()) < nstoredF + 1)
            offF.resize(static_cast<std::size_t>(nstoredF + 1));
        // Only levels 1 to lcd - 1 get an offset: the s level stays in vrr and the last level is
        // summed directly into acc.
        for (int k = 1; k < q.lcd; ++k)
            for (std::int64_t f = nfcum(k) + 1; f <= nfcum(k + 1); ++f)
                offF[f] = ket_offset(q.lcd, q.nE, k, f);
    }
    // (the fixed bra recursion writes up to three orders past the ket's last)
    grow(w.vrr, (q.M + 5) * q.nE);
    grow(w.bra_rows, (q.nE + 1) * bra_row_words(q.M));
    grow(w.ket, ketlen + 1);
    grow(w.acc, q.nF * q.nEr);
    bool first = true; // acc holds nothing yet
    const bool coupling = q.lcd > 0 && q.la > 0;
    if (coupling) {
        const std::int64_t nw = ncart(q.lcd - 1) * q.nE;
        grow(w.wcoup, nw); // written by the first primitive quartet
    }
    grow(w.pavec, 3 * std::max<std::int64_t>(bra.nabpr, 1));
    // These vectors depend on the bra pair alone, so they are formed once here and reused for
    // every primitive pair of the ket.
    for (std::int64_t m = 0; m < bra.nabpr; ++m)
        for (int i = 0; i < 3; ++i)
            w.pavec[3 * m + i] = bra.bab[3 * m + i] * bra.rzetab[m];
    grow(w.fbuf, 64);
    // The last copy or transfer below writes every word of the block; only a longer gint is cleared beyond
    // it.
    const std::int64_t nblock = ncart(q.la) * ncart(q.lb) * ncart(q.lc) * ncart(q.ld);
    if (ngint > nblock) std::fill(gint + nblock, gint + ngint, 0.0);

    double* vrr = w.vrr.data();
    double* fbuf = w.fbuf.data();
    for (std::int64_t ic = 0; ic < ket.nprc; ++ic) {
        const double gam = ket.expc[ic];
        for (std::int64_t jd = 0; jd < ket.nprd; ++jd) {
            const double del = ket.expd[jd];
            const double eta = gam + del, reta = 1.0 / eta;
            const double kappa = ket.cdsq * gam * del * reta;
            // expabmin must not exceed any expab of the pair list; then one test drops all bra
            // pairs for this ket pair before the exponential is taken. With threxp = 30, expabmin
            // = 2 and kappa = 29 nothing can pass.
            if (bra.expabmin + kappa > threxp) continue;
            const double ecd = ket.coefc[ic] * ket.coefd[jd] * std::exp(-kappa) * reta;
            // Equal exponents give tq = 0 and leave the centre at cdmid; gam = 3 and del = 1 give
            // 0.5, half of cdhalf away from it.
            const double tq = (gam - del) * reta;
            const double qx = ket.cdmid[0] + tq * ket.cdhalf[0], qy = ket.cdmid[1] + tq * ket.cdhalf[1],
                         qz = ket.cdmid[2] + tq * ket.cdhalf[2];
            const double qc[3] = {-del * reta * ket.cdvec[0], -del * reta * ket.cdvec[1],
                                  -del * reta * ket.cdvec[2]};
            const double r2e = 0.5 * reta;
            for (std::int64_t m = 0; m < bra.nabpr; ++m) {
                if (bra.expab[m] + kappa > threxp) continue;
                const double zeta = bra.zetab[m];
                const double s = 1.0 / (zeta + eta);
                const double E = bra.prefab[m] * ecd;
                const double pq[3] = {bra.pabx[m] - qx, bra.paby[m] - qy, bra.pabz[m] - qz};
                // zs and es add up to one, so wq and wp split the distance pq between the two
                // centres with opposite signs. For zeta = 1 and eta = 3, s = 0.25, wq is a quarter
                // of pq, wp is minus three quarters of it and rho is 0.75.
                const double zs = zeta * s, es = eta * s;
                const double wq[3] = {zs * pq[0], zs * pq[1], zs * pq[2]};
                const double wp[3] = {-es * pq[0], -es * pq[1], -es * pq[2]};
                const double rho = zeta * eta * s;
                const double T = rho * (pq[0] * pq[0] + pq[1] * pq[1] + pq[2] * pq[2]);
                if (cf == nullptr || cf->intyp == 0) {
                    fnboys(T, E, s, fbuf, q.M);
                } else {
                    // The prefactor of the auxiliary integrals depends on rho in a way that
                    // differs with the kind of integral, so E is rescaled before the call.
                    double ep = E;
                    if (corfac_name_is(cf->corfacn, "R12")) {
                        if (cf->intyp == 1)
                            ep = E / rho;
                        else if (cf->intyp == 3)
                            ep = E * (rho / (2 * std::numbers::pi)) *
                                 std::sqrt(31.006276680299816 / std::pow(rho, 5));
                        else
                            quit("Wrong integrals requested in asra");
                    } else if (corfac_name_is(cf->corfacn, "LCG")) {
                        ep = E * rho / (2 * std::numbers::pi);
                    } else {
                        quit("Messy correlation factor requested in asra");
                    }
                    firstlr12_aux(fbuf, T, rho, ep, s, q.M, *cf, w.aux);
                }
                // Four s shells need no recursion: the order-0 value is the integral itself and is
                // summed directly.
                if (q.lcd == 0 && q.lab == 0) {
                    w.acc[0] = first ? fbuf[0] : w.acc[0] + fbuf[0];
                    first = false;
                    continue;
                }
                const double* pav = &w.pavec[3 * m];
                const double r2z = 0.5 * bra.rzetab[m];
                // The fixed routine gets the bra and the ket arguments together and stands in for
                // both recursions, so the rest of the loop body is skipped.
                if (ket_fixed != nullptr) {
                    ket_fixed(q.lab, bra_args{vrr, w.bra_rows.data(), fbuf, pav, wp, r2z, -es, q.la},
                              ket_args{q, vrr, w.ket.data(), w.acc.data(), first, w.wcoup.data(), qc, wq, r2e,
                                       -zs, 0.5 * s});
                    first = false;
                    continue;
                }
                // The bra routines are tried from the most special to the general one, each
                // returning false when it has no code for the class. bra_fixed_low is asked only
                // for lcd <= 1; bra_recursion takes whatever is left.
                if (q.lcd > 1 ||
                    !bra_fixed_low(q.lab, q.lcd,
                                   bra_args{vrr, w.bra_rows.data(), fbuf, pav, wp, r2z, -es, q.la}))
                    if (!bra_recursion_fixed(q.lab, vrr, w.bra_rows.data(), fbuf, pav, wp, r2z, -es, q.M,
                                             q.lcd, q.la))
                        bra_recursion(vrr, q.nE, fbuf, pav, wp, r2z, -es, q.lab, q.M);
                if (q.lcd == 0) {
                    double* ac = w.acc.data() - q.bfirst;
                    put_or_add(first, ac, q.bfirst, q.nE, [&](std::int64_t e) { return vrr[e - 1]; });
                    first = false;
                    continue;
                }
                ket_recursion(q, vrr, w.ket.data(), offF.data(), w.acc.data(), first, w.wcoup.data(), qc, wq,
                              r2e, -zs, 0.5 * s);
                first = false;
            }
        }
    }
    // every primitive quartet dropped by the threshold: the block is zero
    // (and there are no coupling sums to add)
    if (first)
        std::fill(w.acc.begin(), w.acc.begin() + q.nF * q.nEr, 0.0);
    else if (coupling)
        final_step(q, w.acc.data(), w.wcoup.data());

    transfer_block(w.acc, q.nEr, q.la, q.lb, q.lc, q.ld, ncc * ncd, bra.abvec, ket.cdvec, gint, w.transfers);
    (void)nca;
    (void)ncb;
}

} // namespace

void firstl(double* vrr, double* gint, std::int64_t, const double pa[3], const double wp[3], double r2z,
            double ms, double T, double E, double s, double* fbuf, double* hbuf, std::int64_t la,
            std::int64_t lab, std::int64_t lcd, std::int64_t mfirst) {
    // A column of this length holds every function up to lab = 22, as 23 * 24 * 25 / 6 = 2300.
    // Order m is column m + 1.
    constexpr std::int64_t ldv = 2300;
    const std::int64_t M = lab + lcd;
    fnboys(T, E, s, fbuf, M);
    for (std::int64_t k = 1; k < lab; ++k)
        hbuf[k - 1] = k * r2z;
    const index_tables& t = tables();
    if (mfirst <= 1) {
        bra_recursion(vrr, ldv, fbuf, pa, wp, r2z, ms, static_cast<int>(lab), static_cast<int>(M));
    } else {
        // orders below mfirst-1 are formed aside: their columns belong to the caller
        std::vector<double> tmp(static_cast<std::size_t>(ldv * (M + 2)));
        bra_recursion(tmp.data(), ldv, fbuf, pa, wp, r2z, ms, static_cast<int>(lab), static_cast<int>(M));
        // With mfirst = 3 columns 1 and 2 of vrr keep the caller's values. tmp starts as zeros, so
        // functions whose level the recursion does not reach at a high order are copied as zero.
        for (std::int64_t c = mfirst; c <= M + 1; ++c)
            for (std::int64_t n = 1; n <= t.nfcum[lab + 1]; ++n)
                vrr[(c - 1) * ldv + n - 1] = tmp[(c - 1) * ldv + n - 1];
    }
    // The values are added to gint, so the caller must set it before the first primitive quartet.
    // Levels la to lab follow each other from gint[0].
    if (lcd == 0) {
        // The s level comes from the fresh Boys value: with mfirst > 1 column 1 of vrr is the caller's.
        std::int64_t w = 0, n = t.nfcum[la] + 1;
        if (la == 0) {
            gint[w++] += fbuf[0];
            ++n;
        }
        for (; n <= t.nfcum[lab + 1]; ++n)
            gint[w++] += vrr[n - 1];
    }
}

void asrastat(std::int64_t& myy, std::int64_t la1, std::int64_t lb1, std::int64_t lc1, std::int64_t ld1) {
    const std::int64_t la = la1 - 1, lb = lb1 - 1, lc = lc1 - 1, ld = ld1 - 1;
    if (la < lb || lc < ld) quit("l-qun in <asrastat> messy");
    if (la + lb + lc + ld > 40) quit(" l-qun too large in <asrastat>");
    // yy_need is the very count asra_impl checks against w.myy, so storage sized with this result
    // passes that check for the class. Small classes get the floor: a need of 288 still returns
    // 28800.
    myy = std::max<std::int64_t>(yy_need(la, lb, lc, ld), 28800);
}

// The null correlation factor selects the Boys values themselves as start values.
void asra(double* gint, std::int64_t ngint, double threxp, const ket_pair& ket, std::int64_t la1,
          std::int64_t lb1, std::int64_t lc1, std::int64_t ld1, const bra_pairs& bra, std::int64_t nca,
          std::int64_t ncb, std::int64_t ncc, std::int64_t ncd, asra_work& w) {
    asra_impl(gint, ngint, threxp, ket, la1, lb1, lc1, ld1, bra, nca, ncb, ncc, ncd, w, nullptr);
}

// With cf.intyp = 0 this takes the same path as asra; otherwise only the start values in fbuf
// differ, and the recursions and transfers are shared.
void asrar12(double* gint, std::int64_t ngint, double threxp, const ket_pair& ket, std::int64_t la1,
             std::int64_t lb1, std::int64_t lc1, std::int64_t ld1, const bra_pairs& bra, std::int64_t nca,
             std::int64_t ncb, std::int64_t ncc, std::int64_t ncd, asra_work& w, const corfac& cf) {
    asra_impl(gint, ngint, threxp, ket, la1, lb1, lc1, ld1, bra, nca, ncb, ncc, ncd, w, &cf);
}

} // namespace qx::eri

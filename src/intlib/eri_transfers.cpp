#include "intlib/eri_transfers.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <type_traits>

#include "intlib/eri_simd.hpp"
#include "intlib/eri_tables.hpp"

namespace qx::eri {

namespace {

// dst = x1 + a x2 over n words. dst never overlaps x1 or x2, so the last four words may be formed a
// second time (same inputs, same value) instead of a scalar tail.
[[gnu::always_inline]] inline void step_vector(double* dst, const double* x1, const double* x2, double a,
                                               std::int64_t n) {
    if (n >= 4) {
        const v4d av = {a, a, a, a};
        std::int64_t i = 0;
        for (; i + 4 <= n; i += 4)
            QX_AT4(dst + i) = QX_AT4(x1 + i) + av * QX_AT4(x2 + i);
        if (i < n) QX_AT4(dst + n - 4) = QX_AT4(x1 + n - 4) + av * QX_AT4(x2 + n - 4);
        return;
    }
    for (std::int64_t i = 0; i < n; ++i)
        dst[i] = x1[i] + a * x2[i];
}

// One transfer step: output vector dst from the vectors x1 (e + 1_d) and x2 (e) of the level before,
// all counted in vectors.
struct step {
    std::int32_t dst, x1, x2;
};

// An output vector of the last level made from the level two before: x1 + a_d x2 with
// x1 = y11 + a_d2 y12 and x2 = y21 + a_d2 y22 (x1 and x2 belong to the same function of the second shell,
// hence one d2).
struct two_steps {
    std::int32_t d, d2, y11, y12, y21, y22;
};

// An output vector of the last level made from the level three before (lb >= 3): as two_steps, with the
// four vectors y of the level two before made on the spot, y_i = z[2 i] + a_d3 z[2 i + 1] (all of the same
// function of the second shell, hence one d3).
struct three_steps {
    std::int32_t d, d2, d3, z[8];
};

// The steps of the transfer (la, lb), level by level and within a level by direction d (the steps of a
// level only read the level before, so their order is free): those of level m and direction d end at
// group_end[3 m + d], and begin where the group before ends.
struct transfer_plan {
    std::vector<step> steps;
    // the last level's steps again, in the order of their output vectors, with the direction in place of
    // dst (the last pass makes its vectors in that order)
    std::vector<step> last;
    // the last level again, each output vector from the level before the one before it (lb >= 2): the
    // two vectors it adds are themselves made on the spot, as the level before would have made them
    std::vector<two_steps> last2;
    std::vector<three_steps> last3; // the same from the level three before (lb >= 3)
    std::vector<std::int32_t> group_end;
    std::vector<std::int64_t> level_vectors; // vectors made by level m
};

constexpr int plan_lmax = 8;

transfer_plan make_plan(int la, int lb) {
    const index_tables& t = tables();
    transfer_plan p;
    p.group_end.assign(static_cast<std::size_t>(3 * (lb + 1)), 0);
    p.level_vectors.assign(static_cast<std::size_t>(lb + 1), 0);
    const std::int64_t first = nfcum(la) + 1;
    for (int m = 1; m <= lb; ++m) {
        const std::int64_t ne = nfcum(la + lb - m + 1) - nfcum(la);
        const std::int64_t ncm = ncart(m), ncm1 = ncart(m - 1);
        const std::int64_t b0 = nfcum(m) + 1, pfirst = nfcum(m - 1) + 1;
        for (int d = 0; d < 3; ++d) {
            for (std::int64_t ie = 0; ie < ne; ++ie) {
                const std::int64_t e = first + ie;
                for (std::int64_t ib = 0; ib < ncm; ++ib) {
                    const std::int64_t b = b0 + ib;
                    if (t.bdir[b] != d) continue;
                    const std::int64_t pb = t.bpar[b] - pfirst;
                    const std::int64_t eu = t.up[d][e] - first;
                    p.steps.push_back({static_cast<std::int32_t>(ie * ncm + ib),
                                       static_cast<std::int32_t>(eu * ncm1 + pb),
                                       static_cast<std::int32_t>(ie * ncm1 + pb)});
                }
            }
            p.group_end[3 * m + d] = static_cast<std::int32_t>(p.steps.size());
        }
        p.level_vectors[m] = ne * ncm;
    }
    // the steps of level m in the order of their output vectors, with the direction in place of dst
    const auto by_output = [&](int m) {
        std::vector<step> v(static_cast<std::size_t>(p.level_vectors[m]));
        for (int d = 0; d < 3; ++d)
            for (std::int32_t k = p.group_end[3 * m + d - 1]; k < p.group_end[3 * m + d]; ++k)
                v[static_cast<std::size_t>(p.steps[k].dst)] = {d, p.steps[k].x1, p.steps[k].x2};
        return v;
    };
    p.last = by_output(lb);
    if (lb >= 2) {
        const std::vector<step> before = by_output(lb - 1);
        for (const step& st : p.last) {
            const step &s1 = before[static_cast<std::size_t>(st.x1)],
                       &s2 = before[static_cast<std::size_t>(st.x2)];
            p.last2.push_back({st.dst, s1.dst, s1.x1, s1.x2, s2.x1, s2.x2});
        }
    }
    if (lb >= 3) {
        const std::vector<step> before = by_output(lb - 2);
        for (const two_steps& ls : p.last2) {
            const std::int32_t ys[4] = {ls.y11, ls.y12, ls.y21, ls.y22};
            three_steps th{ls.d, ls.d2, before[static_cast<std::size_t>(ls.y11)].dst, {}};
            for (int i = 0; i < 4; ++i) {
                th.z[2 * i] = before[static_cast<std::size_t>(ys[i])].x1;
                th.z[2 * i + 1] = before[static_cast<std::size_t>(ys[i])].x2;
            }
            p.last3.push_back(th);
        }
    }
    return p;
}

// Plans are made on first use of a pair and only read afterwards.
const transfer_plan& plan_of(int la, int lb) {
    static std::array<transfer_plan, (plan_lmax + 1) * (plan_lmax + 1)> plans;
    static std::array<std::once_flag, (plan_lmax + 1) * (plan_lmax + 1)> made;
    const int k = la * (plan_lmax + 1) + lb;
    std::call_once(made[k], [&] { plans[k] = make_plan(la, lb); });
    return plans[k];
}

// The helpers of turned_tiles (below) are always-inline functions, not lambdas: a lambda left out of line
// would run outside the vector-unit clone of its caller.
template <typename Row>
[[gnu::always_inline]] inline void turned_tile(const Row& r0, const Row& r1, const Row& r2, const Row& r3,
                                               std::int64_t e, double* out, std::int64_t ldout) {
    v4d v0, v1, v2, v3;
    r0.at4(e, v0);
    r1.at4(e, v1);
    r2.at4(e, v2);
    r3.at4(e, v3);
    store_turned(v0, v1, v2, v3, out + e * ldout, ldout);
}

template <typename MakeRow>
[[gnu::always_inline]] inline void turned_rows(const MakeRow& make, std::int64_t k, std::int64_t n,
                                               double* out, std::int64_t ldout) {
    const auto r0 = make(k), r1 = make(k + 1), r2 = make(k + 2), r3 = make(k + 3);
    std::int64_t e = 0;
    for (; e + 4 <= n; e += 4)
        turned_tile(r0, r1, r2, r3, e, out + k, ldout);
    if (e < n) turned_tile(r0, r1, r2, r3, n - 4, out + k, ldout);
}

// nk rows of n words, row k made by make(k) (at4(e, v): words e ... e+3 to v, at(e): word e), written turned
// round: word e of row k to out[e * ldout + k], in 4 x 4 tiles turned in registers. A partial last tile in
// either direction is formed again ending at the last row or word (same values written twice), so only blocks
// with fewer than four rows or words go word by word. out overlaps nothing the rows read.
template <typename MakeRow>
[[gnu::always_inline]] inline void turned_tiles(std::int64_t nk, std::int64_t n, const MakeRow& make,
                                                double* __restrict out, std::int64_t ldout) {
    if (nk >= 4 && n >= 4) {
        std::int64_t k = 0;
        for (; k + 4 <= nk; k += 4)
            turned_rows(make, k, n, out, ldout);
        if (k < nk) turned_rows(make, nk - 4, n, out, ldout);
        return;
    }
    for (std::int64_t k = 0; k < nk; ++k) {
        const auto r = make(k);
        for (std::int64_t e = 0; e < n; ++e)
            out[e * ldout + k] = r.at(e);
    }
}

// A row as stored.
struct stored_row {
    const double* x;
    [[gnu::always_inline]] void at4(std::int64_t e, v4d& v) const { v = QX_AT4(x + e); }
    [[gnu::always_inline]] double at(std::int64_t e) const { return x[e]; }
};

// A row of a transfer level made from the level before: x1 + a x2, word by word (as step_vector).
struct one_step_row {
    const double *x1, *x2;
    double a;
    v4d av;
    [[gnu::always_inline]] one_step_row(const step& st, const double* prev, std::int64_t ldprev,
                                        const double ab[3])
        : x1(prev + st.x1 * ldprev), x2(prev + st.x2 * ldprev), a(ab[st.dst]), av{a, a, a, a} {}
    [[gnu::always_inline]] void at4(std::int64_t e, v4d& v) const {
        v = QX_AT4(x1 + e) + av * QX_AT4(x2 + e);
    }
    [[gnu::always_inline]] double at(std::int64_t e) const { return x1[e] + a * x2[e]; }
};

// A row of a transfer level made from the level two before: its two addends are formed as the level
// before would have stored them (same terms, same order).
struct two_step_row {
    const double *y11, *y12, *y21, *y22;
    double a, a2;
    v4d av, av2;
    [[gnu::always_inline]] two_step_row(const two_steps& t, const double* prev, std::int64_t ldprev,
                                        const double ab[3])
        : y11(prev + t.y11 * ldprev), y12(prev + t.y12 * ldprev), y21(prev + t.y21 * ldprev),
          y22(prev + t.y22 * ldprev), a(ab[t.d]), a2(ab[t.d2]), av{a, a, a, a}, av2{a2, a2, a2, a2} {}
    [[gnu::always_inline]] void at4(std::int64_t e, v4d& v) const {
        const v4d x1 = QX_AT4(y11 + e) + av2 * QX_AT4(y12 + e);
        const v4d x2 = QX_AT4(y21 + e) + av2 * QX_AT4(y22 + e);
        v = x1 + av * x2;
    }
    [[gnu::always_inline]] double at(std::int64_t e) const {
        const double x1 = y11[e] + a2 * y12[e], x2 = y21[e] + a2 * y22[e];
        return x1 + a * x2;
    }
};

// A row of a transfer level made from the level three before (as two_step_row, one level deeper).
struct three_step_row {
    const double* z[8];
    double a, a2, a3;
    v4d av, av2, av3;
    [[gnu::always_inline]] three_step_row(const three_steps& t, const double* prev, std::int64_t ldprev,
                                          const double ab[3])
        : a(ab[t.d]), a2(ab[t.d2]), a3(ab[t.d3]), av{a, a, a, a}, av2{a2, a2, a2, a2}, av3{a3, a3, a3, a3} {
        for (int i = 0; i < 8; ++i)
            z[i] = prev + t.z[i] * ldprev;
    }
    [[gnu::always_inline]] void at4(std::int64_t e, v4d& v) const {
        const v4d y0 = QX_AT4(z[0] + e) + av3 * QX_AT4(z[1] + e);
        const v4d y1 = QX_AT4(z[2] + e) + av3 * QX_AT4(z[3] + e);
        const v4d y2 = QX_AT4(z[4] + e) + av3 * QX_AT4(z[5] + e);
        const v4d y3 = QX_AT4(z[6] + e) + av3 * QX_AT4(z[7] + e);
        const v4d x1 = y0 + av2 * y1, x2 = y2 + av2 * y3;
        v = x1 + av * x2;
    }
    [[gnu::always_inline]] double at(std::int64_t e) const {
        const double y0 = z[0][e] + a3 * z[1][e], y1 = z[2][e] + a3 * z[3][e];
        const double y2 = z[4][e] + a3 * z[5][e], y3 = z[6][e] + a3 * z[7][e];
        const double x1 = y0 + a2 * y1, x2 = y2 + a2 * y3;
        return x1 + a * x2;
    }
};

struct stored_rows {
    const double* in;
    std::int64_t ldin;
    [[gnu::always_inline]] stored_row operator()(std::int64_t k) const { return {in + k * ldin}; }
};

// The rows of a transfer level, row k from step k of the list.
template <typename Row, typename Step> struct level_rows {
    const Step* steps;
    const double* prev;
    std::int64_t ldprev;
    const double* ab;
    [[gnu::always_inline]] Row operator()(std::int64_t k) const { return Row(steps[k], prev, ldprev, ab); }
};

// in[r * ldin + c] (nrow rows of ncol words, ldin >= ncol apart) to out[c * nrow + r].
[[gnu::always_inline]] inline void transpose(const double* __restrict in, std::int64_t nrow,
                                             std::int64_t ncol, std::int64_t ldin, double* __restrict out) {
    turned_tiles(nrow, ncol, stored_rows{in, ldin}, out, nrow);
}

// The last level of a plan written turned round (word e of output vector k to out[e * ldout + k]), from
// the level before or, with lb >= 2, in one pass from the level two before.
[[gnu::always_inline]] inline void last_level_turned(const transfer_plan& p, const double* prev,
                                                     std::int64_t ldprev, std::int64_t n, const double ab[3],
                                                     bool from_two_before, double* __restrict out,
                                                     std::int64_t ldout) {
    const std::int64_t nk = static_cast<std::int64_t>(p.last.size());
    if (from_two_before)
        turned_tiles(nk, n, level_rows<two_step_row, two_steps>{p.last2.data(), prev, ldprev, ab}, out,
                     ldout);
    else
        turned_tiles(nk, n, level_rows<one_step_row, step>{p.last.data(), prev, ldprev, ab}, out, ldout);
}

// The last levels of a plan in one pass, from prev to out: row k of the list makes output vector k with its
// addends formed in registers as the levels in between would have stored them, so those levels are neither
// written nor read again (same terms, same order, so the same values).
template <typename Row, typename Step>
[[gnu::always_inline]] inline void last_levels(const std::vector<Step>& list, const double* __restrict prev,
                                               std::int64_t ldprev, std::int64_t n, const double ab[3],
                                               double* __restrict out, std::int64_t ldout) {
    const std::int64_t nk = static_cast<std::int64_t>(list.size());
    for (std::int64_t k = 0; k < nk; ++k) {
        const Row r(list[k], prev, ldprev, ab);
        double* o = out + k * ldout;
        if (n >= 4) {
            v4d v;
            std::int64_t i = 0;
            for (; i + 4 <= n; i += 4) {
                r.at4(i, v);
                QX_AT4(o + i) = v;
            }
            if (i < n) {
                r.at4(n - 4, v);
                QX_AT4(o + n - 4) = v;
            }
        } else {
            for (std::int64_t i = 0; i < n; ++i)
                o[i] = r.at(i);
        }
    }
}

// The levels of a plan on w words of each vector (a constant or a run-time width): the input vectors lie
// ldin words apart, the output vectors ldout. The levels before the last pass go to s1 or s2 by turns (w
// words per vector, each level's steps by direction so a factor is loaded once); the last pass makes the
// output vectors in their order, spanning three levels into out (a fourth would add more additions than
// the stores it saves) or two into the turned-round block (its tiles read 16 vectors already).
template <typename Width>
[[gnu::always_inline]] inline void
run_plan(const transfer_plan& p, const double* in, std::int64_t ldin, Width w, int lb, const double ab[3],
         double* out, std::int64_t ldout, std::vector<double>& s1, std::vector<double>& s2,
         double* turned = nullptr, std::int64_t ldturned = 0) {
    const std::int64_t n = w;
    const double* prev = in;
    std::int64_t ldprev = ldin;
    std::int32_t s = 0;
    for (int m = 1;; ++m) {
        if (turned != nullptr) {
            if (m >= lb - 1) {
                last_level_turned(p, prev, ldprev, n, ab, m == lb - 1, turned, ldturned);
                return;
            }
        } else if (m == lb - 2) {
            last_levels<three_step_row>(p.last3, prev, ldprev, n, ab, out, ldout);
            return;
        } else if (m == lb - 1) {
            last_levels<two_step_row>(p.last2, prev, ldprev, n, ab, out, ldout);
            return;
        } else if (m == lb) {
            last_levels<one_step_row>(p.last, prev, ldprev, n, ab, out, ldout);
            return;
        }
        std::vector<double>& buf = (m % 2 == 1) ? s1 : s2;
        grow(buf, p.level_vectors[m] * n);
        double* cur = buf.data();
        // prev and cur are always different buffers
        for (int d = 0; d < 3; ++d) {
            const double a = ab[d];
            for (const std::int32_t end = p.group_end[3 * m + d]; s < end; ++s) {
                const step& st = p.steps[s];
                step_vector(cur + st.dst * n, prev + st.x1 * ldprev, prev + st.x2 * ldprev, a, n);
            }
        }
        prev = cur;
        ldprev = n;
    }
}

// Long vectors in slices of 16 words, so that the stored levels of a slice stay in the first-level cache;
// the last slice ends at the vector's end and forms some words a second time (same inputs, same values).
// Transfers whose last pass starts from the input (up to three levels into out, two into a turned-round
// block) store no level and go through at full length: slicing them only adds set-up per vector.
constexpr std::int64_t slice_words = 16;

// hrr_vectors; with turned given, the last level goes there turned round (word e of output vector k to
// turned[e * ldturned + k]) instead of to out.
[[gnu::always_inline]] inline void transfer_levels(const double* in, std::int64_t vlen, int la, int lb,
                                                   const double ab[3], double* out, std::vector<double>& s1,
                                                   std::vector<double>& s2, double* turned,
                                                   std::int64_t ldturned) {
    if (lb == 0) {
        std::memcpy(out, in, sizeof(double) * static_cast<std::size_t>(ncart(la) * vlen));
        return;
    }
    if (la <= plan_lmax && lb <= plan_lmax) {
        const transfer_plan& p = plan_of(la, lb);
        // the common vector lengths (products and sums of shell sizes) with the length fixed at compile
        // time: the word loop of each step is unrolled
        switch (vlen) {
#define QX_FIXED_LENGTH(n)                                                                                   \
    case n:                                                                                                  \
        run_plan(p, in, n, std::integral_constant<std::int64_t, n>{}, lb, ab, out, n, s1, s2, turned,        \
                 ldturned);                                                                                  \
        return;
            QX_FIXED_LENGTH(1)
            QX_FIXED_LENGTH(3)
            QX_FIXED_LENGTH(6)
            QX_FIXED_LENGTH(9)
            QX_FIXED_LENGTH(10)
            QX_FIXED_LENGTH(15)
            QX_FIXED_LENGTH(16)
            QX_FIXED_LENGTH(18)
            QX_FIXED_LENGTH(25)
            QX_FIXED_LENGTH(30)
            QX_FIXED_LENGTH(31)
            QX_FIXED_LENGTH(36)
#undef QX_FIXED_LENGTH
        default:
            if (vlen < 2 * slice_words || lb <= (turned != nullptr ? 2 : 3)) {
                run_plan(p, in, vlen, vlen, lb, ab, out, vlen, s1, s2, turned, ldturned);
                return;
            }
            for (std::int64_t off = 0; off < vlen; off += slice_words) {
                const std::int64_t o = std::min(off, vlen - slice_words);
                run_plan(p, in + o, vlen, std::integral_constant<std::int64_t, slice_words>{}, lb, ab,
                         out == nullptr ? nullptr : out + o, vlen, s1, s2,
                         turned == nullptr ? nullptr : turned + o * ldturned, ldturned);
            }
            return;
        }
    }
    // pairs beyond the stored plans (not met by the engines) make theirs on the spot
    run_plan(make_plan(la, lb), in, vlen, vlen, lb, ab, out, vlen, s1, s2, turned, ldturned);
}

} // namespace

__attribute__((target_clones("avx2", "default"))) void
transfer_block(std::vector<double>& acc, std::int64_t nEr, int la, int lb, int lc, int ld, std::int64_t nK,
               const double ab[3], const double cd[3], double* gint, transfer_work& w) {
    // transfers: ket side on rows of bra vectors, its last level written turned round (bra-function-major,
    // ket contiguous), then the bra side on ket vectors
    if (lb > 0 && nK == 1) {
        // (.. | s s): one row, which turned round is itself
        hrr_vectors(acc.data(), 1, la, lb, ab, gint, w.s1, w.s2);
        return;
    }
    double* tr = gint;
    if (lb > 0) {
        grow(w.ketout, nK * nEr);
        tr = w.ketout.data();
    }
    if (ld > 0)
        transfer_levels(acc.data(), nEr, lc, ld, cd, nullptr, w.s1, w.s2, tr, nK);
    else
        transpose(acc.data(), nK, nEr, nEr, tr);
    if (lb > 0) hrr_vectors(tr, nK, la, lb, ab, gint, w.s1, w.s2);
}

__attribute__((target_clones("avx2", "default"))) void hrr_vectors(const double* in, std::int64_t vlen,
                                                                   int la, int lb, const double ab[3],
                                                                   double* out, std::vector<double>& s1,
                                                                   std::vector<double>& s2) {
    transfer_levels(in, vlen, la, lb, ab, out, s1, s2, nullptr, 0);
}

__attribute__((target_clones("avx2", "default"))) void
transpose_rows(const double* in, std::int64_t nrow, std::int64_t ncol, std::int64_t ldin, double* out) {
    transpose(in, nrow, ncol, ldin, out);
}

void transl(double* gint, double* yy, std::int64_t nyycol, std::int64_t kfirst, std::int64_t klast,
            std::int64_t bfirst, std::int64_t blast, std::int64_t ylast, double abx, double aby, double abz,
            std::int64_t la, std::int64_t lb) {
    (void)yy;
    (void)nyycol;
    (void)bfirst;
    (void)blast;
    (void)ylast;
    if (lb == 0 || klast < kfirst) return;
    const std::int64_t nk = klast - kfirst + 1;
    const std::int64_t nin = nfcum(la + lb + 1) - nfcum(la);
    std::vector<double> in(gint, gint + nin * nk), s1, s2;
    const double ab[3] = {abx, aby, abz};
    hrr_vectors(in.data(), nk, static_cast<int>(la), static_cast<int>(lb), ab, gint, s1, s2);
}

void transr(double* gint, double* gout, double* yy, std::int64_t nyycol, std::int64_t kfirst,
            std::int64_t klast, std::int64_t bfirst, std::int64_t blast, std::int64_t ylast,
            std::int64_t idum, double cdx, double cdy, double cdz, std::int64_t lc, std::int64_t ld) {
    (void)yy;
    (void)nyycol;
    (void)ylast;
    (void)idum;
    if (ld == 0 || blast < bfirst) return;
    const std::int64_t nk = klast - kfirst + 1;
    const std::int64_t nb = blast - bfirst + 1;
    const std::int64_t nin = nfcum(lc + ld + 1) - nfcum(lc);
    const std::int64_t nout = ncart(lc) * ncart(ld);
    // columns bfirst ... blast are the first nb columns of the block
    std::vector<double> in(static_cast<std::size_t>(nin * nb)), res(static_cast<std::size_t>(nout * nb)), s1,
        s2;
    for (std::int64_t j = 0; j < nb; ++j)
        for (std::int64_t e = 0; e < nin; ++e)
            in[e * nb + j] = gint[j * nk + e];
    const double cd[3] = {cdx, cdy, cdz};
    hrr_vectors(in.data(), nb, static_cast<int>(lc), static_cast<int>(ld), cd, res.data(), s1, s2);
    const bool compact = (lc == 0 && ld == 1) || (lc == 1 && ld == 2);
    for (std::int64_t j = 0; j < nb; ++j)
        for (std::int64_t r = 0; r < nout; ++r) {
            if (compact)
                gout[j * nout + r] = res[r * nb + j];
            else
                gint[j * nk + r] = res[r * nb + j];
        }
}

} // namespace qx::eri

#include "orvexlib/fock_kernels.hpp"

#include "orvexlib/quartet_order.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

namespace qx {

namespace {

inline std::int64_t at(const std::int64_t* ipq, std::int64_t p, std::int64_t q) {
    return ipq[p - 1] + q - 1;
}

// The kl loop meets the pair blocks of the density and of the kl sums in storage order, with gaps where
// quartets are screened out; the lines after the current block are asked for ahead of their use, which the
// processor does not do on its own across the gaps (the loads of these blocks held up the Coulomb terms).
// Addresses only, so no pointer past the arrays is formed; a prefetch past their end is harmless.
inline void ask_line(const void* p, std::int64_t words) {
    const auto a = reinterpret_cast<std::uintptr_t>(p) + static_cast<std::uintptr_t>(words) * sizeof(double);
#if defined(__x86_64__)
    asm volatile("prefetcht0 %0" : : "m"(*reinterpret_cast<const char*>(a)));
#else
    __builtin_prefetch(reinterpret_cast<const void*>(a));
#endif
}
inline void ask_kl_lines(const fock_slice& s, const quartet_shape& q, std::int64_t nkl) {
    if (q.klblock < 0) return;
    const std::int64_t next = q.klblock + nkl;
    ask_line(s.dkl, next + 24);
    ask_line(s.fkl, next + 24);
    ask_line(s.dkl, next + 40);
    ask_line(s.fkl, next + 40);
}

// The function counts of the four shells: fixed at compile time (the small Cartesian shells of the
// common quartets, whose loops the compiler then unrolls), or 0 for the quartet's own. With all four fixed,
// the strides of the batch are fixed too: those of G(l, k, j, i), or with TURNED those of the engine's
// order for the shells' angular momenta (1, 3, 6 Cartesian functions: s, p, d).
constexpr std::int64_t l1_of_count(int n) {
    return n == 1 ? 1 : n == 3 ? 2 : 3;
}
template <int NI, int NJ, int NK, int NL, bool TURNED = false> struct sizes {
    static constexpr bool fixed = NI > 0 && NJ > 0 && NK > 0 && NL > 0;
    static constexpr int ci = NI, cj = NJ, ck = NK, cl = NL;
    static constexpr std::int64_t ni(const quartet_shape& q) { return NI > 0 ? NI : q.ni; }
    static constexpr std::int64_t nj(const quartet_shape& q) { return NJ > 0 ? NJ : q.nj; }
    static constexpr std::int64_t nk(const quartet_shape& q) { return NK > 0 ? NK : q.nk; }
    static constexpr std::int64_t nl(const quartet_shape& q) { return NL > 0 ? NL : q.nl; }
    static constexpr std::array<std::int64_t, 4> fixed_strides() {
        if (TURNED)
            return engine_strides({NI, NJ, NK, NL}, engine_order({l1_of_count(NI), l1_of_count(NJ),
                                                                  l1_of_count(NK), l1_of_count(NL)}));
        return {NJ * NK * NL, NK * NL, NL, 1};
    }
    // stride of index x (0 i, 1 j, 2 k, 3 l)
    static constexpr std::int64_t st(const quartet_shape& q, int x) {
        if constexpr (fixed) {
            return fixed_strides()[static_cast<std::size_t>(x)];
        } else {
            if (q.turned) return q.stride[static_cast<std::size_t>(x)];
            const std::int64_t s[4] = {nj(q) * nk(q) * nl(q), nk(q) * nl(q), nl(q), 1};
            return s[x];
        }
    }
};

// The kernels run over N matrices at once (one set: N = 1; the two matrices of a set: 2; four sets of
// one or two matrices: 4 or 8), so that every batch value, address and loop index serves all of them.
// The first NC matrices get Coulomb terms of their own densities; with twospin (NC = N / 2) matrix
// n + NC receives the Coulomb sum of matrix n into its full matrix (fmat2) and keeps its own blocks.
// Every matrix gets the exchange terms of its own density rows.

// The ij terms of one kl element g (the i and j functions at strides si and sj from it): sum += dj . g,
// fj += x g, over the Coulomb blocks in their order.
template <int NC, class S>
inline void ij_terms(const double* g, std::int64_t si, std::int64_t sj, const fock_slice* s, const double* x,
                     double* sum, const quartet_shape& q) {
    for (std::int64_t i = 0, p = 0; i < S::ni(q); ++i)
        for (std::int64_t j = 0; j < S::nj(q); ++j, ++p) {
            const double v = g[i * si + j * sj];
            for (int n = 0; n < NC; ++n) {
                sum[n] += s[n].dj[p] * v;
                s[n].fj[p] += x[n] * v;
            }
        }
}

// Coulomb part: one dot product and one scaled addition over the Coulomb block per kl element.
template <int NC, class S>
void coulomb(const double* g, const fock_slice* s, bool twospin, const std::int64_t* ipq,
             const quartet_shape& q) {
    // the pair block (kl over consecutive words, as in the batch) or the packed rows
    const bool blocked = q.klblock >= 0;
    for (int n = 0; n < NC; ++n)
        ask_kl_lines(s[n], q, S::nk(q) * S::nl(q));
    const double* d[NC];
    double* f[2 * NC];
    for (int n = 0; n < NC; ++n) {
        d[n] = blocked ? s[n].dkl : s[n].dmat;
        f[n] = blocked ? s[n].fkl : s[n].fmat;
        if (twospin) f[n + NC] = blocked ? s[n + NC].fkl : s[n + NC].fmat;
    }
    const std::int64_t si = S::st(q, 0), sj = S::st(q, 1), sk = S::st(q, 2), sl = S::st(q, 3);
    for (std::int64_t k = 1; k <= S::nk(q); ++k)
        for (std::int64_t l = 1; l <= S::nl(q); ++l) {
            const std::int64_t kl =
                blocked ? q.klblock + (k - 1) * S::nl(q) + (l - 1) : at(ipq, q.koff + k, q.loff + l);
            const double* gp = g + (l - 1) * sl + (k - 1) * sk;
            double x[NC], sum[NC];
            for (int n = 0; n < NC; ++n) {
                x[n] = d[n][kl];
                sum[n] = 0.0;
            }
            ij_terms<NC, S>(gp, si, sj, s, x, sum, q);
            for (int n = 0; n < NC; ++n) {
                f[n][kl] += sum[n];
                if (twospin) f[n + NC][kl] += sum[n];
            }
        }
}

// Exchange part, the l functions innermost (consecutive words in the batch and in the rows).
template <int N, class S> void exchange(const double* g, const fock_slice* s, const quartet_shape& q) {
    const std::int64_t ld = q.ioff + S::ni(q);
    const std::int64_t si = S::st(q, 0), sj = S::st(q, 1), sk = S::st(q, 2), sl = S::st(q, 3);
    for (std::int64_t i = 0; i < S::ni(q); ++i)
        for (std::int64_t j = 0; j < S::nj(q); ++j)
            for (std::int64_t k = 0; k < S::nk(q); ++k) {
                const double* v = g + i * si + j * sj + k * sk;
                const std::int64_t kk = q.koff + k;
                const double *dki[N], *dkj[N];
                double *fki[N], *fkj[N];
                double a[N], b[N], s1[N], s2[N];
                for (int n = 0; n < N; ++n) {
                    dki[n] = s[n].dki + i * ld;
                    dkj[n] = s[n].dkj + j * ld;
                    fki[n] = s[n].fki + i * ld;
                    fkj[n] = s[n].fkj + j * ld;
                    a[n] = dki[n][kk];
                    b[n] = dkj[n][kk];
                    s1[n] = s2[n] = 0.0;
                }
                for (std::int64_t l = 0; l < S::nl(q); ++l) {
                    const std::int64_t ll = q.loff + l;
                    const double x = v[l * sl];
                    for (int n = 0; n < N; ++n) {
                        fkj[n][ll] -= a[n] * x;
                        fki[n][ll] -= b[n] * x;
                        s1[n] -= dki[n][ll] * x;
                        s2[n] -= dkj[n][ll] * x;
                    }
                }
                for (int n = 0; n < N; ++n) {
                    fkj[n][kk] += s1[n];
                    fki[n][kk] += s2[n];
                }
            }
}

// The quartet of one function per shell k and l: a single kl element.
template <int N, int NC, class S>
void one_kl(const double* g, const fock_slice* s, bool twospin, const std::int64_t* ipq,
            const quartet_shape& q, bool lexch, bool lcoul) {
    const std::int64_t ld = q.ioff + S::ni(q), si = S::st(q, 0), sj = S::st(q, 1);
    const std::int64_t kk = q.koff, ll = q.loff;
    if (lcoul) {
        for (int n = 0; n < NC; ++n)
            ask_kl_lines(s[n], q, 1);
        const bool blocked = q.klblock >= 0;
        const std::int64_t kl = blocked ? q.klblock : at(ipq, kk + 1, ll + 1);
        double x[NC], sum[NC];
        double* f[2 * NC];
        for (int n = 0; n < NC; ++n) {
            x[n] = blocked ? s[n].dkl[kl] : s[n].dmat[kl];
            f[n] = blocked ? s[n].fkl + kl : s[n].fmat + kl;
            if (twospin) f[n + NC] = blocked ? s[n + NC].fkl + kl : s[n + NC].fmat + kl;
            sum[n] = 0.0;
        }
        ij_terms<NC, S>(g, si, sj, s, x, sum, q);
        for (int n = 0; n < NC; ++n) {
            *f[n] += sum[n];
            if (twospin) *f[n + NC] += sum[n];
        }
    }
    if (lexch) {
        for (std::int64_t j = 0; j < S::nj(q); ++j)
            for (std::int64_t i = 0; i < S::ni(q); ++i) {
                const double x = g[i * si + j * sj];
                for (int n = 0; n < N; ++n) {
                    const double* dkj = s[n].dkj + j * ld;
                    double* fkj = s[n].fkj + j * ld;
                    const double* dki = s[n].dki + i * ld;
                    double* fki = s[n].fki + i * ld;
                    fkj[ll] -= dki[kk] * x;
                    fki[ll] -= dkj[kk] * x;
                    fkj[kk] -= dki[ll] * x;
                    fki[kk] -= dkj[ll] * x;
                }
            }
    }
}

// One matrix and four shells of fixed sizes. Each Fock word receives the terms of coulomb, exchange and
// one_kl in the same order, but the words a quartet adds to again and again (the Coulomb block, the k and l
// columns of the exchange rows) stay in registers from its first term to its last: added through memory,
// every term waited for the store of the one before. The loops are unrolled whole, so that the compiler
// can keep the arrays below in registers.
#if defined(__clang__)
#define FOCK_UNROLL _Pragma("unroll")
#elif defined(__GNUC__)
#define FOCK_UNROLL _Pragma("GCC unroll 64")
#else
#define FOCK_UNROLL
#endif
// AVX2 code where the processor has it (no fused multiply-add: the same sums either way).
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define FOCK_CLONE __attribute__((target_clones("avx2", "default")))
#else
#define FOCK_CLONE
#endif

template <class S>
FOCK_CLONE void fixed_coulomb(const double* __restrict g, const fock_slice& s, const std::int64_t* ipq,
                              const quartet_shape& q) {
    constexpr int ni = S::ci, nj = S::cj, nk = S::ck, nl = S::cl, np = ni * nj;
    constexpr auto st = S::fixed_strides();
    ask_kl_lines(s, q, nk * nl);
    const bool blocked = q.klblock >= 0;
    const double* __restrict d = blocked ? s.dkl : s.dmat;
    double* __restrict f = blocked ? s.fkl : s.fmat;
    const double* __restrict dj = s.dj;
    double* __restrict fjo = s.fj;
    double fj[np];
    FOCK_UNROLL for (int p = 0; p < np; ++p) fj[p] = fjo[p];
    FOCK_UNROLL for (int k = 0; k < nk; ++k) {
        FOCK_UNROLL for (int l = 0; l < nl; ++l) {
            const std::int64_t kl =
                blocked ? q.klblock + k * nl + l : at(ipq, q.koff + k + 1, q.loff + l + 1);
            const double x = d[kl];
            double sum = 0.0;
            FOCK_UNROLL for (int i = 0; i < ni; ++i) {
                FOCK_UNROLL for (int j = 0; j < nj; ++j) {
                    const double v = g[i * st[0] + j * st[1] + k * st[2] + l * st[3]];
                    sum += dj[i * nj + j] * v;
                    fj[i * nj + j] += x * v;
                }
            }
            f[kl] += sum;
        }
    }
    FOCK_UNROLL for (int p = 0; p < np; ++p) fjo[p] = fj[p];
}

// The exchange terms for shells k and l apart (their columns of a row are other words). Any order of the
// loops over i and j gives each word its terms in the order of exchange; the shell with more functions
// runs outermost, so that only the other one's words stay held throughout.
template <class S>
FOCK_CLONE void fixed_exchange(const double* __restrict g, const fock_slice& s, const quartet_shape& q) {
    constexpr int ni = S::ci, nj = S::cj, nk = S::ck, nl = S::cl;
    constexpr auto st = S::fixed_strides();
    constexpr bool i_outer = ni >= nj;
    constexpr int no = i_outer ? ni : nj, nn = i_outer ? nj : ni;
    const std::int64_t ld = q.ioff + ni, kk = q.koff, ll = q.loff;
    // rows of the outer shell (o) and of the inner one (n)
    const double* __restrict dro = i_outer ? s.dki : s.dkj;
    const double* __restrict drn = i_outer ? s.dkj : s.dki;
    double* __restrict fro = i_outer ? s.fki : s.fkj;
    double* __restrict frn = i_outer ? s.fkj : s.fki;
    const std::int64_t so = i_outer ? st[0] : st[1], sn = i_outer ? st[1] : st[0];
    double fnk[nn][nk], fnl[nn][nl];
    FOCK_UNROLL for (int n = 0; n < nn; ++n) {
        FOCK_UNROLL for (int k = 0; k < nk; ++k) fnk[n][k] = frn[n * ld + kk + k];
        FOCK_UNROLL for (int l = 0; l < nl; ++l) fnl[n][l] = frn[n * ld + ll + l];
    }
    FOCK_UNROLL for (int o = 0; o < no; ++o) {
        double fok[nk], fol[nl];
        FOCK_UNROLL for (int k = 0; k < nk; ++k) fok[k] = fro[o * ld + kk + k];
        FOCK_UNROLL for (int l = 0; l < nl; ++l) fol[l] = fro[o * ld + ll + l];
        FOCK_UNROLL for (int n = 0; n < nn; ++n) {
            FOCK_UNROLL for (int k = 0; k < nk; ++k) {
                const double* v = g + o * so + n * sn + k * st[2];
                const double ao = dro[o * ld + kk + k], an = drn[n * ld + kk + k];
                double s1 = 0.0, s2 = 0.0;
                FOCK_UNROLL for (int l = 0; l < nl; ++l) {
                    const double x = v[l * st[3]];
                    // as in exchange: with i outer, o is i and n is j
                    fnl[n][l] -= ao * x;
                    fol[l] -= an * x;
                    s1 -= dro[o * ld + ll + l] * x;
                    s2 -= drn[n * ld + ll + l] * x;
                }
                fnk[n][k] += s1;
                fok[k] += s2;
            }
        }
        FOCK_UNROLL for (int k = 0; k < nk; ++k) fro[o * ld + kk + k] = fok[k];
        FOCK_UNROLL for (int l = 0; l < nl; ++l) fro[o * ld + ll + l] = fol[l];
    }
    FOCK_UNROLL for (int n = 0; n < nn; ++n) {
        FOCK_UNROLL for (int k = 0; k < nk; ++k) frn[n * ld + kk + k] = fnk[n][k];
        FOCK_UNROLL for (int l = 0; l < nl; ++l) frn[n * ld + ll + l] = fnl[n][l];
    }
}

// The exchange terms of one_kl for single functions k and l of two shells: the k and l words of each row
// held as above (the word of k and that of l are one when the shells are).
template <class S>
FOCK_CLONE void fixed_one_kl_exchange(const double* __restrict g, const fock_slice& s,
                                      const quartet_shape& q) {
    constexpr int ni = S::ci, nj = S::cj;
    constexpr auto st = S::fixed_strides();
    const std::int64_t ld = q.ioff + ni, kk = q.koff, ll = q.loff;
    const double* __restrict dki = s.dki;
    const double* __restrict dkj = s.dkj;
    double* __restrict fki = s.fki;
    double* __restrict fkj = s.fkj;
    double aik[ni], ail[ni], fik[ni], fil[ni];
    FOCK_UNROLL for (int i = 0; i < ni; ++i) {
        aik[i] = dki[i * ld + kk];
        ail[i] = dki[i * ld + ll];
        fik[i] = fki[i * ld + kk];
        fil[i] = fki[i * ld + ll];
    }
    FOCK_UNROLL for (int j = 0; j < nj; ++j) {
        const double ajk = dkj[j * ld + kk], ajl = dkj[j * ld + ll];
        double fjk = fkj[j * ld + kk], fjl = fkj[j * ld + ll];
        FOCK_UNROLL for (int i = 0; i < ni; ++i) {
            const double x = g[i * st[0] + j * st[1]];
            fjl -= aik[i] * x;
            fil[i] -= ajk * x;
            fjk -= ail[i] * x;
            fik[i] -= ajl * x;
        }
        fkj[j * ld + kk] = fjk;
        fkj[j * ld + ll] = fjl;
    }
    FOCK_UNROLL for (int i = 0; i < ni; ++i) {
        fki[i * ld + kk] = fik[i];
        fki[i * ld + ll] = fil[i];
    }
}

// The quartets of up to 27 values (s shells with at most three p shells, or with a d shell and at most one
// p) take the routines above (one matrix). Written out whole, the larger ones fill the instruction cache: on
// a slice of the benchmark's molecule, up to 81 values saved 36 M instructions but cost 2.2 M more misses of
// the first-level instruction cache (callgrind's cache model), up to 27 saved 20 M for 0.3 M.
template <class S> constexpr bool held_terms() {
    if constexpr (S::fixed)
        return S::ci * S::cj * S::ck * S::cl <= 27;
    else
        return false;
}

// N matrices, the first NC with Coulomb terms of their own.
template <int N, int NC, class S = sizes<0, 0, 0, 0>>
void contract(const double* gint, const fock_slice* s, bool twospin, const std::int64_t* ipq,
              const quartet_shape& q, bool lexch, bool lcoul) {
    // The one-element path needs both k and l to be single functions: a one-function k shell can meet a
    // larger l shell when the shells are not numbered by angular momentum.
    if (q.iclass == 1 || (S::nk(q) == 1 && S::nl(q) == 1)) {
        if constexpr (N == 1 && NC == 1 && held_terms<S>()) {
            if (lexch && !twospin && q.koff != q.loff) {
                one_kl<N, NC, S>(gint, s, twospin, ipq, q, false, lcoul);
                fixed_one_kl_exchange<S>(gint, *s, q);
                return;
            }
        }
        one_kl<N, NC, S>(gint, s, twospin, ipq, q, lexch, lcoul);
        return;
    }
    if constexpr (N == 1 && NC == 1 && held_terms<S>()) {
        if (!twospin) {
            if (lcoul) fixed_coulomb<S>(gint, *s, ipq, q);
            if (lexch) {
                if (q.koff != q.loff)
                    fixed_exchange<S>(gint, *s, q);
                else
                    exchange<N, S>(gint, s, q);
            }
            return;
        }
    }
    if (lcoul) coulomb<NC, S>(gint, s, twospin, ipq, q);
    if (lexch) exchange<N, S>(gint, s, q);
}

} // namespace

namespace {

using contract_fn = fock0_kernel;

// One matrix: a kernel for every quartet of s, p and d shells (1, 3 or 6 Cartesian functions each), the
// loops of the others over their own counts. The arithmetic, and its order, is the same in both.
constexpr int fixed_count[3] = {1, 3, 6};
template <int C, bool TURNED>
using fixed_sizes =
    sizes<fixed_count[C / 27], fixed_count[C / 9 % 3], fixed_count[C / 3 % 3], fixed_count[C % 3], TURNED>;
template <int C, bool TURNED> constexpr contract_fn one_matrix_kernel() {
    return &contract<1, 1, fixed_sizes<C, TURNED>>;
}
template <bool TURNED, int... C>
constexpr std::array<contract_fn, sizeof...(C)> one_matrix_table(std::integer_sequence<int, C...>) {
    return {one_matrix_kernel<C, TURNED>()...};
}
// the batch in G(l, k, j, i), and in the engine's order of the quartet (with the strides those kernels take)
constexpr auto one_matrix_kernels = one_matrix_table<false>(std::make_integer_sequence<int, 81>{});
constexpr auto turned_kernels = one_matrix_table<true>(std::make_integer_sequence<int, 81>{});
template <int... C>
constexpr std::array<std::array<std::int64_t, 4>, sizeof...(C)>
turned_stride_table(std::integer_sequence<int, C...>) {
    return {fixed_sizes<C, true>::fixed_strides()...};
}
constexpr auto turned_strides = turned_stride_table(std::make_integer_sequence<int, 81>{});

constexpr int count_code(std::int64_t n) {
    return n == 1 ? 0 : n == 3 ? 1 : n == 6 ? 2 : -1;
}

} // namespace

fock0_kernel fock0_for(const quartet_shape& q) {
    const int ci = count_code(q.ni), cj = count_code(q.nj), ck = count_code(q.nk), cl = count_code(q.nl);
    if ((ci | cj | ck | cl) < 0) return &contract<1, 1>;
    const auto c = static_cast<std::size_t>(((ci * 3 + cj) * 3 + ck) * 3 + cl);
    if (!q.turned) return one_matrix_kernels[c];
    // a turned batch goes to the kernel of its fixed strides when they are the ones it has
    const auto& t = turned_strides[c];
    if (q.stride[0] == t[0] && q.stride[1] == t[1] && q.stride[2] == t[2] && q.stride[3] == t[3])
        return turned_kernels[c];
    return &contract<1, 1>;
}

void fock0(const double* gint, const fock_slice& s, const std::int64_t* ipq, const quartet_shape& q,
           bool lexch, bool lcoul) {
    fock0_for(q)(gint, &s, false, ipq, q, lexch, lcoul);
}

void fock1(const double* gint, const fock_slice& a, const fock_slice& b, const std::int64_t* ipq,
           const quartet_shape& q, bool lexch, bool lcoul, bool twospin) {
    const fock_slice s[2] = {a, b};
    if (twospin)
        contract<2, 1>(gint, s, true, ipq, q, lexch, lcoul);
    else
        contract<2, 2>(gint, s, false, ipq, q, lexch, lcoul);
}

void fock04(const double* gint, const fock_slice* s, const std::int64_t* ipq, const quartet_shape& q,
            bool lexch, bool lcoul) {
    contract<4, 4>(gint, s, false, ipq, q, lexch, lcoul);
}

void fock14(const double* gint, const fock_slice* a, const fock_slice* b, const std::int64_t* ipq,
            const quartet_shape& q, bool lexch, bool lcoul, bool twospin) {
    const fock_slice s[8] = {a[0], a[1], a[2], a[3], b[0], b[1], b[2], b[3]};
    if (twospin)
        contract<8, 4>(gint, s, true, ipq, q, lexch, lcoul);
    else
        contract<8, 8>(gint, s, false, ipq, q, lexch, lcoul);
}

namespace {

// Coulomb part of a stored block into one slice; fmat2 (if any) receives the same kl terms, and fj is
// skipped when null.
void fockc_coulomb(const double* block, std::int64_t v, const fock_slice& s, double* fmat2, bool with_fj,
                   const std::int64_t* ipq, std::int64_t ok, std::int64_t ni, std::int64_t nj,
                   std::int64_t nk) {
    for (std::int64_t i = 0; i < ni; ++i)
        for (std::int64_t j = 0; j < nj; ++j) {
            const double x = s.dj[i * nj + j];
            double acc = 0.0;
            for (std::int64_t k = 0; k < nk; ++k) {
                const double* g = block + v * ((i * nj + j) * nk + k);
                const std::int64_t row = ipq[ok + k];
                const double* d = s.dmat + row;
                double* f = s.fmat + row;
                double* f2 = fmat2 != nullptr ? fmat2 + row : nullptr;
                for (std::int64_t r = 0; r < v; ++r) {
                    f[r] += x * g[r];
                    if (f2 != nullptr) f2[r] += x * g[r];
                    acc += d[r] * g[r];
                }
            }
            if (with_fj) s.fj[i * nj + j] += acc;
        }
}

void fockc_exchange(const double* block, std::int64_t v, const fock_slice& s, std::int64_t ok,
                    std::int64_t ni, std::int64_t nj, std::int64_t nk, std::int64_t ld) {
    for (std::int64_t i = 0; i < ni; ++i) {
        const double* dki = s.dki + i * ld;
        double* fki = s.fki + i * ld;
        for (std::int64_t j = 0; j < nj; ++j) {
            const double* dkj = s.dkj + j * ld;
            double* fkj = s.fkj + j * ld;
            for (std::int64_t k = 0; k < nk; ++k) {
                const double* g = block + v * ((i * nj + j) * nk + k);
                const std::int64_t p = ok + k;
                const double ai = dki[p], aj = dkj[p];
                double s1 = 0.0, s2 = 0.0;
                for (std::int64_t r = 0; r < v; ++r) {
                    s1 += g[r] * dki[r];
                    s2 += g[r] * dkj[r];
                    fkj[r] -= ai * g[r];
                    fki[r] -= aj * g[r];
                }
                fkj[p] -= s1;
                fki[p] -= s2;
            }
        }
    }
}

} // namespace

void putcor(const double* batch, double* block, std::int64_t loff, std::int64_t nl, std::int64_t ncol,
            std::int64_t ld) {
    for (std::int64_t c = 0; c < ncol; ++c)
        std::copy(batch + c * nl, batch + (c + 1) * nl, block + c * ld + loff);
}

void fockc0(const double* block, std::int64_t v, const fock_slice& s, const std::int64_t* ipq,
            std::int64_t ok, std::int64_t ni, std::int64_t nj, std::int64_t nk, std::int64_t ld, bool dok,
            bool doj) {
    if (doj) fockc_coulomb(block, v, s, nullptr, true, ipq, ok, ni, nj, nk);
    if (dok) fockc_exchange(block, v, s, ok, ni, nj, nk, ld);
}

void fockc1(const double* block, std::int64_t v, const fock_slice& a, const fock_slice& b,
            const std::int64_t* ipq, std::int64_t ok, std::int64_t ni, std::int64_t nj, std::int64_t nk,
            std::int64_t ld, bool dok, bool doj, bool twospin) {
    if (doj) {
        if (twospin) {
            fockc_coulomb(block, v, a, b.fmat, true, ipq, ok, ni, nj, nk);
        } else {
            fockc_coulomb(block, v, a, nullptr, true, ipq, ok, ni, nj, nk);
            fockc_coulomb(block, v, b, nullptr, true, ipq, ok, ni, nj, nk);
        }
    }
    if (dok) {
        fockc_exchange(block, v, a, ok, ni, nj, nk, ld);
        fockc_exchange(block, v, b, ok, ni, nj, nk, ld);
    }
}

fock_slice fosim_slice(const fosim_sets& sets, std::int64_t d, std::int64_t c) {
    const std::int64_t m = d * sets.ncomp + c;
    const fock_slice& f = sets.first;
    return fock_slice{f.dmat + m * sets.ntri,
                      f.fmat + m * sets.ntri,
                      f.dj + m * sets.lj,
                      f.fj + m * sets.lj,
                      f.dki + m * sets.lk,
                      f.dkj + m * sets.lk,
                      f.fki + m * sets.lk,
                      f.fkj + m * sets.lk,
                      f.dkl != nullptr ? f.dkl + m * sets.lkl : nullptr,
                      f.fkl != nullptr ? f.fkl + m * sets.lkl : nullptr};
}

void fosim(const double* gint, const fosim_sets& sets, const std::int64_t* ipq, const quartet_shape& q,
           bool lexch, bool lcoul) {
    if (sets.ncomp != 1 && sets.ncomp != 2) return;
    if (sets.ndens == 1 && sets.ncomp == 1) {
        // the common call: one matrix, whose slice is the first
        fock0(gint, sets.first, ipq, q, lexch, lcoul);
        return;
    }
    std::int64_t d = 0;
    for (; d + 4 <= sets.ndens; d += 4) {
        fock_slice a[4], b[4];
        for (std::int64_t n = 0; n < 4; ++n) {
            a[n] = fosim_slice(sets, d + n, 0);
            if (sets.ncomp == 2) b[n] = fosim_slice(sets, d + n, 1);
        }
        if (sets.ncomp == 1)
            fock04(gint, a, ipq, q, lexch, lcoul);
        else
            fock14(gint, a, b, ipq, q, lexch, lcoul, sets.twospin);
    }
    for (; d < sets.ndens; ++d) {
        if (sets.ncomp == 1)
            fock0(gint, fosim_slice(sets, d, 0), ipq, q, lexch, lcoul);
        else
            fock1(gint, fosim_slice(sets, d, 0), fosim_slice(sets, d, 1), ipq, q, lexch, lcoul, sets.twospin);
    }
}

namespace {

// Every value of the batch with the addresses of its six elements (ij, kl, ik, il, jk, jl) in the full
// matrices; (j, k) and (j, l) take the larger index as the row.
template <class F>
void each_value(const double* gint, const std::int64_t* ipq, std::int64_t joff, const quartet_shape& q,
                F&& f) {
    const auto sym = [&](std::int64_t p, std::int64_t r) { return p >= r ? at(ipq, p, r) : at(ipq, r, p); };
    const double* v = gint;
    for (std::int64_t i = 1; i <= q.ni; ++i) {
        const std::int64_t I = q.ioff + i;
        for (std::int64_t j = 1; j <= q.nj; ++j) {
            const std::int64_t J = joff + j, ij = at(ipq, I, J);
            for (std::int64_t k = 1; k <= q.nk; ++k) {
                const std::int64_t K = q.koff + k, ik = at(ipq, I, K), jk = sym(J, K);
                for (std::int64_t l = 1; l <= q.nl; ++l, ++v) {
                    const std::int64_t L = q.loff + l;
                    f(*v, ij, at(ipq, K, L), ik, at(ipq, I, L), jk, sym(J, L));
                }
            }
        }
    }
}

// The Coulomb (factor cj) and exchange (factor ck) terms of density d into f for one value.
inline void add_terms(const double* d, double* f, double cj, double ck, double g, std::int64_t ij,
                      std::int64_t kl, std::int64_t ik, std::int64_t il, std::int64_t jk, std::int64_t jl) {
    f[kl] += cj * d[ij] * g;
    f[ij] += cj * d[kl] * g;
    f[jl] -= ck * d[ik] * g;
    f[ik] -= ck * d[jl] * g;
    f[jk] -= ck * d[il] * g;
    f[il] -= ck * d[jk] * g;
}

} // namespace

void fock2(const double* gint, const double* d1, const double* d2, const double* d3, double* f1, double* f2,
           double* f3, double wj, double wk, const std::int64_t* ipq, std::int64_t joff,
           const quartet_shape& q) {
    const double* dm[3] = {d1, d2, d3};
    double* fm[3] = {f1, f2, f3};
    const double cj[3] = {4.0, wj, wj}, ck[3] = {1.0, wk, wk};
    each_value(gint, ipq, joff, q, [&](double g, auto... a) {
        for (int s = 0; s < 3; ++s)
            add_terms(dm[s], fm[s], cj[s], ck[s], g, a...);
    });
}

void focker(const double* gint, const double* dmat, double* fmat, const double* acoup, const double* bcoup,
            std::int64_t ncomp, std::int64_t ntri, const std::int64_t* ipq, std::int64_t joff,
            const quartet_shape& q, double xf) {
    const std::int64_t nopen = ncomp - 1;
    each_value(gint, ipq, joff, q, [&](double g, auto... a) {
        add_terms(dmat, fmat, 4.0, xf, g, a...);
        for (std::int64_t m = 1; m <= nopen; ++m)
            for (std::int64_t n = 1; n <= nopen; ++n) {
                const std::int64_t c = (n - 1) + nopen * (m - 1);
                add_terms(dmat + n * ntri, fmat + m * ntri, acoup[c], xf * bcoup[c], g, a...);
            }
    });
}

} // namespace qx

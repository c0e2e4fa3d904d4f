// The gather, contraction and scatter routines of the Fock build on their own, against J and K contracted
// by brute force: shells of 1, 3, 6 and 10 functions (a one-function shell k also meets a larger shell l),
// random integrals with the eight-fold symmetry and random densities, one or two matrices per set, the
// two-spin switch on and off, one to eight sets, the in-core block contraction against the kl path, and the
// batch read in the engine's order of each quartet.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "fock_test_support.hpp"
#include "orvexlib/fock_gather.hpp"
#include "orvexlib/fock_kernels.hpp"
#include "orvexlib/quartet_order.hpp"
#include "utilmod/packed_index.hpp"

namespace {

using namespace fock_test;

// shells of these sizes, in this order: shell 2 (one function) is k to shell 1 (three functions) as l
const std::vector<i64> sizes{3, 1, 6, 10, 1};

struct layout {
    std::vector<i64> off, ipq;
    i64 n = 0, ntri = 0;
    layout() {
        for (i64 s : sizes) {
            off.push_back(n);
            n += s;
        }
        ipq.assign(z(n + 1), 0);
        qx::setifo(ipq.data(), sizes);
        ntri = ipq.back();
    }
};

vec random_tensor(i64 n, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    vec g(z(n * n * n * n));
    const auto at = [&](i64 i, i64 j, i64 k, i64 l) -> double& {
        return g[z(((l * n + k) * n + j) * n + i)];
    };
    for (i64 i = 0; i < n; ++i)
        for (i64 j = 0; j <= i; ++j)
            for (i64 k = 0; k <= i; ++k)
                for (i64 l = 0; l <= (k == i ? j : k); ++l) {
                    const double v = u(gen);
                    for (auto [a, b, c, d] : {std::array<i64, 4>{i, j, k, l},
                                              {j, i, k, l},
                                              {i, j, l, k},
                                              {j, i, l, k},
                                              {k, l, i, j},
                                              {l, k, i, j},
                                              {k, l, j, i},
                                              {l, k, j, i}})
                        at(a, b, c, d) = v;
                }
    return g;
}

vec pack(const vec& a, const layout& lay) {
    vec w(z(lay.ntri));
    for (i64 p = 1; p <= lay.n; ++p)
        for (i64 q = 1; q <= lay.ipq[z(p)] - lay.ipq[z(p - 1)]; ++q)
            w[z(lay.ipq[z(p - 1)] + q - 1)] = a[z((q - 1) * lay.n + p - 1)];
    return w;
}
vec unpack(const double* w, const layout& lay) {
    vec a(z(lay.n * lay.n), 0.0);
    for (i64 p = 1; p <= lay.n; ++p)
        for (i64 q = 1; q <= lay.ipq[z(p)] - lay.ipq[z(p - 1)]; ++q) {
            const double v = w[lay.ipq[z(p - 1)] + q - 1];
            a[z((q - 1) * lay.n + p - 1)] += v;
            a[z((p - 1) * lay.n + q - 1)] += v;
        }
    return a;
}

struct kcase {
    const char* name;
    i64 ncomp, ndens;
    bool twospin, incore;
    // the batch in the two-electron engine's order for the quartet, read by the kernels through its strides
    bool engine = false;
};

// l + 1 of a Cartesian shell of n functions
i64 l1_of(i64 n) {
    i64 l = 0;
    while ((l + 1) * (l + 2) / 2 < n)
        ++l;
    return l + 1;
}

class FockKernels : public testing::TestWithParam<kcase> {};

// The loop of the Fock build over canonical quartets, with the integrals taken from the tensor.
TEST_P(FockKernels, AgreeWithBruteForceJK) {
    const kcase& t = GetParam();
    const layout lay;
    const i64 n = lay.n, ns = i64(sizes.size()), nmat = t.ncomp * t.ndens, ntri = lay.ntri;
    const vec g = random_tensor(n, 3);
    std::vector<vec> dens;
    vec dpk, fock(z(ntri * nmat), 0.0);
    for (i64 m = 0; m < nmat; ++m) {
        dens.push_back(random_matrix(n, unsigned(40 + m)));
        const vec p = pack(dens.back(), lay);
        dpk.insert(dpk.end(), p.begin(), p.end());
    }
    const i64 mx = 10, lj = mx * mx, lk = mx * n;
    vec dj(z(lj * nmat)), fj(z(lj * nmat)), dki(z(lk * nmat)), dkj(z(lk * nmat)), fki(z(lk * nmat)),
        fkj(z(lk * nmat)), batch(z(mx * mx * mx * mx)), block;
    qx::fosim_sets sets{
        {dpk.data(), fock.data(), dj.data(), fj.data(), dki.data(), dkj.data(), fki.data(), fkj.data()},
        t.ndens,
        t.ncomp,
        ntri,
        lj,
        lk,
        t.twospin};
    const double c2 = 4.0, b = 1.0;
    const auto dm = [&](i64 d, i64 c) { return dpk.data() + (d * t.ncomp + c) * ntri; };
    const auto fm = [&](i64 d, i64 c) { return fock.data() + (d * t.ncomp + c) * ntri; };
    const auto gather_k = [&](vec& dk, vec& fk, i64 o, i64 nn, i64 m) {
        for (i64 d = 0; d < t.ndens; ++d)
            if (t.ncomp == 1)
                qx::setdk0(dm(d, 0), dk.data() + d * lk, fk.data() + d * lk, o, nn, m, 1.0, lay.ipq.data());
            else
                qx::setdk1(dm(d, 0), dm(d, 1), dk.data() + 2 * d * lk, dk.data() + (2 * d + 1) * lk,
                           fk.data() + 2 * d * lk, fk.data() + (2 * d + 1) * lk, o, nn, m, 1.0,
                           lay.ipq.data(), t.twospin, b);
    };
    const auto add_k = [&](const vec& fk, i64 o, i64 nn, i64 m) {
        for (i64 d = 0; d < t.ndens; ++d)
            if (t.ncomp == 1)
                qx::adddk0(fm(d, 0), fk.data() + d * lk, o, nn, m, lay.ipq.data(), 1.0, 1.0);
            else
                qx::adddk1(fm(d, 0), fm(d, 1), fk.data() + 2 * d * lk, fk.data() + (2 * d + 1) * lk, o, nn, m,
                           lay.ipq.data(), 1.0, 1.0);
    };
    for (i64 i = ns; i >= 1; --i) {
        const i64 oi = lay.off[z(i - 1)], ni = sizes[z(i - 1)], m = oi + ni;
        gather_k(dki, fki, oi, ni, m);
        for (i64 j = i; j >= 1; --j) {
            const i64 oj = lay.off[z(j - 1)], nj = sizes[z(j - 1)];
            for (i64 d = 0; d < t.ndens; ++d)
                if (t.ncomp == 1)
                    qx::setdj0(dm(d, 0), dj.data() + d * lj, fj.data() + d * lj, lay.ipq.data(), oi, oj, ni,
                               nj);
                else
                    qx::setdj1(dm(d, 0), dm(d, 1), dj.data() + 2 * d * lj, dj.data() + (2 * d + 1) * lj,
                               fj.data() + 2 * d * lj, fj.data() + (2 * d + 1) * lj, lay.ipq.data(), c2,
                               t.twospin, oi, oj, ni, nj);
            gather_k(dkj, fkj, oj, nj, m);
            for (i64 k = 1; k <= i; ++k) {
                const i64 ok = lay.off[z(k - 1)], nk = sizes[z(k - 1)];
                const i64 lastl = k == i ? oj + nj : ok + nk;
                if (t.incore) block.assign(z(lastl * ni * nj * nk), 0.0);
                for (i64 l = 1; l <= (k == i ? j : k); ++l) {
                    const i64 ol = lay.off[z(l - 1)], nl = sizes[z(l - 1)];
                    const double scale =
                        1.0 / ((i == j ? 2.0 : 1.0) * (k == l ? 2.0 : 1.0) * (i == k && j == l ? 2.0 : 1.0));
                    std::array<i64, 4> st{nj * nk * nl, nk * nl, nl, 1};
                    if (t.engine)
                        st = qx::engine_strides(
                            {ni, nj, nk, nl}, qx::engine_order({l1_of(ni), l1_of(nj), l1_of(nk), l1_of(nl)}));
                    for (i64 a = 0; a < ni; ++a)
                        for (i64 bb = 0; bb < nj; ++bb)
                            for (i64 c = 0; c < nk; ++c)
                                for (i64 e = 0; e < nl; ++e)
                                    batch[z(a * st[0] + bb * st[1] + c * st[2] + e * st[3])] =
                                        scale * g[z((((ol + e) * n + ok + c) * n + oj + bb) * n + oi + a)];
                    if (t.incore) {
                        qx::putcor(batch.data(), block.data(), ol, nl, ni * nj * nk, lastl);
                        continue;
                    }
                    qx::quartet_shape q{oi, ok, ol, ni, nj, nk, nl, ni * nj * nk * nl == 1 ? 1 : 2};
                    q.turned = t.engine;
                    q.stride = st;
                    qx::fosim(batch.data(), sets, lay.ipq.data(), q, true, true);
                }
                if (t.incore)
                    for (i64 d = 0; d < t.ndens; ++d) {
                        if (t.ncomp == 1)
                            qx::fockc0(block.data(), lastl, qx::fosim_slice(sets, d, 0), lay.ipq.data(), ok,
                                       ni, nj, nk, m, true, true);
                        else
                            qx::fockc1(block.data(), lastl, qx::fosim_slice(sets, d, 0),
                                       qx::fosim_slice(sets, d, 1), lay.ipq.data(), ok, ni, nj, nk, m, true,
                                       true, t.twospin);
                    }
            }
            add_k(fkj, oj, nj, m);
            for (i64 d = 0; d < t.ndens; ++d)
                if (t.ncomp == 1)
                    qx::adddj0(fm(d, 0), fj.data() + d * lj, lay.ipq.data(), oi, oj, ni, nj);
                else
                    qx::adddj1(fm(d, 0), fm(d, 1), fj.data() + 2 * d * lj, fj.data() + (2 * d + 1) * lj,
                               lay.ipq.data(), c2, t.twospin, oi, oj, ni, nj);
        }
        add_k(fki, oi, ni, m);
    }
    for (i64 d = 0; d < t.ndens; ++d) {
        std::vector<const vec*> set;
        for (i64 c = 0; c < t.ncomp; ++c)
            set.push_back(&dens[z(d * t.ncomp + c)]);
        const auto want = expected_set(g, n, set, t.twospin, c2, b);
        for (i64 c = 0; c < t.ncomp; ++c)
            EXPECT_LT(maxdiff(unpack(fm(d, c), lay), want[z(c)]), 1e-11)
                << "set " << d + 1 << " matrix " << c + 1;
    }
}

INSTANTIATE_TEST_SUITE_P(RandomIntegrals, FockKernels,
                         testing::Values(kcase{"one_matrix_one_set", 1, 1, false, false},
                                         kcase{"one_matrix_three_sets", 1, 3, false, false},
                                         kcase{"one_matrix_four_sets", 1, 4, false, false},
                                         kcase{"one_matrix_five_sets", 1, 5, false, false},
                                         kcase{"one_matrix_eight_sets", 1, 8, false, false},
                                         kcase{"two_matrices", 2, 1, false, false},
                                         kcase{"two_matrices_twospin_four_sets", 2, 4, true, false},
                                         kcase{"incore_one_matrix", 1, 2, false, true},
                                         kcase{"incore_two_matrices", 2, 1, false, true},
                                         kcase{"incore_twospin", 2, 3, true, true},
                                         kcase{"engine_order_one_matrix", 1, 1, false, false, true},
                                         kcase{"engine_order_five_sets", 1, 5, false, false, true},
                                         kcase{"engine_order_twospin", 2, 4, true, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// What the kernels leave alone: a set of three matrices given to fosim, a stored block with both
// contributions off, and, with the two-spin switch, the second Coulomb Fock block (its Coulomb terms come
// from the first density and go into both full matrices alike).
TEST(FockKernels, WhatTheKernelsLeaveAlone) {
    const layout lay;
    const i64 n = lay.n, ntri = lay.ntri, mx = 10, lj = mx * mx, lk = mx * n;
    // the quartet (shell 4, shell 3 | shell 3, shell 1) with its in-core block
    const i64 oi = lay.off[3], ni = sizes[3], oj = lay.off[2], nj = sizes[2], ok = oj, nk = nj, ol = 0,
              nl = sizes[0];
    const i64 m = oi + ni, lastl = ok + nk;
    const auto rnd = [](i64 len, unsigned seed) {
        std::mt19937 gen(seed);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        vec v(z(len));
        for (double& x : v)
            x = u(gen);
        return v;
    };
    const i64 nmat = 10;
    const vec dpk = rnd(ntri * nmat, 1), dj = rnd(lj * nmat, 2), dki = rnd(lk * nmat, 3),
              dkj = rnd(lk * nmat, 4);
    const vec batch = rnd(ni * nj * nk * nl, 5), block = rnd(lastl * ni * nj * nk, 6);
    const vec fock0v = rnd(ntri * nmat, 7), fj0 = rnd(lj * nmat, 8), fki0 = rnd(lk * nmat, 9),
              fkj0 = rnd(lk * nmat, 10);
    vec fock = fock0v, fj = fj0, fki = fki0, fkj = fkj0;
    const auto sets = [&](i64 ncomp, i64 ndens, bool twospin) {
        return qx::fosim_sets{
            {dpk.data(), fock.data(), dj.data(), fj.data(), dki.data(), dkj.data(), fki.data(), fkj.data()},
            ndens,
            ncomp,
            ntri,
            lj,
            lk,
            twospin};
    };
    const auto unchanged = [&] { return fock == fock0v && fj == fj0 && fki == fki0 && fkj == fkj0; };
    qx::quartet_shape q{oi, ok, ol, ni, nj, nk, nl, 2};
    q.stride = {nj * nk * nl, nk * nl, nl, 1};

    qx::fosim(batch.data(), sets(3, 2, false), lay.ipq.data(), q, true, true);
    EXPECT_TRUE(unchanged()) << "three matrices per set";
    const auto s = sets(2, 1, false);
    qx::fockc0(block.data(), lastl, qx::fosim_slice(s, 0, 0), lay.ipq.data(), ok, ni, nj, nk, m, false,
               false);
    qx::fockc1(block.data(), lastl, qx::fosim_slice(s, 0, 0), qx::fosim_slice(s, 0, 1), lay.ipq.data(), ok,
               ni, nj, nk, m, false, false, true);
    EXPECT_TRUE(unchanged()) << "both contributions off";

    // Coulomb terms only, with twospin: the two full matrices of each set change alike, the second block
    // not at all; five sets take the four-set kernel and the one-set kernel, the block the in-core path.
    const auto check = [&](const char* what, i64 ndens) {
        for (i64 d = 0; d < ndens; ++d) {
            double da = 0.0;
            for (i64 w = 0; w < ntri; ++w) {
                const i64 a = (2 * d) * ntri + w, b = (2 * d + 1) * ntri + w;
                EXPECT_NEAR(fock[z(a)] - fock0v[z(a)], fock[z(b)] - fock0v[z(b)], 1e-13)
                    << what << " word " << w;
                da = std::max(da, std::abs(fock[z(a)] - fock0v[z(a)]));
            }
            EXPECT_GT(da, 0.0) << what;
            EXPECT_FALSE(
                std::equal(fj.begin() + 2 * d * lj, fj.begin() + (2 * d + 1) * lj, fj0.begin() + 2 * d * lj))
                << what << " set " << d + 1;
            EXPECT_TRUE(std::equal(fj.begin() + (2 * d + 1) * lj, fj.begin() + (2 * d + 2) * lj,
                                   fj0.begin() + (2 * d + 1) * lj))
                << what << " set " << d + 1;
        }
        fock = fock0v;
        fj = fj0;
    };
    for (i64 ndens : {1, 5}) {
        qx::fosim(batch.data(), sets(2, ndens, true), lay.ipq.data(), q, false, true);
        check(ndens == 1 ? "fock1" : "fock14 and fock1", ndens);
    }
    qx::fockc1(block.data(), lastl, qx::fosim_slice(s, 0, 0), qx::fosim_slice(s, 0, 1), lay.ipq.data(), ok,
               ni, nj, nk, m, false, true, true);
    check("fockc1", 1);
    EXPECT_TRUE(fki == fki0 && fkj == fkj0);
}

// The gathers and adds on a four-function fixture (a shell of one function, then a shell of three) with
// the shell-blocked row table, each packed word holding its own number (D2: 100 plus it), so every value
// says which word it came from and with which factor; factors that differ from one another and from the
// fixed 4, so that none can stand in for another.
TEST(FockGather, WordsAndFactorsOfEachGatherAndAdd) {
    const std::vector<i64> ipq{0, 1, 5, 9, 13}; // row p holds columns 1 .. last function of p's shell
    std::vector<double> d1(13), d2(13);
    for (int w = 0; w < 13; ++w) {
        d1[std::size_t(w)] = w + 1;
        d2[std::size_t(w)] = 101 + w;
    }
    const double c2 = 3.0, a = -1.0, b = 0.5, f = 0.25, mark = -7.0;
    using v = std::vector<double>;
    {
        // the pair (shell 2, shell 1): one word of each of rows 2 to 4; the diagonal pair of shell 2: the
        // whole block each row holds, both words of every pair
        v dj(3, mark), fj(3, mark);
        qx::setdj0(d1.data(), dj.data(), fj.data(), ipq.data(), 1, 0, 3, 1);
        EXPECT_EQ(dj, (v{8, 24, 40}));
        EXPECT_EQ(fj, (v{0, 0, 0}));
        v dd(9, mark), fd(9, mark);
        qx::setdj0(d1.data(), dd.data(), fd.data(), ipq.data(), 1, 1, 3, 3);
        EXPECT_EQ(dd, (v{12, 16, 20, 28, 32, 36, 44, 48, 52}));
        // no functions: nothing read or written
        v e(3, mark);
        qx::setdj0(d1.data(), e.data(), e.data(), ipq.data(), 1, 0, 0, 1);
        EXPECT_EQ(e, v(3, mark));
    }
    {
        v dj1(3, mark), dj2(3, mark), fj1(3, mark), fj2(3, mark);
        qx::setdj1(d1.data(), d2.data(), dj1.data(), dj2.data(), fj1.data(), fj2.data(), ipq.data(), c2,
                   false, 1, 0, 3, 1);
        EXPECT_EQ(dj1, (v{8, 24, 40}));
        EXPECT_EQ(dj2, (v{306, 318, 330}));
        EXPECT_EQ(fj2, (v{0, 0, 0}));
        // two spins: the second blocks keep what they held
        v k2(3, mark), g2(3, mark);
        qx::setdj1(d1.data(), d2.data(), dj1.data(), k2.data(), fj1.data(), g2.data(), ipq.data(), c2, true,
                   1, 0, 3, 1);
        EXPECT_EQ(k2, v(3, mark));
        EXPECT_EQ(g2, v(3, mark));
    }
    {
        const v blk1{1, 2, 3}, blk2{10, 20, 30};
        v f1(13, 0.0), f2(13, 0.0);
        qx::adddj1(f1.data(), f2.data(), blk1.data(), blk2.data(), ipq.data(), c2, false, 1, 0, 3, 1);
        EXPECT_EQ(f1[1], 4.0);
        EXPECT_EQ(f1[5], 8.0);
        EXPECT_EQ(f1[9], 12.0);
        EXPECT_EQ(f2[1], 30.0);
        EXPECT_EQ(f2[9], 90.0);
        // two spins: the second matrix takes the first block with the factor 4; a second add adds again
        v g1(13, 0.0), g2(13, 0.0);
        for (int k = 0; k < 2; ++k)
            qx::adddj1(g1.data(), g2.data(), blk1.data(), blk2.data(), ipq.data(), c2, true, 1, 0, 3, 1);
        EXPECT_EQ(g1[5], 16.0);
        EXPECT_EQ(g2[5], 16.0);
        EXPECT_EQ(g2[9], 24.0);
    }
    {
        // the rows of shell 1 over all four columns: its own word, then the mirrors in rows 2 to 4 times a
        v dk(4, mark), fk(4, mark);
        qx::setdk0(d1.data(), dk.data(), fk.data(), 0, 1, 4, a, ipq.data());
        EXPECT_EQ(dk, (v{1, -2, -6, -10}));
        EXPECT_EQ(fk, v(4, 0.0));
        // up to the shell's own end only: no mirror, a has no say
        v dn(1, mark), fn(1, mark);
        qx::setdk0(d1.data(), dn.data(), fn.data(), 0, 1, 1, a, ipq.data());
        EXPECT_EQ(dn, (v{1}));
        // the rows of shell 2 for m = 4 are its own rows whole (words 2-5, 6-9, 10-13)
        v ds(12, mark), fs(12, mark);
        qx::setdk0(d1.data(), ds.data(), fs.data(), 1, 3, 4, a, ipq.data());
        EXPECT_EQ(ds, (v{2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}));
    }
    {
        v k1(4, mark), k2(4, mark), g1(4, mark), g2(4, mark);
        qx::setdk1(d1.data(), d2.data(), k1.data(), k2.data(), g1.data(), g2.data(), 0, 1, 4, a, ipq.data(),
                   false, b);
        EXPECT_EQ(k1, (v{1, -2, -6, -10}));
        EXPECT_EQ(k2, (v{50.5, -51, -53, -55}));
        EXPECT_EQ(g2, v(4, 0.0));
        qx::setdk1(d1.data(), d2.data(), k1.data(), k2.data(), g1.data(), g2.data(), 0, 1, 4, a, ipq.data(),
                   true, b);
        EXPECT_EQ(k1, (v{102, -104, -112, -120}));
        EXPECT_EQ(k2, (v{-100, 100, 100, 100}));
    }
    {
        const v r1{1, 2, 3, 4}, r2{10, 20, 30, 40};
        v f1(13, 0.0), f2(13, 0.0);
        qx::adddk0(f1.data(), r1.data(), 0, 1, 4, ipq.data(), a, f);
        EXPECT_EQ(f1[0], 0.25);
        EXPECT_EQ(f1[1], -0.5);
        EXPECT_EQ(f1[5], -0.75);
        EXPECT_EQ(f1[9], -1.0);
        v h1(13, 0.0);
        qx::adddk1(h1.data(), f2.data(), r1.data(), r2.data(), 0, 1, 4, ipq.data(), a, f);
        EXPECT_EQ(h1, f1);
        EXPECT_EQ(f2[0], 2.5);
        EXPECT_EQ(f2[9], -10.0);
    }
}

} // namespace

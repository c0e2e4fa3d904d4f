#include "algebralib/lapack.hpp"
#include "molecules.hpp"
#include "support.hpp"
#include "symlib/transfers.hpp"

#include <gmock/gmock.h>

#include <array>
#include <cmath>
#include <iostream>
#include <random>
#include <sstream>

namespace qx {
namespace {

using namespace symtest;
using i64 = std::int64_t;

// Water with the def2-SVP s and p shells only (O 3s2p, H 2s1p): every AO is a Cartesian function.
molecule water_sp() {
    molecule m = water_xz();
    m.shells = {{1, 1, 1, 2, 2}, {1, 1, 2}, {1, 1, 2}};
    return m;
}

// Overlap of unnormalised primitive Gaussians x^l exp(-a r^2) with l <= 1 in each direction (closed form).
struct prim {
    const double* c;
    double a;
    int l[3];
};
double overlap(const prim& f, const prim& g) {
    const double p = f.a + g.a;
    double ab2 = 0, s = std::pow(M_PI / p, 1.5);
    for (int k = 0; k < 3; ++k)
        ab2 += (f.c[k] - g.c[k]) * (f.c[k] - g.c[k]);
    s *= std::exp(-f.a * g.a / p * ab2);
    for (int k = 0; k < 3; ++k) {
        const double P = (f.a * f.c[k] + g.a * g.c[k]) / p, pa = P - f.c[k], pb = P - g.c[k];
        if (f.l[k] && g.l[k])
            s *= pa * pb + 0.5 / p;
        else if (f.l[k])
            s *= pa;
        else if (g.l[k])
            s *= pb;
    }
    return s;
}

// The AO functions of an s/p molecule, with exponents by shell position.
std::vector<prim> functions(const molecule& m) {
    std::vector<prim> v;
    for (std::size_t a = 0; a < m.shells.size(); ++a)
        for (std::size_t k = 0; k < m.shells[a].size(); ++k) {
            const double ex = 0.3 + 0.7 * static_cast<double>(k) + 0.05 * m.charge[a];
            if (m.shells[a][k] == 1)
                v.push_back({&m.xyz[3 * a], ex, {0, 0, 0}});
            else
                for (int c = 0; c < 3; ++c)
                    v.push_back({&m.xyz[3 * a], ex, {c == 0, c == 1, c == 2}});
        }
    return v;
}

std::vector<i64> std_rowoff(i64 n) {
    std::vector<i64> r(n + 1);
    for (i64 i = 1; i <= n + 1; ++i)
        r[i - 1] = i * (i - 1) / 2;
    return r;
}

std::vector<double> eigenvalues(std::vector<double> a, i64 n) {
    std::vector<double> w(n), work(std::max<i64>(1, 3 * n));
    i64 info = 0;
    if (n > 0) dsyev('N', 'L', n, a.data(), n, w.data(), work.data(), static_cast<i64>(work.size()), info);
    EXPECT_EQ(info, 0);
    return w;
}

TEST(Transfers, OverlapOfWaterIsBlockDiagonalWithTheAoSpectrum) {
    workdir w;
    const molecule m = water_sp();
    setup s;
    run_setup(s, m, "c2v");
    const auto f = functions(m);
    const i64 n = static_cast<i64>(f.size());
    ASSERT_EQ(n, s.nbf);
    std::vector<double> S(n * n), packed(n * (n + 1) / 2);
    for (i64 i = 0; i < n; ++i)
        for (i64 j = 0; j < n; ++j)
            S[j * n + i] = overlap(f[i], f[j]);
    for (i64 i = 1; i <= n; ++i)
        for (i64 j = 1; j <= i; ++j)
            packed[i * (i - 1) / 2 + j - 1] = S[(j - 1) * n + i - 1];
    // full SAO matrix C S C^T from the SAO rows: no element between different irreps
    const auto& t = s.sao.saoao;
    std::vector<i64> irr_of;
    for (i64 g = 0; g < s.group.nsym; ++g)
        for (i64 k = 0; k < s.sao.nsaoir[g] * s.group.irdim[g]; ++k)
            irr_of.push_back(g);
    double cross = 0;
    for (i64 p = 1; p <= s.sao.nsaotot; ++p)
        for (i64 q = 1; q <= s.sao.nsaotot; ++q) {
            if (irr_of[p - 1] == irr_of[q - 1]) continue;
            double v = 0;
            for (i64 e = t.ioff[p - 1]; e < t.ioff[p - 1] + t.nent(p); ++e)
                for (i64 d = t.ioff[q - 1]; d < t.ioff[q - 1] + t.nent(q); ++d)
                    v += t.coef[e] * t.coef[d] * S[(t.ient[d] - 1) * n + t.ient[e] - 1];
            cross = std::max(cross, std::abs(v));
        }
    EXPECT_LT(cross, 1e-10);
    // per-irrep blocks from symcar: their eigenvalues together are the AO spectrum
    std::vector<double> sao(s.sao.nsaotri, 0.0);
    const auto rowoff = std_rowoff(n);
    std::vector<i64> npart(s.group.irdim), shellsize;
    for (i64 k = 0; k < s.shells.nshell; ++k)
        shellsize.push_back(s.shells.ncart[k]);
    symcar(packed.data(), sao.data(), s.sao.saocao, s.group.irlab, npart.data(), s.sao.nsaoir.data(),
           rowoff.data(), 1.0, 0, s.group.nsym, n, 0, s.shells.nshell, shellsize.data(), {}, 0, 2, 1.0,
           s.group, std::cout);
    std::vector<double> all;
    i64 off = 0;
    for (i64 g = 0; g < s.group.nsym; ++g) {
        const i64 k = s.sao.nsaoir[g];
        std::vector<double> blk(k * k);
        for (i64 p = 1; p <= k; ++p)
            for (i64 q = 1; q <= p; ++q)
                blk[(q - 1) * k + p - 1] = blk[(p - 1) * k + q - 1] = sao[off + p * (p - 1) / 2 + q - 1];
        for (double e : eigenvalues(blk, k))
            all.push_back(e);
        off += k * (k + 1) / 2;
    }
    std::sort(all.begin(), all.end());
    const auto ref = eigenvalues(S, n);
    ASSERT_EQ(all.size(), ref.size());
    for (std::size_t i = 0; i < ref.size(); ++i)
        EXPECT_NEAR(all[i], ref[i], 1e-10);

    // the AO orientation and the shell-pair accumulation give the same blocks
    saoaotran ao;
    bool selarr[8];
    for (i64 g = 0; g < s.group.nsym; ++g)
        selarr[g] = true;
    getaosao(ao, s.sao.saocao, std::span<const bool>(selarr, s.group.nsym), 0, s.sao.nsaoir.data(), s.ncart,
             10, s.group);
    EXPECT_EQ(ao.ntot, s.sao.saocao.ntot);
    EXPECT_EQ(ao.nent(0), 0);
    std::vector<double> acc(s.sao.nsaotri, 0.0);
    std::vector<i64> irroff(s.group.nsym);
    for (i64 g = 0, o = 0; g < s.group.nsym; ++g) {
        irroff[g] = o;
        o += s.sao.nsaoir[g] * (s.sao.nsaoir[g] + 1) / 2;
    }
    for (i64 a = 1; a <= s.shells.nshell; ++a)
        for (i64 b = 1; b <= a; ++b) {
            const i64 i0 = s.shells.icart[a - 1], i1 = i0 + s.shells.ncart[a - 1] - 1;
            const i64 k0 = s.shells.icart[b - 1], k1 = k0 + s.shells.ncart[b - 1] - 1;
            std::vector<double> blk;
            for (i64 i = i0; i <= i1; ++i)
                for (i64 k = k0; k <= (a == b ? i : k1); ++k)
                    blk.push_back(S[(k - 1) * n + i - 1]);
            saoijsh(acc.data(), irroff.data(), blk.data(), ao, 0, 1.0, i0, i1, k0, k1, a == b, 1.0,
                    s.group.nsym, nullptr);
        }
    for (std::size_t i = 0; i < acc.size(); ++i)
        EXPECT_NEAR(acc[i], sao[i], 1e-12) << i;
    EXPECT_THROW(getaosao(ao, s.sao.saocao, std::span<const bool>(selarr, s.group.nsym), 3,
                          s.sao.nsaoir.data(), s.ncart, 10, s.group),
                 fatal);
    testing::internal::CaptureStdout();
    EXPECT_THROW(getaosao(ao, s.sao.saocao, std::span<const bool>(selarr, s.group.nsym), 0,
                          s.sao.nsaoir.data(), 3, 10, s.group),
                 fatal);
    EXPECT_THAT(testing::internal::GetCapturedStdout(),
                testing::HasSubstr("function index of a SAO entry out of range"));
}

TEST(Transfers, DensityRoundTrip) {
    workdir w;
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-1, 1);
    for (const char* grp : {"c2v", "c3v"}) {
        SCOPED_TRACE(grp);
        setup s;
        run_setup(s, std::string(grp) == "c2v" ? water_xz() : ammonia(), grp);
        std::vector<double> P(s.sao.nsaotri);
        for (double& x : P)
            x = u(rng);
        const auto rowoff = std_rowoff(s.nbf);
        std::vector<double> ao(rowoff[s.nbf]), work(s.nbf);
        std::vector<i64> npart(s.group.irdim), shellsize;
        for (i64 k = 0; k < s.shells.nshell; ++k)
            shellsize.push_back(s.shells.ifunc[k + 1] - s.shells.ifunc[k]);
        std::vector<double> Pin = P;
        densao(P.data(), ao.data(), s.sao.saoao, s.sao.nsaoir.data(), s.group.irlab, npart.data(),
               rowoff.data(), shellsize.data(), s.group.nsym, s.nbf, rowoff[s.nbf], s.shells.nshell, 10, 1.0,
               std::cout);
        EXPECT_EQ(P, Pin);
        std::vector<double> back(s.sao.nsaotri, 0.0);
        symcar(ao.data(), back.data(), s.sao.saoao, s.group.irlab, npart.data(), s.sao.nsaoir.data(),
               rowoff.data(), 1.0, 1, s.group.nsym, s.nbf, 0, s.shells.nshell, shellsize.data(), {}, 0, 1,
               1.0, s.group, std::cout);
        for (std::size_t i = 0; i < P.size(); ++i)
            EXPECT_NEAR(back[i], P[i], 1e-12);
        // mode 0 doubles the off-diagonal, keeps the diagonal; the AO array must be long enough
        std::vector<double> ao0(rowoff[s.nbf]);
        densao(P.data(), ao0.data(), s.sao.saoao, s.sao.nsaoir.data(), s.group.irlab, npart.data(),
               rowoff.data(), shellsize.data(), s.group.nsym, s.nbf, rowoff[s.nbf], s.shells.nshell, 0, 1.0,
               std::cout);
        for (i64 i = 1; i <= s.nbf; ++i)
            for (i64 j = 1; j <= i; ++j)
                EXPECT_NEAR(ao0[rowoff[i - 1] + j - 1], (i == j ? 1.0 : 2.0) * ao[rowoff[i - 1] + j - 1],
                            1e-13);
        EXPECT_THROW(densao(P.data(), ao0.data(), s.sao.saoao, s.sao.nsaoir.data(), s.group.irlab,
                            npart.data(), rowoff.data(), shellsize.data(), s.group.nsym, s.nbf,
                            rowoff[s.nbf] - 1, s.shells.nshell, 0, 1.0, std::cout),
                     fatal);
    }
}

TEST(Transfers, ShellPaddedModeAndFold) {
    // two shells of sizes 1 and 2 over a single SAO block of three functions with unit coefficients
    saoaotran t;
    saoao_tran::allocate_saoaotran(3, 3, t);
    for (i64 r = 1; r <= 3; ++r) {
        t.nent(r) = 1;
        t.ient[r - 1] = r;
        t.coef[r - 1] = 1.0;
    }
    saoao_tran::saoaotran_offsets(t);
    EXPECT_EQ(t.ntot, 3);
    const std::vector<std::string> lab{"a   "};
    const i64 nsao = 3, npart = 1, shellsize[2] = {1, 2};
    // rows reach the end of their shell: row 1 length 1, row 2 length 3, row 3 length 3
    const i64 rowoff[4] = {0, 1, 4, 7};
    std::vector<double> P{1, 2, 3, 4, 5, 6}; // (1,1) (2,1) (2,2) (3,1) (3,2) (3,3)
    std::vector<double> ao(7, -1.0);
    densao(P.data(), ao.data(), t, &nsao, lab, &npart, rowoff, shellsize, 1, 3, 7, 2, 2, 1.0, std::cout);
    // half of the lower triangle, the upper half of the second shell's square filled in
    EXPECT_EQ(ao, (std::vector<double>{0.5, 1.0, 1.5, 2.5, 2.0, 2.5, 3.0}));
    // the fold adds the upper half onto the lower one
    trifoc(ao.data(), false, rowoff, shellsize, 2);
    EXPECT_EQ(ao[5], 5.0);
    EXPECT_EQ(ao[1], 1.0);
    std::vector<double> one(6, 0.0);
    EXPECT_THROW(symcar(ao.data(), one.data(), t, lab, &npart, &nsao, rowoff, 1.0, 2, 1, 3, 1, 2, shellsize,
                        {}, 0, 1, 1.0, symtest::make_group("c1"), std::cout),
                 fatal);
}

TEST(Transfers, ComplexPairBlocks) {
    // one e-pair block of order 4 (Q = 2) and a genuine e block (npart 2) left alone
    const std::vector<std::string> lab{"e   ", "e   "};
    const i64 nsao[2] = {4, 2}, npart[2] = {1, 2};
    std::vector<double> m(13, 0.0);
    auto el = [&](i64 p, i64 q) -> double& { return m[p * (p - 1) / 2 + q - 1]; };
    el(1, 1) = 1.0, el(3, 3) = 1.2; // A1(1,1) vs A2(1,1)
    el(2, 1) = 0.3, el(4, 3) = 0.3;
    el(2, 2) = 2.0, el(4, 4) = 2.0;
    el(3, 1) = 0.1;                  // B(1,1) should be 0
    el(3, 2) = 0.2, el(4, 1) = -0.4; // B(1,2) = 0.2, B(2,1) = -0.4: not antisymmetric
    m[10] = 7.0, m[11] = 8.0, m[12] = 9.0;
    testing::internal::CaptureStdout();
    syredu(0, 2, lab, npart, nsao, m.data(), std::cout);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_THAT(out, testing::HasSubstr("Symm. of e-repr. not preserved in"));
    EXPECT_THAT(out, testing::HasSubstr("Antisymm. of e-repr. not preserved in"));
    EXPECT_NEAR(el(1, 1), 1.1, 1e-15);
    EXPECT_NEAR(el(3, 3), 1.1, 1e-15);
    EXPECT_EQ(el(3, 1), 0.0);
    EXPECT_NEAR(el(3, 2), 0.3, 1e-15);
    EXPECT_NEAR(el(4, 1), -0.3, 1e-15);
    EXPECT_EQ(m[10], 7.0);
    testing::internal::CaptureStdout();
    syredu(0, 2, lab, npart, nsao, m.data(), std::cout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    // wrtsao: a block of order 5 prints rows of 1 to 4 values on one line, the fifth on two
    std::vector<double> t(15, 0.5);
    const i64 n5 = 5;
    testing::internal::CaptureStdout();
    wrtsao(1, t.data(), {"a1  "}, &n5, 4, std::cout);
    const std::string w = testing::internal::GetCapturedStdout();
    EXPECT_THAT(
        w, testing::StartsWith(
               "          -------------\n            Fock  (SAO)\n          -------------\n irrep a1   :\n"));
    EXPECT_EQ(std::count(w.begin(), w.end(), '\n'), 4 + 6);
    EXPECT_THAT(w, testing::HasSubstr("0.500000000000D+00  "));
}

// Each block counts its own deviations (a difference of exactly 1.0e-9 does not count), while the printed
// maximum is the largest seen in the call so far; the last row of a block of odd order stays as it is.
TEST(Transfers, ComplexPairCountsPerBlockAndOddOrder) {
    const std::vector<std::string> lab{"e   ", "e   "};
    const i64 nsao[2] = {4, 3}, npart[2] = {1, 1};
    std::vector<double> m(16, 0.0);
    auto el = [&](i64 off, i64 p, i64 q) -> double& { return m[off + p * (p - 1) / 2 + q - 1]; };
    el(0, 1, 1) = 1.0, el(0, 3, 3) = 1.5; // deviation 0.5
    el(0, 4, 3) = 1.0e-9;                 // against 0: exactly the threshold
    el(10, 2, 2) = 0.2;                   // deviation 0.2 in the second block
    el(10, 2, 1) = 0.05;                  // B(1,1): |2 B| = 0.1
    el(10, 3, 1) = 7.0, el(10, 3, 2) = 8.0, el(10, 3, 3) = 9.0;
    std::ostringstream out;
    syredu(0, 2, lab, npart, nsao, m.data(), out);
    // the numbers that follow each text, in order
    auto after = [&](const std::string& text) {
        std::vector<double> v;
        const std::string s = out.str();
        for (std::size_t at = s.find(text); at != std::string::npos; at = s.find(text, at + 1)) {
            std::istringstream in(s.substr(at + text.size()));
            double x = 0;
            in >> x;
            v.push_back(x);
        }
        return v;
    };
    EXPECT_EQ(after("Symm. of e-repr. not preserved in"), (std::vector<double>{1, 1})) << out.str();
    const auto symm = after("Max deviation in the symm. blocks:");
    ASSERT_EQ(symm.size(), 2u);
    EXPECT_NEAR(symm[0], 0.5, 1e-12);
    EXPECT_NEAR(symm[1], 0.5, 1e-12);
    EXPECT_EQ(after("Antisymm. of e-repr. not preserved in"), (std::vector<double>{1})) << out.str();
    const auto anti = after("Max deviation in the antis. blocks:");
    ASSERT_EQ(anti.size(), 1u);
    EXPECT_NEAR(anti[0], 0.1, 1e-12);
    EXPECT_EQ(el(0, 1, 1), 1.25);
    EXPECT_EQ(el(0, 3, 3), 1.25);
    EXPECT_NEAR(el(10, 1, 1), 0.1, 1e-15);
    EXPECT_NEAR(el(10, 2, 2), 0.1, 1e-15);
    EXPECT_EQ(el(10, 2, 1), 0.0);
    EXPECT_EQ(el(10, 3, 1), 7.0);
    EXPECT_EQ(el(10, 3, 2), 8.0);
    EXPECT_EQ(el(10, 3, 3), 9.0);
}

} // namespace
} // namespace qx

namespace qx {
namespace {

// An Oh cluster with about 2400 spherical AOs: the AO orientation holds exactly the entries of the SAO
// rows, not a fixed number of slots per AO and operation (which would be about a gigabyte here).
TEST(Transfers, AoOrientationOfALargeOhCluster) {
    symtest::workdir w;
    symtest::molecule m;
    m.xyz = {0, 0, 0};
    m.charge = {16};
    m.label = {"s"};
    auto add = [&](double x, double y, double zc, double q, const char* lab) {
        m.xyz.insert(m.xyz.end(), {x, y, zc});
        m.charge.push_back(q);
        m.label.push_back(lab);
    };
    const double a = 3.0, b = 2.5;
    for (int c = 0; c < 3; ++c)
        for (double sgn : {1.0, -1.0}) {
            double p[3] = {0, 0, 0};
            p[c] = sgn * a;
            add(p[0], p[1], p[2], 9, "f");
        }
    for (double x : {b, -b})
        for (double y : {b, -b})
            for (double zc : {b, -b})
                add(x, y, zc, 1, "h");
    for (int c = 0; c < 3; ++c)
        for (double s1 : {1.0, -1.0})
            for (double s2 : {1.0, -1.0}) {
                double p[3] = {a, a, a};
                p[c] = 0;
                p[(c + 1) % 3] *= s1;
                p[(c + 2) % 3] *= s2;
                add(p[0], p[1], p[2], 8, "o");
            }
    std::vector<std::int64_t> shells;
    for (int k = 0; k < 10; ++k)
        shells.insert(shells.end(), {1, 2, 3});
    m.shells.assign(m.charge.size(), shells);
    symtest::setup s;
    symtest::run_setup(s, m, "oh");
    ASSERT_GT(s.nbf, 2000);
    EXPECT_EQ(s.sao.nsaotot, s.nbf);
    saoaotran ao;
    bool sel[10];
    std::fill(sel, sel + 10, true);
    getaosao(ao, s.sao.saocao, std::span<const bool>(sel, 10), 0, s.sao.nsaoir.data(), s.ncart, 10, s.group);
    EXPECT_EQ(ao.ntot, s.sao.saocao.ntot);
    EXPECT_LT(saoao_tran::sizeof_saoaotran(ao) * 8, 64LL << 20);
}

} // namespace
} // namespace qx

namespace qx {
namespace {

TEST(Transfers, ShellPairBlockedLayout) {
    symtest::workdir w;
    const symtest::molecule m = symtest::water_xz(false); // shells O 1s, O 2s, O 2p, H1 1s, H2 1s
    symtest::setup s;
    symtest::run_setup(s, m, "c2v");
    const auto f = functions(m);
    const i64 n = static_cast<i64>(f.size()), ns = s.shells.nshell;
    std::vector<double> S(n * n);
    for (i64 i = 0; i < n; ++i)
        for (i64 j = 0; j < n; ++j)
            S[j * n + i] = overlap(f[i], f[j]);
    std::vector<i64> size, first, shellof;
    for (i64 k = 0; k < ns; ++k) {
        size.push_back(s.shells.ncart[k]);
        first.push_back(s.shells.icart[k]);
        for (i64 q = 0; q < size.back(); ++q)
            shellof.push_back(k + 1);
    }
    auto build = [&](i64 skip_pair, std::vector<double>& ao, std::vector<i64>& blockoff) {
        ao.clear();
        blockoff.assign(ns * (ns + 1) / 2, -1);
        for (i64 a = 1; a <= ns; ++a)
            for (i64 b = 1; b <= a; ++b) {
                const i64 pr = a * (a - 1) / 2 + b;
                if (pr == skip_pair) continue;
                blockoff[pr - 1] = static_cast<i64>(ao.size());
                for (i64 mm = 0; mm < size[a - 1]; ++mm)
                    for (i64 nn = 0; nn < (a == b ? mm + 1 : size[b - 1]); ++nn)
                        ao.push_back(S[(first[b - 1] + nn - 1) * n + first[a - 1] + mm - 1]);
            }
    };
    std::vector<i64> tri(std::max<i64>(ns, 3));
    for (i64 k = 1; k <= static_cast<i64>(tri.size()); ++k)
        tri[k - 1] = k * (k - 1) / 2;
    std::vector<i64> npart(s.group.irdim);
    auto blocked = [&](i64 skip) {
        std::vector<double> ao;
        std::vector<i64> boff;
        build(skip, ao, boff);
        std::vector<double> sao(s.sao.nsaotri, 0.0);
        ao_blocks blk{shellof.data(), first.data(), boff.data()};
        symcar(ao.data(), sao.data(), s.sao.saocao, s.group.irlab, npart.data(), s.sao.nsaoir.data(),
               tri.data(), 1.0, 1, s.group.nsym, n, 1, ns, size.data(), blk, 0, 2, 1.0, s.group, std::cout);
        return sao;
    };
    auto standard = [&](bool drop_hh) {
        std::vector<double> packed;
        for (i64 i = 1; i <= n; ++i)
            for (i64 j = 1; j <= i; ++j)
                packed.push_back(drop_hh && i == 7 && j == 6 ? 0.0 : S[(j - 1) * n + i - 1]);
        const auto rowoff = std_rowoff(n);
        std::vector<double> sao(s.sao.nsaotri, 0.0);
        symcar(packed.data(), sao.data(), s.sao.saocao, s.group.irlab, npart.data(), s.sao.nsaoir.data(),
               rowoff.data(), 1.0, 0, s.group.nsym, n, 0, ns, size.data(), {}, 0, 2, 1.0, s.group, std::cout);
        return sao;
    };
    const auto b0 = blocked(0), s0 = standard(false);
    for (std::size_t i = 0; i < b0.size(); ++i)
        EXPECT_NEAR(b0[i], s0[i], 1e-14);
    // the H1-H2 block (shells 5 and 4) missing: its contributions are missing
    const auto b1 = blocked(5 * 4 / 2 + 4), s1 = standard(true);
    for (std::size_t i = 0; i < b1.size(); ++i)
        EXPECT_NEAR(b1[i], s1[i], 1e-14);
    EXPECT_GT(std::abs(b1[9] - b0[9]), 1e-6); // a1 element (4,4): the hydrogen combination
}

} // namespace
} // namespace qx

namespace qx {
namespace {

// In c3 the two components of e share one block; an invariant AO matrix (the overlap) gives that block
// the form [[A, -B], [B, A]] without any repair, and the blocks keep the AO spectrum.
TEST(Transfers, ComplexPairBlockOfAnInvariantMatrix) {
    symtest::workdir w;
    symtest::molecule m = symtest::ammonia();
    m.shells = {{1, 1, 1, 2, 2}, {1, 1, 2}, {1, 1, 2}, {1, 1, 2}};
    symtest::setup s;
    symtest::run_setup(s, m, "c3");
    ASSERT_EQ(s.group.iepair, -1);
    const auto f = functions(m);
    const i64 n = static_cast<i64>(f.size());
    std::vector<double> S(n * n), packed;
    for (i64 i = 0; i < n; ++i)
        for (i64 j = 0; j < n; ++j)
            S[j * n + i] = overlap(f[i], f[j]);
    for (i64 i = 1; i <= n; ++i)
        for (i64 j = 1; j <= i; ++j)
            packed.push_back(S[(j - 1) * n + i - 1]);
    const auto rowoff = std_rowoff(n);
    std::vector<i64> npart(s.group.irdim), size;
    for (i64 k = 0; k < s.shells.nshell; ++k)
        size.push_back(s.shells.ncart[k]);
    std::vector<double> sao(s.sao.nsaotri, 0.0);
    testing::internal::CaptureStdout();
    symcar(packed.data(), sao.data(), s.sao.saocao, s.group.irlab, npart.data(), s.sao.nsaoir.data(),
           rowoff.data(), 1.0, 0, s.group.nsym, n, 0, s.shells.nshell, size.data(), {}, 0, 2, 1.0, s.group,
           std::cout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    std::vector<double> all;
    i64 off = 0;
    for (i64 g = 0; g < s.group.nsym; ++g) {
        const i64 k = s.sao.nsaoir[g];
        std::vector<double> blk(k * k);
        for (i64 p = 1; p <= k; ++p)
            for (i64 q = 1; q <= p; ++q)
                blk[(q - 1) * k + p - 1] = blk[(p - 1) * k + q - 1] = sao[off + p * (p - 1) / 2 + q - 1];
        for (double e : eigenvalues(blk, k))
            all.push_back(e);
        off += k * (k + 1) / 2;
    }
    std::sort(all.begin(), all.end());
    const auto ref = eigenvalues(S, n);
    ASSERT_EQ(all.size(), ref.size());
    for (std::size_t i = 0; i < ref.size(); ++i)
        EXPECT_NEAR(all[i], ref[i], 1e-10);
}

} // namespace
} // namespace qx

namespace qx {
namespace {

// One AO in three SAOs of one irrep with coefficients 1, -1, 1 and a density of ones: the half-transformed
// row passes through 0.0 (1 - 1) before it ends at 1, and the AO matrix is (1 - 1 + 1)^2 = 1.
TEST(Transfers, HalfTransformedRowThatPassesThroughZero) {
    saoaotran t;
    saoao_tran::allocate_saoaotran(3, 3, t);
    for (i64 r = 1; r <= 3; ++r) {
        t.nent(r) = 1;
        t.ient[static_cast<std::size_t>(r - 1)] = 1;
    }
    t.coef = {1.0, -1.0, 1.0};
    saoao_tran::saoaotran_offsets(t);
    const std::vector<std::string> lab{"a   "};
    const i64 rowoff[2] = {0, 1}, size[1] = {1}, nsao = 3, one = 1;
    std::vector<double> P(6, 1.0);
    double ao[1] = {-7.0};
    densao(P.data(), ao, t, &nsao, lab, &one, rowoff, size, 1, 1, 1, 1, 1, 1.0, std::cout);
    EXPECT_EQ(ao[0], 1.0);
}

// Three SAO rows: irrep 1 (one-dimensional) has SAO 1 on AO 1; irrep 2 (two partners, one SAO each) has
// partner 1 on AOs 2 and 3 and partner 2 on AO 2. A left-out irrep 1 must not shift where irrep 2 is found;
// with complex pairs both partners of irrep 2 make one block of two SAOs under tag 1.
TEST(Transfers, AoOrientationLeavesOutUnselectedIrrepsAndJoinsComplexPairs) {
    saoaotran sao;
    saoao_tran::allocate_saoaotran(4, 3, sao);
    sao.nent(1) = 1;
    sao.nent(2) = 2;
    sao.nent(3) = 1;
    saoao_tran::saoaotran_offsets(sao);
    sao.ient = {1, 2, 3, 2};
    sao.coef = {1.0, 0.5, 0.25, 0.75};
    point_group g;
    g.nsym = 2;
    g.ntrans = 4;
    g.irdim = {1, 2};
    g.ircdim = {1, 1};
    g.irdeg = {1, 2};
    const i64 nsao[2] = {1, 1};
    struct entry {
        i64 ao, s, tag, irrep;
        double c;
        bool operator==(const entry&) const = default;
    };
    auto entries = [](const saoaotran& t) {
        std::vector<entry> e;
        for (i64 a = 1; a <= t.nrow; ++a)
            for (i64 l = t.ioff[a - 1]; l < t.ioff[a - 1] + t.nent(a); ++l)
                e.push_back({a, t.ient[l], t.ipart[l], t.iirr[l], t.coef[l]});
        return e;
    };
    struct item {
        bool sel1;
        i64 iepair, iopte;
        std::vector<entry> want;
        std::vector<i64> irrcnt, irrtab;
    } const items[] = {
        {true,
         0,
         0,
         {{1, 1, 1, 1, 1.0}, {2, 1, 1, 2, 0.5}, {2, 1, 2, 2, 0.75}, {3, 1, 1, 2, 0.25}},
         {1, 1},
         {1, 2}},
        {false, 0, 0, {{2, 1, 1, 2, 0.5}, {2, 1, 2, 2, 0.75}, {3, 1, 1, 2, 0.25}}, {0, 1}, {1, 2}},
        {false, -1, 0, {{2, 1, 1, 2, 0.5}, {2, 2, 1, 2, 0.75}, {3, 1, 1, 2, 0.25}}, {0, 1}, {1, 2}},
        // one partner per irrep: only the first partner's row is read
        {true, -1, 1, {{1, 1, 1, 1, 1.0}, {2, 1, 1, 2, 0.5}, {3, 1, 1, 2, 0.25}}, {1, 1}, {1, 1}},
    };
    for (const auto& it : items) {
        SCOPED_TRACE(std::to_string(it.sel1) + " " + std::to_string(it.iepair) + " " +
                     std::to_string(it.iopte));
        g.iepair = it.iepair;
        const bool sel[2] = {it.sel1, true};
        saoaotran ao;
        getaosao(ao, sao, std::span<const bool>(sel, 2), it.iopte, nsao, 3, 10, g);
        EXPECT_EQ(ao.nrow, 3);
        EXPECT_EQ(ao.ntot, static_cast<i64>(it.want.size()));
        EXPECT_EQ(ao.nent(0), 0);
        EXPECT_TRUE(entries(ao) == it.want);
        EXPECT_EQ(ao.irrcnt, it.irrcnt);
        EXPECT_EQ(ao.irrtab, it.irrtab);
    }
}

// Two AOs of one irrep block of two SAOs (AO 1 in SAOs 1 and 2, AO 2 in SAO 2), hand-summed: the ordered
// pairs (2, 1) and (1, 2) of an antisymmetric operator with the per-irrep divisor, and the diagonal AO
// pair, whose entry pairs count once and whose diagonal SAO element is not doubled.
// The record itself: the zero-based form has a row 0 that stays empty, the per-irrep tables exist only when
// their count is given (and only then enter the size), and the offsets turn an upper bound of entries into
// the true total, an empty row sharing the offset of the next.
TEST(Transfers, RecordAllocationOffsetsAndSize) {
    saoaotran t;
    const i64 tab[] = {1, 2}, cnt[] = {3, 4};
    saoao_tran::allocate_saoaotran(10, 3, t, true, 2, tab, cnt);
    EXPECT_EQ(t.nent(0), 0);
    EXPECT_EQ(t.irrtab, (std::vector<i64>{1, 2}));
    EXPECT_EQ(t.irrcnt, (std::vector<i64>{3, 4}));
    // 2 + nent (4) + ioff (3) + four entry arrays (10 each) + the two tables (2 each)
    EXPECT_EQ(saoao_tran::sizeof_saoaotran(t), 2 + 4 + 3 + 40 + 4);

    saoao_tran::allocate_saoaotran(10, 3, t);
    EXPECT_TRUE(t.irrtab.empty() && t.irrcnt.empty());
    EXPECT_EQ(saoao_tran::sizeof_saoaotran(t), 2 + 3 + 3 + 40);
    t.nent(1) = 2;
    t.nent(2) = 0;
    t.nent(3) = 5;
    saoao_tran::saoaotran_offsets(t);
    EXPECT_EQ(t.ntot, 7);
    EXPECT_EQ(t.ioff, (std::vector<i64>{0, 2, 2}));

    saoao_tran::deallocate_saoaotran(t);
    EXPECT_EQ(t.ntot, 7);
    EXPECT_EQ(t.nrow, 3);
    EXPECT_EQ(saoao_tran::sizeof_saoaotran(t), 2);
}

TEST(Transfers, SaoijshPairsTheEntriesOfTwoAos) {
    saoaotran ao;
    saoao_tran::allocate_saoaotran(3, 2, ao, true, 1);
    ao.nent(1) = 2;
    ao.nent(2) = 1;
    ao.ioff = {0, 2};
    ao.ient = {1, 2, 2};
    ao.ipart = {1, 1, 1};
    ao.iirr = {1, 1, 1};
    ao.coef = {1.0, 0.5, 2.0};
    const i64 irroff[1] = {5}, divisor[1] = {2};
    struct item {
        i64 i, k;
        bool triangle;
        double v;
        std::array<double, 3> want; // packed (1,1), (2,1), (2,2) of the block
    } const items[] = {
        {2, 1, false, 3.0, {0.0, 3.0, 3.0}},  // 2*3/2 = 3 into (2,1); 0.5*3*2 into (2,2)
        {1, 2, false, 3.0, {0.0, -3.0, 3.0}}, // the transposed position takes the sign of the operator
        {1, 1, true, 4.0, {2.0, 1.0, 0.5}},
    };
    for (const auto& it : items) {
        SCOPED_TRACE(it.i * 10 + it.k);
        std::vector<double> sao(8, 0.0);
        const double blk[1] = {it.v};
        saoijsh(sao.data(), irroff, blk, ao, 1, -1.0, it.i, it.i, it.k, it.k, it.triangle, 1.0, 1, divisor);
        EXPECT_EQ((std::vector<double>(sao.begin(), sao.begin() + 5)), std::vector<double>(5, 0.0));
        EXPECT_EQ(sao[5], it.want[0]);
        EXPECT_EQ(sao[6], it.want[1]);
        EXPECT_EQ(sao[7], it.want[2]);
    }
}

TEST(Transfers, InconsistentRecordsStop) {
    saoaotran t;
    saoao_tran::allocate_saoaotran(2, 2, t);
    t.nent(1) = 1;
    t.nent(2) = 1;
    t.ient[0] = 1;
    t.ient[1] = 5; // beyond an AO dimension of 3
    t.coef[0] = t.coef[1] = 1.0;
    saoao_tran::saoaotran_offsets(t);
    const std::vector<std::string> lab{"a   "};
    const i64 rowoff[4] = {0, 1, 3, 6}, size[1] = {3};
    std::vector<double> P(3, 1.0), ao(6);
    const i64 two = 2, three = 3, one = 1;
    testing::internal::CaptureStdout();
    EXPECT_THROW(densao(P.data(), ao.data(), t, &two, lab, &one, rowoff, size, 1, 3, 6, 1, 1, 1.0, std::cout),
                 fatal);
    EXPECT_THROW(
        densao(P.data(), ao.data(), t, &three, lab, &one, rowoff, size, 1, 3, 6, 1, 1, 1.0, std::cout),
        fatal);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_THAT(out, testing::HasSubstr("densao: function index of a SAO entry beyond the AO dimension"));
    EXPECT_THAT(out, testing::HasSubstr("densao: more SAO rows than the transformation record holds"));
    saoaotran ao_t;
    saoao_tran::allocate_saoaotran(0, 3, ao_t, true, 1);
    const double blk[1] = {1.0};
    double sao[1] = {0.0};
    const i64 irroff[1] = {0};
    testing::internal::CaptureStdout();
    EXPECT_THROW(saoijsh(sao, irroff, blk, ao_t, 0, 1.0, 4, 4, 1, 1, false, 1.0, 1, nullptr), fatal);
    testing::internal::GetCapturedStdout();
}

} // namespace
} // namespace qx

namespace qx {
namespace {

// Two irreps over two AOs: irrep 1 has no rows (npart 0) but keeps its triangle in sao; irrep 2 holds one
// SAO in two partner copies, the first on AO 1, the second on AO 2.
struct two_partner_record {
    saoaotran t;
    const std::vector<std::string> lab{"a   ", "b   "};
    const i64 nsao[2] = {1, 1}, npart[2] = {0, 2}, rowoff[3] = {0, 1, 3}, size[2] = {1, 1};
    two_partner_record() {
        saoao_tran::allocate_saoaotran(2, 2, t);
        for (i64 r = 1; r <= 2; ++r) {
            t.nent(r) = 1;
            t.ient[static_cast<std::size_t>(r - 1)] = r;
            t.coef[static_cast<std::size_t>(r - 1)] = 1.0;
        }
        saoao_tran::saoaotran_offsets(t);
    }
    std::vector<double> symcar_of(std::vector<double> ao, i64 mode, std::vector<double> sao, i64 iprint = 0,
                                  std::ostream& out = std::cout) {
        symcar(ao.data(), sao.data(), t, lab, npart, nsao, rowoff, 1.0, mode, 2, 2, 0, 2, size, {}, iprint, 4,
               1.0, symtest::make_group("c1"), out);
        return sao;
    }
};

TEST(Transfers, SymcarPartnerCopiesAndAccumulation) {
    two_partner_record r;
    const std::vector<double> ao{2.0, 5.0, 4.0}; // (1,1) (2,1) (2,2)
    // mode 0 reads the first copy only, mode 1 averages both; the empty irrep's element is left alone and
    // the result is added to what sao holds
    EXPECT_EQ(r.symcar_of(ao, 0, {7.0, 0.0}), (std::vector<double>{7.0, 2.0}));
    EXPECT_EQ(r.symcar_of(ao, 1, {7.0, 0.0}), (std::vector<double>{7.0, 3.0}));
    EXPECT_EQ(r.symcar_of(ao, 1, r.symcar_of(ao, 1, {0.0, 0.0})), (std::vector<double>{0.0, 6.0}));
    // densao of the same record: only the rows of irrep 2 count, each copy once
    std::vector<double> P{9.0, 1.5}, out(3, -1.0);
    densao(P.data(), out.data(), r.t, r.nsao, r.lab, r.npart, r.rowoff, r.size, 2, 2, 3, 2, 1, 2.0,
           std::cout);
    EXPECT_EQ(out, (std::vector<double>{3.0, 0.0, 3.0}));
}

TEST(Transfers, SymcarSignOfAnAntisymmetricMatrix) {
    // SAO 1 is AO 2, SAO 2 is AO 1; A(2,1) = 3, A(1,2) = -3, stored as its lower triangle
    saoaotran t;
    saoao_tran::allocate_saoaotran(2, 2, t);
    t.nent(1) = t.nent(2) = 1;
    t.ient = {2, 1};
    t.coef = {1.0, 1.0};
    saoao_tran::saoaotran_offsets(t);
    const std::vector<std::string> lab{"a   "};
    const i64 nsao = 2, npart = 1, rowoff[3] = {0, 1, 3}, size[2] = {1, 1};
    for (double sign : {1.0, -1.0}) {
        std::vector<double> ao{0.0, 3.0, 0.0}, sao(3, 0.0);
        symcar(ao.data(), sao.data(), t, lab, &npart, &nsao, rowoff, 1.0, 0, 1, 2, 0, 2, size, {}, 0, 4, sign,
               symtest::make_group("c1"), std::cout);
        // element (2, 1) = <AO 1|A|AO 2>: the upper-triangle element, -3 for the antisymmetric matrix
        EXPECT_EQ(sao, (std::vector<double>{0.0, 3.0 * sign, 0.0})) << sign;
    }
}

TEST(Transfers, SymcarPrintLevels) {
    two_partner_record r;
    const std::vector<double> ao{2.0, 5.0, 4.0};
    std::ostringstream quiet, one, two;
    r.symcar_of(ao, 1, {0.0, 0.0}, 0, quiet);
    r.symcar_of(ao, 1, {0.0, 0.0}, 1, one);
    r.symcar_of(ao, 1, {0.0, 0.0}, 2, two);
    EXPECT_EQ(quiet.str(), "");
    EXPECT_THAT(one.str(), testing::HasSubstr("  Fock  (SAO)"));
    EXPECT_THAT(one.str(), testing::Not(testing::HasSubstr("isym=")));
    EXPECT_THAT(two.str(), testing::HasSubstr("isym="));
    EXPECT_THAT(two.str(), testing::HasSubstr("fac="));
    // without complex pairs there is no symmetrisation to announce
    EXPECT_THAT(two.str(), testing::Not(testing::HasSubstr("syredu")));
}

// One SAO that is AO 1 with coefficient 1.
saoaotran one_sao_on_one_ao() {
    saoaotran t;
    saoao_tran::allocate_saoaotran(1, 1, t);
    t.nent(1) = 1;
    t.ient[0] = 1;
    t.coef[0] = 1.0;
    saoao_tran::saoaotran_offsets(t);
    return t;
}

TEST(Transfers, DensaoShellsBeyondTheFunctionsStop) {
    const saoaotran t = one_sao_on_one_ao();
    const std::vector<std::string> lab{"a   "};
    const i64 nsao = 1, npart = 1, rowoff[2] = {0, 1}, size[1] = {2};
    double P[1] = {1.0}, ao[1] = {0.0};
    testing::internal::CaptureStdout();
    EXPECT_THROW(densao(P, ao, t, &nsao, lab, &npart, rowoff, size, 1, 1, 1, 1, 2, 1.0, std::cout), fatal);
    EXPECT_THAT(testing::internal::GetCapturedStdout(), testing::HasSubstr("ibf out of range in densao"));
}

} // namespace
} // namespace qx

namespace qx {
namespace {

TEST(Transfers, ShortAoArrayAndBlockedFoldStop) {
    const saoaotran t = one_sao_on_one_ao();
    const std::vector<std::string> lab{"a   "};
    const i64 nsao = 1, npart = 1, rowoff[2] = {0, 1}, size[1] = {1};
    double P[1] = {1.0}, ao[1] = {-1.0}, sao[1] = {0.0};
    testing::internal::CaptureStdout();
    // the row-offset table asks for one element, the caller's array holds none
    EXPECT_THROW(densao(P, ao, t, &nsao, lab, &npart, rowoff, size, 1, 1, 0, 1, 1, 1.0, std::cout), fatal);
    EXPECT_EQ(ao[0], -1.0);
    // folding the shell squares has no meaning for the shell-pair-blocked layout
    EXPECT_THROW(symcar(ao, sao, t, lab, &npart, &nsao, rowoff, 1.0, 2, 1, 1, 1, 1, size, {}, 0, 2, 1.0,
                        symtest::make_group("c1"), std::cout),
                 fatal);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_THAT(out, testing::HasSubstr("ncart to small in densao"));
    EXPECT_THAT(out, testing::HasSubstr(" symcar finds incompatible options "));
}

} // namespace
} // namespace qx

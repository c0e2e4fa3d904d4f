// Derivative bounds of the driver on water: the numerical first-derivative estimates against the
// analytic derivative diagonals, the exponent arrays handed back unchanged, and the basis-set group
// computed whenever it is returned.
#include <gtest/gtest.h>

#include "../eri/eri_test_support.hpp"
#include "intlib/deriv_estimates.hpp"
#include "reference.hpp"

#include <cmath>
#include <cstring>
#include <string>

namespace {

using i64 = std::int64_t;

using result = screen_ref::bound_run;

result run(const qx::basis_view& b, const qx::vcontrol& kw, i64 ider1, i64 iderb, i64 ider2,
           bool select = false) {
    qx::bound_args a;
    a.basis = &b;
    a.kw = &kw;
    a.ider1 = ider1;
    a.iderb = iderb;
    a.ider2 = ider2;
    testing::internal::CaptureStdout();
    const result r = screen_ref::run_bound(a, select, 2.0);
    testing::internal::GetCapturedStdout();
    return r;
}

qx::vcontrol keywords(double delta) {
    qx::vcontrol k;
    qx::virtualcontrol::init_vcontrol(k);
    k.delta.value = delta;
    k.delta.isread = true;
    return k;
}

TEST(DerivativeBounds, CentralDifferencesAgreeWithAnalyticDerivativeDiagonals) {
    const auto shells = screen_ref::water_ccpvdz();
    for (const bool spherical : {false, true}) {
        const auto b = screen_ref::bound_input(shells, spherical);
        const auto kw = keywords(2e-5);
        const result num = run(b, kw, 1, 0, 0);
        const result ana = run(b, kw, 0, 0, 1);
        for (std::size_t p = 0; p < num.dx.size(); ++p) {
            EXPECT_NEAR(num.fx[p], ana.fx[p], 1e-6 * ana.fx[p]) << p;
            EXPECT_NEAR(num.dx[p], ana.dx[p], 1e-6 * ana.dx[p]) << p;
        }
        EXPECT_NEAR(num.d1max, ana.d1max, 1e-6 * ana.d1max);
        EXPECT_GT(ana.d2max, 0.0);
        // Plain form whenever a derivative group is requested.
        EXPECT_NEAR(num.ax[0], std::exp(run(b, kw, 0, 0, 0).ax[0]), 1e-12 * num.ax[0]);
    }
}

TEST(DerivativeBounds, BasisSetGroupIsComputedAlongsideSecondDerivatives) {
    const auto b = screen_ref::bound_input(screen_ref::water_ccpvdz());
    const auto kw = keywords(5e-4);
    const result both = run(b, kw, 0, 1, 1, true);
    const result alone = run(b, kw, 0, 1, 0, true);
    for (std::size_t p = 0; p < both.bx.size(); ++p) {
        EXPECT_EQ(both.bx[p], alone.bx[p]) << p;
        EXPECT_EQ(both.gx[p], alone.gx[p]) << p;
        EXPECT_GT(both.bx[p], 0.0);
    }
    EXPECT_EQ(both.dbmax, alone.dbmax);
}

TEST(DerivativeBounds, ExponentSweepsHandTheCallersArraysBackUnchanged) {
    // Exponents that a scale factor and its division would not give back bit for bit.
    std::vector<double> ea = {0.1 + 1e-16 * 3, 0.7000000000000001, 3.3}, eb = {0.123456789012345, 1.9};
    std::vector<double> ca = {0.3, 0.5, 0.2}, cb = {0.6, 0.4};
    const auto ea0 = ea, eb0 = eb, ca0 = ca, cb0 = cb;
    std::vector<double> ka = ea, kb = eb, kca = ca, kcb = cb;
    qx::pair_copy bra, ket;
    bra.expa = ea.data();
    bra.expb = eb.data();
    bra.coefa = ca.data();
    bra.coefb = cb.data();
    ket.expa = ka.data();
    ket.expb = kb.data();
    ket.coefa = kca.data();
    ket.coefb = kcb.data();
    bra.npa = ket.npa = 3;
    bra.npb = ket.npb = 2;
    bra.b[2] = ket.b[2] = 1.2;
    bra.dist2 = ket.dist2 = 1.44;
    auto tab = std::make_unique<qx::reduction_table>();
    const bool sel[3] = {true, true, true};
    const double primfac[6] = {0, 1, 2, 3, 4, 5};
    std::vector<double> x(9), w(3), out(3), pd(9);
    qx::shrnk1_args s;
    s.ishell = 1;
    s.jshell = 2;
    s.li1 = 2;
    s.lj1 = 1;
    s.nci = s.nsi = 3;
    s.offi = 0;
    s.offj = 3;
    s.nvals = 3;
    s.lcentre = s.lexp = true;
    s.r = 1.2;
    s.delta = 1e-3;
    s.h = 5e-4;
    s.selexp = s.selprim = s.selval = sel;
    s.primfac = primfac;
    s.pd = pd.data();
    s.x = x.data();
    s.nx = 9;
    s.w = w.data();
    s.out = out.data();
    s.bra = &bra;
    s.ket = &ket;
    s.tab = tab.get();
    qx::lcginfo lcg;
    s.lcg = &lcg;
    double dc = 0, c1 = 0, c2 = 0, de = 0, e1 = 0, e2 = 0;
    qx::shrnk1(s, dc, c1, c2, de, e1, e2);
    EXPECT_EQ(bra.expa, ea.data());
    EXPECT_EQ(ket.expb, kb.data());
    EXPECT_EQ(bra.npa, 3);
    EXPECT_EQ(ket.npb, 2);
    for (auto [now, before] :
         {std::pair{&ea, &ea0}, {&eb, &eb0}, {&ca, &ca0}, {&cb, &cb0}, {&ka, &ea0}, {&kb, &eb0}})
        EXPECT_EQ(std::memcmp(now->data(), before->data(), now->size() * sizeof(double)), 0);
    EXPECT_GT(c1, 0.0);
    EXPECT_GT(e1, 0.0);
    EXPECT_GE(de, e1);
    EXPECT_GE(dc, c1);
}

} // namespace

namespace {

TEST(DerivativeBounds, PairsWithoutAnyValueReturnTheStartValues) {
    screen_ref::start();
    std::vector<screen_ref::shell_on_atom> v;
    for (double c : {0.0, 0.0}) {
        libint2::Shell s{{0.9}, {{1, false, {1.0}}}, {{0, 0, 0}}};
        s.contr[0].coeff[0] = c;
        v.push_back({s, 1});
    }
    const auto b = screen_ref::bound_input(v);
    const result r = run(b, keywords(5e-4), 0, 0, 1);
    const double b0 = 1.4916681462400413e-154;
    for (const auto* a : {&r.dx, &r.fx, &r.hx, &r.zx, &r.tx})
        for (double x : *a)
            EXPECT_EQ(x, b0);
    EXPECT_EQ(r.d1max, b0);
    EXPECT_EQ(r.d2max, b0);
    EXPECT_EQ(r.ax[0], b0);
}

} // namespace

namespace {

// Both copies of a pair of two one-primitive shells, each copy over arrays of its own (the estimates
// rescale them in turn).
struct one_primitive_pair {
    std::vector<double> ea, eb, ca, cb, ka, kb, kca, kcb;
    qx::pair_copy bra, ket;
    one_primitive_pair(double a, double b, double c, double d)
        : ea{a}, eb{b}, ca{c}, cb{d}, ka{a}, kb{b}, kca{c}, kcb{d} {
        bra.expa = ea.data();
        bra.expb = eb.data();
        bra.coefa = ca.data();
        bra.coefb = cb.data();
        ket.expa = ka.data();
        ket.expb = kb.data();
        ket.coefa = kca.data();
        ket.coefb = kcb.data();
        bra.npa = bra.npb = ket.npa = ket.npb = 1;
    }
};

// The shell-exponent estimate of one s primitive with itself on one centre. With the second copy's
// exponent of the same shell scaled apart from the first one's, the diagonal is the one-centre repulsion
// of two s distributions of exponents p1 = a1 + b and p2 = a2 + b (over 2 pi^(5/2)),
// c^4 / (p1 p2 sqrt(p1 + p2)); the estimate is the root of its mixed central difference over 2h. A pair
// of one shell with itself counts that estimate twice and skips the sweep of its second function;
// two distinct shells of the same data give the same estimate for either function.
TEST(DerivativeBounds, IdenticalShellsDoubleTheShellExponentEstimate) {
    const double alpha = 0.8, c = 0.7, h = 1e-3;
    auto v = [&](long double a1, long double a2) {
        const long double p1 = a1 + alpha, p2 = a2 + alpha;
        return (long double)c * c * c * c / (p1 * p2 * std::sqrt(p1 + p2));
    };
    const long double up = alpha * (1.0L + h), dn = alpha * (1.0L - h);
    const double expected = double(std::sqrt(v(up, up) + v(dn, dn) - v(up, dn) - v(dn, up)) / (2.0L * h));
    for (const bool same : {true, false}) {
        one_primitive_pair pr(alpha, alpha, c, c);
        qx::pair_copy &bra = pr.bra, &ket = pr.ket;
        auto tab = std::make_unique<qx::reduction_table>();
        const bool selexp[3] = {false, true, true}, off[3] = {false, false, false};
        std::vector<double> x(1), w(1), out(1), pd(1);
        qx::lcginfo lcg;
        qx::shrnk1_args s;
        s.ishell = 1;
        s.jshell = same ? 1 : 2;
        s.sameatom = true;
        s.sameshell = same;
        s.lexp = true;
        s.h = h;
        s.selexp = selexp;
        s.selprim = s.selval = off;
        s.pd = pd.data();
        s.x = x.data();
        s.nx = 1;
        s.w = w.data();
        s.out = out.data();
        s.bra = &bra;
        s.ket = &ket;
        s.tab = tab.get();
        s.lcg = &lcg;
        double dc = 0, c1 = 0, c2 = 0, de = 0, e1 = 0, e2 = 0;
        qx::shrnk1(s, dc, c1, c2, de, e1, e2);
        EXPECT_NEAR(e2, expected, 1e-6 * expected) << same;
        EXPECT_NEAR(e1, same ? 2.0 * expected : expected, 1e-6 * expected) << same;
        EXPECT_EQ(de, e1) << same;
        EXPECT_EQ(c1, s.m0) << "no centre group asked for";
    }
}

// The distance r12 is a conditionally negative kernel: the diagonal of a chargeless difference of
// distributions is negative. A displacement across the pair axis leaves the overlap of the pair unchanged
// to first order, so its mixed second difference is negative and is turned positive before the root; the
// Coulomb kernel needs no turn. Along the axis the overlap changes, the r12 difference comes out positive
// and that estimate is 0 with its warning line.
TEST(DerivativeBounds, DistanceOperatorTurnsTheSignOfItsSecondDifferences) {
    struct kind {
        std::int64_t intyp;
        const char* corfacn;
    };
    for (const kind k : {kind{0, "xxx"}, kind{1, "R12"}}) {
        one_primitive_pair pr(0.9, 0.6, 0.7, 0.5);
        qx::pair_copy &bra = pr.bra, &ket = pr.ket;
        bra.b[2] = ket.b[2] = 1.1;
        bra.dist2 = ket.dist2 = 1.21;
        auto tab = std::make_unique<qx::reduction_table>();
        const bool off[3] = {false, false, false};
        std::vector<double> x(1), w(1), out(1), pd(1);
        qx::lcginfo lcg;
        lcg.corfacn = k.corfacn;
        qx::shrnk1_args s;
        s.ishell = 1;
        s.jshell = 2;
        s.lcentre = true;
        s.r = 1.1;
        s.delta = 1e-3;
        s.selexp = s.selprim = s.selval = off;
        s.pd = pd.data();
        s.x = x.data();
        s.nx = 1;
        s.w = w.data();
        s.out = out.data();
        s.bra = &bra;
        s.ket = &ket;
        s.tab = tab.get();
        s.intyp = k.intyp;
        s.lcg = &lcg;
        double dc = 0, c1 = 0, c2 = 0, de = 0, e1 = 0, e2 = 0;
        testing::internal::CaptureStdout();
        qx::shrnk1(s, dc, c1, c2, de, e1, e2);
        const std::string printed = testing::internal::GetCapturedStdout();
        for (const char* across : {"didx ", "djdx "})
            EXPECT_EQ(printed.find(across), std::string::npos) << k.corfacn << ": " << printed;
        for (const char* along : {"didz ", "djdz "})
            EXPECT_EQ(printed.find(along) != std::string::npos, k.intyp == 1) << k.corfacn << ": " << printed;
        EXPECT_GT(c1, 1e-6) << k.corfacn;
        EXPECT_EQ(c2, c1) << k.corfacn << ": two centres, the bound is the largest single estimate";
    }
}

} // namespace

namespace {

// The second-derivative estimates of one s primitive (exponent a) with itself on one centre, against the
// one-centre repulsion integrals of the differentiated charge distributions (the long-double Obara-Saika
// reference of the engine tests; the driver's estimates are of the full integrals, like its value bounds).
// With G = exp(-2a r^2):
// d/dA_x of a function is 2a x times it, so the first-derivative estimate is 2a sqrt((xG|xG)); both
// derivatives on the first function give (4a^2 x^2 - 2a) G, one on each function 4a^2 x^2 G, mixed
// directions 4a^2 xz G. On one centre the bounds add the pairs: 2 didx for the first derivatives, and for
// the second the largest of 2 ixix + 2 ixjx and the four mixed estimates of xy or xz.
TEST(DerivativeBounds, SecondDerivativesOfAOneCentrePairAgainstItsDistributions) {
    const double alpha = 0.8;
    screen_ref::start();
    libint2::Shell ls{{alpha}, {{0, false, {1.0}}}, {{0, 0, 0}}};
    ls.contr[0].coeff[0] = 1.0;
    const auto b = screen_ref::bound_input({{ls, 1}});
    const result r = run(b, keywords(5e-4), 0, 0, 1);

    auto sh = [&](int l) {
        eri_test::shell x;
        x.l = l;
        x.exps = {alpha};
        x.coefs = {1.0};
        return x;
    };
    const eri_test::shell s0 = sh(0), p1 = sh(1), d2 = sh(2);
    // d components xx, yy, zz, xy, xz, yz; out(nd, nc, nb, na) with one s function on b and d
    const auto dd = eri_test::reference_block(d2, s0, d2, s0), ds = eri_test::reference_block(d2, s0, s0, s0);
    const long double DD = dd[0], QQ = dd[4 * 6 + 4], DS = ds[0];
    const long double SS = eri_test::reference_block(s0, s0, s0, s0)[0];
    const long double PP = eri_test::reference_block(p1, s0, p1, s0)[0];
    const long double a = alpha;
    const double d1 = double(2 * a * std::sqrt(PP));
    const double ixix = double(std::sqrt(16 * a * a * a * a * DD - 16 * a * a * a * DS + 4 * a * a * SS));
    const double ixjx = double(4 * a * a * std::sqrt(DD)), mixed = double(4 * a * a * std::sqrt(QQ));
    EXPECT_NEAR(r.fx[0], d1, 1e-6 * d1);
    EXPECT_NEAR(r.dx[0], 2 * d1, 2e-6 * d1);
    EXPECT_NEAR(r.zx[0], std::max(ixix, mixed), 1e-5 * ixix);
    EXPECT_NEAR(r.tx[0], std::max(ixjx, mixed), 1e-5 * ixjx);
    const double bnd = std::max(2 * ixix + 2 * ixjx, 4 * mixed);
    EXPECT_NEAR(r.hx[0], bnd, 1e-5 * bnd);
    EXPECT_NEAR(r.d2max, bnd, 1e-5 * bnd);
}

} // namespace

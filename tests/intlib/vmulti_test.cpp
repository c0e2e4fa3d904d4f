// Multipole potential coefficients, the site block, the point-multipole quadrature against the Hermite route
// of the contracted kernel, and Gaussian-smeared sites against Gaussian charges and their differences.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "intlib/oneint_kernels.hpp"
#include "intlib/vmulti.hpp"
#include "support/fatal_capture.hpp"

namespace {

// Builds the tables for ranks 0 to 3, checks single entries of the coefficient matrices, then
// shrinks or spoils one argument at a time to reach the stops. Later calls write into the same
// store, so m2 and m3 are views of whatever the last completed call left there.
TEST(Vpotcoeff, TermTableAndRankMatrices) {
    // Rank 2 has 7 terms, the constant and six quadratics; rank 3 has 13, three linear and ten
    // cubic. coff advances by terms times Cartesian components: 1 + 3 x 3 = 10, then 10 + 7 x 6 =
    // 52. The store therefore needs 52 + 13 x 10 = 182 values for all four ranks.
    const auto r = qx::multipole_rank_tables(3);
    EXPECT_EQ(r.nterm, (std::vector<std::int64_t>{1, 3, 7, 13}));
    EXPECT_EQ(r.toff, (std::vector<std::int64_t>{0, 1, 4, 11}));
    EXPECT_EQ(r.coff, (std::vector<std::int64_t>{0, 1, 10, 52}));
    EXPECT_EQ(r.ncmp, 24);
    std::vector<double> store(52 + 13 * 10);
    std::vector<std::int64_t> terms(4 * 24);
    qx::vpotcoeff(3, store.data(), r.coff.data(), static_cast<std::int64_t>(store.size()), terms.data(), 24,
                  3);
    // Four numbers per term: the powers of x, y and z, then m. The powers alone do not identify a
    // term: the constant occurs with m = 0 for rank 0 and again with m = 1 for rank 2, whose xx
    // term has m = 2.
    const std::vector<std::int64_t> head = {0, 0, 0, 0, 1, 0, 0, 1, 0, 1, 0, 1,
                                            0, 0, 1, 1, 0, 0, 0, 1, 2, 0, 0, 2};
    EXPECT_EQ(std::vector<std::int64_t>(terms.begin(), terms.begin() + 24), head);
    // rank 2: xx column -1/2 at the constant term, +1/2 at xx; xy column +1 at xy only
    const double* m2 = store.data() + 10;
    EXPECT_DOUBLE_EQ(m2[0], -0.5);
    EXPECT_DOUBLE_EQ(m2[1], 0.5);
    // Columns are 7 long, one per component in the order xx, yy, zz, xy, xz, yz, so xy starts at 3
    // x 7. The rows are the constant followed by the same six, which puts the xy term at row 4.
    for (int t = 0; t < 7; ++t)
        EXPECT_EQ(m2[3 * 7 + t], t == 4 ? 1.0 : 0.0) << t;
    // rank 3: xxx column -1/2 at term x (m = 2), +1/6 at xxx
    const double* m3 = store.data() + 52;
    // The raw third derivative is -3x + xxx; dividing by 3! gives the -1/2 and 1/6 expected here.
    // Row 3 is xxx because the three linear terms come first.
    EXPECT_DOUBLE_EQ(m3[0], -0.5);
    EXPECT_DOUBLE_EQ(m3[3], 1.0 / 6.0);
    // One entry short of the 24 terms that ranks 0 to 3 need.
    EXPECT_EQ(qxtest::fatal_text([&] {
                  qx::vpotcoeff(3, store.data(), r.coff.data(), static_cast<std::int64_t>(store.size()),
                                terms.data(), 23, 3);
              }),
              "vpotcoeff: ncmptot too small!");
    EXPECT_EQ(
        qxtest::fatal_text([&] { qx::vpotcoeff(-1, store.data(), r.coff.data(), 1, terms.data(), 1, 3); }),
        "illegal maxl in vpotcoeff");
    // Store and term list are large enough for rank 2 here (52 and 11), so the normalisation is
    // the only argument left to refuse.
    EXPECT_EQ(
        qxtest::fatal_text([&] { qx::vpotcoeff(2, store.data(), r.coff.data(), 60, terms.data(), 11, 4); }),
        "Illegal inorm in vpotcoeff!");
    // The same normalisation 4 passes when the highest rank is 1: it is refused only once rank 2
    // is asked for. The sizes are the exact minimum, 1 + 9 coefficients and 1 + 3 terms.
    qx::vpotcoeff(1, store.data(), r.coff.data(), 10, terms.data(), 4, 4); // completes
    EXPECT_EQ(
        qxtest::fatal_text([&] { qx::vpotcoeff(2, store.data(), r.coff.data(), 51, terms.data(), 11, 3); }),
        "ncoeff too small in vpotcoeff!");
    // the lines printed before the two stops: the rank, its offset, its need (7 terms x 6 components) and
    // the store length; "maxl:" with the refused value
    const auto words = [](const std::string& s) {
        // Extraction by >> skips runs of blanks, so the comparison does not depend on the column
        // widths of the printed line.
        std::istringstream in(s);
        std::vector<std::string> w;
        for (std::string t; in >> t;)
            w.push_back(t);
        return w;
    };
    const auto [stop2, out2] =
        qxtest::fatal_output([&] { qx::vpotcoeff(2, store.data(), r.coff.data(), 51, terms.data(), 11, 3); });
    EXPECT_EQ(words(out2.substr(0, out2.find('\n'))), (std::vector<std::string>{"2", "10", "42", "51"}))
        << out2;
    const auto [stop1, out1] =
        qxtest::fatal_output([&] { qx::vpotcoeff(-2, store.data(), r.coff.data(), 1, terms.data(), 1, 3); });
    EXPECT_EQ(words(out1.substr(0, out1.find('\n'))), (std::vector<std::string>{"maxl:", "-2"})) << out1;

    // The other normalisations of rank 2, by hand from d2/dCx2 = -1 + xx and d2/dCxdCy = xy (times the
    // powers of 2 s^2): none leaves them raw, 1 divides by 2!, 2 weighs by 2!/(a! b! c!).
    struct norm_case {
        std::int64_t norm;
        double xx_const, xx_xx, xy_xy;
    };
    for (const auto& c :
         {norm_case{0, -1.0, 1.0, 1.0}, norm_case{1, -0.5, 0.5, 0.5}, norm_case{2, -1.0, 1.0, 2.0}}) {
        // Each pass overwrites the rank-2 matrix in place, and m2 still points at it. For norm 2
        // the xy weight is 2!/(1! 1! 0!) = 2 while xx keeps 2!/2! = 1, which is why only xy
        // differs from the raw values.
        qx::vpotcoeff(2, store.data(), r.coff.data(), 52, terms.data(), 11, c.norm);
        EXPECT_DOUBLE_EQ(m2[0], c.xx_const) << c.norm;
        EXPECT_DOUBLE_EQ(m2[1], c.xx_xx) << c.norm;
        EXPECT_DOUBLE_EQ(m2[3 * 7 + 4], c.xy_xy) << c.norm;
    }
}

// Two sites with all 1 + 3 + 6 + 10 = 20 Cartesian moments up to rank 3. The two arrays run
// opposite ways: coordinates are stored three per site, while in mom the site index is the
// fastest, so moment c of site s sits at 2c + s.
struct sites3 {
    std::vector<double> xyz = {0.8, -0.4, 1.1, -0.9, 0.6, -0.3};
    std::vector<double> mom; // 2 sites x 20
    sites3() {
        mom.assign(40, 0.0);
        for (int c = 0; c < 20; ++c)
            for (int s = 0; s < 2; ++s)
                mom[static_cast<std::size_t>(c * 2 + s)] = 0.3 * std::sin(1.0 + c + 7.0 * s);
    }
};

// Runs the same sites through two routes: vmompre and vmulti on packed arrays, and
// multipole_potential_block on shells and site structs. Each shell holds one primitive with
// coefficient 1, so a single vmulti call for one primitive pair must already give the whole block.
TEST(Vmulti, PointMultipolesAgreeWithTheHermiteKernel) {
    const sites3 st;
    const auto r = qx::multipole_rank_tables(3);
    // Each site takes its three coordinates followed by one coefficient for each of the 24 terms,
    // 27 values in all.
    std::vector<double> block(static_cast<std::size_t>(2 * (3 + r.ncmp)));
    std::vector<std::int64_t> terms(static_cast<std::size_t>(4 * r.ncmp));
    // Has to run before vmulti, which takes both the site block and the term list from here.
    qx::vmompre(block.data(), 3, st.xyz.data(), st.mom.data(), r, terms.data(), 3, 20, 2);
    std::vector<qx::multipole_site> ms(2);
    for (int s = 0; s < 2; ++s) {
        ms[s].r = {st.xyz[3 * s], st.xyz[3 * s + 1], st.xyz[3 * s + 2]};
        ms[s].rank = 3;
        // Turns the site-fastest moments into one contiguous list per site, as the reference
        // kernel takes them.
        for (int c = 0; c < 20; ++c)
            ms[s].m[c] = st.mom[static_cast<std::size_t>(c * 2 + s)];
    }
    for (auto [la, lb] :
         {std::pair{0, 0}, std::pair{1, 0}, std::pair{2, 1}, std::pair{3, 2}, std::pair{4, 4}}) {
        qx::shell a, b;
        a.l = la;
        b.l = lb;
        a.O = {0.1, -0.3, 0.2};
        b.O = {-0.4, 0.5, 0.6};
        a.alpha = {0.9};
        b.alpha = {0.6};
        a.contr = b.contr = {1.0};
        const auto ta = qx::cartesian_triples(la), tb = qx::cartesian_triples(lb);
        std::vector<double> ref(ta.size() * tb.size(), 0.0), v(ref.size(), 0.0);
        qx::multipole_potential_block(a, b, ms, ref.data());
        qx::vmulti_pair pr;
        // Stride of the packed power indices below. It must be at least lit and ljt, which are l +
        // 1 and reach 5 for the (4,4) pair.
        pr.kdim = 6;
        pr.lit = la + 1;
        pr.ljt = lb + 1;
        pr.p = 1.5;
        double r2 = 0.0;
        for (int d = 0; d < 3; ++d) {
            pr.P[d] = (0.9 * a.O[d] + 0.6 * b.O[d]) / 1.5;
            pr.A[d] = a.O[d];
            pr.B[d] = b.O[d];
            r2 += (a.O[d] - b.O[d]) * (a.O[d] - b.O[d]);
        }
        // Gaussian product factor over p: 0.9 x 0.6 / 1.5 = 0.36 in the exponent. With these
        // centres r2 = 0.25 + 0.64 + 0.16 = 1.05, so pref is exp(-0.378)/1.5, about 0.457.
        pr.pref = std::exp(-0.36 * r2) / 1.5;
        std::vector<std::int64_t> ix, iy, iz;
        for (const auto& p : ta)
            for (const auto& q : tb) {
                // One-based position of a pair of powers, b's fastest and a's in steps of kdim.
                // For a = xy and b = z the three indices are 0 + 6 + 1 = 7, 0 + 6 + 1 = 7 and 1 +
                // 0 + 1 = 2. The a loop is the outer one, so the pairs come in the element order
                // of ref.
                ix.push_back(q[0] + 6 * p[0] + 1);
                iy.push_back(q[1] + 6 * p[1] + 1);
                iz.push_back(q[2] + 6 * p[2] + 1);
            }
        qx::vmulti(pr, static_cast<std::int64_t>(ix.size()), ix.data(), iy.data(), iz.data(), block.data(),
                   terms.data(), v.data(), r, 2, 3);
        double mx = 0.0;
        for (double x : ref)
            mx = std::max(mx, std::fabs(x));
        // The bound is relative to the largest element of the block, since single elements can be
        // small through cancellation and would fail a test relative to themselves.
        for (std::size_t k = 0; k < ref.size(); ++k)
            EXPECT_NEAR(v[k], ref[k], 1e-12 * mx) << la << " " << lb << " " << k;
    }
}

// Screening by the scaled coefficients: a site whose charge, dipole and octupole are negligible is
// integrated with the roots of its quadrupole only, and gives what the same site gives without the small
// terms and without screening; a site list below the threshold leaves V alone.
TEST(Vmulti, ScreenedTermsAndSitesDropOut) {
    const auto r = qx::multipole_rank_tables(3);
    std::vector<double> mom(20, 0.0);
    mom[0] = 1e-9;               // charge
    mom[3] = -2e-9;              // dipole z
    // Only xx is set on the diagonal, so the trace is not zero and the quadrupole also feeds the
    // constant term of rank 2.
    mom[4] = 0.7, mom[7] = -0.4; // quadrupole xx, xy
    mom[12] = 3e-9;              // octupole zzz
    const std::vector<double> xyz = {0.8, -0.4, 1.1};
    std::vector<double> block(static_cast<std::size_t>(3 + r.ncmp));
    std::vector<std::int64_t> terms(static_cast<std::size_t>(4 * r.ncmp));
    qx::vmompre(block.data(), 3, xyz.data(), mom.data(), r, terms.data(), 3, 20, 1);
    qx::vmulti_pair pr;
    pr.kdim = 4;
    pr.lit = 3;
    pr.ljt = 2;
    pr.p = 1.5;
    const double A[3] = {0.1, -0.3, 0.2}, B[3] = {-0.4, 0.5, 0.6};
    for (int d = 0; d < 3; ++d) {
        pr.A[d] = A[d];
        pr.B[d] = B[d];
        pr.P[d] = (0.9 * A[d] + 0.6 * B[d]) / 1.5;
    }
    // Any fixed value will do, because both sides of the comparison are vmulti results for the
    // same pair; it matters only through the screening product.
    pr.pref = 0.8;
    pr.thr = 1e-6;
    std::vector<std::int64_t> ix, iy, iz;
    for (const auto& p : qx::cartesian_triples(2))
        for (const auto& q : qx::cartesian_triples(1)) {
            ix.push_back(q[0] + 4 * p[0] + 1);
            iy.push_back(q[1] + 4 * p[1] + 1);
            iz.push_back(q[2] + 4 * p[2] + 1);
        }
    const auto npair = static_cast<std::int64_t>(ix.size());
    std::vector<double> v(ix.size(), 0.0), ref(ix.size(), 0.0);
    qx::vmulti(pr, npair, ix.data(), iy.data(), iz.data(), block.data(), terms.data(), v.data(), r, 1, 3);
    std::vector<double> kept = block;
    // Repeats the screening by hand on a copy of the block. The charge gives 1e-9 x 1.128 x 0.8,
    // about 9e-10, which is below 1e-6 and is zeroed.
    for (std::int64_t e = 0; e < r.ncmp; ++e)
        if (std::fabs(kept[static_cast<std::size_t>(3 + e)]) * 1.1283791670955126 * pr.pref < pr.thr)
            kept[static_cast<std::size_t>(3 + e)] = 0.0;
    // Guards against an empty test: the charge must really have been removed, and the constant
    // term of rank 2 (term offset 4, after the three coordinates) must have survived.
    EXPECT_EQ(kept[3], 0.0);
    EXPECT_NE(kept[3 + 4], 0.0);
    auto all = pr;
    // With a zero threshold the reference is the unscreened integral of the terms kept by hand.
    all.thr = 0.0;
    qx::vmulti(all, npair, ix.data(), iy.data(), iz.data(), kept.data(), terms.data(), ref.data(), r, 1, 3);
    double mx = 0.0;
    for (double x : ref)
        mx = std::max(mx, std::fabs(x));
    ASSERT_GT(mx, 0.0);
    // The small terms are near 1e-9 and the tolerance is 1e-12 of the largest element, so the two
    // blocks agree only if the screened run left those terms out.
    for (std::size_t k = 0; k < ref.size(); ++k)
        EXPECT_NEAR(v[k], ref[k], 1e-12 * mx) << k;
    auto none = pr;
    none.thr = 10.0;
    // A nonzero start value shows the difference between leaving the output untouched and writing
    // zeros to it.
    std::vector<double> w(ix.size(), 0.25);
    qx::vmulti(none, npair, ix.data(), iy.data(), iz.data(), block.data(), terms.data(), w.data(), r, 1, 3);
    EXPECT_EQ(w, std::vector<double>(ix.size(), 0.25));
}

// Charges alone (rank 0, one moment per site): the site block holds position and charge only, and the
// quadrature gives the charges' potential integrals of the general route.
TEST(Vmulti, ChargesAloneAgreeWithTheHermiteKernel) {
    const auto r = qx::multipole_rank_tables(0);
    ASSERT_EQ(r.ncmp, 1);
    const std::vector<double> xyz = {0.8, -0.4, 1.1, -0.5, 0.9, -0.2}, q = {0.7, -1.3};
    // The -7 filling makes a slot that vmompre does not write visible in the exact comparison
    // below.
    std::vector<double> block(2 * 4, -7.0);
    std::vector<std::int64_t> terms(4, 0);
    qx::vmompre(block.data(), 3, xyz.data(), q.data(), r, terms.data(), 0, 1, 2);
    EXPECT_EQ(block, (std::vector<double>{0.8, -0.4, 1.1, 0.7, -0.5, 0.9, -0.2, -1.3}));
    std::vector<qx::multipole_site> ms(2);
    for (int s = 0; s < 2; ++s) {
        ms[s].r = {xyz[3 * s], xyz[3 * s + 1], xyz[3 * s + 2]};
        ms[s].m[0] = q[static_cast<std::size_t>(s)];
    }
    qx::shell a, b;
    a.l = 2;
    b.l = 1;
    a.O = {0.1, -0.3, 0.2};
    b.O = {-0.4, 0.5, 0.6};
    a.alpha = {0.9};
    b.alpha = {0.6};
    a.contr = b.contr = {1.0};
    const auto ta = qx::cartesian_triples(2), tb = qx::cartesian_triples(1);
    std::vector<double> ref(ta.size() * tb.size(), 0.0), v(ref.size(), 0.0);
    qx::multipole_potential_block(a, b, ms, ref.data());
    qx::vmulti_pair pr;
    // Equal to lit, the smallest stride that is accepted; the largest packed index is then 2 + 3 x
    // 2 + 1 = 9 at most.
    pr.kdim = 3;
    pr.lit = 3;
    pr.ljt = 2;
    pr.p = 1.5;
    double r2 = 0.0;
    for (int d = 0; d < 3; ++d) {
        pr.P[d] = (0.9 * a.O[d] + 0.6 * b.O[d]) / 1.5;
        pr.A[d] = a.O[d];
        pr.B[d] = b.O[d];
        r2 += (a.O[d] - b.O[d]) * (a.O[d] - b.O[d]);
    }
    pr.pref = std::exp(-0.36 * r2) / 1.5;
    std::vector<std::int64_t> ix, iy, iz;
    for (const auto& p : ta)
        for (const auto& t : tb) {
            ix.push_back(t[0] + 3 * p[0] + 1);
            iy.push_back(t[1] + 3 * p[1] + 1);
            iz.push_back(t[2] + 3 * p[2] + 1);
        }
    qx::vmulti(pr, static_cast<std::int64_t>(ix.size()), ix.data(), iy.data(), iz.data(), block.data(),
               terms.data(), v.data(), r, 2, 0);
    double mx = 0.0;
    for (double x : ref)
        mx = std::max(mx, std::fabs(x));
    ASSERT_GT(mx, 0.0);
    for (std::size_t k = 0; k < ref.size(); ++k)
        EXPECT_NEAR(v[k], ref[k], 1e-12 * mx) << k;
}

// Zero counts and null arrays are enough here, because each stop comes before any data is needed.
// Between cases the other arguments are put back in range so that one limit is hit at a time.
TEST(Vmulti, LimitsStop) {
    const auto r = qx::multipole_rank_tables(3);
    qx::vmulti_pair pr;
    // Wide enough for lit and ljt of 11, so the slab bound tested last cannot be the cause of this
    // stop.
    pr.kdim = 12;
    pr.lit = pr.ljt = 11;
    EXPECT_EQ(qxtest::fatal_text(
                  [&] { qx::vmulti(pr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, r, 0, 3); }),
              "Angular momenta/multipole rank out of range");
    pr.lit = pr.ljt = 1;
    const auto r4 = qx::multipole_rank_tables(4);
    EXPECT_EQ(qxtest::fatal_text(
                  [&] { qx::vmulti(pr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, r4, 0, 4); }),
              "vmulti not set up for rank > 3!");
    // A shell type above the slab dimension.
    pr.kdim = 2;
    pr.lit = 3;
    EXPECT_EQ(qxtest::fatal_text(
                  [&] { qx::vmulti(pr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, r, 0, 3); }),
              "lit or ljt out of bounds in ghintas");
}

// The three-centre sums of one root, formed about the centre with the most powers and shifted, against the
// direct sums over the same rule, for every order of the three power counts and for coinciding centres
// (A on B, C on A, all three on one point);
// entries beyond the counts keep what they held.
TEST(Ghint, ShiftedSumsAgreeWithTheDirectSums) {
    // Supplies the Gauss-Hermite rules that both ghint and the direct sums below read, so the
    // comparison tests the summation and not the roots.
    const auto gh = qx::make_hermite_table(11);
    struct item {
        std::int64_t ni, nj, nk;
        bool same_ab, same_ac;
    } items[] = {{1, 1, 1, false, false}, {3, 2, 1, false, false}, {3, 1, 2, false, false},
                 {2, 1, 4, false, false}, {2, 3, 1, false, false}, {1, 3, 2, false, false},
                 {1, 2, 4, false, false}, {3, 3, 2, true, false},  {4, 1, 1, false, false},
                 {3, 2, 2, false, true},  {2, 1, 3, true, true}};
    // Larger than the counts of every item, so each output array has cells outside the requested
    // range; these start at 99 and must still hold it afterwards.
    constexpr std::int64_t mi = 5, mj = 5, nslab = 4;
    const double s[3] = {0.13, -0.21, 0.07}, t = 0.6, w = 0.37;
    const double ap[3] = {-0.4, 0.25, 0.3}, bp0[3] = {0.35, -0.2, -0.25}, cp0[3] = {0.9, 0.5, -0.6};
    for (const auto& it : items) {
        const double* bp = it.same_ab ? ap : bp0;
        const double* cp = it.same_ac ? ap : cp0;
        std::vector<double> x(mi * mj * nslab, 99.0), y(x), z(x);
        qx::ghint(x.data(), y.data(), z.data(), it.ni, it.nj, it.nk, s, t, w, ap, bp, cp, mi, mj, gh);
        // The counts are power + 1, so the highest total power is ni + nj + nk - 3, and n Gauss
        // points are exact up to 2n - 1. For 3, 3, 2 the power is 5 and 3 points are used.
        const std::int64_t npts = (it.ni + it.nj + it.nk - 3) / 2 + 1;
        // The first-root positions in the table are one-based, hence the - 1.
        const std::int64_t f = gh.first[static_cast<std::size_t>(npts - 1)] - 1;
        const std::vector<double>* out[3] = {&x, &y, &z};
        for (int d = 0; d < 3; ++d)
            for (std::int64_t n = 0; n < nslab; ++n)
                for (std::int64_t i = 0; i < mi; ++i)
                    for (std::int64_t j = 0; j < mj; ++j) {
                        const double got = (*out[d])[static_cast<std::size_t>(j + mj * i + mj * mi * n)];
                        if (i >= it.ni || j >= it.nj || n >= it.nk) {
                            EXPECT_EQ(got, 99.0);
                            continue;
                        }
                        double want = 0.0;
                        for (std::int64_t h = 0; h < npts; ++h) {
                            const double u = s[d] + t * gh.roots[static_cast<std::size_t>(f + h)];
                            want += gh.weights[static_cast<std::size_t>(f + h)] * std::pow(u - ap[d], i) *
                                    std::pow(u - bp[d], j) * std::pow(u - cp[d], n);
                        }
                        // The factor w enters through z alone; an integral is a product of x, y
                        // and z sums and would otherwise carry it three times.
                        if (d == 2) want *= w;
                        EXPECT_NEAR(got, want, 1e-13 * std::max(1.0, std::fabs(want)))
                            << it.ni << it.nj << it.nk << " " << d << i << j << n;
                    }
    }
    std::vector<double> x(4);
    EXPECT_EQ(qxtest::fatal_text(
                  [&] { qx::ghint(x.data(), x.data(), x.data(), 2, 1, 1, s, t, w, ap, bp0, cp0, 1, 1, gh); }),
              "ni or nj out of bounds");
}

// Uses the fact that derivatives of a Gaussian charge with respect to its centre give the higher
// Gaussian multipoles: the reference is built from finite differences of potential_block for a
// moved unit charge, and vgsmtp must give the same combination with the opposite sign.
TEST(Vgsmtp, GaussianSitesAgainstGaussianChargesAndTheirDifferences) {
    qx::shell a, b;
    a.l = 2;
    b.l = 1;
    a.O = {0.1, -0.3, 0.2};
    b.O = {-0.4, 0.5, 0.6};
    a.alpha = {0.9, 0.3};
    b.alpha = {0.6};
    a.contr = {0.7, 0.4};
    b.contr = {1.0};
    const std::array<double, 3> c = {0.7, 0.2, -0.5};
    const double eta = 1.7;
    const auto pot = [&](std::array<double, 3> at) {
        std::vector<double> o(18, 0.0);
        const qx::charge_site s{at[0], at[1], at[2], 1.0, eta};
        qx::potential_block(a, b, std::span<const qx::charge_site>(&s, 1), o.data());
        return o;
    };
    // site block with one site: charge, dipole z, quadrupole xx (coefficient = M/2) and xy
    const auto r = qx::multipole_rank_tables(2);
    std::vector<double> block(static_cast<std::size_t>(3 + r.ncmp), 0.0);
    block[0] = c[0];
    block[1] = c[1];
    block[2] = c[2];
    const double q = 0.8, mz = -0.6, cxx = 0.45, cxy = 0.3;
    block[3] = q;
    block[3 + 1 + 2] = mz;
    block[8 + 0] = cxx;
    block[8 + 3] = cxy;
    // Start of each rank's leading terms in the site block. Rank 2 begins at 3 + 4 = 7 with its
    // constant term, which is skipped, giving 8; in off3 below rank 3 begins at 3 + 11 = 14 and
    // skips three linear terms, giving 17.
    const std::int64_t offset[3] = {3, 4, 8};
    const double etas[3] = {eta, eta, eta};
    std::vector<double> out(18, 0.0);
    qx::vgsmtp(out.data(), a, b, false, block.data(), 3 + r.ncmp, etas, offset, 30.0, 2, 1);
    const auto p0 = pot(c);
    // The central differences have an error of order h^2 = 1e-6, which sets the tolerance used
    // below; a much smaller step would lose digits in the division by h^2.
    const double h = 1e-3;
    const auto shifted = [&](int d, double s) {
        auto x = c;
        x[static_cast<std::size_t>(d)] += s;
        return pot(x);
    };
    const auto zp = shifted(2, h), zm = shifted(2, -h), xp = shifted(0, h), xm = shifted(0, -h);
    std::array<double, 3> pp = {c[0] + h, c[1] + h, c[2]}, pm = {c[0] + h, c[1] - h, c[2]},
                          mp = {c[0] - h, c[1] + h, c[2]}, mm = {c[0] - h, c[1] - h, c[2]};
    const auto vpp = pot(pp), vpm = pot(pm), vmp = pot(mp), vmm = pot(mm);
    for (std::size_t k = 0; k < 18; ++k) {
        const double dz = (zp[k] - zm[k]) / (2 * h);
        // The second derivative of exp(-eta (x - Cx)^2) is (4 eta^2 (x - Cx)^2 - 2 eta) times the
        // Gaussian. Adding 2 eta p0 removes the constant part, because the block carries the pure
        // xx term only. The mixed derivative has no such part and needs no correction.
        const double dxx = (xp[k] - 2 * p0[k] + xm[k]) / (h * h) + 2 * eta * p0[k];
        const double dxy = (vpp[k] - vpm[k] - vmp[k] + vmm[k]) / (4 * h * h);
        const double expect = -(q * p0[k] + mz * dz + cxx * dxx + cxy * dxy);
        EXPECT_NEAR(out[k], expect, 1e-6 * (1 + std::fabs(expect))) << k;
    }
    // same-shell flag: only the lower triangle; rank 3 stops
    std::vector<double> tri(6, 0.0);
    qx::vgsmtp(tri.data(), b, b, true, block.data(), 3 + r.ncmp, etas, offset, 30.0, 0, 1);
    std::vector<double> full(9, 0.0);
    qx::vgsmtp(full.data(), b, b, false, block.data(), 3 + r.ncmp, etas, offset, 30.0, 0, 1);
    // Row-wise packing i(i + 1)/2 + j for the triangle against 3i + j for the square: element
    // (2,1) is 3 + 1 = 4 and 6 + 1 = 7, element (1,1) is 2 and 4.
    EXPECT_DOUBLE_EQ(tri[4], full[7]);
    EXPECT_DOUBLE_EQ(tri[2], full[4]);
    const auto r3 = qx::multipole_rank_tables(3);
    std::vector<double> b3(static_cast<std::size_t>(3 + r3.ncmp), 0.0);
    const std::int64_t off3[4] = {3, 4, 8, 17};
    const double e3[4] = {1, 1, 1, 1};
    // All coefficients in b3 are zero and the stop still comes: with both shells on one centre the
    // pair survives, and asking for rank 3 is then enough.
    EXPECT_EQ(qxtest::fatal_text([&] {
                  qx::vgsmtp(full.data(), b, b, false, b3.data(), 3 + r3.ncmp, e3, off3, 30.0, 3, 1);
              }),
              "unfinished case in vgsmtp");
    // shells far apart: every primitive pair is dropped, no rank passes the screen, rank 3 included
    qx::shell far = b;
    // The distance squared is about 1633, and with 0.6 x 0.6 / 1.2 = 0.3 the pair factor is near
    // exp(-490). The same rank-3 call as above then returns normally and leaves the 0.5 values as
    // they were.
    far.O = {40.0, 0.0, 0.0};
    std::vector<double> kept(9, 0.5);
    qx::vgsmtp(kept.data(), b, far, false, b3.data(), 3 + r3.ncmp, e3, off3, 30.0, 3, 1);
    EXPECT_EQ(kept, std::vector<double>(9, 0.5));
}

} // namespace

#include "support.hpp"
#include "support/fatal_capture.hpp"
#include "symlib/sphtrn.hpp"
#include "symlib/symrecords.hpp"
#include "utilmod/matprt.hpp"

#include <gmock/gmock.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>

namespace qx {
namespace {

using i64 = std::int64_t;

i64 nc(i64 l) {
    return (l + 1) * (l + 2) / 2;
}

std::string mono_name(const std::array<int, 3>& e) {
    std::string s;
    for (int c = 0; c < 3; ++c)
        s.append(static_cast<std::size_t>(e[c]), "xyz"[c]);
    return s;
}

TEST(Sphtrn, CartesianOrder) {
    auto names = [](int l) {
        std::vector<std::string> v;
        for (const auto& e : cartesian_monomials(l))
            v.push_back(mono_name(e));
        return v;
    };
    EXPECT_EQ(names(2), (std::vector<std::string>{"xx", "yy", "zz", "xy", "xz", "yz"}));
    EXPECT_EQ(names(3), (std::vector<std::string>{"xxx", "yyy", "zzz", "xxy", "xxz", "xyy", "yyz", "xzz",
                                                  "yzz", "xyz"}));
    // g: x4 y4 z4 x3y x3z y3x y3z z3x z3y x2y2 x2z2 y2z2 x2yz y2xz z2xy
    const auto g = names(4);
    EXPECT_EQ(g[9], "xxyy");
    EXPECT_EQ(g[12], "xxyz");
    EXPECT_EQ(g[14], "xyzz");
    for (int l = 0; l <= 10; ++l)
        EXPECT_EQ(static_cast<i64>(cartesian_monomials(l).size()), nc(l));
}

TEST(Sphtrn, OffsetsAndOrthonormalBlocks) {
    std::vector<i64> offa(7), offf(7);
    i64 lena = 0, lenf = 0;
    sphtrninit(offa.data(), lena, true, offf.data(), lenf, true, 7);
    EXPECT_EQ((std::vector<i64>(offa.begin(), offa.begin() + 6)), (std::vector<i64>{0, 1, 10, 40, 110, 245}));
    EXPECT_EQ((std::vector<i64>(offf.begin(), offf.begin() + 6)), (std::vector<i64>{0, 1, 10, 46, 146, 371}));
    std::vector<double> a(lena), f(lenf);
    sphtrn(7, true, true, false, false, a.data(), nullptr, offa.data(), lena, f.data(), nullptr, offf.data(),
           lenf);
    for (i64 l = 0; l <= 6; ++l) {
        SCOPED_TRACE(l);
        const i64 n = nc(l);
        const std::vector<double> S = cartesian_metric(static_cast<int>(l));
        const double* F = f.data() + offf[l];
        double worst = 0;
        for (i64 p = 0; p < n; ++p)
            for (i64 q = 0; q < n; ++q) {
                double s = 0;
                for (i64 u = 0; u < n; ++u)
                    for (i64 v = 0; v < n; ++v)
                        s += F[p * n + u] * S[v * n + u] * F[q * n + v];
                worst = std::max(worst, std::abs(s - (p == q ? 1.0 : 0.0)));
            }
        EXPECT_LT(worst, 1e-13);
        for (i64 e = 0; e < (2 * l + 1) * n; ++e)
            EXPECT_EQ(a[offa[l] + e], F[e]);
    }
}

TEST(Sphtrn, ListedCoefficients) {
    std::vector<i64> off;
    const std::vector<double> t = sphtrn_full(5, off);
    auto coef = [&](int l, int col, const std::string& mono) {
        const auto m = cartesian_monomials(l);
        for (std::size_t i = 0; i < m.size(); ++i)
            if (mono_name(m[i]) == mono) return t[off[l] + col * nc(l) + static_cast<i64>(i)];
        ADD_FAILURE() << mono;
        return 0.0;
    };
    const double r3 = std::sqrt(3.0);
    // d: 0 = (2zz - xx - yy)/sqrt(12), 2b = (xx - yy)/2, companion r^2/sqrt(15)
    EXPECT_NEAR(coef(2, 0, "zz"), 2 / (2 * r3), 1e-15);
    EXPECT_NEAR(coef(2, 0, "xx"), -1 / (2 * r3), 1e-15);
    EXPECT_NEAR(coef(2, 1, "xz"), 1.0, 1e-15);
    EXPECT_NEAR(coef(2, 3, "xy"), 1.0, 1e-15);
    EXPECT_NEAR(coef(2, 4, "yy"), -0.5, 1e-15);
    EXPECT_NEAR(coef(2, 5, "zz"), 1 / std::sqrt(15.0), 1e-15);
    // f: 0 = (2zzz - 3xxz - 3yyz)/sqrt(60), 1a = (4xzz - xxx - xyy)/sqrt(40), 3a = (xxx - 3xyy)/sqrt(24),
    // 3b after its sign change = (yyy - 3xxy)/sqrt(24), companions r^2 z, r^2 x, r^2 y over sqrt(35)
    EXPECT_NEAR(coef(3, 0, "zzz"), 2 / std::sqrt(60.0), 1e-15);
    EXPECT_NEAR(coef(3, 0, "xxz"), -3 / std::sqrt(60.0), 1e-15);
    EXPECT_NEAR(coef(3, 1, "xzz"), 4 / std::sqrt(40.0), 1e-15);
    EXPECT_NEAR(coef(3, 1, "xyy"), -1 / std::sqrt(40.0), 1e-15);
    EXPECT_NEAR(coef(3, 3, "xyz"), 1.0, 1e-15);
    EXPECT_NEAR(coef(3, 5, "xyy"), -3 / std::sqrt(24.0), 1e-15);
    EXPECT_NEAR(coef(3, 6, "yyy"), 1 / std::sqrt(24.0), 1e-15);
    EXPECT_NEAR(coef(3, 6, "xxy"), -3 / std::sqrt(24.0), 1e-15);
    EXPECT_NEAR(coef(3, 7, "xxz"), 1 / std::sqrt(35.0), 1e-15);
    EXPECT_NEAR(coef(3, 8, "xzz"), 1 / std::sqrt(35.0), 1e-15);
    EXPECT_NEAR(coef(3, 9, "yzz"), 1 / std::sqrt(35.0), 1e-15);
    // g: 2b = (xxxx - yyyy - 6xxzz + 6yyzz)/sqrt(336), 4a = (xxxy - xyyy)/sqrt(12),
    // 4b = (xxxx + yyyy - 6xxyy)/sqrt(192)
    EXPECT_NEAR(coef(4, 4, "xxxx"), 1 / std::sqrt(336.0), 1e-15);
    EXPECT_NEAR(coef(4, 4, "yyzz"), 6 / std::sqrt(336.0), 1e-15);
    EXPECT_NEAR(coef(4, 7, "xxxy"), 1 / std::sqrt(12.0), 1e-15);
    EXPECT_NEAR(coef(4, 8, "xxyy"), -6 / std::sqrt(192.0), 1e-15);
    // without an f block nothing is negated; the p block is the identity
    const std::vector<double> t3 = sphtrn_full(3, off);
    EXPECT_EQ((std::vector<double>(t3.begin() + 1, t3.begin() + 10)),
              (std::vector<double>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
}

// The companions of the h block are r^2 times the f columns as built, before the f column 3b changes its
// sign: companion 6 (column 17) is minus r^2 times the stored 3b over sqrt(99), the others plus.
TEST(Sphtrn, CompanionsOfHigherBlocksUseTheLowerBlocksBeforeTheirSignChange) {
    std::vector<i64> off;
    const std::vector<double> t = sphtrn_full(6, off);
    const auto f = cartesian_monomials(3), h = cartesian_monomials(5);
    std::map<std::array<int, 3>, i64> hpos;
    for (std::size_t i = 0; i < h.size(); ++i)
        hpos[h[i]] = static_cast<i64>(i);
    for (i64 j = 0; j < 10; ++j) {
        SCOPED_TRACE(j);
        std::vector<double> want(h.size(), 0.0);
        for (std::size_t u = 0; u < f.size(); ++u)
            for (int c = 0; c < 3; ++c) {
                auto e = f[u];
                e[static_cast<std::size_t>(c)] += 2;
                want[static_cast<std::size_t>(hpos.at(e))] += t[off[3] + j * 10 + static_cast<i64>(u)];
            }
        const double sign = j == 6 ? -1.0 : 1.0;
        for (std::size_t v = 0; v < h.size(); ++v)
            EXPECT_NEAR(t[off[5] + (11 + j) * 21 + static_cast<i64>(v)], sign * want[v] / std::sqrt(99.0),
                        1e-14)
                << mono_name(h[v]);
    }
}

TEST(Sphtrn, MetricTables) {
    std::vector<i64> offa(4), offf(4);
    i64 lena = 0, lenf = 0;
    sphtrninit(offa.data(), lena, true, offf.data(), lenf, true, 4);
    std::vector<double> a(lena), ma(lena), f(lenf), mf(lenf);
    sphtrn(4, true, true, true, false, a.data(), ma.data(), offa.data(), lena, f.data(), mf.data(),
           offf.data(), lenf);
    // (T^T S) T is the identity: 5 x 5 for the rectangular and 6 x 6 for the full d block
    for (i64 m : {5, 6}) {
        const double* T = m == 5 ? a.data() + offa[2] : f.data() + offf[2];
        const double* M = m == 5 ? ma.data() + offa[2] : mf.data() + offf[2];
        for (i64 p = 0; p < m; ++p)
            for (i64 q = 0; q < m; ++q) {
                double s = 0;
                for (i64 u = 0; u < 6; ++u)
                    s += M[u * m + p] * T[q * 6 + u];
                EXPECT_NEAR(s, p == q ? 1.0 : 0.0, 1e-14);
            }
    }
    EXPECT_EQ(ma[0], 1.0);
    // in place: the d block becomes S T
    std::vector<double> b(lena);
    sphtrn(4, true, false, true, true, b.data(), nullptr, offa.data(), lena, nullptr, nullptr, nullptr, 0);
    const std::vector<double> S = cartesian_metric(2);
    for (i64 k = 0; k < 5; ++k)
        for (i64 u = 0; u < 6; ++u) {
            double s = 0;
            for (i64 v = 0; v < 6; ++v)
                s += S[v * 6 + u] * a[offa[2] + k * 6 + v];
            EXPECT_NEAR(b[offa[2] + k * 6 + u], s, 1e-14);
        }
}

TEST(Sphtrn, TracelessTable) {
    const i64 offs[4] = {0, 1, 10, 46};
    std::vector<double> c1(146), c2(146);
    buckicoeff(3, c1.data(), offs, 0, 146, 1, std::cout);
    buckicoeff(3, c2.data(), offs, 0, 146, 2, std::cout);
    // T(xx) = (3xx - r^2)/2 = xx - (yy + zz)/2 ; T(xy) = 3/2 xy
    const double* d1 = c1.data() + 10;
    EXPECT_NEAR(d1[0], 1.0, 1e-15);
    EXPECT_NEAR(d1[1], -0.5, 1e-15);
    EXPECT_NEAR(d1[2], -0.5, 1e-15);
    EXPECT_NEAR(d1[3 * 6 + 3], 1.5, 1e-15);
    const double* d2 = c2.data() + 10;
    EXPECT_NEAR(d2[3 * 6 + 3], 3.0, 1e-15); // count 2 for xy
    EXPECT_NEAR(d2[0], 1.0, 1e-15);         // count 1 for xx
    // every traceless function is harmonic: the Laplacian of T(xxx) vanishes (6x - 3(2x + 2x + ...)/...)
    const double* f = c1.data() + 46;
    // T(xxx) = (5xxx - 3 r^2 x)/2 = xxx - 3/2 (xyy + xzz)
    EXPECT_NEAR(f[0], 1.0, 1e-14);
    EXPECT_NEAR(f[5], -1.5, 1e-14);
    EXPECT_NEAR(f[7], -1.5, 1e-14);
    std::vector<double> small(10);
    EXPECT_THROW(buckicoeff(3, small.data(), offs, 0, 10, 1, std::cout), fatal);
    EXPECT_THROW(buckicoeff(3, c1.data(), offs, 0, 146, 3, std::cout), fatal);
    EXPECT_THROW(buckicoeff(-1, c1.data(), offs, 0, 146, 1, std::cout), fatal);
}

// The stops of the traceless table name what is wrong (a too small array also shows the capacity and the
// need); maxl 0 sets the s entry only; print level 4 frames the listing with its title line.
TEST(Sphtrn, TracelessTableStopsAndListing) {
    const i64 offs[4] = {0, 1, 10, 46};
    std::vector<double> c(146, 7.0);
    struct stop_case {
        i64 maxl, capacity, iopt;
        std::string message, printed;
    };
    for (const stop_case& k : std::vector<stop_case>{
             {3, 146, 0, "Illegal iopt in buckicoeff!", ""},
             {-1, 146, 1, "illegal maxl in buckicoeff", " maxl: -1\n"},
             {3, 145, 1, "ncoeff too small in buckicoeff", " ncoeff,maxcoeff: 145 146\n"}}) {
        std::ostringstream out;
        EXPECT_EQ(qxtest::fatal_text([&] { buckicoeff(k.maxl, c.data(), offs, 0, k.capacity, k.iopt, out); }),
                  k.message);
        EXPECT_EQ(out.str(), k.printed) << k.message;
    }
    std::fill(c.begin(), c.end(), 7.0);
    std::ostringstream quiet;
    buckicoeff(0, c.data(), offs, 0, 146, 1, quiet);
    EXPECT_EQ(c[0], 1.0);
    EXPECT_EQ(c[1], 7.0);
    EXPECT_EQ(quiet.str(), "");
    std::ostringstream listed;
    buckicoeff(1, c.data(), offs, 4, 146, 2, listed);
    EXPECT_THAT(listed.str(), testing::StartsWith("\n transformation of the cartesian functions\n\n"));
}

TEST(Sphtrn, MatprtLayout) {
    const double m[8] = {1, 2, 3, 4, 5, 6, 7, 8}; // 2 x 4
    testing::internal::CaptureStdout();
    matprt(m, 2, 4, std::cout);
    const std::string out = testing::internal::GetCapturedStdout();
    // two blocks: columns 1-3 and column 4, with (I3,2X,G23.16) rows
    EXPECT_THAT(out,
                testing::HasSubstr("\n" + std::string(15, ' ') + "  1" + std::string(7 + 15, ' ') + "  2"));
    // G23.16 of 1.0 is F19.15 followed by four blanks
    EXPECT_THAT(out, testing::HasSubstr(
                         "  1    1.000000000000000        3.000000000000000        5.000000000000000    \n"));
    EXPECT_THAT(out, testing::HasSubstr(std::string(15, ' ') + "  4"));
}

TEST(Representations, CartesianAndRealMatrices) {
    // reflection in the xy plane: the Cartesian d matrix is diag(1,1,1,1,-1,-1), trace 2
    const double sxy[18] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0, 0, 1, 0, 0, 0, -1};
    const i64 cdim[3] = {1, 3, 6};
    type_redreps::redreps cart;
    type_redreps::allocate_redreps(cart, 2, cdim, 3);
    EXPECT_EQ(cart.nmat, 2 * (1 + 9 + 36));
    pdfgtr(2, sxy, cart.rmat.data(), cart.ioff.data(), 3, 0, cart.nmat, std::cout);
    const double* D = cart.rmat.data() + cart.ioff[2] + 36;
    const double diag[6] = {1, 1, 1, 1, -1, -1};
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 6; ++j)
            EXPECT_EQ(D[j * 6 + i], i == j ? diag[i] : 0.0);
    try {
        pdfgtr(2, sxy, cart.rmat.data(), cart.ioff.data(), 11, 0, cart.nmat, std::cout);
        ADD_FAILURE() << "ltmax 11 was taken";
    } catch (const fatal& f) {
        EXPECT_THAT(std::string(f.what()), testing::HasSubstr("ltmax out of range in pdfgtr!"));
    }

    // real-function characters in oh up to l = 6 against chi_l(theta) = sin((l+1/2) theta)/sin(theta/2),
    // times (-1)^l composed with the inversion for improper operations
    const point_group g = symtest::make_group("oh");
    const i64 L = 7;
    std::vector<i64> cd(L), rd(L);
    for (i64 v = 1; v <= L; ++v) {
        cd[v - 1] = v * (v + 1) / 2;
        rd[v - 1] = 2 * v - 1;
    }
    type_redreps::redreps c, r;
    type_redreps::allocate_redreps(c, g.ntrans, cd.data(), L);
    type_redreps::allocate_redreps(r, g.ntrans, rd.data(), L);
    for (i64 k = 0; k < g.ntrans; ++k)
        c.rmat[k] = 1.0;
    std::copy(g.symop.begin(), g.symop.end(), c.rmat.begin() + g.ntrans);
    pdfgtr(g.ntrans, g.symop.data(), c.rmat.data(), c.ioff.data(), L, 0, c.nmat, std::cout);
    dfgrep(g.ntrans, g.symop.data(), L, rd.data(), 0, c.rmat.data(), c.ioff.data(), c.nmat, r.rmat.data(),
           r.ioff.data(), r.nmat, r.rchar.data(), std::cout);
    for (i64 k = 1; k <= g.ntrans; ++k) {
        const double* R = g.symop.data() + 9 * (k - 1);
        const double det = R[0] * (R[4] * R[8] - R[5] * R[7]) - R[3] * (R[1] * R[8] - R[2] * R[7]) +
                           R[6] * (R[1] * R[5] - R[2] * R[4]);
        const double tr = det * (R[0] + R[4] + R[8]); // trace of the proper part
        const double th = std::acos(std::clamp((tr - 1) / 2, -1.0, 1.0));
        for (i64 l = 0; l < L; ++l) {
            double chi = std::abs(th) < 1e-9 ? 2.0 * l + 1 : std::sin((l + 0.5) * th) / std::sin(th / 2);
            if (det < 0 && l % 2 == 1) chi = -chi;
            EXPECT_NEAR(r.rchar[l * g.ntrans + k - 1], chi, 1e-11) << k << " " << l;
        }
    }
}

// The printouts of the two builders for the mirror plane xy (z -> -z) up to d functions: the Cartesian
// matrices with their monomial labels at print level 4, the characters at level 2 and the real matrices at
// level 3. The free-format lines ("symmetry operation ...") are compared with their blanks squeezed.
TEST(Representations, PrintoutsOfTheMirrorPlane) {
    const double ops[18] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0, 0, 1, 0, 0, 0, -1};
    const i64 cdim[3] = {1, 3, 6}, rdim[3] = {1, 3, 5};
    type_redreps::redreps cart, real;
    type_redreps::allocate_redreps(cart, 2, cdim, 3);
    type_redreps::allocate_redreps(real, 2, rdim, 3);
    for (auto* r : {&cart, &real}) {
        r->rmat[0] = r->rmat[1] = 1.0;
        std::copy(ops, ops + 18, r->rmat.begin() + 2);
    }
    auto lines_of = [](const std::string& text) {
        std::vector<std::string> v;
        std::istringstream in(text);
        for (std::string l; std::getline(in, l);) {
            while (!l.empty() && l.back() == ' ')
                l.pop_back();
            v.push_back(l);
        }
        return v;
    };
    auto squeeze = [](const std::string& l) {
        std::string r;
        for (char c : l)
            if (!(c == ' ' && !r.empty() && r.back() == ' ')) r += c;
        return r;
    };
    auto num = [](double x, int w, int d) {
        char b[32];
        std::snprintf(b, sizeof b, "%*.*f", w, d, x);
        return std::string(b);
    };
    auto label = [](const std::string& t) { return std::string(9 - t.size(), ' ') + t; };
    // expected lines; a leading '~' marks a free-format line
    std::vector<std::string> want = {"", " transformation of the cartesian functions", ""};
    const char* p[3] = {"x", "y", "z"};
    const char* d[6] = {"xx", "yy", "zz", "xy", "xz", "yz"};
    for (int k = 0; k < 2; ++k) {
        want.push_back("~ symmetry operation " + std::to_string(k + 1));
        const double sz = k == 0 ? 1.0 : -1.0;
        want.push_back("");
        want.push_back(std::string(8, ' ') + label("x") + " " + label("y") + " " + label("z"));
        for (int r = 0; r < 3; ++r) {
            std::string l = label(p[r]) + " ";
            for (int c = 0; c < 3; ++c)
                l += num(r == c ? (r == 2 ? sz : 1.0) : 0.0, 10, 6);
            want.push_back(l);
        }
        const double dd[6] = {1, 1, 1, 1, sz, sz};
        want.push_back("");
        std::string head(8, ' ');
        for (int c = 0; c < 6; ++c)
            head += label(d[c]) + (c < 5 ? " " : "");
        want.push_back(head);
        for (int r = 0; r < 6; ++r) {
            std::string l = label(d[r]) + " ";
            for (int c = 0; c < 6; ++c)
                l += num(r == c ? dd[r] : 0.0, 10, 6);
            want.push_back(l);
        }
    }
    auto compare = [&](const std::vector<std::string>& got) {
        ASSERT_EQ(got.size(), want.size()) << testing::PrintToString(got);
        for (std::size_t i = 0; i < want.size(); ++i) {
            if (!want[i].empty() && want[i][0] == '~')
                EXPECT_EQ(squeeze(got[i]), want[i].substr(1)) << i;
            else
                EXPECT_EQ(got[i], want[i]) << i;
        }
    };
    std::ostringstream cout_text;
    pdfgtr(2, ops, cart.rmat.data(), cart.ioff.data(), 3, 4, cart.nmat, cout_text);
    compare(lines_of(cout_text.str()));

    // characters: s 1, p 3 and 1, d 5 and 1 (z^2, x^2-y^2, xy even, xz and yz odd)
    want = {"", " characters of P-,D-,F-,G-,H-,I- representations :", ""};
    for (int k = 0; k < 2; ++k) {
        want.push_back("~ symmetry operation: " + std::to_string(k + 1));
        want.push_back(num(1, 9, 6) + num(k == 0 ? 3 : 1, 9, 6) + num(k == 0 ? 5 : 1, 9, 6));
    }
    want.insert(want.end(), {"", " representation matrices of real angular momentum functions :", ""});
    for (int k = 0; k < 2; ++k) {
        const double sz = k == 0 ? 1.0 : -1.0;
        want.push_back(" symmetry operation   " + std::to_string(k + 1) + " :");
        for (int twice = 0; twice < 2; ++twice) // the rows of R, then the columns of the p set
            for (int r = 0; r < 3; ++r) {
                std::string l = " ";
                for (int c = 0; c < 3; ++c)
                    l += num(r == c ? (r == 2 ? sz : 1.0) : 0.0, 8, 4);
                want.push_back(l);
            }
        const double dd[5] = {1, sz, sz, 1, 1}; // 0, 1a, 1b, 2a, 2b
        for (int c = 0; c < 5; ++c) {
            std::string l = " ";
            for (int r = 0; r < 5; ++r)
                l += num(r == c ? dd[r] : 0.0, 8, 4);
            want.push_back(l);
        }
    }
    std::ostringstream rout;
    dfgrep(2, ops, 3, rdim, 3, cart.rmat.data(), cart.ioff.data(), cart.nmat, real.rmat.data(),
           real.ioff.data(), real.nmat, real.rchar.data(), rout);
    compare(lines_of(rout.str()));
}

// The matrices follow O_R phi(r) = phi(R^T r): under the C4 turn about z (x -> y, y -> -x) xz goes to yz and
// yz to -xz, and in every set the matrix of a product of operations is the product of their matrices, in
// that order (a transposed convention would multiply them the other way round). The real-function
// matrices are orthogonal.
TEST(Representations, MatricesFollowTheOperationsAndMultiplyAsThey) {
    const double c4[18] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 0, -1, 0, 0, 0, 0, 1};
    const i64 cdim[3] = {1, 3, 6};
    type_redreps::redreps cart;
    type_redreps::allocate_redreps(cart, 2, cdim, 3);
    pdfgtr(2, c4, cart.rmat.data(), cart.ioff.data(), 3, 0, cart.nmat, std::cout);
    const double* D = cart.rmat.data() + cart.ioff[2] + 36; // d order xx yy zz xy xz yz
    EXPECT_EQ(D[0 * 6 + 1], 1.0);                           // xx -> yy
    EXPECT_EQ(D[3 * 6 + 3], -1.0);                          // xy -> -xy
    EXPECT_EQ(D[4 * 6 + 5], 1.0);                           // xz -> yz
    EXPECT_EQ(D[5 * 6 + 4], -1.0);                          // yz -> -xz

    const point_group g = symtest::make_group("oh");
    const i64 L = 5, nt = g.ntrans;
    std::vector<i64> cd(L), rd(L);
    for (i64 v = 1; v <= L; ++v) {
        cd[v - 1] = v * (v + 1) / 2;
        rd[v - 1] = 2 * v - 1;
    }
    type_redreps::redreps c, r;
    type_redreps::allocate_redreps(c, nt, cd.data(), L);
    type_redreps::allocate_redreps(r, nt, rd.data(), L);
    for (i64 k = 0; k < nt; ++k)
        c.rmat[k] = 1.0;
    std::copy(g.symop.begin(), g.symop.end(), c.rmat.begin() + nt);
    pdfgtr(nt, g.symop.data(), c.rmat.data(), c.ioff.data(), L, 0, c.nmat, std::cout);
    dfgrep(nt, g.symop.data(), L, rd.data(), 0, c.rmat.data(), c.ioff.data(), c.nmat, r.rmat.data(),
           r.ioff.data(), r.nmat, r.rchar.data(), std::cout);
    auto product = [](const double* a, const double* b, i64 n) {
        std::vector<double> p(static_cast<std::size_t>(n * n), 0.0);
        for (i64 j = 0; j < n; ++j)
            for (i64 k = 0; k < n; ++k)
                for (i64 i = 0; i < n; ++i)
                    p[static_cast<std::size_t>(j * n + i)] += a[k * n + i] * b[j * n + k];
        return p;
    };
    // the operation that is the product R_a R_b
    auto index_of = [&](const std::vector<double>& m) {
        for (i64 k = 0; k < nt; ++k) {
            double d = 0;
            for (int e = 0; e < 9; ++e)
                d = std::max(d, std::abs(m[static_cast<std::size_t>(e)] -
                                         g.symop[static_cast<std::size_t>(9 * k + e)]));
            if (d < 1e-10) return k;
        }
        return i64(-1);
    };
    for (i64 a = 0; a < nt; ++a)
        for (i64 b = 0; b < nt; ++b) {
            const i64 ab = index_of(product(g.symop.data() + 9 * a, g.symop.data() + 9 * b, 3));
            ASSERT_GE(ab, 0);
            for (const auto* rec : {&c, &r})
                for (i64 v = 3; v <= L; ++v) {
                    const i64 n = rec->ndim[static_cast<std::size_t>(v - 1)];
                    const double* base = rec->rmat.data() + rec->ioff[static_cast<std::size_t>(v - 1)];
                    const auto want = product(base + n * n * a, base + n * n * b, n);
                    for (i64 e = 0; e < n * n; ++e)
                        ASSERT_NEAR(base[n * n * ab + e], want[static_cast<std::size_t>(e)], 1e-12)
                            << (rec == &c ? "cartesian" : "real") << " l=" << v - 1 << " ops " << a + 1 << " "
                            << b + 1;
                }
        }
    for (i64 k = 0; k < nt; ++k)
        for (i64 v = 3; v <= L; ++v) {
            const i64 n = 2 * v - 1;
            const double* m = r.rmat.data() + r.ioff[static_cast<std::size_t>(v - 1)] + n * n * k;
            for (i64 i = 0; i < n; ++i)
                for (i64 j = 0; j < n; ++j) {
                    double s = 0;
                    for (i64 q = 0; q < n; ++q)
                        s += m[i * n + q] * m[j * n + q];
                    ASSERT_NEAR(s, i == j ? 1.0 : 0.0, 1e-12) << "l=" << v - 1 << " op " << k + 1;
                }
        }
}

} // namespace
} // namespace qx

// Packed kernels, transformations, Cholesky, random numbers and the dense solvers.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <numeric>

#include "algebralib/cholesky.hpp"
#include "algebralib/dense_solvers.hpp"
#include "algebralib/lapack.hpp"
#include "algebralib/orbital_ortho.hpp"
#include "algebralib/packed_products.hpp"
#include "algebralib/sorting.hpp"
#include "algebralib/vector_kernels.hpp"
#include "pdummylib/blas_threads.hpp"
#include "pdummylib/thread_team.hpp"
#include "support/fatal_capture.hpp"
#include "test_util.hpp"
#include "utilib/omp_threads.hpp"
#include "utilib/quit.hpp"

extern "C" {
// Reference solvers of the library, used by the tests only.
void dgetrf_(const int* m, const int* n, double* a, const int* lda, int* ipiv, int* info);
void dgetrs_(const char* t, const int* n, const int* nrhs, const double* a, const int* lda, const int* ipiv,
             double* b, const int* ldb, int* info, std::size_t);
}

namespace {

using qxt::pack;

using qxtest::fatal_text;

// Solution and determinant through the library's LU.
std::vector<double> ref_solve(std::vector<double> a, std::vector<double> b, int n, int nrhs,
                              double* det = nullptr) {
    std::vector<int> ipiv(n);
    int info = 0;
    dgetrf_(&n, &n, a.data(), &n, ipiv.data(), &info);
    if (det) {
        *det = 1.0;
        for (int i = 0; i < n; ++i)
            *det *= (ipiv[i] != i + 1 ? -1.0 : 1.0) * a[i * n + i];
    }
    dgetrs_("N", &n, &nrhs, a.data(), &n, ipiv.data(), b.data(), &n, &info, 1);
    return b;
}

TEST(PackedKernels, StorageAndStrips) {
    const std::int64_t n = 7;
    auto s = qxt::random_symmetric(n, 5);
    auto t = pack(s, n);
    // Expansion in place, from the front of the square buffer.
    std::vector<double> sq(n * n, -7.0);
    std::copy(t.begin(), t.end(), sq.begin());
    qx::htosq(n, sq.data(), sq.data());
    EXPECT_EQ(sq, s);
    std::vector<double> t2(t.size());
    qx::sqtoh(n, s.data(), t2.data());
    EXPECT_EQ(t2, t);

    // Strips covering 1..n carry the triangle out and back.
    std::vector<double> strip(n * 3), back(t.size(), 0.0);
    for (std::int64_t is = 1; is <= n; is += 3) {
        const std::int64_t ie = std::min(n, is + 2);
        qx::getstrp(strip.data(), t.data(), is, ie, n);
        for (std::int64_t c = is; c <= ie; ++c)
            for (std::int64_t r = 1; r <= n; ++r)
                EXPECT_EQ(strip[(c - is) * n + r - 1], s[(c - 1) * n + r - 1]);
        qx::putstrs(strip.data(), back.data(), is, ie, n);
    }
    EXPECT_EQ(back, t);
    // The antisymmetric accumulation of a symmetric matrix is zero.
    std::vector<double> z(t.size(), 0.0);
    for (std::int64_t is = 1; is <= n; is += 3) {
        const std::int64_t ie = std::min(n, is + 2);
        qx::getstrp(strip.data(), t.data(), is, ie, n);
        qx::putstrp(strip.data(), z.data(), is, ie, n);
    }
    EXPECT_EQ(qxt::max_abs(z), 0.0);

    // Strips wider and narrower than the rows read together, starting anywhere, on a matrix that holds
    // several such groups of rows: every column of the strip is the column of the square matrix.
    {
        const std::int64_t m = 19;
        const auto sm = qxt::random_symmetric(m, 11);
        const auto tm = pack(sm, m);
        for (std::int64_t w : {1, 7, 8, 9, 19})
            for (std::int64_t is = 1; is <= m; is += w) {
                const std::int64_t ie = std::min(m, is + w - 1);
                std::vector<double> wide(static_cast<std::size_t>(m * w), -7.0);
                qx::getstrp(wide.data(), tm.data(), is, ie, m);
                for (std::int64_t c = is; c <= ie; ++c)
                    for (std::int64_t r = 1; r <= m; ++r)
                        ASSERT_EQ(wide[(c - is) * m + r - 1], sm[(c - 1) * m + r - 1])
                            << "width " << w << " column " << c << " row " << r;
            }
    }

    std::vector<double> p = {1, 2, 3, 4, 5, 6};
    const std::int64_t flags[] = {0, -1, 0};
    qx::packa(3, 2, flags, p.data());
    EXPECT_EQ((std::vector<double>{p[0], p[1], p[2]}), (std::vector<double>{1, 4, 6}));

    std::vector<double> as = {9, 2, 9, 3, 4, 9}, full(9);
    qx::mat_sq_from_t_as(full.data(), 3, as.data());
    EXPECT_EQ(full, (std::vector<double>{0, 2, 3, -2, 0, 4, -3, -4, 0}));
}

TEST(PackedKernels, SmallRoutines) {
    const std::int64_t a1[] = {-3, 3}, a2[] = {-5, -1}, a3[] = {2};
    EXPECT_EQ(qx::ivmax(a1, 2), 3);
    EXPECT_EQ(qx::ivmax(a2, 2), -5);
    EXPECT_EQ(qx::ivmax(a3, 1), 2);
    EXPECT_EQ(qx::nwtom(131072), 1);
    EXPECT_EQ(qx::nwtom(131073), 2);
    EXPECT_EQ(qx::nwtom(0), 0);
    EXPECT_EQ(qx::nnn(3), 10);
    const std::int64_t blocks[] = {4, 5, 6};
    EXPECT_EQ(qx::isumup(10, 1, 3, blocks), 10);
    EXPECT_EQ(qx::isumup(10, 3, 3, blocks), 19);
    EXPECT_EQ(fatal_text([&] { qx::isumup(0, 4, 3, blocks); }), " error <isumup> ");
    std::vector<double> t(6), st(9);
    EXPECT_EQ(fatal_text([&] { qx::getstrp(st.data(), t.data(), 0, 1, 3); }), "getstrp: is or ie");
    EXPECT_EQ(fatal_text([&] { qx::getstrp(st.data(), t.data(), 2, 1, 3); }), "getstrp: is or ie");
    EXPECT_EQ(fatal_text([&] { qx::putstrs(st.data(), t.data(), 1, 4, 3); }), "putstr: is or ie");
    const std::int64_t bad[] = {0, 0, 0};
    EXPECT_EQ(fatal_text([&] { qx::packa(3, 2, bad, t.data()); }), " error packa ");
}

// Strips of an unsymmetric X gathered over 1..n leave X(j,i) - X(i,j) below the diagonal and never touch
// the diagonal positions.
TEST(PackedKernels, AntisymmetricAccumulationOfUnsymmetricStrips) {
    const std::int64_t n = 5;
    std::vector<double> x(n * n);
    for (std::int64_t c = 1; c <= n; ++c)
        for (std::int64_t r = 1; r <= n; ++r)
            x[(c - 1) * n + r - 1] = double(10 * r + c * c);
    std::vector<double> t(n * (n + 1) / 2, 0.0);
    for (std::int64_t i = 1; i <= n; ++i)
        t[i * (i - 1) / 2 + i - 1] = 0.5;
    for (std::int64_t is = 1; is <= n; is += 2) {
        const std::int64_t ie = std::min(n, is + 1);
        qx::putstrp(x.data() + (is - 1) * n, t.data(), is, ie, n);
    }
    for (std::int64_t i = 1; i <= n; ++i)
        for (std::int64_t j = 1; j <= i; ++j) {
            const double want = i == j ? 0.5 : x[(i - 1) * n + j - 1] - x[(j - 1) * n + i - 1];
            EXPECT_EQ(t[i * (i - 1) / 2 + j - 1], want) << i << "," << j;
        }
    EXPECT_EQ(fatal_text([&] { qx::putstrp(x.data(), t.data(), 2, 6, n); }), "putstrp: is or ie");
}

TEST(PackedKernels, TranspositionSwapAndThreeVectors) {
    std::vector<double> a = {1, 2, 3, 4}, b = {5, 6, 7, 8};
    qx::tramat(a.data(), nullptr, 2, 1);
    EXPECT_EQ(a, (std::vector<double>{1, 3, 2, 4}));
    qx::tramat(a.data(), b.data(), 2, 0);
    EXPECT_EQ(a, (std::vector<double>{5, 7, 6, 8}));
    double one = 3.0, src = 9.0;
    qx::tramat(&one, nullptr, 1, 1);
    EXPECT_EQ(one, 3.0);
    qx::tramat(&one, &src, 1, 0);
    EXPECT_EQ(one, 9.0);

    // Mode 1 exchanges the second pair, bitwise, so integers pass as well; mode 2 leaves everything.
    std::int64_t i1[] = {1, 2}, i2[] = {3, 4};
    double d1[] = {0.5}, d2[] = {-0.5};
    qx::swapit(d1, d2, i1, i2, 2, 1);
    EXPECT_EQ(i1[0], 3);
    EXPECT_EQ(i2[1], 2);
    EXPECT_EQ(d1[0], 0.5);
    qx::swapit(d1, d2, i1, i2, 1, 2);
    EXPECT_EQ(d1[0], 0.5);
    EXPECT_EQ(i1[0], 3);
    qx::swapit(d1, d2, nullptr, nullptr, 1, 0);
    EXPECT_EQ(d1[0], -0.5);

    // B := A - s B overwrites its second argument.
    double sa[] = {1.0, 2.0}, sb[] = {4.0, 8.0};
    qx::subab(sa, sb, 0.5, 2);
    EXPECT_EQ(sb[0], -1.0);
    EXPECT_EQ(sb[1], -2.0);

    // x cross y = z; R, stored by columns, turns x into y about z.
    const double ex[] = {1, 0, 0}, ey[] = {0, 1, 0};
    double ez[3];
    qx::kreuz(ex, ey, ez);
    EXPECT_EQ((std::vector<double>(ez, ez + 3)), (std::vector<double>{0, 0, 1}));
    const double r[] = {0, 1, 0, -1, 0, 0, 0, 0, 1};
    const double xs[] = {1, 0, 0, 0, 0, 2};
    double ys[6];
    qx::mult3(ys, r, xs, 2);
    EXPECT_EQ((std::vector<double>(ys, ys + 6)), (std::vector<double>{0, 1, 0, 0, 0, 2}));
}

TEST(PackedProducts, TritrnEqualsCtAC) {
    struct sz {
        std::int64_t n, m;
    };
    for (const sz c : {sz{7, 1}, sz{120, 500}, sz{90, 501}, sz{60, 1001}, sz{333, 17}}) {
        const auto s = qxt::random_symmetric(c.n, 31);
        const auto cm = qxt::random_matrix(c.n, c.m, 32);
        const auto a = pack(s, c.n);
        const std::int64_t len = c.m * (c.m + 1) / 2;
        std::vector<double> b(len + 8, 12345.0);
        qx::mpiparam procs;
        qx::tritrn(c.n, c.m, b.data(), a.data(), cm.data(), -1, procs);
        for (std::int64_t i = len; i < len + 8; ++i)
            ASSERT_EQ(b[i], 12345.0) << "wrote past the packed result";
        const auto ref = pack(qxt::matmul(cm, qxt::matmul(s, cm, c.n, c.n, c.m), c.m, c.n, c.m, true), c.m);
        b.resize(len);
        EXPECT_LE(qxt::max_diff(b, ref), 1e-14 * qxt::max_abs(ref) * std::sqrt(double(c.n)))
            << c.n << "x" << c.m;
    }
}

TEST(PackedProducts, TritrnModesAndThreads) {
    const std::int64_t n = 40, m = 30;
    const auto s = qxt::random_symmetric(n, 1);
    const auto cm = qxt::random_matrix(n, m, 2);
    const auto a = pack(s, n);
    qx::blas_set_num_threads(1);
    qx::blas_set_dynamic(false);
    // The run's own process record after start-up: one process, on this host.
    qx::mpiparam procs;
    qx::quivr_init_mpi(procs);
    qx::type_mpiparam::set_same_host(procs, std::cout);
    procs.mklthreads = 2;
    procs.debug = true;
    std::vector<double> b1(m * (m + 1) / 2), b2(b1.size()), b3(b1.size());
    testing::internal::CaptureStdout();
    qx::tritrn(n, m, b1.data(), a.data(), cm.data(), -1, procs);
    qx::tritrn(n, m, b2.data(), a.data(), cm.data(), 1, procs);
    qx::tritrn(n, m, b3.data(), a.data(), cm.data(), 2, procs);
    const std::string trace = testing::internal::GetCapturedStdout();
    EXPECT_EQ(b1, b2);
    EXPECT_EQ(b1, b3);
    EXPECT_EQ(qx::blas_get_max_threads(), 1);
    EXPECT_FALSE(qx::blas_get_dynamic());
    // Master mode multiplies the threads per process by the processes on this host (1 here).
    EXPECT_TRUE(testing::internal::RE::PartialMatch(trace, "nthreads: +1 +2 +2\n(.|\n)*nthreads: +1 +2 +2\n"))
        << trace;
    // A record that never went through start-up has no host list: master mode sets no threads.
    qx::mpiparam fresh;
    fresh.mklthreads = 2;
    fresh.debug = true;
    testing::internal::CaptureStdout();
    qx::tritrn(n, m, b2.data(), a.data(), cm.data(), 1, fresh);
    EXPECT_TRUE(
        testing::internal::RE::PartialMatch(testing::internal::GetCapturedStdout(), "nthreads: +1 +2 +0\n"));
    EXPECT_EQ(b1, b2);

    // Antisymmetric: identity leaves the input, diagonal positions included.
    std::vector<double> x = {5, 1, 6, 2, 3, 7}, y(6), id = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    qx::tritrn_as(3, 3, y.data(), x.data(), id.data());
    EXPECT_EQ(y, x);
}

// The antisymmetric strips read the packed vector as the upper triangle (position c(c-1)/2 + r holds
// X(r, c) for r <= c, X(c, r) = -X(r, c)), diagonal as stored; tritrn_as carries that X into the basis C.
TEST(PackedProducts, AntisymmetricStripsAndTransformation) {
    auto full = [](const std::vector<double>& t, std::int64_t n) {
        std::vector<double> x(static_cast<std::size_t>(n * n));
        for (std::int64_t c = 1; c <= n; ++c)
            for (std::int64_t r = 1; r <= c; ++r) {
                const double v = t[static_cast<std::size_t>(c * (c - 1) / 2 + r - 1)];
                x[static_cast<std::size_t>((c - 1) * n + r - 1)] = v;
                if (r < c) x[static_cast<std::size_t>((r - 1) * n + c - 1)] = -v;
            }
        return x;
    };
    const std::int64_t n = 7;
    const auto t = qxt::random_matrix(n * (n + 1) / 2, 1, 41); // diagonal positions not zero
    const auto x = full(t, n);
    std::vector<double> strip(static_cast<std::size_t>(n * 4), -99.0);
    qx::getstrp_as(strip.data(), t.data(), 2, 5, n);
    EXPECT_EQ(strip, std::vector<double>(x.begin() + n, x.begin() + 5 * n)); // columns 2..5 of X
    std::vector<double> back(t.size(), 0.0);
    qx::putstrs_as(strip.data(), back.data(), 2, 5, n);
    for (std::size_t k = 0; k < back.size(); ++k) {
        const bool stored = k >= 1 && k < 15; // columns 2..5 of the packed triangle
        EXPECT_EQ(back[k], stored ? t[k] : 0.0) << k;
    }
    EXPECT_EQ(fatal_text([&] { qx::getstrp_as(strip.data(), t.data(), 0, 1, n); }), "getstrp_as: is or ie");
    EXPECT_EQ(fatal_text([&] { qx::getstrp_as(strip.data(), t.data(), 3, 2, n); }), "getstrp_as: is or ie");
    EXPECT_EQ(fatal_text([&] { qx::putstrs_as(strip.data(), back.data(), 5, 8, n); }), "putstr_as: is or ie");

    // the row-blocked product with these strips is X^T C
    const std::int64_t m = 4;
    const auto c = qxt::random_matrix(n, m, 42);
    std::vector<double> p(static_cast<std::size_t>(n * m), 5.0), work(static_cast<std::size_t>(n * 3));
    qx::smdgm_as(p.data(), t.data(), c.data(), work.data(), n, 1.0, 0.0, 3, m);
    EXPECT_LE(qxt::max_diff(p, qxt::matmul(x, c, n, n, m, true)), 1e-14);

    // B = C^T X C in the same reading, in one block and in two (501 columns)
    for (const std::int64_t mm : {std::int64_t(5), std::int64_t(501)}) {
        const auto cm = qxt::random_matrix(n, mm, 43);
        const auto ref = qxt::matmul(cm, qxt::matmul(x, cm, n, n, mm), mm, n, mm, true);
        const std::int64_t len = mm * (mm + 1) / 2;
        std::vector<double> b(static_cast<std::size_t>(len + 4), 12345.0);
        qx::tritrn_as(n, mm, b.data(), t.data(), cm.data());
        double diff = 0.0;
        for (std::int64_t col = 1; col <= mm; ++col)
            for (std::int64_t r = 1; r <= col; ++r)
                diff = std::max(diff, std::abs(b[static_cast<std::size_t>(col * (col - 1) / 2 + r - 1)] -
                                               ref[static_cast<std::size_t>((col - 1) * mm + r - 1)]));
        EXPECT_LE(diff, 1e-13) << mm;
        for (std::int64_t k = len; k < len + 4; ++k)
            EXPECT_EQ(b[static_cast<std::size_t>(k)], 12345.0) << "wrote past the packed result";
    }
}

TEST(PackedProducts, SmallProducts) {
    const std::int64_t n = 9, m = 4;
    const auto s = qxt::random_symmetric(n, 3);
    const auto x = qxt::random_matrix(n, m, 4);
    const auto t = pack(s, n);
    const auto ref = qxt::matmul(s, x, n, n, m);
    std::vector<double> c(n * m, 99.0);
    qx::matasb(c.data(), t.data(), x.data(), n, m, 0);
    EXPECT_LE(qxt::max_diff(c, ref), 1e-14);
    qx::matasb(c.data(), t.data(), x.data(), n, m, 1);
    for (auto& v : c)
        v /= 2;
    EXPECT_LE(qxt::max_diff(c, ref), 1e-14);
    std::vector<double> p(n * m), strip(n * 500);
    qx::matmulpak(n, m, p.data(), t.data(), x.data(), 1.0, 0.0, strip.data(), n, 500);
    EXPECT_LE(qxt::max_diff(p, ref), 1e-14);
    std::vector<double> y(n);
    qx::sxvec(y.data(), t.data(), x.data(), n);
    EXPECT_LE(qxt::max_diff(y, std::vector<double>(ref.begin(), ref.begin() + n)), 1e-14);
    // no columns: only the strip is cleared
    std::vector<double> p0(p);
    std::fill(strip.begin(), strip.end(), 3.0);
    qx::matmulpak(n, 0, p.data(), t.data(), x.data(), 1.0, 0.0, strip.data(), n, 500);
    EXPECT_EQ(p, p0);
    EXPECT_EQ(strip, std::vector<double>(strip.size(), 0.0));
    const double s1 = 4.0, x1 = -0.5;
    double y1 = 99.0;
    qx::sxvec(&y1, &s1, &x1, 1);
    EXPECT_EQ(y1, -2.0);
}

// Plain Cholesky A = U^T U in packed upper storage: the reference factor.
std::vector<double> ref_cholesky(const std::vector<double>& s, std::int64_t n) {
    std::vector<double> u(n * n, 0.0);
    for (std::int64_t j = 0; j < n; ++j) {
        for (std::int64_t i = 0; i <= j; ++i) {
            double sum = s[j * n + i];
            for (std::int64_t k = 0; k < i; ++k)
                sum -= u[i * n + k] * u[j * n + k];
            u[j * n + i] = i == j ? std::sqrt(sum) : sum / u[i * n + i];
        }
    }
    std::vector<double> p;
    for (std::int64_t j = 0; j < n; ++j)
        for (std::int64_t i = 0; i <= j; ++i)
            p.push_back(u[j * n + i]);
    return p;
}

std::vector<double> spd(std::int64_t n, unsigned seed) {
    auto s = qxt::random_symmetric(n, seed);
    for (std::int64_t i = 0; i < n; ++i)
        s[i * n + i] += static_cast<double>(n);
    return s;
}

TEST(Cholesky, LibraryAndOwnModesMatchReference) {
    for (std::int64_t n : {1, 100, 101, 250, 777}) {
        const auto s = spd(n, static_cast<unsigned>(n));
        const auto ref = ref_cholesky(s, n);
        for (bool own : {false, true}) {
            auto a = pack(s, n);
            qx::mpiparam procs;
            qx::cholesky(a.data(), n, 1, "", own, -1, procs);
            EXPECT_LE(qxt::max_diff(a, ref), 1e-12 * qxt::max_abs(ref)) << "n=" << n << " own=" << own;
        }
        auto a = pack(s, n);
        std::int64_t info = -1;
        qx::dppfa(a.data(), n, info);
        EXPECT_EQ(info, 0);
        EXPECT_LE(qxt::max_diff(a, ref), 1e-12 * qxt::max_abs(ref)) << "dppfa n=" << n;
    }
}

TEST(Cholesky, IndefiniteMatrixPerErrorMode) {
    const std::int64_t n = 3;
    const std::vector<double> bad = {1, 2, 1, 0, 0, 1}; // (2,1) = 2 makes it indefinite
    qx::mpiparam procs;
    auto a = bad;
    EXPECT_EQ(fatal_text([&] { qx::cholesky(a.data(), n, 0, "   of MOs in cho_ortho", false, -1, procs); }),
              "Fatal error in cholesky");
    a = bad;
    EXPECT_EQ(fatal_text([&] { qx::cholesky(a.data(), n, 1, "x", true, -1, procs); }),
              "negative root in usap, see output");
    a = bad;
    testing::internal::CaptureStdout();
    qx::cholesky(a.data(), n, 0, "x", true, -1, procs); // quiet
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_DOUBLE_EQ(a[2], 1.0); // sqrt of the diagonal before the update
    a = bad;
    testing::internal::CaptureStdout();
    qx::cholesky(a.data(), n, 2, "  my matrix", true, -1, procs);
    EXPECT_EQ(
        testing::internal::GetCapturedStdout(),
        " ERROR: non-positive definite matrix in Cholesky decomposition (routine: usap)\n   my matrix\n");
    a = bad;
    std::int64_t info = 0;
    qx::dppfa(a.data(), n, info);
    EXPECT_EQ(info, 2);
    std::vector<double> one = {-4.0};
    qx::cholesky(one.data(), 1, 1, "", false, -1, procs);
    EXPECT_TRUE(std::isnan(one[0]));
}

// A bad pivot inside the first panel of the blocked factorisation is reported by the dense step; the
// quiet mode goes on without a word.
TEST(Cholesky, BadPivotInPanel) {
    const std::int64_t n = 101;
    std::vector<double> bad(static_cast<std::size_t>(n * (n + 1) / 2), 0.0);
    for (std::int64_t j = 1; j <= n; ++j)
        bad[j * (j + 1) / 2 - 1] = 1.0;
    bad[n * (n - 1) / 2] = 2.0; // A(1, 101): pivot 1 - 4 at the last column
    const std::size_t last = bad.size() - 1;
    qx::mpiparam procs;
    auto a = bad;
    EXPECT_EQ(fatal_text([&] { qx::cholesky(a.data(), n, 1, "x", true, 2, procs); }),
              "negative root in usad, see output");
    a = bad;
    testing::internal::CaptureStdout();
    qx::cholesky(a.data(), n, 2, "in COSMO part  ", true, 2, procs);
    EXPECT_EQ(
        testing::internal::GetCapturedStdout(),
        " ERROR: non-positive definite matrix in Cholesky decomposition (routine: usad)\n in COSMO part\n");
    EXPECT_TRUE(std::isnan(a[last]));
    a = bad;
    testing::internal::CaptureStdout();
    qx::cholesky(a.data(), n, 0, "x", true, -1, procs);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(a[n * (n - 1) / 2], 2.0); // U(1, 101) = A(1, 101) / U(1, 1)
}

// The debug lines, and a process that is neither master nor all-sequential leaving the matrix alone;
// the math library's thread settings are back as they were afterwards.
TEST(Cholesky, DebugTraceAndNonMaster) {
    qx::mpiparam procs;
    procs.debug = true;
    procs.master = false;
    procs.mklthreads = 2;
    procs.same_host = {true};
    const std::int64_t before = qx::blas_get_max_threads();
    std::vector<double> a = {4, 2, 5};
    testing::internal::CaptureStdout();
    qx::cholesky(a.data(), 2, 1, "", true, 2, procs);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("in cholesky... use algo:usa\nallseq,usepar:  F  F\n"
                        "mklthreads,nthreads,nthreads_ori,idyn_ori:    2    2",
                        0),
              0u)
        << out;
    EXPECT_EQ(a, (std::vector<double>{4, 2, 5}));
    EXPECT_EQ(qx::blas_get_max_threads(), before);
    testing::internal::CaptureStdout();
    qx::cholesky(a.data(), 2, 1, "", false, -1, procs);
    EXPECT_EQ(testing::internal::GetCapturedStdout().rfind(
                  "in cholesky... use algo:dpp\nallseq,usepar:  T  F\n", 0),
              0u);
    EXPECT_EQ(a, (std::vector<double>{2, 1, 2}));
    std::vector<double> one = {9.0};
    testing::internal::CaptureStdout();
    qx::cholesky(one.data(), 1, 1, "", false, 2, procs); // non-master, mode >= 1: untouched, no lines
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(one[0], 9.0);
}

// Matrices the library's pivot test lets through (an infinite or not-a-number element) and a single
// orbital whose norm is infinite or not positive: the orthonormalisation must stop, not hand back
// not-a-number orbitals.
TEST(Cholesky, NonFiniteOrNonPositiveOverlapStops) {
    qx::mpiparam procs;
    const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
    for (const double bad : {inf, nan, 1e300 * 1e300}) {
        std::vector<double> a = {4, 1, bad, 0, 0, 1};
        EXPECT_EQ(
            fatal_text([&] { qx::cholesky(a.data(), 3, 1, "   of MOs in cho_ortho", false, -1, procs); }),
            "Fatal error in cholesky")
            << bad;
        a = {4, 1, bad, 0, 0, 1};
        testing::internal::CaptureStdout();
        qx::cholesky(a.data(), 3, 2, "  my matrix", false, -1, procs); // message, then on
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  " ERROR: non-positive definite matrix in Cholesky decomposition\n   my matrix" +
                      std::string(80 - 11, ' ') + "\n");
    }
    // A coefficient of 1e300 makes c^T S c infinite, for one orbital and for a block of three.
    const std::vector<double> s1 = {1.0}, s3 = {1, 0.1, 1, 0, 0.1, 1};
    struct Case {
        std::int64_t n;
        std::vector<double> s, v;
    };
    for (const Case& c : {Case{1, s1, {1e300}}, Case{1, s1, {nan}}, Case{1, {-1.0}, {1.0}},
                          Case{3, s3, {1, 0, 0, 0, 1e300, 0, 0, 0, 1}}}) {
        auto v = c.v;
        std::vector<double> w(static_cast<std::size_t>(c.n * (c.n + 1) / 2));
        const auto [what, out] = qxtest::fatal_output(
            [&] { qx::cho_ortho(c.s.data(), v.data(), w.data(), c.n, 0, "a1", -1, procs); });
        EXPECT_EQ(what, "Fatal error in cholesky") << c.n << " " << c.v[0];
        EXPECT_NE(out.find("   of MOs in cho_ortho"), std::string::npos) << out;
    }
    std::vector<double> one = {2.0}, w1(1), v1 = {2.0};
    qx::cho_ortho(one.data(), v1.data(), w1.data(), 1, 0, "a1", -1, procs);
    EXPECT_DOUBLE_EQ(v1[0], 1.0 / std::sqrt(2.0)); // 2 / sqrt(2 * 2 * 2)
}

TEST(Cholesky, DeterminantInverseAndSupport) {
    std::vector<double> u = {2, 0, 5}; // factor diag(2, 5)
    double det[2];
    qx::dppdi(u.data(), 2, det, 10);
    EXPECT_EQ(det[0], 1.0);
    EXPECT_EQ(det[1], 2.0);
    const std::int64_t n = 12;
    const auto s = spd(n, 8);
    auto a = pack(s, n);
    std::int64_t info = 0;
    qx::dppfa(a.data(), n, info);
    qx::dppdi(a.data(), n, det, 1);
    const auto inv = qxt::unpack(a, n);
    auto prod = qxt::matmul(s, inv, n, n, n);
    for (std::int64_t i = 0; i < n; ++i)
        prod[i * n + i] -= 1.0;
    EXPECT_LE(qxt::max_abs(prod), 1e-13);

    // solv_cho with V = U written out gives the identity: a remainder block alone, full blocks alone
    // (16 rows, 32 rows) and a remainder followed by full blocks.
    for (std::int64_t m : {1, 7, 8, 15, 16, 17, 32, 33}) {
        auto f = pack(spd(m, 9), m);
        qx::dppfa(f.data(), m, info);
        std::vector<double> v(m * m, 0.0);
        for (std::int64_t j = 1; j <= m; ++j)
            for (std::int64_t i = 1; i <= j; ++i)
                v[(j - 1) * m + i - 1] = f[j * (j - 1) / 2 + i - 1];
        qx::solv_cho(f.data(), v.data(), m);
        for (std::int64_t i = 0; i < m; ++i)
            v[i * m + i] -= 1.0;
        EXPECT_LE(qxt::max_abs(v), 1e-14) << m;
    }
    std::vector<double> w = {1, 0.01, 1};
    double dev = 0;
    qx::stacho(2, 0, w.data(), 1e-4, 1.0000000001, "a1", dev);
    EXPECT_NEAR(dev, 0.01, 1e-17);
    EXPECT_EQ(w[0], 1.0000000001);
    EXPECT_EQ(w[2], 1.0000000001);
}

// stacho measures only the rows after m but divides by all n(n-1)/2 pairs, and enlarges only the diagonal of
// those rows; getupper copies the packed upper columns is..ie into the panel and leaves the rows below alone.
TEST(CholeskySupport, StachoRowsAfterMAndGetupperPanel) {
    // row-wise lower triangle of order 3 with unit diagonal
    std::vector<double> w = {1, 0.5, 1, 0.03, 0.04, 1};
    double dev = -1;
    qx::stacho(3, 2, w.data(), 1e-4, 2.0, "a1", dev);
    EXPECT_NEAR(dev, std::sqrt(2 * (0.03 * 0.03 + 0.04 * 0.04) / 6), 1e-16);
    EXPECT_EQ(w, (std::vector<double>{1, 0.5, 1, 0.03, 0.04, 2}));
    std::vector<double> same = {1, 0.5, 1, 0.03, 0.04, 1};
    qx::stacho(3, 3, same.data(), 1e-4, 2.0, "a1", dev);
    EXPECT_EQ(dev, 0.0);
    EXPECT_EQ(same, (std::vector<double>{1, 0.5, 1, 0.03, 0.04, 1}));
    std::vector<double> below = {1, 0.5, 1, 0.03, 0.04, 1};
    qx::stacho(3, 0, below.data(), 1.0, 2.0, "a1", dev); // below the threshold: nothing changes
    EXPECT_EQ(below, same);

    const std::vector<double> ap = {11, 12, 22, 13, 23, 33}; // U(i, j) at j(j-1)/2 + i
    std::vector<double> b(6, -1);
    qx::getupper(b.data(), ap.data(), 2, 3, 3, 2);
    EXPECT_EQ(b, (std::vector<double>{12, 22, -1, 13, 23, 33}));
    for (const auto& bad : {std::array<std::int64_t, 2>{0, 1}, {3, 2}, {2, 4}})
        EXPECT_EQ(fatal_text([&] { qx::getupper(b.data(), ap.data(), bad[0], bad[1], 3, 2); }),
                  "getupper: is or ie");
}

TEST(Ran2, ReproducesPublishedStream) {
    std::int64_t st = 0;
    EXPECT_EQ(qx::ran2(st), 0.2853808990946861);
    EXPECT_EQ(qx::ran2(st), 0.2533581892659171);
    EXPECT_EQ(qx::ran2(st), 0.09346853100919404);
    EXPECT_EQ(qx::ran2(st), 0.6084968907396475);
    st = -9;
    EXPECT_EQ(qx::ran2(st), 0.41005125774739165);
}

TEST(OrbitalOrtho, ChoOrthoAndCompletion) {
    const std::int64_t n = 10;
    const auto s = spd(n, 21);
    const auto sp = pack(s, n);
    auto v = qxt::random_matrix(n, n, 22);
    for (auto& x : v)
        x *= 0.1;
    for (std::int64_t i = 0; i < n; ++i)
        v[i * n + i] += 1.0;
    const auto v0 = v;
    std::vector<double> w(n * (n + 1) / 2);
    qx::mpiparam procs;
    qx::cho_ortho(sp.data(), v.data(), w.data(), n, 0, "a1", -1, procs);
    auto vtsv = qxt::matmul(v, qxt::matmul(s, v, n, n, n), n, n, n, true);
    for (std::int64_t i = 0; i < n; ++i)
        vtsv[i * n + i] -= 1.0;
    // Far from orthonormal input makes the routine enlarge the diagonal by 1e-10 relative before
    // factorising, which bounds the accuracy of the result to that size.
    EXPECT_LE(qxt::max_abs(vtsv), 1e-9);
    // Column 1 is column 1 of the input over its S-norm.
    const auto sv = qxt::matmul(s, v0, n, n, 1);
    const double nrm = std::sqrt(std::inner_product(v0.begin(), v0.begin() + n, sv.begin(), 0.0));
    for (std::int64_t i = 0; i < n; ++i)
        EXPECT_NEAR(v[i], v0[i] / nrm, 1e-10 * std::abs(v[i]) + 1e-15);

    // Completion: two irreps, the second a pair irrep with 2 given orbitals.
    std::vector<std::int64_t> ncnt = {4, -6}, ngiven = {1, 2};
    const auto s1 = spd(4, 1);
    std::vector<double> s2(36, 0.0); // unit metric keeps the partner relation through the orthonormalisation
    for (int i = 0; i < 6; ++i)
        s2[i * 6 + i] = 1.0;
    std::vector<double> sall = pack(s1, 4), p2 = pack(s2, 6);
    sall.insert(sall.end(), p2.begin(), p2.end());
    std::vector<double> vall(16 + 36, 0.0), wk(21);
    vall[0] = 1.0;
    vall[16 + 0] = 1.0;
    qx::mo_compl(sall.data(), wk.data(), vall.data(), ncnt.data(), ngiven.data(), {"a", "e"}, 2);
    EXPECT_EQ(ncnt[1], 6);
    std::vector<double> va(vall.begin(), vall.begin() + 16), vb(vall.begin() + 16, vall.end());
    auto o1 = qxt::matmul(va, qxt::matmul(s1, va, 4, 4, 4), 4, 4, 4, true);
    auto o2 = qxt::matmul(vb, qxt::matmul(s2, vb, 6, 6, 6), 6, 6, 6, true);
    for (int i = 0; i < 4; ++i)
        o1[i * 4 + i] -= 1;
    for (int i = 0; i < 6; ++i)
        o2[i * 6 + i] -= 1;
    EXPECT_LE(qxt::max_abs(o1), 1e-9);
    EXPECT_LE(qxt::max_abs(o2), 1e-9);
    // The pair irrep's orbital 2 is the partner (y, -x) of orbital 1.
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(vb[6 + k], vb[3 + k], 1e-12);
        EXPECT_NEAR(vb[6 + 3 + k], -vb[k], 1e-12);
    }
    auto again = std::vector<double>(16 + 36, 0.0);
    again[0] = 1.0;
    again[16] = 1.0;
    std::vector<std::int64_t> ncnt2 = {4, -6};
    qx::mo_compl(sall.data(), wk.data(), again.data(), ncnt2.data(), ngiven.data(), {"a", "e"}, 2);
    EXPECT_EQ(again, vall);
    std::vector<std::int64_t> odd = {-3};
    std::vector<std::int64_t> g0 = {0};
    EXPECT_EQ(fatal_text([&] {
                  qx::mo_compl(sall.data(), wk.data(), vall.data(), odd.data(), g0.data(), {"e"}, 1);
              }),
              "Problem in mo_compl, because of e irreps");
}

// The random start vectors come from the generator restarted with seed 1 (its stream: the first two
// draws 0.2853808990946861 and 0.2533581892659171), one draw per component in order; a pair irrep draws
// its first orbital's halves alternately and makes the second its partner. With a unit metric the
// first orbital keeps its direction.
TEST(OrbitalOrtho, CompletionDrawsAndIrrepOffsets) {
    const double x = 0.2853808990946861 - 0.5, y = 0.2533581892659171 - 0.5, r = std::hypot(x, y);
    const std::vector<double> unit2 = {1, 0, 1};
    for (const std::int64_t count : {2, -2}) {
        std::vector<std::int64_t> ncnt = {count}, given = {0};
        std::vector<double> v(4, 0.0), w(3);
        qx::mo_compl(unit2.data(), w.data(), v.data(), ncnt.data(), given.data(), {count < 0 ? "e" : "a"}, 1);
        EXPECT_NEAR(v[0], x / r, 1e-9) << count;
        EXPECT_NEAR(v[1], y / r, 1e-9) << count;
        if (count < 0) {
            EXPECT_NEAR(v[2], y / r, 1e-9);
            EXPECT_NEAR(v[3], -x / r, 1e-9);
        }
    }
    // All orbitals given: nothing is drawn, the block is only orthonormalised (column 1 over its S-norm).
    {
        const std::vector<double> s = {4.0, 1.0, 2.0}; // packed {{4, 1}, {1, 2}}
        std::vector<std::int64_t> ncnt = {2}, given = {3};
        std::vector<double> v = {1.0, 0.0, 0.0, 1.0}, w(3);
        qx::mo_compl(s.data(), w.data(), v.data(), ncnt.data(), given.data(), {"a"}, 1);
        EXPECT_NEAR(v[0], 0.5, 1e-12);
        EXPECT_NEAR(v[1], 0.0, 1e-15);
        // column 2 orthogonal to column 1 in S and normalised: (-1/4, 1) / sqrt(7/4)
        EXPECT_NEAR(v[2], -0.25 / std::sqrt(1.75), 1e-9);
        EXPECT_NEAR(v[3], 1.0 / std::sqrt(1.75), 1e-9);
    }
    // A pair irrep with an odd number of given orbitals: orbital 2 becomes the partner of orbital 1
    // (whatever the caller put there), the random pair fills orbitals 3 and 4, and all stay orthonormal.
    {
        std::vector<double> s(10, 0.0);
        for (int i = 1; i <= 4; ++i)
            s[std::size_t(i * (i + 1) / 2 - 1)] = 1.0;
        std::vector<std::int64_t> ncnt = {-4}, given = {1};
        std::vector<double> v(16, 7.0), w(10);
        v[0] = 1.0, v[1] = v[2] = v[3] = 0.0;
        qx::mo_compl(s.data(), w.data(), v.data(), ncnt.data(), given.data(), {"e"}, 1);
        EXPECT_EQ(ncnt[0], 4);
        // (the factorisation enlarges the diagonal by 1e-10 relative for the far from orthonormal random
        // vectors, which bounds the agreement to that size)
        const double first_two[] = {1, 0, 0, 0, 0, 0, -1, 0};
        for (int k = 0; k < 8; ++k)
            EXPECT_NEAR(v[std::size_t(k)], first_two[k], 1e-9) << k;
        for (int k = 0; k < 2; ++k) {
            EXPECT_NEAR(v[12 + k], v[8 + 2 + k], 1e-9);
            EXPECT_NEAR(v[12 + 2 + k], -v[8 + k], 1e-9);
        }
        auto o = qxt::matmul(v, v, 4, 4, 4, true);
        for (int i = 0; i < 4; ++i)
            o[std::size_t(i * 4 + i)] -= 1;
        EXPECT_LE(qxt::max_abs(o), 1e-9);
    }
    // ortho_all: an irrep of no orbitals takes no room; one orbital is divided by its norm.
    const std::vector<std::int64_t> counts = {0, 1, 2};
    const std::vector<double> s = {4.0, 1, 0.5, 1}; // irrep 2: (4); irrep 3: packed {1, 0.5, 1}
    std::vector<double> v = {3.0, 2, 0, 0, 1}, w(3);
    qx::mpiparam procs;
    qx::ortho_all(s.data(), w.data(), v.data(), counts.data(), {"a1", "a2", "b1"}, 3, -1, procs);
    EXPECT_DOUBLE_EQ(v[0], 0.5);
    // irrep 3 is far from orthonormal: its diagonal is enlarged by 1e-10 relative before the factorisation
    EXPECT_NEAR(v[1], 1.0, 1e-9);
    EXPECT_NEAR(v[2], 0.0, 1e-15);
    EXPECT_NEAR(v[3], -0.5 / std::sqrt(0.75), 1e-9);
    EXPECT_NEAR(v[4], 1.0 / std::sqrt(0.75), 1e-9);
}

TEST(DenseSolvers, InverseSolveAndLu) {
    std::vector<double> d2 = {2, 0, 0, 4};
    std::int64_t l[2], m[2];
    double det = 0;
    qx::osinv1(d2.data(), 2, det, 1e-10, l, m);
    EXPECT_EQ(d2, (std::vector<double>{0.5, 0, 0, 0.25}));
    EXPECT_EQ(det, 8.0);
    EXPECT_EQ(l[0], 2);
    // A pivot below the threshold is reported through a zero determinant only; an empty matrix has det 1.
    std::vector<double> rank1 = {1, 2, 2, 4};
    qx::osinv1(rank1.data(), 2, det, 1e-10, l, m);
    EXPECT_EQ(det, 0.0);
    qx::osinv1(nullptr, 0, det, 1e-10, l, m);
    EXPECT_EQ(det, 1.0);

    const std::int64_t n = 60;
    const auto a = qxt::random_matrix(n, n, 41);
    double refdet = 0;
    std::vector<double> id(n * n, 0.0);
    for (std::int64_t i = 0; i < n; ++i)
        id[i * n + i] = 1;
    const auto refinv = ref_solve(a, id, n, n, &refdet);
    auto inv = a;
    std::vector<std::int64_t> lp(n), mp(n);
    qx::osinv1(inv.data(), n, det, 1e-14, lp.data(), mp.data());
    EXPECT_LE(qxt::max_diff(inv, refinv), 1e-12 * qxt::max_abs(refinv));
    EXPECT_NEAR(det, refdet, 1e-12 * std::abs(refdet));

    const auto b = qxt::random_matrix(n, 3, 42);
    const auto refx = ref_solve(a, b, n, 3);
    auto aa = a, x = b;
    qx::lsolv(aa.data(), x.data(), det, n, 3);
    EXPECT_LE(qxt::max_diff(x, refx), 1e-12 * qxt::max_abs(refx));
    EXPECT_NEAR(det, refdet, 1e-12 * std::abs(refdet));

    std::vector<double> sw = {0, 1, 1, 0};
    std::int64_t piv[2], nswap = 0;
    EXPECT_EQ(qx::lufact(sw.data(), det, piv, 2, nswap), 0);
    EXPECT_EQ(nswap, 1);
    EXPECT_EQ(det, -1.0);

    // A zero last pivot is reported, not divided by.
    std::vector<double> sing = {1, 2, 2, 4};
    EXPECT_EQ(qx::lufact(sing.data(), det, piv, 2, nswap), 2);
    EXPECT_EQ(det, 0.0);
    sing = {1, 2, 2, 4};
    std::vector<double> rhs = {1, 1};
    EXPECT_EQ(fatal_text([&] { qx::lsolv(sing.data(), rhs.data(), det, 2, 1); }),
              " singular matrix in <lufact>");
    std::vector<double> zero(4, 0.0);
    EXPECT_EQ(fatal_text([&] { qx::lufact(zero.data(), det, piv, 2, nswap); }),
              " singular matrix in <lufact>");
}

TEST(DenseSolvers, MatrixExponential) {
    const std::int64_t n = 30;
    // Symmetric: exp through the library's eigen-decomposition.
    auto s = qxt::random_symmetric(n, 51);
    for (auto& x : s)
        x *= 0.3;
    auto vecs = s;
    std::vector<double> ev(n);
    std::int64_t info = 0;
    std::vector<double> work(10 * n);
    qx::dsyev('V', 'U', n, vecs.data(), n, ev.data(), work.data(), 10 * n, info);
    std::vector<double> scaled = vecs;
    for (std::int64_t j = 0; j < n; ++j)
        for (std::int64_t i = 0; i < n; ++i)
            scaled[j * n + i] *= std::exp(ev[j]);
    const auto ref = qxt::matmul(scaled, vecs, n, n, n, false, true);
    std::vector<double> e(n * n);
    qx::expmat(e.data(), s.data(), 1e-12, n);
    EXPECT_LE(qxt::max_diff(e, ref), 1e-12 * qxt::max_abs(ref));

    // Antisymmetric: orthogonal with determinant 1.
    auto k = qxt::random_matrix(n, n, 52);
    for (std::int64_t j = 0; j < n; ++j)
        for (std::int64_t i = 0; i <= j; ++i) {
            const double x = i == j ? 0.0 : k[j * n + i];
            k[j * n + i] = x;
            k[i * n + j] = -x;
        }
    qx::expmat(e.data(), k.data(), 1e-12, n);
    auto ete = qxt::matmul(e, e, n, n, n, true);
    for (std::int64_t i = 0; i < n; ++i)
        ete[i * n + i] -= 1.0;
    EXPECT_LE(qxt::max_abs(ete), 1e-12);
    double det = 0;
    ref_solve(e, std::vector<double>(n, 1.0), n, 1, &det);
    EXPECT_NEAR(det, 1.0, 1e-12);

    std::vector<double> rot = {0, 0.7, -0.7, 0}, r(4);
    qx::expmat(r.data(), rot.data(), 1e-12, 2);
    EXPECT_NEAR(r[0], std::cos(0.7), 1e-14);
    EXPECT_NEAR(r[1], std::sin(0.7), 1e-14);
    std::vector<double> z(4, 0.0);
    qx::expmat(r.data(), z.data(), 1e-12, 2);
    EXPECT_EQ(r, (std::vector<double>{1, 0, 0, 1}));
}

// The column-shared product: the ranges tile the columns from multiples of 8, their number follows from the
// product's size alone, and the product (both forms of op(A), beta zero and not) is the plain one, the same
// to the bit on one thread and on several (the math library forms narrow products by other kernels, so a
// partition by the thread count would not be).
TEST(DenseSolvers, ColumnSharedProducts) {
    for (const std::int64_t n : {1, 7, 8, 203}) {
        for (const std::int64_t nt : {1, 3, 8, 40}) {
            std::int64_t next = 0;
            for (std::int64_t t = 0; t < nt; ++t) {
                std::int64_t j0 = -1, j1 = -1;
                qx::column_range(n, t, nt, j0, j1);
                EXPECT_EQ(j0, next) << n << ' ' << nt << ' ' << t;
                EXPECT_LE(j0, j1);
                if (j0 < n) {
                    EXPECT_EQ(j0 % 8, 0);
                }
                next = j1;
            }
            EXPECT_EQ(next, n) << n << ' ' << nt;
        }
    }
    const std::int64_t m = 97, k = 150, n = 203;
    const auto a = qxt::random_matrix(m, k, 61), at = qxt::random_matrix(k, m, 62),
               b = qxt::random_matrix(k, n, 63), c0 = qxt::random_matrix(m, n, 64);
    EXPECT_GT(qx::column_ranges(n, double(m) * double(n) * double(k)), 1); // the product is split
    const std::int64_t saved = qx::run_threads();
    const qx::blas_thread_scope one_blas_thread(1);
    for (const bool trans : {false, true}) {
        SCOPED_TRACE(trans);
        const auto& op = trans ? at : a;
        auto want = qxt::matmul(op, b, m, k, n, trans);
        for (std::size_t i = 0; i < want.size(); ++i)
            want[i] = 1.5 * want[i] - 0.5 * c0[i];
        std::vector<double> c[2];
        for (int run = 0; run < 2; ++run) {
            qx::set_run_threads(run == 0 ? 1 : 4);
            c[run] = c0;
            qx::dgemm_columns(trans ? 't' : 'n', m, n, k, 1.5, op.data(), trans ? k : m, b.data(), k, -0.5,
                              c[run].data(), m);
        }
        qx::set_run_threads(saved);
        EXPECT_LE(qxt::max_diff(c[0], want), 1e-12 * qxt::max_abs(want));
        EXPECT_EQ(c[1], c[0]);
    }
}

TEST(Sorting, HeapSortsAndPermutations) {
    const double a[] = {3.0, 1.0, 2.0};
    std::int64_t idx[3];
    qx::dindex(3, a, idx);
    EXPECT_EQ((std::vector<std::int64_t>(idx, idx + 3)), (std::vector<std::int64_t>{2, 3, 1}));
    double h[] = {2, 1};
    std::int64_t hi[] = {1, 2};
    qx::heapsort(h, 2, false, true, hi);
    EXPECT_EQ(h[0], 1);
    EXPECT_EQ(hi[0], 2);
    double hd[] = {2, 1};
    std::int64_t hdi[] = {1, 2};
    qx::heapsort(hd, 2, true, true, hdi);
    EXPECT_EQ(hd[0], 2);
    EXPECT_EQ(hdi[0], 1);
    auto big = qxt::random_matrix(101, 1, 3);
    qx::heapsort(big.data(), 101, false, false, nullptr);
    EXPECT_TRUE(std::is_sorted(big.begin(), big.end()));
    std::int64_t ib[] = {5, -2, 9, 0, 5};
    qx::heapsorti(ib, 5, true, false, nullptr);
    EXPECT_EQ((std::vector<std::int64_t>(ib, ib + 5)), (std::vector<std::int64_t>{9, 5, 5, 0, -2}));

    std::vector<double> cols = {1, 1, 2, 2, 3, 3}; // x, y, z as 2-row columns
    std::int64_t ip[] = {2, 3, 1};
    qx::mkperm(2, 3, cols.data(), ip);
    EXPECT_EQ(cols, (std::vector<double>{3, 3, 1, 1, 2, 2}));
    EXPECT_EQ((std::vector<std::int64_t>(ip, ip + 3)), (std::vector<std::int64_t>{2, 3, 1}));
    std::int64_t bad[] = {1, 0};
    std::vector<double> two = {1, 2};
    EXPECT_EQ(fatal_text([&] { qx::mkperm(1, 2, two.data(), bad); }), "error mkperm");
    EXPECT_EQ(two, (std::vector<double>{1, 2}));
    std::int64_t rep[] = {2, 2};
    qx::mkperm(1, 2, two.data(), rep); // not a permutation: must end, not loop

    // Equal keys come out in the heap's fixed order, not in their input order: worked by hand, the
    // build leaves (1,2,3) alone, the first exchange gives (3,2,1) and the second (2,3,1).
    double same[] = {1, 1, 1};
    std::int64_t same_idx[] = {1, 2, 3};
    qx::heapsort(same, 3, false, true, same_idx);
    EXPECT_EQ((std::vector<std::int64_t>(same_idx, same_idx + 3)), (std::vector<std::int64_t>{2, 3, 1}));
    qx::dindex(3, same, idx);
    EXPECT_EQ((std::vector<std::int64_t>(idx, idx + 3)), (std::vector<std::int64_t>{2, 3, 1}));

    // The integer twin moves columns alike; an entry negative on entry counts as visited and comes
    // back positive.
    std::vector<std::int64_t> icols = {1, 1, 2, 2, 3, 3};
    std::int64_t iip[] = {2, 3, 1};
    qx::mkintperm(2, 3, icols.data(), iip);
    EXPECT_EQ(icols, (std::vector<std::int64_t>{3, 3, 1, 1, 2, 2}));
    std::int64_t visited[] = {-1, 2};
    std::vector<std::int64_t> ione = {7, 8};
    qx::mkintperm(1, 2, ione.data(), visited);
    EXPECT_EQ(ione, (std::vector<std::int64_t>{7, 8}));
    EXPECT_EQ((std::vector<std::int64_t>(visited, visited + 2)), (std::vector<std::int64_t>{1, 2}));
    std::int64_t too_big[] = {1, -3};
    EXPECT_EQ(fatal_text([&] { qx::mkintperm(1, 2, ione.data(), too_big); }), "error mkperm");
}

} // namespace

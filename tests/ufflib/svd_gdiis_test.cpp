// The singular-value decomposition of the Newton step, its pseudo-inverse solve and the quasi-Newton
// displacement with geometry DIIS, on the cases whose answer is known without the code.
#include "algebralib/lapack.hpp"
#include "relaxlib/xerbla.hpp"
#include "support/runtime.hpp"
#include "ufflib/terms/solvers.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using namespace qx::uff;

// Rebuilds A = U diag(w) V^T from column-major factors, U with m rows and n columns, V square and
// not transposed: v[k * n + j] is row j of column k. The sum runs over all k, so the result
// depends neither on the order of the singular values nor on a sign flipped in a column of U and V
// together. The tests can therefore check a decomposition without fixing those conventions.
std::vector<double> reproduce(const std::vector<double>& u, const std::vector<double>& w,
                              const std::vector<double>& v, std::int64_t m, std::int64_t n) {
    std::vector<double> a(static_cast<std::size_t>(m * n), 0.0);
    for (std::int64_t i = 0; i < m; ++i)
        for (std::int64_t j = 0; j < n; ++j)
            for (std::int64_t k = 0; k < n; ++k)
                a[j * m + i] += u[k * m + i] * w[k] * v[k * n + j];
    return a;
}

// The values in w are compared position by position, so the expected rows also fix that they come
// back unsorted: the diagonal case wants 2, 3, 0, 0.5.
TEST(UffSvd, ClosedCases) {
    struct row {
        const char* name;
        std::int64_t n;
        std::vector<double> a; // column-major
        // Expected singular values and the diagonals of U and V. An empty udiag skips both sign
        // checks, as in the cancellation case.
        std::vector<double> w, udiag, vdiag;
    };
    // In the cancellation case row (2,1,0,0) is orthogonal to the other rows and gives sqrt(4 +
    // 1). The rest lives in the last two columns, where A^T A is (10, 3; 3, 5) with eigenvalues
    // 7.5 +- sqrt(15.25), that is 11.40512 and 3.59488; their roots are the other two nonzero
    // entries.
    const double s5 = std::sqrt(5.0);
    const std::vector<row> rows = {
        {"1x1", 1, {0.7}, {0.7}, {-1.0}, {-1.0}},
        {"diagonal",
         4,
         {2, 0, 0, 0, 0, -3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.5},
         {2, 3, 0, 0.5},
         {-1, -1, 1, -1},
         {-1, 1, 1, -1}},
        // rows (2,1,0,0), (0,0,1,0), (0,0,3,1), (0,0,0,2): a zero on the bidiagonal's diagonal
        {"cancellation",
         4,
         {2, 0, 0, 0, 1, 0, 0, 0, 0, 1, 3, 0, 0, 0, 1, 2},
         {s5, 0.0, 3.37714744, 1.89601560},
         {},
         {}},
    };
    for (const row& r : rows) {
        // The decomposition overwrites a with U, so it gets a copy and r.a stays available for the
        // comparison with the rebuilt matrix.
        std::vector<double> a = r.a, w(static_cast<std::size_t>(r.n)), v(static_cast<std::size_t>(r.n * r.n));
        ncsvdcmp(a.data(), r.n, r.n, w.data(), v.data(), std::cout);
        for (std::int64_t i = 0; i < r.n; ++i) {
            // The tolerance matches expected values written with eight decimals; the rebuilt
            // matrix below is held to 1e-13.
            EXPECT_NEAR(w[i], r.w[i], 1e-8) << r.name << ' ' << i;
            if (!r.udiag.empty()) {
                // Signs are compared exactly. A singular value is never negative, so the entry -3
                // must come out as w = 3 with U = -1 and V = 1, while 2 comes out as (-1) * 2 *
                // (-1).
                EXPECT_EQ(a[i * r.n + i], r.udiag[i]) << r.name << " U " << i;
                EXPECT_EQ(v[i * r.n + i], r.vdiag[i]) << r.name << " V " << i;
            }
        }
        const auto back = reproduce(a, w, v, r.n, r.n);
        for (std::size_t k = 0; k < back.size(); ++k)
            EXPECT_NEAR(back[k], r.a[k], 1e-13) << r.name << ' ' << k;
    }
}

TEST(UffSvd, SingularValuesEqualLapackAndTheSolveIsMinimumNorm) {
    for (const std::int64_t n : {3, 7, 12, 30}) {
        // a symmetric matrix of rank n - 2, as a projected Hessian, and a general one
        std::vector<double> q(static_cast<std::size_t>(n * n)), sym(q.size(), 0.0), gen(q.size());
        // Sines and cosines of the index give the same dense matrices on every run, with no random
        // seed to keep.
        for (std::size_t k = 0; k < q.size(); ++k) {
            q[k] = std::sin(1.7 * static_cast<double>(k) + 0.3 * static_cast<double>(n));
            gen[k] = std::cos(0.9 * static_cast<double>(k * k % 97) + 0.1);
        }
        // Sums the outer products of the columns of q with the weights k + 1. The weights are
        // positive, so sym is positive semidefinite and its singular values are its eigenvalues.
        // For n = 3 only k = 0 contributes.
        for (std::int64_t i = 0; i < n; ++i)
            for (std::int64_t j = 0; j < n; ++j)
                for (std::int64_t k = 0; k + 2 < n; ++k)
                    sym[j * n + i] += q[k * n + i] * q[k * n + j] * static_cast<double>(k + 1);
        for (const auto& input : {sym, gen}) {
            std::vector<double> a = input, w(static_cast<std::size_t>(n)), v(a.size());
            ncsvdcmp(a.data(), n, n, w.data(), v.data(), std::cout);
            // With the job "N" for both sides LAPACK forms no vectors, so u and vt need just one
            // element and a leading dimension of 1. The matrix goes in as the copy l because
            // dgesvd destroys its input.
            std::vector<double> l = input, s(w.size()), u(1), vt(1), work(static_cast<std::size_t>(10 * n));
            const int ni = static_cast<int>(n), one = 1, lw = static_cast<int>(work.size());
            int info = 0;
            // The last two arguments are the hidden Fortran lengths of the two "N" strings.
            dgesvd_("N", "N", &ni, &ni, l.data(), &ni, s.data(), u.data(), &one, vt.data(), &one, work.data(),
                    &lw, &info, 1, 1);
            ASSERT_EQ(info, 0);
            // LAPACK returns its values in descending order and ncsvdcmp does not, so a copy is
            // sorted. Sorting w itself would break its pairing with the columns of U and V, which
            // the reconstruction below needs.
            std::vector<double> sorted = w;
            std::sort(sorted.rbegin(), sorted.rend());
            for (std::int64_t i = 0; i < n; ++i)
                EXPECT_NEAR(sorted[i], s[i], 1e-12 * s[0]) << n << ' ' << i;
            const auto back = reproduce(a, w, v, n, n);
            for (std::size_t k = 0; k < back.size(); ++k)
                EXPECT_NEAR(back[k], input[k], 1e-12 * s[0]);
        }
        // minimum-norm solve of the rank-deficient system: the solution has no part along the null space
        std::vector<double> a = sym, w(static_cast<std::size_t>(n)), v(a.size()), b(w.size()), x(w.size());
        for (std::int64_t i = 0; i < n; ++i)
            b[i] = 0.0;
        // b is sym times the vector cos(j), so it lies in the range of the matrix. The singular
        // system is then consistent, and the residual checked below can be zero.
        for (std::int64_t i = 0; i < n; ++i)
            for (std::int64_t j = 0; j < n; ++j)
                b[i] += sym[j * n + i] * std::cos(static_cast<double>(j));
        ncsvdcmp(a.data(), n, n, w.data(), v.data(), std::cout);
        const double wmax = *std::max_element(w.begin(), w.end());
        // Rounding can leave a vanishing singular value as a tiny nonzero number, and dividing by
        // it would swamp x. The cut must come before ncsvbksb, and the null-space check below
        // finds its columns by the exact zeros set here.
        for (double& x1 : w)
            if (x1 < 1e-5 * wmax) x1 = 0.0;
        ncsvbksb(a.data(), w.data(), v.data(), n, n, b.data(), x.data());
        for (std::int64_t i = 0; i < n; ++i) {
            double ax = 0.0;
            for (std::int64_t j = 0; j < n; ++j)
                ax += sym[j * n + i] * x[j];
            EXPECT_NEAR(ax, b[i], 1e-9 * wmax) << n;
        }
        // The columns of V whose singular value is zero span the null space. A solution of minimum
        // norm is orthogonal to each of them.
        for (std::int64_t j = 0; j < n; ++j)
            if (w[j] == 0.0) {
                double along = 0.0;
                for (std::int64_t i = 0; i < n; ++i)
                    along += v[j * n + i] * x[i];
                EXPECT_NEAR(along, 0.0, 1e-10) << n;
            }
    }
}

// The Newton step's solve through the symmetric eigensolution: closed forms on diagonal matrices (the
// threshold measured against the largest magnitude, a negative eigenvalue included) and, on dense
// symmetric matrices, the pseudo-inverse of the Golub-Reinsch decomposition above.
TEST(UffSvd, SymmetricPseudoInverseSolve) {
    // Packs the lower triangle row by row: (0,0), (1,0), (1,1), (2,0) and so on, so element (i,j)
    // lands at i(i+1)/2 + j. For n = 3 that makes six numbers.
    const auto packed_of = [](const std::vector<double>& full, std::int64_t n) {
        std::vector<double> p;
        for (std::int64_t i = 0; i < n; ++i)
            for (std::int64_t j = 0; j <= i; ++j)
                p.push_back(full[static_cast<std::size_t>(j * n + i)]);
        return p;
    };
    // The matrix comes by value, so the caller's copy stays intact for the packed solve that
    // follows.
    const auto svd_solve = [](std::vector<double> a, std::int64_t n, const std::vector<double>& b) {
        std::vector<double> x(static_cast<std::size_t>(n));
        svd_pseudo_inverse_solve(a.data(), n, 1e-5, b.data(), x.data(), std::cout);
        return x;
    };
    struct diagonal_case {
        const char* name;
        std::vector<double> d, b, x;
    };
    // Each expected x is b / d, or 0 where the eigenvalue is dropped. In "just above" the cutoff
    // is 1e-5 * 1 and 1.5e-5 stays, giving 3e-5 / 1.5e-5 = 2.
    const std::vector<diagonal_case> diagonals = {
        // 3e-5 lies below 1e-5 times |-4|: dropped, though not below 1e-5 times the largest signed value
        {"negative largest", {-4.0, 3e-5, 1.0}, {2.0, 1.0, 3.0}, {-0.5, 0.0, 3.0}},
        {"exact zeros", {0.0, 2.0, 0.0, -0.5}, {1.0, 1.0, 1.0, 1.0}, {0.0, 0.5, 0.0, -2.0}},
        {"just above", {1.0, 1.5e-5}, {1.0, 3e-5}, {1.0, 2.0}},
        {"order one", {0.25}, {-1.0}, {-4.0}},
    };
    for (const diagonal_case& c : diagonals) {
        const auto n = static_cast<std::int64_t>(c.d.size());
        // x starts at 7 so that an entry the solver fails to write shows up; a dropped direction
        // has to be written as 0.
        std::vector<double> full(c.d.size() * c.d.size(), 0.0), x(c.d.size(), 7.0);
        for (std::size_t i = 0; i < c.d.size(); ++i)
            full[i * c.d.size() + i] = c.d[i];
        pseudo_inverse_solve(packed_of(full, n).data(), n, 1e-5, c.b.data(), x.data(), std::cout);
        for (std::size_t i = 0; i < c.d.size(); ++i)
            EXPECT_NEAR(x[i], c.x[i], 1e-14) << c.name << ' ' << i;
    }
    for (const std::int64_t n : {5, 18, 40}) {
        // rank n - 3 with eigenvalues of both signs, a degenerate pair, and a full-rank indefinite matrix
        const auto un = static_cast<std::size_t>(n);
        std::vector<double> q(un * un), deficient(un * un, 0.0), indefinite(un * un, 0.0);
        for (std::size_t k = 0; k < q.size(); ++k)
            q[k] = std::sin(1.3 * static_cast<double>(k) + 0.2 * static_cast<double>(n));
        for (std::size_t i = 0; i < un; ++i)
            for (std::size_t j = 0; j < un; ++j) {
                for (std::size_t k = 0; k + 3 < un; ++k) {
                    // Weights of the outer products: for n = 18 they begin 2, 2, 2, -3, 4, 5, -6.
                    // Without the first branch k = 0 would have weight zero and add nothing.
                    const double lambda = k < 2 ? 2.0 : (k % 3 == 0 ? -1.0 : 1.0) * static_cast<double>(k);
                    deficient[j * un + i] += lambda * q[k * un + i] * q[k * un + j];
                }
                // The expression is symmetric in i and j, so packing one triangle loses nothing.
                // The diagonal starts 4, -1.84, and entries of both signs there make the matrix
                // indefinite.
                indefinite[j * un + i] =
                    std::cos(0.7 * static_cast<double>(i + j) + 0.01 * static_cast<double>(i * j)) +
                    (i == j ? (i % 2 == 0 ? 3.0 : -2.0) : 0.0);
            }
        std::vector<double> b(un);
        for (std::size_t i = 0; i < un; ++i)
            b[i] = std::cos(0.4 * static_cast<double>(i) + 1.0);
        // Singular values of a symmetric matrix are the magnitudes of its eigenvalues, so the same
        // relative threshold drops the same directions in both solvers. The solutions are compared
        // rather than a residual, since b is not built from the matrix and A x = b need not be
        // solvable.
        for (const auto* a : {&deficient, &indefinite}) {
            const std::vector<double> want = svd_solve(*a, n, b);
            std::vector<double> x(un, 7.0);
            pseudo_inverse_solve(packed_of(*a, n).data(), n, 1e-5, b.data(), x.data(), std::cout);
            double scale = 0.0;
            for (double v : want)
                scale = std::max(scale, std::abs(v));
            for (std::size_t i = 0; i < un; ++i)
                EXPECT_NEAR(x[i], want[i], 1e-11 * scale)
                    << n << (a == &deficient ? " deficient " : " indefinite ") << i;
        }
    }
}

TEST(UffGdiis, DisplacementAndHistory) {
    const std::int64_t n = 3;
    // F packed: (2; 0.5 1; 0 0.25 3)
    const std::vector<double> f = {2.0, 0.5, 1.0, 0.0, 0.25, 3.0};
    const std::vector<double> g = {1.0, -2.0, 0.5};
    std::vector<double> d(3);
    // Worked through, d = -F g is (-1, 1.375, -1).
    cpdisp(d.data(), f.data(), g.data(), n);
    EXPECT_DOUBLE_EQ(d[0], -(2.0 * 1.0 + 0.5 * -2.0));
    EXPECT_DOUBLE_EQ(d[1], -(0.5 * 1.0 + 1.0 * -2.0 + 0.25 * 0.5));
    EXPECT_DOUBLE_EQ(d[2], -(0.25 * -2.0 + 3.0 * 0.5));

    // m = 1: the weight is 1 and the step is -F g with the F of the call
    {
        // e, q and go carry the history from call to call and must be the same buffers throughout;
        // with m = 1 they hold one column of three. The 9s in disp show that the first cycle
        // leaves it alone.
        std::vector<double> e(3), q(3), go(3), disp = {9.0, 9.0, 9.0}, x = {0.1, 0.2, 0.3};
        const std::string out1 = qx_test::stdout_of([&] {
            uffgdiis(disp.data(), 1, n, 1, x.data(), g.data(), f.data(), e.data(), q.data(), go.data(),
                     std::cout);
        });
        EXPECT_EQ(out1, "");
        EXPECT_EQ(disp[0], 9.0);
        const std::string out2 = qx_test::stdout_of([&] {
            uffgdiis(disp.data(), 2, n, 1, x.data(), g.data(), f.data(), e.data(), q.data(), go.data(),
                     std::cout);
        });
        EXPECT_EQ(out2, " <UFF<-uffrelax<-gdiis> GDIIS Step !\n");
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(disp[i], d[i], 1e-14);
        // the next call writes the line again and steps with the F it is handed (here 1), not with
        // the displacement passed in
        const std::vector<double> id = {1.0, 0.0, 1.0, 0.0, 0.0, 1.0};
        disp = {7.0, 7.0, 7.0};
        const std::string out3 = qx_test::stdout_of([&] {
            uffgdiis(disp.data(), 3, n, 1, x.data(), g.data(), id.data(), e.data(), q.data(), go.data(),
                     std::cout);
        });
        EXPECT_EQ(out3, out2);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(disp[i], -g[i], 1e-14);
        EXPECT_EQ(e[0], 7.0); // the error vector stored is the displacement passed in
    }
    // m = 2: after the third call column 1 holds the point of cycle 2 and column 2 the current one;
    // the weights minimise the combined error, which for the errors (1,0,0), (0,1,0) is (1/2, 1/2)
    {
        const std::vector<double> id = {1.0, 0.0, 1.0, 0.0, 0.0, 1.0};
        // Two history columns of length three each: column 1 is elements 0 to 2, column 2 elements
        // 3 to 5.
        std::vector<double> e(6), q(6), go(6);
        std::vector<double> p1 = {0, 0, 0}, p2 = {1, 0, 0}, p3 = {0, 1, 0};
        std::vector<double> d1 = {5, 5, 5}, d2 = {1, 0, 0}, d3 = {0, 1, 0};
        // Each call passes one vector as both point and gradient, and F is the unit matrix, so x*
        // and F g* cancel and the third step is -p3 = (0, -1, 0).
        qx_test::stdout_of([&] {
            uffgdiis(d1.data(), 1, n, 2, p1.data(), p1.data(), id.data(), e.data(), q.data(), go.data(),
                     std::cout);
            uffgdiis(d2.data(), 2, n, 2, p2.data(), p2.data(), id.data(), e.data(), q.data(), go.data(),
                     std::cout);
            uffgdiis(d3.data(), 3, n, 2, p3.data(), p3.data(), id.data(), e.data(), q.data(), go.data(),
                     std::cout);
        });
        EXPECT_EQ(q[0], 1.0);
        EXPECT_EQ(q[4], 1.0);
        // x* = g* = (1/2, 1/2, 0); step = x* - g* - x = -x
        EXPECT_NEAR(d3[0], 0.0, 1e-14);
        EXPECT_NEAR(d3[1], -1.0, 1e-14);
        EXPECT_NEAR(d3[2], 0.0, 1e-14);
    }
}

} // namespace

namespace {

// dgemm with a leading dimension of a below its row count
void invalid_dgemm() {
    // For an untransposed a, BLAS requires lda >= max(1, m), here 3. lda is the eighth argument of
    // dgemm, which is the number the message must name.
    const int m = 3, n = 3, k = 3, lda = 1;
    const double one = 1.0, zero = 0.0;
    double a[9] = {}, b[9] = {}, c[9] = {};
    dgemm_("N", "N", &m, &n, &k, &one, a, &lda, b, &m, &zero, c, &m, 1, 1);
}

TEST(UffXerbla, InvalidBlasArgumentStopsTheRun) {
    qx_test::scratch_dir dir;
    // The statement runs in a child process, whose stdout the parent can only read back through
    // the file. Exit code 2 keeps a failed redirection apart from the expected code 1; the text
    // "program stopped" is matched against stderr.
    EXPECT_EXIT(
        {
            if (std::freopen("xerbla.out", "w", stdout) == nullptr) std::exit(2);
            qx::set_blas_error_stream(&std::cout);
            invalid_dgemm();
        },
        testing::ExitedWithCode(1), "program stopped");
    const std::string out = qx_test::read_file("xerbla.out");
    // Position 0 requires the message to be the first thing written.
    EXPECT_EQ(out.find(" ** On entry to DGEMM  parameter number  8 had an illegal value\n"), 0u) << out;
    EXPECT_NE(out.find("Fatal error encountered in blas routine."), std::string::npos);
}

} // namespace

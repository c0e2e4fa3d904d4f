// Eigensolvers against the library's dsyev.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numeric>

#include "algebralib/diag_step.hpp"
#include "algebralib/lapack.hpp"
#include "algebralib/rdiag.hpp"
#include "pdummylib/blas_threads.hpp"
#include "test_util.hpp"
#include "utilib/timex.hpp"

namespace {

using qxt::pack;

// Takes the matrix by value because dsyev overwrites its input, so the caller's copy stays usable
// for the residual check. Only eigenvalues are asked for ('N'), and dsyev returns them in
// ascending order, which is why results compared with this reference must be sorted first.
std::vector<double> dsyev_values(std::vector<double> s, std::int64_t n) {
    std::vector<double> w(static_cast<std::size_t>(n));
    std::int64_t info = 0;
    // A first call with lwork = -1 is LAPACK's workspace query: it does no diagonalization and
    // only stores the best work length in q, as a double. The second call then uses that length.
    double q = 0;
    qx::dsyev('N', 'U', n, s.data(), n, w.data(), &q, -1, info);
    std::vector<double> work(static_cast<std::size_t>(q));
    qx::dsyev('N', 'U', n, s.data(), n, w.data(), work.data(), static_cast<std::int64_t>(q), info);
    EXPECT_EQ(info, 0);
    return w;
}

// Checks eigenvalues (sorted) against dsyev, the residual A X - X L and the orthonormality of X.
void check_eigen(const std::vector<double>& s, std::int64_t n, std::vector<double> e, const std::vector<double>& x) {
    const double norm = std::max(qxt::fro(s), 1e-300);
    auto ref = dsyev_values(s, n);
    // Only the copy is sorted. The residual below needs e in the solver's own order, because e[j]
    // must stay paired with column j of X.
    auto es = e;
    std::sort(es.begin(), es.end());
    // A zero matrix gives no scale for a relative bound, so its eigenvalues must be exactly zero.
    if (qxt::fro(s) == 0.0) {
        EXPECT_EQ(qxt::max_abs(es), 0.0);
    } else {
        EXPECT_LE(qxt::max_diff(es, ref), 1e-12 * norm) << "n=" << n;
    }
    // Matrices are dense and column-major, so element (i,j) sits at j * n + i. After the loop ax
    // holds A X - X L, with each column scaled by its own eigenvalue. Eigenvectors are not
    // compared with a reference, since their signs, and their mixing within a repeated eigenvalue,
    // are arbitrary.
    std::vector<double> ax(static_cast<std::size_t>(n * n)), xtx(static_cast<std::size_t>(n * n));
    qx::dgemm('n', 'n', n, n, n, 1.0, s.data(), n, x.data(), n, 0.0, ax.data(), n);
    for (std::int64_t j = 0; j < n; ++j)
        for (std::int64_t i = 0; i < n; ++i) ax[j * n + i] -= x[j * n + i] * e[j];
    // The bound scales with the norm of the matrix but never falls below 1e-11, so a matrix of
    // small norm is judged by an absolute error.
    EXPECT_LE(qxt::fro(ax), 1e-11 * std::max(norm, 1.0)) << "n=" << n;
    qx::dgemm('t', 'n', n, n, n, 1.0, x.data(), n, x.data(), n, 0.0, xtx.data(), n);
    // Subtracting the identity leaves only the deviation from orthonormality. Its bound grows with
    // n: 3e-10 for n = 300.
    for (std::int64_t i = 0; i < n; ++i) xtx[i * n + i] -= 1.0;
    EXPECT_LE(qxt::fro(xtx), 1e-12 * n) << "n=" << n;
}

// Identity matrix used as the starting V. The solvers multiply their rotations onto the V they are
// given, so only a unit start returns the eigenvectors themselves.
std::vector<double> unit(std::int64_t n) {
    std::vector<double> v(static_cast<std::size_t>(n * n), 0.0);
    for (std::int64_t i = 0; i < n; ++i) v[i * n + i] = 1.0;
    return v;
}

// Each index is joined to its successor modulo n, with 2 on the diagonal. Most eigenvalues of a
// larger ring come in equal pairs, which tests the solvers on degenerate values.
std::vector<double> ring_laplacian(std::int64_t n) {
    std::vector<double> s(static_cast<std::size_t>(n * n), 0.0);
    for (std::int64_t i = 0; i < n; ++i) {
        s[i * n + i] = 2.0;
        const std::int64_t j = (i + 1) % n;
        // For n = 1 the successor is the element itself, and the matrix stays (2). For n = 2 both
        // passes hit the same pair, so the off-diagonal element becomes -2 and the eigenvalues are
        // 0 and 4.
        if (j != i) {
            s[j * n + i] -= 1.0;
            s[i * n + j] -= 1.0;
        }
    }
    return s;
}

struct eig_case {
    const char* name;
    std::int64_t n;
    int kind; // 0 random, 1 diagonal, 2 zero, 3 ring laplacian
};

class RdiagCase : public ::testing::TestWithParam<eig_case> {};

// Builds the full square matrix of a case. The tests keep it for checking and hand the solver a
// packed copy, which is overwritten.
std::vector<double> make(const eig_case& c) {
    switch (c.kind) {
    case 1: {
        std::vector<double> s(static_cast<std::size_t>(c.n * c.n), 0.0);
        // The values run from -1.25 to 1.75 in steps of 0.5 and repeat every 7 rows. For n = 60
        // each one therefore occurs 8 or 9 times, unsorted and exactly representable.
        for (std::int64_t i = 0; i < c.n; ++i) s[i * c.n + i] = 0.5 * static_cast<double>(i % 7) - 1.25;
        return s;
    }
    case 2: return std::vector<double>(static_cast<std::size_t>(c.n * c.n), 0.0);
    case 3: return ring_laplacian(c.n);
    // The second argument depends on n alone, for example 44 * 7 + 1 = 309, so both solvers are
    // asked to handle the same random matrix at a given size.
    default: return qxt::random_symmetric(c.n, static_cast<unsigned>(c.n) * 7u + 1u);
    }
}

TEST_P(RdiagCase, MatchesLibraryEigensolver) {
    const auto c = GetParam();
    const auto s = make(c);
    auto a = pack(s, c.n);
    auto v = unit(c.n);
    std::vector<double> e(static_cast<std::size_t>(c.n));
    qx::mpiparam procs;
    qx::rdiag(a.data(), v.data(), e.data(), c.n, 1.0e-12, false, -1, procs);
    check_eigen(s, c.n, e, v);
    // Exact comparison: for a matrix that is already diagonal, not even a rotation by a
    // rounding-sized angle may reach V.
    if (c.kind == 1 || c.kind == 2) {
        EXPECT_EQ(v, unit(c.n)); // nothing to rotate
    }

    // order has to move the columns of V together with the values. If it sorted e alone, the
    // second check_eigen would fail in the residual, although its eigenvalue comparison would
    // still pass.
    qx::order(e.data(), v.data(), c.n);
    EXPECT_TRUE(std::is_sorted(e.begin(), e.end()));
    check_eigen(s, c.n, e, v);
}

// The Jacobi solver serves small matrices: it runs on the cases up to order 300.
class JacobiCase : public ::testing::TestWithParam<eig_case> {};

TEST_P(JacobiCase, MatchesLibraryEigensolver) {
    const auto c = GetParam();
    const auto s = make(c);
    auto a = pack(s, c.n);
    auto v = unit(c.n);
    // Starts at a value that is neither success (0) nor failure (1), so the check below passes
    // only if erduw sets the flag itself.
    std::int64_t ierr = -1;
    testing::internal::CaptureStdout();
    qx::erduw(a.data(), v.data(), c.n, 1.0e-12, ierr);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(ierr, 0);
    // A zero matrix produces a warning but still counts as success: ierr is 0 and the eigenvalue
    // check below runs as usual.
    if (c.kind == 2) {
        EXPECT_EQ(out, "erduw: warning! matrix is zero! shame on you!\n");
    }
    std::vector<double> e(static_cast<std::size_t>(c.n));
    // erduw leaves the eigenvalues on the diagonal of the packed triangle. Diagonal element j
    // (from 1) is at j * (j + 1) / 2 - 1, so j = 1, 2, 3 reads entries 0, 2 and 5.
    for (std::int64_t j = 1; j <= c.n; ++j) e[j - 1] = a[j * (j + 1) / 2 - 1];
    check_eigen(s, c.n, e, v);
}

// The names become the suffixes of the generated tests, so they must be unique and contain only
// letters, digits and underscores.
const eig_case small_cases[] = {{"n1", 1, 0},        {"n2", 2, 0},    {"n3", 3, 0},    {"n43", 43, 0},
                                {"n44", 44, 0},      {"n83", 83, 0},  {"n84", 84, 0},  {"n300", 300, 0},
                                {"diagonal", 60, 1}, {"zero", 50, 2}, {"ring", 90, 3}, {"ring_small", 5, 3}};

// Adds the order 1000 case for rdiag alone. JacobiCase is instantiated from small_cases directly,
// so a case added here never reaches the Jacobi solver.
std::vector<eig_case> all_cases() {
    std::vector<eig_case> cases(std::begin(small_cases), std::end(small_cases));
    cases.push_back({"n1000", 1000, 0});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Sizes, RdiagCase, ::testing::ValuesIn(all_cases()),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Sizes, JacobiCase, ::testing::ValuesIn(small_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// A threshold factor so small that the falling threshold (a thousandth per sweep once the off-diagonal
// part is gone) cannot reach the target within 64 sweeps: the solver gives up with its two lines and the
// error flag, the matrix already diagonal.
TEST(Jacobi, TargetOutOfReachEndsAfter64Sweeps) {
    // Packed form of the matrix with rows (2, 1) and (1, 2), whose eigenvalues are 1 and 3.
    std::vector<double> a = {2.0, 1.0, 2.0}, v = {1.0, 0.0, 0.0, 1.0};
    std::int64_t ierr = -1;
    testing::internal::CaptureStdout();
    qx::erduw(a.data(), v.data(), 2, 1.0e-300, ierr);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(ierr, 1);
    // rfind with start position 0 can match only at the beginning, so this is a prefix test. The
    // threshold value printed after the prefix is left open.
    EXPECT_EQ(out.rfind(" error erduw\n actual threshold: ", 0), 0u) << out;
    EXPECT_NE(out.find(" target threshold: "), std::string::npos) << out;
    EXPECT_EQ(a[1], 0.0);
    // Sum 1 + 3 = 4 and product 1 * 3 = 3 identify the two eigenvalues without fixing which one
    // comes first.
    EXPECT_DOUBLE_EQ(a[0] + a[2], 4.0);
    EXPECT_DOUBLE_EQ(a[0] * a[2], 3.0);
}

// One 2 x 2 rotation in closed form: the rotation of smaller angle, which puts the smaller value at the
// lower index when A(2,2) >= A(1,1) (equal diagonal elements included) and at the higher index otherwise;
// the columns of V follow. n = 1 is left as it is, without a word.
TEST(Jacobi, RotationConventionInClosedForm) {
    // With equal diagonal elements the angle is 45 degrees, hence h. In the third row tan(2t) = 2
    // * 1 / (3 - 1) = 1, so t = pi/8 and the eigenvalues are 2 + sqrt(2) and 2 - sqrt(2).
    const double h = 1.0 / std::sqrt(2.0), r2 = std::sqrt(2.0);
    const double cq = std::cos(M_PI / 8.0), sq = std::sin(M_PI / 8.0);
    struct row {
        const char* name;
        std::vector<double> a, a_out, v_out;
    };
    // a and a_out are packed triangles and v_out is stored by columns. In the first row, column
    // (h, -h) belongs to the value 1 and column (h, h) to the value 3. Signs are compared as well,
    // so this table fixes the direction of the rotation.
    const row rows[] = {
        {"equal diagonal, positive", {2.0, 1.0, 2.0}, {1.0, 0.0, 3.0}, {h, -h, h, h}},
        {"equal diagonal, negative", {2.0, -1.0, 2.0}, {1.0, 0.0, 3.0}, {h, h, -h, h}},
        {"larger value first", {3.0, 1.0, 1.0}, {2.0 + r2, 0.0, 2.0 - r2}, {cq, sq, -sq, cq}},
    };
    for (const auto& c : rows) {
        std::vector<double> a = c.a, v = {1.0, 0.0, 0.0, 1.0};
        std::int64_t ierr = -1;
        qx::erduw(a.data(), v.data(), 2, 1.0e-12, ierr);
        EXPECT_EQ(ierr, 0) << c.name;
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_NEAR(a[i], c.a_out[i], 1e-14) << c.name << " a " << i;
        // Stricter than the tolerance above: the eliminated element must be stored as an exact
        // zero, not as a rounding remainder.
        EXPECT_EQ(a[1], 0.0) << c.name;
        for (std::size_t i = 0; i < 4; ++i)
            EXPECT_NEAR(v[i], c.v_out[i], 1e-15) << c.name << " v " << i;
    }
    // V starts as 2 rather than 1, so a solver that reset it to the unit matrix would be noticed.
    std::vector<double> one = {5.0}, v1 = {2.0};
    std::int64_t ierr = -1;
    testing::internal::CaptureStdout();
    qx::erduw(one.data(), v1.data(), 1, 1.0e-12, ierr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(ierr, 0);
    EXPECT_EQ(one[0], 5.0);
    EXPECT_EQ(v1[0], 2.0);
}

TEST(Rdiag, NonUnitStartGivesProductWithEigenvectors) {
    const std::int64_t n = 57;
    const auto s = qxt::random_symmetric(n, 11);
    auto b = qxt::random_matrix(n, n, 12);
    auto a1 = pack(s, n), a2 = pack(s, n);
    // The same matrix is solved twice, once from the identity and once from a general matrix b.
    // The first run yields the eigenvectors v, and the second must yield b times v.
    auto v = unit(n), bv = b;
    std::vector<double> e1(n), e2(n);
    qx::mpiparam procs;
    qx::rdiag(a1.data(), v.data(), e1.data(), n, 1e-12, false, -1, procs);
    qx::rdiag(a2.data(), bv.data(), e2.data(), n, 1e-12, false, -1, procs);
    // Exact equality, because V only receives the rotations and must not influence the eigenvalues
    // in any bit.
    EXPECT_EQ(e1, e2);
    EXPECT_LE(qxt::max_diff(bv, qxt::matmul(b, v, n, n, n)), 1e-12 * n);
}

TEST(Rdiag, RestoresThreadSettingsAndWarnsOnEmpty) {
    qx::blas_set_num_threads(2);
    qx::blas_set_dynamic(false);
    qx::mpiparam procs;
    // Differs from the 2 threads set above, so a setting that rdiag changed and did not put back
    // would show in the checks after the call.
    procs.mklthreads = 3;
    const std::int64_t n = 20;
    auto s = qxt::random_symmetric(n, 3);
    auto a = pack(s, n);
    auto v = unit(n);
    std::vector<double> e(n);
    qx::rdiag(a.data(), v.data(), e.data(), n, 1e-12, false, 1, procs);
    EXPECT_EQ(qx::blas_get_max_threads(), 2);
    EXPECT_FALSE(qx::blas_get_dynamic());

    testing::internal::CaptureStdout();
    qx::rdiag(a.data(), v.data(), e.data(), -3, 1e-12, false, -1, procs);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "WARNING: diagonalization called (rdiag) with dimension n = -3\n");
}

// The debug trace, a process that is not the master in master mode (it computes nothing), n = 1, and a
// column whose off-diagonal part lies below the skip threshold (zeroed whole, its eigenvector untouched).
TEST(Rdiag, TraceNonMasterSingleAndSkippedColumn) {
    qx::mpiparam procs;
    procs.debug = true;
    // Packed by columns: A(1,2) = 0.5 is a real coupling, while A(1,3) and A(2,3) are about 1e-20.
    // Column 3 thus falls below the skip threshold and only the leading 2 x 2 block has to be
    // rotated.
    std::vector<double> a = {2.0, 0.5, 3.0, 1e-20, -1e-20, 5.0}, v = unit(3), e(3, -7.0);
    testing::internal::CaptureStdout();
    qx::rdiag(a.data(), v.data(), e.data(), 3, 1e-12, false, -1, procs);
    const std::string trace = testing::internal::GetCapturedStdout();
    // Only the beginning of the trace is compared. The text stops after nthreads, so the original
    // thread count and dynamic setting, which depend on the machine, may take any value.
    EXPECT_EQ(trace.rfind("in rdiag... use algo:QL\nallseq,usepar:  T  F\n"
                          "n_nodes,mklthreads,nthreads,nthreads_ori,idyn_ori:    1    0    0",
                          0),
              0u)
        << trace;
    EXPECT_EQ(a[3], 0.0);
    EXPECT_EQ(a[4], 0.0);
    EXPECT_NEAR(e[2], 5.0, 1e-15);
    EXPECT_EQ(v[8], 1.0);
    // Entries 2 and 5 are row 3 of the first two eigenvectors, and 6 and 7 are the upper part of
    // the third. Their exact zeros show that no rotation mixed index 3 with the others.
    for (const std::size_t k : {2u, 5u, 6u, 7u})
        EXPECT_EQ(v[k], 0.0) << k;

    procs.debug = false;
    procs.master = false;
    std::vector<double> a2 = {2.0, 0.5, 3.0}, v2 = {1.0, 2.0, 3.0, 4.0}, e2 = {-1.0, -1.0};
    // Copies of all three arguments, since a process that computes nothing must leave the matrix,
    // V and the eigenvalues exactly as they were.
    const auto a2in = a2, v2in = v2, e2in = e2;
    qx::rdiag(a2.data(), v2.data(), e2.data(), 2, 1e-12, false, 1, procs);
    EXPECT_EQ(a2, a2in);
    EXPECT_EQ(v2, v2in);
    EXPECT_EQ(e2, e2in);
    // mode 0 or less: every process computes
    qx::rdiag(a2.data(), v2.data(), e2.data(), 2, 1e-12, false, 0, procs);
    // The eigenvalues are 2.5 - sqrt(0.5) and 2.5 + sqrt(0.5), about 1.79 and 3.21, so a computed
    // result cannot coincide with the initial -1 entries.
    EXPECT_NE(e2, e2in);

    // For n = 1 the single element is the eigenvalue, and V keeps its 7 instead of being set to 1.
    double a1 = 3.5, v1 = 7.0, e1 = 0.0;
    qx::rdiag(&a1, &v1, &e1, 1, 1e-12, false, -1, procs);
    EXPECT_EQ(e1, 3.5);
    EXPECT_EQ(v1, 7.0);
}

// A diagonal matrix comes back in its own order, not sorted, with V untouched; a zero matrix likewise.
TEST(Rdiag, DiagonalAndZeroMatricesKeepTheirOrderAndV) {
    qx::mpiparam procs;
    for (const std::vector<double>& diag :
         {std::vector<double>{4.0, -1.0, 2.5, 0.25, 3.0}, std::vector<double>(5, 0.0)}) {
        const std::int64_t n = 5;
        // e is filled with 9, which occurs in neither diagonal, so the solver must write the
        // values even when the matrix is zero.
        std::vector<double> a(n * (n + 1) / 2, 0.0), e(n, 9.0);
        for (std::int64_t j = 1; j <= n; ++j)
            a[j * (j + 1) / 2 - 1] = diag[j - 1];
        // A random V instead of the identity, so that any write to it changes the exact
        // comparison.
        auto v = qxt::random_matrix(n, n, 4);
        const auto vin = v;
        qx::rdiag(a.data(), v.data(), e.data(), n, 1e-12, false, -1, procs);
        EXPECT_EQ(v, vin);
        for (std::int64_t j = 0; j < n; ++j)
            EXPECT_NEAR(e[j], diag[j], 1e-15) << j;
    }
}

// Two sweeps applied in one pass over the rows give the V of the two sweeps applied one after the other.
TEST(Rdiag, TwoSweepsInOnePass) {
    const std::int64_t n = 200, a = 150;
    auto v = qxt::random_matrix(n, n, 5);
    auto v2 = v;
    // Each array holds one sweep: the n cosines first, then the n sines starting at offset n.
    std::vector<double> r1(2 * n), r2(2 * n);
    for (std::int64_t i = 0; i < n; ++i) {
        const double t1 = 0.01 * static_cast<double>(i + 1), t2 = -0.02 * static_cast<double>(i + 3);
        r1[i] = std::cos(t1);
        r1[n + i] = std::sin(t1);
        r2[i] = std::cos(t2);
        r2[n + i] = std::sin(t2);
    }
    // The second sweep uses the same bound as the first (40), the next one (41), and one well
    // beyond it (90). v and v2 are not reset between rounds, so each round starts from the result
    // of the one before.
    for (const std::int64_t l2 : {std::int64_t(40), std::int64_t(41), std::int64_t(90)}) {
        qx::rotall(n, v.data(), r1.data(), n, a, 40);
        qx::rotall(n, v.data(), r2.data(), n, a, l2);
        qx::rotall2(n, v2.data(), r1.data(), n, 40, r2.data(), n, l2, a);
        // Exact equality: the combined pass must round every element just as the two separate
        // passes do, so reordering its arithmetic can break this test.
        EXPECT_EQ(v, v2) << l2;
    }
}

// Equal values: (2, 2, 1) exchanges positions 1 and 3 only, for real and for complex columns.
TEST(Order, EqualValuesAndComplexColumns) {
    // The exchange leaves the middle column in place, so the columns end up as old 3, 2, 1. A
    // stable sort would give 3, 1, 2 with the same eigenvalues, which is why V is checked too.
    std::vector<double> e = {2, 2, 1}, v = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    qx::order(e.data(), v.data(), 3);
    EXPECT_EQ(e, (std::vector<double>{1, 2, 2}));
    EXPECT_EQ(v, (std::vector<double>{0, 0, 1, 0, 1, 0, 1, 0, 0}));
    using c = std::complex<double>;
    std::vector<double> e2 = {2, 2, 1};
    std::vector<c> w = {c(1, 1), c(0, 2), c(3, 0), c(4, -1), c(5, 0), c(0, 6)};
    // Only two columns are spelled out; resize fills the third with (7, 7).
    w.resize(9, c(7, 7));
    const auto w0 = w;
    qx::order_2c(e2.data(), w.data(), 3);
    EXPECT_EQ(e2, e);
    EXPECT_TRUE(std::equal(w.begin(), w.begin() + 3, w0.begin() + 6));
    EXPECT_TRUE(std::equal(w.begin() + 3, w.begin() + 6, w0.begin() + 3));
    EXPECT_TRUE(std::equal(w.begin() + 6, w.end(), w0.begin()));
    std::vector<double> one = {5};
    qx::order_2c(one.data(), w.data(), 1); // nothing to sort
    // w[0] already holds the first element of the old third column after the exchange above, so
    // the call with n = 1 must not have moved it.
    EXPECT_EQ(w[0], w0[6]);
}

TEST(Prediag, SingleColumnTakesItsExpectationValue) {
    const std::int64_t n = 3;
    const std::vector<double> fs = {2, 1, 0, 1, 3, -1, 0, -1, 4};
    const auto f = pack(fs, n);
    // Normalized, since 0.36 + 0.64 = 1. The start value 7 in eps must be replaced, while the
    // coefficients stay bit for bit the same.
    std::vector<double> co = {0.6, 0.0, 0.8}, eps = {7.0};
    const auto co0 = co;
    qx::prediag(f.data(), co.data(), eps.data(), n, 1, true, false, -1, qx::mpiparam{});
    // co^T F co = 0.36*2 + 0.64*4 + 2*0.6*0.8*0 = 3.28
    EXPECT_NEAR(eps[0], 3.28, 1e-14);
    EXPECT_EQ(co, co0);
}

TEST(Prediag, RotatesTheSubspaceOrRefusesASwap) {
    // F diagonal (2, 1, 5, 9): in the space of the first two unit vectors the sorted eigenvectors
    // swap the columns, so |X(i,i)| = 0 and the checked step refuses the update.
    const std::int64_t n = 4, m = 2;
    std::vector<double> fs(16, 0.0);
    fs[0] = 2;
    fs[5] = 1;
    fs[10] = 5;
    fs[15] = 9;
    const auto f = pack(fs, n);
    const std::vector<double> co0 = {1, 0, 0, 0, 0, 1, 0, 0};
    // Negative markers that are not eigenvalues of the block, so a refused update can be told from
    // a completed one.
    const std::vector<double> eps0 = {-3, -4};
    auto co = co0;
    auto eps = eps0;
    qx::prediag(f.data(), co.data(), eps.data(), n, m, true, false, -1, qx::mpiparam{});
    EXPECT_EQ(co, co0);
    EXPECT_EQ(eps, eps0);
    // With the check switched off the same input is accepted: the energies come out ascending and
    // the two columns trade places.
    qx::prediag(f.data(), co.data(), eps.data(), n, m, false, false, -1, qx::mpiparam{});
    EXPECT_EQ(eps, (std::vector<double>{1, 2}));
    // Each column has 4 elements, so (i + 4) % 8 addresses the same row in the other column.
    // Absolute values are used because the sign of an eigenvector is arbitrary.
    for (std::size_t i = 0; i < co.size(); ++i) EXPECT_EQ(std::abs(co[i]), co0[(i + 4) % 8]) << i;
    // A process that is not the master leaves its orbitals alone, also in the all-sequential mode.
    qx::mpiparam worker;
    worker.master = false;
    auto co_w = co0;
    auto eps_w = eps0;
    qx::prediag(f.data(), co_w.data(), eps_w.data(), n, m, false, false, -1, worker);
    EXPECT_EQ(co_w, co0);
    EXPECT_EQ(eps_w, eps0);

    // A general block: the new orbitals diagonalise F with ascending energies equal to the
    // eigenvalues of C^T F C.
    const std::int64_t n2 = 9, m2 = 4;
    const auto s2 = qxt::random_symmetric(n2, 41);
    const auto f2 = pack(s2, n2);
    auto c2 = qxt::random_matrix(n2, m2, 42);
    std::vector<double> e2(m2, 0.0);
    // Must be formed before prediag overwrites c2. The inner product is F C with shape 9 x 4, and
    // the final true transposes the left factor, giving the 4 x 4 matrix C^T F C.
    const auto sub = qxt::matmul(c2, qxt::matmul(s2, c2, n2, n2, m2), m2, n2, m2, true);
    const auto ref = dsyev_values(sub, m2);
    qx::mpiparam procs;
    qx::type_mpiparam::set_same_host(procs, std::cout);
    qx::prediag(f2.data(), c2.data(), e2.data(), n2, m2, false, false, 1, procs);
    EXPECT_LE(qxt::max_diff(e2, ref), 1e-12 * qxt::fro(sub));
    // c2 now holds the rotated orbitals, so the same product must be diagonal with e2 on it. The
    // random starting columns need not be orthonormal, because the rotation acts only within their
    // span.
    const auto d = qxt::matmul(c2, qxt::matmul(s2, c2, n2, n2, m2), m2, n2, m2, true);
    for (std::int64_t j = 0; j < m2; ++j)
        for (std::int64_t i = 0; i < m2; ++i)
            EXPECT_NEAR(d[j * m2 + i], i == j ? e2[i] : 0.0, 1e-12 * qxt::fro(sub)) << i << "," << j;
}

TEST(Prediag, TimesItsTwoStepsOnlyWhenAsked) {
    const std::int64_t n = 5, m = 3;
    const auto f = pack(qxt::random_symmetric(n, 5), n);
    auto run = [&](bool timing) {
        auto co = qxt::random_matrix(n, m, 6);
        std::vector<double> eps(m);
        // timex keeps its entries between calls. Without this reset, the entries of the timed run
        // would still be printed after the untimed one and the last check would fail.
        qx::timex("reset", "");
        qx::prediag(f.data(), co.data(), eps.data(), n, m, false, timing, -1, qx::mpiparam{});
        testing::internal::CaptureStdout();
        qx::timex("print", "");
        return testing::internal::GetCapturedStdout();
    };
    const std::string with = run(true), without = run(false);
    EXPECT_NE(with.find("    diag_tritrn "), std::string::npos) << with;
    EXPECT_NE(with.find("    diag_rdiag "), std::string::npos) << with;
    // Searches for the common prefix, so neither of the two steps may leave an entry when timing
    // is off.
    EXPECT_EQ(without.find("diag_"), std::string::npos) << without;
}

} // namespace

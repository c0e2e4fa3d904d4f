// Block-diagonal algebra and the exchange-matrix reader against dense references: each block matrix is
// laid out as the full block-diagonal matrix and multiplied or inverted with LAPACK on the whole.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <utility>
#include <vector>

#include "algebralib/lapack.hpp"
#include "anelixlib/lhf_blocks.hpp"
#include "anelixlib/lhf_xmat.hpp"
#include "support/fatal_capture.hpp"
#include "support/runtime.hpp"

namespace {

using vec = std::vector<double>;
using qx::block_orders;

// Dense block-diagonal matrix (order N) from block storage, and back.
struct dense_layout {
    // The block orders, zeros included; n is their sum, formed once in the constructor. Every
    // method below walks d in this order, so the offsets into dense and block storage stay in
    // step.
    std::vector<std::int64_t> d;
    std::int64_t n = 0;
    explicit dense_layout(std::vector<std::int64_t> orders) : d(std::move(orders)) {
        for (auto k : d)
            n += k;
    }
    // Block storage holds each k x k block column by column, one block right after the other,
    // while the dense result is column-major of order n. For orders {2, 0, 1}, n is 3 and the last
    // block's only element s[4] lands in a[8], row and column 3. What lies outside the blocks
    // stays zero.
    vec from_square(const vec& s) const {
        vec a(static_cast<std::size_t>(n * n), 0.0);
        std::int64_t off = 0, sq = 0;
        for (auto k : d) {
            for (std::int64_t j = 0; j < k; ++j)
                for (std::int64_t i = 0; i < k; ++i)
                    a[(off + j) * n + off + i] = s[sq + j * k + i];
            // The dense offset grows by k, the storage offset by k * k; an empty block moves
            // neither.
            off += k;
            sq += k * k;
        }
        return a;
    }
    // Packed storage keeps one triangle per block, k (k + 1) / 2 elements, and both triangles of
    // the dense block are filled from it, so the result is symmetric.
    vec from_packed(const vec& p) const {
        vec a(static_cast<std::size_t>(n * n), 0.0);
        std::int64_t off = 0, pk = 0;
        for (auto k : d) {
            for (std::int64_t j = 1; j <= k; ++j)
                for (std::int64_t i = 1; i <= j; ++i) {
                    // With i <= j counted from 1, the pair (2, 3) is element 3 + 2 - 1 = 4 of its
                    // block, counted from 0.
                    const double v = p[pk + j * (j - 1) / 2 + i - 1];
                    a[(off + i - 1) * n + off + j - 1] = v;
                    a[(off + j - 1) * n + off + i - 1] = v;
                }
            off += k;
            pk += k * (k + 1) / 2;
        }
        return a;
    }
    // The lower triangle of the dense matrix's diagonal blocks, packed.
    vec to_packed_lower(const vec& a) const {
        // Column i and row j >= i are read, so this is truly the lower triangle. That matters for
        // products such as S1 * S2, which are not symmetric even though their factors are. The
        // order of the elements is the one from_packed reads.
        vec p;
        std::int64_t off = 0;
        for (auto k : d) {
            for (std::int64_t j = 1; j <= k; ++j)
                for (std::int64_t i = 1; i <= j; ++i)
                    p.push_back(a[(off + i - 1) * n + off + j - 1]);
            off += k;
        }
        return p;
    }
    // Multiplies the full matrices, zeros between the blocks included, so the reference shares no
    // block logic with the routines under test. With tb = 'T' the second factor enters transposed.
    vec mul(const vec& a, const vec& b, char tb = 'N') const {
        vec c(static_cast<std::size_t>(n * n));
        qx::dgemm('N', tb, n, n, n, 1.0, a.data(), n, b.data(), n, 0.0, c.data(), n);
        return c;
    }
    vec inv(const vec& a) const {
        // LAPACK works in place, so a copy is factorised and the argument survives. dgetri takes
        // the factors and pivots that dgetrf leaves, which fixes the order of the two calls.
        vec x = a;
        std::vector<int> piv(static_cast<std::size_t>(n));
        int nn = static_cast<int>(n), info = 0, lw = nn * 4;
        vec work(static_cast<std::size_t>(lw));
        ::dgetrf_(&nn, &nn, x.data(), &nn, piv.data(), &info);
        ::dgetri_(&nn, x.data(), &nn, piv.data(), work.data(), &lw, &info);
        return x;
    }
};

// Each call moves the generator on, so the data of a test depend on its seed and on the order of
// its draws; adding a draw changes all later ones.
vec random_vec(std::size_t n, std::mt19937& g) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    vec v(n);
    for (auto& x : v)
        x = u(g);
    return v;
}

// A well-conditioned symmetric packed block matrix: random plus a dominant diagonal.
vec spd_packed(const std::vector<std::int64_t>& d, std::mt19937& g) {
    vec p = random_vec(static_cast<std::size_t>(qx::block_packed_size(d)), g);
    std::int64_t pk = 0;
    for (auto k : d) {
        // Element j (j + 1) / 2 - 1 is the j-th diagonal element: 0, 2 and 5 for k = 3. Adding 2k
        // makes it at least 2k - 1, while the other elements of a row sum to at most k - 1 in
        // magnitude, so no eigenvalue falls below k.
        for (std::int64_t j = 1; j <= k; ++j)
            p[pk + j * (j + 1) / 2 - 1] += 2.0 * k;
        pk += k * (k + 1) / 2;
    }
    return p;
}

void expect_near_all(const vec& a, const vec& b, double tol) {
    // A size mismatch leaves this helper before the loop can index past the shorter vector; the
    // calling test goes on.
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i)
        EXPECT_NEAR(a[i], b[i], tol) << "element " << i;
}

// The parameter is the list of block orders. The plain tests further down share the suite name but
// take no parameter; the parameterised ones run under the prefix given at their instantiation.
class BlockAlgebra : public ::testing::TestWithParam<std::vector<std::int64_t>> {};

TEST_P(BlockAlgebra, ProductsAndInversesEqualDenseResults) {
    const dense_layout L(GetParam());
    std::mt19937 g(7);
    const auto nsq = static_cast<std::size_t>(qx::block_square_size(L.d));
    const auto npk = static_cast<std::size_t>(qx::block_packed_size(L.d));
    const vec a = random_vec(nsq, g), b = random_vec(nsq, g), s1 = random_vec(npk, g),
              s2 = random_vec(npk, g);
    const vec A = L.from_square(a), B = L.from_square(b), S1 = L.from_packed(s1), S2 = L.from_packed(s2);
    // No correct element can reach 99 here, so one that a routine leaves unwritten shows up. Both
    // buffers are reused, so each routine must also overwrite, not add to, what the previous one
    // left.
    vec sq(nsq, 99.0), pk(npk, 99.0);
    const block_orders d(L.d);

    qx::block_prod(d, a.data(), b.data(), sq.data());
    expect_near_all(L.from_square(sq), L.mul(A, B), 1e-12);
    qx::block_prodt(d, a.data(), b.data(), sq.data());
    expect_near_all(L.from_square(sq), L.mul(A, B, 'T'), 1e-12);
    qx::block_sprod(d, s1.data(), a.data(), sq.data());
    expect_near_all(L.from_square(sq), L.mul(S1, A), 1e-12);
    qx::block_sprodt(d, s1.data(), a.data(), sq.data());
    expect_near_all(L.from_square(sq), L.mul(S1, A, 'T'), 1e-12);
    qx::block_ssprod(d, s1.data(), s2.data(), sq.data());
    expect_near_all(L.from_square(sq), L.mul(S1, S2), 1e-12);
    // Only the lower triangle of the product is returned, so the upper one, which differs in
    // general, is not compared.
    qx::block_ssprod_l(d, s1.data(), s2.data(), pk.data());
    expect_near_all(pk, L.to_packed_lower(L.mul(S1, S2)), 1e-12);
    // The square matrix comes first in the argument list, yet the reference is the packed matrix
    // times the square one, scaled by the last argument.
    qx::block_sprod_l(d, a.data(), s1.data(), pk.data(), 0.7);
    vec ref = L.mul(S1, A);
    for (auto& x : ref)
        x *= 0.7;
    expect_near_all(pk, L.to_packed_lower(ref), 1e-12);
    // Here the square matrix is the left factor, and the result is the symmetric part of the
    // product times the last argument.
    qx::block_sprod_s(d, a.data(), s1.data(), pk.data(), 0.5);
    const vec as = L.mul(A, S1);
    vec sym(as.size());
    // The factor 0.25 is the 0.5 passed in times the 0.5 of the average of the product and its
    // transpose.
    for (std::int64_t i = 0; i < L.n; ++i)
        for (std::int64_t j = 0; j < L.n; ++j)
            sym[j * L.n + i] = 0.25 * (as[j * L.n + i] + as[i * L.n + j]);
    expect_near_all(pk, L.to_packed_lower(sym), 1e-12);

    const vec m = spd_packed(L.d, g);
    vec inv(npk, 99.0);
    // The inverse of a block-diagonal matrix is made of the inverses of its blocks, so inverting
    // the whole dense matrix gives a valid reference.
    qx::blkeiginv(d, m.data(), inv.data());
    expect_near_all(inv, L.to_packed_lower(L.inv(L.from_packed(m))), 1e-12);
}

// Zero-order blocks at the front, between others and at the end take no storage.
INSTANTIATE_TEST_SUITE_P(Layouts, BlockAlgebra,
                         ::testing::Values(std::vector<std::int64_t>{3}, std::vector<std::int64_t>{2, 0, 1},
                                           std::vector<std::int64_t>{0, 4, 0, 3, 2, 0}));

TEST(BlockAlgebra, AllEmptyBlocksLeaveTheResultUntouched) {
    const std::vector<std::int64_t> d{0, 0};
    vec res{5.0};
    // With every order zero there is nothing to read, so null inputs must do; the single element
    // of res shows that nothing is written either.
    qx::block_prod(d, nullptr, nullptr, res.data());
    qx::blkeiginv(d, nullptr, res.data());
    EXPECT_EQ(res[0], 5.0);
}

TEST(BlockAlgebra, InverseOfOneByOneAndIdentity) {
    const vec x{4.0};
    vec r(1);
    qx::inverse(1, x.data(), r.data());
    EXPECT_DOUBLE_EQ(r[0], 0.25);
    // The unit matrix of order 3 in packed form, with its diagonal at elements 0, 2 and 5.
    const vec id{1, 0, 1, 0, 0, 1};
    vec ri(6);
    qx::inverse(3, id.data(), ri.data());
    expect_near_all(ri, id, 1e-15);
}

TEST(BlockAlgebra, SingularMatrixStops) {
    const vec z{1, 1, 1}; // [[1, 1], [1, 1]]
    vec r(3);
    std::string msg;
    // Eliminating the first column leaves 1 - 1 * 1 = 0 as the second pivot, exactly and without
    // rounding, so the stop does not hinge on a threshold.
    qx_test::stdout_of_stop([&] { qx::inverse(2, z.data(), r.data()); }, &msg);
    EXPECT_NE(msg.find(" singular matrix in <lufact>"), std::string::npos) << msg;
    // a singular block among regular ones stops the block inverse too
    const std::vector<std::int64_t> d{1, 2};
    // The first element is the regular block of order 1, the other three are the singular block of
    // order 2.
    const vec m{4.0, 1, 1, 1};
    vec rb(4);
    // Emptied so that the text of the first stop cannot satisfy the check on the second.
    msg.clear();
    qx_test::stdout_of_stop([&] { qx::blkeiginv(d, m.data(), rb.data()); }, &msg);
    EXPECT_NE(msg.find(" singular matrix in <lufact>"), std::string::npos) << msg;
}

// A small eigenvalue is only reported: diag(2, 1e-9) inverts to diag(0.5, 1e9). An exactly zero one is
// reported too and its direction left out, instead of non-finite elements.
TEST(BlockAlgebra, EigInverseWarnsOnSmallEigenvaluesAndInvertsThem) {
    for (const auto& [small, inverted] : std::vector<std::pair<double, double>>{{1e-9, 1e9}, {0.0, 0.0}}) {
        SCOPED_TRACE(small);
        std::ostringstream out;
        const vec m{2.0, 0.0, small};
        vec r(3);
        qx::eiginverse(2, m.data(), r.data(), out);
        EXPECT_NE(out.str().find("  Warning: Eigevalues Too Low !"), std::string::npos);
        EXPECT_EQ(qx_test::lines_of(out.str()).size(), 1u);
        EXPECT_NEAR(r[0], 0.5, 1e-14);
        EXPECT_NEAR(r[1], 0.0, 1e-14);
        // The tolerance is relative: 1e-3 for the expected 1e9, and zero for the expected 0, which
        // must therefore come out exactly.
        EXPECT_NEAR(r[2], inverted, 1e-12 * inverted);
    }
    // A regular matrix: the same as the LU inverse.
    std::mt19937 g(3);
    // Order 4 takes 10 packed elements, and the raised diagonal keeps all eigenvalues at 4 or
    // above, so no warning may appear in quiet.
    const vec s = spd_packed({4}, g);
    vec e(10), l(10);
    std::ostringstream quiet;
    qx::eiginverse(4, s.data(), e.data(), quiet);
    qx::inverse(4, s.data(), l.data());
    expect_near_all(e, l, 1e-12);
    EXPECT_TRUE(quiet.str().empty());
}

// --- exch.fock ---------------------------------------------------------------------------------------

// A text file in the writer's layout: "(4d22.14)" per matrix, every matrix on new lines.
std::string text_form(const std::vector<vec>& xs) {
    std::string s;
    for (const auto& x : xs) {
        for (std::size_t i = 0; i < x.size(); ++i) {
            char buf[32];
            // The values must be finite: the exponent letter is looked up and replaced by
            // Fortran's D, and infinity or NaN would print without one.
            std::snprintf(buf, sizeof buf, "%22.14E", x[i]);
            std::string f(buf);
            f[f.find('E')] = 'D';
            s += f;
            // A line ends after four fields or at the end of the matrix, so seven elements give
            // lines of four and three, and eight give two full lines without an empty one after
            // them.
            if (i % 4 == 3 || i + 1 == x.size()) s += '\n';
        }
    }
    return s;
}

// A Fortran sequential unformatted record: the byte count as a four-byte integer before and after
// the data.
void put_record(std::ofstream& o, const void* p, std::uint32_t n) {
    o.write(reinterpret_cast<const char*>(&n), 4);
    o.write(static_cast<const char*>(p), n);
    o.write(reinterpret_cast<const char*>(&n), 4);
}

void binary_form(const std::filesystem::path& f, std::int64_t l, const std::vector<vec>& xs) {
    std::ofstream o(f, std::ios::binary);
    // The header is record 1 and carries the length l first. Each matrix element then is a record
    // of its own, so the first element is record 2, the number the error text for a bad element
    // names.
    const std::int64_t head[2] = {l, 0};
    put_record(o, head, sizeof head);
    for (const auto& x : xs)
        for (double v : x)
            put_record(o, &v, sizeof v);
}

// The C1 transform: SAO and AO coincide; the packed matrix is handed on as it is.
struct copy_transform {
    std::int64_t l;
    // Copies exactly l elements, so whatever lies behind them in the output row is left for the
    // tests to inspect.
    void operator()(double* sao, double* ao) const { std::copy(sao, sao + l, ao); }
};

TEST(Getxdema, IdentityTransformsGiveHalfTheMatrixInBothForms) {
    qx_test::scratch_dir dir;
    const std::vector<std::int64_t> d{3, 0, 1}; // l = 7: a matrix takes two lines of four and three
    // l is 6 + 0 + 1 from the packed blocks. The stride m = 9 exceeds it by two, which leaves a
    // gap behind each of the h = 2 matrices.
    const std::int64_t l = 7, h = 2, m = 9;
    std::mt19937 g(11);
    const std::vector<vec> xs{random_vec(l, g), random_vec(l, g)};
    // Packed unit matrices: t holds one set of seven elements, p one such set for each of the two
    // matrices.
    const vec t{1, 0, 1, 0, 0, 1, 1}, p{1, 0, 1, 0, 0, 1, 1, 1, 0, 1, 0, 0, 1, 1};
    qx_test::write_file("exch.fock", text_form(xs));
    binary_form("exch.bin", l, xs);
    for (const auto& [file, form] :
         {std::pair{"exch.fock", qx::xmat_text}, std::pair{"exch.bin", qx::xmat_binary}}) {
        // The fill value lies outside the range of the random elements, so it cannot be mistaken
        // for a result.
        vec ao(h * m, -7.0);
        std::ostringstream out;
        qx::getxdema(file, form, l, h, t.data(), p.data(), true, d, copy_transform{l}, ao.data(), m, out);
        EXPECT_EQ(out.str(), std::string("  Reading XDEMA from file  ") + file + "\n");
        for (std::int64_t i = 0; i < h; ++i) {
            for (std::int64_t k = 0; k < l; ++k)
                EXPECT_NEAR(ao[i * m + k], 0.5 * xs[i][k], 1e-12) << file;
            EXPECT_EQ(ao[i * m + l], -7.0) << "stride gap untouched";
        }
        // Not symmetrised: lower(T^-1 T^-1 X) = X.
        qx::getxdema(file, form, l, h, t.data(), p.data(), false, d, copy_transform{l}, ao.data(), m, out);
        // ao still holds the halves from the first call, so these values also show that a second
        // call replaces them.
        for (std::int64_t i = 0; i < h; ++i)
            for (std::int64_t k = 0; k < l; ++k)
                EXPECT_NEAR(ao[i * m + k], xs[i][k], 1e-12) << file;
    }
}

TEST(Getxdema, TextFieldsWithoutDecimalPointTakeFourteenImpliedDigits) {
    qx_test::scratch_dir dir;
    // 22 columns each: 125000000000000 reads 1.25; 1.5D+00 as written.
    qx_test::write_file("exch.fock", std::string(7, ' ') + "125000000000000" + "               1.5D+00\n");
    const std::vector<std::int64_t> d{1, 1};
    // Unit transforms and no symmetrisation hand the elements through unscaled, so the checks see
    // the numbers just as they were parsed.
    const vec t{1, 1}, p{1, 1};
    vec ao(2);
    std::ostringstream out;
    qx::getxdema("exch.fock", qx::xmat_text, 2, 1, t.data(), p.data(), false, d, copy_transform{2}, ao.data(),
                 2, out);
    EXPECT_DOUBLE_EQ(ao[0], 1.25);
    EXPECT_DOUBLE_EQ(ao[1], 1.5);
}

// A file that is there but cannot be opened (a directory here) is reported, every value of the h output
// matrices at the stride m becomes zero and the call returns, in either form.
TEST(Getxdema, FileThatCannotBeOpenedGivesZeros) {
    qx_test::scratch_dir dir;
    // A directory of that name makes the path exist, which separates this case from the missing
    // file, where the call stops instead.
    std::filesystem::create_directory("exch.fock");
    const std::vector<std::int64_t> d{1, 1};
    const vec t{2.0, 2.0}, p{1.0, 1.0, 1.0, 1.0};
    for (const std::int64_t form : {qx::xmat_text, qx::xmat_binary}) {
        // Two rows of stride 3 for matrices of two elements: the third element of each row is a
        // gap that a successful read leaves alone, but here it has to become zero too.
        vec ao(2 * 3, 3.0);
        std::ostringstream out;
        qx::getxdema("exch.fock", form, 2, 2, t.data(), p.data(), true, d, copy_transform{2}, ao.data(), 3,
                     out);
        EXPECT_EQ(out.str(), "  Reading XDEMA from file  exch.fock\n  Failed to read xmat file  exch.fock\n");
        EXPECT_EQ(ao, vec(2 * 3, 0.0)) << form;
    }
}

TEST(Getxdema, FailuresStop) {
    qx_test::scratch_dir dir;
    const std::vector<std::int64_t> d{1};
    const vec t{2.0}, p{1.0};
    // This one element is passed to every call of the test, and the last check expects it
    // unchanged.
    vec ao(1, 3.0);
    std::string msg;
    std::ostringstream out;
    // Missing file: stops and creates nothing.
    const std::string o1 = qx_test::stdout_of_stop(
        [&] {
            qx::getxdema("exch.fock", qx::xmat_text, 1, 1, t.data(), p.data(), true, d, copy_transform{1},
                         ao.data(), 1, out);
        },
        &msg);
    // The file name is reported on the stream given to the call, so it is looked for in out and
    // not in msg.
    EXPECT_NE(out.str().find(" Failed to read xmat file  exch.fock"), std::string::npos) << out.str();
    EXPECT_FALSE(std::filesystem::exists("exch.fock"));
    // Binary file of another length.
    binary_form("exch.bin", 3, {vec{1, 2, 3}});
    // The header announces three elements where the caller expects one.
    qx_test::stdout_of_stop(
        [&] {
            qx::getxdema("exch.bin", qx::xmat_binary, 1, 1, t.data(), p.data(), true, d, copy_transform{1},
                         ao.data(), 1, out);
        },
        &msg);
    EXPECT_NE(msg.find("bad xmat size"), std::string::npos) << msg;
    // A text file that ends early.
    qx_test::write_file("short.fock", "");
    // The file is empty, so even the single field needed is absent. No message text is compared
    // here.
    qx_test::stdout_of_stop([&] {
        qx::getxdema("short.fock", qx::xmat_text, 1, 1, t.data(), p.data(), true, d, copy_transform{1},
                     ao.data(), 1, out);
    });
    // An element that is no finite number stops naming the file and where it stands, in either form.
    qx_test::write_file("nan.fock", std::string(19, ' ') + "NaN\n");
    qx_test::stdout_of_stop(
        [&] {
            qx::getxdema("nan.fock", qx::xmat_text, 1, 1, t.data(), p.data(), true, d, copy_transform{1},
                         ao.data(), 1, out);
        },
        &msg);
    // The line is quoted without the 19 blanks that precede the value in the file.
    EXPECT_NE(msg.find("the exchange-matrix file nan.fock, line \"NaN\": element \"NaN\" is not a finite number"),
              std::string::npos)
        << msg;
    binary_form("inf.bin", 1, {vec{std::numeric_limits<double>::infinity()}});
    qx_test::stdout_of_stop(
        [&] {
            qx::getxdema("inf.bin", qx::xmat_binary, 1, 1, t.data(), p.data(), true, d, copy_transform{1},
                         ao.data(), 1, out);
        },
        &msg);
    // Binary files have no lines, so the place is given as a record number; the header counts as
    // the first.
    EXPECT_NE(msg.find("the exchange-matrix file inf.bin, record 2: element"), std::string::npos) << msg;
    EXPECT_NE(msg.find("is not a finite number"), std::string::npos) << msg;
    // h = 0 reads nothing and leaves the output.
    qx::getxdema("short.fock", qx::xmat_text, 1, 0, t.data(), p.data(), true, d, copy_transform{1}, ao.data(),
                 1, out);
    EXPECT_EQ(ao[0], 3.0);
}

// Scratch arrays that memory cannot hold stop the run naming the array, before anything is read.
TEST(Getxdema, ScratchMemoryCannotHoldStops) {
    if (qxtest::address_sanitized) {
        // Skipped because the oversized request has to reach the program's own check to give the
        // expected text.
        GTEST_SKIP() << "AddressSanitizer reports such requests itself";
    }
    qx_test::scratch_dir dir;
    qx_test::write_file("exch.fock", text_form({vec{1.0}}));
    const vec t{1.0}, p{1.0};
    vec ao(1, 3.0);
    // 2^50 elements, which as doubles would take 2^53 bytes.
    const std::int64_t huge = std::int64_t(1) << 50;
    // Each case makes one size excessive: the number of matrices, the matrix length, and the order
    // of a block, whose square has 2^44 elements. The second has h = 0, so the array is requested
    // even when there is nothing to read.
    const struct {
        std::int64_t l, h;
        std::vector<std::int64_t> d;
        const char* stop;
    } cases[] = {{1, huge, {1}, "not allocated onlyex"},
                 {huge, 0, {1}, "not allocated smatinv"},
                 {1, 1, {std::int64_t(1) << 22}, "not allocated fsfs"}};
    // t and p hold one element each and do not match the huge sizes, so the stop has to come
    // before they are used.
    for (const auto& c : cases) {
        std::ostringstream out;
        EXPECT_EQ(qxtest::fatal_text([&] {
                      qx::getxdema("exch.fock", qx::xmat_text, c.l, c.h, t.data(), p.data(), true, c.d,
                                   copy_transform{1}, ao.data(), 1, out);
                  }),
                  c.stop);
    }
    EXPECT_EQ(ao[0], 3.0);
}

} // namespace

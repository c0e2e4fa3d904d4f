// The matrix object, our CSR kernels, the products of matrix objects and the Loewdin
// orthonormalisation, checked against dense products.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "sparselib/lowdin.hpp"
#include "sparselib/sparse_ops.hpp"
#include "support/fatal_capture.hpp"
#include "test_util.hpp"
#include "utilib/quit.hpp"

namespace {

namespace tm = qx::type_matrix;
using tm::xmatrix;

using qxtest::fatal_text;

// A random r x c matrix with about the given fraction of non-zeros.
std::vector<double> sparse_dense(std::int64_t r, std::int64_t c, double fill, unsigned seed) {
    // Two independent draws with different seeds: the first gives the values, the second only
    // decides which of them stay. With one shared seed, only values smaller than the fill would
    // survive.
    auto m = qxt::random_matrix(r, c, seed);
    auto keep = qxt::random_matrix(r, c, seed + 1000);
    // The mask is uniform on [-1, 1), so an element survives with probability equal to the fill:
    // 0.15 keeps about 15 % of them. The exact count varies with the seed.
    for (std::size_t i = 0; i < m.size(); ++i)
        if (std::abs(keep[i]) > fill) m[i] = 0.0;
    return m;
}

// Threshold 0 drops exact zeros only, so each non-zero of the column-major array is stored. The
// false flag asks for the matrix itself, not just its fill, and the fill returned in dens is not
// used here.
xmatrix to_csr(const std::vector<double>& d, std::int64_t r, std::int64_t c) {
    xmatrix m;
    double dens = 0;
    qx::dnstocsr(m, d.data(), 0.0, r, c, false, dens);
    return m;
}
// sparse_to_full prints two lines per call, which the capture keeps out of the test log.
// GoogleTest allows one stdout capture at a time, so this must not be called while a test is
// capturing.
std::vector<double> to_dense(const xmatrix& m) {
    std::vector<double> d(static_cast<std::size_t>(m.nrow * m.ncol));
    testing::internal::CaptureStdout();
    qx::sparse_to_full(m, d.data());
    testing::internal::GetCapturedStdout();
    return d;
}
// Checks the one-based csr rules: ia starts at 1, ia[nrow] is one past the last entry, and columns
// rise strictly within a row, which also excludes duplicates. A failed ASSERT leaves this helper
// only; the calling test goes on.
void expect_valid_csr(const xmatrix& m) {
    ASSERT_EQ(m.ia.size(), static_cast<std::size_t>(m.nrow + 1));
    EXPECT_EQ(m.ia[0], 1);
    EXPECT_EQ(m.nnz, m.ia[m.nrow] - 1);
    // k is a one-based entry number, so ja[k - 1] is entry k and ja[k] the one after it. The bound
    // stops one entry early: with ia = {1, 3, 3}, row 1 compares once and the empty row 2 not at
    // all.
    for (std::int64_t i = 0; i < m.nrow; ++i)
        for (std::int64_t k = m.ia[i]; k < m.ia[i + 1] - 1; ++k)
            ASSERT_LT(m.ja[k - 1], m.ja[k]) << "row " << i + 1;
}

TEST(MatrixObject, CreationAndElements) {
    xmatrix a;
    EXPECT_EQ(a.format, "unknown");
    EXPECT_EQ(tm::fnorm_matrix(a), 0.0);
    xmatrix b;
    EXPECT_EQ(fatal_text([&] { tm::copy_matrix(a, b); }), "illegal or unknown matrix storage format");
    // For dense storage the requested count of 99 plays no part: nnz is 3 * 4 = 12 and the density
    // 1.
    tm::allocate_matrix(a, "dns", 3, 4, 99);
    EXPECT_EQ(a.nnz, 12);
    EXPECT_EQ(a.density, 1.0);
    tm::allocate_matrix(a, "csr", 3, 3, 2);
    // The density is formed in single precision and then widened: this is 2/9 as a float, not the
    // double nearest to 2/9. The exact comparison depends on that.
    EXPECT_EQ(a.density, 0.2222222238779068);
    // The object was allocated for two entries, but a 3 x 3 unit matrix needs three, so
    // set_unit_matrix has to resize the arrays itself.
    tm::set_unit_matrix(a);
    EXPECT_EQ(a.ia, (std::vector<std::int64_t>{1, 2, 3, 4}));
    EXPECT_EQ(a.ja, (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_EQ(a.density, static_cast<double>(1.0f / 3.0f));
    // Deallocation resets the sizes but keeps the format name.
    tm::deallocate_matrix(a);
    EXPECT_EQ(a.fmt(), "csr");
    EXPECT_EQ(a.nrow, 0);
    tm::allocate_matrix(a, "csr", 2, 5, 0);
    tm::set_zero_matrix(a);
    EXPECT_EQ(a.ia, (std::vector<std::int64_t>{1, 1, 1}));

    // Sparse lookup: empty rows, first/last/middle positions.
    const std::vector<double> d = {1, 0, 0, 0, 0, 0, 2, 0, 3, 0, 0, 4, 0, 0, 5}; // 3 x 5
    // Read by columns, row 1 holds 1 and 2 in columns 1 and 3, row 2 is empty, and row 3 holds 3,
    // 4, 5 in columns 3 to 5. That gives ia = {1, 3, 3, 6} and ja = {1, 3, 3, 4, 5}.
    xmatrix s = to_csr(d, 3, 5);
    EXPECT_EQ(tm::get_elem_matrix(s, 2, 1), 0.0);
    EXPECT_EQ(tm::get_elem_matrix(s, 1, 3), 2.0);
    EXPECT_EQ(tm::get_elem_matrix(s, 3, 5), 5.0);
    EXPECT_EQ(tm::get_elem_matrix(s, 3, 3), 3.0);
    EXPECT_EQ(fatal_text([&] { tm::set_elem_matrix(s, 1.0, 2, 2); }), "unfinished case in set_elem_matrix");
    EXPECT_EQ(fatal_text([&] { tm::get_elem_matrix(s, 4, 1); }), "indeces out of range in get_elem_matrix");
    EXPECT_EQ(fatal_text([&] { tm::shiftdia_matrix(1.0, s); }), "shiftdia_xmatrix requires nrow=ncol");

    xmatrix dn;
    tm::allocate_matrix(dn, "dns", 2, 2, 4);
    dn.val = {1, 0, 0, 2};
    std::int64_t ir[3], ic[3], cnt = 0;
    // The smallest value 0 occurs twice and is found in column-major order: first (2,1), then
    // (1,2). The last argument is the room in ir and ic, so with room for one the next call
    // reports one position although two exist.
    tm::idmin_matrix(dn, ir, ic, cnt, 3);
    EXPECT_EQ(cnt, 2);
    EXPECT_EQ(ir[0], 2);
    EXPECT_EQ(ic[1], 2);
    tm::idmin_matrix(dn, ir, ic, cnt, 1);
    EXPECT_EQ(cnt, 1);
    // The same matrix in both storages: the product with itself is 1 + 4 = 5 either way, while a
    // mixed pair is refused.
    xmatrix sp = to_csr(dn.val, 2, 2);
    EXPECT_EQ(fatal_text([&] { tm::fdot_matrix(dn, sp); }),
              "unfinished/unexpected matrix formats in fdot_matrix: \"dns\" and \"csr\"");
    EXPECT_EQ(tm::fdot_matrix(sp, sp), 5.0);
    EXPECT_EQ(tm::fdot_matrix(dn, dn), 5.0);
}

TEST(MatrixObject, DiagonalSmallestStoredElementAndSettings) {
    // 2 x 3, column-major: row 1 stores 3 and 5, row 2 stores 2 twice; the zeros are not stored.
    const std::vector<double> d = {3, 0, 0, 2, 5, 2};
    xmatrix s = to_csr(d, 2, 3);
    // The count starts at -1 so that a call which never sets it would be noticed.
    std::int64_t ir[3] = {0, 0, 0}, ic[3] = {0, 0, 0}, cnt = -1;
    tm::idmin_matrix(s, ir, ic, cnt, 3);
    ASSERT_EQ(cnt, 2); // the smallest stored value, although the unstored zeros are smaller
    EXPECT_EQ(ir[0], 2);
    EXPECT_EQ(ic[0], 2);
    EXPECT_EQ(ir[1], 2);
    EXPECT_EQ(ic[1], 3);
    xmatrix unknown;
    // With room for no position the call returns a count of 0 without complaining about the
    // format; asking for one position on the same object stops.
    tm::idmin_matrix(unknown, ir, ic, cnt, 0);
    EXPECT_EQ(cnt, 0);
    EXPECT_EQ(fatal_text([&] { tm::idmin_matrix(unknown, ir, ic, cnt, 1); }),
              "unfinished case in idmin_matrix");

    // The diagonal: an unstored csr diagonal element reads 0; a range first > last copies nothing.
    const std::vector<double> q = {1, 0, 4, 0, 0, 0, 7, 0, 9}; // 3 x 3, (2,2) not stored
    xmatrix sq = to_csr(q, 3, 3), dq;
    tm::allocate_matrix(dq, "dns", 3, 3, 9);
    dq.val = q;
    // Both storages must give identical results. The filler -1 does not occur on the diagonal, so
    // it shows which output elements were written.
    for (const xmatrix* m : {&sq, &dq}) {
        std::vector<double> diag(3, -1.0);
        tm::get_diag_matrix(*m, diag.data());
        EXPECT_EQ(diag, (std::vector<double>{1, 0, 9})) << m->fmt();
        std::vector<double> tail(3, -1.0);
        // The output is filled from its start, not at the diagonal's own index: for the range 2 to
        // 3, tail[0] receives (2,2) = 0, tail[1] receives (3,3) = 9, and tail[2] keeps its -1.
        tm::get_diag_matrix(*m, tail.data(), 2, 3);
        EXPECT_EQ(tail, (std::vector<double>{0, 9, -1})) << m->fmt();
        tm::get_diag_matrix(*m, tail.data(), 3, 2);
        EXPECT_EQ(tail, (std::vector<double>{0, 9, -1})) << m->fmt();
    }
    double sink[3];
    // The range is one-based and inclusive, so for a 3 x 3 matrix a start of 0 and an end of 4 are
    // the nearest values outside it.
    EXPECT_EQ(fatal_text([&] { tm::get_diag_matrix(sq, sink, 0, 2); }),
              "error in get_diag_matrix: istart out of range!");
    EXPECT_EQ(fatal_text([&] { tm::get_diag_matrix(sq, sink, 1, 4); }),
              "error in get_diag_matrix: iend out of range!");
    EXPECT_EQ(fatal_text([&] { tm::get_diag_matrix(unknown, sink); }),
              "unsupported format in get_diag_matrix: \"unknown\"");

    // The two lines report the global kernel switches, expected here as T and F. Tests that change
    // the switches must put these values back, or this check depends on the order in which tests
    // run.
    std::ostringstream info;
    qx::sparse_settings::sparse_info(info);
    const std::string lines = info.str();
    const auto cut = lines.find('\n');
    ASSERT_NE(cut, std::string::npos);
    const std::string first = lines.substr(0, cut), second = lines.substr(cut + 1);
    // rfind with start position 0 can match only at the beginning, so this is a prefix test.
    EXPECT_EQ(first.rfind(" MKL sparse blas used:", 0), 0u) << lines;
    EXPECT_EQ(first.back(), 'T') << lines;
    EXPECT_EQ(second.rfind(" MKL inspector executor sparse blas used:", 0), 0u) << lines;
    // The second piece still ends in its newline, which is cut off before the last character is
    // read.
    EXPECT_EQ(second.substr(0, second.size() - 1).back(), 'F') << lines;
}

// A copy is deep and carries the leading word and the density; the diagonal shift needs a stored csr
// diagonal; an empty csr row holds nothing even where the next row starts with the column sought; the
// operations on an object of another format stop naming it.
TEST(MatrixObject, CopyShiftScaleAndEmptyRows) {
    // 3 x 3, row 2 empty, row 3 starts in column 2 (column-major values)
    const std::vector<double> d = {1, 0, 0, 0, 0, 4, 2, 0, 5};
    // Here ia = {1, 3, 3, 5} and ja = {1, 3, 2, 3}: the empty row 2 begins and ends at entry 3,
    // which belongs to row 3.
    xmatrix s = to_csr(d, 3, 3), c;
    s.lead = 17;
    tm::copy_matrix(s, c);
    EXPECT_EQ(c.fmt(), "csr");
    EXPECT_EQ(c.lead, 17);
    EXPECT_EQ(c.ia, s.ia);
    EXPECT_EQ(c.ja, s.ja);
    EXPECT_EQ(c.val, s.val);
    EXPECT_EQ(c.density, s.density);
    tm::scale_matrix(2.0, c);
    EXPECT_EQ(tm::get_elem_matrix(c, 3, 3), 10.0);
    EXPECT_EQ(tm::get_elem_matrix(s, 3, 3), 5.0); // the source keeps its own values
    std::int64_t pos = -1;
    bool found = true;
    // Entry 3 does hold column 2, but for row 3. A lookup that compared the column at the row's
    // start without checking the row's end would wrongly find (2,2). found starts as true so that
    // it has to be cleared.
    tm::getpos_matrix(pos, found, s, 2, 2);
    EXPECT_FALSE(found);
    tm::getpos_matrix(pos, found, s, 3, 2);
    EXPECT_TRUE(found);
    EXPECT_EQ(pos, 3);
    // Element (2,2) is not stored, and the shift does not insert new entries into a csr pattern.
    EXPECT_EQ(fatal_text([&] { tm::shiftdia_matrix(1.0, s); }),
              "error in shiftdia_matrix: diagonal element not found");

    // a full csr diagonal and a dense matrix take the shift on the diagonal only
    xmatrix u, dn;
    tm::allocate_matrix(u, "csr", 2, 2, 0);
    tm::set_unit_matrix(u);
    tm::shiftdia_matrix(0.5, u);
    EXPECT_EQ(u.val, (std::vector<double>{1.5, 1.5}));
    tm::allocate_matrix(dn, "dns", 2, 2, 0);
    dn.val = {1, 2, 3, 4};
    tm::shiftdia_matrix(-1.0, dn);
    EXPECT_EQ(dn.val, (std::vector<double>{0, 2, 3, 3}));
    // Zeroing a dense object changes its values only: nnz and density describe the stored
    // elements, not the non-zero ones, and stay at 4 and 1.
    tm::set_zero_matrix(dn);
    EXPECT_EQ(dn.val, (std::vector<double>{0, 0, 0, 0}));
    EXPECT_EQ(dn.nnz, 4);
    EXPECT_EQ(dn.density, 1.0);

    // the smallest element of 0, 1, 1, 2 is the first one alone
    dn.val = {0, 1, 1, 2};
    std::int64_t ir[3], ic[3], cnt = 0;
    tm::idmin_matrix(dn, ir, ic, cnt, 3);
    EXPECT_EQ(cnt, 1);
    EXPECT_EQ(ir[0], 1);
    EXPECT_EQ(ic[0], 1);

    xmatrix unknown;
    // Scaling an object without a format is accepted and does nothing, unlike the operations
    // below, which stop.
    tm::scale_matrix(3.0, unknown);
    EXPECT_EQ(unknown.nnz, 0);
    EXPECT_EQ(fatal_text([&] { tm::set_zero_matrix(unknown); }),
              "unsupported format in set_zero_matrix: \"unknown\"");
    // With size 2 x 2 the matrix is square and element (1,1) lies in range, so the next three
    // stops can only be about the format.
    unknown.nrow = unknown.ncol = 2;
    EXPECT_EQ(fatal_text([&] { tm::set_unit_matrix(unknown); }),
              "unsupported format in set_unit_matrix: \"unknown\"");
    EXPECT_EQ(fatal_text([&] { tm::shiftdia_matrix(1.0, unknown); }),
              "unsupported format in shiftdia_matrix: \"unknown\"");
    EXPECT_EQ(fatal_text([&] { tm::set_elem_matrix(unknown, 1.0, 1, 1); }),
              "unsupported format in set_elem_matrix: \"unknown\"");
    EXPECT_EQ(fatal_text([&] { tm::set_elem_matrix(dn, 1.0, 3, 1); }),
              "irow out of range in set_elem_matrix");
    EXPECT_EQ(fatal_text([&] { tm::set_elem_matrix(dn, 1.0, 1, 3); }),
              "icol out of range in set_elem_matrix");
    // Format names are case-sensitive: "CSR" is not "csr".
    EXPECT_EQ(fatal_text([&] { tm::allocate_matrix(unknown, "CSR", 2, 2, 1); }),
              "illegal or unknown matrix storage format");
    xmatrix rect;
    tm::allocate_matrix(rect, "dns", 2, 3, 0);
    EXPECT_EQ(fatal_text([&] { tm::set_unit_matrix(rect); }), "set_unit_xmatrix requires nrow=ncol");
    tm::allocate_matrix(rect, "csr", 2, 3, 0);
    // Both operands are csr, so the refusal comes from the sizes, 2 x 3 against 2 x 2, and not
    // from the storage.
    EXPECT_EQ(fatal_text([&] { tm::fdot_matrix(rect, u); }), "incompatible matrices in fdot_matrix");
    EXPECT_EQ(tm::fdot_matrix(rect, rect), 0.0);
}

TEST(SparseConvert, DnstocsrCleanAndFull) {
    const std::vector<double> d = {1, 0, 0.5, 1e-20};
    xmatrix m;
    double dens = -1;
    // With the flag true only the fill is computed and the object stays without a format. 1e-20
    // lies below the threshold, so 2 of 4 elements count and the fill is 0.5.
    qx::dnstocsr(m, d.data(), 1e-15, 2, 2, true, dens);
    EXPECT_EQ(dens, 0.5);
    EXPECT_EQ(m.format, "unknown");
    qx::dnstocsr(m, d.data(), 1e-15, 2, 2, false, dens);
    // Row 1 holds 1 and 0.5; row 2 lost its only candidate, so its start and end are both 3.
    EXPECT_EQ(m.ia, (std::vector<std::int64_t>{1, 3, 3}));
    EXPECT_EQ(m.ja, (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(m.val, (std::vector<double>{1, 0.5}));
    EXPECT_EQ(to_dense(m), (std::vector<double>{1, 0, 0.5, 0}));
    // Writing a zero straight into val makes a stored zero. A clean-up with threshold 0 removes
    // it, since a magnitude equal to the threshold is dropped, and moves 0.5 to the front: one
    // entry of four, density 0.25.
    m.val[0] = 0.0;
    qx::sparse_clean(m, 0.0);
    EXPECT_EQ(m.nnz, 1);
    EXPECT_EQ(m.ia, (std::vector<std::int64_t>{1, 2, 2}));
    EXPECT_EQ(m.ja[0], 2);
    EXPECT_EQ(m.density, 0.25);
    qx::sparse_clean(m, 0.5); // equal to the threshold is dropped
    EXPECT_EQ(m.nnz, 0);
    xmatrix u;
    EXPECT_EQ(fatal_text([&] { qx::sparse_clean(u, 0.0); }), "unsupported format in sparse_clean");
}

// Expansion of a csr object prints its two lines and clears what is not stored; an all-zero array gives an
// empty csr object; a dense object is left alone by the clean-up; the refusals of the expansion.
TEST(SparseConvert, FullLinesEmptyAndRefusals) {
    const std::vector<double> d = {0, 2, 0, 0, 0, -3};
    xmatrix m = to_csr(d, 2, 3);
    // The 7s must all vanish, which shows that the expansion writes the unstored positions as well
    // as the stored ones.
    std::vector<double> full(6, 7.0);
    testing::internal::CaptureStdout();
    qx::sparse_to_full(m, full.data());
    // The format name is padded with blanks to eight characters.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), " format: csr     \n nrow,ncol: 2 3\n");
    EXPECT_EQ(full, d);

    const std::vector<double> zero(6, 0.0);
    xmatrix z;
    double dens = -1;
    // Three empty rows still need nrow + 1 = 4 row starts, all equal to 1.
    qx::dnstocsr(z, zero.data(), 0.0, 3, 2, false, dens);
    EXPECT_EQ(dens, 0.0);
    EXPECT_EQ(z.nnz, 0);
    EXPECT_EQ(z.ia, (std::vector<std::int64_t>{1, 1, 1, 1}));
    EXPECT_TRUE(z.val.empty() && z.ja.empty());
    EXPECT_EQ(to_dense(z), zero);

    xmatrix dn;
    qx::type_matrix::allocate_matrix(dn, "dns", 2, 3, 6);
    std::copy(d.begin(), d.end(), dn.val.begin());
    // An odd density on purpose: neither the 1 of an allocated dense object nor the 2/6 that
    // counting non-zeros would give, so a recomputation would show.
    dn.density = 0.125;
    qx::sparse_clean(dn, 1.0);
    EXPECT_EQ(dn.val, d);
    EXPECT_EQ(dn.density, 0.125);

    xmatrix unknown;
    EXPECT_EQ(fatal_text([&] { qx::sparse_to_full(unknown, full.data()); }),
              "unsupported matrix format in sparse_to_full");
    qx::sparse_settings::use_mkl_spblas = false;
    // The message is kept and compared only after the switch is back on. The switch is global, and
    // the csr operations of later tests would be refused while it is off.
    const std::string refused = fatal_text([&] { qx::sparse_to_full(m, full.data()); });
    qx::sparse_settings::use_mkl_spblas = true;
    EXPECT_EQ(refused, "unsupported case in sparse_to_full");
}

// One combination of the transposition letters and the factors in C = alpha op(A) op(B) + beta C.
// Either letter may be lower or upper case.
struct prod_case {
    char ta, tb;
    double alpha, beta;
};

TEST(SparseProducts, CsrAndDenseAgreeWithDenseReference) {
    // Three different sizes, so that a mix-up of m, k and n cannot go unnoticed the way it could
    // with square matrices.
    const std::int64_t m = 37, k = 29, n = 23;
    for (const prod_case c :
         {prod_case{'n', 'n', 0.7, -1.3}, prod_case{'t', 'n', 0.7, -1.3}, prod_case{'n', 't', 0.7, -1.3},
          prod_case{'T', 'T', 0.7, -1.3}, prod_case{'n', 'n', 1.0, 0.0}, prod_case{'t', 't', 0.7, 0.0}}) {
        const bool ta = c.ta == 't' || c.ta == 'T', tb = c.tb == 't' || c.tb == 'T';
        // A transposed operand is stored with its sizes swapped, so that op(A) is m x k and op(B)
        // is k x n in each case. With 't', A is stored as 29 x 37 rather than 37 x 29.
        const auto ad = sparse_dense(ta ? k : m, ta ? m : k, 0.15, 1);
        const auto bd = sparse_dense(tb ? n : k, tb ? k : n, 0.15, 2);
        const auto cd = sparse_dense(m, n, 0.2, 3);
        auto ref = qxt::matmul(ad, bd, m, k, n, ta, tb);
        // The reference and the old result are both column-major m x n arrays, so one index serves
        // both.
        for (std::size_t i = 0; i < ref.size(); ++i)
            ref[i] = c.alpha * ref[i] + c.beta * cd[i];

        const xmatrix a = to_csr(ad, ta ? k : m, ta ? m : k), b = to_csr(bd, tb ? n : k, tb ? k : n);
        // The product overwrites its result argument, so the old C is rebuilt for each case and
        // again for each of the three storage combinations below.
        xmatrix cs = to_csr(cd, m, n);
        qx::sparse_spmm(c.alpha, c.ta, a, c.tb, b, c.beta, cs);
        expect_valid_csr(cs);
        EXPECT_LE(qxt::max_diff(to_dense(cs), ref), 1e-14) << c.ta << c.tb << c.beta;
        // Same pattern as the dense result: every non-zero of the reference is stored.
        std::int64_t nonzero = 0;
        for (double x : ref)
            nonzero += x != 0.0;
        // More entries than non-zeros are allowed: contributions may cancel to exactly zero while
        // their position stays in the pattern. Fewer would mean a lost element.
        EXPECT_GE(cs.nnz, nonzero);

        xmatrix cdm;
        tm::allocate_matrix(cdm, "dns", m, n, m * n);
        cdm.val = cd;
        // The same csr operands with a dense result, which goes through sparse_mmd instead of
        // sparse_spmm.
        qx::sparse_mmd(c.alpha, c.ta, a, c.tb, b, c.beta, cdm);
        EXPECT_LE(qxt::max_diff(cdm.val, ref), 1e-14);

        xmatrix ad_m, bd_m, cdd;
        tm::allocate_matrix(ad_m, "dns", ta ? k : m, ta ? m : k, 0);
        ad_m.val = ad;
        tm::allocate_matrix(bd_m, "dns", tb ? n : k, tb ? k : n, 0);
        bd_m.val = bd;
        tm::allocate_matrix(cdd, "dns", m, n, 0);
        cdd.val = cd;
        // With two dense operands and a dense result the same entry point does a dense product.
        // The bound here is ten times wider than for the csr operands.
        qx::sparse_spmm(c.alpha, c.ta, ad_m, c.tb, bd_m, c.beta, cdd);
        EXPECT_LE(qxt::max_diff(cdd.val, ref), 1e-13);
    }
}

TEST(SparseProducts, RefusalsAndEmptyOperands) {
    const auto ad = sparse_dense(4, 3, 0.5, 5);
    const xmatrix a = to_csr(ad, 4, 3);
    xmatrix d;
    tm::allocate_matrix(d, "dns", 3, 4, 12);
    xmatrix c;
    // The sizes fit, 4 x 3 times 3 x 4, so only the mix of a csr and a dense operand is refused.
    // The next call fails on sizes instead: 3 columns against 4 rows.
    EXPECT_EQ(fatal_text([&] { qx::sparse_spmm(1.0, 'n', a, 'n', d, 0.0, c); }),
              "unsupported sub-case for mkl_spblas in sparse_spmm");
    EXPECT_EQ(fatal_text([&] { qx::sparse_spmm(1.0, 'n', a, 'n', a, 0.0, c); }),
              "error (1b) in sparse_spmm k incompatible with bmat%nrow");
    xmatrix small;
    tm::allocate_matrix(small, "dns", 2, 2, 4);
    // The dense result too small for the product is refused also with beta zero.
    EXPECT_EQ(fatal_text([&] { qx::sparse_mmd(1.0, 'n', a, 't', a, 0.0, small); }),
              "error (2) in sparse_mmd m incompatible with cmat%nrow");
    // This result has the right 4 x 4 size, so only its storage can be the reason for the stop.
    xmatrix csr44;
    tm::allocate_matrix(csr44, "csr", 4, 4, 0);
    EXPECT_EQ(fatal_text([&] { qx::sparse_mmd(1.0, 'n', a, 't', a, 0.0, csr44); }),
              "error (4) in sparse_mmd cmat%format=\"dns\" required");
    xmatrix empty;
    tm::allocate_matrix(empty, "csr", 3, 5, 0);
    tm::set_zero_matrix(empty);
    // With beta zero the result needs no preparation: c takes its format and its 4 x 5 size from
    // the product. The expected ia is five ones, one for each of the four rows plus the end.
    qx::sparse_spmm(1.0, 'n', a, 'n', empty, 0.0, c);
    EXPECT_EQ(c.nnz, 0);
    EXPECT_EQ(c.ia, (std::vector<std::int64_t>(5, 1)));
}

// The kernel flags refuse every product with a csr operand, a result of the wrong storage is refused, and
// an empty operand leaves beta times the old result (csr: same pattern; dense with beta zero: all zeros).
TEST(SparseProducts, FlagsResultFormatsAndEmptyOperands) {
    const auto ad = sparse_dense(4, 3, 0.5, 5);
    const xmatrix a = to_csr(ad, 4, 3);
    xmatrix at;
    tm::allocate_matrix(at, "csr", 3, 4, 0);
    // Beta zero lets the call replace the 3 x 4 object by the 3 x 3 product of a transposed with
    // a. The empty-operand checks below use this as their old result.
    qx::sparse_spmm(1.0, 't', a, 'n', a, 0.0, at); // a 3 x 3 csr result
    xmatrix d34, d43;
    tm::allocate_matrix(d34, "dns", 3, 4, 12);
    tm::allocate_matrix(d43, "dns", 4, 3, 12);
    // The csr products run in this file with the first switch on and the second off. Both pairs
    // here differ from that, and both lead to a refusal.
    for (const auto& [spblas, ie] : {std::pair{false, false}, std::pair{true, true}}) {
        qx::sparse_settings::use_mkl_spblas = spblas;
        qx::sparse_settings::use_mkl_ie_spblas = ie;
        xmatrix c, cd;
        tm::allocate_matrix(cd, "dns", 4, 4, 16);
        EXPECT_EQ(fatal_text([&] { qx::sparse_spmm(1.0, 'n', a, 't', a, 0.0, c); }),
                  "unsupported case in sparse_spmm");
        EXPECT_EQ(fatal_text([&] { qx::sparse_mmd(1.0, 'n', a, 't', a, 0.0, cd); }),
                  "unsupported case in sparse_mmd");
        // two dense operands do not consult the flags
        qx::sparse_spmm(1.0, 'n', d43, 'n', d34, 0.0, c);
        EXPECT_TRUE(c.is_dns());
        EXPECT_EQ(c.nrow, 4);
        EXPECT_EQ(c.ncol, 4);
    }
    // Back to the setting the csr products below and in the other tests need.
    qx::sparse_settings::use_mkl_spblas = true;
    qx::sparse_settings::use_mkl_ie_spblas = false;

    xmatrix c44csr;
    tm::allocate_matrix(c44csr, "csr", 4, 4, 0);
    tm::set_zero_matrix(c44csr);
    // With beta non-zero the old result has to be added, so its storage must match that of the
    // operands: csr for dense operands is refused here, dense for csr operands below.
    EXPECT_EQ(fatal_text([&] { qx::sparse_spmm(1.0, 'n', d43, 'n', d34, 2.0, c44csr); }),
              "error (4a) in sparse_spmm incomptible format for cmat");
    xmatrix c44dns;
    tm::allocate_matrix(c44dns, "dns", 4, 4, 16);
    EXPECT_EQ(fatal_text([&] { qx::sparse_spmm(1.0, 'n', a, 't', a, 2.0, c44dns); }),
              "error (5) in sparse_spmm incomptible format for cmat");

    // csr: an empty first operand and beta 3 leave 3 times the old result, pattern unchanged
    xmatrix empty;
    tm::allocate_matrix(empty, "csr", 3, 3, 0);
    tm::set_zero_matrix(empty);
    xmatrix c = at;
    qx::sparse_spmm(1.0, 'n', empty, 'n', at, 3.0, c);
    EXPECT_EQ(c.ia, at.ia);
    EXPECT_EQ(c.ja, at.ja);
    ASSERT_EQ(c.val.size(), at.val.size());
    for (std::size_t i = 0; i < c.val.size(); ++i)
        EXPECT_DOUBLE_EQ(c.val[i], 3.0 * at.val[i]);

    // dense result, beta zero, empty operand: every value becomes 0
    xmatrix cd;
    tm::allocate_matrix(cd, "dns", 3, 3, 9);
    // The old values are non-zero so that a call which returned early for the empty operand,
    // without writing, would be noticed.
    cd.val.assign(9, 5.0);
    qx::sparse_mmd(1.0, 'n', empty, 'n', at, 0.0, cd);
    EXPECT_EQ(cd.val, std::vector<double>(9, 0.0));
    // beta non-zero with an empty operand: the old values times beta
    cd.val.assign(9, 5.0);
    qx::sparse_mmd(1.0, 'n', empty, 'n', at, -2.0, cd);
    EXPECT_EQ(cd.val, std::vector<double>(9, -10.0));
}

// alpha zero keeps the product's pattern with stored zeros, the csr result's fill is left for the
// clean-up to compute, and a dense result larger than the product changes in its leading block only.
TEST(SparseProducts, ZeroAlphaPatternAndLargerDenseResult) {
    const auto ad = sparse_dense(4, 3, 0.5, 5), bd = sparse_dense(3, 4, 0.5, 6);
    const xmatrix a = to_csr(ad, 4, 3), b = to_csr(bd, 3, 4);
    xmatrix c, zero;
    qx::sparse_spmm(1.0, 'n', a, 'n', b, 0.0, c);
    qx::sparse_spmm(0.0, 'n', a, 'n', b, 0.0, zero);
    // An empty pattern would make the comparisons below pass without testing anything.
    ASSERT_GT(c.nnz, 0);
    EXPECT_EQ(zero.ia, c.ia);
    EXPECT_EQ(zero.ja, c.ja);
    EXPECT_EQ(zero.val, std::vector<double>(c.val.size(), 0.0));
    EXPECT_EQ(c.density, 0.0);

    const auto ref = qxt::matmul(ad, bd, 4, 3, 4);
    xmatrix ad_m, bd_m, big;
    tm::allocate_matrix(ad_m, "dns", 4, 3, 12);
    ad_m.val = ad;
    tm::allocate_matrix(bd_m, "dns", 3, 4, 12);
    bd_m.val = bd;
    tm::allocate_matrix(big, "dns", 5, 6, 30);
    big.val.assign(30, 1.0);
    // The product is 4 x 4 and the result 5 x 6. Inside the leading block the old 1 becomes
    // product + 2 * 1; outside it stays 1, so beta is not applied there either.
    qx::sparse_spmm(1.0, 'n', ad_m, 'n', bd_m, 2.0, big);
    for (std::int64_t j = 0; j < 6; ++j)
        for (std::int64_t i = 0; i < 5; ++i) {
            // The two arrays have different column lengths: 4 in the reference, 5 in the result.
            const double want = i < 4 && j < 4 ? ref[j * 4 + i] + 2.0 : 1.0;
            EXPECT_NEAR(big.val[j * 5 + i], want, 1e-14) << i << "," << j;
        }
}

// A symmetric model overlap with 1 on the diagonal and 0.3 / d^2 at distance d up to half. The
// off-diagonal elements of a row sum to less than 0.6 * pi^2 / 6, about 0.987, so the diagonal
// dominates, the matrix is positive definite and its inverse square root exists.
std::vector<double> banded_overlap(std::int64_t m, std::int64_t half) {
    std::vector<double> s(m * m, 0.0);
    for (std::int64_t j = 0; j < m; ++j)
        for (std::int64_t i = 0; i < m; ++i) {
            const std::int64_t d = std::abs(i - j);
            if (d <= half) s[j * m + i] = d == 0 ? 1.0 : 0.3 / static_cast<double>(d * d);
        }
    return s;
}

// Runs the orthonormalisation with metric s twice, under a generous and a tight iteration limit,
// and demands the same orthonormal set from both. With unit vectors as input, OUT is the inverse
// square root of S itself. s must be a full symmetric m x m matrix, and expect_format names the
// storage ortlow should choose for it.
void check_ortlow(const std::vector<double>& s, std::int64_t m, const char* expect_format) {
    // V = unit vectors (n = m): OUT^T S OUT must be the unit matrix.
    std::vector<double> v(m * m, 0.0), out(m * m), wp(m * (m + 1) / 2), eig(m), w(m * m);
    for (std::int64_t i = 0; i < m; ++i)
        v[i * m + i] = 1.0;
    const auto sp = qxt::pack(s, m);
    std::vector<double> fallback;
    for (std::int64_t maxiter : {50, 1}) {
        testing::internal::CaptureStdout();
        qx::ortlow(out.data(), sp.data(), true, wp.data(), v.data(), eig.data(), w.data(), m, m, maxiter);
        const std::string table = testing::internal::GetCapturedStdout();
        // The storage is chosen inside ortlow and can be asked for only after the call.
        EXPECT_EQ(qx::ortlow_format(), expect_format);
        EXPECT_NE(table.find(" iter   residual"), std::string::npos);
        auto o = qxt::matmul(out, qxt::matmul(s, out, m, m, m), m, m, m, true);
        // Subtracting the unit matrix leaves the deviation from orthonormality, whose largest
        // element is then bounded.
        for (std::int64_t i = 0; i < m; ++i)
            o[i * m + i] -= 1.0;
        EXPECT_LE(qxt::max_abs(o), 1e-10) << expect_format << " maxiter " << maxiter;
        // The 50-iteration run comes first and its result is kept in fallback; the run limited to
        // one iteration is compared with it.
        if (maxiter == 50)
            fallback = out;
        else
            EXPECT_LE(qxt::max_diff(out, fallback), 1e-10);
    }
}

TEST(Lowdin, SparseAndDenseOverlap) {
    const std::int64_t m = 200;
    const auto band = banded_overlap(m, 1); // about 1.5 % fill
    check_ortlow(band, m, "csr");
    // The half-width 60 exceeds the largest distance 59, so no element is zero and dense storage
    // is expected.
    const auto dense = banded_overlap(60, 60);
    check_ortlow(dense, 60, "dns");
}

TEST(Lowdin, SqrmatOfFourTimesUnit) {
    xmatrix a, x;
    tm::allocate_matrix(a, "dns", 2, 2, 4);
    a.val = {4, 0, 0, 4};
    tm::allocate_matrix(x, "dns", 2, 2, 4);
    bool ok = false;
    // sqrmat works in place: a becomes its own square root and x the inverse square root. Four
    // times the unit matrix gives 2 and 0.5 on the diagonal, both exact in binary, so exact
    // comparison is possible.
    qx::sqrmat(a, x, ok, 1e-12, 1e-15, 50, false, 6, 2);
    EXPECT_TRUE(ok);
    EXPECT_EQ(a.val, (std::vector<double>{2, 0, 0, 2}));
    EXPECT_EQ(x.val, (std::vector<double>{0.5, 0, 0, 0.5}));
}

TEST(Lowdin, SqrmatWithoutIterationsLeavesTheUnitMatrix) {
    // The starting values are chosen to be overwritten: x must turn from 7s into the unit matrix
    // and ok from true into false, while a stays as given. With no iteration the printed table is
    // its heading and dotted line alone.
    xmatrix a, x;
    tm::allocate_matrix(a, "dns", 2, 2, 4);
    a.val = {4, 0, 0, 4};
    tm::allocate_matrix(x, "dns", 2, 2, 4);
    x.val = {7, 7, 7, 7};
    bool ok = true;
    testing::internal::CaptureStdout();
    qx::sqrmat(a, x, ok, 1e-12, 1e-15, 0, true, 6, 2);
    const std::string table = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(ok);
    EXPECT_EQ(x.val, (std::vector<double>{1, 0, 0, 1}));
    EXPECT_EQ(a.val, (std::vector<double>{4, 0, 0, 4}));
    EXPECT_EQ(
        table,
        " iter   residual    lambda      emax        emin       nnz(S^1/2) nnz(S^-1/2) nnz(res) time/s\n " +
            std::string(92, '.') + "\n");
}

// Without the metric the overlap is V^T V. Twice an orthonormal set comes back as that set; a general
// set comes back orthonormal with OUT^T V = (V^T V)^1/2 symmetric, whether the iteration converges or
// the eigen-decomposition takes over.
TEST(Lowdin, PlainOverlapOfTheVectors) {
    const std::int64_t n = 4, m = 3;
    const std::vector<double> half = {0.5, 0.5, 0.5, 0.5, 0.5, -0.5, 0.5, -0.5, 0.5, 0.5, -0.5, -0.5};
    std::vector<double> v(half.size()), out(n * m, 9.0), wp(m * (m + 1) / 2), eig(m), w(m * m);
    // The columns of half are orthonormal: each has four elements of square 0.25, and their mutual
    // products cancel. Doubling them makes the overlap four times the unit matrix, whose inverse
    // square root 0.5 brings back half.
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = 2.0 * half[i];
    testing::internal::CaptureStdout();
    qx::ortlow(out.data(), nullptr, false, wp.data(), v.data(), eig.data(), w.data(), n, m);
    testing::internal::GetCapturedStdout();
    EXPECT_LE(qxt::max_diff(out, half), 1e-14);

    const std::int64_t n2 = 6, m2 = 4;
    const auto g = qxt::random_matrix(n2, m2, 17);
    std::vector<double> o2(n2 * m2), wp2(m2 * (m2 + 1) / 2), eig2(m2), w2(m2 * m2), first;
    for (std::int64_t maxiter : {50, 1}) {
        testing::internal::CaptureStdout();
        qx::ortlow(o2.data(), nullptr, false, wp2.data(), g.data(), eig2.data(), w2.data(), n2, m2, maxiter);
        testing::internal::GetCapturedStdout();
        auto unit = qxt::matmul(o2, o2, m2, n2, m2, true);
        for (std::int64_t i = 0; i < m2; ++i)
            unit[i * m2 + i] -= 1.0;
        EXPECT_LE(qxt::max_abs(unit), 1e-10) << "maxiter " << maxiter;
        // Orthonormality alone does not identify this method, since a Gram-Schmidt set has it too.
        // The symmetry of OUT^T V does: Gram-Schmidt would give a triangular matrix here.
        const auto root = qxt::matmul(o2, g, m2, n2, m2, true);
        for (std::int64_t j = 0; j < m2; ++j)
            for (std::int64_t i = 0; i < j; ++i)
                EXPECT_NEAR(root[j * m2 + i], root[i * m2 + j], 1e-10) << "maxiter " << maxiter;
        if (maxiter == 50)
            first = o2;
        else
            EXPECT_LE(qxt::max_diff(o2, first), 1e-10);
    }

    // No vectors or no basis functions: OUT is not touched.
    std::vector<double> untouched(4, 9.0);
    qx::ortlow(untouched.data(), nullptr, false, wp.data(), v.data(), eig.data(), w.data(), 0, m);
    qx::ortlow(untouched.data(), nullptr, false, wp.data(), v.data(), eig.data(), w.data(), n, 0);
    EXPECT_EQ(untouched, std::vector<double>(4, 9.0));
}

} // namespace

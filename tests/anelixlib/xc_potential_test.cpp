// The exchange-correlation potential on points: the Gaussian potentials against closed forms (Boys values
// from mpmath, tests/data/anelixlib/boys_mpmath.py), the expansion file, the set-up scan of $dft, the
// derivative check and the semi-local potential of LDA and GGA functionals against libxc 5.2 (C API, test
// only) on a two-Gaussian density whose value, gradient and Hessian the test forms in closed form.
#include "anelixlib/xc_potential.hpp"

#include <gtest/gtest.h>

#include <xc.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "anelixlib/gauss_potential.hpp"
#include "dftlib/functional_catalogue.hpp"
#include "support.hpp"
#include "support/fatal_capture.hpp"
#include "utilib/file_utils.hpp"
#include "utilib/quit.hpp"
#include "xc_reference.hpp"

namespace {

using namespace xcref;
using i64 = std::int64_t;
using anelix_test::scratch_dir;
namespace fs = std::filesystem;

constexpr double pi = 3.141592653589793;

// Runs f in directory d (restoring the old one) with standard output captured; returns the output and the
// stop message ("(no stop)" when it returned).
template <class F> std::pair<std::string, std::string> run_in(const fs::path& d, F&& f) {
    // The working directory belongs to the whole process, so the old path is kept and set again
    // after f. The code under test opens its files by bare name, such as oepcVxb.dat, and finds
    // them only while d is current.
    const fs::path old = fs::current_path();
    fs::current_path(d);
    auto [what, out] = qxtest::fatal_output(std::forward<F>(f));
    fs::current_path(old);
    // The pair is turned round here: qxtest::fatal_output gives the stop message first and the
    // output second, run_in gives the output first. Callers that use both helpers must unpack them
    // in opposite orders.
    return {out, what};
}

// ---- Gaussian potentials

const double alpha = 0.8;
// A is the centre of each Gaussian in these tests, with exponent 0.8. The third point of R equals
// A, which makes it the zero-distance case. For the first point |R - A|^2 = 0.81 + 0.49 + 0.49 =
// 1.79, so T = 1.432; for the second it is 6.13 and T = 4.904.
const double A[3] = {0.1, -0.2, 0.3};
const std::vector<double> R = {1.0, 0.5, -0.4, -0.7, 1.3, 2.1, 0.1, -0.2, 0.3};
// F_0..F_3 at T = alpha |R - A|^2 of the first two points (mpmath 1.2.1, boys_mpmath.py)
const double F[2][4] = {
    {0.67349904097015209363, 0.15176964325138256745, 0.075585945201101704566, 0.048568066797247242445},
    {0.39949785146443142943, 0.039975631650945867821, 0.011471251908736056853, 0.0050917009901841278977}};

TEST(GaussPotential, ClosedFormsOfLowPowers) {
    // The output starts at zero because gausspot_f adds to what it finds.
    std::vector<double> out(3, 0.0);
    qx::gausspot_f(A, alpha, 0, 0, 0, 3, R, out);
    // Only the first two points go through the erf formula, which divides by the distance d. At
    // the third point d is 0, and the limit 2 pi / alpha, about 7.854, is checked on its own
    // below.
    for (int p = 0; p < 2; ++p) {
        const double dx = R[3 * p] - A[0], dy = R[3 * p + 1] - A[1], dz = R[3 * p + 2] - A[2];
        const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
        EXPECT_NEAR(out[p], std::pow(pi / alpha, 1.5) * std::erf(std::sqrt(alpha) * d) / d, 1e-12 * out[p]);
    }
    EXPECT_NEAR(out[2], 2.0 * pi / alpha, 1e-12); // at the centre
    // (2 pi / alpha) times: x F1 (odd, the root -1 with weight 1); x y F2 and x^2 (F0 - F1)/(2 alpha) + x^2
    // F2 (even); x y z F3 (odd)
    struct row {
        i64 l, m, n;
    };
    for (const row r : {row{1, 0, 0}, row{0, 1, 0}, row{1, 1, 0}, row{2, 0, 0}, row{1, 1, 1}, row{0, 0, 2}}) {
        std::vector<double> v(2, 0.0);
        qx::gausspot_f(A, alpha, r.l, r.m, r.n, 2, R, v);
        for (int p = 0; p < 2; ++p) {
            const double d[3] = {R[3 * p] - A[0], R[3 * p + 1] - A[1], R[3 * p + 2] - A[2]};
            const double* f = F[p];
            double want = 0;
            const i64 L = r.l + r.m + r.n;
            if (L == 1) {
                // Among the rows of total power 1 only x and y occur, so anything that is not x is
                // compared with the y distance. A row {0, 0, 1} would need a branch of its own.
                want = (r.l == 1 ? d[0] : d[1]) * f[1];
            } else if (r.l == 1 && r.m == 1 && r.n == 0) {
                want = d[0] * d[1] * f[2];
            } else if (L == 2) {
                // What remains of total power 2 are the squares x^2 and z^2. A y^2 row would be
                // taken for z^2 here, and a mixed row other than x y would land here too.
                const double x = r.l == 2 ? d[0] : d[2];
                want = (f[0] - f[1]) / (2.0 * alpha) + x * x * f[2];
            } else {
                want = d[0] * d[1] * d[2] * f[3];
            }
            want *= 2.0 * pi / alpha;
            // The tolerance is relative, which works because no coordinate difference is zero at
            // the first two points; a point sharing a coordinate with A could make want zero and
            // the tolerance with it.
            EXPECT_NEAR(v[p], want, 1e-12 * std::abs(want)) << r.l << r.m << r.n << " point " << p;
        }
    }
}

TEST(GaussPotential, AddsAndLeavesEmptyBatches) {
    // Starting from 1 and 5 instead of 0 tells adding apart from overwriting. After one call the
    // gain is once - 1, after two calls it must be double that, and a call for zero points must
    // leave the 5 although R still holds three points.
    std::vector<double> once(3, 1.0), twice(3, 1.0), none(3, 5.0);
    qx::gausspot_f(A, alpha, 2, 1, 0, 3, R, once);
    qx::gausspot_f(A, alpha, 2, 1, 0, 3, R, twice);
    qx::gausspot_f(A, alpha, 2, 1, 0, 3, R, twice);
    qx::gausspot_f(A, alpha, 2, 1, 0, 0, R, none);
    for (int p = 0; p < 3; ++p) {
        EXPECT_NEAR(twice[p] - 1.0, 2.0 * (once[p] - 1.0), 1e-14);
        EXPECT_EQ(none[p], 5.0);
    }
    i64 l, m, n;
    // fill_lmn counts from 1 through all shells: 1 s, 3 p, 6 d, 10 f and 15 g components make 35.
    // Index 14 is therefore the fourth f component, x^2 y, while 36 and 0 lie just outside the
    // range and are refused.
    ASSERT_TRUE(qx::fill_lmn(14, l, m, n));
    EXPECT_EQ(std::vector<i64>({l, m, n}), std::vector<i64>({2, 1, 0}));
    ASSERT_TRUE(qx::fill_lmn(16, l, m, n));
    EXPECT_EQ(std::vector<i64>({l, m, n}), std::vector<i64>({1, 2, 0}));
    EXPECT_FALSE(qx::fill_lmn(36, l, m, n));
    // every component, s to g, in the program's Cartesian order
    const std::vector<std::pair<i64, std::vector<i64>>> edges{
        {1, {0, 0, 0}},  {2, {1, 0, 0}},  {3, {0, 1, 0}},  {4, {0, 0, 1}},  {5, {2, 0, 0}},  {6, {0, 2, 0}},
        {7, {0, 0, 2}},  {8, {1, 1, 0}},  {9, {1, 0, 1}},  {10, {0, 1, 1}}, {11, {3, 0, 0}}, {12, {0, 3, 0}},
        {13, {0, 0, 3}}, {14, {2, 1, 0}}, {15, {2, 0, 1}}, {16, {1, 2, 0}}, {17, {0, 2, 1}}, {18, {1, 0, 2}},
        {19, {0, 1, 2}}, {20, {1, 1, 1}}, {21, {4, 0, 0}}, {22, {0, 4, 0}}, {23, {0, 0, 4}}, {24, {3, 1, 0}},
        {25, {3, 0, 1}}, {26, {1, 3, 0}}, {27, {0, 3, 1}}, {28, {1, 0, 3}}, {29, {0, 1, 3}}, {30, {2, 2, 0}},
        {31, {2, 0, 2}}, {32, {0, 2, 2}}, {33, {2, 1, 1}}, {34, {1, 2, 1}}, {35, {1, 1, 2}}};
    for (const auto& [i, want] : edges) {
        ASSERT_TRUE(qx::fill_lmn(i, l, m, n)) << i;
        EXPECT_EQ(std::vector<i64>({l, m, n}), want) << i;
    }
    // The powers 5 + 4 + 2 = 11 are one above the limit of 10, so this is the nearest total that
    // must stop. fatal_output gives the message first, and the text has to match to the letter.
    const auto [what, out] = qxtest::fatal_output([&] { qx::gausspot_f(A, alpha, 5, 4, 2, 3, R, once); });
    EXPECT_EQ(what, "gausspot_f: Cartesian powers 5 4 2 outside the supported range (total at most 10)");
    EXPECT_FALSE(qx::fill_lmn(0, l, m, n));
}

// The product form: exp(-X) times the potential of the shifted polynomial about X0 with the product
// Gaussian; a = P - X0 = 0 and X = 0 is the single Gaussian again.
TEST(GaussPotential, TableOperationsGiveTheSameSum) {
    // L is the total power and gives L + 1 = 4 roots of unity: 1, i, -1, -i. Since i and -i give
    // conjugate terms, only the roots 0 to h = 2 are tabulated; the array sizes below follow from
    // these two numbers.
    const i64 L = 3, h = 2;
    std::vector<qx::cplx> omega(L + 1), B(h + 1), M((L + 1) * (h + 1) * 3), work((L + 1) * (h + 1));
    qx::tab_cexp_km(L, omega.data());
    for (i64 k = 0; k <= L; ++k) {
        EXPECT_NEAR(std::abs(omega[std::size_t(k)] - std::polar(1.0, 2 * pi * double(k) / 4.0)), 0.0, 1e-15);
    }
    const double d[3] = {R[0] - A[0], R[1] - A[1], R[2] - A[2]};
    const double zero[3] = {0, 0, 0};
    double Fv[4];
    // The value 0.3 is the X of the product form. It is handed to this call alone, so the factor
    // exp(-0.3) expected below can reach the sum only through the table B.
    qx::tab_geni_00_k(L, alpha, 0.3, d[0] * d[0] + d[1] * d[1] + d[2] * d[2], omega.data(), B.data(), Fv);
    qx::tab_fkj_d0(L, alpha, zero, d, omega.data(), M.data(), L, h, work.data());
    // x y z: B_w M_x(1) M_y(1) M_z(1) summed with weights 1, 2, 1
    double v = 0;
    for (i64 w = 0; w <= h; ++w) {
        // The tables are stored with the power running fastest, then the root, then the direction:
        // element k + (L + 1) * (w + (h + 1) * dir). The leading 1 picks the first power in each
        // direction, as x y z needs.
        const auto at = [&](i64 dir) { return M[std::size_t(1 + (L + 1) * (w + (h + 1) * dir))]; };
        // Root 1 is counted twice to stand for its conjugate partner, root 3, of which it shares
        // the real part. Roots 0 and 2 are the real numbers 1 and -1 and count once.
        v += (w == 1 ? 2.0 : 1.0) * std::real(B[std::size_t(w)] * at(0) * at(1) * at(2));
    }
    EXPECT_NEAR(v, std::exp(-0.3) * 2.0 * pi / alpha * d[0] * d[1] * d[2] * F[0][3], 1e-12 * std::abs(v));
    std::vector<qx::cplx> B2(h + 1);
    qx::f_k(L, F[0], omega.data(), B2.data());
    // The first root is 1, so its entry is the plain mean of the four Boys values. No exp(-X) and
    // no 2 pi / alpha appear here, unlike in the sum checked above.
    EXPECT_NEAR(std::abs(B2[0] - (F[0][0] + F[0][1] + F[0][2] + F[0][3]) / 4.0), 0.0, 1e-15);

    // a polynomial about another point X0: (x - X0_x) = (x - P_x) + a_x gives d_x F1 + a_x F0 (L = 1, the
    // roots 1 and -1 each with weight 1)
    std::vector<qx::cplx> om1(2), B1(2), M1(2 * 2 * 3), w1(2 * 2);
    // With L = 1 there are two roots, both real, so none stands for a conjugate partner and both
    // are summed with weight 1.
    qx::tab_cexp_km(1, om1.data());
    const double shift[3] = {0.4, -0.3, 0.2};
    double F1[2];
    qx::tab_geni_00_k(1, alpha, 0.3, d[0] * d[0] + d[1] * d[1] + d[2] * d[2], om1.data(), B1.data(), F1);
    qx::tab_fkj_d0(1, alpha, shift, d, om1.data(), M1.data(), 1, 1, w1.data());
    for (i64 dir = 0; dir < 3; ++dir) {
        double v1 = 0;
        for (i64 w = 0; w <= 1; ++w) {
            const auto at = [&](i64 k, i64 e) { return M1[std::size_t(k + 2 * (w + 2 * e))]; };
            // The first power is taken in the direction under test and the zeroth in the other
            // two, so each pass checks one component of the shift separately. For dir = 0 the
            // expected value is built from d_x F1 + 0.4 F0.
            v1 += std::real(B1[std::size_t(w)] * at(dir == 0 ? 1 : 0, 0) * at(dir == 1 ? 1 : 0, 1) *
                            at(dir == 2 ? 1 : 0, 2));
        }
        EXPECT_NEAR(v1, std::exp(-0.3) * 2.0 * pi / alpha * (d[dir] * F1[1] + shift[dir] * F1[0]),
                    1e-12 * std::abs(v1))
            << dir;
    }
}

// ---- the expansion file

qx::structure two_atoms() {
    // The second atom sits exactly at A. That lets the expansion terms placed on atom 2 with
    // exponent 0.8 be compared with the same closed forms and Boys values as the single Gaussians
    // above.
    qx::structure s;
    s.natoms = 2;
    s.xyz = {0.0, 0.0, 0.0, 0.1, -0.2, 0.3};
    s.charge = {1.0, 1.0};
    return s;
}

TEST(XcPotential, ExpansionFile) {
    scratch_dir d;
    const qx::structure mol = two_atoms();
    qx::xc_functional f;
    // The functional number is set by hand, without a keyword. With this number get_xcpot takes
    // the potential from the expansion file, and the input needs neither a basis view nor density
    // matrices.
    f.par.nfun = 60;
    qx::xc_batch_input in;
    in.mol = &mol;
    in.nspin = 2;
    // The result holds two values per point, six for the three points of R. The 9.0 shows whether
    // get_xcpot really writes every one of them.
    std::vector<double> res(6, 9.0);
    // one s and one p term on atom 2 (combined index 2: x), coefficient times factor 0.5 x 2 and 1 x -1
    d.write("oepcVxb.dat", " 2\n 1 0.5 2 1 0.8 2.0\n 2 1.0 2 2 0.8 -1.0\n");
    // The spin case 2 selects oepcVxb.dat; further down, case 0 reads oepcVx.dat and case 1
    // oepcVxa.dat. The batch number 1 asks for the banner and for the listing of terms.
    auto [out, what] = run_in(d.path(), [&] { qx::get_xcpot(f, in, R, 2, res, 1, std::cout); });
    EXPECT_EQ(what, "(no stop)");
    EXPECT_EQ(out, " Computing Beta Exchange-correlation Potential\n\n 2\n"
                   "    1    1    0    0    0        0.50000        0.80000        2.00000        0.10000"
                   "       -0.20000        0.30000\n"
                   "    2    2    1    0    0        1.00000        0.80000       -1.00000        0.10000"
                   "       -0.20000        0.30000\n");
    for (int p = 0; p < 2; ++p) {
        const double dx = R[3 * p] - A[0], dy = R[3 * p + 1] - A[1], dz = R[3 * p + 2] - A[2];
        const double dd = std::sqrt(dx * dx + dy * dy + dz * dz);
        const double s = std::pow(pi / alpha, 1.5) * std::erf(std::sqrt(alpha) * dd) / dd;
        const double px = 2.0 * pi / alpha * dx * F[p][1];
        // Coefficient times factor is 0.5 * 2.0 = 1 for the s term and 1.0 * -1.0 = -1 for the x
        // term, which leaves s - px. The tolerance is scaled by s, the term that cannot vanish, as
        // the difference might be small.
        EXPECT_NEAR(res[2 * p], s - px, 1e-12 * std::abs(s));
        EXPECT_EQ(res[2 * p + 1], 0.0);
    }
    // n = 0: the count alone, rows zero; a later batch prints no banner
    d.write("oepcVx.dat", "0\n");
    // res still holds the values of the call before, so the zeros expected below show that
    // get_xcpot replaces its rows, where gausspot_f adds to them.
    std::tie(out, what) = run_in(d.path(), [&] { qx::get_xcpot(f, in, R, 0, res, 2, std::cout); });
    EXPECT_EQ(out, " 0\n");
    for (double x : res) {
        EXPECT_EQ(x, 0.0);
    }
    // missing, short and unreadable files stop naming the file
    for (const auto& [text, message] : std::vector<std::pair<std::string, std::string>>{
             {"", "$pointval xc: cannot open the expansion file oepcVxa.dat"},
             {" 2\n 1 0.5 2 1 0.8 2.0\n",
              "$pointval xc: term 2 missing or unreadable in the expansion file oepcVxa.dat"},
             {" x\n", "$pointval xc: no readable number of terms in the expansion file oepcVxa.dat"},
             {" 1\n 1 0.5 3 1 0.8 2.0\n", "$pointval xc: term 1 with an atom or component index out of range "
                                          "in the expansion file oepcVxa.dat"},
             // numbers no term can hold stop where they stand, not as NaN in the plot
             {" -1\n", "the expansion file oepcVxa.dat, line \"-1\": number of terms \"-1\" is outside "
                      "0 <= number of terms"},
             {" 1\n 1 nan 2 1 0.8 2.0\n", "the expansion file oepcVxa.dat, line \"1 nan 2 1 0.8 2.0\": "
                                          "coefficient \"nan\" is not a finite number"},
             {" 1\n 1 0.5 2 1 0.8 1e999\n", "the expansion file oepcVxa.dat, line \"1 0.5 2 1 0.8 1e999\": "
                                            "factor \"1e999\" is not a finite number"},
             {" 1\n 1 0.5 2 1 0.0 2.0\n", "the expansion file oepcVxa.dat, line \"1 0.5 2 1 0.0 2.0\": "
                                          "exponent \"0.0\" is outside 0 < exponent"}}) {
        // An empty text stands for a file that does not exist. The file of the round before has to
        // go first, otherwise such a row would read old contents wherever it stood in the table.
        std::filesystem::remove(d.path() / "oepcVxa.dat");
        if (!text.empty()) {
            d.write("oepcVxa.dat", text);
        }
        std::tie(out, what) = run_in(d.path(), [&] { qx::get_xcpot(f, in, R, 1, res, 2, std::cout); });
        EXPECT_EQ(what, message);
    }
}

// ---- the set-up scan

TEST(XcPotential, SetupReadsTheFunctionalLine) {
    scratch_dir d;
    struct row {
        std::string control;
        i64 nfun;
        std::string stop;
    };
    // The last functional line before $end wins, also across two $dft groups (-4 for pwlda, 7 for
    // b-p), and text after $end is not looked at. A commented line, a keyword followed by a #
    // remark and an absent group all give 0. In the two rows that stop, the number has already
    // been stored: 2 and 50.
    const std::vector<row> rows = {
        {"$title\n$dft\n   functional b-lyp\n   gridsize m3\n$end\n", 2, "(no stop)"},
        {"$dft\n   functional pbe # the usual one\n$end\n", 0, "(no stop)"},
        {"$dft\n#  functional pbe\n$end\n", 0, "(no stop)"},
        {"$dft\n   functional b-lyp\n   functional pwlda\n$end\n", -4, "(no stop)"},
        {"$dft\n   functional pwlda\n$dft\n functional b-p\n$end\n", 7, "(no stop)"},
        {"$dft\n   functional pwlda\n$end\n$dft\n   functional b-lyp\n", -4, "(no stop)"},
        {"$scfconv 7\n$end\n", 0, "(no stop)"},
        {"$dft\n   functional b-lyp\n", 2,
         "$pointval xc: the control file control ends before its $end line"},
        {"$dft\n   functional lhf\n$end\n", 50,
         "$pointval xc: the localized Hartree-Fock potential (functional lhf) is not available in this "
         "build"},
    };
    for (const auto& r : rows) {
        d.write("control", r.control);
        qx::xc_functional f;
        // The preset 99 is no expected result, so a 0 in the table means that the set-up itself
        // reset the number.
        f.par.nfun = 99;
        i64 unit = qx::file_utils::getunit("control");
        const auto [out, what] = run_in(d.path(), [&] { qx::setup_xcpot(unit, "control", f, std::cout); });
        // run_in comes back after a stop as well, so the unit is released on both ways and the
        // next round can ask for it again.
        qx::file_utils::releaseunit(unit);
        EXPECT_EQ(what, r.stop) << r.control;
        EXPECT_EQ(f.par.nfun, r.nfun) << r.control;
        // The warning must appear exactly when the number ends as 0. The comparison of two truth
        // values checks both directions at once: present for 0, absent for any other number.
        EXPECT_EQ(out.find("WARNING: no functional line in $dft") != std::string::npos, r.nfun == 0) << out;
    }
    // meta-GGA functionals and local hybrids: neither path forms their potential, both rows stay zero
    for (const auto& [control, nfun, kind] : std::vector<std::tuple<std::string, i64, std::string>>{
             {"$dft\n   functional tpss\n$end\n", 5, "meta-GGA"},
             {"$dft\n   functional scan\n$end\n", 35, "meta-GGA"},
             {"$dft\n   functional lh07t-svwn\n$end\n", 210, "local hybrid"}}) {
        d.write("control", control);
        qx::xc_functional f;
        i64 unit = qx::file_utils::getunit("control");
        const auto [out, what] = run_in(d.path(), [&] { qx::setup_xcpot(unit, "control", f, std::cout); });
        qx::file_utils::releaseunit(unit);
        EXPECT_EQ(what, "(no stop)") << control;
        EXPECT_EQ(f.par.nfun, nfun) << control;
        EXPECT_NE(out.find(" WARNING: the potential of a " + kind +
                           " functional is not formed: the "
                           "exchange-correlation potential is plotted as zero\n"),
                  std::string::npos)
            << out;
        const qx::structure mol = two_atoms();
        qx::xc_batch_input in;
        // Neither a basis view nor density matrices are set. The zero rows must therefore come out
        // before the density is evaluated, and batch number 2 keeps the output empty.
        in.mol = &mol;
        in.nspin = 1;
        std::vector<double> res(6, 9.0);
        const auto [bout, bwhat] = run_in(d.path(), [&] { qx::get_xcpot(f, in, R, 0, res, 2, std::cout); });
        EXPECT_EQ(bwhat, "(no stop)") << control;
        EXPECT_EQ(bout, "") << control;
        EXPECT_EQ(res, std::vector<double>(6, 0.0)) << control;
    }
    // Five occupations per spin, split 3 + 2 by nmopi. The limit is 1e-6 itself, not counted,
    // while 1.1e-6 is. Spin 1 gives 2 (2.0 and 1.1e-6) and 1, spin 2 gives 1 and 1 (the 0.5), in
    // the order spin by spin, symmetry by symmetry.
    const std::vector<double> occ = {2.0, 1.0e-6, 1.1e-6, 0.0, 1.0, /* spin 2 */ 1.0, 0.0, 0.0, 0.5, 1.0e-6};
    const std::vector<i64> nmopi = {3, 2};
    EXPECT_EQ(qx::count_occupied(occ, nmopi, 2), std::vector<i64>({2, 1, 1, 1}));
}

// ---- derivative check

TEST(XcPotential, DerivativeCheckWarnsBothWays) {
    struct row {
        double rho_plus, rho_minus, g_plus, g_minus;
        bool grad_warn, hess_warn;
    };
    // centre: rho 1, half gradient 0.25 (derivative 0.5), second derivative 2.0
    const double h = 1e-6;
    const std::vector<row> rows = {
        {1.0 + 0.5 * h, 1.0 - 0.5 * h, 0.25 + h, 0.25 - h, false, false},               // exact
        {1.0 + 0.4 * h, 1.0 - 0.4 * h, 0.25 + 0.9 * h, 0.25 - 0.9 * h, true, true},     // short of it
        {1.0 + 0.6 * h, 1.0 - 0.6 * h, 0.25 + 1.1 * h, 0.25 - 1.1 * h, true, true},     // above it
        {1.0 + 0.50000001 * h, 1.0 - 0.50000001 * h, 0.25 + h, 0.25 - h, false, false}, // within 1e-4
    };
    for (const auto& r : rows) {
        // Entry 0 is the centre, 1 and 2 are the points one step up and down; the last two repeat
        // the centre value. The second row gives slopes 0.4 and 1.8 against 0.5 and 2.0, the third
        // 0.6 and 2.2, so a deviation of either sign has to warn.
        const double rho[5] = {1.0, r.rho_plus, r.rho_minus, 1.0, 1.0};
        const double g[5] = {0.25, r.g_plus, r.g_minus, 0.25, 0.25};
        std::ostringstream out;
        const auto c = qx::check_density_derivatives(rho, g, 2.0, out);
        EXPECT_EQ(out.str().find(" Warning: Inaccurate Numerical Density Gradient ") != std::string::npos,
                  r.grad_warn)
            << out.str();
        EXPECT_EQ(out.str().find(" Warning: Inaccurate Numerical Density Hessian  ") != std::string::npos,
                  r.hess_warn)
            << out.str();
        // The returned numbers are the analytic ones, twice the half gradient 0.25 and the second
        // derivative passed in. They stay the same in the rows whose numerical values are off.
        EXPECT_NEAR(c.a1, 0.5, 1e-15);
        EXPECT_NEAR(c.a2, 2.0, 1e-15);
    }
    // an analytic derivative of zero with a deviation above 1e-6 warns
    const double rho[5] = {1.0, 1.0 + 2e-12, 1.0 - 2e-12, 1.0, 1.0}, g[5] = {0.0, 0.0, 0.0, 0.0, 0.0};
    std::ostringstream out;
    // The numerical slope is 4e-12 / 2e-6 = 2e-6. A relative deviation from zero cannot be formed,
    // so here the absolute limit of 1e-6 decides.
    qx::check_density_derivatives(rho, g, 0.0, out);
    EXPECT_NE(out.str().find("Density Gradient"), std::string::npos);
}

// ---- the semi-local potential on a density of two s Gaussians

struct gaussian {
    std::array<double, 3> c;
    double a, n;
};
// Both the basis view and the closed-form density are built from these two, so a change here moves
// the tested and the expected side together.
const gaussian g1{{0.0, 0.0, 0.0}, 0.9, 1.0}, g2{{0.0, 0.0, 1.4}, 0.6, 0.7};

qx::basis_view two_s_view() {
    // The shell centres come from g1 and g2, not from the atoms of two_atoms, whose second atom
    // lies elsewhere. The density is thus fixed by the shells alone.
    std::vector<qx::shell> sh(2);
    sh[0].O = g1.c;
    sh[0].alpha = {g1.a};
    sh[0].contr = {g1.n};
    sh[1].O = g2.c;
    sh[1].alpha = {g2.a};
    sh[1].contr = {g2.n};
    return qx::make_basis_view(sh, {1, 2}, 2);
}

// value, gradient and Hessian (xx yy zz xy xz yz as a 3x3) of phi_1 phi_2 products for a packed matrix
dens3 density_at(const std::array<double, 3>& p, const double P[3]) {
    struct phi {
        double v;
        std::array<double, 3> g;
        std::array<std::array<double, 3>, 3> H;
    };
    const auto make = [&](const gaussian& q) {
        // Value, gradient and Hessian are formed in this order because each reuses f.v. The
        // prefactor n is used as it stands, without a normalisation of the Gaussian.
        phi f{};
        double r2 = 0;
        std::array<double, 3> x{};
        for (int k = 0; k < 3; ++k) {
            x[k] = p[k] - q.c[k];
            r2 += x[k] * x[k];
        }
        f.v = q.n * std::exp(-q.a * r2);
        for (int k = 0; k < 3; ++k) {
            f.g[k] = -2.0 * q.a * x[k] * f.v;
            for (int l = 0; l < 3; ++l) {
                f.H[k][l] = (4.0 * q.a * q.a * x[k] * x[l] - (k == l ? 2.0 * q.a : 0.0)) * f.v;
            }
        }
        return f;
    };
    const phi f[2] = {make(g1), make(g2)};
    dens3 d;
    // The packed order is 11, 21, 22. The mixed product is added once, so its entry already stands
    // for both 12 and 21: the matrix {0.8, 0.5, 0.6} means 0.8 phi_1^2 + 0.5 phi_1 phi_2 + 0.6
    // phi_2^2.
    const int pairs[3][2] = {{0, 0}, {1, 0}, {1, 1}};
    for (int q = 0; q < 3; ++q) {
        const phi& a = f[pairs[q][0]];
        const phi& b = f[pairs[q][1]];
        d.r += P[q] * a.v * b.v;
        for (int k = 0; k < 3; ++k) {
            d.g[k] += P[q] * (a.v * b.g[k] + b.v * a.g[k]);
            for (int l = 0; l < 3; ++l) {
                // The product rule for a second derivative. Both mixed gradient terms are needed
                // to keep the Hessian symmetric when a and b differ; for a = b the sum becomes 2
                // (a H + g g).
                d.H[k][l] += P[q] * (a.v * b.H[k][l] + b.v * a.H[k][l] + a.g[k] * b.g[l] + b.g[k] * a.g[l]);
            }
        }
    }
    return d;
}

// points at 0.3 to 4 bohr from the two centres
const std::vector<double> pts = {0.3, 0.0, 0.0, 0.0, 0.5, 0.4,  -0.6, 0.2, 1.9, 1.0, -1.0, 0.7,
                                 0.2, 0.1, 2.9, 2.0, 1.5, -1.2, 0.0,  0.0, 0.7, 3.1, 0.4,  2.2};

TEST(XcPotential, SemilocalPotentialAgainstLibxc) {
    const qx::basis_view view = two_s_view();
    const double P[3] = {0.8, 0.5, 0.6}, T[3] = {0.3, 0.1, -0.2}; // total and spin density matrices
    // The total matrix comes first and the spin matrix second, three packed elements each, which
    // is why ld is 3. Half the sum and half the difference are {0.55, 0.3, 0.2} and {0.25, 0.2,
    // 0.4}; all entries are positive, so both spin densities are positive everywhere.
    std::vector<double> dens = {P[0], P[1], P[2], T[0], T[1], T[2]};
    struct row {
        const char* name;
        std::vector<int> ids;
        double tol_vrho, tol_v;
    };
    // The ids are handed to libxc. In this table those of the LDA rows lie below 100 and those of
    // the GGA rows above, which the check of isgga below relies on. The wider 1e-6 is for the full
    // GGA potential, whose divergence part is a difference quotient.
    const std::vector<row> rows = {{"s-vwn_Gaussian", {1, 8}, 1e-9, 1e-9},
                                   {"pwlda", {1, 13}, 1e-9, 1e-9},
                                   {"b-lyp", {106, 131}, 1e-9, 1e-6},
                                   {"pbe", {101, 130}, 1e-9, 1e-6}};
    const qx::structure mol = two_atoms();
    for (const auto& r : rows) {
        qx::xc_functional f;
        std::string name = r.name;
        std::ostringstream desc;
        qx::funnam(name, f.par, false, desc);
        const bool gga = f.par.isgga;
        EXPECT_EQ(gga, r.ids[0] > 100) << r.name;
        // Both values of idens are compared with the same reference, so the choice must not change
        // the potential beyond the tolerances.
        for (i64 idens : {0, 1}) {
            for (i64 nspin : {1, 2}) {
                qx::xc_batch_input in;
                in.view = &view;
                in.mol = &mol;
                in.dens = dens;
                in.ld = 3;
                in.nspin = nspin;
                in.idens = idens;
                // One density matrix allows only the closed-shell case 0; two matrices are run for
                // alpha (1) and beta (2).
                for (i64 sc : nspin == 1 ? std::vector<i64>{0} : std::vector<i64>{1, 2}) {
                    std::vector<double> res(pts.size() / 3 * 2, 7.0);
                    std::ostringstream out;
                    qx::get_xcpot(f, in, pts, sc, res, 1, out);
                    // The derivative check writes its complaints to the same stream, so this also
                    // demands that the density gradient and Hessian agree with their difference
                    // quotients.
                    EXPECT_EQ(out.str().find("Warning"), std::string::npos) << out.str();
                    for (std::size_t i = 0; i < pts.size() / 3; ++i) {
                        const std::array<double, 3> p = {pts[3 * i], pts[3 * i + 1], pts[3 * i + 2]};
                        const dens3 tot = density_at(p, P), sp = density_at(p, T);
                        dens3 a, b;
                        // The factor 0 removes the spin density from the reference, since a run
                        // with nspin = 1 does not use the second matrix although dens still holds
                        // it.
                        split(tot, sp, nspin == 1 ? 0.0 : 1.0, a, b);
                        // Points with almost no density are left out, as a relative tolerance says
                        // little there.
                        if (tot.r < 1e-6) {
                            continue;
                        }
                        const ref_potential ref = libxc_potential(r.ids, a, b);
                        // The reference keeps alpha at 0 and beta at 1; the closed-shell case
                        // reads 0, where both are equal.
                        const int s = sc == 2 ? 1 : 0;
                        const std::string at = std::string(r.name) + " spin case " + std::to_string(sc) +
                                               " idens " + std::to_string(idens) + " point " +
                                               std::to_string(i);
                        EXPECT_NEAR(res[2 * i], ref.vrho[s], r.tol_vrho * std::abs(ref.vrho[s])) << at;
                        if (gga) {
                            // The first value of a point is the derivative by the density and the
                            // second the gradient part; only their sum is the potential. For an
                            // LDA functional the second must be exactly zero.
                            EXPECT_NEAR(res[2 * i] + res[2 * i + 1], ref.v[s], r.tol_v * std::abs(ref.v[s]))
                                << at;
                        } else {
                            EXPECT_EQ(res[2 * i + 1], 0.0) << at;
                        }
                    }
                }
            }
        }
    }
}

// The functional of a catalogue keyword.
qx::xc_functional named(const std::string& keyword) {
    qx::xc_functional f;
    std::string name = keyword;
    std::ostringstream desc;
    qx::funnam(name, f.par, false, desc);
    return f;
}

// The two-Gaussian density of both spin sets as a batch input.
struct two_gaussians {
    // The order of the members matters: in is initialised from view, mol and dens and has to
    // follow them. It points to view and mol of this very object, so a copy of the struct would
    // still refer to the first one.
    qx::basis_view view = two_s_view();
    qx::structure mol = two_atoms();
    std::vector<double> dens = {0.8, 0.5, 0.6, 0.3, 0.1, -0.2};
    qx::xc_batch_input in{&view, &mol, dens, 3, 2, 0};
};

// Banners on the first batch only, one per spin case.
TEST(XcPotential, BannersOnTheFirstBatch) {
    const two_gaussians g;
    const qx::xc_functional f = named("pwlda");
    const qx::xc_batch_input& in = g.in;
    std::vector<double> res(4);
    const std::vector<double> two(pts.begin(), pts.begin() + 6);
    std::ostringstream out;
    // The sixth argument is the batch number. Batch 1 is run for both spin cases before batch 2,
    // so a banner tied to the first call alone, not to each spin case, would fail.
    qx::get_xcpot(f, in, two, 1, res, 1, out);
    qx::get_xcpot(f, in, two, 2, res, 1, out);
    qx::get_xcpot(f, in, two, 1, res, 2, out);
    qx::get_xcpot(f, in, two, 2, res, 2, out);
    EXPECT_EQ(out.str(), " Computing Alpha Exchange-correlation Potential\n\n"
                         " Computing Beta Exchange-correlation Potential\n\n");
}

// NUMGRAD: the same terms as the batch path, with the weight; six debug lines per call at print level 1,
// none for spin case 2 or print level 0.
TEST(XcPotential, NumgradDebugLines) {
    scratch_dir d;
    const two_gaussians g;
    const qx::xc_functional f = named("b-lyp");
    const qx::xc_batch_input& in = g.in;
    const double p[3] = {0.0, 0.5, 0.4};
    std::vector<double> res(2);
    std::ostringstream out;
    // Batch number 2 keeps the banner away. This call gives the unweighted values that numgrad
    // must reproduce after scaling by its weight of 0.5.
    qx::get_xcpot(f, in, std::vector<double>(p, p + 3), 1, res, 2, out);
    double r1[2], r2[2];
    run_in(d.path(), [&] {
        // The scratch directory is needed because numgrad writes its debug file into the current
        // one. r1 is never initialised and is filled twice, so numgrad has to assign its result,
        // not add to it.
        qx::numgrad(f, in, p, 1, 0.5, r1, 1, std::cout);
        qx::numgrad(f, in, p, 1, 0.5, r1, 1, std::cout);
        qx::numgrad(f, in, p, 2, 1.0, r2, 1, std::cout);
        qx::numgrad(f, in, p, 0, 1.0, r2, 0, std::cout);
    });
    EXPECT_NEAR(r1[0], 0.5 * res[0], 1e-12 * std::abs(res[0]));
    EXPECT_NEAR(r1[1], 0.5 * res[1], 1e-6 * std::abs(res[1]));
    const std::string lines = d.read("numgrad.9001");
    // Two calls with six lines each make 12, so the second call appends to the file and does not
    // replace it.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 12);
    EXPECT_EQ(lines.substr(0, 20), "GRAD d   1 NUM-ANAL ");
    EXPECT_NE(lines.find("SECO d   3 NUM-ANAL "), std::string::npos);
    EXPECT_FALSE(fs::exists(d.path() / "numgrad.9002"));
    EXPECT_FALSE(fs::exists(d.path() / "numgrad.9000"));
}

} // namespace

namespace {

// A closed-shell density given as two spin sets (spin density zero): alpha and beta potentials both equal
// the closed-shell one.
TEST(XcPotential, ZeroSpinDensityGivesTheClosedShellPotential) {
    two_gaussians g;
    g.dens = {0.8, 0.5, 0.6, 0.0, 0.0, 0.0};
    // The input is set again after dens has changed, so that it surely refers to the new matrices
    // with the zero spin part.
    g.in.dens = g.dens;
    for (const char* name : {"pwlda", "pbe"}) {
        const qx::xc_functional f = named(name);
        const std::size_t n = pts.size() / 3;
        std::vector<double> r0(2 * n), r1(2 * n), r2(2 * n);
        std::ostringstream out;
        qx::xc_batch_input closed = g.in;
        closed.nspin = 1;
        qx::get_xcpot(f, closed, pts, 0, r0, 2, out);
        qx::get_xcpot(f, g.in, pts, 1, r1, 2, out);
        qx::get_xcpot(f, g.in, pts, 2, r2, 2, out);
        // relative to the point's potential: the divergence is a difference quotient of kernel outputs
        for (std::size_t k = 0; k < 2 * n; ++k) {
            // Clearing and setting the lowest bit of k gives the two values of one point: for k =
            // 4 or 5 these are 4 and 5. The scale is thus their joint size, and a small gradient
            // part is not held to its own size.
            const double scale = std::abs(r0[k & ~std::size_t(1)]) + std::abs(r0[k | 1]);
            EXPECT_NEAR(r1[k], r0[k], 1e-9 * scale) << name << " " << k;
            EXPECT_NEAR(r2[k], r0[k], 1e-9 * scale) << name << " " << k;
        }
    }
}

// The alpha and beta potentials need the spin-density matrix; a number the dispatchers lack stops in the
// dispatcher with its own line; a gradient-corrected request without points does nothing.
TEST(XcPotential, RefusalsAndEmptyBatches) {
    two_gaussians g;
    qx::xc_batch_input closed = g.in;
    closed.nspin = 1;
    const std::vector<double> two(pts.begin(), pts.begin() + 6);
    std::vector<double> res(4, 7.0);
    std::ostringstream out;
    for (const char* name : {"pwlda", "pbe"}) {
        const qx::xc_functional f = named(name);
        // The refusal is asked of an LDA and a GGA functional, since both ways through get_xcpot
        // must come to the same message.
        EXPECT_EQ(qxtest::fatal_text([&] { qx::get_xcpot(f, closed, two, 1, res, 2, out); }),
                  "$pointval xc: the alpha and beta potentials need two density matrices")
            << name;
    }
    const struct {
        const char* keyword;
        i64 spin_case;
        const char* line;
    } bad[] = {{"pwlda", 0, " Invalid value of nfun ( 77 ) in <lda_r1>!\n"},
               {"pwlda", 1, " Invalid value of nfun ( 77 ) in <lda_u1>!\n"},
               {"pbe", 0, " Invalid value of nfun ( 77 ) in <gga_r1>!\n"},
               {"pbe", 2, " Invalid value of nfun ( 77 ) in <gga_u1>!\n"}};
    for (const auto& b : bad) {
        qx::xc_functional f = named(b.keyword);
        // The keyword first sets the kind of functional, LDA or GGA, and only then is the number
        // replaced. The request thus reaches the dispatcher of that kind with a number it does not
        // know: the r1 one for spin case 0, the u1 one for cases 1 and 2.
        f.par.nfun = 77;
        const auto [stop, printed] =
            qxtest::fatal_output([&] { qx::get_xcpot(f, g.in, two, b.spin_case, res, 2, out); });
        // The stop message is the same for all rows; the dispatcher and the number are named only
        // in the printed text.
        EXPECT_EQ(stop, " abnormal termination") << b.line;
        EXPECT_NE(printed.find(b.line), std::string::npos) << printed;
    }
    const qx::xc_functional pbe = named("pbe");
    std::vector<double> none;
    qx::get_xcpot(pbe, g.in, std::vector<double>{}, 1, none, 2, out);
    EXPECT_TRUE(none.empty());
}

} // namespace

namespace {

// Higher powers, up to the total of 10 the work tables hold: moving the centre differentiates the
// polynomial, d/dA_x [(x - A_x)^l g] = -l (x - A_x)^(l-1) g + 2 alpha (x - A_x)^(l+1) g, so
// V(l+1) = (dV(l)/dA_x + l V(l-1)) / (2 alpha); the derivative is taken by a five-point difference.
TEST(GaussPotential, HigherPowersFollowTheCentreDerivative) {
    struct row {
        std::array<i64, 3> e;
        int dir;
    };
    // Raising the power in the given direction brings {4, 3, 2}, {5, 2, 2} and {2, 2, 5} to a
    // total of 10, the highest allowed. The other rows end lower, at 1, 4, 7 and 9.
    const std::vector<row> rows = {{{0, 0, 0}, 0}, {{2, 1, 0}, 1}, {{3, 2, 1}, 0}, {{0, 4, 4}, 2},
                                   {{2, 3, 3}, 0}, {{4, 3, 2}, 0}, {{5, 2, 2}, 1}, {{2, 2, 5}, 2}};
    const double h = 1e-3;
    for (const auto& r : rows) {
        const auto V = [&](std::array<i64, 3> e, double shift, std::vector<double>& v) {
            double C[3] = {A[0], A[1], A[2]};
            C[r.dir] += shift;
            // The vector is cleared because gausspot_f adds. For a negative power it simply stays
            // zero, which is right for l = 0, where the term l V(l-1) drops out.
            std::fill(v.begin(), v.end(), 0.0);
            if (e[std::size_t(r.dir)] >= 0) {
                qx::gausspot_f(C, alpha, e[0], e[1], e[2], 3, R, v);
            }
        };
        std::array<i64, 3> up = r.e, down = r.e;
        ++up[std::size_t(r.dir)];
        --down[std::size_t(r.dir)];
        std::vector<double> vp1(3), vm1(3), vp2(3), vm2(3), vdown(3), want(3);
        V(r.e, h, vp1);
        V(r.e, -h, vm1);
        V(r.e, 2 * h, vp2);
        V(r.e, -2 * h, vm2);
        V(down, 0.0, vdown);
        V(up, 0.0, want);
        const double l = double(r.e[std::size_t(r.dir)]);
        for (std::size_t p = 0; p < 3; ++p) {
            // The points at 2 h cancel the error of order h^2 and leave one of order h^4, about
            // 1e-12 for h = 1e-3, far below the tolerance of 1e-8.
            const double dv = (8.0 * (vp1[p] - vm1[p]) - (vp2[p] - vm2[p])) / (12.0 * h);
            const double got = (dv + l * vdown[p]) / (2.0 * alpha);
            // The scale includes l V(l-1), as the two terms of the sum may nearly cancel. The
            // added 1e-3 keeps the tolerance above zero at the third point, the centre itself,
            // where odd powers give zero by symmetry.
            EXPECT_NEAR(want[p], got, 1e-8 * (std::abs(want[p]) + std::abs(l * vdown[p]) + 1e-3))
                << r.e[0] << r.e[1] << r.e[2] << " direction " << r.dir << " point " << p;
        }
    }
}

} // namespace

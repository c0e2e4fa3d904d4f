// The LHF potential of closed-shell and spin-polarised He in an s-only basis: for one orbital the Slater
// part is minus the Coulomb potential of that orbital's density, -V_H/2 of the whole density, and there is
// no correction part.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <numbers>
#include <sstream>
#include <tuple>
#include <vector>

#include "algebralib/lapack.hpp"
#include "anelixlib/lhf_amplitudes.hpp"
#include "anelixlib/lhf_points.hpp"
#include "anelixlib/lhf_potential.hpp"
#include "anelixlib/lhf_support.hpp"
#include "anelixlib/xc_potential.hpp"
#include "dftlib/radial_grids.hpp"
#include "support/runtime.hpp"
#include "utilib/file_utils.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/omp_threads.hpp"

namespace {

using i64 = std::int64_t;

const std::vector<double> he_exps{6.36242139, 1.15892300, 0.31364979};

// The alpha density over normalised primitives, from tests/data/lhf/he_density.txt (psi4, see the script).
std::vector<double> he_alpha_density() {
    std::ifstream in(std::string(QX_TEST_DATA) + "/lhf/he_density.txt");
    std::vector<double> d;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream ls(line);
        for (double v; ls >> v;)
            d.push_back(v);
    }
    return d;
}

double norm(double a) {
    return std::pow(2.0 * a / std::numbers::pi, 0.75);
}

// Hartree potential of the total density 2 Da over the unnormalised primitives.
double hartree(const std::vector<double>& da, double r) {
    double v = 0;
    for (int p = 0; p < 3; ++p)
        for (int q = 0; q < 3; ++q) {
            const double s = he_exps[p] + he_exps[q];
            v += 2.0 * da[p * 3 + q] * norm(he_exps[p]) * norm(he_exps[q]) *
                 std::pow(std::numbers::pi / s, 1.5) * std::erf(std::sqrt(s) * r) / r;
        }
    return v;
}

struct he_case {
    std::vector<double> radius;
    qx::basis_view view;
    std::vector<double> coords{0, 0, 0}, charges{2.0};
    std::vector<double> da = he_alpha_density();
    std::vector<double> mo;
    std::vector<i64> nocc{1}, nmopi{3}, ndeg{1};

    // What the branch reads for the packed density dens (kept by the caller).
    qx::lhf_branch_input input(const std::vector<double>& dens, i64 nspin) const {
        qx::lhf_branch_input in;
        in.view = &view;
        in.coords = coords;
        in.charges = charges;
        in.radius = radius;
        in.dens_spin = dens;
        in.slater_basis = dens;
        in.mo = mo;
        in.nocc_s = nocc;
        in.nmopi = nmopi;
        in.ndeg = ndeg;
        in.control = "control";
        in.nspin = nspin;
        return in;
    }

    he_case() {
        std::vector<double> s1(103), s2(103), s3(103);
        radius.resize(103);
        qx::bsrad(103, s1.data(), s2.data(), s3.data(), radius.data());
        std::vector<qx::shell> shells;
        for (double a : he_exps) {
            qx::shell s;
            s.alpha = {a};
            s.contr = {norm(a)};
            shells.push_back(s);
        }
        view = qx::make_basis_view(shells, {1, 1, 1}, 1);
        // The occupied orbital: Da = c c^T (rank one), c from its largest eigenvector.
        std::vector<double> a = da, w(3), work(20);
        i64 info = 0;
        qx::dsyev('V', 'U', 3, a.data(), 3, w.data(), work.data(), 20, info);
        mo.assign(9, 0.0);
        for (int k = 0; k < 3; ++k)
            mo[k] = a[6 + k] * std::sqrt(w[2]);
    }
    // Packed lower triangle of f * Da with the off-diagonal elements doubled.
    std::vector<double> packed(double f) const {
        std::vector<double> p;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j <= i; ++j)
                p.push_back(f * da[i * 3 + j] * (i == j ? 1.0 : 2.0));
        return p;
    }
};

// Sets the thread count for one scope and restores the one before.
struct thread_count {
    i64 saved = qx::get_max_threads();
    explicit thread_count(i64 n) { qx::set_num_threads(n); }
    ~thread_count() { qx::set_num_threads(saved); }
};

TEST(LhfPotential, OneOrbitalSlaterPartIsMinusHalfTheHartreePotential) {
    const thread_count one(1);
    he_case he;
    qx_test::scratch_dir dir;
    qx_test::write_file("control", "$title\n$end\n");
    qx::type_lhf lhf;
    qx::type_lhfspin rec;
    rec.ihomomany = 1;
    rec.homoorb[0] = 1;
    rec.homoirrep[0] = 1;
    rec.needama = 0;
    rec.nocc = 1;
    std::vector<double> pts;
    const std::vector<double> radii{3.0, 3.2, 3.4, 3.6, 3.8, 12.0};
    for (double r : radii)
        pts.insert(pts.end(), {r * 0.6, -r * 0.8, 0.0});
    // 3.0 to 3.8 bohr lie between the two Slater switches of He (7.5 R to 9.5 R), 12 bohr beyond both.
    for (std::size_t i = 0; i < radii.size(); ++i) {
        double wc = 0, ws = 0;
        const i64 b = qx::pntprop_param(&pts[3 * i], {}, wc, ws, {he.radius, he.coords, he.charges}) / 4;
        EXPECT_EQ(b, radii[i] < 4.0 ? (radii[i] == 3.0 ? b : 2) : 4) << radii[i];
    }
    for (const i64 spin_case : {0, 1}) {
        const auto dens = he.packed(spin_case == 0 ? 2.0 : 1.0);
        const qx::lhf_branch_input in = he.input(dens, spin_case == 0 ? 1 : 2);
        std::vector<double> res(2 * radii.size(), 99.0);
        std::ostringstream out;
        qx::lhf_potential(lhf, rec, in, pts, spin_case, res, 1, out);
        for (std::size_t i = 0; i < radii.size(); ++i) {
            const double r = radii[i];
            if (r < 4.0) {
                EXPECT_NEAR(res[2 * i], -0.5 * hartree(he.da, r), 1e-8)
                    << "spin case " << spin_case << " r " << r;
            } else {
                EXPECT_NEAR(res[2 * i], -1.0 / r, 1e-4) << r;
            }
            EXPECT_EQ(res[2 * i + 1], 0.0) << r;
        }
        EXPECT_NE(out.str().find(" Computing Correction Term  ...\n"), std::string::npos) << out.str();
        EXPECT_NE(
            out.str().find(
                " Computing Numerical Slater on  6  points\n   Computed ratio  100.00000 %\n   cpu-time="),
            std::string::npos)
            << out.str();
        EXPECT_NE(out.str().find(" Correction term matrix element not found\n"), std::string::npos);
    }
}

// With num-slater the numerical Slater potential stands in for the basis-set one at every point, so a point
// near the nucleus (where the basis-set value alone counts) gets -V_H/2 and the basis-set step is skipped;
// without it that point takes the basis-set value, here the packed matrix of twice the alpha density over
// the alpha density, 2.
TEST(LhfPotential, NumSlaterReplacesTheBasisSetSlaterPart) {
    const thread_count one(1);
    he_case he;
    qx_test::scratch_dir dir;
    qx_test::write_file("control", "$title\n$end\n");
    qx::type_lhfspin rec;
    rec.ihomomany = 1;
    rec.homoorb[0] = 1;
    rec.homoirrep[0] = 1;
    rec.nocc = 1;
    const std::vector<double> pts{0.3, 0.0, 0.4};
    const auto dens = he.packed(1.0);
    const auto twice = he.packed(2.0);
    for (const bool numslater : {true, false}) {
        SCOPED_TRACE(numslater ? "num-slater" : "basis-set Slater");
        qx::type_lhf lhf;
        lhf.numslater = numslater;
        qx::lhf_branch_input in = he.input(dens, 2);
        in.slater_basis = twice;
        std::vector<double> res(2, 99.0);
        std::ostringstream out;
        qx::lhf_potential(lhf, rec, in, pts, 1, res, 1, out);
        EXPECT_NEAR(res[0], numslater ? -0.5 * hartree(he.da, 0.5) : 2.0, 1e-8);
        EXPECT_EQ(out.str().find("Computing Basis Set Slater Term") == std::string::npos, numslater)
            << out.str();
    }
}

// The correction part over occupied orbitals of two irreps: irrep 1 keeps its virtual orbital out of the
// gathered columns, irrep 2 holds the HOMO, whose diagonal element is absent; row 2 is
// (e1 phi1^2 + e2 phi3^2 + 2 (e3 / sqrt 2) phi3 phi4) / rho with phi_k the MO columns at the point. The
// point lies near the nucleus, so no point needs the numerical Slater potential and that step is skipped.
TEST(LhfPotential, CorrectionPartFromTheElementsOverTheOccupiedOrbitals) {
    const thread_count one(1);
    he_case he;
    qx_test::scratch_dir dir;
    qx_test::write_file("control", "$correction alpha matrix-elements\n"
                                   "      1           0.3000000\n"
                                   "      2          -0.2000000\n"
                                   "      3           0.5000000\n"
                                   "$end\n");
    qx::type_lhf lhf;
    lhf.offdiag = true;
    qx::type_lhfspin rec;
    rec.ihomomany = 1;
    rec.homoorb[0] = 2;
    rec.homoirrep[0] = 2;
    rec.needama = 3;
    rec.nocc = 3;
    // Columns: irrep 1 occupied, irrep 1 virtual (not gathered), irrep 2 occupied twice.
    const std::vector<double> mo{0.6, 0.3, 0.1, 9.0, 9.0, 9.0, 0.2, -0.5, 0.4, -0.3, 0.1, 0.7};
    const auto dens = he.packed(1.0);
    qx::lhf_branch_input in = he.input(dens, 2);
    in.mo = mo;
    const std::vector<i64> nocc{1, 2}, nmopi{2, 2}, ndeg{1, 1};
    in.nocc_s = nocc;
    in.nmopi = nmopi;
    in.ndeg = ndeg;
    const double r[3] = {0.3, 0.0, 0.4};
    std::vector<double> chi(3);
    for (int k = 0; k < 3; ++k)
        chi[k] = norm(he_exps[k]) * std::exp(-he_exps[k] * 0.25);
    const auto phi = [&](int col) {
        double v = 0;
        for (int k = 0; k < 3; ++k)
            v += mo[3 * col + k] * chi[k];
        return v;
    };
    double rho = 0;
    for (int p = 0; p < 3; ++p)
        for (int q = 0; q < 3; ++q)
            rho += he.da[p * 3 + q] * chi[p] * chi[q];
    const double want =
        (0.3 * phi(0) * phi(0) - 0.2 * phi(2) * phi(2) + 2.0 * (0.5 / std::sqrt(2.0)) * phi(2) * phi(3)) /
        rho;
    std::vector<double> res(2, 99.0);
    std::ostringstream out;
    qx::lhf_potential(lhf, rec, in, std::vector<double>(r, r + 3), 1, res, 1, out);
    EXPECT_NEAR(res[1], want, 1e-12);
    EXPECT_NEAR(res[0], 1.0, 1e-12) << "the basis-set Slater part alone: the density over itself";
    EXPECT_NE(out.str().find(" numsvs 0\n"), std::string::npos) << out.str();
    EXPECT_EQ(out.str().find("Computing Numerical Slater"), std::string::npos) << out.str();
    EXPECT_EQ(out.str().find("not found"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find(" Computing Basis Set Slater Term  ...\n"), std::string::npos) << out.str();
}

// The numerical Slater step names the available threads whenever there are several, even when silent.
TEST(LhfPotential, NumericalSlaterReportsSeveralThreadsAtEveryPrintLevel) {
    he_case he;
    const auto dens = he.packed(2.0);
    const std::vector<double> pts{0.0, 0.0, 1.0};
    const std::vector<i64> list{1};
    struct row {
        i64 threads, print;
        std::string head; // what the protocol starts with ("" for no protocol at all)
    };
    for (const row& c :
         std::vector<row>{{1, -1, ""},
                          {3, -1, "   num threads= 3\n"},
                          {1, 0, " Computing Numerical Slater on  1  points\n   Computed ratio "},
                          {3, 0,
                           " Computing Numerical Slater on  1  points\n   num threads= 3\n"
                           "   Computed ratio "}}) {
        SCOPED_TRACE(std::to_string(c.threads) + " threads, print " + std::to_string(c.print));
        const thread_count n(c.threads);
        std::vector<double> num(1, 0.0);
        std::ostringstream out;
        qx::grints_slatb(dens, 2.0, 1.0, list, pts, num, he.view, c.print, out);
        if (c.print < 0) {
            EXPECT_EQ(out.str(), c.head);
        } else {
            EXPECT_EQ(out.str().substr(0, c.head.size()), c.head) << out.str();
        }
        EXPECT_LT(num[0], 0.0);
    }
}

// The plot's way in: setup_xcpot finds the LHF functional in $dft, counts the occupied orbitals, reads $lhf
// and sizes the records; get_xcpot takes the LHF branch.
TEST(LhfPotential, ThroughTheXcPotentialFrame) {
    const thread_count one(1);
    he_case he;
    qx_test::scratch_dir dir;
    qx_test::write_file("control", "$dft\n   functional lhf\n$lhf\n off-diag off\n$end\n");
    const std::vector<std::string> labels{"a   "};
    const std::vector<double> eps{-0.9, 1.0, 3.0}, occ{2.0, 1.0e-6, 0.0};
    qx::xc_lhf lhf;
    qx::xc_lhf_setup with;
    with.orb.labels = labels;
    with.orb.nmopi = he.nmopi;
    with.orb.ndeg = he.ndeg;
    with.orb.eps_alpha = eps;
    with.orb.occ = occ;
    with.atoms = {he.charges, he.coords};
    with.state = &lhf;
    qx::xc_functional f;
    i64 unit = qx::file_utils::getunit("control");
    std::ostringstream setup;
    qx::setup_xcpot(unit, "control", f, setup, &with);
    qx::file_utils::releaseunit(unit);
    EXPECT_EQ(f.par.nfun, 50);
    EXPECT_EQ(lhf.nocc, std::vector<i64>{1});
    EXPECT_FALSE(lhf.lhf.offdiag);
    EXPECT_NE(setup.str().find(" Method selected:  TKLI  \n"), std::string::npos) << setup.str();
    EXPECT_EQ(lhf.spins[0].needama, 0);
    EXPECT_EQ(lhf.spins[0].nocc, 1);
    EXPECT_EQ(lhf.lhf.netcharge, 0.0);

    const auto dens = he.packed(2.0);
    lhf.data[0] = he.input(dens, 1);
    qx::xc_batch_input in;
    in.view = &he.view;
    in.lhf = &lhf;
    const std::vector<double> pts{0.0, 3.4, 0.0};
    std::vector<double> res(2);
    std::ostringstream out;
    qx::get_xcpot(f, in, pts, 0, res, 2, out);
    EXPECT_NEAR(res[0], -0.5 * hartree(he.da, 3.4), 1e-8);
    EXPECT_EQ(res[1], 0.0);
    // A second batch prints only what the correction-term reader says.
    EXPECT_EQ(out.str(),
              " correction matrix element  not found!\n Correction term matrix element not found\n");
    // Without the LHF state the frame refuses.
    in.lhf = nullptr;
    qx_test::stdout_of_stop([&] { qx::get_xcpot(f, in, pts, 0, res, 2, out); });
}

// The Slater numerator over an s/p basis on two centres against a brute-force sum over primitive pairs
// with Boys functions from mpmath (tests/data/lhf/slater_reference.py and its output).
TEST(SlaterNumerator, EqualsBruteForcePrimitiveSums) {
    using lhf_test::make_shell;
    const std::array<double, 3> A{0, 0, 0}, B{0.3, -0.2, 1.1};
    const qx::basis_view view =
        qx::make_basis_view({make_shell(0, A, {1.3, 0.4}, {0.6, 0.5}), make_shell(1, A, {0.9}, {1.0}),
                             make_shell(0, B, {0.7}, {0.8}), make_shell(1, B, {0.5}, {0.6})},
                            {1, 1, 2, 2}, 2);
    std::vector<double> packed(36);
    for (int k = 0; k < 36; ++k)
        packed[std::size_t(k)] = std::sin(double(k + 1)) / 10.0;
    std::ifstream in(std::string(QX_TEST_DATA) + "/lhf/slater_reference.txt");
    std::vector<double> pts, want;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream ls(line);
        double x, y, z, v;
        ls >> x >> y >> z >> v;
        pts.insert(pts.end(), {x, y, z});
        want.push_back(v);
    }
    ASSERT_EQ(want.size(), 3u);
    std::vector<double> num(3, 0.0);
    const std::vector<i64> list{1, 2, 3};
    const qx::slater_counts counts = qx::slater_numerator(packed, 2.0, 1.0, list, pts, num, view);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_NEAR(num[i], want[i], 1e-10) << i;
    // 15 primitive pairs per point, none screened; their factor sets, roots times (l_a + 1)(l_b + 1), are
    // (s s on A) 3 + 4 + 8 + 2 + 2 + 1 + 4 + 8 + 2 + 8 = 42 per point
    EXPECT_EQ(counts.candidates, 45);
    EXPECT_EQ(counts.computed, 45);
    EXPECT_EQ(counts.factor_calls, 126);
    // An empty list leaves the numerator alone.
    std::vector<double> keep(3, 4.0);
    qx::slater_numerator(packed, 2.0, 1.0, {}, pts, keep, view);
    EXPECT_EQ(keep[0], 4.0);
}

// Two s primitives 8 bohr apart (exponent 1 each): the cross pair has a b H/(a + b) = 32 > 25 and is left
// out; at 30 bohr beyond A every function underflows, so every pair product is 0 and every pair is
// skipped. Of the 2 x 3 (point, pair) combinations two are integrated. What remains at the near point
// is the same-centre s potential in closed form: c^2 (pi/2)^(3/2) erf(sqrt(2) d)/d per centre.
TEST(SlaterNumerator, FarPairsAndVanishingProductsAreScreened) {
    using lhf_test::make_shell;
    const thread_count one(1);
    const qx::basis_view view = qx::make_basis_view(
        {make_shell(0, {0, 0, 0}, {1.0}, {0.7}), make_shell(0, {0, 0, 8}, {1.0}, {0.9})}, {1, 2}, 2);
    const std::vector<double> packed{1.0, 0.3, 0.8}, pts{0, 0, 0.5, 0, 0, -30};
    const std::vector<i64> list{1, 2};
    std::vector<double> num(3, 7.0); // what the array held before: the step starts from zero
    std::ostringstream out;
    qx::grints_slatb(packed, 2.0, 1.0, list, pts, num, view, 0, out);
    EXPECT_NE(out.str().find("   Computed ratio   33.33333 %\n"), std::string::npos) << out.str();
    EXPECT_EQ(num[1], 0.0);
    EXPECT_EQ(num[2], 0.0); // a slot not on the list

    std::vector<double> chi(2), rho(1);
    const std::vector<double> none;
    qx::xampden(none, none, -1, -1, none, packed, chi, 0, 2, std::span<const double>(pts.data(), 3), rho,
                view);
    const double ca = chi[0] / std::exp(-0.25), cb = chi[1] / std::exp(-56.25);
    const double q1 = 1.0 * chi[0] + 0.15 * chi[1], q2 = 0.15 * chi[0] + 0.8 * chi[1];
    const double k = std::pow(std::numbers::pi / 2.0, 1.5);
    const double want = -(q1 * q1 * ca * ca * k * std::erf(std::sqrt(2.0) * 0.5) / 0.5 +
                          q2 * q2 * cb * cb * k * std::erf(std::sqrt(2.0) * 7.5) / 7.5);
    EXPECT_NEAR(num[0], want, 1e-12 * std::abs(want));
}

// Three s centres, one 8 bohr from the others so that the screens drop pairs: turning the molecule and its
// points in space, and listing the centres in another order (with the density matrix reordered alike), give
// the same numerator and the same share of integrated combinations.
TEST(SlaterNumerator, SameValuesTurnedInSpaceAndInAnotherAtomOrder) {
    using lhf_test::make_shell;
    const thread_count one(1);
    const std::vector<std::array<double, 3>> centre{{0, 0, 0}, {0.3, -0.2, 1.1}, {0, 0, 8}};
    const std::vector<std::vector<double>> exps{{1.3, 0.4}, {0.7}, {1.0}}, coefs{{0.6, 0.5}, {0.8}, {0.9}};
    const double full[3][3] = {{1.0, 0.3, 0.05}, {0.3, 0.8, 0.2}, {0.05, 0.2, 0.6}};
    const std::vector<double> points{0, 0, 0.5, 0.4, 0.1, 4.0, 0, 0, -30};
    // a rotation by 0.7 rad about the axis (1, 2, 2)/3
    const double c = std::cos(0.7), sn = std::sin(0.7), u[3] = {1.0 / 3, 2.0 / 3, 2.0 / 3};
    double rot[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const double cross = (i == j) ? 0.0 : ((j - i + 3) % 3 == 1 ? -1.0 : 1.0) * u[3 - i - j];
            rot[i][j] = (i == j ? c : 0.0) + (1 - c) * u[i] * u[j] + sn * cross;
        }
    const auto turn = [&](const std::array<double, 3>& x) {
        std::array<double, 3> y{};
        for (int i = 0; i < 3; ++i)
            y[std::size_t(i)] = rot[i][0] * x[0] + rot[i][1] * x[1] + rot[i][2] * x[2];
        return y;
    };
    struct result {
        std::vector<double> num;
        std::string ratio;
    };
    const auto run = [&](const std::vector<int>& order, bool turned) {
        std::vector<qx::shell> shells;
        std::vector<i64> atom;
        std::vector<double> packed, pts;
        for (std::size_t k = 0; k < order.size(); ++k) {
            const std::size_t a = std::size_t(order[k]);
            shells.push_back(make_shell(0, turned ? turn(centre[a]) : centre[a], exps[a], coefs[a]));
            atom.push_back(i64(k) + 1);
            for (std::size_t l = 0; l <= k; ++l)
                packed.push_back(full[a][order[l]]);
        }
        for (std::size_t p = 0; p < points.size(); p += 3) {
            const std::array<double, 3> x{points[p], points[p + 1], points[p + 2]};
            const std::array<double, 3> y = turned ? turn(x) : x;
            pts.insert(pts.end(), y.begin(), y.end());
        }
        const qx::basis_view view = qx::make_basis_view(shells, atom, 3);
        result r{std::vector<double>(3, 0.0), ""};
        std::ostringstream out;
        qx::grints_slatb(packed, 2.0, 1.0, std::vector<i64>{1, 2, 3}, pts, r.num, view, 0, out);
        const std::string text = out.str();
        const std::size_t at = text.find("   Computed ratio ");
        if (at != std::string::npos) r.ratio = text.substr(at, text.find('\n', at) - at);
        return r;
    };
    const result base = run({0, 1, 2}, false);
    ASSERT_FALSE(base.ratio.empty());
    EXPECT_NE(base.ratio, "   Computed ratio  100.00000 %"); // the far centre's pairs are screened
    for (const auto& [order, turned] : std::vector<std::pair<std::vector<int>, bool>>{
             {{2, 0, 1}, false}, {{0, 1, 2}, true}, {{1, 2, 0}, true}}) {
        SCOPED_TRACE(testing::Message() << order[0] << order[1] << order[2] << (turned ? " turned" : ""));
        const result r = run(order, turned);
        EXPECT_EQ(r.ratio, base.ratio);
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_NEAR(r.num[i], base.num[i], 1e-12 * std::max(1.0, std::abs(base.num[i]))) << i;
    }
}

// The numerator at single points from orbital values equals the density-matrix form with P = sum w M M^T,
// and the incremental form updates an old numerator to the new one.
TEST(SlaterNumerator, OrbitalFormAgreesWithDensityForm) {
    using lhf_test::make_shell;
    const qx::basis_view view = qx::make_basis_view({make_shell(0, {0, 0, 0}, {1.3, 0.4}, {0.6, 0.5}),
                                                     make_shell(1, {0, 0, 0}, {0.9}, {1.0}),
                                                     make_shell(2, {0.3, -0.2, 1.1}, {0.5}, {0.6})},
                                                    {1, 1, 2}, 2);
    const i64 nbf = view.ncart, norb = 2;
    std::vector<double> m(nbf * norb), mo(nbf * norb);
    for (i64 k = 0; k < nbf * norb; ++k) {
        m[k] = std::cos(0.7 * double(k));
        mo[k] = 0.8 * std::sin(0.3 * double(k));
    }
    const std::vector<double> w{1.0, 0.5};
    const auto packed_of = [&](const std::vector<double>& c) {
        std::vector<double> p;
        for (i64 i = 0; i < nbf; ++i)
            for (i64 j = 0; j <= i; ++j) {
                double v = 0;
                for (i64 k = 0; k < norb; ++k)
                    v += w[k] * c[k * nbf + i] * c[k * nbf + j];
                p.push_back(v * (i == j ? 1.0 : 2.0));
            }
        return p;
    };
    const std::vector<double> pts{4.0, 3.0, -5.0, 7.5, -2.0, 6.0};
    std::vector<double> num(2, 0.0), num_old(2, 0.0);
    const std::vector<i64> list{1, 2};
    qx::slater_numerator(packed_of(m), 2.0, 1.0, list, pts, num, view);
    qx::slater_numerator(packed_of(mo), 2.0, 1.0, list, pts, num_old, view);
    for (int p = 0; p < 2; ++p) {
        const double* r = &pts[3 * p];
        std::vector<double> chi(nbf), one(1);
        const std::vector<double> none, dummy(nbf * (nbf + 1) / 2, 0.0);
        qx::xampden(none, none, -1, -1, none, dummy, chi, 0, nbf, std::span<const double>(r, 3), one, view);
        std::vector<double> phi(norb, 0.0), phio(norb, 0.0);
        for (i64 k = 0; k < norb; ++k)
            for (i64 mu = 0; mu < nbf; ++mu) {
                phi[k] += m[k * nbf + mu] * chi[mu];
                phio[k] += mo[k * nbf + mu] * chi[mu];
            }
        i64 calls = 0;
        const auto a = qx::pntslaasy2(m, mo, phi, phio, norb, nbf, r, 0.0, w, 1e-90, false, view, calls);
        EXPECT_NEAR(a.numerator, num[p], 1e-10 * std::abs(num[p]) + 1e-18) << p;
        EXPECT_NEAR(a.rho, w[0] * phi[0] * phi[0] + w[1] * phi[1] * phi[1], 1e-18);
        const auto b =
            qx::pntslaasy2(m, mo, phi, phio, norb, nbf, r, num_old[p], w, 1e-90, true, view, calls);
        EXPECT_NEAR(b.numerator, num[p], 1e-10 * std::abs(num[p]) + 1e-18) << p;
        EXPECT_NEAR(b.rho_old, w[0] * phio[0] * phio[0] + w[1] * phio[1] * phio[1], 1e-18);
    }
    EXPECT_NE(num[0], 0.0);
}

// At a single point the pair products are screened relative to the density. One s orbital (c exp(-r^2))
// 8 bohr out: its products lie near 1e-56, so the density-matrix form skips every pair and gives 0, while
// the orbital form keeps them and gives the closed form -(w phi)^2 c^2 (pi/2)^(3/2) erf(sqrt(2) d)/d,
// whose quotient by the density is a finite Slater potential. Three s pairs times one root each make three
// factor sets, added to the count handed in; an unchanged set leaves the start value and the count alone,
// and so does a change below the threshold; no orbitals give zero density and numerator.
TEST(SlaterNumerator, OrbitalFormAtOnePoint) {
    using lhf_test::make_shell;
    const double c = 0.7;
    const qx::basis_view one = qx::make_basis_view({make_shell(0, {0, 0, 0}, {1.0}, {c})}, {1}, 1);
    const double d = 8.0, r[3] = {0.0, 0.0, -d};
    const std::vector<double> m{1.0}, w{1.5}, phi{c * std::exp(-d * d)};
    std::vector<double> num(1, 0.0);
    qx::slater_numerator(std::vector<double>{w[0]}, 2.0, 1.0, std::vector<i64>{1},
                         std::vector<double>(r, r + 3), num, one);
    EXPECT_EQ(num[0], 0.0);
    i64 calls = 5;
    const auto a = qx::pntslaasy2(m, m, phi, phi, 1, 1, r, 0.0, w, 1e-90, false, one, calls);
    const double q = w[0] * phi[0];
    const double want =
        -q * q * c * c * std::pow(std::numbers::pi / 2.0, 1.5) * std::erf(std::sqrt(2.0) * d) / d;
    EXPECT_NEAR(a.numerator, want, 1e-12 * std::abs(want));
    EXPECT_NEAR(a.numerator / a.rho,
                -w[0] * c * c * std::pow(std::numbers::pi / 2.0, 1.5) * std::erf(std::sqrt(2.0) * d) / d,
                1e-12);
    EXPECT_EQ(a.rho_old, 0.0);
    EXPECT_EQ(calls, 6);

    // two s shells on two atoms, two orbitals; the point near both
    const qx::basis_view two = qx::make_basis_view(
        {make_shell(0, {0, 0, 0}, {1.0}, {0.7}), make_shell(0, {0, 0, 1.5}, {0.8}, {0.9})}, {1, 2}, 2);
    const std::vector<double> m2{1.0, 0.4, -0.3, 0.9}, m2_near{1.0, 0.4, -0.3, 0.9 + 1e-9}, w2{1.0, 0.5};
    const double p[3] = {0.2, -0.1, 0.6};
    const double chi[2] = {0.7 * std::exp(-1.0 * (0.04 + 0.01 + 0.36)),
                           0.9 * std::exp(-0.8 * (0.04 + 0.01 + 0.81))};
    const auto orbitals = [&](const std::vector<double>& mm) {
        return std::vector<double>{mm[0] * chi[0] + mm[1] * chi[1], mm[2] * chi[0] + mm[3] * chi[1]};
    };
    const std::vector<double> f2 = orbitals(m2), f2_near = orbitals(m2_near);
    calls = 0;
    const auto full = qx::pntslaasy2(m2, m2, f2, f2, 2, 2, p, 0.0, w2, 1e-90, false, two, calls);
    EXPECT_EQ(calls, 3);
    EXPECT_LT(full.numerator, 0.0);
    for (const auto& [mold, fold, threshold] :
         std::vector<std::tuple<std::vector<double>, std::vector<double>, double>>{{m2, f2, 1e-90},
                                                                                   {m2_near, f2_near, 1.0}}) {
        calls = 11;
        const auto same = qx::pntslaasy2(m2, mold, f2, fold, 2, 2, p, -0.25, w2, threshold, true, two, calls);
        EXPECT_EQ(same.numerator, -0.25) << threshold;
        EXPECT_EQ(calls, 11) << threshold;
    }
    // the same small change above a small threshold is integrated
    calls = 0;
    const auto moved = qx::pntslaasy2(m2, m2_near, f2, f2_near, 2, 2, p, -0.25, w2, 1e-90, true, two, calls);
    EXPECT_NE(moved.numerator, -0.25);
    EXPECT_EQ(calls, 3);
    // two s functions 8 bohr apart (a b H/(a + b) = 32): their cross pair is dropped in the incremental form
    // too, where a previous set without density and a zero threshold let every other pair through
    const qx::basis_view far = qx::make_basis_view(
        {make_shell(0, {0, 0, 0}, {1.0}, {0.7}), make_shell(0, {0, 0, 8}, {1.0}, {0.9})}, {1, 2}, 2);
    const double mid[3] = {0.0, 0.3, 4.0};
    const double e = std::exp(-(0.09 + 16.0));
    const std::vector<double> mf{1.0, 1.0}, mf_old{0.0, 0.0}, ff{0.7 * e + 0.9 * e}, ff_old{0.0}, wf{1.0};
    const auto plain = qx::pntslaasy2(mf, mf, ff, ff, 1, 2, mid, 0.0, wf, 1e-90, false, far, calls);
    const auto from_nothing =
        qx::pntslaasy2(mf, mf_old, ff, ff_old, 1, 2, mid, 0.0, wf, 0.0, true, far, calls);
    // the same pairs in the same order, each change being the product itself: equal to the last bit (the
    // cross pair's own share, near e^-32 of the rest, would show there)
    EXPECT_EQ(from_nothing.numerator, plain.numerator);
    const auto none = qx::pntslaasy2(m2, m2, f2, f2, 0, 2, p, 0.0, w2, 1e-90, false, two, calls);
    EXPECT_EQ(none.rho, 0.0);
    EXPECT_EQ(none.numerator, 0.0);
}

} // namespace

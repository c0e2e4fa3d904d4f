// Direct perturbation theory: one-electron ions against the closed forms of the 1s state
// (reorthonormalisation -e <p^2> = Z^4/2, pVp <grad 1s| -Z/r |grad 1s> = -Z^4, total -Z^4/2, each times
// 1/(4c^2); no pgp term for one electron), invariance under the point group and the RHF/UHF/ROHF form of the
// same orbitals (orbitals of psi4 1.3.2: examples/h2o and tests/data/dpt, made by tests/data/dpt/psi4_dpt.py
// and tools/psi4_to_calc), the restricted open-shell terms for other canonical orbitals of the same state,
// and the table's layout from its edit descriptors.
#include <cmath>
#include <cstdio>
#include <sstream>

#include "anelixlib/dpt.hpp"
#include "support.hpp"
#include "utilib/quit.hpp"

namespace {

using namespace anelix_test;
using i64 = std::int64_t;

// 1/(4 c^2) for c = 137.035999074.
constexpr double c2x4 = 4.0 * 137.035999074 * 137.035999074;

// 25 even-tempered s functions from 0.01 to 1e7.
std::string even_tempered(const std::string& element) {
    std::ostringstream b;
    b.precision(17);
    b << "$basis\n*\n" << element << " even\n*\n";
    for (int k = 0; k < 25; ++k)
        b << "   1  s\n  " << 0.01 * std::pow(1e9, k / 24.0) << "  1.0\n";
    b << "*\n$end\n";
    return b.str();
}

qx::calculation load(const fs::path& from) {
    const scratch_dir dir(from);
    return qx::load_calculation(dir.path().string());
}

// The same orbitals as an unrestricted run: beta = alpha.
qx::calculation as_uhf(qx::calculation c) {
    c.beta = c.alpha;
    c.occ.uhf = true;
    return c;
}

// The same orbitals as a restricted open-shell run: one set of orbitals, the occupations of each spin kept.
qx::calculation as_rohf(qx::calculation c) {
    c.beta = {};
    c.occ.uhf = false;
    return c;
}

enum class form { rhf, uhf, rohf };

qx::dpt_energies run(const qx::calculation& c, form f, bool finnuc = false) {
    qx::dpt_input in;
    in.uhf = f == form::uhf;
    in.restricted_open = f == form::rohf;
    in.finnuc = finnuc;
    std::ostringstream out;
    return qx::dptdrv(c, in, out);
}

struct ion_case {
    const char* element;
    double Z;
};
class OneElectronIon : public testing::TestWithParam<ion_case> {};

// The lone electron as an unrestricted and as a restricted open-shell run: a closed-shell exchange would
// leave a pgp term.
TEST_P(OneElectronIon, TermsMatchTheClosedForms) {
    const auto [element, Z] = GetParam();
    const scratch_dir dir;
    const qx::calculation c = one_electron_ion(dir, element, even_tempered(element), "$dpt\n");
    ASSERT_EQ(c.nsao_total, 25);
    for (const form f : {form::uhf, form::rohf}) {
        SCOPED_TRACE(f == form::uhf ? "uhf" : "rohf");
        const qx::dpt_energies e = f == form::uhf ? run(c, f) : run(as_rohf(c), f);
        const double z4 = Z * Z * Z * Z;
        EXPECT_NEAR(qx::dpt_factor * e.reorth, z4 / (2 * c2x4), 1e-5 * z4 / (2 * c2x4));
        EXPECT_NEAR(qx::dpt_factor * e.pvp, -z4 / c2x4, 5e-3 * z4 / c2x4);
        const double total = qx::dpt_factor * (e.reorth + e.pvp + e.pgp);
        EXPECT_NEAR(total, -z4 / (2 * c2x4), 5e-3 * z4 / (2 * c2x4));
        EXPECT_LT(std::abs(qx::dpt_factor * e.pgp), 1e-12);
    }
}

INSTANTIATE_TEST_SUITE_P(Ions, OneElectronIon, testing::Values(ion_case{"h", 1.0}, ion_case{"he", 2.0}));

void expect_same(const qx::dpt_energies& a, const qx::dpt_energies& b, double tol) {
    EXPECT_NEAR(a.reorth, b.reorth, tol * std::max(1.0, std::abs(a.reorth)));
    EXPECT_NEAR(a.pvp, b.pvp, tol * std::max(1.0, std::abs(a.pvp)));
    EXPECT_NEAR(a.pgp, b.pgp, tol * std::max(1.0, std::abs(a.pgp)));
}

// A closed-shell run and the unrestricted and restricted open-shell runs of the same orbitals (no open
// shell) give the same three sums; water in C2v and in C1 (two psi4 runs) as well.
TEST(Dpt, RhfEqualsUhfAndC2vEqualsC1) {
    for (const char* name : {"he", "h2o"}) {
        SCOPED_TRACE(name);
        const fs::path from = std::string(name) == "he" ? data_dir() / "dpt" / "he" : calculation_dir("h2o");
        const qx::calculation c = load(from);
        const auto rhf = run(c, form::rhf);
        expect_same(rhf, run(as_uhf(c), form::uhf), 1e-10);
        expect_same(rhf, run(c, form::rohf), 1e-10);
        EXPECT_GT(rhf.pgp, 0.0);
    }
    const auto c2v = run(load(calculation_dir("h2o")), form::rhf),
               c1 = run(load(data_dir() / "dpt" / "h2o_c1"), form::rhf);
    expect_same(c2v, c1, 1e-10);
}

// The three sums against psi4 1.3.2's integrals over the derivative functions, contracted by numpy
// (tests/data/dpt/psi4_dpt_terms.py, def2-SVP, the psi4 orbitals of the fixtures). The pgp value has the
// Coulomb part: without it the script gives -6.106960076124 for helium and -611.845196207815 for water.
// Triplet methylene is psi4's ROHF (closed 1-3, open 4-5 with $roothaan): W from the spin Fock matrices of
// its density, -2 (Da Fa Da + Db Fb Db), where psi4's orbital energies would give 719.759279181825; the pgp
// term from the two spin densities, where the closed-shell form would give 575.576321748435.
TEST(Dpt, TermsMatchAnIndependentProgram) {
    struct reference {
        const char* name;
        form f;
        double reorth, pvp, pgp;
    };
    for (const reference& r :
         {reference{"he", form::rhf, 5.220094123762, -20.669968002102, 6.106960076124},
          reference{"h2o_c1", form::rhf, 2399.545232023288, -8286.592413218812, 1820.566526851140},
          reference{"ch2_rohf", form::rohf, 721.196497306691, -2471.709289254122, 574.068593211860}}) {
        SCOPED_TRACE(r.name);
        expect_same(run(load(data_dir() / "dpt" / r.name), r.f), {r.pvp, r.pgp, r.reorth}, 1e-10);
    }
}

// The orbitals of one shell turned among themselves within an irrep: Givens rotations of the pairs of
// orbitals first..last (slots of one irrep block, from 0) by the angles in turn.
qx::calculation turned(qx::calculation c, i64 irrep, i64 first, i64 last, const std::vector<double>& angles) {
    i64 off = 0;
    for (i64 g = 0; g < irrep; ++g)
        off += c.nsao[std::size_t(g)] * c.nsao[std::size_t(g)];
    const i64 n = c.nsao[std::size_t(irrep)];
    std::size_t k = 0;
    for (i64 p = first; p <= last; ++p)
        for (i64 q = p + 1; q <= last; ++q) {
            const double a = angles[k++ % angles.size()], cs = std::cos(a), sn = std::sin(a);
            for (i64 r = 0; r < n; ++r) {
                double& x = c.alpha.coef[std::size_t(off + p * n + r)];
                double& y = c.alpha.coef[std::size_t(off + q * n + r)];
                const double u = cs * x - sn * y, v = sn * x + cs * y;
                x = u;
                y = v;
            }
        }
    return c;
}

// Restricted open-shell orbitals turned among the closed and among the open orbitals of one irrep are
// another choice of canonical orbitals for the same state: the three terms stay. The orbital energies are
// left as read, so a W made from them would change. Triplet methylene of psi4 in C1 (closed 1-3, open 4-5
// in the one irrep) and of this program's SCF in C2v (closed 1a1 2a1 beside the open 3a1).
TEST(Dpt, RestrictedOpenShellTermsDoNotDependOnTheCanonicalOrbitals) {
    struct shell_turn {
        i64 irrep, first, last;
    };
    struct turn_case {
        const char* name;
        std::vector<shell_turn> turns;
    };
    const turn_case cases[] = {
        {"ch2_rohf", {{0, 0, 2}, {0, 3, 4}}},
        {"ch2_rohf_c2v", {{0, 0, 1}}},
    };
    for (const turn_case& t : cases) {
        SCOPED_TRACE(t.name);
        const qx::calculation c = load(data_dir() / "dpt" / t.name);
        const auto as_read = run(c, form::rohf);
        qx::calculation other = c;
        for (const shell_turn& s : t.turns)
            other = turned(other, s.irrep, s.first, s.last, {0.7, -1.9, 0.4});
        const auto got = run(other, form::rohf);
        EXPECT_NEAR(qx::dpt_factor * got.reorth, qx::dpt_factor * as_read.reorth, 1e-11);
        EXPECT_NEAR(qx::dpt_factor * got.pvp, qx::dpt_factor * as_read.pvp, 1e-11);
        EXPECT_NEAR(qx::dpt_factor * got.pgp, qx::dpt_factor * as_read.pgp, 1e-11);
    }
}

// One state, two programs, two point groups: this program's converged SCF of triplet methylene in C2v
// gives the terms of psi4's orbitals in C1 (the fixture), though their orbital energies differ.
TEST(Dpt, RestrictedOpenShellTermsOfThisProgramsScfAreThoseOfPsi4) {
    const auto own = run(load(data_dir() / "dpt" / "ch2_rohf_c2v"), form::rohf),
               psi4 = run(load(data_dir() / "dpt" / "ch2_rohf"), form::rohf);
    EXPECT_NEAR(qx::dpt_factor * own.reorth, qx::dpt_factor * psi4.reorth, 1e-9);
    EXPECT_NEAR(qx::dpt_factor * own.pvp, qx::dpt_factor * psi4.pvp, 1e-9);
    EXPECT_NEAR(qx::dpt_factor * own.pgp, qx::dpt_factor * psi4.pgp, 1e-9);
}

// Two electrons in one normalised s Gaussian phi = N exp(-a r^2) (N^2 = (2a/pi)^(3/2)) on a nucleus of
// charge Z, orbital energy e, closed shell (D = 2), derived by hand:
//   reorth = tr(W T) = (-4 e) <phi| -lap/2 |phi> = -4 e (3a/2) = -6 e a;
//   pVp = 2 <grad phi| -Z/r |grad phi> = -2 Z 4a^2 N^2 4 pi int r^3 exp(-2a r^2) dr = -4 Z
//   (2a)^(3/2)/sqrt(pi); pgp = 1/2 D G with G = D X - D/2 X = X for the one pgp integral X = (grad phi.grad
//   phi|phi phi) + (phi phi|grad phi.grad phi) = 2 (sigma|rho), where rho = phi^2 and sigma = |grad phi|^2 =
//   4a^2 r^2 phi^2; with (e^{-p r^2}|e^{-q r^2}) = 2 pi^(5/2)/(p q sqrt(p+q)) and r^2 e^{-q r^2} =
//   -d/dq e^{-q r^2} at p = q = 2a, (sigma|rho) = 5 a^(3/2)/sqrt(pi).
// One function leaves no room for a permutation of the quartet, so the pgp value checks the integral and
// the factors of its assembly into G and the sum at once; both spin forms must give it.
TEST(Dpt, SingleGaussianTwoElectronTermsMatchTheClosedForms) {
    const double a = 1.3, Z = 2.0, e = -0.75;
    const scratch_dir dir;
    dir.write("control", "$title\n$symmetry c1\n$coord\n 0.0 0.0 0.0 he\n$atoms\nhe 1 basis=he one\n"
                         "$basis file=basis\n$scfmo file=mos\n$closed shells\n a  1  ( 2 )\n$dpt\n$end\n");
    dir.write("basis", "$basis\n*\nhe one\n*\n   1  s\n  1.3  1.0\n*\n$end\n");
    dir.write("mos",
              "$scfmo    scfconv=10   format(4d20.14)\n"
              "     1  a      eigenvalue=-.75000000000000D+00   nsaos=1\n0.10000000000000D+01\n$end\n");
    const qx::calculation c = qx::load_calculation(dir.path().string());
    ASSERT_EQ(c.nsao_total, 1);
    const double pi = 3.141592653589793;
    const double reorth = -6.0 * e * a, pvp = -4.0 * Z * std::pow(2.0 * a, 1.5) / std::sqrt(pi),
                 pgp = 2.0 * 5.0 * std::pow(a, 1.5) / std::sqrt(pi);
    for (const bool uhf : {false, true}) {
        SCOPED_TRACE(uhf ? "uhf" : "rhf");
        const auto got = uhf ? run(as_uhf(c), form::uhf) : run(c, form::rhf);
        EXPECT_NEAR(got.reorth, reorth, 1e-12 * std::abs(reorth));
        EXPECT_NEAR(got.pvp, pvp, 1e-12 * std::abs(pvp));
        EXPECT_NEAR(got.pgp, pgp, 1e-12 * pgp);
    }
}

// The Gaussian nuclei change the pVp term only.
TEST(Dpt, FiniteNucleusChangesOnlyPvp) {
    const qx::calculation c = load(calculation_dir("h2o"));
    const auto point = run(c, form::rhf), gauss = run(c, form::rhf, true);
    EXPECT_EQ(point.reorth, gauss.reorth);
    EXPECT_EQ(point.pgp, gauss.pgp);
    EXPECT_GT(gauss.pvp, point.pvp); // a spread charge attracts less
    EXPECT_LT(gauss.pvp - point.pvp, 1e-3 * std::abs(point.pvp));
}

TEST(Dpt, RefusalsBeforeAnyWork) {
    const qx::calculation c = load(calculation_dir("h2o"));
    const std::pair<qx::dpt_input, const char*> cases[] = {
        {{.nprocs = 2}, "dptdrv not parallelized"},
    };
    for (const auto& [in, message] : cases) {
        std::ostringstream out;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_THROW(qx::dptdrv(c, in, out), qx::fatal);
        const std::string said = testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find(message), std::string::npos) << said;
        EXPECT_EQ(out.str(), "");
    }
}

// The table from its formats; Total is the sum of the unrounded scaled terms (three terms that each print as
// zero add up to 1e-11).
TEST(Dpt, TableLayout) {
    const double each = 0.4e-11 / qx::dpt_factor;
    std::ostringstream out;
    qx::dptprt({each, each, each}, "HF      ", out);
    const std::string dash = "    " + std::string(74, '-');
    const std::string want = "\n" + dash + "\n\n\n     Relativistic Direct Perturbation Theory\n     " +
                             std::string(39, '=') + "\n\n     Method: HF      \n\n" +
                             "     Reorthonormal.     :      0.00000000000\n" +
                             "     pVp   (scalar)     :      0.00000000000\n" +
                             "     pgp   (scalar)     :      0.00000000000\n\n" +
                             "     Total (scalar)     :      0.00000000001\n\n" + dash + "\n";
    EXPECT_EQ(out.str(), want);
    std::ostringstream neg;
    qx::dptprt({-1.0 / qx::dpt_factor, 0.0, 0.5 / qx::dpt_factor}, "HF      ", neg);
    const auto lines = lines_of(neg.str());
    ASSERT_EQ(lines.size(), 16u);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%19.11f", 0.5);
    EXPECT_EQ(lines[9], std::string("     Reorthonormal.     :") + buf);
    std::snprintf(buf, sizeof buf, "%19.11f", -1.0);
    EXPECT_EQ(lines[10], std::string("     pVp   (scalar)     :") + buf);
}

} // namespace

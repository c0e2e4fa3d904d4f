// The steps of the SCF iteration one by one, on small hand-made matrices: occupation factors and
// densities, the energy traces, the orbital update against LAPACK's generalized eigensolver, the level
// shift, the Cayley rotation, DIIS against a direct solve of its bordered system, the difference-density
// and difference-Fock history against the full-density build, the symmetry repair of complex-pair blocks
// and the MO print window; the energy thresholds of the convergence test.
#include "algebralib/lapack.hpp"
#include "algebralib/orbital_ortho.hpp"
#include "calculation/density_matrices.hpp"
#include "orvexlib/restart_dump.hpp"
#include "orvexlib/scf_diag.hpp"
#include "orvexlib/scf_diis.hpp"
#include "orvexlib/scf_energy.hpp"
#include "orvexlib/scf_fields.hpp"
#include "orvexlib/scf_iteration.hpp"
#include "orvexlib/scf_print.hpp"
#include "orvexlib/scf_symmetry.hpp"
#include "scf_side_support.hpp"
#include "utilib/text.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <random>
#include <sstream>

extern "C" void dsygv_(const int* itype, const char* jobz, const char* uplo, const int* n, double* a, const int* lda,
                       double* b, const int* ldb, double* w, double* work, const int* lwork, int* info, std::size_t,
                       std::size_t);

namespace {

using namespace scf_side_test;
using qx::scf::i64;
using qx::scf::sao_blocks;
using vec = std::vector<double>;

std::size_t z(i64 v) {
    return std::size_t(v);
}

qx::scf::sao_blocks blocks(std::vector<i64> n, std::vector<i64> deg, std::vector<std::string> labels) {
    sao_blocks b;
    b.n = std::move(n);
    b.deg = std::move(deg);
    b.labels = std::move(labels);
    return b;
}

// random symmetric packed blocks; spd adds n to the diagonal
vec random_packed(const sao_blocks& b, unsigned seed, bool spd = false) {
    std::mt19937 g(seed);
    std::uniform_real_distribution<double> u(-0.5, 0.5);
    vec p;
    for (i64 n : b.n)
        for (i64 i = 1; i <= n; ++i)
            for (i64 j = 1; j <= i; ++j) p.push_back(u(g) + (spd && i == j ? double(n) : 0.0));
    return p;
}

// full square of block r of a packed set
vec square(const vec& p, const sao_blocks& b, i64 r) {
    i64 off = 0;
    for (i64 k = 0; k < r; ++k) off += b.n[z(k)] * (b.n[z(k)] + 1) / 2;
    const i64 n = b.n[z(r)];
    vec f(z(n * n));
    qx::scf::unpack_square(p.data() + off, f.data(), n);
    return f;
}

double full_trace(const vec& a, const vec& c) {
    double s = 0.0;
    for (std::size_t k = 0; k < a.size(); ++k) s += a[k] * c[k];
    return s;
}

// Orbitals orthonormal under S, per irrep: the unit vectors orthonormalised by the Cholesky factor of S.
vec orthonormal_start(const vec& s, const sao_blocks& b) {
    vec c;
    for (i64 n : b.n)
        for (i64 k = 0; k < n * n; ++k) c.push_back(k % (n + 1) == 0 ? 1.0 : 0.0);
    vec w(z(b.nmax() * (b.nmax() + 1) / 2));
    const qx::mpiparam mp;
    qx::ortho_all(s.data(), w.data(), c.data(), b.n.data(), b.labels, b.nirrep(), 1, mp);
    return c;
}

vec dsygv_values(vec a, vec s, i64 n) {
    vec w(z(n)), work(z(64 * n));
    const int it = 1, nn = int(n), lw = int(64 * n);
    int info = 0;
    dsygv_(&it, "N", "L", &nn, a.data(), &nn, s.data(), &nn, w.data(), work.data(), &lw, &info, 1, 1);
    EXPECT_EQ(info, 0);
    return w;
}

TEST(ScfOccupations, RohfFactorsSetsAndStops) {
    const auto b = blocks({3, 2}, {1, 1}, {"a1", "b1"});
    // irrep 1: closed, closed, open (1 electron); irrep 2: empty
    vec occ = {2, 2, 0, 0, 0, /*open*/ 0, 0, 1, 0, 0, /*third*/ 0, 0, 0, 0, 0};
    const std::vector<i64> nopsym = {1, 0}, code = {1, 1, 2, 0, 0};
    vec c1, c2;
    EXPECT_EQ(qx::scf::mkc1c2(c1, c2, occ.data(), 2, b, 5, nopsym.data(), code.data()), 1);
    EXPECT_DOUBLE_EQ(c1[0], 2.0);
    EXPECT_DOUBLE_EQ(c2[0], 1.0);
    vec empty_open = occ;
    empty_open[7] = 0.0;
    qx::scf::mkc1c2(c1, c2, empty_open.data(), 2, b, 5, nopsym.data(), code.data());
    EXPECT_DOUBLE_EQ(c1[0], 1.0);
    EXPECT_DOUBLE_EQ(c2[0], 0.0);
    // an open shell holding 2 electrons: d - e = 0, so the factors stay 2 and 2 (no division)
    vec full_open = occ;
    full_open[7] = 2.0;
    qx::scf::mkc1c2(c1, c2, full_open.data(), 2, b, 5, nopsym.data(), code.data());
    EXPECT_DOUBLE_EQ(c1[0], 2.0);
    EXPECT_DOUBLE_EQ(c2[0], 2.0);

    struct stop_case {
        vec occ;
        std::vector<i64> nopsym, code;
        const char* message;
    };
    const std::vector<stop_case> stops = {
        {{1.9, 2, 0, 0, 0, 0, 0, 1, 0, 0}, nopsym, code, " <mkc1c2> different occ. numbers lead to error"},
        {{2, 0, 0, 0, 0, 0, 1, 0.5, 0, 0}, nopsym, {1, 2, 2, 0, 0}, " <mkc1c2> different occ. numbers lead to error"},
        {occ, {2, 0}, code, " error mkc1c2 "},
    };
    for (const auto& s : stops) {
        std::string message;
        stdout_of_stop([&] { qx::scf::mkc1c2(c1, c2, s.occ.data(), 2, b, 5, s.nopsym.data(), s.code.data()); },
                       &message);
        EXPECT_NE(message.find(s.message), std::string::npos) << message;
    }

    // the ROHF density sets: total and open part, each sum occ c c^T
    workdir w;
    const vec c = orthonormal_start(random_packed(b, 3, true), b);
    vec d(z(2 * b.ntri()));
    qx::mkdmat(c.data(), d.data(), occ.data(), b.n.data(), b.ntri(), 2, 5, code.data(), 2, 0);
    for (i64 p = 0; p < 3; ++p)
        for (i64 q = 0; q <= p; ++q) {
            double tot = 0.0, open = 0.0;
            for (i64 m = 0; m < 3; ++m) {
                const double cc = c[z(m * 3 + p)] * c[z(m * 3 + q)];
                tot += (occ[z(m)] + occ[z(5 + m)]) * cc;
                open += occ[z(5 + m)] * cc;
            }
            EXPECT_NEAR(d[z(p * (p + 1) / 2 + q)], tot, 1e-14);
            EXPECT_NEAR(d[z(b.ntri() + p * (p + 1) / 2 + q)], open, 1e-14);
        }
}

// The density sets by the number of sets and the first-order switch, with unit coefficients so that each
// diagonal element is the weight of its orbital: MO 1 closed (2), MO 2 of the first open shell (1), MO 3
// of the second (0.5 in the open column, 0.25 in the third). A weight of 1e-10 still counts.
TEST(ScfOccupations, DensitySetsBySetCountAndFirstOrder) {
    const auto b = blocks({3}, {1}, {"a"});
    const vec c = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const std::vector<i64> code = {1, 2, 3};
    struct set_case {
        i64 ndens, first_order;
        std::vector<vec> diag; // per set
    };
    const vec occ = {2.0, 0.0, 0.0, 0.0, 1.0, 0.5, 0.0, 0.0, 0.25};
    const std::vector<set_case> cases = {
        {1, 0, {{2, 0, 0}}},
        {2, 0, {{2, 1, 0.5}, {0, 1, 0.5}}},
        {3, 0, {{2, 1, 0.5}, {0, 1, 0}, {0, 0, 0.5}}}, // open shells by their shell codes
        {3, 1, {{2, 1, 0.75}, {0, 1, 0.5}, {0, 0, 0.25}}}, // the occupation columns
        {4, 1, {{2, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
    };
    for (const set_case& t : cases) {
        SCOPED_TRACE(std::to_string(t.ndens) + " sets, first order " + std::to_string(t.first_order));
        vec d(z(t.ndens * 6), 7.0);
        qx::mkdmat(c.data(), d.data(), occ.data(), b.n.data(), 6, 1, 3, code.data(), t.ndens, t.first_order);
        for (i64 s = 0; s < t.ndens; ++s)
            for (i64 p = 0; p < 3; ++p) {
                for (i64 q = 0; q <= p; ++q)
                    EXPECT_EQ(d[z(6 * s + p * (p + 1) / 2 + q)], p == q ? t.diag[z(s)][z(p)] : 0.0)
                        << "set " << s + 1 << " (" << p + 1 << ", " << q + 1 << ")";
            }
    }
    for (double w : {1e-10, 0.99e-10}) {
        const vec small = {w, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
        vec d(6, 0.0);
        qx::mkdmat(c.data(), d.data(), small.data(), b.n.data(), 6, 1, 3, code.data(), 1, 0);
        EXPECT_EQ(d[0], w == 1e-10 ? w : 0.0) << w;
    }
}

// The open-shell correction of the two-electron energy by shell count and first-order switch, on 1 x 1
// blocks: tr(D1 G1) = 2 and tr(Dk Gk) = 1 for every further set k.
TEST(ScfEnergy, OpenShellCorrectionBySetCountAndFirstOrder) {
    const auto b = blocks({1}, {1}, {"a"});
    const vec dens = {2.0, 0.5, 0.25, 0.125}, g = {1.0, 2.0, 4.0, 8.0}, h = {-1.0};
    struct open_case {
        i64 nshls, firstorder;
        double e2;
    };
    for (const open_case& t : {open_case{3, 0, 0.0}, open_case{3, 1, 0.0}, open_case{4, 0, -0.5},
                               open_case{4, 1, 1.0}}) {
        SCOPED_TRACE(std::to_string(t.nshls) + " sets, first order " + std::to_string(t.firstorder));
        qx::scf::energy_history eh;
        qx::scf::newerg(eh, 0.25, 3.0, t.firstorder, false, t.nshls, b, dens.data(), h.data(), g.data());
        EXPECT_DOUBLE_EQ(eh.e1, 0.25 - 2.0);
        EXPECT_DOUBLE_EQ(eh.e2, t.e2);
        EXPECT_DOUBLE_EQ(eh.etot, 3.0 + 0.25 - 2.0 + t.e2);
    }
}

TEST(ScfEnergy, TracesWithDegeneracyWeights) {
    const auto b = blocks({3, 0, 2}, {1, 3, 2}, {"a1", "t1", "e"});
    const i64 ntri = b.ntri();
    vec d = random_packed(b, 1), d2 = random_packed(b, 2), h = random_packed(b, 3), g = random_packed(b, 4),
        g2 = random_packed(b, 5);
    const auto tr = [&](const vec& x, const vec& y) {
        return full_trace(square(x, b, 0), square(y, b, 0)) + 2.0 * full_trace(square(x, b, 2), square(y, b, 2));
    };
    vec dens = d, gg = g;
    dens.insert(dens.end(), d2.begin(), d2.end());
    gg.insert(gg.end(), g2.begin(), g2.end());
    struct energy_case {
        bool uhf;
        i64 nshls;
        double e2;
    };
    const std::vector<energy_case> cases = {
        {false, 1, 0.5 * tr(d, g)},
        {false, 2, 0.5 * (tr(d, g) - tr(d2, g2))},
        {true, 2, 0.25 * (tr(d, g) + tr(d2, g) + tr(d, g2) - tr(d2, g2))},
    };
    for (const auto& c : cases) {
        qx::scf::energy_history eh;
        qx::scf::newerg(eh, 0.25, 9.0, 0, c.uhf, c.nshls, b, dens.data(), h.data(), gg.data());
        EXPECT_NEAR(eh.e1, 0.25 + tr(d, h), 1e-13);
        EXPECT_NEAR(eh.e2, c.e2, 1e-13);
        EXPECT_NEAR(eh.etot, 9.0 + eh.e1 + eh.e2, 1e-13);
        const double e = eh.etot;
        qx::scf::newerg(eh, 0.25, 9.0, 0, c.uhf, c.nshls, b, dens.data(), h.data(), gg.data());
        EXPECT_EQ(eh.de, 0.0);
        EXPECT_EQ(eh.e1_prev, eh.e1);
        EXPECT_EQ(eh.etot_prev, e);
    }
    (void)ntri;
}

// A converged run's virial step with $energy off, one occupation column.
qx::scf::virlap_input virial_case(const sao_blocks& b, const vec& t, const vec& s, const vec& d, const vec& occ,
                                  double energy) {
    qx::scf::virlap_input in;
    in.blocks = &b;
    in.kinetic = t.data();
    in.overlap = s.data();
    in.density = d.data();
    in.occ = occ.data();
    in.ncol = 1;
    in.energy = energy;
    in.converged = 1;
    in.lenergy = false;
    return in;
}

TEST(ScfEnergy, VirialOfZeroEnergyIsZero) {
    workdir w;
    const auto b = blocks({1}, {1}, {"a"});
    const vec t = {0.5}, s = {1.0}, d = {2.0}, occ = {2.0};
    const qx::scf::virlap_input in = virial_case(b, t, s, d, occ, 0.0);
    qx::scf::virial_result r;
    const std::string out = stdout_of([&] { r = qx::scf::virlap(in, std::cout); });
    EXPECT_EQ(r.virial, 0.0);
    EXPECT_DOUBLE_EQ(r.kinetic, 1.0);
    EXPECT_DOUBLE_EQ(r.norm, 1.0);
    EXPECT_TRUE(has(out, ":  virial theorem    =      0.00000000000  :")) << out;
}

// The kinetic energy weights each irrep by its degeneracy, the norm does not; the ratio is (E - T)/E.
TEST(ScfEnergy, KineticEnergyCarriesTheDegeneracyAndTheNormDoesNot) {
    workdir w;
    const auto b = blocks({1, 1}, {1, 2}, {"a1", "e"});
    const vec t = {0.5, 0.25}, s = {1.0, 1.0}, d = {2.0, 2.0}, occ = {2.0, 2.0};
    const qx::scf::virlap_input in = virial_case(b, t, s, d, occ, -1.0);
    qx::scf::virial_result r;
    const std::string out = stdout_of([&] { r = qx::scf::virlap(in, std::cout); });
    EXPECT_DOUBLE_EQ(r.kinetic, 0.5 * 2.0 + 2.0 * 0.25 * 2.0);
    EXPECT_DOUBLE_EQ(r.norm, 1.0);
    EXPECT_DOUBLE_EQ(r.potential, -3.0);
    EXPECT_DOUBLE_EQ(r.virial, 3.0);
    EXPECT_TRUE(has(out, "\n                 :  wavefunction norm =      1.00000000000  :\n")) << out;
}

// Occupied orbitals (summed occupation above the threshold) of positive energy, by their number in the
// irrep; an occupation equal to the threshold and an energy of exactly 0 are not reported.
TEST(ScfEnergy, WarningAboutOccupiedOrbitalsOfPositiveEnergy) {
    const auto b = blocks({2, 1, 2}, {1, 1, 2}, {"a1", "a2", "e"});
    // two occupation columns, orbital index fastest
    const vec occ = {2.0, 0.0, 1.0e-6, 0.0, 0.5, 0.0, 0.0, 0.0, 0.5, 0.0};
    const vec eig = {0.1, 0.2, 0.3, 0.05, 0.0};
    std::ostringstream out;
    qx::scf::warmo(b, 2, occ.data(), 5, eig.data(), 1.0e-6, out);
    const std::string bang(71, '!'), side = "    !" + std::string(69, ' ') + "!\n";
    EXPECT_EQ(out.str(), "\n    " + bang + "\n" + side +
                             "    ! WARNING : ORBITAL ENERGIES SHOULD BE NEGATIVE FOR OCCUPIED ORBITALS !\n" + side +
                             "    !      orbital energy (   0.10000) of occupied MO   1a1   is > 0      !\n"
                             "    !      orbital energy (   0.05000) of occupied MO   1e    is > 0      !\n"
                             "    " + bang + "\n\n");
    std::ostringstream none;
    const vec negative = {-0.1, 0.2, 0.3, -0.05, 0.0};
    qx::scf::warmo(b, 2, occ.data(), 5, negative.data(), 1.0e-6, none);
    EXPECT_EQ(none.str(), "");
}

// The coupling record of the open shells, pointing into the test's arrays (groups: the shells' groups of
// free rotation, or none).
qx::scf::rohf_coupling coupling(i64 nshls, const std::vector<i64>& nopsym, const std::vector<i64>& code,
                                const vec& c1, const vec& c2, const i64* groups = nullptr) {
    qx::scf::rohf_coupling rc;
    rc.nshls = nshls;
    rc.nopsym = nopsym.data();
    rc.shell_code = code.data();
    rc.c1 = c1.data();
    rc.c2 = c2.data();
    rc.free_group = groups;
    return rc;
}

qx::scf::diag_settings plain_settings(const qx::mpiparam& mp) {
    qx::scf::diag_settings s;
    s.iter = 2;
    s.mpinodes = &mp;
    return s;
}

TEST(ScfOrbitalUpdate, DiagonalisationSolvesTheGeneralizedProblem) {
    workdir w;
    const qx::mpiparam mp;
    const auto b = blocks({5, 3}, {1, 1}, {"a1", "b1"});
    const vec s = random_packed(b, 11, true), f = random_packed(b, 12);
    vec c = orthonormal_start(s, b), e(z(b.nmo()), 0.0);
    const std::vector<i64> nocc = {2, 1}, pair = {0, 0};
    qx::scf::residual_max r;
    i64 status = 1;
    qx::scf::rohf_coupling rc;
    stdout_of([&] {
        qx::scf::fdiag(f.data(), b, c.data(), e.data(), nocc.data(), pair.data(), rc, plain_settings(mp), r,
                       status, std::cout);
    });
    i64 off = 0, osq = 0;
    for (i64 ir = 0; ir < b.nirrep(); ++ir) {
        const i64 n = b.n[z(ir)];
        const vec ref = dsygv_values(square(f, b, ir), square(s, b, ir), n);
        for (i64 k = 0; k < n; ++k) EXPECT_NEAR(e[z(off + k)], ref[z(k)], 1e-10);
        // F C = S C eps column by column
        const vec fs = square(f, b, ir), ss = square(s, b, ir);
        for (i64 k = 0; k < n; ++k)
            for (i64 p = 0; p < n; ++p) {
                double x = 0.0;
                for (i64 q = 0; q < n; ++q)
                    x += (fs[z(q * n + p)] - e[z(off + k)] * ss[z(q * n + p)]) * c[z(osq + k * n + q)];
                EXPECT_NEAR(x, 0.0, 1e-10);
            }
        off += n;
        osq += n * n;
    }
}

// Damping and the final update on one 2 x 2 irrep behind an empty one (orbitals = SAOs, F = [[-1, 0.1],
// [0.1, 0.5]], the previous energies -1.2 and 0.4, d = 0.5): an ordinary pass diagonalises F + d diag(e)
// and divides the energies by 1 + d; the converged pass keeps the orbitals and reads the diagonal, or with
// $lastdiag (and with $cayley, which says so and gives up its rotation) scales the diagonal by 1 + d; the
// first pass without start vectors is not damped. The lower root of [[a, c], [c, b]] is
// (a + b - sqrt((a - b)^2 + 4 c^2)) / 2, the upper one with +.
TEST(ScfOrbitalUpdate, DampingAndTheFinalUpdate) {
    workdir w;
    const qx::mpiparam mp;
    const auto b = blocks({0, 2}, {1, 1}, {"a1", "b1"});
    const vec f = {-1.0, 0.1, 0.5};
    struct update_case {
        const char* what;
        i64 iter, converged, nostart;
        bool lastdiag, cayley;
        double a, d, divisor; // the matrix diagonalised, [[a, 0.1], [0.1, d]], and the energies' divisor
        bool orbitals_kept, cayley_line;
    };
    const update_case cases[] = {
        {"ordinary pass", 2, 0, 0, false, false, -1.0 - 0.5 * 1.2, 0.5 + 0.5 * 0.4, 1.5, false, false},
        {"converged: the diagonal", 2, 1, 0, false, false, -1.0, 0.5, 1.0, true, false},
        {"converged with $lastdiag", 2, 1, 0, true, false, -1.5, 0.75, 1.5, false, false},
        {"converged with $cayley", 2, 1, 0, false, true, -1.5, 0.75, 1.5, false, true},
        {"first pass without start vectors", 1, 0, 1, false, false, -1.0, 0.5, 1.0, false, false},
    };
    for (const update_case& u : cases) {
        SCOPED_TRACE(u.what);
        vec c = {1.0, 0.0, 0.0, 1.0}, e = {-1.2, 0.4};
        const std::vector<i64> nocc = {0, 1}, pair = {0, 0};
        qx::scf::diag_settings st;
        st.iter = u.iter;
        st.converged = u.converged;
        st.nostart = u.nostart;
        st.damp = 0.5;
        st.lastdiag = u.lastdiag;
        st.cayley = u.cayley;
        st.mpinodes = &mp;
        qx::scf::residual_max r;
        i64 status = 1;
        qx::scf::rohf_coupling rc;
        const std::string out = stdout_of([&] {
            qx::scf::fdiag(f.data(), b, c.data(), e.data(), nocc.data(), pair.data(), rc, st, r, status,
                           std::cout);
        });
        if (u.orbitals_kept) {
            EXPECT_EQ(e, (vec{-1.0, 0.5}));
            EXPECT_EQ(c, (vec{1.0, 0.0, 0.0, 1.0}));
        } else {
            const double root = std::sqrt((u.a - u.d) * (u.a - u.d) + 0.04);
            const double lo = (u.a + u.d - root) / 2.0, hi = (u.a + u.d + root) / 2.0;
            EXPECT_NEAR(e[0], lo / u.divisor, 1e-12);
            EXPECT_NEAR(e[1], hi / u.divisor, 1e-12);
            // the first orbital is the lower eigenvector of the matrix diagonalised
            EXPECT_NEAR(u.a * c[0] + 0.1 * c[1], lo * c[0], 1e-12);
            EXPECT_NEAR(0.1 * c[0] + u.d * c[1], lo * c[1], 1e-12);
            EXPECT_NEAR(c[0] * c[0] + c[1] * c[1], 1.0, 1e-12);
        }
        EXPECT_EQ(has(out, "          cayley: use diagonalization in last iteration\n"), u.cayley_line)
            << out;
        EXPECT_FALSE(has(out, "diagonalization: cayley")) << out;
    }
    // two open shells of one shell kind in one irrep cannot be coupled
    const auto b2 = blocks({2}, {1}, {"a1"});
    const vec f2 = {-1.0, 0.1, 0.5, -0.9, 0.1, 0.4};
    vec c = {1.0, 0.0, 0.0, 1.0}, e = {-1.0, 0.5};
    const std::vector<i64> nocc = {2}, pair = {0}, nopsym = {2}, code = {2, 2};
    const vec c1 = {1.0, 1.0}, c2 = {0.5, 0.5};
    const qx::scf::rohf_coupling rc = coupling(2, nopsym, code, c1, c2);
    const qx::scf::diag_settings st = plain_settings(mp);
    qx::scf::residual_max r;
    i64 status = 1;
    std::string msg;
    stdout_of_stop(
        [&] {
            qx::scf::fdiag(f2.data(), b2, c.data(), e.data(), nocc.data(), pair.data(), rc, st, r, status,
                           std::cout);
        },
        &msg);
    EXPECT_EQ(msg, "nshls=2 but nopsym > 1  in <fdiag>");
}

// The coupled operator of two open shells in one irrep (closed, open 1, open 2, empty orbital), built by
// hand from the rules per pair of shells: closed-closed, closed-empty and empty-empty keep the closed-shell
// operator F; open k with itself takes F_k; open k with closed a_k F - b_k F_k; open k with empty F_k; open k
// with open l b_k F_k - b_l F_l, its step taken over |F_k(i,i) - F_l(j,j)| + 1 Eh instead of the diagonal
// difference alone (shells the couplings tell apart, as every pair is without the groups of shells). The
// update diagonalises it: its eigenvalues and eigenvectors come back, the two open positions holding the
// two eigenvectors that fall on them in either order.
TEST(ScfOrbitalUpdate, CoupledOperatorOfTwoOpenShellsInOneIrrep) {
    workdir w;
    const qx::mpiparam mp;
    const auto b = blocks({4}, {1}, {"a1"});
    const vec fc = random_packed(b, 31), f1 = random_packed(b, 32), f2 = random_packed(b, 33);
    vec fock = fc;
    fock.insert(fock.end(), f1.begin(), f1.end());
    fock.insert(fock.end(), f2.begin(), f2.end());
    const std::vector<i64> nocc = {3}, pair = {0}, nopsym = {2}, code = {1, 2, 3, 0};
    const vec c1 = {1.7, 1.3}, c2 = {0.6, 0.4};
    const auto at = [](i64 i, i64 j) { return z(i * (i - 1) / 2 + j - 1); }; // i >= j, from 1
    // shell of orbital i: 0 closed or empty, k for open shell k
    const auto open = [&](i64 i) { return code[z(i - 1)] >= 2 ? code[z(i - 1)] - 1 : i64(0); };
    const auto fk = [&](i64 k, i64 i, i64 j) { return (k == 1 ? f1 : f2)[at(i, j)]; };
    vec m(z(16));
    for (i64 i = 1; i <= 4; ++i)
        for (i64 j = 1; j <= i; ++j) {
            const i64 k = open(i), l = open(j);
            double v = fc[at(i, j)];
            if (k > 0 && l > 0 && k == l) {
                v = fk(k, i, j);
            } else if (k > 0 && l > 0) {
                const double d = std::abs(fk(k, i, i) - fk(l, j, j));
                v = (c2[z(k - 1)] * fk(k, i, j) - c2[z(l - 1)] * fk(l, i, j)) * d / (d + 1.0);
            } else if (k > 0)
                v = code[z(j - 1)] == 1 ? c1[z(k - 1)] * v - c2[z(k - 1)] * fk(k, i, j) : fk(k, i, j);
            else if (l > 0)
                v = code[z(i - 1)] == 1 ? c1[z(l - 1)] * v - c2[z(l - 1)] * fk(l, i, j) : fk(l, i, j);
            m[z((j - 1) * 4 + i - 1)] = m[z((i - 1) * 4 + j - 1)] = v;
        }
    vec unit(z(16), 0.0);
    for (int k = 0; k < 4; ++k) unit[z(5 * k)] = 1.0;
    const vec want = dsygv_values(m, unit, 4);
    vec c = unit, e = {-1.0, -0.5, -0.2, 0.3};
    const qx::scf::rohf_coupling rc = coupling(3, nopsym, code, c1, c2);
    qx::scf::residual_max r;
    i64 status = 1;
    stdout_of([&] {
        qx::scf::fdiag(fock.data(), b, c.data(), e.data(), nocc.data(), pair.data(), rc, plain_settings(mp), r,
                       status, std::cout);
    });
    vec sorted = e;
    std::sort(sorted.begin(), sorted.end());
    for (i64 k = 0; k < 4; ++k) {
        EXPECT_NEAR(sorted[z(k)], want[z(k)], 1e-12) << "orbital " << k + 1;
        for (i64 p = 0; p < 4; ++p) {
            double mc = 0.0;
            for (i64 q = 0; q < 4; ++q) mc += m[z(q * 4 + p)] * c[z(k * 4 + q)];
            EXPECT_NEAR(mc, e[z(k)] * c[z(k * 4 + p)], 1e-12) << "orbital " << k + 1;
        }
    }
}

// Two open shells in one irrep whose coupled-operator diagonal runs against their positions (open shell 1
// at -0.2, open shell 2 at -0.6, closed orbital 1 below, empty orbital 4 above), the MO basis the SAO basis:
// the energy order would hand shell 1 the orbital of shell 2. Each open position keeps the orbital that
// comes from its own shell, with its energy.
TEST(ScfOrbitalUpdate, OpenShellsOfOneIrrepKeepTheirOrbitalsWhenTheirEnergiesCross) {
    workdir w;
    const qx::mpiparam mp;
    const auto b = blocks({4}, {1}, {"a"});
    // packed lower triangles, rows 1..4
    const vec fc = {-2.0, 0.01, -0.3, 0.02, 0.01, -0.4, 0.01, 0.02, 0.01, 0.5};
    const vec f1 = {-2.0, 0.01, -0.2, 0.02, 0.003, -0.3, 0.01, 0.02, 0.01, 0.5};
    const vec f2 = {-2.0, 0.01, -0.1, 0.02, 0.001, -0.6, 0.01, 0.02, 0.01, 0.5};
    vec fock = fc;
    fock.insert(fock.end(), f1.begin(), f1.end());
    fock.insert(fock.end(), f2.begin(), f2.end());
    const std::vector<i64> nocc = {3}, pair = {0}, nopsym = {2}, code = {1, 2, 3, 0}, groups = {1, 2};
    const vec c1 = {2.0, 2.0}, c2 = {1.0, 1.0};
    vec c(z(16), 0.0), e = {-2.0, -0.2, -0.6, 0.5};
    for (int k = 0; k < 4; ++k) c[z(5 * k)] = 1.0;
    const qx::scf::rohf_coupling rc =
        coupling(3, nopsym, code, c1, c2, groups.data());
    qx::scf::residual_max r;
    i64 status = 1;
    stdout_of([&] {
        qx::scf::fdiag(fock.data(), b, c.data(), e.data(), nocc.data(), pair.data(), rc, plain_settings(mp),
                       r, status, std::cout);
    });
    EXPECT_GT(std::abs(c[z(1 * 4 + 1)]), 0.99) << "position 2 holds the orbital of shell 1";
    EXPECT_GT(std::abs(c[z(2 * 4 + 2)]), 0.99) << "position 3 holds the orbital of shell 2";
    EXPECT_NEAR(e[1], -0.2, 0.01);
    EXPECT_NEAR(e[2], -0.6, 0.01);
}

// Two open shells the couplings cannot tell apart, in one irrep with an open-open element that turns them
// into one another: in their group the update turns the new pair back to the nearest orthonormal pair to the
// old one, so that the overlap block of old and new open orbitals is symmetric and positive definite, and
// spans what the plain update spans.
TEST(ScfOrbitalUpdate, OpenShellsThatTurnFreelyKeepTheNearestOrbitals) {
    workdir w;
    const qx::mpiparam mp;
    const auto b = blocks({4}, {1}, {"a"});
    const vec fc = {-2.0, 0.05, -0.5, 0.04, 0.06, -0.5, 0.03, 0.08, 0.07, 0.5};
    const vec f1 = {-2.0, 0.05, -0.5, 0.04, 0.12, -0.45, 0.03, 0.08, 0.07, 0.5};
    const vec f2 = {-2.0, 0.05, -0.48, 0.04, -0.1, -0.5, 0.03, 0.08, 0.07, 0.5};
    vec fock = fc;
    fock.insert(fock.end(), f1.begin(), f1.end());
    fock.insert(fock.end(), f2.begin(), f2.end());
    const std::vector<i64> nocc = {3}, pair = {0}, nopsym = {2}, code = {1, 2, 3, 0};
    const vec c1 = {2.0, 2.0}, c2 = {1.0, 1.0};
    const auto update = [&](const std::vector<i64>* groups) {
        vec c(z(16), 0.0), e = {-2.0, -0.5, -0.5, 0.5};
        for (int k = 0; k < 4; ++k) c[z(5 * k)] = 1.0;
        const qx::scf::rohf_coupling rc =
            coupling(3, nopsym, code, c1, c2, groups != nullptr ? groups->data() : nullptr);
        qx::scf::residual_max r;
        i64 status = 1;
        stdout_of([&] {
            qx::scf::fdiag(fock.data(), b, c.data(), e.data(), nocc.data(), pair.data(), rc,
                           plain_settings(mp), r, status, std::cout);
        });
        return c;
    };
    const std::vector<i64> one_group = {1, 1}, apart = {1, 2};
    const vec kept = update(&one_group), plain = update(&apart);
    // old orbital p (unit vector p) against the new column at position q: c[q * 4 + p]
    const auto m = [&](const vec& c, int p, int q) { return c[z(q * 4 + p)]; };
    EXPECT_GT(std::abs(m(plain, 1, 2)), 0.05) << "the plain update turns the open pair";
    EXPECT_NEAR(m(kept, 1, 2), m(kept, 2, 1), 1e-12);
    EXPECT_GT(m(kept, 1, 1), 0.0);
    EXPECT_GT(m(kept, 2, 2), 0.0);
    EXPECT_GT(m(kept, 1, 1) * m(kept, 2, 2) - m(kept, 1, 2) * m(kept, 2, 1), 0.0);
    // the same open space as the eigenvectors of the coupled operator (open-open element b_1 F_1 - b_2 F_2
    // within the group): the operator maps the two kept columns into their own span
    const auto at = [](i64 i, i64 j) {
        return z(i >= j ? i * (i - 1) / 2 + j - 1 : j * (j - 1) / 2 + i - 1);
    };
    const auto op = [&](i64 i, i64 j) { // the packed rule of row max(i, j)
        if (i < j) std::swap(i, j);
        const i64 k = code[z(i - 1)], l = code[z(j - 1)];
        const vec& fk = k == 2 ? f1 : f2;
        const vec& fl = l == 2 ? f1 : f2;
        if (k >= 2 && l >= 2) return k == l ? fk[at(i, j)] : fk[at(i, j)] - fl[at(i, j)];
        if (k >= 2) return l == 1 ? 2.0 * fc[at(i, j)] - fk[at(i, j)] : fk[at(i, j)];
        if (l >= 2) return k == 1 ? 2.0 * fc[at(i, j)] - fl[at(i, j)] : fl[at(i, j)];
        return fc[at(i, j)];
    };
    for (int q = 1; q <= 2; ++q) {
        vec v(4, 0.0);
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) v[z(i)] += op(i + 1, j + 1) * m(kept, j, q);
        vec rest = v;
        for (int t = 1; t <= 2; ++t) {
            double x = 0.0;
            for (int i = 0; i < 4; ++i) x += m(kept, i, t) * v[z(i)];
            for (int i = 0; i < 4; ++i) rest[z(i)] -= x * m(kept, i, t);
        }
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(rest[z(i)], 0.0, 1e-12) << "column " << q + 1;
    }
}

// Which open shells turn into one another at no energy cost: one occupation, one coupling within the group
// (for a shell of one orbital only 2a - b with itself), alike to every other shell.
TEST(ScfOrbitalUpdate, GroupsOfShellsThatTurnFreely) {
    struct group_case {
        const char* name;
        i64 m;
        vec a, b, nu;
        std::vector<i64> orbitals, want;
    };
    const vec hs3a = {0.5, 1, 1, 1, 0.5, 1, 1, 1, 0.5}, hs3b = {1, 2, 2, 2, 1, 2, 2, 2, 1};
    const group_case cases[] = {
        {"O2 pi_g*: self 1/2 1, cross 1 2", 2, {0.5, 1, 1, 0.5}, {1, 2, 2, 1}, {1, 1}, {1, 1}, {1, 1}},
        {"a shell of two orbitals needs a = 1 b = 2 with itself", 2, {0.5, 1, 1, 0.5}, {1, 2, 2, 1}, {1, 1},
         {2, 1}, {1, 2}},
        {"a shell of two orbitals with a = 1 b = 2", 2, {1, 1, 1, 0.5}, {2, 2, 2, 1}, {1, 1}, {2, 1}, {1, 1}},
        {"other occupations", 2, {0.5, 1, 1, 0.5}, {1, 2, 2, 1}, {1, 0.5}, {1, 1}, {1, 2}},
        {"N 4S high-spin", 3, hs3a, hs3b, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}},
        // shells 1 and 2 couple alike with each other but not with shell 3
        {"N mixed", 3, {0.5, 0.5, 1, 0.5, 0.5, 0.75, 1, 0.75, 0.5}, {1, 0.5, 2, 0.5, 1, 1.5, 2, 1.5, 1},
         {1, 1, 1}, {1, 1, 1}, {1, 2, 3}},
        {"CH2 self 3/4 0, cross 1 2", 2, {0.75, 1, 1, 0.75}, {0, 2, 2, 0}, {1, 1}, {1, 1}, {1, 2}},
        // 1 and 3 alike (with each other and towards 2), 2 apart
        {"two of three", 3, {0.5, 0.5, 1, 0.5, 0.5, 0.5, 1, 0.5, 0.5}, {1, 0.5, 2, 0.5, 1, 0.5, 2, 0.5, 1},
         {1, 1, 1}, {1, 1, 1}, {1, 2, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(qx::scf::free_rotation_groups(c.m, c.a.data(), c.b.data(), c.nu.data(), c.orbitals.data()),
                  c.want);
    }
}

TEST(ScfOrbitalUpdate, LevelShiftReachesTheTargetAndIsTakenOut) {
    // one irrep, MO basis = SAO basis: occupied diagonal -0.5 and -0.8, virtual 0.1 and 0.7
    vec w = {-0.8, 0.01, -0.5, 0.02, 0.03, 0.1, 0.0, 0.01, 0.02, 0.7};
    qx::scf::vshift_result r;
    const std::string out = stdout_of([&] { r = qx::scf::vshift(2, 4, w.data(), "a1", 1.0, std::cout); });
    EXPECT_NEAR(r.gap, 0.6, 1e-15);
    EXPECT_NEAR(r.shift, 0.4, 1e-15);
    EXPECT_NEAR(w[5] - w[2], 1.0, 1e-15) << "the gap reaches the target";
    EXPECT_NEAR(w[9], 1.1, 1e-15);
    EXPECT_EQ(out, "          irrep a1  : virtual orbitals shifted by    0.40000\n");
    double wide[] = {-0.5, 0.0, 2.0};
    EXPECT_EQ(qx::scf::vshift(1, 2, wide, "a1", 1.0, std::cout).gap, 2.5);
    EXPECT_EQ(wide[2], 2.0) << "a gap above the target shifts nothing";

    // In the orbital update the shift goes back out of the energies: at converged orbitals they stay.
    workdir wd;
    const qx::mpiparam mp;
    const auto b = blocks({4}, {1}, {"a1"});
    const vec f = {-0.8, 0.0, -0.5, 0.0, 0.0, 0.1, 0.0, 0.0, 0.0, 0.7}, s = {1, 0, 1, 0, 0, 1, 0, 0, 0, 1};
    vec c(16, 0.0), e = {-0.8, -0.5, 0.1, 0.7};
    for (int k = 0; k < 4; ++k) c[z(5 * k)] = 1.0;
    auto st = plain_settings(mp);
    st.shift_mode = 1;
    st.target = 1.0;
    const std::vector<i64> nocc = {2}, pair = {0};
    qx::scf::residual_max rm;
    i64 status = 1;
    qx::scf::rohf_coupling rc;
    const std::string o = stdout_of([&] {
        qx::scf::fdiag(f.data(), b, c.data(), e.data(), nocc.data(), pair.data(), rc, st, rm, status,
                       std::cout);
    });
    EXPECT_TRUE(has(o, "virtual orbitals shifted by    0.40000"));
    const vec want = {-0.8, -0.5, 0.1, 0.7};
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(e[z(k)], want[z(k)], 1e-14);
    (void)s;
}

TEST(ScfOrbitalUpdate, CayleyRotationStaysOrthogonal) {
    const auto b = blocks({6}, {1}, {"a"});
    const vec w = random_packed(b, 21);
    for (i64 o : {0, 2, 6}) {
        vec c(36, 0.0), e(6);
        for (int k = 0; k < 6; ++k) c[z(7 * k)] = 1.0;
        const std::string out =
            stdout_of([&] { qx::scf::fcayley(2, o, w.data(), c.data(), e.data(), 6, std::cout); });
        EXPECT_EQ(out, "          diagonalization: cayley\n");
        for (int p = 0; p < 6; ++p) {
            EXPECT_EQ(e[z(p)], w[z(p * (p + 1) / 2 + p)]);
            for (int q = 0; q < 6; ++q) {
                double x = 0.0;
                for (int k = 0; k < 6; ++k) x += c[z(p * 6 + k)] * c[z(q * 6 + k)];
                EXPECT_NEAR(x, p == q ? 1.0 : 0.0, 1e-12);
            }
        }
        if (o == 0) {
            for (int k = 0; k < 36; ++k) EXPECT_EQ(c[z(k)], k % 7 == 0 ? 1.0 : 0.0);
        }
    }
}

// One closed-shell orbital update (no open shells, no pair irreps) with settings st; returns its output.
std::string closed_shell_update(const vec& f, const qx::scf::sao_blocks& b, vec& c, vec& e,
                                const std::vector<i64>& nocc, const qx::scf::diag_settings& st) {
    const std::vector<i64> pair(z(b.nirrep()), 0);
    qx::scf::residual_max r;
    i64 status = 1;
    qx::scf::rohf_coupling rc;
    return stdout_of([&] {
        qx::scf::fdiag(f.data(), b, c.data(), e.data(), nocc.data(), pair.data(), rc, st, r, status,
                       std::cout);
    });
}

// With $cayley the rotation replaces the diagonalisation from iteration 2 on while every first-order
// angle |F_ia / (e_a - e_i)| is at most 0.1; iteration 1 never rotates and iterations 10, 30, 50, ...
// always diagonalise. One occupied and one virtual orbital at -1 and 1 hartree.
TEST(ScfOrbitalUpdate, CayleyRoadByIterationAndAngle) {
    workdir w;
    const qx::mpiparam mp;
    const auto b = blocks({2}, {1}, {"a"});
    const std::vector<i64> nocc = {1};
    const struct {
        i64 iter;
        double coupling; // angle coupling / 2
        bool rotates;
    } cases[] = {{1, 0.02, false},  {2, 0.02, true},  {9, 0.02, true},  {10, 0.02, false}, {11, 0.02, true},
                 {20, 0.02, true},  {30, 0.02, false}, {50, 0.02, false}, {2, 0.2, true},  {2, 0.25, false}};
    for (const auto& u : cases) {
        SCOPED_TRACE(testing::Message() << "iteration " << u.iter << ", coupling " << u.coupling);
        const vec f = {-1.0, u.coupling, 1.0};
        vec c = {1.0, 0.0, 0.0, 1.0}, e = {-1.0, 1.0};
        auto st = plain_settings(mp);
        st.iter = u.iter;
        st.cayley = true;
        const std::string out = closed_shell_update(f, b, c, e, nocc, st);
        EXPECT_EQ(has(out, "diagonalization: cayley\n"), u.rotates) << out;
        // the rotation takes the diagonal as energies; the diagonalisation the roots -+sqrt(1 + c^2)
        const double root = std::sqrt(1.0 + u.coupling * u.coupling);
        EXPECT_NEAR(e[0], u.rotates ? -1.0 : -root, 1e-12);
        EXPECT_NEAR(e[1], u.rotates ? 1.0 : root, 1e-12);
    }
}

// From iteration 2 the $cayley prediagonalisation covers the occupied orbitals above -3 hartree and the
// virtual ones up to the first above 3 hartree, and skips an irrep whose energies are out of order. The
// Fock matrix couples orbitals 1, 2 and orbitals 3, 4 by 0.3 and nothing across, so the Cayley road is
// taken and the energies are the diagonal of the Fock matrix in the prediagonalised orbitals: the block
// eigenvalues (a + b -+ sqrt((a - b)^2 + 4 c^2)) / 2 where a block was prediagonalised, the plain diagonal
// where not.
TEST(ScfOrbitalUpdate, PrediagonalisationWindowFromTheSecondIteration) {
    workdir w;
    const qx::mpiparam mp;
    const auto b = blocks({4}, {1}, {"a"});
    const std::vector<i64> nocc = {2};
    const auto root = [](double a, double bb) { return std::sqrt((a - bb) * (a - bb) + 0.36); };
    const auto lower = [&](double a, double bb) { return 0.5 * (a + bb - root(a, bb)); };
    const auto upper = [&](double a, double bb) { return 0.5 * (a + bb + root(a, bb)); };
    const struct {
        const char* what;
        vec diag, incoming, want;
    } cases[] = {
        {"inside the window",
         {-2, -1, 1, 2},
         {-2, -1, 1, 2},
         {lower(-2, -1), upper(-2, -1), lower(1, 2), upper(1, 2)}},
        {"frozen core and high virtual", {-5, -1, 1, 5}, {-5, -1, 1, 5}, {-5, -1, 1, 5}},
        {"energies out of order", {-2, -1, 1, 2}, {-1, -2, 1, 2}, {-2, -1, 1, 2}},
    };
    for (const auto& u : cases) {
        SCOPED_TRACE(u.what);
        const vec f = {u.diag[0], 0.3, u.diag[1], 0.0, 0.0, u.diag[2], 0.0, 0.0, 0.3, u.diag[3]};
        vec c(16, 0.0), e = u.incoming;
        for (int k = 0; k < 4; ++k) c[z(5 * k)] = 1.0;
        auto st = plain_settings(mp);
        st.cayley = true;
        const std::string out = closed_shell_update(f, b, c, e, nocc, st);
        ASSERT_TRUE(has(out, "diagonalization: cayley\n")) << out;
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(e[z(k)], u.want[z(k)], 1e-12) << k;
    }
}

// Only the Cayley transform (method 2) is there: method 1 and any other stop with their messages.
TEST(ScfOrbitalUpdate, CayleyMethodsOtherThanTwoStop) {
    const vec w = {-1.0, 0.1, 0.5};
    for (const auto& [method, text] : {std::pair<i64, const char*>{1, " wieder einkommentieren.."},
                                       std::pair<i64, const char*>{3, "ityp known"}}) {
        vec c = {1.0, 0.0, 0.0, 1.0}, e(2);
        std::string message;
        qx_test::stdout_of_stop(
            [&] { qx::scf::fcayley(method, 1, w.data(), c.data(), e.data(), 2, std::cout); }, &message);
        EXPECT_NE(message.find(text), std::string::npos) << method << ": " << message;
    }
}

// One occupied-virtual pair against the closed form: the first-order angle x = -F12/(F11-F22), damped to
// k = x/sqrt(50x^2+1), and the Cayley factor of the generator [[0,k],[-k,0]],
// U = [[1-k^2/4, k], [-k, 1-k^2/4]]/(1+k^2/4); diagonal elements closer than 1e-8 give no rotation.
TEST(ScfOrbitalUpdate, CayleyAngleOfOnePairIsTheDampedFirstOrderAngle) {
    struct pair_case {
        double a, b, f;
    };
    for (const auto [a, b, f] : {pair_case{-1.0, 0.5, 0.3}, pair_case{-1.0, -0.9, 0.4}, pair_case{0.2, 0.2 + 5e-9, 0.1}}) {
        SCOPED_TRACE(b);
        const vec w = {a, f, b}; // packed: (1,1), (2,1), (2,2)
        vec c = {1.0, 0.0, 0.0, 1.0}, e(2);
        stdout_of([&] { qx::scf::fcayley(2, 1, w.data(), c.data(), e.data(), 2, std::cout); });
        const double d = a - b, x = std::abs(d) <= 1e-8 ? 0.0 : -f / d, k = x / std::sqrt(50.0 * x * x + 1.0);
        const double n = 1.0 + k * k / 4.0;
        EXPECT_NEAR(c[0], (1.0 - k * k / 4.0) / n, 1e-14);
        EXPECT_NEAR(c[1], -k / n, 1e-14);
        EXPECT_NEAR(c[2], k / n, 1e-14);
        EXPECT_NEAR(c[3], (1.0 - k * k / 4.0) / n, 1e-14);
        EXPECT_LT(std::abs(k), 1.0 / std::sqrt(50.0));
        EXPECT_EQ(e, (vec{a, b}));
    }
}

// The orbital-energy bookkeeping: the individual shifts go back by position (in a UHF run weighted by each
// spin's occupation, so an empty orbital gets none back), and the largest change counts only the energies
// strictly inside the window; an irrep without orbitals moves no position.
TEST(ScfOrbitalEnergies, ShiftsGoBackAndTheChangeCountsInsideTheWindow) {
    const auto b = blocks({2, 0, 1}, {1, 1, 2}, {"a1", "a2", "b1"});
    const vec shifts = {0.5, 0.25, 0.25};
    vec e = {-1.0, 0.5, 0.25};
    qx::scf::eigshf(false, b, e.data(), nullptr, shifts.data(), nullptr);
    EXPECT_EQ(e, (vec{-0.5, 0.75, 0.5}));
    vec ea = {-1.0, 0.5, 0.25}, eb = {-0.75, 0.5, 0.5};
    const vec occ = {1.0, 0.0, 1.0, 0.0, 1.0, 0.5}; // alpha, then beta
    qx::scf::eigshf(true, b, ea.data(), eb.data(), shifts.data(), occ.data());
    EXPECT_EQ(ea, (vec{-0.5, 0.5, 0.5}));
    EXPECT_EQ(eb, (vec{-0.75, 0.75, 0.625}));

    const vec old = {-1.0, 0.5, 0.25}, now = {-1.5, 0.625, 0.375};
    EXPECT_EQ(qx::scf::eigdiff(old.data(), now.data(), -1.0e10, 1.0e10, b), 0.5);
    EXPECT_EQ(qx::scf::eigdiff(old.data(), now.data(), -1.5, 1.0e10, b), 0.125) << "on the bound: out";
    EXPECT_EQ(qx::scf::eigdiff(old.data(), now.data(), -1.0e10, -2.0, b), 0.0) << "none inside";
    EXPECT_EQ(qx::scf::eigdiff(old.data(), old.data(), -1.0e10, 1.0e10, b), 0.0);
    EXPECT_EQ(qx::scf::eigdiff(old.data(), now.data(), -1.0e10, 1.0e10, blocks({}, {}, {})), 0.0);
}

// The product of two n x n matrices, by the textbook loops (the code under test goes through BLAS).
vec product(const vec& a, const vec& c, i64 n) {
    vec x(z(n * n), 0.0);
    for (i64 i = 0; i < n; ++i)
        for (i64 j = 0; j < n; ++j)
            for (i64 k = 0; k < n; ++k) x[z(j * n + i)] += a[z(k * n + i)] * c[z(j * n + k)];
    return x;
}

// FDS - SDF of one irrep block, packed lower triangle (p > q), as the error vector holds it
vec commutator(const vec& f, const vec& d, const vec& s, i64 n) {
    vec e(z(n * (n + 1) / 2), 0.0);
    const vec x = product(product(f, d, n), s, n);
    for (i64 p = 1; p <= n; ++p)
        for (i64 q = 1; q < p; ++q) e[z(p * (p - 1) / 2 + q - 1)] = x[z((p - 1) * n + q - 1)] - x[z((q - 1) * n + p - 1)];
    return e;
}

TEST(ScfDiis, CoefficientsSolveTheBorderedSystem) {
    workdir w;
    const auto b = blocks({4}, {2}, {"e"});
    const vec s = random_packed(b, 31, true);
    // Long file names that agree in more than 80 characters stay two files (the unit layer takes 150).
    const std::string stem = (w.path() / std::string(140 - w.path().string().size(), 'x')).string();
    ASSERT_GT(stem.size(), 100u);
    qx::scf::diis_history h;
    std::vector<vec> errs, focks;
    const vec energies = {-1.0, -1.5, -1.2};
    vec coef;
    for (i64 k = 1; k <= 3; ++k) {
        vec f = random_packed(b, 40 + unsigned(k)), d = random_packed(b, 50 + unsigned(k));
        vec e = commutator(square(f, b, 0), square(d, b, 0), square(s, b, 0), 4);
        for (double& x : e) x *= 2.0; // the degeneracy weight
        errs.push_back(e);
        focks.push_back(f);
        qx::scf::newcnv_input in;
        in.blocks = &b;
        in.k = k;
        in.m = 5;
        in.overlap = s.data();
        in.dens = d.data();
        in.energy = energies[z(k - 1)];
        in.errvec = stem + "errvec";
        in.oldfock = stem + "oldfock";
        in.print = 2;
        std::string out;
        try {
            out = stdout_of([&] { coef = qx::scf::newcnv(in, f.data(), h, std::cout); });
        } catch (const qx::fatal& e) {
            ADD_FAILURE() << e.what() << testing::internal::GetCapturedStdout();
            return;
        }
        if (k == 3) {
            // the bordered system: diagonals scaled by 1.2 except at the lowest energy (pass 2)
            vec a(16, 0.0), rhs = {0, 0, 0, -1};
            for (int i = 0; i < 3; ++i) {
                for (int j = 0; j < 3; ++j) a[z(j * 4 + i)] = full_trace(errs[z(i)], errs[z(j)]);
                a[z(i * 4 + i)] = (a[z(i * 4 + i)] + 1e-20) * (i == 1 ? 1.0 : 1.2);
                a[z(3 * 4 + i)] = a[z(i * 4 + 3)] = -1.0;
            }
            // the debug print: the input matrices, the error block of the irrep, then the lowest
            // energy, the bordered matrix column by column and the coefficients, the output Fock matrix
            std::vector<std::size_t> at;
            for (const char* t : {" INPUT DENSITY MATRIX:\n", " INPUT FOCK MATRIX:\n", " OVERLAP MATRIX:\n",
                                  "ERROR VECTOR for IRREP  e\n", "Norm of current diis error:",
                                  "ITERATION WITH THE LOWEST ENERGY: 2\n", "GG MATRIX of iteration no.  3\n",
                                  "\n \n  APPLIED VECTOR of DIIS COEFFICIENTS :\n", " OUTPUT FOCK MATRIX:\n"}) {
                at.push_back(out.find(t));
                ASSERT_NE(at.back(), std::string::npos) << t << "\n" << out;
                if (at.size() > 1) {
                    EXPECT_LT(at[at.size() - 2], at.back()) << t;
                }
            }
            std::istringstream gg(out.substr(out.find('\n', at[6]) + 1));
            for (int j = 0; j < 4; ++j) {
                std::string line;
                std::getline(gg, line);
                ASSERT_EQ(line.size(), 4u * 13u) << line;
                for (int i = 0; i < 4; ++i)
                    EXPECT_NEAR(std::stod(line.substr(z(13 * i), 13)), a[z(j * 4 + i)], 5e-9) << j << " " << i;
            }
            i64 info = 0;
            qx::dgesv(4, 1, a.data(), 4, rhs.data(), 4, info);
            ASSERT_EQ(info, 0);
            ASSERT_EQ(coef.size(), 3u);
            double sum = 0.0;
            for (int j = 0; j < 3; ++j) {
                EXPECT_NEAR(coef[z(j)], rhs[z(j)], 1e-10);
                sum += coef[z(j)];
            }
            EXPECT_NEAR(sum, 1.0, 1e-12);
            for (std::size_t x = 0; x < f.size(); ++x)
                EXPECT_NEAR(f[x], coef[0] * focks[0][x] + coef[1] * focks[1][x] + coef[2] * focks[2][x], 1e-12);
            EXPECT_TRUE(has(out, "Norm of current diis error:"));
        }
        if (k == 1) {
            EXPECT_TRUE(coef.empty());
            EXPECT_TRUE(has(out, " INPUT FOCK MATRIX:"));
            EXPECT_FALSE(has(out, "Norm of current diis error:"));
            EXPECT_FALSE(has(out, "GG MATRIX"));
        }
    }
    EXPECT_TRUE(std::filesystem::exists(stem + "errvec"));
    EXPECT_TRUE(std::filesystem::exists(stem + "oldfock"));

    // Two passes with the same error vector and no diagonal scaling: the bordered system is singular; the
    // older pass is dropped and the current Fock matrix stays.
    qx::scf::diis_history h2;
    const vec f0 = random_packed(b, 61), d0 = random_packed(b, 62);
    for (i64 k = 1; k <= 2; ++k) {
        vec f = f0;
        qx::scf::newcnv_input in;
        in.blocks = &b;
        in.k = k;
        in.m = 5;
        in.qscal = 1.0;
        in.overlap = s.data();
        in.dens = d0.data();
        in.energy = -1.0;
        in.errvec = stem + "e2";
        in.oldfock = stem + "f2";
        stdout_of([&] { coef = qx::scf::newcnv(in, f.data(), h2, std::cout); });
        if (k == 2) {
            ASSERT_EQ(coef.size(), 2u);
            EXPECT_EQ(coef[0], 0.0);
            EXPECT_EQ(coef[1], 1.0);
            for (std::size_t x = 0; x < f.size(); ++x) EXPECT_EQ(f[x], f0[x]);
        }
    }
}

// Beyond the window (m = 3, six passes) with two spin channels and with two restricted shell sets over
// irreps of different degeneracy, one of them empty: each pass's coefficients are those of the bordered
// system over the last m error vectors (weights sqrt(g), or g/c with the two-particle scale c), the later
// of two equal lowest energies keeps its diagonal unscaled, and the Fock sets are the same combination of
// the stored passes' incoming sets.
TEST(ScfDiis, WindowWrapsOverItsRecordsWithSpinAndShellSets) {
    const auto b = blocks({3, 0, 2}, {1, 1, 2}, {"a1", "a2", "e"});
    const i64 ntri = b.ntri(), m = 3;
    const vec s = random_packed(b, 71, true);
    const vec energies = {-1.0, -1.3, -1.1, -1.3, -1.2, -1.25};
    // the error block of irrep r: F D S - S D F of the packed sets f and d, packed (p > q)
    const auto block = [&](const vec& f, const vec& d, i64 r) {
        const i64 n = b.n[z(r)];
        return commutator(square(f, b, r), square(d, b, r), square(s, b, r), n);
    };
    for (const bool uhf : {true, false}) {
        SCOPED_TRACE(uhf ? "two spin channels" : "two shell sets");
        workdir w;
        const double scale = uhf ? 1.0 : 0.5;
        qx::scf::diis_history h;
        std::vector<vec> errs, focks;
        for (i64 k = 1; k <= 6; ++k) {
            SCOPED_TRACE(k);
            vec f = random_packed(b, 80 + unsigned(k)), d = random_packed(b, 90 + unsigned(k));
            const vec f2 = random_packed(b, 100 + unsigned(k)), d2 = random_packed(b, 110 + unsigned(k));
            vec e;
            for (i64 r = 0; r < 3; ++r) {
                if (b.n[z(r)] == 0) continue;
                const double g = double(b.deg[z(r)]);
                vec er;
                if (uhf) {
                    // alpha block here, beta block appended after the loop
                    vec da(d.size());
                    for (std::size_t x = 0; x < d.size(); ++x)
                        da[x] = 0.5 * (d[x] + d2[x]);
                    er = block(f, da, r);
                    for (double& x : er)
                        x *= std::sqrt(g);
                } else {
                    vec diff(f.size());
                    for (std::size_t x = 0; x < f.size(); ++x)
                        diff[x] = f2[x] - f[x];
                    er = block(f, d, r);
                    const vec e2 = block(diff, d2, r);
                    for (std::size_t x = 0; x < er.size(); ++x)
                        er[x] = (er[x] + e2[x]) * g / scale;
                }
                e.insert(e.end(), er.begin(), er.end());
            }
            if (uhf)
                for (i64 r = 0; r < 3; ++r) {
                    if (b.n[z(r)] == 0) continue;
                    vec db(d.size());
                    for (std::size_t x = 0; x < d.size(); ++x)
                        db[x] = 0.5 * (d[x] - d2[x]);
                    vec er = block(f2, db, r);
                    for (double& x : er)
                        x *= std::sqrt(double(b.deg[z(r)]));
                    e.insert(e.end(), er.begin(), er.end());
                }
            errs.push_back(e);
            vec fs = f, ds = d;
            fs.insert(fs.end(), f2.begin(), f2.end());
            ds.insert(ds.end(), d2.begin(), d2.end());
            focks.push_back(fs);
            qx::scf::newcnv_input in;
            in.blocks = &b;
            in.nshls = 2;
            in.uhf = uhf;
            in.k = k;
            in.m = m;
            in.scale = scale;
            in.overlap = s.data();
            in.dens = ds.data();
            in.energy = energies[z(k - 1)];
            in.print = uhf && k == 2 ? 2 : 0;
            vec coef;
            const std::string out = stdout_of([&] { coef = qx::scf::newcnv(in, fs.data(), h, std::cout); });
            if (in.print == 2) {
                // the error blocks of the debug print: the alpha blocks of all irreps, then the beta blocks
                std::size_t last = 0;
                for (const char* head :
                     {" ALPHA ERROR VECTOR for IRREP  a1\n", " ALPHA ERROR VECTOR for IRREP  e\n",
                      " BETA ERROR VECTOR for IRREP  a1\n", " BETA ERROR VECTOR for IRREP  e\n"}) {
                    const std::size_t at = out.find(head);
                    ASSERT_NE(at, std::string::npos) << head << out;
                    EXPECT_GT(at, last) << head << out;
                    last = at;
                }
            }
            if (k == 1) {
                EXPECT_TRUE(coef.empty());
                EXPECT_EQ(fs, focks.back());
                continue;
            }
            const i64 n = std::min(k, m), first = k - n; // window: passes first+1 .. k
            const std::size_t at = out.find("Norm of current diis error: ");
            ASSERT_NE(at, std::string::npos) << out;
            EXPECT_NEAR(std::stod(out.substr(at + 28)), std::sqrt(full_trace(e, e)),
                        2e-4 * std::sqrt(full_trace(e, e)));
            i64 low = 0;
            for (i64 j = 0; j < n; ++j)
                if (energies[z(first + j)] <= energies[z(first + low)]) low = j;
            if (k == 4) {
                EXPECT_EQ(low, 2) << "the later of the two equal lowest energies";
            }
            const i64 na = n + 1;
            vec a(z(na * na), 0.0), rhs(z(na), 0.0);
            rhs[z(n)] = -1.0;
            for (i64 i = 0; i < n; ++i) {
                for (i64 j = 0; j < n; ++j)
                    a[z(j * na + i)] = full_trace(errs[z(first + i)], errs[z(first + j)]);
                a[z(i * na + i)] = (a[z(i * na + i)] + 1e-20) * (i == low ? 1.0 : 1.2);
                a[z(n * na + i)] = a[z(i * na + n)] = -1.0;
            }
            i64 info = 0;
            qx::dgesv(na, 1, a.data(), na, rhs.data(), na, info);
            ASSERT_EQ(info, 0);
            ASSERT_EQ(coef.size(), z(n));
            for (i64 j = 0; j < n; ++j)
                EXPECT_NEAR(coef[z(j)], rhs[z(j)], 1e-9) << j;
            ASSERT_EQ(fs.size(), z(2 * ntri));
            for (std::size_t x = 0; x < fs.size(); ++x) {
                double ref = 0.0;
                for (i64 j = 0; j < n; ++j)
                    ref += rhs[z(j)] * focks[z(first + j)][x];
                EXPECT_NEAR(fs[x], ref, 1e-9) << x;
            }
        }
    }
}

TEST(ScfDifferenceDensities, FockFromIncrementsEqualsTheFullBuild) {
    // a linear "Fock build" over N = 6 values and a sequence of converging densities
    const i64 n = 6;
    std::mt19937 g(7);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    vec l(z(n * n));
    for (double& x : l) x = u(g);
    const auto build = [&](const vec& d) {
        vec f(z(n), 0.0);
        for (i64 i = 0; i < n; ++i)
            for (i64 j = 0; j < n; ++j) f[z(i)] += l[z(j * n + i)] * d[z(j)];
        return f;
    };
    for (i64 p : {0, 1, 3}) {
        SCOPED_TRACE(p);
        workdir w;
        const i64 ud = qx::file_utils::open_seq("dens"), uf = qx::file_utils::open_seq("fock");
        qx::diffden_settings dd;
        dd.maxlin = 20;
        dd.nlin = p;
        qx::scf::init_diffden(dd);
        vec d(z(n));
        for (double& x : d) x = u(g);
        for (int pass = 1; pass <= 8; ++pass) {
            for (double& x : d) x += std::pow(0.3, pass) * u(g);
            vec delta(z(n));
            double norm = -1.0;
            stdout_of([&] { qx::scf::ddmat(delta.data(), d.data(), n, dd, norm, ud, std::cout); });
            vec f = build(delta);
            const i64 before = dd.n;
            qx::scf::dfmat(f.data(), n, dd, uf, "dfock");
            const vec ref = build(d);
            for (i64 i = 0; i < n; ++i) EXPECT_NEAR(f[z(i)], ref[z(i)], 1e-12) << "pass " << pass;
            // the scratch file lives within the call; with P = 1 the count starts again at 1
            EXPECT_FALSE(std::filesystem::exists("dfock"));
            EXPECT_EQ(dd.n, p == 1 ? 1 : before);
            if (p == 0) {
                for (i64 i = 0; i < n; ++i) EXPECT_EQ(delta[z(i)], d[z(i)]);
            }
        }
        qx::file_utils::releaseunit(const_cast<i64&>(ud), "delete");
        qx::file_utils::releaseunit(const_cast<i64&>(uf), "delete");
    }
}

// Difference densities with P = 3: the first pass starts the history with the full density; a density
// twice the first is the stored one with weight 2 (error amplification X = 1 + 2^2 = 5, so the accuracy
// weight of the pass is 1/(1 + (ln 5)^(6/5))); two identical stored differences are linearly dependent,
// which is said and starts the history again from the full density; and once P passes on differences are
// made the history starts again.
TEST(ScfDifferenceDensities, LinearDependenceAndTheEndOfTheCycleRestartTheHistory) {
    workdir w;
    const i64 n = 4;
    const i64 unit = qx::file_utils::open_seq("dens");
    qx::diffden_settings dd;
    dd.maxlin = 20;
    dd.nlin = 3;
    qx::scf::init_diffden(dd);
    const vec d1 = {0.5, -0.2, 0.3, 0.1}, d2 = {1.0, -0.4, 0.6, 0.2};
    vec delta(z(n));
    double norm = -1.0;
    std::string out;
    const auto pass = [&](const vec& d) {
        bool restart = false;
        out = stdout_of(
            [&] { restart = qx::scf::ddmat(delta.data(), d.data(), n, dd, norm, unit, std::cout); });
        return restart;
    };
    EXPECT_TRUE(pass(d1));
    EXPECT_EQ(delta, d1);
    EXPECT_EQ(norm, -1.0) << "a restart pass leaves the norm alone";
    EXPECT_EQ(dd.n, 1);
    EXPECT_EQ(dd.third[0], 1.0);

    EXPECT_FALSE(pass(d2));
    EXPECT_NEAR(dd.weights[0], 2.0, 1e-12);
    EXPECT_NEAR(norm, 0.0, 1e-12);
    EXPECT_NEAR(dd.third[1], 1.0 / (1.0 + std::pow(std::log(5.0), 1.2)), 1e-12);
    EXPECT_EQ(dd.n, 2);
    EXPECT_EQ(out, "");

    // the history holding the same difference twice
    ASSERT_EQ(qx::fio::rewind(unit), 0);
    qx::putvec(unit, d1, n);
    qx::putvec(unit, d1, n);
    ASSERT_EQ(qx::fio::rewind(unit), 0);
    const double g = full_trace(d1, d1);
    dd.triangle[0] = dd.triangle[1] = dd.triangle[2] = g;
    const vec d3 = {0.4, 0.1, -0.3, 0.2};
    EXPECT_TRUE(pass(d3));
    EXPECT_EQ(out, "density matrices became linear dependent...\n"
                   " subr. ddmat can not establish optimal linear combination of delta densities !\n"
                   " next fock matrix will be calculated from scratch !\n");
    EXPECT_EQ(delta, d3);
    EXPECT_EQ(dd.n, 1);

    // three passes on differences (counts 1, 2, 3 at entry), then the count 4 > P starts again
    for (int k = 1; k <= 3; ++k) {
        SCOPED_TRACE(k);
        const vec d = {0.4 + 0.1 * k, 0.1 - 0.05 * k * k, -0.3 + 0.02 * k * k * k, 0.2 + 0.01 * k};
        EXPECT_FALSE(pass(d));
        EXPECT_EQ(dd.n, k + 1);
    }
    const vec d7 = {0.9, -0.3, -0.2, 0.25};
    EXPECT_TRUE(pass(d7));
    EXPECT_EQ(delta, d7);
    EXPECT_EQ(dd.n, 1);
    qx::file_utils::releaseunit(const_cast<i64&>(unit), "delete");
}

// A weight that would amplify the stored Fock errors beyond the admissible value T = 1000: the density
// 40 times the stored difference asks for w = 40 (X = 1601 > 1.01 T), so the search damps the weight until
// X = 1 + w^2 lies within 1 % of T; the difference density keeps the rest, (40 - w) times the stored one.
TEST(ScfDifferenceDensities, LargeWeightsAreDampedToTheAdmissibleAmplification) {
    workdir w;
    const i64 n = 3;
    const i64 unit = qx::file_utils::open_seq("dens");
    qx::diffden_settings dd;
    dd.maxlin = 4;
    dd.nlin = 3;
    qx::scf::init_diffden(dd);
    const vec d1 = {0.5, -0.25, 0.125}, d2 = {20.0, -10.0, 5.0};
    vec delta(z(n));
    double norm = -1.0;
    std::string out;
    out += stdout_of([&] { qx::scf::ddmat(delta.data(), d1.data(), n, dd, norm, unit, std::cout); });
    out += stdout_of(
        [&] { EXPECT_FALSE(qx::scf::ddmat(delta.data(), d2.data(), n, dd, norm, unit, std::cout)); });
    EXPECT_EQ(out, "");
    const double wt = dd.weights[0], x = 1.0 + wt * wt;
    EXPECT_LT(std::abs(x - 1000.0), 10.0) << wt;
    EXPECT_LT(wt, 40.0);
    for (i64 i = 0; i < n; ++i)
        EXPECT_NEAR(delta[z(i)], (40.0 - wt) * d1[z(i)], 1e-12);
    EXPECT_NEAR(norm, (40.0 - wt) * std::sqrt(0.25 + 0.0625 + 0.015625), 1e-12);
    EXPECT_NEAR(dd.third[1], 1.0 / (1.0 + std::pow(std::log(x), 1.0 + 1.0 / x)), 1e-15);
    qx::file_utils::releaseunit(const_cast<i64&>(unit), "delete");
}

// One complex-pair block of dimension 4: pairs (a, b), (-b, a) with t and s as angles.
vec exact_pairs(double t, double s) {
    return {std::cos(t), 0, std::sin(t), 0, -std::sin(t), 0, std::cos(t), 0,
            0, std::cos(s), 0, std::sin(s), 0, -std::sin(s), 0, std::cos(s)};
}

TEST(ScfSymmetryRepair, PairsAreRepairedReportedOrStopped) {
    const auto b = blocks({0, 4}, {1, 1}, {"a", "e"});
    const std::vector<i64> deg = {1, 1};
    struct repair_case {
        double delta;
        bool report, advice;
        const char* stop;
    };
    const std::vector<repair_case> cases = {
        {0.0, false, false, nullptr},
        {2e-8, true, false, nullptr},
        {5e-7, true, true, nullptr},
        {2e-5, false, false, "fatal error in redrep."},
    };
    for (const auto& rc : cases) {
        SCOPED_TRACE(rc.delta);
        vec c = exact_pairs(0.3, 1.1), e = {-1.0, -1.0 + 1e-12, 0.5, 0.5};
        for (int k = 4; k < 8; ++k) c[z(k)] = -c[z(k)]; // the partner turned round: (b, -a)
        c[1] += rc.delta; // a deviation outside the pair form
        if (rc.stop != nullptr) {
            std::string message;
            stdout_of_stop([&] { qx::scf::redrep(c.data(), e.data(), b, deg.data(), std::cout); }, &message);
            EXPECT_NE(message.find(rc.stop), std::string::npos) << message;
            continue;
        }
        const std::string out =
            stdout_of([&] { qx::scf::redrep(c.data(), e.data(), b, deg.data(), std::cout); });
        EXPECT_EQ(has(out, "W A R N I N G:"), rc.report) << out;
        EXPECT_EQ(has(out, "repeat the scf step to improve numerics"), rc.advice) << out;
        for (int m = 0; m < 4; m += 2) {
            EXPECT_EQ(e[z(m)], e[z(m + 1)]);
            for (int i = 0; i < 2; ++i) {
                EXPECT_EQ(c[z(m * 4 + i)], c[z((m + 1) * 4 + 2 + i)]);
                EXPECT_EQ(c[z(m * 4 + 2 + i)], -c[z((m + 1) * 4 + i)]);
            }
        }
        EXPECT_NEAR(c[0], std::cos(0.3), 1e-12);
        EXPECT_NEAR(c[4], -std::sin(0.3), 1e-12) << "the partner is turned back";
    }
    // odd pair runs and odd dimensions stop
    const auto odd = blocks({3}, {1}, {"e"});
    vec c3(9, 0.0), e3 = {1, 2, 3};
    std::string message;
    stdout_of_stop([&] { qx::scf::redrep(c3.data(), e3.data(), odd, deg.data(), std::cout); }, &message);
    EXPECT_NE(message.find(" incorrect use of redrep "), std::string::npos);
    vec c4 = exact_pairs(0.3, 1.1), e4 = {-1.0, -0.9, 0.5, 0.5};
    const auto one = blocks({4}, {1}, {"e"});
    const std::string out =
        stdout_of_stop([&] { qx::scf::redrep(c4.data(), e4.data(), one, deg.data(), std::cout); }, &message);
    EXPECT_NE(message.find(" non-degenerate pairs of e-orbitals "), std::string::npos);
    EXPECT_TRUE(has(out, " please do this calculation in a point group"));
    // the first orbital alone: the pair named is it and its partner, with their energies
    EXPECT_TRUE(
        has(out, " orbitals    1 and    2 of representation e   \n are non-degenerate :   -1.00000000000     "
                 "-0.900000000000    "))
        << out;
}

// A block of dimension 6 whose first four orbitals are degenerate: a random rotation of two exact pairs
// (u, Ju), (v, Jv), J(a, b) = (-b, a). The repair turns them into two exact pairs again, spanning the same
// space, and says nothing; six degenerate orbitals stop the run. Blocks that are not complex pairs (an
// upper-case label, a degeneracy value other than 1) are left as they are.
TEST(ScfSymmetryRepair, FourDegenerateOrbitalsBecomeTwoPairs) {
    constexpr i64 n = 6, w = 3;
    std::mt19937 g(43109);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    auto turn = [&](const vec& a) {
        vec j(z(n));
        for (i64 i = 0; i < w; ++i) {
            j[z(i)] = -a[z(w + i)];
            j[z(w + i)] = a[z(i)];
        }
        return j;
    };
    // a random vector made orthonormal to the set
    auto fresh = [&](const std::vector<vec>& set, i64 len) {
        vec a(z(len));
        for (double& x : a) x = u(g);
        for (const vec& b : set) {
            double d = 0.0;
            for (i64 i = 0; i < len; ++i) d += a[z(i)] * b[z(i)];
            for (i64 i = 0; i < len; ++i) a[z(i)] -= d * b[z(i)];
        }
        double nrm = 0.0;
        for (double x : a) nrm += x * x;
        for (double& x : a) x /= std::sqrt(nrm);
        return a;
    };
    // an orthonormal basis of three exact pairs
    std::vector<vec> basis;
    while (basis.size() < z(n)) {
        basis.push_back(fresh(basis, n));
        basis.push_back(turn(basis.back()));
    }
    // orbitals 1-4: the first two pairs turned by a random orthogonal 4 x 4 matrix; 5, 6: the third pair
    std::vector<vec> r;
    while (r.size() < 4) r.push_back(fresh(r, 4));
    vec c(z(n * n), 0.0);
    for (i64 k = 0; k < 4; ++k)
        for (i64 l = 0; l < 4; ++l)
            for (i64 i = 0; i < n; ++i) c[z(k * n + i)] += r[z(k)][z(l)] * basis[z(l)][z(i)];
    for (i64 k = 4; k < 6; ++k)
        for (i64 i = 0; i < n; ++i) c[z(k * n + i)] = basis[z(k)][z(i)];
    vec e = {-1.0, -1.0, -1.0, -1.0, 0.5, 0.5};
    const vec c0 = c;
    const auto b = blocks({n}, {1}, {"e"});
    const std::vector<i64> deg = {1};
    EXPECT_EQ(stdout_of([&] { qx::scf::redrep(c.data(), e.data(), b, deg.data(), std::cout); }), "");
    auto col = [&](const vec& m, i64 k) { return vec(m.begin() + k * n, m.begin() + (k + 1) * n); };
    for (i64 m = 0; m < n; m += 2) {
        const vec a = col(c, m), partner = col(c, m + 1), ja = turn(a);
        for (i64 i = 0; i < n; ++i) EXPECT_EQ(partner[z(i)], ja[z(i)]) << "pair " << m / 2 + 1 << " row " << i;
    }
    // orthonormal, and the first four span the space they spanned before
    for (i64 k = 0; k < n; ++k)
        for (i64 l = 0; l < n; ++l) {
            double s = 0.0;
            for (i64 i = 0; i < n; ++i) s += c[z(k * n + i)] * c[z(l * n + i)];
            EXPECT_NEAR(s, k == l ? 1.0 : 0.0, 1e-12) << k << " " << l;
        }
    for (i64 i = 0; i < n; ++i)
        for (i64 j = 0; j < n; ++j) {
            double p0 = 0.0, p1 = 0.0;
            for (i64 k = 0; k < 4; ++k) {
                p0 += c0[z(k * n + i)] * c0[z(k * n + j)];
                p1 += c[z(k * n + i)] * c[z(k * n + j)];
            }
            EXPECT_NEAR(p1, p0, 1e-12);
        }

    vec c6 = c0, e6(z(n), -1.0);
    std::string message;
    const std::string out =
        stdout_of_stop([&] { qx::scf::redrep(c6.data(), e6.data(), b, deg.data(), std::cout); }, &message);
    EXPECT_NE(message.find(" maxdeg in redrep too small "), std::string::npos) << message;
    EXPECT_NE(out.find(" orbitals    1 to    6 of representation e   \n are degenerate : \n"), std::string::npos) << out;

    for (const auto& [label, value] : {std::pair<std::string, i64>{"E", 1}, {"e", 2}, {"a", 1}}) {
        vec cl = c0, el = e;
        const std::vector<i64> dl = {value};
        EXPECT_EQ(stdout_of([&] { qx::scf::redrep(cl.data(), el.data(), blocks({n}, {value}, {label}), dl.data(),
                                                  std::cout); }),
                  "");
        EXPECT_EQ(cl, c0) << label << " " << value;
    }
}

// A degenerate pair of a 2 x 2 complex-pair block that cannot be aligned: no coefficient in the first half
// (no lead orbital), or a second orbital that is not the turned first one, (a, b) -> (-b, a), up to sign
// (the partner's expansion in it has norm 0.8, not 1).
TEST(ScfSymmetryRepair, PairsThatCannotBeAlignedStop) {
    const auto b = blocks({2}, {1}, {"e"});
    const std::vector<i64> deg = {1};
    const struct {
        vec c;
        const char* stop;
        const char* printed;
    } cases[] = {
        {{0.0, 1.0, 0.0, -1.0}, " nullvectors as mos ", ""},
        {{1.0, 0.0, 0.6, 0.8},
         " inconsistency in redrep ",
         "\n in representation e    the mo     1\n exhibits normalization inconsistencies - foul code?\n"},
    };
    for (const auto& u : cases) {
        SCOPED_TRACE(u.stop);
        vec c = u.c, e = {-0.5, -0.5};
        std::string message;
        const std::string out =
            stdout_of_stop([&] { qx::scf::redrep(c.data(), e.data(), b, deg.data(), std::cout); }, &message);
        EXPECT_NE(message.find(u.stop), std::string::npos) << message;
        EXPECT_TRUE(out.starts_with(u.printed)) << out;
    }
}

TEST(ScfMoPrint, WindowOfTenOrbitalsAroundTheHomo) {
    struct window_case {
        i64 n, nocc, first, last;
    };
    for (const auto& wc : std::vector<window_case>{{30, 7, 3, 12}, {30, 2, 1, 10}, {3, 2, 1, 3}}) {
        const auto b = blocks({wc.n}, {1}, {"a1"});
        vec e(z(wc.n)), occ(z(wc.n), 0.0), c(z(wc.n * wc.n), 0.0);
        for (i64 k = 0; k < wc.n; ++k) e[z(k)] = -1.0 + 0.1 * double(k);
        for (i64 k = 0; k < wc.nocc; ++k) occ[z(k)] = 2.0;
        qx::scf::mosao_input in;
        in.blocks = &b;
        in.eig = e.data();
        in.occ = occ.data();
        in.coef = c.data();
        in.nocc = {wc.nocc};
        in.ldocc = wc.n;
        const std::string out = qx::scf::mosao(in);
        std::string numbers;
        for (std::size_t p = out.find("    irrep"); p != std::string::npos; p = out.find("    irrep", p + 1))
            numbers += out.substr(p + 20, out.find('\n', p) - p - 20);
        std::string want;
        for (i64 m = wc.first; m <= wc.last; ++m) want += qx::fstr("(2x,i6,a)", m, "a1  ").substr(0, 12);
        EXPECT_EQ(numbers, want) << out;
        EXPECT_FALSE(has(out, "SAO   L+1"));
        EXPECT_TRUE(has(out, " occupation        "));
    }
}

} // namespace

namespace {

TEST(ScfFields, HamiltonianOfTheFieldAndTheOrbitalsReadAgain) {
    workdir w;
    const auto b = blocks({2}, {1}, {"a1"});
    const vec h0 = {-1.0, 0.1, -0.5}, x = {0.2, 0.0, -0.2}, y = {0.0, 0.3, 0.0}, zz = {1.0, 2.0, 3.0};
    {
        i64 u = qx::file_utils::open_seq("oneint");
        for (const vec* r : {&h0, &x, &y, &zz}) qx::putvec(u, *r, 3);
        qx::file_utils::releaseunit(u, "keep");
    }
    write_file(w.path() / "control",
               "$scfmo    scfconv=10   format(4d20.14)\n"
               "     1  a1     eigenvalue=-.50000000000000D+00   nsaos=2\n"
               "0.10000000000000D+010.00000000000000D+00\n"
               "     2  a1     eigenvalue=0.50000000000000D+00   nsaos=2\n"
               "0.00000000000000D+000.10000000000000D+01\n$end\n");
    const qx::mpiparam mp;
    qx::scf::symmoffel_args a;
    a.ifield = 2;
    a.field = {0.5, -1.0, 0.123456};
    a.geofield = true;
    a.blocks = &b;
    a.nocc = {1};
    vec h, s = {1.0, 0.0, 1.0}, ca = {9, 9, 9, 9}, ea = {9, 9}, cb, eb;
    const std::string out = stdout_of([&] { qx::scf::symmoffel(a, h, s, ca, ea, cb, eb, mp, std::cout); });
    EXPECT_EQ(out, "\n         **************************************************************\n"
                   "         *           And now: Electrostatic Field Number  2           *\n"
                   "         *         Ex= 0.50000    Ey=-1.00000    Ez= 0.12346          *\n"
                   "         **************************************************************\n\n");
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(h[z(k)], h0[z(k)] + 0.5 * x[z(k)] - y[z(k)] + 0.123456 * zz[z(k)], 1e-15);
    EXPECT_EQ(ca, (vec{9, 9, 9, 9})) << "the geometry-field option keeps the orbitals";

    a.geofield = false;
    a.field = {0.0, 0.0, 0.0};
    stdout_of([&] { qx::scf::symmoffel(a, h, s, ca, ea, cb, eb, mp, std::cout); });
    EXPECT_EQ(h, h0) << "a zero field gives the field-free Hamiltonian";
    EXPECT_NEAR(ca[0], 1.0, 1e-14);
    EXPECT_NEAR(ca[1], 0.0, 1e-14);
    EXPECT_NEAR(ca[3], 1.0, 1e-14);
    EXPECT_DOUBLE_EQ(ea[0], -0.5);
}

// An unrestricted run starts every field from both spin groups again; a missing group stops the run.
TEST(ScfFields, UnrestrictedRunReadsBothSpinsAgain) {
    workdir w;
    const auto b = blocks({2}, {1}, {"a1"});
    const vec h0 = {-1.0, 0.1, -0.5}, zero = {0.0, 0.0, 0.0};
    {
        i64 u = qx::file_utils::open_seq("oneint");
        for (const vec* r : {&h0, &zero, &zero, &zero})
            qx::putvec(u, *r, 3);
        qx::file_utils::releaseunit(u, "keep");
    }
    const std::string alpha = "$uhfmo_alpha    scfconv=10   format(4d20.14)\n"
                              "     1  a1     eigenvalue=-.50000000000000D+00   nsaos=2\n"
                              "0.10000000000000D+010.00000000000000D+00\n"
                              "     2  a1     eigenvalue=0.50000000000000D+00   nsaos=2\n"
                              "0.00000000000000D+000.10000000000000D+01\n";
    const std::string beta = "$uhfmo_beta    scfconv=10   format(4d20.14)\n"
                             "     1  a1     eigenvalue=-.25000000000000D+00   nsaos=2\n"
                             "0.00000000000000D+000.10000000000000D+01\n"
                             "     2  a1     eigenvalue=0.75000000000000D+00   nsaos=2\n"
                             "0.10000000000000D+010.00000000000000D+00\n";
    write_file(w.path() / "control", alpha + beta + "$end\n");
    const qx::mpiparam mp;
    qx::scf::symmoffel_args a;
    a.blocks = &b;
    a.nocc = {1};
    a.uhf = true;
    vec h, s = {1.0, 0.0, 1.0}, ca(4, 9.0), ea(2, 9.0), cb(4, 9.0), eb(2, 9.0);
    stdout_of([&] { qx::scf::symmoffel(a, h, s, ca, ea, cb, eb, mp, std::cout); });
    EXPECT_DOUBLE_EQ(ea[0], -0.5);
    EXPECT_DOUBLE_EQ(eb[0], -0.25);
    EXPECT_DOUBLE_EQ(eb[1], 0.75);
    EXPECT_NEAR(std::abs(ca[0]), 1.0, 1e-14);
    EXPECT_NEAR(std::abs(cb[1]), 1.0, 1e-14);
    EXPECT_NEAR(cb[0], 0.0, 1e-14);

    write_file(w.path() / "control", alpha + "$end\n");
    std::string message;
    stdout_of_stop([&] { qx::scf::symmoffel(a, h, s, ca, ea, cb, eb, mp, std::cout); }, &message);
    EXPECT_NE(message.find("$uhfmo_beta"), std::string::npos) << message;
}

} // namespace

namespace {

TEST(ScfOrbitalUpdate, UnrestrictedUpdateSolvesBothSpinsAndAppliesTheSpinConstraint) {
    workdir w;
    const qx::mpiparam mp;
    const auto b = blocks({4, 2}, {1, 1}, {"a1", "b1"});
    const i64 ntri = b.ntri(), nmo = b.nmo();
    const vec s = random_packed(b, 71, true), fa = random_packed(b, 72), fb = random_packed(b, 73);
    const vec dt = random_packed(b, 74), ds = random_packed(b, 75);
    vec occ(z(2 * nmo), 0.0);
    occ[0] = occ[1] = occ[4] = 1.0;      // alpha: two a1, one b1
    occ[z(nmo)] = occ[z(nmo + 4)] = 1.0; // beta: one a1, one b1
    vec dens = dt;
    dens.insert(dens.end(), ds.begin(), ds.end());
    const std::vector<i64> pair = {0, 0};
    for (double tau : {0.0, 0.3}) {
        SCOPED_TRACE(tau);
        vec fock = fa;
        fock.insert(fock.end(), fb.begin(), fb.end());
        const vec before = fock;
        vec ca = orthonormal_start(s, b), cb = ca, ea(z(nmo), 0.0), eb(z(nmo), 0.0);
        qx::scf::residual_max r;
        i64 status = 1;
        stdout_of([&] {
            qx::scf::ufdiag(fock.data(), dens.data(), s.data(), b, ca.data(), cb.data(), ea.data(), eb.data(),
                            occ.data(), pair.data(), tau, plain_settings(mp), r, status, std::cout);
        });
        // the penalty: F_alpha -= 2 tau S D_beta S, F_beta -= 2 tau S D_alpha S, block by block
        i64 off = 0;
        for (i64 ir = 0; ir < b.nirrep(); ++ir) {
            const i64 n = b.n[z(ir)];
            const vec ss = square(s, b, ir), t = square(dt, b, ir), sp = square(ds, b, ir);
            for (int spin = 0; spin < 2; ++spin) {
                vec dother(z(n * n));
                for (i64 k = 0; k < n * n; ++k) dother[z(k)] = 0.5 * (t[z(k)] + (spin == 0 ? -1.0 : 1.0) * sp[z(k)]);
                const vec sds = product(product(ss, dother, n), ss, n);
                for (i64 i = 0; i < n; ++i)
                    for (i64 j = 0; j <= i; ++j) {
                        const std::size_t at = z(spin * ntri + off + i * (i + 1) / 2 + j);
                        EXPECT_NEAR(fock[at], before[at] - 2.0 * tau * sds[z(j * n + i)], 1e-13);
                    }
                // and each spin's energies are the generalized eigenvalues of its (penalised) Fock matrix
                vec fp(fock.begin() + spin * ntri, fock.begin() + (spin + 1) * ntri);
                const vec ref = dsygv_values(square(fp, b, ir), ss, n);
                const vec& e = spin == 0 ? ea : eb;
                i64 omo = 0;
                for (i64 k = 0; k < ir; ++k) omo += b.n[z(k)];
                for (i64 k = 0; k < n; ++k) EXPECT_NEAR(e[z(omo + k)], ref[z(k)], 1e-10 * std::max(1.0, std::abs(ref[z(k)])));
            }
            off += n * (n + 1) / 2;
        }
    }
}

// The prediagonalisation notice of iteration 1: list-directed in the closed-shell update (a leading
// blank before its ten), in ten columns of blanks in the unrestricted one.
TEST(ScfOrbitalUpdate, PrediagonalisationNoticeOfBothUpdates) {
    workdir w;
    const qx::mpiparam mp;
    const auto b = blocks({1}, {1}, {"a"});
    const vec f = {-0.5, -0.5}, s = {1.0}, occ = {1.0, 1.0};
    const std::vector<i64> nocc = {1}, pair = {0};
    auto st = plain_settings(mp);
    st.iter = 1;
    st.prediag = true;
    qx::scf::residual_max r;
    i64 status = 1;
    const std::string text = "PREDIAGONALIZATION in virtual and occupied spaces\n";
    {
        vec c = {1.0}, e = {-0.5};
        qx::scf::rohf_coupling rc;
        const std::string out = stdout_of([&] {
            qx::scf::fdiag(f.data(), b, c.data(), e.data(), nocc.data(), pair.data(), rc, st, r, status, std::cout);
        });
        EXPECT_TRUE(out.starts_with(std::string(11, ' ') + text)) << out;
    }
    {
        vec fock = f, ca = {1.0}, cb = {1.0}, ea = {-0.5}, eb = {-0.5};
        const std::string out = stdout_of([&] {
            qx::scf::ufdiag(fock.data(), nullptr, s.data(), b, ca.data(), cb.data(), ea.data(), eb.data(),
                            occ.data(), pair.data(), 0.0, st, r, status, std::cout);
        });
        EXPECT_TRUE(out.starts_with(std::string(10, ' ') + text)) << out;
    }
}

// With $cayley both spins take one road: the rotation when the first-order angles of both are small
// (|F_ia / (e_a - e_i)| <= 0.1), the diagonalisation for both as soon as one spin has a larger one.
TEST(ScfOrbitalUpdate, UnrestrictedSpinsShareTheCayleyDecision) {
    workdir w;
    const qx::mpiparam mp;
    const auto b = blocks({2}, {1}, {"a"});
    const vec s = {1.0, 0.0, 1.0}, occ = {1.0, 0.0, 1.0, 0.0};
    const std::vector<i64> pair = {0};
    const struct {
        double beta_coupling;
        std::size_t rotations;
    } cases[] = {{0.1, 2}, {0.5, 0}}; // beta angle 0.05 or 0.25; alpha 0.025
    for (const auto& c : cases) {
        SCOPED_TRACE(c.beta_coupling);
        vec fock = {-1.0, 0.05, 1.0, -1.0, c.beta_coupling, 1.0};
        vec ca = {1.0, 0.0, 0.0, 1.0}, cb = ca, ea = {-1.0, 1.0}, eb = ea;
        auto st = plain_settings(mp);
        st.cayley = true;
        qx::scf::residual_max r;
        i64 status = 1;
        const std::string out = stdout_of([&] {
            qx::scf::ufdiag(fock.data(), nullptr, s.data(), b, ca.data(), cb.data(), ea.data(), eb.data(),
                            occ.data(), pair.data(), 0.0, st, r, status, std::cout);
        });
        std::size_t n = 0;
        for (std::size_t at = 0; (at = out.find("diagonalization: cayley\n", at)) != std::string::npos; ++at)
            ++n;
        EXPECT_EQ(n, c.rotations) << out;
        if (c.rotations == 0) {
            // diagonalised: the beta energies are the eigenvalues of its 2 x 2 block
            const double root = std::sqrt(1.0 + c.beta_coupling * c.beta_coupling);
            EXPECT_NEAR(eb[0], -root, 1e-12);
            EXPECT_NEAR(eb[1], root, 1e-12);
        }
    }
}

// Diagonal Fock blocks in orthonormal orbitals, so every step shows in the energies: the individual shifts
// weighted by each spin's occupation, damping in iteration 1 whatever the start, the automatic shift of a
// spin with occupied orbitals only (an occupation of 1e-8 counts as empty), its removal, the division by
// 1 + d; with $oldvshift the notice comes once per irrep and the energies stay the same.
TEST(ScfOrbitalUpdate, UnrestrictedShiftsDampingAndOldVshift) {
    workdir w;
    const qx::mpiparam mp;
    const auto b = blocks({3, 1}, {1, 1}, {"a1", "b1"});
    const i64 nmo = b.nmo();
    const vec fd = {-1.0, -0.2, 0.5, 0.2}, eprev = {-0.8, 0.0, 0.3, 0.2};
    vec fock;
    for (int spin = 0; spin < 2; ++spin) fock.insert(fock.end(), {fd[0], 0.0, fd[1], 0.0, 0.0, fd[2], fd[3]});
    const vec s = {1.0, 0.0, 1.0, 0.0, 0.0, 1.0, 1.0};
    // alpha: a1 1 occupied, a1 2 at the threshold; beta: a1 1 at the threshold
    const vec occ = {1.0, 1e-8, 0.0, 0.0, 1e-8, 0.0, 0.0, 0.0};
    const vec shifts = {0.1, 0.1, 0.1, 0.1};
    const std::vector<i64> pair = {0, 0};
    for (bool old : {false, true}) {
        SCOPED_TRACE(old);
        vec ca = {1, 0, 0, 0, 1, 0, 0, 0, 1, 1}, cb = ca, ea = eprev, eb = eprev;
        auto st = plain_settings(mp);
        st.iter = 1;
        st.nostart = 1;
        st.damp = 1.0;
        st.shift_mode = 1;
        st.target = 2.5;
        st.oldvshift = old;
        st.shifts = shifts.data();
        st.nshift = 4;
        qx::scf::residual_max r;
        i64 status = 1;
        vec f = fock;
        const std::string out = stdout_of([&] {
            qx::scf::ufdiag(f.data(), nullptr, s.data(), b, ca.data(), cb.data(), ea.data(), eb.data(), occ.data(),
                            pair.data(), 0.0, st, r, status, std::cout);
        });
        EXPECT_EQ(status, 0);
        EXPECT_EQ(f, fock) << "no spin constraint: the Fock matrices stay";
        // alpha a1: W = {-1.1, -0.2 - 1e-9, 0.5} + e - shifts = {-2.0, -0.2 - 2e-9, 0.8}; gap 1.8 below 2.5 shifts
        // the virtuals by 0.7, which comes off again after the diagonalisation
        const vec want_a = {-1.0, -0.1 - 1e-9, 0.4, 0.2}, want_b = {-0.9 - 1e-9, -0.1, 0.4, 0.2};
        for (i64 k = 0; k < nmo; ++k) {
            EXPECT_NEAR(ea[z(k)], want_a[z(k)], 1e-13) << "alpha " << k + 1;
            EXPECT_NEAR(eb[z(k)], want_b[z(k)], 1e-13) << "beta " << k + 1;
        }
        std::size_t nshifted = 0, nold = 0;
        for (std::size_t at = 0; (at = out.find("virtual orbitals shifted by", at)) != std::string::npos; ++at)
            ++nshifted;
        for (std::size_t at = 0; (at = out.find(" Found option oldvshift, use old settings\n", at)) != std::string::npos;
             ++at)
            ++nold;
        EXPECT_EQ(nshifted, 1u) << out;
        EXPECT_TRUE(has(out, "          irrep a1  : virtual orbitals shifted by    0.70000\n")) << out;
        EXPECT_EQ(nold, old ? 2u : 0u) << out;
    }
}

} // namespace

namespace {

// A restart asked for without a dump file named (the cofock road) reaches the reader with a blank name:
// it finds no restart data and the run goes on without them.
TEST(ScfRestart, BlankDumpFileNameMeansNoRestartData) {
    workdir w;
    write_file(w.path() / "control", "$scfmo none\n$end\n");
    qx::restd_args a;
    a.dumpfile = std::string(80, ' ');
    a.matrix_length = 3;
    i64 iter = 0, maxit = 30, irest = 1;
    qx::scf_restart_state st;
    qx::diffden_settings dd;
    qx::restd_earlier earlier;
    const std::string out = stdout_of([&] { qx::restd_nc(a, iter, maxit, irest, st, dd, earlier); });
    EXPECT_TRUE(has(out, " ... continuing without restart data")) << out;
    EXPECT_EQ(irest, 0);
    EXPECT_EQ(iter, 0);
    EXPECT_EQ(maxit, 30);
}

} // namespace

namespace {

TEST(ScfMoPrint, FullPrintOfADegenerateIrrep) {
    const auto b = blocks({2}, {2}, {"e"});
    const vec e = {-0.5, 0.25}, occ = {2.0, 0.0}, c = {0.6, 0.8, -0.8, 0.6};
    const std::vector<i64> lp1 = {1, 2};
    qx::scf::mosao_input in;
    in.blocks = &b;
    in.eig = e.data();
    in.occ = occ.data();
    in.coef = c.data();
    in.nocc = {1};
    in.ldocc = 2;
    in.full = true;
    in.lplus1 = lp1.data();
    // the layout by its fields: 10 blanks before each heading text (which begins with a blank); the number
    // line 20 characters, then 2x, i6 and the label per MO; energies f15 after a 16-character label;
    // occupations f12-wide fields after a 19-character label, "  g * value" for a degenerate irrep
    const std::string dash = " ----------------------------------------------";
    const std::string want = "\n" + std::string(10, ' ') + dash + "\n" + std::string(10, ' ') +
                             " MO vectors in symmetrized atomic orbital basis\n" + std::string(10, ' ') + dash + "\n" +
                             "\n    irrep" + std::string(11, ' ') + "  " + "     1" + "e   " + "  " + "     2" + "e   " +
                             "\n" + " eigenvalues H  " + "       -0.50000" + "     0.25000\n" + "            eV  " +
                             "       -13.6058" + "      6.8029\n" + " occupation        " + "  2 * 2.0000\n" +
                             "  SAO   L+1\n" + "    1    1" + std::string(9, ' ') + "    0.600000\n" + "    2    2" +
                             std::string(9, ' ') + "    0.800000\n" + "\n";
    EXPECT_EQ(qx::scf::mosao(in), want);
}

} // namespace

namespace {

// Two occupation lines per block (closed and open shell), SAO numbers that count every partner of an
// earlier degenerate irrep while L+1 is read per stored SAO, and the three spin/NO headings (NOs without
// energy lines).
TEST(ScfMoPrint, OpenShellLinesSaoNumbersAndHeadings) {
    const auto b = blocks({1, 2}, {2, 1}, {"e", "a1"});
    // columns: closed, open; MO 1 (e) closed, MO 2 (a1) open, MO 3 empty
    const vec e = {-0.9, -0.3, 0.4}, occ = {2.0, 0.0, 0.0, 0.0, 1.0, 0.0}, c = {1.0, 0.6, 0.8, -0.8, 0.6};
    const std::vector<i64> lp1 = {3, 1, 2};
    qx::scf::mosao_input in;
    in.blocks = &b;
    in.eig = e.data();
    in.occ = occ.data();
    in.coef = c.data();
    in.nocc = {1, 1};
    in.nset = 2;
    in.ldocc = 3;
    in.mode = 2;
    in.full = true;
    in.lplus1 = lp1.data();
    const std::string out = qx::scf::mosao(in);
    const std::string nine(9, ' ');
    for (const std::string& line :
         {" occ. closed         2 * 2.0000\n    open shell           0.0000\n  SAO   L+1\n    1    3" + nine +
              "    1.000000\n",
          std::string(" occ. closed             0.0000\n    open shell           1.0000\n  SAO   L+1\n"),
          "    3    1" + nine + "    0.600000\n    4    2" + nine + "    0.800000\n\n"})
        EXPECT_TRUE(has(out, line)) << line << out;
    EXPECT_FALSE(has(out, "-0.800000")) << "coefficients stop at the last occupied MO";

    const std::string dash = std::string(10, ' ') + " ---------------------------------------------------\n";
    const struct {
        i64 title;
        const char* name;
    } heads[] = {{1, " alpha spin MO`s"}, {2, "  beta spin MO`s"}, {3, "   NO`s         "}};
    in.uhf = true;
    in.nset = 1;
    in.mode = 1;
    for (const auto& h : heads) {
        in.title = h.title;
        const std::string o = qx::scf::mosao(in);
        EXPECT_EQ(o.substr(0, 1 + 3 * dash.size()), "\n" + dash + std::string(10, ' ') + h.name +
                                                        " in symmetrized atomic orbital basis\n" + dash)
            << o;
        EXPECT_EQ(has(o, " eigenvalues H  "), h.title < 3) << o;
        EXPECT_TRUE(has(o, "    3    1" + nine + "    0.600000   -0.800000\n"))
            << "all MOs of a spin set" << o;
    }
}

} // namespace

namespace {

// The convergence test's energy threshold: a Kohn-Sham pass whose crierr lies between 1 and 6 has
// converged, the same pass of a Hartree-Fock run has not; with a density criterion the product
// crierr * (change / criterion) is what the threshold sees.
TEST(ScfConvergence, KohnShamThresholdIsSixHartreeFockOne) {
    struct row {
        double crierr, measure, denconv;
        bool kohn_sham;
        qx::scf::i64 converged;
        const char* line;
    };
    const row rows[] = {
        {3.0, 0.0, 0.0, true, 1, "\n ENERGY CONVERGED !\n\n"},
        {3.0, 0.0, 0.0, false, 0, ""},
        {5.99, 0.0, 0.0, true, 1, "\n ENERGY CONVERGED !\n\n"},
        {6.0, 0.0, 0.0, true, 0, ""},
        {0.99, 0.0, 0.0, false, 1, "\n ENERGY CONVERGED !\n\n"},
        // r = 2e-9/1e-9 = 2: crierr 2.5 counts as 5
        {2.5, 2e-9, 1e-9, true, 1, "\n ENERGY & DENSITY CONVERGED !\n\n"},
        {2.5, 2e-9, 1e-9, false, 0, ""},
        // r = 0.5: 2.5 counts as 1.25, not enough for Hartree-Fock, though the density has converged
        {2.5, 0.5e-9, 1e-9, false, 0, "\n DENSITY CONVERGED !\n\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.crierr << " " << r.measure << " " << r.kohn_sham);
        std::ostringstream out;
        double c = r.crierr;
        EXPECT_EQ(qx::scf::convergence_test(c, true, r.denconv, r.measure,
                                            qx::scf::energy_threshold(r.kohn_sham), out),
                  r.converged);
        EXPECT_EQ(out.str(), r.line);
    }
}

// The matrix print of the history steps: the heading once per set, then the set's packed values seven to
// a line in fields of 18; and the Kohn-Sham debug lines of a pass.
TEST(ScfDebugPrint, HistoryMatricesAndPassLines) {
    std::vector<double> x(16);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = 0.25 * double(i + 1) - 2.0;
    const std::string s = qx::scf::history_matrix_lines(qx::scf::dfmat_heading, x.data(), 8, 2);
    std::istringstream in(s);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    ASSERT_EQ(lines.size(), 6u) << s;
    std::size_t k = 0;
    for (std::size_t set = 0; set < 2; ++set) {
        EXPECT_EQ(lines[3 * set], "                 fock matrix :");
        const std::string& full = lines[3 * set + 1];
        const std::string& rest = lines[3 * set + 2];
        ASSERT_EQ(full.size(), 7u * 18u);
        ASSERT_EQ(rest.size(), 18u);
        for (std::size_t j = 0; j < 7; ++j) EXPECT_DOUBLE_EQ(std::stod(full.substr(18 * j, 18)), x[k++]);
        EXPECT_DOUBLE_EQ(std::stod(rest), x[k++]);
    }
    EXPECT_EQ(qx::scf::history_matrix_lines(qx::scf::ddmat_heading, x.data(), 1, 1),
              "         differential density matrix :\n    -1.7500000    \n");
    EXPECT_EQ(qx::scf::crierr_debug_lines(2.5), " \n               convergency: crierr= 2.5\n \n");
    EXPECT_EQ(qx::scf::pass_time_lines(1.25, 3.5), "\n complete iteration : cpu                 1.250 s\n"
                                                  "                      wall                3.500 s\n");
}

// The overlap eigenvectors and eigenvalues that the orthonormal DIIS error takes, irrep by irrep, with
// each irrep's largest and smallest eigenvalue and their ratio in the protocol: an empty irrep gives no
// line and no data, a one-function irrep its overlap and condition number 1.
// The error in the orthonormal basis of the overlap's eigenvectors (the sFDs kind): Y^T (SDF - FDS) Y with
// Y = U s^-1/2, from the eigenvectors checked against S itself. And the scaling switch: an error norm
// below thrd takes qscal 1 for the pass, with its line, so the coefficients are those of qscal 1.
TEST(ScfDiis, OrthonormalBasisErrorAndTheScalingSwitch) {
    const auto b = blocks({4}, {1}, {"a"});
    const vec s = random_packed(b, 81, true), f = random_packed(b, 82), d = random_packed(b, 83);
    vec u, sv;
    std::ostringstream ignored;
    qx::scf::prep_diis(s.data(), b, u, sv, qx::mpiparam{}, ignored);
    const vec S = square(s, b, 0);
    const vec su = product(S, u, 4);
    for (i64 j = 0; j < 4; ++j)
        for (i64 p = 0; p < 4; ++p)
            ASSERT_NEAR(su[z(j * 4 + p)], sv[z(j)] * u[z(j * 4 + p)], 1e-12);
    vec y = u, yt(16);
    for (i64 j = 0; j < 4; ++j)
        for (i64 p = 0; p < 4; ++p)
            y[z(j * 4 + p)] /= std::sqrt(sv[z(j)]);
    for (i64 j = 0; j < 4; ++j)
        for (i64 p = 0; p < 4; ++p)
            yt[z(p * 4 + j)] = y[z(j * 4 + p)];
    const vec x = product(product(square(f, b, 0), square(d, b, 0), 4), S, 4);
    vec c(16);
    for (i64 j = 0; j < 4; ++j)
        for (i64 p = 0; p < 4; ++p)
            c[z(j * 4 + p)] = x[z(p * 4 + j)] - x[z(j * 4 + p)]; // SDF - FDS
    const vec want = product(product(yt, c, 4), y, 4);
    vec e(10, 0.0);
    qx::scf::ml4dgm(e.data(), f.data(), d.data(), u.data(), sv.data(), 4);
    for (i64 p = 1; p <= 4; ++p)
        for (i64 q = 1; q <= p; ++q)
            EXPECT_NEAR(e[z(p * (p - 1) / 2 + q - 1)], p == q ? 0.0 : want[z((q - 1) * 4 + p - 1)], 1e-12)
                << p << " " << q;

    workdir w;
    const auto two_passes = [&](double thrd, double qscal, std::string& out) {
        qx::scf::diis_history h;
        vec coef;
        for (i64 k = 1; k <= 2; ++k) {
            vec fk = random_packed(b, 90 + unsigned(k)), dk = random_packed(b, 95 + unsigned(k));
            qx::scf::newcnv_input in;
            in.blocks = &b;
            in.k = k;
            in.m = 4;
            in.overlap = s.data();
            in.dens = dk.data();
            in.energy = -1.0 - 0.1 * double(k);
            in.thrd = thrd;
            in.qscal = qscal;
            in.errvec = "ev" + std::to_string(thrd);
            in.oldfock = "of" + std::to_string(thrd);
            out += stdout_of([&] { coef = qx::scf::newcnv(in, fk.data(), h, std::cout); });
        }
        return coef;
    };
    std::string switched, plain;
    const vec c1 = two_passes(1.0e30, 1.2, switched), c2 = two_passes(0.0, 1.0, plain);
    ASSERT_EQ(c1.size(), 2u);
    EXPECT_NEAR(c1[0], c2[0], 1e-14);
    EXPECT_NEAR(c1[1], c2[1], 1e-14);
    EXPECT_TRUE(has(switched, "          qscal changed to:  1.000\n")) << switched;
    EXPECT_FALSE(has(plain, "qscal changed")) << plain;
}

TEST(ScfDiis, OverlapEigenvaluesPerIrrepWithTheirRange) {
    const sao_blocks b = blocks({2, 0, 1}, {1, 1, 1}, {"a1  ", "a2  ", "b1  "});
    const vec s{2.0, 1.0, 2.0, 0.5}; // [[2, 1], [1, 2]] and (0.5), packed by irrep
    vec u, sv;
    std::ostringstream out;
    qx::scf::prep_diis(s.data(), b, u, sv, qx::mpiparam{}, out);
    ASSERT_EQ(u.size(), 5u);
    ASSERT_EQ(sv.size(), 3u);
    EXPECT_NEAR(std::min(sv[0], sv[1]), 1.0, 1e-13);
    EXPECT_NEAR(std::max(sv[0], sv[1]), 3.0, 1e-13);
    for (int j = 0; j < 2; ++j) {
        const double* c = u.data() + 2 * j;
        EXPECT_NEAR(c[0] * c[0] + c[1] * c[1], 1.0, 1e-13);
        EXPECT_NEAR(2.0 * c[0] + c[1], sv[std::size_t(j)] * c[0], 1e-13);
        EXPECT_NEAR(c[0] + 2.0 * c[1], sv[std::size_t(j)] * c[1], 1e-13);
    }
    EXPECT_EQ(u[4], 1.0);
    EXPECT_EQ(sv[2], 0.5);
    // G11.5 writes 0.1 <= |x| < 1e5 with five significant digits in seven columns and four blanks
    const auto g = [](const char* f7) { return std::string(f7) + "    "; };
    std::istringstream in(out.str());
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(std::string(qx::trim_right(l)));
    ASSERT_EQ(lines.size(), 4u) << out.str();
    EXPECT_EQ(lines[0], " Eigenvalues of the S matrix (done only for errvec=sFDs):");
    EXPECT_EQ(lines[1], "    Irrep  maximum   minimum value  condition number");
    EXPECT_EQ(lines[2], std::string(qx::trim_right("     a1    " + g(" 3.0000") + "  " + g(" 1.0000") + "   " +
                                                   g(" 3.0000"))));
    EXPECT_EQ(lines[3], std::string(qx::trim_right("     b1    " + g("0.50000") + "  " + g("0.50000") + "   " +
                                                   g(" 1.0000"))));
}

// The end-of-iteration report: the pass count in five columns (asterisks when it does not fit), a blank
// title without its box, a long title cut to 73 characters between the two rows of asterisks.
TEST(ScfConvergence, ReportLinesAndTitleBox) {
    EXPECT_EQ(qx::scf::convergence_report(1, 12, std::string(80, ' ')),
              "\n convergence criteria satisfied after    12 iterations\n\n");
    EXPECT_EQ(qx::scf::convergence_report(0, 100000, ""),
              "\n convergence criteria cannot be satisfied within ***** iterations !\n\n");
    const std::string stars = "   " + std::string(73, '*') + "\n";
    const std::string title = std::string(70, 'a') + "bcdefgh";
    EXPECT_EQ(qx::scf::convergence_report(1, 7, title),
              "\n convergence criteria satisfied after     7 iterations\n\n\n" + stars + "   " +
                  std::string(70, 'a') + "bcd\n" + stars + "\n");
}

// The accuracy value the DFT step receives: at most 10 % above the last one, within 10 and 1000, and 10
// whenever crierr is 100 or less.
TEST(ScfConvergence, DftAccuracyValueFollowsCrierrWithinItsBounds) {
    struct row {
        double old, crierr, now;
    };
    for (const row& r : {row{1000.0, 5000.0, 1000.0}, row{1000.0, 500.0, 500.0}, row{500.0, 800.0, 550.0},
                         row{500.0, 99.0, 10.0}, row{500.0, 100.0, 10.0}, row{10.0, 150.0, 11.0},
                         row{20.0, 1.0e-3, 10.0}}) {
        qx::diffden_settings dd;
        dd.d = {r.old, 10.0, 1000.0};
        qx::scf::bound_convergence_slot(dd, r.crierr);
        EXPECT_DOUBLE_EQ(dd.d[0], r.now) << r.old << " " << r.crierr;
        EXPECT_EQ(dd.d[1], 10.0);
        EXPECT_EQ(dd.d[2], 1000.0);
    }
}

} // namespace

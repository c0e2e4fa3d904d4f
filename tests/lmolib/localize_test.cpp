// Localisation: the localisers against psi4's on the same orbitals, and the building blocks against
// closed-form cases.
#include <gtest/gtest.h>

#include <tuple>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/runtime.hpp"
#include "calculation/calculation.hpp"
#include "lmolib/boys.hpp"
#include "lmolib/lmo_analysis.hpp"
#include "lmolib/localize.hpp"
#include "lmolib/pipek.hpp"
#include "utilib/quit.hpp"

namespace {

namespace fs = std::filesystem;
using i64 = std::int64_t;

const fs::path data = fs::path(QX_TEST_DATA) / "lmolib";

// The psi4 reference of a molecule: functional and centres per method ("boys", "pm").
struct reference {
    double value = 0.0;
    std::vector<std::array<double, 3>> centres;
};
reference read_reference(const std::string& name, const std::string& method) {
    std::ifstream in(data / (name + ".lmo"));
    reference r;
    for (std::string line; std::getline(in, line);) {
        std::istringstream s(line);
        std::string word;
        s >> word;
        if (word == method) s >> r.value;
        if (word == method + "_centre") {
            std::array<double, 3> c{};
            s >> c[0] >> c[1] >> c[2];
            r.centres.push_back(c);
        }
    }
    return r;
}

// Every reference centre has its own computed centre within tol (orbital order and signs are free).
void expect_same_centres(const std::vector<double>& got, const reference& ref, double tol) {
    ASSERT_EQ(got.size(), 3 * ref.centres.size());
    std::vector<bool> used(ref.centres.size(), false);
    for (const auto& c : ref.centres) {
        double best = 1e300;
        std::size_t at = 0;
        for (std::size_t i = 0; i < used.size(); ++i) {
            if (used[i]) continue;
            const double d = std::hypot(got[3 * i] - c[0], got[3 * i + 1] - c[1], got[3 * i + 2] - c[2]);
            if (d < best) best = d, at = i;
        }
        used[at] = true;
        EXPECT_LT(best, tol) << "centre " << c[0] << " " << c[1] << " " << c[2];
    }
}

// The $localize options of a closed-shell run (both spins' occupations) for the given option words.
qx::localize_options closed_shell_options(const qx::calculation& c, const std::string& words,
                                          std::ostream& out) {
    std::vector<double> occ(c.occ.alpha);
    for (std::size_t k = 0; k < occ.size(); ++k)
        occ[k] += c.occ.beta[k];
    return qx::locop(c.nsao_total, 1, false, c.alpha.energy, occ, 0.001, false, words, out);
}

struct psi4_case {
    const char* molecule;
    const char* words; // the $localize options
    const char* method;
};

class against_psi4 : public ::testing::TestWithParam<psi4_case> {};

// psi4 1.3.2 Localizer.build on the same SCF orbitals (tests/data/lmolib/psi4_localize.py).
TEST_P(against_psi4, functional_and_centres) {
    const psi4_case& p = GetParam();
    const qx::calculation c = qx::load_calculation((data / p.molecule).string());
    std::ostringstream out;
    std::vector<double> occ(c.occ.alpha);
    for (std::size_t k = 0; k < occ.size(); ++k)
        occ[k] += c.occ.beta[k];
    std::string line = p.words;
    line.resize(512, ' ');
    const qx::localize_options opt =
        qx::locop(c.nsao_total, 1, false, c.alpha.energy, occ, 0.001, false, line, out);
    const qx::localization_result r = qx::mkloca(c, c.alpha, opt.isel, opt, "lmos", out);
    const reference ref = read_reference(p.molecule, p.method);
    EXPECT_TRUE(r.solver.converged) << out.str();
    EXPECT_NEAR(r.functional, ref.value, 1e-10 * ref.value) << out.str();
    expect_same_centres(r.centres, ref, 1e-5);
    // the LMOs are orthonormal combinations: the diagonal Fock elements keep the trace of the energies
    double trace = 0.0, fock = 0.0;
    for (std::size_t k = 0; k < occ.size(); ++k)
        if (occ[k] > 0.001) trace += c.alpha.energy[k];
    for (double f : r.fock)
        fock += f;
    EXPECT_NEAR(fock, trace, 1e-10);
    if (opt.locopt & qx::loc_energy_sorting) {
        for (std::size_t i = 1; i < r.fock.size(); ++i)
            EXPECT_LE(r.fock[i - 1], r.fock[i]);
    }
    // the rotation's columns stay orthonormal
    const i64 n = r.nlmos;
    for (i64 i = 0; i < n; ++i)
        for (i64 j = 0; j < n; ++j) {
            double d = 0.0;
            for (i64 m = 0; m < n; ++m)
                d += r.u[std::size_t(i * n + m)] * r.u[std::size_t(j * n + m)];
            EXPECT_NEAR(d, i == j ? 1.0 : 0.0, 1e-12);
        }
}

INSTANTIATE_TEST_SUITE_P(localize, against_psi4,
                         ::testing::Values(psi4_case{"h2o_631gs", " boys center", "boys"},
                                           psi4_case{"h2o_631gs", " pipek-mezey center", "pm"},
                                           psi4_case{"h2co", " spread", "boys"},
                                           psi4_case{"h2co", " pm spatial_sorting", "pm"}));

// Moving the molecule along its C2 axis moves every LMO centre by the same vector and leaves the spreads
// (<r^2> less the squared centre, both taken about the origin) as they were.
TEST(lmo_spreads, follow_the_molecule_when_it_moves) {
    const fs::path moved = fs::temp_directory_path() / ("qx_lmo_moved_" + std::to_string(::getpid()));
    fs::remove_all(moved);
    fs::create_directories(moved);
    qx_test::copy_fixture_files(data / "h2o_631gs", moved);
    std::ifstream in(moved / "coord");
    std::ostringstream text;
    const double dz = 1.5;
    for (std::string line; std::getline(in, line);) {
        std::istringstream w(line);
        double x, y, zc;
        std::string el;
        if (w >> x >> y >> zc >> el)
            text << "  " << std::setprecision(17) << x << " " << y << " " << zc + dz << " " << el << "\n";
        else
            text << line << "\n";
    }
    in.close();
    std::ofstream(moved / "coord") << text.str();
    const auto run = [](const fs::path& dir) {
        const qx::calculation c = qx::load_calculation(dir.string());
        std::vector<double> occ(c.occ.alpha);
        for (std::size_t k = 0; k < occ.size(); ++k)
            occ[k] += c.occ.beta[k];
        std::string line = " boys spread";
        line.resize(512, ' ');
        std::ostringstream out;
        const qx::localize_options opt =
            qx::locop(c.nsao_total, 1, false, c.alpha.energy, occ, 0.001, false, line, out);
        return qx::mkloca(c, c.alpha, opt.isel, opt, "lmos", out);
    };
    const qx::localization_result a = run(data / "h2o_631gs"), b = run(moved);
    fs::remove_all(moved);
    ASSERT_EQ(a.spreads.size(), 5u);
    ASSERT_EQ(b.spreads.size(), a.spreads.size());
    for (std::size_t i = 0; i < a.spreads.size(); ++i) {
        EXPECT_GT(a.spreads[i], 0.1);
        EXPECT_NEAR(b.spreads[i], a.spreads[i], 1e-8) << i;
        EXPECT_NEAR(b.centres[3 * i], a.centres[3 * i], 1e-8) << i;
        EXPECT_NEAR(b.centres[3 * i + 1], a.centres[3 * i + 1], 1e-8) << i;
        EXPECT_NEAR(b.centres[3 * i + 2], a.centres[3 * i + 2] + dz, 1e-8) << i;
    }
}

TEST(boys, equal_diagonals_rotate_by_45_degrees) {
    // X = [[1, 0.5], [0.5, 1]]: A = 0, B < 0, one rotation by pi/4 diagonalises it
    std::vector<double> x{1.0, 0.5, 1.0}, u;
    std::ostringstream out;
    const qx::jacobi_result r = qx::boys(2, 1, x, 1e-12, u, 100, out);
    EXPECT_TRUE(r.converged);
    EXPECT_NEAR(std::abs(u[0]), std::sqrt(0.5), 1e-14);
    EXPECT_NEAR(x[1], 0.0, 1e-14);
    EXPECT_NEAR(x[0] + x[2], 2.0, 1e-14);
    EXPECT_NEAR(std::abs(x[0] - x[2]), 1.0, 1e-14);
    EXPECT_NE(out.str().find(" boys converged after      1 pivots, in "), std::string::npos) << out.str();
}

TEST(boys, trivial_zero_and_unconverged_cases) {
    std::ostringstream out;
    std::vector<double> x{3.0}, u;
    EXPECT_TRUE(qx::boys(1, 1, x, 1e-12, u, 10, out).skipped);
    EXPECT_EQ(out.str(), "\n  <boys> : trivial task \n\n"); // free format: its blank, then the text
    out.str("");
    x.assign(3, 0.0);
    EXPECT_TRUE(qx::boys(2, 1, x, 1e-12, u, 10, out).skipped);
    EXPECT_NE(out.str().find("norm of operator  1  is zero"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("norm of all operators is zero"), std::string::npos);
    out.str("");
    x = {1.0, 0.5, 1.0};
    const qx::jacobi_result r = qx::boys(2, 1, x, 1e-12, u, 0, out);
    EXPECT_FALSE(r.converged);
    EXPECT_NE(out.str().find("WARNING: boys not converged in      0 sweeps"), std::string::npos) << out.str();
    EXPECT_EQ(u, (std::vector<double>{1, 0, 0, 1}));
}

TEST(pipek, one_orbital_is_refused_and_an_atom_pair_is_split) {
    // two orthonormal functions on two atoms; the orbitals (f1 +- f2)/sqrt 2 localise onto the atoms
    qx::pipek_input in;
    in.nbf = 2;
    in.natom = 2;
    in.blocks = {{1, 1, 1}, {2, 1, 2}};
    std::vector<double> v{std::sqrt(0.5), std::sqrt(0.5), std::sqrt(0.5), -std::sqrt(0.5)}, u;
    std::ostringstream out;
    in.first = in.last = 1;
    EXPECT_TRUE(qx::pipekmezey(in, v, u, &out).skipped);
    EXPECT_NE(out.str().find("can not just localise one single mo"), std::string::npos);
    in.last = 2;
    const qx::jacobi_result r = qx::pipekmezey(in, v, u, &out);
    EXPECT_TRUE(r.converged);
    EXPECT_NEAR(qx::pipek_functional(in, v), 2.0, 1e-12);
    EXPECT_NEAR(std::abs(v[0] * v[1]), 0.0, 1e-7);
}

// The printed lines of the sweeps on the atom pair of the test above, worked by hand: the pair has
// Q^A_ii = Q^A_jj = 1/2 and Q^A_ij = +-1/2, so A = 1/2, B = 0 and alpha = pi/4 (one pivot in sweep 1);
// sweep 2 finds nothing to turn and ends the run after two pivot tests. The test print shows the
// populations of the normalised orbitals (1 each) and the statistics of sweep 1. No sweep at all reports
// the run as not converged with the start angle 1.
TEST(pipek, converged_not_converged_and_test_lines) {
    qx::pipek_input in;
    in.nbf = 2;
    in.natom = 2;
    in.last = 2;
    in.blocks = {{1, 1, 1}, {2, 1, 2}};
    in.test = true;
    const std::vector<double> v0{std::sqrt(0.5), std::sqrt(0.5), std::sqrt(0.5), -std::sqrt(0.5)};
    std::vector<double> v = v0, u;
    std::ostringstream out;
    const qx::jacobi_result r = qx::pipekmezey(in, v, u, &out);
    ASSERT_TRUE(r.converged);
    const std::string t = out.str();
    for (const char* line : {" test:  sum of mulliken charges for mo:    1   1.00000\n",
                             " test:  sum of mulliken charges for mo:    2   1.00000\n",
                             "maxalpha of sweeps  1 = 0.79E+00 pivots     1 npivotsmx     1\n",
                             "sweep  1 aij  0.500E+00 0.500E+00 , bij  0.000E+00 0.000E+00\n",
                             "   Pipek-Mezey Localization converged within     2 sweeps\n"
                             "   total number of pivots:        1\n"
                             "   total number of pivot tests:        2\n"})
        EXPECT_NE(t.find(line), std::string::npos) << line << "\n" << t;
    EXPECT_EQ(t.find("not converged"), std::string::npos) << t;

    in.test = false;
    in.maxsweeps = 0;
    v = v0;
    out.str("");
    const qx::jacobi_result none = qx::pipekmezey(in, v, u, &out);
    EXPECT_FALSE(none.converged);
    EXPECT_EQ(v, v0);
    const std::string n = out.str();
    const std::size_t a = n.find("Pipek-Mezey not converged within "),
                      b = n.find("max. rotation angle alpha_max ");
    ASSERT_TRUE(a != std::string::npos && b != std::string::npos && a < b) << n;
    std::istringstream sweeps(n.substr(a + 33)), angle(n.substr(b + 30));
    i64 count = -1;
    double alpha = 0.0;
    sweeps >> count;
    angle >> alpha;
    EXPECT_EQ(count, 0) << n;
    EXPECT_EQ(alpha, 1.0) << n;
}

// The sweeps see an atom through the functions its blocks hold, however the blocks are cut and ordered:
// one block per atom, and the same atoms cut into blocks of several sizes in another order, an atom's
// blocks apart, with an empty block; a function in no block belongs to no atom in either. Both give the
// same rotations and orbitals.
TEST(pipek, blocks_cut_and_ordered_otherwise_give_the_same_orbitals) {
    const i64 nbf = 9, norb = 4;
    // four orthonormal orbitals over an orthonormal basis: Gram-Schmidt on fixed columns
    std::vector<double> v0(std::size_t(nbf * norb));
    for (i64 k = 0; k < norb; ++k)
        for (i64 m = 0; m < nbf; ++m)
            v0[std::size_t(k * nbf + m)] = std::cos(0.7 * double(m + 1) * double(k + 1) + 0.3 * double(k));
    for (i64 k = 0; k < norb; ++k) {
        double* ck = v0.data() + k * nbf;
        for (i64 l = 0; l < k; ++l) {
            const double* cl = v0.data() + l * nbf;
            double d = 0.0;
            for (i64 m = 0; m < nbf; ++m)
                d += ck[m] * cl[m];
            for (i64 m = 0; m < nbf; ++m)
                ck[m] -= d * cl[m];
        }
        double nrm = 0.0;
        for (i64 m = 0; m < nbf; ++m)
            nrm += ck[m] * ck[m];
        for (i64 m = 0; m < nbf; ++m)
            ck[m] /= std::sqrt(nrm);
    }
    // atoms: 1 = functions 1-3, 2 = 4-5, 3 = 6-8; function 9 in no block
    qx::pipek_input whole;
    whole.nbf = nbf;
    whole.natom = 3;
    whole.last = norb;
    whole.blocks = {{1, 3, 1}, {4, 2, 2}, {6, 3, 3}};
    qx::pipek_input cut = whole;
    cut.blocks = {{6, 1, 3}, {2, 2, 1}, {4, 1, 2}, {7, 0, 2}, {7, 2, 3}, {5, 1, 2}, {1, 1, 1}};
    std::vector<double> va = v0, vb = v0, ua, ub;
    const qx::jacobi_result ra = qx::pipekmezey(whole, va, ua, nullptr);
    const qx::jacobi_result rb = qx::pipekmezey(cut, vb, ub, nullptr);
    ASSERT_TRUE(ra.converged && rb.converged);
    EXPECT_GT(ra.rotations, 0);
    EXPECT_EQ(ra.rotations, rb.rotations);
    EXPECT_NEAR(ra.functional, rb.functional, 1e-12);
    EXPECT_NEAR(ra.functional, qx::pipek_functional(whole, va), 1e-12);
    for (std::size_t k = 0; k < va.size(); ++k)
        EXPECT_NEAR(va[k], vb[k], 1e-12) << k;
    for (std::size_t k = 0; k < ua.size(); ++k)
        EXPECT_NEAR(ua[k], ub[k], 1e-12) << k;
    // the rotated orbitals are the start orbitals turned by u, the function outside the blocks too
    for (i64 k = 0; k < norb; ++k)
        for (i64 m = 0; m < nbf; ++m) {
            double x = 0.0;
            for (i64 l = 0; l < norb; ++l)
                x += v0[std::size_t(l * nbf + m)] * ua[std::size_t(k * norb + l)];
            EXPECT_NEAR(va[std::size_t(k * nbf + m)], x, 1e-12);
        }
}

// With a real overlap the sweeps turn S V along with V: what they hand back is the overlap times the turned
// orbitals, the function that no block holds included, so that the populations of the LMOs need no product
// of their own. Nothing turned leaves it empty.
TEST(pipek, overlap_times_the_turned_orbitals_comes_back_with_them) {
    const i64 nbf = 9, norb = 4;
    std::vector<double> s(std::size_t(nbf * (nbf + 1) / 2));
    for (i64 m = 0; m < nbf; ++m)
        for (i64 n = 0; n <= m; ++n)
            s[std::size_t(m * (m + 1) / 2 + n)] = m == n ? 1.0 : 0.3 * std::exp(-double(m - n));
    std::vector<double> v(std::size_t(nbf * norb)), u, sv;
    for (i64 k = 0; k < norb; ++k)
        for (i64 m = 0; m < nbf; ++m)
            v[std::size_t(k * nbf + m)] = std::cos(0.7 * double(m + 1) * double(k + 1) + 0.3 * double(k));
    qx::pipek_input in;
    in.nbf = nbf;
    in.s = s.data();
    in.natom = 3;
    in.last = norb;
    in.blocks = {{1, 3, 1}, {4, 2, 2}, {6, 3, 3}};
    in.sv_out = &sv;
    const qx::jacobi_result r = qx::pipekmezey(in, v, u, nullptr);
    ASSERT_GT(r.rotations, 0);
    ASSERT_EQ(sv.size(), v.size());
    for (i64 k = 0; k < norb; ++k)
        for (i64 m = 0; m < nbf; ++m) {
            double x = 0.0;
            for (i64 n = 0; n < nbf; ++n)
                x += s[std::size_t(std::max(m, n) * (std::max(m, n) + 1) / 2 + std::min(m, n))] *
                     v[std::size_t(k * nbf + n)];
            EXPECT_NEAR(sv[std::size_t(k * nbf + m)], x, 1e-12) << k << ' ' << m;
        }
    in.last = 1; // one orbital is refused
    sv.assign(3, 1.0);
    std::ostringstream out;
    EXPECT_TRUE(qx::pipekmezey(in, v, u, &out).skipped);
    EXPECT_EQ(sv.size(), 3u);
}

// The Pipek-Mezey sweeps (p = 2) as plain loops in an orthonormal basis: populations summed atom by atom,
// each block from its first function on and the blocks in their order, the pair terms over the atoms in
// their order. Returns the rotations and pair tests.
std::pair<i64, i64> plain_pipek(i64 nbf, i64 natom, const std::vector<qx::basis_block>& blocks,
                                std::vector<double>& v, i64 n, double thr) {
    // Q^A_ij = (v_i v_j + v_i v_j) / 2 summed as the pair products are, Q^A_kk from the products v_k v_k
    const auto populations = [&](const double* x, const double* y, bool pair) {
        std::vector<double> q(std::size_t(natom), 0.0);
        for (i64 at = 1; at <= natom; ++at)
            for (const qx::basis_block& b : blocks) {
                if (b.atom != at || b.count == 0) continue;
                double s = 0.0;
                for (i64 mu = b.first - 1; mu < b.first - 1 + b.count; ++mu)
                    s = (mu == b.first - 1 ? 0.0 : s) +
                        (pair ? x[mu] * y[mu] + x[mu] * y[mu] : x[mu] * y[mu]);
                q[std::size_t(at - 1)] += (pair ? 0.5 : 1.0) * s;
            }
        return q;
    };
    const auto own = [&](const double* x) { return populations(x, x, false); };
    std::vector<std::vector<double>> qkk;
    for (i64 k = 0; k < n; ++k)
        qkk.push_back(own(v.data() + k * nbf));
    std::vector<int> current(std::size_t(n), 1), consulted(std::size_t(n), 1);
    double theta = 0.05;
    const double eps = std::max(0.01 * thr, 1e-8), theta_min = 0.5 * thr;
    i64 rotations = 0, tests = 0;
    for (i64 sweep = 1; sweep <= 10000; ++sweep) {
        if (theta < thr && sweep > 1) consulted = current;
        std::fill(current.begin(), current.end(), 0);
        double amax = 0.0;
        theta = std::max(0.1 * theta, theta_min);
        for (i64 j = 1; j < n; ++j)
            for (i64 i = 0; i < j; ++i) {
                if (consulted[std::size_t(i)] == 0 && consulted[std::size_t(j)] == 0) continue;
                ++tests;
                double* vi = v.data() + i * nbf;
                double* vj = v.data() + j * nbf;
                const std::vector<double> qij = populations(vi, vj, true);
                double a = 0.0, b = 0.0;
                for (i64 at = 0; at < natom; ++at) {
                    const double pij = qij[std::size_t(at)];
                    const double d =
                        qkk[std::size_t(j)][std::size_t(at)] - qkk[std::size_t(i)][std::size_t(at)];
                    a += pij * pij - 0.25 * d * d;
                    b += pij * d;
                }
                if (std::abs(a) + std::abs(b) < eps) continue;
                const double alpha = std::atan2(b, -a) / 4.0;
                amax = std::max(amax, std::abs(alpha));
                if (std::abs(alpha) < theta) continue;
                ++rotations;
                current[std::size_t(i)] = current[std::size_t(j)] = 1;
                const double s = std::sin(alpha), c = std::cos(alpha);
                for (i64 m = 0; m < nbf; ++m) {
                    const double xi = vi[m], xj = vj[m];
                    vj[m] = c * xj + s * xi;
                    vi[m] = c * xi - s * xj;
                }
                qkk[std::size_t(i)] = own(vi);
                qkk[std::size_t(j)] = own(vj);
            }
        if (amax < thr) break;
    }
    return {rotations, tests};
}

// Enough atoms of each kind for the sums of eight atoms at a time and their remainders, an atom without
// functions, blocks of one function after an atom's first block and after a later one, and the atoms
// numbered once in the order the sums keep them (kind by kind) and once mixed: the sweeps take the
// rotations of the plain loops and give the same orbitals, bit for bit.
TEST(pipek, sweeps_are_the_plain_loops_bit_for_bit) {
    // the block sizes of each kind of atom and how many atoms of it; the functions lie atom by atom, kinds
    // mixed
    const std::vector<std::vector<i64>> shape{{1, 1, 3}, {1}, {3, 1, 3, 1}, {2}};
    std::vector<i64> left{9, 11, 5, 3};
    std::vector<std::size_t> kind;
    for (bool more = true; more;) {
        more = false;
        for (std::size_t t = 0; t < shape.size(); ++t)
            if (left[t] > 0) --left[t], kind.push_back(t), more = true;
    }
    const i64 natom = i64(kind.size()) + 1, norb = 10;
    i64 nbf = 0;
    for (std::size_t t : kind)
        for (i64 c : shape[t])
            nbf += c;
    std::vector<double> v0(std::size_t(nbf * norb));
    for (i64 k = 0; k < norb; ++k)
        for (i64 m = 0; m < nbf; ++m)
            v0[std::size_t(k * nbf + m)] = std::cos(0.37 * double(m + 1) * double(k + 1) + 0.3 * double(k));
    for (i64 k = 0; k < norb; ++k) {
        double* ck = v0.data() + k * nbf;
        for (i64 l = 0; l < k; ++l) {
            const double* cl = v0.data() + l * nbf;
            double d = 0.0;
            for (i64 m = 0; m < nbf; ++m)
                d += ck[m] * cl[m];
            for (i64 m = 0; m < nbf; ++m)
                ck[m] -= d * cl[m];
        }
        double nrm = 0.0;
        for (i64 m = 0; m < nbf; ++m)
            nrm += ck[m] * ck[m];
        for (i64 m = 0; m < nbf; ++m)
            ck[m] /= std::sqrt(nrm);
    }
    for (const bool in_order : {true, false}) {
        SCOPED_TRACE(in_order ? "atoms in order" : "atoms mixed");
        // atom numbers: in order, the empty atom 1, then the atoms kind by kind; mixed, by position and the
        // empty atom last
        std::vector<i64> next(shape.size(), 2);
        for (std::size_t t = 1; t < shape.size(); ++t)
            next[t] = next[t - 1] + i64(std::count(kind.begin(), kind.end(), t - 1));
        std::vector<qx::basis_block> blocks;
        i64 mu = 1;
        for (std::size_t k = 0; k < kind.size(); ++k) {
            const i64 at = in_order ? next[kind[k]]++ : i64(k) + 1;
            for (i64 c : shape[kind[k]]) {
                blocks.push_back({mu, c, at});
                mu += c;
            }
        }
        qx::pipek_input in;
        in.nbf = nbf;
        in.natom = natom;
        in.last = norb;
        in.blocks = blocks;
        std::vector<double> v = v0, w = v0, u;
        const qx::jacobi_result r = qx::pipekmezey(in, v, u, nullptr);
        const auto [rotations, tests] = plain_pipek(nbf, natom, blocks, w, norb, in.thr);
        ASSERT_TRUE(r.converged);
        EXPECT_GT(rotations, norb);
        EXPECT_EQ(r.rotations, rotations);
        EXPECT_EQ(r.tests, tests);
        for (std::size_t k = 0; k < v.size(); ++k)
            ASSERT_EQ(v[k], w[k]) << k;
    }
}

// Pairs below the screening bound neither rotate nor count towards the largest angle: operators that are
// already diagonal with equal diagonals converge in the first sweep with no rotation. No operator at all
// gives the all-zero line alone.
TEST(boys, screened_pairs_and_no_operators) {
    std::ostringstream out;
    std::vector<double> x{1.0, 0.0, 1.0, 2.0, 0.0, 2.0}, u;
    const qx::jacobi_result r = qx::boys(2, 2, x, 1e-12, u, 10, out);
    EXPECT_TRUE(r.converged);
    EXPECT_EQ(r.rotations, 0);
    EXPECT_EQ(out.str(), " boys converged after      0 pivots, in      1 sweeps, thsw =   0.00000000D+00\n");
    EXPECT_EQ(u, (std::vector<double>{1, 0, 0, 1}));
    out.str("");
    std::vector<double> none;
    EXPECT_TRUE(qx::boys(3, 0, none, 1e-12, u, 10, out).skipped);
    EXPECT_EQ(out.str(), "  norm of all operators is zero \n");
    EXPECT_EQ(u, (std::vector<double>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
}

TEST(locus2, no_selection_and_full_selection) {
    const qx::selection_permutation none = qx::locus2({1, 2}, {2, 1}, {0, 0, 0});
    EXPECT_EQ(none.nsel(), 0);
    EXPECT_EQ(none.perm, (std::vector<i64>{1, 2, 3, 4}));
    EXPECT_EQ(none.invperm, (std::vector<i64>{1, 2, 3, 4}));
    const qx::selection_permutation all = qx::locus2({1, 2}, {2, 1}, {1, 5, -1});
    EXPECT_EQ(all.list, (std::vector<i64>{1, 2, 3, 4}));
    EXPECT_EQ(all.perm, (std::vector<i64>{1, 2, 3, 4}));
}

TEST(locus2, degenerate_partners_are_selected_together) {
    // irreps of degeneracy 1 (two orbitals) and 3 (two orbitals); select the second orbital of each
    const qx::selection_permutation s = qx::locus2({1, 3}, {2, 2}, {0, 1, 0, 1});
    EXPECT_EQ(s.list, (std::vector<i64>{2, 6, 7, 8}));
    EXPECT_EQ(s.perm, (std::vector<i64>{5, 1, 6, 7, 8, 2, 3, 4}));
    for (i64 p = 1; p <= 8; ++p)
        EXPECT_EQ(s.invperm[std::size_t(s.perm[std::size_t(p - 1)] - 1)], p);
}

// The selected orbitals over the Cartesian functions, taken column by column in any order, are the columns
// of the whole expansion bit for bit: formaldehyde in C2v over real spherical functions and ammonia in C3v
// over Cartesian ones, whose e orbitals are two partner columns each.
TEST(cartesian_columns, are_the_columns_of_the_whole_expansion) {
    for (const char* dir : {"lmolib/h2co", "calculation/nh3_c3v"}) {
        SCOPED_TRACE(dir);
        const qx::calculation c = qx::load_calculation((fs::path(QX_TEST_DATA) / dir).string());
        const std::vector<double> all = qx::orbitals_in_ao(c, c.alpha, true);
        const i64 nc = c.ncart(), ncol = i64(all.size()) / nc;
        ASSERT_GT(ncol, 3);
        std::vector<i64> columns; // from the last backwards, every other one, and the first twice
        for (i64 q = ncol - 1; q >= 0; q -= 2)
            columns.push_back(q);
        columns.push_back(0);
        const std::vector<double> some = qx::cartesian_columns(c, c.alpha, columns);
        ASSERT_EQ(some.size(), columns.size() * std::size_t(nc));
        for (std::size_t k = 0; k < columns.size(); ++k)
            for (i64 m = 0; m < nc; ++m)
                ASSERT_EQ(some[k * std::size_t(nc) + std::size_t(m)], all[std::size_t(columns[k] * nc + m)])
                    << "column " << columns[k] << " function " << m;
        EXPECT_THROW(qx::cartesian_columns(c, c.alpha, {ncol}), qx::fatal);
    }
}

TEST(lmosort, square_and_scrambled_line) {
    // corners of a square numbered around it: ends 1 and 3, path 1 2 4 3
    std::vector<double> sq{0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    std::vector<i64> path = qx::tspnn(4, sq);
    qx::tsp2opt(4, sq, path);
    EXPECT_EQ(path, (std::vector<i64>{1, 2, 4, 3}));
    // a regular tetrahedron, every distance the same: ties keep the lowest numbers, no exchange shortens
    std::vector<double> tet{1, 1, 1, 1, -1, -1, -1, 1, -1, -1, -1, 1};
    path = qx::tspnn(4, tet);
    qx::tsp2opt(4, tet, path);
    EXPECT_EQ(path, (std::vector<i64>{1, 3, 4, 2}));
    // collinear points in scrambled order come out along the line
    std::vector<double> line{3, 0, 0, 0, 0, 0, 4, 0, 0, 1, 0, 0, 2, 0, 0};
    std::ostringstream quiet;
    const auto pos = qx::lmosort(line, 5, false, quiet);
    for (int k = 1; k < 5; ++k)
        EXPECT_EQ(std::abs(line[3 * k] - line[3 * (k - 1)]), 1.0);
    // ends 2 (x = 0) and 3 (x = 4), nearest neighbours 4, 5, 1 between them
    EXPECT_EQ(pos, (std::vector<i64>{4, 1, 5, 2, 3}));
    EXPECT_EQ(quiet.str(), "");
    // one LMO stays where it is; two are the farthest pair in their own order
    std::vector<double> one{0.5, -1, 2};
    EXPECT_EQ(qx::lmosort(one, 1, false, quiet), (std::vector<i64>{1}));
    EXPECT_EQ(one, (std::vector<double>{0.5, -1, 2}));
    std::vector<double> two{1, 0, 0, 0, 0, 0};
    EXPECT_EQ(qx::lmosort(two, 2, false, quiet), (std::vector<i64>{1, 2}));
    EXPECT_EQ(two, (std::vector<double>{1, 0, 0, 0, 0, 0}));
}

// The print option: the centres as given, along the path, and after the reordering (the check repeats
// the path table).
TEST(lmosort, print_option_tables) {
    std::vector<double> c{0, 0, 2.5, -1.25, 0, 0, 0, 0, 0};
    std::ostringstream out;
    qx::lmosort(c, 3, true, out);
    // a trailing 3x writes no blanks at the end of the record
    const std::string head = "  lmo index    mo index " + std::string(8, ' ') + "<x>" + std::string(12, ' ') +
                             "<y>" + std::string(12, ' ') + "<z> \n";
    const auto row = [](int p, int k, const char* x, const char* z) {
        return "  " + std::string(4, ' ') + std::to_string(p) + std::string(11, ' ') + std::to_string(k) +
               std::string(5, ' ') + " " + x + "     0.00000000 " + z + "\n";
    };
    // farthest pair 1 (z = 2.5) and 2 (x = -1.25); LMO 3 at the origin between them
    const std::string sorted = row(1, 1, "    0.00000000", "    2.50000000") +
                               row(2, 3, "    0.00000000", "    0.00000000") +
                               row(3, 2, "   -1.25000000", "    0.00000000");
    EXPECT_EQ(out.str(), "unsorted LMO centers:\n" + head + row(1, 1, "    0.00000000", "    2.50000000") +
                             row(2, 2, "   -1.25000000", "    0.00000000") +
                             row(3, 3, "    0.00000000", "    0.00000000") + "sorted LMO centers:\n" + head +
                             sorted + "check:\n" + head + sorted);
}

TEST(locop, option_words) {
    struct row {
        const char* text;
        bool boys, pm, ibo;
        i64 locopt;
    };
    const row rows[] = {{"", true, false, false, 32},
                        {" pipek-mezey boys", true, false, false, 32},
                        {" ibo pm", false, false, true, 32},
                        {" spread", true, false, false, 38},
                        {" pm spatial_sorting", false, true, false, 16},
                        {" spatial_sorting energy_sorting", true, false, false, 32}};
    const std::vector<double> eig{-1.0, -0.5, 0.2}, occ{2.0, 2.0, 0.0};
    for (const row& r : rows) {
        std::ostringstream out;
        const qx::localize_options o = qx::locop(3, 1, false, eig, occ, 0.001, false, r.text, out);
        EXPECT_EQ(o.lboys, r.boys) << r.text;
        EXPECT_EQ(o.lpm, r.pm) << r.text;
        EXPECT_EQ(o.libo, r.ibo) << r.text;
        EXPECT_EQ(o.locopt, r.locopt) << r.text;
        EXPECT_EQ(o.isel, (std::vector<i64>{1, 1, 0})) << r.text;
        EXPECT_EQ(o.sweeps, 10000);
        EXPECT_EQ(o.thrcont, double(0.1f));
    }
}

TEST(locop, orbital_list_values_and_faults) {
    const std::vector<double> eig{-1.0, -0.5, 0.2}, occ{2.0, 2.0, 0.0};
    std::ostringstream out;
    qx::localize_options o =
        qx::locop(3, 1, false, eig, occ, 0.001, false, " mo 2-3 thrcont=1.0d-2 sweeps 7", out);
    EXPECT_EQ(o.isel, (std::vector<i64>{0, 1, 0}));
    EXPECT_EQ(o.modsel, 3);
    EXPECT_DOUBLE_EQ(o.thrcont, 0.01);
    EXPECT_EQ(o.sweeps, 7);
    EXPECT_NE(out.str().find("mo     3 is not occupied and thus excluded from localization procedure"),
              std::string::npos)
        << out.str();
    // ranks count by the exchange order of the orbital lists: energies (-0.3, -0.3, -0.5) rank as 3, 2, 1,
    // so rank 2 is orbital 2 (a stable order would make it orbital 1)
    o = qx::locop(3, 1, false, {-0.3, -0.3, -0.5}, {2.0, 2.0, 2.0}, 0.001, false, " mo 2", out);
    EXPECT_EQ(o.isel, (std::vector<i64>{0, 1, 0}));
    // a faulty item is reported by the list reader; the flags set before it stand and the options after it
    // are read
    const std::tuple<std::string, std::vector<i64>, std::string> faulty[] = {
        {" mo 1-9 sweeps 5", {0, 0, 0}, " <rdlist> : index =     9 lies not within (    1,    3)"},
        {" mo 1,9 sweeps 5", {1, 0, 0}, " <rdlist> : index =     9 lies not within (    1,    3)"},
        {" mo 2,3-1 sweeps 5", {0, 1, 0}, " <rdlist> : illegal order of indices "},
    };
    for (const auto& [line, isel, message] : faulty) {
        testing::internal::CaptureStdout();
        o = qx::locop(3, 1, false, eig, occ, 0.001, false, line, out);
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(o.isel, isel) << line;
        EXPECT_EQ(o.sweeps, 5) << line;
        EXPECT_NE(printed.find(message), std::string::npos) << line << ": " << printed;
    }
    EXPECT_THROW(qx::locop(3, 1, false, eig, occ, 0.001, false, " sweeps x", out), qx::fatal);
    EXPECT_THROW(qx::locop(3, 1, false, eig, occ, 0.001, false, " thrcont", out), qx::fatal);
}

// In a UHF run the list counts the orbitals of both spins together by energy, so one set may get fewer
// than the list names, and an empty orbital it reaches is dropped with its line; the list ends at the next
// option word, keeps the part after a comma and is cut at position 80 of the option text.
TEST(locop, lists_of_an_unrestricted_run) {
    // alpha -1.0 -0.4 0.3, beta -0.9 -0.2 0.5; occupied: alpha 1 and 2, beta 1
    const std::vector<double> eig{-1.0, -0.4, 0.3, -0.9, -0.2, 0.5}, occ{1, 1, 0, 1, 0, 0};
    std::ostringstream out;
    qx::localize_options o = qx::locop(3, 2, true, eig, occ, 0.001, false, " mo 1-3", out);
    EXPECT_EQ(o.isel, (std::vector<i64>{1, 1, 0, 1, 0, 0}));
    EXPECT_EQ(out.str().find("not occupied"), std::string::npos) << out.str();
    out.str("");
    o = qx::locop(3, 2, true, eig, occ, 0.001, false, " mo 1-4 spread", out);
    EXPECT_EQ(o.isel, (std::vector<i64>{1, 1, 0, 1, 0, 0}));
    EXPECT_EQ(o.locopt, 38);
    EXPECT_NE(out.str().find("\nmo     2 is not occupied and thus excluded from localization procedure\n"),
              std::string::npos)
        << out.str();
    o = qx::locop(3, 2, true, eig, occ, 0.001, false, " mo 1,3", out);
    EXPECT_EQ(o.isel, (std::vector<i64>{1, 1, 0, 0, 0, 0}));
    // the 2 of "1, 2" at position 81 is cut off, at position 80 it counts
    o = qx::locop(3, 2, true, eig, occ, 0.001, false, " mo 1," + std::string(74, ' ') + "2", out);
    EXPECT_EQ(o.isel, (std::vector<i64>{1, 0, 0, 0, 0, 0}));
    o = qx::locop(3, 2, true, eig, occ, 0.001, false, " mo 1," + std::string(73, ' ') + "2", out);
    EXPECT_EQ(o.isel, (std::vector<i64>{1, 0, 0, 1, 0, 0}));
}
} // namespace

// The header of a UHF run's beta call lists the irreps that hold beta electrons: triplet CH2 has its
// b1 electron in the alpha set only.
TEST(mkloca, beta_call_lists_the_irreps_of_its_own_occupied_orbitals) {
    const qx::calculation c = qx::load_calculation((fs::path(QX_TEST_DATA) / "ibo" / "ch2_svp").string());
    ASSERT_TRUE(c.occ.uhf);
    const i64 nmo = c.nsao_total;
    std::vector<double> eig(c.alpha.energy), occ(c.occ.alpha);
    eig.insert(eig.end(), c.beta.energy.begin(), c.beta.energy.end());
    occ.insert(occ.end(), c.occ.beta.begin(), c.occ.beta.end());
    std::ostringstream sink;
    const qx::localize_options opt = qx::locop(nmo, 2, true, eig, occ, 0.001, false, " boys", sink);
    const auto header = [&](const qx::mo_set& mo, std::vector<i64> isel) {
        std::ostringstream out;
        qx::mkloca(c, mo, isel, opt, "lbet", out);
        const std::string t = out.str();
        const std::string open = "  shells to be localized \n" + std::string(72, '-') + "\n";
        const std::size_t a = t.find(open);
        EXPECT_NE(a, std::string::npos) << t;
        const std::size_t b = t.find(std::string(72, '-'), a + open.size());
        return t.substr(a + open.size(), b - a - open.size());
    };
    const std::string alpha = header(c.alpha, {opt.isel.begin(), opt.isel.begin() + nmo});
    const std::string beta = header(c.beta, {opt.isel.begin() + nmo, opt.isel.end()});
    EXPECT_NE(alpha.find(" b1 "), std::string::npos) << alpha;
    EXPECT_EQ(beta.find(" b1 "), std::string::npos) << beta;
    EXPECT_NE(beta.find(" a1 "), std::string::npos) << beta;
    EXPECT_NE(beta.find(" b2 "), std::string::npos) << beta;
}

// The print_diag table of Foster-Boys: the header with the three operator labels and one row per LMO, its
// index, the orbital number and the three diagonal elements in 15 columns each; no centre table without
// "center".
TEST(mkloca, print_diag_table_of_the_operator_diagonals) {
    const qx::calculation c = qx::load_calculation((data / "h2o_631gs").string());
    std::ostringstream sink, out;
    const qx::localize_options opt = closed_shell_options(c, " boys print_diag", sink);
    const qx::localization_result r = qx::mkloca(c, c.alpha, opt.isel, opt, "lmos", out);
    const std::string t = out.str();
    const std::string head =
        "\n\n diagonal elements of the operators in the LMO basis :\n\n  lmo index    mo index " +
        std::string(8, ' ') + "<x>    " + std::string(8, ' ') + "<y>    " + std::string(8, ' ') + "<z> \n";
    const std::size_t at = t.find(head);
    ASSERT_NE(at, std::string::npos) << t;
    std::istringstream rows(t.substr(at + head.size()));
    for (i64 i = 1; i <= r.nlmos; ++i) {
        std::string row;
        std::getline(rows, row);
        ASSERT_EQ(row.size(), 69u) << row;
        EXPECT_EQ(std::stoll(row.substr(2, 5)), i) << row;
        EXPECT_EQ(std::stoll(row.substr(14, 5)), r.mo_index[std::size_t(i - 1)]) << row;
        // the three diagonals are the centre of the LMO (Foster-Boys over x, y and z)
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(std::stod(row.substr(std::size_t(24 + 15 * k), 15)),
                        r.centres[std::size_t(3 * (i - 1) + k)], 1e-8)
                << row;
    }
    EXPECT_EQ(t.find("LMO centers and diagonal Fock elements"), std::string::npos);
    // the centre table's header: the spread column continues the line after the last label's blanks
    for (const bool spread : {false, true}) {
        std::ostringstream o;
        const qx::localize_options oc =
            closed_shell_options(c, spread ? " boys spread" : " boys center", sink);
        qx::mkloca(c, c.alpha, oc.isel, oc, "lmos", o);
        const std::string rule(spread ? 98 : 83, '-');
        std::string labels;
        for (const char* l : {"<x> ", "<y> ", "<z> "})
            labels += std::string(8, ' ') + l + (l[1] == 'z' ? "" : "   ");
        const std::string want = "\n\n " + rule + "\n LMO centers and diagonal Fock elements:\n " + rule +
                                 "\n  lmo index    mo index      <Fock> " + labels +
                                 (spread ? "   " + std::string(8, ' ') + "spread" : "") + "\n " + rule + "\n";
        EXPECT_NE(o.str().find(want), std::string::npos) << o.str();
    }
}

// A localiser that runs out of sweeps says so itself, and the driver goes on with the last rotations
// without a line of its own.
TEST(mkloca, an_unconverged_localiser_gives_its_own_warning_only) {
    const qx::calculation c = qx::load_calculation((data / "h2o_631gs").string());
    std::ostringstream sink, out;
    const qx::localize_options opt = closed_shell_options(c, " boys sweeps 1", sink);
    const qx::localization_result r = qx::mkloca(c, c.alpha, opt.isel, opt, "lmos", out);
    EXPECT_FALSE(r.solver.converged);
    const std::string t = out.str();
    const std::string warning = "\n\n\n WARNING: boys not converged in      1 sweeps thsw =";
    const std::size_t at = t.find(warning);
    ASSERT_NE(at, std::string::npos) << t;
    EXPECT_EQ(t.find("WARNING", at + warning.size()), std::string::npos) << t;
}

namespace {

// fullfock: the Fock matrix in the basis of the LMOs in their final (energy) order, F = U^T diag(e) U with
// the canonical energies of the selected orbitals; its diagonal is the listed Fock column, and its trace
// that of the canonical energies.
TEST(mkloca, full_fock_matrix_in_the_sorted_lmo_basis) {
    const qx::calculation c = qx::load_calculation((data / "h2o_631gs").string());
    std::ostringstream sink, out;
    const qx::localize_options opt = closed_shell_options(c, " boys fullfock", sink);
    const qx::localization_result r = qx::mkloca(c, c.alpha, opt.isel, opt, "lmos", out);
    const std::string t = out.str();
    const i64 n = r.nlmos;
    ASSERT_EQ(n, 5);
    ASSERT_TRUE(std::is_sorted(r.fock.begin(), r.fock.begin() + n));
    std::vector<double> eps;
    double trace = 0.0;
    for (i64 m = 0; m < n; ++m) {
        eps.push_back(c.alpha.energy[std::size_t(r.mo_index[std::size_t(m)] - 1)]);
        trace += eps.back();
    }
    const std::string head = "\n fockmatrix in LMO basis\n\n\n lmo  ";
    const std::size_t at = t.find(head);
    ASSERT_NE(at, std::string::npos) << t;
    std::istringstream rows(t.substr(at + head.size()));
    std::string line;
    std::getline(rows, line); // the column numbers
    std::getline(rows, line);
    ASSERT_EQ(line, "");
    double printed_trace = 0.0;
    for (i64 i = 1; i <= n; ++i) {
        ASSERT_TRUE(std::getline(rows, line));
        ASSERT_EQ(line.size(), std::size_t(7 + 9 * i)) << line;
        EXPECT_EQ(std::stoll(line.substr(2, 3)), i) << line;
        for (i64 j = 1; j <= i; ++j) {
            double f = 0.0;
            for (i64 m = 0; m < n; ++m)
                f += r.u[std::size_t((i - 1) * n + m)] * eps[std::size_t(m)] *
                     r.u[std::size_t((j - 1) * n + m)];
            const double shown = std::stod(line.substr(std::size_t(7 + 9 * (j - 1)), 9));
            EXPECT_NEAR(shown, f, 6e-5) << i << " " << j;
            if (i == j) {
                EXPECT_NEAR(shown, r.fock[std::size_t(i - 1)], 6e-5) << i;
                printed_trace += shown;
            }
        }
    }
    EXPECT_NEAR(printed_trace, trace, 5 * 6e-5);
}

} // namespace

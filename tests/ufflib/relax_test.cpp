// The relaxation step and the services of the final Hessian: first steps, line search, step limits,
// the fmat file, fixed atoms, symmetrisation of displacements, coordinates and Hessians, the eigenvalue
// print and modification, and the numerical check.
#include "algebralib/lapack.hpp"
#include "support/runtime.hpp"
#include "uff_fixtures.hpp"
#include "uff_stop_capture.hpp"
#include "ufflib/forcefield.hpp"
#include "ufflib/symmetry_atoms.hpp"
#include "ufflib/terms/hessian_update.hpp"
#include "ufflib/terms/solvers.hpp"
#include "ufflib/terms/uff_terms.hpp"

#include <gtest/gtest.h>

#include <iostream>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <tuple>

namespace {

using namespace qx::uff;
using namespace ufftest;

const std::vector<std::string> water_labels = {"o", "h", "h"};
const std::vector<double> water = {0, 0, -0.1247, 0, 1.4305, 0.9897, 0, -1.4305, 0.9897};

std::size_t packed(std::size_t p, std::size_t q) {
    return p >= q ? p * (p + 1) / 2 + q : q * (q + 1) / 2 + p;
}

// A molecule with every bonded term kind, its energy, gradient and Hessian at a distorted geometry.
struct case_molecule {
    std::vector<double> xyz, q, g, h;
    topology top;
    ff_switches sw;
    double e = 0.0;
    case_molecule(const std::string& name, double amp) {
        for (const auto& m : reference_molecules())
            if (m.name == name) {
                xyz = distorted(m.xyz, amp);
                top = parametrised(m.obtypes, xyz);
            }
        q.assign(static_cast<std::size_t>(top.natoms), 0.0);
        evaluate();
    }
    void evaluate() {
        getval(top, xyz);
        g.assign(xyz.size(), 0.0);
        h.assign(xyz.size() * (xyz.size() + 1) / 2, 0.0);
        e = cpegh(xyz, top, shipped_types(), q, sw, true, g, h, 0);
    }
    relax_state state() const {
        relax_state st;
        st.xyzold.assign(xyz.size(), 0.0);
        st.degesold = st.xyzold;
        return st;
    }
};

relax_settings settings(std::int64_t nfree3, bool qn, bool ls = false) {
    relax_settings s;
    s.nfree3 = nfree3;
    s.quasi_newton = qn;
    s.line_search = ls;
    s.dqmax = 100.0;
    s.fapprox = "no-such-fapprox";
    return s;
}

TEST(UffRelax, FirstQuasiNewtonStepIsSteepestDescent) {
    qx_test::scratch_dir dir;
    case_molecule m("propane", 0.05);
    const symmetry_atoms c1 = symmetry("c1  ", 1e-6, m.xyz, m.top.natoms);
    relax_state st = m.state();
    std::vector<double> x = m.xyz;
    const std::string out = qx_test::stdout_of([&] {
        uffrelax(x, m.g, m.h, st, settings(static_cast<std::int64_t>(x.size()), true), c1, "c1  ", m.top,
                 shipped_types(), m.q, m.sw, std::cout);
    });
    EXPECT_EQ(out.find("<UFF<-uffrelax> Set fmat(i,i) to one !\n"), 0u) << out;
    EXPECT_EQ(out.find("Symmetrize"), std::string::npos);
    EXPECT_EQ(out.find("GDIIS"), std::string::npos);
    for (std::size_t i = 0; i < x.size(); ++i) {
        EXPECT_DOUBLE_EQ(x[i], m.xyz[i] - m.g[i]);
        EXPECT_EQ(st.xyzold[i], m.xyz[i]);
        EXPECT_EQ(st.degesold[i], m.g[i]);
    }
    EXPECT_TRUE(st.update);
}

// The first quasi-Newton step of a run leaves fmat alone; the next one first updates it (BFGS or DFP) from
// the change of coordinates and gradient over the last step, and forms its own displacement with fmat as
// it was before that update.
TEST(UffRelax, LaterQuasiNewtonStepsUpdateFmatFromTheLastStep) {
    qx_test::scratch_dir dir;
    case_molecule m("propane", 0.05);
    const symmetry_atoms c1 = symmetry("c1  ", 1e-6, m.xyz, m.top.natoms);
    const auto n3 = static_cast<std::int64_t>(m.xyz.size());
    relax_state st = m.state();
    relax_settings s = settings(n3, true);
    s.dqmax = 0.05;
    std::vector<double> x = m.xyz;
    std::string out = qx_test::stdout_of(
        [&] { uffrelax(x, m.g, m.h, st, s, c1, "c1  ", m.top, shipped_types(), m.q, m.sw, std::cout); });
    EXPECT_EQ(out.find("Performing BFGS/DFP-hessian update"), std::string::npos) << out;
    ASSERT_TRUE(st.update);
    const std::vector<double> unit = st.fmat;

    m.xyz = x;
    m.evaluate();
    // the update the step must make: Delta F from the change over the first step, added to fmat
    std::vector<double> df, xo = st.xyzold, go = st.degesold;
    std::ostringstream sink;
    hupdat(3, n3, std::vector<std::int64_t>(static_cast<std::size_t>(n3), 0), unit, df, xo, go, m.xyz, m.g,
           sink);
    ASSERT_EQ(df.size(), unit.size());
    s.cycle = 2;
    out = qx_test::stdout_of(
        [&] { uffrelax(x, m.g, m.h, st, s, c1, "c1  ", m.top, shipped_types(), m.q, m.sw, std::cout); });
    EXPECT_NE(out.find("<UFF<-uffrelax> Performing BFGS/DFP-hessian update\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("Set fmat(i,i) to one"), std::string::npos) << out;
    double changed = 0.0;
    for (std::size_t k = 0; k < unit.size(); ++k) {
        EXPECT_NEAR(st.fmat[k], unit[k] + df[k], 1e-13) << k;
        changed = std::max(changed, std::abs(df[k]));
    }
    EXPECT_GT(changed, 1e-3);
}

TEST(UffRelax, LineSearchTakesTheLowestGridPoint) {
    qx_test::scratch_dir dir;
    case_molecule m("ethane", 0.05);
    const symmetry_atoms c1 = symmetry("c1  ", 1e-6, m.xyz, m.top.natoms);
    for (const double ahls : {0.0, -1.0}) {
        // the energies along -g at the grid points ahls + k dhls, k = 1 ... 25, zero left out
        double best = 9e99, alpha_best = 0.0;
        for (int k = 1; k <= 25; ++k) {
            const double a = ahls + 0.1 * k;
            if (std::abs(a) < 1e-5) continue;
            std::vector<double> t = m.xyz, g(t.size(), 0.0), none;
            for (std::size_t i = 0; i < t.size(); ++i)
                t[i] -= a * m.g[i];
            getval(m.top, t);
            const double e = cpegh(t, m.top, shipped_types(), m.q, m.sw, false, g, none, 0);
            if (e < best) best = e, alpha_best = a;
        }
        relax_state st = m.state();
        relax_settings s = settings(static_cast<std::int64_t>(m.xyz.size()), true, true);
        s.ahls = ahls;
        std::vector<double> x = m.xyz;
        const std::string out = qx_test::stdout_of(
            [&] { uffrelax(x, m.g, m.h, st, s, c1, "c1  ", m.top, shipped_types(), m.q, m.sw, std::cout); });
        EXPECT_NE(
            out.find(qx::fstr("(a,f5.2)", "<UFF<-uffrelax> Line search ended with alphaopt=", alpha_best)),
            std::string::npos)
            << out;
        for (std::size_t i = 0; i < x.size(); ++i)
            EXPECT_NEAR(x[i], m.xyz[i] - alpha_best * m.g[i], 1e-14);
    }
}

TEST(UffRelax, StepLimitsAndNewtonStepWithoutRigidMotions) {
    qx_test::scratch_dir dir;
    // near enough to the minimum for a positive definite Hessian, with a limit that both steps reach
    case_molecule m("ethylene", 0.02);
    const symmetry_atoms c1 = symmetry("c1  ", 1e-6, m.xyz, m.top.natoms);
    const auto n3 = static_cast<std::int64_t>(m.xyz.size());
    for (const bool qn : {true, false}) {
        std::vector<double> proj = m.h, bmat;
        rigid_directions(m.xyz, n3 / 3, bmat);
        dsyprj(n3, 6, bmat.data(), n3, proj.data());
        relax_state st = m.state();
        relax_settings s = settings(n3, qn);
        s.dqmax = 0.01;
        std::vector<double> x = m.xyz;
        const std::string out = qx_test::stdout_of(
            [&] { uffrelax(x, m.g, proj, st, s, c1, "c1  ", m.top, shipped_types(), m.q, m.sw, std::cout); });
        EXPECT_EQ(out.find("Newton Step !") != std::string::npos, !qn);
        double norm = 0.0, big = 0.0;
        for (double d : st.disp)
            norm += d * d, big = std::max(big, std::abs(d));
        if (qn) {
            EXPECT_NEAR(std::sqrt(norm), 0.01, 1e-13);
        } else {
            EXPECT_NEAR(big, 0.01, 1e-13);
            for (int c = 0; c < 6; ++c) {
                double along = 0.0;
                for (std::int64_t i = 0; i < n3; ++i)
                    along +=
                        bmat[static_cast<std::size_t>(c * n3 + i)] * st.disp[static_cast<std::size_t>(i)];
                EXPECT_NEAR(along, 0.0, 1e-10) << c;
            }
        }
        EXPECT_NE(
            out.find(qx::fstr("(a,d12.5)", "<UFF<-uffrelax> Norm of displacement |dx|=", std::sqrt(norm))),
            std::string::npos);
    }
}

// Where the Hessian is positive definite the Newton step is the pseudo-inverse step of its singular-value
// decomposition, on the projected Hessian (six zero singular values) and on the Hessian as it is.
TEST(UffRelax, NewtonStepIsTheSingularValuePseudoInverseStep) {
    qx_test::scratch_dir dir;
    for (const double amp : {0.02}) {
        case_molecule m("ethylene", amp);
        const symmetry_atoms c1 = symmetry("c1  ", 1e-6, m.xyz, m.top.natoms);
        const auto n3 = static_cast<std::int64_t>(m.xyz.size());
        const auto un = static_cast<std::size_t>(n3);
        for (const bool projected : {true, false}) {
            std::vector<double> proj = m.h, bmat;
            if (projected) {
                rigid_directions(m.xyz, n3 / 3, bmat);
                dsyprj(n3, 6, bmat.data(), n3, proj.data());
            }
            std::vector<double> a(un * un), b(un), want(un);
            for (std::size_t i = 0; i < un; ++i) {
                b[i] = -m.g[i];
                for (std::size_t j = 0; j < un; ++j)
                    a[j * un + i] = proj[packed(i, j)];
            }
            svd_pseudo_inverse_solve(a.data(), n3, 1e-5, b.data(), want.data(), std::cout);
            relax_state st = m.state();
            std::vector<double> x = m.xyz;
            qx_test::stdout_of([&] {
                uffrelax(x, m.g, proj, st, settings(n3, false), c1, "c1  ", m.top, shipped_types(), m.q, m.sw,
                         std::cout);
            });
            double scale = 0.0;
            for (double d : want)
                scale = std::max(scale, std::abs(d));
            for (std::size_t i = 0; i < un; ++i)
                EXPECT_NEAR(st.disp[i], want[i], 1e-10 * scale) << amp << ' ' << projected << ' ' << i;
        }
    }
}

double energy_at(case_molecule& m, const std::vector<double>& x) {
    getval(m.top, x);
    std::vector<double> g(x.size(), 0.0), none;
    return cpegh(x, m.top, shipped_types(), m.q, m.sw, false, g, none, 0);
}

// The lowest eigenvalue and its eigenvector of the Hessian with the rigid motions projected out.
double lowest_curvature(const case_molecule& m, std::vector<double>& v) {
    const auto n3 = static_cast<std::int64_t>(m.xyz.size());
    const auto un = static_cast<std::size_t>(n3);
    std::vector<double> proj = m.h, bmat, a(un * un), w(un), work(64 * un);
    rigid_directions(m.xyz, n3 / 3, bmat);
    dsyprj(n3, 6, bmat.data(), n3, proj.data());
    for (std::size_t i = 0; i < un; ++i)
        for (std::size_t j = 0; j < un; ++j)
            a[j * un + i] = proj[packed(i, j)];
    std::int64_t info = 0;
    qx::dsyev('V', 'U', n3, a.data(), n3, w.data(), work.data(), static_cast<std::int64_t>(work.size()),
              info);
    v.assign(a.begin(), a.begin() + n3);
    return w[0];
}

// No step raises the energy, whatever kind of step, line search and limit: steps that would (a full
// steepest-descent step far from the minimum, a grid whose every point lies higher, a Newton step on a
// Hessian of negative curvature) give way to one that lowers it.
TEST(UffRelax, NoStepRaisesTheEnergy) {
    qx_test::scratch_dir dir;
    struct row {
        const char* name;
        double amp;
        bool qn, ls;
        double ahls, dqmax;
    };
    const row rows[] = {
        {"isobutane", 0.4, true, false, 0.0, 100.0}, {"isobutane", 0.4, false, false, 0.0, 100.0},
        {"isobutane", 0.4, false, true, 0.0, 0.3},   {"cyclohexane", 0.3, true, true, 2.0, 0.3},
        {"neopentane", 0.3, false, true, -1.0, 0.3}, {"ethylene", 0.02, false, false, 0.0, 0.3}};
    for (const row& r : rows) {
        case_molecule m(r.name, r.amp);
        const symmetry_atoms c1 = symmetry("c1  ", 1e-6, m.xyz, m.top.natoms);
        std::vector<double> v;
        const bool indefinite = lowest_curvature(m, v) < -1e-5;
        relax_state st = m.state();
        relax_settings s = settings(static_cast<std::int64_t>(m.xyz.size()), r.qn, r.ls);
        s.ahls = r.ahls;
        s.dqmax = r.dqmax;
        std::vector<double> x = m.xyz, proj = m.h;
        relax_end end = relax_end::saddle_kept;
        const std::string out = qx_test::stdout_of([&] {
            end = uffrelax(x, m.g, proj, st, s, c1, "c1  ", m.top, shipped_types(), m.q, m.sw, std::cout);
        });
        EXPECT_EQ(end, relax_end::step) << r.name << '\n' << out;
        EXPECT_LT(energy_at(m, x), m.e) << r.name << ' ' << r.qn << '\n' << out;
        // a Newton step is taken only where the Hessian is positive definite
        if (!r.qn) {
            EXPECT_EQ(out.find("Newton Step !") == std::string::npos, indefinite) << r.name << out;
        }
    }
}

// A structure that meets the convergence criteria where the Hessian has a direction of negative curvature
// is no minimum: the step follows that direction down; where the curvature is positive the step is the
// ordinary one.
TEST(UffRelax, AtConvergenceANegativeCurvatureIsFollowedDown) {
    qx_test::scratch_dir dir;
    for (const auto& [name, amp] : {std::pair{"isobutane", 0.4}, std::pair{"ethylene", 0.02}}) {
        case_molecule m(name, amp);
        const symmetry_atoms c1 = symmetry("c1  ", 1e-6, m.xyz, m.top.natoms);
        std::vector<double> v;
        const double lowest = lowest_curvature(m, v);
        relax_state st = m.state();
        relax_settings s = settings(static_cast<std::int64_t>(m.xyz.size()), false, true);
        s.dqmax = 0.3;
        s.converging = true;
        std::vector<double> x = m.xyz, proj = m.h;
        relax_end end = relax_end::step;
        qx_test::stdout_of([&] {
            end = uffrelax(x, m.g, proj, st, s, c1, "c1  ", m.top, shipped_types(), m.q, m.sw, std::cout);
        });
        EXPECT_LT(energy_at(m, x), m.e) << name;
        if (lowest < -1e-5) {
            EXPECT_EQ(end, relax_end::saddle_step) << name;
            double along = 0.0, norm = 0.0;
            for (std::size_t i = 0; i < v.size(); ++i)
                along += v[i] * st.disp[i], norm += st.disp[i] * st.disp[i];
            EXPECT_NEAR(std::abs(along), std::sqrt(norm), 1e-10) << name;
        } else {
            EXPECT_EQ(end, relax_end::step) << name;
        }
    }
    // isobutane has negative curvature there, ethylene not: both branches ran
    std::vector<double> v;
    EXPECT_LT(lowest_curvature(case_molecule("isobutane", 0.4), v), -1e-5);
    EXPECT_GT(lowest_curvature(case_molecule("ethylene", 0.02), v), -1e-5);
}

// One step of m in C1 that reads fmat from the file "fapprox", nfree3 coordinates free: the state and the
// coordinates the step leaves; run() under the capture the case wants.
struct fapprox_step {
    case_molecule& m;
    symmetry_atoms c1;
    relax_state st;
    relax_settings s;
    std::vector<double> x;
    fapprox_step(case_molecule& mol, std::int64_t nfree3)
        : m(mol), c1(symmetry("c1  ", 1e-6, mol.xyz, mol.top.natoms)), st(mol.state()), s(settings(nfree3, true)),
          x(mol.xyz) {
        s.fapprox = "fapprox";
    }
    void run() { uffrelax(x, m.g, m.h, st, s, c1, "c1  ", m.top, shipped_types(), m.q, m.sw, std::cout); }
};

// Every element of an fmat record is a number of the matrix and finite, also one in a column of a fixed
// atom that the step does not use: the file is refused with the record that holds it.
TEST(UffRelax, FmatFileElementsAreFinite) {
    qx_test::scratch_dir dir;
    case_molecule m("water", 0.05);
    for (const std::int64_t column : {2, 9}) {
        std::string file = "$hessian\n", record;
        for (int i = 1; i <= 9; ++i) {
            std::vector<double> row;
            for (int j = 1; j <= 9; ++j)
                row.push_back(i == j ? 2.0 : 0.0);
            std::string text = qx::fstr("(5x,5f15.10)", row);
            if (i == 1) {
                const std::size_t at = column <= 5 ? 5 + 15 * (column - 1) : text.find('\n') + 6 + 15 * (column - 6);
                text.replace(at, 15, std::string(12, ' ') + "nan");
                record = text.substr(column <= 5 ? 0 : text.find('\n') + 1);
                record = record.substr(record.find_first_not_of(' '), record.find('\n') - record.find_first_not_of(' '));
            }
            file += text;
        }
        qx_test::write_file("fapprox", file + "$end\n");
        fapprox_step step(m, 6);
        const std::string what = ufftest::fatal_text([&] { step.run(); });
        EXPECT_EQ(what, "$hessian in fapprox, line \"" + record + "\": element \"nan\" is not a finite number")
            << "column " << column;
    }
}

TEST(UffRelax, FmatFileKeepsItsLowerTriangleAndFixedAtomsStay) {
    qx_test::scratch_dir dir;
    case_molecule m("water", 0.05);
    const symmetry_atoms c1 = symmetry("c1  ", 1e-6, m.xyz, m.top.natoms);
    // 9 columns in records of five; the upper triangle holds 7, the lower i + j / 10
    std::string file = "$hessian\n";
    for (int i = 1; i <= 9; ++i) {
        std::vector<double> row;
        for (int j = 1; j <= 9; ++j)
            row.push_back(j > i ? 7.0 : (i == j ? 2.0 : 0.1 * (i + j) / 10.0));
        file += qx::fstr("(5x,5f15.10)", row);
    }
    qx_test::write_file("fapprox", file + "$end\n");
    for (const std::int64_t nfree3 : {9, 6}) {
        fapprox_step step(m, nfree3);
        const relax_state& st = step.st;
        const std::vector<double>& x = step.x;
        const std::string out = qx_test::stdout_of([&] { step.run(); });
        EXPECT_EQ(out.find("<UFF<-uffrelax> Read fmat from fapprox             \n"), 0u) << out;
        for (std::size_t i = 0; i < static_cast<std::size_t>(nfree3); ++i) {
            double d = 0.0;
            for (std::size_t j = 0; j < static_cast<std::size_t>(nfree3); ++j) {
                const std::size_t a = std::max(i, j) + 1, b = std::min(i, j) + 1;
                const double f = a == b ? 2.0 : 0.1 * static_cast<double>(a + b) / 10.0;
                EXPECT_NEAR(st.fmat[packed(i, j)], f, 1e-12);
                d -= f * m.g[j];
            }
            EXPECT_NEAR(x[i], m.xyz[i] + d, 1e-12);
        }
        for (std::size_t i = static_cast<std::size_t>(nfree3); i < 9; ++i)
            EXPECT_EQ(x[i], m.xyz[i]);
    }
    // the matrix of another structure (order 6) is not read
    qx_test::write_file("fapprox", "$hessian\n" + std::string(12, '\n') + "$end\n");
    {
        fapprox_step step(m, 9);
        const std::string out = qx_test::stdout_of([&] { step.run(); });
        EXPECT_NE(out.find("<UFF<-uffrelax> fapprox does not hold a matrix of order     9\n"
                           "<UFF<-uffrelax> Set fmat(i,i) to one !\n"),
                  std::string::npos)
            << out;
        EXPECT_EQ(step.st.fmat[packed(8, 8)], 1.0);
    }
    // a file without its $hessian line stops the run as the topology reader's key search does
    qx_test::write_file("fapprox", "$hesse\n$end\n");
    {
        fapprox_step step(m, 9);
        const std::string out = ufftest::stdout_of_stop([&] { step.run(); });
        EXPECT_NE(
            out.find("<UFF<-intopo<-rdhead> Somethings wrong !\n  Maybe keyword \n$hessian\n is missing !\n"),
            std::string::npos)
            << out;
    }
    // without the file the unit matrix covers the free coordinates only
    relax_state st = m.state();
    std::vector<double> x = m.xyz;
    qx_test::stdout_of([&] {
        uffrelax(x, m.g, m.h, st, settings(6, true, true), c1, "c1  ", m.top, shipped_types(), m.q, m.sw,
                 std::cout);
    });
    for (std::size_t i = 0; i < 9; ++i)
        EXPECT_EQ(st.fmat[packed(i, i)], i < 6 ? 1.0 : 0.0);
    for (std::size_t i = 6; i < 9; ++i)
        EXPECT_EQ(x[i], m.xyz[i]);
}

TEST(UffSymmetrise, WaterOntoExactImagesAndSymmetricVectors) {
    const symmetry_atoms s = symmetry("c2v ", 1e-6, water, 3);
    std::vector<double> x = water;
    const double off[9] = {1e-4, -0.5e-4, 0.7e-4, -1e-4, 0.3e-4, 0.2e-4, 0.4e-4, -0.8e-4, -0.6e-4};
    for (int i = 0; i < 9; ++i)
        x[static_cast<std::size_t>(i)] += off[i];
    std::vector<double> charge = {8, 1, 1};
    std::string out = qx_test::stdout_of([&] { EXPECT_EQ(crtsym(x, charge, s, 0.001, 1, std::cout), 0); });
    EXPECT_EQ(out, "");
    // O on the axis, H1 in its plane (x = 0), H2 its mirror image
    EXPECT_NEAR(x[0], 0.0, 1e-15);
    EXPECT_NEAR(x[1], 0.0, 1e-15);
    EXPECT_NEAR(x[3], 0.0, 1e-15);
    EXPECT_NEAR(x[6], 0.0, 1e-15);
    EXPECT_EQ(x[7], -x[4]);
    EXPECT_EQ(x[8], x[5]);
    EXPECT_NEAR(x[4], 1.4305 + 0.3e-4, 1e-15);
    {
        // in c1 every atom is its own orbit and stays where it is; vectors only lose their tiny parts
        const symmetry_atoms none = symmetry("c1  ", 1e-6, water, 3);
        std::vector<double> y = water, q = {8, 1, 1};
        for (int i = 0; i < 9; ++i)
            y[static_cast<std::size_t>(i)] += off[i];
        const std::vector<double> y0 = y;
        out = qx_test::stdout_of([&] { EXPECT_EQ(crtsym(y, q, none, 0.001, 2, std::cout), 0); });
        EXPECT_EQ(out, "");
        EXPECT_EQ(y, y0);
        std::vector<double> v = {0.1, -9e-15, 0.3, 2e-14, 0.2, -0.1, 0, -0.7, 1e-15};
        grdsym(v, none, 3);
        EXPECT_EQ(v, (std::vector<double>{0.1, 0, 0.3, 2e-14, 0.2, -0.1, 0, -0.7, 0}));
    }
    // a symmetric vector field stays as it is, tiny components become zero
    std::vector<double> v = {1e-15, 0, 0.3, 0, 0.2, -0.1, 0, -0.2, -0.1};
    grdsym(v, s, 3);
    const std::vector<double> want = {0, 0, 0.3, 0, 0.2, -0.1, 0, -0.2, -0.1};
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(v[static_cast<std::size_t>(i)], want[static_cast<std::size_t>(i)], 1e-16);
    // an unsymmetric one loses its antisymmetric part
    v = {0.1, 0, 0, 0, 0.3, 0, 0, 0.1, 0};
    grdsym(v, s, 3);
    EXPECT_NEAR(v[0], 0.0, 1e-16);
    EXPECT_NEAR(v[4], 0.1, 1e-16);
    EXPECT_NEAR(v[7], -0.1, 1e-16);
    // a missing partner (one hydrogen only) and two atoms of different charge on one point
    std::vector<double> half(water.begin(), water.begin() + 6);
    std::vector<double> half_charge = {8, 1};
    out = qx_test::stdout_of([&] { EXPECT_EQ(crtsym(half, half_charge, s, 0.001, 1, std::cout), 1); });
    EXPECT_NE(out.find("RECOGNITION THRESHOLD  thrsym (=0.0010000) ."), std::string::npos) << out;
    EXPECT_EQ(half.size(), 6u);
    std::vector<double> clash = {0, 1, 0, 0, -1, 0, 0, 1, 0}, clash_charge = {1, 1, 8};
    out = qx_test::stdout_of([&] { EXPECT_EQ(crtsym(clash, clash_charge, s, 0.001, 1, std::cout), 1); });
    EXPECT_EQ(out, "\n SYMMETRY IMAGES OF ATOMS OVERLAP ! \n\n");

    // completing modes: 2 adds the missing hydrogen with its count line, 3 silently; below 1 only moves
    for (std::int64_t mode : {2, 3, 0}) {
        SCOPED_TRACE(mode);
        std::vector<double> part(water.begin(), water.begin() + 6), part_charge = {8, 1}, tag = {16.0, 1.008};
        out = qx_test::stdout_of(
            [&] { EXPECT_EQ(crtsym(part, part_charge, s, 0.001, mode, std::cout, &tag), 0); });
        if (mode == 0) {
            EXPECT_EQ(part.size(), 6u);
            EXPECT_EQ(out, "");
            continue;
        }
        ASSERT_EQ(part.size(), 9u);
        EXPECT_EQ(part_charge, (std::vector<double>{8, 1, 1}));
        EXPECT_EQ(tag, (std::vector<double>{16.0, 1.008, 1.008}));
        EXPECT_EQ(part[7], -part[4]);
        EXPECT_EQ(part[8], part[5]);
        EXPECT_EQ(out, mode == 2 ? "\n SYMMETRIZATION YIELDS  1 NEW ATOMS !\n" : "");
    }
    // two hydrogens on one point of an orbit of two: more atoms than the group gives
    std::vector<double> extra = {water[0], water[1], water[2], water[3], water[4], water[5],
                                 water[6], water[7], water[8], water[3], water[4], water[5] + 2e-4};
    std::vector<double> extra_charge = {8, 1, 1, 1};
    out = qx_test::stdout_of([&] { EXPECT_EQ(crtsym(extra, extra_charge, s, 0.001, 2, std::cout), 2); });
    EXPECT_NE(out.find("PROBABLY DUE TO IDENTICAL NUCLEI SHARING "), std::string::npos) << out;
    EXPECT_EQ(extra_charge.size(), 4u);
    // two atoms on one point of a general orbit (four images): completing it would need five atoms, more
    // than a complete structure holds, so the structure keeps its two atoms
    for (std::int64_t room : {0, 5}) {
        SCOPED_TRACE(room);
        std::vector<double> pair = {0.3, 0.5, 0.7, 0.3, 0.5, 0.7 + 2e-4}, pair_charge = {6, 6},
                            tag = {12, 12};
        out = qx_test::stdout_of(
            [&] { EXPECT_EQ(crtsym(pair, pair_charge, s, 0.001, 2, std::cout, &tag, room), room ? 1 : 2); });
        if (room) {
            EXPECT_EQ(pair_charge.size(), 5u);
            EXPECT_EQ(out, "\n SYMMETRIZATION YIELDS  3 NEW ATOMS !\n");
            continue;
        }
        EXPECT_EQ(out,
                  "\n   cannot generate symmetry equivalent nuclei !\n   reason : not enough storage for "
                  "additional nuclei\n   save your input and send a bug report to your\n   QUIVRANEX "
                  "distributor\n\n\n");
        EXPECT_EQ(pair.size(), 6u);
        EXPECT_EQ(pair_charge.size(), 2u);
        EXPECT_EQ(tag.size(), 2u);
    }
}

TEST(UffSymmetrise, HessianOfSymmetricWaterIsKeptAndItsProjectionHasSixZeroModes) {
    case_molecule m("water", 0.0);
    m.xyz = water;
    m.top = parametrised(water_labels, water);
    m.evaluate();
    const symmetry_atoms s = symmetry("c2v ", 1e-6, water, 3);
    std::vector<double> h = m.h;
    symhess(h, s, 3);
    for (std::size_t k = 0; k < h.size(); ++k)
        EXPECT_NEAR(h[k], std::abs(m.h[k]) < 1e-15 ? 0.0 : m.h[k], 1e-14) << k;
    // A Hessian that breaks the symmetry becomes invariant: every operation R carries block (a, b) onto
    // the block of the image atoms, R H(a, b) R^T = H(u, v), and a second pass changes nothing.
    std::vector<double> hb = m.h;
    for (std::size_t k = 0; k < hb.size(); ++k)
        hb[k] += 1e-3 * std::sin(1.0 + 3.0 * static_cast<double>(k));
    symhess(hb, s, 3);
    const auto el = [&](std::size_t i, std::size_t j) { return hb[packed(std::max(i, j), std::min(i, j))]; };
    for (std::int64_t t = 0; t < s.ntrans; ++t) {
        const double* r = &s.symop[static_cast<std::size_t>(9 * t)];
        for (std::size_t a = 0; a < 3; ++a)
            for (std::size_t b = 0; b < 3; ++b) {
                const auto u = static_cast<std::size_t>(s.ict[static_cast<std::size_t>(3 * t) + a] - 1);
                const auto v = static_cast<std::size_t>(s.ict[static_cast<std::size_t>(3 * t) + b] - 1);
                for (std::size_t k = 0; k < 3; ++k)
                    for (std::size_t l = 0; l < 3; ++l) {
                        double x = 0.0;
                        for (std::size_t p = 0; p < 3; ++p)
                            for (std::size_t q = 0; q < 3; ++q)
                                x += r[k + 3 * p] * el(3 * a + p, 3 * b + q) * r[l + 3 * q];
                        EXPECT_NEAR(x, el(3 * u + k, 3 * v + l), 1e-14) << t << ' ' << a << b << k << l;
                    }
            }
    }
    std::vector<double> again = hb;
    symhess(again, s, 3);
    for (std::size_t k = 0; k < hb.size(); ++k)
        EXPECT_NEAR(again[k], hb[k], 1e-15) << k;
    // the identity group only clears what lies below 1e-15 in magnitude
    const symmetry_atoms c1 = symmetry("c1  ", 1e-6, water, 3);
    std::vector<double> tiny = m.h;
    tiny[0] = 9e-16;
    tiny[1] = -2e-15;
    symhess(tiny, c1, 3);
    EXPECT_EQ(tiny[0], 0.0);
    EXPECT_EQ(tiny[1], -2e-15);
    for (std::size_t k = 2; k < tiny.size(); ++k)
        EXPECT_EQ(tiny[k], std::abs(m.h[k]) < 1e-15 ? 0.0 : m.h[k]) << k;
    // projected, a non-linear molecule keeps exactly six eigenvalues below 1e-7
    for (const char* name : {"water", "propane", "cyclohexane", "trimethylamine"}) {
        case_molecule p(name, 0.05);
        const auto n3 = static_cast<std::int64_t>(p.xyz.size());
        std::vector<double> proj = p.h, bmat, eig, vec;
        rigid_directions(p.xyz, n3 / 3, bmat);
        dsyprj(n3, 6, bmat.data(), n3, proj.data());
        qx_test::stdout_of([&] { eighess("t", n3, proj, eig, vec, 1e-14, std::cout); });
        int small = 0;
        for (double e : eig)
            small += std::abs(e) < 1e-7 ? 1 : 0;
        EXPECT_EQ(small, 6) << name;
    }
}

TEST(UffEigen, PrintAndModification) {
    // a packed 7 x 7 matrix with eigenvalues 1 ... 7 on the diagonal
    std::vector<double> h(28, 0.0), eig, vec;
    for (std::size_t i = 0; i < 7; ++i)
        h[packed(i, i)] = static_cast<double>(7 - i);
    const std::string out = qx_test::stdout_of([&] { eighess("d2eges", 7, h, eig, vec, 1e-14, std::cout); });
    EXPECT_EQ(
        out, "\nEigenvalues of d2eges : \n  1.00000D+00  2.00000D+00  3.00000D+00  4.00000D+00  5.00000D+00\n"
             "  6.00000D+00  7.00000D+00\n");
    // a full matrix is rebuilt from its eigenpairs unchanged by f(x) = x
    std::vector<double> full(28);
    for (std::size_t i = 0; i < 7; ++i)
        for (std::size_t j = 0; j <= i; ++j)
            full[packed(i, j)] =
                i == j ? 3.0 + static_cast<double>(i) : 0.1 * std::cos(static_cast<double>(i + 2 * j));
    qx_test::stdout_of([&] { eighess("x", 7, full, eig, vec, 1e-14, std::cout); });
    std::vector<double> back(28, 0.0);
    const std::string line = qx_test::stdout_of([&] { modeig(1.0, 0.0, 0.0, eig, vec, back, 7, std::cout); });
    EXPECT_EQ(line, "<UFF<-modeig> Modify eigenvalues of hessian with f(x)=x*( 1.00+ 0.00*exp(- 0.00*x))\n");
    for (std::size_t k = 0; k < 28; ++k)
        EXPECT_NEAR(back[k], full[k], 1e-13);
    // f(x) = x (1 + exp(-x)) on the eigenvalues
    std::vector<double> e2 = eig;
    qx_test::stdout_of([&] { modeig(1.0, 1.0, 1.0, e2, vec, back, 7, std::cout); });
    for (std::size_t i = 0; i < 7; ++i)
        EXPECT_NEAR(e2[i], eig[i] * (1.0 + std::exp(-eig[i])), 1e-14);
}

// f(x) = x (alpha + beta exp(-gamma x)) of finite settings can overflow: alpha 1e308 on eigenvalues 1 to 7
// gave a Hessian of NaN that was printed and used, and the run ended 0. It stops naming the three values.
TEST(UffEigen, ModificationBeyondTheFiniteNumbersStops) {
    std::vector<double> h(28, 0.0), eig, vec;
    for (std::size_t i = 0; i < 7; ++i)
        h[packed(i, i)] = static_cast<double>(7 - i);
    qx_test::stdout_of([&] { eighess("d2eges", 7, h, eig, vec, 1e-14, std::cout); });
    std::vector<double> back(28, 0.0), e1 = eig;
    const auto [stop, out] = ufftest::fatal_output([&] { modeig(1e308, 1.0, 1.0, e1, vec, back, 7, std::cout); });
    EXPECT_NE(out.find("the eigenvalues modified by $uff's alpha 1e+308, beta 1, gamma 1 are not finite numbers"),
              std::string::npos)
        << out;
    EXPECT_EQ(stop, "ERROR: $uff alpha, beta and gamma give no finite Hessian");
    // large settings that keep every value finite run
    std::vector<double> e2 = eig, rebuilt(28, 0.0);
    qx_test::stdout_of([&] { modeig(1e300, 0.0, 0.0, e2, vec, rebuilt, 7, std::cout); });
    EXPECT_DOUBLE_EQ(e2[6], 7e300);
}

TEST(UffNumhess, PrintsItsChecksAndReportsABrokenTerm) {
    case_molecule m("propane", 0.05);
    std::vector<double> d2enum;
    std::string out = qx_test::stdout_of(
        [&] { numhess(m.xyz, m.g, m.h, m.top, shipped_types(), m.q, m.sw, d2enum, std::cout); });
    EXPECT_EQ(out, "<UFF<-numhess> Checking gradient (|value|>1.0D-02 and |diff|>1.0D-01)!\n"
                   "<UFF<-numhess> Checking hessian  (|value|>1.0D-02 and |diff|>1.0D-01)!\n");
    double hmax = 0.0;
    for (double v : m.h)
        hmax = std::max(hmax, std::abs(v));
    for (std::size_t k = 0; k < d2enum.size(); ++k)
        EXPECT_NEAR(d2enum[k], m.h[k], 1e-6 * hmax);
    // a gradient element and a Hessian element off by 20 %
    std::size_t gi = 0;
    for (std::size_t k = 0; k < m.g.size(); ++k)
        if (std::abs(m.g[k]) > std::abs(m.g[gi])) gi = k;
    ASSERT_GT(std::abs(m.g[gi]), 0.01);
    std::vector<double> g = m.g, h = m.h;
    g[gi] *= 1.2;
    h[0] *= 1.2;
    out = qx_test::stdout_of(
        [&] { numhess(m.xyz, g, h, m.top, shipped_types(), m.q, m.sw, d2enum, std::cout); });
    EXPECT_NE(out.find("  <UFF<-numhess> : CAUTION: Gradient is bad !\n"
                       "            deviation is greater than 1.0D-01 !\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find(" <UFF<-numhess> : CAUTION: Hessian is bad !\n"
                       "           deviation is greater than 1.0D-01 !\n"),
              std::string::npos);
    EXPECT_NE(out.find(" i2=                     1\n"), std::string::npos) << out;
    // Only elements above 0.01 in magnitude are judged, and only a deviation of 10 % or more counts:
    // 0.005 against a numerical value near zero passes, 0.02 does not; the largest element off by 5 %
    // passes.
    std::size_t small = 0;
    for (std::size_t k = 0; k < m.g.size(); ++k)
        if (std::abs(m.g[k]) < std::abs(m.g[small])) small = k;
    ASSERT_LT(std::abs(m.g[small]), 0.004);
    const std::tuple<std::size_t, double, bool> judged[] = {
        {small, 0.005, false}, {small, 0.02, true}, {gi, 1.05 * m.g[gi], false}};
    for (const auto& [k, value, reported] : judged) {
        g = m.g;
        g[k] = value;
        out = qx_test::stdout_of(
            [&] { numhess(m.xyz, g, m.h, m.top, shipped_types(), m.q, m.sw, d2enum, std::cout); });
        EXPECT_EQ(out.find("CAUTION: Gradient is bad") != std::string::npos, reported) << k << ' ' << value;
        EXPECT_EQ(out.find("deges(j,i)=") != std::string::npos, reported) << out;
    }
    // a linear angle skips the gradient check
    case_molecule a("acetylene", 0.0);
    out = qx_test::stdout_of(
        [&] { numhess(a.xyz, a.g, a.h, a.top, shipped_types(), a.q, a.sw, d2enum, std::cout); });
    EXPECT_EQ(out.find("<UFF<-numhess> No gradient checking, because of linear angle case\n"), 0u) << out;
}

} // namespace

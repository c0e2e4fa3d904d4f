// The VV10 driver on psi4's own grid with psi4's HF density of water 6-31G* (the data of
// tests/data/dft/psi4_compute_v.py): energies and the potential matrix against psi4 1.3.2's VV10
// (tests/data/disp/psi4_vv10.py), the self-consistent mode against the energy mode and against
// differences of the energy, and the atom-pair analysis.
#include "dft_run_state.hpp"
#include "dftlib/functional_catalogue.hpp"
#include "dftlib/nonlocal.hpp"
#include "dftlib/nonlocal_driver.hpp"
#include "dftlib/pardft.hpp"
#include "pdummylib/blas_threads.hpp"
#include "pdummylib/thread_team.hpp"
#include "support/fatal_capture.hpp"
#include "support/runtime.hpp"
#include "utilib/omp_threads.hpp"
#include "xc_driver_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

using namespace qx;
using i64 = std::int64_t;

struct psi4_vv10 {
    std::map<double, double> energy; // by b
    double fine = 0.0;               // b 4.8 on a converged VV10 grid
    std::vector<double> matrix;      // b = 4.8, full, our Cartesian order
};

const psi4_vv10& psi4_values() {
    static const psi4_vv10 v = [] {
        psi4_vv10 r;
        std::ifstream in(std::string(QX_TEST_DATA) + "/disp/psi4_vv10.out");
        EXPECT_TRUE(in.good());
        for (std::string line; std::getline(in, line);) {
            std::istringstream w(line);
            std::string word;
            w >> word;
            if (word == "b") {
                double b = 0, e = 0;
                std::string label;
                w >> b >> label >> e;
                r.energy[b] = e;
            } else if (word == "fine") {
                double b = 0;
                std::string label;
                w >> b >> label >> r.fine;
            } else if (word == "matrix") {
                i64 n = 0;
                w >> n;
                r.matrix.resize(std::size_t(n * n));
                for (auto& x : r.matrix)
                    in >> x;
            }
        }
        return r;
    }();
    return v;
}

// One thread, as the programs run: the small products of a batch gain nothing from a team.
class Vv10Driver : public testing::Test {
  protected:
    void SetUp() override {
        set_num_threads(1);
        blas_set_num_threads(1);
    }
};

using xctest::water;

struct nl_setup {
    grid_shells shells;
    dftpar par;
    std::vector<double> p1, p2, fmat;
    nl_driver_args args;
};

// The driver on the water data: closed shell (the total density), or nspin 2 with a spin density beside.
void prepare(nl_setup& s, double b, i64 matrix, i64 nspin = 1) {
    const auto& ref = water();
    s.shells = make_grid_shells(ref.basis.view, ref.basis.xyzat);
    fg1dstmax(s.shells.shldst, s.shells);
    s.par.nlb = b;
    s.par.dgrenze = s.par.qgrenze = s.par.fgrenze = 1e-30;
    std::vector<double> d = ref.d[0];
    for (auto& x : d)
        x *= 2.0;
    s.p1 = xctest::packed_doubled(d, ref.nbf);
    s.p2 = s.p1;
    for (std::size_t k = 0; k < s.p2.size(); ++k)
        s.p2[k] *= 0.1 * double(k % 3);
    const i64 ntri = ref.nbf * (ref.nbf + 1) / 2;
    s.fmat.assign(std::size_t(ntri * nspin), 0.0);
    nl_driver_args& a = s.args;
    a.par = &s.par;
    a.shells = &s.shells;
    a.dens1 = s.p1.data();
    a.dens2 = nspin == 2 ? s.p2.data() : nullptr;
    a.nspin = nspin;
    a.dmax1 = xctest::absmax(s.p1);
    a.grid = {ref.xyz.data(), ref.w.data(), i64(ref.nptcls.size()), ref.nptcls.data(), i64(ref.w.size())};
    a.matrix = matrix;
    a.fmat = s.fmat.data();
}

double energy_of(nl_setup& s) {
    s.args.exc = 0.0;
    xcrhf_nl1(s.args);
    return s.args.enl;
}

TEST_F(Vv10Driver, EnergyAgainstPsi4) {
    for (double b : {4.8, 6.4, 4.0}) {
        nl_setup s;
        prepare(s, b, 0);
        s.args.exc = -1.0;
        xcrhf_nl1(s.args);
        EXPECT_NEAR(s.args.enl, psi4_values().energy.at(b), 1e-8) << b;
        EXPECT_NEAR(s.args.exc, -1.0 + s.args.enl, 1e-13);
        EXPECT_NEAR(s.args.ebeta + s.args.ephi, s.args.enl, 1e-14);
        EXPECT_GT(s.args.ebeta, 0.0);
        EXPECT_LT(s.args.ephi, 0.0);
    }
}

// The default NL grid (nlgridsize 2: radial 5 x 2 + 20 shells for O and + 15 for H, Lebedev 194 for O and
// 110 for H) against psi4 with radial 99 and spherical 590 points; the m5 grid (60 and 55 shells, 590
// and 434) comes within 1e-6 as well, at twenty times the cost.
TEST_F(Vv10Driver, EnergyOnTheNlGrid) {
    const auto& ref = water();
    dfttest::run_state r(ref.basis.xyzat, {8.0, 1.0, 1.0}, {"o", "h", "h"}, "c1  ", 20, 20, 1, 1);
    for (i64 c = 0; c < r.s.par.ngrdat; ++c) {
        const bool h = r.st.charge[std::size_t(r.s.symnuc.iuniq[std::size_t(c)] - 1)] < 1.5;
        r.s.par.nlnrad.push_back(h ? 25 : 30);
        r.s.par.nlisph.push_back(h ? 1 : 2);
    }
    dft_grid_data nl;
    testing::internal::CaptureStdout();
    build_nl_grid(nl, r.g, r.s, std::cout);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(nl.grid.nptcls.size(), 3u); // one block per atom
    nl_setup s;
    prepare(s, 4.8, 0);
    s.args.grid = {nl.grid.xyz.data(), nl.grid.w.data(), 3, nl.grid.nptcls.data(), nl.grid.npts};
    EXPECT_NEAR(energy_of(s), psi4_values().fine, 1e-6);
}

// A PBE DFT step of the water with the VV10 correction (b = 6.4) on a nonlocal grid of 20 shells of 110
// points per atom, densities of base; donl: $donl given.
struct nl_step {
    dfttest::run_state r;
    std::vector<double> f;
    i64 built = 0, nlbuilt = 0;
    bool doscnl = false;
    dft_grid_data nl;
    scf_dft_args a;
    nl_step(const nl_setup& base, bool donl)
        : r(water().basis.xyzat, {8.0, 1.0, 1.0}, {"o", "h", "h"}, "c1  ", 20, 20, 1, 1), f(base.p1.size(), 0.0) {
        std::string text = "pbe";
        std::ostringstream sink;
        funnam(text, r.s.par, false, sink);
        r.s.par.nlb = 6.4;
        for (i64 c = 0; c < r.s.par.ngrdat; ++c) {
            r.s.par.nlnrad.push_back(20);
            r.s.par.nlisph.push_back(1);
        }
        a.dft = &r.s;
        a.grid = &r.g;
        a.shells = &base.shells;
        a.grid_built = &built;
        a.dens = base.p1.data();
        a.fmat = f.data();
        a.donl = donl;
        a.doscnl = &doscnl;
        a.nl_grid = &nl;
        a.nl_grid_built = &nlbuilt;
    }
};

// The DFT step: with $donl the evaluation without operator sets the self-consistent flag and adds the
// correction, in a direct run and in a task-parallel one alike.
TEST_F(Vv10Driver, DftStepAddsTheCorrection) {
    nl_setup base;
    prepare(base, 6.4, 0);
    std::vector<double> results;
    for (bool tasks : {false, true}) {
        for (bool donl : {false, true}) {
            nl_step st(base, donl);
            st.r.s.par.dgrenze = st.r.s.par.qgrenze = st.r.s.par.fgrenze = 1e-30;
            scf_dft_args& a = st.a;
            bool& doscnl = st.doscnl;
            i64 defined = 0;
            dft_task_table table;
            table.tasksize = 400;
            a.igrid = 1;
            a.matrix = 0;
            if (tasks) {
                a.tasks = &table;
                a.tasks_defined = &defined;
            }
            std::ostringstream out;
            a.out = &out;
            testing::internal::CaptureStdout();
            scf_dft(a);
            testing::internal::GetCapturedStdout();
            EXPECT_EQ(doscnl, donl);
            EXPECT_EQ(out.str().find("Now starting to calculate the NL part itself...") != std::string::npos,
                      donl);
            if (donl) {
                EXPECT_GT(a.enl, 0.03);
            }
            results.push_back(a.exc - (donl ? a.enl : 0.0));
            results.push_back(a.enl);
        }
    }
    // the same XC energy beneath, the same correction on top
    EXPECT_NEAR(results[2], results[0], 1e-10 * std::abs(results[0]));
    EXPECT_NEAR(results[6], results[4], 1e-10 * std::abs(results[4]));
    EXPECT_NEAR(results[7], results[3], 1e-12);
}

// The grid of the nonlocal correlation is built with the molecular grid, so its lines come before the
// integration; a later step on the same grids builds neither, and a step that rebuilds the molecular grid
// (the final one on the big grid) rebuilds the nonlocal grid as well.
TEST_F(Vv10Driver, DftStepBuildsTheNlGridWithTheMolecularGrid) {
    nl_setup base;
    prepare(base, 6.4, 0);
    nl_step st(base, true);
    scf_dft_args& a = st.a;
    a.igrid = 0;
    // the number of grid builds reported before the nonlocal part starts, and whether it starts
    const auto step = [&](i64 matrix) {
        a.matrix = matrix;
        std::ostringstream out;
        a.out = &out;
        testing::internal::CaptureStdout();
        scf_dft(a);
        testing::internal::GetCapturedStdout();
        const std::string s = out.str();
        const std::size_t start = s.find("Now starting to calculate the NL part itself...");
        int grids = 0;
        for (auto p = s.find("Overall gridpoints after grid construction"); p < start;
             p = s.find("Overall gridpoints after grid construction", p + 1))
            ++grids;
        return std::pair{grids, start != std::string::npos};
    };
    // $donl: the evaluation without operator switches the correction on and builds both grids first
    EXPECT_EQ(step(0), std::pair(2, true));
    EXPECT_TRUE(st.doscnl);
    const double enl = a.enl;
    // the grids stand: no build, the correction on the grid it had
    EXPECT_EQ(step(1), std::pair(0, true));
    // the final step on the big grid rebuilds both, and the nonlocal grid is the same
    st.built = 0;
    a.igrid = 1;
    EXPECT_EQ(step(0), std::pair(2, true));
    EXPECT_NEAR(a.enl, enl, 1e-12);
}

// The keep flag of the DFT step: the driver adds its XC matrix to the one the caller holds instead of
// clearing it first, also outside the incremental mode.
TEST_F(Vv10Driver, DftStepKeepFlagAddsOntoTheCallersMatrix) {
    nl_setup base;
    prepare(base, 6.4, 0);
    nl_step st(base, false);
    st.a.igrid = 1;
    std::ostringstream out;
    st.a.out = &out;
    qx::scf_dft(st.a);
    const std::vector<double> once = st.f;
    ASSERT_GT(xctest::absmax(once), 0.1);
    qx::scf_dft(st.a); // cleared first: the same matrix
    for (std::size_t k = 0; k < once.size(); ++k)
        EXPECT_EQ(st.f[k], once[k]);
    st.a.keep = true;
    qx::scf_dft(st.a);
    for (std::size_t k = 0; k < once.size(); ++k)
        EXPECT_NEAR(st.f[k], 2.0 * once[k], 1e-13 * std::max(1.0, std::abs(once[k])));
}

// The grid test of the DFT step: for every radial scaling i/100 of the first class from rhostart to rhostop
// the molecular grid is built again and integrated, then the run stops with its closing message.
TEST_F(Vv10Driver, DftStepGridTestIntegratesEveryScalingThenStops) {
    nl_setup base;
    prepare(base, 6.4, 0);
    nl_step st(base, false);
    st.r.s.par.rhoset = true;
    st.r.s.par.rhostart = 90;
    st.r.s.par.rhostop = 91;
    st.a.igrid = 1;
    std::ostringstream out;
    st.a.out = &out;
    EXPECT_EQ(qxtest::fatal_text([&] { qx::scf_dft(st.a); }),
              "Test ended normally, ignore following message, remove ddens, dens, and fock.");
    const std::string s = out.str();
    std::size_t builds = 0;
    for (std::size_t p = s.find("Overall gridpoints after grid construction"); p != std::string::npos;
         p = s.find("Overall gridpoints after grid construction", p + 1))
        ++builds;
    EXPECT_EQ(builds, 2u) << s;
    EXPECT_DOUBLE_EQ(st.r.g.sizes.rscal[0], 0.91);
    EXPECT_NEAR(st.a.elec_a, 10.0, 1e-2); // the last grid was integrated
}

TEST_F(Vv10Driver, SelfConsistentModeEnergyAndPotential) {
    nl_setup e, m;
    prepare(e, 4.8, 0);
    prepare(m, 4.8, 1);
    const double enl = energy_of(e);
    EXPECT_NEAR(energy_of(m), enl, 1e-10); // the full double sum and the triangular one agree
    // the potential matrix against psi4's VV10 matrix
    const auto& ref = water();
    const i64 n = ref.nbf;
    double worst = 0.0, big = 0.0;
    for (i64 i = 0; i < n; ++i)
        for (i64 j = 0; j <= i; ++j) {
            const double theirs = psi4_values().matrix[std::size_t(i * n + j)];
            worst = std::max(worst, std::abs(m.fmat[std::size_t(i * (i + 1) / 2 + j)] - theirs));
            big = std::max(big, std::abs(theirs));
        }
    EXPECT_GT(big, 1e-3);
    EXPECT_LT(worst, 1e-8);

    // and against differences of the energy: F(mu, nu) = dE / dD(mu, nu) of the total density matrix
    for (const auto& [i, j] : {std::pair<i64, i64>{3, 1}, {18, 18}}) {
        const std::size_t k = std::size_t(i * (i + 1) / 2 + j);
        const double h = 1e-5;
        // the packed element carries D(i, j) + D(j, i) off the diagonal
        nl_setup up, dn;
        prepare(up, 4.8, 0);
        prepare(dn, 4.8, 0);
        up.p1[k] += (i == j ? 1.0 : 2.0) * h;
        dn.p1[k] -= (i == j ? 1.0 : 2.0) * h;
        const double fd = (energy_of(up) - energy_of(dn)) / (2 * h) / (i == j ? 1.0 : 2.0);
        EXPECT_NEAR(m.fmat[k], fd, 1e-6 * std::abs(fd) + 1e-10) << i << " " << j;
    }
}

// The batches of both passes shared out over four threads: energies, pair matrix and potential matrix as
// on one thread, to round-off.
TEST_F(Vv10Driver, FourThreadsAgreeWithOne) {
    for (i64 matrix : {0, 1}) {
        SCOPED_TRACE(matrix);
        nl_setup one, four;
        prepare(one, 4.8, matrix);
        prepare(four, 4.8, matrix);
        xcrhf_nl1(one.args);
        set_num_threads(4);
        set_run_threads(4);
        xcrhf_nl1(four.args);
        set_num_threads(1);
        set_run_threads(1);
        const auto near = [](double x, double ref) { EXPECT_NEAR(x, ref, 1e-12 * std::abs(ref) + 1e-300); };
        EXPECT_GT(std::abs(one.args.enl), 1e-3);
        near(four.args.exc, one.args.exc);
        near(four.args.enl, one.args.enl);
        near(four.args.ebeta, one.args.ebeta);
        near(four.args.ephi, one.args.ephi);
        ASSERT_EQ(four.args.pairs.size(), one.args.pairs.size());
        for (std::size_t k = 0; k < one.args.pairs.size(); ++k)
            EXPECT_NEAR(four.args.pairs[k], one.args.pairs[k], 1e-12 * std::abs(one.args.enl)) << k;
        const double big = xctest::absmax(one.fmat);
        EXPECT_EQ(big > 1e-3, matrix == 1);
        for (std::size_t k = 0; k < one.fmat.size(); ++k)
            EXPECT_NEAR(four.fmat[k], one.fmat[k], 1e-12 * big) << k;
    }
}

TEST_F(Vv10Driver, SecondDensitySetAddsNothing) {
    nl_setup one, two;
    prepare(one, 4.8, 1);
    prepare(two, 4.8, 1, 2);
    EXPECT_NEAR(energy_of(two), energy_of(one), 1e-14);
    const std::size_t ntri = one.fmat.size();
    for (std::size_t k = 0; k < ntri; ++k) {
        EXPECT_EQ(two.fmat[k], one.fmat[k]);
        EXPECT_EQ(two.fmat[ntri + k], one.fmat[k]); // the first set's potential reaches both spins
    }
}

// Two identical atoms far apart, one s function each, on a small grid of their own.
struct two_atoms {
    std::vector<shell> sh;
    basis_view view;
    std::vector<double> xyzat = {0, 0, 0, 0, 0, 12.0}, xyz, w, dens = {0.8, 0.0, 0.8};
    std::vector<i64> nptcls;
    grid_shells shells;
    dftpar par;
    nl_driver_args args;
    explicit two_atoms(i64 natoms) {
        for (i64 a = 0; a < natoms; ++a) {
            shell s;
            s.l = 0;
            s.alpha = {1.2};
            s.contr = {std::pow(2 * 1.2 / M_PI, 0.75)};
            s.O = {0, 0, xyzat[std::size_t(3 * a + 2)]};
            sh.push_back(s);
            for (int p = 0; p < 20; ++p) {
                const double r = 0.2 + 0.15 * p;
                for (int d = 0; d < 6; ++d) {
                    double v[3] = {0, 0, 0};
                    v[d / 2] = d % 2 ? -r : r;
                    xyz.insert(xyz.end(), {v[0], v[1], v[2] + s.O[2]});
                    w.push_back(4 * M_PI * r * r * 0.15 / 6);
                }
            }
            nptcls.push_back(120);
        }
        xyzat.resize(std::size_t(3 * natoms));
        if (natoms == 1) dens = {0.8};
        std::vector<i64> atom;
        for (i64 a = 0; a < natoms; ++a)
            atom.push_back(a + 1);
        view = make_basis_view(sh, atom, natoms);
        shells = make_grid_shells(view, xyzat);
        fg1dstmax(shells.shldst, shells);
        par.nlb = 6.4;
        par.atijnl = true;
        par.dgrenze = par.qgrenze = par.fgrenze = 1e-30;
        args.par = &par;
        args.shells = &shells;
        args.dens1 = dens.data();
        args.dmax1 = 0.8;
        args.grid = {xyz.data(), w.data(), natoms, nptcls.data(), i64(w.size())};
        args.batch = 50; // three batches per atom
    }
};

TEST_F(Vv10Driver, AtomPairAnalysis) {
    two_atoms t(2);
    std::ostringstream out;
    t.args.out = &out;
    xcrhf_nl1(t.args);
    const std::vector<double>& m = t.args.pairs;
    EXPECT_NEAR(m[0], m[3], 1e-14 * std::abs(m[0])); // A(1,1) = A(2,2)
    EXPECT_EQ(m[2], 0.0);                            // nothing above the diagonal of A
    const std::string text = out.str();
    EXPECT_EQ(text.rfind(" \n Dispersion interactions of atom i with j \n atij 1 2 ", 0), 0u) << text;
    // the one pair line carries all of E_NL, and so does the sum
    std::istringstream lines(text);
    std::string l;
    double v = 0, sum = 0;
    while (std::getline(lines, l)) {
        if (l.rfind(" atij 1 2 ", 0) == 0) v = std::stod(l.substr(10));
        if (l.rfind(" interactions sum (=NL): ", 0) == 0) sum = std::stod(l.substr(25));
    }
    EXPECT_NEAR(v, t.args.enl, 1e-14 * std::abs(t.args.enl));
    EXPECT_NEAR(sum, t.args.enl, 1e-14 * std::abs(t.args.enl));

    // the self-consistent mode prints nothing, nor does the energy mode without atijnl
    for (i64 mode : {1, 0}) {
        two_atoms q(2);
        std::vector<double> f(3, 0.0);
        q.args.fmat = f.data();
        q.args.matrix = mode;
        q.par.atijnl = mode == 1;
        std::ostringstream o;
        q.args.out = &o;
        xcrhf_nl1(q.args);
        EXPECT_EQ(o.str(), "") << mode;
        EXPECT_NEAR(q.args.enl, t.args.enl, 1e-12 * std::abs(t.args.enl));
    }
    // one atom: no pairs, a zero sum
    two_atoms one(1);
    std::ostringstream o1;
    one.args.out = &o1;
    xcrhf_nl1(one.args);
    EXPECT_EQ(o1.str(), " \n Dispersion interactions of atom i with j \n interactions sum (=NL): 0.0\n");
}

// The debug switch of the self-consistent mode: per point the two report values go to the first file and,
// with U of the point, to the second, and both lines to the output; the energy mode reports nothing.
TEST_F(Vv10Driver, SelfConsistentDebugReportsEveryPoint) {
    const qx_test::scratch_dir dir;
    two_atoms t(1);
    std::vector<double> f(1, 0.0);
    t.args.fmat = f.data();
    t.args.matrix = 1;
    t.args.debug = true;
    t.args.report1 = 3.5;
    t.args.report2 = 0.25;
    t.par.atijnl = false;
    std::ostringstream out;
    t.args.out = &out;
    xcrhf_nl1(t.args);
    std::istringstream lines(out.str()), f25(qx_test::read_file(nl_debug_file_25)),
        f27(qx_test::read_file(nl_debug_file_27));
    std::string a, b, c, d;
    i64 points = 0;
    while (std::getline(lines, a)) {
        ASSERT_TRUE(std::getline(lines, b));
        ASSERT_TRUE(std::getline(f25, c));
        ASSERT_TRUE(std::getline(f27, d));
        EXPECT_EQ(a.rfind(" nl2 e-Zahl, rho: ", 0), 0u) << a;
        EXPECT_EQ(b.rfind(" nl2 Exc, rho   : ", 0), 0u) << b;
        double r1 = 0, r2 = 0, u = 0, r3 = 0, u27 = 0, r4 = 0;
        std::istringstream(a.substr(18)) >> r1 >> r2;
        std::istringstream(b.substr(18)) >> u >> r3;
        std::istringstream(d) >> u27 >> r4;
        EXPECT_EQ(c, a.substr(17)); // " 3.5 0.25"
        EXPECT_EQ(r1, 3.5);
        EXPECT_EQ(r2, 0.25);
        EXPECT_EQ(r3, 0.25);
        EXPECT_EQ(r4, 0.25);
        EXPECT_EQ(u27, u);
        EXPECT_LT(u, 0.0); // the kernel sum over the other points is negative
        ++points;
    }
    EXPECT_EQ(points, 120); // one report per point of the grid
    EXPECT_FALSE(std::getline(f25, c));

    // the energy mode writes neither lines nor files
    std::filesystem::remove(nl_debug_file_25);
    std::filesystem::remove(nl_debug_file_27);
    two_atoms e(1);
    e.args.debug = true;
    e.par.atijnl = false;
    std::ostringstream o;
    e.args.out = &o;
    xcrhf_nl1(e.args);
    EXPECT_EQ(o.str(), "");
    EXPECT_FALSE(std::filesystem::exists(nl_debug_file_25));
    EXPECT_NEAR(e.args.enl, t.args.enl, 1e-12 * std::abs(t.args.enl));
}

// A block of grid points where every basis function vanishes (a ghost atom far off): its batches are
// dropped from both passes, as points and as neighbours, so the energy and the analysis of the two real
// atoms stand as without it; the energy splits into its local and kernel parts.
TEST_F(Vv10Driver, BatchesWithoutSignificantFunctionsAddNothing) {
    two_atoms t(2);
    std::ostringstream o2;
    t.args.out = &o2;
    xcrhf_nl1(t.args);
    EXPECT_NEAR(t.args.ebeta + t.args.ephi, t.args.enl, 1e-15 * std::abs(t.args.enl));
    EXPECT_GT(t.args.ebeta, 0.0);
    EXPECT_LT(t.args.ephi, 0.0);

    two_atoms g(2);
    for (std::size_t k = 0; k < 120; ++k) {
        g.xyz.insert(g.xyz.end(), {g.xyz[3 * k], g.xyz[3 * k + 1], g.xyz[3 * k + 2] + 60.0});
        g.w.push_back(g.w[k]);
    }
    g.nptcls.push_back(120);
    g.args.grid = {g.xyz.data(), g.w.data(), 3, g.nptcls.data(), i64(g.w.size())};
    std::ostringstream o3;
    g.args.out = &o3;
    xcrhf_nl1(g.args);
    ASSERT_TRUE(std::isfinite(g.args.enl));
    EXPECT_NEAR(g.args.enl, t.args.enl, 1e-14 * std::abs(t.args.enl));
    // the ghost's rows and columns of the pair matrix stay zero
    for (i64 k = 0; k < 3; ++k) {
        EXPECT_EQ(g.args.pairs[std::size_t(2 * 3 + k)], 0.0);
        EXPECT_EQ(g.args.pairs[std::size_t(k * 3 + 2)], 0.0);
    }
    const std::string text = o3.str();
    EXPECT_NE(text.find(" atij 1 3 "), std::string::npos) << text;
    EXPECT_NE(text.find(" atij 2 3 "), std::string::npos) << text;
}

// Per-point records that no memory can hold stop the run before the first pass, naming the work arrays and
// the driver. (A sanitized build reports such a request itself instead of failing it.)
TEST_F(Vv10Driver, RecordsBeyondMemoryStopNamingThem) {
    if (qxtest::address_sanitized) {
        GTEST_SKIP();
    }
    two_atoms t(2);
    t.args.grid.ntotal = i64(1) << 50;
    std::ostringstream out;
    t.args.out = &out;
    const auto [what, text] = qxtest::fatal_output([&] { xcrhf_nl1(t.args); });
    EXPECT_EQ(what, " abnormal termination");
    EXPECT_NE(text.find("Allocation failure for iq,quasum,dens,oper,val,dval,zwert in <xcrhf>"), std::string::npos)
        << text;
}

} // namespace

// The local-hybrid driver on water def2-SVP with psi4's HF density (tests/data/dft/psi4_hf_density_xc.py):
// the exact limits of a constant mixing function (0 gives the semi-local functional of the GGA driver,
// 1 with no semi-local part gives the Hartree-Fock exchange energy and matrix -K[Da] from libint2's
// two-electron integrals), the Kohn-Sham matrix against central differences of the energy, and the level
// check. The grid is gridsize 3, the big grid: the exchange matrix agrees to about 1e-6 there, and the
// reference grid takes twenty times as long.
#include "calculation/calculation.hpp"
#include "dftlib/dft_input.hpp"
#include "dftlib/functional_catalogue.hpp"
#include "dftlib/lochyb_driver.hpp"
#include "dftlib/lochyb_input.hpp"
#include "dftlib/lochyb_numpot.hpp"
#include "dftlib/pardft.hpp"
#include "dftlib/scf_dft.hpp"
#include "pdummylib/thread_team.hpp"
#include "support/fatal_capture.hpp"
#include "utilib/omp_threads.hpp"
#include "lochyb_libint.hpp"
#include "xc_reference_data.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <random>
#include <sstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using i64 = std::int64_t;

struct water {
    xctest::psi4_basis basis;
    std::vector<double> packed; // total density, off-diagonal doubled
    std::vector<double> dalpha; // alpha density, square
    i64 nbf = 0;
    qx::dft_state s;
    qx::dft_grid_data g;
    qx::grid_shells shells;
};

water& fixture() {
    static water w = [] {
        water d;
        std::ifstream in(xctest::data_path("water_svp_hf_xc.txt"));
        d.basis = xctest::read_basis(in);
        in >> d.nbf;
        std::vector<double> full(std::size_t(d.nbf * d.nbf));
        for (auto& x : full) {
            in >> x;
        }
        d.dalpha = full;
        for (i64 i = 0; i < d.nbf; ++i) {
            for (i64 j = 0; j <= i; ++j) {
                d.packed.push_back(2.0 * full[std::size_t(i * d.nbf + j)] * (i == j ? 1.0 : 2.0));
            }
        }
        const fs::path dir = fs::temp_directory_path() / ("qx_lochyb_drv_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        fs::copy_file(fs::path(QX_TEST_DATA) / "scf" / "basis", dir / "basis", fs::copy_options::overwrite_existing);
        std::ofstream(dir / "coord") << "$coord\n 0.0 0.0 -0.124 o\n 0.0 -1.430 0.984 h\n 0.0 1.430 0.984 h\n$end\n";
        std::ofstream(dir / "control") << "$title\n$symmetry c1\n$coord file=coord\n$atoms\no  1    basis=o def2-SVP\n"
                                       << "h  2,3    basis=h def2-SVP\n$basis file=basis\n$dft\n   functional pbe\n"
                                       << "   gridsize 3\n$end\n";
        qx::load_options opt;
        opt.read_orbitals = false;
        opt.read_occupations = false;
        const qx::calculation c = qx::load_calculation(dir.string(), opt);
        d.s.par.dft = true;
        d.s.symnuc = c.symnuc;
        qx::grinp_input gi;
        gi.natoms = c.mol.natoms;
        gi.charge = c.mol.charge.data();
        gi.bas = &c.bas;
        gi.control = (dir / "control").string();
        gi.program = "orvex";
        std::ostringstream sink;
        qx::grinp(d.s.par, d.s.symnuc, d.s.grdatom, gi, sink);
        fs::remove_all(dir);
        qx::prepare_dft_grid(d.g, d.s, c.mol, c.group.symop, c.group.symbol, std::cout);
        testing::internal::CaptureStdout();
        qx::build_dft_grid(d.g, d.s, 1, std::cout);
        testing::internal::GetCapturedStdout();
        d.shells = qx::make_grid_shells(d.basis.view, d.basis.xyzat);
        qx::fg1dstmax(d.shells.shldst, d.shells);
        std::string text = "pbe";
        qx::funnam(text, d.s.par, false, sink);
        return d;
    }();
    return w;
}

// Local-hybrid settings for one test, restored afterwards.
struct lh_settings {
    qx::lhinp::type_lochyb saved = qx::lhinp::lochyb();
    lh_settings(double a, i64 iexfun, i64 icofun, i64 dftlvl) {
        auto& l = qx::lhinp::lochyb();
        l = qx::lhinp::type_lochyb{};
        l.ilmf = 0;
        l.lamda = {a, 0.0, 0.0, 0.0, 0.0};
        l.iexfun = iexfun;
        l.icofun = icofun;
        l.dftlvl = dftlvl;
        l.sthre = 12;
        l.dthre = 0;
    }
    ~lh_settings() { qx::lhinp::lochyb() = saved; }
};

// A predefined local hybrid chosen by name as the input chooses it (the functional's type flags into par,
// the local-hybrid settings of the program); the settings and par are restored afterwards.
struct predefined_lh {
    qx::lhinp::type_lochyb saved = qx::lhinp::lochyb();
    qx::lhinp::type_sicc saved_sicc = qx::lhinp::sicc();
    bool saved_lock = qx::lhinp::lhlock();
    qx::dftpar& par;
    qx::dftpar saved_par;
    predefined_lh(const char* name, qx::dftpar& p) : par(p), saved_par(p) {
        std::ostringstream sink;
        qx::lhinp::lhlock() = false;
        qx::lhinp::def_lochyb("orvex");
        qx::lhinp::def_sicc();
        std::string text = name;
        qx::funnam(text, par, false, sink);
        qx::lhinp::predef_lochybs(name, sink);
    }
    ~predefined_lh() {
        qx::lhinp::lochyb() = saved;
        qx::lhinp::sicc() = saved_sicc;
        qx::lhinp::lhlock() = saved_lock;
        par = saved_par;
    }
};

double dmax(const std::vector<double>& d) {
    double m = 0.0;
    for (double v : d) {
        m = std::max(m, std::fabs(v));
    }
    return m;
}

// The driver's arguments for density dens (packed, off-diagonal doubled) over the whole grid, and spin
// density spin for an open-shell call; fmat (null: energy only) receives the matrix (alpha and beta
// triangles for an open shell).
qx::xc_driver_args driver_args(const std::vector<double>& dens, double* fmat, const std::vector<double>* spin) {
    water& w = fixture();
    qx::xc_driver_args x;
    x.par = &w.s.par;
    x.shells = &w.shells;
    x.dens1 = dens.data();
    x.fmat = fmat;
    const qx::dftgrid& g = w.g.grid;
    x.grid = {g.xyz.data(), g.w.data(), i64(g.nptcls.size()), g.nptcls.data(), g.npts};
    x.potential = fmat ? 1 : 0;
    x.dmax1 = dmax(dens);
    if (spin) {
        x.nspin = 2;
        x.dens2 = spin->data();
        x.dmax2 = dmax(*spin);
    }
    x.screen_x = 30.0;
    x.qgrenze = w.s.par.qgrenze;
    x.dgrenze = w.s.par.dgrenze;
    return x;
}

std::vector<bool> pair_list() {
    std::ostringstream sink;
    return qx::lochyb_pair_list(fixture().shells, qx::lhinp::lochyb().sthre, sink);
}

// One call of the driver over the whole grid (arguments as for driver_args); returns the energy.
double run(const std::vector<double>& dens, std::vector<double>* fmat, const std::vector<double>* spin = nullptr) {
    std::vector<double> scratch(2 * dens.size(), 0.0);
    qx::xc_driver_args x = driver_args(dens, fmat ? fmat->data() : scratch.data(), spin);
    x.potential = fmat ? 1 : 0;
    qx::xclhyb_sums sums;
    qx::xclhyb(x, pair_list(), sums);
    EXPECT_NEAR(x.elec_a, 10.0, 1e-4);
    return x.exc;
}

TEST(LochybDriver, ConstantMixingZeroIsTheSemilocalFunctional) {
    water& w = fixture();
    std::vector<double> fmat(w.packed.size());
    i64 built = 1;
    qx::scf_dft_args a;
    a.dft = &w.s;
    a.grid = &w.g;
    a.shells = &w.shells;
    a.grid_built = &built;
    a.matrix = 0;
    a.dens = w.packed.data();
    a.fmat = fmat.data();
    qx::scf_dft(a);
    const lh_settings set(0.0, 3, 4, 2);
    EXPECT_NEAR(run(w.packed, nullptr), a.exc, 1e-8 * std::fabs(a.exc));
}

// K[Da](mu, nu) = sum D(la, si) (mu la | nu si) from libint2's two-electron integrals over the same
// Cartesian functions (square, row-major like dalpha).
const std::vector<double>& exchange_matrix() {
    static const std::vector<double> k = [] {
        const water& w = fixture();
        const lhtest::libint_session session;
        std::vector<libint2::Shell> ls;
        std::vector<std::vector<i64>> map;
        i64 off = 0;
        for (const auto& s : w.basis.view.shells) {
            ls.push_back(lhtest::to_libint(s));
            map.push_back(lhtest::our_index(s.l, off));
            off += qx::ncart(s.l);
        }
        libint2::Engine eng(libint2::Operator::coulomb, 6, 2, 0);
        const auto& buf = eng.results();
        const i64 n = w.nbf;
        const auto& d = w.dalpha;
        std::vector<double> km(std::size_t(n * n), 0.0);
        for (std::size_t a = 0; a < ls.size(); ++a) {
            for (std::size_t b = 0; b < ls.size(); ++b) {
                for (std::size_t c = 0; c < ls.size(); ++c) {
                    for (std::size_t dd = 0; dd < ls.size(); ++dd) {
                        eng.compute(ls[a], ls[b], ls[c], ls[dd]);
                        const double* v = buf[0];
                        std::size_t q = 0;
                        for (i64 mu : map[a]) {
                            for (i64 la : map[b]) {
                                for (i64 nu : map[c]) {
                                    for (i64 si : map[dd]) {
                                        km[std::size_t(mu * n + nu)] += d[std::size_t(la * n + si)] * v[q++];
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
        return km;
    }();
    return k;
}

// -Tr(Da K[Da]).
double exact_exchange(const water& w) {
    const std::vector<double>& k = exchange_matrix();
    double e = 0.0;
    for (std::size_t i = 0; i < k.size(); ++i) {
        e -= w.dalpha[i] * k[i];
    }
    return e;
}

TEST(LochybDriver, PureExactExchangeIsTheHartreeFockExchange) {
    const water& w = fixture();
    const double ref = exact_exchange(w);
    const lh_settings set(1.0, 0, 0, 1);
    EXPECT_NEAR(run(w.packed, nullptr), ref, 1e-5 * std::fabs(ref));
}

// With the constant mixing function 1 and no semi-local part the Kohn-Sham matrix is the non-local term
// alone; paired with the total density (off-diagonal elements doubled) it is dE/dP = -K[Da]. Compared in
// the Frobenius norm of the difference relative to that of K.
TEST(LochybDriver, PureExactExchangeMatrixIsMinusK) {
    const water& w = fixture();
    const std::vector<double>& k = exchange_matrix();
    const lh_settings set(1.0, 0, 0, 1);
    std::vector<double> fmat(w.packed.size(), 0.0);
    run(w.packed, &fmat);
    double diff = 0.0, norm = 0.0;
    std::size_t ij = 0;
    for (i64 i = 0; i < w.nbf; ++i) {
        for (i64 j = 0; j <= i; ++j, ++ij) {
            const double ref = -k[std::size_t(i * w.nbf + j)], f = i == j ? 1.0 : 2.0;
            diff += f * (fmat[ij] - ref) * (fmat[ij] - ref);
            norm += f * ref * ref;
        }
    }
    EXPECT_LT(std::sqrt(diff / norm), 1e-4);
}

// The Kohn-Sham matrix is the derivative of the energy: a symmetric random change of the density.
TEST(LochybDriver, MatrixIsTheEnergyDerivative) {
    const water& w = fixture();
    const lh_settings set(0.25, 3, 4, 2);
    std::mt19937 gen(3);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> delta(w.packed.size());
    for (auto& v : delta) {
        v = 0.01 * u(gen);
    }
    std::vector<double> fmat(w.packed.size(), 0.0);
    run(w.packed, &fmat);
    const double h = 1e-4;
    std::vector<double> dp = w.packed, dm = w.packed;
    for (std::size_t k = 0; k < delta.size(); ++k) {
        dp[k] += h * delta[k];
        dm[k] -= h * delta[k];
    }
    const double num = (run(dp, nullptr) - run(dm, nullptr)) / (2 * h);
    // fmat pairs with the total density whose off-diagonal elements are doubled: dE = sum F(ij) dP(ij)
    double tr = 0.0;
    for (std::size_t k = 0; k < delta.size(); ++k) {
        tr += fmat[k] * delta[k];
    }
    EXPECT_NEAR(tr, num, 1e-6 * std::fabs(num));
}

// Every predefined local hybrid: the Kohn-Sham matrix is the derivative of its energy.
TEST(LochybDriver, PredefinedLocalHybridsHaveTheirEnergyDerivativeAsMatrix) {
    water& w = fixture();
    for (const char* name : {"lh07t-svwn", "lh07s-svwn", "lh12ct-ssirpw92", "lh12ct-ssifpw92", "lh14t-calpbe"}) {
        SCOPED_TRACE(name);
        const predefined_lh set(name, w.s.par);
        std::mt19937 gen(5);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        std::vector<double> delta(w.packed.size());
        for (auto& v : delta) v = 0.01 * u(gen);
        std::vector<double> fmat(w.packed.size(), 0.0);
        run(w.packed, &fmat);
        const double h = 1e-4;
        std::vector<double> dp = w.packed, dm = w.packed;
        for (std::size_t k = 0; k < delta.size(); ++k) {
            dp[k] += h * delta[k];
            dm[k] -= h * delta[k];
        }
        const double num = (run(dp, nullptr) - run(dm, nullptr)) / (2 * h);
        double tr = 0.0;
        for (std::size_t k = 0; k < delta.size(); ++k) tr += fmat[k] * delta[k];
        EXPECT_NEAR(tr, num, 1e-6 * std::fabs(num));
    }
}

// Open shell: equal spins give the closed-shell energy; with a spin density (zeta = 0.1 everywhere, so both
// spin densities stay positive) both triangles are the derivatives with respect to the alpha and beta
// densities.
TEST(LochybDriver, OpenShellMatricesAreTheSpinDerivatives) {
    const water& w = fixture();
    const lh_settings set(0.25, 3, 4, 2);
    const std::vector<double> zero(w.packed.size(), 0.0);
    const double closed = run(w.packed, nullptr);
    EXPECT_NEAR(run(w.packed, nullptr, &zero), closed, 1e-10 * std::fabs(closed));
    std::mt19937 gen(5);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> spin(w.packed.size()), dp(w.packed.size()), ds(w.packed.size());
    for (std::size_t k = 0; k < spin.size(); ++k) {
        spin[k] = 0.1 * w.packed[k];
        dp[k] = 0.01 * u(gen);
        ds[k] = 0.01 * u(gen);
    }
    std::vector<double> fmat(2 * w.packed.size(), 0.0);
    run(w.packed, &fmat, &spin);
    const double h = 1e-4;
    std::vector<double> pp = w.packed, pm = w.packed, sp = spin, sm = spin;
    for (std::size_t k = 0; k < spin.size(); ++k) {
        pp[k] += h * dp[k];
        pm[k] -= h * dp[k];
        sp[k] += h * ds[k];
        sm[k] -= h * ds[k];
    }
    const double num = (run(pp, nullptr, &sp) - run(pm, nullptr, &sm)) / (2 * h);
    const std::size_t n = w.packed.size();
    double tr = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
        tr += 0.5 * fmat[k] * (dp[k] + ds[k]) + 0.5 * fmat[n + k] * (dp[k] - ds[k]);
    }
    EXPECT_NEAR(tr, num, 1e-6 * std::fabs(num));
}

// The batches shared out over four threads give the energy, the electron number and the matrices of one
// thread, to round-off: with and without P-junction screening (whose flags carry over from batch to
// batch), closed and open shell.
TEST(LochybDriver, FourThreadsAgreeWithOne) {
    const water& w = fixture();
    std::vector<double> spin(w.packed.size());
    for (std::size_t k = 0; k < spin.size(); ++k)
        spin[k] = 0.1 * w.packed[k];
    for (i64 dthre : {0, 6}) {
        for (bool open : {false, true}) {
            SCOPED_TRACE(testing::Message() << "dthre " << dthre << (open ? " open" : " closed"));
            const lh_settings set(0.25, 3, 4, 2);
            qx::lhinp::lochyb().dthre = dthre;
            struct result {
                double exc, elec_a, elec_b;
                std::vector<double> fmat;
            };
            auto on = [&](i64 threads) {
                const i64 saved = qx::get_max_threads(), saved_run = qx::run_threads();
                qx::set_num_threads(threads);
                qx::set_run_threads(threads);
                result r{0, 0, 0, std::vector<double>((open ? 2 : 1) * w.packed.size(), 0.0)};
                qx::xc_driver_args x = driver_args(w.packed, r.fmat.data(), open ? &spin : nullptr);
                x.potential = 1;
                qx::xclhyb_sums sums;
                qx::xclhyb(x, pair_list(), sums);
                qx::set_num_threads(saved);
                qx::set_run_threads(saved_run);
                r.exc = x.exc;
                r.elec_a = x.elec_a;
                r.elec_b = x.elec_b;
                return r;
            };
            const result one = on(1), four = on(4);
            EXPECT_NEAR(four.exc, one.exc, 1e-12 * std::fabs(one.exc));
            EXPECT_NEAR(four.elec_a, one.elec_a, 1e-12 * one.elec_a);
            EXPECT_NEAR(four.elec_b, one.elec_b, 1e-12 * std::max(1.0, std::fabs(one.elec_b)));
            double big = 0.0, worst = 0.0;
            for (std::size_t k = 0; k < one.fmat.size(); ++k) {
                big = std::max(big, std::fabs(one.fmat[k]));
                worst = std::max(worst, std::fabs(four.fmat[k] - one.fmat[k]));
            }
            EXPECT_GT(big, 1e-3);
            EXPECT_LT(worst, 1e-12 * big);
        }
    }
}

TEST(LochybDriver, UnknownDensityLevelStops) {
    fixture(); // built outside the captured stop, which captures the output itself
    for (i64 lvl : {0, 6}) {
        const lh_settings set(0.5, 0, 0, lvl);
        EXPECT_EQ(qxtest::fatal_text([&] { run(fixture().packed, nullptr); }), "DFT level not read properly") << lvl;
    }
}

// Work arrays that memory cannot hold (here batches of 2^50 points) stop the run with the driver's
// message, on one thread and on four.
TEST(LochybDriver, WorkArraysBeyondMemoryStop) {
    if (qxtest::address_sanitized) {
        GTEST_SKIP();
    }
    const water& w = fixture();
    const lh_settings set(0.25, 3, 4, 2);
    for (i64 threads : {1, 4}) {
        SCOPED_TRACE(threads);
        const i64 saved = qx::get_max_threads(), saved_run = qx::run_threads();
        qx::set_num_threads(threads);
        qx::set_run_threads(threads);
        std::vector<double> f(w.packed.size(), 0.0);
        qx::xc_driver_args x = driver_args(w.packed, f.data(), nullptr);
        x.batch = i64(1) << 50;
        qx::xclhyb_sums sums;
        const std::vector<bool> sj = pair_list();
        EXPECT_EQ(qxtest::fatal_text([&] { qx::xclhyb(x, sj, sums); }), "alloc error in xclhyb: iq, val, ...");
        qx::set_num_threads(saved);
        qx::set_run_threads(saved_run);
    }
}

// The small grid of the iterations (gridsize 3) with the state it was built from: a local hybrid there
// takes a third of the time of the big grid.
struct small_grid {
    qx::dft_state s;
    qx::dft_grid_data g;
};

const small_grid& iteration_grid() {
    static const small_grid sg = [] {
        small_grid r{fixture().s, fixture().g};
        testing::internal::CaptureStdout();
        qx::build_dft_grid(r.g, r.s, 0, std::cout);
        testing::internal::GetCapturedStdout();
        return r;
    }();
    return sg;
}

void on_iteration_grid(qx::xc_driver_args& x) {
    const qx::dftgrid& g = iteration_grid().g.grid;
    x.grid = {g.xyz.data(), g.w.data(), i64(g.nptcls.size()), g.nptcls.data(), g.npts};
}

// The total density, and the spin density 0.1 P (so N_alpha = 5.5 and N_beta = 4.5).
std::vector<double> spin_density() {
    std::vector<double> s = fixture().packed;
    for (auto& v : s) {
        v *= 0.1;
    }
    return s;
}

// The DFT step of one SCF iteration on the iteration grid: dens holds the total (and spin) density, fmat
// receives the matrix; with tasks the step hands the work to the task driver.
qx::scf_dft_args dft_step(qx::dft_state& st, qx::dft_grid_data& g, i64& built, const std::vector<double>& dens,
                          std::vector<double>& fmat, bool open, std::ostream& out) {
    qx::scf_dft_args a;
    a.dft = &st;
    a.grid = &g;
    a.shells = &fixture().shells;
    a.grid_built = &built;
    a.igrid = 0;
    a.matrix = 1;
    a.open_shell = open;
    a.dens = dens.data();
    a.fmat = fmat.data();
    a.out = &out;
    return a;
}

double max_abs_difference(const std::vector<double>& a, const std::vector<double>& b) {
    double m = 0.0;
    for (std::size_t k = 0; k < a.size(); ++k) {
        m = std::max(m, std::fabs(a[k] - b[k]));
    }
    return m;
}

// The task driver cuts the grid into tasks that build their own points and run the local-hybrid driver
// one after another; their energy, electron numbers and matrix add up to those of the whole-grid pass,
// for task sizes that give many small tasks, a few, and one task per range. A second regular call reruns
// the tasks on the points they built and starts its sums afresh.
TEST(LochybTasks, TaskDriverEqualsTheWholeGridPass) {
    const water& w = fixture();
    const std::vector<double> spin = spin_density();
    struct task_case {
        const char* functional; // null: the constant mixing function 0.25 with PBE exchange and correlation
        bool open;
    };
    for (const task_case c : {task_case{nullptr, false}, task_case{nullptr, true}, task_case{"lh14t-calpbe", false},
                              task_case{"lh14t-calpbe", true}}) {
        const bool open = c.open;
        SCOPED_TRACE(testing::Message() << (c.functional ? c.functional : "constant 0.25")
                                        << (open ? " open" : " closed"));
        qx::dft_state st = iteration_grid().s;
        std::optional<lh_settings> constant;
        std::optional<predefined_lh> predefined;
        if (c.functional) {
            predefined.emplace(c.functional, st.par);
        } else {
            constant.emplace(0.25, 3, 4, 2);
            st.par.islochyb = true;
        }
        std::vector<double> dens = w.packed;
        if (open) {
            dens.insert(dens.end(), spin.begin(), spin.end());
        }
        const std::size_t nmat = dens.size();
        std::ostringstream sink;
        qx::dft_grid_data gd = iteration_grid().g;
        i64 built = 1;
        std::vector<double> fd(nmat, 0.0);
        qx::scf_dft_args ad = dft_step(st, gd, built, dens, fd, open, sink);
        qx::scf_dft(ad);
        ASSERT_NEAR(ad.elec_a, 10.0, 1e-3);
        for (i64 tasksize : {150, 1200, 100000}) {
            SCOPED_TRACE(tasksize);
            qx::dft_grid_data gt = iteration_grid().g;
            std::vector<double> ft(nmat, 1.0); // cleared by the task driver
            qx::scf_dft_args at = dft_step(st, gt, built, dens, ft, open, sink);
            qx::dft_task_table table;
            table.tasksize = tasksize;
            i64 defined = 0;
            at.tasks = &table;
            at.tasks_defined = &defined;
            testing::internal::CaptureStdout();
            qx::scf_dft(at);
            testing::internal::GetCapturedStdout();
            ASSERT_GT(table.ntask, 1);
            EXPECT_NEAR(at.exc, ad.exc, 1e-12 * std::fabs(ad.exc));
            EXPECT_NEAR(at.elec_a, ad.elec_a, 1e-11);
            EXPECT_NEAR(at.elec_b, ad.elec_b, 1e-11);
            EXPECT_LT(max_abs_difference(ft, fd), 1e-12);
            if (tasksize == 150) {
                qx::pardft_args again;
                again.step = &at;
                again.tasks = &table;
                again.defined = &defined;
                qx::pardft(again);
                EXPECT_NEAR(again.exc, ad.exc, 1e-12 * std::fabs(ad.exc));
                EXPECT_NEAR(again.elec_a, ad.elec_a, 1e-11);
                EXPECT_LT(max_abs_difference(ft, fd), 1e-12);
            }
        }
    }
}

// The DFT step forms the S-junction pair list at the first step of a run and keeps it (one report line per
// run, not per iteration); with the S-junctions off (sthre 0) it keeps every pair and reports none
// neglected, where forming the list would stop the run.
TEST(LochybDriver, PairListOncePerRunAndWholeWithSjunctionsOff) {
    const water& w = fixture();
    qx::dft_state st = iteration_grid().s;
    lh_settings set(0.25, 3, 4, 2);
    qx::lhinp::lochyb().sthre = 0;
    st.par.islochyb = true;
    std::ostringstream out;
    qx::dft_grid_data gd = iteration_grid().g;
    i64 built = 1;
    std::vector<double> f1(w.packed.size(), 0.0), f2 = f1, f3 = f1;
    qx::scf_dft_args a = dft_step(st, gd, built, w.packed, f1, false, out);
    qx::scf_dft(a);
    qx::scf_dft_args b = dft_step(st, gd, built, w.packed, f2, false, out);
    qx::scf_dft(b);
    const std::string text = out.str(), line = " number of neglected shell pairs due to overlap: ";
    const std::size_t at = text.find(line);
    ASSERT_NE(at, std::string::npos) << text;
    EXPECT_EQ(std::stoi(text.substr(at + line.size())), 0);
    EXPECT_EQ(text.find(line, at + 1), std::string::npos) << text;
    EXPECT_EQ(b.exc, a.exc);
    // every pair kept: the driver's result on the whole list
    qx::xc_driver_args x = qx::step_driver_args(a, 1, false);
    x.fmat = f3.data();
    qx::xclhyb_sums sums;
    const std::vector<bool> all(std::size_t(w.shells.nshell * (w.shells.nshell + 1) / 2), true);
    qx::xclhyb(x, all, sums);
    EXPECT_EQ(x.exc, a.exc);
    EXPECT_EQ(f3, f1);
}

// Task mode of the driver itself: consecutive runs of points (cut anywhere, not at the atoms' blocks)
// with the sums carried from run to run give the whole-grid pass, with the matrix and energy only, also
// where the density convention is not the closed-shell one and a whole-grid pass clears the matrix first.
TEST(LochybTasks, DriverRunsOfPointsAddUpToTheWholeGrid) {
    const water& w = fixture();
    const lh_settings set(0.25, 3, 4, 2);
    const std::vector<double> spin = spin_density();
    const qx::dftgrid& g = iteration_grid().g.grid;
    const std::vector<bool> sj = pair_list();
    struct driver_case {
        bool open;
        i64 idens, potential;
    };
    for (const driver_case c : {driver_case{false, 1, 1}, driver_case{true, 1, 1}, driver_case{true, 0, 1},
                                driver_case{false, 1, 0}, driver_case{true, 1, 0}}) {
        SCOPED_TRACE(testing::Message() << "open " << c.open << " idens " << c.idens << " potential " << c.potential);
        const std::size_t nmat = (c.open ? 2 : 1) * w.packed.size();
        auto args = [&](std::vector<double>& f) {
            qx::xc_driver_args x = driver_args(w.packed, f.data(), c.open ? &spin : nullptr);
            on_iteration_grid(x);
            x.idens = c.idens;
            x.potential = c.potential;
            return x;
        };
        std::vector<double> fb(nmat, 0.0), ft(nmat, 0.0);
        qx::xc_driver_args whole = args(fb);
        qx::xclhyb_sums sums;
        qx::xclhyb(whole, sj, sums);
        qx::xc_driver_args x = args(ft);
        x.task_mode = true;
        qx::xclhyb_sums carried;
        const i64 cut[] = {0, 1, 777, 778, 2500, g.npts};
        for (std::size_t k = 0; k + 1 < std::size(cut); ++k) {
            x.task_offset = cut[k];
            x.task_npts = cut[k + 1] - cut[k];
            qx::xclhyb(x, sj, carried);
        }
        EXPECT_NEAR(x.exc, whole.exc, 1e-12 * std::fabs(whole.exc));
        EXPECT_NEAR(x.elec_a, whole.elec_a, 1e-11);
        EXPECT_NEAR(x.elec_b, whole.elec_b, 1e-11);
        EXPECT_LT(max_abs_difference(ft, fb), 1e-12);
    }
}

// The electron numbers come back as the other drivers return them: the total N and, open shell, the spin
// N_alpha - N_beta (the SCF prints Na = (N + spin)/2 and Nb = (N - spin)/2). Equal to the GGA driver's on
// the same densities and grid, energy only and with the matrix, closed and open shell.
TEST(LochybDriver, ElectronNumbersAreTotalAndSpinLikeTheOtherDrivers) {
    const water& w = fixture();
    const std::vector<double> spin = spin_density();
    struct electrons_case {
        bool open;
        i64 matrix;
        double na, nb; // closed form: N = 10, spin density 0.1 P
    };
    for (const electrons_case c : {electrons_case{false, 0, 5.0, 5.0}, electrons_case{false, 1, 5.0, 5.0},
                                   electrons_case{true, 0, 5.5, 4.5}, electrons_case{true, 1, 5.5, 4.5}}) {
        SCOPED_TRACE(testing::Message() << "open " << c.open << " matrix " << c.matrix);
        std::vector<double> dens = w.packed;
        if (c.open) {
            dens.insert(dens.end(), spin.begin(), spin.end());
        }
        std::ostringstream sink;
        qx::dft_state st = iteration_grid().s; // PBE, the GGA driver
        qx::dft_grid_data g = iteration_grid().g;
        i64 built = 1;
        std::vector<double> fg(dens.size(), 0.0), fl(dens.size(), 0.0);
        qx::scf_dft_args gga = dft_step(st, g, built, dens, fg, c.open, sink);
        gga.matrix = c.matrix;
        qx::scf_dft(gga);
        const lh_settings set(0.25, 3, 4, 2);
        qx::xc_driver_args x = driver_args(w.packed, fl.data(), c.open ? &spin : nullptr);
        on_iteration_grid(x);
        x.potential = c.matrix;
        qx::xclhyb_sums sums;
        qx::xclhyb(x, pair_list(), sums);
        EXPECT_NEAR(x.elec_a, gga.elec_a, 1e-9);
        EXPECT_NEAR(x.elec_b, gga.elec_b, 1e-9);
        if (!c.open) {
            EXPECT_EQ(x.elec_b, 0.0);
        }
        // the small grid integrates the density to about 1e-3
        EXPECT_NEAR(0.5 * (x.elec_a + x.elec_b), c.na, 1e-3);
        EXPECT_NEAR(0.5 * (x.elec_a - x.elec_b), c.nb, 1e-3);
    }
}

} // namespace

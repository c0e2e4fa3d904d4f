// Two-component (non-collinear) exchange-correlation through the DFT step with the two-component flag set,
// on psi4's grid and OH UKS densities (tests/data/dft/psi4_compute_v.py, TPSS from
// tests/data/dft_mgga/psi4_compute_v_mgga.py, psi4 1.3.2): the collinear limit against psi4's UKS energy
// and matrices, rotations and reversal of the magnetisation, a finite-difference check; then the point
// evaluators' cases and the per-atom analysis.
#include "dftlib/scf_dft.hpp"
#include "dftlib/xc_twocomp.hpp"
#include "support/fatal_capture.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/timex.hpp"
#include "xc_driver_support.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <unistd.h>

namespace {

using i64 = std::int64_t;
using xctest::xc_reference;

std::size_t zu(i64 i) {
    return static_cast<std::size_t>(i);
}

const xc_reference& oh() {
    return xctest::mgga_reference(true);
}

std::vector<double> packed(const std::vector<double>& full, i64 n, double f) {
    std::vector<double> p = xctest::packed_doubled(full, n);
    for (auto& x : p)
        x *= f;
    return p;
}

// A run of the DFT step on psi4's grid with full density matrices Dn, Dz, Dx, Dy.
struct step2c {
    qx::dft_state s;
    qx::dft_grid_data g;
    qx::grid_shells shells;
    std::vector<double> dens, dxy, fmat, fxy;
    i64 n = 0, ntri = 0, built = 1;
    qx::scf_dft_args a;
    std::ostringstream out;
    step2c(const std::string& functional, const std::vector<std::vector<double>>& d) {
        const xc_reference& ref = oh();
        n = ref.nbf;
        ntri = n * (n + 1) / 2;
        std::string text = functional;
        std::ostringstream sink;
        qx::funnam(text, s.par, false, sink);
        s.par.dgrenze = s.par.qgrenze = s.par.fgrenze = 1e-30;
        g.grid.xyz = ref.xyz;
        g.grid.w = ref.w;
        g.grid.npts = i64(ref.w.size());
        g.grid.nptcls = ref.nptcls;
        shells = qx::make_grid_shells(ref.basis.view, ref.basis.xyzat);
        qx::fg1dstmax(shells.shldst, shells);
        for (int c : {0, 1}) {
            const auto p = packed(d[zu(c)], n, 1.0);
            dens.insert(dens.end(), p.begin(), p.end());
        }
        for (int c : {2, 3}) {
            const auto p = packed(d[zu(c)], n, 1.0);
            dxy.insert(dxy.end(), p.begin(), p.end());
        }
        fmat.assign(zu(2 * ntri), 0.0);
        fxy.assign(zu(2 * ntri), 0.0);
        a.dft = &s;
        a.grid = &g;
        a.shells = &shells;
        a.grid_built = &built;
        a.two_component = true;
        a.dens = dens.data();
        a.dens_xy = dxy.data();
        a.fmat = fmat.data();
        a.fmat_xy = fxy.data();
        a.out = &out;
    }
    void run() { qx::scf_dft(a); }
    double at(const std::vector<double>& m, i64 block, i64 i, i64 j) const {
        return m[zu(block * ntri + std::max(i, j) * (std::max(i, j) + 1) / 2 + std::min(i, j))];
    }
};

// Dn = Da + Db, and the spin density Da - Db turned onto the unit vector u.
std::vector<std::vector<double>> densities(const std::array<double, 3>& u) {
    const xc_reference& ref = oh();
    std::vector<std::vector<double>> d(4, std::vector<double>(ref.d[0].size()));
    for (std::size_t k = 0; k < d[0].size(); ++k) {
        const double s = ref.d[0][k] - ref.d[1][k];
        d[0][k] = ref.d[0][k] + ref.d[1][k];
        d[1][k] = u[2] * s;
        d[2][k] = u[0] * s;
        d[3][k] = u[1] * s;
    }
    return d;
}

TEST(TwoComponent, CollinearLimitEqualsPsi4UksAndRotationsLeaveTheEnergy) {
    for (const char* fn : {"pbe", "tpss"}) {
        SCOPED_TRACE(fn);
        const auto& res = oh().results.at(fn);
        step2c z(fn, densities({0, 0, 1}));
        z.run();
        EXPECT_NEAR(z.a.exc, res.exc, 1e-8);
        EXPECT_NEAR(z.a.elec_a, res.nel, 1e-9);
        EXPECT_NEAR(z.a.mag[2], 1.0, 1e-3); // one unpaired electron
        double worst = 0.0;
        for (i64 sp = 0; sp < 2; ++sp)
            for (i64 i = 0; i < z.n; ++i)
                for (i64 j = 0; j <= i; ++j)
                    worst =
                        std::max(worst, std::abs(z.at(z.fmat, sp, i, j) - res.v[zu(sp)][zu(i * z.n + j)]));
        EXPECT_LT(worst, 1e-8);
        for (double x : z.fxy)
            EXPECT_EQ(x, 0.0);
        // onto x: same energy, V_x = (Va - Vb)/2, both pair triangles (Va + Vb)/2
        step2c x(fn, densities({1, 0, 0}));
        x.run();
        EXPECT_NEAR(x.a.exc, z.a.exc, 1e-10);
        EXPECT_NEAR(x.a.mag[0], z.a.mag[2], 1e-12);
        worst = 0.0;
        for (i64 i = 0; i < z.n; ++i) {
            for (i64 j = 0; j <= i; ++j) {
                const double va = z.at(z.fmat, 0, i, j), vb = z.at(z.fmat, 1, i, j);
                worst = std::max({worst, std::abs(x.at(x.fxy, 0, i, j) - 0.5 * (va - vb)),
                                  std::abs(x.at(x.fmat, 0, i, j) - 0.5 * (va + vb)),
                                  std::abs(x.at(x.fmat, 1, i, j) - 0.5 * (va + vb)),
                                  std::abs(x.at(x.fxy, 1, i, j))});
            }
        }
        EXPECT_LT(worst, 1e-10);
        // any direction
        step2c r(fn, densities({1.0 / 3.0, 2.0 / 3.0, 2.0 / 3.0}));
        r.run();
        EXPECT_NEAR(r.a.exc, z.a.exc, 1e-10);
        // m -> -m: only the signs of M and of the magnetisation blocks change
        step2c m(fn, densities({0, 0, -1}));
        m.run();
        EXPECT_NEAR(m.a.exc, z.a.exc, 1e-12);
        EXPECT_NEAR(m.a.elec_a, z.a.elec_a, 1e-12);
        EXPECT_NEAR(m.a.mag[2], -z.a.mag[2], 1e-12);
        worst = 0.0;
        for (i64 k = 0; k < z.ntri; ++k)
            worst = std::max(worst, std::abs(m.fmat[zu(k)] - z.fmat[zu(z.ntri + k)]));
        EXPECT_LT(worst, 1e-12);
    }
}

// [E(D + h Delta) - E(D - h Delta)] / 2h = Tr(Delta_n V_n) + sum_k Tr(Delta_k V_k), on a density magnetised
// along one direction and a random change of all four matrices.
TEST(TwoComponent, XcMatricesAreTheDerivativeOfTheEnergy) {
    for (const char* fn : {"s-vwn", "pbe", "tpss"}) {
        SCOPED_TRACE(fn);
        const auto d0 = densities({2.0 / 7.0, 3.0 / 7.0, 6.0 / 7.0});
        const i64 n = oh().nbf;
        std::mt19937_64 gen(3);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        std::vector<std::vector<double>> delta(4, std::vector<double>(zu(n * n)));
        for (auto& dm : delta)
            for (i64 i = 0; i < n; ++i)
                for (i64 j = 0; j <= i; ++j)
                    dm[zu(i * n + j)] = dm[zu(j * n + i)] = 0.002 * u(gen);
        auto shifted = [&](double h) {
            auto d = d0;
            for (int c = 0; c < 4; ++c)
                for (std::size_t k = 0; k < d[zu(c)].size(); ++k)
                    d[zu(c)][k] += h * delta[zu(c)][k];
            step2c s(fn, d);
            s.run();
            return s.a.exc;
        };
        step2c s0(fn, d0);
        s0.run();
        const double h = 1e-4;
        const double fd = (shifted(h) - shifted(-h)) / (2.0 * h);
        double tr = 0.0;
        for (i64 i = 0; i < n; ++i) {
            for (i64 j = 0; j < n; ++j) {
                const double p1 = s0.at(s0.fmat, 0, i, j), p2 = s0.at(s0.fmat, 1, i, j);
                tr += delta[0][zu(i * n + j)] * 0.5 * (p1 + p2) + delta[1][zu(i * n + j)] * 0.5 * (p1 - p2) +
                      delta[2][zu(i * n + j)] * s0.at(s0.fxy, 0, i, j) +
                      delta[3][zu(i * n + j)] * s0.at(s0.fxy, 1, i, j);
            }
        }
        EXPECT_NEAR(fd, tr, 1e-6 * std::abs(tr));
    }
}

// With the timing switch every step of the pass has its timer, named after the functional's family.
TEST(TwoComponent, PassStepsAreTimedOnlyWhenAsked) {
    struct row {
        const char* functional;
        std::vector<std::string> timers;
    };
    const std::vector<std::string> steps{"dft_getval", "dft_mkdmat", "dft_mkfock"};
    for (const row& r : std::vector<row>{{"s-vwn", {"dft_xcurhf", "dft_lda-fun"}},
                                         {"pbe", {"xc2c_gga", "dft_gga-fun"}},
                                         {"tpss", {"xc2c_mgga", "dft_mgga-fun"}}}) {
        SCOPED_TRACE(r.functional);
        auto table = [&](bool timing) {
            step2c s(r.functional, densities({0.0, 0.6, 0.8}));
            s.a.timing = timing;
            qx::timex("reset", "");
            s.run();
            testing::internal::CaptureStdout();
            qx::timex("print", "");
            return testing::internal::GetCapturedStdout();
        };
        const std::string with = table(true), without = table(false);
        for (const auto& v : {r.timers, steps}) {
            for (const std::string& name : v) {
                EXPECT_NE(with.find("    " + name + " "), std::string::npos) << name << "\n" << with;
                EXPECT_EQ(without.find(name), std::string::npos) << name;
            }
        }
    }
}

TEST(TwoComponent, IncrementalStepsEqualADirectCall) {
    const auto d1 = densities({2.0 / 7.0, 3.0 / 7.0, 6.0 / 7.0});
    auto d2 = d1;
    for (std::size_t c = 0; c < 4; ++c)
        for (std::size_t k = 0; k < d2[c].size(); ++k)
            d2[c][k] *= 1.0 + 0.01 * std::sin(double(k + 7 * c));
    step2c direct("tpss", d2);
    direct.run();

    const xctest::history_units files("2c_incr", {143, 144, 145, 146});
    const double weights[2] = {1.0, 1.0};
    auto incremental = [&](step2c& s, i64 count) {
        s.a.incremental = true;
        s.a.unit_dens = 143;
        s.a.unit_oper = 144;
        s.a.unit_dens_xy = 145;
        s.a.unit_oper_xy = 146;
        s.a.weights = weights;
        s.a.icount = count;
    };
    step2c first("tpss", d1);
    incremental(first, 1);
    first.run();
    auto change = d2;
    for (std::size_t c = 0; c < 4; ++c)
        for (std::size_t k = 0; k < change[c].size(); ++k)
            change[c][k] -= d1[c][k];
    step2c second("tpss", change);
    incremental(second, 2);
    second.fmat = first.fmat; // the pair holds step 1's matrices and receives the change
    second.fxy = first.fxy;   // V_x and V_y always accumulate
    second.a.fmat = second.fmat.data();
    second.a.fmat_xy = second.fxy.data();
    second.a.keep = true;
    second.run();
    EXPECT_NEAR(second.a.exc, direct.a.exc, 1e-10);
    for (std::size_t k = 0; k < direct.fmat.size(); ++k)
        EXPECT_NEAR(second.fmat[k], direct.fmat[k], 1e-10);
    for (std::size_t k = 0; k < direct.fxy.size(); ++k)
        EXPECT_NEAR(second.fxy[k], direct.fxy[k], 1e-10);
}

TEST(TwoComponent, PerAtomAnalysisAndTheIncrementalEnergyOnlyRefusal) {
    step2c s("pbe", densities({0, 0, 1}));
    s.a.print = 2;
    s.run();
    std::istringstream lines(s.out.str());
    std::vector<std::string> all;
    for (std::string l; std::getline(lines, l);)
        all.push_back(l);
    // one block per grid atom (psi4's grid blocks here)
    const i64 nat = i64(oh().nptcls.size());
    ASSERT_EQ(all.size(), zu(1 + 6 * nat));
    EXPECT_EQ(all[0], " --- Population analysis based on Becke partitioning ---");
    double nsum = 0.0, msum = 0.0;
    for (int at = 0; at < nat; ++at) {
        const auto* b = &all[zu(1 + 6 * at)];
        // list-directed: a leading blank before the text
        EXPECT_EQ(b[0].substr(0, 15), "  -------- Atom");
        const std::string i = std::to_string(at + 1), ne = " number of electrons of atom " + i + ": ",
                          sz = " S_z(" + i + ")  : ";
        EXPECT_EQ(b[1].substr(0, ne.size()), ne);
        EXPECT_EQ(b[1].size(), ne.size() + 17u);
        EXPECT_EQ(b[4].substr(0, sz.size()), sz);
        EXPECT_EQ(b[4].size(), sz.size() + 19u);
        nsum += std::stod(b[1].substr(b[1].size() - 17));
        msum += std::stod(b[4].substr(sz.size()));
    }
    EXPECT_NEAR(nsum, s.a.elec_a, 1e-9);
    EXPECT_NEAR(msum, 0.5 * s.a.mag[2], 1e-9);
    // LDA and meta-GGA name the atom in its own line
    step2c t("tpss", densities({0, 0, 1}));
    t.a.print = 2;
    t.run();
    const std::string o = t.out.str();
    EXPECT_NE(o.find("\n number of electrons : "), std::string::npos);
    const auto at = o.find("\n m_x : ");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(o.find('\n', at + 1) - at - 1, 7u + 19u);
    // an atom without grid points still gets its block, with zeros
    step2c u("s-vwn", densities({0, 0, 1}));
    u.g.grid.nptcls.push_back(0);
    u.a.print = 2;
    u.run();
    const std::string uo = u.out.str(), last = std::to_string(nat + 1);
    const auto blk = uo.rfind(" -------- Atom");
    ASSERT_NE(blk, std::string::npos);
    EXPECT_NE(uo.find(" " + last + " ", blk), std::string::npos);
    EXPECT_EQ(uo.substr(uo.find('\n', blk) + 1), " number of electrons :     0.00000000000\n"
                                                 " m_x :       0.00000000000\n"
                                                 " m_y :       0.00000000000\n"
                                                 " m_z :       0.00000000000\n");
    // a two-component step needs the m_x and m_y matrices
    t.a.dens_xy = nullptr;
    EXPECT_EQ(qxtest::fatal_text([&] { t.run(); }),
              "Two-component DFT step without the m_x and m_y matrices in <scf_dft>!");
    // an energy-only call in incremental mode would store the histories it read as new records
    qx::xc2c_args x;
    x.par = &t.s.par;
    x.shells = &t.shells;
    x.potential = 0;
    x.incremental = true;
    EXPECT_EQ(qxtest::fatal_text([&] { qx::xc2c_mgga(x); }),
              "Incremental mode needs the potentials in <xc2c_mgga>!");
}

// An energy-only pass gives the energy and sums of the full pass and leaves all three XC matrices as they
// were, the pair too (it is cleared only when it is built).
TEST(TwoComponent, EnergyOnlyPassLeavesTheMatrices) {
    for (const char* fn : {"s-vwn", "pbe", "tpss"}) {
        SCOPED_TRACE(fn);
        const auto d = densities({0.0, 0.6, 0.8});
        step2c full(fn, d);
        full.run();
        step2c e(fn, d);
        std::fill(e.fmat.begin(), e.fmat.end(), 7.0);
        std::fill(e.fxy.begin(), e.fxy.end(), 3.0);
        e.a.matrix = 0;
        e.run();
        EXPECT_NEAR(e.a.exc, full.a.exc, 1e-12);
        EXPECT_NEAR(e.a.elec_a, full.a.elec_a, 1e-12);
        EXPECT_NEAR(e.a.mag[2], full.a.mag[2], 1e-12);
        EXPECT_TRUE(std::all_of(e.fmat.begin(), e.fmat.end(), [](double x) { return x == 7.0; }));
        EXPECT_TRUE(std::all_of(e.fxy.begin(), e.fxy.end(), [](double x) { return x == 3.0; }));
    }
}

// A batch size no memory can hold stops the pass before the first batch, naming the batch arrays of the
// loop. (A sanitized build reports such a request itself instead of failing it.)
TEST(TwoComponent, BatchArraysBeyondMemoryStopNamingThem) {
    if (qxtest::address_sanitized) {
        GTEST_SKIP();
    }
    struct alloc_case {
        const char* functional;
        const char* message;
    };
    for (const alloc_case& c :
         {alloc_case{"s-vwn", "Allocation failure for iq, quasum, dens, val, zwert in <xc2c_lda>"},
          alloc_case{"pbe", "Allocation failure for iq, quasum, dens, val, dval, zwert,  in <xc2c_gga>"},
          alloc_case{"tpss", "Allocation failure for iq, quasum, dens, val, dval, zwert,  in <xc2c_mgga>"}}) {
        SCOPED_TRACE(c.functional);
        step2c s(c.functional, densities({0, 0, 1}));
        s.s.par.batchsize = i64(1) << 50;
        EXPECT_EQ(qxtest::fatal_text([&] { s.run(); }), c.message);
    }
}

// Points with n, grad n, tau_n and m_x, m_y, m_z with their derivatives, k values per point.
struct points2c {
    i64 k, npts;
    std::vector<double> dens, dmag, w;
    points2c(i64 kk, i64 np, unsigned seed) : k(kk), npts(np) {
        std::mt19937_64 gen(seed);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        dens.resize(zu(2 * k * npts));
        dmag.resize(zu(2 * k * npts));
        for (i64 i = 0; i < npts; ++i) {
            const double n = 0.05 + std::abs(u(gen));
            dens[zu(k * i)] = n;
            for (i64 q = 1; q < k; ++q)
                dens[zu(k * i + q)] = 0.3 * u(gen);
            if (k == 5) dens[zu(k * i + 4)] = 0.5 + std::abs(u(gen));
            // magnetisation shorter than n
            double* m[3] = {&dmag[zu(k * i)], &dmag[zu(k * (npts + i))], &dens[zu(k * (npts + i))]};
            for (double* c : m) {
                c[0] = 0.5 * n * u(gen);
                for (i64 q = 1; q < k; ++q)
                    c[q] = 0.1 * u(gen);
                if (k == 5) c[4] = 0.1 * u(gen);
            }
            w.push_back(0.1 + std::abs(u(gen)));
        }
    }
};

struct sums {
    double exc = 0, elec = 0, mx = 0, my = 0, mz = 0, ex = 0, ec = 0, tn = 0, tx = 0, ty = 0, tz = 0;
};

sums energy(const qx::dftpar& par, int fam, const points2c& p, i64 nfun, double a = 0.2, double b = 1.0) {
    sums s;
    double e = 0.0;
    if (fam == 0) {
        qx::lda_2c_0(par, p.dens.data(), p.w.data(), &e, s.exc, s.elec, s.mx, s.my, s.mz, p.npts, 0,
                     p.dmag.data(), s.ex, s.ec, nfun);
    } else if (fam == 1) {
        qx::gga_2c_0(par, p.dens.data(), p.w.data(), &e, s.exc, s.elec, s.mx, s.my, s.mz, p.npts, 0,
                     p.dmag.data(), s.ex, s.ec, nfun, a, b);
    } else {
        qx::mgga_2c_0(par, p.dens.data(), p.w.data(), &e, s.exc, s.elec, s.mx, s.my, s.mz, p.npts, 0,
                      p.dmag.data(), nfun, s.ex, s.ec, s.tn, s.tx, s.ty, s.tz);
    }
    return s;
}

sums potential(const qx::dftpar& par, int fam, const points2c& p, i64 nfun, std::vector<double>& v) {
    sums s;
    v.assign(zu(4 * p.k * p.npts), 0.0);
    if (fam == 0) {
        qx::lda_2c(par, p.dens.data(), p.w.data(), v.data(), s.exc, s.elec, s.mx, s.my, s.mz, p.npts,
                   p.dmag.data(), 1, s.ex, s.ec, nfun);
    } else if (fam == 1) {
        qx::gga_2c(par, p.dens.data(), p.w.data(), v.data(), s.exc, s.elec, s.mx, s.my, s.mz, p.npts,
                   p.dmag.data(), 1, s.ex, s.ec, nfun, 0.2, 1.0);
    } else {
        qx::mgga_2c(par, p.dens.data(), p.w.data(), v.data(), s.exc, s.elec, s.mx, s.my, s.mz, p.npts,
                    p.dmag.data(), 1, nfun, s.ex, s.ec, s.tn, s.tx, s.ty, s.tz);
    }
    return s;
}

// A fully polarised point (|m| = n, so the minority spin density is 0) with a gradient of the minority
// spin: that spin gives no derivatives to the GGA potential. With pure exchange (no mixed term) the density
// block and the m_z block then carry the same record, up to the sign of m_z.
TEST(TwoComponentPoints, GgaPotentialLeavesOutAnEmptySpinChannel) {
    const qx::dftpar par;
    points2c p(4, 2, 1);
    std::fill(p.dens.begin(), p.dens.end(), 0.0);
    std::fill(p.dmag.begin(), p.dmag.end(), 0.0);
    p.w = {0.7, 0.7};
    for (i64 i = 0; i < 2; ++i) {
        const double sign = i == 0 ? 1.0 : -1.0;
        const double n[4] = {1.0, 0.3, 0.1, 0.0}, mz[4] = {1.0, 0.1, 0.0, 0.05};
        for (i64 q = 0; q < 4; ++q) {
            p.dens[zu(4 * i + q)] = n[q];
            p.dens[zu(4 * (2 + i) + q)] = sign * mz[q];
        }
    }
    std::vector<double> v;
    potential(par, 1, p, 1, v);
    for (i64 i = 0; i < 2; ++i) {
        const double sign = i == 0 ? 1.0 : -1.0;
        for (i64 q = 0; q < 4; ++q) {
            SCOPED_TRACE(std::to_string(i) + " " + std::to_string(q));
            const double vn = v[zu(4 * i + q)];
            EXPECT_TRUE(std::isfinite(vn));
            EXPECT_NEAR(v[zu(4 * (2 + i) + q)], sign * vn, 1e-14 * std::abs(vn));
            EXPECT_EQ(v[zu(4 * (4 + i) + q)], 0.0); // m_x
            EXPECT_EQ(v[zu(4 * (6 + i) + q)], 0.0); // m_y
        }
        EXPECT_LT(v[zu(4 * i)], 0.0);
    }
}

// The scale flag 2 reads values as twice, gradients as four times and kinetic terms as once what they hold
// (flag 1: a half, once, a quarter), so a batch under flag 2 is the batch times four under flag 1: the same
// energies, integrals and potential records. Reversing the magnetisation at every point keeps the density
// block and turns the sign of the three magnetisation blocks.
TEST(TwoComponentPoints, ScaleFlagTwoAndReversedMagnetisation) {
    const qx::dftpar par;
    const struct {
        int fam;
        i64 k, nfun;
    } fams[] = {{0, 1, -2}, {1, 4, 2}, {1, 4, 6}, {2, 5, 5}, {2, 5, 17}};
    for (const auto& f : fams) {
        SCOPED_TRACE(f.nfun);
        const points2c p(f.k, 12, 7);
        points2c four = p;
        for (double& x : four.dens) x *= 4.0;
        for (double& x : four.dmag) x *= 4.0;
        std::vector<double> v2(zu(4 * p.k * p.npts)), v1;
        sums a;
        if (f.fam == 0) {
            qx::lda_2c(par, p.dens.data(), p.w.data(), v2.data(), a.exc, a.elec, a.mx, a.my, a.mz, p.npts,
                       p.dmag.data(), 2, a.ex, a.ec, f.nfun);
        } else if (f.fam == 1) {
            qx::gga_2c(par, p.dens.data(), p.w.data(), v2.data(), a.exc, a.elec, a.mx, a.my, a.mz, p.npts,
                       p.dmag.data(), 2, a.ex, a.ec, f.nfun, 0.2, 1.0);
        } else {
            qx::mgga_2c(par, p.dens.data(), p.w.data(), v2.data(), a.exc, a.elec, a.mx, a.my, a.mz, p.npts,
                        p.dmag.data(), 2, f.nfun, a.ex, a.ec, a.tn, a.tx, a.ty, a.tz);
        }
        const sums b = potential(par, f.fam, four, f.nfun, v1);
        const auto near = [](double x, double y) { EXPECT_NEAR(x, y, 1e-13 * std::max(std::abs(y), 1.0)); };
        near(a.exc, b.exc);
        near(a.ex, b.ex);
        near(a.ec, b.ec);
        near(a.elec, b.elec);
        near(a.mx, b.mx);
        near(a.my, b.my);
        near(a.mz, b.mz);
        near(a.tn, b.tn);
        near(a.tx, b.tx);
        near(a.tz, b.tz);
        for (std::size_t i = 0; i < v1.size(); ++i) near(v2[i], v1[i]);

        // m reversed
        points2c rev = p;
        for (double& x : rev.dmag) x = -x;
        for (std::size_t i = zu(p.k * p.npts); i < rev.dens.size(); ++i) rev.dens[i] = -rev.dens[i];
        std::vector<double> vp, vr;
        const sums sp = potential(par, f.fam, p, f.nfun, vp), sr = potential(par, f.fam, rev, f.nfun, vr);
        near(sr.exc, sp.exc);
        near(sr.mx, -sp.mx);
        near(sr.mz, -sp.mz);
        for (std::size_t i = 0; i < vp.size(); ++i) near(vr[i], i < zu(p.k * p.npts) ? vp[i] : -vp[i]);
    }
}

TEST(TwoComponentPoints, Cases) {
    const qx::dftpar par;
    i64 nb = 0, size = 0;
    qx::block_batches(257, 128, nb, size);
    EXPECT_EQ(nb, 3);
    EXPECT_EQ(size, 86); // 86, 86, 85
    // nfun 13 with A = 0.2, B = 1.0 is B3-LYP (nfun 9)
    const points2c g(4, 20, 1);
    const sums s13 = energy(par, 1, g, 13, 0.2, 1.0), s9 = energy(par, 1, g, 9);
    EXPECT_NEAR(s13.exc, s9.exc, 1e-15 * std::abs(s9.exc));
    // |m| > n: the minority spin sits at the floor, so only (n + |m|)/2 matters
    {
        const double d1[2] = {1.0, 1.5}, m1[2] = {0.0, 0.0}, d2[2] = {1.25, 1.25}, w[1] = {1.0};
        sums a, b;
        double e = 0.0;
        qx::lda_2c_0(par, d1, w, &e, a.exc, a.elec, a.mx, a.my, a.mz, 1, 0, m1, a.ex, a.ec, -2);
        qx::lda_2c_0(par, d2, w, &e, b.exc, b.elec, b.mx, b.my, b.mz, 1, 0, m1, b.ex, b.ec, -2);
        EXPECT_TRUE(std::isfinite(a.exc));
        EXPECT_NEAR(a.exc, b.exc, 1e-14 * std::abs(b.exc));
    }
    // energy-only and potential routines agree; m = 0 gives zero magnetisation blocks
    struct fam_case {
        int fam;
        i64 k, nfun;
    } fams[] = {{0, 1, -2}, {0, 1, -4}, {1, 4, 6}, {1, 4, 2}, {2, 5, 5}, {2, 5, 17}};
    for (const auto& f : fams) {
        SCOPED_TRACE(f.nfun);
        const points2c p(f.k, 15, 2);
        std::vector<double> v;
        const sums e = energy(par, f.fam, p, f.nfun), q = potential(par, f.fam, p, f.nfun, v);
        EXPECT_NEAR(e.exc, q.exc, 1e-14 * std::abs(e.exc));
        EXPECT_EQ(e.elec, q.elec);
        EXPECT_EQ(e.mx, q.mx);
        EXPECT_EQ(e.mz, q.mz);
        EXPECT_EQ(e.tn, q.tn);
        EXPECT_EQ(e.ty, q.ty);
        points2c zero = p;
        std::fill(zero.dmag.begin(), zero.dmag.end(), 0.0);
        std::fill(zero.dens.begin() + f.k * p.npts, zero.dens.end(), 0.0);
        potential(par, f.fam, zero, f.nfun, v);
        for (std::size_t i = zu(f.k * p.npts); i < v.size(); ++i)
            EXPECT_EQ(v[i], 0.0);
        for (std::size_t i = 0; i < zu(f.k * p.npts); ++i)
            EXPECT_TRUE(std::isfinite(v[i]));
    }
    // functional numbers without a row stop, naming the routine
    const points2c p(4, 3, 4);
    const auto [what, out] = qxtest::fatal_output([&] { energy(par, 1, p, 5); });
    EXPECT_EQ(what, " abnormal termination");
    EXPECT_EQ(out.substr(0, out.find('\n') + 1), " Invalid value of nfun ( 5 ) in <gga_2c_0>!\n");
    std::vector<double> v;
    const points2c pm(5, 3, 4);
    const std::string o2 = qxtest::fatal_output([&] { potential(par, 2, pm, 35, v); }).second;
    EXPECT_EQ(o2.substr(0, o2.find('\n') + 1), " Invalid value of nfun ( 35 ) in <mgga_2c>!\n");
}

} // namespace

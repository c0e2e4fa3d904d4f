// Meta-GGA integration: the batch density and operator routines against their dense formulas and their
// screening cases, and the driver xcmrhf on psi4's grid and HF densities against psi4 1.3.2's TPSS and
// SCAN compute_V (tests/data/dft_mgga/psi4_compute_v_mgga.py), its batching, printout, closed-shell doubling,
// incremental mode and a finite-difference check of the XC matrices.
#include "dftlib/xc_batch_matrices.hpp"
#include "support/fatal_capture.hpp"
#include "utilib/fortran_unit.hpp"
#include "xc_driver_support.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <unistd.h>

namespace {

using i64 = std::int64_t;
using xctest::absmax;
using xctest::run_setup;
using xctest::xc_reference;

std::size_t zu(i64 i) {
    return static_cast<std::size_t>(i);
}

TEST(Xcmrhf, TpssAndScanEnergyElectronsAndMatricesEqualPsi4ComputeV) {
    for (const char* fn : {"tpss", "scan"}) {
        for (bool open : {false, true}) {
            SCOPED_TRACE(std::string(fn) + (open ? " OH UKS" : " water RKS"));
            const xc_reference& ref = xctest::mgga_reference(open);
            run_setup s;
            xctest::prepare(s, ref, fn);
            ASSERT_TRUE(s.par.ismgga);
            xctest::run(s);
            const auto& res = ref.results.at(fn);
            EXPECT_NEAR(s.args.exc, res.exc, 1e-8);
            EXPECT_NEAR(s.args.elec_a, res.nel, 1e-9);
            const i64 n = ref.nbf, ntri = n * (n + 1) / 2;
            double worst = 0.0;
            for (i64 sp = 0; sp < ref.nspin; ++sp)
                for (i64 i = 0; i < n; ++i)
                    for (i64 j = 0; j <= i; ++j)
                        worst = std::max(worst, std::abs(s.fmat[zu(sp * ntri + i * (i + 1) / 2 + j)] -
                                                         res.v[zu(sp)][zu(i * n + j)]));
            EXPECT_LT(worst, 1e-8);
        }
    }
}

// A batch of water's 6-31G* functions at points around the molecule, and a random symmetric matrix.
struct batch_case {
    qx::grid_shells shells;
    qx::batch_functions f;
    std::vector<double> pts, pmat;
    std::vector<i64> ioff;
    i64 p = 0, nbf = 0;
    batch_case() {
        const xc_reference& ref = xctest::mgga_reference(false);
        shells = qx::make_grid_shells(ref.basis.view, ref.basis.xyzat);
        qx::fg1dstmax(shells.shldst, shells);
        nbf = shells.nbf;
        std::mt19937_64 gen(7);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        p = 11;
        for (i64 k = 0; k < 3 * p; ++k)
            pts.push_back(1.5 * u(gen));
        qx::funct_2(pts.data(), 1e-300, p, shells, f);
        for (i64 i = 1; i <= nbf; ++i)
            ioff.push_back(i * (i - 1) / 2);
        for (i64 k = 0; k < nbf * (nbf + 1) / 2; ++k)
            pmat.push_back(u(gen));
    }
    // full-matrix element of the listed functions a, b (from 0) with the diagonal factor of marker 1
    double d(i64 a, i64 b, double diag) const {
        const i64 i = std::max(f.ibf[zu(a)], f.ibf[zu(b)]), j = std::min(f.ibf[zu(a)], f.ibf[zu(b)]);
        return pmat[zu(ioff[zu(i - 1)] + j - 1)] * (a == b ? diag : 1.0);
    }
    double phi(i64 a, i64 t) const { return f.fval[zu(a * p + t)]; }
    double dphi(i64 a, i64 t, int c) const { return f.fgrad[zu(3 * (a * p + t) + c)]; }
};

std::vector<double> densities(const batch_case& b, i64 ndim, i64 marker, double eps, double tail, i64 n = -1,
                              i64 p = -1) {
    const i64 l = n < 0 ? b.f.nsig : n, np = p < 0 ? b.p : p;
    std::vector<double> zw(zu(std::max<i64>(np * l, 1))), dzw(zu(std::max<i64>(3 * np * l, 1))),
        dens(zu(std::max<i64>(ndim * b.p, 1)), -9.0), dl;
    qx::ondes_3(np, l, ndim, marker, b.ioff.data(), b.f.ibf.data(), b.f.fmax.data(), eps, tail,
                absmax(b.pmat), b.f.fval.data(), b.f.fgrad.data(), zw.data(), dzw.data(), b.pmat.data(),
                dens.data(), dl);
    return dens;
}

TEST(Ondes3, WithoutScreeningEqualsTheDenseFormulas) {
    const batch_case b;
    const i64 l = b.f.nsig;
    ASSERT_GT(l, 10);
    for (i64 marker : {1, 0}) {
        const double diag = marker == 1 ? 2.0 : 1.0;
        const std::vector<double> dens = densities(b, 5, marker, 1e-300, 2.0);
        for (i64 t = 0; t < b.p; ++t) {
            double rho = 0.0, g[3] = {0, 0, 0}, tt = 0.0;
            for (i64 i = 0; i < l; ++i) {
                for (i64 j = 0; j < l; ++j) {
                    const double dij = b.d(i, j, diag);
                    rho += b.phi(i, t) * dij * b.phi(j, t);
                    for (int c = 0; c < 3; ++c) {
                        g[c] += b.phi(i, t) * dij * b.dphi(j, t, c);
                        tt += b.dphi(i, t, c) * dij * b.dphi(j, t, c);
                    }
                }
            }
            const double scale = std::max(1.0, std::abs(rho));
            EXPECT_NEAR(dens[zu(5 * t)], rho, 1e-12 * scale);
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(dens[zu(5 * t + 1 + c)], g[c], 1e-12 * std::max(1.0, std::abs(g[c])));
            EXPECT_NEAR(dens[zu(5 * t + 4)], tt, 1e-12 * std::max(1.0, std::abs(tt)));
        }
    }
}

TEST(Ondes3, ScreeningCases) {
    const batch_case b;
    const std::vector<double> five = densities(b, 5, 1, 1e-300, 2.0);
    // ndim 14 fills the first five places of each group, others leave the array zero
    const std::vector<double> fourteen = densities(b, 14, 1, 1e-300, 2.0);
    for (i64 t = 0; t < b.p; ++t) {
        for (i64 k = 0; k < 14; ++k)
            EXPECT_EQ(fourteen[zu(14 * t + k)], k < 5 ? five[zu(5 * t + k)] : 0.0);
    }
    for (double x : densities(b, 3, 1, 1e-300, 2.0))
        EXPECT_EQ(x, 0.0);
    // n = 0: cleared, zero; p = 0: nothing touched
    for (double x : densities(b, 5, 1, 1e-300, 2.0, 0))
        EXPECT_EQ(x, 0.0);
    for (double x : densities(b, 5, 1, 1e-300, 2.0, -1, 0))
        EXPECT_EQ(x, -9.0);
    // marker 1 against 0 differs by the core diagonal only
    const std::vector<double> m0 = densities(b, 5, 0, 1e-300, 2.0);
    for (i64 t = 0; t < b.p; ++t) {
        double diag = 0.0;
        for (i64 i = 0; i < b.f.nsig; ++i)
            diag += b.d(i, i, 1.0) * b.phi(i, t) * b.phi(i, t);
        EXPECT_NEAR(five[zu(5 * t)] - m0[zu(5 * t)], diag, 1e-12 * std::max(1.0, std::abs(diag)));
    }
    // a screened call tends to the dense result as the threshold goes to zero
    double prev = 1e300;
    for (double eps : {1e-2, 1e-5, 1e-8, 1e-11}) {
        const std::vector<double> sc = densities(b, 5, 1, eps, 2.0);
        double worst = 0.0;
        for (std::size_t k = 0; k < sc.size(); ++k)
            worst = std::max(worst, std::abs(sc[k] - five[k]));
        EXPECT_LE(worst, prev);
        prev = worst;
    }
    EXPECT_LT(prev, 1e-8);
}

TEST(Ondes3, TailFunctionsEnterThroughTheirCrossTermsOnly) {
    batch_case b;
    const i64 l = b.f.nsig;
    // the last function keeps only its own diagonal: it adds nothing, however large that element
    const i64 last = b.f.ibf[zu(l - 1)];
    for (i64 j = 1; j <= b.nbf; ++j)
        b.pmat[zu(b.ioff[zu(std::max(j, last) - 1)] + std::min(j, last) - 1)] = 0.0;
    // the last two functions below c0, and a threshold that keeps the cross terms of the other
    const double c0 = 0.5 * (b.f.fmax[zu(l - 3)] + b.f.fmax[zu(l - 2)]), dmax = absmax(b.pmat);
    const double eps = 2.0 * dmax * c0 * c0;
    ASSERT_LT(qx::dense_block_size(b.f.fmax.data(), l, c0, 2.0), l - 1);
    const std::vector<double> without = densities(b, 5, 1, eps, 2.0);
    b.pmat[zu(b.ioff[zu(last - 1)] + last - 1)] = 0.5 * dmax;
    ASSERT_EQ(absmax(b.pmat), dmax);
    const std::vector<double> with = densities(b, 5, 1, eps, 2.0);
    EXPECT_EQ(with, without);
    // no function at or above c0 and none above the tail's cut: everything stays zero
    batch_case z;
    std::fill(z.f.fmax.begin(), z.f.fmax.end(), 1e-8);
    for (double x : densities(z, 5, 1, 1.0, 2.0))
        EXPECT_EQ(x, 0.0);
}

TEST(Ondes3Onf3, CoreCountOfTheStatisticalCut) {
    // two functions below c0 with q = 0.5 c0 and 0.1 c0, spread factor 0: the first joins the core
    const double c0 = 1e-3;
    const double q[] = {1.0, 0.2, 0.5 * c0, 0.1 * c0};
    EXPECT_EQ(qx::dense_block_size(q, 4, c0, 0.0), 3);
    // at most one function below c0: all in the core
    EXPECT_EQ(qx::dense_block_size(q, 3, c0, 0.0), 3);
    const double none[] = {0.5 * c0, 0.5 * c0};
    EXPECT_EQ(qx::dense_block_size(none, 2, c0, 0.0), 0);
}

// Three functions at one point and a density matrix of powers of two, so that the sizes meet the cuts
// exactly: c0 = sqrt(thrden / (2 dmax)) = 0.25. The meta-GGA densities keep what meets a cut, the GGA
// densities only what exceeds it.
TEST(Ondes3, SizesAndPairBoundsAtTheCutAreKept) {
    const i64 ioff[] = {0, 1, 3}, ibf[] = {1, 2, 3};
    const double fval[] = {0.75, -0.5, 0.375};
    const double fgrad[] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    const double thrden = 0.0625, dmax = 0.5;
    struct cut_case {
        const char* what;
        double fmax[3];
        double pmat[6];   // (1,1) (2,1) (2,2) (3,1) (3,2) (3,3)
        double mgga, gga; // density at the point, nspin 2 (diagonal weight 1)
    };
    const cut_case cases[] = {
        // two sizes at c0: in the core of the meta-GGA routine with their diagonals, a tail without them
        {"sizes at c0",
         {1.0, 0.25, 0.25},
         {0.5, 0.0, 0.5, 0.0, 0.0, 0.5},
         0.5 * (0.75 * 0.75 + 0.5 * 0.5 + 0.375 * 0.375),
         0.5 * 0.75 * 0.75},
        // a tail pair whose bound |P21| fmax(1) equals thrden / fmax(2): its cross term is kept
        {"pair bound at the threshold",
         {1.0, 0.125, 0.125},
         {0.5, 0.5, 0.0, 0.25, 0.5, 0.0},
         0.5 * 0.75 * 0.75 + 2.0 * 0.5 * 0.75 * -0.5,
         0.5 * 0.75 * 0.75},
    };
    for (const cut_case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<double> dlocal, zw(3), dzw(9), dens(5), rhog(4);
        qx::ondes_3(1, 3, 5, 2, ioff, ibf, c.fmax, thrden, 0.0, dmax, fval, fgrad, zw.data(), dzw.data(),
                    c.pmat, dens.data(), dlocal);
        EXPECT_DOUBLE_EQ(dens[0], c.mgga);
        qx::ondes_2(1, 3, 2, ioff, ibf, c.fmax, thrden, 0.0, dmax, fval, fgrad, zw.data(), c.pmat,
                    rhog.data(), dlocal);
        EXPECT_DOUBLE_EQ(rhog[0], c.gga);
    }
}

// onf_3 on the batch with random potential coefficients, against the pair expression.
struct onf_case {
    const batch_case& b;
    std::vector<double> v;
    explicit onf_case(const batch_case& bc) : b(bc) {
        std::mt19937_64 gen(11);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        for (i64 k = 0; k < 5 * b.p; ++k)
            v.push_back(u(gen));
    }
    std::vector<double> run(i64 nspin, double s1, double s2, double eps, i64 n = -1, i64 p = -1) const {
        const i64 ntri = b.nbf * (b.nbf + 1) / 2;
        std::vector<double> f(zu(nspin * ntri), 0.0);
        qx::onf_work w;
        qx::onf_3(ntri, nspin, p < 0 ? b.p : p, n < 0 ? b.f.nsig : n, b.ioff.data(), b.f.ibf.data(),
                  b.f.fmax.data(), eps, s1, s2, 2.0, b.f.fval.data(), b.f.fgrad.data(), v.data(), f.data(),
                  w);
        return f;
    }
    double pair(i64 i, i64 j) const {
        double s = 0.0;
        for (i64 t = 0; t < b.p; ++t) {
            const double* vt = v.data() + 5 * t;
            s += 2.0 * vt[0] * b.phi(i, t) * b.phi(j, t);
            for (int c = 0; c < 3; ++c) {
                s += vt[1 + c] * (b.phi(j, t) * b.dphi(i, t, c) + b.phi(i, t) * b.dphi(j, t, c));
                s += 2.0 * vt[4] * b.dphi(i, t, c) * b.dphi(j, t, c);
            }
        }
        return s;
    }
};

TEST(Onf3, WithoutScreeningAddsThePairExpression) {
    const batch_case b;
    const onf_case o(b);
    const std::vector<double> f = o.run(1, 1.0, 1.0, 1e-300);
    for (i64 i = 0; i < b.f.nsig; ++i) {
        for (i64 j = 0; j <= i; ++j) {
            const i64 a = std::max(b.f.ibf[zu(i)], b.f.ibf[zu(j)]),
                      c = std::min(b.f.ibf[zu(i)], b.f.ibf[zu(j)]);
            const double want = o.pair(i, j);
            EXPECT_NEAR(f[zu(b.ioff[zu(a - 1)] + c - 1)], want, 1e-12 * std::max(1.0, std::abs(want)));
        }
    }
}

TEST(Onf3, ScreeningCases) {
    const batch_case b;
    const onf_case o(b);
    const i64 ntri = b.nbf * (b.nbf + 1) / 2;
    // a threshold that leaves the two smallest functions below sqrt(eps), in the tail
    const i64 l = b.f.nsig;
    const double c0 = 0.5 * (b.f.fmax[zu(l - 3)] + b.f.fmax[zu(l - 2)]), eps = c0 * c0;
    const std::vector<double> one = o.run(1, 1.0, 1.0, eps);
    // count 2 with s1 = -1: the second matrix is minus the first
    const std::vector<double> two = o.run(2, -1.0, 1.0, eps);
    for (i64 k = 0; k < ntri; ++k) {
        EXPECT_EQ(two[zu(k)], one[zu(k)]);
        EXPECT_EQ(two[zu(ntri + k)], -one[zu(k)]);
    }
    // s2 = 2 doubles the core diagonal only
    const std::vector<double> dbl = o.run(1, 1.0, 2.0, eps);
    const i64 m = qx::dense_block_size(b.f.fmax.data(), b.f.nsig, std::sqrt(eps), 2.0);
    ASSERT_LT(m, b.f.nsig); // the case has a tail
    std::vector<bool> core_diag(zu(ntri), false);
    for (i64 i = 0; i < m; ++i)
        core_diag[zu(b.ioff[zu(b.f.ibf[zu(i)] - 1)] + b.f.ibf[zu(i)] - 1)] = true;
    for (i64 k = 0; k < ntri; ++k)
        EXPECT_EQ(dbl[zu(k)], core_diag[zu(k)] ? 2.0 * one[zu(k)] : one[zu(k)]);
    // a tail function's own diagonal is never added
    for (i64 i = m; i < b.f.nsig; ++i)
        EXPECT_EQ(one[zu(b.ioff[zu(b.f.ibf[zu(i)] - 1)] + b.f.ibf[zu(i)] - 1)], 0.0);
    // nothing above sqrt(eps), n = 0 or p = 0: unchanged
    for (double x : o.run(1, 1.0, 1.0, 1e6))
        EXPECT_EQ(x, 0.0);
    for (double x : o.run(1, 1.0, 1.0, eps, 0))
        EXPECT_EQ(x, 0.0);
    for (double x : o.run(1, 1.0, 1.0, eps, -1, 0))
        EXPECT_EQ(x, 0.0);
}

TEST(Xcmrhf, BatchesOfABlock) {
    i64 n = 0, p = 0;
    qx::block_batches(10, 4, n, p);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(p, 4); // 4, 4 and the last 2
    qx::block_batches(9, 4, n, p);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(p, 3);
}

TEST(Xcmrhf, ClosedShellCallDoublesElectronsAndKineticTermAndPrintsItsLines) {
    const xc_reference& ref = xctest::mgga_reference(false);
    run_setup cs;
    xctest::prepare(cs, ref, "tpss");
    std::ostringstream quiet;
    cs.args.out = &quiet;
    xctest::run(cs); // print level 1: nothing
    EXPECT_EQ(quiet.str(), "");
    std::ostringstream out;
    cs.args.out = &out;
    cs.args.print = 2;
    xctest::run(cs);
    // the same density as an open shell with zero spin density
    run_setup os;
    xctest::prepare(os, ref, "tpss");
    std::vector<double> zero(cs.p1.size(), 0.0), f2(2 * cs.p1.size(), 0.0);
    os.args.nspin = 2;
    os.args.dens2 = zero.data();
    os.args.dmax2 = 0.0;
    os.args.fmat = f2.data();
    xctest::run(os);
    EXPECT_NEAR(cs.args.elec_a, 10.0, 1e-3);
    EXPECT_NEAR(cs.args.elec_a, os.args.elec_a, 1e-10);
    EXPECT_NEAR(cs.args.tkin, os.args.tkin, 1e-9 * cs.args.tkin);
    EXPECT_NEAR(cs.args.exc, os.args.exc, 1e-10);
    EXPECT_GT(cs.args.tkin, 0.0);
    // per-atom lines (A,G17.11,A,I4) before the summary (TR1,2A,G23.16,/)
    std::istringstream lines(out.str());
    std::vector<std::string> all;
    for (std::string l; std::getline(lines, l);)
        all.push_back(l);
    double sum = 0.0;
    std::size_t k = 0;
    for (; k < all.size() && all[k].rfind(" number of electrons: ", 0) == 0; ++k) {
        ASSERT_EQ(all[k].size(), 22u + 17u + 9u + 4u) << all[k];
        EXPECT_EQ(all[k].substr(39, 9), " of atom ");
        EXPECT_EQ(std::stoi(all[k].substr(48)), i64(k) + 1);
        sum += std::stod(all[k].substr(22, 17));
    }
    EXPECT_EQ(k, ref.nptcls.size());
    EXPECT_NEAR(2.0 * sum, cs.args.elec_a, 1e-9); // the lines count the closed-shell matrix as it stands
    ASSERT_EQ(all.size(), k + 6);
    EXPECT_EQ(all[k].substr(0, 29), " Integrated total   density: ");
    EXPECT_EQ(all[k].size(), 29u + 23u);
    EXPECT_NEAR(std::stod(all[k].substr(29)), cs.args.elec_a, 1e-13 * cs.args.elec_a);
    EXPECT_EQ(all[k + 1], "");
    EXPECT_EQ(all[k + 2].substr(0, 41), " Ground state exchange-correlation energy");
    EXPECT_EQ(all[k + 4].substr(0, 34), " Integrated total   kinetic energy");
    EXPECT_NEAR(std::stod(all[k + 4].substr(35)), cs.args.tkin, 1e-12 * cs.args.tkin);
    // print level 2 open shell adds the two spin lines
    std::ostringstream out2;
    os.args.out = &out2;
    os.args.print = 2;
    xctest::run(os);
    EXPECT_NE(out2.str().find(" Integrated spin    density: "), std::string::npos);
    EXPECT_NE(out2.str().find(" Integrated difference    kinetic energy: "), std::string::npos);
}

// Energies alone: the same energies, electrons and kinetic terms as the matrix pass, no potential integral,
// and the matrix as the caller left it; the keep flag adds the matrix pass onto what the caller holds.
TEST(Xcmrhf, EnergyOnlyLeavesTheMatrixAndKeepFlagAddsOntoIt) {
    for (bool open : {false, true}) {
        SCOPED_TRACE(open ? "open shell" : "closed shell");
        const xc_reference& ref = xctest::mgga_reference(open);
        run_setup full;
        xctest::prepare(full, ref, "tpss");
        xctest::run(full);
        ASSERT_NE(full.args.rhov, 0.0);

        run_setup e;
        xctest::prepare(e, ref, "tpss");
        std::fill(e.fmat.begin(), e.fmat.end(), 7.0);
        e.args.potential = 0;
        xctest::run(e);
        const auto& a = full.args;
        const auto& b = e.args;
        EXPECT_NEAR(b.exc, a.exc, 1e-12 * std::abs(a.exc));
        EXPECT_NEAR(b.ex, a.ex, 1e-12 * std::abs(a.ex));
        EXPECT_NEAR(b.ec, a.ec, 1e-12 * std::abs(a.ec));
        EXPECT_NEAR(b.elec_a, a.elec_a, 1e-12 * a.elec_a);
        EXPECT_NEAR(b.elec_b, a.elec_b, 1e-12 * std::max(1.0, std::abs(a.elec_b)));
        EXPECT_NEAR(b.tkin, a.tkin, 1e-12 * a.tkin);
        EXPECT_NEAR(b.tkin_spin, a.tkin_spin, 1e-12 * std::max(1.0, std::abs(a.tkin_spin)));
        EXPECT_EQ(b.rhov, 0.0);
        for (double x : e.fmat)
            ASSERT_EQ(x, 7.0);

        run_setup k;
        xctest::prepare(k, ref, "tpss");
        std::fill(k.fmat.begin(), k.fmat.end(), 7.0);
        k.args.accumulate = true;
        xctest::run(k);
        for (std::size_t i = 0; i < k.fmat.size(); ++i)
            ASSERT_NEAR(k.fmat[i], 7.0 + full.fmat[i], 1e-12) << i;
    }
}

// A batch size no memory can hold stops the pass before its first batch, naming the work arrays of the
// driver. (A sanitized build reports such a request itself instead of failing it.)
TEST(XcDrivers, WorkArraysBeyondMemoryStopNamingThem) {
    if (qxtest::address_sanitized) {
        GTEST_SKIP();
    }
    struct alloc_case {
        const char* functional;
        const char* message;
    };
    for (const alloc_case& c :
         {alloc_case{"s-vwn", "Allocation failure for iq,quasum,dens,oper,val,zwert in <xcurhf>"},
          alloc_case{"b-p", "Allocation failure for iq,quasum, dens, oper, val, dval, zwert in <xcrhf>"},
          alloc_case{"tpss",
                     "Allocation failure for iq,quasum,dens,oper,val,dval,zwert,dzwert in <xcmrhf>"}}) {
        SCOPED_TRACE(c.functional);
        run_setup s;
        xctest::prepare(s, xctest::mgga_reference(false), c.functional);
        s.args.batch = i64(1) << 50;
        const auto [what, out] = qxtest::fatal_output([&] { xctest::run(s); });
        EXPECT_EQ(what, " abnormal termination");
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
    }
}

TEST(Xcmrhf, IncrementalStepsEqualADirectCall) {
    xctest::check_incremental(xctest::mgga_reference(true), "tpss");
}

// [E(D + h Delta) - E(D - h Delta)] / 2h against Tr(Delta V), Delta a symmetric change of the alpha (and
// beta) density matrices.
TEST(Xcmrhf, XcMatricesAreTheDerivativeOfTheEnergy) {
    for (bool open : {false, true}) {
        SCOPED_TRACE(open ? "open shell" : "closed shell");
        const xc_reference& ref = xctest::mgga_reference(open);
        const i64 n = ref.nbf;
        std::mt19937_64 gen(5);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        std::vector<std::vector<double>> delta(zu(ref.nspin), std::vector<double>(zu(n * n)));
        for (auto& d : delta) {
            for (i64 i = 0; i < n; ++i)
                for (i64 j = 0; j <= i; ++j)
                    d[zu(i * n + j)] = d[zu(j * n + i)] = 0.01 * u(gen);
        }
        auto energy = [&](double h) {
            xc_reference r = ref;
            for (i64 s = 0; s < ref.nspin; ++s)
                for (std::size_t k = 0; k < r.d[zu(s)].size(); ++k)
                    r.d[zu(s)][k] += h * delta[zu(s)][k];
            run_setup st;
            xctest::prepare(st, r, "tpss");
            xctest::run(st);
            return std::pair{st.args.exc, st.fmat};
        };
        const auto [e0, v] = energy(0.0);
        const double h = 1e-4;
        const double fd = (energy(h).first - energy(-h).first) / (2.0 * h);
        const i64 ntri = n * (n + 1) / 2;
        double tr = 0.0;
        for (i64 s = 0; s < ref.nspin; ++s)
            for (i64 i = 0; i < n; ++i)
                for (i64 j = 0; j < n; ++j)
                    tr += delta[zu(s)][zu(i * n + j)] *
                          v[zu(s * ntri + std::max(i, j) * (std::max(i, j) + 1) / 2 + std::min(i, j))];
        if (!open) tr *= 2.0; // the closed-shell matrix changes both spins
        EXPECT_NEAR(fd, tr, 1e-6 * std::abs(tr));
    }
}

} // namespace

namespace {

// The operator terms through the drivers: moving molecule and grid by -c leaves the functions as they are
// and turns r into r - c, so every stored element (p, q), p > q, changes by ((R_q - R_p) x (-c)) F_pq with
// F the XC matrix of the ordinary matrix build.
TEST(CrossTermsThroughTheDrivers, MoveWithTheOriginAsTheXcMatrixSays) {
    const xc_reference& ref = xctest::mgga_reference(false);
    const double c[3] = {0.7, -1.3, 2.1};
    xc_reference moved = ref;
    for (std::size_t k = 0; k < moved.xyz.size(); ++k)
        moved.xyz[k] -= c[k % 3];
    for (std::size_t k = 0; k < moved.basis.xyzat.size(); ++k)
        moved.basis.xyzat[k] -= c[k % 3];
    for (auto& sh : moved.basis.view.shells)
        for (int d = 0; d < 3; ++d)
            sh.O[std::size_t(d)] -= c[d];
    const i64 n = ref.nbf, ntri = n * (n + 1) / 2;
    std::vector<i64> atom_of;
    for (i64 k = 0; k < ref.basis.view.nshell(); ++k)
        atom_of.insert(atom_of.end(), std::size_t(ref.basis.view.shells[zu(k)].cartesian_size()),
                       ref.basis.view.shell2atom[zu(k)]);
    for (const char* fn : {"slater-dirac-exchange", "pbe", "tpss"}) {
        SCOPED_TRACE(fn);
        run_setup plain;
        xctest::prepare(plain, ref, fn);
        xctest::run(plain);
        std::vector<std::vector<double>> cross;
        for (const xc_reference* r : {&ref, static_cast<const xc_reference*>(&moved)}) {
            run_setup s;
            xctest::prepare(s, *r, fn);
            cross.emplace_back(zu(3 * ntri), 0.0);
            s.args.cross = cross.back().data();
            xctest::run(s);
            for (double x : s.fmat)
                EXPECT_EQ(x, 0.0); // cleared as in every matrix call, then left alone
            EXPECT_NEAR(s.args.exc, plain.args.exc, 1e-10);
        }
        double worst = 0.0, size = 0.0;
        for (i64 p = 1; p <= n; ++p) {
            for (i64 q = 1; q < p; ++q) {
                const i64 ap = atom_of[zu(p - 1)] - 1, aq = atom_of[zu(q - 1)] - 1;
                const double dr[3] = {ref.basis.xyzat[zu(3 * aq)] - ref.basis.xyzat[zu(3 * ap)],
                                      ref.basis.xyzat[zu(3 * aq + 1)] - ref.basis.xyzat[zu(3 * ap + 1)],
                                      ref.basis.xyzat[zu(3 * aq + 2)] - ref.basis.xyzat[zu(3 * ap + 2)]};
                const double want[3] = {-(dr[1] * c[2] - dr[2] * c[1]), -(dr[2] * c[0] - dr[0] * c[2]),
                                        -(dr[0] * c[1] - dr[1] * c[0])};
                const i64 pos = p * (p - 1) / 2 + q - 1;
                for (int d = 0; d < 3; ++d) {
                    const double got = cross[1][zu(d * ntri + pos)] - cross[0][zu(d * ntri + pos)];
                    worst = std::max(worst, std::abs(got - want[d] * plain.fmat[zu(pos)]));
                    size = std::max(size, std::abs(cross[0][zu(d * ntri + pos)]));
                }
            }
            for (int d = 0; d < 3; ++d)
                EXPECT_EQ(cross[0][zu(d * ntri + p * (p + 1) / 2 - 1)], 0.0);
        }
        EXPECT_GT(size, 1e-3);
        EXPECT_LT(worst, 1e-10);
    }
}

} // namespace

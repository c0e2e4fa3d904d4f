// The first-order local-hybrid kernels of a batch (energy and potential terms) and the Kohn-Sham-matrix
// contribution of the potential terms.
#include "dftlib/lh_kernels.hpp"
#include "dftlib/lochyb_input.hpp"
#include "dftlib/xc_kernels.hpp"
#include "support/fatal_capture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace qx;
using fdtypes::fd1;

struct lh_setting {
    const char* name;
    std::int64_t iexfun, icofun, icalib, ilmf, dftlvl;
    bool comlmf;
};

// Settings spanning every exchange with an energy, every correlation and calibration, and mixing
// functions at every density level.
const std::vector<lh_setting> settings{
    {"slater vwn c", 1, 1, 0, 0, 1, false},      {"slater pw92 c", 1, 6, 0, 0, 1, false},
    {"becke lyp s pig1", 2, 2, 1, 2, 4, false},  {"pbe pbe t", 3, 4, 0, 1, 3, false},
    {"pbe p86 common s", 3, 3, 0, 2, 2, true},   {"tpss tpss g", 4, 5, 0, 4, 4, false},
    {"slater sic-pw92 gt tpig1", 1, 7, 3, 3, 5, false}, {"slater sic-vwn common t pig2", 1, 8, 2, 1, 4, true},
    {"pbe b95 common gt", 3, 9, 0, 3, 4, true},
};

void apply(const lh_setting& s) {
    auto& l = lhinp::lochyb();
    l = lhinp::type_lochyb{};
    l.iexfun = s.iexfun;
    l.icofun = s.icofun;
    l.icalib = s.icalib;
    l.ilmf = s.ilmf;
    l.dftlvl = s.dftlvl;
    l.comlmf = s.comlmf;
    l.wnlexc = 0.8;
    l.wnlcor = 0.7;
    l.lamda = {0.48, 0.9, 0.3, 0.2, 0.7};
    l.pcalib = {0.2, 0.4, 0, 0, 0};
    l.idamp = 3;
    l.pdamp = {0.3, 0, 0, 0, 0};
    auto& c = lhinp::sicc();
    c.rstype = 1;
    c.mue = 0.45;
    c.ilmf = 1;
    c.comlmf = false;
    c.lamda = {0.6, 0, 0, 0, 0};
}

// A smooth positive density point in the 14-value layout (half gradient, twice tau, half Hessian).
std::vector<double> point(double scale) {
    return {0.31 * scale, 0.021, -0.013, 0.017, 0.9 * scale, 0.05, -0.03, 0.02, 0.011, -0.007, 0.004, 0.03, -0.02,
            0.015};
}

// Open-shell points (half sum then half difference, both spin densities positive): the spin gradients
// roughly along each other, and opposing (grad rho_a . grad rho_b < 0, as real open shells have in places).
std::vector<std::vector<double>> open_points() {
    std::vector<std::vector<double>> pts;
    for (const std::vector<double>& diff :
         {std::vector<double>{0.06, 0.004, 0.003, -0.002, 0.1, 0.01, 0.005, -0.004, 0.002, 0.001, -0.003, 0.004,
                              0.002, -0.001},
          std::vector<double>{0.06, 0.03, -0.02, 0.025, 0.1, 0.01, 0.005, -0.004, 0.002, 0.001, -0.003, 0.004, 0.002,
                              -0.001}}) {
        std::vector<double> p = point(0.5);
        p.insert(p.end(), diff.begin(), diff.end());
        pts.push_back(p);
    }
    return pts;
}

struct energy_out {
    double e = 0;
    std::vector<double> v;
};

energy_out closed(const std::vector<double>& dens) {
    fd1 a[1];
    lmf_r1(1, dens.data(), a);
    const double w = 0.7, exw = w * -0.21;
    energy_out o;
    o.v.assign(15, 0.0);
    double tk = 0, nel = 0, exx = 0, almf = 0, ep = 0;
    lochyb_r1(dens.data(), a, &exw, &w, o.v.data(), o.e, tk, nel, exx, almf, 1, 0, &ep);
    return o;
}

// Which derivative of the batch energy each potential entry is: a quarter, with the Hessian terms of the
// diagonal sharing theirs with the Laplacian and the off-diagonal ones an eighth.
void check_potential(const std::function<energy_out(const std::vector<double>&)>& run, std::vector<double> dens,
                     std::int64_t lvl, int block, const std::string& name) {
    const energy_out base = run(dens);
    const int ntop = lvl >= 5 ? 14 : lvl >= 4 ? 11 : lvl >= 3 ? 5 : lvl >= 2 ? 4 : 1;
    for (int k = 0; k < ntop; ++k) {
        std::vector<double> p = dens, m = dens;
        const double h = 1e-6 * std::max(std::abs(dens[block * 14 + k]), 0.05);
        p[block * 14 + k] += h;
        m[block * 14 + k] -= h;
        const double de = (run(p).e - run(m).e) / (2 * h);
        const double* v = base.v.data() + block * 15;
        double got = 0, fac = 0.25;
        if (k < 5) {
            got = v[k];
        } else if (k < 8) {
            got = v[k] + v[11];
        } else if (k < 11) {
            got = v[k];
            fac = 0.125;
        } else {
            got = v[k + 1];
        }
        EXPECT_NEAR(got, fac * de, 1e-6 * std::max(std::abs(fac * de), 1e-3)) << name << " entry " << k + 1;
    }
}

TEST(LochybBatch, ClosedShellPotentialIsEnergyDerivative) {
    const auto saved = lhinp::lochyb();
    const auto saved_c = lhinp::sicc();
    for (const auto& s : settings) {
        apply(s);
        check_potential(closed, point(1.0), s.dftlvl, 0, s.name);
    }
    lhinp::lochyb() = saved;
    lhinp::sicc() = saved_c;
}

energy_out open(const std::vector<double>& dens) {
    fd1 a[2];
    lmf_u1(1, dens.data(), a);
    const double w = 0.7, exw[2] = {w * -0.21, w * -0.17};
    energy_out o;
    o.v.assign(30, 0.0);
    double ts = 0, td = 0, ns = 0, nd = 0, exx[2] = {0, 0}, almf[2] = {0, 0}, ep = 0;
    lochyb_u1(dens.data(), a, exw, &w, o.v.data(), o.e, ts, td, ns, nd, exx, almf, 1, 0, &ep);
    return o;
}

TEST(LochybBatch, OpenShellPotentialIsEnergyDerivative) {
    const auto saved = lhinp::lochyb();
    const auto saved_c = lhinp::sicc();
    for (const auto& s : settings) {
        apply(s);
        const auto pts = open_points();
        for (std::size_t p = 0; p < pts.size(); ++p) {
            for (int block : {0, 1}) {
                check_potential(open, pts[p], s.dftlvl, block,
                                std::string(s.name) + (p ? " opposing" : "") + (block ? " diff" : " sum"));
            }
        }
    }
    lhinp::lochyb() = saved;
    lhinp::sicc() = saved_c;
}

TEST(LochybBatch, EnergyOnlyKernelsGiveTheBatchEnergy) {
    const auto saved = lhinp::lochyb();
    const auto saved_c = lhinp::sicc();
    for (const auto& s : settings) {
        apply(s);
        const std::vector<double> dens = point(1.0);
        fd1 a[1];
        lmf_r1(1, dens.data(), a);
        const double w = 0.7, exw = w * -0.21;
        std::vector<double> v(15);
        double e1 = 0, t1 = 0, n1 = 0, x1 = 0, a1 = 0, ep = 0;
        lochyb_r1(dens.data(), a, &exw, &w, v.data(), e1, t1, n1, x1, a1, 1, 0, &ep);
        double e0 = 0, t0 = 0, n0 = 0, x0 = 0, a0 = 0;
        lochyb_r0(dens.data(), a, &exw, &w, e0, t0, n0, x0, a0, 1);
        EXPECT_NEAR(e0, e1, 1e-14) << s.name;
        EXPECT_EQ(n0, n1);
        EXPECT_EQ(x0, x1);
        EXPECT_EQ(a0, a1);
        EXPECT_EQ(t0, t1);
        // Open shell: both blocks, also where the gradients of the two channels oppose.
        for (const std::vector<double>& od : open_points()) {
            fd1 ab[2];
            lmf_u1(1, od.data(), ab);
            const double oexw[2] = {w * -0.21, w * -0.17};
            std::vector<double> ov(30);
            double f1 = 0, ts1 = 0, td1 = 0, ns1 = 0, nd1 = 0, xx1[2] = {0, 0}, al1[2] = {0, 0};
            lochyb_u1(od.data(), ab, oexw, &w, ov.data(), f1, ts1, td1, ns1, nd1, xx1, al1, 1, 0, &ep);
            double f0 = 0, ts0 = 0, td0 = 0, ns0 = 0, nd0 = 0, xx0[2] = {0, 0}, al0[2] = {0, 0};
            lochyb_u0(od.data(), ab, oexw, &w, f0, ts0, td0, ns0, nd0, xx0, al0, 1);
            EXPECT_NEAR(f0, f1, 1e-14) << s.name;
            EXPECT_EQ(nd0, nd1);
            EXPECT_EQ(td0, td1);
            EXPECT_EQ(al0[1], al1[1]);
            if (s.comlmf) {
                EXPECT_EQ(ab[0].f, ab[1].f) << s.name;
                EXPECT_EQ(ab[0].d, ab[1].d) << s.name;
            }
        }
    }
    // lb94 has the energy of slater; a point without density stays finite (its density is floored).
    apply(settings[0]);
    const std::vector<double> dens = point(1.0);
    fd1 a[1];
    a[0].f = 0.3;
    const double w = 0.7, exw = w * -0.21;
    double e1 = 0, e5 = 0, z = 0, t = 0, n = 0, x = 0, al = 0;
    lochyb_r0(dens.data(), a, &exw, &w, e1, t, n, x, al, 1);
    lhinp::lochyb().iexfun = 5;
    lhinp::lochyb().dftlvl = 2;
    lochyb_r0(dens.data(), a, &exw, &w, e5, t, n, x, al, 1);
    EXPECT_DOUBLE_EQ(e1, e5);
    const std::vector<double> empty(14, 0.0);
    lochyb_r0(empty.data(), a, &exw, &w, z, t, n, x, al, 1);
    EXPECT_TRUE(std::isfinite(z));
    lhinp::lochyb() = saved;
    lhinp::sicc() = saved_c;
}

TEST(LochybBatch, LimitsAndAccumulators) {
    const auto saved = lhinp::lochyb();
    auto& l = lhinp::lochyb();
    l = lhinp::type_lochyb{};
    l.iexfun = 0;
    l.icofun = 0;
    l.icalib = 0;
    l.dftlvl = 1;
    const std::vector<double> dens = point(1.0);
    fd1 a[1];
    a[0].f = 1.0;
    const double w = 0.5, exw = w * -0.3;
    std::vector<double> v(15, 9.0);
    double exc = 1, tk = 2, nel = 3, exx = 4, almf = 5, ep = 0;
    lochyb_r1(dens.data(), a, &exw, &w, v.data(), exc, tk, nel, exx, almf, 1, 1, &ep);
    EXPECT_DOUBLE_EQ(exc, 1 + w * 2 * -0.3);
    EXPECT_DOUBLE_EQ(ep, w * 2 * -0.3);
    EXPECT_DOUBLE_EQ(nel, 3 + w * 2 * dens[0]);
    EXPECT_DOUBLE_EQ(exx, 4 + 2 * exw);
    EXPECT_DOUBLE_EQ(almf, 5 + w * dens[0]);
    EXPECT_EQ(tk, 2.0); // level 1 has no tau
    for (int k = 1; k < 15; ++k) {
        EXPECT_EQ(v[k], 9.0) << k; // entries above the level stay as they were
    }
    // npts = 0 changes nothing.
    lochyb_r1(dens.data(), a, &exw, &w, v.data(), exc, tk, nel, exx, almf, 0, 1, &ep);
    EXPECT_DOUBLE_EQ(exc, 1 + w * 2 * -0.3);
    // Open shell with equal channels and a spin-symmetric functional: the difference block is zero.
    l.iexfun = 3;
    l.icofun = 4;
    l.dftlvl = 2;
    std::vector<double> od = point(0.5);
    od.resize(28, 0.0);
    fd1 ab[2];
    ab[0].f = ab[1].f = 0.25;
    const double ow = 0.5, oexw[2] = {-0.1, -0.1};
    std::vector<double> ov(30, 0.0);
    double oexc = 0, ts = 0, td = 0, ns = 0, nd = 0, oexx[2] = {0, 0}, oal[2] = {0, 0};
    lochyb_u1(od.data(), ab, oexw, &ow, ov.data(), oexc, ts, td, ns, nd, oexx, oal, 1, 0, &ep);
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(ov[15 + k], 0.0, 1e-15) << k;
    }
    EXPECT_NE(ov[0], 0.0);
    lhinp::lochyb() = saved;
}

// Spin gradients that cancel exactly (grad rho = 0, grad rho_a . grad rho_b < 0): the common mixing
// functions and the correlations of |grad rho| see their floor, and every setting stays finite.
TEST(LochybBatch, CancellingSpinGradientsStayFinite) {
    const auto saved = lhinp::lochyb();
    const auto saved_c = lhinp::sicc();
    std::vector<double> od = point(0.5);
    od[1] = od[2] = od[3] = 0.0;
    const std::vector<double> diff{0.06, 0.021, -0.013, 0.017, 0.1, 0.01, 0.005, -0.004, 0.002, 0.001, -0.003, 0.004,
                                   0.002, -0.001};
    od.insert(od.end(), diff.begin(), diff.end());
    for (const auto& s : settings) {
        apply(s);
        const energy_out o = open(od);
        EXPECT_TRUE(std::isfinite(o.e)) << s.name;
        for (std::size_t k = 0; k < o.v.size(); ++k) {
            EXPECT_TRUE(std::isfinite(o.v[k])) << s.name << " entry " << k;
        }
    }
    lhinp::lochyb() = saved;
    lhinp::sicc() = saved_c;
}

// A point without any density (far from the molecule): the floors keep every setting finite, closed and
// open shell, energy and potential.
TEST(LochybBatch, PointWithoutDensityStaysFinite) {
    const auto saved = lhinp::lochyb();
    const auto saved_c = lhinp::sicc();
    for (const auto& s : settings) {
        apply(s);
        for (const energy_out& o :
             {closed(std::vector<double>(14, 0.0)), open(std::vector<double>(28, 0.0))}) {
            EXPECT_TRUE(std::isfinite(o.e)) << s.name;
            for (std::size_t k = 0; k < o.v.size(); ++k) {
                EXPECT_TRUE(std::isfinite(o.v[k])) << s.name << " entry " << k;
            }
        }
    }
    lhinp::lochyb() = saved;
    lhinp::sicc() = saved_c;
}

// No beta electrons and an alpha density above one (a one-electron ion near its nucleus): the beta
// density sits at its floor, the spin polarisation is exactly one, and every setting stays finite,
// energy and potential.
TEST(LochybBatch, FullyPolarisedDensePointStaysFinite) {
    const auto saved = lhinp::lochyb();
    const auto saved_c = lhinp::sicc();
    std::vector<double> full = point(8.0);
    full.insert(full.end(), full.begin(), full.end());
    for (const auto& s : settings) {
        apply(s);
        const energy_out o = open(full);
        EXPECT_TRUE(std::isfinite(o.e)) << s.name;
        for (std::size_t k = 0; k < o.v.size(); ++k) {
            EXPECT_TRUE(std::isfinite(o.v[k])) << s.name << " entry " << k;
        }
        fd1 ab[2];
        lmf_u1(1, full.data(), ab);
        const double w = 0.7, oexw[2] = {w * -0.21, w * -0.17};
        double f = 0, ts = 0, td = 0, ns = 0, nd = 0, xx[2] = {0, 0}, al[2] = {0, 0};
        lochyb_u0(full.data(), ab, oexw, &w, f, ts, td, ns, nd, xx, al, 1);
        EXPECT_TRUE(std::isfinite(f)) << s.name;
        EXPECT_NEAR(f, o.e, 1e-12 * std::abs(o.e)) << s.name;
    }
    lhinp::lochyb() = saved;
    lhinp::sicc() = saved_c;
}

TEST(LochybBatch, UnknownChoicesStop) {
    const auto saved = lhinp::lochyb();
    struct c {
        std::int64_t ix, ic, ical;
        const char* msg;
    };
    for (const c& k : {c{6, 0, 0, "Requested exchange functional not implemented!"},
                       c{1, 10, 0, "Requested correlation functional not implemented!"},
                       c{1, 1, 4, "Chosen gauge function is not defined!"}}) {
        auto& l = lhinp::lochyb();
        l = lhinp::type_lochyb{};
        l.iexfun = k.ix;
        l.icofun = k.ic;
        l.icalib = k.ical;
        l.dftlvl = 1;
        const std::vector<double> dens = point(1.0);
        fd1 a[1];
        const double w = 1, exw = -0.1;
        std::vector<double> v(15);
        double e = 0, t = 0, n = 0, x = 0, al = 0, ep = 0;
        const std::string msg =
            qxtest::fatal_text([&] { lochyb_r1(dens.data(), a, &exw, &w, v.data(), e, t, n, x, al, 1, 0, &ep); });
        EXPECT_NE(msg.find(k.msg), std::string::npos) << k.msg;
    }
    lhinp::lochyb() = saved;
}

// The matrix element of the grid potential written with the pair function phi_mu phi_nu and its
// derivatives, independently of how the routine groups the terms.
double naive_element(int npts, int mu, int nu, const std::vector<double>& phi, const std::vector<double>& d1,
                     const std::vector<double>& d2, const std::vector<double>& v, int lvl) {
    double s = 0;
    for (int g = 0; g < npts; ++g) {
        const double* vg = &v[15 * g];
        auto f = [&](int m) { return phi[npts * m + g]; };
        auto gr = [&](int m, int c) { return d1[3 * npts * m + 3 * g + c]; };
        constexpr int hidx[3][3] = {{0, 3, 4}, {3, 1, 5}, {4, 5, 2}};
        auto he = [&](int m, int a, int b) { return d2[6 * npts * m + 6 * g + hidx[a][b]]; };
        s += 2 * vg[0] * f(mu) * f(nu);
        if (lvl >= 2) {
            for (int c = 0; c < 3; ++c) {
                s += vg[1 + c] * (gr(mu, c) * f(nu) + f(mu) * gr(nu, c));
            }
        }
        if (lvl >= 3) {
            for (int c = 0; c < 3; ++c) {
                s += 2 * vg[4] * gr(mu, c) * gr(nu, c);
            }
        }
        if (lvl >= 4) {
            const double vm[3][3] = {{vg[5], vg[8], vg[9]}, {vg[8], vg[6], vg[10]}, {vg[9], vg[10], vg[7]}};
            for (int a = 0; a < 3; ++a) {
                for (int b = 0; b < 3; ++b) {
                    const double pair = he(mu, a, b) * f(nu) + f(mu) * he(nu, a, b) + gr(mu, a) * gr(nu, b) +
                                        gr(mu, b) * gr(nu, a);
                    s += vm[a][b] * pair + (a == b ? vg[11] * pair : 0.0);
                }
            }
        }
        if (lvl >= 5) {
            for (int j = 0; j < 3; ++j) {
                for (int i = 0; i < 3; ++i) {
                    s += vg[12 + j] * (he(mu, i, j) * gr(nu, i) + gr(mu, i) * he(nu, i, j));
                }
            }
        }
    }
    return s;
}

TEST(LochybBatch, MatrixContributionEqualsNaiveSum) {
    std::mt19937 gen(7);
    std::uniform_real_distribution<double> u(-1, 1);
    const int npts = 9, nfun = 4, nbas = 6;
    const std::vector<std::int64_t> idx{5, 2, 6, 3}; // not sorted
    std::vector<std::int64_t> ioff(nbas);
    for (int k = 1; k <= nbas; ++k) {
        ioff[k - 1] = k * (k - 1) / 2;
    }
    std::vector<double> phi(npts * nfun), d1(3 * npts * nfun), d2(6 * npts * nfun), v(15 * npts);
    for (auto* a : {&phi, &d1, &d2, &v}) {
        for (double& x : *a) {
            x = u(gen);
        }
    }
    const int nlen = nbas * (nbas + 1) / 2;
    // dfac scales the diagonal elements only, in both matrices
    for (int lvl = 1; lvl <= 5; ++lvl) {
        for (int single : {0, 1}) {
            const double dfac = single == 1 ? 1.0 : 0.5;
            std::vector<double> f(2 * nlen, 0.5);
            onf_k(nlen, npts, nfun, idx.data(), ioff.data(), phi.data(), d1.data(), d2.data(), v.data(), f.data(),
                  -1.0, single, dfac, lvl);
            std::vector<double> want(2 * nlen, 0.5);
            for (int a = 0; a < nfun; ++a) {
                for (int b = 0; b <= a; ++b) {
                    const std::int64_t i = std::max(idx[a], idx[b]), j = std::min(idx[a], idx[b]);
                    const double m = (a == b ? dfac : 1.0) * naive_element(npts, a, b, phi, d1, d2, v, lvl);
                    want[ioff[i - 1] + j - 1] += m;
                    if (single != 1) {
                        want[nlen + ioff[i - 1] + j - 1] -= m;
                    }
                }
            }
            for (int p = 0; p < 2 * nlen; ++p) {
                EXPECT_NEAR(f[p], want[p], 1e-12 * std::max(1.0, std::abs(want[p])))
                    << "level " << lvl << " single " << single << " at " << p;
            }
        }
    }
    // No functions or no points: nothing is added.
    std::vector<double> f(2 * nlen, 0.5);
    onf_k(nlen, 0, nfun, idx.data(), ioff.data(), phi.data(), d1.data(), d2.data(), v.data(), f.data(), 1.0, 0, 1.0, 5);
    onf_k(nlen, npts, 0, idx.data(), ioff.data(), phi.data(), d1.data(), d2.data(), v.data(), f.data(), 1.0, 0, 1.0, 5);
    for (double x : f) {
        EXPECT_EQ(x, 0.5);
    }
}

} // namespace

namespace {

// The energy-only kernels at their limits: a mixing function of 0 gives the semi-local exchange alone, of 1
// the exact part alone; a gradient correlation with weight 0 is its local part; a fully polarised open-shell
// point enters its sums with the floored beta density, under TPSS correlation with the ratio guard.
TEST(LochybBatch, EnergyOnlyLimitsAndFloors) {
    const auto saved = lhinp::lochyb();
    auto& l = lhinp::lochyb();
    const std::vector<double> dens = point(1.0);
    const double w = 0.7, exw = w * -0.21, ra = dens[0];
    auto closed0 = [&](double amix) {
        fd1 a[1];
        a[0].f = amix;
        double e = 0, t = 0, n = 0, x = 0, al = 0;
        lochyb_r0(dens.data(), a, &exw, &w, e, t, n, x, al, 1);
        return e;
    };
    l = lhinp::type_lochyb{};
    l.iexfun = 1;
    l.icofun = 0;
    l.icalib = 0;
    l.dftlvl = 4;
    double ex = 0;
    qx::xds_r0(1.0, ra, std::pow(4.18879020478639 * ra, -1.0 / 3.0), ex);
    EXPECT_NEAR(closed0(0.0), 2 * w * ex, 1e-15);
    l.iexfun = 3;
    l.icalib = 1;
    l.pcalib = {0.2, 0.4, 0, 0, 0};
    l.idamp = 0;
    EXPECT_NEAR(closed0(1.0), 2 * exw, 1e-15);
    // p86 and lyp without their gradient part are VWN, pbe is PW92; closed and open shell
    const std::vector<double> od = open_points()[0];
    auto energies = [&](std::int64_t icofun, double wnlcor) {
        l.iexfun = 0;
        l.icalib = 0;
        l.icofun = icofun;
        l.wnlcor = wnlcor;
        fd1 ab[2];
        ab[0].f = ab[1].f = 0.0;
        const double oexw[2] = {0, 0};
        double f = 0, ts = 0, td = 0, ns = 0, nd = 0, xx[2] = {0, 0}, al[2] = {0, 0};
        lochyb_u0(od.data(), ab, oexw, &w, f, ts, td, ns, nd, xx, al, 1);
        return std::pair{closed0(0.0), f};
    };
    for (auto [gga, lda] : {std::pair{3, 1}, std::pair{2, 1}, std::pair{4, 6}}) {
        const auto g = energies(gga, 0.0), d = energies(lda, 0.7);
        EXPECT_NEAR(g.first, d.first, 1e-15 * std::abs(d.first)) << gga;
        EXPECT_NEAR(g.second, d.second, 1e-15 * std::abs(d.second)) << gga;
        EXPECT_NE(energies(gga, 0.7).first, d.first) << gga;
    }
    // fully polarised: block 2 equals block 1, so every beta quantity is zero before its floor
    std::vector<double> full = point(0.5);
    full.insert(full.end(), full.begin(), full.end());
    for (auto [icofun, rb] : {std::pair{6, 1e-16}, std::pair{5, 1e-15 * 2 * full[0]}}) {
        l.icofun = icofun;
        l.wnlcor = 0.7;
        l.dftlvl = 3;
        fd1 ab[2];
        ab[0].f = 0.25;
        ab[1].f = 0.5;
        const double oexw[2] = {0, 0};
        double f = 0, ts = 0, td = 0, ns = 0, nd = 0, xx[2] = {0, 0}, al[2] = {0, 0};
        lochyb_u0(full.data(), ab, oexw, &w, f, ts, td, ns, nd, xx, al, 1);
        EXPECT_TRUE(std::isfinite(f)) << icofun;
        EXPECT_DOUBLE_EQ(al[0], 2 * full[0] * 0.25 * w) << icofun;
        EXPECT_DOUBLE_EQ(al[1], rb * 0.5 * w) << icofun;
        EXPECT_DOUBLE_EQ(ns, 2 * full[0] * w);
        EXPECT_DOUBLE_EQ(nd, 2 * full[0] * w);
    }
    lhinp::lochyb() = saved;
}

} // namespace

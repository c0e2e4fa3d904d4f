// VV10 nonlocal correlation: the start-up switches and checks, the point kernel against the published
// VV10 formulas (Vydrov and Van Voorhis, J. Chem. Phys. 133 (2010) 244103) and its derivatives against
// differences.
#include "dftlib/nonlocal.hpp"
#include "temp_control.hpp"
#include "utilib/quit.hpp"

#include <gtest/gtest.h>
#include <iostream>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace {

using namespace qx;
using i64 = std::int64_t;
constexpr double pi = std::numbers::pi;

// Tolerances are relative because omega0 spans many decades here: n = 1e-6 gives about 2e-3 for g
// = 0 but about 2.4e12 for g = 5, so no single absolute bound would suit both. The g = 0 entries
// leave the plasma term alone under the root.
TEST(Vv10Kernel, LocalFrequenciesFollowThePublishedForms) {
    const double c = 0.0093;
    for (double n : {1e-6, 0.01, 0.3, 4.0}) {
        for (double g : {0.0, 1e-3, 0.2, 5.0}) {
            // omega0 = sqrt(omega_g^2 + omega_p^2 / 3), omega_g^2 = C |grad n / n|^4, omega_p^2 = 4 pi n
            const double w0 = std::sqrt(c * std::pow(g / n, 4) + 4 * pi * n / 3);
            EXPECT_NEAR(omegasubnull(n, g), w0, 1e-7 * w0);
        }
        for (double b : {4.8, 5.9, 6.4}) {
            // kappa = b (3 pi / 2) (n / (9 pi))^(1/6)
            const double k = b * 1.5 * pi * std::pow(n / (9 * pi), 1.0 / 6.0);
            EXPECT_NEAR(kappa(n, b), k, 1e-7 * k);
        }
    }
    // 34.81 is 5.9 squared, so the expected value is about 0.00497. The absolute bound of 1e-17
    // leaves room for about a dozen units in the last place.
    EXPECT_NEAR(nl_beta(5.9), std::pow(3.0 / 34.81, 0.75) / 32, 1e-17);
    // b = 0 stands for 5.9
    EXPECT_EQ(nl_beta(0.0), nl_beta(5.9));
    // kappa and its derivative must replace b = 0 in the same way as nl_beta, or energy and
    // potential would belong to different b. Exact equality holds because both calls then work
    // with the same b.
    EXPECT_EQ(kappa(0.2, 0.0), kappa(0.2, 5.9));
    EXPECT_EQ(kappa_dn(0.2, 0.0), kappa_dn(0.2, 5.9));
}

// Central differences are the reference. The step scales with n, so n - h stays positive even for
// the smallest density; a relative step of 1e-6 keeps both the truncation and the rounding error
// well under the 1e-6 tolerance.
TEST(Vv10Kernel, DerivativesAgainstDifferences) {
    for (double n : {0.02, 0.3, 2.0}) {
        for (double g : {0.05, 0.4, 3.0}) {
            SCOPED_TRACE(testing::Message() << n << " " << g);
            const double h = 1e-6 * n;
            const double dk = (kappa(n + h, 4.8) - kappa(n - h, 4.8)) / (2 * h);
            EXPECT_NEAR(kappa_dn(n, 4.8), dk, 1e-6 * std::abs(dk));
            const double dw = (omegasubnull(n + h, g) - omegasubnull(n - h, g)) / (2 * h);
            // The gradient term of omega0 falls with n while the plasma term rises, so the
            // derivative can pass near zero. The absolute 1e-9 keeps the bound usable there.
            EXPECT_NEAR(omegasubnull_dn(n, g), dw, 1e-6 * std::abs(dw) + 1e-9);
            // the gradient factor is four times d omega0 / d gamma, gamma = |grad n|^2
            const double gam = g * g, hg = 1e-3 * gam;
            // The difference is taken in gamma, but omegasubnull expects |grad n|, hence the
            // square roots of the shifted gammas.
            const double dwg =
                (omegasubnull(n, std::sqrt(gam + hg)) - omegasubnull(n, std::sqrt(gam - hg))) / (2 * hg);
            // Mind the arguments: omegasubnull_dgz takes gamma itself, whereas omegasubnull and
            // omegasubnull_dn take |grad n|.
            EXPECT_NEAR(omegasubnull_dgz(n, gam), 4 * dwg, 1e-6 * std::abs(4 * dwg) + 1e-9);
        }
    }
}

TEST(Vv10Kernel, DensityConventions) {
    // zero density: floored at 2e-14 and 4e-35
    EXPECT_EQ(nl_density(0.0, 1), 2.0e-14);
    EXPECT_EQ(nl_gamma(0, 0, 0, 1), 4.0e-35);
    // The two floors work together: sqrt(4e-35) / 2e-14 is about 3e-4, so the ratio |grad n| / n
    // stays small at an empty point instead of becoming 0 / 0.
    EXPECT_TRUE(std::isfinite(omegasubnull(nl_density(0, 1), std::sqrt(nl_gamma(0, 0, 0, 1)))));
    EXPECT_TRUE(std::isfinite(kappa(nl_density(0, 1), 4.8)));
    // flag 1: (rho, g) gives n = rho / 2, |grad n| = |g|; any other flag n = 2 rho, |grad n| = 4 |g|
    EXPECT_DOUBLE_EQ(nl_density(0.8, 1), 0.4);
    // nl_gamma returns the square: the vector (0.3, 0.4, 0) has length 0.5, giving 0.25 for flag 1
    // and 4.0 for flag 2, hence the roots 0.5 and 2.0.
    EXPECT_DOUBLE_EQ(std::sqrt(nl_gamma(0.3, 0.4, 0.0, 1)), 0.5);
    EXPECT_DOUBLE_EQ(nl_density(0.8, 0), 1.6);
    EXPECT_DOUBLE_EQ(std::sqrt(nl_gamma(0.3, 0.4, 0.0, 2)), 2.0);
}

// Five points of a made-up grid: positions, weights and density records (rho, gx, gy, gz).
struct toy_grid {
    std::vector<double> pts = {0, 0, 0, 0.5, 0, 0, 0, 0.7, 0.2, 1.5, -1, 0.3, 3, 3, 3};
    std::vector<double> wts = {0.1, 0.2, 0.15, 0.3, 0.5};
    // The last record has a density of 1e-4, so the sums also cover a nearly empty point.
    std::vector<double> dens = {0.9,  0.1, 0,    0,    0.5,  -0.2, 0.1,  0,    0.3, 0,
                                0.05, 0.2, 0.05, 0.01, 0.01, 0.02, 1e-4, 1e-5, 0,   0};
    std::vector<double> rec = std::vector<double>(20), om = std::vector<double>(5),
                        ka = std::vector<double>(5);
    // Fills rec, om and ka from dens with flag 1 and b = 4.8. The loops and phi must use the same
    // flag and b, or the comparison would mix conventions. The counter k moves from 0 to 5, one
    // step per point.
    toy_grid() {
        i64 k = 0;
        comegakappa(k, dens.data(), 5, 1, 4.8, rec.data(), om.data(), ka.data());
        EXPECT_EQ(k, 5);
    }
    // Phi of the published kernel from the densities directly
    double phi(std::size_t i, std::size_t j) const {
        // phi works from dens and not from om and ka, so an error in comegakappa shows up as a
        // mismatch instead of cancelling out. For i = j the distance is zero, g reduces to kappa,
        // and Phi becomes -0.75 / kappa^3, which is finite.
        double r2 = 0;
        for (int c = 0; c < 3; ++c)
            r2 += std::pow(pts[3 * i + c] - pts[3 * j + c], 2);
        auto g = [&](std::size_t p) {
            const double n = nl_density(dens[4 * p], 1);
            const double gn = std::sqrt(nl_gamma(dens[4 * p + 1], dens[4 * p + 2], dens[4 * p + 3], 1));
            const double w0 = std::sqrt(0.0093 * std::pow(gn / n, 4) + 4 * pi * n / 3);
            const double k = 4.8 * 1.5 * pi * std::pow(n / (9 * pi), 1.0 / 6.0);
            return w0 * r2 + k;
        };
        const double gi = g(i), gj = g(j);
        return -1.5 / (gi * gj * (gi + gj));
    }
};

TEST(Vv10Kernel, InnerLoopsSumThePairKernel) {
    toy_grid t;
    EXPECT_EQ(t.rec, t.dens); // records copied unchanged
    for (std::size_t i = 0; i < 5; ++i) {
        // The reference is the sum over j of n_j w_j Phi_ij, with n_j the converted density and
        // not the raw record.
        double expect = 0;
        for (std::size_t j = 0; j < 5; ++j)
            expect += nl_density(t.dens[4 * j], 1) * t.wts[j] * t.phi(i, j); // the pair i = j included
        double a1 = 0, a2 = 0, u = 0, wk = 0, wo = 0;
        i64 off = 0, off1 = 0;
        cdftnl_r0(static_cast<i64>(i), off, t.rec.data(), t.om.data(), t.ka.data(), &t.pts[3 * i],
                  t.pts.data(), t.wts.data(), 5, 1, a1, a2);
        // This loop gets its own offset: the first call has already moved off on by the batch
        // length of 5.
        cdftnl_r1(static_cast<i64>(i), off1, t.rec.data(), t.om.data(), t.ka.data(), &t.pts[3 * i],
                  t.pts.data(), t.wts.data(), 5, 1, u, wk, wo);
        EXPECT_EQ(off, 5);
        EXPECT_EQ(off1, 5);
        EXPECT_NEAR(a1, expect, 1e-6 * std::abs(expect));
        EXPECT_EQ(a1, a2);
        // The energy-only loop and the loop with derivatives must agree to rounding, a far tighter
        // bound than the 1e-6 against the formula.
        EXPECT_NEAR(u, a1, 1e-13 * std::abs(a1));

        // W_kappa and W_omega are the derivatives of U with respect to kappa_i and omega0_i, with the
        // neighbours held fixed: point i is given a slot of its own behind the batch
        auto u_at = [&](double dkappa, double domega) {
            std::vector<double> rec = t.rec, om = t.om, ka = t.ka;
            // The source range lies in t.rec and not in the copy, since inserting a vector's own
            // elements into itself is not allowed.
            rec.insert(rec.end(), &t.rec[4 * i], &t.rec[4 * i] + 4);
            om.push_back(t.om[i] + domega);
            ka.push_back(t.ka[i] + dkappa);
            double uu = 0, x = 0, y = 0;
            i64 o = 0;
            // Outer index 5 selects the added slot, while the batch length of 5 keeps the sum on
            // the original points. Shifting slot i in place would also change the neighbour side
            // of the pair i = j and count its derivative twice.
            cdftnl_r1(5, o, rec.data(), om.data(), ka.data(), &t.pts[3 * i], t.pts.data(), t.wts.data(), 5, 1,
                      uu, x, y);
            return uu;
        };
        // With no shift the extra slot must reproduce u bit for bit, which shows that moving point
        // i there changes nothing else.
        EXPECT_EQ(u_at(0, 0), u);
        const double hk = 1e-5 * t.ka[i], ho = 1e-5 * t.om[i];
        const double dk = (u_at(hk, 0) - u_at(-hk, 0)) / (2 * hk),
                     dw = (u_at(0, ho) - u_at(0, -ho)) / (2 * ho);
        EXPECT_NEAR(wk, dk, 1e-6 * std::abs(dk));
        // omega0 enters g multiplied by R^2, so the pair i = j adds nothing to W_omega; the
        // absolute term covers small values.
        EXPECT_NEAR(wo, dw, 1e-6 * std::abs(dw) + 1e-12);
    }
}

TEST(Vv10Kernel, EnergyLoopSkipsVanishingDenominators) {
    // kappa of both points so small that D = 2 kappa^3 falls below 1e-15: the pair is skipped
    const double rec[4] = {1.0, 0, 0, 0}, om[1] = {1.0}, ka[1] = {1e-6}, pos[3] = {0, 0, 0}, w[1] = {1.0};
    double a1 = 0, a2 = 0;
    i64 off = 0;
    cdftnl_r0(0, off, rec, om, ka, pos, pos, w, 1, 0, a1, a2);
    EXPECT_EQ(a1, 0.0);
    const double ka2[1] = {1e-4}; // D = 2e-12: counted
    // Assigning inside the argument resets the offset and still passes off itself. a1 is 0 from
    // the skipped call. Flag 0 doubles the density to n = 2, so the expected sum is 2 * (-1.5 /
    // 2e-12) = -1.5e12.
    cdftnl_r0(0, off = 0, rec, om, ka2, pos, pos, w, 1, 0, a1, a2);
    EXPECT_NEAR(a1, 2.0 * (-1.5 / 2e-12), 1e-6 * 1.5e12);
}

TEST(UseNl, Cases) {
    const std::string block_head = " -----------------------------------\n -------------------------\n"
                                   " You are using the DFT-NL method please cite \n"
                                   " O. A. Vydrov, T. Van Voorhis, J. Chem. Phys. 133 (2010) 244103\n"
                                   " W. Hujo, S. Grimme, J. Chem. Theory Comput. 7 (2011) 3866\n";
    const std::string block_tail = " -----------------------------------\n -------------------------\n";
    // Besides single switches, the table covers combinations: $doscnl switches donl on despite
    // "$donl off", $disp4 is accepted beside $donl, and $disp or $disp3 stops the run.
    const struct {
        std::vector<const char*> groups;
        const char* group;
        // The case with runkind 0 prints its switches but no citation block, and leaves donl false
        // and nlb untouched although $doscnl is given.
        i64 nfun, runkind;
        std::string printed;        // the whole output, or the stop's first lines
        // A null pointer means that usenl must return normally. For a stop, the flags and b are
        // not compared.
        const char* stop = nullptr; // the quit message
        bool donl = false, doscnl = false, atijnl = false;
        double b = -1.0; // nlb afterwards
    } cases[] = {
        {{}, "cs  ", 9, 1, "", nullptr, false, false, false, -1.0},
        {{"$donl"},
         "c1  ",
         9,
         1,
         " using non-scf NL method\n" + block_head + " Functional parameter b  4.80    9\n" + block_tail,
         nullptr,
         true,
         false,
         false,
         4.8},
        {{"$donl off", "$doscnl"},
         "c1  ",
         6,
         1,
         block_head + " Functional parameter b  6.40    6\n" + block_tail,
         nullptr,
         true,
         true,
         false,
         6.4},
        {{"$doscnl", "$atijnl"},
         "c1  ",
         2,
         0,
         " using atom pair analysis\n using self-consistent NL method\n",
         nullptr,
         false,
         true,
         true,
         -1.0},
        {{"$donl", "$disp4"},
         "c1  ",
         10,
         1,
         " using non-scf NL method\n" + block_head + " Functional parameter b  6.90   10\n" + block_tail,
         nullptr,
         true,
         false,
         false,
         6.9},
        {{"$donl"},
         "cs  ",
         9,
         1,
         " using non-scf NL method\n ERROR: Use DFT-NL in C1 symmetry only and not cs  \n",
         "ERROR: DFT-NL only implemented in C1 symmetry"},
        {{"$donl", "$disp"},
         "c1  ",
         9,
         1,
         " using non-scf NL method\n ERROR: Dont use DFT-NL with DFT-D\n"
         "        Just either $disp/$disp3 or $nl/$scnl\n",
         "ERROR: do not use DFT-D in combination with DFT-NL"},
        {{"$donl", "$disp3 bj"},
         "c1  ",
         9,
         1,
         " using non-scf NL method\n ERROR: Dont use DFT-NL with DFT-D\n"
         "        Just either $disp/$disp3 or $nl/$scnl\n",
         "ERROR: do not use DFT-D in combination with DFT-NL"},
        {{"$donl"},
         "c1  ",
         7,
         1,
         " using non-scf NL method\n" + block_head + "Invalid value of nfun (  7) in <setnl>!\n",
         " abnormal termination"},
    };
    for (const auto& c : cases) {
        std::string text;
        // A fresh keyword set for each case keeps switches of the previous one from leaking in.
        vcontrol kw;
        virtualcontrol::init_vcontrol(kw);
        for (const char* g : c.groups) {
            // Each group goes two ways, into the text of the control file and into kw, so that
            // both sources describe the same input.
            text += std::string(g) + "\n";
            bool found = false;
            virtualcontrol::read_vcontrol(kw, g, found);
        }
        SCOPED_TRACE(text);
        const qx::test::temp_control ctl(text);
        // A reference into ctl, which therefore has to live until usenl has returned.
        const std::string& control = ctl.file;
        dftpar p;
        p.nfun = c.nfun;
        // -1.0 is no value of the b table, so finding it afterwards proves that usenl chose no b.
        p.nlb = -1.0;
        testing::internal::CaptureStdout();
        if (c.stop != nullptr) {
            EXPECT_THROW(usenl(p, c.runkind, control, c.group, kw, mpiparam{}, std::cout), fatal);
            const std::string out = testing::internal::GetCapturedStdout();
            // the stop's lines, then the module stack and the message
            EXPECT_EQ(out.substr(0, c.printed.size()), c.printed);
            EXPECT_NE(out.find(c.stop), std::string::npos) << out;
            // The throw leaves usenl midway, so the module trace is reset before the next case.
            modtrace("reset");
            continue;
        }
        usenl(p, c.runkind, control, c.group, kw, mpiparam{}, std::cout);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
        EXPECT_EQ(p.donl, c.donl);
        EXPECT_EQ(p.doscnl, c.doscnl);
        EXPECT_EQ(p.atijnl, c.atijnl);
        EXPECT_EQ(p.nlb, c.b);
    }
}

TEST(SetNl, TableOfB) {
    // There is no entry for 7, which the loop of failing numbers below picks up.
    const std::pair<i64, double> table[] = {{1, 5.9}, {2, 4.0}, {3, 3.7},  {4, 5.9},  {5, 5.0}, {6, 6.4},
                                            {8, 4.7}, {9, 4.8}, {10, 6.9}, {11, 5.5}, {12, 5.2}};
    for (const auto& [nfun, b] : table) {
        double got = 0;
        setnl(nfun, got, std::cout);
        EXPECT_EQ(got, b) << nfun;
    }
    for (i64 nfun : {0, 7, 13, 600}) {
        // Starting from 1 makes the final 0 meaningful: setnl must have written to its argument
        // before it stopped.
        double got = 1;
        testing::internal::CaptureStdout();
        EXPECT_THROW(setnl(nfun, got, std::cout), fatal);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(got, 0.0);
    }
}

} // namespace

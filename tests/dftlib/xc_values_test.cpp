// Published reference values of the kernels and the calling convention (accumulation, weights, output order,
// untouched slots, the B97 set-and-guard behaviour). The reference numbers are the functional's values
// stated with its definition; libxc 5.2.3 gives the same where it has the functional.
#include "xc_families.hpp"

#include <gtest/gtest.h>

#include <limits>

using namespace qx::xctest;

namespace {
// Kernels differ in the length variable they expect: the exchange kernels and clyp take rs itself,
// the VWN, cpwlda and PBE correlation kernels its square root from x1, and cp86 both. All are
// plain doubles, so passing the wrong one still compiles and shows up just as a wrong number.
double rs1(double r) {
    return rs_of(r);
}
double x1(double r) {
    return std::sqrt(rs_of(r));
}
} // namespace

// Results are gathered as rows first and compared in one loop at the end, so a wrong value early
// on does not hide the later ones. The accumulating kernels add to their outputs, which is why the
// variables are set back to zero before a further call; without that a row would hold the sum of
// two kernels.
TEST(XcKernelValues, ReferenceTable) {
    struct row {
        const char* what;
        double got, want, tol;
    };
    std::vector<row> rows;
    // The tolerance is relative to the wanted value. A row that leaves it out asks for twelve
    // digits, which suits references written with full double precision.
    auto add = [&](const char* what, double got, double want, double tol = 1e-12) {
        rows.push_back({what, got, want, tol});
    };
    {
        const double r = 0.7;
        double v = 0, e = 0;
        qx::xds_r1(1.0, r, rs1(r), v, e);
        // The argument is the density of one spin channel, so the prefactor is 2^(1/3) times the
        // closed-shell 0.73856. The potential is the derivative of the energy: 4/3 * 0.93053 =
        // 1.24070, with the power lowered from 4/3 to 1/3.
        add("xds_r1 E", e, -0.9305257363491 * std::pow(r, 4.0 / 3.0), 1e-12);
        add("xds_r1 v", v, -1.2407009817988 * std::cbrt(r), 1e-12);
        double ec = 0;
        qx::xds_r0(1.0, r / 2, rs1(r / 2), ec);
        // Two channels of r/2 must give the closed-shell formula: 2 * 0.93053 * (r/2)^(4/3) =
        // 0.73856 * r^(4/3).
        add("xds closed", 2 * ec, -0.7385587663820224 * std::pow(r, 4.0 / 3.0), 1e-14);
    }
    {
        double v = 0, e = 0;
        qx::cvwn_r1(1.0, 0.4, x1(0.4), v, e);
        add("cvwn_r1 v", v, -0.07210438634, 2e-10);
        add("cvwn_r1 E", e, -0.02563908031, 2e-10);
        v = e = 0;
        qx::gauvwn_r1(1.0, 0.4, x1(0.4), v, e);
        add("gauvwn_r1 v", v, -0.09239642032, 2e-10);
        add("gauvwn_r1 E", e, -0.03349488695, 2e-10);
        double a = 0, b = 0, c = 0, d = 0;
        v = e = 0;
        qx::cvwn_r2(1.0, 0.4, x1(0.4), a, b, v, e);
        add("cvwn_r2 aa", a, 0.08453829808, 2e-10);
        // The tolerances follow the number of digits in the literals. Half a unit in the last
        // place is 5e-11 here, or 4e-10 of 0.1265, so 2e-10 would be too tight; for the aa value
        // above it is 5e-12 of 0.0845, about 6e-11, and 2e-10 is enough.
        add("cvwn_r2 ab", b, -0.1265339134, 2e-9);
        a = b = v = e = 0;
        qx::cpwlda_r1(1.0, 0.4, x1(0.4), v, e);
        add("cpwlda_r1 v", v, -0.07169517392, 2e-10);
        add("cpwlda_r1 E", e, -0.02551830235, 2e-10);
        v = e = 0;
        qx::cpwlda_r2(1.0, 0.4, x1(0.4), a, b, v, e);
        add("cpwlda_r2 aa", a, 0.08604608304, 2e-10);
        add("cpwlda_r2 ab", b, -0.1275774130, 2e-9);
        // zeta is the spin difference over the total: densities 0.20 and 0.05 give 0.25 and 0.15 /
        // 0.25 = 0.6. Spin a is the majority, and its correlation potential is the shallower of
        // the two in the rows below.
        const double rho = 0.25, z = 0.15 / 0.25;
        a = b = e = 0;
        qx::cvwn_u1(1.0, rho, x1(rho), z, a, b, e);
        add("cvwn_u1 a", a, -0.04830663395, 2e-10);
        add("cvwn_u1 b", b, -0.1046088474, 2e-9);
        add("cvwn_u1 E", e, -0.01317479405, 2e-9);
        a = b = e = 0;
        qx::gauvwn_u1(1.0, rho, x1(rho), z, a, b, e);
        add("gauvwn_u1 a", a, -0.06590585187, 2e-10);
        add("gauvwn_u1 b", b, -0.1271791943, 2e-9);
        add("gauvwn_u1 E", e, -0.01772136515, 2e-9);
        a = b = e = 0;
        qx::cpwlda_u1(1.0, rho, x1(rho), z, a, b, e);
        add("cpwlda_u1 a", a, -0.04785164953, 2e-10);
        add("cpwlda_u1 b", b, -0.1043855180, 2e-9);
        add("cpwlda_u1 E", e, -0.01309051391, 2e-9);
        // one spin channel (as the self-interaction-corrected form asks for it): at zeta = 1 the
        // ferromagnetic fit alone, and orders 0 and 1 finite at zeta = +-1, the two channels exchanged
        const double r1 = 0.3, xr = x1(r1);
        // Energy per particle in the Perdew-Wang form, written in xr = sqrt(rs), so xr * xr stands
        // for rs and the fourth power for rs squared. The kernels return energy per volume, hence
        // the factor r1 where this value is used.
        const double ferro = -2.0 * 0.01554535 * (1.0 + 0.20548 * xr * xr) *
                             std::log(1.0 + 1.0 / (2.0 * 0.01554535 *
                                                   (14.1189 * xr + 6.1977 * xr * xr + 3.3662 * xr * xr * xr +
                                                    0.62517 * xr * xr * xr * xr)));
        e = 0;
        qx::cpwlda_u0(1.0, r1, xr, 1.0, e);
        add("cpwlda_u0 zeta=1", e, r1 * ferro, 1e-14);
        double up_a = 0, up_b = 0, up_e = 0, down_a = 0, down_b = 0, down_e = 0;
        qx::cpwlda_u1(1.0, r1, xr, 1.0, up_a, up_b, up_e);
        qx::cpwlda_u1(1.0, r1, xr, -1.0, down_a, down_b, down_e);
        add("cpwlda_u1 zeta=1 E", up_e, r1 * ferro, 1e-14);
        // Swapping the spins flips the sign of zeta, so a at +1 must equal b at -1. Both sides
        // come from the kernel, so these two rows test symmetry and not the value itself. A NaN on
        // either side still fails, because the final comparison is false for NaN.
        add("cpwlda_u1 zeta=+-1 a", up_a, down_b, 1e-14);
        add("cpwlda_u1 zeta=+-1 b", up_b, down_a, 1e-14);
        (void)c;
        (void)d;
    }
    {
        // fully polarised gas: both VWN variants reduce to their ferromagnetic fit, the closed form of the
        // fit function evaluated here from its four parameters
        auto fit = [](double a, double b, double c, double x0, double x) {
            // The square root needs 4c > b * b. The first parameter set gives 72.23 - 49.85 =
            // 22.38, the second just 406.31 - 404.94 = 1.37, so the second set is sensitive to
            // small changes in b or c.
            const double xx = x * x + b * x + c, x0x = x0 * x0 + b * x0 + c, q = std::sqrt(4.0 * c - b * b);
            const double at = std::atan(q / (2.0 * x + b));
            return a * (std::log(x * x / xx) + 2.0 * b / q * at -
                        b * x0 / x0x * (std::log((x - x0) * (x - x0) / xx) + 2.0 * (b + 2.0 * x0) / q * at));
        };
        const double r1 = 0.3, xr = x1(r1);
        double e5 = 0, e3 = 0, a5 = 0, b5 = 0, m5 = 0, a5m = 0, b5m = 0, m5m = 0;
        qx::cvwn_u0(1.0, r1, xr, 1.0, e5);
        qx::gauvwn_u0(1.0, r1, xr, 1.0, e3);
        // The two variants share the amplitude 0.01554535 and differ in b, c and x0. The fit is
        // per particle, so it is multiplied by the density.
        add("cvwn_u0 zeta=1", e5, r1 * fit(0.01554535, 7.06042, 18.0578, -0.325, xr), 1e-14);
        add("gauvwn_u0 zeta=1", e3, r1 * fit(0.01554535, 20.1231, 101.578, -0.743294, xr), 1e-14);
        qx::cvwn_u1(1.0, r1, xr, 1.0, a5, b5, m5);
        qx::cvwn_u1(1.0, r1, xr, -1.0, a5m, b5m, m5m);
        // The energy from the first-derivative kernel is held against the energy-only kernel, so
        // the two code paths cannot drift apart by more than a few rounding errors.
        add("cvwn_u1 zeta=1 E", m5, e5, 1e-15);
        add("cvwn_u1 zeta=+-1 a", a5, b5m, 1e-14);
        add("cvwn_u1 zeta=+-1 b", b5, a5m, 1e-14);
    }
    {
        // Both numbers belong to a channel density of 0.3 with squared gradient 0.05: s =
        // sqrt(0.05) / (2 * (3 pi^2)^(1/3) * 0.3^(4/3)) = 0.17995. It is formed from the channel
        // density without spin scaling, which matters for the enhancement factor rows further
        // down.
        const double rs = 0.9266805448152129, s = 0.17995047616616325;
        double v = 0, g = 0, e = 0;
        qx::xpbe_r1(1.0, 0.3, rs, s, v, g, e);
        add("xpbe v", v, -0.8269084211322758);
        add("xpbe g", g, -0.016551825549792343);
        add("xpbe E", e, -0.1877095773097413);
        v = g = e = 0;
        qx::xbecke_r1(1.0, 0.3, rs, s, v, g, e);
        add("xbecke v", v, -0.8262511674339406);
        add("xbecke g", g, -0.019891165746220484);
        add("xbecke E", e, -0.1878956292472587);
        v = g = e = 0;
        qx::xpbesol_r1(1.0, 1.245, 0.2195149727645171, 0.3, rs, s, v, g, e);
        add("xpbesol revpbe v", v, -0.8268867413529787);
        add("xpbesol revpbe g", g, -0.016616964381700784);
        add("xpbesol revpbe E", e, -0.18771121324259027);
        v = g = e = 0;
        qx::xpbesol_r1(1.0, 1.0245, 0.12345679, 0.3, rs, s, v, g, e);
        add("xpbesol 3c v", v, -0.8284897374076543);
        add("xpbesol 3c g", g, -0.009366740128027951);
        add("xpbesol 3c E", e, -0.187346864929525);
        v = g = e = 0;
        // g is the derivative by the squared gradient, and it has a finite limit at zero gradient.
        // A kernel that got it by dividing by s would give 0/0 here; the expected value is the
        // leading Becke coefficient times rho^(-4/3).
        qx::xbecke_r1(1.0, 0.3, rs, 0.0, v, g, e);
        add("xbecke s=0 g", g, -0.0042 * std::pow(0.3, -4.0 / 3.0));
        v = g = e = 0;
        qx::xpbe_r1(1.0, 0.3, rs, 0.0, v, g, e);
        add("xpbe s=0 g", g, -0.01400985071173938 * rs / (2.585664 * 0.3));
        v = g = e = 0;
        qx::xhsepbe(1.0, 0.11, 0.3, rs, s, std::sqrt(0.05), v, g, e);
        add("xhsepbe v", v, -0.7666718607414881);
        add("xhsepbe g", g, -0.015245133249000231);
        add("xhsepbe E", e, -0.16968359185760443);
        v = g = e = 0;
        // The weight scales all three outputs, sign included: -0.25 * -0.76667 = 0.19167 for v.
        qx::xhsepbe(-0.25, 0.11, 0.3, rs, s, std::sqrt(0.05), v, g, e);
        add("xhsepbe w v", v, 0.19166796518537202);
        add("xhsepbe w g", g, 0.003811283312250058);
        add("xhsepbe w E", e, 0.04242089796440111);
        // the enhancement factor F at a chosen s and nu = omega / kF, read back from E = -(3/(4 pi)) rhos kF
        // F
        for (auto [sv, nu, want] : {std::array<double, 3>{1e-6, 1.0, 0.09758774372830921},
                                    {1e-6, 10.0, 0.0011094523133632316},
                                    {1e-6, 0.0, 0.9999999999643248},
                                    {0.142826787584173, 0.0, 1.0044524394214027},
                                    {0.5, 0.0, 1.0513822875295047},
                                    {3.0, 0.0, 1.571478553943171}}) {
            // t is 2^(-1/3) and turns channel quantities into those of a closed-shell gas of
            // density 2 * 0.3. Here rs is 0.92668, so kf = 1.91916 / (0.79370 * 0.92668) = 2.609.
            // The kernel takes the unscaled s, hence sv / t in the call: 0.142827 / 0.79370 =
            // 0.17995, the value used above.
            const double t = 0.7937005259841, rsc = rs1(0.3), kf = 1.91915829267751 / (t * rsc);
            const double omega = nu * kf;
            v = g = e = 0;
            qx::xhsepbe(1.0, omega, 0.3, rsc, sv / t, 0.1, v, g, e);
            add("xhsepbe F", -e / (0.75 * 0.318309886183791 * 0.3 * kf), want, 1e-11);
        }
        // gs is the squared gradient, so the kernel gets its root as the last input while s_of
        // takes it as it is. The two points cover a thin and a dense region.
        for (auto [r, gs, want] : {std::array<double, 3>{0.01, 0.001, -0.002188030435736084},
                                   std::array<double, 3>{1.5, 2.0, -1.510335084331869}}) {
            v = g = e = 0;
            qx::xhsepbe(1.0, 0.11, r, rs1(r), s_of(r, gs), std::sqrt(gs), v, g, e);
            add("xhsepbe E table", e, want, 1e-11);
        }
    }
    {
        const double rho = 1.0, rs = 0.6203504908994001, x = 0.7876233178997433;
        double e = 0;
        qx::cpbe_r0(1.0, rho, x, 1.0, e);
        add("cpbe_r0", e, -0.06723067754519);
        e = 0;
        qx::cpbe_r0(1.0, rho, x, 0.0, e);
        add("cpbe_r0 g=0", e, -0.07120005886619);
        std::array<double, 6> u{};
        call_out(qx::cpbe_u1, u, 1.0, 1.0, x, 0.4, 0.7);
        // Order: derivatives by rho_a, rho_b, g_aa, g_ab, g_bb, then the energy. This energy
        // depends on the gradient just through g_aa + 2 g_ab + g_bb, so the g_ab entry is twice
        // its neighbours: 2 * 0.0037805 = 0.0075610.
        const double pbeu[6] = {-0.06692500407287041, -0.10588127098265226,  0.0037804969556180876,
                                0.007560993911236175, 0.0037804969556180876, -0.06457760776486683};
        for (int i = 0; i < 6; ++i) {
            add("cpbe_u1", u[i], pbeu[i]);
        }
        // The second argument is the gradient coefficient of the functional. With 0.066724... the
        // result is that of cpbe_r0 above, and with 0.0 the gradient term drops out and the
        // zero-gradient energy remains.
        for (auto [b, want] : {std::array<double, 2>{0.03, -0.06935212484277553},
                               {0.046, -0.06840987578360941},
                               {0.06672455060314922, -0.0672306775451939},
                               {0.0, -0.07120005886619188}}) {
            e = 0;
            qx::cpbesol_r0(1.0, b, rho, x, 1.0, e);
            add("cpbesol_r0", e, want);
        }
        std::array<double, 4> r1{};
        r1.fill(0.0);
        call_out(qx::cpbesol_r1, r1, 1.0, 0.03, rho, x, 1.0);
        // The closed-shell order is potential, g_aa, g_ab, energy, again with g_ab twice g_aa. The
        // last number repeats the energy-only result for coefficient 0.03.
        const double sol1[4] = {-0.08179473549818328, 0.0017939192955753872, 0.0035878385911507745,
                                -0.06935212484277552};
        for (int i = 0; i < 4; ++i) {
            add("cpbesol_r1", r1[i], sol1[i]);
        }
        u.fill(0.0);
        call_out(qx::cpbesol_u1, u, 1.0, 0.03, 1.0, x, 0.4, 0.7);
        const double solu[6] = {-0.0650656547748046, -0.10435762574625422, 0.001788914673584105,
                                0.00357782934716821, 0.001788914673584105, -0.06607171395255192};
        for (int i = 0; i < 6; ++i) {
            add("cpbesol_u1", u[i], solu[i]);
        }
        e = 0;
        qx::clyp_r0(1.0, rho, rs, 1.0, e);
        add("clyp_r0", e, -0.04684041454559);
        e = 0;
        qx::clyp_r0(1.0, rho, rs, 0.0, e);
        add("clyp_r0 g=0", e, -0.04718200500206);
        u.fill(0.0);
        // clyp takes the three gradient products separately, in the order aa, ab, bb. They add up
        // to 0.3 + 2 * 0.1 + 0.2 = 0.7, the squared gradient whose root the cp86 calls use. The
        // three derivatives are independent, so the factor of two between g_ab and g_aa does not
        // hold here.
        call_out(qx::clyp_u1, u, 1.0, 1.0, rs, 0.4, 0.3, 0.1, 0.2);
        const double lypu[6] = {-0.0327758689195, -0.0839405119972, -0.00025698618878,
                                0.00119644809368, 0.00160285255289, -0.0424634196847};
        for (int i = 0; i < 6; ++i) {
            add("clyp_u1", u[i], lypu[i], 2e-10);
        }
        e = 0;
        qx::cp86_r0(1.0, rho, rs, x, 1.0, e);
        add("cp86_r0", e, 0.003499501301352324);
        r1.fill(0.0);
        call_out(qx::cp86_r1, r1, 1.0, rho, rs, x, 1.0);
        const double p86r[4] = {-0.003855768717864498, 0.0031639710348956994, 0.0063279420697914006,
                                0.003499501301352324};
        for (int i = 0; i < 4; ++i) {
            add("cp86_r1", r1[i], p86r[i]);
        }
        e = 0;
        qx::cp86_u0(1.0, rho, rs, x, 0.4, std::sqrt(0.7), e);
        add("cp86_u0", e, 0.0024216180976604045);
        u.fill(0.0);
        call_out(qx::cp86_u1, u, 1.0, rho, rs, x, 0.4, std::sqrt(0.7));
        const double p86u[6] = {-0.003057267266751526, -0.002056842082578317, 0.0031819421641136013,
                                0.006363884328227204,  0.0031819421641136013, 0.002421618097660404};
        for (int i = 0; i < 6; ++i) {
            add("cp86_u1", u[i], p86u[i]);
        }
        r1.fill(0.0);
        // cp86 takes the gradient norm but returns derivatives by its square. That conversion
        // divides by the norm, so zero gradient is a limit of its own, and the result must be
        // finite and not zero.
        call_out(qx::cp86_r1, r1, 1.0, rho, rs, x, 0.0);
        add("cp86 g=0 dgaa", r1[1], 0.004239220367207623);
        for (auto [g, want] : {std::array<double, 2>{1.0, 0.003499501301352324},
                               {100.0, 0.06229994394538406},
                               {1e4, 1.9920609465819893e-7}}) {
            e = 0;
            // g is the square, so the rows stand for norms 1, 10 and 100. The energy first grows
            // with the gradient and is then cut off by the exponential damping, which is why the
            // last value falls to 2e-7.
            qx::cp86_r0(1.0, rho, rs, x, std::sqrt(g), e);
            add("cp86 damping", e, want);
        }
        e = 0;
        qx::cp86_u0(1.0, rho, rs, x, 1.0, 1.0, e);
        add("cp86_u0 zeta=1", e, 0.0027775560235653815);
    }
    {
        // The B97 derivatives below are stated to eleven digits from a correlation derivative that is itself
        // good to about 1e-9 (single-precision parameters); ours is the exact derivative of the same energy.
        using b97_fn =
            void (*)(const double&, const double&, const double&, double&, const double&, double&,
                     const double&, double&, double&, double&, double&, double&, double&, double&, double&);
        // E, Ex, Ec, then the derivatives by rho_a, rho_b, g_aa, g_bb
        const struct {
            b97_fn fn;
            double want[7];
        } sets[] = {{qx::b97,
                     {-0.258210328683362, -0.248905325135422, -0.00930500354794035, -0.92826969226,
                      -0.63257023792, 0.029462002098, -0.085079052508}},
                    {qx::b97_3c,
                     {-0.259179944972002, -0.24673457948928, -0.0124453654827221, -0.93078381994,
                      -0.63952639160, 0.029215847022, -0.069190187394}}};
        const double tols[7] = {1e-12, 1e-12, 1e-11, 2e-9, 2e-9, 2e-10, 2e-10};
        for (const auto& st : sets) {
            // The outputs are left uninitialised on purpose of the call: the B97 routines assign
            // them, unlike the accumulating kernels. rb and gbb are named variables because the
            // signature takes them by non-const reference, which a literal cannot bind to.
            double rb = 0.1, gbb = 0.02, o[8];
            st.fn(1.0, 1.0, 0.3, rb, 0.05, gbb, 0.0, o[0], o[1], o[2], o[3], o[4], o[5], o[6], o[7]);
            // Reorders the outputs from energy, four derivatives, g_ab, exchange, correlation into
            // the order of the table. The first three columns are linked: -0.248905 - 0.009305 =
            // -0.258210.
            const double got[7] = {o[0], o[6], o[7], o[1], o[2], o[3], o[4]};
            for (int i = 0; i < 7; ++i) {
                add("b97 set", got[i], st.want[i], tols[i]);
            }
            add("b97 gab", o[5], 0.0);
        }
        const double css[3] = {0.543788, -1.44442, 1.637436};
        double g = 0, dr = 0, dg = 0;
        // The value is a polynomial in u = 0.2 * s2 / (1 + 0.2 * s2) with s2 = 0.05 / 0.3^(8/3) =
        // 1.2397, so u = 0.1987 and 0.5438 - 0.2870 + 0.0646 = 0.3214. The first argument is the
        // highest power.
        qx::gaaneu(2, 0.3, 0.05, 0.2, css, g, dr, dg);
        add("gaaneu", g, 0.3214477720177993);
        // With highest power 0 just the constant is left and both derivatives vanish. The
        // variables still hold the previous results, so this also shows that the routine
        // overwrites them.
        qx::gaaneu(0, 0.3, 0.05, 0.2, css, g, dr, dg);
        add("gaaneu n=0", g, css[0]);
        add("gaaneu n=0 d", std::abs(dr) + std::abs(dg), 0.0);
    }
    for (const auto& r : rows) {
        // The floor of 1e-300 keeps the bound above zero when the wanted value is 0, but such a
        // row still has to be zero for all practical purposes.
        EXPECT_LE(std::abs(r.got - r.want), r.tol * std::max(std::abs(r.want), 1e-300))
            << r.what << " got " << r.got;
    }
}

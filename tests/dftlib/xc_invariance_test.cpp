// One density has one XC energy: water's 6-31G* HF density (tests/data/dft/water_631gs_xc.txt, psi4 1.3.2)
// through the DFT step on the molecular grid of each point group the molecule has (C1, C2, Cs, C2v), with
// its atoms in another order and turned in space, for an LDA, a GGA and a meta-GGA functional, closed shell
// and with a spin density beside the total.
#include "dft_run_state.hpp"
#include "dftlib/functional_catalogue.hpp"
#include "xc_reference_data.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <sstream>

namespace {

using i64 = std::int64_t;

using water_density = xctest::packed_density;

// Exponents of the Cartesian components of s, p and d shells in the program's order.
const std::vector<std::array<int, 3>> components[3] = {
    {{0, 0, 0}},
    {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
    {{2, 0, 0}, {0, 2, 0}, {0, 0, 2}, {1, 1, 0}, {1, 0, 1}, {0, 1, 1}}};

// The same molecule with its atoms renumbered (new atom k is old atom order[k]; the shells follow their
// atoms, each atom's shells in their old order) and, with turn, its axes renamed (new x, y, z = old y, z,
// x); the density follows its functions.
water_density transform(const water_density& w, const std::vector<i64>& order, bool turn) {
    const qx::basis_view& v = w.basis.view;
    std::vector<qx::shell> shells;
    std::vector<i64> atom;
    std::vector<i64> old_of; // old Cartesian function (from 0) of each new one
    water_density r;
    auto axis = [turn](int c) { return turn ? (c + 1) % 3 : c; }; // old axis of new axis c
    for (std::size_t k = 0; k < order.size(); ++k) {
        for (int c = 0; c < 3; ++c)
            r.basis.xyzat.push_back(w.basis.xyzat[std::size_t(3 * (order[k] - 1) + axis(c))]);
        for (i64 s = 1; s <= v.nshell(); ++s) {
            if (v.shell2atom[std::size_t(s - 1)] != order[k]) continue;
            qx::shell sh = v[s];
            for (int c = 0; c < 3; ++c)
                sh.O[std::size_t(c)] = v[s].O[std::size_t(axis(c))];
            shells.push_back(sh);
            atom.push_back(i64(k) + 1);
            const auto& comp = components[sh.l];
            for (const auto& e : comp) {
                std::array<int, 3> old{};
                for (int c = 0; c < 3; ++c)
                    old[std::size_t(axis(c))] = e[std::size_t(c)];
                const auto at = std::find(comp.begin(), comp.end(), old) - comp.begin();
                old_of.push_back(v.shell2cart[std::size_t(s - 1)] - 1 + at);
            }
        }
    }
    r.basis.view = qx::make_basis_view(shells, atom, i64(order.size()));
    auto packed = [](i64 i, i64 j) {
        return std::size_t(i >= j ? i * (i + 1) / 2 + j : j * (j + 1) / 2 + i);
    };
    const i64 n = v.ncart;
    for (i64 i = 0; i < n; ++i)
        for (i64 j = 0; j <= i; ++j)
            r.packed.push_back(w.packed[packed(old_of[std::size_t(i)], old_of[std::size_t(j)])]);
    return r;
}

struct xc_result {
    double exc = 0.0, nel = 0.0;
};

// The XC energy of the density on the grid of group, the atoms named by their charges.
xc_result integrate(const water_density& w, const std::vector<double>& charge, const char* group,
                    const char* functional, bool open) {
    std::vector<std::string> sym;
    for (double q : charge)
        sym.push_back(q > 1.5 ? "o" : "h");
    dfttest::run_state r(w.basis.xyzat, charge, sym, group, 35, 30, 3, 2);
    std::string text = functional;
    std::ostringstream sink;
    qx::funnam(text, r.s.par, false, sink);
    qx::grid_shells shells = qx::make_grid_shells(w.basis.view, w.basis.xyzat);
    qx::fg1dstmax(shells.shldst, shells);
    std::vector<double> p = w.packed;
    const i64 ntri = i64(p.size());
    if (open) {
        for (i64 k = 0; k < ntri; ++k)
            p.push_back(0.3 * p[std::size_t(k)]);
    }
    std::vector<double> f(std::size_t((open ? 2 : 1) * ntri), 0.0);
    i64 built = 0;
    qx::scf_dft_args a;
    a.open_shell = open;
    a.dft = &r.s;
    a.grid = &r.g;
    a.shells = &shells;
    a.grid_built = &built;
    a.dens = p.data();
    a.fmat = f.data();
    a.out = &sink;
    testing::internal::CaptureStdout();
    qx::scf_dft(a);
    testing::internal::GetCapturedStdout();
    return {a.exc, a.elec_a};
}

struct invariance_case {
    const char* functional;
    bool open;
};

class XcInvariance : public testing::TestWithParam<invariance_case> {};

TEST_P(XcInvariance, EveryPointGroupAtomOrderAndOrientationGiveTheEnergyOfC1) {
    const invariance_case c = GetParam();
    // water in the yz plane with its C2 axis along z; turned, in the xy plane with the axis along y
    static const water_density w = xctest::water_hf_density();
    static const water_density hoh = transform(w, {2, 1, 3}, false);
    static const water_density hho = transform(w, {3, 2, 1}, false);
    static const water_density turned = transform(w, {2, 1, 3}, true);
    const std::vector<double> ohh = {8.0, 1.0, 1.0}, hoh_q = {1.0, 8.0, 1.0}, hho_q = {1.0, 1.0, 8.0};
    const xc_result c1 = integrate(w, ohh, "c1  ", c.functional, c.open);
    EXPECT_NEAR(c1.nel, 10.0, 1e-3); // a small grid
    // another atom order, another point group (whose grid is made of the symmetry-distinct atoms' points
    // and their images), another orientation (the molecule in the xy plane, where Cs holds): the points
    // and weights are those of C1 again, so the sums agree to their last bits
    struct variant {
        const water_density* m;
        const std::vector<double>* q;
        const char* group;
        const char* what;
    };
    for (const variant& v :
         {variant{&hoh, &hoh_q, "c1  ", "HOH"}, variant{&hho, &hho_q, "c1  ", "HHO"},
          variant{&w, &ohh, "c2  ", "OHH"}, variant{&w, &ohh, "c2v ", "OHH"},
          variant{&hoh, &hoh_q, "c2v ", "HOH"}, variant{&turned, &hoh_q, "c1  ", "HOH turned"},
          variant{&turned, &hoh_q, "cs  ", "HOH turned"}}) {
        SCOPED_TRACE(std::string(v.group) + v.what);
        const xc_result r = integrate(*v.m, *v.q, v.group, c.functional, c.open);
        EXPECT_NEAR(r.exc, c1.exc, 1e-12 * std::abs(c1.exc));
        EXPECT_NEAR(r.nel, c1.nel, 1e-12 * c1.nel);
    }
}

INSTANTIATE_TEST_SUITE_P(Water, XcInvariance,
                         testing::Values(invariance_case{"s-vwn", false}, invariance_case{"b-p", false},
                                         invariance_case{"tpss", false}, invariance_case{"pbe", true},
                                         invariance_case{"tpss", true}),
                         [](const testing::TestParamInfo<invariance_case>& i) {
                             std::string n = i.param.functional;
                             for (char& ch : n)
                                 if (ch == '-') ch = '_';
                             return n + (i.param.open ? "_open" : "_closed");
                         });

} // namespace

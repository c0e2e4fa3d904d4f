// The standard cavity of one molecule in each of its point groups and turned in space. Ammonia in C3 (a
// group whose e irreps are a complex pair), C3v and C1: the sphere segments of the equivalent hydrogens
// are images of one another, the seam segments of the full intersection circles (which start at an angle
// fixed by one atom's grid) are their own representatives, and area, volume and the dielectric energy of
// a fixed set of charges agree across the groups to the grid's resolution and across orientations to
// rounding.
#include "cosmolib/cosmo_module.hpp"
#include "cosmolib/cosmo_surfamat.hpp"
#include "cosmolib/dophi.hpp"

#include "cosmo_fixtures.hpp"
#include "scratch_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace {

using i64 = std::int64_t;
using mat3 = std::array<double, 9>; // column-major
constexpr double pi = std::numbers::pi;
constexpr double bohr = 0.5291772083;

mat3 mul(const mat3& a, const mat3& b) {
    mat3 c{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                c[std::size_t(i + 3 * j)] += a[std::size_t(i + 3 * k)] * b[std::size_t(k + 3 * j)];
    return c;
}
mat3 transposed(const mat3& a) {
    mat3 t{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            t[std::size_t(i + 3 * j)] = a[std::size_t(j + 3 * i)];
    return t;
}
std::array<double, 3> image_of(const mat3& m, const double* x) {
    std::array<double, 3> y{};
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k)
            y[std::size_t(i)] += m[std::size_t(i + 3 * k)] * x[k];
    return y;
}
mat3 rotation_z(double a) {
    return {std::cos(a), std::sin(a), 0, -std::sin(a), std::cos(a), 0, 0, 0, 1};
}
// the mirror plane that holds the z axis and the direction of angle a in the xy plane
mat3 mirror_z(double a) {
    return {std::cos(2 * a), std::sin(2 * a), 0, std::sin(2 * a), -std::cos(2 * a), 0, 0, 0, 1};
}
// a turn by angle t about the unit axis n (Rodrigues)
mat3 rotation(std::array<double, 3> n, double t) {
    const double c = std::cos(t), s = std::sin(t), l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    for (double& v : n)
        v /= l;
    mat3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double v = (1 - c) * n[std::size_t(i)] * n[std::size_t(j)] + (i == j ? c : 0.0);
            if (i != j) {
                const int k = 3 - i - j;
                const double sign = ((i + 1) % 3 == j) ? -1.0 : 1.0;
                v += sign * s * n[std::size_t(k)];
            }
            r[std::size_t(i + 3 * j)] = v;
        }
    return r;
}

struct group_case {
    const char* name;
    std::vector<mat3> ops; // operation 1 the identity
    bool turned;
};

// Ammonia with its C3 axis along z: nitrogen, then the three hydrogens.
std::vector<double> ammonia() {
    std::vector<double> x = {0.0, 0.0, 0.0};
    for (int k = 0; k < 3; ++k)
        x.insert(x.end(), {1.772 * std::cos(2 * pi * k / 3), 1.772 * std::sin(2 * pi * k / 3), -0.7});
    return x;
}

struct built {
    double area = 0.0, volume = 0.0, ediel = 0.0;
    i64 nps = 0, npspher = 0;
    std::vector<double> cosurf;
    std::vector<i64> iatsp;
};

class CavitySymmetry : public ScratchDir {};

TEST_F(CavitySymmetry, AmmoniaInItsGroupsAndTurned) {
    const mat3 e = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const std::vector<mat3> c3 = {e, rotation_z(2 * pi / 3), rotation_z(4 * pi / 3)};
    std::vector<mat3> c3v = c3;
    for (int k = 0; k < 3; ++k)
        c3v.push_back(mirror_z(2 * pi * k / 3));
    const mat3 q = rotation({0.3, -0.8, 0.5}, 1.1);
    const group_case cases[] = {
        {"C1", {e}, false}, {"C3", c3, false}, {"C3v", c3v, false}, {"C3 turned", c3, true}};
    const double rsolv = 1.3 / bohr;
    const std::vector<double> srad = {1.83 / bohr + rsolv, 1.3 / bohr + rsolv, 1.3 / bohr + rsolv,
                                      1.3 / bohr + rsolv};
    const std::vector<std::string> symbols = {"n", "h", "h", "h"};
    std::vector<built> res;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> xyz = ammonia();
        std::vector<mat3> ops = c.ops;
        if (c.turned) {
            for (std::size_t a = 0; a < 4; ++a) {
                const auto y = image_of(q, &xyz[3 * a]);
                for (int k = 0; k < 3; ++k)
                    xyz[3 * a + std::size_t(k)] = y[std::size_t(k)];
            }
            for (auto& s : ops)
                s = mul(mul(q, s), transposed(q));
        }
        qx::cosmo::cavity_symmetry sym;
        sym.nsymop = i64(ops.size());
        sym.symop.clear();
        for (const auto& s : ops)
            sym.symop.insert(sym.symop.end(), s.begin(), s.end());
        sym.symnuc.assign(std::size_t(4 * sym.nsymop), 0);
        for (i64 k = 0; k < sym.nsymop; ++k)
            for (i64 a = 0; a < 4; ++a) {
                const auto y = image_of(ops[std::size_t(k)], &xyz[std::size_t(3 * a)]);
                for (i64 b = 0; b < 4; ++b) {
                    double d = 0.0;
                    for (int m = 0; m < 3; ++m)
                        d += std::pow(y[std::size_t(m)] - xyz[std::size_t(3 * b + m)], 2);
                    if (d < 1e-16) sym.symnuc[std::size_t(k * 4 + a)] = b + 1;
                }
                ASSERT_GT(sym.symnuc[std::size_t(k * 4 + a)], 0);
            }
        cosmo_test::cavity cav(xyz, srad, sym, symbols, rsolv);
        built b;
        b.area = cav.s.area;
        b.volume = cav.s.volume;
        b.nps = cav.a.nps;
        b.npspher = cav.a.npspher;
        b.cosurf = cav.a.cosurf;
        b.iatsp = cav.a.iatsp;
        // nuclear-like charges of a neutral molecule, fixed in the molecule
        std::vector<double> charges;
        const double qa[4] = {-0.9, 0.3, 0.3, 0.3};
        for (std::size_t a = 0; a < 4; ++a)
            charges.insert(charges.end(), {xyz[3 * a], xyz[3 * a + 1], xyz[3 * a + 2], qa[a]});
        cosmo_test::point_charge_solute solute(charges);
        qx::cosmo::dophi(solute.in, cav.s, cav.a);
        b.ediel = cav.s.ediel;
        res.push_back(b);
        if (c.ops.size() == 1) continue;
        // the symmetry map: a hydrogen's sphere segment stands for an exact image of one of the first
        // hydrogen's; nitrogen's segments (its frame points at one hydrogen) and the seam segments of the
        // three full N-H circles have no image and stand for themselves
        const i64 ncol = b.nps + b.npspher;
        i64 images = 0;
        for (i64 j = 1; j <= b.nps; ++j) {
            const i64 i = b.iatsp[std::size_t(ncol + j - 1)];
            ASSERT_LE(i, j);
            const i64 atom = b.iatsp[std::size_t(j - 1)];
            const bool h_sphere = j <= b.npspher && atom >= 2;
            if (j > b.npspher && c.ops.size() > 3)
                continue; // a mirror may pair two seam segments within the map's reach
            if (!h_sphere || atom == 2) {
                EXPECT_EQ(i, j) << "segment " << j << " of atom " << atom;
                continue;
            }
            ASSERT_EQ(b.iatsp[std::size_t(i - 1)], 2) << "segment " << j;
            double best = 1e9;
            for (const auto& s : ops) {
                const auto y = image_of(s, &b.cosurf[std::size_t(3 * (i - 1))]);
                double d = 0.0;
                for (int m = 0; m < 3; ++m)
                    d += std::pow(y[std::size_t(m)] - b.cosurf[std::size_t(3 * (j - 1) + m)], 2);
                best = std::min(best, d);
            }
            EXPECT_LT(std::sqrt(best), 1e-10) << "segment " << j;
            ++images;
        }
        EXPECT_EQ(images, 2 * (b.npspher - std::count(b.iatsp.begin(), b.iatsp.begin() + b.npspher, 1)) / 3);
    }
    // one cavity: the same segment counts, area and volume in every group; the charges' dielectric energy
    // differs between groups by the grid's resolution (the hydrogens' grids are turned differently) and
    // not at all between orientations
    const built& ref = res[0];
    for (std::size_t k = 1; k < res.size(); ++k) {
        SCOPED_TRACE(cases[k].name);
        EXPECT_EQ(res[k].nps, ref.nps);
        EXPECT_EQ(res[k].npspher, ref.npspher);
        EXPECT_NEAR(res[k].area, ref.area, 1e-6 * ref.area);
        EXPECT_NEAR(res[k].volume, ref.volume, 1e-6 * ref.volume);
        EXPECT_NEAR(res[k].ediel, ref.ediel, 2e-4 * std::fabs(ref.ediel));
    }
    EXPECT_NEAR(res[3].area, res[1].area, 1e-12 * ref.area);
    EXPECT_NEAR(res[3].volume, res[1].volume, 1e-12 * ref.volume);
    EXPECT_NEAR(res[3].ediel, res[1].ediel, 1e-12 * std::fabs(ref.ediel));
}

} // namespace

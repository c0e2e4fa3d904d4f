// Agreement with libint2 (Debian libint2-dev) on shell quartets of real basis sets.
#include <libint2.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>

#include "eri_test_support.hpp"

using namespace eri_test;

namespace {

struct libint_env {
    libint_env() { libint2::initialize(); }
    ~libint_env() { libint2::finalize(); }
};

// A Cartesian libint2 shell, and the same shell with libint2's normalised primitive
// coefficients for our engine, so that both sides integrate the same functions.
libint2::Shell to_libint(shell& s) {
    libint2::Shell ls{libint2::svector<double>(s.exps.begin(), s.exps.end()),
                      {{s.l, false, libint2::svector<double>(s.coefs.begin(), s.coefs.end())}},
                      {{s.xyz[0], s.xyz[1], s.xyz[2]}}};
    s.coefs.assign(ls.contr[0].coeff.begin(), ls.contr[0].coeff.end());
    return ls;
}

// Position of each of our Cartesian components in libint2's order (x exponent falling,
// then y falling).
std::vector<int> libint_position(int l) {
    std::vector<int> pos;
    for (auto& e : qx::eri::monom_order(l)) {
        int k = 0, found = -1;
        for (int i = l; i >= 0; --i)
            for (int j = l - i; j >= 0; --j, ++k)
                if (e[0] == i && e[1] == j) found = k;
        pos.push_back(found);
    }
    return pos;
}

struct molecule_case {
    const char* file;
    std::vector<std::pair<std::string, std::array<double, 3>>> atoms;
    int lmax;
};

// Every type (la lb|lc ld) with la >= lb, lc >= ld that the basis offers, one random
// quartet of shells per type on random atoms.
void compare_with_libint(const molecule_case& mc) {
    const std::string path = basis_dir() + "/" + mc.file;
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "no basis file " << path;
    libint_env env;
    std::vector<shell> all;
    for (auto& [el, xyz] : mc.atoms) {
        auto sh = read_gbs_element(path, el, mc.lmax);
        ASSERT_FALSE(sh.empty()) << el;
        for (auto& s : sh) {
            s.xyz = xyz;
            all.push_back(s);
        }
    }
    std::vector<libint2::Shell> lsh;
    int lmax = 0;
    std::size_t nprim = 0;
    for (auto& s : all) {
        lsh.push_back(to_libint(s));
        lmax = std::max(lmax, s.l);
        nprim = std::max(nprim, s.exps.size());
    }
    libint2::Engine engine(libint2::Operator::coulomb, static_cast<int>(nprim), lmax, 0);
    engine.set_precision(0.0);
    const auto& res = engine.results();
    std::mt19937 rng(12345);
    int checked = 0;
    for (int la = 0; la <= lmax; ++la)
        for (int lb = 0; lb <= la; ++lb)
            for (int lc = 0; lc <= lmax; ++lc)
                for (int ld = 0; ld <= lc; ++ld) {
                    auto pick = [&](int l) {
                        std::vector<int> idx;
                        for (std::size_t i = 0; i < all.size(); ++i)
                            if (all[i].l == l) idx.push_back(static_cast<int>(i));
                        return idx[std::uniform_int_distribution<std::size_t>(0, idx.size() - 1)(rng)];
                    };
                    int ia = pick(la), ib = pick(lb), ic = pick(lc), id = pick(ld);
                    auto ours = our_block(all[ia], all[ib], all[ic], all[id]);
                    engine.compute(lsh[ia], lsh[ib], lsh[ic], lsh[id]);
                    ASSERT_NE(res[0], nullptr);
                    auto pa = libint_position(la), pb = libint_position(lb), pc = libint_position(lc),
                         pd = libint_position(ld);
                    const int na = static_cast<int>(pa.size()), nb = static_cast<int>(pb.size()),
                              nc = static_cast<int>(pc.size()), nd = static_cast<int>(pd.size());
                    double big = 0;
                    for (double v : ours)
                        big = std::max(big, std::fabs(v));
                    const double tol = 1e-12 * big + 1e-15;
                    double worst = 0;
                    for (int i = 0; i < na; ++i)
                        for (int j = 0; j < nb; ++j)
                            for (int k = 0; k < nc; ++k)
                                for (int l = 0; l < nd; ++l) {
                                    double o = ours[((i * nb + j) * nc + k) * nd + l];
                                    double r = res[0][((pa[i] * nb + pb[j]) * nc + pc[k]) * nd + pd[l]];
                                    worst = std::max(worst, std::fabs(o - r));
                                }
                    if (worst > tol) {
                        // Both engines move angular momentum between centres on contracted values, and at
                        // high l that transfer magnifies the rounding of both: where they part by more than
                        // the tolerance, ours must be within three times that tolerance of the long-double
                        // reference, or no farther from it than libint2.
                        auto ref = reference_block(all[ia], all[ib], all[ic], all[id]);
                        double eo = 0, el = 0;
                        for (int i = 0; i < na; ++i)
                            for (int j = 0; j < nb; ++j)
                                for (int k = 0; k < nc; ++k)
                                    for (int l = 0; l < nd; ++l) {
                                        int o = ((i * nb + j) * nc + k) * nd + l;
                                        double r = static_cast<double>(ref[o]);
                                        eo = std::max(eo, std::fabs(ours[o] - r));
                                        el = std::max(
                                            el, std::fabs(
                                                    res[0][((pa[i] * nb + pb[j]) * nc + pc[k]) * nd + pd[l]] -
                                                    r));
                                    }
                        EXPECT_LE(eo, std::max(el, 3 * tol))
                            << "(" << la << lb << "|" << lc << ld << ") shells " << ia << " " << ib << " "
                            << ic << " " << id << " max " << big << " libint2 differs by " << worst;
                    }
                    ++checked;
                }
    EXPECT_GT(checked, 0);
}

} // namespace

TEST(EriLibint2, WaterCcPvqzEveryTypeToG) {
    compare_with_libint(
        {"cc-pvqz.gbs",
         {{"O", {0.0, 0.0, 0.2217}}, {"H", {0.0, 1.4309, -0.8867}}, {"H", {0.0, -1.4309, -0.8867}}},
         4});
}

TEST(EriLibint2, NitrogenCcPv5zEveryTypeToH) {
    compare_with_libint({"cc-pv5z.gbs", {{"N", {0.0, 0.0, 0.0}}, {"N", {0.1, -0.2, 2.0743}}}, 5});
}

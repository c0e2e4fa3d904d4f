// The dedicated low-l kernels when the exponent test drops some primitive quartets and keeps others: they
// must drop exactly the quartets the general engine drops, whether the ket pair's primitive values come
// kept from an earlier quartet or are made on the spot.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "eri_test_support.hpp"
#include "intlib/eri_dispatch.hpp"

using namespace eri_test;

namespace {

shell spread_shell(std::mt19937& rng, int l, int nprim, std::array<double, 3> xyz) {
    // exponents over two decades, so that the exponent arguments of the primitive pairs spread widely
    std::uniform_real_distribution<double> ue(std::log(0.1), std::log(12.0)), uc(0.2, 1.0);
    shell s;
    s.l = l;
    s.xyz = xyz;
    for (int i = 0; i < nprim; ++i) {
        s.exps.push_back(std::exp(ue(rng)));
        s.coefs.push_back(uc(rng));
    }
    return s;
}

double pair_argument(const shell& a, double ea, const shell& b, double eb) {
    if (same_centre(a, b)) return 0;
    double r2 = 0;
    for (int i = 0; i < 3; ++i)
        r2 += (a.xyz[i] - b.xyz[i]) * (a.xyz[i] - b.xyz[i]);
    return ea * eb / (ea + eb) * r2;
}

// A threshold between two neighbouring exponent arguments (bra pair plus ket pair) of the quartet's
// primitive quartets, a quarter of the way up, so that some weighty quartets are dropped and some kept.
double low_threshold(const shell& a, const shell& b, const shell& c, const shell& d) {
    std::vector<double> ab, cd, all;
    for (double x : a.exps)
        for (double y : b.exps)
            ab.push_back(pair_argument(a, x, b, y));
    for (double x : c.exps)
        for (double y : d.exps)
            cd.push_back(pair_argument(c, x, d, y));
    for (double x : ab)
        for (double y : cd)
            all.push_back(x + y);
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    const std::size_t at = std::max<std::size_t>(all.size() / 4, 1);
    return at >= all.size() ? all[0] + 1 : 0.5 * (all[at - 1] + all[at]);
}

} // namespace

TEST(EriLowlKernels, PartlyScreenedQuartetsMatchGeneralEngine) {
    std::mt19937 rng(11);
    // every quartet type a dedicated kernel owns
    const int types[][4] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 1, 0}, {1, 1, 0, 0}, {2, 0, 0, 0},
                            {1, 0, 1, 1}, {2, 1, 0, 0}, {1, 1, 1, 0}, {2, 0, 1, 0}, {1, 1, 1, 1},
                            {2, 1, 1, 0}, {2, 0, 1, 1}, {2, 2, 0, 0}, {2, 0, 2, 0}};
    const std::array<double, 3> P[4] = {
        {0.0, 0.1, 0.0}, {1.1, -0.6, 0.4}, {-0.7, 1.2, -0.9}, {1.6, 0.3, 0.8}};
    // four centres, then a bra pair and a ket pair on one centre each (one side then keeps all its pairs)
    const int geos[][4] = {{0, 1, 2, 3}, {0, 0, 2, 3}, {0, 1, 2, 2}};
    for (const auto& t : types)
        for (const auto& g : geos) {
            const shell a = spread_shell(rng, t[0], 4, P[g[0]]);
            const shell b = spread_shell(rng, t[1], 3, P[g[1]]);
            const shell c = spread_shell(rng, t[2], 3, P[g[2]]);
            const shell d = spread_shell(rng, t[3], 4, P[g[3]]);
            const double threxp = low_threshold(a, b, c, d);
            const auto gen = general_block(a, b, c, d, threxp);
            const auto full = general_block(a, b, c, d);
            double big = 0, dropped = 0;
            for (std::size_t i = 0; i < gen.size(); ++i) {
                big = std::max(big, std::fabs(gen[i]));
                dropped = std::max(dropped, std::fabs(full[i] - gen[i]));
            }
            // the case is only worth its name if the dropped quartets weigh far above the tolerance
            ASSERT_GT(dropped, 1e-9 * big) << "(" << t[0] << t[1] << "|" << t[2] << t[3] << ")";
            for (const bool keep : {false, true}) {
                const auto kern = our_block(a, b, c, d, true, 1.0, threxp, keep);
                ASSERT_EQ(kern.size(), gen.size());
                for (std::size_t i = 0; i < kern.size(); ++i)
                    EXPECT_NEAR(kern[i], gen[i], 1e-13 * big)
                        << "(" << t[0] << t[1] << "|" << t[2] << t[3] << ") keep " << keep << " word " << i;
            }
        }
}

// The SAO <-> Cartesian transfers against dense products written out naively, on a small sparse map with a
// one-dimensional and a two-dimensional irrep (the second's partners as separate column blocks).
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "calculation/sao_transfer.hpp"

namespace {

using i64 = std::int64_t;

struct fixture {
    std::vector<i64> nsao{3, 0, 2}, irdim{1, 1, 2};
    i64 nc = 7, ncol = 7;
    std::vector<double> u; // nc x ncol, column-major, about a third of the entries nonzero (some negative)
    fixture() {
        std::mt19937 gen(11);
        std::uniform_real_distribution<double> v(-1.0, 1.0);
        u.assign(std::size_t(nc * ncol), 0.0);
        for (i64 k = 0; k < ncol; ++k)
            for (i64 r = 0; r < nc; ++r)
                if ((r + 2 * k) % 3 == 0) u[std::size_t(k * nc + r)] = v(gen);
    }
    double at(i64 r, i64 k) const { return u[std::size_t(k * nc + r)]; }
};

TEST(SaoTransfer, BothDirectionsEqualDenseProducts) {
    fixture f;
    std::mt19937 gen(5);
    std::uniform_real_distribution<double> v(-1.0, 1.0);
    const i64 npacked = 3 * 4 / 2 + 2 * 3 / 2;
    std::vector<double> d(static_cast<std::size_t>(npacked));
    for (auto& x : d) x = v(gen);
    d[1] = 0.0; // an exact zero element must not drop its symmetric partner

    const double scale = 0.5;
    const std::vector<double> ao = qx::sao_to_cartesian(d.data(), f.nsao, f.irdim, f.u, f.nc, scale);
    std::vector<double> full(std::size_t(f.nc * f.nc));
    for (auto& x : full) x = v(gen);
    std::vector<double> g(std::size_t(npacked), 99.0);
    qx::cartesian_to_sao(full, f.nsao, f.irdim, f.u, f.nc, g.data());

    // Dense reference: blocks (irrep, partner) with their first map column and their packed offset.
    struct block { i64 n, deg, col, off; };
    const block blocks[] = {{3, 1, 0, 0}, {2, 2, 3, 6}};
    std::vector<double> ref(std::size_t(f.nc * f.nc), 0.0);
    auto packed = [&](const block& b, i64 i, i64 j) {
        return i >= j ? b.off + i * (i + 1) / 2 + j : b.off + j * (j + 1) / 2 + i;
    };
    for (const block& b : blocks)
        for (i64 p = 0; p < b.deg; ++p)
            for (i64 r1 = 0; r1 < f.nc; ++r1)
                for (i64 r2 = 0; r2 < f.nc; ++r2)
                    for (i64 i = 0; i < b.n; ++i)
                        for (i64 j = 0; j < b.n; ++j)
                            ref[std::size_t(r2 * f.nc + r1)] += scale * f.at(r1, b.col + p * b.n + i) *
                                                                d[std::size_t(packed(b, i, j))] *
                                                                f.at(r2, b.col + p * b.n + j);
    for (std::size_t k = 0; k < ref.size(); ++k) EXPECT_NEAR(ao[k], ref[k], 1e-13) << k;

    for (const block& b : blocks)
        for (i64 i = 0; i < b.n; ++i)
            for (i64 j = 0; j <= i; ++j) {
                double t = 0.0;
                for (i64 p = 0; p < b.deg; ++p)
                    for (i64 r1 = 0; r1 < f.nc; ++r1)
                        for (i64 r2 = 0; r2 < f.nc; ++r2)
                            t += f.at(r1, b.col + p * b.n + i) * full[std::size_t(r2 * f.nc + r1)] *
                                 f.at(r2, b.col + p * b.n + j);
                EXPECT_NEAR(g[std::size_t(packed(b, i, j))], t / double(b.deg), 1e-13) << i << ' ' << j;
            }
}

} // namespace

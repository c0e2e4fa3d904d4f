#include "molecules.hpp"
#include "support.hpp"
#include "symlib/unique_pairs.hpp"

#include <gtest/gtest.h>

namespace qx {
namespace {

using namespace symtest;
using i64 = std::int64_t;

struct orbit_case {
    const char* name;
    molecule (*make)();
    const char* group;
};

// The quartet loops of the Fock build: sum of ntrans * weight over canonical quartets, and of the pair
// orbit sizes over canonical pairs.
TEST(UniquePairs, OrbitCountsAreExact) {
    workdir w;
    const orbit_case cases[] = {{"water", [] { return water_xz(); }, "c2v"},
                                {"ammonia", ammonia, "c3v"},
                                {"methane", methane, "td"},
                                {"sf6", sf6, "oh"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setup s;
        run_setup(s, c.make(), c.group);
        auto& sh = s.symshell;
        sh.itrig = 1;
        smpair(sh);
        const i64 n = sh.nshell, nt = sh.ntrans;
        ASSERT_EQ(sh.npair, n * (n + 1) / 2);
        std::vector<i64> korbit(n), kpos(n), krep(n), oplist(nt), pairimg(nt), koptab(nt), counters(nt);
        i64 pairsum = 0;
        double quartets = 0.0;
        for (i64 i = 1; i <= n; ++i)
            for (i64 j = 1; j <= i; ++j) {
                const i64 ij = shell_pair_index(i, j);
                if (sh.pairrep[ij - 1] > ij) continue;
                i64 nops = 0;
                pairsm(i, j, ij, nt, nt, korbit.data(), kpos.data(), krep.data(), sh.iso.data(),
                       oplist.data(), pairimg.data(), sh.ishrep.data(), nops, i);
                ASSERT_EQ(nt % nops, 0);
                pairsum += nt / nops;
                for (i64 k = 1; k <= i; ++k) {
                    i64 kstab = 0, kfirst = 0, st = 0;
                    tripsm(k, i, sh.iso.data(), sh.ishrep.data(), krep.data(), kpos.data(), counters.data(),
                           oplist.data(), koptab.data(), sh.invop.data(), nt, nops, kstab, kfirst, st);
                    if (st != 0) continue;
                    for (i64 l = 1; l <= (k == i ? j : k); ++l) {
                        const i64 kl = shell_pair_index(k, l);
                        if (ij < sh.pairrep[kl - 1]) continue;
                        i64 qs = 0;
                        double wgt = 0;
                        quadsm(k, l, ij, kl, nt, nt, sh.iso.data(), sh.pairrep.data(), krep.data(),
                               kpos.data(), koptab.data(), pairimg.data(), nops, kstab, kfirst, 0, qs, wgt);
                        if (qs == 0) quartets += static_cast<double>(nt) * wgt;
                    }
                }
            }
        const i64 P = n * (n + 1) / 2;
        EXPECT_EQ(pairsum, P);
        EXPECT_NEAR(quartets, static_cast<double>(P * (P + 1) / 2), 1e-6);
    }
}

TEST(UniquePairs, WaterHydrogenPairAndCentres) {
    workdir w;
    setup s;
    run_setup(s, water_xz(false), "c2v"); // shells: O 1s 2s 2p, H1 s (4), H2 s (5)
    auto& sh = s.symshell;
    sh.itrig = 1;
    smpair(sh);
    EXPECT_EQ(sh.pairrep[shell_pair_index(4, 4) - 1], shell_pair_index(5, 5));
    EXPECT_EQ(sh.pairrep[shell_pair_index(5, 4) - 1], shell_pair_index(5, 4));
    std::vector<i64> korbit(5), kpos(5), krep(5), oplist(4), pairimg(4), koptab(4), counters(4);
    i64 nops = 0;
    pairsm(5, 4, shell_pair_index(5, 4), 4, 4, korbit.data(), kpos.data(), krep.data(), sh.iso.data(),
           oplist.data(), pairimg.data(), sh.ishrep.data(), nops, 5);
    EXPECT_EQ(nops, 4);
    i64 kstab = 0, kfirst = 0, st = 0;
    tripsm(5, 5, sh.iso.data(), sh.ishrep.data(), krep.data(), kpos.data(), counters.data(), oplist.data(),
           koptab.data(), sh.invop.data(), 4, nops, kstab, kfirst, st);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(kstab, 2);
    EXPECT_EQ(kpos[4], 2);
    // (h2 h1|h2 h1): every operation maps the bra pair onto itself, so all four count
    const i64 ij = shell_pair_index(5, 4);
    i64 qs = 9;
    double wgt = 0;
    EXPECT_EQ(quadsm(5, 4, ij, ij, 4, 4, sh.iso.data(), sh.pairrep.data(), krep.data(), kpos.data(),
                     koptab.data(), pairimg.data(), nops, kstab, kfirst, 0, qs, wgt),
              4);
    EXPECT_EQ(qs, 0);
    EXPECT_EQ(wgt, 0.25);
    // centres for the O-H1 pair: only the molecular plane fixes both; H1 and H2 stay apart
    std::vector<i64> irepc(3);
    std::vector<double> wcent(3);
    tripat(1, 2, 3, 4, s.symnuc.maxnat, s.symnuc.nucimage.data(), irepc.data(), wcent.data(), nullptr, 0, 0);
    EXPECT_EQ(irepc, (std::vector<i64>{1, 2, 3}));
    EXPECT_EQ(wcent, (std::vector<double>{1.0, 1.0, 1.0}));
    // for the O-O pair the whole group fixes the atoms; the hydrogens form one orbit of two
    tripat(1, 1, 3, 4, s.symnuc.maxnat, s.symnuc.nucimage.data(), irepc.data(), wcent.data(), nullptr, 0, 0);
    EXPECT_EQ(irepc, (std::vector<i64>{1, 3, 3}));
    EXPECT_EQ(wcent, (std::vector<double>{1.0, 2.0, 2.0}));
    // with a list only the listed centres are answered; the others keep what they held
    const i64 listed[] = {2};
    irepc.assign(3, -7);
    wcent.assign(3, -7.0);
    tripat(1, 1, 3, 4, s.symnuc.maxnat, s.symnuc.nucimage.data(), irepc.data(), wcent.data(), listed, 1, 1);
    EXPECT_EQ(irepc, (std::vector<i64>{-7, 3, -7}));
    EXPECT_EQ(wcent, (std::vector<double>{-7.0, 2.0, -7.0}));
    // ordered pairs (i, j) at i*nshell + j: the first nshell entries stay 0, (h1, h1) goes to (h2, h2), and
    // (h1, h2) and (h2, h1) share their larger index
    sh.itrig = 0;
    smpair(sh);
    ASSERT_EQ(sh.npair, 30);
    EXPECT_EQ((std::vector<i64>(sh.pairrep.begin(), sh.pairrep.begin() + 5)), std::vector<i64>(5, 0));
    EXPECT_EQ(sh.pairrep[4 * 5 + 4 - 1], 5 * 5 + 5);
    EXPECT_EQ(sh.pairrep[4 * 5 + 5 - 1], 5 * 5 + 4);
    EXPECT_EQ(sh.pairrep[5 * 5 + 4 - 1], 5 * 5 + 4);
    EXPECT_EQ(sh.pairrep[1 * 5 + 1 - 1], 1 * 5 + 1);
    sh.itrig = 2;
    EXPECT_THROW(smpair(sh), fatal);
}

} // namespace
} // namespace qx

// SAO-to-AO transfer and energy-weighted densities.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "traflib/orbital_transfer.hpp"
#include "support/fatal_capture.hpp"
#include "utilib/quit.hpp"

namespace {

using qxtest::fatal_text;

TEST(Transfer, TsucaoIdentityPartnersAndBadIndex) {
    // One irrep of dimension 1 with an identity expansion returns the block unchanged.
    const std::vector<double> c = {1, 2, 3, 4};
    std::vector<double> coef = {1, 1};
    std::vector<std::int64_t> ao = {1, 2}, cnt = {1, 1};
    const std::int64_t n[] = {2}, f[] = {2}, d1[] = {1}, sec[] = {2}, t0[] = {2}, tags[] = {0, 0};
    std::vector<double> res(4);
    qx::tsucao(c.data(), res.data(), {coef, ao, cnt}, n, f, d1, sec, t0, tags, 0, 0, 0, 2, 2, 1, 0);
    EXPECT_EQ(res, c);

    // Dimension 2, one SAO per partner on AO 1 and AO 2: the orbital fills two adjacent columns.
    const std::vector<double> c1 = {3};
    const std::int64_t n1[] = {1}, f1[] = {1}, d2[] = {2}, s1[] = {1}, z1[] = {1}, tg[] = {0};
    std::vector<double> coef2 = {0.5, 2.0};
    std::vector<std::int64_t> ao2 = {1, 2}, cnt2 = {1, 1};
    std::vector<double> r2(4);
    qx::tsucao(c1.data(), r2.data(), {coef2, ao2, cnt2}, n1, f1, d2, s1, z1, tg, 0, 0, 0, 2, 2, 1, 0);
    EXPECT_EQ(r2, (std::vector<double>{1.5, 0, 0, 6.0}));

    std::vector<std::int64_t> bad = {1, 3};
    EXPECT_EQ(fatal_text([&] {
                  qx::tsucao(c.data(), res.data(), {coef, bad, cnt}, n, f, d1, sec, t0, tags, 0, 0, 0, 2, 2, 1, 0);
              }),
              "tsucao: AO index out of range");
    std::vector<std::int64_t> toomany = {1, 2};
    EXPECT_EQ(fatal_text([&] {
                  qx::tsucao(c.data(), res.data(), {coef, ao, toomany}, n, f, d1, sec, t0, tags, 0, 0, 0, 2, 2, 1, 0);
              }),
              "tsucao: expansion entries out of range");
}

TEST(Transfer, DematAndMultipliers) {
    // One orbital, eps -0.5, occupation 2: W = 2 c c^T.
    const std::vector<double> c = {1, 2, 0, 1}; // orbital 1 = (1, 2)
    const std::vector<double> occ = {2, 0}, eps = {-0.5, 3.0};
    const std::int64_t n[] = {2};
    std::vector<double> w(3, 9.0);
    qx::linalg_procs procs;
    qx::demat(c.data(), w.data(), occ.data(), eps.data(), n, 3, 1, 2, 1, 1, 0, nullptr, nullptr, false, "", procs);
    EXPECT_EQ(w, (std::vector<double>{2, 4, 8}));

    const auto dir = std::filesystem::temp_directory_path() / "qx_demat_test";
    std::filesystem::create_directories(dir);
    const auto ctl = (dir / "control").string();
    {
        std::ofstream(ctl) << "$title\n$off-diagonal lagrange multipliers\n 0.25 1 1 1 1 1 1\n$end\n";
    }
    testing::internal::CaptureStdout();
    qx::demat(c.data(), w.data(), occ.data(), eps.data(), n, 3, 1, 2, 1, 2, 1, nullptr, nullptr, false, ctl, procs);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\n number of off-diagonal lagrangians read in for open-shell density :     1\n\n");
    // eijxij with i = j adds -2x c c^T, here x = 2*0.25.
    EXPECT_EQ(w, (std::vector<double>{1, 2, 4}));
    {
        std::ofstream(ctl) << "$off-diagonal lagrange multipliers\n 0.25 1 1 1 1 3 1\n$end\n";
    }
    EXPECT_EQ(fatal_text([&] {
                  qx::demat(c.data(), w.data(), occ.data(), eps.data(), n, 3, 1, 2, 1, 2, 1, nullptr, nullptr, false,
                            ctl, procs);
              }),
              "demat: orbital number out of range in $off-diagonal lagrange multipliers");
    {
        std::ofstream(ctl) << "$title\n$end\n";
    }
    EXPECT_EQ(fatal_text([&] {
                  qx::demat(c.data(), w.data(), occ.data(), eps.data(), n, 3, 1, 2, 1, 2, 1, nullptr, nullptr, false,
                            ctl, procs);
              }),
              " error reading $off-diagonal lagrange multipliers !");
    std::filesystem::remove_all(dir);
}

} // namespace

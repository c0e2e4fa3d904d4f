// SAO-to-AO transfer and energy-weighted densities.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include <unistd.h>

#include "support/fatal_capture.hpp"
#include "traflib/orbital_transfer.hpp"
#include "utilib/file_utils.hpp"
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
    qx::tsucao({.c = c.data(), .res = res.data(), .x = {coef, ao, cnt}, .nsao = n, .nfirst = f, .ndim = d1,
                .nsecond = sec, .ntag0 = t0, .tags = tags, .nao = 2, .ncols = 2, .nirrep = 1});
    EXPECT_EQ(res, c);

    // Dimension 2, one SAO per partner on AO 1 and AO 2: the orbital fills two adjacent columns.
    const std::vector<double> c1 = {3};
    const std::int64_t n1[] = {1}, f1[] = {1}, d2[] = {2}, s1[] = {1}, z1[] = {1}, tg[] = {0};
    std::vector<double> coef2 = {0.5, 2.0};
    std::vector<std::int64_t> ao2 = {1, 2}, cnt2 = {1, 1};
    std::vector<double> r2(4);
    qx::tsucao({.c = c1.data(), .res = r2.data(), .x = {coef2, ao2, cnt2}, .nsao = n1, .nfirst = f1, .ndim = d2,
                .nsecond = s1, .ntag0 = z1, .tags = tg, .nao = 2, .ncols = 2, .nirrep = 1});
    EXPECT_EQ(r2, (std::vector<double>{1.5, 0, 0, 6.0}));

    std::vector<std::int64_t> bad = {1, 3};
    EXPECT_EQ(fatal_text([&] {
                  qx::tsucao({.c = c.data(), .res = res.data(), .x = {coef, bad, cnt}, .nsao = n, .nfirst = f, .ndim = d1,
                              .nsecond = sec, .ntag0 = t0, .tags = tags, .nao = 2, .ncols = 2, .nirrep = 1});
              }),
              "tsucao: AO index out of range");
    std::vector<std::int64_t> toomany = {1, 2};
    EXPECT_EQ(fatal_text([&] {
                  qx::tsucao({.c = c.data(), .res = res.data(), .x = {coef, ao, toomany}, .nsao = n, .nfirst = f, .ndim = d1,
                              .nsecond = sec, .ntag0 = t0, .tags = tags, .nao = 2, .ncols = 2, .nirrep = 1});
              }),
              "tsucao: expansion entries out of range");
}

TEST(Transfer, TsucaoSplitByTagAndSecondRegion) {
    // Two irreps of dimension 1, two SAOs each, identity expansions onto AOs 1-2 and 3-4.
    // Irrep 1: orbital 1 (tag 1) leads, orbital 2 (tag 0) follows; irrep 2: orbital 1 (tag 0) leads,
    // orbital 2 (tag 1) follows. Tag-1 leaders from column 1, tag-0 leaders after column 1, the
    // followers after column 2; a tag-1 follower is not written.
    const std::vector<double> c = {1, 2, 3, 4, 5, 6, 7, 8};
    std::vector<double> coef = {1, 1, 1, 1};
    std::vector<std::int64_t> ao = {1, 2, 3, 4}, cnt = {1, 1, 1, 1};
    const std::int64_t n[] = {2, 2}, f[] = {1, 1}, d[] = {1, 1}, sec[] = {1, 2}, t0[] = {0, 1},
                       tags[] = {1, 0, 0, 1};
    for (const bool second : {true, false}) {
        std::vector<double> res(16, 9.0);
        qx::tsucao({.c = c.data(),
                    .res = res.data(),
                    .x = {coef, ao, cnt},
                    .nsao = n,
                    .nfirst = f,
                    .ndim = d,
                    .nsecond = sec,
                    .ntag0 = t0,
                    .tags = tags,
                    .g0start = 1,
                    .split = 1,
                    .g2start = 2,
                    .nao = 4,
                    .ncols = 4,
                    .nirrep = 2,
                    .second_region = second});
        const std::vector<double> col3 =
            second ? std::vector<double>{3, 4, 0, 0} : std::vector<double>(4, 0.0);
        std::vector<double> expected = {1, 2, 0, 0, 0, 0, 5, 6};
        expected.insert(expected.end(), col3.begin(), col3.end());
        expected.insert(expected.end(), 4, 0.0);
        EXPECT_EQ(res, expected) << "second region " << second;
    }
}

TEST(Transfer, DematTwoSetsAndTheSmallKernels) {
    // Alpha orbitals (1,0), (0,1); beta orbitals (0,1), (1,0). Alpha: orbital 1 singly occupied at -1;
    // beta: both occupied at -2 and -3. W = -2 sum eps o c c^T = {2 + 6, 0, 4}.
    const std::vector<double> ca = {1, 0, 0, 1}, cb = {0, 1, 1, 0};
    const std::vector<double> occ = {1, 0, 1, 1}, ea = {-1, 5}, eb = {-2, -3};
    const std::int64_t n[] = {2};
    std::vector<double> w(3, 9.0);
    qx::demat(ca.data(), w.data(), occ.data(), ea.data(), n, 3, 1, 2, 2, 2, 1, cb.data(), eb.data(), true, "",
              qx::mpiparam{}, std::cout); // two sets never read the multipliers
    EXPECT_EQ(w, (std::vector<double>{8, 0, 4}));

    // I = J adds -2X c_I c_I^T.
    const std::vector<double> c = {1, 2, 0, 1};
    std::vector<double> e(3, 0.0);
    qx::eijxij(2, c.data(), e.data(), 0.5, 1, 1);
    EXPECT_EQ(e, (std::vector<double>{-1, -2, -4}));

    // One row, one column: w = 2 A9^2 A8 = 24; W1 = -24 (P^2 + Q^2), W2 = -24 (R^2 + S^2), the rest zeroed.
    const double p = 1, q = 2, r = 3, s = 0.5, a8 = 3, a9 = 2;
    std::vector<double> w8(8, 9.0);
    qx::demat_2c(&p, &q, &r, &s, w8.data(), 1, 1, &a8, &a9);
    EXPECT_EQ(w8, (std::vector<double>{-120, -222, 0, 0, 0, 0, 0, 0}));
}

TEST(Transfer, DematOneSet) {
    // One orbital, eps -0.5, occupation 2: W = 2 c c^T.
    const std::vector<double> c = {1, 2, 0, 1}; // orbital 1 = (1, 2)
    const std::vector<double> occ = {2, 0}, eps = {-0.5, 3.0};
    const std::int64_t n[] = {2};
    std::vector<double> w(3, 9.0);
    // Open-shell count 0: the control file is not touched (there is none).
    qx::demat(c.data(), w.data(), occ.data(), eps.data(), n, 3, 1, 2, 1, 2, 0, nullptr, nullptr, false, "",
              qx::mpiparam{}, std::cout);
    EXPECT_EQ(w, (std::vector<double>{2, 4, 8}));
}

// The multiplier group, in the control file itself or behind "file=".
class DematMultipliers : public testing::Test {
protected:
    void SetUp() override {
        qx::file_utils::file_utils_init(); // the pool as a program's start-up leaves it
        dir = std::filesystem::temp_directory_path() / ("qx_demat_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        control = (dir / "control").string();
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    void write(const std::string& name, const std::string& text) const { std::ofstream(dir / name) << text; }
    // Irrep 1 with two SAOs, orbitals (1, 2) and (0, 1); irrep 2 with one SAO, coefficient 3. Only the
    // first orbital is occupied (2 electrons, eps -0.5), so W = {2, 4, 8 | 0} before the multipliers.
    // Standard output goes to *out when given (fatal_text captures it otherwise).
    std::vector<double> run(std::string* out = nullptr) const {
        const std::vector<double> c = {1, 2, 0, 1, 3};
        const std::vector<double> occ = {2, 0, 0}, eps = {-0.5, 3.0, 1.0};
        const std::int64_t n[] = {2, 1};
        std::vector<double> w(4, 9.0);
        if (out) testing::internal::CaptureStdout();
        qx::demat(c.data(), w.data(), occ.data(), eps.data(), n, 4, 2, 3, 1, 2, 1, nullptr, nullptr, false,
                  control, qx::mpiparam{}, std::cout);
        if (out) *out = testing::internal::GetCapturedStdout();
        return w;
    }
    std::filesystem::path dir;
    std::string control;
};

// lambda 0.25 on orbitals 1, 2 of irrep 1 and lambda -1 on orbital 1 of irrep 2, worked by hand:
// W(r,s) -= 2 lambda (C(s,a) C(r,b) + C(s,b) C(r,a)) gives {2, 4 - 0.5, 8 - 2 | 0 + 2*2*9}.
const std::string data_lines = "  0.25  0 0 0  1 1 2\n# a comment line\n -1.0d0 0 0 0 2 1 1\n";
const std::vector<double> expected_w = {2, 3.5, 6, 36};
const std::string expected_out = "\n number of off-diagonal lagrangians read in for open-shell density :     2\n\n";

TEST_F(DematMultipliers, GroupInTheControlFile) {
    // A commented-out group line and the group after $end are not taken.
    write("control", "$title\n#$off-diagonal lagrange multipliers\n$off-diagonal lagrange multipliers\n" + data_lines +
                         "$end\n$off-diagonal lagrange multipliers\n 5.0 0 0 0 1 1 1\n");
    std::string out;
    EXPECT_EQ(run(&out), expected_w);
    EXPECT_EQ(out, expected_out);
}

TEST_F(DematMultipliers, GroupBehindAFileReference) {
    // The referenced name is taken relative to the control file, not to the working directory.
    write("control", "$title\n$off-diagonal lagrange multipliers    file=lagrange\n$end\n");
    write("lagrange", "$off-diagonal lagrange multipliers\n" + data_lines + "$end\n");
    std::string out;
    EXPECT_EQ(run(&out), expected_w);
    EXPECT_EQ(out, expected_out);
}

TEST_F(DematMultipliers, BadGroupsStopAndGiveTheirUnitBack) {
    const std::string bad = " error reading $off-diagonal lagrange multipliers !";
    const std::string group = "$off-diagonal lagrange multipliers\n";
    struct bad_case {
        const char* what;
        std::string control, referenced, message;
    };
    const bad_case cases[] = {
        {"no group", "$title\n$end\n", "", bad},
        {"group only after $end", "$title\n$end\n" + group + data_lines, "", bad},
        {"referenced file missing", "$off-diagonal lagrange multipliers file=nowhere\n$end\n", "", bad},
        {"referenced file without the group", "$off-diagonal lagrange multipliers file=lagrange\n$end\n",
         "$title\n$end\n", bad},
        {"end of file before the closing line", group + data_lines, "", bad},
        {"line that is no number", group + " lambda 0 0 0 1 1 1\n$end\n", "", bad},
        {"line with too few numbers", group + " 0.25 0 0 0 1 1\n$end\n", "", bad},
        // a NaN went into the energy-weighted density
        {"multiplier that is not finite", group + " nan 0 0 0 1 1 1\n$end\n", "",
         "$off-diagonal lagrange multipliers in " + (dir / "control").string() +
             ", line \"nan 0 0 0 1 1 1\": multiplier \"nan\" is not a finite number"},
        {"irrep 3 of 2", group + " 0.25 0 0 0 3 1 1\n$end\n", "",
         "demat: irrep number out of range in $off-diagonal lagrange multipliers"},
        {"irrep 0", group + " 0.25 0 0 0 0 1 1\n$end\n", "",
         "demat: irrep number out of range in $off-diagonal lagrange multipliers"},
        {"orbital 2 of a one-orbital irrep", group + " 0.25 0 0 0 2 1 2\n$end\n", "",
         "demat: orbital number out of range in $off-diagonal lagrange multipliers"},
        {"orbital 0", group + " 0.25 0 0 0 1 0 1\n$end\n", "",
         "demat: orbital number out of range in $off-diagonal lagrange multipliers"},
    };
    const std::int64_t first = qx::file_utils::getunit("probe");
    std::int64_t held = first;
    qx::file_utils::releaseunit(held);
    for (const auto& k : cases) {
        std::filesystem::remove(dir / "lagrange");
        write("control", k.control);
        if (!k.referenced.empty()) write("lagrange", k.referenced);
        EXPECT_EQ(qxtest::fatal_text([&] { run(); }), k.message) << k.what;
        std::int64_t next = qx::file_utils::getunit("probe");
        EXPECT_EQ(next, first) << k.what << ": a unit stayed taken";
        qx::file_utils::releaseunit(next);
    }
    // No control file at all.
    std::filesystem::remove(dir / "control");
    EXPECT_EQ(qxtest::fatal_text([&] { run(); }), bad);
}

} // namespace

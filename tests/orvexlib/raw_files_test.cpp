// The raw integral-file layer: the ten slots, word buffers written and read back byte for byte, short
// reads that leave the position alone, truncation on creation and the stop on a file that cannot be opened.
#include "orvexlib/raw_files.hpp"
#include "support/runtime.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct tmpdir {
    fs::path dir;
    tmpdir() {
        std::random_device rd;
        dir = fs::temp_directory_path() / ("qx_raw_" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(dir);
    }
    // The error_code overload reports a failed removal through ec instead of throwing, as an
    // exception leaving a destructor would end the test program.
    ~tmpdir() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::string file(const std::string& n) const { return (dir / n).string(); }
};

TEST(RawFiles, TenSlotsThenNoneAndTheSlotChecks) {
    tmpdir t;
    const std::string f = t.file("twoint");
    ASSERT_EQ(qx::cfcreat(f), 0);
    std::vector<std::int32_t> got;
    // Eleven opens of one file: the first ten take slots 0 to 9 in order, the eleventh finds no
    // free slot and returns -2.
    for (int k = 0; k < 11; ++k)
        got.push_back(qx::cfopen(f));
    EXPECT_EQ(got, (std::vector<std::int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, -2}));
    // Two codes are told apart: -1 for a slot number outside 0 to 9, -2 for a number in range
    // whose slot is not open. Slot 3 below gives -2 once closed, slot 12 gives -1.
    EXPECT_EQ(qx::cfclose(10), -1);
    EXPECT_EQ(qx::cfclose(-1), -1);
    for (std::int32_t s = 0; s < 10; ++s)
        EXPECT_EQ(qx::cfclose(s), 0);
    EXPECT_EQ(qx::cfclose(3), -2);
    double w = 0.0;
    EXPECT_EQ(qx::cfwrite(3, &w, 1), -2);
    EXPECT_EQ(qx::cfread(12, &w, 1), -1);
}

TEST(RawFiles, BuffersReadBackBitForBitAndShortReadsKeepThePosition) {
    tmpdir t;
    const std::string f = t.file("twoint");
    ASSERT_EQ(qx::cfcreat(f), 0);
    std::mt19937_64 gen(7);
    // 3 * 2048 + 17 = 6161 words, so four buffers are needed and the last one is mostly padding.
    std::vector<double> words(3 * 2048 + 17);
    // Random bit patterns can be NaNs, which compare unequal to themselves; hence the copy by
    // memcpy and the later check by memcmp.
    for (auto& x : words) {
        const std::uint64_t bits = gen();
        std::memcpy(&x, &bits, 8);
    }
    const std::int32_t s = qx::cfopen(f);
    ASSERT_GE(s, 0);
    for (int b = 0; b < 4; ++b) // the last buffer carries the 17 words and zeros
    {
        std::vector<double> buf(2048, 0.0);
        // For b = 3 the buffer starts at word 6144, so the copy ends at k = 17 and 2031 zeros
        // remain.
        for (std::size_t k = 0; k < 2048 && b * 2048 + k < words.size(); ++k)
            buf[k] = words[b * 2048 + k];
        ASSERT_EQ(qx::cfwrite(s, buf.data(), 2048), 0);
        // The size is checked while the slot is open: 2048 words of 8 bytes add 16384 bytes per
        // write, visible at once.
        EXPECT_EQ(fs::file_size(f), std::uintmax_t(16384 * (b + 1)));
    }
    ASSERT_EQ(qx::cfclose(s), 0);
    const std::int32_t r = qx::cfopen(f);
    std::vector<double> back(4 * 2048);
    for (int b = 0; b < 4; ++b)
        ASSERT_EQ(qx::cfread(r, back.data() + b * 2048, 2048), 0);
    EXPECT_EQ(std::memcmp(back.data(), words.data(), words.size() * 8), 0);
    // All four buffers are consumed, so a further read returns -3, and so does a repeated one.
    EXPECT_EQ(qx::cfread(r, back.data(), 2048), -3);
    EXPECT_EQ(qx::cfread(r, back.data(), 2048), -3);
    EXPECT_EQ(qx::cfclose(r), 0);
    // a short read in the middle puts the position back where it was
    fs::resize_file(f, 3000 * 8);
    const std::int32_t p = qx::cfopen(f);
    ASSERT_EQ(qx::cfread(p, back.data(), 2048), 0);
    // The file now has 3000 words. After 2048 of them 952 are left, too few for a full buffer. The
    // next read gets words 2048 to 2999 only if this failed one moved the position back.
    EXPECT_EQ(qx::cfread(p, back.data(), 2048), -3);
    ASSERT_EQ(qx::cfread(p, back.data(), 952), 0);
    EXPECT_EQ(std::memcmp(back.data(), words.data() + 2048, 952 * 8), 0);
    EXPECT_EQ(qx::cfclose(p), 0);
    EXPECT_EQ(qx::cfremove(f), 0);
    EXPECT_NE(qx::cfremove(f), 0);
}

TEST(RawFiles, CreationTruncatesAndAMissingFileStops) {
    tmpdir t;
    const std::string f = t.file("old");
    std::ofstream(f) << std::string(1000, 'x');
    ASSERT_EQ(qx::cfcreat(f), 0);
    EXPECT_EQ(fs::file_size(f), 0u);
    // The parent directory is absent, so creation fails. The inner expectation runs inside the
    // capture, which lets one call check both the return value and the text.
    EXPECT_EQ(qx_test::stdout_of([&] { EXPECT_EQ(qx::cfcreat(t.file("no/such/dir")), -1); }),
              "CREAT failed!");
    const std::string out = qx_test::stdout_of_stop([&] { qx::cfopen(t.file("missing")); });
    EXPECT_NE(out.find("\nError in open, (errno = 2)\n"), std::string::npos) << out;
}

} // namespace

#include "utilib/fmat.hpp"
#include "utilib/quit.hpp"

#include <gtest/gtest.h>
#include <vector>

namespace {

TEST(Fmat, OneBasedColumnMajorWithLeadingDimension) {
    std::vector<double> buf(12);
    for (std::size_t k = 0; k < buf.size(); ++k) buf[k] = double(k);
    qx::fmat a(buf.data(), 3, 3, 4); // 3x3 inside a 4-row buffer
    EXPECT_EQ(a(1, 1), 0.0);
    EXPECT_EQ(a(3, 1), 2.0);
    EXPECT_EQ(a(1, 2), 4.0);
    EXPECT_EQ(a(3, 3), 10.0);
    a(2, 3) = -1.0;
    EXPECT_EQ(buf[9], -1.0);
}

TEST(Fmat, PackedIndexIsSymmetricAndDense) {
    std::int64_t expect = 1;
    for (std::int64_t i = 1; i <= 6; ++i)
        for (std::int64_t j = 1; j <= i; ++j) {
            EXPECT_EQ(qx::packed_index(i, j), expect);
            EXPECT_EQ(qx::packed_index(j, i), expect);
            ++expect;
        }
}

TEST(Quit, ThrowsFatalAfterPrinting) {
    testing::internal::CaptureStdout();
    EXPECT_THROW(qx::quit(" bad input"), qx::fatal);
    // one blank of the layout, then the message with its own leading blank (the module-stack block
    // before it and the program line after it are checked by the stop-layout tests)
    EXPECT_NE(testing::internal::GetCapturedStdout().find("\n  bad input\n"), std::string::npos);
    EXPECT_EQ(qx::run_main([] () -> int { qx::quit(" x"); }), 1);
}

} // namespace

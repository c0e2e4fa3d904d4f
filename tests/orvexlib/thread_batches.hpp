#pragma once
// The Fock builds' protocol table of integral batches per thread: on four threads each thread has a row,
// numbered in order, with some batches, and the rows add up to the build's batch count.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>

inline void expect_batches_on_four_threads(const std::string& p, std::int64_t batches) {
    const auto at = p.find("number of threads:  4\nnumber of integral batches per thread:\n");
    ASSERT_NE(at, std::string::npos) << p;
    std::istringstream rows(p.substr(p.find(":\n", at + 20) + 2));
    std::int64_t total = 0;
    for (std::int64_t t = 0; t < 4; ++t) {
        std::int64_t thread = -1, count = -1;
        rows >> thread >> count;
        EXPECT_EQ(thread, t);
        EXPECT_GT(count, 0);
        total += count;
    }
    EXPECT_EQ(total, batches);
}

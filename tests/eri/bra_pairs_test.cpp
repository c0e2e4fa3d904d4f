// The bra pair record keeps its arrays in one block of its own: a copy or a moved-to record must read
// its own values, whatever becomes of the record it came from (vectors of pairs are copied and grown).
#include <gtest/gtest.h>

#include <vector>

#include "intlib/eri_general.hpp"

namespace {

void fill(qx::eri::bra_pairs& p, std::int64_t n, double base) {
    p.resize(n);
    p.nabpr = n;
    for (std::int64_t m = 0; m < n; ++m) {
        p.zetab[m] = base + m;
        p.ratab[m] = -(base + m);
        for (int k = 0; k < 3; ++k) {
            p.aab[3 * m + k] = base + 10 * m + k;
            p.bab[3 * m + k] = -(base + 10 * m + k);
        }
    }
    p.expabmin = base;
}

void expect_values(const qx::eri::bra_pairs& p, std::int64_t n, double base) {
    ASSERT_EQ(p.nabpr, n);
    EXPECT_EQ(p.expabmin, base);
    const double* lo = p.block();
    const double* hi = lo + p.block_words();
    for (const double* a : {p.zetab, p.ratab, p.aab, p.bab}) {
        EXPECT_GE(a, lo);
        EXPECT_LT(a, hi);
    }
    for (std::int64_t m = 0; m < n; ++m) {
        EXPECT_EQ(p.zetab[m], base + m);
        EXPECT_EQ(p.ratab[m], -(base + m));
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(p.aab[3 * m + k], base + 10 * m + k);
            EXPECT_EQ(p.bab[3 * m + k], -(base + 10 * m + k));
        }
    }
}

TEST(BraPairs, CopiesAndMovesReadTheirOwnBlock) {
    qx::eri::bra_pairs a;
    fill(a, 5, 100.0);
    qx::eri::bra_pairs copy(a);
    qx::eri::bra_pairs assigned;
    fill(assigned, 2, 7.0);
    assigned = a;
    fill(a, 9, -50.0); // the source changes and grows after being copied
    expect_values(copy, 5, 100.0);
    expect_values(assigned, 5, 100.0);

    qx::eri::bra_pairs moved(std::move(copy));
    expect_values(moved, 5, 100.0);
    qx::eri::bra_pairs target;
    target = std::move(moved);
    expect_values(target, 5, 100.0);

    std::vector<qx::eri::bra_pairs> many(3);
    for (std::size_t i = 0; i < many.size(); ++i)
        fill(many[i], static_cast<std::int64_t>(i + 1), 1000.0 * static_cast<double>(i));
    many.resize(40); // reallocation moves the records
    for (std::size_t i = 0; i < 3; ++i)
        expect_values(many[i], static_cast<std::int64_t>(i + 1), 1000.0 * static_cast<double>(i));
}

} // namespace

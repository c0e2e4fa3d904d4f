// The file and transformation utilities of the analysis densities: packed densities read back from an
// unformatted file, and the sparse transformation of coefficient columns.
#include <cmath>
#include <vector>

#include "anelixlib/analysis_density.hpp"
#include "anelixlib/moments.hpp"
#include "support.hpp"
#include "utilib/file_utils.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/quit.hpp"

namespace {

using namespace anelix_test;

void write_records(const std::string& name, const std::vector<std::vector<double>>& records) {
    std::int64_t u = qx::file_utils::open_seq(name, {.form = "unformatted", .status = "replace"});
    for (const auto& r : records) {
        qx::fio::record_writer w;
        w.put(r);
        qx::fio::write_record(u, w.bytes());
    }
    qx::file_utils::releaseunit(u);
}

// The electrons of each density set: the charge column of the order-0 moments.
std::vector<double> electrons_of(const qx::calculation& c, const qx::density_sets& d) {
    const auto t = qx::mkdipo(d, 1, {0, 0, 0}, c.mol, c.view, qx::embedding_sites{});
    std::vector<double> n;
    for (std::int64_t k = 1; k <= d.nsets; ++k)
        n.push_back(std::abs(t.at(1, k + 1)));
    return n;
}

// A closed-shell run has the total density alone; an unrestricted one adds the spin density alpha - beta,
// which vanishes when both spins hold the same orbitals with the same occupations.
TEST(AnalysisDensities, TotalAndSpinDensitySets) {
    {
        const scratch_dir dir(calculation_dir("h2o"));
        const qx::calculation c = qx::load_calculation(dir.path().string());
        const qx::density_sets d = qx::analysis_densities(c);
        EXPECT_EQ(d.nsets, 1);
        EXPECT_EQ(d.ntri, d.n * (d.n + 1) / 2);
        EXPECT_EQ(std::int64_t(d.d.size()), d.ntri);
        const auto n = electrons_of(c, d);
        EXPECT_NEAR(n[0], 10.0, 1e-8);
    }
    const scratch_dir dir(calculation_dir("ch3"));
    qx::calculation c = qx::load_calculation(dir.path().string());
    ASSERT_TRUE(c.occ.uhf);
    const qx::density_sets d = qx::analysis_densities(c);
    ASSERT_EQ(d.nsets, 2);
    const auto n = electrons_of(c, d);
    EXPECT_NEAR(n[0], 9.0, 1e-8);
    EXPECT_NEAR(n[1], 1.0, 1e-8);
    c.beta = c.alpha;
    c.occ.beta = c.occ.alpha;
    const qx::density_sets same = qx::analysis_densities(c);
    for (std::int64_t k = 0; k < same.ntri; ++k)
        ASSERT_EQ(same.d[std::size_t(same.ntri + k)], 0.0) << k;
}

// Records are read in turn; the factor scales the off-diagonal elements of every triangle, the diagonal
// (elements 1, 3, 6 of order 3) stays; an empty record serves k = 0; a short record stops the run.
TEST(Rddens, TrianglesInTurnWithTheOffDiagonalFactor) {
    const scratch_dir d;
    const std::string name = d.file("dens");
    write_records(name, {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {}, {1, 2, 3}, {1, 2}});
    std::int64_t u = qx::file_utils::open_seq(name, {.form = "unformatted", .status = "old"});
    std::vector<double> dens(12, -1.0);
    qx::rddens(dens.data(), 3, u, 2, 2.0);
    EXPECT_EQ(dens, (std::vector<double>{1, 4, 3, 8, 10, 6, 7, 16, 9, 20, 22, 12}));
    dens.assign(1, -1.0);
    qx::rddens(dens.data(), 3, u, 0, 2.0);
    EXPECT_EQ(dens[0], -1.0);
    dens.assign(3, 0.0);
    qx::rddens(dens.data(), 2, u, 1, 0.5);
    EXPECT_EQ(dens, (std::vector<double>{1, 1, 3}));
    EXPECT_THROW(qx::rddens(dens.data(), 2, u, 1, 1.0), qx::fatal);
    qx::file_utils::releaseunit(u);
}

// target(:, c) += T source(:, c): row j of T holds count[j] entries (target row, coefficient); the
// target keeps what it held.
TEST(Tranmo, SparseRowsAccumulateIntoTheTarget) {
    const std::vector<double> source{1, 2, 3, 4}; // columns (1, 2) and (3, 4)
    const std::vector<std::int64_t> count{2, 1}, index{1, 3, 2};
    const std::vector<double> coefficient{0.5, -1.0, 2.0};
    std::vector<double> target(6, 1.0), work(2, 0.0); // leading dimension 3
    qx::tranmo(source.data(), target.data(), work.data(), 2, index.data(), count.data(), coefficient.data(),
               3);
    // column 1: row 1 += 0.5 * 1, row 3 += -1 * 1, row 2 += 2 * 2
    EXPECT_EQ(target, (std::vector<double>{1.5, 5.0, 0.0, 2.5, 9.0, -2.0}));
}

} // namespace

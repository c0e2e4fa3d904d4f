#pragma once
// Helpers of the calculation tests: a calculation directory copied into a scratch directory, dense
// matrix helpers and the reference files of the test data.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "algebralib/lapack.hpp"
#include "support/reference_values.hpp"
#include "calculation/calculation.hpp"
#include "support/runtime.hpp"

namespace calc_test {

namespace fs = std::filesystem;

// A scratch copy of a calculation directory (or an empty one), removed at the end of the test.
class scratch_calc {
  public:
    explicit scratch_calc(const fs::path& from = {}) {
        std::random_device rd;
        dir_ = fs::temp_directory_path() / ("qx_calc_" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(dir_);
        if (!from.empty()) qx_test::copy_tree(from, dir_);
    }
    ~scratch_calc() {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    scratch_calc(const scratch_calc&) = delete;
    scratch_calc& operator=(const scratch_calc&) = delete;
    const fs::path& path() const { return dir_; }
    void write(const std::string& name, const std::string& text) const { std::ofstream(dir_ / name) << text; }

  private:
    fs::path dir_;
};

inline fs::path data_dir() {
    return fs::path(QX_TEST_DATA) / "calculation";
}
inline fs::path examples_dir() {
    return fs::path(QX_SOURCE_DIR) / "examples";
}

// "key v1 v2 ..." lines of a reference file ('#' lines are comments).
inline std::map<std::string, std::vector<double>> read_values(const fs::path& file) {
    return qx_test::read_key_values(file.string());
}

// Square n x n from a packed lower triangle.
inline std::vector<double> square(const double* p, std::int64_t n) {
    std::vector<double> a(std::size_t(n * n));
    for (std::int64_t i = 0; i < n; ++i)
        for (std::int64_t j = 0; j <= i; ++j)
            a[std::size_t(i * n + j)] = a[std::size_t(j * n + i)] = p[std::size_t(i * (i + 1) / 2 + j)];
    return a;
}

inline std::vector<double> eigenvalues(std::vector<double> a, std::int64_t n,
                                       std::vector<double>* vectors = nullptr) {
    std::vector<double> e(static_cast<std::size_t>(n)), work(static_cast<std::size_t>(8 * n + 8));
    std::int64_t info = 0;
    if (n > 0) qx::dsyev(vectors ? 'V' : 'N', 'L', n, a.data(), n, e.data(), work.data(), 8 * n + 8, info);
    EXPECT_EQ(info, 0);
    if (vectors) *vectors = a;
    return e;
}

// Eigenvalues of A x = e S x (both n x n symmetric, S positive definite), ascending, through S^(-1/2).
inline std::vector<double> generalised_eigenvalues(const std::vector<double>& a, const std::vector<double>& s,
                                                   std::int64_t n) {
    std::vector<double> v;
    const auto es = eigenvalues(s, n, &v);
    const auto N = std::size_t(n);
    std::vector<double> x(N * N), y(N * N, 0.0), t(N * N, 0.0);
    for (std::size_t k = 0; k < N; ++k)
        for (std::size_t i = 0; i < N; ++i)
            x[k * N + i] = v[k * N + i] / std::sqrt(es[k]);
    for (std::size_t q = 0; q < N; ++q)
        for (std::size_t j = 0; j < N; ++j)
            for (std::size_t i = 0; i < N; ++i)
                t[q * N + i] += a[j * N + i] * x[q * N + j];
    for (std::size_t q = 0; q < N; ++q)
        for (std::size_t p = 0; p < N; ++p)
            for (std::size_t i = 0; i < N; ++i)
                y[q * N + p] += x[p * N + i] * t[q * N + i];
    return eigenvalues(y, n);
}

} // namespace calc_test

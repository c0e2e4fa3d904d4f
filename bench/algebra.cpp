// TRITRN and RDIAG against the library's dsyev for n = 1000.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "algebralib/lapack.hpp"
#include "algebralib/packed_products.hpp"
#include "algebralib/rdiag.hpp"

namespace {

// The 64-bit type keeps products such as n * n and j * n + i in 64 bits. A full matrix has
// 1,000,000 elements, a packed triangle 500,500.
constexpr std::int64_t n = 1000;

std::vector<double> random_symmetric() {
    // The generator is seeded anew on every call, so all calls return the same matrix and s and c
    // below hold equal values in separate storage.
    std::mt19937_64 g(7);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> s(n * n);
    for (std::int64_t j = 0; j < n; ++j)
        for (std::int64_t i = 0; i <= j; ++i) s[j * n + i] = s[i * n + j] = u(g);
    return s;
}
std::vector<double> packed(const std::vector<double>& s) {
    std::vector<double> t;
    // Lower triangle row after row: element (i, j) with j <= i lands at i (i + 1) / 2 + j, so (2,
    // 1) is at 4.
    for (std::int64_t i = 0; i < n; ++i)
        for (std::int64_t j = 0; j <= i; ++j) t.push_back(s[j * n + i]);
    return t;
}

void BM_dsyev(benchmark::State& st) {
    const auto s = random_symmetric();
    std::vector<double> a, w(n), work(1);
    std::int64_t info = 0;
    a = s;
    // A work length of -1 only asks for the best workspace size, which comes back in work[0]; one
    // element is therefore enough until the resize.
    qx::dsyev('V', 'U', n, a.data(), n, w.data(), work.data(), -1, info);
    work.resize(static_cast<std::size_t>(work[0]));
    for (auto _ : st) {
        // dsyev overwrites a with the eigenvectors, so each pass needs a fresh copy; the copy is
        // part of the measured time.
        a = s;
        qx::dsyev('V', 'U', n, a.data(), n, w.data(), work.data(), static_cast<std::int64_t>(work.size()), info);
        benchmark::DoNotOptimize(w.data());
    }
}
void BM_rdiag(benchmark::State& st) {
    const auto t = packed(random_symmetric());
    std::vector<double> a, v(n * n), e(n);
    const qx::mpiparam procs;
    for (auto _ : st) {
        a = t;
        std::fill(v.begin(), v.end(), 0.0);
        for (std::int64_t i = 0; i < n; ++i) v[i * n + i] = 1.0;
        qx::rdiag(a.data(), v.data(), e.data(), n, 1e-12, false, -1, procs);
        benchmark::DoNotOptimize(e.data());
    }
}
// The same work as a full C^T A C with dense products, for the transformation.
void BM_dgemm_ctac(benchmark::State& st) {
    const auto s = random_symmetric(), c = random_symmetric();
    std::vector<double> w(n * n), b(n * n);
    for (auto _ : st) {
        // First w = S C, then b = C^T w. The zero beta makes each product replace its target, so
        // nothing carries over between passes.
        qx::dgemm('n', 'n', n, n, n, 1.0, s.data(), n, c.data(), n, 0.0, w.data(), n);
        qx::dgemm('t', 'n', n, n, n, 1.0, c.data(), n, w.data(), n, 0.0, b.data(), n);
        benchmark::DoNotOptimize(b.data());
    }
}
void BM_tritrn(benchmark::State& st) {
    const auto s = random_symmetric(), c = random_symmetric();
    const auto t = packed(s);
    std::vector<double> b(n * (n + 1) / 2);
    const qx::mpiparam procs;
    for (auto _ : st) {
        qx::tritrn(n, n, b.data(), t.data(), c.data(), -1, procs);
        benchmark::DoNotOptimize(b.data());
    }
}

BENCHMARK(BM_dsyev)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_rdiag)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_dgemm_ctac)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_tritrn)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

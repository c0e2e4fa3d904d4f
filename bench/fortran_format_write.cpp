// Writes 10^6 doubles in (4d20.14) to a file, as MO coefficients are written: one WRITE of 1000
// coefficients per orbital, 1000 orbitals; and the same values one by one through a quantity's writer.
#include "utilib/fortran_format.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/quantity.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int n = 1000;

std::vector<double> coefficients() {
    std::vector<double> c(static_cast<std::size_t>(n) * n);
    for (std::size_t k = 0; k < c.size(); ++k)
        c[k] = std::sin(0.7 * static_cast<double>(k + 1)) * std::pow(10.0, static_cast<double>(k % 7) - 3.0);
    return c;
}

void BM_write_4d20_14_to_file(benchmark::State& state) {
    const auto c = coefficients();
    const std::string file = (std::filesystem::temp_directory_path() / "qx_bench_4d20.txt").string();
    for (auto _ : state) {
        qx::fio::open_spec s;
        s.file = file;
        s.status = qx::fio::file_status::replace;
        qx::fio::open(90, s);
        for (int j = 0; j < n; ++j)
            qx::fio::write(90, "(4d20.14)", std::span<const double>(c.data() + static_cast<std::size_t>(j) * n, n));
        qx::fio::close(90);
    }
    std::filesystem::remove(file);
    state.SetItemsProcessed(state.iterations() * n * n);
}
BENCHMARK(BM_write_4d20_14_to_file)->Unit(benchmark::kMillisecond);

void BM_format_4d20_14_in_memory(benchmark::State& state) {
    const auto c = coefficients();
    std::string out;
    for (auto _ : state) {
        out.clear();
        for (int j = 0; j < n; ++j) {
            thread_local std::vector<qx::fitem> items;
            items.assign(c.begin() + static_cast<std::ptrdiff_t>(j) * n, c.begin() + static_cast<std::ptrdiff_t>(j + 1) * n);
            qx::fortran_format::cached("(4d20.14)").write(out, items);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * n * n);
}
BENCHMARK(BM_format_4d20_14_in_memory)->Unit(benchmark::kMillisecond);

// The same values one by one through a declared quantity's writer, in e20.14 with e22.14e3 where a
// three-digit exponent would lose its letter (a molden file's reals), against the same values through
// one cached format each: what a declaration's writer adds per value.
const qx::quantity molden_real{"coefficient", qx::number_domain::finite(), "e20.14", "e22.14e3"};

void BM_quantity_write_to(benchmark::State& state) {
    const auto c = coefficients();
    std::string out;
    for (auto _ : state) {
        out.clear();
        for (double v : c) molden_real.write_to(out, v, "bench");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * n * n);
}
BENCHMARK(BM_quantity_write_to)->Unit(benchmark::kMillisecond);

void BM_cached_format_per_value(benchmark::State& state) {
    const auto c = coefficients();
    std::string out;
    for (auto _ : state) {
        out.clear();
        for (double v : c) {
            const qx::fitem item[] = {qx::fitem(v)};
            qx::fortran_format::cached("(e20.14)").write(out, item);
            out.pop_back();
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * n * n);
}
BENCHMARK(BM_cached_format_per_value)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

// The analysis step on a large molecule: densities and electrostatic moments to order 3 of n-C33H68
// (101 atoms) in def2-SVP, with random orthonormal orbitals (the cost does not depend on the orbitals).
// Needs QUIVRDIR pointing at the built share/ for the basis library.
#include <benchmark/benchmark.h>

#include "alkane_fixture.hpp"
#include "anelixlib/moments.hpp"

namespace {

using bench_alkane::fixture;

void BM_DensitiesAndMomentsToOrder3(benchmark::State& state) {
    static fixture f;
    for (auto _ : state) {
        const auto d = qx::analysis_densities(f.c);
        const auto t = qx::mkdipo(d, 4, {0, 0, 0}, f.c.mol, f.c.view, {});
        benchmark::DoNotOptimize(t.total.data());
    }
    state.counters["nbf"] = double(f.c.nbf());
}
BENCHMARK(BM_DensitiesAndMomentsToOrder3)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

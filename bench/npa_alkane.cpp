// Natural population analysis of n-C33H68 (101 atoms) in def2-SVP, 802 functions, with random orthonormal
// orbitals (the cost does not hang on the orbitals), on 1, 2, 4 and 8 threads of the run (the math library
// given as many). Needs QUIVRDIR pointing at the built share/ for the basis library.
#include <benchmark/benchmark.h>

#include "alkane_fixture.hpp"
#include "anelixlib/npa.hpp"
#include "pdummylib/blas_threads.hpp"
#include "pdummylib/thread_team.hpp"

namespace {

struct npa_input {
    bench_alkane::fixture f;
    std::vector<double> d, s;
    npa_input() {
        d = qx::density_in_ao(f.c, f.c.alpha, f.c.occ.alpha);
        for (double& x : d)
            x *= 2.0; // both spins
        s = qx::one_electron(f.c, "overlap", qx::integral_basis::ao);
    }
};

void BM_NaturalPopulationAnalysis(benchmark::State& state) {
    static npa_input in;
    const std::int64_t saved = qx::run_threads();
    qx::set_run_threads(state.range(0));
    const qx::blas_thread_scope blas(state.range(0));
    double population = 0.0;
    for (auto _ : state) {
        const qx::npa_result r = qx::natural_population_analysis(in.f.c, in.d, in.s, qx::npa_settings{});
        population = r.population;
        benchmark::DoNotOptimize(r.coef.data());
    }
    qx::set_run_threads(saved);
    state.counters["population"] = population;
    state.counters["nbf"] = double(in.f.c.nbf());
}
BENCHMARK(BM_NaturalPopulationAnalysis)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();

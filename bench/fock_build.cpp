// One full Fock build (2J - K, direct, on 1, 2, 4 and 8 threads, neglect threshold 1e-12) of n-dodecane in
// def2-SVP over Cartesian functions on a dense density (bench/dodecane_fock.hpp), checked against psi4's G of
// the same molecule, basis and density from its unscreened PK (bench/dodecane_g.txt, made by
// bench/psi4_jk_dodecane.py, which also times psi4's direct JK with cutoff 1e-12 for the ratio): the run is
// reported as an error when max |dG| > 1e-9. bench/fock_build_side_by_side runs it beside psi4 at 1 and 4
// threads (bench/psi4_jk_dodecane.py --timing THREADS).
#include <benchmark/benchmark.h>

#include "dodecane_fock.hpp"

namespace {

void BM_FockBuildDodecane(benchmark::State& state) {
    static const dodecane_fock::molecule mol =
        dodecane_fock::load(std::string(QX_BENCH_SOURCE) + "/dodecane.xyz");
    if (!mol.ok) {
        state.SkipWithError("def2-svp.gbs or dodecane.xyz not found");
        return;
    }
    dodecane_fock::build b(mol.view);
    const std::int64_t threads = state.range(0);
    for (auto _ : state) {
        b.run(1e-12, threads);
        benchmark::DoNotOptimize(b.f.data());
    }
    const std::int64_t n = mol.view.ncart;
    state.counters["functions"] = double(n);
    state.counters["threads"] = double(threads);
    state.counters["batches"] = double(b.cnt.nbatch);
    const auto want = dodecane_fock::read_reference(std::string(QX_BENCH_SOURCE) + "/dodecane_g.txt", n);
    if (want.empty()) {
        state.SkipWithError("dodecane_g.txt missing or not for this basis");
        return;
    }
    const double dg = dodecane_fock::max_abs_difference(b.g(), want);
    state.counters["max_dG"] = dg;
    if (!(dg <= 1e-9)) state.SkipWithError("G differs from psi4's by more than 1e-9");
}

// The first five carbons and their eleven hydrogens on one thread: the same loop and kernels in a run
// short enough for an instruction count under callgrind (no reference G; the whole molecule checks it).
void BM_FockBuildDodecaneSlice(benchmark::State& state) {
    static const dodecane_fock::molecule mol =
        dodecane_fock::load(std::string(QX_BENCH_SOURCE) + "/dodecane.xyz",
                            {1, 2, 3, 4, 5, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23});
    if (!mol.ok) {
        state.SkipWithError("def2-svp.gbs or dodecane.xyz not found");
        return;
    }
    dodecane_fock::build b(mol.view);
    for (auto _ : state) {
        b.run(1e-12, 1);
        benchmark::DoNotOptimize(b.f.data());
    }
    state.counters["functions"] = double(mol.view.ncart);
    state.counters["batches"] = double(b.cnt.nbatch);
}
BENCHMARK(BM_FockBuildDodecaneSlice)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

BENCHMARK(BM_FockBuildDodecane)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();

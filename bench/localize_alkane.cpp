// Foster-Boys and Pipek-Mezey localisation of the 134 occupied orbitals of n-C33H68 (101 atoms, def2-SVP, 802
// functions) through the localisation driver: operator integrals, transformation, the Jacobi sweeps and the
// post-processing. The orbitals are canonical-like and delocalised over the chain: the 134 lowest
// eigenvectors of the core Hamiltonian, which bench/psi4_localize_alkane.py builds the same way for psi4's
// localisers (the times of both are in that script). Needs QUIVRDIR pointing at the built share/.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <sstream>

#include "alkane_fixture.hpp"
#include "lmolib/localize.hpp"

namespace {

using i64 = std::int64_t;

struct core_orbitals {
    bench_alkane::fixture f;
    std::vector<i64> isel;
    core_orbitals() {
        qx::calculation& c = f.c;
        const i64 n = c.nsao_total;
        // one irrep: the SAO matrices are one packed triangle each
        const auto square = [n](const std::vector<double>& p) {
            std::vector<double> a(static_cast<std::size_t>(n * n));
            for (i64 i = 0, k = 0; i < n; ++i)
                for (i64 j = 0; j <= i; ++j, ++k)
                    a[std::size_t(i * n + j)] = a[std::size_t(j * n + i)] = p[std::size_t(k)];
            return a;
        };
        std::vector<double> h = square(qx::one_electron(c, "core")), s = square(qx::one_electron(c, "overlap"));
        std::vector<double> w(static_cast<std::size_t>(n));
        std::vector<double> work(std::size_t(64 * n));
        i64 info = 0;
        qx::dsygv(1, 'V', 'L', n, h.data(), n, s.data(), n, w.data(), work.data(), 64 * n, info);
        c.alpha.coef = h;
        c.alpha.energy = w;
        isel.assign(std::size_t(n), 0);
        for (i64 k = 0; k < 134; ++k)
            isel[std::size_t(k)] = 1;
    }
};

core_orbitals& orbitals() {
    static core_orbitals o;
    return o;
}

void localize(benchmark::State& state, bool pm) {
    core_orbitals& o = orbitals();
    qx::localize_options opt;
    opt.lboys = !pm;
    opt.lpm = pm;
    double functional = 0.0, sweeps = 0.0, rotations = 0.0;
    for (auto _ : state) {
        std::ostringstream out;
        const qx::localization_result r = qx::mkloca(o.f.c, o.f.c.alpha, o.isel, opt, "lmos", out);
        functional = r.functional;
        sweeps = double(r.solver.sweeps);
        rotations = double(r.solver.rotations);
        benchmark::DoNotOptimize(r.lmo.data());
    }
    state.counters["functional"] = functional;
    state.counters["sweeps"] = sweeps;
    state.counters["rotations"] = rotations;
    std::printf("%s functional %.17g, %.0f sweeps, %.0f rotations\n", pm ? "Pipek-Mezey" : "Foster-Boys",
                functional, sweeps, rotations);
    state.counters["nbf"] = double(o.f.c.nbf());
}

void BM_FosterBoys(benchmark::State& state) {
    localize(state, false);
}
void BM_PipekMezey(benchmark::State& state) {
    localize(state, true);
}
BENCHMARK(BM_FosterBoys)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_PipekMezey)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();

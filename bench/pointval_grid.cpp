// Values on a box grid for a large molecule: the density and the electrostatic potential of n-C33H68
// (101 atoms, def2-SVP, random orthonormal orbitals) on an 80 x 80 x 80 box around the molecule widened by
// 4 bohr, as $pointval writes them (the density one grid line at a time). The potential is timed on one
// plane of the box (80 x 80 points, screening of the primitive pairs included) and scales with the point
// count. psi4's cubeprop density on the same
// box is timed by bench/psi4_cubeprop_density.py (psi4 installed by hand).
#include <benchmark/benchmark.h>

#include "alkane_fixture.hpp"
#include "anelixlib/analysis_density.hpp"
#include "anelixlib/pointval_eval.hpp"
#include "anelixlib/pointval_grid.hpp"
#include "anelixlib/pointval_potential.hpp"

namespace {

using bench_alkane::fixture;

qx::plot_grid box_of(const qx::structure& mol) {
    qx::plot_grid g;
    for (std::size_t k = 0; k < 3; ++k) {
        double lo = 1e10, hi = -1e10;
        for (std::int64_t a = 1; a <= mol.natoms; ++a) {
            lo = std::min(lo, mol.x(int(k) + 1, a));
            hi = std::max(hi, mol.x(int(k) + 1, a));
        }
        g.start[k] = lo - 4;
        g.n[k] = 80;
        g.step[k] = (hi - lo + 8) / 79;
    }
    return g;
}

std::vector<double> line_of(const qx::plot_grid& g, std::int64_t k2, std::int64_t k3) {
    std::vector<double> p;
    for (std::int64_t k = 0; k < g.n[0]; ++k) {
        const auto r = g.position(k, k2, k3);
        p.insert(p.end(), r.begin(), r.end());
    }
    return p;
}

void BM_DensityOnABox80(benchmark::State& state) {
    static fixture f;
    static const auto d = qx::analysis_densities(f.c);
    const auto g = box_of(f.c.mol);
    const std::span<const double> packed(d.set(1), std::size_t(d.ntri));
    for (auto _ : state) {
        double sum = 0;
        qx::functions_on_points fun;
        qx::density_on_points r;
        for (std::int64_t k3 = 0; k3 < g.n[2]; ++k3)
            for (std::int64_t k2 = 0; k2 < g.n[1]; ++k2) {
                qx::evaluate_functions(f.c.view, line_of(g, k2, k3), 0, fun);
                qx::evaluate_density(packed, fun, r);
                sum += r.rho[0];
            }
        benchmark::DoNotOptimize(sum);
    }
    state.counters["points"] = double(g.total_points());
}
BENCHMARK(BM_DensityOnABox80)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_PotentialOnOnePlaneOfTheBox(benchmark::State& state) {
    static fixture f;
    static const auto d = qx::analysis_densities(f.c);
    const auto g = box_of(f.c.mol);
    const std::span<const double> packed(d.set(1), std::size_t(d.ntri));
    std::vector<double> pts;
    for (std::int64_t k2 = 0; k2 < g.n[1]; ++k2) {
        const auto l = line_of(g, k2, 40);
        pts.insert(pts.end(), l.begin(), l.end());
    }
    for (auto _ : state) {
        const qx::density_pairs pairs(f.c.view, packed);
        const auto r = qx::electrostatics_on_points(pairs, f.c.mol, pts, {.potential = true}, true, true);
        benchmark::DoNotOptimize(r.potential.data());
    }
    state.counters["points"] = double(pts.size() / 3);
}
BENCHMARK(BM_PotentialOnOnePlaneOfTheBox)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();

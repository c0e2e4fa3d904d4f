// Values on a box grid for a large molecule: the density and the electrostatic potential of n-C33H68
// (101 atoms, def2-SVP, random orthonormal orbitals) on an 80 x 80 x 80 box around the molecule widened by
// 4 bohr, as $pointval writes them (the density one grid line at a time). The potential is timed on one
// plane of the box (80 x 80 points, screening of the primitive pairs included) and scales with the point
// count. psi4's cubeprop density on the same
// box is timed by bench/psi4_cubeprop_density.py (psi4 installed by hand).
// The ESP fit and a 0.2-bohr density cube of n-octane (26 atoms, def2-SVP, random orthonormal orbitals, the
// size of a small peptide) on 1 and 4 threads of the run show what the threads of these loops give.
#include <benchmark/benchmark.h>

#include "alkane_fixture.hpp"
#include "anelixlib/analysis_density.hpp"
#include "anelixlib/esp_fit.hpp"
#include "anelixlib/pointval.hpp"
#include "anelixlib/pointval_eval.hpp"
#include "anelixlib/pointval_grid.hpp"
#include "anelixlib/pointval_potential.hpp"
#include "pdummylib/blas_threads.hpp"
#include "pdummylib/thread_team.hpp"

#include <sstream>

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

// n-octane with random orthonormal orbitals (17 doubly occupied) in a directory of its own, the control
// file holding the groups given.
struct octane {
    std::filesystem::path dir;
    qx::calculation c;
    explicit octane(const std::string& groups) {
        dir = std::filesystem::temp_directory_path() / "qx_bench_octane";
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "coord") << bench_alkane::alkane_coord(8);
        std::ofstream(dir / "control") << "$title\n$symmetry c1\n$coord file=coord\n$atoms\n"
                                       << "c 1-8 basis=c def2-SVP\nh 9-26 basis=h def2-SVP\n" << groups << "$end\n";
        qx::load_options opt;
        opt.read_orbitals = false;
        opt.read_occupations = false;
        c = qx::load_calculation(dir.string(), opt);
        bench_alkane::random_orbitals(c, 11, 17);
    }
};

// The math library gets the run's thread count at the start of a run; here it stays on one thread, as the
// threaded loops keep it while their own threads run.
void BM_EspFitOctane(benchmark::State& state) {
    qx::blas_set_num_threads(1);
    static octane m("$esp_fit\n");
    static const auto d = qx::analysis_densities(m.c);
    qx::set_run_threads(state.range(0));
    const auto here = std::filesystem::current_path();
    std::filesystem::current_path(m.dir);
    std::int64_t points = 0;
    for (auto _ : state) {
        std::ostringstream out;
        const auto r = qx::fitter(m.c, d, std::array<double, 35>{}, out);
        points = r.points.size();
        benchmark::DoNotOptimize(r.charges.data());
    }
    std::filesystem::current_path(here);
    qx::set_run_threads(1);
    state.counters["points"] = double(points);
    state.counters["threads"] = double(state.range(0));
}
BENCHMARK(BM_EspFitOctane)->Arg(1)->Arg(4)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

void BM_DensityCubeOctane(benchmark::State& state) {
    // the atoms' box widened by 4 bohr on every side, points 0.2 bohr apart
    qx::blas_set_num_threads(1);
    static octane m("$pointval dens fmt=cub\n");
    static const auto d = qx::analysis_densities(m.c);
    std::ostringstream log;
    auto r = qx::read_pointval_request(m.c, log);
    for (std::size_t k = 0; k < 3; ++k) {
        const double extent = double(r.grid.n[k] - 1) * r.grid.step[k];
        r.grid.n[k] = std::int64_t(std::lround(extent / 0.2)) + 1;
        r.grid.step[k] = 0.2;
    }
    const double npoints = double(r.grid.n[0] * r.grid.n[1] * r.grid.n[2]);
    qx::set_run_threads(state.range(0));
    const auto here = std::filesystem::current_path();
    std::filesystem::current_path(m.dir);
    for (auto _ : state) {
        std::ostringstream out;
        qx::pointval_plots(m.c, d, r, out);
    }
    std::filesystem::current_path(here);
    qx::set_run_threads(1);
    state.counters["threads"] = double(state.range(0));
    state.counters["points"] = npoints;
}
BENCHMARK(BM_DensityCubeOctane)->Arg(1)->Arg(4)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace

BENCHMARK_MAIN();

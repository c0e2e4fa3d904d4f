// Values on a box grid for a large molecule: the density and the electrostatic potential of n-C33H68
// (101 atoms, def2-SVP, random orthonormal orbitals) on an 80 x 80 x 80 box around the molecule widened by
// 4 bohr, as $pointval writes them (the density one grid line at a time). The potential is timed on one
// plane of the box (80 x 80 points, screening of the primitive pairs included) and scales with the point
// count. psi4's cubeprop density on the same
// box is timed by bench/psi4_cubeprop_density.py (psi4 installed by hand).
// The ESP fit and a 0.2-bohr density cube of triglycine (24 atoms, def2-SVP, random orthonormal orbitals) on
// 1, 2, 4 and 8 threads of the run show what the threads of these loops give (CPU time is the calling
// thread's, cpu_all that of every thread of the cube's run; the wall time is the figure). Run them with
// OPENBLAS_NUM_THREADS=1: otherwise the math library's own threads, started with the program, spin for a
// while and share the cores with the first (one-thread) round.
#include <benchmark/benchmark.h>

#include "alkane_fixture.hpp"
#include "anelixlib/analysis_density.hpp"
#include "anelixlib/esp_fit.hpp"
#include "anelixlib/pointval.hpp"
#include "anelixlib/pointval_eval.hpp"
#include "anelixlib/pointval_grid.hpp"
#include "anelixlib/pointval_potential.hpp"
#include "gly3_fixture.hpp"
#include "pdummylib/blas_threads.hpp"
#include "pdummylib/thread_team.hpp"
#include "utilib/constants.hpp"

#include <cctype>
#include <cstdio>
#include <ctime>
#include <map>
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

// Triglycine with random orthonormal orbitals in a directory of its own, the control file holding the
// groups given.
struct gly3 {
    std::filesystem::path dir;
    qx::calculation c;
    explicit gly3(const std::string& groups) {
        dir = std::filesystem::temp_directory_path() / "qx_bench_gly3";
        std::filesystem::create_directories(dir);
        std::ostringstream coord;
        std::map<std::string, std::string> of_element; // index lists of the $atoms lines
        coord << "$coord\n";
        char line[128];
        for (std::size_t k = 0; k < bench_gly3::atoms.size(); ++k) {
            const auto& a = bench_gly3::atoms[k];
            std::string el = a.el;
            for (char& ch : el)
                ch = char(std::tolower(static_cast<unsigned char>(ch)));
            const double b = 1.0 / qx::bohr_angstrom_2014;
            std::snprintf(line, sizeof line, "%20.12f%20.12f%20.12f  %s\n", a.x * b, a.y * b, a.z * b,
                          el.c_str());
            coord << line;
            auto& list = of_element[el];
            list += (list.empty() ? "" : ",") + std::to_string(k + 1);
        }
        coord << "$end\n";
        std::ofstream(dir / "coord") << coord.str();
        std::ostringstream control;
        control << "$title\n$symmetry c1\n$coord file=coord\n$atoms\n";
        for (const auto& [el, list] : of_element)
            control << el << " " << list << " basis=" << el << " def2-SVP\n";
        std::ofstream(dir / "control") << control.str() << groups << "$end\n";
        qx::load_options opt;
        opt.read_orbitals = false;
        opt.read_occupations = false;
        c = qx::load_calculation(dir.string(), opt);
        bench_alkane::random_orbitals(c, 11, bench_gly3::ndocc);
    }
};

// The math library gets the run's thread count at the start of a run; here it stays on one thread, as the
// threaded loops keep it while their own threads run.
void BM_EspFitGly3(benchmark::State& state) {
    qx::blas_set_num_threads(1);
    static gly3 m("$esp_fit\n");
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
BENCHMARK(BM_EspFitGly3)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

void BM_DensityCubeGly3(benchmark::State& state) {
    // the atoms' box widened by 4 bohr on every side, points 0.2 bohr apart
    qx::blas_set_num_threads(1);
    static gly3 m("$pointval dens fmt=cub\n");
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
    const std::clock_t cpu0 = std::clock();
    for (auto _ : state) {
        std::ostringstream out;
        qx::pointval_plots(m.c, d, r, out);
    }
    // the CPU time of all threads of the process over the timed runs, per run
    state.counters["cpu_all"] = double(std::clock() - cpu0) / CLOCKS_PER_SEC / double(state.iterations());
    std::filesystem::current_path(here);
    qx::set_run_threads(1);
    state.counters["threads"] = double(state.range(0));
    state.counters["points"] = npoints;
}
BENCHMARK(BM_DensityCubeGly3)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();

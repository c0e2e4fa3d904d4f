// The molecular grid and one PBE energy-and-matrix evaluation for the large molecule of the analysis
// benchmarks (n-C33H68, def2-SVP, the density of its random orthonormal orbitals), gridsize-3 atomic
// grids, on the threads OMP_NUM_THREADS gives (the XC integration shares its batches out over them), and
// the grid build alone on 1, 2, 4 and 8 threads of the run (BM_GridBuild/threads). psi4 1.3.2's compute_V on
// a grid of about the same point count is timed by bench/psi4_compute_v_alkane.py (run it with the point
// count this benchmark reports; its argument is psi4's thread count). Measured 28 Dec 2026 on a machine
// loaded by other jobs (load average 13 to 25 on 15 cores), evaluation alone, best of 3: 1 thread 6.22 s, 2
// threads 3.48 s, 4 threads 2.48 s, 8 threads 2.82 s (one run); in a second run side by side with psi4: 4
// threads 1.77 s against psi4's compute_V 20.1 s on 4 threads and 6.03 s on 1 thread (ratio 0.09 at 4
// threads, 0.29 against psi4's best).
// With the tail pairs of the batch densities and matrices as matrix products (later on 28 Dec 2026, load 10 to
// 19, best of 3): 1 thread 2.90 s (5.2 to 5.9 s before, at load 15 to 19), 4 threads 1.05 s; between
// the thread-count change of the XC loop and this benchmark's reading of OMP_NUM_THREADS the evaluation
// ran on one thread whatever the variable said.
// The grid build (439 112 points), 28 Dec 2026, load average 37 to 55 on 15 cores, mean of 3: 1 thread
// 5.59 s, 2 threads 2.80 s, 4 threads 1.79 s, 8 threads 1.20 s; at load 96 an earlier run gave 3.66, 2.82,
// 2.59 and 3.09 s. On one thread the partition takes about 93 % of the build; the heap sort over all
// points and the atomic grids, which stay serial, most of the rest.
#include <benchmark/benchmark.h>
#include <iostream>

#include "alkane_fixture.hpp"
#include "anelixlib/analysis_density.hpp"
#include "dftlib/functional_catalogue.hpp"
#include "dftlib/radial_grids.hpp"
#include "dftlib/scf_dft.hpp"
#include "pdummylib/thread_team.hpp"
#include "symlib/symrecords.hpp"

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace {

using bench_alkane::fixture;
using i64 = std::int64_t;

struct xc_setup {
    fixture f;
    qx::dft_state s;
    qx::grid_shells shells;
    qx::density_sets d;
    std::vector<double> fmat;
    xc_setup() {
        const qx::structure& mol = f.c.mol;
        const std::vector<double> ops = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        i64 ierr = 0;
        std::vector<double> x(mol.xyz.begin(), mol.xyz.begin() + 3 * mol.natoms), q = mol.charge;
        qx::nucex(s.symnuc, ops.data(), 1, 1e-6, x.data(), mol.natoms, ierr, false, std::cout, q.data());
        qx::type_grdatoms::allocate_grdatom(103, 0, nullptr, 0, s.grdatom);
        qx::bsrad(103, s.grdatom.scale1.data(), s.grdatom.scale2.data(), s.grdatom.scale3.data(),
                  s.grdatom.bsradii.data());
        for (int z = 0; z < 103; ++z)
            s.grdatom.sizeradii[std::size_t(z)] = std::sqrt(s.grdatom.bsradii[std::size_t(z)]);
        std::string text = "pbe";
        std::ostringstream sink;
        qx::funnam(text, s.par, false, sink);
        s.par.dft = true;
        s.par.qgrenze = 1e-13; // gridsize 3
        s.par.ngrdat = s.symnuc.nuniq;
        for (i64 c = 0; c < s.symnuc.nuniq; ++c) {
            const bool h = mol.charge[std::size_t(s.symnuc.iuniq[std::size_t(c)] - 1)] < 1.5;
            s.par.nrad.push_back(h ? 30 : 35); // gridsize 3: 5 x 3 + 15 (H) or + 20 (C) radial shells
            s.par.isph.push_back(h ? 2 : 3);   // 194 and 302 points on the outer shells
            s.par.rscal.push_back(h ? 0.8 : 0.9);
        }
        std::vector<double> xyz(mol.xyz.begin(), mol.xyz.begin() + 3 * mol.natoms);
        shells = qx::make_grid_shells(f.c.view, xyz);
        qx::fg1dstmax(shells.shldst, shells);
        d = qx::analysis_densities(f.c);
        fmat.assign(std::size_t(d.ntri), 0.0);
    }
};

// The run's thread count from OMP_NUM_THREADS, as a program run reads it (1 when unset), for the
// lifetime of the object: the XC integration shares its batches over the run's threads.
struct env_threads {
    i64 before = qx::run_threads();
    env_threads() {
        const char* e = std::getenv("OMP_NUM_THREADS");
        qx::set_run_threads(e != nullptr && std::atoi(e) > 0 ? std::atoi(e) : 1);
    }
    ~env_threads() { qx::set_run_threads(before); }
};

// The DFT step of a closed-shell PBE evaluation on grid g (big grid, built when built is 0).
qx::scf_dft_args step_args(xc_setup& x, qx::dft_grid_data& g, i64& built) {
    qx::scf_dft_args a;
    a.dft = &x.s;
    a.grid = &g;
    a.shells = &x.shells;
    a.grid_built = &built;
    a.igrid = 1;
    a.dens = x.d.set(1);
    a.fmat = x.fmat.data();
    return a;
}

void BM_GridAndOnePbeEvaluation(benchmark::State& state) {
    static xc_setup x;
    const env_threads threads;
    double exc = 0.0;
    i64 npts = 0;
    for (auto _ : state) {
        qx::dft_grid_data g;
        qx::prepare_dft_grid(g, x.s, x.f.c.mol, {1, 0, 0, 0, 1, 0, 0, 0, 1}, "c1  ", std::cout);
        i64 built = 0;
        qx::scf_dft_args a = step_args(x, g, built);
        qx::scf_dft(a);
        exc = a.exc;
        npts = g.grid.npts;
        std::fprintf(stderr, "Exc %.10f, electrons %.10f\n", a.exc, a.elec_a);
    }
    benchmark::DoNotOptimize(exc);
    state.counters["points"] = double(npts);
}
BENCHMARK(BM_GridAndOnePbeEvaluation)->Unit(benchmark::kMillisecond)->Iterations(1);

// The evaluation alone, on a grid built beforehand.
void BM_OnePbeEvaluation(benchmark::State& state) {
    static xc_setup x;
    const env_threads threads;
    qx::dft_grid_data g;
    qx::prepare_dft_grid(g, x.s, x.f.c.mol, {1, 0, 0, 0, 1, 0, 0, 0, 1}, "c1  ", std::cout);
    qx::build_dft_grid(g, x.s, 1, std::cout);
    double exc = 0.0;
    for (auto _ : state) {
        i64 built = 1;
        qx::scf_dft_args a = step_args(x, g, built);
        qx::scf_dft(a);
        exc = a.exc;
    }
    benchmark::DoNotOptimize(exc);
    state.counters["points"] = double(g.grid.npts);
}
BENCHMARK(BM_OnePbeEvaluation)->Unit(benchmark::kMillisecond)->Iterations(1);

// The big grid's build (atomic grids, partition, ordering) on the given number of threads of the run.
void BM_GridBuild(benchmark::State& state) {
    static xc_setup x;
    const i64 before = qx::run_threads();
    qx::set_run_threads(state.range(0));
    qx::dft_grid_data g;
    qx::prepare_dft_grid(g, x.s, x.f.c.mol, {1, 0, 0, 0, 1, 0, 0, 0, 1}, "c1  ", std::cout);
    std::ostringstream sink;
    for (auto _ : state) {
        qx::build_dft_grid(g, x.s, 1, sink);
    }
    qx::set_run_threads(before);
    state.counters["points"] = double(g.grid.npts);
}
BENCHMARK(BM_GridBuild)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();

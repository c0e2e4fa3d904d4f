// The potential on the COSMO segments, as every SCF iteration of a COSMO run computes it: calcphi_wrap on
// the standard cavity of n-C33H68 in def2-SVP (Cartesian AO density, nuclei added), against the same
// potentials from libint2's point-charge integrals contracted with the density shell pair by shell pair
// (the same shell-pair screening) on one thread. Beside it, on 1, 2 and 4 threads (the argument): the
// potential, the operator of the screening charges (dohqmat) and the cavity with its A-matrix and factor
// (cosmo_surfamat), in one run so that the counts meet the same machine load. Needs QUIVRDIR pointing at
// the built share/.
#include "alkane_fixture.hpp"

#include "cosmolib/calcphi.hpp"
#include "cosmolib/cosmo_module.hpp"
#include "cosmolib/cosmo_surfamat.hpp"
#include "cosmolib/sf_update.hpp"
#include "intlib/oneint_kernels.hpp"
#include "pdummylib/thread_team.hpp"
#include "support/libint_order.hpp"

#include <benchmark/benchmark.h>
#include <libint2.hpp>

#include <cmath>
#include <random>
#include <sstream>

namespace {

using i64 = std::int64_t;

// One cavity and one density shared by all benchmarks below. f is declared first because the
// constructor fills the other members from its molecule and basis.
struct cavity_fixture {
    bench_alkane::fixture f;
    qx::cosmo_module::cosmo_data s;
    qx::cosmo_module::cosmo_arrays a;
    qx::cosmo::cavity_molecule mol;
    std::vector<double> density, full, nuclei;
    std::vector<i64> rowoff;
    std::ostringstream lines; // the COSMO printout, not shown
    cavity_fixture() {
        // s keeps a pointer to a member of this same object, so a copied or moved fixture would
        // still print into the old one's stream. fixture() therefore hands out a reference.
        s.out = &lines;
        const i64 natoms = f.c.mol.natoms;
        mol.natoms = natoms;
        mol.xyz.assign(f.c.mol.xyz.begin(), f.c.mol.xyz.begin() + 3 * natoms);
        s.natoms = natoms;
        s.srad.clear();
        for (i64 k = 0; k < natoms; ++k) {
            // alkane_coord writes all carbons before the hydrogens, so indices 0 to 32 are carbon
            // and the rest hydrogen. Another chain length would need this limit changed too.
            const bool h = k >= 33;
            mol.symbols.push_back(h ? "h" : "c");
            // The radius is turned from angstrom into bohr before rsolv is added: carbon gives 2.0
            // / 0.5291772083 = 3.78 plus rsolv, hydrogen 2.46 plus rsolv.
            s.srad.push_back((h ? 1.3 : 2.0) / 0.5291772083 + s.rsolv);
            for (int d = 1; d <= 3; ++d)
                nuclei.push_back(f.c.mol.x(d, k + 1));
            // Each atom takes four consecutive numbers in nuclei, x, y, z and the charge; the
            // reference loop steps through them by four.
            nuclei.push_back(h ? 1.0 : 6.0);
        }
        s.srad_allocated = true;
        // The cavity needs the atoms and radii, so this call has to follow the loop above.
        build_cavity();
        // a random symmetric density: the cost does not depend on its values
        const i64 n = f.c.ncart();
        std::mt19937 g(1);
        std::uniform_real_distribution<double> u(-0.1, 0.1);
        full.assign(std::size_t(n * n), 0.0);
        for (i64 i = 0; i < n; ++i) {
            // Row i of the packed triangle starts at 0, 1, 3, 6, ..., and element (i, j) is at
            // rowoff[i] + j, which is the order of the push_back below.
            rowoff.push_back(i * (i + 1) / 2);
            for (i64 j = 0; j <= i; ++j) {
                const double v = u(g);
                full[std::size_t(i + n * j)] = full[std::size_t(j + n * i)] = v;
                // The packed off-diagonal elements are doubled, so that a sum over the triangle
                // equals the sum over the full matrix: for two functions D00 h00 + 2 D10 h10 + D11
                // h11. full keeps the plain values.
                density.push_back(i == j ? v : 2.0 * v);
            }
        }
    }
    void build_cavity();
};

// Works on the members s and a and can be called again: BM_cosmo_surfamat does so in every pass,
// and whichever benchmark runs next reads the segments of that last build.
void cavity_fixture::build_cavity() {
    const qx::cosmo::cavity_symmetry sym;
    qx::cosmo::cosmo_stati(s, a, mol, sym, qx::mpiparam{});
    qx::cosmo_module::cosmo_mem_alloc("standard_scf", s, a);
    std::string method = "SCF";
    qx::cosmo_module::cosmo_file_io("init", s, std::nullopt, &method);
    qx::cosmo::cosmo_surfamat(s, a, mol, sym, qx::mpiparam{});
}

cavity_fixture& fixture() {
    // Built on the first call and kept until the program ends. The benchmarks call this ahead of
    // their timed loops, so the setup is not measured.
    static cavity_fixture f;
    return f;
}

// Limit on the exponent of a shell pair's Gaussian prefactor. The reference loop and dohqmat use
// it with 2.3 added, so pairs drop out beyond 32.3, where the prefactor is below about 1e-14.
constexpr double screening = 30.0;

// The run's thread count for one benchmark, 1 again afterwards.
struct threads_for {
    // range(0) is the value given by Arg, so a benchmark using this type must be registered with
    // one. The destructor restores a single thread when the benchmark function returns, which
    // keeps the setting from reaching the next one.
    explicit threads_for(benchmark::State& st) { qx::set_run_threads(st.range(0)); }
    ~threads_for() { qx::set_run_threads(1); }
};

void BM_calcphi_wrap(benchmark::State& st) {
    auto& f = fixture();
    const threads_for t(st);
    std::vector<double> phi(static_cast<std::size_t>(f.a.nps));
    for (auto _ : st) {
        qx::cosmo::calcphi_wrap_input w;
        w.el.density = f.density.data();
        w.el.phi = phi.data();
        w.el.points = f.a.cosurf.data();
        w.el.npts = f.a.nps;
        w.el.s = screening;
        w.el.rowoff = f.rowoff.data();
        w.el.basis = &f.f.c.view;
        w.nuclei = &f.nuclei;
        qx::cosmo::calcphi_wrap(w);
        benchmark::DoNotOptimize(phi.data());
    }
    st.counters["segments"] = double(f.a.nps);
    // The libint2 benchmark reports the same counter, so the two potentials can be compared at the
    // first segment.
    st.counters["phi[0]"] = phi[0];
}

void BM_libint2_point_charges(benchmark::State& st) {
    auto& f = fixture();
    const qx::basis_view& bv = f.f.c.view;
    libint2::initialize();
    // Has to come before the shells are made: the Shell constructor reads this global flag, and
    // with it set would rescale every contraction to unit norm.
    libint2::Shell::do_enforce_unit_normalization(false);
    std::vector<libint2::Shell> shells;
    for (const auto& s : bv.shells) {
        libint2::svector<double> al(s.alpha.begin(), s.alpha.end()), co;
        double df = 1.0;
        // The double factorial (2l - 1)!!: 1 for s and p, where the loop does not run, 3 for d and
        // 15 for f.
        for (int k = 2 * s.l - 1; k > 1; k -= 2)
            df *= k;
        // libint2 multiplies each coefficient by its primitive's x^l norm when the shell is made.
        // Dividing by the same norm here cancels that and leaves the coefficients of the basis
        // view in effect.
        for (std::size_t i = 0; i < s.contr.size(); ++i)
            co.push_back(s.contr[i] / (std::pow(2 * s.alpha[i] / M_PI, 0.75) *
                                       std::pow(4 * s.alpha[i], 0.5 * s.l) / std::sqrt(df)));
        shells.push_back(libint2::Shell{al, {{s.l, false, co}}, {{s.O[0], s.O[1], s.O[2]}}});
    }
    // the density blocks in libint2's component order, and the shell pairs the screening keeps
    const i64 n = bv.ncart, ns = bv.nshell();
    // pos[a][k] is the place, in our component order, of libint2's k-th Cartesian component of
    // shell a. Reading the density through it lets both arrays be summed with one running index.
    std::vector<std::vector<std::size_t>> pos(static_cast<std::size_t>(ns));
    for (i64 a = 0; a < ns; ++a) {
        const auto ours = qx::cartesian_triples(bv.shells[std::size_t(a)].l);
        for (const auto& t : qx_test::libint_order(bv.shells[std::size_t(a)].l))
            for (std::size_t k = 0; k < ours.size(); ++k)
                if (ours[k] == t) pos[std::size_t(a)].push_back(k);
    }
    struct pair_block {
        i64 a, b;
        std::vector<double> d;
    };
    std::vector<pair_block> pairs;
    for (i64 a = 0; a < ns; ++a)
        for (i64 b = 0; b <= a; ++b) {
            const auto &sa = bv.shells[std::size_t(a)], &sb = bv.shells[std::size_t(b)];
            double r2 = 0.0;
            for (int d = 0; d < 3; ++d)
                r2 += std::pow(sa.O[std::size_t(d)] - sb.O[std::size_t(d)], 2);
            const double ma = bv.min_alpha[std::size_t(a)], mb = bv.min_alpha[std::size_t(b)];
            // The smallest exponents give the slowest decay, so a pair is dropped only if its most
            // diffuse primitives are negligible too. With 0.1 on both shells the factor is 0.05
            // and the pair goes beyond about 25.4 bohr. A shell with itself has r2 = 0 and stays.
            if (r2 * ma * mb / (ma + mb) > 2.3 + screening) continue;
            pair_block p{a, b, {}};
            // shell2cart counts from 1, the offsets into full from 0.
            const i64 ca = bv.shell2cart[std::size_t(a)] - 1, cb = bv.shell2cart[std::size_t(b)] - 1;
            for (std::size_t i : pos[std::size_t(a)])
                for (std::size_t j : pos[std::size_t(b)])
                    p.d.push_back((a == b ? 1.0 : 2.0) *
                                  f.full[std::size_t(ca + i64(i) + n * (cb + i64(j)))]);
            pairs.push_back(std::move(p));
        }
    int lmax = 0;
    std::size_t pmax = 0;
    for (const auto& s : bv.shells) {
        lmax = std::max(lmax, s.l);
        pmax = std::max(pmax, s.nprim());
    }
    // The engine's buffers are sized by these limits, so they must cover the longest contraction
    // and the highest l of the basis.
    libint2::Engine e(libint2::Operator::nuclear, int(pmax), lmax, 0);
    std::vector<double> phi(static_cast<std::size_t>(f.a.nps));
    for (auto _ : st) {
        for (i64 k = 0; k < f.a.nps; ++k) {
            const double* q = f.a.cosurf.data() + 3 * k;
            // A single unit charge at the segment turns the nuclear attraction integrals into the
            // potential there. libint2 includes the electron's negative sign, so the nuclei are
            // added below with a plus.
            e.set_params(std::vector<std::pair<double, std::array<double, 3>>>{{1.0, {q[0], q[1], q[2]}}});
            const auto& buf = e.results();
            double v = 0.0;
            for (const auto& p : pairs) {
                e.compute(shells[std::size_t(p.a)], shells[std::size_t(p.b)]);
                // libint2 returns a null pointer for a batch it has found negligible; such a pair
                // adds nothing.
                if (buf[0] == nullptr) continue;
                for (std::size_t i = 0; i < p.d.size(); ++i)
                    v += p.d[i] * buf[0][i];
            }
            for (std::size_t c = 0; c < f.nuclei.size(); c += 4)
                v += f.nuclei[c + 3] /
                     std::sqrt(std::pow(q[0] - f.nuclei[c], 2) + std::pow(q[1] - f.nuclei[c + 1], 2) +
                               std::pow(q[2] - f.nuclei[c + 2], 2));
            phi[std::size_t(k)] = v;
        }
        benchmark::DoNotOptimize(phi.data());
    }
    st.counters["segments"] = double(f.a.nps);
    st.counters["phi[0]"] = phi[0];
    libint2::finalize();
}

void BM_dohqmat(benchmark::State& st) {
    auto& f = fixture();
    const threads_for t(st);
    std::vector<double> q(static_cast<std::size_t>(f.a.nps));
    // Made-up charges of both signs, at most 1e-3 in size and the same in every run, so h[0] can
    // be compared between thread counts.
    for (std::size_t k = 0; k < q.size(); ++k)
        q[k] = 1e-3 * std::sin(double(k));
    const i64 n = f.f.c.ncart();
    std::vector<double> h(static_cast<std::size_t>(n * (n + 1) / 2));
    for (auto _ : st) {
        std::fill(h.begin(), h.end(), 0.0);
        qx::cosmo::dohqmat_input in;
        in.basis = &f.f.c.view;
        in.points = f.a.cosurf.data();
        in.charges = q.data();
        in.nps = f.a.nps;
        // The same limit of 32.3 as in the pair test of the reference loop; calcphi_wrap is handed
        // the bare 30.
        in.lambda = 2.3 + screening;
        in.rowoff = f.rowoff.data();
        qx::cosmo::dohqmat(in, h.data());
        benchmark::DoNotOptimize(h.data());
    }
    st.counters["h[0]"] = h[0];
}

void BM_cosmo_surfamat(benchmark::State& st) {
    auto& f = fixture();
    const threads_for t(st);
    for (auto _ : st) {
        // Times all four steps of the build, not cosmo_surfamat alone.
        f.build_cavity();
        benchmark::DoNotOptimize(f.a.a1mat.data());
    }
    st.counters["segments"] = double(f.a.nps);
}

// Run with --benchmark_repetitions=3 --benchmark_enable_random_interleaving=true so that a change of
// the machine load meets every thread count alike.
BENCHMARK(BM_calcphi_wrap)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->UseRealTime();
// Wall time is reported because the default, the main thread's CPU time, would not show the work
// of the other threads. Each run is a single pass.
BENCHMARK(BM_dohqmat)->Unit(benchmark::kMillisecond)->Iterations(1)->Arg(1)->Arg(2)->Arg(4)->UseRealTime();
BENCHMARK(BM_cosmo_surfamat)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->UseRealTime();
BENCHMARK(BM_libint2_point_charges)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();

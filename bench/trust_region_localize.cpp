// Pipek-Mezey localisation of the occupied orbitals of the 101-atom n-C33H68 by the Jacobi sweeps and by the
// trust-region solver, on the same start orbitals, with populations in an orthonormal minimal basis (C 1s 2s
// 2p, H 1s: 233 functions) as for intrinsic bond orbitals. The start orbitals are canonical-like: the 134
// lowest eigenvectors of a Hückel-type model Hamiltonian on that basis (on-site energies per shell, couplings
// between the functions of atoms closer than 3.2 bohr falling off with the distance), delocalised over the
// chain as canonical orbitals are. Both solvers run to the same threshold; the counters give the functional
// each reached. Needs no basis library.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <sstream>
#include <vector>

#include "alkane_fixture.hpp"
#include "algebralib/lapack.hpp"
#include "lmolib/pipek.hpp"
#include "lmolib/trust_region.hpp"

namespace {

using i64 = std::int64_t;

struct start {
    i64 natoms = 101, nbf = 0, nmo = 134;
    std::vector<double> c;
    std::vector<i64> iatbf;
    qx::pipek_input pin;
    start() {
        for (i64 a = 1; a <= natoms; ++a) {
            const i64 n = a <= 33 ? 5 : 1;
            pin.blocks.push_back({nbf + 1, n, a});
            iatbf.insert(iatbf.end(), static_cast<std::size_t>(n), a);
            nbf += n;
        }
        // atom positions from the chain's coordinates (carbons first, then hydrogens)
        std::vector<double> xyz;
        std::istringstream in(bench_alkane::alkane_coord(33));
        std::string line;
        std::getline(in, line);
        for (i64 a = 0; a < natoms && std::getline(in, line); ++a) {
            std::istringstream w(line);
            double x = 0, y = 0, z = 0;
            w >> x >> y >> z;
            xyz.insert(xyz.end(), {x, y, z});
        }
        std::vector<double> a(static_cast<std::size_t>(nbf * nbf), 0.0), e(static_cast<std::size_t>(nbf)),
            work(static_cast<std::size_t>(64 * nbf));
        std::mt19937_64 rng(11);
        std::uniform_real_distribution<double> jitter(0.9, 1.1);
        for (i64 p = 0; p < nbf; ++p) {
            const i64 ap = iatbf[std::size_t(p)], kp = p - pin.blocks[std::size_t(ap - 1)].first + 1;
            a[std::size_t(p * nbf + p)] = ap > 33 ? -0.5 : kp == 0 ? -11.0 : kp == 1 ? -0.7 : -0.4;
            for (i64 q = 0; q < p; ++q) {
                const i64 aq = iatbf[std::size_t(q)];
                if (aq == ap) continue;
                const double dx = xyz[std::size_t(3 * (ap - 1))] - xyz[std::size_t(3 * (aq - 1))],
                             dy = xyz[std::size_t(3 * (ap - 1) + 1)] - xyz[std::size_t(3 * (aq - 1) + 1)],
                             dz = xyz[std::size_t(3 * (ap - 1) + 2)] - xyz[std::size_t(3 * (aq - 1) + 2)];
                const double r = std::sqrt(dx * dx + dy * dy + dz * dz);
                const i64 kq = q - pin.blocks[std::size_t(aq - 1)].first + 1;
                if (r > 3.2 || (ap <= 33 && kp == 0) || (aq <= 33 && kq == 0)) continue;
                a[std::size_t(q * nbf + p)] = a[std::size_t(p * nbf + q)] = -0.6 * std::exp(-0.3 * r) * jitter(rng);
            }
        }
        i64 info = 0;
        qx::dsyev('V', 'L', nbf, a.data(), nbf, e.data(), work.data(), 64 * nbf, info);
        c.assign(a.begin(), a.begin() + nbf * nmo);
        pin.nbf = nbf;
        pin.s = nullptr;
        pin.last = nmo;
        pin.natom = natoms;
        pin.p = 2;
        pin.thr = 1e-6;
    }
};

const start& fixture() {
    static const start s;
    return s;
}

void BM_PipekMezeyJacobi(benchmark::State& state) {
    const start& s = fixture();
    double value = 0.0;
    for (auto _ : state) {
        std::vector<double> c = s.c, u;
        qx::pipekmezey(s.pin, c, u, nullptr);
        value = qx::pipek_functional(s.pin, c);
        benchmark::DoNotOptimize(c.data());
    }
    state.counters["functional"] = value;
}
BENCHMARK(BM_PipekMezeyJacobi)->Unit(benchmark::kSecond)->Iterations(1);

void BM_PipekMezeyTrustRegion(benchmark::State& state) {
    const start& s = fixture();
    double value = 0.0, nmac = 0.0, nmic = 0.0;
    qx::trmopt opt;
    opt.method = 2;
    opt.exp = 1;
    opt.thrloc = 1e-6;
    for (auto _ : state) {
        std::vector<double> c = s.c, u;
        std::ostringstream log;
        const qx::trm_result r = qx::trmlocal(c, u, true, s.nbf, s.nmo, {}, opt, s.iatbf, log);
        value = -r.value;
        nmac = double(r.nmac);
        nmic = double(r.nmic);
        benchmark::DoNotOptimize(c.data());
    }
    state.counters["functional"] = value;
    state.counters["macro"] = nmac;
    state.counters["micro"] = nmic;
}
BENCHMARK(BM_PipekMezeyTrustRegion)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();

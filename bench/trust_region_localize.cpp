// Localisation of carbon chains by the Jacobi sweeps and by the trust-region solver, on the same start
// orbitals, in an orthonormal minimal basis (C 1s 2s 2p, H 1s) as for intrinsic bond orbitals. Argument: the
// number of carbons n of an n-alkane (33 gives the 101-atom n-C33H68, 66 the 200-atom n-C66H134, with 4 n + 2
// orbitals as before), or minus the number of carbons of an all-trans polyene (-50: the 102-atom C50H52 with
// its 176 occupied orbitals, 25 of them pi orbitals delocalised over the whole chain). The start orbitals are
// canonical-like: the lowest eigenvectors of a Hückel-type model Hamiltonian on that basis (on-site energies
// per shell, couplings between the functions of atoms closer than 3.2 bohr falling off with the distance;
// in the planar polyene the out-of-plane 2p functions couple only among themselves), delocalised over the
// chain as canonical orbitals are.
// - Pipek-Mezey: populations of the orthonormal functions (Jacobi p = 2 against trust-region method 2).
// - Foster-Boys: position matrices of the model, diagonal on the functions with the atom's coordinates
//   (Jacobi on the orbital dipole matrices against trust-region method 0).
// - Fourth moments (trust-region method 4 only, no Jacobi counterpart): the twelve operators of the same
//   diagonal model.
// Jacobi and trust region run to the same threshold; the counters give the functional each reached.
// Needs no basis library. The second argument is the number of threads of the run, given to OpenMP and to
// the math library alike as the programs do; the start orbitals are formed on one thread, so that every
// thread count starts from the same orbitals.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <random>
#include <sstream>
#include <vector>

#include "algebralib/lapack.hpp"
#include "alkane_fixture.hpp"
#include "lmolib/boys.hpp"
#include "lmolib/pipek.hpp"
#include "lmolib/trust_region.hpp"
#include "pdummylib/blas_threads.hpp"
#include "pdummylib/thread_team.hpp"

namespace {

using i64 = std::int64_t;
using sz = std::size_t;

// all-trans polyene C_n H_(n+2) in the xy plane, C=C 1.34, C-C 1.46, C-H 1.09 Angstrom, 120 degree angles,
// in bohr, carbons first, then the hydrogens
std::vector<double> polyene_xyz(int n) {
    const double ang = 1.8897261254578281, ch = 1.09 * ang, pi = std::acos(-1.0);
    std::vector<double> c, h;
    double x = 0.0, y = 0.0;
    for (int k = 0; k < n; ++k) {
        if (k > 0) {
            // bonds alternate in length and point 30 degrees up or down from the chain axis
            const double len = (k % 2 == 1 ? 1.34 : 1.46) * ang, dir = (k % 2 == 1 ? 1.0 : -1.0) * pi / 6.0;
            x += len * std::cos(dir);
            y += len * std::sin(dir);
        }
        c.insert(c.end(), {x, y, 0.0});
    }
    for (int k = 0; k < n; ++k) {
        // away from the chain: opposite the sum of the bond directions; end carbons carry two hydrogens at
        // +-60 degrees from their bond's continuation
        const double side = k % 2 == 0 ? -1.0 : 1.0;
        if (k == 0 || k == n - 1) {
            const double* nb = &c[3 * (k == 0 ? 1 : n - 2)];
            const double bx = c[3 * k] - nb[0], by = c[3 * k + 1] - nb[1], bl = std::hypot(bx, by);
            for (double turn : {pi / 3.0, -pi / 3.0}) {
                const double ux = bx / bl * std::cos(turn) - by / bl * std::sin(turn),
                             uy = bx / bl * std::sin(turn) + by / bl * std::cos(turn);
                h.insert(h.end(), {c[3 * k] + ch * ux, c[3 * k + 1] + ch * uy, 0.0});
            }
        } else {
            h.insert(h.end(), {c[3 * k], c[3 * k + 1] + side * ch, 0.0});
        }
    }
    c.insert(c.end(), h.begin(), h.end());
    return c;
}

struct start {
    i64 natoms = 0, nbf = 0, nmo = 0;
    std::vector<double> c, xyz;
    std::vector<i64> iatbf;
    qx::pipek_input pin;
    explicit start(int arg) {
        const bool polyene = arg < 0;
        const int ncarbon = std::abs(arg);
        natoms = polyene ? 2 * ncarbon + 2 : 3 * ncarbon + 2;
        nmo = polyene ? (7 * ncarbon + 2) / 2 : 4 * ncarbon + 2;
        for (i64 a = 1; a <= natoms; ++a) {
            const i64 n = a <= ncarbon ? 5 : 1;
            pin.blocks.push_back({nbf + 1, n, a});
            iatbf.insert(iatbf.end(), static_cast<sz>(n), a);
            nbf += n;
        }
        // atom positions from the chain's coordinates (carbons first, then hydrogens)
        if (polyene) {
            xyz = polyene_xyz(ncarbon);
        } else {
            std::istringstream in(bench_alkane::alkane_coord(ncarbon));
            std::string line;
            std::getline(in, line);
            for (i64 a = 0; a < natoms && std::getline(in, line); ++a) {
                std::istringstream w(line);
                double x = 0, y = 0, z = 0;
                w >> x >> y >> z;
                xyz.insert(xyz.end(), {x, y, z});
            }
        }
        std::vector<double> a(static_cast<sz>(nbf * nbf), 0.0), e(static_cast<sz>(nbf)),
            work(static_cast<sz>(64 * nbf));
        std::mt19937_64 rng(11);
        std::uniform_real_distribution<double> jitter(0.9, 1.1);
        for (i64 p = 0; p < nbf; ++p) {
            const i64 ap = iatbf[sz(p)], kp = p - pin.blocks[sz(ap - 1)].first + 1;
            a[sz(p * nbf + p)] = ap > ncarbon ? -0.5 : kp == 0 ? -11.0 : kp == 1 ? -0.7 : -0.4;
            for (i64 q = 0; q < p; ++q) {
                const i64 aq = iatbf[sz(q)];
                if (aq == ap) continue;
                const double dx = xyz[sz(3 * (ap - 1))] - xyz[sz(3 * (aq - 1))],
                             dy = xyz[sz(3 * (ap - 1) + 1)] - xyz[sz(3 * (aq - 1) + 1)],
                             dz = xyz[sz(3 * (ap - 1) + 2)] - xyz[sz(3 * (aq - 1) + 2)];
                const double r = std::sqrt(dx * dx + dy * dy + dz * dz);
                const i64 kq = q - pin.blocks[sz(aq - 1)].first + 1;
                if (r > 3.2 || (ap <= ncarbon && kp == 0) || (aq <= ncarbon && kq == 0)) continue;
                // in the plane the out-of-plane functions (the last of a carbon) meet only their own kind
                const bool pp = ap <= ncarbon && kp == 4, pq = aq <= ncarbon && kq == 4;
                if (polyene && pp != pq) continue;
                a[sz(q * nbf + p)] = a[sz(p * nbf + q)] = -0.6 * std::exp(-0.3 * r) * jitter(rng);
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
    // the atom's coordinate a (0-based) of every function
    double coord(i64 mu, int a) const { return xyz[sz(3 * (iatbf[sz(mu)] - 1) + a)]; }
    // diagonal model operators over the functions, values per function
    std::vector<std::vector<double>> diagonal_ops(bool fourth) const {
        std::vector<std::vector<double>> d;
        const auto add = [&](auto value) {
            std::vector<double> m(static_cast<sz>(nbf));
            for (i64 mu = 0; mu < nbf; ++mu)
                m[sz(mu)] = value(mu);
            d.push_back(std::move(m));
        };
        const auto r2 = [&](i64 mu) {
            return coord(mu, 0) * coord(mu, 0) + coord(mu, 1) * coord(mu, 1) + coord(mu, 2) * coord(mu, 2);
        };
        for (int a = 0; a < 3; ++a)
            add([&](i64 mu) { return coord(mu, a); });
        if (!fourth) return d;
        const int pairs[6][2] = {{0, 0}, {1, 1}, {2, 2}, {0, 1}, {0, 2}, {1, 2}};
        for (const auto& p : pairs)
            add([&](i64 mu) {
                return 4.0 * coord(mu, p[0]) * coord(mu, p[1]) + (p[0] == p[1] ? 2.0 * r2(mu) : 0.0);
            });
        for (int a = 0; a < 3; ++a)
            add([&](i64 mu) { return -4.0 * r2(mu) * coord(mu, a); });
        return d;
    }
    std::vector<std::vector<double>> square_ops(bool fourth) const {
        std::vector<std::vector<double>> ops;
        for (const std::vector<double>& d : diagonal_ops(fourth)) {
            std::vector<double> m(static_cast<sz>(nbf * nbf), 0.0);
            for (i64 mu = 0; mu < nbf; ++mu)
                m[sz(mu * nbf + mu)] = d[sz(mu)];
            ops.push_back(std::move(m));
        }
        return ops;
    }
    // the orbitals' dipole matrices, packed lower triangles one after the other
    std::vector<double> packed_dipoles() const {
        const std::vector<std::vector<double>> d = diagonal_ops(false);
        const i64 nn = nmo * (nmo + 1) / 2;
        std::vector<double> x(static_cast<sz>(3 * nn), 0.0);
        for (int a = 0; a < 3; ++a)
            for (i64 i = 0; i < nmo; ++i)
                for (i64 j = 0; j <= i; ++j) {
                    double s = 0.0;
                    for (i64 mu = 0; mu < nbf; ++mu)
                        s += c[sz(i * nbf + mu)] * d[sz(a)][sz(mu)] * c[sz(j * nbf + mu)];
                    x[sz(a * nn + i * (i + 1) / 2 + j)] = s;
                }
        return x;
    }
};

const start& fixture(int ncarbon) {
    static std::map<int, start> cache;
    auto it = cache.find(ncarbon);
    if (it == cache.end()) {
        const qx::blas_thread_scope one_thread(1);
        it = cache.emplace(ncarbon, start(ncarbon)).first;
    }
    return it->second;
}

// The thread count of one benchmark (its second argument) for the run and the math library, put back after.
class run_threads {
  public:
    explicit run_threads(const benchmark::State& state) : omp_(qx::run_threads()), blas_(state.range(1)) {
        qx::set_run_threads(state.range(1));
    }
    ~run_threads() { qx::set_run_threads(omp_); }
    run_threads(const run_threads&) = delete;
    run_threads& operator=(const run_threads&) = delete;

  private:
    std::int64_t omp_;
    qx::blas_thread_scope blas_;
};

// chain lengths by thread counts: one thread to compare the solvers' work, 4 and 8 as the programs run them
void chains_and_threads(benchmark::internal::Benchmark* b) {
    b->ArgsProduct({{33, 66, -50}, {1, 4, 8}})->Unit(benchmark::kSecond)->Iterations(1);
}

// sum over orbitals of the squared centroid norms of the diagonal model
double boys_functional(const start& s, const std::vector<double>& c) {
    const std::vector<std::vector<double>> d = s.diagonal_ops(false);
    double f = 0.0;
    for (i64 i = 0; i < s.nmo; ++i)
        for (int a = 0; a < 3; ++a) {
            double x = 0.0;
            for (i64 mu = 0; mu < s.nbf; ++mu)
                x += c[sz(i * s.nbf + mu)] * c[sz(i * s.nbf + mu)] * d[sz(a)][sz(mu)];
            f += x * x;
        }
    return f;
}

void trust_region(benchmark::State& state, const start& s, std::int64_t method,
                  const std::vector<std::vector<double>>& ops) {
    const run_threads threads(state);
    double value = 0.0, nmac = 0.0, nmic = 0.0;
    qx::trmopt opt;
    opt.method = method;
    opt.exp = 1;
    opt.thrloc = 1e-6;
    for (auto _ : state) {
        std::vector<double> c = s.c, u;
        std::ostringstream log;
        const qx::trm_result r = qx::trmlocal(c, u, true, s.nbf, s.nmo, ops, opt, s.iatbf, log);
        value = -r.value;
        nmac = double(r.nmac);
        nmic = double(r.nmic);
        benchmark::DoNotOptimize(c.data());
    }
    state.counters["functional"] = value;
    state.counters["macro"] = nmac;
    state.counters["micro"] = nmic;
}

void BM_PipekMezeyJacobi(benchmark::State& state) {
    const start& s = fixture(int(state.range(0)));
    const run_threads threads(state);
    double value = 0.0, sweeps = 0.0;
    for (auto _ : state) {
        std::vector<double> c = s.c, u;
        sweeps = double(qx::pipekmezey(s.pin, c, u, nullptr).sweeps);
        value = qx::pipek_functional(s.pin, c);
        benchmark::DoNotOptimize(c.data());
    }
    state.counters["functional"] = value;
    state.counters["sweeps"] = sweeps;
}
BENCHMARK(BM_PipekMezeyJacobi)->Apply(chains_and_threads);

void BM_PipekMezeyTrustRegion(benchmark::State& state) {
    trust_region(state, fixture(int(state.range(0))), 2, {});
}
BENCHMARK(BM_PipekMezeyTrustRegion)->Apply(chains_and_threads);

void BM_FosterBoysJacobi(benchmark::State& state) {
    const start& s = fixture(int(state.range(0)));
    const std::vector<double> x0 = s.packed_dipoles();
    const run_threads threads(state);
    double value = 0.0, sweeps = 0.0;
    for (auto _ : state) {
        std::vector<double> x = x0, u, c(static_cast<sz>(s.nbf * s.nmo));
        std::ostringstream log;
        sweeps = double(qx::boys(s.nmo, 3, x, 1e-6, u, 10000, log).sweeps);
        qx::dgemm('N', 'N', s.nbf, s.nmo, s.nmo, 1.0, s.c.data(), s.nbf, u.data(), s.nmo, 0.0, c.data(),
                  s.nbf);
        value = boys_functional(s, c);
        benchmark::DoNotOptimize(x.data());
    }
    state.counters["functional"] = value;
    state.counters["sweeps"] = sweeps;
}
BENCHMARK(BM_FosterBoysJacobi)->Apply(chains_and_threads);

void BM_FosterBoysTrustRegion(benchmark::State& state) {
    const start& s = fixture(int(state.range(0)));
    trust_region(state, s, 0, s.square_ops(false));
}
BENCHMARK(BM_FosterBoysTrustRegion)->Apply(chains_and_threads);

void BM_FourthMomentTrustRegion(benchmark::State& state) {
    const start& s = fixture(int(state.range(0)));
    trust_region(state, s, 4, s.square_ops(true));
}
BENCHMARK(BM_FourthMomentTrustRegion)->Apply(chains_and_threads);

} // namespace

BENCHMARK_MAIN();

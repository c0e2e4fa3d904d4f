// One full Fock build (2J - K, direct, one thread, neglect threshold 1e-12) of n-dodecane in def2-SVP
// (geometry bench/dodecane.xyz; Debian psi4-data's def2-svp.gbs; Cartesian functions), on the density
// dense density D = C C^T, C(p, k) = cos(0.37 p k) / sqrt(n), p = 1 ... n, k = 1 ... 49. psi4's direct JK on
// the same molecule, basis and density: bench/psi4_jk_dodecane.py.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>

#include "../tests/eri/eri_test_support.hpp"
#include "orvexlib/fock_build.hpp"
#include "utilib/constants.hpp"

using namespace eri_test;

namespace {

struct dodecane {
    qx::basis_view view;
    bool ok = false;
    dodecane() {
        const std::string file = basis_dir() + "/def2-svp.gbs";
        std::ifstream xyz(std::string(QX_BENCH_SOURCE) + "/dodecane.xyz");
        if (!std::filesystem::exists(file) || !xyz) return;
        std::string line;
        std::getline(xyz, line);
        std::getline(xyz, line);
        std::vector<shell> sh;
        std::vector<std::int64_t> atoms;
        const auto c = read_gbs_element(file, "C"), h = read_gbs_element(file, "H");
        std::int64_t iat = 0;
        for (std::string el; xyz >> el;) {
            std::array<double, 3> r{};
            xyz >> r[0] >> r[1] >> r[2];
            ++iat;
            for (auto s : (el == "C" ? c : h)) {
                s.xyz = {r[0] / qx::bohr_angstrom_2014, r[1] / qx::bohr_angstrom_2014,
                         r[2] / qx::bohr_angstrom_2014};
                // primitive normalisation of x^l exp(-a r^2)
                double df = 1;
                for (int k = 2 * s.l - 1; k > 0; k -= 2)
                    df *= k;
                for (std::size_t p = 0; p < s.exps.size(); ++p)
                    s.coefs[p] *= std::sqrt(std::pow(2, s.l) * std::pow(2 * s.exps[p], s.l + 1.5) /
                                            (std::pow(std::numbers::pi, 1.5) * df));
                sh.push_back(s);
                atoms.push_back(iat);
            }
        }
        view = test_basis(sh, atoms).view;
        ok = true;
    }
};

void BM_FockBuildDodecane(benchmark::State& state) {
    static const dodecane mol;
    if (!mol.ok) {
        state.SkipWithError("def2-svp.gbs or dodecane.xyz not found");
        return;
    }
    const auto ipq = qx::shell_blocked_ipq(mol.view);
    const std::int64_t n = mol.view.ncart, ntri = ipq.back();
    std::vector<double> d(std::size_t(n * n), 0.0);
    for (std::int64_t p = 0; p < n; ++p)
        for (std::int64_t q = 0; q < n; ++q)
            for (std::int64_t k = 1; k <= 49; ++k)
                d[std::size_t(q * n + p)] += std::cos(0.37 * double(p + 1) * double(k)) *
                                             std::cos(0.37 * double(q + 1) * double(k)) / double(n);
    const auto dp = qx::pack_blocked(d, ipq);
    double qpmax = 0.0;
    const auto qpair = qx::cartesian_pair_bounds(mol.view, qpmax);
    std::vector<double> f(static_cast<std::size_t>(ntri)), dpmax(qpair.size());
    qx::thrrec rec;
    qx::fock_counters cnt;
    for (auto _ : state) {
        qx::shloop_args a;
        a.basis = &mol.view;
        a.ipq = ipq.data();
        a.ntri = ntri;
        a.dens = dp.data();
        a.fock = f.data();
        a.dpmax = dpmax.data();
        a.qpair = qpair.data();
        a.qpmax = qpmax;
        a.thrlog = -std::log(1e-12);
        a.rec = &rec;
        qx::shloop(a, cnt);
        benchmark::DoNotOptimize(f.data());
    }
    state.counters["functions"] = double(n);
    state.counters["batches"] = double(cnt.nbatch);
}
BENCHMARK(BM_FockBuildDodecane)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();

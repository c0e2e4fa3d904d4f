// One SCF J/K build (fock_builder::compute, J and K apart, direct, neglect threshold 1e-12) of benzene
// (D6h) and SF6 (Oh) in def2-TZVP, in C1 and in the molecule's group, on 1 and 4 threads, timed side by side
// in one run: the counters c1_s and group_s hold the wall-clock seconds of each build and ratio their
// quotient, which must reach 70 % of the integral saving of the group. The density is the overlap matrix
// (dense and totally symmetric, the same operator in either SAO basis); the run is reported as an error
// when tr D J or tr D K of the group differ from C1's by more than 1e-9 (relative).
#include <benchmark/benchmark.h>

#include "calculation/calculation.hpp"
#include "orvexlib/scf_blocks.hpp"
#include "orvexlib/scf_common.hpp"
#include "pdummylib/thread_team.hpp"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>

namespace {

namespace fs = std::filesystem;
using i64 = std::int64_t;

struct molecule {
    const char* name;
    const char* group;
    const char* atoms; // the $atoms group
    const char* coord; // bohr
};

const molecule molecules[] = {
    {"benzene", "d6h", "c  1-6    basis=c def2-TZVP\nh  7-12    basis=h def2-TZVP\n",
     "  2.626719313145   0.000000000000   0.0  c\n  1.313359656573   2.274805653795   0.0  c\n"
     " -1.313359656573   2.274805653795   0.0  c\n -2.626719313145   0.000000000000   0.0  c\n"
     " -1.313359656573  -2.274805653795   0.0  c\n  1.313359656573  -2.274805653795   0.0  c\n"
     "  4.686520788921   0.000000000000   0.0  h\n  2.343260394461   4.058646058570   0.0  h\n"
     " -2.343260394461   4.058646058570   0.0  h\n -4.686520788921   0.000000000000   0.0  h\n"
     " -2.343260394461  -4.058646058570   0.0  h\n  2.343260394461  -4.058646058570   0.0  h\n"},
    {"sf6", "oh", "s  1    basis=s def2-TZVP\nf  2-7    basis=f def2-TZVP\n",
     "  0.0  0.0  0.0  s\n  2.947972754321  0.0  0.0  f\n -2.947972754321  0.0  0.0  f\n"
     "  0.0  2.947972754321  0.0  f\n  0.0 -2.947972754321  0.0  f\n  0.0  0.0  2.947972754321  f\n"
     "  0.0  0.0 -2.947972754321  f\n"},
};

// The molecule in one group, loaded without orbitals from a directory of its own (removed at the end).
struct loaded {
    fs::path dir;
    qx::calculation c;
    qx::scf::sao_blocks b;
    std::vector<double> s; // the overlap, packed SAO blocks
    loaded(const molecule& m, const char* group) {
        if (std::getenv("QUIVRDIR") == nullptr) setenv("QUIVRDIR", QX_BENCH_SHARE, 1);
        std::random_device rd;
        dir = fs::temp_directory_path() / ("qx_bench_symmetry_" + std::to_string(rd()));
        fs::create_directories(dir);
        std::ofstream(dir / "coord") << "$coord\n" << m.coord << "$end\n";
        std::ofstream(dir / "control") << "$title\n"
                                       << m.name << "\n$symmetry " << group << "\n$coord file=coord\n$atoms\n"
                                       << m.atoms << "$end\n";
        qx::load_options opt;
        opt.read_orbitals = opt.read_occupations = false;
        c = qx::load_calculation(dir.string(), opt);
        b = qx::scf::blocks_of(c);
        s = qx::one_electron(c, "overlap");
    }
    ~loaded() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    loaded(const loaded&) = delete;
    loaded& operator=(const loaded&) = delete;
    // tr D X over all functions: each irrep's block once per partner
    double trace(const std::vector<double>& x) const {
        double t = 0.0;
        i64 off = 0;
        for (i64 g = 0; g < b.nirrep(); ++g) {
            double tg = 0.0;
            for (i64 p = 0; p < b.n[std::size_t(g)]; ++p)
                for (i64 q = 0; q <= p; ++q, ++off)
                    tg += (p == q ? 1.0 : 2.0) * s[std::size_t(off)] * x[std::size_t(off)];
            t += double(b.deg[std::size_t(g)]) * tg;
        }
        return t;
    }
};

struct timed {
    double seconds = 0.0, ej = 0.0, ek = 0.0;
};

timed one_build(loaded& m) {
    qx::thrrec rec;
    qx::scf::fock_builder fb(m.c, m.b, rec, 0, nullptr, nullptr);
    const auto w0 = std::chrono::steady_clock::now();
    const qx::scf::jk_matrices jk = fb.compute(m.s, true, true, -std::log(1e-12));
    timed t;
    t.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
    t.ej = m.trace(jk.j);
    t.ek = m.trace(jk.k);
    return t;
}

void BM_FockBuildC1AgainstGroup(benchmark::State& state) {
    const molecule& mol = molecules[std::size_t(state.range(0))];
    const i64 threads = state.range(1);
    // both loaded up front, each kept for the iterations
    static std::map<std::string, std::unique_ptr<loaded>> cache;
    auto& c1 = cache[std::string(mol.name) + " c1"];
    auto& gr = cache[std::string(mol.name) + " " + mol.group];
    if (!c1) c1 = std::make_unique<loaded>(mol, "c1");
    if (!gr) gr = std::make_unique<loaded>(mol, mol.group);
    qx::set_run_threads(threads);
    timed a, g;
    for (auto _ : state) {
        a = one_build(*c1);
        g = one_build(*gr);
    }
    qx::set_run_threads(1);
    state.counters["functions"] = double(c1->c.ncart());
    state.counters["threads"] = double(threads);
    state.counters["operations"] = double(gr->c.symshell.ntrans);
    state.counters["c1_s"] = a.seconds;
    state.counters["group_s"] = g.seconds;
    state.counters["ratio"] = a.seconds / g.seconds;
    const double dj = std::abs(g.ej - a.ej) / std::abs(a.ej), dk = std::abs(g.ek - a.ek) / std::abs(a.ek);
    state.counters["rel_dJ"] = dj;
    state.counters["rel_dK"] = dk;
    if (!(dj <= 1e-9 && dk <= 1e-9)) state.SkipWithError("the group's J or K differs from C1's");
}

BENCHMARK(BM_FockBuildC1AgainstGroup)
    ->ArgNames({"molecule", "threads"})
    ->Args({0, 1})
    ->Args({0, 4})
    ->Args({1, 1})
    ->Args({1, 4})
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();

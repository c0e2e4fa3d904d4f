// UFF on C33H68 (101 atoms, tests/data/uffrelax/c33h68.txt, one ETKDG geometry): the energy with its
// gradient and the Hessian of our force field beside RDKit's UFF (CalcEnergy + CalcGrad, every
// non-bonded pair: vdwThresh 100) on the same coordinates in the same run, then the whole ffgeom
// optimisation to |dE/dxyz| <= 1e-5 hartree/bohr beside RDKit's Minimize from the same start. The last
// lines printed are the ratios. ffgeom runs with epssteep 1e-2 (quasi-Newton steps down to that gradient
// norm, Newton steps below): with the default 100 every step is a Newton step and the chain does not
// converge in 500 cycles; with 0 (quasi-Newton throughout) it takes about 1000 cycles.
#include <ForceField/ForceField.h>
#include <GraphMol/ForceFieldHelpers/UFF/Builder.h>
#include <GraphMol/GraphMol.h>
#include <GraphMol/MolOps.h>
#include <GraphMol/SmilesParse/SmilesParse.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ufflib/atom_types.hpp"
#include "ufflib/forcefield.hpp"
#include "ufflib/terms/solvers.hpp"
#include "ufflib/terms/uff_terms.hpp"
#include "ufflib/topology.hpp"
#include "ufflib/typing.hpp"

namespace {

constexpr double bohr = 0.52917721067, hartree = 627.509474;

struct start {
    std::vector<std::string> labels;
    std::vector<double> xyz; // bohr
};

const start& c33h68() {
    static const start s = [] {
        start r;
        std::ifstream in(std::string(QX_BENCH_DATA) + "/uffrelax/c33h68.txt");
        std::string line;
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == '#') continue;
            std::istringstream l(line);
            std::string el;
            double x, y, z;
            l >> el >> x >> y >> z;
            r.labels.push_back(el);
            r.xyz.insert(r.xyz.end(), {x, y, z});
        }
        return r;
    }();
    return s;
}

// Our force field set up as ffgeom does it: types, term lists, charges, parameters.
struct ours {
    qx::uff::atom_types types;
    qx::uff::topology top;
    qx::uff::ff_switches sw;
    std::vector<double> q;
    explicit ours(bool el) {
        const start& s = c33h68();
        const auto n = static_cast<std::int64_t>(s.labels.size());
        std::ostringstream quiet;
        auto* old = std::cout.rdbuf(quiet.rdbuf());
        qx::uff::rdparm(std::string(QX_SOURCE_DIR) + "/share/parameter/uffparms.in", types, std::cout);
        qx::uff::allocate_topology(top, n);
        qx::uff::getgp(top, s.labels);
        qx::uff::getnxt12(top, s.xyz.data(), 1.1, false, s.labels, std::cin, std::cout);
        qx::uff::autouff(top, s.labels);
        qx::uff::atomtype(top, types);
        qx::uff::build_term_lists(top, s.xyz.data(), types);
        q.assign(static_cast<std::size_t>(n), 0.0);
        sw.terms.el = el;
        if (el) qx::uff::qeq(s.xyz, top, s.labels, types, q, 0.0, std::cout);
        qx::uff::getval(top, s.xyz);
        qx::uff::geteprm(top, types, sw);
        std::cout.rdbuf(old);
    }
};

// RDKit's molecule with the benchmark coordinates (its own atom order, in which they were written).
std::unique_ptr<RDKit::RWMol> rdkit_mol() {
    std::unique_ptr<RDKit::RWMol> m(RDKit::SmilesToMol(std::string(33, 'C')));
    RDKit::MolOps::addHs(*m);
    const start& s = c33h68();
    auto* conf = new RDKit::Conformer(m->getNumAtoms());
    for (unsigned i = 0; i < m->getNumAtoms(); ++i)
        conf->setAtomPos(
            i, RDGeom::Point3D(s.xyz[3 * i] * bohr, s.xyz[3 * i + 1] * bohr, s.xyz[3 * i + 2] * bohr));
    m->addConformer(conf, true);
    return m;
}

void BM_OursEnergyGradient(benchmark::State& st) {
    ours f(st.range(0) != 0);
    const start& s = c33h68();
    std::vector<double> g(s.xyz.size()), none;
    for (auto _ : st) {
        std::fill(g.begin(), g.end(), 0.0);
        qx::uff::getval(f.top, s.xyz);
        benchmark::DoNotOptimize(qx::uff::cpegh(s.xyz, f.top, f.types, f.q, f.sw, false, g, none, 0));
    }
}
BENCHMARK(BM_OursEnergyGradient)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// One trial geometry of the line search: internal coordinates and the energy alone.
void BM_OursLineSearchEnergy(benchmark::State& st) {
    ours f(false);
    const start& s = c33h68();
    for (auto _ : st) {
        qx::uff::getval(f.top, s.xyz);
        benchmark::DoNotOptimize(qx::uff::uff_energy(f.top, f.q, f.sw));
    }
}
BENCHMARK(BM_OursLineSearchEnergy)->Unit(benchmark::kMicrosecond);

// The solve of a Newton step on the projected Hessian of the start: 0 through the symmetric
// eigensolution ffgeom uses, 1 through the Golub-Reinsch decomposition and its back-substitution.
void BM_OursNewtonSolve(benchmark::State& st) {
    ours f(false);
    const start& s = c33h68();
    const auto n = static_cast<std::int64_t>(s.xyz.size());
    const auto un = static_cast<std::size_t>(n);
    std::vector<double> g(un, 0.0), h(un * (un + 1) / 2, 0.0), bmat;
    qx::uff::getval(f.top, s.xyz);
    qx::uff::cpegh(s.xyz, f.top, f.types, f.q, f.sw, true, g, h, 0);
    qx::uff::rigid_directions(s.xyz, n / 3, bmat);
    qx::uff::dsyprj(n, 6, bmat.data(), n, h.data());
    std::vector<double> b(un), x(un), a(un * un);
    for (std::size_t i = 0; i < un; ++i)
        b[i] = -g[i];
    for (auto _ : st) {
        if (st.range(0) == 0) {
            qx::uff::pseudo_inverse_solve(h.data(), n, 1e-5, b.data(), x.data(), std::cout);
        } else {
            for (std::size_t i = 0; i < un; ++i)
                for (std::size_t j = 0; j < un; ++j)
                    a[j * un + i] = h[std::max(i, j) * (std::max(i, j) + 1) / 2 + std::min(i, j)];
            qx::uff::svd_pseudo_inverse_solve(a.data(), n, 1e-5, b.data(), x.data(), std::cout);
        }
        benchmark::DoNotOptimize(x.data());
    }
}
BENCHMARK(BM_OursNewtonSolve)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_OursHessian(benchmark::State& st) {
    ours f(true);
    const start& s = c33h68();
    std::vector<double> g(s.xyz.size()), h(s.xyz.size() * (s.xyz.size() + 1) / 2);
    for (auto _ : st) {
        std::fill(g.begin(), g.end(), 0.0);
        std::fill(h.begin(), h.end(), 0.0);
        qx::uff::getval(f.top, s.xyz);
        benchmark::DoNotOptimize(qx::uff::cpegh(s.xyz, f.top, f.types, f.q, f.sw, true, g, h, 0));
    }
}
BENCHMARK(BM_OursHessian)->Unit(benchmark::kMicrosecond);

void BM_RdkitEnergyGradient(benchmark::State& st) {
    auto m = rdkit_mol();
    std::unique_ptr<ForceFields::ForceField> ff(RDKit::UFF::constructForceField(*m, 100.0));
    ff->initialize();
    std::vector<double> g(3 * m->getNumAtoms());
    for (auto _ : st) {
        benchmark::DoNotOptimize(ff->calcEnergy());
        ff->calcGrad(g.data());
    }
}
BENCHMARK(BM_RdkitEnergyGradient)->Unit(benchmark::kMicrosecond);

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The whole program from the start geometry, best of three: set-up, cycles, files, post-processing.
double ffgeom_run(std::int64_t& cycles, double& energy, const std::string& iterm) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("qx_bench_uff_" + std::to_string(::getpid()));
    double best = 1e99;
    for (int rep = 0; rep < 3; ++rep) {
        fs::remove_all(dir);
        fs::create_directories(dir);
        const start& s = c33h68();
        std::ofstream c(dir / "coord");
        c << "$coord\n";
        for (std::size_t a = 0; a < s.labels.size(); ++a)
            c << ' ' << s.xyz[3 * a] << ' ' << s.xyz[3 * a + 1] << ' ' << s.xyz[3 * a + 2] << ' '
              << s.labels[a] << '\n';
        c << "$end\n";
        c.close();
        std::ofstream(dir / "control")
            << "$uff\n 500 1 0\n " << iterm
            << "\n 1e-6 1e-5\n 0 1.1\n 1e-2 1e-5 0.3\n 25 0.1 0\n 1 0 0\n F F F\n$end\n";
        const std::string cmd =
            "cd " + dir.string() + " && QUIVRDIR=" + QX_BINARY_DIR + "/share " + FFGEOM + " > out 2> err";
        const auto t0 = std::chrono::steady_clock::now();
        if (std::system(cmd.c_str()) != 0) std::cerr << "ffgeom failed\n";
        best = std::min(best, seconds_since(t0));
        std::ifstream out(dir / "out");
        cycles = 0;
        for (std::string l; std::getline(out, l);)
            if (l.find("-cycle") != std::string::npos) ++cycles;
        std::ifstream e(dir / "uffenergy");
        std::string head;
        std::getline(e, head);
        std::int64_t k = 0;
        e >> k >> energy;
    }
    fs::remove_all(dir);
    return best;
}

double rdkit_minimize(double& energy, double& gnorm, int& iterations) {
    double best = 1e99;
    for (int rep = 0; rep < 3; ++rep) {
        auto m = rdkit_mol();
        const auto t0 = std::chrono::steady_clock::now();
        std::unique_ptr<ForceFields::ForceField> ff(RDKit::UFF::constructForceField(*m, 100.0));
        ff->initialize();
        // tightened until the gradient norm is within 1e-5 hartree/bohr, as ffgeom's
        std::vector<double> g(3 * m->getNumAtoms());
        iterations = 0;
        for (double tol = 1e-4;; tol *= 0.1) {
            while (ff->minimize(1000, tol) != 0)
                iterations += 1000;
            ff->calcGrad(g.data());
            double s = 0.0;
            for (double v : g)
                s += v * v;
            gnorm = std::sqrt(s) / hartree * bohr;
            if (gnorm <= 1e-5 || tol < 1e-12) break;
        }
        best = std::min(best, seconds_since(t0));
        energy = ff->calcEnergy() / hartree;
    }
    return best;
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::int64_t cycles = 0;
    double e_ours = 0.0, e_rd = 0.0, gnorm = 0.0;
    int its = 0;
    const double t_ours = ffgeom_run(cycles, e_ours, "111110");
    const double t_rd = rdkit_minimize(e_rd, gnorm, its);
    std::printf("ffgeom (iterm 111110) %.3f s, %lld cycles, E = %.10f hartree\n", t_ours,
                static_cast<long long>(cycles), e_ours);
    std::printf("RDKit Minimize        %.3f s, |g| = %.2e hartree/bohr, E = %.10f hartree\n", t_rd, gnorm,
                e_rd);
    std::printf("optimisation ratio ffgeom / RDKit: %.2f\n", t_ours / t_rd);
    benchmark::Shutdown();
}

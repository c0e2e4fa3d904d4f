// The SAO set-up of an Oh cluster of 15 atoms with 1350 spherical (1500 Cartesian) AOs, and the density
// between its SAO and Cartesian AO bases.
#include "symlib/sao.hpp"
#include "symlib/transfers.hpp"

#include <benchmark/benchmark.h>
#include <iostream>

#include <random>

namespace {

using i64 = std::int64_t;
using namespace qx;

// What build() fills and the benchmarks read: the group from getsym, the shells of the basis, and
// the symmetry data and SAO coefficients from hisym.
struct cluster {
    point_group group;
    sym_shells shells;
    i64 nbf = 0, ncart = 0, nsymbf = 0;
    type_redreps::redreps real, cart;
    type_symshell::symshell symshell;
    type_symnuc::symnuc symnuc;
    sao_data sao;
};

void build(cluster& c) {
    std::vector<double> xyz{0, 0, 0}, charge{16};
    std::vector<std::string> label{"s"};
    // Appends to all three lists together, so that entry k of each belongs to the same atom.
    auto add = [&](double x, double y, double z, double q, const char* l) {
        xyz.insert(xyz.end(), {x, y, z});
        charge.push_back(q);
        label.push_back(l);
    };
    // Six atoms on the axes at distance a and eight on the cube corners (+-b, +-b, +-b), with the
    // centre 15. Each set is complete under Oh; leaving out one atom would break the symmetry
    // asked for below.
    const double a = 3.0, b = 2.5;
    for (int k = 0; k < 3; ++k)
        for (double s : {1.0, -1.0}) {
            double p[3] = {0, 0, 0};
            p[k] = s * a;
            add(p[0], p[1], p[2], 9, "f");
        }
    for (double x : {b, -b})
        for (double y : {b, -b})
            for (double z : {b, -b})
                add(x, y, z, 1, "h");
    const i64 nat = static_cast<i64>(charge.size());
    std::vector<shell> shells;
    std::vector<i64> atoms;
    // Ten s, ten p and ten d shells per atom: 10 * (1 + 3 + 5) = 90 spherical and 10 * (1 + 3 + 6)
    // = 100 Cartesian functions. Atom numbers count from 1.
    for (i64 at = 1; at <= nat; ++at)
        for (int k = 0; k < 30; ++k) {
            shell g;
            g.l = k % 3;
            g.pure = true;
            g.O = {xyz[3 * (at - 1)], xyz[3 * (at - 1) + 1], xyz[3 * (at - 1) + 2]};
            g.alpha = {charge[at - 1] * 100 + k}; // equal elements carry equal shells
            g.contr = {1.0};
            shells.push_back(std::move(g));
            atoms.push_back(at);
        }
    const basis_view view = make_basis_view(std::move(shells), atoms, nat);
    c.shells = shells_of(view);
    c.nbf = c.nsymbf = view.nbf;
    c.ncart = view.ncart;
    double thr = 1e-8;
    type_mpiparam::mpiparam p;
    // The group has to be set up before hisym, which takes it as input.
    getsym(c.group, "oh", thr, 1, "control", p, std::cout);
    // Spherical functions per shell, 2l + 1 for l = 0 to 9.
    const i64 nfunc[10] = {1, 3, 5, 7, 9, 11, 13, 15, 17, 19};
    hisym(c.group, "control", p, 3, c.real, c.cart, nfunc, c.nbf, c.nsymbf, nat, xyz.data(), charge.data(),
          label, c.shells, c.symshell, c.symnuc, c.sao, 0, 1, std::cout);
}

void BM_SaoSetup(benchmark::State& st) {
    for (auto _ : st) {
        // A new cluster in each iteration, so no set-up starts from the results of the one before;
        // making the shells is timed too.
        cluster c;
        build(c);
        benchmark::DoNotOptimize(c.sao.nsaotot);
    }
}
BENCHMARK(BM_SaoSetup)->Unit(benchmark::kMillisecond);

void BM_DensaoSymcar(benchmark::State& st) {
    cluster c;
    build(c);
    const i64 n = c.ncart;
    std::vector<i64> rowoff(n + 1), npart(c.group.irdim), size(c.shells.ncart);
    // Row starts of a packed lower triangle, 0, 1, 3, 6 and so on. The extra last entry is the
    // full length n(n + 1)/2, 1125750 for n = 1500, and sizes ao below, so this loop must come
    // first.
    for (i64 i = 1; i <= n + 1; ++i)
        rowoff[i - 1] = i * (i - 1) / 2;
    std::vector<double> P(c.sao.nsaotri), ao(rowoff[n]), back(c.sao.nsaotri);
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> u(-1, 1);
    for (double& x : P)
        x = u(rng);
    for (auto _ : st) {
        densao(P.data(), ao.data(), c.sao.saocao, c.sao.nsaoir.data(), c.group.irlab, npart.data(),
               rowoff.data(), size.data(), c.group.nsym, n, rowoff[n], c.shells.nshell, 1, 1.0, std::cout);
        // Clears the previous round's result, so that each symcar call starts from the same zero
        // matrix.
        std::fill(back.begin(), back.end(), 0.0);
        // Takes the Cartesian matrix that densao has just written back to the SAO basis, so the
        // two calls cannot change places.
        symcar(ao.data(), back.data(), c.sao.saocao, c.group.irlab, npart.data(), c.sao.nsaoir.data(),
               rowoff.data(), 1.0, 1, c.group.nsym, n, 0, c.shells.nshell, size.data(), {}, 0, 1, 1.0,
               c.group, std::cout);
        benchmark::DoNotOptimize(back.data());
    }
    st.counters["ncart"] = static_cast<double>(n);
}
BENCHMARK(BM_DensaoSymcar)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

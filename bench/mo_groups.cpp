// Writing and reading one MO data group of a large basis (one irrep of n SAOs, n x n coefficients),
// as text in (4d20.14) and as a .bin file.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>

#include "utilib/file_utils.hpp"
#include "utilmod/mo_groups.hpp"

namespace {

// A scratch directory with one irrep of n SAOs and n x n made-up coefficients. The constructor
// makes that directory the working directory of the whole process, so the relative names in
// write() and read() resolve there; read() needs an earlier write() with the same unform.
struct mo_case {
    std::filesystem::path dir;
    qx::mo_irreps irr;
    std::vector<double> eig, coef;
    explicit mo_case(std::int64_t n) {
        std::random_device rd;
        dir = std::filesystem::temp_directory_path() / ("qx_bench_mo_" + std::to_string(rd()));
        std::filesystem::create_directories(dir);
        std::filesystem::current_path(dir);
        qx::file_utils::file_utils_init();
        irr.labels = {"a   "};
        irr.nsao = {n};
        eig.resize(std::size_t(n));
        coef.resize(std::size_t(n * n));
        // Ascending energies in steps of 0.01: n = 400 runs from -1.0 to 2.99.
        for (std::int64_t k = 0; k < n; ++k)
            eig[std::size_t(k)] = -1.0 + 0.01 * double(k);
        for (std::size_t k = 0; k < coef.size(); ++k)
            coef[k] = std::sin(double(k) * 0.37);
    }
    ~mo_case() {
        std::error_code ec;
        // Step out before removing the directory, which is still the working one; the error_code
        // overloads keep the destructor from throwing on a filesystem error.
        std::filesystem::current_path(std::filesystem::temp_directory_path(), ec);
        std::filesystem::remove_all(dir, ec);
    }
    void write(bool unform) {
        // The temporary stream closes at the end of this statement, so control is complete on disk
        // before moout runs; each call truncates it and starts from the same text.
        std::ofstream("control") << "$scfmo    file=mos\n$end\n";
        qx::moout_args a;
        a.nwomo = irr.nsao[0];
        a.nwosu = std::int64_t(coef.size());
        a.nmos = irr.nsao;
        a.group = "$scfmo ";
        a.unform = unform;
        a.icntrl = 1;
        a.mounit = 1;
        qx::mo_lists lists;
        qx::moout(a, irr, lists, eig, coef, std::cout);
    }
    void read(bool unform) {
        qx::mpiparam mp;
        qx::mo_lists lists;
        std::string format = "(4d20.14)";
        // Fresh vectors per call, so their allocation counts in the read time.
        std::vector<double> e, c;
        std::int64_t icompl = 1;
        qx::moinp_result res;
        qx::moinp(0, "control", mp, irr, irr.nsao[0], std::int64_t(coef.size()), {1}, lists, format, e, c,
                  icompl, 0, false, res, "$scfmo ", unform, std::cout);
        benchmark::DoNotOptimize(c.data());
    }
};

void BM_MoWrite(benchmark::State& st) {
    mo_case m(st.range(0));
    const bool unform = st.range(1) != 0;
    // With no buffer the stream sets badbit and drops output; putting the old buffer back also
    // clears that state.
    std::streambuf* old = std::cout.rdbuf(nullptr); // the writer's protocol line
    for (auto _ : st)
        m.write(unform);
    std::cout.rdbuf(old);
    st.SetItemsProcessed(st.iterations() * std::int64_t(m.coef.size()));
}

void BM_MoRead(benchmark::State& st) {
    mo_case m(st.range(0));
    const bool unform = st.range(1) != 0;
    std::streambuf* old = std::cout.rdbuf(nullptr); // the reader's protocol lines
    // Outside the timed loop: puts the group on disk in the form the loop reads.
    m.write(unform);
    for (auto _ : st)
        m.read(unform);
    std::cout.rdbuf(old);
    st.SetItemsProcessed(st.iterations() * std::int64_t(m.coef.size()));
}

} // namespace

// Arguments are n and the unform flag (0 text, 1 .bin); n = 400 gives 160000 coefficients per
// iteration.
BENCHMARK(BM_MoWrite)->Args({400, 0})->Args({400, 1})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MoRead)->Args({400, 0})->Args({400, 1})->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();

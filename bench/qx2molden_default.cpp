// qx2molden in default mode on a generated 100-atom def2-SVP calculation without symmetry (50 carbon and 50
// hydrogen atoms on a grid, 950 orthonormalised random orbitals), beside a gfortran program that writes the
// same number of [GTO] and [MO] lines with the same edit descriptors (bench/qx2molden_write.f90).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The process id in the name keeps runs at the same time out of each other's files.
const fs::path dir = fs::temp_directory_path() / ("qx_bench_qx2molden_" + std::to_string(::getpid()));

// Cuts one basis entry out of the text, from its name to the second star line after it: the first
// closes the heading, the second the shells. A name that does not occur makes substr throw.
std::string block(const std::string& basis, const std::string& name) {
    const auto at = basis.find(name);
    const auto end = basis.find("\n*\n", basis.find("\n*\n", at) + 3);
    return basis.substr(at, end + 3 - at);
}

// Writes a number as Fortran's D20.14 does, with the mantissa below 1. Moving the point one place
// left raises the exponent by one: -9.98 prints as 9.9800000000000E+00 and becomes
// -.99800000000000D+01. A negative number gives up the leading zero to its sign, so the width
// stays 20.
std::string dformat(double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.13E", std::abs(v));
    const std::string s(buf);
    const int e10 = v == 0 ? 0 : std::stoi(s.substr(16)) + 1;
    char out[40];
    std::snprintf(out, sizeof out, "%s.%c%sD%+03d", v < 0 ? "-" : "0", s[0], s.substr(2, 13).c_str(), e10);
    return v == 0 ? "0.00000000000000D+00" : out;
}

void prepare() {
    fs::create_directories(dir);
    std::ifstream in(std::string(QX_BENCH_DATA) + "/calculation/h2co/basis");
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string basis = ss.str();
    std::ofstream(dir / "basis") << "$basis\n*\n" << block(basis, "c def2-SVP") << block(basis, "h def2-SVP") << "$end\n";
    std::ofstream coord(dir / "coord");
    coord << "$coord\n";
    for (int a = 0; a < 100; ++a) {
        char line[120];
        // Fills a 5 x 5 x 4 grid, x fastest, 2.6 bohr apart; the carbons take the lower two
        // layers, the hydrogens the upper two.
        std::snprintf(line, sizeof line, "%22.14f%22.14f%22.14f      %s\n", 2.6 * (a % 5), 2.6 * ((a / 5) % 5),
                      2.6 * (a / 25), a < 50 ? "c" : "h");
        coord << line;
    }
    coord << "$end\n";
    // Spherical functions per atom: carbon 3s2p1d gives 3 + 6 + 5 = 14, hydrogen 2s1p gives 2 + 3
    // = 5, together 950.
    const int nbf = 50 * 14 + 50 * 5;
    // The 175 doubly occupied orbitals hold the 50 * 6 + 50 * 1 = 350 electrons of the neutral
    // atoms.
    std::ofstream(dir / "control") << "$title\n100 atoms def2-SVP\n$symmetry c1\n$coord file=coord\n$atoms\n"
                                      "c  1-50    basis=c def2-SVP\nh  51-100    basis=h def2-SVP\n$basis file=basis\n"
                                      "$scfmo   file=mos\n$closed shells\n a  1-175  ( 2 )\n$end\n";
    // random orbitals, orthonormalised (modified Gram-Schmidt)
    std::mt19937_64 rng(17);
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<double> c(std::size_t(nbf) * nbf);
    for (double& x : c) x = u(rng);
    for (int j = 0; j < nbf; ++j) {
        double* cj = c.data() + std::size_t(j) * nbf;
        // Each projection uses cj as already reduced by the earlier columns. Those have unit
        // length, so d needs no division. The product is the plain dot product, without an overlap
        // matrix.
        for (int k = 0; k < j; ++k) {
            const double* ck = c.data() + std::size_t(k) * nbf;
            double d = 0;
            for (int i = 0; i < nbf; ++i) d += ck[i] * cj[i];
            for (int i = 0; i < nbf; ++i) cj[i] -= d * ck[i];
        }
        double n = 0;
        for (int i = 0; i < nbf; ++i) n += cj[i] * cj[i];
        for (int i = 0; i < nbf; ++i) cj[i] /= std::sqrt(n);
    }
    std::ofstream mos(dir / "mos");
    mos << "$scfmo    scfconv=10   format(4d20.14)\n";
    for (int j = 0; j < nbf; ++j) {
        char head[100];
        std::snprintf(head, sizeof head, "%6d  a      eigenvalue=%s   nsaos=%d\n", j + 1,
                      dformat(-10.0 + 0.02 * (j + 1)).c_str(), nbf);
        mos << head;
        for (int i = 0; i < nbf; ++i) {
            mos << dformat(c[std::size_t(j) * nbf + std::size_t(i)]);
            // Four values to a line, and a line end after the last one: 950 values fill 237 lines
            // and leave two for the 238th.
            if (i % 4 == 3 || i == nbf - 1) mos << "\n";
        }
    }
    mos << "$end\n";
    // Two empty lines, fed to qx2molden as its standard input so that it does not wait for a
    // keyboard.
    std::ofstream(dir / "answers") << "\n\n";
    const std::string compile = "cd " + dir.string() + " && gfortran -O2 -o reference " + QX_BENCH_SOURCE +
                                "/qx2molden_write.f90";
    if (std::system(compile.c_str()) != 0) std::fprintf(stderr, "gfortran failed\n");
}

void BM_qx2molden_default_100_atoms(benchmark::State& state) {
    // The old output is deleted first, so every run writes a new file; the shell and the rm are
    // part of the measured time.
    const std::string cmd = "cd " + dir.string() + " && rm -f molden.input && " + QX2MOLDEN + " < answers > out.txt 2>&1";
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("qx2molden failed");
    std::error_code ec;
    state.counters["MB"] = double(fs::file_size(dir / "molden.input", ec)) / 1e6;
}
// The work is done in a child process, which the benchmark's own CPU time does not include, hence
// the wall time.
BENCHMARK(BM_qx2molden_default_100_atoms)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_gfortran_same_lines(benchmark::State& state) {
    const std::string cmd = "cd " + dir.string() + " && ./reference";
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("reference failed");
    std::error_code ec;
    state.counters["MB"] = double(fs::file_size(dir / "reference.molden", ec)) / 1e6;
}
BENCHMARK(BM_gfortran_same_lines)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

// A main of its own in place of BENCHMARK_MAIN, because the input files and the reference program
// must exist before the first benchmark and the directory may go only after the last.
int main(int argc, char** argv) {
    prepare();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fs::remove_all(dir);
}

#pragma once
// The large molecule of the analysis benchmarks: n-C33H68 (101 atoms) in def2-SVP, with random orthonormal
// orbitals (the cost of the analyses does not depend on the orbitals). Needs QUIVRDIR pointing at the
// built share/ for the basis library.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "algebralib/lapack.hpp"
#include "calculation/calculation.hpp"

namespace bench_alkane {

namespace fs = std::filesystem;

// zigzag alkane chain in the xy plane, C-C 1.53, C-H 1.09 Angstrom, in bohr
inline std::string alkane_coord(int n) {
    const double ang = 1.8897261254578281, cc = 1.53 * ang, ch = 1.09 * ang, half = 109.47 / 2 * M_PI / 180,
                 tilt = 54.735 * M_PI / 180;
    std::string s = "$coord\n", hs; // carbons first, then the hydrogens
    char buf[128];
    for (int k = 0; k < n; ++k) {
        const double x = k * cc * std::sin(half), y = k % 2 == 0 ? 0.0 : cc * std::cos(half),
                     away = k % 2 == 0 ? -1 : 1;
        std::snprintf(buf, sizeof buf, "%20.12f%20.12f%20.12f  c\n", x, y, 0.0);
        s += buf;
        for (double sg : {1.0, -1.0}) {
            std::snprintf(buf, sizeof buf, "%20.12f%20.12f%20.12f  h\n", x, y + away * ch * std::cos(tilt),
                          sg * ch * std::sin(tilt));
            hs += buf;
        }
        if (k == 0 || k == n - 1) {
            std::snprintf(buf, sizeof buf, "%20.12f%20.12f%20.12f  h\n",
                          x + (k == 0 ? -1 : 1) * ch * std::sin(half), y - away * ch * std::cos(half), 0.0);
            hs += buf;
        }
    }
    return s + hs + "$end\n";
}

// Random orthonormal orbitals (the eigenvectors of a random symmetric matrix) with the first ndocc
// doubly occupied.
inline void random_orbitals(qx::calculation& c, unsigned seed, int ndocc) {
    const std::int64_t n = c.nsao_total;
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> g;
    std::vector<double> a(static_cast<std::size_t>(n * n)), e(static_cast<std::size_t>(n)),
        work(static_cast<std::size_t>(64 * n));
    for (std::int64_t j = 0; j < n; ++j)
        for (std::int64_t i = 0; i <= j; ++i)
            a[std::size_t(j * n + i)] = a[std::size_t(i * n + j)] = g(rng);
    std::int64_t info = 0;
    qx::dsyev('V', 'L', n, a.data(), n, e.data(), work.data(), 64 * n, info);
    c.alpha.coef = a;
    c.alpha.energy.assign(std::size_t(n), 0.0);
    c.occ.alpha.assign(std::size_t(n), 0.0);
    c.occ.beta.assign(std::size_t(n), 0.0);
    c.occ.degeneracy.assign(std::size_t(n), 1);
    for (int i = 0; i < ndocc; ++i)
        c.occ.alpha[std::size_t(i)] = c.occ.beta[std::size_t(i)] = 1.0;
}

struct fixture {
    fs::path dir;
    qx::calculation c;
    fixture() {
        dir = fs::temp_directory_path() / "qx_bench_fanal";
        fs::create_directories(dir);
        std::ofstream(dir / "coord") << alkane_coord(33);
        std::ofstream(dir / "control") << "$title\n$symmetry c1\n$coord file=coord\n$atoms\n"
                                       << "c 1-33 basis=c def2-SVP\nh 34-101 basis=h def2-SVP\n$end\n";
        qx::load_options opt;
        opt.read_orbitals = false;
        opt.read_occupations = false;
        c = qx::load_calculation(dir.string(), opt);
        random_orbitals(c, 7, (33 * 6 + 68) / 2); // 134 doubly occupied orbitals
    }
};

} // namespace bench_alkane

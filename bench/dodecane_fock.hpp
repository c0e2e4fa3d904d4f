#pragma once
// n-dodecane (bench/dodecane.xyz), or a slice of its atoms, in def2-SVP over Cartesian functions (Debian
// psi4-data's def2-svp.gbs), the dense density D = C C^T, C(p, k) = cos(0.37 p k) / sqrt(n), k = 1 ... 49,
// over these functions, one direct build of G = 2 J[D] - K[D], and psi4's G of the same input
// (bench/psi4_jk_dodecane.py) to compare it with. Shared by the Fock-build benchmark and its test on a slice.
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "../tests/eri/eri_test_support.hpp"
#include "algebralib/lapack.hpp"
#include "orvexlib/fock_build.hpp"
#include "utilib/constants.hpp"

namespace dodecane_fock {

struct molecule {
    qx::basis_view view;
    bool ok = false; // false when the basis file or the geometry is missing
};

// The atoms of the xyz file numbered in atoms (from 1, in that order), all of them when atoms is empty;
// shells atom after atom as in the basis file, each a contraction of x^l-normalised primitives.
inline molecule load(const std::string& xyz_file, const std::vector<int>& atoms = {}) {
    molecule m;
    const std::string gbs = eri_test::basis_dir() + "/def2-svp.gbs";
    std::ifstream xyz(xyz_file);
    if (!std::filesystem::exists(gbs) || !xyz) return m;
    std::string line;
    std::getline(xyz, line);
    std::getline(xyz, line);
    std::vector<std::pair<std::string, std::array<double, 3>>> all;
    for (std::string el; xyz >> el;) {
        std::array<double, 3> r{};
        xyz >> r[0] >> r[1] >> r[2];
        for (auto& x : r)
            x /= qx::bohr_angstrom_2014;
        all.emplace_back(el, r);
    }
    std::vector<int> pick = atoms;
    if (pick.empty()) {
        for (int a = 1; a <= int(all.size()); ++a)
            pick.push_back(a);
    }
    const auto c = eri_test::read_gbs_element(gbs, "C"), h = eri_test::read_gbs_element(gbs, "H");
    std::vector<eri_test::shell> sh;
    std::vector<std::int64_t> on;
    std::int64_t iat = 0;
    for (int a : pick) {
        if (a < 1 || a > int(all.size())) return m;
        const auto& [el, r] = all[std::size_t(a - 1)];
        ++iat;
        for (auto s : (el == "C" ? c : h)) {
            s.xyz = r;
            double df = 1;
            for (int k = 2 * s.l - 1; k > 0; k -= 2)
                df *= k;
            for (std::size_t p = 0; p < s.exps.size(); ++p)
                s.coefs[p] *= std::sqrt(std::pow(2, s.l) * std::pow(2 * s.exps[p], s.l + 1.5) /
                                        (std::pow(std::numbers::pi, 1.5) * df));
            sh.push_back(s);
            on.push_back(iat);
        }
    }
    m.view = eri_test::test_basis(sh, on).view;
    m.ok = true;
    return m;
}

// D = C C^T over n functions, column-major n x n.
inline std::vector<double> density(std::int64_t n) {
    constexpr std::int64_t nocc = 49;
    std::vector<double> c(std::size_t(n * nocc)), d(std::size_t(n * n));
    for (std::int64_t k = 1; k <= nocc; ++k)
        for (std::int64_t p = 1; p <= n; ++p)
            c[std::size_t((k - 1) * n + p - 1)] =
                std::cos(0.37 * double(p) * double(k)) / std::sqrt(double(n));
    qx::dgemm('N', 'T', n, n, nocc, 1.0, c.data(), n, c.data(), n, 0.0, d.data(), n);
    return d;
}

// One direct build with the given neglect threshold on the given number of threads: everything the loop
// reads, set up once so that run() times the build alone.
struct build {
    const qx::basis_view& view;
    std::vector<std::int64_t> ipq;
    std::vector<double> dp, qpair, f, dpmax;
    double qpmax = 0.0;
    qx::thrrec rec;
    qx::fock_counters cnt;

    explicit build(const qx::basis_view& v) : view(v), ipq(qx::shell_blocked_ipq(v)) {
        dp = qx::pack_blocked(density(v.ncart), ipq);
        qpair = qx::cartesian_pair_bounds(v, qpmax);
        f.resize(std::size_t(ipq.back()));
        dpmax.resize(qpair.size());
    }
    void run(double threshold, std::int64_t threads = 1) {
        qx::shloop_args a;
        a.basis = &view;
        a.ipq = ipq.data();
        a.ntri = ipq.back();
        a.dens = dp.data();
        a.fock = f.data();
        a.dpmax = dpmax.data();
        a.qpair = qpair.data();
        a.qpmax = qpmax;
        a.thrlog = -std::log(threshold);
        a.rec = &rec;
        cnt = {};
        qx::shloop_variant v;
        v.nthreads = threads;
        qx::shloop_omp(a, v, cnt);
    }
    // G = 2 J - K of the last run, column-major n x n
    std::vector<double> g() const { return qx::unpack_fock(f.data(), ipq); }
};

// psi4's G from its file (a comment line, n, the lower triangle row after row) as a column-major n x n
// matrix; empty when the file is missing, is for another number of functions or ends early.
inline std::vector<double> read_reference(const std::string& file, std::int64_t n) {
    std::ifstream in(file);
    std::string comment;
    std::int64_t m = 0;
    if (!std::getline(in, comment) || !(in >> m) || m != n) return {};
    std::vector<double> g(std::size_t(n * n));
    for (std::int64_t u = 0; u < n; ++u)
        for (std::int64_t v = 0; v <= u; ++v) {
            double x = 0;
            if (!(in >> x)) return {};
            g[std::size_t(v * n + u)] = g[std::size_t(u * n + v)] = x;
        }
    return g;
}

inline double max_abs_difference(const std::vector<double>& a, const std::vector<double>& b) {
    double worst = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i)
        worst = std::max(worst, std::fabs(a[i] - b[i]));
    return worst;
}

} // namespace dodecane_fock

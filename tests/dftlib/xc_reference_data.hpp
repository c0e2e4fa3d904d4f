#pragma once
// Readers of the psi4 reference files in tests/data/dft: the water 6-31G* shells as psi4 holds them
// (so that our evaluators see the very same contraction coefficients) with its points and function
// records, and the grid and XC reference files.
#include "dftlib/xc_batch.hpp"
#include "utilmod/shells.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace xctest {

inline std::string data_path(const std::string& name) {
    return std::string(QX_TEST_DATA) + "/dft/" + name;
}

struct psi4_basis {
    qx::basis_view view;
    std::vector<double> xyzat; // 3 x natoms
};

// Shells ("n", then per shell "atom l nprim", exponents, coefficients), then atoms ("n", x y z lines).
inline psi4_basis read_basis(std::istream& in) {
    std::int64_t nsh = 0;
    in >> nsh;
    std::vector<qx::shell> shells(static_cast<std::size_t>(nsh));
    std::vector<std::int64_t> atom(static_cast<std::size_t>(nsh));
    for (std::int64_t k = 0; k < nsh; ++k) {
        std::int64_t np = 0;
        auto& sh = shells[std::size_t(k)];
        in >> atom[std::size_t(k)] >> sh.l >> np;
        sh.alpha.resize(std::size_t(np));
        sh.contr.resize(std::size_t(np));
        for (auto& a : sh.alpha) in >> a;
        for (auto& c : sh.contr) in >> c;
    }
    std::int64_t nat = 0;
    in >> nat;
    psi4_basis b;
    b.xyzat.resize(std::size_t(3 * nat));
    for (auto& x : b.xyzat) in >> x;
    for (std::int64_t k = 0; k < nsh; ++k) {
        const std::int64_t a = atom[std::size_t(k)] - 1;
        shells[std::size_t(k)].O = {b.xyzat[std::size_t(3 * a)], b.xyzat[std::size_t(3 * a + 1)],
                                    b.xyzat[std::size_t(3 * a + 2)]};
    }
    b.view = qx::make_basis_view(shells, atom, nat);
    return b;
}

struct function_reference {
    psi4_basis basis;
    std::int64_t npts = 0, nbf = 0;
    std::vector<double> pts;     // 3 x npts
    std::vector<double> records; // 10 per point and function, function fastest after the 10
    double at(std::int64_t p, std::int64_t f, int q) const {
        return records[std::size_t((p * nbf + f) * 10 + q)];
    }
};

inline const function_reference& water_functions() {
    static const function_reference r = [] {
        std::ifstream in(data_path("water_631gs_functions.txt"));
        EXPECT_TRUE(in.good());
        function_reference f;
        f.basis = read_basis(in);
        in >> f.npts >> f.nbf;
        f.pts.resize(std::size_t(3 * f.npts));
        for (auto& x : f.pts) in >> x;
        f.records.resize(std::size_t(10 * f.npts * f.nbf));
        for (auto& x : f.records) in >> x;
        EXPECT_TRUE(bool(in));
        return f;
    }();
    return r;
}

// The grid and XC reference files of psi4_compute_v.py: shells and atoms, the grid blocks, the density
// matrices (full), then per functional its name, XC energy, electron count and XC matrices.
struct xc_reference {
    psi4_basis basis;
    std::vector<double> xyz, w;
    std::vector<std::int64_t> nptcls;
    std::int64_t nbf = 0, nspin = 1;
    std::vector<std::vector<double>> d;                    // full density matrices (alpha, beta)
    struct result {
        double exc = 0.0, nel = 0.0;
        std::vector<std::vector<double>> v;                // full XC matrices
    };
    std::map<std::string, result> results;
};

inline xc_reference read_reference(const std::string& file, std::int64_t nspin) {
    std::ifstream in(data_path(file));
    EXPECT_TRUE(in.good()) << file;
    xc_reference r;
    r.nspin = nspin;
    r.basis = read_basis(in);
    r.nbf = r.basis.view.ncart;
    std::int64_t nb = 0;
    in >> nb;
    for (std::int64_t b = 0; b < nb; ++b) {
        std::int64_t n = 0;
        in >> n;
        r.nptcls.push_back(n);
        for (std::int64_t p = 0; p < n; ++p) {
            double x, y, z, w;
            in >> x >> y >> z >> w;
            r.xyz.insert(r.xyz.end(), {x, y, z});
            r.w.push_back(w);
        }
    }
    auto matrix = [&]() {
        std::vector<double> m(std::size_t(r.nbf * r.nbf));
        for (auto& x : m) in >> x;
        return m;
    };
    for (std::int64_t s = 0; s < nspin; ++s) r.d.push_back(matrix());
    std::int64_t nf = 0;
    in >> nf;
    for (std::int64_t k = 0; k < nf; ++k) {
        std::string name;
        xc_reference::result res;
        in >> name >> res.exc >> res.nel;
        for (std::int64_t s = 0; s < nspin; ++s) res.v.push_back(matrix());
        r.results[name] = res;
    }
    EXPECT_TRUE(bool(in)) << file;
    return r;
}

// Packed lower triangle of a full symmetric matrix, off-diagonal elements doubled.
inline std::vector<double> packed_doubled(const std::vector<double>& m, std::int64_t n) {
    std::vector<double> p;
    for (std::int64_t i = 0; i < n; ++i)
        for (std::int64_t j = 0; j <= i; ++j) p.push_back(m[std::size_t(i * n + j)] * (i == j ? 1.0 : 2.0));
    return p;
}

inline double absmax(const std::vector<double>& v) {
    double m = 0.0;
    for (double x : v) m = std::max(m, std::abs(x));
    return m;
}

// A whole text file.
inline std::string read_all_text(const std::string& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace xctest

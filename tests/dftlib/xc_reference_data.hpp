#pragma once
// Readers of the psi4 reference files in tests/data/dft: the water 6-31G* shells as psi4 holds them
// (so that our evaluators see the very same contraction coefficients) with its points and function
// records, and the grid and XC reference files.
#include "dftlib/xc_batch.hpp"
#include "utilmod/shells.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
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

// The water 6-31G* shells of the compute_V reference file with its HF density, packed over the Cartesian
// functions with the off-diagonal elements doubled (the total density as the DFT step takes it).
struct packed_density {
    psi4_basis basis;
    std::vector<double> packed;
};

inline packed_density water_hf_density() {
    std::ifstream in(data_path("water_631gs_xc.txt"));
    packed_density w;
    w.basis = read_basis(in);
    std::int64_t nb = 0; // psi4's grid blocks, not wanted here
    in >> nb;
    for (std::int64_t b = 0; b < nb; ++b) {
        std::int64_t n = 0;
        in >> n;
        double v;
        for (std::int64_t k = 0; k < 4 * n; ++k) in >> v;
    }
    const std::int64_t n = w.basis.view.ncart;
    std::vector<double> d(std::size_t(n * n));
    for (auto& v : d) in >> v;
    for (std::int64_t i = 0; i < n; ++i)
        for (std::int64_t j = 0; j <= i; ++j)
            w.packed.push_back(2.0 * d[std::size_t(i * n + j)] * (i == j ? 1.0 : 2.0));
    EXPECT_TRUE(bool(in));
    return w;
}

// A whole text file.
inline std::string read_all_text(const std::string& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace xctest

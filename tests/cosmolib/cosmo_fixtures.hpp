#pragma once
// Small fixtures of the COSMO SCF tests: a standard cavity with its factor around given atoms, and
// contracted Cartesian shells with the primitive normalisation of x^l.
#include "cosmolib/cosmo_module.hpp"
#include "cosmolib/cosmo_surfamat.hpp"
#include "cosmolib/dophi.hpp"
#include "utilmod/shells.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace cosmo_test {

// The standard cavity of atoms at xyz (3, n) with radii srad (bohr, including rsolv), built into its records
// (closed 0: an open cavity).
struct cavity {
    qx::cosmo_module::cosmo_data s;
    qx::cosmo_module::cosmo_arrays a;
    cavity(const std::vector<double>& xyz, const std::vector<double>& srad,
           const qx::cosmo::cavity_symmetry& sym = {}, std::vector<std::string> symbols = {}, double rsolv = 0.0,
           std::int64_t closed = 1) {
        const std::int64_t n = std::int64_t(srad.size());
        s.natoms = n;
        s.rsolv = rsolv;
        s.cavity = closed;
        s.ampran = 0.0;
        s.srad = srad;
        s.srad_allocated = true;
        if (symbols.empty()) symbols.assign(std::size_t(n), "c");
        qx::cosmo::cavity_molecule mol{n, xyz, symbols};
        testing::internal::CaptureStdout();
        qx::cosmo::cosmo_stati(s, a, mol, sym, qx::mpiparam{});
        qx::cosmo_module::cosmo_mem_alloc("standard_scf", s, a);
        std::string method = "SCF";
        qx::cosmo_module::cosmo_file_io("init", s, std::nullopt, &method);
        qx::cosmo::cosmo_surfamat(s, a, mol, sym, qx::mpiparam{});
        testing::internal::GetCapturedStdout();
    }
};

// The input of the COSMO step for a solute of point charges (x, y, z, q) without electrons.
struct point_charge_solute {
    qx::basis_view empty;
    std::vector<std::int64_t> rowoff = {0};
    double dens = 0.0;
    std::vector<double> charges;
    qx::cosmo::dophi_input in;
    explicit point_charge_solute(std::vector<double> q) : charges(std::move(q)) {
        in.density = &dens;
        in.rowoff = rowoff.data();
        in.basis = &empty;
        in.nuclei = &charges;
    }
};

inline double prim_norm(double a, int l) {
    double df = 1.0;
    for (int k = 2 * l - 1; k > 1; k -= 2) df *= k;
    return std::pow(2 * a / M_PI, 0.75) * std::pow(4 * a, 0.5 * l) / std::sqrt(df);
}

inline qx::shell make_shell(int l, std::array<double, 3> o, std::vector<double> alpha, std::vector<double> c) {
    qx::shell s;
    s.l = l;
    s.O = o;
    s.alpha = alpha;
    for (std::size_t i = 0; i < c.size(); ++i) s.contr.push_back(c[i] * prim_norm(alpha[i], l));
    return s;
}

struct packed_density {
    std::vector<double> full, packed;
    std::vector<std::int64_t> rowoff;
};

// A random symmetric density over the Cartesian functions; mask selects the shell pairs that carry one.
inline packed_density random_density(std::mt19937& g, const qx::basis_view& bv) {
    const std::int64_t n = bv.ncart;
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    packed_density d;
    d.full.assign(std::size_t(n * n), 0.0);
    for (std::int64_t i = 0; i < n; ++i)
        for (std::int64_t j = 0; j <= i; ++j)
            d.full[std::size_t(i + n * j)] = d.full[std::size_t(j + n * i)] = u(g);
    for (std::int64_t i = 0; i < n; ++i) {
        d.rowoff.push_back(i * (i + 1) / 2);
        for (std::int64_t j = 0; j <= i; ++j)
            d.packed.push_back((i == j ? 1.0 : 2.0) * d.full[std::size_t(i + n * j)]);
    }
    return d;
}

// Three atoms with contracted s to g shells.
inline qx::basis_view three_atoms() {
    const std::array<double, 3> a{0.0, 0.0, 0.0}, b{1.9, 0.4, -0.3}, c{-0.8, 1.6, 0.5};
    std::vector<qx::shell> sh = {make_shell(0, a, {5.0, 1.1}, {0.4, 0.7}),
                                 make_shell(1, a, {2.2, 0.5}, {0.5, 0.6}),
                                 make_shell(2, a, {0.9}, {1.0}),
                                 make_shell(4, a, {1.2}, {1.0}),
                                 make_shell(0, b, {3.0, 0.6}, {0.3, 0.8}),
                                 make_shell(1, b, {0.8}, {1.0}),
                                 make_shell(3, b, {0.7}, {1.0}),
                                 make_shell(0, c, {1.5}, {1.0}),
                                 make_shell(2, c, {0.6}, {1.0})};
    return qx::make_basis_view(sh, {1, 1, 1, 1, 2, 2, 2, 3, 3}, 3);
}

} // namespace cosmo_test

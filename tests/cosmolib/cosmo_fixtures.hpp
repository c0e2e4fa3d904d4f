#pragma once
// Small fixtures of the COSMO SCF tests: a standard cavity with its factor around given atoms, and
// contracted Cartesian shells with the primitive normalisation of x^l.
#include "cosmolib/cosmo_module.hpp"
#include "cosmolib/cosmo_surfamat.hpp"
#include "utilmod/shells.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace cosmo_test {

// The standard cavity of atoms at xyz (3, n) with radii srad (bohr, including rsolv), built into its records.
struct cavity {
    qx::cosmo_module::cosmo_data s;
    qx::cosmo_module::cosmo_arrays a;
    cavity(const std::vector<double>& xyz, const std::vector<double>& srad, double rsolv = 0.0) {
        const std::int64_t n = std::int64_t(srad.size());
        s.natoms = n;
        s.rsolv = rsolv;
        s.srad = srad;
        s.srad_allocated = true;
        qx::cosmo::cavity_molecule mol{n, xyz, std::vector<std::string>(std::size_t(n), "c")};
        qx::cosmo::cavity_symmetry sym;
        testing::internal::CaptureStdout();
        qx::cosmo::cosmo_stati(s, a, mol, sym, qx::mpiparam{});
        qx::cosmo_module::cosmo_mem_alloc("standard_scf", s, a);
        std::string method = "SCF";
        qx::cosmo_module::cosmo_file_io("init", s, std::nullopt, &method);
        qx::cosmo::cosmo_surfamat(s, a, mol, sym, qx::mpiparam{});
        testing::internal::GetCapturedStdout();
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

} // namespace cosmo_test

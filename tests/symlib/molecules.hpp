#pragma once
// Small molecules with hand-made shell lists (the shell structure of the named basis sets; exponents do
// not matter to the symmetry code) for the SAO tests.
#include "symlib/sao.hpp"

#include <cmath>
#include <iostream>
#include <string>
#include <vector>

namespace qx::symtest {

struct molecule {
    std::vector<double> xyz;
    std::vector<double> charge;
    std::vector<std::string> label;
    // per atom: the angular-momentum indices of its shells (1 = s)
    std::vector<std::vector<std::int64_t>> shells;
};

// The spherical basis view of a molecule: one primitive per shell whose exponent stands for the element and
// the shell's position in the element's list, so that equal atoms carry equal shells, as in a basis record
// where equal atoms use one basis entry.
inline basis_view make_view(const molecule& m) {
    std::vector<shell> shells;
    std::vector<std::int64_t> atoms;
    for (std::size_t a = 0; a < m.shells.size(); ++a)
        for (std::size_t k = 0; k < m.shells[a].size(); ++k) {
            shell g;
            g.l = static_cast<int>(m.shells[a][k] - 1);
            g.pure = true;
            g.O = {m.xyz[3 * a], m.xyz[3 * a + 1], m.xyz[3 * a + 2]};
            g.alpha = {m.charge[a] * 100 + static_cast<double>(k)};
            g.contr = {1.0};
            shells.push_back(std::move(g));
            atoms.push_back(static_cast<std::int64_t>(a + 1));
        }
    return make_basis_view(std::move(shells), atoms, static_cast<std::int64_t>(m.charge.size()));
}

// Shell list of a molecule with its spherical and Cartesian function counts.
inline sym_shells make_shells(const molecule& m, std::int64_t& nbf, std::int64_t& ncart_total) {
    const basis_view v = make_view(m);
    nbf = v.nbf;
    ncart_total = v.ncart;
    return shells_of(v);
}

// Water in the xz plane, C2 along z (bohr).
inline molecule water_xz(bool svp = true) {
    molecule m;
    m.xyz = {0.0, 0.0, -0.1294, 1.4941, 0.0, 1.0274, -1.4941, 0.0, 1.0274};
    m.charge = {8, 1, 1};
    m.label = {"o", "h", "h"};
    if (svp)
        m.shells = {{1, 1, 1, 2, 2, 3}, {1, 1, 2}, {1, 1, 2}}; // def2-SVP: O 3s2p1d, H 2s1p
    else
        m.shells = {{1, 1, 2}, {1}, {1}}; // STO-3G
    return m;
}

inline molecule water_yz() {
    molecule m = water_xz();
    for (int a = 0; a < 3; ++a)
        std::swap(m.xyz[3 * a], m.xyz[3 * a + 1]);
    return m;
}

// Methane with the hydrogens on alternate cube corners (STO-3G: C 2s1p, H 1s).
inline molecule methane() {
    molecule m;
    const double d = 1.1860;
    m.xyz = {0, 0, 0, d, d, d, -d, -d, d, -d, d, -d, d, -d, -d};
    m.charge = {6, 1, 1, 1, 1};
    m.label = {"c", "h", "h", "h", "h"};
    m.shells = {{1, 1, 2}, {1}, {1}, {1}, {1}};
    return m;
}

// Ammonia with C3 along z and a hydrogen in the xz plane (def2-SVP shells: N 3s2p1d, H 2s1p).
inline molecule ammonia() {
    molecule m;
    const double r = 1.7720, h = 0.7130, pi = 3.14159265358979323846;
    m.xyz = {0, 0, -0.1270};
    for (int k = 0; k < 3; ++k) {
        m.xyz.push_back(r * std::cos(2 * pi * k / 3));
        m.xyz.push_back(r * std::sin(2 * pi * k / 3));
        m.xyz.push_back(h);
    }
    m.charge = {7, 1, 1, 1};
    m.label = {"n", "h", "h", "h"};
    m.shells = {{1, 1, 1, 2, 2, 3}, {1, 1, 2}, {1, 1, 2}, {1, 1, 2}};
    return m;
}

// SF6 on the axes (def2-SVP shells: S 4s3p1d, F 3s2p1d).
inline molecule sf6() {
    molecule m;
    const double r = 2.9580;
    m.xyz = {0, 0, 0, r, 0, 0, -r, 0, 0, 0, r, 0, 0, -r, 0, 0, 0, r, 0, 0, -r};
    m.charge = {16, 9, 9, 9, 9, 9, 9};
    m.label = {"s", "f", "f", "f", "f", "f", "f"};
    m.shells = {{1, 1, 1, 1, 2, 2, 2, 3}};
    for (int k = 0; k < 6; ++k)
        m.shells.push_back({1, 1, 1, 2, 2, 3});
    return m;
}

// Runs the symmetry set-up of a molecule in the group (spherical functions).
struct setup {
    point_group group;
    sym_shells shells;
    std::int64_t nbf = 0, ncart = 0, nsymbf = 0;
    type_redreps::redreps real, cart;
    type_symshell::symshell symshell;
    type_symnuc::symnuc symnuc;
    sao_data sao;
};

inline void run_setup(setup& s, const molecule& m, const std::string& symbol, std::int64_t delswitch = 0,
                      std::int64_t iprint = -1) {
    double thr = 1e-8;
    type_mpiparam::mpiparam p;
    getsym(s.group, symbol, thr, 1, "control", p, std::cout);
    s.group.iprint = iprint;
    s.shells = make_shells(m, s.nbf, s.ncart);
    s.nsymbf = s.nbf;
    std::int64_t L = 1;
    for (auto l : s.shells.lang)
        L = std::max(L, l);
    const std::int64_t nfunc[10] = {1, 3, 5, 7, 9, 11, 13, 15, 17, 19};
    hisym(s.group, "control", p, L, s.real, s.cart, nfunc, s.nbf, s.nsymbf,
          static_cast<std::int64_t>(m.charge.size()), m.xyz.data(), m.charge.data(), m.label, s.shells,
          s.symshell, s.symnuc, s.sao, delswitch, 1, std::cout);
}

} // namespace qx::symtest

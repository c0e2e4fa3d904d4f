#pragma once
// Water in def2-SVP (shells by shell type across the molecule), the psi4 reference values stored in the
// test data, and small dense eigenvalue helpers.
//
// Two normalisations of the contractions are on offer. psi4 normalises every Cartesian component of a
// shell with the factor of x^l, so its Cartesian matrices are compared with shells whose x^l component
// has unit norm. The program's own normalisation (cnorm, as the basis reader applies it) gives unit norm
// to the components with all powers 0 or 1 (xy, xyz) and norm^2 (2a-1)!!(2b-1)!!(2c-1)!! to x^a y^b z^c:
// the shell's Cartesian overlap is then the Cartesian metric of the spherical tables, under which the
// tables are orthonormal, so its solid harmonics are unit functions like psi4's pure functions.
#include "support/reference_values.hpp"
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "algebralib/lapack.hpp"
#include "intlib/stv.hpp"
#include "utilmod/cnorm.hpp"

namespace {

inline double prim_norm(double a, int l) {
    double df = 1.0;
    for (int k = 2 * l - 1; k > 1; k -= 2)
        df *= k;
    return std::pow(2 * a / M_PI, 0.75) * std::pow(4 * a, 0.5 * l) / std::sqrt(df);
}

enum class normalisation { x_to_the_l, program };

// Shells of one element from a Gaussian94-format file, normalised by the chosen convention.
inline std::vector<qx::shell> read_gbs(const std::string& path, const std::string& element,
                                       normalisation norm = normalisation::x_to_the_l) {
    std::ifstream in(path);
    std::string line;
    std::vector<qx::shell> out;
    bool inside = false;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string w;
        if (!(ls >> w) || w[0] == '!') continue;
        if (!inside) {
            inside = w == element;
            continue;
        }
        if (w == "****") break;
        int n = 0;
        ls >> n;
        const int l = std::string("SPDFGHI").find(w[0]);
        qx::shell s;
        s.l = l;
        for (int k = 0; k < n; ++k) {
            std::getline(in, line);
            std::istringstream ps(line);
            double a, c;
            ps >> a >> c;
            s.alpha.push_back(a);
            s.contr.push_back(norm == normalisation::program ? c : c * prim_norm(a, l));
        }
        if (norm == normalisation::program) {
            const auto n = static_cast<std::int64_t>(s.alpha.size());
            qx::cnorm(n, s.alpha.data(), s.contr.data(), 1.0, l + 1, s.alpha.data(), s.contr.data());
            out.push_back(s);
            continue;
        }
        double ov[28 * 28];
        qx::overlap_block(s, s, ov);
        for (auto& c : s.contr)
            c /= std::sqrt(ov[0]);
        out.push_back(s);
    }
    return out;
}

struct water {
    qx::structure mol;
    qx::basis_view basis;
};

// Shells numbered by shell type across the molecule, as the basis reader orders them; pure: presented over
// real spherical functions.
inline water make_water(normalisation norm = normalisation::x_to_the_l, bool pure = false) {
    water w;
    w.mol.natoms = 3;
    w.mol.xyz = {
        0.0, 0.0, -0.124038860300, 0.0, -1.431430901356, 0.984293362719, 0.0, 1.431430901356, 0.984293362719};
    w.mol.charge = {8, 1, 1};
    w.mol.mass = {15.999, 1.008, 1.008};
    w.mol.symbol = {"o", "h", "h"};
    const std::string gbs = std::string(QX_TEST_DATA) + "/oneint/def2-svp-HCO.gbs";
    const std::map<int, std::vector<qx::shell>> el = {
        {0, read_gbs(gbs, "O", norm)}, {1, read_gbs(gbs, "H", norm)}, {2, read_gbs(gbs, "H", norm)}};
    std::vector<qx::shell> shells;
    std::vector<std::int64_t> atoms;
    for (int l = 0; l <= 2; ++l)
        for (int at = 0; at < 3; ++at)
            for (auto s : el.at(at))
                if (s.l == l) {
                    s.O = {w.mol.xyz[3 * at], w.mol.xyz[3 * at + 1], w.mol.xyz[3 * at + 2]};
                    s.pure = pure;
                    shells.push_back(s);
                    atoms.push_back(at + 1);
                }
    w.basis = qx::make_basis_view(std::move(shells), atoms, 3);
    return w;
}

inline std::map<std::string, std::vector<double>>
read_reference(const std::string& file = "water_def2svp_psi4.txt") {
    return qx_test::read_key_values(std::string(QX_TEST_DATA) + "/oneint/" + file);
}

inline std::vector<double> unpack(const std::vector<double>& p, std::int64_t n) {
    std::vector<double> a(static_cast<std::size_t>(n * n));
    for (std::int64_t i = 0; i < n; ++i)
        for (std::int64_t j = 0; j <= i; ++j)
            a[static_cast<std::size_t>(i * n + j)] = a[static_cast<std::size_t>(j * n + i)] =
                p[static_cast<std::size_t>(i * (i + 1) / 2 + j)];
    return a;
}

inline std::vector<double> eigenvalues(std::vector<double> a, std::int64_t n) {
    std::vector<double> w(static_cast<std::size_t>(n)), work(static_cast<std::size_t>(8 * n));
    std::int64_t info = 0;
    qx::dsyev('N', 'U', n, a.data(), n, w.data(), work.data(), 8 * n, info);
    EXPECT_EQ(info, 0);
    return w;
}

// Eigenvalues of A x = e S x through S^(-1/2).
inline std::vector<double> general_eigenvalues(const std::vector<double>& a, const std::vector<double>& s,
                                        std::int64_t n) {
    std::vector<double> v = s, e(static_cast<std::size_t>(n)), work(static_cast<std::size_t>(8 * n));
    std::int64_t info = 0;
    qx::dsyev('V', 'U', n, v.data(), n, e.data(), work.data(), 8 * n, info);
    std::vector<double> x(static_cast<std::size_t>(n * n)), y(x.size());
    for (std::int64_t k = 0; k < n; ++k)
        for (std::int64_t i = 0; i < n; ++i)
            x[static_cast<std::size_t>(k * n + i)] =
                v[static_cast<std::size_t>(k * n + i)] / std::sqrt(e[static_cast<std::size_t>(k)]);
    // y = X^T A X
    for (std::int64_t p = 0; p < n; ++p)
        for (std::int64_t q = 0; q < n; ++q) {
            double t = 0.0;
            for (std::int64_t i = 0; i < n; ++i)
                for (std::int64_t j = 0; j < n; ++j)
                    t += x[static_cast<std::size_t>(p * n + i)] * a[static_cast<std::size_t>(i * n + j)] *
                         x[static_cast<std::size_t>(q * n + j)];
            y[static_cast<std::size_t>(p * n + q)] = t;
        }
    return eigenvalues(y, n);
}

} // namespace

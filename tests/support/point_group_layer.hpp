#pragma once
// Shared helpers of the one-electron tests in a point group: the symmetry set-up of a molecule and its
// hand-made shells (group, SAOs, symmetric shell pairs), the program's point-group layer over it,
// and the generalised eigenvalues of one packed (A, S) block pair for comparing SAO and C1 spectra.
#include "algebralib/lapack.hpp"
#include "calculation/point_group_layer.hpp"
#include "intlib/stv.hpp"
#include "symlib/point_group.hpp"
#include "symlib/sao.hpp"
#include "symlib/saoao_tran.hpp"
#include "symlib/unique_pairs.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qx_test {

// The records of one symmetry set-up of a basis on a molecule (coordinates, charges and element labels of
// the structure); the group is read from the control file of the current directory. The SAOs are built
// over the functions the basis presents: real spherical ones for a pure basis, Cartesian ones otherwise.
struct point_group_setup {
    qx::point_group g;
    qx::type_redreps::redreps real, cart;
    qx::type_symshell::symshell symshell;
    qx::type_symnuc::symnuc symnuc;
    qx::sao_data sao;

    point_group_setup(std::string_view group, const qx::structure& mol, const qx::basis_view& basis) {
        double thr = 1e-8;
        qx::type_mpiparam::mpiparam p;
        qx::getsym(g, group, thr, 1, "control", p, std::cout);
        g.iprint = -1;
        const std::int64_t cartesian[10] = {1, 3, 6, 10, 15, 21, 28, 36, 45, 55};
        const std::int64_t spherical[10] = {1, 3, 5, 7, 9, 11, 13, 15, 17, 19};
        std::int64_t nsymbf = basis.nbf;
        const std::vector<std::string> labels(mol.symbol.begin(), mol.symbol.begin() + mol.natoms);
        testing::internal::CaptureStdout();
        qx::hisym(g, "control", p, std::max(basis.max_l + 1, 1), real, cart,
                  basis.pure ? spherical : cartesian, basis.nbf, nsymbf, mol.natoms, mol.xyz.data(),
                  mol.charge.data(), labels, qx::shells_of(basis), symshell, symnuc, sao, 0, 1, std::cout);
        testing::internal::GetCapturedStdout();
        // the one-electron passes walk unordered pairs
        symshell.itrig = 1;
        qx::smpair(symshell);
    }
};

// The program's point-group layer over a test's set-up: the Cartesian blocks of the shell pairs reach the
// SAOs through the SAOs' Cartesian form (for a pure basis) or directly. With the nuclear record it also
// gives the atom representatives of a shell pair.
class point_group_layer final : public qx::point_group_layer {
  public:
    point_group_layer(const point_group_setup& s, const qx::basis_view& basis, bool with_atoms = false)
        : qx::point_group_layer(s.g, s.sao, s.symshell, with_atoms ? &s.symnuc : nullptr, basis.ncart,
                                basis.pure) {}
};

// Eigenvalues of the symmetric n x n matrix a (column-major), ascending.
inline std::vector<double> eigenvalues(std::vector<double> a, std::int64_t n) {
    std::vector<double> w(static_cast<std::size_t>(n)), work(static_cast<std::size_t>(8 * n + 8));
    std::int64_t info = 0;
    if (n > 0) qx::dsyev('V', 'U', n, a.data(), n, w.data(), work.data(), 8 * n + 8, info);
    return w;
}

// Generalised eigenvalues of one packed block pair (A, S), through the S^-1/2 metric.
inline std::vector<double> generalised_eigenvalues(const double* ap, const double* sp, std::int64_t n) {
    const auto N = static_cast<std::size_t>(n);
    std::vector<double> A(N * N), S(N * N);
    for (std::size_t i = 0; i < N; ++i)
        for (std::size_t j = 0; j <= i; ++j) {
            A[i * N + j] = A[j * N + i] = ap[i * (i + 1) / 2 + j];
            S[i * N + j] = S[j * N + i] = sp[i * (i + 1) / 2 + j];
        }
    std::vector<double> e(N), work(8 * N + 8);
    std::int64_t info = 0;
    std::vector<double> v = S;
    if (n > 0) qx::dsyev('V', 'U', n, v.data(), n, e.data(), work.data(), 8 * n + 8, info);
    std::vector<double> y(N * N);
    for (std::size_t p = 0; p < N; ++p)
        for (std::size_t q = 0; q < N; ++q) {
            double t = 0.0;
            for (std::size_t i = 0; i < N; ++i)
                for (std::size_t j = 0; j < N; ++j)
                    t += v[p * N + i] * A[i * N + j] * v[q * N + j];
            y[p * N + q] = t / std::sqrt(e[p] * e[q]);
        }
    return eigenvalues(y, n);
}

} // namespace qx_test

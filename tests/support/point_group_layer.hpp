#pragma once
// Shared helpers of the one-electron tests in a point group: the symmetry set-up of a molecule and its
// shells (group, SAOs, symmetric shell pairs), the point-group layer that the one-electron passes see,
// and the generalised eigenvalues of one packed (A, S) block pair for comparing SAO and C1 spectra.
#include "algebralib/lapack.hpp"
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
        qx::getsym(g, group, thr, 1, "control", p);
        g.iprint = -1;
        const std::int64_t cartesian[10] = {1, 3, 6, 10, 15, 21, 28, 36, 45, 55};
        const std::int64_t spherical[10] = {1, 3, 5, 7, 9, 11, 13, 15, 17, 19};
        std::int64_t nsymbf = basis.nbf;
        const std::vector<std::string> labels(mol.symbol.begin(), mol.symbol.begin() + mol.natoms);
        testing::internal::CaptureStdout();
        qx::hisym(g, "control", p, std::max(basis.max_l + 1, 1), real, cart,
                  basis.pure ? spherical : cartesian, basis.nbf, nsymbf, mol.natoms, mol.xyz.data(),
                  mol.charge.data(), labels, qx::shells_of(basis), symshell, symnuc, sao, 0, 1);
        testing::internal::GetCapturedStdout();
        // the one-electron passes walk unordered pairs
        symshell.itrig = 1;
        qx::smpair(symshell);
    }
};

// The point-group layer's SAOs and block transfer behind the one-electron passes: the Cartesian blocks of
// the shell pairs reach the SAOs through the SAOs' Cartesian form (for a pure basis) or directly. With the
// nuclear record it also gives the atom representatives of a shell pair (and counts how often it was
// asked).
class point_group_layer final : public qx::sao_layer {
  public:
    point_group_layer(const point_group_setup& s, const qx::basis_view& basis, bool with_atoms = false)
        : g_(s.g), sao_(s.sao), sh_(s.symshell), nuc_(with_atoms ? &s.symnuc : nullptr) {
        bool selb[16];
        for (std::int64_t i = 0; i < g_.nsym; ++i)
            selb[i] = true;
        qx::getaosao(ao_, basis.pure ? sao_.saocao : sao_.saoao,
                     std::span<const bool>(selb, static_cast<std::size_t>(g_.nsym)), 0, sao_.nsaoir.data(),
                     basis.ncart, basis.ncart, g_);
        std::int64_t off = 0;
        for (std::int64_t i = 0; i < g_.nsym; ++i) {
            irroff_.push_back(off);
            const std::int64_t n = sao_.nsaoir[static_cast<std::size_t>(i)];
            off += n * (n + 1) / 2;
        }
    }
    std::int64_t nirrep() const override { return g_.nsym; }
    std::int64_t nsao(std::int64_t irrep) const override {
        return sao_.nsaoir[static_cast<std::size_t>(irrep - 1)];
    }
    std::int64_t group_order() const override { return g_.ntrans; }
    void saoijsh(std::vector<double>& target, const double* block, std::int64_t rf, std::int64_t rl,
                 std::int64_t cf, std::int64_t cl, bool same, double scale) const override {
        qx::saoijsh(target.data(), irroff_.data(), block, ao_, 0, 1.0, rf, rl, cf, cl, same, scale, g_.nsym,
                    nullptr);
    }
    bool tripat(std::int64_t ia, std::int64_t ib, std::vector<std::int64_t>& rep,
                std::vector<double>& orb) const override {
        if (nuc_ == nullptr) return false;
        rep.assign(static_cast<std::size_t>(nuc_->nat), 0);
        orb.assign(static_cast<std::size_t>(nuc_->nat), 0.0);
        qx::tripat(ia, ib, nuc_->nat, nuc_->ntrans, nuc_->maxnat, nuc_->nucimage.data(), rep.data(),
                   orb.data(), nullptr, 0, 0);
        ++tripat_calls;
        return true;
    }
    qx::shellpair_symmetry shell_pair_table() const override {
        qx::shellpair_symmetry t;
        t.nopgrp = g_.ntrans;
        t.nopimg = sh_.ntrans;
        t.itrig = sh_.itrig;
        t.ishimg = sh_.iso;
        t.ishrep = sh_.ishrep;
        t.iprrep.assign(1, 0);
        t.iprrep.insert(t.iprrep.end(), sh_.pairrep.begin(), sh_.pairrep.end());
        return t;
    }
    mutable int tripat_calls = 0;

  private:
    const qx::point_group& g_;
    const qx::sao_data& sao_;
    const qx::type_symshell::symshell& sh_;
    const qx::type_symnuc::symnuc* nuc_;
    qx::saoao_tran::saoaotran ao_;
    std::vector<std::int64_t> irroff_;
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

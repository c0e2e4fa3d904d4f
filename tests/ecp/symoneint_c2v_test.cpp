// The scalar ECP integrals in the one-electron Hamiltonian driver: a C2v molecule with two equivalent
// iodine ECP centres through the point-group layer (symmetry-unique pairs, equivalent centres once)
// against the same run without symmetry: the generalised (H, S) spectra of the irreps together are
// the C1 spectrum, and the ECP step changes them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "algebralib/lapack.hpp"
#include "ecp_reference.hpp"
#include "ecplib/ecp_oneint.hpp"
#include "intlib/stv.hpp"
#include "symlib/point_group.hpp"
#include "symlib/sao.hpp"
#include "symlib/saoao_tran.hpp"
#include "symlib/unique_pairs.hpp"
#include "utilib/file_utils.hpp"

namespace {

using namespace ecptest;

class symlib_layer final : public qx::sao_layer {
public:
    symlib_layer(const qx::point_group& g, const qx::sao_data& sao, const qx::type_symshell::symshell& sh,
                 const qx::type_symnuc::symnuc& nuc, std::int64_t nbf)
        : g_(g), sao_(sao), sh_(sh), nuc_(nuc) {
        bool selb[16];
        for (std::int64_t i = 0; i < g.nsym; ++i) selb[i] = true;
        qx::getaosao(ao_, sao.saoao, std::span<const bool>(selb, static_cast<std::size_t>(g.nsym)), 0,
                     sao.nsaoir.data(), nbf, nbf, g);
        std::int64_t off = 0;
        for (std::int64_t i = 0; i < g.nsym; ++i) {
            irroff_.push_back(off);
            off += sao.nsaoir[i] * (sao.nsaoir[i] + 1) / 2;
        }
    }
    std::int64_t nirrep() const override { return g_.nsym; }
    std::int64_t nsao(std::int64_t irrep) const override { return sao_.nsaoir[irrep - 1]; }
    std::int64_t group_order() const override { return g_.ntrans; }
    void saoijsh(std::vector<double>& target, const double* block, std::int64_t rf, std::int64_t rl, std::int64_t cf,
                 std::int64_t cl, bool same, double scale) const override {
        qx::saoijsh(target.data(), irroff_.data(), block, ao_, 0, 1.0, rf, rl, cf, cl, same, scale, g_.nsym, nullptr);
    }
    bool tripat(std::int64_t ia, std::int64_t ib, std::vector<std::int64_t>& rep, std::vector<double>& orb) const override {
        rep.assign(nuc_.nat, 0);
        orb.assign(nuc_.nat, 0.0);
        qx::tripat(ia, ib, nuc_.nat, nuc_.ntrans, nuc_.maxnat, nuc_.nucimage.data(), rep.data(), orb.data(), nullptr, 0,
                   0);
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
    const qx::type_symnuc::symnuc& nuc_;
    qx::saoao_tran::saoaotran ao_;
    std::vector<std::int64_t> irroff_;
};

// Generalised eigenvalues of one packed block pair (A, S).
std::vector<double> general(const double* ap, const double* sp, std::int64_t n) {
    std::vector<double> A(n * n), S(n * n);
    for (std::int64_t i = 0; i < n; ++i)
        for (std::int64_t j = 0; j <= i; ++j) {
            A[i * n + j] = A[j * n + i] = ap[i * (i + 1) / 2 + j];
            S[i * n + j] = S[j * n + i] = sp[i * (i + 1) / 2 + j];
        }
    std::vector<double> e(n), work(8 * n + 8);
    std::int64_t info = 0;
    std::vector<double> v = S;
    qx::dsyev('V', 'U', n, v.data(), n, e.data(), work.data(), 8 * n + 8, info);
    std::vector<double> y(n * n);
    for (std::int64_t p = 0; p < n; ++p)
        for (std::int64_t q = 0; q < n; ++q) {
            double t = 0.0;
            for (std::int64_t i = 0; i < n; ++i)
                for (std::int64_t j = 0; j < n; ++j) t += v[p * n + i] * A[i * n + j] * v[q * n + j];
            y[p * n + q] = t / std::sqrt(e[p] * e[q]);
        }
    std::vector<double> w(n);
    if (n > 0) qx::dsyev('N', 'U', n, y.data(), n, w.data(), work.data(), 8 * n + 8, info);
    return w;
}

TEST(SymoneintEcp, C2vWithTwoEquivalentCentresEqualsC1) {
    const auto dir = std::filesystem::temp_directory_path() / ("qx_ecp_c2v_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto old = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    qx::file_utils::file_utils_init();
    std::ofstream("control") << "$end\n";
    qx::kwx_ecptab();

    // I2H2 in the yz plane: the C2 axis is z.
    qx::oneint_structure mol;
    mol.natoms = 4;
    mol.xyz = {0.0, 2.6, 0.9, 0.0, -2.6, 0.9, 0.0, 1.4, -1.6, 0.0, -1.4, -1.6};
    mol.charge = {7, 7, 1, 1};
    mol.mass = {126.9, 126.9, 1.008, 1.008};
    mol.symbol = {"i", "i", "h", "h"};
    const std::vector<std::vector<shell_def>> el = {
        {normalised(0, {2.4, 0.6}, {0.5, 0.6}), normalised(1, {1.1, 0.3}, {0.6, 0.5}), normalised(2, {0.5}, {1.0})},
        {normalised(0, {3.0, 0.5}, {0.4, 0.7}), normalised(1, {0.8}, {1.0})}};
    qx::oneint_basis basis;
    qx::sym_shells sh;
    sh.ifunc.push_back(0);
    for (int l = 0; l <= 2; ++l)
        for (int at = 0; at < 4; ++at) {
            const auto& set = el[at < 2 ? 0 : 1];
            for (std::size_t k = 0; k < set.size(); ++k) {
                if (set[k].l != l) continue;
                qx::gshell s;
                s.l = l;
                s.alpha = set[k].exps;
                s.coef = set[k].coefs;
                s.r = {mol.xyz[3 * at], mol.xyz[3 * at + 1], mol.xyz[3 * at + 2]};
                basis.shells.push_back(s);
                basis.atom.push_back(at + 1);
                basis.first_ao.push_back(basis.nao + 1);
                sh.lang.push_back(l + 1);
                sh.atom.push_back(at + 1);
                sh.iprim.push_back((at < 2 ? 800 : 100) + static_cast<std::int64_t>(k));
                sh.icart.push_back(basis.nao + 1);
                sh.ncart.push_back(qx::ncart_of(l));
                basis.nao += qx::ncart_of(l);
                sh.ifunc.push_back(basis.nao);
            }
        }
    sh.nshell = static_cast<std::int64_t>(sh.lang.size());

    qx::point_group g;
    double thr = 1e-8;
    qx::type_mpiparam::mpiparam p;
    qx::getsym(g, "c2v", thr, 1, "control", p);
    g.iprint = -1;
    qx::type_redreps::redreps real, cart;
    qx::type_symshell::symshell symshell;
    qx::type_symnuc::symnuc symnuc;
    qx::sao_data sao;
    const std::int64_t nfunc[10] = {1, 3, 6, 10, 15, 21, 28, 36, 45, 55};
    std::int64_t nsymbf = basis.nao;
    testing::internal::CaptureStdout();
    qx::hisym(g, "control", p, 3, real, cart, nfunc, basis.nao, nsymbf, 4, mol.xyz.data(), mol.charge.data(),
              {"i", "i", "h", "h"}, sh, symshell, symnuc, sao, 0, 1);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(g.nsym, 4);
    symshell.itrig = 1;
    qx::smpair(symshell);
    const symlib_layer layer(g, sao, symshell, symnuc, basis.nao);
    const qx::c1_sao_layer c1(basis.nao);

    // Both iodines carry the LANL2DZ potential (centres 1 and 2, laid out as ECP input leaves them).
    const ecp_block iod = read_block(std::string(QX_TEST_DATA) + "/ecp/rb_i.ecp", "i lanl2dz");
    qx::type_ecp::ecpparam par = make_param({{iod, 1}, {iod, 2}});
    par.naux[0] = 1;
    par.naux[1] = 5;

    auto spectra = [&](const qx::sao_layer& lay, std::int64_t necp) {
        qx::symoneint_args a;
        double enuc = 0.0;
        a.enuc = &enuc;
        a.sym = &lay;
        a.basis = &basis;
        a.mol = &mol;
        a.necp = necp;
        a.header = false;
        qx::ecp_oneint_services svc(lay, basis, mol, par, 1e-10);
        std::vector<double> s, h;
        std::ostringstream out;
        qx::symoneint(a, qx::symoneint_keywords{}, svc, s, h, out);
        std::vector<double> ev;
        std::int64_t off = 0;
        for (std::int64_t irr = 1; irr <= lay.nirrep(); ++irr) {
            const std::int64_t n = lay.nsao(irr);
            for (double x : general(h.data() + off, s.data() + off, n)) ev.push_back(x);
            off += n * (n + 1) / 2;
        }
        std::sort(ev.begin(), ev.end());
        return ev;
    };
    const auto ref = spectra(c1, 2);
    const auto sym = spectra(layer, 2);
    const auto bare = spectra(c1, 0);
    EXPECT_GT(layer.tripat_calls, 0);
    ASSERT_EQ(sym.size(), ref.size());
    double moved = 0.0;
    for (std::size_t i = 0; i < ref.size(); ++i) {
        EXPECT_NEAR(sym[i], ref[i], 1e-10 * std::max(1.0, std::fabs(ref[i]))) << i;
        moved = std::max(moved, std::fabs(ref[i] - bare[i]));
    }
    EXPECT_GT(moved, 1e-2);
    std::filesystem::current_path(old);
    std::filesystem::remove_all(dir);
}

} // namespace

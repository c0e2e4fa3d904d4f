// Water in def2-SVP (Cartesian functions) with C2v symmetry: the overlap and core Hamiltonian of the
// symmetry-unique shell pairs go into the SAO blocks of the point-group layer; the irrep spectra
// together are the C1 spectra computed once with psi4 (tests/data/oneint/water_def2svp.py).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "algebralib/lapack.hpp"
#include "intlib/stv.hpp"
#include "symlib/point_group.hpp"
#include "symlib/sao.hpp"
#include "symlib/saoao_tran.hpp"
#include "symlib/unique_pairs.hpp"
#include "utilib/file_utils.hpp"

namespace {

double prim_norm(double a, int l) {
    double df = 1.0;
    for (int k = 2 * l - 1; k > 1; k -= 2)
        df *= k;
    return std::pow(2 * a / M_PI, 0.75) * std::pow(4 * a, 0.5 * l) / std::sqrt(df);
}

std::vector<qx::gshell> read_gbs(const std::string& path, const std::string& element) {
    std::ifstream in(path);
    std::string line;
    std::vector<qx::gshell> out;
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
        qx::gshell s;
        s.l = static_cast<int>(std::string("SPD").find(w[0]));
        for (int k = 0; k < n; ++k) {
            std::getline(in, line);
            std::istringstream ps(line);
            double a, c;
            ps >> a >> c;
            s.alpha.push_back(a);
            s.coef.push_back(c * prim_norm(a, s.l));
        }
        double ov[36];
        qx::overlap_block(s, s, ov);
        for (auto& c : s.coef)
            c /= std::sqrt(ov[0]);
        out.push_back(s);
    }
    return out;
}

// The point-group layer's SAOs and block transfer behind the one-electron passes.
class symlib_layer final : public qx::sao_layer {
  public:
    symlib_layer(const qx::point_group& g, const qx::sao_data& sao, const qx::type_symshell::symshell& sh)
        : g_(g), sao_(sao), sh_(sh) {
        bool selb[16];
        for (std::int64_t i = 0; i < g.nsym; ++i)
            selb[i] = true;
        qx::getaosao(ao_, sao.saoao, std::span<const bool>(selb, static_cast<std::size_t>(g.nsym)), 0,
                     sao.nsaoir.data(), 25, 25, g);
        std::int64_t off = 0;
        for (std::int64_t i = 0; i < g.nsym; ++i) {
            irroff_.push_back(off);
            off +=
                sao.nsaoir[static_cast<std::size_t>(i)] * (sao.nsaoir[static_cast<std::size_t>(i)] + 1) / 2;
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

  private:
    const qx::point_group& g_;
    const qx::sao_data& sao_;
    const qx::type_symshell::symshell& sh_;
    qx::saoao_tran::saoaotran ao_;
    std::vector<std::int64_t> irroff_;
};

std::vector<double> eig(std::vector<double> a, std::int64_t n) {
    std::vector<double> w(static_cast<std::size_t>(n)), work(static_cast<std::size_t>(8 * n + 8));
    std::int64_t info = 0;
    if (n > 0) qx::dsyev('V', 'U', n, a.data(), n, w.data(), work.data(), 8 * n + 8, info);
    return w;
}

// Generalised eigenvalues of one packed SAO block pair (A, S).
std::vector<double> general(const double* ap, const double* sp, std::int64_t n) {
    std::vector<double> A(static_cast<std::size_t>(n * n)), S(A.size());
    for (std::int64_t i = 0; i < n; ++i)
        for (std::int64_t j = 0; j <= i; ++j) {
            const auto k = static_cast<std::size_t>(i * (i + 1) / 2 + j);
            A[static_cast<std::size_t>(i * n + j)] = A[static_cast<std::size_t>(j * n + i)] = ap[k];
            S[static_cast<std::size_t>(i * n + j)] = S[static_cast<std::size_t>(j * n + i)] = sp[k];
        }
    std::vector<double> v = S, e(static_cast<std::size_t>(n)), work(static_cast<std::size_t>(8 * n + 8));
    std::int64_t info = 0;
    qx::dsyev('V', 'U', n, v.data(), n, e.data(), work.data(), 8 * n + 8, info);
    std::vector<double> y(A.size());
    for (std::int64_t p = 0; p < n; ++p)
        for (std::int64_t q = 0; q < n; ++q) {
            double t = 0.0;
            for (std::int64_t i = 0; i < n; ++i)
                for (std::int64_t j = 0; j < n; ++j)
                    t += v[static_cast<std::size_t>(p * n + i)] * A[static_cast<std::size_t>(i * n + j)] *
                         v[static_cast<std::size_t>(q * n + j)];
            y[static_cast<std::size_t>(p * n + q)] =
                t / std::sqrt(e[static_cast<std::size_t>(p)] * e[static_cast<std::size_t>(q)]);
        }
    return eig(y, n);
}

TEST(WaterDef2SvpC2v, IrrepSpectraTogetherAreThePsi4Spectra) {
    const auto dir = std::filesystem::temp_directory_path() / ("qx_oneint_c2v_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto old = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    qx::file_utils::file_utils_init();
    std::ofstream("control") << "$end\n";

    qx::oneint_structure mol;
    mol.natoms = 3;
    mol.xyz = {0.0,           0.0, -0.124038860300, 0.0, -1.431430901356, 0.984293362719, 0.0, 1.431430901356,
               0.984293362719};
    mol.charge = {8, 1, 1};
    mol.mass = {15.999, 1.008, 1.008};
    mol.symbol = {"o", "h", "h"};
    const std::string gbs = std::string(QX_TEST_DATA) + "/oneint/def2-svp-HCO.gbs";
    const std::vector<std::vector<qx::gshell>> el = {read_gbs(gbs, "O"), read_gbs(gbs, "H"),
                                                     read_gbs(gbs, "H")};
    qx::oneint_basis basis;
    qx::sym_shells sh;
    sh.ifunc.push_back(0);
    for (int l = 0; l <= 2; ++l)
        for (int at = 0; at < 3; ++at)
            for (std::size_t k = 0; k < el[static_cast<std::size_t>(at)].size(); ++k) {
                auto s = el[static_cast<std::size_t>(at)][k];
                if (s.l != l) continue;
                s.r = {mol.xyz[static_cast<std::size_t>(3 * at)],
                       mol.xyz[static_cast<std::size_t>(3 * at + 1)],
                       mol.xyz[static_cast<std::size_t>(3 * at + 2)]};
                basis.shells.push_back(s);
                basis.atom.push_back(at + 1);
                basis.first_ao.push_back(basis.nao + 1);
                sh.lang.push_back(l + 1);
                sh.atom.push_back(at + 1);
                sh.iprim.push_back((at == 0 ? 800 : 100) + static_cast<std::int64_t>(k));
                sh.icart.push_back(basis.nao + 1);
                sh.ncart.push_back(qx::ncart_of(l));
                basis.nao += qx::ncart_of(l);
                sh.ifunc.push_back(basis.nao);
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
    const std::int64_t nfunc[10] = {1, 3, 6, 10, 15, 21, 28, 36, 45, 55}; // Cartesian functions
    std::int64_t nsymbf = basis.nao;
    testing::internal::CaptureStdout();
    qx::hisym(g, "control", p, 3, real, cart, nfunc, basis.nao, nsymbf, 3, mol.xyz.data(), mol.charge.data(),
              {"o", "h", "h"}, sh, symshell, symnuc, sao, 0, 1);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(g.nsym, 4);
    // the one-electron passes walk unordered pairs
    symshell.itrig = 1;
    qx::smpair(symshell);

    const symlib_layer layer(g, sao, symshell);
    const auto pairs = qx::screened_shellpairs(basis, mol, 50.0, layer.shell_pair_table());
    // only symmetry-unique pairs are integrated
    EXPECT_LT(pairs.nprs, qx::c1_shellpairs(basis, mol, 50.0).nprs);
    std::vector<double> S(static_cast<std::size_t>(layer.packed_size()), 0.0), H(S.size(), 0.0),
        T(S.size(), 0.0);
    std::ostringstream out;
    qx::symstandv(true, &S, true, &H, 50.0, pairs, basis, mol, layer, false, false, false, out);
    auto bare = mol;
    bare.charge = {0, 0, 0};
    qx::symstandv(false, nullptr, true, &T, 50.0, pairs, basis, bare, layer, false, false, true, out);

    std::vector<double> es, et, eh;
    std::int64_t off = 0;
    for (std::int64_t irr = 1; irr <= g.nsym; ++irr) {
        const std::int64_t n = layer.nsao(irr);
        std::vector<double> sq(static_cast<std::size_t>(n * n));
        for (std::int64_t i = 0; i < n; ++i)
            for (std::int64_t j = 0; j <= i; ++j)
                sq[static_cast<std::size_t>(i * n + j)] = sq[static_cast<std::size_t>(j * n + i)] =
                    S[static_cast<std::size_t>(off + i * (i + 1) / 2 + j)];
        for (double x : eig(sq, n))
            es.push_back(x);
        for (double x : general(T.data() + off, S.data() + off, n))
            et.push_back(x * 1836.15267596);
        for (double x : general(H.data() + off, S.data() + off, n))
            eh.push_back(x);
        off += n * (n + 1) / 2;
    }
    std::sort(es.begin(), es.end());
    std::sort(et.begin(), et.end());
    std::sort(eh.begin(), eh.end());

    std::ifstream in(std::string(QX_TEST_DATA) + "/oneint/water_def2svp_psi4.txt");
    std::map<std::string, std::vector<double>> ref;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream ls(line);
        std::string k;
        ls >> k;
        double v;
        while (ls >> v)
            ref[k].push_back(v);
    }
    ASSERT_EQ(es.size(), 25u);
    for (std::size_t i = 0; i < 25; ++i) {
        EXPECT_NEAR(es[i], ref["S"][i], 1e-10) << i;
        EXPECT_NEAR(et[i], ref["T"][i], 1e-10 * std::max(1.0, std::fabs(ref["T"][i]))) << i;
        EXPECT_NEAR(eh[i], ref["H"][i], 1e-10 * std::max(1.0, std::fabs(ref["H"][i]))) << i;
    }
    std::filesystem::current_path(old);
    std::filesystem::remove_all(dir);
}

} // namespace

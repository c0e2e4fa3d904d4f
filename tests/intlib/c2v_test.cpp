// Water in def2-SVP with C2v symmetry: the overlap and core Hamiltonian of the symmetry-unique shell
// pairs go into the SAO blocks of the point-group layer; the irrep spectra together are the C1 spectra
// computed once with psi4 (tests/data/oneint/water_def2svp.py for Cartesian, water_def2svp_sph.py for
// spherical functions).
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

#include "intlib/stv.hpp"
#include "support/point_group_layer.hpp"
#include "utilib/file_utils.hpp"

#include "water_fixture.hpp"

namespace {

struct spectra {
    std::vector<double> s, t, h;
};

// Eigenvalues of S, (T,S) and (T+V,S) over every irrep block of the packed SAO matrices, each sorted; the
// kinetic ones scaled by 1836.15267596 as the stored psi4 lists print them.
spectra irrep_spectra(const qx::sao_layer& layer, std::int64_t nirrep, const std::vector<double>& S,
                      const std::vector<double>& T, const std::vector<double>& H) {
    spectra r;
    std::int64_t off = 0;
    for (std::int64_t irr = 1; irr <= nirrep; ++irr) {
        const std::int64_t n = layer.nsao(irr);
        std::vector<double> sq(static_cast<std::size_t>(n * n));
        for (std::int64_t i = 0; i < n; ++i)
            for (std::int64_t j = 0; j <= i; ++j)
                sq[static_cast<std::size_t>(i * n + j)] = sq[static_cast<std::size_t>(j * n + i)] =
                    S[static_cast<std::size_t>(off + i * (i + 1) / 2 + j)];
        for (double x : qx_test::eigenvalues(sq, n))
            r.s.push_back(x);
        for (double x : qx_test::generalised_eigenvalues(T.data() + off, S.data() + off, n))
            r.t.push_back(x * 1836.15267596);
        for (double x : qx_test::generalised_eigenvalues(H.data() + off, S.data() + off, n))
            r.h.push_back(x);
        off += n * (n + 1) / 2;
    }
    std::sort(r.s.begin(), r.s.end());
    std::sort(r.t.begin(), r.t.end());
    std::sort(r.h.begin(), r.h.end());
    return r;
}

void expect_psi4_spectra(const std::vector<double>& es, const std::vector<double>& et,
                         const std::vector<double>& eh, const std::map<std::string, std::vector<double>>& ref) {
    for (std::size_t i = 0; i < es.size(); ++i) {
        EXPECT_NEAR(es[i], ref.at("S")[i], 1e-10) << i;
        EXPECT_NEAR(et[i], ref.at("T")[i], 1e-10 * std::max(1.0, std::fabs(ref.at("T")[i]))) << i;
        EXPECT_NEAR(eh[i], ref.at("H")[i], 1e-10 * std::max(1.0, std::fabs(ref.at("H")[i]))) << i;
    }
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

    const qx_test::point_group_setup c2v("c2v", basis.nao, 3, mol.xyz.data(), mol.charge.data(), {"o", "h", "h"},
                                         sh);
    const qx::point_group& g = c2v.g;
    ASSERT_EQ(g.nsym, 4);

    const qx_test::point_group_layer layer(c2v, basis.nao);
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

    const auto [es, et, eh] = irrep_spectra(layer, g.nsym, S, T, H);

    ASSERT_EQ(es.size(), 25u);
    expect_psi4_spectra(es, et, eh, read_reference());
    std::filesystem::current_path(old);
    std::filesystem::remove_all(dir);
}

// Spherical d functions: the SAOs are built over the real-spherical functions, the Cartesian blocks of the
// shell pairs reach them through the SAOs' Cartesian form, and the contractions carry the program's own
// normalisation. No shell is rescaled: the SAO spectra together are psi4's pure-function spectra.
TEST(WaterDef2SvpC2v, SphericalIrrepSpectraTogetherAreThePsi4Spectra) {
    const auto dir = std::filesystem::temp_directory_path() / ("qx_oneint_c2v_sph_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto old = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    qx::file_utils::file_utils_init();
    std::ofstream("control") << "$end\n";

    const auto w = make_water(normalisation::program);
    qx::sym_shells sh;
    sh.ifunc.push_back(0);
    const std::size_t ns = w.basis.shells.size();
    for (std::size_t k = 0; k < ns; ++k) {
        const auto& s = w.basis.shells[k];
        // shells of equal element and contraction share a primitive offset
        std::int64_t id = static_cast<std::int64_t>(k) + 1;
        for (std::size_t j = 0; j < k; ++j)
            if (w.basis.shells[j].l == s.l && w.basis.shells[j].alpha == s.alpha &&
                w.mol.charge[static_cast<std::size_t>(w.basis.atom[j] - 1)] ==
                    w.mol.charge[static_cast<std::size_t>(w.basis.atom[k] - 1)]) {
                id = sh.iprim[j];
                break;
            }
        sh.lang.push_back(s.l + 1);
        sh.atom.push_back(w.basis.atom[k]);
        sh.iprim.push_back(id);
        sh.icart.push_back(w.basis.first_ao[k]);
        sh.ncart.push_back(qx::ncart_of(s.l));
        sh.ifunc.push_back(sh.ifunc.back() + 2 * s.l + 1);
    }
    sh.nshell = static_cast<std::int64_t>(ns);
    const std::int64_t nsph = sh.ifunc.back();
    ASSERT_EQ(nsph, 24);

    qx::point_group g;
    qx::type_redreps::redreps real, cart;
    qx::type_symshell::symshell symshell;
    qx::type_symnuc::symnuc symnuc;
    qx::sao_data sao;
    {
        double thr = 1e-8;
        qx::type_mpiparam::mpiparam p;
        qx::getsym(g, "c2v", thr, 1, "control", p);
        g.iprint = -1;
        const std::int64_t nfunc[10] = {1, 3, 5, 7, 9, 11, 13, 15, 17, 19};
        std::int64_t nsymbf = nsph;
        testing::internal::CaptureStdout();
        qx::hisym(g, "control", p, 3, real, cart, nfunc, nsph, nsymbf, 3, w.mol.xyz.data(), w.mol.charge.data(),
                  {"o", "h", "h"}, sh, symshell, symnuc, sao, 0, 1);
        testing::internal::GetCapturedStdout();
        symshell.itrig = 1;
        qx::smpair(symshell);
    }
    ASSERT_EQ(g.nsym, 4);

    // the integral code's view: Cartesian functions to SAOs through the Cartesian form of the SAOs
    class layer final : public qx::sao_layer {
      public:
        layer(const qx::point_group& g, const qx::sao_data& s, const qx::type_symshell::symshell& sh,
              std::int64_t ncart)
            : g_(g), s_(s), sh_(sh) {
            bool selb[16];
            for (std::int64_t i = 0; i < g_.nsym; ++i)
                selb[i] = true;
            qx::getaosao(ao_, s_.saocao, std::span<const bool>(selb, static_cast<std::size_t>(g_.nsym)), 0,
                         s_.nsaoir.data(), ncart, 10, g_);
            std::int64_t off = 0;
            for (std::int64_t i = 0; i < g_.nsym; ++i) {
                off_.push_back(off);
                const std::int64_t n = s_.nsaoir[static_cast<std::size_t>(i)];
                off += n * (n + 1) / 2;
            }
        }
        std::int64_t nirrep() const override { return g_.nsym; }
        std::int64_t nsao(std::int64_t irrep) const override {
            return s_.nsaoir[static_cast<std::size_t>(irrep - 1)];
        }
        std::int64_t group_order() const override { return g_.ntrans; }
        void saoijsh(std::vector<double>& target, const double* block, std::int64_t rf, std::int64_t rl,
                     std::int64_t cf, std::int64_t cl, bool same, double scale) const override {
            qx::saoijsh(target.data(), off_.data(), block, ao_, 0, 1.0, rf, rl, cf, cl, same, scale, g_.nsym,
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
        const qx::sao_data& s_;
        const qx::type_symshell::symshell& sh_;
        qx::saoao_tran::saoaotran ao_;
        std::vector<std::int64_t> off_;
    };
    const layer lay(g, sao, symshell, w.basis.nao);
    std::int64_t total = 0;
    for (std::int64_t i = 1; i <= g.nsym; ++i)
        total += lay.nsao(i);
    ASSERT_EQ(total, nsph);
    std::int64_t packed = 0;
    for (std::int64_t i = 1; i <= g.nsym; ++i)
        packed += lay.nsao(i) * (lay.nsao(i) + 1) / 2;

    const auto pairs = qx::screened_shellpairs(w.basis, w.mol, 50.0, lay.shell_pair_table());
    std::vector<double> S(static_cast<std::size_t>(packed), 0.0), H(S.size(), 0.0), T(S.size(), 0.0);
    std::ostringstream out;
    qx::symstandv(true, &S, true, &H, 50.0, pairs, w.basis, w.mol, lay, false, false, false, out);
    auto bare = w.mol;
    bare.charge = {0, 0, 0};
    qx::symstandv(false, nullptr, true, &T, 50.0, pairs, w.basis, bare, lay, false, false, true, out);

    // the SAOs of the oxygen d shell (alone in its orbit) are unit functions
    {
        std::size_t kd = 0;
        while (w.basis.shells[kd].l != 2)
            ++kd;
        std::int64_t u = 1, nd = 0, irroff = 0;
        for (std::int64_t irr = 1; irr <= g.nsym; ++irr) {
            const std::int64_t n = lay.nsao(irr);
            for (std::int64_t i = 1; i <= n; ++i, ++u) {
                const std::int64_t ao = sao.saoao.ient[static_cast<std::size_t>(sao.saoao.ioff[u - 1])];
                if (ao <= sh.ifunc[kd] || ao > sh.ifunc[kd + 1]) continue;
                ++nd;
                EXPECT_NEAR(S[static_cast<std::size_t>(irroff + i * (i + 1) / 2 - 1)], 1.0, 1e-12) << "SAO " << u;
            }
            irroff += n * (n + 1) / 2;
        }
        EXPECT_EQ(nd, 5);
    }

    const auto [es, et, eh] = irrep_spectra(lay, g.nsym, S, T, H);
    ASSERT_EQ(es.size(), 24u);
    expect_psi4_spectra(es, et, eh, read_reference("water_def2svp_sph_psi4.txt"));
    std::filesystem::current_path(old);
    std::filesystem::remove_all(dir);
}

} // namespace

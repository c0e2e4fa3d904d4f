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

#include "intlib/stv.hpp"
#include "support/point_group_layer.hpp"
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

    std::vector<double> es, et, eh;
    std::int64_t off = 0;
    for (std::int64_t irr = 1; irr <= g.nsym; ++irr) {
        const std::int64_t n = layer.nsao(irr);
        std::vector<double> sq(static_cast<std::size_t>(n * n));
        for (std::int64_t i = 0; i < n; ++i)
            for (std::int64_t j = 0; j <= i; ++j)
                sq[static_cast<std::size_t>(i * n + j)] = sq[static_cast<std::size_t>(j * n + i)] =
                    S[static_cast<std::size_t>(off + i * (i + 1) / 2 + j)];
        for (double x : qx_test::eigenvalues(sq, n))
            es.push_back(x);
        for (double x : qx_test::generalised_eigenvalues(T.data() + off, S.data() + off, n))
            et.push_back(x * 1836.15267596);
        for (double x : qx_test::generalised_eigenvalues(H.data() + off, S.data() + off, n))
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

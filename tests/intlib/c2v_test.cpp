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
#include "intlib/symoneint.hpp"
#include "support/fatal_capture.hpp"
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

// A fresh working directory with an empty control file for one test, left and removed at its end.
struct scratch_run {
    std::filesystem::path dir, old = std::filesystem::current_path();
    explicit scratch_run(const std::string& tag)
        : dir(std::filesystem::temp_directory_path() / (tag + "_" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(dir);
        std::filesystem::current_path(dir);
        qx::file_utils::file_utils_init();
        std::ofstream("control") << "$end\n";
    }
    ~scratch_run() {
        std::filesystem::current_path(old);
        std::filesystem::remove_all(dir);
    }
};

TEST(WaterDef2SvpC2v, IrrepSpectraTogetherAreThePsi4Spectra) {
    const scratch_run run("qx_oneint_c2v");

    const auto w = make_water();
    const qx_test::point_group_setup c2v("c2v", w.mol, w.basis);
    const qx::point_group& g = c2v.g;
    ASSERT_EQ(g.nsym, 4);

    const qx_test::point_group_layer layer(c2v, w.basis);
    const auto pairs = qx::screened_shellpairs(w.basis, w.mol, 50.0, layer.shell_pair_table());
    // only symmetry-unique pairs are integrated
    EXPECT_LT(pairs.nprs, qx::c1_shellpairs(w.basis, w.mol, 50.0).nprs);
    std::vector<double> S(static_cast<std::size_t>(layer.packed_size()), 0.0), H(S.size(), 0.0),
        T(S.size(), 0.0);
    std::ostringstream out;
    qx::symstandv(true, &S, true, &H, 50.0, pairs, w.basis, w.mol, layer, false, false, false, out);
    auto bare = w.mol;
    bare.charge = {0, 0, 0};
    qx::symstandv(false, nullptr, true, &T, 50.0, pairs, w.basis, bare, layer, false, false, true, out);

    const auto [es, et, eh] = irrep_spectra(layer, g.nsym, S, T, H);

    ASSERT_EQ(es.size(), 25u);
    expect_psi4_spectra(es, et, eh, read_reference());
}

// Spherical d functions: the SAOs are built over the real-spherical functions, the Cartesian blocks of the
// shell pairs reach them through the SAOs' Cartesian form, and the contractions carry the program's own
// normalisation. No shell is rescaled: the SAO spectra together are psi4's pure-function spectra.
TEST(WaterDef2SvpC2v, SphericalIrrepSpectraTogetherAreThePsi4Spectra) {
    const scratch_run run("qx_oneint_c2v_sph");

    const auto w = make_water(normalisation::program, true);
    const std::int64_t nsph = w.basis.nbf;
    ASSERT_EQ(nsph, 24);
    const qx_test::point_group_setup c2v("c2v", w.mol, w.basis);
    const qx::point_group& g = c2v.g;
    const qx::sao_data& sao = c2v.sao;
    ASSERT_EQ(g.nsym, 4);

    // the integral code's view: Cartesian functions to SAOs through the Cartesian form of the SAOs
    const qx_test::point_group_layer lay(c2v, w.basis);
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
                const std::int64_t first = w.basis.shell2bf[kd];
                if (ao < first || ao >= first + w.basis.shells[kd].size()) continue;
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
}

// The dipole-length matrices of the symmetry-adapted operator loop: each symmetry-unique pair enters with
// the group order over its multiplicity, so z (totally symmetric along the C2 axis) has the C1 spectrum over
// the irreps together. (Components that the group does not leave invariant have no matrix in the irrep
// blocks; the field input refuses fields along them.)
TEST(WaterDef2SvpC2v, DipoleAlongTheAxisOfTheSymmetryAdaptedLoopHasTheC1Spectrum) {
    const scratch_run run("qx_oneint_c2v_dip");

    const auto w = make_water();
    const qx::c1_sao_layer c1(w.basis.ncart);
    const auto c1pairs = qx::c1_shellpairs(w.basis, w.mol, 50.0);
    const std::int64_t n1 = c1.packed_size();
    std::vector<double> s1(static_cast<std::size_t>(n1), 0.0), d1(static_cast<std::size_t>(3 * n1), 0.0);
    qx::sympaloop("overlap ", 1, c1pairs, 50.0, w.basis, c1, s1);
    qx::sympaloop("diplen  ", 3, c1pairs, 50.0, w.basis, c1, d1);
    auto want = qx_test::generalised_eigenvalues(d1.data() + 2 * n1, s1.data(), w.basis.ncart);
    std::sort(want.begin(), want.end());

    const qx_test::point_group_setup c2v("c2v", w.mol, w.basis);
    const qx_test::point_group_layer layer(c2v, w.basis);
    const auto pairs = qx::screened_shellpairs(w.basis, w.mol, 50.0, layer.shell_pair_table());
    const std::int64_t n = layer.packed_size();
    std::vector<double> s(static_cast<std::size_t>(n), 0.0), d(static_cast<std::size_t>(3 * n), 0.0);
    qx::sympaloop("overlap ", 1, pairs, 50.0, w.basis, layer, s, true);
    qx::sympaloop("diplen  ", 3, pairs, 50.0, w.basis, layer, d, true);
    std::vector<double> got;
    std::int64_t off = 0;
    for (std::int64_t irr = 1; irr <= c2v.g.nsym; ++irr) {
        const std::int64_t m = layer.nsao(irr);
        for (double x : qx_test::generalised_eigenvalues(d.data() + 2 * n + off, s.data() + off, m))
            got.push_back(x);
        off += m * (m + 1) / 2;
    }
    std::sort(got.begin(), got.end());
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], want[i], 1e-10) << i;
}

// Point charges placed with the symmetry of the molecule: their potential in the SAO blocks, over the
// symmetry-unique pairs only, has the spectrum (against S) of the C1 matrix over all pairs.
TEST(WaterDef2SvpC2v, SymmetricPointChargesHaveTheC1Spectrum) {
    const auto w = make_water();
    std::vector<qx::multipole_site> sites;
    for (double x : {-2.3, 2.3})
        for (double y : {-1.7, 1.7}) {
            qx::multipole_site q;
            q.r = {x, y, 1.9};
            q.m[0] = 0.65;
            sites.push_back(q);
        }
    qx::multipole_site axis;
    axis.r = {0.0, 0.0, -3.1};
    axis.m[0] = -0.8;
    sites.push_back(axis);

    const qx::c1_sao_layer c1(w.basis.ncart);
    const auto c1pairs = qx::c1_shellpairs(w.basis, w.mol, 50.0);
    const std::int64_t n1 = c1.packed_size();
    std::vector<double> s1(static_cast<std::size_t>(n1), 0.0), v1(static_cast<std::size_t>(n1), 0.0);
    qx::sympaloop("overlap ", 1, c1pairs, 50.0, w.basis, c1, s1);
    qx::symhpcs(v1, c1pairs, 50.0, w.basis, sites, c1);
    auto want = qx_test::generalised_eigenvalues(v1.data(), s1.data(), w.basis.ncart);
    std::sort(want.begin(), want.end());

    const qx_test::point_group_setup c2v("c2v", w.mol, w.basis);
    const qx_test::point_group_layer layer(c2v, w.basis);
    const auto pairs = qx::screened_shellpairs(w.basis, w.mol, 50.0, layer.shell_pair_table());
    const std::int64_t n = layer.packed_size();
    std::vector<double> s(static_cast<std::size_t>(n), 0.0), v(static_cast<std::size_t>(n), 0.0);
    qx::sympaloop("overlap ", 1, pairs, 50.0, w.basis, layer, s, true);
    qx::symhpcs(v, pairs, 50.0, w.basis, sites, layer);
    layer.syredu(v.data());
    std::vector<double> got;
    std::int64_t off = 0;
    for (std::int64_t irr = 1; irr <= c2v.g.nsym; ++irr) {
        const std::int64_t m = layer.nsao(irr);
        for (double x : qx_test::generalised_eigenvalues(v.data() + off, s.data() + off, m))
            got.push_back(x);
        off += m * (m + 1) / 2;
    }
    std::sort(got.begin(), got.end());
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], want[i], 1e-10) << i;
}

// A site set that the operations do not carry onto itself (here a nocheck input: one charge off the
// mirror planes, its images missing) would give only the totally symmetric part of its potential in the
// SAO blocks: the run stops on the exchange table of the sites instead, through either form of the set.
TEST(WaterDef2SvpC2v, SitesWithoutImagesStopTheRun) {
    const auto w = make_water();
    const qx_test::point_group_setup c2v("c2v", w.mol, w.basis);
    const qx_test::point_group_layer layer(c2v, w.basis);
    const auto pairs = qx::screened_shellpairs(w.basis, w.mol, 50.0, layer.shell_pair_table());
    std::vector<double> v(static_cast<std::size_t>(layer.packed_size()), 0.0);

    qx::multmom_set set;
    set.nsites = 2;
    set.xyz = {0.0, 0.0, -3.1, 2.3, 1.7, 1.9};
    set.moments = {-0.8, 0.65};
    const auto [what, printed] =
        qxtest::fatal_output([&] { qx::symhpcs(v, pairs, 50.0, w.basis, set, layer); });
    EXPECT_EQ(what.substr(0, what.find('\n')), "fatal error in nucex.");
    EXPECT_NE(printed.find("error in nuclear exchange group determination"), std::string::npos) << printed;
    EXPECT_NE(printed.find("2.30000000    1.70000000    1.90000000"), std::string::npos) << printed;

    std::vector<qx::multipole_site> sites(2);
    sites[0].r = {0.0, 0.0, -3.1};
    sites[0].m[0] = -0.8;
    sites[1].r = {2.3, 1.7, 1.9};
    sites[1].m[0] = 0.65;
    const auto stop = qxtest::fatal_text([&] { qx::symhpcs(v, pairs, 50.0, w.basis, sites, layer); });
    EXPECT_EQ(stop.substr(0, stop.find('\n')), "fatal error in nucex.");

    // the same sites with their whole orbit pass
    for (double x : {-2.3, 2.3})
        for (double y : {-1.7, 1.7})
            if (x != 2.3 || y != 1.7) {
                set.xyz.insert(set.xyz.end(), {x, y, 1.9});
                set.moments.push_back(0.65);
                ++set.nsites;
            }
    EXPECT_EQ(qxtest::fatal_text([&] { qx::symhpcs(v, pairs, 50.0, w.basis, set, layer); }), "(no stop)");
}

// With symmetry the packed SAO triangles are shorter than the triangle of all basis functions: the debug
// print of S row by row, (10f10.5), stops after the n stored values, each as the driver computed it.
TEST(WaterDef2SvpC2v, DebugRowPrintStopsAfterTheStoredValues) {
    const scratch_run run("qx_oneint_c2v_debug");
    const auto w = make_water();
    const qx_test::point_group_setup c2v("c2v", w.mol, w.basis);
    const qx_test::point_group_layer layer(c2v, w.basis);
    qx::symoneint_args args;
    double enuc = 0.0;
    args.sym = &layer;
    args.basis = &w.basis;
    args.mol = &w.mol;
    args.enuc = &enuc;
    args.wanth = false;
    qx::symoneint_keywords kw;
    kw.intsdebug_present = true;
    kw.intsdebug = " sao";
    qx::oneint_services none;
    std::vector<double> s, h;
    std::ostringstream out;
    qx::symoneint(args, kw, none, s, h, out);
    const std::size_t n = static_cast<std::size_t>(layer.packed_size());
    ASSERT_EQ(s.size(), n);
    ASSERT_LT(n, static_cast<std::size_t>(w.basis.ncart * (w.basis.ncart + 1) / 2));
    const std::string text = out.str();
    const std::string banner = " OVERLAP(SAO)     \n       ----------------------\n";
    const auto at = text.find(banner);
    ASSERT_NE(at, std::string::npos) << text;
    std::istringstream rows(text.substr(at + banner.size()));
    std::string line;
    std::vector<double> printed;
    std::size_t row = 1, in_row = 0;
    while (std::getline(rows, line)) {
        ASSERT_EQ(line.size() % 10, 0u) << line;
        const std::size_t count = line.size() / 10;
        // a line holds ten values, or the rest of its row; the last row is cut at the end of the values
        EXPECT_LE(count, std::min<std::size_t>(10, row - in_row)) << line;
        for (std::size_t k = 0; k < count; ++k)
            printed.push_back(std::stod(line.substr(10 * k, 10)));
        in_row += count;
        if (in_row == row) {
            ++row;
            in_row = 0;
        }
    }
    ASSERT_EQ(printed.size(), n);
    for (std::size_t k = 0; k < n; ++k)
        EXPECT_NEAR(printed[k], s[k], 5.1e-6) << k;
}

} // namespace

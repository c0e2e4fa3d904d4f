// Water among external point charges against psi4 1.3.2 (tests/data/embed/psi4_external_charges.py, values in
// tests/data/embed/NAME.extern, embedded SCF orbitals converted to tests/data/embed/NAME by psi4_to_calc):
// three charges without symmetry, and one charge on the C2 axis with the C2v symmetry of the water.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <sstream>

#include "../support/reference_values.hpp"
#include "../support/runtime.hpp"
#include "algebralib/lapack.hpp"
#include "calculation/calculation.hpp"
#include "crystlib/pcembed.hpp"
#include "orvexlib/embedding_input.hpp"

namespace {

namespace fs = std::filesystem;

struct embedded_case {
    const char* name;
    std::int64_t nirrep;
};

class ExternalCharges : public testing::TestWithParam<embedded_case> {};

std::vector<double> unpack(const double* p, std::int64_t n) {
    std::vector<double> m(static_cast<std::size_t>(n * n));
    for (std::int64_t i = 0; i < n; ++i)
        for (std::int64_t j = 0; j <= i; ++j)
            m[static_cast<std::size_t>(i * n + j)] = m[static_cast<std::size_t>(j * n + i)] = p[i * (i + 1) / 2 + j];
    return m;
}

// Eigenvalues of (H, S) through S^-1/2 H S^-1/2.
std::vector<double> generalised_eigenvalues(std::vector<double> h, std::vector<double> s, std::int64_t n) {
    std::vector<double> w(static_cast<std::size_t>(n)), work(static_cast<std::size_t>(8 * n + 8));
    std::int64_t info = 0;
    qx::dsyev('V', 'U', n, s.data(), n, w.data(), work.data(), static_cast<std::int64_t>(work.size()), info);
    EXPECT_EQ(info, 0);
    std::vector<double> x(static_cast<std::size_t>(n * n), 0.0), t(x.size()), m(x.size());
    for (std::int64_t k = 0; k < n; ++k)
        for (std::int64_t i = 0; i < n; ++i)
            x[static_cast<std::size_t>(k * n + i)] =
                s[static_cast<std::size_t>(k * n + i)] / std::sqrt(w[static_cast<std::size_t>(k)]);
    qx::dgemm('N', 'N', n, n, n, 1.0, h.data(), n, x.data(), n, 0.0, t.data(), n);
    qx::dgemm('T', 'N', n, n, n, 1.0, x.data(), n, t.data(), n, 0.0, m.data(), n);
    qx::dsyev('N', 'U', n, m.data(), n, w.data(), work.data(), static_cast<std::int64_t>(work.size()), info);
    EXPECT_EQ(info, 0);
    return w;
}

// The spectrum of (T + V + the potential that add puts into the SAO triangles, S), irreps merged, sorted.
template <class Add>
std::vector<double> core_spectrum(const qx::calculation& c, const Add& add) {
    const auto S = qx::one_electron(c, "overlap");
    auto H = qx::one_electron(c, "core");
    std::vector<double> V(H.size(), 0.0);
    add(V);
    for (std::size_t k = 0; k < H.size(); ++k)
        H[k] += V[k];
    std::vector<double> eig;
    std::size_t off = 0;
    for (const std::int64_t n : c.nsao) {
        const auto w = generalised_eigenvalues(unpack(H.data() + off, n), unpack(S.data() + off, n), n);
        eig.insert(eig.end(), w.begin(), w.end());
        off += static_cast<std::size_t>(n * (n + 1) / 2);
    }
    std::sort(eig.begin(), eig.end());
    return eig;
}

TEST_P(ExternalCharges, NuclearEnergyHamiltonianAndPotentialEqualPsi4s) {
    const embedded_case& e = GetParam();
    const fs::path data = fs::path(QX_TEST_DATA) / "embed";
    const auto ref = qx_test::read_key_values((data / (std::string(e.name) + ".extern")).string());
    const auto& q = ref.at("charge");

    qx_test::scratch_dir dir;
    qx_test::copy_tree(data / e.name, fs::current_path());
    std::string control = qx_test::read_file("control");
    std::ostringstream group;
    group << "$point_charges\n";
    for (std::size_t k = 0; k < q.size(); k += 4)
        group << ' ' << std::setprecision(17) << q[k + 1] << ' ' << q[k + 2] << ' ' << q[k + 3] << ' ' << q[k] << '\n';
    control.insert(control.rfind("$end"), group.str());
    qx_test::write_file("control", control);

    testing::internal::CaptureStdout();
    const qx::calculation c = qx::load_calculation(fs::current_path().string());
    ASSERT_EQ(static_cast<std::int64_t>(c.nsao.size()), e.nirrep);

    // the sites' energy with the nuclei
    qx::rdmtpembed_args a;
    a.control = c.control;
    a.mol = &c.mol;
    a.group = &c.group;
    a.screen = 30.0;
    double enuc = 0.0;
    qx::type_multmom::multmom sites;
    qx::pe_data::pe_record pe;
    std::ostringstream out;
    qx::rdmtpembed(a, enuc, sites, pe, out);
    qx_test::captured_stdout();
    EXPECT_NEAR(enuc, ref.at("additional_nuclear_repulsion")[0], 1e-10);

    // the spectrum of (T + V + V_sites, S), and V_sites kept for the expectation value below
    std::vector<double> V;
    const auto eig = core_spectrum(c, [&](std::vector<double>& v) {
        qx::add_site_potential(c, sites, v);
        V = v;
    });
    const auto& want = ref.at("eigenvalues");
    ASSERT_EQ(eig.size(), want.size());
    for (std::size_t k = 0; k < eig.size(); ++k)
        EXPECT_NEAR(eig[k], want[k], 1e-10) << k;

    // <V_sites> over psi4's embedded density
    double expect = 0.0;
    std::size_t off = 0;
    std::size_t cb = 0, slot = 0;
    for (const std::int64_t n : c.nsao) {
        for (std::int64_t i = 0; i < n; ++i)
            for (std::int64_t j = 0; j <= i; ++j) {
                double d = 0.0;
                for (std::int64_t k = 0; k < n; ++k) {
                    const auto s = slot + static_cast<std::size_t>(k);
                    d += (c.occ.alpha[s] + c.occ.beta[s]) * c.alpha.coef[cb + static_cast<std::size_t>(k * n + i)] *
                         c.alpha.coef[cb + static_cast<std::size_t>(k * n + j)];
                }
                expect += (i == j ? 1.0 : 2.0) * d * V[off + static_cast<std::size_t>(i * (i + 1) / 2 + j)];
            }
        off += static_cast<std::size_t>(n * (n + 1) / 2);
        cb += static_cast<std::size_t>(n * n);
        slot += static_cast<std::size_t>(n);
    }
    EXPECT_NEAR(expect, ref.at("vext_expectation")[0], 1e-9);
}

// NH3 in C3, whose e irrep is a complex pair held as one merged triangle, with a charge on the axis and
// three related by the rotation: the sites' potential over the symmetry-unique shell pairs gives the
// spectrum of the same molecule in C1.
TEST(ExternalChargesSymmetry, ComplexPairGroupGivesTheSpectrumOfC1) {
    const fs::path nh3 = fs::path(QX_TEST_DATA) / "ibo/nh3_svp_c3";
    const double r = 2.5, z = 1.2, h = std::sqrt(3.0) / 2.0;
    const double xyz[4][3] = {{0.0, 0.0, 3.0}, {r, 0.0, z}, {-0.5 * r, h * r, z}, {-0.5 * r, -h * r, z}};
    const double q[4] = {-0.6, 0.35, 0.35, 0.35};
    qx::type_multmom::multmom sites;
    qx::type_multmom::allocate_multmom(sites, 4, 0, 1, false);
    for (std::size_t i = 0; i < 4; ++i) {
        for (std::size_t k = 0; k < 3; ++k)
            sites.xyz[3 * i + k] = xyz[i][k];
        sites.moment(static_cast<std::int64_t>(i) + 1, 1) = q[i];
    }
    // the spectrum of T + V + the potential that add puts into the SAO triangles
    const auto spectrum = [&](const char* symmetry, const auto& add) {
        qx_test::scratch_dir dir;
        qx_test::copy_tree(nh3, fs::current_path());
        std::string control = qx_test::read_file("control");
        control.replace(control.find("$symmetry c3"), 12, std::string("$symmetry ") + symmetry);
        if (std::string(symmetry) == "c1")
            control.replace(control.find(" a  1-3"), control.find("$end") - control.find(" a  1-3"), " a  1-5  ( 2 )\n");
        qx_test::write_file("control", control);
        qx::load_options o;
        o.read_orbitals = false;
        const qx::calculation c = qx::load_calculation(fs::current_path().string(), o);
        return core_spectrum(c, [&](std::vector<double>& v) { add(c, v); });
    };
    // the embedding sites of $point_charges, and the same charges as the near field of a periodic lattice
    const auto site_charges = [&](const qx::calculation& c, std::vector<double>& v) {
        qx::add_site_potential(c, sites, v);
    };
    qx::embedding_fields lattice;
    for (std::size_t i = 0; i < 4; ++i) {
        lattice.near_xyz.insert(lattice.near_xyz.end(), xyz[i], xyz[i] + 3);
        lattice.near_q.push_back(q[i]);
    }
    const auto lattice_charges = [&](const qx::calculation& c, std::vector<double>& v) {
        qx::add_lattice_potential(c, lattice, v);
    };
    for (const bool periodic : {false, true}) {
        const auto c3 = periodic ? spectrum("c3", lattice_charges) : spectrum("c3", site_charges);
        const auto c1 = periodic ? spectrum("c1", lattice_charges) : spectrum("c1", site_charges);
        ASSERT_EQ(c3.size(), c1.size());
        for (std::size_t k = 0; k < c1.size(); ++k)
            EXPECT_NEAR(c3[k], c1[k], 1e-10) << (periodic ? "lattice " : "sites ") << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Water, ExternalCharges,
                         testing::Values(embedded_case{"h2o_pc3", 1}, embedded_case{"h2o_pc_axis", 4}),
                         [](const auto& i) { return std::string(i.param.name); });

} // namespace

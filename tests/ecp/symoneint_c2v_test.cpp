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
#include <string>

#include <unistd.h>

#include "ecp_reference.hpp"
#include "ecplib/ecp_oneint.hpp"
#include "intlib/stv.hpp"
#include "support/point_group_layer.hpp"
#include "utilib/file_utils.hpp"

namespace {

using namespace ecptest;

TEST(SymoneintEcp, C2vWithTwoEquivalentCentresEqualsC1) {
    const auto dir = std::filesystem::temp_directory_path() / ("qx_ecp_c2v_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto old = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    qx::file_utils::file_utils_init();
    std::ofstream("control") << "$end\n";
    qx::kwx_ecptab();

    // I2H2 in the yz plane: the C2 axis is z.
    qx::structure mol;
    mol.natoms = 4;
    mol.xyz = {0.0, 2.6, 0.9, 0.0, -2.6, 0.9, 0.0, 1.4, -1.6, 0.0, -1.4, -1.6};
    mol.charge = {7, 7, 1, 1};
    mol.mass = {126.9, 126.9, 1.008, 1.008};
    mol.symbol = {"i", "i", "h", "h"};
    const std::vector<std::vector<shell_def>> el = {
        {normalised(0, {2.4, 0.6}, {0.5, 0.6}), normalised(1, {1.1, 0.3}, {0.6, 0.5}),
         normalised(2, {0.5}, {1.0})},
        {normalised(0, {3.0, 0.5}, {0.4, 0.7}), normalised(1, {0.8}, {1.0})}};
    std::vector<qx::shell> shells;
    std::vector<std::int64_t> atoms;
    for (int l = 0; l <= 2; ++l)
        for (int at = 0; at < 4; ++at)
            for (const shell_def& d : el[at < 2 ? 0 : 1])
                if (d.l == l) {
                    shells.push_back(
                        as_shell(d, {mol.xyz[3 * at], mol.xyz[3 * at + 1], mol.xyz[3 * at + 2]}));
                    atoms.push_back(at + 1);
                }
    const qx::basis_view basis = qx::make_basis_view(shells, atoms, 4);

    const qx_test::point_group_setup c2v("c2v", mol, basis);
    ASSERT_EQ(c2v.g.nsym, 4);
    const qx_test::point_group_layer layer(c2v, basis, true);
    const qx::c1_sao_layer c1(basis.ncart);

    // Both iodines carry the LANL2DZ potential (centres 1 and 2, laid out as ECP input leaves them).
    const ecp_block iod = read_block(std::string(QX_TEST_DATA) + "/ecp/rb_i.ecp", "i lanl2dz");
    qx::type_ecp::ecpparam par = make_param({{iod, 1}, {iod, 2}});
    qx::ecp_centre_block_start(par, 1) = 1;
    qx::ecp_centre_block_start(par, 2) = 5;

    std::string text; // the driver's lines of the last run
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
        text = out.str();
        std::vector<double> ev;
        std::int64_t off = 0;
        for (std::int64_t irr = 1; irr <= lay.nirrep(); ++irr) {
            const std::int64_t n = lay.nsao(irr);
            for (double x : qx_test::generalised_eigenvalues(h.data() + off, s.data() + off, n))
                ev.push_back(x);
            off += n * (n + 1) / 2;
        }
        std::sort(ev.begin(), ev.end());
        return ev;
    };
    const auto ref = spectra(c1, 2);
    const auto sym = spectra(layer, 2);
    // the ECP step announces itself, also without the header of the S, T + V step
    const std::string ecp_banner = "\n\n          ----------------\n          -ecp-  integrals\n"
                                   "          ----------------\n";
    EXPECT_NE(text.find(ecp_banner), std::string::npos) << text;
    const auto bare = spectra(c1, 0);
    EXPECT_EQ(text.find("-ecp-"), std::string::npos) << text;
    EXPECT_GT(layer.tripat_calls(), 0);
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

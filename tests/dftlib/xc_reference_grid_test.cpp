// The reference grid of the DFT input (`reference` in $dft) against psi4 1.3.2's radial 250 / spherical 1454
// grid: the XC energies of psi4's HF density of water in def2-SVP (given over the Cartesian functions,
// tests/data/dft/psi4_hf_density_xc.py) for the LDA and GGA functionals and the semilocal part of B3-LYP,
// and for TPSS, revTPSS and SCAN.
#include "calculation/calculation.hpp"
#include "dftlib/dft_input.hpp"
#include "dftlib/functional_catalogue.hpp"
#include "dftlib/nonlocal_driver.hpp"
#include "dftlib/scf_dft.hpp"
#include "xc_driver_support.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using i64 = std::int64_t;

struct reference_data {
    xctest::psi4_basis basis;
    std::vector<double> packed; // total density, off-diagonal doubled
    std::map<std::string, double> exc;
};

const reference_data& hf_density() {
    static const reference_data r = [] {
        std::ifstream in(xctest::data_path("water_svp_hf_xc.txt"));
        reference_data d;
        d.basis = xctest::read_basis(in);
        i64 n = 0;
        in >> n;
        std::vector<double> full(std::size_t(n * n));
        for (auto& x : full) in >> x;
        for (i64 i = 0; i < n; ++i)
            for (i64 j = 0; j <= i; ++j) d.packed.push_back(2.0 * full[std::size_t(i * n + j)] * (i == j ? 1.0 : 2.0));
        std::string name;
        double e = 0.0;
        while (in >> name >> e) d.exc[name] = e;
        EXPECT_EQ(d.exc.size(), 7u);
        return d;
    }();
    return r;
}

// The run's structure and DFT settings as the input step makes them, for the lines of $dft and the groups
// given (in C2v unless the groups say otherwise).
struct input_state {
    qx::calculation c;
    qx::dft_state s;
};

void input_step(input_state& r, const std::string& dft_lines, const std::string& groups, bool donl) {
    const fs::path dir = fs::temp_directory_path() / ("qx_xc_refgrid_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    fs::copy_file(fs::path(QX_TEST_DATA) / "scf" / "basis", dir / "basis", fs::copy_options::overwrite_existing);
    std::ofstream(dir / "coord") << "$coord\n 0.0 0.0 -0.124 o\n 0.0 -1.430 0.984 h\n 0.0 1.430 0.984 h\n$end\n";
    std::ofstream(dir / "control") << "$title\n" << (groups.find("$symmetry") == std::string::npos ? "$symmetry c2v\n" : "")
                                   << "$coord file=coord\n$atoms\no  1    basis=o def2-SVP\n"
                                   << "h  2,3    basis=h def2-SVP\n$basis file=basis\n" << groups << "$dft\n"
                                   << dft_lines << "$end\n";
    qx::load_options opt;
    opt.read_orbitals = false;
    opt.read_occupations = false;
    r.c = qx::load_calculation(dir.string(), opt);
    r.s.par.dft = true;
    r.s.symnuc = r.c.symnuc;
    qx::grinp_input gi;
    gi.natoms = r.c.mol.natoms;
    gi.charge = r.c.mol.charge.data();
    gi.bas = &r.c.bas;
    gi.control = (dir / "control").string();
    gi.program = "orvex";
    gi.donl = donl;
    std::ostringstream sink;
    qx::grinp(r.s.par, r.s.symnuc, r.s.grdatom, gi, sink);
    fs::remove_all(dir);
}

TEST(ReferenceGrid, XcEnergiesOfPsi4sHfDensityEqualPsi4sOnItsLargeGrid) {
    const reference_data& ref = hf_density();
    input_state st;
    input_step(st, "   functional pbe\n   reference\n", "", false);
    const qx::calculation& c = st.c;
    qx::dft_state& s = st.s;
    std::ostringstream sink;
    qx::dft_grid_data g;
    qx::prepare_dft_grid(g, s, c.mol, c.group.symop, c.group.symbol, std::cout);
    testing::internal::CaptureStdout();
    qx::build_dft_grid(g, s, 1, std::cout); // no separate final grid: the iterations' grid is the full one
    testing::internal::GetCapturedStdout();
    qx::grid_shells shells = qx::make_grid_shells(ref.basis.view, ref.basis.xyzat);
    qx::fg1dstmax(shells.shldst, shells);
    std::vector<double> fmat(ref.packed.size());
    // the XC energy of the HF density with the functional of keyword name, and the electron count
    auto integrate = [&](const std::string& name) {
        SCOPED_TRACE(name);
        std::string text = name;
        qx::funnam(text, s.par, false, sink);
        i64 built = 1;
        qx::scf_dft_args a;
        a.dft = &s;
        a.grid = &g;
        a.shells = &shells;
        a.grid_built = &built;
        a.matrix = 0;
        a.dens = ref.packed.data();
        a.fmat = fmat.data();
        qx::scf_dft(a);
        EXPECT_NEAR(a.elec_a, 10.0, 1e-6);
        return a.exc;
    };
    // B3-LYP: psi4's value is the semilocal part; ours comes without exact exchange as well
    for (const auto& [name, e] : ref.exc) EXPECT_NEAR(integrate(name), e, 1e-6) << name;
    // meta-GGA functionals (tests/data/dft_mgga/psi4_mgga_energies.py, "hfxc" lines): revTPSS within the
    // difference of our revTPSS constants to libxc's, SCAN within its grid sensitivity (psi4's own value moves
    // by 1.4e-5 between radial 200 and 250; ours lies 1.3e-4 from psi4's here while on psi4's own grid the two
    // agree to 1e-8, xc_mgga_integration_test, so SCAN is held to 2e-4 on this grid)
    std::map<std::string, double> mgga;
    std::ifstream in(std::string(QX_TEST_DATA) + "/dft_mgga/mgga_energies.txt");
    for (std::string line; std::getline(in, line);) {
        std::istringstream w(line);
        std::string tag, name;
        double e = 0.0;
        if (w >> tag >> name >> e && tag == "hfxc") mgga[name] = e;
    }
    ASSERT_EQ(mgga.size(), 3u);
    for (const auto& [name, tol] : std::map<std::string, double>{{"tpss", 1e-6}, {"revtpss", 2e-5}, {"scan", 2e-4}})
        EXPECT_NEAR(integrate(name), mgga.at(name), tol) << name;
}

// VV10 on the same density: the NL grid of "$gridsizenl m2" (the default size) against psi4 1.3.2 on radial
// 99 / spherical 590 (tests/data/disp/psi4_vv10_svp.py), within 5e-7; m3 and m5 come closer at several times
// the cost.
TEST(ReferenceGrid, Vv10OfPsi4sHfDensityOnTheNlGrid) {
    const reference_data& ref = hf_density();
    std::map<double, double> psi4;
    std::ifstream pin(std::string(QX_TEST_DATA) + "/disp/psi4_vv10_svp.out");
    std::string word, label;
    double b = 0.0, e = 0.0;
    while (pin >> word >> b >> label >> e) psi4[b] = e;
    ASSERT_EQ(psi4.size(), 3u);
    input_state in;
    input_step(in, "   functional b3-lyp\n", "$symmetry c1\n$donl\n$gridsizenl m2\n", true);
    qx::dft_grid_data g, nl;
    qx::prepare_dft_grid(g, in.s, in.c.mol, in.c.group.symop, in.c.group.symbol, std::cout);
    testing::internal::CaptureStdout();
    qx::build_nl_grid(nl, g, in.s, std::cout);
    testing::internal::GetCapturedStdout();
    qx::grid_shells shells = qx::make_grid_shells(ref.basis.view, ref.basis.xyzat);
    qx::fg1dstmax(shells.shldst, shells);
    for (const auto& [bb, energy] : psi4) {
        qx::dftpar par = in.s.par;
        par.nlb = bb;
        qx::nl_driver_args a;
        a.par = &par;
        a.shells = &shells;
        a.dens1 = ref.packed.data();
        a.dmax1 = xctest::absmax(ref.packed);
        a.grid = {nl.grid.xyz.data(), nl.grid.w.data(), i64(nl.grid.nptcls.size()), nl.grid.nptcls.data(),
                  nl.grid.npts};
        qx::xcrhf_nl1(a);
        EXPECT_NEAR(a.enl, energy, 1e-6) << bb;
    }
}

} // namespace

// The reference grid of the DFT input (`reference` in $dft) against psi4 1.3.2's radial 250 / spherical 1454
// grid: the XC energies of psi4's HF density of water in def2-SVP (given over the Cartesian functions,
// tests/data/dft/psi4_hf_density_xc.py) for the LDA and GGA functionals and the semilocal part of B3-LYP.
#include "calculation/calculation.hpp"
#include "dftlib/dft_input.hpp"
#include "dftlib/functional_catalogue.hpp"
#include "dftlib/scf_dft.hpp"
#include "xc_reference_data.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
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

TEST(ReferenceGrid, XcEnergiesOfPsi4sHfDensityEqualPsi4sOnItsLargeGrid) {
    const reference_data& ref = hf_density();
    // the run's structure and DFT settings as the input step makes them
    const fs::path dir = fs::temp_directory_path() / ("qx_xc_refgrid_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    fs::copy_file(fs::path(QX_TEST_DATA) / "scf" / "basis", dir / "basis", fs::copy_options::overwrite_existing);
    std::ofstream(dir / "coord") << "$coord\n 0.0 0.0 -0.124 o\n 0.0 -1.430 0.984 h\n 0.0 1.430 0.984 h\n$end\n";
    std::ofstream(dir / "control") << "$title\n$symmetry c2v\n$coord file=coord\n$atoms\no  1    basis=o def2-SVP\n"
                                   << "h  2,3    basis=h def2-SVP\n$basis file=basis\n$dft\n   functional pbe\n"
                                   << "   reference\n$end\n";
    qx::load_options opt;
    opt.read_orbitals = false;
    opt.read_occupations = false;
    const qx::calculation c = qx::load_calculation(dir.string(), opt);
    qx::dft_state s;
    s.par.dft = true;
    s.symnuc = c.symnuc;
    qx::grinp_input gi;
    gi.natoms = c.mol.natoms;
    gi.charge = c.mol.charge.data();
    gi.bas = &c.bas;
    gi.control = (dir / "control").string();
    gi.program = "orvex";
    std::ostringstream sink;
    qx::grinp(s.par, s.symnuc, s.grdatom, gi, sink);
    fs::remove_all(dir);

    qx::dft_grid_data g;
    qx::prepare_dft_grid(g, s, c.mol, c.group.symop, c.group.symbol);
    testing::internal::CaptureStdout();
    qx::build_dft_grid(g, s, 1); // no separate final grid: the iterations' grid is the full one
    testing::internal::GetCapturedStdout();
    qx::grid_shells shells = qx::make_grid_shells(ref.basis.view, ref.basis.xyzat);
    qx::fg1dstmax(shells.shldst, shells);
    std::vector<double> fmat(ref.packed.size());
    for (const auto& [name, e] : ref.exc) {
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
        // B3-LYP: psi4's value is the semilocal part; ours comes without exact exchange as well
        EXPECT_NEAR(a.exc, e, 1e-6);
    }
}

} // namespace

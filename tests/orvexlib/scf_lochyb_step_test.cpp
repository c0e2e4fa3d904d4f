// The SCF's DFT step with local hybrids: on the SAO densities the SCF forms from psi4's Hartree-Fock
// orbitals of water (closed shell) and CH3 (open shell), both in C2v (examples/h2o, examples/ch3), the
// Kohn-Sham matrices the step hands back to the SCF are the derivatives of its XC energy. This covers what
// the step adds around the driver: the spin sets (total and spin density in, alpha and beta matrices
// out), the transfer between SAO blocks and Cartesian functions, and the symmetry-reduced grid.
#include <gtest/gtest.h>

#include <iostream>

#include <cmath>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "calculation/support.hpp"
#include "dftlib/dft_setup.hpp"
#include "orvexlib/scf_common.hpp"
#include "orvexlib/scf_dft_step.hpp"
#include "orvexlib/scf_energy.hpp"
#include "support/runtime.hpp"
#include "utilib/text.hpp"

namespace {

using i64 = std::int64_t;
namespace fs = std::filesystem;

// One example calculation with a $dft group for the functional, set up as the SCF's DFT stage does.
struct ks_run {
    calc_test::scratch_calc dir;
    qx::calculation c;
    qx::scf::sao_blocks b;
    qx::dft_state s;
    bool uhf = false;
    std::vector<double> dens; // the SCF's density sets of the example's orbitals

    ks_run(const std::string& example, const std::string& functional)
        : dir(calc_test::examples_dir() / example) {
        std::string control = qx_test::read_file(dir.path() / "control");
        control.replace(control.rfind("$end"), 4, "$dft\n   functional " + functional + "\n   gridsize 1\n$end");
        dir.write("control", control);
        c = qx::load_calculation(dir.path().string());
        b = qx::scf::blocks_of(c);
        uhf = c.occ.uhf;
        qx::vcontrol kw;
        kw.dft.value = true;
        qx::dft_setup_input in;
        in.kw = &kw;
        in.luhf = uhf;
        in.nshtype = uhf ? 2 : 1;
        in.symnuc = &c.symnuc;
        in.xyz = c.mol.xyz.data();
        in.group = &c.group;
        in.grinp.natoms = c.mol.natoms;
        in.grinp.charge = c.mol.charge.data();
        in.grinp.bas = &c.bas;
        in.grinp.control = c.control;
        in.grinp.program = "orvex";
        std::ostringstream sink;
        qx::dft_setup(in, s, sink);
        const i64 nmo = b.nmo();
        const std::vector<i64> shell_code(std::size_t(nmo), 1);
        dens.assign(std::size_t((uhf ? 2 : 1) * b.ntri()), 0.0);
        qx::scf::scf_densities(c.alpha.coef.data(), uhf ? c.beta.coef.data() : nullptr, c.occ.table.data(), b, uhf,
                               1, shell_code.data(), 0, dens.data());
    }
};

TEST(ScfLochybStep, KohnShamMatricesAreTheEnergyDerivatives) {
    struct ks_case {
        const char *example, *functional;
    };
    const std::vector<ks_case> cases = {
        {"h2o", "lh07t-svwn"},      {"h2o", "lh07s-svwn"},   {"h2o", "lh12ct-ssirpw92"},
        {"h2o", "lh12ct-ssifpw92"}, {"h2o", "lh14t-calpbe"}, {"ch3", "lh07t-svwn"},
        {"ch3", "lh07s-svwn"},      {"ch3", "lh12ct-ssirpw92"}, {"ch3", "lh12ct-ssifpw92"},
        {"ch3", "lh14t-calpbe"},
    };
    for (const ks_case& k : cases) {
        SCOPED_TRACE(std::string(k.example) + " " + k.functional);
        ks_run r(k.example, k.functional);
        ASSERT_TRUE(r.s.par.islochyb);
        qx::thrrec rec;
        qx::scf::fock_builder fb(r.c, r.b, rec, 0, nullptr, nullptr);
        testing::internal::CaptureStdout();
        qx::scf::dft_step step(r.s, r.c, r.uhf, std::cout);
        const i64 ntri = r.b.ntri();
        std::vector<double> vxc;
        const double e0 = step.run(fb, r.dens.data(), ntri, vxc, 1);
        // a symmetric change of every density set within the SAO blocks (so within the symmetry)
        std::mt19937 gen(11);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        std::vector<double> delta(r.dens.size());
        for (double& v : delta) v = 0.01 * u(gen);
        const double h = 1e-4;
        std::vector<double> dp = r.dens, dm = r.dens, none;
        for (std::size_t q = 0; q < delta.size(); ++q) {
            dp[q] += h * delta[q];
            dm[q] -= h * delta[q];
        }
        const double num = (step.run(fb, dp.data(), ntri, none, 0) - step.run(fb, dm.data(), ntri, none, 0)) / (2 * h);
        testing::internal::GetCapturedStdout();
        // Tr(delta V) as the SCF pairs its density sets with its matrices (esumcl's two-electron sum)
        const std::vector<double> zero(std::size_t(ntri), 0.0);
        double unused = 0.0, tr = 0.0;
        qx::scf::esumcl(r.b, delta.data(), zero.data(), vxc.data(), unused, tr, r.uhf);
        EXPECT_TRUE(std::isfinite(e0));
        EXPECT_NEAR(tr, num, 1e-6 * std::fabs(num));
    }
}

} // namespace

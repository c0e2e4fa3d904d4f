// The embedding kinetic-energy driver on psi4's grid with psi4's HF density of water 6-31G*
// (tests/data/dft/psi4_compute_v.py): the Thomas-Fermi energy against C_F times an independent quadrature
// of rho^(5/3), the electron number, the potential matrices against differences of the energy, and the
// spin-polarised form against the closed-shell one.
#include "dftlib/kinetic.hpp"
#include "dftlib/kinetic_driver.hpp"
#include "pdummylib/blas_threads.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/omp_threads.hpp"
#include "xc_driver_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <sstream>
#include <unistd.h>

namespace {

using namespace qx;
using i64 = std::int64_t;

using xctest::water;

// Runs in a directory of its own (the driver appends its records to two files there), one thread.
class KineticDriver : public testing::Test {
  protected:
    std::filesystem::path dir, back;
    void SetUp() override {
        set_num_threads(1);
        blas_set_num_threads(1);
        back = std::filesystem::current_path();
        dir = std::filesystem::temp_directory_path() / ("qx_kindrv_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        std::filesystem::current_path(dir);
    }
    void TearDown() override {
        std::filesystem::current_path(back);
        std::filesystem::remove_all(dir);
    }
};

struct kin_setup {
    grid_shells shells;
    std::vector<double> p1, p2, fmat;
    kin_driver_args args;
    std::ostringstream out;
};

void prepare(kin_setup& s, i64 nspin, i64 potential = 1) {
    const auto& ref = water();
    s.shells = make_grid_shells(ref.basis.view, ref.basis.xyzat);
    fg1dstmax(s.shells.shldst, s.shells);
    std::vector<double> d = ref.d[0];
    for (auto& x : d)
        x *= 2.0;
    s.p1 = xctest::packed_doubled(d, ref.nbf);
    s.p2.assign(s.p1.size(), 0.0); // the spin density of a closed shell
    const i64 ntri = ref.nbf * (ref.nbf + 1) / 2;
    s.fmat.assign(std::size_t(ntri * nspin), 0.0);
    xc_driver_args& a = s.args.xc;
    a.shells = &s.shells;
    a.dens1 = s.p1.data();
    a.dens2 = nspin == 2 ? s.p2.data() : nullptr;
    a.fmat = s.fmat.data();
    a.grid = {ref.xyz.data(), ref.w.data(), i64(ref.nptcls.size()), ref.nptcls.data(), i64(ref.w.size())};
    a.nspin = nspin;
    a.potential = potential;
    a.dmax1 = xctest::absmax(s.p1);
    a.dmax2 = 1.0;
    a.dgrenze = a.qgrenze = a.fgrenze = 1e-30;
    a.out = &s.out;
    s.args.param = 0.5;
}

double energy_of(kin_setup& s, i64 ifun) {
    do_kin(s.args, ifun);
    return s.args.xc.exc;
}

TEST_F(KineticDriver, ThomasFermiAgainstAnIndependentQuadrature) {
    kin_setup s;
    prepare(s, 1);
    const double e = energy_of(s, kin_thomas_fermi);
    // rho at every grid point from all basis functions and the full density matrix
    const auto& ref = water();
    const double cf = 0.3 * std::pow(3 * std::numbers::pi * std::numbers::pi, 2.0 / 3.0);
    double sum = 0.0, nel = 0.0;
    batch_functions f;
    for (std::size_t p = 0; p < ref.w.size(); ++p) {
        funct_1(&ref.xyz[3 * p], 0.0, 1, s.shells, f);
        double rho = 0.0;
        for (i64 i = 0; i < f.nsig; ++i)
            for (i64 j = 0; j < f.nsig; ++j)
                rho += 2.0 * ref.d[0][std::size_t((f.ibf[i] - 1) * ref.nbf + f.ibf[j] - 1)] * f.fval[i] *
                       f.fval[j];
        sum += ref.w[p] * std::pow(std::max(rho, 0.0), 5.0 / 3.0);
        nel += ref.w[p] * rho;
    }
    EXPECT_NEAR(e, cf * sum, 1e-10 * cf * sum);
    EXPECT_NEAR(s.args.xc.elec_a, nel, 1e-9);
    EXPECT_NEAR(s.args.xc.elec_a, ref.results.at("slater").nel, 1e-9);
    // the protocol lines and the two records beside the caller's parameter
    EXPECT_EQ(s.out.str(), lstr("e-Zahl, rho:", s.args.xc.elec_a, 0.5) + lstr("Exc, rho   :", e, 0.5));
    EXPECT_EQ(xctest::read_all_text(kin_electrons_file), lstr(s.args.xc.elec_a, 0.5));
    EXPECT_EQ(xctest::read_all_text(kin_energy_file), lstr(e, 0.5));
}

// The operator matrix is the derivative of the energy by the total density matrix.
TEST_F(KineticDriver, PotentialIsTheDerivativeOfTheEnergy) {
    for (i64 ifun : {kin_thomas_fermi, kin_lc94, kin_revapbek}) {
        kin_setup m;
        prepare(m, 1);
        do_kin(m.args, ifun);
        for (const auto& [i, j] : {std::pair<i64, i64>{0, 0}, {3, 1}, {18, 18}}) {
            const std::size_t k = std::size_t(i * (i + 1) / 2 + j);
            const double h = 1e-5, f = i == j ? 1.0 : 2.0; // the packed element carries D(i, j) + D(j, i)
            kin_setup up, dn;
            prepare(up, 1, 0);
            prepare(dn, 1, 0);
            up.p1[k] += f * h;
            dn.p1[k] -= f * h;
            const double fd = (energy_of(up, ifun) - energy_of(dn, ifun)) / (2 * h * f);
            EXPECT_NEAR(m.fmat[k], fd, 1e-6 * std::abs(fd) + 3e-8) << ifun << " " << i << " " << j;
        }
    }
}

TEST_F(KineticDriver, SpinPolarisedFormOfAClosedShell) {
    for (i64 ifun : {kin_thomas_fermi, kin_lc94, kin_revapbek}) {
        kin_setup c, o;
        prepare(c, 1);
        prepare(o, 2);
        const double ec = energy_of(c, ifun), eo = energy_of(o, ifun);
        EXPECT_NEAR(eo, ec, 1e-12 * ec) << ifun;
        EXPECT_NEAR(o.args.xc.elec_a, c.args.xc.elec_a, 1e-12);
        const std::size_t ntri = c.fmat.size();
        for (std::size_t k = 0; k < ntri; ++k) {
            EXPECT_NEAR(o.fmat[k], c.fmat[k], 1e-12) << ifun;
            EXPECT_NEAR(o.fmat[ntri + k], c.fmat[k], 1e-12) << ifun;
        }
    }
    // no kinetic functional: nothing happens
    kin_setup n;
    prepare(n, 1);
    n.args.xc.exc = 7.0;
    do_kin(n.args, kin_none);
    EXPECT_EQ(n.args.xc.exc, 7.0);
    EXPECT_EQ(n.out.str(), "");
}

// At print level 2 one line per atom gives the electrons the atom's points integrate; two incremental steps
// (the reference density, then the change to a perturbed one) add up to the matrix of the perturbed density
// and give its energy.
TEST_F(KineticDriver, PerAtomLinesAndIncrementalSteps) {
    for (i64 ifun : {kin_thomas_fermi, kin_revapbek}) {
        SCOPED_TRACE(ifun);
        kin_setup lines;
        prepare(lines, 1);
        lines.args.xc.print = 2;
        do_kin(lines.args, ifun);
        std::istringstream text(lines.out.str());
        double sum = 0.0;
        i64 atoms = 0;
        for (std::string l; std::getline(text, l);) {
            if (l.rfind(" number of electrons: ", 0) != 0) continue;
            ASSERT_EQ(l.size(), 22u + 17u + 9u + 4u) << l;
            EXPECT_EQ(l.substr(39, 9), " of atom ");
            EXPECT_EQ(std::stoi(l.substr(48)), ++atoms);
            sum += std::stod(l.substr(22, 17));
        }
        EXPECT_EQ(atoms, i64(water().nptcls.size()));
        EXPECT_NEAR(sum, lines.args.xc.elec_a, 1e-9);

        kin_setup direct;
        prepare(direct, 1);
        std::vector<double> d = direct.p1;
        for (std::size_t k = 0; k < d.size(); ++k)
            d[k] *= 1.0 + 0.01 * std::sin(double(k));
        direct.args.xc.dens1 = d.data();
        direct.args.xc.dmax1 = xctest::absmax(d);
        do_kin(direct.args, ifun);

        const xctest::history_units files("kin_incr", {145, 146});
        kin_setup inc;
        prepare(inc, 1);
        const double weights[2] = {1.0, 1.0};
        xc_driver_args& a = inc.args.xc;
        a.incremental = true;
        a.unit_dens = 145;
        a.unit_oper = 146;
        a.weights = weights;
        a.icount = 1;
        do_kin(inc.args, ifun);
        std::vector<double> change = d;
        for (std::size_t k = 0; k < change.size(); ++k)
            change[k] -= inc.p1[k];
        a.dens1 = change.data();
        a.dmax1 = std::max(xctest::absmax(change), 1e-3);
        a.icount = 2;
        do_kin(inc.args, ifun);
        EXPECT_NEAR(a.exc, direct.args.xc.exc, 1e-10);
        for (std::size_t k = 0; k < inc.fmat.size(); ++k)
            EXPECT_NEAR(inc.fmat[k], direct.fmat[k], 1e-10);
    }
}

} // namespace

// Embedding inside the SCF iteration, run through scf_harness on water (def2-SVP, C1, core-Hamiltonian
// start): one distant polarizable site, and the frozen-density matrix files written by one run and read
// by the next. The field at the site and the Coulomb and exchange energies come from psi4 1.3.2
// (tests/data/embedscf/psi4_values.txt, made by psi4_field.py there; HF/def2-SVP, pk, convergence 1e-10).
#include <gtest/gtest.h>

#include "run_support.hpp"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using program_test::read_all;

const fs::path data = fs::path(QX_SOURCE_DIR) / "tests" / "data";

std::map<std::string, double> psi4_values() {
    return program_test::read_values(data / "embedscf" / "psi4_values.txt");
}

class EmbeddedScf : public testing::Test {
  protected:
    std::vector<fs::path> dirs;

    void TearDown() override {
        std::error_code ec;
        for (const auto& d : dirs)
            fs::remove_all(d, ec);
    }
    // A calculation directory, C1, with the extra control-file groups: closed-shell water, or with oh the
    // OH radical unrestricted.
    fs::path make(const std::string& extra, bool oh = false) {
        std::random_device rd;
        const fs::path dir =
            fs::temp_directory_path() / ("qx_embedscf_" + std::to_string(rd()) + std::to_string(rd()));
        dirs.push_back(dir);
        fs::create_directories(dir);
        fs::copy_file(data / "scf" / "basis", dir / "basis");
        std::ofstream(dir / "coord")
            << (oh ? "$coord\n 0.0 0.0 0.0 o\n 0.0 0.0 1.8324 h\n$end\n"
                   : "$coord\n 0.0 0.0 -0.124 o\n 0.0 -1.430 0.984 h\n 0.0 1.430 0.984 h\n$end\n");
        std::ofstream(dir / "control")
            << "$title\nembedding\n$coord file=coord\n$atoms\no  1    basis=o def2-SVP\n"
            << (oh ? "h  2    basis=h def2-SVP\n" : "h  2,3    basis=h def2-SVP\n")
            << "$basis file=basis\n$symmetry c1\n"
            << (oh ? "$uhf\n$uhfmo_alpha none\n$uhfmo_beta none\n$alpha shells\n a  1-5  ( 1 )\n"
                     "$beta shells\n a  1-4  ( 1 )\n"
                   : "$scfmo none\n$closed shells\n a  1-5  ( 2 )\n")
            << "$scfconv 10\n$denconv 1e-8\n"
            << extra << "$end\n";
        return dir;
    }
    static std::string run(const fs::path& dir) {
        EXPECT_EQ(program_test::run_in(dir, QX_SCF_HARNESS, {}), 0) << read_all(dir / "err");
        return read_all(dir / "out");
    }
    // The number after the last occurrence of label.
    static double value_after(const std::string& out, const std::string& label) {
        const auto at = out.rfind(label);
        EXPECT_NE(at, std::string::npos) << label;
        return at == std::string::npos ? NAN : std::stod(out.substr(at + label.size()));
    }
    static double energy(const std::string& out) { return value_after(out, "|  total energy      ="); }
    // The two numbers after the last occurrence of label.
    static std::pair<double, double> range_after(const std::string& out, const std::string& label) {
        const auto at = out.rfind(label);
        EXPECT_NE(at, std::string::npos) << label;
        if (at == std::string::npos) return {NAN, NAN};
        std::istringstream w(out.substr(at + label.size()));
        double lo = NAN, hi = NAN;
        w >> lo >> hi;
        return {lo, hi};
    }
};

// A site of polarizability alpha 30 bohr above the molecule on its dipole axis: to first order in alpha
// the energy falls by -1/2 alpha F^2 with F the unperturbed field there (the back-polarisation of water is
// of order alpha^2 / R^9); alpha = 0 leaves the plain SCF energy.
TEST_F(EmbeddedScf, DistantPolarizableSiteLowersTheEnergyByItsClassicalPolarisation) {
    const auto ref = psi4_values();
    const double alpha = 100.0, f = ref.at("field_z_30");
    const std::string plain = run(make(""));
    const std::string none = run(make("$point_charges pe\n 0.0 0.0 30.0 0.0 0.0\n"));
    const std::string site = run(make("$point_charges pe\n 0.0 0.0 30.0 0.0 100.0\n"));
    EXPECT_NEAR(energy(plain), ref.at("h2o_energy"), 1e-8);
    EXPECT_NEAR(energy(none), energy(plain), 1e-10);
    const double expected = -0.5 * alpha * f * f;
    // the stored field has six digits
    EXPECT_NEAR(energy(site) - energy(plain), expected, 2e-5 * std::abs(expected));
    EXPECT_NEAR(value_after(site, "Epol ="), expected, 2e-5 * std::abs(expected));
    EXPECT_NE(site.find("convergence criteria satisfied"), std::string::npos);
}

// The write mode splits the KXC and ZJ matrices into the blocks of the two subsystems, and reports the
// Coulomb and exchange energies it separates (psi4's J and K energies). With the whole molecule as the
// second subsystem only the second files are written; a read run takes both back, and the ranges it
// reports equal those written.
TEST_F(EmbeddedScf, FrozenDensityFilesWrittenByOneRunAreReadByTheNext) {
    const fs::path w = make("$fde write 2\n");
    const std::string split = run(w);
    // atom 1 (O, 14 functions) and atoms 2-3 (H, 5 each): the two subsystem blocks
    for (const char* stem : {"fde_KXC", "fde_ZJ"}) {
        std::istringstream one(read_all(w / (std::string(stem) + ".1.mat")));
        std::istringstream two(read_all(w / (std::string(stem) + ".2.mat")));
        long m1 = 0, b1 = 0, m2 = 0, b2 = 0;
        one >> m1 >> b1;
        two >> m2 >> b2;
        EXPECT_EQ(m1, 105) << stem;
        EXPECT_EQ(m2, 55) << stem;
        EXPECT_EQ(b1, 1) << stem;
    }

    // the Coulomb and exchange energies of the converged pass, the exchange kept apart for the files
    const auto at = split.rfind("Coulomb and hyb. exchange energy:");
    ASSERT_NE(at, std::string::npos);
    std::istringstream parts(split.substr(at + 33));
    double coulomb = NAN, exchange = NAN;
    parts >> coulomb >> exchange;
    const auto ref = psi4_values();
    // the parts are first order in the density error ($denconv 1e-8), the total second order
    EXPECT_NEAR(coulomb, ref.at("coulomb_energy"), 1e-7);
    EXPECT_NEAR(exchange, ref.at("exchange_energy"), 1e-7);
    EXPECT_NEAR(energy(split), ref.at("h2o_energy"), 1e-8);

    const fs::path whole = make("$fde write 1\n");
    const std::string written = run(whole);
    EXPECT_FALSE(fs::exists(whole / "fde_KXC.1.mat"));
    // a Hartree-Fock write run has no kinetic component to give and says so
    EXPECT_NE(written.find(" WARNING! FDE cannot be done with Hartree-Fock !\n ... running without Kinetic"),
              std::string::npos);
    const fs::path r = make("$fde read\n$fde-input kxc file=fde_KXC.2.mat zj file=fde_ZJ.2.mat\n");
    for (const char* f : {"fde_KXC.2.mat", "fde_ZJ.2.mat"})
        fs::copy_file(whole / f, r / f);
    const std::string read = run(r);
    const auto kxc_w = range_after(written, "fde: writing file fde_KXC.2.mat ,  range :");
    const auto kxc_r = range_after(read, " fde: KXC range     :");
    const auto zj_w = range_after(written, "fde: writing file fde_ZJ.2.mat ,  range :");
    const auto zj_r = range_after(read, " fde: JZrange :");
    EXPECT_EQ(kxc_w, kxc_r);
    EXPECT_EQ(zj_w, zj_r);
    // the exchange matrix of a closed shell is negative on its diagonal: its smallest element is below 0
    EXPECT_LT(kxc_w.first, 0.0);
    // the read matrices change the SCF
    EXPECT_GT(std::abs(energy(read) - energy(written)), 1.0);
}

// Frozen-density embedding with a meta-GGA functional stops the run before its SCF; with a hybrid the run
// goes on with one linear combination of difference densities, whatever $scfdenapproxl asks, and the write
// mode leaves its energy that of the run without embedding.
TEST_F(EmbeddedScf, FrozenDensityWithMetaGgaStopsAndWithAHybridFixesTheDifferenceDensities) {
    const std::string b3 = "$dft\n   functional b3-lyp\n   gridsize m3\n";
    auto hybrid = std::async(std::launch::async, run, make(b3 + "$scfdenapproxl 12\n$fde write 1\n"));
    auto plain = std::async(std::launch::async, run, make(b3));
    const fs::path dir = make("$dft\n   functional tpss\n$fde write 1\n");
    EXPECT_NE(program_test::run_in(dir, QX_SCF_HARNESS, {}), 0);
    EXPECT_NE(read_all(dir / "out").find(" FDE with meta-GGA not yet tested\n"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "fde_KXC.2.mat"));
    const std::string h = hybrid.get(), p = plain.get();
    EXPECT_NE(h.find(" FDE with hybrid-DFT fix $scfdenapproxl 1\n"), std::string::npos);
    EXPECT_EQ(p.find("FDE with hybrid"), std::string::npos);
    EXPECT_NEAR(energy(h), energy(p), 1e-8);
}

// Block `block` (0-based) of a frozen-density matrix file as a full square (row-major), n its order.
std::vector<double> matrix_file_square(const fs::path& file, int block, long& n) {
    std::istringstream in(read_all(file));
    long m = 0, blocks = 0;
    in >> m >> blocks;
    n = 0;
    while (n * (n + 1) / 2 < m)
        ++n;
    std::vector<double> sq(static_cast<std::size_t>(n * n), NAN);
    double x = NAN;
    for (long skip = 0; skip < block * m; ++skip)
        in >> x;
    for (long i = 0; i < n; ++i)
        for (long j = 0; j <= i; ++j) {
            in >> x;
            sq[static_cast<std::size_t>(i * n + j)] = sq[static_cast<std::size_t>(j * n + i)] = x;
        }
    return sq;
}

// With a kinetic-energy functional ($kin, Thomas-Fermi here) a Kohn-Sham write run evaluates it on its
// grid: the converged pass reports the Thomas-Fermi energy of its density, and the KXC pair gains the
// functional's potential matrix (one per spin), while the run's own energy stays that of the plain run
// (the potential is for the subsystem that reads the files). psi4 1.3.2 summed both on its own grid of the
// same size (tests/data/embedscf/psi4_thomas_fermi.py): the energy, and the trace and Frobenius norm of
// each potential matrix (independent of the order and signs of the functions within a shell).
TEST_F(EmbeddedScf, KohnShamWriteRunAddsTheThomasFermiPotentialToTheKxcFiles) {
    const auto ref = program_test::read_values(data / "embedscf" / "psi4_thomas_fermi.txt");
    const std::string ks = "$dft\n   functional pbe\n   reference\n$fde write 1\n";
    struct ks_case {
        const char* name;
        bool oh;
        std::vector<const char*> spins;
        long n;
    };
    const ks_case cases[] = {{"water", false, {"closed"}, 24}, {"oh", true, {"alpha", "beta"}, 19}};
    // the four runs are independent: start them all, then compare
    std::vector<fs::path> plain_dirs, kin_dirs;
    std::vector<std::future<std::string>> plain_runs, kin_runs;
    for (const auto& c : cases) {
        plain_dirs.push_back(make(ks, c.oh));
        kin_dirs.push_back(make(ks + "$kin 1\n fun=t-f\n", c.oh));
        plain_runs.push_back(std::async(std::launch::async, run, plain_dirs.back()));
        kin_runs.push_back(std::async(std::launch::async, run, kin_dirs.back()));
    }
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        const auto& c = cases[k];
        SCOPED_TRACE(c.name);
        const fs::path &plain_dir = plain_dirs[k], &kin_dir = kin_dirs[k];
        const std::string plain = plain_runs[k].get(), kin = kin_runs[k].get();
        const std::string key = std::string(c.name) + "_";
        EXPECT_NEAR(energy(plain), ref.at(key + "pbe_energy"), 1e-8);
        EXPECT_NEAR(energy(kin), energy(plain), 1e-9);
        EXPECT_NEAR(value_after(kin, "FDE kinetic energy ="), ref.at(key + "tf_energy"), 1e-7);
        EXPECT_EQ(plain.find("FDE kinetic energy ="), std::string::npos);
        for (std::size_t s = 0; s < c.spins.size(); ++s) {
            SCOPED_TRACE(c.spins[s]);
            long n = 0, n0 = 0;
            const auto with = matrix_file_square(kin_dir / "fde_KXC.2.mat", int(s), n);
            const auto without = matrix_file_square(plain_dir / "fde_KXC.2.mat", int(s), n0);
            ASSERT_EQ(n, c.n);
            ASSERT_EQ(n0, n);
            double trace = 0.0, norm2 = 0.0;
            for (long i = 0; i < n; ++i)
                for (long j = 0; j < n; ++j) {
                    const double v = with[static_cast<std::size_t>(i * n + j)] -
                                     without[static_cast<std::size_t>(i * n + j)];
                    if (i == j) trace += v;
                    norm2 += v * v;
                }
            // the unrestricted grid sums of psi4 agree to about 1e-8 relative
            EXPECT_NEAR(trace, ref.at(key + "tf_trace_" + c.spins[s]), 2e-6);
            EXPECT_NEAR(std::sqrt(norm2), ref.at(key + "tf_norm_" + c.spins[s]), 2e-6);
        }
    }
}

// Water in C2v: the calculation directory of make() with the symmetry and occupations of the point group.
void to_c2v(const fs::path& dir) {
    std::string c = read_all(dir / "control");
    c.replace(c.find("$symmetry c1\n"), 13, "$symmetry c2v\n");
    c.replace(c.find("$closed shells\n a  1-5  ( 2 )"), 30,
              "$closed shells\n a1  1-3  ( 2 )\n b1  1  ( 2 )\n b2  1  ( 2 )");
    std::ofstream(dir / "control") << c;
}

// Under symmetry the induced dipoles have no symmetry-adapted form here: polarizable embedding stops the
// run, naming the cause.
TEST_F(EmbeddedScf, PolarizableEmbeddingUnderSymmetryStops) {
    fs::path dir = make("$point_charges pe\n 0.0 0.0 30.0 0.0 100.0\n");
    to_c2v(dir);
    EXPECT_EQ(program_test::run_in(dir, QX_SCF_HARNESS, {}), 1);
    EXPECT_NE(read_all(dir / "out").find(" ntrans >1; symetry not supported for induced dipoles\n"),
              std::string::npos)
        << read_all(dir / "out").substr(0, 3000);
}

// Frozen-density embedding in C2v: the matrix files hold the matrices over the basis functions whatever the
// run's symmetry. A C2v write run writes the files of a C1 write run, and the files of one run, read by a
// C1 and by a C2v run, give the same energy.
TEST_F(EmbeddedScf, FrozenDensityUnderSymmetryEqualsTheRunWithout) {
    const fs::path w1 = make("$fde write 1\n"), w2 = make("$fde write 1\n");
    to_c2v(w2);
    const std::string out1 = run(w1), out2 = run(w2);
    EXPECT_NEAR(energy(out2), energy(out1), 1e-9);
    for (const char* f : {"fde_KXC.2.mat", "fde_ZJ.2.mat"}) {
        SCOPED_TRACE(f);
        long n1 = 0, n2 = 0;
        const std::vector<double> m1 = matrix_file_square(w1 / f, 0, n1),
                                  m2 = matrix_file_square(w2 / f, 0, n2);
        ASSERT_EQ(n1, 24);
        ASSERT_EQ(n2, n1);
        double largest = 0.0;
        for (std::size_t k = 0; k < m1.size(); ++k) {
            // the matrices are first order in the density error ($denconv 1e-8), the energies second
            EXPECT_NEAR(m2[k], m1[k], 1e-6) << k;
            largest = std::max(largest, std::abs(m1[k]));
        }
        EXPECT_GT(largest, 0.1);
    }
    std::vector<double> energies;
    for (bool c2v : {false, true}) {
        const fs::path r = make("$fde read\n$fde-input kxc file=fde_KXC.2.mat zj file=fde_ZJ.2.mat\n");
        if (c2v) to_c2v(r);
        // converged far enough that the two energies show the storage alone
        std::string c = read_all(r / "control");
        c.replace(c.find("$scfconv 10\n$denconv 1e-8"), 25, "$scfconv 12\n$denconv 1e-10");
        std::ofstream(r / "control") << c;
        for (const char* f : {"fde_KXC.2.mat", "fde_ZJ.2.mat"})
            fs::copy_file(w1 / f, r / f);
        const std::string read = run(r);
        EXPECT_NE(read.find("convergence criteria satisfied"), std::string::npos) << read.substr(0, 3000);
        energies.push_back(energy(read));
    }
    EXPECT_NEAR(energies[1], energies[0], 1e-9);
    // the read matrices change the SCF
    EXPECT_GT(std::abs(energies[0] - energy(out1)), 1.0);
}

} // namespace

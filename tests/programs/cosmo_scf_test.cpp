// COSMO in the real SCF iteration (scf_harness): Li+ in a sphere against the Born energy of the
// conductor-like model, water with epsilon = 1 against its gas-phase energy (psi4 1.3.2, the SCF tests'
// tests/data/scf/psi4_values.txt) and in water, in C2v and C1.

#include <gtest/gtest.h>

#include "run_support.hpp"

#include "calculation/calculation.hpp"
#include "cosmolib/calcphi.hpp"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using program_test::read_all;
using i64 = std::int64_t;

const fs::path data = fs::path(QX_SOURCE_DIR) / "tests" / "data" / "cosmo";

const char* water_coord = "$coord\n 0.0 0.0 -0.124 o\n 0.0 -1.430 0.984 h\n 0.0 1.430 0.984 h\n$end\n";
const char* water_atoms = "o  1    basis=o def2-SVP\nh  2,3    basis=h def2-SVP\n";
const char* water_c2v = "$symmetry c2v\n$scfmo none\n$closed shells\n a1  1-3  ( 2 )\n b1  1  ( 2 )\n b2  1  ( 2 )\n";
const char* water_c1 = "$symmetry c1\n$scfmo none\n$closed shells\n a  1-5  ( 2 )\n";
const char* water_radii = "$cosmo_atoms\no 1 \\\n   radius=  1.72\nh 2,3 \\\n   radius=  1.30\n";
const char* li_coord = "$coord\n 0.0 0.0 0.0 li\n$end\n";
const char* li_atoms = "li 1    basis=li def2-SVP\n";
const char* li_groups = "$symmetry c1\n$scfmo none\n$closed shells\n a  1  ( 2 )\n";
// one sphere of 2.0 Angstrom (segments at R = 3.779452 bohr)
const char* li_cavity = "$cosmo_atoms\nli 1 \\\n   radius=  2.0\n";

class CosmoScf : public testing::Test {
  protected:
    fs::path dir;
    std::string out, final_control;
    int status = -1;
    bool keep_dir = false;    // leave the last run's directory for the test to read
    bool origin_kept = false; // the standard cavity saved for the outlying-charge correction is still there
    void TearDown() override {
        std::error_code ec;
        if (!dir.empty()) fs::remove_all(dir, ec);
    }
    // The converged energy of one run; the run's directory is removed afterwards.
    double energy(const std::string& coord, const std::string& atoms, const std::string& groups,
                  const std::string& extra = "") {
        return run_control(coord, "$title\ncosmo scf\n$coord file=coord\n$atoms\n" + atoms + "$basis file=basis\n" +
                                      groups + "$scfconv 10\n$denconv 1e-8\n" + extra + "$end\n");
    }
    double run_control(const std::string& coord, const std::string& control) {
        std::random_device rd;
        dir = fs::temp_directory_path() / ("qx_cosmoscf_" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(dir);
        fs::copy_file(data / "basis", dir / "basis");
        std::ofstream(dir / "coord") << coord;
        std::ofstream(dir / "control") << control;
        status = program_test::run_in(dir, QX_SCF_HARNESS, {});
        out = read_all(dir / "out");
        final_control = read_all(dir / "control");
        const std::string label = "|  total energy      =";
        const auto at = out.rfind(label);
        origin_kept = fs::exists(dir / "cosmo_transfer_orig.tmp");
        // the scratch files of the density-based cavities live for one construction
        EXPECT_FALSE(fs::exists(dir / "basis_points_itr.tmp"));
        EXPECT_FALSE(fs::exists(dir / "cube_vertices_for_derivative.tmp"));
        if (!keep_dir) {
            std::error_code ec;
            fs::remove_all(dir, ec);
            dir.clear();
        }
        if (status != 0 || at == std::string::npos) {
            ADD_FAILURE() << "run failed (" << status << ")\n" << out;
            return NAN;
        }
        EXPECT_NE(out.find(" convergence criteria satisfied after "), std::string::npos);
        return std::stod(out.substr(at + label.size()));
    }
};

// An external point charge q at distance D outside the sphere of radius R around the ion (net charge Q):
// with point_charges the segments also screen it, which adds -Q q / D (the mean of its potential over the
// sphere times the ion's screening charge, twice over half) and its own image energy -q^2 R / (2 (D^2 - R^2)).
TEST_F(CosmoScf, ExternalChargesReachTheSegmentsWithPointCharges) {
    const std::string groups = std::string(li_groups) + "$point_charges\n 0.0 0.0 20.0 0.5\n";
    const double off = energy(li_coord, li_atoms, groups, std::string("$cosmo\n  rsolv=0.0\n") + li_cavity);
    const double on =
        energy(li_coord, li_atoms, groups, std::string("$cosmo\n  rsolv=0.0\n  point_charges\n") + li_cavity);
    const double R = 3.779452, D = 20.0, q = 0.5;
    const double expected = -q / D - q * q * R / (2.0 * (D * D - R * R));
    EXPECT_NEAR(on - off, expected, 0.01 * std::fabs(expected));
}

TEST_F(CosmoScf, LithiumIonGetsTheBornEnergy) {
    const double gas = energy(li_coord, li_atoms, li_groups);
    struct born_case {
        const char* cosmo;
        double born;
    };
    const born_case cases[] = {{"$cosmo\n  rsolv=0.0\n", -0.132294}, {"$cosmo\n  epsilon=78.39\n  rsolv=0.0\n", -0.129779}};
    for (const auto& c : cases) {
        const double e = energy(li_coord, li_atoms, li_groups, std::string(c.cosmo) + li_cavity);
        EXPECT_NEAR(e - gas, c.born, 0.01 * std::fabs(c.born)) << c.cosmo;
        EXPECT_NE(out.find("COSMO"), std::string::npos);
    }
}

TEST_F(CosmoScf, WaterInVacuumAndInWater) {
    const double psi4_gas = -75.96100927535;
    // epsilon = 1 scales the screening away (fepsi 0): the gas-phase energy
    EXPECT_NEAR(energy(water_coord, water_atoms, water_c2v, std::string("$cosmo\n  epsilon=1.0\n") + water_radii),
                psi4_gas, 1e-8);
    // without the random displacement of the atoms the C1 cavity is the C2v one
    const std::string solvent = std::string("$cosmo\n  epsilon=78.39\n  ampran=0.0\n") + water_radii;
    const double c2v = energy(water_coord, water_atoms, water_c2v, solvent);
    EXPECT_NE(out.find("COSMO: using sym. in pot. calc."), std::string::npos);
    // the dielectric energy of every pass under its iteration line
    EXPECT_NE(out.find("\n                          Ediel =    -0.0"), std::string::npos) << out;
    // the end of the run: the convergence report and the energy box first, then the orbitals, and the
    // result block of the charges last
    const auto report = out.find(" convergence criteria satisfied after "),
               box = out.find("|  total energy      =");
    const auto orbitals = out.rfind("\n    irrep "), results = out.find("COSMO RESULTS\n");
    ASSERT_NE(results, std::string::npos) << out;
    ASSERT_NE(orbitals, std::string::npos) << out;
    EXPECT_LT(report, box);
    EXPECT_LT(box, orbitals);
    EXPECT_LT(orbitals, results);
    const double c1 = energy(water_coord, water_atoms, water_c1, solvent);
    EXPECT_LT(c2v, psi4_gas - 1e-3);
    // the C1 cavity orients the hydrogens' sphere grids independently, the C2v one as images of each
    // other: the two discretisations differ by about 1e-6 hartree (the symmetry shortcut itself is exact,
    // see the cosmolib tests)
    EXPECT_NEAR(c1, c2v, 1e-5);
    // the unrestricted iteration of the same closed shell: the charges of the total density, the operator
    // in both spins' Fock matrices
    const char* water_uhf = "$symmetry c1\n$uhf\n$uhfmo_alpha none\n$uhfmo_beta none\n$alpha shells\n a  1-5  ( 1 )\n"
                            "$beta shells\n a  1-5  ( 1 )\n";
    EXPECT_NEAR(energy(water_coord, water_atoms, water_uhf, solvent), c1, 1e-8);
    // a restricted open shell (OH) converges below its gas-phase energy (psi4 1.3.2, the SCF tests' value)
    const char* oh_coord = "$coord\n 0.0 0.0 0.0 o\n 0.0 0.0 1.8324 h\n$end\n";
    const char* oh_rohf = "$symmetry c2v\n$scfmo none\n$closed shells\n a1  1-3  ( 2 )\n b1  1  ( 2 )\n"
                          "$open shells type=1\n b2  1  ( 1 )\n$roothaan 1\n a = 1 b = 2\n";
    const std::string oh_solvent =
        "$cosmo\n  epsilon=78.39\n$cosmo_atoms\no 1 \\\n   radius=  1.72\nh 2 \\\n   radius=  1.30\n";
    EXPECT_LT(energy(oh_coord, "o  1    basis=o def2-SVP\nh  2    basis=h def2-SVP\n", oh_rohf, oh_solvent),
              -75.321198158103 - 1e-3);
}

// What the cavity follows. Turned and shifted in space, the molecule keeps its cavity: each atom's grids
// are oriented by its neighbours, so with the tie-breaking displacement of the atoms (ampran, fixed in the
// laboratory frame) switched off the energy is the same to 1e-9. The atoms' order and the point group are
// part of the construction: the displacement's phase goes with the atom's number, the seam segments of a
// pair are laid from its lower-numbered atom, and in a point group the grids of equivalent atoms are
// images of their reference atom's, not oriented by their own neighbours. Between water's orders and
// groups the energies part by up to 3e-6 hartree (default settings: OHH in C2v and C1 -75.97317126638 and
// -75.97316988045, HOH in C2v and C1 -75.97317280583 and -75.97317139549).
TEST_F(CosmoScf, CavityFollowsTheMoleculeInSpaceAndItsNumbering) {
    const std::string radii_hoh = "$cosmo_atoms\no 2 \\\n   radius=  1.72\nh 1,3 \\\n   radius=  1.30\n";
    const std::string hoh_coord =
        "$coord\n 0.0 -1.430 0.984 h\n 0.0 0.0 -0.124 o\n 0.0 1.430 0.984 h\n$end\n";
    const std::string hoh_atoms = "o  2    basis=o def2-SVP\nh  1,3    basis=h def2-SVP\n";
    // turned by 37 degrees about x and 23 about z, then shifted by (0.7, -0.3, 1.1)
    const std::string turned = "$coord\n 0.67084166497089 -0.23130726743819 1.00096919675414 o\n"
                               " 1.37761950567990 -1.89637151558432 1.02526185877911 h\n"
                               " 0.48515148897568 0.20615137299036 2.74645282499397 h\n$end\n";
    const std::string fixed = "$cosmo\n  epsilon=78.39\n  ampran=0.0\n",
                      displaced = "$cosmo\n  epsilon=78.39\n";
    const double reference = energy(water_coord, water_atoms, water_c1, fixed + water_radii);
    struct variant {
        const char* what;
        std::string coord, atoms, groups, cosmo;
        double within;
    };
    const variant variants[] = {
        {"turned and shifted", turned, water_atoms, water_c1, fixed + water_radii, 1e-9},
        {"C2v", water_coord, water_atoms, water_c2v, fixed + water_radii, 1e-5},
        {"HOH in C2v", hoh_coord, hoh_atoms, water_c2v, fixed + radii_hoh, 1e-5},
        {"HOH in C1", hoh_coord, hoh_atoms, water_c1, fixed + radii_hoh, 1e-5},
        {"displaced", water_coord, water_atoms, water_c1, displaced + water_radii, 1e-5},
        {"displaced, HOH in C2v", hoh_coord, hoh_atoms, water_c2v, displaced + radii_hoh, 1e-5},
    };
    for (const auto& v : variants)
        EXPECT_NEAR(energy(v.coord, v.atoms, v.groups, v.cosmo), reference, v.within) << v.what;
}

// The isorad cavity (built before the SCF from the radii) and the isodensity cavity (built in the first
// iteration from that iteration's density) in C1, where they are allowed.
// A run with finite electric fields leaves the outlying-charge correction out of every field's SCF and
// says so before each.
TEST_F(CosmoScf, FieldRunsSkipTheOutlyingChargeCorrection) {
    const std::string solvent = std::string("$cosmo\n  epsilon=78.39\n  ampran=0.0\n") + water_radii +
                                "$fldopt\n  geofield on\n$electrostatic field\n  0.0 0.0 0.001\n";
    energy(water_coord, water_atoms, water_c2v, solvent);
    std::size_t notes = 0, skips = 0;
    for (std::size_t at = out.find(" COSMO: no outlying charge correction for field calc."); at != std::string::npos;
         at = out.find(" COSMO: no outlying charge correction for field calc.", at + 1))
        ++notes;
    for (std::size_t at = out.find("COSMO INFO: skip outlying charge correction"); at != std::string::npos;
         at = out.find("COSMO INFO: skip outlying charge correction", at + 1))
        ++skips;
    EXPECT_GE(notes, 1u) << out;
    EXPECT_EQ(skips, notes) << out;
}

TEST_F(CosmoScf, WaterInDensityBasedCavities) {
    const double psi4_gas = -75.96100927535;
    const std::string solvent = std::string("$cosmo\n  epsilon=78.39\n") + water_radii;
    const double isorad = energy(water_coord, water_atoms, water_c1, solvent + "$cosmo_isorad\n");
    EXPECT_NE(out.find("       ... OK contiguous isorad cavity found"), std::string::npos) << out;
    // the standard cavity saved at the set-up has been read by the outlying-charge step and removed
    EXPECT_FALSE(origin_kept);
    const double standard = energy(water_coord, water_atoms, water_c1, solvent);
    // the isodensity cavity follows the first iteration's density: start from converged orbitals (a
    // core-Hamiltonian start would give it the cavity of the guess)
    std::string control = final_control;
    control.insert(control.rfind("$end"), "$cosmo_isodens\n all_dens=0.0015\n");
    const double isodens = run_control(water_coord, control);
    EXPECT_LT(isorad, psi4_gas - 1e-3);
    EXPECT_LT(isodens, psi4_gas - 1e-3);
    // both within a few kcal/mol of the standard cavity's solvation
    EXPECT_NEAR(isorad, standard, 5e-3);
    EXPECT_NEAR(isodens, standard, 5e-3);
}

// The potential the COSMO step sees, from the converged gas-phase orbitals of a spherical basis (d
// functions carried to the Cartesian ones through the SAO map), against psi4 1.3.2's GRID_ESP of its
// own density (tests/data/cosmo/psi4_water_esp.py and .txt).
TEST_F(CosmoScf, SegmentPotentialOfASphericalBasisEqualsPsi4) {
    keep_dir = true;
    const double e = energy(water_coord, water_atoms, water_c1);
    ASSERT_NEAR(e, -75.96100927535, 1e-8);
    const qx::calculation c = qx::load_calculation(dir.string());
    ASSERT_TRUE(c.spherical);
    const i64 n = c.ncart();
    const auto d = qx::density_in_ao(c, c.alpha, c.occ.alpha, true);
    std::vector<double> packed;
    std::vector<i64> rowoff;
    for (i64 i = 0; i < n; ++i) {
        rowoff.push_back(i * (i + 1) / 2);
        for (i64 j = 0; j <= i; ++j) packed.push_back(2.0 * (i == j ? 1.0 : 2.0) * d[std::size_t(i + n * j)]);
    }
    std::vector<double> pts, ref, nuclei;
    std::istringstream in(read_all(data / "psi4_water_esp.txt"));
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream w(line);
        double x, y, z, v;
        if (w >> x >> y >> z >> v) {
            pts.insert(pts.end(), {x, y, z});
            ref.push_back(v);
        }
    }
    ASSERT_EQ(ref.size(), 24u);
    for (i64 a = 1; a <= c.mol.natoms; ++a) nuclei.insert(nuclei.end(), {c.mol.x(1, a), c.mol.x(2, a), c.mol.x(3, a), c.mol.charge[std::size_t(a - 1)]});
    std::vector<double> phi(ref.size());
    qx::cosmo::calcphi_wrap_input w;
    w.el.density = packed.data();
    w.el.phi = phi.data();
    w.el.points = pts.data();
    w.el.npts = i64(ref.size());
    w.el.s = 30.0;
    w.el.rowoff = rowoff.data();
    w.el.basis = &c.view;
    w.nuclei = &nuclei;
    qx::cosmo::calcphi_wrap(w);
    // psi4 prints ten decimals; the two converged densities agree to about 1e-8
    for (std::size_t k = 0; k < ref.size(); ++k) EXPECT_NEAR(phi[k], ref[k], 2e-8) << k;
}

} // namespace

// The COSMO work after the SCF by direct calls: the outlying-charge correction on small matrices with
// closed-form answers and on the Born ion, the spreading of the density-based correction, and the
// post-SCF step's data sets, versions, warnings and DCOSMO-RS energy as one table.
#include "cosmolib/coschol2.hpp"
#include "cosmolib/cosmo_post_scf.hpp"
#include "cosmolib/cosmo_results.hpp"
#include "cosmolib/cosmo_surfamat.hpp"
#include "utilib/file_utils.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/quit.hpp"
#include "utilib/text.hpp"

#include "scratch_dir.hpp"
#include "cosmo_fixtures.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace cm = qx::cosmo_module;
using i64 = std::int64_t;

void write_records(const std::string& file, const std::vector<std::vector<double>>& rows) {
    i64 u = qx::file_utils::open_seq(file, {.form = "unformatted", .status = "replace"});
    for (const auto& r : rows)
        qx::putvec(u, r, i64(r.size()));
    qx::file_utils::releaseunit(u);
}

// Point charges (x, y, z, q) as the whole solute.
qx::solute_potential point_charges(std::vector<double> charges) {
    return [charges](std::span<const double> p, i64 m, std::span<const i64>, bool, std::span<double> w) {
        for (i64 j = 0; j < m; ++j) {
            w[std::size_t(j)] = 0.0;
            for (std::size_t c = 0; c + 3 < charges.size(); c += 4) {
                const double dx = p[std::size_t(3 * j)] - charges[c], dy = p[std::size_t(3 * j + 1)] - charges[c + 1],
                             dz = p[std::size_t(3 * j + 2)] - charges[c + 2];
                w[std::size_t(j)] += charges[c + 3] / std::sqrt(dx * dx + dy * dy + dz * dz);
            }
        }
    };
}

class OutlyingCharge : public ScratchDir {};

// Three cavity segments, two outer ones; A = [[4,1,0.5],[1,3,0.2],[0.5,0.2,2]], A2, A3 = [[2,0.4],[0.4,1.5]].
TEST_F(OutlyingCharge, SmallMatricesAgainstClosedForms) {
    const double A[3][3] = {{4, 1, 0.5}, {1, 3, 0.2}, {0.5, 0.2, 2}};
    const double A2[3][2] = {{0.7, 0.1}, {0.3, 0.6}, {0.2, 0.2}};
    const double A3[2][2] = {{2, 0.4}, {0.4, 1.5}};
    write_records("amat.tmp", {{4}, {1, 3}, {0.5, 0.2, 2}});
    const std::vector<double> q0{-0.3, -0.2, -0.1}, w0{0.05, -0.02};
    struct oc_case {
        i64 npspher;
        bool freq;
    };
    for (const oc_case& c : {oc_case{0, false}, oc_case{2, false}, oc_case{2, true}}) {
        if (c.npspher == 0) {
            write_records("a3mat.tmp", {});
            write_records("a2mat.tmp", {{}, {}, {}});
        } else {
            write_records("a3mat.tmp", {{2, 0.4}, {1.5}});
            write_records("a2mat.tmp", {{0.7, 0.1}, {0.3, 0.6}, {0.2, 0.2}});
        }
        cm::cosmo_data s;
        cm::cosmo_arrays a;
        a.nps = 3;
        a.npspher = c.npspher;
        a.cosurf.assign(std::size_t(3 * (3 + c.npspher)), 1.0);
        a.iatsp.assign(std::size_t(6 + c.npspher), 1);
        s.freq_dist_step = c.freq;
        const double f = c.freq ? s.fn2 : 0.8;
        std::vector<double> q = q0, phi(3);
        // ediel of the uncorrected charges with the same factor
        double ediel = 0.0;
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < 3; ++k)
                ediel -= 0.5 * f * q0[std::size_t(i)] * A[i][k] * q0[std::size_t(k)];
        auto pot = [&](std::span<const double>, i64 m, std::span<const i64>, bool, std::span<double> w) {
            for (i64 j = 0; j < m; ++j)
                w[std::size_t(j)] = w0[std::size_t(j)];
        };
        double oce = 0, occ = 0;
        qx::cosmow(oce, occ, q, phi, ediel, pot, 1, false, s, a, 0.8, {}, 3, c.npspher);
        std::vector<double> qc = q0;
        double qsum_out = 0.0;
        if (c.npspher == 2) {
            double v[2];
            for (int j = 0; j < 2; ++j)
                v[j] = w0[std::size_t(j)] + A2[0][j] * q0[0] + A2[1][j] * q0[1] + A2[2][j] * q0[2];
            const double det = A3[0][0] * A3[1][1] - A3[0][1] * A3[1][0];
            const double o0 = -(A3[1][1] * v[0] - A3[0][1] * v[1]) / det, o1 = -(A3[0][0] * v[1] - A3[1][0] * v[0]) / det;
            qc[0] += o0;
            qc[1] += o1;
            qsum_out = o0 + o1;
        }
        double e = 0.0;
        for (int i = 0; i < 3; ++i) {
            double pc = 0.0;
            for (int k = 0; k < 3; ++k)
                pc -= A[i][k] * qc[std::size_t(k)];
            EXPECT_NEAR(phi[std::size_t(i)], pc, 1e-14) << c.npspher << " " << i;
            EXPECT_NEAR(q[std::size_t(i)], qc[std::size_t(i)], 1e-14);
            e += 0.5 * qc[std::size_t(i)] * pc;
        }
        EXPECT_NEAR(occ, qsum_out, 1e-14);
        EXPECT_NEAR(oce, f * e - ediel, 1e-14);
        if (c.npspher == 0) {
            EXPECT_NEAR(oce, 0.0, 1e-15);
        }
        EXPECT_EQ(q[2], q0[2]); // only the first npspher charges change
    }
    // a missing block file stops the run, also without outer segments
    std::filesystem::remove("a2mat.tmp");
    cm::cosmo_data s;
    cm::cosmo_arrays a;
    a.nps = 3;
    std::vector<double> q = q0, phi(3);
    double oce = 0, occ = 0;
    testing::internal::CaptureStdout();
    std::string what;
    try {
        qx::cosmow(oce, occ, q, phi, 0.0, point_charges({}), 1, false, s, a, 1.0, {}, 3, 0);
    } catch (const qx::fatal& e) {
        what = e.what();
    }
    EXPECT_NE(testing::internal::GetCapturedStdout().find("cannot open cosmo file a2mat.tmp\n"), std::string::npos);
    EXPECT_NE(what.find("COSMO: ERROR: cannot open file a2mat.tmp"), std::string::npos) << what;
    // the outer block and the cavity's own matrix, each with its own stop
    const std::pair<const char*, const char*> stops[] = {
        {"a3mat.tmp", "COSMO: ERROR: cannot open file a3mat.tmp"},
        {"amat.tmp", "COSMO: ERROR: cannot open amat file amat.tmp"}};
    for (const auto& [file, stop] : stops) {
        write_records("a3mat.tmp", {});
        write_records("a2mat.tmp", {{}, {}, {}});
        write_records("amat.tmp", {{4}, {1, 3}, {0.5, 0.2, 2}});
        std::filesystem::remove(file);
        testing::internal::CaptureStdout();
        what.clear();
        try {
            qx::cosmow(oce, occ, q, phi, 0.0, point_charges({}), 1, false, s, a, 1.0, {}, 3, 0);
        } catch (const qx::fatal& e) {
            what = e.what();
        }
        EXPECT_NE(
            testing::internal::GetCapturedStdout().find(std::string("cannot open cosmo file ") + file + "\n"),
            std::string::npos)
            << file;
        EXPECT_NE(what.find(stop), std::string::npos) << what;
    }
}

// A charge at the centre of an atom sphere: nothing reaches beyond the cavity but the discretisation
// error of the conductor charges (their sum is -1.0016 for 92 segments), which the correction removes.
struct born_ion : cosmo_test::cavity {
    std::vector<double> charge{0.0, 0.0, 0.0, 1.0};
    born_ion() : cosmo_test::cavity({0.0, 0.0, 0.0}, {1.2 / 0.5291772083 + solvent_radius}, {}, {}, solvent_radius) {
        converge();
    }
    static constexpr double solvent_radius = 2.4566439740976276; // the default 1.30 Angstrom
    // The converged state of the SCF: phi of the charge, qcos = -A^-1 phi, ediel.
    void converge() {
        point_charges(charge)(a.cosurf, a.nps, {}, false, a.phi);
        qx::cosmo::coschol2(a.a1mat.data(), a.qcos.data(), a.phi.data(), a.nps, -1.0);
        s.ediel = 0.0;
        for (i64 k = 0; k < a.nps; ++k)
            s.ediel += 0.5 * s.fepsi * a.qcos[std::size_t(k)] * a.phi[std::size_t(k)];
    }
    double qsum() const {
        double q = 0.0;
        for (i64 k = 0; k < a.nps; ++k)
            q += a.qcos[std::size_t(k)];
        return q;
    }
    // The standard cavity saved as the set-up saves it before a density-based cavity replaces it.
    void save_standard() {
        double e = 0.0;
        std::string method = "SCF";
        cm::cosmo_file_io("init", s, s.origcosdat, &method);
        cm::dump_cosdat("write", s, a, e, "origcosdat", s.origcosdat);
        cm::cosmo_file_io_dble("write", a.cosurf, 3 * (a.nps + a.npspher), "origcosurf", s.origcosdat);
        cm::cosmo_file_io_int("write", a.iatsp, a.npspher + 2 * a.nps, "origiatsp", s.origcosdat);
    }
    // amat.tmp rewritten as a density-based cavity stores it: the packed triangle in one record.
    void amat_as_one_record() const {
        i64 u = qx::file_utils::open_seq("amat.tmp", {.form = "unformatted", .status = "old"});
        std::vector<double> all, row(std::size_t(a.nps));
        for (i64 i = 1; i <= a.nps; ++i) {
            qx::getvec(u, row, i);
            all.insert(all.end(), row.begin(), row.begin() + i);
        }
        qx::file_utils::releaseunit(u);
        write_records("amat.tmp", {all});
    }
};

TEST_F(OutlyingCharge, BornIonHasNoOutlyingCharge) {
    born_ion b;
    const double before = b.qsum();
    EXPECT_NEAR(before, -1.0, 0.005);
    qx::cosmow(b.s.oc_energy, b.s.screening_charge_corr, b.a.qcos, b.a.phi, b.s.ediel, point_charges(b.charge), 1,
               false, b.s, b.a, b.s.fepsi, {}, b.a.nps, b.a.npspher);
    EXPECT_LT(std::abs(b.s.oc_energy), 0.01 * std::abs(b.s.ediel));
    EXPECT_NEAR(b.qsum(), before + b.s.screening_charge_corr, 1e-14);
    EXPECT_LT(std::abs(b.qsum() + 1.0), 0.1 * std::abs(before + 1.0));
}

// The density-based cavity's correction with the outer layer of the saved standard cavity: here the
// cavity itself is the standard one, stored as a density-based cavity stores its A-matrix.
TEST_F(OutlyingCharge, SpreadingOfTheDensityBasedCorrection) {
    born_ion b;
    b.charge = {0.0, 0.0, 0.9, 1.0}; // off centre: some outer potential is left
    b.converge();
    b.save_standard();
    b.amat_as_one_record();
    const std::vector<double> factor = b.a.a1mat;
    const double q_before = b.qsum();
    b.s.isodens = true;
    b.s.keep_amat = false;
    qx::iso_cosmow(point_charges(b.charge), false, b.s, b.a, {});
    EXPECT_TRUE(b.s.keep_amat);
    EXPECT_FALSE(std::filesystem::exists(b.s.origcosdat)); // read once, then deleted
    EXPECT_GT(std::abs(b.s.screening_charge_corr), 1e-8);
    // the weights of every outer charge sum to one
    EXPECT_NEAR(b.qsum() - q_before, b.s.screening_charge_corr, 1e-13);
    // the factor is back for later charge solves
    ASSERT_EQ(b.a.a1mat.size(), factor.size());
    for (std::size_t k = 0; k < factor.size(); ++k)
        EXPECT_NEAR(b.a.a1mat[k], factor[k], 1e-12 * std::abs(factor[k]) + 1e-14);
    // the energy: the corrected charges against the cavity's A-matrix
    std::vector<double> q = b.a.qcos, x(q.size());
    qx::cosmo::coschol2(b.a.a1mat.data(), x.data(), b.a.phi.data(), b.a.nps, -1.0); // A^-1 (-A q) = -q
    for (i64 k = 0; k < b.a.nps; ++k)
        EXPECT_NEAR(x[std::size_t(k)], q[std::size_t(k)], 1e-10);

    // an outer layer closer than half the solvent radius is refused with its three choices
    b.s.rsolv = 20.0;
    b.save_standard();
    testing::internal::CaptureStdout();
    b.converge();
    std::string what;
    try {
        qx::iso_cosmow(point_charges(b.charge), false, b.s, b.a, {});
    } catch (const qx::fatal& e) {
        what = e.what();
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(" You have three choices:\n 1: (first choice): use a slightly bigger routf value ($cosmo section)\n"),
              std::string::npos);
    EXPECT_NE(what.find("min. dist. between inner and outer cavity smaller than 0.5*rsolv"), std::string::npos);
}

// The outer surface of the density variant lies where the density falls to dens_oc_val (here a Gaussian
// density, at 3 bohr around an ion whose cavity has the radius 1.2 A). It is built on settings of its own:
// the run's segment count, contiguity and refinement switches and its kept factor file neither change it
// nor let it write a factor file of its own.
TEST_F(OutlyingCharge, DensityOuterSurfaceTakesOnlyTheGridSettingsOfTheRun) {
    qx::outer_surface_density dens;
    dens.natoms = 1;
    dens.xyz = {0.0, 0.0, 0.0};
    dens.symbols = {"o"};
    dens.rho = [](const double* p) { return std::exp(-(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]) / 8.0); };
    struct run_settings {
        const char* what;
        bool refine, contcav, keep_amat;
        i64 allocate_nps, cavity;
    };
    std::vector<double> energies, charges;
    for (const run_settings& r : {run_settings{"defaults", true, false, false, -1, 1},
                                  run_settings{"the run's own switches", false, true, true, 5, 0}}) {
        SCOPED_TRACE(r.what);
        born_ion b;
        b.charge = {0.0, 0.0, 0.9, 1.0};
        b.converge();
        b.save_standard();
        b.amat_as_one_record();
        b.s.isodens = true;
        b.s.dens_oc = true;
        b.s.dens_oc_val = std::exp(-9.0 / 8.0);
        b.s.deniso = {0.5};
        b.s.dx = 0.3;
        b.s.refine = r.refine;
        b.s.use_contcav = r.contcav;
        b.s.keep_amat = r.keep_amat;
        b.s.allocate_nps = r.allocate_nps;
        b.s.cavity = r.cavity;
        testing::internal::CaptureStdout();
        qx::iso_cosmow(point_charges(b.charge), false, b.s, b.a, {}, &dens);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find(" isodensity outlying charge correction val:"), std::string::npos) << out;
        EXPECT_FALSE(std::filesystem::exists("a1mat.tmp"));
        EXPECT_GT(std::abs(b.s.screening_charge_corr), 1e-8);
        energies.push_back(b.s.oc_energy);
        charges.push_back(b.s.screening_charge_corr);
    }
    EXPECT_EQ(energies[0], energies[1]);
    EXPECT_EQ(charges[0], charges[1]);
}

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool has_set(const std::string& name, const std::string& file, i64 n) {
    std::vector<double> v(std::size_t(std::max<i64>(n, 10)));
    testing::internal::CaptureStdout();
    bool ok = true;
    try {
        cm::cosmo_file_io_dble("read", v, n, name, file);
    } catch (const qx::fatal&) {
        ok = false;
    }
    testing::internal::GetCapturedStdout();
    return ok;
}

class PostScf : public ScratchDir {};

TEST_F(PostScf, DataSetsVersionsAndWarnings) {
    struct wrap_case {
        const char* name;
        void (*set)(cm::cosmo_data&);
        std::vector<const char*> sets, absent;
        std::vector<const char*> lines;        // in the protocol
        std::vector<std::string> file_lines;   // in the result file
        const char* label = "li";
    };
    const std::vector<wrap_case> cases = {
        {"standard", [](cm::cosmo_data&) {}, {"cosdat", "cosurf", "qcos", "phi", "ar"}, {"qcosc", "phic", "qrsgrad"}, {},
         {"prog.: orvex;A-mat. vers.:1.0;cav. vers.:1.0;"}},
        {"no_oc with transfer_oc_qos",
         [](cm::cosmo_data& s) {
             s.no_oc = true;
             s.transfer_oc_qos = true;
         },
         {"cosdat", "qcosc", "phic"},
         {},
         {"COSMO INFO: skip outlying charge correction", " COSMO: write corrected data to file cosmo_transfer.tmp"},
         {"prog.: orvex;A-mat. vers.:1.0;cav. vers.:1.0;;NO OC"}},
        {"no_transfer", [](cm::cosmo_data& s) { s.no_transfer = true; }, {}, {"cosdat", "qcos", "phi"}, {}, {}},
        {"no_transfer and write_fix_charge",
         [](cm::cosmo_data& s) {
             s.no_transfer = true;
             s.write_fix_charge = true;
         },
         {},
         {"cosdat"},
         {" COSMO: write frozen charges/pot. to file cosmo_transfer.tmp.fix"},
         {}},
        {"old A-matrix", [](cm::cosmo_data& s) { s.use_old_amat = true; }, {}, {}, {},
         {"prog.: orvex;A-mat. vers.:5.6 compatible;cav. vers.:1.0;"}},
        {"isorad and old A-matrix",
         [](cm::cosmo_data& s) {
             s.isorad = s.use_old_amat = s.no_oc = s.transfer_oc_qos = true;
         },
         {"cosdat"},
         {"qcosc"},
         {},
         {"prog.: orvex;A-mat. vers.:1.0;cav. vers.:fine 1.0;;NO OC"}},
        {"dummy centre", [](cm::cosmo_data&) {}, {}, {}, {" COSMO WARNING : Cannot get nuc. charge ofq       ", "  The cosmo/ccf file may be invalid"},
         {}, "Q"},
    };
    for (const auto& c : cases) {
        std::filesystem::remove("cosmo_transfer.tmp");
        born_ion b;
        b.s.basename = "out.cosmo";
        b.s.plaincosmo = true;
        c.set(b.s);
        const double q_before = b.qsum();
        const std::vector<std::string> labels{c.label};
        const std::vector<double> coord{0, 0, 0};
        std::ofstream("control") << "$end\n";
        testing::internal::CaptureStdout();
        qx::cosmow_wrap(-7.2, point_charges(b.charge), 1, labels, coord, std::string("orvex") + '\0', "control", false,
                        b.s, b.a, {});
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NEAR(b.s.screening_charge, q_before, 1e-14) << c.name;
        for (const char* name : c.sets)
            EXPECT_TRUE(has_set(name, "cosmo_transfer.tmp", std::string(name) == "cosdat" ? 10 : 1)) << c.name << " " << name;
        for (const char* name : c.absent)
            EXPECT_FALSE(has_set(name, "cosmo_transfer.tmp", std::string(name) == "cosdat" ? 10 : 1)) << c.name << " " << name;
        for (const char* l : c.lines)
            EXPECT_NE(out.find(std::string(l) + "\n"), std::string::npos) << c.name << ": " << l << "\n" << out;
        const std::string file = slurp("out.cosmo");
        for (const auto& l : c.file_lines)
            EXPECT_NE(file.find("\n" + l + "\n"), std::string::npos) << c.name << ": " << l;
        if (std::string(c.name) == "no_transfer and write_fix_charge") {
            double e = 0.0;
            cm::cosmo_data r;
            cm::cosmo_arrays ra;
            cm::dump_cosdat("read", r, ra, e, "fixcosdat", "cosmo_transfer.tmp.fix");
            EXPECT_EQ(e, -7.2);
            EXPECT_EQ(ra.nps, b.a.nps);
        }
        if (b.s.no_oc) {
            EXPECT_EQ(b.s.oc_energy, 0.0);
            EXPECT_EQ(b.s.screening_charge_corr, 0.0);
        }
    }
}

TEST_F(PostScf, CcfUnlessTheNameSaysCosmo) {
    born_ion b;
    std::ofstream("control") << "$end\n";
    testing::internal::CaptureStdout();
    qx::cosmow_wrap(-7.2, point_charges(b.charge), 1, std::vector<std::string>{"li"}, std::vector<double>{0, 0, 0},
                    "orvex", "control", false, b.s, b.a, {});
    testing::internal::GetCapturedStdout();
    const std::string ccf = slurp("out.ccf");
    EXPECT_EQ(ccf.substr(0, ccf.find('\n')), "prog.: orvex;A-mat. vers.:1.0;cav. vers.:1.0; ADDCOL=-8");
}

TEST_F(PostScf, DcosmoRsEnergyFromTheFileColumns) {
    // mu(sigma) = 900 sigma^2 - 5 sigma, every atom, over the sigma range of the ion's segments
    const i64 n = 20;
    std::vector<double> x(std::size_t(n + 1)), y(std::size_t(n + 1));
    for (i64 j = 0; j <= n; ++j) {
        x[std::size_t(j)] = -0.1 + 0.01 * double(j);
        y[std::size_t(j)] = (900.0 * x[std::size_t(j)] - 5.0) * x[std::size_t(j)];
    }
    born_ion b;
    b.s.spotc.assign(std::size_t(5 * n), 0.0);
    qx::fit_cr_spline(x, y, n, b.s.spotc);
    b.s.dcosmo_rs = true;
    b.s.nspline = n;
    b.s.npot = 1;
    b.s.iatpot = {1};
    b.s.fcrs = 1.0;
    b.s.polscal = 1.2;
    b.s.c0 = 3.0;
    b.s.no_oc = true;
    b.s.basename = "rs.cosmo";
    b.s.plaincosmo = true;
    // the per-iteration step leaves the DCOSMO-RS charges in qcos and the plain ones in phi
    std::vector<double> plain = b.a.qcos;
    std::copy(plain.begin(), plain.end(), b.a.phi.begin());
    for (auto& q : b.a.qcos)
        q *= 1.01;
    b.s.ediel_old = b.s.ediel;
    b.s.ediel = b.s.ediel * 1.02 - 0.001;
    const double e0 = b.s.ediel;
    std::ofstream("control") << "$end\n";
    testing::internal::CaptureStdout();
    std::string what;
    try {
        qx::cosmow_wrap(-7.2, point_charges(b.charge), 1, std::vector<std::string>{"li"}, std::vector<double>{0, 0, 0},
                        "orvex", "control", false, b.s, b.a, {});
    } catch (const qx::fatal& e) {
        what = e.what();
    }
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(what, "") << out;
    EXPECT_EQ(b.s.ediel, e0);
    const double ers = b.s.oc_energy_rs + e0;
    EXPECT_NE(out.find(qx::fstr("(2(a,f14.7))", " ediel: ", e0, " ediel RS: ", ers)), std::string::npos) << out;
    EXPECT_TRUE(has_set("qrsgrad", "cosmo_transfer.tmp", b.a.nps));
    // sum of A polscal mu(sigma) / 627.51 from the area and charge/area columns of the file
    std::ifstream in("rs.cosmo");
    std::string line;
    while (std::getline(in, line) && line != "$segment_information") {
    }
    double sum = 0.0;
    int nseg = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream s(line);
        double i, at, px, py, pz, q, area, sigma, pot;
        s >> i >> at >> px >> py >> pz >> q >> area >> sigma >> pot;
        sum += area * 1.2 * (900.0 * sigma - 5.0) * sigma / 627.51;
        ++nseg;
    }
    EXPECT_EQ(nseg, b.a.nps);
    EXPECT_NEAR(ers - b.s.ediel_old, sum, 1e-8);
}

} // namespace

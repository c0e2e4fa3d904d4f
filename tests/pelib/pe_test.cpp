// Polarizable embedding: the site reader, the induced dipoles, the corrected moments, the electrons' field
// at the sites (against psi4 1.3.2's GRID_FIELD on water, tests/data/anelixlib/h2o.potential, made by
// tests/data/anelixlib/psi4_grid_potential.py) and the dipoles' one-electron operator.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "../support/atoms.hpp"
#include "../support/fatal_capture.hpp"
#include "../support/runtime.hpp"
#include "calculation/calculation.hpp"
#include "calculation/point_group_layer.hpp"
#include "intlib/symoneint.hpp"
#include "pelib/pe_multipoles.hpp"
#include "pelib/pe_read.hpp"
#include "pelib/pe_response.hpp"

namespace {

namespace fs = std::filesystem;
using qx::pe_data::pe_record;

using qx_test::atoms;

// A record of sites given directly: position, charge, dipole and isotropic polarizability.
pe_record sites(const std::vector<std::array<double, 8>>& s, bool nomb = false) {
    pe_record r;
    r.nmul = static_cast<std::int64_t>(s.size());
    r.mxrank = 1;
    r.nvalues = 4;
    r.nomb = nomb;
    r.moments.assign(4 * s.size(), 0.0);
    for (std::size_t i = 0; i < s.size(); ++i) {
        r.xyz.insert(r.xyz.end(), {s[i][0], s[i][1], s[i][2]});
        for (int c = 0; c < 4; ++c)
            r.moments[static_cast<std::size_t>(c) * s.size() + i] = s[i][static_cast<std::size_t>(3 + c)];
        r.alpha.push_back(s[i][7]);
        r.polarizable.push_back(s[i][7] > 0);
        r.too_close.push_back(false);
        r.too_far.push_back(false);
    }
    r.npol = static_cast<std::int64_t>(qx::pe_data::evaluation_sites(r).size());
    return r;
}

TEST(PolarizableSites, InducedDipoleClosedForms) {
    // alpha at R from a charge q: mu = alpha q / R^2 along the line
    const double alpha = 2.5, q = 0.8, R = 4.0;
    auto r = sites({{0, 0, 0, q, 0, 0, 0, 0}, {0, 0, R, 0, 0, 0, 0, alpha}});
    const auto none = atoms({});
    auto mu = qx::induced_dipoles(r, qx::static_field(r, none));
    ASSERT_EQ(mu.size(), 3u);
    EXPECT_NEAR(mu[2], alpha * q / (R * R), 1e-14);
    EXPECT_NEAR(mu[0], 0.0, 1e-15);
    // the same charge as a nucleus
    r = sites({{0, 0, R, 0, 0, 0, 0, alpha}});
    mu = qx::induced_dipoles(r, qx::static_field(r, atoms({{0, 0, 0, q}})));
    EXPECT_NEAR(mu[2], alpha * q / (R * R), 1e-14);

    // two sites along a field F: mu = alpha F / (1 - 2 alpha / R^3); without many-body terms alpha F
    const double F = 0.01;
    for (bool nomb : {false, true}) {
        r = sites({{0, 0, 0, 0, 0, 0, 0, alpha}, {0, 0, R, 0, 0, 0, 0, alpha}}, nomb);
        mu = qx::induced_dipoles(r, {0, 0, F, 0, 0, F});
        const double want = nomb ? alpha * F : alpha * F / (1 - 2 * alpha / (R * R * R));
        EXPECT_NEAR(mu[2], want, 1e-15);
        EXPECT_NEAR(mu[5], want, 1e-15);
    }
    // damping lowers the coupling of close sites
    r = sites({{0, 0, 0, 0, 0, 0, 0, alpha}, {0, 0, 2.0, 0, 0, 0, 0, alpha}});
    const double plain = qx::induced_dipoles(r, {0, 0, F, 0, 0, F})[2];
    r.mmdamp = true;
    const double damped = qx::induced_dipoles(r, {0, 0, F, 0, 0, F})[2];
    EXPECT_GT(damped, alpha * F);
    EXPECT_LT(damped, plain);

    // the corrected moments: the polarizable site's dipole loses its induced dipole
    r = sites({{0, 0, 0, q, 0, 0, 0, 0}, {0, 0, R, 0.1, 0.2, 0.3, 0.4, alpha}});
    std::vector<double> out;
    qx::correct_pmoment(2, 4, r.moments, out, r, none);
    EXPECT_EQ(out[0], q);
    EXPECT_NEAR(out[7], 0.4 - alpha * (q / (R * R) + 0.0), 1e-14) << "the site's own moments exert no field on it";
}

struct pe_read_result {
    pe_record pe;
    std::vector<std::vector<double>> records;
    std::int64_t ierr = 0, mxrank = 0, nvalues = 1;
    std::string out;
};

pe_read_result read(const std::string& group, pe_record pe, const qx::structure& mol,
                    std::int64_t mxrank = 0) {
    qx_test::scratch_dir dir;
    qx_test::write_file("control", "$title\n" + group + "$end\n");
    pe.inpfile = "control";
    pe_read_result r;
    r.pe = pe;
    r.mxrank = mxrank;
    r.nvalues = (mxrank + 1) * (mxrank + 2) * (mxrank + 3) / 6;
    std::ostringstream out;
    r.records = qx::read_pedata(r.pe, r.mxrank, r.nvalues, r.ierr, mol, 0, out);
    r.out = out.str();
    return r;
}

TEST(PolarizableSites, ReaderLayouts) {
    const auto mol = atoms({{0, 0, 0, 1}});
    pe_record pe;
    pe.pe = true;
    // one site per line: x y z, the moments of the group's rank, alpha
    auto r = read("$point_charges pe mxrank=1\n 0 0 5 0.5 0 0 0.1 3.0\n 0 0 -5 -0.5 0 0 0 0\n", pe, mol, 1);
    ASSERT_EQ(r.ierr, 0) << r.out;
    EXPECT_EQ(r.pe.nmul, 2);
    EXPECT_EQ(r.pe.npol, 1);
    EXPECT_TRUE(r.pe.polarizable[0]);
    EXPECT_FALSE(r.pe.polarizable[1]);
    EXPECT_EQ(r.records[0], (std::vector<double>{0, 0, 5, 0.5, 0, 0, 0.1}));
    EXPECT_NE(r.out.find(" found following setup for PE calc"), std::string::npos);

    // sections; positions in angstrom; a rank-2 block; a site without polarizability
    pe.daltoninp = true;
    r = read("$point_charges pe daltoninp\n@COORDINATES\n 3 angstrom\n O 0 0 2\n H 0 1 2\n X 0 0 -3\n"
             "@MULTIPOLES\nORDER 0\n 2\n 1 -0.8\n 2 0.4\nORDER 2\n 1\n 3 1 2 3 4 5 6\n"
             "@POLARIZABILITIES\n 2\n 1 5.0\n 3 1.5\n",
             pe, mol);
    ASSERT_EQ(r.ierr, 0) << r.out;
    EXPECT_EQ(r.mxrank, 2);
    EXPECT_EQ(r.nvalues, 10);
    EXPECT_TRUE(r.pe.pe_dalton);
    EXPECT_NEAR(r.records[0][2], 2.0 / 0.5291772083, 1e-12);
    EXPECT_EQ(r.records[1][3], 0.4);
    EXPECT_EQ(r.records[2][4 + 3], 1.0); // xx of site 3 (x, y, z, charge, 3 dipole values, then xx)
    EXPECT_EQ(r.pe.npol, 2);

    // rmin / rmax marks; iskip 2 shares the removed charge out over the kept sites, iskip 1 drops it
    pe = pe_record{};
    pe.pe = true;
    pe.rmin = 1.0;
    pe.rmax = 10.0;
    r = read("$point_charges pe\n 0 0 0.5 1.0 2.0\n 0 0 3 0.5 2.0\n 0 0 -3 0.5 0\n 0 0 20 0.7 2.0\n", pe, mol);
    ASSERT_EQ(r.ierr, 0);
    EXPECT_TRUE(r.pe.too_close[0]);
    EXPECT_TRUE(r.pe.too_far[3]);
    EXPECT_EQ(r.pe.npol, 1);
    EXPECT_NEAR(r.records[1][3] + r.records[2][3], 2.0, 1e-15);
    EXPECT_EQ(r.records[0][3], 0.0);
    EXPECT_EQ(r.records[3][3], 0.0);
    pe.iskip = 1;
    r = read("$point_charges pe\n 0 0 0.5 1.0 2.0\n 0 0 3 0.5 2.0\n", pe, mol);
    EXPECT_EQ(r.records[1][3], 0.5);

    // failures are reported through the error flag
    for (const char* bad : {"$point_charges pe\n 0 0 1 x 1\n", "$point_charges pe\n",
                            "$point_charges pe daltoninp\n@COORDINATES\n 2\n A 0 0 1\n",
                            "$point_charges pe daltoninp\n@WHAT\n"}) {
        pe = pe_record{};
        pe.pe = true;
        pe.daltoninp = std::string(bad).find("daltoninp") != std::string::npos;
        EXPECT_NE(read(bad, pe, mol).ierr, 0) << bad;
    }
    pe = pe_record{};
    pe.rmin = 5;
    pe.rmax = 1;
    EXPECT_NE(read("$point_charges pe\n 0 0 1 1 1\n", pe, mol).ierr, 0);
}

// A number of a site line that is no finite one stops the run where it is read, in both layouts; a NaN
// would otherwise stand for a position, a moment, a polarizability or the index of a site.
TEST(PolarizableSites, NumbersThatAreNotFiniteStop) {
    const auto mol = atoms({{0, 0, 0, 1}});
    // field: the name a bounded column gives its value (a polarizability, a site); none for the others
    const auto stop = [](const std::string& line, const std::string& word, const std::string& field = "") {
        return "$point_charges in control, line \"" + line + "\": " + (field.empty() ? "" : field + " ") + "\"" +
               word + "\" is not a finite number";
    };
    const std::string sections = "$point_charges pe daltoninp\n@COORDINATES\n 2\n O 0 0 2\n";
    const std::pair<std::string, std::string> cases[] = {
        {"$point_charges pe\n 0 0 5 0.5 nan\n", stop("0 0 5 0.5 nan", "nan", "polarizability")},
        {"$point_charges pe\n 0 0 5 0.5 3.0\n 0 inf 5 0.5 3.0\n", stop("0 inf 5 0.5 3.0", "inf")},
        {"$point_charges pe gaussians\n 0 0 5 0.5 3.0 1d999\n", stop("0 0 5 0.5 3.0 1d999", "1d999")},
        {sections + " H 0 -inf 2\n", stop("H 0 -inf 2", "-inf")},
        {sections + " H 0 1 2\n@MULTIPOLES\nORDER 0\n 1\n 1 NaN\n", stop("1 NaN", "NaN", "charge")},
        {"$point_charges pe\n 0 0 5 nan 3.0\n", stop("0 0 5 nan 3.0", "nan", "charge")},
        {sections + " H 0 1 2\n@POLARIZABILITIES\n 1\n nan 5.0\n", stop("nan 5.0", "nan", "site")},
    };
    for (const auto& [group, message] : cases) {
        pe_record pe;
        pe.pe = true;
        pe.daltoninp = group.find("daltoninp") != std::string::npos;
        pe.gaussians = group.find("gaussians") != std::string::npos;
        EXPECT_EQ(qxtest::fatal_text([&] { read(group, pe, mol); }), message) << group;
    }
}

// A site's charge and dipole components, in both layouts: within 1e4 either way (near the largest double
// the SCF ended late on infinite residuals), the edges taken.
TEST(PolarizableSites, ChargesAndDipolesWithinWhatASiteCarries) {
    const auto mol = atoms({{0, 0, 0, 1}});
    const std::string sections = "$point_charges pe daltoninp\n@COORDINATES\n 1\n O 0 0 6\n@MULTIPOLES\n";
    const std::pair<std::string, std::string> cases[] = {
        {"$point_charges pe\n 0 0 6 1e4 3.0\n", ""},
        {"$point_charges pe\n 0 0 6 -10000.0001 3.0\n",
         "$point_charges in control, line \"0 0 6 -10000.0001 3.0\": charge \"-10000.0001\" is outside -10000 <= "
         "charge <= 10000"},
        {sections + "ORDER 0\n 1\n 1 -1e4\nORDER 1\n 1\n 1 1e4 -1e4 0.0\n", ""},
        {sections + "ORDER 0\n 1\n 1 1.7976931348623157e308\n",
         "$point_charges in control, line \"1 1.7976931348623157e308\": charge \"1.7976931348623157e308\" is "
         "outside -10000 <= charge <= 10000"},
        {sections + "ORDER 1\n 1\n 1 0.0 2e4 0.0\n",
         "$point_charges in control, line \"1 0.0 2e4 0.0\": dipole component \"2e4\" is outside -10000 <= "
         "dipole component <= 10000"},
    };
    for (const auto& [group, message] : cases) {
        pe_record pe;
        pe.pe = true;
        pe.daltoninp = group.find("daltoninp") != std::string::npos;
        EXPECT_EQ(qxtest::fatal_text([&] { read(group, pe, mol); }), message.empty() ? "(no stop)" : message)
            << group;
    }
}

TEST(PolarizableSites, LennardJonesStops) {
    pe_record pe;
    pe.nqm = 3;
    double e = 1.0;
    std::ostringstream out;
    qx::pelj(e, pe, 3, 1, false, out);
    EXPECT_EQ(e, 1.0);
    EXPECT_NE(out.str().find("Lennard-Jones interaction energy          = "), std::string::npos);
    EXPECT_EQ(qxtest::fatal_text([&] { qx::pelj(e, pe, 3, 2, false, out); }), "unfinished pelj");
    EXPECT_EQ(qxtest::fatal_text([&] { qx::pelj(e, pe, 3, 1, true, out); }), "unfinished pelj");
    EXPECT_EQ(qxtest::fatal_text([&] { qx::pelj(e, pe, 2, 1, false, out); }), "inconsistent nqm");
}

// A Gaussian charge q (a/pi)^(3/2) exp(-a r^2): phi = q erf(sqrt(a) r)/r, which is 2 q sqrt(a/pi) at the
// centre, and E = -grad phi (central differences of phi).
TEST(PolarizableSites, GaussianChargePotentialAndField) {
    const double q = -0.7, a = 1.3, S[3] = {0.2, -0.1, 0.4};
    double phi = 0, E[3];
    qx::gaussian_charge_potential_field(q, a, S, S, phi, E);
    EXPECT_NEAR(phi, 2 * q * std::sqrt(a / M_PI), 1e-15);
    EXPECT_EQ(E[0], 0.0);
    for (const std::array<double, 3> d :
         {std::array<double, 3>{0, 0, 1e-8}, {0.3, 0.1, -0.2}, {1.0, -2.0, 0.5}, {0, 0, 7.0}}) {
        const double r[3] = {S[0] + d[0], S[1] + d[1], S[2] + d[2]};
        const double rr = std::hypot(d[0], d[1], d[2]);
        qx::gaussian_charge_potential_field(q, a, S, r, phi, E);
        EXPECT_NEAR(phi, q * std::erf(std::sqrt(a) * rr) / rr, 1e-14 * std::fabs(phi)) << rr;
        if (rr > 5.0) {
            EXPECT_NEAR(phi, q / rr, 1e-9 * std::fabs(q / rr)) << "a point charge far away";
        }
        if (rr < 1e-3) continue;
        const double h = 1e-5;
        for (int c = 0; c < 3; ++c) {
            double rp[3] = {r[0], r[1], r[2]}, rm[3] = {r[0], r[1], r[2]}, pp = 0, pm = 0, e[3];
            rp[c] += h;
            rm[c] -= h;
            qx::gaussian_charge_potential_field(q, a, S, rp, pp, e);
            qx::gaussian_charge_potential_field(q, a, S, rm, pm, e);
            EXPECT_NEAR(E[c], -(pp - pm) / (2 * h), 1e-8) << rr << " component " << c;
        }
    }
}

// Gaussian sites of the pe layout: the exponent follows alpha; a polarizable site sees the smeared
// charge of another, mu = alpha q (erf(sqrt(a) R)/R^2 - 2 sqrt(a/pi) exp(-a R^2)/R). The sectioned layout
// has no exponents, a rank above 0 none for the higher moments; both are refused, as is a zero exponent.
TEST(PolarizableSites, GaussianSitesOfThePeLayout) {
    // a ghost atom: the sites lie within rmax of the molecule, and no nucleus adds to the field
    const auto none = atoms({{0, 0, -3, 0}});
    pe_record pe;
    pe.pe = true;
    pe.gaussians = true;
    const double q = 0.6, a = 0.8, R = 1.5, alpha = 2.0;
    auto r = read("$point_charges pe gaussians\n 0 0 0 0.6 0 0.8\n 0 0 1.5 0 2.0 3.5\n", pe, none);
    ASSERT_EQ(r.ierr, 0) << r.out;
    EXPECT_EQ(r.records[0], (std::vector<double>{0, 0, 0, q, a}));
    EXPECT_EQ(r.records[1], (std::vector<double>{0, 0, R, 0, 3.5}));
    const auto mu = qx::induced_dipoles(r.pe, qx::static_field(r.pe, none));
    ASSERT_EQ(mu.size(), 3u);
    const double F =
        q * (std::erf(std::sqrt(a) * R) / (R * R) - 2 * std::sqrt(a / M_PI) * std::exp(-a * R * R) / R);
    EXPECT_NEAR(mu[2], alpha * F, 1e-14);
    EXPECT_LT(mu[2], alpha * q / (R * R)) << "smearing weakens the field at short range";

    EXPECT_NE(read("$point_charges pe gaussians\n 0 0 0 0.6 0 0\n", pe, none).ierr, 0);
    EXPECT_NE(read("$point_charges pe gaussians mxrank=1\n 0 0 0 0.6 0 0 0 0 0.8\n", pe, none, 1).ierr, 0);
    pe.daltoninp = true;
    r = read("$point_charges pe daltoninp gaussians\n@COORDINATES\n 1\n A 0 0 1\n", pe, none);
    EXPECT_NE(r.ierr, 0);
    EXPECT_NE(r.out.find("no Gaussian exponents"), std::string::npos) << r.out;
}

// The polarisation energy -1/2 mu.F: alpha at R from a charge q (no many-body terms) gives
// -alpha q^2 / (2 R^4). In the pe + daltoninp mode the nuclei meet the dipole less its static induced part;
// the term the SCF takes off again is mu_s.F_nuc = alpha Z^2 / R^4 for one site at R from a nucleus Z, and
// alpha (F_nuc + F_q).F_nuc with a further charge on the axis.
TEST(PolarizableSites, PolarisationEnergyAndTheSetUpTerm) {
    const double alpha = 3.0, q = 0.5, R = 2.5, Z = 2.0;
    auto r = sites({{0, 0, 0, q, 0, 0, 0, 0}, {0, 0, R, 0, 0, 0, 0, alpha}}, true);
    const auto none = atoms({});
    const auto F = qx::static_field(r, none);
    EXPECT_NEAR(qx::polarisation_energy(qx::induced_dipoles(r, F), F), -alpha * q * q / (2 * std::pow(R, 4)),
                1e-15);

    const auto mol = atoms({{0, 0, 0, Z}});
    pe_record pe;
    pe.pe = true;
    pe.daltoninp = true;
    auto got = read("$point_charges pe daltoninp\n@COORDINATES\n 1\n A 0 0 2.5\n@MULTIPOLES\nORDER 1\n 1\n"
                    " 1 0.1 0.2 0.3\n@POLARIZABILITIES\n 1\n 1 3.0\n",
                    pe, mol);
    ASSERT_EQ(got.ierr, 0) << got.out;
    EXPECT_NEAR(got.pe.epol_setup, alpha * Z * Z / std::pow(R, 4), 1e-14);
    // a charge at z = -1 adds q/(R+1)^2 to the static field along z
    got = read(
        "$point_charges pe daltoninp\n@COORDINATES\n 2\n A 0 0 2.5\n B 0 0 -1\n@MULTIPOLES\nORDER 0\n 1\n"
        " 2 0.5\nORDER 1\n 1\n 1 0 0 0\n@POLARIZABILITIES\n 1\n 1 3.0\n",
        pe, mol);
    ASSERT_EQ(got.ierr, 0) << got.out;
    const double fn = Z / (R * R), fq = q / ((R + 1) * (R + 1));
    EXPECT_NEAR(got.pe.epol_setup, alpha * (fn + fq) * fn, 1e-14);
    // without daltoninp, or below rank 1, there is nothing to take off
    pe.daltoninp = false;
    EXPECT_EQ(read("$point_charges pe\n 0 0 2.5 0 3.0\n", pe, mol).pe.epol_setup, 0.0);
}

// The electrons' field of psi4's water at ten points: psi4's total field minus the nuclei's.
TEST(PolarizableSites, ElectronFieldEqualsPsi4sGridFieldWithoutTheNuclei) {
    testing::internal::CaptureStdout();
    const qx::calculation c = qx::load_calculation((fs::path(QX_SOURCE_DIR) / "examples" / "h2o").string());
    qx_test::captured_stdout();
    const auto Da = qx::density_in_ao(c, c.alpha, c.occ.alpha, true);
    const auto Db = qx::density_in_ao(c, c.alpha, c.occ.beta, true);
    std::vector<double> D(Da.size());
    for (std::size_t k = 0; k < D.size(); ++k)
        D[k] = Da[k] + Db[k];
    std::ifstream in(fs::path(QX_TEST_DATA) / "anelixlib" / "h2o.potential");
    std::vector<std::array<double, 8>> s;
    std::vector<std::array<double, 3>> total;
    for (std::string line; std::getline(in, line) && s.size() < 10;) {
        std::istringstream ls(line);
        std::string key;
        double x, y, z, v, ex, ey, ez;
        if (!(ls >> key) || key != "point" || !(ls >> x >> y >> z >> v >> ex >> ey >> ez)) continue;
        s.push_back({x, y, z, 0, 0, 0, 0, 1.0});
        total.push_back({ex, ey, ez});
    }
    ASSERT_EQ(s.size(), 10u);
    const auto pe = sites(s);
    const auto E = qx::polenvpot(D, c.view, pe);
    for (std::size_t p = 0; p < s.size(); ++p)
        for (int k = 0; k < 3; ++k) {
            double nuc = 0.0;
            for (std::int64_t a = 0; a < c.mol.natoms; ++a) {
                const double* R = c.mol.xyz.data() + 3 * a;
                const double d[3] = {s[p][0] - R[0], s[p][1] - R[1], s[p][2] - R[2]};
                const double r = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
                nuc += c.mol.charge[static_cast<std::size_t>(a)] * d[k] / (r * r * r);
            }
            EXPECT_NEAR(E[3 * p + static_cast<std::size_t>(k)], total[p][static_cast<std::size_t>(k)] - nuc, 1e-8)
                << "point " << p << " component " << k;
        }
    // a zero density gives a zero field
    const auto Z = qx::polenvpot(std::vector<double>(D.size(), 0.0), c.view, pe);
    EXPECT_EQ(Z, std::vector<double>(Z.size(), 0.0));
    // a site marked too close to an atom or beyond the cut-off is no evaluation point; the others keep
    // their order
    auto marked = pe;
    marked.too_close[1] = true;
    marked.too_far[4] = true;
    const auto Em = qx::polenvpot(D, c.view, marked);
    ASSERT_EQ(Em.size(), 3u * 8u);
    std::size_t q = 0;
    for (std::size_t p = 0; p < s.size(); ++p) {
        if (p == 1 || p == 4) continue;
        for (std::size_t k = 0; k < 3; ++k)
            EXPECT_EQ(Em[3 * q + k], E[3 * p + k]) << "point " << p;
        ++q;
    }
}

// The response's operator is the potential of its induced dipoles as the multipole route builds it.
TEST(PolarizableSites, ResponseOperatorEqualsThePointDipolePotential) {
    testing::internal::CaptureStdout();
    const qx::calculation c = qx::load_calculation((fs::path(QX_SOURCE_DIR) / "examples" / "h2o").string());
    qx_test::captured_stdout();
    const auto D = qx::density_in_ao(c, c.alpha, c.occ.alpha, true);
    auto pe = sites({{0.5, 3.0, 2.0, 0.3, 0, 0, 0, 4.0}, {-1.0, -2.5, 3.5, -0.3, 0, 0, 0, 3.0}});
    const qx::c1_sao_layer c1(c.ncart());
    std::vector<double> h(static_cast<std::size_t>(c.ncart() * (c.ncart() + 1) / 2), 0.0), ref(h.size(), 0.0);
    qx::indpolcont(pe, c.mol, c.view, c1, D, h);
    ASSERT_EQ(pe.induced.size(), 6u);
    EXPECT_LT(pe.epol, 0.0);
    std::vector<qx::multipole_site> dip(2);
    for (int p = 0; p < 2; ++p) {
        dip[static_cast<std::size_t>(p)].r = {pe.xyz[3 * p], pe.xyz[3 * p + 1], pe.xyz[3 * p + 2]};
        dip[static_cast<std::size_t>(p)].rank = 1;
        for (int k = 0; k < 3; ++k)
            dip[static_cast<std::size_t>(p)].m[static_cast<std::size_t>(1 + k)] = pe.induced[static_cast<std::size_t>(3 * p + k)];
    }
    const auto pairs = qx::screened_shellpairs(c.view, c.mol, 50.0, c1.shell_pair_table());
    qx::symhpcs(ref, pairs, 50.0, c.view, dip, c1);
    double big = 0.0;
    for (double x : ref)
        big = std::max(big, std::fabs(x));
    ASSERT_GT(big, 1e-6);
    for (std::size_t k = 0; k < h.size(); ++k)
        EXPECT_NEAR(h[k], ref[k], 1e-12 * big) << k;

    // under symmetry the response stops
    const qx::point_group_layer layer(c.group, c.sao, c.symshell, &c.symnuc, c.ncart(), c.spherical);
    std::vector<double> hs(static_cast<std::size_t>(c.nsao_packed), 0.0);
    EXPECT_EQ(qxtest::fatal_text([&] { qx::indpolcont(pe, c.mol, c.view, layer, D, hs); }),
              "ntrans >1; symetry not supported for induced dipoles");
}

} // namespace

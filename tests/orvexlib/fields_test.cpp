// Field input ($fldopt, $electrostatic field), the symmetry check, the nuclei's field energy and the
// finite-field dipole moment and polarizability.
#include "orvexlib/fields_input.hpp"
#include "orvexlib/fields_response.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "../support/atoms.hpp"
#include "../support/fatal_capture.hpp"
#include "../support/reference_values.hpp"
#include "../support/runtime.hpp"

namespace {

// Nine numbers make one symmetry operation; the identity alone puts no restriction on a field, so
// tests that are not about symmetry use it.
const std::vector<double> c1 = {1, 0, 0, 0, 1, 0, 0, 0, 1};
// C2v with the C2 axis along z: E, C2(z), sigma(xz), sigma(yz)
const std::vector<double> c2v = {1, 0, 0, 0, 1,  0, 0, 0, 1, -1, 0, 0, 0, -1, 0, 0, 0, 1,
                                 1, 0, 0, 0, -1, 0, 0, 0, 1, -1, 0, 0, 0, 1,  0, 0, 0, 1};

// The options, the printout and the stop text of one read, kept together so that a test can check
// what was printed and stored before a fatal stop.
struct read_result {
    qx::field_options f;
    std::string out, stop = "(no stop)";
};

// Reads a control text through rdfld in a scratch directory. The number of operations is derived
// from the length of ops, so a list whose length is no multiple of nine would lose its tail.
read_result read_fields(const std::string& control, const std::vector<double>& ops = c1) {
    qx_test::scratch_dir dir;
    qx_test::write_file("control", control);
    read_result r;
    // The field table must have its size before rdfld fills it. The 100 places given here are the
    // limit that the "too many fields" case exceeds by one.
    qx::allocate_field_opt(r.f, 100);
    std::ostringstream out;
    r.stop = qxtest::fatal_text([&] {
        qx::rdfld(r.f, "control", qx::type_mpiparam::mpiparam{}, ops,
                  static_cast<std::int64_t>(ops.size() / 9), out);
    });
    r.out = out.str();
    return r;
}

TEST(FieldInput, Switches) {
    struct row {
        const char* fldopt;
        bool d1, d2, fields, geo;
        double edelt;
        std::int64_t nfield;
    };
    // The first-derivative set has 6 fields, a plus and a minus step along each axis. The
    // second-derivative set of 18 includes those 6, so asking for both still gives 18. A step that
    // is not a number, such as "abc", keeps the default 0.005, and text behind "#" or in the next
    // group does not count.
    const row rows[] = {
        {"", false, false, false, false, 0.005, 0},
        {"$fldopt 1st derivative\n", true, false, false, false, 0.005, 6},
        {"$fldopt 2nd derivative\n", false, true, false, false, 0.005, 18},
        {"$fldopt 1st derivative\n 2nd derivative\n", true, true, false, false, 0.005, 18},
        {"$fldopt\n 1st derivative off\n", false, false, false, false, 0.005, 0},
        {"$fldopt\n 1st derivative on\n", true, false, false, false, 0.005, 6},
        {"$fldopt 1st whatever\n", false, false, false, false, 0.005, 0},
        {"$fldopt edelt 0.002 1st derivative\n", true, false, false, false, 0.002, 6},
        {"$fldopt edelt=0.002 1st derivative\n", true, false, false, false, 0.002, 6},
        {"$fldopt edelt = 0.002 1st derivative\n", true, false, false, false, 0.002, 6},
        {"$fldopt edelt abc 1st derivative\n", true, false, false, false, 0.005, 6},
        // the word after "derivative" is its value, whatever it is
        {"$fldopt 1st derivative edelt 0.002\n", true, false, false, false, 0.005, 6},
        {"$fldopt 1st derivative on # 2nd derivative\n", true, false, false, false, 0.005, 6},
        {"$fldopt\n$title 2nd derivative\n", false, false, false, false, 0.005, 0},
    };
    for (const auto& r : rows) {
        // The closing $end is appended here, so the table rows hold just the group under test.
        const auto res = read_fields(std::string(r.fldopt) + "$end\n");
        ASSERT_EQ(res.stop, "(no stop)") << r.fldopt;
        EXPECT_EQ(res.f.deriv1, r.d1) << r.fldopt;
        EXPECT_EQ(res.f.deriv2, r.d2) << r.fldopt;
        EXPECT_EQ(res.f.fields, r.fields) << r.fldopt;
        EXPECT_EQ(res.f.geofld, r.geo) << r.fldopt;
        EXPECT_DOUBLE_EQ(res.f.edelt, r.edelt) << r.fldopt;
        EXPECT_EQ(res.f.nfield, r.nfield) << r.fldopt;
    }
    EXPECT_TRUE(read_fields("$end\n").out.empty()) << "no $fldopt prints nothing";
    // "fields" takes "geofield" as its value word
    const auto fg = read_fields("$fldopt fields geofield\n$electrostatic field\n 0 0 0.001\n$end\n");
    EXPECT_TRUE(fg.f.fields);
    EXPECT_FALSE(fg.f.geofld);
}

TEST(FieldInput, DerivativeFieldsInTableOrder) {
    const auto r = read_fields("$fldopt edelt 0.5 2nd derivative\n$end\n");
    ASSERT_EQ(r.f.nfield, 18);
    // The order is part of the contract with the response code, which gets plain energies and
    // knows their fields by position: 1 to 6 are the axis steps, 7 to 10 the sign pairs in xy, 11
    // to 14 in xz, 15 to 18 in yz.
    const int dir[18][3] = {{1, 0, 0},  {-1, 0, 0},  {0, 1, 0},  {0, -1, 0},  {0, 0, 1},  {0, 0, -1},
                            {1, 1, 0},  {1, -1, 0},  {-1, 1, 0}, {-1, -1, 0}, {1, 0, 1},  {1, 0, -1},
                            {-1, 0, 1}, {-1, 0, -1}, {0, 1, 1},  {0, 1, -1},  {0, -1, 1}, {0, -1, -1}};
    // Both indices of e start at 1, the component first and the field second. A step of 0.5 is
    // exact in binary, which allows plain equality.
    for (std::int64_t i = 1; i <= 18; ++i)
        for (std::int64_t c = 1; c <= 3; ++c)
            EXPECT_EQ(r.f.e(c, i), 0.5 * dir[i - 1][c - 1]);
    EXPECT_NE(r.out.find("\n ELECTROSTATIC FIELD OPTIONS read in from data group $fldopt :\n\n"
                         " 2nd. numerical derivatives of electrostatic field\n"
                         " incremental field strength is : delta =   0.5000    \n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("   18 :  Ex =   0.000000 Ey =  -0.500000 Ez =  -0.500000\n"), std::string::npos)
        << r.out;
}

TEST(FieldInput, ExplicitFields) {
    // A line with four numbers gives a direction and a strength; the direction is normalised, so 1
    // 1 0 with 0.01 becomes 0.01 / sqrt(2) = 0.007071 in x and y. Three numbers are taken as the
    // components themselves. Comment and blank lines are skipped and use up no field number.
    auto r = read_fields("$fldopt fields\n 1st derivative\n$electrostatic field\n"
                         " 1 1 0 0.01\n# comment\n\n 0 0 0 0.01\n 0 0 0.001\n$end\n");
    ASSERT_EQ(r.stop, "(no stop)");
    // Six derivative fields come first and the three explicit ones follow, which is why the checks
    // below start at field 7.
    EXPECT_EQ(r.f.nfield, 9);
    EXPECT_NEAR(r.f.e(1, 7), 0.01 / std::sqrt(2.0), 1e-16);
    EXPECT_NEAR(r.f.e(2, 7), 0.01 / std::sqrt(2.0), 1e-16);
    // A direction of length zero cannot be normalised; it has to end as a zero field and not as a
    // NaN.
    EXPECT_EQ(r.f.e(1, 8), 0.0);
    EXPECT_EQ(r.f.e(3, 9), 0.001);
    EXPECT_NE(r.out.find("    7 :  Ex =   0.007071 Ey =   0.007071 Ez =   0.000000\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\n  option $electrostatic field found \n\n"), std::string::npos);
    EXPECT_NE(r.out.find(" SCF calculations for non-zero electrostatic fields\n"), std::string::npos);

    std::string many = "$fldopt fields\n$electrostatic field\n";
    for (int i = 0; i < 101; ++i)
        many += " 0 0 0.001\n";
    EXPECT_EQ(read_fields(many + "$end\n").stop, " too many fields !");
    EXPECT_EQ(read_fields("$fldopt fields\n$electrostatic field\n 0 0\n$end\n").stop,
              " z-component of E is undefined ");
    // A geometry run needs exactly one field: two are refused here and none in the next case, with
    // the same stop text. The absent group also gets its own notice in the printout.
    EXPECT_EQ(read_fields("$fldopt geofield\n$electrostatic field\n 0 0 1\n 0 0 2\n$end\n").stop,
              "geofld.and.nfield.ne.1");
    r = read_fields("$fldopt geofield\n$end\n");
    EXPECT_EQ(r.stop, "geofld.and.nfield.ne.1");
    EXPECT_NE(r.out.find(" lack of data group $electrostatic field !!! "), std::string::npos);
    r = read_fields("$fldopt geofield\n$electrostatic field\n 0 0 0.001\n$end\n");
    EXPECT_EQ(r.stop, "(no stop)");
    EXPECT_TRUE(r.out.find("ELECTROSTATIC") == std::string::npos) << "geofield alone prints nothing";
}

// A field step or component that reads as a number but not as a finite one stops where it is read, with
// the group, the file and the line; the x component goes first, the strength last.
TEST(FieldInput, NumbersThatAreNotFiniteStop) {
    // Words such as nan, inf and 1d999 parse as numbers and therefore do not fall back to the
    // default the way "abc" does; they must stop the run. The quoted line has its leading blanks
    // removed, and the last two cases are finite values outside the allowed range.
    const std::pair<std::string, std::string> cases[] = {
        {"$fldopt edelt=nan 1st derivative\n",
         "$fldopt in control, line \"$fldopt edelt=nan 1st derivative\": edelt \"nan\" is not a finite number"},
        {"$fldopt\n 1st derivative\n   edelt 1d999\n",
         "$fldopt in control, line \"edelt 1d999\": edelt \"1d999\" is not a finite number"},
        {"$fldopt fields\n$electrostatic field\n  inf 0 0\n",
         "$electrostatic field in control, line \"inf 0 0\": Ex \"inf\" is not a finite number"},
        {"$fldopt fields\n$electrostatic field\n 0 0 0.001\n 0 -nan 0\n",
         "$electrostatic field in control, line \"0 -nan 0\": Ey \"-nan\" is not a finite number"},
        {"$fldopt geofield\n$electrostatic field\n 0 0 1 1e999\n",
         "$electrostatic field in control, line \"0 0 1 1e999\": strength \"1e999\" is not a finite number"},
        // a step of zero gives no derivative, a field of 1e300 nothing finite
        {"$fldopt edelt=0 1st derivative\n",
         "$fldopt in control, line \"$fldopt edelt=0 1st derivative\": |edelt| \"0\" is outside 0 < |edelt| <= 999.999999"},
        {"$fldopt fields\n$electrostatic field\n 0 0 1e300\n",
         "$electrostatic field in control, line \"0 0 1e300\": Ez \"1e300\" is outside -999.999999 <= Ez <= 999.999999"},
    };
    for (const auto& [control, message] : cases)
        EXPECT_EQ(read_fields(control + "$end\n").stop, message) << control;
}

TEST(FieldInput, SymmetryCheck) {
    // The twofold axis along z turns x into -x, so a field along x is not invariant, while the
    // field along z in the next check is.
    auto r = read_fields("$fldopt fields\n$electrostatic field\n 0.001 0 0\n$end\n", c2v);
    EXPECT_EQ(r.stop, " symmetry breaking ");
    EXPECT_NE(r.out.find("\n vector   1 with components x =   0.001000 y =   0.000000 z =   0.000000\n"
                         " is not totally symmetric under this group \n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(read_fields("$fldopt fields\n$electrostatic field\n 0 0 0.001\n$end\n", c2v).stop, "(no stop)");
    // An x component of 1e-6 passes where 0.001 fails: the comparison has a tolerance, so rounding
    // noise in a field does not stop a run.
    EXPECT_EQ(read_fields("$fldopt fields\n$electrostatic field\n 1e-6 0 0\n$end\n", c2v).stop, "(no stop)");
    // The generated fields go through the same check, and their steps along x and y break this
    // group; derivatives by finite fields therefore need a lower symmetry.
    EXPECT_EQ(read_fields("$fldopt 1st derivative\n$end\n", c2v).stop, " symmetry breaking ");

    // with the stop flag 0 the check reports the break and returns 1
    qx::field_options f;
    qx::allocate_field_opt(f, 2);
    // Set by hand, since rdfld does not run here and the check covers as many fields as this count
    // says.
    f.nfield = 2;
    f.e(1, 1) = 0.01;
    std::int64_t stop = 0;
    std::ostringstream out;
    qx::echeck(f, 4, c2v, stop, out);
    EXPECT_EQ(stop, 1);
}

using qx_test::atoms;

TEST(FieldResponse, NuclearFieldEnergy) {
    const auto m = atoms({{0, 0, 1, 1}});
    // The energy is minus charge times position times field: -(1 * 1 * 0.01) = -0.01 for a unit
    // charge at z = 1.
    EXPECT_DOUBLE_EQ(qx::repfld(1, m.charge.data(), m.xyz.data(), 0, 0, 0.01), -0.01);
    // The charge lies on the z axis, so field components along x and y do no work on it.
    EXPECT_EQ(qx::repfld(1, m.charge.data(), m.xyz.data(), 0.3, -0.2, 0), 0.0);
    // With no atoms the sum is empty and the null pointers must not be read.
    EXPECT_EQ(qx::repfld(0, nullptr, nullptr, 1, 1, 1), 0.0);
}

// Energies E(F) = E0 - mu.F - 1/2 F alpha F + REPFLD(F) (the run energies include the nuclei's field
// energy). All numbers are dyadic, so the differences are exact.
struct synthetic {
    double e0 = -0.5;
    double mu[3] = {0.25, -0.5, 0.125};
    // Kept symmetric, with six different values, so that a swap of two tensor elements shows up in
    // the results.
    double a[3][3] = {{2.0, 0.25, -0.5}, {0.25, 6.5, 0.75}, {-0.5, 0.75, 5.0}};
    qx::structure mol = atoms({{0, 0, -0.25, 8}, {0, 1.5, 1, 1}, {0, -1.5, 1, 1}});
    // Returns the energies in run order, the field-free one at index 0 and field i at index i. The
    // isotropic variant drops the dipole and puts 3 on the diagonal of the tensor.
    std::vector<double> energies(const qx::field_options& f, bool isotropic = false) const {
        std::vector<double> E(static_cast<std::size_t>(f.nfield + 1));
        for (std::int64_t i = 0; i <= f.nfield; ++i) {
            double F[3] = {0, 0, 0};
            if (i > 0)
                for (int c = 0; c < 3; ++c)
                    F[c] = f.e(c + 1, i);
            // Worked for the first field with a step h of 0.0078125: -0.5 - 0.25 h - 0.5 * 2 h * h
            // = -0.50201416015625. The mirrored field changes the sign of the linear term, so half
            // the difference of the two over h returns the dipole and their sum the
            // polarizability.
            double e = e0;
            for (int c = 0; c < 3; ++c) {
                e -= (isotropic ? 0.0 : mu[c]) * F[c];
                for (int d = 0; d < 3; ++d)
                    e -= 0.5 * F[c] * (isotropic ? (c == d ? 3.0 : 0.0) : a[c][d]) * F[d];
            }
            E[static_cast<std::size_t>(i)] =
                e + qx::repfld(mol.natoms, mol.charge.data(), mol.xyz.data(), F[0], F[1], F[2]);
        }
        return E;
    }
};

// Sets up the generated fields without a control file. The flags and the step have to be in place
// before flddef, which takes them from the record and fills in the fields and their number.
qx::field_options derivative_fields(bool second, double edelt) {
    qx::field_options f;
    qx::allocate_field_opt(f, 100);
    f.deriv1 = !second;
    f.deriv2 = second;
    f.edelt = edelt;
    qx::flddef(f);
    return f;
}

TEST(FieldResponse, DipoleAndPolarizabilityFromEnergies) {
    const synthetic s;
    // The axis steps of the first set give the dipole and the diagonal. The off-diagonal elements
    // need the fields with two components, so the smaller set reports them as zero with full
    // false.
    for (bool second : {false, true}) {
        // The step is 2 to the power -7, which keeps the products in the synthetic energies exact.
        const auto f = derivative_fields(second, 0.0078125);
        const auto r = qx::finite_field_response(f, s.energies(f), s.mol);
        ASSERT_TRUE(r.derivatives);
        // Charge times z summed over the atoms: 8 * -0.25 + 1 + 1 = 0. The x and y sums vanish
        // because of the positions.
        const double nuc[3] = {0.0, 0.0, 8 * -0.25 + 2.0};
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(r.elec[c], s.mu[c], 1e-8);
            EXPECT_NEAR(r.nuc[c], nuc[c], 1e-15);
            EXPECT_NEAR(r.total[c], s.mu[c] + nuc[c], 1e-8);
        }
        EXPECT_NEAR(r.axx, 2.0, 1e-8);
        EXPECT_NEAR(r.ayy, 6.5, 1e-8);
        EXPECT_NEAR(r.azz, 5.0, 1e-8);
        EXPECT_EQ(r.full, second);
        EXPECT_NEAR(r.axy, second ? 0.25 : 0.0, 1e-8);
        EXPECT_NEAR(r.axz, second ? -0.5 : 0.0, 1e-8);
        EXPECT_NEAR(r.ayz, second ? 0.75 : 0.0, 1e-8);
        // The first field that is not a derivative field follows directly after the 6 or 18
        // generated ones.
        EXPECT_EQ(r.first_explicit, second ? 19 : 7);
    }
    // a field-linear energy gives the dipole and no polarizability; an isotropic one no dipole
    synthetic lin;
    for (auto& row : lin.a)
        for (double& x : row)
            x = 0.0;
    // This step is not dyadic, and the second differences are divided by its square, 1e-6, which
    // magnifies rounding errors; hence the wider tolerance for the tensor.
    const auto f = derivative_fields(true, 0.001);
    auto r = qx::finite_field_response(f, lin.energies(f), lin.mol);
    EXPECT_NEAR(r.azz, 0.0, 1e-6);
    EXPECT_NEAR(r.elec[1], -0.5, 1e-9);
    r = qx::finite_field_response(f, s.energies(f, true), s.mol);
    EXPECT_NEAR(r.axx, 3.0, 1e-6);
    EXPECT_NEAR(r.ayz, 0.0, 1e-6);
    EXPECT_NEAR(r.elec[2], 0.0, 1e-9);
}

// psi4 1.3.2's water in the 18 standard fields of step 0.001 (tests/data/embed/h2o_fields, made by
// tests/data/embed/psi4_finite_fields.py; the energies include the nuclei's field energy): the central
// differences give psi4's analytic SCF dipole and CPHF polarizability.
TEST(FieldResponse, Psi4FieldEnergiesGivePsi4sDipoleAndPolarizability) {
    const auto ref = qx_test::read_key_values(std::string(QX_TEST_DATA) + "/embed/h2o_fields");
    const auto& e = ref.at("energy");
    std::vector<double> E;
    // The list holds pairs, and the second number of each is the energy. The result must have 19
    // entries, the field-free energy and the 18 fields in the order that flddef generates.
    for (std::size_t k = 0; k + 1 < e.size(); k += 2)
        E.push_back(e[k + 1]);
    ASSERT_EQ(E.size(), 19u);
    const auto mol = atoms({{0, 0, -0.124, 8}, {0, 1.430, 0.984, 1}, {0, -1.430, 0.984, 1}});
    const auto r = qx::finite_field_response(derivative_fields(true, 0.001), E, mol);
    const auto& mu = ref.at("dipole");
    const auto& a = ref.at("alpha");
    // The reference is compared with the total, the electronic and nuclear parts together.
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(r.total[c], mu[static_cast<std::size_t>(c)], 1e-5) << c;
    EXPECT_NEAR(r.total[2], 0.839281, 1e-5);
    // The reference list runs xx, yy, zz, xy, xz, yz, with the diagonal first.
    EXPECT_NEAR(r.axx, a[0], 1e-4);
    EXPECT_NEAR(r.ayy, a[1], 1e-4);
    EXPECT_NEAR(r.azz, a[2], 1e-4);
    EXPECT_NEAR(r.axy, a[3], 1e-4);
    EXPECT_NEAR(r.axz, a[4], 1e-4);
    EXPECT_NEAR(r.ayz, a[5], 1e-4);
}

TEST(FieldResponse, PrintoutAndGroups) {
    qx_test::scratch_dir dir;
    qx_test::write_file("control", "$title\n$end\n");
    const synthetic s;
    auto f = derivative_fields(true, 0.0078125);
    f.fields = true;
    f.nfield = 19;
    // One explicit field is added behind the 18 generated ones. The energies must be computed
    // after this, because their number follows nfield.
    f.e(3, 19) = 0.01;
    auto E = s.energies(f);
    std::vector<bool> made(E.size(), true);
    std::ostringstream out;
    // The notes go to std::cout and the tables to the string stream, so the capture has to start
    // before prtfld and end before the console text is searched.
    testing::internal::CaptureStdout();
    qx::prtfld(f, E, made, s.mol, false, "control", "orvex", out, std::cout);
    const std::string console = qx_test::captured_stdout();
    const std::string o = out.str();
    EXPECT_NE(o.find("       Dipole moment :\n                 elec          nuc         total   (a.u.)\n"
                     "      x        0.250000     0.000000     0.250000\n"
                     "      y       -0.500000     0.000000    -0.500000\n"
                     "      z        0.125000     0.000000     0.125000\n"),
              std::string::npos)
        << o;
    // |mu| = sqrt(0.328125) = 0.5728219619, times 2.5417464511340113 = 1.4559681887 (by hand)
    EXPECT_NE(o.find("       |dipole moment| =     0.5728 a.u. =     1.4560 debye\n"), std::string::npos)
        << o;
    // The energy is printed without the zero before the decimal point. The field-free row comes
    // first, then the explicit field.
    EXPECT_NE(o.find("       efield-x        efield-y        efield-z           energy\n"
                     "       0.00000         0.00000         0.00000       -.50000000000000    \n"),
              std::string::npos)
        << o;
    EXPECT_NE(o.find("       0.00000         0.00000         0.01000       "), std::string::npos) << o;
    EXPECT_EQ(o.find("       0.00781"), std::string::npos) << "the derivative fields are not tabulated";
    EXPECT_NE(console.find("polarizabilities written onto data group $polarizability"), std::string::npos);
    // The groups are put in ahead of $end. The trace is (2 + 6.5 + 5) / 3 = 4.5. The anisotropy is
    // the root of half of 20.25 + 2.25 + 9 + 6 * 0.875 = 36.75, which is 4.2866.
    EXPECT_EQ(qx_test::read_file("control"),
              "$title\n"
              "$dipole from orvex\n"
              "  x     0.25000000000000    y    -0.50000000000000    z     0.12500000000000    a.u.\n"
              "   | dipole | =    1.4559792034  debye\n"
              "$polarizability  1/3 Tr(alpha) =    4.5000  Anisotropy =    4.2866\n"
              "             2.00000000\n"
              "             0.25000000             6.50000000\n"
              "            -0.50000000             0.75000000             5.00000000\n"
              "$end\n");

    // on one stream the blocks follow one another: dipole, tensor, then the table of the field energies
    std::ostringstream one;
    qx::prtfld(f, E, made, s.mol, false, "control", "orvex", one, one);
    const std::string all = one.str();
    const auto dipole = all.find("Dipole moment :"), tensor = all.find("       polarizability :"),
               table = all.find("Finite fields :");
    ASSERT_NE(tensor, std::string::npos) << all;
    EXPECT_LT(dipole, tensor);
    EXPECT_LT(tensor, table) << all;

    // an analysis-only run made no field runs: nothing printed, no group rewritten
    qx_test::write_file("control", "$title\n$end\n");
    std::ostringstream none;
    // The flags mark which energies were really computed. With just the field-free one there is
    // nothing to take differences of.
    std::vector<bool> only_zero(E.size(), false);
    only_zero[0] = true;
    qx::prtfld(f, E, only_zero, s.mol, true, "control", "orvex", none, std::cout);
    EXPECT_TRUE(none.str().empty());
    EXPECT_EQ(qx_test::read_file("control"), "$title\n$end\n");
}

// The first-derivative fields alone: the diagonal staircase of $polarizability and the table after the six
// derivative fields; a single geofield run without derivatives: its row only, no dipole and no groups.
TEST(FieldResponse, DiagonalTensorAndGeometryFieldTable) {
    qx_test::scratch_dir dir;
    qx_test::write_file("control", "$title\n$end\n");
    const synthetic s;
    auto f = derivative_fields(false, 0.0078125);
    f.fields = true;
    f.nfield = 7;
    f.e(3, 7) = 0.01;
    const auto E = s.energies(f);
    std::ostringstream out, notes;
    qx::prtfld(f, E, std::vector<bool>(E.size(), true), s.mol, false, "control", "orvex", out, notes);
    const auto at = out.str().find("       efield-x");
    ASSERT_NE(at, std::string::npos) << out.str();
    const auto rows = qx_test::lines_of(out.str().substr(at));
    ASSERT_GE(rows.size(), 4u);
    // The first 53 characters hold the three field columns and are compared as text. The energy
    // behind them is compared as a number, within the digits that are printed.
    EXPECT_EQ(rows[1].substr(0, 53), "       0.00000         0.00000         0.00000       ");
    EXPECT_EQ(rows[2].substr(0, 53), "       0.00000         0.00000         0.01000       ");
    EXPECT_NEAR(std::stod(rows[2].substr(53)), E[7], 1e-13);
    EXPECT_EQ(rows[3], "  " + std::string(76, '*'));
    // Without the off-diagonal elements the first line of the group gives the trace alone and no
    // anisotropy, and each step of the staircase holds one diagonal element.
    const std::string control = qx_test::read_file("control");
    const auto g = control.find("$polarizability");
    ASSERT_NE(g, std::string::npos) << control;
    // each element 3 blanks after the 0, 23 and 46 blanks of its step
    EXPECT_EQ(control.substr(g), "$polarizability  1/3 Tr(alpha) =    4.5000\n" + std::string(13, ' ') +
                                     "2.00000000\n" + std::string(36, ' ') + "6.50000000\n" +
                                     std::string(59, ' ') + "5.00000000\n$end\n");

    qx_test::write_file("control", "$title\n$end\n");
    qx::field_options geo;
    qx::allocate_field_opt(geo, 100);
    geo.fields = true;
    geo.geofld = true;
    geo.nfield = 1;
    geo.e(3, 1) = 0.001;
    std::ostringstream one;
    // The flag of the field-free energy is false, so its 0.0 must not appear as a row; the table
    // goes straight to the one field that was run.
    qx::prtfld(geo, {0.0, -76.25}, {false, true}, s.mol, true, "control", "orvex", one, one);
    EXPECT_EQ(one.str(), "\n\n  " + std::string(76, '*') +
                             "\n       Finite fields :\n"
                             "       efield-x        efield-y        efield-z           energy\n"
                             "       0.00000         0.00000         0.00100       -76.250000000000    \n  " +
                             std::string(76, '*') + "\n\n");
    EXPECT_EQ(qx_test::read_file("control"), "$title\n$end\n");
}

} // namespace

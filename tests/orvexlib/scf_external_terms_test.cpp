// The environment's SCF terms: embedding sites (point charges, multipoles, Gaussian charges), a periodic
// lattice, the frozen-density potential of another subsystem and a homogeneous field give a Fock
// contribution that is the derivative of the energy the SCF counts of them (along a random symmetric
// direction X, (E(D + hX) - E(D - hX)) / 2h against the pairing tr(F X) of the SCF's energy traces); the
// dispersion correction adds nothing to the Fock sets and its energy once to the nuclear energy; all of
// them join H and the nuclear energy in the order the set-up sums them. Water from the examples.
#include "calculation/support.hpp"
#include "orvexlib/embedding_input.hpp"
#include "orvexlib/scf_energy.hpp"
#include "orvexlib/scf_external_terms.hpp"
#include "scf_fd_support.hpp"
#include "support/runtime.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace scf_fd;

// One pass of the term at densities d as the SCF makes it: the term's fixed operator joins H (zero here),
// the one-electron energy is the trace of that H with the total density, and the Fock sets are H with the
// three layers.
evaluation pass_of(const water& w, qx::scf::scf_term& t, const vec& d, bool uhf) {
    const i64 ntri = w.ntri(), nsets = uhf ? 2 : 1;
    vec h(zu(ntri), 0.0), g(d.size(), 0.0), fock(d.size(), 0.0);
    t.add_fixed_one_electron(h);
    qx::scf::scf_pass p;
    p.uhf = uhf;
    p.nsets = nsets;
    p.ntri = ntri;
    p.dens = &d;
    p.ddens = &d;
    p.g = &g;
    t.build(p);
    vec h1 = h;
    t.add_one_electron(h1);
    for (i64 s = 0; s < nsets; ++s)
        for (i64 k = 0; k < ntri; ++k)
            fock[zu(s * ntri + k)] = h1[zu(k)];
    t.add_two_particle(p, fock, 1.0);
    t.add_response(p, fock);
    double e1 = 0.0, e2 = 0.0;
    qx::scf::esumcl(w.b, d.data(), h.data(), g.data(), e1, e2, uhf);
    const qx::scf::term_energy e = t.energy();
    return {e1 + e.external + e.xc, fock};
}

void expect_fock_is_energy_derivative(const water& w, qx::scf::scf_term& t, bool uhf, unsigned seed) {
    const vec d = random_direction(zu((uhf ? 2 : 1) * w.ntri()), seed);
    scf_fd::expect_fock_is_energy_derivative(
        w, [&](const vec& at) { return pass_of(w, t, at, uhf); }, d, uhf, seed + 1);
}

// The environment's terms as the SCF holds them.
qx::scf::scf_terms terms_of(const qx::scf::scf_environment& env) {
    qx::scf::scf_terms terms;
    for (auto& p : qx::scf::external_terms(env)) {
        terms.steps.push_back(p.get());
        terms.owned.push_back(std::move(p));
    }
    return terms;
}

// Sites a few bohr from the molecule: charges, then dipoles and quadrupoles, then Gaussian charges.
TEST(ScfTermDerivatives, EmbeddingSites) {
    struct site_case {
        const char* name;
        i64 mxrank;
        bool gaussian;
    } cases[] = {
        {"point charges", 0, false}, {"multipoles to quadrupoles", 2, false}, {"Gaussian charges", 0, true}};
    water w("", true);
    for (const site_case& sc : cases) {
        for (bool uhf : {false, true}) {
            SCOPED_TRACE(std::string(sc.name) + (uhf ? ", two spins" : ""));
            qx::type_multmom::multmom s;
            const i64 nvalues = qx::multipole_values(sc.mxrank);
            qx::type_multmom::allocate_multmom(s, 2, sc.mxrank, nvalues, sc.gaussian);
            const double xyz[2][3] = {{0.5, 4.0, 3.0}, {-1.0, -3.5, 4.5}};
            for (i64 i = 1; i <= 2; ++i) {
                for (i64 k = 0; k < 3; ++k)
                    s.xyz[zu(3 * (i - 1) + k)] = xyz[i - 1][k];
                for (i64 m = 1; m <= nvalues; ++m)
                    s.moment(i, m) = (i == 1 ? 0.4 : -0.7) / double(m);
                if (sc.gaussian) s.exponent(i, 1) = i == 1 ? 1.5 : 0.8;
            }
            vec v(zu(w.ntri()), 0.0);
            qx::add_site_potential(w.c, s, v);
            qx::scf::potential_term t(v, 0.25);
            expect_fock_is_energy_derivative(w, t, uhf, 41);
            EXPECT_EQ(t.energy().nuclear, 0.25);
        }
    }
}

// Two point charges a few bohr from the molecule, as the integrals of a lattice's near field: the lattice
// term adds them into the H it is handed.
qx::type_multmom::multmom two_charges() {
    qx::type_multmom::multmom s;
    qx::type_multmom::allocate_multmom(s, 2, 0, 1, false);
    const double xyz[6] = {0.5, 4.0, 3.0, -1.0, -3.5, 4.5};
    for (std::size_t k = 0; k < 6; ++k)
        s.xyz[k] = xyz[k];
    s.moment(1, 1) = 0.6;
    s.moment(2, 1) = -0.9;
    return s;
}

// The periodic lattice (its potential added into H by the term) and the frozen-density potential of the
// other subsystem (a symmetric matrix read from file; random here).
TEST(ScfTermDerivatives, LatticeAndFrozenDensityPotential) {
    water w("", true);
    const qx::type_multmom::multmom charges = two_charges();
    const qx::calculation& c = w.c;
    for (bool uhf : {false, true}) {
        SCOPED_TRACE(uhf ? "two spins" : "closed shell");
        qx::scf::lattice_term lattice([&](vec& h) { qx::add_site_potential(c, charges, h); }, -0.375);
        expect_fock_is_energy_derivative(w, lattice, uhf, 61);
        EXPECT_EQ(lattice.energy().nuclear, -0.375);
        qx::scf::potential_term frozen(random_direction(zu(w.ntri()), 67), 0.0);
        expect_fock_is_energy_derivative(w, frozen, uhf, 71);
        EXPECT_EQ(frozen.energy().nuclear, 0.0);
    }
}

// A field along the symmetry axis of C2v water, and one in a general direction without symmetry.
TEST(ScfTermDerivatives, ElectricField) {
    for (bool c1 : {false, true}) {
        for (bool uhf : {false, true}) {
            SCOPED_TRACE(std::string(c1 ? "C1, general field" : "C2v, field along z") +
                         (uhf ? ", two spins" : ""));
            water w("", c1);
            const std::array<double, 3> field =
                c1 ? std::array<double, 3>{0.01, -0.02, 0.005} : std::array<double, 3>{0.0, 0.0, 0.02};
            const vec dipole = qx::field_dipole_integrals(w.c);
            ASSERT_EQ(dipole.size(), zu(3 * w.ntri()));
            qx::scf::field_term t(dipole, field, -0.125);
            expect_fock_is_energy_derivative(w, t, uhf, 53);
            EXPECT_EQ(t.energy().nuclear, -0.125);
        }
    }
}

// The dispersion correction has no operator: H and every Fock layer stay as they are, and its energy
// joins the nuclear energy once, after the parts before it and before the sites' and the field's, as the
// set-up sums the printed nuclear energy.
TEST(ScfExternalTerms, DispersionAddsNothingToTheFockSetsAndItsEnergyOnce) {
    water w("", false);
    qx::scf::scf_environment env;
    env.dispersion = true;
    env.edisp = -3.780038235605e-05;
    env.sites.assign(zu(w.ntri()), 0.0);
    env.sites_nuclei = 0.5;
    env.field_on = true;
    env.field = {0.0, 0.0, 0.001};
    env.dipole.assign(zu(3 * w.ntri()), 0.0);
    env.field_nuclei = 1.0e-3;
    const qx::scf::scf_terms terms = terms_of(env);
    ASSERT_EQ(terms.steps.size(), 3u);
    const double enuc = 9.194203749150;
    EXPECT_EQ(terms.nuclear_energy(enuc), ((enuc + env.edisp) + env.sites_nuclei) + env.field_nuclei);
    EXPECT_EQ(qx::scf::with_environment(env, vec(zu(w.ntri()), 1.0)), vec(zu(w.ntri()), 1.0));
    const qx::scf::term_energy sum = terms.energy();
    EXPECT_EQ(sum.external, 0.0);
    EXPECT_EQ(sum.xc, 0.0);

    qx::scf::dispersion_term t(env.edisp);
    for (bool uhf : {false, true}) {
        SCOPED_TRACE(uhf ? "two spins" : "closed shell");
        const vec d = random_direction(zu((uhf ? 2 : 1) * w.ntri()), 7);
        const evaluation e = pass_of(w, t, d, uhf);
        EXPECT_EQ(e.fock, vec(d.size(), 0.0));
        EXPECT_EQ(e.energy, 0.0) << "the dispersion energy is no electronic energy";
        EXPECT_EQ(t.energy().nuclear, env.edisp);
    }
}

// The set-up summed H as H + lattice + frozen-density potential + sites + field, and the nuclear energy
// as the nuclear repulsion with the lattice's energy, then the dispersion, the sites' and the field's: the
// terms keep both orders, so that the SCF's energies stay what they were.
TEST(ScfExternalTerms, EnvironmentJoinsHAndTheNuclearEnergyInTheOrderOfTheSetUp) {
    water w("", true);
    const i64 ntri = w.ntri();
    const qx::type_multmom::multmom charges = two_charges();
    const qx::calculation& c = w.c;
    qx::scf::scf_environment env;
    env.lattice = [&](vec& h) { qx::add_site_potential(c, charges, h); };
    // values for which the lattice's energy at any other place in the sum rounds differently
    env.lattice_nuclei = -0.566884418081;
    env.frozen = random_direction(zu(ntri), 3);
    env.dispersion = true;
    env.edisp = -3.780038235605e-05;
    env.sites = random_direction(zu(ntri), 5);
    env.sites_nuclei = -0.930573128246;
    env.field_on = true;
    env.field = {0.01, -0.02, 0.005};
    env.dipole.assign(zu(3 * ntri), 0.0); // the field's own order is the field test's
    env.field_nuclei = 1.0e-3;
    const qx::scf::scf_terms terms = terms_of(env);
    ASSERT_EQ(terms.steps.size(), 5u);

    const vec h0 = random_direction(zu(ntri), 9);
    vec expected = h0;
    qx::add_site_potential(c, charges, expected);
    for (i64 k = 0; k < ntri; ++k)
        expected[zu(k)] = (expected[zu(k)] + env.frozen[zu(k)]) + env.sites[zu(k)];
    EXPECT_EQ(qx::scf::with_environment(env, h0), expected) << "the start guess's H";
    vec h = h0;
    for (const qx::scf::scf_term* t : terms.steps)
        t->add_fixed_one_electron(h);
    EXPECT_EQ(h, expected) << "the SCF's H";

    const double enuc = 9.194203749150;
    EXPECT_EQ(terms.nuclear_energy(enuc),
              (((enuc + env.lattice_nuclei) + env.edisp) + env.sites_nuclei) + env.field_nuclei);
}

} // namespace

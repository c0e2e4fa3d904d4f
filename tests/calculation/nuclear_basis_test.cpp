// The quantum nuclei of a nuclear-electronic run through the calculation stages: the nuclear basis (kind
// "nbas") over the structure, its SAOs, the nuclear occupations and the proton's one-particle Hamiltonian.
// Reference: psi4 1.3.2's integrals over the same proton basis of HCN (tests/data/neo/psi4_nuclear_core.py,
// levels in nuclear_core.txt).
#include "support.hpp"

#include "utilib/quit.hpp"
#include "utilmod/occupations_in.hpp"

#include <filesystem>

namespace {

using namespace calc_test;

const fs::path neo_data = fs::path(QX_TEST_DATA) / "neo";

// The working directory for the stages, restored afterwards.
struct in_directory {
    fs::path old = fs::current_path();
    explicit in_directory(const fs::path& p) { fs::current_path(p); }
    ~in_directory() { fs::current_path(old); }
};

std::string hcn_control(const std::string& nuclei) {
    std::ifstream in(neo_data / "hcn" / "nbas");
    std::ostringstream nbas;
    nbas << in.rdbuf();
    return "$title\nhcn\n$symmetry c1\n$coord file=coord\n$atoms\nq  1    basis=h def2-SVP \\\n        "
           "nbas=q neo-et\n"
           "c  2    basis=c def2-SVP \\\n        nbas=none\nn  3    basis=n def2-SVP \\\n        nbas=none\n"
           "$basis file=basis\n" +
           nbas.str() + nuclei + "$scfmo none\n$closed shells\n a  1-7  ( 2 )\n$end\n";
}

TEST(NuclearBasis, TheProtonsLevelsEqualPsi4sOverTheSameBasis) {
    const scratch_calc dir(neo_data / "hcn");
    dir.write("control", hcn_control("$nuc alpha shells\n a  1  ( 1 )\n$nuc beta shells\n"));
    const qx::calculation el = qx::load_calculation(dir.path().string());
    ASSERT_EQ(el.nbf(), 33);
    EXPECT_EQ(el.mol.charge[0], 0.0) << "the quantum proton is no classical charge";

    qx::calculation nuc;
    qx::mpiparam p;
    std::vector<std::int64_t> nocc;
    {
        const in_directory here(dir.path());
        nuc.directory = ".";
        nuc.control = "control";
        qx::load_structure_and_basis(nuc, p, std::cout, "nbas");
        nuc.mol = el.mol;
        qx::load_symmetry(nuc, p, std::cout);
        qx::load_nuclear_occupations(nuc, p, std::cout, true, nocc);
        qx::finish_calculation(nuc);
    }
    ASSERT_EQ(nuc.ncart(), 13) << "s 4, p 3 on the proton, nothing on C and N";
    ASSERT_EQ(nuc.nsao_total, 13);
    EXPECT_EQ(nuc.occ.alpha[0], 1.0);
    double particles = 0.0;
    for (std::size_t k = 0; k < nuc.occ.alpha.size(); ++k)
        particles += nuc.occ.alpha[k] + nuc.occ.beta[k];
    EXPECT_EQ(particles, 1.0);

    const auto s = qx::one_electron(nuc, "overlap", qx::integral_basis::ao);
    const auto t = qx::one_electron(nuc, "kinetic", qx::integral_basis::ao);
    const auto v = qx::one_electron(nuc, "potential", qx::integral_basis::ao);
    std::vector<double> h(t.size());
    const double proton_mass = 1836.15267596; // as the psi4 script takes it
    for (std::size_t k = 0; k < h.size(); ++k)
        h[k] = t[k] / proton_mass - v[k];
    const auto levels = generalised_eigenvalues(h, s, 13);
    const auto ref = read_values(neo_data / "nuclear_core.txt").at("levels");
    ASSERT_EQ(ref.size(), levels.size());
    for (std::size_t k = 0; k < ref.size(); ++k)
        EXPECT_NEAR(levels[k], ref[k], 1e-10) << k;
}

// The nuclei's stages of an HCN run whose proton is restricted, up to the nuclear occupations read from
// the given $nuclear shells block; a stop on the way leaves its message in `stop`.
struct restricted_nuclei {
    qx::calculation nuc;
    std::vector<std::int64_t> nocc;
    std::string stop;
};
restricted_nuclei read_restricted_nuclei(const std::string& shells) {
    const scratch_calc dir(neo_data / "hcn");
    dir.write("control", hcn_control("$nuclear shells\n" + shells));
    const qx::calculation el = qx::load_calculation(dir.path().string());
    restricted_nuclei r;
    qx::mpiparam p;
    const in_directory here(dir.path());
    r.nuc.control = "control";
    qx::load_structure_and_basis(r.nuc, p, std::cout, "nbas");
    r.nuc.mol = el.mol;
    qx::load_symmetry(r.nuc, p, std::cout);
    try {
        qx::load_nuclear_occupations(r.nuc, p, std::cout, false, r.nocc);
    } catch (const qx::fatal& e) {
        r.stop = e.what();
    }
    return r;
}

TEST(NuclearBasis, RestrictedNucleiReadTheirOwnShells) {
    const restricted_nuclei r = read_restricted_nuclei(" a  1  ( 1 )\n");
    ASSERT_EQ(r.stop, "");
    ASSERT_EQ(r.nocc.size(), 1u);
    EXPECT_EQ(r.nocc[0], 1);
    EXPECT_EQ(r.nuc.occ.table[0], 1.0) << "the occupation as $nuclear shells gives it";
    EXPECT_EQ(r.nuc.occ.table[1], 0.0);
}

// A nuclear occupation the basis cannot hold stops with the nuclei's own message, not the electrons'.
TEST(NuclearBasis, AFaultyNuclearOccupationStopsNamingTheNuclei) {
    EXPECT_EQ(read_restricted_nuclei(" b1  1  ( 1 )\n").stop,
              "error in input of nuclear orbital occupationnumber information !");
}

} // namespace

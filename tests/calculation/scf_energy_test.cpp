// The end-to-end check of the integral stack: converged psi4 orbitals, converted into calculation
// directories by tools/psi4_to_calc, are loaded and the SCF energy is recomputed from the program's own
// integrals (one-electron matrices by name, two-electron integrals through the program's engine). The
// molecules: water and the methyl radical of the examples, formaldehyde (d functions, spherical), ammonia
// and triplet methylene (d functions, Cartesian), hydrogen iodide (iodine with the def2 ECP), ammonia in
// C3v (6-31G, degenerate e orbitals). The
// energies, nuclear repulsions and <S^2> values are psi4's (tests/data/calculation/NAME.psi4, made by
// tools/psi4_reference.py with psi4 1.3.2; settings in each file's first line).
#include <algorithm>
#include <cmath>

#include "support.hpp"

namespace {

using namespace calc_test;

struct energy_case {
    const char* name;
    bool example; // shipped under examples/, else under tests/data/calculation/
    bool uhf, spherical;
};

class ScfEnergy : public testing::TestWithParam<energy_case> {};

// tr(A B) of two n x n matrices
double dot(const std::vector<double>& a, const std::vector<double>& b) {
    double s = 0.0;
    for (std::size_t k = 0; k < a.size(); ++k)
        s += a[k] * b[k];
    return s;
}

TEST_P(ScfEnergy, OrbitalsAreOrthonormalAndGivePsi4sEnergy) {
    const energy_case& e = GetParam();
    const fs::path src = e.example ? examples_dir() / e.name : data_dir() / e.name;
    const auto ref = read_values(data_dir() / (std::string(e.name) + ".psi4"));
    const scratch_calc dir(src);
    const qx::calculation c = qx::load_calculation(dir.path().string());
    ASSERT_EQ(c.occ.uhf, e.uhf);
    ASSERT_EQ(c.spherical, e.spherical);
    ASSERT_FALSE(c.alpha.empty());
    ASSERT_EQ(c.beta.empty(), !e.uhf);
    EXPECT_NEAR(c.nuclear_repulsion, ref.at("nuclear_repulsion")[0], 1e-10);

    // The SAO triangles of a degenerate irrep hold one partner's block of the AO matrix (every partner's
    // is the same), for the overlap and for the core Hamiltonian alike.
    const auto S = qx::one_electron(c, "overlap");
    {
        const std::int64_t nbf = c.nbf();
        const auto X = qx::sao_ao_map(c);
        for (const char* name : {"overlap", "core"}) {
            const auto sao = qx::one_electron(c, name);
            const auto ao = qx::one_electron(c, name, qx::integral_basis::ao);
            std::size_t off = 0;
            std::int64_t col = 0;
            for (std::size_t g = 0; g < c.nsao.size(); ++g) {
                const std::int64_t n = c.nsao[g], dim = c.group.irdim[g];
                const std::int64_t partner = col + (dim - 1) * n; // its last partner, as good as any
                for (std::int64_t p = 0; p < n; ++p)
                    for (std::int64_t q = 0; q <= p; ++q) {
                        double x = 0.0;
                        for (std::int64_t i = 0; i < nbf; ++i)
                            for (std::int64_t j = 0; j < nbf; ++j)
                                x += X[std::size_t((partner + p) * nbf + i)] * ao[std::size_t(j * nbf + i)] *
                                     X[std::size_t((partner + q) * nbf + j)];
                        EXPECT_NEAR(sao[off + std::size_t(p * (p + 1) / 2 + q)], x, 1e-10)
                            << name << " " << c.irreps[g] << " " << p + 1 << " " << q + 1;
                    }
                off += std::size_t(n * (n + 1) / 2);
                col += n * dim;
            }
        }
    }

    // C^T S C = 1 in every irrep under the program's own overlap: a partner orbital is normalised to one
    for (const qx::mo_set* mo : {&c.alpha, &c.beta}) {
        if (mo->empty()) continue;
        std::size_t off = 0, cb = 0;
        for (std::size_t g = 0; g < c.nsao.size(); ++g) {
            const std::int64_t n = c.nsao[g];
            const auto Sg = square(S.data() + off, n);
            for (std::int64_t p = 0; p < n; ++p)
                for (std::int64_t q = 0; q <= p; ++q) {
                    double x = 0.0;
                    for (std::int64_t i = 0; i < n; ++i)
                        for (std::int64_t j = 0; j < n; ++j)
                            x += mo->coef[cb + std::size_t(p * n + i)] * Sg[std::size_t(j * n + i)] *
                                 mo->coef[cb + std::size_t(q * n + j)];
                    EXPECT_NEAR(x, p == q ? 1.0 : 0.0, 1e-10) << c.irreps[g] << " " << p + 1 << " " << q + 1;
                }
            off += std::size_t(n * (n + 1) / 2);
            cb += std::size_t(n * n);
        }
    }

    // E = E_nuc + sum_s tr(D_s H) + 1/2 sum_{ijkl} [D_ij D_kl - sum_s D^s_ik D^s_jl] (ij|kl)
    const std::int64_t n = c.ncart();
    const auto H = qx::one_electron(c, "core", qx::integral_basis::cartesian);
    const qx::mo_set& beta = e.uhf ? c.beta : c.alpha;
    const auto Da = qx::density_in_ao(c, c.alpha, c.occ.alpha, true);
    const auto Db = qx::density_in_ao(c, beta, c.occ.beta, true);
    std::vector<double> D(Da.size());
    for (std::size_t k = 0; k < D.size(); ++k)
        D[k] = Da[k] + Db[k];
    const auto eri = qx::two_electron_cartesian(c);
    const auto N = std::size_t(n);
    double two = 0.0;
    for (std::size_t l = 0; l < N; ++l)
        for (std::size_t k = 0; k < N; ++k)
            for (std::size_t j = 0; j < N; ++j)
                for (std::size_t i = 0; i < N; ++i) {
                    const double v = eri[((l * N + k) * N + j) * N + i];
                    two += v * (D[j * N + i] * D[l * N + k] - Da[k * N + i] * Da[l * N + j] -
                                Db[k * N + i] * Db[l * N + j]);
                }
    const double energy = c.nuclear_repulsion + dot(D, H) + 0.5 * two;
    EXPECT_NEAR(energy, ref.at("energy")[0], 1e-8);

    if (e.uhf) {
        // <S^2> = Sz(Sz+1) + N_beta - sum_ij |<alpha_i|beta_j>|^2 over the occupied orbitals
        const auto Sc = qx::one_electron(c, "overlap", qx::integral_basis::cartesian);
        const auto Ca = qx::orbitals_in_ao(c, c.alpha, true), Cb = qx::orbitals_in_ao(c, c.beta, true);
        double na = 0.0, nb = 0.0, overlap2 = 0.0;
        for (std::size_t p = 0; p < c.occ.alpha.size(); ++p) {
            na += c.occ.alpha[p];
            nb += c.occ.beta[p];
        }
        for (std::size_t p = 0; p < c.occ.alpha.size(); ++p)
            for (std::size_t q = 0; q < c.occ.beta.size(); ++q) {
                if (c.occ.alpha[p] == 0.0 || c.occ.beta[q] == 0.0) continue;
                double x = 0.0;
                for (std::size_t i = 0; i < N; ++i)
                    for (std::size_t j = 0; j < N; ++j)
                        x += Ca[p * N + i] * Sc[j * N + i] * Cb[q * N + j];
                overlap2 += x * x;
            }
        const double sz = 0.5 * (na - nb);
        EXPECT_NEAR(sz * (sz + 1) + nb - overlap2, ref.at("s2")[0], 1e-8);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Psi4Orbitals, ScfEnergy,
    testing::Values(energy_case{"h2o", true, false, true}, energy_case{"ch3", true, true, true},
                    energy_case{"h2co", false, false, true}, energy_case{"nh3", false, false, false},
                    energy_case{"ch2", false, true, false}, energy_case{"hi", false, false, true},
                    // C3v with e orbitals: psi4 ran in Cs, the converter rebuilt the partners
                    energy_case{"nh3_c3v", false, false, false}, energy_case{"nh3_c3", false, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

// Quantum nuclei in the electrostatic moments: a particle of unit charge in one normalised s Gaussian of
// exponent a at the origin has the moments 1, <z - Pz> = -Pz and <(z - Pz)^2> = Pz^2 + 1/(4a),
// <x^2> = 1/(4a); they join the classical nuclei in column 1 and the totals. Without its density (an
// analysis after the run) the particle is a unit point charge at its centre.
#include <cmath>

#include "anelixlib/moments.hpp"
#include "support.hpp"

namespace {

using namespace anelix_test;

TEST(QuantumNucleiMoments, DensityOrPointChargeInTheNuclearColumn) {
    const double a = 2.0, pz = -0.5;
    const scratch_dir dir;
    const qx::calculation nuc =
        one_electron_ion(dir, "h", "$basis\n*\nh even\n*\n   1  s\n  2.0  1.0\n*\n$end\n", "");
    const auto d = qx::analysis_densities(nuc);
    const std::array<double, 3> P{0.0, 0.0, pz};
    const qx::moment_table plain = qx::mkdipo(d, 3, P, nuc.mol, nuc.view, qx::embedding_sites{});
    // components: 1 charge, 2-4 x y z, 5-10 xx yy zz xy xz yz
    for (const bool density : {true, false}) {
        SCOPED_TRACE(density ? "density" : "point charge");
        const auto q = qx::quantum_nuclear_moments(nuc, density, 3, P);
        const double spread = density ? 1.0 / (4 * a) : 0.0;
        EXPECT_NEAR(q[0], 1.0, 1e-12);
        EXPECT_NEAR(q[1], 0.0, 1e-14);
        EXPECT_NEAR(q[3], -pz, 1e-12);
        EXPECT_NEAR(q[4], spread, 1e-12);
        EXPECT_NEAR(q[6], pz * pz + spread, 1e-12);
        EXPECT_NEAR(q[7], 0.0, 1e-14);
        const qx::moment_table t =
            qx::mkdipo(d, 3, P, nuc.mol, nuc.view, qx::embedding_sites{}, &nuc, density);
        for (std::int64_t k = 1; k <= t.ncomp; ++k) {
            EXPECT_NEAR(t.at(k, 1), plain.at(k, 1) + q[std::size_t(k - 1)], 1e-12) << k;
            EXPECT_NEAR(t.at(k, 2), plain.at(k, 2), 1e-14) << k;
            EXPECT_NEAR(t.total[std::size_t(k - 1)], plain.total[std::size_t(k - 1)] + q[std::size_t(k - 1)],
                        1e-12)
                << k;
        }
    }
}

} // namespace

#pragma once
// The derivative check of the SCF terms' tests: a term's Fock contribution against the central difference
// of its energy along a random symmetric direction X, (E(D + hX) - E(D - hX)) / 2h, paired with X as the
// SCF's energy traces pair them; and the example water both test programs evaluate the terms on.
#include "calculation/support.hpp"
#include "orvexlib/integral_thresholds.hpp"
#include "orvexlib/scf_common.hpp"
#include "orvexlib/scf_energy.hpp"
#include "support/runtime.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace scf_fd {

using qx::scf::i64;
using qx::scf::zu;
using vec = std::vector<double>;

inline constexpr double step = 1e-4, tolerance = 1e-7;

// The example water with $dft lines (empty: none) in its control file, loaded from a scratch copy.
struct water {
    calc_test::scratch_calc dir{calc_test::examples_dir() / "h2o"};
    qx::calculation c;
    qx::scf::sao_blocks b;
    qx::thrrec rec;
    std::unique_ptr<qx::scf::fock_builder> builder;
    // groups: added to the control file; c1: without symmetry and without the orbitals (which are those
    // of C2v)
    explicit water(const std::string& groups = "", bool c1 = false) {
        std::string text = qx_test::read_file(dir.path() / "control");
        text.insert(text.rfind("$end"), groups);
        if (c1) text.replace(text.find("$symmetry c2v"), 13, "$symmetry c1");
        dir.write("control", text);
        qx::load_options opt;
        opt.read_orbitals = !c1;
        opt.read_occupations = !c1;
        c = qx::load_calculation(dir.path().string(), opt);
        b = qx::scf::blocks_of(c);
        builder = std::make_unique<qx::scf::fock_builder>(c, b, rec, 0, nullptr, nullptr);
    }
    i64 ntri() const { return b.ntri(); }
    // The density sets of the example orbitals: the closed-shell total, or with two spins the total and
    // spin sets of the cation that lost a beta electron from the highest occupied orbital.
    vec density(bool uhf) const {
        const i64 nmo = b.nmo();
        vec occ(zu(2 * nmo), 0.0);
        i64 homo = -1;
        for (i64 k = 0; k < nmo; ++k) {
            occ[zu(k)] = occ[zu(nmo + k)] = c.occ.alpha[zu(k)];
            if (c.occ.alpha[zu(k)] > 0.5) homo = k;
        }
        if (!uhf) {
            vec d(zu(ntri()));
            const std::vector<i64> code(zu(nmo), 1);
            vec closed(zu(3 * nmo), 0.0);
            for (i64 k = 0; k < nmo; ++k)
                closed[zu(k)] = 2.0 * c.occ.alpha[zu(k)];
            qx::scf::scf_densities(c.alpha.coef.data(), c.alpha.coef.data(), closed.data(), b, false, 1,
                                   code.data(), 0, d.data());
            return d;
        }
        occ[zu(nmo + homo)] = 0.0;
        vec d(zu(2 * ntri()));
        const std::vector<i64> code(zu(nmo), 1);
        qx::scf::scf_densities(c.alpha.coef.data(), c.alpha.coef.data(), occ.data(), b, true, 1, code.data(),
                               0, d.data());
        return d;
    }
    // tr(F X) as the energy traces form it
    double pairing(const vec& f, const vec& x, bool uhf) const {
        const vec zero(zu(ntri()), 0.0);
        double e1 = 0.0, e2 = 0.0;
        qx::scf::esumcl(b, x.data(), zero.data(), f.data(), e1, e2, uhf);
        return e2;
    }
};

inline vec random_direction(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-0.05, 0.05);
    vec x(n);
    for (double& v : x)
        v = u(gen);
    return x;
}

inline vec along(const vec& d, double h, const vec& x) {
    vec r = d;
    for (std::size_t k = 0; k < r.size(); ++k)
        r[k] += h * x[k];
    return r;
}

// A term's energy and Fock contribution at densities d, from one build of the pass.
struct evaluation {
    double energy = 0.0;
    vec fock;
};
using evaluator = std::function<evaluation(const vec&)>;

// The derivative check of one term: the central difference against the pairing with the Fock part.
inline void expect_fock_is_energy_derivative(const water& w, const evaluator& eval, const vec& d, bool uhf,
                                             unsigned seed) {
    const vec x = random_direction(d.size(), seed);
    const double numeric = (eval(along(d, step, x)).energy - eval(along(d, -step, x)).energy) / (2.0 * step);
    const double analytic = w.pairing(eval(d).fock, x, uhf);
    EXPECT_NEAR(numeric, analytic, tolerance);
    // the check has something to check: the term depends on the density along X
    EXPECT_GT(std::abs(analytic), 100.0 * tolerance);
}

} // namespace scf_fd

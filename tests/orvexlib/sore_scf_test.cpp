// The SORE step on the orbitals of an SCF: H2 in the STO-3G basis at 1.4 bohr, whose two orbitals are fixed
// by symmetry. With sigma_g doubly occupied the exchange part of the Fock build is -K[sigma_g], so the
// written vectors are (11|11) times sigma_g and (12|21) times sigma_u. The two integrals are those of Szabo
// and Ostlund, Modern Quantum Chemistry, section 3.5.2 (J11 = 0.6746, K12 = 0.1813 hartree).
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "calculation/calculation.hpp"
#include "orvexlib/integral_thresholds.hpp"
#include "orvexlib/scf_iteration.hpp"
#include "orvexlib/sore.hpp"
#include "support/runtime.hpp"
#include "utilib/file_utils.hpp"

namespace {

const char* const control = R"($title
h2 sto-3g
$symmetry d2h
$coord file=coord
$atoms
h  1,2    basis=h sto-3g
$basis file=basis
$closed shells
 ag  1  ( 2 )
$end
)";
const char* const coord = R"($coord
      0.00000000000000      0.00000000000000     -0.70000000000000      h
      0.00000000000000      0.00000000000000      0.70000000000000      h
$end
)";
const char* const basis = R"($basis
*
h sto-3g
*
   3  s
  3.42525091         0.15432897
  0.62391373         0.53532814
  0.16885540         0.44463454
*
$end
)";

// The coefficients of the vector headed "label" in the MO file text, D exponents read as E.
std::vector<double> vector_of(const std::string& text, const std::string& label) {
    std::istringstream in(text);
    std::vector<double> v;
    bool inside = false;
    for (std::string l; std::getline(in, l);) {
        if (l.find("eigenvalue=") != std::string::npos) {
            inside = l.find(label) != std::string::npos;
            continue;
        }
        if (!inside || l.empty() || l[0] == '$') continue;
        for (std::size_t p = 0; p + 20 <= l.size(); p += 20) {
            std::string f = l.substr(p, 20);
            f[f.find('D')] = 'E';
            v.push_back(std::stod(f));
        }
    }
    return v;
}

TEST(SoreAfterScf, ExchangeOfTheClosedShellOnH2) {
    qx_test::scratch_dir dir;
    qx::file_utils::file_utils_init();
    qx_test::write_file(dir.path() / "control", control);
    qx_test::write_file(dir.path() / "coord", coord);
    qx_test::write_file(dir.path() / "basis", basis);
    qx::load_options opt;
    opt.read_orbitals = false;
    qx::calculation c = qx::load_calculation(dir.path().string(), opt);
    const std::vector<double> s = qx::one_electron(c, "overlap");
    qx::scf::particle_kind el;
    el.init(c, false, s, std::vector<double>(s.size(), 0.0), 3, 1, 2);
    // one SAO in ag and one in b1u: each orbital is its SAO normalised in the overlap
    ASSERT_EQ(el.b.nmo(), 2);
    c.alpha.coef.clear();
    std::size_t tri = 0;
    std::vector<std::string> labels;
    for (std::size_t i = 0; i < el.b.n.size(); ++i) {
        if (el.b.n[i] == 1) {
            c.alpha.coef.push_back(1.0 / std::sqrt(s[tri]));
            labels.push_back(el.b.labels[i]);
        }
        tri += std::size_t(el.b.n[i] * (el.b.n[i] + 1) / 2);
    }
    c.alpha.energy.assign(2, 0.0);
    ASSERT_EQ(labels.size(), 2u);

    const qx::thrrec rec;
    qx_test::stdout_of([&] { qx::scf::sore_after_scf(el, 1.0, rec, 30.0, false, "(4d20.14)", std::cout); });
    const std::string f = qx_test::read_file("mosx");
    const std::vector<double> g = vector_of(f, labels[0]), u = vector_of(f, labels[1]);
    ASSERT_EQ(g.size(), 1u) << f;
    ASSERT_EQ(u.size(), 1u) << f;
    EXPECT_NEAR(g[0] / c.alpha.coef[0], 0.6746, 6e-5) << f;
    EXPECT_NEAR(u[0] / c.alpha.coef[1], 0.1813, 6e-5) << f;

    // a pure functional has no exact exchange: the vectors are zero
    qx_test::stdout_of([&] { qx::scf::sore_after_scf(el, 0.0, rec, 30.0, false, "(4d20.14)", std::cout); });
    const std::string z = qx_test::read_file("mosx");
    EXPECT_EQ(vector_of(z, labels[0]), std::vector<double>{0.0}) << z;
    EXPECT_EQ(vector_of(z, labels[1]), std::vector<double>{0.0}) << z;
}

} // namespace

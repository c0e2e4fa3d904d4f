// Each SCF term's Fock contribution is the derivative of its energy with respect to the density: along a
// random symmetric direction X, (E(D + hX) - E(D - hX)) / 2h against the pairing tr(F X) of the SCF's
// energy traces (weighted by the irrep degeneracies; for two spins the pairing of the total and spin sets
// with the alpha and beta Fock sets). Water in C2v at its example orbitals; h = 1e-4, whose central
// difference leaves an error of order h^2 times the third derivative, far below the tolerance.
#include "calculation/support.hpp"
#include "dftlib/dft_setup.hpp"
#include "orvexlib/integral_thresholds.hpp"
#include "orvexlib/neo_coupling.hpp"
#include "orvexlib/scf_energy.hpp"
#include "scf_fd_support.hpp"
#include "orvexlib/scf_terms.hpp"
#include "pdummylib/mpiparam.hpp"
#include "pelib/pe_data.hpp"
#include "support/runtime.hpp"
#include "utilib/virtualcontrol.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iostream>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <vector>

namespace {

using qx::scf::i64;
using qx::scf::zu;
using vec = std::vector<double>;
namespace fs = std::filesystem;
using namespace scf_fd;


// One pass of a term at densities d: its build, its energy (or that of G for J/K) and its three Fock layers.
// g_out: the pass's two-particle sets as the terms left them.
evaluation pass_of(const water& w, qx::scf::scf_term& t, const vec& d, bool uhf, bool two_electron,
                   vec* g_out = nullptr) {
    const i64 nsets = uhf ? 2 : 1;
    vec g(d.size(), 0.0), h(zu(w.ntri()), 0.0), fock(d.size(), 0.0);
    qx::scf::scf_pass p;
    p.uhf = uhf;
    p.nsets = nsets;
    p.ntri = w.ntri();
    p.tlog = -std::log(1e-14);
    p.dens = &d;
    p.ddens = &d;
    p.g = &g;
    t.build(p);
    t.add_one_electron(h);
    for (i64 s = 0; s < nsets; ++s)
        for (i64 k = 0; k < w.ntri(); ++k)
            fock[zu(s * w.ntri() + k)] = h[zu(k)];
    t.add_two_particle(p, fock, 1.0);
    t.add_response(p, fock);
    const qx::scf::term_energy e = t.energy();
    evaluation r;
    r.fock = fock;
    // J/K returns no energy of its own: the SCF forms 1/2 tr(D G) from the G it leaves
    r.energy = two_electron ? 0.5 * w.pairing(g, d, uhf) : e.external + e.xc;
    if (g_out != nullptr) *g_out = g;
    return r;
}

TEST(ScfTermDerivatives, TwoElectronJK) {
    for (bool uhf : {false, true}) {
        SCOPED_TRACE(uhf ? "two spins" : "closed shell");
        water w;
        qx::diffden_settings dd; // no history: every build is a full one
        qx::scf::jk_term jk(*w.builder, dd, 0);
        // the full build on the given densities, as the first pass of a run makes it
        struct full_jk : qx::scf::scf_term {
            qx::scf::jk_term& jk;
            explicit full_jk(qx::scf::jk_term& j) : jk(j) {}
            void build(qx::scf::scf_pass& p) override {
                *p.g = jk.full(*p.dens, qx::scf::jk_term::build_kind(p.uhf, p.nshls), p.tlog);
            }
            void add_two_particle(const qx::scf::scf_pass& p, vec& f, double s) const override {
                jk.add_two_particle(p, f, s);
            }
        } t(jk);
        const evaluator eval = [&](const vec& d) { return pass_of(w, t, d, uhf, true); };
        expect_fock_is_energy_derivative(w, eval, w.density(uhf), uhf, 11);
    }
}

// Restricted open shells with three and four shell sets (set 1 the total density, set k the density of
// open shell k - 1 alone; here the two or three highest occupied orbitals of water, one each): the energy
// 1/2 tr(G_1 D_1) - 1/2 sum_k tr(G_k D_k) of the sets the build leaves, and the shells' Fock sets
// F_1 = G_1 and F_k = G_1 - G_k, which pair with the sets as tr(F_1 X_1) + sum_k tr((F_k - F_1) X_k).
// The couplings differ from pair to pair, so a factor put on the wrong shell shows; the build of all sets
// in one (the SCF's for three or more sets) must also equal J and K of each set combined with the coupling
// (its road for two), in the point group of water.
struct open_shell_water {
    water w;
    qx::rohfinf rohf;
    i64 nshls;
    explicit open_shell_water(i64 n) : nshls(n) {
        // A = 4 (1 - a), B = 1 - b of symmetric a and b over the open shells
        const double a3[] = {0.5, 1.0, 0.25, 1.0, 0.5, 0.75, 0.25, 0.75, 0.5};
        const double b3[] = {1.0, 2.0, 0.5, 2.0, 1.0, 1.5, 0.5, 1.5, 1.0};
        const i64 m = n - 1;
        rohf.general = true;
        rohf.nshls = n;
        for (i64 l = 0; l < m; ++l)
            for (i64 k = 0; k < m; ++k) {
                rohf.a.push_back(4.0 * (1.0 - a3[zu(3 * l + k)]));
                rohf.b.push_back(1.0 - b3[zu(3 * l + k)]);
            }
    }
    vec density() const {
        const qx::scf::sao_blocks& b = w.b;
        const i64 nmo = b.nmo();
        std::vector<i64> code(zu(nmo), 1);
        vec occ(zu(3 * nmo), 0.0);
        std::vector<i64> occupied;
        for (i64 k = 0; k < nmo; ++k)
            if (w.c.occ.alpha[zu(k)] > 0.5) occupied.push_back(k);
        for (i64 k : occupied)
            occ[zu(k)] = 2.0;
        for (i64 s = 2; s <= nshls; ++s) {
            const i64 k = occupied[occupied.size() - zu(s - 1)];
            code[zu(k)] = s;
            occ[zu(k)] = 0.0;
            occ[zu(nmo + k)] = 1.0;
        }
        vec d(zu(nshls * w.ntri()));
        qx::scf::scf_densities(w.c.alpha.coef.data(), w.c.alpha.coef.data(), occ.data(), b, false, nshls,
                               code.data(), 0, d.data());
        return d;
    }
    double energy(const vec& g, const vec& d) const {
        const i64 n = w.ntri();
        double e = 0.5 * w.pairing(g, d, false);
        for (i64 s = 1; s < nshls; ++s)
            e -= 0.5 * w.pairing(vec(g.begin() + s * n, g.begin() + (s + 1) * n),
                                 vec(d.begin() + s * n, d.begin() + (s + 1) * n), false);
        return e;
    }
};

TEST(ScfTermDerivatives, TwoElectronJKOfRestrictedOpenShells) {
    for (i64 nshls : {i64(2), i64(3), i64(4)}) {
        SCOPED_TRACE("shell sets " + std::to_string(nshls));
        open_shell_water o(nshls);
        const i64 n = o.w.ntri();
        qx::diffden_settings dd;
        qx::scf::jk_coupling coupling;
        coupling.open = &o.rohf;
        qx::scf::jk_term jk(*o.w.builder, dd, 0, true, {}, coupling);
        const double tlog = -std::log(1e-14);
        const auto g_of = [&](const vec& d) { return jk.full(d, 2, tlog); };
        const vec d = o.density(), x = random_direction(d.size(), 13);
        const double numeric = (o.energy(g_of(along(d, step, x)), along(d, step, x)) -
                                o.energy(g_of(along(d, -step, x)), along(d, -step, x))) /
                               (2.0 * step);
        // the Fock sets as the iteration adds them
        qx::scf::scf_pass p;
        p.nshls = p.nsets = nshls;
        p.ntri = n;
        vec g = g_of(d), f(d.size(), 0.0);
        p.g = &g;
        jk.add_two_particle(p, f, 1.0);
        vec pair_with(f.begin(), f.begin() + n);
        double analytic = o.w.pairing(pair_with, vec(x.begin(), x.begin() + n), false);
        for (i64 s = 1; s < nshls; ++s) {
            vec diff(zu(n));
            for (i64 k = 0; k < n; ++k)
                diff[zu(k)] = f[zu(s * n + k)] - f[zu(k)];
            analytic += o.w.pairing(diff, vec(x.begin() + s * n, x.begin() + (s + 1) * n), false);
        }
        EXPECT_NEAR(numeric, analytic, tolerance);
        EXPECT_GT(std::abs(analytic), 100.0 * tolerance);
        // the one build of all sets against J and K of each set, with a hybrid's exchange share as well
        for (double xf : {1.0, 0.25}) {
            const vec one = o.w.builder->open_shell_sets(d, o.rohf, xf, tlog);
            qx::scf::jk_coupling c = coupling;
            c.exchange = xf;
            const vec apart =
                qx::scf::two_particle_sets(o.w.builder->compute(d, true, true, tlog), false, nshls, n, c);
            ASSERT_EQ(one.size(), apart.size());
            double worst = 0.0, size = 0.0;
            for (std::size_t k = 0; k < one.size(); ++k) {
                worst = std::max(worst, std::abs(one[k] - apart[k]));
                size = std::max(size, std::abs(apart[k] - (k < zu(n) ? 0.0 : apart[k % zu(n)])));
            }
            EXPECT_LT(worst, 1e-11) << "exchange share " << xf;
            EXPECT_GT(size, 1e-3);
        }
    }
}

TEST(ScfTermDerivatives, ExchangeCorrelation) {
    struct xcase {
        const char* lines;
        bool uhf;
    } cases[] = {{"$dft\n   functional s-vwn\n   gridsize 3\n", false},
                 {"$dft\n   functional pbe\n   gridsize 3\n", false},
                 {"$dft\n   functional pbe\n   gridsize 3\n", true}};
    for (const xcase& x : cases) {
        SCOPED_TRACE(std::string(x.lines) + (x.uhf ? " two spins" : ""));
        water w(x.lines);
        qx::vcontrol kw;
        qx::virtualcontrol::init_vcontrol(kw);
        qx::rdvcontrol(kw, (w.dir.path() / "control").string());
        qx::dft_state s;
        qx::dft_setup_input in;
        in.kw = &kw;
        in.luhf = x.uhf;
        in.symnuc = &w.c.symnuc;
        in.xyz = w.c.mol.xyz.data();
        in.group = &w.c.group;
        in.grinp.natoms = w.c.mol.natoms;
        in.grinp.charge = w.c.mol.charge.data();
        in.grinp.bas = &w.c.bas;
        in.grinp.control = (w.dir.path() / "control").string();
        in.grinp.program = "orvex";
        std::ostringstream sink;
        qx::dft_setup(in, s, sink);
        testing::internal::CaptureStdout();
        qx::scf::dft_step step(s, w.c, x.uhf, std::cout);
        qx::scf::xc_term t(step, *w.builder);
        // the first evaluation builds the grid and reports it
        pass_of(w, t, w.density(x.uhf), x.uhf, false);
        testing::internal::GetCapturedStdout();
        const evaluator eval = [&](const vec& d) { return pass_of(w, t, d, x.uhf, false); };
        expect_fock_is_energy_derivative(w, eval, w.density(x.uhf), x.uhf, 23);
    }
}

// The induced dipoles are built without symmetry. Their energy is quadratic in the density, so any
// symmetric density checks it: a random one with a dominant diagonal.
TEST(ScfTermDerivatives, PolarizableEmbedding) {
    water w("", true);
    // two polarizable sites with charges, a few bohr from the molecule
    qx::pe_data::pe_record pe;
    const double sites[2][5] = {{0.5, 4.0, 3.0, 0.3, 4.0}, {-1.0, -3.5, 4.5, -0.3, 3.0}};
    pe.nmul = 2;
    pe.mxrank = 1;
    pe.nvalues = 4;
    pe.moments.assign(8, 0.0);
    for (int i = 0; i < 2; ++i) {
        pe.xyz.insert(pe.xyz.end(), {sites[i][0], sites[i][1], sites[i][2]});
        pe.moments[zu(i)] = sites[i][3];
        pe.alpha.push_back(sites[i][4]);
        pe.polarizable.push_back(true);
        pe.too_close.push_back(false);
        pe.too_far.push_back(false);
    }
    pe.npol = i64(qx::pe_data::evaluation_sites(pe).size());
    pe.active = true;
    qx::scf::embedding_step embed(w.c, w.b, &pe, nullptr, false, 1, true, w.rec, std::cout);
    ASSERT_TRUE(embed.polarizable());
    qx::scf::pe_term t(embed, *w.builder);
    const evaluator eval = [&](const vec& d) { return pass_of(w, t, d, false, false); };
    vec d = random_direction(zu(w.ntri()), 5);
    for (i64 i = 1, k = 0; i <= w.b.nmo(); k += i, ++i)
        d[zu(k + i - 1)] += 0.5;
    expect_fock_is_energy_derivative(w, eval, d, false, 37);
}

// The screening charges' dielectric energy is quadratic in the density, their operator its derivative
// (the charges of the nuclei's and the electrons' potential on the cavity of the standard radii).
TEST(ScfTermDerivatives, Cosmo) {
    water w("$cosmo\n  epsilon=78.39\n$cosmo_atoms\no 1 \\\n   radius=  1.72\nh 2,3 \\\n   radius=  1.30\n");
    const fs::path cwd = fs::current_path();
    fs::current_path(w.dir.path());
    qx::vcontrol kw;
    qx::virtualcontrol::init_vcontrol(kw);
    qx::rdvcontrol(kw, "control");
    qx::cosmo_module::cosmo_data data;
    qx::cosmo_module::cosmo_arrays arrays;
    testing::internal::CaptureStdout();
    qx::cosmo_module::cosmo_setup(kw, w.c, qx::mpiparam{}, false, data, arrays, std::cout);
    qx::cosmo::scf_step step(w.c, data, arrays, false);
    qx::scf::cosmo_term t(w.c, step, data, arrays, false);
    testing::internal::GetCapturedStdout();
    const evaluator eval = [&](const vec& d) { return pass_of(w, t, d, false, false); };
    expect_fock_is_energy_derivative(w, eval, w.density(false), false, 41);
    qx::cosmo_module::cosmo_clean(data, arrays);
    fs::current_path(cwd);
}

} // namespace

namespace {

// Frozen-density embedding in its read mode: the stored KXC matrix joins the pass's G, so that the
// orbitals see K while the energy, formed as 1/2 tr(D G) like every two-electron part, counts
// 1/2 tr(D K): the Fock contribution is twice the derivative of the energy the iteration reports. The
// check pins that counting (a change of either side shows up here) in C1, where the matrix files apply.
TEST(ScfTermDerivatives, FrozenDensityMatrixCountsHalfInTheEnergy) {
    water w("", true);
    qx::fde_data::fde_record fde;
    fde.ifde = 1;
    fde.vkxc = random_direction(zu(w.ntri()), 11);
    qx::scf::embedding_step embed(w.c, w.b, nullptr, &fde, false, 1, false, w.rec, std::cout);
    ASSERT_TRUE(embed.frozen_density());
    qx::scf::fde_term t(embed, nullptr);
    // the energy 1/2 tr(D G) of the pass; its Fock sets carry G
    const evaluator eval = [&](const vec& d) {
        vec g;
        evaluation r = pass_of(w, t, d, false, true, &g);
        r.fock = g;
        return r;
    };
    vec d = random_direction(zu(w.ntri()), 5);
    const vec x = random_direction(d.size(), 43);
    const double numeric = (eval(along(d, step, x)).energy - eval(along(d, -step, x)).energy) / (2.0 * step);
    const double analytic = w.pairing(eval(d).fock, x, false);
    EXPECT_GT(std::abs(analytic), 100.0 * tolerance);
    EXPECT_NEAR(analytic, 2.0 * numeric, tolerance);
    EXPECT_NEAR(numeric, 0.5 * w.pairing(fde.vkxc, x, false), tolerance);
}

// The electron-nucleus coupling of the nuclear-electronic SCF: both Fock parts against the derivatives of
// its energy, Mixe + Mixn = 1/2 tr(De Ve) + 1/2 tr(Dn Vn), along X of the electron density and Y of the
// nuclear density. HCN with its proton quantum (tests/data/neo/hcn: def2-SVP electrons, the even-tempered
// s/p proton basis), without symmetry. The energy is bilinear, so the difference quotient is exact but for
// rounding: the check tests the factor, the sets and the density scaling of each part.
const fs::path hcn = fs::path(QX_SOURCE_DIR) / "tests" / "data" / "neo" / "hcn";

// The electrons and the protons of HCN, each with its blocking and Fock builder.
struct hcn_neo {
    calc_test::scratch_calc dir{hcn};
    qx::calculation el, nu;
    qx::thrrec rec_e, rec_n;
    qx::scf::particle_kind ke, kn;
    std::unique_ptr<qx::scf::fock_builder> build_e, build_n;
    hcn_neo() {
        std::ostringstream c;
        c << "$title\nhcn neo\n$coord file=coord\n$atoms\n"
          << "q  1    basis=h def2-SVP \\\n        nbas=q neo-et\n"
          << "c  2    basis=c def2-SVP \\\n        nbas=none\n"
          << "n  3    basis=n def2-SVP \\\n        nbas=none\n"
          << "$basis file=basis\n"
          << qx_test::read_file(hcn / "nbas") << "$symmetry c1\n$nucorb\n$end\n";
        dir.write("control", c.str());
        qx::load_options opt;
        opt.read_orbitals = false;
        opt.read_occupations = false;
        el = qx::load_calculation(dir.path().string(), opt);
        // the protons over the same structure, loaded in the calculation directory
        const fs::path here = fs::current_path();
        fs::current_path(dir.path());
        qx::mpiparam mp;
        std::ostringstream quiet;
        nu.directory = dir.path().string();
        nu.control = "control";
        qx::load_structure_and_basis(nu, mp, quiet, "nbas");
        qx::load_symmetry(nu, mp, quiet);
        qx::finish_calculation(nu);
        fs::current_path(here);
        ke.b = qx::scf::blocks_of(el);
        kn.b = qx::scf::blocks_of(nu);
        build_e = std::make_unique<qx::scf::fock_builder>(el, ke.b, rec_e, 0, nullptr, nullptr);
        build_n = std::make_unique<qx::scf::fock_builder>(nu, kn.b, rec_n, 0, nullptr, nullptr);
    }
};

// random symmetric sets of a kind (packed, nsets of them) of entries up to scale
vec random_sets(i64 nsets, const qx::scf::sao_blocks& b, unsigned seed, double scale) {
    vec x = random_direction(zu(nsets * b.ntri()), seed);
    for (double& v : x)
        v *= scale / 0.05;
    return x;
}

// 1/2 tr(D V) as the energy traces form it (two spins: the total and spin sets against both Fock sets)
double half_trace(const qx::scf::sao_blocks& b, const vec& d, const vec& v, bool twospin) {
    const vec zero(zu(b.ntri()), 0.0);
    double e1 = 0.0, e2 = 0.0;
    qx::scf::esumcl(b, d.data(), zero.data(), v.data(), e1, e2, twospin);
    return 0.5 * e2;
}

struct coupling_case {
    const char* name;
    bool twospin_e, twospin_n;
    i64 open_e = 0; // restricted open shells of the electrons (their sets beyond the total)
};

TEST(ScfTermDerivatives, ElectronNucleusCoupling) {
    hcn_neo m;
    const double tlog = -std::log(1e-14);
    for (const coupling_case& k : {coupling_case{"restricted kinds", false, false},
                                   coupling_case{"two spins of both kinds", true, true},
                                   // the open shell's operator takes the coupling through the total's set:
                                   // the coupling sees the total density and enters no open set
                                   coupling_case{"restricted open-shell electrons", false, false, 1}}) {
        SCOPED_TRACE(k.name);
        const i64 se = k.twospin_e ? 2 : 1 + k.open_e, sn = k.twospin_n ? 2 : 1;
        m.ke.nsets = se;
        m.ke.twospin = k.twospin_e;
        qx::scf::neo_coupling_term t(m.ke, m.kn, *m.build_e, *m.build_n, m.el.view, m.nu.view, 0, 0);
        // densities of the size of the molecule's: about seven electron pairs, one proton
        const vec de = random_sets(se, m.ke.b, 11, 0.2), dn = random_sets(sn, m.kn.b, 12, 0.2);
        const auto energy = [&](const vec& e, const vec& n) {
            const auto v = t.full(e, n, tlog);
            return half_trace(m.ke.b, e, v.e, k.twospin_e) + half_trace(m.kn.b, n, v.n, k.twospin_n);
        };
        const auto v = t.full(de, dn, tlog);
        ASSERT_EQ(v.e.size(), de.size());
        ASSERT_EQ(v.n.size(), dn.size());
        const vec x = random_sets(se, m.ke.b, 13, 0.05), y = random_sets(sn, m.kn.b, 14, 0.05);
        const double num_e =
            (energy(along(de, step, x), dn) - energy(along(de, -step, x), dn)) / (2.0 * step);
        const double num_n =
            (energy(de, along(dn, step, y)) - energy(de, along(dn, -step, y))) / (2.0 * step);
        const double ana_e = 2.0 * half_trace(m.ke.b, x, v.e, k.twospin_e);
        const double ana_n = 2.0 * half_trace(m.kn.b, y, v.n, k.twospin_n);
        EXPECT_NEAR(num_e, ana_e, tolerance);
        EXPECT_NEAR(num_n, ana_n, tolerance);
        // the check has something to check: the coupling depends on both densities along X and Y
        EXPECT_GT(std::abs(ana_e), 100.0 * tolerance);
        EXPECT_GT(std::abs(ana_n), 100.0 * tolerance);
        // the two parts are one interaction seen from either side: tr(De Ve[Dn]) = tr(Dn Vn[De])
        const double mixe = half_trace(m.ke.b, de, v.e, k.twospin_e),
                     mixn = half_trace(m.kn.b, dn, v.n, k.twospin_n);
        EXPECT_NEAR(mixe, mixn, 1e-10 * std::abs(mixe));
        EXPECT_GT(std::abs(mixe), 1e-3);
        if (k.open_e > 0) {
            const auto open = std::span(v.e).subspan(zu(m.ke.b.ntri()));
            EXPECT_TRUE(std::all_of(open.begin(), open.end(), [](double x) { return x == 0.0; }));
            // the open sets of the density change nothing
            vec de_open = de;
            for (std::size_t q = zu(m.ke.b.ntri()); q < de_open.size(); ++q)
                de_open[q] *= -3.0;
            EXPECT_EQ(t.full(de_open, dn, tlog).n, v.n);
        }
    }
}

} // namespace

namespace {

// A term with a place among the lines and fixed energies, for the bookkeeping of the term list.
class placed_term : public qx::scf::scf_term {
  public:
    placed_term(qx::scf::line_place place, std::string line, qx::scf::term_energy e)
        : place_(place), line_(std::move(line)), e_(e) {}
    void build(qx::scf::scf_pass& /*p*/) override {}
    qx::scf::term_energy energy() const override { return e_; }
    std::string lines(const qx::scf::scf_pass& /*p*/) const override { return line_; }
    qx::scf::line_place place() const override { return place_; }

  private:
    qx::scf::line_place place_;
    std::string line_;
    qx::scf::term_energy e_;
};

// A term with lines at two places, as the frozen density has its Coulomb and its kinetic energy.
class split_term : public placed_term {
  public:
    split_term() : placed_term(qx::scf::line_place::frozen_density, "fde;", {}) {}
    std::vector<qx::scf::placed_text> placed_lines(const qx::scf::scf_pass& p) const override {
        return {{qx::scf::line_place::frozen_density, lines(p)},
                {qx::scf::line_place::frozen_density_kinetic, "kin;"}};
    }
};

} // namespace

// The lines of a pass stand in the order of the terms' places whatever the order of their steps (terms
// of one place in step order, terms without lines left out): exchange-correlation, the frozen density's
// Coulomb energy, -T*S, the frozen density's kinetic energy, the dielectric and the polarisation energy.
// The energies only shown and the set-up constants are summed apart from those the energy of the pass
// takes.
TEST(ScfTermList, LinesFollowThePlacesAndShownEnergiesStayApart) {
    using qx::scf::line_place;
    qx::scf::scf_terms t;
    t.add(std::make_unique<placed_term>(line_place::none, "jk;", qx::scf::term_energy{}));
    t.add(std::make_unique<placed_term>(line_place::smearing, "ts;", qx::scf::term_energy{0, 0, 0, 0, -0.25}));
    t.add(std::make_unique<placed_term>(line_place::polarisation, "pol;", qx::scf::term_energy{0.5, 0, 0, 0.125, 0}));
    t.add(std::make_unique<placed_term>(line_place::dielectric, "diel1;", qx::scf::term_energy{1.0, 0, 2.0, 0, 0}));
    placed_term kept(line_place::dielectric, "diel2;", qx::scf::term_energy{0, 3.0, 0, 0, 0});
    t.add(kept);
    t.add(std::make_unique<split_term>());
    t.add(std::make_unique<placed_term>(line_place::exchange_correlation, "xc;", qx::scf::term_energy{}));
    const qx::scf::scf_pass p;
    EXPECT_EQ(t.pass_lines(p), "xc;fde;ts;kin;diel1;diel2;pol;");
    const qx::scf::term_energy e = t.energy();
    EXPECT_EQ(e.external, 1.5);
    EXPECT_EQ(e.xc, 3.0);
    EXPECT_EQ(e.setup, 0.125);
    EXPECT_EQ(e.shown, -0.25);
    EXPECT_EQ(t.nuclear_energy(10.0), 12.0);
    EXPECT_EQ(t.steps.size(), 7u);
    EXPECT_EQ(t.owned.size(), 6u);
}

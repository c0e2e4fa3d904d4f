// The J/K build in a molecule's point group. The symmetry-unique quartets and their weights against the
// orbits of all canonical quartets under the operations, found by brute force from the shell images; and
// the SCF's J/K entry (fock_builder) in each group of the invariance table against the same molecule in
// C1: J and K of the same operators have the same spectra (A x = e S x per SAO block, each block counted
// once per partner), which holds only when the skeleton of the unique quartets is carried into the SAO
// blocks with the right symmetrisation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "calculation/support.hpp"
#include "orvexlib/fock_symmetry.hpp"
#include "orvexlib/scf_blocks.hpp"
#include "orvexlib/scf_common.hpp"
#include "pdummylib/thread_team.hpp"

namespace {

namespace fs = std::filesystem;
using i64 = std::int64_t;
using vec = std::vector<double>;

qx::calculation load(const fs::path& dir) {
    const calc_test::scratch_calc copy(dir);
    qx::load_options opt;
    opt.read_orbitals = opt.read_occupations = false;
    return qx::load_calculation(copy.path().string(), opt);
}

i64 pairindex(i64 p, i64 q) {
    return p >= q ? p * (p - 1) / 2 + q : q * (q - 1) / 2 + p;
}

// NH3 in C3v (N on the axis, whose quartets with N alone keep all six operations, the hydrogens on the
// mirror planes, two operations), CH4 in Td, SF6 in Oh: every canonical quartet lies in the orbit of
// exactly one quartet the loops treat, and that one carries one over the number of operations that map it
// onto itself.
TEST(FockSymmetry, EachOrbitOfQuartetsHasOneRepresentativeWeightedByItsStabiliser) {
    for (const char* dir : {"ibo/nh3_svp_c3v", "point_groups/ch4_td", "point_groups/sf6_oh"}) {
        SCOPED_TRACE(dir);
        const qx::calculation c = load(fs::path(QX_TEST_DATA) / dir);
        const qx::type_symshell::symshell& s = c.symshell;
        const i64 ns = c.view.nshell(), nop = s.ntrans;
        ASSERT_GT(nop, 1);
        // a quartet's canonical form: its two pair indices, the larger first
        using form = std::pair<i64, i64>;
        const auto canon = [&](i64 g, i64 i, i64 j, i64 k, i64 l) {
            const i64 p = pairindex(s.img(g, i), s.img(g, j)), q = pairindex(s.img(g, k), s.img(g, l));
            return form{std::max(p, q), std::min(p, q)};
        };
        qx::quartet_symmetry sym(&s);
        std::map<form, double> covered; // per canonical quartet: the weights of the treated ones on it
        std::map<i64, int> stabilisers; // the stabiliser orders met
        for (i64 i = 1; i <= ns; ++i)
            for (i64 j = 1; j <= i; ++j) {
                const i64 ij = pairindex(i, j);
                const bool pair = sym.shell(i) && sym.pair(ij);
                if (pair) sym.start_pair(i, j, ij);
                for (i64 k = 1; k <= i; ++k) {
                    const bool triple = pair && sym.triple(k, i);
                    for (i64 l = 1; l <= (k == i ? j : k); ++l) {
                        const i64 kl = pairindex(k, l);
                        const form me{ij, kl};
                        form top = me;
                        i64 stab = 0;
                        for (i64 g = 1; g <= nop; ++g) {
                            top = std::max(top, canon(g, i, j, k, l));
                            stab += canon(g, i, j, k, l) == me ? 1 : 0;
                        }
                        double w = 0.0;
                        const bool treated = triple && sym.quartet(k, l, ij, kl, w);
                        ASSERT_EQ(treated, top == me) << "(" << i << j << "|" << k << l << ")";
                        if (!treated) continue;
                        EXPECT_DOUBLE_EQ(w, 1.0 / double(stab)) << "(" << i << j << "|" << k << l << ")";
                        ++stabilisers[stab];
                        for (i64 g = 1; g <= nop; ++g)
                            covered[canon(g, i, j, k, l)] += w;
                    }
                }
            }
        // the images of the treated quartets, each counted with its weight, cover every quartet once
        i64 nquartets = 0;
        for (i64 p = 1; p <= ns * (ns + 1) / 2; ++p)
            nquartets += p;
        EXPECT_EQ(i64(covered.size()), nquartets);
        for (const auto& [q, sum] : covered)
            EXPECT_NEAR(sum, 1.0, 1e-14) << q.first << " " << q.second;
        EXPECT_EQ(stabilisers.count(nop), 1u); // the central atom's quartets
        EXPECT_GT(stabilisers.size(), 2u);
    }
}

// The spectra of A x = e S x over every SAO block of a set of packed blocks, each block once per partner.
vec spectra(const qx::scf::sao_blocks& b, const double* a, const double* s) {
    vec all;
    i64 off = 0;
    for (i64 g = 0; g < b.nirrep(); ++g) {
        const i64 n = b.n[std::size_t(g)];
        vec fa(std::size_t(n * n)), fs(fa.size());
        for (i64 p = 0; p < n; ++p)
            for (i64 q = 0; q <= p; ++q, ++off) {
                fa[std::size_t(q * n + p)] = fa[std::size_t(p * n + q)] = a[off];
                fs[std::size_t(q * n + p)] = fs[std::size_t(p * n + q)] = s[off];
            }
        const vec e = n > 0 ? calc_test::generalised_eigenvalues(fa, fs, n) : vec{};
        for (i64 d = 0; d < b.deg[std::size_t(g)]; ++d)
            all.insert(all.end(), e.begin(), e.end());
    }
    std::sort(all.begin(), all.end());
    return all;
}

struct group_case {
    const char* group_dir;
    const char* c1_dir;
};

// the groups of the invariance table with irreps of dimension 2 and 3, and C3 with its merged pair of
// complex irreps
const group_case groups[] = {
    {"ibo/nh3_svp_c3v", "ibo/nh3_svp_c1"},
    {"ibo/nh3_svp_c3", "ibo/nh3_svp_c1"},
    {"point_groups/ch4_td", "point_groups/ch4_td_c1"},
    {"point_groups/c2h6_d3d", "point_groups/c2h6_d3d_c1"},
    {"point_groups/c2h6_d3h", "point_groups/c2h6_d3h_c1"},
    {"point_groups/c3h4_d2d", "point_groups/c3h4_d2d_c1"},
    {"point_groups/ch4_d4h", "point_groups/ch4_d4h_c1"},
    {"point_groups/sf6_oh", "point_groups/sf6_oh_c1"},
    {"point_groups/c6h6_d6h", "point_groups/c6h6_d6h_c1"},
};

// One J/K build of two density sets (the overlap and the kinetic-energy matrix: dense and totally
// symmetric, and the same operators in either SAO basis) and its J, K spectra against S.
struct jk_spectra {
    std::vector<vec> j, k;
};

jk_spectra build(const qx::calculation& c, i64 threads, i64 nincore) {
    const qx::scf::sao_blocks b = qx::scf::blocks_of(c);
    const vec s = qx::one_electron(c, "overlap"), t = qx::one_electron(c, "kinetic");
    vec dens = s;
    dens.insert(dens.end(), t.begin(), t.end());
    qx::thrrec rec;
    qx::scf::fock_builder fb(c, b, rec, nincore, nullptr, nullptr);
    qx::set_run_threads(threads);
    // a second build over the first one's store (in-core) reads it back
    qx::scf::jk_matrices m = fb.compute(dens, true, true, -std::log(1e-14));
    if (nincore > 0) m = fb.compute(dens, true, true, -std::log(1e-14));
    qx::set_run_threads(1);
    const i64 nt = b.ntri();
    jk_spectra r;
    for (i64 d = 0; d < 2; ++d) {
        r.j.push_back(spectra(b, m.j.data() + d * nt, s.data()));
        r.k.push_back(spectra(b, m.k.data() + d * nt, s.data()));
    }
    return r;
}

TEST(FockSymmetry, JAndKOfTheGroupHaveTheSpectraOfC1) {
    const fs::path data = fs::path(QX_TEST_DATA);
    for (const group_case& g : groups) {
        SCOPED_TRACE(g.group_dir);
        const qx::calculation cg = load(data / g.group_dir), c1 = load(data / g.c1_dir);
        ASSERT_GT(cg.symshell.ntrans, 1);
        const jk_spectra want = build(c1, 1, 0);
        // one thread and four, and from an in-core store
        for (const auto& [threads, nincore] : {std::pair<i64, i64>{1, 0}, {4, 0}, {1, 4000000}}) {
            SCOPED_TRACE(testing::Message() << threads << " threads, in-core " << nincore);
            const jk_spectra got = build(cg, threads, nincore);
            for (std::size_t d = 0; d < 2; ++d)
                for (const auto& [mine, ref] : {std::pair{&got.j[d], &want.j[d]}, {&got.k[d], &want.k[d]}}) {
                    ASSERT_EQ(mine->size(), ref->size());
                    for (std::size_t e = 0; e < ref->size(); ++e)
                        EXPECT_NEAR((*mine)[e], (*ref)[e], 1e-10 * (1.0 + std::abs((*ref)[e])))
                            << "set " << d << " " << e;
                }
        }
    }
}

} // namespace

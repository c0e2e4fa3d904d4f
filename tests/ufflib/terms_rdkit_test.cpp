// The UFF bonded terms against RDKit's UFF on the same geometries (tests/data/uffterms, made once by
// make_rdkit_terms.py with RDKit 2022.09): bond, angle, torsion and inversion parameters, bonded energy
// and gradient to 1e-4 relative (the two force fields' unit constants differ in the fifth digit), and the
// van der Waals energy over RDKit's pair list, recomputed with the arithmetic-mean distance, to 1e-6.
#include "support/runtime.hpp"
#include "uff_fixtures.hpp"
#include "ufflib/forcefield.hpp"
#include "ufflib/terms/uff_terms.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

namespace {

using namespace qx::uff;
using namespace ufftest;

// Reference values of one molecule, keyed by atom numbers that are compared directly with those in
// the topology's tables. Keys have one canonical direction, so a term is found whichever end it
// was listed from.
struct rdkit_molecule {
    std::string name;
    // Smaller atom number first; the value is k, then r0.
    std::map<std::pair<std::int64_t, std::int64_t>, std::pair<double, double>> bonds;
    // Outer atoms in ascending order with the centre between them; the value starts with K.
    std::map<std::tuple<std::int64_t, std::int64_t, std::int64_t>, std::pair<double, double>> angles;
    // Torsion a-i-t-c keyed with i < t: the barrier of the one term.
    std::map<std::array<std::int64_t, 4>, double> torsions;
    std::map<std::int64_t, double> inversions; // centre: K of each permutation
    double energy = 0.0, vdw = 0.0;
    std::vector<double> grad;
};

// Reads one keyword record per line. A "mol" line opens a new molecule and later lines add to the
// last one, so it must come before any of them: back() of an empty vector is undefined. Other
// keywords are skipped. A file that cannot be opened gives an empty result, which the test rejects
// at its start.
std::vector<rdkit_molecule> rdkit_reference() {
    std::vector<rdkit_molecule> out;
    std::ifstream in(std::string(QX_TEST_DATA) + "/uffterms/rdkit_terms.txt");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        std::string key;
        s >> key;
        if (key == "mol") {
            out.emplace_back();
            s >> out.back().name;
        } else if (key == "bond") {
            std::int64_t i, j;
            double k, r0;
            s >> i >> j >> k >> r0;
            out.back().bonds[{std::min(i, j), std::max(i, j)}] = {k, r0};
        } else if (key == "angle") {
            std::int64_t i, j, k;
            double ka, th;
            s >> i >> j >> k >> ka >> th;
            out.back().angles[{std::min(i, k), j, std::max(i, k)}] = {ka, th};
        } else if (key == "torsion") {
            std::array<std::int64_t, 4> q{};
            double v;
            s >> q[0] >> q[1] >> q[2] >> q[3] >> v;
            // A torsion read from its other end is the same torsion, so all four atoms are
            // reversed, not just the middle pair: (5, 3, 1, 2) becomes (2, 1, 3, 5).
            if (q[1] > q[2]) std::reverse(q.begin(), q.end());
            out.back().torsions[q] = v;
        } else if (key == "inversion") {
            std::int64_t i, j, k, l;
            double kinv;
            s >> i >> j >> k >> l >> kinv;
            // Keyed by the centre alone, so several lines for one centre leave a single K, the
            // last one read.
            out.back().inversions[i] = kinv;
        } else if (key == "vdw") {
            s >> out.back().vdw;
        } else if (key == "energy") {
            s >> out.back().energy;
        } else if (key == "grad") {
            double x, y, z;
            s >> x >> y >> z;
            // Three components per line in file order, so that grad[c] lines up with coordinate c
            // of the computed gradient.
            out.back().grad.insert(out.back().grad.end(), {x, y, z});
        }
    }
    return out;
}

// Throws on an unknown name, so a molecule in the reference file without a counterpart fails the
// test instead of being passed over.
const molecule& reference(const std::string& name) {
    for (const auto& m : reference_molecules())
        if (m.name == name) return m;
    throw std::runtime_error("no reference molecule " + name);
}

// The tolerance shrinks with the expected value: 0.2 at 1e-4 allows 2e-5, and an expected 0 allows
// nothing but 0. The inversion check relies on the latter.
void expect_rel(double got, double want, double rel, const std::string& what) {
    EXPECT_NEAR(got, want, rel * std::abs(want)) << what;
}

TEST(UffTermsRdkit, ParametersEnergiesAndGradientEqualRdkits) {
    const auto ref = rdkit_reference();
    ASSERT_FALSE(ref.empty());
    for (const auto& r : ref) {
        const molecule& m = reference(r.name);
        topology top = typed(m.elements, m.xyz);
        // The lists come first, because getval and geteprm fill in the geometry values and
        // parameters of the terms listed here.
        build_term_lists(top, m.xyz.data(), shipped_types());
        getval(top, m.xyz);
        geteprm(top, shipped_types(), ff_switches{});
        auto bnd = top.bnd();
        auto vb = top.vbnd();
        // Equal counts together with the lookup of every computed bond check the two sets in both
        // directions; the angles are treated the same way.
        ASSERT_EQ(static_cast<std::size_t>(top.nbond), r.bonds.size()) << r.name;
        for (std::int64_t b = 1; b <= top.nbond; ++b) {
            const auto key = std::make_pair(std::min(bnd(b, 1), bnd(b, 2)), std::max(bnd(b, 1), bnd(b, 2)));
            ASSERT_TRUE(r.bonds.count(key)) << r.name;
            // The force constant carries the energy unit and gets the wider tolerance; the natural
            // length does not depend on it.
            expect_rel(vb(b, 3), r.bonds.at(key).first, 1e-4, r.name + " bond k");
            expect_rel(vb(b, 2), r.bonds.at(key).second, 1e-6, r.name + " bond r0");
        }
        auto ang = top.ang();
        auto va = top.vang();
        ASSERT_EQ(static_cast<std::size_t>(top.nangle), r.angles.size()) << r.name;
        for (std::int64_t a = 1; a <= top.nangle; ++a) {
            const auto key =
                std::make_tuple(std::min(ang(a, 1), ang(a, 3)), ang(a, 2), std::max(ang(a, 1), ang(a, 3)));
            // Stops with the molecule's name before at() could throw on a missing key.
            ASSERT_TRUE(r.angles.count(key)) << r.name;
            expect_rel(va(a, 4), r.angles.at(key).first, 1e-4, r.name + " angle K");
        }
        // Every torsion RDKit forms is ours with its barrier; ours that RDKit has not (about a bond to an
        // sp atom) carry none.
        auto tor = top.tor();
        auto vt = top.vtor();
        std::size_t matched = 0;
        for (std::int64_t t = 1; t <= top.ntorsion; ++t) {
            // The key takes the atoms as stored, without reordering, so it matches only if the
            // term list also puts the smaller central atom second. A torsion stored the other way
            // round would miss its partner and leave matched short.
            const std::array<std::int64_t, 4> key{tor(t, 1), tor(t, 2), tor(t, 3), tor(t, 4)};
            const auto it = r.torsions.find(key);
            if (it == r.torsions.end()) {
                EXPECT_EQ(vt(t, 4), 0.0) << r.name << " torsion " << t << " unknown to RDKit";
                continue;
            }
            ++matched;
            expect_rel(vt(t, 4), it->second, 1e-4, r.name + " torsion V of " + std::to_string(t));
        }
        EXPECT_EQ(matched, r.torsions.size()) << r.name << ": RDKit torsions missing here";
        // The centre is the record's first atom; RDKit's K is already per permutation of the outer atoms.
        auto inv = top.inv();
        auto vi = top.vinv();
        // The counter is reused for the inversion centres and has to start again from zero.
        matched = 0;
        for (std::int64_t n = 1; n <= top.ninversion; ++n) {
            const auto it = r.inversions.find(inv(n, 1));
            // A centre RDKit does not list must have K exactly 0 in all three permutations, since
            // the relative tolerance is then 0 too.
            const double want = it == r.inversions.end() ? 0.0 : it->second;
            matched += it != r.inversions.end();
            for (std::int64_t p = 1; p <= 3; ++p)
                expect_rel(vi(n, 3 + p), want, 1e-4,
                           r.name + " inversion K at atom " + std::to_string(inv(n, 1)));
        }
        EXPECT_EQ(matched, r.inversions.size()) << r.name << ": RDKit inversion centres missing here";
        // The van der Waals gradient goes to its own buffer, so it cannot reach the g compared
        // with the bonded reference below.
        std::vector<double> gv(m.xyz.size(), 0.0);
        expect_rel(enonbond_vdw(top, m.xyz.data(), gv), r.vdw, 1e-6, r.name + " van der Waals energy");
        ff_switches sw;
        // Leaves the pair terms out, because the reference energy and gradient cover the bonded
        // terms only. The charges passed to cpegh are all zero.
        sw.terms = term_switches_of(111100);
        std::vector<double> g(m.xyz.size(), 0.0), h;
        const double e = cpegh(m.xyz, top, shipped_types(), std::vector<double>(m.elements.size(), 0.0), sw,
                               false, g, h, 0);
        expect_rel(e, r.energy, 1e-4, r.name + " energy");
        // Components are measured against the largest one, as those that nearly vanish would leave
        // no usable relative tolerance. With a largest component of 0.05 each may differ by 5e-6.
        double gmax = 0.0;
        for (double v : r.grad)
            gmax = std::max(gmax, std::abs(v));
        for (std::size_t c = 0; c < g.size(); ++c)
            EXPECT_NEAR(g[c], r.grad[c], 1e-4 * gmax) << r.name << " coord " << c;
    }
}

} // namespace

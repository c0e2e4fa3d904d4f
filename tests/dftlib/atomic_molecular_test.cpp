// Atomic grids, the Becke partition, ordering and the molecular grid of water in C2v and C1, against
// closed-form counts and integrals.
#include "dft_run_state.hpp"
#include "dftlib/atomic_grid.hpp"
#include "dftlib/becke.hpp"
#include "dftlib/grid_ordering.hpp"
#include "dftlib/molecular_grid.hpp"
#include "dftlib/radial_grids.hpp"
#include "symlib/point_group.hpp"
#include "support/fatal_capture.hpp"
#include "support/runtime.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <iostream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace {

using std::numbers::pi;

using dfttest::group_ops;

// A function-local static, filled by the lambda on the first call and then shared by the later
// ones, so the angular grids are set up once per process. Callers get a const reference and can't
// alter the tables for the tests after them.
const qx::spherical_grids& grids() {
    static qx::spherical_grids g = [] {
        qx::spherical_grids s;
        qx::gitter(s, 0, 0, 0, "c2v ", std::cout); // prints nothing for an unturned group
        return s;
    }();
    return g;
}

// Water in its C2v frame (bohr), O on the z axis.
struct water {
    // The three atoms lie in the yz plane, oxygen first, with the hydrogens at y = +1.4941 and
    // -1.4941, so the mirror that flips y swaps atoms 2 and 3. These are defaults that the
    // constructor may cut short.
    std::vector<double> xyz = {0.0, 0.0, -0.1294, 0.0, 1.4941, 1.0274, 0.0, -1.4941, 1.0274};
    std::vector<double> charge = {8.0, 1.0, 1.0};
    std::vector<std::string> labels = {"o", "h"};
    // Indices into labels, counted from 1: {1, 2, 2} reads as o, h, h. A test that adds or changes
    // a label has to keep the two vectors in step.
    std::vector<std::int64_t> ilabel = {1, 2, 2};
    std::vector<double> ops;
    qx::type_symnuc::symnuc sn;
    // nat x nat tables, the entry for atoms i and j at j * nat + i. Only rdist and rinv receive
    // values here; amat is handed to the Becke routines as room of the same size.
    std::vector<double> rdist, rinv, amat;
    qx::type_grdatoms::grdatom ga;
    // Both views hold raw pointers into the vectors of this same object. A vector that
    // reallocates, or a copy of the whole struct, leaves them pointing at the old storage, so a
    // test that changes the number of atoms must set the view it uses again.
    qx::grid_molecule mol;
    qx::becke_molecule bmol;

    // nat cuts the molecule from the end: 1 leaves the oxygen alone, 2 the oxygen and one
    // hydrogen. The resizing comes first because nucex and the two views below take the data
    // pointers.
    explicit water(const char* symbol, std::int64_t nat = 3) {
        xyz.resize(static_cast<std::size_t>(3 * nat));
        charge.resize(static_cast<std::size_t>(nat));
        ilabel.resize(static_cast<std::size_t>(nat));
        ops = group_ops(symbol);
        // An operation is a 3 x 3 matrix, nine doubles: the four operations of C2v give 36 / 9 =
        // 4, and C1 gives 1.
        const std::int64_t nop = static_cast<std::int64_t>(ops.size() / 9);
        std::int64_t ierr = 0;
        qx::nucex(sn, ops.data(), nop, 1e-6, xyz.data(), nat, ierr, false, std::cout, charge.data());
        rdist.assign(static_cast<std::size_t>(nat * nat), 0.0);
        rinv = rdist;
        amat = rdist;
        for (std::int64_t i = 0; i < nat; ++i) {
            for (std::int64_t j = 0; j < nat; ++j) {
                // The diagonal is left at the 0 of the assign above in both tables, which also
                // keeps 1 / d away from a zero distance.
                if (i != j) {
                    const double d = std::hypot(xyz[3 * i] - xyz[3 * j], xyz[3 * i + 1] - xyz[3 * j + 1],
                                                xyz[3 * i + 2] - xyz[3 * j + 2]);
                    rdist[static_cast<std::size_t>(j * nat + i)] = d;
                    rinv[static_cast<std::size_t>(j * nat + i)] = 1.0 / d;
                }
            }
        }
        // Element data are stored by nuclear charge z at place z - 1, for 103 elements. The size
        // radii are the square roots of the Bragg-Slater radii from bsrad, and qx::size_adjustment
        // is given these roots, not the radii.
        qx::type_grdatoms::allocate_grdatom(103, 0, nullptr, 0, ga);
        qx::bsrad(103, ga.scale1.data(), ga.scale2.data(), ga.scale3.data(), ga.bsradii.data());
        for (int z = 0; z < 103; ++z) {
            ga.sizeradii[static_cast<std::size_t>(z)] = std::sqrt(ga.bsradii[static_cast<std::size_t>(z)]);
        }
        // Taken last, when no vector will be resized any more. Later writes to elements of charge
        // or xyz are seen through these pointers, which several tests use to change an atom after
        // construction.
        mol = {xyz.data(), charge.data(), nat, ops.data(), nop};
        bmol = {xyz.data(), charge.data(), nat, &labels, ilabel.data(), rdist.data(), rinv.data(), nat};
    }

    // Per-class sizes of gridsize 3 (O 35 radial shells and 302 points, H 30 and 194), or of the
    // reference grid (O 90, H 85, 1202 points, every shell full).
    qx::grid_sizes sizes(bool reference) const {
        // One entry per symmetry class, in the order of sn.iuniq. C2v has two classes, oxygen and
        // the hydrogen pair; C1 has three, so the hydrogen values are appended twice.
        qx::grid_sizes s;
        for (std::int64_t c = 0; c < sn.nuniq; ++c) {
            // iuniq holds atom numbers counted from 1, hence the - 1. The limit 1.5 tells charge 1
            // from charge 8 without comparing doubles for equality.
            const bool h = charge[static_cast<std::size_t>(sn.iuniq[static_cast<std::size_t>(c)] - 1)] < 1.5;
            s.nrad.push_back(reference ? (h ? 85 : 90) : (h ? 30 : 35));
            s.isph.push_back(reference ? 7 : (h ? 2 : 3));
            s.rscal.push_back(h ? 0.8 : 0.9);
        }
        s.fullgrid = reference;
        return s;
    }
};

// The 26 points are 6 on the axes, 12 on edges and 8 on corners of a cube. Under C2v about z the
// two on the z axis stay single, the other four axis points give 2 orbits, the edges 1 + 2 + 2 and
// the corners 2: 2 + 2 + 5 + 2 = 11.
TEST(Shlsym, OnAxisAtomOfC2vWaterKeepsElevenOfTheTwentySixPoints) {
    water w("c2v ");
    const auto site = qx::site_operations(w.sn, 1, w.mol.ntrans);
    // The identity is not in the list: the oxygen on the axis is kept by the twofold rotation and
    // both mirrors, hence 3 out of the group's 4 operations. The same 3 is passed to shlsym as the
    // length of the list.
    EXPECT_EQ(site.size(), 3u);
    std::vector<double> placed(4 * 26), shell(4 * 26);
    qx::shlloc(placed.data(), grids().grid26(), 26, 1, w.xyz.data());
    std::int64_t n = 0;
    qx::shlsym(placed.data(), shell.data(), n, 3, 26, site.data(), 1, w.xyz.data(), w.ops.data());
    EXPECT_EQ(n, 11);
    double s = 0.0;
    for (std::int64_t p = 0; p < n; ++p) {
        s += shell[static_cast<std::size_t>(4 * p + 3)];
    }
    // A point that stands for its orbit carries the weight of all its images, so 11 points still
    // add up to the full sphere, 4 pi.
    EXPECT_NEAR(s, 4 * pi, 1e-12);
    // A hydrogen lies in one mirror plane only: pairs merge, points in the plane stay single.
    const auto hsite = qx::site_operations(w.sn, 2, w.mol.ntrans);
    // Only the mirror of the molecular plane keeps a hydrogen in place; the rotation and the other
    // mirror send it to its partner.
    EXPECT_EQ(hsite.size(), 1u);
}

// Single atoms without symmetry: the zone counts follow from the pruning rule alone.
TEST(Atgrd, SmallGridSizesZonesAndTotalWeight) {
    // The expected counts follow zones that end at shell n / 3 and n / 2 in integer division, n
    // being the shells left after the drop. For 25 shells these are 8 and 12, so the zones hold 8,
    // 4 and 13 shells: 208 + 200 + 1430 = 1838 points. igrid 0 is the small grid that loses
    // shells, igrid 1 keeps them all.
    struct {
        double charge;
        std::int64_t igrid, nrad, isph, points, shells;
    } cases[] = {
        {1.0, 0, 35, 3, 5 * 26 + 2 * 50 + 8 * 110, 15},   // hydrogen: 15 shells, g' = 1
        {6.0, 0, 35, 3, 8 * 26 + 4 * 50 + 13 * 110, 25},  // carbon: 25 shells
        {6.0, 1, 5, 2, 26 + 110 + 3 * 194, 5},            // zones of five shells: 1 | 2 | 3..5
        {6.0, 1, 5, 1, 26 + 50 + 3 * 110, 5},             // below index 2 the middle zone has 50 points
        {6.0, 0, 10, 2, 0, 0},                            // nothing left after the small-grid drop
    };
    for (auto c : cases) {
        water w("c1  ", 1);
        // Written in place, so w.mol, which points at this vector, shows atgrd the new element.
        // The symmetry data stay valid, since a single atom without symmetry is its own class
        // whatever its charge.
        w.charge[0] = c.charge;
        qx::grid_sizes s;
        s.nrad = {c.nrad};
        s.isph = {c.isph};
        s.rscal = {1.0};
        std::vector<double> buf(4 * 5000);
        // Starts at -1 so that the count 0 expected of the last case can only come from atgrd
        // itself.
        std::int64_t n = -1;
        qx::atgrd(w.sn, buf.data(), 5000, 1, 1, grids(), n, c.igrid, 0, 0, 0, 0, 0, w.mol, s, false,
                  std::cout);
        EXPECT_EQ(n, c.points) << c.charge << " " << c.nrad;
        // cheby works on three numbers per shell and scale writes two, radius and weight. r takes
        // its length from t, as 2 * t.size() / 3, so t must stay first in this declaration. The
        // max keeps both vectors non-empty when no shell is left.
        std::vector<double> t(static_cast<std::size_t>(3 * std::max<std::int64_t>(c.shells, 1))), r(2 * t.size() / 3);
        qx::cheby(c.shells, 2, t.data());
        if (c.shells > 0) {
            qx::scale(c.shells, 7, t.data(), r.data(), 1.0);
        }
        double wr = 0.0, wsum = 0.0;
        for (std::int64_t k = 0; k < c.shells; ++k) {
            wr += r[static_cast<std::size_t>(2 * k + 1)];
        }
        for (std::int64_t p = 0; p < n; ++p) {
            wsum += buf[static_cast<std::size_t>(4 * p + 3)];
        }
        // Every shell's angular weights add up to 4 pi, whatever its number of points, so the
        // pruning must leave this total alone. The tolerance is relative for a large radial sum
        // and absolute for one below 1.
        EXPECT_NEAR(wsum, 4 * pi * wr, 1e-10 * std::max(1.0, wr));
    }
}

// A radial scale up to the largest double: the shells whose radius passes 1e150 (or whose weight
// overflows) keep their points, at the atom with weight 0, so that the counts stay; the shells inside keep
// their radius and weight. Such a scale gave a coordinate 0 times an infinite radius before: NaN points.
TEST(Atgrd, ShellsOutOfReachKeepTheirCountWithFinitePointsOfWeightZero) {
    water w("c1  ", 1);
    std::vector<double> buf(4 * 5000);
    std::int64_t n0 = 0;
    qx::grid_sizes s;
    s.nrad = {12};
    s.isph = {1};
    s.rscal = {1.0};
    // The run with scale 1 gives the count n0 that the runs with huge scales must reproduce.
    qx::atgrd(w.sn, buf.data(), 5000, 1, 1, grids(), n0, 1, 0, 0, 0, 0, 0, w.mol, s, false, std::cout);
    for (double xi : {1e140, 1e148, 1e200, 1e308, 1.7976931348623157e308}) {
        SCOPED_TRACE(xi);
        s.rscal = {xi};
        std::vector<double> t(3 * 12), r(2 * 12);
        qx::cheby(12, 2, t.data());
        // The same radial shells are built here apart from atgrd, so that the number in reach can
        // be counted shell by shell and compared with the points that kept a weight.
        qx::scale(12, 7, t.data(), r.data(), xi);
        std::int64_t n = 0, kept = 0, inside = 0;
        qx::atgrd(w.sn, buf.data(), 5000, 1, 1, grids(), n, 1, 0, 0, 0, 0, 0, w.mol, s, false, std::cout);
        EXPECT_EQ(n, n0);
        for (std::int64_t p = 0; p < n; ++p) {
            const double* b = buf.data() + 4 * p;
            EXPECT_TRUE(std::isfinite(b[0]) && std::isfinite(b[1]) && std::isfinite(b[2]) && std::isfinite(b[3]));
            // A positive weight marks a point of a shell in reach, since the shells beyond it
            // carry weight 0. Only these are counted in kept, while n counts both kinds.
            kept += b[3] > 0.0 ? 1 : 0;
        }
        for (std::int64_t k = 0; k < 12; ++k) {
            const std::size_t at = static_cast<std::size_t>(2 * k);
            inside += qx::shell_in_reach(r[at], r[at + 1]) ? 1 : 0;
        }
        // the zones of twelve shells: 4 x 26, 2 x 50, 6 x 110 points, from the innermost shell outward
        std::int64_t expect = 0;
        // Only the number of shells in reach is used, taken as the innermost ones. With 7 of them
        // the sum is 4 * 26 + 2 * 50 + 1 * 110 = 314.
        for (std::int64_t k = 0; k < inside; ++k) {
            expect += k < 4 ? 26 : k < 6 ? 50 : 110;
        }
        EXPECT_EQ(kept, expect);
    }
    // The radius limit is exclusive: 1e150 is out, 9.9e149 is in. A finite weight may be as large
    // as 1e300, an infinite one is out. The NaN case needs a condition that a NaN fails, such as r
    // < limit; the negated form, not r >= limit, would let it through.
    EXPECT_FALSE(qx::shell_in_reach(1e150, 1.0));
    EXPECT_FALSE(qx::shell_in_reach(1.0, HUGE_VAL));
    EXPECT_FALSE(qx::shell_in_reach(NAN, 1.0));
    EXPECT_TRUE(qx::shell_in_reach(9.9e149, 1e300));
}

// Nine shells have their zone ends at 9 / 3 = 3 and 9 / 2 = 4. The arguments after igrid are the
// zone, the shell before the first one, the last shell and the expected number of points, which
// the one-class mode compares with what it built.
TEST(Atgrd, OneClassChecksAndBufferCapacity) {
    water w("c1  ", 1);
    qx::grid_sizes s;
    s.nrad = {9};
    s.isph = {1};
    s.rscal = {1.0};
    std::vector<double> buf(4 * 5000);
    std::int64_t n = 0;
    // Zone 1 of nine shells, shells 1..3, is 3 x 26 points.
    qx::atgrd(w.sn, buf.data(), 5000, 1, 1, grids(), n, 1, 1, 0, 3, 78, 0, w.mol, s, true, std::cout);
    EXPECT_EQ(n, 78);
    // Zone 2 of nine shells is shell 4 alone. The range that starts after shell 4 and ends at
    // shell 4 is empty, and an empty range with 0 expected points is accepted.
    qx::atgrd(w.sn, buf.data(), 5000, 1, 1, grids(), n, 1, 2, 4, 4, 0, 0, w.mol, s, true, std::cout);
    EXPECT_EQ(n, 0);
    std::string msg;
    const std::string out = qx_test::stdout_of_stop(
        [&] {
            // The same 78 points as in the first call, announced as 77: the mismatch prints the
            // two lines tested below and then stops.
            qx::atgrd(w.sn, buf.data(), 5000, 1, 1, grids(), n, 1, 1, 0, 3, 77, 0, w.mol, s, true, std::cout);
        },
        &msg);
    EXPECT_NE(out.find("number of atomic grid-points wrong in routine\nATGRD\n"), std::string::npos);
    EXPECT_EQ(msg, "fatal error in routine atgrd.");
    // Stays set for the calls that follow. A full grid has no pruned inner zones, so naming zone 1
    // is refused; the next call names zone 3 and gets past this check to the comparison of the
    // point counts.
    s.fullgrid = true;
    EXPECT_EQ(qxtest::fatal_text([&] {
                  qx::atgrd(w.sn, buf.data(), 5000, 1, 1, grids(), n, 1, 1, 0, 3, 0, 0, w.mol, s, true,
                            std::cout);
              }),
              "for full grids izone must be 3");
    EXPECT_EQ(qxtest::fatal_text([&] {
                  qx::atgrd(w.sn, buf.data(), 5000, 1, 1, grids(), n, 1, 3, 0, 3, 1, 0, w.mol, s, true,
                            std::cout);
              }),
              "fatal error in subroutine atgrd.");
    // Outside the one-class mode the whole atom is built, and its nine shells need far more than
    // the 100 places announced. The limit is the argument, not the real length of buf.
    EXPECT_EQ(qxtest::fatal_text([&] {
                  qx::atgrd(w.sn, buf.data(), 100, 1, 1, grids(), n, 1, 0, 0, 0, 0, 0, w.mol, s, false,
                            std::cout);
              }),
              "atomic point buffer too small in atgrd");
    std::int64_t m = 0;
    EXPECT_EQ(qxtest::fatal_text([&] { qx::shlbig(buf.data(), 9, 1, grids(), m, w.xyz.data()); }), "jsphe in shlbig");
}

// The override replaces class 1's scale factor in the caller's table and the radii follow it; only class 1
// takes it. A debug level above 1 reports the atom's point count.
TEST(Atgrd, ScaleOverrideOfClassOneAndCountLine) {
    water w("c1  ", 1);
    // Runs the whole atom with its own output stream, so the text of each run can be compared
    // apart. s is taken by non-const reference because atgrd writes the override back into it.
    const auto run = [&](qx::grid_sizes& s, std::int64_t debug, std::vector<double>& buf, std::string& text) {
        std::ostringstream o;
        std::int64_t n = 0;
        qx::atgrd(w.sn, buf.data(), 5000, 1, 1, grids(), n, 1, 0, 0, 0, 0, debug, w.mol, s, false, o);
        text = o.str();
        return n;
    };
    qx::grid_sizes plain, over;
    plain.nrad = over.nrad = {6};
    plain.isph = over.isph = {0};
    plain.rscal = {2.0};
    over.rscal = {1.0};
    over.rscal_override = true;
    over.rscal_value = 2.0;
    std::vector<double> a(4 * 5000), b(4 * 5000);
    std::string ta, tb;
    const std::int64_t na = run(plain, 1, a, ta), nb = run(over, 2, b, tb);
    EXPECT_EQ(over.rscal[0], 2.0);
    ASSERT_EQ(na, nb);
    // Four doubles per point, x, y, z and weight. Exact equality is right here: once the override
    // is in place both runs do the same arithmetic on the same scale, 2.
    for (std::int64_t k = 0; k < 4 * na; ++k) {
        EXPECT_EQ(a[static_cast<std::size_t>(k)], b[static_cast<std::size_t>(k)]);
    }
    EXPECT_EQ(ta, "");
    EXPECT_NE(tb.find("no."), std::string::npos) << tb;
    EXPECT_NE(tb.find("# atomic grid points"), std::string::npos) << tb;
    EXPECT_NE(tb.find(" " + std::to_string(nb) + "\n"), std::string::npos) << tb;
    // a radial scale of 1 places the shells elsewhere
    qx::grid_sizes one = plain;
    one.rscal = {1.0};
    std::vector<double> c(4 * 5000);
    std::string tc;
    run(one, 0, c, tc);
    EXPECT_NE(c[3], a[3]);
}

// The Becke factor of one point by the plain all-pairs formula with size adjustment.
double becke_factor(const water& w, const double* r, std::int64_t a, std::int64_t nkk) {
    // The atom count comes from w.mol, while distances, charges and radii come from the vectors,
    // so a caller that changes the number of atoms must refresh mol too. Every charge must be at
    // least 1, since charge - 1 is the place of the size radius; an atom of charge 0 can't be
    // passed in.
    const std::int64_t nat = w.mol.nat;
    auto d = [&](std::int64_t i) {
        return std::hypot(r[0] - w.xyz[static_cast<std::size_t>(3 * i)], r[1] - w.xyz[static_cast<std::size_t>(3 * i + 1)],
                          r[2] - w.xyz[static_cast<std::size_t>(3 * i + 2)]);
    };
    std::vector<double> P(static_cast<std::size_t>(nat), 1.0);
    for (std::int64_t i = 0; i < nat; ++i) {
        for (std::int64_t j = 0; j < nat; ++j) {
            if (i == j) {
                continue;
            }
            // By the triangle inequality mu lies between -1, on atom i, and +1, on atom j, and it
            // is 0 half way.
            const double mu = (d(i) - d(j)) / w.rdist[static_cast<std::size_t>(j * nat + i)];
            const double zi = w.charge[static_cast<std::size_t>(i)], zj = w.charge[static_cast<std::size_t>(j)];
            const double ri = w.ga.sizeradii[static_cast<std::size_t>(zi - 1)];
            const double rj = w.ga.sizeradii[static_cast<std::size_t>(zj - 1)];
            // The added term vanishes at mu = -1 and +1, so the shift moves the border between two
            // atoms of different size but leaves the cell function at the nuclei unchanged.
            double nu = mu + qx::size_adjustment(ri, rj) * (1 - mu * mu);
            for (std::int64_t k = 0; k < nkk; ++k) {
                // The polynomial keeps -1, 0 and 1 fixed and is steeper than the identity at 0, so
                // each round sharpens the step between two cells. Starting from 0.5 the first
                // round gives 0.75 - 0.0625 = 0.6875.
                nu = 1.5 * nu - 0.5 * nu * nu * nu;
            }
            // The factor runs from 1 on atom i to 0 on atom j. P[i] is the product over all other
            // atoms, so one factor of 0 removes the atom from that point altogether.
            P[static_cast<std::size_t>(i)] *= 0.5 * (1 - nu);
        }
    }
    double sum = 0.0;
    for (double p : P) {
        sum += p;
    }
    // a counts atoms from 1, as the representatives passed to becke do. Dividing by the sum makes
    // the factors of all atoms add up to 1 at any point.
    return P[static_cast<std::size_t>(a - 1)] / sum;
}

// Two hydrogen atoms 1.4 bohr apart, in place of the first two atoms of the fixture.
void make_h2(water& h2) {
    // The vectors get new contents and lengths, so bmol is set up again from them at the end. mol
    // is left as it is: the fixture must have been built with nat = 2 for its atom count to fit.
    h2.charge = {1.0, 1.0};
    h2.ilabel = {2, 2};
    h2.xyz = {0, 0, 0, 0, 0, 1.4};
    h2.rdist = {0, 1.4, 1.4, 0};
    h2.rinv = {0, 1 / 1.4, 1 / 1.4, 0};
    h2.bmol = {h2.xyz.data(),   h2.charge.data(), 2, &h2.labels, h2.ilabel.data(),
               h2.rdist.data(), h2.rinv.data(),   2};
}

TEST(Becke, OneAtomEqualPairSizeLimitsAndScreening) {
    {
        // A lone atom owns all of space, so the weights must come back bit for bit, not just
        // nearly equal.
        water one("c1  ", 1);
        std::vector<double> xyz = {0.3, 0.2, 0.1, 2.0, -1.0, 0.5}, wt = {1.5, 2.5};
        std::int64_t cls[1] = {2};
        qx::becke(one.ga, 1e-14, xyz.data(), wt.data(), one.sn.iuniq.data(), 1, 0, 0, 0, one.amat.data(), one.bmol,
                  cls, 3, false);
        EXPECT_EQ(wt[0], 1.5);
        EXPECT_EQ(wt[1], 2.5);
    }
    {
        water h2("c1  ", 2);
        make_h2(h2);
        // Both points have z = 0.7, the mid-plane of atoms at z = 0 and 1.4. There mu is 0, and
        // equal radii give no shift, so each atom gets exactly half, wherever the point lies in
        // the plane.
        std::vector<double> xyz = {0.9, -0.4, 0.7, 0.1, 0.3, 0.7}, wt = {1.0, 1.0};
        std::int64_t cls[2] = {1, 1};
        std::int64_t rep[2] = {1, 2};
        qx::becke(h2.ga, 1e-14, xyz.data(), wt.data(), rep, 2, 0, 0, 0, h2.amat.data(), h2.bmol, cls, 3, false);
        EXPECT_NEAR(wt[0], 0.5, 1e-15);
        EXPECT_NEAR(wt[1], 0.5, 1e-15);
    }
    for (double ri : {0.3, 1.0, 3.0}) {
        for (double rj : {0.3, 1.0, 3.0}) {
            const double a = qx::size_adjustment(std::sqrt(ri), std::sqrt(rj));
            // The bound 1/2 keeps mu + a (1 - mu^2) rising on [-1, 1], its slope being 1 - 2 a mu
            // >= 0. The sign change on swapping the atoms makes the two shifted values opposite,
            // so both see the same border.
            EXPECT_LE(std::abs(a), 0.5);
            EXPECT_NEAR(a, -qx::size_adjustment(std::sqrt(rj), std::sqrt(ri)), 1e-15);
        }
    }
    EXPECT_EQ(qx::size_adjustment(1.0, 1.0), 0.0);
}

TEST(Becke, NegligibleCellGivesZeroAndOneClassTouchesOnlyItsPoints) {
    water h2("c1  ", 2);
    make_h2(h2);
    std::int64_t rep[2] = {1, 2};
    {
        // a point of atom 1's grid on atom 2 itself: atom 1's cell vanishes there, the weight is exactly 0
        std::vector<double> xyz = {0, 0, 1.4, 0.1, 0.2, 0.3}, wt = {0.7, 0.9};
        std::int64_t cls[2] = {1, 1};
        qx::becke(h2.ga, 1e-14, xyz.data(), wt.data(), rep, 2, 0, 0, 0, h2.amat.data(), h2.bmol, cls, 3,
                  false);
        // On atom 2 mu is 1.4 / 1.4 = 1, which the polynomial maps to 1 in each round, so the
        // factor 0.5 * (1 - 1) is an exact 0.
        EXPECT_EQ(wt[0], 0.0);
        EXPECT_NEAR(wt[1], 0.9 * becke_factor(h2, xyz.data() + 3, 2, 3), 1e-15);
    }
    {
        // one-class mode: only the named run of points of the named class is partitioned
        std::vector<double> xyz = {0.1, 0.2, 0.3, 0.0, 0.1, 0.9, 0.2, 0.0, 1.1, 0.0, 0.0, 0.5};
        std::vector<double> wt = {1.0, 1.0, 1.0, 1.0};
        // Class 1 owns the point at place 0 and class 2 those at places 1 to 3. The call names
        // class 2 and a run that covers places 1 and 2, so the last point, though of the same
        // class, must keep its weight.
        std::int64_t cls[2] = {1, 3};
        qx::becke(h2.ga, 1e-14, xyz.data(), wt.data(), rep, 2, 2, 1, 2, h2.amat.data(), h2.bmol, cls, 3,
                  true);
        EXPECT_EQ(wt[0], 1.0);
        EXPECT_NEAR(wt[1], becke_factor(h2, xyz.data() + 3, 2, 3), 1e-15);
        EXPECT_NEAR(wt[2], becke_factor(h2, xyz.data() + 6, 2, 3), 1e-15);
        EXPECT_EQ(wt[3], 1.0);
    }
}

TEST(Becke, ElevenAtomsScreenedAgainstAllPairs) {
    // A bent chain of 11 atoms (O and H alternating) turns on the radius screening.
    water w("c1  ", 1);
    const std::int64_t nat = 11;
    // Built with one atom only to get the element radii and the identity operation. Its atom
    // tables are then replaced by those of the chain; the symmetry data still describe one atom,
    // but becke isn't given them.
    water m("c1  ", 1);
    m.xyz.clear();
    m.charge.clear();
    m.ilabel.clear();
    for (std::int64_t i = 0; i < nat; ++i) {
        m.xyz.insert(m.xyz.end(), {1.7 * static_cast<double>(i), 0.6 * std::sin(static_cast<double>(i)), 0.2 * static_cast<double>(i % 3)});
        m.charge.push_back(i % 2 ? 1.0 : 8.0);
        m.ilabel.push_back(i % 2 ? 2 : 1);
    }
    m.rdist.assign(nat * nat, 0.0);
    m.rinv = m.rdist;
    m.amat = m.rdist;
    for (std::int64_t i = 0; i < nat; ++i) {
        for (std::int64_t j = 0; j < nat; ++j) {
            if (i != j) {
                const double d = std::hypot(m.xyz[3 * i] - m.xyz[3 * j], m.xyz[3 * i + 1] - m.xyz[3 * j + 1],
                                            m.xyz[3 * i + 2] - m.xyz[3 * j + 2]);
                m.rdist[static_cast<std::size_t>(j * nat + i)] = d;
                m.rinv[static_cast<std::size_t>(j * nat + i)] = 1 / d;
            }
        }
    }
    // The vectors have grown and moved, so both views must be set again: becke reads bmol, and
    // becke_factor takes the number of atoms from mol.
    m.mol = {m.xyz.data(), m.charge.data(), nat, m.ops.data(), 1};
    m.bmol = {m.xyz.data(), m.charge.data(), nat, &m.labels, m.ilabel.data(), m.rdist.data(), m.rinv.data(), nat};
    std::vector<double> pts, wt;
    for (int k = 0; k < 400; ++k) {
        // The points wind along the chain from x = -2 to 17.95, past both ends of the atoms at 0
        // to 17. This gives points near atom 6 as well as points far from it, where the screening
        // has most to skip.
        pts.insert(pts.end(), {-2.0 + 0.05 * k, 1.5 * std::cos(0.37 * k), 0.8 * std::sin(0.11 * k)});
        wt.push_back(1.0);
    }
    std::vector<std::int64_t> rep(nat), cls(nat, 0);
    for (std::int64_t i = 0; i < nat; ++i) {
        rep[static_cast<std::size_t>(i)] = i + 1;
    }
    // cls counts points per class. The ten other classes are empty and must be passed over without
    // moving the start of class 6.
    cls[5] = 400; // all points belong to the middle atom
    qx::becke(m.ga, 1e-14, pts.data(), wt.data(), rep.data(), nat, 0, 0, 0, m.amat.data(), m.bmol, cls.data(), 3, false);
    for (int k = 0; k < 400; ++k) {
        // becke_factor has no screening, so the agreement to 1e-13 shows that the pairs left out
        // do not matter.
        EXPECT_NEAR(wt[static_cast<std::size_t>(k)], becke_factor(m, pts.data() + 3 * k, 6, 3), 1e-13) << k;
    }
}

TEST(Becke, DummyAtomsTakeNoPart) {
    water w("c1  ", 3);
    // Charge 0 together with the label "none" makes atom 3 a dummy. bmol points at the labels
    // vector itself, so the appended label is seen without setting bmol again.
    w.charge[2] = 0.0;
    w.labels.push_back("none");
    w.ilabel[2] = 3;
    std::vector<double> xyz = {0.2, 0.5, 0.4}, wt = {1.0};
    std::int64_t rep[1] = {1}, cls[1] = {1};
    qx::becke(w.ga, 1e-14, xyz.data(), wt.data(), rep, 1, 0, 0, 0, w.amat.data(), w.bmol, cls, 3, false);
    // The reference is the same molecule without its third atom: a dummy must neither take a share
    // of the weight nor shift the borders of the others.
    water two("c1  ", 2);
    EXPECT_NEAR(wt[0], becke_factor(two, xyz.data(), 1, 3), 1e-14);
    // With dummies only there is no cell left to own the point. The new values fit the storage
    // already there, so the pointers in bmol stay good.
    w.charge = {0.0, 0.0, 0.0};
    w.ilabel = {3, 3, 3};
    wt = {1.0};
    EXPECT_EQ(qxtest::fatal_text([&] {
                  qx::becke(w.ga, 1e-14, xyz.data(), wt.data(), rep, 1, 0, 0, 0, w.amat.data(), w.bmol, cls, 3, false);
              }),
              " in becke");
    w.charge = {8.0, 1.0, 1.0};
    // The charges are ordinary ones again, so the stop comes from the label alone: a real atom
    // needs a label for which a size radius is known.
    w.labels = {"o", "xx"};
    w.ilabel = {1, 2, 2};
    EXPECT_EQ(qxtest::fatal_text([&] {
                  qx::becke(w.ga, 1e-14, xyz.data(), wt.data(), rep, 1, 0, 0, 0, w.amat.data(), w.bmol, cls, 3, false);
              }),
              "no size radius for atom label \"xx\" in becke");
}

struct built {
    qx::dftgrid grid;
    std::string out;
};

// Builds the grid of a water that lives only inside this function. The result owns its arrays and
// text, so it may outlive the molecule.
built build_water(const char* symbol, bool reference, qx::mgrid_options opt = {}) {
    water w(symbol);
    qx::grid_sizes s = w.sizes(reference);
    built b;
    b.grid.igrid = 1;
    // Room for the largest case, the reference grid without symmetry: 3 atoms of at most 90 shells
    // with 1202 points, 324540 in all. The capacity passed to numini, 90 * 1202, is for one atom.
    const std::int64_t cap = 3 * 90 * 1202;
    b.grid.xyz.assign(3 * cap, 0.0);
    b.grid.w.assign(cap, 0.0);
    std::int64_t nexp = 0;
    b.out = qx_test::stdout_of([&] {
        qx::numini(w.ga, opt, b.grid, 90 * 1202, nexp, grids(), w.mol, s, w.amat.data(), w.bmol, w.sn, 0,
                   std::cout);
    });
    return b;
}

double integrate(const qx::dftgrid& g, auto f) {
    double s = 0.0;
    // The arrays are allocated for the largest grid, so the loop must end at npts and not at the
    // length of w.
    for (std::int64_t p = 0; p < g.npts; ++p) {
        s += g.w[static_cast<std::size_t>(p)] * f(g.xyz.data() + 3 * p);
    }
    return s;
}

// Normalised s Gaussian (a/pi)^(3/2) exp(-a r^2) at centre c.
auto gaussian(double a, const double* c) {
    // The centre is captured by value, so the function returned stays usable after the array
    // behind c is gone. It integrates to 1 over all space for any a, which makes 1 the expected
    // value in the tests.
    return [a, c0 = c[0], c1 = c[1], c2 = c[2]](const double* r) {
        const double d2 = (r[0] - c0) * (r[0] - c0) + (r[1] - c1) * (r[1] - c1) + (r[2] - c2) * (r[2] - c2);
        return std::pow(a / pi, 1.5) * std::exp(-a * d2);
    };
}

TEST(Mgrid, WaterGaussiansSymmetryOrderingAndReport) {
    const water w("c2v ");
    const double mid[3] = {0.5 * (w.xyz[0] + w.xyz[3]), 0.5 * (w.xyz[1] + w.xyz[4]), 0.5 * (w.xyz[2] + w.xyz[5])};
    qx::mgrid_options unordered;
    // The default options order the points. With ordering off, the C2v and C1 grids come out as
    // constructed, and the ordered grid can be compared with the same points before the sort.
    unordered.gridorder = false;
    const built sym = build_water("c2v ", false, unordered);
    const built c1 = build_water("c1  ", false, unordered);
    const built ordered = build_water("c2v ", false);
    // Single Gaussians are not totally symmetric: they integrate on the C1 grid.
    for (const auto* b : {&c1}) {
        for (int atom = 0; atom < 3; ++atom) {
            for (double a : {0.5, 2.0}) {
                EXPECT_NEAR(integrate(b->grid, gaussian(a, w.xyz.data() + 3 * atom)), 1.0, 1e-5) << atom << " " << a;
            }
        }
        EXPECT_NEAR(integrate(b->grid, gaussian(0.5, mid)), 1.0, 1e-5);
    }
    // A totally symmetric function: the sum of the Gaussians on the three atoms.
    auto sym_f = [&](const double* r) {
        double s = 0.0;
        for (int atom = 0; atom < 3; ++atom) {
            s += gaussian(1.0, w.xyz.data() + 3 * atom)(r);
        }
        return s;
    };
    EXPECT_LT(sym.grid.npts, c1.grid.npts);
    // The C2v grid keeps one point per orbit with the weight of all its images, which gives the
    // same integral only for functions the group leaves unchanged. The tolerance is scaled by 3,
    // the value of the integral.
    EXPECT_NEAR(integrate(sym.grid, sym_f), integrate(c1.grid, sym_f), 1e-12 * 3);
    EXPECT_NEAR(integrate(ordered.grid, sym_f), integrate(sym.grid, sym_f), 1e-12 * 3);
    EXPECT_EQ(ordered.grid.npts, sym.grid.npts);
    EXPECT_NE(ordered.grid.xyz, sym.grid.xyz);
    // The function sums over three entries because after the ordering nptcls counts points per
    // atom, though C2v has only two classes. The loop below relies on this to walk p through the
    // blocks of the atoms.
    EXPECT_EQ(ordered.grid.nptcls[0] + ordered.grid.nptcls[1] + ordered.grid.nptcls[2], ordered.grid.npts);
    // Every point sits with its nearest atom after the ordering.
    std::int64_t p = 0;
    for (int atom = 0; atom < 3; ++atom) {
        for (std::int64_t k = 0; k < ordered.grid.nptcls[static_cast<std::size_t>(atom)]; ++k, ++p) {
            const double* r = ordered.grid.xyz.data() + 3 * p;
            // Points on the mirror plane are as near to one hydrogen as to the other: ties are allowed.
            auto dist = [&](int b) {
                return std::hypot(r[0] - w.xyz[3 * b], r[1] - w.xyz[3 * b + 1], r[2] - w.xyz[3 * b + 2]);
            };
            ASSERT_LE(dist(atom), std::min({dist(0), dist(1), dist(2)}) + 1e-12);
        }
    }
    // The formatted line already ends with its line break, so the expected reports are joined to
    // it directly.
    const std::string line = qx::fstr("(10x,a,i13)", "Overall gridpoints after grid construction = ", sym.grid.npts);
    EXPECT_EQ(line.substr(0, 10), std::string(10, ' '));
    EXPECT_EQ(sym.out, line + " Ordering of quadrature gridpoints disabled.\n Caution, gridordering can improve performance!\n");
    EXPECT_EQ(ordered.out, line);
}

TEST(Mgrid, ReferenceGridReachesTighterIntegrals) {
    const water w("c2v ");
    // Built in C1 although the molecule has C2v symmetry: a Gaussian on one hydrogen isn't totally
    // symmetric and would be integrated wrongly on the reduced grid.
    const built ref = build_water("c1  ", true);
    for (int atom = 0; atom < 3; ++atom) {
        for (double a : {0.5, 2.0}) {
            EXPECT_NEAR(integrate(ref.grid, gaussian(a, w.xyz.data() + 3 * atom)), 1.0, 1e-8) << atom << " " << a;
        }
    }
}

TEST(Mgrid, OneAtomAndVerboseReport) {
    water w("c1  ", 1);
    qx::grid_sizes s;
    s.nrad = {10};
    s.isph = {0};
    s.rscal = {1.0};
    qx::dftgrid g;
    g.igrid = 1;
    g.xyz.assign(3 * 5000, 0.0);
    g.w.assign(5000, 0.0);
    std::int64_t nexp = 0;
    const std::string out = qx_test::stdout_of([&] {
        // The argument -1 in the place where the other calls pass 0 is what adds the line about
        // the final iteration to the expected report.
        qx::numini(w.ga, {}, g, 5000, nexp, grids(), w.mol, s, w.amat.data(), w.bmol, w.sn, -1, std::cout);
    });
    // 3 shells of 26, 2 of 50 and 5 of 50 points.
    EXPECT_EQ(g.npts, 3 * 26 + 7 * 50);
    EXPECT_EQ(out, qx::fstr("(10x,a,i13)", "Overall gridpoints after grid construction = ", g.npts) +
                       " Number of atoms=1; ordering of quadrature gridpoints disabled.\n" +
                       "          FINAL ITERATION WILL BE DONE WITH BIG GRID\n");
    // This grid is built again into the same g, and one atom without symmetry loses no points on
    // the way, so all the counts in the report equal g.npts.
    qx::mgrid_options verbose;
    verbose.print = 5;
    const std::string v = qx_test::stdout_of([&] {
        qx::numini(w.ga, verbose, g, 5000, nexp, grids(), w.mol, s, w.amat.data(), w.bmol, w.sn, 0,
                   std::cout);
    });
    EXPECT_EQ(v, qx::lstr("atomic grids ") + qx::lstr(1, g.npts) + qx::lstr("big grid constructed with") +
                     qx::lstr("overall gridpoints (symmetry used)  :", g.npts) +
                     qx::lstr("screened for near zeros of becke partitioning") +
                     qx::lstr("overall gridpoints (final): ", g.npts) + "\n" +
                     qx::lstr("Number of atoms=1; ordering of quadrature gridpoints disabled."));
    // grid debug level 1: the report of the construction and the largest distance from the origin
    qx::mgrid_options debug;
    debug.debug = 1;
    const std::string d = qx_test::stdout_of([&] {
        qx::numini(w.ga, debug, g, 5000, nexp, grids(), w.mol, s, w.amat.data(), w.bmol, w.sn, 0, std::cout);
    });
    // Computed from the finished grid rather than from the report, so the printed maximum is
    // compared with an independent value. That line must be the last one of the output.
    double far = 0.0;
    for (std::int64_t p = 0; p < g.npts; ++p) {
        far = std::max(far, std::hypot(g.xyz[3 * p], g.xyz[3 * p + 1], g.xyz[3 * p + 2]));
    }
    EXPECT_GT(far, 1.0);
    EXPECT_NE(d.find(qx::lstr("big grid constructed with") +
                     qx::lstr("overall gridpoints (symmetry used)  :", g.npts)),
              std::string::npos)
        << d;
    EXPECT_TRUE(d.ends_with(qx::lstr("Number of atoms=1; ordering of quadrature gridpoints disabled.") +
                            qx::fstr("(10x,a,f12.6)", "max grid distance ", far)))
        << d;
    // xyz is still large enough; the weights alone are too short, and that must stop the run
    // before anything is written past their end.
    g.w.resize(10);
    EXPECT_EQ(qxtest::fatal_text([&] {
                  qx::numini(w.ga, {}, g, 5000, nexp, grids(), w.mol, s, w.amat.data(), w.bmol, w.sn, 0,
                             std::cout);
              }),
              "molecular grid arrays too small in mgrid");
}

// The point estimate that ranks the atoms of a class, and the choice it makes.
TEST(Attest, SmallGridCountsAndTheRepresentativeWithFewestPoints) {
    // No symmetry: hydrogen (30 shells, size 2) loses 10 shells more than oxygen (35, size 3) on the small
    // grid: 20 shells at sizes 26 | 50 | 50, against 25 shells at 26 | 50 | 110.
    const water c1("c1  ");
    const qx::grid_sizes s1 = c1.sizes(false);
    std::int64_t count = 0;
    // The arguments after the symmetry data are the atom and its class, both counted from 1, and
    // the one before the molecule picks the small grid (0) or the full one (1). For the full
    // oxygen grid 35 shells split at 11 and 17: 11 * 26 + 6 * 110 + 18 * 302 = 6382.
    qx::attest(c1.sn, 2, 2, grids(), count, 0, c1.mol, s1);
    EXPECT_EQ(count, 6 * 26 + 4 * 50 + 10 * 50);
    qx::attest(c1.sn, 1, 1, grids(), count, 0, c1.mol, s1);
    EXPECT_EQ(count, 8 * 26 + 4 * 50 + 13 * 110);
    qx::attest(c1.sn, 1, 1, grids(), count, 1, c1.mol, s1);
    EXPECT_EQ(count, 11 * 26 + 6 * 110 + 18 * 302);

    // C2v: both hydrogens lie in one mirror plane and count alike, so the lower index stays.
    water w("c2v ");
    const qx::grid_sizes s = w.sizes(false);
    const std::int64_t start = qx::representative_start(s, grids());
    std::int64_t h2 = 0, h3 = 0;
    qx::attest(w.sn, 2, 2, grids(), h2, 1, w.mol, s);
    qx::attest(w.sn, 3, 2, grids(), h3, 1, w.mol, s);
    EXPECT_EQ(h2, h3);
    // The right side, 260 + 550 + 2910 = 3720, is the count of a hydrogen without site symmetry.
    EXPECT_LT(h2, 10 * 26 + 5 * 110 + 15 * 194); // the plane merges points
    std::ostringstream o;
    qx::select_representatives(w.sn, grids(), start, 1, w.mol, s, false, o);
    EXPECT_EQ(w.sn.iuniq[1], 2);
    EXPECT_EQ(o.str(), "");

    // Take the plane away from atom 2 alone: atom 3 now counts fewer points and every atom of the class
    // names it; a class nobody beats keeps its representative.
    std::int64_t plane = 0;
    // Starts at 2 because operation 1 is the identity, which maps atom 2 to itself without being a
    // mirror.
    for (std::int64_t k = 2; k <= w.mol.ntrans; ++k) {
        if (w.sn.image(2, k) == 2) {
            plane = k;
        }
    }
    ASSERT_GT(plane, 0);
    // Atom 2 now seems to have no site operation, so its points no longer merge and it counts
    // 3720, more than atom 3. Only the table is changed, not the geometry, and w is unfit for
    // other uses from here on.
    w.sn.image(2, plane) = 3;
    qx::select_representatives(w.sn, grids(), start, 1, w.mol, s, true, o);
    // The new choice has to reach both tables: iuniq names the representative of the class,
    // irepnuc names it for each atom, also for the representative itself.
    EXPECT_EQ(w.sn.iuniq[1], 3);
    EXPECT_EQ(w.sn.irepnuc[1], 3);
    EXPECT_EQ(w.sn.irepnuc[2], 3);
    EXPECT_EQ(w.sn.irepnuc[0], 1);
    std::int64_t o1 = 0;
    qx::attest(w.sn, 1, 1, grids(), o1, 1, w.mol, s);
    // One line per class, with the representative's number and its point count: atom 1 for oxygen
    // and, after the change, atom 3 for the hydrogens. o was still empty before this call.
    EXPECT_EQ(o.str(), qx::lstr("atomic grids ") + qx::lstr(1, o1) + qx::lstr(3, h3));
    // A second selection from the new state must not swing back: atom 3 has the fewer points and
    // stays.
    qx::select_representatives(w.sn, grids(), 1, 1, w.mol, s, false, o);
    EXPECT_EQ(w.sn.iuniq[1], 3);
}

TEST(Hpsort, SortsKeysCarryingPoints) {
    std::vector<double> keys = {3.2, 1.1, 2.5, 1.05, 4.0, 2.0}, w = {32, 11, 25, 105, 40, 20}, xyz(18);
    for (std::size_t i = 0; i < 6; ++i) {
        // The x coordinate repeats the key and the weight is a distinct tag, so a key that moved
        // without its point or its weight shows up. y and z stay 0.
        xyz[3 * i] = keys[i];
    }
    qx::hpsort(6, keys.data(), xyz.data(), w.data());
    EXPECT_EQ(keys, (std::vector<double>{1.05, 1.1, 2.0, 2.5, 3.2, 4.0}));
    EXPECT_EQ(w, (std::vector<double>{105, 11, 20, 25, 32, 40}));
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(xyz[3 * i], keys[i]);
    }
}

// Two atoms 4 bohr apart: the safe radius of each is 4 (half the distance, squared), of atom 1's
// subregions 1.
TEST(Ordgrd, AtomsThenDistanceThenSubregions) {
    const std::vector<double> atoms = {0, 0, 0, 4, 0, 0};
    // weight = a tag to follow each point
    const std::vector<std::array<double, 4>> points = {{3.5, 0.5, 0, 1}, {-1.5, 0, 0, 2}, {0.3, 0.2, 0, 3},
                                                       {0, 0, -1.8, 4},  {4.2, 0, 0, 5},  {0, 1.6, 0, 6},
                                                       {1.5, 0, 0, 7},   {0.1, 0, 0, 8}};
    // A 0 in order marks a place that isn't checked, because equal keys may come out either way.
    // Points 2 and 7 both have squared distance 2.25 from atom 1 and share places 2 and 3.
    struct c {
        std::int64_t maxpts;
        std::vector<double> order;
    };
    const c cases[] = {
        // by atom, then by distance from it (the two points at 2.25 tie)
        {100, {8, 3, 0, 0, 6, 4, 5, 1}},
        // atom 1 has more than 3 points: the atom-centred subregion, then +x, +y, -z and -x last
        {3, {8, 3, 7, 6, 4, 2, 5, 1}},
    };
    for (const c& k : cases) {
        std::vector<double> xyz, w, keys(8), safe(2);
        for (const auto& q : points) {
            xyz.insert(xyz.end(), {q[0], q[1], q[2]});
            w.push_back(q[3]);
        }
        // Set to -1 so that the counts 6 and 2 must have been written by ordgrd. Points 1 and 5
        // are nearer to the atom at x = 4, with squared distances 0.5 and 0.04.
        std::int64_t nptatm[2] = {-1, -1};
        std::ostringstream out;
        qx::ordgrd(8, k.maxpts, xyz.data(), w.data(), keys.data(), atoms.data(), 2, 10000.0, safe.data(), 1,
                   nptatm, out);
        EXPECT_EQ(nptatm[0], 6);
        EXPECT_EQ(nptatm[1], 2);
        EXPECT_EQ(safe, (std::vector<double>{4.0, 4.0}));
        for (std::size_t i = 0; i < 8; ++i) {
            if (k.order[i] != 0) {
                EXPECT_EQ(w[i], k.order[i]) << k.maxpts << " place " << i;
            }
        }
        const std::string s = out.str();
        EXPECT_NE(s.find("\n       6       2\n"), std::string::npos) << s;
        EXPECT_NE(s.find(" hpsort appears to be correct\n"), std::string::npos) << s;
        // Atom 1 has 6 points, more than 3, and is split; atom 2 with 2 points is not. With a
        // limit of 100 neither is, and the lines about the subregions must be absent, so the
        // comparisons below work in both directions.
        const bool split = k.maxpts == 3;
        EXPECT_EQ(s.find(" ordgrd: number of points per subunit     "
                         "       2       1       1       0       0       1       1\n") != std::string::npos,
                  split)
            << s;
        EXPECT_EQ(s.find(" resorting points of atom") != std::string::npos, split) << s;
    }
    // one atom, debug level 0: keys between 1 and 1.5, saturating at the distance limit, and no lines
    std::vector<double> xyz = {3, 0, 0, 0.5, 0, 0, 0, 2, 0}, w = {1, 2, 3}, keys(3), safe(1);
    const std::vector<double> one = {0, 0, 0};
    std::int64_t n1 = 0;
    std::ostringstream quiet;
    // A single atom has no neighbour to set a safe radius from, yet the call must still give keys
    // and a count. The squared distances are 9, 0.25 and 4 with a limit of 1.
    qx::ordgrd(3, 100, xyz.data(), w.data(), keys.data(), one.data(), 1, 1.0, safe.data(), 0, &n1, quiet);
    EXPECT_EQ(quiet.str(), "");
    EXPECT_EQ(n1, 3);
    // The point at 0.5 comes first: 1 + 0.25 / 2 = 1.125. The other two are past the limit and
    // both get 1 + 1 / 2 = 1.5, so their order among themselves is open and their weights aren't
    // compared.
    EXPECT_EQ(keys[0], 1.125);
    EXPECT_EQ(w[0], 2);
    EXPECT_EQ(keys[1], 1.5);
    EXPECT_EQ(keys[2], 1.5);
}

} // namespace

// The scalar ECP driver: the contribution without symmetry against libecpint (pairs with a shell on
// the ECP atom) and the quadrature reference, the symmetry-reduced route against the C1 result
// transformed to symmetry-adapted functions, and the limits it refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <unistd.h>

#include "ecp_reference.hpp"
#include "ecplib/kwx_ecp_int.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/quit.hpp"

namespace {

using namespace ecptest;

// Every test follows one path: call kwx_ecptab, build a basis view and an ECP record, run
// kwx_ecp_int into a packed matrix, then compare. kwx_ecptab comes first because the reference
// helpers and the symmetry test read qx::ecp_angtab. Shells, atoms and AOs are numbered from 1, so
// element (m, n) with m >= n sits at m(m-1)/2 + n - 1; (3, 2), for example, is h[4].
const std::string fixture = std::string(QX_TEST_DATA) + "/ecp/rb_i.ecp";
// This is ln 1e15, the same value as the driver's floor, so passing it leaves the screening at its
// loosest permitted cut-off.
const double thr = 34.538776394910684;

// Checks every element of the lower triangle for one ECP centre and two atoms. The nine shells
// give 45 pairs: 39 touch the ECP atom and go to libecpint, and the 6 with both shells on atom 2
// go to the quadrature.
TEST(ScalarDriver, RbHWithoutSymmetryAgreesWithReferences) {
    qx::kwx_ecptab();
    const ecp_block rb = read_block(fixture, "rb ecp28mdf");
    const std::array<double, 3> a1{0.0, 0.0, 0.0}, a2{0.4, -0.9, 2.7};
    const double coord[6] = {a1[0], a1[1], a1[2], a2[0], a2[1], a2[2]};
    std::vector<std::pair<int, shell_def>> shells = {
        {1, normalised(0, {4.1, 0.7}, {0.6, 0.5})}, {1, normalised(1, {2.2, 0.5}, {0.7, 0.4})},
        {1, normalised(2, {1.3}, {1.0})},         {1, normalised(3, {0.9}, {1.0})},
        {1, normalised(4, {0.8}, {1.0})},         {1, normalised(5, {0.7}, {1.0})},
        {2, normalised(0, {3.0, 0.4}, {0.5, 0.6})}, {2, normalised(1, {0.8}, {1.0})},
        {2, normalised(2, {1.1}, {1.0})}};
    const qx::basis_view bas = make_basis(shells, coord, 2);
    const qx::type_ecp::ecpparam par = make_param({{rb, 1}});
    std::vector<double> h(bas.ncart * (bas.ncart + 1) / 2, 0.0);
    const std::int64_t img[2] = {1, 2};
    qx::kwx_ecp_int(qx::ecp_c1_sink(h), qx::ecp_c1_pairs(bas.nshell()), coord, bas, 2, img, 2, 1, thr, par);

    const libecpint::ECP u = make_libecp(rb, a1.data());
    // The first argument is the highest shell momentum the engine is set up for, so it has to grow
    // with the shell list above, which ends at l = 5. The 0 asks for no derivatives.
    const libecpint::ECPIntegral eng(5, rb.lmax, 0);
    // Ten radial panels of width 1 with 24 nodes each give 240 radii, and 40 polar by 80 azimuthal
    // nodes give 3200 directions. Cutting off at r = 10 relies on the Gaussians having decayed by
    // then.
    const quad_grid grid = make_grid(10.0, 10, 24, 40, 80);
    for (std::int64_t i = 1; i <= bas.nshell(); ++i)
        for (std::int64_t j = 1; j <= i; ++j) {
            const auto& [ai, si] = shells[i - 1];
            const auto& [aj, sj] = shells[j - 1];
            const auto& pi = ai == 1 ? a1 : a2;
            const auto& pj = aj == 1 ? a1 : a2;
            // brute_block takes the ECP centre a1 as a separate argument, because here neither
            // shell is centred on it.
            const auto ref = (ai == 1 || aj == 1) ? libecpint_block(eng, u, si, pi, sj, pj)
                                                  : brute_block(grid, rb, a1, si, pi, sj, pj);
            const std::int64_t ni = bas[i].cartesian_size(), nj = bas[j].cartesian_size();
            // The reference block is a full ni by nj rectangle, but h holds only the lower
            // triangle, so a shell paired with itself is compared for s <= r only.
            for (std::int64_t r = 0; r < ni; ++r)
                for (std::int64_t s = 0; s < (i == j ? r + 1 : nj); ++s) {
                    // shell2cart is indexed from 0 but holds the 1-based number of a shell's first
                    // function. Shell 2 (p) starts at AO 2, so its first element against shell 1
                    // is h[2*1/2 + 1 - 1] = h[1].
                    const std::int64_t m = bas.shell2cart[i - 1] + r, n = bas.shell2cart[j - 1] + s;
                    EXPECT_TRUE(close(h[m * (m - 1) / 2 + n - 1], ref[r * nj + s]))
                        << "shells " << i << " " << j << " element " << r << " " << s << ": "
                        << h[m * (m - 1) / 2 + n - 1] << " vs " << ref[r * nj + s];
                }
        }
}

// A loose threshold is raised to ln 1e15 before any pair is screened: a cut-off of 2 would drop most of
// the primitive pairs of the RbH pairs below.
TEST(ScalarDriver, LooseThresholdIsRaisedToTheFloor) {
    qx::kwx_ecptab();
    const ecp_block rb = read_block(fixture, "rb ecp28mdf");
    const double coord[6] = {0.0, 0.0, 0.0, 0.4, -0.9, 2.7};
    const qx::basis_view bas = make_basis({{1, normalised(0, {4.1, 0.7}, {0.6, 0.5})},
                                           {1, normalised(2, {1.3}, {1.0})},
                                           {2, normalised(0, {3.0, 0.4}, {0.5, 0.6})},
                                           {2, normalised(1, {0.8}, {1.0})}},
                                          coord, 2);
    const qx::type_ecp::ecpparam par = make_param({{rb, 1}});
    const std::int64_t img[2] = {1, 2};
    // Only the threshold varies between runs; each starts from a fresh zero matrix because the
    // sink is handed the storage to fill.
    const auto run = [&](double t) {
        std::vector<double> h(bas.ncart * (bas.ncart + 1) / 2, 0.0);
        qx::kwx_ecp_int(qx::ecp_c1_sink(h), qx::ecp_c1_pairs(bas.nshell()), coord, bas, 2, img, 2, 1, t, par);
        return h;
    };
    const std::vector<double> floor = run(thr);
    // The vectors are compared for exact equality, with no tolerance, so even a tiny primitive
    // contribution lost to screening would show up.
    EXPECT_EQ(run(2.0), floor);
    EXPECT_EQ(run(0.0), floor);
    // Guards against an empty success: three all-zero matrices would also be equal to each other.
    bool any = false;
    for (double x : floor)
        any = any || std::fabs(x) > 1e-3;
    EXPECT_TRUE(any);
}

// C2 about z: (x, y, z) -> (-x, -y, z). Atoms 1, 2 (Rb) and 4, 5 (H) are swapped, atom 3 (I) stays.
struct c2_molecule {
    std::vector<std::array<double, 3>> at = {
        {1.9, 0.6, 0.1}, {-1.9, -0.6, 0.1}, {0.0, 0.0, -1.2}, {0.8, -1.1, 1.6}, {-0.8, 1.1, 1.6}};
    // Images are stored operation by operation, five atoms each: first the identity, then C2. The
    // C2 image of atom 4 is img[5 + 4 - 1] = 5.
    std::int64_t img[10] = {1, 2, 3, 4, 5, 2, 1, 3, 5, 4};
    std::vector<std::pair<int, shell_def>> shells;
    // Swapped atoms must carry identical shells, otherwise the basis is not closed under C2. On
    // each atom the pair (l, first exponent) is unique, which the image search in the test depends
    // on.
    c2_molecule() {
        for (int a : {1, 2}) {
            shells.push_back({a, normalised(0, {2.1, 0.5}, {0.6, 0.5})});
            shells.push_back({a, normalised(1, {1.4}, {1.0})});
            shells.push_back({a, normalised(3, {0.9}, {1.0})});
        }
        shells.push_back({3, normalised(2, {1.2}, {1.0})});
        shells.push_back({3, normalised(1, {0.7}, {1.0})});
        for (int a : {4, 5}) {
            shells.push_back({a, normalised(0, {1.3, 0.3}, {0.5, 0.6})});
            shells.push_back({a, normalised(2, {0.9}, {1.0})});
        }
    }
    std::vector<double> coord() const {
        std::vector<double> c;
        for (const auto& p : at) c.insert(c.end(), p.begin(), p.end());
        return c;
    }
};

// Computes the same matrix twice: once in full without symmetry and then transformed by hand, once
// from symmetry-unique shell pairs accumulated directly into symmetry-adapted functions. Atoms 1
// and 2 need the same ECP block, or the potential itself would not have the C2 symmetry.
TEST(ScalarDriver, SymmetryReducedRouteEqualsC1Transformed) {
    qx::kwx_ecptab();
    const c2_molecule mol;
    const std::vector<double> coord = mol.coord();
    const qx::basis_view bas = make_basis(mol.shells, coord.data(), 5);
    const qx::type_ecp::ecpparam par =
        make_param({{read_block(fixture, "rb ecp28mdf"), 1}, {read_block(fixture, "rb ecp28mdf"), 2},
                    {read_block(fixture, "i lanl2dz"), 3}});
    const std::int64_t nbf = bas.ncart;

    // C1: the full AO matrix.
    std::vector<double> h1(nbf * (nbf + 1) / 2, 0.0);
    qx::kwx_ecp_int(qx::ecp_c1_sink(h1), qx::ecp_c1_pairs(bas.nshell()), coord.data(), bas, 5, mol.img, 5, 1,
                    thr, par);
    // Reads the packed triangle as a full symmetric matrix by swapping the indices when m < n, so
    // H(2, 3) and H(3, 2) both read h1[4].
    auto H = [&](std::int64_t m, std::int64_t n) {
        return m >= n ? h1[m * (m - 1) / 2 + n - 1] : h1[n * (n - 1) / 2 + m - 1];
    };

    // Image of every AO under C2: the AO of the image shell, sign (-1)^(a+b) for x^a y^b z^c.
    const auto& t = qx::ecp_angtab;
    std::vector<std::int64_t> shimg(bas.nshell() + 1), aoimg(nbf + 1);
    std::vector<double> aosign(nbf + 1);
    for (std::int64_t s = 1; s <= bas.nshell(); ++s) {
        const std::int64_t ia = mol.img[5 + bas.shell2atom[s - 1] - 1];
        // The image shell is recognised by atom, momentum and first exponent. Two shells on one
        // atom that agree in both l and first exponent would be confused, with the last match
        // winning; with no match shimg stays 0, which is not a valid shell number.
        for (std::int64_t q = 1; q <= bas.nshell(); ++q)
            if (bas.shell2atom[q - 1] == ia && bas[q].l == bas[s].l && bas[q].alpha[0] == bas[s].alpha[0])
                shimg[s] = q;
        // f is the 1-based table position of the first function of momentum l, after the
        // l(l+1)(l+2)/6 functions of lower momentum. For d shells this is 4 + 1 = 5.
        const std::int64_t l = bas[s].l, f = l * (l + 1) * (l + 2) / 6 + 1;
        for (std::int64_t r = 0; r < bas[s].cartesian_size(); ++r) {
            // C2 about z changes only signs, never the powers, so function r of a shell maps to
            // function r of the image shell. For instance xz gets -1 and xy gets +1.
            aoimg[bas.shell2cart[s - 1] + r] = bas.shell2cart[shimg[s] - 1] + r;
            aosign[bas.shell2cart[s - 1] + r] = ((t.cartx[f + r] + t.carty[f + r]) % 2 == 0) ? 1.0 : -1.0;
        }
    }
    // SAOs of irreps A (g = 0) and B (g = 1): (φ ± σ Rφ)/√2 for swapped AOs, φ itself for a fixed AO.
    struct entry {
        // One term of an AO's expansion: irrep, 1-based number of the symmetry-adapted function
        // within that irrep, and coefficient.
        int g;
        std::int64_t sao;
        double c;
    };
    std::vector<std::vector<entry>> ent(nbf + 1);
    std::int64_t nsao[2] = {0, 0};
    // Each swapped pair is handled once, at its lower AO; when n < m the entries were already
    // written from the partner's side. Of the 51 AOs, 42 are swapped and give 21 functions per
    // irrep, and the 9 on atom 3 split 5 to 4, making 26 in A and 25 in B.
    for (std::int64_t m = 1; m <= nbf; ++m) {
        const std::int64_t n = aoimg[m];
        if (n == m) {
            const int g = aosign[m] > 0 ? 0 : 1;
            ent[m].push_back({g, ++nsao[g], 1.0});
        } else if (n > m) {
            const double r = std::sqrt(0.5);
            for (int g = 0; g < 2; ++g) {
                const std::int64_t a = ++nsao[g];
                ent[m].push_back({g, a, r});
                ent[n].push_back({g, a, (g == 0 ? 1.0 : -1.0) * aosign[m] * r});
            }
        }
    }
    // The two irrep blocks are packed triangles stored one after the other, so B starts at 26*27/2
    // = 351 and the total is 351 + 325 = 676.
    const std::int64_t off[2] = {0, nsao[0] * (nsao[0] + 1) / 2};
    const std::int64_t ntri = off[1] + nsao[1] * (nsao[1] + 1) / 2;
    // Reference: C1 matrix transformed.
    std::vector<double> ref(ntri, 0.0);
    // Both AO loops run over the full range, since (m, n) and (n, m) are separate terms of the
    // transformation; only the result is restricted to its lower triangle.
    for (std::int64_t m = 1; m <= nbf; ++m)
        for (std::int64_t n = 1; n <= nbf; ++n)
            for (const entry& x : ent[m])
                for (const entry& y : ent[n])
                    if (x.g == y.g && x.sao >= y.sao) ref[off[x.g] + x.sao * (x.sao - 1) / 2 + y.sao - 1] += x.c * y.c * H(m, n);

    // Symmetry-unique shell pairs i >= j with the number of operations that map the pair onto itself.
    qx::ecp_pairlist pl;
    std::map<std::pair<std::int64_t, std::int64_t>, bool> seen;
    std::int64_t q = 1;
    for (std::int64_t i = 1; i <= bas.nshell(); ++i) {
        bool opened = false;
        for (std::int64_t j = 1; j <= i; ++j) {
            // Maps the pair under C2 and reorders it so that the larger shell comes first. If that
            // image was already kept, this pair is redundant. A pair that is its own image is not
            // yet in seen at this point and is therefore kept.
            const std::int64_t ri = shimg[i], rj = shimg[j];
            const auto key = std::make_pair(std::max(ri, rj), std::min(ri, rj));
            if (seen.count(key)) continue;
            seen[{i, j}] = true;
            // A row is opened only once it has a surviving partner. ptr holds the 1-based start of
            // each row in jsh, and the entry pushed after the loops closes the last row.
            if (!opened) {
                pl.ish.push_back(i);
                pl.ptr.push_back(q);
                opened = true;
            }
            pl.jsh.push_back(j);
            // Pair (4, 1) maps to (1, 4), which is itself, and gets 2. Pair (1, 1) maps to (4, 4)
            // and gets 1, and (4, 4) is later skipped.
            pl.nw.push_back((key == std::make_pair(i, j)) ? 2 : 1);
            ++q;
        }
    }
    pl.ptr.push_back(q);
    // The SAO adder: the rule of the SAO transfer for one AO block.
    std::vector<double> sym(ntri, 0.0);
    // Receives one AO block with inclusive 1-based ranges. k walks through blk row by row: a
    // packed lower triangle if same is set, a full rectangle otherwise.
    auto add = [&](const double* blk, std::int64_t i1, std::int64_t i2, std::int64_t j1, std::int64_t j2, bool same,
                   double scale, double transfac) {
        std::int64_t k = 0;
        for (std::int64_t m = i1; m <= i2; ++m)
            for (std::int64_t n = j1; n <= (same ? m : j2); ++n, ++k)
                for (std::size_t e1 = 0; e1 < ent[m].size(); ++e1)
                    for (std::size_t e2 = 0; e2 < ent[n].size(); ++e2) {
                        // On a diagonal AO element the term pairs (e1, e2) and (e2, e1) are the
                        // same contribution, so just one of them is taken.
                        if (same && m == n && e2 > e1) break;
                        const entry& x = ent[m][e1];
                        const entry& y = ent[n][e2];
                        if (x.g != y.g) continue;
                        double v = x.c * y.c * blk[k] * scale;
                        // Only one of the AO elements (m, n) and (n, m) is delivered, but both
                        // fall on the same diagonal element here. For two swapped s functions the
                        // diagonal is (H11 + H22 + 2 H21)/2, and this factor supplies the 2.
                        if (x.sao == y.sao && !(m == n && e1 == e2)) v *= 2.0;
                        // Contributions that land above the diagonal are stored at the transposed
                        // position, and only those are multiplied by transfac.
                        if (x.sao >= y.sao) sym[off[x.g] + x.sao * (x.sao - 1) / 2 + y.sao - 1] += v;
                        else sym[off[x.g] + y.sao * (y.sao - 1) / 2 + x.sao - 1] += transfac * v;
                    }
    };
    qx::kwx_ecp_int(add, pl, coord.data(), bas, 5, mol.img, 5, 2, thr, par);
    // The tolerance is absolute for small elements and becomes relative for large ones.
    for (std::int64_t k = 0; k < ntri; ++k) EXPECT_NEAR(sym[k], ref[k], 1e-11 * (1.0 + std::fabs(ref[k]))) << k;
}

// The listing is triggered by a file in the current directory, so the test works in a temporary
// directory of its own, with the process id in its name to keep parallel runs apart.
TEST(ScalarDriver, ListsEveryBlockWhileShellsDisplayExists) {
    qx::kwx_ecptab();
    const auto dir = std::filesystem::temp_directory_path() / ("qx_ecp_display_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto old = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    std::ofstream("shells.display") << "\n";
    const double coord[6] = {0, 0, 0, 0, 0, 2.0};
    const qx::basis_view bas =
        make_basis({{2, normalised(0, {1.0}, {1.0})}, {2, normalised(1, {0.8}, {1.0})}}, coord, 2);
    // The fixture is opened after the change of directory, so QX_TEST_DATA has to be an absolute
    // path.
    const qx::type_ecp::ecpparam par = make_param({{read_block(fixture, "i lanl2dz"), 1}});
    const std::int64_t img[2] = {1, 2};
    std::vector<double> h(bas.ncart * (bas.ncart + 1) / 2, 0.0);
    testing::internal::CaptureStdout();
    qx::kwx_ecp_int(qx::ecp_c1_sink(h), qx::ecp_c1_pairs(2), coord, bas, 2, img, 2, 1, thr, par);
    // Output on unit 6 must be flushed before the capture ends, or buffered lines would be missing
    // from out.
    qx::fio::flush(6);
    const std::string out = testing::internal::GetCapturedStdout();
    // The directory is restored before any check, because the ASSERT below leaves the test at once
    // when it fails.
    std::filesystem::current_path(old);
    std::filesystem::remove_all(dir);
    // Pair (1,1): one value; (2,1): three rows of one value; (2,2): the lower triangle, rows of 1, 2, 3.
    const std::string v11 = qx::fstr("(f20.12)", h[0]);
    // A header is 23 characters long: "SHELL:", four fields of width 4 and the newline. The fields
    // are the two shell numbers and their two sizes.
    EXPECT_EQ(out.substr(0, 23 + v11.size()), "SHELL:   1   1   1   1\n" + v11) << out;
    EXPECT_NE(out.find("SHELL:   2   1   3   1\n"), std::string::npos) << out;
    const std::size_t p22 = out.find("SHELL:   2   2   3   3\n");
    ASSERT_NE(p22, std::string::npos) << out;
    // The p shell holds AOs 2 to 4, so its triangle is h[2], then h[4] and h[5], then h[7] to
    // h[9]; the skipped h[1], h[3] and h[6] belong to pair (2,1). Comparing up to the end of out
    // also shows that nothing is printed afterwards.
    EXPECT_EQ(out.substr(p22 + 23), qx::fstr("(f20.12)", h[2]) + qx::fstr("(2f20.12)", h[4], h[5]) +
                                        qx::fstr("(3f20.12)", h[7], h[8], h[9]));
}

TEST(ScalarDriver, RefusesShellsAboveI) {
    qx::kwx_ecptab();
    const double coord[3] = {0, 0, 0};
    const qx::basis_view bas = make_basis({{1, shell_def{7, {1.0}, {1.0}}}}, coord, 1);
    const qx::type_ecp::ecpparam par = make_param({{read_block(fixture, "i lanl2dz"), 1}});
    const std::int64_t img[1] = {1};
    // A shell with l = 7 has 8*9/2 = 36 Cartesian functions, hence the triangle of 36*37/2
    // elements.
    std::vector<double> h(36 * 37 / 2, 0.0);
    testing::internal::CaptureStdout();
    std::string message;
    // If nothing is thrown, message stays empty and the comparison below fails; an exception of
    // another type is not caught here.
    try {
        qx::kwx_ecp_int(qx::ecp_c1_sink(h), qx::ecp_c1_pairs(1), coord, bas, 1, img, 1, 1, thr, par);
    } catch (const qx::fatal& e) {
        message = e.what();
    }
    qx::fio::flush(6);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(message, "Error in kwx_ecp_int");
    EXPECT_NE(out.find("Ecp: energy calculations are restricted to"), std::string::npos) << out;
    const std::size_t at = out.find("gaussians with l quantum number <");
    ASSERT_NE(at, std::string::npos) << out;
    // The search phrase is 33 characters long, so the stream starts just after "<" and the
    // extraction skips any blanks before the number.
    std::istringstream bound(out.substr(at + 33));
    int l = 0;
    bound >> l;
    EXPECT_EQ(l, 7) << out; // the bound that the check admits: i functions and below
}

// An i shell (the largest the integrals take) against the quadrature: with itself and with an s shell,
// both away from the ECP atom, and with a d shell on it.
TEST(ScalarDriver, TakesAnIShell) {
    qx::kwx_ecptab();
    const ecp_block rb = read_block(fixture, "rb ecp28mdf");
    const std::array<double, 3> a1{0.0, 0.0, 0.0}, a2{0.3, -0.8, 2.2};
    const double coord[6] = {a1[0], a1[1], a1[2], a2[0], a2[1], a2[2]};
    const std::vector<std::pair<int, shell_def>> shells = {{1, normalised(2, {1.1}, {1.0})},
                                                           {2, normalised(0, {0.9, 0.3}, {0.6, 0.5})},
                                                           {2, normalised(6, {0.8}, {1.0})}};
    const qx::basis_view bas = make_basis(shells, coord, 2);
    const qx::type_ecp::ecpparam par = make_param({{rb, 1}});
    std::vector<double> h(bas.ncart * (bas.ncart + 1) / 2, 0.0);
    const std::int64_t img[2] = {1, 2};
    qx::kwx_ecp_int(qx::ecp_c1_sink(h), qx::ecp_c1_pairs(bas.nshell()), coord, bas, 2, img, 2, 1, thr, par);
    const quad_grid grid = make_grid(10.0, 10, 24, 40, 80);
    const std::int64_t i = 3, ni = bas[i].cartesian_size();
    ASSERT_EQ(ni, 28);
    // Row shell 3 is the i shell with 7*8/2 = 28 functions. All three partners use the quadrature,
    // including the d shell on the ECP atom.
    for (std::int64_t j = 1; j <= 3; ++j) {
        const auto ref =
            brute_block(grid, rb, a1, shells[i - 1].second, a2, shells[j - 1].second, j == 1 ? a1 : a2);
        const std::int64_t nj = bas[j].cartesian_size();
        double big = 0.0;
        for (std::int64_t r = 0; r < ni; ++r)
            for (std::int64_t s = 0; s < (i == j ? r + 1 : nj); ++s) {
                const std::int64_t m = bas.shell2cart[i - 1] + r, n = bas.shell2cart[j - 1] + s;
                const double v = h[m * (m - 1) / 2 + n - 1];
                big = std::max(big, std::fabs(v));
                EXPECT_TRUE(close(v, ref[r * nj + s])) << "shell " << j << " element " << r << " " << s
                                                       << ": " << v << " vs " << ref[r * nj + s];
            }
        // close accepts any difference up to 1e-10, so a block of tiny values could agree
        // trivially; this demands at least one element well above that.
        EXPECT_GT(big, 1e-6) << "shell " << j;
    }
}

TEST(ScalarDriver, RefusesTermPowersOutsideTheTables) {
    qx::kwx_ecptab();
    ecp_block b = read_block(fixture, "i lanl2dz");
    // Only the power of one term is altered in an otherwise unchanged block. The reference helpers
    // read n as r^(n-2), so -1 would mean an r^-3 potential.
    b.terms[0].n = -1;
    const double coord[3] = {0, 0, 0};
    const qx::basis_view bas = make_basis({{1, shell_def{0, {1.0}, {1.0}}}}, coord, 1);
    const qx::type_ecp::ecpparam par = make_param({{b, 1}});
    const std::int64_t img[1] = {1};
    std::vector<double> h(1, 0.0);
    EXPECT_THROW(qx::kwx_ecp_int(qx::ecp_c1_sink(h), qx::ecp_c1_pairs(1), coord, bas, 1, img, 1, 1, thr, par),
                 qx::fatal);
}

} // namespace

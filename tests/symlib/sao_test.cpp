#include "molecules.hpp"
#include "support.hpp"
#include "symlib/sphtrn.hpp"
#include "utilib/text.hpp"

#include <gmock/gmock.h>

#include <cmath>
#include <map>

namespace qx {
namespace {

using namespace symtest;
using i64 = std::int64_t;

std::map<std::string, i64> counts(const setup& s) {
    std::map<std::string, i64> c;
    for (i64 i = 0; i < s.group.nsym; ++i) {
        std::string l = s.group.irlab[i];
        l.erase(l.find_last_not_of(' ') + 1);
        c[l] = s.sao.nsaoir[i];
    }
    return c;
}

TEST(Sao, CountsOfWaterAmmoniaMethane) {
    workdir w;
    {
        setup s;
        run_setup(s, water_xz(), "c2v");
        // def2-SVP water, molecular plane xz: a1 11, a2 2, b1 7, b2 4 (standard C2v analysis)
        EXPECT_EQ(counts(s), (std::map<std::string, i64>{{"a1", 11}, {"a2", 2}, {"b1", 7}, {"b2", 4}}));
        EXPECT_EQ(s.sao.nsaotot, 24);
        EXPECT_EQ(s.symshell.maxorb, 2);
    }
    {
        setup s;
        run_setup(s, water_yz(), "c2v");
        EXPECT_EQ(counts(s), (std::map<std::string, i64>{{"a1", 11}, {"a2", 2}, {"b1", 4}, {"b2", 7}}));
    }
    {
        setup s;
        run_setup(s, methane(), "td");
        EXPECT_EQ(counts(s),
                  (std::map<std::string, i64>{{"a1", 3}, {"a2", 0}, {"e", 0}, {"t1", 0}, {"t2", 2}}));
        EXPECT_EQ(s.sao.nsaotot, 9);
    }
    {
        setup s;
        run_setup(s, ammonia(), "c3v");
        // N 3s2p1d: a1 3+1+1... e 0+1+2 per partner; 3 H 2s1p: a1 2+2, a2 1, e 2+3
        EXPECT_EQ(counts(s), (std::map<std::string, i64>{{"a1", 10}, {"a2", 1}, {"e", 9}}));
        EXPECT_EQ(s.sao.nsaotot, 29);
    }
}

TEST(Sao, WaterHydrogenCombinationsAndRecords) {
    workdir w;
    setup s;
    run_setup(s, water_xz(false), "c2v"); // STO-3G: O 1s 2s 2p, H 1s
    // AOs: O 1..5 (s, s, px, py, pz), H1 6, H2 7
    EXPECT_EQ(counts(s), (std::map<std::string, i64>{{"a1", 4}, {"a2", 0}, {"b1", 2}, {"b2", 1}}));
    const auto& t = s.sao.saoao;
    auto row = [&](i64 r) {
        std::vector<std::pair<i64, double>> v;
        for (i64 e = t.ioff[r - 1]; e < t.ioff[r - 1] + t.nent(r); ++e)
            v.emplace_back(t.ient[e], t.coef[e]);
        return v;
    };
    const double h = 1.0 / std::sqrt(2.0);
    // a1: O 1s, O 2s, O pz, (1s_a + 1s_b)/sqrt(2); b1: O px, then the difference starting from the larger
    // shell
    auto r4 = row(4);
    ASSERT_EQ(r4.size(), 2u);
    EXPECT_EQ(r4[0].first, 6);
    EXPECT_NEAR(r4[0].second, h, 1e-12);
    EXPECT_NEAR(r4[1].second, h, 1e-12);
    auto r6 = row(6);
    ASSERT_EQ(r6.size(), 2u);
    EXPECT_EQ(r6[0].first, 6);
    EXPECT_NEAR(r6[0].second, -h, 1e-12);
    EXPECT_EQ(r6[1].first, 7);
    EXPECT_NEAR(r6[1].second, h, 1e-12);
    // the Cartesian record of an s/p basis equals the AO record
    EXPECT_EQ(s.sao.saocao.ntot, t.ntot);
    EXPECT_EQ(s.symshell.ishrep, (std::vector<i64>{1, 2, 3, 5, 5}));
}

TEST(Sao, MethaneT2PartnersAndC1) {
    workdir w;
    setup s;
    run_setup(s, methane(), "td");
    // every SAO is normalised and SAOs of one irrep and partner are orthogonal (functions of one orbit
    // are orthonormal in this metric only for s functions; check the H 1s t2 SAOs)
    const auto& t = s.sao.saoao;
    for (i64 r = 1; r <= s.sao.nsaotot; ++r) {
        double n = 0;
        for (i64 e = t.ioff[r - 1]; e < t.ioff[r - 1] + t.nent(r); ++e)
            n += t.coef[e] * t.coef[e];
        EXPECT_NEAR(n, 1.0, 1e-12) << r;
    }
    setup c1;
    run_setup(c1, water_xz(), "c1");
    EXPECT_EQ(c1.sao.nsaoir, (std::vector<i64>{24}));
    EXPECT_EQ(c1.sao.saoao.ntot, 24);
    EXPECT_EQ(c1.symshell.maxorb, 1);
}

// In C1 every shell is its own orbit and every function its own SAO with the one coefficient 1; a basis of s
// functions only still gets the s and p sets in both representation records; the quiet flag keeps the
// orbit-size line out of the output.
TEST(Sao, C1OrbitsSOnlyBasisAndTheQuietFlag) {
    workdir w;
    setup c1;
    testing::internal::CaptureStdout();
    run_setup(c1, water_xz(), "c1");
    EXPECT_EQ(testing::internal::GetCapturedStdout().find("maximum number of shells"), std::string::npos);
    for (i64 sh = 1; sh <= c1.symshell.nshell; ++sh) {
        EXPECT_EQ(c1.symshell.img(1, sh), sh);
        EXPECT_EQ(c1.symshell.ishrep[static_cast<std::size_t>(sh - 1)], sh);
    }
    const auto& t = c1.sao.saoao;
    for (i64 r = 1; r <= c1.sao.nsaotot; ++r) {
        ASSERT_EQ(t.nent(r), 1) << r;
        EXPECT_EQ(t.coef[static_cast<std::size_t>(t.ioff[static_cast<std::size_t>(r - 1)])], 1.0) << r;
    }

    molecule h2;
    h2.xyz = {0, 0, -0.7, 0, 0, 0.7};
    h2.charge = {1, 1};
    h2.label = {"h", "h"};
    h2.shells = {{1}, {1}};
    setup s;
    run_setup(s, h2, "d2h");
    ASSERT_EQ(s.real.nrep, 2);
    ASSERT_EQ(s.cart.nrep, 2);
    EXPECT_EQ(s.real.ndim, (std::vector<i64>{1, 3}));
    // the p set holds the operation matrices themselves
    for (const auto* rec : {&s.real, &s.cart})
        for (i64 e = 0; e < 9 * s.group.ntrans; ++e)
            EXPECT_EQ(rec->rmat[static_cast<std::size_t>(rec->ioff[1] + e)],
                      s.group.symop[static_cast<std::size_t>(e)]);
    i64 total = 0;
    for (i64 n : s.sao.nsaoir)
        total += n;
    EXPECT_EQ(total, 2);
    EXPECT_EQ(s.symshell.maxorb, 2);
}

TEST(Sao, ComplexPairMerge) {
    workdir w;
    setup s;
    molecule m = ammonia();
    run_setup(s, m, "c3");
    // c3: e merged into one block of both components
    EXPECT_EQ(s.group.iepair, -1);
    EXPECT_EQ(s.group.irdim, (std::vector<i64>{1, 1}));
    EXPECT_EQ(s.sao.nsaoir, (std::vector<i64>{11, 18}));
    EXPECT_EQ(s.sao.nsaotot, 29);
}

TEST(Sao, ElementsAreNeverExchanged) {
    workdir w;
    // HOF-like "water" with one hydrogen replaced by fluorine at the mirror position: not C2v
    molecule m = water_xz(false);
    m.charge[2] = 9;
    m.label[2] = "f";
    setup s;
    testing::internal::CaptureStdout();
    EXPECT_THROW(run_setup(s, m, "c2v"), fatal);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_THAT(out, testing::HasSubstr("error in nuclear exchange group determination"));
    EXPECT_THAT(out, testing::HasSubstr("fatal error in nucex."));
}

TEST(Sao, SaodelAndListing) {
    workdir w;
    w.write("control", "$symmetry c2v\n$saodel\na1 2-3\nb1 1\n$end\n");
    setup s;
    testing::internal::CaptureStdout();
    run_setup(s, water_xz(), "c2v", 1, 1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(s.sao.nsaodel, 3);
    EXPECT_EQ(s.nsymbf, 21);
    EXPECT_EQ(counts(s), (std::map<std::string, i64>{{"a1", 9}, {"a2", 2}, {"b1", 6}, {"b2", 4}}));
    EXPECT_THAT(out, testing::HasSubstr(" flag $saodel has been found "));
    // the flags over all SAO indices, irrep after irrep (a1 11, a2 2, b1 7, b2 4), 19 to a line
    EXPECT_THAT(out, testing::HasSubstr(
                         "\n POINTERS ONTO THE    3 SAO'S TO BE DELETED :\n"
                         "   0   1   1   0   0   0   0   0   0   0   0   0   0   1   0   0   0   0   0\n"
                         "   0   0   0   0   0\n\n"));
    EXPECT_THAT(out, testing::HasSubstr(" SYMMETRIZED ATOMIC ORBITALS (SAOS) EXPRESSED IN TERMS OF AOS"));
    EXPECT_THAT(out, testing::HasSubstr(" representation a1  contains 1 *  9 basis functions "));
    EXPECT_THAT(out, testing::HasSubstr(" explanation of symbols for d functions : "));
    // first line of a2: a d2a-type function on O, the only a2 function besides the hydrogen p
    const std::string line = "    10" + std::string(9, ' ') + "     1" + std::string(9 + 8 + 3, ' ') +
                             "  1 o     1 d2a     " + " " + " 1.000000\n";
    EXPECT_THAT(out, testing::HasSubstr(line));
}

// The listing's other paths: an irrep without SAOs prints its representation line alone, a basis of s and
// p shells gets no explanation block, a two-dimensional irrep numbers its partners in the column field, and
// the listing over Cartesian functions (high print level) has no explanation block.
TEST(Sao, ListingOfEmptyIrrepsPartnersAndCartesianFunctions) {
    workdir w;
    w.write("control", "$title\n$end\n");
    {
        setup s;
        testing::internal::CaptureStdout();
        run_setup(s, water_xz(false), "c2v", 0, 1);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_THAT(out, testing::HasSubstr(" representation a2  contains 1 *  0 basis functions \n\n"
                                            " representation b1  contains 1 *  2 basis functions \n\n"
                                            " cumulative   within current          "
                                            "    atom  shell type    coefficient\n"
                                            " SAO-index   symmetry species\n"));
        EXPECT_THAT(out, testing::Not(testing::HasSubstr("explanation of symbols")));
    }
    setup s;
    testing::internal::CaptureStdout();
    run_setup(s, ammonia(), "c3v", 0, 5);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(s.sao.nsaoir, (std::vector<std::int64_t>{10, 1, 9}));
    EXPECT_THAT(
        out, testing::HasSubstr(" representation e   contains 2 *  9 basis functions \n\n"
                                " cumulative   within current   column     atom  shell type    coefficient\n"
                                " SAO-index   symmetry species\n"
                                "    12" +
                                std::string(9, ' ') + "     1" + std::string(9, ' ') + "   1    " +
                                std::string(3, ' ')));
    // the second partner goes on with the running number and starts its index within the irrep anew
    EXPECT_THAT(out, testing::HasSubstr("\n    21" + std::string(9, ' ') + "     1" + std::string(9, ' ') +
                                        "   2    " + std::string(3, ' ')));
    const std::size_t ao = out.find(" SYMMETRIZED ATOMIC ORBITALS (SAOS) EXPRESSED IN TERMS OF AOS\n\n");
    const std::size_t cao = out.find(" SYMMETRIZED ATOMIC ORBITALS (SAOS) EXPRESSED IN TERMS OF CAOS\n\n");
    ASSERT_NE(ao, std::string::npos);
    ASSERT_NE(cao, std::string::npos);
    ASSERT_LT(ao, cao);
    EXPECT_NE(out.substr(ao, cao - ao)
                  .find("\n explanation of symbols for d functions : \n"
                        " d0  = (-xx-yy+2zz)/sqrt(12) \n"),
              std::string::npos);
    EXPECT_EQ(out.find("explanation of symbols", cao), std::string::npos);
}

TEST(Sao, HelpmeLabel) {
    // atom 12 (chlorine) with two d shells: the second d shell's component 2a
    std::vector<shell> shells(3);
    for (std::size_t k = 0; k < 3; ++k) {
        shells[k].l = k == 0 ? 0 : 2;
        shells[k].pure = true;
        shells[k].alpha = {1.0 + static_cast<double>(k)};
        shells[k].contr = {1.0};
    }
    const sym_shells sh = shells_of(make_basis_view(shells, {12, 12, 12}, 12));
    ASSERT_EQ(sh.ifunc, (std::vector<std::int64_t>{0, 1, 6, 11}));
    std::vector<std::string> labels(12, "c");
    labels[11] = "cl";
    const i64 nfunc[10] = {1, 3, 5, 7, 9, 11, 13, 15, 17, 19};
    EXPECT_EQ(helpme(10, sh, labels, 0, 3, nfunc, std::cout), " 12 cl    2 d2a     ");
    EXPECT_THROW(helpme(12, sh, labels, 0, 3, nfunc, std::cout), fatal);
}

// The shell list of a view: one primitive offset per distinct (l, exponents, coefficients), in the order
// of first appearance; Cartesian and presented offsets from the view.
TEST(Sao, ShellListOfAView) {
    auto make = [](int l, std::vector<double> c) {
        shell g;
        g.l = l;
        g.alpha = {2.0, 1.0};
        g.contr = std::move(c);
        return g;
    };
    const basis_view v =
        make_basis_view({make(0, {0.5, 0.6}), make(0, {0.5, 0.6}), make(0, {0.5, 0.7}), make(1, {0.5, 0.6})},
                        {1, 2, 2, 1}, 2);
    const sym_shells sh = shells_of(v);
    EXPECT_EQ(sh.nshell, 4);
    EXPECT_EQ(sh.iprim, (std::vector<i64>{1, 1, 3, 5}));
    EXPECT_EQ(sh.lang, (std::vector<i64>{1, 1, 1, 2}));
    EXPECT_EQ(sh.atom, (std::vector<i64>{1, 2, 2, 1}));
    EXPECT_EQ(sh.icart, (std::vector<i64>{1, 2, 3, 4}));
    EXPECT_EQ(sh.ncart, (std::vector<i64>{1, 1, 1, 3}));
    EXPECT_EQ(sh.ifunc, (std::vector<i64>{0, 1, 2, 3, 6}));
}

// Equivalent atoms whose shells differ in a contraction coefficient have no shell exchange table.
TEST(Sao, ShellsThatDifferAreNeverExchanged) {
    workdir w;
    const molecule m = water_xz(false);
    basis_view v = make_view(m);
    ASSERT_EQ(v.shell2atom[4], 3);
    v.shells[4].contr = {0.5};
    point_group g = make_group("c2v");
    g.iprint = -1;
    type_redreps::redreps real, cart;
    type_symshell::symshell shell_rec;
    type_symnuc::symnuc nuc;
    sao_data sao;
    type_mpiparam::mpiparam p;
    const i64 nfunc[10] = {1, 3, 5, 7, 9, 11, 13, 15, 17, 19};
    i64 nsymbf = v.nbf;
    testing::internal::CaptureStdout();
    EXPECT_THROW(hisym(g, "control", p, 2, real, cart, nfunc, v.nbf, nsymbf, 3, m.xyz.data(), m.charge.data(),
                       m.label, shells_of(v), shell_rec, nuc, sao, 0, 1, std::cout),
                 fatal);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_THAT(out, testing::HasSubstr(" there is no equivalent"));
}

} // namespace
} // namespace qx

namespace qx {
namespace {

// The set-up on the run's own structure and basis records (shell list filled as the shell builder does).
TEST(Sao, SetupFromStructureAndBasisRecords) {
    symtest::workdir w;
    const symtest::molecule m = symtest::water_xz(false);
    sys_struct::structure mol;
    sys_struct::allocate_struct(3, mol);
    std::copy(m.xyz.begin(), m.xyz.end(), mol.xyz.begin());
    for (int a = 0; a < 3; ++a) {
        mol.charge[a] = m.charge[a];
        mol.symbol[a] = pad_to(m.label[a], 8);
    }
    const basis_view v = symtest::make_view(m);
    const std::int64_t nbf = v.nbf, ncart = v.ncart, ns = v.nshell();
    basis_set::basis bas;
    basis_set::allocate_basisset(3, 10, ncart, 5, ns, 10, bas);
    bas.nshell = ns;
    bas.nbfao = ncart;
    bas.nsymbf = nbf;
    // one primitive per shell, as the shell builder points each shell at its basis entry's primitives
    for (std::int64_t s = 1; s <= ns; ++s) {
        bas.iatsh[s] = v.shell2atom[s - 1];
        bas.lsh[s] = v[s].l + 1;
        bas.iptsh[s] = s;
        bas.nprsh[s] = 1;
        bas.ex[s] = v[s].alpha[0];
        bas.cs[s] = v[s].contr[0];
        bas.ibfsh[s] = v.shell2cart[s - 1];
        bas.ncfsh[s] = v[s].cartesian_size();
        bas.isbfsh[s] = v.shell2bf[s - 1] - 1;
    }
    bas.isbfsh[ns + 1] = nbf;
    bas.ibfsh[ns + 1] = ncart + 1;
    w.write("control", "$saodel\nb2 1\n$end\n");
    point_group g = symtest::make_group("c2v");
    type_redreps::redreps real, cart;
    type_symshell::symshell shell;
    type_symnuc::symnuc nuc;
    sao_data sao;
    const std::int64_t nfunc[10] = {1, 3, 5, 7, 9, 11, 13, 15, 17, 19};
    testing::internal::CaptureStdout();
    type_mpiparam::mpiparam p;
    hisym(g, "control", p, real, cart, nfunc, mol, bas, shell, nuc, sao, 1, 0, std::cout);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_THAT(out, testing::HasSubstr("\n maximum number of shells which are related by symmetry :  2\n"));
    EXPECT_EQ(sao.nsaoir, (std::vector<std::int64_t>{4, 0, 2, 0}));
    EXPECT_EQ(bas.nsymbf, 6);
    EXPECT_EQ(nuc.nuniq, 2);
    EXPECT_EQ(nuc.iuniq[0], 1);
    EXPECT_EQ(nuc.iuniq[1], 3);
    EXPECT_EQ(nuc.norbit[1], 2);
}

} // namespace
} // namespace qx

namespace qx {
namespace {

TEST(Sao, CartesianFormOfDFunctions) {
    symtest::workdir w;
    symtest::setup s;
    symtest::run_setup(s, symtest::water_xz(), "c2v");
    // O d shell: the sixth shell; its Cartesian functions xx yy zz xy xz yz start at icart
    const std::int64_t d0 = s.shells.icart[5];
    const auto& t = s.sao.saocao;
    auto row = [&](std::int64_t r) {
        std::map<std::int64_t, double> v;
        for (std::int64_t e = t.ioff[r - 1]; e < t.ioff[r - 1] + t.nent(r); ++e)
            v[t.ient[e]] = t.coef[e];
        return v;
    };
    // the first a2 SAO (row 12) is d2a = xy
    EXPECT_EQ(row(12), (std::map<std::int64_t, double>{{d0 + 3, 1.0}}));
    // a1 holds d0 = (2zz - xx - yy)/sqrt(12) and d2b = (xx - yy)/2 right after the O p functions
    bool found0 = false, found2b = false;
    for (std::int64_t r = 1; r <= 11; ++r) {
        const auto v = row(r);
        if (v.size() == 3 && v.count(d0 + 2)) {
            found0 = true;
            EXPECT_NEAR(v.at(d0), -1 / std::sqrt(12.0), 1e-14);
            EXPECT_NEAR(v.at(d0 + 2), 2 / std::sqrt(12.0), 1e-14);
        }
        if (v.size() == 2 && v.count(d0) && v.count(d0 + 1)) {
            found2b = true;
            EXPECT_NEAR(v.at(d0), 0.5, 1e-14);
            EXPECT_NEAR(v.at(d0 + 1), -0.5, 1e-14);
        }
    }
    EXPECT_TRUE(found0);
    EXPECT_TRUE(found2b);
}

} // namespace
} // namespace qx

namespace qx {
namespace {

TEST(Sao, SaodelPartnersAndErrors) {
    symtest::workdir w;
    // c3v ammonia: index 2 of e removes the second SAO of both partners
    w.write("control", "$saodel\ne 2\n$end\n");
    symtest::setup s;
    testing::internal::CaptureStdout();
    symtest::run_setup(s, symtest::ammonia(), "c3v", 1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(s.sao.nsaodel, 1);
    EXPECT_EQ(s.sao.nsaoir, (std::vector<std::int64_t>{10, 1, 8}));
    EXPECT_EQ(s.sao.nsaotot, 27);
    EXPECT_EQ(s.nsymbf, 28);
    // no $saodel: nothing changes
    w.write("control", "$title\n$end\n");
    symtest::setup t;
    symtest::run_setup(t, symtest::ammonia(), "c3v", 1);
    EXPECT_EQ(t.sao.nsaodel, 0);
    EXPECT_EQ(t.nsymbf, 29);
    // an unreadable list stops
    w.write("control", "$saodel\na1 1-x\n$end\n");
    symtest::setup u;
    testing::internal::CaptureStdout();
    EXPECT_THROW(symtest::run_setup(u, symtest::ammonia(), "c3v", 1), fatal);
    EXPECT_THAT(testing::internal::GetCapturedStdout(), testing::HasSubstr("fatal <deforb> error"));
}

// The exchange tables of a group of more than 24 operations: the operation numbers of the header and the
// images of every row go on over further lines of the row layout (5x,24i3); the header stopped the run.
TEST(Sao, ExchangeTablesOfMoreThan24Operations) {
    symtest::workdir w;
    symtest::setup s;
    testing::internal::CaptureStdout();
    symtest::run_setup(s, symtest::sf6(), "oh", 0, 4);
    const std::string out = testing::internal::GetCapturedStdout();
    auto i3 = [](int k) { return std::string(k < 10 ? "  " : " ") + std::to_string(k); };
    std::string head = " it  ", ones1 = "     ";
    for (int k = 1; k <= 24; ++k) {
        head += i3(k);
        ones1 += "  1";
    }
    head += "\n     ";
    for (int k = 25; k <= 48; ++k)
        head += i3(k);
    head += "\n";
    // sulfur at the centre is its own image under all 48 operations, as is its first shell
    const std::string row1 = ones1 + "\n" + ones1 + "\n";
    EXPECT_THAT(out, testing::HasSubstr("          nuclear exchange table :\n\n" + head + row1));
    EXPECT_THAT(
        out, testing::HasSubstr("          shell exchange table iso(it,ishell) :\n\n" + head + "\n" + row1));
    EXPECT_EQ(s.group.ntrans, 48);
}

} // namespace
} // namespace qx

namespace qx {
namespace {

// A general orbit of atoms carries the regular representation: with one s and one p shell per atom every
// irrep holds 4 x its dimension SAOs per partner (4 x 2 for a merged complex pair), in every group.
TEST(Sao, RegularOrbitInEveryGroup) {
    symtest::workdir w;
    for (const char* sym :
         {"c1", "cs", "ci", "c2v", "c3", "s4", "s6", "c3v", "d2h", "d3d", "c10h", "d6h", "td", "oh", "ih"}) {
        SCOPED_TRACE(sym);
        const point_group g = symtest::make_group(sym);
        std::vector<double> img(3 * g.ntrans), work(3 * g.ntrans);
        const double p[3] = {0.7, 1.1, 1.9};
        std::int64_t n = 0, ierr = 0;
        gcoord(p, img.data(), g.symop.data(), g.ntrans, 1e-8, n, g.ntrans, work.data(), ierr, std::cout);
        ASSERT_EQ(n, g.ntrans);
        symtest::molecule m;
        m.xyz = img;
        m.charge.assign(n, 1.0);
        m.label.assign(n, "h");
        m.shells.assign(n, {1, 2});
        symtest::setup s;
        symtest::run_setup(s, m, sym);
        for (std::int64_t i = 0; i < s.group.nsym; ++i)
            EXPECT_EQ(s.sao.nsaoir[i], 4 * s.group.irdeg[i]) << i;
        EXPECT_EQ(s.sao.nsaotot, 4 * g.ntrans);
        EXPECT_EQ(s.symshell.maxorb, g.ntrans);
    }
}

// The SAOs of a shell alone in its orbit (an atom on every symmetry element) are unit functions: their
// Cartesian forms c satisfy c^T S c = 1 under the Cartesian metric S of the shell, which is the overlap of
// a shell normalised as the basis reader does it. Every partner of a degenerate irrep and both components
// of a merged complex pair count, for d, f and g shells.
TEST(Sao, SaosOfACentralShellAreUnitAndOrthogonal) {
    symtest::workdir w;
    symtest::molecule oct = symtest::sf6();
    oct.shells[0] = {1, 2, 3, 4, 5};
    symtest::molecule nh3 = symtest::ammonia();
    nh3.shells[0] = {1, 2, 3, 4, 5};
    const struct {
        const symtest::molecule* m;
        const char* group;
    } cases[] = {{&oct, "oh"}, {&oct, "d4h"}, {&oct, "d2h"}, {&oct, "c2v"},
                 {&oct, "c1"}, {&nh3, "c3v"}, {&nh3, "c3"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.group);
        symtest::setup s;
        symtest::run_setup(s, *c.m, c.group);
        const auto& t = s.sao.saocao;
        // Cartesian vector of each SAO that lies on one central shell, by shell
        std::map<i64, std::vector<std::vector<double>>> bysh;
        for (i64 u = 1; u <= s.sao.nsaotot; ++u) {
            const i64 first = t.ient[t.ioff[u - 1]];
            i64 k = 0;
            while (k + 1 < s.shells.nshell && s.shells.icart[k + 1] <= first)
                ++k;
            if (s.shells.atom[k] != 1) continue;
            std::vector<double> v(static_cast<std::size_t>(s.shells.ncart[k]), 0.0);
            for (i64 e = t.ioff[u - 1]; e < t.ioff[u - 1] + t.nent(u); ++e) {
                const i64 r = t.ient[e] - s.shells.icart[k];
                ASSERT_TRUE(r >= 0 && r < s.shells.ncart[k]) << "SAO " << u;
                v[static_cast<std::size_t>(r)] = t.coef[e];
            }
            bysh[k].push_back(v);
        }
        ASSERT_EQ(bysh.size(), 5u);
        for (const auto& [k, vs] : bysh) {
            const int l = static_cast<int>(s.shells.lang[k] - 1);
            ASSERT_EQ(static_cast<i64>(vs.size()), 2 * l + 1) << "l " << l;
            const auto S = cartesian_metric(l);
            const std::size_t n = vs[0].size();
            for (std::size_t a = 0; a < vs.size(); ++a)
                for (std::size_t b = 0; b <= a; ++b) {
                    double x = 0.0;
                    for (std::size_t i = 0; i < n; ++i)
                        for (std::size_t j = 0; j < n; ++j)
                            x += vs[a][i] * S[i * n + j] * vs[b][j];
                    EXPECT_NEAR(x, a == b ? 1.0 : 0.0, 1e-12) << "l " << l << " SAOs " << a << ", " << b;
                }
        }
    }
}

} // namespace
} // namespace qx

namespace qx {
namespace {

// A second shell set (negative atom numbers) forms SAOs of its own: in every irrep they follow all SAOs
// of the first set, in the same order and with the same coefficients on the second set's functions. With
// print level 2 an entry count below its bound is reported.
TEST(Sao, SecondShellSetFollowsTheFirstInEveryIrrep) {
    symtest::workdir w;
    symtest::setup one, two;
    const symtest::molecule m = symtest::water_xz();
    symtest::run_setup(one, m, "c2v");

    double thr = 1e-8;
    type_mpiparam::mpiparam p;
    getsym(two.group, "c2v", thr, 1, "control", p, std::cout);
    two.group.iprint = 2;
    two.shells = symtest::make_shells(m, two.nbf, two.ncart);
    const i64 ns = two.shells.nshell, nbf1 = two.nbf, ncart1 = two.ncart;
    sym_shells& sh = two.shells;
    i64 maxprim = 0;
    for (i64 v : sh.iprim)
        maxprim = std::max(maxprim, v);
    for (i64 s = 0; s < ns; ++s) {
        sh.lang.push_back(sh.lang[s]);
        sh.atom.push_back(-sh.atom[s]);
        sh.iprim.push_back(sh.iprim[s] + maxprim);
        sh.icart.push_back(sh.icart[s] + ncart1);
        sh.ncart.push_back(sh.ncart[s]);
        sh.ifunc.push_back(sh.ifunc[s + 1] + nbf1);
    }
    sh.nshell = 2 * ns;
    two.nbf = two.nsymbf = 2 * nbf1;
    two.ncart = 2 * ncart1;
    i64 L = 1;
    for (auto l : sh.lang)
        L = std::max(L, l);
    const i64 nfunc[10] = {1, 3, 5, 7, 9, 11, 13, 15, 17, 19};
    testing::internal::CaptureStdout();
    hisym(two.group, "control", p, L, two.real, two.cart, nfunc, two.nbf, two.nsymbf,
          static_cast<i64>(m.charge.size()), m.xyz.data(), m.charge.data(), m.label, sh, two.symshell,
          two.symnuc, two.sao, 0, 1, std::cout);
    const std::string out = testing::internal::GetCapturedStdout();
    // The Abelian bounds, orbit by orbit and per set: O 3 s, 2 p, 1 d and H 2 s, 1 p give 3 + 6 + 5 + 2·4
    // + 12 = 34 AO entries; the d functions take 3 Cartesian entries each (ceiling of the 11 table
    // elements over 5), so 3 + 6 + 15 + 8 + 12 = 44 Cartesian ones. The SAOs fill their bound (no SAO
    // INFO), the Cartesian form does not.
    i64 cao = 0;
    for (i64 r = 1; r <= two.sao.nsaotot; ++r)
        cao += two.sao.saocao.nent(r);
    const auto i10 = [](i64 v) {
        return std::string(10 - std::to_string(v).size(), ' ') + std::to_string(v);
    };
    EXPECT_THAT(out, testing::Not(testing::HasSubstr("SAO INFO")));
    EXPECT_THAT(out,
                testing::HasSubstr("\n CAO INFO from subroutine <makcao> : \n"
                                   " the number of non-vanishing matrix elements for AO/CAO is" +
                                   i10(cao) + "\n given (mxcao)                                           " +
                                   i10(88) + "\n"));

    const saoaotran& a = one.sao.saoao;
    const saoaotran& b = two.sao.saoao;
    i64 u1 = 0, u2 = 0; // SAOs before the irrep
    for (i64 i = 0; i < one.group.nsym; ++i) {
        const i64 n = one.sao.nsaoir[i];
        ASSERT_EQ(two.sao.nsaoir[i], 2 * n) << i;
        for (int set = 0; set < 2; ++set)
            for (i64 k = 1; k <= n; ++k) {
                const i64 r1 = u1 + k, r2 = u2 + set * n + k;
                ASSERT_EQ(b.nent(r2), a.nent(r1)) << "irrep " << i << " set " << set << " SAO " << k;
                for (i64 e = 0; e < a.nent(r1); ++e) {
                    EXPECT_EQ(b.ient[b.ioff[r2 - 1] + e], a.ient[a.ioff[r1 - 1] + e] + set * nbf1);
                    EXPECT_DOUBLE_EQ(b.coef[b.ioff[r2 - 1] + e], a.coef[a.ioff[r1 - 1] + e]);
                }
            }
        u1 += n;
        u2 += 2 * n;
    }
}

} // namespace
} // namespace qx

// The electron-nucleus coupling build against psi4's mixed integrals (tests/data/neo/mixed_eri.txt, made
// by psi4_mixed_eri.py beside it), against the closed form of one s pair on one centre, its semi-direct
// passes against the direct build, and its build in the point group against the same build without it.
#include "calculation/support.hpp"
#include "fock_test_support.hpp"
#include "orvexlib/fock_build.hpp"
#include "orvexlib/neo_shloop.hpp"
#include "orvexlib/scf_blocks.hpp"
#include "orvexlib/scf_common.hpp"
#include "pdummylib/thread_team.hpp"
#include "scf_side_support.hpp"
#include "support/reference_values.hpp"
#include "thread_batches.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <sstream>
#include <tuple>

namespace {

using namespace scf_side_test;
using i64 = std::int64_t;
using vec = std::vector<double>;
constexpr auto shell_of = fock_test::one_primitive_shell;

// H2 of the psi4 script: per H electrons s 1.3, s 0.35, p 0.9 and protons s 5.0, p 7.0
struct h2 {
    qx::basis_view el, nuc;
    std::vector<i64> ipq_el, ipq_nuc;
    vec bound_el, bound_nuc;
    h2() {
        std::vector<qx::shell> se, sn;
        std::vector<i64> ae, an;
        for (int a = 0; a < 2; ++a) {
            const double z = 1.4 * a;
            for (auto s : {shell_of(0, 1.3, z), shell_of(0, 0.35, z), shell_of(1, 0.9, z)}) {
                se.push_back(s);
                ae.push_back(a + 1);
            }
            for (auto s : {shell_of(0, 5.0, z), shell_of(1, 7.0, z)}) {
                sn.push_back(s);
                an.push_back(a + 1);
            }
        }
        el = qx::make_basis_view(se, ae, 2);
        nuc = qx::make_basis_view(sn, an, 2);
        ipq_el = qx::shell_blocked_ipq(el);
        ipq_nuc = qx::shell_blocked_ipq(nuc);
        double q = 0.0;
        bound_el = qx::cartesian_pair_bounds(el, q);
        bound_nuc = qx::cartesian_pair_bounds(nuc, q);
    }
};

// full row-major n x n from the reference file into a column-major square (the matrices are symmetric
// in the densities and results alike, so only the element order needs care)
vec square(const vec& rowmajor, i64 n) {
    vec a(rowmajor.size());
    for (i64 r = 0; r < n; ++r)
        for (i64 c = 0; c < n; ++c)
            a[std::size_t(c * n + r)] = rowmajor[std::size_t(r * n + c)];
    return a;
}

struct build_result {
    vec fe, fn; // full squares, W + W^T
    vec we, wn; // the packed W of every set
    qx::neo_counters cnt;
};

// The symmetry records of a build in a group (none: every quartet).
struct group_records {
    const qx::type_symshell::symshell* el = nullptr;
    const qx::type_symshell::symshell* nuc = nullptr;
};

build_result run(const h2& m, const vec& de, const vec& dn, i64 nset_el, i64 nset_nuc,
                 qx::thrrec* rec = nullptr, qx::intfil* files = nullptr, qx::intbuf* buf = nullptr,
                 std::ostream* out = nullptr, double threshold = 1e-16, group_records sym = {}) {
    const i64 te = m.ipq_el.back(), tn = m.ipq_nuc.back();
    vec pe = qx::pack_blocked(de, m.ipq_el), pn = qx::pack_blocked(dn, m.ipq_nuc);
    pe.resize(std::size_t(te * nset_el), 0.25); // a spin density the coupling must not see
    pn.resize(std::size_t(tn * nset_nuc), -0.5);
    vec fe(std::size_t(te * nset_el), 9.0), fn(std::size_t(tn * nset_nuc), 9.0);
    vec pme(m.bound_el.size()), pmn(m.bound_nuc.size());
    qx::neo_shloop_args a;
    a.basis_el = &m.el;
    a.basis_nuc = &m.nuc;
    a.ipq_el = m.ipq_el.data();
    a.ipq_nuc = m.ipq_nuc.data();
    a.nset_el = nset_el;
    a.nset_nuc = nset_nuc;
    a.dens_el = pe.data();
    a.dens_nuc = pn.data();
    a.fock_el = fe.data();
    a.fock_nuc = fn.data();
    a.pairmax_el = pme.data();
    a.pairmax_nuc = pmn.data();
    a.bound_el = m.bound_el.data();
    a.bound_nuc = m.bound_nuc.data();
    a.lnthr = -std::log(threshold);
    a.rec = rec;
    a.files = files;
    a.buffer = buf;
    a.out = out;
    a.sym_el = sym.el;
    a.sym_nuc = sym.nuc;
    build_result r;
    qx::neo_shloop(a, r.cnt);
    for (i64 s = 1; s < nset_el; ++s)
        for (i64 k = 0; k < te; ++k)
            EXPECT_EQ(fe[std::size_t(s * te + k)], fe[std::size_t(k)]) << "set " << s + 1;
    for (i64 s = 1; s < nset_nuc; ++s)
        for (i64 k = 0; k < tn; ++k)
            EXPECT_EQ(fn[std::size_t(s * tn + k)], fn[std::size_t(k)]) << "set " << s + 1;
    r.fe = qx::unpack_fock(fe.data(), m.ipq_el);
    r.fn = qx::unpack_fock(fn.data(), m.ipq_nuc);
    r.we = std::move(fe);
    r.wn = std::move(fn);
    return r;
}

double maxdiff(const vec& a, const vec& b) {
    double m = 0.0;
    for (std::size_t k = 0; k < a.size(); ++k)
        m = std::max(m, std::abs(a[k] - b[k]));
    return m;
}

TEST(NeoShloop, EqualsTheContractionOfPsi4sMixedIntegrals) {
    const h2 m;
    auto ref = qx_test::read_key_values(std::string(QX_TEST_DATA) + "/neo/mixed_eri.txt");
    const i64 ne = m.el.ncart, nn = m.nuc.ncart;
    ASSERT_EQ(ref.at("De").size(), std::size_t(ne * ne));
    ASSERT_EQ(ref.at("Dn").size(), std::size_t(nn * nn));
    const vec de = square(ref.at("De"), ne), dn = square(ref.at("Dn"), nn);
    const vec fe = square(ref.at("Fe"), ne), fn = square(ref.at("Fn"), nn);
    for (i64 se : {1, 2}) {
        for (i64 sn : {1, 2}) {
            const build_result r = run(m, de, dn, se, sn);
            EXPECT_LT(maxdiff(r.fe, fe), 1e-10) << se << " electronic, " << sn << " nuclear sets";
            EXPECT_LT(maxdiff(r.fn, fn), 1e-10) << se << " electronic, " << sn << " nuclear sets";
        }
    }
}

// On the run's threads the electronic pairs are dealt out and the nuclear parts summed in thread order:
// psi4's matrices again, the one-thread build to round-off, the same batches, each thread with its share.
TEST(NeoShloop, FourThreadsGiveTheOneThreadBuild) {
    const h2 m;
    auto ref = qx_test::read_key_values(std::string(QX_TEST_DATA) + "/neo/mixed_eri.txt");
    const i64 ne = m.el.ncart, nn = m.nuc.ncart;
    const vec de = square(ref.at("De"), ne), dn = square(ref.at("Dn"), nn);
    const vec fe = square(ref.at("Fe"), ne), fn = square(ref.at("Fn"), nn);
    for (i64 sn : {1, 2}) {
        const build_result one = run(m, de, dn, 2, sn);
        std::ostringstream protocol;
        qx::set_run_threads(4);
        const build_result four = run(m, de, dn, 2, sn, nullptr, nullptr, nullptr, &protocol);
        qx::set_run_threads(1);
        EXPECT_LT(maxdiff(four.fe, fe), 1e-10);
        EXPECT_LT(maxdiff(four.fn, fn), 1e-10);
        EXPECT_LT(maxdiff(four.fe, one.fe), 1e-14);
        EXPECT_LT(maxdiff(four.fn, one.fn), 1e-14);
        EXPECT_EQ(four.cnt.nbatch, one.cnt.nbatch);
        EXPECT_EQ(four.cnt.npair_incl, one.cnt.npair_incl);
        expect_batches_on_four_threads(protocol.str(), one.cnt.nbatch);
    }
}

TEST(NeoShloop, OneSPairOnOneCentreIsTheClosedForm) {
    const double a = 0.8, b = 9.0, de = 0.7, dn = 1.3;
    qx::basis_view el = qx::make_basis_view({shell_of(0, a, 0.0)}, {1}, 1);
    qx::basis_view nuc = qx::make_basis_view({shell_of(0, b, 0.0)}, {1}, 1);
    h2 m;
    m.el = el;
    m.nuc = nuc;
    m.ipq_el = qx::shell_blocked_ipq(el);
    m.ipq_nuc = qx::shell_blocked_ipq(nuc);
    m.bound_el = {0.0};
    m.bound_nuc = {0.0};
    const build_result r = run(m, {de}, {dn}, 1, 1);
    // (ss|SS) = 2 pi^(5/2) / (p q sqrt(p + q)) N_a^2 N_b^2, pair exponents p = 2a, q = 2b, N_a^2 =
    // (2a/pi)^(3/2)
    const double p = 2.0 * a, q = 2.0 * b;
    const double n2 = std::pow(2.0 * a / std::numbers::pi, 1.5) * std::pow(2.0 * b / std::numbers::pi, 1.5);
    const double ssss = 2.0 * std::pow(std::numbers::pi, 2.5) / (p * q * std::sqrt(p + q)) * n2;
    EXPECT_NEAR(r.fe[0], -ssss * dn, 1e-12);
    EXPECT_NEAR(r.fn[0], -ssss * de, 1e-12);
    EXPECT_LT(r.fe[0], 0.0) << "the coupling attracts";
}

struct mixed_file {
    workdir w;
    qx::intfil table;
    qx::intbuf buf;
    qx::thrrec rec;
    explicit mixed_file(i64 records) {
        qx::type_intfil::allocate_intfil(table, 30);
        table.nunit = 1;
        table.unit[0] = 31;
        table.size[0] = records;
        table.fname[0] = qx::pad_to((w.path() / "mixint").string(), qx::type_intfil::fname_width);
        qx::type_intbuf::allocate_intbuf(buf, qx::intbuf_words);
        buf.maxbuf = records;
        rec.thime = 0;
        rec.lnthize = -1e30; // every batch belongs on the file
    }
    ~mixed_file() {
        if (qx::fio::inquire_unit(31).opened) qx::fio::close(31);
    }
};

TEST(NeoShloop, ReadPassesEqualTheDirectBuildAlsoWhenTheFileRunsOut) {
    const h2 m;
    auto ref = qx_test::read_key_values(std::string(QX_TEST_DATA) + "/neo/mixed_eri.txt");
    const i64 ne = m.el.ncart, nn = m.nuc.ncart;
    const vec de = square(ref.at("De"), ne), dn = square(ref.at("Dn"), nn);
    const build_result direct = run(m, de, dn, 1, 1);
    // an ample file, and one that holds a single buffer of the batches
    for (i64 records : {64, 1}) {
        mixed_file f(records);
        std::ostringstream proto;
        build_result first;
        stdout_of([&] { first = run(m, de, dn, 1, 1, &f.rec, &f.table, &f.buf, &proto); });
        EXPECT_EQ(f.rec.state, 0) << "the write pass is over";
        EXPECT_GT(first.cnt.nbatch_file, 0);
        EXPECT_TRUE(has(proto.str(), " wall clock time elapsed for SCF integral evaluation :"))
            << proto.str();
        // the later builds read with other densities: the stored batches do not depend on them
        vec de2 = de, dn2 = dn;
        for (double& v : de2)
            v *= 0.5;
        for (double& v : dn2)
            v *= -2.0;
        const build_result direct2 = run(m, de2, dn2, 1, 1);
        for (int pass = 0; pass < 2; ++pass) {
            std::ostringstream o;
            build_result again;
            stdout_of([&] { again = run(m, de2, dn2, 1, 1, &f.rec, &f.table, &f.buf, &o); });
            EXPECT_LT(maxdiff(again.fe, direct2.fe), 1e-13) << records << " records, pass " << pass;
            EXPECT_LT(maxdiff(again.fn, direct2.fn), 1e-13) << records << " records, pass " << pass;
            EXPECT_TRUE(has(o.str(), " last fock matrix construction         :")) << o.str();
        }
        EXPECT_LT(maxdiff(first.fe, direct.fe), 1e-13);
    }
}

TEST(NeoShloop, ProtocolLines) {
    const h2 m;
    const vec de(std::size_t(m.el.ncart * m.el.ncart), 0.1), dn(std::size_t(m.nuc.ncart * m.nuc.ncart), 0.1);
    std::ostringstream o;
    const build_result r = run(m, de, dn, 1, 1, nullptr, nullptr, nullptr, &o);
    EXPECT_EQ(r.cnt.npair_incl, 21);
    const std::string s = o.str();
    EXPECT_TRUE(has(s, "number of threads:  1\nnumber of integral batches per thread:\n    0")) << s;
    EXPECT_TRUE(has(s, " number of shell pairs ii,jj included :           21\n")) << s;
    EXPECT_TRUE(has(s, " number of batches from twoint        :            0\n")) << s;
    EXPECT_TRUE(has(
        s,
        " unnecessary integral batches on file :            0\n\n cpu-time for fock matrix construction :"))
        << s;
    // every nuclear pair of every treated electronic pair is a batch included, also where a loose threshold
    // leaves nothing of it: 21 electronic pairs times the 10 nuclear ones
    for (const double thr : {1e-16, 1e-3}) {
        std::ostringstream p;
        const build_result t = run(m, de, dn, 1, 1, nullptr, nullptr, nullptr, &p, thr);
        EXPECT_EQ(t.cnt.nbatch, 210) << thr;
        EXPECT_TRUE(has(p.str(), " number of integral batches included  :          210\n")) << p.str();
    }
}

// The coupling in the group: a molecule's electrons in its def2-SVP basis and "nuclei" in a small basis of
// their own on every atom (s and p on H, s, p and d on the heavy atom), so that the two bases number their
// shells apart. Water in C2v (the oxygen's shells and the pairs of the two hydrogens fixed by all four
// operations, an oxygen-hydrogen pair by two, a hydrogen shell by two; and with nuclei on the oxygen
// alone) and NH3 in C3v (stabilisers of six, two and one, the weights not powers of 2, and the e
// partners): the skeleton of the symmetry-unique
// quartets carried into the SAO blocks of each kind is the SAO matrix of the build of every quartet, on
// one thread and on four, with one and two matrices per kind. Weights that counted the operations of the
// group instead of the stabiliser of each quartet, or an orbit test on the nuclear pairs with the
// electrons' shell images, miss it.
const char* const nuclear_basis =
    "$basis\n*\nh nuc\n*\n   1  s\n  5.0  1.0\n   1  p\n  7.0  1.0\n*\n"
    "o nuc\n*\n   1  s\n  9.0  1.0\n   1  p\n  11.0  1.0\n   1  d\n  13.0  1.0\n*\n"
    "n nuc\n*\n   1  s\n  8.0  1.0\n   1  p\n  10.0  1.0\n   1  d\n  12.0  1.0\n*\n"
    "$end\n";

qx::calculation load_calc(const calc_test::scratch_calc& dir) {
    qx::load_options opt;
    opt.read_orbitals = opt.read_occupations = false;
    return qx::load_calculation(dir.path().string(), opt);
}

TEST(NeoShloop, GroupBuildInSaoBlocksEqualsTheBuildOfEveryQuartet) {
    const struct {
        const char* dir;
        const char* atoms; // the $atoms lines of the nuclear basis
        bool nuclei_move = true;
    } molecules[] = {{"ibo/h2o_svp_c2v", "o  1    basis=o nuc\nh  2,3    basis=h nuc\n"},
                     {"ibo/nh3_svp_c3v", "n  1    basis=n nuc\nh  2,3,4    basis=h nuc\n"},
                     // nuclei on the axis alone: every nuclear shell is its own image, and the nuclear
                     // basis has no record of its own
                     {"ibo/h2o_svp_c2v", "o  1    basis=o nuc\nh  2,3    basis=none\n", false}};
    for (const auto& mol : molecules) {
        SCOPED_TRACE(mol.dir);
        const std::filesystem::path from = std::filesystem::path(QX_TEST_DATA) / mol.dir;
        const calc_test::scratch_calc edir(from), ndir(from);
        std::string control = qx_test::read_file(from / "control");
        const auto a0 = control.find("$atoms\n") + 7, a1 = control.find("$basis");
        control.replace(a0, a1 - a0, mol.atoms);
        ndir.write("control", control);
        ndir.write("basis", nuclear_basis);
        const qx::calculation ce = load_calc(edir), cn = load_calc(ndir);
        const qx::scf::sao_blocks be = qx::scf::blocks_of(ce), bn = qx::scf::blocks_of(cn);
        qx::thrrec rec;
        qx::scf::fock_builder fe(ce, be, rec, 0, nullptr, nullptr), fn(cn, bn, rec, 0, nullptr, nullptr);
        ASSERT_NE(fe.symmetry(), nullptr);
        ASSERT_EQ(fn.symmetry() != nullptr, mol.nuclei_move);
        if (mol.nuclei_move) {
            ASSERT_EQ(fn.symmetry()->ntrans, fe.symmetry()->ntrans);
        }
        ASSERT_NE(ce.view.nshell(), cn.view.nshell());
        const i64 nop = fe.symmetry()->ntrans;
        h2 m;
        m.el = ce.view;
        m.nuc = cn.view;
        m.ipq_el = fe.ipq();
        m.ipq_nuc = fn.ipq();
        m.bound_el = fe.pair_bounds();
        m.bound_nuc = fn.pair_bounds();
        // dense, totally symmetric densities: the overlap of the electrons, the kinetic energy of the nuclei
        const vec de = fe.to_ao(qx::one_electron(ce, "overlap").data(), 1.0);
        const vec dn = fn.to_ao(qx::one_electron(cn, "kinetic").data(), 1.0);
        struct sao_result {
            vec e, n;
            i64 nbatch = 0;
        };
        const auto build = [&](bool group, i64 nset_el, i64 nset_nuc) {
            const group_records sym = group ? group_records{fe.symmetry(), fn.symmetry()} : group_records{};
            const build_result b =
                run(m, de, dn, nset_el, nset_nuc, nullptr, nullptr, nullptr, nullptr, 1e-16, sym);
            sao_result r;
            r.e.resize(std::size_t(be.ntri() * nset_el));
            r.n.resize(std::size_t(bn.ntri() * nset_nuc));
            fe.skeleton_to_sao(b.we, nset_el, group ? nop : 1, r.e.data());
            fn.skeleton_to_sao(b.wn, nset_nuc, group ? nop : 1, r.n.data());
            r.nbatch = b.cnt.nbatch;
            return r;
        };
        for (const auto& [threads, nset_el, nset_nuc] :
             {std::tuple<i64, i64, i64>{1, 1, 1}, {4, 1, 1}, {1, 2, 2}, {4, 2, 1}}) {
            SCOPED_TRACE(testing::Message() << threads << " threads, sets " << nset_el << " " << nset_nuc);
            qx::set_run_threads(threads);
            const sao_result all = build(false, nset_el, nset_nuc), unique = build(true, nset_el, nset_nuc);
            qx::set_run_threads(1);
            EXPECT_LT(unique.nbatch, all.nbatch);
            for (const auto& [mine, want] : {std::pair{&unique.e, &all.e}, {&unique.n, &all.n}})
                for (std::size_t w = 0; w < want->size(); ++w)
                    ASSERT_NEAR((*mine)[w], (*want)[w], 1e-11 * (1.0 + std::abs((*want)[w]))) << "word " << w;
        }
    }
}

} // namespace

// The Fock build over real molecules: against J and K contracted by brute force from the full Cartesian
// two-electron tensor (calculation/integrals), and against psi4's SCF energies on psi4's own converged
// orbitals (tests/data/calculation/NAME.psi4: psi4 1.3.2, scf_type pk, e_convergence 1e-12, settings in each
// file's first line, made by tools/psi4_reference.py).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../../bench/dodecane_fock.hpp"
#include "calculation/support.hpp"
#include "dftlib/functional_catalogue.hpp"
#include "fock_test_support.hpp"
#include "orvexlib/fock_build.hpp"
#include "orvexlib/integral_statistics.hpp"
#include "pdummylib/thread_team.hpp"
#include "support/runtime.hpp"
#include "thread_batches.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/quit.hpp"
#include "utilib/text.hpp"
#include "utilib/timex.hpp"
#include "utilmod/monom.hpp"

namespace {

using namespace fock_test;
using calc_test::data_dir;
namespace fs = std::filesystem;

// A calculation directory loaded from a scratch copy.
qx::calculation load(const std::string& name, bool example) {
    const calc_test::scratch_calc dir(example ? calc_test::examples_dir() / name : data_dir() / name);
    return qx::load_calculation(dir.path().string());
}

std::map<std::string, vec> read_values(const std::string& name) {
    return calc_test::read_values(data_dir() / (name + ".psi4"));
}

// The full Cartesian two-electron tensor of a calculation (index i fastest).
struct brute {
    i64 n;
    vec eri;
    double g(i64 i, i64 j, i64 k, i64 l) const { return eri[std::size_t(((l * n + k) * n + j) * n + i)]; }
};

// One or several builds over the same basis, with the screening data kept between them.
struct builder {
    const qx::calculation& c;
    std::vector<i64> ipq;
    vec qpair, dpmax;
    double qpmax = 0.0;
    qx::thrrec rec;
    qx::fock_counters cnt;
    vec corbuf;
    std::vector<vec> second; // the matrices of fock2 after a build with islhf or isplit
    explicit builder(const qx::calculation& calc) : c(calc), ipq(qx::shell_blocked_ipq(calc.view)) {
        qpair = qx::cartesian_pair_bounds(c.view, qpmax);
        dpmax.assign(qpair.size(), 0.0);
    }
    // The loop's arguments over this builder's tables for the packed densities d (ndens sets of ncomp
    // matrices) into f, on top of opt.
    qx::shloop_args args(const vec& d, vec& f, i64 ncomp, i64 ndens, double threshold,
                         qx::shloop_args opt = {}) {
        opt.basis = &c.view;
        opt.ipq = ipq.data();
        opt.ntri = ipq.back();
        opt.ncomp = ncomp;
        opt.ndens = ndens;
        opt.dens = d.data();
        opt.fock = f.data();
        opt.dpmax = dpmax.data();
        opt.qpair = qpair.data();
        opt.qpmax = qpmax;
        opt.thrlog = -std::log(threshold);
        opt.rec = &rec;
        return opt;
    }
    // dens: ndens sets of ncomp square matrices; returns the matrices the packed results stand for
    std::vector<vec> run(const std::vector<vec>& dens, i64 ncomp, double threshold, qx::shloop_args opt = {},
                         const qx::shloop_variant* variant = nullptr) {
        const i64 ntri = ipq.back();
        vec d, f(std::size_t(ntri) * dens.size());
        for (const auto& m : dens) {
            const auto p = qx::pack_blocked(m, ipq);
            d.insert(d.end(), p.begin(), p.end());
        }
        vec f2(opt.islhf || opt.isplit ? f.size() : 0, 7.0); // a new build must clear it
        qx::shloop_args a = args(d, f, ncomp, i64(dens.size()) / ncomp, threshold, opt);
        if (!f2.empty()) a.fock2 = f2.data();
        if (a.notes == nullptr) a.notes = &qx::fio::output_stream(); // the in-core notes as a run has them
        if (!corbuf.empty()) {
            a.corbuf = corbuf.data();
            a.lcorbuf = i64(corbuf.size());
        }
        if (variant != nullptr)
            qx::shloop_omp(a, *variant, cnt);
        else
            qx::shloop(a, cnt);
        second.clear();
        for (std::size_t m = 0; !f2.empty() && m < dens.size(); ++m)
            second.push_back(qx::unpack_fock(f2.data() + m * std::size_t(ntri), ipq));
        std::vector<vec> r;
        const double sign = opt.asym ? -1.0 : 1.0;
        for (std::size_t m = 0; m < dens.size(); ++m) {
            auto u = qx::unpack_fock(f.data() + m * std::size_t(ntri), ipq);
            if (sign < 0) {
                // W - W^T for an antisymmetric result
                const i64 n = c.ncart();
                vec w = u;
                auto packed = f.data() + m * std::size_t(ntri);
                std::fill(w.begin(), w.end(), 0.0);
                for (i64 p = 1; p <= n; ++p)
                    for (i64 q = 1; q <= ipq[std::size_t(p)] - ipq[std::size_t(p - 1)]; ++q) {
                        const double v = packed[ipq[std::size_t(p - 1)] + q - 1];
                        w[std::size_t((q - 1) * n + p - 1)] += v;
                        w[std::size_t((p - 1) * n + q - 1)] -= v;
                    }
                u = w;
            }
            r.push_back(u);
        }
        return r;
    }
};

// One integral file of the given number of records in a scratch directory, with its buffer; args() hands
// both to a build. The last file of a pass stays open on its unit, closed here.
struct integral_file {
    calc_test::scratch_calc dir;
    qx::intfil table;
    qx::intbuf buf;
    explicit integral_file(i64 records) {
        qx::type_intfil::allocate_intfil(table, 30);
        table.nunit = 1;
        table.unit[0] = 30;
        table.size[0] = records;
        table.fname[0] = qx::pad_to((dir.path() / "twoint").string(), qx::type_intfil::fname_width);
        qx::type_intbuf::allocate_intbuf(buf, qx::intbuf_words);
        buf.maxbuf = records;
    }
    ~integral_file() {
        if (qx::fio::inquire_unit(30).opened) qx::fio::close(30);
    }
    qx::shloop_args args() {
        qx::shloop_args a;
        a.intfil = &table;
        a.intbuf = &buf;
        return a;
    }
};

constexpr double unscreened = 1e-30;

struct brute_case {
    const char* name;
    i64 ncomp, ndens;
    bool twospin = false, asym = false, noj = false;
    double c2 = 4.0, b = 1.0;
};

class FockAgainstBruteForce : public testing::TestWithParam<brute_case> {
  protected:
    static void SetUpTestSuite() {
        calc_ = new qx::calculation(load("nh3", false)); // 6-31G*: Cartesian d shells
        ref_ = new brute{calc_->ncart(), qx::two_electron_cartesian(*calc_)};
    }
    static void TearDownTestSuite() {
        delete ref_;
        delete calc_;
    }
    static qx::calculation* calc_;
    static brute* ref_;
};
qx::calculation* FockAgainstBruteForce::calc_ = nullptr;
brute* FockAgainstBruteForce::ref_ = nullptr;

TEST_P(FockAgainstBruteForce, EveryMatrixOfEverySet) {
    const brute_case& t = GetParam();
    const i64 n = calc_->ncart();
    std::vector<vec> dens;
    for (i64 m = 0; m < t.ncomp * t.ndens; ++m)
        dens.push_back(random_matrix(n, unsigned(17 + m), t.asym ? -1.0 : 1.0));
    qx::shloop_args opt;
    opt.twospin = t.twospin;
    opt.asym = t.asym;
    opt.noj = t.noj;
    opt.c2 = t.c2;
    opt.b = t.b;
    builder bld(*calc_);
    const auto got = bld.run(dens, t.ncomp, unscreened, opt);
    const double cj = t.asym || t.noj ? 0.0 : 1.0;
    for (i64 d = 0; d < t.ndens; ++d) {
        std::vector<const vec*> set;
        for (i64 c = 0; c < t.ncomp; ++c)
            set.push_back(&dens[std::size_t(d * t.ncomp + c)]);
        const auto want = expected_set(ref_->eri, n, set, t.twospin, t.c2, t.b, cj);
        for (i64 c = 0; c < t.ncomp; ++c)
            EXPECT_LT(maxdiff(got[std::size_t(d * t.ncomp + c)], want[std::size_t(c)]), 1e-11)
                << "set " << d + 1 << " matrix " << c + 1;
    }
}

INSTANTIATE_TEST_SUITE_P(Nh3, FockAgainstBruteForce,
                         testing::Values(brute_case{"one_set", 1, 1}, brute_case{"three_sets", 1, 3},
                                         brute_case{"four_sets", 1, 4}, brute_case{"five_sets", 1, 5},
                                         brute_case{"noj", 1, 1, false, false, true},
                                         brute_case{"antisymmetric", 1, 2, false, true},
                                         brute_case{"two_matrices", 2, 1, false, false, false, 2.0, 0.5},
                                         brute_case{"two_matrices_twospin", 2, 3, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// psi4's energy from its converged orbitals: E = E_nuc + 1/2 sum_s tr(D_s (2H + G_s)), G from the build.
struct energy_case {
    const char* name;
    bool example, uhf;
};
class FockPsi4Energy : public testing::TestWithParam<energy_case> {};

TEST_P(FockPsi4Energy, ConvergedOrbitalsGivePsi4sEnergy) {
    const energy_case& e = GetParam();
    const qx::calculation c = load(e.name, e.example);
    const auto ref = read_values(e.name);
    const auto H = qx::one_electron(c, "core", qx::integral_basis::cartesian);
    const auto Da = qx::density_in_ao(c, c.alpha, c.occ.alpha, true);
    const auto Db = e.uhf ? qx::density_in_ao(c, c.beta, c.occ.beta, true) : Da;
    builder bld(c);
    double energy = c.nuclear_repulsion;
    const auto trace = [](const vec& a, const vec& b) {
        double s = 0.0;
        for (std::size_t k = 0; k < a.size(); ++k)
            s += a[k] * b[k];
        return s;
    };
    if (!e.uhf) {
        const auto G = bld.run({Da}, 1, 1e-12)[0];
        energy += trace(Da, lin(2.0, H, 1.0, G));
    } else {
        qx::shloop_args opt;
        opt.twospin = true;
        const auto F = bld.run({lin(0.5, Da, 0.5, Db), lin(0.5, Da, -0.5, Db)}, 2, 1e-12, opt);
        energy += 0.5 * (trace(Da, lin(2.0, H, 1.0, F[0])) + trace(Db, lin(2.0, H, 1.0, F[1])));
    }
    EXPECT_NEAR(energy, ref.at("energy")[0], 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Psi4Orbitals, FockPsi4Energy,
                         testing::Values(energy_case{"h2o", true, false}, energy_case{"nh3", false, false},
                                         energy_case{"ch2", false, true}, energy_case{"ch3", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The pair bounds hold for every plain Cartesian integral, d functions included.
TEST_F(FockAgainstBruteForce, PairBoundsCoverEveryCartesianIntegral) {
    const qx::basis_view& v = calc_->view;
    double qpmax = 0.0;
    const auto q = qx::cartesian_pair_bounds(v, qpmax);
    const i64 ns = v.nshell(), n = calc_->ncart();
    std::vector<i64> shell_of(static_cast<std::size_t>(n));
    for (i64 s = 1; s <= ns; ++s)
        for (i64 f = 0; f < v[s].cartesian_size(); ++f)
            shell_of[std::size_t(v.shell2cart[std::size_t(s - 1)] - 1 + f)] = s;
    const auto pq = [&](i64 a, i64 b) {
        const i64 x = std::max(a, b), y = std::min(a, b);
        return q[std::size_t(x * (x - 1) / 2 + y - 1)];
    };
    double worst = -1e30;
    for (i64 i = 0; i < n; ++i)
        for (i64 j = 0; j < n; ++j)
            for (i64 k = 0; k < n; ++k)
                for (i64 l = 0; l < n; ++l) {
                    const double g = std::abs(ref_->g(i, j, k, l));
                    if (g == 0.0) continue;
                    const double bound = pq(shell_of[std::size_t(i)], shell_of[std::size_t(j)]) +
                                         pq(shell_of[std::size_t(k)], shell_of[std::size_t(l)]);
                    worst = std::max(worst, std::log(g) - bound);
                }
    EXPECT_LE(worst, 1e-12);
    EXPECT_GE(qpmax, *std::max_element(q.begin(), q.end()));
}

// Screening at 1e-12 against the unscreened build, on psi4's converged density of a basis with Cartesian d
// shells.
TEST_F(FockAgainstBruteForce, ScreenedBuildStaysWithinTheThreshold) {
    const auto D = qx::density_in_ao(*calc_, calc_->alpha, calc_->occ.alpha, true);
    builder full(*calc_), screened(*calc_);
    const auto a = full.run({D}, 1, unscreened)[0];
    const auto b = screened.run({D}, 1, 1e-12)[0];
    EXPECT_LT(maxdiff(a, b), 1e-9);
}

// T^T a T for a over the Cartesian functions and T = cartesian_to_ao (ncart x nbf).
vec to_basis_functions(const qx::calculation& c, const vec& a) {
    const auto T = qx::cartesian_to_ao(c);
    const i64 nc = c.ncart(), nb = c.nbf();
    vec r(static_cast<std::size_t>(nb * nb), 0.0);
    for (i64 u = 0; u < nb; ++u)
        for (i64 v = 0; v < nb; ++v) {
            double sum = 0.0;
            for (i64 p = 0; p < nc; ++p)
                for (i64 q = 0; q < nc; ++q)
                    sum +=
                        T[std::size_t(u * nc + p)] * a[std::size_t(q * nc + p)] * T[std::size_t(v * nc + q)];
            r[std::size_t(v * nb + u)] = sum;
        }
    return r;
}

// psi4's J, K and G matrices of its converged densities (tests/data/fock/NAME_jk.txt, made by
// tests/data/fock/psi4_jk.py with psi4 1.3.2 from MintsHelper.ao_eri), compared through their spectra
// over the overlap, which do not depend on how either program orders, signs or normalises its functions:
// water def2-SVP over spherical functions (the build's Cartesian result taken to them), triplet methylene
// 6-31G* over Cartesian functions, unrestricted.
TEST(FockPsi4Matrices, SpectraOfJKAndGOnPsi4Densities) {
    for (const auto& [name, example, uhf] :
         {std::tuple{"h2o", true, false}, std::tuple{"ch2", false, true}}) {
        const qx::calculation c = load(name, example);
        const auto ref =
            calc_test::read_values(fs::path(QX_TEST_DATA) / "fock" / (std::string(name) + "_jk.txt"));
        const auto Da = qx::density_in_ao(c, c.alpha, c.occ.alpha, true);
        const auto Db = uhf ? qx::density_in_ao(c, c.beta, c.occ.beta, true) : Da;
        builder bld(c);
        qx::shloop_args opt;
        opt.twospin = true;
        const auto G = bld.run({lin(0.5, Da, 0.5, Db), lin(0.5, Da, -0.5, Db)}, 2, 1e-12, opt);
        // 2J - K with both parts, -K alone without the Coulomb part
        qx::shloop_args konly;
        konly.noj = true;
        const auto full = bld.run({Da}, 1, 1e-12)[0], noj = bld.run({Da}, 1, 1e-12, konly)[0];
        const auto J = lin(0.5, full, -0.5, noj), K = lin(-1.0, noj, 0.0, noj);
        const auto S = qx::one_electron(c, "overlap", qx::integral_basis::ao);
        const i64 n = c.nbf();
        const std::map<std::string, const vec*> mine{
            {"galpha", &G[0]}, {"gbeta", &G[1]}, {"jalpha", &J}, {"kalpha", &K}};
        for (const auto& [key, m] : mine) {
            const vec got = calc_test::generalised_eigenvalues(to_basis_functions(c, *m), S, n);
            const vec& want = ref.at(key);
            ASSERT_EQ(got.size(), want.size()) << name << " " << key;
            EXPECT_LT(maxdiff(got, want), 1e-9) << name << " " << key;
        }
    }
}

// The Fock-build benchmark's check on a slice of its molecule: the first three carbons of n-dodecane and
// their seven hydrogens, def2-SVP over Cartesian functions (d included), the benchmark's dense density;
// the 1e-12-screened build against psi4's unscreened PK (tests/data/fock/dodecane_c3h7_g.txt, psi4
// 1.3.2, function order and normalisation mapped to ours; made by bench/psi4_jk_dodecane.py).
TEST(FockPsi4Matrices, DodecaneSliceEqualsPsi4sPK) {
    const auto mol = dodecane_fock::load(std::string(QX_SOURCE_DIR) + "/bench/dodecane.xyz",
                                         {1, 2, 3, 13, 14, 15, 16, 17, 18, 19});
    ASSERT_TRUE(mol.ok) << "def2-svp.gbs (psi4-data) or bench/dodecane.xyz missing";
    ASSERT_EQ(mol.view.ncart, 80);
    const auto want =
        dodecane_fock::read_reference((fs::path(QX_TEST_DATA) / "fock" / "dodecane_c3h7_g.txt").string(), 80);
    ASSERT_FALSE(want.empty());
    dodecane_fock::build b(mol.view);
    b.run(1e-12);
    EXPECT_LT(maxdiff(b.g(), want), 1e-9);
}

// The variants of the SCF's entry: several threads (the bra shells one by one, or the threaded loop) and
// the per-task mode give the single call's result; the threaded loop's refusals come first and in their
// order.
TEST(FockVariants, ShellByShellAndPerTaskEqualTheSingleCall) {
    const qx::calculation c = load("h2o", true);
    const auto Da = qx::density_in_ao(c, c.alpha, c.occ.alpha, true);
    builder one(c), threads(c), tasks(c);
    const auto want = one.run({Da}, 1, 1e-12)[0];
    qx::shloop_variant four;
    four.nthreads = 4;
    // integral files at hand: the calls of one build must not each open them, the modes run direct
    integral_file twoint(640);
    const qx::shloop_args files = twoint.args();
    EXPECT_LT(maxdiff(threads.run({Da}, 1, 1e-12, files, &four)[0], want), 1e-12);
    EXPECT_LT(maxdiff(threads.run({Da}, 1, 1e-12, files, &four)[0], want), 1e-12);
    EXPECT_EQ(threads.cnt.nbatch, one.cnt.nbatch);
    EXPECT_EQ(threads.rec.direct, 1);
    EXPECT_FALSE(fs::exists(twoint.dir.path() / "twoint"));
    // the threaded loop asked for on several threads turns direct as well, files at hand or not
    builder threaded(c);
    qx::shloop_variant usenew = four;
    usenew.usenew = true;
    for (int build = 0; build < 2; ++build)
        EXPECT_LT(maxdiff(threaded.run({Da}, 1, 1e-12, files, &usenew)[0], want), 1e-12) << build;
    EXPECT_EQ(threaded.rec.direct, 1);
    EXPECT_EQ(threaded.cnt.nbread, 0);
    EXPECT_FALSE(fs::exists(twoint.dir.path() / "twoint"));
    qx::shloop_variant per_task;
    per_task.parallel_run = true;
    std::vector<double> times(std::size_t(c.view.nshell()), -1.0);
    per_task.tasktime = &times;
    for (i64 s = c.view.nshell(); s >= 1; --s)
        per_task.tasks.push_back(s);
    EXPECT_LT(maxdiff(tasks.run({Da}, 1, 1e-12, files, &per_task)[0], want), 1e-12);
    EXPECT_LT(maxdiff(tasks.run({Da}, 1, 1e-12, files, &per_task)[0], want), 1e-12);
    EXPECT_EQ(tasks.rec.direct, 1);
    for (double t : times)
        EXPECT_GE(t, 0.0);
}

// The threaded loop of a process in a run split over processes treats only the bra shells of its task
// list: two task lists that share the shells out add up to the single call, every listed shell gets its
// time and no other; an empty list adds nothing, and its protocol still reports the threads.
TEST(FockVariants, ThreadedLoopTreatsOnlyTheShellsOfItsTasks) {
    const qx::calculation c = load("h2o", true);
    const auto Da = qx::density_in_ao(c, c.alpha, c.occ.alpha, true);
    builder one(c);
    const auto want = one.run({Da}, 1, 1e-12)[0];
    const i64 ns = c.view.nshell();
    ASSERT_GE(ns, 3);
    for (const i64 threads : {i64(1), i64(3)}) {
        SCOPED_TRACE(threads);
        std::vector<double> times(std::size_t(ns), -1.0);
        qx::shloop_variant odd, even;
        odd.usenew = even.usenew = true;
        odd.parallel_run = even.parallel_run = true;
        odd.nthreads = even.nthreads = threads;
        odd.tasktime = even.tasktime = &times;
        for (i64 s = ns; s >= 1; --s)
            (s % 2 == 1 ? odd : even).tasks.push_back(s);
        even.tasks.pop_back(); // shell 2 waits for a third list
        builder first(c), second(c), rest(c);
        const auto f1 = first.run({Da}, 1, 1e-12, {}, &odd)[0];
        const auto f2 = second.run({Da}, 1, 1e-12, {}, &even)[0];
        EXPECT_EQ(times[1], -1.0);
        qx::shloop_variant two = odd;
        two.tasks = {2};
        const auto f3 = rest.run({Da}, 1, 1e-12, {}, &two)[0];
        vec sum(want.size());
        for (std::size_t k = 0; k < sum.size(); ++k)
            sum[k] = f1[k] + f2[k] + f3[k];
        EXPECT_LT(maxdiff(sum, want), 1e-12);
        EXPECT_GT(maxdiff(f1, want), 1e-3); // one list alone is not the whole matrix
        for (i64 s = 1; s <= ns; ++s)
            EXPECT_GE(times[std::size_t(s - 1)], 0.0) << s;
        std::fill(times.begin(), times.end(), -1.0);
        builder none(c);
        qx::shloop_variant empty = odd;
        empty.tasks.clear();
        std::ostringstream protocol;
        qx::shloop_args opt;
        opt.out = &protocol;
        const auto f0 = none.run({Da}, 1, 1e-12, opt, &empty)[0];
        for (double v : f0)
            EXPECT_EQ(v, 0.0);
        for (double t : times)
            EXPECT_EQ(t, -1.0);
        EXPECT_EQ(none.cnt.npairs, 0);
        EXPECT_NE(protocol.str().find("number of integral batches per thread:"), std::string::npos);
    }
}

TEST(FockVariants, RefusalsOfTheThreadedLoop) {
    const qx::calculation c = load("h2o", true);
    const auto Da = qx::density_in_ao(c, c.alpha, c.occ.alpha, true);
    struct rcase {
        bool usenew, ltask, sore, islhf;
        i64 nthreads, lcorbuf;
        const char* message;
    } cases[] = {
        {true, true, true, true, 1, 0, "shloop_new not compatible with old orvex parallelization"},
        {true, false, true, true, 1, 0, "shloop_new not compatible with sore or onlyk"},
        {true, false, false, true, 1, 0, "shloop_new not compatible with islhf or isplit"},
        {false, false, false, false, 4, 100, "Error in shloop: Incore not (yet) compatible with OMP"},
    };
    for (const auto& r : cases) {
        builder b(c);
        if (r.lcorbuf > 0) b.corbuf.assign(std::size_t(r.lcorbuf), 0.0);
        qx::shloop_variant v;
        v.usenew = r.usenew;
        v.ltask = r.ltask;
        v.nthreads = r.nthreads;
        qx::shloop_args opt;
        opt.sore = r.sore;
        opt.islhf = r.islhf;
        std::string message;
        qx_test::stdout_of_stop([&] { b.run({Da}, 1, 1e-12, opt, &v); }, &message);
        EXPECT_NE(message.find(r.message), std::string::npos) << message;
    }
}

// The build protocol of a first and a later build, and the stops of the pieces that are not there.
TEST(FockVariants, ProtocolLinesAndStops) {
    const qx::calculation c = load("h2o", true);
    const auto Da = qx::density_in_ao(c, c.alpha, c.occ.alpha, true);
    builder b(c);
    std::ostringstream first, later;
    qx::shloop_args opt;
    opt.out = &first;
    b.run({Da}, 1, 1e-12, opt);
    opt.out = &later;
    b.run({Da}, 1, 1e-12, opt);
    const std::string batches = std::to_string(b.cnt.nbatch), pairs = std::to_string(b.cnt.npairs);
    const auto field = [](const std::string& v) { return std::string(13 - v.size(), ' ') + v; };
    const std::string texts[] = {first.str(), later.str()};
    for (const std::string* out : {&texts[0], &texts[1]}) {
        EXPECT_NE(out->find("number of threads:  1\nnumber of integral batches per thread:\n    0" +
                            std::string(15 - batches.size(), ' ') + batches + "\n"),
                  std::string::npos)
            << *out;
        EXPECT_NE(out->find(" number of shell pairs ii,jj included :" + field(pairs) + "\n"),
                  std::string::npos);
        EXPECT_NE(out->find(" number of integral batches included  :" + field(batches) + "\n"),
                  std::string::npos);
        EXPECT_NE(out->find(" unnecessary integral batches on file :            0\n\n"), std::string::npos);
        EXPECT_NE(out->find(" cpu-time for fock matrix construction :"), std::string::npos);
    }
    EXPECT_EQ(first.str().find(" cpu-time elapsed since end of"), std::string::npos);
    // the first build of the run times its integral evaluation on the wall clock, and leaves an empty line
    const std::string wall = " wall clock time elapsed for SCF integral evaluation :";
    const auto at = first.str().find(wall);
    ASSERT_NE(at, std::string::npos) << first.str();
    EXPECT_EQ(first.str().substr(at + wall.size() + 13, 4), " s\n\n") << first.str();
    EXPECT_EQ(later.str().find(wall), std::string::npos);
    EXPECT_EQ(later.str().find(" cpu-time elapsed since end of\n last fock matrix construction         :"),
              0u)
        << later.str();

    std::string message;
    qx_test::stdout_of_stop(
        [&] {
            qx::shloop_args a;
            qx::fock_counters n;
            qx::shlupf(a, n);
        },
        &message);
    EXPECT_NE(message.find("DUMMY  pa_sndr"), std::string::npos);
}

// The build with the exchange factor a handed in is 2 J - a K: a hybrid functional's exact-exchange share
// (0.2 for b3-lyp, as the XC step hands it in), a pure functional's 0 (2 J); both from the Hartree-Fock
// build (2 J - K) and its exchange part.
TEST(FockVariants, ExactExchangeShareOfTheFunctional) {
    const qx::calculation c = load("h2o", true);
    const auto Da = qx::density_in_ao(c, c.alpha, c.occ.alpha, true);
    builder b(c);
    qx::shloop_args konly;
    konly.noj = true;
    const auto full = b.run({Da}, 1, 1e-12)[0], noj = b.run({Da}, 1, 1e-12, konly)[0];
    qx::dftpar d;
    d.nfun = 9; // b3-lyp
    qx::shloop_args hybrid;
    hybrid.exchange_factor = qx::exchfac(d, d.nfun, d.hfscal);
    EXPECT_DOUBLE_EQ(hybrid.exchange_factor, 0.2);
    EXPECT_LT(maxdiff(b.run({Da}, 1, 1e-12, hybrid)[0], lin(1.0, full, -0.8, noj)), 1e-10);
    qx::shloop_args pure;
    pure.exchange_factor = 0.0;
    EXPECT_LT(maxdiff(b.run({Da}, 1, 1e-12, pure)[0], lin(1.0, full, -1.0, noj)), 1e-10);
}

// Where the exchange goes: into fock (2 J - K) unless it is the local-Hartree-Fock part (islhf: fock keeps
// 2 J), and into fock2 as well with isplit; islhf alone computes it for nothing. fock2 is cleared by the
// new build whenever one of the two is set.
TEST(FockVariants, ExchangeKeptOutOfFockOrSplitIntoFock2) {
    const qx::calculation c = load("h2o", true);
    const auto Da = qx::density_in_ao(c, c.alpha, c.occ.alpha, true);
    builder b(c);
    qx::shloop_args konly;
    konly.noj = true;
    const vec full = b.run({Da}, 1, 1e-12)[0], minus_k = b.run({Da}, 1, 1e-12, konly)[0];
    const vec two_j = lin(1.0, full, -1.0, minus_k), zero(full.size(), 0.0);
    struct tcase {
        const char* name;
        bool islhf, isplit;
        const vec &fock, &fock2;
    } cases[] = {{"split", false, true, full, minus_k},
                 {"local Hartree-Fock part split off", true, true, two_j, minus_k},
                 {"local Hartree-Fock part alone", true, false, two_j, zero}};
    for (const auto& t : cases) {
        qx::shloop_args o;
        o.islhf = t.islhf;
        o.isplit = t.isplit;
        const vec f = b.run({Da}, 1, 1e-12, o)[0];
        ASSERT_EQ(b.second.size(), 1u) << t.name;
        EXPECT_LT(maxdiff(f, t.fock), 1e-10) << t.name;
        EXPECT_LT(maxdiff(b.second[0], t.fock2), 1e-10) << t.name;
    }
}

// A bra-shell range that holds no shell (highest below lowest) treats no pair: the matrices come back
// cleared, every count is 0, and the protocol is written all the same.
TEST(FockVariants, EmptyBraRangeClearsAndStillWritesTheProtocol) {
    const qx::calculation c = load("h2o", true);
    const auto Da = qx::density_in_ao(c, c.alpha, c.occ.alpha, true);
    builder b(c);
    std::ostringstream out;
    qx::shloop_args o;
    o.ishlo = 3;
    o.ishhi = 2;
    o.isplit = true; // the second set is cleared too (it starts filled)
    o.out = &out;
    const vec f = b.run({Da}, 1, 1e-12, o)[0];
    EXPECT_EQ(maxdiff(f, vec(f.size(), 0.0)), 0.0);
    ASSERT_EQ(b.second.size(), 1u);
    EXPECT_EQ(maxdiff(b.second[0], vec(f.size(), 0.0)), 0.0);
    EXPECT_EQ(b.cnt.npairs, 0);
    EXPECT_EQ(b.cnt.nbatch, 0);
    const std::string text = out.str();
    EXPECT_NE(
        text.find("number of threads:  1\nnumber of integral batches per thread:\n    0              0\n"),
        std::string::npos)
        << text;
    EXPECT_NE(text.find(" number of shell pairs ii,jj included :            0\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" cpu-time for fock matrix construction :"), std::string::npos) << text;
}

// Sets the rows and columns of the functions on atom to zero.
void vanish_on_atom(const qx::calculation& c, vec& d, i64 atom) {
    const i64 n = c.ncart();
    for (i64 s = 1; s <= c.view.nshell(); ++s) {
        if (c.view.shell2atom[std::size_t(s - 1)] != atom) continue;
        for (i64 f = 0; f < c.view[s].cartesian_size(); ++f) {
            const i64 p = c.view.shell2cart[std::size_t(s - 1)] - 1 + f;
            for (i64 r = 0; r < n; ++r)
                d[std::size_t(p * n + r)] = d[std::size_t(r * n + p)] = 0.0;
        }
    }
}

// Direct and in-core builds over three densities: the first density vanishes on the last atom, so that
// its quartets count for nothing in the first build but do in the later ones.
TEST(FockModes, InCoreEqualsDirectOverThreeBuildsAlsoWhenTheStoreRunsFull) {
    const qx::calculation c = load("h2o", true);
    const i64 n = c.ncart();
    std::vector<vec> dens{random_matrix(n, 5), random_matrix(n, 6), random_matrix(n, 7)};
    vanish_on_atom(c, dens[0], c.view.natoms);
    const double thr = 1e-14;
    builder sizing(c);
    sizing.corbuf.assign(std::size_t(1) << 24, 0.0);
    std::string out = qx_test::stdout_of([&] { sizing.run({dens[0]}, 1, thr); });
    const i64 needed = sizing.cnt.nincore;
    ASSERT_GT(needed, 0);
    EXPECT_EQ(out, " " + std::string(27, ' ') + "--*-- 2e integrals kept in-core --*--\n");
    for (const i64 words : {i64(1) << 24, needed / 2}) {
        builder direct(c), incore(c);
        incore.corbuf.assign(std::size_t(words), 0.0);
        for (std::size_t b = 0; b < dens.size(); ++b) {
            const auto want = direct.run({dens[b]}, 1, thr)[0];
            std::vector<vec> got;
            out = qx_test::stdout_of([&] { got = incore.run({dens[b]}, 1, thr); });
            EXPECT_LT(maxdiff(got[0], want), 1e-11) << "build " << b + 1 << " store " << words;
            const bool full = words < needed;
            const std::string line =
                " " + std::string(19, ' ') + "--*-- in-core full: reverting to normal --*--\n";
            EXPECT_EQ(out.find(line) != std::string::npos, full) << out;
        }
    }
}

std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto p = text.find(what); p != std::string::npos; p = text.find(what, p + what.size()))
        ++n;
    return n;
}

// Direct and semi-direct builds over three densities (the first vanishing on the last atom): with room for
// every stored batch; with room for exactly the records of the stream, so that the second build meets the
// last buffer and computes the rest; and with files that run full in the first build (every later build
// direct).
TEST(FockModes, SemiDirectEqualsDirectOverThreeBuildsAlsoAfterTheFallBacks) {
    const qx::calculation c = load("h2o", true);
    const i64 n = c.ncart();
    std::vector<vec> dens{random_matrix(n, 5), random_matrix(n, 6), random_matrix(n, 7)};
    vanish_on_atom(c, dens[0], c.view.natoms);
    vanish_on_atom(c, dens[1], 1); // stored batches there are passed over
    const double thr = 1e-14;
    i64 written = 0;
    for (const int variant : {0, 1, 2}) {
        const i64 maxbuf = variant == 0 ? 50 * 64 : variant == 1 ? written : 3;
        integral_file twoint(maxbuf);
        const qx::shloop_args opt = twoint.args();
        builder direct(c), semi(c);
        for (std::size_t b = 0; b < dens.size(); ++b) {
            const auto want = direct.run({dens[b]}, 1, thr)[0];
            std::vector<vec> got;
            const std::string out = qx_test::stdout_of([&] { got = semi.run({dens[b]}, 1, thr, opt); });
            EXPECT_LT(maxdiff(got[0], want), 1e-12) << "build " << b + 1 << " maxbuf " << maxbuf;
            if (b == 0) {
                // the files that run full say so once, and the build writes nothing after that
                EXPECT_EQ(occurrences(out, " <put> : FILE SPACE EXHAUSTED"), variant == 2 ? 1 : 0) << out;
                if (variant == 0) written = twoint.table.nwritten;
            }
            if (b == 1) {
                // the last buffer ends the reading: no later quartet of the build asks the files again
                EXPECT_EQ(occurrences(out, "> : LAST BUFFER REACHED"), variant == 1 ? 1 : 0) << out;
                EXPECT_EQ(out.find("insufficient number of stored"), std::string::npos) << out;
                EXPECT_EQ(semi.cnt.nbread > 0, variant != 2);
                EXPECT_EQ(semi.cnt.nbextra > 0, variant != 2);
            }
            if (b == 2) {
                EXPECT_EQ(semi.cnt.nbread > 0, variant == 0);
            }
        }
    }
    EXPECT_GT(written, 3);
}

// The action of the operations of a group of diagonal operations (D2h and its subgroups) on the Cartesian
// functions: R_g (column-major) maps function p onto +-1 times its image on the image shell.
std::vector<vec> cartesian_operations(const qx::calculation& c) {
    const i64 n = c.ncart(), nt = c.symshell.ntrans;
    std::vector<i64> ix(400), iy(400), iz(400);
    i64 nft = 0;
    qx::monom(c.view.max_l + 1, nft, ix.data(), iy.data(), iz.data(), nullptr, 400, 0, 0);
    std::vector<vec> r;
    for (i64 g = 1; g <= nt; ++g) {
        const double sx = std::round(c.group.op(g, 1)), sy = std::round(c.group.op(g, 5)),
                     sz = std::round(c.group.op(g, 9));
        for (const i64 e : {2, 3, 4, 6, 7, 8})
            EXPECT_LT(std::abs(c.group.op(g, e)), 1e-12) << "operation " << g << " is not diagonal";
        vec m(std::size_t(n * n), 0.0);
        for (i64 s = 1; s <= c.view.nshell(); ++s) {
            const i64 t = c.symshell.img(g, s), l = c.view[s].l;
            const i64 first = l * (l + 1) * (l + 2) / 6; // monomials of lower degree
            for (i64 f = 0; f < c.view[s].cartesian_size(); ++f) {
                const std::size_t q = std::size_t(first + f);
                const double sign =
                    std::pow(sx, double(ix[q])) * std::pow(sy, double(iy[q])) * std::pow(sz, double(iz[q]));
                const i64 p = c.view.shell2cart[std::size_t(s - 1)] - 1 + f;
                const i64 pt = c.view.shell2cart[std::size_t(t - 1)] - 1 + f;
                m[std::size_t(p * n + pt)] = sign;
            }
        }
        r.push_back(m);
    }
    return r;
}

// sum_g R_g A R_g^T
vec sum_over_operations(const std::vector<vec>& r, const vec& a, i64 n) {
    vec s(a.size(), 0.0), t(a.size());
    for (const auto& m : r) {
        std::fill(t.begin(), t.end(), 0.0);
        for (i64 p = 0; p < n; ++p)
            for (i64 q = 0; q < n; ++q)
                for (i64 k = 0; k < n; ++k)
                    t[std::size_t(q * n + p)] += m[std::size_t(k * n + p)] * a[std::size_t(q * n + k)];
        for (i64 p = 0; p < n; ++p)
            for (i64 q = 0; q < n; ++q)
                for (i64 k = 0; k < n; ++k)
                    s[std::size_t(q * n + p)] += t[std::size_t(k * n + p)] * m[std::size_t(k * n + q)];
    }
    return s;
}

// The symmetry-unique quartets of water in C2v and benzene in D2h (tests/data/fock/c6h6, STO-3G), summed
// over the operations, give the matrices of the build without symmetry, for one and two matrices per set.
TEST(FockSymmetry, UniqueQuartetsSummedOverTheOperationsGiveTheC1Build) {
    qx::load_options no_orbitals;
    no_orbitals.read_orbitals = no_orbitals.read_occupations = false;
    const calc_test::scratch_calc benzene_dir(fs::path(QX_TEST_DATA) / "fock" / "c6h6");
    const qx::calculation water = load("h2o", true);
    const qx::calculation benzene = qx::load_calculation(benzene_dir.path().string(), no_orbitals);
    for (const qx::calculation* c : {&water, &benzene}) {
        const i64 n = c->ncart(), nt = c->symshell.ntrans;
        ASSERT_EQ(nt, c == &water ? 4 : 8);
        const auto r = cartesian_operations(*c);
        const auto symmetric = [&](unsigned seed) {
            vec d = sum_over_operations(r, random_matrix(n, seed), n);
            for (auto& x : d)
                x /= double(nt);
            return d;
        };
        const vec d1 = symmetric(21), d2 = symmetric(22);
        qx::shloop_args withsym;
        withsym.sym = &c->symshell;
        for (const i64 ncomp : {1, 2}) {
            std::vector<vec> dens{d1};
            if (ncomp == 2) dens.push_back(d2);
            builder plain(*c), reduced(*c);
            const auto want = plain.run(dens, ncomp, 1e-13);
            const auto got = reduced.run(dens, ncomp, 1e-13, withsym);
            EXPECT_LT(reduced.cnt.nbatch, plain.cnt.nbatch);
            for (std::size_t m = 0; m < want.size(); ++m)
                EXPECT_LT(maxdiff(sum_over_operations(r, got[m], n), want[m]), 1e-10)
                    << "order " << nt << " ncomp " << ncomp << " matrix " << m;
            // the same on the run's four threads, direct and from an in-core store that runs full in the
            // first build (the threads follow the store's layout through the symmetry-unique triples)
            const qx::shloop_variant run_count;
            builder one(*c), four(*c);
            one.corbuf.assign(std::size_t(20000), 0.0);
            four.corbuf = one.corbuf;
            for (int b = 0; b < 2; ++b) {
                std::vector<vec> g1, g4;
                const std::string said1 =
                    qx_test::stdout_of([&] { g1 = one.run(dens, ncomp, 1e-13, withsym, &run_count); });
                qx::set_run_threads(4);
                const std::string said4 =
                    qx_test::stdout_of([&] { g4 = four.run(dens, ncomp, 1e-13, withsym, &run_count); });
                qx::set_run_threads(1);
                EXPECT_NE(said1.find("in-core full"), std::string::npos);
                EXPECT_EQ(said4, said1);
                EXPECT_EQ(four.cnt.nbatch, one.cnt.nbatch);
                EXPECT_EQ(four.cnt.nincore, one.cnt.nincore);
                for (std::size_t m = 0; m < g1.size(); ++m)
                    EXPECT_LT(maxdiff(g4[m], g1[m]), 1e-12) << "order " << nt << " build " << b + 1;
            }
        }
    }
}

// Three and more matrices per set, on the full matrices: fock2 (4J - K on the first matrix, wj J - wk K on
// the other two) and focker (4J - K on the closed block, the open blocks coupled), against sums of
// one-matrix builds (2J - K each, and -K alone with noj).
TEST(FockOpenShellKernels, Fock2AndFockerAgainstOneMatrixBuilds) {
    const qx::calculation c = load("h2o", true);
    const i64 n = c.ncart();
    const std::vector<vec> d{random_matrix(n, 31), random_matrix(n, 32), random_matrix(n, 33)};
    const double thr = 1e-13;
    std::vector<vec> w, k; // 2J - K and -K of each density
    for (const auto& m : d) {
        builder one(c), exch(c);
        qx::shloop_args noj;
        noj.noj = true;
        w.push_back(one.run({m}, 1, thr)[0]);
        k.push_back(exch.run({m}, 1, thr, noj)[0]);
    }
    // a J - b K of density m
    const auto jk = [&](std::size_t m, double aj, double bk) {
        return lin(aj / 2.0, lin(1.0, w[m], -1.0, k[m]), bk, k[m]);
    };
    {
        builder b(c);
        qx::shloop_args o;
        o.ipar1 = true;
        o.c2 = 3.0; // wj
        o.b = 0.5;  // wk
        const auto got = b.run(d, 3, thr, o);
        EXPECT_LT(maxdiff(got[0], w[0]), 1e-11);
        EXPECT_LT(maxdiff(got[1], jk(1, 3.0 / 2.0, 0.5)), 1e-11);
        EXPECT_LT(maxdiff(got[2], jk(2, 3.0 / 2.0, 0.5)), 1e-11);
    }
    {
        builder b(c);
        const vec acoup{1.0, -2.0, 0.5, 3.0}, bcoup{0.25, 1.5, -1.0, 2.0}; // (n, m) at n + 2 (m - 1)
        qx::shloop_args o;
        o.acoup = acoup.data();
        o.bcoup = bcoup.data();
        const auto got = b.run(d, 3, thr, o);
        EXPECT_LT(maxdiff(got[0], w[0]), 1e-11);
        for (std::size_t m = 1; m <= 2; ++m) {
            vec want(got[m].size(), 0.0);
            for (std::size_t s = 1; s <= 2; ++s) {
                const std::size_t at = (s - 1) + 2 * (m - 1);
                want = lin(1.0, want, 1.0, jk(s, acoup[at] / 2.0, bcoup[at]));
            }
            EXPECT_LT(maxdiff(got[m], want), 1e-11) << "open block " << m;
        }
    }
}

// The threaded layout and the dynamic tasks: bit for bit the single call with one thread (the dynamic
// counter ending at the accepted pairs + 2), the single call to 1e-12 with four shares, whose per-thread
// counts add up to the batches included; a dynamic build of several processes stops at the counter.
// Without a thread count of its own the build takes the run's (the SCF's call): direct builds spread over
// them and give the one-thread matrices to round-off, open-shell and hybrid ones too, also from an in-core
// store; integral files keep one thread, so that they give the one-thread matrices exactly and are written
// as before.
TEST(FockVariants, TheRunsThreadsServeTheDefaultCall) {
    const qx::calculation c = load("h2o", true);
    const i64 n = c.ncart();
    const std::vector<vec> two{random_matrix(n, 51), random_matrix(n, 52)};
    struct thread_guard {
        explicit thread_guard(i64 t) { qx::set_run_threads(t); }
        ~thread_guard() { qx::set_run_threads(1); }
    };
    const qx::shloop_variant run_count; // nthreads 0: the run's
    qx::dftpar b3lyp;
    b3lyp.nfun = 9;
    struct dcase {
        const char* name;
        i64 ncomp;
        bool twospin, hybrid;
    } cases[] = {
        {"closed shell", 1, false, false}, {"two spins", 2, true, false}, {"hybrid", 1, false, true}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const std::vector<vec> dens(two.begin(), two.begin() + k.ncomp);
        qx::shloop_args opt;
        opt.twospin = k.twospin;
        if (k.hybrid) {
            opt.exchange_factor = qx::exchfac(b3lyp, b3lyp.nfun, b3lyp.hfscal);
        }
        builder one(c), four(c);
        const auto want = one.run(dens, k.ncomp, 1e-12, opt, &run_count);
        std::ostringstream protocol;
        qx::shloop_args logged = opt;
        logged.out = &protocol;
        std::vector<vec> got;
        {
            thread_guard g(4);
            got = four.run(dens, k.ncomp, 1e-12, logged, &run_count);
        }
        // the build dealt over the threads keeps no protocol of its end: the first build writes nothing,
        // a later one the cpu-time lines of its start, which name the last build by its mode
        EXPECT_EQ(protocol.str(), "");
        std::ostringstream later;
        logged.out = &later;
        {
            thread_guard g(4);
            four.run(dens, k.ncomp, 1e-12, logged, &run_count);
        }
        const std::string head = " cpu-time elapsed since end of\n last dp1 matrix construction          :";
        EXPECT_EQ(later.str().find(head), 0u) << later.str();
        EXPECT_EQ(later.str().size(), head.size() + 13 + 3) << later.str();
        EXPECT_EQ(later.str().substr(later.str().size() - 3), " s\n") << later.str();
        EXPECT_EQ(four.cnt.nbatch, one.cnt.nbatch);
        EXPECT_EQ(four.cnt.npairs, one.cnt.npairs);
        for (std::size_t m = 0; m < want.size(); ++m)
            EXPECT_LT(maxdiff(got[m], want[m]), 1e-12);
    }
    // in core: three builds, the first filling the store, with room for every block and for half of them
    // (the store runs full in the first build, the rest computed each time): the threads find their blocks
    // where one thread puts them
    i64 needed = 0;
    for (const i64 words : {i64(1) << 22, i64(0)}) {
        builder one(c), four(c);
        one.corbuf.assign(std::size_t(words > 0 ? words : needed / 2), 0.0);
        four.corbuf = one.corbuf;
        for (int b = 0; b < 3; ++b) {
            std::vector<vec> want, got;
            const std::string said1 =
                qx_test::stdout_of([&] { want = one.run({two[b % 2]}, 1, 1e-12, {}, &run_count); });
            thread_guard g(4);
            const std::string said4 =
                qx_test::stdout_of([&] { got = four.run({two[b % 2]}, 1, 1e-12, {}, &run_count); });
            EXPECT_LT(maxdiff(got[0], want[0]), 1e-12) << "in-core build " << b + 1 << " store " << words;
            EXPECT_EQ(said4, said1);
            EXPECT_EQ(four.cnt.nbatch, one.cnt.nbatch);
            if (b == 0) {
                EXPECT_GT(four.cnt.nincore, 0);
                EXPECT_EQ(four.cnt.nincore, one.cnt.nincore);
                if (words > 0) needed = one.cnt.nincore;
                EXPECT_EQ(said1.find("in-core full") != std::string::npos, words == 0) << said1;
            }
        }
    }
    // semi-direct: the files are written by the first build and read by the next (one set of files at a
    // time: they share the unit)
    const auto semi_direct = [&](i64 threads, i64& nbread, i64& direct) {
        builder b(c);
        integral_file f(640);
        std::vector<vec> r;
        thread_guard g(threads);
        for (int k = 0; k < 2; ++k)
            qx_test::stdout_of([&] { r.push_back(b.run({two[k]}, 1, 1e-12, f.args(), &run_count)[0]); });
        nbread = b.cnt.nbread;
        direct = b.rec.direct;
        return r;
    };
    i64 read1 = 0, read4 = 0, direct1 = -1, direct4 = -1;
    const auto want = semi_direct(1, read1, direct1);
    const auto got = semi_direct(4, read4, direct4);
    EXPECT_EQ(got, want);
    EXPECT_EQ(direct4, 0);
    EXPECT_GT(read4, 0);
    EXPECT_EQ(read4, read1);
}

TEST(FockVariants, ThreadedAndDynamicLoopsEqualTheSingleCall) {
    const qx::calculation c = load("h2o", true);
    const i64 n = c.ncart();
    const std::vector<vec> two{random_matrix(n, 41), random_matrix(n, 42)};
    // without symmetry and over the unique quartets of C2v
    const qx::type_symshell::symshell* const none = nullptr;
    for (const auto* sym : {none, &c.symshell})
        for (const i64 ncomp : {1, 2}) {
            SCOPED_TRACE(sym != nullptr ? "symmetry" : "no symmetry");
            const std::vector<vec> dens(two.begin(), two.begin() + ncomp);
            qx::shloop_args opt;
            opt.twospin = ncomp == 2;
            opt.sym = sym;
            builder one(c), dyn(c), one_share(c), four(c);
            const auto want = one.run(dens, ncomp, 1e-12, opt);
            qx::shloop_variant usenew;
            usenew.usenew = true;
            const auto got1 = one_share.run(dens, ncomp, 1e-12, opt, &usenew);
            usenew.nthreads = 4;
            std::ostringstream protocol;
            qx::shloop_args logged = opt;
            logged.out = &protocol;
            const auto got4 = four.run(dens, ncomp, 1e-12, logged, &usenew);
            // shloop_omp takes the dynamic loop only with parrun set, which stops on one process: called
            // directly
            std::vector<vec> got_dyn;
            {
                const i64 ntri = dyn.ipq.back();
                vec d, f(std::size_t(ntri) * dens.size());
                for (const auto& m : dens) {
                    const auto p = qx::pack_blocked(m, dyn.ipq);
                    d.insert(d.end(), p.begin(), p.end());
                }
                qx::shloop_args a = dyn.args(d, f, ncomp, 1, 1e-12, opt);
                qx::shloop_dynamic(a, false, dyn.cnt);
                for (std::size_t m = 0; m < dens.size(); ++m)
                    got_dyn.push_back(qx::unpack_fock(f.data() + m * std::size_t(ntri), dyn.ipq));
            }
            EXPECT_EQ(qx::nexttask.load(), dyn.cnt.npairs + 2);
            EXPECT_EQ(dyn.cnt.npairs, one.cnt.npairs);
            for (std::size_t m = 0; m < want.size(); ++m) {
                EXPECT_EQ(got1[m], want[m]) << "ncomp " << ncomp;
                EXPECT_EQ(got_dyn[m], want[m]) << "ncomp " << ncomp;
                EXPECT_LT(maxdiff(got4[m], want[m]), 1e-12) << "ncomp " << ncomp;
            }
            expect_batches_on_four_threads(protocol.str(), four.cnt.nbatch);
            EXPECT_EQ(four.cnt.nbatch, one.cnt.nbatch);
        }
    builder b(c);
    qx::shloop_variant several;
    several.parallel_run = several.parrun = true;
    std::string message;
    qx_test::stdout_of_stop([&] { b.run({two[0]}, 1, 1e-12, {}, &several); }, &message);
    EXPECT_NE(message.find("DUMMY pa_start_counter"), std::string::npos) << message;
}

} // namespace

namespace {

// The statistics run predicts the space of the integral files: water in C2v, the words a first semi-direct
// build writes against the count's figure for THIZE and THIME in force.
TEST(FockModes, StatisticsPredictTheSpaceASemiDirectBuildWrites) {
    const qx::calculation c = load("h2o", true);
    const i64 n = c.ncart();
    integral_file twoint(3200);
    qx::shloop_args opt = twoint.args();
    opt.sym = &c.symshell;
    builder semi(c);
    const auto r = cartesian_operations(c);
    vec d = sum_over_operations(r, random_matrix(n, 51), n);
    const double thr = 1e-10;
    qx_test::stdout_of([&] { semi.run({d}, 1, thr, opt); });
    const qx::intbuf& buf = twoint.buf;
    const i64 words = qx::intbuf_words * buf.nrec + buf.fill - qx::intbuf_words; // the last record is padding
    std::vector<qx::county_shell> shells;
    for (i64 k = 1; k <= c.view.nshell(); ++k)
        shells.push_back({c.view[k].l + 1, i64(c.view[k].nprim()), c.view[k].cartesian_size(),
                          c.view.shell2cart[std::size_t(k - 1)]});
    const auto t =
        qx::county_count(shells, semi.qpair, semi.qpmax, -std::log(thr), semi.rec, false, &c.symshell);
    const double predicted = double(qx::county_space(t, semi.rec.thime)), written = double(words) / 128.0;
    ASSERT_GT(written, 10.0);
    EXPECT_LT(std::abs(predicted - written), 0.05 * written) << predicted << " kbyte predicted, " << written;
}

} // namespace

namespace {

// Integral files of an earlier run: read in the first build when they were written for this basis and
// these thresholds (equal to the direct build), and passed over for the direct mode when not.
TEST(FockModes, FilesOfAnEarlierRunAreReadOnlyWhenTheyBelongToTheRun) {
    const qx::calculation c = load("h2o", true);
    const i64 n = c.ncart();
    const vec d1 = random_matrix(n, 61), d2 = random_matrix(n, 62);
    integral_file earlier(3200);
    {
        builder writer(c);
        qx_test::stdout_of([&] { writer.run({d1}, 1, 1e-12, earlier.args()); });
        ASSERT_GT(earlier.table.nwritten, 1);
        qx::fio::close(30);
    }
    for (const double thr : {1e-12, 1e-11}) {
        qx::intfil table = earlier.table;
        table.nwritten = table.lastfile = 0;
        qx::intbuf buf;
        qx::type_intbuf::allocate_intbuf(buf, qx::intbuf_words);
        buf.maxbuf = 3200;
        qx::shloop_args files;
        files.intfil = &table;
        files.intbuf = &buf;
        builder direct(c), again(c);
        again.rec.state = 0; // the first build of this run reads
        again.rec.reuse = 1;
        for (const vec* d : {&d2, &d1}) {
            const auto want = direct.run({*d}, 1, thr)[0];
            std::vector<vec> got;
            const std::string out = qx_test::stdout_of([&] { got = again.run({*d}, 1, thr, files); });
            EXPECT_LT(maxdiff(got[0], want), 1e-12) << thr;
            EXPECT_EQ(again.cnt.nbread > 0, thr == 1e-12) << thr;
            EXPECT_EQ(out.find("do not belong to this run") != std::string::npos, thr != 1e-12 && d == &d2)
                << out;
        }
        if (qx::fio::inquire_unit(30).opened) qx::fio::close(30);
    }
}

} // namespace

namespace {

// The dynamic loop on two threads keeps no in-core store and turns the integral files off for the rest of
// the run, whether or not this build brings a buffer: the protocol of the first build counts 0 integrals
// in core, no in-core note is written, and the matrix is that of the single call.
TEST(FockVariants, DynamicLoopOnTwoThreadsRunsDirectWithoutStore) {
    const qx::calculation c = load("h2o", true);
    const vec dens = random_matrix(c.ncart(), 61);
    builder one(c), dyn(c);
    const auto want = one.run({dens}, 1, 1e-12);
    const i64 ntri = dyn.ipq.back();
    const auto d = qx::pack_blocked(dens, dyn.ipq);
    vec f(std::size_t(ntri), 0.0), store(20000, 0.0);
    std::ostringstream protocol, notes;
    qx::shloop_args a = dyn.args(d, f, 1, 1, 1e-12);
    a.corbuf = store.data();
    a.lcorbuf = i64(store.size());
    a.nthreads = 2;
    a.out = &protocol;
    a.notes = &notes;
    ASSERT_EQ(dyn.rec.direct, 0);
    qx::shloop_dynamic(a, false, dyn.cnt);
    EXPECT_EQ(dyn.rec.direct, 1);
    EXPECT_EQ(notes.str().find("in-core"), std::string::npos) << notes.str();
    EXPECT_NE(protocol.str().find(" number of integrals kept in core memory :            0\n"),
              std::string::npos)
        << protocol.str();
    EXPECT_NE(protocol.str().find("number of threads:  2\n"), std::string::npos) << protocol.str();
    EXPECT_LT(maxdiff(qx::unpack_fock(f.data(), dyn.ipq), want[0]), 1e-12);
    // a call that adds to the matrices starts no build, and still leaves the files off
    dyn.rec.direct = 0;
    a.newfck = false;
    a.out = a.notes = nullptr;
    qx::shloop_dynamic(a, false, dyn.cnt);
    EXPECT_EQ(dyn.rec.direct, 1);
}

// The threaded loop asked for by the caller treats no in-core store, even on one thread: no note, no
// in-core line in its protocol, and the single call's matrix.
TEST(FockVariants, ThreadedLoopKeepsNoInCoreStore) {
    const qx::calculation c = load("h2o", true);
    const vec dens = random_matrix(c.ncart(), 62);
    builder one(c), threaded(c);
    const auto want = one.run({dens}, 1, 1e-12);
    threaded.corbuf.assign(20000, 0.0);
    std::ostringstream protocol, notes;
    qx::shloop_args opt;
    opt.out = &protocol;
    opt.notes = &notes;
    qx::shloop_variant usenew;
    usenew.usenew = true;
    usenew.nthreads = 1;
    EXPECT_EQ(threaded.run({dens}, 1, 1e-12, opt, &usenew)[0], want[0]);
    EXPECT_EQ(notes.str().find("in-core"), std::string::npos) << notes.str();
    EXPECT_EQ(protocol.str().find("kept in core memory"), std::string::npos) << protocol.str();
    EXPECT_NE(protocol.str().find(" number of integral batches included  :"), std::string::npos)
        << protocol.str();
    EXPECT_EQ(threaded.cnt.nincore, 0);
}

// The build's own timer "shloop_omp": with the caller's timing switch, around the loop of the shell-by-shell
// mode; the single call and the threaded loop leave it alone, and without the switch nothing is timed.
TEST(FockVariants, ShellByShellLoopIsTimedOnlyWhenAsked) {
    const qx::calculation c = load("h2o", true);
    const vec dens = random_matrix(c.ncart(), 71);
    struct row {
        const char* name;
        i64 nthreads;
        bool usenew, timing, timed;
    };
    for (const row& r :
         {row{"shell by shell", 4, false, true, true}, row{"switch off", 4, false, false, false},
          row{"single call", 1, false, true, false}, row{"threaded", 4, true, true, false}}) {
        SCOPED_TRACE(r.name);
        builder b(c);
        qx::shloop_variant v;
        v.nthreads = r.nthreads;
        v.usenew = r.usenew;
        v.timing = r.timing;
        qx::timex("reset", "");
        b.run({dens}, 1, 1e-12, {}, &v);
        testing::internal::CaptureStdout();
        qx::timex("print", "");
        const std::string table = testing::internal::GetCapturedStdout();
        EXPECT_EQ(table.find("    shloop_omp ") != std::string::npos, r.timed) << table;
    }
}

} // namespace

namespace {

// The one-centre rule passes over the quartets of four shells on one atom whose angular momenta sum to an
// odd number or leave one momentum larger than the others together: over s and p shells those integrals
// vanish, so the build keeps its matrix and contracts fewer batches. Two atoms: quartets over both keep
// every batch.
TEST(FockModes, OneCentreRulePassesOverTheVanishingQuartetsOfOneAtom) {
    std::vector<qx::shell> shells;
    std::vector<i64> atoms;
    for (int a = 0; a < 2; ++a)
        for (const auto& s : {one_primitive_shell(0, 1.3, 1.4 * a), one_primitive_shell(0, 0.35, 1.4 * a),
                              one_primitive_shell(1, 0.9, 1.4 * a), one_primitive_shell(1, 0.3, 1.4 * a)}) {
            shells.push_back(s);
            atoms.push_back(a + 1);
        }
    const qx::basis_view view = qx::make_basis_view(shells, atoms, 2);
    const std::vector<i64> ipq = qx::shell_blocked_ipq(view);
    double qpmax = 0.0;
    const vec qpair = qx::cartesian_pair_bounds(view, qpmax);
    const vec dens = qx::pack_blocked(random_matrix(view.ncart, 71), ipq);
    const auto build = [&](bool lbasx, qx::fock_counters& cnt) {
        vec f(dens.size()), dpmax(qpair.size());
        qx::thrrec rec;
        qx::shloop_args a;
        a.basis = &view;
        a.ipq = ipq.data();
        a.ntri = ipq.back();
        a.dens = dens.data();
        a.fock = f.data();
        a.dpmax = dpmax.data();
        a.qpair = qpair.data();
        a.qpmax = qpmax;
        a.thrlog = -std::log(1e-14);
        a.rec = &rec;
        a.lbasx = lbasx;
        qx::shloop(a, cnt);
        return qx::unpack_fock(f.data(), ipq);
    };
    qx::fock_counters all, rule;
    const vec want = build(false, all), got = build(true, rule);
    EXPECT_LT(maxdiff(got, want), 1e-13);
    // per atom the quartets of odd sum: (s s|s p) and (p p|p s) kinds
    EXPECT_LT(rule.nbatch, all.nbatch);
    EXPECT_GT(rule.nbatch, 0);
}

} // namespace

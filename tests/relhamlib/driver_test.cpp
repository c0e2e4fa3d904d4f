// The relativistic one-electron Hamiltonian driver: its option stage, the road from the decontracted
// integrals through the symmetry blocks and the contraction back to the SAO triangles (checked with a
// pass-through kernel against the non-relativistic S and T + V), and X2C for HBr against psi4 1.3.2
// (tests/data/relham/x2c_reference.txt, made by psi4_x2c_reference.py beside it).
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <regex>
#include <sstream>

#include "calculation/calculation.hpp"
#include "calculation/point_group_layer.hpp"
#include "relhamlib/decontracted_basis.hpp"
#include "relhamlib/decoupling_kernels.hpp"
#include "relhamlib/relham.hpp"
#include "relhamlib/relham_options.hpp"
#include "relhamlib/stvpvp.hpp"
#include "relhamlib/symmetry_blocks.hpp"
#include "symlib/ao_transformations.hpp"
#include "rh_support.hpp"
#include "support/fatal_capture.hpp"
#include "support/runtime.hpp"
#include "utilib/virtualcontrol.hpp"

namespace {

namespace fs = std::filesystem;
using rhtest::i64;

using rhtest::run_dir;

const fs::path water = fs::path(QX_SOURCE_DIR) / "examples/h2o";
const fs::path hbr = fs::path(QX_TEST_DATA) / "relham/hbr";

struct rel_result {
    std::vector<double> s, h;
    std::string out;
};
rel_result run_rel(const qx::calculation& c, const qx::vcontrol& v, const qx::block_kernel* kernel = nullptr) {
    qx::symstandv_rel_args a;
    a.calc = &c;
    a.kw = &v;
    a.kernel = kernel;
    rel_result r;
    std::ostringstream out;
    qx::symstandv_rel(a, r.s, r.h, out);
    r.out = out.str();
    return r;
}

// Generalised eigenvalues of (h, S) over all irreps of per-irrep packed triangles, sorted.
std::vector<double> spectrum(const qx::calculation& c, const std::vector<double>& h, const std::vector<double>& s) {
    std::vector<double> all;
    std::size_t o = 0;
    for (std::size_t g = 0; g < c.nsao.size(); ++g) {
        const i64 n = c.nsao[g];
        if (n == 0) continue;
        const std::vector<double> hp(h.begin() + i64(o), h.begin() + i64(o) + n * (n + 1) / 2),
            sp(s.begin() + i64(o), s.begin() + i64(o) + n * (n + 1) / 2);
        const auto e = rhtest::eigenvalues(rhtest::square(hp, n), rhtest::square(sp, n), n);
        for (i64 d = 0; d < c.group.irdim[g]; ++d)
            all.insert(all.end(), e.begin(), e.end());
        o += std::size_t(n * (n + 1) / 2);
    }
    std::sort(all.begin(), all.end());
    return all;
}

std::size_t count_of(const std::string& text, const std::string& what) {
    std::size_t k = 0;
    for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1))
        ++k;
    return k;
}

// ---- options ----

TEST(RelativisticOptions, EdgeCasesOfTheOptionStage) {
    struct option_case {
        const char* groups;
        i64 nirrep;
        bool two_component;
        std::vector<std::string> lines; // in this order
        const char* stop;               // nullptr: no stop
        i64 order, paramtype;
        bool symmetry;
    };
    const std::string order4 = " Order of DKH Hamiltonian =  4  (read from control)";
    const std::string reset1 = " DKH Order lower than DKH1 makes no sense", reset2 = " DKH Order is set to 4 => DKH4";
    const option_case cases[] = {
        {"$rdkh", 4, false, {}, nullptr, 4, 1, false},
        {"$rdkh\n$olddkh", 4, false, {order4}, nullptr, 4, 1, false},
        {"$rdkh 0\n$olddkh", 4, false, {reset1, reset2, order4}, nullptr, 4, 1, false},
        // the matrix route treats an order below 1 the same way (it would otherwise drop the potential)
        {"$rdkh -2", 4, false, {reset1, reset2}, nullptr, 4, 1, false},
        {"$rdkh 1\n$olddkh", 4, false, {" Order of DKH Hamiltonian =  1  (read from control)", " NOTE: DKH1 is not reliable!"},
         nullptr, 1, 1, false},
        {"$rdkh 11\n$olddkh", 4, false,
         {" WARNING: DKH order larger 10 will require huge disk and CPU resources.",
          "         It might require recompilation of the code with larger parameters!"},
         nullptr, 11, 1, false},
        {"$rdkh 3", 4, false, {}, nullptr, 3, 1, false},
        {"$rx2c\n$rbss", 4, false, {}, "Relativistic Hamiltonian multiply defined!", 0, 0, false},
        {"$rdkh\n$rx2c", 4, false, {}, "Relativistic Hamiltonian multiply defined!", 0, 0, false},
        {"$rdkh\n$rbss", 4, false, {}, "Relativistic Hamiltonian multiply defined!", 0, 0, false},
        {"$rx2c\n$dkhparam 0", 4, false,
         {" Only 5 different parametrizations are available for DKH ! You set paramtype= 0",
          " Parametrization is re-set to paramtype=1"},
         nullptr, 4, 1, false},
        {"$rx2c\n$dkhparam 6", 4, false, {" You set paramtype= 6"}, nullptr, 4, 1, false},
        {"$rx2c\n$dkhparam 5", 4, false, {}, nullptr, 4, 5, false},
        {"$rx2c\n$rsym", 1, false, {}, nullptr, 4, 1, false},
        {"$rx2c\n$rsym", 4, false, {" Symmetry blocking used in DKH/X2C/BSS"}, nullptr, 4, 1, true},
        {"$rx2c\n$rsym\n$rlocal\n$rlocpara 1", 4, false,
         {" Symmetry blocking used in DKH/X2C/BSS", " Symmetry blocking not used in DLU", " DLH local scheme used in DKH/X2C/BSS"},
         nullptr, 4, 1, false},
        {"$rx2c\n$rlocal\n$rlocpara 2", 4, false, {" rlocpara= 2"}, "No such local relativistic scheme", 0, 0, false},
        {"$rx2c\n$snso", 4, false, {}, "SNSO approach only available in 2c calculations!", 0, 0, false},
        {"$rx2c\n$snso\n$snsopara 2", 4, true, {" SNSO approach for pVp terms selected", " snsopara= 2"},
         "No such SNSO parameters", 0, 0, false},
        {"$rx2c\n$snso\n$snsopara 1", 4, true, {" Modified SNSO parameters selected"}, nullptr, 4, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.groups);
        const run_dir d(water, c.groups);
        std::ostringstream out;
        qx::rel_settings s;
        const std::string stop = qxtest::fatal_text([&] { s = qx::rel_options(d.v, c.nirrep, c.two_component, out); });
        std::size_t at = 0;
        for (const auto& line : c.lines) {
            const auto p = out.str().find(line, at);
            EXPECT_NE(p, std::string::npos) << line << "\n" << out.str();
            if (p != std::string::npos) at = p;
        }
        if (c.stop != nullptr) {
            EXPECT_EQ(stop, c.stop);
            continue;
        }
        EXPECT_EQ(stop, "(no stop)");
        EXPECT_EQ(s.dkh_order, c.order);
        EXPECT_EQ(s.paramtype, c.paramtype);
        EXPECT_EQ(s.symmetry, c.symmetry);
        EXPECT_NE(out.str().find("\n          S,T,V,pVp integrals\n"), std::string::npos);
        if (c.lines.empty()) {
            EXPECT_EQ(out.str().find("DKH"), std::string::npos);
        }
    }
}

// ---- the road through the driver with a pass-through kernel ----

const qx::block_kernel pass_through = [](i64 n, const double*, const double* T, const double* V, const double*,
                                         double* H) {
    for (i64 e = 0; e < n * n; ++e)
        H[e] = T[e] + V[e];
};

void expect_close(const std::vector<double>& a, const std::vector<double>& b, double tol, const char* what) {
    ASSERT_EQ(a.size(), b.size()) << what;
    double d = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i)
        d = std::max(d, std::fabs(a[i] - b[i]));
    EXPECT_LE(d, tol) << what;
}

// The non-relativistic T + V of the run in its SAO triangles.
std::vector<double> core_hamiltonian(const qx::calculation& c) {
    auto tv = qx::one_electron(c, "kinetic");
    const auto v = qx::one_electron(c, "potential");
    for (std::size_t k = 0; k < tv.size(); ++k)
        tv[k] += v[k];
    return tv;
}

// NH3 in C3: the e irrep is a complex pair whose two partner blocks are held merged in one triangle.
TEST(RelativisticDriver, PassThroughKernelGivesBackTheNonRelativisticMatrices) {
    const fs::path nh3 = fs::path(QX_TEST_DATA) / "ibo/nh3_svp_c3";
    for (const char* sym : {"c2v", "c1", "c3"})
        for (const char* rsym : {"", "\n$rsym"}) {
            SCOPED_TRACE(std::string(sym) + rsym);
            const bool c3 = std::string(sym) == "c3";
            const run_dir d(c3 ? nh3 : water, std::string("$rx2c") + rsym, c3 ? "" : sym);
            const auto c = d.calc();
            const auto r = run_rel(c, d.v, &pass_through);
            const auto tv = core_hamiltonian(c);
            expect_close(r.s, qx::one_electron(c, "overlap"), 1e-12, "S");
            expect_close(r.h, tv, 1e-10, "T + V");
            // the two hydrogens in C2v, the three in C3, every shell alone in C1
            const std::string orbit = c3 ? "  3" : (std::string(sym) == "c2v" ? "  2" : "  1");
            EXPECT_EQ(count_of(r.out, "\n maximum number of shells which are related by symmetry :" + orbit + "\n\n"),
                      1u)
                << r.out;
            const bool blocked = std::string(sym) == "c2v" && *rsym != 0;
            if (c3) continue;
            EXPECT_EQ(count_of(r.out, "Constructing 1c X2C-Dirac matrix of irrep"), blocked ? 4u : 0u);
            if (blocked) {
                // a segmented basis: the inverse SAO transformation is exact
                const std::smatch m = [&] {
                    std::smatch x;
                    std::regex_search(r.out, x, std::regex("For c\\^\\(-1\\)\\*c the ratio nondiag/diag is: +(\\S+)"));
                    return x;
                }();
                ASSERT_EQ(m.size(), 2u) << r.out;
                EXPECT_LT(std::stod(m[1].str()), 1e-12);
            }
        }
}

// A basis presented over Cartesian functions ($pople CAO) is decoupled over its Cartesian primitives: the
// pass-through kernel gives back its non-relativistic S and T + V (six d functions on oxygen), in C2v with
// and without the blocking and in C1, and X2C, whole and atom-blockwise, gives one spectrum on every road.
TEST(RelativisticDriver, CartesianBasisIsDecoupledOverCartesianFunctions) {
    std::vector<double> ref[2];
    for (const char* sym : {"c1", "c2v"})
        for (const char* rsym : {"", "\n$rsym"})
            for (int local = 0; local < 2; ++local) {
                SCOPED_TRACE(std::string(sym) + rsym + (local ? " local" : ""));
                const std::string groups =
                    std::string("$pople CAO\n$rx2c") + rsym + (local ? "\n$rlocal" : "");
                const run_dir d(water, groups, sym);
                const auto c = d.calc();
                ASSERT_FALSE(c.spherical);
                if (!local) {
                    const auto r = run_rel(c, d.v, &pass_through);
                    const auto tv = core_hamiltonian(c);
                    expect_close(r.s, qx::one_electron(c, "overlap"), 1e-12, "S");
                    expect_close(r.h, tv, 1e-10, "T + V");
                }
                const auto r = run_rel(c, d.v);
                const bool blocked = std::string(sym) == "c2v" && *rsym != 0 && !local;
                EXPECT_EQ(count_of(r.out, "Constructing 1c X2C-Dirac matrix of irrep"), blocked ? 4u : 0u)
                    << r.out;
                const auto e = spectrum(c, r.h, r.s);
                auto& want = ref[local];
                if (want.empty()) {
                    want = e;
                    // one function more than the spherical basis: the s combination of the six d functions
                    ASSERT_EQ(i64(e.size()), 25);
                    continue;
                }
                ASSERT_EQ(e.size(), want.size());
                for (std::size_t i = 0; i < e.size(); ++i)
                    EXPECT_NEAR(e[i], want[i], 1e-9 * std::max(1.0, std::fabs(want[i]))) << i;
            }
}

// An extra contracted s shell on oxygen that shares the primitive 0.80975975668 with the shell after it: the
// decontracted basis holds that primitive twice.
TEST(RelativisticDriver, TwoEqualPrimitivesSwitchSymmetryBlockingOff) {
    const std::string twin = "   2  s\n 0.80975975668       0.5\n 0.3       0.5\n";
    const run_dir on(water, "$rx2c\n$rsym", "", twin), off(water, "$rx2c", "", twin);
    const auto c = on.calc();
    const auto a = run_rel(c, on.v, &pass_through), b = run_rel(c, off.v, &pass_through);
    EXPECT_NE(a.out.find(" detected linear dependencies in decontracted basis\n"
                         " switching to symmetry-non-exploiting algorithm\n"),
              std::string::npos);
    EXPECT_EQ(count_of(a.out, "Constructing 1c"), 0u);
    expect_close(a.h, b.h, 0.0, "h");
    expect_close(a.s, b.s, 0.0, "S");
    // the dropped direction is the difference of the twins, which no contracted function holds
    const auto tv = core_hamiltonian(c);
    expect_close(a.h, tv, 1e-10, "T + V");
}

// Water without the d shell of oxygen and the p shell of hydrogen has no a2 function: the empty block between
// a1 and b1 is skipped and b1 starts where a1 ended, so the blocked run has the spectrum of C1.
TEST(RelativisticDriver, AnIrrepWithoutFunctionsIsSkipped) {
    const run_dir ref(water, "$rx2c", "c1"), blocked(water, "$rx2c\n$rsym");
    for (const run_dir* d : {&ref, &blocked}) {
        std::string basis = qx_test::read_file(d->dir / "basis");
        for (const char* shell : {"   1  d\n  1.2000000000       1.0000000000\n",
                                  "   1  p\n 0.80000000000       1.0000000000\n"}) {
            const auto at = basis.find(shell);
            ASSERT_NE(at, std::string::npos);
            basis.erase(at, std::strlen(shell));
        }
        qx_test::write_file(d->dir / "basis", basis);
    }
    const auto cr = ref.calc(), cb = blocked.calc();
    ASSERT_EQ(cb.group.nsym, 4);
    EXPECT_EQ(cb.nsao[1], 0); // a2
    const auto rr = run_rel(cr, ref.v), rb = run_rel(cb, blocked.v);
    EXPECT_EQ(count_of(rb.out, "Constructing 1c X2C-Dirac matrix of irrep"), 3u) << rb.out;
    EXPECT_FALSE(std::regex_search(rb.out, std::regex("of irrep +2 "))) << rb.out;
    EXPECT_TRUE(std::regex_search(rb.out, std::regex("of irrep +3 "))) << rb.out;
    const auto e = spectrum(cb, rb.h, rb.s), er = spectrum(cr, rr.h, rr.s);
    ASSERT_EQ(e.size(), er.size());
    for (std::size_t i = 0; i < e.size(); ++i)
        EXPECT_NEAR(e[i], er[i], 1e-9 * std::max(1.0, std::fabs(er[i]))) << i;
}

// The block list keeps the diagonal irrep blocks one after another (an irrep without functions adds
// nothing, a degenerate one its partners together); for the SAOs of water the elements it drops between
// irreps are zero, so the whole SAO triangle comes back from it. The atom key gives every primitive of a
// shell 2l + 1 entries of the shell's atom.
TEST(SymmetryBlocks, BlockListWholeTriangleAndAtomKey) {
    qx::sao_definition def;
    def.n = 4;
    def.a = {2, 0, 1};
    def.b = {1, 1, 2};
    // packed row by row: (1,1) (2,1) (2,2) (3,1) (3,2) (3,3) (4,1) (4,2) (4,3) (4,4)
    const std::vector<double> whole = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    const auto list = qx::drueck(whole, def);
    EXPECT_EQ(list, (std::vector<double>{1, 2, 3, 6, 9, 10}));
    EXPECT_EQ(qx::zieh(list, def), (std::vector<double>{1, 2, 3, 0, 0, 6, 0, 0, 9, 10}));

    // The c^-1 c test: with D the unit matrix W is M itself; entries at or below the threshold are left out.
    qx::sao_definition unit;
    unit.n = 2;
    unit.first = {0, 1};
    unit.count = {1, 1};
    unit.index = {1, 2};
    unit.coef = {1.0, 1.0};
    const std::vector<double> M = {1.0, 0.2, 0.1, 1.0}; // by columns: M(2,1) = 0.2, M(1,2) = 0.1
    EXPECT_DOUBLE_EQ(qx::testra(unit, M, 0.0), 0.3 / 2.0);
    EXPECT_DOUBLE_EQ(qx::testra(unit, M, 0.1), 0.2 / 2.0);

    const run_dir d(water, "$rx2c\n$rsym");
    const auto c = d.calc();
    const auto dec = qx::decontract(c.view);
    qx::sao_definition w;
    ASSERT_TRUE(qx::decontracted_saos(c, dec, w));
    ASSERT_EQ(w.n, dec.n_s);
    std::ostringstream quiet;
    const auto I = qx::stvpvp(dec, c.mol, 50.0, false, false, quiet);
    for (const auto* x : {&I.S, &I.T, &I.V, &I.W}) {
        std::vector<double> sao(std::size_t(w.n * (w.n + 1) / 2), 0.0);
        qx::caoao(x->data(), sao.data(), w.coef.data(), w.index.data(), w.count.data(), w.n, w.n, false, 1.0);
        const auto blocks = qx::sao_blocks(w, *x);
        std::size_t length = 0;
        for (std::size_t g = 0; g < w.a.size(); ++g)
            length += std::size_t(w.block_size(g) * (w.block_size(g) + 1) / 2);
        EXPECT_EQ(blocks.size(), length);
        double big = 0.0;
        for (double e : sao)
            big = std::max(big, std::fabs(e));
        expect_close(qx::zieh(blocks, w), sao, 1e-12 * big, "SAO triangle");
    }

    const auto key = dec.atom_key();
    ASSERT_EQ(i64(key.size()), dec.n_s);
    std::size_t p = 0;
    for (i64 s = 1; s <= c.view.nshell(); ++s) {
        const auto& sh = c.view[s];
        for (std::size_t k = 0; k < sh.nprim(); ++k)
            for (int m = 0; m < 2 * sh.l + 1; ++m, ++p) {
                ASSERT_LT(p, key.size());
                EXPECT_EQ(key[p], c.view.shell2atom[std::size_t(s - 1)]) << "shell " << s;
            }
    }
    EXPECT_EQ(p, key.size());
}

// ---- X2C of HBr against psi4 ----

std::vector<double> stored_hbr_eigenvalues() {
    std::ifstream f(std::string(QX_TEST_DATA) + "/relham/x2c_reference.txt");
    std::vector<double> e;
    bool in = false;
    for (std::string line; std::getline(f, line);) {
        if (in) e.push_back(std::stod(line));
        if (line.rfind("hbr core eigenvalues", 0) == 0) in = true;
    }
    return e;
}

double stored_value(const std::string& label) {
    std::ifstream f(std::string(QX_TEST_DATA) + "/relham/x2c_reference.txt");
    for (std::string line; std::getline(f, line);)
        if (line.rfind(label, 0) == 0) return std::stod(line.substr(line.find(':') + 1));
    ADD_FAILURE() << label;
    return 0.0;
}

TEST(RelativisticDriver, HydrogenBromideX2cAgreesWithPsi4InC1AndC2v) {
    const auto ref = stored_hbr_eigenvalues();
    ASSERT_EQ(ref.size(), 32u);
    const run_dir blocked(hbr, "$rx2c\n$rsym"), whole(hbr, "$rx2c", "c1");
    const auto cb = blocked.calc(), cw = whole.calc();
    const auto rb = run_rel(cb, blocked.v), rw = run_rel(cw, whole.v);
    const auto eb = spectrum(cb, rb.h, rb.s), ew = spectrum(cw, rw.h, rw.s);
    ASSERT_EQ(ew.size(), 32u);
    for (std::size_t i = 0; i < 32; ++i) {
        EXPECT_NEAR(ew[i], ref[i], 1e-7) << i;
        EXPECT_NEAR(eb[i], ew[i], 1e-9) << i;
    }
    EXPECT_NEAR(ew[0] + cw.nuclear_repulsion, stored_value("hbr35+ uhf energy"), 1e-7);
    EXPECT_NEAR(cw.nuclear_repulsion, stored_value("hbr nuclear repulsion"), 1e-9);
    // cc-pVDZ-DK is generally contracted: its decontracted basis holds primitives several times, so the
    // symmetry blocking gives way to the whole-molecule route
    EXPECT_NE(rb.out.find(" detected linear dependencies in decontracted basis\n"), std::string::npos);
    EXPECT_EQ(count_of(rb.out, "Constructing 1c X2C-Dirac matrix of irrep"), 0u);
    EXPECT_EQ(count_of(rw.out, "\n Performing relativistic X2C transformation\n"), 1u);
}

// The same molecule in C3, whose e irrep is a complex pair held as one merged block, with and without the
// blocking of the decontracted basis, and in C1: one spectrum.
TEST(RelativisticDriver, X2cSpectrumOfAmmoniaIsTheSameInC3AndC1) {
    const fs::path nh3 = fs::path(QX_TEST_DATA) / "ibo/nh3_svp_c3";
    const run_dir c3(nh3, "$rx2c"), blocked(nh3, "$rx2c\n$rsym"), c1(nh3, "$rx2c", "c1");
    const auto c = c3.calc(), cb = blocked.calc(), cw = c1.calc();
    const auto r = run_rel(c, c3.v), rb = run_rel(cb, blocked.v), rw = run_rel(cw, c1.v);
    const auto e = spectrum(c, r.h, r.s), eb = spectrum(cb, rb.h, rb.s), ew = spectrum(cw, rw.h, rw.s);
    EXPECT_EQ(count_of(rb.out, "Constructing 1c X2C-Dirac matrix of irrep"), 2u);
    ASSERT_EQ(e.size(), ew.size());
    ASSERT_EQ(eb.size(), ew.size());
    for (std::size_t i = 0; i < ew.size(); ++i) {
        EXPECT_NEAR(e[i], ew[i], 1e-9 * std::max(1.0, std::fabs(ew[i]))) << i;
        EXPECT_NEAR(eb[i], ew[i], 1e-9 * std::max(1.0, std::fabs(ew[i]))) << i;
    }
}

// Ammonia as C3v and in each of its subgroups (C3 with its complex pair e, Cs with the mirror turned into the
// xy plane, C1), with and without the blocking of the decontracted basis, turned in space and renumbered:
// every road gives the spectrum of C1, for X2C, for DKH and for the atom-blockwise DLU (whose atom blocks
// follow the numbering of the atoms, and which decouples without the blocking).
struct placed_atom {
    std::array<double, 3> r;
    const char* symbol;
};

std::vector<placed_atom> ammonia() {
    const double y = 1.772 * std::sqrt(3.0) / 2.0;
    return {{{0.0, 0.0, 0.0}, "n"},
            {{1.772, 0.0, -0.7}, "h"},
            {{-0.886, y, -0.7}, "h"},
            {{-0.886, -y, -0.7}, "h"}};
}

// The atoms with the coordinates R r (R given by rows).
std::vector<placed_atom> turned(std::vector<placed_atom> atoms, const std::array<double, 9>& R) {
    for (auto& a : atoms) {
        const auto r = a.r;
        for (int i = 0; i < 3; ++i)
            a.r[std::size_t(i)] = R[std::size_t(3 * i)] * r[0] + R[std::size_t(3 * i + 1)] * r[1] +
                                  R[std::size_t(3 * i + 2)] * r[2];
    }
    return atoms;
}

// A rotation by angle t about the axis n (normalised here).
std::array<double, 9> rotation(std::array<double, 3> n, double t) {
    const double l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    for (double& x : n)
        x /= l;
    const double c = std::cos(t), s = std::sin(t), k = 1.0 - c;
    return {c + n[0] * n[0] * k,        n[0] * n[1] * k - n[2] * s, n[0] * n[2] * k + n[1] * s,
            n[1] * n[0] * k + n[2] * s, c + n[1] * n[1] * k,        n[1] * n[2] * k - n[0] * s,
            n[2] * n[0] * k - n[1] * s, n[2] * n[1] * k + n[0] * s, c + n[2] * n[2] * k};
}

// Writes the atoms as the coord file of d and names them in its $atoms group.
void place(const run_dir& d, const std::vector<placed_atom>& atoms) {
    std::ostringstream coord;
    coord << "$coord\n" << std::setprecision(15) << std::fixed;
    std::string n_list, h_list;
    for (std::size_t k = 0; k < atoms.size(); ++k) {
        coord << std::setw(22) << atoms[k].r[0] << std::setw(22) << atoms[k].r[1] << std::setw(22)
              << atoms[k].r[2] << "      " << atoms[k].symbol << "\n";
        std::string& list = std::string(atoms[k].symbol) == "n" ? n_list : h_list;
        list += (list.empty() ? "" : ",") + std::to_string(k + 1);
    }
    coord << "$end\n";
    qx_test::write_file(d.dir / "coord", coord.str());
    std::string control = qx_test::read_file(d.dir / "control");
    control = std::regex_replace(control, std::regex("\nn  1 "), "\nn  " + n_list + " ");
    control = std::regex_replace(control, std::regex("\nh  2,3,4 "), "\nh  " + h_list + " ");
    qx_test::write_file(d.dir / "control", control);
}

TEST(RelativisticDriver, SpectrumOfAmmoniaIsTheSameInEveryPointGroupAndOrientation) {
    const fs::path nh3 = fs::path(QX_TEST_DATA) / "ibo/nh3_svp_c3";
    // (x, y, z) -> (x, z, -y) takes the mirror plane xz of C3v into the plane xy of Cs
    const std::array<double, 9> mirror_to_xy = {1, 0, 0, 0, 0, 1, 0, -1, 0};
    const auto upright = ammonia();
    const std::vector<placed_atom> renumbered = {upright[2], upright[0], upright[3], upright[1]};
    struct orientation_case {
        const char* sym;
        std::vector<placed_atom> atoms;
        std::size_t blocks; // decoupled irrep blocks under $rsym
    };
    const orientation_case cases[] = {
        {"c3v", upright, 3},
        {"c3", upright, 2},
        {"cs", turned(upright, mirror_to_xy), 2},
        {"c1", turned(upright, rotation({1.0, 2.0, 3.0}, 0.7)), 0},
        {"c1", turned(renumbered, rotation({-0.4, 0.1, 0.9}, 2.1)), 0},
    };
    for (const std::string method : {"$rx2c", "$rdkh 3", "$rx2c\n$rlocal"}) {
        const bool local = method.find("$rlocal") != std::string::npos;
        const run_dir ref_dir(nh3, method, "c1");
        const auto cr = ref_dir.calc();
        const auto rr = run_rel(cr, ref_dir.v);
        const auto ref = spectrum(cr, rr.h, rr.s);
        ASSERT_GT(ref.size(), 20u);
        for (const auto& k : cases)
            for (const char* rsym : {"", "\n$rsym"}) {
                SCOPED_TRACE(method + " " + k.sym + rsym);
                const run_dir d(nh3, method + rsym, k.sym);
                place(d, k.atoms);
                const auto c = d.calc();
                ASSERT_EQ(c.group.symbol.substr(0, std::strlen(k.sym)), k.sym);
                const auto r = run_rel(c, d.v);
                EXPECT_EQ(count_of(r.out, "of irrep"), *rsym != 0 && !local ? k.blocks : 0u) << r.out;
                EXPECT_EQ(count_of(r.out, "Performing local relativistic X2C"), local ? 1u : 0u);
                const auto e = spectrum(c, r.h, r.s);
                ASSERT_EQ(e.size(), ref.size());
                for (std::size_t i = 0; i < ref.size(); ++i)
                    EXPECT_NEAR(e[i], ref[i], 1e-9 * std::max(1.0, std::fabs(ref[i]))) << i;
            }
    }
}

// The SAO print of $intsdebug: the overlap as returned (merged over the partners of the complex pair e of C3)
// and h as contracted, before the merge that makes it the returned h.
TEST(RelativisticDriver, SaoPrintShowsTheMergedOverlapAndTheContractedHamiltonian) {
    const run_dir d(fs::path(QX_TEST_DATA) / "ibo/nh3_svp_c3", "$rx2c");
    const auto c = d.calc();
    qx::symstandv_rel_args a;
    a.calc = &c;
    a.kw = &d.v;
    a.sao_print = true;
    std::vector<double> s, h;
    std::ostringstream out;
    qx::symstandv_rel(a, s, h, out);
    const std::string text = out.str();
    const std::string dash = "       ----------------------\n";
    const auto values_after = [&](const std::string& title) {
        const std::string head = dash + " " + title + "\n" + dash;
        const auto p = text.find(head);
        EXPECT_NE(p, std::string::npos) << title;
        std::vector<double> v;
        if (p == std::string::npos) return v;
        std::istringstream line(
            text.substr(p + head.size(), text.find('\n', p + head.size()) - p - head.size()));
        for (std::string x; line >> x;)
            v.push_back(std::stod(x));
        return v;
    };
    const auto ps = values_after("           OVERLAP(SAO)     "),
               ph = values_after("            T + V (SAO)     ");
    expect_close(ps, s, 1e-12, "printed S");
    ASSERT_EQ(ph.size(), h.size());
    double moved = 0.0;
    for (std::size_t k = 0; k < h.size(); ++k)
        moved = std::max(moved, std::fabs(ph[k] - h[k]));
    EXPECT_GT(moved, 1e-3);
    auto merged = ph;
    const qx::point_group_layer layer(c.group, c.sao, c.symshell, &c.symnuc, c.ncart(), c.spherical);
    layer.syredu(merged.data());
    expect_close(merged, h, 1e-10, "merged printed h");
}

TEST(RelativisticDriver, DkhAndBssRunsAnnounceThemselves) {
    const run_dir dkh(hbr, "$rdkh"), bss(hbr, "$rbss"), x2c(hbr, "$rx2c");
    const auto c = dkh.calc();
    const auto rd = run_rel(c, dkh.v), rs = run_rel(c, bss.v), rx = run_rel(c, x2c.v);
    EXPECT_NE(rd.out.find("\n Performing relativistic DKH transformation with order  4\n"), std::string::npos);
    EXPECT_NE(rs.out.find("\n Performing relativistic BSS transformation\n"), std::string::npos);
    EXPECT_EQ(rs.out.find("Estimated memory"), std::string::npos);
    EXPECT_NE(rx.out.find("\n Estimated memory requirements for X2C quantities in MB: 1\n\n"), std::string::npos);
    // BSS decouples exactly too, in another picture, so its contracted energies differ slightly; DKH4 lies
    // close to both
    const auto ex = spectrum(c, rx.h, rx.s), es = spectrum(c, rs.h, rs.s), ed = spectrum(c, rd.h, rd.s);
    EXPECT_NEAR(es[0], ex[0], 1e-4 * std::fabs(ex[0]));
    EXPECT_NEAR(ed[0], ex[0], 1e-3 * std::fabs(ex[0]));
}

// The X2C memory estimate truncates every quotient by 2^20 (worked by hand: n = 1000 two-component is
// 16 x 34 + 8 x (37 + 3) + 1; scalar 8 x (19 + 1) + 1), so a small block reports 1 MB.
TEST(RelativisticDriver, X2cMemoryEstimateTruncatesEveryQuotient) {
    struct row {
        std::int64_t n;
        bool two_component;
        std::int64_t mb;
    };
    for (const row& r : {row{100, true, 1}, row{100, false, 1}, row{1000, true, 865}, row{1000, false, 161},
                         row{2000, false, 665}})
        EXPECT_EQ(qx::x2c_memory_estimate(r.n, r.two_component), r.mb) << r.n << " " << r.two_component;
}

TEST(RelativisticDriver, SymbolicDkhRouteAgreesWithTheMatrixDkh) {
    const run_dir matrix(water, "$rdkh 2"), symbolic(water, "$rdkh 2\n$olddkh");
    const auto c = matrix.calc();
    testing::internal::CaptureStdout();
    const auto rm = run_rel(c, matrix.v), rs = run_rel(c, symbolic.v);
    testing::internal::GetCapturedStdout();
    const auto em = spectrum(c, rm.h, rm.s), es = spectrum(c, rs.h, rs.s);
    for (std::size_t i = 0; i < em.size(); ++i)
        EXPECT_NEAR(es[i], em[i], 1e-8 * std::max(1.0, std::fabs(em[i]))) << i;
}

TEST(RelativisticDriver, LocalDecouplingOfHydrogenBromide) {
    const run_dir whole(hbr, "$rx2c"), dlu(hbr, "$rx2c\n$rlocal"), dlh(hbr, "$rx2c\n$rlocal\n$rlocpara 1"),
        dkh(hbr, "$rlocal");
    const auto c = whole.calc();
    const auto rw = run_rel(c, whole.v), ru = run_rel(c, dlu.v), rh = run_rel(c, dlh.v), rd = run_rel(c, dkh.v);
    // the one electron of HBr35+ sits at bromine, where DLU decouples exactly
    const auto ew = spectrum(c, rw.h, rw.s), eu = spectrum(c, ru.h, ru.s), eh = spectrum(c, rh.h, rh.s);
    EXPECT_NEAR(eu[0], ew[0], 1e-4);
    EXPECT_NEAR(eh[0], ew[0], 1e-2);
    EXPECT_NE(ru.out.find("DLU local scheme used in DKH/X2C/BSS"), std::string::npos);
    EXPECT_NE(ru.out.find("\n  Performing local relativistic X2C transformation\n"), std::string::npos);
    EXPECT_NE(rh.out.find("DLH local scheme used in DKH/X2C/BSS"), std::string::npos);
    EXPECT_NE(rd.out.find("\n  Performing local relativistic DKH transformation with order  4\n"), std::string::npos);
    EXPECT_EQ(rd.out.find("Estimated memory"), std::string::npos);
}

// The two-component road, reached by callers passing the switch.
rel_result run_rel_2c(const qx::calculation& c, const qx::vcontrol& v, std::vector<double>& so) {
    qx::symstandv_rel_args a;
    a.calc = &c;
    a.kw = &v;
    a.two_component = true;
    a.so = &so;
    rel_result r;
    std::ostringstream out;
    qx::symstandv_rel(a, r.s, r.h, out);
    r.out = out.str();
    return r;
}

TEST(RelativisticDriver, TwoComponentRoadOfHydrogenBromide) {
    const run_dir whole(hbr, "$rx2c", "c1"), dlu(hbr, "$rx2c\n$rlocal", "c1"), snso(hbr, "$rbss\n$snso\n$snsopara 1", "c1");
    const auto c = whole.calc();
    std::vector<double> kw, ku, ks;
    const auto rw = run_rel_2c(c, whole.v, kw), ru = run_rel_2c(c, dlu.v, ku), rs = run_rel_2c(c, snso.v, ks);
    const i64 n = c.nbf();
    const std::size_t L = std::size_t(n * (n + 1) / 2);
    ASSERT_EQ(kw.size(), 3 * L);
    ASSERT_EQ(ku.size(), 3 * L);
    double big = 0.0, diag = 0.0, diff = 0.0;
    for (std::size_t k = 0; k < 3; ++k)
        for (i64 i = 1; i <= n; ++i)
            for (i64 j = 1; j <= i; ++j) {
                const std::size_t e = k * L + std::size_t(i * (i - 1) / 2 + j - 1);
                big = std::max(big, std::fabs(kw[e]));
                diff = std::max(diff, std::fabs(kw[e] - ku[e]));
                if (i == j) diag = std::max({diag, std::fabs(kw[e]), std::fabs(ku[e]), std::fabs(ks[e])});
            }
    EXPECT_GT(big, 1.0);
    EXPECT_LT(diag, 1e-10 * big);
    // the SO parts are those of the bromine block, which DLU decouples exactly
    EXPECT_LT(diff, 1e-3 * big);
    const auto ew = spectrum(c, rw.h, rw.s), eu = spectrum(c, ru.h, ru.s);
    EXPECT_NEAR(eu[0], ew[0], 1e-4);
    EXPECT_NE(rw.out.find("\n Performing 2c relativistic X2C transformation\n"), std::string::npos);
    EXPECT_NE(ru.out.find("\n Performing 2c local relativistic X2C transformation\n"), std::string::npos);
    EXPECT_NE(rs.out.find("Modified SNSO parameters selected"), std::string::npos);
    EXPECT_NE(rs.out.find("\n Performing 2c relativistic BSS transformation\n"), std::string::npos);
}

TEST(RelativisticDriver, TwoComponentRunsDecoupleOneBlockAndCheckTheirSnsoSet) {
    const run_dir sym(hbr, "$rdkh 3\n$rsym");
    const auto c = sym.calc();
    std::vector<double> so;
    const auto r = run_rel_2c(c, sym.v, so);
    EXPECT_NE(r.out.find("Symmetry blocking used in DKH/X2C/BSS"), std::string::npos);
    EXPECT_EQ(count_of(r.out, "Performing 2c relativistic DKH transformation with order  3\n"), 1u);
    EXPECT_EQ(count_of(r.out, "Constructing 1c X2C-Dirac matrix of irrep"), 0u);
    const run_dir bad(hbr, "$rx2c\n$snso\n$snsopara 2");
    qx::symstandv_rel_args a;
    a.calc = &c;
    a.kw = &bad.v;
    a.two_component = true;
    std::vector<double> s, h;
    std::ostringstream out;
    EXPECT_EQ(qxtest::fatal_text([&] { qx::symstandv_rel(a, s, h, out); }), "No such SNSO parameters");
    EXPECT_NE(out.str().find(" snsopara= 2\n"), std::string::npos);
}

// A basis of a single contracted shell still has spin-orbit integrals between its primitives: one p shell
// on a neon nucleus gives nonzero spin-orbit parts, and the spherical atom makes the three components
// images of one another under the cyclic turn x -> y -> z.
TEST(RelativisticDriver, OneContractedShellKeepsItsSpinOrbitCoupling) {
    const qx_test::scratch_dir src;
    qx_test::write_file(src.path() / "coord", "$coord\n  0.0  0.0  0.0  ne\n$end\n");
    qx_test::write_file(src.path() / "basis",
                        "$basis\n*\nne p-only\n*\n   2  p\n  3.7000000000      0.50000000000\n"
                        "  0.9000000000      0.60000000000\n*\n$end\n");
    qx_test::write_file(src.path() / "control",
                        "$title\nNe, one p shell\n$symmetry c1\n$coord file=coord\n$atoms\n"
                        "ne 1    basis=ne p-only\n$basis file=basis\n$end\n");
    const run_dir run(src.path(), "$rx2c");
    const auto c = run.calc();
    ASSERT_EQ(c.nbf(), 3);
    std::vector<double> so;
    const auto r = run_rel_2c(c, run.v, so);
    ASSERT_EQ(so.size(), 18u);
    // packed (y, x) of the z part, (z, y) of the x part, (z, x) of the y part
    const double zyx = so[12 + 1], xzy = so[0 + 4], yzx = so[6 + 3];
    EXPECT_GT(std::fabs(zyx), 1e-5);
    EXPECT_NEAR(xzy, zyx, 1e-10);
    EXPECT_NEAR(yzx, -zyx, 1e-10);
    // The two-component h of the bare Z = 10 nucleus, h(aa) = h + i Kz/2, h(ab) = (Ky + i Kx)/2 with the
    // stored (r, c) the element (r, c), h(bb) and h(ba) their Kramers partners, must put the two j = 1/2
    // states below the four j = 3/2 states of the p space, as the Dirac equation does (the exact 2p levels
    // lie Z^4/(32 c^2) = 0.0166 hartree apart; two primitives reach only a part of that). The complex
    // 6 x 6 problem is solved as the real 12 x 12 one [[Re, -Im], [Im, Re]], whose eigenvalues come twice.
    const i64 n = 3, m = 2 * n, M = 2 * m;
    const auto sq = rhtest::square(r.s, n), hq = rhtest::square(r.h, n);
    const auto part = [&](std::size_t k) {
        std::vector<double> a(std::size_t(n * n), 0.0);
        for (i64 i = 1; i <= n; ++i)
            for (i64 j = 1; j < i; ++j) {
                const double v = 0.5 * so[k * 6 + std::size_t(i * (i - 1) / 2 + j - 1)];
                a[std::size_t((j - 1) * n + i - 1)] = v;
                a[std::size_t((i - 1) * n + j - 1)] = -v;
            }
        return a;
    };
    const auto kx = part(0), ky = part(1), kz = part(2);
    std::vector<double> A(std::size_t(M * M), 0.0), B(A.size(), 0.0);
    const auto put = [&](i64 r0, i64 c0, const std::vector<double>& x, double f) {
        for (i64 j = 0; j < n; ++j)
            for (i64 i = 0; i < n; ++i)
                A[std::size_t((c0 + j) * M + r0 + i)] += f * x[std::size_t(j * n + i)];
    };
    // complex block (rb, cb) of H with real part re and imaginary part im, into [[Re, -Im], [Im, Re]]
    const auto cput = [&](i64 rb, i64 cb, const std::vector<double>* re, double fr,
                          const std::vector<double>* im, double fi) {
        if (re != nullptr) {
            put(rb * n, cb * n, *re, fr);
            put(m + rb * n, m + cb * n, *re, fr);
        }
        if (im != nullptr) {
            put(m + rb * n, cb * n, *im, fi);
            put(rb * n, m + cb * n, *im, -fi);
        }
    };
    cput(0, 0, &hq, 1.0, &kz, 1.0);
    cput(1, 1, &hq, 1.0, &kz, -1.0);
    cput(0, 1, &ky, 1.0, &kx, 1.0);
    cput(1, 0, &ky, -1.0, &kx, 1.0);
    for (i64 b = 0; b < 4; ++b)
        for (i64 j = 0; j < n; ++j)
            for (i64 i = 0; i < n; ++i)
                B[std::size_t((b * n + j) * M + b * n + i)] = sq[std::size_t(j * n + i)];
    const auto e = rhtest::eigenvalues(A, B, M);
    // lowest four values: the j = 1/2 pair (twice each), then eight of the j = 3/2 quartet
    EXPECT_NEAR(e[3], e[0], 1e-9);
    EXPECT_NEAR(e[11], e[4], 1e-9);
    EXPECT_GT(e[4] - e[0], 1e-3);
}
} // namespace

namespace {

// The contraction against the dense C^T X C: X(p mu, q nu) and X(q mu, p nu) differ for a matrix that is not
// a local operator, so a diagonal shell pair of several primitives needs both orders of its primitive pairs.
// In C1 X is any matrix; with symmetry, where only the symmetry-unique shell pairs are contracted, it is the
// invariant S T + T S of the decontracted integrals or, for the antisymmetric spin-orbit parts, S T - T S.
// An antisymmetric matrix lands with the opposite sign wherever the column SAO comes after the row SAO, and
// keeps a zero diagonal in any basis: already in C1 a spherical d function is an SAO over several Cartesian
// ones, and in C3 no operation turns the pair of two hydrogens into its transpose.
TEST(Contraction, EqualsTheDenseContractionOfANonLocalMatrix) {
    const fs::path nh3 = fs::path(QX_TEST_DATA) / "ibo/nh3_svp_c3";
    struct contraction_case {
        fs::path dir;
        const char* sym;
        double mirror;
    };
    for (const contraction_case& k : {contraction_case{water, "c1", 1.0}, contraction_case{water, "c1", -1.0},
                                      contraction_case{water, "c2v", 1.0}, contraction_case{water, "c2v", -1.0},
                                      contraction_case{nh3, "", 1.0}, contraction_case{nh3, "", -1.0}}) {
        SCOPED_TRACE(k.dir.filename().string() + " " + k.sym + (k.mirror < 0.0 ? " antisymmetric" : ""));
        const run_dir d(k.dir, "", k.sym);
        const auto c = d.calc();
        const auto dec = qx::decontract(c.view);
        const i64 ns = dec.n_s, nb = c.nbf();
        // the packed lower triangle of x by rows, element (i, j) for i >= j from 0
        std::vector<double> x(std::size_t(ns * (ns + 1) / 2));
        if (c.group.ntrans == 1) {
            for (i64 i = 0; i < ns; ++i)
                for (i64 j = 0; j <= i; ++j) {
                    const double a = std::cos(0.3 * double(i)) * std::cos(0.7 * double(j)),
                                 b = std::cos(0.3 * double(j)) * std::cos(0.7 * double(i));
                    x[std::size_t(i * (i + 1) / 2 + j)] = a + k.mirror * b;
                }
        } else {
            std::ostringstream quiet;
            const auto I = qx::stvpvp(dec, c.mol, 50.0, false, false, quiet);
            const auto S = rhtest::square(I.S, ns), T = rhtest::square(I.T, ns);
            std::vector<double> st(std::size_t(ns * ns));
            qx::dgemm('N', 'N', ns, ns, ns, 1.0, S.data(), ns, T.data(), ns, 0.0, st.data(), ns);
            for (i64 i = 0; i < ns; ++i)
                for (i64 j = 0; j <= i; ++j)
                    x[std::size_t(i * (i + 1) / 2 + j)] =
                        st[std::size_t(j * ns + i)] + k.mirror * st[std::size_t(i * ns + j)];
        }
        // C: decontracted spherical functions over the contracted ones
        std::vector<double> C(std::size_t(ns * nb), 0.0);
        for (std::size_t e = 0; e < dec.contracted.size(); ++e) {
            const qx::shell& sh = c.view[dec.contracted[e]];
            const auto p = std::size_t(dec.primitive[e]);
            const double w = sh.contr[p] / qx::primitive_norm(sh.l, sh.alpha[p]);
            for (i64 m = 0; m < qx::nsph(sh.l); ++m)
                C[std::size_t((c.view.shell2bf[std::size_t(dec.contracted[e] - 1)] - 1 + m) * ns + dec.first_sph[e] + m)] = w;
        }
        std::vector<double> X(std::size_t(ns * ns));
        for (i64 i = 0; i < ns; ++i)
            for (i64 j = 0; j <= i; ++j) {
                X[std::size_t(j * ns + i)] = x[std::size_t(i * (i + 1) / 2 + j)];
                X[std::size_t(i * ns + j)] = k.mirror * x[std::size_t(i * (i + 1) / 2 + j)];
            }
        const auto U = qx::sao_ao_map(c);
        const i64 nsao = c.sao.nsaotot;
        std::vector<double> CU(std::size_t(ns * nsao)), XCU(CU.size()), ref(std::size_t(nsao * nsao));
        qx::dgemm('N', 'N', ns, nsao, nb, 1.0, C.data(), ns, U.data(), nb, 0.0, CU.data(), ns);
        qx::dgemm('N', 'N', ns, nsao, ns, 1.0, X.data(), ns, CU.data(), ns, 0.0, XCU.data(), ns);
        qx::dgemm('T', 'N', nsao, nsao, ns, 1.0, CU.data(), ns, XCU.data(), ns, 0.0, ref.data(), nsao);
        const qx::point_group_layer layer(c.group, c.sao, c.symshell, &c.symnuc, c.ncart(), c.spherical);
        std::vector<double> out;
        qx::contrf(x, dec, c.view, c.mol, layer, out, k.mirror);
        // the partner blocks of a complex-pair irrep are merged as the driver merges them
        if (k.mirror > 0.0)
            layer.syredu(out.data());
        else
            qx::syredu_antisymmetric(c.group, c.nsao.data(), out.data());
        i64 o = 0, col = 0;
        double err = 0.0, big = 0.0;
        for (std::size_t g = 0; g < c.nsao.size(); ++g) {
            const i64 n = c.nsao[g];
            for (i64 i = 0; i < n; ++i)
                for (i64 j = 0; j <= i; ++j) {
                    const double r = ref[std::size_t((col + j) * nsao + col + i)];
                    big = std::max(big, std::fabs(r));
                    err = std::max(err, std::fabs(out[std::size_t(o + i * (i + 1) / 2 + j)] - r));
                }
            o += n * (n + 1) / 2;
            col += n * c.group.irdim[g];
        }
        EXPECT_GT(big, 1e-2);
        EXPECT_LT(err, 1e-12 * std::max(1.0, big));
    }
}

// A block whose overlap has the eigenvalues 1e-14 and 1 (diagonal): the first direction is dropped, so the
// decoupled block is T + V of the second function alone and the overlap loses its first element; with
// 2e-14 both stay and the block comes back as it went in.
TEST(BlockDecoupling, OverlapEigenvalueAtTheThresholdIsDropped) {
    qx::rel_settings set;
    set.x2c = true;
    qx::block_decoupling b;
    b.settings = &set;
    b.kernel = &pass_through;
    b.irrep = 1;
    for (const double low : {1e-14, 2e-14}) {
        SCOPED_TRACE(low);
        std::vector<double> S = {low, 0.0, 1.0}, T = {0.5, 0.2, 0.7}, V = {-0.1, 0.05, -0.3}, W(3, 0.0);
        std::ostringstream out;
        qx::decouple_block(b, 2, S, T, V, W, out);
        const bool dropped = low == 1e-14;
        EXPECT_EQ(S[0], dropped ? 0.0 : low);
        EXPECT_EQ(S[1], 0.0);
        EXPECT_DOUBLE_EQ(S[2], 1.0);
        const std::vector<double> h = dropped ? std::vector<double>{0.0, 0.0, 0.4}
                                              : std::vector<double>{0.4, 0.25, 0.4};
        for (std::size_t k = 0; k < 3; ++k)
            EXPECT_NEAR(T[k], h[k], 1e-14) << k;
        EXPECT_EQ(out.str(), "");
    }
}

TEST(BlockDecoupling, ABlockWithoutOverlapStops) {
    qx::rel_settings set;
    set.x2c = true;
    qx::block_decoupling b;
    b.settings = &set;
    b.irrep = 3;
    std::vector<double> S(3, 0.0), T(3, 1.0), V(3, 0.0), W(3, 0.0);
    std::ostringstream out;
    EXPECT_EQ(qxtest::fatal_text([&] { qx::decouple_block(b, 2, S, T, V, W, out); }),
              "relativistic decoupling: the overlap of block 3 has no eigenvalue above 1e-14");
}

} // namespace

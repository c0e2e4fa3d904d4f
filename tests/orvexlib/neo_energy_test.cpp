// The NEO energy terms against numpy traces (tests/data/neo/neonewerg.txt, made by numpy_neonewerg.py
// beside it), the history the convergence control reads, and the nuclear virial analysis.
#include "orvexlib/neo_energy.hpp"
#include "scf_side_support.hpp"
#include "support/reference_values.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

namespace {

using namespace scf_side_test;
using qx::scf::i64;
using vec = std::vector<double>;

qx::scf::sao_blocks blocks(std::vector<i64> n, std::vector<i64> deg) {
    qx::scf::sao_blocks b;
    b.n = std::move(n);
    b.deg = std::move(deg);
    b.labels.assign(b.n.size(), "a");
    return b;
}

struct numpy_case {
    std::map<std::string, vec> v = qx_test::read_key_values(std::string(QX_TEST_DATA) + "/neo/neonewerg.txt");
    qx::scf::sao_blocks be = blocks({3, 2}, {1, 2}), bn = blocks({2, 1}, {1, 2});
    qx::neo_kind el() const { return {&be, true, v.at("elD").data(), v.at("elH").data(), v.at("elF").data(), v.at("elM").data()}; }
    qx::neo_kind nu() const { return {&bn, false, v.at("nuD").data(), v.at("nuH").data(), v.at("nuF").data(), v.at("nuM").data()}; }
    double ref(const char* k) const { return v.at(k).at(0); }
};

TEST(NeoNewerg, TermsEqualNumpyTracesAndTheFirstIterationStartsTheHistory) {
    const numpy_case c;
    ASSERT_EQ(c.v.at("elD").size(), std::size_t(2 * c.be.ntri()));
    qx::neo_energies e;
    qx::neonewerg(e, c.ref("eadd"), c.ref("erep"), c.el(), c.nu());
    const double tol = 1e-14;
    EXPECT_NEAR(e.e1e, c.ref("e1e"), tol);
    EXPECT_NEAR(e.e2e, c.ref("e2e"), tol);
    EXPECT_NEAR(e.mixe, c.ref("mixe"), tol);
    EXPECT_NEAR(e.e1n, c.ref("e1n"), tol);
    EXPECT_NEAR(e.e2n, c.ref("e2n"), tol);
    EXPECT_NEAR(e.mixn, c.ref("mixn"), tol);
    EXPECT_NEAR(e.etot, c.ref("etot"), 4 * tol);
    // an empty history: the change is -E and the third history word is Erep
    EXPECT_EQ(e.de, -e.etot);
    EXPECT_EQ(e.erep_back2, c.ref("erep"));
    EXPECT_EQ(e.e1e_back2, 0.0);
    EXPECT_EQ(e.e2n_back2, 0.0);

    // the second call shifts the first call's terms into the history
    const qx::neo_energies first = e;
    qx::neonewerg(e, 0.0, 1.0, c.el(), c.nu());
    EXPECT_EQ(e.e1e_prev, first.e1e);
    EXPECT_EQ(e.e2e_prev, first.e2e);
    EXPECT_EQ(e.e1n_prev, first.e1n);
    EXPECT_EQ(e.e2n_prev, first.e2n);
    EXPECT_EQ(e.etot_prev, first.etot);
    EXPECT_NEAR(e.de, first.etot - e.etot, 1e-14);
    EXPECT_NEAR(first.etot - e.etot, 22.5 + c.ref("eadd"), 1e-12); // only Erep and the added term changed
    qx::neonewerg(e, 0.0, 1.0, c.el(), c.nu());
    EXPECT_EQ(e.e1e_back2, first.e1e);
    EXPECT_EQ(e.e2n_back2, first.e2n);
    EXPECT_EQ(e.erep_back2, (first.e1e + first.e2e) + 1.0);
}

TEST(NeoNewerg, ZeroMatricesGiveErepAndMixedOnlyFockGivesNoPureTerms) {
    const auto be = blocks({2}, {1}), bn = blocks({1}, {1});
    const vec z3(3, 0.0), z1(1, 0.0);
    qx::neo_energies e;
    qx::neonewerg(e, 0.0, 7.25, {&be, false, z3.data(), z3.data(), z3.data(), z3.data()},
                  {&bn, false, z1.data(), z1.data(), z1.data(), z1.data()});
    EXPECT_EQ(e.etot, 7.25);
    EXPECT_EQ(e.e1e, 0.0);
    EXPECT_EQ(e.mixn, 0.0);
    // Fmix = F: no pure two-particle energy, and equal mixed traces X add X once
    const vec de{1.0, 0.5, 2.0}, fe{0.25, 0.5, 0.125}, he{1.0, 0.0, 1.0}, dn{2.0}, fn{0.5}, hn{0.5};
    qx::neonewerg(e, 0.0, 1.0, {&be, false, de.data(), he.data(), fe.data(), fe.data()},
                  {&bn, false, dn.data(), hn.data(), fn.data(), fn.data()});
    const double x = 0.25 + 2 * 0.5 * 0.5 + 2.0 * 0.125; // tr(De Fe) = 1 = tr(Dn Fn)
    EXPECT_EQ(e.e2e, 0.0);
    EXPECT_EQ(e.e2n, 0.0);
    EXPECT_DOUBLE_EQ(e.mixe + e.mixn, x);
    EXPECT_DOUBLE_EQ(e.etot, 1.0 + 3.0 + 1.0 + x);
}

// Restricted open-shell electrons (sets: total, open shell): the open shell's own part counts once less,
// E2e = 1/2 (tr(D1 F1) - tr(D1 M1) - tr(D2 G2)), by hand over one irrep of two functions of degeneracy 2;
// the mixed energy is the total's alone.
TEST(NeoNewerg, OpenShellSetTakesItsOwnPartOff) {
    const auto be = blocks({2}, {2}), bn = blocks({1}, {1});
    // packed (1,1), (2,1), (2,2); tr(A B) = a11 b11 + 2 a21 b21 + a22 b22
    const vec de{1.0, 0.5, 2.0, 0.5, 0.25, 1.0}, fe{0.25, 0.5, 0.125, 0.5, -1.0, 2.0},
        me{0.125, 0.0, 0.5, 0.0, 0.0, 0.0}, he(6, 0.0), z1(1, 0.0);
    qx::neo_energies e;
    qx::neonewerg(e, 0.0, 0.0, {&be, false, de.data(), he.data(), fe.data(), me.data(), 2},
                  {&bn, false, z1.data(), z1.data(), z1.data(), z1.data()});
    const double d1f1 = 0.25 + 2 * 0.25 + 0.25, d1m1 = 0.125 + 1.0, d2g2 = 0.25 - 0.5 + 2.0;
    EXPECT_DOUBLE_EQ(e.e2e, 0.5 * 2.0 * (d1f1 - d1m1 - d2g2));
    EXPECT_DOUBLE_EQ(e.mixe, 0.5 * 2.0 * d1m1);
    EXPECT_DOUBLE_EQ(e.etot, e.e2e + e.mixe);
}

// One nuclear function: kinetic (unit mass), overlap 1, density 1 and the given occupation.
struct one_function {
    qx::scf::sao_blocks b = blocks({1}, {1});
    vec t, s{1.0}, d{1.0}, occ;
    qx::neovirlap_input in;
    one_function(double kinetic, double occupation) : t{kinetic}, occ{occupation} {
        in.blocks = &b;
        in.kinetic = t.data();
        in.overlap = s.data();
        in.density = d.data();
        in.occ = occ.data();
    }
};

TEST(NeoVirlap, BoxAndEnergyLineOfAConvergedRun) {
    workdir w;
    write_file(w.path() / "control", "$title\n$end\n");
    one_function f(2.0 * qx::neo_proton_mass, 1.0);
    qx::neovirlap_input& in = f.in;
    const vec& t = f.t;
    in.energy = -4.0;
    in.converged = 1;
    qx::scf::virial_result r;
    const std::string out = stdout_of([&] { r = qx::neovirlap(in, std::cout); });
    EXPECT_DOUBLE_EQ(t[0], 2.0); // the caller's array now holds the proton kinetic matrix
    EXPECT_DOUBLE_EQ(r.kinetic, 2.0);
    EXPECT_DOUBLE_EQ(r.virial, 1.5);
    const std::string box = "\n"
                   "                  ------------------------------------------ \n"
                   "                 |  total energy      =     -4.00000000000  |\n"
                   "                  ------------------------------------------ \n"
                   "                 :  kinetic energy    =      2.00000000000  :\n"
                   "                 :  potential energy  =     -6.00000000000  :\n"
                   "                 :  virial theorem    =      1.50000000000  :\n"
                   "                 :  wavefunction norm =      1.00000000000  :\n"
                   "                  .......................................... \n"
                   "\n";
    EXPECT_EQ(out.substr(0, box.size()), box);
    EXPECT_TRUE(has(read_file(w.path() / "control"), "-4.0000")) << read_file(w.path() / "control");
    EXPECT_FALSE(std::filesystem::exists(w.path() / "orvex_problem"));
}

TEST(NeoVirlap, FailureNoticeAndProblemFileOfAnUnconvergedOpenShellRun) {
    workdir w;
    write_file(w.path() / "control", "$end\n");
    one_function f(0.0, 0.0);
    qx::neovirlap_input& in = f.in;
    in.nspin = 2;
    in.energy = 0.0; // E = 0 and N = 0: the ratio and the norm show 0 instead of a division fault
    in.title = "hcn   ";
    qx::scf::virial_result r;
    const std::string out = stdout_of([&] { r = qx::neovirlap(in, std::cout); });
    EXPECT_EQ(r.virial, 0.0);
    EXPECT_EQ(r.norm, 0.0);
    const std::string notice = "\n ATTENTION : $energy will not be updated since \n"
                               " this calculation did not converge (sob) \n\n"
                               " A POSSIBLE REASON MAY BE THAT ...\n"
                               " - THE GEOMETRY IS FAR FROM BEING REASONABLE\n"
                               " - THIS IS AN OPEN SHELL CALCULATION (GOSH)\n\n";
    EXPECT_TRUE(has(out, " .......................................... \n\n" + notice)) << out;
    EXPECT_EQ(read_file(w.path() / "orvex_problem"), "\n THE TITLE OF THIS CALCULATION IS ... \nhcn\n\n"
                                                     " THE DIRECT SCF CALCULATION FAILED TO CONVERGE\n\n"
                                                     " A POSSIBLE REASON MAY BE THAT ...\n"
                                                     " - THE GEOMETRY IS FAR FROM BEING REASONABLE\n"
                                                     " - THIS IS AN OPEN SHELL CALCULATION (GOSH)\n\n");
    EXPECT_FALSE(has(read_file(w.path() / "control"), "$energy"));
}

// The failure notice replaces an earlier one whole: written, it holds the whole notice and nothing of
// its scratch file is left; cut off half-way (here by the file-size limit, below the size of the notice of
// a long title and above that of the lines of the stop), the run stops naming the file and the notice of
// the run before stays as it was.
TEST(NeoVirlap, ProblemFileIsReplacedWholeOrNotAtAll) {
    struct row {
        const char* what;
        rlim_t limit; // 0: none
    };
    for (const row c : {row{"written", 0}, row{"write cut off", 1024}}) {
        SCOPED_TRACE(c.what);
        workdir w;
        write_file(w.path() / "control", "$end\n");
        const std::string old = "\n THE TITLE OF THIS CALCULATION IS ... \nearlier run\n";
        write_file(w.path() / "orvex_problem", old);
        one_function f(1.0, 1.0);
        f.in.energy = -1.0;
        const std::string title(3000, 't');
        f.in.title = title;
        std::ostringstream out;
        if (c.limit == 0) {
            qx::neovirlap(f.in, out);
            const std::string notice = read_file(w.path() / "orvex_problem");
            EXPECT_TRUE(has(notice, "\n" + title + "\n\n THE DIRECT SCF CALCULATION FAILED TO CONVERGE\n"))
                << notice;
            EXPECT_TRUE(notice.ends_with(" - THE GEOMETRY IS FAR FROM BEING REASONABLE\n")) << notice;
        } else {
            std::string message;
            stdout_of_stop(
                [&] {
                    const file_size_limit limit(c.limit);
                    qx::neovirlap(f.in, out);
                },
                &message);
            EXPECT_TRUE(has(message, "cannot write orvex_problem")) << message;
            EXPECT_EQ(read_file(w.path() / "orvex_problem"), old);
        }
        EXPECT_EQ(other_files(w.path(), {"control", "orvex_problem"}), std::vector<std::string>{});
    }
}

} // namespace

// Direct perturbation theory after a restricted open-shell SCF, end to end: triplet methylene converged by
// this program's SCF (from psi4's orbitals in C1, from the core Hamiltonian in C2v, where the open 3a1 shares
// its irrep with the closed 1a1 and 2a1) and psi4's orbitals of the same state read as they are
// (tests/data/dpt/ch2_rohf) print the same three terms, though the orbital energies of the three differ.
#include <gtest/gtest.h>

#include "run_support.hpp"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace {

namespace fs = std::filesystem;
using program_test::number_after;
using program_test::read_all;

const fs::path fixture = fs::path(QX_SOURCE_DIR) / "tests" / "data" / "dpt" / "ch2_rohf";

// psi4's ROHF energy of the fixture's state (the first lines of ch2_rohf.psi4).
constexpr double psi4_energy = -38.888633009314;

const char* const c2v_groups = "$symmetry c2v\n$scfmo none\n$closed shells\n a1  1-2  ( 2 )\n b2  1  ( 2 )\n"
                               "$open shells type=1\n a1  3  ( 1 )\n b1  1  ( 1 )\n$roothaan 1\n a = 1 b = 2\n";

struct dpt_run {
    std::map<std::string, double> terms;
    std::string log;
};

// The fixture in dir with its $symmetry and orbital and occupation groups replaced by groups (none: as it
// is), before $end.
void prepare(const fs::path& dir, const std::string& groups) {
    for (const char* f : {"basis", "coord", "mos", "control"})
        fs::copy_file(fixture / f, dir / f);
    if (groups.empty()) return;
    std::string c = read_all(dir / "control");
    c = c.substr(0, c.find("$symmetry")) + "$coord file=coord\n$atoms\nc  1    basis=c def2-SVP\n" +
        "h  2,3    basis=h def2-SVP\n$basis file=basis\n" + groups + "$end\n";
    std::ofstream(dir / "control") << c;
}

// The table of orvex with $dpt in dir.
dpt_run dpt_table(const fs::path& dir) {
    std::string c = read_all(dir / "control");
    c.insert(c.rfind("$end"), "$dpt\n");
    std::ofstream(dir / "control") << c;
    dpt_run r;
    EXPECT_EQ(program_test::run_in(dir, QX_ORVEX, {}), 0) << read_all(dir / "out");
    r.log = read_all(dir / "out");
    for (const char* label : {"Reorthonormal.     :", "pVp   (scalar)     :", "pgp   (scalar)     :",
                              "Total (scalar)     :"})
        r.terms[label] = number_after(r.log, label);
    return r;
}

// The SCF of dir (converged to 1e-10 in the energy), then the table.
dpt_run scf_then_dpt(const fs::path& dir) {
    std::string c = read_all(dir / "control");
    c.insert(c.rfind("$end"), "$scfconv 10\n$denconv 1e-8\n$scfiterlimit 80\n");
    std::ofstream(dir / "control") << c;
    EXPECT_EQ(program_test::run_in(dir, QX_SCF_HARNESS, {}), 0) << read_all(dir / "out");
    const std::string scf = read_all(dir / "out");
    EXPECT_NEAR(number_after(scf, "|  total energy      ="), psi4_energy, 1e-8) << scf;
    return dpt_table(dir);
}

TEST(DptRohf, OwnScfInC1AndC2vAndPsi4OrbitalsGiveTheSameTerms) {
    program_test::run_dirs dirs("qx_dpt_rohf_");
    const fs::path as_read = dirs.fresh(), c1 = dirs.fresh(), c2v = dirs.fresh();
    prepare(as_read, "");
    prepare(c1, "");
    prepare(c2v, c2v_groups);
    const dpt_run ref = dpt_table(as_read);
    // the fixture's terms, as the independent script gives them (721.196497306691, -2471.709289254122 and
    // 574.068593211860 before the factor 1/(4c^2))
    EXPECT_NEAR(ref.terms.at("Reorthonormal.     :"), 0.00960117259, 2e-11) << ref.log;
    const std::pair<const char*, dpt_run> runs[] = {{"own SCF, C1", scf_then_dpt(c1)},
                                                    {"own SCF, C2v", scf_then_dpt(c2v)}};
    for (const auto& [name, run] : runs) {
        SCOPED_TRACE(name);
        for (const auto& [label, value] : ref.terms) {
            ASSERT_FALSE(std::isnan(run.terms.at(label))) << label << run.log;
            EXPECT_NEAR(run.terms.at(label), value, 1e-9) << label;
        }
    }
}

// The metric term's Lagrangian is that of the high-spin determinant of the run's orbitals; a run whose
// couplings are other than those says so in one line after the table, and a run whose couplings are the
// high-spin ones in any writing ($roothaan, $rohf pairs with 2a - b = 0 for an orbital with itself) does not.
TEST(DptRohf, SaysWhenItsLagrangianTakesOtherCouplingsThanTheRun) {
    const char* line = "     Lagrangian of the metric term: high-spin couplings a = 1, b = 2, not the SCF's";
    const std::string occupations = "$symmetry c2v\n$scfmo none\n$closed shells\n a1  1-2  ( 2 )\n"
                                    " b2  1  ( 2 )\n$open shells type=1\n a1  3  ( 1 )\n b1  1  ( 1 )\n";
    const std::string high_spin = "$roothaan 1\n a = 1 b = 2\n";
    const struct {
        const char* name;
        std::string couplings;
        bool said;
    } cases[] = {
        {"$roothaan a = 1 b = 2", high_spin, false},
        {"$rohf high-spin pairs", high_spin + "$rohf\n 3a1-3a1 a = 1/2 b = 1\n 1b1-1b1 a = 1/2 b = 1\n"
                                              " 3a1-1b1 a = 1 b = 2\n", false},
        {"$roothaan a = 7/8 b = 1", "$roothaan 1\n a = 7/8 b = 1\n", true},
        {"$roothaan a = 0 b = -2", "$roothaan 1\n a = 0 b = -2\n", true},
        {"$rohf uncoupled open shells", high_spin + "$rohf\n 3a1-3a1 a = 1/2 b = 1\n 1b1-1b1 a = 1/2 b = 1\n"
                                                    " 3a1-1b1 a = 0 b = 0\n", true},
    };
    program_test::run_dirs dirs("qx_dpt_rohf_couplings_");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = dirs.fresh();
        prepare(dir, occupations + c.couplings + "$scfconv 8\n$scfiterlimit 100\n");
        EXPECT_EQ(program_test::run_in(dir, QX_SCF_HARNESS, {}), 0) << read_all(dir / "out");
        const std::string scf = read_all(dir / "out");
        EXPECT_FALSE(std::isnan(number_after(scf, " convergence criteria satisfied after "))) << scf;
        std::string control = read_all(dir / "control");
        control.insert(control.rfind("$end"), "$dpt\n");
        std::ofstream(dir / "control") << control;
        EXPECT_EQ(program_test::run_in(dir, QX_ORVEX, {}), 0) << read_all(dir / "out");
        const std::string out = read_all(dir / "out");
        EXPECT_FALSE(std::isnan(number_after(out, "Total (scalar)     :"))) << out;
        EXPECT_EQ(out.find(line) != std::string::npos, c.said)
            << out.substr(out.size() > 3000 ? out.size() - 3000 : 0);
    }
}

} // namespace

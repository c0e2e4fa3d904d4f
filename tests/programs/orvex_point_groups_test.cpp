// Every point group gives the answer of C1: the same psi4 orbitals
// (tests/data/point_groups/psi4_point_groups.py, psi4 1.3.2 without symmetry, converted by tools/psi4_to_calc
// into a calculation directory over the SAOs of the molecule's full group and into one without symmetry)
// analysed by orvex in both, the SCF run again from them by scf_harness in both, and qx2molden's file of both
// evaluated on points. The groups are those with irreps of dimension 2 and 3 (and C3, whose e irrep is a
// merged pair of complex-conjugate irreps). Every number printed must be the C1 run's to its last digit (a
// few units of it); moments, Mulliken and Loewdin charges must also be psi4's (NAME.ref, from psi4's own
// matrices of the same orbitals).
#include <gtest/gtest.h>

#include "run_support.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using program_test::quoted;
using program_test::read_all;
using vec = std::vector<double>;

const fs::path data = fs::path(QX_SOURCE_DIR) / "tests" / "data";

struct group_case {
    const char* name;
    const char* group_dir; // under tests/data
    const char* c1_dir;
    const char* reference; // psi4's values, under tests/data/point_groups
    // Localisations whose optimum is not one set of orbitals up to the molecule's symmetry, left uncompared:
    // the sweeps end in another of several optima from the canonical orbitals of another group. Square CH4
    // has three in-plane bonds for four hydrogens (Boys: a continuous family, which the set of centres and
    // Fock elements does not see; Pipek-Mezey and in C4v the IBOs: other optima), and SF6's
    // eighteen fluorine lone pairs are no better determined in C1 itself than to 1e-4.
    const char* not_unique = "";
};

const group_case cases[] = {
    {"NH3 C3v", "ibo/nh3_svp_c3v", "ibo/nh3_svp_c1", "nh3_svp.ref"},
    {"NH3 C3", "ibo/nh3_svp_c3", "ibo/nh3_svp_c1", "nh3_svp.ref"},
    {"CH4 Td", "point_groups/ch4_td", "point_groups/ch4_td_c1", "ch4_td.ref"},
    {"C2H6 D3d", "point_groups/c2h6_d3d", "point_groups/c2h6_d3d_c1", "c2h6_d3d.ref"},
    {"C2H6 D3h", "point_groups/c2h6_d3h", "point_groups/c2h6_d3h_c1", "c2h6_d3h.ref"},
    {"C2H6 D3", "point_groups/c2h6_d3", "point_groups/c2h6_d3_c1", "c2h6_d3.ref"},
    {"C3H4 D2d", "point_groups/c3h4_d2d", "point_groups/c3h4_d2d_c1", "c3h4_d2d.ref"},
    {"CH4 D4h", "point_groups/ch4_d4h", "point_groups/ch4_d4h_c1", "ch4_d4h.ref", "pm"},
    {"CH4 C4v", "point_groups/ch4_c4v", "point_groups/ch4_c4v_c1", "ch4_c4v.ref", "pm ibo"},
    {"SF6 Oh", "point_groups/sf6_oh", "point_groups/sf6_oh_c1", "sf6_oh.ref", "boys pm ibo"},
    {"C6H6 D6h", "point_groups/c6h6_d6h", "point_groups/c6h6_d6h_c1", "c6h6_d6h.ref"},
};

// A fresh copy of a calculation directory with text put in front of its $end.
struct scratch {
    fs::path dir;
    scratch(const fs::path& src, const std::string& groups) {
        std::random_device rd;
        dir = fs::temp_directory_path() / ("qx_pointgroups_" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(dir);
        for (const auto& e : fs::directory_iterator(src))
            fs::copy(e.path(), dir / e.path().filename());
        std::string c = read_all(dir / "control");
        c.insert(c.rfind("$end"), groups);
        std::ofstream(dir / "control") << c;
    }
    ~scratch() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    scratch(const scratch&) = delete;
    scratch& operator=(const scratch&) = delete;
};

bool number(const std::string& w, double& x) {
    std::size_t used = 0;
    try {
        x = std::stod(w, &used);
    } catch (...) {
        return false;
    }
    return used == w.size();
}

// The lines of text from the first one holding from (after position start) to the next one holding to.
std::vector<std::string> section(const std::string& text, const std::string& from, const std::string& to,
                                 std::size_t start = 0) {
    std::vector<std::string> lines;
    const auto a = text.find(from, start);
    if (a == std::string::npos) return lines;
    const auto b = text.find(to, a + from.size());
    std::istringstream in(text.substr(a, b == std::string::npos ? std::string::npos : b - a));
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    return lines;
}

// Every whole-word number of the lines.
vec numbers(const std::vector<std::string>& lines) {
    vec v;
    for (const auto& l : lines) {
        std::istringstream w(l);
        double x = 0;
        for (std::string t; w >> t;)
            if (number(t, x)) v.push_back(x);
    }
    return v;
}

// The charges of the atom lines ("   1c   -0.14837 ...") of a population table.
vec charges(const std::vector<std::string>& lines) {
    vec q;
    for (const auto& l : lines) {
        std::istringstream w(l);
        std::string atom, charge;
        double x = 0;
        if (w >> atom >> charge && atom.size() > 1 && std::isdigit(static_cast<unsigned char>(atom[0])) &&
            std::isalpha(static_cast<unsigned char>(atom.back())) && number(charge, x))
            q.push_back(x);
    }
    return q;
}

// The localised orbitals of a protocol ($localize ... center) as a set that does not depend on their order
// or on which of several equivalent places each sits: per LMO its diagonal Fock element and the distance of
// its centre from the origin, sorted.
vec lmo_set(const std::string& out) {
    std::vector<std::pair<double, double>> lmos;
    for (const auto& l : section(out, "LMO centers and diagonal Fock elements", "\n\n")) {
        std::istringstream w(l);
        double lmo = 0, mo = 0, fock = 0, x = 0, y = 0, z = 0;
        if (w >> lmo >> mo >> fock >> x >> y >> z) lmos.emplace_back(fock, std::sqrt(x * x + y * y + z * z));
    }
    std::sort(lmos.begin(), lmos.end());
    vec v;
    for (const auto& [f, r] : lmos)
        v.insert(v.end(), {f, r});
    return v;
}

vec sorted(vec v) {
    std::sort(v.begin(), v.end());
    return v;
}

// What one molecule gives in one group, by quantity, with the tolerance of its printout.
struct results {
    std::map<std::string, vec> q;
    std::string log; // the protocols, for the failure messages
};

const std::map<std::string, double> tolerance = {
    {"energy", 2e-9}, {"moments", 2e-6}, {"mulliken", 2e-5}, {"loewdin", 2e-5},    {"wiberg", 2e-5},
    {"npa", 2e-5},    {"esp", 2e-6},     {"natural", 2e-11}, {"natural s2", 1e-9}, {"boys", 1e-5},
    {"pm", 1e-5},     {"ibo", 1e-5},     {"cube", 2e-9},     {"molden", 1e-10},
};

std::string run_orvex(const fs::path& src, const std::string& groups, results& r) {
    const scratch s(src, groups);
    const int status = program_test::run_in(s.dir, QX_ORVEX, {});
    const std::string out = read_all(s.dir / "out");
    r.log += out;
    EXPECT_EQ(status, 0) << src << groups << out.substr(out.size() > 3000 ? out.size() - 3000 : 0);
    if (groups.find("$pointval") != std::string::npos) {
        for (const auto& e : fs::directory_iterator(s.dir))
            if (e.path().extension() == ".cub") {
                std::istringstream in(read_all(e.path()));
                std::string line;
                for (int k = 0; k < 2; ++k)
                    std::getline(in, line); // title lines
                vec v;
                for (double x; in >> x;)
                    v.push_back(x);
                r.q["cube"] = v;
            }
        EXPECT_FALSE(r.q["cube"].empty()) << src;
    }
    return out;
}

results analyse(const fs::path& src) {
    results r;
    const std::string all = run_orvex(src,
                                      "$pop mulliken loewdin wiberg nbo\n$esp_fit\n$localize boys center\n"
                                      "$pointval dens fmt=cub\n$natural orbitals file=natural\n",
                                      r);
    r.q["moments"] = numbers(section(all, "electrostatic moments", "1/3  trace"));
    r.q["mulliken"] = charges(section(all, "MULLIKEN POPULATION ANALYSIS", "moments (from"));
    r.q["loewdin"] = charges(section(all, "LOEWDIN POPULATION ANALYSIS", "moments (from"));
    r.q["wiberg"] = numbers(section(all, "Number of electrons:", "=====", all.find("WIBERG BOND INDICES")));
    r.q["npa"] = numbers(section(all, "Summary of Natural Population Analysis", "For all atoms"));
    r.q["esp"] = numbers(section(all, "charges resulting from fit", "Note that"));
    r.q["natural"] = sorted(numbers(section(all, "occupation of NO's", "Sum(occupation")));
    r.q["natural s2"] = numbers(section(all, "<S*S>", "\n"));
    r.q["boys"] = lmo_set(all);
    r.q["pm"] = lmo_set(run_orvex(src, "$localize pm center\n", r));
    r.q["ibo"] = lmo_set(run_orvex(src, "$localize ibo center\n", r));
    {
        // the SCF again from the orbitals read, in the same group
        const scratch s(src, "$scfconv 10\n$denconv 1e-8\n");
        const int status = program_test::run_in(s.dir, QX_SCF_HARNESS, {});
        const std::string out = read_all(s.dir / "out");
        EXPECT_EQ(status, 0) << src << out.substr(out.size() > 3000 ? out.size() - 3000 : 0);
        const auto at = out.rfind("|  total energy      =");
        if (at != std::string::npos) r.q["energy"] = {std::stod(out.substr(at + 22))};
        r.log += out;
    }
    {
        // qx2molden's normalised file, its density on a few points off the nuclei
        const scratch s(src, "");
        std::ofstream(s.dir / "answers") << "\n\n\n\n";
        const std::string cmd = "cd " + quoted(s.dir.string()) + " && " + quoted(QX_QX2MOLDEN) +
                                " norm < answers > out 2>&1 && /usr/bin/python3 " + quoted(QX_MOLDEN_CHECK) +
                                " density molden_std.input 0.3 0.2 0.1 1.0 -0.5 0.7 -0.8 0.4 -1.1 0.0 1.3 "
                                "-0.6 > density";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << read_all(s.dir / "out");
        std::istringstream in(read_all(s.dir / "density"));
        vec v;
        for (double x; in >> x;)
            v.push_back(x);
        EXPECT_EQ(v.size(), 4u);
        r.q["molden"] = v;
    }
    return r;
}

// The total column of the named rows of the moments table.
double moment(const std::string& log, const std::string& row) {
    const auto table = log.find("electrostatic moments");
    const auto at = log.find("\n" + row, table);
    std::istringstream w(log.substr(at + 1 + row.size()));
    double nuc = 0, el = 0, total = 0;
    w >> nuc >> el >> total;
    return total;
}

void PrintTo(const group_case& c, std::ostream* os) {
    *os << c.name;
}

class PointGroups : public testing::TestWithParam<group_case> {};

TEST_P(PointGroups, EveryAnalysisAndTheScfGiveTheNumbersOfC1AndOfPsi4) {
    const group_case& c = GetParam();
    const results g = analyse(data / c.group_dir), one = analyse(data / c.c1_dir);
    for (const auto& [what, tol] : tolerance) {
        if (std::string(c.not_unique).find(what) != std::string::npos) continue;
        SCOPED_TRACE(what);
        const vec& a = g.q.at(what);
        const vec& b = one.q.at(what);
        ASSERT_FALSE(b.empty());
        ASSERT_EQ(a.size(), b.size());
        const double scale = what == "cube" || what == "molden" ? 1.0 : 0.0;
        for (std::size_t k = 0; k < a.size(); ++k)
            EXPECT_NEAR(a[k], b[k], tol * (1.0 + scale * std::abs(b[k]))) << k;
    }

    const auto ref = [&] {
        std::map<std::string, vec> v;
        std::istringstream in(read_all(data / "point_groups" / c.reference));
        for (std::string l; std::getline(in, l);) {
            if (l.empty() || l[0] == '#') continue;
            std::istringstream w(l);
            std::string key;
            w >> key;
            for (double x; w >> x;)
                v[key].push_back(x);
        }
        return v;
    }();
    EXPECT_NEAR(g.q.at("energy")[0], ref.at("energy")[0], 1e-8);
    const char* dip[] = {"   x", "   y", "   z"};
    const char* sec[] = {"  xx", "  xy", "  xz", "  yy", "  yz", "  zz"};
    for (const results* r : {&g, &one}) {
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(moment(r->log, dip[k]), ref.at("dipole")[std::size_t(k)], 2e-6);
        for (int k = 0; k < 6; ++k)
            EXPECT_NEAR(moment(r->log, sec[k]), ref.at("second_moments")[std::size_t(k)], 2e-6) << sec[k];
        for (const char* what : {"mulliken", "loewdin"}) {
            const vec& q = r->q.at(what);
            ASSERT_EQ(q.size(), ref.at(what).size()) << what;
            for (std::size_t a = 0; a < q.size(); ++a)
                EXPECT_NEAR(q[a], ref.at(what)[a], 6e-6) << what << a;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(groups, PointGroups, testing::ValuesIn(cases), [](const auto& info) {
    std::string n = info.param.name;
    std::replace(n.begin(), n.end(), ' ', '_');
    return n;
});

} // namespace

namespace {

// Ammonia with its coordinates given to 8 decimals keeps C3v and C3 only to 5e-9 bohr, within the symmetry
// threshold. The SCF from the core Hamiltonian in C3v, C3 and C1 ends at one energy: psi4's of the exact
// structure (tests/data/scf/psi4_values.txt, psi4 1.3.2, pk integrals), from which these coordinates lie a
// few 1e-9 bohr away. Before the structure was made symmetric on set-up, C3v and C3 ended 1.9e-8 and 1.7e-8
// above C1.
TEST(PointGroupsScf, CoordinatesGivenTo8DecimalsGiveTheEnergyOfC1) {
    const std::string coord = program_test::ammonia_coord(8);
    const std::map<std::string, double> psi4 = program_test::read_values(data / "scf" / "psi4_values.txt");
    const std::pair<const char*, const char*> groups[] = {{"c3v", " a1  1-3  ( 2 )\n e  1  ( 2 )\n"},
                                                          {"c3", " a  1-3  ( 2 )\n e  1-2  ( 2 )\n"},
                                                          {"c1", " a  1-5  ( 2 )\n"}};
    std::vector<double> energies;
    for (const auto& [group, occupied] : groups) {
        SCOPED_TRACE(group);
        std::random_device rd;
        const fs::path dir = fs::temp_directory_path() / ("qx_pointgroups_" + std::to_string(rd()));
        fs::create_directories(dir);
        fs::copy_file(data / "scf" / "basis", dir / "basis");
        std::ofstream(dir / "coord") << coord;
        std::ofstream(dir / "control") << "$title\nammonia\n$symmetry " << group
                                       << "\n$coord file=coord\n$atoms\nn  1    basis=n def2-SVP\nh  2-4    "
                                          "basis=h def2-SVP\n$basis file=basis\n$scfmo none\n$closed shells\n"
                                       << occupied << "$scfconv 10\n$denconv 1e-8\n$end\n";
        const int status = program_test::run_in(dir, QX_SCF_HARNESS, {});
        const std::string out = read_all(dir / "out");
        EXPECT_EQ(status, 0) << out;
        const auto at = out.rfind("|  total energy      =");
        ASSERT_NE(at, std::string::npos) << out;
        energies.push_back(std::stod(out.substr(at + 22)));
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    for (double e : energies) {
        EXPECT_NEAR(e, energies.back(), 2e-10);
        EXPECT_NEAR(e, psi4.at("nh3_energy"), 2e-9);
    }
}

} // namespace

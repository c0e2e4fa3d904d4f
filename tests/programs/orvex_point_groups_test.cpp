// Every point group gives the answer of C1: the same psi4 orbitals
// (tests/data/point_groups/psi4_point_groups.py, psi4 1.3.2 without symmetry, converted by tools/psi4_to_calc
// into a calculation directory over the SAOs of the molecule's full group and into one without symmetry)
// analysed by orvex in both (populations, ESP charges, localisations, natural orbitals, the density cube;
// then the MAO and shared-electron-number analysis, the density of states, orbital amplitudes, potential and
// field on points, the WFN file, <p**2> with the relativistic corrections and the DPT terms), the SCF run
// again from them by scf_harness in both, and qx2molden's file of both evaluated on points. The groups are
// those with irreps of dimension 2 and 3 (and C3, whose e irrep is a merged pair of complex-conjugate
// irreps). Every number printed must be the C1 run's to its last digit (a few units of it); moments, Mulliken
// and Loewdin charges must also be psi4's (NAME.ref, from psi4's own matrices of the same orbitals).
#include <gtest/gtest.h>

#include "run_support.hpp"

#include <algorithm>
#include <array>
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

// The numbers after the first 'skip' words of the atom rows ("   1 n   1.228322 -0.690269", "  2  h  0.34
// ...") of a table: per atom one row.
std::vector<vec> atom_rows(const std::vector<std::string>& lines, std::size_t skip = 2) {
    std::vector<vec> rows;
    for (const auto& l : lines) {
        std::istringstream w(l);
        std::string index, label;
        double x = 0;
        if (!(w >> index >> label) || !number(index, x) ||
            !std::isalpha(static_cast<unsigned char>(label[0])))
            continue;
        vec row;
        std::size_t k = 2;
        for (std::string s; w >> s; ++k)
            if (k >= skip && number(s, x)) row.push_back(x);
        rows.push_back(row);
    }
    return rows;
}

// The numbers after a text, on its line, at every place the text stands in the output.
vec after(const std::string& out, const std::string& text) {
    vec v;
    for (auto at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) {
        std::istringstream w(out.substr(at + text.size(), out.find('\n', at) - at - text.size()));
        double x = 0;
        for (std::string s; w >> s;)
            if (number(s, x)) v.push_back(x);
    }
    return v;
}

// A set of values in which the full group prints one member of each class of symmetry-equivalent atom sets
// and C1 every member: the distinct values, sorted (printed to 4 decimals).
vec distinct(vec v) {
    v = sorted(v);
    vec d;
    for (double x : v)
        if (d.empty() || x - d.back() > 1.5e-4) d.push_back(x);
    return d;
}

// The value columns (after x, y, z) of the point lines of a plot file of $pointval geo=point; the first
// title line that holds key is returned in title.
std::vector<vec> plot_rows(const fs::path& f, const std::string& key = "", std::string* title = nullptr) {
    std::vector<vec> rows;
    std::istringstream in(read_all(f));
    for (std::string l; std::getline(in, l);) {
        if (l.rfind("#", 0) == 0) {
            if (title && !key.empty() && l.find(key) != std::string::npos) *title = l;
            continue;
        }
        std::replace(l.begin(), l.end(), 'D', 'E');
        std::istringstream w(l);
        vec row;
        double x = 0;
        for (std::string s; w >> s;)
            if (number(s, x)) row.push_back(x);
        if (row.size() > 3) rows.emplace_back(row.begin() + 3, row.end());
    }
    return rows;
}

// The electron density of a WFN file at points (x, y, z after each other): sum over its orbitals of the
// occupation times the square of the orbital, each orbital a sum over Cartesian primitives.
vec wfn_density(const fs::path& f, const vec& points) {
    std::istringstream in(read_all(f));
    std::string l;
    std::getline(in, l); // title
    std::getline(in, l);
    std::istringstream head(l);
    std::string w;
    long nmo = 0, nprim = 0, nnuc = 0;
    head >> w >> nmo >> w >> w >> nprim >> w >> nnuc;
    std::vector<std::array<double, 3>> nuc(static_cast<std::size_t>(nnuc));
    for (auto& c : nuc) {
        std::getline(in, l);
        std::istringstream n(l.substr(l.find(')') + 1));
        n >> c[0] >> c[1] >> c[2];
    }
    std::vector<long> centre, type;
    vec expo;
    std::vector<vec> mos;
    vec occ;
    while (std::getline(in, l)) {
        if (l.rfind("END DATA", 0) == 0) break;
        std::replace(l.begin(), l.end(), 'D', 'E');
        if (l.rfind("CENTER ASSIGNMENTS", 0) == 0 || l.rfind("TYPE ASSIGNMENTS", 0) == 0) {
            std::istringstream v(l.substr(18));
            for (long k; v >> k;)
                (l[0] == 'C' ? centre : type).push_back(k);
        } else if (l.rfind("EXPONENTS", 0) == 0) {
            std::istringstream v(l.substr(9));
            for (double x; v >> x;)
                expo.push_back(x);
        } else if (l.rfind("MO", 0) == 0) {
            occ.push_back(std::stod(l.substr(l.find("OCC NO =") + 8)));
            mos.emplace_back();
        } else if (!mos.empty()) {
            std::istringstream v(l);
            for (double x; v >> x;)
                mos.back().push_back(x);
        }
    }
    EXPECT_EQ(long(mos.size()), nmo) << f;
    EXPECT_EQ(long(expo.size()), nprim) << f;
    EXPECT_EQ(centre.size(), expo.size()) << f;
    EXPECT_EQ(type.size(), expo.size()) << f;
    // x, y, z powers of the types 1 to 10: s, p (x, y, z), d (xx, yy, zz, xy, xz, yz)
    static constexpr int powers[10][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {2, 0, 0},
                                          {0, 2, 0}, {0, 0, 2}, {1, 1, 0}, {1, 0, 1}, {0, 1, 1}};
    vec rho;
    for (std::size_t p = 0; p + 2 < points.size(); p += 3) {
        vec g(expo.size());
        for (std::size_t k = 0; k < expo.size(); ++k) {
            EXPECT_TRUE(type[k] >= 1 && type[k] <= 10) << f << " type " << type[k];
            if (type[k] < 1 || type[k] > 10 || centre[k] < 1 || centre[k] > nnuc) return {};
            const auto& c = nuc[std::size_t(centre[k] - 1)];
            const double d[3] = {points[p] - c[0], points[p + 1] - c[1], points[p + 2] - c[2]};
            const int* n = powers[type[k] - 1];
            g[k] = std::pow(d[0], n[0]) * std::pow(d[1], n[1]) * std::pow(d[2], n[2]) *
                   std::exp(-expo[k] * (d[0] * d[0] + d[1] * d[1] + d[2] * d[2]));
        }
        double sum = 0;
        for (std::size_t i = 0; i < mos.size(); ++i) {
            EXPECT_EQ(mos[i].size(), g.size()) << f;
            double phi = 0;
            for (std::size_t k = 0; k < std::min(g.size(), mos[i].size()); ++k)
                phi += mos[i][k] * g[k];
            sum += occ[i] * phi * phi;
        }
        rho.push_back(sum);
    }
    return rho;
}

// What one molecule gives in one group, by quantity, with the tolerance of its printout.
struct results {
    std::map<std::string, vec> q;
    std::map<std::string, std::vector<vec>> atoms; // per-atom rows, in the order of the atoms
    std::string log;                               // the protocols, for the failure messages
};

const std::map<std::string, double> tolerance = {
    {"energy", 2e-9},
    {"moments", 2e-6},
    {"mulliken", 2e-5},
    {"loewdin", 2e-5},
    {"wiberg", 2e-5},
    {"npa", 2e-5},
    {"esp", 2e-6},
    {"natural", 2e-11},
    {"natural s2", 1e-9},
    {"boys", 1e-5},
    {"pm", 1e-5},
    {"ibo", 1e-5},
    {"cube", 2e-9},
    {"molden", 1e-10},
    // the MAO and shared-electron-number analysis (MAO eigenvalues and occupations and the SENs to 4
    // decimals, the unassigned charge and the hypervalent parts to 6)
    {"mao selection", 0.0},
    {"mao occupations", 2e-4},
    {"mao eigenvalues", 2e-4},
    {"sen unassigned", 2e-6},
    {"sen hypervalent", 2e-6},
    {"sen charges 2c", 2e-4},
    {"sen charges", 2e-4},
    {"sen pairs", 2e-4},
    {"sen triples", 2e-4},
    {"sen quadruples", 2e-4},
    {"sen rest", 2e-6},
    // the density of states over every orbital (5 decimals), the orbital amplitudes on points (8 decimals,
    // their squares summed over each level), the potential (8 decimals) and field (4 digits) there
    {"dos", 2e-5},
    {"mo amplitudes", 5e-8},
    {"potential", 2e-8},
    {"field", 1e-3},
    // the density of the WFN file (8 digits) on the points; the determinant and smallest eigenvalue of the
    // overlap of the Cartesian functions (10 digits) and the occupations printed
    {"wfn", 1e-7},
    {"wfn determinant", 2e-9},
    {"wfn smallest", 2e-9},
    {"wfn occupations", 2e-6},
    // <p**2> and the first-order relativistic corrections (9 decimals), the DPT terms (11 decimals)
    {"mvd", 5e-9},
    {"dpt", 5e-11},
};

// Relative tolerances: the quantities whose tolerance scales with their size.
const char* const relative[] = {"cube", "molden", "field", "wfn", "wfn determinant", "wfn smallest", "dos"};

// Points off the nuclei of every molecule of the table (bohr).
const vec probe_points = {0.3, 0.2, 0.1, 1.0, -0.5, 0.7, -0.8, 0.4, -1.1, 0.0, 1.3, -0.6};

// The MO count of a calculation directory: the orbitals of its mos file.
long mo_count(const fs::path& src) {
    const std::string mos = read_all(src / "mos");
    long n = 0;
    for (auto at = mos.find("eigenvalue="); at != std::string::npos; at = mos.find("eigenvalue=", at + 1))
        ++n;
    return n;
}

// The quantities of the second orvex run, whose files sit in dir.
void later_analyses(const std::string& out, const fs::path& dir, const vec& points, results& r) {
    // MAOs: per atom the number chosen and the resulting and total occupations; the eigenvalues
    // (the occupations of single MAOs are not unique among MAOs of one eigenvalue)
    for (auto& row : atom_rows(section(out, "atom   nr. of MAOs", "\n \n")))
        r.atoms["mao selection"].push_back({row.at(0)});
    {
        const vec o = after(out, "resulting occupation =");
        for (std::size_t k = 0; k + 1 < o.size(); k += 2) // "resulting occupation = a total occupation = b"
            r.atoms["mao occupations"].push_back({o[k], o[k + 1]});
        for (auto at = out.find(" eigenvalues        :"); at != std::string::npos;
             at = out.find(" eigenvalues        :", at + 1)) {
            vec e;
            std::istringstream w(out.substr(at + 22, out.find("\n\n\n", at + 24) - at - 22));
            double x = 0;
            int k = 0;
            for (std::string s; w >> s; ++k)
                if (k % 2 == 1 && number(s[0] == '*' ? s.substr(1) : s, x)) e.push_back(x == 0.0 ? 0.0 : x);
            r.atoms["mao eigenvalues"].push_back(sorted(e));
        }
    }
    // shared electron numbers
    r.q["sen unassigned"] = after(out, "unassigned charge =");
    r.atoms["sen hypervalent"].clear();
    for (const auto& l : section(out, "hypervalent contributions", "shared electron numbers   ")) {
        std::istringstream w(l);
        std::string el;
        double atom = 0, h = 0;
        if (w >> el >> atom >> h && std::isalpha(static_cast<unsigned char>(el[0])))
            r.atoms["sen hypervalent"].push_back({h});
    }
    const auto charge_table = [&](std::size_t start) {
        std::vector<vec> rows;
        for (const auto& l : section(out, "atom   |     charge", "\n\n", start)) {
            const auto bar = l.find('|');
            std::string s;
            double x = 0;
            if (bar != std::string::npos && std::istringstream(l.substr(bar + 1)) >> s && number(s, x))
                rows.push_back({x});
        }
        return rows;
    };
    const auto two = out.find("AS RESULTING FROM 2-CENTER SEN CONTRIBUTIONS");
    r.atoms["sen charges 2c"] = charge_table(two);
    r.atoms["sen charges"] = charge_table(out.find("atomic charges with multicenter corrections", two + 50));
    {
        vec pairs; // "... pair     1 n  -   2 h   =     1.3416": the number after "="
        for (auto at = out.find("shared electron number for the pair"); at != std::string::npos;
             at = out.find("shared electron number for the pair", at + 1))
            pairs.push_back(std::stod(out.substr(out.find('=', at) + 1)));
        r.q["sen pairs"] = distinct(pairs);
    }
    {
        vec triples, quadruples;
        for (const auto& l : section(out, "center SEN greater than", "atomic charges with multicenter")) {
            const auto open = l.find(" n("), close = l.find(')'), eq = l.find('=');
            if (open != 0 || close == std::string::npos || eq == std::string::npos) continue;
            const std::size_t atoms = numbers({l.substr(3, close - 3)}).size();
            (atoms == 3 ? triples : quadruples).push_back(std::stod(l.substr(eq + 1)));
        }
        r.q["sen triples"] = distinct(triples);
        r.q["sen quadruples"] = distinct(quadruples);
    }
    for (const char* rest : {"THREE center shared electron number =", "FOUR center shared electron number  =",
                             "multicenter rest contribution ="})
        for (double x : after(out, rest))
            r.q["sen rest"].push_back(x);
    // the density of states over every orbital
    {
        std::istringstream in(read_all(dir / "dos"));
        vec v;
        std::string l;
        std::getline(in, l);
        std::getline(in, l);
        for (double x; in >> x;)
            v.push_back(x);
        r.q["dos"] = v;
    }
    // orbital amplitudes: per orbital energy the sum of the squares over its orbitals, point by point
    {
        std::map<double, vec> levels;
        for (const auto& e : fs::directory_iterator(dir)) {
            std::string title;
            const auto rows = plot_rows(e.path(), "#amplitude of MO", &title);
            if (title.empty()) continue;
            const auto au = title.rfind("a.u.");
            const auto start = title.find_last_of(' ', au) + 1;
            vec& sum = levels[std::stod(title.substr(start, au - start))];
            sum.resize(rows.size(), 0.0);
            for (std::size_t p = 0; p < rows.size(); ++p)
                sum[p] += rows[p].at(0) * rows[p].at(0);
        }
        vec v;
        for (const auto& [energy, sum] : levels)
            v.insert(v.end(), sum.begin(), sum.end());
        r.q["mo amplitudes"] = v;
    }
    for (const auto& row : plot_rows(dir / "tp.xyz"))
        r.q["potential"].push_back(row.at(0));
    for (const auto& row : plot_rows(dir / "tf.xyz"))
        r.q["field"].insert(r.q["field"].end(), row.begin(), row.begin() + 3);
    r.q["wfn"] = wfn_density(dir / "wfn", points);
    r.q["wfn determinant"] = after(out, "Determinant:");
    r.q["wfn smallest"] = after(out, "Smallest eigenvalues:");
    r.q["wfn occupations"] = sorted(numbers(section(out, "     Occupation numbers:", "\n\n")));
    for (const char* term : {" < p**2 >", " < p**4 >", " < darwin >", " < p**4 + darwin >"})
        for (double x : after(out, term))
            r.q["mvd"].push_back(x);
    r.q["dpt"] = numbers(section(out, "     Reorthonormal.", "-----"));
}

std::string run_orvex(const fs::path& src, const std::string& groups, results& r, const vec& points = {}) {
    const scratch s(src, groups);
    const int status = program_test::run_in(s.dir, QX_ORVEX, {});
    const std::string out = read_all(s.dir / "out");
    r.log += out;
    EXPECT_EQ(status, 0) << src << groups << out.substr(out.size() > 3000 ? out.size() - 3000 : 0);
    if (groups.find("$wfn") != std::string::npos) later_analyses(out, s.dir, points, r);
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

// points: where the second run evaluates orbitals, potential and field, and the density of its WFN file.
results analyse(const fs::path& src, const vec& points = probe_points) {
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
        std::ostringstream later;
        later << "$pop mulliken paboon dos moene -100.0 100.0\n$mao selection info\n$pointval mo 1-"
              << mo_count(src) << " pot fld geo=point\n";
        later.precision(17);
        for (std::size_t k = 0; k + 2 < points.size(); k += 3)
            later << " " << points[k] << " " << points[k + 1] << " " << points[k + 2] << "\n";
        later << "$wfn\n$mvd\n$dpt\n";
        run_orvex(src, later.str(), r, points);
    }
    for (const auto& row : atom_rows(section(all, "Summary of Natural Population Analysis", "For all atoms")))
        r.atoms["npa"].push_back(row);
    for (const auto& row : atom_rows(section(all, "charges resulting from fit", "Note that")))
        r.atoms["esp"].push_back({row.at(1)});
    for (const char* what : {"mulliken", "loewdin"})
        for (double x : r.q[what])
            r.atoms[what].push_back({x});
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
    const auto flat = [](const results& r, const std::string& what) {
        if (r.q.count(what)) return r.q.at(what);
        vec v;
        if (r.atoms.count(what))
            for (const vec& row : r.atoms.at(what))
                v.insert(v.end(), row.begin(), row.end());
        return v;
    };
    for (const auto& [what, tol] : tolerance) {
        if (std::string(c.not_unique).find(what) != std::string::npos) continue;
        SCOPED_TRACE(what);
        const vec a = flat(g, what), b = flat(one, what);
        // the shared electron numbers of three and four centres exist from four and five atoms on
        if (!what.starts_with("sen triples") && !what.starts_with("sen quadruples")) {
            ASSERT_FALSE(b.empty());
        }
        ASSERT_EQ(a.size(), b.size());
        const bool scale = std::find(std::begin(relative), std::end(relative), what) != std::end(relative);
        for (std::size_t k = 0; k < a.size(); ++k)
            EXPECT_NEAR(a[k], b[k], tol * (1.0 + (scale ? std::abs(b[k]) : 0.0))) << k;
    }

    // the WFN file and qx2molden's file hold one density
    for (const results* r : {&g, &one})
        for (std::size_t k = 0; k < r->q.at("molden").size(); ++k)
            EXPECT_NEAR(r->q.at("wfn").at(k), r->q.at("molden")[k], 1e-6 * r->q.at("molden")[k]) << k;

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

namespace {

// The SCF of every kind in a group with degenerate irreps and in C1 from the same start: closed shells
// from psi4's orbitals in every group of the table, and the cations that lose the electron of a
// nondegenerate highest orbital (NH3+ of 3a1, square CH4+ of 1a2u) unrestricted from the core Hamiltonian
// and restricted open from psi4's orbitals. The two-electron builds of the group treat only its unique
// quartets: the total energy must be C1's to 1e-10 and every orbital energy to 1e-9.
struct scf_kind_case {
    const char* name;
    const char* group_dir; // under tests/data
    const char* c1_dir;
    // the control text from $scfmo on, in the group and in C1 (empty: the calculation's own, the closed
    // shells from its orbitals)
    const char* group_scf = "";
    const char* c1_scf = "";
};

const char* const nh3_uhf_c3v =
    "$uhf\n$uhfmo_alpha none\n$uhfmo_beta none\n$alpha shells\n a1  1-3  ( 1 )\n e  1  ( 1 )\n"
    "$beta shells\n a1  1-2  ( 1 )\n e  1  ( 1 )\n";
const char* const c1_uhf_5_4 = "$uhf\n$uhfmo_alpha none\n$uhfmo_beta none\n$alpha shells\n a  1-5  ( 1 )\n"
                               "$beta shells\n a  1-4  ( 1 )\n";
const char* const ch4_rohf_d4h = "$scfmo file=mos\n$closed shells\n a1g  1-2  ( 2 )\n eu  1  ( 2 )\n"
                                 "$open shells type=1\n a2u  1  ( 1 )\n$roothaan 1\n a = 1 b = 2\n";
const char* const c1_rohf_4_1 =
    "$scfmo file=mos\n$closed shells\n a  1-4  ( 2 )\n$open shells type=1\n a  5  ( 1 )\n"
    "$roothaan 1\n a = 1 b = 2\n";
const char* const ch4_uhf_d4h =
    "$uhf\n$uhfmo_alpha none\n$uhfmo_beta none\n$alpha shells\n a1g  1-2  ( 1 )\n a2u  1  ( 1 )\n"
    " eu  1  ( 1 )\n$beta shells\n a1g  1-2  ( 1 )\n eu  1  ( 1 )\n";

const scf_kind_case scf_kind_cases[] = {
    {"NH3 C3v", "ibo/nh3_svp_c3v", "ibo/nh3_svp_c1"},
    {"NH3 C3", "ibo/nh3_svp_c3", "ibo/nh3_svp_c1"},
    {"CH4 Td", "point_groups/ch4_td", "point_groups/ch4_td_c1"},
    {"C2H6 D3d", "point_groups/c2h6_d3d", "point_groups/c2h6_d3d_c1"},
    {"C2H6 D3h", "point_groups/c2h6_d3h", "point_groups/c2h6_d3h_c1"},
    {"C3H4 D2d", "point_groups/c3h4_d2d", "point_groups/c3h4_d2d_c1"},
    {"CH4 D4h", "point_groups/ch4_d4h", "point_groups/ch4_d4h_c1"},
    {"SF6 Oh", "point_groups/sf6_oh", "point_groups/sf6_oh_c1"},
    {"C6H6 D6h", "point_groups/c6h6_d6h", "point_groups/c6h6_d6h_c1"},
    {"NH3+ UHF C3v", "ibo/nh3_svp_c3v", "ibo/nh3_svp_c1", nh3_uhf_c3v, c1_uhf_5_4},
    {"CH4+ UHF D4h", "point_groups/ch4_d4h", "point_groups/ch4_d4h_c1", ch4_uhf_d4h, c1_uhf_5_4},
    {"CH4+ ROHF D4h", "point_groups/ch4_d4h", "point_groups/ch4_d4h_c1", ch4_rohf_d4h, c1_rohf_4_1},
};

void PrintTo(const scf_kind_case& c, std::ostream* os) {
    *os << c.name;
}

// The SCF of a fixture with its SCF groups replaced (scf non-empty): the total energy and the orbital
// energies written ("eigenvalue" lines of the MO files), sorted.
results run_scf(const fs::path& src, const std::string& scf) {
    std::random_device rd;
    const fs::path dir = fs::temp_directory_path() / ("qx_pointgroups_scf_" + std::to_string(rd()));
    fs::create_directories(dir);
    for (const auto& e : fs::directory_iterator(src))
        fs::copy(e.path(), dir / e.path().filename());
    std::string c = read_all(dir / "control");
    if (!scf.empty()) c = c.substr(0, c.find("$scfmo")) + scf + "$end\n";
    c.insert(c.rfind("$end"), "$scfconv 10\n$denconv 1e-8\n$scfiterlimit 80\n");
    std::ofstream(dir / "control") << c;
    const bool complex_pairs = c.find("$symmetry c3\n") != std::string::npos;
    results r;
    const int status = program_test::run_in(dir, QX_SCF_HARNESS, {});
    r.log = read_all(dir / "out");
    EXPECT_EQ(status, 0) << src << r.log.substr(r.log.size() > 3000 ? r.log.size() - 3000 : 0);
    const auto at = r.log.rfind("|  total energy      =");
    if (at != std::string::npos) r.q["energy"] = {std::stod(r.log.substr(at + 22))};
    vec e;
    // an unrestricted run writes its two sets and leaves the closed-shell start file as it was
    const bool uhf = fs::exists(dir / "alpha");
    for (const char* f : {"mos", "alpha", "beta"}) {
        if (uhf == (std::string(f) == "mos")) continue;
        std::istringstream in(read_all(dir / f));
        for (std::string l; std::getline(in, l);) {
            const auto k = l.find("eigenvalue=");
            if (k == std::string::npos) continue;
            std::string v = l.substr(k + 11, l.find(' ', k + 11) - k - 11);
            std::replace(v.begin(), v.end(), 'D', 'e');
            // an orbital of a degenerate irrep (e, t) stands for each of its partners, as in C1; C3's e
            // is a pair of complex irreps held as two real orbitals
            std::istringstream w(l);
            std::string index, irrep;
            w >> index >> irrep;
            const int copies = irrep[0] == 'e' && !complex_pairs ? 2 : irrep[0] == 't' ? 3 : 1;
            for (int p = 0; p < copies; ++p)
                e.push_back(std::stod(v));
        }
    }
    r.q["orbital energies"] = sorted(e);
    std::error_code ec;
    fs::remove_all(dir, ec);
    return r;
}

class PointGroupsScfKinds : public testing::TestWithParam<scf_kind_case> {};

TEST_P(PointGroupsScfKinds, EnergyAndOrbitalEnergiesOfC1) {
    const scf_kind_case& c = GetParam();
    const results g = run_scf(data / c.group_dir, c.group_scf), one = run_scf(data / c.c1_dir, c.c1_scf);
    ASSERT_EQ(g.q.count("energy"), 1u) << g.log;
    ASSERT_EQ(one.q.count("energy"), 1u) << one.log;
    EXPECT_NEAR(g.q.at("energy")[0], one.q.at("energy")[0], 1e-10);
    const vec& a = g.q.at("orbital energies");
    const vec& b = one.q.at("orbital energies");
    ASSERT_FALSE(b.empty());
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t k = 0; k < a.size(); ++k)
        EXPECT_NEAR(a[k], b[k], 1e-9) << k;
}

INSTANTIATE_TEST_SUITE_P(kinds, PointGroupsScfKinds, testing::ValuesIn(scf_kind_cases), [](const auto& info) {
    std::string n = info.param.name;
    for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
});

// Direct perturbation theory from restricted open-shell orbitals: CH4+ from its SCF in D4h and in C1 (one
// state, the orbital energies of C1) gives the three terms of C1, which come from the densities of the two
// spins and their spin Fock matrices.
TEST(PointGroupsDpt, RestrictedOpenShellTermsOfTheGroupAreThoseOfC1) {
    const auto terms = [](const char* calculation, const char* scf) {
        const scratch s(data / calculation, "");
        std::string c = read_all(s.dir / "control");
        c = c.substr(0, c.find("$scfmo")) + scf + "$scfconv 10\n$denconv 1e-8\n$scfiterlimit 80\n$end\n";
        std::ofstream(s.dir / "control") << c;
        EXPECT_EQ(program_test::run_in(s.dir, QX_SCF_HARNESS, {}), 0) << read_all(s.dir / "out");
        c = read_all(s.dir / "control");
        c.insert(c.rfind("$end"), "$dpt\n");
        std::ofstream(s.dir / "control") << c;
        EXPECT_EQ(program_test::run_in(s.dir, QX_ORVEX, {}), 0) << read_all(s.dir / "out");
        return numbers(section(read_all(s.dir / "out"), "     Reorthonormal.", "-----"));
    };
    const vec group = terms("point_groups/ch4_d4h", ch4_rohf_d4h);
    const vec one = terms("point_groups/ch4_d4h_c1", c1_rohf_4_1);
    ASSERT_FALSE(one.empty());
    ASSERT_EQ(group.size(), one.size());
    for (std::size_t k = 0; k < one.size(); ++k)
        EXPECT_NEAR(group[k], one[k], 1e-9 * (1.0 + std::abs(one[k]))) << k;
}

} // namespace

namespace {

// Ammonia and staggered ethane of the table turned in space by a general rotation R about the origin and
// renumbered (tests/data/point_groups/psi4_turned.py: psi4 1.3.2 in C1, converted by tools/psi4_to_calc;
// turned.txt holds R and the new order). orvex must give the energy, the moments turned by R, the charges,
// natural populations, MAOs and shared-electron-number charges of the atoms in their new order, the field
// turned by R, and the same sets of everything that depends on neither: the LMOs (Fock element and distance
// from the origin), the natural orbitals, the shared electron numbers, the density of states, the orbital
// amplitudes, the potential and the WFN density on the turned points, <p**2> and the relativistic terms. (The
// WFN overlap's smallest eigenvalue is left out: the Cartesian d functions of a turned atom are other
// combinations, not an orthogonal transform of the old ones, so only the determinant of their overlap stays.)
struct turned_case {
    const char* name;
    const char* original; // under tests/data
    const char* turned;
    const char* key; // its line in turned.txt
};

const turned_case turned_cases[] = {
    {"NH3", "ibo/nh3_svp_c1", "point_groups/nh3_turned", "nh3_turned"},
    {"C2H6", "point_groups/c2h6_d3d_c1", "point_groups/c2h6_turned", "c2h6_turned"},
};

void PrintTo(const turned_case& c, std::ostream* os) {
    *os << c.name;
}

class TurnedAndRenumbered : public testing::TestWithParam<turned_case> {};

TEST_P(TurnedAndRenumbered, GiveTheNumbersOfTheOriginalTurnedAndRenumbered) {
    const turned_case& c = GetParam();
    double R[3][3] = {};
    std::vector<std::size_t> perm; // new atom k is old atom perm[k]
    {
        std::istringstream in(read_all(data / "point_groups" / "turned.txt"));
        for (std::string l; std::getline(in, l);) {
            std::istringstream w(l);
            std::string key;
            w >> key;
            if (key == "rotation")
                for (auto& row : R)
                    for (double& x : row)
                        w >> x;
            if (key == c.key)
                for (std::size_t k; w >> k;)
                    perm.push_back(k - 1);
        }
    }
    ASSERT_FALSE(perm.empty());
    const auto turn = [&](const double* v, double* out) {
        for (int i = 0; i < 3; ++i)
            out[i] = R[i][0] * v[0] + R[i][1] * v[1] + R[i][2] * v[2];
    };
    vec points(probe_points.size());
    for (std::size_t p = 0; p < points.size(); p += 3)
        turn(&probe_points[p], &points[p]);
    const results o = analyse(data / c.original), t = analyse(data / c.turned, points);

    EXPECT_NEAR(t.q.at("energy").at(0), o.q.at("energy").at(0), 2e-9);
    {
        const char* dip[] = {"   x", "   y", "   z"};
        double d[3], rd[3];
        for (int i = 0; i < 3; ++i)
            d[i] = moment(o.log, dip[i]);
        turn(d, rd);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(moment(t.log, dip[i]), rd[i], 2e-6) << dip[i];
        const char* sec[3][3] = {
            {"  xx", "  xy", "  xz"}, {"  xy", "  yy", "  yz"}, {"  xz", "  yz", "  zz"}};
        double q[3][3];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                q[i][j] = moment(o.log, sec[i][j]);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                double rq = 0;
                for (int k = 0; k < 3; ++k)
                    for (int l = 0; l < 3; ++l)
                        rq += R[i][k] * q[k][l] * R[j][l];
                EXPECT_NEAR(moment(t.log, sec[i][j]), rq, 2e-6) << sec[i][j];
            }
    }
    // The ESP fit points lie on spheres whose poles point along z of the frame of the coordinates, so that
    // turned atoms have other fit points: the charges agree only to the accuracy of the default shell
    // (ethane's carbons to 6e-3; with 40000 points instead of about 1800 to 1e-3).
    const std::map<std::string, double> per_atom = {{"mulliken", 2e-5},
                                                    {"loewdin", 2e-5},
                                                    {"npa", 2e-5},
                                                    {"esp", 1e-2},
                                                    {"mao selection", 0.0},
                                                    {"mao occupations", 2e-4},
                                                    {"mao eigenvalues", 2e-4},
                                                    {"sen hypervalent", 2e-6},
                                                    {"sen charges 2c", 2e-4},
                                                    {"sen charges", 2e-4}};
    for (const auto& [what, tol] : per_atom) {
        SCOPED_TRACE(what);
        const std::vector<vec>& a = t.atoms.at(what);
        const std::vector<vec>& b = o.atoms.at(what);
        ASSERT_EQ(a.size(), perm.size());
        ASSERT_EQ(b.size(), perm.size());
        for (std::size_t k = 0; k < a.size(); ++k) {
            ASSERT_EQ(a[k].size(), b[perm[k]].size()) << k;
            for (std::size_t m = 0; m < a[k].size(); ++m)
                EXPECT_NEAR(a[k][m], b[perm[k]][m], tol) << "atom " << k + 1 << " value " << m;
        }
    }
    for (const char* what : {"boys", "pm", "ibo", "natural", "natural s2", "sen unassigned", "sen pairs",
                             "sen triples", "sen quadruples", "sen rest", "dos", "mo amplitudes", "potential",
                             "wfn", "wfn determinant", "wfn occupations", "mvd", "dpt"}) {
        SCOPED_TRACE(what);
        const vec& a = t.q.at(what);
        const vec& b = o.q.at(what);
        ASSERT_EQ(a.size(), b.size());
        const bool scale =
            std::find(std::begin(relative), std::end(relative), std::string(what)) != std::end(relative);
        const double tol = tolerance.at(what);
        for (std::size_t k = 0; k < a.size(); ++k)
            EXPECT_NEAR(a[k], b[k], tol * (1.0 + (scale ? std::abs(b[k]) : 0.0))) << k;
    }
    {
        const vec& a = t.q.at("field");
        const vec& b = o.q.at("field");
        ASSERT_EQ(a.size(), probe_points.size());
        ASSERT_EQ(b.size(), probe_points.size());
        for (std::size_t p = 0; p < a.size(); p += 3) {
            double rf[3];
            turn(&b[p], rf);
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(a[p + std::size_t(i)], rf[i], 1e-3 * (1.0 + std::abs(rf[i]))) << p / 3;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(molecules, TurnedAndRenumbered, testing::ValuesIn(turned_cases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

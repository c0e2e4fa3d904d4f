// The file layouts of qx2molden on a one-atom calculation with one shell of each angular momentum s to g
// (a basis over Cartesian functions, one orbital per Cartesian function with a single unit coefficient):
// the output position of every program function in [MO], the refusal of an h shell, the binary sTDA
// records, and the Molden file, the sTDA file and the five-column matrix printer against programs compiled
// by gfortran that write the same records with the same edit descriptors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "../utilib/gfortran_oracle.hpp"
#include "qx2molden/orbitals.hpp"
#include "qx2molden/writer.hpp"
#include "support/runtime.hpp"

namespace fs = std::filesystem;

namespace {

constexpr double etot = -128.5;
struct shell_def {
    char letter;
    int l;
    double exponent;
    int nprim = 1; // primitive p (from 0) has the exponent times p + 1
};
const std::vector<shell_def> spdfg = {
    {'s', 0, 20.0}, {'p', 1, 5.0}, {'d', 2, 2.0}, {'f', 3, 1.5}, {'g', 4, 1.2}};
int ncart(int l) {
    return (l + 1) * (l + 2) / 2;
}

// Orbital j (1 ... nbf) has energy j - 40; the lowest five are doubly occupied.
double energy(int j) {
    return j - 40.0;
}

std::string dformat(double v) {
    // the 4D20.14 field of an orbital file: sign, ".", 14 digits, "D", exponent
    if (v == 0) return "0.00000000000000D+00";
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.13E", std::abs(v)); // d.ddddddddddddddE+xx
    std::string m = std::string(buf).substr(0, 15), ex = std::string(buf).substr(16);
    const int e10 = std::stoi(ex) + 1;
    std::string digits = m.substr(0, 1) + m.substr(2);
    char eb[16];
    std::snprintf(eb, sizeof eb, "D%+03d", e10);
    return std::string(v < 0 ? "-" : "0") + "." + digits + eb;
}

// Coefficient i of orbital j: unit orbitals, or with mixed = true the unit coefficient plus small ones of
// both signs with many equal values (ties for the contribution order).
double coefficient(int i, int j, bool mixed) {
    return (i == j ? 1.0 : 0.0) + (mixed ? 0.01 * ((i * 7 + j * 3) % 11 - 5) : 0.0);
}

// A calculation directory: one neon atom, the shells given, Cartesian, C1.
fs::path make_atom(const std::string& tag, const std::vector<shell_def>& shells,
                   const std::string& extra = "", bool mixed = false) {
    const fs::path d =
        fs::temp_directory_path() / ("qx2molden_layout_" + tag + "_" + std::to_string(::getpid()));
    fs::remove_all(d);
    fs::create_directories(d);
    int nbf = 0;
    std::string b = "$basis\n*\nne spdfg\n*\n";
    for (const auto& s : shells) {
        char line[80];
        std::snprintf(line, sizeof line, "   %d  %c\n", s.nprim, s.letter);
        b += line;
        for (int p = 0; p < s.nprim; ++p) {
            std::snprintf(line, sizeof line, "  %.10f       1.0000000000\n", s.exponent * (p + 1));
            b += line;
        }
        nbf += ncart(s.l);
    }
    qx_test::write_file(d / "basis", b + "*\n$end\n");
    qx_test::write_file(
        d / "coord",
        "$coord\n      0.00000000000000      0.00000000000000      0.00000000000000      ne\n$end\n");
    qx_test::write_file(d / "control",
                        "$title\nne: one primitive per shell, one orbital per Cartesian function\n"
                        "$symmetry c1\n$coord file=coord\n$atoms\nne 1    basis=ne spdfg\n"
                        "$basis file=basis\n$pople CAO\n$scfmo   file=mos\n$closed shells\n a  1-5  ( 2 )\n"
                        "$energy\n      1   -128.50000000000   0.0 0.0\n" +
                            extra + "$end\n");
    std::string m = "$scfmo    scfconv=10   format(4d20.14)\n";
    for (int j = 1; j <= nbf; ++j) {
        char head[100];
        std::snprintf(head, sizeof head, "%6d  a      eigenvalue=%s   nsaos=%d\n", j,
                      dformat(energy(j)).c_str(), nbf);
        m += head;
        for (int i = 1; i <= nbf; ++i) {
            m += dformat(coefficient(i, j, mixed));
            if (i % 4 == 0 || i == nbf) m += "\n";
        }
    }
    qx_test::write_file(d / "mos", m + "$end\n");
    return d;
}

// A fresh copy of the unrestricted OH doublet (psi4, 6-31G) under the tag given.
fs::path copy_oh_doublet(const std::string& tag) {
    const fs::path d =
        fs::temp_directory_path() / ("qx2molden_layout_" + tag + "_" + std::to_string(::getpid()));
    fs::remove_all(d);
    fs::copy(fs::path(QX_TEST_DATA) / "qx2molden" / "oh_631g", d, fs::copy_options::recursive);
    return d;
}

int run(const fs::path& d, const std::string& args, const std::string& answers, std::string& out) {
    qx_test::write_file(d / "answers", answers);
    const std::string cmd =
        "cd " + d.string() + " && " + QX2MOLDEN + " " + args + " < answers > out.txt 2>&1";
    const int rc = std::system(cmd.c_str());
    out = qx_test::read_file(d / "out.txt");
    return WEXITSTATUS(rc);
}

// The [MO] blocks of a file: per block the coefficient values in output order.
std::vector<std::vector<double>> mo_blocks(const std::string& file) {
    std::vector<std::vector<double>> blocks;
    std::istringstream in(file.substr(file.find("[MO]")));
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(" Sym=", 0) == 0)
            blocks.emplace_back();
        else if (!blocks.empty() && line.size() == 27 && line[6] == ' ' &&
                 line.find('=') == std::string::npos)
            blocks.back().push_back(std::stod(line.substr(7)));
    }
    return blocks;
}

// The output position of every program function and its factor: the f shell comes out as program components
// 1, 2, 3, 6, 4, 5, 8, 9, 7, 10 (xxx yyy zzz xyy xxy xxz xzz yzz yyz xyz), the others keep their order. In
// the default file of a Cartesian basis every factor is 1; in the normalised file each component carries
// the square root of its (2a-1)!!(2b-1)!!(2c-1)!!.
TEST(molden_layout, output_position_and_factor_of_every_program_function) {
    const fs::path d = make_atom("order", spdfg);
    const int f_order[10] = {1, 2, 3, 6, 4, 5, 8, 9, 7, 10};
    // Molden's order of the d, f and g components as exponent triples, for the normalised factors
    const int d_exp[6][3] = {{2, 0, 0}, {0, 2, 0}, {0, 0, 2}, {1, 1, 0}, {1, 0, 1}, {0, 1, 1}};
    const int f_exp[10][3] = {{3, 0, 0}, {0, 3, 0}, {0, 0, 3}, {1, 2, 0}, {2, 1, 0},
                              {2, 0, 1}, {1, 0, 2}, {0, 1, 2}, {0, 2, 1}, {1, 1, 1}};
    const int g_exp[15][3] = {{4, 0, 0}, {0, 4, 0}, {0, 0, 4}, {3, 1, 0}, {3, 0, 1},
                              {1, 3, 0}, {0, 3, 1}, {1, 0, 3}, {0, 1, 3}, {2, 2, 0},
                              {2, 0, 2}, {0, 2, 2}, {2, 1, 1}, {1, 2, 1}, {1, 1, 2}};
    const auto dfact = [](int a) {
        double r = 1;
        for (int k = 2 * a - 1; k > 1; k -= 2)
            r *= k;
        return r;
    };
    std::vector<int> program(35);
    std::vector<double> norm(35, 1.0);
    for (int t = 0; t < 35; ++t)
        program[std::size_t(t)] = t + 1;
    for (int t = 0; t < 10; ++t)
        program[std::size_t(10 + t)] = 10 + f_order[t];
    const auto put = [&](int first, const int(*e)[3], int n) {
        for (int t = 0; t < n; ++t)
            norm[std::size_t(first + t)] = std::sqrt(dfact(e[t][0]) * dfact(e[t][1]) * dfact(e[t][2]));
    };
    put(4, d_exp, 6);
    put(10, f_exp, 10);
    put(20, g_exp, 15);
    std::string out;
    ASSERT_EQ(run(d, "", "\n\n", out), 0) << out;
    ASSERT_EQ(run(d, "norm", "\n\n", out), 0) << out;
    const std::string plain = qx_test::read_file(d / "molden.input"),
                      normed = qx_test::read_file(d / "molden_std.input");
    EXPECT_NE(plain.find(" g    1 1.00\n 0.12000000000000E+01 0.10000000000000E+01\n"), std::string::npos);
    for (const auto* f : {&plain, &normed}) {
        const auto blocks = mo_blocks(*f);
        ASSERT_EQ(blocks.size(), 35u);
        for (int j = 1; j <= 35; ++j) { // block j is orbital j, the unit vector of program function j
            const auto& b = blocks[std::size_t(j - 1)];
            ASSERT_EQ(b.size(), 35u);
            for (int t = 0; t < 35; ++t) {
                const double want =
                    program[std::size_t(t)] == j ? (f == &plain ? 1.0 : norm[std::size_t(t)]) : 0.0;
                EXPECT_NEAR(b[std::size_t(t)], want,
                            1e-13 * std::max(1.0, want)) // 14 digits written << (f == &plain ? "default" :
                                                         // "norm") << " orbital " << j
                                                         << " position " << t + 1;
            }
        }
    }
    fs::remove_all(d);
}

// An h shell is refused in every mode: a failure status, the message, and no file.
TEST(molden_layout, an_h_shell_is_refused) {
    auto shells = spdfg;
    shells.push_back({'h', 5, 1.0});
    for (const std::string mode : {"", "norm", "stda", "mostat"}) {
        const fs::path d = make_atom("h_" + mode, shells, mode == "stda" ? "$stda\n" : "");
        std::string out;
        const std::string file = mode == ""       ? "molden.input"
                                 : mode == "norm" ? "molden_std.input"
                                 : mode == "stda" ? "stda.bin"
                                                  : "mostat.out";
        EXPECT_NE(run(d, mode == "stda" ? "" : mode, "\n\n", out), 0) << mode << "\n" << out;
        EXPECT_NE(out.find("Higher than g functions are not supported by molden"), std::string::npos) << out;
        EXPECT_EQ(out.find("ended normally"), std::string::npos) << mode;
        EXPECT_FALSE(fs::exists(d / file)) << mode;
        for (const auto& e : fs::directory_iterator(d))
            EXPECT_EQ(e.path().filename().string().find("partial"), std::string::npos) << e.path();
        fs::remove_all(d);
    }
    // An AOMix file whose orbital sections were declined still needs the [MO] order for its overlap
    // matrix, which a shell above g does not have: refused the same way.
    {
        const fs::path d = make_atom("h_aomix", shells, "$aomix\n");
        std::string out;
        EXPECT_NE(run(d, "", "\nn\n", out), 0) << out;
        EXPECT_NE(out.find("Higher than g functions are not supported by molden"), std::string::npos) << out;
        EXPECT_FALSE(fs::exists(d / "aomix.in"));
        fs::remove_all(d);
    }
    // A file the user let the run overwrite does not survive the failure as if it were the new output.
    const fs::path d = make_atom("h_existing", shells, "");
    qx_test::write_file(d / "molden.input", "from an earlier run\n");
    std::string out;
    EXPECT_NE(run(d, "", "\n\n\n", out), 0) << out;
    EXPECT_NE(out.find("molden.input WILL BE OVERWRITTEN!"), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(d / "molden.input"));
    fs::remove_all(d);
}

// The AO report of orbital 3, a unit orbital on the third function: that function holds 100 %; the next
// one reported (the first left, at 0 %) is below any threshold above 0 and ends the list, while the
// threshold 0 lists every function.
TEST(molden_layout, mostat_threshold_ends_the_list_after_the_first_share_below_it) {
    const fs::path d = make_atom("mostat_threshold", spdfg);
    auto shares = [&](const std::string& options) {
        std::string out;
        EXPECT_EQ(run(d, "mostat " + options, "\n\n", out), 0) << out;
        std::vector<std::string> s;
        std::istringstream in(qx_test::read_file(d / "mostat.out"));
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("MO Index", 1) == 1) s.push_back(line);
            if (line.rfind("contribution of AO ", 0) == 0) s.push_back(line.substr(44));
        }
        return s;
    };
    EXPECT_EQ(shares("3 above 0.2"),
              (std::vector<std::string>{" MO Index (from specton):       3", " 100.000 %", "   0.000 %"}));
    std::vector<std::string> all = shares("3 above 0");
    ASSERT_EQ(all.size(), 36u);
    EXPECT_EQ(std::count(all.begin(), all.end(), "   0.000 %"), 34);
    fs::remove_all(d);
}

// An unrestricted run (psi4's OH doublet): the positions count alpha and beta orbitals together in energy
// order, so "1-2" picks the two oxygen 1s orbitals, one of each spin. Each list falls in share and ends at
// the first share below 1 %.
TEST(molden_layout, mostat_positions_count_both_spin_sets_in_energy_order) {
    const fs::path d = copy_oh_doublet("mostat_uhf");
    std::string out;
    ASSERT_EQ(run(d, "mostat 1-2", "\n\n\n\n", out), 0) << out;
    std::istringstream in(qx_test::read_file(d / "mostat.out"));
    std::vector<std::string> index, spin;
    std::vector<std::vector<double>> shares;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(" MO Index (from specton): ", 0) == 0) index.push_back(line), shares.emplace_back();
        if (line.rfind(" Spin= ", 0) == 0) spin.push_back(line);
        if (line.rfind("contribution of AO ", 0) == 0) {
            ASSERT_FALSE(shares.empty());
            ASSERT_EQ(line.size(), 54u) << line;
            EXPECT_EQ(line.substr(39, 5), " is: ") << line;
            shares.back().push_back(std::stod(line.substr(44, 8)));
        }
    }
    EXPECT_EQ(index, (std::vector<std::string>{" MO Index (from specton):       1",
                                               " MO Index (from specton):       2"}));
    std::sort(spin.begin(), spin.end());
    EXPECT_EQ(spin, (std::vector<std::string>{" Spin= Alpha", " Spin= Beta"}));
    ASSERT_EQ(shares.size(), 2u);
    for (const auto& s : shares) {
        ASSERT_GE(s.size(), 2u);
        EXPECT_GT(s.front(), 90.0); // the oxygen 1s function
        EXPECT_LT(s.back(), 1.0);
        for (std::size_t k = 0; k + 1 < s.size(); ++k) {
            EXPECT_GE(s[k], s[k + 1]);
            EXPECT_GE(s[k], 1.0);
        }
    }
    fs::remove_all(d);
}

// [GTO] from a basis record held by hand: atom 1 and 2 with their shells interleaved in the record, atom 3
// without any. Each coefficient is divided by N(a, l) = 0.3563527351774951 2^(l+1) a^((l+1)/2 + 1/4), so a
// stored coefficient of x N(a, l) comes out as x.
TEST(molden_layout, gto_section_atom_by_atom_with_unnormalised_coefficients) {
    qx::calculation c;
    c.mol.natoms = 3;
    qx::basis& b = c.bas;
    b.nshell = 3;
    b.iatsh = {0, 2, 1, 2};
    b.lsh = {0, 1, 2, 1};
    b.nprsh = {0, 1, 1, 2};
    b.iptsh = {0, 1, 2, 3};
    const double ns1 = 0.3563527351774951 * 2.0;                       // s, a = 1
    const double np2 = 0.3563527351774951 * 4.0 * std::pow(2.0, 1.25); // p, a = 2
    const double ns05 = 0.3563527351774951 * 2.0 * std::pow(0.5, 0.75),
                 ns3 = 0.3563527351774951 * 2.0 * std::pow(3.0, 0.75);
    b.ex = {0, 1.0, 2.0, 0.5, 3.0};
    b.cs = {0, -1.2345678901234 * ns1, 0.5 * np2, 0.25 * ns05, 0.75 * ns3};
    std::string out;
    qx::molden::baswrt(out, c);
    EXPECT_EQ(out, "[GTO]\n"
                   "    1 0\n"
                   " p    1 1.00\n"
                   " 0.20000000000000E+01 0.50000000000000E+00\n"
                   "\n"
                   "    2 0\n"
                   " s    1 1.00\n"
                   " 0.10000000000000E+01 -.12345678901234E+01\n"
                   " s    2 1.00\n"
                   " 0.50000000000000E+00 0.25000000000000E+00\n"
                   " 0.30000000000000E+01 0.75000000000000E+00\n"
                   "\n"
                   "    3 0\n"
                   "\n");
}

// Atom lines: the nuclear charge rounded half away from zero, 99 for a dummy centre, and with ECPs the
// core electrons added back; the [FR-COORD] form has the symbol and coordinates only.
TEST(molden_layout, atom_lines_with_rounded_charges_dummies_and_ecp_cores) {
    qx::calculation c;
    c.mol.natoms = 3;
    c.mol.xyz = {0, 0, 0, 1, 2, 3, -1.5, 0, 0.25};
    c.mol.charge = {0, 5.5, 5.49};
    c.mol.symbol = {"q       ", "b       ", "b       "};
    const std::string tail[3] = {" 0.00000000000000E+00 0.00000000000000E+00 0.00000000000000E+00\n",
                                 " 0.10000000000000E+01 0.20000000000000E+01 0.30000000000000E+01\n",
                                 " -.15000000000000E+01 0.00000000000000E+00 0.25000000000000E+00\n"};
    std::string out;
    qx::molden::atmwrt(out, c, "[Atoms] AU", 1);
    EXPECT_EQ(out,
              "[Atoms] AU\n q     1   99" + tail[0] + " b     2    6" + tail[1] + " b     3    5" + tail[2]);
    c.ecp.necp = 1;
    c.ecp.ncore = {0, 10, 28};
    out.clear();
    qx::molden::atmwrt(out, c, "[Atoms] AU", 1);
    EXPECT_EQ(out,
              "[Atoms] AU\n q     1   99" + tail[0] + " b     2   16" + tail[1] + " b     3   33" + tail[2]);
    out.clear();
    qx::molden::atmwrt(out, c, "[FR-COORD]", 0);
    EXPECT_EQ(out, "[FR-COORD]\n q " + tail[0] + " b " + tail[1] + " b " + tail[2]);
}

// The sequential records of a binary sTDA file.
std::vector<std::string> records(const std::string& f) {
    std::vector<std::string> r;
    std::size_t at = 0;
    while (at + 4 <= f.size()) {
        std::uint32_t n = 0, tail = 0;
        std::memcpy(&n, f.data() + at, 4);
        if (at + 8 + n > f.size()) break;
        std::memcpy(&tail, f.data() + at + 4 + n, 4);
        EXPECT_EQ(n, tail) << "record framing at byte " << at;
        r.push_back(f.substr(at + 4, n));
        at += 8 + n;
    }
    EXPECT_EQ(at, f.size()) << "bytes after the last record";
    return r;
}
template <class T> std::vector<T> values(const std::string& rec) {
    std::vector<T> v(rec.size() / sizeof(T));
    std::memcpy(v.data(), rec.data(), v.size() * sizeof(T));
    return v;
}

// The basis unrolled per Cartesian component (one primitive a shell: iprim = 35), itype running over 1 ... 35
// for s to g, the orbitals in their natural order and the closing energy record.
TEST(stda_file, binary_records) {
    const fs::path d = make_atom("stda", spdfg, "$stda\n");
    std::string out;
    ASSERT_EQ(run(d, "", "\n", out), 0) << out;
    const auto r = records(qx_test::read_file(d / "stda.bin"));
    ASSERT_EQ(r.size(), 1u + 1u + 5u + 35u + 35u + 1u);
    EXPECT_EQ(values<std::int64_t>(r[0]), (std::vector<std::int64_t>{35, 35, 35, 1}));
    ASSERT_EQ(r[1].size(), 34u);
    EXPECT_EQ(r[1].substr(0, 2), "ne");
    EXPECT_EQ(values<double>(r[1].substr(2)), (std::vector<double>{0, 0, 0, 10}));
    std::vector<std::int32_t> ones(35, 1), seq(35);
    for (int k = 0; k < 35; ++k)
        seq[std::size_t(k)] = k + 1;
    EXPECT_EQ(values<std::int32_t>(r[2]), ones);
    EXPECT_EQ(values<std::int32_t>(r[3]), seq);
    EXPECT_EQ(values<std::int32_t>(r[4]), seq);
    const auto zx = values<double>(r[5]), cx = values<double>(r[6]);
    ASSERT_EQ(zx.size(), 35u);
    ASSERT_EQ(cx.size(), 35u);
    std::size_t k = 0;
    for (const auto& s : spdfg)
        for (int c = 0; c < ncart(s.l); ++c, ++k) {
            EXPECT_EQ(zx[k], s.exponent);
            // one normalised primitive of unit coefficient: its own factor (2a/pi)^(3/4) (4a)^(l/2)
            const double n = std::pow(2 * s.exponent / M_PI, 0.75) * std::pow(4 * s.exponent, s.l / 2.0);
            EXPECT_NEAR(cx[k] / n, 1.0, 1e-13) << k;
        }
    for (int j = 1; j <= 35; ++j) {
        EXPECT_EQ(values<double>(r[std::size_t(6 + j)]),
                  (std::vector<double>{j <= 5 ? 2.0 : 0.0, energy(j)}));
        std::vector<double> unit(35, 0.0);
        unit[std::size_t(j - 1)] = 1.0;
        EXPECT_EQ(values<double>(r[std::size_t(41 + j)]), unit) << j;
    }
    EXPECT_EQ(values<double>(r.back()), (std::vector<double>{etot, -2.0}));
    fs::remove_all(d);
}

// A contracted shell is unrolled component by component, each component repeating the shell's primitives:
// a d shell of three primitives gives 18 entries, itype 5 ... 10 and six basis functions, three entries each.
TEST(stda_file, contracted_shell_repeats_its_primitives_per_component) {
    const fs::path d = make_atom("stda_contracted", {{'s', 0, 20.0}, {'d', 2, 2.0, 3}}, "$stda\n");
    std::string out;
    ASSERT_EQ(run(d, "", "\n", out), 0) << out;
    const auto r = records(qx_test::read_file(d / "stda.bin"));
    ASSERT_GE(r.size(), 7u);
    EXPECT_EQ(values<std::int64_t>(r[0]), (std::vector<std::int64_t>{7, 7, 19, 1}));
    std::vector<std::int32_t> itype{1}, ipao{1};
    std::vector<double> zx{20.0};
    for (int c = 1; c <= 6; ++c)
        for (int p = 0; p < 3; ++p) {
            itype.push_back(4 + c);
            ipao.push_back(1 + c);
            zx.push_back(2.0 * (p + 1));
        }
    EXPECT_EQ(values<std::int32_t>(r[2]), std::vector<std::int32_t>(19, 1));
    EXPECT_EQ(values<std::int32_t>(r[3]), itype);
    EXPECT_EQ(values<std::int32_t>(r[4]), ipao);
    EXPECT_EQ(values<double>(r[5]), zx);
    const auto cx = values<double>(r[6]);
    ASSERT_EQ(cx.size(), 19u);
    for (std::size_t k = 4; k < 19; ++k)
        EXPECT_EQ(cx[k], cx[1 + (k - 1) % 3]) << k;
    fs::remove_all(d);
}

// An unrestricted calculation (psi4's OH doublet, 6-31G): the header counts the orbitals of one spin set,
// the orbital and coefficient records come set by set, and each set holds the energies and occupations
// that the Molden file of the same run lists under its spin (5 alpha and 4 beta electrons).
TEST(stda_file, unrestricted_orbitals_come_spin_set_by_spin_set) {
    const fs::path d = copy_oh_doublet("stda_uhf");
    std::string out;
    ASSERT_EQ(run(d, "", "\n\n\n\n", out), 0) << out;
    std::map<std::string, std::multiset<std::pair<double, double>>> molden; // spin -> (energy, occupation)
    {
        std::istringstream in(qx_test::read_file(d / "molden.input"));
        std::string line;
        double e = 0.0;
        std::string spin;
        while (std::getline(in, line)) {
            if (line.rfind(" Ene=", 0) == 0) e = std::stod(line.substr(5));
            if (line.rfind(" Spin=", 0) == 0) spin = line.substr(7);
            if (line.rfind(" Occup=", 0) == 0) molden[spin].insert({e, std::stod(line.substr(7))});
        }
    }
    ASSERT_EQ(molden.size(), 2u);
    std::string control = qx_test::read_file(d / "control");
    control.insert(control.rfind("$end"), "$stda\n");
    qx_test::write_file(d / "control", control);
    ASSERT_EQ(run(d, "", "\n", out), 0) << out;
    const auto r = records(qx_test::read_file(d / "stda.bin"));
    ASSERT_GE(r.size(), 8u);
    const auto head = values<std::int64_t>(r[0]);
    ASSERT_EQ(head.size(), 4u);
    const std::size_t nmo = std::size_t(head[0]), nbf = std::size_t(head[1]);
    EXPECT_EQ(head[3], 2);
    EXPECT_EQ(nmo, molden["Alpha"].size());
    ASSERT_EQ(r.size(), 1 + 2 + 5 + 4 * nmo + 1);
    const char* spins[2] = {"Alpha", "Beta"};
    const double electrons[2] = {5.0, 4.0};
    for (std::size_t s = 0; s < 2; ++s) {
        std::multiset<std::pair<double, double>> got;
        double occupied = 0.0;
        for (std::size_t j = 0; j < nmo; ++j) {
            const auto v = values<double>(r[8 + s * nmo + j]);
            ASSERT_EQ(v.size(), 2u);
            got.insert({v[1], v[0]});
            occupied += v[0];
            EXPECT_EQ(values<double>(r[8 + 2 * nmo + s * nmo + j]).size(), nbf);
        }
        EXPECT_EQ(occupied, electrons[s]) << spins[s];
        // the Molden file prints 14 digits of each energy
        ASSERT_EQ(got.size(), molden[spins[s]].size());
        auto a = got.begin();
        for (auto b = molden[spins[s]].begin(); b != molden[spins[s]].end(); ++a, ++b) {
            EXPECT_NEAR(a->first, b->first, 1e-12 * std::max(1.0, std::abs(b->first))) << spins[s];
            EXPECT_EQ(a->second, b->second) << spins[s];
        }
    }
    EXPECT_EQ(values<double>(r.back()).back(), -2.0);
    fs::remove_all(d);
}

// The text form read list-directed by a gfortran program gives the numbers of the binary form, in its order:
// the header, the atom, icent, itype, ipao, zx, cx, the orbital records, the coefficients, E and -2.0.
TEST(gfortran_layout, text_stda_file_reads_as_the_binary_one) {
    if (!qxtest::have_gfortran()) GTEST_SKIP() << "gfortran not installed";
    const fs::path d = make_atom("stda_text", spdfg, "$stda\n");
    std::string out;
    ASSERT_EQ(run(d, "", "\n", out), 0) << out;
    const auto r = records(qx_test::read_file(d / "stda.bin"));
    ASSERT_EQ(run(d, "ascii", "\n\n", out), 0) << out; // the name, then overwrite
    qxtest::temp_dir t("stda_text");
    fs::copy(d / "stda.bin", t / "stda.bin");
    std::string log;
    ASSERT_EQ(qxtest::compile_and_run(t, std::string(QX_MOLDEN_ORACLE) + "/stda_text_read.f90", "", log), 0)
        << log;
    std::istringstream in(qxtest::slurp(t / "read.txt"));
    std::string word;
    std::vector<std::string> got;
    while (in >> word)
        got.push_back(word);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), "end");
    std::size_t at = 0;
    const auto next = [&] { return at < got.size() ? got[at++] : std::string("missing"); };
    for (std::int64_t v : values<std::int64_t>(r[0]))
        EXPECT_EQ(next(), std::to_string(v));
    EXPECT_EQ(next(), r[1].substr(0, 2));
    const auto real_equal = [&](double want) {
        const double v = std::stod(next());
        EXPECT_NEAR(v, want, 5e-15 * std::abs(want)) << "value " << at; // 15 significant digits written
    };
    for (double v : values<double>(r[1].substr(2)))
        real_equal(v);
    for (int k = 2; k <= 4; ++k)
        for (std::int32_t v : values<std::int32_t>(r[std::size_t(k)]))
            EXPECT_EQ(next(), std::to_string(v));
    for (std::size_t k = 5; k < r.size(); ++k)
        for (double v : values<double>(r[k]))
            real_equal(v);
    EXPECT_EQ(next(), "end");
    fs::remove_all(d);
}

// The dump the reference program reads: the calculation's inputs as they stand in its files.
std::string dump(int mode, bool mixed) {
    std::ostringstream s;
    s.precision(17);
    s << "ne: one primitive per shell, one orbital per Cartesian function\n"
      << mode << "\n1\nne 10 0 0 0\n"
      << spdfg.size() << "\n";
    for (const auto& sh : spdfg)
        s << "1 " << sh.l << " " << sh.exponent << " 1.0\n";
    s << 35 << " 5 " << etot << "\n";
    for (int j = 1; j <= 35; ++j) {
        s << energy(j);
        for (int i = 1; i <= 35; ++i) {
            std::string v = dformat(coefficient(i, j, mixed)); // the number as the orbital file holds it
            v[16] = 'E';
            s << " " << v;
        }
        s << "\n";
    }
    return s.str();
}

// The lines of a file before its [overlap matrix] section, and the values of that section.
std::pair<std::string, std::vector<double>> split_overlap(const std::string& f) {
    const auto at = f.find("[overlap matrix]\n");
    if (at == std::string::npos) return {f, {}};
    std::vector<double> v;
    std::istringstream in(f.substr(at + 17));
    std::string line;
    while (std::getline(in, line))
        v.push_back(std::stod(line.substr(line.rfind('=') + 1)));
    return {f.substr(0, at + 17), v};
}

// Default, normalised, AOMix and AO-contribution files byte for byte, the AOMix overlap values (the reference
// computes its own one-centre overlaps) to 15 digits, and the binary sTDA file.
TEST(gfortran_layout, molden_aomix_mostat_and_binary_stda_files_are_identical) {
    if (!qxtest::have_gfortran()) GTEST_SKIP() << "gfortran not installed";
    struct kind {
        int mode;
        const char *args, *control, *file;
    };
    for (const kind& k : {kind{0, "", "", "molden.input"}, kind{1, "norm", "", "molden_std.input"},
                          kind{2, "", "$aomix\n", "aomix.in"}, kind{3, "mostat", "", "mostat.out"}}) {
        qxtest::temp_dir t("molden_layout");
        qxtest::spit(t / "dump.txt", dump(k.mode, true));
        std::string log;
        ASSERT_EQ(qxtest::compile_and_run(t, std::string(QX_MOLDEN_ORACLE) + "/molden_layout.f90", "", log),
                  0)
            << log;
        const fs::path d = make_atom("oracle" + std::to_string(k.mode), spdfg, k.control, true);
        std::string out;
        ASSERT_EQ(run(d, k.args, "\n\n", out), 0) << out;
        const auto got = split_overlap(qx_test::read_file(d / k.file));
        const auto want = split_overlap(qxtest::slurp(t / "expected.molden"));
        EXPECT_EQ(got.first, want.first) << "mode " << k.mode << ": diff " << (d / k.file).string() << " "
                                         << (t / "expected.molden").string();
        ASSERT_EQ(got.second.size(), want.second.size());
        EXPECT_EQ(got.second.size(), k.mode == 2 ? 35u * 36u / 2u : 0u);
        for (std::size_t i = 0; i < got.second.size(); ++i)
            EXPECT_NEAR(got.second[i], want.second[i], 1e-14) << "overlap element " << i + 1;
        if (k.mode == 0) {
            qx_test::write_file(d / "control", [&] {
                std::string c = qx_test::read_file(d / "control");
                c.insert(c.rfind("$end"), "$stda\n");
                return c;
            }());
            ASSERT_EQ(run(d, "", "\n", out), 0) << out;
            EXPECT_TRUE(qx_test::read_file(d / "stda.bin") == qxtest::slurp(t / "expected.bin"));
        }
        fs::remove_all(d);
    }
}

// The five-column printer: blocks of five columns, the number layout chosen by the largest element (exactly
// 1000 stays fixed point, anything larger switches the whole matrix), nothing for an empty matrix.
TEST(gfortran_layout, matrix_printer) {
    if (!qxtest::have_gfortran()) GTEST_SKIP() << "gfortran not installed";
    struct mcase {
        int n, m;
        std::vector<double> a;
    };
    std::vector<mcase> cases = {{3, 7, {}},
                                {2, 2, {1000.0, -0.5, 1e-9, 3.25}},
                                {2, 2, {-1000.5, 0.125, 1e-9, 7.0}},
                                {1, 5, {1, 2, 3, 4, 5}},
                                {0, 3, {}},
                                {3, 0, {}},
                                {4, 1, {-0.0, 1.0 / 3, -2.0 / 3, 99.99999999}}};
    for (int k = 0; k < 21; ++k)
        cases[0].a.push_back((k % 2 ? -1 : 1) * 0.37 * k * k);
    for (const mcase& c : cases) {
        qxtest::temp_dir t("matprt");
        std::ostringstream s;
        s.precision(17);
        s << c.n << " " << c.m << "\n";
        for (double v : c.a)
            s << v << "\n";
        qxtest::spit(t / "matrix.txt", s.str());
        std::string want;
        ASSERT_EQ(qxtest::compile_and_run(t, std::string(QX_MOLDEN_ORACLE) + "/matprt.f90", "", want), 0)
            << want;
        testing::internal::CaptureStdout();
        qx::molden::matprt5(c.a.data(), c.n, c.m);
        const std::string got = testing::internal::GetCapturedStdout();
        EXPECT_EQ(got, want) << c.n << "x" << c.m;
    }
}

} // namespace

// The automatic frozen-orbital choice works on energies alone, over occupied and virtual orbitals alike:
// of equal energies the core choice keeps the lower-numbered orbital, the virtual choice the higher-numbered
// one; each orbital is reported by its number within its irrep.
TEST(frozen_choice, ties_and_the_highest_orbitals_whatever_their_occupation) {
    const std::vector<std::string> labels{"a1  ", "b2  "};
    const std::vector<std::int64_t> nmo{3, 3}, deg{1, 1};
    // slots 1-3 are a1, 4-6 b2; -3.0 twice (slots 2 and 4), 1.5 twice (slots 3 and 6)
    const std::vector<double> e{-1.0, -3.0, 1.5, -3.0, 0.5, 1.5};
    struct row {
        std::int64_t ncore, nvirt;
        std::vector<std::int64_t> flag;
    };
    for (const row& r : std::vector<row>{{1, 0, {0, 1, 0, 0, 0, 0}},
                                         {0, 1, {0, 0, 0, 0, 0, 1}},
                                         {2, 1, {0, 1, 0, 1, 0, 1}},
                                         {0, 3, {0, 0, 1, 0, 1, 1}},
                                         {3, 3, {1, 1, 1, 1, 1, 1}}}) {
        std::vector<std::int64_t> flag(6, 7);
        qx::molden::frzaut(r.ncore, r.nvirt, e, labels, nmo, deg, flag, 0);
        EXPECT_EQ(flag, r.flag) << r.ncore << " core, " << r.nvirt << " virt";
    }
    std::vector<std::int64_t> flag(6, 0);
    testing::internal::CaptureStdout();
    qx::molden::frzaut(1, 1, e, labels, nmo, deg, flag, 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              " frozen occupied orbitals:\n     2 a1     -3.000000 H\n     3 b2      1.500000 H\n");
}

namespace {

// Every real of the Molden files keeps its exponent letter: two-digit exponents in the E20.14 field as
// before, three-digit ones (which that field writes without the letter, "0.10000000000000+309", read
// as 0.1 by the files' readers) two columns wider. Each text reads back as the value to 14 digits.
TEST(molden_number, three_digit_exponents_keep_their_letter) {
    struct row {
        double value;
        const char* text;
    };
    const row rows[] = {
        {1.0, "0.10000000000000E+01"},
        {-1.2345678901234, "-.12345678901234E+01"},
        {0.0, "0.00000000000000E+00"},
        {9.9e98, "0.99000000000000E+99"},
        {1e-100, "0.10000000000000E-99"},
        {1e99, " 0.10000000000000E+100"},
        {1e308, " 0.10000000000000E+309"},
        {-1e308, "-0.10000000000000E+309"},
        {1e-101, " 0.10000000000000E-100"},
        {-4e-320, "-0.39999554687307E-319"}, // the denormal nearest 4e-320
    };
    for (const row& r : rows) {
        const std::string text = qx::molden::molden_number.written(r.value);
        EXPECT_EQ(text, r.text) << r.value;
        EXPECT_NEAR(std::strtod(text.c_str(), nullptr), r.value, 1e-14 * std::abs(r.value)) << text;
    }
}

TEST(molden_number, declaration_writes_and_reads_back_at_its_edges) {
    EXPECT_EQ(qx::declaration_faults(qx::molden::qx2molden_quantities), std::vector<std::string>{});
}

} // namespace

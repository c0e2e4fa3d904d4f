// End-to-end runs of the built cif2coord in fresh temporary directories.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <map>
#include <random>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path data_dir = fs::path(QX_SOURCE_DIR) / "tests" / "cifconv" / "data";
const fs::path example_dir = fs::path(QX_SOURCE_DIR) / "examples" / "cif";
constexpr double bohr = 0.5291772083;

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void spit(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

struct run_result {
    int status = -1;
    std::string out, err;
};

class Cif2coord : public ::testing::Test {
  protected:
    void SetUp() override {
        char name[] = "/tmp/cif2coord-test-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        base_ = name;
        work_ = base_ / "run";
        fs::create_directory(work_);
    }
    void TearDown() override { fs::remove_all(base_); }

    // Runs the program in the work directory with the given arguments; `in_child` runs in the child
    // just before the program starts.
    run_result run(const std::vector<std::string>& args, const std::function<void()>& in_child = {}) {
        const fs::path out = base_ / "stdout", err = base_ / "stderr";
        pid_t pid = ::fork();
        if (pid == 0) {
            if (::chdir(work_.c_str()) != 0) ::_exit(127);
            int fo = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int fe = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(fo, 1);
            ::dup2(fe, 2);
            if (in_child) in_child();
            std::vector<char*> argv{const_cast<char*>(program_.c_str())};
            for (const std::string& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(program_.c_str(), argv.data());
            ::_exit(127);
        }
        run_result r;
        int status = 0;
        ::waitpid(pid, &status, 0);
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = slurp(out);
        r.err = slurp(err);
        return r;
    }

    // Copies a CIF into the work directory under its own name.
    std::string take(const fs::path& cif) {
        fs::copy_file(cif, work_ / cif.filename(), fs::copy_options::overwrite_existing);
        return cif.filename().string();
    }

    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(work_))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path base_, work_;
    fs::path program_ = CIF2COORD;
};

struct atom {
    std::string symbol;
    double r[3]; // Angstrom
};

// Reads "coord", checking the layout of every line on the way.
std::vector<atom> read_coord(const fs::path& file) {
    std::istringstream in(slurp(file));
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "$coord");
    std::vector<atom> atoms;
    while (std::getline(in, line) && line != "$end") {
        EXPECT_EQ(line.size(), 74u) << line;
        if (line.size() != 74u) continue;
        atom a;
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(line.substr(22 * k + 20, 2), "  ") << line;
            EXPECT_EQ(line[22 * k + 5], '.') << line; // 14 decimals in a field of 20
            a.r[k] = std::stod(line.substr(22 * k, 20)) * bohr;
        }
        EXPECT_EQ(line.substr(66, 6), "      ") << line;
        a.symbol = line.substr(72, 2);
        if (a.symbol[1] == ' ') a.symbol.pop_back();
        atoms.push_back(a);
    }
    EXPECT_EQ(line, "$end");
    EXPECT_FALSE(std::getline(in, line)) << "text after $end";
    return atoms;
}

bool ends_with_text(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

double distance(const double* p, const double* q) {
    return std::sqrt((p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) +
                     (p[2] - q[2]) * (p[2] - q[2]));
}

// A molecule given by fractional coordinates, its distances from the cell metric.
struct molecule {
    std::vector<std::string> symbols;
    std::vector<std::array<double, 3>> fractional;
};

struct cell {
    double a, b, c, alpha, beta, gamma;
    double frac_distance(const std::array<double, 3>& f, const std::array<double, 3>& g) const {
        const double d = std::acos(-1.0) / 180.0;
        const double u = f[0] - g[0], v = f[1] - g[1], w = f[2] - g[2];
        return std::sqrt(u * u * a * a + v * v * b * b + w * w * c * c +
                         2 * u * v * a * b * std::cos(gamma * d) + 2 * u * w * a * c * std::cos(beta * d) +
                         2 * v * w * b * c * std::cos(alpha * d));
    }
};

// Splits the atoms into molecules (bonds under 1.6 A) and checks that every molecule is one of the
// references, whole: same elements and the same interatomic distances to 1e-6 A.
void expect_whole_molecules(const std::vector<atom>& atoms, const cell& metric,
                            const std::vector<molecule>& refs, const std::vector<int>& copies) {
    const std::size_t n = atoms.size();
    std::vector<std::size_t> group(n);
    for (std::size_t i = 0; i < n; ++i)
        group[i] = i;
    std::function<std::size_t(std::size_t)> root = [&](std::size_t i) {
        return group[i] == i ? i : group[i] = root(group[i]);
    };
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (distance(atoms[i].r, atoms[j].r) < 1.6) group[root(i)] = root(j);
    std::map<std::size_t, std::vector<std::size_t>> members;
    for (std::size_t i = 0; i < n; ++i)
        members[root(i)].push_back(i);

    auto signature = [](std::vector<std::string> symbols) {
        std::sort(symbols.begin(), symbols.end());
        std::string s;
        for (const std::string& x : symbols)
            s += x + " ";
        return s;
    };
    std::vector<int> found(refs.size(), 0);
    for (const auto& [root_index, idx] : members) {
        std::vector<std::string> symbols;
        std::vector<double> d;
        for (std::size_t i : idx)
            symbols.push_back(atoms[i].symbol);
        for (std::size_t i = 0; i < idx.size(); ++i)
            for (std::size_t j = 0; j < i; ++j)
                d.push_back(distance(atoms[idx[i]].r, atoms[idx[j]].r));
        std::sort(d.begin(), d.end());
        bool matched = false;
        for (std::size_t m = 0; m < refs.size() && !matched; ++m) {
            if (signature(refs[m].symbols) != signature(symbols)) continue;
            std::vector<double> e;
            for (std::size_t i = 0; i < refs[m].fractional.size(); ++i)
                for (std::size_t j = 0; j < i; ++j)
                    e.push_back(metric.frac_distance(refs[m].fractional[i], refs[m].fractional[j]));
            std::sort(e.begin(), e.end());
            bool same = e.size() == d.size();
            for (std::size_t k = 0; same && k < e.size(); ++k)
                same = std::abs(e[k] - d[k]) < 1e-6;
            if (same) ++found[m], matched = true;
        }
        EXPECT_TRUE(matched) << "a fragment of " << idx.size() << " atoms (" << signature(symbols)
                             << ") is no whole molecule";
    }
    EXPECT_EQ(found, copies);
}

std::map<std::string, int> composition(const std::vector<atom>& atoms) {
    std::map<std::string, int> c;
    for (const atom& a : atoms)
        ++c[a.symbol];
    return c;
}

TEST_F(Cif2coord, BadNamesAndMissingFilesStopWithTheirMessage) {
    fs::create_directory(work_ / "folder.cif");
    struct Case {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{}, "Error: no valid input cif\n"},
        {{"x.c"}, "Error: no valid input cif\n"},
        {{"mol.Cif"}, "Error: no cif given\n"},
        {{"missing.cif"}, "Error: cannot open cif file missing.cif\n"},
        {{"folder.cif"}, "Error: cannot open cif file folder.cif\n"},
    };
    for (const Case& c : cases) {
        run_result r = run(c.args);
        EXPECT_EQ(r.status, 1) << c.err;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(files(), std::vector<std::string>{"folder.cif"});
}

// The first text of `cif` up to and including the first occurrence of `mark`.
std::string cut_after(const std::string& cif, const std::string& mark) {
    const std::size_t p = cif.find(mark);
    EXPECT_NE(p, std::string::npos) << mark;
    return cif.substr(0, p + mark.size());
}

TEST_F(Cif2coord, AFailedRunLeavesExistingFilesAlone) {
    spit(work_ / "control", "$title\nold\n$end\n");
    spit(work_ / "coord", "$coord\n$end\n");
    const std::string cell = "_cell_length_a 5\n_cell_length_b 5\n_cell_length_c 5\n"
                             "_cell_angle_alpha 90\n_cell_angle_beta 90\n";
    const std::string sites = "loop_\n_atom_site_label\n_atom_site_fract_x\n_atom_site_fract_y\n"
                              "_atom_site_fract_z\nC1 0.1 0.2 0.3\n";
    const std::string methanol = slurp(data_dir / "methanol_p21c.cif");
    const std::string nacl = slurp(example_dir / "nacl.cif");
    const std::string not_found = " Error: symmetry information not found\n";
    struct Case {
        std::string cif, out, err;
    } cases[] = {
        {"data_x\n" + cell + "_cell_angle_gamma 90\n" + sites, not_found,
         "Error: symmetry information not found\n"},
        {"loop_\n_symmetry_equiv_pos_as_xyz\nx,y,z+1/q\nloop_\n" + cell + "_cell_angle_gamma 90\n" + sites,
         "", "Error: cannot read the symmetry operation in line 3: x,y,z+1/q\n"},
        {"loop_\n_symmetry_equiv_pos_as_xyz\nx,y,z\nloop_\n" + cell + "_cell_angle_gamma 180\n" + sites, "",
         "Error: the cell parameters do not describe a cell: _cell_angle_gamma 180 (line 10) is no angle of "
         "a "
         "cell\n"},
        {"loop_\n_symmetry_equiv_pos_as_xyz\nx,y,z\nloop_\n" + cell + sites, "",
         "Error: cell parameter _cell_angle_gamma not found before the atom sites\n"},
        // Real files cut short, or without their atoms: each is refused rather than giving an empty cell.
        {cut_after(nacl, "'-x, y, -z'\n'-x, -y"), not_found,
         "Error: symmetry information not found: the symmetry operation list that starts in line 17 runs to "
         "the end of the data\n"},
        {cut_after(methanol, "_atom_site_fract_x\n"), "",
         "Error: the atom site loop that starts in line 19 has no column _atom_site_fract_y, "
         "_atom_site_fract_z\n"},
        {cut_after(methanol, "_atom_site_U_iso_or_equiv\n"), "",
         "Error: the atom site loop that starts in line 19 has no data rows\n"},
        {cut_after(methanol, "_cell_angle_gamma                90\n"), "",
         "Error: no atom site loop (_atom_site_label or _atom_site_type_symbol) in the data\n"},
        {cut_after(methanol, "C1   C  0.073356(3) 0.1804"), "",
         "Error: an atom site row has 4 of the 6 values of its loop in line 25: C1   C  0.073356(3) "
         "0.1804\n"},
        // Unreadable numbers name the value and the line.
        {cut_after(methanol, "_cell_length_b") + " abc\n" + methanol.substr(methanol.find("_cell_length_c")),
         "", "Error: cannot read the value of _cell_length_b in line 13: _cell_length_b abc\n"},
        {cut_after(methanol, "H1   H  -0.0754") + std::string(1, '\0') +
             methanol.substr(methanol.find("24(3) 0.2165")),
         "",
         "Error: cannot read _atom_site_fract_x (-0.0754\\x0024(3)) of the atom site row in line 27: H1   H  "
         "-0.0754\\x0024(3) 0.216513(3) 0.061886(4) 0.0250(9)\n"},
        {cut_after(methanol, "2 -x,1/2+y,1/") + "0-z" + methanol.substr(methanol.find("\n3 -x,-y,-z")), "",
         "Error: cannot read the symmetry operation in line 9: 2 -x,1/2+y,1/0-z\n"},
    };
    for (const Case& c : cases) {
        spit(work_ / "bad.cif", c.cif);
        run_result r = run({"bad.cif"});
        EXPECT_EQ(r.status, 1) << c.cif;
        EXPECT_EQ(r.out, c.out) << c.cif;
        EXPECT_EQ(r.err, c.err) << c.cif;
        EXPECT_EQ(slurp(work_ / "control"), "$title\nold\n$end\n");
        EXPECT_EQ(slurp(work_ / "coord"), "$coord\n$end\n");
    }
    EXPECT_EQ(files(), (std::vector<std::string>{"bad.cif", "control", "coord"}));
}

TEST_F(Cif2coord, AnUnwritableOutputFileReplacesNeither) {
    const std::string cif = take(example_dir / "nacl.cif");
    struct Case {
        const char* blocked; // made a directory, so that it cannot be written
        const char* other;   // an existing file of the pair
        std::string message;
    } cases[] = {{"coord", "control", "could not open coord for writing "},
                 {"control", "coord", "could not open control for writing "}};
    for (const Case& c : cases) {
        fs::remove_all(work_ / "control");
        fs::remove_all(work_ / "coord");
        fs::create_directory(work_ / c.blocked);
        spit(work_ / c.other, "old\n");
        run_result r = run({cif});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, " " + c.message + "\n");
        EXPECT_EQ(r.err, c.message + "\n");
        EXPECT_EQ(slurp(work_ / c.other), "old\n");
        EXPECT_TRUE(fs::is_directory(work_ / c.blocked));
        EXPECT_EQ(files(), (std::vector<std::string>{"control", "coord", "nacl.cif"})); // no temporary left
    }
}

// A file-size limit lets both files be created but not written in full: the message names the file
// whose writing failed and why (coord, of eight atoms, fails first; a one-atom coord fits under the limit
// and control, written next, fails), and the old pair stays.
TEST_F(Cif2coord, AFileSizeLimitNamesTheFileThatFailed) {
    const std::string one_atom =
        "loop_\n_symmetry_equiv_pos_as_xyz\nx,y,z\n_cell_length_a 10\n_cell_length_b 10\n"
        "_cell_length_c 10\n_cell_angle_alpha 90\n_cell_angle_beta 90\n"
        "_cell_angle_gamma 90\nloop_\n_atom_site_label\n_atom_site_fract_x\n"
        "_atom_site_fract_y\n_atom_site_fract_z\nCs1 0 0 0\n";
    spit(work_ / "cs.cif", one_atom);
    const std::string nacl = take(example_dir / "nacl.cif");
    struct Case {
        std::string cif, message;
    } cases[] = {{nacl, "could not write coord: File too large"},
                 {"cs.cif", "could not write control: File too large"}};
    for (const Case& c : cases) {
        spit(work_ / "control", "old control\n");
        spit(work_ / "coord", "old coord\n");
        run_result r = run({c.cif}, [] {
            const rlimit limit{100, 100};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        });
        EXPECT_EQ(r.status, 1) << c.cif;
        EXPECT_EQ(r.out, " " + c.message + "\n");
        EXPECT_EQ(r.err, c.message + "\n");
        EXPECT_EQ(slurp(work_ / "control"), "old control\n");
        EXPECT_EQ(slurp(work_ / "coord"), "old coord\n");
        EXPECT_EQ(files(), (std::vector<std::string>{"control", "coord", "cs.cif", "nacl.cif"}));
    }
}

// A directory that takes no new file refuses control as well as coord: the message names control, the
// first file of the pair, and both old files stay.
TEST_F(Cif2coord, ADirectoryThatTakesNoNewFileNamesControl) {
    const std::string cif = take(example_dir / "nacl.cif");
    spit(work_ / "control", "old control\n");
    spit(work_ / "coord", "old coord\n");
    using fs::perms;
    const perms read_enter = perms::owner_read | perms::owner_exec | perms::group_read | perms::group_exec |
                             perms::others_read | perms::others_exec;
    const perms readable = perms::owner_read | perms::owner_write | perms::group_read | perms::others_read;
    fs::permissions(base_, read_enter | perms::owner_write);
    fs::permissions(work_ / cif, readable);
    // Root writes into any directory: the run drops to the rights of nobody. The build tree may lie
    // where nobody cannot go (below /root, or in a private temporary directory), so the program runs
    // from a copy in the test's own directory.
    program_ = base_ / "cif2coord";
    fs::copy_file(CIF2COORD, program_);
    fs::permissions(program_, read_enter);
    fs::permissions(work_, read_enter);
    run_result r = run({cif}, [] {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(126);
    });
    fs::permissions(work_, perms::owner_write, fs::perm_options::add);
    if (r.status == 126) GTEST_SKIP() << "cannot run the program without root rights here";
    if (r.status == 127)
        GTEST_SKIP() << "user nobody cannot start " << program_ << " (the temporary directory "
                     << base_.parent_path() << " or a library of the program is out of its reach)";
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, " could not open control for writing \n");
    EXPECT_EQ(r.err, "could not open control for writing \n");
    EXPECT_EQ(slurp(work_ / "control"), "old control\n");
    EXPECT_EQ(slurp(work_ / "coord"), "old coord\n");
    EXPECT_EQ(files(), (std::vector<std::string>{"control", "coord", "nacl.cif"}));
}

// Atom counts of the filled unit cells from Open Babel 3.1.1, run once as
//   obabel -icif <file> -oxyz --fillUC strict
// on each of these files: methanol_p21c.cif 24, water_p1.cif 7, nacl.cif 8.
TEST_F(Cif2coord, MolecularCrystalsComeOutAsWholeMolecules) {
    const cell p21c{6.512, 7.204, 9.118, 90, 104.52, 90};
    const molecule methanol{{"C", "O", "H", "H", "H", "H"},
                            {{0.073356, 0.180455, 0.033988},
                             {0.236358, 0.299157, 0.116031},
                             {-0.075424, 0.216513, 0.061886},
                             {0.110781, 0.036153, 0.067064},
                             {0.059379, 0.193955, -0.087230},
                             {0.364130, 0.266906, 0.087344}}};
    const cell p1{6.03, 7.11, 8.25, 81.5, 96.2, 104.7};
    // The first water as one piece; the file has its H2 at x = 0.143706, across the face x = 0.
    const molecule water1{{"O", "H", "H"},
                          {{0.985, 0.4, 0.3}, {1.143706, 0.4, 0.3}, {0.985530, 0.534792, 0.3}}};
    const molecule water2{{"O", "H", "H"},
                          {{0.45, 0.7, 0.75}, {0.491636, 0.839154, 0.75}, {0.451302, 0.648091, 0.863921}}};
    const molecule argon{{"Ar"}, {{0.0, 0.0, 0.0}}};
    struct Case {
        fs::path cif;
        std::size_t open_babel_count;
        std::map<std::string, int> composition;
        cell metric;
        std::vector<molecule> molecules;
        std::vector<int> copies;
        const char* cell_line;
    } cases[] = {
        {data_dir / "methanol_p21c.cif",
         24,
         {{"C", 4}, {"H", 16}, {"O", 4}},
         p21c,
         {methanol},
         {4},
         "    12.3058965841    13.6135870688    17.2305228891   90.000  104.520   90.000"},
        {data_dir / "water_p1.cif",
         7,
         {{"Ar", 1}, {"H", 4}, {"O", 2}},
         p1,
         {water1, water2, argon},
         {1, 1, 1},
         "    11.3950485875    13.4359528122    15.5902406049   81.500   96.200  104.700"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cif.string());
        run_result r = run({take(c.cif)});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(slurp(work_ / "control"),
                  std::string("$symmetry c1\n$coord file=coord\n$periodic    3\n$cell\n") + c.cell_line +
                      "\n");
        std::vector<atom> atoms = read_coord(work_ / "coord");
        EXPECT_EQ(atoms.size(), c.open_babel_count);
        EXPECT_EQ(composition(atoms), c.composition);
        expect_whole_molecules(atoms, c.metric, c.molecules, c.copies);
    }
}

// The same crystal with its operations indented after their site numbers, with three-digit site
// numbers, and in double quotes: the cell comes out atom for atom as from the file as published.
TEST_F(Cif2coord, OperationsWrittenDifferentlyGiveTheSameCell) {
    const std::string original = slurp(data_dir / "methanol_p21c.cif");
    const std::string ops = "1 x,y,z\n2 -x,1/2+y,1/2-z\n3 -x,-y,-z\n4 x,1/2-y,1/2+z\n";
    ASSERT_NE(original.find(ops), std::string::npos);
    spit(work_ / "plain.cif", original);
    ASSERT_EQ(run({"plain.cif"}).status, 0);
    const std::string control = slurp(work_ / "control"), coord = slurp(work_ / "coord");
    ASSERT_EQ(read_coord(work_ / "coord").size(), 24u); // Open Babel fill, see above
    const char* const variants[] = {
        "  1 x,y,z\n  2 -x,1/2+y,1/2-z\n  3 -x,-y,-z\n  4 x,1/2-y,1/2+z\n",
        "1 x,y,z\n102 -x,1/2+y,1/2-z\n103 -x,-y,-z\n104 x,1/2-y,1/2+z\n",
        "\"x, y, z\"\n\"-x, 1/2+y, 1/2-z\"\n\"-x, -y, -z\"\n\"x, 1/2-y, 1/2+z\"\n",
        "   1 \"x,y,z\"\n   2 \"-x,1/2+y,1/2-z\"\n   3 \"-x,-y,-z\"\n   4 \"x,1/2-y,1/2+z\"\n",
    };
    for (const char* v : variants) {
        std::string cif = original;
        cif.replace(cif.find(ops), ops.size(), v);
        spit(work_ / "variant.cif", cif);
        run_result r = run({"variant.cif"});
        EXPECT_EQ(r.status, 0) << v << r.err;
        EXPECT_EQ(r.out + r.err, "") << v;
        EXPECT_EQ(slurp(work_ / "control"), control) << v;
        EXPECT_EQ(slurp(work_ / "coord"), coord) << v;
    }
}

TEST_F(Cif2coord, RockSaltFillsTheCubicCell) {
    const double a = 5.6402;
    run_result r = run({take(example_dir / "nacl.cif") + "   "}); // trailing blanks of the name are dropped
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out + r.err, "");
    EXPECT_EQ(slurp(work_ / "control"),
              "$symmetry c1\n$coord file=coord\n$periodic    3\n$cell\n"
              "    10.6584333405    10.6584333405    10.6584333405   90.000   90.000   90.000\n");
    std::vector<atom> atoms = read_coord(work_ / "coord");
    ASSERT_EQ(atoms.size(), 8u); // Open Babel fill, see above
    EXPECT_EQ(composition(atoms), (std::map<std::string, int>{{"Cl", 4}, {"Na", 4}}));
    double mean[3] = {0, 0, 0};
    for (const atom& x : atoms)
        for (int k = 0; k < 3; ++k)
            mean[k] += x.r[k] / 8.0;
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(mean[k], a / 2, 1e-6);
    // Every ion has six counter-ions at a/2 and twelve like ions at a/sqrt(2) in the periodic crystal.
    for (const atom& x : atoms) {
        int unlike = 0, like = 0;
        for (const atom& y : atoms)
            for (int i = -1; i <= 1; ++i)
                for (int j = -1; j <= 1; ++j)
                    for (int k = -1; k <= 1; ++k) {
                        const double p[3] = {y.r[0] + i * a, y.r[1] + j * a, y.r[2] + k * a};
                        const double d = distance(x.r, p);
                        if (std::abs(d - a / 2) < 1e-6) unlike += x.symbol != y.symbol;
                        if (std::abs(d - a / std::sqrt(2.0)) < 1e-6) like += x.symbol == y.symbol;
                    }
        EXPECT_EQ(unlike, 6);
        EXPECT_EQ(like, 12);
    }
}

TEST_F(Cif2coord, ARepeatedRunReplacesBothFiles) {
    ASSERT_EQ(run({take(example_dir / "nacl.cif")}).status, 0);
    ASSERT_EQ(run({take(data_dir / "water_p1.cif")}).status, 0);
    EXPECT_NE(slurp(work_ / "control").find("81.500"), std::string::npos);
    EXPECT_EQ(read_coord(work_ / "coord").size(), 7u);
    EXPECT_EQ(files(), (std::vector<std::string>{"control", "coord", "nacl.cif", "water_p1.cif"}));
}

// Replaces the first occurrence of `from` in `text` by `to`.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t p = text.find(from);
    EXPECT_NE(p, std::string::npos) << from;
    if (p != std::string::npos) text.replace(p, from.size(), to);
    return text;
}

// The structure is the first data block with atom sites: a block of publication data before it and a
// CsCl block (the 48 operations of Pm-3m) after it are named in one note, and the files are those of the
// water block alone.
TEST_F(Cif2coord, TheFirstDataBlockWithAtomSitesIsRead) {
    const std::string water = slurp(data_dir / "water_p1.cif");
    spit(work_ / "water.cif", water);
    ASSERT_EQ(run({"water.cif"}).status, 0);
    const std::string control = slurp(work_ / "control"), coord = slurp(work_ / "coord");

    std::string cscl = "data_CsCl\n_cell_length_a 4.123\n_cell_length_b 4.123\n_cell_length_c 4.123\n"
                       "_cell_angle_alpha 90\n_cell_angle_beta 90\n_cell_angle_gamma 90\n"
                       "loop_\n_symmetry_equiv_pos_as_xyz\n";
    const char* const letters[6][3] = {{"x", "y", "z"}, {"x", "z", "y"}, {"y", "x", "z"},
                                       {"y", "z", "x"}, {"z", "x", "y"}, {"z", "y", "x"}};
    for (const auto& p : letters)
        for (int signs = 0; signs < 8; ++signs)
            cscl += std::string(signs & 4 ? "-" : "") + p[0] + "," + (signs & 2 ? "-" : "") + p[1] + "," +
                    (signs & 1 ? "-" : "") + p[2] + "\n";
    cscl += "loop_\n_atom_site_label\n_atom_site_type_symbol\n_atom_site_fract_x\n_atom_site_fract_y\n"
            "_atom_site_fract_z\nCs1 Cs 0 0 0\nCl1 Cl 0.5 0.5 0.5\n";
    const std::string global = "data_global\n_journal_name_full 'Acta Cryst. B'\n_journal_year 1990\n"
                               "loop_\n_publ_author_name\n'Doe, J.'\n'Roe, R.'\n";
    struct Case {
        std::string cif, note;
    } cases[] = {
        {water + cscl,
         "Note: the data block data_test_p1 (line 3) is read; data_CsCl (line 28) is ignored.\n"},
        {global + water + cscl,
         "Note: the data block data_test_p1 (line 10) is read; data_global (line 1) and "
         "data_CsCl (line 35) are ignored.\n"},
        {global + water + cscl + global + global + global,
         "Note: the data block data_test_p1 (line 10) is read; data_global (line 1), data_CsCl (line 35), "
         "data_global (line 100), data_global (line 107) and 1 more are ignored.\n"},
    };
    for (const Case& c : cases) {
        spit(work_ / "several.cif", c.cif);
        run_result r = run({"several.cif"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.note);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(slurp(work_ / "control"), control);
        EXPECT_EQ(slurp(work_ / "coord"), coord);
        EXPECT_EQ(read_coord(work_ / "coord").size(), 7u);
    }
}

// Layouts that refinement programs and hand editing produce: loop tags indented by a blank, a comment
// line inside the loop, rows split over two lines and two rows on one line. The cell comes out as from
// the file as published.
TEST_F(Cif2coord, IndentedTagsAndRowsOverSeveralLinesReadLikeThePlainFile) {
    const std::string original = slurp(data_dir / "methanol_p21c.cif");
    spit(work_ / "plain.cif", original);
    ASSERT_EQ(run({"plain.cif"}).status, 0);
    const std::string control = slurp(work_ / "control"), coord = slurp(work_ / "coord");

    std::string indented = original;
    for (std::size_t p = indented.find("\n_"); p != std::string::npos; p = indented.find("\n_", p + 2))
        indented.insert(p + 1, " ");
    ASSERT_NE(indented.find("\n _atom_site_label\n _atom_site_type_symbol\n _atom_site_fract_x"),
              std::string::npos);
    std::string split = replaced(original, "0.073356(3) 0.180455(3) 0.033988(4) 0.0250(9)",
                                 "0.073356(3) 0.180455(3)\n   0.033988(4)\n# a comment line\n 0.0250(9)");
    split = replaced(split, "-0.075424(3) 0.216513(3) 0.061886(4) 0.0250(9)\n",
                     "-0.075424(3) 0.216513(3) 0.061886(4) 0.0250(9) ");
    split = replaced(split, "H4   H  0.364130(3) 0.266906(3)", "H4   H  0.364130(3)\n0.266906(3)");
    for (const std::string& variant : {indented, split}) {
        spit(work_ / "variant.cif", variant);
        run_result r = run({"variant.cif"});
        EXPECT_EQ(r.status, 0) << variant << r.err;
        EXPECT_EQ(r.out + r.err, "") << variant;
        EXPECT_EQ(slurp(work_ / "control"), control) << variant;
        EXPECT_EQ(slurp(work_ / "coord"), coord) << variant;
    }
}

// Coordinates given whole cells away (3.45 for 0.45, -2.160846 for 0.839154) are the same sites.
TEST_F(Cif2coord, SitesOutsideTheCellAreBroughtIntoIt) {
    const std::string original = slurp(data_dir / "water_p1.cif");
    spit(work_ / "plain.cif", original);
    ASSERT_EQ(run({"plain.cif"}).status, 0);
    const std::vector<atom> plain = read_coord(work_ / "coord");
    std::string far = replaced(original, "O4   O  0.450000", "O4   O  3.450000");
    far = replaced(far, "H5   H  0.491636 0.839154", "H5   H  0.491636 -2.160846");
    far = replaced(far, "H6   H  0.451302 0.648091 0.863921", "H6   H  -7.548698 0.648091 12.863921");
    spit(work_ / "far.cif", far);
    run_result r = run({"far.cif"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<atom> moved = read_coord(work_ / "coord");
    ASSERT_EQ(moved.size(), plain.size()); // Open Babel fill of the plain file, see above
    for (std::size_t i = 0; i < plain.size(); ++i) {
        EXPECT_EQ(moved[i].symbol, plain[i].symbol);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(moved[i].r[k], plain[i].r[k], 1e-9) << i;
    }
}

// Rock salt with a mixed anion site, Cl 0.5 / Br 0.5: the first species is kept and the other one is
// named in a warning, once.
TEST_F(Cif2coord, ASharedSiteKeepsTheFirstSpeciesAndWarns) {
    const std::string mixed =
        replaced(slurp(example_dir / "nacl.cif"), "Cl1 Cl 0.50000 0.50000 0.50000 1.0\n",
                 "Cl1 Cl 0.50000 0.50000 0.50000 0.5\nBr1 Br 0.50000 0.50000 0.50000 0.5\n");
    spit(work_ / "mixed.cif", mixed);
    run_result r = run({"mixed.cif"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "WARNING: sites Cl1 (Cl) and Br1 (Br) share one position; only Cl1 is kept there, Br is "
                     "dropped\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(composition(read_coord(work_ / "coord")), (std::map<std::string, int>{{"Cl", 4}, {"Na", 4}}));
}

} // namespace

// A process id that no process has any more: a child that has ended and been reaped.
pid_t ended_process() {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return pid;
}

// Every scratch state an interrupted run can leave, for a process that has ended: the next run, even
// one that fails at once, finishes the replacement (control of the waiting new pair goes in) or drops
// the scratch files, and leaves alone what is not its own pattern or belongs to a running process.
TEST_F(Cif2coord, TheNextRunFinishesOrDiscardsWhatAnInterruptedRunLeft) {
    const std::string id = std::to_string(ended_process());
    const std::string live = std::to_string(::getpid());
    const std::map<std::string, std::string> not_ours = {{"control", "old control"},
                                                         {"coord", "new coord"},
                                                         {".control.cif2coord." + live, "new control"},
                                                         {".coord.cif2coord." + id + "x", "a"},
                                                         {".coord.cif2coord.", "b"},
                                                         {"coord.cif2coord." + id, "c"},
                                                         {".control.cif2coord." + id + ".bak", "d"},
                                                         {".control.cif2coord.+" + id, "e"}};
    struct Case {
        std::map<std::string, std::string> before, after; // directory contents besides bad.cif
    } cases[] = {
        // killed while writing the new files: the old pair stays
        {{{"control", "old control"}, {"coord", "old coord"}, {".coord.cif2coord." + id, "new co"}},
         {{"control", "old control"}, {"coord", "old coord"}}},
        {{{"control", "old control"},
          {"coord", "old coord"},
          {".coord.cif2coord." + id, "new coord"},
          {".control.cif2coord." + id, "new con"}},
         {{"control", "old control"}, {"coord", "old coord"}}},
        {{{"control", "old control"},
          {"coord", "old coord"},
          {".coord.cif2coord." + id, "new coord"},
          {".control.cif2coord." + id, "new control"},
          {".coord.old.cif2coord." + id, "old coord"}},
         {{"control", "old control"}, {"coord", "old coord"}}},
        // killed between the two renames: the waiting control goes in
        {{{"control", "old control"},
          {"coord", "new coord"},
          {".control.cif2coord." + id, "new control"},
          {".coord.old.cif2coord." + id, "old coord"}},
         {{"control", "new control"}, {"coord", "new coord"}}},
        {{{"coord", "new coord"}, {".control.cif2coord." + id, "new control"}},
         {{"control", "new control"}, {"coord", "new coord"}}},
        // killed after both renames, and the name earlier releases used for the old control
        {{{"control", "new control"},
          {"coord", "new coord"},
          {".coord.old.cif2coord." + id, "old coord"},
          {".control.old.cif2coord." + id, "old control"}},
         {{"control", "new control"}, {"coord", "new coord"}}},
        // not ours to touch: a running process's files and names outside the exact pattern
        {not_ours, not_ours},
    };
    for (const Case& c : cases) {
        for (const auto& e : fs::directory_iterator(work_))
            fs::remove(e.path());
        for (const auto& [name, text] : c.before)
            spit(work_ / name, text);
        run_result r = run({"x.c"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "Error: no valid input cif\n");
        std::map<std::string, std::string> after;
        for (const auto& e : fs::directory_iterator(work_))
            after[e.path().filename().string()] = slurp(e.path());
        EXPECT_EQ(after, c.after);
    }
}

// Runs killed at random moments, 200 times, alternating between two crystals: each time the directory
// holds the old pair, the new pair, or the new coord with the old control and the complete new control
// waiting under its scratch name; once the next run has finished, the new pair and nothing else.
TEST_F(Cif2coord, KilledRunsLeaveAConsistentPairOrTheNewCoordWithItsControlWaiting) {
    struct pair {
        std::string cif, control, coord;
    };
    std::vector<pair> crystals;
    for (const fs::path& cif : {example_dir / "nacl.cif", data_dir / "methanol_p21c.cif"}) {
        const std::string name = take(cif);
        EXPECT_EQ(run({name}).status, 0);
        crystals.push_back({name, slurp(work_ / "control"), slurp(work_ / "coord")});
    }
    const std::vector<std::string> expected_files = {"control", "coord", "methanol_p21c.cif", "nacl.cif"};

    auto spawn = [&](const std::string& cif) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (::chdir(work_.c_str()) != 0) ::_exit(127);
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::execl(CIF2COORD, CIF2COORD, cif.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        return pid;
    };
    // The length of a whole run sets the range of the kill moments.
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(run({crystals[i % 2].cif}).status, 0);
    const double run_us =
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count() / 10;

    std::mt19937 random(4242);
    std::uniform_real_distribution<double> moment(0.0, 1.2 * run_us);
    std::map<std::string, int> seen;
    for (int kill = 0; kill < 200; ++kill) {
        const pair& old_pair = crystals[(kill + 1) % 2];
        const pair& new_pair = crystals[kill % 2];
        const pid_t pid = spawn(new_pair.cif);
        std::this_thread::sleep_for(std::chrono::microseconds(static_cast<long>(moment(random))));
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);

        const std::string control = slurp(work_ / "control"), coord = slurp(work_ / "coord");
        const std::string waiting = ".control.cif2coord." + std::to_string(pid);
        if (control == old_pair.control && coord == old_pair.coord)
            ++seen["old pair"];
        else if (control == new_pair.control && coord == new_pair.coord)
            ++seen["new pair"];
        else if (control == old_pair.control && coord == new_pair.coord && fs::exists(work_ / waiting) &&
                 slurp(work_ / waiting) == new_pair.control)
            ++seen["between the renames"];
        else
            ADD_FAILURE() << "kill " << kill << " left an inconsistent pair";
        for (const std::string& name : files()) {
            const bool ours =
                std::find(expected_files.begin(), expected_files.end(), name) != expected_files.end();
            const bool scratch =
                name.size() > 1 && name[0] == '.' && ends_with_text(name, "." + std::to_string(pid));
            EXPECT_TRUE(ours || scratch) << name;
        }

        // The next run finishes the replacement.
        ASSERT_EQ(run({new_pair.cif}).status, 0);
        EXPECT_EQ(slurp(work_ / "control"), new_pair.control);
        EXPECT_EQ(slurp(work_ / "coord"), new_pair.coord);
        EXPECT_EQ(files(), expected_files);
    }
    std::string summary;
    for (const auto& [state, count] : seen)
        summary += state + ": " + std::to_string(count) + "; ";
    RecordProperty("states", summary);
    std::cout << "kills left " << summary << "(a whole run takes " << run_us << " us)\n";
}

// Timing of a large cell, run by hand (it takes seconds, not milliseconds):
//   build/tests/cifconv/qx_test_cifconv --gtest_also_run_disabled_tests --gtest_filter='*LargeCell*'
// 280,000 sites: water molecules with random orientations on a 3.1 A grid in a P1 cell, written as a
// CIF and converted by the program.
TEST_F(Cif2coord, DISABLED_LargeCellOf280000SitesTakesUnderAMinute) {
    const int m = 46, molecules = 280000 / 3 + 1; // the first 93,334 of the 46^3 grid points
    const double spacing = 3.1, edge = spacing * m;
    std::mt19937 random(11);
    std::uniform_real_distribution<double> angle(0.0, 2.0 * std::acos(-1.0));
    std::string cif =
        "data_large\n_cell_length_a " + std::to_string(edge) + "\n_cell_length_b " + std::to_string(edge) +
        "\n_cell_length_c " + std::to_string(edge) +
        "\n_cell_angle_alpha 90\n_cell_angle_beta 90\n_cell_angle_gamma 90\n"
        "loop_\n_symmetry_equiv_pos_as_xyz\nx,y,z\nloop_\n_atom_site_label\n_atom_site_type_symbol\n"
        "_atom_site_fract_x\n_atom_site_fract_y\n_atom_site_fract_z\n";
    int sites = 0;
    char line[128];
    auto add = [&](const char* symbol, double x, double y, double z) {
        if (sites == 280000) return;
        std::snprintf(line, sizeof line, "%s%d %s %.6f %.6f %.6f\n", symbol, ++sites, symbol, x / edge,
                      y / edge, z / edge);
        cif += line;
    };
    for (int n = 0; n < molecules; ++n) {
        const double o[3] = {(n % m + 0.5) * spacing, (n / m % m + 0.5) * spacing,
                             (n / (m * m) + 0.5) * spacing};
        const double a = angle(random), b = angle(random), c = std::cos(0.912), s = std::sin(0.912);
        const double u[3] = {std::cos(a), std::sin(a), 0.0};
        const double v[3] = {-std::sin(a) * std::cos(b), std::cos(a) * std::cos(b), std::sin(b)};
        add("O", o[0], o[1], o[2]);
        for (double sign : {1.0, -1.0})
            add("H", o[0] + 0.96 * (c * u[0] + sign * s * v[0]), o[1] + 0.96 * (c * u[1] + sign * s * v[1]),
                o[2] + 0.96 * (c * u[2] + sign * s * v[2]));
    }
    ASSERT_EQ(sites, 280000);
    spit(work_ / "large.cif", cif);
    const auto t0 = std::chrono::steady_clock::now();
    run_result r = run({"large.cif"});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_coord(work_ / "coord").size(), 280000u);
    std::cout << "280,000 sites: " << seconds << " s\n";
    EXPECT_LT(seconds, 60.0);
}

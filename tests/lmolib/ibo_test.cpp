// Intrinsic atomic and bond orbitals: IAO charges against an independent closed-form construction on psi4's
// overlaps (tests/data/ibo/psi4_iao.py), the IAOs' orthonormality and span, symmetry independence, the IBOs
// of the trust-region solver against the Jacobi sweeps, and the library lookup of the minimal basis.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include <unistd.h>

#include "algebralib/lapack.hpp"
#include "calculation/calculation.hpp"
#include "definelib/ehtinp.hpp"
#include "iao_fixture.hpp"
#include "lmolib/iao.hpp"
#include "lmolib/ibo.hpp"
#include "lmolib/localize.hpp"
#include "support/fatal_capture.hpp"
#include "utilib/quit.hpp"

namespace {

namespace fs = std::filesystem;
using i64 = std::int64_t;
using sz = std::size_t;

const fs::path data = fs::path(QX_TEST_DATA) / "ibo";

// The installation directory: QUIVRDIR as the test registration sets it, else the build's share/ (a run
// of the test program by hand).
fs::path quivrdir() {
    const char* dir = std::getenv("QUIVRDIR");
    return dir && *dir ? fs::path(dir) : fs::path(QX_BINARY_DIR) / "share";
}

qx::eht_dialogue batch(std::ostream& out) {
    return {nullptr, &out, false};
}

using iao_fixture::occupied;
using iao_fixture::occupied_mask;

std::vector<double> psi4_charges(const std::string& name) {
    std::ifstream in(data / (name + ".iao"));
    std::vector<double> q;
    for (std::string line; std::getline(in, line);) {
        std::istringstream s(line);
        std::string w, el;
        double v = 0;
        if (s >> w >> el >> v && w == "charge") q.push_back(v);
    }
    return q;
}

// IAO charges Z_A - 2 sum over the occupied IBOs of the atom's population.
std::vector<double> iao_charges(const qx::calculation& c, const qx::iao_data& d,
                                std::string* printout = nullptr) {
    std::ostringstream out;
    const std::vector<i64> mask = occupied_mask(c);
    i64 nlmo = 0;
    const std::vector<double> b = qx::ibo_start(d, c.alpha.coef.data(), d.coiao.data(), mask, nlmo);
    std::vector<double> e;
    qx::popibo(b, e, 2.0, true, c.mol, d.shell_atom, d.shell_type, d.shell_size, d.nsbf, nlmo, d.natoms, 2,
               out);
    std::vector<double> q;
    for (i64 a = 0; a < d.natoms; ++a)
        q.push_back(c.mol.charge[sz(a)] - e[sz(2 * a)] - e[sz(2 * a + 1)]);
    if (printout) *printout = out.str();
    return q;
}

class iao_against_psi4 : public ::testing::TestWithParam<std::string> {};

TEST_P(iao_against_psi4, charges) {
    const qx::calculation c = qx::load_calculation((data / GetParam()).string());
    std::ostringstream log;
    const qx::iao_data d = qx::mkiao(c, {&c.alpha}, occupied(c), true, "", batch(log));
    const std::vector<double> ref = psi4_charges(GetParam());
    const std::vector<double> q = iao_charges(c, d);
    ASSERT_EQ(q.size(), ref.size());
    for (sz a = 0; a < q.size(); ++a)
        EXPECT_NEAR(q[a], ref[a], 1e-5) << "atom " << a + 1;
}

INSTANTIATE_TEST_SUITE_P(molecules, iao_against_psi4,
                         ::testing::Values("h2o_svp", "h2o_631gs", "h2o_ccpvdz", "nh3_svp_c3v"));

TEST(iao, orthonormal_span_the_occupied_orbitals_and_ignore_symmetry) {
    const qx::calculation c1 = qx::load_calculation((data / "h2o_svp").string());
    const qx::calculation c2 = qx::load_calculation((data / "h2o_svp_c2v").string());
    std::ostringstream log;
    const qx::iao_data d1 = qx::mkiao(c1, {&c1.alpha}, occupied(c1), true, "", batch(log));
    const qx::iao_data d2 = qx::mkiao(c2, {&c2.alpha}, occupied(c2), true, "", batch(log));
    EXPECT_EQ(d2.nirrep, 4);
    EXPECT_EQ(d1.nsbf, 7); // O 1s 2s 2p, two H 1s
    EXPECT_EQ(d1.nsbfat, (std::vector<i64>{5, 1, 1}));
    const std::vector<double> q1 = iao_charges(c1, d1), q2 = iao_charges(c2, d2);
    for (sz a = 0; a < q1.size(); ++a)
        EXPECT_NEAR(q1[a], q2[a], 1e-8);
    // per irrep: IAO^T S1 IAO = 1, and the occupied MOs lie in the IAOs' span: C = IAO (coIAO^T C)
    const std::vector<double> s = qx::one_electron(c2, "overlap");
    i64 po = 0, io = 0, mo = 0;
    for (i64 i = 0; i < d2.nirrep; ++i) {
        const i64 n = d2.nsao_orb[sz(i)], m = d2.nsao_min[sz(i)], k = occupied(c2)[sz(i)];
        std::vector<double> s1(sz(n * n));
        for (i64 p = 0; p < n; ++p)
            for (i64 r = 0; r <= p; ++r)
                s1[sz(r * n + p)] = s1[sz(p * n + r)] = s[sz(po + p * (p + 1) / 2 + r)];
        const double* iao = d2.iao.data() + io;
        const double* co = d2.coiao.data() + io;
        for (i64 a = 0; a < m; ++a)
            for (i64 b = 0; b < m; ++b) {
                double v = 0.0;
                for (i64 p = 0; p < n; ++p)
                    v += iao[a * n + p] * co[b * n + p];
                EXPECT_NEAR(v, a == b ? 1.0 : 0.0, 1e-12);
            }
        for (i64 j = 0; j < k; ++j) {
            const double* cj = c2.alpha.coef.data() + mo + j * n;
            std::vector<double> t(static_cast<sz>(m)), back(static_cast<sz>(n), 0.0);
            for (i64 a = 0; a < m; ++a)
                for (i64 p = 0; p < n; ++p)
                    t[sz(a)] += co[a * n + p] * cj[p];
            for (i64 a = 0; a < m; ++a)
                for (i64 p = 0; p < n; ++p)
                    back[sz(p)] += iao[a * n + p] * t[sz(a)];
            for (i64 p = 0; p < n; ++p)
                EXPECT_NEAR(back[sz(p)], cj[p], 1e-10);
        }
        po += n * (n + 1) / 2;
        io += n * m;
        mo += n * n;
    }
}

// Ammonia in C3 (its e irrep the merged pair of complex-conjugate irreps, both halves in one block), in
// C3v and without symmetry: one set of orbitals of psi4 (tests/data/ibo/psi4_iao.py), so the same IAO
// charges and the same IBO functional.
// The orthonormalisations go through the iterative square root, whose table is part of the protocol: in
// C1 one for the projected occupied orbitals and one for the IAOs.
TEST(iao, the_orthonormalisations_print_their_square_root_iterations) {
    const qx::calculation c = qx::load_calculation((data / "h2o_svp").string());
    std::ostringstream log;
    testing::internal::CaptureStdout();
    const qx::iao_data d = qx::mkiao(c, {&c.alpha}, occupied(c), true, "", batch(log));
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string head =
        " iter   residual    lambda      emax        emin       nnz(S^1/2) nnz(S^-1/2) nnz(res) time/s\n";
    std::size_t count = 0;
    for (std::size_t at = out.find(head); at != std::string::npos; at = out.find(head, at + 1))
        ++count;
    EXPECT_EQ(count, 2u) << out;
    EXPECT_EQ(d.nsbf, 7);
}

TEST(iao, complex_pair_groups_give_the_charges_and_bonds_of_the_other_groups) {
    const std::vector<double> ref = psi4_charges("nh3_svp_c3v");
    std::vector<double> functional;
    for (const char* name : {"nh3_svp_c3", "nh3_svp_c3v", "nh3_svp_c1"}) {
        const qx::calculation c = qx::load_calculation((data / name).string());
        std::ostringstream log;
        const qx::iao_data d = qx::mkiao(c, {&c.alpha}, occupied(c), true, "", batch(log));
        const std::vector<double> q = iao_charges(c, d);
        ASSERT_EQ(q.size(), ref.size()) << name;
        for (sz a = 0; a < q.size(); ++a)
            EXPECT_NEAR(q[a], ref[a], 1e-8) << name << " atom " << a + 1;
        const std::vector<i64> mask = occupied_mask(c);
        i64 nlmo = 0;
        qx::ibo_start(d, c.alpha.coef.data(), d.coiao.data(), mask, nlmo);
        EXPECT_EQ(nlmo, 5) << name;
        qx::trmopt opt;
        opt.method = 2;
        opt.exp = 2;
        opt.thrloc = 1e-10;
        const qx::ibo_result r =
            qx::mkibo(opt, d, c.alpha.coef.data(), d.coiao.data(), mask, nlmo, 10000, log);
        EXPECT_TRUE(r.converged) << name;
        functional.push_back(r.functional);
    }
    EXPECT_NEAR(functional[0], functional[2], 1e-9 * functional[2]);
    EXPECT_NEAR(functional[1], functional[2], 1e-9 * functional[2]);
}

// The caller's orbital count is checked before any localisation, one too many or too few stopping inside
// mkibo; options other than the driver's (method 2, exponent 2) get one line and the run goes on with them.
TEST(mkibo, orbital_count_and_options) {
    const qx::calculation c = qx::load_calculation((data / "h2o_svp").string());
    std::ostringstream log;
    const qx::iao_data d = qx::mkiao(c, {&c.alpha}, occupied(c), true, "", batch(log));
    const std::vector<i64> mask = occupied_mask(c);
    i64 nlmo = 0;
    qx::ibo_start(d, c.alpha.coef.data(), d.coiao.data(), mask, nlmo);
    ASSERT_EQ(nlmo, 5);
    qx::trmopt opt;
    opt.method = 2;
    opt.exp = 2;
    opt.thrloc = 1e-7;
    for (const i64 wrong : {nlmo - 1, nlmo + 1}) {
        std::ostringstream out;
        const auto [what, printed] = qxtest::fatal_output(
            [&] { qx::mkibo(opt, d, c.alpha.coef.data(), d.coiao.data(), mask, wrong, 10000, out); });
        EXPECT_EQ(what, "Inconsistent nlmos in mkibo!");
        EXPECT_NE(printed.find("mkibo"), std::string::npos) << printed;
        EXPECT_EQ(out.str().find("Pipek"), std::string::npos) << out.str();
    }
    std::ostringstream plain, other;
    const qx::ibo_result r = qx::mkibo(opt, d, c.alpha.coef.data(), d.coiao.data(), mask, nlmo, 10000, plain);
    EXPECT_EQ(plain.str().find("illegal input for IBO optimization"), std::string::npos) << plain.str();
    opt.method = 1;
    const qx::ibo_result o = qx::mkibo(opt, d, c.alpha.coef.data(), d.coiao.data(), mask, nlmo, 10000, other);
    EXPECT_EQ(other.str().rfind("illegal input for IBO optimization\n", 0), 0u) << other.str();
    EXPECT_TRUE(o.converged);
    EXPECT_EQ(o.u, r.u);
}

// IBOs of the trust-region solver and of the Jacobi sweeps: the same optimum of sum Q^4.
class ibo_solvers : public ::testing::TestWithParam<std::string> {};

TEST_P(ibo_solvers, reach_the_same_optimum) {
    const qx::calculation c = qx::load_calculation((data / GetParam()).string());
    std::ostringstream log;
    const qx::iao_data d = qx::mkiao(c, {&c.alpha}, occupied(c), true, "", batch(log));
    const std::vector<i64> mask = occupied_mask(c);
    i64 nlmo = 0;
    qx::ibo_start(d, c.alpha.coef.data(), d.coiao.data(), mask, nlmo);
    qx::trmopt opt;
    opt.method = 2;
    opt.exp = 2;
    opt.thrloc = 1e-8;
    const qx::ibo_result jac = qx::mkibo(opt, d, c.alpha.coef.data(), d.coiao.data(), mask, nlmo, 10000, log);
    opt.trust_region = true;
    const qx::ibo_result trm = qx::mkibo(opt, d, c.alpha.coef.data(), d.coiao.data(), mask, nlmo, 10000, log);
    EXPECT_TRUE(jac.converged);
    EXPECT_TRUE(trm.converged) << log.str();
    EXPECT_NEAR(trm.functional, jac.functional, 1e-7 * jac.functional);
    std::vector<double> utu(sz(nlmo * nlmo));
    qx::dgemm('T', 'N', nlmo, nlmo, nlmo, 1.0, trm.u.data(), nlmo, trm.u.data(), nlmo, 0.0, utu.data(), nlmo);
    for (i64 j = 0; j < nlmo; ++j)
        for (i64 i = 0; i < nlmo; ++i)
            EXPECT_NEAR(utu[sz(j * nlmo + i)], i == j ? 1.0 : 0.0, 1e-12);
    if (GetParam() == "c2h4_svp") {
        // one sigma and one pi orbital between the carbons: both atoms share about equally, and the pi
        // orbital has no s component
        const std::vector<double> p =
            qx::ibo_populations(trm.b, d.shell_atom, d.shell_size, d.nsbf, nlmo, d.natoms);
        i64 cc = 0;
        for (i64 j = 0; j < nlmo; ++j)
            if (p[sz(j * d.natoms)] > 0.4 && p[sz(j * d.natoms + 1)] > 0.4) ++cc;
        EXPECT_EQ(cc, 2);
    }
}

INSTANTIATE_TEST_SUITE_P(molecules, ibo_solvers, ::testing::Values("h2o_svp", "c2h4_svp", "c6h6_svp"));

// $localize ibo through the localisation driver: the IAOs go to isaos, the IBOs to lmos (lalp and lbet for
// an unrestricted run).
struct driver_case {
    const char* name;
    std::vector<const char*> files, groups;
};
class localize_ibo : public ::testing::TestWithParam<driver_case> {};

TEST_P(localize_ibo, through_the_driver) {
    const driver_case& k = GetParam();
    const fs::path dir = iao_fixture::copy_calculation(data / k.name, "ibo_driver");
    {
        std::ifstream in(dir / "control");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        text.insert(text.rfind("$end"), "$localize ibo\n");
        std::ofstream(dir / "control") << text;
    }
    const qx::calculation c = qx::load_calculation(dir.string());
    std::ostringstream out;
    qx::orbital_localization(c, {}, out);
    EXPECT_NE(out.str().find("Pipek-Mezey Localization converged"), std::string::npos) << out.str();
    EXPECT_TRUE(fs::exists(dir / "isaos"));
    for (const char* f : k.files)
        EXPECT_TRUE(fs::exists(dir / f)) << f;
    // each spin set of an unrestricted run under its heading: an empty line, a blank and the heading, an
    // empty line
    const bool two_sets = k.files.size() == 2;
    EXPECT_EQ(out.str().find("\n ALPHA SHELLS:\n\n") != std::string::npos, two_sets) << out.str();
    EXPECT_EQ(out.str().find("\n BETA SHELLS:\n\n") != std::string::npos, two_sets) << out.str();
    std::ifstream ctl(dir / "control");
    const std::string text((std::istreambuf_iterator<char>(ctl)), std::istreambuf_iterator<char>());
    for (const char* g : k.groups)
        EXPECT_NE(text.find(std::string(g) + " file=isaos"), std::string::npos) << g;
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(
    runs, localize_ibo,
    ::testing::Values(driver_case{"h2o_svp_c2v", {"lmos"}, {"$isao_info", "$isaos_rhf", "$coisaos_rhf"}},
                      driver_case{"nh3_svp_c3", {"lmos"}, {"$isao_info", "$isaos_rhf", "$coisaos_rhf"}},
                      driver_case{
                          "ch2_svp",
                          {"lalp", "lbet"},
                          {"$isao_info", "$isaos_alpha", "$isaos_beta", "$coisaos_alpha", "$coisaos_beta"}}));

// The centre table names each LMO's selected orbital by its number in the expanded numbering (each
// partner of a degenerate orbital a number of its own), for intrinsic bond orbitals as for Foster-Boys:
// ammonia in C3v, whose e orbitals are two partners each.
TEST(localize_ibo, centre_table_numbers_the_partners_apart) {
    std::vector<std::vector<int>> columns;
    for (const char* method : {"ibo", "boys"}) {
        const fs::path dir = iao_fixture::copy_calculation(data / "nh3_svp_c3v", "ibo_centres");
        {
            std::ifstream in(dir / "control");
            std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            text.insert(text.rfind("$end"), std::string("$localize ") + method + " center\n");
            std::ofstream(dir / "control") << text;
        }
        const qx::calculation c = qx::load_calculation(dir.string());
        std::ostringstream out;
        qx::orbital_localization(c, {}, out);
        const std::string s = out.str();
        const std::size_t at = s.find(" lmo index    mo index      <Fock>");
        ASSERT_NE(at, std::string::npos) << s;
        std::istringstream rows(s.substr(at));
        std::string line;
        std::getline(rows, line);
        std::getline(rows, line); // the rule
        std::vector<int> mo;
        while (std::getline(rows, line) && line.find("---") == std::string::npos)
            mo.push_back(std::stoi(line.substr(14, 5)));
        columns.push_back(mo);
        fs::remove_all(dir);
    }
    ASSERT_EQ(columns[0].size(), 5u); // 2 a1 and the two partners of 1e
    std::vector<int> sorted = columns[0];
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "a number given twice";
    EXPECT_EQ(columns[0], columns[1]);
}

TEST(ehtinp, the_library_lookup) {
    std::ostringstream out;
    const std::string lib = (quivrdir() / "basen").string() + "/";
    const qx::eht_definition d = qx::ehtdef("$ibodef", "o", lib, 0, true, batch(out));
    EXPECT_EQ(d.state, "minao");
    EXPECT_EQ(d.basisline, "o cc-pVTZ-minao");
    EXPECT_EQ(d.ndef, 1);
    // an ECP core with only all-electron definitions would ask on standard input: a batch run stops
    EXPECT_THROW(qx::ehtdef("$ibodef", "o", lib, 2, true, batch(out)), qx::fatal);
    // a missing group gives the problem block
    const qx::eht_definition none = qx::ehtdef("$nodef", "o", lib, 0, true, batch(out));
    EXPECT_EQ(none.ndef, 0);
    EXPECT_NE(out.str().find(" SOME PROBLEMS AROSE IN PROCESSING ATOMIC ORBITALS OF o"), std::string::npos);
}

// A small library of two element files: hydrogen as installed with three "?" on its definitions line
// (debug level 3), and a one-electron sodium with an ECP of 10 core electrons and one "?" (level 1).
struct eht_library {
    fs::path dir = fs::temp_directory_path() / ("qx_eht_" + std::to_string(::getpid()));
    eht_library() {
        fs::create_directories(dir);
        std::ifstream in(quivrdir() / "basen" / "h");
        std::ofstream h(dir / "h");
        for (std::string l; std::getline(in, l);)
            h << (l == "$ibodef" ? "$ibodef ???" : l) << "\n";
        std::ofstream(dir / "na")
            << "$basis\n*\nna ecp-minao\n*\n   2  s\n     2.0   0.5\n     0.5   0.5\n*\n"
               "$ibodef ?\nminao   ncore=10   basis=na ecp-minao\n$iboao\n"
               "minao   format(4d20.14)\n     1  s      eigenvalue=-.18000000000000D+00   nsaos=1\n"
               "0.10000000000000D+01\n$end\n";
    }
    ~eht_library() { fs::remove_all(dir); }
    const std::string lib = dir.string() + "/";
};

qx::structure atoms(const std::vector<std::pair<std::string, double>>& a) {
    qx::structure m;
    m.natoms = i64(a.size());
    for (i64 k = 0; k < m.natoms; ++k) {
        m.symbol.push_back(a[sz(k)].first);
        m.charge.push_back(a[sz(k)].second);
        m.xyz.insert(m.xyz.end(), {0.0, 0.0, 1.5 * double(k)});
    }
    return m;
}

TEST(ehtinp, verbose_header_and_debug_tables) {
    const eht_library lib;
    const qx::structure mol = atoms({{"h", 1.0}, {"h", 1.0}});
    qx::ehtinp_args a;
    a.libdir = lib.lib;
    a.mol = &mol;
    a.basis_type = {1, 1};
    a.ncore = {0, 0};
    a.npt0 = 12;
    a.verbose = true;
    std::ostringstream out;
    a.io = batch(out);
    qx::eht_minimal_basis mb;
    ASSERT_EQ(qx::ehtinp(a, mb), 0) << out.str();
    ASSERT_EQ(mb.shells.size(), 2u);
    const std::string o = out.str();
    // both atoms of the one type, 15 columns each
    EXPECT_EQ(
        o.rfind("\n PROVIDING IAOS FOR THE FOLLOWING SET OF ATOMS :\n     1 h            2 h       \n", 0),
        0u)
        << o;
    std::string name = "h cc-pVTZ-minao";
    name.resize(80, ' ');
    EXPECT_NE(o.find("     1 aos have been read in :\n  typ   ncon  iprim \n  s      5      1\n" + name +
                     "\n*\n   5  s\n"
                     "  33.870000    "),
              std::string::npos)
        << o;
    EXPECT_NE(o.find(" for the   1 electrons of the actual atom you have\n"
                     " to provide at least basis functions for the AO's :   1s  0p  0d  0f\n\n"),
              std::string::npos)
        << o;
    // the minimal primitives follow the 12 of the orbital basis
    EXPECT_NE(o.find("     1 aos have been assigned\n  typ   ncon  iprim  eigenvalue \n  s      5     13     "
                     "   0.0000000000\n" +
                     name + "\n*\n   5  s\n"),
              std::string::npos)
        << o;
    EXPECT_EQ(o.find("ecp-electrons"), std::string::npos);
    // the listing of the minimal shells: one s shell on each atom, both on the type's five primitives
    // after the 12 of the orbital basis, each shell with its own function
    const std::size_t listing =
        o.find("  atom shell   l+1   deg  kmin  kmax nprim kprim  kbfn krbfn    zetm\n");
    ASSERT_NE(listing, std::string::npos) << o;
    const std::string rows = o.substr(listing);
    EXPECT_NE(rows.find("\n     1     1     1     1     1     1     5    13     1     1     0.10270\n ex:    "
                        "33.87000000"),
              std::string::npos)
        << rows;
    EXPECT_NE(rows.find("\n     2     2     1     1     1     1     5    13     2     2     0.10270\n ex:    "
                        "33.87000000"),
              std::string::npos)
        << rows;
    // without verbose and without "?" nothing but the result
    std::ostringstream quiet;
    a.verbose = false;
    const std::string installed = (quivrdir() / "basen").string() + "/";
    a.libdir = installed;
    a.io = batch(quiet);
    ASSERT_EQ(qx::ehtinp(a, mb), 0);
    EXPECT_EQ(quiet.str(), "");
}

// Point charges ("q" first), ghost centres ("q" third) and centres without charge get no minimal basis.
TEST(ehtinp, point_charges_and_ghost_centres_get_no_minimal_basis) {
    const qx::structure mol = atoms({{"h", 1.0}, {"q", 1.0}, {"hxq", 1.0}, {"h", 0.0}});
    qx::ehtinp_args a;
    const std::string installed = (quivrdir() / "basen").string() + "/";
    a.libdir = installed;
    a.mol = &mol;
    a.basis_type = {1, 1, 1, 1};
    a.ncore = {0, 0, 0, 0};
    std::ostringstream out;
    a.io = batch(out);
    qx::eht_minimal_basis mb;
    ASSERT_EQ(qx::ehtinp(a, mb), 0) << out.str();
    EXPECT_EQ(mb.shell2atom, (std::vector<i64>{1}));
    EXPECT_EQ(mb.ntypes, (std::vector<i64>{1, 0, 0, 0}));
}

// Lithium: two s contractions, the second from a referenced block, exponents scaled by a "$global" factor,
// and two AOs over them.
const std::string lithium_library =
    "$global 2.0\n$basis\n*\nli ref-minao\n*\n   1  s\n     2.0   1.0\n-> li more\n*\n"
    "li more\n*\n   1  s\n     0.3   1.0\n*\n"
    "$ibodef\nminao   basis=li ref-minao\n$iboao\nminao   format(4d20.14)\n"
    "     1  s      eigenvalue=-.20000000000000D+01   nsaos=2\n"
    "0.10000000000000D+01-.10000000000000D-15\n"
    "     2  s      eigenvalue=-.20000000000000D+00   nsaos=2\n"
    "0.00000000000000D+000.10000000000000D+01\n$end\n";

// The builder's arguments for one lithium atom without core, its library in lib, its lines into out.
qx::ehtinp_args lithium_args(const qx::structure& mol, const std::string& lib, std::ostringstream& out) {
    qx::ehtinp_args a;
    a.libdir = lib;
    a.mol = &mol;
    a.basis_type = {1};
    a.ncore = {0};
    a.io = batch(out);
    return a;
}

// The element basis is read as any basis group of the library: a block may take further contractions from
// a referenced block, and a "$global" factor scales the exponents. Every minimal contraction carries the
// primitives of both s contractions, in the order of the block and its reference. The AO coefficients are
// read in the set's format, whose fields follow each other without blanks.
TEST(ehtinp, the_element_basis_follows_references_and_the_global_factor) {
    const fs::path dir = fs::temp_directory_path() / ("qx_eht_ref_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "li") << lithium_library;
    const qx::structure mol = atoms({{"li", 3.0}});
    const std::string lib = dir.string() + "/";
    std::ostringstream out;
    qx::ehtinp_args a = lithium_args(mol, lib, out);
    qx::eht_minimal_basis mb;
    const i64 status = qx::ehtinp(a, mb);
    fs::remove_all(dir);
    ASSERT_EQ(status, 0) << out.str();
    ASSERT_EQ(mb.shells.size(), 2u);
    EXPECT_EQ(mb.energy, (std::vector<double>{-2.0, -0.2}));
    for (const qx::shell& sh : mb.shells) {
        ASSERT_EQ(sh.alpha.size(), 2u);
        EXPECT_DOUBLE_EQ(sh.alpha[0], 4.0);
        EXPECT_DOUBLE_EQ(sh.alpha[1], 0.6);
    }
    // AO 1 is the first contraction alone: a normalised s primitive of exponent 4
    EXPECT_NEAR(mb.shells[0].contr[0], std::pow(2.0 * 4.0 / M_PI, 0.75), 1e-12);
    EXPECT_NEAR(mb.shells[0].contr[1], 0.0, 1e-15);
    EXPECT_EQ(mb.shells[1].contr[0], 0.0);
    EXPECT_NEAR(mb.shells[1].contr[1], std::pow(2.0 * 0.6 / M_PI, 0.75), 1e-12);
}

// The numbers of an AO set are read in their domain: an orbital energy or a coefficient that is not finite
// stops the build with its line, and the coefficient count that sizes an orbital is weighed against the
// memory before anything is allocated.
TEST(ehtinp, ao_set_numbers_outside_their_domain_stop_with_their_line) {
    const fs::path dir = fs::temp_directory_path() / ("qx_eht_domain_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string lib = dir.string() + "/", file = lib + "li";
    struct row {
        const char* name;
        std::string from, to;
        std::vector<std::string> message;
    };
    const row rows[] = {
        {"energy_nan", "eigenvalue=-.20000000000000D+01", "eigenvalue=nan",
         {"$iboao in " + file + ", line \"1  s      eigenvalue=nan   nsaos=2\": eigenvalue \"nan\" is not a finite "
          "number"}},
        {"coefficient_nan", "0.10000000000000D+01-", "NaN                 -",
         {"$iboao in " + file + ", line \"NaN                 -.10000000000000D-15\": coefficient \"NaN\" is not a "
          "finite number"}},
        {"count_beyond_memory", "nsaos=2\n0.1", "nsaos=4000000000000000000\n0.1",
         {"$iboao in " + file + ", line \"1  s", "nsaos", "would take"}},
    };
    for (const row& r : rows) {
        std::string text = lithium_library;
        text.replace(text.find(r.from), r.from.size(), r.to);
        std::ofstream(file) << text;
        const qx::structure mol = atoms({{"li", 3.0}});
        std::ostringstream out;
        const qx::ehtinp_args a = lithium_args(mol, lib, out);
        qx::eht_minimal_basis mb;
        std::string message = "(no stop)";
        try {
            message += ", status " + std::to_string(qx::ehtinp(a, mb));
        } catch (const qx::fatal& e) {
            message = e.what();
        }
        for (const std::string& m : r.message)
            EXPECT_NE(message.find(m), std::string::npos) << r.name << ": " << message;
    }
    fs::remove_all(dir);
}

// What a carbon atom's library data lacks, and what the builder makes of it: a main-group atom goes on
// with what is there after the table of needed and provided shells (the arrow on the short one), a
// missing AO group or a faulty AO set ends the build with status -1, and a basis that is not spherical is
// refused before anything is read.
TEST(ehtinp, shortfalls_and_missing_library_data) {
    const std::string basis = "$basis\n*\nc min\n*\n   1  s\n     5.0   1.0\n   1  s\n     0.5   1.0\n*\n";
    const std::string with_p =
        "$basis\n*\nc min\n*\n   1  s\n     5.0   1.0\n   1  s\n     0.5   1.0\n   1  p\n     0.4   1.0\n*\n";
    const std::string defs = "$ibodef\nminao   basis=c min\n";
    const std::string s_aos = "$iboao\nminao   format(4d20.14)\n"
                              "     1  s      eigenvalue=-.10000000000000D+01   nsaos=2\n"
                              "0.10000000000000D+010.00000000000000D+00\n"
                              "     2  s      eigenvalue=-.50000000000000D+00   nsaos=2\n"
                              "0.00000000000000D+000.10000000000000D+01\n";
    const auto row = [](char l, int needed, int have, bool arrow) {
        return std::string(15, ' ') + l + "    " + std::to_string(needed) + std::string(10, ' ') + "    " +
               std::to_string(have) + (arrow ? "   <---" : "") + "\n";
    };
    const std::string table_p = "              AO's  needed       provided \n" + row('s', 2, 2, false) +
                                row('p', 1, 0, true) + row('d', 0, 0, false) + row('f', 0, 0, false);
    const std::string lacking = " your IAO basis set is less than minimal !\n" + table_p;
    const std::string missing = " IAOs missing :\n" + table_p;
    const struct {
        const char* what;
        std::string file;
        bool spherical;
        i64 status;
        std::size_t shells;
        std::vector<std::string> printed, absent;
    } cases[] = {
        {"no p contraction", basis + defs + s_aos + "$end\n", true, 0, 2, {lacking + missing}, {}},
        {"no p AO", with_p + defs + s_aos + "$end\n", true, 0, 2, {missing}, {"less than minimal"}},
        {"no AO group", basis + defs + "$end\n", true, -1, 0, {" missing $iboao data in "}, {}},
        {"no definitions group", basis + s_aos + "$end\n", true, -1, 0,
         {"  error in subroutine ehtdef...\n  Sorry cannot construct IAOs without $ibodef\n"}, {"missing"}},
        {"AO set of another state", with_p + defs + "$iboao\nother   format(4d20.14)\n$end\n", true, -1, 0,
         {"missing or faulty $iboao data in "}, {}},
        {"Cartesian basis", basis + defs + s_aos + "$end\n", false, -1, 0,
         {"  Sorry, ehtinp is restricted to spherical AOs (5d, 7f, etc.).\n"}, {"missing", "minimal"}},
    };
    const fs::path dir = fs::temp_directory_path() / ("qx_eht_short_" + std::to_string(::getpid()));
    for (const auto& k : cases) {
        fs::create_directories(dir);
        std::ofstream(dir / "c") << k.file;
        const qx::structure mol = atoms({{"c", 6.0}});
        qx::ehtinp_args a;
        const std::string lib = dir.string() + "/";
        a.libdir = lib;
        a.mol = &mol;
        a.basis_type = {1};
        a.ncore = {0};
        a.spherical = k.spherical;
        std::ostringstream out;
        a.io = batch(out);
        qx::eht_minimal_basis mb;
        const i64 status = qx::ehtinp(a, mb);
        fs::remove_all(dir);
        EXPECT_EQ(status, k.status) << k.what << "\n" << out.str();
        if (status == 0) {
            EXPECT_EQ(mb.shells.size(), k.shells) << k.what;
        }
        for (const std::string& t : k.printed)
            EXPECT_NE(out.str().find(t), std::string::npos) << k.what << "\n" << t << "\n" << out.str();
        for (const std::string& t : k.absent)
            EXPECT_EQ(out.str().find(t), std::string::npos) << k.what << "\n" << out.str();
    }
}

// Each definitions line sets the debug level anew, so the closing listing of the minimal shells follows
// the level of the last atom type: hydrogen's "???" shows it only when no quiet oxygen comes after it.
TEST(ehtinp, the_last_atom_type_decides_the_closing_listing) {
    const eht_library lib;
    fs::copy_file(quivrdir() / "basen" / "o", lib.dir / "o");
    qx::ehtinp_args a;
    a.libdir = lib.lib;
    a.ncore = {0, 0};
    a.basis_type = {1, 2};
    const std::string head = "  atom shell   l+1   deg  kmin  kmax nprim kprim  kbfn krbfn    zetm\n";
    for (const bool hydrogen_last : {false, true}) {
        const qx::structure mol =
            hydrogen_last ? atoms({{"o", 8.0}, {"h", 1.0}}) : atoms({{"h", 1.0}, {"o", 8.0}});
        a.mol = &mol;
        std::ostringstream out;
        a.io = batch(out);
        qx::eht_minimal_basis mb;
        ASSERT_EQ(qx::ehtinp(a, mb), 0) << out.str();
        EXPECT_EQ(mb.shells.size(), 4u);
        // hydrogen's own tables appear either way
        EXPECT_NE(out.str().find(" aos have been assigned\n"), std::string::npos) << out.str();
        EXPECT_EQ(out.str().find(head) != std::string::npos, hydrogen_last) << out.str();
    }
}

// Blanks around "=" leave an entry before it is read, and four "?" show the entry after that; a key with
// nothing after its "=" is a faulty entry.
TEST(ehtinp, definition_entries_lose_the_blanks_around_equals) {
    const fs::path dir = fs::temp_directory_path() / ("qx_ehtdef_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "b") << "$ibodef ????\nminao   ncore = 0   basis = b minao\n$end\n";
    std::ofstream(dir / "c") << "$ibodef\nminao   ncore=0   basis=c minao   extra=\n$end\n";
    std::ostringstream out;
    const qx::eht_definition d = qx::ehtdef("$ibodef", "b", dir.string() + "/", 0, true, batch(out));
    EXPECT_EQ(d.ndef, 1);
    EXPECT_EQ(d.ndebug, 4);
    EXPECT_EQ(d.basisline, "b minao");
    EXPECT_EQ(out.str(), " original : minao   ncore = 0   basis = b minao\n"
                         " after rembl : minao   ncore=0   basis=b minao\n");
    std::ostringstream bad;
    EXPECT_EQ(qx::ehtdef("$ibodef", "c", dir.string() + "/", 0, true, batch(bad)).ndef, 0);
    EXPECT_NE(bad.str().find(" SOME PROBLEMS AROSE IN PROCESSING ATOMIC ORBITALS OF c"), std::string::npos);
    fs::remove_all(dir);
}

TEST(ehtinp, an_ecp_atom_shows_its_core_twice_at_debug_level_one) {
    const eht_library lib;
    const qx::structure mol = atoms({{"na", 1.0}});
    qx::ehtinp_args a;
    a.libdir = lib.lib;
    a.mol = &mol;
    a.basis_type = {1};
    a.ncore = {10};
    std::ostringstream out;
    a.io = batch(out);
    qx::eht_minimal_basis mb;
    ASSERT_EQ(qx::ehtinp(a, mb), 0) << out.str();
    ASSERT_EQ(mb.shells.size(), 1u);
    EXPECT_DOUBLE_EQ(mb.energy[0], -0.18);
    // 10 core electrons: 1s, 2s and 2p; the 3s shell remains
    const std::string core = " this type of atom has  10 ecp-electrons: \n  4s  6p  0d  0f\n";
    // A non-zero debug level lists the minimal shells at the end. The 3s contraction (0.5, 0.5) over the
    // exponents 2 and 0.5, normalised and written for unnormalised primitives: overlap of the two
    // normalised primitives (2 sqrt(2 x 0.5) / 2.5)^(3/2) = 0.715542, norm sqrt(0.5 + 0.5 x 0.715542) =
    // 0.926159, so 0.5 / 0.926159 x (2 x 2 / pi)^(3/4) = 0.64709336 and x (2 x 0.5 / pi)^(3/4) = 0.22878205.
    EXPECT_EQ(out.str(),
              core + core +
                  " for the remaining   1 electrons outside of the core you have\n"
                  " to provide at least basis functions for the AO's :   1s  0p  0d  0f\n\n"
                  "\n ******************* debug output for atomic basis set data *******************\n"
                  " maximum l+1 quantum number found :  1 (allowed :10)\n"
                  " l-quantum number ordering has  n o t  been performed\n\n"
                  "  atom shell   l+1   deg  kmin  kmax nprim kprim  kbfn krbfn    zetm\n"
                  "     1     1     1     1     1     1     2     1     1     1     0.50000\n"
                  " ex:     2.00000000    0.50000000\n"
                  " cs:     0.64709336    0.22878205\n");
}

// Answers of a user, one line each; before handing out answer k it runs edit(k), so that a test can change
// the library file while the dialogue waits, as a user at the terminal may.
class answer_buf : public std::streambuf {
  public:
    answer_buf(std::vector<std::string> answers, std::function<void(std::size_t)> edit)
        : answers_(std::move(answers)), edit_(std::move(edit)) {}

  protected:
    int_type underflow() override {
        if (next_ >= answers_.size()) return traits_type::eof();
        edit_(next_);
        line_ = answers_[next_++] + "\n";
        setg(line_.data(), line_.data(), line_.data() + line_.size());
        return traits_type::to_int_type(line_[0]);
    }

  private:
    std::vector<std::string> answers_;
    std::function<void(std::size_t)> edit_;
    std::size_t next_ = 0;
    std::string line_;
};

struct definitions_dir {
    fs::path dir = fs::temp_directory_path() / ("qx_ehtdialog_" + std::to_string(::getpid()));
    definitions_dir() { fs::create_directories(dir); }
    ~definitions_dir() { fs::remove_all(dir); }
    void write(const std::string& element, const std::string& text) const {
        std::ofstream(dir / element) << text;
    }
    std::string lib() const { return dir.string() + "/"; }
};

// Two fitting entries are listed under the " FOUND " line and offered in turn; "n" to both ends in the
// second-chance prompt, where "q" gives up with the problem block. An entry for ten core electrons is
// chosen only for ten, and an entry without "ncore=" behind it still counts as one for no core.
TEST(ehtdef, the_choice_among_fitting_entries) {
    const definitions_dir d;
    d.write("n", "$ibodef definitions = 3\n"
                 "  minao   ncore=0   basis=n cc-pVTZ-minao\n"
                 "ecp      ncore=10  basis=n ecp-minao\n"
                 "small    basis=n sto-3g\n"
                 "$end\n");
    std::istringstream in("n\nn\nq\n");
    std::ostringstream out;
    const qx::eht_definition r = qx::ehtdef("$ibodef", "n ", d.lib(), 0, false, {&in, &out, true});
    EXPECT_EQ(r.ndef, 0);
    const std::string first = "  minao   ncore=0   basis=n cc-pVTZ-minao", third = "small    basis=n sto-3g";
    EXPECT_EQ(out.str(),
              "\n FOUND   2 SUITED DEFINITIONS OF ATOMIC ORBITALS FOR n  :\n\n"
              " " +
                  first + std::string(79 - first.size(), ' ') +
                  "\n"
                  " " +
                  third + std::string(79 - third.size(), ' ') +
                  "\n"
                  "\n minao : \n DO YOU WANT THESE ?   DEFAULT=y  REPEAT=& \n\n"
                  "\n small : \n DO YOU WANT THESE ?   DEFAULT=y  REPEAT=& \n\n"
                  "\n NO MORE DATA AVAILABLE FOR EHT !! \n FOR A SECOND CHANCE HIT  >return<  OR \n"
                  " ENTER  q  TO QUIT THE EHT SECTION \n\n"
                  "\n SOME PROBLEMS AROSE IN PROCESSING ATOMIC ORBITALS OF n\n"
                  " WHICH ARE NEEDED FOR EHT START ORBITAL GENERATION ! \n"
                  " CHECK IF DATA BLOCK $ehtdef IS IN PLACE IN LIBRARY FILE \n" +
                  d.lib() + "n ! MOREOVER CHECK IF DATA HAVE CORRECT SYNTAX ! \n\n");
    // the one entry for ten core electrons is taken without a question
    std::ostringstream quiet;
    const qx::eht_definition ecp = qx::ehtdef("$ibodef", "n ", d.lib(), 10, false, {&in, &quiet, true});
    EXPECT_EQ(ecp.ndef, 3);
    EXPECT_EQ(ecp.state, "ecp");
    EXPECT_EQ(ecp.ncoreread, 10);
    EXPECT_EQ(ecp.basisline, "n ecp-minao");
    EXPECT_EQ(quiet.str(), "");
}

// "&" starts a new pass over the file as it is then: an entry edited in meanwhile is found. The lines that
// fitted in the first pass stay marked, so the listing of the second pass shows them too.
TEST(ehtdef, a_new_pass_reads_the_edited_file) {
    const definitions_dir d;
    d.write("c", "$ibodef definitions=2\nfirst ncore=0 basis=c one\nsecond ncore=0 basis=c two\n$end\n");
    answer_buf answers({"n", "&", ""}, [&](std::size_t k) {
        if (k == 1)
            d.write("c", "$ibodef definitions=3\nthird ncore=0 basis=c three\nfourth ncore=2 basis=c four\n"
                         "fifth ncore=0 basis=c five\n$end\n");
    });
    std::istream in(&answers);
    std::ostringstream out;
    const qx::eht_definition r = qx::ehtdef("$ibodef", "c ", d.lib(), 0, false, {&in, &out, true});
    EXPECT_EQ(r.ndef, 3);
    EXPECT_EQ(r.state, "third");
    EXPECT_EQ(r.basisline, "c three");
    const std::string text = out.str();
    const auto second = text.find(" FOUND ", text.find(" FOUND ") + 1);
    ASSERT_NE(second, std::string::npos) << text;
    EXPECT_NE(text.find(" fourth ncore=2 basis=c four", second), std::string::npos) << text;
    EXPECT_NE(text.find(" fifth ncore=0 basis=c five", second), std::string::npos) << text;
}

// The group line loses its blanks around "=" first: a key with nothing after its "=" is a faulty group, and
// so is a count that is not an integer. A state word that holds "basis" does not stand for the key.
TEST(ehtdef, faulty_group_lines_and_entries) {
    const definitions_dir d;
    std::ostringstream out;
    for (const char* group : {"$ibodef   x=\nminao ncore=0 basis=b minao\n$end\n",
                              "$ibodef definitions=two\nminao ncore=0 basis=b minao\n$end\n",
                              "$ibodef\nminao ncore=0 basis=c minao\n$end\n"}) {
        d.write("b", group);
        EXPECT_EQ(qx::ehtdef("$ibodef", "b ", d.lib(), 0, true, batch(out)).ndef, 0) << group;
    }
    // a file that ends inside the declared entries (the blank line counts when the entries are counted,
    // not when they are chosen) is a faulty group: the problem block, not the second-chance question
    d.write("b", "$ibodef definitions=2\nminao ncore=0 basis=b minao\n\n");
    std::ostringstream ended;
    EXPECT_EQ(qx::ehtdef("$ibodef", "b ", d.lib(), 2, true, batch(ended)).ndef, 0);
    EXPECT_EQ(ended.str().find("NO MORE DATA"), std::string::npos) << ended.str();
    EXPECT_NE(ended.str().find(" SOME PROBLEMS AROSE IN PROCESSING ATOMIC ORBITALS OF b"), std::string::npos);
    // the basis text names the element as the file does, case included
    d.write("b", "$ibodef\nminao ncore=0 basis=B minao\n$end\n");
    EXPECT_EQ(qx::ehtdef("$ibodef", "b ", d.lib(), 0, true, batch(out)).ndef, 0);
    // "$ibodefs" is another group; the keyword's blank belongs to it
    d.write("b",
            "$ibodefs\nother ncore=0 basis=b other\n$ibodef\nminbasis   ncore=0   basis=b minao\n$end\n");
    const qx::eht_definition r = qx::ehtdef("$ibodef", "b ", d.lib(), 0, true, batch(out));
    EXPECT_EQ(r.state, "minbasis");
    EXPECT_EQ(r.basisline, "b minao");
}

TEST(ehtinp, the_all_electron_question) {
    struct row {
        const char* answer;
        bool interactive, yes;
    };
    for (const row& r : {row{"y\n", true, true}, row{"yes please\n", true, true}, row{"\n", true, false},
                         row{"n\n", true, false}}) {
        std::istringstream in(r.answer);
        std::ostringstream out;
        EXPECT_EQ(qx::all_electron_aos("i", {&in, &out, r.interactive}), r.yes) << r.answer;
        EXPECT_EQ(out.str(), "\n FOR THE CURRENT ATOM i  THERE IS NO EHT(ECP) AO IN THE BASIS SET LIBRARY !\n"
                             " DO YOU REALLY WANT TO USE THE ALL-ELECTRON EHT AO ?\n DEFAULT = (y/:n:) \n\n");
    }
    // without a terminal the question is not asked into the void
    std::ostringstream out;
    EXPECT_THROW(qx::all_electron_aos("i", batch(out)), qx::fatal);
}

TEST(ehtinp, shell_counts_and_small_routines) {
    const i64 none[4] = {0, 0, 0, 0};
    i64 v[4], last = 0;
    qx::nnspdf(26, none, v, last);
    EXPECT_EQ((std::vector<i64>(v, v + 4)), (std::vector<i64>{4, 2, 1, 0}));
    EXPECT_EQ(last, 3);
    const i64 fcore[4] = {0, 0, 0, 8};
    qx::nnspdf(64, fcore, v, last);
    EXPECT_EQ(last, 1);
    EXPECT_EQ(v[3], 0);
    qx::nnspdf(0, none, v, last);
    EXPECT_EQ(last, -1);
    std::ostringstream out;
    EXPECT_EQ(qx::noelig(48, "cd", 's', batch(out)), 1);            // no question for cadmium
    EXPECT_THROW(qx::noelig(28, "ni", 's', batch(out)), qx::fatal); // a question, but no terminal
    EXPECT_THROW(qx::noelig(28, "ni", 'd', batch(out)), qx::fatal);
    // nickel's outer s orbital at a terminal: the question, then "n" declines and an empty line accepts
    for (const auto& [answer, accepted] : {std::pair{"n\n", 0}, std::pair{"\n", 1}}) {
        std::istringstream in(answer);
        std::ostringstream asked;
        EXPECT_EQ(qx::noelig(28, "ni      ", 's', {&in, &asked, true}), accepted) << answer;
        EXPECT_EQ(asked.str(), "\n I assume, that ni is a 3d transition element !\n"
                               " do you really want to use EHT atomic orbitals with an empty\n"
                               " or only partially occupied 4s-AO ?\n   (default=y)\n");
    }
    // "stop" and "qq" end the run, whatever follows them
    for (const char* answer : {"stop\n", "qq please\n"}) {
        std::istringstream in(answer);
        std::ostringstream asked;
        try {
            qx::noelig(28, "ni", 's', {&in, &asked, true});
            ADD_FAILURE() << "no stop for " << answer;
        } catch (const qx::fatal& e) {
            EXPECT_NE(std::string(e.what()).find("program quits due to user input"), std::string::npos)
                << e.what();
        }
    }
    std::vector<i64> deg{1, 1, 1, 1, 3};
    qx::reddy({"e   ", "e1  ", "eg  ", "a1  ", "t2  "}, deg);
    EXPECT_EQ(deg, (std::vector<i64>{2, 2, 2, 1, 3}));
}

} // namespace

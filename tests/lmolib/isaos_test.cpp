// The IAO data on disk ($isao_info and the coefficient groups) and the IBO/IAO printout: layouts against
// hand-made files, the round trip through the files of a calculation, and the readers' refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "calculation/calculation.hpp"
#include "iao_fixture.hpp"
#include "lmolib/iao.hpp"
#include "lmolib/ibo.hpp"
#include "lmolib/isaos.hpp"
#include "utilib/quit.hpp"

namespace {

namespace fs = std::filesystem;
using i64 = std::int64_t;
using sz = std::size_t;

const fs::path data = fs::path(QX_TEST_DATA) / "ibo";

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(isao_info, layout_byte_for_byte) {
    qx::iao_data d;
    d.nshell = 2;
    d.nsbf = 4;
    d.ncoeff = 8;
    d.nmat = 7;
    d.nsao_min = {3, 1};
    d.nsbfat = {3, 1};
    d.shell_size = {3, 1};
    d.shell_atom = {1, 2};
    d.shell_type = {2, 1};
    d.aocomp = {1, 2, 3, 2};
    d.aoindex = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // a 0. mantissa, negatives without the 0, three-digit exponents in place of the E
    d.aocoeff = {0.5, -0.25, 1.0, -1.0e-5, 0.70710678118655, 2.5e100, -3.0e-120, 0.0};
    EXPECT_EQ(qx::isao_info_text(d), slurp(data / "isao_info_full.txt"));
    qx::iao_data e;
    e.nsao_min = {0};
    e.nsbfat = {0, 0};
    EXPECT_EQ(qx::isao_info_text(e), slurp(data / "isao_info_empty.txt"));
}

using iao_fixture::occupied;

TEST(isaos, round_trip_through_the_files) {
    const fs::path dir = iao_fixture::copy_calculation(data / "h2o_svp_c2v", "isaos");
    const qx::calculation c = qx::load_calculation(dir.string());
    std::ostringstream log;
    const qx::iao_data d = qx::mkiao(c, {&c.alpha}, occupied(c), true, "", {nullptr, &log, false});
    const std::string control = (dir / "control").string();
    std::ostringstream times;
    qx::wrisaos(control, d, true, times);
    // every group's write is timed, in the order of the writes (labels cut to twelve characters)
    {
        const std::string t = times.str();
        const std::size_t a = t.find("     time in I/O isao_inf  cpu: "), b = t.find("     time in I/O $isaos_r  cpu: "),
                          c = t.find("     time in I/O $coisaos  cpu: ");
        EXPECT_TRUE(a != std::string::npos && a < b && b < c && c != std::string::npos) << t;
    }
    // a second run replaces the groups and adds no second reference
    qx::wrisaos(control, d, true, times);
    const std::string ctl = slurp(dir / "control");
    EXPECT_EQ(ctl.find("$isao_info file=isaos"), ctl.rfind("$isao_info file=isaos"));
    EXPECT_NE(ctl.find("$coisaos_rhf file=isaos"), std::string::npos);
    for (const auto& e : fs::directory_iterator(dir))
        EXPECT_EQ(e.path().filename().string().find(".tmp."), std::string::npos) << "scratch file left behind";

    const qx::isao_dims dims = qx::rdisaodim(control, d.nirrep);
    ASSERT_TRUE(dims.found);
    EXPECT_EQ(dims.nshell, d.nshell);
    EXPECT_EQ(dims.nsbf, d.nsbf);
    EXPECT_EQ(dims.ncoeff, d.ncoeff);
    EXPECT_EQ(dims.nmat, d.nmat);
    EXPECT_EQ(dims.nsao_min_total, d.nsbf);
    qx::iao_data r;
    r.nirrep = d.nirrep;
    r.natoms = d.natoms;
    r.nsets = 1;
    r.nsao_orb = d.nsao_orb;
    r.irreps = d.irreps;
    r.deg = d.deg;
    r.nshell = dims.nshell;
    r.nsbf = dims.nsbf;
    r.ncoeff = dims.ncoeff;
    r.nmat = dims.nmat;
    bool info = true, iao = true, co = true;
    qx::rdisaos(control, r, info, iao, co);
    ASSERT_TRUE(info && iao && co);
    for (auto m : {&qx::iao_data::nsao_min, &qx::iao_data::nsbfat, &qx::iao_data::shell_size, &qx::iao_data::shell_atom,
                   &qx::iao_data::shell_type, &qx::iao_data::aocomp, &qx::iao_data::aoindex})
        EXPECT_EQ(r.*m, d.*m);
    // fourteen mantissa digits
    const auto close = [](const std::vector<double>& a, const std::vector<double>& b) {
        ASSERT_EQ(a.size(), b.size());
        for (sz k = 0; k < a.size(); ++k)
            EXPECT_NEAR(a[k], b[k], 5e-14 * std::max(1.0, std::abs(b[k])));
    };
    close(r.aocoeff, d.aocoeff);
    close(r.iao, d.iao);
    close(r.coiao, d.coiao);
    close(r.values, d.values);

    // a missing covariant group clears its flag; a truncated $isao_info stops the run
    {
        std::ofstream(dir / "control2") << "$isao_info file=isaos\n$end\n";
        qx::iao_data t = r;
        bool i2 = true, a2 = false, c2 = true;
        qx::rdisaos((dir / "control2").string(), t, i2, a2, c2);
        EXPECT_TRUE(i2);
        EXPECT_FALSE(c2);
    }
    {
        std::ofstream(dir / "control3") << "$isao_info   nshell=4   nsbf=7   ncoeff=9   nmat=40\nsaos:\n     4\n$end\n";
        qx::iao_data t = r;
        bool i3 = true, a3 = false, c3 = false;
        EXPECT_THROW(qx::rdisaos((dir / "control3").string(), t, i3, a3, c3), qx::fatal);
    }
    EXPECT_FALSE(qx::rdisaodim((dir / "control2").string() + "x", d.nirrep).found);
    fs::remove_all(dir);
}

// Each group goes where its file= reference points: $isao_info to its own file, the control file left as
// it was for it; two sets under the alpha and beta names, without the covariant groups when they are not
// asked for, so that reading them back clears the flag. A group line without its options leaves them at -1.
TEST(isaos, referenced_file_two_sets_and_no_covariant_groups) {
    const fs::path dir = fs::temp_directory_path() / ("qx_isaos_refs_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string control = (dir / "control").string();
    std::ofstream(control) << "$title\n$isao_info file=minimal\n$end\n";
    qx::iao_data d;
    d.nirrep = 1;
    d.nsets = 2;
    d.natoms = 1;
    d.irreps = {"a1"};
    d.nsao_orb = {2};
    d.nsao_min = {1};
    d.deg = {1};
    d.nshell = d.nsbf = d.ncoeff = 1;
    d.nmat = 2;
    d.shell_size = d.shell_atom = d.shell_type = d.nsbfat = d.aocomp = d.aoindex = {1};
    d.aocoeff = {1.0};
    d.iao = {0.6, 0.8, 0.8, -0.6};
    d.coiao = {1.0, 2.0, 3.0, 4.0};
    d.values = {-0.5};
    std::ostringstream times;
    qx::wrisaos(control, d, false, times);
    const std::string ctl = slurp(dir / "control");
    EXPECT_EQ(ctl,
              "$title\n$isao_info file=minimal\n$isaos_alpha file=isaos\n$isaos_beta file=isaos\n$end\n");
    const std::string minimal = slurp(dir / "minimal"), isaos = slurp(dir / "isaos");
    EXPECT_EQ(minimal.rfind("$isao_info   nshell=1   nsbf=1   ncoeff=1   nmat=2\n", 0), 0u) << minimal;
    EXPECT_EQ(isaos.find("$isao_info"), std::string::npos) << isaos;
    EXPECT_NE(isaos.find("$isaos_alpha"), std::string::npos) << isaos;
    EXPECT_NE(isaos.find("$isaos_beta"), std::string::npos) << isaos;
    EXPECT_EQ(isaos.find("$coisaos"), std::string::npos) << isaos;

    qx::iao_data r;
    r.nirrep = 1;
    r.nsets = 2;
    r.natoms = 1;
    r.irreps = d.irreps;
    r.nsao_orb = d.nsao_orb;
    r.deg = d.deg;
    r.nshell = r.nsbf = r.ncoeff = 1;
    r.nmat = 2;
    bool info = true, iao = true, co = true;
    qx::rdisaos(control, r, info, iao, co);
    EXPECT_TRUE(info);
    EXPECT_TRUE(iao);
    EXPECT_FALSE(co);
    ASSERT_EQ(r.iao.size(), d.iao.size());
    for (sz k = 0; k < d.iao.size(); ++k)
        EXPECT_NEAR(r.iao[k], d.iao[k], 1e-14) << k;
    EXPECT_EQ(r.values, d.values);

    std::ofstream(dir / "control2") << "$isao_info   nshell=4\nsaos:\n     3     2\n$end\n";
    const qx::isao_dims dims = qx::rdisaodim((dir / "control2").string(), 2);
    EXPECT_TRUE(dims.found);
    EXPECT_EQ(dims.nshell, 4);
    EXPECT_EQ(dims.nsbf, -1);
    EXPECT_EQ(dims.ncoeff, -1);
    EXPECT_EQ(dims.nmat, -1);
    EXPECT_EQ(dims.nsao_min_total, 5);
    fs::remove_all(dir);
}

// The dimensions of $isao_info are counts: a negative one is refused with its line, and the orbital matrix
// of nmat elements is weighed against the memory before any group is read.
TEST(isaos, dimensions_outside_their_domain_are_refused_with_their_line) {
    const fs::path dir = fs::temp_directory_path() / ("qx_isaos_domains_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string control = (dir / "control").string();
    struct row {
        const char* name;
        std::string group;
        std::vector<std::string> message;
    };
    const row rows[] = {
        {"nmat_beyond_memory", "$isao_info   nshell=1   nsbf=1   ncoeff=1   nmat=4000000000000000000\nsaos:\n     1\n",
         {"$isao_info in " + control + ", line \"$isao_info   nshell=1", "nmat=", "would take"}},
        {"saos_negative", "$isao_info   nshell=1\nsaos:\n    -1\n",
         {"$isao_info in " + control + ", line \"-1\": saos \"-1\" is outside 0 <= saos"}},
    };
    for (const row& r : rows) {
        std::ofstream(control) << r.group << "$end\n";
        std::string message = "(no stop)";
        try {
            qx::rdisaodim(control, 1);
        } catch (const qx::fatal& e) {
            message = e.what();
        }
        for (const std::string& m : r.message)
            EXPECT_NE(message.find(m), std::string::npos) << r.name << ": " << message;
    }
    fs::remove_all(dir);
}

TEST(popibo, water_layout) {
    // O: 1s 2s 2p (px py pz), H 1s, H 1s; orbital 1 the O 1s, orbital 2 an O-H bond
    const std::vector<double> b = {1, 0, 0, 0, 0, 0, 0, 0, 0.3, 0, 0, 0.6, std::sqrt(0.55), 0};
    qx::sys_struct::structure mol;
    mol.natoms = 3;
    mol.symbol = {"o", "h", "h"};
    mol.charge = {8, 1, 1};
    std::vector<double> e;
    std::ostringstream out;
    qx::popibo(b, e, 2.0, true, mol, {1, 1, 1, 2, 3}, {1, 1, 2, 1, 1}, {1, 1, 3, 1, 1}, 7, 2, 3, 2, out);
    EXPECT_EQ(out.str(), slurp(data / "popibo_water.txt"));
}

// A first line whatever the largest share, further atoms only above a share of 0.02, a component listed
// from exactly 2 percent of its atom's share; the d column widens the rule to 73; alpha and beta orbitals
// in two calls (weight 1, the charges with the second) give the table of one closed-shell call of weight 2.
TEST(popibo, thresholds_spin_sets_and_the_d_column) {
    // N: s, p (px py pz), d (dz2 dxz dyz dxy dx2-y2); H: s
    std::vector<double> b(30, 0.0);
    b[1] = 0.0625, b[2] = 0.4375, b[9] = 0.8; // N 0.1953125 of which px^2 is 0.02; H 0.64
    b[19] = 0.1;                              // H 0.01 alone
    b[20] = 0.6, b[27] = 0.8;                 // N s and dxy
    qx::sys_struct::structure mol;
    mol.natoms = 2;
    mol.symbol = {"n", "h"};
    mol.charge = {7, 1};
    const std::vector<i64> atom{1, 1, 1, 2}, type{1, 2, 3, 1}, size{1, 3, 5, 1};
    std::vector<double> e;
    std::ostringstream alpha, beta, closed;
    qx::popibo(b, e, 1.0, false, mol, atom, type, size, 10, 3, 2, 3, alpha);
    qx::popibo(b, e, 1.0, true, mol, atom, type, size, 10, 3, 2, 3, beta);
    const std::string rule(80, '-');
    EXPECT_EQ(alpha.str(), "\n" + rule + "\n     IBO Analysis\n" + rule +
                               "\n     LMO   Atom   Cntrb.   Composition\n" + rule +
                               "\n      1  h      2 0.640   100.00% 1s\n"
                               "         n      1 0.195     2.00% 2px       98.00% 2py\n"
                               "      2  h      2 0.010   100.00% 1s\n"
                               "      3  n      1 1.000    36.00% 1s        64.00% 3dxy\n" +
                               rule + "\n\n\n");
    const std::string r73(73, '-');
    const std::string table =
        "\n\n\n" + r73 + "\n     IAO Atomic Charge Analysis\n" + r73 +
        "\n     Atom        s         p         d          Elec.     Core      Total\n" + r73 +
        "\n     n      1    0.7200    0.3906    1.2800    2.3906    7.0000    4.6094"
        "\n     h      2    1.3000    0.0000    0.0000    1.3000    1.0000   -0.3000\n" +
        r73 + "\ntotal charge:    4.3094\n" + r73 + "\n\n\n\n";
    EXPECT_EQ(beta.str(), alpha.str() + table);
    std::vector<double> e2;
    qx::popibo(b, e2, 2.0, true, mol, atom, type, size, 10, 3, 2, 3, closed);
    EXPECT_EQ(closed.str(), beta.str());
    EXPECT_EQ(e2, e);
}

} // namespace

// orvex with $dft and $pointval xc on the water (closed shell) and CH3 (UHF) examples: on 20 points at 0.3
// to 4 bohr from the nuclei, the plotted potential equals libxc's (5.2, C API, test only) at the plotted
// density; GGA potentials are libxc's vrho minus the divergence of its gradient derivative, formed from the
// density, gradient and Hessian plotted in the same run.
#include <gtest/gtest.h>

#include "run_support.hpp"

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "anelixlib/xc_reference.hpp"

namespace {

namespace fs = std::filesystem;
using namespace xcref;
using program_test::quoted;
using program_test::read_all;

// The coordinates of a coord file (bohr), in file order.
std::vector<std::array<double, 3>> atoms_of(const fs::path& coord) {
    std::istringstream in(read_all(coord));
    std::vector<std::array<double, 3>> a;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '$') {
            continue;
        }
        std::istringstream l(line);
        std::array<double, 3> x{};
        if (l >> x[0] >> x[1] >> x[2]) {
            a.push_back(x);
        }
    }
    return a;
}

// 20 points at 0.3 to 4 bohr from the atoms in turn, along directions that avoid the symmetry planes.
std::vector<std::array<double, 3>> points_near(const std::vector<std::array<double, 3>>& atoms) {
    const double dirs[4][3] = {{0.48, 0.6, 0.64}, {-0.8, 0.36, 0.48}, {0.0, -0.6, 0.8}, {0.6, 0.0, -0.8}};
    std::vector<std::array<double, 3>> p;
    for (int k = 0; k < 20; ++k) {
        const auto& a = atoms[std::size_t(k) % atoms.size()];
        const double r = 0.3 + (4.0 - 0.3) * k / 19.0;
        const double* d = dirs[k % 4];
        p.push_back({a[0] + r * d[0], a[1] + r * d[1], a[2] + r * d[2]});
    }
    return p;
}

// A fresh copy of an example with $dft and a $pointval request on the 20 points, run through orvex.
struct xc_run {
    fs::path dir;
    int status = -1;
    std::string out;
    std::vector<std::array<double, 3>> pts;
    xc_run(const std::string& name, const std::string& functional, const std::string& quantities) {
        std::random_device rd;
        dir = fs::temp_directory_path() / ("qx_orvexxc_" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(dir);
        const fs::path from = fs::path(QX_SOURCE_DIR) / "examples" / name;
        for (const auto& e : fs::directory_iterator(from)) {
            fs::copy_file(e.path(), dir / e.path().filename());
        }
        pts = points_near(atoms_of(dir / "coord"));
        std::string group =
            "$dft\n   functional " + functional + "\n$pointval " + quantities + " fmt=dtx geo=points\n";
        for (const auto& p : pts) {
            std::ostringstream l;
            l.precision(17);
            l << "  " << p[0] << " " << p[1] << " " << p[2] << "\n";
            group += l.str();
        }
        std::string ctl = read_all(dir / "control");
        ctl.replace(ctl.rfind("$end"), 4, group + "$end");
        std::ofstream(dir / "control", std::ios::binary) << ctl;
        const std::string cmd = "cd " + quoted(dir.string()) +
                                " && env -u OMP_NUM_THREADS -u SMPCPUS -u QUIVRTMPDIR " + quoted(QX_ORVEX) +
                                " < /dev/null > out 2> err";
        const int s = std::system(cmd.c_str());
        status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
        out = read_all(dir / "out");
    }
    ~xc_run() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    xc_run(const xc_run&) = delete;
    xc_run& operator=(const xc_run&) = delete;
    // the values after x, y, z of each point line of a dtx file
    std::vector<std::vector<double>> rows(const std::string& file) const {
        std::istringstream in(read_all(dir / file));
        std::vector<double> all;
        std::string line;
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == '#') {
                continue;
            }
            std::istringstream l(line);
            double x;
            while (l >> x) {
                all.push_back(x);
            }
        }
        return {all};
    }
    std::vector<std::vector<double>> table(const std::string& file, std::size_t per_point) const {
        const auto all = rows(file)[0];
        std::vector<std::vector<double>> t;
        for (std::size_t at = 0; at + per_point <= all.size(); at += per_point) {
            t.emplace_back(all.begin() + long(at) + 3, all.begin() + long(at + per_point));
        }
        return t;
    }
};

dens3 plotted(const std::vector<double>& rho, const std::vector<double>& grad,
              const std::vector<double>& hess) {
    dens3 d;
    d.r = rho.empty() ? 0.0 : rho[0];
    for (int k = 0; k < 3 && !grad.empty(); ++k) {
        d.g[std::size_t(k)] = grad[std::size_t(k)];
    }
    if (!hess.empty()) {
        const int ij[6][2] = {{0, 0}, {1, 1}, {2, 2}, {0, 1}, {0, 2}, {1, 2}};
        for (int q = 0; q < 6; ++q) {
            d.H[std::size_t(ij[q][0])][std::size_t(ij[q][1])] = hess[std::size_t(q)];
            d.H[std::size_t(ij[q][1])][std::size_t(ij[q][0])] = hess[std::size_t(q)];
        }
    }
    return d;
}

struct functional_row {
    const char* name;
    std::vector<int> ids;
    bool gga;
};
const std::vector<functional_row> functionals = {{"s-vwn_Gaussian", {1, 8}, false},
                                                 {"pwlda", {1, 13}, false},
                                                 {"b-lyp", {106, 131}, true},
                                                 {"pbe", {101, 130}, true}};

TEST(OrvexXc, WaterAgainstLibxc) {
    for (const auto& f : functionals) {
        const xc_run r("h2o", f.name, f.gga ? "xc dens 1st 2nd" : "xc dens");
        ASSERT_EQ(r.status, 0) << r.out;
        // x y z, the sum of the rows, row 1, row 2 (dtx spin pair layout)
        const auto xc = r.table("tx.dtx", 6), rho = r.table("td.dtx", 4);
        const auto grad = f.gga ? r.table("t1.dtx", 7) : std::vector<std::vector<double>>(20);
        const auto hess = f.gga ? r.table("t2.dtx", 10) : std::vector<std::vector<double>>(20);
        ASSERT_EQ(xc.size(), 20u) << r.out;
        ASSERT_EQ(rho.size(), 20u);
        EXPECT_EQ(r.out.find(" Computing Exchange-Correlation Potential\n\n"),
                  r.out.rfind(" Computing Exchange"));
        EXPECT_NE(r.out.find(" Computing Exchange-Correlation Potential\n\n"), std::string::npos);
        for (std::size_t i = 0; i < 20; ++i) {
            const dens3 tot = plotted(rho[i], grad[i], hess[i]);
            if (tot.r < 1e-6) {
                continue;
            }
            dens3 a, b;
            split(tot, dens3{}, 0.0, a, b);
            const ref_potential ref = libxc_potential(f.ids, a, b);
            const std::string at = std::string(f.name) + " point " + std::to_string(i);
            EXPECT_NEAR(xc[i][1], ref.vrho[0], 1e-9 * std::abs(ref.vrho[0])) << at;
            if (f.gga) {
                EXPECT_NEAR(xc[i][0], ref.v[0], 1e-6 * std::abs(ref.v[0])) << at;
            } else {
                EXPECT_EQ(xc[i][2], 0.0) << at;
            }
        }
    }
}

TEST(OrvexXc, Ch3AlphaAndBetaAgainstLibxc) {
    for (const auto& f : functionals) {
        const xc_run r("ch3", f.name, f.gga ? "xc dens 1st 2nd" : "xc dens");
        ASSERT_EQ(r.status, 0) << r.out;
        const auto xa = r.table("tx.dtx", 6), xb = r.table("sx.dtx", 6);
        const auto rt = r.table("td.dtx", 4), rs = r.table("sd.dtx", 4);
        const auto gt = f.gga ? r.table("t1.dtx", 7) : std::vector<std::vector<double>>(20);
        const auto gs = f.gga ? r.table("s1.dtx", 7) : std::vector<std::vector<double>>(20);
        const auto ht = f.gga ? r.table("t2.dtx", 10) : std::vector<std::vector<double>>(20);
        const auto hs = f.gga ? r.table("s2.dtx", 10) : std::vector<std::vector<double>>(20);
        ASSERT_EQ(xa.size(), 20u);
        ASSERT_EQ(xb.size(), 20u);
        EXPECT_NE(r.out.find(" Computing Alpha Exchange-correlation Potential\n\n"
                             " Computing Beta Exchange-correlation Potential\n\n"),
                  std::string::npos)
            << r.out;
        for (std::size_t i = 0; i < 20; ++i) {
            const dens3 tot = plotted(rt[i], gt[i], ht[i]), sp = plotted(rs[i], gs[i], hs[i]);
            dens3 a, b;
            split(tot, sp, 1.0, a, b);
            if (b.r < 1e-6 || a.r < 1e-6) {
                continue;
            }
            const ref_potential ref = libxc_potential(f.ids, a, b);
            const std::string at = std::string(f.name) + " point " + std::to_string(i);
            EXPECT_NEAR(xa[i][1], ref.vrho[0], 1e-9 * std::abs(ref.vrho[0])) << at;
            EXPECT_NEAR(xb[i][1], ref.vrho[1], 1e-9 * std::abs(ref.vrho[1])) << at;
            if (f.gga) {
                EXPECT_NEAR(xa[i][0], ref.v[0], 1e-6 * std::abs(ref.v[0])) << at;
                EXPECT_NEAR(xb[i][0], ref.v[1], 1e-6 * std::abs(ref.v[1])) << at;
            }
        }
    }
}

// Neither path forms a meta-GGA potential: the run says so and writes both rows as zeros.
TEST(OrvexXc, MetaGgaPlotsZeroWithAWarning) {
    const xc_run r("h2o", "tpss", "xc");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find(" WARNING: the potential of a meta-GGA functional is not formed: the "
                         "exchange-correlation potential is plotted as zero\n"),
              std::string::npos)
        << r.out;
    const auto xc = r.table("tx.dtx", 6);
    ASSERT_EQ(xc.size(), r.pts.size());
    for (const auto& row : xc)
        for (double v : row)
            EXPECT_EQ(v, 0.0);
}

} // namespace

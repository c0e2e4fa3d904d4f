// The default optimisation (Newton steps on the analytic Hessian below epssteep 100) against the quasi-
// Newton one (epssteep 1e-6) from RDKit ETKDG starts typed as Open Babel types them
// (tests/data/uff_minima/starts.txt, made once by make_minima.py): both end at one minimum, never above
// their start, and the structure the default run calls converged has no direction of negative curvature
// in the projected Hessian it writes.
#include "algebralib/lapack.hpp"
#include "run_program.hpp"
#include "support/runtime.hpp"
#include "utilib/fortran_format.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

constexpr double kcal_per_hartree = 627.509474;

struct start {
    std::string name, coord;
    std::size_t natoms = 0;
};

std::vector<start> starts() {
    std::vector<start> out;
    std::ifstream in(std::string(QX_TEST_DATA) + "/uff_minima/starts.txt");
    for (std::string line; std::getline(in, line);) {
        std::istringstream s(line);
        std::string key;
        start m;
        if (!(s >> key >> m.name >> m.natoms) || key != "mol") continue;
        m.coord = "$coord\n";
        for (std::size_t a = 0; a < m.natoms; ++a) {
            std::getline(in, line);
            std::istringstream t(line);
            std::string label;
            double x, y, z;
            t >> label >> x >> y >> z;
            m.coord += qx::fstr("(3f22.14,2x,a)", x, y, z, label);
        }
        out.push_back(std::move(m));
    }
    return out;
}

struct run_end {
    double energy = 0.0;
    bool converged = false;
    std::string hessian, out;
};

run_end optimise(const start& m, const std::string& maxcycle, const std::string& epssteep) {
    qx_test::scratch_dir dir;
    qx_test::write_file("coord", m.coord + "$end\n");
    qx_test::write_file("control", "$uff\n " + maxcycle + " 1 0\n 111111\n 1e-8 1e-5\n 0 1.1\n " + epssteep +
                                       " 1e-5 0.3\n 25 0.1 0\n 1 0 0\n F F F\n$end\n");
    const auto r = ffgeom_test::run_program(FFGEOM, dir.path());
    EXPECT_EQ(r.status, 0) << m.name << '\n' << r.out << r.err;
    run_end e;
    std::istringstream es(qx_test::read_file("uffenergy"));
    std::string head;
    std::getline(es, head);
    std::int64_t one = 0;
    es >> one >> e.energy;
    e.converged = fs::exists("uffconverged");
    if (fs::exists("uffhessian0-0")) e.hessian = qx_test::read_file("uffhessian0-0");
    e.out = r.out;
    return e;
}

// The lowest eigenvalue of the "$hessian (projected)" block of a Hessian file of order n.
double lowest_projected(const std::string& file, std::size_t n) {
    std::istringstream in(file.substr(file.find("$hessian (projected)")));
    std::string line;
    std::getline(in, line);
    std::vector<double> a(n * n);
    for (double& v : a)
        in >> v;
    std::vector<double> w(n), work(64 * n);
    std::int64_t info = 0;
    qx::dsyev('N', 'U', static_cast<std::int64_t>(n), a.data(), static_cast<std::int64_t>(n), w.data(),
              work.data(), static_cast<std::int64_t>(work.size()), info);
    EXPECT_EQ(info, 0);
    return w[0];
}

TEST(FfgeomMinima, DefaultStepsReachTheQuasiNewtonMinimumAndNeverClimb) {
    const auto mols = starts();
    ASSERT_EQ(mols.size(), 4u);
    for (const start& m : mols) {
        const run_end first = optimise(m, "1", "100.0");
        const run_end newton = optimise(m, "500", "100.0");
        const run_end qn = optimise(m, "1000", "1e-6");
        EXPECT_TRUE(newton.converged) << m.name;
        EXPECT_TRUE(qn.converged) << m.name;
        EXPECT_LE(newton.energy, first.energy) << m.name;
        EXPECT_LE(qn.energy, first.energy) << m.name;
        EXPECT_NEAR(newton.energy * kcal_per_hartree, qn.energy * kcal_per_hartree, 0.01) << m.name;
        ASSERT_FALSE(newton.hessian.empty()) << m.name;
        // the rigid motions stand at zero; every other curvature is positive
        EXPECT_GT(lowest_projected(newton.hessian, 3 * m.natoms), -1e-5) << m.name;
    }
}

} // namespace

// ffgeom optimisations end to end against RDKit's UFF minimum from the same start
// (tests/data/uffrelax/rdkit_minima.txt, made once by make_rdkit_minima.py with RDKit 2022.09): the
// energy left in uffenergy within 1e-7 hartree, the structure left in coord within 1e-3 A RMSD after the
// best superposition.
#include "algebralib/lapack.hpp"
#include "run_program.hpp"
#include "support/runtime.hpp"
#include "utilib/fortran_format.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// One reference molecule. iterm goes into the control file as it stands, and start and xyz are
// flat arrays of three values an atom, in the order of labels.
struct minimum {
    std::string name, iterm;
    double energy = 0.0;
    std::vector<std::string> labels;
    std::vector<double> start, xyz;
};

// Lines are skipped until one starts with "mol"; that line gives name, iterm and atom count, the
// next one the energy, and then one line follows for each atom. A file that cannot be opened gives
// an empty list, which the count check in the test catches.
std::vector<minimum> rdkit_minima() {
    std::vector<minimum> out;
    std::ifstream in(std::string(QX_TEST_DATA) + "/uffrelax/rdkit_minima.txt");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        std::string key;
        s >> key;
        if (key != "mol") continue;
        minimum m;
        std::size_t n = 0;
        s >> m.name >> m.iterm >> n;
        std::getline(in, line);
        // The number stands after the first blank, so the leading word is cut off. std::stod
        // throws when no number is there.
        m.energy = std::stod(line.substr(line.find(' ') + 1));
        for (std::size_t a = 0; a < n; ++a) {
            std::getline(in, line);
            std::istringstream t(line);
            std::string label;
            double v[6];
            t >> label >> v[0] >> v[1] >> v[2] >> v[3] >> v[4] >> v[5];
            m.labels.push_back(label);
            // The first three columns are the start, the last three RDKit's minimum.
            m.start.insert(m.start.end(), v, v + 3);
            m.xyz.insert(m.xyz.end(), v + 3, v + 6);
        }
        out.push_back(std::move(m));
    }
    return out;
}

// RMSD of two structures after the best rotation (the largest eigenvalue of the 4 x 4 quaternion matrix
// of their centred correlation).
double superposed_rmsd(std::vector<double> p, std::vector<double> q) {
    // Atoms are paired by index, so p and q need the same length and the same atom order. Both are
    // taken by value because they are centred in place below.
    const std::size_t n = p.size() / 3;
    // Moving both centroids to the origin takes out the translation and leaves only a rotation to
    // find.
    for (auto* v : {&p, &q}) {
        double c[3] = {0, 0, 0};
        for (std::size_t a = 0; a < n; ++a)
            for (int k = 0; k < 3; ++k)
                c[k] += (*v)[3 * a + k] / static_cast<double>(n);
        for (std::size_t a = 0; a < n; ++a)
            for (int k = 0; k < 3; ++k)
                (*v)[3 * a + k] -= c[k];
    }
    double s[3][3] = {}, pp = 0.0, qq = 0.0;
    for (std::size_t a = 0; a < n; ++a)
        for (int i = 0; i < 3; ++i) {
            pp += p[3 * a + i] * p[3 * a + i];
            qq += q[3 * a + i] * q[3 * a + i];
            for (int j = 0; j < 3; ++j)
                s[i][j] += p[3 * a + i] * q[3 * a + j];
        }
    // The matrix is symmetric, so row or column storage makes no difference to LAPACK. It covers
    // proper rotations only: a mirror image of a chiral structure keeps a non-zero RMSD.
    double k[16] = {s[0][0] + s[1][1] + s[2][2],
                    s[1][2] - s[2][1],
                    s[2][0] - s[0][2],
                    s[0][1] - s[1][0],
                    s[1][2] - s[2][1],
                    s[0][0] - s[1][1] - s[2][2],
                    s[0][1] + s[1][0],
                    s[2][0] + s[0][2],
                    s[2][0] - s[0][2],
                    s[0][1] + s[1][0],
                    -s[0][0] + s[1][1] - s[2][2],
                    s[1][2] + s[2][1],
                    s[0][1] - s[1][0],
                    s[2][0] + s[0][2],
                    s[1][2] + s[2][1],
                    -s[0][0] - s[1][1] + s[2][2]};
    double w[4], work[64];
    std::int64_t info = 0;
    // dsyev returns the eigenvalues in ascending order, so w[3] is the largest. 'N' asks for no
    // eigenvectors; k is overwritten.
    qx::dsyev('N', 'U', 4, k, 4, w, work, 64, info);
    // The least sum of squared distances is pp + qq - 2 w[3]. Two atoms at x = 1 and x = -1 in
    // both structures give pp = qq = 2 and w[3] = 2, hence 0. For near-identical structures
    // rounding can make the sum slightly negative, and max keeps the square root from giving NaN.
    return std::sqrt(std::max(0.0, (pp + qq - 2.0 * w[3]) / static_cast<double>(n)));
}

TEST(FfgeomRdkit, QuasiNewtonRunsReachRdkitsMinimum) {
    const auto minima = rdkit_minima();
    // Without this check an empty or shortened data file would let the loop pass with little or
    // nothing tested.
    ASSERT_EQ(minima.size(), 14u);
    for (const minimum& m : minima) {
        // The program runs in dir.path(), while this test reads and writes the same files by
        // relative name, so both must mean the same directory.
        qx_test::scratch_dir dir;
        std::string coord = "$coord\n";
        for (std::size_t a = 0; a < m.labels.size(); ++a)
            coord += qx::fstr("(3f22.14,2x,a)", m.start[3 * a], m.start[3 * a + 1], m.start[3 * a + 2],
                              m.labels[a]);
        qx_test::write_file("coord", coord + "$end\n");
        // epssteep 0: quasi-Newton steps throughout. With the default 100 every step is a Newton step, and
        // from these starts neopentane, tetramethylsilane and trimethylamine stop at a stationary point of
        // their methyl rotations.
        qx_test::write_file("control",
                            "$uff\n 500 1 0\n " + m.iterm +
                                "\n 1e-10 1e-6\n 0 1.1\n 0 1e-5 0.3\n 25 0.1 0\n 1 0 0\n F F F\n$end\n");
        const auto r = ffgeom_test::run_program(FFGEOM, dir.path());
        // ASSERT ends the whole test here, since a failed run leaves no results to read; the
        // EXPECT checks below let the remaining molecules run.
        ASSERT_EQ(r.status, 0) << m.name << '\n' << r.out;
        EXPECT_TRUE(fs::exists("uffconverged")) << m.name;
        const std::string e = qx_test::read_file("uffenergy");
        // The first line is a header; only the cycle number and energy that open the next line are
        // read.
        std::istringstream es(e.substr(e.find('\n') + 1));
        std::int64_t cycle = 0;
        double energy = 0.0;
        es >> cycle >> energy;
        EXPECT_NEAR(energy, m.energy, 1e-7) << m.name;
        const std::string out = qx_test::read_file("coord");
        std::istringstream cs(out.substr(out.find('\n') + 1));
        std::vector<double> x;
        // The atoms are read back in the order they were written, which the pairing by index
        // relies on.
        for (std::size_t a = 0; a < m.labels.size(); ++a) {
            double v[3];
            std::string label;
            cs >> v[0] >> v[1] >> v[2] >> label;
            x.insert(x.end(), v, v + 3);
        }
        // Both structures are in bohr; the factor turns the RMSD into angstrom, so the limit is
        // about 1.9e-3 bohr.
        EXPECT_LE(superposed_rmsd(x, m.xyz) * 0.52917721067, 1e-3) << m.name;
    }
}

} // namespace

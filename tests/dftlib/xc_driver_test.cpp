// The LDA and GGA drivers over a whole grid: on psi4's own grid points and weights, with psi4's HF
// density, the XC energies, electron counts and XC matrices of psi4 1.3.2's compute_V (water 6-31G* RKS,
// OH 6-31G* UKS; tests/data/dft/psi4_compute_v.py). Then the batching, the per-atom lines, the energy-only
// and incremental modes on the same data.
#include "dftlib/functional_catalogue.hpp"
#include "dftlib/xc_drivers.hpp"
#include "utilib/fortran_unit.hpp"
#include "xc_reference_data.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <unistd.h>

namespace {

using i64 = std::int64_t;

struct xc_reference {
    xctest::psi4_basis basis;
    std::vector<double> xyz, w;
    std::vector<i64> nptcls;
    i64 nbf = 0, nspin = 1;
    std::vector<std::vector<double>> d;                    // full density matrices (alpha, beta)
    struct result {
        double exc = 0.0, nel = 0.0;
        std::vector<std::vector<double>> v;                // full XC matrices
    };
    std::map<std::string, result> results;
};

xc_reference read_reference(const std::string& file, i64 nspin) {
    std::ifstream in(xctest::data_path(file));
    EXPECT_TRUE(in.good()) << file;
    xc_reference r;
    r.nspin = nspin;
    r.basis = xctest::read_basis(in);
    r.nbf = r.basis.view.ncart;
    i64 nb = 0;
    in >> nb;
    for (i64 b = 0; b < nb; ++b) {
        i64 n = 0;
        in >> n;
        r.nptcls.push_back(n);
        for (i64 p = 0; p < n; ++p) {
            double x, y, z, w;
            in >> x >> y >> z >> w;
            r.xyz.insert(r.xyz.end(), {x, y, z});
            r.w.push_back(w);
        }
    }
    auto matrix = [&]() {
        std::vector<double> m(std::size_t(r.nbf * r.nbf));
        for (auto& x : m) in >> x;
        return m;
    };
    for (i64 s = 0; s < nspin; ++s) r.d.push_back(matrix());
    i64 nf = 0;
    in >> nf;
    for (i64 k = 0; k < nf; ++k) {
        std::string name;
        xc_reference::result res;
        in >> name >> res.exc >> res.nel;
        for (i64 s = 0; s < nspin; ++s) res.v.push_back(matrix());
        r.results[name] = res;
    }
    EXPECT_TRUE(bool(in)) << file;
    return r;
}

// Packed lower triangle of a full symmetric matrix, off-diagonal elements doubled.
std::vector<double> packed_doubled(const std::vector<double>& m, i64 n) {
    std::vector<double> p;
    for (i64 i = 0; i < n; ++i)
        for (i64 j = 0; j <= i; ++j) p.push_back(m[std::size_t(i * n + j)] * (i == j ? 1.0 : 2.0));
    return p;
}

double absmax(const std::vector<double>& v) {
    double m = 0.0;
    for (double x : v) m = std::max(m, std::abs(x));
    return m;
}

struct run_setup {
    const xc_reference* ref = nullptr;
    qx::grid_shells shells;
    qx::dftpar par;
    std::vector<double> p1, p2, fmat;
    qx::xc_driver_args args;
};

// Driver arguments for functional keyword on the reference data, screening tightened.
void prepare(run_setup& s, const xc_reference& ref, const std::string& functional) {
    s.ref = &ref;
    s.shells = qx::make_grid_shells(ref.basis.view, ref.basis.xyzat);
    qx::fg1dstmax(s.shells.shldst, s.shells);
    std::string text = functional;
    std::ostringstream sink;
    qx::funnam(text, s.par, false, sink);
    const i64 n = ref.nbf;
    if (ref.nspin == 1) {
        std::vector<double> d = ref.d[0];
        for (auto& x : d) x *= 2.0;
        s.p1 = packed_doubled(d, n);
    } else {
        std::vector<double> t = ref.d[0], sp = ref.d[0];
        for (std::size_t k = 0; k < t.size(); ++k) {
            t[k] += ref.d[1][k];
            sp[k] -= ref.d[1][k];
        }
        s.p1 = packed_doubled(t, n);
        s.p2 = packed_doubled(sp, n);
    }
    s.fmat.assign(std::size_t(n * (n + 1) / 2 * ref.nspin), 0.0);
    qx::xc_driver_args& a = s.args;
    qx::set_functional(a, s.par);
    a.shells = &s.shells;
    a.dens1 = s.p1.data();
    a.dens2 = ref.nspin == 2 ? s.p2.data() : nullptr;
    a.fmat = s.fmat.data();
    a.grid = {ref.xyz.data(), ref.w.data(), i64(ref.nptcls.size()), ref.nptcls.data(), i64(ref.w.size())};
    a.nspin = ref.nspin;
    a.dmax1 = absmax(s.p1);
    a.dmax2 = ref.nspin == 2 ? absmax(s.p2) : 0.0;
    a.dgrenze = a.qgrenze = a.fgrenze = 1e-30;
    a.batch = 128;
}

void run(run_setup& s) {
    if (s.par.isgga) {
        qx::xcrhf(s.args);
    } else {
        qx::xcurhf(s.args);
    }
}

struct psi4_case {
    const char* file;
    i64 nspin;
    const char* ours;
    const char* psi4;
    double tol;
};

class OnPsi4Grid : public testing::TestWithParam<psi4_case> {};

TEST_P(OnPsi4Grid, EnergyElectronsAndMatricesEqualComputeV) {
    const psi4_case c = GetParam();
    static std::map<std::string, xc_reference> cache;
    if (!cache.count(c.file)) cache[c.file] = read_reference(c.file, c.nspin);
    const xc_reference& ref = cache[c.file];
    run_setup s;
    prepare(s, ref, c.ours);
    run(s);
    const auto& res = ref.results.at(c.psi4);
    EXPECT_NEAR(s.args.exc, res.exc, c.tol);
    // open shell: the first sum counts all electrons, the second the unpaired ones
    EXPECT_NEAR(s.args.elec_a, res.nel, 1e-9);
    if (c.nspin == 2) {
        EXPECT_NEAR(s.args.elec_b, 1.0, 1e-3);
    }
    const i64 n = ref.nbf, ntri = n * (n + 1) / 2;
    double worst = 0.0;
    for (i64 sp = 0; sp < c.nspin; ++sp) {
        for (i64 i = 0; i < n; ++i) {
            for (i64 j = 0; j <= i; ++j) {
                const double ours = s.fmat[std::size_t(sp * ntri + i * (i + 1) / 2 + j)];
                worst = std::max(worst, std::abs(ours - res.v[std::size_t(sp)][std::size_t(i * n + j)]));
            }
        }
    }
    EXPECT_LT(worst, c.tol);
}

INSTANTIATE_TEST_SUITE_P(
    WaterAndOH, OnPsi4Grid,
    testing::Values(psi4_case{"water_631gs_xc.txt", 1, "slater-dirac-exchange", "slater", 1e-9},
                    psi4_case{"water_631gs_xc.txt", 1, "pbe", "pbe", 1e-8},
                    psi4_case{"water_631gs_xc.txt", 1, "b-lyp", "blyp", 1e-8},
                    psi4_case{"oh_631gs_xc.txt", 2, "slater-dirac-exchange", "slater", 1e-9},
                    psi4_case{"oh_631gs_xc.txt", 2, "pbe", "pbe", 1e-8},
                    psi4_case{"oh_631gs_xc.txt", 2, "b-lyp", "blyp", 1e-8}));

const xc_reference& water() {
    static const xc_reference r = read_reference("water_631gs_xc.txt", 1);
    return r;
}

TEST(XcDrivers, BlocksAreCutIntoEvenBatches) {
    i64 n = 0, p = 0;
    qx::block_batches(130, 128, n, p);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(p, 65);
    qx::block_batches(129, 128, n, p);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(p, 65); // the last takes 64
    qx::block_batches(9, 4, n, p);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(p, 3);
    qx::block_batches(0, 4, n, p);
    EXPECT_EQ(n, 0);
}

TEST(XcDrivers, PerAtomLinesAndEnergyOnlyCall) {
    run_setup s;
    prepare(s, water(), "pbe");
    std::ostringstream out;
    s.args.out = &out;
    s.args.print = 2;
    run(s);
    const double exc = s.args.exc, nel = s.args.elec_a;
    std::istringstream lines(out.str());
    std::string line;
    double sum = 0.0;
    int count = 0;
    while (std::getline(lines, line)) {
        if (line.rfind(" number of electrons: ", 0) != 0) continue;
        ASSERT_EQ(line.size(), 22u + 17u + 9u + 4u);
        EXPECT_EQ(line.substr(39, 9), " of atom ");
        sum += std::stod(line.substr(22, 17));
        ++count;
    }
    EXPECT_EQ(count, i64(water().nptcls.size()));
    EXPECT_NEAR(sum, nel, 1e-9);
    // energy only: same energy, matrix untouched
    std::vector<double> keep = s.fmat;
    for (auto& x : s.fmat) x = 7.0;
    s.args.potential = 0;
    s.args.print = 1;
    run(s);
    EXPECT_NEAR(s.args.exc, exc, 1e-12);
    for (double x : s.fmat) EXPECT_EQ(x, 7.0);
}

TEST(XcDrivers, TaskModeAddsToTheSumsAndLeavesTheElectronCountUndoubled) {
    run_setup s;
    prepare(s, water(), "pbe");
    run(s);
    const double exc = s.args.exc, nel = s.args.elec_a;
    const std::vector<double> full = s.fmat;
    // the whole grid as two tasks, added into cleared sums and matrix
    std::fill(s.fmat.begin(), s.fmat.end(), 0.0);
    s.args.exc = s.args.elec_a = s.args.rhov = s.args.ex = s.args.ec = 0.0;
    s.args.task_mode = true;
    const i64 half = s.args.grid.ntotal / 2;
    s.args.task_offset = 0;
    s.args.task_npts = half;
    run(s);
    s.args.task_offset = half;
    s.args.task_npts = s.args.grid.ntotal - half;
    run(s);
    EXPECT_NEAR(s.args.exc, exc, 1e-11);
    EXPECT_NEAR(2.0 * s.args.elec_a, nel, 1e-11);
    for (std::size_t k = 0; k < full.size(); ++k) EXPECT_NEAR(s.fmat[k], full[k], 1e-12);
}

TEST(XcDrivers, IncrementalStepsEqualADirectCall) {
    const xc_reference& ref = water();
    run_setup direct;
    prepare(direct, ref, "b-lyp");
    // D2: a changed density matrix
    std::vector<double> d2 = direct.p1;
    for (std::size_t k = 0; k < d2.size(); ++k) d2[k] *= 1.0 + 0.01 * std::sin(double(k));
    direct.args.dens1 = d2.data();
    direct.args.dmax1 = absmax(d2);
    run(direct);

    const auto dir = std::filesystem::temp_directory_path() / ("qx_xc_incr_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    for (i64 u : {143, 144}) {
        qx::fio::open_spec sp;
        sp.file = (dir / std::to_string(u)).string();
        sp.status = qx::fio::file_status::replace;
        sp.form = qx::fio::file_form::unformatted;
        ASSERT_EQ(qx::fio::open(u, sp), 0);
    }
    run_setup inc;
    prepare(inc, ref, "b-lyp");
    const double weights[4] = {1.0, 1.0, 1.0, 1.0};
    inc.args.incremental = true;
    inc.args.unit_dens = 143;
    inc.args.unit_oper = 144;
    inc.args.weights = weights;
    inc.args.icount = 1;
    run(inc); // step 1 with D1
    std::vector<double> change = d2;
    for (std::size_t k = 0; k < change.size(); ++k) change[k] -= inc.p1[k];
    inc.args.dens1 = change.data();
    inc.args.dmax1 = std::max(absmax(change), 1e-3);
    inc.args.icount = 2;
    inc.args.accumulate = true; // the matrix holds step 1's XC matrix; the change is added
    run(inc);
    for (i64 u : {143, 144}) qx::fio::close(u, false);
    std::filesystem::remove_all(dir);
    EXPECT_NEAR(inc.args.exc, direct.args.exc, 1e-10);
    for (std::size_t k = 0; k < inc.fmat.size(); ++k) EXPECT_NEAR(inc.fmat[k], direct.fmat[k], 1e-10);
}

} // namespace

// The COSMO matrices and potentials on one, two and four threads: the A-matrix of a standard cavity with
// its factor and block files, the A-matrix of a cavity made of surface cells, the segment potentials of
// one density, two densities and two density sets, and the operator of a set of charges. Each thread
// computes whole rows, points or shell pairs as one thread does, so every count gives the same numbers.
#include "cosmolib/calcphi.hpp"
#include "cosmolib/iso_cavity.hpp"
#include "cosmolib/sf_update.hpp"
#include "pdummylib/thread_team.hpp"

#include "cosmo_fixtures.hpp"
#include "scratch_dir.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

using i64 = std::int64_t;
constexpr double bohr = 0.5291772083;

// f() with the run's thread count set to n, the count restored afterwards.
template <class F> auto on_threads(i64 n, F f) {
    const i64 before = qx::run_threads();
    qx::set_run_threads(n);
    struct restore {
        i64 n;
        ~restore() { qx::set_run_threads(n); }
    } r{before};
    return f();
}

std::string slurp(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void expect_close(const std::vector<double>& one, const std::vector<double>& many, const char* what) {
    ASSERT_EQ(one.size(), many.size()) << what;
    double scale = 0.0;
    for (double x : one)
        scale = std::max(scale, std::fabs(x));
    for (std::size_t k = 0; k < one.size(); ++k)
        ASSERT_LE(std::fabs(one[k] - many[k]), 1e-12 * scale) << what << " element " << k;
}

using CosmoThreads = ScratchDir;

// Four overlapping carbon spheres: sphere, seam and outer segments in every block of the matrix.
TEST_F(CosmoThreads, StandardCavityMatrixAndFilesAgreeOnAnyCount) {
    const double rsolv = 1.3 / bohr;
    const std::vector<double> xyz = {0.0, 0.0, 0.0, 2.9, 0.0, 0.0, 3.9, 2.7, 0.0, 6.8, 2.9, 0.4};
    const std::vector<double> srad(4, 2.0 / bohr + rsolv);
    struct built {
        std::vector<double> a1mat;
        std::string amat, a2mat, a3mat;
        i64 nps = 0, npspher = 0;
    };
    const auto build = [&] {
        cosmo_test::cavity c(xyz, srad, {}, {}, rsolv);
        return built{c.a.a1mat,          slurp("amat.tmp"), slurp("a2mat.tmp"),
                     slurp("a3mat.tmp"), c.a.nps,           c.a.npspher};
    };
    const built one = on_threads(1, build), two = on_threads(2, build), four = on_threads(4, build);
    ASSERT_GT(one.npspher, 0);
    ASSERT_GT(one.nps, one.npspher); // seam segments too
    ASSERT_FALSE(one.a2mat.empty());
    ASSERT_FALSE(one.a3mat.empty());
    expect_close(one.a1mat, four.a1mat, "factor");
    for (const built* b : {&two, &four}) {
        EXPECT_EQ(b->nps, one.nps);
        EXPECT_EQ(b->a1mat, two.a1mat);
        EXPECT_EQ(b->amat, two.amat);
        EXPECT_EQ(b->a2mat, two.a2mat);
        EXPECT_EQ(b->a3mat, two.a3mat);
    }
}

// Segments of one to three surface cells scattered in a box, most pairs closer than the distance below
// which the cells' own interaction counts.
TEST(CosmoThreadsIso, CellMatrixAgreesOnAnyCount) {
    std::mt19937 g(5);
    std::uniform_real_distribution<double> pos(-3.0, 3.0), area(0.05, 0.4);
    const i64 nps = 70;
    std::vector<double> cosurf, ar, cbas;
    std::vector<i64> nar, nset, nsetf;
    for (i64 k = 0; k < nps; ++k) {
        const double c[3] = {pos(g), pos(g), pos(g)};
        cosurf.insert(cosurf.end(), c, c + 3);
        nsetf.push_back(i64(nset.size()) + 1);
        nar.push_back(1 + k % 3);
        double sum = 0.0;
        for (i64 q = 0; q < nar.back(); ++q) {
            const double a = area(g);
            cbas.insert(cbas.end(), {c[0] + 0.1 * double(q), c[1] - 0.05 * double(q), c[2], a});
            nset.push_back(i64(cbas.size() / 4));
            sum += a;
        }
        ar.push_back(sum);
    }
    const auto build = [&] {
        std::vector<double> amat(std::size_t(nps * (nps + 1) / 2), 0.0);
        qx::cosmo::iso_setamat(nps, amat, cosurf, ar, cbas, nar, nset, nsetf, 2.5);
        return amat;
    };
    const auto one = on_threads(1, build), two = on_threads(2, build), four = on_threads(4, build);
    expect_close(one, four, "cell matrix");
    EXPECT_EQ(two, four);
}

struct potential_case {
    const char* name;
    i64 ndens, nsets;
};

class CosmoThreadsPotential : public testing::TestWithParam<potential_case> {};

// 203 points (not a multiple of any slice count) around the three atoms of the fixture's basis.
TEST_P(CosmoThreadsPotential, SegmentPotentialAgreesOnAnyCount) {
    const potential_case& c = GetParam();
    std::mt19937 g(17);
    const auto bv = cosmo_test::three_atoms();
    const i64 n = bv.ncart, ntri = n * (n + 1) / 2, np = 203;
    std::vector<cosmo_test::packed_density> d;
    for (i64 k = 0; k < c.ndens * c.nsets; ++k)
        d.push_back(cosmo_test::random_density(g, bv));
    std::vector<double> dens1, dens2, pts;
    for (i64 k = 0; k < c.ndens; ++k) {
        dens1.insert(dens1.end(), d[std::size_t(k)].packed.begin(), d[std::size_t(k)].packed.end());
        if (c.nsets == 2)
            dens2.insert(dens2.end(), d[std::size_t(c.ndens + k)].packed.begin(),
                         d[std::size_t(c.ndens + k)].packed.end());
    }
    std::uniform_real_distribution<double> u(-4.0, 4.0);
    for (i64 k = 0; k < 3 * np; ++k)
        pts.push_back(u(g));
    const std::vector<double> nuclei = {0.0, 0.0, 0.0, 6.0, 1.9, 0.4, -0.3, 7.0, -0.8, 1.6, 0.5, 1.0};
    const auto potential = [&] {
        std::vector<double> phi(std::size_t(np * c.ndens)), phi2(phi.size());
        qx::cosmo::calcphi_wrap_input w;
        w.el.density = dens1.data();
        w.el.phi = phi.data();
        w.el.points = pts.data();
        w.el.npts = np;
        w.el.ld = ntri;
        w.el.ndens = c.ndens;
        w.el.s = 60.0;
        w.el.rowoff = d[0].rowoff.data();
        w.el.basis = &bv;
        if (c.nsets == 2) {
            w.el.nsets = 2;
            w.el.density2 = dens2.data();
            w.el.phi2 = phi2.data();
        }
        w.nuclei = &nuclei;
        qx::cosmo::calcphi_wrap(w);
        phi.insert(phi.end(), phi2.begin(), phi2.end());
        return phi;
    };
    const auto one = on_threads(1, potential), two = on_threads(2, potential),
               four = on_threads(4, potential);
    expect_close(one, four, c.name);
    EXPECT_EQ(two, four) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Densities, CosmoThreadsPotential,
                         testing::Values(potential_case{"one", 1, 1}, potential_case{"two", 2, 1},
                                         potential_case{"two_sets", 1, 2}),
                         [](const testing::TestParamInfo<potential_case>& i) {
                             return std::string(i.param.name);
                         });

TEST(CosmoThreadsOperator, ChargeOperatorAgreesOnAnyCount) {
    std::mt19937 g(23);
    const auto bv = cosmo_test::three_atoms();
    const i64 n = bv.ncart, nps = 150;
    std::vector<double> pts, q;
    std::vector<i64> rowoff;
    for (i64 i = 0; i < n; ++i)
        rowoff.push_back(i * (i + 1) / 2);
    std::uniform_real_distribution<double> u(-4.0, 4.0), c(-0.05, 0.05);
    for (i64 k = 0; k < nps; ++k) {
        for (int d = 0; d < 3; ++d)
            pts.push_back(u(g));
        q.push_back(c(g));
    }
    const auto op = [&] {
        qx::cosmo::dohqmat_input in;
        in.basis = &bv;
        in.points = pts.data();
        in.charges = q.data();
        in.nps = nps;
        in.fepsi = 0.9;
        in.lambda = 62.3;
        in.rowoff = rowoff.data();
        std::vector<double> h(std::size_t(n * (n + 1) / 2), 0.0);
        qx::cosmo::dohqmat(in, h.data());
        return h;
    };
    const auto one = on_threads(1, op), two = on_threads(2, op), four = on_threads(4, op);
    expect_close(one, four, "operator");
    EXPECT_EQ(two, four);
}

} // namespace

// Scalar ECP integrals of I4 (LANL2DZ potentials on all four atoms, a basis of def2-TZVP size:
// 6s5p3d1f per atom, 64 Cartesian functions each) against libecpint over the same shell pairs.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <vector>

#include "ecplib/kwx_ecp_int.hpp"
#include "ecplib/kwx_ecptab.hpp"

#ifdef QX_HAVE_LIBECPINT
#include <libecpint/ecp.hpp>
#include <libecpint/ecpint.hpp>
#include <libecpint/gshell.hpp>
#include <libecpint/multiarr.hpp>
#endif

namespace {

// One Gaussian term of the potential, with power n, coefficient c and exponent z. l = 3 marks the
// local part, l = 0 to 2 the parts for s, p and d.
struct term {
    int l, n;
    double c, z;
};
// LANL2DZ iodine: local f part, then s-f, p-f, d-f.
const std::vector<term> iodine = {
    {3, 0, -0.0747621, 1.0715702}, {3, 1, -30.0811224, 44.1936028}, {3, 2, -75.3722721, 12.9367609},
    {3, 2, -22.0563758, 3.1956412}, {3, 2, -1.6979585, 0.8589806},  {0, 0, 2.9380036, 127.9202670},
    {0, 1, 41.2471267, 78.6211465}, {0, 2, 287.8680095, 36.5146237}, {0, 2, 114.3758506, 9.9065681},
    {0, 2, 37.6547714, 1.9420086},  {1, 0, 2.2222630, 13.0035304},  {1, 1, 39.4090831, 76.0331404},
    {1, 2, 177.4075002, 24.1961684}, {1, 2, 77.9889462, 6.4053433},  {1, 2, 25.7547641, 1.5851786},
    {2, 0, 7.0524360, 40.4278108},  {2, 1, 33.3041635, 28.9084375}, {2, 2, 186.9453875, 15.6268936},
    {2, 2, 71.9688361, 4.1442856},  {2, 2, 9.3630657, 0.9377235}};

// Exponents e and coefficients c are parallel and must have equal length. The coefficients reach
// both libraries as written, with no normalisation here.
struct shell {
    int l;
    std::vector<double> e, c;
};
// Fifteen shells per atom, so the four atoms give 60 shells and 1830 unique shell pairs.
const std::vector<shell> atom_shells = {
    {0, {5899.5, 888.1, 198.5}, {0.0011, 0.0083, 0.041}}, {0, {21.4, 13.1}, {0.5, 0.6}}, {0, {5.1}, {1.0}},
    {0, {2.2}, {1.0}},  {0, {0.48}, {1.0}},  {0, {0.18}, {1.0}},
    {1, {180.3, 45.1, 14.2}, {0.01, 0.07, 0.3}}, {1, {6.1, 2.7}, {0.5, 0.6}}, {1, {1.1}, {1.0}},
    {1, {0.42}, {1.0}}, {1, {0.15}, {1.0}},
    {2, {52.4, 14.8, 5.2}, {0.05, 0.3, 0.6}}, {2, {1.9}, {1.0}}, {2, {0.62}, {1.0}},
    {3, {0.45}, {1.0}}};

// Four atoms at the corners of a nearly regular tetrahedron with edges of about 5. Both benchmarks
// build their input from this type, so they see the same geometry and shells.
struct molecule {
    std::vector<std::array<double, 3>> at = {{0, 0, 0}, {5.0, 0, 0}, {2.5, 4.33, 0}, {2.5, 1.44, 4.08}};
    std::vector<double> coord;
    qx::basis_view bas;
    qx::type_ecp::ecpparam par;
    molecule() {
        for (const auto& a : at) coord.insert(coord.end(), a.begin(), a.end());
        std::vector<qx::shell> shells;
        std::vector<std::int64_t> atoms;
        for (std::size_t a = 0; a < at.size(); ++a)
            for (const shell& sh : atom_shells) {
                qx::shell g;
                g.l = sh.l;
                g.O = at[a];
                g.alpha = sh.e;
                g.contr = sh.c;
                shells.push_back(std::move(g));
                // Atoms are numbered from 1 here, while a counts from 0.
                atoms.push_back(static_cast<std::int64_t>(a + 1));
            }
        bas = qx::make_basis_view(std::move(shells), atoms, static_cast<std::int64_t>(at.size()));
        qx::type_ecp::allocate_ecpparam(par, 4, 5, 400);
        // k is the next free slot, counted from 0, and runs on over all centres. Each centre
        // stores its own copy of the 20 iodine terms, so 80 slots are filled in the end.
        std::int64_t k = 0;
        for (std::int64_t c = 1; c <= 4; ++c) {
            par.necp = c;
            qx::ecp_centre_atom(par, c) = c;
            qx::ecp_centre_lmax(par, c) = 3;
            for (int row = 1; row <= 4; ++row) {
                // Row 1 holds the local part, rows 2 to 4 hold l = 0, 1 and 2. Each row gathers
                // its terms by l, so the order of the l blocks in iodine does not matter.
                const int l = row == 1 ? 3 : row - 2;
                // First and last are counted from 1 and both included: centre 1 has 1 to 5 in row
                // 1 and 6 to 10 in row 2, and centre 2 starts at 21. A row without terms would get
                // a last one below its first.
                qx::ecp_first(par, row, c) = k + 1;
                for (const term& t : iodine)
                    if (t.l == l) {
                        par.npow[k] = t.n;
                        par.coef[k] = t.c;
                        par.alpha[k] = t.z;
                        ++k;
                    }
                qx::ecp_last(par, row, c) = k;
            }
        }
        par.nblkmax = 4;
    }
};

void BM_scalar_ecp(benchmark::State& st) {
    const molecule m;
    const qx::ecp_pairlist pairs = qx::ecp_c1_pairs(m.bas.nshell());
    const std::int64_t img[4] = {1, 2, 3, 4};
    std::vector<double> h(m.bas.ncart * (m.bas.ncart + 1) / 2);
    for (auto _ : st) {
        // Clearing the packed triangle is part of the measured pass, and every pass starts from
        // the same state.
        std::fill(h.begin(), h.end(), 0.0);
        qx::kwx_ecp_int(qx::ecp_c1_sink(h), pairs, m.coord.data(), m.bas, 4, img, 4, 1, 34.538776394910684, m.par);
        benchmark::DoNotOptimize(h.data());
    }
}
BENCHMARK(BM_scalar_ecp)->Unit(benchmark::kMillisecond);

#ifdef QX_HAVE_LIBECPINT
void BM_libecpint(benchmark::State& st) {
    const molecule m;
    std::vector<libecpint::ECP> ecps;
    for (const auto& a : m.at) {
        libecpint::ECP u(a.data());
        // addPrimitive takes the exponent before the coefficient, the reverse of the order in
        // term.
        for (const term& t : iodine) u.addPrimitive(t.n, t.l, t.z, t.c, true);
        u.sort();
        ecps.push_back(u);
    }
    std::vector<libecpint::GaussianShell> gs;
    for (const qx::shell& s : m.bas.shells) {
        libecpint::GaussianShell g(s.O, s.l);
        for (std::size_t p = 0; p < s.nprim(); ++p)
            g.addPrim(s.alpha[p], s.contr[p]);
        gs.push_back(g);
    }
    // The engine is set up for basis shells and potentials up to l = 3, without derivatives. An
    // added g shell would need the first limit raised.
    const libecpint::ECPIntegral eng(3, 3, 0);
    libecpint::TwoIndex<double> v;
    for (auto _ : st) {
        double sum = 0.0;
        for (std::size_t i = 0; i < gs.size(); ++i)
            for (std::size_t j = 0; j <= i; ++j)
                for (const auto& u : ecps) {
                    eng.compute_shell_pair(u, gs[i], gs[j], v);
                    // One element of each block is enough to keep the results in use. The sum is
                    // no checksum to hold against h, which the other benchmark fills.
                    sum += v.data[0];
                }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_libecpint)->Unit(benchmark::kMillisecond);
#endif

} // namespace

int main(int argc, char** argv) {
    // Called once ahead of all benchmarks, so it stays out of the timings. This call is the reason
    // for a hand-written main in place of BENCHMARK_MAIN.
    qx::kwx_ecptab();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}

// Overlap, kinetic and nuclear-attraction matrices of a 50-atom molecule (n-hexadecane C16H34, def2-SVP with
// Cartesian functions): our pass over the screened pair list against the same matrices from libint2.
#include <benchmark/benchmark.h>

#include <cmath>
#include <fstream>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include <libint2.hpp>

#include "intlib/stv.hpp"

namespace {

// The factor that gives a primitive x^l exp(-a r^2) unit self-overlap: (2a/pi)^(3/4) (4a)^(l/2) /
// sqrt((2l-1)!!). It holds for a power along one axis, so xx comes out normalised but xy does not.
double prim_norm(double a, int l) {
    double df = 1.0;
    // The double factorial (2l-1)!!: the loop is not entered for s and p, which leaves 1, and
    // gives 3 for d.
    for (int k = 2 * l - 1; k > 1; k -= 2)
        df *= k;
    return std::pow(2 * a / std::numbers::pi, 0.75) * std::pow(4 * a, 0.5 * l) / std::sqrt(df);
}

struct raw_shell {
    int l;
    std::vector<double> a, c;
};

// Skips forward to the element's header, then reads shells up to the closing "****". An element
// that is not found, or a file that does not open, gives an empty list.
std::vector<raw_shell> read_gbs(const std::string& path, const std::string& element) {
    std::ifstream in(path);
    std::string line;
    std::vector<raw_shell> out;
    bool inside = false;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string w;
        if (!(ls >> w) || w[0] == '!') continue;
        if (!inside) {
            // The whole first word must match, and the header line itself holds no shell, so
            // reading starts on the next line.
            inside = w == element;
            continue;
        }
        if (w == "****") break;
        int n = 0;
        ls >> n;
        // The letter's position in "SPDF" is the angular momentum: S 0, P 1, D 2, F 3.
        raw_shell s{static_cast<int>(std::string("SPDF").find(w[0])), {}, {}};
        for (int k = 0; k < n; ++k) {
            std::getline(in, line);
            std::istringstream ps(line);
            double a, c;
            ps >> a >> c;
            s.a.push_back(a);
            s.c.push_back(c);
        }
        out.push_back(s);
    }
    return out;
}

// One molecule in the forms both libraries take. lshells has the same shells in the same order as
// the list given to make_basis_view, so the two benchmarks do the same work.
struct molecule {
    qx::structure mol;
    qx::basis_view basis;
    std::vector<libint2::Shell> lshells;
    std::vector<std::pair<double, std::array<double, 3>>> charges;
};

const molecule& hexadecane() {
    // Built on the first call and kept, so both benchmarks share it and its cost stays outside
    // their timed loops.
    static const molecule m = [] {
        molecule m;
        // zig-zag carbon chain along x, two hydrogens per carbon, one more at each end (bohr)
        std::vector<std::pair<int, std::array<double, 3>>> atoms;
        // The factors 0.8166 and 0.577 split a C-C bond into its x and y parts; their squares add
        // up to about 1, so neighbouring carbons are 2.91 bohr apart.
        const double cc = 2.91, hx = 2.06;
        for (int i = 0; i < 16; ++i) {
            const double x = i * cc * 0.8166, y = (i % 2 ? 0.5 : -0.5) * cc * 0.577;
            atoms.push_back({6, {x, y, 0.0}});
            // Same sign as the carbon's y, so the hydrogens point away from the chain axis.
            const double sy = i % 2 ? 1.0 : -1.0;
            atoms.push_back({1, {x, y + sy * hx * 0.58, hx * 0.82}});
            atoms.push_back({1, {x, y + sy * hx * 0.58, -hx * 0.82}});
        }
        atoms.push_back({1, {-hx, -0.5 * cc * 0.577, 0.0}});
        atoms.push_back({1, {15 * cc * 0.8166 + hx, 0.5 * cc * 0.577, 0.0}});
        const std::string gbs = std::string(QX_BENCH_DATA) + "/oneint/def2-svp-HCO.gbs";
        const auto cbas = read_gbs(gbs, "C"), hbas = read_gbs(gbs, "H");
        m.mol.natoms = static_cast<std::int64_t>(atoms.size());
        for (const auto& [z, r] : atoms) {
            m.mol.xyz.insert(m.mol.xyz.end(), r.begin(), r.end());
            m.mol.charge.push_back(z);
            m.mol.mass.push_back(z == 6 ? 12.011 : 1.008);
            m.mol.symbol.push_back(z == 6 ? "c" : "h");
            m.charges.push_back({static_cast<double>(z), r});
        }
        std::vector<qx::shell> shells;
        std::vector<std::int64_t> shell_atoms;
        // With l outermost, all s shells come first, then p, then d, each group in atom order.
        for (int l = 0; l <= 2; ++l)
            for (std::size_t at = 0; at < atoms.size(); ++at)
                for (const auto& s : atoms[at].first == 6 ? cbas : hbas) {
                    if (s.l != l) continue;
                    qx::shell g;
                    g.l = l;
                    g.O = atoms[at].second;
                    g.alpha = s.a;
                    // The file's coefficients refer to normalised primitives; the norm is
                    // multiplied in here because qx::shell is given plain Gaussians.
                    for (std::size_t k = 0; k < s.a.size(); ++k)
                        g.contr.push_back(s.c[k] * prim_norm(s.a[k], l));
                    // Room for the largest block, 6 x 6 Cartesian d functions.
                    double ov[36];
                    qx::overlap_block(g, g, ov);
                    // Scales the contraction so that its first component has self-overlap 1: with
                    // ov[0] = 4 each coefficient is halved and the block falls to a quarter.
                    for (auto& c : g.contr)
                        c /= std::sqrt(ov[0]);
                    // libint2 gets the coefficients as read, since its Shell constructor
                    // multiplies in the normalisation itself; passing g.contr would apply it
                    // twice.
                    libint2::svector<double> al(s.a.begin(), s.a.end()), co(s.c.begin(), s.c.end());
                    m.lshells.push_back(libint2::Shell{al, {{l, false, co}}, g.O});
                    // g is moved from here, so g.O has to be read for the libint2 shell before
                    // this line.
                    shells.push_back(std::move(g));
                    shell_atoms.push_back(static_cast<std::int64_t>(at) + 1);
                }
        m.basis = qx::make_basis_view(std::move(shells), shell_atoms, m.mol.natoms);
        return m;
    }();
    return m;
}

// range(0) = 1: the screened pair list (mu |A - B|^2 <= 50); 0: every pair, as the libint2 loop below.
void BM_OurSTV(benchmark::State& state) {
    const auto& m = hexadecane();
    const qx::c1_sao_layer sym(m.basis.ncart);
    const double thrmu = state.range(0) ? 50.0 : 1e30;
    std::ostringstream out;
    for (auto _ : state) {
        // The pair list is rebuilt in each iteration, so the time includes the screening as well
        // as the integrals.
        const auto pairs = qx::c1_shellpairs(m.basis, m.mol, thrmu);
        std::vector<double> s(static_cast<std::size_t>(sym.packed_size()), 0.0), h(s.size(), 0.0);
        qx::symstandv(true, &s, true, &h, 50.0, pairs, m.basis, m.mol, sym, false, false, false, out);
        benchmark::DoNotOptimize(s.data());
        benchmark::DoNotOptimize(h.data());
    }
    state.counters["nao"] = static_cast<double>(m.basis.ncart);
}
BENCHMARK(BM_OurSTV)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_Libint2STV(benchmark::State& state) {
    const auto& m = hexadecane();
    libint2::initialize();
    {
        // 5 is the longest contraction and 2 the highest angular momentum the engines must handle;
        // a larger basis needs larger values.
        libint2::Engine so(libint2::Operator::overlap, 5, 2), te(libint2::Operator::kinetic, 5, 2),
            ve(libint2::Operator::nuclear, 5, 2);
        ve.set_params(m.charges);
        const std::size_t n = static_cast<std::size_t>(m.basis.ncart);
        // first[i] is the index of shell i's first function, the running sum of the sizes before
        // it.
        std::vector<std::size_t> first;
        std::size_t f = 0;
        for (const auto& s : m.lshells) {
            first.push_back(f);
            f += s.size();
        }
        for (auto _ : state) {
            std::vector<double> s(n * (n + 1) / 2, 0.0), h(s.size(), 0.0);
            for (std::size_t i = 0; i < m.lshells.size(); ++i)
                for (std::size_t j = 0; j <= i; ++j) {
                    so.compute(m.lshells[i], m.lshells[j]);
                    te.compute(m.lshells[i], m.lshells[j]);
                    ve.compute(m.lshells[i], m.lshells[j]);
                    const double *bs = so.results()[0], *bt = te.results()[0], *bv = ve.results()[0];
                    if (bs == nullptr) continue; // screened out
                    const std::size_t ni = m.lshells[i].size(), nj = m.lshells[j].size();
                    for (std::size_t a = 0; a < ni; ++a)
                        for (std::size_t b = 0; b < nj; ++b) {
                            const std::size_t p = first[i] + a, q = first[j] + b;
                            // Only a diagonal block (i == j) reaches above the diagonal; for j < i
                            // every q is below p.
                            if (q > p) continue;
                            // Packed lower triangle by rows: p = 2, q = 1 goes to 3 + 1 = 4.
                            const std::size_t k = p * (p + 1) / 2 + q;
                            s[k] = bs[a * nj + b];
                            h[k] = bt[a * nj + b] + bv[a * nj + b];
                        }
                }
            benchmark::DoNotOptimize(s.data());
            benchmark::DoNotOptimize(h.data());
        }
    }
    libint2::finalize();
}
BENCHMARK(BM_Libint2STV)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

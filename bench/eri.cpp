// All unique shell quartets of benzene in cc-pVTZ (Cartesian shells), single-threaded and
// without screening, by our engines and by libint2 in the same order, with checksums.
#include <libint2.hpp>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <numbers>
#include <optional>
#include <string>

#include "../tests/eri/eri_test_support.hpp"
#include "intlib/eri_dispatch.hpp"
#include "utilib/constants.hpp"

using namespace eri_test;

namespace {

// QX_ERI_BENCH_NSHELL keeps only the first shells, for quick comparisons while tuning. Unset: all
// shells; a value that is not a whole number of at least 1 is refused (nothing would be left to time).
std::optional<std::size_t> kept_shells(std::string& error) {
    const char* e = std::getenv("QX_ERI_BENCH_NSHELL");
    if (e == nullptr) return std::nullopt;
    const std::string v = e;
    std::size_t used = 0;
    unsigned long long n = 0;
    try {
        n = std::stoull(v, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (v.empty() || used != v.size() || v.find_first_not_of("0123456789") != std::string::npos || n == 0)
        error = "QX_ERI_BENCH_NSHELL must be a number of shells of at least 1, not \"" + v + "\"";
    return static_cast<std::size_t>(n);
}

struct benzene {
    std::vector<shell> shells; // coefficients normalised the way libint2 normalises them
    std::vector<shell> raw;    // coefficients as in the basis file
    std::vector<std::array<double, 3>> atoms;
    bool ok = false;
    benzene() {
        const std::string file = basis_dir() + "/cc-pvtz.gbs";
        if (!std::filesystem::exists(file)) return;
        const double ang = 1.0 / qx::bohr_angstrom_2014, rcc = 1.39 * ang, rch = 2.48 * ang;
        for (int k = 0; k < 6; ++k) {
            double t = k * std::numbers::pi / 3;
            atoms.push_back({rcc * std::cos(t), rcc * std::sin(t), 0.0});
        }
        for (int k = 0; k < 6; ++k) {
            double t = k * std::numbers::pi / 3;
            atoms.push_back({rch * std::cos(t), rch * std::sin(t), 0.0});
        }
        auto c = read_gbs_element(file, "C"), h = read_gbs_element(file, "H");
        for (std::size_t i = 0; i < atoms.size(); ++i)
            for (auto s : (i < 6 ? c : h)) {
                s.xyz = atoms[i];
                s.atom = static_cast<int>(i + 1);
                raw.push_back(s);
                // primitive normalisation x^l exp(-a r^2) and unit contraction, as libint2 does it
                const double pi = std::numbers::pi;
                double df = 1;
                for (int k = 2 * s.l - 1; k > 0; k -= 2)
                    df *= k;
                for (std::size_t p = 0; p < s.exps.size(); ++p) {
                    double a2 = 2 * s.exps[p];
                    s.coefs[p] *=
                        std::sqrt(std::pow(2, s.l) * std::pow(a2, s.l + 1.5) / (std::pow(pi, 1.5) * df));
                }
                double norm = 0;
                for (std::size_t p = 0; p < s.exps.size(); ++p)
                    for (std::size_t q = 0; q < s.exps.size(); ++q) {
                        double g = s.exps[p] + s.exps[q];
                        norm += df * std::pow(pi, 1.5) * s.coefs[p] * s.coefs[q] /
                                (std::pow(2, s.l) * std::pow(g, s.l + 1.5));
                    }
                for (auto& x : s.coefs)
                    x /= std::sqrt(norm);
                shells.push_back(s);
            }
        std::string error;
        if (const auto n = kept_shells(error); n && error.empty()) {
            const std::size_t keep = std::min(shells.size(), *n);
            shells.resize(keep);
            raw.resize(keep);
        }
        ok = true;
    }
    std::int64_t quartets() const {
        std::int64_t n = static_cast<std::int64_t>(shells.size()), np = n * (n + 1) / 2;
        return np * (np + 1) / 2;
    }
};

const benzene& mol() {
    static const benzene b;
    return b;
}

struct checksum {
    double sum = 0, sumsq = 0;
};

// Our engines over every (ij|kl), i >= j, k >= l, (ij) >= (kl), each pair oriented so that
// the higher angular momentum comes first; the bra pair data are made once per ij.
checksum run_ours(bool ldkern) {
    const auto& b = mol();
    const std::vector<shell>& sh = b.shells;
    // one atom record per atom: shells on one atom share it, so the same-centre paths run
    std::vector<std::int64_t> atoms;
    for (const auto& s : sh)
        atoms.push_back(s.atom);
    const test_basis tb(sh, atoms);
    const std::int64_t n = static_cast<std::int64_t>(sh.size());
    int lmax = 0;
    for (auto& s : sh)
        lmax = std::max(lmax, s.l);
    std::int64_t myy;
    qx::eri::asrastat(myy, lmax + 1, lmax + 1, lmax + 1, lmax + 1);
    qx::eri::shells_work w(myy);
    // the caller's part: every shell pair oriented (higher l first) with its primitive-pair data
    // made once, and every quartet turned so that the bra carries the larger angular momentum
    struct pair_data {
        std::int64_t a, b;
        qx::eri::shell_unpacked ua, ub;
        qx::eri::bra_pairs bra;
    };
    std::vector<pair_data> pairs(static_cast<std::size_t>(n * (n + 1) / 2));
    for (std::int64_t i = 1; i <= n; ++i)
        for (std::int64_t j = 1; j <= i; ++j) {
            auto& p = pairs[static_cast<std::size_t>(i * (i - 1) / 2 + j - 1)];
            p.a = i;
            p.b = j;
            if (sh[i - 1].l < sh[j - 1].l) std::swap(p.a, p.b);
            bool same;
            qx::eri::ishlls(p.a, p.ua, tb.view);
            qx::eri::ijshel(p.b, 1e30, p.ua, p.ub, same, p.bra, tb.view);
        }
    std::vector<double> gint(static_cast<std::size_t>(std::pow(qx::ncart(lmax), 4)) + 36);
    qx::eri::shells_args q;
    q.ldkern = ldkern;
    q.basis = &tb.view;
    q.work = &w;
    q.gint = gint.data();
    checksum cs;
    for (std::int64_t ij = 0; ij < static_cast<std::int64_t>(pairs.size()); ++ij)
        for (std::int64_t kl = 0; kl <= ij; ++kl) {
            const pair_data* br = &pairs[static_cast<std::size_t>(ij)];
            const pair_data* kt = &pairs[static_cast<std::size_t>(kl)];
            if (br->ua.l1 + br->ub.l1 < kt->ua.l1 + kt->ub.l1) std::swap(br, kt);
            const std::int64_t ng = br->ua.nc * br->ub.nc * kt->ua.nc * kt->ub.nc;
            q.ngint = ng;
            q.a = &br->ua;
            q.b = &br->ub;
            q.bra = &br->bra;
            q.c = &kt->ua;
            q.d = kt->b;
            qx::eri::shells(q);
            for (std::int64_t k = 0; k < ng; ++k) {
                cs.sum += gint[k];
                cs.sumsq += gint[k] * gint[k];
            }
        }
    return cs;
}

checksum run_libint2() {
    const auto& b = mol();
    std::vector<libint2::Shell> ls;
    std::size_t nprim = 0;
    int lmax = 0;
    for (auto s : b.raw) {
        ls.push_back(libint2::Shell{libint2::svector<double>(s.exps.begin(), s.exps.end()),
                                    {{s.l, false, libint2::svector<double>(s.coefs.begin(), s.coefs.end())}},
                                    {{s.xyz[0], s.xyz[1], s.xyz[2]}}});
        nprim = std::max(nprim, s.exps.size());
        lmax = std::max(lmax, s.l);
    }
    libint2::Engine engine(libint2::Operator::coulomb, static_cast<int>(nprim), lmax, 0);
    engine.set_precision(0.0);
    const auto& res = engine.results();
    const std::size_t n = ls.size();
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j <= i; ++j)
            pairs.push_back(b.shells[i].l < b.shells[j].l ? std::make_pair(j, i) : std::make_pair(i, j));
    auto lsum = [&](const std::pair<std::size_t, std::size_t>& p) {
        return b.shells[p.first].l + b.shells[p.second].l;
    };
    checksum cs;
    for (std::size_t ij = 0; ij < pairs.size(); ++ij)
        for (std::size_t kl = 0; kl <= ij; ++kl) {
            auto br = pairs[ij], kt = pairs[kl];
            if (lsum(br) < lsum(kt)) std::swap(br, kt);
            engine.compute(ls[br.first], ls[br.second], ls[kt.first], ls[kt.second]);
            const std::size_t ng =
                ls[br.first].size() * ls[br.second].size() * ls[kt.first].size() * ls[kt.second].size();
            const double* v = res[0];
            if (v == nullptr) continue;
            for (std::size_t q = 0; q < ng; ++q) {
                cs.sum += v[q];
                cs.sumsq += v[q] * v[q];
            }
        }
    return cs;
}

checksum ours_cs, libint_cs;

void BM_EriBenzeneCcPvtzOurs(benchmark::State& st) {
    if (!mol().ok) {
        st.SkipWithError("cc-pvtz.gbs not found");
        return;
    }
    for (auto _ : st)
        ours_cs = run_ours(qx::eri::ldkern_default);
    st.counters["quartets/s"] = benchmark::Counter(static_cast<double>(mol().quartets()) * st.iterations(),
                                                   benchmark::Counter::kIsRate);
    st.counters["quartets"] = static_cast<double>(mol().quartets());
    st.counters["sum"] = ours_cs.sum;
    st.counters["sumsq"] = ours_cs.sumsq;
}
BENCHMARK(BM_EriBenzeneCcPvtzOurs)->Unit(benchmark::kSecond)->Iterations(1);

// The same with the d-shell kernels admitted (they keep every recursion term, so the
// Cartesian values stay exact); the checksum must not move.
void BM_EriBenzeneCcPvtzOursDKernels(benchmark::State& st) {
    if (!mol().ok) {
        st.SkipWithError("cc-pvtz.gbs not found");
        return;
    }
    checksum cs;
    for (auto _ : st)
        cs = run_ours(true);
    st.counters["quartets/s"] = benchmark::Counter(static_cast<double>(mol().quartets()) * st.iterations(),
                                                   benchmark::Counter::kIsRate);
    st.counters["sum_rel_diff"] = std::fabs(cs.sum - ours_cs.sum) / std::fabs(ours_cs.sum);
    st.counters["sumsq_rel_diff"] = std::fabs(cs.sumsq - ours_cs.sumsq) / std::fabs(ours_cs.sumsq);
}
BENCHMARK(BM_EriBenzeneCcPvtzOursDKernels)->Unit(benchmark::kSecond)->Iterations(1);

void BM_EriBenzeneCcPvtzLibint2(benchmark::State& st) {
    if (!mol().ok) {
        st.SkipWithError("cc-pvtz.gbs not found");
        return;
    }
    libint2::initialize();
    for (auto _ : st)
        libint_cs = run_libint2();
    libint2::finalize();
    st.counters["quartets/s"] = benchmark::Counter(static_cast<double>(mol().quartets()) * st.iterations(),
                                                   benchmark::Counter::kIsRate);
    st.counters["sum"] = libint_cs.sum;
    st.counters["sumsq"] = libint_cs.sumsq;
    const double rel = std::fabs(libint_cs.sumsq - ours_cs.sumsq) / std::fabs(libint_cs.sumsq);
    const double rels = std::fabs(libint_cs.sum - ours_cs.sum) / std::fabs(libint_cs.sum);
    st.counters["sumsq_rel_diff"] = rel;
    st.counters["sum_rel_diff"] = rels;
    if (ours_cs.sumsq != 0 && (rel > 1e-10 || rels > 1e-10))
        st.SkipWithError("checksums differ by more than 1e-10");
}
BENCHMARK(BM_EriBenzeneCcPvtzLibint2)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    std::string error;
    kept_shells(error);
    if (!error.empty()) {
        std::cerr << "bench_eri: " << error << "\n";
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

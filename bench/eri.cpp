// All unique shell quartets of water (cc-pVTZ, cc-pVQZ), benzene (cc-pVDZ, cc-pVTZ) and triglycine
// (cc-pVDZ) over Cartesian shells, single-threaded and without screening, by our engines and by libint2
// in the same order, with checksums. One case: --benchmark_filter=Gly3. The virtual machines this runs on
// change speed from minute to minute: compare with --benchmark_enable_random_interleaving=true and
// several repetitions, the fastest of each.
#include <libint2.hpp>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <numbers>
#include <optional>
#include <string>

#include "../tests/eri/eri_test_support.hpp"
#include "gly3_fixture.hpp"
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

// One molecule of the comparison: atoms (element, position in angstrom) in one basis of the psi4 data.
struct atom_in {
    const char* el;
    double x, y, z;
};

std::vector<atom_in> benzene_atoms() {
    std::vector<atom_in> a;
    for (int k = 0; k < 12; ++k) {
        const double t = (k % 6) * std::numbers::pi / 3, r = k < 6 ? 1.39 : 2.48;
        a.push_back({k < 6 ? "C" : "H", r * std::cos(t), r * std::sin(t), 0.0});
    }
    return a;
}

std::vector<atom_in> water_atoms() {
    const double r = 0.9572, t = 104.52 / 2 * std::numbers::pi / 180;
    return {{"O", 0.0, 0.0, 0.0},
            {"H", r * std::sin(t), 0.0, r * std::cos(t)},
            {"H", -r * std::sin(t), 0.0, r * std::cos(t)}};
}

struct molecule {
    std::vector<shell> shells; // coefficients normalised the way libint2 normalises them
    std::vector<shell> raw;    // coefficients as in the basis file
    bool ok = false;
    molecule(const std::vector<atom_in>& atoms, const std::string& basis) {
        const std::string file = basis_dir() + "/" + basis + ".gbs";
        if (!std::filesystem::exists(file)) return;
        const double ang = 1.0 / qx::bohr_angstrom_2014;
        std::map<std::string, std::vector<shell>> by_element;
        for (std::size_t i = 0; i < atoms.size(); ++i) {
            auto it = by_element.find(atoms[i].el);
            if (it == by_element.end())
                it = by_element.emplace(atoms[i].el, read_gbs_element(file, atoms[i].el)).first;
            for (auto s : it->second) {
                s.xyz = {atoms[i].x * ang, atoms[i].y * ang, atoms[i].z * ang};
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

struct checksum {
    double sum = 0, sumsq = 0;
    // A block's sums in eight independent lanes: one chain of additions costs more than a small quartet's
    // integrals, and both engines pay it, which would pull every ratio towards 1.
    void add(const double* v, std::size_t n) {
        double s[8] = {}, q[8] = {};
        std::size_t i = 0;
        for (; i + 8 <= n; i += 8)
            for (int k = 0; k < 8; ++k) {
                s[k] += v[i + k];
                q[k] += v[i + k] * v[i + k];
            }
        for (; i < n; ++i) {
            s[0] += v[i];
            q[0] += v[i] * v[i];
        }
        for (int k = 0; k < 8; ++k) {
            sum += s[k];
            sumsq += q[k];
        }
    }
};

// Our engines over every (ij|kl), i >= j, k >= l, (ij) >= (kl), each pair oriented so that
// the higher angular momentum comes first; the bra pair data are made once per ij, and the engine keeps
// the primitive-pair values of the ket pairs it meets.
checksum run_ours(const molecule& b, bool ldkern) {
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
            q.keep_ket_pairs = true;
            qx::eri::shells(q);
            cs.add(gint.data(), static_cast<std::size_t>(ng));
        }
    return cs;
}

checksum run_libint2(const molecule& b) {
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
            cs.add(v, ng);
        }
    return cs;
}

// The cases of the comparison, each made when its first benchmark runs; the general-engine and libint2
// runs compare their checksums with those of the default run of the same case.
struct bench_case {
    const char* name;
    std::vector<atom_in> (*atoms)();
    const char* basis;
    std::optional<molecule> mol;
    checksum ours;
    const molecule& get() {
        if (!mol) mol.emplace(atoms(), basis);
        return *mol;
    }
};

std::vector<atom_in> gly3() {
    std::vector<atom_in> v;
    for (const auto& a : bench_gly3::atoms)
        v.push_back({a.el, a.x, a.y, a.z});
    return v;
}

bench_case cases[] = {{"WaterCcPvtz", water_atoms, "cc-pvtz", {}, {}},
                      {"WaterCcPvqz", water_atoms, "cc-pvqz", {}, {}},
                      {"BenzeneCcPvdz", benzene_atoms, "cc-pvdz", {}, {}},
                      {"BenzeneCcPvtz", benzene_atoms, "cc-pvtz", {}, {}},
                      {"Gly3CcPvdz", gly3, "cc-pvdz", {}, {}}};

void set_counters(benchmark::State& st, const molecule& m, const checksum& cs) {
    st.counters["quartets/s"] =
        benchmark::Counter(static_cast<double>(m.quartets()) * st.iterations(), benchmark::Counter::kIsRate);
    st.counters["quartets"] = static_cast<double>(m.quartets());
    st.counters["sum"] = cs.sum;
    st.counters["sumsq"] = cs.sumsq;
}

// A checksum against the default run of its case (when that ran): the relative differences as counters,
// and the run marked as an error beyond 1e-10.
void compare(benchmark::State& st, const checksum& ref, const checksum& cs) {
    if (ref.sumsq == 0) return;
    const double rel = std::fabs(cs.sumsq - ref.sumsq) / std::fabs(cs.sumsq);
    const double rels = std::fabs(cs.sum - ref.sum) / std::fabs(cs.sum);
    st.counters["sumsq_rel_diff"] = rel;
    st.counters["sum_rel_diff"] = rels;
    if (rel > 1e-10 || rels > 1e-10) st.SkipWithError("checksums differ by more than 1e-10");
}

void bm_ours(benchmark::State& st, bench_case* c) {
    const molecule& m = c->get();
    if (!m.ok) {
        st.SkipWithError("basis file not found");
        return;
    }
    for (auto _ : st)
        c->ours = run_ours(m, qx::eri::ldkern_default);
    set_counters(st, m, c->ours);
}

// The quartets with d and higher shells all through the general engine (the dedicated d-shell kernels
// keep every recursion term, so the Cartesian values, and the checksum, must not move).
void bm_general(benchmark::State& st, bench_case* c) {
    const molecule& m = c->get();
    if (!m.ok) {
        st.SkipWithError("basis file not found");
        return;
    }
    checksum cs;
    for (auto _ : st)
        cs = run_ours(m, false);
    set_counters(st, m, cs);
    compare(st, c->ours, cs);
}

void bm_libint2(benchmark::State& st, bench_case* c) {
    const molecule& m = c->get();
    if (!m.ok) {
        st.SkipWithError("basis file not found");
        return;
    }
    libint2::initialize();
    checksum cs;
    for (auto _ : st)
        cs = run_libint2(m);
    libint2::finalize();
    set_counters(st, m, cs);
    compare(st, c->ours, cs);
}

} // namespace

int main(int argc, char** argv) {
    std::string error;
    kept_shells(error);
    if (!error.empty()) {
        std::cerr << "bench_eri: " << error << "\n";
        return 1;
    }
    for (auto& c : cases) {
        const std::string n = std::string("BM_Eri") + c.name;
        benchmark::RegisterBenchmark((n + "Ours").c_str(), bm_ours, &c)
            ->Unit(benchmark::kSecond)
            ->Iterations(1);
        benchmark::RegisterBenchmark((n + "OursGeneral").c_str(), bm_general, &c)
            ->Unit(benchmark::kSecond)
            ->Iterations(1);
        benchmark::RegisterBenchmark((n + "Libint2").c_str(), bm_libint2, &c)
            ->Unit(benchmark::kSecond)
            ->Iterations(1);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

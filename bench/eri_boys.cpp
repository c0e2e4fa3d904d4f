// Cost per call of the two-electron engines' Boys function: the general engine's values (fnboys) for the
// orders its classes need, and the fitted routines of the s/p/d kernels. The arguments cycle through a
// fixed table of T spread the way primitive quartets spread them (most below 40, a tail above), so that
// branches and table rows vary from call to call as they do in the engines.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "intlib/eri_boys.hpp"

namespace {

const std::vector<double>& arguments() {
    static const std::vector<double> t = [] {
        std::mt19937_64 rng(61);
        std::uniform_real_distribution<double> low(0.0, 40.0), high(40.0, 200.0), unit(0.0, 1.0);
        std::vector<double> v(4096);
        for (double& x : v)
            x = unit(rng) < 0.85 ? low(rng) : high(rng);
        return v;
    }();
    return t;
}

void fnboys_call(benchmark::State& st) {
    const auto mmax = static_cast<std::int64_t>(st.range(0));
    const std::vector<double>& t = arguments();
    double out[64];
    std::size_t i = 0;
    for (auto _ : st) {
        qx::eri::fnboys(t[i], 0.7, 0.3, out, mmax);
        benchmark::DoNotOptimize(out);
        i = (i + 1) & (t.size() - 1);
    }
}
BENCHMARK(fnboys_call)->Arg(0)->Arg(1)->Arg(2)->Arg(4)->Arg(6)->Arg(8)->Arg(12)->Arg(16)->Arg(24);

// The fitted routines are inline; a sum over the calls keeps them from being dropped while leaving
// consecutive calls independent, as the primitive loops of the kernels leave them.
template <class F> void fitted_call(benchmark::State& st, F f, double tmax) {
    std::vector<double> t = arguments();
    for (double& x : t)
        x = x * (tmax / 200.0);
    double sum = 0;
    std::size_t i = 0;
    for (auto _ : st) {
        sum += f(t[i]);
        i = (i + 1) & (t.size() - 1);
    }
    benchmark::DoNotOptimize(sum);
}

void fit_f0_call(benchmark::State& st) {
    fitted_call(
        st, [](double T) { return qx::eri::fit_f0(T); }, 37.6);
}
void fit_f0_f1_call(benchmark::State& st) {
    fitted_call(
        st,
        [](double T) {
            double f0, f1;
            qx::eri::fit_f0_f1(T, f0, f1);
            return f0 + f1;
        },
        37.6);
}
void exp_neg_call(benchmark::State& st) {
    fitted_call(
        st, [](double T) { return qx::eri::exp_neg(T); }, 37.6);
}
void numfit_call(benchmark::State& st) {
    fitted_call(
        st,
        [](double T) {
            double pref = 1.3, g[5];
            qx::eri::numfit(T, pref, 0.3, 0.7, g[0], g[1], g[2], g[3], g[4], 4);
            return g[0] + g[1] + g[2] + g[3] + g[4];
        },
        60.0);
}
BENCHMARK(fit_f0_call);
BENCHMARK(fit_f0_f1_call);
BENCHMARK(exp_neg_call);
BENCHMARK(numfit_call);

} // namespace

BENCHMARK_MAIN();

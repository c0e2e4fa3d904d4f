// Closed-shell GGA exchange plus correlation over 10^6 points: the program's kernels called per point against
// libxc called once on the whole array (unpolarised), for PBE and for BLYP.
#include "dftlib/xc_kernels.hpp"

#include <benchmark/benchmark.h>
#include <xc.h>

#include <cmath>
#include <vector>

namespace {

constexpr std::size_t npts = 1000000;

struct points {
    std::vector<double> rho, sigma;
    points() : rho(npts), sigma(npts) {
        for (std::size_t i = 0; i < npts; ++i) {
            const double t = static_cast<double>(i) / npts;
            // Densities are spaced evenly in their logarithm: t = 0 gives 1e-6, t = 0.5 about
            // 0.0032, and t stays below 1, so 10 is never reached.
            rho[i] = std::pow(10.0, -6.0 + 7.0 * t);
            // A sawtooth from 0 up to 5 that repeats about seven times over the array, so small
            // and large gradients both meet low and high densities. At t = 0.5, 7.31 * t is 3.655
            // and s is 3.275.
            const double s = 5.0 * std::fmod(7.31 * t, 1.0);
            const double kf = 2.0 * std::cbrt(3.0 * M_PI * M_PI) * std::pow(rho[i], 4.0 / 3.0) * s;
            sigma[i] = kf * kf;
        }
    }
};

const points& pts() {
    // Built on the first call, which own and lib both make ahead of their timed loop, so filling
    // the arrays is never measured.
    static const points p;
    return p;
}

template <bool pbe> void own(benchmark::State& st) {
    const auto& p = pts();
    std::vector<double> vr(npts), vg(npts), e(npts);
    for (auto _ : st) {
        for (std::size_t i = 0; i < npts; ++i) {
            const double rho = p.rho[i], g = p.sigma[i];
            // Each spin holds half the density and so half the gradient, which makes its squared
            // gradient a quarter of the total.
            const double rhos = 0.5 * rho, gs = 0.25 * g;
            const double rss = std::cbrt(3.0 / (4.0 * M_PI * rhos));
            const double ss = 0.260530880598924 * rss * std::sqrt(gs) / rhos;
            const double rs = std::cbrt(3.0 / (4.0 * M_PI * rho));
            double dr = 0, dg = 0, ex = 0, dgab = 0, ec = 0;
            if constexpr (pbe) {
                qx::xpbe_r1(1.0, rhos, rss, ss, dr, dg, ex);
                // The PBE correlation kernel takes the square root of rs, whereas clyp_r1 below
                // takes rs itself.
                qx::cpbe_r1(1.0, rho, std::sqrt(rs), g, dr, dg, dgab, ec);
            } else {
                qx::xbecke_r1(1.0, rhos, rss, ss, dr, dg, ex);
                qx::clyp_r1(1.0, rho, rs, g, dr, dg, dgab, ec);
            }
            vr[i] = dr;
            vg[i] = dg + 0.5 * dgab;
            // ex comes from one spin's density and counts twice; ec comes from the total density
            // and counts once.
            e[i] = 2.0 * ex + ec;
        }
        benchmark::DoNotOptimize(e.data());
        benchmark::ClobberMemory();
    }
}

void lib(benchmark::State& st, int xid, int cid) {
    const auto& p = pts();
    xc_func_type fx, fc;
    xc_func_init(&fx, xid, XC_UNPOLARIZED);
    xc_func_init(&fc, cid, XC_UNPOLARIZED);
    std::vector<double> zk(npts), vr(npts), vs(npts), zk2(npts), vr2(npts), vs2(npts);
    for (auto _ : st) {
        xc_gga_exc_vxc(&fx, npts, p.rho.data(), p.sigma.data(), zk.data(), vr.data(), vs.data());
        xc_gga_exc_vxc(&fc, npts, p.rho.data(), p.sigma.data(), zk2.data(), vr2.data(), vs2.data());
        // Without these barriers the compiler could drop work whose results are never read.
        benchmark::DoNotOptimize(zk.data());
        benchmark::DoNotOptimize(zk2.data());
        benchmark::ClobberMemory();
    }
    xc_func_end(&fx);
    xc_func_end(&fc);
}

void own_pbe(benchmark::State& st) {
    own<true>(st);
}
void own_blyp(benchmark::State& st) {
    own<false>(st);
}
void libxc_pbe(benchmark::State& st) {
    lib(st, 101, 130);
}
void libxc_blyp(benchmark::State& st) {
    lib(st, 106, 131);
}

} // namespace

BENCHMARK(own_pbe)->Unit(benchmark::kMillisecond);
BENCHMARK(libxc_pbe)->Unit(benchmark::kMillisecond);
BENCHMARK(own_blyp)->Unit(benchmark::kMillisecond);
BENCHMARK(libxc_blyp)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();

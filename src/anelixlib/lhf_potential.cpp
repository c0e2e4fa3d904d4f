#include "anelixlib/lhf_potential.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "anelixlib/lhf_amplitudes.hpp"
#include "anelixlib/lhf_asymptotic.hpp"
#include "anelixlib/lhf_correction.hpp"
#include "anelixlib/lhf_points.hpp"
#include "intlib/point_potential.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/omp_threads.hpp"
#include "utilib/timex.hpp"

namespace qx {

namespace {

using i64 = std::int64_t;

// A quotient by the density that is not finite where the density vanishes is 0 instead.
double by_density(double v, double rho) {
    return rho > 1e-100 ? v / rho : 0.0;
}

} // namespace

namespace {

// Q_mu = sum_i w_i phi_i M(mu, i) over norb orbitals (M with leading dimension ld).
void orbital_q(std::span<const double> m, std::span<const double> phi, std::span<const double> w, i64 norb,
               i64 ld, i64 nbf, std::span<double> q) {
    std::fill(q.begin(), q.begin() + nbf, 0.0);
    for (i64 i = 0; i < norb; ++i) {
        const double f = w[std::size_t(i)] * phi[std::size_t(i)];
        for (i64 mu = 0; mu < nbf; ++mu) {
            q[std::size_t(mu)] += f * m[std::size_t(i * ld + mu)];
        }
    }
}

// The primitive pairs of the basis, shell pair by shell pair (i = 1..nshell, j = 1..i; within a shell only
// l <= k), with their prefactors 2/sqrt(pi) c_k c_l exp(-ab H/p)/p, doubled for the two orders within a
// shell. A pair whose exponent ab H/p exceeds 25 is dropped (prefactor 0) and then never integrated.
struct primitive_pairs {
    struct factor {
        std::size_t k, l;
        double f;
    };
    std::vector<std::vector<shell>> prims; // one single-primitive shell per primitive
    std::vector<std::vector<factor>> pairs;
};

primitive_pairs make_primitive_pairs(const basis_view& view) {
    constexpr double pair_threshold = 25.0;
    const i64 nshell = view.nshell();
    primitive_pairs pp;
    pp.prims.resize(static_cast<std::size_t>(nshell));
    for (i64 i = 1; i <= nshell; ++i) {
        const shell& s = view[i];
        for (std::size_t k = 0; k < s.nprim(); ++k) {
            pp.prims[std::size_t(i - 1)].push_back(shell{s.O, s.l, false, {s.alpha[k]}, {s.contr[k]}});
        }
    }
    for (i64 i = 1; i <= nshell; ++i) {
        for (i64 j = 1; j <= i; ++j) {
            const shell &a = view[i], &b = view[j];
            const double h = (a.O[0] - b.O[0]) * (a.O[0] - b.O[0]) + (a.O[1] - b.O[1]) * (a.O[1] - b.O[1]) +
                             (a.O[2] - b.O[2]) * (a.O[2] - b.O[2]);
            std::vector<primitive_pairs::factor> pf;
            for (std::size_t k = 0; k < a.nprim(); ++k) {
                for (std::size_t l = 0; l < (i == j ? k + 1 : b.nprim()); ++l) {
                    const double p = a.alpha[k] + b.alpha[l], e = a.alpha[k] * b.alpha[l] * h / p;
                    double f = 0.0;
                    if (e <= pair_threshold) {
                        f = 2.0 / std::sqrt(std::numbers::pi) * a.contr[k] * b.contr[l] * std::exp(-e) / p;
                        f *= (i == j && k != l) ? 2.0 : 1.0;
                    }
                    pf.push_back({k, l, f});
                }
            }
            pp.pairs.push_back(std::move(pf));
        }
    }
    return pp;
}

// How a point screens its (point, primitive pair) combinations: against the largest pair product of the
// shell pair (divided by the density when divide is set), or, incrementally, against the largest change
// of the (divided) products from the previous set. A zero density screens nothing.
struct pair_screen {
    bool divide = false;
    double rho = 1.0, rho_old = 1.0;
    bool incremental = false;
    double threshold = 0.0; // of the change; the products themselves against 1e-50
    bool floor_too = true;  // incremental: the products are screened against 1e-50 as well
};

double divided(double v, double rho, bool divide) {
    if (!divide) {
        return v;
    }
    return rho != 0.0 ? v / rho : std::numeric_limits<double>::infinity();
}

// sum_{mu nu} (Q_mu Q_nu - Qo_mu Qo_nu) V_mu,nu(r) over the primitive pairs that pass the screen (qo empty:
// Q Q V alone), each unordered function pair once, doubled off the diagonal.
double screened_qvq(const primitive_pairs& pp, const basis_view& view, std::span<const double> q,
                    std::span<const double> qo, const double r[3], const pair_screen& sc,
                    slater_counts& counts) {
    constexpr double skip_floor = 1.0e-50;
    const i64 nshell = view.nshell();
    const bool inc = sc.incremental && !qo.empty();
    const charge_site site{r[0], r[1], r[2], 1.0, 0.0};
    std::vector<double> block;
    double acc = 0.0;
    std::size_t ij = 0;
    for (i64 i = 1; i <= nshell; ++i) {
        for (i64 j = 1; j <= i; ++j, ++ij) {
            const shell &a = view[i], &b = view[j];
            const i64 na = ncart(a.l), nb = ncart(b.l);
            const i64 fa = view.shell2cart[std::size_t(i - 1)] - 1,
                      fb = view.shell2cart[std::size_t(j - 1)] - 1;
            // the pair products of the visited component pairs (within a shell each unordered pair once,
            // doubled off the diagonal) and their largest magnitudes, which screen the primitive pairs
            const auto product = [&](std::span<const double> v, i64 x, i64 y) {
                const double p = v[std::size_t(fa + x)] * v[std::size_t(fb + y)];
                return (i == j && x == y) ? p : 2.0 * p;
            };
            double maxprod = -777777.0, maxdiff = -777777.0;
            for (i64 x = 0; x < na; ++x) {
                for (i64 y = 0; y < (i == j ? x + 1 : nb); ++y) {
                    const double cur = divided(product(q, x, y), sc.rho, sc.divide);
                    maxprod = std::max(maxprod, std::abs(cur));
                    if (inc) {
                        const double old = divided(product(qo, x, y), sc.rho_old, sc.divide);
                        maxdiff = std::max(maxdiff, std::abs(old - cur));
                    }
                }
            }
            const i64 roots = (a.l + 1 + b.l + 1) / 2;
            for (const primitive_pairs::factor& pf : pp.pairs[ij]) {
                ++counts.candidates;
                // a dropped pair stays dropped whatever the screen's quotients (a zero density makes them
                // infinite, and a zero threshold passes everything)
                if (pf.f == 0.0) {
                    continue;
                }
                if ((!inc || sc.floor_too) && std::abs(pf.f * maxprod) < skip_floor) {
                    continue;
                }
                if (inc && std::abs(pf.f * maxdiff) < sc.threshold) {
                    continue;
                }
                ++counts.computed;
                counts.factor_calls += roots * (a.l + 1) * (b.l + 1);
                block.assign(std::size_t(na * nb), 0.0);
                rys_potential_block(pp.prims[std::size_t(i - 1)][pf.k], pp.prims[std::size_t(j - 1)][pf.l],
                                    &site, 1, block.data());
                const double twice = (i == j && pf.k != pf.l) ? 2.0 : 1.0;
                for (i64 x = 0; x < na; ++x) {
                    for (i64 y = 0; y < (i == j ? x + 1 : nb); ++y) {
                        const double qq = product(q, x, y) - (inc ? product(qo, x, y) : 0.0);
                        acc += twice * qq * block[std::size_t(x * nb + y)];
                    }
                }
            }
        }
    }
    return acc;
}

} // namespace

slater_counts slater_numerator(std::span<const double> d, double off_div, double diag_div,
                               std::span<const i64> list, std::span<const double> points,
                               std::span<double> numerator, const basis_view& view) {
    const i64 nbf = view.ncart;
    std::vector<double> chi(static_cast<std::size_t>(nbf)), q(static_cast<std::size_t>(nbf)), one(1);
    const std::vector<double> none;
    const primitive_pairs pp = make_primitive_pairs(view);
    slater_counts counts;
    for (const i64 n : list) {
        const double* r = points.data() + 3 * (n - 1);
        xampden(none, none, -1, -1, none, d, chi, 0, nbf, std::span<const double>(r, 3), one, view);
        for (i64 mu = 1; mu <= nbf; ++mu) {
            double s = 0.0;
            for (i64 nu = 1; nu <= nbf; ++nu) {
                const i64 hi = std::max(mu, nu), lo = std::min(mu, nu);
                const double p = d[std::size_t(hi * (hi - 1) / 2 + lo - 1)] / (hi == lo ? diag_div : off_div);
                s += p * chi[std::size_t(nu - 1)];
            }
            q[std::size_t(mu - 1)] = s;
        }
        numerator[std::size_t(n - 1)] -= screened_qvq(pp, view, q, none, r, pair_screen{}, counts);
    }
    return counts;
}

void grints_slatb(std::span<const double> d, double off_div, double diag_div, std::span<const i64> list,
                  std::span<const double> points, std::span<double> numerator, const basis_view& view,
                  i64 print, std::ostream& out) {
    double cpu0 = 0, wall0 = 0;
    cputim(cpu0);
    waltim(wall0);
    if (print >= 0) {
        out << lstr("Computing Numerical Slater on ", i64(list.size()), " points");
    }
    // The evaluation runs on one thread; the threads on offer are reported at every print level.
    if (const i64 nslot = get_max_threads(); nslot > 1) {
        out << lstr("  num threads=", nslot);
    }
    // every slot starts from zero, listed or not: the caller divides the whole array by the density
    std::fill(numerator.begin(), numerator.end(), 0.0);
    const slater_counts c = slater_numerator(d, off_div, diag_div, list, points, numerator, view);
    if (print >= 0) {
        // the share of (point, primitive pair) combinations integrated; without candidates there is no ratio
        if (c.candidates > 0) {
            out << fstr("(a,f10.5,a)", "   Computed ratio ",
                        100.0 * double(c.computed) / double(c.candidates), " %");
        }
        double cpu1 = 0, wall1 = 0;
        cputim(cpu1);
        waltim(wall1);
        out << fstr("(a,f9.2,a,f9.2,a)", "   cpu-time=", cpu1 - cpu0, "s  : wall-time=", wall1 - wall0, " s")
            << "\n";
    }
}

slater_point pntslaasy2(std::span<const double> m, std::span<const double> m_old, std::span<const double> phi,
                        std::span<const double> phi_old, i64 norb, i64 ld, const double point[3],
                        double start, std::span<const double> w, double threshold, bool incremental,
                        const basis_view& view, i64& factor_calls) {
    const i64 nbf = view.ncart;
    slater_point r;
    std::vector<double> q(static_cast<std::size_t>(nbf)), qo;
    for (i64 i = 0; i < norb; ++i) {
        r.rho += w[std::size_t(i)] * phi[std::size_t(i)] * phi[std::size_t(i)];
    }
    orbital_q(m, phi, w, norb, ld, nbf, q);
    pair_screen sc;
    sc.divide = true;
    sc.rho = r.rho;
    if (incremental) {
        for (i64 i = 0; i < norb; ++i) {
            r.rho_old += w[std::size_t(i)] * phi_old[std::size_t(i)] * phi_old[std::size_t(i)];
        }
        qo.resize(q.size());
        orbital_q(m_old, phi_old, w, norb, ld, nbf, qo);
        sc.rho_old = r.rho_old;
        sc.incremental = true;
        sc.threshold = threshold;
        sc.floor_too = false; // only the change is screened
    }
    slater_counts counts;
    r.numerator = (incremental ? start : 0.0) -
                  screened_qvq(make_primitive_pairs(view), view, q, qo, point, sc, counts);
    factor_calls += counts.factor_calls;
    return r;
}

void lhf_potential(const type_lhf& lhf, const type_lhfspin& rec, const lhf_branch_input& in,
                   std::span<const double> points, i64 spin_case, std::span<double> result, i64 counter,
                   std::ostream& out) {
    const basis_view& view = *in.view;
    const i64 npts = i64(points.size() / 3), nbf = view.ncart;
    std::fill(result.begin(), result.begin() + 2 * npts, 0.0);
    const i64 print = (counter == 1 || lhf.debug != 0) ? lhf.debug : -1;
    lhf_region_params reg;
    reg.m0 = lhf.multinside;
    reg.ma = lhf.crcentre;
    reg.wa = lhf.crwidth;
    reg.m1 = lhf.slcentre[0];
    reg.m2 = lhf.slcentre[1];
    reg.w1 = lhf.slwidth[0];
    reg.w2 = lhf.slwidth[1];
    lhf_point_store st;
    pntstore(points, reg, lhf.numslater, print, lhf.asymode, true, st, {in.radius, in.coords, in.charges},
             out);

    const auto un = static_cast<std::size_t>(npts);
    std::vector<double> rho(un), chi(static_cast<std::size_t>(nbf)), tmp(un, 0.0);
    const std::vector<double> none;
    xampden(none, none, -1, -1, none, in.dens_spin, chi, 0, nbf, points, rho, view);
    if (spin_case == 0) {
        for (double& r : rho) {
            r *= 0.5;
        }
    }
    std::vector<double> numerical(std::size_t(npts), 0.0), basis_sl(std::size_t(npts), 0.0);
    if (!st.numslater_list.empty()) {
        const double ns = double(in.nspin);
        grints_slatb(in.dens_spin, 4.0 / ns, 2.0 / ns, st.numslater_list, points, tmp, view, print, out);
        for (i64 i = 0; i < npts; ++i) {
            numerical[std::size_t(i)] = by_density(tmp[std::size_t(i)], rho[std::size_t(i)]);
        }
    }
    if (counter == 1) {
        out << lstr("Computing Correction Term  ...");
    }
    const i64 nocc = rec.nocc;
    std::vector<double> elements(std::size_t(rec.needama), 0.0), xocc(std::size_t(nocc * nocc)),
        cocc(std::size_t(nbf * nocc));
    if (cgvin(elements, spin_case, in.control, out) != 1) {
        out << lstr("Correction term matrix element not found");
    }
    vectama2xocc(elements, lhf.offdiag, rec, in.nmopi, in.nocc_s, in.ndeg, xocc, nocc);
    {
        i64 col = 0, block = 0;
        for (std::size_t r = 0; r < in.nmopi.size(); ++r) {
            for (i64 c = 0; c < std::max<i64>(in.ndeg[r], 0); ++c) {
                for (i64 k = 0; k < in.nocc_s[r]; ++k) {
                    std::copy_n(in.mo.begin() + (block + k) * nbf, nbf, cocc.begin() + col * nbf);
                    ++col;
                }
                block += in.nmopi[r];
            }
        }
    }
    xampden(cocc, cocc, 0, 0, xocc, none, chi, nocc, nbf, points, tmp, view);
    for (i64 i = 0; i < npts; ++i) {
        result[std::size_t(2 * i + 1)] = by_density(tmp[std::size_t(i)], rho[std::size_t(i)]);
    }
    if (lhf.numslater) {
        basis_sl = numerical;
    } else {
        if (counter == 1) {
            out << lstr("Computing Basis Set Slater Term  ...");
        }
        xampden(none, none, -1, -1, none, in.slater_basis, chi, 0, nbf, points, tmp, view);
        for (i64 i = 0; i < npts; ++i) {
            basis_sl[std::size_t(i)] = by_density(tmp[std::size_t(i)], rho[std::size_t(i)]);
        }
    }
    for (i64 i = 0; i < npts; ++i) {
        const auto u = std::size_t(i);
        result[2 * u] = smoothslater(st.code[u] / 4, st.wslat[u], basis_sl[u], numerical[u], numerical[u]);
    }
    if (counter == 1) {
        out << "\n";
    }
}

} // namespace qx

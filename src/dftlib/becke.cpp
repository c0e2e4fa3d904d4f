/*
 * Multiplies each grid weight by the share its own atom holds at that point, P(a) over the sum of
 * P. becke fills the pair parameters in amat, collects the point ranges of the classes, cuts them
 * into runs and spreads these over threads, where partition_run handles one run. A molecule with a
 * charge below 0.1 goes through a plain loop over the atoms that take part, others through lists
 * sorted by distance. Distances d and cell values P belong to one share and are overwritten from
 * point to point.
 */
#include "dftlib/becke.hpp"

#include "algebralib/sorting.hpp"
#include "pdummylib/thread_team.hpp"
#include "utilib/quit.hpp"
#include "utilib/strings.hpp"
#include "utilib/text.hpp"

#include <algorithm>
#include <cmath>

namespace qx {

namespace {

std::string label_of(const becke_molecule& mol, std::int64_t atom) {
    return (*mol.labels)[static_cast<std::size_t>(mol.ilabel[atom - 1] - 1)];
}

} // namespace

// An empty string counts as blank. Only spaces are stripped and the match is exact, so " none "
// passes while "None" and "none x" do not.
bool blank_or_none(const std::string& label) {
    const auto first = label.find_first_not_of(' ');
    if (first == std::string::npos) {
        return true;
    }
    const auto last = label.find_last_not_of(' ');
    return label.substr(first, last - first + 1) == "none";
}

bool takes_part(const becke_molecule& mol, std::int64_t atom) {
    return !(mol.charge[atom - 1] < 0.1 && blank_or_none(label_of(mol, atom)));
}

// The parameter changes sign when the radii are swapped: 2 and 1 give u = 1/3 and a = -0.375, 1
// and 2 give 0.375, equal radii 0. Radii 3 and 1 give -0.667, cut to -0.5. Within the clamp nu =
// mu + a (1 - mu^2) never falls as mu goes from -1 to 1.
double size_adjustment(double ri, double rj) {
    const double chi = ri / rj;
    const double u = (chi - 1.0) / (chi + 1.0);
    const double a = u / (u * u - 1.0);
    return std::max(-0.5, std::min(0.5, a));
}

void becke(const type_grdatoms::grdatom& ga, double threshold, const double* xyz, double* w,
           const std::int64_t* iuniq, std::int64_t nuniq, std::int64_t oneclass, std::int64_t offset,
           std::int64_t count, double* amat, const becke_molecule& mol, const std::int64_t* nptcls,
           std::int64_t nkk, bool oneatom) {
    // A caller can tighten the cut-off but not loosen it: a threshold of 1e-10 still gives 1e-14.
    const double thr = std::min(threshold, 1.0e-14);
    const std::int64_t nat = mol.nat;
    bool dummies = false;
    for (std::int64_t i = 1; i <= nat; ++i) {
        dummies = dummies || mol.charge[i - 1] < 0.1;
    }
    std::vector<bool> part(static_cast<std::size_t>(nat));
    for (std::int64_t i = 1; i <= nat; ++i) {
        part[static_cast<std::size_t>(i - 1)] = !dummies || takes_part(mol, i);
    }

    // Size adjustment of every pair of taking-part atoms. An atom whose label names no element of the
    // radius table has no size radius, and a partition without it would be silently wrong.
    std::vector<double> radius(static_cast<std::size_t>(nat), 0.0);
    for (std::int64_t i = 1; i <= nat; ++i) {
        if (!part[static_cast<std::size_t>(i - 1)]) {
            continue;
        }
        const std::string label = label_of(mol, i);
        std::string sym = label.substr(0, std::min<std::size_t>(2, label.size()));
        sym.resize(2, ' ');
        const std::int64_t z = nuchar(sym);
        if (z < 1 || z > 103) {
            quit("no size radius for atom label \"" + std::string(trim_right(label)) + "\" in becke");
        }
        radius[static_cast<std::size_t>(i - 1)] = ga.sizeradii[static_cast<std::size_t>(z - 1)];
    }
    auto a_at = [&](std::int64_t i, std::int64_t j) -> double& {
        return amat[static_cast<std::size_t>((i - 1) * nat + (j - 1))];
    };
    for (std::int64_t i = 1; i <= nat; ++i) {
        for (std::int64_t j = 1; j <= nat; ++j) {
            if (part[static_cast<std::size_t>(i - 1)] && part[static_cast<std::size_t>(j - 1)]) {
                a_at(i, j) = size_adjustment(radius[static_cast<std::size_t>(i - 1)],
                                             radius[static_cast<std::size_t>(j - 1)]);
            }
        }
    }
    auto rd = [&](std::int64_t i, std::int64_t j) { return mol.rdist[(j - 1) * mol.ld + (i - 1)]; };
    auto ri = [&](std::int64_t i, std::int64_t j) { return mol.rinv[(j - 1) * mol.ld + (i - 1)]; };
    auto dist = [&](const double* r, std::int64_t j) {
        const double* c = mol.xyz + 3 * (j - 1);
        const double dx = r[0] - c[0], dy = r[1] - c[1], dz = r[2] - c[2];
        return std::sqrt(dx * dx + dy * dy + dz * dz);
    };

    // The classes' point ranges, and for each the atoms in order of their distance from the
    // representative, the representative first (the screened variant only).
    struct class_points {
        std::int64_t begin = 0, npts = 0, a = 0;
        std::vector<std::int64_t> list;
    };
    std::vector<class_points> classes;
    std::int64_t first = 0;
    for (std::int64_t c = 1; c <= nuniq; ++c) {
        class_points k;
        k.begin = first;
        k.npts = nptcls[c - 1];
        first += k.npts;
        if (oneatom) {
            if (c != oneclass) {
                continue;
            }
            k.begin = offset;
            k.npts = count;
        }
        k.a = iuniq[c - 1];
        if (!dummies) {
            std::vector<double> dista(static_cast<std::size_t>(nat));
            for (std::int64_t j = 1; j <= nat; ++j) {
                dista[static_cast<std::size_t>(j - 1)] = rd(j, k.a);
            }
            // A distance of -1 sorts the representative to the front even if another centre sits
            // at distance 0; partition_run takes S(1) to be the atom a.
            dista[static_cast<std::size_t>(k.a - 1)] = -1.0;
            k.list.resize(static_cast<std::size_t>(nat));
            dindex(nat, dista.data(), k.list.data());
        }
        classes.push_back(std::move(k));
    }
    // One smoothing step turns 1 - e into about 1 - 1.5 e^2, so nkk steps raise the tail to the
    // power 2^nkk, and a cut-off on the cell value becomes one on distance through the inverse
    // root. With nkk 3 and thr 1e-14, power is 0.125 and c1 is 1e13^0.125, about 42.
    const double power = std::pow(0.5, static_cast<double>(nkk));
    const double c1 = std::pow(0.1 / thr, power);

    // Every point's weight hangs on that point alone, so the points go out in fixed runs over the run's
    // threads, each with its own distances and cell values: the weights are the same on any thread count.
    struct run {
        std::size_t cls;
        std::int64_t from, to;
    };
    constexpr std::int64_t run_points = 1024;
    std::vector<run> runs;
    for (std::size_t k = 0; k < classes.size(); ++k) {
        for (std::int64_t ip = classes[k].begin; ip < classes[k].begin + classes[k].npts; ip += run_points) {
            runs.push_back({k, ip, std::min(ip + run_points, classes[k].begin + classes[k].npts)});
        }
    }
    const auto nruns = static_cast<std::int64_t>(runs.size());
    // the first point (per run) at which no atom takes part; the run stops there after the loop
    std::vector<std::int64_t> lost(runs.size(), -1);

    // For each point the nearest atom b is found first and its P(b) completed in one pass, which
    // also gives the other atoms their factor for b. The factors still missing lie between 0 and
    // 1, so P(a) can only shrink from there; if it is already negligible beside P(b), the weight
    // is set to 0 and the costly double loop is skipped.
    auto partition_run = [&](const run& rn, std::vector<double>& d, std::vector<double>& p) -> std::int64_t {
        // s(nu_ij) for the current point: 0.5 (1 - f_k(nu)).
        auto cell = [&](std::int64_t i, std::int64_t j) {
            // mu runs from -1 at atom i to 1 at atom j, so the result falls from 1 to 0. Both
            // distances must have been set in d for this point. Apart from rounding, cell(i, j) +
            // cell(j, i) is 1, because mu and the size parameter both change sign.
            const double mu =
                (d[static_cast<std::size_t>(i - 1)] - d[static_cast<std::size_t>(j - 1)]) * ri(i, j);
            double nu = mu + a_at(i, j) * (1.0 - mu * mu);
            for (std::int64_t k = 0; k < nkk; ++k) {
                nu = nu * (1.5 - 0.5 * nu * nu);
            }
            return 0.5 * (1.0 - nu);
        };
        auto P = [&](std::int64_t i) -> double& { return p[static_cast<std::size_t>(i - 1)]; };
        const std::int64_t a = classes[rn.cls].a;
        if (dummies) {
            for (std::int64_t ip = rn.from; ip < rn.to; ++ip) {
                const double* r = xyz + 3 * ip;
                std::int64_t b = 0;
                double best = 1.0e16;
                for (std::int64_t j = 1; j <= nat; ++j) {
                    if (!part[static_cast<std::size_t>(j - 1)]) {
                        continue;
                    }
                    d[static_cast<std::size_t>(j - 1)] = dist(r, j);
                    if (d[static_cast<std::size_t>(j - 1)] < best) {
                        best = d[static_cast<std::size_t>(j - 1)];
                        b = j;
                    }
                }
                if (b == 0) {
                    return ip;
                }
                // Clearing p gives atoms that take no part the value 0, so the points of a
                // representative without basis fail the test on P(a) below and get weight 0.
                std::fill(p.begin(), p.end(), 0.0);
                P(b) = 1.0;
                for (std::int64_t j = 1; j <= nat; ++j) {
                    if (j != b && part[static_cast<std::size_t>(j - 1)]) {
                        // 1 - cell(b, j) equals cell(j, b), so one evaluation supplies a factor
                        // for both atoms; the double loop further down skips m == b for that
                        // reason.
                        P(j) = 1.0 - cell(b, j);
                        P(b) *= 1.0 - P(j);
                    }
                }
                if (P(a) < thr * P(b)) {
                    w[ip] = 0.0;
                    continue;
                }
                double sum = P(b);
                for (std::int64_t j = 1; j <= nat; ++j) {
                    if (j == b || !part[static_cast<std::size_t>(j - 1)]) {
                        continue;
                    }
                    for (std::int64_t m = 1; m <= nat; ++m) {
                        // Further factors cannot raise P(j), and a value this far below P(b)
                        // hardly changes the sum.
                        if (P(j) < 1.0e-16 * P(b)) {
                            break;
                        }
                        if (m != j && m != b && part[static_cast<std::size_t>(m - 1)]) {
                            P(j) *= cell(j, m);
                        }
                    }
                    sum += P(j);
                }
                const double ratio = P(a) / sum;
                w[ip] = ratio <= thr ? 0.0 : w[ip] * ratio;
            }
            return -1;
        }

        const std::vector<std::int64_t>& list = classes[rn.cls].list;
        auto S = [&](std::int64_t k) { return list[static_cast<std::size_t>(k - 1)]; };
        for (std::int64_t ip = rn.from; ip < rn.to; ++ip) {
            const double* r = xyz + 3 * ip;
            const double d0 = dist(r, S(1));
            d[static_cast<std::size_t>(S(1) - 1)] = d0;
            std::int64_t nnear = nat;
            if (nat > 10) {
                // c1 is above 1, so the limit is at least 2 d0. An atom nearer to the point than a
                // lies within 2 d0 of a by the triangle inequality, so the nearest atom is never
                // screened out.
                const double limit = 2.0 * d0 * c1;
                nnear = 1;
                while (nnear < nat && rd(S(nnear + 1), a) <= limit) {
                    ++nnear;
                }
            }
            std::int64_t b = S(1);
            // Distances are set for the first nnear atoms only; entries of d further out may stem
            // from other points, so the later loops must stay within nnear.
            for (std::int64_t k = 2; k <= nnear; ++k) {
                const std::int64_t j = S(k);
                d[static_cast<std::size_t>(j - 1)] = dist(r, j);
                if (d[static_cast<std::size_t>(j - 1)] < d[static_cast<std::size_t>(b - 1)]) {
                    b = j;
                }
            }
            P(b) = 1.0;
            for (std::int64_t k = 1; k <= nnear; ++k) {
                const std::int64_t j = S(k);
                if (j != b) {
                    P(j) = 1.0 - cell(b, j);
                    P(b) *= 1.0 - P(j);
                }
            }
            if (thr * P(b) > P(a)) {
                w[ip] = 0.0;
                continue;
            }
            std::int64_t nnorm = nat;
            if (nat > 10) {
                // A second radius limits the atoms that enter the sum. x0 to x5 are products of
                // one to six lengths, hence the roots of rising order before the smallest is
                // taken; a small P(b) widens the radius through c2. S(4) exists because this
                // branch needs more than ten atoms.
                const double c2 = std::pow(1.0e13 / P(b), power);
                const double x0 = 2.0 * d0 * c2;
                const double x1 = 2.5 * (rd(S(2), a) + d0) * x0;
                const double x2 = 2.5 * (rd(S(3), a) + d0) * x1;
                const double x3 = 2.5 * (rd(S(4), a) + d0) * x2;
                const double x4 = 2.5 * (rd(S(4), a) + d0) * x3;
                const double x5 = 2.5 * (rd(S(4), a) + d0) * x4;
                const double rc = std::min({x0, std::sqrt(x1), std::cbrt(x2), std::pow(x3, 0.25),
                                            std::pow(x4, 0.2), std::pow(x5, 1.0 / 6.0)});
                nnorm = 1;
                while (nnorm < nat && rd(S(nnorm + 1), a) <= rc) {
                    ++nnorm;
                }
            }
            // Atoms beyond the near radius have no cell value at this point; they must not add one
            // left from an earlier point.
            nnorm = std::min(nnorm, nnear);
            double sum = P(b);
            double test = thr * sum;
            for (std::int64_t k = 1; k <= nnorm; ++k) {
                const std::int64_t j = S(k);
                // An atom below test is left out of the sum. If that atom is a itself, P(a) stays
                // below thr * sum, since sum only grows, and the final assignment gives weight 0.
                if (j == b || P(j) < test) {
                    continue;
                }
                // The factors run over nnear rather than nnorm: an atom too far out to count in
                // the sum can still cut down the cell of j.
                for (std::int64_t l = 1; l <= nnear; ++l) {
                    const std::int64_t m = S(l);
                    if (m == j || m == b) {
                        continue;
                    }
                    P(j) *= cell(j, m);
                    if (P(j) < test) {
                        break;
                    }
                }
                sum += P(j);
                test = thr * sum;
            }
            w[ip] = thr * sum > P(a) ? 0.0 : w[ip] * (P(a) / sum);
        }
        return -1;
    };

    const std::int64_t nshares = std::min(run_threads(), std::max<std::int64_t>(nruns, 1));
    run_shares(nshares, [&](std::int64_t share) {
        std::vector<double> d(static_cast<std::size_t>(nat)), p(static_cast<std::size_t>(nat));
        // Runs are dealt out by stride: with 3 shares, share 1 takes runs 1, 4, 7 and so on. Each
        // run belongs to one share, so the writes to lost and w do not collide.
        for (std::int64_t k = share; k < nruns; k += nshares) {
            lost[static_cast<std::size_t>(k)] = partition_run(runs[static_cast<std::size_t>(k)], d, p);
        }
    });
    for (const std::int64_t at : lost) {
        if (at >= 0) {
            quit(" in becke");
        }
    }
}

} // namespace qx

/*
 * Each point gets one double as key, the 1-based number of its nearest centre plus a fraction that
 * grows with distance, and one heap sort on that key puts the grid in order. ordgrd drives this:
 * it fills safe, has getdst write the keys, lets hpsort move points and weights, and counts the
 * points per atom from the whole parts of the keys. Atoms with more than maxpts points then get a
 * second round on their own slice, with seven centres around the atom, which overwrites their
 * keys. All distances compared here are squared, including safe and thresdist.
 */
#include "dftlib/grid_ordering.hpp"

#include "pdummylib/thread_team.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/omp_threads.hpp"

#include <algorithm>
#include <cmath>
#include <ostream>
#include <vector>

namespace qx {

namespace {

double squared_distance(const double* r, const double* q) {
    const double dx = r[0] - q[0], dy = r[1] - q[1], dz = r[2] - q[2];
    return dx * dx + dy * dy + dz * dz;
}

// The keys of points from .. to - 1, the scan starting at centre cur; returns the centre of the last point.
std::int64_t scan_keys(std::int64_t from, std::int64_t to, std::int64_t cur, std::int64_t ncent,
                       const double* xyz, const double* centres, double* keys, double thresdist,
                       const double* safe) {
    // Centre numbers are 1-based, point numbers 0-based; both arrays hold three coordinates per
    // entry.
    auto d2 = [&](std::int64_t i, std::int64_t c) {
        return squared_distance(xyz + 3 * i, centres + 3 * (c - 1));
    };
    for (std::int64_t i = from; i < to; ++i) {
        double best = d2(i, cur);
        // Inside the squared safe radius of cur no other centre can be nearer, so such a point
        // costs a single distance. The comparisons are strict: on a tie the centre carried from
        // the point before stays, which makes the result depend on the scan order.
        if (best >= safe[cur - 1]) {
            // The current centre is not certainly the nearest: scan from the first centre.
            for (std::int64_t c = 1; c <= ncent; ++c) {
                const double e = d2(i, c);
                if (e < best) {
                    best = e;
                    cur = c;
                }
                // Once the point lies inside the safe radius of the best centre so far, the
                // remaining centres cannot beat it.
                if (best < safe[cur - 1]) {
                    break;
                }
            }
        }
        // The fraction runs from 0 to 0.5, so truncating the key gives the centre back. With cur =
        // 3, best = 2 and thresdist = 8 the key is 3 + 2 * 0.5 / 8 = 3.125; from a squared
        // distance of 8 on it stays at 3.5, and such points are no longer ordered by distance.
        // thresdist must be above zero.
        keys[i] = static_cast<double>(cur) + std::min(best, thresdist) * 0.5 / thresdist;
    }
    return cur;
}

// The centre the scan gives point i whatever centre it comes from: the one nearest centre, when no other
// is as near and none other has the point inside its safe radius; 0 when the answer hangs on the centre
// of the point before.
std::int64_t centre_of_any_scan(std::int64_t i, std::int64_t ncent, const double* xyz, const double* centres,
                                const double* safe) {
    // claims counts the centres whose safe radius holds the point. A scan may stop at any of them,
    // so one claim by a centre other than the nearest is enough to make the answer depend on the
    // start. ncent must be at least 1, because safe[nearest - 1] is read after the loop.
    std::int64_t nearest = 0, claims = 0;
    double best = 0.0;
    bool tie = false;
    for (std::int64_t c = 1; c <= ncent; ++c) {
        const double e = squared_distance(xyz + 3 * i, centres + 3 * (c - 1));
        if (nearest == 0 || e < best) {
            nearest = c;
            best = e;
            tie = false;
        } else if (e == best) {
            tie = true;
        }
        claims += e < safe[c - 1] ? 1 : 0;
    }
    const bool inside = best < safe[nearest - 1];
    return tie || claims > (inside ? 1 : 0) ? 0 : nearest;
}

} // namespace

void getdst(std::int64_t n, std::int64_t ncent, const double* xyz, const double* centres, double* keys,
            double thresdist, const double* safe) {
    // The scan carries its centre from point to point. Runs of points go out over the run's threads, each
    // starting from the centre its first point gets from any scan; a run whose first point has no such
    // centre is keyed afterwards from the centre the run before ended with. The keys are those of one scan.
    constexpr std::int64_t run_points = 4096;
    // Rounded up, so the last run may be short: n = 10000 gives 3 runs, the last from 8192 to
    // 10000.
    const std::int64_t nruns = (n + run_points - 1) / run_points;
    // Within a parallel section, as when ordgrd works on the subregions of several atoms at once,
    // the keys are made by one plain scan.
    const std::int64_t nshares = in_parallel() ? 1 : std::min(run_threads(), nruns);
    if (nshares <= 1) {
        scan_keys(0, n, 1, ncent, xyz, centres, keys, thresdist, safe);
        return;
    }
    std::vector<std::int64_t> start(static_cast<std::size_t>(nruns)), last(static_cast<std::size_t>(nruns));
    auto bounds = [&](std::int64_t k) {
        return std::pair{k * run_points, std::min(n, (k + 1) * run_points)};
    };
    run_shares(nshares, [&](std::int64_t share) {
        for (std::int64_t k = share; k < nruns; k += nshares) {
            const auto [from, to] = bounds(k);
            // Run 0 starts from centre 1 like the serial scan, so its start is never 0 and the
            // repair loop below can begin at run 1.
            const std::int64_t s = k == 0 ? 1 : centre_of_any_scan(from, ncent, xyz, centres, safe);
            start[static_cast<std::size_t>(k)] = s;
            if (s != 0) {
                last[static_cast<std::size_t>(k)] =
                    scan_keys(from, to, s, ncent, xyz, centres, keys, thresdist, safe);
            }
        }
    });
    // This has to go upwards and serially: last[k - 1] is final only after run k - 1 has been
    // keyed, here or by a thread.
    for (std::int64_t k = 1; k < nruns; ++k) {
        if (start[static_cast<std::size_t>(k)] == 0) {
            const auto [from, to] = bounds(k);
            last[static_cast<std::size_t>(k)] = scan_keys(from, to, last[static_cast<std::size_t>(k - 1)],
                                                          ncent, xyz, centres, keys, thresdist, safe);
        }
    }
}

// Works in place in two phases sharing one loop: while l > 1 the heap is built from the middle
// down, afterwards the largest key goes from the root to the end of the shrinking heap. Equal keys
// may change their relative order. The early return is needed, since with n = 1 the test for ir ==
// 1 would be passed over.
void hpsort(std::int64_t n, double* ra, double* xyz, double* w) {
    if (n < 2) {
        return;
    }
    // 1-based moves of one point (key, coordinates, weight).
    auto move = [&](std::int64_t to, std::int64_t from) {
        ra[to - 1] = ra[from - 1];
        for (int c = 0; c < 3; ++c) {
            xyz[3 * (to - 1) + c] = xyz[3 * (from - 1) + c];
        }
        w[to - 1] = w[from - 1];
    };
    std::int64_t l = n / 2 + 1, ir = n;
    for (;;) {
        const std::int64_t src = l > 1 ? --l : ir;
        const double rra = ra[src - 1], rw = w[src - 1];
        const double rx[3] = {xyz[3 * (src - 1)], xyz[3 * (src - 1) + 1], xyz[3 * (src - 1) + 2]};
        auto place = [&](std::int64_t at) {
            ra[at - 1] = rra;
            w[at - 1] = rw;
            for (int c = 0; c < 3; ++c) {
                xyz[3 * (at - 1) + c] = rx[c];
            }
        };
        // Reached only in the second phase: while the heap is built, src is at most n / 2 and ir
        // is still n. The point at ir has been saved above, so the root may overwrite it.
        if (src == ir) {
            move(ir, 1);
            if (--ir == 1) {
                place(1);
                return;
            }
        }
        std::int64_t i = l, j = l + l;
        while (j <= ir) {
            // Takes the larger of the two children; j < ir keeps the look at the right child
            // inside the heap.
            if (j < ir && ra[j - 1] < ra[j]) {
                ++j;
            }
            if (rra < ra[j - 1]) {
                move(i, j);
                i = j;
                j += j;
            } else {
                // Ends the sift: the saved point belongs at i, the hole left by the last move.
                j = ir + 1;
            }
        }
        place(i);
    }
}

namespace {

// Counts neighbouring pairs that descend; 0 means the keys are ascending.
std::int64_t out_of_order(const double* keys, std::int64_t n) {
    std::int64_t bad = 0;
    for (std::int64_t i = 0; i + 1 < n; ++i) {
        bad += keys[i] > keys[i + 1] ? 1 : 0;
    }
    return bad;
}

// Integer fields of width 8, ten to a line.
void print_counts(const std::int64_t* counts, std::int64_t n, std::ostream& out) {
    for (std::int64_t i = 0; i < n; i += 10) {
        std::string line;
        for (std::int64_t k = i; k < std::min(n, i + 10); ++k) {
            line += fstr("(i8)", counts[k]).substr(0, 8);
        }
        out << line << '\n';
    }
}

} // namespace

void ordgrd(std::int64_t n, std::int64_t maxpts, double* xyz, double* w, double* keys, const double* coords,
            std::int64_t nat, double thresdist, double* safe, std::int64_t debug, std::int64_t* nptatm,
            std::ostream& out) {
    for (std::int64_t k = 1; k <= nat; ++k) {
        double best = 1.0e20;
        for (std::int64_t m = 1; m <= nat; ++m) {
            if (m == k) {
                continue;
            }
            double e = 0.0;
            for (int c = 0; c < 3; ++c) {
                const double t = coords[3 * (k - 1) + c] - coords[3 * (m - 1) + c];
                e += t * t;
            }
            best = std::min(best, e);
        }
        // A quarter of the squared distance to the nearest other atom is the square of half that
        // distance. With the neighbour 2 away, best = 4 and safe = 1, and by the triangle
        // inequality a point less than 1 away is nearer to this atom than to any other.
        safe[k - 1] = 0.25 * best;
    }
    getdst(n, nat, xyz, coords, keys, thresdist, safe);
    hpsort(n, keys, xyz, w);
    std::fill(nptatm, nptatm + nat, 0);
    for (std::int64_t i = 0; i < n; ++i) {
        // Truncation drops the distance part of the key. These counts must be taken before the
        // subregion pass, which replaces atom numbers by subregion numbers.
        ++nptatm[static_cast<std::int64_t>(keys[i]) - 1];
    }
    if (debug >= 1) {
        out << lstr("ordgrd: distance limit  ", thresdist);
        out << lstr("ordgrd: number of points", n);
        out << lstr("ordgrd: number of points per atom");
        print_counts(nptatm, nat, out);
        const std::int64_t bad = out_of_order(keys, n);
        if (bad > 0) {
            out << lstr("ra out of order", bad, " times");
        } else {
            out << lstr("hpsort appears to be correct");
        }
    }
    // Each atom's points are sorted into its subregions on their own, so the atoms go out over the run's
    // threads; the debug lines follow in atom order.
    std::vector<std::int64_t> first(static_cast<std::size_t>(nat) + 1, 0);
    // Running sums give each atom's first point in the sorted grid: counts 5, 3, 4 give 0, 5, 8,
    // 12. The slices do not overlap, so threads can sort them without locks.
    for (std::int64_t j = 1; j <= nat; ++j) {
        first[static_cast<std::size_t>(j)] = first[static_cast<std::size_t>(j - 1)] + nptatm[j - 1];
    }
    auto sort_subregions = [&](std::int64_t j) {
        const std::int64_t start = first[static_cast<std::size_t>(j - 1)], nj = nptatm[j - 1];
        if (nj <= maxpts) {
            return;
        }
        // h is half the distance to the nearest atom. The seven centres are the atom itself and
        // the points h away along each axis, in both directions; their order here sets the order
        // of the subregions in the grid.
        const double h = std::sqrt(safe[j - 1]);
        static constexpr int shift[7][3] = {{0, 0, 0},  {1, 0, 0},  {0, 1, 0}, {0, 0, 1},
                                            {0, -1, 0}, {0, 0, -1}, {-1, 0, 0}};
        double centres[21], csafe[7];
        for (int s = 0; s < 7; ++s) {
            for (int c = 0; c < 3; ++c) {
                centres[3 * s + c] = coords[3 * (j - 1) + c] + h * shift[s][c];
            }
            // The square of h / 2: the closest pairs of the seven centres, the atom and an outer
            // one, are h apart.
            csafe[s] = 0.25 * h * h;
        }
        getdst(nj, 7, xyz + 3 * start, centres, keys + start, thresdist, csafe);
        hpsort(nj, keys + start, xyz + 3 * start, w + start);
    };
    const std::int64_t nshares = std::min(run_threads(), std::max<std::int64_t>(nat, 1));
    run_shares(nshares, [&](std::int64_t share) {
        for (std::int64_t j = 1 + share; j <= nat; j += nshares) {
            sort_subregions(j);
        }
    });
    if (debug < 1) {
        return;
    }
    for (std::int64_t j = 1; j <= nat; ++j) {
        const std::int64_t start = first[static_cast<std::size_t>(j - 1)], nj = nptatm[j - 1];
        if (nj <= maxpts) {
            continue;
        }
        // Only atoms beyond maxpts are counted here, as the keys of the others still carry the
        // atom number and not a subregion from 1 to 7.
        std::int64_t sub[7] = {};
        for (std::int64_t i = start; i < start + nj; ++i) {
            ++sub[static_cast<std::int64_t>(keys[i]) - 1];
        }
        out << lstr("ordgrd: number of points at current atom", nj);
        std::string line = " ordgrd: number of points per subunit     ";
        for (auto c : sub) {
            line += fstr("(i8)", c).substr(0, 8);
        }
        out << line << '\n';
        const std::int64_t bad = out_of_order(keys + start, nj);
        if (bad > 0) {
            out << lstr("ra out of order", bad, " times");
        } else {
            out << lstr("resorting points of atom", j);
            out << lstr("hpsort appears to be correct");
        }
    }
}

} // namespace qx

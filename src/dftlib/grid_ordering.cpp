#include "dftlib/grid_ordering.hpp"

#include "utilib/fortran_format.hpp"

#include <algorithm>
#include <cmath>
#include <ostream>
#include <vector>

namespace qx {

void getdst(std::int64_t n, std::int64_t ncent, const double* xyz, const double* centres, double* keys, double thresdist,
            const double* safe) {
    auto d2 = [&](std::int64_t i, std::int64_t c) {
        const double* r = xyz + 3 * i;
        const double* q = centres + 3 * (c - 1);
        const double dx = r[0] - q[0], dy = r[1] - q[1], dz = r[2] - q[2];
        return dx * dx + dy * dy + dz * dz;
    };
    std::int64_t cur = 1;
    for (std::int64_t i = 0; i < n; ++i) {
        double best = d2(i, cur);
        if (best >= safe[cur - 1]) {
            // The current centre is not certainly the nearest: scan from the first centre.
            for (std::int64_t c = 1; c <= ncent; ++c) {
                const double e = d2(i, c);
                if (e < best) {
                    best = e;
                    cur = c;
                }
                if (best < safe[cur - 1]) {
                    break;
                }
            }
        }
        keys[i] = static_cast<double>(cur) + std::min(best, thresdist) * 0.5 / thresdist;
    }
}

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
        if (src == ir) {
            move(ir, 1);
            if (--ir == 1) {
                place(1);
                return;
            }
        }
        std::int64_t i = l, j = l + l;
        while (j <= ir) {
            if (j < ir && ra[j - 1] < ra[j]) {
                ++j;
            }
            if (rra < ra[j - 1]) {
                move(i, j);
                i = j;
                j += j;
            } else {
                j = ir + 1;
            }
        }
        place(i);
    }
}

namespace {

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
        safe[k - 1] = 0.25 * best;
    }
    getdst(n, nat, xyz, coords, keys, thresdist, safe);
    hpsort(n, keys, xyz, w);
    std::fill(nptatm, nptatm + nat, 0);
    for (std::int64_t i = 0; i < n; ++i) {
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
    static double centres[21], csafe[7];
    std::int64_t start = 0;
    for (std::int64_t j = 1; j <= nat; ++j) {
        const std::int64_t nj = nptatm[j - 1];
        if (nj > maxpts) {
            const double h = std::sqrt(safe[j - 1]);
            static constexpr int shift[7][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, -1, 0}, {0, 0, -1}, {-1, 0, 0}};
            for (int s = 0; s < 7; ++s) {
                for (int c = 0; c < 3; ++c) {
                    centres[3 * s + c] = coords[3 * (j - 1) + c] + h * shift[s][c];
                }
                csafe[s] = 0.25 * h * h;
            }
            getdst(nj, 7, xyz + 3 * start, centres, keys + start, thresdist, csafe);
            hpsort(nj, keys + start, xyz + 3 * start, w + start);
            if (debug >= 1) {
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
        start += nj;
    }
}

} // namespace qx

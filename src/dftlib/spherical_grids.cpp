/*
 * Turns the Lebedev generator tables and a Gauss-Lobatto rule into 4 x points arrays of unit
 * vector and weight. gitter drives the work: it makes the 48 operations of the octahedral group,
 * asks rotation_switches how the grids must be turned, and has cush expand each table orbit by
 * orbit. lbtgrd then builds the product grid from the nodes of lobgrd, which finds them as zeros
 * of pd and weighs them through legend. lobgrd fills the reciprocals that legend and pd read, so
 * it has to run before either is called with that table.
 */
#include "dftlib/spherical_grids.hpp"

#include "symlib/point_group.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/quit.hpp"
#include "utilib/strings.hpp"

#include <cmath>
#include <limits>
#include <ostream>
#include <string>

namespace qx {

namespace lebedev {

// Gives one unit vector per orbit; the group operations in cush make the rest. The free parameters
// must leave the square roots real: 2a^2 <= 1 for kind b, a^2 <= 1 for c and a^2 + b^2 <= 1 for d,
// otherwise a coordinate becomes NaN.
void generator_point(const lebedev_class& c, double* xyz) {
    switch (c.kind) {
    case orbit_kind::a1:
        xyz[0] = 0.0, xyz[1] = 0.0, xyz[2] = 1.0;
        break;
    case orbit_kind::a2:
        xyz[0] = 0.0, xyz[1] = std::sqrt(0.5), xyz[2] = std::sqrt(0.5);
        break;
    case orbit_kind::a3:
        xyz[0] = xyz[1] = xyz[2] = std::sqrt(1.0 / 3.0);
        break;
    case orbit_kind::b:
        xyz[0] = std::sqrt(1.0 - 2.0 * c.a * c.a), xyz[1] = c.a, xyz[2] = c.a;
        break;
    case orbit_kind::c:
        xyz[0] = c.a, xyz[1] = std::sqrt(1.0 - c.a * c.a), xyz[2] = 0.0;
        break;
    case orbit_kind::d:
        xyz[0] = c.a, xyz[1] = c.b, xyz[2] = std::sqrt(1.0 - c.a * c.a - c.b * c.b);
        break;
    }
}

} // namespace lebedev

namespace {

constexpr double fourpi = 12.566370614359172;

// Cuts or blank-fills to exactly four characters, so "c3" becomes "c3  " and can equal a table
// entry; the comparison is case-sensitive.
std::string padded4(std::string_view symbol) {
    std::string s(symbol.substr(0, std::min<std::size_t>(symbol.size(), 4)));
    s.resize(4, ' ');
    return s;
}

} // namespace

void rotation_switches(std::string_view symbol, bool& mainaxis, bool& d3) {
    const std::string s = padded4(symbol);
    static constexpr std::string_view main_groups[] = {"c3  ", "c3v ", "c3h ", "c6  ", "c6v ", "c6h ",
                                                       "s6  ", "d6  ", "d6h ", "d6d ", "s3  "};
    static constexpr std::string_view d3_groups[] = {"d3  ", "d3d ", "d3h "};
    // The two lists share no entry, so at most one switch comes back true, and a symbol in neither
    // list leaves the grid unturned.
    mainaxis = false;
    d3 = false;
    for (auto g : main_groups) {
        mainaxis = mainaxis || s == g;
    }
    for (auto g : d3_groups) {
        d3 = d3 || s == g;
    }
}

// Points are appended class after class, so grid must hold four doubles for each point of all
// orbits together. An orbit may have at most maxorbit points, the size of the scratch arrays.
void cush(const double* operations, std::int64_t noperations, double threshold, std::int64_t maxorbit,
          std::span<const lebedev::lebedev_class> table, double* grid, double scale, bool mainaxis, bool d3,
          std::ostream& out) {
    // Scratch of one orbit; the grids are built once per run, so it need not outlive the call.
    std::vector<double> images(static_cast<std::size_t>(3 * maxorbit)), work(images.size());
    // Minus 1/sqrt(2), minus 1/sqrt(6) and 1/sqrt(3), the normalisation of the three rows of the
    // rotation below.
    constexpr double c2 = -0.7071067811865476, c6 = -0.408248290463863, c3 = 0.5773502691896257;
    std::int64_t np = 0;
    for (const auto& cls : table) {
        double gen[3];
        lebedev::generator_point(cls, gen);
        std::int64_t norb = 0, ierr = 0;
        gcoord(gen, images.data(), operations, noperations, threshold, norb, maxorbit, work.data(), ierr,
               out);
        if (ierr != 0) {
            quit("could not generate grid shells");
        }
        // np runs on across the classes while k restarts, which places each orbit directly behind
        // the one before.
        for (std::int64_t k = 0; k < norb; ++k, ++np) {
            const double x = images[3 * k], y = images[3 * k + 1], z = images[3 * k + 2];
            double* p = grid + 4 * np;
            // Both turns are orthogonal, so the points stay on the unit sphere, and both send the
            // cube diagonal (1,1,1)/sqrt(3) to (0,0,1). They differ only in which of the first two
            // output coordinates receives which combination.
            if (mainaxis) {
                p[0] = ((x + y) - 2.0 * z) * c6;
                p[1] = (y - x) * c2;
                p[2] = (z + (x + y)) * c3;
            } else if (d3) {
                p[0] = (y - x) * c2;
                p[1] = ((x - 2.0 * z) + y) * c6;
                p[2] = ((z + y) + x) * c3;
            } else {
                p[0] = x, p[1] = y, p[2] = z;
            }
            // Every point of an orbit carries the same weight, that of its class.
            p[3] = cls.v * scale;
        }
    }
}

void gitter(spherical_grids& g, std::int64_t capacity, std::int64_t ntheta, std::int64_t nphi,
            std::string_view symbol, std::ostream& out) {
    char family = ' ', suffix = ' ';
    std::int64_t naxis = 0, ngen = 0, ierr = 0, nop = 0;
    grpsmb("oh  ", family, suffix, naxis, -1, out);
    // Room for three 3 x 3 generator matrices.
    double gen[27] = {};
    getgen(family, naxis, suffix, gen, ngen, ierr, -1, out);
    std::vector<double> ops(9 * 48);
    std::int64_t invop[48], ifac1[48], ifac2[48];
    // A failed getgen skips group; ierr then stays nonzero and the check below stops the run.
    if (ierr == 0) {
        group(gen, ngen, ops.data(), nop, 48, 1.0e-8, invop, ifac1, ifac2, ierr, -1, out);
    }
    // Anything but 48 operations would give incomplete orbits and wrong weight sums, so it ends
    // the run.
    if (ierr != 0 || nop != 48) {
        quit("Call to <group> from <gitter> failed");
    }
    bool mainaxis = false, d3 = false;
    rotation_switches(symbol, mainaxis, d3);
    if (mainaxis) {
        out << "grid rotated due to c3 or c6 main axis\n";
    } else if (d3) {
        out << "grid rotated due to d3 symmetry\n";
    }
    // assign both sizes and clears the array, so a second call on the same g starts afresh.
    for (int i = 0; i < 9; ++i) {
        g.leb[static_cast<std::size_t>(i)].assign(static_cast<std::size_t>(4 * lebedev::nominal_points[i]),
                                                  0.0);
        cush(ops.data(), nop, 1.0e-8, 48, lebedev::tables[i], g.leb[static_cast<std::size_t>(i)].data(),
             fourpi, mainaxis, d3, out);
    }
    if (ntheta != 0) {
        // The buffer only grows; a larger one from an earlier call is kept. With ntheta 0 both
        // lobatto and nlobatto keep what they held.
        if (static_cast<std::int64_t>(g.lobatto.size()) < 4 * capacity) {
            g.lobatto.assign(static_cast<std::size_t>(4 * std::max<std::int64_t>(capacity, 1)), 0.0);
        }
        lbtgrd(g.lobatto.data(), capacity, ntheta, nphi, g.nlobatto);
    }
}

// Step k makes P_(k+1), and r[k] is 1/(k+1), so the division becomes a product. For n = 2 the
// single step gives (3x^2 - 1) * 0.5. Entries r[1] to r[n-1] must be filled.
void legend(std::int64_t n, double x, double& p, const double* r) {
    if (n <= 1) {
        p = x;
        return;
    }
    double p0 = 1.0, p1 = x;
    for (std::int64_t k = 1; k < n; ++k) {
        const double p2 = (static_cast<double>(2 * k + 1) * x * p1 - static_cast<double>(k) * p0) * r[k];
        p0 = p1;
        p1 = p2;
    }
    p = p1;
}

// Same recurrence as legend, but it keeps the last two polynomials. For n = 2 it returns x -
// x(3x^2 - 1)/2 = 1.5x(1 - x^2), which vanishes at the ends and at the interior extremum, just
// where the Lobatto nodes lie.
double pd(std::int64_t n, double x, const double* r) {
    if (n <= 1) {
        return 1.0 - x * x;
    }
    double p0 = 1.0, p1 = x;
    for (std::int64_t k = 1; k < n; ++k) {
        const double p2 = (static_cast<double>(2 * k + 1) * x * p1 - static_cast<double>(k) * p0) * r[k];
        p0 = p1;
        p1 = p2;
    }
    return p0 - x * p1;
}

// Needs n of at least 2, since r[n - 2] is read, and room for two reciprocals at least. Only the
// upper half is stored; lbtgrd mirrors it.
void lobgrd(std::int64_t n, std::int64_t nmax, double* node, double* weight, double* r) {
    if (n >= nmax) {
        quit(" dimensions in lobgrd");
    }
    r[0] = 1.0;
    r[1] = 0.5;
    for (std::int64_t k = 3; k <= n; ++k) {
        r[k - 1] = 1.0 / static_cast<double>(k);
    }
    // The end weight 2/(n(n-1)). For n = 3 it is 1/3, the middle weight is (1/3)/(1/4) = 4/3, and
    // the three add up to 2, the length of the interval.
    const double w0 = 2.0 * r[n - 1] * r[n - 2];
    node[0] = 1.0;
    weight[0] = w0;
    constexpr double pi = 3.141592653589793;
    // The interior nodes are the roots of (1 - x^2) P'_(n-1)(x), found from the Chebyshev-like guess by
    // bracketing downward and a chord iteration with the slope of the bracket.
    auto f = [&](double x) { return pd(n - 1, x, r); };
    for (std::int64_t l = 2; l <= n / 2; ++l) {
        double g = std::cos(static_cast<double>(l - 1) * pi / static_cast<double>(n - 1));
        // The step is a tenth of the gap between the previous node and the guess. For n = 4 the
        // guess is 0.5 and h = 0.05; f is positive at 0.5 and 0.45 and negative at 0.40, so the
        // bracket is 0.40 to 0.45 around the node 0.4472.
        const double h = 0.1 * (node[l - 2] - g);
        double a = g - h;
        double fg = f(g), fa = f(a);
        std::int64_t steps = 0;
        while (fa * fg >= 0.0) {
            if (++steps > 40) {
                quit("loop 120 not ok in lobgrd");
            }
            g = a;
            fg = fa;
            a = g - h;
            fa = f(a);
        }
        // The inverse slope stays fixed through the iteration, which starts from the bracket end
        // with the smaller residual.
        const double q = (g - a) / (fg - fa);
        double x = std::abs(fa) > std::abs(fg) ? g : a;
        bool done = false;
        for (int it = 0; it < 40; ++it) {
            const double step = q * f(x);
            x -= step;
            // The limit is below the spacing of doubles just under 1, about 1.1e-16, so the node
            // is settled to rounding level; 40 steps without that stop the run.
            if (std::abs(step) < 1.0e-16) {
                done = true;
                break;
            }
        }
        if (!done) {
            quit("problem loop 140 in lobgrd");
        }
        double p = 0.0;
        legend(n - 1, x, p, r);
        node[l - 1] = x;
        weight[l - 1] = w0 / (p * p);
    }
    if (n % 2 == 1) {
        // P_(n-1)(0) for even n - 1 = 2m: (-1)^m (2m-1)!! / (2m)!!
        double p = 1.0;
        for (std::int64_t k = 2; k <= n - 1; k += 2) {
            p *= -static_cast<double>(k - 1) / static_cast<double>(k);
        }
        // Stored as an exact zero because lbtgrd recognises the equator by p == 0.0.
        node[n / 2] = 0.0;
        weight[n / 2] = w0 / (p * p);
    }
}

void lbtgrd(double* grid, std::int64_t capacity, std::int64_t ntheta, std::int64_t nphi,
            std::int64_t& npoints) {
    constexpr std::int64_t max_points = std::numeric_limits<std::int64_t>::max();
    const std::int64_t n = ntheta;
    if (n < 2) {
        quit(" ntheta below 2 in lbtgrd");
    }
    if (nphi < 1) {
        quit(" nphi below 1 in lbtgrd");
    }
    // Together the next two checks admit n up to 99, whose 50 upper nodes exactly fill the arrays
    // below.
    if (n / 2 + n % 2 > 50) { // (n + 1) / 2 without the overflow of the largest n
        quit(" dimension in lbtgrd");
    }
    if (n >= 100) {
        quit(" dimensions in lobgrd");
    }
    std::vector<double> node(50), weight(50), r(100);
    lobgrd(n, 100, node.data(), weight.data(), r.data());
    // When only counting, grid is not touched at all.
    const bool store = capacity > 1;
    constexpr double twopi = 6.283185307179586;
    std::int64_t t = 0, alast = 0;
    for (std::int64_t ring = 1; ring <= (n + 1) / 2; ++ring) {
        const double p = node[static_cast<std::size_t>(ring - 1)];
        const double q = std::sqrt(1.0 - p * p);
        // On the equator of an odd rule Q is 1 and no power of it falls below 1e-8: the ring takes nphi
        // without counting up to it (nphi may be any whole number). Every other ring ends the count after
        // at most log(1e-8)/log(Q) steps, some 1e5 for the ring next to the equator of 99 nodes.
        std::int64_t a = 1;
        if (q >= 1.0) {
            a = nphi;
        } else {
            // Takes the smallest a with q^a < 1e-8, capped at nphi, so rings near the pole get
            // fewer points. The pole has q = 0 and gets one; q = 0.8944 would get 166, or 8 when
            // nphi is 8.
            double qk = q;
            while (qk >= 1.0e-8 && a < nphi) {
                ++a;
                qk *= q;
            }
        }
        // The equator is not mirrored below, so it must contain the opposite of each of its own
        // points, which takes an even count: nphi = 7 gives 8 here.
        if (p == 0.0 && a % 2 == 1) {
            a = a < max_points ? a + 1 : a; // the largest count stands for "too many" anyway
        }
        // Comparing with the remaining room avoids the overflow that t + a could cause.
        if (store && a > capacity - t) {
            quit(" mxgrd too small in lbtgrd");
        }
        const double step = twopi / static_cast<double>(a);
        // Odd rings are turned by half a step, so neighbouring rings do not all start at azimuth
        // 0.
        const double offset = static_cast<double>(ring % 2) * 0.5 * step;
        if (store) {
            for (std::int64_t k = 0; k < a; ++k) {
                double* pt = grid + 4 * (t + k);
                const double phi = offset + static_cast<double>(k) * step;
                pt[0] = q * std::cos(phi);
                pt[1] = q * std::sin(phi);
                pt[2] = p;
                pt[3] = weight[static_cast<std::size_t>(ring - 1)] * step;
            }
        }
        t = a < max_points - t ? t + a : max_points;
        alast = a;
    }
    // m counts the points to be mirrored, all but the equator of an odd rule. For ntheta = 3 and
    // nphi = 8, t = 1 + 8 = 9, m = 1 and npoints = 10.
    const std::int64_t m = t - alast * (n % 2);
    npoints = m < max_points - t ? t + m : max_points;
    if (!store) {
        return;
    }
    if (npoints > capacity) {
        quit(" mxgrd too small in lbtgrd");
    }
    // Fills from the end backward with the inverted points. The lowest target is npoints - m = t,
    // just past the stored half, so no source is overwritten.
    for (std::int64_t k = 1; k <= m; ++k) {
        const double* src = grid + 4 * (k - 1);
        double* dst = grid + 4 * (npoints - k);
        dst[0] = -src[0];
        dst[1] = -src[1];
        dst[2] = -src[2];
        dst[3] = src[3];
    }
}

} // namespace qx

/*
 * Produces radial quadrature points in two stages joined by a plain table. cheby writes three
 * numbers per node, and scale turns each row into a radius and a weight that already holds the
 * volume factor, reusing the stored root instead of taking it again. Neither stage keeps state
 * between calls, so one table can serve several atoms with different xi. bsrad stands apart and
 * supplies the element data from which a caller can choose xi.
 */
#include "dftlib/radial_grids.hpp"

#include "utilib/quit.hpp"

#include <cmath>

namespace qx {

namespace {

// The rule constants as the grid has always used them (15 and 16 significant digits), so that the nodes
// agree to the last bit with grids made before.
constexpr double pi_rule = 3.14159265358979;
constexpr double half_pi_rule = 1.570796326794895;
// Offsets the logarithmic mappings on (-1, 1): at t = -1 the term ln2 - ln(1 - t) is zero, so
// their radii start from the nucleus.
constexpr double ln2 = 0.6931471805599453;

} // namespace

// The angle falls as i rises, which makes the nodes increase. The Chebyshev weight function is
// folded into the weights, so a sum over them approximates the plain integral of f(t) dt. The kind
// is checked before n, so a bad kind stops the run even for an empty table.
void cheby(std::int64_t n, std::int64_t kind, double* table) {
    if (kind < 1 || kind > 3) {
        quit(" ntyp out of range");
    }
    if (n < 1) {
        return;
    }
    const double dn = static_cast<double>(n);
    for (std::int64_t i = 1; i <= n; ++i) {
        double* col = table + 3 * (i - 1);
        const double di = static_cast<double>(i);
        if (kind == 1) {
            // For n = 2 the angles are 3 pi/4 and pi/4, giving t = -0.7071 and 0.7071, both with
            // weight pi/2 * 0.7071 = 1.1107.
            const double theta = (2.0 * dn - 2.0 * di + 1.0) * pi_rule / (2.0 * dn);
            col[0] = std::cos(theta);
            col[1] = std::abs(std::sin(theta));
            col[2] = (pi_rule / dn) * col[1];
        } else if (kind == 2) {
            // The angles are multiples of pi/(n + 1) strictly between 0 and pi, so neither end of
            // the interval is a node; n = 1 gives t = 0 with weight pi/2.
            const double theta = (dn + 1.0 - di) * pi_rule / (dn + 1.0);
            col[0] = std::cos(theta);
            col[1] = std::abs(std::sin(theta));
            col[2] = (pi_rule / (dn + 1.0)) * col[1];
        } else {
            const double c = half_pi_rule / (2.0 * dn + 1.0);
            const double theta = (2.0 * dn - 2.0 * di + 1.0) * c;
            const double co = std::cos(theta), si = std::abs(std::sin(theta));
            col[0] = co * co;
            // With t = cos^2(theta), (1 + cos^2) sin^2 equals 1 - t^2, so this column means the
            // same as in the other kinds.
            col[1] = std::sqrt(1.0 + co * co) * si;
            // dt is 2 cos sin d(theta) and the angles lie 2c apart, hence 4c. For n = 1, theta =
            // pi/6, t = 0.75 and the weight is 0.9069.
            col[2] = 4.0 * c * co * si;
        }
    }
}

// The weights carry no angular factor 4 pi. Radii grow in proportion to xi and weights with its
// cube, in each of the mappings.
void scale(std::int64_t n, std::int64_t mapping, const double* table, double* grid, double xi) {
    if (mapping < 0 || mapping > 9) {
        quit("case not implemented in scale");
    }
    if (mapping == 0) {
        return;
    }
    for (std::int64_t i = 0; i < n; ++i) {
        const double t = table[3 * i], s = table[3 * i + 1], w = table[3 * i + 2];
        double r = 0.0, wr = 0.0;
        switch (mapping) {
        case 1: {
            r = xi * (1.0 + t) / (1.0 - t);
            // q takes r and one factor 1/(1 - t), so its square supplies r^2/(1 - t)^2. With xi =
            // 1 and t = 0, r = 1 and wr = 2w.
            const double q = r / (1.0 - t);
            wr = w * 2.0 * xi * q * q;
            break;
        }
        case 2:
            r = xi * (1.0 + t) / s;
            // Here dr/dt = r/s^2, which is why r appears cubed and xi enters only through r.
            wr = w * r * r * r / (s * s);
            break;
        case 3:
            r = xi * (ln2 - std::log(1.0 - t));
            wr = w * xi * r * r / (1.0 - t);
            break;
        case 4: {
            r = xi * t / (1.0 - t);
            const double q = r / (1.0 - t);
            wr = w * xi * q * q;
            break;
        }
        case 5:
            r = xi * t / s;
            wr = w * xi * r * r / (s * s * s);
            break;
        case 6:
            r = -xi * std::log(1.0 - t);
            wr = w * xi * r * r / (1.0 - t);
            break;
        default: {
            // Mappings 7 to 9: r = xi (1 + t)^a (ln2 - ln(1 - t)) with a = 0.6, 1.6 and 1.
            const double h = ln2 - std::log(1.0 - t);
            // Product rule for r = xi g h: g/(1 - t) is g times the derivative of h, and dg is the
            // derivative of g times h.
            double g = 0.0, dg = 0.0;
            if (mapping == 7) {
                g = std::pow(1.0 + t, 0.6);
                dg = 0.6 * std::pow(1.0 + t, -0.4) * h;
            } else if (mapping == 8) {
                g = std::pow(1.0 + t, 1.6);
                dg = 1.6 * std::pow(1.0 + t, 0.6000000000000001) * h;
            } else {
                g = 1.0 + t;
                dg = h;
            }
            r = xi * g * h;
            wr = w * xi * r * r * (g / (1.0 - t) + dg);
            break;
        }
        }
        grid[2 * i] = r;
        grid[2 * i + 1] = wr;
    }
}

// Fills 103 entries whatever the count, so each of the four arrays must have room for that many.
void bsrad(std::int64_t /*count*/, double* set1, double* set2, double* set3, double* radii) {
    static constexpr double s1[36] = {1.0, 2.0, 2.5, 1.8, 1.5, 1.4, 1.2, 1.1, 1.0, 0.9, 1.1, 1.0,
                                      1.1, 1.0, 0.9, 0.8, 0.8, 0.8, 0.9, 0.9, 0.8, 0.8, 0.8, 0.8,
                                      0.7, 0.7, 0.7, 0.7, 0.7, 0.6, 0.7, 0.7, 0.6, 0.6, 0.6, 0.6};
    static constexpr double s2[36] = {1.0, 1.4, 2.6, 1.9, 1.7, 1.4, 1.2, 1.1, 1.0, 0.9, 2.1, 1.8,
                                      1.7, 1.5, 1.3, 1.2, 1.1, 1.0, 2.0, 2.0, 2.0, 2.0, 1.8, 1.6,
                                      1.5, 1.5, 1.5, 1.5, 1.5, 1.5, 1.4, 1.3, 1.1, 1.0, 1.0, 0.9};
    static constexpr double s3[36] = {0.8, 0.9, 1.8, 1.4, 1.3, 1.1, 0.9, 0.9, 0.9, 0.9, 1.4, 1.3,
                                      1.3, 1.2, 1.1, 1.0, 1.0, 1.0, 1.5, 1.4, 1.3, 1.2, 1.2, 1.2,
                                      1.2, 1.2, 1.2, 1.1, 1.1, 1.1, 1.1, 1.0, 0.9, 0.9, 0.9, 0.9};
    static constexpr double bs[103] = {
        0.35, 0.4,  1.45, 1.05, 0.85, 0.7,  0.65, 0.6,  0.5,  0.55, 1.8,  1.5,  1.25, 1.1,  1.0,
        1.0,  1.0,  0.9,  2.2,  1.8,  1.6,  1.4,  1.35, 1.4,  1.4,  1.4,  1.35, 1.35, 1.35, 1.35,
        1.3,  1.25, 1.15, 1.15, 1.15, 1.2,  2.35, 2.0,  1.8,  1.55, 1.45, 1.45, 1.35, 1.3,  1.35,
        1.4,  1.6,  1.55, 1.55, 1.45, 1.45, 1.4,  1.4,  1.4,  2.6,  2.15, 1.95, 1.85, 1.85, 1.85,
        1.85, 1.85, 1.85, 1.8,  1.75, 1.75, 1.75, 1.75, 1.75, 1.75, 1.75, 1.55, 1.45, 1.35, 1.35,
        1.3,  1.35, 1.35, 1.35, 1.5,  1.9,  1.8,  1.6,  1.9,  1.9,  1.9,  2.9,  2.15, 1.95, 1.8,
        1.8,  1.75, 1.75, 1.75, 1.75, 1.75, 1.75, 1.75, 1.75, 1.75, 1.75, 1.75, 1.75};
    for (std::int64_t z = 1; z <= bsrad_elements; ++z) {
        const std::size_t k = static_cast<std::size_t>(z - 1);
        if (z <= 36) {
            set1[k] = s1[k];
            set2[k] = s2[k];
            set3[k] = s3[k];
        } else {
            // Beyond krypton only silver, cadmium and tungsten have values in the first two sets; the
            // logarithmic set gives the heavy alkali metals wider grids.
            const bool has12 = z == 47 || z == 48 || z == 74;
            // Zero stands for a missing value. It must not reach scale as xi, since it would put
            // all radii at the origin with zero weight.
            set1[k] = has12 ? 1.2 : 0.0;
            set2[k] = has12 ? 1.2 : 0.0;
            set3[k] = z == 37 ? 1.6 : z == 55 ? 1.7 : z == 87 ? 1.8 : 1.2;
        }
        radii[k] = bs[k];
    }
}

} // namespace qx
